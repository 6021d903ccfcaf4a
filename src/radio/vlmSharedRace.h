#pragma once

// The shared race services: one hidden form, created at start-up, that every
// race screen uses: the dispatcher of unit traffic, the race clock, the unit
// timer and the desktop tag routing. Its parts that belong to higher layers
// (the race exchanges with the hub, the record arrows, the unit warning
// icons, the Meet Manager files) hang on it, made on first use (Part<T>()).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QtGlobal>

class QLabel;
class QDateTime;
class QTimer;
class TImageList;
struct s_unit_data;
struct xbee_port;

class TvlmSharedRaceForm : public QObject
{
    Q_OBJECT

  public:
    explicit TvlmSharedRaceForm(QObject *parent = nullptr);
    ~TvlmSharedRaceForm() override;

    // ---- Radio dispatcher ----------------------------------------------------
    bool ProcessRadioMessage(xbee_port *link, const quint8 *rfData, int rfLength, quint16 address16,
                             const quint8 *address64);
    void ProcessTimeResponse(s_unit_data *unit, quint32 unitTime);

    // ---- Race clock: the hub channel's millisecond clock + one day ------------
    static quint32 GetMSecClock();
    // The monotonic tick (PlatformClock::tickMs) at which the hub frame being
    // handled arrived; outside the hub's receive path, now. Screens with a
    // clock of their own turn it into their time with GetMSecTimerAt.
    static qint64 FrameArrivalTick();

    // ---- Ordinal suffixes of places and days (the core's shared texts) ---------
    static QString GetOrdinalSuffix(int n);
    static void AppendOrdinalSuffix(QString &text);
    static QString GetDayOrdinalSuffix(const QDateTime &date);

    // ---- Dates of gated races ----------------------------------------------------
    // "05/11/19" or "05/11/2019" -> "05-11-2019"; any other text -> "".
    static QString ConvertSlashDate(const QString &text);

    // ---- Sounds ---------------------------------------------------------------
    void PlayStartSound();
    void PlayTimeEntrySound();

    // ---- Desktop RFID reader routing --------------------------------------------
    void RegisterRFIDTagHandler();
    void RouteRFIDTag(QObject *sender, const QByteArray &tag);

    // ---- Timer handlers ---------------------------------------------------------
    void TimerUnitTimer();
    void TimerInitTimer();
    void GunConfigTimerTimer();
    // The race and setup screens switch the unit timer on when first shown.
    void StartUnitTimer();

    // Only one of the three hub exchanges runs at a time (the exchanges are
    // the race layer's TRaceHubExchanges; the receive path ends them here).
    bool StopInProgress = false;
    bool StartInProgress = false;
    bool FinishInProgress = false;

    QTimer *TimerUnit = nullptr;      // 1000 ms, off until a race or setup screen shows
    QTimer *GunConfigTimer = nullptr; // 1000 ms
    QTimer *TimerInit = nullptr;      // 100 ms, once

    // A part of a higher layer, made on first use as a child, so it lives as
    // long as the services do. T is a QObject with Q_OBJECT, made from its parent.
    template <class T> T &Part()
    {
        if (T *part = findChild<T *>(QString(), Qt::FindDirectChildrenOnly))
            return *part;
        return *new T(this);
    }

  private:
    void handleAnnouncement(qint32 sender, const quint8 *payload, int length, quint16 address16,
                            const quint8 *address64, bool &result);
    void handleTrigger(qint32 sender, const quint8 *payload, int length, bool &result);
    // Sends the unit's answer to a trigger once what it reported is on disk.
    // A repeat of a report whose answer still waits is answered once only:
    // answers carry no number, and a second one would answer the unit's next.
    void acknowledgeWhenStored(qint32 serial, qint64 report, quint8 code, const QByteArray &payload);
    QSet<QPair<qint32, qint64>> m_answersWaiting;
};

extern TvlmSharedRaceForm *vlmSharedRaceForm;

// Clears the control's picture, then shows picture `index` of the list.
void SetImageFromList(QLabel *image, const TImageList *list, int index);

// The race screen's flag of a slot racing (or finished); none for race types
// that keep no such flags, or without a race screen.
bool *RaceSlotFlag(int raceType, int slot, bool finish);

// The race screen's receive function hands unit traffic here.
bool DispatchRadioMessage(xbee_port *link, const quint8 *rfData, int rfLength, quint16 address16,
                          const quint8 *address64);

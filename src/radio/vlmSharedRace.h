#pragma once

// The shared race services: one hidden form, created at start-up, that every
// race screen uses. Its radio side (dispatcher of unit traffic, race clock,
// race start/stop/finish exchanges with the hub, unit timer, desktop tag
// routing) is defined in src/radio; the members that belong to the race engine
// (result marks and the like) are defined in src/race.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QPixmap>
#include <QString>
#include <QtGlobal>

class QAbstractItemModel;
class QComboBox;
class QLabel;
class QRect;
class QDateTime;
class QTimer;
class QWidget;
class TImageList;
class TRecordArrows;
struct s_unit_data;
struct s_race_data;
struct xbee_port;
struct s_gated_race_data;
struct s_csv_gated;

// One athlete of a Meet Manager start list's athletes list.
struct s_meet_manager_member_data
{
    QString id; // the bib
    QString firstName;
    QString lastName;
    QString club; // the start list's nation
};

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

    // ---- Dates of gated races (defined in src/racefiles) -----------------------
    // "05/11/19" or "05/11/2019" -> "05-11-2019"; any other text -> "".
    static QString ConvertSlashDate(const QString &text);

    // ---- Race exchanges with the hub -------------------------------------------
    void SendRaceStart(s_race_data &race, int raceType, int slot, quint32 startTime);
    void SendRaceStartNow(s_race_data &race, int raceType, int slot);
    void SendRaceStop(int raceType, int slot);
    // One Race Stop to the hub whatever the slot's flags say, when the hub
    // answers: start-up tells a hub that may still hold a race from an
    // earlier run to stop it.
    void SendRaceStopOnce(int raceType, int slot);
    void SendRaceFinish(int raceType, int slot);
    void StopRace(s_race_data &race, int raceType, int slot);
    void ResetRace(s_race_data &race, int raceType, int slot);
    bool CheckRaceStartTime(s_race_data &race, quint32 startTime, bool noSound);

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

    // Only one of the three hub exchanges runs at a time.
    bool StopInProgress = false;
    bool StartInProgress = false;
    bool FinishInProgress = false;

    QTimer *TimerUnit = nullptr;      // 1000 ms, off until a race or setup screen shows
    QTimer *GunConfigTimer = nullptr; // 1000 ms
    QTimer *TimerInit = nullptr;      // 100 ms, once

    // ---- Result marks of result grids (defined in src/race) --------------------
    // A grid is any item model; a cell's marks live under ResultMarksRole and
    // are drawn by TvlmResultMarksDelegate.
    void AddCellMark(QAbstractItemModel *grid, int column, int row, int mark, Qt::Alignment alignment);
    void RemoveCellMark(QAbstractItemModel *grid, int column, int row, int mark, Qt::Alignment alignment);
    bool HasCellMark(const QAbstractItemModel *grid, int column, int row, int mark) const;
    bool HasRecordMark(const QAbstractItemModel *grid, int column, int row) const;
    void ClearCellMarks(QAbstractItemModel *grid, int column, int row);
    void ClearCellMarksAndRepaint(QAbstractItemModel *grid, int column, int row);
    void GetCellMarksText(const QAbstractItemModel *grid, int column, int row, QString &text) const;
    void SetCellMarksFromText(QAbstractItemModel *grid, int column, int row, const QString &letters,
                              const QString &timeText, const QString &athleteText);
    // Replaces the personal-best marks by those of a PB result code (0 none,
    // 1 new, 3 equalled; equalled shows only where the centre counts it).
    void SetPBMark(QAbstractItemModel *grid, int column, int row, int pbResultCode);
    // The hover hint of a mark cell: its marks, the member's PB and the record.
    QString GetResultCellHint(const QAbstractItemModel *grid, int column, int row, const QString &eventName,
                              const QString &memberGuid, const QString &gender, const QString &age) const;
    bool ToggleRecordValidity(QAbstractItemModel *grid, int column, int row);
    static bool HasRecordLetter(const QString &letters);
    static bool HasInvalidRecordLetter(const QString &letters);
    static bool HasPBLetter(const QString &letters);
    static bool HasEqualPBLetter(const QString &letters);
    static bool HasUploadedLetter(const QString &letters);

    // The flashing arrow beside a new record; `cellRect` in `grid` coordinates.
    void ShowRecordArrow(QWidget *grid, const QRect &cellRect);
    void TimerCRFlashTimer();
    QPixmap CRArrow;                // 81 x 35, never shown itself
    QTimer *TimerCRFlash = nullptr; // 100 ms, from the first arrow on
    TRecordArrows *RecordArrows = nullptr;

    // Unit warning icons (lost race sync, low signal, low battery).
    bool GetUnitWarningIcon(s_unit_data *unit, s_unit_data *partner);
    void DrawUnitWarningIconForAt(QPixmap *bitmap, s_unit_data *unit, s_unit_data *partner, int x, int y);
    void DrawUnitWarningIconFor(QPixmap *bitmap, s_unit_data *unit, s_unit_data *partner);
    void DrawUnitWarningIcon(QPixmap *bitmap, s_unit_data *unit);
    void DrawUnitWarningIconAt(QPixmap *bitmap, s_unit_data *unit, int x, int y);
    quint32 IconTick = 0;    // race clock of the last one-second icon step
    QPixmap UnitWarningIcon; // the icon chosen last

    // ---- Meet Manager start lists and results (defined in src/external) -------
    // Loads the start list named in "Meet Manager File" into the box, one
    // start-list race per item after "-- Select event --", and its athletes
    // list; with `showMessages` problems are reported.
    void LoadMeetManagerStartList(QLabel *fileLabel, QComboBox *raceBox, bool showMessages);
    void LoadMeetManagerMembers();
    void ClearMeetManagerFile(QLabel *fileLabel);
    void MarkExportedRaces(QComboBox *raceBox);
    bool HasResultFile(const s_gated_race_data &race) const;
    // Writes the race's result beside the start list and into the day's
    // Meet Manager folder, then marks the box.
    void ExportMeetManagerResult(const s_gated_race_data &race, QComboBox *raceBox);
    void BuildMeetManagerResultGrid(const s_gated_race_data &race);
    bool WriteExportGridCsv(const QString &path) const;
    bool WriteMeetManagerDayCopy(const s_gated_race_data &race) const;
    // The start list's athletes (may hold empty entries).
    QList<s_meet_manager_member_data> MeetManagerMembers;
    // The result file's rows, as written.
    QList<QStringList> MeetManagerExportGrid;
    // Start-list lines skipped as malformed by the last load.
    int MeetManagerSkippedLines = 0;

    // ---- Photo-finish result files (defined in src/external) ----------------
    // Each turns one result file into a gated race record; true when at least
    // one lane was stored. A file the open gated race file already holds a
    // race of is refused (false, record unchanged). With `keepMembers` the
    // athletes the caller placed in the lanes stay.
    bool ReadHw7File(s_csv_gated &record, const QString &path, bool keepMembers);
    bool ReadLifFile(s_csv_gated &record, const QString &path, bool keepMembers);
    bool ReadQuantumFile(s_csv_gated &record, const QString &path, bool keepMembers);

  private:
    void handleAnnouncement(qint32 sender, const quint8 *payload, int length, quint16 address16,
                            const quint8 *address64, bool &result);
    void handleTrigger(qint32 sender, const quint8 *payload, int length, bool &result);
    // Sends the unit's answer to a trigger once what it reported is on disk.
    // A repeat of a report whose answer still waits is answered once only:
    // answers carry no number, and a second one would answer the unit's next.
    void acknowledgeWhenStored(qint32 serial, qint64 report, quint8 code, const QByteArray &payload);
    QSet<QPair<qint32, qint64>> m_answersWaiting;
    // Waits, processing window messages, until none of the three exchanges runs.
    void waitForExchanges();
    // Sends a race message to the hub until `flag` reads `until` or `maxSends`
    // messages went unanswered; `ticks` waits of `waitMs` between sends.
    bool repeatToHub(bool *flag, bool until, int maxSends, int ticks, int waitMs, quint8 code,
                     const QByteArray &payload, const QString &logText);
};

extern TvlmSharedRaceForm *vlmSharedRaceForm;

// Clears the control's picture, then shows picture `index` of the list.
void SetImageFromList(QLabel *image, const TImageList *list, int index);

// The race screen's receive function hands unit traffic here.
bool DispatchRadioMessage(xbee_port *link, const quint8 *rfData, int rfLength, quint16 address16,
                          const quint8 *address64);

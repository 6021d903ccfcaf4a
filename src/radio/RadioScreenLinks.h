#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

struct s_unit_data;
struct xbee_port;
class QObject;

// What the radio test screen shows of one race slot of the race screen.
struct s_race_slot_view
{
    int state = 0;
    bool racing = false;
    QString event;
    QByteArray raceId; // up to 30 bytes
    QString comment;
    QDateTime dateTime;
    quint32 startTime = 0; // race clock ms
    qint32 offset = 0;     // clock offset to the start unit
};

// One day's personal bests of an event, as the radio test screen lists them.
struct s_event_pb_view
{
    QStringList ids;
    QStringList locations;
    QStringList results;
};

// What the radio services use of the screens built above them (race screen,
// setup screen, radio test screen, acceleration runs, activity log, settings
// screen). Those screens fill in their entries when they are created; an
// empty entry means the screen is not there, which reads as "not visible" and
// does nothing. The radio layer never includes the screens themselves.
struct s_radio_screen_links
{
    // Visibility.
    std::function<bool()> splashVisible;
    std::function<bool()> raceScreenVisible;
    std::function<bool()> setupScreenVisible;
    std::function<bool()> radioTestScreenVisible;

    // Race engine and race screen.
    std::function<bool(s_unit_data *unit, quint32 unitTime, quint32 raceClock, quint8 beam, quint16 trip)>
        ProcessUnitTrigger;
    std::function<void(s_unit_data *unit, quint8 value, quint32 unitTime, const QByteArray &tag12)> AddRadioRFIDRead;
    // Runs a unit's acknowledgement once what the unit reported is in the
    // race's backup on disk (at once when nothing waits to be written), so
    // that a crash never loses a time its unit was told was taken: a time
    // not yet acknowledged is sent again by the unit. Empty: at once.
    std::function<void(std::function<void()> acknowledge)> AcknowledgeWhenStored;
    std::function<void(s_unit_data *unit, const QByteArray &startText30, quint32 startTime, quint32 further,
                       quint8 startKind, quint32 raceClock)>
        RaceStartCheck;
    std::function<bool *(int slot)> GetRaceActiveFlag;
    std::function<bool *(int slot)> GetRaceFinishFlag;
    std::function<void(int slot, qint32 unitRaceTime)> SetRaceClockOffset;
    std::function<void(s_unit_data *unit)> ClearUnitRaceFlags;
    std::function<int(int type)> GetUnitLaneBase;
    std::function<bool(s_unit_data *unit)> HandleIAmHere;
    std::function<void()> UpdateRaceStatus;
    std::function<void(qint32 serial, quint16 beams)> SetGateAlignment;
    std::function<void()> RepaintRaceGrid;
    std::function<void(const quint8 *payload, int length)> HandleStartLineAppData;
    std::function<void(const quint8 *payload, int length)> HandleStartLineAppDone;

    // Setup screen.
    std::function<bool(s_unit_data *unit)> AdmitUnit;
    std::function<int(int type)> FindFreeUnitSlot;
    std::function<void()> RememberUnits;
    std::function<void()> RefreshUnits;
    std::function<void(s_unit_data unit)> QueueUnitUpdateCheck;
    std::function<void(s_unit_data unit)> ClearAlignmentWarning;
    std::function<void(quint16 beams)> ShowGateBeams;

    // Radio test screen: its log and the hub's dongle answers.
    std::function<void(const QString &text)> AddLog;
    std::function<void(const quint8 *payload, int length)> DongleUnitInfo;
    std::function<void(const quint8 *payload, int length)> DongleRaceInfo;

    // Race screen as the radio test screen reads and drives it.
    std::function<bool(int slot, s_race_slot_view &view)> GetRaceSlotView; // 0 current, 1 next
    std::function<bool()> raceGatePanelVisible;
    std::function<void(const QByteArray &id, quint32 time, quint8 type, quint8 lane)> AddTimeForID;
    std::function<void(QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna)> RFIDTagReceived;
    // Member side, for the radio test screen's personal-best list.
    std::function<bool(int event, s_event_pb_view &pbs)> GetEventPBs;
    std::function<QString(const QString &id)> LookupMemberName;
    std::function<void(const QString &dateText)> UploadPendingStatistics;

    // Acceleration runs: while active they receive all unit traffic.
    std::function<bool()> accelerationActive;
    std::function<QList<s_unit_data *>()> AccelerationUnits;
    std::function<void(const s_unit_data &unit)> AccelerationAddUnitRecord;
    std::function<bool(s_unit_data *unit, quint32 time, quint8 value)> AccelerationStoreTrigger;
    std::function<bool(xbee_port *link, const quint8 *rfData, int rfLength, quint16 address16,
                       const quint8 *address64)>
        AccelerationHandleUnitMessage;

    // Desktop RFID reader tags for the window in front: each returns true when
    // its window is the active one and it took the tag.
    std::function<bool(QObject *sender, const QByteArray &tag)> RaceScreenTag;     // SerialTagReceived
    std::function<bool(QObject *sender, const QByteArray &tag)> SavedEventsTag;    // HandleRFIDTag
    std::function<bool(QObject *sender, const QByteArray &tag)> CheckInTag;        // ShowMemberForTag
    std::function<bool(QObject *sender, const QByteArray &tag)> SettingsScreenTag; // AssignRFIDTag
    std::function<void(std::function<void(QObject *, const QByteArray &)> handler)> SetRFIDReaderTagHandler;

    // Activity log and settings screen services.
    std::function<void(const QString &text)> LogText;
    std::function<int()> GetStartMicThreshold;
    std::function<bool()> IsUnitStartSoundOn;

    bool isSplashVisible() const { return splashVisible && splashVisible(); }
    bool isRaceScreenVisible() const { return raceScreenVisible && raceScreenVisible(); }
    bool isSetupScreenVisible() const { return setupScreenVisible && setupScreenVisible(); }
    bool isRadioTestScreenVisible() const { return radioTestScreenVisible && radioTestScreenVisible(); }
    void log(const QString &text) const
    {
        if (AddLog)
            AddLog(text);
    }
};

extern s_radio_screen_links RadioLinks;

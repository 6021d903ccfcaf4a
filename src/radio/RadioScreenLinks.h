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

// The race engine and the race screen as the radio services see them, and
// what the radio test screen reads and drives of the race screen.
class IRadioRaceScreen
{
  public:
    virtual ~IRadioRaceScreen() = default;
    virtual bool raceScreenVisible() = 0;
    virtual bool ProcessUnitTrigger(s_unit_data *unit, quint32 unitTime, quint32 raceClock, quint8 beam,
                                    quint16 trip) = 0;
    virtual void AddRadioRFIDRead(s_unit_data *unit, quint8 value, quint32 unitTime, const QByteArray &tag12) = 0;
    // Runs a unit's acknowledgement once what the unit reported is in the
    // race's backup on disk (at once when nothing waits to be written), so
    // that a crash never loses a time its unit was told was taken: a time
    // not yet acknowledged is sent again by the unit.
    virtual void AcknowledgeWhenStored(std::function<void()> acknowledge) = 0;
    // Whether the acknowledgements wait for AcknowledgeWhenStored at all; when
    // not, a unit is answered at once, before its report is handed on.
    virtual bool holdsAcknowledgements() { return true; }
    virtual void RaceStartCheck(s_unit_data *unit, const QByteArray &startText30, quint32 startTime, quint32 further,
                                quint8 startKind, quint32 raceClock) = 0;
    virtual bool *GetRaceActiveFlag(int slot) = 0;
    virtual bool *GetRaceFinishFlag(int slot) = 0;
    // The unit's race time as of arrivalClock, the race clock when its frame arrived.
    virtual void SetRaceClockOffset(int slot, qint32 unitRaceTime, quint32 arrivalClock) = 0;
    virtual void ClearUnitRaceFlags(s_unit_data *unit) = 0;
    virtual int GetUnitLaneBase(int type) = 0;
    virtual bool HandleIAmHere(s_unit_data *unit) = 0;
    virtual void UpdateRaceStatus() = 0;
    virtual void SetGateAlignment(qint32 serial, quint16 beams) = 0;
    virtual void RepaintRaceGrid() = 0;
    virtual void HandleStartLineAppData(const quint8 *payload, int length) = 0;
    virtual void HandleStartLineAppDone(const quint8 *payload, int length) = 0;

    // As the radio test screen reads and drives it.
    virtual bool GetRaceSlotView(int slot, s_race_slot_view &view) = 0; // 0 current, 1 next
    virtual bool raceGatePanelVisible() = 0;
    virtual void AddTimeForID(const QByteArray &id, quint32 time, quint8 type, quint8 lane) = 0;
    virtual void RFIDTagReceived(QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna) = 0;
};

// The member side, for the radio test screen's personal-best list.
class IRadioMemberLookup
{
  public:
    virtual ~IRadioMemberLookup() = default;
    virtual bool GetEventPBs(int event, s_event_pb_view &pbs) = 0;
    virtual QString LookupMemberName(const QString &id) = 0;
};

// The setup screen as the radio services see it: it admits announcing units
// and lists them while it is in front.
class IRadioSetupScreen
{
  public:
    virtual ~IRadioSetupScreen() = default;
    virtual bool setupScreenVisible() = 0;
    virtual bool AdmitUnit(s_unit_data *unit) = 0;
    virtual int FindFreeUnitSlot(int type) = 0;
    virtual void RememberUnits() = 0;
    virtual void RefreshUnits() = 0;
    virtual void QueueUnitUpdateCheck(s_unit_data unit) = 0;
    virtual void ClearAlignmentWarning(s_unit_data unit) = 0;
    virtual void ShowGateBeams(quint16 beams) = 0;
};

// The radio test screen: its log and the hub's dongle answers.
class IRadioTestScreen
{
  public:
    virtual ~IRadioTestScreen() = default;
    virtual bool radioTestScreenVisible() = 0;
    virtual void AddLog(const QString &text) = 0;
    virtual void DongleUnitInfo(const quint8 *payload, int length) = 0;
    virtual void DongleRaceInfo(const quint8 *payload, int length) = 0;
};

// Acceleration runs: while active they receive all unit traffic.
class IRadioAcceleration
{
  public:
    virtual ~IRadioAcceleration() = default;
    virtual bool accelerationActive() = 0;
    virtual QList<s_unit_data *> AccelerationUnits() = 0;
    virtual void AccelerationAddUnitRecord(const s_unit_data &unit) = 0;
    virtual bool AccelerationStoreTrigger(s_unit_data *unit, quint32 time, quint8 value) = 0;
    virtual bool AccelerationHandleUnitMessage(xbee_port *link, const quint8 *rfData, int rfLength, quint16 address16,
                                               const quint8 *address64) = 0;
};

// The settings screen: the start devices' settings it holds, and the desktop
// RFID reader it owns, whose tags it takes while it is in front.
class IRadioSettingsScreen
{
  public:
    virtual ~IRadioSettingsScreen() = default;
    virtual int GetStartMicThreshold() = 0;
    virtual bool IsUnitStartSoundOn() = 0;
    // True when the screen is the active window and took the tag.
    virtual bool SettingsScreenTag(QObject *sender, const QByteArray &tag) = 0;
    virtual void SetRFIDReaderTagHandler(std::function<void(QObject *, const QByteArray &)> handler) = 0;
};

// What the radio services use of the screens built above them (race screen,
// setup screen, radio test screen, acceleration runs, activity log, settings
// screen). Those screens fill in their entries when they are created; an
// empty entry or a null screen means the screen is not there, which reads as
// "not visible" and does nothing. The radio layer never includes the screens themselves.
struct s_radio_screen_links
{
    // Visibility.
    std::function<bool()> splashVisible;

    // Race engine and race screen; null while they are not there. Without
    // them a unit's report is acknowledged at once.
    IRadioRaceScreen *raceScreen = nullptr;

    // Setup screen; null while it is not there.
    IRadioSetupScreen *setupScreen = nullptr;

    // Radio test screen; null while it is not there.
    IRadioTestScreen *radioTestScreen = nullptr;

    // Member side, for the radio test screen's personal-best list.
    IRadioMemberLookup *memberLookup = nullptr;
    std::function<void(const QString &dateText)> UploadPendingStatistics;

    // Acceleration runs; null until their screen is first created.
    IRadioAcceleration *acceleration = nullptr;

    // Desktop RFID reader tags for the window in front: each returns true when
    // its window is the active one and it took the tag.
    std::function<bool(QObject *sender, const QByteArray &tag)> RaceScreenTag;  // SerialTagReceived
    std::function<bool(QObject *sender, const QByteArray &tag)> SavedEventsTag; // HandleRFIDTag
    std::function<bool(QObject *sender, const QByteArray &tag)> CheckInTag;     // ShowMemberForTag

    // Settings screen (its tags come last); null while it is not there.
    IRadioSettingsScreen *settingsScreen = nullptr;

    // Activity log.
    std::function<void(const QString &text)> LogText;

    bool isSplashVisible() const { return splashVisible && splashVisible(); }
    bool isRaceScreenVisible() const { return raceScreen && raceScreen->raceScreenVisible(); }
    bool isRaceGatePanelVisible() const { return raceScreen && raceScreen->raceGatePanelVisible(); }
    bool isSetupScreenVisible() const { return setupScreen && setupScreen->setupScreenVisible(); }
    bool isAccelerationActive() const { return acceleration && acceleration->accelerationActive(); }
    bool isRadioTestScreenVisible() const { return radioTestScreen && radioTestScreen->radioTestScreenVisible(); }
    void log(const QString &text) const
    {
        if (radioTestScreen)
            radioTestScreen->AddLog(text);
    }
};

extern s_radio_screen_links RadioLinks;

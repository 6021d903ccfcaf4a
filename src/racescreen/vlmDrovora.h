#pragma once

// The race screen. The form owns the race engine (src/race) and the screen's
// concerns, each a class of its own reaching the form through its host
// (vlmDrovoraParts.cpp); the form keeps the screen's regions and handlers.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>

#include "core/SharedHelpers.h"
#include "core/THVStringGrid.h"
#include "members/vlmMemberData.h"
#include "race/FinishVideoLinks.h"
#include "race/RaceData.h"
#include "race/RaceEngine.h"
#include "race/RaceEngineRecords.h"
#include "race/RaceTimes.h"
#include "racescreen/MemberStatusPass.h"
#include "racescreen/RaceConsolidatedView.h"
#include "racescreen/RaceDisplayClocks.h"
#include "racescreen/RaceGridViews.h"
#include "racescreen/RaceLifecycle.h"
#include "racescreen/RacePrinting.h"
#include "racescreen/RaceReaders.h"
#include "racescreen/RaceRecordKeeping.h"
#include "racescreen/RaceRecovery.h"
#include "racescreen/RaceSaving.h"
#include "racescreen/RaceScreenDialogs.h"
#include "racescreen/RaceScreenHints.h"
#include "racescreen/RaceSelection.h"
#include "racescreen/RaceSoftButtons.h"
#include "racescreen/RaceSystemButtons.h"
#include "racescreen/RaceTimeMenu.h"
#include "racescreen/RaceUnitRequests.h"
#include "racescreen/RaceUnitsAndLanes.h"
#include "racescreen/RaceUploads.h"
#include "racescreen/RaceWindowChrome.h"
#include "stations/RaceStartLineExchange.h"
#include "stations/RaceStationLink.h"

struct s_unit_data;
class RaceGridModel;
class QTimer;
class RaceTitleBar;
class RaceNumberEdit;
class RaceControlBar;
class RaceGridRegion;
class RaceGridRegionHost;
class RaceStationScreen;
class RaceLowerPanel;
class RaceGatesPanel;
class RaceSelectionPanel;
class RaceUnitPanel;
class RaceStadiumPanel;
class TRFIDTagIntake;
struct s_gated_race_data;

class TvlmDrovoraForm : public QWidget, public IRaceScreen
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraForm(QWidget *parent = nullptr);
    ~TvlmDrovoraForm() override;

    // The engine holds the race's state, records and rules; callers reach
    // them there.
    TRaceEngine Engine{this};

    // ---- What the race screen's controls hold for the engine ---------------
    QString EventNameText; // the event name box (short race id)
    QString EventBoxName;  // the event chosen in the event box; empty for none
    QString AgeBoxText;    // the age box's chosen item; empty for none
    QString GenderBoxText; // the gender box's chosen item; empty for none
    QString TriggerLabel;  // the entry count label
    QString LastSerialTag; // the desktop reader's last tag shown
    QString LastSerialTagLabel;

    // Further boxes the race save reads: empty for none chosen.
    QString HeatBoxText;
    QString DivisionBoxText;
    QString CommentsText;

    RaceGridModel *RaceGrid() const { return m_raceGrid; }

    // ---- Called by the radio dispatcher ------------------------------------
    void AddRadioRFIDRead(s_unit_data *unit, quint8 antenna, quint32 unitTime, const QByteArray &tagBytes);
    bool ProcessUnitTrigger(s_unit_data *unit, quint32 unitTime, quint32 gpsTime, quint8 beams, quint16 tripTime);
    void AddTimeForID(const QByteArray &text, quint32 time, quint8 type, quint8 lane, quint8 beams, bool isTag = false,
                      bool force = false, bool msDigits = false, quint16 tripTime = 0);
    void ClearUnitRaceFlags(s_unit_data *unit);
    void SetRaceClockOffset(int slot, qint32 unitRaceTime, quint32 arrivalClock);
    bool HandleIAmHere(s_unit_data *unit);
    void UpdateRaceStatus();
    void RFIDTagReceived(QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna);
    // Takes the readers' tags still waiting for a turn of the event loop.
    void TakeWaitingTags();
    // Set while a check-in station is open: it takes every reader's tags
    // (true) and the race does not see them.
    std::function<bool(QObject *sender, const QByteArray &tag)> CheckInTagRoute;
    void SerialTagReceived(const QByteArray &tag);
    void SendYouAreMineToAll();

    // ---- Station role: discovery, clocks, finish and checkpoint roles -------
    RaceStationLink *Stations = nullptr; // made in vlmDrovoraParts.cpp
    // What the station network and its windows see of this screen.
    RaceStationScreen &StationScreen();

    // ---- Screen (defined in src/racescreen) --------------------------------
    // The screen is composed of regions, each owning its controls; the form
    // keeps the entry points that other units call and hands them on.
    RaceTitleBar *TitleBar = nullptr;             // title, window and system buttons
    RaceControlBar *ControlBar = nullptr;         // soft buttons, race clocks, status labels
    RaceGridRegion *GridRegion = nullptr;         // PanelRaceGrid: the race grids and the progress panel
    RaceLowerPanel *LowerPanel = nullptr;         // PanelSubRaceGrid: source filter, layout tabs, checkpoints
    RaceGatesPanel *GatesPanel = nullptr;         // PanelGates: lanes, gates, triggers, unit grid
    RaceSelectionPanel *SelectionPanel = nullptr; // PanelRaceList: what is raced
    RaceUnitPanel *UnitPanel = nullptr;           // start devices, clock, RFID units, Ignore, gate sync
    RaceStadiumPanel *StadiumPanel = nullptr;     // PanelStadium: stadium counts

    // A start-list race's lanes and gate countdowns made empty.
    void InitLaneData(s_gated_race_data &race);

    // One-time set-up: time lists, race numbers, radio and reader bindings.
    void InitialiseOnce();
    bool Initialised = false;
    // Set by the recovery-file load: the next show keeps the slots' states.
    bool KeepStatesOnShow = false;
    // The user confirmed closing the window.
    bool Closing = false;

    void FormShow();
    void FormHide();
    void FormCloseQuery(bool &CanClose);
    void RefreshRaceScreen(bool reload);
    void LayoutTabsClick(int tab);
    void UpdateTitle();
    void UpdateRaceCaption() override;
    QString GetShortRaceId() const override;
    QString GetRaceLabelText() const;
    QString TitleText() const;

    // Race status display.
    void UpdateRaceButtons();
    // Asked while the check-in file is read ahead, the pass is made when
    // that ends: parsing and binding a big day's file here held the screen.
    // A big centre's pass is made a slice a turn.
    void UpdateMemberRaceStatuses();
    // What needs the statuses whole at once (the member file's export, a
    // status chosen by hand) takes them from here first: a pass still due is
    // made now, binding what the read-ahead left. What can wait for them
    // does (a record's mark, the check-in finish, the status window's rows).
    void SettleMemberRaceStatuses();
    // What needs the statuses whole but can wait for them (an export of the
    // member file, a status chosen by hand) runs now, or after a pass due.
    void WhenMemberStatusesSettled(std::function<void()> then);
    bool MemberStatusesDue() const { return m_memberStatusesDue; }
    TMemberStatusPass &StatusPass() const { return *m_statusPass; }
    // A shown record's member raced: marked over the whole status, after
    // the pass when one is due.
    void MarkRecordsMember(const TriggerRef &record);
    void TimerRFIDConnectTimer();
    void LabelEventNameClick();

    void EndGridEditing();

    // Safe on any thread: the finish video reads it for every camera frame.
    quint32 GetVideoRaceTime() const { return VideoRaceClock.Now(); }
    // Tells the video race clock where the CURRENT race stands now.
    void PublishVideoRaceTime() override { SystemButtons->PublishVideoRaceTime(); }
    TVideoRaceClock VideoRaceClock;

    // Timers of the screen (the engine's are further down).
    QTimer *TimerRFIDConnect = nullptr;         // 500 ms, whole process

    // ---- Units, gates, lanes, checkpoints and stadium -----------------------
    // (synchronisation and beam checks in src/race; made in vlmDrovoraParts.cpp)
    RaceUnitsAndLanes *Units = nullptr;
    void StartUnitSync() override { Units->StartUnitSync(); }
    void UpdateStadiumGrid() override { Units->UpdateStadiumGrid(); }

    // ---- Slots: numbering, clearing, advancing -----------------------------
    void InitRaces();
    void AssignRaceNumbers(bool reload);
    void ClearRaceGridMembers() override;
    void AdvanceRaces();
    // The race-number edit of the title; false when nothing changed.
    bool ApplyRaceNumberEdit(const QString &text);

    // ---- Time intake -------------------------------------------------------
    void AddTime(const QByteArray &text, quint32 time, quint8 type, quint8 lane, quint8 beams, bool isTag, bool force,
                 bool msDigits = false, quint16 tripTime = 0, int source = 0, const QString &sourceText = QString());
    // The list the record joined: 0 CURRENT, 1 NEXT, -1 none.
    int InsertTimeRecord(const TriggerRef &record, bool takeKey, bool force);
    int AddTimeRecord(const TriggerRef &record, bool takeKey) { return InsertTimeRecord(record, takeKey, false); }
    void UpdateMemberLastTime(const TriggerRef &record);
    void AddUnitTriggerTime(quint32 time, quint8 type, quint8 lane, quint8 beams, bool msDigits, quint16 tripTime);
    // Takes the ID typed in the ID box as a manual time of the running race
    // and empties the box.
    void AddTypedID(int lane);
    void SubmitTypedID() { AddTypedID(-1); }
    // Keys in the ID box: Enter submits, Escape and Tab leave the box; true
    // when the key was taken.
    bool EditIDKeyPress(int key);
    void EditIDEnter();
    void AddManualTime(const QByteArray &text, quint32 time, quint8 type, quint8 lane, bool force);
    void ApplyBlanketTime(quint32 amount, bool add);
    void TimerRFIDIgnoreCheckTimer();
    void TimerRFIDEnterRaceTimer();

    // The time records' members follow the member list.
    void RefreshTimeMembers();

    // ---- Race grid ----------------------------------------------------------
    void ShowRaceGrid() override { Grids->ShowRaceGrid(); }
    void RebuildRaceGrid() override { Grids->RebuildRaceGrid(); }

    // ---- Consolidated lap view ------------------------------------------------
    RaceConsolidatedView *Consolidated = nullptr; // made in vlmDrovoraParts.cpp

    // ---- The race screen's dialogs ---------------------------------------------
    void RefreshInOutWindow() override { Dialogs->RefreshInOutWindow(); }

    // The engine's timers run while the race screen shows.
    void StartEngineTimers();
    void StopEngineTimers();

    // Race clock of the shared race services.
    quint32 RaceClock() const;
    bool IsHubConnected() const;
    void SendUnitTimeRequest(s_unit_data *unit);

    // ---- Race lifecycle: state machine, arming, starting, stopping ---------
    // The soft buttons, the race clocks and the lifecycle timers (made in vlmDrovoraParts.cpp).
    RaceLifecycle *Lifecycle = nullptr;

    void ResetRaceClock(int slot) override { Lifecycle->ResetRaceClock(slot); }
    void ShowRaceClocksRunning(bool running) override { Lifecycle->ShowRaceClocksRunning(running); }

    // What the engine asks of the screen when a race starts.
    bool IsRaceScreenShown() const override;
    void ShowRaceInfoTitle() override;
    void AddStatistic(const QString &text) override;
    void AddRaceStartStatistic(const QString &text, quint8 unitType) override;
    void RunAfterReceiveTick(std::function<void()> work) override;

    // ---- Race save, backup and reload ---------------------------------------
    RaceSaving *Saving = nullptr; // made in vlmDrovoraParts.cpp
    void SetSaveNeeded(int slot = RACE_CURRENT) override { Saving->SetSaveNeeded(slot); }
    // The text shown while a long reload counts laps; set by the screen.
    std::function<void(const QString &)> ShowProgressLabel;
    // The start-line lists' NEXT becomes CURRENT when the races advance; set
    // by the program host.
    std::function<void()> AdvanceStartLists;
    // While the start-line lists' screen shows, the time intake names a
    // record from them: by its tag, else by its number, in CURRENT or NEXT;
    // true when an entry was applied. Set by the station network.
    std::function<bool()> StartListShown;
    std::function<bool(s_RFID_trigger_data &record, bool byTag, bool current)> ApplyStartListEntry;

    // The event of the CURRENT race as the race files and titles name it.
    QString GetCurrentEventName() const;

    // ---- Concerns of their own, each reaching the form through its host ------
    // (made in vlmDrovoraParts.cpp, which holds the hosts)
    RacePrinting *Printing = nullptr; // tickets and the race sheet
    RaceUploads *Uploads = nullptr;   // saved races, live times and "Download HC"
    RaceTimeMenu *TimeMenu = nullptr; // add, edit, move, delete a time; its status
    RaceRecovery *Recovery = nullptr; // the recovery file: written, loaded, restored
    RaceStartLineExchange *StartLines = nullptr; // lanes from the results service or the start-line app
    RaceDisplayClocks *DisplayClocks = nullptr;  // the serial display clock and the radio clock unit
    RaceReaders *Readers = nullptr;              // long-range readers 1 to 3 and their antenna warnings
    RaceUnitRequests *UnitRequests = nullptr;    // the lane units' clock, battery, sleep and beam requests
    RaceWindowChrome *Chrome = nullptr;          // moving, sizing and maximising the window; the balloon hint
    RaceSoftButtons *SoftButtons = nullptr;      // the soft buttons' pictures and pressed looks
    RaceSystemButtons *SystemButtons = nullptr;  // window and system buttons; the race-day windows they open
    RaceScreenHints *Hints = nullptr;            // the hovered controls' hints and the training box
    RaceRecordKeeping *Records = nullptr;        // the time records' laps, places and editing
    RaceSelection *Selection = nullptr;          // the race selection panel's boxes and what they choose
    RaceGridViews *Grids = nullptr;              // the race grid: its view and the rows it shows
    RaceScreenDialogs *Dialogs = nullptr;        // the labels', clock's and grid's ways into the dialogs
    RaceNumberEdit *NumberEdit = nullptr;        // the race number edited in the title
    bool WriteRecoveryFile() override { return Recovery->WriteRecoveryFile(); }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

  private:
    void CreateParts();
    // The hosts of the parts and regions, made by CreateParts.
    QObject *m_hosts = nullptr;
    RaceGridRegionHost &GridRegionHost();
    void CreateLifecycleControls();
    void CreateScreen();
    void CreateScreenTimers();
    void ConnectScreenHandlers();
    bool m_closeAsked = false;
    bool m_programEnding = false;
    int RacingSlot() const; // CURRENT when racing, else NEXT when racing, else -1
    void ShowEntryCount(int count);
    void ClearMemberFieldsOfAnswerNo(s_RFID_trigger_data &record);

    TRFIDTagIntake *m_tagIntake = nullptr; // the readers' tags, taken in slices
    RaceGridModel *m_raceGrid = nullptr;
    QTimer *m_ignoreCheckTimer = nullptr;
    QTimer *m_enterRaceTimer = nullptr;
    // Set from the asking of a pass until it is whole: while the check-in
    // file is read ahead, and while a big centre's pass is made in slices.
    bool m_memberStatusesDue = false;
    // The pass due waits for the check-in file's read-ahead.
    bool m_passWaitsForRead = false;
    TMemberStatusPass *m_statusPass = nullptr;
    // Records shown while a pass was due, marked when it is made.
    TriggerList m_marksDue;
    // What waits for the statuses, run once the due pass is made.
    QList<std::function<void()>> m_afterPass;
    // What waits for the statuses from outside this screen: run after
    // m_afterPass once no pass is due, or when the screen goes.
    QList<std::function<void()>> m_whenSettled;
    // Starts the pass (its first slice made now); passEnded when it is whole.
    void passMemberRaceStatuses();
    void passEnded();
    void runAfterPass();
};

extern TvlmDrovoraForm *vlmDrovoraForm;

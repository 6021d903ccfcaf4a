#pragma once

// The race engine: the race slots, their time records and the rules on them
// that need no widget. It knows the screen that shows the race only through
// IRaceScreen, which that screen implements.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

#include "core/SharedHelpers.h"
#include "race/MemberGroupIndex.h"
#include "race/RaceData.h"
#include "race/RaceEngineRecords.h"
#include "race/RacePlaceIndex.h"
#include "race/RaceRecords.h"
#include "race/RaceTimes.h"

// What the engine asks of the screen that shows the race.
struct s_unit_data;

class IRaceScreen
{
  public:
    virtual ~IRaceScreen() = default;
    // The CURRENT time list changed as a whole: the race grid shows it again.
    virtual void ShowRaceGrid() = 0;
    // A stadium count moved.
    virtual void UpdateStadiumGrid() = 0;
    // The in/out counts changed.
    virtual void RefreshInOutWindow() = 0;
    // A slot's race clock shows zero again.
    virtual void ResetRaceClock(int slot) = 0;
    // A race runs (the race clocks tick) or none does (they stop).
    virtual void ShowRaceClocksRunning(bool running) = 0;
    // A gate must take part in the race again: the units' clocks are synchronised.
    virtual void StartUnitSync() = 0;
    // Whether the race screen shows; a start device's start is taken only then.
    virtual bool IsRaceScreenShown() const = 0;
    // The race's caption, and the title of the race information board.
    virtual void UpdateRaceCaption() = 0;
    virtual void ShowRaceInfoTitle() = 0;
    // A racing slot's list changed; the recovery file is written again.
    virtual void SetSaveNeeded(int slot) = 0;
    virtual bool WriteRecoveryFile() = 0;
    // The finish video follows the CURRENT race: its race time and short id.
    virtual void PublishVideoRaceTime() = 0;
    virtual QString GetShortRaceId() const = 0;
    // Usage statistics of the race starts.
    virtual void AddStatistic(const QString &text) = 0;
    virtual void AddRaceStartStatistic(const QString &text, quint8 unitType) = 0;
    // Runs `work` once the radio's receive tick that may be running has ended.
    virtual void RunAfterReceiveTick(std::function<void()> work) = 0;
    // The race grid's rows drop their members, or are built again from the lists.
    virtual void ClearRaceGridMembers() = 0;
    virtual void RebuildRaceGrid() = 0;
};

class TRaceEngine
{
  public:
    explicit TRaceEngine(IRaceScreen *screen) : Screen(screen) {}
    TRaceEngine(const TRaceEngine &) = delete;
    TRaceEngine &operator=(const TRaceEngine &) = delete;

    // ---- Race slots -------------------------------------------------------
    std::array<s_race_data, RACE_SLOT_COUNT> RaceSlots{};
    quint16 RaceCounter = 0;                      // next race number to give out
    std::array<TriggerList, 2> TimeLists;         // CURRENT and NEXT time records
    std::array<qint32, 2> RecordCounters{{0, 0}}; // next record key per racing slot
    // The records of CURRENT and NEXT with the rules they are kept by;
    // CURRENT places a new record from an index kept per group.
    RaceRecords Current{TimeLists[0], true};
    RaceRecords Next{TimeLists[1], false};
    RaceRecords &RecordsOf(const TriggerList &list) { return &list == &TimeLists[1] ? Next : Current; }
    // What placing a record of the CURRENT list needs, kept per group.
    RacePlaceIndex &Places = Current.index();
    // The rules the CURRENT list is placed by, outside the gated race types.
    PlaceRules CurrentPlaceRules() const;
    // The index of the CURRENT list, filed again as a whole when the list
    // changed as a whole (a race loaded, recovered, advanced or recounted).
    RacePlaceIndex &CurrentPlaces();
    // Every change of a listed record's fields goes through here, so that the
    // index files the record under its new groups.
    void EditTimeRecord(const TriggerRef &record, const std::function<void(s_RFID_trigger_data &)> &change);
    // The index to place `record` by as it joins `list`; none when the list
    // is walked instead (another list, a gated race, a listed record, or an
    // index not filed from the list as it stands).
    const RacePlaceIndex *PlaceIndexFor(const s_RFID_trigger_data &record, const TriggerList &list) const;
    std::array<s_checkpoint, CHECKPOINT_COUNT> Checkpoints{};
    s_checkpoint StartLineLink;
    bool RaceRunning = false;
    // CURRENT's race time when its stop was pressed, until the race leaves
    // the slot; -1 while it has not stopped. A tag read before that moment
    // and delivered after it (a reader's buffer, the stop's hub exchange) is
    // still a passing of the race.
    qint64 CurrentStopTime = -1;
    // Whether a tag read at race time `time` is a passing of the stopped
    // CURRENT race: read no later than its stop.
    bool ReadBeforeCurrentStop(quint32 time) const;
    bool IgnoreLaneUnits = false;
    bool IgnorePressed = false;
    QString LastArmedRaceId;
    bool UnitSyncActive = false;
    QDateTime LastSyncSeen;
    qint32 LastRaceClockTime = 0;
    qint32 LastStartLineStart = 0;
    qint32 LastCheckpointStart = 0;
    qint32 StartLineStartValue = 0;
    qint32 CheckpointStartValue = 0;
    int AdvanceCount = 0;

    // ---- Time records -----------------------------------------------------
    QStringList SourceNames; // place names by source 0..10
    std::array<SeenTagList, SOURCE_COUNT> SeenTags;
    InOutCounts InOut;
    // The finisher whose line the clock unit is to show (none: no line).
    TriggerRef LatestPlacedFinisher;
    QList<s_member_group> MemberGroups;
    // The CURRENT race's records by member; a group is found by the member
    // number of its first member or of any of its times.
    void GroupMembersByGuid();
    void AddToMemberGroup(const TriggerRef &record);
    void RemoveFromMemberGroup(const TriggerRef &record);
    bool IsDuplicateRead(const s_RFID_trigger_data &record) const;
    bool TagMatchesPrefix(const QByteArray &tag) const;
    // The latest time of the running races from a unit of this lane and kind.
    quint32 LatestUnitTime(int lane, quint8 type) const;
    void CountInOut(const s_RFID_trigger_data &record, bool incremental);
    void RecountInOut();

    // Sections are made by the stadium panel; tag reads of the stadium race
    // types move the counts.
    QList<s_stadium_section> StadiumSections;
    QHash<QString, QList<s_stadium_member>> StadiumClubMembers;
    void CountStadiumTag(const QByteArray &tag, int reader);
    // The stadium grid's texts: per section each club's count, then the
    // section total, each without its sign; and the signed sum of the totals.
    QStringList StadiumCountTexts() const;
    qint32 StadiumTotal() const;

    // ---- Slot state --------------------------------------------------------
    // Address of a slot's racing / finished flag; none for a slot out of range.
    bool *GetRaceActiveFlag(int slot);
    bool *GetRaceFinishFlag(int slot);
    bool IsSlotRacing(int slot) const;
    int CurrentRaceNumber() const { return int(quint16(RaceCounter - 3)); }
    // Empties a racing slot's time list; the member groups and the latest
    // finisher drop the CURRENT race's records with it.
    void ClearTimeList(int slot);
    void ClearMemberGroupTimes();

    // ---- Race lifecycle: state machine and arming ---------------------------
    // What the race's controls hold or show for the lifecycle.
    bool IgnoreBoxChecked = false; // the "Ignore" box
    int IgnorePicture = 0;         // 0 normal, 1 ignoring
    bool RaceOnHold = false;       // the "Race on hold" box
    bool LaneBoxesEnabled = true;  // the lane enable boxes 1 to 19
    bool BlanketPanelShown = false;
    bool SetupButtonShown = true;
    bool CheckpointBoxesEnabled = true; // the settings screen's checkpoint and start-line boxes
    int StartIndicator = 0;             // 0 hidden, 1 or 2: beside that start device
    // Keep-running flags of the timers the state machine switches.
    bool DisplayTimerOn = false;
    bool TimeSyncRequestOn = false;
    bool RaceEnterRequestOn = false;
    bool RaceExitRequestOn = false;
    bool AreYouThereOn = false;
    bool SaveFileTimerOn = false;
    // Set when the units-ready test found a gate that must be synchronised again.
    bool UnitSyncAsked = false;
    bool NextStartForced = false;

    // The race clock of the shared race services.
    quint32 RaceClock() const;
    // One step of every slot, and what follows from whether a race runs.
    void StepRaceStates();
    // Whether the units the race type needs are there and synchronised;
    // asks the missing ones on the way.
    bool AreUnitsReady();
    // Arms the start devices for a slot's race, or confirms its start.
    bool ArmGun(int slot, bool force, bool armAlways);
    // The lane units take part in the race while one runs, and leave it after.
    void SendEnterRaceRequests();
    // True when the unit clock synchronisation ended (none seen for a second).
    bool CheckUnitSyncEnded(const QDateTime &now);
    // Applies the unit-reported corrections to the racing slots' starts.
    void ApplyClockCorrections();

    // ---- Starting a race ----------------------------------------------------
    // A start device's start message: the race it names starts when it is
    // armed; the device hears which race took it.
    bool RaceStartCheck(s_unit_data *unit, const QByteArray &raceId, quint32 unitStart, quint32 startKind,
                        quint8 selector, quint32 raceClock);
    void StartRace(int slot, qint32 startValue, bool force);
    void StartFromStartLine(qint32 startValue);
    void StartFromCheckpoint(qint32 startValue);
    void RaceStarted(int slot);
    void SetRaceStartType(int slot, const QString &type);
    void SetRaceFinishType(int slot, const QString &type);
    // Every present start-device role as "type[serial]", or "No Start Devices".
    QString StartDeviceListText() const;
    // The long-range readers of the chosen model: started at a race's start
    // (their seen lists emptied), restarted for NEXT or stopped after a stop.
    void StartRFIDReaders(qint32 startMs);
    void ClearReaderSeenTags();
    void ResetRFIDReaders();

    // ---- Slots: numbering, clearing, advancing -------------------------------
    // Gives a race number to each slot in turn, from the race counter on.
    void NumberRaceSlots();
    static void NumberSlot(s_race_data &race, quint16 number);
    void ClearRaceMembers(int slot);
    // CURRENT takes NEXT's time records; NEXT's list is emptied.
    void ClearRaceSlot(int slot);
    // The race that is over leaves: NEXT becomes CURRENT, the queued race
    // NEXT, and the queued slot starts afresh.
    void AdvanceRaceSlots();
    // The day's last race number, in the settings and the race info file.
    void StoreLastRaceNumber();

    // ---- Lane ranges of the race type --------------------------------------
    int RaceType() const;
    bool IsGated() const;
    int GetStartLane() const;
    int GetLaneCount() const;
    int GetStartGate() const;
    int GetGateCount() const;
    int GetUnitLaneBase(quint8 unitType);

    // ---- Age range and gender summary of the CURRENT race ---------------------
    // One running summary: records that join the end of TimeLists[0] are
    // added as they come; a list that is not the one last counted (records
    // deleted, replaced or cleared), or a listed record whose age or gender
    // changed (TimeRecordMemberChanged), is counted again as a whole.
    QString GetRaceAgeRange() const;
    QString GetRaceGenderSummary() const;
    // Counts the whole list and writes the CURRENT slot's texts.
    void RefreshRaceSummaries();
    // After `appended` (or none) joined the end of TimeLists[0]; writes the
    // CURRENT slot's texts.
    void AddToRaceSummaries(const TriggerRef &appended);
    void TimeRecordMemberChanged() { m_summaryStale = true; }

  private:
    IRaceScreen *Screen = nullptr;
    TMemberGroupIndex m_groupIndex;
    // Finds each group again by its member's number and its times' numbers.
    void IndexMemberGroups();

    // The running summary and the list it was counted from: its length and
    // last record (held, so that its address is not reused). Brought up to
    // date by the const readers too.
    void SyncRaceSummary(const TriggerRef &appended) const;
    mutable AgeGenderSummary m_summary;
    mutable QString m_summaryAgeRange;
    mutable QString m_summaryGender;
    mutable qsizetype m_summaryCount = 0;
    mutable TriggerRef m_summaryLast;
    mutable bool m_summaryStale = true;
};

// The last race id file of the day.
QString GetRaceInfoFileName();
int ReadLastRaceId();
void WriteLastRaceId(int number);

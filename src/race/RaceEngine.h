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

#include "core/SharedHelpers.h"
#include "race/RaceData.h"
#include "race/RaceEngineRecords.h"
#include "race/RaceTimes.h"

// What the engine asks of the screen that shows the race.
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
    std::array<s_checkpoint, CHECKPOINT_COUNT> Checkpoints{};
    s_checkpoint StartLineLink;
    bool RaceRunning = false;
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
    QHash<QString, int> m_groupByNumber;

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

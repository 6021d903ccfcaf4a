/*
 * Holds the engine's work on race slots, lane layout, member groups, stadium counts and the
 * summaries of the current race. The current race's time list, TimeLists[0], is the source for the
 * duplicate check, the age and gender texts and the in/out counts. The member groups share its
 * records, and a separate index finds a group by number, so steps that remove groups must file the
 * index again. The screen is optional and is told of changes only when one is set.
 */
#include "race/RaceEngine.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "members/vlmMemberData.h"
#include "race/RecordChangeMarks.h"
#include "radio/Unitdata.h"

#include <QSet>

#include <algorithm>
#include <cstdlib>

// The pointer leads into the slot itself, so a write through it changes the race; an index outside
// 0 to 2 gives null.
bool *TRaceEngine::GetRaceActiveFlag(int slot)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return nullptr;
    return &RaceSlots[size_t(slot)].racing;
}

bool *TRaceEngine::GetRaceFinishFlag(int slot)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return nullptr;
    return &RaceSlots[size_t(slot)].finished;
}

// True only once the current race is finished and no longer racing. A negative stop time means
// that no stop is known, and a read at the very moment of the stop still counts as before it.
bool TRaceEngine::ReadBeforeCurrentStop(quint32 time) const
{
    const s_race_data &current = RaceSlots[RACE_CURRENT];
    return CurrentStopTime >= 0 && !current.racing && current.state == RACE_STATE_FINISHED &&
           qint64(time) <= CurrentStopTime;
}

bool TRaceEngine::IsSlotRacing(int slot) const
{
    return slot >= 0 && slot < RACE_SLOT_COUNT && RaceSlots[size_t(slot)].racing;
}

// Only the current and the next race have a time list; for the queued slot no list is cleared.
void TRaceEngine::ClearTimeList(int slot)
{
    RecordChangeMarks::markOrder();
    if (slot == RACE_CURRENT) {
        TimeLists[0].clear();
        CurrentStopTime = -1;
        // The member groups and the latest finisher hold the current race's
        // records only; dropped times must not linger there.
        ClearMemberGroupTimes();
        LatestPlacedFinisher.reset();
        if (Screen)
            Screen->ShowRaceGrid();
    } else if (slot == RACE_NEXT) {
        TimeLists[1].clear();
    }
}

void TRaceEngine::ClearMemberGroupTimes()
{
    // Groups made for the race's times of members the member list lacks go
    // with the race; the next race offers no member row for them.
    const qsizetype before = MemberGroups.size();
    // Membership is tested by the record's address, not its number or GUID. Without the member
    // form the set stays empty and every group is dropped.
    QSet<const s_member_data *> stored;
    if (vlmMemberDataForm)
        for (const s_member_data_ptr &m : std::as_const(vlmMemberDataForm->MemberList))
            stored.insert(m.get());
    MemberGroups.removeIf([&stored](const s_member_group &g) { return !g.member || !stored.contains(g.member.get()); });
    for (s_member_group &g : MemberGroups)
        g.times.clear();
    // Removing a group moves those behind it, so the positions in the index would name the wrong
    // groups. With none removed, each position still fits.
    if (MemberGroups.size() != before)
        IndexMemberGroups();
}

void TRaceEngine::IndexMemberGroups()
{
    m_groupIndex.Rebuild(MemberGroups);
}

int TRaceEngine::RaceType() const
{
    return TRegForm ? TRegForm->RFIDLayout : 0;
}

// Types 0, 2 and 4 are the gated ones; 1 and 3 always start at lane 1 in the methods below.
bool TRaceEngine::IsGated() const
{
    const int t = RaceType();
    return t == 0 || t == 2 || t == 4;
}

int TRaceEngine::GetStartLane() const
{
    switch (RaceType()) {
    case 0:
        return TRegForm->StartLane;
    case 1:
    case 3:
        return 1;
    case 2:
        return TRegForm->TriggerStartLane - 1;
    case 4:
        // Gates pair up into lanes here: start gate 5 or 6 gives lane 3, as (5 + 1) / 2 and (6 +
        // 1) / 2 both come to 3.
        return (TRegForm->SplitStartLane + 1) / 2;
    default:
        return 0;
    }
}

int TRaceEngine::GetLaneCount() const
{
    switch (RaceType()) {
    case 0:
        return TRegForm->NumberOfLanes;
    case 1:
    case 3:
        return TRegForm->NGNumberOfLanes;
    case 2:
        return TRegForm->TriggerNumberOfLanes;
    case 4:
        // An odd gate count rounds up, so 5 gates make 3 lanes.
        return (TRegForm->SplitNumberOfLanes + 1) / 2;
    default:
        return 0;
    }
}

// Differs from the start lane only for type 4, where the gate number is kept as set instead of
// being halved into a lane.
int TRaceEngine::GetStartGate() const
{
    switch (RaceType()) {
    case 0:
        return TRegForm->StartLane;
    case 1:
    case 3:
        return 1;
    case 2:
        return TRegForm->TriggerStartLane - 1;
    case 4:
        return TRegForm->SplitStartLane;
    default:
        return 0;
    }
}

int TRaceEngine::GetGateCount() const
{
    switch (RaceType()) {
    case 0:
        return TRegForm->NumberOfLanes;
    case 1:
    case 3:
        return TRegForm->NGNumberOfLanes;
    case 2:
        return TRegForm->TriggerNumberOfLanes;
    case 4:
        return TRegForm->SplitNumberOfLanes;
    default:
        return 0;
    }
}

// Gives the lane of the last unit in use: start lane 3 with two units filled gives 3 + 2 - 1 = 4.
// Empty places in the unit list are not counted, and a type that is neither gate nor trigger gives
// 0.
int TRaceEngine::GetUnitLaneBase(quint8 unitType)
{
    auto filled = [](const auto &list) {
        int n = 0;
        for (const s_unit_data *u : list)
            if (u)
                ++n;
        return n;
    };
    if (IsGateType(unitType))
        return GetStartLane() + filled(LaneGateUnits) - 1;
    if (unitType == UNIT_TYPE_TRIGGER)
        return GetStartLane() + filled(TriggerUnits) - 1;
    return 0;
}

bool TRaceEngine::IsDuplicateRead(const s_RFID_trigger_data &record) const
{
    return IsDuplicateReadIn(TimeLists[0], record);
}

bool TRaceEngine::TagMatchesPrefix(const QByteArray &tag) const
{
    return TagMatchesPrefixList(tag, TRegForm->RFIDTagReadManualString);
}

// ---- Member groups ---------------------------------------------------------------

void TRaceEngine::GroupMembersByGuid()
{
    // Cleared before the form is checked, so that without a member list neither old groups nor old
    // positions remain. The new groups start without times.
    MemberGroups.clear();
    m_groupIndex.Clear();
    if (!vlmMemberDataForm)
        return;
    MemberGroups = GroupsOfMembers(vlmMemberDataForm->MemberList);
    IndexMemberGroups();
}

void TRaceEngine::AddToMemberGroup(const TriggerRef &record)
{
    // The result, a time already present in the group, is not used: a repeated record simply
    // leaves the group as it was.
    AddTimeToMemberGroup(
        MemberGroups, m_groupIndex, record, [&record] { return FindMemberOfTrigger(*record); },
        vlmMemberDataForm ? vlmMemberDataForm->BlankMember : s_member_data{});
}

void TRaceEngine::RemoveFromMemberGroup(const TriggerRef &record)
{
    // Found by the record itself first: its member may have changed since
    // it was filed.
    qsizetype group = -1, at = -1;
    for (qsizetype g = 0; g < MemberGroups.size() && at < 0; ++g)
        if ((at = MemberGroups[g].times.indexOf(record)) >= 0)
            group = g;
    if (at < 0) {
        // The record itself is in no group, so a time of the same source and time is taken
        // instead, looked for only in the group filed under the record's number.
        const int filed = m_groupIndex.Find(record->id, MemberGroups);
        if (filed < 0)
            return;
        const TriggerList &times = MemberGroups[filed].times;
        for (qsizetype i = 0; i < times.size() && at < 0; ++i)
            if (times[i]->source == record->source && times[i]->time == record->time) {
                group = filed;
                at = i;
            }
        if (at < 0)
            return;
    }
    s_member_group &g = MemberGroups[group];
    g.times.removeAt(at);
    // A group made for a time's member who is not in the member list goes
    // with its last time; the list's members stay, timed or not.
    const bool stored = vlmMemberDataForm && vlmMemberDataForm->MemberList.contains(g.member);
    // A group that stays keeps its position, so the index needs no new filing here.
    if (!g.times.isEmpty() || stored)
        return;
    MemberGroups.removeAt(group);
    // Groups behind the removed one have moved up by one, so every position is filed again.
    IndexMemberGroups();
}

// ---- Stadium counts ------------------------------------------------------------

void TRaceEngine::CountStadiumTag(const QByteArray &tag, int reader)
{
    if (!vlmMemberDataForm)
        return;
    const s_member_data_ptr member = vlmMemberDataForm->FindMemberByRFID(QString::fromLatin1(tag));
    if (!member)
        return;
    QList<s_stadium_member> &seen = StadiumClubMembers[member->club];
    if (reader < 1 || reader > 3)
        return;
    const QString sectionName = reader == 1   ? TRegForm->StadiumScannerDescription1
                                : reader == 2 ? TRegForm->StadiumScannerDescription2
                                              : TRegForm->StadiumScannerDescription3;
    const bool in = reader == 1   ? TRegForm->StadiumScannerIO1
                    : reader == 2 ? TRegForm->StadiumScannerIO2
                                  : TRegForm->StadiumScannerIO3;
    for (s_stadium_section &section : StadiumSections) {
        if (section.name != sectionName)
            continue;
        s_stadium_count *count = nullptr;
        for (s_stadium_count &c : section.counts)
            if (c.club == member->club)
                count = &c;
        if (!count) {
            section.counts.append(s_stadium_count{member->club, 0});
            count = &section.counts.last();
        }
        // Members seen are kept per club, not per section, so the direction last read at one
        // section decides whether a reading at another changes a count.
        s_stadium_member *entry = nullptr;
        for (s_stadium_member &m : seen)
            if (m.member == member)
                entry = &m;
        if (!entry) {
            seen.append(s_stadium_member{member, in, 0});
            // A first reading on an outward scanner counts -1, so a section's count can fall below
            // zero. Later readings count only when the direction turns, which keeps repeated reads
            // of one tag from adding up.
            count->count += in ? 1 : -1;
        } else {
            if (entry->in != in) {
                entry->in = in;
                count->count += in ? 1 : -1;
            }
            entry->spare = 0;
        }
        break;
    }
    if (Screen)
        Screen->UpdateStadiumGrid();
}

// Each section gives one text per club, then its total, all without sign. Counts of 3 and -1 give
// "3", "1" and "2": the total is summed with signs first.
QStringList TRaceEngine::StadiumCountTexts() const
{
    QStringList texts;
    for (const s_stadium_section &section : StadiumSections) {
        qint32 total = 0;
        for (const s_stadium_count &c : section.counts) {
            texts << QString::number(std::abs(c.count));
            total += c.count;
        }
        texts << QString::number(std::abs(total));
    }
    return texts;
}

// Signs are kept across sections, so 3 in at one entrance and 1 out at another leave 2.
qint32 TRaceEngine::StadiumTotal() const
{
    qint32 total = 0;
    for (const s_stadium_section &section : StadiumSections)
        for (const s_stadium_count &c : section.counts)
            total += c.count;
    return total;
}

// Looks through both the current and the next race; 0 means that no time of this lane and type was
// found.
quint32 TRaceEngine::LatestUnitTime(int lane, quint8 type) const
{
    quint32 latest = 0;
    for (const TriggerList &list : {TimeLists[0], TimeLists[1]})
        for (const TriggerRef &r : list)
            if (r->lane == lane && r->type == type)
                latest = std::max(latest, r->time);
    return latest;
}

// ---- Age range and gender summary ----------------------------------------------

void TRaceEngine::SyncRaceSummary(const TriggerRef &appended) const
{
    const TriggerList &list = TimeLists[0];
    // An appended record must already be at the end of the list, so the list before it is one
    // shorter.
    const qsizetype before = appended ? list.size() - 1 : list.size();
    // The stored summary is taken to fit when the count and the last record match. With 5 records
    // summed and a sixth appended, only the sixth is added. An edit inside the list changes
    // neither sign, which is why RefreshRaceSummaries() marks the summary stale.
    const bool sameList = !m_summaryStale && before >= 0 && m_summaryCount == before &&
                          (before == 0 ? !m_summaryLast : list.at(before - 1) == m_summaryLast) &&
                          (!appended || list.last() == appended);
    if (!sameList) {
        m_summary.clear();
        for (const TriggerRef &r : list)
            m_summary.add(r->age, r->gender);
    } else if (!appended || !m_summary.add(appended->age, appended->gender)) {
        // Count and last record move on even when the texts stay, or the next append would look
        // like another list and cause a full walk.
        m_summaryCount = list.size();
        m_summaryLast = list.isEmpty() ? TriggerRef() : list.last();
        return; // neither text changed
    }
    m_summaryCount = list.size();
    m_summaryLast = list.isEmpty() ? TriggerRef() : list.last();
    m_summaryStale = false;
    m_summaryAgeRange = m_summary.ageRange();
    m_summaryGender = m_summary.genderSummary();
}

QString TRaceEngine::GetRaceAgeRange() const
{
    SyncRaceSummary(TriggerRef());
    return m_summaryAgeRange;
}

QString TRaceEngine::GetRaceGenderSummary() const
{
    SyncRaceSummary(TriggerRef());
    return m_summaryGender;
}

void TRaceEngine::RefreshRaceSummaries()
{
    // Forces the walk over the whole list, then copies the fresh texts into the current slot.
    m_summaryStale = true;
    AddToRaceSummaries(TriggerRef());
}

void TRaceEngine::AddToRaceSummaries(const TriggerRef &appended)
{
    // The texts must be brought up to date before they are copied into the slot.
    SyncRaceSummary(appended);
    RaceSlots[RACE_CURRENT].age_range = m_summaryAgeRange;
    RaceSlots[RACE_CURRENT].gender_summary = m_summaryGender;
}

PlaceRules TRaceEngine::CurrentPlaceRules() const
{
    return PlaceRules{IsGated() || UseMeetManagerFile()};
}

RacePlaceIndex &TRaceEngine::CurrentPlaces()
{
    return Current.syncedIndex(CurrentPlaceRules());
}

void TRaceEngine::EditTimeRecord(const TriggerRef &record, const std::function<void(s_RFID_trigger_data &)> &change)
{
    Current.edit(record, change);
}

const RacePlaceIndex *TRaceEngine::PlaceIndexFor(const s_RFID_trigger_data &record, const TriggerList &list) const
{
    // The gated race types place each lane's first time only.
    if (&list != &TimeLists[0])
        return nullptr;
    return Current.indexFor(record, CurrentPlaceRules(), IsGated());
}

// The window is refreshed only for an incremental count; RecountInOut() refreshes it once, after
// the whole list.
void TRaceEngine::CountInOut(const s_RFID_trigger_data &record, bool incremental)
{
    // A record placed as it joins asks the index whether it is its member's
    // latest; a recount walks the list.
    if (incremental && Places.isInSync(CurrentPlaceRules()))
        InOut.countAsLatest(Places.isNewTriggerMember(record), record, incremental);
    else
        InOut.count(TimeLists[0], record, incremental);
    if (incremental)
        if (Screen)
            Screen->RefreshInOutWindow();
}

void TRaceEngine::RecountInOut()
{
    InOut.recount(TimeLists[0]);
    if (Screen)
        Screen->RefreshInOutWindow();
}

/*
 * Files time records into groups of sorted times, so that laps, places and a member's latest time
 * come from binary searches instead of walks over the list. A rebuild files the whole list; after
 * it, added, removed and edit keep the groups in step, and a list change they do not recognise
 * makes the index invalid until the next rebuild. Lap numbers and places are lookups that never
 * file the record they are asked about. A moved latest time is written at once where it affects
 * the filing and is otherwise owed until settled. Debug builds compare the groups with a fresh
 * recount.
 */
#include "race/RacePlaceIndex.h"
#include "race/RecordChangeMarks.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRacePlaces, "velmora.race.places")

namespace {

// Stands for a text without a number. Numbers are handed out from 0 upwards, so no filed key
// contains it and a lookup with it finds no group.
constexpr quint32 Unknown = 0xFFFFFFFFu;

bool IsPlaceableRecord(const s_RFID_trigger_data &r)
{
    return r.waveTime != 0 && r.status == QLatin1String("OK");
}

// Saturates instead of wrapping: 70000 becomes 65535, where a plain cast would give 4464.
quint16 Clamp16(quint32 v)
{
    return quint16(std::min<quint32>(v, 0xFFFF));
}

// The debug check recounts the whole list after a change: on long lists only
// every so many changes, so that a debug build stays usable on a big race.
constexpr qsizetype CheckEveryChangeUpTo = 300;
constexpr quint64 CheckEveryNthChangeAbove = 128;

} // namespace

size_t RacePlaceIndex::KeyHash::operator()(const Key &k) const noexcept
{
    size_t h = 0x9E3779B97F4A7C15ull;
    for (quint32 v : k)
        h = (h ^ v) * 0x100000001B3ull;
    // Folds high bits into the low ones, since the multiplications carry differences mostly
    // upwards.
    return h ^ (h >> 29);
}

// Compares everything the filing depends on and leaves out only the held reference. A new field
// that decides where a record is filed belongs here too, or the recount cannot notice that it is
// stale.
bool RacePlaceIndex::Filed::operator==(const Filed &o) const
{
    return member == o.member && outrightMember == o.outrightMember && laps == o.laps && hasLap == o.hasLap &&
           time == o.time && source == o.source && placeable == o.placeable && outright == o.outright &&
           latestTime == o.latestTime && waveTime == o.waveTime && overall == o.overall && category == o.category &&
           actual == o.actual && gender == o.gender;
}

// Gives each distinct text a small number, so that keys compare and hash as integers. The number
// is the table's size before the insert: 0, then 1, and so on. A rebuild keeps the table, so keys
// waiting in m_owed still mean the same member afterwards.
quint32 RacePlaceIndex::atom(const QString &text)
{
    auto it = m_atoms.constFind(text);
    if (it != m_atoms.constEnd())
        return *it;
    const quint32 next = quint32(m_atoms.size());
    m_atoms.insert(text, next);
    return next;
}

// The lookup for const methods: it never adds a text, so asking about an unlisted record does not
// grow the table.
quint32 RacePlaceIndex::atomIfKnown(const QString &text) const
{
    return m_atoms.value(text, Unknown);
}

// Takes a snapshot of the fields and keys a record is filed under. unfile works from this
// snapshot, which is why it finds the right groups even after the record's own fields have
// changed.
RacePlaceIndex::Filed RacePlaceIndex::makeFiled(const s_RFID_trigger_data &r)
{
    Filed f;
    const quint32 id = atom(r.id), athlete = atom(r.athlete);
    f.member = {id, athlete};
    f.source = r.source;
    f.time = r.time;
    const QString *lapTexts[3] = {&r.id, &r.rfid, &r.athlete};
    for (quint32 k = 0; k < 3; ++k)
        if (!lapTexts[k]->isEmpty()) {
            // The position k is part of the key, so the same text used as an id and as an rfid
            // falls into two separate groups.
            f.hasLap[k] = true;
            f.laps[k] = {r.source, k, atom(*lapTexts[k])};
        }
    f.placeable = IsPlaceableRecord(r);
    f.waveTime = r.waveTime;
    f.outright = f.placeable && r.latestTime == r.time;
    // Only an outright record is filed under its latest time; the others'
    // latest time moves without a look at what is filed for them.
    f.latestTime = f.outright ? r.latestTime : 0;
    f.outrightMember = {r.source, id, athlete};
    // Genders are grouped without regard to case, so "M" and "m" share a group. The folded number
    // is remembered per raw text, which saves folding the string for each record.
    const quint32 rawGender = atom(r.gender);
    auto folded = m_foldedGender.constFind(rawGender);
    if (folded == m_foldedGender.constEnd())
        folded = m_foldedGender.insert(rawGender, atom(r.gender.toCaseFolded()));
    // With laps ignored every record is filed under lap 0, so all laps compete in one group.
    // countPlaces has to apply the same rule to find these groups.
    const quint32 lap = m_rules.ignoreLaps ? 0 : r.lap, course = atom(r.course), event = atom(r.event),
                  category = atom(r.category), age = atom(r.age);
    f.overall = {r.source, lap, course, event};
    f.category = {r.source, lap, course, event, category};
    f.actual = {r.source, lap, course, event, category, *folded, age};
    f.gender = {r.source, lap, course, event, *folded};
    return f;
}

void RacePlaceIndex::insertSorted(Sorted &values, quint32 v)
{
    // New times mostly go last: the search is logarithmic, the move short.
    values.insert(std::upper_bound(values.begin(), values.end(), v), v);
}

// Removes one copy only, as records with equal times each have their own entry. A value that is
// not there leaves the list as it is.
void RacePlaceIndex::eraseSorted(Sorted &values, quint32 v)
{
    const auto it = std::lower_bound(values.begin(), values.end(), v);
    if (it != values.end() && *it == v)
        values.erase(it);
}

// Counts the values strictly smaller than bound and, if asked, hands out the largest of them. For
// 100, 200, 200, 300 and bound 200 it returns 1 and 100; for bound 300 it returns 3 and 200. When
// nothing is smaller, *greatest keeps what the caller put there.
quint32 RacePlaceIndex::below(const std::unordered_map<Key, Sorted, KeyHash> &groups, const Key &key, quint32 bound,
                              quint32 *greatest)
{
    const auto it = groups.find(key);
    if (it == groups.end())
        return 0;
    const Sorted &values = it->second;
    const auto pos = std::lower_bound(values.begin(), values.end(), bound);
    if (greatest && pos != values.begin())
        *greatest = *(pos - 1);
    return quint32(pos - values.begin());
}

// Expects a record that is not filed at present: a second filing would replace the snapshot but
// leave the first set of group entries behind. The callers check m_filed or call unfile first.
void RacePlaceIndex::file(const TriggerRef &held)
{
    s_RFID_trigger_data *record = held.get();
    Filed made = makeFiled(*record);
    made.held = held;
    const Filed &f = m_filed.insert_or_assign(record, std::move(made)).first->second;
    MemberGroup &group = m_members[f.member];
    // New times mostly go last.
    const auto at = std::upper_bound(group.byTime.begin(), group.byTime.end(), f.time,
                                     [](quint32 t, const auto &e) { return t < e.first; });
    // Inserted after equal times, so the back of byTime is the greatest time and, among equals,
    // the one filed last.
    group.byTime.insert(at, {f.time, record});
    if (f.outright)
        group.outright.push_back(record);
    for (int k = 0; k < 3; ++k)
        if (f.hasLap[size_t(k)])
            insertSorted(m_laps[f.laps[size_t(k)]], f.time);
    if (f.outright) {
        insertSorted(m_outrightBySource[Key{f.source}], f.latestTime);
        insertSorted(m_outrightByMember[f.outrightMember], f.latestTime);
    }
    if (f.placeable) {
        insertSorted(m_overall[f.overall], f.waveTime);
        insertSorted(m_category[f.category], f.waveTime);
        insertSorted(m_actual[f.actual], f.waveTime);
        insertSorted(m_gender[f.gender], f.waveTime);
    }
}

// Takes a record out of every group named by its snapshot. The record itself is never read, only
// its address is compared. Calling it for a record that is not filed does nothing, which edit
// relies on.
void RacePlaceIndex::unfile(const s_RFID_trigger_data *record)
{
    const auto found = m_filed.find(record);
    if (found == m_filed.end())
        return;
    // Moved out before the erase, because the keys are needed below and the entry is gone after
    // it.
    const Filed f = std::move(found->second);
    m_filed.erase(found);
    // Groups left empty go, so that an index and its recount compare equal.
    auto take = [](std::unordered_map<Key, Sorted, KeyHash> &groups, const Key &key, quint32 v) {
        const auto it = groups.find(key);
        if (it == groups.end())
            return;
        eraseSorted(it->second, v);
        if (it->second.empty())
            groups.erase(it);
    };
    const auto members = m_members.find(f.member);
    if (members != m_members.end()) {
        // Found by its time, not by a walk over the member's records.
        MemberGroup &group = members->second;
        // Compares times only, giving the run of equal times; the search after it picks this
        // record out of that run by address.
        auto [from, to] = std::equal_range(group.byTime.begin(), group.byTime.end(), std::pair{f.time, record},
                                           [](const auto &a, const auto &b) { return a.first < b.first; });
        const auto at = std::find_if(from, to, [record](const auto &e) { return e.second == record; });
        if (at != to)
            group.byTime.erase(at);
        if (f.outright)
            group.outright.erase(std::remove(group.outright.begin(), group.outright.end(), record),
                                 group.outright.end());
        // A member group never stays behind empty, so code that finds one may call byTime.back()
        // without a check. The group's owed mark goes with it.
        if (group.byTime.empty())
            m_members.erase(members);
    }
    for (int k = 0; k < 3; ++k)
        if (f.hasLap[size_t(k)])
            take(m_laps, f.laps[size_t(k)], f.time);
    if (f.outright) {
        take(m_outrightBySource, Key{f.source}, f.latestTime);
        take(m_outrightByMember, f.outrightMember, f.latestTime);
    }
    if (f.placeable) {
        take(m_overall, f.overall, f.waveTime);
        take(m_category, f.category, f.waveTime);
        take(m_actual, f.actual, f.waveTime);
        take(m_gender, f.gender, f.waveTime);
    }
}

// Remembers the list's length and last record, by which added and isInSync later recognise the
// list.
void RacePlaceIndex::noteListState()
{
    m_count = m_list ? m_list->size() : 0;
    m_last = m_count > 0 ? m_list->last() : TriggerRef();
}

// A constant-time test on validity, the lap rule, the length and the last record; the records in
// between are not compared.
bool RacePlaceIndex::isInSync(const PlaceRules &rules) const
{
    return m_valid && m_list && rules.ignoreLaps == m_rules.ignoreLaps && m_list->size() == m_count &&
           (m_count == 0 || m_list->last() == m_last);
}

void RacePlaceIndex::rebuild(const PlaceRules &rules)
{
    // Has to come before the clearing: the owed values live in the member groups, and makeFiled
    // reads latestTime to decide whether a record is outright.
    settleLatestTimes();
    m_filed.clear();
    m_members.clear();
    m_laps.clear();
    m_outrightBySource.clear();
    m_outrightByMember.clear();
    m_overall.clear();
    m_category.clear();
    m_actual.clear();
    m_gender.clear();
    m_rules = rules;
    if (m_list) {
        m_filed.reserve(m_list->size());
        // Null entries are passed over, and a record listed twice is filed once, so its times do
        // not count double.
        for (const TriggerRef &r : *m_list)
            if (r && !m_filed.contains(r.get()))
                file(r);
    }
    noteListState();
    m_valid = true;
}

// To be called after the append. If the index knew 5 records, the list must now hold 6, with this
// record last and the formerly last one still at position 4. Anything else, such as an insert in
// the middle or two appends at once, makes the index invalid.
void RacePlaceIndex::added(const TriggerRef &record)
{
    if (!m_valid)
        return;
    // Only a record appended to the list as the index knew it is filed alone.
    const qsizetype size = m_list ? m_list->size() : 0;
    const bool appended = record && size == m_count + 1 && m_list->last() == record &&
                          (m_count == 0 || m_list->at(m_count - 1) == m_last) && !m_filed.contains(record.get());
    if (!appended) {
        m_valid = false;
        return;
    }
    file(record);
    noteListState();
    checkAgainstRecount("a record joined");
}

// To be called once the list no longer holds the record, as the length must be exactly one less
// than the index remembers. Otherwise the index becomes invalid rather than guessing what changed.
void RacePlaceIndex::removed(const s_RFID_trigger_data *record)
{
    if (!m_valid)
        return;
    const qsizetype size = m_list ? m_list->size() : 0;
    if (!m_filed.contains(record) || size != m_count - 1) {
        m_valid = false;
        return;
    }
    unfile(record);
    noteListState();
    checkAgainstRecount("a record left");
}

// Changes a record's fields while it is out of the groups, then files it under the new ones. If
// the index is invalid or does not hold the record, the change is simply applied. Changing a filed
// record's key fields by another way leaves its entries under the old values.
void RacePlaceIndex::edit(s_RFID_trigger_data &record, const std::function<void(s_RFID_trigger_data &)> &change)
{
    RecordChangeMarks::mark(record);
    const auto found = m_valid ? m_filed.find(&record) : m_filed.end();
    if (found == m_filed.end()) {
        change(record);
        return;
    }
    // Copied first, since unfile erases the entry that holds this reference, and it is needed to
    // file the record again.
    const TriggerRef held = found->second.held;
    unfile(&record);
    // Holds back the debug recount for changes made inside the callback; this record is out of the
    // groups meanwhile and would be reported as missing.
    ++m_editDepth;
    change(record);
    --m_editDepth;
    // The change may have filed the index again as a whole, record and all.
    if (!m_valid)
        return;
    // Does nothing in the usual case. If the callback led to a rebuild that filed the record
    // again, this keeps it from being filed twice.
    unfile(&record);
    file(held);
    checkAgainstRecount("a record was edited");
}

// The raised depth turns the many single edits of one move into a single recount at the end.
void RacePlaceIndex::updateMemberLastTime(s_RFID_trigger_data &record)
{
    ++m_editDepth;
    updateMemberLastTimes(record);
    --m_editDepth;
    checkAgainstRecount("a member's latest time moved");
}

void RacePlaceIndex::setLatest(s_RFID_trigger_data &r, quint32 value)
{
    if (r.latestTime == value)
        return;
    // Only a record that is its member's latest before the change or after
    // it is filed under its latest time; the others just take the value.
    const bool placeable = IsPlaceableRecord(r);
    // Refiles only when the record starts or stops being outright. With time 500 and latestTime
    // 500, a value of 700 takes it out of the outright groups; with time 300, going from 500 to
    // 700 changes no group, so the plain assignment is enough.
    if (placeable && (r.latestTime == r.time) != (value == r.time) && m_valid && m_filed.contains(&r))
        edit(r, [value](s_RFID_trigger_data &e) { e.latestTime = value; });
    else
        r.latestTime = value;
}

// Say a member has times 100 and 200, both with latest time 200, and a record at 300 is filed. The
// records at 300 and 200 get 300 at once, because their outright filing depends on it. The record
// at 100 keeps 200 until settleLatestTimes runs.
void RacePlaceIndex::updateMemberLastTimes(s_RFID_trigger_data &record)
{
    const Key key{atomIfKnown(record.id), atomIfKnown(record.athlete)};
    // A member without filed records has no other times to compare with, so the record's own time
    // is its latest.
    auto group = m_members.find(key);
    if (group == m_members.end()) {
        setLatest(record, record.time);
        return;
    }
    // The member's latest time is its greatest, whatever the list order.
    const quint32 latest = std::max(record.time, group->second.byTime.back().first);
    // Set at once: the record, the member's records filed as its latest and
    // those that become it (equal to the greatest time). Copied first, as
    // each may be filed again.
    std::vector<s_RFID_trigger_data *> now(group->second.outright);
    for (auto it = group->second.byTime.rbegin(); it != group->second.byTime.rend() && it->first == latest; ++it)
        now.push_back(it->second);
    setLatest(record, latest);
    for (s_RFID_trigger_data *r : now)
        setLatest(*r, latest);
    // The rest owe it until they are settled.
    group = m_members.find(key);
    // Looked up afresh because refiling a member's only record erases the group and creates a new
    // one, which would leave the earlier iterator dangling.
    if (group == m_members.end())
        return;
    group->second.latest = latest;
    // The flag queues a member once however often its latest time moves; the newest value
    // overwrites the earlier one, so a single pass settles them all.
    if (!group->second.owed) {
        group->second.owed = true;
        m_owed.push_back(key);
    }
}

// Among equal greatest times this is the record filed last; null when the member has no filed
// record.
s_RFID_trigger_data *RacePlaceIndex::memberLatest(const QString &id, const QString &athlete) const
{
    const auto group = m_members.find(Key{atomIfKnown(id), atomIfKnown(athlete)});
    return group == m_members.end() ? nullptr : group->second.byTime.back().second;
}

void RacePlaceIndex::settleLatestTimes()
{
    if (m_owed.empty())
        return;
    ++m_editDepth;
    // The queue is emptied before the work starts, so a rebuild set off by the check at the end
    // finds nothing left to settle.
    const std::vector<Key> owed = std::move(m_owed);
    m_owed.clear();
    for (const Key &key : owed) {
        const auto group = m_members.find(key);
        // A key can outlive its group, or be queued twice when the group was erased and made
        // again. The cleared flag makes the second turn a no-op.
        if (group == m_members.end() || !group->second.owed)
            continue;
        group->second.owed = false;
        // The value and the records are copied out first, since setLatest may refile a record and
        // so reorder or erase this group.
        const quint32 latest = group->second.latest;
        std::vector<s_RFID_trigger_data *> records;
        records.reserve(group->second.byTime.size());
        for (const auto &e : group->second.byTime)
            records.push_back(e.second);
        for (s_RFID_trigger_data *r : records)
            setLatest(*r, latest);
    }
    --m_editDepth;
    checkAgainstRecount("members' latest times were settled");
}

// Forgets the owed values without writing them to the records. The flags must be cleared along
// with the queue, or updateMemberLastTimes would take these members for queued and never queue
// them again.
void RacePlaceIndex::dropOwedLatestTimes()
{
    for (const Key &key : m_owed) {
        const auto group = m_members.find(key);
        if (group != m_members.end())
            group->second.owed = false;
    }
    m_owed.clear();
}

// The lap is one more than the number of earlier times filed under the same source and text, and
// the lap time is the gap to the latest of them. With 1000 and 61000 filed, a record at 125000
// gets lap 3 and lap time 64000. Without an earlier time it is lap 1 with the wave time. A record
// already filed does not count itself, as only smaller times count.
void RacePlaceIndex::numberLap(s_RFID_trigger_data &record) const
{
    RecordChangeMarks::mark(record);
    if (record.source > 10)
        return;
    record.lap = 1;
    record.lapTime = qint32(record.waveTime);
    const QString *lapTexts[3] = {&record.id, &record.rfid, &record.athlete};
    for (quint32 k = 0; k < 3; ++k) {
        if (lapTexts[k]->isEmpty())
            continue;
        const quint32 a = atomIfKnown(*lapTexts[k]);
        if (a == Unknown)
            return;
        quint32 latestEarlier = 0;
        const quint32 earlier = below(m_laps, Key{record.source, k, a}, record.time, &latestEarlier);
        if (earlier > 0) {
            record.lap += earlier;
            record.lapTime = qint32(qint64(record.time) - qint64(latestEarlier));
        }
        // The first text that is not empty, in the order id, rfid, athlete, decides alone; the
        // later ones are not tried even when it has no earlier times.
        return;
    }
}

// A place is one more than the number of smaller times in the group, so ties share a place: 100,
// 200, 200, 300 give 1, 2, 2, 4. Records that are not placeable end with all places at 0.
void RacePlaceIndex::countPlaces(s_RFID_trigger_data &record) const
{
    RecordChangeMarks::mark(record);
    record.placeCategory = record.placeActual = record.placeGender = record.placeOverall = record.placeOutright = 0;
    if (!IsPlaceableRecord(record))
        return;
    const quint32 id = atomIfKnown(record.id), athlete = atomIfKnown(record.athlete);
    const quint32 source = record.source;
    // A text no listed record has matches no group: the record is first there.
    const quint32 rawGender = atomIfKnown(record.gender);
    // A spelling not seen before can still belong to a known group: with only "M" listed, "m" has
    // no entry here, but its folded text has a number.
    const auto folded = m_foldedGender.constFind(rawGender);
    const quint32 gender = folded != m_foldedGender.constEnd() ? *folded : atomIfKnown(record.gender.toCaseFolded());
    const quint32 lap = m_rules.ignoreLaps ? 0 : record.lap, course = atomIfKnown(record.course),
                  event = atomIfKnown(record.event), category = atomIfKnown(record.category),
                  age = atomIfKnown(record.age);
    // Others of the same member never push a record down the outright order.
    const quint32 ahead = below(m_outrightBySource, Key{source}, record.latestTime);
    const quint32 ownAhead = (id == Unknown || athlete == Unknown)
                                 ? 0
                                 : below(m_outrightByMember, Key{source, id, athlete}, record.latestTime);
    // Cannot fall below 1, because each time in a member's outright group is also in its source's
    // group. With 4 times ahead, one of them the member's own, the place is 4.
    record.placeOutright = Clamp16(1 + ahead - ownAhead);
    auto place = [&](const std::unordered_map<Key, Sorted, KeyHash> &groups, const Key &key,
                     std::initializer_list<quint32> used) {
        for (quint32 a : used)
            if (a == Unknown)
                return quint16(1);
        return Clamp16(1 + below(groups, key, record.waveTime));
    };
    // The parts of each key must stand in the same order as in makeFiled, or the lookup misses the
    // group and the record comes out first.
    record.placeOverall = place(m_overall, Key{source, lap, course, event}, {course, event});
    record.placeCategory = place(m_category, Key{source, lap, course, event, category}, {course, event, category});
    record.placeActual =
        place(m_actual, Key{source, lap, course, event, category, gender, age}, {course, event, category, gender, age});
    record.placeGender = place(m_gender, Key{source, lap, course, event, gender}, {course, event, gender});
}

// False only when the same member has a filed record with a strictly later time and the same guid,
// first name and surname. A record with an equal time does not count.
bool RacePlaceIndex::isNewTriggerMember(const s_RFID_trigger_data &record) const
{
    const auto group = m_members.find(Key{atomIfKnown(record.id), atomIfKnown(record.athlete)});
    if (group == m_members.end())
        return true;
    // Only the member's later records are looked at: none for a new time.
    const auto &byTime = group->second.byTime;
    auto it = std::upper_bound(byTime.begin(), byTime.end(), record.time,
                               [](quint32 t, const auto &e) { return t < e.first; });
    for (; it != byTime.end(); ++it) {
        const s_RFID_trigger_data &r = *it->second;
        if (r.guid == record.guid && r.firstName == record.firstName && r.surname == record.surname)
            return false;
    }
    return true;
}

// Builds a second index from the same list and describes where the two disagree; an invalid index
// reports nothing.
QStringList RacePlaceIndex::differencesFromRecount() const
{
    QStringList found;
    if (!m_valid)
        return found;
    RacePlaceIndex fresh(m_list);
    fresh.m_atoms = m_atoms; // the same texts get the same numbers
    fresh.m_foldedGender = m_foldedGender;
    // The fresh index owes no latest times, so its rebuild only reads the records and changes none
    // of them.
    fresh.rebuild(m_rules);
    auto describe = [](const s_RFID_trigger_data *r) {
        return QStringLiteral("record %1 (id %2, time %3)").arg(r->row).arg(r->id).arg(r->time);
    };
    if (fresh.m_filed.size() != m_filed.size())
        found << QStringLiteral("%1 records filed, the list holds %2").arg(m_filed.size()).arg(fresh.m_filed.size());
    // Walks the fresh index, so a record filed here but gone from the list shows only in the size
    // comparison above. The loop stops at ten findings to keep the message readable.
    for (auto it = fresh.m_filed.cbegin(); it != fresh.m_filed.cend() && found.size() < 10; ++it) {
        const auto mine = m_filed.find(it->first);
        if (mine == m_filed.end())
            found << describe(it->first) + QStringLiteral(" is not filed");
        else if (!(mine->second == it->second))
            found << describe(it->first) + QStringLiteral(" is filed under its old fields");
    }
    auto compareSorted = [&](const char *name, const std::unordered_map<Key, Sorted, KeyHash> &mine,
                             const std::unordered_map<Key, Sorted, KeyHash> &theirs) {
        if (mine != theirs)
            found << QStringLiteral("the %1 groups differ").arg(QLatin1String(name));
    };
    compareSorted("lap", m_laps, fresh.m_laps);
    compareSorted("outright", m_outrightBySource, fresh.m_outrightBySource);
    compareSorted("member outright", m_outrightByMember, fresh.m_outrightByMember);
    compareSorted("overall", m_overall, fresh.m_overall);
    compareSorted("category", m_category, fresh.m_category);
    compareSorted("age and gender", m_actual, fresh.m_actual);
    compareSorted("gender", m_gender, fresh.m_gender);
    // Owed latest times are not compared, since the fresh index has none. They do not show as
    // differences either: a record that is not outright is filed with latest time 0.
    bool membersEqual = m_members.size() == fresh.m_members.size();
    for (auto it = fresh.m_members.cbegin(); membersEqual && it != fresh.m_members.cend(); ++it) {
        const auto mine = m_members.find(it->first);
        // Equal times may be filed in another order.
        auto sorted = [](const MemberGroup &g) {
            auto byTime = g.byTime;
            auto outright = g.outright;
            std::sort(byTime.begin(), byTime.end());
            std::sort(outright.begin(), outright.end());
            return std::pair{byTime, outright};
        };
        membersEqual = mine != m_members.end() && sorted(mine->second) == sorted(it->second);
    }
    if (!membersEqual)
        found << QStringLiteral("the member groups differ");
    return found;
}

void RacePlaceIndex::checkAgainstRecount(const char *after)
{
#ifdef QT_NO_DEBUG
    Q_UNUSED(after);
#else
    // A record changed inside another's change is checked with the outer one.
    if (m_editDepth > 0)
        return;
    // Shared by all indexes in the program, so on long lists the 128th change is counted across
    // them together.
    static quint64 changes = 0;
    ++changes;
    if (m_count > CheckEveryChangeUpTo && changes % CheckEveryNthChangeAbove != 0)
        return;
    const QStringList differences = differencesFromRecount();
    if (differences.isEmpty())
        return;
    ++m_mismatches;
    qCCritical(lcRacePlaces).noquote() << "the place index differs from a recount after" << after << "(a record"
                                       << "changed without RacePlaceIndex::edit?):"
                                       << differences.join(QStringLiteral("; "));
    // Placing goes on from a recount rather than from a wrong index.
    rebuild(m_rules);
#endif
}

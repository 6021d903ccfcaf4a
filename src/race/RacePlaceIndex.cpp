#include "race/RacePlaceIndex.h"
#include "race/RecordChangeMarks.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRacePlaces, "velmora.race.places")

namespace {

constexpr quint32 Unknown = 0xFFFFFFFFu;

bool IsPlaceableRecord(const s_RFID_trigger_data &r)
{
    return r.waveTime != 0 && r.status == QLatin1String("OK");
}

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
    return h ^ (h >> 29);
}

bool RacePlaceIndex::Filed::operator==(const Filed &o) const
{
    // The list order is compared through the member groups, not the numbers.
    return member == o.member && outrightMember == o.outrightMember && laps == o.laps && hasLap == o.hasLap &&
           time == o.time && source == o.source && placeable == o.placeable && outright == o.outright &&
           latestTime == o.latestTime && waveTime == o.waveTime && overall == o.overall && category == o.category &&
           actual == o.actual && gender == o.gender;
}

quint32 RacePlaceIndex::atom(const QString &text)
{
    auto it = m_atoms.constFind(text);
    if (it != m_atoms.constEnd())
        return *it;
    const quint32 next = quint32(m_atoms.size());
    m_atoms.insert(text, next);
    return next;
}

quint32 RacePlaceIndex::atomIfKnown(const QString &text) const
{
    return m_atoms.value(text, Unknown);
}

RacePlaceIndex::Filed RacePlaceIndex::makeFiled(const s_RFID_trigger_data &r, quint64 seq)
{
    Filed f;
    f.seq = seq;
    const quint32 id = atom(r.id), athlete = atom(r.athlete);
    f.member = {id, athlete};
    f.source = r.source;
    f.time = r.time;
    const QString *lapTexts[3] = {&r.id, &r.rfid, &r.athlete};
    for (quint32 k = 0; k < 3; ++k)
        if (!lapTexts[k]->isEmpty()) {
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
    const quint32 rawGender = atom(r.gender);
    auto folded = m_foldedGender.constFind(rawGender);
    if (folded == m_foldedGender.constEnd())
        folded = m_foldedGender.insert(rawGender, atom(r.gender.toCaseFolded()));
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

void RacePlaceIndex::eraseSorted(Sorted &values, quint32 v)
{
    const auto it = std::lower_bound(values.begin(), values.end(), v);
    if (it != values.end() && *it == v)
        values.erase(it);
}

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

void RacePlaceIndex::file(const TriggerRef &held, quint64 seq)
{
    s_RFID_trigger_data *record = held.get();
    Filed f = makeFiled(*record, seq);
    f.held = held;
    m_filed.insert(record, f);
    std::vector<MemberEntry> &group = m_members[f.member];
    const auto at =
        std::upper_bound(group.begin(), group.end(), seq, [](quint64 s, const MemberEntry &e) { return s < e.seq; });
    group.insert(at, MemberEntry{seq, record});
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

void RacePlaceIndex::unfile(const s_RFID_trigger_data *record)
{
    const auto found = m_filed.constFind(record);
    if (found == m_filed.constEnd())
        return;
    const Filed f = *found;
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
        // The group is in list order: the entry is found by its order, not
        // by a walk over the member's records.
        std::vector<MemberEntry> &group = members->second;
        const auto at = std::lower_bound(group.begin(), group.end(), f.seq,
                                         [](const MemberEntry &e, quint64 s) { return e.seq < s; });
        if (at != group.end() && at->record == record)
            group.erase(at);
        else
            group.erase(std::remove_if(group.begin(), group.end(),
                                       [&](const MemberEntry &e) { return e.record == record; }),
                        group.end());
        if (group.empty())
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

void RacePlaceIndex::noteListState()
{
    m_count = m_list ? m_list->size() : 0;
    m_last = m_count > 0 ? m_list->last() : TriggerRef();
}

bool RacePlaceIndex::isInSync(const PlaceRules &rules) const
{
    return m_valid && m_list && rules.ignoreLaps == m_rules.ignoreLaps && m_list->size() == m_count &&
           (m_count == 0 || m_list->last() == m_last);
}

void RacePlaceIndex::rebuild(const PlaceRules &rules)
{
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
    m_nextSeq = 0;
    if (m_list) {
        m_filed.reserve(m_list->size());
        for (const TriggerRef &r : *m_list)
            if (r && !m_filed.contains(r.get()))
                file(r, m_nextSeq++);
    }
    noteListState();
    m_valid = true;
}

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
    file(record, m_nextSeq++);
    noteListState();
    checkAgainstRecount("a record joined");
}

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

void RacePlaceIndex::edit(s_RFID_trigger_data &record, const std::function<void(s_RFID_trigger_data &)> &change)
{
    RecordChangeMarks::mark(record);
    const auto found = m_valid ? m_filed.constFind(&record) : m_filed.constEnd();
    if (found == m_filed.constEnd()) {
        change(record);
        return;
    }
    const quint64 seq = found->seq;
    const TriggerRef held = found->held;
    unfile(&record);
    ++m_editDepth;
    change(record);
    --m_editDepth;
    // The change may have filed the index again as a whole, record and all.
    if (!m_valid)
        return;
    unfile(&record);
    file(held, seq);
    checkAgainstRecount("a record was edited");
}

void RacePlaceIndex::updateMemberLastTime(s_RFID_trigger_data &record)
{
    ++m_editDepth;
    updateMemberLastTimes(record);
    --m_editDepth;
    checkAgainstRecount("a member's latest time moved");
}

void RacePlaceIndex::updateMemberLastTimes(s_RFID_trigger_data &record)
{
    // True when the record was filed again (its group may have moved).
    // `filed`: the record is one of a member group's, so filed while the
    // index is valid.
    auto setLatest = [this](s_RFID_trigger_data &r, quint32 value, bool filed) {
        if (r.latestTime == value)
            return false;
        // A record that is not its member's latest, before the change or
        // after it, is filed under nothing the latest time moves: only the
        // record changes. A member of thousands of records (the gates'
        // unnamed times are one) is not filed again, nor looked up, record
        // by record at each new time. What is filed for a record is what
        // the record says (every change goes through edit), so the record
        // tells whether it is placeable and its member's latest.
        if (m_valid && (filed || m_filed.contains(&r))) {
            const bool placeable = IsPlaceableRecord(r);
            if (!(placeable && r.latestTime == r.time) && !(placeable && value == r.time)) {
                r.latestTime = value;
                return false;
            }
        }
        edit(r, [value](s_RFID_trigger_data &e) { e.latestTime = value; });
        return true;
    };
    setLatest(record, record.time, false);
    const Key key{atomIfKnown(record.id), atomIfKnown(record.athlete)};
    auto group = m_members.find(key);
    if (group == m_members.end())
        return;
    // Visited in list order; a visited record takes the new record's latest
    // time of that moment, and the later ones all take the final one. The
    // group is walked in place, not copied (a copy per new time cost the
    // gates' unnamed member a copy of the whole race): an edit files its
    // record again at the same place of the same group (same member, same
    // list order), so the places hold, and only the group is looked up again.
    std::vector<s_RFID_trigger_data *> later;
    auto visit = [&](s_RFID_trigger_data &r, bool inGroup) {
        bool refiled = false;
        if (r.time > record.time) {
            refiled = setLatest(record, std::max(record.latestTime, r.time), false);
            later.push_back(&r);
        }
        return setLatest(r, record.latestTime, inGroup) || refiled;
    };
    for (size_t i = 0; i < group->second.size(); ++i) {
        s_RFID_trigger_data &r = *group->second[i].record;
        if (&r == &record || !visit(r, true))
            continue;
        group = m_members.find(key);
        if (group != m_members.end() && i < group->second.size() && group->second[i].record == &r)
            continue;
        // Cannot happen while records are filed by list order; the rest of
        // the member's records are then visited from the list itself.
        Q_ASSERT_X(false, "RacePlaceIndex", "a member's group moved while its latest time was set");
        bool after = false;
        for (const TriggerRef &o : m_list ? *m_list : TriggerList())
            if (o.get() == &r)
                after = true;
            else if (after && o.get() != &record && o->id == record.id && o->athlete == record.athlete)
                visit(*o, false);
        break;
    }
    if (later.size() > 1)
        for (s_RFID_trigger_data *r : later)
            setLatest(*r, record.latestTime, false);
}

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
        return;
    }
}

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
    record.placeOutright = Clamp16(1 + ahead - ownAhead);
    auto place = [&](const std::unordered_map<Key, Sorted, KeyHash> &groups, const Key &key,
                     std::initializer_list<quint32> used) {
        for (quint32 a : used)
            if (a == Unknown)
                return quint16(1);
        return Clamp16(1 + below(groups, key, record.waveTime));
    };
    record.placeOverall = place(m_overall, Key{source, lap, course, event}, {course, event});
    record.placeCategory = place(m_category, Key{source, lap, course, event, category}, {course, event, category});
    record.placeActual =
        place(m_actual, Key{source, lap, course, event, category, gender, age}, {course, event, category, gender, age});
    record.placeGender = place(m_gender, Key{source, lap, course, event, gender}, {course, event, gender});
}

bool RacePlaceIndex::isNewTriggerMember(const s_RFID_trigger_data &record) const
{
    const auto group = m_members.find(Key{atomIfKnown(record.id), atomIfKnown(record.athlete)});
    if (group == m_members.end())
        return true;
    for (const MemberEntry &e : group->second) {
        const s_RFID_trigger_data &r = *e.record;
        if (r.time > record.time && r.guid == record.guid && r.firstName == record.firstName &&
            r.surname == record.surname)
            return false;
    }
    return true;
}

QStringList RacePlaceIndex::differencesFromRecount() const
{
    QStringList found;
    if (!m_valid)
        return found;
    RacePlaceIndex fresh(m_list);
    fresh.m_atoms = m_atoms; // the same texts get the same numbers
    fresh.m_foldedGender = m_foldedGender;
    fresh.rebuild(m_rules);
    auto describe = [](const s_RFID_trigger_data *r) {
        return QStringLiteral("record %1 (id %2, time %3)").arg(r->row).arg(r->id).arg(r->time);
    };
    if (fresh.m_filed.size() != m_filed.size())
        found << QStringLiteral("%1 records filed, the list holds %2").arg(m_filed.size()).arg(fresh.m_filed.size());
    for (auto it = fresh.m_filed.constBegin(); it != fresh.m_filed.constEnd() && found.size() < 10; ++it) {
        const auto mine = m_filed.constFind(it.key());
        if (mine == m_filed.constEnd())
            found << describe(it.key()) + QStringLiteral(" is not filed");
        else if (!(*mine == *it))
            found << describe(it.key()) + QStringLiteral(" is filed under its old fields");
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
    bool membersEqual = m_members.size() == fresh.m_members.size();
    for (auto it = fresh.m_members.cbegin(); membersEqual && it != fresh.m_members.cend(); ++it) {
        const auto mine = m_members.find(it->first);
        membersEqual = mine != m_members.end() && mine->second.size() == it->second.size() &&
                       std::equal(mine->second.begin(), mine->second.end(), it->second.begin(),
                                  [](const MemberEntry &a, const MemberEntry &b) { return a.record == b.record; });
    }
    if (!membersEqual)
        found << QStringLiteral("the member groups differ (members or list order)");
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

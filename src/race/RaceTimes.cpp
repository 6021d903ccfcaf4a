/*
 * Turns passing times into race results and holds the helpers for readings that feed them: clock
 * conversion, rounding, tag filtering, repeat checks and in/out tallies. Laps, latest times and
 * places each come in two forms, a walk over the list for one record and a sorted count for the
 * whole list, and both forms must keep giving the same answers. The steps feed one another: laps
 * need times and member keys, a wave time may depend on the lap, and places read lap, wave time
 * and latest time. RecountRaceResultsIn runs them in that order. The results are written into the
 * shared records themselves.
 */
#include "race/RaceTimes.h"
#include "race/RecordChangeMarks.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Equal texts; texts that share their data (copied from one another, as a
// record's fields mostly are) are equal without reading them. The lists are
// walked once per new record, so the common cases stay inline.
inline bool SameText(const QString &a, const QString &b)
{
    // Lengths are compared first because a shared start alone does not prove equality, and unequal
    // lengths settle it without reading any text.
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

// Halves round up: 1234 gives 1230 and 1235 gives 1240.
quint32 RoundTo10(quint32 ms)
{
    // Widened so that times close to the top of the range do not wrap.
    return quint32(((quint64(ms) + 5) / 10) * 10);
}

bool IsTriggerRepeat(quint32 lastMark, quint32 time)
{
    // Zero stands for no earlier mark, so the first reading is not taken for a repeat.
    if (lastMark == 0)
        return false;
    const qint64 diff = qint64(time) - qint64(lastMark);
    // The window is open at both ends and reaches both ways, so a reading slightly older than the
    // last mark is a repeat too, while one exactly TRIGGER_DEBOUNCE_MS away is not.
    return diff > -TRIGGER_DEBOUNCE_MS && diff < TRIGGER_DEBOUNCE_MS;
}

qint64 RaceClockElapsed(quint32 clock, qint64 start)
{
    constexpr qint64 Day = 86400000;
    // Signed, so a clock slightly before the start gives a small negative result. Across midnight,
    // a start of 86390000 and a clock of 5000 give -86385000, which becomes 15000 once a day is
    // added.
    qint64 elapsed = qint64(clock) - start;
    // No race lasts half a day: further back than that, the clock wrapped.
    if (elapsed < -Day / 2)
        elapsed += Day;
    return elapsed;
}

bool IsAheadOfRaceClock(quint32 time, qint64 raceElapsed)
{
    return qint64(time) > raceElapsed + MAX_AHEAD_OF_RACE_CLOCK_MS;
}

std::optional<quint32> UnitRaceTime(bool hubConnected, quint32 unitTime, qint32 clockOffset, qint32 startTime)
{
    qint64 t = unitTime;
    // A connected hub's unit time is used as it stands. Otherwise it is shifted first: unit time
    // 5000, offset 2000 and start 3000 give 4000.
    if (!hubConnected)
        t += qint64(clockOffset) - qint64(startTime);
    // The last few values of the range are refused along with negative ones, so that rounding up
    // cannot pass the top of quint32.
    if (t < 0 || t > qint64(std::numeric_limits<quint32>::max()) - 5)
        return std::nullopt;
    return RoundTo10(quint32(t));
}

QByteArray TagBytesToText(const QByteArray &bytes)
{
    // Two lower-case hex digits per byte, so a tag text is twice as long as its bytes.
    return bytes.toHex();
}

bool TagMatchesPrefixList(const QByteArray &tag, const QString &prefixes)
{
    // No list at all lets every tag through, whereas a list made only of commas lets none through.
    if (prefixes.isEmpty())
        return true;
    const QString lowerTag = QString::fromLatin1(tag).toLower();
    const QStringList parts = prefixes.split(QLatin1Char(','));
    for (const QString &part : parts) {
        // An empty entry (a stray comma) is no prefix; it must not open the filter.
        if (part.isEmpty())
            continue;
        // Case is ignored but spaces count: with "E2,30" the tag "e2001" passes on the first
        // entry. A prefix longer than the tag cannot match, as left() then returns the whole
        // shorter tag.
        if (lowerTag.left(part.size()) == part.toLower())
            return true;
    }
    return false;
}

bool IsDuplicateReadIn(const TriggerList &list, const s_RFID_trigger_data &record)
{
    // Without this, records that have no tag would count as duplicates of one another at the same
    // source.
    if (record.rfid.isEmpty())
        return false;
    // The record is skipped by address, so it may be in the list already. Times play no part: one
    // earlier reading of the tag at that source is enough.
    for (const TriggerRef &r : list)
        if (r.get() != &record && r->source == record.source && r->rfid == record.rfid)
            return true;
    return false;
}

// Empties the same fields that CopyTriggerMember fills, so a member field added to one belongs in
// the other. Times, laps and places stay as they were.
void ClearTriggerMember(s_RFID_trigger_data &record)
{
    RecordChangeMarks::mark(record);
    record.guid.clear();
    record.rfid.clear();
    record.id.clear();
    record.athlete.clear();
    record.firstName.clear();
    record.surname.clear();
    record.age.clear();
    record.gender.clear();
    record.club.clear();
    record.course.clear();
    record.category.clear();
    record.waveNo = 0;
    record.startListFlag = 0;
}

// Gives `to` another member's identity but leaves its times, laps and places, which were counted
// for the old one. For a record filed in a RacePlaceIndex this belongs inside edit(), because the
// index groups records by several of these fields.
void CopyTriggerMember(const s_RFID_trigger_data &from, s_RFID_trigger_data &to)
{
    RecordChangeMarks::mark(to);
    to.guid = from.guid;
    to.rfid = from.rfid;
    to.id = from.id;
    to.athlete = from.athlete;
    to.firstName = from.firstName;
    to.surname = from.surname;
    to.age = from.age;
    to.gender = from.gender;
    to.club = from.club;
    to.course = from.course;
    to.category = from.category;
    to.waveNo = from.waveNo;
    to.startListFlag = from.startListFlag;
}

bool IsLastEntryOfMember(const TriggerList *list, const s_RFID_trigger_data *record)
{
    if (!list || !record)
        return true;
    // Goes by lap number, not time, so laps must be numbered beforehand. Two records sharing the
    // highest lap both count as last.
    for (const TriggerRef &r : *list)
        if (r->guid == record->guid && r->id == record->id && r->source == record->source && r->lap > record->lap)
            return false;
    return true;
}

// Looks for a later passing of the same member at any source. The record needs no exclusion when
// it is listed, since its time is not greater than itself, and a tie still counts as new.
bool IsNewTriggerMember(const TriggerList *list, const s_RFID_trigger_data *record)
{
    if (!list || !record)
        return true;
    // The time first: a new record is mostly the latest, so no text is compared.
    for (const TriggerRef &r : *list)
        if (r->time > record->time && r->guid == record->guid && r->id == record->id &&
            r->firstName == record->firstName && r->surname == record->surname && r->athlete == record->athlete)
            return false;
    return true;
}

QString GetTriggerSourceMark(const s_RFID_trigger_data *record)
{
    if (!record)
        return QString();
    if (record->type <= 3 || (record->type >= 5 && record->type <= 7))
        return QStringLiteral("(e)");
    if (record->type == TRIGGER_MANUAL)
        return QStringLiteral("(m)");
    return QString();
}

void UpdateMemberLastTimeIn(const TriggerList &list, s_RFID_trigger_data &record)
{
    // Every record of the member takes its greatest time, whatever the list
    // order: a record listed before a later one holds the later time too, as
    // a whole recount gives it.
    std::vector<s_RFID_trigger_data *> member;
    // Starting from the record's own time makes this work for a record that has not joined the
    // list yet.
    quint32 latest = record.time;
    for (const TriggerRef &r : list) {
        // Two empty ids with two empty athletes match as well, so records without a member share
        // one latest time.
        if (r.get() == &record || !SameText(r->id, record.id) || !SameText(r->athlete, record.athlete))
            continue;
        latest = std::max(latest, r->time);
        member.push_back(r.get());
    }
    // Written only after the walk, when the greatest time is known: a record at 7000 with others
    // at 5000 and 9000 leaves all three holding 9000.
    record.latestTime = latest;
    for (s_RFID_trigger_data *r : member)
        r->latestTime = latest;
}

QSet<const s_RFID_trigger_data *> FinalPassingsIn(const TriggerList &list)
{
    QHash<QString, const s_RFID_trigger_data *> latest;
    QSet<const s_RFID_trigger_data *> finals;
    // The separator keeps joined keys apart: id "1" with athlete "23" must not meet id "12" with
    // athlete "3".
    const QChar sep(0x1f);
    for (const TriggerRef &r : list) {
        if (!r)
            continue;
        // Records naming nobody cannot be grouped, so each one is its own final passing.
        if (r->id.isEmpty() && r->athlete.isEmpty()) {
            finals.insert(r.get());
            continue;
        }
        // A reference into the hash, null for a member met for the first time. It is used up
        // before the next insertion, which could move the slot.
        const s_RFID_trigger_data *&best = latest[r->id + sep + r->athlete];
        // Strictly later, so of equal times the one listed first stays.
        if (!best || r->time > best->time)
            best = r.get();
    }
    for (const s_RFID_trigger_data *r : std::as_const(latest))
        finals.insert(r);
    return finals;
}

// Picks the field a record is lapped by: id, then tag, then athlete, or null when it has none.
// Returning the field rather than its text lets callers compare that same field in other records.
static const QString s_RFID_trigger_data::*LapKeyOf(const s_RFID_trigger_data &record)
{
    if (!record.id.isEmpty())
        return &s_RFID_trigger_data::id;
    if (!record.rfid.isEmpty())
        return &s_RFID_trigger_data::rfid;
    if (!record.athlete.isEmpty())
        return &s_RFID_trigger_data::athlete;
    return nullptr;
}

// `record` alone chooses the field, so swapping the arguments can change the answer. If one record
// has only tag A and another has id 7 and tag A, they match when the first is `record` and not
// when the second is.
bool IsSameLapMember(const s_RFID_trigger_data &record, const s_RFID_trigger_data &other)
{
    const QString s_RFID_trigger_data::*key = LapKeyOf(record);
    return key && other.*key == record.*key;
}

void NumberLapIn(s_RFID_trigger_data &record, const TriggerList &list)
{
    RecordChangeMarks::mark(record);
    if (record.source > 10)
        return;
    record.lap = 1;
    // The first-lap value, so the wave time should be set before this call. It is replaced below
    // when an earlier passing turns up.
    record.lapTime = qint32(record.waveTime);
    if (!LapKeyOf(record))
        return;

    const QString s_RFID_trigger_data::*key = LapKeyOf(record);
    const QString &own = record.*key;
    bool anyEarlier = false;
    quint32 latestEarlier = 0;
    for (const TriggerRef &r : list) {
        if (r.get() == &record || r->source != record.source || !SameText((*r).*key, own))
            continue;
        // The list may be in any order, and equal times do not raise the lap. With passings at
        // 10000 and 30000, a record at 45000 gets lap 3 and a lap time of 15000.
        if (r->time < record.time) {
            ++record.lap;
            // The flag is separate because zero is also a possible earlier time.
            if (!anyEarlier || r->time > latestEarlier)
                latestEarlier = r->time;
            anyEarlier = true;
        }
    }
    if (anyEarlier)
        record.lapTime = qint32(qint64(record.time) - qint64(latestEarlier));
}

static bool IsPlaceable(const s_RFID_trigger_data &r)
{
    // "OK" read in place: this runs for every record of a race per new one.
    const QString &s = r.status;
    // Only the exact upper-case status counts, and a wave time of zero means there is nothing to
    // place.
    return r.waveTime != 0 && s.size() == 2 && s.at(0) == QLatin1Char('O') && s.at(1) == QLatin1Char('K');
}

static void ClearPlaces(s_RFID_trigger_data &r)
{
    RecordChangeMarks::mark(r);
    // Zero means not placed, since counted places start at 1.
    r.placeCategory = r.placeActual = r.placeGender = r.placeOverall = r.placeOutright = 0;
}

// Each place is one more than the number of better records in its group, so ties share a place:
// wave times 100, 100 and 120 give 1, 1 and 3. Lap, wave time and latest time must be set on the
// record and on those compared.
void CountPlacesIn(s_RFID_trigger_data &record, const TriggerList &compared, const PlaceRules &rules)
{
    RecordChangeMarks::mark(record);
    ClearPlaces(record);
    // Leaving after the clearing means a record that loses its OK status also loses its old
    // places.
    if (!IsPlaceable(record))
        return;
    quint32 category = 1, actual = 1, gender = 1, overall = 1, outright = 1;
    // Every record of the list is looked at once per new record: the number
    // tests come first, so that texts are compared only for the records that
    // can count (a race of thousands of records places each tag in it).
    const quint32 source = record.source, lap = record.lap, waveTime = record.waveTime,
                  latestTime = record.latestTime;
    for (const TriggerRef &ref : compared) {
        const s_RFID_trigger_data &r = *ref;
        if (r.source != source || &r == &record || !IsPlaceable(r))
            continue;
        // The outright order compares latest times across laps, courses and events, and other
        // members count through the records that hold their latest time. It has to come before the
        // wave time and lap test below, which would skip some of them.
        if (r.latestTime == r.time && r.latestTime < latestTime &&
            (!SameText(r.id, record.id) || !SameText(r.athlete, record.athlete)))
            ++outright;
        if (r.waveTime >= waveTime || (r.lap != lap && !rules.ignoreLaps))
            continue;
        if (SameText(r.course, record.course) && SameText(r.event, record.event)) {
            ++overall;
            // Texts of other lengths never match, whatever their case.
            const bool sameGender = r.gender.size() == record.gender.size() &&
                                    (SameText(r.gender, record.gender) ||
                                     r.gender.compare(record.gender, Qt::CaseInsensitive) == 0);
            if (SameText(r.category, record.category)) {
                // The groups nest: category sits inside overall, and actual also needs the same
                // gender and age. Gender is counted within overall, whatever the category.
                ++category;
                if (sameGender && SameText(r.age, record.age))
                    ++actual;
            }
            if (sameGender)
                ++gender;
        }
    }
    // Without the cap, place 65536 would wrap to 0 and read as not placed.
    auto clamp16 = [](quint32 v) { return quint16(std::min<quint32>(v, 0xFFFF)); };
    record.placeCategory = clamp16(category);
    record.placeActual = clamp16(actual);
    record.placeGender = clamp16(gender);
    record.placeOverall = clamp16(overall);
    record.placeOutright = clamp16(outright);
}

namespace {

// Numbers for the texts and pairs of numbers a recount groups records by, so
// that a group's key is a number: joining the texts into a key built several
// new texts per record, and a race of tens of thousands of records spent most
// of its recount allocating them.
class GroupKeys
{
  public:
    explicit GroupKeys(qsizetype pairs) { m_pairs.reserve(pairs); }
    quint32 text(const QString &s)
    {
        const auto it = m_texts.constFind(s);
        if (it != m_texts.constEnd())
            return *it;
        // Numbers run from 0 without gaps, in order of first appearance, so they can also serve as
        // vector positions. They mean something only within the same GroupKeys object.
        const quint32 id = quint32(m_texts.size());
        m_texts.insert(s, id);
        return id;
    }
    // The same number for the same pair, whatever the two numbers stand for;
    // each index keeps keys of one shape only.
    quint32 pair(quint32 a, quint32 b)
    {
        // Each number has its own half, so the pairs (1, 2) and (2, 1) stay distinct.
        const quint64 k = (quint64(a) << 32) | b;
        const auto it = m_pairs.constFind(k);
        if (it != m_pairs.constEnd())
            return *it;
        const quint32 id = quint32(m_pairs.size());
        m_pairs.insert(k, id);
        return id;
    }

  private:
    QHash<QString, quint32> m_texts;
    QHash<quint64, quint32> m_pairs;
};

// Sorted values per group key; counts values strictly below a bound.
class RankIndex
{
  public:
    void reserve(qsizetype entries) { m_entries.reserve(size_t(entries)); }
    // With the key in the high half, one plain sort puts each group together with its values in
    // rising order.
    void add(quint32 key, quint32 value) { m_entries.push_back((quint64(key) << 32) | value); }
    // Must run after the last add() and before the first below(), whose binary searches need
    // sorted entries.
    void finish() { std::sort(m_entries.begin(), m_entries.end()); }
    // With `greatest`, also the greatest value below the bound (when any).
    quint32 below(quint32 key, quint32 bound, quint32 *greatest = nullptr) const
    {
        const quint64 first = quint64(key) << 32;
        const auto from = std::lower_bound(m_entries.begin(), m_entries.end(), first);
        // Entries equal to the bound are left out. For a group holding 100, 200 and 300, a bound
        // of 300 counts 2 and gives 200 as the greatest.
        const auto to = std::lower_bound(from, m_entries.end(), first | bound);
        // When nothing lies below the bound, the caller's value stays untouched, so callers set it
        // first or check the count.
        if (greatest && to != from)
            *greatest = quint32(*(to - 1));
        return quint32(to - from);
    }

  private:
    std::vector<quint64> m_entries;
};

} // namespace

// Gives the result of UpdateMemberLastTimeIn for every record in two passes: one finds each
// member's greatest time, the other writes it back.
void UpdateAllMemberLastTimesIn(TriggerList &list)
{
    GroupKeys keys(list.size());
    std::vector<quint32> member(size_t(list.size()));
    std::vector<quint32> latest;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const s_RFID_trigger_data &r = *list[i];
        const quint32 k = keys.pair(keys.text(r.id), keys.text(r.athlete));
        member[size_t(i)] = k;
        // Only member keys come from pair() here, so a new one is at most one past the end.
        if (k >= latest.size())
            latest.resize(size_t(k) + 1, 0);
        latest[k] = std::max(latest[k], r.time);
    }
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i]->latestTime = latest[member[size_t(i)]];
}

void NumberAllLapsIn(TriggerList &list)
{
    RecordChangeMarks::markAll();
    // Passing times per source and member key field, sorted; a record is
    // lapped by the first of ID, tag and name it has.
    GroupKeys keys(list.size() * 3);
    RankIndex byId, byRfid, byAthlete;
    for (RankIndex *index : {&byId, &byRfid, &byAthlete})
        index->reserve(list.size());
    std::vector<quint32> own(size_t(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        const s_RFID_trigger_data &r = *list[i];
        const quint32 source = r.source;
        // A record is filed under every field it has, not just the one it is lapped by: a record
        // with only a tag must still find earlier readings that carry an id too. The 0 for an
        // empty field is not filed.
        const quint32 id = r.id.isEmpty() ? 0 : keys.pair(source, keys.text(r.id));
        const quint32 rfid = r.rfid.isEmpty() ? 0 : keys.pair(source, keys.text(r.rfid));
        const quint32 athlete = r.athlete.isEmpty() ? 0 : keys.pair(source, keys.text(r.athlete));
        if (!r.id.isEmpty())
            byId.add(id, r.time);
        if (!r.rfid.isEmpty())
            byRfid.add(rfid, r.time);
        if (!r.athlete.isEmpty())
            byAthlete.add(athlete, r.time);
        // The same order as LapKeyOf, and as the choice of index further down. All three must
        // change together.
        own[size_t(i)] = !r.id.isEmpty() ? id : !r.rfid.isEmpty() ? rfid : athlete;
    }
    for (RankIndex *index : {&byId, &byRfid, &byAthlete})
        index->finish();
    for (qsizetype i = 0; i < list.size(); ++i) {
        s_RFID_trigger_data &r = *list[i];
        // These records keep their lap fields, although their times were filed above. Keys include
        // the source, so they do not affect the laps of other sources.
        if (r.source > 10)
            continue;
        r.lap = 1;
        r.lapTime = qint32(r.waveTime);
        const RankIndex *index = !r.id.isEmpty()        ? &byId
                                 : !r.rfid.isEmpty()    ? &byRfid
                                 : !r.athlete.isEmpty() ? &byAthlete
                                                        : nullptr;
        if (!index)
            continue;
        quint32 latestEarlier = 0;
        // The record's own entry is in the index but not strictly below its own time, so it needs
        // no exclusion.
        const quint32 earlier = index->below(own[size_t(i)], r.time, &latestEarlier);
        if (earlier > 0) {
            r.lap += earlier;
            r.lapTime = qint32(qint64(r.time) - qint64(latestEarlier));
        }
    }
}

// Gives the places of CountPlacesIn to the whole list without comparing each pair of records.
// Laps, wave times and latest times must already be set.
void CountAllPlacesIn(TriggerList &list, const PlaceRules &rules)
{
    RecordChangeMarks::markAll();
    GroupKeys keys(list.size() * 6);
    RankIndex latestBySource, latestByMember, overall, category, actual, gender;
    for (RankIndex *index : {&latestBySource, &latestByMember, &overall, &category, &actual, &gender})
        index->reserve(list.size());
    struct Keys
    {
        quint32 member, overall, category, actual, gender;
    };
    std::vector<Keys> groups(size_t(list.size()));
    // Genders are told apart case-folded; there are only a few texts to fold.
    QHash<quint32, quint32> folded;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const s_RFID_trigger_data &r = *list[i];
        // Unplaceable records are not filed, so they push nobody down. Their group keys stay zero
        // and are not read later.
        if (!IsPlaceable(r))
            continue;
        Keys &k = groups[size_t(i)];
        const quint32 source = r.source;
        k.member = keys.pair(source, keys.pair(keys.text(r.id), keys.text(r.athlete)));
        // One shared lap number merges all laps into a single group when the rules ignore laps.
        const quint32 lap = rules.ignoreLaps ? 0 : r.lap;
        k.overall = keys.pair(keys.pair(source, lap), keys.pair(keys.text(r.course), keys.text(r.event)));
        k.category = keys.pair(k.overall, keys.text(r.category));
        const quint32 genderText = keys.text(r.gender);
        auto fold = folded.find(genderText);
        // Each distinct gender text is folded once and its number remembered, so "f" and "F" end
        // in the same group.
        if (fold == folded.end())
            fold = folded.insert(genderText, keys.text(r.gender.toCaseFolded()));
        k.actual = keys.pair(keys.pair(k.category, *fold), keys.text(r.age));
        k.gender = keys.pair(k.overall, *fold);
        if (r.latestTime == r.time) {
            latestBySource.add(source, r.latestTime);
            // Filed alongside the source's entry under a key that includes the source. Subtracting
            // the member's count from the source's therefore cannot go below zero: 5 lower
            // entries, 2 of them the member's own, give place 4.
            latestByMember.add(k.member, r.latestTime);
        }
        overall.add(k.overall, r.waveTime);
        category.add(k.category, r.waveTime);
        actual.add(k.actual, r.waveTime);
        gender.add(k.gender, r.waveTime);
    }
    for (RankIndex *index : {&latestBySource, &latestByMember, &overall, &category, &actual, &gender})
        index->finish();

    auto clamp16 = [](quint32 v) { return quint16(std::min<quint32>(v, 0xFFFF)); };
    for (qsizetype i = 0; i < list.size(); ++i) {
        s_RFID_trigger_data &r = *list[i];
        ClearPlaces(r);
        if (!IsPlaceable(r))
            continue;
        const Keys &k = groups[size_t(i)];
        // Others of the same member never push a record down the outright order.
        r.placeOutright =
            clamp16(1 + latestBySource.below(r.source, r.latestTime) - latestByMember.below(k.member, r.latestTime));
        r.placeOverall = clamp16(1 + overall.below(k.overall, r.waveTime));
        r.placeCategory = clamp16(1 + category.below(k.category, r.waveTime));
        r.placeActual = clamp16(1 + actual.below(k.actual, r.waveTime));
        r.placeGender = clamp16(1 + gender.below(k.gender, r.waveTime));
    }
}

void RecountRaceResultsIn(TriggerList &list, const RaceRecountRules &rules)
{
    RecordChangeMarks::markAll();
    // Laps come first because the wave time rule may read them. The lap times of first laps
    // written here still use the old wave time and are set again below.
    NumberAllLapsIn(list);
    for (const TriggerRef &r : list) {
        // These sources keep their laps and wave times but still take part in the latest times and
        // places that follow.
        if (r->source > 10)
            continue;
        // Without a rule, everyone started with the race and the wave time is the race time.
        if (rules.waveTime)
            rules.waveTime(*r);
        else
            r->waveTime = r->time;
        // A first lap runs from the member's start.
        if (r->lap == 1)
            r->lapTime = qint32(std::min<quint32>(r->waveTime, quint32(std::numeric_limits<qint32>::max())));
    }
    // Must come before the places, since the outright place is counted from latest times.
    UpdateAllMemberLastTimesIn(list);
    if (rules.countPlaces)
        CountAllPlacesIn(list, rules.places);
}

void ApplyBlanketTimeTo(TriggerList &list, quint32 amount, bool add)
{
    RecordChangeMarks::markAll();
    if (amount == 0)
        return;
    auto sub = [amount](quint32 value) -> quint32 {
        // Results are held at 1000 or more, which also prevents unsigned wrap. Taking off 5000
        // turns 8000 into 3000, and both 5500 and 3000 into 1000.
        const quint32 v = amount < value ? value - amount : 1000;
        return v <= 1000 ? 1000 : v;
    };
    for (const TriggerRef &r : list) {
        // A time of zero is left alone rather than shifted into a passing.
        if (r->time == 0)
            continue;
        if (add) {
            r->time += amount;
            r->waveTime += amount;
            // Only a first lap runs from the start. Later laps are gaps between two passings that
            // both move by the same amount.
            if (r->lap == 1)
                r->lapTime = qint32(qint64(r->lapTime) + amount);
        } else {
            r->time = sub(r->time);
            r->waveTime = sub(r->waveTime);
            // A negative lap time is raised to zero before the unsigned conversion, where it would
            // become a huge value, and then ends at 1000.
            if (r->lap == 1)
                r->lapTime = qint32(sub(quint32(std::max<qint32>(r->lapTime, 0))));
        }
    }
}

bool SeenTagList::outOfSpan(qint64 at, qint64 listed, qint64 timeoutMs)
{
    // Moving the reference back by 15% makes the window lopsided: with a timeout of 10000, a
    // listing counts from 8500 before it to 11500 after it, both ends included.
    const qint64 reference = at - qRound64(0.15 * double(timeoutMs));
    return std::llabs(reference - listed) > timeoutMs;
}

bool SeenTagList::isRepeat(const QByteArray &tag, quint32 readMs, qint64 timeoutMs) const
{
    const auto it = m_seen.constFind(tag);
    if (it == m_seen.constEnd())
        return false;
    // A negative read time marks a listing that matches whatever the reading's time. One matching
    // listing is enough.
    for (const Listing &l : *it)
        if (l.readMs < 0 || !outOfSpan(qint64(readMs), l.readMs, timeoutMs))
            return true;
    return false;
}

void SeenTagList::expire(qint64 nowTickMs, qint64 timeoutMs)
{
    if (m_seen.isEmpty())
        return;
    for (auto it = m_seen.begin(); it != m_seen.end();) {
        std::vector<Listing> &listings = it.value();
        // Ages listings by tick time, whereas isRepeat compares read times, so the two clocks must
        // not be mixed.
        std::erase_if(listings, [&](const Listing &l) { return outOfSpan(nowTickMs, l.tickMs, timeoutMs); });
        // Tags with no listings left are dropped to keep the hash small. erase() returns the next
        // position, so the iterator must not be advanced as well.
        if (listings.empty())
            it = m_seen.erase(it);
        else
            ++it;
    }
}

void InOutCounts::count(const TriggerList &list, const s_RFID_trigger_data &record, bool incremental)
{
    countAsLatest(IsNewTriggerMember(&list, &record), record, incremental);
}

// Takes the answer to "is this the member's latest passing" from the caller, which spares the walk
// over the list that count() makes.
void InOutCounts::countAsLatest(bool latest, const s_RFID_trigger_data &record, bool incremental)
{
    // A member counts only through its latest passing, and the source is used as an index into
    // both tallies below.
    if (!latest || record.source > 7)
        return;
    const int s = int(record.source);
    if (IsInLap(record.lap)) {
        ++in[s];
        // The member moves over from the out tally, except on lap 1, when it has not been out yet.
        // With 3 in and 1 out, an in passing on lap 3 gives 4 and 0.
        if (incremental && record.lap > 1 && out[s] > 0)
            --out[s];
    } else {
        // Going out takes the member off the in tally, which is kept from falling below zero.
        if (incremental && in[s] > 0)
            --in[s];
        ++out[s];
    }
}

void InOutCounts::recount(const TriggerList &list)
{
    clear();
    // Not incremental: only latest passings are added to cleared tallies, so there is no earlier
    // state to undo. Each call walks the list, so the cost grows with the square of its length.
    for (const TriggerRef &r : list)
        count(list, *r, false);
}

QByteArray RaceIdText(const s_race_data &race)
{
    const char *data = race.race_id.data();
    size_t n = 0;
    // The length is tested before the byte is read, because an id that fills the array has no
    // closing zero.
    while (n < race.race_id.size() && data[n] != 0)
        ++n;
    return QByteArray(data, qsizetype(n));
}

void SetRaceIdText(s_race_data &race, const QByteArray &text)
{
    // Zeroed first so that a shorter id leaves no tail of the old one. A text longer than the
    // array is cut to fit.
    race.race_id.fill(0);
    const size_t n = std::min(size_t(text.size()), race.race_id.size());
    std::copy_n(text.constData(), n, race.race_id.data());
}

void ClearRaceStartAndFinish(s_race_data &race)
{
    race.start_date_time = QDateTime();
    race.start_time = 0;
    race.start_offset = 0;
    race.start_registered = 0;
    race.start_source = 0;
    race.start_type.clear();
    race.finish_type.clear();
}

bool IsRaceOver(quint8 state)
{
    // Relies on the order of the state constants: a state added between these two would count as
    // over.
    return state >= RACE_STATE_FINISHED && state <= RACE_STATE_DELETE;
}

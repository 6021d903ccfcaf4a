#pragma once

// Widget-free rules of the race engine: laps, places, latest times, the tag
// filters, in/out counts and the arithmetic of unit times. The race screen
// calls these with its lists; tests call them directly.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

#include "race/RaceData.h"

// Unit times are taken to the nearest 10 ms.
quint32 RoundTo10(quint32 ms);

// Two triggers of one unit closer than this are one passing.
constexpr qint64 TRIGGER_DEBOUNCE_MS = 150;
// A unit time further ahead of the race clock than this is not believed.
constexpr qint64 MAX_AHEAD_OF_RACE_CLOCK_MS = 5000;

// True when a trigger at `time` repeats the unit's last one (`lastMark`, 0 = none).
bool IsTriggerRepeat(quint32 lastMark, quint32 time);
// The race clock counts one day and starts again. Milliseconds from `start`
// to `clock`, both read off it: a clock that has started its next day since
// the start is read a day on. A small negative result (a clock just before
// the start) stays negative.
qint64 RaceClockElapsed(quint32 clock, qint64 start);

// True when `time` lies more than 5000 ms ahead of the elapsed race time.
bool IsAheadOfRaceClock(quint32 time, qint64 raceElapsed);

// Race time of a unit time: as given when the hub stamps it, else corrected by
// the unit's clock offset and the race's start. None when the result would be
// negative or does not fit; rounded to 10 ms.
std::optional<quint32> UnitRaceTime(bool hubConnected, quint32 unitTime, qint32 clockOffset, qint32 startTime);

// 12 tag bytes as 24 lowercase hexadecimal digits.
QByteArray TagBytesToText(const QByteArray &bytes);

// Prefix filter: an empty list takes every tag; otherwise the tag must begin
// with one of the comma-separated prefixes (case ignored, blanks kept).
bool TagMatchesPrefixList(const QByteArray &tag, const QString &prefixes);

// A record whose member already has a record of the same source in `list`.
bool IsDuplicateReadIn(const TriggerList &list, const s_RFID_trigger_data &record);

// Member field helpers.
void ClearTriggerMember(s_RFID_trigger_data &record);
void CopyTriggerMember(const s_RFID_trigger_data &from, s_RFID_trigger_data &to);
bool IsLastEntryOfMember(const TriggerList *list, const s_RFID_trigger_data *record);
bool IsNewTriggerMember(const TriggerList *list, const s_RFID_trigger_data *record);
QString GetTriggerSourceMark(const s_RFID_trigger_data *record);

// Sets latestTime of the record and of the member's other records in `list`
// (same id and athlete) to the member's latest time: the greatest time among
// them and the record's own.
void UpdateMemberLastTimeIn(const TriggerList &list, s_RFID_trigger_data &record);

// Sets latestTime of every record of `list` to its member's latest time (the
// greatest time among the records with the same id and athlete), recounted
// from the list as it stands: after a record is deleted, moved, retimed or
// given to another member, no record keeps a time the member no longer has.
void UpdateAllMemberLastTimesIn(TriggerList &list);

// Each runner's result in a race of many passings: the member's latest
// record (the first of equal latest times; same id and athlete), whatever its
// source. A record with neither id nor athlete is a result of its own. The
// earlier passings are splits of that result.
QSet<const s_RFID_trigger_data *> FinalPassingsIn(const TriggerList &list);

// Whether `other` is a passing of the same member as `record` for lap counting:
// compared by id, else RFID tag, else athlete name, whichever `record` has
// first; a record with none of them matches nothing.
bool IsSameLapMember(const s_RFID_trigger_data &record, const s_RFID_trigger_data &other);

// Lap and lap time of `record` against `list` (waveTime already set): the lap is
// one more than the member's earlier passings at the same source, the lap time
// runs from the latest of them.
void NumberLapIn(s_RFID_trigger_data &record, const TriggerList &list);
// NumberLapIn for every record of `list`, without comparing every pair.
void NumberAllLapsIn(TriggerList &list);

// What the place count compares.
struct PlaceRules
{
    bool ignoreLaps = false; // gated race types and Meet Manager races compare all laps
};

// The five places of `record` against `compared` (the record itself is skipped).
void CountPlacesIn(s_RFID_trigger_data &record, const TriggerList &compared, const PlaceRules &rules);
// The places of every record of `list` against the whole list; same result as
// CountPlacesIn for each, without comparing every pair.
void CountAllPlacesIn(TriggerList &list, const PlaceRules &rules);

// How a whole race is recounted. The wave time is the one rule the race
// screen and the saved-events screen take from different places (the
// settings' wave starts and the handicap lookup, or what the saved race
// holds), so each gives its own.
struct RaceRecountRules
{
    // Sets a record's wave time; called after laps are numbered (a race
    // timed by lap and wave measures from the member's first lap). None:
    // the wave time is the race time.
    std::function<void(s_RFID_trigger_data &)> waveTime;
    PlaceRules places;
    // False where the caller places the records itself (the lane races place
    // each lane's first time only).
    bool countPlaces = true;
};

// The one recount of a race's results from its race times, in this order:
// laps and lap times, wave times, every member's latest time, the five
// places. The race screen's recalculation, its save and the saved-events
// screen all go through here, so what is shown, saved and uploaded agree.
void RecountRaceResultsIn(TriggerList &list, const RaceRecountRules &rules);

// Blanket correction of every timed record: add, or subtract down to 1000 ms.
void ApplyBlanketTimeTo(TriggerList &list, quint32 amount, bool add);

// Tags that made a record, per source, with when; they expire after the
// serial timeout (measured from 15 % of it before now). "When" is on the
// monotonic clock (PlatformClock::tickMs): cheap to check twenty times a
// second, and a change of the wall clock neither expires a tag early nor
// holds it longer. Each listing also keeps when its tag was read (race
// time): tags taken late, together (a reader's backlog handed on at once),
// repeat a listed read only when they were read within that span of it, so
// a pass a lap later is never taken for a repeat of the last.
class SeenTagList
{
  public:
    bool contains(const QByteArray &tag) const { return m_seen.contains(tag); }
    // A listing whose read time is not known repeats every read of its tag.
    void add(const QByteArray &tag, qint64 tickMs) { m_seen[tag].push_back({tickMs, -1}); }
    void add(const QByteArray &tag, qint64 tickMs, quint32 readMs) { m_seen[tag].push_back({tickMs, qint64(readMs)}); }
    // Listed, and read within the span a listing lasts of one of its reads.
    bool isRepeat(const QByteArray &tag, quint32 readMs, qint64 timeoutMs) const;
    void clear() { m_seen.clear(); }
    int size() const { return int(m_seen.size()); }
    void expire(qint64 nowTickMs, qint64 timeoutMs);

  private:
    struct Listing
    {
        qint64 tickMs;
        qint64 readMs; // -1: not known
    };
    static bool outOfSpan(qint64 at, qint64 listed, qint64 timeoutMs);
    QHash<QByteArray, std::vector<Listing>> m_seen;
};

// In/out counts by place: 0 the finish, 1..7 checkpoints.
// A member whose latest passing of a place is an odd lap is in (the first
// passing goes in), an even lap out. The race screen's counts and its in/out
// list both read it so.
inline bool IsInLap(quint32 lap)
{
    return lap % 2 == 1;
}

struct InOutCounts
{
    std::array<qint32, 8> in{};
    std::array<qint32, 8> out{};
    void clear()
    {
        in.fill(0);
        out.fill(0);
    }
    // Counts one record that is its member's latest in `list`.
    void count(const TriggerList &list, const s_RFID_trigger_data &record, bool incremental);
    // The same when whether the record is its member's latest is known.
    void countAsLatest(bool latest, const s_RFID_trigger_data &record, bool incremental);
    void recount(const TriggerList &list);
};

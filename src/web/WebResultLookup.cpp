// The identifier lookup that uploads run before they post, the event keys
// and uploaded groups they keep, and a saved race's times written back into
// today's cached results.

#include "web/WebResultLookup.h"

#include "core/Registry.h"
#include "racefiles/GatedRaceData.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "web/WebEvents.h"
#include "web/WebResultsCache.h"

#include <QTimer>

// Matches rows in the event and result lists that live in WebEvents; the class itself holds only a
// reference to them. The GetResultGuids family picks the today or day lists, narrows what the
// callback will see, and hands over to FindOrFetchResultGuids, which searches, downloads if the
// batch still may, searches again and ends in FinishLookup. The day variants must run SelectDay
// first, because the search and the download both work on whichever day is loaded. The UpdateToday
// methods use the same matching without downloading, change today's rows in memory and then save
// the cache once.
WebResultLookup::WebResultLookup(WebEvents &events, QObject *parent) : QObject(parent), m_events(events) {}

// ---- identifier lookup ----------------------------------------------------------

QString WebResultLookup::JoinHeatAndDivision(const QString &heat, const QString &division)
{
    // An empty heat with division "B" gives "Heat_B", and "Heat_B" with "B" stays "Heat_B", so
    // joining an already joined name again changes nothing. An empty division leaves the heat as
    // it is.
    QString joined = heat.isEmpty() ? QStringLiteral("Heat") : heat;
    if (!division.isEmpty() && !joined.endsWith(QLatin1Char('_') + division))
        joined += QLatin1Char('_') + division;
    return joined;
}

// Returns a copy of the first row that matches exactly, case included. The heat is joined with the
// division before comparing, since the rows keep the two as one text in heatType.
std::optional<s_event_guids> WebResultLookup::FindEvent(const QList<s_event_guids> &list, const QString &eventType,
                                                        const QString &heat, const QString &division,
                                                        const QString &age, const QString &gender)
{
    const QString joined = JoinHeatAndDivision(heat, division);
    for (const s_event_guids &e : list) {
        if (e.eventType == eventType && e.heatType == joined && e.age == age && e.gender == gender)
            return e;
    }
    return std::nullopt;
}

std::optional<s_event_guids> WebResultLookup::FindEventForToday(const QString &eventType, const QString &heat,
                                                                const QString &division, const QString &age,
                                                                const QString &gender) const
{
    return FindEvent(m_events.TodayEventList, eventType, heat, division, age, gender);
}

std::optional<s_event_guids> WebResultLookup::FindEventForDay(const QString &eventType, const QString &heat,
                                                              const QString &division, const QString &age,
                                                              const QString &gender) const
{
    return FindEvent(m_events.DayEventList, eventType, heat, division, age, gender);
}

// Age and gender are not compared here, so callers that care about the group must also look up the
// event. On a miss `found` is left untouched.
bool WebResultLookup::FindResultGuids(const QList<s_event_result_guids> &list, const QString &eventType,
                                      const QString &heat, const QString &division, const QString &memberGuid,
                                      const QString &membershipNumber, TResultGuids &found)
{
    const QString joined = JoinHeatAndDivision(heat, division);
    for (const s_event_result_guids &r : list) {
        if (r.eventType != eventType || r.heattype != joined)
            continue;
        // A member GUID, when given, decides alone, and the membership number is then ignored even
        // if it would match. The number counts only when the GUID is empty.
        if (memberGuid.isEmpty() ? r.membershipNumber != membershipNumber : r.memberGUID != memberGuid)
            continue;
        found.IdsSet = true;
        found.EventGuid = r.eventGUID;
        found.ResultGuid = r.eventResultGUID;
        found.RecordSet = true;
        found.Record = r;
        return true;
    }
    return false;
}

// Common exit of the lookup paths. The list targets are reset first, so the choice made for this
// lookup does not outlast it.
void WebResultLookup::FinishLookup(bool result, const TResultGuids &found, TLookupCallback done)
{
    m_events.EventListTarget = nullptr;
    m_events.ResultListTarget = nullptr;
    if (!done)
        return;
    // The zero timer delays the callback until control is back in the event loop, so a caller sees
    // the same order whether the row was already loaded or had to be downloaded. `found` is
    // captured by value because the caller's copy is gone by then. With `this` as context, the
    // callback is dropped if the lookup object is destroyed first.
    QTimer::singleShot(0, this, [done = std::move(done), result, found]() { done(result, found); });
}

void WebResultLookup::FindOrFetchResultGuids(TListPair pair, const QString &eventType, const QString &heat,
                                             const QString &division, const QString &memberGuid,
                                             const QString &membershipNumber, const QString &age, const QString &gender,
                                             TLookupBatchPtr batch, TLookupCallback done)
{
    // Without a shared batch the lookup gets one of its own, and so may download once for itself.
    if (!batch)
        batch = std::make_shared<TLookupBatch>();
    const bool today = pair == TListPair::Today;
    QList<s_event_guids> *events = today ? &m_events.TodayEventList : &m_events.DayEventList;
    QList<s_event_result_guids> *results = today ? &m_events.TodayResultList : &m_events.DayResultList;
    // These pointers refer to lists inside WebEvents rather than copies, so the searches after a
    // download see the new rows.
    m_events.ResultListTarget = results;

    TResultGuids found;
    if (FindResultGuids(*results, eventType, heat, division, memberGuid, membershipNumber, found)) {
        FinishLookup(true, found, std::move(done));
        return;
    }
    // A miss the batch may not download for: accepted only as an event the
    // service is still to create.
    auto acceptMiss = [this](TLookupCallback done) {
        TResultGuids missed;
        // With CreateEvent on, the miss is reported as true with IdsSet and both identifiers
        // empty. A caller must therefore not take a true result as proof that the identifiers are
        // filled.
        if (TRegForm && TRegForm->CreateEvent) {
            missed.IdsSet = true;
            FinishLookup(true, missed, std::move(done));
            return;
        }
        FinishLookup(false, missed, std::move(done));
    };
    if (batch->Fetched) {
        acceptMiss(std::move(done));
        return;
    }
    // Set before any request starts, so another lookup sharing the batch does not begin a second
    // download while this one is under way. It stays set after a failure too, which keeps the
    // batch to one attempt.
    batch->Fetched = true;

    auto fetchResults = [=, this](const s_event_guids &event, TLookupCallback done) {
        m_events.CurrentEventType = event.eventType;
        m_events.CurrentEventGuid = event.eventGuid;
        m_events.CurrentHeatType = event.heatType;
        // Set again because another lookup that finished while the event list was downloading
        // would have cleared it.
        m_events.ResultListTarget = results;
        // The success flag is ignored: the list is searched again either way, and a failed
        // download simply ends as a miss. Only a failed event list marks the batch offline.
        m_events.GetEventResultsByEvent(event.eventGuid, [=, this, done = std::move(done)](bool) mutable {
            TResultGuids again;
            if (FindResultGuids(*results, eventType, heat, division, memberGuid, membershipNumber, again)) {
                FinishLookup(true, again, std::move(done));
                return;
            }
            acceptMiss(std::move(done));
        });
    };

    // A known event needs only its results, which saves the event list download.
    if (const auto event = FindEvent(*events, eventType, heat, division, age, gender)) {
        fetchResults(*event, std::move(done));
        return;
    }
    auto afterList = [=, this, done = std::move(done)](bool ok) mutable {
        if (!ok) {
            // Offline is left on the shared batch, so its holder can tell a failed download from a
            // result that does not exist. This path skips acceptMiss, so CreateEvent cannot turn a
            // failed download into an accepted miss.
            batch->Offline = true;
            FinishLookup(false, TResultGuids(), std::move(done));
            return;
        }
        if (const auto event = FindEvent(*events, eventType, heat, division, age, gender)) {
            fetchResults(*event, std::move(done));
            return;
        }
        acceptMiss(std::move(done));
    };
    // The centre is empty when there is no registration form. The day download takes its date from
    // DayListDate, which SelectDay has set.
    const QString centreGuid = TRegForm ? TRegForm->CentreGUID : QString();
    if (today)
        m_events.DownloadEventList(centreGuid, false, std::move(afterList));
    else
        m_events.DownloadEventsForDay(centreGuid, m_events.DayListDate, true, std::move(afterList));
}

namespace {

// Wrappers whose caller takes only the record: the identifiers stay unwritten.
TLookupCallback recordOnly(TLookupCallback done)
{
    // Works on a copy, since `found` is const. Only the separate identifier fields are cleared;
    // the record still carries its own eventGUID and eventResultGUID.
    return [done = std::move(done)](bool result, const TResultGuids &found) {
        TResultGuids out = found;
        out.IdsSet = false;
        out.EventGuid.clear();
        out.ResultGuid.clear();
        if (done)
            done(result, out);
    };
}

// The counterpart of recordOnly: the identifiers pass through and the record is reset to an empty
// one.
TLookupCallback idsOnly(TLookupCallback done)
{
    return [done = std::move(done)](bool result, const TResultGuids &found) {
        TResultGuids out = found;
        out.RecordSet = false;
        out.Record = s_event_result_guids();
        if (done)
            done(result, out);
    };
}

} // namespace

// Searches today's lists and passes on the record alone. An accepted miss arrives as true with
// neither identifiers nor a record.
void WebResultLookup::GetResultGuids(const QString &eventType, const QString &heat, const QString &division,
                                     const QString &memberGuid, const QString &membershipNumber, const QString &age,
                                     const QString &gender, TLookupBatchPtr batch, TLookupCallback done)
{
    FindOrFetchResultGuids(TListPair::Today, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), recordOnly(std::move(done)));
}

// Searches today's lists like GetResultGuids, but the callback gets both the identifiers and the
// record.
void WebResultLookup::GetResultGuidsForRaceUpload(const QString &eventType, const QString &heat,
                                                  const QString &division, const QString &memberGuid,
                                                  const QString &membershipNumber, const QString &age,
                                                  const QString &gender, TLookupBatchPtr batch, TLookupCallback done)
{
    FindOrFetchResultGuids(TListPair::Today, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), std::move(done));
}

void WebResultLookup::SelectDay(const QString &dateText)
{
    // The date is normalised before comparing, so two spellings of one day do not cause a reload.
    // An empty date skips the formatting and is compared as it is.
    const QString date = dateText.isEmpty() ? dateText : WebResultsCache::FormatCacheDate(dateText);
    if (date == m_events.DayListDate)
        return;
    // Emptied before the caches are loaded, so no row of the previous day remains to be matched.
    m_events.DayResultList.clear();
    m_events.LoadDayEventCache(date);
    m_events.LoadDayEventResultCache(date);
    m_events.DayListDate = date;
}

// Selects the day, then passes on the identifiers without the record.
void WebResultLookup::GetResultGuidsForGatedUpload(const QString &eventType, const QString &dateText,
                                                   const QString &heat, const QString &division,
                                                   const QString &memberGuid, const QString &membershipNumber,
                                                   const QString &age, const QString &gender, TLookupBatchPtr batch,
                                                   TLookupCallback done)
{
    SelectDay(dateText);
    FindOrFetchResultGuids(TListPair::Day, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), idsOnly(std::move(done)));
}

// Selects the day, then passes on the record without the identifiers.
void WebResultLookup::GetResultGuidsForSavedRace(const QString &eventType, const QString &dateText, const QString &heat,
                                                 const QString &division, const QString &memberGuid,
                                                 const QString &membershipNumber, const QString &age,
                                                 const QString &gender, TLookupBatchPtr batch, TLookupCallback done)
{
    SelectDay(dateText);
    FindOrFetchResultGuids(TListPair::Day, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), recordOnly(std::move(done)));
}

// Selects the day, then passes on both the identifiers and the record.
void WebResultLookup::GetResultGuidsForSavedUpload(const QString &eventType, const QString &dateText,
                                                   const QString &heat, const QString &division,
                                                   const QString &memberGuid, const QString &membershipNumber,
                                                   const QString &age, const QString &gender, TLookupBatchPtr batch,
                                                   TLookupCallback done)
{
    SelectDay(dateText);
    FindOrFetchResultGuids(TListPair::Day, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), std::move(done));
}

// ---- event keys, uploaded groups, cached race times -----------------------------

void WebResultLookup::SplitEventKey(const QString &key, QString &first, QString &second)
{
    // Splits at the last underscore: "100m_Heat_A" gives "100m_Heat" and "A". Without an
    // underscore the whole key goes to `first` and `second` keeps its old value, so callers should
    // pass it in empty. `first` must not be the same string as `key`, because it is overwritten
    // before the second part is read.
    first = key;
    const qsizetype p = key.lastIndexOf(QLatin1Char('_'));
    if (key.isEmpty() || p < 0)
        return;
    first = key.left(p);
    second = key.mid(p + 1);
}

QString WebResultLookup::GetEventPartOfKey(const QString &key)
{
    QString first;
    QString second;
    SplitEventKey(key, first, second);
    return first;
}

// Returns an empty string for a key without an underscore, since `second` starts empty and is not
// written.
QString WebResultLookup::GetHeatPartOfKey(const QString &key)
{
    QString first;
    QString second;
    SplitEventKey(key, first, second);
    return second;
}

bool WebResultLookup::IsNewAgeGender(const QList<s_uploaded_age_gender> *list, const QString &age,
                                     const QString &gender)
{
    // Without a list nothing can have been recorded, so every group counts as new, even a blank
    // one. With a list, a blank age or gender is never new.
    if (!list)
        return true;
    if (age.isEmpty() || gender.isEmpty())
        return false;
    for (const s_uploaded_age_gender &g : *list) {
        if (g.age == age && g.gender == gender)
            return false;
    }
    return true;
}

void WebResultLookup::AddAgeGender(QList<s_uploaded_age_gender> *list, const QString &age, const QString &gender)
{
    if (!list)
        return;
    // Keeps each pair in the list once, so adding a group again has no effect.
    for (const s_uploaded_age_gender &g : *list) {
        if (g.age == age && g.gender == gender)
            return;
    }
    list->append({age, gender});
}

void WebResultLookup::UpdateTodayResult(const QString &eventType, const QString &heat, const QString &division,
                                        const s_RFID_trigger_data &record)
{
    // A zero wave time means there is no time to write, so the cached result keeps its value.
    if (record.waveTime == 0)
        return;
    // The batch counts as fetched, so this lookup only searches the loaded
    // lists: nothing is downloaded while a race is being saved.
    TResultGuids found;
    if (!FindResultGuids(m_events.TodayResultList, eventType, heat, division, record.guid, record.id, found))
        return;
    // The result row was matched without age and gender, so the event must also exist for the
    // record's group. An empty result GUID is refused because the loop below would otherwise match
    // the first row that has none.
    if (!FindEventForToday(eventType, heat, division, record.age, record.gender) || found.ResultGuid.isEmpty())
        return;
    // `found` holds a copy of the row, so the list is walked again to change the row itself. Only
    // memory changes here.
    for (s_event_result_guids &r : m_events.TodayResultList) {
        if (r.eventResultGUID == found.ResultGuid) {
            r.eventResult = WebResultsCache::RaceTimeText(record.waveTime);
            break;
        }
    }
}

// Saves after the loop, so the cache is written once per race instead of once per record, and also
// when no record matched.
void WebResultLookup::UpdateTodayResultsFromRace(const QString &eventType, const QString &heat, const QString &division,
                                                 const QList<s_RFID_trigger_data> &records)
{
    for (const s_RFID_trigger_data &record : records)
        UpdateTodayResult(eventType, heat, division, record);
    m_events.SaveEventResultCache();
}

// Empty references among the time records are skipped.
void WebResultLookup::UpdateTodayResultsFromRace(const s_race_info &race)
{
    // Read in place: a saved pack race holds tens of thousands of records,
    // and copying each whole held the screen after the save.
    for (const TriggerRef &r : race.timeRecords)
        if (r)
            UpdateTodayResult(race.event, race.heat, race.division, *r);
    m_events.SaveEventResultCache();
}

void WebResultLookup::UpdateTodayResultsFromGatedRace(const QString &eventType, const QString &heat,
                                                      const QString &division, const s_gated_race_data &race)
{
    // Lanes are indexed by their number, so entry 0 is not read and the array must reach index 20.
    for (int lane = 1; lane <= 20; ++lane) {
        const s_lane_data &l = race.lanes[size_t(lane)];
        const qint32 ms = l.time[0];
        // Zero and negative times are both skipped, unlike the wave times above, where only zero
        // is.
        if (ms <= 0)
            continue;
        TResultGuids found;
        if (!FindResultGuids(m_events.TodayResultList, eventType, heat, division, l.text[LANE_TEXT_GUID].text,
                             l.text[LANE_TEXT_ID].text, found))
            continue;
        // The event is kept, not just checked for, because its uom decides how the time is
        // written.
        const std::optional<s_event_guids> event =
            FindEventForToday(eventType, heat, division, l.text[LANE_TEXT_AGE].text, l.text[LANE_TEXT_GENDER].text);
        if (!event || found.ResultGuid.isEmpty())
            continue;
        for (s_event_result_guids &r : m_events.TodayResultList) {
            if (r.eventResultGUID == found.ResultGuid) {
                r.eventResult = WebResultsCache::FormatResultValue(ms, event->uom);
                break;
            }
        }
    }
    m_events.SaveEventResultCache();
}

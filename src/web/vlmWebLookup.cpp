// The identifier lookup that uploads run before they post, and the small
// event key and cached race time services of the web client.

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "platform/RegistryStore.h"
#include "web/WebResultsCache.h"
#include "web/vlmWeb.h"

#include "racefiles/GatedRaceData.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "web/vlmWebRequest.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QTimer>

#include <cstdio>

// ---- identifier lookup ----------------------------------------------------------

QString TvlmWebForm::JoinHeatAndDivision(const QString &heat, const QString &division)
{
    // An empty heat is replaced by the word Heat, and the division is appended unless the heat
    // already ends with it. Heat "Sprint" with division "A" gives "Sprint_A", "Sprint_A" with "A"
    // stays as it is, and an empty heat with "A" gives "Heat_A".
    QString joined = heat.isEmpty() ? QStringLiteral("Heat") : heat;
    if (!division.isEmpty() && !joined.endsWith(QLatin1Char('_') + division))
        joined += QLatin1Char('_') + division;
    return joined;
}

// Searches for the first event whose type, joined heat, age and gender are all equal to those
// asked for; the comparison is exact, including letter case. The match is returned as a copy, so
// it stays usable when the list is reloaded afterwards.
std::optional<s_event_guids> TvlmWebForm::FindEvent(const QList<s_event_guids> &list, const QString &eventType,
                                                    const QString &heat, const QString &division, const QString &age,
                                                    const QString &gender)
{
    const QString joined = JoinHeatAndDivision(heat, division);
    for (const s_event_guids &e : list) {
        if (e.eventType == eventType && e.heatType == joined && e.age == age && e.gender == gender)
            return e;
    }
    return std::nullopt;
}

std::optional<s_event_guids> TvlmWebForm::FindEventForToday(const QString &eventType, const QString &heat,
                                                            const QString &division, const QString &age,
                                                            const QString &gender) const
{
    return FindEvent(Events->TodayEventList, eventType, heat, division, age, gender);
}

std::optional<s_event_guids> TvlmWebForm::FindEventForDay(const QString &eventType, const QString &heat,
                                                          const QString &division, const QString &age,
                                                          const QString &gender) const
{
    return FindEvent(Events->DayEventList, eventType, heat, division, age, gender);
}

// Returns the first result of this event type and joined heat that belongs to the member. Age and
// gender take no part here, so callers that care about them check the event as well. On a miss
// found is left as it was passed in.
bool TvlmWebForm::FindResultGuids(const QList<s_event_result_guids> &list, const QString &eventType,
                                  const QString &heat, const QString &division, const QString &memberGuid,
                                  const QString &membershipNumber, TResultGuids &found)
{
    const QString joined = JoinHeatAndDivision(heat, division);
    for (const s_event_result_guids &r : list) {
        if (r.eventType != eventType || r.heattype != joined)
            continue;
        // The member identifier decides when there is one, and the membership number is then not
        // looked at. The number is compared only for a member without an identifier.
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

// Ends a lookup for every outcome: clears the list targets and hands the answer over from the
// event loop. A hit in the loaded lists therefore reaches the caller after its own call has
// returned, just as a downloaded answer does. An empty callback is accepted.
void TvlmWebForm::FinishLookup(bool result, const TResultGuids &found, TLookupCallback done)
{
    Events->EventListTarget = nullptr;
    Events->ResultListTarget = nullptr;
    if (!done)
        return;
    // The answer is copied into the timer's function because found may be a local of the caller.
    // With this form as the context object, the callback is dropped if the form is destroyed
    // first.
    QTimer::singleShot(0, this, [done = std::move(done), result, found]() { done(result, found); });
}

// Looks for a member's result in stages: the loaded results, then a download of the event's
// results, preceded by a download of the event list if the event is not known yet. Each stage ends
// in FinishLookup, so done is called once. Lookups that share a batch share one such download
// between them.
void TvlmWebForm::FindOrFetchResultGuids(TListPair pair, const QString &eventType, const QString &heat,
                                         const QString &division, const QString &memberGuid,
                                         const QString &membershipNumber, const QString &age, const QString &gender,
                                         TLookupBatchPtr batch, TLookupCallback done)
{
    // A caller without a batch gets a fresh one, so its lookup may download once.
    if (!batch)
        batch = std::make_shared<TLookupBatch>();
    const bool today = pair == TListPair::Today;
    // Pointers to the chosen pair of lists are kept, not copies, because the callbacks below
    // search the same lists again after a download has refilled them.
    QList<s_event_guids> *events = today ? &Events->TodayEventList : &Events->DayEventList;
    QList<s_event_result_guids> *results = today ? &Events->TodayResultList : &Events->DayResultList;
    Events->ResultListTarget = results;

    TResultGuids found;
    if (FindResultGuids(*results, eventType, heat, division, memberGuid, membershipNumber, found)) {
        FinishLookup(true, found, std::move(done));
        return;
    }
    // A miss the batch may not download for: accepted only as an event the
    // service is still to create.
    auto acceptMiss = [this](TLookupCallback done) {
        TResultGuids missed;
        // With CreateEvent set, the lookup succeeds with IdsSet raised but no result identifier
        // filled in; that combination tells the caller the event does not exist yet. Otherwise the
        // miss is reported as a failure.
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
    // Raised before the download starts, not when it ends, so a second lookup with the same batch
    // that comes in meanwhile does not start another one. That lookup is answered from the lists
    // as they are at that moment.
    batch->Fetched = true;

    // The lambdas capture by value because they run after this function has returned, when the
    // strings its reference parameters refer to may be gone.
    auto fetchResults = [=, this](const s_event_guids &event, TLookupCallback done) {
        Events->CurrentEventType = event.eventType;
        Events->CurrentEventGuid = event.eventGuid;
        Events->CurrentHeatType = event.heatType;
        // Set again although it was set above: this may run after an event list download, and
        // another lookup finishing in between would have cleared the target in FinishLookup.
        Events->ResultListTarget = results;
        // The success flag is ignored on purpose of the search that follows: whatever the list
        // holds now decides, and a result still not found is treated as a miss.
        Events->GetEventResultsByEvent(event.eventGuid, [=, this, done = std::move(done)](bool) mutable {
            TResultGuids again;
            if (FindResultGuids(*results, eventType, heat, division, memberGuid, membershipNumber, again)) {
                FinishLookup(true, again, std::move(done));
                return;
            }
            acceptMiss(std::move(done));
        });
    };

    // An event that is already known saves the event list download; only its results are fetched.
    if (const auto event = FindEvent(*events, eventType, heat, division, age, gender)) {
        fetchResults(*event, std::move(done));
        return;
    }
    // The lambda is mutable because it moves done on to the next stage; without that keyword the
    // captured callback would be const and could not be moved from.
    auto afterList = [=, this, done = std::move(done)](bool ok) mutable {
        if (!ok) {
            // A failed list download says nothing about whether the event exists, so the lookup
            // fails here even when CreateEvent is set. Offline leaves a mark on the batch that
            // everyone sharing it can read.
            batch->Offline = true;
            FinishLookup(false, TResultGuids(), std::move(done));
            return;
        }
        // The list is searched again through the pointer, now with the downloaded events. If the
        // event is still absent, there is nothing to fetch results for and the miss is handled at
        // once.
        if (const auto event = FindEvent(*events, eventType, heat, division, age, gender)) {
            fetchResults(*event, std::move(done));
            return;
        }
        acceptMiss(std::move(done));
    };
    const QString centreGuid = TRegForm ? TRegForm->CentreGUID : QString();
    if (today)
        Events->DownloadEventList(centreGuid, false, std::move(afterList));
    else
        Events->DownloadEventsForDay(centreGuid, Events->DayListDate, true, std::move(afterList));
}

namespace {

// Wrappers whose caller takes only the record: the identifiers stay unwritten.
TLookupCallback recordOnly(TLookupCallback done)
{
    // Wraps the callback and edits a copy of the answer, since found is const. The result flag
    // passes through unchanged, so an accepted miss still arrives as true, though with IdsSet
    // false.
    return [done = std::move(done)](bool result, const TResultGuids &found) {
        TResultGuids out = found;
        out.IdsSet = false;
        out.EventGuid.clear();
        out.ResultGuid.clear();
        if (done)
            done(result, out);
    };
}

// The counterpart of recordOnly: the identifiers pass through and the record is replaced by an
// empty one.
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

void TvlmWebForm::GetResultGuids(const QString &eventType, const QString &heat, const QString &division,
                                 const QString &memberGuid, const QString &membershipNumber, const QString &age,
                                 const QString &gender, TLookupBatchPtr batch, TLookupCallback done)
{
    FindOrFetchResultGuids(TListPair::Today, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), recordOnly(std::move(done)));
}

void TvlmWebForm::GetResultGuidsForRaceUpload(const QString &eventType, const QString &heat, const QString &division,
                                              const QString &memberGuid, const QString &membershipNumber,
                                              const QString &age, const QString &gender, TLookupBatchPtr batch,
                                              TLookupCallback done)
{
    FindOrFetchResultGuids(TListPair::Today, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), std::move(done));
}

// Makes the given day the one held in the Day lists, loading its events and results from the
// cache. The Day lookups call it first, because they search these lists and download for
// DayListDate.
void TvlmWebForm::SelectDay(const QString &dateText)
{
    // An empty date is kept empty instead of being formatted. Other dates are brought to the
    // cache's form first, so the comparison below is between texts of the same form.
    const QString date = dateText.isEmpty() ? dateText : WebResultsCache::FormatCacheDate(dateText);
    // The same day again keeps the lists as they are, including results downloaded since they were
    // loaded.
    if (date == Events->DayListDate)
        return;
    Events->DayResultList.clear();
    Events->LoadDayEventCache(date);
    Events->LoadDayEventResultCache(date);
    Events->DayListDate = date;
}

void TvlmWebForm::GetResultGuidsForGatedUpload(const QString &eventType, const QString &dateText, const QString &heat,
                                               const QString &division, const QString &memberGuid,
                                               const QString &membershipNumber, const QString &age,
                                               const QString &gender, TLookupBatchPtr batch, TLookupCallback done)
{
    SelectDay(dateText);
    FindOrFetchResultGuids(TListPair::Day, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), idsOnly(std::move(done)));
}

void TvlmWebForm::GetResultGuidsForSavedRace(const QString &eventType, const QString &dateText, const QString &heat,
                                             const QString &division, const QString &memberGuid,
                                             const QString &membershipNumber, const QString &age, const QString &gender,
                                             TLookupBatchPtr batch, TLookupCallback done)
{
    SelectDay(dateText);
    FindOrFetchResultGuids(TListPair::Day, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), recordOnly(std::move(done)));
}

void TvlmWebForm::GetResultGuidsForSavedUpload(const QString &eventType, const QString &dateText, const QString &heat,
                                               const QString &division, const QString &memberGuid,
                                               const QString &membershipNumber, const QString &age,
                                               const QString &gender, TLookupBatchPtr batch, TLookupCallback done)
{
    SelectDay(dateText);
    FindOrFetchResultGuids(TListPair::Day, eventType, heat, division, memberGuid, membershipNumber, age, gender,
                           std::move(batch), std::move(done));
}

// ---- event keys, uploaded groups, cached race times -----------------------------

void TvlmWebForm::SplitEventKey(const QString &key, QString &first, QString &second)
{
    // The key is split at its last underscore, so the first part may contain underscores itself:
    // "Run_Final_A" gives "Run_Final" and "A". Without an underscore the whole key becomes first,
    // and second keeps the value the caller gave it.
    first = key;
    const qsizetype p = key.lastIndexOf(QLatin1Char('_'));
    if (key.isEmpty() || p < 0)
        return;
    first = key.left(p);
    second = key.mid(p + 1);
}

QString TvlmWebForm::GetEventPartOfKey(const QString &key)
{
    QString first;
    QString second;
    SplitEventKey(key, first, second);
    return first;
}

QString TvlmWebForm::GetHeatPartOfKey(const QString &key)
{
    // Both parts start empty, so a key without an underscore yields an empty heat part.
    QString first;
    QString second;
    SplitEventKey(key, first, second);
    return second;
}

bool TvlmWebForm::IsNewAgeGender(const QList<s_uploaded_age_gender> *list, const QString &age, const QString &gender)
{
    // Without a list, every group counts as new, even one with an empty age or gender; this test
    // has to stay ahead of the next one. With a list, an incomplete group is never new.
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

void TvlmWebForm::AddAgeGender(QList<s_uploaded_age_gender> *list, const QString &age, const QString &gender)
{
    if (!list)
        return;
    // A pair already present is not added twice. Unlike IsNewAgeGender, this accepts an empty age
    // or gender.
    for (const s_uploaded_age_gender &g : *list) {
        if (g.age == age && g.gender == gender)
            return;
    }
    list->append({age, gender});
}

void TvlmWebForm::UpdateTodayResultsFromRace(const QString &eventType, const QString &heat, const QString &division,
                                             const QList<s_RFID_trigger_data> &records)
{
    for (const s_RFID_trigger_data &record : records) {
        // A record without a time must not overwrite a result that is already in the list.
        if (record.waveTime == 0)
            continue;
        // The batch counts as fetched, so this lookup only searches the
        // loaded lists: nothing is downloaded while a race is being saved.
        TResultGuids found;
        if (!FindResultGuids(Events->TodayResultList, eventType, heat, division, record.guid, record.id, found))
            continue;
        // The result search ignores age and gender, so today's events must also contain one for
        // this record's group. The identifier must be filled in too, as it is the key for finding
        // the row below.
        if (!FindEventForToday(eventType, heat, division, record.age, record.gender) || found.ResultGuid.isEmpty())
            continue;
        // found.Record is a copy, so the row is looked up again by its identifier and changed in
        // place through a reference.
        for (s_event_result_guids &r : Events->TodayResultList) {
            if (r.eventResultGUID == found.ResultGuid) {
                r.eventResult = WebResultsCache::RaceTimeText(record.waveTime);
                break;
            }
        }
    }
    // Saved once after the whole race rather than per record, and also when no row changed.
    Events->SaveEventResultCache();
}

void TvlmWebForm::UpdateTodayResultsFromRace(const s_race_info &race)
{
    // Null references are skipped and the remaining records copied, so the other overload can work
    // on plain values.
    QList<s_RFID_trigger_data> records;
    records.reserve(race.timeRecords.size());
    for (const TriggerRef &r : race.timeRecords)
        if (r)
            records << *r;
    UpdateTodayResultsFromRace(race.event, race.heat, race.division, records);
}

void TvlmWebForm::UpdateTodayResultsFromGatedRace(const QString &eventType, const QString &heat,
                                                  const QString &division, const s_gated_race_data &race)
{
    // Lanes are counted from 1, so element 0 of the array is not read.
    for (int lane = 1; lane <= 20; ++lane) {
        const s_lane_data &l = race.lanes[size_t(lane)];
        const qint32 ms = l.time[0];
        if (ms <= 0)
            continue;
        TResultGuids found;
        if (!FindResultGuids(Events->TodayResultList, eventType, heat, division, l.text[LANE_TEXT_GUID].text,
                             l.text[LANE_TEXT_ID].text, found))
            continue;
        // The event is kept, not just tested for, because its unit decides how the time is written
        // below.
        const std::optional<s_event_guids> event =
            FindEventForToday(eventType, heat, division, l.text[LANE_TEXT_AGE].text, l.text[LANE_TEXT_GENDER].text);
        if (!event || found.ResultGuid.isEmpty())
            continue;
        for (s_event_result_guids &r : Events->TodayResultList) {
            if (r.eventResultGUID == found.ResultGuid) {
                r.eventResult = WebResultsCache::FormatResultValue(ms, event->uom);
                break;
            }
        }
    }
    Events->SaveEventResultCache();
}

// The day's events and results of the web client: the event-list and
// event-results downloads, the catalogue marking that follows an event list,
// and the lists' day caches.

#include "web/WebEvents.h"

#include "core/EventCatalogueParse.h"
#include "core/Registry.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "platform/RegistryStore.h"
#include "web/WebResultsCache.h"
#include "web/vlmWebRequest.h"

#include <QLabel>
#include <QProgressBar>

// Fetches event lists and event results, turns each reply into records, and carries them on into
// the day files and the catalogue. A caller first points EventListTarget or ResultListTarget at a
// list, and the request copies that pointer when it is sent. While the reply is read, the start
// handler opens a record, the characters handler fills one field, and the end handler appends the
// record to the copied list. The finish step then writes the day file, and the callback leads to
// the next step, such as marking the catalogue or reading the next event.
WebEvents::WebEvents(WebClientHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    eventGUIDJSON = m_host.MakeComponent(QStringLiteral("eventGUIDJSON"), 10, false);
    eventResultGUIDJSON = m_host.MakeComponent(QStringLiteral("eventResultGUIDJSON"), 10, false);
    connect(eventGUIDJSON, &TvlmWebRequest::StartElement, this, &WebEvents::eventGUIDJSONStartElement);
    connect(eventGUIDJSON, &TvlmWebRequest::Characters, this, &WebEvents::eventGUIDJSONCharacters);
    connect(eventGUIDJSON, &TvlmWebRequest::EndElement, this, &WebEvents::eventGUIDJSONEndElement);
    connect(eventResultGUIDJSON, &TvlmWebRequest::StartElement, this, &WebEvents::eventResultGUIDJSONStartElement);
    connect(eventResultGUIDJSON, &TvlmWebRequest::Characters, this, &WebEvents::eventResultGUIDJSONCharacters);
    connect(eventResultGUIDJSON, &TvlmWebRequest::EndElement, this, &WebEvents::eventResultGUIDJSONEndElement);
}

// ---- day caches ---------------------------------------------------------------

void WebEvents::SaveTodayEventCache()
{
    WebResultsCache::WriteEventCacheFile(TodayEventList, WebResultsCache::TodayCacheDate());
}

// Files DayEventList under the given date without comparing it with DayListDate, so the caller
// must pass the day the list belongs to.
void WebEvents::SaveDayEventCache(const QString &dateText)
{
    WebResultsCache::WriteEventCacheFile(DayEventList, dateText);
}

void WebEvents::LoadEventCache()
{
    WebResultsCache::ReadEventCacheFile(TodayEventList, WebResultsCache::TodayCacheDate());
}

void WebEvents::LoadDayEventCache(const QString &dateText)
{
    WebResultsCache::ReadEventCacheFile(DayEventList, dateText);
    // DayResultList belongs to DayListDate, so results of another day are dropped when the date
    // changes. The comparison has to come before the assignment below, or it would find no
    // difference.
    if (DayListDate != dateText)
        DayResultList.clear();
    DayListDate = dateText;
}

void WebEvents::SaveEventResultCache()
{
    WebResultsCache::WriteResultCacheFile(TodayResultList, WebResultsCache::TodayCacheDate());
}

void WebEvents::SaveDayEventResultCache(const QString &dateText)
{
    WebResultsCache::WriteResultCacheFile(DayResultList, dateText);
}

void WebEvents::LoadEventResultCache()
{
    WebResultsCache::ReadResultCacheFile(TodayResultList, WebResultsCache::TodayCacheDate());
}

void WebEvents::LoadDayEventResultCache(const QString &dateText)
{
    WebResultsCache::ReadResultCacheFile(DayResultList, dateText);
    DayListDate = dateText;
}

void WebEvents::ClearEventList()
{
    TodayEventList.clear();
}

void WebEvents::ClearEventResultList()
{
    TodayResultList.clear();
}

// ---- event lists ----------------------------------------------------------------

void WebEvents::GetEventsForCentre(const QString &centreGuid, const QString &dateText, TWebCallback done)
{
    // The channel carries one request at a time, so a new call abandons the one under way, whose
    // finish step then no longer runs. This comes before the GUID check, so a call with a
    // malformed GUID also ends an earlier download.
    if (!eventGUIDJSON->Idle())
        m_host.ResetRequest(eventGUIDJSON);
    if (!m_host.CheckCentreGuid(centreGuid)) {
        EventListTarget = nullptr;
        m_host.FinishLater(std::move(done), false);
        return;
    }
    // The reply fills the list the caller chose now, even when another
    // caller sets the target while this reply is on its way.
    EventReplyList = EventListTarget;
    // The old list is emptied at the first element of the reply and not here, so a request that
    // fails before any data arrives leaves the earlier events in place.
    EventFirstElement = true;
    EventReplyHadElement = false;
    EventRecord.reset();
    EventKey.clear();
    if (ExternalProgressLabel && ExternalProgressBar) {
        ExternalProgressLabel->setText(QStringLiteral("Downloading event list..."));
        ExternalProgressBar->setRange(0, 0);
    }
    QList<s_event_guids> *target = EventReplyList;
    auto finish = [this, target, dateText](bool ok, const QString &failure) {
        EventRecord.reset();
        if (!ok) {
            m_host.ErrorText() = failure;
            EventListTarget = nullptr;
            return false;
        }
        // A reply with no events at all says the day has none: a list
        // kept from before would show events the service no longer has.
        if (target && !EventReplyHadElement)
            target->clear();
        // The file is chosen by which list was filled. A caller's own list matches neither address
        // and is not cached.
        if (target == &TodayEventList)
            WebResultsCache::WriteEventCacheFile(TodayEventList, WebResultsCache::TodayCacheDate());
        else if (target == &DayEventList)
            WebResultsCache::WriteEventCacheFile(DayEventList, dateText);
        // The target holds for one request only; a caller that sends another has to set it again,
        // or the reply's records are dropped.
        EventListTarget = nullptr;
        return true;
    };
    m_host.SendRequest(eventGUIDJSON, false,
                       m_host.WebUrl(QStringLiteral("events/geteventsforcentre/"), {centreGuid, dateText}, true),
                       std::move(finish), std::move(done));
}

void WebEvents::eventGUIDJSONStartElement(const QString &name)
{
    if (EventFirstElement) {
        EventFirstElement = false;
        EventReplyHadElement = true;
        if (EventReplyList)
            EventReplyList->clear();
    }
    // An element without a name is one event of the reply, and a named one is a field of that
    // event, whose name is kept until its value arrives.
    if (name.isEmpty()) {
        EventRecord = s_event_guids();
        EventKey.clear();
    } else {
        EventKey = name;
    }
}

void WebEvents::eventGUIDJSONCharacters(const QString &text)
{
    if (!EventRecord || EventKey.isEmpty())
        return;
    QString value = text;
    WebClientHost::CleanJsonValue(value);
    WebResultsCache::SetEventReplyField(*EventRecord, EventKey, value);
}

void WebEvents::eventGUIDJSONEndElement(const QString &name)
{
    // The key is dropped at every end, so text that follows a closed field cannot overwrite its
    // value.
    EventKey.clear();
    if (!name.isEmpty() || !EventReplyList || !EventRecord)
        return;
    const s_event_guids e = *EventRecord;
    EventRecord.reset();
    // An event without a GUID is of no use later, since its results are asked for by that GUID.
    if (e.eventGuid.isEmpty())
        return;
    EventReplyList->append(e);
    m_host.SetStatusText(QStringLiteral("Received daily event data ") + QString::number(EventReplyList->size()));
    if (!TRegForm || e.eventType.isEmpty())
        return;
    // An index below NewEventCount means the catalogue already has this type; otherwise it is the
    // slot that the new entry takes in SetEvent below.
    const int index = FindEventCatalogueIndex(e.eventType);
    if (index < int(TRegForm->NewEventCount))
        return;
    // An event type the catalogue does not know yet joins it, so that the
    // race screens offer the day's events.
    s_event_entry entry;
    entry.name = e.eventType;
    entry.guid = e.eventGuid;
    entry.uom = e.uom;
    if (WebResultsCache::IsDistanceUom(e.uom)) {
        entry.category = QStringLiteral("jumping");
        entry.type = EventTypeField;
        entry.default_type = EventTypeField;
        entry.record_type = 2;
    } else {
        entry.category = QStringLiteral("running");
        // The first number in the name separates the running events, and 400 itself still counts
        // as gated: 400 m is EventTypeGated, 800 m is EventTypeNonGated.
        const quint8 type = WebResultsCache::FirstNumberInText(e.eventType) > 400 ? EventTypeNonGated : EventTypeGated;
        entry.type = type;
        // MarkCatalogueFrom works out the current type from default_type, so the kind has to be
        // stored there as well.
        entry.default_type = type;
        entry.record_type = 1;
    }
    TRegForm->SetEvent(index, entry);
}

void WebEvents::LoadEventList(const QString &centreGuid, TWebCallback done)
{
    DownloadEventList(centreGuid, true, std::move(done));
}

void WebEvents::DownloadEventList(const QString &centreGuid, bool searchFollowingDays, TWebCallback done)
{
    EventListTarget = &TodayEventList;
    GetEventsForCentre(centreGuid, WebResultsCache::TodayCacheDate(),
                       [this, centreGuid, searchFollowingDays, done = std::move(done)](bool ok) mutable {
                           if (!ok) {
                               EventListTarget = nullptr;
                               if (done)
                                   done(false);
                               return;
                           }
                           MarkCatalogueFromEventList();
                           if (searchFollowingDays && TodayEventList.isEmpty()) {
                               SearchFollowingDay(centreGuid, 1, std::move(done));
                               return;
                           }
                           // Cleared before done runs, so that done can set a target of its own
                           // for a following download.
                           EventListTarget = nullptr;
                           if (done)
                               done(true);
                       });
}

// Tries one day per call and calls itself again from the callback, so the days are asked for one
// after another on the single channel. The first day that has events ends the search.
void WebEvents::SearchFollowingDay(const QString &centreGuid, int day, TWebCallback done)
{
    // Days 1 to 6 are asked for, counted from today, and day 7 ends the search. Finding no events
    // in that time is not a failure, so done gets true.
    if (day > 6) {
        EventListTarget = nullptr;
        if (done)
            done(true);
        return;
    }
    const QString dateText = WebResultsCache::CacheDateOf(PlatformClock::now().date().addDays(day));
    EventListTarget = &DayEventList;
    GetEventsForCentre(centreGuid, dateText,
                       [this, centreGuid, day, dateText, done = std::move(done)](bool ok) mutable {
                           if (ok) {
                               if (DayListDate != dateText)
                                   DayResultList.clear();
                               DayListDate = dateText;
                               if (!DayEventList.isEmpty()) {
                                   // The day's list was just loaded, so the marking needs no request.
                                   MarkCatalogueFrom(DayEventList);
                                   EventListTarget = nullptr;
                                   DialogGateway::message(QStringLiteral("Event list updated from ") + dateText,
                                                          QStringLiteral("Velmora"), QMessageBox::Ok, QMessageBox::Ok,
                                                          DialogGateway::Icon::Information);
                                   if (done)
                                       done(true);
                                   return;
                               }
                           }
                           // An empty day and a failed request both lead on to the next day.
                           SearchFollowingDay(centreGuid, day + 1, std::move(done));
                       });
}

void WebEvents::DownloadEventsForDay(const QString &centreGuid, const QString &dateText, bool force, TWebCallback done)
{
    if (dateText.isEmpty() || dateText == QLatin1String("0")) {
        m_host.ErrorText() = QStringLiteral("Bad date format");
        m_host.FinishLater(std::move(done), false);
        return;
    }
    // A day already loaded is answered from DayEventList, and done still runs from the event loop,
    // so callers see the same order in both cases.
    if (!force && DayListDate == dateText) {
        m_host.FinishLater(std::move(done), true);
        return;
    }
    if (!m_host.CheckCentreGuid(centreGuid)) {
        m_host.ErrorText() = QStringLiteral("No web data loaded, please check the Web tab in the Settings window");
        m_host.FinishLater(std::move(done), false);
        return;
    }
    EventListTarget = &DayEventList;
    GetEventsForCentre(TRegForm ? TRegForm->CentreGUID : centreGuid, dateText,
                       [this, dateText, done = std::move(done)](bool ok) {
                           if (ok) {
                               if (DayListDate != dateText)
                                   DayResultList.clear();
                               DayListDate = dateText;
                           } else {
                               DayResultList.clear();
                               // With DayListDate empty, the next call without force sends a
                               // request again and does not take the failed day as loaded.
                               DayListDate.clear();
                           }
                           if (done)
                               done(ok);
                       });
}

void WebEvents::EnsureEventsForDay(const QString &centreGuid, const QString &dateText, TWebCallback done)
{
    DownloadEventsForDay(centreGuid, dateText, false, std::move(done));
}

void WebEvents::MarkCatalogueFromEventList()
{
    MarkCatalogueFrom(TodayEventList);
}

void WebEvents::MarkCatalogueFromDayEventList(const QString &dateText, TWebCallback done)
{
    EnsureEventsForDay(TRegForm ? TRegForm->CentreGUID : QString(), dateText, [this, done = std::move(done)](bool ok) {
        if (ok)
            MarkCatalogueFrom(DayEventList);
        if (done)
            done(ok);
    });
}

// Switches the catalogue entries off and then turns on those whose name equals the type of an
// event in the list. The new type comes from default_type and not from the current type, so an
// event that occurs twice in the list gives the same result.
void WebEvents::MarkCatalogueFrom(const QList<s_event_guids> &list)
{
    // An empty list leaves the current selection alone; going on would replace it with the default
    // one.
    if (list.isEmpty() || !TRegForm)
        return;
    RegistryBatch batch;
    // The smaller of the two counts keeps the index inside EventList when NewEventCount is the
    // larger.
    const int count = int(qMin<qsizetype>(TRegForm->NewEventCount, TRegForm->EventList.size()));
    for (int i = 0; i < count; ++i)
        TRegForm->SetEventType(i, EventTypeNone);
    bool matched = false;
    for (const s_event_guids &e : list) {
        // Entry 0 is switched off with the others but is not compared with the events. The loop
        // does not stop at a match, so entries with the same name are all marked.
        for (int i = 1; i < count; ++i) {
            s_event_entry entry = TRegForm->GetEvent(i);
            if (entry.name != e.eventType)
                continue;
            quint8 type = entry.default_type;
            // An event that is gated or non-gated by default ends up with both flags, while a
            // default type with neither flag stays as it is.
            if (type & EventTypeGated)
                type |= EventTypeNonGated | EventTypeGated;
            if (type & EventTypeNonGated)
                type |= EventTypeGated;
            if (type & (EventTypeGated | EventTypeNonGated))
                matched = true;
            entry.type = type;
            TRegForm->SetEvent(i, entry);
        }
    }
    // Only gated and non-gated events count as a match, so a day with field events alone also goes
    // back to the default selection.
    if (!matched)
        TRegForm->RestoreDefaultEventSelection();
}

// ---- event results ------------------------------------------------------------

void WebEvents::GetEventResultsByEvent(const QString &eventGuid, TWebCallback done)
{
    if (!eventResultGUIDJSON->Idle())
        m_host.ResetRequest(eventResultGUIDJSON);
    // CheckCentreGuid tests just the format of a GUID, so it serves for event GUIDs too.
    if (!m_host.CheckCentreGuid(eventGuid)) {
        m_host.FinishLater(std::move(done), false);
        return;
    }
    // The list and the event's details are fixed now, because the Current fields may name another
    // event by the time the reply is read. ResultFirstElement is left alone: a single call adds to
    // the list, and DownloadEventResultsForList is what asks for it to be emptied.
    ResultReplyList = ResultListTarget;
    ResultEventType = CurrentEventType;
    ResultEventGuid = CurrentEventGuid;
    ResultHeatType = CurrentHeatType;
    ResultRecord.reset();
    ResultKey.clear();
    auto finish = [this](bool ok, const QString &failure) {
        ResultRecord.reset();
        if (!ok) {
            m_host.ErrorText() = failure;
            return false;
        }
        // ResultListTarget may be today's list or the chosen day's, so both files are written
        // without asking which one was filled.
        SaveEventResultCache();
        if (!DayListDate.isEmpty())
            SaveDayEventResultCache(DayListDate);
        return true;
    };
    m_host.SendRequest(eventResultGUIDJSON, false,
                       m_host.WebUrl(QStringLiteral("events/geteventresultsbyevent/"), {eventGuid}, true),
                       std::move(finish), std::move(done));
}

void WebEvents::eventResultGUIDJSONStartElement(const QString &name)
{
    // Set once for a whole run and not for each request: the first element of the run empties the
    // list, and the events after it add to what is there.
    if (ResultFirstElement) {
        ResultFirstElement = false;
        if (ResultReplyList)
            ResultReplyList->clear();
    }
    if (name.isEmpty()) {
        s_event_result_guids r;
        r.eventType = ResultEventType;
        r.eventGUID = ResultEventGuid;
        r.heattype = ResultHeatType;
        ResultRecord = r;
        ResultKey.clear();
    } else {
        ResultKey = name;
    }
}

void WebEvents::eventResultGUIDJSONCharacters(const QString &text)
{
    if (!ResultRecord || ResultKey.isEmpty())
        return;
    QString value = text;
    WebClientHost::CleanJsonValue(value);
    WebResultsCache::SetResultReplyField(*ResultRecord, ResultKey, value);
}

void WebEvents::eventResultGUIDJSONEndElement(const QString &name)
{
    ResultKey.clear();
    if (!name.isEmpty() || !ResultReplyList || !ResultRecord)
        return;
    const s_event_result_guids r = *ResultRecord;
    ResultRecord.reset();
    // A result that lacks one of these six values is dropped whole.
    if (r.eventResult.isEmpty() || r.eventResultGUID.isEmpty() || r.firstName.isEmpty() || r.memberGUID.isEmpty() ||
        r.membershipNumber.isEmpty() || r.surname.isEmpty())
        return;
    // A repeated result replaces the old one and moves to the end: with 5 results and a known GUID
    // the list goes to 4 and back to 5.
    ResultReplyList->removeIf(
        [&r](const s_event_result_guids &old) { return old.eventResultGUID == r.eventResultGUID; });
    ResultReplyList->append(r);
    m_host.SetStatusText(QStringLiteral("Received event result data ") + QString::number(ResultReplyList->size()));
}

void WebEvents::DownloadEventResultsForList(TWebCallback done)
{
    if (!EventListTarget || !ResultListTarget) {
        m_host.FinishLater(std::move(done), false);
        return;
    }
    // The events are taken as they are now; the list may change while the
    // results are on their way.
    const QList<s_event_guids> events = *EventListTarget;
    ResultFirstElement = true;
    if (ExternalProgressLabel && ExternalProgressBar) {
        ExternalProgressLabel->setText(QStringLiteral("Downloading event 1 of ") + QString::number(events.size()));
        ExternalProgressBar->setRange(0, int(events.size()));
        ExternalProgressBar->setValue(0);
    }
    if (events.isEmpty()) {
        // Put back so that a later single GetEventResultsByEvent does not empty its list.
        ResultFirstElement = false;
        EventListTarget = nullptr;
        ResultListTarget = nullptr;
        m_host.FinishLater(std::move(done), true);
        return;
    }
    ReadResultsOfNextEvent(events, 0, std::move(done));
}

void WebEvents::ReadResultsOfNextEvent(QList<s_event_guids> events, int index, TWebCallback done)
{
    const s_event_guids e = events.at(index);
    if (ExternalProgressLabel && ExternalProgressBar) {
        ExternalProgressLabel->setText(QStringLiteral("Downloading event ") + QString::number(index + 1) +
                                       QStringLiteral(" of ") + QString::number(events.size()));
        ExternalProgressBar->setValue(index + 1);
    }
    // GetEventResultsByEvent copies these three for the records of its reply, so they have to be
    // set before the call.
    CurrentEventType = e.eventType;
    CurrentEventGuid = e.eventGuid;
    CurrentHeatType = e.heatType;
    QList<s_event_result_guids> *results = ResultListTarget;
    GetEventResultsByEvent(e.eventGuid,
                           [this, events = std::move(events), index, results, done = std::move(done)](bool ok) mutable {
                               // A failed event does not stop the run; the next one is asked for
                               // all the same, and done gets the outcome of the last.
                               if (index + 1 >= events.size()) {
                                   ResultFirstElement = false;
                                   EventListTarget = nullptr;
                                   ResultListTarget = nullptr;
                                   if (done)
                                       done(ok);
                                   return;
                               }
                               // Another caller may have changed the target while the reply was on
                               // its way, so the list of this run is put back.
                               ResultListTarget = results;
                               ReadResultsOfNextEvent(std::move(events), index + 1, std::move(done));
                           });
}

void WebEvents::DownloadTodaysEventResults(TWebCallback done)
{
    EventListTarget = &TodayEventList;
    ResultListTarget = &TodayResultList;
    DownloadEventResultsForList([this, done = std::move(done)](bool ok) {
        // Saved whatever the outcome, while the finish step of a request saves only after success.
        SaveEventResultCache();
        if (done)
            done(ok);
    });
}

/*
 * Runs the web form's asynchronous downloads and lookups to completion, then checks four things:
 * the lists in memory, the cache files on disk, the event catalogue and the requests that reached
 * a local HTTP server. The global forms are built once and pointed at that server. Before each
 * test function and each data row, init puts back the clock, the port, the answers, the lists and
 * the Results folder. It does not reset the event catalogue, so a test that depends on catalogue
 * entries sets them itself or compares with a count taken at its start. A test must set the
 * server's answers before it starts a call, because the reply is consumed while the test waits for
 * the callback.
 */
#include "TestSupport.h"

#include "WebStandIn.h"
#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racefiles/GatedRaceData.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "web/WebResultsCache.h"
#include "web/vlmWeb.h"
#include "web/vlmWebRequest.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

// The day's event and result lists, their day caches and the identifier
// lookup, against the local stand-in of the results service.
namespace {

// Has to be a well-formed GUID, because the download refuses a malformed centre before it sends
// anything.
const QString Centre = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// Pads the number to the twelve digits of the last GUID group, so eventGuid(3) ends in
// 000000000003 and each test number gives a distinct, well-formed identifier.
QString eventGuid(int n)
{
    return QStringLiteral("aaaaaaaa-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// Builds one event object as the service would send it. The values are inserted without JSON
// escaping, so they must not contain quotes or backslashes. The numbers go out as quoted strings,
// and uom decides whether the event counts as timed or measured.
QByteArray eventJson(int n, const QString &type, const QString &heat, const QString &age, const QString &gender,
                     const QString &uom = QStringLiteral("ss.ss"), const QString &viewOrder = QStringLiteral("1"))
{
    return QStringLiteral(R"({"eventGuid": "%1", "eventType": "%2", "heatType": "%3", "age": "%4", "gender": "%5", )"
                          R"("uom": "%6", "EventViewOrder": "%7", "memberCount": "2"})")
        .arg(eventGuid(n), type, heat, age, gender, uom, viewOrder)
        .toUtf8();
}

// Builds one result object. It carries no event type, heat or event GUID, which is why the
// download has to take them from the event being fetched. The race and lane numbers sit in a
// nested object. The default surname is not empty because a result without one is dropped.
QByteArray resultJson(const QString &resultGuid, const QString &member, const QString &number,
                      const QString &value = QStringLiteral("12.50"), const QString &surname = QStringLiteral("Archer"))
{
    return QStringLiteral(R"({"eventResult": "%1", "eventResultGuid": "%2", "firstname": "Ann", "memberGuid": "%3", )"
                          R"("membershipNumber": "%4", "surname": "%5", "raceInfo": {"raceNumber": "2", )"
                          R"("laneNumber": "3"}})")
        .arg(value, resultGuid, member, number, surname)
        .toUtf8();
}

// Joins the objects into a JSON array; an empty list gives [], a valid reply with no entries.
QByteArray array(const QList<QByteArray> &items)
{
    return "[" + items.join(", ") + "]";
}

} // namespace

class TestWebEvents : public QObject
{
    Q_OBJECT

    WebStandIn Service;
    // Kept apart from the form's own setting, because one test points the form at a closed port
    // and init has to restore this one.
    quint16 Port = 0;
    // A fixed date keeps the request paths and cache folders predictable. It must agree with the
    // literal in todayText, and the search over the following days counts from it.
    const QDate Today{2026, 12, 13};

    // Starts an asynchronous call and spins the event loop until its callback fires. The return
    // value is true only if the callback came and reported success, so a reported failure and a
    // timeout both give false.
    static bool run(const std::function<void(TWebCallback)> &start)
    {
        bool finished = false;
        bool result = false;
        start([&](bool ok) {
            finished = true;
            result = ok;
        });
        // On a timeout the macro records a test failure and executes a plain return, which does
        // not compile in a function returning bool. The void lambda gives it somewhere to return
        // from.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(finished, 20000); }();
        return finished && result;
    }

    // Outcome of one identifier lookup. A finished lookup with a false result is a miss, while an
    // unfinished one means that the callback never came.
    struct Lookup
    {
        bool finished = false;
        bool result = false;
        TResultGuids found;
    };
    using LookupStart = std::function<void(TLookupCallback)>;
    // The counterpart of run for lookups: it waits in the same way, but hands back the identifiers
    // as well, so that a test can inspect what a miss or an accepted blank returned.
    static Lookup lookup(const LookupStart &start)
    {
        Lookup out;
        start([&out](bool result, const TResultGuids &found) {
            out.finished = true;
            out.result = result;
            out.found = found;
        });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(out.finished, 20000); }();
        return out;
    }

    // The month is in mixed case, as the download writes it in the request path. Dates normalised
    // by FormatCacheDate have the month in capitals instead, and both spellings have to lead to
    // the same cache folder.
    static QString todayText() { return QStringLiteral("13-Dec-26"); }

    // Empties the lists in memory only and leaves the cache files alone, so a test can also use it
    // to imitate a restart. The date has to go with the day lists: with it left in place, a later
    // request for that day would count as already loaded.
    static void resetLists()
    {
        vlmWebForm->Events->TodayEventList.clear();
        vlmWebForm->Events->TodayResultList.clear();
        vlmWebForm->Events->DayEventList.clear();
        vlmWebForm->Events->DayResultList.clear();
        vlmWebForm->Events->DayListDate.clear();
    }

    // Today's event 1 (100m Heat_A, 12 M) with one result of member m-1.
    static void loadOneEventAndResult()
    {
        s_event_guids e;
        e.eventGuid = eventGuid(1);
        e.eventType = QStringLiteral("100m");
        e.heatType = QStringLiteral("Heat_A");
        e.age = QStringLiteral("12");
        e.gender = QStringLiteral("M");
        e.uom = QStringLiteral("ss.ss");
        vlmWebForm->Events->TodayEventList = {e};
        // The result repeats the event's type, heat and GUID, because FindResultGuids is given
        // only the result list and has no event record to consult.
        s_event_result_guids r;
        r.eventType = e.eventType;
        r.eventGUID = e.eventGuid;
        r.heattype = e.heatType;
        // The rows named "unchanged" further down expect exactly this value.
        r.eventResult = QStringLiteral("13.10");
        r.eventResultGUID = QStringLiteral("r-1");
        r.memberGUID = QStringLiteral("m-1");
        r.membershipNumber = QStringLiteral("101");
        r.firstName = QStringLiteral("Ann");
        r.surname = QStringLiteral("Archer");
        vlmWebForm->Events->TodayResultList = {r};
    }

  private slots:
    // Runs once before all tests. The server has to start before the port is set, since the port
    // number is known only from start(), and zero means that it could not listen.
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        TRegForm->SetCentreName(QStringLiteral("North"));
        TRegForm->SetCentreSeason(QStringLiteral("2026"));
        TRegForm->SetCentreGUID(Centre);
        vlmWebForm = new TvlmWebForm;
        vlmMemberDataForm = new TvlmMemberDataForm;
        Port = Service.start();
        QVERIFY(Port != 0);
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(Port);
    }

    // Qt Test calls this before each test function and also before each row of a data-driven one,
    // so rows cannot see each other's lists or cache files.
    void init()
    {
        PlatformClock::setNow(QDateTime(Today, QTime(9, 0)));
        Service.clearAnswers();
        Service.clearRequests();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        TRegForm->SetWebPort(Port);
        // Must be off by default: when it is on, a lookup that finds nothing succeeds with empty
        // identifiers, which would hide a miss.
        TRegForm->SetCreateEvent(false);
        vlmWebForm->LastErrorText.clear();
        resetLists();
        // Removes the results folder of the season, since a cache left by an earlier test would
        // answer a lookup that is expected to miss or to download.
        QDir(GetCentreSeasonFolder(QStringLiteral("North"), QStringLiteral("2026")) + QStringLiteral("Results"))
            .removeRecursively();
    }

    void eventListFillsTodayTheCacheAndTheCatalogue()
    {
        // Taken at the start because the catalogue outlives the single test; only the difference
        // can be checked.
        const int before = TRegForm->NewEventCount;
        Service.setAnswer(QStringLiteral("events/geteventsforcentre/"),
                          WebStandIn::Answer::json(array({
                              eventJson(1, "100m", "Heat_A", "12", "M"),
                              R"({"eventGuid": "", "eventType": "200m"})",
                              eventJson(2, "Beach 1600m", "Heat", "Open", "F", "mm.ss.ss"),
                              eventJson(3, "Kids 400m", "Heat", "8", "M"),
                              eventJson(4, "Sand Hop", "Final", "10", "F", "mm.cm"),
                          })));
        QVERIFY(run([](TWebCallback done) { vlmWebForm->Events->DownloadEventList(Centre, false, done); }));

        const auto sent = Service.requestsTo(QStringLiteral("events/geteventsforcentre/"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).path, QStringLiteral("events/geteventsforcentre/") + Centre + "/" + todayText() + "/");
        QCOMPARE(sent.at(0).header("Content-Type"), QByteArray());
        QCOMPARE(vlmWebForm->Events->TodayEventList.size(), 4); // the one without a GUID is dropped
        QCOMPARE(vlmWebForm->Events->TodayEventList.at(1).eventType, QStringLiteral("Beach 1600m"));
        // The target pointer names the list that a running download fills. It has to be null again
        // afterwards, or a later reply could land in the wrong list.
        QVERIFY(vlmWebForm->Events->EventListTarget == nullptr);

        // New event types join the catalogue: above 400 in the pack list,
        // 400 itself in the gated list, a distance format as a field event.
        QCOMPARE(int(TRegForm->NewEventCount), before + 3);
        // Finds a catalogue entry by its event name, since the index of a newly added event is not
        // known beforehand.
        const auto entry = [](const QString &name) {
            return TRegForm->GetEvent(TvlmWebForm::FindEventCatalogueIndex(name));
        };
        // The number in the name decides the kind of running event: 1600 is above 400 and gives
        // type 4, while exactly 400 stays with type 2.
        QCOMPARE(int(entry("Beach 1600m").default_type), 4);
        QCOMPARE(entry("Beach 1600m").category, QStringLiteral("running"));
        QCOMPARE(int(entry("Kids 400m").default_type), 2);
        QCOMPARE(int(entry("Kids 400m").record_type), 1);
        // The name holds no distance and the unit mm.cm is a length, so the event is filed under
        // jumping with type 8 instead of as a race.
        QCOMPARE(entry("Sand Hop").category, QStringLiteral("jumping"));
        QCOMPARE(int(entry("Sand Hop").default_type), 8);
        QCOMPARE(int(entry("Sand Hop").record_type), 2);
        QCOMPARE(entry("Sand Hop").guid, eventGuid(4));
        // The marking: listed events are offered, others are not.
        QCOMPARE(int(entry("100m").type), 2 | 4);
        // The type is a set of bits. A listed running event carries both 2 and 4 whatever its
        // default type, a field event carries 8, and 1 marks an event that is not offered.
        QCOMPARE(int(entry("Beach 1600m").type), 4 | 2);
        QCOMPARE(int(entry("Sand Hop").type), 8);
        // The reply does name 200m, but in the entry without a GUID. A dropped entry must not mark
        // its event as offered either.
        QCOMPARE(int(entry("200m").type), 1);

        // events.dat: tag line, then one line per event whose first key is the age.
        QFile file(WebResultsCache::DayCacheFolder(todayText()) + "events.dat");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Splitting at the line feed leaves the carriage return on each line, so the tag is
        // compared with it included. Only the lines after the tag are encoded and need
        // DecodeDataLine.
        const QList<QByteArray> lines = file.readAll().split('\n');
        QCOMPARE(lines.at(0), QByteArray("eg1\r"));
        QVERIFY(TvlmMemberDataForm::DecodeDataLine(lines.at(1))
                    .startsWith("age,12,eventGUID," + eventGuid(1).toUtf8() + ","));
    }

    // Sets a selection that differs from the default at two places, then downloads a list with one
    // field event. Entry 47 has to go back to 1 and entry 2 to 2, so the earlier selection is
    // replaced and not merely added to.
    void eventListWithoutGatedMatchRestoresDefaults()
    {
        // Only a field event: nothing gated or in the pack list matched, so
        // the default selection comes back (100m among it).
        TRegForm->SetEventType(2, 1);
        TRegForm->SetEventType(47, 7); // 1500m offered before
        Service.setAnswer(QStringLiteral("events/geteventsforcentre/"),
                          WebStandIn::Answer::json(array({eventJson(1, "Triple Jump", "Final", "12", "M", "mm.mm")})));
        QVERIFY(run([](TWebCallback done) { vlmWebForm->Events->DownloadEventList(Centre, false, done); }));
        QCOMPARE(int(TRegForm->GetEvent(47).type), 1);
        QCOMPARE(int(TRegForm->GetEvent(2).type), 2);
    }

    // The expected count includes today's own request. Events on the third day need today plus
    // three days, which is 4; a fruitless search needs today plus six days, which is 7.
    void emptyTodaySearchesTheFollowingDays_data()
    {
        QTest::addColumn<int>("dayWithEvents"); // 0: none
        QTest::addColumn<int>("requests");
        QTest::newRow("third day") << 3 << 4;
        QTest::newRow("none within six days") << 0 << 7;
    }

    // LoadEventList asks for today first and, on an empty reply, goes on day by day until one has
    // events or six days have been tried. The day it finds goes into the separate day list, so
    // today's list stays empty.
    void emptyTodaySearchesTheFollowingDays()
    {
        QFETCH(int, dayWithEvents);
        QFETCH(int, requests);
        DialogGateway::addAnswer(QStringLiteral("Event list updated from"), QStringLiteral("OK"));
        // A leftover entry shows that an empty but successful reply clears the list, unlike a
        // failed one, which keeps it.
        vlmWebForm->Events->TodayEventList = {s_event_guids{eventGuid(9), "stale"}};
        Service.setAnswer(QStringLiteral("events/geteventsforcentre/"), WebStandIn::Answer::json("[]"));
        // The first following day fails: it is skipped.
        Service.setAnswer(QStringLiteral("events/geteventsforcentre/") + Centre.toLower() + "/14-dec-26",
                          WebStandIn::Answer::status(500));
        // The C locale gives English month names on any machine, for example 16-Dec-26 for the
        // third day. With 0 the text is today's and is not used.
        const QString dayText = QLocale::c().toString(Today.addDays(dayWithEvents), QStringLiteral("dd-MMM-yy"));
        if (dayWithEvents > 0)
            Service.setAnswer(QStringLiteral("events/geteventsforcentre/") + Centre.toLower() + "/" + dayText.toLower(),
                              WebStandIn::Answer::json(array({eventJson(5, "100m", "Heat", "12", "M")})));
        QVERIFY(run([](TWebCallback done) { vlmWebForm->Events->LoadEventList(Centre, done); }));

        // The failed request for 14 December counts too: it neither ends the search nor is
        // repeated.
        QCOMPARE(Service.requestsTo(QStringLiteral("events/geteventsforcentre/")).size(), requests);
        // A successful empty reply says today has no events.
        QVERIFY(vlmWebForm->Events->TodayEventList.isEmpty());
        if (dayWithEvents > 0) {
            QCOMPARE(vlmWebForm->Events->DayListDate, dayText);
            QCOMPARE(vlmWebForm->Events->DayEventList.size(), 1);
            QCOMPARE(DialogGateway::shownTexts().size(), 1);
            QVERIFY(DialogGateway::shownTexts().at(0).endsWith(QStringLiteral("\nEvent list updated from ") + dayText));
            QVERIFY(QFile::exists(WebResultsCache::DayCacheFolder(dayText) + "events.dat"));
        } else {
            // Without a day to show, the user gets no message at all.
            QVERIFY(DialogGateway::shownTexts().isEmpty());
        }
    }

    // A failed download must not cost the user what is already loaded: the one event stays, and no
    // cache file is written that could later pass for a valid empty day.
    void failedEventListKeepsTheListAndWritesNoCache()
    {
        loadOneEventAndResult();
        Service.setAnswer(QStringLiteral("events/geteventsforcentre/"), WebStandIn::Answer::status(404));
        QVERIFY(!run([](TWebCallback done) { vlmWebForm->Events->DownloadEventList(Centre, true, done); }));
        QCOMPARE(vlmWebForm->LastErrorText, QStringLiteral("151: HTTP protocol error. 404 Not Found."));
        QCOMPARE(vlmWebForm->Events->TodayEventList.size(), 1);
        QVERIFY(!QFile::exists(WebResultsCache::DayCacheFolder(todayText()) + "events.dat"));
        // A malformed centre GUID sends nothing.
        QVERIFY(!run([](TWebCallback done) {
            vlmWebForm->Events->DownloadEventList(QStringLiteral("not-a-guid"), true, done);
        }));
        // Still the single request that ended in 404, so the malformed GUID was turned down before
        // anything was sent.
        QCOMPARE(Service.requestsTo(QStringLiteral("events/")).size(), 1);
    }

    // Four records come in and two remain. r-2 has no surname and is dropped, and the second r-1
    // replaces the first, leaving 12.40, followed by r-3.
    void resultsRepliesMergeIntoTheTarget()
    {
        const QString path = QStringLiteral("events/geteventresultsbyevent/");
        Service.setAnswerOnce(path, WebStandIn::Answer::json(array({
                                        resultJson("r-1", "m-1", "101", "12.50"),
                                        resultJson("r-2", "m-2", "102", "13.00", ""), // no surname
                                        resultJson("r-1", "m-1", "101", "12.40"),     // same GUID, later wins
                                        resultJson("r-3", "m-3", "103", "14.00"),
                                    })));
        // These fields must be set before the call. The reply does not name its event, so the
        // type, GUID and heat of each merged result come from here, and the target decides which
        // list receives them.
        vlmWebForm->Events->ResultListTarget = &vlmWebForm->Events->TodayResultList;
        vlmWebForm->Events->CurrentEventType = QStringLiteral("100m");
        vlmWebForm->Events->CurrentEventGuid = eventGuid(1);
        vlmWebForm->Events->CurrentHeatType = QStringLiteral("Heat_A");
        QVERIFY(run([](TWebCallback done) { vlmWebForm->Events->GetEventResultsByEvent(eventGuid(1), done); }));
        QCOMPARE(Service.requestsTo(path).at(0).path, path + eventGuid(1) + "/");
        // A reference, so the checks after the second download see the updated list.
        auto &list = vlmWebForm->Events->TodayResultList;
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).eventResult, QStringLiteral("12.40"));
        QCOMPARE(list.at(0).eventGUID, eventGuid(1));
        QCOMPARE(list.at(0).heattype, QStringLiteral("Heat_A"));
        QCOMPARE(list.at(0).raceNumber, QStringLiteral("2")); // keys of the nested race information
        QCOMPARE(list.at(0).laneNumber, QStringLiteral("3"));
        QCOMPARE(list.at(1).eventResultGUID, QStringLiteral("r-3"));

        // A second download of the event replaces and adds; what the service
        // no longer sends stays.
        Service.setAnswerOnce(path, WebStandIn::Answer::json(array(
                                        {resultJson("r-1", "m-1", "101", "12.30"), resultJson("r-4", "m-4", "104")})));
        QVERIFY(run([](TWebCallback done) { vlmWebForm->Events->GetEventResultsByEvent(eventGuid(1), done); }));
        // A replaced result is taken out and appended again, not edited in place. The list r-1,
        // r-3 therefore becomes r-3, r-1 with 12.30, r-4.
        QCOMPARE(list.size(), 3);
        QCOMPARE(list.at(0).eventResultGUID, QStringLiteral("r-3"));
        QCOMPARE(list.at(1).eventResult, QStringLiteral("12.30"));
        // Today's results.dat follows the list.
        QList<s_event_result_guids> cached;
        // The test itself saves nothing, so the file read here was written by the download.
        WebResultsCache::ReadResultCacheFile(cached, todayText());
        QCOMPARE(cached.size(), 3);
        QCOMPARE(cached.at(2).eventResultGUID, QStringLiteral("r-4"));
    }

    // Downloading the results for all of today's events starts from an empty list, in contrast to
    // the single-event download, which merges. The events are then fetched one after another, and
    // each result gets the type and heat of its own event.
    void resultsOfTheWholeListReplaceTheList()
    {
        vlmWebForm->Events->TodayEventList = {s_event_guids{eventGuid(1), "100m", "Heat_A"},
                                              s_event_guids{eventGuid(2), "200m", "Heat_B"}};
        // An entry of an event that is not in today's list. A merge would have left it there and
        // made the size 3.
        vlmWebForm->Events->TodayResultList = {s_event_result_guids{"old", eventGuid(7)}};
        Service.setAnswer(QStringLiteral("events/geteventresultsbyevent/") + eventGuid(1),
                          WebStandIn::Answer::json(array({resultJson("r-1", "m-1", "101")})));
        Service.setAnswer(QStringLiteral("events/geteventresultsbyevent/") + eventGuid(2),
                          WebStandIn::Answer::json(array({resultJson("r-2", "m-2", "102")})));
        QVERIFY(run([](TWebCallback done) { vlmWebForm->Events->DownloadTodaysEventResults(done); }));
        const auto &list = vlmWebForm->Events->TodayResultList;
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).eventType, QStringLiteral("100m"));
        QCOMPARE(list.at(1).eventType, QStringLiteral("200m"));
        QCOMPARE(list.at(1).heattype, QStringLiteral("Heat_B"));
        // Both pointers have to be released after the last event of the chain, not only after a
        // single download.
        QVERIFY(!vlmWebForm->Events->EventListTarget && !vlmWebForm->Events->ResultListTarget);
    }

    // A cache record is one line of keys and values separated by commas, so a comma or line end
    // inside a value would shift the following fields or split the record. The values are written,
    // loaded back and compared unchanged.
    void cacheValuesSurviveCommasAndLineEnds()
    {
        s_event_guids e{eventGuid(1), "100m, open", "Heat_A", "12", "M"};
        e.eventInfo = QStringLiteral("Bring spikes,\r\nand water");
        s_event_result_guids r{"100m, open", eventGuid(1), "12,50"};
        r.comments = QStringLiteral("false start,\nrerun");
        r.surname = QStringLiteral("O'Neil, Jr");
        QVERIFY(WebResultsCache::WriteEventCacheFile({e}, todayText()));
        QVERIFY(WebResultsCache::WriteResultCacheFile({r}, todayText()));
        vlmWebForm->Events->LoadEventCache();
        vlmWebForm->Events->LoadEventResultCache();
        QCOMPARE(vlmWebForm->Events->TodayEventList.size(), 1);
        QCOMPARE(vlmWebForm->Events->TodayEventList.at(0).eventType, e.eventType);
        QCOMPARE(vlmWebForm->Events->TodayEventList.at(0).eventInfo, e.eventInfo);
        QCOMPARE(vlmWebForm->Events->TodayResultList.size(), 1);
        QCOMPARE(vlmWebForm->Events->TodayResultList.at(0).eventResult, r.eventResult);
        QCOMPARE(vlmWebForm->Events->TodayResultList.at(0).comments, r.comments);
        QCOMPARE(vlmWebForm->Events->TodayResultList.at(0).surname, r.surname);
    }

    void existingCacheFilesReadTheSame()
    {
        // A file as other copies write it: any tag line, plain values, an
        // unknown key, and keys in any order.
        const QByteArray record = "age,12,eventGUID," + eventGuid(3).toUtf8() +
                                  ",eventType,800m,colour,red,heatType,Final,gender,F,uom,m.ss.ss,";
        // The tag line stays plain while the record is encoded, and both end with a carriage
        // return and line feed. The tag differs from the one this program writes, so the reader
        // must not insist on its own.
        QByteArray content = "xx9\r\n" + TvlmMemberDataForm::EncodeDataLine(record) + "\r\n";
        // QFile does not create missing folders, so the open relies on the folder being there once
        // DayCacheFolder has returned.
        QFile f(WebResultsCache::DayCacheFolder(todayText()) + "events.dat");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        // Closing flushes the buffered bytes; the loader opens the file by itself and could
        // otherwise find it empty.
        f.close();
        vlmWebForm->Events->LoadEventCache();
        QCOMPARE(vlmWebForm->Events->TodayEventList.size(), 1);
        const s_event_guids &e = vlmWebForm->Events->TodayEventList.at(0);
        QCOMPARE(e.eventGuid, eventGuid(3));
        QCOMPARE(e.eventType, QStringLiteral("800m"));
        QCOMPARE(e.heatType, QStringLiteral("Final"));
        QCOMPARE(e.uom, QStringLiteral("m.ss.ss"));
        // No file: the list is empty.
        vlmWebForm->Events->LoadDayEventCache(QStringLiteral("01-JAN-20"));
        QVERIFY(vlmWebForm->Events->DayEventList.isEmpty());
    }

    // Saves the lists, clears them and loads them back with no service to reach. The first lookup
    // must be answered from the loaded lists alone, and the second must fail cleanly without
    // damaging them.
    void lookupsAnswerFromTheCachesWithoutRequests()
    {
        loadOneEventAndResult();
        vlmWebForm->Events->SaveTodayEventCache();
        vlmWebForm->Events->SaveEventResultCache();
        resetLists();
        // As after a restart with the service unreachable.
        QTcpServer closed;
        // Listening without a port number lets the system choose a free one. Once the socket is
        // closed, connections to that port are refused, which stands for an unreachable service.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 deadPort = closed.serverPort();
        closed.close();
        TRegForm->SetWebPort(deadPort);
        vlmWebForm->Events->LoadEventCache();
        vlmWebForm->Events->LoadEventResultCache();

        // Shared by the lookups of one upload. It remembers whether a download has been tried and
        // whether the service was unreachable, so that later lookups do not try again.
        auto batch = std::make_shared<TLookupBatch>();
        Lookup found = lookup([&](TLookupCallback done) {
            // Heat and A are joined to Heat_A, the heat of the stored event. The membership number
            // 999 is wrong on purpose: the GUID matches, so the number is not consulted.
            vlmWebForm->Lookup->GetResultGuidsForRaceUpload("100m", "Heat", "A", "m-1", "999", "12", "M", batch, done);
        });
        QVERIFY(found.result);
        QCOMPARE(found.found.EventGuid, eventGuid(1));
        QCOMPARE(found.found.ResultGuid, QStringLiteral("r-1"));
        QCOMPARE(found.found.Record.eventResult, QStringLiteral("13.10"));
        QVERIFY(!batch->Fetched);
        QVERIFY(Service.requests().isEmpty());

        // An event the lists do not know: the event list cannot be fetched.
        Lookup missed = lookup([&](TLookupCallback done) {
            vlmWebForm->Lookup->GetResultGuids("200m", "", "", "m-1", "101", "12", "M", batch, done);
        });
        QVERIFY(!missed.result);
        QVERIFY(batch->Fetched);
        QVERIFY(batch->Offline);
        // The event list fetch that failed inside the lookup leaves the loaded list as it was.
        QCOMPARE(vlmWebForm->Events->TodayEventList.size(), 1);
        QVERIFY(!vlmWebForm->Events->ResultListTarget && !vlmWebForm->Events->EventListTarget);
    }

    // The stored result belongs to m-1 with number 101. A given GUID decides alone, so m-9 fails
    // although its number fits; the number counts only when the GUID is empty.
    void memberMatchesByGuidOrElseByNumber_data()
    {
        QTest::addColumn<QString>("memberGuid");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("found");
        QTest::newRow("guid") << "m-1"
                              << "" << true;
        QTest::newRow("number without guid") << ""
                                             << "101" << true;
        QTest::newRow("other guid, same number") << "m-9"
                                                 << "101" << false;
    }

    void memberMatchesByGuidOrElseByNumber()
    {
        QFETCH(QString, memberGuid);
        QFETCH(QString, number);
        QFETCH(bool, found);
        loadOneEventAndResult();
        TResultGuids out;
        QCOMPARE(WebResultLookup::FindResultGuids(vlmWebForm->Events->TodayResultList, "100m", "Heat_A", "A",
                                                  memberGuid, number, out),
                 found);
        QCOMPARE(out.IdsSet, found);
    }

    void onlyTheFirstMissOfABatchDownloads()
    {
        loadOneEventAndResult();
        // Keeps the event but removes its result, so the lookup can go straight to the results of
        // that event without asking for the event list.
        vlmWebForm->Events->TodayResultList.clear();
        const QString path = QStringLiteral("events/geteventresultsbyevent/");
        Service.setAnswer(path, WebStandIn::Answer::json(array({resultJson("r-5", "m-5", "105")})));
        auto batch = std::make_shared<TLookupBatch>();
        Lookup first = lookup([&](TLookupCallback done) {
            // With an empty heat the division A still leads to Heat_A, because JoinHeatAndDivision
            // puts in the word Heat.
            vlmWebForm->Lookup->GetResultGuidsForRaceUpload("100m", "", "A", "m-5", "105", "12", "M", batch, done);
        });
        QVERIFY(first.result);
        QCOMPARE(first.found.ResultGuid, QStringLiteral("r-5"));
        QCOMPARE(Service.requestsTo(path).size(), 1);
        QCOMPARE(Service.requestsTo(path).at(0).path, path + eventGuid(1) + "/");
        QCOMPARE(vlmWebForm->Events->TodayResultList.at(0).heattype, QStringLiteral("Heat_A"));

        // A later miss of the same batch, for another member, asks nothing.
        Lookup second = lookup([&](TLookupCallback done) {
            vlmWebForm->Lookup->GetResultGuidsForRaceUpload("100m", "", "A", "m-6", "106", "12", "M", batch, done);
        });
        // The batch has already used its one download, so this member is a plain miss. Offline
        // stays false, since that download did reach the service.
        QVERIFY(!second.result);
        QVERIFY(!second.found.IdsSet);
        QVERIFY(!batch->Offline);
        // With "Create Event" the miss goes ahead with empty identifiers.
        TRegForm->SetCreateEvent(true);
        Lookup accepted = lookup([&](TLookupCallback done) {
            vlmWebForm->Lookup->GetResultGuidsForRaceUpload("100m", "", "A", "m-6", "106", "12", "M", batch, done);
        });
        // Success here means only that the upload may go on: the identifiers count as set though
        // they are empty, and no record comes with them.
        QVERIFY(accepted.result);
        QVERIFY(accepted.found.IdsSet);
        QVERIFY(accepted.found.EventGuid.isEmpty() && accepted.found.ResultGuid.isEmpty());
        QVERIFY(!accepted.found.RecordSet);
        // Three lookups, one request. Without the shared batch, each missing member of a race
        // would cause another download.
        QCOMPARE(Service.requestsTo(path).size(), 1);
    }

    void unknownEventFetchesTheListThenItsResults()
    {
        Service.setAnswer(QStringLiteral("events/geteventsforcentre/"),
                          WebStandIn::Answer::json(array({eventJson(2, "200m", "Heat_B", "13", "F")})));
        Service.setAnswer(QStringLiteral("events/geteventresultsbyevent/"),
                          WebStandIn::Answer::json(array({resultJson("r-8", "m-8", "108")})));
        // Switched on to show that a missing event is still looked up first. If the setting were
        // applied too early, the lookup would return empty identifiers instead of r-8.
        TRegForm->SetCreateEvent(true);
        Lookup found = lookup([](TLookupCallback done) {
            vlmWebForm->Lookup->GetResultGuidsForRaceUpload("200m", "Heat", "B", "m-8", "108", "13", "F",
                                                            std::make_shared<TLookupBatch>(), done);
        });
        QVERIFY(found.result);
        QCOMPARE(found.found.EventGuid, eventGuid(2));
        QCOMPARE(found.found.ResultGuid, QStringLiteral("r-8"));
        // One request for the event list and one for the results of the event found in it.
        QCOMPARE(Service.requests().size(), 2);
    }

    // Follows one day through its states: refused date, first download, already loaded, forced
    // download and failure. The request count tells the steps that use the network from those that
    // do not.
    void eventsForADay()
    {
        // "0" is no date: nothing is sent.
        QVERIFY(!run([](TWebCallback done) { vlmWebForm->Events->DownloadEventsForDay(Centre, "0", false, done); }));
        QCOMPARE(vlmWebForm->LastErrorText, QStringLiteral("Bad date format"));
        QVERIFY(Service.requests().isEmpty());

        Service.setAnswer(QStringLiteral("events/geteventsforcentre/"),
                          WebStandIn::Answer::json(array({eventJson(3, "100m", "Heat", "12", "M")})));
        QVERIFY(
            run([](TWebCallback done) { vlmWebForm->Events->DownloadEventsForDay(Centre, "05-MAR-19", false, done); }));
        QCOMPARE(vlmWebForm->Events->DayListDate, QStringLiteral("05-MAR-19"));
        QCOMPARE(vlmWebForm->Events->DayEventList.size(), 1);
        // Put in by hand, so that the forced download can be seen to replace the events and still
        // keep the day's results.
        vlmWebForm->Events->DayResultList = {s_event_result_guids{"100m", eventGuid(3)}};
        // The day already loaded: no request.
        QVERIFY(run([](TWebCallback done) { vlmWebForm->Events->EnsureEventsForDay(Centre, "05-MAR-19", done); }));
        QCOMPARE(Service.requests().size(), 1);
        // Forced: downloaded again, the day's results kept.
        QVERIFY(
            run([](TWebCallback done) { vlmWebForm->Events->DownloadEventsForDay(Centre, "05-MAR-19", true, done); }));
        QCOMPARE(Service.requests().size(), 2);
        QCOMPARE(vlmWebForm->Events->DayResultList.size(), 1);
        // A failure forgets the day.
        Service.setAnswer(QStringLiteral("events/geteventsforcentre/"), WebStandIn::Answer::status(500));
        QVERIFY(
            !run([](TWebCallback done) { vlmWebForm->Events->DownloadEventsForDay(Centre, "05-MAR-19", true, done); }));
        // Today's list survives a failed download, but a day's list does not. Clearing the date
        // makes the next request for that day load it again.
        QVERIFY(vlmWebForm->Events->DayListDate.isEmpty());
        QVERIFY(vlmWebForm->Events->DayResultList.isEmpty());
    }

    void dayLookupsLoadThatDaysCaches()
    {
        // Today's folder is written with the month as the locale spells it;
        // a lookup's normalised date reaches the same folder.
        s_event_guids e{eventGuid(4), "100m", "Heat", "12", "M"};
        // The values follow the order of the members: type, event GUID, result, result GUID, first
        // name, member GUID, number, surname and heat.
        s_event_result_guids r{"100m", eventGuid(4), "12.9", "r-9", "Ann", "m-1", "101", "Archer", "Heat"};
        QVERIFY(WebResultsCache::WriteEventCacheFile({e}, QStringLiteral("05-Mar-19")));
        QVERIFY(WebResultsCache::WriteResultCacheFile({r}, QStringLiteral("05-Mar-19")));
        auto batch = std::make_shared<TLookupBatch>();
        Lookup found = lookup([&](TLookupCallback done) {
            // Read as day, month, year, the date becomes 05-MAR-19. For this kind of upload the
            // lookup returns the identifiers without the result record.
            vlmWebForm->Lookup->GetResultGuidsForGatedUpload("100m", "5/3/2019", "", "", "m-1", "", "12", "M", batch,
                                                             done);
        });
        QVERIFY(found.result);
        QCOMPARE(found.found.ResultGuid, QStringLiteral("r-9"));
        QVERIFY(!found.found.RecordSet);
        QCOMPARE(vlmWebForm->Events->DayListDate, QStringLiteral("05-MAR-19"));
        QVERIFY(Service.requests().isEmpty());
        // The same day again reads nothing: a list changed in memory stays.
        vlmWebForm->Events->DayResultList[0].eventResult = QStringLiteral("11.0");
        Lookup again = lookup([&](TLookupCallback done) {
            // Another spelling of the same day, which must be recognised as already loaded. For a
            // saved race the lookup returns the opposite: the record, but no identifiers.
            vlmWebForm->Lookup->GetResultGuidsForSavedRace("100m", "05-03-19", "", "", "m-1", "", "12", "M", batch,
                                                           done);
        });
        QVERIFY(again.result);
        QVERIFY(!again.found.IdsSet);
        QCOMPARE(again.found.Record.eventResult, QStringLiteral("11.0"));
    }

    void savedRaceTimesUpdateTodaysResults()
    {
        loadOneEventAndResult();
        s_RFID_trigger_data member;
        member.guid = QStringLiteral("m-1");
        member.id = QStringLiteral("101");
        member.age = QStringLiteral("12");
        member.gender = QStringLiteral("M");
        member.waveTime = 65432;
        // The copy keeps number 101, so only the GUID tells the two apart. If the number were
        // matched as well, 70000 would overwrite the result with 70.000.
        s_RFID_trigger_data stranger = member;
        stranger.guid = QStringLiteral("m-7");
        stranger.waveTime = 70000;
        vlmWebForm->Lookup->UpdateTodayResultsFromRace("100m", "Heat", "A", {member, stranger});
        // The wave time is in milliseconds and is cut to hundredths: 65432 becomes 65.43, written
        // with three decimals as 65.430.
        QCOMPARE(vlmWebForm->Events->TodayResultList.at(0).eventResult, QStringLiteral("65.430"));
        QCOMPARE(vlmWebForm->Events->TodayResultList.size(), 1);
        QList<s_event_result_guids> cached;
        WebResultsCache::ReadResultCacheFile(cached, todayText());
        QCOMPARE(cached.at(0).eventResult, QStringLiteral("65.430"));
        QVERIFY(Service.requests().isEmpty());
    }

    void savedRaceRecordsUpdateTodaysResults_data()
    {
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QString>("id");
        QTest::addColumn<quint32>("waveTime");
        QTest::addColumn<QString>("expected");
        // The number 555 belongs to nobody in the list, which shows that a matching GUID is
        // enough.
        QTest::newRow("by GUID") << "m-1" << "555" << 65432u << "65.430";
        QTest::newRow("by number when the record has no GUID") << "" << "101" << 61000u << "61.000";
        QTest::newRow("another member: unchanged") << "m-7" << "101" << 65432u << "13.10";
        // A wave time of zero means that no time was taken; writing it would replace a real result
        // with 0.000.
        QTest::newRow("no wave time: unchanged") << "m-1" << "101" << 0u << "13.10";
    }
    // The race as the save wrote it: its records are read where they are
    // (an empty slot among them is passed over), the result in memory and in
    // the cache file as for a list of records.
    void savedRaceRecordsUpdateTodaysResults()
    {
        QFETCH(QString, guid);
        QFETCH(QString, id);
        QFETCH(quint32, waveTime);
        QFETCH(QString, expected);
        loadOneEventAndResult();
        s_race_info race;
        race.event = QStringLiteral("100m");
        race.heat = QStringLiteral("Heat");
        race.division = QStringLiteral("A");
        auto record = std::make_shared<s_RFID_trigger_data>();
        record->guid = guid;
        record->id = id;
        record->age = QStringLiteral("12");
        record->gender = QStringLiteral("M");
        record->waveTime = waveTime;
        // The empty slot comes first, so a loop that followed it without a check would fail before
        // it reached the real record.
        race.timeRecords = {TriggerRef(), record};
        vlmWebForm->Lookup->UpdateTodayResultsFromRace(race);
        QCOMPARE(vlmWebForm->Events->TodayResultList.size(), 1);
        QCOMPARE(vlmWebForm->Events->TodayResultList.at(0).eventResult, expected);
        QList<s_event_result_guids> cached;
        WebResultsCache::ReadResultCacheFile(cached, todayText());
        // init removed the folder and nothing here saved the list, so the update writes the file
        // even in the rows where no result changes.
        QCOMPARE(cached.at(0).eventResult, expected);
        QVERIFY(Service.requests().isEmpty());
    }

    // The event's unit ss.ss sets the format: 12345 ms is cut, not rounded, to 12.34, and 9870 ms
    // gets a leading zero as 09.87. A race with wave times would show the first as 12.340.
    void gatedRaceTimesUpdateTodaysResults_data()
    {
        QTest::addColumn<QString>("guid");
        QTest::addColumn<qint32>("ms");
        QTest::addColumn<QString>("expected");
        QTest::newRow("by GUID, in the event's format") << "m-1" << 12345 << "12.34";
        QTest::newRow("by number when the lane has no GUID") << "" << 9870 << "09.87";
        QTest::newRow("another member: unchanged") << "m-7" << 12345 << "13.10";
        QTest::newRow("no time: unchanged") << "m-1" << 0 << "13.10";
    }
    // A gated race of the import screen writes each timed lane into today's
    // results in its event's result format, and rewrites the cache.
    void gatedRaceTimesUpdateTodaysResults()
    {
        QFETCH(QString, guid);
        QFETCH(qint32, ms);
        QFETCH(QString, expected);
        loadOneEventAndResult();
        s_gated_race_data race;
        // The lane number is also the index into the array, so the two are kept equal. The lanes
        // left untouched have no time and must not change a result.
        s_lane_data &lane = race.lanes[3];
        lane.lane = 3;
        lane.time[0] = ms;
        lane.text[LANE_TEXT_GUID].text = guid;
        lane.text[LANE_TEXT_ID].text = QStringLiteral("101");
        lane.text[LANE_TEXT_AGE].text = QStringLiteral("12");
        lane.text[LANE_TEXT_GENDER].text = QStringLiteral("M");
        vlmWebForm->Lookup->UpdateTodayResultsFromGatedRace("100m", "Heat", "A", race);
        QCOMPARE(vlmWebForm->Events->TodayResultList.at(0).eventResult, expected);
        QList<s_event_result_guids> cached;
        WebResultsCache::ReadResultCacheFile(cached, todayText());
        QCOMPARE(cached.at(0).eventResult, expected);
        QVERIFY(Service.requests().isEmpty());
    }

    void textHelpers()
    {
        // Day and month are padded to two digits, the month becomes a name in capitals and the
        // year is shortened to two digits. The optional second argument replaces the hyphen
        // between the parts.
        QCOMPARE(WebResultsCache::FormatCacheDate("5-3-19"), QStringLiteral("05-MAR-19"));
        QCOMPARE(WebResultsCache::FormatCacheDate("05/03/2019"), QStringLiteral("05-MAR-19"));
        QCOMPARE(WebResultsCache::FormatCacheDate("16/05/2019", " "), QStringLiteral("16 MAY 19"));
        // The day always comes first, so 13 is taken as the month and the result is empty. The
        // next two inputs come back as they were given instead.
        QCOMPARE(WebResultsCache::FormatCacheDate("5/13/2019"), QString());
        QCOMPARE(WebResultsCache::FormatCacheDate("5/3/2000"), QStringLiteral("5/3/2000"));
        QCOMPARE(WebResultsCache::FormatCacheDate("abc"), QStringLiteral("abc"));

        // An empty heat becomes Heat, a division already at the end of the heat is not added
        // twice, and an empty division adds no underscore.
        QCOMPARE(WebResultLookup::JoinHeatAndDivision("", "B"), QStringLiteral("Heat_B"));
        QCOMPARE(WebResultLookup::JoinHeatAndDivision("Heat_A", "A"), QStringLiteral("Heat_A"));
        QCOMPARE(WebResultLookup::JoinHeatAndDivision("Final", ""), QStringLiteral("Final"));

        const auto split = [](const QString &key) {
            QString first;
            // A preset value shows whether SplitEventKey wrote to the second part; for a key
            // without an underscore it must leave it alone.
            QString second = QStringLiteral("kept");
            WebResultLookup::SplitEventKey(key, first, second);
            return QStringList{first, second};
        };
        // The split is at the last underscore, so a heat that contains one itself stays whole. An
        // underscore at either end gives an empty part on that side.
        QCOMPARE(split("100m_Heat_A"), (QStringList{"100m_Heat", "A"}));
        QCOMPARE(split("100m"), (QStringList{"100m", "kept"}));
        QCOMPARE(split("_A"), (QStringList{"", "A"}));
        QCOMPARE(split("Heat_"), (QStringList{"Heat", ""}));
        QCOMPARE(WebResultLookup::GetHeatPartOfKey("100m"), QString());

        // Hundredths are cut, never rounded up: 9 ms gives 0.000, and 59999 ms stays at 59.990
        // instead of turning into 60.000.
        QCOMPARE(WebResultsCache::RaceTimeText(65432), QStringLiteral("65.430"));
        QCOMPARE(WebResultsCache::RaceTimeText(9), QStringLiteral("0.000"));
        QCOMPARE(WebResultsCache::RaceTimeText(59999), QStringLiteral("59.990"));

        QCOMPARE(WebResultsCache::FirstNumberInText("100m"), 100);
        // Reading stops at the first run of digits, so a relay yields its number of legs and not
        // the distance. A name without digits gives 0.
        QCOMPARE(WebResultsCache::FirstNumberInText("Relay 4x100"), 4);
        QCOMPARE(WebResultsCache::FirstNumberInText("Long Jump"), 0);

        QList<s_uploaded_age_gender> groups;
        // Without a list there is nothing to compare with, so the pair counts as new. A blank age
        // is never new, and the gender is compared with regard to case.
        QVERIFY(WebResultLookup::IsNewAgeGender(nullptr, "12", "M"));
        QVERIFY(WebResultLookup::IsNewAgeGender(&groups, "12", "M"));
        QVERIFY(!WebResultLookup::IsNewAgeGender(&groups, "", "M"));
        WebResultLookup::AddAgeGender(&groups, "12", "M");
        // Adding the same pair again must not lengthen the list.
        WebResultLookup::AddAgeGender(&groups, "12", "M");
        QCOMPARE(groups.size(), 1);
        QVERIFY(!WebResultLookup::IsNewAgeGender(&groups, "12", "M"));
        QVERIFY(WebResultLookup::IsNewAgeGender(&groups, "12", "m"));
    }
};

// The test class with its Q_OBJECT macro is defined in a source file and not in a header, so the
// generated moc code has to be included here, after the class definition.
VELMORA_TEST_MAIN(TestWebEvents)
#include "tst_webevents.moc"

// The saved-events screen against the results service stand-in: the rows an
// upload of the shown race or of the whole day posts, the marks the reply
// sets, a failed or timed-out batch, the offline question, and "Update HC"
// (which events are fetched, the wave times that follow).

#include "TestSupport.h"
#include "WebStandIn.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "savedevents/SavedRaceGridView.h"
#include "savedevents/SavedRaceGrids.h"
#include "savedevents/SavedRaceHeader.h"
#include "savedevents/SavedRaceTimes.h"
#include "savedevents/vlmDrovoraSavedEvents.h"
#include "web/WebResultsCache.h"
#include "web/vlmUploadStatus.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTreeWidget>

namespace {

// These constants tie the fixture together. Day is stamped on the races from race() and names the
// cache of the day's results, and init() sets the clock to the same calendar day. Change the date
// in one place and it must change in both.
const QString Centre = QStringLiteral("Harbour");
const QString Season = QStringLiteral("2019");
const QString Day = QStringLiteral("16/05/2019");
// EventA is the event of the rows that result() makes and of the U12 boys in the event lists;
// EventB appears only as the U14 girls' event in the "Update HC" test.
const QString EventA = QStringLiteral("5f0c3a1e-0000-4000-8000-0000000e0001");
const QString EventB = QStringLiteral("5f0c3a1e-0000-4000-8000-0000000e0002");

// "id/age/gender/time/wave" records of the event 5000m, separated by ";".
TriggerList records(const QString &spec)
{
    // Index counts from 1 in the order of the spec, and the GUID is derived from the id, so
    // "100/U12/M/65432/61234" gives index 1, guid-100, time 65432 and wave time 61234. Times are
    // in milliseconds. An empty spec gives an empty list.
    TriggerList out;
    quint32 index = 0;
    for (const QString &one : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList f = one.split(QLatin1Char('/'));
        auto r = NewTimeRecord();
        r->index = ++index;
        r->id = f.value(0);
        r->guid = QStringLiteral("guid-") + r->id;
        r->athlete = QStringLiteral("Runner ") + r->id;
        r->age = f.value(1);
        r->gender = f.value(2);
        r->time = f.value(3).toUInt();
        // Without a fifth field the wave time falls back to the race time: "200/U12/M/50000" gets
        // 50000 for both. The fallback covers only an absent field; a present but empty one would
        // convert to 0.
        r->waveTime = f.value(4, f.value(3)).toUInt();
        r->event = QStringLiteral("5000m");
        r->status = QStringLiteral("OK");
        out << r;
    }
    return out;
}

s_race_info race(const QString &id, const QString &spec, const QString &event = QStringLiteral("5000m"))
{
    s_race_info r;
    r.raceId = id;
    r.date = Day;
    r.time = QStringLiteral("10:00:00");
    r.event = event;
    // Heat and division together correspond to the "Heat_A" that result() uses as heat type. The
    // cached-handicap test shows the effect: results of "Heat_B" leave this race's wave times
    // alone.
    r.heat = QStringLiteral("Heat");
    r.division = QStringLiteral("A");
    r.heatNumber = 2;
    r.raceType = 1;
    r.timeRecords = records(spec);
    return r;
}

// The member and event result GUIDs follow from the member number, so a row made here meets the
// passing that records() makes for the same number. An empty objectId means a result without a
// handicap set-up.
s_event_result_guids result(const QString &member, const QString &objectId)
{
    s_event_result_guids r;
    r.eventType = QStringLiteral("5000m");
    r.eventGUID = EventA;
    r.eventResultGUID = QStringLiteral("res-") + member;
    r.memberGUID = QStringLiteral("guid-") + member;
    r.membershipNumber = member;
    r.heattype = QStringLiteral("Heat_A");
    r.ObjectId = objectId;
    // The handicap fields are filled only along with an object id. TimeHC "30" is a start of 30
    // seconds; tests that want the long form overwrite it with "00:00:30.00".
    if (!objectId.isEmpty()) {
        r.WaveId = QStringLiteral("2");
        r.TimeHC = QStringLiteral("30");
        r.DistHC = QStringLiteral("0");
    }
    return r;
}

// Flattens the posted batches into one list, in the order the requests came. A body that does not
// parse, or lacks one of the nested keys, adds no rows instead of failing here, so callers check
// the size before they index the list.
QList<QJsonObject> postedRows(const QList<WebStandIn::Request> &posts)
{
    QList<QJsonObject> out;
    for (const auto &post : posts) {
        const QJsonArray batch = QJsonDocument::fromJson(post.body)
                                     .object()
                                     .value(QStringLiteral("resultList"))
                                     .toObject()
                                     .value(QStringLiteral("resultObjectData"))
                                     .toArray();
        for (const QJsonValue &v : batch)
            out << v.toObject().value(QStringLiteral("memberResult")).toObject();
    }
    return out;
}

// One digit per passing in list order, so a whole race compares as a short string: "1110" means
// that the first three passings are marked and the fourth is not.
QString marks(const TriggerList &list)
{
    QString out;
    for (const TriggerRef &r : list)
        out += QString::number(r->uploaded);
    return out;
}

} // namespace

// The service and the registry, image list and member forms live for the whole run, while files,
// answers, members and the screen are set up anew around each test. A test normally caches results
// and queues dialog answers first, then calls openDay(), and only then presses a button and looks
// at the requests.
class TestSavedUpload : public QObject
{
    Q_OBJECT

    WebStandIn m_service;
    // Null until openDay() creates the screen, and deleted by cleanup(). openDay() overwrites the
    // pointer without deleting an earlier screen, so call it once per test.
    TvlmDrovoraSavedEventsForm *form = nullptr;

    // The GUID is built as in records(), which is what lets a passing find its member. A number
    // not added here, such as 999, is a runner without a member.
    void addMember(const QString &number, const QString &age, const QString &gender)
    {
        auto m = std::make_shared<s_member_data>();
        m->guid = QStringLiteral("guid-") + number;
        m->membershipnumber = number;
        m->agegroup = age;
        m->gender = gender;
        vlmMemberDataForm->AddMember(m);
    }

    // The races of the day written as the race save writes them, the
    // screen opened on the day and the entry chosen (0: a day-wide entry,
    // 4 on: the races, newest first).
    void openDay(const QList<s_race_info> &races, int entry)
    {
        // The writer is a consolidator of its own, separate from the global one. The files must be
        // complete before the screen is constructed, since the entry chosen below counts on the
        // races being listed.
        TvlmDrovoraFileConsolidatorForm writer;
        for (s_race_info r : races)
            QVERIFY(writer.SaveRaceToDayFile(r));
        form = new TvlmDrovoraSavedEventsForm();
        form->show();
        // Qt signals an index change only when the index really changes. The handler is therefore
        // called directly, so that it also runs when the wanted entry is already the current one.
        form->ComboBoxRace->setCurrentIndex(entry);
        form->ComboBoxRaceChange();
    }

    // The day's results as the web client cached them on an earlier visit.
    static void cacheDayResults(const QList<s_event_result_guids> &results)
    {
        // Call this after init(), which removes the day's cache folder, and before openDay() when
        // the handicaps should apply as the race is first shown.
        QVERIFY(WebResultsCache::WriteResultCacheFile(results, WebResultsCache::FormatCacheDate(Day)));
    }

    // Runs one upload to its end, then checks that the upload button and the race list are usable
    // again. Tests that must act between the click and the end do these steps themselves.
    void upload()
    {
        // wait() returns true only for a signal that arrives while it is waiting, so this relies
        // on the upload finishing from the event loop and not inside the click.
        QSignalSpy finished(form, &TvlmDrovoraSavedEventsForm::UploadFinished);
        form->ButtonUploadClick();
        QVERIFY(finished.wait(20000));
        QVERIFY(form->findChild<QWidget *>(QStringLiteral("ButtonUpload"))->isEnabled());
        QVERIFY(form->ComboBoxRace->isEnabled());
    }

  private slots:
    // Runs once, before the first init(). The three forms made here are reused by the tests, so
    // whatever a test changes in them has to be put back by init() or cleanup().
    void initTestCase()
    {
        il = new Til;
        TRegForm = new TTRegForm();
        vlmMemberDataForm = new TvlmMemberDataForm();
        QVERIFY(m_service.start() != 0);
    }

    // Runs before each test and again before each data row, so two rows of the same test share no
    // files, requests or dialog answers.
    void init()
    {
        // An hour after the 10:00 start that race() gives, on the same day, so the races count as
        // today's.
        PlatformClock::setNow(QDateTime(QDate(2019, 5, 16), QTime(11, 0)));
        // A service that no longer has a port is started again. This comes before SetWebPort(),
        // which needs the current port.
        if (!m_service.port())
            QVERIFY(m_service.start() != 0);
        m_service.clearAnswers();
        m_service.clearRequests();
        // The standing reply to an upload, under which posted rows end up marked. A test that
        // wants a failure puts a one-time answer in front of it and falls back to this one
        // afterwards.
        m_service.setAnswer(QStringLiteral("events/posteventresult/"), WebStandIn::Answer::echoResultRows());
        // Several tests compare the shown dialog texts exactly or count them, so texts left from
        // the previous test would make them fail.
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        TRegForm->SetCentreName(Centre);
        TRegForm->SetCentreSeason(Season);
        TRegForm->SetCentreGUID(QStringLiteral("5f0c3a1e-0000-4000-8000-00000000c001"));
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(m_service.port());
        TRegForm->SetPosition(QStringLiteral("Finish"));
        TRegForm->ShowRaceType = true;
        TRegForm->ShowDivision = true;
        TRegForm->CreateEvent = false;
        TRegForm->UploadHC = false;
        TRegForm->RFIDUseLapAndWaveTime = false;
        // The blank entry puts 5000m at index 1, where the personal best test changes it.
        // "Steeple" is not in the list, which makes it the event outside the catalogue in the day
        // upload test.
        s_event_entry none;
        s_event_entry fiveK;
        fiveK.name = QStringLiteral("5000m");
        fiveK.guid = QStringLiteral("cat-5000");
        TRegForm->EventList = {none, fiveK};
        // Race files left from an earlier test would add entries to the race list and shift the
        // numbers passed to openDay(). A leftover day cache would bring in handicaps and results
        // the test did not ask for.
        QDir(GetPackFolder(Centre, Season)).removeRecursively();
        QDir(WebResultsCache::DayCacheFolder(WebResultsCache::FormatCacheDate(Day))).removeRecursively();
        // Only the first element names std::tuple; the list's type is deduced from it and the
        // other two convert to it. Member 999 is left out on purpose, for the row that cannot be
        // posted.
        for (const auto &[n, age, gender] : {std::tuple{"100", "U12", "M"}, {"200", "U12", "M"}, {"300", "U14", "F"}})
            addMember(QString::fromLatin1(n), QString::fromLatin1(age), QString::fromLatin1(gender));
        vlmWebForm = new TvlmWebForm;
        vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm;
    }

    // Qt Test calls this after a failed test too. Objects go in the reverse order of their
    // creation: the screen, then the consolidator, then the web form. Deleting a null form is
    // harmless for a test that opened no screen.
    void cleanup()
    {
        delete form;
        form = nullptr;
        delete vlmDrovoraFileConsolidatorForm;
        vlmDrovoraFileConsolidatorForm = nullptr;
        delete vlmWebForm;
        vlmWebForm = nullptr;
        // The member form outlives the test, so its list, count and indexes are reset together;
        // init() then adds the three members to an empty store.
        vlmMemberDataForm->MemberList.clear();
        vlmMemberDataForm->MemberCount = 0;
        vlmMemberDataForm->RebuildIndexes();
    }

    // The shown race: each member's latest passing goes out with the keys
    // and values the service reads; the reply's members are marked (all
    // their passings) and the entry text counts them.
    void shownRaceRowsAndMarks_data()
    {
        QTest::addColumn<bool>("uploadHC");
        QTest::addColumn<QString>("expected");
        // The 65432 ms of member 100 go out to hundredths as 65.430. With Upload HC on, 65432 less
        // 30000 is 35432 and goes out as 35.430, so the wave time of 61234 in the race file is not
        // what gets sent.
        QTest::newRow("race time") << false << "65.430";
        // 100's cached handicap start of 30 s applies as the race is shown.
        QTest::newRow("wave time with Upload HC") << true << "35.430";
    }
    void shownRaceRowsAndMarks()
    {
        QFETCH(bool, uploadHC);
        QFETCH(QString, expected);
        TRegForm->UploadHC = uploadHC;
        cacheDayResults({result("100", QStringLiteral("hc-1")), result("200", QString())});
        // 200 passes twice; 999 is nobody of the member store.
        openDay({race(QStringLiteral("Race-0042x"),
                      "100/U12/M/65432/61234;200/U12/M/50000;200/U12/M/70000/69990;999/U12/M/80000")},
                4);
        // The list is copied, but its entries refer to the screen's own records. The edits below
        // therefore reach the upload, and the marks it sets can be read back through this copy.
        const TriggerList shown = form->ShownTimeRecords;
        for (const TriggerRef &r : shown)
            r->placeActual = 0; // not placed: position 99
        // A mark of 3 on member 100's passing has to come out as isPb YES and isCr NO in the
        // posted row.
        shown.at(0)->pbMark = 3;
        upload();

        const QList<WebStandIn::Request> posts = m_service.requestsTo(QStringLiteral("events/posteventresult/"));
        const QList<QJsonObject> rows = postedRows(posts);
        // Four passings make two rows: the 50000 of member 200 gives way to the later 70000, and
        // 999 has no member to post for.
        QCOMPARE(rows.size(), 2);
        // Checked in the raw body because a parsed number would lose the trailing zero: 65.430 and
        // 65.43 are the same double. The match also depends on the space after the colon and on
        // the value being unquoted.
        QVERIFY2(posts.constFirst().body.contains("\"result\": " + expected.toLatin1()), posts.constFirst().body);
        const QJsonObject first = rows.at(0);
        const QJsonObject info = first.value(QStringLiteral("raceInfo")).toObject();
        const QJsonObject hc = first.value(QStringLiteral("handicapSetup")).toObject();
        QCOMPARE(first.value(QStringLiteral("memberNumber")).toInt(), 100);
        QCOMPARE(first.value(QStringLiteral("eventGuid")).toString(), EventA);
        QCOMPARE(first.value(QStringLiteral("eventResultGuid")).toString(), QStringLiteral("res-100"));
        QCOMPARE(first.value(QStringLiteral("heatType")).toString(), QStringLiteral("Heat_A"));
        QCOMPARE(first.value(QStringLiteral("position")).toInt(), 99);
        QCOMPARE(first.value(QStringLiteral("isPb")).toString(), QStringLiteral("YES"));
        QCOMPARE(first.value(QStringLiteral("isCr")).toString(), QStringLiteral("NO"));
        QCOMPARE(first.value(QStringLiteral("eventStatus")).toString(), QStringLiteral("OK"));
        // The race number is the first eight characters of the race id, so "Race-0042x" becomes
        // "Race-004".
        QCOMPARE(info.value(QStringLiteral("raceNumber")).toString(), QStringLiteral("Race-004"));
        QCOMPARE(info.value(QStringLiteral("timingType")).toString(), QStringLiteral("Pack"));
        QCOMPARE(info.value(QStringLiteral("raceTime")).toString(), QStringLiteral("16/05/2019 10:00:00"));
        QCOMPARE(info.value(QStringLiteral("heatNumber")).toString(), QString::number(form->ShownRace->heatNumber));
        QCOMPARE(info.value(QStringLiteral("location")).toString(), QStringLiteral("Finish"));
        QCOMPARE(hc.value(QStringLiteral("ObjectId")).toString(), QStringLiteral("hc-1"));
        QCOMPARE(hc.value(QStringLiteral("EventGuid")).toString(), EventA);
        QCOMPARE(hc.value(QStringLiteral("MemberGuid")).toString(), QStringLiteral("guid-100"));
        QCOMPARE(hc.value(QStringLiteral("TimeHC")).toString(), QStringLiteral("30"));
        // HCResult stays the race time in both data rows; only "result" switches to the wave time
        // when Upload HC is on.
        QCOMPARE(hc.value(QStringLiteral("HCResult")).toString(), QStringLiteral("65.430"));
        // No handicap set-up: its fields stay empty, the member GUID goes.
        const QJsonObject second = rows.at(1);
        QCOMPARE(second.value(QStringLiteral("memberNumber")).toInt(), 200);
        // Its result has no handicap start: its wave time is its race time.
        QCOMPARE(second.value(QStringLiteral("result")).toDouble(), 70.0);
        const QJsonObject hc2 = second.value(QStringLiteral("handicapSetup")).toObject();
        QCOMPARE(hc2.value(QStringLiteral("ObjectId")).toString(), QString());
        QCOMPARE(hc2.value(QStringLiteral("HCResult")).toString(), QString());
        QCOMPARE(hc2.value(QStringLiteral("MemberGuid")).toString(), QStringLiteral("guid-200"));

        // Only one row was posted for member 200, yet both of that member's passings are marked.
        // The last digit is 999, which was not posted.
        QCOMPARE(marks(shown), QStringLiteral("1110"));
        // The entry counts members and not passings: 100, 200 and 999 make three, of which two are
        // uploaded.
        QVERIFY2(form->ComboBoxRace->itemText(4).contains(QLatin1String("2/3 Uploaded")),
                 qPrintable(form->ComboBoxRace->itemText(4)));
        // One status list: the two posted members and the member not found.
        QCOMPARE(form->UploadStatusLists.size(), 1);
        QStringList status;
        for (const s_upload_status &s : form->UploadStatusLists.constFirst())
            status << s.text[3] + QLatin1Char('=') + QString::number(s.uploaded);
        QCOMPARE(status, (QStringList{"100=1", "200=1", "999=0"}));
        // The window says whose row was left out and why.
        TvlmUploadStatusForm window;
        window.FillUploadStatus(form->UploadStatusLists);
        // One top-level item stands for the one race. It has a single child, the row left out; the
        // two confirmed members get none.
        QCOMPARE(window.TreeView->topLevelItemCount(), 1);
        QCOMPARE(window.TreeView->topLevelItem(0)->childCount(), 1);
        QCOMPARE(window.TreeView->topLevelItem(0)->child(0)->text(0),
                 QStringLiteral("999 - Runner 999: no member of the member list (no member GUID)"));
        // The marks are written with the race when the screen leaves it.
        QVERIFY(form->IsRaceChanged(form->ShownRace.get()));
    }

    // A race read from its file has no location: its personal best is
    // judged at the location its event has on the race's day, as the race
    // screen judged it. The PB cell, its hint and the upload agree.
    void personalBestOfARaceReadFromItsFile()
    {
        // A reference into the global event list. The change does not reach other tests, because
        // init() assigns the list anew.
        s_event_entry &fiveK = TRegForm->EventList[1];
        fiveK.uom = QStringLiteral("mm.ss.ss");
        fiveK.record_type = 1;
        s_event_guids event;
        event.eventGuid = EventA;
        event.eventType = QStringLiteral("5000m");
        event.heatType = QStringLiteral("Heat_A");
        event.age = QStringLiteral("U12");
        event.gender = QStringLiteral("M");
        event.locationGuid = QStringLiteral("5f0c3a1e-0000-4000-8000-00000000a001");
        event.locationName = QStringLiteral("Track");
        // Type, heat, age and gender match the race opened below, and the GUID is the one in the
        // cached result. This entry is what supplies the location, which the race file does not
        // hold.
        vlmWebForm->Events->TodayEventList = {event};
        vlmPersonalBestForm = new TvlmPersonalBestForm;
        // A failing check returns from the test at once, so the guard is what deletes the form and
        // clears the global on that path as well.
        const auto forget = qScopeGuard([] {
            delete vlmPersonalBestForm;
            vlmPersonalBestForm = nullptr;
        });
        // The service's best of member 100 at that location: 50 s.
        vlmPersonalBestForm->SetPBsFromWeb({"100"}, {"guid-100"}, {"5000m"}, {"00:00:50.00"}, {"mm.ss.ss"},
                                           {event.locationGuid}, {"Track"});
        cacheDayResults({result("100", QString())});
        // 65430 ms is slower than the best of 50 s at the track, so no personal best may be
        // reported.
        openDay({race(QStringLiteral("Race-0042x"), "100/U12/M/65430")}, 4);
        form->Header->ComboBoxEvent->setCurrentIndex(form->Header->ComboBoxEvent->findText(QStringLiteral("5000m")));

        // Column 22 is the PB cell. The model takes row then column, while HintForCell() below
        // takes column then row, so both address the same cell.
        QCOMPARE(form->Grids->RaceModel->index(0, 22).data().toString(), QString()); // no star
        QVERIFY2(form->Grids->RaceGrid->HintForCell(22, 0).text.startsWith(QStringLiteral("Current PB: 00:00:50.00")),
                 qPrintable(form->Grids->RaceGrid->HintForCell(22, 0).text));
        upload();
        const QList<QJsonObject> rows = postedRows(m_service.requestsTo(QStringLiteral("events/posteventresult/")));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("isPb")).toString(), QStringLiteral("NO"));
    }

    // The day: races oldest first, a race of an event outside the
    // catalogue left alone, each race posted on its own.
    void dayUploadGoesOldestFirst()
    {
        cacheDayResults({result("100", QString()), result("200", QString()), result("300", QString())});
        s_race_info unknown = race(QStringLiteral("Race-2"), "300/U14/F/40000", QStringLiteral("Steeple"));
        // The mark is set beforehand so that "left alone" can be seen: the race still reads 1/1 at
        // the end although none of its rows was posted.
        unknown.timeRecords.at(0)->uploaded = 1;
        openDay({race(QStringLiteral("Race-1"), "100/U12/M/60000"), unknown,
                 race(QStringLiteral("Race-3"), "200/U12/M/61000")},
                0);
        upload();
        QStringList sent;
        for (const QJsonObject &r : postedRows(m_service.requestsTo(QStringLiteral("events/posteventresult/"))))
            sent << r.value(QStringLiteral("raceInfo")).toObject().value(QStringLiteral("raceNumber")).toString();
        QCOMPARE(sent, (QStringList{"Race-1", "Race-3"}));
        // Two requests for two known races: rows of different races are not put into one batch.
        QCOMPARE(m_service.requestsTo(QStringLiteral("events/posteventresult/")).size(), 2);
        QStringList texts;
        // The fixed day-wide entries come first and are skipped. The races follow newest first, so
        // the texts expected below run opposite to the order of sending.
        for (int i = TvlmDrovoraSavedEventsForm::FixedEntries; i < form->ComboBoxRace->count(); ++i)
            texts << form->RaceOfEntry(i)->raceId + QLatin1Char(' ') +
                         form->ComboBoxRace->itemText(i).section(QStringLiteral(" - "), 1, 1).trimmed();
        QCOMPARE(texts, (QStringList{"Race-3 1/1 Uploaded", "Race-2 1/1 Uploaded", "Race-1 1/1 Uploaded"}));
        // Only the races that were sent have a status list, in sending order; Race-2 has none.
        QCOMPARE(form->UploadStatusLists.size(), 2);
        QCOMPARE(form->UploadStatusLists.at(0).constFirst().text[0], QStringLiteral("Race-1"));
        QCOMPARE(form->UploadStatusLists.at(0).constFirst().text[3], QStringLiteral("100"));
        QCOMPARE(form->UploadStatusLists.at(1).constFirst().text[3], QStringLiteral("200"));
    }

    // A batch the service failed (500) or never answered is not confirmed:
    // its rows stay not uploaded, the other age group's are marked, and
    // the next upload sends them again.
    void failedBatchStaysNotUploaded_data()
    {
        QTest::addColumn<bool>("timeOut");
        QTest::newRow("server error") << false;
        QTest::newRow("time-out") << true;
    }
    void failedBatchStaysNotUploaded()
    {
        QFETCH(bool, timeOut);
        // Both dialogs get an answer, but each data row brings up only one of them, which the
        // count of shown texts confirms further down.
        DialogGateway::addAnswer(QStringLiteral("Server error 500"), QStringLiteral("OK"));
        DialogGateway::addAnswer(QStringLiteral("Could not connect to server"), QStringLiteral("OK"));
        cacheDayResults({result("100", QString()), result("300", QString())});
        openDay({race(QStringLiteral("Race-0001"), "100/U12/M/60000;300/U14/F/62000")}, 4);
        // The one-time answer meets the first batch, the U12 one with member 100. The U14 batch
        // with member 300 then gets the standing reply.
        m_service.setAnswerOnce(QStringLiteral("events/posteventresult/"),
                                timeOut ? WebStandIn::Answer::never() : WebStandIn::Answer::status(500, "failed"));
        QSignalSpy finished(form, &TvlmDrovoraSavedEventsForm::UploadFinished);
        form->ButtonUploadClick();
        if (timeOut) {
            // The clock moves only once the service holds the request. Moved earlier, the 11
            // seconds would pass before the request had begun to wait.
            QTRY_COMPARE_WITH_TIMEOUT(m_service.heldConnections(), 1, 10000);
            PlatformClock::advance(11000);
        }
        QVERIFY(finished.wait(20000));
        QCOMPARE(m_service.requestsTo(QStringLiteral("events/posteventresult/")).size(), 2);
        // The failure of the first batch neither stops the second nor costs it its mark: 100 stays
        // at 0 and 300 gets 1.
        QCOMPARE(marks(form->ShownTimeRecords), QStringLiteral("01"));
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QStringList reasons;
        for (const s_upload_status &entry : form->UploadStatusLists.constFirst())
            reasons << entry.text[3] + QLatin1Char('=') + entry.reason;
        // A confirmed row has an empty reason, so the text after the equals sign tells the two
        // outcomes apart.
        QCOMPARE(reasons, (QStringList{"100=not confirmed by the results service", "300="}));
        QVERIFY(form->ComboBoxRace->itemText(4).contains(QLatin1String("1/2 Uploaded")));

        // The one-time answer is used up, so this upload meets the standing reply and the missing
        // mark is set.
        upload();
        QCOMPARE(marks(form->ShownTimeRecords), QStringLiteral("11"));
    }

    // The day's event list cannot be fetched: the question once, Yes turns
    // the online functions off, and no race of the day is sent.
    void offlineQuestion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("Yes") << "Yes";
        QTest::newRow("No") << "No";
    }
    void offlineQuestion()
    {
        QFETCH(QString, answer);
        // Both functions start switched on, so that the Yes row can be seen to turn them off and
        // the No row to leave them on.
        TRegForm->SetAutoWebUpload(true);
        TRegForm->SetStartLineProcess(true);
        DialogGateway::addAnswer(QStringLiteral("You do not seem to be connected to the internet"), answer);
        DialogGateway::addAnswer(QStringLiteral("No results need to be uploaded"), QStringLiteral("OK"));
        // No results are cached here, so the upload has to ask the service for the day's events.
        // Two races show that a single answer holds for the whole day.
        openDay({race(QStringLiteral("Race-0001"), "100/U12/M/60000"),
                 race(QStringLiteral("Race-0002"), "300/U14/F/61000")},
                0);
        m_service.setAnswer(QStringLiteral("events/geteventsforcentre/"), WebStandIn::Answer::status(503));
        upload();
        QCOMPARE(DialogGateway::shownTexts().count(QStringLiteral(
                     "You do not seem to be connected to the internet.\n\nYou can try uploading this race again from "
                     "the saved events screen once you have reconnected.\n\nDo you want to turn off online race "
                     "functions for now?")),
                 1);
        // One request for two races: the fetch is not tried again for the second race after the
        // first has failed.
        QCOMPARE(m_service.requestsTo(QStringLiteral("events/geteventsforcentre/")).size(), 1);
        QVERIFY(m_service.requestsTo(QStringLiteral("events/posteventresult/")).isEmpty());
        const bool on = answer == QLatin1String("No");
        QCOMPARE(TRegForm->AutoWebUpload, on);
        QCOMPARE(TRegForm->StartLineProcess, on);
    }

    // "Update HC": each event of the race's rows fetched once, then the
    // wave times are the race times less the handicap starts.
    void updateHCSetsWaveTimes()
    {
        // The two events match the race's two groups, U12 boys and U14 girls, in the order in
        // which their first rows appear.
        QJsonArray events;
        for (const auto &[guid, age, gender] : {std::tuple{EventA, "U12", "M"}, {EventB, "U14", "F"}})
            events.append(QJsonObject{
                {"eventGuid", guid}, {"eventType", "5000m"}, {"heatType", "Heat_A"}, {"age", age}, {"gender", gender}});
        m_service.setAnswer(QStringLiteral("events/geteventsforcentre/"),
                            WebStandIn::Answer::json(QJsonDocument(events).toJson(QJsonDocument::Compact)));
        // Both events get this same body, which holds members 100 and 300. Member 200 is missing
        // from it and so has no handicap.
        m_service.setAnswer(
            QStringLiteral("events/geteventresultsbyevent/"),
            WebStandIn::Answer::json(
                R"([{"eventResultGuid": "r-100", "memberGuid": "guid-100", "membershipNumber": "100",)"
                R"( "eventResult": "65.43", "firstname": "Al", "surname": "Smith",)"
                R"( "heattype": "Heat_A", "handicapSetup": {"ObjectId": "hc-1", "TimeHC": "00:00:30.00"}},)"
                R"( {"eventResultGuid": "r-300", "memberGuid": "guid-300", "membershipNumber": "300",)"
                R"( "eventResult": "75.0", "firstname": "Cy", "surname": "Jones",)"
                R"( "heattype": "Heat_A", "handicapSetup": {"ObjectId": "hc-3", "TimeHC": "00:01:00.00"}}])"));
        openDay({race(QStringLiteral("Race-0001"), "100/U12/M/65430;200/U12/M/70000;300/U14/F/75000")}, 4);
        QSignalSpy finished(form, &TvlmDrovoraSavedEventsForm::HCUpdateFinished);
        form->ButtonUpdateClick();
        QVERIFY(finished.wait(20000));
        QStringList fetched;
        // The third part of the path is the event id, after "events" and the name of the call.
        for (const auto &request : m_service.requestsTo(QStringLiteral("events/geteventresultsbyevent/")))
            fetched << request.path.section(QLatin1Char('/'), 2, 2);
        // Three rows but two requests, because 100 and 200 belong to the same event.
        QCOMPARE(fetched, (QStringList{EventA, EventB}));
        QStringList waves;
        // The starts are 30 s and 1 min: 65430 less 30000 is 35430, and 75000 less 60000 is 15000.
        for (const TriggerRef &r : std::as_const(form->ShownTimeRecords))
            waves << r->id + QLatin1Char('=') + QString::number(r->waveTime);
        // 200 has no handicap: its wave time stays.
        QCOMPARE(waves, (QStringList{"100=35430", "200=70000", "300=15000"}));
        QVERIFY(DialogGateway::shownTexts().isEmpty());
        QVERIFY(form->Grids->RaceGrid->isVisibleTo(form));
    }

    // Handicap starts the day's results already hold apply whenever the
    // race is shown, and again on every recalculation, without the button.
    void cachedHandicapsApplyWhenShown_data()
    {
        QTest::addColumn<QString>("heat");
        QTest::addColumn<QStringList>("waves");
        // The rows differ only in the heat type of the cached results. With another heat's results
        // the starts are ignored and the wave times equal the race times.
        QTest::newRow("this race's heat") << "Heat_A" << QStringList{"100=35430", "200=70000", "300=15000"};
        QTest::newRow("another heat's results") << "Heat_B" << QStringList{"100=65430", "200=70000", "300=75000"};
    }
    void cachedHandicapsApplyWhenShown()
    {
        QFETCH(QString, heat);
        QFETCH(QStringList, waves);
        s_event_result_guids al = result(QStringLiteral("100"), QStringLiteral("hc-1"));
        al.TimeHC = QStringLiteral("00:00:30.00");
        s_event_result_guids cy = result(QStringLiteral("300"), QStringLiteral("hc-3"));
        cy.TimeHC = QStringLiteral("00:01:00.00");
        al.heattype = cy.heattype = heat;
        cacheDayResults({al, cy});
        openDay({race(QStringLiteral("Race-0001"), "100/U12/M/65430;200/U12/M/70000;300/U14/F/75000")}, 4);
        // Reads the screen's list anew on each call, so the second comparison sees the records as
        // the recalculation left them.
        auto shownWaves = [this] {
            QStringList out;
            for (const TriggerRef &r : std::as_const(form->ShownTimeRecords))
                out << r->id + QLatin1Char('=') + QString::number(r->waveTime);
            return out;
        };
        QCOMPARE(shownWaves(), waves);
        // A repeat must not take the start off twice. It comes off the race time, so 100 stays at
        // 35430; taken off the wave time it would fall to 5430.
        form->RecalculateTimes();
        QCOMPARE(shownWaves(), waves);
        // The starts come from the cache alone; showing and recalculating the race fetch no event
        // results.
        QVERIFY(m_service.requestsTo(QStringLiteral("events/geteventresultsbyevent/")).isEmpty());
    }

    // The race's events match but their results do not come: the user is
    // told, and the wave times stay as they were.
    void updateHCWhenResultsFail_data()
    {
        QTest::addColumn<QString>("eventGuid");
        QTest::addColumn<int>("requests");
        // Here the request goes out and is answered with 500. In the other row "../centre" is
        // refused before sending, so no request arrives, yet the user gets the same message.
        QTest::newRow("service failure") << EventA << 1;
        // The web client sends no id that is not one.
        QTest::newRow("event id refused") << "../centre" << 0;
    }
    void updateHCWhenResultsFail()
    {
        QFETCH(QString, eventGuid);
        QFETCH(int, requests);
        const QJsonArray events{QJsonObject{
            {"eventGuid", eventGuid}, {"eventType", "5000m"}, {"heatType", "Heat_A"}, {"age", "U12"}, {"gender", "M"}}};
        m_service.setAnswer(QStringLiteral("events/geteventsforcentre/"),
                            WebStandIn::Answer::json(QJsonDocument(events).toJson(QJsonDocument::Compact)));
        m_service.setAnswer(QStringLiteral("events/geteventresultsbyevent/"), WebStandIn::Answer::status(500));
        DialogGateway::addAnswer(QStringLiteral("could not be fetched"), QStringLiteral("OK"));
        openDay({race(QStringLiteral("Race-0001"), "100/U12/M/65430")}, 4);
        QSignalSpy finished(form, &TvlmDrovoraSavedEventsForm::HCUpdateFinished);
        form->ButtonUpdateClick();
        QVERIFY(finished.wait(20000));
        QCOMPARE(m_service.requestsTo(QStringLiteral("events/geteventresultsbyevent/")).size(), requests);
        QCOMPARE(DialogGateway::shownTexts(),
                 QStringList{QStringLiteral(
                     "The handicap results of 1 of the race's 1 events could not be fetched from the results service")});
        // The record was made without a wave time of its own, so 65430, the race time, is the
        // value it had before the button was pressed.
        QCOMPARE(form->ShownTimeRecords.constFirst()->waveTime, 65430u);
        QVERIFY(form->Grids->RaceGrid->isVisibleTo(form));
    }

    // An empty event list is a valid reply and not a failure. The user gets a different message,
    // no results are requested, the wave time stays, and the grid is still shown at the end.
    void updateHCWithoutMatchingEvent()
    {
        m_service.setAnswer(QStringLiteral("events/geteventsforcentre/"), WebStandIn::Answer::json("[]"));
        DialogGateway::addAnswer(QStringLiteral("No handicap results found for this race"), QStringLiteral("OK"));
        openDay({race(QStringLiteral("Race-0001"), "100/U12/M/65430")}, 4);
        QSignalSpy finished(form, &TvlmDrovoraSavedEventsForm::HCUpdateFinished);
        form->ButtonUpdateClick();
        QVERIFY(finished.wait(20000));
        QCOMPARE(DialogGateway::shownTexts(), QStringList{QStringLiteral("No handicap results found for this race")});
        QVERIFY(m_service.requestsTo(QStringLiteral("events/geteventresultsbyevent/")).isEmpty());
        QCOMPARE(form->ShownTimeRecords.constFirst()->waveTime, 65430u);
        QVERIFY(form->Grids->RaceGrid->isVisibleTo(form));
    }
};

// The class with Q_OBJECT is declared in this .cpp file, so its generated moc code has to be
// included here, after the class is complete.
VELMORA_TEST_MAIN(TestSavedUpload)
#include "tst_savedupload.moc"

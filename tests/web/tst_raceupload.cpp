// The race screen and the results service stand-in: the upload of a saved
// race (rows, marks, the files written again, the offline question), the
// live upload of each time record, and "Download HC" (which events are
// fetched, the recalculation).

#include "TestSupport.h"
#include "WebStandIn.h"

#include "../radio/RadioTestBench.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/SystemTimer.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racescreen/RaceSelectionPanel.h"
#include "racescreen/vlmDrovora.h"
#include "savedevents/SavedRaceHeader.h"
#include "savedevents/SavedRaceTimes.h"
#include "savedevents/vlmDrovoraSavedEvents.h"
#include "settings/SettingsWaveTimes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "web/WebResultsCache.h"
#include "web/vlmStatistics.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace RadioTestBench;

namespace {

// The event that member 100's known result belongs to. Tests that fill today's event list use the
// same guid, so that event and result belong together.
const QString EventGuid = QStringLiteral("5f0c3a1e-0000-4000-8000-0000000e0001");

// Derives the texts from the id and sets the wave time 1000 ms below the time, so 12345 gives
// 11345. A time of 0 stands for a runner without a time and keeps the wave time at 0; the
// subtraction is unsigned and would otherwise wrap to a huge number.
TriggerRef timeRecord(const QString &id, const QString &age, const QString &gender, quint32 time,
                      const QString &status = QStringLiteral("OK"))
{
    auto r = NewTimeRecord();
    r->id = id;
    r->guid = QStringLiteral("guid-") + id;
    r->athlete = QStringLiteral("Runner ") + id;
    r->age = age;
    r->gender = gender;
    r->time = time;
    r->waveTime = time ? time - 1000 : 0;
    r->status = status;
    return r;
}

// Unpacks the batches into one flat list in the order of the posts. Each body holds an array at
// resultList, resultObjectData, and each element wraps its row in memberResult. One race can take
// several posts, so tests must not expect one post for each race. A body of another shape adds no
// rows, since Qt's JSON accessors give empty values for what is missing.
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

// Gives an empty object when the member has no row. Its values then read as empty text or 0, so a
// test that expects such a value has to make sure first that the row is there.
QJsonObject rowOf(const QList<QJsonObject> &rows, int member)
{
    for (const QJsonObject &r : rows)
        if (r.value(QStringLiteral("memberNumber")).toInt() == member)
            return r;
    return {};
}

} // namespace

class TestRaceUpload : public QObject
{
    Q_OBJECT

    WebStandIn m_service;
    // The same object as the global vlmDrovoraForm, made anew for each test with both of its
    // timers stopped.
    TvlmDrovoraForm *form = nullptr;
    // The same object as the global consolidator form. Tests ask it for file paths and read the
    // files with a second instance.
    TvlmDrovoraFileConsolidatorForm *store = nullptr;

    // The guid follows the same pattern as in timeRecord, so a member and a time record with the
    // same number belong together.
    void addMember(const QString &number, const QString &age, const QString &gender)
    {
        auto m = std::make_shared<s_member_data>();
        m->guid = QStringLiteral("guid-") + number;
        m->membershipnumber = number;
        m->agegroup = age;
        m->gender = gender;
        vlmMemberDataForm->AddMember(m);
    }

    // Time that passes: the test clock and the race clock move together.
    void advanceRaceClock(qint64 ms) { PlatformClock::advance(ms); }
    // Lets the live-upload timer tick `ticks` more times.
    void waitTicks(int ticks)
    {
        // The spy counts from here, so earlier ticks do not matter. The timer runs in real time
        // while the delays are measured on the test clock: a test moves the clock first and then
        // waits for ticks, so that the upload code looks at the new time.
        QSignalSpy spy(form->Uploads->TimerUpload, &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(spy.count() >= ticks, 10000);
    }
    // Keeps the order of the posts and repeated ids, so a record posted twice shows up as two
    // entries.
    QStringList liveIds()
    {
        QStringList ids;
        for (const auto &post : m_service.requestsTo(QStringLiteral("adventure/postadventureracedata/")))
            ids << QJsonDocument::fromJson(post.body).object().value(QStringLiteral("RFID")).toString();
        return ids;
    }
    // Puts the records into the race's first time list, due delayMs from now on the race clock,
    // and then starts the timer that init stopped. Both the setting and the form's own switch are
    // turned on here, so a test that wants the upload off has to change the setting after this
    // call.
    void startLiveUpload(const TriggerList &records, quint32 delayMs)
    {
        for (const TriggerRef &r : records) {
            r->uploadDue = form->RaceClock() + delayMs;
            form->Engine.TimeLists[0] << r;
        }
        TRegForm->RFIDUploadResults = true;
        form->Uploads->UploadOn = true;
        form->Uploads->TimerUpload->start();
    }

    // Makes the current slot look like a finished race without running one; places are not worked
    // out here. The records are added to the time list, so a second race in the same test has to
    // empty the list first.
    void finishedRace(const TriggerList &records)
    {
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        // The text holds race number, date and start time. The start is set separately below and
        // must agree with it.
        SetRaceIdText(race, "Race-007 - 16-05-19 - 10-30N");
        race.start_date_time = QDateTime(QDate(2019, 5, 16), QTime(10, 30));
        race.state = RACE_STATE_FINISHED;
        for (const TriggerRef &r : records)
            form->Engine.TimeLists[0] << r;
    }

  private slots:
    void initTestCase()
    {
        // The race clock counts from here.
        PlatformClock::setNow(QDateTime(QDate(2019, 5, 16), QTime(11, 0)));
        // These globals are made once and stay for the whole run. What tests change in them, such
        // as the member list, has to be put back in init or cleanup.
        il = new Til;
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmStats = new TvlmStats();
        vlmSettingsForm = new TvlmSettingsForm();
        vlmSharedRaceForm = new TvlmSharedRaceForm();
        TSerial = new TTSerial();
        QVERIFY(m_service.start() != 0);
    }

    void init()
    {
        reset();
        // Tests move the clock forward, so each one starts again at 11:00, half an hour after the
        // start of the test race.
        PlatformClock::setNow(QDateTime(QDate(2019, 5, 16), QTime(11, 0)));
        if (!m_service.port())
            QVERIFY(m_service.start() != 0);
        m_service.clearAnswers();
        m_service.clearRequests();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        TRegForm->SetCentreName(QStringLiteral("Harbour"));
        TRegForm->SetCentreSeason(QStringLiteral("2019"));
        TRegForm->SetCentreGUID(QStringLiteral("5f0c3a1e-0000-4000-8000-00000000c001"));
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        // Set for each test, as a test may have stopped the service and started it again.
        TRegForm->SetWebPort(m_service.port());
        TRegForm->SetPosition(QStringLiteral("Finish"));
        TRegForm->RFIDLayout = 1;
        TRegForm->RFIDAllowUpload = true;
        TRegForm->ShowRaceType = true;
        TRegForm->CreateEvent = true;
        // The empty entry takes index 0, which puts 5000m at index 1, the RaceTypeIndex chosen
        // below. Its guid cat-5000 comes back as eventTypeGuid in rows whose event is still to be
        // created.
        s_event_entry none;
        s_event_entry fiveK;
        fiveK.name = QStringLiteral("5000m");
        fiveK.guid = QStringLiteral("cat-5000");
        TRegForm->EventList = {none, fiveK};
        // Clears the race files and caches of earlier tests. The two names must be those of the
        // centre and season set above, or the old files would stay and be read again.
        QDir(GetPackFolder(QStringLiteral("Harbour"), QStringLiteral("2019"))).removeRecursively();
        // Member 300 is the one in another age and gender, which gives a race a second group to
        // post. Number 999 is left out, so that a test can use it as a runner nobody knows.
        for (const auto &[n, age, gender] : {std::tuple{"100", "U12", "M"},
                                             {"200", "U12", "M"},
                                             {"300", "U14", "F"},
                                             {"400", "U12", "M"},
                                             {"500", "U12", "M"}})
            addMember(QString::fromLatin1(n), QString::fromLatin1(age), QString::fromLatin1(gender));
        vlmWebForm = new TvlmWebForm;
        // Member 100's result is already on the service, with a handicap.
        s_event_result_guids known;
        known.eventType = QStringLiteral("5000m");
        known.eventGUID = EventGuid;
        known.eventResultGUID = QStringLiteral("res-100");
        known.memberGUID = QStringLiteral("guid-100");
        known.membershipNumber = QStringLiteral("100");
        known.heattype = QStringLiteral("Heat_A");
        known.ObjectId = QStringLiteral("hc-1");
        known.WaveId = QStringLiteral("2");
        known.TimeHC = QStringLiteral("30");
        known.DistHC = QStringLiteral("0");
        vlmWebForm->Events->TodayResultList << known;
        // Made before the race form, and the global is set in the same step, so both names refer
        // to one object from the start.
        vlmDrovoraFileConsolidatorForm = store = new TvlmDrovoraFileConsolidatorForm;
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        // With both timers stopped, backups and live uploads happen when a test asks for them.
        // Live tests start TimerUpload through startLiveUpload and call TimerSaveTimer by hand.
        form->Saving->TimerSave->stop();
        form->Uploads->TimerUpload->stop();
        form->InitRaces();
        form->EventBoxName = QStringLiteral("5000m");
        form->Selection->RaceTypeIndex = 1;
        // Heat and division are joined to Heat_A, the heat type of member 100's known result.
        form->HeatBoxText = QStringLiteral("Heat");
        form->DivisionBoxText = QStringLiteral("A");
    }

    void cleanup()
    {
        // Deleted in the reverse order of creation: the race form goes before the store and the
        // web form that it works with.
        delete form;
        form = nullptr;
        delete store;
        store = vlmDrovoraFileConsolidatorForm = nullptr;
        delete vlmWebForm;
        vlmWebForm = nullptr;
        // List, count and indexes are put back together. Indexes left over from the old list would
        // refer to members that are gone, and init adds the same five numbers again.
        vlmMemberDataForm->MemberList.clear();
        vlmMemberDataForm->MemberCount = 0;
        vlmMemberDataForm->RebuildIndexes();
    }

    // The rows of a saved race, the marks from the reply, and the race's
    // files written again with them.
    void savedRaceIsUploadedAndMarked()
    {
        const TriggerList records = {
            timeRecord("100", "U12", "M", 12345),
            timeRecord("200", "U12", "M", 13000),
            timeRecord("300", "U14", "F", 14000),
            timeRecord("400", "U12", "M", 0, QStringLiteral("DNF")),
            timeRecord("500", "U12", "M", 0, QStringLiteral("DNS")),
            timeRecord("999", "U12", "M", 15000), // not in the member store
        };
        // finishedRace works out nothing, so marks, places and the lane are put in by hand. The
        // checks below expect them back in the row as isPb, position and laneNumber.
        records.at(0)->pbMark = 3;
        records.at(0)->placeActual = 1;
        records.at(0)->placeOverall = 1;
        records.at(0)->lane = 4;
        records.at(2)->recordMark = 1;
        finishedRace(records);
        // Member 200 is missing from the reply. It is posted like the others but not confirmed, so
        // it must stay unmarked.
        m_service.setAnswer(QStringLiteral("events/posteventresult/"),
                            WebStandIn::Answer::json(R"([{"memberNumber": 100}, {"memberNumber": 300},)"
                                                     R"( {"memberNumber": 400}])"));
        // The spy is set up before the save starts the upload. wait() then runs the event loop,
        // without which neither the replies nor the signal could arrive.
        QSignalSpy finished(form->Uploads, &RaceUploads::RaceUploadFinished);
        QVERIFY(form->Saving->SaveRace());
        QVERIFY(finished.wait(20000));

        const QList<QJsonObject> rows = postedRows(m_service.requestsTo(QStringLiteral("events/posteventresult/")));
        QStringList members;
        for (const QJsonObject &r : rows)
            members << QString::number(r.value(QStringLiteral("memberNumber")).toInt());
        // Sorted, because the rows may come in several posts and their order is not what is
        // checked.
        members.sort();
        QCOMPARE(members, QStringList({"100", "200", "300", "400"})); // no DNS without time, no unknown member

        const QJsonObject first = rowOf(rows, 100);
        const QJsonObject info = first.value(QStringLiteral("raceInfo")).toObject();
        const QJsonObject hc = first.value(QStringLiteral("handicapSetup")).toObject();
        QCOMPARE(first.value(QStringLiteral("heatType")).toString(), QStringLiteral("Heat_A"));
        QCOMPARE(first.value(QStringLiteral("eventGuid")).toString(), EventGuid);
        QCOMPARE(first.value(QStringLiteral("eventResultGuid")).toString(), QStringLiteral("res-100"));
        QCOMPARE(first.value(QStringLiteral("memberGuid")).toString(), QStringLiteral("guid-100"));
        QCOMPARE(first.value(QStringLiteral("isPb")).toString(), QStringLiteral("YES"));
        QCOMPARE(first.value(QStringLiteral("isCr")).toString(), QStringLiteral("NO"));
        // A row for a known event carries its guid and no date. The row of member 200 below is the
        // other way round, with an empty guid and the date filled in.
        QCOMPARE(first.value(QStringLiteral("eventdate")).toString(), QString());
        QCOMPARE(first.value(QStringLiteral("position")).toInt(), 1);
        // "Upload HC" on: the wave time (11,345 ms) is the result, cut to
        // hundredths; the raw time is the handicap result.
        QCOMPARE(first.value(QStringLiteral("result")).toDouble(), 11.34);
        // Times are cut and not rounded: 11,345 ms gives 11.34, and the raw 12,345 ms gives 12.34,
        // written here with three decimals as 12.340.
        QCOMPARE(hc.value(QStringLiteral("HCResult")).toString(), QStringLiteral("12.340"));
        QCOMPARE(hc.value(QStringLiteral("ObjectId")).toString(), QStringLiteral("hc-1"));
        QCOMPARE(hc.value(QStringLiteral("EventGuid")).toString(), EventGuid);
        QCOMPARE(hc.value(QStringLiteral("WaveId")).toString(), QStringLiteral("2"));
        // The first part of the race id; the raceTime below comes out as the start time set in
        // finishedRace.
        QCOMPARE(info.value(QStringLiteral("raceNumber")).toString(), QStringLiteral("Race-007"));
        QCOMPARE(info.value(QStringLiteral("raceTime")).toString(), QStringLiteral("2019-05-16 10:30:00"));
        QCOMPARE(info.value(QStringLiteral("timingType")).toString(), QStringLiteral("Pack"));
        QCOMPARE(info.value(QStringLiteral("laneNumber")).toInt(), 4);
        QCOMPARE(info.value(QStringLiteral("heatNumber")).toString(), QStringLiteral("0"));
        QCOMPARE(info.value(QStringLiteral("location")).toString(), QStringLiteral("Finish"));

        // Not on the service yet: the event is to be created.
        const QJsonObject second = rowOf(rows, 200);
        QCOMPARE(second.value(QStringLiteral("eventGuid")).toString(), QString());
        QCOMPARE(second.value(QStringLiteral("eventdate")).toString(), QStringLiteral("16 MAY 19"));
        QCOMPARE(second.value(QStringLiteral("eventTypeGuid")).toString(), QStringLiteral("cat-5000"));
        QCOMPARE(second.value(QStringLiteral("handicapSetup")).toObject().value(QStringLiteral("ObjectId")).toString(),
                 QString());
        QCOMPARE(rowOf(rows, 300).value(QStringLiteral("isCr")).toString(), QStringLiteral("YES"));
        // The DNF runner has no time and goes up with a result of 0. The list of members checked
        // above proves that the row exists, so this 0 is not that of a missing row.
        QCOMPARE(rowOf(rows, 400).value(QStringLiteral("result")).toDouble(), 0.0);

        // Marks: the members the reply carried.
        QString marks;
        for (const TriggerRef &r : records)
            marks += QString::number(r->uploaded);
        // One digit for each record in list order. 100, 300 and 400 were confirmed; 200 was posted
        // but not confirmed; 500 and 999 were not posted at all.
        QCOMPARE(marks, QStringLiteral("101100"));
        // ... also in the race's own file, written before the reply came.
        TvlmDrovoraFileConsolidatorForm reader;
        s_race_info saved;
        // The path is worked out from the race in the current slot, which is still the saved one
        // here. A test in which the screen moves on has to take the race info before that.
        const QString path = store->GetRaceFilePath(*form->Saving->BuildRaceInfo(RACE_CURRENT), false);
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        QVERIFY(reader.ReadFirstRaceBlock(path, saved));
        QString fileMarks;
        for (const TriggerRef &r : std::as_const(saved.timeRecords))
            if (r->id == QLatin1String("100") || r->id == QLatin1String("200"))
                fileMarks += r->id + QLatin1Char('=') + QString::number(r->uploaded) + QLatin1Char(' ');
        QCOMPARE(fileMarks, QStringLiteral("100=1 200=0 "));
    }

    // Two waves, the second started 20 s after the gun, saved right after
    // the stop. Member 200 of wave 2 passes after member 100 of wave 1 but
    // ran faster: the rows posted carry the places of the whole race, the
    // ones the saved-events screen counts from the race file, not the ones
    // each time had as it came in.
    void savedWaveRacePostsThePlacesOfTheWholeRace()
    {
        // The index is the wave number and entry 0 is a filler. Wave 2 starts at 20,000 ms, so
        // member 200's 70,000 ms are 50,000 ms in the wave, faster than the 60,000 of member 100
        // and the 65,000 of member 400, who started with the gun.
        vlmSettingsForm->WaveTimes->WaveList = {{0, 0}, {0, 0}, {20000, 20000}};
        // The wave list belongs to a shared settings form. The guard empties it even when a failed
        // check leaves the test early.
        const auto clearWaves = qScopeGuard([] { vlmSettingsForm->WaveTimes->WaveList.clear(); });
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        SetRaceIdText(race, "Race-008 - 16-05-19 - 10-30N");
        race.start_date_time = QDateTime(QDate(2019, 5, 16), QTime(10, 30));
        // The race has to be running while the records go in, as they do on a race day, and is set
        // to finished just before the save.
        race.state = RACE_STATE_IN_PROGRESS;
        race.racing = true;
        for (const auto &[id, wave, time] : {std::tuple{"100", 1u, 60000u}, {"400", 1u, 65000u}, {"200", 2u, 70000u}}) {
            TriggerRef r = timeRecord(QString::fromLatin1(id), QStringLiteral("U12"), QStringLiteral("M"), time);
            r->waveNo = wave;
            // The records go in through InsertTimeRecord and not straight into the list, so they
            // are handled one by one in the order they pass: 100, 400, 200.
            QCOMPARE(form->InsertTimeRecord(r, true, false), 0);
        }
        race.racing = false;
        race.state = RACE_STATE_FINISHED;
        m_service.setAnswer(QStringLiteral("events/posteventresult/"),
                            WebStandIn::Answer::json(R"([{"memberNumber": 100}, {"memberNumber": 200},)"
                                                     R"( {"memberNumber": 400}])"));
        QSignalSpy finished(form->Uploads, &RaceUploads::RaceUploadFinished);
        QVERIFY(form->Saving->SaveRace());
        QVERIFY(finished.wait(20000));

        TvlmDrovoraFileConsolidatorForm reader;
        s_race_info saved;
        const QString path = store->GetRaceFilePath(*form->Saving->BuildRaceInfo(RACE_CURRENT), false);
        QVERIFY(reader.ReadFirstRaceBlock(path, saved));
        TriggerList shown = saved.timeRecords;
        // Works out the places again from the records read from the file. Each posted row is then
        // compared with this result, so the service and the saved-events screen cannot differ
        // without this test failing.
        CalculateSavedLapsAndPlaces(shown, s_saved_race_calc());
        const QList<QJsonObject> rows = postedRows(m_service.requestsTo(QStringLiteral("events/posteventresult/")));
        QCOMPARE(rows.size(), 3);
        for (const TriggerRef &r : std::as_const(shown)) {
            const QJsonObject row = rowOf(rows, r->id.toInt());
            QCOMPARE(row.value(QStringLiteral("raceInfo")).toObject().value(QStringLiteral("racePlace")).toInt(),
                     int(r->placeOverall));
            QCOMPARE(row.value(QStringLiteral("position")).toInt(), int(r->placeActual));
            // Member 200's 50 s in wave 2 wins.
            QCOMPARE(r->placeOverall, quint16(r->id == QLatin1String("200") ? 1 : r->id == QLatin1String("100") ? 2 : 3));
        }
    }

    // The race screen clears its records for the next race as soon as the
    // race is saved; the service answers later. The files written again
    // with the marks still hold every runner as saved.
    void filesKeepTheRunnersWhenTheScreenMovesOn()
    {
        const TriggerList records = {timeRecord("100", "U12", "M", 12340), timeRecord("300", "U14", "F", 14000)};
        // The place is the position in the list plus one: member 100 gets 1 and member 300 gets 2.
        for (const TriggerRef &r : records)
            r->placeOverall = r->placeActual = quint16(records.indexOf(r) + 1);
        finishedRace(records);
        // The reply is delayed, so the marks arrive after the screen has gone on to the next race.
        // It confirms member 100 alone.
        m_service.setAnswer(QStringLiteral("events/posteventresult/"),
                            WebStandIn::Answer::json(R"([{"memberNumber": 100}])").after(300));
        // Taken before the click, because afterwards the current slot no longer describes this
        // race and the paths below could not be found.
        const RaceInfoRef info = form->Saving->BuildRaceInfo(RACE_CURRENT);
        QSignalSpy finished(form->Uploads, &RaceUploads::RaceUploadFinished);
        form->Lifecycle->SoftButton3Click(); // saves and moves on to the next race
        form->Saving->FinishSave(); // the files are written off the screen's thread
        QVERIFY2(DialogGateway::shownTexts().isEmpty(), qPrintable(DialogGateway::shownTexts().join('|')));
        QVERIFY(form->Engine.TimeLists[0].isEmpty());
        // The test and the screen share these record objects. An upload that went on using them
        // instead of its own copies would write runners without id, name or time into the files.
        QVERIFY(records.at(0)->id.isEmpty()); // the screen cleared its records
        QVERIFY(finished.wait(20000));

        // The race is stored in three places: its own file, the backup and the file of the day.
        // Each one is written again with the marks, so each one could lose the runners.
        for (const QString &path : {store->GetRaceFilePath(*info, false), store->GetBackupRaceFilePath(*info),
                                    store->GetDayFilePath(info->date)}) {
            TvlmDrovoraFileConsolidatorForm reader;
            s_race_info saved;
            QVERIFY2(reader.ReadFirstRaceBlock(path, saved), qPrintable(path));
            // Each runner becomes one line of id, name, age, gender, time, overall place and
            // upload mark. Member 300 ends in 0, as the reply did not name it.
            QStringList runners;
            for (const TriggerRef &r : std::as_const(saved.timeRecords))
                runners << QStringList{r->id,
                                       r->athlete,
                                       r->age,
                                       r->gender,
                                       QString::number(r->time),
                                       QString::number(r->placeOverall),
                                       QString::number(r->uploaded)}
                               .join(QLatin1Char('/'));
            runners.sort();
            QCOMPARE(runners, QStringList({"100/Runner 100/U12/M/12340/1/1", "300/Runner 300/U14/F/14000/2/0"}));
        }
    }

    // A slow service: while it answers, the saved race is edited on the
    // saved-events screen. The marks join the edit in every file of the
    // race; the edit is not written over with the race as it was saved.
    void marksJoinAnEditMadeWhileTheServiceAnswers()
    {
        const TriggerList records = {timeRecord("100", "U12", "M", 12340), timeRecord("200", "U12", "M", 13000),
                                     timeRecord("300", "U14", "F", 14000)};
        for (const TriggerRef &r : records)
            r->placeOverall = r->placeActual = quint16(records.indexOf(r) + 1);
        finishedRace(records);
        // The first batch's answer is held until the edit is made; runner
        // 300's group (another age group) is posted after it and not taken.
        m_service.setAnswerOnce(QStringLiteral("events/posteventresult/"),
                                WebStandIn::Answer::json(R"([{"memberNumber": 100}, {"memberNumber": 200}])")
                                    .heldAfter(0));
        m_service.setAnswer(QStringLiteral("events/posteventresult/"), WebStandIn::Answer::json("[]"));
        const RaceInfoRef info = form->Saving->BuildRaceInfo(RACE_CURRENT);
        QSignalSpy finished(form->Uploads, &RaceUploads::RaceUploadFinished);
        form->Lifecycle->SoftButton3Click();
        form->Saving->FinishSave();
        // Waits until the first post has reached the service. From here on the upload is under way
        // and its reply is held, which is the moment at which the edit has to be made.
        QTRY_VERIFY_WITH_TIMEOUT(!m_service.requestsTo(QStringLiteral("events/posteventresult/")).isEmpty(), 20000);

        {
            // Kept in an inner block, so the screen is closed and destroyed, and its edit is
            // finished, before the reply is released.
            TvlmDrovoraSavedEventsForm saved;
            saved.resize(1600, 700);
            saved.show();
            int entry = -1;
            // The first FixedEntries items of the box are not saved races. The race is looked up
            // by its id rather than by position, and an item may have no race behind it, hence the
            // null check before raceId is read.
            for (int i = TvlmDrovoraSavedEventsForm::FixedEntries; i < saved.ComboBoxRace->count(); ++i)
                if (saved.RaceOfEntry(i) && saved.RaceOfEntry(i)->raceId == info->raceId)
                    entry = i;
            QVERIFY(entry >= 0);
            saved.ComboBoxRace->setCurrentIndex(entry);
            // The handler is called directly after the index is set, so the race is loaded
            // whichever signal of the box it is connected to.
            saved.ComboBoxRaceChange();
            QVERIFY(saved.RaceEditable);
            QTest::keyClicks(saved.Header->EditComments, QStringLiteral("Windy"));
            // Runner 100 did not finish after all: runner 200 wins.
            for (const TriggerRef &r : std::as_const(saved.ShownTimeRecords))
                if (r->id == QLatin1String("100"))
                    saved.MenuRecord = r;
            QVERIFY(saved.MenuRecord);
            saved.StatusMenuClick(QStringLiteral("DNF"));
            saved.close();
        }
        // Without this check a reply that slipped through early would turn the test into one where
        // the edit simply comes last.
        QVERIFY(!finished.count());
        m_service.releaseHeld();
        QVERIFY(finished.wait(20000));

        for (const QString &path : {store->GetRaceFilePath(*info, false), store->GetBackupRaceFilePath(*info),
                                    store->GetDayFilePath(info->date)}) {
            TvlmDrovoraFileConsolidatorForm reader;
            s_race_info stored;
            QVERIFY2(reader.ReadFirstRaceBlock(path, stored), qPrintable(path));
            // The backup is the race screen's own: the screen never saw the edit.
            const bool edited = path != store->GetBackupRaceFilePath(*info);
            QCOMPARE(stored.comments, edited ? QStringLiteral("Windy") : QString());
            QStringList runners;
            for (const TriggerRef &r : std::as_const(stored.timeRecords))
                runners << QStringList{r->id, r->status, QString::number(r->placeOverall), QString::number(r->uploaded)}
                               .join(QLatin1Char('/'));
            runners.sort();
            // In the edited files member 100 is DNF with place 0, and 200 and 300 move up to 1 and
            // 2. The backup keeps places 1, 2 and 3. The last figure is the upload mark and is the
            // same in both: 1 for 100 and 200, and 0 for 300.
            const QStringList expected = edited ? QStringList{"100/DNF/0/1", "200/OK/1/1", "300/OK/2/0"}
                                                : QStringList{"100/OK/1/1", "200/OK/2/1", "300/OK/3/0"};
            QCOMPARE(runners, expected);
        }
    }

    // The save writes the race's times into today's cached results.
    void savedRaceTimesReachTodaysResults()
    {
        // Has the guid and heat type of the result that init put into today's list, and the age
        // and gender of runner 100, so the race's time can find its way to that result.
        s_event_guids event;
        event.eventGuid = EventGuid;
        event.eventType = QStringLiteral("5000m");
        event.heatType = QStringLiteral("Heat_A");
        event.age = QStringLiteral("U12");
        event.gender = QStringLiteral("M");
        vlmWebForm->Events->TodayEventList = {event};
        form->Selection->EventListShown = true;
        finishedRace({timeRecord("100", "U12", "M", 12345)}); // wave time 11,345 ms
        QVERIFY(form->Saving->SaveRace());
        // The entry from init had no value. It is filled in place with the wave time, 11,345 ms
        // cut to hundredths and written as 11.340.
        QCOMPARE(vlmWebForm->Events->TodayResultList.at(0).eventResult, QStringLiteral("11.340"));
        QList<s_event_result_guids> cached;
        WebResultsCache::ReadResultCacheFile(cached, WebResultsCache::TodayCacheDate());
        // Still one result: the save changes the known entry and does not add a second one for the
        // same member.
        QCOMPARE(cached.size(), 1);
        QCOMPARE(cached.at(0).eventResult, QStringLiteral("11.340"));
    }

    // The upload's lookup downloads the event's results (member 200 is not
    // in today's list yet), where the service still holds member 100's old
    // time. Today's results, and their cache, end with the race's time.
    void uploadLeavesTheRaceTimesInTodaysResults()
    {
        s_event_guids event;
        event.eventGuid = EventGuid;
        event.eventType = QStringLiteral("5000m");
        event.heatType = QStringLiteral("Heat_A");
        event.age = QStringLiteral("U12");
        event.gender = QStringLiteral("M");
        vlmWebForm->Events->TodayEventList = {event};
        form->Selection->EventListShown = true;
        // The reply gives member 100 a time of 9.990. If the downloaded list had the last word,
        // this old time would replace the race's 11.340 in today's results.
        m_service.setAnswer(QStringLiteral("events/geteventresultsbyevent/"),
                            WebStandIn::Answer::json(R"([{"eventResult": "9.990", "eventResultGuid": "res-100",)"
                                                     R"( "firstname": "Ann", "memberGuid": "guid-100",)"
                                                     R"( "membershipNumber": "100", "surname": "Bee",)"
                                                     R"( "heattype": "Heat_A"}])"));
        finishedRace({timeRecord("100", "U12", "M", 12345), timeRecord("200", "U12", "M", 13000)});
        QSignalSpy finished(form->Uploads, &RaceUploads::RaceUploadFinished);
        QVERIFY(form->Saving->SaveRace());
        QVERIFY(finished.wait(20000));
        // Makes sure that the download took place. Without it the old time would never have been a
        // danger and the checks below would prove nothing.
        QVERIFY(!m_service.requestsTo(QStringLiteral("events/geteventresultsbyevent/")).isEmpty());
        auto timeOf100 = [](const QList<s_event_result_guids> &list) {
            for (const s_event_result_guids &r : list)
                if (r.membershipNumber == QLatin1String("100"))
                    return r.eventResult;
            // A text that no result has, so a lost entry can be told from a wrong time when the
            // comparison fails.
            return QStringLiteral("(none)");
        };
        QCOMPARE(timeOf100(vlmWebForm->Events->TodayResultList), QStringLiteral("11.340"));
        // Read from disk, since memory and cache file could end up with different times.
        QList<s_event_result_guids> cached;
        WebResultsCache::ReadResultCacheFile(cached, WebResultsCache::TodayCacheDate());
        QCOMPARE(timeOf100(cached), QStringLiteral("11.340"));
    }

    // A gated race uploads each lane's time record as the grid shows it,
    // not the lane record (no time, no place).
    void gatedRaceUploadsTheLaneTimes()
    {
        TRegForm->RFIDLayout = 0; // Sprints
        // With this off the raw time is the result: member 100 goes up with 15.300 and not with
        // the wave time of 14.300.
        TRegForm->UploadHC = false;
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        const QList<std::tuple<int, QString, quint32, quint16>> lanes = {{1, QStringLiteral("100"), 15300, 3},
                                                                         {2, QStringLiteral("200"), 12100, 1},
                                                                         {3, QStringLiteral("400"), 14000, 2}};
        TriggerList records;
        for (const auto &[lane, id, time, place] : lanes) {
            // The lane number is the index, so entry 0 is not filled. The lane record says who
            // runs there; time and place are in the time record alone, so a row built from the
            // lane record would lack both.
            s_member_data &m = race.members[size_t(lane)];
            m.membershipnumber = id;
            m.guid = QStringLiteral("guid-") + id;
            m.agegroup = QStringLiteral("U12");
            m.gender = QStringLiteral("M");
            TriggerRef r = timeRecord(id, "U12", "M", time);
            r->lane = lane;
            r->placeActual = r->placeOverall = place;
            records << r;
        }
        finishedRace(records);
        // Has to follow finishedRace, since the grid takes its times from the list filled there,
        // and has to come before the upload that uses the grid's view.
        form->RebuildRaceGrid();
        QSignalSpy finished(form->Uploads, &RaceUploads::RaceUploadFinished);
        // Starts the upload directly and not through SaveRace, as the files of the race are not
        // checked here.
        form->Uploads->UploadRaceOnSave();
        QVERIFY(finished.wait(20000));

        QStringList posted;
        for (const QJsonObject &r : postedRows(m_service.requestsTo(QStringLiteral("events/posteventresult/"))))
            posted
                << QStringLiteral("%1 lane %2: %3 place %4")
                       .arg(r.value(QStringLiteral("memberNumber")).toInt())
                       .arg(r.value(QStringLiteral("raceInfo")).toObject().value(QStringLiteral("laneNumber")).toInt())
                       .arg(r.value(QStringLiteral("result")).toDouble(), 0, 'f', 3)
                       .arg(r.value(QStringLiteral("position")).toInt());
        posted.sort();
        QCOMPARE(posted, QStringList({"100 lane 1: 15.300 place 3", "200 lane 2: 12.100 place 1",
                                      "400 lane 3: 14.000 place 2"}));
    }

    // The wave time is the result when uploadHC is on or the layout is 3; otherwise it is the raw
    // time. The heat type is the heat text, with the division after an underscore if there is one.
    // With a single pack the record's category takes its place and division B is left out.
    void rowResultAndHeat_data()
    {
        QTest::addColumn<bool>("uploadHC");
        QTest::addColumn<int>("layout");
        QTest::addColumn<bool>("singlePack");
        QTest::addColumn<QString>("division");
        QTest::addColumn<QString>("category");
        QTest::addColumn<double>("result");
        QTest::addColumn<QString>("heatType");
        // Time 12,345 ms, wave time 11,345 ms: cut to hundredths.
        QTest::newRow("Upload HC: wave time") << true << 1 << false << "A"
                                              << "" << 11.34 << "Heat_A";
        QTest::newRow("raw time") << false << 1 << false << ""
                                  << "" << 12.34 << "Heat";
        QTest::newRow("lap and wave mode: wave time") << false << 3 << false << ""
                                                      << "" << 11.34 << "Heat";
        QTest::newRow("single pack, category 5km_Open") << false << 1 << true << "B"
                                                        << "5km_Open" << 12.34 << "5km_Open";
        QTest::newRow("single pack, category 5km") << false << 1 << true << "B"
                                                   << "5km" << 12.34 << "5km";
    }
    // What decides a row's result and heat type.
    void rowResultAndHeat()
    {
        QFETCH(bool, uploadHC);
        QFETCH(int, layout);
        QFETCH(bool, singlePack);
        QFETCH(QString, division);
        QFETCH(QString, category);
        QFETCH(double, result);
        QFETCH(QString, heatType);
        TRegForm->UploadHC = uploadHC;
        TRegForm->RFIDLayout = layout;
        // On in every row, so the layout decides. In the rows with layout 1 it must have no effect
        // on the result.
        TRegForm->RFIDUseLapAndWaveTime = true;
        TRegForm->SinglePackEvent = singlePack;
        form->DivisionBoxText = division;
        TriggerRef record = timeRecord("100", "U12", "M", 12345);
        record->event = QStringLiteral("5000m");
        record->category = category;
        finishedRace({record});
        QSignalSpy finished(form->Uploads, &RaceUploads::RaceUploadFinished);
        // The settings above are read for this upload, so they all have to be in place before it
        // starts.
        form->Uploads->UploadRaceOnSave();
        QVERIFY(finished.wait(20000));
        const QList<QJsonObject> rows = postedRows(m_service.requestsTo(QStringLiteral("events/posteventresult/")));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).value(QStringLiteral("result")).toDouble(), result);
        QCOMPARE(rows.at(0).value(QStringLiteral("heatType")).toString(), heatType);
    }

    // Two races saved in quick succession: the second waits for the first,
    // so neither takes the other's lookups for the service being down.
    void racesSavedBackToBack()
    {
        // Member 100 is left out of both races: its result is already known, and the other members
        // have to be looked up.
        const TriggerList first = {timeRecord("200", "U12", "M", 13000), timeRecord("300", "U14", "F", 14000)};
        const TriggerList second = {timeRecord("400", "U12", "M", 15000), timeRecord("500", "U12", "M", 16000)};
        m_service.setAnswer(QStringLiteral("events/posteventresult/"),
                            WebStandIn::Answer::json(R"([{"memberNumber": 200}, {"memberNumber": 300},)"
                                                     R"( {"memberNumber": 400}, {"memberNumber": 500}])"));
        QSignalSpy finished(form->Uploads, &RaceUploads::RaceUploadFinished);
        finishedRace(first);
        form->Uploads->UploadRaceOnSave();
        // finishedRace adds to the list, so the first race's records have to go before the second
        // is set up. The first upload may still be running and must not depend on this list any
        // more.
        form->Engine.TimeLists[0].clear();
        finishedRace(second);
        form->Uploads->UploadRaceOnSave();
        // Waits for the count and not for a single signal, because the second signal could come
        // before a second wait() had begun.
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 20000);
        QVERIFY(DialogGateway::shownTexts().isEmpty());
        // The marks must reach the record objects of both races, also those that are no longer in
        // the time list.
        for (const TriggerRef &r : first + second)
            QCOMPARE(r->uploaded, quint8(1));
        QStringList members;
        for (const QJsonObject &r : postedRows(m_service.requestsTo(QStringLiteral("events/posteventresult/"))))
            members << QString::number(r.value(QStringLiteral("memberNumber")).toInt());
        members.sort();
        QCOMPARE(members, QStringList({"200", "300", "400", "500"}));
    }

    void offlineQuestion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("stillOn");
        QTest::newRow("Yes") << QStringLiteral("Yes") << false;
        QTest::newRow("No") << QStringLiteral("No") << true;
    }
    // With the service unreachable, the first lookup that must download
    // asks whether to switch the online race functions off.
    void offlineQuestion()
    {
        QFETCH(QString, answer);
        QFETCH(bool, stillOn);
        // Both switches start on, so that a Yes can be seen to turn them off and a No to leave
        // them alone.
        TRegForm->SetAutoWebUpload(true);
        TRegForm->SetStartLineProcess(true);
        // Neither member has a result in today's list, so their lookup has to go to the service.
        const TriggerList records = {timeRecord("300", "U14", "F", 14000), timeRecord("200", "U12", "M", 13000)};
        finishedRace(records);
        m_service.stop();
        DialogGateway::addAnswer(QStringLiteral("You do not seem to be connected to the internet."), answer);
        // This message is not expected: the count of shown texts below allows the question and
        // nothing else.
        DialogGateway::addAnswer(QStringLiteral("Could not connect to server"), QStringLiteral("OK"));
        QSignalSpy finished(form->Uploads, &RaceUploads::RaceUploadFinished);
        // The save itself must succeed without the service; just the upload that follows it
        // depends on the connection.
        QVERIFY(form->Saving->SaveRace());
        QVERIFY(finished.wait(20000));
        // Started again before the checks, because a failed check returns at once and would leave
        // the service down.
        QVERIFY(m_service.start(m_service.port()) != 0);

        const QStringList shown = DialogGateway::shownTexts();
        QCOMPARE(shown.size(), 1); // the question only: nothing was built, nothing posted
        QCOMPARE(shown.at(0), QStringLiteral("You do not seem to be connected to the internet.\n\nYou can try "
                                             "uploading this race again from the saved events screen once you "
                                             "have reconnected.\n\nDo you want to turn off online race functions "
                                             "for now?"));
        QCOMPARE(TRegForm->AutoWebUpload, stillOn);
        QCOMPARE(TRegForm->StartLineProcess, stillOn);
        // The records stay unmarked after either answer, which keeps the race open for a later
        // upload from the saved events screen.
        for (const TriggerRef &r : records)
            QCOMPARE(r->uploaded, quint8(0));
    }

    // A record goes up "Upload Delay" after it was taken, one record a
    // tick, with its texts.
    void liveUploadAfterTheDelay()
    {
        // This setting and the description below make up the Source text "Checkpoint - North
        // Gate".
        TRegForm->UseRFIDRaceScreenAsCheckpoint = true;
        TRegForm->ComputerDescription = QStringLiteral("North Gate");
        form->EventNameText = QStringLiteral("Race-007");
        // This record has the same text as id and RFID and a full name without its parts. It
        // covers two rules: an ID equal to the RFID is posted empty, and "Jane Citizen" is split
        // into first name and surname.
        TriggerRef jane = timeRecord("T1", "U12", "F", 61000);
        jane->rfid = QStringLiteral("T1");
        jane->athlete = QStringLiteral("Jane Citizen");
        jane->placeOverall = 3;
        jane->lap = 2;
        // The opposite case: the id 200 differs from the RFID E200 and is posted, and the separate
        // names P and Rogers are used instead of the athlete text.
        TriggerRef prince = timeRecord("200", "U12", "M", 62000);
        prince->rfid = QStringLiteral("E200");
        prince->athlete = QStringLiteral("Prince");
        prince->firstName = QStringLiteral("P");
        prince->surname = QStringLiteral("Rogers");
        startLiveUpload({jane, prince}, 30000);

        const quint32 taken = form->RaceClock();
        // One second short of the 30,000 ms delay. The ticks that follow look at a record that is
        // close to due and must leave it alone; one more second makes both records due.
        advanceRaceClock(29000);
        QCOMPARE(form->RaceClock() - taken, quint32(29000));
        waitTicks(3);
        QVERIFY(liveIds().isEmpty()); // not due yet
        advanceRaceClock(1000);
        // The list has to be seen with T1 alone before E200 joins it, which shows that the two are
        // not sent in one tick.
        QTRY_COMPARE_WITH_TIMEOUT(liveIds(), QStringList{QStringLiteral("T1")}, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(liveIds(), QStringList({QStringLiteral("T1"), QStringLiteral("E200")}), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(jane->rfidUploaded && prince->rfidUploaded, 10000);
        // Further ticks with nothing left to send. A record whose mark was ignored would be posted
        // again here.
        waitTicks(3);
        QCOMPARE(liveIds().size(), 2); // each once

        const auto posts = m_service.requestsTo(QStringLiteral("adventure/postadventureracedata/"));
        const QJsonObject first = QJsonDocument::fromJson(posts.at(0).body).object();
        // The number of fields is fixed, so a field added to the message or dropped from it shows
        // up here.
        QCOMPARE(first.keys().size(), 22);
        QCOMPARE(first.value("Eventname").toString(), QStringLiteral("Race-007"));
        // The expected date uses the same default locale, because the short month name depends on
        // it.
        QCOMPARE(first.value("EventDate").toString(), QLocale().toString(QDate(2019, 5, 16), "dd MMM yyyy"));
        QCOMPARE(first.value("ID").toString(), QString()); // the same as the RFID
        QCOMPARE(first.value("Firstname").toString(), QStringLiteral("Jane"));
        QCOMPARE(first.value("Surname").toString(), QStringLiteral("Citizen"));
        QCOMPARE(first.value("OutrightPlace").toString(), QStringLiteral("3"));
        QCOMPARE(first.value("Lap").toString(), QStringLiteral("2"));
        // Times go up as whole milliseconds in text form, and the wave time is 1000 below the race
        // time.
        QCOMPARE(first.value("RaceTime").toString(), QStringLiteral("61000"));
        QCOMPARE(first.value("WaveTime").toString(), QStringLiteral("60000"));
        QCOMPARE(first.value("Source").toString(), QStringLiteral("Checkpoint - North Gate"));
        const QJsonObject second = QJsonDocument::fromJson(posts.at(1).body).object();
        QCOMPARE(second.value("ID").toString(), QStringLiteral("200"));
        QCOMPARE(second.value("Firstname").toString(), QStringLiteral("P"));
        QCOMPARE(second.value("Surname").toString(), QStringLiteral("Rogers"));
    }

    // A time posted live keeps its mark in the race's backup, which the
    // recovery after a crash reads, so it is not posted again.
    void liveUploadMarkReachesTheBackup()
    {
        TriggerRef jane = timeRecord("T1", "U12", "F", 61000);
        jane->rfid = QStringLiteral("T1");
        // The delay keeps the record unposted until the clock is moved, so the first backup is
        // written while the mark is still 0.
        startLiveUpload({jane}, 1000);
        form->SetSaveNeeded(); // the backup as the race took the time
        form->Saving->TimerSaveTimer();
        // The backups are written in the background, so the file can be relied on only after this
        // wait.
        form->Saving->WaitForBackups();
        advanceRaceClock(1000);
        QTRY_VERIFY_WITH_TIMEOUT(jane->rfidUploaded, 10000);
        // SetSaveNeeded is not called a second time. The live upload itself has to ask for the new
        // backup; without that the file would keep the mark 0 and the time would be posted again
        // after a recovery.
        form->Saving->TimerSaveTimer();
        form->Saving->WaitForBackups();
        TvlmDrovoraFileConsolidatorForm reader;
        s_race_info saved;
        const QString path = store->GetBackupRaceFilePath(*form->Saving->BuildRaceInfo(RACE_CURRENT));
        QVERIFY2(reader.ReadFirstRaceBlock(path, saved), qPrintable(path));
        QCOMPARE(saved.timeRecords.size(), 1);
        // Reads the mark of the live upload, rfidUploaded, which is separate from uploaded, the
        // mark of a saved race.
        QCOMPARE(saved.timeRecords.at(0)->rfidUploaded, quint8(1));
    }

    void liveUploadSwitchedOff_data()
    {
        QTest::addColumn<bool>("meetManager");
        QTest::newRow("RFID Upload Results off") << false;
        QTest::newRow("Meet Manager mode") << true;
    }
    void liveUploadSwitchedOff()
    {
        QFETCH(bool, meetManager);
        // The record is due at once, so the delay cannot be the reason that nothing is posted. The
        // switches are changed after this call, since it turns the upload setting on itself.
        startLiveUpload({timeRecord("100", "U12", "M", 61000)}, 0);
        if (meetManager) {
            // Set together with layout 0, while RFIDUploadResults stays on, so the mode alone has
            // to stop the upload.
            TRegForm->UseMeetManagerFile = true;
            TRegForm->RFIDLayout = 0;
        } else {
            TRegForm->RFIDUploadResults = false;
        }
        waitTicks(3); // the timer keeps running
        QVERIFY(liveIds().isEmpty());
    }

    // The service hangs on a post, then is stopped for 30 s (test clock),
    // then comes back: one post at a time, the event loop never waits for
    // the service, and every record arrives once after it is back.
    void liveUploadWhileTheServiceIsDown()
    {
        TriggerList records;
        for (int i = 0; i < 4; ++i) {
            // The times differ by one millisecond and the RFIDs run from E100 to E103, so each
            // post can be traced back to its record.
            records << timeRecord(QString::number(100 + i), "U12", "M", 61000 + i);
            records.last()->rfid = QStringLiteral("E%1").arg(100 + i);
        }
        // The longest gap between two turns of the event loop (real time).
        QElapsedTimer clock;
        qint64 last = 0;
        // Declared before probe, so this value and last outlive the timer that writes to them.
        qint64 longest = 0;
        QTimer probe;
        probe.setInterval(10);
        // The probe fires every 10 ms as long as the loop turns. If something holds the loop for
        // 500 ms, the next call sees a gap of at least that and keeps it as the longest. Real time
        // is used, since the test clock jumps by whole seconds.
        connect(&probe, &QTimer::timeout, this, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        probe.start();

        // Applies to the first post alone, which then stays open until its time-out; later posts
        // are answered normally.
        m_service.setAnswerOnce(QStringLiteral("adventure/postadventureracedata/"), WebStandIn::Answer::never());
        startLiveUpload(records, 0);
        QTRY_COMPARE_WITH_TIMEOUT(liveIds().size(), 1, 10000);
        waitTicks(5);
        // Four records are due and five more ticks have passed, yet there is still one post: the
        // upload under way holds the others back.
        QCOMPARE(liveIds().size(), 1); // no second post while one is under way
        // The time-out is measured on the test clock, so no real waiting is needed.
        PlatformClock::advance(11000); // the held post times out
        QTRY_VERIFY_WITH_TIMEOUT(!form->Uploads->LiveUploadBusy, 10000);
        // A post without an answer leaves its record unmarked, which is what makes it go up again
        // later.
        QCOMPARE(records.at(0)->rfidUploaded, quint8(0));

        m_service.stop();
        // Fifteen steps of 2 s make up the 30 s. A tick after each step gives the upload the
        // chance to try again at the new time.
        for (int s = 0; s < 30; s += 2) {
            PlatformClock::advance(2000);
            waitTicks(1);
        }
        // More than one failure shows that the upload goes on trying and does not give up after
        // the first.
        QVERIFY(form->Uploads->LiveUploadFailures > 1);
        for (const TriggerRef &r : std::as_const(records))
            QCOMPARE(r->rfidUploaded, quint8(0));

        QVERIFY(m_service.start(m_service.port()) != 0);
        // Drops the request that hung at the beginning. The list below would otherwise hold the
        // first record twice although it was accepted once.
        m_service.clearRequests();
        QElapsedTimer deadline;
        deadline.start();
        auto allUp = [&records] {
            for (const TriggerRef &r : std::as_const(records))
                if (!r->rfidUploaded)
                    return false;
            return true;
        };
        // The test clock moves 2 s a turn, so pauses measured on it pass quickly. The limit of 30
        // s is real time and ends the loop if a record does not get through.
        while (!allUp() && deadline.elapsed() < 30000) {
            PlatformClock::advance(2000);
            waitTicks(1);
        }
        QVERIFY(allUp());
        // Three more ticks after the last mark, in which a second post of the same record would
        // show.
        waitTicks(3);
        QStringList ids = liveIds();
        ids.sort();
        QCOMPARE(ids, QStringList({"E100", "E101", "E102", "E103"}));
        probe.stop();
        qInfo("longest event-loop gap: %lld ms", longest);
        // Generous for a loaded machine: a post that waited for the
        // service would hold the loop for the whole time-out or for ever.
        QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));
    }

    // The expected groups are the events whose results must be requested. The first row shows that
    // ages and genders are combined: U12/M and U14/F name two ages and two genders, so U12/F and
    // U14/M are fetched as well, while U16/M is left out.
    void hcDownload_data()
    {
        QTest::addColumn<QStringList>("recordGroups"); // age/gender of the time records
        QTest::addColumn<QString>("ageBox");           // chosen age ("" for item 0)
        QTest::addColumn<QStringList>("expected");     // events fetched, by age/gender
        QTest::addColumn<QString>("question");         // "" none, else the answer given
        QTest::newRow("ages and genders of the records")
            << QStringList{"U12/M", "U14/F"} << QString() << QStringList{"U12/F", "U12/M", "U14/F", "U14/M"}
            << QString();
        // An age without a gender takes in both genders of that age.
        QTest::newRow("age chosen") << QStringList{} << QStringLiteral("U14") << QStringList{"U14/F", "U14/M"}
                                    << QString();
        // With nothing to narrow the choice, all five groups of the 5000m are fetched.
        QTest::newRow("nothing chosen, no records")
            << QStringList{} << QString() << QStringList{"U12/F", "U12/M", "U14/F", "U14/M", "U16/M"} << QString();
        QTest::newRow("eleven events asked, No") << QStringList{} << QString() << QStringList{} << QStringLiteral("No");
        // The expected list is empty here and is filled in the test, since the eleven groups are
        // made there.
        QTest::newRow("eleven events asked, Yes")
            << QStringList{} << QString() << QStringList{} << QStringLiteral("Yes");
    }
    // Which of today's events "Download HC" fetches, and the race
    // recalculated afterwards with what came back.
    void hcDownload()
    {
        QFETCH(QStringList, recordGroups);
        QFETCH(QString, ageBox);
        QFETCH(QStringList, expected);
        QFETCH(QString, question);
        QStringList groups = {"U12/M", "U12/F", "U14/M", "U14/F", "U16/M"};
        if (!question.isEmpty()) {
            groups.clear();
            // Makes A0/M to A10/M, eleven events, the same number at which the race list's
            // download starts to ask.
            for (int i = 0; i < 11; ++i)
                groups << QStringLiteral("A%1/M").arg(i);
            // After No the list stays empty, so not a single result request may be made.
            if (question == QLatin1String("Yes"))
                expected = groups;
        }
        QJsonArray events;
        int n = 0;
        for (const QString &g : groups) {
            const QStringList ag = g.split(QLatin1Char('/'));
            // The number fills the last three digits, so the events end in 000, 001 and so on. The
            // event added after the loop ends in 999 and cannot clash with them.
            const QString guid =
                QStringLiteral("5f0c3a1e-0000-4000-8000-0000000e1%1").arg(n++, 3, 10, QLatin1Char('0'));
            events.append(QJsonObject{{"eventGuid", guid},
                                      {"eventType", "5000m"},
                                      {"heatType", "Heat"},
                                      {"age", ag.at(0)},
                                      {"gender", ag.at(1)}});
        }
        // The same age and gender as one of the groups but another event type. If it were fetched,
        // U12/M would turn up once too often in the list below.
        events.append(QJsonObject{{"eventGuid", "5f0c3a1e-0000-4000-8000-0000000e1999"},
                                  {"eventType", "100m"},
                                  {"heatType", "Heat"},
                                  {"age", "U12"},
                                  {"gender", "M"}});
        m_service.setAnswer(QStringLiteral("events/geteventsforcentre/"),
                            WebStandIn::Answer::json(QJsonDocument(events).toJson(QJsonDocument::Compact)));
        // Set without a guid, so the results request of each event gets this same reply.
        m_service.setAnswer(
            QStringLiteral("events/geteventresultsbyevent/"),
            WebStandIn::Answer::json(R"([{"eventResultGuid": "r-1", "memberGuid": "guid-100", "membershipNumber": )"
                                     R"("100", "eventResult": "12.0", "firstname": "Al", "surname": "Smith", )"
                                     R"("handicapSetup": {"ObjectId": "hc-9", "TimeHC": "30"}}])"));
        if (!question.isEmpty())
            DialogGateway::addAnswer(QStringLiteral("About to download 11 events"), question);

        // Each record is alone in its age and gender group. The recalculation therefore has to
        // give each of them place 1, although their times are equal.
        TriggerList records;
        for (const QString &g : recordGroups) {
            const QStringList ag = g.split(QLatin1Char('/'));
            records << timeRecord(QString::number(100 + records.size()), ag.at(0), ag.at(1), 12000);
        }
        finishedRace(records);
        form->SelectionPanel->PanelAgeGender->show();
        // The empty item 0 stands for no age chosen. The rows with an age look it up by text, so
        // U14 gives index 2.
        form->SelectionPanel->ComboBoxAge->addItems({QString(), QStringLiteral("U12"), QStringLiteral("U14")});
        form->SelectionPanel->ComboBoxAge->setCurrentIndex(
            ageBox.isEmpty() ? 0 : form->SelectionPanel->ComboBoxAge->findText(ageBox));
        // The events are chosen by this name, so a wrong one would make the test fail further down
        // without showing why.
        QCOMPARE(form->GetCurrentEventName(), QStringLiteral("5000m"));

        QSignalSpy finished(form->Uploads, &RaceUploads::HCDownloadFinished);
        form->Uploads->ButtonUpdateHCClick();
        QVERIFY(finished.wait(20000));

        QStringList fetched;
        // Leads each request back to its event through the guid in the path. An event fetched
        // twice would appear twice and fail the comparison.
        for (const auto &request : m_service.requestsTo(QStringLiteral("events/geteventresultsbyevent/"))) {
            for (const QJsonValue &v : events) {
                const QJsonObject e = v.toObject();
                if (request.path.contains(e.value("eventGuid").toString()))
                    fetched << e.value("age").toString() + QLatin1Char('/') + e.value("gender").toString();
            }
        }
        fetched.sort();
        expected.sort();
        QCOMPARE(fetched, expected);
        if (!question.isEmpty())
            QVERIFY(DialogGateway::shownTexts().constFirst().startsWith(
                QStringLiteral("About to download 11 events\n\nThis could take a while")));
        if (!expected.isEmpty()) {
            // The handicap set-ups are in today's results and its cache.
            bool found = false;
            // One match is enough, since each event's reply carries the same set-up.
            for (const s_event_result_guids &r : std::as_const(vlmWebForm->Events->TodayResultList))
                found = found || r.ObjectId == QLatin1String("hc-9");
            QVERIFY(found);
            QVERIFY(QFileInfo::exists(QDir(WebResultsCache::DayCacheFolder(WebResultsCache::TodayCacheDate()))
                                          .filePath(QStringLiteral("results.dat"))));
        }
        // The race was recalculated: its records have their places.
        for (const TriggerRef &r : std::as_const(records))
            QCOMPARE(r->placeActual, quint16(1));
    }

    void hcDownloadWithoutMatchingEvent()
    {
        // The service answers properly but has no events. This is a different case from a service
        // that cannot be reached.
        m_service.setAnswer(QStringLiteral("events/geteventsforcentre/"), WebStandIn::Answer::json("[]"));
        DialogGateway::addAnswer(QStringLiteral("No HC data to download."), QStringLiteral("OK"));
        finishedRace({});
        QSignalSpy finished(form->Uploads, &RaceUploads::HCDownloadFinished);
        form->Uploads->ButtonUpdateHCClick();
        // The signal has to come also when there is nothing to fetch, so whoever waits for the end
        // of the download is not left waiting.
        QVERIFY(finished.wait(20000));
        QCOMPARE(DialogGateway::shownTexts(), QStringList{QStringLiteral("No HC data to download.")});
        QVERIFY(m_service.requestsTo(QStringLiteral("events/geteventresultsbyevent/")).isEmpty());
    }
};

VELMORA_TEST_MAIN(TestRaceUpload)
#include "tst_raceupload.moc"

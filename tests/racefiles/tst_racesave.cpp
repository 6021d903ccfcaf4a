#include "TestSupport.h"

#include "../radio/RadioTestBench.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/SystemTimer.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "core/Pc_file.h"
#include "racefiles/BackupSnapshotWriter.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racefiles/vlmDrovoraRaceReload.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "web/vlmStatistics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

using namespace RadioTestBench;

namespace {

TriggerRef timeRecord(const QString &id, quint32 time, quint32 source = 0, qint32 lane = 0)
{
    auto r = NewTimeRecord();
    r->id = id;
    r->athlete = QStringLiteral("Runner ") + id;
    r->time = time;
    r->lapTime = qint32(time);
    r->source = source;
    r->lane = lane;
    r->status = QStringLiteral("OK");
    return r;
}

QStringList idsOf(const TriggerList &list)
{
    QStringList ids;
    for (const TriggerRef &r : list)
        ids << r->id + QLatin1Char('/') + r->status;
    return ids;
}

// The records of a file's first block, as a fresh reader sees them.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TriggerList readBack(const QString &path)
{
    TvlmDrovoraFileConsolidatorForm reader;
    s_race_info race;
    if (!QFileInfo(path).isFile() || !reader.ReadFirstRaceBlock(path, race))
        return {};
    return race.timeRecords;
}

} // namespace

// The race save through the pack race files, the periodic backup of the
// racing slots, the reload of the CURRENT race and "Restart last race".
class TestRaceSave : public QObject
{
    Q_OBJECT

    TvlmDrovoraForm *form = nullptr;
    TvlmDrovoraFileConsolidatorForm *store = nullptr;

    s_race_data &current() { return form->Engine.RaceSlots[RACE_CURRENT]; }

    void startSlot(int slot)
    {
        s_race_data &race = form->Engine.RaceSlots[size_t(slot)];
        race.state = RACE_STATE_IN_PROGRESS;
        race.racing = true;
        race.start_date_time = PlatformClock::now();
        race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock());
    }

    // A finished race of three records, as the save click finds it.
    RaceInfoRef finishRaceOfThree()
    {
        startSlot(RACE_CURRENT);
        form->EventBoxName = QStringLiteral("5000m");
        for (int i = 1; i <= 3; ++i)
            form->InsertTimeRecord(timeRecord(QString::number(i), quint32(i * 1000)), true, true);
        current().state = RACE_STATE_FINISHED;
        return form->Saving->BuildRaceInfo(RACE_CURRENT);
    }

    QString backupOf(int slot) { return store->GetBackupRaceFilePath(*form->Saving->BuildRaceInfo(slot)); }
    // One backup tick, and the wait for what it queued to reach the disk.
    void tick()
    {
        form->Saving->TimerSaveTimer();
        form->Saving->WaitForBackups();
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
        il = new Til;
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmStats = new TvlmStats();
        vlmSettingsForm = new TvlmSettingsForm();
        vlmSharedRaceForm = new TvlmSharedRaceForm();
        TSerial = new TTSerial();
    }

    void init()
    {
        reset();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        TRegForm->SetCentreName(QStringLiteral("Harbour"));
        TRegForm->SetCentreSeason(QStringLiteral("2026"));
        QDir(GetPackFolder(QStringLiteral("Harbour"), QStringLiteral("2026"))).removeRecursively();
        TRegForm->RFIDLayout = 1;
        TRegForm->NGNumberOfLanes = 8;
        vlmDrovoraFileConsolidatorForm = store = new TvlmDrovoraFileConsolidatorForm;
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        form->Saving->TimerSave->stop(); // ticked by hand
        form->InitRaces();
        form->ShowRaceGrid();
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
        delete store;
        store = vlmDrovoraFileConsolidatorForm = nullptr;
        vlmMemberDataForm->MemberList.clear();
        vlmMemberDataForm->MemberCount = 0;
    }

    void buildRaceInfoTakesTheSlotsOwnList()
    {
        startSlot(RACE_CURRENT);
        form->EventNameText = QStringLiteral("Sunday 5k");
        form->EventBoxName = QStringLiteral("5000m");
        form->AgeBoxText = QStringLiteral("U12");
        form->GenderBoxText = QStringLiteral("Girls");
        form->CommentsText = QStringLiteral("windy, wet");
        SetRaceIdText(current(), "Race-0123456 - long");
        form->InsertTimeRecord(timeRecord("7", 1000), true, true);
        TRegForm->SimultaneousRaces = true;
        startSlot(RACE_NEXT);
        current().racing = false;
        form->InsertTimeRecord(timeRecord("9", 2000), true, false);
        current().racing = true;

        const RaceInfoRef cur = form->Saving->BuildRaceInfo(RACE_CURRENT);
        QCOMPARE(cur->raceId, QStringLiteral("Race-012"));
        QCOMPARE(cur->date, QStringLiteral("14/03/2026"));
        QCOMPARE(cur->time, QStringLiteral("10:00:00"));
        QCOMPARE(cur->racing, QStringLiteral("Racing"));
        QCOMPARE(cur->eventName, QStringLiteral("Sunday 5k"));
        QCOMPARE(cur->event, QStringLiteral("5000m"));
        QCOMPARE(cur->age, QStringLiteral("U12"));
        QCOMPARE(cur->comments, QStringLiteral("windy, wet"));
        QCOMPARE(cur->raceType, 1);
        QCOMPARE(cur->laneCount, 8);
        QCOMPARE(idsOf(cur->timeRecords), QStringList{"7/OK"});
        QCOMPARE(idsOf(form->Saving->BuildRaceInfo(RACE_NEXT)->timeRecords), QStringList{"9/OK"});
        QVERIFY(form->Saving->BuildRaceInfo(RACE_QUEUED)->timeRecords.isEmpty());
        QVERIFY(backupOf(RACE_CURRENT) != backupOf(RACE_NEXT));
    }

    // A gated race: a lane with a member and no time gets a placeholder; an
    // RFID race with the member file: every member without a time is "DNS".
    void saveCompletesTheRaceInItsFilesOnly_data()
    {
        QTest::addColumn<int>("raceType");
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("sprints: lane 3 entered, no time") << 0 << QStringList{"7/OK", "303/OK"};
        QTest::newRow("rfid with member file: DNS") << 3 << QStringList{"7/OK", "12/DNS", "14/DNS"};
    }
    void saveCompletesTheRaceInItsFilesOnly()
    {
        QFETCH(int, raceType);
        QFETCH(QStringList, saved);
        TRegForm->RFIDLayout = raceType;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 4;
        TRegForm->UseMemberDataFile = true;
        for (const char *number : {"7", "12", "14"}) {
            auto m = std::make_shared<s_member_data>();
            m->membershipnumber = QString::fromLatin1(number);
            m->guid = QStringLiteral("guid-") + m->membershipnumber;
            vlmMemberDataForm->MemberList.append(m);
        }
        vlmMemberDataForm->MemberCount = 3;
        current().members[3].membershipnumber = QStringLiteral("303");
        current().members[3].firstname = QStringLiteral("Lane");
        form->ShowRaceGrid();
        startSlot(RACE_CURRENT);
        TriggerRef timed = timeRecord("7", 12340, 0, 1);
        timed->guid = QStringLiteral("guid-7");
        form->InsertTimeRecord(timed, true, true);

        QVERIFY(form->Saving->SaveRace());
        const RaceInfoRef race = form->Saving->BuildRaceInfo(RACE_CURRENT);
        QCOMPARE(idsOf(readBack(store->GetBackupRaceFilePath(*race))), saved);
        QCOMPARE(idsOf(readBack(store->GetRaceFilePath(*race, false))), saved);
        QCOMPARE(idsOf(readBack(store->GetDayFilePath(race->date))), saved);
        // The screen's own list is untouched.
        QCOMPARE(idsOf(form->Engine.TimeLists[0]), QStringList{"7/OK"});
    }

    // A saved race is the next heat of its kind among its day's races,
    // whether the store had read that day before or reads it on this save.
    void saveNumbersTheHeatFromItsDay_data()
    {
        QTest::addColumn<bool>("dayReadBefore");
        QTest::newRow("day held by the store") << true;
        QTest::newRow("first save of the day here") << false;
    }
    void saveNumbersTheHeatFromItsDay()
    {
        QFETCH(bool, dayReadBefore);
        {
            // Another program's earlier saves of the day.
            TvlmDrovoraFileConsolidatorForm other;
            for (const auto &[id, event, heat] :
                 {std::tuple{"Race-901", "", 1}, std::tuple{"Race-902", "800m", 1}, std::tuple{"Race-903", "", 2}}) {
                s_race_info earlier;
                earlier.raceId = QString::fromLatin1(id);
                earlier.date = QStringLiteral("14/03/2026");
                earlier.event = QString::fromLatin1(event);
                earlier.heatNumber = heat;
                QVERIFY(other.SaveRaceToDayFile(earlier));
            }
        }
        const QString dayPath = store->GetDayFilePath(QStringLiteral("14/03/2026"));
        if (dayReadBefore) {
            auto entry = std::make_shared<s_file_info>();
            entry->filePath = dayPath;
            entry->folder = QFileInfo(dayPath).absolutePath() + QLatin1Char('/');
            QCOMPARE(store->LoadRaceFile(entry)->races.size(), 3);
        }
        startSlot(RACE_CURRENT);
        form->InsertTimeRecord(timeRecord("7", 1000), true, true);
        QVERIFY(form->Saving->SaveRace());

        const RaceInfoRef race = form->Saving->BuildRaceInfo(RACE_CURRENT);
        TvlmDrovoraFileConsolidatorForm reader;
        s_race_info own;
        QVERIFY(reader.ReadFirstRaceBlock(store->GetRaceFilePath(*race, false), own));
        QCOMPARE(own.heatNumber, 3);
        auto entry = std::make_shared<s_file_info>();
        entry->filePath = dayPath;
        const RaceListRef day = reader.LoadRaceFile(entry);
        QCOMPARE(day->races.size(), 4);
        QCOMPARE(day->races.last()->raceId, race->raceId);
        QCOMPARE(day->races.last()->heatNumber, 3);
    }

    // A big race's save: the screen's event loop goes on turning while its
    // files are written, records changed meanwhile stay out of them, and the
    // three files hold what the store's own one-step writes put there.
    void bigSaveLetsTheScreenRun()
    {
        startSlot(RACE_CURRENT);
        form->EventBoxName = QStringLiteral("5000m");
        TriggerList records;
        for (int i = 1; i <= 20000; ++i) {
            TriggerRef r = timeRecord(QString::number(i), quint32(600000 + i * 37));
            r->index = quint32(i);
            r->rfid = QStringLiteral("e2000017%1").arg(i, 8, 16, QLatin1Char('0'));
            records.append(r);
        }
        form->Engine.TimeLists[0] = records;
        current().state = RACE_STATE_FINISHED;
        // The save places a pack race as a whole first; placed so already,
        // the race stays as it is.
        form->Records->RecountPlaces();
        // The files as the store writes them in one step, from a copy taken
        // before the save starts.
        const RaceInfoRef expected = form->Saving->BuildRaceInfo(RACE_CURRENT);
        for (TriggerRef &r : expected->timeRecords)
            r = std::make_shared<s_RFID_trigger_data>(*r);
        expected->heatNumber = 1;

        int turns = 0;
        int turnsBeforeSaved = -1;
        bool saved = false;
        QTimer probe;
        probe.setInterval(0);
        connect(&probe, &QTimer::timeout, [&] { ++turns; });
        probe.start();
        form->Saving->StartSave([&](bool ok) {
            saved = ok;
            turnsBeforeSaved = turns;
        });
        QCOMPARE(turnsBeforeSaved, -1); // not written on the screen's thread
        QVERIFY(form->Saving->SaveRunning());
        // Changed after the save began: not in the files.
        form->Engine.TimeLists[0].first()->athlete = QStringLiteral("Changed");
        QVERIFY(TestSupport::waitFor([&] { return turnsBeforeSaved >= 0; }, 60000));
        QVERIFY(saved);
        QVERIFY(turnsBeforeSaved > 0);
        QVERIFY(!form->Saving->SaveRunning());

        const QStringList paths{store->GetBackupRaceFilePath(*expected), store->GetRaceFilePath(*expected, false),
                                store->GetDayFilePath(expected->date)};
        QStringList written;
        for (const QString &path : paths)
            written << QString::fromLatin1(fileBytes(path).toHex());
        for (const QString &path : paths)
            QVERIFY(QFile::remove(path));
        TvlmDrovoraFileConsolidatorForm oneStep;
        QVERIFY(oneStep.SaveBackupRaceFile(*expected));
        QVERIFY(oneStep.SaveRaceFile(*expected));
        QVERIFY(oneStep.SaveRaceToDayFile(*expected));
        for (qsizetype i = 0; i < paths.size(); ++i) {
            QVERIFY2(!written.at(i).isEmpty(), qPrintable(paths.at(i)));
            QVERIFY2(written.at(i) == QString::fromLatin1(fileBytes(paths.at(i)).toHex()), qPrintable(paths.at(i)));
        }
    }

    // The screen closing while a save is written: every file gets the race.
    void saveBeingWrittenReachesItsFilesWhenTheScreenGoes()
    {
        const RaceInfoRef race = finishRaceOfThree();
        bool told = false;
        form->Saving->StartSave([&](bool) { told = true; });
        delete form;
        form = nullptr;
        vlmDrovoraForm = nullptr;
        QVERIFY(!told); // the screen is gone: nothing follows the save
        for (const QString &path : {store->GetBackupRaceFilePath(*race), store->GetRaceFilePath(*race, false),
                                    store->GetDayFilePath(race->date)})
            QVERIFY2(readBack(path).size() == 3, qPrintable(path));
    }

    // A save refused by the race file or the day file: the user is told,
    // the race stays finished on screen and its backup holds every record.
    void failedSaveAdvancesNothing_data()
    {
        QTest::addColumn<bool>("raceFileBlocked");
        QTest::newRow("day file") << false;
        QTest::newRow("race file") << true;
    }
    void failedSaveAdvancesNothing()
    {
        QFETCH(bool, raceFileBlocked);
        const RaceInfoRef race = finishRaceOfThree();
        // Something that is not a file holds the file's place.
        const QString blocked =
            raceFileBlocked ? store->GetRaceFilePath(*race, false) : store->GetDayFilePath(race->date);
        QVERIFY(QDir().mkpath(blocked + "/blocked"));
        const QByteArray idBefore = RaceIdText(current());
        DialogGateway::addAnswer(QStringLiteral("could not be saved"), QStringLiteral("OK"));

        form->Lifecycle->SoftButton3Click();
        form->Saving->FinishSave(); // the files are written off the screen's thread

        QVERIFY(DialogGateway::shownTexts().join('|').contains(QStringLiteral("could not be saved")));
        QCOMPARE(int(current().state), int(RACE_STATE_FINISHED));
        QCOMPARE(RaceIdText(current()), idBefore);
        QCOMPARE(form->Engine.TimeLists[0].size(), 3);
        QCOMPARE(readBack(store->GetBackupRaceFilePath(*race)).size(), 3);

        // Once the obstacle is gone the same save goes through and advances.
        QVERIFY(QDir(blocked).removeRecursively());
        form->Lifecycle->SoftButton3Click();
        form->Saving->FinishSave(); // the files are written off the screen's thread
        QCOMPARE(readBack(store->GetDayFilePath(race->date)).size(), 3);
        QVERIFY(RaceIdText(current()) != idBefore);
    }

    // Clicks while the save is written: the save button again is the same
    // save, and "continue without saving" leaves the race to the save, so
    // the races move on once and the saved race is the one that was shown.
    void clicksWhileTheSaveIsWrittenAdvanceOnce()
    {
        const RaceInfoRef race = finishRaceOfThree();
        const QByteArray idBefore = RaceIdText(current());
        const QByteArray nextId = RaceIdText(form->Engine.RaceSlots[RACE_NEXT]);
        DialogGateway::addAnswer(QStringLiteral("without saving"), QStringLiteral("Yes"));

        form->Lifecycle->SoftButton3Click();
        QVERIFY(form->Saving->SaveRunning());
        form->Lifecycle->SoftButton3Click();
        form->Lifecycle->SoftButton1Click();
        QCOMPARE(RaceIdText(current()), idBefore);
        form->Saving->FinishSave();

        QCOMPARE(RaceIdText(current()), nextId);
        QCOMPARE(readBack(store->GetDayFilePath(race->date)).size(), 3);
        QVERIFY(!DialogGateway::shownTexts().join('|').contains(QStringLiteral("without saving")));
    }

    void backupTickWritesEachChangedSlotOnce()
    {
        TRegForm->SimultaneousRaces = true;
        startSlot(RACE_CURRENT);
        startSlot(RACE_NEXT);
        form->InsertTimeRecord(timeRecord("1", 1000), true, true);
        form->InsertTimeRecord(timeRecord("2", 1500), true, true);
        QVERIFY(!QFileInfo::exists(backupOf(RACE_CURRENT)));
        tick();
        QCOMPARE(readBack(backupOf(RACE_CURRENT)).size(), 2);
        QVERIFY(!QFileInfo::exists(backupOf(RACE_NEXT)));

        // Nothing changed: the next tick leaves the file alone.
        QFile::remove(backupOf(RACE_CURRENT));
        tick();
        QVERIFY(!QFileInfo::exists(backupOf(RACE_CURRENT)));

        // NEXT takes a time while CURRENT runs: its own backup.
        current().racing = false;
        form->InsertTimeRecord(timeRecord("5", 900), true, false);
        current().racing = true;
        tick();
        QCOMPARE(idsOf(readBack(backupOf(RACE_NEXT))), QStringList{"5/OK"});

        // An edit and a delete count as changes.
        QVERIFY(form->Records->EditTime(form->Engine.TimeLists[0].at(0), 1120));
        tick();
        QCOMPARE(readBack(backupOf(RACE_CURRENT)).at(0)->time, 1120u);
        QVERIFY(form->Records->DeleteTimeRecord(form->Engine.TimeLists[0].at(1)));
        tick();
        QCOMPARE(readBack(backupOf(RACE_CURRENT)).size(), 1);
    }

    // A tick copies again only the records that changed since the last
    // one; whatever way a record changed (edited, removed, added, moved),
    // the next backup holds the change.
    void backupHoldsEveryKindOfChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<quint32>("secondTime");
        const QStringList all{"1/OK", "2/OK", "3/OK"};
        QTest::newRow("a text replaced") << "status" << QStringList{"1/OK", "2/DNF", "3/OK"} << 2000u;
        QTest::newRow("a text changed where it is") << "id" << QStringList{"1/OK", "27/OK", "3/OK"} << 2000u;
        QTest::newRow("a number changed") << "time" << all << 2220u;
        QTest::newRow("a record removed") << "remove" << QStringList{"1/OK", "3/OK"} << 3000u;
        QTest::newRow("a record put in front") << "front" << QStringList{"9/OK", "1/OK", "2/OK", "3/OK"} << 1000u;
        QTest::newRow("records swapped") << "swap" << QStringList{"2/OK", "1/OK", "3/OK"} << 1000u;
    }

    void backupHoldsEveryKindOfChange()
    {
        QFETCH(QString, change);
        QFETCH(QStringList, ids);
        QFETCH(quint32, secondTime);
        startSlot(RACE_CURRENT);
        for (int i = 1; i <= 3; ++i)
            form->InsertTimeRecord(timeRecord(QString::number(i), quint32(1000 * i)), true, true);
        tick();
        QCOMPARE(idsOf(readBack(backupOf(RACE_CURRENT))), (QStringList{"1/OK", "2/OK", "3/OK"}));

        // Fields change as the screen changes them, through the engine's
        // edit (which marks the record for the next tick).
        TriggerList &list = form->Engine.TimeLists[0];
        const auto edit = [&](const std::function<void(s_RFID_trigger_data &)> &write) {
            form->Engine.EditTimeRecord(list[1], write);
        };
        if (change == QLatin1String("status"))
            edit([](s_RFID_trigger_data &r) { r.status = QStringLiteral("DNF"); });
        else if (change == QLatin1String("id"))
            edit([](s_RFID_trigger_data &r) { r.id.append(QLatin1Char('7')); });
        else if (change == QLatin1String("time"))
            edit([](s_RFID_trigger_data &r) { r.time = 2220; }); // the file keeps hundredths
        else if (change == QLatin1String("remove"))
            list.removeAt(1);
        else if (change == QLatin1String("front"))
            list.prepend(timeRecord(QStringLiteral("9"), 500));
        else if (change == QLatin1String("swap"))
            list.swapItemsAt(0, 1);
        form->SetSaveNeeded(RACE_CURRENT);
        tick();
        const TriggerList saved = readBack(backupOf(RACE_CURRENT));
        QCOMPARE(idsOf(saved), ids);
        QCOMPARE(saved.at(1)->time, secondTime);
    }

    void failedBackupIsTriedAgain()
    {
        startSlot(RACE_CURRENT);
        form->InsertTimeRecord(timeRecord("1", 1000), true, true);
        const QString path = backupOf(RACE_CURRENT);
        QVERIFY(QDir().mkpath(path + "/blocked"));
        tick();
        QVERIFY(form->Saving->SaveNeededSlots[0]);
        QVERIFY(QDir(path).removeRecursively());
        tick();
        QVERIFY(!form->Saving->SaveNeededSlots[0]);
        QCOMPARE(readBack(path).size(), 1);
    }

    // A unit is answered for a time only once the time is in the backup on
    // disk: answers wait for the write (a failed one holds them), and go at
    // once when nothing waits to be written.
    void unitAnswersWaitForTheBackup()
    {
        startSlot(RACE_CURRENT);
        int answered = 0;
        form->Saving->AcknowledgeWhenStored([&] { ++answered; });
        QCOMPARE(answered, 1);

        form->InsertTimeRecord(timeRecord("1", 1000), true, true);
        form->Saving->AcknowledgeWhenStored([&] { ++answered; });
        form->Saving->AcknowledgeWhenStored([&] { ++answered; });
        QCOMPARE(answered, 1);
        const QString path = backupOf(RACE_CURRENT);
        QVERIFY(QDir().mkpath(path + "/blocked"));
        tick();
        QCOMPARE(answered, 1);
        QVERIFY(QDir(path).removeRecursively());
        // The timers write it now and the held answers go.
        QTRY_COMPARE_WITH_TIMEOUT(answered, 3, 5000);
        QCOMPARE(readBack(path).size(), 1);
    }

    // The backup is written on the store's own thread: an answer goes with
    // the write of a copy taken after its report, not with an earlier write,
    // and a report already handed over waits for the write under way.
    void answersWaitForTheWriteThatHoldsTheirReport()
    {
        startSlot(RACE_CURRENT);
        QStringList answered;
        form->InsertTimeRecord(timeRecord("1", 1000), true, true);
        form->Saving->AcknowledgeWhenStored([&] { answered << "1"; });
        form->Saving->TimerSaveTimer();
        QVERIFY(!form->Saving->SaveNeededSlots[0]);
        QVERIFY(answered.isEmpty());
        form->Saving->AcknowledgeWhenStored([&] { answered << "1 again"; });
        form->InsertTimeRecord(timeRecord("2", 2000), true, true);
        form->Saving->AcknowledgeWhenStored([&] { answered << "2"; });
        form->Saving->WaitForBackups();
        QCOMPARE(answered, (QStringList{"1", "1 again"}));
        QCOMPARE(idsOf(readBack(backupOf(RACE_CURRENT))), QStringList{"1/OK"});
        tick();
        QCOMPARE(answered, (QStringList{"1", "1 again", "2"}));
        QCOMPARE(idsOf(readBack(backupOf(RACE_CURRENT))), (QStringList{"1/OK", "2/OK"}));
    }

    // Snapshots reach the disk in the order they were queued: a newer one
    // queued while an older one waits for the file is the one that stays,
    // and the results answer for both.
    void newerSnapshotIsTheOneThatStays()
    {
        startSlot(RACE_CURRENT);
        const QString path = backupOf(RACE_CURRENT);
        BackupSnapshotWriter &writer = *store->BackupWriter();
        const QString header =
            TvlmDrovoraFileConsolidatorForm::BuildBlockHeader(*form->Saving->BuildRaceInfo(RACE_CURRENT));
        const auto records = [](int count) {
            BackupSnapshotWriter::Records list;
            for (int i = 1; i <= count; ++i)
                list.push_back(timeRecord(QString::number(i), quint32(1000 * i)));
            return list;
        };
        clFile holder;
        QVERIFY(holder.OpenRead(path)); // held: the writer waits for the file
        writer.queue({this, RACE_CURRENT, 1}, path, header, records(1));
        writer.queue({this, RACE_CURRENT, 2}, path, header, records(3));
        holder.Close();
        writer.waitForIdle();
        QCOMPARE(idsOf(readBack(path)), (QStringList{"1/OK", "2/OK", "3/OK"}));
        QList<quint64> rounds;
        for (const BackupSnapshotWriter::Result &result : writer.takeResults(this)) {
            QVERIFY(result.ok);
            for (const BackupSnapshotWriter::Tag &tag : result.tags)
                rounds << tag.round;
        }
        QCOMPARE(rounds, (QList<quint64>{1, 2}));
    }

    void advanceWritesTheNewCurrentsBackup()
    {
        TRegForm->SimultaneousRaces = true;
        startSlot(RACE_CURRENT);
        startSlot(RACE_NEXT);
        current().racing = false;
        form->InsertTimeRecord(timeRecord("5", 900), true, false);
        form->Saving->SaveNeededSlots = {{false, false}};
        const QString nextBackup = backupOf(RACE_NEXT);
        current().state = RACE_STATE_FINISHED;
        form->AdvanceRaces();
        QCOMPARE(idsOf(readBack(nextBackup)), QStringList{"5/OK"});
        QCOMPARE(backupOf(RACE_CURRENT), nextBackup);
    }

    void lapsCountedFromRawTimes()
    {
        TriggerList list{timeRecord("4", 120000), timeRecord("4", 60000), timeRecord("4", 185000),
                         timeRecord("4", 90000, 2), timeRecord("", 50000)};
        list[4]->athlete.clear();
        list[4]->lapTime = 777;
        RecountLapsFromRawTimes(list);
        QList<quint32> laps;
        QList<qint32> lapTimes;
        for (const TriggerRef &r : list) {
            laps << r->lap;
            lapTimes << r->lapTime;
        }
        QCOMPARE(laps, (QList<quint32>{2, 1, 3, 1, 1}));
        QCOMPARE(lapTimes, (QList<qint32>{60000, 60000, 65000, 90000, 777}));
    }

    void reloadReplacesCurrentTimes()
    {
        startSlot(RACE_CURRENT);
        for (quint32 t : {60000u, 120000u, 185000u})
            form->InsertTimeRecord(timeRecord("4", t), true, true);
        tick();
        const QString path = backupOf(RACE_CURRENT);
        form->Engine.ClearTimeList(RACE_CURRENT);
        TRegForm->SimultaneousRaces = true;
        form->Engine.TimeLists[1] = {timeRecord("9", 1)};

        QVERIFY(form->Saving->LoadRaceFromFile(path));
        QCOMPARE(form->Engine.TimeLists[0].size(), 3);
        QCOMPARE(form->Engine.TimeLists[0].at(2)->lap, 3u);
        QCOMPARE(form->Engine.TimeLists[0].at(2)->lapTime, 65000);
        // NEXT's records stay where they are.
        QCOMPARE(idsOf(form->Engine.TimeLists[1]), QStringList{"9/OK"});
    }

    void reloadWithoutACompleteBackupChangesNothing_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("no end line") << QByteArray("HV File Data,1.0,,1,8,,,,false,,,,,,,,, ,\r\n");
    }
    void reloadWithoutACompleteBackupChangesNothing()
    {
        QFETCH(QByteArray, content);
        startSlot(RACE_CURRENT);
        form->InsertTimeRecord(timeRecord("1", 1000), true, true);
        const QString path = backupOf(RACE_CURRENT);
        if (!content.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        DialogGateway::addAnswer(QStringLiteral("could not be loaded"), QStringLiteral("OK"));
        QVERIFY(!form->Saving->LoadRaceFromFile(path));
        QCOMPARE(idsOf(form->Engine.TimeLists[0]), QStringList{"1/OK"});
        QCOMPARE(QFileInfo::exists(path), !content.isEmpty());
        QVERIFY(DialogGateway::shownTexts().join('|').contains(QStringLiteral("could not be loaded")));
    }

    void restartReloadsTheBackupUnderANewNumber()
    {
        startSlot(RACE_CURRENT);
        form->InsertTimeRecord(timeRecord("1", 1000), true, true);
        form->InsertTimeRecord(timeRecord("2", 2000), true, true);
        tick();
        form->Engine.ClearTimeList(RACE_CURRENT);
        const QByteArray id = RaceIdText(current());
        const quint16 counter = form->Engine.RaceCounter;

        form->Saving->MenuRestartRaceClick();
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        QCOMPARE(form->Engine.RaceCounter, quint16(counter + 1));
        QVERIFY(RaceIdText(current()) != id);

        // No backup of the renumbered race yet: told, nothing changes.
        form->Engine.ClearTimeList(RACE_CURRENT);
        form->InsertTimeRecord(timeRecord("3", 3000), true, true);
        DialogGateway::addAnswer(QStringLiteral("could not be loaded"), QStringLiteral("OK"));
        const QByteArray renumbered = RaceIdText(current());
        form->Saving->MenuRestartRaceClick();
        QCOMPARE(idsOf(form->Engine.TimeLists[0]), QStringList{"3/OK"});
        QCOMPARE(RaceIdText(current()), renumbered);
        QCOMPARE(form->Engine.RaceCounter, quint16(counter + 1));
    }
};

VELMORA_TEST_MAIN(TestRaceSave)
#include "tst_racesave.moc"

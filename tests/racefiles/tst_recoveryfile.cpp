/*
 * Checks that what a race screen writes to its recovery file comes back on a race screen made
 * after it. A test fills the global unit tables and the form's engine, lets the form write the
 * file or writes one by hand from record texts, replaces the form to act as a restart, loads, and
 * compares. The file has records for units, checkpoints, the start line, races and RFID positions,
 * but none for single finish times: those come from the race backup files, which must be written
 * before a load that expects them. The clock is set by hand, so elapsed times can be compared with
 * fixed numbers.
 */
#include "TestSupport.h"

#include "../radio/RadioTestBench.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/SystemTimer.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmPackTest.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "web/vlmStatistics.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>

using namespace RadioTestBench;

namespace {

TriggerRef timeRecord(const QString &id, quint32 time)
{
    auto r = NewTimeRecord();
    r->id = id;
    r->athlete = QStringLiteral("Runner ") + id;
    r->time = time;
    r->status = QStringLiteral("OK");
    return r;
}

// Reduces a list to its ids in order, so one comparison checks both which records came back and
// their sequence.
QStringList idsOf(const TriggerList &list)
{
    QStringList ids;
    for (const TriggerRef &r : list)
        ids << r->id;
    return ids;
}

// A file that cannot be opened gives the same empty array as an empty file. A test that must tell
// the two apart asks for the file's existence first.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate replaces what an earlier write left. A failing QVERIFY returns from this helper only:
// the test is marked failed, but its caller runs on.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// The recovery file: its line form, every kind of record written and read
// back, the restore rules, and indexes and texts from the file that do not fit.
class TestRecoveryFile : public QObject
{
    Q_OBJECT

    TvlmDrovoraForm *form = nullptr;
    // Owned here; the global vlmDrovoraFileConsolidatorForm points to the same object, so both are
    // set and cleared together.
    TvlmDrovoraFileConsolidatorForm *store = nullptr;

    // The reference lies inside the present form. After newForm() it no longer refers to anything,
    // so values needed across a restart are copied first.
    s_race_data &slot(int n) { return form->Engine.RaceSlots[size_t(n)]; }

    // Stands for a restart of the program: the old form and its engine go, and a fresh one takes
    // their place behind the global pointer. Tables outside the form, such as UnitTable, keep
    // their content and must be emptied by the test itself.
    void newForm()
    {
        delete form;
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        // No save by timer may run between a test's steps; the tests call WriteSlotBackup() where
        // they want a backup.
        form->Saving->TimerSave->stop();
        form->InitRaces();
        form->ShowRaceGrid();
    }

    // Sets the fields directly instead of going through Engine.RaceStarted(), so starting a slot
    // this way does not rewrite the recovery file.
    void startSlot(int n, const QDateTime &at)
    {
        s_race_data &race = slot(n);
        race.state = RACE_STATE_IN_PROGRESS;
        race.racing = true;
        race.start_date_time = at;
        // Has no relation to `at`. A right elapsed time after a load therefore shows that
        // start_time was worked out anew from the start date and time.
        race.start_time = 12345;
        race.start_type = QStringLiteral("m");
    }

    // Writes the file from `records` (record texts) as the writer would.
    void writeRecords(const QList<QByteArray> &records)
    {
        QByteArray bytes;
        // The line end is added after encoding and stays plain, so the file can be split into
        // lines before anything is decoded.
        for (const QByteArray &r : records)
            bytes += RaceRecovery::EncodeRecoveryLine(r) + "\r\n";
        writeAll(RaceRecovery::GetRecoveryFileName(), bytes);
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
        PackTestForm = new TPackTestForm();
    }

    // Runs before each test and each data row. The clock is set again because one test moves it
    // on, and the old file is removed so that a load cannot find records of the test before.
    void init()
    {
        reset();
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        TRegForm->SetCentreName(QStringLiteral("Harbour"));
        TRegForm->SetCentreSeason(QStringLiteral("2026"));
        TRegForm->RFIDLayout = 1;
        TRegForm->NGNumberOfLanes = 8;
        QFile::remove(RaceRecovery::GetRecoveryFileName());
        // Made before the first form and deleted after the last one, so it outlives each race
        // screen a test creates.
        vlmDrovoraFileConsolidatorForm = store = new TvlmDrovoraFileConsolidatorForm;
        newForm();
        // Cleared last: a message found in the memo later was logged by the test, not by the
        // set-up.
        PackTestForm->Memo->clear();
    }

    void cleanup()
    {
        delete form;
        // Needed because newForm() deletes whatever `form` holds; the next init() would otherwise
        // delete this form a second time.
        form = nullptr;
        delete store;
        store = vlmDrovoraFileConsolidatorForm = nullptr;
    }

    void byteTransformIsABijectionThatKeepsLinesWhole()
    {
        QSet<int> seen;
        for (int b = 0; b < 256; ++b) {
            const quint8 e = RaceRecovery::EncodeRecoveryByte(quint8(b));
            QCOMPARE(int(RaceRecovery::DecodeRecoveryByte(e)), b);
            seen.insert(e);
            // A NUL would cut the line, a line feed would split it; neither
            // can come from a byte other than itself.
            if (e == 0 || e == '\n')
                QCOMPARE(int(e), b);
        }
        // 256 different codes from 256 bytes: no two bytes share one.
        QCOMPARE(seen.size(), 256);
        // A transform that changed nothing would pass all the checks above; this one rules it out.
        QVERIFY(RaceRecovery::EncodeRecoveryByte('A') != quint8('A'));
    }

    // The second row has bytes above 0x7F, which must pass through as single bytes. The empty
    // record still gives a line, with length 0 before the comma.
    void lineForm_data()
    {
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("plain") << QByteArray("Startline,racing,true,name,Gate,description,,race_id,,");
        QTest::newRow("windows-1252") << QByteArray("Checkpoint,3,name,Caf\xe9 \x80,");
        QTest::newRow("empty") << QByteArray();
    }
    void lineForm()
    {
        QFETCH(QByteArray, record);
        const QByteArray line = RaceRecovery::EncodeRecoveryLine(record);
        // The length stands in plain digits before the encoded bytes: the windows-1252 row has 25
        // bytes, so its line begins with "25,".
        QVERIFY(line.startsWith(QByteArray::number(record.size()) + ','));
        QVERIFY(!line.contains('\n'));
        // The length also tells where the record ends, so the line end does not become part of it.
        QCOMPARE(RaceRecovery::DecodeRecoveryLine(line + "\r\n"), record);
        // A line cut short decodes only the bytes present.
        if (record.size() > 4)
            QCOMPARE(RaceRecovery::DecodeRecoveryLine(line.left(line.size() - 4)), record.left(record.size() - 4));
    }

    // Units, checkpoints, the start line, two racing slots with their backup
    // files and the RFID positions come back from one write.
    void everyRecordKindRoundTrips()
    {
        TRegForm->SimultaneousRaces = true;
        s_unit_data &gate = putUnit(0, UNIT_TYPE_GATE, 501, 2);
        gate.flags |= UNIT_FLAG_IN_RACE | UNIT_FLAG_SYNC_RECEIVED | UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_SLEEPING;
        gate.address64 = {{0x00, 0x13, 0xA2, 0x00, 0x41, 0x02, 0x03, 0x04}};
        gate.version = 312;
        // The comma must not split the record. The file holds an id as pairs of position and
        // character code, not as text.
        SetUnitIdText(gate, "Gate, lane 2");
        s_unit_data &gun = putUnit(5, UNIT_TYPE_START_DEVICE, 502);
        gun.flags |= UNIT_FLAG_ARMED;
        // Negative as a signed number (-3). The comparison after the load is made unsigned, on the
        // same 32 bits.
        s_unit_data &rfid = putUnit(45, UNIT_TYPE_RFID, qint32(0xFFFFFFFD));
        rfid.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_RFID_FEEDBACK; // bit 31
        rfid.battery = 77;
        // A pointer cannot be stored, so the record for a position names the unit by its serial.
        // The load has to find that unit again in UnitTable.
        FinishRFIDUnits[2] = &rfid;
        CheckpointRFIDUnits[9] = &gun;
        form->Engine.Checkpoints[3] = {true, true, QStringLiteral("North, gate"), QStringLiteral("Hill top"),
                                QStringLiteral("Race-004")};
        form->Engine.Checkpoints[7] = {true, false, QStringLiteral("South"), QString(), QString()};
        form->Engine.StartLineLink = {true, true, QStringLiteral("Start"), QStringLiteral("Line"), QStringLiteral("R1")};
        const QString event = TRegForm->EventList.value(5).name;
        QVERIFY(!event.isEmpty());
        form->EventBoxName = event;
        startSlot(RACE_CURRENT, QDateTime(QDate(2026, 3, 14), QTime(9, 50, 0, 125)));
        startSlot(RACE_NEXT, QDateTime(QDate(2026, 3, 14), QTime(9, 55)));
        slot(RACE_NEXT).finish_type = QStringLiteral("a, b");
        form->InsertTimeRecord(timeRecord("1", 1000), true, true);
        form->InsertTimeRecord(timeRecord("2", 2000), true, true);
        form->Engine.TimeLists[1] = {timeRecord("8", 800)};
        // Both backups must exist before the load, since the recovery file only names them and the
        // times are read from there.
        QVERIFY(form->Saving->WriteSlotBackup(RACE_CURRENT));
        QVERIFY(form->Saving->WriteSlotBackup(RACE_NEXT));
        // Copied out now, because newForm() destroys the slots.
        const QByteArray currentId = RaceIdText(slot(RACE_CURRENT));
        const QByteArray nextId = RaceIdText(slot(RACE_NEXT));
        const quint16 counter = form->Engine.RaceCounter;
        QVERIFY(form->WriteRecoveryFile());
        const QList<QByteArray> written = form->Recovery->BuildRecoveryRecords();
        // Three units, two checkpoints, one start line, two races and two RFID positions: ten
        // records, and none for the three times.
        QCOMPARE(written.size(), 3 + 2 + 1 + 2 + 2);
        QCOMPARE(written.at(0).count(','), 190);

        // A new process: empty tables, a fresh race screen, twenty minutes later.
        UnitTable.fill(s_unit_data());
        // The position tables are global as well. Left filled, they would let the comparisons
        // below pass without the load doing anything.
        FinishRFIDUnits.fill(nullptr);
        CheckpointRFIDUnits.fill(nullptr);
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 14), QTime(10, 10)));
        newForm();
        form->EventBoxName.clear();
        QVERIFY(form->Recovery->LoadRecoveryFile());

        const s_unit_data &g = UnitTable[0];
        // A restored unit waits until it is heard again, whatever its state was when the file was
        // written.
        QCOMPARE(int(g.state), int(UNIT_STATE_WAITING));
        QCOMPARE(g.serial, 501);
        QCOMPARE(int(g.type), int(UNIT_TYPE_GATE));
        QCOMPARE(g.address64, gate.address64);
        QCOMPARE(g.version, quint16(312));
        QCOMPARE(GetUnitIdText(&g), QStringLiteral("Gate, lane 2"));
        QCOMPARE(int(g.lane_order), 2);
        QCOMPARE(g.flags, UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE); // in race, sync, clock and sleep bits cleared
        QCOMPARE(g.battery, quint16(101));                    // not read back
        const s_unit_data &s = UnitTable[5];
        QVERIFY(!(s.flags & UNIT_FLAG_ARMED));
        // The load does not drop the armed state silently; it leaves a message that the gun is not
        // armed.
        QVERIFY(PackTestForm->Memo->toPlainText().contains(QStringLiteral("Gun not armed [LoadRecoveryFile]")));
        const s_unit_data &r = UnitTable[45];
        QCOMPARE(quint32(r.serial), 0xFFFFFFFDu);
        QCOMPARE(r.flags, UNIT_FLAG_RFID_FEEDBACK | UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE);
        QCOMPARE(FinishRFIDUnits[2], &UnitTable[45]);
        QCOMPARE(CheckpointRFIDUnits[9], &UnitTable[5]);

        QVERIFY(form->Engine.Checkpoints[3].in_use && form->Engine.Checkpoints[3].racing);
        QCOMPARE(form->Engine.Checkpoints[3].name, QStringLiteral("North, gate"));
        QCOMPARE(form->Engine.Checkpoints[3].race_id, QStringLiteral("Race-004"));
        QVERIFY(form->Engine.Checkpoints[7].in_use && !form->Engine.Checkpoints[7].racing);
        QVERIFY(!form->Engine.Checkpoints[4].in_use);
        // The list of names is rebuilt from the checkpoints in use, in the order of their numbers:
        // 3, then 7.
        QCOMPARE(form->Stations->CheckpointComputerNames, (QStringList{"North, gate", "South"}));
        QVERIFY(form->Engine.StartLineLink.in_use && form->Engine.StartLineLink.racing);
        QCOMPARE(form->Engine.StartLineLink.description, QStringLiteral("Line"));

        QCOMPARE(RaceIdText(slot(RACE_CURRENT)), currentId);
        QCOMPARE(RaceIdText(slot(RACE_NEXT)), nextId);
        // The counter must go on from where it stood, and RFIDRaceID has to agree with it.
        QCOMPARE(form->Engine.RaceCounter, counter);
        QCOMPARE(int(TRegForm->RFIDRaceID), int(counter));
        QCOMPARE(slot(RACE_NEXT).finish_type, QStringLiteral("a, b"));
        QCOMPARE(form->EventBoxName, event);
        for (int n : {RACE_CURRENT, RACE_NEXT}) {
            // Written as in progress, both slots come back in the start state while `racing` stays
            // set.
            QCOMPARE(int(slot(n).state), int(RACE_STATE_START));
            QVERIFY(slot(n).racing);
        }
        QCOMPARE(slot(RACE_CURRENT).start_date_time, QDateTime(QDate(2026, 3, 14), QTime(9, 50, 0, 125)));
        QCOMPARE(idsOf(form->Engine.TimeLists[0]), (QStringList{"1", "2"}));
        QCOMPARE(idsOf(form->Engine.TimeLists[1]), QStringList{"8"});
        QVERIFY(form->Engine.RecordCounters[0] >= 2);
        QVERIFY(form->Recovery->RecoveredRace);
        QVERIFY(form->Recovery->RecoverySyncPending);
        QVERIFY(form->Engine.RaceRunning);

        // The race runs on from its original start: 20 minutes and 0.125 s less.
        const qint32 elapsed = qint32(TvlmSharedRaceForm::GetMSecClock() - quint32(slot(RACE_CURRENT).start_time));
        // From 09:50:00.125 to 10:10 is 1,200,000 - 125 = 1,199,875 ms. The subtraction is
        // unsigned, so it also holds when start_time is negative. One millisecond is allowed
        // either way.
        QVERIFY2(qAbs(elapsed - (20 * 60000 - 125)) <= 1, qPrintable(QString::number(elapsed)));
        // The gate counts as connected although it is still waiting to be heard.
        QCOMPARE(gates_connected, 1);
    }

    // The number counts days from 30 December 1899: 46095 is 14 March 2026, and .40625 of a day is
    // 9.75 hours, so 09:45. With a decimal comma the record's own separator cuts it into "46095"
    // and "40625", which the load must join again.
    void startTimeIsWrittenInTheCLocaleAndReadInBothForms_data()
    {
        QTest::addColumn<QByteArray>("time");
        QTest::newRow("point") << QByteArray("46095.40625");
        QTest::newRow("comma, split into two fields") << QByteArray("46095,40625");
    }
    void startTimeIsWrittenInTheCLocaleAndReadInBothForms()
    {
        QFETCH(QByteArray, time);
        const QLocale saved;
        // German writes a decimal comma, so a writer that followed the default locale would fail
        // the check for a point below.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        startSlot(RACE_CURRENT, QDateTime(QDate(2026, 3, 14), QTime(9, 45)));
        const QList<QByteArray> records = form->Recovery->BuildRecoveryRecords();
        // Put back before the first check, because a failing QCOMPARE leaves the function at once
        // and later tests would run in German.
        QLocale::setDefault(saved);
        QCOMPARE(records.size(), 1);
        QVERIFY(records.at(0).contains(",time,46095.40625,race_id_num,"));

        writeRecords({"Race,0,time," + time + ",race_id_num,7,race_id,Race-005 - x,file_name,,"});
        // Drops the slot started above, so the start time can only come from the file.
        newForm();
        QVERIFY(form->Recovery->LoadRecoveryFile());
        QCOMPARE(slot(RACE_CURRENT).start_date_time, QDateTime(QDate(2026, 3, 14), QTime(9, 45)));
        QVERIFY(slot(RACE_CURRENT).racing);
        QCOMPARE(form->Engine.RaceCounter, quint16(9));
    }

    // Lines and pairs that do not fit are left out; what fits is restored.
    void whatDoesNotFitIsDropped()
    {
        const QString outside = QDir::tempPath() + "/elsewhere.kdv";
        writeAll(outside, QByteArray());
        // Unit 3 mixes good and bad pairs. Byte 9 lies outside the eight address bytes, id
        // position -1 does not exist, and 4294967296 is 2^32, one more than 32 bits hold. A bad
        // pair costs only itself: `serial` follows directly on `id,-1` and is still read.
        writeRecords({
            "Unit,46,type,2,serial,9,",
            "Unit,-1,type,2,serial,9,",
            "Unit,3,type,2,Address_64,9,1,Address_64,1,170,id,31,65,id,0,66,id,-1,serial,77,flags,4294967296,",
            "Checkpoint,10,name,Far,",
            "Checkpoint,2,bogus,1,name,Near,",
            "RFID Unit,4,serial,77,",
            "RFID CP Unit,1,serial,0,",
            "Nonsense,1,a,b,",
            "Race,3,time,46095.5,",
            "Race,1,race_id," + QByteArray(40, 'X') + ",file_name," + outside.toLatin1() + ",",
        });
        QVERIFY(form->Recovery->LoadRecoveryFile());
        const s_unit_data &u = UnitTable[3];
        QCOMPARE(u.serial, 77);
        QCOMPARE(int(u.address64[1]), 170);
        // Only code 66, "B", at position 0 is left of the three id entries.
        QCOMPARE(GetUnitIdText(&u), QStringLiteral("B"));
        QCOMPARE(u.flags, UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE);
        QCOMPARE(form->Engine.Checkpoints[2].name, QStringLiteral("Near"));
        // The value-initialised table is all null pointers: no finish position was filled,
        // although a unit with serial 77 exists.
        QVERIFY(FinishRFIDUnits == decltype(FinishRFIDUnits){});
        // Forty characters are cut to the length an id can have.
        QCOMPARE(RaceIdText(slot(RACE_NEXT)), QByteArray(RACE_ID_LENGTH, 'X'));
        QVERIFY(form->Engine.TimeLists[1].isEmpty());
        QVERIFY(!slot(RACE_NEXT).racing);
        // Counts over the whole table, so a unit with number 46 or -1 that landed in some other
        // entry would show.
        int used = 0;
        for (const s_unit_data &x : UnitTable)
            used += (x.flags & UNIT_FLAG_IN_USE) ? 1 : 0;
        QCOMPARE(used, 1);
    }

    void nothingInUseStillLeavesAFile()
    {
        QVERIFY(form->WriteRecoveryFile());
        // Asked before the content is compared, since readAll() gives an empty array for a missing
        // file too.
        QVERIFY(form->Recovery->RecoveryFileExists());
        QCOMPARE(readAll(RaceRecovery::GetRecoveryFileName()), QByteArray());
        // An empty file loads with success and starts no race; without a file the load below
        // returns false, and it does not create one.
        QVERIFY(form->Recovery->LoadRecoveryFile());
        QVERIFY(!form->Engine.RaceRunning);
        form->Recovery->DeleteRecoveryFile();
        QVERIFY(!form->Recovery->RecoveryFileExists());
        QVERIFY(!form->Recovery->LoadRecoveryFile());
        QVERIFY(!QFileInfo::exists(RaceRecovery::GetRecoveryFileName()));
    }

    // The name is worked out from the setting at each call, so the role must be set before the
    // file is written or loaded.
    void roleNamesTheFile()
    {
        QVERIFY(RaceRecovery::GetRecoveryFileName().endsWith(QStringLiteral("finish_recovery.dat")));
        TRegForm->UseRFIDRaceScreenAsCheckpoint = true;
        QVERIFY(RaceRecovery::GetRecoveryFileName().endsWith(QStringLiteral("checkpoint_recovery.dat")));
    }

    // The start type is set once the start is taken, after the start has
    // rewritten the file; the event chosen before the crash is chosen again
    // on the race screen shown after the load.
    void startTypeAndEventComeBack_data()
    {
        QTest::addColumn<QString>("startType");
        QTest::newRow("by hand") << "m";
        QTest::newRow("by gun") << "g";
        QTest::newRow("external") << "e";
    }
    void startTypeAndEventComeBack()
    {
        QFETCH(QString, startType);
        // An event of the pack races this screen times.
        QString event;
        // Starts at entry 1 and stops at the first match, since `event` is then no longer empty.
        for (qsizetype i = 1; i < TRegForm->EventList.size() && event.isEmpty(); ++i)
            if (TRegForm->EventList[i].type & 0x04)
                event = TRegForm->EventList[i].name;
        QVERIFY(!event.isEmpty());
        form->EventBoxName = event;
        startSlot(RACE_CURRENT, PlatformClock::now());
        // startSlot() has put "m" here, which would let the "by hand" row pass without
        // SetRaceStartType() doing anything.
        slot(RACE_CURRENT).start_type.clear();
        QVERIFY(form->Saving->WriteSlotBackup(RACE_CURRENT));
        form->Engine.RaceStarted(RACE_CURRENT);
        form->Engine.SetRaceStartType(RACE_CURRENT, startType);

        newForm();
        form->EventBoxName.clear();
        QVERIFY(form->Recovery->LoadRecoveryFile());
        QCOMPARE(slot(RACE_CURRENT).start_type, startType);
        form->show();
        QCOMPARE(form->EventBoxName, event);
        form->hide();
    }

    // The moments the file is rewritten: a race start and an advance.
    void startAndAdvanceRewriteTheFile()
    {
        startSlot(RACE_CURRENT, PlatformClock::now());
        form->Engine.RaceStarted(RACE_CURRENT);
        // Reads the file anew at each call. Six characters keep the kind and the slot number, as
        // in "Race,0"; the piece after the last line feed is empty and skipped.
        auto decoded = [&] {
            QStringList kinds;
            for (const QByteArray &l : readAll(RaceRecovery::GetRecoveryFileName()).split('\n'))
                if (!l.isEmpty())
                    kinds << QString::fromLatin1(RaceRecovery::DecodeRecoveryLine(l).left(6));
            return kinds;
        };
        QCOMPARE(decoded(), QStringList{"Race,0"});
        // A finished slot that no longer races needs no recovery, so after the advance the file
        // has no records.
        slot(RACE_CURRENT).state = RACE_STATE_FINISHED;
        slot(RACE_CURRENT).racing = false;
        form->AdvanceRaces();
        QCOMPARE(decoded(), QStringList{});
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// at the end.
VELMORA_TEST_MAIN(TestRecoveryFile)
#include "tst_recoveryfile.moc"

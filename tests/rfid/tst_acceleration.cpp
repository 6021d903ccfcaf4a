// Acceleration runs: the race record on disk byte for byte, its read-back and
// CSV export, the gate positions, clock offsets, the trigger rules (debounce,
// rounding, running start), splits, readiness, and the screen's race from
// Armed to a saved race, with a save that fails keeping the race.

#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "platform/DialogGateway.h"
#include "radio/RadioMessageCodes.h"
#include "radio/Unitdata.h"
#include "radio/xbee_message.h"
#include "rfid/AccelerationRace.h"
#include "rfid/Accelerationfile.h"
#include "rfid/vlmAcceleration.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>

namespace {

// One record line: the given fields, every other one empty, field 39 a space.
QByteArray recordLine(const QMap<int, QByteArray> &fields)
{
    // Each of the 40 fields ends in a comma, the last one too, so a line with nothing set is 39
    // commas, a space, a comma and the line end. A field number that is absent from the map comes
    // out empty, so a test names just the fields it expects to be filled.
    QByteArray out;
    for (int f = 0; f < 40; ++f)
        out += (f == 39 ? QByteArray(" ") : fields.value(f)) + ',';
    return out + "\r\n";
}

// The values are picked for the formatting they force, and the file tests build their records from
// this race. It is returned by value, so a test can change its copy without touching the others.
s_acceleration_data sampleRace()
{
    s_acceleration_data race;
    SetRaceIdText(race.race, "Race-001 - 09-12-26 - 14-05");
    race.race.start_date_time = QDateTime(QDate(2026, 12, 9), QTime(14, 5, 3, 250));
    race.checkpoints[0].distance = 10.0f;
    race.checkpoints[1].distance = 20.5f;
    // Checkpoint 3 gets 0.01, and the byte test expects an empty distance field for it rather than
    // a number.
    race.checkpoints[2].distance = 0.01f;
    // One millisecond is the marker for a crossed start line. It is not zero, so it counts as a
    // pass, and it is written as 00:00.00.
    race.checkpoints[0].lanes[0].first.time = 1;       // crossed the running-start line
    // 3723450 ms is 1 h 2 min 3.45 s. The file's time text has no hours, so it is written as
    // 02:03.45.
    race.checkpoints[1].lanes[0].first.time = 3723450; // an hour and more wraps the minutes
    race.checkpoints[1].lanes[2].first.time = 65239;   // hundredths truncated
    for (s_a_race_data &cp : race.checkpoints)
        cp.lanes[0].member = QStringLiteral("Lee, Ann");
    return race;
}

// Starts from the blank record, so the flags, clock offset and last trigger time are those of a
// unit just heard for the first time. Tests that need a gate already entered or synchronised set
// the flags themselves.
s_unit_data gate(qint32 serial)
{
    s_unit_data u = BlankUnitRecord;
    u.serial = serial;
    u.type = UNIT_TYPE_GATE;
    u.version = 119;
    return u;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() before each one and
// before each data row. The tests work at three levels: the record file, the race model alone, and
// the form with its race model inside.
class TestAcceleration : public QObject
{
    Q_OBJECT

  private slots:
    // The settings object is created once and shared by the tests, so a setting changed in one
    // test is still changed in the next. That is why the form tests set the checkpoint count, and
    // the running start where it matters, before they build a form.
    void initTestCase() { TRegForm = new TTRegForm; }

    // Clears what the tests share outside the settings: queued dialog answers, recorded dialog
    // texts and the saved races. Tests that count records or dialogs depend on starting from
    // nothing.
    void init()
    {
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        QDir(GetAccelerationFolder()).removeRecursively();
    }

    void recordIsWrittenByteForByte()
    {
        const QByteArray bytes =
            TAccelerationFile::RecordBytes(TAccelerationFile::BuildRecord(sampleRace()), QStringLiteral("Cv1"));
        // Splitting at the line feed leaves the carriage return on each piece, so the comparisons
        // below add back just the line feed. The text after the last line end is an empty 21st
        // piece.
        const QList<QByteArray> lines = bytes.split('\n');
        QCOMPARE(lines.size(), 21); // 20 lines and nothing after the last line end
        // The header line holds two filled fields, 37 empty ones and the closing space, which
        // again makes 40.
        QCOMPARE(lines[0] + '\n', QByteArray("HVACCR,Cv1,") + QByteArray(37, ',') + " ,\r\n");
        QCOMPARE(lines[1] + '\n', recordLine({{0, "Race ID:"}, {1, "Race-001 - 09-12-26 - 14-05"}}));
        QCOMPARE(lines[2] + '\n', recordLine({{0, "Date:"}, {1, "09/12/2026"}}));
        // Field 1 of the time line is not compared here. The start time with its milliseconds is
        // expected in field 2.
        QVERIFY(lines[3].startsWith("Time:,"));
        QCOMPARE(lines[3].split(',')[2], QByteArray("14:05:03.250"));
        QCOMPARE(lines[4] + '\n', recordLine({{0, "Comments"}}));
        QCOMPARE(lines[5] + '\n', QByteArray(39, ',') + " ,\r\n");
        QMap<int, QByteArray> checkpoints{{7, "Checkpoint"}};
        // Checkpoint k sits in field 7 + k, so checkpoints 1 to 20 take fields 8 to 27. The
        // distance line and the lane lines use the same columns, which is what ties a time to its
        // checkpoint.
        for (int k = 1; k <= 20; ++k)
            checkpoints[7 + k] = QByteArray::number(k);
        QCOMPARE(lines[8] + '\n', recordLine(checkpoints));
        QMap<int, QByteArray> distances{{0, "Lane"},     {1, "ID"},    {2, "Athlete"},
                                        {7, "Distance"}, {8, "10.00"}, {9, "20.50"}};
        // Field 10 is left out on purpose, since checkpoint 3 has the distance 0.01. The
        // checkpoints from 4 on, which the sample race does not set, are written as 10.00.
        for (int k = 4; k <= 20; ++k)
            distances[7 + k] = "10.00";
        QCOMPARE(lines[9] + '\n', recordLine(distances));
        // The member's comma is escaped so it cannot shift the fields.
        QCOMPARE(lines[10] + '\n',
                 QByteArray("1,,Lee$%@ Ann,,,,,,00:00.00,02:03.45,") + QByteArray(29, ',') + " ,\r\n");
        // A lane without a pass or a member still gets its line with the lane number, so a record
        // has the same number of lines whatever happened in the race.
        QCOMPARE(lines[11] + '\n', recordLine({{0, "2"}}));
        QCOMPARE(lines[12] + '\n', recordLine({{0, "3"}, {9, "01:05.23"}}));
        QCOMPARE(lines[19] + '\n', recordLine({{0, "10"}}));
    }

    void dayFileAndBackupReadBack()
    {
        TAccelerationFile file;
        s_acceleration_data race = sampleRace();
        QVERIFY(file.AppendRaceToDayFile(race));
        QVERIFY(file.SaveRaceBackup(race));
        // The second save differs from the first in this one time, so the checks below can tell
        // the two records apart: 02:03.45 before, 00:05.00 after.
        race.checkpoints[1].lanes[0].first.time = 5000;
        QVERIFY(file.AppendRaceToDayFile(race));
        QVERIFY(file.SaveRaceBackup(race)); // same race number: the backup is written anew

        const QString dayFile = TAccelerationFile::GetDayFileName();
        QVERIFY(dayFile.endsWith(GetTodayFolderDate() + QStringLiteral("/HV_Acceleration_Race_Data.kdc")));
        // The day file grows by one record per save and is read back in that order, even though
        // both records carry the same race id.
        const QList<s_acceleration_file> day = TAccelerationFile::ReadRecords(dayFile);
        QCOMPARE(day.size(), 2);
        QCOMPARE(day[0].line[0][1], QStringLiteral("Cv1"));
        // Reading turns the escaped comma back into a real one, so the member's name survives the
        // round trip.
        QCOMPARE(day[0].line[10][2], QStringLiteral("Lee, Ann"));
        QCOMPARE(day[0].line[10][9], QStringLiteral("02:03.45"));
        QCOMPARE(day[1].line[10][9], QStringLiteral("00:05.00"));

        // The backup's name takes just the part of the race id before the first " - ", so saves
        // with the same race number go to the same name.
        const QString backup = TAccelerationFile::GetBackupFileName(QStringLiteral("Race-001 - 09-12-26 - 14-05"));
        QVERIFY(backup.endsWith(QStringLiteral("/Backup/HV_Acceleration_Race-001.kdc")));
        const QList<s_acceleration_file> saved = TAccelerationFile::ReadRecords(backup);
        QCOMPARE(saved.size(), 1);
        // The second header field tells the two kinds of file apart: Cv1 in the day file, Sv1 in
        // the backup.
        QCOMPARE(saved[0].line[0][1], QStringLiteral("Sv1"));
        QCOMPARE(saved[0].line[10][9], QStringLiteral("00:05.00"));
    }

    void raceWithoutIdWritesNothing()
    {
        TAccelerationFile file;
        s_acceleration_data race = sampleRace();
        SetRaceIdText(race.race, QByteArray());
        // The return value is true although nothing is written. It says that no write failed, not
        // that a record now exists, so a caller must not take it as proof of a saved race.
        QVERIFY(file.AppendRaceToDayFile(race));
        QVERIFY(!QFile::exists(TAccelerationFile::GetDayFileName()));
        QVERIFY(DialogGateway::shownTexts().isEmpty());
    }

    void failedWriteIsReported()
    {
        // A folder where the day file should be: it cannot be opened.
        QVERIFY(QDir().mkpath(TAccelerationFile::GetDayFileName()));
        // The answer has to be queued before the call, because the dialog comes up inside it.
        DialogGateway::addAnswer(QStringLiteral("Failed to save file"), QStringLiteral("OK"));
        TAccelerationFile file;
        QVERIFY(!file.AppendRaceToDayFile(sampleRace()));
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
    }

    void incompleteLastRecordIsNotRead()
    {
        TAccelerationFile file;
        QVERIFY(file.AppendRaceToDayFile(sampleRace()));
        const QString path = TAccelerationFile::GetDayFileName();
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        // Half of a valid record is appended after a whole one, as a write that was interrupted
        // would leave it. The reader must return the whole record and drop the tail.
        QByteArray cut = TAccelerationFile::RecordBytes(TAccelerationFile::BuildRecord(sampleRace()), "Cv1");
        f.write(cut.left(cut.size() / 2));
        // Closing flushes the buffered bytes to disk; without it the reader could miss the half
        // record and the test would pass for the wrong reason.
        f.close();
        QCOMPARE(TAccelerationFile::ReadRecords(path).size(), 1);
    }

    // A record that lost a line (a damaged copy, a hand edit) is skipped; the
    // next record is found by its header line and read whole.
    void recordMissingALineCostsOnlyItself_data()
    {
        QTest::addColumn<int>("dropLine");
        QTest::newRow("a lane line") << 12;
        QTest::newRow("the last line") << 19;
        QTest::newRow("the race id line") << 1;
    }
    void recordMissingALineCostsOnlyItself()
    {
        QFETCH(int, dropLine);
        // Builds a whole record whose race number and lane 1 time both depend on the arguments, so
        // a line taken from the wrong record would show. The number is padded to three digits: 2
        // gives Race-002.
        auto raceBytes = [](int number, int lane1Ms) {
            s_acceleration_data race = sampleRace();
            SetRaceIdText(race.race, QStringLiteral("Race-%1 - 09-12-26 - 14-05").arg(number, 3, 10, QLatin1Char('0')).toLatin1());
            race.checkpoints[1].lanes[0].first.time = quint32(lane1Ms);
            return TAccelerationFile::RecordBytes(TAccelerationFile::BuildRecord(race), "Cv1");
        };
        // The split leaves an empty last piece, which stays in the list when a line is removed.
        // The join below therefore still ends in a line feed, and the header of race 3 starts on a
        // line of its own.
        QList<QByteArray> damaged = raceBytes(2, 2000).split('\n');
        damaged.removeAt(dropLine);
        const QString path = QDir::temp().filePath(QStringLiteral("velmora-acc-damaged.kdc"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(raceBytes(1, 1000) + damaged.join('\n') + raceBytes(3, 3000));
        f.close();
        const QList<s_acceleration_file> records = TAccelerationFile::ReadRecords(path);
        // The file is removed before the checks, because a failing QCOMPARE returns from the test
        // at once and would leave it behind.
        QFile::remove(path);
        QCOMPARE(records.size(), 2);
        QCOMPARE(records[0].line[1][1], QStringLiteral("Race-001 - 09-12-26 - 14-05"));
        QCOMPARE(records[1].line[1][1], QStringLiteral("Race-003 - 09-12-26 - 14-05"));
        QCOMPARE(records[1].line[10][9], QStringLiteral("00:03.00"));
        QCOMPARE(records[1].line[11][0], QStringLiteral("2"));
        QCOMPARE(records[1].line[19][0], QStringLiteral("10"));
    }

    // The export names the races it left out and says why: one that lost a
    // line, and one cut short at the file's end.
    void exportTellsTheRacesLeftOut()
    {
        auto raceBytes = [](int number) {
            s_acceleration_data race = sampleRace();
            SetRaceIdText(race.race,
                          QStringLiteral("Race-%1 - 09-12-26 - 14-05").arg(number, 3, 10, QLatin1Char('0')).toLatin1());
            return TAccelerationFile::RecordBytes(TAccelerationFile::BuildRecord(race), "Cv1");
        };
        QList<QByteArray> lostALine = raceBytes(2).split('\n');
        lostALine.removeAt(12);
        // The race id stands on the second line of a record, so the first half still contains it
        // and the message can name Race-004 although the record is cut.
        const QByteArray cut = raceBytes(4);
        // ExportCsv is given just a destination and takes its races from the day file, so the
        // damaged records have to be put there.
        const QString path = TAccelerationFile::GetDayFileName();
        QVERIFY(TestSupport::writeFile(path, raceBytes(1) + lostALine.join('\n') + raceBytes(3) +
                                                 cut.left(cut.size() / 2)));
        const QString destination = QDir::temp().filePath(QStringLiteral("velmora-acc-export.csv"));
        DialogGateway::addAnswer(QStringLiteral("Saved 2 races"), QStringLiteral("OK"));
        TAccelerationFile file;
        file.ExportCsv(destination);
        QFile::remove(destination);
        // The whole text is compared: the count of races saved, the destination as it was passed
        // in, and the full ids of the two left out in file order.
        QCOMPARE(DialogGateway::shownTexts(),
                 QStringList{QStringLiteral("Saved 2 races to ") + destination +
                             QStringLiteral("\n\n2 races were left out: their records are incomplete in the day "
                                            "file:\nRace-002 - 09-12-26 - 14-05\nRace-004 - 09-12-26 - 14-05")});
    }

    void exportGroups()
    {
        s_acceleration_file r;
        TAccelerationFile::MakeTemplate(r);
        r.line[1][1] = QStringLiteral("Race-004 - 09-12-26 - 14-05");
        r.line[2][1] = QStringLiteral("09/12/2026");
        r.line[9][8] = QStringLiteral("10.00");
        r.line[9][9] = QStringLiteral("20.00");
        r.line[9][10] = QStringLiteral("30.00");
        r.line[9][11] = QString(); // no distance
        // Lane 1 has a running start, so its first group stays empty and the split at checkpoint 2
        // is the whole 2.50 s. The speed is 20.00 / 2.50 = 8.00.
        r.line[10][2] = QStringLiteral("Ann");
        r.line[10][8] = QStringLiteral("00:00.00"); // running start
        r.line[10][9] = QStringLiteral("00:02.50");
        r.line[11][8] = QStringLiteral("00:01.00");
        // The export writes plain seconds, so 01:05.23 becomes 65.23. With no time at checkpoint 2
        // nothing is subtracted, and the speed is 30.00 / 65.23, rounded to 0.46.
        r.line[11][10] = QStringLiteral("01:05.23"); // checkpoint 2 missing: the whole time is the split
        r.line[11][11] = QStringLiteral("01:10.00"); // no distance: four empty fields
        r.line[12][10] = QStringLiteral("00:09.00"); // only checkpoint 3: not exported
        const QByteArray out = TAccelerationFile::BuildExport({r});
        // The rows hold four fields for each of the 20 checkpoints. Four groups are written out in
        // the expected text, and these are the empty fields of the other 16.
        const QByteArray rest = QByteArray(4 * 16, ',');
        QCOMPARE(out, QByteArray("Spurtora Data\r\n\r\nDate:,09/12/2026,\r\n\r\n"
                                 "Race ID,Lane,ID,Athlete,Time 1,Split 1,Distance 1,Speed 1,"
                                 "Time 2,Split 2,Distance 2,Speed 2,Time 3,Split 3,Distance 3,Speed 3,"
                                 "Time 4,Split 4,Distance 4,Speed 4,\r\n"
                                 "Race-004,1,,Ann,,,,,02.50,02.50,20.00,8.00,,,,,,,,,") +
                          rest + "\r\n" + "Race-004,2,,,01.00,01.00,10.00,10.00,,,,,65.23,65.23,30.00,0.46,,,,," +
                          rest + "\r\n");
        // With no races the result is empty, without even the title and the column headings.
        QVERIFY(TAccelerationFile::BuildExport({}).isEmpty());
    }

    void gatesFillThePositionsOfEachCheckpoint()
    {
        TAccelerationRace race;
        // A checkpoint takes one gate more than there are lanes: position 0 is the end-lane gate
        // and position 1 belongs to lane 1. Gates fill the positions in the order they arrive.
        race.Lanes = 1;
        race.Checkpoints = 2;
        for (qint32 serial : {11, 12, 13, 14, 15})
            QVERIFY(race.AddUnitRecord(gate(serial)));
        QCOMPARE(race.Data.checkpoints[0].units[0]->serial, 11);
        QCOMPARE(race.Data.checkpoints[0].units[1]->serial, 12);
        QCOMPARE(race.Data.checkpoints[1].units[0]->serial, 13);
        QCOMPARE(race.Data.checkpoints[1].units[1]->serial, 14);
        // The fifth gate goes on to a third checkpoint although two are set. It is counted in
        // GateCount but is not among the shown units.
        QCOMPARE(race.Data.checkpoints[2].units[0]->serial, 15);
        QCOMPARE(race.GateCount, 5);
        QCOMPARE(race.ShownUnits().size(), 4);

        // A gate that announces itself again keeps its record and is entered anew.
        s_unit_data *u = race.FindUnit(12);
        u->flags |= UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_CLOCK_SYNCED;
        bool known = false;
        // The same record must come back, because the checkpoint positions point to it. Its three
        // flags are cleared, so the gate has to be entered in the race and synchronised again
        // before it counts as ready.
        QCOMPARE(race.AdmitUnit(12, UNIT_TYPE_GATE, "Gate", 119, 0, nullptr, known), u);
        QVERIFY(known);
        QCOMPARE(u->flags & (UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_CLOCK_SYNCED), 0u);
    }

    void readinessOfTheSetup()
    {
        TAccelerationRace race;
        race.Lanes = 1;
        race.Checkpoints = 1;
        race.AddUnitRecord(gate(21));
        // One lane and one checkpoint need two gates, so a single gate is still waiting for units.
        QCOMPARE(race.CheckReadiness(false, false), TAccelerationRace::Readiness::WaitingForUnits);
        race.AddUnitRecord(gate(22));
        QCOMPARE(race.CheckReadiness(false, false), TAccelerationRace::Readiness::Synchronising);
        for (s_unit_data *u : race.ShownUnits())
            u->flags |= UNIT_FLAG_IN_RACE;
        // Being in the race is not enough; the clocks must be synchronised too.
        QCOMPARE(race.CheckReadiness(false, false), TAccelerationRace::Readiness::Synchronising);
        for (s_unit_data *u : race.ShownUnits())
            u->flags |= UNIT_FLAG_CLOCK_SYNCED;
        // The second argument matters when the first is true: (true, false) holds the race back,
        // while (false, false) does not.
        QCOMPARE(race.CheckReadiness(true, false), TAccelerationRace::Readiness::Synchronising);
        QCOMPARE(race.CheckReadiness(true, true), TAccelerationRace::Readiness::Ready);
        QCOMPARE(race.CheckReadiness(false, false), TAccelerationRace::Readiness::Ready);
    }

    void clockOffsetAveragesAndJumps()
    {
        s_unit_data u = gate(5);
        TAccelerationRace::UpdateClockOffset(u, 100000, 40000);
        // The first offset is taken whole: 100000 - 40000 + 50 = 60050.
        QCOMPARE(u.clock_offset, 60050);
        TAccelerationRace::UpdateClockOffset(u, 100300, 40000); // d = 60300
        // A small change moves the offset by a third of the difference. The new value would be
        // 60350, 300 more than 60050, so the result is 60150.
        QCOMPARE(u.clock_offset, qint32((3 * 60050 - 60050 + 60350) / 3));
        TAccelerationRace::UpdateClockOffset(u, 200000, 40000); // a jump of a second or more
        // The new value differs from the average by far more than a second, so it replaces it
        // outright: 200000 - 40000 + 50 = 160050. Averaging would leave the offset wrong for many
        // messages.
        QCOMPARE(u.clock_offset, 160050);
        QVERIFY(u.flags & UNIT_FLAG_CLOCK_SYNCED);
    }

    void triggers_data()
    {
        QTest::addColumn<bool>("hub");
        QTest::addColumn<QList<quint32>>("times");
        QTest::addColumn<QList<quint32>>("passes"); // first, second, third
        // Times are rounded to the nearest hundredth as they are stored, unlike the file's time
        // text, which truncates.
        QTest::newRow("rounded down") << true << QList<quint32>{1234} << QList<quint32>{1230, 0, 0};
        QTest::newRow("half rounds up") << true << QList<quint32>{1235} << QList<quint32>{1240, 0, 0};
        // The limit itself still counts as a repeat: 1300 is exactly 300 ms after 1000 and is
        // dropped.
        QTest::newRow("within 300 ms") << true << QList<quint32>{1000, 1300} << QList<quint32>{1000, 0, 0};
        // 1301 is clear of the debounce but not more than 300 ms after the first pass.
        QTest::newRow("later passes") << true << QList<quint32>{1000, 1301, 1700, 1800, 5000}
                                      << QList<quint32>{1000, 1700, 5000};
        // Once three passes are stored, a fourth is dropped and overwrites none of them.
        QTest::newRow("third full") << true << QList<quint32>{1000, 2000, 3000, 4000}
                                    << QList<quint32>{1000, 2000, 3000};
        // Without the hub: unit clock + offset (1000) - start (5000).
        QTest::newRow("unit clock") << false << QList<quint32>{6234} << QList<quint32>{2230, 0, 0};
        // 3000 + 1000 - 5000 is -1000, a crossing before the start, so no pass is stored.
        QTest::newRow("before the start") << false << QList<quint32>{3000} << QList<quint32>{0, 0, 0};
    }
    void triggers()
    {
        QFETCH(bool, hub);
        QFETCH(QList<quint32>, times);
        QFETCH(QList<quint32>, passes);
        TAccelerationRace race;
        // The gate added first becomes the end-lane gate and the second one lane 1, so the
        // triggers below are sent from gate 32.
        race.AddUnitRecord(gate(31));
        race.AddUnitRecord(gate(32));
        s_unit_data *g = race.FindUnit(32);
        g->clock_offset = 1000;
        for (quint32 t : times) {
            // With the hub the time is already a race time, and the offset and the start time of
            // 5000 are left out of it. Without the hub both are applied.
            const auto out = race.StoreTrigger(g, t, 7, true, false, hub, 5000);
            // This holds in every row, also for triggers that are dropped as repeats or lie before
            // the start. It says that the gate has a lane, not that a pass was stored.
            QVERIFY(out.belongs);
        }
        const s_a_lane_data &lane = race.Data.checkpoints[0].lanes[0];
        QCOMPARE(lane.first.time, passes[0]);
        QCOMPARE(lane.second.time, passes[1]);
        QCOMPARE(lane.third.time, passes[2]);
        // The end-lane gate gives no lane.
        QVERIFY(!race.StoreTrigger(race.FindUnit(31), 9000, 0, true, false, hub, 5000).belongs);
        // A finished race forgets the last triggers.
        race.ForgetTriggerTimes();
        // Without this reset, the debounce of the next race would compare its first trigger with
        // one from the race before.
        QCOMPARE(g->last_mark, 0u);
    }

    void runningStartWithThreeCheckpoints()
    {
        TAccelerationRace race;
        race.Checkpoints = 3;
        race.RunningStart = true;
        for (qint32 serial = 41; serial <= 46; ++serial)
            race.AddUnitRecord(gate(serial));
        s_unit_data *start = race.Data.checkpoints[0].units[1];
        // Gates 41 to 46 fill three checkpoints in pairs, so the start line's lane gate is 42. Its
        // offset of 100 makes the corrected start time differ from the raw one.
        start->clock_offset = 100;
        // Not racing and not armed: nothing.
        QVERIFY(!race.StoreTrigger(start, 2000, 0, false, false, true, 0).startRunning);
        // The next trigger has the same time as the ignored one. Clearing the last time keeps the
        // debounce from deciding the result.
        start->last_mark = 0;
        const auto out = race.StoreTrigger(start, 2000, 0, false, true, true, 0);
        QVERIFY(out.startRunning);
        // 2000 on the gate's clock plus its offset of 100. The offset is applied here even though
        // the hub argument is true.
        QCOMPARE(race.RunningStartTime, 2100u);
        QCOMPARE(race.Data.checkpoints[0].lanes[0].first.time, 1u);
        // The start clears the marker; then the race's passes.
        race.ClearPasses();
        race.StoreTrigger(race.Data.checkpoints[1].units[1], 4000, 0, true, false, true, 2100);
        race.StoreTrigger(race.Data.checkpoints[2].units[1], 6500, 0, true, false, true, 2100);
        QVERIFY(race.IsComplete());
        // The start line has no time of its own, so the first split is the whole 4000 ms. The
        // second is 6500 - 4000 = 2500.
        QCOMPARE(race.Split(1, 0), 4000u);
        QCOMPARE(race.Split(2, 0), 2500u);
        // Without a running start, a missing checkpoint gives no split on the screen.
        race.RunningStart = false;
        // Without a running start, checkpoint 1 is an ordinary one. It has no pass now, so there
        // is nothing to subtract from.
        QCOMPARE(race.Split(1, 0), 0u);
        race.Data.checkpoints[1].lanes[0].first.time = 0;
        // The 6500 ms at checkpoint 3 are still stored, but the pass before it is gone. The export
        // treats this case differently and shows the whole time as the split.
        QCOMPARE(race.Split(2, 0), 0u);
        QVERIFY(!race.IsComplete());
    }

    void memberListAndDistances()
    {
        // Members must come in number order: after #1 the list waits for #2, so #3 is passed over
        // and Bob is still taken. The heading and the blank line are skipped.
        QCOMPARE(TAccelerationRace::ParseMemberList("Name\r\nMember #1,Ann\r\n\r\nMember #3,Cy\r\nMember #2,Bob\r\n"),
                 (QStringList{QStringLiteral("Ann"), QStringLiteral("Bob")}));
        QCOMPARE(TAccelerationRace::ReadDistance(QStringLiteral("10.00m"), 1.0f), 10.0f);
        // An underscore, the place of a digit not typed, reads as zero, so the text stands for
        // 20.50.
        QCOMPARE(TAccelerationRace::ReadDistance(QStringLiteral("2_.5_m"), 1.0f), 20.5f);
        QCOMPARE(TAccelerationRace::GetColumnLeft(0, true, 3, true), 650);
        QCOMPARE(TAccelerationRace::GetColumnLeft(0, true, 3, false), 200);
    }

    // With a single checkpoint the same gate both starts and ends the run, so the crossing that
    // starts it must not be stored as a result.
    void oneCheckpointRunningStart()
    {
        TAccelerationRace race;
        race.RunningStart = true;
        race.AddUnitRecord(gate(61));
        race.AddUnitRecord(gate(62));
        s_unit_data *g = race.FindUnit(62);
        // The first crossing only starts the race.
        const auto start = race.StoreTrigger(g, 10000, 0, false, true, true, 0);
        QVERIFY(start.startRunning);
        QVERIFY(!start.stored);
        // Unlike the run with three checkpoints, no 1 ms marker is left here. It would fill the
        // slot where the result has to go.
        QVERIFY(!race.AnyPass());
        // The result is the lane's next crossing, more than 300 ms later.
        QVERIFY(!race.StoreTrigger(g, 10250, 0, true, false, false, 10000).stored);
        // The unit clock is used here: 12004 - 10000 = 2004, stored as 2000. The crossing at 10250
        // was only 250 ms after the start and was taken as a repeat.
        QVERIFY(race.StoreTrigger(g, 12004, 0, true, false, false, 10000).stored);
        QCOMPARE(race.Data.checkpoints[0].lanes[0].first.time, 2000u);
        QVERIFY(race.IsComplete());
    }

    void startTriggerNeedsTheRaceId()
    {
        // The settings are made before the form is built, so that its layout and its race use
        // them.
        TRegForm->SetAccelerationCheckpoints(1);
        TRegForm->SetRunningStart(false);
        TvlmAccelerationForm form;
        form.BuildRaceLayout();
        form.AddUnitRecord(gate(71));
        form.AddUnitRecord(gate(72));
        s_unit_data starter = BlankUnitRecord;
        starter.serial = 70;
        starter.type = UNIT_TYPE_START_DEVICE;
        starter.version = 120;
        form.AddUnitRecord(starter);
        QVERIFY(form.Race.StartDevice);
        form.Race.StartDevice->clock_offset = 500;
        for (s_unit_data *u : form.Race.ShownUnits())
            u->flags |= UNIT_FLAG_IN_RACE | UNIT_FLAG_CLOCK_SYNCED;
        // The two steps together bring the ready race from Setup to Armed, where a start trigger
        // can be taken.
        form.StepRace();
        form.StepRace();
        QCOMPARE(form.Race.Data.race.state, quint8(RACE_STATE_ARMED));
        // Armed for another race: ignored.
        form.HandleStartTrigger(form.Race.StartDevice, "Race-999 - 01-01-26 - 10-00", 7000);
        QCOMPARE(form.Race.Data.race.state, quint8(RACE_STATE_ARMED));
        form.HandleStartTrigger(form.Race.StartDevice, RaceIdText(form.Race.Data.race), 7000);
        QCOMPARE(form.Race.Data.race.state, quint8(RACE_STATE_START));
        // The start device's time is put on the local clock with its offset: 7000 + 500 = 7500.
        QCOMPARE(form.Race.Data.race.start_time, 7500);
    }

    void closingAsksAboutUnsavedPasses()
    {
        TRegForm->SetAccelerationCheckpoints(1);
        TvlmAccelerationForm form;
        bool returned = false;
        // The callback tells the owner that the screen is done. It must stay silent while the user
        // has cancelled the close.
        form.ReturnCallback = [&](void *) { returned = true; };
        form.BuildRaceLayout();
        form.show();
        form.AddUnitRecord(gate(81));
        form.AddUnitRecord(gate(82));
        form.StartRace(0, 0, 0);
        // The unsaved pass is what makes closing ask. The time is counted from the start time the
        // form has just set, since the gate's clock offset is still zero.
        QVERIFY(form.StoreTrigger(form.Race.FindUnit(82), form.Race.Data.race.start_time + 3000, 0));
        DialogGateway::addAnswer(QStringLiteral("not saved"), QStringLiteral("Cancel"), 1);
        form.close();
        QVERIFY(form.isVisible());
        QVERIFY(!returned);
        // Discarded: the units are switched off (none answers here), then the screen closes.
        for (s_unit_data *u : form.Race.ShownUnits())
            u->state = UNIT_STATE_NOT_CONNECTED;
        DialogGateway::addAnswer(QStringLiteral("not saved"), QStringLiteral("Discard"), 1);
        form.close();
        // The screen closes after the call has returned, once the units are dealt with, so the
        // test has to let the event loop run.
        QTRY_VERIFY(returned);
        QVERIFY(!form.isVisible());
        // Discarding must not write the race anywhere in the day file.
        QVERIFY(!QFile::exists(TAccelerationFile::GetDayFileName()));
    }

    void resyncIsBoundedAndNamesSilentGates()
    {
        TRegForm->SetAccelerationCheckpoints(1);
        TvlmAccelerationForm form;
        // Shortens the wait for answers, as no gate replies here and the phase has to run out.
        form.ResyncPhaseLimitMs = 300;
        form.BuildRaceLayout();
        s_unit_data silent = gate(91);
        // One gate has an id text and the other has none, so the message is checked for both
        // forms: "North (91)" and a bare "(92)".
        SetUnitIdText(silent, "North");
        form.AddUnitRecord(silent);
        form.AddUnitRecord(gate(92));
        // Both in the race; neither answers the Race Stop of the resync.
        for (s_unit_data *u : form.Race.ShownUnits())
            u->flags |= UNIT_FLAG_IN_RACE | UNIT_FLAG_CLOCK_SYNCED;
        DialogGateway::addAnswer(QStringLiteral("did not answer"), QStringLiteral("OK"));
        form.ResyncUnitsClick();
        // The message appears only after the time limit has passed, so the event loop must run.
        // The 5000 ms leave ample room above the 300 ms limit.
        QTRY_VERIFY_WITH_TIMEOUT(!DialogGateway::shownTexts().isEmpty(), 5000);
        const QString text = DialogGateway::shownTexts().constFirst();
        QVERIFY2(text.contains(QStringLiteral("North (91)")) && text.contains(QStringLiteral("(92)")),
                 qPrintable(text));
        // The resync has to end by itself even when no gate answered.
        QVERIFY(!form.ResyncRunning);
        // Every clock is synchronised again afterwards.
        for (s_unit_data *u : form.Race.ShownUnits())
            QVERIFY(!(u->flags & UNIT_FLAG_CLOCK_SYNCED));
    }

    void resultsSplitsAndSpeedsShow()
    {
        TRegForm->SetAccelerationCheckpoints(2);
        TRegForm->SetRunningStart(false);
        TvlmAccelerationForm form;
        form.BuildRaceLayout();
        // Two checkpoints with one lane need four gates, two for each checkpoint.
        for (qint32 serial = 101; serial <= 104; ++serial)
            form.AddUnitRecord(gate(serial));
        form.StartRace(0, 0, 0);
        const qint32 start = form.Race.Data.race.start_time;
        // 2004 ms are stored as 2000 and 65006 as 65010. The split is therefore 63010 ms, and the
        // speeds are 10 / 2.00 = 5.00 and 10 / 63.01 = 0.16.
        QVERIFY(form.StoreTrigger(form.Race.Data.checkpoints[0].units[1], quint32(start + 2004), 0));
        QVERIFY(form.StoreTrigger(form.Race.Data.checkpoints[1].units[1], quint32(start + 65006), 0));
        form.ShowResults();
        // The fields are found by object name: the kind, then the checkpoint, then the lane, both
        // counted from 1. Renaming a field in the form breaks this lookup.
        const auto text = [&](const QString &name) { return form.findChild<QLineEdit *>(name)->text(); };
        QCOMPARE(text(QStringLiteral("result_1_1")), QStringLiteral("0:02.00"));
        QCOMPARE(text(QStringLiteral("speed_1_1")), QStringLiteral("5.00 m/s"));
        QCOMPARE(text(QStringLiteral("result_2_1")), QStringLiteral("1:05.01"));
        QCOMPARE(text(QStringLiteral("split_2_1")), QStringLiteral("1:03.01"));
        QCOMPARE(text(QStringLiteral("speed_2_1")), QStringLiteral("0.16 m/s"));
        // Puts the shared setting back to one checkpoint for the tests that follow.
        TRegForm->SetAccelerationCheckpoints(1);
    }

    void shortPayloadsAreDropped()
    {
        TRegForm->SetAccelerationCheckpoints(1);
        TvlmAccelerationForm form;
        form.BuildRaceLayout();
        form.AddUnitRecord(gate(111));
        form.AddUnitRecord(gate(112));
        form.StartRace(0, 0, 0);
        s_unit_data *lane = form.Race.FindUnit(112);
        // Sends a message the way the radio would: it is packed into a frame and handed to the
        // form as bytes. The length field is the real payload size, so a short payload is
        // announced as short and the form has to check it.
        const auto deliver = [&](qint32 sender, quint8 type, const QByteArray &payload) {
            xbee_message m;
            m.sender = sender;
            m.destination = LocalRadioId;
            m.type = type;
            m.length = quint8(payload.size());
            std::copy(payload.cbegin(), payload.cend(), m.payload.begin());
            quint8 rf[XBEE_MESSAGE_HEADER + XBEE_MESSAGE_PAYLOAD_SIZE];
            const int n = xbee_pack_message(&m, rf);
            form.HandleUnitMessage(nullptr, rf, n, 0, nullptr);
        };
        // Frames go nowhere here, but count as queued (a trigger is taken only then).
        const xbee_frame_sink_fn sink = xbee_frame_sink;
        // The sink is a global function pointer, so the old one is kept and put back at the end.
        // Otherwise later tests would also have their frames swallowed.
        xbee_frame_sink = [](xbee_port *, int) { return true; };
        // Two seconds after the start would be a valid pass, so if the short trigger were read, it
        // would show up as one.
        const qint32 at = form.Race.Data.race.start_time + 2000;
        const QByteArray time{reinterpret_cast<const char *>(&at), 4};
        // A trigger without its value byte, a time response of two bytes, a
        // race start answer without its result byte: none is read.
        deliver(112, MSG_TRIGGER, time);
        deliver(112, MSG_TIME_RESPONSE, QByteArray(2, '\x10'));
        // Racing is switched off so that a start answer, if it were read, would be visible as the
        // flag turning true again.
        form.Race.Data.race.racing = false;
        deliver(HubUnit.serial, MSG_RACE_START, QByteArray());
        QVERIFY(!form.Race.AnyPass());
        QCOMPARE(lane->clock_offset, 0);
        QVERIFY(!form.Race.Data.race.racing);
        // The same messages whole are taken.
        form.Race.Data.race.racing = true;
        // A known offset of zero makes the trigger time count from the start as it stands.
        lane->clock_offset = 0;
        deliver(112, MSG_TRIGGER, QByteArray(time).append('\x01'));
        QVERIFY(form.Race.AnyPass());
        deliver(112, MSG_TIME_RESPONSE, QByteArray(4, '\x10'));
        QVERIFY(lane->flags & UNIT_FLAG_CLOCK_SYNCED);
        xbee_frame_sink = sink;
    }

    // The screen without a hub: two gates synchronised, Armed, Start, both
    // passes, Finished; a save that cannot be written keeps the race, a save
    // that can be resets it and numbers the next race.
    void screenRaceToSave()
    {
        TRegForm->SetAccelerationCheckpoints(1);
        TRegForm->SetRunningStart(false);
        // Without automatic finish the race stays in progress after its last pass, so the test can
        // check the stored time and then finish it by hand.
        TRegForm->SetAccelerationAutoFinish(false);
        TRegForm->SetLastUsedDate(QString());
        TvlmAccelerationForm form;
        form.BuildRaceLayout();
        QCOMPARE(form.windowTitle(), QStringLiteral("Acceleration - Race-000"));
        form.AddUnitRecord(gate(51));
        form.AddUnitRecord(gate(52));
        form.StepRace();
        // The gates are present but neither entered nor synchronised, so a step must leave the
        // race in Setup.
        QCOMPARE(form.Race.Data.race.state, quint8(RACE_STATE_SETUP));
        for (s_unit_data *u : form.Race.ShownUnits())
            u->flags |= UNIT_FLAG_IN_RACE | UNIT_FLAG_CLOCK_SYNCED;
        form.StepRace();
        form.StepRace();
        QCOMPARE(form.Race.Data.race.state, quint8(RACE_STATE_ARMED));
        form.StartRace(0, 0, 0);
        QCOMPARE(form.Race.Data.race.state, quint8(RACE_STATE_START));
        form.StepRace();
        QCOMPARE(form.Race.Data.race.state, quint8(RACE_STATE_IN_PROGRESS));
        s_unit_data *lane1 = form.Race.Data.checkpoints[0].units[1];
        lane1->clock_offset = 0;
        QVERIFY(form.StoreTrigger(lane1, form.Race.Data.race.start_time + 4321, 0));
        // 4321 ms are rounded to 4320 on storing; this is the value that both failed saves must
        // leave in place.
        QCOMPARE(form.Race.Data.checkpoints[0].lanes[0].first.time, 4320u);
        form.FinishRace();
        QCOMPARE(form.Race.Data.race.state, quint8(RACE_STATE_FINISHED));

        // A folder in the place of the day file makes the write fail without depending on file
        // permissions.
        QVERIFY(QDir().mkpath(TAccelerationFile::GetDayFileName()));
        DialogGateway::addAnswer(QStringLiteral("Failed to save file"), QStringLiteral("OK"));
        QVERIFY(!form.SaveRace());
        // The state and the pass are both checked, because a reset after a failed save would lose
        // the only copy of the race.
        QCOMPARE(form.Race.Data.race.state, quint8(RACE_STATE_FINISHED));
        QCOMPARE(form.Race.Data.checkpoints[0].lanes[0].first.time, 4320u);

        // The day file takes the race, its backup cannot be written: the race
        // stays, and saving again does not put it into the day file twice.
        QVERIFY(QDir(TAccelerationFile::GetDayFileName()).removeRecursively());
        const QString backup =
            TAccelerationFile::GetBackupFileName(QString::fromLatin1(RaceIdText(form.Race.Data.race)));
        QFile::remove(backup); // written by the first attempt
        // The same trick blocks the backup alone, so this save gets past the day file and fails at
        // the second step.
        QVERIFY(QDir().mkpath(backup));
        QVERIFY(!form.SaveRace());
        QCOMPARE(form.Race.Data.race.state, quint8(RACE_STATE_FINISHED));
        QVERIFY(QDir(backup).removeRecursively());
        // With both paths free the save succeeds, and only now may the form reset the race and
        // move on to the next number.
        QVERIFY(form.SaveRace());
        // Reset: back through Setup (the ready units take it on to Idle at once).
        QVERIFY(form.Race.Data.race.state <= RACE_STATE_IDLE);
        QCOMPARE(form.windowTitle(), QStringLiteral("Acceleration - Race-001"));
        QCOMPARE(TRegForm->AccelerationRaceID, quint16(1));
        const QList<s_acceleration_file> day = TAccelerationFile::ReadRecords(TAccelerationFile::GetDayFileName());
        // The race was handed to the day file's step more than once, yet one record is there.
        QCOMPARE(day.size(), 1);
        QVERIFY(day[0].line[1][1].startsWith(QStringLiteral("Race-000")));
        QCOMPARE(day[0].line[10][8], QStringLiteral("00:04.32"));
    }
};

// The class is declared in this source file, so the moc output has to be included after it.
// Without that include the meta-object code that Qt Test uses to find the slots would not be
// linked.
VELMORA_TEST_MAIN(TestAcceleration)
#include "tst_acceleration.moc"

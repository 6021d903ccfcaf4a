/*
 * Drives the activity log through the global vlmLog and compares the bytes it leaves on disk, from
 * single entries to file loss, timed writes, block writes and shutdown. One log and one settings
 * object serve the whole run; the centre and season held in TRegForm choose the folder. Entries
 * wait in memory, so a check has to flush before it reads, and the helpers do this. Before each
 * test the log file is cleared and the clock is pinned, which makes the expected text exact.
 */
#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "platform/PlatformClock.h"
#include "race/RaceData.h"
#include "radio/Unitdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cstdio>

namespace {

// Starts a newly created log file, once. The trailing comma and CRLF are part of the format, as
// they are for entries.
const QByteArray Header = "Application Name, Application Version, Log Date/Time, Log Type, Data,\r\n";
// Matches the time init() pins, 5 March 2019 at 18:02:11, written day first. An entry made after
// the clock moves no longer starts with it.
const QByteArray Stamp = "Velmora,V3.21.92.0,05/03/2019 18:02:11,";

// A file that cannot be opened reads as empty, which lets polling checks begin before the log
// exists. There is no text mode, so the CRLF pairs stay visible.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Qt Test runs the private slots in the order declared, with init() and cleanup() around each test
// and each data row. A test that changes the season must put it back, since the settings outlive
// it.
class TestActivityLog : public QObject
{
    Q_OBJECT

    TTRegForm *m_settings = nullptr;
    TvlmLog *m_log = nullptr;

    // The slash in the centre name "North/South" becomes an underscore in the folder name. The
    // season is fixed at 2019 here and does not follow TRegForm.
    QString logPath() const
    {
        return TestSupport::homePath() +
               QStringLiteral("/Documents/Tallora/North_South/2019/UserData/activity_log.dat");
    }

    // The log file once the waiting entries are written.
    QByteArray logText(const QString &path = QString()) const
    {
        // Without this flush the newest entries could still be in memory and the comparison would
        // miss them.
        m_log->Flush();
        return readAll(path.isEmpty() ? logPath() : path);
    }

    // The entries written since the header, without the common stamp.
    QList<QByteArray> logEntries() const
    {
        // Problems come back as marker entries instead of a failure here, so the caller's QCOMPARE
        // prints them beside what it expected.
        QByteArray all = logText();
        if (!all.startsWith(Header))
            return {QByteArray("<no header>")};
        all.remove(0, Header.size());
        QList<QByteArray> out;
        // Splitting at the line feed leaves the carriage return on each entry, which is why
        // expected entries end in ",\r". The last line feed also yields an empty piece, skipped
        // below.
        for (const QByteArray &line : all.split('\n')) {
            if (line.isEmpty())
                continue;
            out << (line.startsWith(Stamp) ? line.mid(Stamp.size()) : "<bad stamp>" + line);
        }
        return out;
    }

  private slots:
    void initTestCase()
    {
        m_settings = new TTRegForm;
        TRegForm = m_settings;
        // The centre and season must be set before anything is logged, as the path is built from
        // them.
        TRegForm->SetCentreName(QStringLiteral("North/South"));
        TRegForm->SetCentreSeason(QStringLiteral("2019"));
        m_log = new TvlmLog;
        vlmLog = m_log;
    }
    void cleanupTestCase()
    {
        // The global is cleared before its object goes. The log is deleted while the settings
        // still stand, because its destruction writes out waiting entries.
        vlmLog = nullptr;
        delete m_log;
        TRegForm = nullptr;
        delete m_settings;
    }
    void init()
    {
        // Entries left waiting by the previous test go out now and vanish with the file; flushed
        // later, they would turn up in the next test's log.
        m_log->Flush();
        QFile::remove(logPath());
        PlatformClock::setNow(QDateTime(QDate(2019, 3, 5), QTime(18, 2, 11)));
    }
    void cleanup() { PlatformClock::useSystem(); }

    void firstEntryCreatesFileWithHeader()
    {
        QVERIFY(!QFile::exists(logPath()));
        vlmLog->LogText(QStringLiteral("Opened Velmora"));
        QCOMPARE(logText(), Header + Stamp + "Opened Velmora,\r\n");
        // One second moves the stamp from 18:02:11 to 18:02:12, showing that an entry takes its
        // time from the clock and that a second entry adds no second header.
        PlatformClock::advance(1000);
        vlmLog->LogText(QStringLiteral("Closed Velmora"));
        QCOMPARE(logText(),
                 Header + Stamp + "Opened Velmora,\r\n" + "Velmora,V3.21.92.0,05/03/2019 18:02:12,Closed Velmora,\r\n");
    }

    // The kind selects the call made in entries(); the entry is the text expected after the common
    // stamp.
    void entries_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("entry");
        QTest::newRow("items") << "items" << QByteArray("Zero wave time ignored,RFID: E200,ID: 42,\r");
        // Commas inside a value are not escaped, so "a,b,c" reads back as three fields.
        QTest::newRow("comma kept") << "comma" << QByteArray("Race not started: [,a,b,c,\r");
        // The e with diaeresis is written as the single byte EB, and the CR and LF each turn into
        // a space, so the entry cannot break into two lines.
        QTest::newRow("ansi and one line") << "ansi" << QByteArray("Arming current race: ,Zo\xEB  Smith,\r");
        QTest::newRow("new time") << "newtime"
                                  << QByteArray("New Time,Source: Gate,Date: 05-03-2019,Race: 7,Lane: 3,ID: 42,"
                                                "Name: Ann Lee,Age: U14,Gender: F,Time: 12.34,Status: OK,\r");
        // Empty values keep their labels, so the number of fields stays the same.
        QTest::newRow("edit time") << "edittime"
                                   << QByteArray("Edit Time,Source: ,Date: ,Race: ,Lane: ,ID: ,Name: ,Age: ,"
                                                 "Gender: ,Time: ,Status: ,\r");
        // The call passes -5, 9 and 65535; the 9 does not appear in the entry.
        QTest::newRow("unit trigger") << "unit"
                                      << QByteArray("New Unit Trigger,Serial: 1234,Time: -5,Trip Time: 65535,\r");
        QTest::newRow("alignment") << "align"
                                   << QByteArray("Alignment warning,serial: 1234,lane: 4,Top Beam: good,"
                                                 "Top middle Beam: miss,Bottom middle Beam: good,"
                                                 "Bottom Beam: miss,\r");
    }
    void entries()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, entry);
        s_unit_data unit;
        unit.serial = 1234;
        // Binary 1010 0000: two bits set, matching the two beams reported good in the alignment
        // row, with the other two reported as a miss.
        unit.beam_flags = 0xA0;
        if (kind == "items")
            vlmLog->WriteEntry("Zero wave time ignored", {"RFID: E200", "ID: 42"});
        else if (kind == "comma")
            vlmLog->WriteEntry("Race not started: [", {"a,b,c"});
        else if (kind == "ansi")
            vlmLog->WriteEntry("Arming current race: ", {QStringLiteral("Zo\u00eb\r\nSmith")});
        else if (kind == "newtime")
            vlmLog->LogNewTime("Gate", "05-03-2019", "7", "3", "42", "Ann Lee", "U14", "F", "12.34", "OK");
        else if (kind == "edittime")
            vlmLog->LogEditTime("", "", "", "", "", "", "", "", "", "");
        else if (kind == "unit")
            vlmLog->LogNewUnitTrigger(&unit, -5, 9, 65535);
        else if (kind == "align")
            vlmLog->LogAlignmentWarning(&unit, 4);
        // Comparing the whole list also proves that the call wrote exactly one entry.
        QCOMPARE(logEntries(), QList<QByteArray>{entry});
    }

    void triggerRecord()
    {
        s_RFID_trigger_data r;
        r.rfid = "E2001";
        r.id = "42";
        r.athlete = "Ann Lee";
        r.age = "U14";
        r.gender = "F";
        r.club = "Riverside";
        r.agecheck = "Y";
        r.course = "5k";
        r.category = "Open";
        r.sourceText = "Finish";
        r.source = 1;
        r.type = 6;
        r.index = 17;
        r.placeCategory = 1;
        r.placeActual = 2;
        r.placeGender = 3;
        r.placeOverall = 4;
        r.placeOutright = 5;
        r.placeFinalCourse = 6;
        // The largest 16-bit value has to come out as a plain number, as does the lap time of -1
        // below.
        r.placeFinalCategory = 65535;
        r.lane = 3;
        r.lap = 2;
        r.time = 83450;
        r.lapTime = -1;
        r.waveTime = 90000;
        r.waveNo = 1;
        r.rfidUploaded = 1;
        r.uploaded = 0;
        // Any non-zero flag is meant to read as true, so 2 is used here beside the 1 in
        // rfidUploaded.
        r.sent = 2;
        vlmLog->LogNewRFIDTrigger(&r);
        // A null record adds nothing, so the list below still holds one entry.
        vlmLog->LogEditRFIDTrigger(nullptr);
        QCOMPARE(logEntries(),
                 QList<QByteArray>{"New RFID Trigger,RFID: E2001,ID: 42,Athlete: Ann Lee,Age: U14,Gender: F,"
                                   "Club: Riverside,Agecheck: Y,Course: 5k,Category: Open,Source text: Finish,"
                                   "Source: 1,Type: 6,Index: 17,Place category: 1,Place actual: 2,Place gender: 3,"
                                   "Place overall: 4,Place outright: 5,Place final course: 6,"
                                   "Place final category: 65535,Lane: 3,Lap: 2,Time: 83450,Lap time: -1,"
                                   "Wave time: 90000,Wave no: 1,RFID Uploaded: true,Uploaded: false,Sent: true,\r"});
    }

    void missingRecordsWriteNothing()
    {
        vlmLog->LogNewRFIDTrigger(nullptr);
        vlmLog->LogEditRFIDTrigger(nullptr);
        vlmLog->LogNewUnitTrigger(nullptr, 1, 0, 1);
        vlmLog->LogAlignmentWarning(nullptr, 1);
        QVERIFY(!QFile::exists(logPath()));
    }

    void raceEntries_data()
    {
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("slotItem");
        QTest::newRow("current") << 0 << "Current";
        QTest::newRow("next") << 1 << "Next";
        // Slots 0 and 1 are named in the entry; for slot 2 the field is left out altogether, not
        // written empty.
        QTest::newRow("queued has no slot item") << 2 << "";
    }
    void raceEntries()
    {
        QFETCH(int, slot);
        QFETCH(QString, slotItem);
        s_race_data race;
        SetRaceIdText(race, "R1234567890");
        race.start_date_time = QDateTime(QDate(2019, 3, 5), QTime(18, 0, 1, 250));
        // One day plus 1 h 2 min 3.45 s in milliseconds. It is expected as 25:02:03.45: the hours
        // run past 24 and the fraction has two digits. Likewise 120 gives 00:00:00.12 and 5120
        // gives 00:00:05.12.
        race.start_time = 86400000 + 3723450;
        race.start_offset = 120;
        race.start_registered = 5120;
        race.start_source = 3;
        race.start_type = "Gun";
        race.finish_type = "Gates";
        vlmLog->LogRaceStarted(race, slot, true);
        vlmLog->LogRaceStopped(race, slot, false);
        vlmLog->LogRaceRerun(race, slot, true);
        const QList<QByteArray> got = logEntries();
        QCOMPARE(got.size(), 3);
        const QStringList types = {"Race Started", "Race Stopped", "Race Rerun"};
        for (int i = 0; i < 3; ++i) {
            QList<QByteArray> fields = got[i].split(',');
            // The comma that ends an entry leaves the carriage return as a field of its own,
            // removed before counting.
            QCOMPARE(fields.takeLast(), QByteArray("\r"));
            QCOMPARE(QString::fromLatin1(fields.takeFirst()), types[i]);
            // With the type taken off, there remain the race id, the wall-clock time and eight
            // fixed fields, so ten, or eleven with the slot name.
            QCOMPARE(fields.size(), slotItem.isEmpty() ? 10 : 11);
            // The id set as R1234567890 is logged as its first eight characters.
            QCOMPARE(fields.takeFirst(), QByteArray("R1234567"));
            // The wall-clock time of the start is worked out from the race clock.
            QVERIFY(QTime::fromString(QString::fromLatin1(fields.takeFirst()), "hh:mm:ss.zzz").isValid());
            if (!slotItem.isEmpty())
                QCOMPARE(QString::fromLatin1(fields.takeFirst()), slotItem);
            // The middle entry is the stop, the one call given false for the connection.
            QCOMPARE(fields, (QList<QByteArray>{i == 1 ? "USB Not Connected" : "USB Connected", "18:00:01.250",
                                                "25:02:03.45", "00:00:00.12", "00:00:05.12", "3", "Gun", "Gates"}));
        }
    }

    void heldFileCostsTheEntryOnly()
    {
        vlmLog->LogText(QStringLiteral("Opened Velmora"));
        // The file has to exist before the other process can hold it.
        vlmLog->Flush();
        QProcess holder;
        holder.start(qEnvironmentVariable("VELMORA_BUILD_DIR", QCoreApplication::applicationDirPath() + "/..") +
                         QStringLiteral("/tools/fileholder"),
                     {logPath()});
        // Logging goes on only after the holder reports that it has the file; otherwise the write
        // could get in first.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("held"));
        vlmLog->LogText(QStringLiteral("Went To Setup"));
        vlmLog->Flush(); // dropped after the wait, silently
        // End of input is the holder's signal to finish. Waiting for its exit makes sure the file
        // is released before the next entry.
        holder.closeWriteChannel();
        QTRY_COMPARE_WITH_TIMEOUT(holder.state(), QProcess::NotRunning, 10000);
        vlmLog->LogText(QStringLiteral("Closed Velmora"));
        QCOMPARE(logEntries(), (QList<QByteArray>{"Opened Velmora,\r", "Closed Velmora,\r"}));
    }

    // The log stays open between entries; one removed or renamed over
    // meanwhile still gets the next entry, in the file the path names now.
    void removedOrReplacedLogGetsTheNextEntry_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("removed") << false;
        QTest::newRow("replaced") << true;
    }
    void removedOrReplacedLogGetsTheNextEntry()
    {
        QFETCH(bool, replace);
        vlmLog->LogText(QStringLiteral("Opened Velmora"));
        // Writes the first entry so that the log already has the file open when the path changes
        // underneath it.
        vlmLog->Flush();
        QByteArray expected = Header;
        if (!replace) {
            // The whole folder goes, as when a user clears the season's data.
            QVERIFY(QDir(QFileInfo(logPath()).path()).removeRecursively());
        } else {
            const QString other = logPath() + QStringLiteral(".new");
            QFile f(other);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("kept line\r\n");
            f.close();
            // QFile::rename refuses an existing target, so the C function is used to put the new
            // file over the old name.
            QCOMPARE(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(logPath()).constData()), 0);
            // A file that already has content gets no header, so the check compares raw text;
            // logEntries() would report the header as absent.
            expected = "kept line\r\n";
        }
        vlmLog->LogText(QStringLiteral("Went To Setup"));
        vlmLog->LogText(QStringLiteral("Closed Velmora"));
        QCOMPARE(logText(), expected + Stamp + "Went To Setup,\r\n" + Stamp + "Closed Velmora,\r\n");
    }

    void eachCentreAndSeasonHasItsOwnLog()
    {
        vlmLog->LogText(QStringLiteral("Opened Velmora"));
        TRegForm->SetCentreSeason(QStringLiteral("2020"));
        vlmLog->LogText(QStringLiteral("Went To Setup"));
        const QString other =
            TestSupport::homePath() + QStringLiteral("/Documents/Tallora/North_South/2020/UserData/activity_log.dat");
        // Restored before the comparisons, because a failing one returns at once and would leave
        // 2020 set for later tests.
        TRegForm->SetCentreSeason(QStringLiteral("2019"));
        QCOMPARE(TvlmLog::LogFileName(), logPath());
        QCOMPARE(logEntries(), QList<QByteArray>{"Opened Velmora,\r"});
        QCOMPARE(logText(other), Header + Stamp + "Went To Setup,\r\n");
    }

    // Entries wait in memory, not on the file, until the flush timer or a
    // flush writes them together.
    void entriesReachTheFileOnTheTimer()
    {
        vlmLog->LogText(QStringLiteral("Opened Velmora"));
        vlmLog->LogText(QStringLiteral("Went To Setup"));
        QVERIFY(!QFile::exists(logPath()));
        // Reads with readAll(), since logText() would flush and hide the timer. The waiting macro
        // runs the event loop, without which the timer could not fire.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(logPath()),
                                  Header + Stamp + "Opened Velmora,\r\n" + Stamp + "Went To Setup,\r\n", 10000);
        // Written once: a later entry starts the timer again and adds itself only.
        vlmLog->LogText(QStringLiteral("Closed Velmora"));
        QCOMPARE(readAll(logPath()).count("Closed Velmora"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(readAll(logPath()).count("\r\n"), 4, 10000); // the header and three entries
        QCOMPARE(logEntries(), (QList<QByteArray>{"Opened Velmora,\r", "Went To Setup,\r", "Closed Velmora,\r"}));
    }

    // A long run of entries with no event loop to run the timer is written
    // in blocks, not kept in memory without bound nor written one by one.
    void manyWaitingEntriesAreWrittenInBlocks()
    {
        const QString text(200, QLatin1Char('x'));
        int n = 0;
        while (!QFile::exists(logPath()) && n < 2000) {
            vlmLog->LogText(text);
            ++n;
        }
        // An entry here is 242 bytes: 39 of stamp, 200 of text and 3 of ending. The bounds
        // therefore accept a first block between roughly 12 kB and 484 kB.
        QVERIFY2(n > 50 && n < 2000, qPrintable(QString::number(n)));
        QCOMPARE(logEntries().size(), n);
        // The next block gathers in the memory the first was written from,
        // and holds its own entries only.
        const qint64 firstBlock = QFileInfo(logPath()).size();
        int more = 0;
        // The size was taken after a flush, so any growth is the second block. A new QFileInfo
        // each time round avoids a cached size.
        while (QFileInfo(logPath()).size() == firstBlock && more < 2000) {
            vlmLog->LogText(QString(200, QLatin1Char('y')));
            ++more;
        }
        QVERIFY2(more > 50 && more < 2000, qPrintable(QString::number(more)));
        const QList<QByteArray> entries = logEntries();
        QCOMPARE(entries.size(), n + more);
        QCOMPARE(entries.count(QByteArray(200, 'y') + ",\r"), more);
    }

    // As at the program's end: a log that goes away leaves every entry on
    // the file, in order, in the file of the season each was made in.
    void destroyedLogWritesEveryEntryInOrder()
    {
        const QString other =
            TestSupport::homePath() + QStringLiteral("/Documents/Tallora/North_South/2021/UserData/activity_log.dat");
        // init() clears the 2019 log only, so this season's file is removed here.
        QFile::remove(other);
        QList<QByteArray> expected;
        QByteArray otherExpected = Header;
        {
            TvlmLog log;
            for (int i = 0; i < 300; ++i) {
                // Entries 100 to 119 go to 2021, which splits the 2019 run in two and shows that
                // order holds across a change of file.
                const bool second = i >= 100 && i < 120;
                TRegForm->SetCentreSeason(second ? QStringLiteral("2021") : QStringLiteral("2019"));
                log.LogText(QStringLiteral("Entry %1").arg(i));
                if (second)
                    otherExpected += Stamp + "Entry " + QByteArray::number(i) + ",\r\n";
                else
                    expected << "Entry " + QByteArray::number(i) + ",\r";
            }
            TRegForm->SetCentreSeason(QStringLiteral("2019"));
            // The 300 entries come to about 15 kB and must stay under the block size, or LogText
            // would write before the log is destroyed. Nothing on disk yet means the destructor
            // does all the writing.
            QVERIFY(!QFile::exists(logPath()));
            QVERIFY(!QFile::exists(other));
        }
        QCOMPARE(logEntries(), expected);
        QCOMPARE(readAll(other), otherExpected);
    }
};

// The class with Q_OBJECT is declared in a source file, so its generated moc code has to be
// included after it.
VELMORA_TEST_MAIN(TestActivityLog)
#include "tst_activitylog.moc"

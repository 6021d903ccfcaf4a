// The 201D printout and 301D record readers: what they make of the boxes'
// bytes, the damaged, over-long and stalled input they drop without losing
// the good races around it, and the races they append to the day's file.

#include "TestSupport.h"
#include "TimingBoxSimulator.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/TShape.h"
#include "core/TimeText.h"
#include "core/vlmLogging.h"
#include "external/KTB301DRecordReader.h"
#include "external/KTBTexts.h"
#include "external/vlmKTB201D.h"
#include "external/vlmKTB301D.h"
#include "platform/DialogGateway.h"
#include "racescreen/CSVGated.h"
#include "radio/SerialXBEE_RealTime.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

using timingbox::Printout;
using timingbox::Record;
using timingbox::Result;

namespace {

// "lane:time:place[:time2:time3]" of every lane line that has a lane.
QStringList lanesOf(const s_csv_gated &record)
{
    // The two extra times are added as a pair when either is filled. A lane with a second time and
    // no third therefore ends in a colon, as in "2:00:01:00.00:1:00:00:30.00:".
    QStringList out;
    for (int lane = 1; lane <= 21; ++lane) {
        const s_csv_gated_row &l = record.line[GATED_HEAD_LINE + lane];
        if (l[GATED_LANE].isEmpty())
            continue;
        QString text = l[GATED_LANE] + QLatin1Char(':') + l[GATED_TIME] + QLatin1Char(':') + l[GATED_PLACE];
        if (!l[GATED_TIME2].isEmpty() || !l[GATED_TIME3].isEmpty())
            text += QLatin1Char(':') + l[GATED_TIME2] + QLatin1Char(':') + l[GATED_TIME3];
        out << text;
    }
    return out;
}

// Collects what the 201D reader delivers. The callback runs inside Feed, so a test can look at got
// as soon as Feed returns.
struct Printouts
{
    KTB201DPrintoutReader reader;
    QList<s_KTB201D_printout> got;
    Printouts()
    {
        // Captures this, so the object must stay where it was built; a copy would still report
        // into the original.
        reader.OnPrintout = [this](const s_KTB201D_printout &p) { got << p; };
    }
};

// The same for the 301D reader, with the window's choices and a count of records reported as too
// short. The callbacks hold this too, so it must not be copied or moved.
struct Records
{
    KTB301DRecordReader reader;
    s_ktb_choices choices;
    QList<s_KTBX01D_data> got;
    int shortRecords = 0;
    Records()
    {
        // Asked for by the reader when it needs them, so a test may change choices after
        // construction as long as it does so before feeding.
        reader.Choices = [this] { return choices; };
        reader.OnRace = [this](const s_KTBX01D_data &r) { got << r; };
        reader.OnShortRecord = [this] { ++shortRecords; };
    }
};

// The other fields keep the simulator's defaults, so a test sets just the ones it is about.
Printout printout(const QList<Result> &results)
{
    Printout p;
    p.results = results;
    return p;
}

} // namespace

// Tests the readers at two levels. Some feed bytes straight into a reader and look at what its
// callbacks deliver; others go through the 201D or 301D window and load the day's file it wrote.
// The windows show their races in the one store behind hvGatedFile, so tests that open it hide it
// again at the end.
class TestTimingBoxReaders : public QObject
{
    Q_OBJECT

    TTRegForm *m_settings = nullptr;
    TvlmLog *m_log = nullptr;
    // The historical race screen that the windows open. Tests load the day's file into a
    // ThvGatedFile of their own, so checking the disk does not change what this one shows.
    ThvGatedFile *m_store = nullptr;

  private slots:
    void initTestCase()
    {
        m_settings = new TTRegForm;
        TRegForm = m_settings;
        m_log = new TvlmLog;
        vlmLog = m_log;
        m_store = new ThvGatedFile;
        hvGatedFile = m_store;
    }
    // Goes backwards through the set-up and clears each global before deleting its object, so
    // nothing reaches a deleted one through it.
    void cleanupTestCase()
    {
        hvGatedFile = nullptr;
        delete m_store;
        vlmLog = nullptr;
        delete m_log;
        TRegForm = nullptr;
        delete m_settings;
    }

    // ---- 201D ----------------------------------------------------------------

    void printoutToRecord_data()
    {
        QTest::addColumn<QByteArray>("ageGender");
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QString>("chosenEvent");
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("gender");
        QTest::addColumn<QString>("eventName");
        QTest::addColumn<QStringList>("lanes");
        // Each entry is place, minutes, seconds, hundredths, lane. Of the seven, three are stored.
        // The second entry for lane 3 loses to the first, place 0 and lane 0 are dropped, and lane
        // 22 lies beyond the last lane, 21.
        const QList<Result> results{{1, 0, 12, 34, 3}, {2, 1, 2, 5, 1},   {3, 0, 13, 0, 3}, {0, 0, 14, 0, 4},
                                    {4, 0, 15, 0, 0},  {5, 0, 16, 0, 22}, {6, 0, 17, 0, 21}};
        // In lane order, with the places as the box sent them: lane 21 keeps place 6 although just
        // three lanes are left.
        const QStringList stored{"1:00:01:02.05:2", "3:00:00:12.34:1", "21:00:00:17.00:6"};
        // The leading "U12" is the age and the closing B turns into M; the letter between them is
        // dropped.
        QTest::newRow("U12aB, 100m") << QByteArray("U12aB") << QByteArray(" 100M  ") << ""
                                     << "U12"
                                     << "M" << GetEventNameByIndex(2) << stored;
        QTest::newRow("U9G, 4x100 relay") << QByteArray("U9G") << QByteArray("4*100 R") << ""
                                          << "U9"
                                          << "F" << GetEventNameByIndex(20) << stored;
        // The event is matched with its blanks. " 100M  " is known, but the same letters with the
        // blanks placed otherwise are kept as they came.
        QTest::newRow("OPEN, event spaced otherwise") << QByteArray("OPEN") << QByteArray("100M   ") << ""
                                                      << "Open"
                                                      << "Open"
                                                      << "100M   " << stored;
        // A blank in front of the B is enough to stop the mapping, and the gender cell then holds
        // both characters.
        QTest::newRow("U9 B is not mapped") << QByteArray("U9 B") << QByteArray(" 100M  ") << ""
                                            << "U9"
                                            << " B" << GetEventNameByIndex(2) << stored;
        // An event picked in the window replaces the printed one, while age and gender still come
        // from the printout.
        QTest::newRow("chosen event wins") << QByteArray("U12aB") << QByteArray(" 100M  ") << "Long Jump"
                                           << "U12"
                                           << "M"
                                           << "Long Jump" << stored;
    }
    void printoutToRecord()
    {
        QFETCH(QByteArray, ageGender);
        QFETCH(QByteArray, event);
        QFETCH(QString, chosenEvent);
        QFETCH(QString, age);
        QFETCH(QString, gender);
        QFETCH(QString, eventName);
        QFETCH(QStringList, lanes);
        // Guards the rows that use this lookup: with an empty name they would compare empty with
        // empty and prove nothing.
        QVERIFY(!GetEventNameByIndex(2).isEmpty());
        Printouts box;
        // Must list the same results as the data function, because the expected lanes are worked
        // out from those.
        Printout p = printout({{1, 0, 12, 34, 3},
                               {2, 1, 2, 5, 1},
                               {3, 0, 13, 0, 3},
                               {0, 0, 14, 0, 4},
                               {4, 0, 15, 0, 0},
                               {5, 0, 16, 0, 22},
                               {6, 0, 17, 0, 21}});
        p.ageGender = ageGender;
        p.event = event;
        p.raceNumber = "042";
        box.reader.Feed(timingbox::PrintoutBytes(p));
        QCOMPARE(box.got.size(), 1);

        s_ktb_choices choices;
        choices.event = chosenEvent;
        choices.comments = QStringLiteral("windy");
        choices.age = QStringLiteral("U14");
        choices.age_chosen = true;
        choices.gender = QStringLiteral("Mix");
        s_csv_gated record;
        // The time is passed in and not taken from the clock, so the date cell can be compared
        // with a fixed text.
        TvlmKTB201DForm::BuildRaceRecord(box.got.first(), choices, QDateTime(QDate(2026, 12, 13), QTime(10, 5, 0)),
                                         record);
        QCOMPARE(record.line[1][1], QStringLiteral("042"));
        QCOMPARE(record.line[2][1], QStringLiteral("13/12/2026"));
        // No race type was chosen above, so this is the default.
        QCOMPARE(record.line[4][1], QStringLiteral("Heat"));
        QCOMPARE(record.line[6][1], age);
        QCOMPARE(record.line[6][3], gender);
        QCOMPARE(record.line[6][5], eventName);
        QCOMPARE(record.line[6][7], QStringLiteral("windy"));
        QCOMPARE(record.line[7][1], QStringLiteral("U14"));
        QCOMPARE(record.line[7][3], QString()); // the Gender box left at its first entry
        QCOMPARE(lanesOf(record), lanes);
    }

    void printoutStreams_data()
    {
        const Printout good = printout({{1, 0, 12, 34, 3}});
        const QByteArray goodBytes = timingbox::PrintoutBytes(good);
        QByteArray missingParen = goodBytes;
        // Swaps one character and keeps the length, so the fault is the bracket and not a shift of
        // the columns.
        missingParen.replace(" 1)  ", " 1]  ");
        QByteArray shortHeader = goodBytes;
        // Takes one blank out of the header, which makes it one byte short.
        shortHeader.replace("  RACE NO ", " RACE NO ");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("printouts");
        QTest::addColumn<int>("abandoned");
        // Bytes before SOH are passed over and do not count as an abandoned printout, not even a
        // stray 0x04.
        QTest::newRow("noise before SOH") << QByteArray("garbage\n\x02\x04") + goodBytes << 1 << 0;
        // The damaged printout is given up as a whole, and the reader finds its way again at the
        // next SOH.
        QTest::newRow("missing bracket, then a good one") << missingParen + goodBytes << 1 << 1;
        QTest::newRow("header cut short, then a good one") << shortHeader + goodBytes << 1 << 1;
        // The 400 letters run on with no line end. The reader has to give up by length, or it
        // would swallow the good printout behind them.
        QTest::newRow("endless header line")
            << QByteArray("\x01 U12aB   100M  ") + QByteArray(400, 'x') + goodBytes << 1 << 1;
        // A header with no results is still a complete printout and is delivered with an empty
        // list.
        QTest::newRow("EOT right after the header") << timingbox::PrintoutBytes(printout({})) << 1 << 0;
        // The last two bytes are cut off and a letter put in their place. The printout is
        // delivered all the same and does not count as abandoned.
        QTest::newRow("no EOT: a line not followed by a line feed ends it")
            << goodBytes.left(goodBytes.size() - 2) + "X" << 1 << 0;
    }
    void printoutStreams()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, printouts);
        QFETCH(int, abandoned);
        Printouts box;
        box.reader.Feed(stream);
        QCOMPARE(box.got.size(), printouts);
        QCOMPARE(box.reader.Abandoned(), abandoned);
        // In none of the streams may the reader be left waiting inside a printout.
        QVERIFY(!box.reader.Reading());
    }

    void aStalledPrintoutIsDropped()
    {
        const QByteArray bytes = timingbox::PrintoutBytes(printout({{1, 0, 12, 34, 3}, {2, 0, 13, 0, 1}}));
        // Cuts the printout in the middle, so neither half is complete by itself.
        const qsizetype half = bytes.size() / 2;
        Printouts box;
        // Four quiet ticks are not yet a stall.
        box.reader.Feed(bytes.left(half));
        for (int i = 0; i < 4; ++i)
            box.reader.TimeoutTick();
        // The second half joins the first after the short pause, and both results arrive in one
        // printout.
        box.reader.Feed(bytes.mid(half));
        QCOMPARE(box.got.size(), 1);
        QCOMPARE(box.got.first().results.size(), 2);

        // The same cut, now with the full number of quiet ticks, after which the first half is
        // forgotten.
        box.reader.Feed(bytes.left(half));
        for (int i = 0; i < KTB201DPrintoutReader::TimeoutTicks; ++i)
            box.reader.TimeoutTick();
        QVERIFY(!box.reader.Reading());
        box.reader.Feed(bytes.mid(half)); // the rest has no SOH: nothing
        QCOMPARE(box.got.size(), 1);
        // After the drop a whole printout is read as usual, so the stall leaves nothing behind in
        // the reader.
        box.reader.Feed(bytes);
        QCOMPARE(box.got.size(), 2);
    }

    void aPrintoutIsAppendedToTheDayFile()
    {
        DialogGateway::clearAnswers();
        TvlmKTB201DForm form;
        // Normally cleared by the window's start-up tick, which this test does not wait for.
        form.Initialising = false;
        const QString dayFile = form.DayRaceFileName();
        QVERIFY(dayFile.startsWith(GetKTB201DFolder() + GetTodayFolderDate() + QLatin1Char('/')));
        QVERIFY(dayFile.endsWith(QStringLiteral("/HV_KTB201D_Race_Data.kdc")));
        // The day's file lies in the program's own folder and is appended to, so races from an
        // earlier run would upset the count.
        QFile::remove(dayFile);
        // Entry 3 is "Final", as the stored record shows below.
        form.RaceTypeList->setCurrentIndex(3);
        form.EditComments->setText(QStringLiteral("photo checked"));
        Printout p = printout({{1, 0, 12, 34, 3}, {2, 0, 12, 90, 1}});
        p.raceNumber = "001";
        form.Reader.Feed(timingbox::PrintoutBytes(p));
        p.raceNumber = "002";
        form.Reader.Feed(timingbox::PrintoutBytes(p));
        // The comment belongs to one race and is cleared once that race is stored. The second race
        // therefore has an empty comment cell further down.
        QVERIFY(form.EditComments->text().isEmpty());

        ThvGatedFile reader;
        QVERIFY(reader.LoadRaceFile(dayFile));
        QCOMPARE(reader.raceCount, 2);
        const s_csv_gated &first = reader.races.at(0);
        QCOMPARE(first.line[1][1], QStringLiteral("001"));
        QCOMPARE(first.line[4][1], QStringLiteral("Final"));
        QCOMPARE(first.line[6][7], QStringLiteral("photo checked"));
        QCOMPARE(reader.races.at(1).line[6][7], QString());
        // Stored by lane, so the runner-up in lane 1 stands before the winner in lane 3.
        QCOMPARE(lanesOf(first), (QStringList{"1:00:00:12.90:2", "3:00:00:12.34:1"}));
        // The historical race screen shows the file with the first race's
        // athlete cell open; the second race waits for the user's refresh
        // instead of taking the cell away.
        QVERIFY(m_store->isVisible());
        QCOMPARE(m_store->filePath, dayFile);
        // One race on the screen against two in the file: the second has been stored but is not
        // yet shown.
        QCOMPARE(m_store->raceCount, 1);
        QVERIFY(m_store->CellEditor());
        QVERIFY(m_store->refreshPending);
        m_store->hide();
    }

    void printoutsOverASerialPort()
    {
        // The box on a pseudo-terminal, the window reading the hub's channel
        // as it does once the user has picked the box's port.
        timingbox::TimingBoxSimulator box;
        QVERIFY2(box.isOpen(), qPrintable(box.errorString()));
        // Makes the simulator's pseudo-terminal known as a serial port; it has to be set before
        // the port is opened.
        qputenv("VELMORA_SERIAL_PORTS", box.devicePath().toLocal8Bit());
        TTSerial channel;
        // The window reads from the installed hub channel and is not handed one itself, so this
        // comes before the window is created.
        InstallHubChannel(&channel);
        QVERIFY(channel.OpenPort(false, 1200, 201, false));
        TvlmKTB201DForm form;
        form.Initialising = false;
        const QString dayFile = form.DayRaceFileName();
        // Left-over races would keep the count below from being exactly two.
        QFile::remove(dayFile);
        // The window fetches bytes on this timer. It is started by hand because the test skips the
        // normal start-up.
        form.TimerRX->start();

        Printout p = printout({{1, 0, 12, 34, 3}, {2, 0, 12, 90, 1}});
        p.raceNumber = "001";
        // At ten bits on the line for a byte, 1200 baud come to 120 bytes a second.
        box.send(timingbox::PrintoutBytes(p), 120); // 1200 baud
        p.raceNumber = "002";
        QByteArray bad = timingbox::PrintoutBytes(p);
        // Damages the second result line without changing its length. The first result was good,
        // yet the whole printout must be dropped.
        bad.replace(" 2)  ", " 2)- ");
        box.send(bad, 120);
        p.raceNumber = "003";
        const QByteArray stalled = timingbox::PrintoutBytes(p);
        // The first 40 bytes hold the SOH, so the part sent after the pause has nothing to start
        // from and is passed over.
        box.send(stalled.left(40), 120);
        box.pause(1500); // well over the half second the reader waits
        box.send(stalled.mid(40), 120);
        p.raceNumber = "004";
        box.send(timingbox::PrintoutBytes(p), 120);

        ThvGatedFile reader;
        // Checks idle first, so the file is not judged until the simulator has sent everything.
        // Only then can a count of two mean that neither bad printout was stored. The macro keeps
        // the event loop running, which the window's timer needs.
        QTRY_VERIFY_WITH_TIMEOUT(box.idle() && reader.LoadRaceFile(dayFile) && reader.raceCount == 2, 30000);
        QCOMPARE(reader.races.at(0).line[1][1], QStringLiteral("001"));
        QCOMPARE(reader.races.at(1).line[1][1], QStringLiteral("004"));
        QCOMPARE(lanesOf(reader.races.at(1)), (QStringList{"1:00:00:12.90:2", "3:00:00:12.34:1"}));
        // One for the damaged line and one for the stall.
        QCOMPARE(form.Reader.Abandoned(), 2);
        // The window just listens; it must send nothing to the box.
        QVERIFY(box.received().isEmpty());
        form.close();
        channel.Close();
        m_store->hide();
    }

    // A channel closed under the reading window shows at its next tick.
    void theLampFollowsTheChannel()
    {
        timingbox::TimingBoxSimulator box;
        QVERIFY2(box.isOpen(), qPrintable(box.errorString()));
        qputenv("VELMORA_SERIAL_PORTS", box.devicePath().toLocal8Bit());
        TTSerial channel;
        InstallHubChannel(&channel);
        QVERIFY(channel.OpenPort(false, 1200, 201, false));
        TvlmKTB201DForm form;
        form.Initialising = false;
        // Sets the lamp and the text at once, so the connected state can be checked without
        // waiting for the timer.
        form.RefreshStatus();
        QCOMPARE(form.LabelStatus->text(), QStringLiteral("Waiting for data"));
        form.TimerRX->start();
        // The window is not told. It has to notice the closed channel itself when its timer next
        // fires.
        channel.Close();
        // Tries again while the event loop runs, which gives the timer its chance to fire; a plain
        // QCOMPARE would look too early.
        QTRY_COMPARE(form.LabelStatus->text(), QStringLiteral("Not connected"));
        QCOMPARE(form.LED->BrushColor(), QColor(Qt::red));
        form.close();
        m_store->hide();
    }

    void savedEventsOpensTheDayFile()
    {
        // The store is shared with the other tests, and one left visible would spoil the check
        // after the first click.
        m_store->hide();
        TvlmKTB301DForm form;
        const QString dayFile = form.DayRaceFileName();
        // With the file gone, its existence later shows that the click created it.
        QFile::remove(dayFile);
        // Clicks before the window's start-up tick are ignored.
        form.ButtonSavedEventsClick();
        QVERIFY(!m_store->isVisible());
        form.Initialising = false;
        form.ButtonSavedEventsClick();
        QVERIFY(QFile::exists(dayFile));
        QVERIFY(m_store->isVisible());
        QCOMPARE(m_store->filePath, dayFile);
        // The new file is valid but has no races, and the store shows it empty.
        QCOMPARE(m_store->raceCount, 0);
        QCOMPARE(m_store->LabelTitle->text(), QStringLiteral("KTB301D Reader"));
        m_store->hide();
    }

    // ---- 301D ----------------------------------------------------------------

    void laneTimeText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        // A half is rounded up: 12.345 gives 12.35.
        QTest::newRow("thousandths round") << "0:12.345"
                                           << "00:00:12.35";
        // 59.999 rounds to 60.00, which must become one minute and not stay as 60 seconds.
        QTest::newRow("carry into the minute") << "0:59.999"
                                               << "00:01:00.00";
        QTest::newRow("hundredths") << "1:02.05"
                                    << "00:01:02.05";
        // One digit means tenths, so .3 is 30 hundredths and not 3.
        QTest::newRow("tenths") << "0:12.3"
                                << "00:00:12.30";
        // Four digits and more round on the whole fraction.
        QTest::newRow("four digits down") << "0:12.3449"
                                          << "00:00:12.34";
        QTest::newRow("four digits up") << "0:12.3450"
                                        << "00:00:12.35";
        QTest::newRow("many digits into the minute") << "0:59.999500001"
                                                     << "00:01:00.00";
        // Without a colon or without a fraction the field is not taken for a time and comes back
        // unchanged.
        QTest::newRow("no colon") << "12.3"
                                  << "12.3";
        QTest::newRow("no fraction") << "0:12"
                                     << "0:12";
        // A time of zero means no time and gives an empty text.
        QTest::newRow("zero") << "0:00.000"
                              << "";
        // Has the shape of a time, but the parts count as zero, so it ends up empty like the row
        // above.
        QTest::newRow("not numbers") << "a:bc.de"
                                     << "";
        // Negative minutes and seconds count as 0 while the fraction stays, which leaves ten
        // hundredths.
        QTest::newRow("negative") << "-1:-5.10"
                                  << "00:00:00.10";
    }
    void laneTimeText()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QCOMPARE(KTB301DTimeText(field), text);
    }

    void recordModes_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<bool>("stored");
        QTest::newRow("LANE") << QByteArray("LANE") << true;
        QTest::newRow("MULTI") << QByteArray("MULTI") << true;
        // A mode cut short to "LAN" is still stored, but an empty one is not.
        QTest::newRow("LAN") << QByteArray("LAN") << true;
        QTest::newRow("SPLIT") << QByteArray("SPLIT") << false;
        QTest::newRow("SINGLE") << QByteArray("SINGLE") << false;
        QTest::newRow("empty") << QByteArray("") << false;
    }
    void recordModes()
    {
        QFETCH(QByteArray, mode);
        QFETCH(bool, stored);
        Records box;
        Record r;
        r.mode = mode;
        box.reader.Feed(timingbox::RecordBytes(r));
        QCOMPARE(box.got.size(), stored ? 1 : 0);
        // A mode that is not stored is passed over in silence; it must not be reported as a short
        // record.
        QCOMPARE(box.shortRecords, 0);
    }

    void recordFields_data()
    {
        QTest::addColumn<QByteArray>("ageGender");
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("gender");
        QTest::addColumn<QString>("eventName");
        QTest::newRow("U12aB") << QByteArray("U12aB") << QByteArray(" 100M ") << "U12"
                               << "M" << GetEventNameByIndex(2);
        // "OPEN" gives no age here, so the one chosen in the window is used. The 201D printout
        // with the same text gives "Open" for the age.
        QTest::newRow("window's boxes") << QByteArray("OPEN") << QByteArray("4*100MR") << "U14"
                                        << "Open" << GetEventNameByIndex(20);
        // An event that is not in the list is kept as the box sent it.
        QTest::newRow("unknown event") << QByteArray("U9G") << QByteArray("99M") << "U9"
                                       << "F"
                                       << "99M";
    }
    void recordFields()
    {
        QFETCH(QByteArray, ageGender);
        QFETCH(QByteArray, event);
        QFETCH(QString, age);
        QFETCH(QString, gender);
        QFETCH(QString, eventName);
        Records box;
        box.choices.age = QStringLiteral("U14");
        box.choices.race_type = QStringLiteral("Semi");
        box.choices.comments = QStringLiteral("lane 4 fell");
        Record r;
        // The blanks around the number are trimmed; the check below expects "17".
        r.raceNumber = " 17 ";
        r.ageGender = ageGender;
        r.event = event;
        // Each entry is place, time, lane. The "*" in place of a number marks a further time for
        // the same lane, and the last entry has a time without a colon, which passes through as
        // "0".
        r.lanes = {{"1", "0:12.345", "L3"}, {"*", "0:06.100", "L3"}, {"2", "0", "B2"}};
        box.reader.Feed(timingbox::RecordBytes(r));
        QCOMPARE(box.got.size(), 1);
        const s_KTBX01D_data &got = box.got.first();
        QCOMPARE(got.race_number, QStringLiteral("17"));
        QCOMPARE(got.mode, QStringLiteral("LANE"));
        QCOMPARE(got.age, age);
        QCOMPARE(got.gender, gender);
        QCOMPARE(got.event, eventName);
        QCOMPARE(got.race_type, QStringLiteral("Semi"));
        QCOMPARE(got.comments, QStringLiteral("lane 4 fell"));
        // Holds the age from the window in each row, also where the record brings an age of its
        // own.
        QCOMPARE(got.age_lookup, QStringLiteral("U14"));
        QVERIFY(!got.date.isEmpty() && !got.time.isEmpty());
        QCOMPARE(got.lanes[0].time, QStringLiteral("00:00:12.35"));
        QCOMPARE(got.lanes[1].place, QStringLiteral("*"));
        // At this stage the lane is still the box's text with its letter; nothing has been turned
        // into a number yet.
        QCOMPARE(got.lanes[2].lane, QStringLiteral("B2"));
        QCOMPARE(got.lanes[2].time, QStringLiteral("0"));
    }

    void damagedRecordStreams_data()
    {
        Record good;
        good.lanes = {{"1", "0:12.345", "L3"}};
        const QByteArray goodBytes = timingbox::RecordBytes(good);
        QByteArray tooMany = goodBytes;
        // Ten more commas before the line end add ten empty fields, which takes the record over
        // the limit.
        tooMany.replace("\r\n", QByteArray(10, ',') + "\r\n");
        QTest::addColumn<QByteArray>("stream");
        QTest::addColumn<int>("races");
        QTest::addColumn<int>("shortRecords");
        // The short record is reported and the good ones on both sides are kept.
        QTest::newRow("short record between good ones")
            << goodBytes + "10:30:00,13/12/26,5,LANE,\r\n" + goodBytes << 2 << 1;
        // Too many fields, unlike too few, are dropped without a report. The over-long field in
        // the next row is treated the same way.
        QTest::newRow("more than 72 fields between good ones") << goodBytes + tooMany + goodBytes << 2 << 0;
        QTest::newRow("over-long field between good ones")
            << goodBytes + "10:30:00,13/12/26," + QByteArray(500, 'x') + ",\r\n" + goodBytes << 2 << 0;
        // A line end right after field text is no line end: the two records
        // run together into one of too many fields, which is dropped.
        QByteArray runTogether = goodBytes;
        // Puts text in front of the line end. The first two records of the stream are lost
        // together, and just the third is delivered.
        runTogether.replace(",\r\n", ",end\r\n");
        QTest::newRow("line end after text") << runTogether + goodBytes + goodBytes << 1 << 0;
    }
    void damagedRecordStreams()
    {
        QFETCH(QByteArray, stream);
        QFETCH(int, races);
        QFETCH(int, shortRecords);
        Records box;
        box.reader.Feed(stream);
        QCOMPARE(box.got.size(), races);
        QCOMPARE(box.shortRecords, shortRecords);
        // A left-over field from the damaged part would shift the columns, and the lane would no
        // longer be found in its place.
        for (const s_KTBX01D_data &r : box.got)
            QCOMPARE(r.lanes[0].lane, QStringLiteral("L3"));
    }

    void aStalledRecordIsDropped()
    {
        Record r;
        const QByteArray bytes = timingbox::RecordBytes(r);
        Records box;
        // Stops inside the record, with several fields already taken in.
        box.reader.Feed(bytes.left(40));
        for (int i = 0; i < KTB301DRecordReader::TimeoutTicks; ++i)
            box.reader.TimeoutTick();
        // Index 0 means that the fields read before the stall are gone and the next one counts as
        // the first.
        QCOMPARE(box.reader.FieldIndex(), 0);
        // The tail ends in a proper line end but must not be delivered as a race. The whole record
        // after it is read normally.
        box.reader.Feed(bytes.mid(40));
        QCOMPARE(box.got.size(), 0);
        box.reader.Feed(bytes);
        QCOMPARE(box.got.size(), 1);
    }

    void aShortRecordIsReportedAndALaneRaceStored()
    {
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        // The window reports a short record in a message, so the answer has to be ready before the
        // bytes are fed.
        DialogGateway::addAnswer(QStringLiteral("Wrong data stream format"), QStringLiteral("OK"));
        TvlmKTB301DForm form;
        form.Initialising = false;
        const QString dayFile = form.DayRaceFileName();
        QVERIFY(dayFile.startsWith(GetKTB301DFolder() + GetTodayFolderDate() + QLatin1Char('/')));
        QFile::remove(dayFile);
        Record split;
        split.mode = "SPLIT";
        Record lane;
        lane.raceNumber = "31";
        // L2 has its final time and a further one marked "*". The entry for L20 must not turn up
        // in the stored race, and lanesOf would show it, since it looks as far as lane 21.
        lane.lanes = {{"1", "0:59.999", "L2"}, {"*", "0:30.000", "L2"}, {"2", "1:00.500", "L20"}};
        // All three records come in one piece: a short one, a SPLIT one and the LANE race. The
        // first gives the single message, the second is passed over, and the third is stored.
        form.Reader.Feed("1,2,3,LANE,\r\n" + timingbox::RecordBytes(split) + timingbox::RecordBytes(lane));
        QCOMPARE(DialogGateway::shownTexts(), QStringList{QStringLiteral("Wrong data stream format")});

        ThvGatedFile reader;
        QVERIFY(reader.LoadRaceFile(dayFile));
        QCOMPARE(reader.raceCount, 1);
        QCOMPARE(reader.races.first().line[1][1], QStringLiteral("31"));
        // The time 0:59.999 is stored as 00:01:00.00 and the "*" time as the second time. The
        // closing colon stands for the empty third time.
        QCOMPARE(lanesOf(reader.races.first()), QStringList{"2:00:01:00.00:1:00:00:30.00:"});
        QVERIFY(m_store->isVisible());
        m_store->hide();
    }
};

VELMORA_TEST_MAIN(TestTimingBoxReaders)
#include "tst_timingboxreaders.moc"

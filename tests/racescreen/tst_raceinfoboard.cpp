#include "TestSupport.h"
#include "WaitFor.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "core/TimeText.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

Q_DECLARE_METATYPE(s_RFID_trigger_data)

namespace {

s_RFID_trigger_data Passing(const QString &id, const QString &athlete, quint32 lap, qint32 lapTime, quint32 index,
                            quint16 placeCategory = 0)
{
    s_RFID_trigger_data r;
    r.guid = QStringLiteral("g-") + id;
    r.id = id;
    r.athlete = athlete;
    r.category = QStringLiteral("U12");
    r.gender = QStringLiteral("Girls");
    r.lap = lap;
    r.lapTime = lapTime;
    r.waveTime = quint32(lap * 60000);
    r.index = index;
    r.placeCategory = placeCategory;
    r.placeGender = quint16(placeCategory + 1);
    r.placeOverall = quint16(placeCategory + 2);
    return r;
}

void WorkQueue(TvlmDrovoraRaceInfoScreenForm &board)
{
    for (int i = 0; i < 1000 && board.QueueLength() > 0; ++i)
        board.TimerEditTimer();
}

// Six members of three passings each, every member with its own age-group
// place, so that the board's order is one.
QList<s_RFID_trigger_data> SmallRace()
{
    QList<s_RFID_trigger_data> records;
    quint32 index = 1;
    for (quint32 lap = 1; lap <= 3; ++lap)
        for (int m = 0; m < 6; ++m)
            records << Passing(QString::number(100 + m), QStringLiteral("Runner %1").arg(m), lap,
                               qint32(60000 + 1000 * m + 700 * lap), index++, quint16(6 - m));
    return records;
}

// The cells of the board file at `path`; none when it cannot be read.
QList<QStringList> BoardFileCells(const QString &path)
{
    QFile file(path);
    s_race_info_board written;
    if (!file.open(QIODevice::ReadOnly) || !DecodeRaceInfoBoard(file.readAll(), written))
        return {};
    return written.cells;
}

// What the board shows when built whole from `records` by its own rules.
QList<QStringList> WholeBoard(const QList<s_RFID_trigger_data> &records)
{
    QList<s_race_info_consolidated> rows;
    for (const s_RFID_trigger_data &r : records) {
        auto it = std::find_if(rows.begin(), rows.end(),
                               [&](const s_race_info_consolidated &row) { return RaceInfoRecordBelongs(row, r); });
        if (it == rows.end()) {
            rows << NewRaceInfoRow(r);
            it = rows.end() - 1;
        }
        it->records << r;
    }
    QList<int> order;
    for (int i = 0; i < rows.size(); ++i) {
        RecalculateRaceInfoRow(rows[i]);
        order << i;
    }
    SortRaceInfoOrder(order, rows, -1, true);
    QList<QStringList> cells;
    QStringList headings;
    for (const char *h : RaceInfoHeadings)
        headings << QString::fromLatin1(h);
    cells << headings;
    for (int i : order)
        cells << RaceInfoRowTexts(rows.at(i));
    return cells;
}

} // namespace

// The race information board: member rows built from the queued records, the
// board file written once a second after changes, and a second board that
// follows the file as another computer would.
class TestRaceInfoBoard : public QObject
{
    Q_OBJECT
    TTSerial *channel = nullptr;

  private slots:
    void initTestCase()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 5, 2), QTime(9, 0)));
        TRegForm = new TTRegForm();
        vlmMemberDataForm = new TvlmMemberDataForm();
        channel = new TTSerial();
        InstallHubChannel(channel); // the race clock runs on the test clock
        vlmDrovoraForm = new TvlmDrovoraForm();
        vlmDrovoraForm->InitRaces();
    }

    void cleanupTestCase()
    {
        delete vlmDrovoraForm;
        vlmDrovoraForm = nullptr;
        InstallHubChannel(nullptr);
        delete channel;
    }

    void rowsFromPassings()
    {
        TvlmDrovoraRaceInfoScreenForm board;
        board.show(); // loads the (empty) CURRENT race
        board.AddRaceTime(Passing("7", "Ann Lee", 1, 70000, 1, 4));
        board.AddRaceTime(Passing("7", "Ann Lee", 2, 62000, 2, 3));
        board.AddRaceTime(Passing("7", "Ann Lee", 3, 65000, 3, 2));
        board.AddRaceTime(Passing("7", "Ann Leigh", 1, 0, 4)); // same GUID and number, other name
        WorkQueue(board);

        QCOMPARE(board.MemberRows.size(), 2);
        const s_race_info_consolidated &ann = board.MemberRows.at(0);
        QCOMPARE(ann.records.size(), 3);
        QCOMPARE(ann.fastestLap, 62000);
        QCOMPARE(ann.fastestLapNumber, 2);
        QCOMPARE(ann.lastLap, 65000);
        QCOMPARE(ann.averageLap, (70000 + 62000 + 65000) / 3);
        QCOMPARE(ann.placeCategory, 2); // the last passing's places
        QCOMPARE(ann.placeOverall, 4);

        const QList<QStringList> cells = board.DisplayedCells();
        QCOMPARE(cells.size(), 3);
        QCOMPARE(cells[0][5], QStringLiteral("Laps"));
        // Default order: category, gender, then age-group place (empty last).
        QCOMPARE(cells[1][1], QStringLiteral("Ann Lee"));
        QCOMPARE(cells[1][5], QStringLiteral("3"));
        QCOMPARE(cells[1][9], FormatRaceTimeShort(62000));
        QCOMPARE(cells[1][10], QStringLiteral("2"));
        // Lap times of 0 leave the lap cells empty.
        QCOMPARE(cells[2][1], QStringLiteral("Ann Leigh"));
        QVERIFY(cells[2][7].isEmpty());
        QVERIFY(cells[2][8].isEmpty());
        QVERIFY(cells[2][9].isEmpty());

        // An update moves a renamed passing out of its old row.
        s_RFID_trigger_data renamed = Passing("9", "Bo Ng", 1, 0, 4);
        board.UpdateRaceTime(renamed);
        WorkQueue(board);
        QCOMPARE(board.MemberRows.size(), 2);
        QCOMPARE(board.DisplayedCells()[2][1], QStringLiteral("Bo Ng"));

        // Heading clicks: by name ascending, descending, then the default order.
        board.HeadingClick(1);
        QCOMPARE(board.DisplayedCells()[1][1], QStringLiteral("Ann Lee"));
        board.HeadingClick(1);
        QCOMPARE(board.DisplayedCells()[1][1], QStringLiteral("Bo Ng"));
        board.HeadingClick(1);
        QCOMPARE(board.DisplayedCells()[1][1], QStringLiteral("Ann Lee"));
    }

    // A big race's second of records, due for a hidden board's file, is
    // taken a slice per tick, not in one: the file waits for the last slice
    // and then holds every record, as a board built whole does.
    void hiddenBoardTakesABigSecondInSlices()
    {
        TvlmDrovoraRaceInfoScreenForm board;
        board.LoadRaceTimes();
        board.TimerSave->stop();
        constexpr int Members = 2000;
        QList<s_RFID_trigger_data> records;
        for (int m = 0; m < Members; ++m)
            records << Passing(QString::number(1000 + m), QStringLiteral("Runner %1").arg(m), 1, 60000 + m,
                               quint32(m + 1), quint16(Members - m));
        for (const s_RFID_trigger_data &r : records)
            board.AddRaceTime(r);
        const QString path = board.BoardFileName();
        QFile::remove(path);
        // Each record takes a millisecond of the slice's clock, on any machine.
        qint64 sliceClock = 0;
        board.SliceClock = [&sliceClock] { return sliceClock++; };
        PlatformClock::advance(1100);
        board.TimerSaveTimer();
        QVERIFY2(board.QueueLength() > 0 && board.QueueLength() < Members,
                 qPrintable(QStringLiteral("%1 of %2 records still queued after one tick")
                                .arg(board.QueueLength())
                                .arg(Members)));
        QVERIFY(board.SaveDue);
        board.WaitForBoardFile();
        QVERIFY(!QFileInfo::exists(path));
        for (int tick = 0; tick < 10 * Members && board.SaveDue; ++tick)
            board.TimerSaveTimer();
        QVERIFY(!board.SaveDue);
        QCOMPARE(board.QueueLength(), 0);
        board.WaitForBoardFile();
        QCOMPARE(BoardFileCells(path), WholeBoard(records));
    }

    // Edits queued among thousands of new passings are taken in the order
    // they came, across the slices of the file's ticks: an edit applies to
    // the passing queued before it, and a later edit wins over an earlier.
    void hiddenBoardTakesQueuedEditsInOrder()
    {
        TvlmDrovoraRaceInfoScreenForm board;
        board.LoadRaceTimes();
        board.TimerSave->stop();
        constexpr int Members = 3000;
        QList<s_RFID_trigger_data> records;
        for (int m = 0; m < Members; ++m) {
            const s_RFID_trigger_data r = Passing(QString::number(1000 + m), QStringLiteral("Runner %1").arg(m), 1,
                                                  60000 + m, quint32(m + 1), quint16(Members - m));
            board.AddRaceTime(r);
            records << r;
            if (m % 500 == 499) {
                // Two edits of a passing queued long before: the second holds.
                s_RFID_trigger_data edit = records.at(m - 400);
                edit.lapTime += 1000;
                board.UpdateRaceTime(edit);
                edit.lapTime += 1000;
                edit.placeCategory = quint16(edit.placeCategory + 1);
                board.UpdateRaceTime(edit);
                records[m - 400] = edit;
            }
        }
        const QString path = board.BoardFileName();
        QFile::remove(path);
        qint64 sliceClock = 0;
        board.SliceClock = [&sliceClock] { return sliceClock++; };
        PlatformClock::advance(1100);
        int ticks = 0;
        for (; ticks < 10 * Members && board.SaveDue; ++ticks)
            board.TimerSaveTimer();
        QVERIFY2(ticks > 1, "the queue was taken in one tick: no slices to keep in order");
        QCOMPARE(board.QueueLength(), 0);
        board.WaitForBoardFile();
        QCOMPARE(BoardFileCells(path), WholeBoard(records));
    }

    // A board nobody looks at keeps the records and nothing more; its file,
    // written a second after the last change, and the board once shown hold
    // what a board built whole holds.
    void hiddenBoardDoesNoWork()
    {
        TvlmDrovoraRaceInfoScreenForm board;
        board.LoadRaceTimes();
        board.TimerSave->stop();
        QSignalSpy cellChanges(board.Grid()->model(), &QAbstractItemModel::dataChanged);
        QSignalSpy rowsAdded(board.Grid()->model(), &QAbstractItemModel::rowsInserted);
        const QList<s_RFID_trigger_data> records = SmallRace();
        for (const s_RFID_trigger_data &r : records)
            board.AddRaceTime(r);
        QVERIFY(!board.TimerEdit->isActive());
        QCOMPARE(board.QueueLength(), records.size());

        const QString path = board.BoardFileName();
        QVERIFY(!path.isEmpty());
        QFile::remove(path);
        PlatformClock::advance(1100);
        board.TimerSaveTimer();
        board.WaitForBoardFile();
        QCOMPARE(BoardFileCells(path), WholeBoard(records));
        QCOMPARE(cellChanges.count(), 0);
        QCOMPARE(rowsAdded.count(), 0);
        QCOMPARE(board.Grid()->RowCount(), 1);

        // Shown, it reloads the CURRENT race on its own ticks.
        for (const s_RFID_trigger_data &r : records) {
            TriggerRef t = NewTimeRecord();
            *t = r;
            vlmDrovoraForm->Engine.TimeLists[0] << t;
        }
        board.show();
        QVERIFY(TestSupport::waitFor([&] { return board.QueueLength() == 0 && !board.TimerEdit->isActive(); }, 10000));
        QCOMPARE(board.DisplayedCells(), WholeBoard(records));
        vlmDrovoraForm->Engine.TimeLists[0].clear();
        board.TimerSave->stop();
    }

    // A shown board writes only the rows whose member changed: a mark left in
    // every other row stays.
    void shownBoardRewritesOnlyChangedRows_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::addColumn<s_RFID_trigger_data>("change");
        QTest::newRow("new passing") << false << Passing("102", "Runner 2", 4, 61000, 50, 4);
        QTest::newRow("edited passing") << true << Passing("104", "Runner 4", 2, 59000, 11, 2);
    }

    void shownBoardRewritesOnlyChangedRows()
    {
        QFETCH(bool, edit);
        QFETCH(s_RFID_trigger_data, change);
        TvlmDrovoraRaceInfoScreenForm board;
        board.show();
        QList<s_RFID_trigger_data> records = SmallRace();
        for (const s_RFID_trigger_data &r : records)
            board.AddRaceTime(r);
        WorkQueue(board);
        QCOMPARE(board.DisplayedCells(), WholeBoard(records));

        const QString mark = QStringLiteral("(not rewritten)");
        for (int r = 1; r < board.Grid()->RowCount(); ++r)
            board.Grid()->SetCells(1, r, mark);
        if (edit) {
            board.UpdateRaceTime(change);
            for (s_RFID_trigger_data &r : records)
                if (r.index == change.index)
                    r = change;
        } else {
            board.AddRaceTime(change);
            records << change;
        }
        WorkQueue(board);

        const QList<QStringList> whole = WholeBoard(records);
        const QList<QStringList> shown = board.DisplayedCells();
        QCOMPARE(shown.size(), whole.size());
        int rewritten = 0;
        for (int r = 1; r < whole.size(); ++r) {
            QStringList expected = whole.at(r);
            if (expected.at(0) == change.id)
                ++rewritten;
            else
                expected[1] = mark;
            QCOMPARE(shown.at(r), expected);
        }
        QCOMPARE(rewritten, 1);
        board.TimerSave->stop();
    }

    void hiddenColumn()
    {
        TRegForm->SetRFIDRaceConsolidatedColumn(1, false);
        TvlmDrovoraRaceInfoScreenForm board;
        board.RebuildBoard();
        QVERIFY(board.Grid()->isColumnHidden(1));
        QVERIFY(!board.Grid()->isColumnHidden(0));
        TRegForm->SetRFIDRaceConsolidatedColumn(1, true);
        board.RebuildBoard();
        QVERIFY(!board.Grid()->isColumnHidden(1));
    }

    void burstGivesOneWrite()
    {
        TvlmDrovoraRaceInfoScreenForm board;
        board.LoadRaceTimes();
        board.TimerSave->stop();
        board.TimerEdit->stop();
        const QString path = board.BoardFileName();
        QVERIFY(!path.isEmpty());
        QFile::remove(path);
        for (int i = 0; i < 10; ++i) {
            board.AddRaceTime(
                Passing(QString::number(100 + i), QStringLiteral("Runner %1").arg(i), 1, 50000 + i, quint32(10 + i)));
            PlatformClock::advance(20);
        }
        WorkQueue(board);
        board.TimerSaveTimer();
        board.WaitForBoardFile();
        QVERIFY(!QFileInfo::exists(path)); // not yet: due a second after the last change
        PlatformClock::advance(900);
        board.TimerSaveTimer();
        board.WaitForBoardFile();
        QVERIFY(!QFileInfo::exists(path));
        PlatformClock::advance(150);
        board.TimerSaveTimer();
        board.WaitForBoardFile();
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(!board.SaveDue);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        s_race_info_board read;
        QVERIFY(DecodeRaceInfoBoard(file.readAll(), read));
        QCOMPARE(read.cells.size(), 11);
        QCOMPARE(read.widths.size(), RaceInfoColumnCount);
    }

    // An idle board keeps none of its timers running; each starts with its
    // work and stops when the work is done.
    void timersRunOnlyWithWork()
    {
        TvlmDrovoraRaceInfoScreenForm board;
        board.show(); // loads the (empty) CURRENT race
        WorkQueue(board);
        board.SaveDue = false;
        board.TimerSaveTimer();
        board.WaitForBoardFile();
        QVERIFY(!board.TimerEdit->isActive());
        QVERIFY(!board.TimerSave->isActive());
        QVERIFY(!board.TimerCheckFile->isActive());

        board.AddRaceTime(Passing("12", "Di Roe", 1, 58000, 21));
        QVERIFY(board.TimerEdit->isActive());
        QCOMPARE(board.TimerEdit->interval(), 10);
        QVERIFY(board.TimerSave->isActive());
        QCOMPARE(board.TimerSave->interval(), 100);
        // The queued record is taken on the edit timer's own tick.
        QVERIFY(TestSupport::waitFor([&] { return board.QueueLength() == 0; }, 10000));
        QCOMPARE(board.MemberRows.size(), 1);
        QVERIFY(TestSupport::waitFor([&] { return !board.TimerEdit->isActive(); }, 10000));

        // Still due: the save timer keeps running until the write.
        board.TimerSaveTimer();
        board.WaitForBoardFile();
        QVERIFY(board.SaveDue);
        QVERIFY(board.TimerSave->isActive());
        PlatformClock::advance(1100);
        board.TimerSaveTimer();
        board.WaitForBoardFile();
        QVERIFY(!board.SaveDue);
        QVERIFY(QFileInfo::exists(board.BoardFileName()));
        QVERIFY(!board.TimerSave->isActive());

        // Following a board file runs the file watch; losing the file stops it.
        TvlmDrovoraRaceInfoScreenForm follower;
        follower.show();
        follower.LoadBoardFile(board.BoardFileName());
        QVERIFY(follower.TimerCheckFile->isActive());
        QVERIFY(QFile::remove(board.BoardFileName()));
        follower.CheckBoardFile();
        QVERIFY(follower.FollowedPath.isEmpty());
        follower.CheckBoardFile();
        QVERIFY(!follower.TimerCheckFile->isActive());
    }

    void followsAnotherComputersFile()
    {
        // The finishing computer's board.
        TvlmDrovoraRaceInfoScreenForm finish;
        finish.LoadRaceTimes();
        finish.AddRaceTime(Passing("5", "Cy Fox", 1, 61000, 1, 1));
        WorkQueue(finish);
        QVERIFY(finish.SaveBoardFile());
        const QString first = finish.BoardFileName();

        TvlmDrovoraRaceInfoScreenForm follower;
        follower.show();
        follower.LoadBoardFile(first);
        QCOMPARE(follower.FollowedPath, QFileInfo(first).absoluteFilePath());
        QCOMPARE(follower.DisplayedCells()[1][1], QStringLiteral("Cy Fox"));

        // A change of one digit keeps the size; the follower still sees it.
        finish.MemberRows[0].placeCategory = 2;
        finish.RebuildBoard();
        QVERIFY(finish.SaveBoardFile());
        QFile touch(first);
        QVERIFY(touch.open(QIODevice::ReadWrite));
        touch.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime);
        touch.close();
        follower.CheckBoardFile();
        QCOMPARE(follower.DisplayedCells()[1][10], QStringLiteral("2"));

        // The title grows an event name: the file is renamed, and the follower
        // finds it again by its race id.
        vlmDrovoraForm->EventBoxName = QStringLiteral("3km");
        finish.SetRaceTitle();
        QVERIFY(finish.SaveBoardFile());
        QVERIFY(!QFileInfo::exists(first));
        QVERIFY(finish.BoardFileName().endsWith(QStringLiteral(" - 3km.dat")));
        follower.CheckBoardFile();
        QCOMPARE(follower.FollowedPath, QFileInfo(finish.BoardFileName()).absoluteFilePath());
        QCOMPARE(follower.Title, finish.Title);

        // A truncated or garbage file keeps the last good view.
        const QByteArray good = [&] {
            QFile f(finish.BoardFileName());
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        for (const QByteArray &bad : {good.left(good.size() / 2), QByteArray("\x01\x02garbage\r\nsize,9999,5\r\n")}) {
            QFile f(finish.BoardFileName());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bad);
            f.close();
            follower.CheckBoardFile();
            QCOMPARE(follower.DisplayedCells()[1][1], QStringLiteral("Cy Fox"));
            QVERIFY(!follower.FollowedPath.isEmpty());
        }
        vlmDrovoraForm->EventBoxName.clear();
    }

    void decodeRejects_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray head = "HVRaceInfoBoard,1\r\nsize,2,2\r\nwidths,10,20\r\n";
        QTest::newRow("no end line") << head + "cell,0,0,ID\r\n";
        QTest::newRow("cell column outside") << head + "cell,2,0,x\r\nend\r\n";
        QTest::newRow("cell row outside") << head + "cell,0,2,x\r\nend\r\n";
        QTest::newRow("negative width") << QByteArray("HVRaceInfoBoard,1\r\nsize,2,2\r\nwidths,-1,20\r\nend\r\n");
        QTest::newRow("too many columns") << QByteArray("HVRaceInfoBoard,1\r\nsize,999,1\r\nend\r\n");
        QTest::newRow("overlong text") << head + "cell,0,0," + QByteArray(2000, 'a') + "\r\nend\r\n";
        QTest::newRow("not a board") << QByteArray("hello\r\n");
    }

    void decodeRejects()
    {
        QFETCH(QByteArray, bytes);
        s_race_info_board board;
        board.widths = {1};
        QVERIFY(!DecodeRaceInfoBoard(bytes, board));
        QCOMPARE(board.widths, QList<int>{1}); // untouched
    }

    void roundTripKeepsCommasAndLineEnds()
    {
        s_race_info_board board;
        board.widths = {75, 0};
        board.cells = {{QStringLiteral("ID"), QStringLiteral("Name")},
                       {QStringLiteral("1,2"), QStringLiteral("a\r\nb")}};
        s_race_info_board read;
        QVERIFY(DecodeRaceInfoBoard(EncodeRaceInfoBoard(board), read));
        QCOMPARE(read.cells, board.cells);
        QCOMPARE(read.widths, board.widths);
    }

    void unsafeTitleStaysInFolder_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("usable");
        QTest::newRow("slashes and dots") << QStringLiteral("Race-001 - ../../etc/passwd") << true;
        QTest::newRow("only dots") << QStringLiteral("..") << false;
        QTest::newRow("backslash") << QStringLiteral("Race-002 - a\\..\\b") << true;
        QTest::newRow("leading dots and blanks") << QStringLiteral(" .. .hidden . ") << true;
    }

    void unsafeTitleStaysInFolder()
    {
        QFETCH(QString, title);
        QFETCH(bool, usable);
        const QString path = GetRaceInfoBoardFile(title);
        QCOMPARE(!path.isEmpty(), usable); // nothing usable: nothing is written
        if (!usable)
            return;
        const QFileInfo info(path);
        QCOMPARE(QDir::cleanPath(info.absolutePath()) + QLatin1Char('/'),
                 QDir::cleanPath(QFileInfo(GetRaceInfoBoardFolder()).absoluteFilePath()) + QLatin1Char('/'));
        QVERIFY(!info.fileName().startsWith(QLatin1Char('.')));
        QVERIFY(!info.fileName().contains(QLatin1Char('/')));
    }
};

VELMORA_TEST_MAIN(TestRaceInfoBoard)
#include "tst_raceinfoboard.moc"

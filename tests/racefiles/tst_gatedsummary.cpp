// Summaries of a gated race day: the group rows with their counts for the
// three groupings, the order of the entries, opening and closing groups, the
// jump from a race id to its race, and the spreadsheet export read back by
// our own reader and by a second one.

#include "TestSupport.h"

#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "platform/DialogGateway.h"
#include "core/SpreadsheetIO.h"
#include "racescreen/CSVGated.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

// Fills one lane row. The one place value goes into both place cells, and the status is fixed to
// OK. The extras text decides the uploaded count: "U" and "PU" both count, an empty text does not.
void setLane(s_csv_gated &r, int lane, const QString &time, const QString &number, const QString &name,
             const QString &age, const QString &gender, const QString &place, const QString &extras)
{
    s_csv_gated_row &l = r.line[GATED_HEAD_LINE + lane];
    l[GATED_LANE] = QString::number(lane);
    l[GATED_TIME] = time;
    l[GATED_ATHLETE] = number;
    l[GATED_NAME] = name;
    l[GATED_AGE] = age;
    l[GATED_GENDER] = gender;
    l[GATED_PLACE] = place;
    l[GATED_AG_PLACE] = place;
    l[GATED_EXTRAS] = extras;
    l[GATED_STATUS] = QStringLiteral("OK");
}

// Gives a race without any lanes; setLane adds them. The start time set here is what the summaries
// show in their Time column, not to be confused with a lane's result.
s_csv_gated race(const QString &id, const QString &time, const QString &event)
{
    s_csv_gated r;
    ThvGatedFile::InitRaceRecord(r);
    r.line[1][1] = id;
    r.line[2][1] = QStringLiteral("16/05/2019");
    r.line[3][1] = time;
    r.line[6][5] = event;
    return r;
}

// Four races of one day. The last two ids share their first eight
// characters; lane 4 of the first race has a time but no age or gender.
QByteArray dayBytes()
{
    // The expected group counts are worked out from these lanes. Changing one means recounting the
    // tables in groupTexts_data and exportWorkbook_data.
    s_csv_gated a =
        race(QStringLiteral("Race-001 - 16-05-19 - 10-00G"), QStringLiteral("10:00:00"), QStringLiteral("100m"));
    setLane(a, 1, QStringLiteral("00:00:12.34"), QStringLiteral("200"), QStringLiteral("Al Smith"),
            QStringLiteral("U12"), QStringLiteral("M"), QStringLiteral("1"), QStringLiteral("U"));
    setLane(a, 2, QStringLiteral("00:00:12.50"), QStringLiteral("300"), QStringLiteral("Kim Lee"),
            QStringLiteral("U14"), QStringLiteral("F"), QStringLiteral("2"), QStringLiteral("PU"));
    setLane(a, 3, QStringLiteral("00:00:13.00"), QStringLiteral("123"), QStringLiteral("Jane Doe"),
            QStringLiteral("U12"), QStringLiteral("F"), QStringLiteral("3"), QString());
    // This lane has a time and is marked uploaded, yet it must not be counted. That is why the
    // first race has three participants and not four.
    setLane(a, 4, QStringLiteral("00:00:14.00"), QStringLiteral("124"), QStringLiteral("No Age"), QString(), QString(),
            QStringLiteral("4"), QStringLiteral("U"));
    s_csv_gated b =
        race(QStringLiteral("Race-002 - 16-05-19 - 10-30G"), QStringLiteral("10:30:00"), QStringLiteral("200m"));
    // Lane order and result order differ on purpose: lane 1 came second.
    setLane(b, 1, QStringLiteral("00:00:30.00"), QStringLiteral("500"), QStringLiteral("Max Vert"),
            QStringLiteral("U16"), QStringLiteral("M"), QStringLiteral("2"), QStringLiteral("U"));
    setLane(b, 2, QStringLiteral("00:00:25.00"), QStringLiteral("201"), QStringLiteral("Bo Smith"),
            QStringLiteral("U12"), QStringLiteral("M"), QStringLiteral("1"), QString());
    s_csv_gated c =
        race(QStringLiteral("Race-003 - 16-05-19 - 11-00G"), QStringLiteral("11:00:00"), QStringLiteral("100m"));
    setLane(c, 1, QStringLiteral("00:00:12.10"), QStringLiteral("202"), QStringLiteral("Cy Dee"), QStringLiteral("U12"),
            QStringLiteral("M"), QStringLiteral("1"), QStringLiteral("U"));
    // Shortened to eight characters this id also reads Race-003, like the race before it. The
    // event name contains " - ", the same text that separates a group's name from its counts, so
    // code that cuts group texts at that mark is put to the test.
    s_csv_gated d = race(QStringLiteral("Race-0031 - 16-05-19 - 11-30G"), QStringLiteral("11:30:00"),
                         QStringLiteral("4x100 - Mixed"));
    setLane(d, 1, QStringLiteral("00:00:58.00"), QStringLiteral("301"), QStringLiteral("Di Ray"), QStringLiteral("U14"),
            QStringLiteral("F"), QStringLiteral("1"), QStringLiteral("U"));
    return GatedRecordBytes(a) + GatedRecordBytes(b) + GatedRecordBytes(c) + GatedRecordBytes(d);
}

// A group's text stands in a different column for each level: 1, 3 and 4 for levels 1, 2 and 3.
// Searches for group rows have to ask for the level first.
int groupTextColumn(int level)
{
    return level == 1 ? 1 : (level == 2 ? 3 : 4);
}

} // namespace

class TestGatedSummary : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TTRegForm *m_settings = nullptr;
    ThvGatedFile *m_screen = nullptr;

    QString path() const { return m_dir.filePath(QStringLiteral("Gated/16-05-2019/HV_Gated.kdc")); }

    // Shows a summary by its entry in the visible list (1 event, 2 age/gender, 3 race id).
    THVStringGrid *showSummary(int entry)
    {
        // The file is opened first because the list of summaries and races is filled from it.
        // Choosing the entry then builds the summary in the grid that is returned.
        m_screen->OpenFile(path());
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(entry);
        return m_screen->SummaryGrid;
    }

    // The group rows as "level:text", top to bottom.
    QStringList groupRows(const THVStringGrid *grid) const
    {
        // Row 0 is the column head. Level 0 marks an ordinary entry, which the condition skips, so
        // "2:U12 - ..." stands for a group on level 2.
        QStringList out;
        for (int r = 1; r < grid->RowCount(); ++r)
            if (const int v = grid->GetNodeLevel(r))
                out << QString::number(v) + QLatin1Char(':') + grid->Cells(groupTextColumn(v), r);
        return out;
    }

    // Returns the first match from the top, or -1. Short prefixes can fit several groups: "U12"
    // occurs under both 100m and 200m, so callers add part of the counts where it matters.
    int rowOfGroup(const THVStringGrid *grid, const QString &prefix) const
    {
        for (int r = 1; r < grid->RowCount(); ++r)
            if (const int v = grid->GetNodeLevel(r); v && grid->Cells(groupTextColumn(v), r).startsWith(prefix))
                return r;
        return -1;
    }

    // The columns from summaryRaceCol on are race, time, ID and name, so the name is three further
    // on. Group rows are passed over, because their texts use some of the same columns. A summary
    // must have been shown before, and -1 means that the name is not listed.
    int rowOfName(const THVStringGrid *grid, const QString &name) const
    {
        const int nameCol = m_screen->summaryRaceCol + 3;
        for (int r = 1; r < grid->RowCount(); ++r)
            if (!grid->IsNode(r) && grid->Cells(nameCol, r) == name)
                return r;
        return -1;
    }

  private slots:
    void initTestCase()
    {
        // The other functions write below this folder, so the run stops here if it could not be
        // made.
        QVERIFY(m_dir.isValid());
        m_settings = new TTRegForm;
        TRegForm = m_settings;
    }
    void cleanupTestCase()
    {
        TRegForm = nullptr;
        delete m_settings;
    }
    // Each test and data row gets a freshly written file and a new screen, so open groups, the
    // chosen entry and dialog texts do not carry over.
    void init()
    {
        QDir().mkpath(QFileInfo(path()).path());
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(dayBytes());
        f.close();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        m_screen = new ThvGatedFile;
    }
    void cleanup()
    {
        // The screen is closed before it is deleted, and the pointer is cleared until the next
        // init() sets it again.
        m_screen->close();
        delete m_screen;
        m_screen = nullptr;
    }

    // Example from the event grouping: 100m holds Al, Kim and Jane from the first race and Cy from
    // the third, which makes 2 races and 4 participants. Jane's extras are empty, so 3/4 are
    // uploaded. The texts use "Race" and "Participant" for one and the plural otherwise.
    void groupTexts_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QStringList>("groups");
        QTest::newRow("event") << 1
                               << QStringList{
                                      "1:100m - 2 Races, 4 Participants, 3/4 Uploaded",
                                      "2:U12 - 2 Races, 3 Participants, 2/3 Uploaded",
                                      "3:F - 1 Race, 1 Participant, 0/1 Uploaded",
                                      "3:M - 2 Races, 2 Participants, 2/2 Uploaded",
                                      "2:U14 - 1 Race, 1 Participant, 1/1 Uploaded",
                                      "3:F - 1 Race, 1 Participant, 1/1 Uploaded",
                                      "1:200m - 1 Race, 2 Participants, 1/2 Uploaded",
                                      "2:U12 - 1 Race, 1 Participant, 0/1 Uploaded",
                                      "3:M - 1 Race, 1 Participant, 0/1 Uploaded",
                                      "2:U16 - 1 Race, 1 Participant, 1/1 Uploaded",
                                      "3:M - 1 Race, 1 Participant, 1/1 Uploaded",
                                      "1:4x100 - Mixed - 1 Race, 1 Participant, 1/1 Uploaded",
                                      "2:U14 - 1 Race, 1 Participant, 1/1 Uploaded",
                                      "3:F - 1 Race, 1 Participant, 1/1 Uploaded",
                                  };
        // The same seven entries, grouped by age, gender and then event. U12 now joins Al, Jane,
        // Bo and Cy across both events: 3 races and 4 participants, with 2 uploaded.
        QTest::newRow("age/gender") << 2
                                    << QStringList{
                                           "1:U12 - 3 Races, 4 Participants, 2/4 Uploaded",
                                           "2:F - 1 Race, 1 Participant, 0/1 Uploaded",
                                           "3:100m - 1 Race, 1 Participant, 0/1 Uploaded",
                                           "2:M - 3 Races, 3 Participants, 2/3 Uploaded",
                                           "3:100m - 2 Races, 2 Participants, 2/2 Uploaded",
                                           "3:200m - 1 Race, 1 Participant, 0/1 Uploaded",
                                           "1:U14 - 2 Races, 2 Participants, 2/2 Uploaded",
                                           "2:F - 2 Races, 2 Participants, 2/2 Uploaded",
                                           "3:100m - 1 Race, 1 Participant, 1/1 Uploaded",
                                           "3:4x100 - Mixed - 1 Race, 1 Participant, 1/1 Uploaded",
                                           "1:U16 - 1 Race, 1 Participant, 1/1 Uploaded",
                                           "2:M - 1 Race, 1 Participant, 1/1 Uploaded",
                                           "3:200m - 1 Race, 1 Participant, 1/1 Uploaded",
                                       };
        // Ids sharing their first eight characters make one group; every
        // group counts one race.
        QTest::newRow("race id") << 3
                                 << QStringList{
                                        "1:Race-001 - 1 Race, 3 Participants, 2/3 Uploaded",
                                        "1:Race-002 - 1 Race, 2 Participants, 1/2 Uploaded",
                                        "1:Race-003 - 1 Race, 2 Participants, 2/2 Uploaded",
                                    };
    }
    // Besides the group texts this checks which controls belong to a summary: the race grid and
    // upload are hidden, export and print are shown.
    void groupTexts()
    {
        QFETCH(int, entry);
        QFETCH(QStringList, groups);
        THVStringGrid *grid = showSummary(entry);
        QVERIFY(!grid->isHidden());
        QVERIFY(m_screen->RaceGrid->isHidden());
        QVERIFY(!m_screen->ButtonExport->isHidden());
        QVERIFY(!m_screen->ButtonPrint->isHidden());
        QVERIFY(m_screen->ButtonUpload->isHidden());
        QCOMPARE(groupRows(grid), groups);
        // The lane without an age or gender stands nowhere.
        QCOMPARE(rowOfName(grid, QStringLiteral("No Age")), -1);
        // The race column is 4 in all three summaries. The result column is six further on, after
        // time, ID, name, place and AG#.
        QCOMPARE(m_screen->summaryRaceCol, 4);
        QCOMPARE(m_screen->summaryLaneCol, 10);
    }

    // Al Smith ran in the first race with 12.34 and Cy Dee in the third with 12.10. File order
    // would put Al first, so Cy on top shows that the entries are sorted by result.
    void entriesSortedByResultWithinGroup()
    {
        THVStringGrid *grid = showSummary(1);
        // 100m / U12 / M: the later race's faster time comes first.
        const int node = rowOfGroup(grid, QStringLiteral("M - 2 Races"));
        QVERIFY(node > 0);
        const int nameCol = m_screen->summaryRaceCol + 3;
        QCOMPARE(grid->Cells(nameCol, node + 1), QStringLiteral("Cy Dee"));
        QCOMPARE(grid->Cells(nameCol, node + 2), QStringLiteral("Al Smith"));
        // The race column shows the first eight characters of the id only, and the column after it
        // the start time of the race.
        QCOMPARE(grid->Cells(m_screen->summaryRaceCol, node + 1), QStringLiteral("Race-003"));
        QCOMPARE(grid->Cells(m_screen->summaryRaceCol + 1, node + 1), QStringLiteral("11:00:00"));
        QCOMPARE(grid->Cells(m_screen->summaryLaneCol, node + 1), QStringLiteral("00:00:12.10"));
    }

    // Follows one path through the tree, 100m, U12, F, Jane Doe, and checks which rows are hidden
    // after each step.
    void expandAndCollapse()
    {
        THVStringGrid *grid = showSummary(1);
        const int event = rowOfGroup(grid, QStringLiteral("100m"));
        const int age = rowOfGroup(grid, QStringLiteral("U12 - 2 Races"));
        // The counts in the prefix tell U12's girls from U14's, whose text ends in 1/1.
        const int gender = rowOfGroup(grid, QStringLiteral("F - 1 Race, 1 Participant, 0/1"));
        const int jane = rowOfName(grid, QStringLiteral("Jane Doe"));
        // A group stands above what it contains, so the four rows must come in this order. If a
        // search failed, its -1 would break the chain here and not in a later row lookup.
        QVERIFY(event > 0 && age > event && gender > age && jane > gender);
        QVERIFY(!grid->isRowHidden(jane));

        // Opening an event shows its ages and their gender heads, closed.
        grid->ContractNode(event);
        QVERIFY(grid->isRowHidden(age));
        // A signal sent for column 0 stands in for a click on the group's button, so the screen's
        // own click handling is tested and not just the grid's.
        emit grid->cellClicked(event, 0);
        QVERIFY(grid->GetNodeState(event));
        QVERIFY(!grid->isRowHidden(age));
        QVERIFY(!grid->isRowHidden(gender));
        // The gender head can be seen but is closed, so Jane's row below it stays hidden.
        QVERIFY(!grid->GetNodeState(gender));
        QVERIFY(grid->isRowHidden(jane));
        // The gender's own button opens it.
        emit grid->cellClicked(gender, 0);
        QVERIFY(!grid->isRowHidden(jane));

        m_screen->ButtonCollapseAll->click();
        // With everything closed, exactly the level 1 rows remain visible. Entries have level 0
        // and are hidden just like levels 2 and 3.
        for (int r = 1; r < grid->RowCount(); ++r)
            QCOMPARE(grid->isRowHidden(r), grid->GetNodeLevel(r) != 1);
        // Opening an event after all were closed shows only its closed ages.
        grid->ExpandNode(event);
        // This differs from the click above: ExpandNode on the grid opens just the one level, so
        // the ages appear while the gender heads stay hidden.
        QVERIFY(!grid->isRowHidden(age));
        QVERIFY(grid->isRowHidden(gender));
        // Bo Smith belongs to 200m, which was not opened.
        QVERIFY(grid->isRowHidden(rowOfName(grid, QStringLiteral("Bo Smith"))));

        m_screen->ButtonExpandAll->click();
        for (int r = 1; r < grid->RowCount(); ++r)
            QVERIFY(!grid->isRowHidden(r));
    }

    // The column is given as a distance from the race column, so 0 is the race id and 3 the name.
    // A race of -1 stands for clicks that must change nothing.
    void raceIdJumpsToRace_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("colFromRaceCol");
        QTest::addColumn<int>("race"); // -1: nothing happens
        QTest::newRow("event summary race id") << 1 << "Jane Doe" << 0 << 0;
        // Di Ray's row shows Race-003, the same short id as Cy Dee's race at index 2. The jump
        // must still reach index 3, so the visible text is not enough to find the race.
        QTest::newRow("age/gender summary race id") << 2 << "Di Ray" << 0 << 3;
        QTest::newRow("another column") << 1 << "Jane Doe" << 3 << -1;
        QTest::newRow("group row") << 1 << "" << 0 << -1;
        // The race id summary does not jump, even when the race column itself is clicked.
        QTest::newRow("race id summary") << 3 << "Max Vert" << 0 << -1;
    }
    void raceIdJumpsToRace()
    {
        QFETCH(int, entry);
        QFETCH(QString, name);
        QFETCH(int, colFromRaceCol);
        QFETCH(int, race);
        THVStringGrid *grid = showSummary(entry);
        // An empty name in the data means that the click goes to a group row.
        const int row = name.isEmpty() ? rowOfGroup(grid, QStringLiteral("U12")) : rowOfName(grid, name);
        QVERIFY(row > 0);
        emit grid->cellClicked(row, m_screen->summaryRaceCol + colFromRaceCol);
        if (race < 0) {
            // Where nothing should happen, the same summary must still be chosen and visible.
            QCOMPARE(m_screen->ComboBoxRaceIDReverse->currentIndex(), entry);
            QVERIFY(!grid->isHidden());
            return;
        }
        QCOMPARE(m_screen->SelectedRace(), race);
        QCOMPARE(m_screen->editRace, race);
        // Races stand in the list in reverse, at its end: race 0 is the last entry and race 3 the
        // fourth from the end.
        QCOMPARE(m_screen->ComboBoxRaceIDReverse->currentIndex(),
                 m_screen->ComboBoxRaceIDReverse->count() - (race + 1));
        QVERIFY(grid->isHidden());
        QVERIFY(!m_screen->RaceGrid->isHidden());
        QVERIFY(!m_screen->ButtonUpload->isHidden());
        QVERIFY(m_screen->ButtonExport->isHidden());
    }

    // The first row is found by its name, the relay row must appear somewhere in the file. The
    // relay's event is expected as "4x100", cut at the first " - ", and its race as the short
    // Race-003.
    void exportWorkbook_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("head");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("relay");
        const QStringList grouped{"Event", "Age", "Gender", "Race", "Time", "ID", "Name", "Place", "AG#", "Result"};
        QTest::newRow("event") << 1 << "event.xlsx" << grouped
                               << QStringList{"100m", "U12",      "F", "Race-001", "10:00:00",
                                              "123",  "Jane Doe", "3", "3",        "00:00:13.00"}
                               << QStringList{"4x100", "U14",    "F", "Race-003", "11:30:00",
                                              "301",   "Di Ray", "1", "1",        "00:00:58.00"};
        // Age/gender groups, but the columns stay Event, Age, Gender.
        QTest::newRow("age/gender") << 2 << "agegender.xlsx" << grouped
                                    << QStringList{"100m", "U12",      "F", "Race-001", "10:00:00",
                                                   "123",  "Jane Doe", "3", "3",        "00:00:13.00"}
                                    << QStringList{"4x100", "U14",    "F", "Race-003", "11:30:00",
                                                   "301",   "Di Ray", "1", "1",        "00:00:58.00"};
        // The race id summary has no event, age or gender columns, so the name moves from position
        // 6 to position 3.
        QTest::newRow("race id csv") << 3 << "race.csv"
                                     << QStringList{"Race", "Time", "ID", "Name", "Place", "AG#", "Result"}
                                     << QStringList{"Race-001", "10:00:00", "200", "Al Smith", "1", "1", "00:00:12.34"}
                                     << QStringList{"Race-003", "11:30:00", "301", "Di Ray", "1", "1", "00:00:58.00"};
    }
    // Exports a summary through the button's handler and reads the file back. Everything is closed
    // beforehand, so that the check afterwards shows the export itself opened the groups.
    void exportWorkbook()
    {
        QFETCH(int, entry);
        QFETCH(QString, file);
        QFETCH(QStringList, head);
        QFETCH(QStringList, first);
        QFETCH(QStringList, relay);
        showSummary(entry);
        const QString out = m_dir.filePath(file);
        QFile::remove(out);
        m_screen->ButtonCollapseAll->click();
        // The handler asks for a file name while it runs, so the answer has to be queued before
        // the call.
        DialogGateway::addAnswer(QStringLiteral("Export Summary"), out);
        m_screen->ButtonExportClick();
        // The export leaves every group open.
        for (int r = 1; r < m_screen->SummaryGrid->RowCount(); ++r)
            QVERIFY(!m_screen->SummaryGrid->isRowHidden(r));

        SpreadsheetIO::Rows rows;
        QString error;
        const bool csv = file.endsWith(QLatin1String(".csv"));
        QVERIFY2(csv ? SpreadsheetIO::readCsv(out, rows, error) : SpreadsheetIO::readXlsx(out, rows, error),
                 qPrintable(error));
        // Seven entries come from 3, 2, 1 and 1 counted lanes. Group rows are not exported, and
        // the lane without an age is missing here too.
        QCOMPARE(rows.size(), 8); // the head and the seven entries
        QCOMPARE(rows.at(0), head);
        QStringList firstRow;
        // Takes the first row that has the expected name as a whole cell, at position 3 for the
        // csv and 6 for the workbooks. If no row has it, firstRow stays empty and the comparison
        // fails.
        for (const QStringList &row : std::as_const(rows))
            if (row.contains(first.at(entry == 3 ? 3 : 6)) && firstRow.isEmpty())
                firstRow = row;
        QCOMPARE(firstRow, first);
        QVERIFY2(rows.contains(relay), qPrintable(rows.last().join(QLatin1Char(','))));
        if (csv)
            return;

        // A second reader sees text in every cell (the system's Python,
        // where the packaged reader is installed).
        QProcess py;
        // The script prints the columns, the rows, the cell types found and the cell in row 2,
        // column 7. For the event summary that is "10 8 s Jane Doe". A place or ID stored as a
        // number would add an "n" to the types.
        py.start(QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                   : QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import openpyxl,sys\n"
                                 "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                 "types={c.data_type for row in ws.iter_rows() for c in row if c.value is not None}\n"
                                 "print(ws.max_column, ws.max_row, ''.join(sorted(types)), ws.cell(2,7).value)\n"),
                  out});
        // A Python that cannot be started fails here; one without the openpyxl package ends with a
        // non-zero code and fails on the next line.
        QVERIFY(py.waitForFinished(60000));
        QCOMPARE(py.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()).trimmed(),
                 QStringLiteral("%1 8 s %2").arg(head.size()).arg(rows.at(1).at(6)));
    }

    // A folder cannot exist below an ordinary file, so writing must fail, and the user has to be
    // told in a second dialog after the one for the file name.
    void exportFailureShown()
    {
        showSummary(1);
        // A folder that is a file cannot take the workbook.
        const QString blocker = m_dir.filePath(QStringLiteral("not-a-folder"));
        QFile block(blocker);
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        const QString out = blocker + QStringLiteral("/summary.xlsx");
        DialogGateway::addAnswer(QStringLiteral("Export Summary"), out);
        DialogGateway::addAnswer(QString(), QStringLiteral("OK")); // the error, whatever its text
        m_screen->ButtonExportClick();
        QVERIFY(!QFile::exists(out));
        QCOMPARE(DialogGateway::shownTexts().size(), 2); // the file dialog and the error
    }

    // Cancelling ends the export after the file dialog, with no error shown.
    void exportCancelledOrNoSummary()
    {
        showSummary(1);
        DialogGateway::addAnswer(QStringLiteral("Export Summary"), QStringLiteral("Cancel"));
        m_screen->ButtonExportClick();
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        // With a race shown the button does nothing.
        DialogGateway::clearShownTexts();
        // Entries 1 to 3 are the summaries, so index 4 shows a race. The recorded texts were
        // cleared just before, so a dialog opened now would be noticed.
        m_screen->ComboBoxRaceIDReverse->setCurrentIndex(4);
        m_screen->ButtonExportClick();
        QVERIFY(DialogGateway::shownTexts().isEmpty());
    }
};

// As the test class is declared in this source file, its generated moc code is included after it.
VELMORA_TEST_MAIN(TestGatedSummary)
#include "tst_gatedsummary.moc"

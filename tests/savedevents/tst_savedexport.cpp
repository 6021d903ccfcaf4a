// Spreadsheet exports of the saved-events screen, offscreen: the shown race
// in its list layout (columns the column choice hides left out, rows the
// source filter hides kept), the consolidated view, the day summary
// flattened to one row per result, the proposed names, cancelling and a
// write that fails. Workbooks are read back by the program's reader and by
// a second reader for cell types, fills and widths.

#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "core/SpreadsheetIO.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racescreen/RaceSourceStrip.h"
#include "savedevents/SavedConsolidatedModel.h"
#include "savedevents/SavedEventsExport.h"
#include "savedevents/SavedRaceGridView.h"
#include "savedevents/SavedRaceGrids.h"
#include "savedevents/vlmDrovoraSavedEvents.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString Centre = QStringLiteral("Harbour");
const QString Season = QStringLiteral("2026");

// Time and wave time start out equal, in milliseconds, so 30000 is half a minute. The name is
// built from the id, which makes the exported text predictable: id 007 gives "Runner 007".
TriggerRef passing(const QString &id, quint32 source, quint32 time)
{
    auto r = NewTimeRecord();
    r->id = id;
    r->athlete = QStringLiteral("Runner ") + id;
    r->source = source;
    r->time = r->waveTime = time;
    r->status = QStringLiteral("OK");
    r->age = QStringLiteral("U12");
    r->gender = QStringLiteral("M");
    r->event = QStringLiteral("1500m");
    return r;
}

// A Pack race: runners 007 and 12 over CP1 and the finish.
s_race_info packRace()
{
    s_race_info race;
    race.raceId = QStringLiteral("12345678");
    race.date = QStringLiteral("12/05/2019");
    race.time = QStringLiteral("10:00:00");
    race.raceType = 1;
    // Source 1 is CP1 and source 0 the finish. The id 007 has leading zeros on purpose: a writer
    // or reader that took it for a number would lose them.
    race.timeRecords = {passing("007", 1, 30000), passing("12", 1, 31000), passing("007", 0, 60000),
                        passing("12", 0, 62000)};
    quint32 index = 0;
    // The loop changes the records themselves, since the list holds handles to them. Index and row
    // both run from 1 to 4 in the order listed.
    for (const TriggerRef &r : race.timeRecords)
        r->index = r->row = ++index;
    return race;
}

// Python's workbook reader: "rows cols types fills" and whether every
// column has a width and is not hidden, or the reason it failed.
QString secondReader(const QString &path)
{
    QProcess py;
    // The path reaches the script as its first argument. Empty cells are skipped before types and
    // fills are gathered, so a sheet holding nothing but unfilled text gives "s" and "None".
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import openpyxl,sys\n"
                             "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                             "cells=[c for row in ws.iter_rows() for c in row if c.value is not None]\n"
                             "types=''.join(sorted({c.data_type for c in cells}))\n"
                             "fills=''.join(sorted({str(c.fill.fill_type) for c in cells}))\n"
                             "from openpyxl.utils import get_column_letter as L\n"
                             "dims=[ws.column_dimensions[L(i)] for i in range(1, ws.max_column+1)]\n"
                             "shown=all((d.width or 0)>0 and not d.hidden for d in dims)\n"
                             "print(ws.max_row, ws.max_column, types, fills, 'shown' if shown else 'hidden')\n"),
              path});
    // A failed script gives its error output in place of the summary, so the comparison in the
    // test shows Python's own message.
    if (!py.waitForFinished(60000) || py.exitCode() != 0)
        return QString::fromUtf8(py.readAllStandardError());
    return QString::fromUtf8(py.readAllStandardOutput()).trimmed();
}

// Tells whether Python starts and can import openpyxl. It is false as well when the interpreter
// itself is absent, because waiting on a process that never started fails.
bool hasSecondReader()
{
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
    return py.waitForFinished(60000) && py.exitCode() == 0;
}

} // namespace

// Every test starts from a day file with one saved race and a newly built form. The export tests
// go through the form's export button with a queued dialog answer, then check both the dialog text
// and the workbook written.
class TestSavedExport : public QObject
{
    Q_OBJECT

    TvlmDrovoraSavedEventsForm *form = nullptr;
    // One folder serves the whole run, so the tests give their workbooks different names, such as
    // race.xlsx and summary2.xlsx.
    QTemporaryDir out;

    void showRace()
    {
        // The combo box lists a fixed set of entries before the saved races, so this index is the
        // first race, the one init() has saved. The handler is then called directly to fill the
        // screen.
        form->ComboBoxRace->setCurrentIndex(TvlmDrovoraSavedEventsForm::FixedEntries);
        form->ComboBoxRaceChange();
        QVERIFY(form->ShownRace);
    }

    // Exports with the dialog answered by `path`; the rows read back.
    SpreadsheetIO::Rows exportTo(const QString &path)
    {
        // Earlier texts are dropped so that the first shown text afterwards belongs to this
        // export's dialog. The answer has to be queued before the click, because the dialog is
        // answered while the click is being handled.
        DialogGateway::clearShownTexts();
        DialogGateway::addAnswer(QStringLiteral("Export"), path, 1);
        form->ButtonExportClick();
        SpreadsheetIO::Rows rows;
        QString error;
        // A workbook that can't be read gives a warning here; the row counts checked by the
        // calling tests then don't match.
        if (!SpreadsheetIO::readXlsx(path, rows, error))
            qWarning("%s", qPrintable(error));
        return rows;
    }

  private slots:
    void initTestCase()
    {
        il = new Til;
        TRegForm = new TTRegForm();
        TRegForm->SetCentreName(Centre);
        TRegForm->SetCentreSeason(Season);
        QVERIFY(out.isValid());
    }

    // The order matters: the season's folder is emptied, the race is written to its day file, and
    // then the form is built, so it meets exactly that one race.
    void init()
    {
        QDir(GetPackFolder(Centre, Season)).removeRecursively();
        DialogGateway::clearAnswers();
        vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm;
        {
            // A separate consolidator writes the file and is gone before the form opens, which
            // leaves the global one without any state from the writing.
            TvlmDrovoraFileConsolidatorForm writer;
            s_race_info race = packRace();
            QVERIFY(writer.SaveRaceToDayFile(race));
        }
        form = new TvlmDrovoraSavedEventsForm();
        form->show();
    }

    // Qt Test runs this after a failed test too. The form goes before the consolidator, the
    // reverse of the order in init(), and the cleared pointers leave nothing stale for the next
    // test.
    void cleanup()
    {
        delete form;
        form = nullptr;
        delete vlmDrovoraFileConsolidatorForm;
        vlmDrovoraFileConsolidatorForm = nullptr;
    }

    // The names are computed while the rows are built, so the test body just compares strings.
    // Characters unfit for file names become underscores: "A:B" gives "A_B" and "12/05/2019" gives
    // "12_05_2019". With no race shown, the folder and a slash remain.
    void proposedNames_data()
    {
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("expected");
        const QString d = QStringLiteral("/home/u/Desktop");
        using namespace SavedEventsExport;
        QTest::newRow("consolidated") << ProposedRaceName(d, true, true, "12345678", "12/05/2019")
                                      << d + "/Consolidated 12345678 12_05_2019";
        QTest::newRow("list, unsafe id") << ProposedRaceName(d, true, false, "A:B", "12/05/2019")
                                         << d + "/A_B 12_05_2019";
        QTest::newRow("no race") << ProposedRaceName(d, false, false, QString(), QString()) << d + "/";
        QTest::newRow("event summary") << ProposedSummaryName(d, 1, "12/05/2019") << d + "/Event Summary 12_05_2019";
        QTest::newRow("age summary") << ProposedSummaryName(d, 2, "x") << d + "/Age-Gender Summary x";
        QTest::newRow("race summary") << ProposedSummaryName(d, 3, "x") << d + "/Race ID Summary x";
        QTest::newRow("other") << ProposedSummaryName(d, 0, "x") << d + "/Summary x";
    }
    void proposedNames()
    {
        QFETCH(QString, proposed);
        QFETCH(QString, expected);
        QCOMPARE(proposed, expected);
    }

    // The two kinds of hiding are treated differently: a hidden column stays out of the workbook,
    // while a row hidden by the source filter is still written. The filter is set before exporting
    // so that both cases are present.
    void raceListExport()
    {
        showRace();
        TSavedRaceGridView *grid = form->Grids->RaceGrid;
        // The finish unticked: only the two checkpoint rows show.
        RaceSourceStrip *strip = form->Grids->PanelSource;
        strip->SourceTabMouseUp(strip->SourceFilters[1].label);
        QCOMPARE(form->Grids->RaceModel->rowCount(), 2);
        QVERIFY(grid->isColumnHidden(2)); // Pack races show no lane

        const QString path = out.filePath(QStringLiteral("race.xlsx"));
        const SpreadsheetIO::Rows rows = exportTo(path);
        // The shown text is the dialog's title, a line break and the proposed path, here with the
        // .xlsx ending that the bare proposed names lack.
        QCOMPARE(DialogGateway::shownTexts().value(0),
                 QStringLiteral("Export\n") + GetDesktopFolder() + QStringLiteral("/12345678 12_05_2019.xlsx"));
        // The dialog opens on the desktop only when that folder is there.
        QVERIFY(QFileInfo(GetDesktopFolder()).isDir());
        QCOMPARE(rows.size(), 5); // the header and all four rows, filtered or not
        const QStringList header = rows.at(0);
        // The expected header is gathered from the view's visible columns in model order, so it
        // follows the column choice instead of a fixed list.
        QStringList shownHeaders;
        for (int c = 0; c < SavedRaceGridProxy::ColumnCount; ++c)
            if (!grid->isColumnHidden(c))
                shownHeaders << form->Grids->RaceModel->headerData(c, Qt::Horizontal).toString();
        QCOMPARE(header, shownHeaders);
        QVERIFY(!header.contains(SavedRaceGridProxy::HeaderText(1, 2)));
        // Id and name share one cell, "007 - Runner 007". Finding it twice also shows that the
        // finish row hidden by the filter was exported, as the checkpoint holds just one of the
        // two.
        int ids = 0;
        for (const QStringList &row : rows)
            ids += row.count(QStringLiteral("007 - Runner 007"));
        QCOMPARE(ids, 2); // "007" stays text, at CP1 and at the finish

        // Skipping ends the test at once, so this check stands last, after those that need no
        // Python.
        if (!hasSecondReader())
            QSKIP("python3-openpyxl is not installed (scripts/setup installs it)");
        // Expects five rows, as many columns as the header, nothing but string cells, no fills,
        // and a width above zero on every column.
        QCOMPARE(secondReader(path), QStringLiteral("5 %1 s None shown").arg(header.size()));
    }

    // The race has to be shown first, and then layout tab 1 switches to the consolidated view. The
    // export follows the view on screen, as the proposed name with "Consolidated" confirms.
    void consolidatedExport()
    {
        showRace();
        form->LayoutTabsClick(1);
        QVERIFY(form->ConsolidatedShown);
        const QString path = out.filePath(QStringLiteral("consolidated.xlsx"));
        const SpreadsheetIO::Rows rows = exportTo(path);
        QVERIFY(
            DialogGateway::shownTexts().value(0).endsWith(QStringLiteral("/Consolidated 12345678 12_05_2019.xlsx")));
        const SavedConsolidatedModel *model = form->Grids->ConsolidatedModel;
        // The size is checked against the model and then against a plain number, so a model that
        // is itself wrong can't pass: four records of two runners fold into two rows, plus the
        // header.
        QCOMPARE(rows.size(), model->rowCount() + 1);
        QCOMPARE(rows.size(), 3); // one row per runner
        QCOMPARE(rows.at(0).size(), model->columnCount());
        // Without at least one column past the fixed ones, the caption loop below would run zero
        // times and prove nothing.
        QVERIFY(model->columnCount() > SavedConsolidatedModel::FixedColumns);
        for (int c = SavedConsolidatedModel::FixedColumns; c < model->columnCount(); ++c)
            QCOMPARE(rows.at(0).value(c), model->Caption(c));
        // Row 0 of the workbook is the header, so model row r is found at r + 1.
        for (int r = 0; r < model->rowCount(); ++r)
            QCOMPARE(rows.at(r + 1).value(3), model->DisplayText(3, r));
    }

    void cancelledOrFailedWrite()
    {
        showRace();
        const QString path = out.filePath(QStringLiteral("never.xlsx"));
        DialogGateway::addAnswer(QStringLiteral("Export"), QStringLiteral("Cancel"), 1);
        form->ButtonExportClick();
        QVERIFY(!QFile::exists(path));

        // A folder that is a file: the reason is shown, nothing is written.
        const QString blocker = out.filePath(QStringLiteral("not-a-folder"));
        // An empty ordinary file takes the folder's name, so a path below it can't be created
        // whatever the user's rights are.
        QFile block(blocker);
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        DialogGateway::clearShownTexts();
        // Two answers are queued, one for the export dialog and one for the failure message, which
        // matches the two shown texts counted below.
        DialogGateway::addAnswer(QStringLiteral("Export"), blocker + QStringLiteral("/race.xlsx"), 1);
        DialogGateway::addAnswer(QString(), QStringLiteral("OK"), 1);
        form->ButtonExportClick();
        QCOMPARE(DialogGateway::shownTexts().size(), 2);
        QVERIFY2(DialogGateway::shownTexts().at(1).contains(QStringLiteral("not-a-folder")),
                 qPrintable(DialogGateway::shownTexts().at(1)));
    }

    // The day's summary grid as the screen groups it: results of two races,
    // event values with a hyphen inside kept whole.
    void summaryExport_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QStringList>("header");
        QTest::addColumn<QStringList>("first");
        // These columns end the header in all three summaries; what stands before them depends on
        // the grouping.
        const QStringList tail{"Time", "ID", "Name", "Club", "Place", "AG#", "Result"};
        // The entry is the combo box index of the summary. Event and age/gender expect the same
        // header and row although they group in a different order, because the export puts Event,
        // Age and Gender in one fixed order.
        QTest::newRow("event") << 1 << QStringList{"Event", "Age", "Gender", "Race"} + tail
                               << QStringList{"5-a-side", "U12",   "F", "R0000002", "11:00:00", "3",
                                              "Ann",      "North", "1", "1",        "0:50.000"};
        QTest::newRow("age/gender") << 2 << QStringList{"Event", "Age", "Gender", "Race"} + tail
                                    << QStringList{"5-a-side", "U12",   "F", "R0000002", "11:00:00", "3",
                                                   "Ann",      "North", "1", "1",        "0:50.000"};
        QTest::newRow("race") << 3 << QStringList{"Race"} + tail
                              << QStringList{"R0000001", "10:00:00", "1", "Bob", "South", "1", "1", "1:00.000"};
    }
    void summaryExport()
    {
        QFETCH(int, entry);
        QFETCH(QStringList, header);
        QFETCH(QStringList, first);
        // Columns as the summary fills them: the race, its time, the
        // result's ID, name, club, places and result, then event, age and
        // gender, which the grouping moves to the front.
        auto *grid = new THVStringGrid(form);
        // The parent and this object name are all that ties the hand-built grid to the form, so
        // the name has to stay as it is.
        grid->setObjectName(QStringLiteral("RaceGridSummary"));
        grid->FixedRows = 1;
        grid->SetColCount(20);
        const QStringList heads{"",     "",      "",    "",       "",       "", "Race", "Time", "ID", "Name",
                                "Club", "Place", "AG#", "Result", "Extras", "", "",     "",     "",   ""};
        const QList<QStringList> results{
            {"R0000001", "10:00:00", "1", "Bob", "South", "1", "1", "1:00.000", "100m", "U12", "M"},
            {"R0000002", "11:00:00", "3", "Ann", "North", "1", "1", "0:50.000", "5-a-side", "U12", "F"},
            {"R0000002", "11:00:00", "4", "Cat", "North", "2", "2", "0:55.000", "5-a-side", "U12", "F"}};
        grid->SetRowCount(1 + int(results.size()));
        for (int c = 0; c < 20; ++c) {
            grid->SetCells(c, 0, heads.at(c));
            grid->SetColWidths(c, c < 6 ? 5 : 75);
        }
        // The first eight fields go to columns 6 to 13, from Race to Result, and the last three to
        // columns 17 to 19. Row 0 holds the headings, hence r + 1.
        for (int r = 0; r < results.size(); ++r) {
            for (int c = 0; c < 8; ++c)
                grid->SetCells(6 + c, r + 1, results[r].at(c));
            for (int c = 0; c < 3; ++c)
                grid->SetCells(17 + c, r + 1, results[r].at(8 + c));
        }
        // Moves a whole column, heading included, and blanks the place it came from. Whatever the
        // target held is overwritten.
        auto moveColumn = [grid](int from, int to) {
            for (int r = 0; r < grid->RowCount(); ++r) {
                grid->SetCells(to, r, grid->Cells(from, r));
                grid->SetCells(from, r, QString());
            }
        };
        // The race summary groups by the Race column where it already stands, so nothing is moved
        // for it.
        if (entry == 3) {
            grid->Group(6, 1);
        } else {
            // One line per entry gives the source columns, which land in columns 1, 3 and 4. Entry
            // 1 brings event, age, gender; entry 2 brings age, gender, event.
            const int order[2][3] = {{17, 18, 19}, {18, 19, 17}};
            for (int k = 0; k < 3; ++k)
                moveColumn(order[entry - 1][k], k == 0 ? 1 : k + 2);
            grid->Group(1, 1);
            grid->SubGroup(2, 3);
            grid->SubGroup(3, 4);
        }
        // Group captions carry their counts.
        for (int r = 1; r < grid->RowCount(); ++r)
            for (int c = 1; c < grid->ColCount(); ++c)
                if (grid->IsNode(r) && !grid->Cells(c, r).isEmpty()) {
                    // Just the first filled cell of a group row gets the counts. The suffix has a
                    // hyphen of its own, yet the expected rows hold "5-a-side" whole and no trace
                    // of the counts.
                    grid->SetCells(c, r, grid->Cells(c, r) + QStringLiteral(" - 1 Race, 2 Participants"));
                    break;
                }
        // With the groups closed the results are out of sight, and the export still has to write
        // all three.
        grid->ContractAll();
        grid->show();
        // The change handler is not called here, unlike in showRace(), since the grid is already
        // filled by hand.
        form->ComboBoxRace->setCurrentIndex(entry);

        const QString path = out.filePath(QStringLiteral("summary%1.xlsx").arg(entry));
        const SpreadsheetIO::Rows rows = exportTo(path);
        QVERIFY(DialogGateway::shownTexts().value(0).startsWith(QStringLiteral("Export Summary\n")));
        QCOMPARE(rows.size(), 4); // the header and the three results, no group rows
        QCOMPARE(rows.at(0), header);
        // Grouping may reorder the results, so the row is looked for anywhere in the workbook.
        QVERIFY2(rows.contains(first), qPrintable(rows.value(1).join(QLatin1Char('|'))));
        for (const QStringList &row : rows.mid(1))
            QCOMPARE(row.size(), header.size());
    }
};

VELMORA_TEST_MAIN(TestSavedExport)
#include "tst_savedexport.moc"

// Printouts of the historical gated race screen: the race sheet of the shown
// race, the summary sheet of the shown summary and the ticket of one lane
// ("Star Ribbon" or "A5 XC"), each laid out cell by cell in a hidden print
// grid and printed to the settings' printer. The grids' print events size
// the columns and rows from the printer's page.

#include "racescreen/CSVGated.h"

#include "racefiles/RacePrintLayout.h"

#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformPrinters.h"
#include "race/vlmResultMarks.h"
#include "race/vlmResultMarksDelegate.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPrinter>
#include <QPushButton>

Q_LOGGING_CATEGORY(lcGatedPrint, "velmora.racefiles.gatedprint", QtWarningMsg)

namespace {

// The first four entries of ComboBoxRaceID, 0 to 3, do not stand for a race; a single race can be
// printed from index 4 on.
constexpr int GROUP_ENTRIES = 4;
// These are columns of RaceGrid on the screen. The print grid has its own order, with the place
// before the time.
constexpr int GRID_COL_LANE = 0;
constexpr int GRID_COL_TIME = 1;
constexpr int GRID_COL_PLACE = 2;
constexpr int GRID_COL_AG_PLACE = 3;
constexpr int GRID_COL_EXTRAS = 6;

const QString StarRibbon = QStringLiteral("Star Ribbon");
const QString A5XC = QStringLiteral("A5 XC");

// Without the form the name is empty and matches neither ticket, so no ticket is printed.
QString laneTemplate()
{
    return TRegForm ? TRegForm->LaneSummaryTemplate : QString();
}

QPrinter *settingsPrinter()
{
    return vlmSettingsForm ? vlmSettingsForm->SettingsPrinter : nullptr;
}

// The text of a box when an entry past its first ("Select", "any") is chosen.
QString chosenText(const QComboBox *box)
{
    // Index 0 is the prompt and -1 means nothing is chosen; both give an empty text.
    return box && box->currentIndex() > 0 ? box->currentText() : QString();
}

TvlmResultMarksDelegate *marksOf(THVStringGrid *grid)
{
    // Found as a child object, which works because createPrintGrids makes the delegate with the
    // grid as its parent. The callers check for null.
    return grid->findChild<TvlmResultMarksDelegate *>();
}

// Marks 1 (new personal best) and 3 (new record) of a screen cell, the only
// ones a printout carries.
QList<int> printedMarks(const QAbstractItemModel *screen, int col, int row)
{
    QList<int> marks;
    for (int m : {1, 3})
        if (CellHasResultMark(screen, col, row, m))
            marks << m;
    return marks;
}

} // namespace

void ThvGatedFile::createPrintGrids()
{
    // The loop works on the addresses of the two members, so each new grid ends up in its own.
    // Both are children of the screen and must exist before a Build method runs.
    for (THVStringGrid **slot : {&PrintGrid, &PrintGridSummary}) {
        auto *grid = new THVStringGrid(this);
        grid->hide();
        // Marks are drawn before the cell's text, in black.
        auto *marks = new TvlmResultMarksDelegate(grid);
        grid->OnDrawCell = [grid, marks](QPainter &painter, const QRect &rect, int col, int row) {
            const QTableWidgetItem *item = grid->Cell(col, row);
            // A cell without an item has no alignment of its own and is drawn centred. The marks
            // are placed at the left, whatever the alignment of the text.
            const Qt::Alignment own = item ? Qt::Alignment(item->textAlignment()) : Qt::Alignment(Qt::AlignCenter);
            return marks->PaintMarkedCell(painter, rect, grid, col, row, Qt::AlignLeft | Qt::AlignVCenter, own);
        };
        *slot = grid;
    }
    PrintGrid->SetColCount(4);
    PrintGridSummary->SetColCount(3);
    // The sizes come in by reference during Print, and a handler that leaves one alone keeps the
    // value it was given. The summary grid has no handler for row heights.
    PrintGrid->OnPrintSetColumnWidth = [this](int c, int &w) { PrintGridPrintSetColumnWidth(c, w); };
    PrintGrid->OnPrintSetRowHeight = [this](int r, int &h) { PrintGridPrintSetRowHeight(r, h); };
    PrintGridSummary->OnPrintSetColumnWidth = [this](int c, int &w) { PrintGridSummaryPrintSetColumnWidth(c, w); };
}

// ---- buttons and print runs ----

void ThvGatedFile::ButtonPrintClick()
{
    // The race grid goes first; with both grids hidden the button prints nothing.
    if (!RaceGrid->isHidden())
        PrintRace();
    else if (!SummaryGrid->isHidden())
        PrintSummary();
}

void ThvGatedFile::printCopies(THVStringGrid *grid, const TGridPrintSettings &settings)
{
    // Without the form one copy is printed; a setting of 0 prints none and gives no notice.
    const int copies = TRegForm ? TRegForm->PrintCopies : 1;
    // Each copy is a Print call of its own, with the paper margin worked out again.
    for (int i = 0; i < copies; ++i)
        if (!grid->Print(settingsPrinter(), WithPaperMargin(settings, settingsPrinter()), {})) {
            qCWarning(lcGatedPrint) << "copy" << i + 1 << "of" << copies << "not printed";
            // The next copy would fail alike.
            DialogGateway::notice(PrintFailureText(QStringLiteral("The sheet")), QString(),
                                  DialogGateway::Icon::Warning);
            return;
        }
}

void ThvGatedFile::PrintRace()
{
    if (ComboBoxRaceID->currentIndex() < GROUP_ENTRIES || SelectedRace() < 0)
        return;
    BuildRaceSheet();
    // Must be set before printing, because the size handlers read it during Print to tell a sheet
    // from a ticket.
    printingRibbon = false;
    printCopies(PrintGrid, PrintGridSettings);
}

void ThvGatedFile::PrintSummary()
{
    if (SummaryGrid->isHidden())
        return;
    BuildSummarySheet();
    printingRibbon = false;
    printCopies(PrintGridSummary, PrintGridSummarySettings);
}

void ThvGatedFile::PrintLaneRibbon(int lane)
{
    // The lane is checked here because it becomes an index into the race's lines.
    if (ComboBoxRaceID->currentIndex() < GROUP_ENTRIES || SelectedRace() < 0 || lane < 1 || lane > GATED_LANE_LAST)
        return;
    const bool a5 = laneTemplate() == A5XC;
    if (laneTemplate() == StarRibbon) {
        BuildStarRibbon(lane);
        // PrintGridSettings is shared by the race sheet and the tickets and outlives this call, so
        // each ticket sets its own value.
        PrintGridSettings.Centered = true;
    } else if (a5) {
        BuildA5XCRibbon(lane);
        // An A6 card; the printer's own paper comes back afterwards.
        if (vlmSettingsForm)
            vlmSettingsForm->SetPrinterPaperSize(70, 0, 0);
        PrintGridSettings.Centered = false;
    } else {
        return; // no ticket of another template
    }
    // Set after the layout and before Print, whose size handlers then use the ticket sizes.
    printingRibbon = true;
    // The card prints with its settings as they are; the ribbon gets the paper margin added like
    // the sheets.
    const TGridPrintSettings settings = a5 ? PrintGridSettings : WithPaperMargin(PrintGridSettings, settingsPrinter());
    if (!PrintGrid->Print(settingsPrinter(), settings, {})) {
        qCWarning(lcGatedPrint) << "ticket of lane" << lane << "not printed";
        DialogGateway::notice(PrintFailureText(QStringLiteral("The ticket of lane %1").arg(lane)), QString(),
                              DialogGateway::Icon::Warning);
    }
    // Reached after a failed print too, so the card's paper size does not stay with the printer.
    if (a5 && vlmSettingsForm)
        vlmSettingsForm->RestorePrinterPaperSize();
}

// ---- layouts ----

namespace {

// Label and value each span two of the four columns: 0 and 1 for the label, 2 and 3 for the value.
void labelRow(THVStringGrid *grid, int row, const QString &label, const QString &value)
{
    grid->MergeCells(0, row, 2, 1);
    grid->MergeCells(2, row, 2, 1);
    grid->WriteCell(0, row, label, 10, Qt::AlignLeft, true);
    grid->WriteCell(2, row, value, 10, Qt::AlignHCenter, false);
}

} // namespace

void ThvGatedFile::BuildRaceSheet()
{
    const int k = SelectedRace();
    // With no race selected the pointer is null and field() gives empty texts, so the head is
    // still laid out.
    const s_csv_gated *race = k >= 0 ? &races.at(k) : nullptr;
    if (TvlmResultMarksDelegate *marks = marksOf(PrintGrid))
        marks->SetPictures(il ? il->ExtrasBlackSmall : nullptr);
    // The layout starts with 100 rows, more than the head needs, and is cut to size further down.
    PrintGrid->PrepareLayout(4, 100);
    PrintGridSettings.Orientation = QPageLayout::Portrait;
    PrintGridSettings.Borders = true;

    auto field = [race](int line, int f) { return race ? race->line[line][f] : QString(); };
    QString raceId = field(1, 1);
    // An ID that starts with "Race" is cut to eight characters: "Race 012 x" becomes "Race 012".
    // Other IDs print in full.
    if (raceId.startsWith(QLatin1String("Race")))
        raceId = raceId.left(8);
    // The race's own text wins; the box is asked only when that is empty, and it must be shown and
    // have more than its first entry chosen.
    auto boxText = [](const QString &own, const QComboBox *box) {
        return !own.isEmpty() ? own : (box && !box->isHidden() ? chosenText(box) : QString());
    };
    labelRow(PrintGrid, 0, QStringLiteral("Race ID"), raceId);
    labelRow(PrintGrid, 1, QStringLiteral("Event"), chosenText(EventList));
    labelRow(PrintGrid, 2, QStringLiteral("Type"), chosenText(RaceTypeList));
    labelRow(PrintGrid, 3, QStringLiteral("Start Date"), field(2, 1));
    labelRow(PrintGrid, 4, QStringLiteral("Start Time"), field(3, 1));
    labelRow(PrintGrid, 5, QStringLiteral("Age"), boxText(field(6, 1), ComboBoxAge));
    labelRow(PrintGrid, 6, QStringLiteral("Gender"), boxText(field(6, 3), ComboBoxGender));
    // With or without comments this block fills rows 7 and 8, which keeps the column titles in row
    // 9.
    if (!EditComments->text().isEmpty()) {
        labelRow(PrintGrid, 7, QStringLiteral("Comments"), EditComments->text());
        PrintGrid->MergeCells(0, 8, 4, 1);
    } else {
        PrintGrid->MergeCells(0, 7, 4, 2);
    }

    const bool single = IsSingleAgeGenderRace(race);
    const QString heads[4] = {QStringLiteral("Lane"), single ? QStringLiteral("Place") : QStringLiteral("P--AG#"),
                              QStringLiteral("Time"), QStringLiteral("Athlete")};
    for (int c = 0; c < 4; ++c)
        PrintGrid->WriteCell(c, 9, heads[c], 10, Qt::AlignHCenter, true);
    // Cut to the ten head rows, 0 to 9; the loop adds lane rows as it needs them.
    PrintGrid->SetRowCount(10);

    int lastRow = 1;
    QAbstractItemModel *print = PrintGrid->model();
    for (int g = 1; g < RaceGrid->RowCount(); ++g) {
        if (RaceGrid->Cells(GRID_COL_LANE, g).isEmpty())
            continue;
        // The row follows the screen row, not the number of lanes written. Screen row 3 goes to
        // row 12 even if row 2 was skipped, which leaves row 11 blank.
        const int row = 9 + g;
        if (row >= PrintGrid->RowCount())
            PrintGrid->SetRowCount(row + 1);
        lastRow = g;
        auto orNA = [](const QString &text) { return text.isEmpty() ? QStringLiteral("N/A") : text; };
        QString place = orNA(RaceGrid->Cells(GRID_COL_PLACE, g));
        // A place of 2 with an age-group place of 1 prints as "2--1"; with both empty it reads
        // "N/A--N/A".
        if (!single)
            place += QStringLiteral("--") + orNA(RaceGrid->Cells(GRID_COL_AG_PLACE, g));
        PrintGrid->WriteCell(0, row, RaceGrid->Cells(GRID_COL_LANE, g), 10, Qt::AlignHCenter, false);
        PrintGrid->WriteCell(1, row, place, 10, Qt::AlignHCenter, false);
        PrintGrid->WriteCell(2, row, RaceGrid->Cells(GRID_COL_TIME, g), 10, Qt::AlignHCenter, false);
        // laneRows gives the lane shown in a screen row. A row past its end counts as lane 0 and
        // gets no athlete text.
        const int lane = g < int(laneRows.size()) ? laneRows[g] : 0;
        PrintGrid->WriteCell(3, row, lane > 0 ? AthleteSummaryText(k, GATED_HEAD_LINE + lane) : QString(), 10,
                             Qt::AlignLeft, false);
        // The marks are read from the extras cell on the screen but belong to the athlete cell on
        // paper.
        SetResultMarksOfCell(print, 3, row, printedMarks(RaceGrid->model(), GRID_COL_EXTRAS, g), Qt::AlignLeft);
    }
    // With screen row 5 as the last one used, 15 rows remain, 0 to 14, and row 14 is that lane's.
    // As lastRow starts at 1, a race without lanes keeps one blank row.
    PrintGrid->SetRowCount(10 + lastRow);
}

void ThvGatedFile::BuildSummarySheet()
{
    THVStringGrid *sheet = PrintGridSummary;
    if (TvlmResultMarksDelegate *marks = marksOf(sheet))
        marks->SetPictures(il ? il->ExtrasBlackSmall : nullptr);
    sheet->PrepareLayout(2, 1);
    PrintGridSummarySettings.Orientation = QPageLayout::Portrait;
    PrintGridSummarySettings.Borders = true;

    QString kind;
    // Entries 1 to 3 are the summaries; with another entry the title simply has no kind in it.
    switch (ComboBoxRaceID->currentIndex()) {
    case 1:
        kind = QStringLiteral("event ");
        break;
    case 2:
        kind = QStringLiteral("age/gender ");
        break;
    case 3:
        kind = QStringLiteral("race ");
        break;
    default:
        break;
    }
    sheet->MergeCells(0, 0, 2, 1);
    sheet->WriteCell(
        0, 0, QStringLiteral("Gated ") + kind + QStringLiteral("summary for ") + ComboBoxGatedRaceDates->currentText(),
        10, Qt::AlignHCenter, false);
    // p is the next row to write, after the title in row 0. It moves on only once a row is filled,
    // so skipped lines leave no gaps.
    int p = 1;
    auto nextRow = [sheet, &p] {
        if (p >= sheet->RowCount())
            sheet->SetRowCount(p + 1);
    };

    // Indexed by node level 1 to 3; element 0 stays unused.
    QString texts[4];
    bool newGroup = true;
    const THVStringGrid *grid = SummaryGrid;
    for (int j = 1; j < grid->RowCount(); ++j) {
        // Levels 1 to 3 are group headings, whose text stands in column 1, 3 or 4. Level 0 is a
        // result line.
        const int v = grid->GetNodeLevel(j);
        if (v >= 1 && v <= 3) {
            QString text = grid->Cells(v == 1 ? 1 : (v == 2 ? 3 : 4), j);
            // Whatever follows the first " - " is dropped: "Sprint - 4 results" becomes "Sprint".
            const int cut = text.indexOf(QLatin1String(" - "));
            texts[v] = cut < 0 ? text : text.left(cut);
            // The heading is not written yet. Several headings in a row are joined into one line
            // when the first result below them turns up.
            newGroup = true;
            continue;
        }
        if (v != 0)
            continue;
        if (newGroup) {
            QString title = texts[1];
            for (int w : {2, 3})
                if (!texts[w].isEmpty())
                    title += QStringLiteral(" - ") + texts[w];
            nextRow();
            sheet->MergeCells(0, p, 2, 1);
            sheet->WriteCell(0, p, title, 10, Qt::AlignHCenter, false);
            ++p;
            newGroup = false;
        }
        // The cells carry pointers to the race index. If the first column has none, the one to its
        // right is tried; a line without a valid index is left out.
        const int *race = static_cast<const int *>(grid->Objects(summaryRaceCol, j));
        if (!race)
            race = static_cast<const int *>(grid->Objects(summaryRaceCol + 1, j));
        if (!race || *race < 0 || *race >= raceCount)
            continue;
        const int *lane = static_cast<const int *>(grid->Objects(summaryLaneCol, j));
        // A result line without a lane in range writes nothing.
        if (lane && *lane >= 1 && *lane <= GATED_LANE_LAST) {
            const s_csv_gated_row &l = races.at(*race).line[GATED_HEAD_LINE + *lane];
            nextRow();
            sheet->WriteCell(0, p, l[GATED_NAME], 10, Qt::AlignHCenter, false);
            sheet->WriteCell(1, p, l[GATED_TIME], 10, Qt::AlignHCenter, false);
            ++p;
        }
    }
}

void ThvGatedFile::BuildStarRibbon(int lane)
{
    const int k = SelectedRace();
    if (k < 0 || lane < 1 || lane > GATED_LANE_LAST)
        return;
    // The order of the ribbon is the number in rows 0 and 1, the name in rows 2 and 3, and from
    // row 4 one labelled row per value.
    const s_csv_gated &race = races.at(k);
    const s_csv_gated_row &l = race.line[GATED_HEAD_LINE + lane];
    if (TvlmResultMarksDelegate *marks = marksOf(PrintGrid))
        marks->SetPictures(il ? il->ExtrasBlack : nullptr);
    PrintGrid->PrepareLayout(4, 100);
    PrintGridSettings.Orientation = QPageLayout::Portrait;
    PrintGridSettings.Borders = true;

    PrintGrid->MergeCells(0, 0, 4, 2);
    PrintGrid->WriteCell(0, 0, l[GATED_ATHLETE], 18, Qt::AlignHCenter, true);
    PrintGrid->MergeCells(0, 2, 4, 2);
    // The marks are held by the screen grid, so the row showing this lane has to be found first.
    // If no row shows it, the name prints without marks.
    for (int g = 1; g < RaceGrid->RowCount() && g < int(laneRows.size()); ++g)
        if (laneRows[g] == lane)
            SetResultMarksOfCell(PrintGrid->model(), 0, 2, printedMarks(RaceGrid->model(), GRID_COL_EXTRAS, g),
                                 Qt::AlignLeft);
    PrintGrid->WriteCell(0, 2, l[GATED_NAME], 18, Qt::AlignHCenter, true);

    auto boxText = [](const QString &own, const QComboBox *box) {
        return !own.isEmpty() ? own : (box && !box->isHidden() ? chosenText(box) : QString());
    };
    int row = 4;
    // row moves on with each value, so leaving out AG# makes no gap: the ribbon ends with 14 rows
    // for a single age and gender race and 15 otherwise.
    auto add = [&](const QString &label, const QString &value) { labelRow(PrintGrid, row++, label, value); };
    add(QStringLiteral("Event"), race.line[6][5]);
    add(QStringLiteral("Type"), chosenText(RaceTypeList));
    // Drops the first three characters: "00:01:23.45" prints as "01:23.45". A time of three
    // characters or fewer prints empty.
    add(QStringLiteral("Run Time"), l[GATED_TIME].mid(3));
    add(QStringLiteral("Place"), l[GATED_PLACE]);
    if (!IsSingleAgeGenderRace(&race))
        add(QStringLiteral("AG#"), l[GATED_AG_PLACE]);
    add(QStringLiteral("Lane"), l[GATED_LANE]);
    add(QStringLiteral("Age"), boxText(l[GATED_AGE], ComboBoxAge));
    add(QStringLiteral("Gender"), boxText(l[GATED_GENDER], ComboBoxGender));
    // Cut to eight characters whatever the ID starts with, unlike on the race sheet.
    add(QStringLiteral("Race ID"), race.line[1][1].left(8));
    add(QStringLiteral("Date"), race.line[2][1]);
    add(QStringLiteral("Time"), race.line[3][1]);
    // Removes the unused rest of the 100 rows.
    PrintGrid->SetRowCount(row);
}

void ThvGatedFile::BuildA5XCRibbon(int lane)
{
    const int k = SelectedRace();
    if (k < 0 || lane < 1 || lane > GATED_LANE_LAST)
        return;
    const s_csv_gated_row &l = races.at(k).line[GATED_HEAD_LINE + lane];
    if (TvlmResultMarksDelegate *marks = marksOf(PrintGrid))
        marks->SetPictures(il ? il->ExtrasBlack : nullptr);
    PrepareA5XCCard(PrintGrid, PrintGridSettings);
    PrintGrid->WriteCell(1, 1, A5XCTitleText(), 10, Qt::AlignLeft, false);

    QString athlete = QStringLiteral("Athlete: ") + l[GATED_NAME];
    // The club goes on a second line of the same cell, indented by twelve blanks; without a club
    // the cell has one line.
    if (!l[GATED_CLUB].isEmpty())
        athlete += QLatin1Char('\n') + QString(12, QLatin1Char(' ')) + l[GATED_CLUB];
    PrintGrid->WriteCell(1, 2, athlete, 10, Qt::AlignLeft, false);

    QString event = QStringLiteral("Event:");
    if (!l[GATED_AGE].isEmpty())
        event += A5XCAgeText(l[GATED_AGE]);
    // Only exactly "F" or "M" adds a word; another or empty gender leaves the event text without
    // one.
    if (l[GATED_GENDER] == QLatin1String("F"))
        event += QStringLiteral(" Girls");
    else if (l[GATED_GENDER] == QLatin1String("M"))
        event += QStringLiteral(" Boys");
    if (const QString name = chosenText(EventList); !name.isEmpty())
        event += QLatin1Char(' ') + name;
    PrintGrid->WriteCell(1, 3, event, 10, Qt::AlignLeft, false);

    // A copy, because AppendOrdinalSuffix changes the text it is given and the race must keep the
    // plain place.
    QString place = l[GATED_AG_PLACE];
    TvlmSharedRaceForm::AppendOrdinalSuffix(place);
    PrintGrid->WriteCell(2, 3, place, 24, Qt::AlignLeft, false);
    PrintGrid->WriteCell(1, 4, QStringLiteral("Time: ") + l[GATED_TIME].mid(3), 10, Qt::AlignLeft, false);
}

// ---- print sizes (tenths of a millimetre) ----

void ThvGatedFile::PrintGridPrintSetColumnWidth(int col, int &width)
{
    // The card has fixed columns of 22, 65 and 30 mm, 117 mm together, and its texts do not widen
    // them.
    if (printingRibbon && laneTemplate() == A5XC) {
        static const int widths[] = {220, 650, 300};
        if (col >= 0 && col < 3)
            width = widths[col];
        return;
    }
    if (printingRibbon && laneTemplate() != StarRibbon)
        return;
    // The sheet is at most 100 mm wide. At that width the athlete column gets 670, and all four
    // columns come to 990, just under the limit.
    const int w = std::min(1000, int(THVStringGrid::PrintablePage(settingsPrinter()).width()));
    const int widths[] = {90, 90, 140, w - 330};
    if (col >= 0 && col < 4)
        width = widths[col];
    // A text wider than its column widens it instead of being cut.
    for (int row = 0; row < PrintGrid->RowCount(); ++row)
        width = std::max(width, int(std::ceil(PrintTextRoom(PrintGrid, col, row, settingsPrinter()).width())));
}

void ThvGatedFile::PrintGridPrintSetRowHeight(int row, int &height)
{
    if (!printingRibbon || laneTemplate() != A5XC) {
        // A row is never lower than its text; a text over several rows has
        // the room of the rows below it too.
        const int least = height;
        for (int col = 0; col < PrintGrid->ColCount(); ++col) {
            // For a text over two rows with a least height of 60, below is 60: a text 150 high
            // then asks for 90 here and finds the rest in the next row.
            const int below = (PrintGrid->rowSpan(row, col) - 1) * least;
            height = std::max(height,
                              int(std::ceil(PrintTextRoom(PrintGrid, col, row, settingsPrinter()).height())) - below);
        }
        return;
    }
    const int pageHeight = int(THVStringGrid::PrintablePage(settingsPrinter()).height());
    // Row 0 is the free space above the texts. A page 850 high gives 450, one of 300 gives 0, and
    // pages over 900 get a fixed 500. The 400 held back covers rows 1 to 4, which need 340.
    if (row == 0)
        height = pageHeight > 900 ? 500 : std::max(0, pageHeight - 400);
    else if (row >= 1 && row <= 3)
        height = 90;
    else if (row == 4)
        height = 70;
}

void ThvGatedFile::PrintGridSummaryPrintSetColumnWidth(int col, int &width)
{
    // A page 1900 wide gives w as 1000, so the columns get 710 and 150; a page 1000 wide gives
    // 980, so 690 and 150.
    const int w = std::min(1000, int(THVStringGrid::PrintablePage(settingsPrinter()).width()) - 20);
    if (col == 0)
        width = w - 290;
    else if (col == 1)
        width = 150;
    // Every row is measured, and a longer text widens its column beyond these values.
    for (int row = 0; row < PrintGridSummary->RowCount(); ++row)
        width = std::max(width, int(std::ceil(PrintTextRoom(PrintGridSummary, col, row, settingsPrinter()).width())));
}

// Recording sheets: the officials' paper forms for one event, gender and age
// group, chosen in a grid of small event lists beside the Event List and
// printed with the members, the centre record and their personal bests.

#include "settings/vlmSettings.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/THVStringGrid.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformPrinters.h"
#include "settings/SettingsRecordingSheetsBox.h"
#include "web/vlmWeb.h"

#include <QApplication>
#include <QTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLoggingCategory>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>

// Lets the user tick events per gender and age group, and prints one sheet for each ticked event.
// SheetSelection holds the choices; the small lists in SheetGrids are views of it, tied to it by
// two numbers stored on each list, so a click must change both. When the selection data changes,
// SheetGridsStale marks the lists as out of date until they are rebuilt, which waits until the
// panel is visible. Printing walks SheetSelection: BuildRecordingSheet fills the hidden PrintGrid
// and sets SheetFieldEvent, and printBuiltSheet then prints that grid, so the two must run in that
// order.
Q_DECLARE_LOGGING_CATEGORY(lcSettings)

namespace {

// Tested against an event's default_type. A set bit gives the nine-column sheet with three
// attempts and puts the larger personal best first; a clear bit gives six columns and the smaller
// first.
constexpr int FieldEventBit = 0x08;

// Index into SheetSelection, stored on the list by BuildRecordingSheetGrids. A grid without the
// property reads as 0, the first row, so a new kind of list must set it.
int sheetRowOf(const THVStringGrid *grid)
{
    return grid->property("sheetRow").toInt();
}

// Index into the row's cells, not a column of the big grid: a row leaves out columns without
// events, so the two can differ.
int sheetCellOf(const THVStringGrid *grid)
{
    return grid->property("sheetCell").toInt();
}

// Members without a personal best come last, whatever the direction.
bool pbBefore(const QString &a, const QString &b, const QString &format, bool descending)
{
    // With a empty and b filled this returns false, and the other way round true, in both
    // directions. Two empty texts go on to compare as equal, so a stable sort leaves them in their
    // earlier order.
    if (a.isEmpty() != b.isEmpty())
        return b.isEmpty();
    const int x = TvlmWebForm::ParseResultFormat(a, format);
    const int y = TvlmWebForm::ParseResultFormat(b, format);
    return descending ? x > y : x < y;
}

// Prints the sheet laid out in `grid`, landscape, shrunk to the page's
// width with the texts at their point sizes. False when the printer did not
// take it (LastPrintError() says why).
bool printBuiltSheet(THVStringGrid *grid, QPrinter *printer, bool field)
{
    // Rows 0 to 3 are the headings and get no borders from here. Below them the cells to be filled
    // in by hand are framed: the three attempts and the best result (4 to 7) on a field sheet, the
    // single result column (4) otherwise.
    grid->OnGetCellPrintBorder = [field](int col, int row) {
        if (row < 4)
            return false;
        return field ? col >= 4 && col <= 7 : col == 4;
    };
    int gridWidth = 0;
    for (int c = 0; c < grid->ColCount(); ++c)
        gridWidth += grid->ColWidths(c);
    // A copy of the printer's page layout, turned to landscape just to measure the width; the
    // printer's own layout is not changed here.
    QPageLayout landscape = printer ? printer->pageLayout() : QPageLayout();
    landscape.setOrientation(QPageLayout::Landscape);
    const double pageWidth = landscape.paintRect(QPageLayout::Millimeter).width() * 10.0;
    // Screen pixels at 96 per inch in tenths of a millimetre.
    const double natural = gridWidth * 254.0 / 96.0;
    // Shrinks but never enlarges. Both sheet layouts add up to 755 pixels, which is about 1998
    // tenths of a millimetre; on a printable width of 1500 the factor is about 0.75, and a 160
    // pixel column becomes 317. Cutting off the fractions keeps the sum from passing the page
    // width.
    const double factor = natural > pageWidth && natural > 0 ? pageWidth / natural : 1.0;
    // The factor is captured by value because the handler stays on the grid after this function
    // returns. The next print replaces it.
    grid->OnPrintSetColumnWidth = [grid, factor](int col, int &width) {
        width = int(grid->ColWidths(col) * 254.0 / 96.0 * factor);
    };
    grid->OnPrintSetRowHeight = [](int, int &height) { height = 70; };
    TGridPrintSettings settings;
    settings.Orientation = QPageLayout::Landscape;
    settings.FitToPage = fpShrink;
    settings.RepeatFixedRows = true;
    settings.PageNumbers = true;
    if (grid->Print(printer, settings, {}))
        return true;
    qCWarning(lcSettings).noquote() << "recording sheet not printed:" << LastPrintError();
    return false;
}

} // namespace

// Creates the box and the hidden print grid and connects the buttons. BuildRecordingSheetGrids
// returns early until BoxRecordingSheets exists, so no lists appear before this has run.
void TvlmSettingsForm::BuildRecordingSheetsPanel()
{
    BoxRecordingSheets = new SettingsRecordingSheetsBox(BoxEventListAdvanced);
    // Below the presets, which keep their place at the panel's top.
    if (auto *column = qobject_cast<QBoxLayout *>(BoxEventListAdvanced->layout()))
        column->insertWidget(1, BoxRecordingSheets, 1);
    connect(BoxRecordingSheets->CheckBoxMirrorRecordingSheet, &QCheckBox::clicked, this,
            &TvlmSettingsForm::ApplyMirrorGenderEvents);
    connect(BoxRecordingSheets->ButtonRecordingSheetSelectAll, &QPushButton::clicked, this,
            [this] { SetAllSheetSelections(true); });
    connect(BoxRecordingSheets->ButtonRecordingSheetSelectNone, &QPushButton::clicked, this,
            [this] { SetAllSheetSelections(false); });
    connect(BoxRecordingSheets->ButtonRecordingSheetsPrint, &QPushButton::clicked, this,
            &TvlmSettingsForm::ButtonRecordingSheetsPrintClick);
    // Just raises a flag. The print run reads it between sheets, so a sheet already being printed
    // is finished first.
    connect(BoxRecordingSheets->ButtonCancel, &QPushButton::clicked, this, [this] { CancelPrintRequested = true; });
    // The second half of the delayed build: BuildRecordingSheetGrids leaves the stale flag set
    // when the panel is hidden, and showing the panel then does the work.
    connect(BoxRecordingSheets, &SettingsRecordingSheetsBox::Shown, this, [this] {
        if (SheetGridsStale)
            BuildRecordingSheetGrids();
    });
    // One grid serves all sheets. It is never shown; BuildRecordingSheet empties and refills it
    // for each event.
    PrintGrid = new THVStringGrid(this);
    PrintGrid->setObjectName(QStringLiteral("PrintGrid"));
    PrintGrid->hide();
}

void TvlmSettingsForm::BuildRecordingSheetGridsSoon()
{
    // Until then the lists shown ignore clicks (they are out of date).
    SheetGridsStale = true;
    // Runs when control is back in the event loop. Several calls in a row cost one build on a
    // visible panel: the first timer clears the flag and the later ones find nothing to do.
    QTimer::singleShot(0, this, [this] {
        if (SheetGridsStale)
            BuildRecordingSheetGrids();
    });
}

void TvlmSettingsForm::BuildRecordingSheetGrids()
{
    // Leaves the stale flag as it is, so a build asked for too early is still due later.
    if (!BoxRecordingSheets || !SheetRowLabels || !SheetColumnLabels)
        return;
    if (!BoxRecordingSheets->isVisible()) {
        SheetGridsStale = true;
        return;
    }
    SheetGridsStale = false;
    THVStringGrid *big = BoxRecordingSheets->RecordingSheetGrid;
    // The lists of the previous build go with their cells (the grid deletes
    // a cell's widget when it is removed).
    SheetGrids.clear();
    // Done while the grid still has its old size, so that the widgets in rows and columns about to
    // disappear are removed too. SheetGrids was emptied first and holds no pointer to a deleted
    // list.
    for (int r = 0; r < big->rowCount(); ++r)
        for (int c = 0; c < big->columnCount(); ++c)
            big->removeCellWidget(r, c);
    big->clearContents();
    if (SheetSelection.isEmpty()) {
        BoxRecordingSheets->CheckBoxMirrorRecordingSheet->hide();
        big->hide();
        BoxRecordingSheets->BoxRecordingSheetGrid->setTitle(QStringLiteral("No Members Loaded"));
        return;
    }
    BoxRecordingSheets->BoxRecordingSheetGrid->setTitle(QString());
    big->show();
    // One more row and column than there are labels, because row 0 and column 0 carry the labels.
    // Selection row r therefore sits in grid row r + 1.
    big->SetRowCount(SheetRowLabels->size() + 1);
    big->SetColCount(SheetColumnLabels->size() + 1);
    for (int r = 1; r < big->RowCount(); ++r)
        big->SetRowHeights(r, 150);
    for (int c = 1; c < big->ColCount(); ++c)
        big->SetColWidths(c, 100);
    big->SetRowHeights(0, 22);
    big->SetColWidths(0, 25);
    // Mirroring copies the choices of one gender to the other, so it is offered just when the
    // selection has exactly two rows.
    BoxRecordingSheets->CheckBoxMirrorRecordingSheet->setVisible(SheetSelection.size() == 2);

    for (int r = 0; r < SheetSelection.size(); ++r) {
        const s_sheet_row &row = SheetSelection.at(r);
        if (r < SheetRowLabels->size()) {
            big->SetCells(0, r + 1, SheetRowLabels->at(r));
            big->SetCellAlignment(0, r + 1, Qt::AlignCenter);
        }
        for (int i = 1; i <= row.cells.size(); ++i) {
            const s_sheet_cell &cell = row.cells.at(i - 1);
            if (i - 1 < SheetColumnLabels->size()) {
                big->SetCells(i, 0, SheetColumnLabels->at(i - 1));
                big->SetCellAlignment(i, 0, Qt::AlignCenter);
            }
            if (cell.events.isEmpty())
                continue;
            // The cell's position: its column label, not its place in the row,
            // since a row holds only the columns that have events.
            const int column = SheetColumnLabels->indexOf(cell.column) + 1;
            // indexOf gives -1 for a label that is not in the list, which becomes column 0, the
            // label column. Such a cell gets no list.
            if (column <= 0)
                continue;
            auto *small = new THVStringGrid;
            small->setProperty("sheetRow", r);
            // The place in the row's cells, needed to find the events again. With columns U9, U11
            // and U13 and a row holding U9 and U13, the U13 list stands in grid column 3 but
            // stores 1 here.
            small->setProperty("sheetCell", i - 1);
            QFont plain = small->font();
            plain.setBold(false);
            plain.setItalic(false);
            small->setFont(plain);
            small->setShowGrid(false);
            small->setFrameShape(QFrame::NoFrame);
            small->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            small->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            small->SetColCount(1);
            small->SetRowCount(std::max<int>(2, int(cell.events.size()) + 1));
            small->FixedRows = 1;
            small->SetColWidths(0, 95);
            small->verticalHeader()->setDefaultSectionSize(18);
            small->SetCells(0, 0, QStringLiteral("All Events"));
            // The tick is a starting value; UpdateSheetHeaderCheckBox sets the real state once the
            // event rows have their boxes.
            small->AddCheckBox(0, 0, Qt::Checked);
            // Event j goes to list row j + 1 because row 0 is "All Events". The click handler
            // relies on the same shift.
            for (int j = 0; j < cell.events.size(); ++j) {
                small->SetCells(0, j + 1, cell.events.at(j).first);
                small->AddCheckBox(0, j + 1, cell.events.at(j).second ? Qt::Checked : Qt::Unchecked);
            }
            // The signal gives row then column while the handler takes column then row, hence the
            // swapped arguments.
            connect(small, &THVStringGrid::OnClickCell, this,
                    [this, small](int row, int col) { SheetGridClickCell(small, col, row); });
            big->setCellWidget(r + 1, column, small);
            UpdateSheetHeaderCheckBox(small);
            SheetGrids << small;
        }
    }
    // New lists start enabled, so the mirror state has to be applied again after each build.
    ApplyMirrorGenderEvents();
}

// Derives the "All Events" box from the rows below it: of three events, none ticked gives
// unchecked, two give partially checked and three give checked. It changes the list alone, not
// SheetSelection.
void TvlmSettingsForm::UpdateSheetHeaderCheckBox(THVStringGrid *grid)
{
    if (!grid || grid->RowCount() < 2 || !grid->HasCheckBox(0, 1))
        return;
    int ticked = 0;
    int events = 0;
    for (int r = 1; r < grid->RowCount(); ++r) {
        if (!grid->HasCheckBox(0, r))
            continue;
        ++events;
        if (grid->CheckBoxState(0, r) == Qt::Checked)
            ++ticked;
    }
    grid->SetCheckBoxState(0, 0, ticked == 0 ? Qt::Unchecked : ticked == events ? Qt::Checked : Qt::PartiallyChecked);
}

// With mirroring on, the second row's lists are disabled and follow clicks made in the first row.
// This sets the enabled state and copies no ticks; the copying happens in SheetGridClickCell.
void TvlmSettingsForm::ApplyMirrorGenderEvents()
{
    if (!BoxRecordingSheets || SheetSelection.size() != 2)
        return;
    const bool mirror = BoxRecordingSheets->CheckBoxMirrorRecordingSheet->isChecked();
    for (THVStringGrid *grid : std::as_const(SheetGrids))
        if (sheetRowOf(grid) == 1)
            grid->setEnabled(!mirror);
}

// Toggles one event, or all of them when row 0 is clicked, in the list and in SheetSelection. With
// mirroring on, the same change goes to the other lists that have the same column label.
void TvlmSettingsForm::SheetGridClickCell(THVStringGrid *grid, int column, int row)
{
    Q_UNUSED(column)
    if (!grid || SheetGridsStale || row < 0 || row >= grid->RowCount())
        return;
    // The stored numbers are checked against the present selection before they are used as
    // indexes.
    const int r = sheetRowOf(grid);
    const int c = sheetCellOf(grid);
    if (r < 0 || r >= SheetSelection.size() || c < 0 || c >= SheetSelection.at(r).cells.size())
        return;
    const QString columnLabel = SheetSelection.at(r).cells.at(c).column;
    const bool mirror = BoxRecordingSheets && BoxRecordingSheets->CheckBoxMirrorRecordingSheet->isChecked();
    // The clicked list comes first, and the others are found by column label rather than by cell
    // index, since two rows can hold different sets of columns.
    QList<THVStringGrid *> targets{grid};
    if (mirror)
        for (THVStringGrid *other : std::as_const(SheetGrids))
            if (other != grid &&
                SheetSelection.value(sheetRowOf(other)).cells.value(sheetCellOf(other)).column == columnLabel)
                targets << other;

    // Sets a row of a list and the choice behind it.
    const auto setRow = [this](THVStringGrid *g, int at, bool on) {
        if (!g->HasCheckBox(0, at))
            return;
        g->SetCheckBoxState(0, at, on ? Qt::Checked : Qt::Unchecked);
        // List row 1 belongs to events[0]. The bounds check keeps a list that is longer than its
        // events from writing past the end.
        auto &events = SheetSelection[sheetRowOf(g)].cells[sheetCellOf(g)].events;
        if (at - 1 < events.size())
            events[at - 1].second = on ? 1 : 0;
    };
    if (row >= 1) {
        if (!grid->HasCheckBox(0, row))
            return;
        // The new state is read once from the clicked list and given to all targets. Toggling each
        // target by itself would swap lists that differed instead of making them equal.
        const bool on = grid->CheckBoxState(0, row) != Qt::Checked;
        for (THVStringGrid *g : std::as_const(targets)) {
            if (row < g->RowCount())
                setRow(g, row, on);
            UpdateSheetHeaderCheckBox(g);
        }
        return;
    }
    // A partly ticked header counts as not checked, so with two of three events ticked the first
    // click ticks all three and the next one clears them.
    const bool on = grid->CheckBoxState(0, 0) != Qt::Checked;
    for (THVStringGrid *g : std::as_const(targets)) {
        g->SetCheckBoxState(0, 0, on ? Qt::Checked : Qt::Unchecked);
        for (int at = 1; at < g->RowCount(); ++at)
            setRow(g, at, on);
    }
}

// Changes SheetSelection first and then the lists. When the lists are stale the choices are not
// lost, because the rebuild reads its ticks from SheetSelection.
void TvlmSettingsForm::SetAllSheetSelections(bool state)
{
    for (s_sheet_row &row : SheetSelection)
        for (s_sheet_cell &cell : row.cells)
            for (auto &event : cell.events)
                event.second = state ? 1 : 0;
    // Lists of an older selection wait for the panel to show.
    if (SheetGridsStale)
        return;
    for (THVStringGrid *grid : std::as_const(SheetGrids)) {
        for (int at = 1; at < grid->RowCount(); ++at)
            if (grid->HasCheckBox(0, at))
                grid->SetCheckBoxState(0, at, state ? Qt::Checked : Qt::Unchecked);
        UpdateSheetHeaderCheckBox(grid);
    }
}

// Prints every chosen event after a confirmation. The screen is locked from before the first
// message until done() runs, so each way out after the lock must call done().
void TvlmSettingsForm::ButtonRecordingSheetsPrintClick()
{
    if (SheetPrinting || !BoxRecordingSheets)
        return;
    const auto buttons = [this](bool on) {
        ButtonFinish->setEnabled(on);
        ButtonClose->setEnabled(on);
        ButtonHelp->setEnabled(on);
    };
    LockSettings();
    buttons(false);
    // Blocks a second run. The loop below processes events, so a further click could otherwise
    // enter this method while it is still running.
    SheetPrinting = true;
    int total = 0;
    int printed = 0;
    // Captures by reference, so the log line shows the counts as they stand when the run ends,
    // also after a cancel or a printer failure.
    const auto done = [&] {
        qCInfo(lcSettings).noquote() << "recording sheets run ended: printed" << printed << "of" << total;
        BoxRecordingSheets->GroupBoxProgress->hide();
        UnlockSettings();
        buttons(true);
        SheetPrinting = false;
    };

    for (const s_sheet_row &row : std::as_const(SheetSelection))
        for (const s_sheet_cell &cell : row.cells)
            total += int(std::count_if(cell.events.cbegin(), cell.events.cend(),
                                       [](const QPair<QString, int> &e) { return e.second != 0; }));
    // Tested after locking, so this path has to unlock through done() as well.
    if (total == 0) {
        DialogGateway::message(
            QStringLiteral("No events selected, please make select at least one event to print a recording sheet"),
            QStringLiteral("Velmora"), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Information);
        done();
        return;
    }
    if (DialogGateway::message(QStringLiteral("About to print ") + QString::number(total) +
                                   QStringLiteral(" recording sheets, are you sure you want to continue?"),
                               QStringLiteral("Velmora"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                               DialogGateway::Icon::Question) != QMessageBox::Yes) {
        done();
        return;
    }
    SettingsRecordingSheetsBox *box = BoxRecordingSheets;
    box->ProgressBar->setRange(0, total);
    box->ProgressBar->setValue(0);
    box->LabelProgress->setText(QStringLiteral("Starting print jobs"));
    QWidget *parent = box->GroupBoxProgress->parentWidget();
    // Centred in its parent: a box 300 wide in a parent 800 wide is placed at x 250.
    box->GroupBoxProgress->move((parent->width() - box->GroupBoxProgress->width()) / 2,
                                (parent->height() - box->GroupBoxProgress->height()) / 2);
    box->GroupBoxProgress->show();
    box->GroupBoxProgress->raise();
    // The lock greys every box; Cancel stays usable.
    box->GroupBoxProgress->setEnabled(true);
    box->ButtonCancel->setEnabled(true);
    // Reset after the confirmation, so that a cancel left over from an earlier run does not stop
    // this one at its first sheet.
    CancelPrintRequested = false;

    // A copy: the selection cannot change under the run, but the screen's
    // messages are processed between sheets.
    const QList<s_sheet_row> selection = SheetSelection;
    int k = 0;
    for (const s_sheet_row &row : selection)
        for (const s_sheet_cell &cell : row.cells)
            for (const auto &[event, chosen] : cell.events) {
                if (!chosen)
                    continue;
                // Counts the sheets reached, while printed counts those the printer took. If one
                // of three events has left the catalogue, the bar still reaches 3 and the log says
                // 2 of 3.
                ++k;
                box->LabelProgress->setText(QStringLiteral("Printing sheet ") + QString::number(k) +
                                            QStringLiteral(" of ") + QString::number(total));
                box->ProgressBar->setValue(k);
                // Lets the progress text be drawn and a click on Cancel arrive; without it the
                // flag tested next would not change during the loop.
                QApplication::processEvents();
                if (CancelPrintRequested) {
                    done();
                    return;
                }
                // An event no longer in the catalogue prints no sheet.
                if (!BuildRecordingSheet(event, row.row, cell.column))
                    continue;
                if (printBuiltSheet(PrintGrid, SettingsPrinter, SheetFieldEvent)) {
                    ++printed;
                    continue;
                }
                // A printer that cannot take this sheet takes no other: told
                // once, the run ends here.
                DialogGateway::message(PrintFailureText(QStringLiteral("The recording sheets")),
                                       QStringLiteral("Velmora"), QMessageBox::Ok, QMessageBox::Ok,
                                       DialogGateway::Icon::Critical);
                done();
                return;
            }
    done();
}

// Lays out one sheet in PrintGrid and sets SheetFieldEvent and SheetUnitOfMeasure for it. The
// event is looked up before anything is cleared, so on false the grid keeps its earlier content. A
// group without members still gives true, with the four heading rows alone.
bool TvlmSettingsForm::BuildRecordingSheet(const QString &event, const QString &gender, const QString &ageGroup)
{
    if (!TRegForm || !PrintGrid)
        return false;
    s_event_entry entry;
    bool found = false;
    // Starts at 1, so entry 0 is not considered. The search ends at the first entry with this
    // name.
    for (int i = 1; i < TRegForm->NewEventCount && !found; ++i) {
        entry = TRegForm->GetEvent(i);
        found = entry.name == event;
    }
    if (!found)
        return false;
    SheetFieldEvent = (entry.default_type & FieldEventBit) != 0;
    SheetUnitOfMeasure = entry.uom;
    const int cols = SheetFieldEvent ? 9 : 6;

    THVStringGrid *grid = PrintGrid;
    // The last sheet's merges must go first: the heading is split at column 4 on a field sheet and
    // at column 3 on the other, so old merges would cover the wrong cells.
    grid->UnmergeAll();
    grid->ClearCells();
    grid->SetRowCount(4);
    grid->SetColCount(cols);
    grid->FixedRows = 4;
    const QList<int> widths =
        SheetFieldEvent ? QList<int>{60, 100, 100, 120, 75, 75, 75, 75, 75} : QList<int>{100, 140, 140, 160, 105, 110};
    for (int c = 0; c < cols; ++c)
        grid->SetColWidths(c, widths.at(c));
    for (int r = 0; r < 4; ++r)
        grid->SetRowHeights(r, 24);

    // Splits the top two rows. Nine columns give 4, so the record and unit span four columns and
    // the title the other five; six columns give three each.
    const int half = cols / 2;
    // Stays "N/A" when there is no records form, no matching record, or a record with an empty
    // result.
    QString record = QStringLiteral("N/A");
    if (vlmCentreRecordsForm)
        if (const s_centre_data_ptr r = vlmCentreRecordsForm->FindRecord(event, gender, ageGroup, QString());
            r && !r->result.isEmpty())
            record = r->result + QStringLiteral(" - ") + r->event;
    grid->SetCells(0, 0, QStringLiteral("Record - ") + record);
    grid->MergeCells(0, 0, half, 1);
    grid->SetCells(0, 1, QStringLiteral("Unit of Measure - ") + entry.uom);
    grid->MergeCells(0, 1, half, 1);
    grid->SetCells(half, 0,
                   ageGroup + QStringLiteral(" - ") + gender + QStringLiteral(" - ") + event + QStringLiteral(" - ") +
                       QDate::currentDate().toString(QStringLiteral("dd MM yyyy")));
    grid->MergeCells(half, 0, cols - half, 2);
    grid->SetCells(0, 2,
                   QStringLiteral("Start Time:__________ End Time:__________ Recorded By:________________ Officials "
                                  "Signature:____________"));
    grid->MergeCells(0, 2, cols, 1);
    // Four shared headings, then five or two more, which must match the 9 or 6 columns set above
    // because the loop below reads one heading per column.
    QStringList heads{QStringLiteral("Id"), QStringLiteral("Firstname"), QStringLiteral("SURNAME"),
                      QStringLiteral("Club")};
    if (SheetFieldEvent)
        heads << QStringLiteral("Attempt 1") << QStringLiteral("Attempt 2") << QStringLiteral("Attempt 3")
              << QStringLiteral("Best Result") << QStringLiteral("PB");
    else
        heads << QStringLiteral("Results") << QStringLiteral("PB");
    for (int c = 0; c < cols; ++c)
        grid->SetCells(c, 3, heads.at(c));

    // The members of this gender and age group, in store order.
    QList<QStringList> rows;
    const int count = vlmMemberDataForm ? vlmMemberDataForm->MemberCount : 0;
    for (int i = 0; i < count; ++i) {
        const s_member_data_ptr m = vlmMemberDataForm->GetMember(i);
        if (!m || m->agegroup != ageGroup || m->gender != gender)
            continue;
        QStringList cells(cols);
        cells[0] = m->membershipnumber;
        cells[1] = m->firstname;
        cells[2] = m->surname;
        cells[3] = m->club;
        // The personal best goes in the last column, 8 or 5, and the sort below reads it from
        // there.
        cells[cols - 1] = vlmPersonalBestForm ? vlmPersonalBestForm->GetMemberPBText(event, QString(), m->guid) : QString();
        rows << cells;
    }
    // By member number first; the chosen key then decides, ties keeping
    // that order.
    const auto byText = [](int col) {
        return [col](const QStringList &a, const QStringList &b) {
            return QString::localeAwareCompare(a.at(col), b.at(col)) < 0;
        };
    };
    // Compares numbers by value, so 9 comes before 10, which a text comparison would reverse.
    // Numbers that do not parse, empty ones included, follow those that do and are ordered as
    // text.
    const auto byNumber = [](const QStringList &a, const QStringList &b) {
        bool okA = false;
        bool okB = false;
        const qlonglong x = a.at(0).toLongLong(&okA);
        const qlonglong y = b.at(0).toLongLong(&okB);
        if (okA && okB)
            return x < y;
        if (okA != okB)
            return okA;
        return QString::localeAwareCompare(a.at(0), b.at(0)) < 0;
    };
    std::stable_sort(rows.begin(), rows.end(), byNumber);
    // The sort key is chosen by the text shown in the combo box, so these strings must match its
    // items. Any text other than the three tested below means order by personal best.
    const QString sorting = BoxRecordingSheets ? BoxRecordingSheets->ComboBoxRecordingSheetSorting->currentText()
                                               : QStringLiteral("Season Best");
    if (sorting == QLatin1String("Surname"))
        std::stable_sort(rows.begin(), rows.end(), byText(2));
    else if (sorting == QLatin1String("Club"))
        std::stable_sort(rows.begin(), rows.end(), byText(3));
    else if (sorting != QLatin1String("Member ID")) {
        // Best first: the larger result leads in field events, the smaller one in the others.
        const bool descending = SheetFieldEvent;
        const QString format = SheetUnitOfMeasure;
        const int pb = cols - 1;
        std::stable_sort(rows.begin(), rows.end(), [&](const QStringList &a, const QStringList &b) {
            return pbBefore(a.at(pb), b.at(pb), format, descending);
        });
    }
    // Rows are added once the number of members is known: 12 members give 16 rows, with the first
    // member in row 4.
    grid->SetRowCount(4 + int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        grid->SetRowHeights(4 + r, 24);
        for (int c = 0; c < cols; ++c)
            grid->SetCells(c, 4 + r, rows.at(r).at(c));
    }
    for (int r = 0; r < grid->RowCount(); ++r)
        for (int c = 0; c < cols; ++c)
            grid->SetCellAlignment(c, r, Qt::AlignCenter);
    return true;
}

// Prints a single sheet without the confirmation, lock or progress box. The build must come first,
// as it sets the SheetFieldEvent passed to the print; if it fails, nothing is printed.
bool TvlmSettingsForm::PrintRecordingSheet(const QString &event, const QString &gender, const QString &ageGroup)
{
    return BuildRecordingSheet(event, gender, ageGroup) && printBuiltSheet(PrintGrid, SettingsPrinter, SheetFieldEvent);
}

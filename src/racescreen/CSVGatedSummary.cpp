// Summaries of every race of the open gated file: one grid in which each lane
// entry with an age, a gender and a name stands once, grouped into a tree by
// event, age and gender, by age, gender and event, or by race id, with the
// races, participants and uploads counted on every group; a click on a race
// id shows that race; the shown summary goes to a workbook or a CSV file.

#include "racescreen/CSVGated.h"

#include "core/Appversion.h"
#include "core/THVStringGrid.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "race/ResultCellMarks.h"
#include "racefiles/GroupedGridExport.h"
#include "race/vlmResultMarks.h"
#include "race/vlmResultMarksDelegate.h"
#include "radio/vlmSharedRace.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>

#include <array>

namespace {

constexpr int GROUP_ENTRIES = 4;
constexpr int SUMMARY_COLS = 18;
// Columns as filled, before the grouping moves them.
constexpr int S_RACE = 5;
// The cells of this column and of S_RACE carry the same race position object.
constexpr int S_TIME = 6;
constexpr int S_ID = 7;
constexpr int S_NAME = 8;
constexpr int S_PLACE = 9;
constexpr int S_AG_PLACE = 10;
// The Result cell also carries the lane number as its object, which is why the lane column kept
// for later is worked out from this one.
constexpr int S_RESULT = 11;
constexpr int S_MARKS = 12;
// Raw letters of the extras, in a column of zero width. They are kept beside the drawn marks
// because the uploaded count of the groups is read from this text.
constexpr int S_LETTERS = 13;
// Event, age and gender are filled at the far end with zero width and swapped forward only when
// they serve as group levels, so a grouping by race id leaves them here.
constexpr int S_EVENT = 15;
constexpr int S_AGE = 16;
constexpr int S_GENDER = 17;
constexpr int EXPORT_COLS = 11;

// Heading and starting width of one column; the position in the table is the column number at fill
// time.
struct SummaryColumn
{
    const char *head;
    int width;
};

// Columns 1, 3 and 4 have no heading and receive no lane data: they are the places that the group
// columns are swapped into.
const SummaryColumn SummaryColumns[SUMMARY_COLS] = {
    {"", 40},       {"", 5},    {"", 0},       {"", 5},       {"", 5},     {"Race", 75},
    {"Time", 75},   {"ID", 50}, {"Name", 100}, {"Place", 40}, {"AG#", 40}, {"Result", 70},
    {"Extras", 75}, {"", 0},    {"", 0},       {"", 0},       {"", 0},     {"", 0},
};

// The column of a group row's text, by its level.
int GroupTextColumn(int level)
{
    return level == 1 ? 1 : (level == 2 ? 3 : 4);
}


} // namespace

// Builds the controls once; BuildSummary later fills the grid, places the two small buttons and
// decides what is visible.
void ThvGatedFile::createSummaryControls()
{
    SummaryGrid = new THVStringGrid(this);
    SummaryGrid->FixedRows = 1;
    SummaryGrid->setShowGrid(false);
    SummaryGrid->verticalHeader()->setDefaultSectionSize(22);
    SummaryGrid->setMouseTracking(true);
    SummaryGrid->hide();
    // Marks of the Extras column are drawn from the cell's marks.
    auto *marks = new TvlmResultMarksDelegate(SummaryGrid);
    marks->SetPictures(il ? il->Extras : nullptr);
    // The row tests come first, so the heading and the group rows never reach the marks delegate.
    SummaryGrid->OnDrawCell = [this, marks](QPainter &painter, const QRect &rect, int col, int row) {
        return row > 0 && !SummaryGrid->IsNode(row) &&
               marks->PaintMarkedCell(painter, rect, SummaryGrid, col, row, Qt::AlignCenter, Qt::AlignCenter);
    };
    SummaryGrid->OnExpandNode = [this](int row) { SummaryGridExpandNode(row); };
    connect(SummaryGrid, &THVStringGrid::OnClickCell, this, &ThvGatedFile::SummaryGridClickCell);
    connect(SummaryGrid, &QTableWidget::cellEntered, this, &ThvGatedFile::SummaryGridMouseMove);


    // Both buttons are children of the viewport, so they lie over the heading row instead of
    // taking room in the layout. BuildSummary moves them once the column width is known.
    ButtonCollapseAll = new QPushButton(QStringLiteral("-"), SummaryGrid->viewport());
    ButtonExpandAll = new QPushButton(QStringLiteral("+"), SummaryGrid->viewport());
    for (QPushButton *b : {ButtonCollapseAll, ButtonExpandAll}) {
        b->setFixedSize(14, 14);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(ButtonCollapseAll, &QPushButton::clicked, this, &ThvGatedFile::ButtonCollapseAllClick);
    connect(ButtonExpandAll, &QPushButton::clicked, this, &ThvGatedFile::ButtonExpandAllClick);

    ButtonPrint = new QPushButton(QStringLiteral("Print"), this);
    ButtonExport = new QPushButton(QStringLiteral("Export"), this);
    ButtonExport->hide();
    connect(ButtonPrint, &QPushButton::clicked, this, &ThvGatedFile::ButtonPrintClick);
    connect(ButtonExport, &QPushButton::clicked, this, &ThvGatedFile::ButtonExportClick);
    if (auto *box = qobject_cast<QBoxLayout *>(layout())) {
        const int at = box->indexOf(RaceGridMissing) + 1;
        box->insertWidget(at, SummaryGrid);
        // Looked up only after the grid has been inserted, because that insertion shifts the
        // widgets behind it. Export goes in first and Print then takes the same index, which gives
        // the order Print, Export, Upload.
        const int buttons = box->indexOf(ButtonUpload);
        box->insertWidget(buttons, ButtonExport);
        box->insertWidget(buttons, ButtonPrint);
    }
}

// Frees the numbers that grid cells point to. The list is the single owner; it must be cleared as
// well, because qDeleteAll leaves the dead pointers in it.
void ThvGatedFile::releaseSummaryObjects()
{
    qDeleteAll(summaryObjects);
    summaryObjects.clear();
}

void ThvGatedFile::ShowEventSummary()
{
    BuildSummary(true, false);
}

void ThvGatedFile::ShowAgeGenderSummary()
{
    BuildSummary(false, true);
}

void ThvGatedFile::ShowRaceIdSummary()
{
    BuildSummary(false, false);
}

// Rebuilds the whole grid from the loaded races. With both flags false it groups by race id, and
// byEvent wins if both are true. Without races, or without a complete lane entry, the grid stays
// hidden while the controls around it still switch to the summary state.
void ThvGatedFile::BuildSummary(bool byEvent, bool byAgeGender)
{
    THVStringGrid *grid = SummaryGrid;
    // The old grouping and merges are undone before the rows are cut down to the heading, and the
    // objects are freed last, when the rows that pointed to them are gone.
    grid->UnGroup();
    grid->UnmergeAll();
    grid->SetRowCount(1);
    grid->ClearCells();
    releaseSummaryObjects();
    for (QWidget *w : {static_cast<QWidget *>(RaceGrid), static_cast<QWidget *>(RaceTitleGrid),
                       static_cast<QWidget *>(RaceGridMissing), static_cast<QWidget *>(SummaryGrid)})
        w->hide();

    if (raceCount > 0) {
        grid->SetColCount(SUMMARY_COLS);
        QFont bold = grid->font();
        bold.setBold(true);
        for (int c = 0; c < SUMMARY_COLS; ++c) {
            grid->SetCells(c, 0, QString::fromLatin1(SummaryColumns[c].head));
            grid->SetColWidths(c, SummaryColumns[c].width);
        }
        QAbstractItemModel *model = grid->model();
        for (int j = 0; j < raceCount; ++j) {
            const s_csv_gated &race = races.at(j);
            for (int n = 1; n <= GATED_LANE_LAST; ++n) {
                const s_csv_gated_row &l = race.line[GATED_HEAD_LINE + n];
                // An entry lacking any of the three gets no row, so it counts neither as a
                // participant nor towards the races of a group.
                if (l[GATED_AGE].isEmpty() || l[GATED_GENDER].isEmpty() || l[GATED_NAME].isEmpty())
                    continue;
                const int row = grid->RowCount();
                grid->SetRowCount(row + 1);
                // Heap copies, because a cell stores only a pointer and j and n are gone after the
                // loop. Two cells share racePosition, but it enters the list once and so is
                // deleted once.
                auto *racePosition = new int(j);
                auto *laneNumber = new int(n);
                summaryObjects << racePosition << laneNumber;
                grid->SetCells(S_RACE, row, race.line[1][1].left(8));
                grid->SetObject(S_RACE, row, racePosition);
                grid->SetCells(S_TIME, row, race.line[3][1]);
                grid->SetObject(S_TIME, row, racePosition);
                grid->SetCells(S_ID, row, l[GATED_ATHLETE]);
                grid->SetCells(S_NAME, row, l[GATED_NAME]);
                grid->SetCells(S_PLACE, row, l[GATED_PLACE]);
                grid->SetCells(S_AG_PLACE, row, l[GATED_AG_PLACE]);
                grid->SetCells(S_RESULT, row, l[GATED_TIME]);
                grid->SetObject(S_RESULT, row, laneNumber);
                SetResultMarksOfCell(model, S_MARKS, row,
                                     ResultMarksFromLetters(l[GATED_EXTRAS], l[GATED_TIME], l[GATED_ATHLETE]));
                grid->SetCells(S_LETTERS, row, l[GATED_EXTRAS]);
                grid->SetCells(S_EVENT, row, race.line[6][5]);
                grid->SetCells(S_AGE, row, l[GATED_AGE]);
                grid->SetCells(S_GENDER, row, l[GATED_GENDER]);
            }
        }

        // One row means that only the heading is there, so there is nothing to group or show.
        if (grid->RowCount() > 1) {
            const int before = grid->ColCount();
            if (byEvent || byAgeGender) {
                if (byEvent) {
                    // Each swap trades a filled column for an empty one. By event, 15, 16 and 17
                    // go to 1, 3 and 4; by age and gender, 16, 17 and 15 do.
                    grid->SwapColumns(S_EVENT, 1);
                    grid->SwapColumns(S_AGE, 3);
                    grid->SwapColumns(S_GENDER, 4);
                } else {
                    grid->SwapColumns(S_AGE, 1);
                    grid->SwapColumns(S_GENDER, 3);
                    grid->SwapColumns(S_EVENT, 4);
                }
                // Sorted on all three levels, so each age (or gender, or
                // event) forms one group inside its parent.
                grid->SortByColumn(4, true);
                grid->SortByColumn(3, true);
                grid->Group(1, GroupTextColumn(1));
                grid->SubGroup(2, GroupTextColumn(2));
                grid->SubGroup(3, GroupTextColumn(3));
            } else {
                grid->Group(S_RACE, GroupTextColumn(1));
            }
            // Grouping can take columns out of the grid, so the loss is measured rather than
            // assumed. If one column went, race moves from 5 to 4, result from 11 to 10 and
            // letters from 13 to 12.
            const int removed = before - grid->ColCount();
            summaryRaceCol = S_RACE - removed;
            summaryLaneCol = S_RESULT - removed;
            const int lettersCol = S_LETTERS - removed;

            // Counts of every group, completed when the next group of its
            // level begins and after the last row.
            struct Level
            {
                int node = -1;
                int participants = 0;
                int uploaded = 0;
                QSet<QString> races;
            };
            // Indexed by level from 1 to 3; entry 0 stays unused.
            std::array<Level, 4> level;
            // Appends the counts to the head of the open group. Two races with five participants,
            // three of them uploaded, add " - 2 Races, 5 Participants, 3/5 Uploaded"; a single one
            // drops the plural s.
            auto complete = [&](int v) {
                const Level &lv = level[v];
                if (lv.node < 0)
                    return;
                const int col = GroupTextColumn(v);
                const int raceTotal = int(lv.races.size());
                grid->SetCells(col, lv.node,
                               grid->Cells(col, lv.node) + QStringLiteral(" - ") + QString::number(raceTotal) +
                                   QStringLiteral(" Race") + (raceTotal > 1 ? QStringLiteral("s") : QString()) +
                                   QStringLiteral(", ") + QString::number(lv.participants) +
                                   QStringLiteral(" Participant") +
                                   (lv.participants > 1 ? QStringLiteral("s") : QString()) + QStringLiteral(", ") +
                                   QString::number(lv.uploaded) + QLatin1Char('/') + QString::number(lv.participants) +
                                   QStringLiteral(" Uploaded"));
            };
            // A head stands above its members, so its text can be finished only after they have
            // been passed. Each participant row counts on all three levels at once, and the set
            // makes several lanes of one race count as one race.
            for (int r = 1; r < grid->RowCount(); ++r) {
                const int v = grid->GetNodeLevel(r);
                if (v >= 1 && v <= 3) {
                    complete(v);
                    level[v] = Level();
                    level[v].node = r;
                } else if (v == 0) {
                    const bool uploaded = HasUploadedLetter(grid->Cells(lettersCol, r));
                    for (int w = 1; w <= 3; ++w) {
                        ++level[w].participants;
                        if (uploaded)
                            ++level[w].uploaded;
                        level[w].races.insert(grid->Cells(summaryRaceCol, r));
                    }
                }
            }
            for (int v = 1; v <= 3; ++v)
                complete(v);

            // Sorts inside the groups by the result column. It comes after the counting, which
            // holds row numbers of group heads that must not move meanwhile.
            grid->GroupSort(summaryLaneCol);

            // The look: bold heads, blue group rows, race ids as links.
            for (int r = 0; r < grid->RowCount(); ++r)
                for (int c = 0; c < grid->ColCount(); ++c) {
                    QTableWidgetItem *it = grid->Cell(c, r);
                    QFont font = grid->font();
                    QColor colour;
                    SummaryGridGetCellColor(r, c, font, colour);
                    it->setFont(font);
                    it->setForeground(colour);
                    it->setTextAlignment(Qt::AlignCenter);
                }

            // Places the buttons left and right of the middle of column 0. With a width of 40 and
            // buttons of 14, collapse starts at 13 - 13 = 0 and expand at 20 + 13 - 7 = 26.
            const int w0 = grid->ColWidths(0);
            const int y = (grid->RowHeights(0) - ButtonCollapseAll->height()) / 2;
            ButtonCollapseAll->move((w0 - ButtonCollapseAll->width()) / 2 - w0 / 3, y);
            ButtonExpandAll->move(w0 / 2 + w0 / 3 - ButtonExpandAll->width() / 2, y);
            grid->show();
        }
    }

    for (QWidget *w : {static_cast<QWidget *>(EventList), static_cast<QWidget *>(RaceTypeList),
                       static_cast<QWidget *>(ComboBoxDivision), static_cast<QWidget *>(EditComments),
                       static_cast<QWidget *>(RaceGrid), static_cast<QWidget *>(RaceGridMissing)})
        w->hide();
    ButtonPrint->show();
    ButtonExport->show();
    ButtonUpload->hide();
}

// The tests run from the heading to group rows to the race column, so a heading or group cell in
// the race column is not underlined like a link. It relies on summaryRaceCol, which must be set
// before the cells are styled.
void ThvGatedFile::SummaryGridGetCellColor(int row, int col, QFont &font, QColor &colour) const
{
    colour = Qt::black;
    font.setBold(false);
    font.setUnderline(false);
    if (row == 0) {
        font.setBold(true);
    } else if (SummaryGrid->IsNode(row)) {
        font.setBold(true);
        colour = QColor(21, 99, 156);
    } else if (col == summaryRaceCol) {
        font.setBold(true);
        font.setUnderline(true);
        colour = QColor(21, 99, 156);
    }
}

void ThvGatedFile::ButtonExpandAllClick()
{
    SummaryGrid->ExpandAll();
}

void ThvGatedFile::ButtonCollapseAllClick()
{
    SummaryGrid->ContractAll();
}

// Only rows below the opened one are visited, so opening a third-level group does not close it
// again. Participant rows have level 0 and are passed over.
void ThvGatedFile::SummaryGridExpandNode(int row)
{
    // The groups of the third level inside it close, so it opens onto their heads.
    const int end = row + SummaryGrid->GetNodeSpan(row);
    for (int r = row + 1; r <= end && r < SummaryGrid->RowCount(); ++r)
        if (SummaryGrid->GetNodeLevel(r) >= 3)
            SummaryGrid->ContractNode(r);
}

void ThvGatedFile::SummaryGridClickCell(int row, int col)
{
    if (col != summaryRaceCol || row < 1 || SummaryGrid->IsNode(row))
        return;
    // The object is the index into races stored at fill time; a cell without one, or an index
    // outside the loaded races, is ignored. The next BuildSummary frees it, so it must not be used
    // after the change handler at the end has run.
    const int *position = static_cast<const int *>(SummaryGrid->Objects(col, row));
    if (!position || *position < 0 || *position >= raceCount)
        return;
    ComboBoxRaceIDReverse->setEnabled(false);
    const bool wasChanging = changingRace;
    changingRace = true;
    // The list runs in reverse, with the first race at its end: with 14 entries, position 0
    // selects index 13 and position 9 selects index 4.
    ComboBoxRaceIDReverse->setCurrentIndex(ComboBoxRaceIDReverse->count() - (*position + 1));
    // Restores the earlier value instead of false, so a change already under way around this call
    // stays marked.
    changingRace = wasChanging;
    ComboBoxRaceIDReverse->setEnabled(true);
    // Called directly, since setCurrentIndex sends no signal when the index is already the current
    // one.
    ComboBoxRaceIDReverseChange();
}

// Shows the hand only where a click would be accepted by its row, column and object tests.
void ThvGatedFile::SummaryGridMouseMove(int row, int col)
{
    const bool link =
        row > 0 && col == summaryRaceCol && !SummaryGrid->IsNode(row) && SummaryGrid->Objects(col, row) != nullptr;
    SummaryGrid->viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void ThvGatedFile::ButtonExportClick()
{
    // isHidden asks whether the grid itself was hidden, whatever the state of its parent windows.
    // An empty summary leaves it hidden, and then nothing is exported.
    if (!SummaryGrid->isHidden())
        ExportSummary();
}

void ThvGatedFile::ExportSummary()
{
    // The list index serves twice: it picks the wording of the file name here and tells
    // FlattenSummary which kind of summary to lay out. Moving entries 1 to 3 of the list would
    // break both.
    const int kind = ComboBoxRaceIDReverse->currentIndex();
    QString name = GetDesktopFolder() + QDir::separator() + QStringLiteral("Gated ");
    switch (kind) {
    case 1:
        name += QStringLiteral("Event Summary ");
        break;
    case 2:
        name += QStringLiteral("AgeGender Summary ");
        break;
    case 3:
        name += QStringLiteral("Race ID Summary ");
        break;
    default:
        name += QStringLiteral("Summary ");
        break;
    }
    name += ComboBoxGatedRaceDates->currentText();
    const QString path = GroupedGridExport::AskPath(QStringLiteral("Export Summary"), name, this);
    // An empty path ends the export before anything is flattened or written.
    if (path.isEmpty())
        return;
    GroupedGridExport::WriteSheet(path, GroupedGridExport::FlattenSummary(SummaryGrid, kind, EXPORT_COLS), this);
}

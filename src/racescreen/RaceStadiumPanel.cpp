/*
 * Shows counts per section and club in one grid and the overall total in a one-row grid below it.
 * fillRows makes one row per count of a section plus a "Total" row, and stores the section and
 * count index in the first cell, from which the cell colour is later looked up. ShowCounts writes
 * ready-made texts by row number, so they must follow that same row order. Column widths are
 * mirrored between the two grids, with FSyncingWidths stopping the echo.
 */
#include "racescreen/RaceStadiumPanel.h"

#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Shared by both grids, so the total's columns line up with those above.
constexpr int Widths[3] = {150, 250, 100};

// Where a row's count lives: section index and count index (-1 on a total row).
constexpr int SectionRole = Qt::UserRole;
constexpr int CountRole = Qt::UserRole + 1;

QTableWidgetItem *cell(const QString &text, const QColor &colour = Qt::black)
{
    auto *item = new QTableWidgetItem(text);
    item->setForeground(colour);
    // Enabled alone: the cell is neither selectable nor editable, yet not drawn greyed out.
    item->setFlags(Qt::ItemIsEnabled);
    return item;
}

void fillRows(QTableWidget *grid, const QList<s_stadium_section> &sections)
{
    // Spans outlast a change of the row count, so those of the former sections have to go before
    // new rows are laid out.
    grid->clearSpans();
    int rows = 0;
    // Sections with 2 and 0 counts give 3 + 1 = 4 rows, since an empty section still has its total
    // row.
    for (const s_stadium_section &s : sections)
        rows += int(s.counts.size()) + 1;
    grid->setRowCount(rows);
    int row = 0;
    for (int si = 0; si < sections.size(); ++si) {
        const s_stadium_section &section = sections[si];
        const int first = row;
        for (int ci = 0; ci < section.counts.size(); ++ci, ++row) {
            const s_stadium_count &count = section.counts[ci];
            QTableWidgetItem *source = count.in ? cell(section.name + QStringLiteral(" - In"), QColor(0, 128, 0))
                                                : cell(section.name + QStringLiteral(" - Out"), QColor(255, 0, 0));
            source->setData(SectionRole, si);
            source->setData(CountRole, ci);
            grid->setItem(row, 0, source);
            grid->setItem(row, 1, cell(count.club));
            // A placeholder until ShowCounts writes the real text.
            grid->setItem(row, 2, cell(QStringLiteral("0")));
        }
        QTableWidgetItem *source = cell(section.name);
        source->setData(SectionRole, si);
        // -1 marks the total row, which has no count of its own to look up.
        source->setData(CountRole, -1);
        grid->setItem(row, 0, source);
        grid->setItem(row, 1, cell(QStringLiteral("Total")));
        grid->setItem(row, 2, cell(QStringLiteral("0")));
        ++row;
        // Joins the section's first column over its counts and total. A section with just a total
        // row is a single cell and needs no span.
        if (row - first > 1)
            grid->setSpan(first, 0, row - first, 1);
    }
}

QTableWidget *makeGrid(QWidget *parent, const QString &name)
{
    auto *g = new QTableWidget(parent);
    g->setObjectName(name);
    g->verticalHeader()->hide();
    g->verticalHeader()->setDefaultSectionSize(36);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionMode(QAbstractItemView::NoSelection);
    g->setFocusPolicy(Qt::NoFocus);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    return g;
}

} // namespace

RaceStadiumPanel::RaceStadiumPanel(const QList<s_stadium_section> &sections, QWidget *parent)
    : QWidget(parent), FSections(sections)
{
    setObjectName(QStringLiteral("PanelStadium"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    StadiumGrid = makeGrid(this, QStringLiteral("StadiumGrid"));
    StadiumTotalGrid = makeGrid(this, QStringLiteral("StadiumTotalGrid"));
    // The total grid has no heading row.
    StadiumTotalGrid->horizontalHeader()->hide();
    StadiumTotalGrid->setFixedHeight(40);
    column->addWidget(StadiumGrid, 1);
    column->addWidget(StadiumTotalGrid);
    auto follow = [this](QTableWidget *from, QTableWidget *to) {
        connect(from->horizontalHeader(), &QHeaderView::sectionResized, this, [this, to](int col, int, int width) {
            // Setting the other grid's width makes its header report a resize too. The flag ends
            // that echo, which would otherwise come back to the grid the user is dragging.
            if (FSyncingWidths || col >= to->columnCount())
                return;
            FSyncingWidths = true;
            to->setColumnWidth(col, width);
            FSyncingWidths = false;
        });
    };
    follow(StadiumGrid, StadiumTotalGrid);
    follow(StadiumTotalGrid, StadiumGrid);
    // Gives both grids their columns, headings and widths; the section rows come with ShowSections
    // or the first ShowCounts.
    ResetGrids();
    hide();
}

void RaceStadiumPanel::ResetGrids()
{
    StadiumGrid->clearSpans();
    // Removes the heading labels as well as the cells, which is why they are set again below, once
    // the columns exist.
    StadiumGrid->clear();
    StadiumGrid->setColumnCount(3);
    StadiumGrid->setRowCount(0);
    StadiumGrid->setHorizontalHeaderLabels(
        {QStringLiteral("Source"), QStringLiteral("Section"), QStringLiteral("Count")});
    StadiumTotalGrid->clear();
    StadiumTotalGrid->setColumnCount(3);
    StadiumTotalGrid->setRowCount(1);
    StadiumTotalGrid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Total")));
    StadiumTotalGrid->setItem(0, 1, new QTableWidgetItem);
    StadiumTotalGrid->setItem(0, 2, new QTableWidgetItem(QStringLiteral("0")));
    // Both grids get their widths directly here, so the mirroring is switched off meanwhile.
    FSyncingWidths = true;
    for (int c = 0; c < 3; ++c) {
        StadiumGrid->setColumnWidth(c, Widths[c]);
        StadiumTotalGrid->setColumnWidth(c, Widths[c]);
    }
    FSyncingWidths = false;
}

void RaceStadiumPanel::Recolour()
{
    // Grid row r of the form's numbering is widget row r - 1 (row 0 is the heading).
    for (int row = 0; row < StadiumGrid->rowCount(); ++row)
        for (int col = 0; col < StadiumGrid->columnCount(); ++col)
            if (QTableWidgetItem *item = StadiumGrid->item(row, col))
                item->setBackground(StadiumGridGetCellColor(row + 1, col));
}

// Colouring comes second, as it reads the indexes fillRows stores in the cells.
void RaceStadiumPanel::ShowSections()
{
    fillRows(StadiumGrid, FSections);
    Recolour();
}

// Expects one text per grid row, total rows included: with sections of 2 and 1 counts, texts 2 and
// 4 are the section totals. Surplus texts are ignored, and rows without a text keep what they
// show.
void RaceStadiumPanel::ShowCounts(const QStringList &texts, qint32 total)
{
    QTableWidget *grid = StadiumGrid;
    int expected = 0;
    for (const s_stadium_section &s : FSections)
        expected += int(s.counts.size()) + 1;
    // A club counted since the grid was built gets its row.
    if (grid->rowCount() != expected) {
        fillRows(grid, FSections);
        // fillRows made new cells without a background, so the colours have to be set again.
        Recolour();
    }
    for (int row = 0; row < grid->rowCount() && row < texts.size(); ++row)
        if (QTableWidgetItem *item = grid->item(row, 2))
            item->setText(texts[row]);
    if (QTableWidgetItem *item = StadiumTotalGrid->item(0, 2))
        item->setText(QString::number(total));
}

// Takes the row counted with the heading as 0. The columns after the first alternate by row,
// starting light blue at row 1; the first column goes by the count's source instead, light blue
// for an even number, and is white on a total row.
QColor RaceStadiumPanel::StadiumGridGetCellColor(int row, int col) const
{
    const QColor lightBlue(220, 230, 242);
    if (row == 0)
        return QColor();
    if (col != 0)
        return row % 2 == 1 ? lightBlue : QColor(Qt::white);
    const QTableWidgetItem *item = StadiumGrid->item(row - 1, 0);
    if (!item || item->data(CountRole).toInt() < 0)
        return Qt::white;
    const int si = item->data(SectionRole).toInt();
    const int ci = item->data(CountRole).toInt();
    // The indexes date from when the rows were filled, so they are checked against the present
    // list before use.
    if (si < 0 || si >= FSections.size() || ci >= FSections[si].counts.size())
        return Qt::white;
    return FSections[si].counts[ci].source % 2 == 0 ? lightBlue : QColor(Qt::white);
}

/*
 * Keeps a table whose cells are addressed column first, while Qt's own calls take the row first.
 * Texts, fonts, pointers, check states and node data live in the cell items, so moving an item
 * moves them together; sorting and column swaps rely on this. Grouping inserts real rows marked by
 * a level in column 0, and updateRowVisibility derives from those levels and the open flags which
 * rows are hidden. Screen painting goes through the delegate, which shares PaintCell and
 * OnDrawCell with printing. Print hands the work to a TGridPrintRun.
 */
#include "core/THVStringGrid.h"

#include "core/GridPrintRun.h"
#include "platform/PlatformPrinters.h"

#include <QHash>
#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPen>
#include <QPrinter>
#include <QScopeGuard>
#include <QSet>
#include <QStyledItemDelegate>
#include <QVector>

#include <algorithm>
#include <limits>
#include <numeric>
#include <cmath>

namespace {

// Draws cells through the grid, so the screen and a print look alike.
class GridDelegate : public QStyledItemDelegate
{
  public:
    explicit GridDelegate(THVStringGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    // A rotated cell goes to PaintCell, which asks OnDrawCell itself, so the callback is not asked
    // here as well. Other cells offer themselves to OnDrawCell first and fall back to Qt's
    // drawing. A title cell that is rotated or draws itself returns early and gets no sort
    // triangle.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int col = index.column();
        const int row = index.row();
        const QTableWidgetItem *item = m_grid->Cell(col, row);
        const bool custom = item && item->data(THVStringGrid::RotatedRole).toBool();
        if (custom || (m_grid->OnDrawCell && m_grid->OnDrawCell(*painter, option.rect, col, row) == true)) {
            if (custom)
                m_grid->PaintCell(*painter, option.rect, col, row);
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
        if (row < m_grid->FixedRows && col == m_grid->SortColumn) {
            // The sort direction as a small triangle at the right of the title.
            const QRect r = option.rect;
            // The triangle is 8 pixels wide with its centre 8 pixels from the right edge. As y
            // grows downwards, the tip at cy - 3 points up for ascending.
            const int cx = r.right() - 8;
            const int cy = r.center().y();
            QPolygon glyph;
            if (m_grid->SortAscending)
                glyph << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
            else
                glyph << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Qt::darkGray);
            painter->drawPolygon(glyph);
            painter->restore();
        }
    }

  private:
    THVStringGrid *m_grid;
};

bool asNumber(const QString &text, double &value)
{
    bool ok = false;
    // The C locale reads "1.5" alike on every machine. Infinity and NaN are refused below: NaN
    // compares false with everything and would break the sort's order.
    value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value);
}

} // namespace

THVStringGrid::THVStringGrid(QWidget *owner) : QTableWidget(owner)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Rows and columns may be 0 pixels: page-break marker rows are.
    verticalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setMinimumSectionSize(0);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    // The view does not take ownership of a delegate; the grid is its parent and frees it.
    setItemDelegate(new GridDelegate(this));
    // The node is toggled before OnClickCell goes out, so a listener sees the new state. Toggling
    // hides or shows rows but does not renumber them.
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int col) {
        // A node's button opens or closes it.
        if (col == 0 && IsNode(row)) {
            if (GetNodeState(row))
                ContractNode(row);
            else
                ExpandNode(row);
        }
        emit OnClickCell(row, col);
    });
}

// Creates a missing item, so a write to an empty cell works; the const overload returns null there
// instead. Callers must check for null, which here means a position outside the grid.
QTableWidgetItem *THVStringGrid::Cell(int col, int row)
{
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount())
        return nullptr;
    QTableWidgetItem *it = item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        // Without the user-checkable flag Qt does not flip a check box on a click, which leaves
        // that to the OnClickCell listener.
        it->setFlags(Qt::ItemIsEnabled);
        it->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setItem(row, col, it);
    }
    return it;
}

const QTableWidgetItem *THVStringGrid::Cell(int col, int row) const
{
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount())
        return nullptr;
    return item(row, col);
}

QString THVStringGrid::Cells(int col, int row) const
{
    const QTableWidgetItem *it = Cell(col, row);
    return it ? it->text() : QString();
}

void THVStringGrid::SetCells(int col, int row, const QString &text)
{
    if (QTableWidgetItem *it = Cell(col, row))
        it->setText(text);
}

void THVStringGrid::SetCellFont(int col, int row, const QFont &font)
{
    if (QTableWidgetItem *it = Cell(col, row))
        it->setFont(font);
}

void THVStringGrid::SetCellAlignment(int col, int row, Qt::Alignment alignment)
{
    if (QTableWidgetItem *it = Cell(col, row))
        it->setTextAlignment(alignment);
}

void THVStringGrid::SetRotated(int col, int row, bool rotated)
{
    if (QTableWidgetItem *it = Cell(col, row))
        it->setData(RotatedRole, rotated);
}

void THVStringGrid::MergeCells(int col, int row, int colSpan, int rowSpan)
{
    // A block that reaches past the last column or row is refused whole, not trimmed.
    if (col < 0 || row < 0 || col + colSpan > columnCount() || row + rowSpan > rowCount())
        return;
    if (colSpan > 1 || rowSpan > 1)
        setSpan(row, col, rowSpan, colSpan);
}

void THVStringGrid::SwapColumns(int a, int b)
{
    for (int r = 0; r < rowCount(); ++r) {
        // Both items are taken out before either is put back, because setItem deletes the item it
        // replaces. With a equal to b the second take gives null and the first item returns to its
        // place.
        QTableWidgetItem *x = takeItem(r, a);
        QTableWidgetItem *y = takeItem(r, b);
        if (y)
            setItem(r, a, y);
        if (x)
            setItem(r, b, x);
    }
}

void THVStringGrid::ClearCells()
{
    clearContents();
}

void THVStringGrid::SetObject(int col, int row, void *object)
{
    // The pointer is stored as a plain number: the grid does not own the object and never frees
    // it. The caller keeps it alive as long as Objects may be used.
    if (QTableWidgetItem *it = Cell(col, row))
        it->setData(ObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

void *THVStringGrid::Objects(int col, int row) const
{
    const QTableWidgetItem *it = Cell(col, row);
    return it ? reinterpret_cast<void *>(it->data(ObjectRole).value<quintptr>()) : nullptr;
}

void THVStringGrid::AddCheckBox(int col, int row, Qt::CheckState state)
{
    if (QTableWidgetItem *it = Cell(col, row))
        it->setCheckState(state);
}

Qt::CheckState THVStringGrid::CheckBoxState(int col, int row) const
{
    const QTableWidgetItem *it = Cell(col, row);
    // Unchecked also comes back for a cell without a box; HasCheckBox tells the two apart.
    return it ? it->checkState() : Qt::Unchecked;
}

void THVStringGrid::SetCheckBoxState(int col, int row, Qt::CheckState state)
{
    // Changes an existing box but never adds one, unlike AddCheckBox. HasCheckBox also proves that
    // the item exists, so Cell cannot return null here.
    if (HasCheckBox(col, row))
        Cell(col, row)->setCheckState(state);
}

bool THVStringGrid::HasCheckBox(int col, int row) const
{
    const QTableWidgetItem *it = Cell(col, row);
    return it && it->data(Qt::CheckStateRole).isValid();
}

THVStringGrid::TSortKey THVStringGrid::SortKeyOf(const QString &text)
{
    TSortKey key;
    key.empty = text.trimmed().isEmpty();
    key.number = !key.empty && asNumber(text, key.value);
    // Folded once here, so that a sort of many rows compares plain code
    // units instead of folding both texts at every comparison.
    key.text = text;
    // A number needs no folded text: two numbers compare by value, and a number against a text is
    // decided by kind.
    if (!key.number)
        key.folded = text.toCaseFolded();
    return key;
}

bool THVStringGrid::lessThan(const TSortKey &a, const TSortKey &b, bool ascending)
{
    // Empty keys are settled before the direction is looked at, which keeps them last both ways.
    // Two empty keys count as equal. For "b", "", "10", "9", ascending gives "9", "10", "b", ""
    // and descending gives "b", "10", "9", "".
    if (a.empty || b.empty)
        return !a.empty && b.empty;
    int order = 0;
    if (a.number && b.number)
        order = a.value < b.value ? -1 : (a.value > b.value ? 1 : 0);
    else if (a.number != b.number)
        order = a.number ? -1 : 1;
    else
        order = a.folded.compare(b.folded, Qt::CaseSensitive);
    return ascending ? order < 0 : order > 0;
}

bool THVStringGrid::lessThan(const QString &a, const QString &b, bool ascending)
{
    return lessThan(SortKeyOf(a), SortKeyOf(b), ascending);
}

QList<int> THVStringGrid::StableOrder(const QList<TSortKey> &keys, bool ascending)
{
    QList<int> order(keys.size());
    // Sorts row indices and leaves the keys in place: ascending keys 3, 1, 2 give the order 1, 2,
    // 0.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return lessThan(keys.at(a), keys.at(b), ascending); });
    return order;
}

void THVStringGrid::SortByColumn(int col, bool ascending)
{
    SortColumn = col;
    SortAscending = ascending;
    sortRows(col, ascending, FixedRows, rowCount() - 1);
}

void THVStringGrid::sortRows(int col, bool ascending, int first, int last)
{
    // A range outside the grid or with fewer than two rows is left alone; GroupSort relies on this
    // for empty runs.
    if (col < 0 || col >= columnCount() || first < 0 || last >= rowCount() || last - first < 1)
        return;
    struct Row
    {
        TSortKey key;
        QList<QTableWidgetItem *> items;
    };
    QList<Row> rows;
    for (int r = first; r <= last; ++r) {
        Row row;
        // The key must be read before the loop below takes the row's items out of the grid.
        row.key = SortKeyOf(Cells(col, r));
        // takeItem passes ownership to this list until setItem gives it back, so nothing may
        // return in between. Missing cells travel as null. Row heights and merged areas belong to
        // the position and do not move with the items.
        for (int c = 0; c < columnCount(); ++c)
            row.items.append(takeItem(r, c));
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [ascending](const Row &a, const Row &b) { return lessThan(a.key, b.key, ascending); });
    for (int i = 0; i < rows.size(); ++i)
        for (int c = 0; c < columnCount(); ++c)
            setItem(first + i, c, rows[i].items[c]);
    viewport()->update();
}

void THVStringGrid::SortByTitleClick(int col)
{
    // Clicking column 3 twice sorts it ascending, then descending; a click on column 1 after that
    // starts ascending again.
    SortByColumn(col, col == SortColumn ? !SortAscending : true);
}

void THVStringGrid::PaintCell(QPainter &painter, const QRect &rect, int col, int row,
                              std::optional<Qt::Alignment> alignment) const
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter.save();
    painter.fillRect(rect, Qt::white);
    if (OnDrawCell && OnDrawCell(painter, rect, col, row)) {
        painter.restore();
        return;
    }
    const QTableWidgetItem *it = Cell(col, row);
    if (it && !it->text().isEmpty()) {
        // A print scaled from screen pixels takes the font at the screen's
        // resolution: at the printer's, the scale would enlarge it twice.
        QFont f = it->font();
        const int deviceDpi = painter.device() ? painter.device()->logicalDpiY() : 0;
        // A 10 point font with a 96 dpi screen and a 1200 dpi printer becomes 0.8 points, which
        // covers the same 13.3 device pixels as 10 points do on the screen; the print's scale then
        // enlarges it once. Fonts sized in pixels report no positive point size and stay as they
        // are.
        if (m_screenFonts && f.pointSizeF() > 0 && deviceDpi > 0 && logicalDpiY() > 0)
            f.setPointSizeF(f.pointSizeF() * logicalDpiY() / deviceDpi);
        painter.setFont(f);
        painter.setPen(Qt::black);
        painter.setClipRect(rect);
        const Qt::Alignment align = alignment ? *alignment : Qt::Alignment(it->textAlignment());
        if (it->data(RotatedRole).toBool()) {
            // Turned a quarter anticlockwise: the text reads upwards.
            painter.translate(rect.left(), rect.bottom() + 1);
            painter.rotate(-90);
            // In the turned system the cell's height is the line's length: a cell 20 wide and 100
            // high gives a text box of 100 by 20. The alignment therefore acts along the turned
            // text.
            painter.drawText(QRect(0, 0, rect.height(), rect.width()), int(align) | Qt::TextSingleLine, it->text());
        } else {
            // A text with its own line breaks keeps them.
            const int lines = it->text().contains(QLatin1Char('\n')) ? 0 : int(Qt::TextSingleLine);
            painter.drawText(rect, int(align) | lines, it->text());
        }
    }
    painter.restore();
}

// The printer a print is running on for each chosen printer, so that the
// page metrics asked during a print are those of the job.
QHash<const QPrinter *, const QPrinter *> &THVStringGrid::RunningJobs()
{
    static QHash<const QPrinter *, const QPrinter *> jobs;
    return jobs;
}

bool THVStringGrid::Print(QPrinter *chosen, const TGridPrintSettings &settings,
                          const std::function<bool(int row)> &newPage)
{
    TGridPrintRun run(this, chosen, settings, newPage);
    // Step is asked for as many rows as an int can hold and is repeated until it returns true; Ok
    // then gives the outcome.
    while (!run.Step(std::numeric_limits<int>::max()))
        ;
    return run.Ok();
}

// ---- grouping ----

int THVStringGrid::GetNodeLevel(int row) const
{
    const QTableWidgetItem *it = Cell(0, row);
    return it ? it->data(NodeLevelRole).toInt() : 0;
}

bool THVStringGrid::GetNodeState(int row) const
{
    const QTableWidgetItem *it = Cell(0, row);
    return it && it->data(NodeExpandedRole).toBool();
}

int THVStringGrid::GetNodeSpan(int row) const
{
    const int level = GetNodeLevel(row);
    if (level <= 0)
        return 0;
    // Deeper nodes and their rows are counted too. With levels 1, 0, 0, 2, 0, 1 from row 0 on, row
    // 0 heads 4 rows and row 3 heads 1.
    int r = row + 1;
    while (r < rowCount()) {
        const int l = GetNodeLevel(r);
        if (l > 0 && l <= level)
            break;
        ++r;
    }
    return r - row - 1;
}

void THVStringGrid::setNodeRow(int row, int level, int textCol, const QString &text)
{
    // The row must exist and the grid must have a column 0, since the item is used without a null
    // check.
    QTableWidgetItem *button = Cell(0, row);
    button->setData(NodeLevelRole, level);
    button->setData(NodeExpandedRole, true);
    button->setText(QStringLiteral("-"));
    button->setTextAlignment(Qt::AlignCenter);
    // Column 0 holds the button, so a text column of 0 or outside the grid leaves the node without
    // a text.
    if (textCol > 0 && textCol < columnCount()) {
        SetCells(textCol, row, text);
        if (columnCount() - textCol > 1)
            setSpan(row, textCol, 1, columnCount() - textCol);
    }
}

void THVStringGrid::Group(int col, int textCol)
{
    // Old node rows must go first, or they would be sorted in among the entries.
    UnGroup();
    if (col < 0 || col >= columnCount())
        return;
    sortRows(col, true, FixedRows, rowCount() - 1);
    QStringList keys;
    // The texts are copied after the sort, so they follow the new row order, and before the column
    // that holds them is removed. From then on textCol counts the remaining columns.
    for (int r = FixedRows; r < rowCount(); ++r)
        keys << Cells(col, r);
    removeColumn(col);
    // Node rows go in from the bottom so the row numbers above stay valid.
    for (int i = keys.size() - 1; i >= 0; --i) {
        // Only the first row of a run gets a node. With FixedRows 1 and keys A, A, B, a node goes
        // in at row 3, then one at row 1; the first pushes down nothing but B, and the B node ends
        // at row 4.
        if (i > 0 && keys.at(i) == keys.at(i - 1))
            continue;
        const int row = FixedRows + i;
        insertRow(row);
        setNodeRow(row, 1, textCol, keys.at(i));
    }
    m_groupLevels = 1;
    updateRowVisibility();
}

void THVStringGrid::SubGroup(int col, int textCol)
{
    if (!Grouped() || col < 0 || col >= columnCount())
        return;
    const int level = m_groupLevels + 1;
    bool runOpen = false;
    QString runKey;
    for (int r = FixedRows; r < rowCount(); ++r) {
        const int l = GetNodeLevel(r);
        if (l > 0) {
            // Any node row ends the run, so equal texts in two neighbouring groups get a node
            // each.
            runOpen = false;
            continue;
        }
        const QString key = Cells(col, r);
        if (runOpen && key == runKey)
            continue;
        insertRow(r);
        setNodeRow(r, level, textCol, key);
        runOpen = true;
        runKey = key;
        // The insertion moved the entry to r + 1. This step lands on it and the loop's own step
        // passes it, so it is not examined twice. rowCount() is read afresh each time because the
        // table grows.
        ++r; // past the entry the node now heads
    }
    m_groupLevels = level;
    updateRowVisibility();
}

void THVStringGrid::UnGroup()
{
    // Going upwards, a removal shifts only rows already visited.
    for (int r = rowCount() - 1; r >= FixedRows; --r)
        if (IsNode(r))
            removeRow(r);
    m_groupLevels = 0;
    for (int r = 0; r < rowCount(); ++r)
        setRowHidden(r, false);
}

void THVStringGrid::ExpandNode(int row)
{
    if (!IsNode(row))
        return;
    QTableWidgetItem *button = Cell(0, row);
    button->setData(NodeExpandedRole, true);
    button->setText(QStringLiteral("-"));
    // Rows are shown before OnExpandNode runs, so the handler finds them visible. A closed node
    // further down keeps its own state and still hides its rows.
    updateRowVisibility();
    if (OnExpandNode)
        OnExpandNode(row);
}

void THVStringGrid::ContractNode(int row)
{
    if (!IsNode(row))
        return;
    QTableWidgetItem *button = Cell(0, row);
    button->setData(NodeExpandedRole, false);
    button->setText(QStringLiteral("+"));
    updateRowVisibility();
}

// Sets the flags first and works out visibility once at the end. Unlike ExpandNode, it does not
// call OnExpandNode.
void THVStringGrid::ExpandAll()
{
    for (int r = FixedRows; r < rowCount(); ++r)
        if (IsNode(r)) {
            Cell(0, r)->setData(NodeExpandedRole, true);
            Cell(0, r)->setText(QStringLiteral("-"));
        }
    updateRowVisibility();
}

void THVStringGrid::ContractAll()
{
    for (int r = FixedRows; r < rowCount(); ++r)
        if (IsNode(r)) {
            Cell(0, r)->setData(NodeExpandedRole, false);
            Cell(0, r)->setText(QStringLiteral("+"));
        }
    updateRowVisibility();
}

void THVStringGrid::GroupSort(int col, bool ascending)
{
    SortColumn = col;
    SortAscending = ascending;
    int first = FixedRows;
    // The loop runs one past the last row so that the final run, which no node follows, is sorted
    // too. With FixedRows 1, nodes at rows 1 and 4 and 6 rows in total, it sorts rows 2 to 3; row
    // 5 alone needs no sorting.
    for (int r = FixedRows; r <= rowCount(); ++r) {
        if (r == rowCount() || IsNode(r)) {
            sortRows(col, ascending, first, r - 1);
            first = r + 1;
        }
    }
}

void THVStringGrid::updateRowVisibility()
{
    // The levels of the open chain of nodes above the row; a row is hidden
    // under any closed one.
    QList<QPair<int, bool>> chain;
    for (int r = FixedRows; r < rowCount(); ++r) {
        const int level = GetNodeLevel(r);
        // A node ends every open node of its own or a deeper level: after levels 1 and 2, another
        // level 1 empties the chain.
        if (level > 0)
            while (!chain.isEmpty() && chain.last().first >= level)
                chain.removeLast();
        bool hidden = false;
        for (const auto &node : std::as_const(chain))
            hidden = hidden || !node.second;
        setRowHidden(r, hidden);
        // Added after the row's own visibility is set, so a closed node stays visible and hides
        // just what follows. An open level 2 node under a closed level 1 node is hidden along with
        // its rows, as one closed link is enough.
        if (level > 0)
            chain.append({level, GetNodeState(r)});
    }
}

// ---- printouts ----

void THVStringGrid::WriteCell(int col, int row, const QString &text, int size, Qt::Alignment align, bool bold)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(size);
    font.setBold(bold);
    SetCells(col, row, text);
    SetCellFont(col, row, font);
    // Vertical centring is added here, so align should carry the horizontal part alone.
    SetCellAlignment(col, row, align | Qt::AlignVCenter);
}

void THVStringGrid::PrepareLayout(int cols, int rows)
{
    // Changing the counts keeps the cells that still fit, so old merges and contents are cleared
    // first. Column widths and row heights of remaining positions survive and must be set by the
    // caller if they matter.
    UnmergeAll();
    ClearCells();
    SetColCount(cols);
    SetRowCount(rows);
}

QSizeF THVStringGrid::PrintablePage(const QPrinter *printer)
{
    // While a job runs for this printer its own printer object answers; otherwise the lookup falls
    // back to the printer passed in. A null printer without an entry yields an invalid size.
    printer = RunningJobs().value(printer, printer);
    if (!printer)
        return {};
    // Millimetres times ten: a printable width of 190 mm is returned as 1900.
    return printer->pageLayout().paintRect(QPageLayout::Millimeter).size() * 10.0;
}

/*
 * Draws the two-column unit grid and remembers what each icon cell last put on the window, so that
 * a periodic refresh repaints just the cells that changed. The delegate and the heading ask the
 * host to draw and hand the look it returns to NoteIconsPainted; RefreshIcons later asks for the
 * look without a painter and compares the two. The paint events must store the region being
 * painted first, because NoteIconsPainted uses it to tell a whole cell from a part. Mouse and box
 * events are turned from widget rows into grid rows, which are one higher, and passed to the host.
 */
#include "racescreen/RaceUnitGrid.h"

#include <QBackingStore>
#include <QHeaderView>
#include <QPaintEngine>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace {

// Column 1 of every data row: the unit icons, drawn by the race screen.
class UnitIconDelegate : public QStyledItemDelegate
{
  public:
    UnitIconDelegate(RaceUnitGridHost &host, QObject *parent) : QStyledItemDelegate(parent), FHost(host) {}
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Widget row 0 is grid row 1, so the first data row is white and the second light blue.
        // The band is filled before anything else, since the box or the icons are drawn over it.
        painter->fillRect(option.rect, RaceUnitGrid::BandColour(RaceUnitGrid::GridRow(index.row())));
        if (index.column() == 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        // The host may change pen, brush or clipping; saving the painter here keeps such changes
        // out of the cells painted next.
        painter->save();
        const int gridRow = RaceUnitGrid::GridRow(index.row());
        const UnitGridCellLook look = FHost.UnitGridDrawCell(painter, index.column(), gridRow, option.rect);
        painter->restore();
        // The grid's constructor passes itself as the delegate's parent, which is how the look
        // finds its way back from this const method.
        if (auto *grid = qobject_cast<RaceUnitGrid *>(parent()))
            grid->NoteIconsPainted(painter, gridRow, option.rect, look);
    }

  private:
    RaceUnitGridHost &FHost;
};

// The fixed heading row: row 0 of the unit grid.
class UnitGridHeading : public QHeaderView
{
  public:
    UnitGridHeading(RaceUnitGridHost &host, RaceUnitGrid *grid)
        : QHeaderView(Qt::Horizontal, grid), FHost(host), FGrid(grid)
    {
        setMouseTracking(true);
    }

  protected:
    void paintEvent(QPaintEvent *event) override
    {
        // paintSection runs inside the base paintEvent, so the region has to be set before that
        // call and cleared after it.
        FGrid->SetHeadingPainting(event->region());
        QHeaderView::paintEvent(event);
        FGrid->SetHeadingPainting(QRegion());
    }
    // The heading row hints its unit (the end gate in Sprints) as the data rows do.
    void mouseMoveEvent(QMouseEvent *event) override
    {
        QHeaderView::mouseMoveEvent(event);
        const int col = logicalIndexAt(event->position().toPoint());
        // Beyond the last section logicalIndexAt gives -1, which the host receives as "over no
        // cell".
        if (col < 0) {
            FHost.UnitGridMouseMove(-1, -1, false, QRect());
            return;
        }
        const QRect cell(viewport()->mapToGlobal(QPoint(sectionViewportPosition(col), 0)),
                         QSize(sectionSize(col), height()));
        FHost.UnitGridMouseMove(col, 0, event->position().y() < height() / 2.0, cell);
    }
    void leaveEvent(QEvent *event) override
    {
        QHeaderView::leaveEvent(event);
        FHost.UnitGridMouseLeave();
    }

    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        painter->fillRect(rect, palette().color(QPalette::Button));
        painter->setPen(QColor(200, 200, 200));
        // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so it is
        // shrunk by one to keep the frame inside the section: a width of 30 becomes 29 and covers
        // pixels 0 to 29.
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
        painter->save();
        // The icons of column 1 start at column 0's right edge.
        QRect cell = rect;
        if (logicalIndex == 1)
            cell.moveLeft(sectionViewportPosition(1));
        const UnitGridCellLook look = FHost.UnitGridDrawCell(painter, logicalIndex, 0, cell);
        painter->restore();
        if (logicalIndex == 1)
            FGrid->NoteIconsPainted(painter, 0, rect, look);
    }

  private:
    RaceUnitGridHost &FHost;
    RaceUnitGrid *FGrid;
};

} // namespace

RaceUnitGrid::RaceUnitGrid(RaceUnitGridHost &host, QWidget *parent) : QTableWidget(parent), FHost(host)
{
    setObjectName(QStringLiteral("UnitGrid"));
    setHorizontalHeader(new UnitGridHeading(host, this));
    horizontalHeader()->setSectionsClickable(false);
    // The style's own minimum could be larger than the sizes this grid is given, so the minimum is
    // lowered to 1 here and for the rows below.
    horizontalHeader()->setMinimumSectionSize(1);
    verticalHeader()->hide();
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
    setColumnCount(2);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // No cell can be selected and the grid takes no focus.
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setShowGrid(true);
    setMouseTracking(true);
    setItemDelegate(new UnitIconDelegate(host, this));
    // itemChanged fires for changes made by code as well as by the user. FSettingBox filters out
    // those of SetBox, and the flag test drops items that carry no box.
    connect(this, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (FSettingBox || !item || item->column() != 0 || !(item->flags() & Qt::ItemIsUserCheckable))
            return;
        FHost.UnitGridCheckBoxChange(0, GridRow(item->row()), item->checkState() == Qt::Checked);
    });
}

QColor RaceUnitGrid::BandColour(int row)
{
    return row % 2 == 0 ? QColor(220, 230, 242) : QColor(Qt::white);
}

// The heading is no row of the model, so grid row 0 takes its rectangle from the header's
// sections, while data rows use visualRect. Both are mapped from their own viewport to screen
// coordinates.
QRect RaceUnitGrid::CellRectOnScreen(int col, int gridRow) const
{
    if (gridRow == 0) {
        const QRect r(horizontalHeader()->sectionViewportPosition(col), 0, horizontalHeader()->sectionSize(col),
                      horizontalHeader()->height());
        return QRect(horizontalHeader()->viewport()->mapToGlobal(r.topLeft()), r.size());
    }
    const QRect r = visualRect(model()->index(WidgetRow(gridRow), col));
    return QRect(viewport()->mapToGlobal(r.topLeft()), r.size());
}

void RaceUnitGrid::SetBox(int gridRow, bool ticked)
{
    const int row = WidgetRow(gridRow);
    // Grid row 0 becomes widget row -1, so a call for the heading changes nothing.
    if (row < 0 || row >= rowCount())
        return;
    // Raised before the item is touched: setFlags and setCheckState both lead to itemChanged,
    // which would otherwise reach the host as a user's click.
    FSettingBox = true;
    QTableWidgetItem *box = item(row, 0);
    if (!box) {
        box = new QTableWidgetItem;
        setItem(row, 0, box);
    }
    box->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    box->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    FSettingBox = false;
}

// For the heading or a row past the end, item() returns null and the answer is false.
bool RaceUnitGrid::HasBox(int gridRow) const
{
    const QTableWidgetItem *box = item(WidgetRow(gridRow), 0);
    return box && (box->flags() & Qt::ItemIsUserCheckable);
}

bool RaceUnitGrid::BoxTicked(int gridRow) const
{
    const QTableWidgetItem *box = item(WidgetRow(gridRow), 0);
    return box && box->checkState() == Qt::Checked;
}

void RaceUnitGrid::paintEvent(QPaintEvent *event)
{
    // The delegate paints during the base call and NoteIconsPainted then reads this region, so it
    // must be valid for exactly that time.
    FPainting = event->region();
    QTableWidget::paintEvent(event);
    FPainting = QRegion();
}

void RaceUnitGrid::NoteIconsPainted(QPainter *painter, int gridRow, const QRect &cell, const UnitGridCellLook &look)
{
    // Only what reaches the window counts: a picture of the grid taken
    // (grab, print) leaves the screen as it was.
    QBackingStore *store = window()->backingStore();
    const QPaintEngine *engine = painter ? painter->paintEngine() : nullptr;
    if (gridRow < 0 || !store || !engine || engine->paintDevice() != store->paintDevice())
        return;
    // Grid row 5 needs six entries. The entries added start empty, and RefreshIcons takes an empty
    // entry as changed.
    if (size_t(gridRow) >= FShown.size())
        FShown.resize(size_t(gridRow) + 1);
    const QRegion &painting = gridRow == 0 ? FHeadingPainting : FPainting;
    // Suppose a cell covers y 40 to 75 and the region starts at 60. A new look then empties the
    // entry, and the next RefreshIcons asks for the whole cell again; an unchanged look leaves the
    // entry as it is.
    std::optional<UnitGridCellLook> &shown = FShown[size_t(gridRow)];
    // A cell painted in part shows the new look only there; the rest of it
    // still shows what it showed before.
    if ((painting & cell) == QRegion(cell))
        shown = look;
    else if (shown != look)
        shown.reset();
}

QRect RaceUnitGrid::HeadingIconRect() const
{
    const QHeaderView *heading = horizontalHeader();
    return QRect(heading->sectionViewportPosition(1), 0, heading->sectionSize(1), heading->height());
}

void RaceUnitGrid::RefreshIcons()
{
    if (!isVisible())
        return;
    // The host is called with a null painter, so it works out the look and draws nothing. A row
    // with no entry, or an emptied one, counts as changed.
    auto changed = [this](int gridRow, const QRect &cell) {
        const UnitGridCellLook look = FHost.UnitGridDrawCell(nullptr, 1, gridRow, cell);
        return size_t(gridRow) >= FShown.size() || FShown[size_t(gridRow)] != look;
    };
    // The heading is checked before the row count, because it can show an icon while the grid has
    // no data rows.
    if (!horizontalHeader()->isHidden() && changed(0, HeadingIconRect()))
        horizontalHeader()->viewport()->update(HeadingIconRect());
    if (rowCount() == 0)
        return;
    int first = rowAt(0);
    if (first < 0)
        return;
    // rowAt gives -1 below the last row. Three rows of 36 pixels fill 108 of a 200-pixel viewport,
    // so rowAt(199) is -1 and the loop ends at row 2.
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = rowCount() - 1;
    for (int row = first; row <= last; ++row) {
        const QRect cell = visualRect(model()->index(row, 1));
        if (changed(GridRow(row), cell))
            viewport()->update(cell);
    }
}

void RaceUnitGrid::mouseMoveEvent(QMouseEvent *event)
{
    QTableWidget::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) {
        FHost.UnitGridMouseMove(-1, -1, false, QRect());
        return;
    }
    const QRect cell = visualRect(index);
    // In a cell with top 36 and height 36 the halves meet at 54: y 53 is still the upper half, y
    // 54 the lower.
    const bool upper = pos.y() < cell.top() + cell.height() / 2;
    FHost.UnitGridMouseMove(index.column(), GridRow(index.row()), upper,
                            CellRectOnScreen(index.column(), GridRow(index.row())));
}

void RaceUnitGrid::leaveEvent(QEvent *event)
{
    QTableWidget::leaveEvent(event);
    FHost.UnitGridMouseLeave();
}

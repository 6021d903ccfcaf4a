/*
 * Shows the consolidated lap rows as a table and turns mouse input on its header and cells into
 * sorting, collapsing, caption editing and the time menu. The model holds the sort, the collapse
 * state and the captions; the view reads them back to set column widths and to paint the header
 * buttons. Header input arrives through an event filter on the header's viewport, and the same
 * filter watches the caption editor while it is open. Columns below FixedColumns sort, and the lap
 * columns after them collapse and take captions. The painted button and its click area come from
 * one rectangle, so they stay together.
 */
#include "racescreen/vlmDrovoraConsolidatedGrid.h"

#include "core/Registry.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/ConsolidatedGridModel.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

#include <array>

namespace {

// The array is sized by FixedColumns, and entries left out are zero: a new fixed column needs its
// width added here or it shows with no width.
constexpr std::array<int, ConsolidatedGridModel::FixedColumns> FixedWidths{95, 95,  95, 75, 200, 85,
                                                                           85, 110, 75, 75, 85,  65};

// The header draws a "-" or "+" button on every lap column.
class ConsolidatedHeader : public QHeaderView
{
  public:
    explicit ConsolidatedHeader(TvlmConsolidatedGrid *grid) : QHeaderView(Qt::Horizontal, grid), FGrid(grid) {}

  protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        // The base class may leave pen, brush or font changed, so the painter is put back before
        // the button is drawn.
        painter->save();
        QHeaderView::paintSection(painter, rect, logicalIndex);
        painter->restore();
        if (logicalIndex < ConsolidatedGridModel::FixedColumns)
            return;
        // HeaderButtonRect counts from the viewport's edge, while painting goes by the given rect.
        // For a section at 300 that is 110 wide the button starts at 394; with a rect starting at
        // 0 the shift of -300 brings it to 94.
        const QRect button =
            FGrid->HeaderButtonRect(logicalIndex).translated(-sectionViewportPosition(logicalIndex) + rect.left(), 0);
        painter->save();
        painter->fillRect(button, palette().button());
        painter->setPen(palette().color(QPalette::ButtonText));
        // A one pixel pen draws a rectangle one pixel wider and higher than its size, so the frame
        // is shrunk to stay inside the filled button.
        painter->drawRect(button.adjusted(0, 0, -1, -1));
        painter->drawText(button, Qt::AlignCenter,
                          FGrid->Rows()->IsCollapsed(logicalIndex) ? QStringLiteral("+") : QStringLiteral("-"));
        painter->restore();
    }

  private:
    TvlmConsolidatedGrid *FGrid;
};

} // namespace

TvlmConsolidatedGrid::TvlmConsolidatedGrid(TvlmDrovoraForm *form, QWidget *parent)
    : QTableView(parent), FForm(form), FModel(new ConsolidatedGridModel(this))
{
    setObjectName(QStringLiteral("RaceGridConsolidated"));
    // The header is replaced before the settings below, which would otherwise go to the default
    // header and be lost with it.
    setHorizontalHeader(new ConsolidatedHeader(this));
    setModel(FModel);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(36);
    // Without this the style's own minimum could keep a collapsed column from shrinking to 17.
    horizontalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setDefaultSectionSize(75);
    horizontalHeader()->setSectionsClickable(false);
    // Mouse events of a scroll area go to its viewport, so a filter on the header itself would not
    // see the clicks.
    horizontalHeader()->viewport()->installEventFilter(this);
    horizontalHeader()->setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
}

int TvlmConsolidatedGrid::DefaultWidth(int col)
{
    return col >= 0 && col < ConsolidatedGridModel::FixedColumns ? FixedWidths[size_t(col)] : 75;
}

void TvlmConsolidatedGrid::ApplyFixedColumns()
{
    for (int c = 0; c < ConsolidatedGridModel::FixedColumns; ++c) {
        const bool chosen = !TRegForm || TRegForm->GetRFIDConsolidatedColumn(c);
        if (!chosen) {
            // The zero is what the column comes back with when it is chosen again, which makes the
            // test below give it its default width. A width set earlier does not survive hiding.
            setColumnWidth(c, 0);
            setColumnHidden(c, true);
            continue;
        }
        setColumnHidden(c, false);
        const int w = columnWidth(c);
        // Zero or the header's default of 75 counts as not yet set: column 4 goes from 75 to 200,
        // while a column at 150 stays as it is.
        if (w == 0 || w == horizontalHeader()->defaultSectionSize())
            setColumnWidth(c, DefaultWidth(c));
    }
}

// Every lap column is set to 110 or 17 by its collapse state, so any other width is lost here.
void TvlmConsolidatedGrid::ApplyLapColumns()
{
    for (int c = ConsolidatedGridModel::FixedColumns; c < FModel->columnCount(); ++c)
        setColumnWidth(c, FModel->IsCollapsed(c) ? CollapsedWidth : OpenWidth);
}

QRect TvlmConsolidatedGrid::HeaderButtonRect(int col) const
{
    const QHeaderView *h = horizontalHeader();
    const int right = h->sectionViewportPosition(col) + h->sectionSize(col);
    return QRect(right - ButtonSize - 1, (h->height() - ButtonSize) / 2, ButtonSize, ButtonSize);
}

bool TvlmConsolidatedGrid::RaceGridConsolidatedCanSort(int col) const
{
    return col >= 0 && col < ConsolidatedGridModel::FixedColumns;
}

void TvlmConsolidatedGrid::RaceGridConsolidatedClickSort(int col)
{
    if (!RaceGridConsolidatedCanSort(col))
        return;
    // Another column starts ascending, whatever the order of the former one was.
    if (col != FModel->SortColumn()) {
        FModel->SortRows(col, Qt::AscendingOrder);
        return;
    }
    if (FModel->SortOrder() == Qt::AscendingOrder)
        FModel->SortRows(col, Qt::DescendingOrder);
    else
        FModel->SortRows(-1, Qt::AscendingOrder);
}

void TvlmConsolidatedGrid::RaceGridConsolidatedButtonClick(int col)
{
    if (col < ConsolidatedGridModel::FixedColumns || col >= FModel->columnCount())
        return;
    // The state is switched first because the width on the next line is read from it.
    FModel->SetCollapsed(col, !FModel->IsCollapsed(col));
    setColumnWidth(col, FModel->IsCollapsed(col) ? CollapsedWidth : OpenWidth);
    if (FForm)
        FForm->Chrome->HideBalloons();
}

void TvlmConsolidatedGrid::EditCaption(int col)
{
    if (col < ConsolidatedGridModel::FixedColumns || col >= FModel->columnCount())
        return;
    // An editor still open is closed first, as its text must be stored under the old
    // FCaptionColumn before that is overwritten.
    FinishCaptionEdit();
    QHeaderView *h = horizontalHeader();
    FCaptionColumn = col;
    FCaptionEditor = new QLineEdit(FModel->Caption(col), h->viewport());
    // The editor stops short of the collapse button: an open column of 110 gets an editor 93 wide.
    FCaptionEditor->setGeometry(h->sectionViewportPosition(col), 0, h->sectionSize(col) - ButtonSize - 2, h->height());
    FCaptionEditor->installEventFilter(this);
    FCaptionEditor->show();
    FCaptionEditor->setFocus();
    FCaptionEditor->selectAll();
}

void TvlmConsolidatedGrid::FinishCaptionEdit()
{
    if (!FCaptionEditor)
        return;
    QLineEdit *editor = FCaptionEditor;
    // The member is cleared before anything else happens, so a focus loss during the closing finds
    // no editor and cannot store the caption twice.
    FCaptionEditor = nullptr;
    // An emptied caption gets the program's own again at the next build.
    FModel->SetCaption(FCaptionColumn, editor->text());
    editor->removeEventFilter(this);
    // This can run inside the editor's own key or focus event, so the editor may only be deleted
    // once control is back in the event loop.
    editor->deleteLater();
    FCaptionColumn = -1;
}

void TvlmConsolidatedGrid::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    if (event->button() == Qt::RightButton && at.isValid() && at.column() >= ConsolidatedGridModel::FixedColumns &&
        FForm) {
        FForm->Consolidated->RaceGridConsolidatedMouseDown(at.column(), at.row(), event->globalPosition().toPoint());
        return;
    }
    QTableView::mousePressEvent(event);
}

bool TvlmConsolidatedGrid::eventFilter(QObject *watched, QEvent *event)
{
    // With no editor open the pointer is null and matches no watched object.
    if (watched == FCaptionEditor) {
        if (event->type() == QEvent::FocusOut) {
            FinishCaptionEdit();
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // All three keys store the text, Escape included; the key is consumed so that it does
            // not go on to an editor that is closing.
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                FinishCaptionEdit();
                return true;
            }
        }
        return QTableView::eventFilter(watched, event);
    }
    if (watched == horizontalHeader()->viewport()) {
        // Only mouse events may be read as such: the viewport also gets paint and hover events.
        const bool press = event->type() == QEvent::MouseButtonPress;
        const bool doubleClick = event->type() == QEvent::MouseButtonDblClick;
        auto *mouse = press || doubleClick ? static_cast<QMouseEvent *>(event) : nullptr;
        if (press && mouse->button() == Qt::LeftButton) {
            const QPoint pos = mouse->position().toPoint();
            const int col = horizontalHeader()->logicalIndexAt(pos);
            // Only the button collapses a lap column; a press elsewhere on its header goes on to
            // the normal handling.
            if (col >= ConsolidatedGridModel::FixedColumns && HeaderButtonRect(col).contains(pos)) {
                RaceGridConsolidatedButtonClick(col);
                return true;
            }
            if (col >= 0 && col < ConsolidatedGridModel::FixedColumns) {
                RaceGridConsolidatedClickSort(col);
                return true;
            }
        } else if (doubleClick) {
            const int col = horizontalHeader()->logicalIndexAt(mouse->position().toPoint());
            if (col >= ConsolidatedGridModel::FixedColumns) {
                EditCaption(col);
                return true;
            }
        }
    }
    return QTableView::eventFilter(watched, event);
}

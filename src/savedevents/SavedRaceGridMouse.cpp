/*
 * Turns raw mouse events on the race grid, its time popup and the consolidated view into calls on
 * the saved-events form. A left press on something draggable leaves its record in the grid's
 * DragRecord and sets m_pending; a move far enough turns that into m_active through beginDrag; the
 * release then runs drop and endDrag, or may count as a click when no drag began. What a press,
 * drop or click does is up to the form; the state kept here is that of the drag, its picture and
 * the caption editor.
 */
#include "savedevents/SavedRaceGridMouse.h"

#include "savedevents/SavedConsolidatedModel.h"
#include "savedevents/SavedRaceGridView.h"
#include "savedevents/SavedRaceGrids.h"
#include "savedevents/vlmDrovoraSavedEvents.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QTableView>
#include <QTableWidget>

namespace {

// The strokes in trashPicture use fixed coordinates, reaching down to 13 + 28 = 41, so changing
// this size does not scale the drawing.
constexpr int TrashSize = 45;

// Our own trash can: a grey bin with a lid and three ribs.
QPixmap trashPicture()
{
    QPixmap p(TrashSize, TrashSize);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(0x50, 0x50, 0x50), 2));
    g.setBrush(QColor(0xC8, 0xC8, 0xC8));
    g.drawRect(QRectF(11, 13, 23, 28));
    g.drawRect(QRectF(7, 8, 31, 5));
    g.drawRect(QRectF(18, 4, 9, 4));
    for (int x : {17, 22, 28})
        g.drawLine(x, 17, x, 37);
    return p;
}

} // namespace

// The form's Grids must exist before this runs, since the grid pointer and the filtered widgets
// are taken from it.
TSavedRaceGridMouse::TSavedRaceGridMouse(TvlmDrovoraSavedEventsForm *form)
    : QObject(form), m_form(form), m_grid(form->Grids->RaceGrid)
{
    m_trash = new QLabel(form);
    m_trash->setObjectName(QStringLiteral("PanelTrash"));
    m_trash->setFixedSize(TrashSize, TrashSize);
    m_trash->setPixmap(trashPicture());
    m_trash->hide();
    m_image = new QLabel(form);
    m_image->setObjectName(QStringLiteral("DragImage"));
    // The picture travels under the pointer, so it must not take mouse events itself.
    m_image->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_image->hide();
    m_grid->viewport()->installEventFilter(this);
    // Installed after the grid's own filter, so this one sees a press first.
    m_grid->RaceSubGrid->viewport()->installEventFilter(this);
    form->Grids->RaceGridConsolidated->viewport()->installEventFilter(this);
    form->Grids->RaceGridConsolidated->horizontalHeader()->viewport()->installEventFilter(this);
}

// Called at each drag start because it uses the form's size at that moment: a form 1000 wide puts
// the left edge at 1000 - 45 - 10 = 945.
void TSavedRaceGridMouse::placeTrash()
{
    m_trash->move(m_form->width() - TrashSize - 10, m_form->height() - TrashSize - 10);
    m_trash->raise();
}

bool TSavedRaceGridMouse::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid->viewport())
        return gridEvent(event);
    if (watched == m_grid->RaceSubGrid->viewport() && event->type() == QEvent::MouseButtonPress) {
        // A time of the lane popup picked up: it may be dragged to a lane.
        const auto *press = static_cast<QMouseEvent *>(event);
        QTableWidget *popup = m_grid->RaceSubGrid;
        const QTableWidgetItem *item = popup->itemAt(press->position().toPoint());
        if (press->button() != Qt::LeftButton || !item)
            return false;
        m_grid->DragRecord = item->data(Qt::UserRole).value<TriggerRef>();
        const QRect cell = popup->visualItemRect(item);
        m_image->setPixmap(popup->viewport()->grab(cell.adjusted(1, 1, -1, -1)));
        m_hotspot = press->position().toPoint() - cell.topLeft();
        m_pressAt = press->globalPosition().toPoint();
        // With no record, or on a race that cannot be edited, the press is still consumed but no
        // drag can follow.
        m_pending = m_grid->DragRecord != nullptr && m_form->RaceEditable;
        m_timeDrag = true;
        m_grid->HideSubGrid();
        // The moves of this drag come to the grid.
        if (m_pending)
            m_grid->viewport()->grabMouse();
        return true;
    }
    if (watched == m_form->Grids->RaceGridConsolidated->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        const QModelIndex at = m_form->Grids->RaceGridConsolidated->indexAt(press->position().toPoint());
        m_form->RaceGridConsolidatedMouseDown(press->button(), at.column(), at.row(),
                                              press->globalPosition().toPoint());
        return press->button() == Qt::RightButton;
    }
    QHeaderView *header = m_form->Grids->RaceGridConsolidated->horizontalHeader();
    if (watched == header->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto *click = static_cast<QMouseEvent *>(event);
        const int col = header->logicalIndexAt(click->position().toPoint());
        const int right = header->sectionViewportPosition(col) + header->sectionSize(col);
        // The last CollapsedWidth pixels of a section do not start a rename; EditCaption leaves
        // the same strip uncovered.
        if (col >= SavedConsolidatedModel::FixedColumns &&
            click->position().x() < right - SavedConsolidatedModel::CollapsedWidth)
            EditCaption(col);
        return true;
    }
    if (watched == m_caption && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (key != Qt::Key_Escape)
                m_form->Grids->ConsolidatedModel->SetCaption(m_captionColumn, m_caption->text());
            QLineEdit *editor = m_caption;
            // Cleared before the editor goes, so a FocusOut sent while it closes no longer matches
            // m_caption; otherwise Escape would still store the text. The deletion is deferred
            // because the editor is still receiving this key.
            m_caption = nullptr;
            editor->deleteLater();
            return true;
        }
    }
    if (watched == m_caption && event->type() == QEvent::FocusOut) {
        m_form->Grids->ConsolidatedModel->SetCaption(m_captionColumn, m_caption->text());
        QLineEdit *editor = m_caption;
        m_caption = nullptr;
        editor->deleteLater();
    }
    return false;
}

// Lays a line edit over one header section. The text is stored later by eventFilter, on Enter or
// loss of focus, under the column kept in m_captionColumn.
void TSavedRaceGridMouse::EditCaption(int col)
{
    QHeaderView *header = m_form->Grids->RaceGridConsolidated->horizontalHeader();
    if (col < SavedConsolidatedModel::FixedColumns || col >= header->count())
        return;
    if (m_caption)
        m_caption->deleteLater();
    m_captionColumn = col;
    m_caption = new QLineEdit(header->viewport());
    m_caption->setObjectName(QStringLiteral("ConsolidatedCaptionEditor"));
    m_caption->setText(m_form->Grids->ConsolidatedModel->Caption(col));
    m_caption->selectAll();
    m_caption->setGeometry(header->sectionViewportPosition(col), 0,
                           header->sectionSize(col) - SavedConsolidatedModel::CollapsedWidth, header->height());
    m_caption->installEventFilter(this);
    m_caption->show();
    m_caption->setFocus();
}

bool TSavedRaceGridMouse::gridEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *press = static_cast<QMouseEvent *>(event);
        const QModelIndex at = m_grid->indexAt(press->position().toPoint());
        const int col = at.isValid() ? at.column() : -1, row = at.isValid() ? at.row() : -1;
        // Read before RaceGridMouseDown, so that a press made while an editor was open is consumed
        // even if that call closes it.
        const bool wasEditing = m_form->EditorOpen;
        m_form->RaceGridMouseDown(press->button(), col, row, press->globalPosition().toPoint());
        m_pending = false;
        m_pressCol = col;
        m_pressRow = row;
        if (press->button() == Qt::LeftButton && row >= 0 && m_form->RaceEditable) {
            m_grid->DragRecord = m_form->DragRecordAt(col, row);
            if (m_grid->DragRecord) {
                m_pending = true;
                m_timeDrag = col == 14 || col == 15;
                m_pressAt = press->globalPosition().toPoint();
                const QRect cell = m_grid->visualRect(at);
                QRect shown = cell;
                // An entry is pictured from the left of column 1, whichever cell was pressed, and
                // as wide as columns 1 and 3 together: 35 + 200 = 235 pixels at the designed
                // widths.
                if (!m_timeDrag)
                    shown = QRect(m_grid->visualRect(at.siblingAtColumn(1)).topLeft(),
                                  QSize(m_grid->columnWidth(1) + m_grid->columnWidth(3), cell.height()));
                m_image->setPixmap(m_grid->viewport()->grab(shown.adjusted(1, 1, -1, -1)));
                m_hotspot = press->position().toPoint() - shown.topLeft();
                return true;
            }
        }
        // Presses that opened an editor or a menu end here.
        return press->button() == Qt::RightButton || m_form->EditorOpen || wasEditing;
    }
    case QEvent::MouseMove: {
        const auto *move = static_cast<QMouseEvent *>(event);
        const QPoint global = move->globalPosition().toPoint();
        // The distance is horizontal plus vertical travel since the press: 6 pixels right and 4
        // down make 10, which starts a drag at Qt's default distance of 10.
        if (m_pending && !m_active && (move->buttons() & Qt::LeftButton) &&
            (global - m_pressAt).manhattanLength() >= QApplication::startDragDistance())
            beginDrag(global);
        if (m_active) {
            m_image->move(m_form->mapFromGlobal(global) - m_hotspot);
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        const auto *release = static_cast<QMouseEvent *>(event);
        if (m_active) {
            drop(release->globalPosition().toPoint());
            endDrag();
            return true;
        }
        // A press on the time popup grabbed the mouse for this viewport. When no drag came of it
        // the grab must end here, or all mouse input would stay with the grid.
        if (QWidget::mouseGrabber() == m_grid->viewport())
            m_grid->viewport()->releaseMouse();
        m_pending = false;
        const QModelIndex at = m_grid->indexAt(release->position().toPoint());
        if (release->button() == Qt::LeftButton && at.isValid() && at.column() == m_pressCol && at.row() == m_pressRow)
            m_form->RaceGridClickCell(at.column(), at.row());
        return false;
    }
    default:
        return false;
    }
}

void TSavedRaceGridMouse::beginDrag(const QPoint &globalPos)
{
    m_form->RaceGridStartDrag(m_timeDrag);
    // DragRecord is read again after the form's start handler; if it is empty by then, the drag is
    // given up before anything is shown.
    if (!m_grid->DragRecord) {
        m_pending = false;
        return;
    }
    m_active = true;
    placeTrash();
    m_trash->show();
    m_image->adjustSize();
    m_image->move(m_form->mapFromGlobal(globalPos) - m_hotspot);
    m_image->show();
    m_image->raise();
}

void TSavedRaceGridMouse::drop(const QPoint &globalPos)
{
    // The trash is tested first because it can lie over the grid, and a drop on it must not reach
    // the cell beneath.
    if (m_trash->isVisible() && m_trash->rect().contains(m_trash->mapFromGlobal(globalPos))) {
        m_form->ImageTrashEndDrag();
        return;
    }
    // The release may come from outside the grid, and indexAt can still find a cell for a point
    // beyond the visible area, hence the extra test against the viewport's rectangle.
    const QPoint at = m_grid->viewport()->mapFromGlobal(globalPos);
    const QModelIndex cell = m_grid->indexAt(at);
    if (m_grid->viewport()->rect().contains(at) && cell.isValid() &&
        m_form->RaceGridDragOver(cell.column(), cell.row()))
        m_form->RaceGridEndDrag(cell.column(), cell.row());
}

void TSavedRaceGridMouse::endDrag()
{
    // Runs after each drag, whether or not drop found a target. The form is told last, once the
    // grab and both pictures are gone.
    m_active = m_pending = false;
    if (QWidget::mouseGrabber() == m_grid->viewport())
        m_grid->viewport()->releaseMouse();
    m_image->hide();
    m_trash->hide();
    m_form->RaceGridEndOfDrag();
}

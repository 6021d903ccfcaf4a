/*
 * Runs drags that start on the race grid or on the small list of lane times, and applies what a
 * drop does. A press on the list picks DragRecord, RaceGridStartDrag builds the drag object and
 * shows the trash, and the drop ends in RaceGridEndDrag or ImageTrashEndDrag. Both ask before a
 * recorded time is overwritten or deleted, and recalculate the times after a change. DragRecord
 * and TimeDragActive carry the state between these steps, so they must be set before the drop is
 * judged. The event filter serves the trash label and the list's viewport.
 */
#include "racescreen/vlmDrovoraRaceGridDrag.h"

#include "core/TDragObjectHV.h"
#include "core/TimeText.h"
#include "platform/DialogGateway.h"
#include "race/RaceGridModel.h"
#include "race/RaceTimes.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmDrovoraRaceGridProxy.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>

namespace {

QString RaceTimeText(const s_RFID_trigger_data &r)
{
    return FormatRaceTime(r.time, r.msDigits != 0);
}

// Anything but a Yes counts as No, so closing the question leaves the times as they are.
bool AskYesNo(const QString &text)
{
    return DialogGateway::message(text, QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                  DialogGateway::Icon::Warning) == QMessageBox::Yes;
}

// The trash picture: a bin drawn in the system's grey.
QPixmap TrashPicture()
{
    QPixmap picture(45, 45);
    // A new QPixmap holds undefined pixels until it is filled.
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(70, 70, 70), 2));
    p.setBrush(QColor(200, 200, 200));
    // Bin, lid, handle and ribs are centred on x 22.5, the middle of the 45 pixel picture: the bin
    // runs from 12 to 33, the lid from 9 to 36.
    p.drawRect(QRectF(12, 14, 21, 25));
    p.drawLine(QPointF(9, 11), QPointF(36, 11));
    p.drawRect(QRectF(19, 6, 7, 5));
    for (int x : {17, 22, 27})
        p.drawLine(QPointF(x + 0.5, 18), QPointF(x + 0.5, 35));
    return picture;
}

} // namespace

TvlmRaceGridDrag::TvlmRaceGridDrag(TvlmRaceGridView *grid) : QObject(grid), Grid(grid)
{
    // The trash is a child of the window and not of the grid, so it can lie outside the grid's
    // area and is not clipped by it.
    QWidget *window = grid->window();
    FPanelTrash = new QWidget(window);
    FPanelTrash->resize(44, 45);
    FPanelTrash->hide();
    FImageTrash = new QLabel(FPanelTrash);
    FImageTrash->setGeometry(0, 0, 45, 45);
    FImageTrash->setPixmap(TrashPicture());
    // The label itself must accept drops, or Qt sends it no drag events and the filter below has
    // nothing to answer.
    FImageTrash->setAcceptDrops(true);
    FImageTrash->installEventFilter(this);
    FImageTrash->hide();

    FSubGrid = new QTableWidget(grid);
    FSubGrid->setColumnCount(1);
    FSubGrid->horizontalHeader()->hide();
    FSubGrid->verticalHeader()->hide();
    FSubGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FSubGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FSubGrid->setSelectionMode(QAbstractItemView::NoSelection);
    FSubGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FSubGrid->setFocusPolicy(Qt::NoFocus);
    // A table's mouse events arrive at its viewport, so the filter sits there and not on the
    // table.
    FSubGrid->viewport()->installEventFilter(this);
    FSubGrid->hide();
}

TvlmRaceGridDrag::~TvlmRaceGridDrag()
{
    // The callback is held by the class and not by one drag, so it is taken back here before this
    // object goes.
    TDragObjectHV::SetBeforeDestruction({});
    // The trash belongs to the window, which may outlive the grid. Its picture
    // stops reporting to this filter first: a label half torn down is no label.
    if (FImageTrash)
        FImageTrash->removeEventFilter(this);
    // If the window has already deleted its children the QPointer is null, and deleting null does
    // nothing.
    delete FPanelTrash.data();
}

void TvlmRaceGridDrag::ShowTrash()
{
    if (!FPanelTrash)
        return;
    QWidget *window = FPanelTrash->parentWidget();
    // Placed anew at each show because the window may have changed size. In a window of 1000 by
    // 700 the 44 by 45 panel goes to (952, 651), 4 pixels off both edges.
    if (window)
        FPanelTrash->move(window->width() - FPanelTrash->width() - 4, window->height() - FPanelTrash->height() - 4);
    FImageTrash->show();
    FPanelTrash->show();
    FPanelTrash->raise();
}

void TvlmRaceGridDrag::HideTrash()
{
    if (FPanelTrash)
        FPanelTrash->hide();
    if (FImageTrash)
        FImageTrash->hide();
    // With the flag down RaceGridDragOver refuses every cell until the next time drag sets it
    // again.
    TimeDragActive = false;
}

TDragObjectHV *TvlmRaceGridDrag::RaceGridStartDrag(QWidget *source, int col, int viewRow, const QPoint &pos)
{
    Grid->HideBalloon();
    if (!source || pos.x() < 0 || pos.y() < 0)
        return nullptr;
    auto *drag = new TDragObjectHV();
    drag->AlwaysShowDragImages = true;
    // The callback can outlive this object, so it holds a QPointer and does nothing once that is
    // null.
    QPointer<TvlmRaceGridDrag> self(this);
    TDragObjectHV::SetBeforeDestruction([self] {
        if (self)
            self->RaceGridDragFinished();
    });
    const bool fromGrid = source == Grid->viewport();
    // A range test: it relies on the time columns lying together between LapTime and RaceTime in
    // RaceGridCol.
    const bool timeCell = col >= RaceGridCol::LapTime && col <= RaceGridCol::RaceTime;
    if (fromGrid && !timeCell) {
        // A whole row: the picture runs from the "#" cell over the athlete cell.
        const QModelIndex first = Grid->model()->index(viewRow, RaceGridCol::Row);
        const QRect cell = Grid->visualRect(first);
        const int width = Grid->columnWidth(RaceGridCol::Row) + Grid->columnWidth(RaceGridCol::Athlete) - 2;
        // The size is kept at 1 or more, since grab() takes a negative width or height to mean
        // everything up to the widget's edge.
        const QRect shot(cell.left(), cell.top(), std::max(width, 1), std::max(Grid->rowHeight(viewRow) - 2, 1));
        // The last two arguments give the press point inside the picture, so a press 10 pixels
        // into the cell holds the picture at x 10.
        drag->ShowDragImage(Grid->viewport()->grab(shot), pos.x() - cell.left(), pos.y() - cell.top());
        drag->SourceControl = Grid;
        drag->DragCol = col;
        drag->DragRow = viewRow;
        ShowTrash();
        return drag;
    }
    // Stays empty when neither branch below applies; the picture is then 1 by 1 pixel.
    QRect cell;
    if (fromGrid) {
        cell = Grid->visualRect(Grid->model()->index(viewRow, col));
        const int type = Grid->Form()->Engine.RaceType();
        // For race types 1 and 3 DragRecord is left as it stands. The others take the row's first
        // time, which may be null; RaceGridDragOver then refuses the drag.
        if (type != 1 && type != 3)
            DragRecord = Grid->Rows()->object(Grid->SourceRow(viewRow), RaceGridModel::ColFirstTime);
        drag->DragText = Grid->CellText(col, viewRow);
    } else if (FSubGrid && source == FSubGrid->viewport()) {
        // The list is already hidden by now, but hiding keeps its items, so text and picture can
        // still be taken. DragRecord was set by RaceSubGridMouseDown.
        cell = FSubGrid->visualItemRect(FSubGrid->item(viewRow, 0));
        drag->DragText = FSubGrid->item(viewRow, 0) ? FSubGrid->item(viewRow, 0)->text() : QString();
    }
    const QRect shot(cell.left(), cell.top(), std::max(cell.width() - 2, 1), std::max(cell.height() - 2, 1));
    drag->ShowDragImage(source->grab(shot), pos.x() - cell.left(), pos.y() - cell.top());
    drag->SourceControl = source;
    drag->DragCol = col;
    drag->DragRow = viewRow;
    TimeDragActive = true;
    ShowTrash();
    return drag;
}

void TvlmRaceGridDrag::StartDrag(QWidget *source, int col, int viewRow, const QPoint &pos)
{
    if (TDragObjectHV *drag = RaceGridStartDrag(source, col, viewRow, pos))
        drag->Execute(source, Qt::MoveAction);
}

bool TvlmRaceGridDrag::RaceGridDragOver(const TDragObjectHV *drag, int col, int viewRow) const
{
    if (!TimeDragActive || !DragRecord || !drag || !Grid->Form()->Engine.IsGated() || viewRow < 0)
        return false;
    if (col != RaceGridCol::WaveTime && col != RaceGridCol::RaceTime)
        return false;
    // A lane without a record has no member or lane number to give to a dropped time, so it takes
    // none.
    return Grid->Rows()->object(Grid->SourceRow(viewRow), RaceGridModel::ColRecord) != nullptr;
}

void TvlmRaceGridDrag::RaceGridEndDrag(int col, int viewRow)
{
    // A reference of its own keeps the record alive through the question and the deletion,
    // whatever becomes of DragRecord meanwhile.
    const TriggerRef dragged = DragRecord;
    const int row = Grid->SourceRow(viewRow);
    if (col <= 0 || row < 0 || !dragged) {
        DragRecord.reset();
        return;
    }
    TvlmDrovoraForm *form = Grid->Form();
    const TriggerRef target = Grid->Rows()->object(row, RaceGridModel::ColFirstTime);
    const TriggerRef lane = Grid->Rows()->object(row, RaceGridModel::ColRecord);
    bool moved = false;
    // Compares the records themselves and not their values: two lanes with equal times still count
    // as different.
    if (target == dragged) {
        // Its own cell: nothing changes.
    } else if (target) {
        const QString from =
            dragged->athlete.isEmpty() ? QStringLiteral("lane ") + QString::number(dragged->lane) : dragged->athlete;
        const QString text =
            (target->athlete.isEmpty() ? QStringLiteral("Overwrite lane ") + QString::number(target->lane)
                                       : QStringLiteral("Overwrite ") + target->athlete) +
            QStringLiteral("'s time (") + RaceTimeText(*target) + QStringLiteral(") with ") + from +
            QStringLiteral("'s time (") + RaceTimeText(*dragged) + QStringLiteral(")?");
        if (AskYesNo(text)) {
            // The target keeps its lane and member and takes over the time value alone. With lane
            // 3 at 61000 dropped on lane 5 at 62000, lane 5 ends at 61000 and lane 3's record is
            // deleted below.
            const quint32 time = dragged->time;
            form->Engine.EditTimeRecord(target, [time](s_RFID_trigger_data &e) { e.time = time; });
            moved = true;
        }
    } else if (lane) {
        // The lane has no time yet, so it gets a copy under its own lane number and member. The
        // dragged record stays unchanged until it is deleted.
        auto copy = std::make_shared<s_RFID_trigger_data>(*dragged);
        copy->lane = lane->lane;
        CopyTriggerMember(*lane, *copy);
        form->InsertTimeRecord(copy, false, true);
        moved = true;
    }
    // Reached with moved still false after a No, a drop on its own cell or a row without a lane
    // record; the dragged time then stays where it was.
    if (moved) {
        form->Records->DeleteTimeRecord(dragged);
        form->Records->RecalculateTimes();
    }
    DragRecord.reset();
}

void TvlmRaceGridDrag::ImageTrashEndDrag()
{
    const TriggerRef dragged = DragRecord;
    if (!dragged)
        return;
    const QString time = RaceTimeText(*dragged);
    QString text;
    // The time is named by the best label it has: the athlete, else the member number, else the
    // lane.
    if (!dragged->athlete.isEmpty())
        text = QStringLiteral("Delete ") + dragged->athlete + QStringLiteral("'s time (") + time + QStringLiteral(")?");
    else if (!dragged->id.isEmpty())
        text =
            QStringLiteral("Delete member #") + dragged->id + QStringLiteral("'s time (") + time + QStringLiteral(")?");
    else
        text = QStringLiteral("Delete lane #") + QString::number(dragged->lane) + QStringLiteral("'s time (") + time +
               QStringLiteral(")?");
    // DragRecord is looked at again because it may have been reset while the question was open.
    if (!AskYesNo(text) || !DragRecord)
        return;
    TvlmDrovoraForm *form = Grid->Form();
    form->Records->DeleteTimeRecord(dragged);
    form->Records->RecalculateTimes();
    form->Engine.RecountInOut();
    bool ok = false;
    const int count = form->TriggerLabel.toInt(&ok);
    // A label of 5 becomes 4, and 1 becomes empty instead of 0. An empty or non-numeric label
    // fails toInt and is left alone.
    if (ok && count > 0)
        form->TriggerLabel = count - 1 < 1 ? QString() : QString::number(count - 1);
}

void TvlmRaceGridDrag::ShowSubGrid(int col, int sourceRow)
{
    RaceGridModel *rows = Grid->Rows();
    TriggerList times;
    for (int c = RaceGridModel::ColFirstTime; c <= RaceGridModel::ColLastTime; ++c)
        if (TriggerRef t = rows->object(sourceRow, c))
            times << t;
    // A single time can be dragged from its own cell and needs no list.
    if (times.size() < 2)
        return;
    const int viewRow = Grid->ViewRow(sourceRow);
    // visualRect counts from the viewport, but the list is a child of the grid, so the viewport's
    // offset is added.
    const QRect cell = Grid->visualRect(Grid->model()->index(viewRow, col)).translated(Grid->viewport()->pos());
    FSubGridRow = sourceRow;
    FSubGridCol = col;
    FSubGrid->setFont(Grid->font());
    FSubGrid->setRowCount(int(times.size()));
    FSubGrid->setColumnWidth(0, cell.width());
    for (int i = 0; i < times.size(); ++i) {
        const s_RFID_trigger_data &t = *times[i];
        const quint32 ms = col == RaceGridCol::WaveTime ? t.waveTime : t.time;
        auto *item = new QTableWidgetItem(FormatRaceTime(ms, t.msDigits != 0));
        item->setTextAlignment(Qt::AlignCenter);
        FSubGrid->setItem(i, 0, item);
        FSubGrid->setRowHeight(i, cell.height());
    }
    // Laid over the cell and extended downwards, one cell height for each time: three times in 20
    // pixel rows make it 60 high.
    FSubGrid->setGeometry(cell.left(), cell.top(), cell.width(), cell.height() * int(times.size()));
    FSubGrid->show();
    FSubGrid->raise();
}

void TvlmRaceGridDrag::HideSubGrid()
{
    if (FSubGrid)
        FSubGrid->hide();
}

void TvlmRaceGridDrag::RaceSubGridMouseDown(int row, const QPoint &pos)
{
    // A row holds at most three times here, so rows 0 to 2 are valid. FSubGridRow is -1 until the
    // list has been shown once.
    if (row < 0 || row > 2 || FSubGridRow < 0)
        return;
    DragRecord = Grid->Rows()->object(FSubGridRow, RaceGridModel::ColFirstTime + row);
    HideSubGrid();
    Q_UNUSED(pos);
}

bool TvlmRaceGridDrag::eventFilter(QObject *watched, QEvent *event)
{
    if (FImageTrash && watched == FImageTrash) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
            auto *drag = static_cast<QDragMoveEvent *>(event);
            if (TDragObjectHV::FromMimeData(drag->mimeData()))
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto *drop = static_cast<QDropEvent *>(event);
            if (TDragObjectHV::FromMimeData(drop->mimeData())) {
                // Accepted before the question is asked, so the drop counts as taken even when the
                // answer is No.
                drop->acceptProposedAction();
                ImageTrashEndDrag();
            }
            return true;
        }
    }
    if (FSubGrid && watched == FSubGrid->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *press = static_cast<QMouseEvent *>(event);
            if (press->button() == Qt::LeftButton) {
                const QPoint pos = press->position().toPoint();
                const int row = FSubGrid->rowAt(pos.y());
                RaceSubGridMouseDown(row, pos);
                // A press below the last row gives row -1 and starts no drag.
                if (DragRecord && row >= 0)
                    StartDrag(FSubGrid->viewport(), FSubGridCol, row, pos);
            }
            return true;
        }
        if (event->type() == QEvent::Leave) {
            HideSubGrid();
            // Leave is passed on, so the viewport still does its own handling of it.
            return false;
        }
    }
    return QObject::eventFilter(watched, event);
}

/*
 * Shows the saved race's grid and the things that appear over it: cell pictures, a hint balloon
 * and a popup with all the times of a lane. Cells come from the proxy, so view rows go through
 * SourceRow before the records behind them are read. Mouse moves over cells arrive in
 * RaceGridMouseMove and those over the header in eventFilter; both ask HintForCell for the text
 * and share one balloon, whose cell is remembered so that it stays put until the mouse leaves that
 * cell. A press on the popup hands its record on through DragRecord.
 */
#include "savedevents/SavedRaceGridView.h"

#include "core/GridRowFollow.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmPersonalBest.h"
#include "race/RaceGridModel.h"
#include "race/vlmResultMarksDelegate.h"
#include "racescreen/vlmDrovoraRaceGridProxy.h"
#include "racescreen/vlmSelectColumns.h"
#include "savedevents/SavedRaceGridModels.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLocale>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QLabel>

#include <algorithm>
#include <array>

// Starts at warning level, so the info line in showBalloon is silent until logging rules turn this
// category on.
Q_LOGGING_CATEGORY(lcSavedRaceGrid, "velmora.savedevents.grid", QtWarningMsg)

namespace {

// Indexed by column, with 0 for a hidden one. A forgotten entry would still compile: the array is
// filled up with 0, which would hide the last column. The entry for column 26 is not used, as
// DesignedWidth decides it by a setting.
constexpr std::array<int, SavedRaceGridProxy::ColumnCount> DesignedWidths{
    {0, 35, 60, 200, 80, 80, 90, 90, 90, 90, 90, 80, 75, 115, 115, 115, 85, 85, 85, 100, 85, 95, 85, 85, 75, 75, 85,
     85, 0, 80}};

bool isPictureColumn(int col)
{
    return col == 22 || col == 23 || (col >= 26 && col <= 28);
}

// Draws the pictures of a cell ("Extras") centred, in place of the image
// columns' numbers and beside the places.
class SavedRaceGridDelegate : public TvlmResultMarksDelegate
{
  public:
    using TvlmResultMarksDelegate::TvlmResultMarksDelegate;

    // Draws the item through the style first and the pictures on top, so the background and the
    // text of the place columns remain.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.state &= ~QStyle::State_HasFocus;
        // Must follow initStyleOption, which fills the text from the model and would bring the
        // number back.
        if (isPictureColumn(index.column()))
            opt.text.clear();
        const QWidget *widget = option.widget;
        (widget ? widget->style() : QApplication::style())->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
        const QList<int> pictures = index.data(RaceGridPicturesRole).value<QList<int>>();
        if (pictures.isEmpty())
            return;
        const QList<QRect> rects = MarkRects(option.rect, pictures, Qt::AlignHCenter);
        // Counts only the pictures really drawn, so a skipped one leaves no gap: if the second of
        // three has no image, the third takes the second rectangle. The rectangles themselves are
        // laid out for the whole list.
        int drawn = 0;
        for (int picture : pictures) {
            if (picture < 0 || picture >= Pictures().size() || Pictures().at(picture).isNull())
                continue;
            painter->drawPixmap(rects.at(drawn++), Pictures().at(picture));
        }
    }
};

} // namespace

// Gives 0 for an index outside the table, and callers treat 0 as hidden. Column 26 has its width
// only while TRegForm exists and RFIDUploadResults is on.
int TSavedRaceGridView::DesignedWidth(int col)
{
    if (col < 0 || col >= SavedRaceGridProxy::ColumnCount)
        return 0;
    if (col == 26)
        return TRegForm && TRegForm->RFIDUploadResults ? 85 : 0;
    return DesignedWidths[size_t(col)];
}

TSavedRaceGridView::TSavedRaceGridView(SavedRaceGridProxy *proxy, QWidget *owner)
    : QTableView(owner), m_proxy(proxy), m_follow(new GridRowFollow(this))
{
    setObjectName(QStringLiteral("RaceGrid"));
    setModel(proxy);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(RowHeight);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setFixedHeight(RowHeight);
    horizontalHeader()->setMouseTracking(true);
    horizontalHeader()->viewport()->installEventFilter(this);
    auto *delegate = new SavedRaceGridDelegate(this);
    if (il)
        delegate->SetPictures(il->Extras);
    setItemDelegate(delegate);

    LaneDataBalloon = new QLabel(this);
    LaneDataBalloon->setObjectName(QStringLiteral("LaneDataBalloon"));
    LaneDataBalloon->setTextFormat(Qt::RichText);
    LaneDataBalloon->setStyleSheet(QStringLiteral(
        "QLabel { background: #ffffe1; color: black; border: 1px solid #808080; border-radius: 4px; padding: 6px; }"));
    // The mouse goes on reaching the grid below, so the balloon cannot disturb the hover that put
    // it up.
    LaneDataBalloon->setAttribute(Qt::WA_TransparentForMouseEvents);
    LaneDataBalloon->hide();

    RaceSubGrid = new QTableWidget(viewport());
    RaceSubGrid->setObjectName(QStringLiteral("RaceSubGrid"));
    RaceSubGrid->setColumnCount(1);
    RaceSubGrid->horizontalHeader()->hide();
    RaceSubGrid->verticalHeader()->hide();
    RaceSubGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RaceSubGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    RaceSubGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RaceSubGrid->setSelectionMode(QAbstractItemView::NoSelection);
    RaceSubGrid->setFocusPolicy(Qt::NoFocus);
    RaceSubGrid->viewport()->installEventFilter(this);
    RaceSubGrid->installEventFilter(this);
    RaceSubGrid->hide();
}

RaceGridModel *TSavedRaceGridView::Rows() const
{
    return m_proxy->Rows();
}

// The proxy sorts and filters, so a view row is not a row of the model. Gives -1 when the view row
// does not exist.
int TSavedRaceGridView::SourceRow(int viewRow) const
{
    const QModelIndex index = m_proxy->index(viewRow, 0);
    return index.isValid() ? m_proxy->mapToSource(index).row() : -1;
}

// Does nothing while FillingRows is set. Only a descending sort counts as downwards; an ascending
// sort or none does not. The scroll is applied after the layout, and only if NewRow asks for it.
void TSavedRaceGridView::FollowNewRow(bool editorOpen)
{
    if (FillingRows)
        return;
    const bool downwards = m_proxy->sortColumn() >= 0 && m_proxy->sortOrder() == Qt::DescendingOrder;
    if (m_follow->NewRow(downwards, editorOpen))
        m_follow->ApplyAfterLayout();
}

void TSavedRaceGridView::KeepPlace()
{
    m_follow->KeepPlace();
}

// The order of the rules matters: the user's column choice comes first, a single pack event then
// shows column 7 even if it was unticked (0 becomes 90), and race types 1 and 3 hide column 2
// whatever was chosen. Shown columns return to their designed width, so a width dragged by hand is
// lost.
void TSavedRaceGridView::SetRaceGridColumnWidths(bool singlePackEvent)
{
    const int type = m_proxy->RaceType();
    for (int c = 0; c < SavedRaceGridProxy::ColumnCount; ++c) {
        int width = TvlmSelectColumnsForm::IsColumnVisible(type, c) ? DesignedWidth(c) : 0;
        if (c == 7 && singlePackEvent)
            width = DesignedWidth(c);
        if (c == 2 && (type == 1 || type == 3))
            width = 0;
        setColumnHidden(c, width == 0);
        if (width > 0)
            setColumnWidth(c, width);
    }
}

// A negative viewRow asks for the header, where only the placing columns 16 to 20 have a hint;
// column 19, for example, takes entry 3. Among the cells only columns 22 and 23 have one, and only
// with a record and a chosen event.
TSavedRaceGridView::HoverHint TSavedRaceGridView::HintForCell(int col, int viewRow) const
{
    HoverHint hint;
    if (viewRow < 0) {
        static const std::array<std::pair<const char *, const char *>, 5> places{{
            {"Lap/Course/Age/Gender/Category Placing",
             "Place for member dependant on Lap,\nCourse, Age, Gender and Category\n"},
            {"Lap/Course/Gender Placing", "Place for member dependant on Lap,\nCourse and Gender\n"},
            {"Lap/Course/Category Placing", "Place for member dependant on Lap,\nCourse and Category\n"},
            {"Lap/Course Placing", "Place for member dependant on Lap\nand Course\n"},
            {"Outright Placing", "Place for member independant of Lap,\nCourse, Gender and Category\n"},
        }};
        if (col >= 16 && col <= 20) {
            hint.title = QString::fromLatin1(places[size_t(col - 16)].first);
            hint.text = QString::fromLatin1(places[size_t(col - 16)].second);
        }
        return hint;
    }
    if (col != 22 && col != 23)
        return hint;
    const TriggerRef r = m_proxy->ShownRecord(SourceRow(viewRow));
    const QString event = ChosenEvent ? ChosenEvent() : QString();
    if (!r || event.isEmpty())
        return hint;
    const QDate day = RaceDay ? RaceDay() : QDate();
    hint.handCursor = true;
    if (col == 22) {
        hint.title = r->athlete.isEmpty() ? QStringLiteral("Personal Best")
                                          : r->athlete + QStringLiteral("'s Personal Best");
        const QString pb = vlmPersonalBestForm
                               ? vlmPersonalBestForm->GetMemberPBTextForDate(event, r->locationGuid, r->guid, day)
                               : QString();
        hint.text = (pb.isEmpty() ? QStringLiteral("No Current Personal Best") : QStringLiteral("Current PB: ") + pb) +
                    QLatin1Char('\n');
        // The closing line depends on whether a file for the race day exists on disk; with no
        // valid day or no such file it speaks of the latest one.
        const QString dayFile = vlmPersonalBestForm && day.isValid() ? vlmPersonalBestForm->GetPBFileName(day) : QString();
        if (!dayFile.isEmpty() && QFileInfo::exists(dayFile))
            hint.text += QStringLiteral("  Using PB from ") + QLocale().toString(day, QLocale::ShortFormat);
        else
            hint.text += QStringLiteral("  Using latest PB");
        hint.text += QLatin1Char('\n');
        return hint;
    }
    hint.title = QStringLiteral("Record");
    const s_centre_data_ptr best =
        vlmCentreRecordsForm ? vlmCentreRecordsForm->FindRecord(event, r->gender, r->age, r->locationGuid)
                             : s_centre_data_ptr();
    hint.text = best && !best->result.isEmpty() ? best->result : QStringLiteral("No Current Record");
    if (best && !best->locationName.isEmpty())
        hint.text += QStringLiteral("\nLocation: ") + best->locationName;
    // Other values of recordMark add no line about clicking.
    if (r->recordMark == 1)
        hint.text += QStringLiteral("\nClick to invalidate\n");
    else if (r->recordMark == 2)
        hint.text += QStringLiteral("\nClick to validate\n");
    return hint;
}

// The label shows rich text, so title and text are escaped, and line feeds become breaks only
// after that, or the breaks would be escaped too. The size is adjusted before placing because the
// position depends on it.
void TSavedRaceGridView::showBalloon(const HoverHint &hint, QWidget *over, const QRect &cellRect, const QPoint &cell)
{
    m_balloonCell = cell;
    m_balloonText = hint.title + QLatin1Char('\n') + hint.text;
    m_balloonShown = true;
    // A balloon of the grid's own, below the cell: the title in bold over
    // the description.
    LaneDataBalloon->setText(QStringLiteral("<b>%1</b><br>%2")
                                 .arg(hint.title.toHtmlEscaped(),
                                      hint.text.trimmed().toHtmlEscaped().replace(QLatin1Char('\n'),
                                                                                 QStringLiteral("<br>"))));
    LaneDataBalloon->adjustSize();
    QPoint at = over->mapTo(this, cellRect.bottomLeft() + QPoint(0, 2));
    // Keeps the balloon inside the view: with a view 800 wide and a balloon of 250, a cell at 700
    // gives 550. The inner max matters when the balloon is wider than the view, as std::clamp
    // needs an upper bound not below the lower.
    at.setX(std::clamp(at.x(), 0, std::max(0, width() - LaneDataBalloon->width())));
    if (at.y() + LaneDataBalloon->height() > height())
        at.setY(std::max(0, over->mapTo(this, cellRect.topLeft()).y() - LaneDataBalloon->height() - 2));
    LaneDataBalloon->move(at);
    LaneDataBalloon->show();
    LaneDataBalloon->raise();
    qCInfo(lcSavedRaceGrid).noquote() << "hint shown:" << hint.title;
}

// The cell is reset to (-2, -2), which matches neither a real cell nor a header position, whose
// row is -1.
void TSavedRaceGridView::HideBalloon()
{
    LaneDataBalloon->hide();
    m_balloonShown = false;
    m_balloonText.clear();
    m_balloonCell = QPoint(-2, -2);
}

void TSavedRaceGridView::RaceGridMouseMove(const QPoint &pos)
{
    HideSubGrid();
    const QModelIndex index = indexAt(pos);
    const QPoint cell = index.isValid() ? QPoint(index.column(), index.row()) : QPoint(-2, -2);
    // A move that takes the balloon down ends here as well; the hint or popup of the new cell
    // comes with the next move.
    if (m_balloonShown) {
        // The balloon stays while the mouse stays in its cell.
        if (cell != m_balloonCell) {
            HideBalloon();
            viewport()->unsetCursor();
        }
        return;
    }
    viewport()->unsetCursor();
    if (!index.isValid())
        return;
    const int col = index.column();
    if (col == 14 || col == 15)
        ShowSubGrid(col, index.row());
    const HoverHint hint = HintForCell(col, index.row());
    if (hint.handCursor)
        viewport()->setCursor(Qt::PointingHandCursor);
    if (hint.shown())
        showBalloon(hint, viewport(), visualRect(index), cell);
}

// Lists a lane's times over the hovered cell. It needs the lane layout, no time drag under way and
// a second time in the lane, since a single time has nothing to add.
void TSavedRaceGridView::ShowSubGrid(int col, int viewRow)
{
    const int row = SourceRow(viewRow);
    if (!m_proxy->IsLaneLayout() || TimeDragActive || !Rows()->object(row, RaceGridModel::ColFirstTime + 1))
        return;
    RaceSubGrid->setFont(font());
    RaceSubGrid->clearContents();
    RaceSubGrid->setRowCount(0);
    for (int c = RaceGridModel::ColFirstTime; c <= RaceGridModel::ColLastTime; ++c) {
        const TriggerRef r = Rows()->object(row, c);
        if (!r)
            continue;
        const int k = RaceSubGrid->rowCount();
        RaceSubGrid->insertRow(k);
        auto *item = new QTableWidgetItem(FormatRaceTime(col == 14 ? r->waveTime : r->time, r->msDigits != 0));
        item->setTextAlignment(Qt::AlignCenter);
        // The item carries its record, which the press handlers read back as the DragRecord.
        item->setData(Qt::UserRole, QVariant::fromValue(r));
        RaceSubGrid->setItem(k, 0, item);
        RaceSubGrid->setRowHeight(k, rowHeight(viewRow));
    }
    const QRect cell = visualRect(m_proxy->index(viewRow, col));
    RaceSubGrid->setColumnWidth(0, cell.width());
    // The 2 extra pixels make room for the frame: three times in rows of 20 pixels give a height
    // of 62.
    RaceSubGrid->setGeometry(cell.left(), cell.top(), cell.width() + 2,
                             RaceSubGrid->rowCount() * rowHeight(viewRow) + 2);
    RaceSubGrid->show();
    RaceSubGrid->raise();
}

void TSavedRaceGridView::HideSubGrid()
{
    RaceSubGrid->hide();
}

void TSavedRaceGridView::mouseMoveEvent(QMouseEvent *event)
{
    RaceGridMouseMove(event->position().toPoint());
    QTableView::mouseMoveEvent(event);
}

void TSavedRaceGridView::leaveEvent(QEvent *event)
{
    HideBalloon();
    QTableView::leaveEvent(event);
}

bool TSavedRaceGridView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader()->viewport() && event->type() == QEvent::MouseMove) {
        HideSubGrid();
        const auto *move = static_cast<QMouseEvent *>(event);
        const int col = horizontalHeader()->logicalIndexAt(move->position().toPoint());
        const QPoint cell(col, -1);
        // Unlike over the cells, the old balloon goes and the next one appears within the same
        // move. Header positions use row -1, so they never equal a cell of the same column.
        if (m_balloonShown && cell != m_balloonCell)
            HideBalloon();
        if (!m_balloonShown && col >= 0) {
            const HoverHint hint = HintForCell(col, -1);
            if (hint.shown()) {
                const int x = horizontalHeader()->sectionViewportPosition(col);
                const QRect rect(x, 0, horizontalHeader()->sectionSize(col), horizontalHeader()->height());
                showBalloon(hint, horizontalHeader()->viewport(), rect, cell);
            }
        }
    } else if (watched == horizontalHeader()->viewport() && event->type() == QEvent::Leave) {
        HideBalloon();
    } else if (watched == RaceSubGrid->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton) {
            const QTableWidgetItem *item = RaceSubGrid->itemAt(press->position().toPoint());
            // TSavedRaceGridMouse installs its filter later and so sees presses first, consuming
            // left ones on an item. With it in place, what arrives here is a left press beside the
            // items, which clears DragRecord and closes the popup.
            DragRecord = item ? item->data(Qt::UserRole).value<TriggerRef>() : TriggerRef();
            HideSubGrid();
            return true;
        }
    } else if (watched == RaceSubGrid && event->type() == QEvent::Leave) {
        HideSubGrid();
    }
    return QTableView::eventFilter(watched, event);
}

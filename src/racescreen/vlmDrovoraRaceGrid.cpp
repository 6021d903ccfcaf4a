#include "racescreen/vlmDrovoraRaceGrid.h"

#include "core/GridRowFollow.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/TDragObjectHV.h"
#include "core/vlmImageLists.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmPersonalBest.h"
#include "race/RaceGridModel.h"
#include "racescreen/vlmDrovora.h"
#include "race/vlmResultMarksDelegate.h"
#include "racescreen/vlmDrovoraMemberGrid.h"
#include "racescreen/vlmDrovoraRaceGridDrag.h"
#include "racescreen/vlmDrovoraRaceGridProxy.h"
#include "racescreen/vlmSelectColumns.h"
#include "radio/Unitdata.h"

#include <QApplication>
#include <QComboBox>
#include <QGlyphRun>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRawFont>
#include <QScrollBar>
#include <QStaticText>
#include <QStyleOptionSlider>
#include <QTimer>
#include <QToolTip>
#include <QtMath>

#include <optional>

namespace {

constexpr std::array<int, RaceGridCol::Count> DefaultWidths{{0,  35, 60,  200, 80,  80, 90, 90, 90,  90, 90,
                                                             80, 75, 115, 115, 115, 85, 85, 85, 100, 85, 95,
                                                             85, 85, 75,  75,  85,  85, 70, 80, 120}};

constexpr int EditColumnsWidth = 120;

bool IsPictureColumn(int col)
{
    using namespace RaceGridCol;
    return col == PB || col == Record || col == RFIDUp || col == Uploaded || col == Sent || col == EditColumns;
}

// Paints the race grid's cells: pictures in place of the picture columns'
// numbers, medals beside places and the beam dots of the lane cells.
class RaceGridDelegate : public TvlmResultMarksDelegate
{
  public:
    explicit RaceGridDelegate(TvlmRaceGridView *grid) : TvlmResultMarksDelegate(grid), Grid(grid) {}

    // Drawn here rather than through the style: a frame after a burst of
    // times repaints every cell in sight, and the style's item drawing (every
    // role read through the proxy, the text laid out twice) cost most of it.
    // The look is the style's for these cells: the background role over the
    // row's band, the text in the palette's text colour, aligned inside the
    // style's text margins and elided at the right.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int col = index.column();
        const int sourceRow = Grid->SourceRow(index.row());
        if (sourceRow < 0)
            return;
        const TvlmRaceGridProxy::CellLook look = Grid->Proxy()->Look(col, sourceRow);
        if (look.background.isValid())
            painter->fillRect(option.rect, look.background);
        if (!IsPictureColumn(col) && !look.text.isEmpty())
            DrawText(painter, option, col, look.text);

        if (!look.pictures.isEmpty()) {
            const QList<QRect> rects = MarkRects(option.rect, look.pictures, Qt::AlignHCenter);
            int drawn = 0;
            for (int picture : look.pictures) {
                if (picture < 0 || picture >= Pictures().size() || Pictures().at(picture).isNull())
                    continue;
                painter->drawPixmap(rects.at(drawn++), Pictures().at(picture));
            }
        }
        if (col == RaceGridCol::Lane)
            DrawBeamDots(painter, option.rect, sourceRow);
    }

  private:
    void DrawText(QPainter *painter, const QStyleOptionViewItem &option, int col, const QString &text) const
    {
        const QWidget *widget = option.widget;
        const QStyle *style = widget ? widget->style() : QApplication::style();
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect room = option.rect.adjusted(margin, 0, -margin, 0);
        if (room.width() <= 0)
            return;
        const ShapedText *shaped = Shaped(option.font, text);
        if (shaped->width > room.width())
            shaped = Shaped(option.font, option.fontMetrics.elidedText(text, Qt::ElideRight, room.width()));
        const QRect at = QStyle::alignedRect(option.direction, TvlmRaceGridProxy::CellAlignment(col),
                                             QSize(shaped->width, option.fontMetrics.height()), room);
        QPalette::ColorGroup group = (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
        if (group == QPalette::Normal && !(option.state & QStyle::State_Active))
            group = QPalette::Inactive;
        painter->save();
        painter->setClipRect(room, Qt::IntersectClip);
        painter->setFont(option.font);
        painter->setPen(option.palette.color(group, QPalette::Text));
        if (shaped->glyphs.isEmpty())
            painter->drawStaticText(at.topLeft(), shaped->text);
        else
            painter->drawGlyphRun(QPointF(at.left(), at.top() + FShapedAscent), shaped->glyphs);
        painter->restore();
    }

    // Texts shaped once: a grid's cells repeat their texts from frame to
    // frame, and shaping them again was the most of a cell's drawing.
    //
    // Times, places and counts are new texts on every new row, so a frame
    // after a burst shapes most of its cells afresh. Texts of ASCII digits and the
    // few signs around them take their glyphs straight from the font, one
    // per character: no ligatures or scripts to shape there, and a laid-out
    // text cost several times more. Any other text is laid out whole.
    struct ShapedText
    {
        QStaticText text;
        QGlyphRun glyphs; // set for texts drawn glyph by glyph
        int width = 0;
    };
    static bool IsFigureText(const QString &text)
    {
        for (const QChar c : text)
            if ((c < u'0' || c > u'9') && !QStringView(u" :.,-+/()%").contains(c))
                return false;
        return true;
    }
    const ShapedText *Shaped(const QFont &font, const QString &text) const
    {
        if (font != FShapedFont || FShaped.size() >= MaxShapedTexts) {
            FShaped.clear();
            FShapedFont = font;
            FShapedRaw = QRawFont::fromFont(font);
            FShapedAscent = QFontMetricsF(font).ascent();
        }
        auto it = FShaped.find(text);
        if (it == FShaped.end()) {
            ShapedText shaped;
            if (!text.isEmpty() && FShapedRaw.isValid() && IsFigureText(text)) {
                const QList<quint32> indexes = FShapedRaw.glyphIndexesForString(text);
                if (indexes.size() == text.size() && !indexes.contains(0u)) {
                    const QList<QPointF> advances =
                        FShapedRaw.advancesForGlyphIndexes(indexes, QRawFont::KernedAdvances);
                    QList<QPointF> positions;
                    positions.reserve(advances.size());
                    QPointF pen;
                    for (const QPointF &advance : advances) {
                        positions.append(pen);
                        pen += advance;
                    }
                    shaped.glyphs.setRawFont(FShapedRaw);
                    shaped.glyphs.setGlyphIndexes(indexes);
                    shaped.glyphs.setPositions(positions);
                    shaped.width = qCeil(pen.x());
                }
            }
            if (shaped.glyphs.isEmpty()) {
                shaped.text = QStaticText(text);
                shaped.text.setTextFormat(Qt::PlainText);
                shaped.text.prepare(QTransform(), font);
                shaped.width = qCeil(shaped.text.size().width());
            }
            it = FShaped.insert(text, shaped);
        }
        return &it.value();
    }
    static constexpr int MaxShapedTexts = 8192;
    mutable QHash<QString, ShapedText> FShaped;
    mutable QFont FShapedFont;
    mutable QRawFont FShapedRaw;
    mutable qreal FShapedAscent = 0;

    void DrawBeamDots(QPainter *painter, const QRect &cell, int row) const
    {
        TvlmDrovoraForm *form = Grid->Form();
        if (form->Engine.UnitSyncActive || !form->Engine.IsGated())
            return;
        const TriggerRef lane = Grid->Rows()->object(row, RaceGridModel::ColRecord);
        if (!lane || lane->lane < 0 || lane->lane >= int(LaneGateUnits.size()))
            return;
        const s_unit_data *unit = LaneGateUnits[size_t(lane->lane)];
        if (!unit || unit->state != 2)
            return;
        const int gateLane = TRegForm->ReverseGateOrder ? lane->lane - 1 : lane->lane;
        if (gateLane < 0 || gateLane >= int(LaneGateUnits.size()))
            return;
        const s_unit_data *gate = LaneGateUnits[size_t(gateLane)];
        if (!gate || (gate->flags & UNIT_FLAG_RACE_SYNCED))
            return;
        const int d = cell.height() / 4;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        const std::array<quint8, 4> bits{{0x80, 0x40, 0x20, 0x10}};
        for (size_t i = 0; i < bits.size(); ++i) {
            painter->setBrush((gate->beam_flags & bits[i]) ? QColor(Qt::green) : QColor(Qt::red));
            painter->drawEllipse(QRect(cell.left() + 7, cell.top() + int(i) * d, d, d));
        }
        painter->restore();
    }

    TvlmRaceGridView *Grid;
};

// A scroll bar that repaints only when what it shows changes. The table sets
// its steps and range after every new row, and a plain scroll bar repaints
// whole for each (with the grid's frame below it) even when its slider has
// not moved by a pixel.
//
// While times come in, every new row of a long race changes the slider's
// length, and drawing a scroll bar is slower than taking the time it shows:
// a slider moved by new rows is repainted once per FollowDelayMs instead of
// once per row. One the user drags or scrolls is repainted at once.
class RaceGridScrollBar : public QScrollBar
{
  public:
    static constexpr int FollowDelayMs = 100;

    RaceGridScrollBar(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent)
    {
        FFollow.setSingleShot(true);
        FFollow.setInterval(FollowDelayMs);
        // Not against the look last painted: a grab or render of the bar
        // paints too, but not into the window.
        QObject::connect(&FFollow, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    }

  protected:
    void sliderChange(SliderChange change) override
    {
        if (change != SliderOrientationChange && FPainted && *FPainted == Look())
            return;
        // The rows' own changes of range (and the scroll to a new row that
        // comes with them) wait for the pending repaint; the user's do not.
        const bool followsRows = change == SliderRangeChange || (change == SliderValueChange && FFollow.isActive());
        if (FPainted && followsRows && !isSliderDown() && isVisible()) {
            if (!FFollow.isActive())
                FFollow.start();
            return;
        }
        FFollow.stop();
        QScrollBar::sliderChange(change);
    }
    void paintEvent(QPaintEvent *event) override
    {
        FPainted = Look();
        QScrollBar::paintEvent(event);
    }

  private:
    struct Shown
    {
        QRect slider;
        QStyle::State state;
        QStyle::SubControls active;
        bool empty, atMinimum, atMaximum;
        bool operator==(const Shown &o) const
        {
            return slider == o.slider && state == o.state && active == o.active && empty == o.empty &&
                   atMinimum == o.atMinimum && atMaximum == o.atMaximum;
        }
    };
    Shown Look() const
    {
        QStyleOptionSlider opt;
        initStyleOption(&opt);
        return {style()->subControlRect(QStyle::CC_ScrollBar, &opt, QStyle::SC_ScrollBarSlider, this),
                opt.state,
                opt.activeSubControls,
                opt.minimum == opt.maximum,
                opt.sliderPosition == opt.minimum,
                opt.sliderPosition == opt.maximum};
    }
    std::optional<Shown> FPainted;
    QTimer FFollow;
};

} // namespace

int TvlmRaceGridView::DefaultWidth(int col)
{
    if (col < 0 || col >= RaceGridCol::Count)
        return 0;
    if (col == RaceGridCol::RFIDUp)
        return TRegForm->RFIDUploadResults ? 85 : 0;
    if (col == RaceGridCol::Sent)
        return TRegForm->UseRFIDRaceScreenAsCheckpoint ? 70 : 0;
    return DefaultWidths[size_t(col)];
}

TvlmRaceGridView::TvlmRaceGridView(TvlmDrovoraForm *form, QWidget *parent)
    : QTableView(parent), FForm(form), FProxy(new TvlmRaceGridProxy(form, this))
{
    setModel(FProxy);
    FFollowRows = new GridRowFollow(this);
    FFollowTimer = new QTimer(this);
    FFollowTimer->setSingleShot(true);
    FFollowTimer->setTimerType(Qt::PreciseTimer);
    connect(FFollowTimer, &QTimer::timeout, this, &TvlmRaceGridView::FollowInsertedRows);
    auto *delegate = new RaceGridDelegate(this);
    if (il)
        delegate->SetPictures(il->Extras);
    setItemDelegate(delegate);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAlternatingRowColors(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::white);
    pal.setColor(QPalette::AlternateBase, TvlmRaceGridProxy::BandColour);
    setPalette(pal);
    setMouseTracking(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(DefaultRowHeight);
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultSectionSize(DefaultColumnWidth);
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setSortIndicatorShown(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->viewport()->setMouseTracking(true);
    horizontalHeader()->viewport()->installEventFilter(this);
    viewport()->setAcceptDrops(true);
    FWidths.fill(0);
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, &TvlmRaceGridView::StoreColumnWidth);
    // Rows taken out leave the others as the last filter pass left them: the
    // next new row still needs no pass over all of them.
    connect(FProxy->sourceModel(), &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                if (last < FFilteredRows)
                    FFilteredRows -= last - first + 1;
            });
    setHorizontalScrollBar(new RaceGridScrollBar(Qt::Horizontal, this));
    setVerticalScrollBar(new RaceGridScrollBar(Qt::Vertical, this));
    // The scroll area lays its children out again after every change of a
    // scroll bar's range, and that raises both scroll bars, which repaints
    // them whole: once per new row of a long race. Only a bar that must
    // appear or go needs that layout.
    for (QScrollBar *bar : {horizontalScrollBar(), verticalScrollBar()}) {
        if (!disconnect(bar, SIGNAL(rangeChanged(int, int)), this, SLOT(_q_showOrHideScrollBars())))
            continue;
        const Qt::Orientation orientation = bar->orientation();
        connect(bar, &QScrollBar::rangeChanged, this, [this, bar, orientation](int min, int max) {
            const Qt::ScrollBarPolicy policy =
                orientation == Qt::Vertical ? verticalScrollBarPolicy() : horizontalScrollBarPolicy();
            const bool needed = policy == Qt::ScrollBarAlwaysOn || (policy == Qt::ScrollBarAsNeeded && min < max);
            if (needed != bar->isVisibleTo(this))
                QMetaObject::invokeMethod(this, "_q_showOrHideScrollBars", Qt::QueuedConnection);
        });
    }
    disconnect(verticalHeader(), &QHeaderView::sectionCountChanged, this, nullptr);
    connect(verticalHeader(), &QHeaderView::sectionCountChanged, this, &TvlmRaceGridView::RowCountChanged);
    connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int col) {
        if (col == RaceGridCol::EditColumns)
            RaceGridClickCell(col, -1);
        else
            RaceGridClickSort(col);
    });
    // Touch gestures on the grid are ignored.
    viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);

    FillResultStatusList(&StatusList);
    SourceFilterStates.fill(Qt::Checked);

    FAthleteEditor = new QLineEdit(viewport());
    FAthleteEditor->hide();
    FAthleteEditor->installEventFilter(this);
    connect(FAthleteEditor, &QLineEdit::textEdited, this, &TvlmRaceGridView::RaceGridEditChange);
    FStatusEditor = new QComboBox(viewport());
    FStatusEditor->setEditable(false);
    FStatusEditor->hide();
    FStatusEditor->installEventFilter(this);
    connect(FStatusEditor, &QComboBox::activated, this, [this](int item) {
        RaceGridEditChange(FStatusEditor->itemText(item));
        EditCommitted = true;
        FinishEdit();
    });

    FMemberGrid = new TvlmMemberGrid(this);
    FMemberGrid->DefaultRowHeight = DefaultRowHeight;
    // A click in the list picks the member as Enter does: the click's focus
    // goes to the editor the list belongs to, so the edit does not end first
    // with the text typed so far.
    FMemberGrid->setFocusPolicy(Qt::ClickFocus);
    FMemberGrid->setFocusProxy(FAthleteEditor);
    connect(FMemberGrid, &TvlmMemberGrid::MemberPicked, this, &TvlmRaceGridView::PickMember);
    FDrag = new TvlmRaceGridDrag(this);
}

TvlmRaceGridView::~TvlmRaceGridView() = default;

RaceGridModel *TvlmRaceGridView::Rows() const
{
    return FForm->RaceGrid();
}

int TvlmRaceGridView::SourceRow(int viewRow) const
{
    if (viewRow < 0 || viewRow >= FProxy->rowCount())
        return -1;
    return FProxy->mapToSource(FProxy->index(viewRow, 0)).row();
}

int TvlmRaceGridView::ViewRow(int sourceRow) const
{
    if (sourceRow < 0 || sourceRow >= Rows()->rowCount())
        return -1;
    return FProxy->mapFromSource(Rows()->index(sourceRow, 0)).row();
}

QString TvlmRaceGridView::CellText(int col, int viewRow) const
{
    if (viewRow < 0)
        return FProxy->HeaderText(col);
    const int row = SourceRow(viewRow);
    return row < 0 ? QString() : FProxy->DisplayText(col, row);
}

// ---- Layout, widths, filter, sort ----------------------------------------------

void TvlmRaceGridView::LayoutRaceGrid()
{
    CloseEditors();
    FMemberGrid->HideMemberGrid();
    FDrag->HideSubGrid();
    HideBalloon();
    AdvanceAfterEdit = false;
    EditingCell = false;
    EditRow = EditCol = -1;
    for (int row = 0; row < Rows()->rowCount(); ++row)
        Rows()->setRowHidden(row, false);
    FProxy->ApplyFilter();
    ApplyRaceGridColumnWidths();
    SortNow();
    scrollToTop();
    viewport()->update();
}

void TvlmRaceGridView::rowsInserted(const QModelIndex &parent, int start, int end)
{
    if (!parent.isValid() && (FFirstInsertedRow < 0 || start < FFirstInsertedRow))
        FFirstInsertedRow = start;
    QTableView::rowsInserted(parent, start, end);
}

void TvlmRaceGridView::RowCountChanged(int oldCount, int newCount)
{
    // Fewer rows, and a grid not shown, take the table's own full layout.
    if (newCount < oldCount || !isVisible()) {
        if (!FFollowDue)
            FFirstInsertedRow = -1; // the full layout repaints them
        QTableView::rowCountChanged(oldCount, newCount);
        return;
    }
    if (FFollowDue)
        return;
    FFollowDue = true;
    const qint64 since = FLastFollow.isValid() ? FLastFollow.elapsed() : FollowFrameMs;
    if (since >= FollowFrameMs) {
        QMetaObject::invokeMethod(this, &TvlmRaceGridView::FollowInsertedRows, Qt::QueuedConnection);
        return;
    }
    FFollowTimer->start(int(FollowFrameMs - since));
}

void TvlmRaceGridView::FollowInsertedRows()
{
    FFollowDue = false;
    FLastFollow.start();
    const int first = std::exchange(FFirstInsertedRow, -1);
    const int count = model()->rowCount();
    if (first < 0 || first >= count) {
        updateGeometries();
        FFollowRows->Apply();
        viewport()->update();
        return;
    }
    if (!FollowRowCount())
        updateGeometries();
    FFollowRows->Apply();
    // The rows from the first new one to the last moved or are new; a row
    // above the shown ones moved all of them. Below the last row nothing changed.
    const int top = std::max(rowViewportPosition(first), 0);
    const int bottom = std::min(rowViewportPosition(count - 1) + rowHeight(count - 1), viewport()->height());
    if (top < bottom)
        viewport()->update(QRect(0, top, viewport()->width(), bottom - top));
}

void TvlmRaceGridView::FollowNewRow()
{
    const bool downwards = FSortColumn >= 0 && FSortOrder == Qt::DescendingOrder;
    // New rows lay the grid out on the event loop's next turn: the scroll
    // waits for that, so that it reaches the new last row.
    if (FFollowRows->NewRow(downwards, EditingCell) && !FFollowDue)
        FFollowRows->Apply();
}

bool TvlmRaceGridView::FollowRowCount()
{
    // Only more rows under a scroll bar already shown, a row at a time: the
    // viewport, headers and the other scroll bar stay as they are. The range
    // is the one the table's full geometry update sets, which also lays out
    // the scroll area's children again, and that repaints both scroll bars
    // whole on every row.
    QScrollBar *bar = verticalScrollBar();
    QHeaderView *rows = verticalHeader();
    if (verticalScrollMode() != ScrollPerItem || !rows->isHidden() || !bar->isVisible() || bar->maximum() <= 0)
        return false;
    const int height = viewport()->height();
    int inViewport = 0;
    for (int shown = 0, row = rows->count() - 1; row >= 0; --row) {
        const int logical = rows->logicalIndex(row);
        if (rows->isSectionHidden(logical))
            continue;
        shown += rows->sectionSize(logical);
        if (shown > height)
            break;
        ++inViewport;
    }
    inViewport = std::max(inViewport, 1);
    bar->setRange(0, rows->count() - rows->hiddenSectionCount() - inViewport);
    bar->setPageStep(inViewport);
    return true;
}

void TvlmRaceGridView::ApplyRaceGridColumnWidths()
{
    FApplyingWidths = true;
    const int type = FForm->Engine.RaceType();
    for (int col = 0; col < RaceGridCol::EditColumns; ++col) {
        int width = FWidths[size_t(col)];
        if (col == RaceGridCol::Event && FForm->Records->IsSinglePackEvent()) {
            width = DefaultWidth(col);
        } else if (!TvlmSelectColumnsForm::IsCurrentColumnVisible(col)) {
            width = 0;
        } else if (width == 0 || width == DefaultColumnWidth) {
            width = DefaultWidth(col);
        }
        if (col == RaceGridCol::Lane && (type == 1 || type == 3 || type == 5))
            width = 0;
        FWidths[size_t(col)] = width;
        setColumnHidden(col, width == 0);
        if (width > 0)
            setColumnWidth(col, width);
    }
    FWidths[RaceGridCol::EditColumns] = EditColumnsWidth;
    setColumnHidden(RaceGridCol::EditColumns, false);
    setColumnWidth(RaceGridCol::EditColumns, EditColumnsWidth);
    FApplyingWidths = false;
}

void TvlmRaceGridView::StoreColumnWidth(int col, int, int newWidth)
{
    // A width the user sets is kept for the column at once.
    if (FApplyingWidths || col < 0 || col >= RaceGridCol::EditColumns || isColumnHidden(col) || newWidth <= 0)
        return;
    FWidths[size_t(col)] = newWidth;
}

void TvlmRaceGridView::FilterRaceGridRows()
{
    const int type = FForm->Engine.RaceType();
    const bool lapOneHidden = TRegForm->RFIDUseLapAndWaveTime && type == 3 && !TRegForm->UseRFIDRaceScreenAsCheckpoint;
    RaceGridModel *rows = Rows();
    auto hides = [&](const TriggerRef &r) {
        if (!r)
            return false;
        const quint32 box = r->source + 1;
        return (box < SourceFilterStates.size() && SourceFilterStates[box] != Qt::Checked) ||
               (lapOneHidden && r->lap == 1);
    };
    // A new time's row that the filter keeps needs no pass over all rows
    // (which made each time slower the longer the race) while the last pass
    // hid none (the boxes filter again whenever they change) and the row
    // stands where that pass would leave it: Pack grids keep new rows in
    // arrival order, the others sort again. The new row repaints as it is
    // inserted and filled; places that changed elsewhere repaint their rows.
    const bool arrivalOrder = type == 1 || type == 3;
    const int count = rows->rowCount();
    if (FAllRowsShown && count == FFilteredRows + 1 && FProxy->rowCount() == count &&
        !hides(rows->object(count - 1, RaceGridModel::ColRecord)) &&
        (arrivalOrder || FProxy->IsInSortedPlace(ViewRow(count - 1)))) {
        FFilteredRows = count;
        return;
    }
    bool anyHidden = false;
    for (int row = 0; row < rows->rowCount(); ++row) {
        const bool hide = hides(rows->object(row, RaceGridModel::ColRecord));
        anyHidden = anyHidden || hide;
        rows->setRowHidden(row, hide);
    }
    FAllRowsShown = !anyHidden;
    FFilteredRows = count;
    FProxy->ApplyFilter();
    if (type != 1 && type != 3)
        SortNow();
    viewport()->update();
}

void TvlmRaceGridView::SortNow()
{
    if (FSortColumn >= 0) {
        FProxy->sort(FSortColumn, FSortOrder);
        horizontalHeader()->setSortIndicator(FSortColumn, FSortOrder);
    } else {
        FProxy->sort(-1);
        horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    }
}

void TvlmRaceGridView::RaceGridClickSort(int col)
{
    if (col < 0 || col >= RaceGridCol::EditColumns)
        return;
    if (col != FSortColumn) {
        FSortColumn = col;
        FSortOrder = Qt::AscendingOrder;
    } else if (FSortOrder == Qt::AscendingOrder) {
        FSortOrder = Qt::DescendingOrder;
    } else {
        FSortColumn = -1;
    }
    SortNow();
    emit RaceGridSorted();
}

void TvlmRaceGridView::ScrollRaceGridToTop()
{
    scrollToTop();
    horizontalScrollBar()->setValue(0);
}

// ---- Mouse ------------------------------------------------------------------------

QRect TvlmRaceGridView::CellRectInView(int col, int sourceRow) const
{
    const QModelIndex cell = FProxy->mapFromSource(Rows()->index(sourceRow, col));
    if (!cell.isValid())
        return {};
    return visualRect(cell).translated(viewport()->pos());
}

void TvlmRaceGridView::mousePressEvent(QMouseEvent *event)
{
    if (IsEditorOpen())
        FinishEdit();
    const QPoint pos = event->position().toPoint();
    const QModelIndex cell = indexAt(pos);
    FPressPos = pos;
    FPressCol = cell.isValid() ? cell.column() : -1;
    FPressRow = cell.isValid() ? cell.row() : -1;
    FDragArmed = false;
    setFocus(Qt::MouseFocusReason);
    if (cell.isValid())
        RaceGridMouseDown(event->button(), cell.column(), cell.row());
    event->accept();
}

void TvlmRaceGridView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (FDragArmed && (event->buttons() & Qt::LeftButton) &&
        (pos - FPressPos).manhattanLength() >= QApplication::startDragDistance()) {
        FDragArmed = false;
        FDrag->StartDrag(viewport(), FPressCol, FPressRow, FPressPos);
        return;
    }
    RaceGridMouseMove(pos);
}

void TvlmRaceGridView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex cell = indexAt(event->position().toPoint());
    const bool sameCell = cell.isValid() && cell.column() == FPressCol && cell.row() == FPressRow;
    FDragArmed = false;
    if (event->button() == Qt::LeftButton && sameCell)
        RaceGridClickCell(cell.column(), cell.row());
    event->accept();
}

void TvlmRaceGridView::wheelEvent(QWheelEvent *event)
{
    // The grid does not scroll under an open editor.
    if (EditingCell) {
        event->accept();
        return;
    }
    QTableView::wheelEvent(event);
}

void TvlmRaceGridView::leaveEvent(QEvent *event)
{
    FProxy->SetHoverRow(-1);
    QTableView::leaveEvent(event);
}

void TvlmRaceGridView::dragEnterEvent(QDragEnterEvent *event)
{
    if (TDragObjectHV::FromMimeData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TvlmRaceGridView::dragMoveEvent(QDragMoveEvent *event)
{
    const QModelIndex cell = indexAt(event->position().toPoint());
    const TDragObjectHV *drag = TDragObjectHV::FromMimeData(event->mimeData());
    if (cell.isValid() && FDrag->RaceGridDragOver(drag, cell.column(), cell.row()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TvlmRaceGridView::dropEvent(QDropEvent *event)
{
    const QModelIndex cell = indexAt(event->position().toPoint());
    const TDragObjectHV *drag = TDragObjectHV::FromMimeData(event->mimeData());
    if (!cell.isValid() || !FDrag->RaceGridDragOver(drag, cell.column(), cell.row())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    FDrag->RaceGridEndDrag(cell.column(), cell.row());
}

bool TvlmRaceGridView::event(QEvent *event)
{
    // Touch gestures are marked handled and so ignored.
    if (event->type() == QEvent::Gesture)
        return true;
    return QTableView::event(event);
}

void TvlmRaceGridView::RaceGridMouseDown(Qt::MouseButton button, int col, int viewRow)
{
    AdvanceAfterEdit = false;
    EditCol = -1;
    EditRow = -1;
    const int row = SourceRow(viewRow);
    if (row < 0)
        return;
    const bool gated = Rows()->isGated();
    if (button == Qt::LeftButton) {
        if (col == RaceGridCol::Row && !CellText(col, viewRow).isEmpty()) {
            FDrag->DragRecord = Rows()->object(row, RaceGridModel::ColRecord);
            FDragArmed = FDrag->DragRecord != nullptr;
        } else if (col == RaceGridCol::Athlete) {
            if (RaceGridCanEditCell(col, row))
                OpenEditor(col, row);
        } else if (col >= RaceGridCol::LapTime && col <= RaceGridCol::RaceTime) {
            FDrag->DragRecord = Rows()->object(row, gated ? RaceGridModel::ColFirstTime : RaceGridModel::ColRecord);
            FDragArmed = FDrag->DragRecord != nullptr;
        } else if (col == RaceGridCol::Status) {
            EditCommitted = true;
            if (RaceGridCanEditCell(col, row))
                OpenEditor(col, row);
        }
    } else if (button == Qt::RightButton && col >= RaceGridCol::LapTime && col <= RaceGridCol::PlaceActual) {
        TriggerRef record = Rows()->object(row, RaceGridModel::ColFirstTime);
        if (!record)
            record = Rows()->object(row, RaceGridModel::ColRecord);
        if (!record)
            return;
        MenuRecord = record;
        MenuSource = record->source;
        MenuLap = record->lap;
        QString who = record->athlete;
        if (who.isEmpty())
            who = record->id.isEmpty() ? QStringLiteral("Unknown Member") : QStringLiteral("Member #") + record->id;
        MenuTitle = who + QStringLiteral("'s") +
                    (record->source == 0 ? QStringLiteral(" local")
                                         : QStringLiteral(" checkpoint ") + QString::number(record->source)) +
                    QStringLiteral(" lap ") + QString::number(record->lap);
        emit TimeMenuRequested(QCursor::pos());
    }
}

void TvlmRaceGridView::RaceGridClickCell(int col, int viewRow)
{
    if (viewRow < 0) {
        if (col == RaceGridCol::EditColumns) {
            if (IsEditorOpen())
                FinishEdit();
            if (vlmSelectColumnsForm)
                vlmSelectColumnsForm->ShowCurrentRaceColumns();
            FForm->Grids->ApplyColumnSelection();
            emit ColumnSelectionChanged();
        }
        return;
    }
    if (col != RaceGridCol::Record)
        return;
    const int row = SourceRow(viewRow);
    const TriggerRef record =
        Rows()->object(row, Rows()->isGated() ? RaceGridModel::ColFirstTime : RaceGridModel::ColRecord);
    if (!record)
        return;
    if (record->recordMark == 2)
        record->recordMark = 1;
    else if (record->recordMark == 1)
        record->recordMark = 2;
    Rows()->refreshRow(row);
}

// ---- Hover hints ----------------------------------------------------------------

TvlmRaceGridView::HoverHint TvlmRaceGridView::HintForCell(int col, int viewRow) const
{
    HoverHint hint;
    if (viewRow < 0) {
        static const std::array<std::pair<const char *, const char *>, 5> headers{{
            {"Lap/Course/Age/Gender/Category Placing",
             "Place for member dependant on Lap,\nCourse, Age, Gender and Category\n"},
            {"Lap/Course/Gender Placing", "Place for member dependant on Lap,\nCourse and Gender\n"},
            {"Lap/Course/Category Placing", "Place for member dependant on Lap,\nCourse and Category\n"},
            {"Lap/Course Placing", "Place for member dependant on Lap\nand Course\n"},
            {"Outright Placing", "Place for member independant of Lap,\nCourse, Gender and Category\n"},
        }};
        if (col >= RaceGridCol::PlaceActual && col <= RaceGridCol::PlaceOutright) {
            hint.title = QString::fromLatin1(headers[size_t(col - RaceGridCol::PlaceActual)].first);
            hint.text = QString::fromLatin1(headers[size_t(col - RaceGridCol::PlaceActual)].second);
        }
        hint.handCursor = col == RaceGridCol::EditColumns;
        return hint;
    }
    const int row = SourceRow(viewRow);
    const TriggerRef record = FProxy->ShownRecord(row);
    if (!record)
        return hint;
    const QString event = FForm->Records->GetEventName(*record);
    if (col == RaceGridCol::PB) {
        hint.title = record->athlete.isEmpty() ? QStringLiteral("Personal Best")
                                               : record->athlete + QStringLiteral("'s Personal Best");
        const QString pb = vlmPersonalBestForm
                               ? vlmPersonalBestForm->GetMemberPBText(event, record->locationGuid, record->guid)
                               : QString();
        hint.text = pb.isEmpty() ? QStringLiteral("No Current Personal Best") : QStringLiteral("Current PB: ") + pb;
        hint.handCursor = true;
    } else if (col == RaceGridCol::Record) {
        hint.title = QStringLiteral("Record");
        const s_centre_data_ptr best =
            vlmCentreRecordsForm
                ? vlmCentreRecordsForm->FindRecord(event, record->gender, record->age, record->locationGuid)
                : s_centre_data_ptr();
        hint.text = best && !best->result.isEmpty() ? QStringLiteral("Current Record: ") + best->result
                                                    : QStringLiteral("No Current Record");
        if (best && !best->locationName.isEmpty())
            hint.text += QStringLiteral("\nLocation: ") + best->locationName;
        if (record->recordMark == 1)
            hint.text += QStringLiteral("\nClick to invalidate\n");
        else if (record->recordMark == 2)
            hint.text += QStringLiteral("\nClick to validate\n");
        hint.handCursor = true;
    }
    return hint;
}

void TvlmRaceGridView::HideBalloon()
{
    if (FBalloonShown)
        QToolTip::hideText();
    FBalloonShown = false;
    FBalloonText.clear();
    FBalloonCell = QPoint(-2, -2);
}

void TvlmRaceGridView::RaceGridMouseMove(const QPoint &pos)
{
    FDrag->HideSubGrid();
    const QModelIndex index = indexAt(pos);
    const QPoint cell = index.isValid() ? QPoint(index.column(), index.row()) : QPoint(-2, -2);
    FProxy->SetHoverRow(index.isValid() ? SourceRow(index.row()) : -1);
    if (FBalloonShown) {
        // The balloon stays while the mouse stays in its cell.
        if (cell != FBalloonCell) {
            HideBalloon();
            viewport()->unsetCursor();
        }
        return;
    }
    if (!index.isValid())
        return;
    FBalloonCell = cell;
    viewport()->unsetCursor();
    const int col = index.column();
    const int row = SourceRow(index.row());
    if ((col == RaceGridCol::WaveTime || col == RaceGridCol::RaceTime) && Rows()->isGated() &&
        Rows()->object(row, RaceGridModel::ColFirstTime + 1) && !FDrag->TimeDragActive)
        FDrag->ShowSubGrid(col, row);
    const HoverHint hint = HintForCell(col, index.row());
    if (hint.handCursor)
        viewport()->setCursor(Qt::PointingHandCursor);
    if (hint.shown()) {
        FBalloonText = hint.title + QLatin1Char('\n') + hint.text;
        FBalloonShown = true;
        const QRect rect = visualRect(index);
        QToolTip::showText(viewport()->mapToGlobal(rect.bottomLeft()), FBalloonText, viewport(), rect);
    }
}

bool TvlmRaceGridView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const auto *move = static_cast<QMouseEvent *>(event);
            const int col = horizontalHeader()->logicalIndexAt(move->position().toPoint());
            const QPoint cell(col, -1);
            if (FBalloonShown && cell != FBalloonCell)
                HideBalloon();
            if (!FBalloonShown && col >= 0) {
                FBalloonCell = cell;
                const HoverHint hint = HintForCell(col, -1);
                horizontalHeader()->viewport()->setCursor(hint.handCursor ? Qt::PointingHandCursor : Qt::ArrowCursor);
                if (hint.shown()) {
                    FBalloonText = hint.title + QLatin1Char('\n') + hint.text;
                    FBalloonShown = true;
                    QToolTip::showText(move->globalPosition().toPoint(), FBalloonText, horizontalHeader());
                }
            }
        } else if (event->type() == QEvent::Leave) {
            HideBalloon();
        }
        return false;
    }
    if (watched == FAthleteEditor || watched == FStatusEditor) {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            return RaceGridKeyDown(key->key(), key->modifiers());
        }
        if (event->type() == QEvent::FocusOut) {
            const auto *focus = static_cast<QFocusEvent *>(event);
            // Focus leaving the editor ends the edit; its own drop-down does not.
            if (focus->reason() != Qt::PopupFocusReason && !FFinishing && static_cast<QWidget *>(watched)->isVisible())
                FinishEdit();
        }
    }
    return QTableView::eventFilter(watched, event);
}

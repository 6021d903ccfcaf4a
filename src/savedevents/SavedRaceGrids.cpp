/*
 * Builds the grid area of the saved-events screen and switches between its four tables: race,
 * consolidated, missing entries and day summary. They share one column, and the Show methods hide
 * the other tables before showing their own, so at most one is visible. Clicks on the layout tabs,
 * the check box and race ids leave as signals, while the end of an edit in the missing-entries
 * table calls MissingEditKey. Mouse events of the consolidated header are caught by an event
 * filter here, and header changes in its model lead back to ApplyConsolidatedWidths, which keeps
 * the last fixed widths it was given.
 */
#include "savedevents/SavedRaceGrids.h"

#include "core/Registry.h"
#include "racescreen/RaceSourceStrip.h"
#include "savedevents/SavedConsolidatedHeader.h"
#include "savedevents/SavedConsolidatedModel.h"
#include "savedevents/SavedRaceGridView.h"
#include "savedevents/SavedSummaryGrid.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The missing-entries grid's cells: the Athlete cells awaiting a member are
// framed; the keys that end an edit say where the editor goes next.
class SavedMissingDelegate : public QStyledItemDelegate
{
  public:
    SavedMissingDelegate(TSavedRaceGrids *grids) : QStyledItemDelegate(grids), Grids(grids) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The base class draws first, as its background would otherwise cover the frame.
        QStyledItemDelegate::paint(painter, option, index);
        // Column 2 of the same row decides: an Athlete cell is framed only while that cell holds
        // text.
        if (index.column() != SavedMissingModel::AthleteColumn || index.siblingAtColumn(2).data().toString().isEmpty())
            return;
        painter->save();
        painter->setPen(QColor(0x4B, 0xAC, 0xC6));
        painter->setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel past the width and height given to drawRect. For a
        // cell of 150 by 22 the call gets 149 by 21, which keeps the right and bottom lines inside
        // the cell.
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }

  protected:
    // Takes over Enter, Return, Tab and Shift+Tab from the base class, which would commit by
    // itself and let Tab move the editor to the neighbouring cell. Other keys, such as Escape, go
    // on to the base class and do not reach MissingEditKey.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *editor = qobject_cast<QWidget *>(object);
        if (editor && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
                // The handler runs before the commit, so the model still holds the old text at
                // this point. Its second argument is true for Shift+Tab alone, which Qt reports as
                // Key_Backtab.
                if (Grids->MissingEditKey)
                    Grids->MissingEditKey(true, key == Qt::Key_Backtab);
                emit commitData(editor);
                // NoHint keeps the view from opening another editor, as the next cell is left to
                // MissingEditKey.
                emit closeEditor(editor, QAbstractItemDelegate::NoHint);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

  private:
    TSavedRaceGrids *Grids;
};

} // namespace

// The position is the entry's number throughout: 0 is all sources, 1 the finish, and CP<n> sits at
// n + 1, so CP3 is entry 4. Reordering the list would shift the ticks that ReadSourceFilter copies
// by index.
const QStringList TSavedRaceGrids::SourceFilterNames{
    QStringLiteral("All"), QStringLiteral("Finish"), QStringLiteral("CP1"), QStringLiteral("CP2"),
    QStringLiteral("CP3"), QStringLiteral("CP4"),    QStringLiteral("CP5"), QStringLiteral("CP6"),
    QStringLiteral("CP7"), QStringLiteral("CP8"),    QStringLiteral("CP9"), QStringLiteral("CP10")};

TSavedRaceGrids::TSavedRaceGrids(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("PanelRaceGrid"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 0, 10, 0);

    auto *layoutRow = new QHBoxLayout;
    LabelLayout = new QLabel(QStringLiteral("Layout:"), this);
    LabelLayout->setObjectName(QStringLiteral("LabelLayout"));
    LayoutTabs = new QTabBar(this);
    LayoutTabs->setObjectName(QStringLiteral("LayoutTabs"));
    LayoutTabs->addTab(QStringLiteral("List"));
    LayoutTabs->addTab(QStringLiteral("Consolidated"));
    LayoutTabs->setExpanding(false);
    CheckBoxUseFirstFinishForPlaces = new QCheckBox(QStringLiteral("Use first finish time for places"), this);
    CheckBoxUseFirstFinishForPlaces->setObjectName(QStringLiteral("CheckBoxUseFirstFinishForPlaces"));
    CheckBoxUseFirstFinishForPlaces->setChecked(true);
    CheckBoxUseFirstFinishForPlaces->hide();
    layoutRow->addWidget(LabelLayout);
    layoutRow->addWidget(LayoutTabs);
    layoutRow->addSpacing(20);
    layoutRow->addWidget(CheckBoxUseFirstFinishForPlaces);
    layoutRow->addStretch(1);
    column->addLayout(layoutRow);
    // Both connections use signals of user clicks, so setCurrentIndex or setChecked called from
    // code does not come back as a choice. tabBarClicked also fires for the tab already chosen,
    // and gives -1 for a click beside the tabs.
    connect(LayoutTabs, &QTabBar::tabBarClicked, this, &TSavedRaceGrids::LayoutChosen);
    connect(CheckBoxUseFirstFinishForPlaces, &QCheckBox::clicked, this, &TSavedRaceGrids::UseFirstFinishClicked);

    auto *strip = new QHBoxLayout;
    LabelSourceTabs = new QLabel(QStringLiteral("Filter by Source:"), this);
    LabelSourceTabs->setObjectName(QStringLiteral("LabelSourceTabs"));
    PanelSource = new RaceSourceStrip(SourceFilterNames, this);
    strip->addWidget(LabelSourceTabs);
    strip->addWidget(PanelSource, 1);
    column->addLayout(strip);
    connect(PanelSource, &RaceSourceStrip::FilterChanged, this, &TSavedRaceGrids::SourceFilterChanged);

    RaceModel = new SavedRaceGridProxy(this);
    RaceGrid = new TSavedRaceGridView(RaceModel, this);
    MissingModel = new SavedMissingModel(this);
    RaceGridMissing = new QTableView(this);
    RaceGridMissing->setObjectName(QStringLiteral("RaceGridMissing"));
    RaceGridMissing->setModel(MissingModel);
    RaceGridMissing->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                     QAbstractItemView::AnyKeyPressed);
    // A view does not own its delegate; the parent given to the delegate's constructor frees it.
    RaceGridMissing->setItemDelegate(new SavedMissingDelegate(this));
    RaceGridMissing->horizontalHeader()->setSectionsClickable(true);
    connect(RaceGridMissing->horizontalHeader(), &QHeaderView::sectionClicked, MissingModel,
            &SavedMissingModel::SortByColumn);
    // A press on an Athlete cell opens its editor at once; a click on a race
    // id opens the race.
    connect(RaceGridMissing, &QTableView::pressed, this, [this](const QModelIndex &index) {
        // The flag is tested first because edit() on a cell that is not editable fails with a
        // warning.
        if (index.column() == SavedMissingModel::AthleteColumn && (index.flags() & Qt::ItemIsEditable))
            RaceGridMissing->edit(index);
    });
    connect(RaceGridMissing, &QTableView::clicked, this, [this](const QModelIndex &index) {
        // The table shows MissingModel directly, with no proxy between, so the view's row is also
        // the model's row.
        if (index.column() == 0)
            emit MissingRaceClicked(index.row());
    });
    RaceGridMissing->setSelectionBehavior(QAbstractItemView::SelectRows);
    RaceGridMissing->verticalHeader()->hide();
    RaceGridMissing->verticalHeader()->setDefaultSectionSize(22);
    RaceGridMissing->setAlternatingRowColors(true);
    RaceGridMissing->setFrameShape(QFrame::NoFrame);
    const int widths[] = {80, 90, 80, 70, 70, 100, 150};
    for (int c = 0; c < 7; ++c)
        RaceGridMissing->setColumnWidth(c, widths[c]);
    ConsolidatedModel = new SavedConsolidatedModel(this);
    RaceGridConsolidated = new QTableView(this);
    RaceGridConsolidated->setObjectName(QStringLiteral("RaceGridConsolidated"));
    // The header is replaced before its height, clickable sections and event filter are set, since
    // those belong to the header object and would go with the old one.
    RaceGridConsolidated->setHorizontalHeader(new SavedConsolidatedHeader(RaceGridConsolidated));
    RaceGridConsolidated->setModel(ConsolidatedModel);
    RaceGridConsolidated->setEditTriggers(QAbstractItemView::NoEditTriggers);
    RaceGridConsolidated->setSelectionMode(QAbstractItemView::NoSelection);
    RaceGridConsolidated->verticalHeader()->hide();
    RaceGridConsolidated->verticalHeader()->setDefaultSectionSize(TSavedRaceGridView::RowHeight);
    RaceGridConsolidated->horizontalHeader()->setFixedHeight(TSavedRaceGridView::RowHeight);
    RaceGridConsolidated->horizontalHeader()->setSectionsClickable(true);
    // The filter sits on the viewport because a scroll area, which a header is, receives its mouse
    // events there.
    RaceGridConsolidated->horizontalHeader()->viewport()->installEventFilter(this);
    connect(ConsolidatedModel, &QAbstractItemModel::headerDataChanged, this,
            [this] { ApplyConsolidatedWidths(m_fixedWidths); });
    column->addWidget(RaceGrid);
    column->addWidget(RaceGridConsolidated);
    column->addWidget(RaceGridMissing);
    RaceGridSummary = new TSavedSummaryGrid(this);
    column->addWidget(RaceGridSummary);
    // Comes last, as it touches every table, both strip widgets and two of the models, which must
    // exist by now. Without it the children would appear together with their parent.
    HideGrids();
}

void TSavedRaceGrids::ShowConsolidatedGrid()
{
    RaceGridSummary->hide();
    RaceGrid->hide();
    RaceGridMissing->hide();
    LabelSourceTabs->hide();
    PanelSource->hide();
    CheckBoxUseFirstFinishForPlaces->show();
    RaceGridConsolidated->show();
}

// Works out each column's width, with 0 meaning hidden. A fixed column takes its entry of
// fixedWidths if the settings choose it, so column 0 with an entry of 95 becomes 95 wide or
// disappears. The later columns have two possible widths and are not hidden. The headerDataChanged
// connection passes m_fixedWidths itself, which makes the first assignment a harmless copy onto
// itself.
void TSavedRaceGrids::ApplyConsolidatedWidths(const std::array<int, 12> &fixedWidths)
{
    m_fixedWidths = fixedWidths;
    QTableView *grid = RaceGridConsolidated;
    for (int c = 0; c < ConsolidatedModel->columnCount(); ++c) {
        int width = 0;
        // Without TRegForm the choice cannot be read, and all fixed columns are hidden.
        if (c < SavedConsolidatedModel::FixedColumns)
            width = TRegForm && TRegForm->GetRFIDConsolidatedColumn(c) ? fixedWidths[size_t(c)] : 0;
        else
            width = ConsolidatedModel->IsCollapsed(c) ? SavedConsolidatedModel::CollapsedWidth
                                                      : SavedConsolidatedModel::ExpandedWidth;
        grid->setColumnHidden(c, width == 0);
        if (width > 0)
            grid->setColumnWidth(c, width);
    }
}

// Replaces the header's own mouse handling: a left release on a column's button toggles the
// column, and one elsewhere on an open column sorts by it. Presses and releases are both consumed,
// so the header starts no resize or selection of its own.
bool TSavedRaceGrids::eventFilter(QObject *watched, QEvent *event)
{
    QHeaderView *header = RaceGridConsolidated->horizontalHeader();
    if (watched == header->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *release = static_cast<QMouseEvent *>(event);
        const QPoint at = release->position().toPoint();
        const int col = header->logicalIndexAt(at);
        if (col < 0 || release->button() != Qt::LeftButton)
            return true;
        const int right = header->sectionViewportPosition(col) + header->sectionSize(col);
        // The button is the last CollapsedWidth pixels of the section. With a left edge at 100, a
        // size of 80 and a button of 20, it would start at 160. A collapsed column is given just
        // that width, so a click across it opens it again. Fixed columns have no button.
        if (col >= SavedConsolidatedModel::FixedColumns && at.x() >= right - SavedConsolidatedModel::CollapsedWidth) {
            // The column's button: collapse or expand.
            ConsolidatedModel->ToggleCollapsed(col);
        } else if (!ConsolidatedModel->IsCollapsed(col)) {
            // Taken before sorting, so that the rows and the indicator rest on the same answer. A
            // newly clicked column starts ascending, a second click gives descending and a third
            // ascending again.
            const bool again = ConsolidatedModel->SortColumn() == col;
            ConsolidatedModel->SortRows(col, again && header->sortIndicatorOrder() == Qt::AscendingOrder
                                                 ? Qt::DescendingOrder
                                                 : Qt::AscendingOrder);
            // The indicator is set after the rows are sorted because SortRows' order is read from
            // it. Set first, it would already be flipped, and the rows would run against the
            // arrow.
            header->setSortIndicator(col, again && header->sortIndicatorOrder() == Qt::AscendingOrder
                                              ? Qt::DescendingOrder
                                              : Qt::AscendingOrder);
        }
        return true;
    }
    if (watched == header->viewport() && event->type() == QEvent::MouseButtonPress)
        return true;
    return QWidget::eventFilter(watched, event);
}

// Leaves the filter strip as it finds it: after a view that hid the strip,
// RefreshSourceFilterCaptions brings it back.
void TSavedRaceGrids::ShowRaceGrid()
{
    RaceGridSummary->hide();
    RaceGridConsolidated->hide();
    CheckBoxUseFirstFinishForPlaces->hide();
    RaceGridMissing->hide();
    MissingModel->SetRows({});
    RaceGrid->show();
}

void TSavedRaceGrids::ShowMissingEntries(const QList<s_missing_entry> &rows)
{
    RaceGridSummary->hide();
    RaceGrid->hide();
    RaceGridConsolidated->hide();
    CheckBoxUseFirstFinishForPlaces->hide();
    LabelSourceTabs->hide();
    PanelSource->hide();
    // The race model is reset as well as hidden, so a later ShowRaceGrid needs it filled again.
    RaceModel->Reset(0, 0, false);
    MissingModel->SetRows(rows);
    RaceGridMissing->show();
}

// Also resets the race model and empties the missing-entries model, but leaves the consolidated
// model's rows alone. The layout tabs stay visible.
void TSavedRaceGrids::HideGrids()
{
    RaceGridSummary->hide();
    RaceGrid->hide();
    RaceGridConsolidated->hide();
    CheckBoxUseFirstFinishForPlaces->hide();
    RaceGridMissing->hide();
    LabelSourceTabs->hide();
    PanelSource->hide();
    RaceModel->Reset(0, 0, false);
    MissingModel->SetRows({});
}

// Goes through HideGrids, so changing to the summary drops the race and missing-entries rows too.
void TSavedRaceGrids::ShowSummaryGrid()
{
    HideGrids();
    RaceGridSummary->show();
}

// Adding 1 turns a checkpoint number into its place in SourceFilterNames: 3 becomes 4, the entry
// of CP3, and 0 becomes 1, the finish.
void TSavedRaceGrids::RefreshSourceFilterCaptions(int highestSource)
{
    PanelSource->ShowTabs(highestSource + 1);
    PanelSource->LayoutTabs();
    LabelSourceTabs->show();
    PanelSource->show();
}

// Copies by index, so entry i of the strip and slot i of Ticked must mean the same source.
void TSavedRaceGrids::ReadSourceFilter()
{
    for (int i = 0; i < int(RaceModel->Ticked.size()); ++i)
        RaceModel->Ticked[size_t(i)] = PanelSource->IsSourceTicked(i);
}

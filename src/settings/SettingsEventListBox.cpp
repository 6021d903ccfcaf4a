/*
 * Shows the catalogue's events as a two-level tree, groups over events, and writes Sprint and Pack
 * ticks straight into the type byte of the event in TRegForm. EventListGroups decides which events
 * appear and in what order, and FillEventListGrid turns its result into rows that carry the
 * catalogue index. Mouse presses are caught by an event filter on the viewport, keyboard ticks
 * come through itemChanged, and both end in ToggleEventBit. The buttons change the catalogue first
 * and then refill the grid from it, so the store and not the grid holds the truth. Ticks and
 * buttons alike report through SelectionChanged.
 */
#include "settings/SettingsEventListBox.h"

#include "core/Registry.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The catalogue index is kept under this role in column 0 of event rows. Group rows have no such
// data, so toInt() gives 0 for them, which cannot be a listed index because the listing starts at
// 1.
constexpr int IndexRole = Qt::UserRole + 1;

// Draws the Sprint and Pack boxes in the middle of their cells.
class CentredCheckDelegate : public QStyledItemDelegate
{
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QVariant state = index.data(Qt::CheckStateRole);
        if (!state.isValid()) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QWidget *view = option.widget;
        QStyle *style = view ? view->style() : QApplication::style();
        // The indicator's size is asked for while the option still has its check feature. The
        // feature is then removed so that the style draws the cell without a second box at the
        // usual place.
        const QRect indicator = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &cell, view);
        cell.features &= ~QStyleOptionViewItem::HasCheckIndicator;
        style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, view);
        QStyleOptionViewItem box = option;
        // Half the indicator is taken off the cell's centre. A cell 95 wide and 20 high at (230,
        // 0) has its centre at (277, 9), so a 13 by 13 indicator starts at (271, 3).
        box.rect =
            QRect(option.rect.center() - QPoint(indicator.width() / 2, indicator.height() / 2), indicator.size());
        box.state = box.state & ~QStyle::State_HasFocus;
        box.state |= state.toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
        style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, painter, view);
    }
};

} // namespace

SettingsEventListBox::SettingsEventListBox(QWidget *owner) : QGroupBox(owner)
{
    setObjectName(QStringLiteral("BoxEventList"));
    auto *column = new QVBoxLayout(this);
    EventListGrid = new QTreeWidget(this);
    EventListGrid->setObjectName(QStringLiteral("EventListGrid"));
    EventListGrid->setColumnCount(6);
    EventListGrid->setHeaderLabels({QString(), QStringLiteral("Event Name"), QStringLiteral("Sprint"),
                                    QStringLiteral("Pack"), QStringLiteral("Category"), QString()});
    const int widths[6] = {30, 200, 95, 95, 0, 0};
    for (int c = 0; c < 6; ++c)
        EventListGrid->setColumnWidth(c, widths[c]);
    EventListGrid->setColumnHidden(4, true);
    EventListGrid->setColumnHidden(5, true);
    EventListGrid->header()->setDefaultAlignment(Qt::AlignCenter);
    EventListGrid->header()->setSectionsMovable(false);
    EventListGrid->header()->setStretchLastSection(false);
    // The view does not take ownership of a column delegate; having the grid as parent is what
    // gets it deleted.
    EventListGrid->setItemDelegateForColumn(SprintColumn, new CentredCheckDelegate(EventListGrid));
    EventListGrid->setItemDelegateForColumn(PackColumn, new CentredCheckDelegate(EventListGrid));
    EventListGrid->setSelectionMode(QAbstractItemView::NoSelection);
    EventListGrid->setSelectionBehavior(QAbstractItemView::SelectItems);
    EventListGrid->setRootIsDecorated(true);
    EventListGrid->setUniformRowHeights(true);
    // A scroll area receives its mouse events on the viewport, so the filter has to sit there and
    // not on the grid itself.
    EventListGrid->viewport()->installEventFilter(this);
    connect(EventListGrid, &QTreeWidget::itemChanged, this, &SettingsEventListBox::EventListGridItemChanged);
    column->addWidget(EventListGrid, 1);

    auto *buttons = new QHBoxLayout;
    auto button = [this, buttons](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    ButtonSetDefault = button("ButtonSetDefault", QStringLiteral("Default"));
    ButtonClearGated = button("ButtonClearGated", QStringLiteral("Clear Sprint"));
    ButtonClearNonGated = button("ButtonClearNonGated", QStringLiteral("Clear Pack"));
    ButtonClearField = button("ButtonClearField", QStringLiteral("Clear Field"));
    ButtonShowAdvanced = button("ButtonShowAdvanced", QStringLiteral("Advanced Options >>"));
    // Field events are chosen elsewhere; the advanced options open by widening the window.
    ButtonClearField->hide();
    ButtonShowAdvanced->hide();
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(ButtonSetDefault, &QPushButton::clicked, this, &SettingsEventListBox::ButtonSetDefaultClick);
    connect(ButtonClearGated, &QPushButton::clicked, this, &SettingsEventListBox::ButtonClearGatedClick);
    connect(ButtonClearNonGated, &QPushButton::clicked, this, &SettingsEventListBox::ButtonClearNonGatedClick);
}

QList<s_event_list_group> SettingsEventListBox::EventListGroups(const TTRegForm &store)
{
    const int count = store.NewEventCount;
    // One sub-category anywhere in the catalogue switches the whole list to grouping by
    // sub-category. The scan checks neither name nor centre, so entries skipped below count here
    // as well.
    bool anySubCategory = false;
    for (int i = 1; i < count && !anySubCategory; ++i)
        anySubCategory = !store.GetEvent(i).subCategory.isEmpty();

    QList<s_event_list_group> groups;
    for (int i = 1; i < count; ++i) {
        const s_event_entry e = store.GetEvent(i);
        if (e.name.isEmpty())
            continue;
        if (!e.centre_guid.isEmpty() && e.centre_guid != store.CentreGUID)
            continue; // another centre's event
        if (e.useStatus == QLatin1String("NO"))
            continue;
        if (anySubCategory && e.subCategory.isEmpty())
            continue;
        s_event_list_row row;
        row.index = i;
        row.name = e.name;
        row.sprint = (e.type & EventTypeGated) != 0;
        row.pack = (e.type & EventTypeNonGated) != 0;
        row.category = anySubCategory ? e.subCategory : QStringLiteral("All");
        // The index as text stands in for a missing view order, so entry 12 without one sorts as
        // "12" among the order texts of the others.
        row.order = e.viewOrder.isEmpty() ? QString::number(i) : e.viewOrder;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const s_event_list_group &g) { return g.category == row.category; });
        if (group == groups.end()) {
            groups.append({row.category, {}});
            // append may move the list's storage, so the iterator is taken anew; the new group is
            // the last one.
            group = groups.end() - 1;
        }
        group->rows.append(row);
    }
    std::stable_sort(groups.begin(), groups.end(), [](const s_event_list_group &a, const s_event_list_group &b) {
        return QString::compare(a.category, b.category) < 0;
    });
    // Character by character, as the grid sorts: "10" before "2".
    for (s_event_list_group &g : groups)
        std::stable_sort(g.rows.begin(), g.rows.end(), [](const s_event_list_row &a, const s_event_list_row &b) {
            return QString::compare(a.order, b.order) < 0;
        });
    return groups;
}

quint8 SettingsEventListBox::ToggleEventBit(TTRegForm &store, int index, quint8 mask)
{
    s_event_entry e = store.GetEvent(index);
    // Integer promotion makes ~mask an int, hence the casts back to a byte. With mask 2, type 3
    // becomes 1 and type 1 becomes 3.
    e.type = (e.type & mask) ? quint8(e.type & ~mask) : quint8(e.type | mask);
    store.SetEvent(index, e);
    return e.type;
}

void SettingsEventListBox::ClearEventBit(TTRegForm &store, quint8 mask)
{
    // Starts at 1 like the listing, so entry 0 is not touched. The entry is changed in a local
    // copy and counts only once SetEvent has put it back.
    for (int i = 1; i < store.NewEventCount; ++i) {
        s_event_entry e = store.GetEvent(i);
        e.type = quint8(e.type & ~mask);
        store.SetEvent(i, e);
    }
}

void SettingsEventListBox::RestoreUntickedDefaults(TTRegForm &store, bool anySprint, bool anyPack)
{
    // With nothing ticked at all, one call restores the selection and the separate restores are
    // passed over. With Sprint ticked and Pack empty, the Sprint choice is kept and the non-gated
    // and field defaults come back.
    if (!anySprint && !anyPack) {
        store.RestoreDefaultEventSelection();
        return;
    }
    if (!anySprint)
        store.RestoreDefaultGatedEvents();
    if (!anyPack)
        store.RestoreDefaultNonGatedEvents();
    // Field events are not chosen on this tab.
    store.RestoreDefaultFieldEvents();
}

void SettingsEventListBox::FillEventListGrid()
{
    // Building a row sets texts and check states, which would raise itemChanged and reach
    // EventListGridItemChanged as if the user had ticked something. The rebuild deletes the old
    // items, so a pointer from RowOfEvent must not be kept across a fill.
    const QSignalBlocker quiet(EventListGrid);
    EventListGrid->clear();
    if (!TRegForm)
        return;
    QFont bold = EventListGrid->font();
    bold.setBold(true);
    for (const s_event_list_group &g : EventListGroups(*TRegForm)) {
        auto *category = new QTreeWidgetItem(EventListGrid);
        category->setText(1, g.category);
        category->setText(4, g.category);
        for (int c = 0; c < 6; ++c)
            category->setFont(c, bold);
        category->setFlags(Qt::ItemIsEnabled);
        for (const s_event_list_row &r : g.rows) {
            auto *item = new QTreeWidgetItem(category);
            item->setData(0, IndexRole, r.index);
            item->setText(1, r.name);
            item->setCheckState(SprintColumn, r.sprint ? Qt::Checked : Qt::Unchecked);
            item->setCheckState(PackColumn, r.pack ? Qt::Checked : Qt::Unchecked);
            item->setText(4, r.category);
            item->setText(5, r.order);
            // Space on a Sprint or Pack cell ticks it like a press does.
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        }
        category->setExpanded(false);
    }
}

QTreeWidgetItem *SettingsEventListBox::RowOfEvent(int index) const
{
    for (int g = 0; g < EventListGrid->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = EventListGrid->topLevelItem(g);
        for (int r = 0; r < group->childCount(); ++r)
            if (group->child(r)->data(0, IndexRole).toInt() == index)
                return group->child(r);
    }
    return nullptr;
}

// Reads the grid and not the catalogue, so it knows only the listed events and needs a filled
// grid; an empty one gives false.
bool SettingsEventListBox::AnyTicked(int column) const
{
    for (int g = 0; g < EventListGrid->topLevelItemCount(); ++g) {
        QTreeWidgetItem *group = EventListGrid->topLevelItem(g);
        for (int r = 0; r < group->childCount(); ++r)
            if (group->child(r)->checkState(column) == Qt::Checked)
                return true;
    }
    return false;
}

void SettingsEventListBox::EventListGridMouseDown(Qt::MouseButton button, const QPoint &viewportPos)
{
    if (button != Qt::LeftButton || !TRegForm)
        return;
    QTreeWidgetItem *item = EventListGrid->itemAt(viewportPos);
    const int column = EventListGrid->columnAt(viewportPos.x());
    if (!item || !item->parent() || (column != SprintColumn && column != PackColumn))
        return; // not an event's Sprint or Pack cell
    const int index = item->data(0, IndexRole).toInt();
    if (index <= 0)
        return;
    const quint8 mask = column == SprintColumn ? EventTypeGated : EventTypeNonGated;
    const quint8 type = ToggleEventBit(*TRegForm, index, mask);
    {
        // Without the blocker the new state would come back through itemChanged, and
        // SelectionChanged would be emitted twice for one press.
        const QSignalBlocker quiet(EventListGrid);
        item->setCheckState(column, (type & mask) ? Qt::Checked : Qt::Unchecked);
    }
    emit SelectionChanged();
}

void SettingsEventListBox::EventListGridItemChanged(QTreeWidgetItem *item, int column)
{
    // Only the keyboard gets here: presses are taken before the grid sees them.
    if (!TRegForm || !item || !item->parent() || (column != SprintColumn && column != PackColumn))
        return;
    const int index = item->data(0, IndexRole).toInt();
    if (index <= 0)
        return;
    const quint8 mask = column == SprintColumn ? EventTypeGated : EventTypeNonGated;
    const bool ticked = item->checkState(column) == Qt::Checked;
    // The grid has already changed the box by now, so the bit is toggled only when it differs from
    // the box; a blind toggle would undo a bit that already matches.
    if (ticked != bool(TRegForm->GetEvent(index).type & mask))
        ToggleEventBit(*TRegForm, index, mask);
    emit SelectionChanged();
}

bool SettingsEventListBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != EventListGrid->viewport())
        return QGroupBox::eventFilter(watched, event);
    const QEvent::Type t = event->type();
    // The second press of a double click arrives as its own event type, so it has to be caught
    // here too.
    if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick)
        return QGroupBox::eventFilter(watched, event);
    auto *mouse = static_cast<QMouseEvent *>(event);
    const QPoint at = mouse->position().toPoint();
    QTreeWidgetItem *item = EventListGrid->itemAt(at);
    const int column = EventListGrid->columnAt(at.x());
    // Worked out before the press is handled, because a slot of SelectionChanged may refill the
    // grid and so delete the item.
    const bool boxCell = item && item->parent() && (column == SprintColumn || column == PackColumn);
    if (t == QEvent::MouseButtonPress)
        EventListGridMouseDown(mouse->button(), at);
    // The press has ticked the box; the grid's own click handling would tick it back.
    return boxCell || QGroupBox::eventFilter(watched, event);
}

void SettingsEventListBox::ButtonSetDefaultClick()
{
    ButtonSetDefault->setEnabled(false);
    if (TRegForm)
        TRegForm->RestoreDefaultEventSelection();
    FillEventListGrid();
    emit SelectionChanged();
    ButtonSetDefault->setEnabled(true);
}

// The catalogue is changed before the refill that reads it, and the refill leaves the groups
// collapsed. The buttons stay disabled until the slots called directly by SelectionChanged have
// returned, so a click cannot start a second clear inside this one.
void SettingsEventListBox::clearBit(quint8 mask)
{
    for (QPushButton *b : {ButtonClearGated, ButtonClearNonGated, ButtonClearField})
        b->setEnabled(false);
    if (TRegForm)
        ClearEventBit(*TRegForm, mask);
    FillEventListGrid();
    emit SelectionChanged();
    for (QPushButton *b : {ButtonClearGated, ButtonClearNonGated, ButtonClearField})
        b->setEnabled(true);
}

void SettingsEventListBox::ButtonClearGatedClick()
{
    clearBit(EventTypeGated);
}

void SettingsEventListBox::ButtonClearNonGatedClick()
{
    clearBit(EventTypeNonGated);
}

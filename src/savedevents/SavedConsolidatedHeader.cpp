/*
 * Paints one horizontal header section: it asks the model for the column's button text through
 * HeaderButtonRole, leaves columns without one to QHeaderView, and for the rest draws frame,
 * caption and button in that order.
 */
#include "savedevents/SavedConsolidatedHeader.h"

#include "savedevents/SavedConsolidatedModel.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>

SavedConsolidatedHeader::SavedConsolidatedHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent) {}

void SavedConsolidatedHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    const QString button =
        model() ? model()->headerData(logicalIndex, orientation(), SavedConsolidatedModel::HeaderButtonRole).toString()
                : QString();
    // Having no model also ends here, so the model() call below needs no null check.
    if (button.isEmpty()) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    // The cell's frame and text, the text kept clear of the button.
    const QRect buttonRect(rect.right() - ButtonSize - 1, rect.top() + (rect.height() - ButtonSize) / 2, ButtonSize,
                           ButtonSize);
    QStyleOptionHeader cell;
    initStyleOption(&cell);
    cell.rect = rect;
    cell.section = logicalIndex;
    cell.textAlignment = Qt::AlignCenter;
    style()->drawControl(QStyle::CE_HeaderSection, &cell, painter, this);
    if (button == QLatin1String("-")) {
        // A 110 wide section starting at 0 ends at x 109: the button covers 93 to 107 and the
        // label stops at 92, so the two do not overlap.
        cell.rect = rect.adjusted(0, 0, -(ButtonSize + 2), 0);
        cell.text = model()->headerData(logicalIndex, orientation(), Qt::DisplayRole).toString();
        style()->drawControl(QStyle::CE_HeaderLabel, &cell, painter, this);
    }
    QStyleOptionButton push;
    push.initFrom(this);
    push.rect = buttonRect;
    push.text = button;
    push.state |= QStyle::State_Raised;
    style()->drawControl(QStyle::CE_PushButton, &push, painter, this);
}

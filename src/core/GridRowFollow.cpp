#include "core/GridRowFollow.h"

#include <QAbstractItemModel>
#include <QScrollBar>
#include <QTableView>

#include <utility>

GridRowFollow::GridRowFollow(QTableView *view) : QObject(view), m_view(view) {}

bool GridRowFollow::NewRow(bool sortedDownwards, bool editorOpen)
{
    // The row being edited stays under its editor.
    if (editorOpen || !m_view->model())
        return false;
    const int count = m_view->model()->rowCount();
    const To to = sortedDownwards ? (IsRowOnScreen(3) ? To::FirstRow : To::None)
                                  : (IsRowOnScreen(count - 5) ? To::LastRow : To::None);
    if (to == To::None)
        return false;
    m_to = to;
    return true;
}

void GridRowFollow::KeepPlace()
{
    if (m_keptPlace < 0)
        m_keptPlace = m_view->verticalScrollBar()->value();
    ApplyAfterLayout();
}

bool GridRowFollow::IsRowOnScreen(int viewRow) const
{
    if (!m_view->model() || viewRow < 0 || viewRow >= m_view->model()->rowCount())
        return false;
    const int top = m_view->rowViewportPosition(viewRow);
    return top < m_view->viewport()->height() && top + m_view->rowHeight(viewRow) > 0;
}

void GridRowFollow::Apply()
{
    // The scroll bar's own ends: a scroll to an index would lay the whole
    // table out again.
    QScrollBar *bar = m_view->verticalScrollBar();
    if (const int kept = std::exchange(m_keptPlace, -1); kept >= 0)
        bar->setValue(kept);
    const To to = std::exchange(m_to, To::None);
    if (to == To::FirstRow)
        bar->setValue(bar->minimum());
    else if (to == To::LastRow)
        bar->setValue(bar->maximum());
}

void GridRowFollow::ApplyAfterLayout()
{
    if (m_queued)
        return;
    m_queued = true;
    QMetaObject::invokeMethod(this, &GridRowFollow::LayOutAndApply, Qt::QueuedConnection);
}

void GridRowFollow::LayOutAndApply()
{
    m_queued = false;
    if (!IsDue())
        return;
    // The view's own layout may not have run yet this turn; its scroll bar
    // must know the new rows before it is moved.
    m_view->doItemsLayout();
    Apply();
}

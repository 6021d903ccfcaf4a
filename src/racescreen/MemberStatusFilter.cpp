#include "racescreen/MemberStatusFilter.h"

#include "racescreen/MemberStatusModel.h"

MemberStatusFilter::MemberStatusFilter(MemberStatusModel *members, QObject *parent)
    : QSortFilterProxyModel(parent), m_members(members)
{
    // The rows keep the model's order; a changed status moves a row in or
    // out of a tab only when the tab is applied.
    setDynamicSortFilter(false);
    setSourceModel(members);
}

void MemberStatusFilter::ShowStatus(int code)
{
    m_code = code;
    // One layout change for the whole list: a filter change row by row would
    // tell the view of every run of rows that went or came on its own.
    invalidate();
}

bool MemberStatusFilter::Accepts(int memberRow) const
{
    // A whole pass at each tab: no share of the record is taken a row.
    if (!m_members->HasMember(memberRow))
        return false;
    return m_code < 0 || m_members->Status(memberRow) == m_code;
}

bool MemberStatusFilter::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    return !sourceParent.isValid() && Accepts(sourceRow);
}

#pragma once

// The member status window's tab over its rows: all members, or only those
// of one status. Empty entries of the store never show. The filter changes
// only when the tab is applied, so the rows stay put while a status is
// edited or refreshed until the window applies its tab again.

#include <QSortFilterProxyModel>

class MemberStatusModel;

class MemberStatusFilter : public QSortFilterProxyModel
{
    Q_OBJECT
  public:
    explicit MemberStatusFilter(MemberStatusModel *members, QObject *parent = nullptr);

    // -1 shows every member; a code 0 to 4 only the members holding it.
    void ShowStatus(int code);
    bool Accepts(int memberRow) const;

  protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

  private:
    MemberStatusModel *const m_members;
    int m_code = -1;
};

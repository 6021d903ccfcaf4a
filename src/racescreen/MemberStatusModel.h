#pragma once

// The rows of the member status window: one per entry of the member store,
// in the order of the last sort, with the race status each member held at
// the last refresh. The ID and Name cells are the member's own fields, read
// as a view paints them, so a centre of 200,000 members costs a pointer and
// a code a row and no cell of its own. An empty entry of the store keeps its
// row (never shown, see MemberStatusFilter) so that rows count as they did.
// The status is the member's race status unless another reader is set (the
// check-in status window's checked-in or not).

#include "members/vlmMemberData.h"

#include <QAbstractTableModel>
#include <QIcon>
#include <QList>
#include <QStringList>

#include <array>
#include <functional>

class MemberStatusModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Column { ColID, ColName, ColStatus, ColumnCount };
    static constexpr int StatusCount = 5;
    using Counts = std::array<int, StatusCount>;

    // `statusTexts` are the texts of codes 0 to 4.
    explicit MemberStatusModel(const QStringList &statusTexts, QObject *parent = nullptr);
    ~MemberStatusModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The rows become the entries of `list`, their statuses read and sorted
    // as the last sort asked.
    void Fill(const QList<s_member_data_ptr> &list);
    // Reads every row's race status again and counts the members of each
    // code (codes outside 0 to 4 count nowhere). Re-sorts when the rows are
    // sorted on the status.
    Counts RefreshStatuses();
    // The row's member took this code by hand.
    void SetStatus(int row, int code);
    // Stable sort on one column's texts: numbers by value first, other texts
    // ignoring case, empty cells last either way. Column -1: the rows keep
    // the store's order from the next fill on.
    void Sort(int col, bool ascending);
    int SortColumn() const { return m_sortColumn; }
    bool SortAscending() const { return m_sortAscending; }

    s_member_data_ptr Member(int row) const;
    // The code the row showed at the last refresh or edit; -1 for an empty entry.
    int Status(int row) const;
    QString Text(int col, int row) const;
    static Qt::Alignment Alignment(int col);

    // A member's status code; the race status when not set.
    std::function<int(const s_member_data &)> StatusOf;
    // The picture beside a status text, when set.
    std::function<QIcon(int code)> StatusIcon;

  private:
    struct Row
    {
        s_member_data_ptr member;
        qint32 status = -1;
    };
    int statusOf(const s_member_data &m) const;
    // Orders the rows; `newRowOf`, when given, takes where each row went.
    void sortRows(QList<int> *newRowOf = nullptr);

    QStringList m_statusTexts;
    QList<Row> m_rows;
    int m_sortColumn = ColID;
    bool m_sortAscending = true;
};

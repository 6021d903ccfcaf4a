#pragma once

// The rows of the Member List tab: one per member of the member store that
// has a membership number, in the order of the last sort. The cells are the
// member's own fields, read as a view paints them, so a list of 200,000
// members costs one pointer a row and no cell of its own. The model never
// keeps a record alive: a row whose member left the store shows nothing.

#include <QAbstractTableModel>
#include <QList>

#include <memory>

struct s_member_data;

class SettingsMemberListModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Column { ColNumber, ColName, ColClub, ColGender, ColAge, ColRFID, ColumnCount };

    explicit SettingsMemberListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    // An edit does not change the record here: it is handed on (CellEdited)
    // for the screen to take.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;

    // The members of `list` with a membership number, in list order, up to
    // the first missing record; then sorted on the number, ascending.
    void Fill(const QList<std::shared_ptr<s_member_data>> &list);
    // Stable sort on one column's texts (numbers by value first, other texts
    // ignoring case, empty cells last either way).
    void Sort(int col, bool ascending);
    // The member of a row while its record lives; else null.
    s_member_data *MemberAt(int row) const;
    int RowOf(const s_member_data *member) const;
    QString Text(int col, int row) const;
    // The row's member changed elsewhere: its cells are read again.
    void RowChanged(int row);
    // The armed row of the tag assignment is painted lime; -1 (or a row
    // past the end) for none. It is a row, not a member: a sort leaves it.
    void SetArmedRow(int row);
    int ArmedRow() const { return m_armed; }

    static Qt::Alignment Alignment(int col);
    static QString CellText(const s_member_data &m, int col);

  signals:
    void CellEdited(int row, int col, const QString &text);

  private:
    QList<std::weak_ptr<s_member_data>> m_rows;
    int m_armed = -1;
};

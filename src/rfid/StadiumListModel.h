#pragma once

// The stadium's live list of reads: one row per read, nine columns (date,
// time, source, direction, tag and the member's ID, post code, age group and
// gender). A model, so that a day of reads stays fast to append and show.

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <array>

using TStadiumListRow = std::array<QString, 9>;

class TStadiumListModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Column { Date, Time, Source, Direction, Tag, ID, PostCode, Age, Gender, ColumnCount };

    explicit TStadiumListModel(QObject *parent = nullptr);

    static QString HeaderText(int column);
    // Column widths of the screen's list, in pixels.
    static int ColumnWidth(int column);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void Append(const TStadiumListRow &row);
    void Clear();
    const TStadiumListRow &Row(int row) const { return m_rows.at(row); }
    const QList<TStadiumListRow> &Rows() const { return m_rows; }
    // Sets the member columns of a row.
    void SetMember(int row, const QString &id, const QString &postCode, const QString &age, const QString &gender);

  private:
    QList<TStadiumListRow> m_rows;
};

#include "rfid/StadiumListModel.h"

#include <QBrush>
#include <QColor>

TStadiumListModel::TStadiumListModel(QObject *parent) : QAbstractTableModel(parent) {}

QString TStadiumListModel::HeaderText(int column)
{
    static const char *const texts[ColumnCount] = {"Date", "Time",      "Source", "Direction", "Tag",
                                                   "ID",   "Post Code", "Age",    "Gender"};
    return column >= 0 && column < ColumnCount ? QString::fromLatin1(texts[column]) : QString();
}

int TStadiumListModel::ColumnWidth(int column)
{
    static const int widths[ColumnCount] = {100, 150, 100, 100, 250, 100, 100, 80, 80};
    return column >= 0 && column < ColumnCount ? widths[column] : 64;
}

int TStadiumListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int TStadiumListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TStadiumListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ColumnCount)
        return QVariant();
    const QString &text = m_rows.at(index.row())[size_t(index.column())];
    if (role == Qt::DisplayRole)
        return text;
    if (role != Qt::BackgroundRole && role != Qt::ForegroundRole)
        return QVariant();
    const bool background = role == Qt::BackgroundRole;
    switch (index.column()) {
    case Source:
        if (text == QLatin1String("North"))
            return background ? QBrush(QColor(0, 0, 255)) : QBrush(Qt::white);
        if (text == QLatin1String("South") && background)
            return QBrush(QColor(255, 255, 0));
        break;
    case Direction:
        if (!background)
            break;
        if (text == QLatin1String("In"))
            return QBrush(QColor(0, 255, 0));
        if (text == QLatin1String("Out"))
            return QBrush(QColor(255, 0, 0));
        break;
    case Gender:
        if (!background)
            break;
        if (text == QLatin1String("F"))
            return QBrush(QColor(255, 182, 193));
        if (text == QLatin1String("M"))
            return QBrush(QColor(100, 149, 237));
        break;
    default:
        break;
    }
    return QVariant();
}

QVariant TStadiumListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal)
        return HeaderText(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TStadiumListModel::Append(const TStadiumListRow &row)
{
    const int at = int(m_rows.size());
    beginInsertRows(QModelIndex(), at, at);
    m_rows.append(row);
    endInsertRows();
}

void TStadiumListModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void TStadiumListModel::SetMember(int row, const QString &id, const QString &postCode, const QString &age,
                                  const QString &gender)
{
    if (row < 0 || row >= m_rows.size())
        return;
    TStadiumListRow &r = m_rows[row];
    r[ID] = id;
    r[PostCode] = postCode;
    r[Age] = age;
    r[Gender] = gender;
    emit dataChanged(index(row, ID), index(row, Gender));
}

#include "settings/SettingsMemberListModel.h"

#include "core/THVStringGrid.h"
#include "members/vlmMemberData.h"
#include "settings/SettingsTexts.h"

#include <QBrush>
#include <QColor>

#include <algorithm>
#include <numeric>

SettingsMemberListModel::SettingsMemberListModel(QObject *parent) : QAbstractTableModel(parent) {}

int SettingsMemberListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SettingsMemberListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QString SettingsMemberListModel::CellText(const s_member_data &m, int col)
{
    switch (col) {
    case ColNumber:
        return m.membershipnumber;
    case ColName:
        return SettingsTexts::JoinSurnameFirstName(m.firstname, m.surname);
    case ColClub:
        return m.club;
    case ColGender:
        return m.gender;
    case ColAge:
        return m.agegroup;
    case ColRFID:
        return SettingsTexts::ShortRFIDText(m.rfid);
    default:
        return QString();
    }
}

Qt::Alignment SettingsMemberListModel::Alignment(int col)
{
    if (col <= ColClub)
        return Qt::AlignLeft | Qt::AlignVCenter;
    if (col <= ColAge)
        return Qt::AlignHCenter | Qt::AlignVCenter;
    return Qt::AlignRight | Qt::AlignVCenter;
}

QVariant SettingsMemberListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ColumnCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return Text(index.column(), index.row());
    case Qt::TextAlignmentRole:
        return int(Alignment(index.column()));
    case Qt::BackgroundRole:
        return index.row() == m_armed ? QVariant(QBrush(QColor(0, 255, 0))) : QVariant();
    default:
        return QVariant();
    }
}

Qt::ItemFlags SettingsMemberListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Name, club, gender and age are typed here; the number and the tag are not.
    if (index.column() >= ColName && index.column() <= ColAge && MemberAt(index.row()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool SettingsMemberListModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable))
        return false;
    emit CellEdited(index.row(), index.column(), value.toString());
    RowChanged(index.row());
    return true;
}

void SettingsMemberListModel::Fill(const QList<std::shared_ptr<s_member_data>> &list)
{
    beginResetModel();
    m_rows.clear();
    m_armed = -1;
    m_rows.reserve(list.size());
    for (const std::shared_ptr<s_member_data> &m : list) {
        if (!m)
            break;
        if (!m->membershipnumber.isEmpty())
            m_rows.append(m);
    }
    endResetModel();
    Sort(ColNumber, true);
}

void SettingsMemberListModel::Sort(int col, bool ascending)
{
    if (col < 0 || col >= ColumnCount || m_rows.size() < 2)
        return;
    // Each row's key is worked out once, not at every comparison.
    QList<THVStringGrid::TSortKey> keys;
    keys.reserve(m_rows.size());
    for (int r = 0; r < m_rows.size(); ++r)
        keys.append(THVStringGrid::SortKeyOf(Text(col, r)));
    QList<int> order(m_rows.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return THVStringGrid::lessThan(keys.at(a), keys.at(b), ascending); });
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<int> newRowOf(m_rows.size());
    QList<std::weak_ptr<s_member_data>> sorted;
    sorted.reserve(m_rows.size());
    for (int i = 0; i < order.size(); ++i) {
        newRowOf[order.at(i)] = i;
        sorted.append(std::move(m_rows[order.at(i)]));
    }
    m_rows = std::move(sorted);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &i : before)
        after.append(index(newRowOf.value(i.row(), i.row()), i.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

s_member_data *SettingsMemberListModel::MemberAt(int row) const
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    // The store holds its records: one it has let go (a cleared or replaced
    // list) is gone from the row as well.
    return m_rows.at(row).lock().get();
}

int SettingsMemberListModel::RowOf(const s_member_data *member) const
{
    for (int r = 0; member && r < m_rows.size(); ++r)
        if (MemberAt(r) == member)
            return r;
    return -1;
}

QString SettingsMemberListModel::Text(int col, int row) const
{
    const s_member_data *m = MemberAt(row);
    return m ? CellText(*m, col) : QString();
}

void SettingsMemberListModel::RowChanged(int row)
{
    if (row >= 0 && row < m_rows.size())
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void SettingsMemberListModel::SetArmedRow(int row)
{
    const int was = m_armed;
    m_armed = row >= 0 && row < m_rows.size() ? row : -1;
    if (was != m_armed) {
        RowChanged(was);
        RowChanged(m_armed);
    }
}

#include "racescreen/MemberStatusModel.h"

#include "core/DropElsewhere.h"
#include "core/THVStringGrid.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

// The sort key of a cell, as the cell grids sort. An ID of plain digits (as
// nearly every one is) is read here, to the same key, without the locale's
// number parser: a big centre's show sorts 200,000 of them.
THVStringGrid::TSortKey sortKeyOf(const QString &text)
{
    if (!text.isEmpty() && text.size() <= 15) {
        double value = 0;
        bool digits = true;
        for (const QChar c : text) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                digits = false;
                break;
            }
            value = value * 10 + (c.unicode() - '0');
        }
        if (digits) {
            THVStringGrid::TSortKey key;
            key.empty = false;
            key.number = true;
            key.value = value;
            key.text = text;
            return key;
        }
    }
    return THVStringGrid::SortKeyOf(text);
}

} // namespace

MemberStatusModel::MemberStatusModel(const QStringList &statusTexts, QObject *parent)
    : QAbstractTableModel(parent), m_statusTexts(statusTexts)
{
}

MemberStatusModel::~MemberStatusModel()
{
    DropElsewhere(m_rows.size() >= BigDropEntries, std::move(m_rows));
}

int MemberStatusModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int MemberStatusModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

Qt::Alignment MemberStatusModel::Alignment(int col)
{
    return col == ColName ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter;
}

QString MemberStatusModel::Text(int col, int row) const
{
    if (row < 0 || row >= m_rows.size())
        return QString();
    const Row &r = m_rows.at(row);
    switch (col) {
    case ColID:
        return r.member ? r.member->membershipnumber : QString();
    case ColName:
        return r.member ? r.member->firstname + QLatin1Char(' ') + r.member->surname : QString();
    case ColStatus:
        return r.status >= 0 && r.status < StatusCount ? m_statusTexts.value(r.status) : QString();
    default:
        return QString();
    }
}

QVariant MemberStatusModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= ColumnCount)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return Text(index.column(), index.row());
    case Qt::TextAlignmentRole:
        return int(Alignment(index.column()));
    case Qt::DecorationRole:
        if (index.column() == ColStatus && StatusIcon && m_rows.at(index.row()).member)
            return StatusIcon(m_rows.at(index.row()).status);
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant MemberStatusModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QStringList{QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Status")}.at(section);
    if (role == Qt::TextAlignmentRole)
        return int(Alignment(section));
    return QVariant();
}

void MemberStatusModel::Fill(const QList<s_member_data_ptr> &list)
{
    QList<Row> rows;
    rows.reserve(list.size());
    for (const s_member_data_ptr &m : list)
        rows.append(Row{m, m ? statusOf(*m) : -1});
    beginResetModel();
    std::swap(m_rows, rows);
    sortRows();
    endResetModel();
    DropElsewhere(rows.size() >= BigDropEntries, std::move(rows));
}

MemberStatusModel::Counts MemberStatusModel::RefreshStatuses()
{
    Counts counts{};
    int first = -1;
    int last = -1;
    for (int row = 0; row < m_rows.size(); ++row) {
        Row &r = m_rows[row];
        if (!r.member)
            continue;
        const qint32 code = statusOf(*r.member);
        if (code >= 0 && code < StatusCount)
            ++counts[size_t(code)];
        if (code != r.status) {
            r.status = code;
            if (first < 0)
                first = row;
            last = row;
        }
    }
    if (first >= 0) {
        if (m_sortColumn == ColStatus)
            Sort(m_sortColumn, m_sortAscending);
        else
            emit dataChanged(index(first, ColStatus), index(last, ColStatus));
    }
    return counts;
}

void MemberStatusModel::SetStatus(int row, int code)
{
    if (row < 0 || row >= m_rows.size() || m_rows.at(row).status == code)
        return;
    m_rows[row].status = code;
    emit dataChanged(index(row, ColStatus), index(row, ColStatus));
}

void MemberStatusModel::Sort(int col, bool ascending)
{
    if (col < -1 || col >= ColumnCount)
        return;
    m_sortColumn = col;
    m_sortAscending = ascending;
    if (col < 0)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    QList<int> newRowOf;
    sortRows(from.isEmpty() ? nullptr : &newRowOf);
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &i : from)
        to.append(index(newRowOf.value(i.row(), i.row()), i.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void MemberStatusModel::sortRows(QList<int> *newRowOf)
{
    const qsizetype count = m_rows.size();
    if (count < 2 || m_sortColumn < 0)
        return;
    // Each row's key is worked out once, not at every comparison; the status
    // column has one key a code.
    QList<THVStringGrid::TSortKey> keys;
    QList<THVStringGrid::TSortKey> statusKeys;
    if (m_sortColumn == ColStatus) {
        for (int code = 0; code <= StatusCount; ++code)
            statusKeys.append(THVStringGrid::SortKeyOf(code < StatusCount ? m_statusTexts.value(code) : QString()));
    } else {
        keys.reserve(count);
        for (qsizetype r = 0; r < count; ++r)
            keys.append(sortKeyOf(Text(m_sortColumn, int(r))));
    }
    auto keyOf = [&](int r) -> const THVStringGrid::TSortKey & {
        if (m_sortColumn != ColStatus)
            return keys.at(r);
        const qint32 code = m_rows.at(r).status;
        return statusKeys.at(code >= 0 && code < StatusCount ? code : StatusCount);
    };
    QList<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    const bool ascending = m_sortAscending;
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return THVStringGrid::lessThan(keyOf(a), keyOf(b), ascending); });
    QList<Row> sorted;
    sorted.reserve(count);
    if (newRowOf)
        newRowOf->resize(count);
    for (qsizetype i = 0; i < count; ++i) {
        sorted.append(std::move(m_rows[order.at(i)]));
        if (newRowOf)
            (*newRowOf)[order.at(i)] = int(i);
    }
    m_rows = std::move(sorted);
    DropElsewhere(count >= BigDropEntries, std::move(keys));
}

int MemberStatusModel::statusOf(const s_member_data &m) const
{
    return StatusOf ? StatusOf(m) : m.racestatus;
}

s_member_data_ptr MemberStatusModel::Member(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).member : nullptr;
}

int MemberStatusModel::Status(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).status : -1;
}

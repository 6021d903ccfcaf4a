#include "members/MemberNameListModel.h"

#include "core/DropElsewhere.h"
#include "core/TimeSlicer.h"
#include "members/vlmMemberData.h"

#include <utility>

MemberNameListModel::MemberNameListModel(QObject *parent) : QAbstractListModel(parent), Maker(new TimeSlicer(this)) {}

MemberNameListModel::~MemberNameListModel() = default;

void MemberNameListModel::Show(const QList<std::shared_ptr<s_member_data>> &list)
{
    Maker->Stop();
    // A reset, so that a completer forgets the matches it kept of before.
    beginResetModel();
    dropHeld();
    m_members = list;
    // A missing record has no name: no row of its own.
    if (m_members.contains(nullptr))
        m_members.removeAll(nullptr);
    m_rows = int(qMin(m_members.size(), qsizetype(INT_MAX)));
    endResetModel();
    if (m_rows == 0) {
        m_members.clear();
        return;
    }
    m_names.reserve(m_rows);
    // The names are the same whether made here or read on the fly: no
    // change of the rows to tell.
    Maker->Start(
        [this](qsizetype count) {
            const qsizetype end = qMin(m_names.size() + count, qsizetype(m_rows));
            while (m_names.size() < end)
                m_names << NameOf(*m_members.at(m_names.size()));
            return m_names.size() >= m_rows;
        },
        [this] { DropElsewhere(false, std::exchange(m_members, {})); });
}

void MemberNameListModel::dropHeld()
{
    // Without giving the pages back: that holds the heap while this thread
    // makes the next names, and the next list reuses them.
    if (!m_members.isEmpty() || !m_names.isEmpty())
        DropElsewhere(false, std::exchange(m_members, {}), std::exchange(m_names, {}));
}

bool MemberNameListModel::Pending() const
{
    return Maker->Pending();
}

QString MemberNameListModel::NameOf(const s_member_data &member)
{
    if (member.firstname.isEmpty() || member.surname.isEmpty())
        return QStringLiteral("Blank");
    return member.firstname + QLatin1Char(' ') + member.surname;
}

namespace {

// Whether `first`, a space and `last` begin with `text`, whatever its case,
// without joining them: case is compared a character at a time, so the
// pieces compare as the joined name would.
bool joinedBeginsWith(QStringView first, QStringView last, QStringView text)
{
    if (text.size() <= first.size())
        return first.startsWith(text, Qt::CaseInsensitive);
    if (text.first(first.size()).compare(first, Qt::CaseInsensitive) != 0 || text.at(first.size()) != u' ')
        return false;
    return last.startsWith(text.sliced(first.size() + 1), Qt::CaseInsensitive);
}

} // namespace

bool MemberNameListModel::beginsWith(int row, QStringView text) const
{
    if (row < m_names.size())
        return QStringView(m_names.at(row)).startsWith(text, Qt::CaseInsensitive);
    const s_member_data &m = *m_members.at(row);
    if (m.firstname.isEmpty() || m.surname.isEmpty())
        return QStringView(u"Blank").startsWith(text, Qt::CaseInsensitive);
    return joinedBeginsWith(m.firstname, m.surname, text);
}

QList<int> MemberNameListModel::RowsBeginningWith(QStringView text, const QList<int> *among) const
{
    QList<int> rows;
    if (among) {
        for (const int row : *among)
            if (row >= 0 && row < m_rows && beginsWith(row, text))
                rows << row;
        return rows;
    }
    for (int row = 0; row < m_rows; ++row)
        if (beginsWith(row, text))
            rows << row;
    return rows;
}

int MemberNameListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

bool MemberNameListModel::isRow(const QModelIndex &index) const
{
    return index.isValid() && !index.parent().isValid() && index.column() == 0 && index.row() >= 0 &&
           index.row() < m_rows;
}

QVariant MemberNameListModel::data(const QModelIndex &index, int role) const
{
    if ((role != Qt::DisplayRole && role != Qt::EditRole) || !isRow(index))
        return {};
    const int row = index.row();
    return row < m_names.size() ? m_names.at(row) : NameOf(*m_members.at(row));
}

Qt::ItemFlags MemberNameListModel::flags(const QModelIndex &index) const
{
    return isRow(index) ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren : Qt::NoItemFlags;
}

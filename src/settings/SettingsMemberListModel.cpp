#include "settings/SettingsMemberListModel.h"

#include "core/DropElsewhere.h"
#include "core/THVStringGrid.h"
#include "core/TimeSlicer.h"
#include "core/WorkerRun.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformMemory.h"
#include "settings/SettingsTexts.h"

#include <QBrush>
#include <QColor>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <tuple>
#include <utility>

// A refresh or a sort in flight. The worker reads only what this thread
// wrote before starting it and writes only the result fields.
struct SettingsMemberListModel::Job
{
    // A refresh: the store's list as it was asked for (a shared copy), read
    // in slices; kept until the job ends, so that a sort asked for
    // meanwhile reads it again.
    QList<std::shared_ptr<s_member_data>> source;
    // How far the reading has come (in `source` for a refresh, in
    // `members` for a sort).
    qsizetype read = 0;
    // The rows to order: for a sort the rows as they stand, for a refresh
    // the store's members with a number.
    QList<std::weak_ptr<s_member_data>> members;
    // The sort column's fields of each member, copied on this thread (a
    // copy shares the text): the name column's surname and first name, the
    // other columns' one field. The worker makes the cell texts of them.
    QList<QString> first;
    QList<QString> second;
    int col = SettingsMemberListModel::ColNumber;
    bool ascending = true;
    // A refresh replaces the rows; a sort moves them.
    bool reset = false;
    // The result: the rows in their new order and, for a sort, where each
    // row went.
    QList<std::weak_ptr<s_member_data>> rows;
    QList<int> newRowOf;
    // Its texts are being read here (not yet handed to its worker).
    bool reading = true;
};

namespace {

// The fields a column's cell is made of, read on the screen thread.
void readFields(const s_member_data &m, int col, QString &first, QString &second)
{
    switch (col) {
    case SettingsMemberListModel::ColNumber:
        first = m.membershipnumber;
        break;
    case SettingsMemberListModel::ColName:
        first = m.surname;
        second = m.firstname;
        break;
    case SettingsMemberListModel::ColClub:
        first = m.club;
        break;
    case SettingsMemberListModel::ColGender:
        first = m.gender;
        break;
    case SettingsMemberListModel::ColAge:
        first = m.agegroup;
        break;
    case SettingsMemberListModel::ColRFID:
        first = m.rfid;
        break;
    default:
        break;
    }
}

// The cell text of those fields, as CellText shows it.
QString cellOfFields(int col, const QString &first, const QString &second)
{
    switch (col) {
    case SettingsMemberListModel::ColName:
        return SettingsTexts::JoinSurnameFirstName(second, first);
    case SettingsMemberListModel::ColRFID:
        return SettingsTexts::ShortRFIDText(first);
    default:
        return first;
    }
}

} // namespace

SettingsMemberListModel::SettingsMemberListModel(QObject *parent)
    : QAbstractTableModel(parent), Reader(new TimeSlicer(this))
{
}

SettingsMemberListModel::~SettingsMemberListModel() = default;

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
    auto job = std::make_shared<Job>();
    job->reset = true;
    job->source = list;
    start(job);
}

void SettingsMemberListModel::Sort(int col, bool ascending)
{
    if (col < 0 || col >= ColumnCount)
        return;
    auto job = std::make_shared<Job>();
    job->col = col;
    job->ascending = ascending;
    if (m_job && m_job->reset) {
        // A refresh still under way is sorted instead of the rows it replaces.
        job->reset = true;
        job->source = m_job->source;
    } else {
        if (m_rows.size() < 2)
            return;
        job->members = m_rows;
    }
    start(job);
}

void SettingsMemberListModel::start(const std::shared_ptr<Job> &job)
{
    // A job it replaces stops reading (its lists are freed away from here),
    // or runs to its end on its worker but is not applied.
    if (m_job && m_job->reading)
        dropLists(*m_job);
    m_job = job;
    // Room for the texts, filled as they are read: the pages are touched
    // slice by slice, not all in this turn.
    const qsizetype count = job->reset ? job->source.size() : job->members.size();
    if (job->reset)
        job->members.reserve(count);
    job->first.reserve(count);
    if (job->col == ColName)
        job->second.reserve(count);
    // The texts are read here, where the members are changed; a big list
    // takes several turns of the event loop.
    Reader->Start([this, job](qsizetype count) { return readSome(*job, count); }, [this, job] { order(job); });
}

bool SettingsMemberListModel::readSome(Job &job, qsizetype count)
{
    QString none;
    if (job.reset) {
        const qsizetype end = qMin(job.read + count, job.source.size());
        for (; job.read < end; ++job.read) {
            const std::shared_ptr<s_member_data> &m = job.source.at(job.read);
            if (!m) {
                // The list ends at the first missing record.
                job.read = job.source.size();
                break;
            }
            if (m->membershipnumber.isEmpty())
                continue;
            job.members.append(m);
            job.first.append(QString());
            if (job.col == ColName)
                job.second.append(QString());
            readFields(*m, job.col, job.first.last(), job.col == ColName ? job.second.last() : none);
        }
        return job.read >= job.source.size();
    }
    const qsizetype end = qMin(job.read + count, job.members.size());
    for (; job.read < end; ++job.read) {
        job.first.append(QString());
        if (job.col == ColName)
            job.second.append(QString());
        if (const std::shared_ptr<s_member_data> m = job.members.at(job.read).lock())
            readFields(*m, job.col, job.first.last(), job.col == ColName ? job.second.last() : none);
    }
    return job.read >= job.members.size();
}

void SettingsMemberListModel::order(const std::shared_ptr<Job> &job)
{
    job->reading = false;
    if (job->members.size() < 2) {
        // Nothing to order: the rows are these at once.
        job->rows = job->members;
        apply(job);
        return;
    }
    RunOnWorker(
        this, [job] { orderRows(*job); }, [this, job] { apply(job); });
}

void SettingsMemberListModel::dropLists(Job &job)
{
    const bool big = qMax(job.source.size(), job.members.size()) >= BigDropEntries;
    DropElsewhere(big, std::move(job.members), std::move(job.source), std::move(job.rows), std::move(job.newRowOf),
                  std::move(job.first), std::move(job.second));
}

void SettingsMemberListModel::orderRows(Job &job)
{
    const qsizetype count = job.members.size();
    // Each row's key is worked out once, not at every comparison.
    QList<THVStringGrid::TSortKey> keys;
    keys.reserve(count);
    for (qsizetype r = 0; r < count; ++r) {
        keys.append(THVStringGrid::SortKeyOf(
            cellOfFields(job.col, job.first.at(r), r < job.second.size() ? job.second.at(r) : QString())));
        // Only the folded text and the number are compared: a made cell
        // text (the name column's) is not kept beside its folded form, as
        // a big centre's sort would otherwise hold a second set of texts.
        keys.last().text = QString();
    }
    job.first = {};
    job.second = {};
    const QList<int> order = THVStringGrid::StableOrder(keys, job.ascending);
    keys = {};
    // The keys were freed on this thread: their pages go back to the
    // system, or each sort of a big centre leaves its keys' pages with this
    // thread's allocator and the next one comes on top.
    if (count >= BigDropEntries)
        ReturnFreedMemory();
    job.rows.reserve(count);
    if (!job.reset)
        job.newRowOf.resize(count);
    for (qsizetype i = 0; i < count; ++i) {
        job.rows.append(job.members.at(order.at(i)));
        if (!job.reset)
            job.newRowOf[order.at(i)] = int(i);
    }
}

void SettingsMemberListModel::apply(const std::shared_ptr<Job> &job)
{
    if (job != m_job) {
        dropLists(*job);
        return;
    }
    m_job.reset();
    QList<std::weak_ptr<s_member_data>> before;
    if (job->reset) {
        beginResetModel();
        before = std::exchange(m_rows, std::move(job->rows));
        // The armed row is a row: it stays while the list still has it.
        if (m_armed >= m_rows.size())
            m_armed = -1;
        endResetModel();
    } else {
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        const QModelIndexList from = persistentIndexList();
        before = std::exchange(m_rows, std::move(job->rows));
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex &i : from)
            to.append(index(job->newRowOf.value(i.row(), i.row()), i.column()));
        changePersistentIndexList(from, to);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    const bool big = before.size() >= BigDropEntries;
    dropLists(*job);
    DropElsewhere(big, std::move(before));
    emit Applied();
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

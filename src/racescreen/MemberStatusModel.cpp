#include "racescreen/MemberStatusModel.h"

#include "core/DropElsewhere.h"
#include "core/THVStringGrid.h"
#include "core/TimeSlicer.h"
#include "core/WorkerRun.h"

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

// A fill, refresh or sort in flight. This thread reads the members; the
// worker reads only what was read for it and writes only the order.
struct MemberStatusModel::Job
{
    // A fill replaces the rows: `source` is the store's list as it was
    // asked for (a shared copy) and `rows` the new rows, made as read.
    // Otherwise the rows as they stand are read again and moved.
    bool reset = false;
    QList<s_member_data_ptr> source;
    QList<Row> rows;
    // The statuses are read again and counted (else they stay as shown).
    bool readStatus = false;
    std::function<int(const s_member_data &)> statusOf;
    // The sorts to make, one after the other, as they were asked (a fill's
    // own, then the title clicks made while it was under way): stable
    // sorts, so the rows end as when each was made on its own. A refresh
    // only re-sorts when a status changed; a fill or a title click always.
    QList<std::pair<int, bool>> sorts;
    bool sortAsked = false;
    QStringList statusTexts;
    // How far the reading has come.
    qsizetype read = 0;
    // For rows as they stand: each row's status as read.
    QList<qint32> statuses;
    // The cell texts of the columns sorted on, as read here.
    bool readIds = false;
    bool readNames = false;
    QList<QString> ids;
    QList<QString> names;
    Counts counts{};
    // The result: entry i is the row that goes i-th (the rows of a fill
    // are put in that order on the worker already).
    QList<int> order;
    // Its members are being read here (not yet handed to its worker).
    bool reading = true;
    // Edits made after the reading ended, put in when the job is applied.
    QList<std::pair<const s_member_data *, int>> edits;
};

namespace {

void moveCount(MemberStatusModel::Counts &counts, int was, int now)
{
    if (was >= 0 && was < MemberStatusModel::StatusCount && counts[size_t(was)] > 0)
        --counts[size_t(was)];
    if (now >= 0 && now < MemberStatusModel::StatusCount)
        ++counts[size_t(now)];
}

} // namespace

MemberStatusModel::MemberStatusModel(const QStringList &statusTexts, QObject *parent)
    : QAbstractTableModel(parent), Reader(new TimeSlicer(this)), m_statusTexts(statusTexts)
{
}

MemberStatusModel::~MemberStatusModel()
{
    Reader->Stop();
    // A job on its worker keeps its lists until it ends there.
    if (m_job && m_job->reading)
        dropLists(*m_job);
    DropElsewhere(false, std::move(m_rows));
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
    m_refreshAgain = false;
    std::shared_ptr<Job> job = nextJob(true, true, true);
    job->source = list;
    start(job);
}

void MemberStatusModel::RefreshStatuses()
{
    // The race screen asks at each time record: a read under way is let
    // finish (or it might never end in a busy race) and read again after.
    if (m_job && m_job->readStatus) {
        m_refreshAgain = true;
        return;
    }
    start(nextJob(false, true, false));
}

void MemberStatusModel::Sort(int col, bool ascending)
{
    if (col < -1 || col >= ColumnCount)
        return;
    m_sortColumn = col;
    m_sortAscending = ascending;
    if (col < 0 || (!m_job && m_rows.size() < 2))
        return;
    start(nextJob(false, false, true));
}

std::shared_ptr<MemberStatusModel::Job> MemberStatusModel::nextJob(bool fill, bool readStatus, bool sortAsked) const
{
    auto job = std::make_shared<Job>();
    const Job *was = m_job.get();
    // A fill under way is read again from its start with what is asked now.
    job->reset = fill || (was && was->reset);
    if (!fill && job->reset)
        job->source = was->source;
    job->readStatus = job->reset || readStatus || (was && was->readStatus);
    job->sortAsked = job->reset || sortAsked || (was && was->sortAsked);
    // A new fill starts from the store's order; anything else orders the
    // rows the pending request leaves.
    if (was && !fill)
        job->sorts = was->sorts;
    if (m_sortColumn >= 0 && (fill || sortAsked || m_sortColumn == ColStatus)) {
        // A later sort on a column makes an earlier one on it no matter.
        job->sorts.removeIf([this](const std::pair<int, bool> &sort) { return sort.first == m_sortColumn; });
        job->sorts.append({m_sortColumn, m_sortAscending});
    }
    job->statusOf = StatusOf;
    job->statusTexts = m_statusTexts;
    return job;
}

void MemberStatusModel::start(const std::shared_ptr<Job> &job)
{
    // A job it replaces stops reading (its lists are freed away from here),
    // or runs to its end on its worker but is not applied.
    if (m_job && m_job->reading)
        dropLists(*m_job);
    m_job = job;
    const qsizetype count = job->reset ? job->source.size() : m_rows.size();
    if (job->reset)
        job->rows.reserve(count);
    else
        job->statuses.reserve(count);
    for (const auto &sort : std::as_const(job->sorts)) {
        job->readIds = job->readIds || sort.first == ColID;
        job->readNames = job->readNames || sort.first == ColName;
    }
    if (job->readIds)
        job->ids.reserve(count);
    if (job->readNames)
        job->names.reserve(count);
    Reader->Start([this, job](qsizetype count) { return readSome(*job, count); }, [this, job] { order(job); });
}

bool MemberStatusModel::readSome(Job &job, qsizetype count)
{
    const bool ids = job.readIds;
    const bool names = job.readNames;
    auto statusOf = [&job](const s_member_data &m) { return job.statusOf ? job.statusOf(m) : m.racestatus; };
    if (job.reset) {
        const qsizetype end = qMin(job.read + count, job.source.size());
        for (; job.read < end; ++job.read) {
            const s_member_data_ptr &m = job.source.at(job.read);
            const qint32 status = m ? statusOf(*m) : -1;
            if (m)
                moveCount(job.counts, -1, status);
            job.rows.append(Row{m, status});
            if (ids)
                job.ids.append(m ? m->membershipnumber : QString());
            if (names)
                job.names.append(m ? m->firstname + QLatin1Char(' ') + m->surname : QString());
        }
        return job.read >= job.source.size();
    }
    // The rows stand still while a job is under way: only a job moves them.
    const qsizetype end = qMin(job.read + count, m_rows.size());
    for (; job.read < end; ++job.read) {
        const Row &r = m_rows.at(job.read);
        qint32 status = r.status;
        if (job.readStatus && r.member) {
            status = statusOf(*r.member);
            moveCount(job.counts, -1, status);
        }
        job.statuses.append(status);
        if (ids)
            job.ids.append(Text(ColID, int(job.read)));
        if (names)
            job.names.append(Text(ColName, int(job.read)));
    }
    return job.read >= m_rows.size();
}

void MemberStatusModel::order(const std::shared_ptr<Job> &job)
{
    job->reading = false;
    const qsizetype count = job->reset ? job->rows.size() : job->statuses.size();
    if (job->sorts.isEmpty() || count < 2) {
        apply(job);
        return;
    }
    RunOnWorker(
        this, [job] { orderRows(*job); }, [this, job] { apply(job); });
}

void MemberStatusModel::orderRows(Job &job)
{
    const qsizetype count = job.reset ? job.rows.size() : job.statuses.size();
    QList<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    for (const auto &[col, ascending] : std::as_const(job.sorts)) {
        // Each row's key is worked out once, not at every comparison; the
        // status column has one key a code. Keys go in the rows' order so far.
        QList<THVStringGrid::TSortKey> keys;
        keys.reserve(count);
        if (col == ColStatus) {
            QList<THVStringGrid::TSortKey> statusKeys;
            for (int code = 0; code <= StatusCount; ++code)
                statusKeys.append(
                    THVStringGrid::SortKeyOf(code < StatusCount ? job.statusTexts.value(code) : QString()));
            for (const int r : std::as_const(order)) {
                const qint32 code = job.reset ? job.rows.at(r).status : job.statuses.at(r);
                keys.append(statusKeys.at(code >= 0 && code < StatusCount ? code : StatusCount));
            }
        } else {
            const QList<QString> &texts = col == ColID ? job.ids : job.names;
            for (const int r : std::as_const(order))
                keys.append(sortKeyOf(texts.at(r)));
        }
        const QList<int> sorted = THVStringGrid::StableOrder(keys, ascending);
        keys = {};
        QList<int> next(count);
        for (qsizetype i = 0; i < count; ++i)
            next[i] = order.at(sorted.at(i));
        order = std::move(next);
    }
    job.ids = {};
    job.names = {};
    job.order = std::move(order);
    if (job.reset) {
        QList<Row> sorted;
        sorted.reserve(count);
        for (const int from : std::as_const(job.order))
            sorted.append(std::move(job.rows[from]));
        job.rows = std::move(sorted);
    }
}

void MemberStatusModel::apply(const std::shared_ptr<Job> &job)
{
    if (job != m_job) {
        dropLists(*job);
        return;
    }
    m_job.reset();
    // Edits made while the rows were ordered land on their members.
    for (const auto &[member, code] : std::as_const(job->edits)) {
        if (job->reset) {
            for (Row &r : job->rows)
                if (r.member.get() == member && r.status != code) {
                    moveCount(job->counts, r.status, code);
                    r.status = code;
                }
        } else {
            for (qsizetype row = 0; row < m_rows.size(); ++row)
                if (m_rows.at(row).member.get() == member && job->statuses.at(row) != code) {
                    moveCount(job->counts, job->statuses.at(row), code);
                    job->statuses[row] = code;
                }
        }
    }
    if (job->readStatus)
        m_counts = job->counts;
    QList<Row> before;
    if (job->reset) {
        beginResetModel();
        before = std::exchange(m_rows, std::move(job->rows));
        endResetModel();
    } else {
        int first = -1;
        int last = -1;
        if (job->readStatus) {
            for (qsizetype row = 0; row < m_rows.size(); ++row) {
                const qint32 code = job->statuses.at(row);
                if (m_rows.at(row).status != code) {
                    m_rows[row].status = code;
                    if (first < 0)
                        first = int(row);
                    last = int(row);
                }
            }
        }
        if (!job->order.isEmpty() && (job->sortAsked || first >= 0)) {
            emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
            const QModelIndexList from = persistentIndexList();
            QList<int> newRowOf;
            if (!from.isEmpty()) {
                newRowOf.resize(job->order.size());
                for (qsizetype i = 0; i < job->order.size(); ++i)
                    newRowOf[job->order.at(i)] = int(i);
            }
            QList<Row> sorted;
            sorted.reserve(m_rows.size());
            for (const int row : std::as_const(job->order))
                sorted.append(std::move(m_rows[row]));
            before = std::exchange(m_rows, std::move(sorted));
            QModelIndexList to;
            to.reserve(from.size());
            for (const QModelIndex &i : from)
                to.append(index(newRowOf.value(i.row(), i.row()), i.column()));
            changePersistentIndexList(from, to);
            emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
        } else if (first >= 0) {
            emit dataChanged(index(first, ColStatus), index(last, ColStatus));
        }
    }
    dropLists(*job);
    // A list of rows is one block, and the store keeps its records: its
    // drop leaves the system nothing to take back, so it takes no lock of
    // the heap from the screen's thread to look.
    DropElsewhere(false, std::move(before));
    emit Applied(job->readStatus);
    if (std::exchange(m_refreshAgain, false))
        start(nextJob(false, true, false));
}

void MemberStatusModel::dropLists(Job &job)
{
    // Only the made names are blocks of their own; the rest are single
    // blocks or shares of the store's texts and records.
    const bool big = job.names.size() >= BigDropEntries;
    DropElsewhere(big, std::move(job.source), std::move(job.rows), std::move(job.statuses), std::move(job.ids),
                  std::move(job.names), std::move(job.order));
}

void MemberStatusModel::SetStatus(int row, int code)
{
    if (row < 0 || row >= m_rows.size())
        return;
    Row &r = m_rows[row];
    // A status read under way before the edit is the old one; one read
    // after it finds the member's new code.
    if (m_job && m_job->readStatus && r.member) {
        if (!m_job->reading) {
            m_job->edits.append({r.member.get(), code});
        } else if (!m_job->reset && row < m_job->read) {
            if (m_job->statuses.at(row) != code) {
                moveCount(m_job->counts, m_job->statuses.at(row), code);
                m_job->statuses[row] = code;
            }
        } else if (m_job->reset) {
            for (Row &read : m_job->rows)
                if (read.member == r.member && read.status != code) {
                    moveCount(m_job->counts, read.status, code);
                    read.status = code;
                }
        }
    }
    if (r.status == code)
        return;
    if (r.member)
        moveCount(m_counts, r.status, code);
    r.status = code;
    emit dataChanged(index(row, ColStatus), index(row, ColStatus));
}

s_member_data_ptr MemberStatusModel::Member(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).member : nullptr;
}

bool MemberStatusModel::HasMember(int row) const
{
    return row >= 0 && row < m_rows.size() && m_rows.at(row).member;
}

int MemberStatusModel::Status(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.at(row).status : -1;
}

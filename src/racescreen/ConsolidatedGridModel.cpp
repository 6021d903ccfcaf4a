/*
 * Turns member groups into a table of places, member details, lap passings and split times, and
 * serves it to a Qt view. Build lays out rows and columns first; CountFinalPlaces then ranks the
 * records in the last column and puts them in the first three cells, without which the place
 * columns show no places. SortRows orders the rows by the texts DisplayText makes. Passing records
 * and members are shared pointers, so places and race statuses written here are seen by other
 * holders of those objects. Captions and collapse marks are kept by column number and outlive a
 * rebuild.
 */
#include "racescreen/ConsolidatedGridModel.h"

#include "core/TimeText.h"
#include "race/RaceEngineRecords.h"
#include "racescreen/vlmSelectColumns.h"

#include <QColor>

#include <algorithm>

namespace {
// DisplayText stores these values in the member's racestatus.
enum : qint32 { StatusRacing = 0, StatusOK = 1, StatusDNS = 2, StatusDNF = 3 };

// Banded rows: the primary band, then white.
const QColor PrimaryBand(220, 229, 242);

// Whole numbers by value before other texts (case ignored); empty last.
bool TextLess(const QString &a, const QString &b)
{
    if (a.isEmpty() != b.isEmpty())
        return b.isEmpty();
    bool an = false, bn = false;
    const qlonglong av = a.toLongLong(&an), bv = b.toLongLong(&bn);
    if (an && bn)
        return av < bv;
    if (an != bn)
        return an;
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
}
} // namespace

ConsolidatedGridModel::ConsolidatedGridModel(QObject *parent) : QAbstractTableModel(parent)
{
    for (int c = 0; c < FixedColumns; ++c)
        FCaptions << TvlmSelectColumnsForm::ConsolidatedColumnName(c);
    // Fixed columns get a mark too, so the list can be indexed by plain column number;
    // SetCollapsed never sets theirs.
    FCollapsed.fill(false, FixedColumns);
}

// Source 0, the finish, comes last within its lap although its number is lowest. With three
// sources, lap 1 has source 1 in column 12, source 2 in 14 and the finish in 16; lap 2 starts at
// 18. The odd columns between are splits. The sum is done in 64 bits so a huge lap number cannot
// wrap into a valid column.
int ConsolidatedGridModel::LapColumn(quint32 source, quint32 lap, int sourceCount)
{
    if (lap < 1 || sourceCount < 1 || source > quint32(sourceCount - 1))
        return -1;
    const int position = source == 0 ? sourceCount - 1 : int(source) - 1;
    const qint64 column = FixedColumns + 2 * (qint64(lap - 1) * sourceCount + position);
    return column > 1'000'000 ? -1 : int(column); // a lap number no race reaches
}

// The reverse of LapColumn. Halving makes a split column report the passing on its left: with
// three sources, columns 14 and 15 both give source 2, lap 1. Source and lap are both 0 for a
// fixed column, so test lap, since source 0 alone also means the finish.
void ConsolidatedGridModel::LapColumnSource(int column, int sourceCount, quint32 &source, quint32 &lap)
{
    source = 0;
    lap = 0;
    if (column < FixedColumns || sourceCount < 1)
        return;
    const int q = (column - FixedColumns) / 2;
    lap = quint32(q / sourceCount + 1);
    const int r = q % sourceCount;
    source = r == sourceCount - 1 ? 0 : quint32(r + 1);
}

// Runs inside a model reset because the number of columns may change. Rows come out in group
// order, whatever sort was last asked for, and the first three cells stay empty until
// CountFinalPlaces fills them.
void ConsolidatedGridModel::Build(const QList<s_member_group> &groups, int sourceCount)
{
    beginResetModel();
    FSourceCount = std::max(sourceCount, 1);
    FRows.clear();
    FColumns = FixedColumns;
    for (const s_member_group &group : groups) {
        if (!group.member)
            continue;
        Row row;
        row.member = group.member;
        row.times = group.times;
        row.order = int(FRows.size());
        for (const TriggerRef &r : group.times) {
            if (!r)
                continue;
            const int c = LapColumn(r->source, r->lap, FSourceCount);
            if (c < 0)
                continue;
            // Cells grow only as far as this row needs; the widest row is not known until all
            // groups are read.
            if (row.cells.size() <= c)
                row.cells.resize(c + 1);
            row.cells[c] = r; // a later record of the same place and lap wins
            FColumns = std::max(FColumns, c + 1);
        }
        FRows.append(row);
    }
    // With the width known, all rows are brought to the same length, so later code can index any
    // column below FColumns. The last column is always a passing, so a split always has a
    // neighbour on both sides.
    for (Row &row : FRows) {
        row.cells.resize(FColumns);
        for (int c = FixedColumns + 1; c < FColumns - 1; c += 2) {
            const TriggerRef &earlier = row.cells[c - 1];
            const TriggerRef &later = row.cells[c + 1];
            if (!earlier || !later)
                continue;
            // A copy, because changing the time in the shared record would alter the passing
            // itself. The split also takes over the earlier passing's status.
            TriggerRef split = std::make_shared<s_RFID_trigger_data>(*earlier);
            split->lapColumn = earlier->lapColumn + 1;
            // A later passing timed before the earlier one gives no split time.
            split->time = later->time >= earlier->time ? later->time - earlier->time : 0;
            row.cells[c] = split;
        }
    }
    // These lists never shrink, so a caption or collapse mark survives a build with fewer columns.
    for (int c = int(FCaptions.size()); c < FColumns; ++c)
        FCaptions << QString();
    if (FCollapsed.size() < FColumns)
        FCollapsed.resize(FColumns, false);
    for (int c = FixedColumns; c < FColumns; ++c) {
        // Only empty captions are filled in; one cleared through SetCaption therefore gets its
        // default name back at the next build.
        if (!FCaptions[c].isEmpty())
            continue;
        quint32 source = 0, lap = 0;
        LapColumnSource(c, FSourceCount, source, lap);
        if (IsSplitColumn(c))
            FCaptions[c] = QStringLiteral("Split");
        else if (source == 0)
            FCaptions[c] = QStringLiteral("Local Lap ") + QString::number(lap);
        else
            FCaptions[c] =
                QStringLiteral("CP ") + QString::number(source) + QStringLiteral(" Lap ") + QString::number(lap);
    }
    endResetModel();
}

// A place is one more than the number of faster finishers, so equal times share it: 100, 100 and
// 120 give 1, 1 and 3. Only rows with the same course and event compete, and category places also
// need the same category and gender. Each row is compared with all others, so the work grows with
// the square of the row count.
void ConsolidatedGridModel::CountFinalPlaces()
{
    if (FColumns < FixedColumns + 1)
        return;
    const int last = FColumns - 1;
    for (Row &row : FRows) {
        const TriggerRef &r = row.cells[last];
        if (r) {
            // Zero means no place; it also clears a place left in the shared record by an earlier
            // count.
            r->placeFinalCourse = 0;
            r->placeFinalCategory = 0;
            if (CountsAsFinish(r)) {
                quint16 course = 1, category = 1;
                for (const Row &other : FRows) {
                    const TriggerRef &q = other.cells[last];
                    if (&other == &row || !CountsAsFinish(q) || q->course != r->course || q->event != r->event ||
                        quint32(q->lapTime) >= quint32(r->lapTime))
                        continue;
                    ++course;
                    if (q->category == r->category && q->gender.toUpper() == r->gender.toUpper())
                        ++category;
                }
                r->placeFinalCourse = course;
                r->placeFinalCategory = category;
            }
        }
        // A row without a record in the last column gets empty cells here, which DisplayText shows
        // as "DNS" or "Racing".
        for (int c = 0; c < 3; ++c)
            row.cells[c] = r;
    }
    if (!FRows.isEmpty())
        emit dataChanged(index(0, 0), index(int(FRows.size()) - 1, 2));
}

// The sort is stable, so rows with equal texts keep the order of the previous sort. A collapsed
// column has only empty texts and leaves the rows as they are.
void ConsolidatedGridModel::SortRows(int column, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged();
    FSortColumn = column;
    FSortOrder = order;
    if (column < 0 || column >= FColumns) {
        std::stable_sort(FRows.begin(), FRows.end(), [](const Row &a, const Row &b) { return a.order < b.order; });
    } else {
        // The texts are made once, before any row moves, because DisplayText finds a row by its
        // position in FRows.
        QList<QPair<QString, Row>> keyed;
        for (int i = 0; i < FRows.size(); ++i)
            keyed.append({DisplayText(column, i), FRows[i]});
        std::stable_sort(keyed.begin(), keyed.end(), [order](const auto &a, const auto &b) {
            if (a.first.isEmpty() || b.first.isEmpty())
                return TextLess(a.first, b.first); // empty last both ways
            // Descending order swaps the arguments rather than negating the result, which would
            // call equal texts less than each other. Places then read DNF, 10, 2, 1.
            return order == Qt::AscendingOrder ? TextLess(a.first, b.first) : TextLess(b.first, a.first);
        });
        for (int i = 0; i < keyed.size(); ++i)
            FRows[i] = keyed[i].second;
    }
    emit layoutChanged();
}

// Although const, this writes the member's race status when a place column is asked for, so
// painting or sorting those columns has that effect too.
QString ConsolidatedGridModel::DisplayText(int column, int row) const
{
    if (row < 0 || row >= FRows.size() || column < 0 || column >= FColumns)
        return QString();
    const Row &r = FRows[row];
    if (column >= FixedColumns && IsCollapsed(column))
        return QString();
    const s_member_data_ptr &m = r.member;
    if (column < 3) {
        if (!m)
            return QString();
        // The grid's texts are where a member's race status is decided; a
        // member who did not finish stays so.
        auto setStatus = [&m](qint32 status) {
            if (m->racestatus != StatusDNF)
                m->racestatus = status;
        };
        // A starting value that the cases below replace; it stands only when the group has no
        // times.
        setStatus(StatusDNS);
        const TriggerRef &last = r.cells[column];
        const quint16 place = !last         ? 0
                              : column == 0 ? last->placeFinalCourse
                              : column == 1 ? last->placeFinalCategory
                                            : last->placeOutright;
        if (last && place != 0) {
            setStatus(StatusOK);
            return QString::number(place);
        }
        const bool anyTime = std::any_of(r.times.cbegin(), r.times.cend(), [](const TriggerRef &t) { return t; });
        if (!anyTime)
            return QStringLiteral("DNS");
        // A missing last record still counts as racing; only a record whose status is not "OK"
        // ends the member's race.
        if (last && last->status != QStringLiteral("OK")) {
            m->racestatus = StatusDNF;
            return QStringLiteral("DNF");
        }
        setStatus(StatusRacing);
        return QStringLiteral("Racing");
    }
    if (column < FixedColumns) {
        if (!m)
            return QString();
        const TriggerRef first = r.times.isEmpty() ? TriggerRef() : r.times.first();
        switch (column) {
        case 3:
            return m->membershipnumber;
        case 4:
            return m->firstname + QLatin1Char(' ') + m->surname;
        case 5:
            return m->agegroup;
        case 6:
            return m->gender;
        case 7:
            return m->club;
        case 8:
            return first ? first->event : QString();
        case 9:
            return m->Course;
        case 10:
            return m->Category;
        default:
            return first ? QString::number(first->waveNo) : QString();
        }
    }
    const TriggerRef &cell = r.cells[column];
    if (!cell)
        return QString();
    if (cell->status != QStringLiteral("OK"))
        return cell->status;
    // A zero time shows as blank, which also covers splits whose passings are out of order.
    return cell->time == 0 ? QString() : FormatRaceTime(cell->time, cell->msDigits != 0);
}

TriggerRef ConsolidatedGridModel::Record(int row, int column) const
{
    if (row < 0 || row >= FRows.size() || column < 0 || column >= FColumns)
        return {};
    return FRows[row].cells.value(column);
}

s_member_data_ptr ConsolidatedGridModel::Member(int row) const
{
    return row >= 0 && row < FRows.size() ? FRows[row].member : nullptr;
}

// The reference points into the row, so it must not be kept across a Build or SortRows; the static
// empty list gives a bad row number something lasting to refer to.
const TriggerList &ConsolidatedGridModel::GroupTimes(int row) const
{
    static const TriggerList none;
    return row >= 0 && row < FRows.size() ? FRows[row].times : none;
}

void ConsolidatedGridModel::SetCaption(int column, const QString &caption)
{
    if (column < FixedColumns || column >= FCaptions.size())
        return;
    FCaptions[column] = caption;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void ConsolidatedGridModel::SetCollapsed(int column, bool collapsed)
{
    if (column < FixedColumns || column >= FCollapsed.size())
        return;
    // Only the mark and the texts change here. The cells keep their records, so Record still
    // returns them and expanding brings the texts back.
    FCollapsed[column] = collapsed;
    emit headerDataChanged(Qt::Horizontal, column, column);
    if (!FRows.isEmpty())
        emit dataChanged(index(0, column), index(int(FRows.size()) - 1, column));
}

int ConsolidatedGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(FRows.size());
}

int ConsolidatedGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : FColumns;
}

QVariant ConsolidatedGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(index.column(), index.row());
    case Qt::TextAlignmentRole:
        return int(index.column() == 3 || index.column() == 4 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    case Qt::BackgroundRole:
        // Bands follow the shown position, not the member, so they still alternate after a sort.
        return index.row() % 2 == 0 ? PrimaryBand : QColor(Qt::white);
    default:
        return {};
    }
}

QVariant ConsolidatedGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return FCaptions.value(section);
    if (role == Qt::TextAlignmentRole)
        return int(section == 3 || section == 4 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    if (role == Qt::ToolTipRole && IsCollapsed(section))
        return FCaptions.value(section); // a narrowed column still tells what it is
    return {};
}

Qt::ItemFlags ConsolidatedGridModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

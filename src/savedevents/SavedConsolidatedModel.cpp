/*
 * Turns the member groups of a saved race into a table of texts and colours. Build places the
 * records in lap columns, derives the splits between them, then calls CalculateFinalPlaces and
 * SortRows, in that order because the default sort reads the category place. Display, sorting and
 * the Record lookup work on the same m_rows, whose cells Build pads to m_columns so that they can
 * be indexed by column number. Captions and collapse flags are kept apart from the rows and do not
 * shrink, which lets them outlive a rebuild.
 */
#include "savedevents/SavedConsolidatedModel.h"

#include "core/TimeText.h"
#include "racescreen/vlmSelectColumns.h"
#include "savedevents/SavedRaceGridModels.h"
#include "savedevents/SavedRaceTimes.h"

#include <QBrush>

#include <algorithm>

namespace {

const QString Ok = QStringLiteral("OK");

// Digits with at most one point, not empty.
bool isDecimalText(const QString &text, double &value)
{
    // Empty counts as text, so CompareTexts puts blank cells after the numbers.
    if (text.isEmpty())
        return false;
    int points = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('.'))
            ++points;
        else if (!c.isDigit())
            return false;
    }
    if (points > 1)
        return false;
    bool ok = false;
    value = text.toDouble(&ok);
    // A lone point is no number; it sorts as 0.
    if (!ok)
        value = 0;
    return true;
}

// The tints of the place columns and of a member's last passing, taken off
// the band colour: A less red, B less red and blue.
QColor tintA(const QColor &band)
{
    // A red of 255 becomes 207; the floor of 0 is needed because QColor is invalid with a
    // component outside 0 to 255.
    return QColor(std::max(band.red() - 0x30, 0), band.green(), band.blue());
}

QColor tintB(const QColor &band)
{
    return QColor(std::max(band.red() - 0x30, 0), band.green(), std::max(band.blue() - 0x30, 0));
}

} // namespace

SavedConsolidatedModel::SavedConsolidatedModel(QObject *parent) : QAbstractTableModel(parent)
{
    for (int c = 0; c < FixedColumns; ++c)
        m_captions << TvlmSelectColumnsForm::ConsolidatedColumnName(c);
    m_collapsed.fill(false, FixedColumns);
}

void SavedConsolidatedModel::GetColumnSourceAndLap(int col, int highestSource, quint32 &source, quint32 &lap)
{
    source = 0;
    lap = 0;
    if (col < FixedColumns)
        return;
    const int n = std::max(highestSource, 0);
    // With two checkpoints each lap has three points, the finish last: column 16 gives b 2 and
    // point 3, so source 0 of lap 1, and column 18 gives b 3, so source 1 of lap 2. The halving
    // gives a split column the source and lap of the time column before it.
    const int b = (col - FixedColumns) / 2;
    const int point = b % (n + 1) + 1;
    source = point > n ? 0 : quint32(point);
    lap = quint32(b / (n + 1) + 1);
}

int SavedConsolidatedModel::CompareTexts(const QString &a, const QString &b, bool ascending)
{
    double x = 0, y = 0;
    const bool da = isDecimalText(a, x), db = isDecimalText(b, y);
    if (da && db)
        return x > y ? 1 : x < y ? -1 : 0;
    // SortRows reverses the result for a descending sort, so the sign is flipped here beforehand:
    // "7" comes before a blank cell in both directions.
    if (da)
        return ascending ? -1 : 1;
    if (db)
        return ascending ? 1 : -1;
    bool oka = false, okb = false;
    int ia = a.toInt(&oka), ib = b.toInt(&okb);
    if (!oka || ia < 0)
        ia = -1;
    if (!okb || ib < 0)
        ib = -1;
    if (ia < 0 && ib < 0)
        return QString::compare(a, b, Qt::CaseInsensitive);
    if (ia < 0)
        return ascending ? 1 : -1;
    if (ib < 0)
        return ascending ? -1 : 1;
    return ia > ib ? 1 : ia < ib ? -1 : 0;
}

void SavedConsolidatedModel::Build(const QList<s_member_group> &groups, int highestSource, bool useFirstFinish)
{
    beginResetModel();
    m_highestSource = std::clamp(highestSource, 0, 10);
    m_rows.clear();
    m_columns = FixedColumns;
    for (const s_member_group &group : groups) {
        // DisplayText dereferences the member without a check, so a group without one gets no row.
        if (!group.member)
            continue;
        Row row;
        row.member = group.member;
        row.times = group.times;
        for (const TriggerRef &r : group.times) {
            // A passing without a lap, or of a source no column stands for,
            // has no place in the lap columns.
            if (!r || r->lap < 1 || r->source > quint32(m_highestSource))
                continue;
            const int c = ConsolidatedLapColumn(r->source, r->lap, m_highestSource);
            if (row.cells.size() <= c)
                row.cells.resize(c + 1);
            row.cells[c] = r; // a later record of the same point and lap wins
            m_columns = std::max(m_columns, c + 1);
        }
        m_rows.append(row);
    }
    for (Row &row : m_rows) {
        // The full width is known only after all groups are read; DisplayText and CellColour index
        // the cells without checking the row's length.
        row.cells.resize(m_columns);
        // Time columns stand at even offsets from FixedColumns, so the split at 13 reads 12 and
        // 14; the last column has no right neighbour and is left out.
        for (int j = FixedColumns + 1; j < m_columns - 1; j += 2) {
            const TriggerRef &a = row.cells[j - 1];
            const TriggerRef &b = row.cells[j + 1];
            if (!a || !b)
                continue;
            // A copy, because the passing itself is shared with row.times and must keep its own
            // time. The copy also keeps the status, which DisplayText then shows in the split
            // column when it is not OK.
            auto split = std::make_shared<s_RFID_trigger_data>(*a);
            split->lapColumn = a->lapColumn + 1;
            // A later passing timed before the earlier one gives no split.
            split->waveTime = b->waveTime > a->waveTime ? b->waveTime - a->waveTime : 0;
            row.cells[j] = split;
        }
    }
    while (m_captions.size() < m_columns)
        m_captions << QString();
    if (m_collapsed.size() < m_columns)
        m_collapsed.resize(m_columns, false);
    for (int c = FixedColumns; c < m_columns; ++c) {
        // Filled captions stay, whether typed or from an earlier build; one emptied through
        // SetCaption gets its default back at the next Build.
        if (!m_captions[c].isEmpty())
            continue;
        quint32 source = 0, lap = 0;
        GetColumnSourceAndLap(c, m_highestSource, source, lap);
        if (IsSplitColumn(c))
            m_captions[c] = QStringLiteral("Split");
        else if (source == 0)
            m_captions[c] = QStringLiteral("Local Lap ") + QString::number(lap);
        else
            m_captions[c] = QStringLiteral("CP %1 Lap %2").arg(source).arg(lap);
    }
    endResetModel();
    // Called after the reset has ended, since both calls send their own model signals.
    CalculateFinalPlaces(useFirstFinish);
    SortRows(-1, Qt::AscendingOrder);
}

void SavedConsolidatedModel::CalculateFinalPlaces(bool useFirstFinish)
{
    m_useFirstFinish = useFirstFinish;
    m_chosen = -1;
    if (m_columns > FixedColumns) {
        m_chosen = m_columns - 1;
        // The search runs from the right; with no such caption the last column stays chosen.
        if (useFirstFinish)
            for (int c = m_columns - 1; c >= FixedColumns; --c)
                if (m_captions.value(c) == QLatin1String("Local Lap 1")) {
                    m_chosen = c;
                    break;
                }
        if (IsSplitColumn(m_chosen))
            m_chosen = m_columns - 1;
    }
    QList<TriggerList> lapRows;
    for (const Row &row : m_rows) {
        TriggerList lapCells;
        for (int c = FixedColumns; c < m_columns; c += 2)
            lapCells << row.cells[c];
        lapRows << lapCells;
    }
    // The lists hold time columns only, so the chosen index is halved: column 16 becomes 2. The
    // results are matched to m_rows by position, so the rows must not be reordered in between.
    const QList<s_final_place_texts> texts =
        CalculateFinalPlacesOf(lapRows, m_chosen < 0 ? -1 : (m_chosen - FixedColumns) / 2);
    for (int i = 0; i < m_rows.size(); ++i) {
        m_rows[i].places[0] = texts[i].course;
        m_rows[i].places[1] = texts[i].category;
        m_rows[i].places[2] = texts[i].outright;
    }
    // Covers all cells, as m_useFirstFinish changes colours as well as places; the row order is
    // left as it was.
    if (!m_rows.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, m_columns - 1));
}

void SavedConsolidatedModel::SortRows(int col, Qt::SortOrder order)
{
    emit layoutAboutToBeChanged();
    m_sortColumn = col;
    m_sortOrder = order;
    const bool ascending = order == Qt::AscendingOrder;
    const QList<int> keys = col < 0 ? QList<int>{9, 10, 6, 1} : QList<int>{col};
    // The texts are taken while m_rows still has its old order, since DisplayText looks rows up by
    // position. A column outside the table gives empty texts, which compare equal, so the order
    // stays.
    QList<QPair<QStringList, Row>> keyed;
    for (int i = 0; i < m_rows.size(); ++i) {
        QStringList texts;
        for (int k : keys)
            texts << DisplayText(k, i);
        keyed.append({texts, m_rows[i]});
    }
    // Later keys decide only where earlier ones tie, and full ties keep their previous order, so
    // sorting by one column and then another leaves the first as tie-breaker.
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto &a, const auto &b) {
        for (int k = 0; k < a.first.size(); ++k) {
            const int c = CompareTexts(a.first[k], b.first[k], ascending);
            if (c != 0)
                return ascending ? c < 0 : c > 0;
        }
        return false;
    });
    for (int i = 0; i < keyed.size(); ++i)
        m_rows[i] = keyed[i].second;
    emit layoutChanged();
}

QString SavedConsolidatedModel::DisplayText(int col, int row) const
{
    if (row < 0 || row >= m_rows.size() || col < 0 || col >= m_columns)
        return {};
    const Row &r = m_rows[row];
    const s_member_data &m = *r.member;
    switch (col) {
    case 0:
    case 1:
    case 2:
        return r.places[col];
    case 3:
        return m.membershipnumber;
    case 4:
        return m.firstname + QLatin1Char(' ') + m.surname;
    case 5:
        return m.agegroup;
    case 6:
        return m.gender;
    case 7:
        return m.club;
    // The first record speaks for the member; a group without records leaves event and wave blank.
    case 8:
        return r.times.isEmpty() || !r.times.first() ? QString() : r.times.first()->event;
    case 9:
        return m.Course;
    case 10:
        return m.Category;
    case 11:
        return r.times.isEmpty() || !r.times.first() ? QString() : QString::number(r.times.first()->waveNo);
    default:
        break;
    }
    const TriggerRef &t = r.cells[col];
    if (!t)
        return {};
    if (t->status != Ok)
        return t->status;
    // A zero time leaves the cell blank. A split has the time field of its earlier passing, so a
    // split of 0 still shows when that passing has a time.
    return t->time != 0 ? FormatRaceTime(t->waveTime, t->msDigits != 0) : QString();
}

TriggerRef SavedConsolidatedModel::Record(int row, int col) const
{
    if (row < 0 || row >= m_rows.size() || col < FixedColumns || col >= m_columns)
        return {};
    return m_rows[row].cells[col];
}

s_member_data_ptr SavedConsolidatedModel::Member(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].member : s_member_data_ptr();
}

void SavedConsolidatedModel::SetCaption(int col, const QString &caption)
{
    if (col < FixedColumns || col >= m_captions.size())
        return;
    m_captions[col] = caption;
    emit headerDataChanged(Qt::Horizontal, col, col);
}

void SavedConsolidatedModel::ToggleCollapsed(int col)
{
    if (col < FixedColumns || col >= m_collapsed.size())
        return;
    m_collapsed[col] = !m_collapsed[col];
    // Only the flag changes here; the column's width is not touched.
    emit headerDataChanged(Qt::Horizontal, col, col);
}

QColor SavedConsolidatedModel::CellColour(int col, int row) const
{
    // Data rows from 1 in the grid: odd rows carry the primary band.
    const QColor band = row % 2 == 0 ? SavedRaceGridProxy::PrimaryBand : SavedRaceGridProxy::SecondaryBand;
    if (row < 0 || row >= m_rows.size())
        return band;
    if (col == 0 || col == 1)
        return tintA(band);
    if (col == 2)
        return m_useFirstFinish ? tintA(band) : tintB(band);
    if (col < FixedColumns)
        return band;
    if (m_useFirstFinish)
        return m_captions.value(col) == QLatin1String("Local Lap 1") ? tintA(band) : band;
    if (col == m_columns - 1)
        return tintA(band);
    const Row &r = m_rows[row];
    if (IsSplitColumn(col) || !r.cells[col])
        return band;
    // Steps of two skip the splits; a later passing means this is not the member's last one.
    for (int c = col + 2; c < m_columns; c += 2)
        if (r.cells[c])
            return band;
    return tintB(band);
}

int SavedConsolidatedModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SavedConsolidatedModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant SavedConsolidatedModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(index.column(), index.row());
    case Qt::BackgroundRole:
        return QBrush(CellColour(index.column(), index.row()));
    case Qt::TextAlignmentRole:
        return int(index.column() == 3 || index.column() == 4 ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
    default:
        return {};
    }
}

QVariant SavedConsolidatedModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::DisplayRole)
        return m_captions.value(section);
    // Each time and split column has its collapse button beside the text.
    if (role == HeaderButtonRole && section >= FixedColumns)
        return IsCollapsed(section) ? QStringLiteral("+") : QStringLiteral("-");
    // A collapsed header draws no caption, so the tooltip carries it.
    if (role == Qt::ToolTipRole && section >= FixedColumns && IsCollapsed(section))
        return m_captions.value(section);
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignCenter);
    return {};
}

Qt::ItemFlags SavedConsolidatedModel::flags(const QModelIndex &index) const
{
    // Without the selectable and editable flags, cells can be neither selected nor edited.
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

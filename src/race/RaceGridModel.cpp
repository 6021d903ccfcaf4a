/*
 * Serves the race grid as a table whose rows hold references to time records, and builds the
 * visible text from one chosen record per row. A side table counts how many cells hold each
 * record, which lets a search give up early, so whatever changes cells must keep the counts in
 * step. Between beginFill and endFill the single change signals are held back and the view sees
 * one model reset. The model keeps at least one row, if need be an empty one.
 */
#include "race/RaceGridModel.h"

#include "core/TimeText.h"

RaceGridModel::RaceGridModel(QObject *parent) : QAbstractTableModel(parent)
{
    m_rows.push_back(Row{});
}

int RaceGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int RaceGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant RaceGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= qsizetype(m_rows.size()))
        return {};
    const int col = index.column();
    // The column number has two meanings: for RecordRole it picks one of the row's record cells,
    // for display one of the text columns.
    if (role == RecordRole) {
        if (col < 0 || col > ColLastTime)
            return {};
        const TriggerRef &r = m_rows[index.row()].objects[size_t(col)];
        return r ? QVariant::fromValue(r) : QVariant();
    }
    if (role != Qt::DisplayRole)
        return {};
    const TriggerRef r = shownRecord(index.row());
    if (!r)
        return {};
    const bool ms = r->msDigits != 0;
    switch (col) {
    case ColAthlete:
        return r->athlete;
    case ColLapTime:
        // A record without a time leaves all three time columns blank; a negative lap time is
        // shown as zero.
        return r->time ? FormatRaceTime(quint32(std::max<qint32>(r->lapTime, 0)), ms) : QString();
    case ColWaveTime:
        return r->time ? FormatRaceTime(r->waveTime, ms) : QString();
    case ColRaceTime:
        return r->time ? FormatRaceTime(r->time, ms) : QString();
    case ColPlaceCategory:
        // Place 0 means no place yet and shows as blank instead of "0"; the same goes for the
        // other places.
        return r->placeCategory ? QVariant(r->placeCategory) : QVariant();
    case ColPlaceActual:
        return r->placeActual ? QVariant(r->placeActual) : QVariant();
    case ColPlaceGender:
        return r->placeGender ? QVariant(r->placeGender) : QVariant();
    case ColPlaceOverall:
        return r->placeOverall ? QVariant(r->placeOverall) : QVariant();
    case ColPlaceOutright:
        return r->placeOutright ? QVariant(r->placeOutright) : QVariant();
    case ColStatus:
        return r->status;
    default:
        return {};
    }
}

void RaceGridModel::reset(bool gated, const TriggerList &laneRecords)
{
    // During a fill the reset is already open, and beginResetModel must not be nested.
    if (!m_filling)
        beginResetModel();
    m_gated = gated;
    m_rows.clear();
    // The counts go with the rows, and the loop below builds them anew for the gated rows.
    m_cells.clear();
    if (gated) {
        for (const TriggerRef &lane : laneRecords) {
            Row row;
            row.objects[ColRecord] = lane;
            countCells(row, 1);
            m_rows.push_back(row);
        }
    }
    // At least one data row is always kept.
    if (m_rows.empty())
        m_rows.push_back(Row{});
    if (!m_filling)
        endResetModel();
}

void RaceGridModel::beginFill()
{
    // Fills do not nest: a second call does nothing, and the first endFill closes the fill.
    if (m_filling)
        return;
    beginResetModel();
    m_filling = true;
}

void RaceGridModel::endFill()
{
    if (!m_filling)
        return;
    m_filling = false;
    endResetModel();
}

TriggerRef RaceGridModel::object(int row, int column) const
{
    if (row < 0 || row >= qsizetype(m_rows.size()) || column < 0 || column > ColLastTime)
        return {};
    return m_rows[row].objects[size_t(column)];
}

void RaceGridModel::setObject(int row, int column, const TriggerRef &record)
{
    if (row < 0 || row >= qsizetype(m_rows.size()) || column < 0 || column > ColLastTime)
        return;
    TriggerRef &cell = m_rows[row].objects[size_t(column)];
    // The old record is counted out before the assignment, while the cell still tells which one it
    // was.
    countCell(cell, -1);
    countCell(record, 1);
    cell = record;
    refreshRow(row);
}

TriggerRef RaceGridModel::shownRecord(int row) const
{
    if (row < 0 || row >= qsizetype(m_rows.size()))
        return {};
    const Row &r = m_rows[row];
    // On a gated grid the first time replaces the lane's own record once there is one; until then
    // the lane record is shown.
    if (m_gated && r.objects[ColFirstTime])
        return r.objects[ColFirstTime];
    return r.objects[ColRecord];
}

int RaceGridModel::findRow(const s_RFID_trigger_data *record, int first, int last) const
{
    if (!record)
        return -1;
    first = std::max(first, 0);
    last = std::min(last, int(ColLastTime));
    // A record held by no cell gives 0 here, which spares the scan of all rows.
    const int cells = m_cells.value(record);
    if (cells == 0)
        return -1;
    // With a single cell the direction cannot change the answer, so the scan starts at the bottom,
    // where appendRow puts new rows. With several cells the topmost row wins: a record in rows 2
    // and 5 gives 2. A cell outside the wanted columns does not count as found.
    if (cells == 1) {
        for (qsizetype i = qsizetype(m_rows.size()) - 1; i >= 0; --i)
            for (int c = first; c <= last; ++c)
                if (m_rows[i].objects[size_t(c)].get() == record)
                    return int(i);
        return -1;
    }
    for (int i = 0; i < qsizetype(m_rows.size()); ++i)
        for (int c = first; c <= last; ++c)
            if (m_rows[i].objects[size_t(c)].get() == record)
                return i;
    return -1;
}

int RaceGridModel::appendRow()
{
    const int row = int(m_rows.size());
    // The open reset already covers the new row, so no insert signals are sent.
    if (m_filling) {
        m_rows.push_back(Row{});
        return row;
    }
    beginInsertRows(QModelIndex(), row, row);
    m_rows.push_back(Row{});
    endInsertRows();
    return row;
}

void RaceGridModel::removeDataRow(int row)
{
    if (row < 0 || row >= qsizetype(m_rows.size()))
        return;
    // Counted out first, since both ways below lose the row's references.
    countCells(m_rows[row], -1);
    if (qsizetype(m_rows.size()) == 1) {
        // The last data row stays, emptied.
        m_rows[0] = Row{};
        refreshRow(0);
        return;
    }
    if (m_filling) {
        m_rows.erase(m_rows.begin() + row);
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
}

void RaceGridModel::countCell(const TriggerRef &record, int delta)
{
    if (!record)
        return;
    auto it = m_cells.find(record.get());
    if (it == m_cells.end())
        it = m_cells.insert(record.get(), 0);
    *it += delta;
    // Dropped at zero, so that no pointer stays behind as a key for a record the grid has let go.
    if (*it <= 0)
        m_cells.erase(it);
}

void RaceGridModel::countCells(const Row &row, int delta)
{
    for (const TriggerRef &record : row.objects)
        countCell(record, delta);
}

bool RaceGridModel::isRowEmpty(int row) const
{
    // Looks at the record column alone; a row outside the table is not empty either.
    return row >= 0 && row < qsizetype(m_rows.size()) && !m_rows[row].objects[ColRecord];
}

void RaceGridModel::setRowHidden(int row, bool hidden)
{
    // Stores the flag without any signal, so the view does not learn of it from here.
    if (row >= 0 && row < qsizetype(m_rows.size()))
        m_rows[row].hidden = hidden;
}

bool RaceGridModel::isRowHidden(int row) const
{
    return row >= 0 && row < qsizetype(m_rows.size()) && m_rows[row].hidden;
}

void RaceGridModel::refreshRow(int row)
{
    // Silent during a fill, as endFill makes the view read everything again.
    if (!m_filling && row >= 0 && row < qsizetype(m_rows.size()))
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

void RaceGridModel::refreshAll()
{
    if (!m_filling && !m_rows.empty())
        emit dataChanged(index(0, 0), index(int(m_rows.size()) - 1, ColumnCount - 1));
}

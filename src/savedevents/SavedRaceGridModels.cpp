#include "savedevents/SavedRaceGridModels.h"

#include "core/TimeText.h"

#include <QColor>
#include <QFont>

namespace {

QString timeText(const s_RFID_trigger_data &r)
{
    return r.time == 0 ? QString() : FormatRaceTime(r.time, r.msDigits == 3);
}

} // namespace

void SavedRaceGridModel::SetRecords(const TriggerList &records)
{
    beginResetModel();
    m_records = records;
    endResetModel();
}

TriggerRef SavedRaceGridModel::Record(int row) const
{
    return row >= 0 && row < m_records.size() ? m_records.at(row) : nullptr;
}

void SavedRaceGridModel::Refresh()
{
    if (!m_records.isEmpty())
        emit dataChanged(index(0, 0), index(int(m_records.size()) - 1, ColumnCount - 1));
}

int SavedRaceGridModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

int SavedRaceGridModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant SavedRaceGridModel::data(const QModelIndex &index, int role) const
{
    const TriggerRef r = Record(index.row());
    if (!r || role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case ColPlace:
        return r->placeOverall > 0 ? QString::number(r->placeOverall) : QString();
    case ColId:
        return r->id;
    case ColAthlete:
        return r->athlete;
    case ColAge:
        return r->age;
    case ColGender:
        return r->gender;
    case ColLap:
        return r->lap > 0 ? QString::number(r->lap) : QString();
    case ColTime:
        return timeText(*r);
    case ColStatus:
        return r->status;
    case ColSource:
        return r->source == 0 ? QStringLiteral("Finish") : QStringLiteral("CP%1").arg(r->source);
    default:
        return QVariant();
    }
}

QVariant SavedRaceGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const titles[ColumnCount] = {"Place", "ID",   "Athlete", "Age",   "Gender",
                                                    "Lap",   "Time", "Status",  "Source"};
    return section >= 0 && section < ColumnCount ? QString::fromLatin1(titles[section]) : QVariant();
}

void SavedMissingModel::SetRows(const QList<s_missing_entry> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int SavedMissingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SavedMissingModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 7;
}

QVariant SavedMissingModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= m_rows.size())
        return QVariant();
    const s_missing_entry &row = m_rows.at(index.row());
    const s_RFID_trigger_data &r = *row.record;
    const s_race_info &race = *row.race;
    if (index.column() == 0 && role == Qt::ForegroundRole)
        return QColor(0x15, 0x63, 0x9c);
    if (index.column() == 0 && role == Qt::FontRole) {
        QFont f;
        f.setBold(true);
        f.setUnderline(true);
        return f;
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case 0:
        return race.raceId;
    case 1:
        return race.eventName;
    case 2:
        return race.time;
    case 3:
        return race.raceType == 1 || race.raceType == 3 ? QStringLiteral("--") : QString::number(quint32(r.lane));
    case 4:
        return QString::number(r.placeOverall);
    case 5:
        return FormatRaceTime(r.time, r.msDigits == 3);
    case 6:
        if (!r.id.isEmpty())
            return r.athlete.isEmpty() ? r.id : r.id + QStringLiteral(" - ") + r.athlete;
        return r.rfid.isEmpty() ? r.athlete : r.rfid;
    default:
        return QVariant();
    }
}

QVariant SavedMissingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const titles[7] = {"Race ID", "Event", "Start Time", "Lane", "Place", "Time", "Athlete"};
    return section >= 0 && section < 7 ? QString::fromLatin1(titles[section]) : QVariant();
}

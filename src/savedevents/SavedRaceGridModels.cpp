/*
 * Feeds the saved-events screen's two tables: the grid of one race and the list of records without
 * ID or name. SavedRaceGridProxy owns its source model, and Reset sets the race type and lane rows
 * that its texts, filter and sorting depend on; DisplayText is the common source for display,
 * pictures and sorting, so a change there reaches all three. SavedMissingModel keeps its rows
 * twice, as shown and in day order, so that a sort can be undone. Neither writes a typed athlete
 * into a record: the missing list passes the text on by signal.
 */
#include "savedevents/SavedRaceGridModels.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "race/RaceGridModel.h"
#include "racescreen/vlmDrovoraRaceGridProxy.h"
#include "racescreen/vlmSelectColumns.h"
#include "savedevents/SavedRaceTimes.h"

#include <QColor>
#include <QBrush>
#include <QFont>

#include <algorithm>

namespace {

QString numberOrEmpty(quint32 value)
{
    return value ? QString::number(value) : QString();
}

// In these columns DisplayText gives a picture number and not a text to read.
bool isPictureColumn(int col)
{
    return col == 22 || col == 23 || (col >= 26 && col <= 28);
}

// The trigger type as the saved grid names it: a start device is "Trigger"
// on a lane and "Starter" off it; kinds it does not know are "Unknown".
QString savedTypeText(quint32 type, qint32 lane)
{
    // The order matters: start devices are named first, then higher type values are called
    // unknown, except TRIGGER_NONE, which goes on to the shared naming.
    if (type == TRIGGER_START_DEVICE)
        return lane != 0 ? QStringLiteral("Trigger") : QStringLiteral("Starter");
    if (type > TRIGGER_START_DEVICE && type != TRIGGER_NONE)
        return QStringLiteral("Unknown");
    return TriggerTypeName(type, lane);
}

} // namespace

const QColor SavedRaceGridProxy::PrimaryBand = QColor(0xDC, 0xE6, 0xF2);
const QColor SavedRaceGridProxy::SecondaryBand = QColor(Qt::white);

SavedRaceGridProxy::SavedRaceGridProxy(QObject *parent) : QSortFilterProxyModel(parent)
{
    m_rows = new RaceGridModel(this);
    Ticked.fill(true);
    // With dynamic sorting and filtering off, rows do not move or vanish when a record changes;
    // that waits for ApplyFilter.
    setDynamicSortFilter(false);
    setSourceModel(m_rows);
}

void SavedRaceGridProxy::Reset(int raceType, int laneCount, bool lapAndWave)
{
    m_raceType = raceType;
    m_laneLayout = IsLaneLayoutType(raceType);
    m_lapAndWave = lapAndWave;
    // EditRow is a source row, so it means nothing once the rows are replaced.
    EditRow = -1;
    TriggerList lanes;
    // At most 99 lane rows, and none for a negative count. With 8 lanes, type 2 gets lanes 0 to 7
    // and other lane types 1 to 8, while the index runs from 1 to 8 in both.
    if (m_laneLayout)
        for (int r = 1; r <= std::clamp(laneCount, 0, 99); ++r) {
            // Lanes races number their lanes from 0.
            auto lane = NewTimeRecord();
            lane->lane = raceType == 2 ? r - 1 : r;
            lane->type = TRIGGER_NONE;
            lane->index = quint32(r);
            lanes << lane;
        }
    m_rows->reset(m_laneLayout, lanes);
    // Column -1 puts the rows back into source order, dropping the sort of the race shown before.
    sort(-1);
    invalidateFilter();
}

TriggerRef SavedRaceGridProxy::ShownRecord(int sourceRow) const
{
    return m_rows->shownRecord(sourceRow);
}

QString SavedRaceGridProxy::HeaderText(int raceType, int col)
{
    return TvlmSelectColumnsForm::ColumnName(raceType, col);
}

// Takes a source row, not a shown one, so callers holding a proxy index must map it first. The
// column numbers are shared with Pictures, isPictureColumn and the edit delegate's constants, and
// have to change together with them.
QString SavedRaceGridProxy::DisplayText(int col, int sourceRow) const
{
    const TriggerRef r = ShownRecord(sourceRow);
    if (!r)
        return {};
    const bool ms = r->msDigits != 0;
    // A lane row that holds a second time gets a star after both its wave time and its time.
    const bool second = m_laneLayout && m_rows->object(sourceRow, RaceGridModel::ColFirstTime + 1);
    const QString star = second ? QStringLiteral("*") : QString();
    switch (col) {
    case 0:
        return QString::number(r->index);
    case 1:
        return QString::number(r->row);
    case 2:
        return QString::number(r->lane);
    case 3:
        // While this cell is edited it shows the ID alone. Otherwise ID "12" with name "Ann" gives
        // "12 - Ann"; without an ID the RFID is shown, and failing that the name.
        if (EditorOpen && sourceRow == EditRow)
            return r->id;
        if (!r->id.isEmpty())
            return r->athlete.isEmpty() ? r->id : r->id + QStringLiteral(" - ") + r->athlete;
        return r->rfid.isEmpty() ? r->athlete : r->rfid;
    case 4:
        return r->age;
    case 5:
        return r->gender;
    case 6:
        return r->club;
    case 7:
        return r->event;
    case 8:
        return r->locationName;
    case 9:
        return r->course;
    case 10:
        return r->category;
    case 11:
        return numberOrEmpty(r->waveNo);
    case 12:
        return QString::number(r->lap);
    case 13:
        return r->lapTime > 0 ? FormatRaceTime(quint32(r->lapTime), ms) : QString();
    case 14:
        // Whether to show is decided by the record's time, so a wave time of 0 still appears once
        // the record has a time.
        return r->time ? FormatRaceTime(r->waveTime, ms) + star : QString();
    case 15:
        return r->time ? FormatRaceTime(r->time, ms) + star : QString();
    case 16:
        return numberOrEmpty(r->placeActual);
    case 17:
        return numberOrEmpty(r->placeGender);
    case 18:
        return numberOrEmpty(r->placeCategory);
    case 19:
        return numberOrEmpty(r->placeOverall);
    case 20:
        return numberOrEmpty(r->placeOutright);
    case 21:
        return r->status;
    case 22:
        // Marks 1 and 3 give pictures 1 and 2; other values leave the cell blank.
        return r->pbMark == 1 ? QStringLiteral("1") : r->pbMark == 3 ? QStringLiteral("2") : QString();
    case 23:
        return r->recordMark == 1 ? QStringLiteral("3") : r->recordMark == 2 ? QStringLiteral("4") : QString();
    case 24:
        return r->sourceText;
    case 25:
        return savedTypeText(r->type, r->lane);
    case 26:
        // The three flag columns from here show a picture in either state, so unlike the marks
        // above they are not blank for a record.
        return r->rfidUploaded ? QStringLiteral("6") : QStringLiteral("5");
    case 27:
        return r->uploaded ? QStringLiteral("6") : QStringLiteral("5");
    case 28:
        return r->sent ? QStringLiteral("7") : QStringLiteral("8");
    case 29:
        return AccuracyText(r->tripTime, ms);
    default:
        return {};
    }
}

QList<int> SavedRaceGridProxy::Pictures(int col, int sourceRow) const
{
    // Places 1, 2 and 3 give pictures 12, 11 and 10, and only while the setting is on; place 4 or
    // a blank gives none.
    if (col >= 16 && col <= 20) {
        if (!TRegForm || !TRegForm->DrawPlaceIcon)
            return {};
        const QString place = DisplayText(col, sourceRow);
        if (place == QLatin1String("1"))
            return {12};
        if (place == QLatin1String("2"))
            return {11};
        if (place == QLatin1String("3"))
            return {10};
        return {};
    }
    if (isPictureColumn(col)) {
        bool ok = false;
        // A blank text fails to parse, which is how a cell without a mark ends up without a
        // picture.
        const int picture = DisplayText(col, sourceRow).toInt(&ok);
        if (ok)
            return {picture};
    }
    return {};
}

void SavedRaceGridProxy::ApplyFilter()
{
    // The filter is applied again even during an edit, but the sort is skipped then, so the edited
    // row is not moved away under its editor. Column 4, used for the other race types, is the age.
    invalidateFilter();
    if (EditorOpen)
        return;
    // Lane rows stand in lane order, whatever the ages of their athletes.
    if (m_raceType == 1 || m_raceType == 3 || m_laneLayout)
        sort(-1);
    else
        sort(4, Qt::AscendingOrder);
}

bool SavedRaceGridProxy::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    const TriggerRef r = m_rows->object(sourceRow, RaceGridModel::ColRecord);
    if (!r)
        return false;
    // Source n is ruled by tick n + 1, so source 0 looks at Ticked[1]. From source 11 on the
    // bounds test fails and no tick can hide the record.
    if (r->source + 1 < 12 && !Ticked[size_t(r->source + 1)])
        return false;
    // In lap-and-wave mode the records of lap 1 are hidden.
    return !(m_lapAndWave && r->lap == 1);
}

bool SavedRaceGridProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    // These indexes belong to the source model, so their rows go to DisplayText unmapped.
    const int col = left.column();
    return TextLess(DisplayText(col, left.row()), DisplayText(col, right.row()));
}

bool SavedRaceGridProxy::TextLess(const QString &a, const QString &b)
{
    // Blanks go last; texts compare without regard to case.
    if (a.isEmpty() || b.isEmpty())
        return !a.isEmpty() && b.isEmpty();
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

// Answers from this class alone: a role not listed gives nothing and is not passed on to the
// source model.
QVariant SavedRaceGridProxy::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int col = index.column();
    // Texts and pictures need the source row, while the bands below use the shown row.
    const int row = mapToSource(index).row();
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(col, row);
    case Qt::TextAlignmentRole:
        return int(col == 3 ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter);
    case Qt::BackgroundRole:
        // Bands by shown row, so rows the filter hides never break them.
        return QBrush(index.row() % 2 == 0 ? PrimaryBand : SecondaryBand);
    case RaceGridPicturesRole: {
        const QList<int> pictures = Pictures(col, row);
        return pictures.isEmpty() ? QVariant() : QVariant::fromValue(pictures);
    }
    default:
        return {};
    }
}

QVariant SavedRaceGridProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return HeaderText(m_raceType, section);
    case Qt::FontRole: {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    default:
        return {};
    }
}

Qt::ItemFlags SavedRaceGridProxy::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // EditableColumns decides which cells can open an editor; the rest can still be selected.
    if (EditableColumns.contains(index.column()))
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

void SavedMissingModel::SetRows(const QList<s_missing_entry> &rows)
{
    beginResetModel();
    // Both lists start equal; m_dayOrder then stays untouched until the next SetRows.
    m_rows = m_dayOrder = rows;
    m_sortColumn = -1;
    endResetModel();
}

// Sorts by Race ID or Time; other columns do nothing. A second call for the same column restores
// day order, so columns 0, 5, 5 give race ID order, time order, then day order.
void SavedMissingModel::SortByColumn(int col)
{
    if (col != 0 && col != 5)
        return;
    beginResetModel();
    if (m_sortColumn == col) {
        m_rows = m_dayOrder;
        m_sortColumn = -1;
    } else {
        QList<QPair<QString, s_missing_entry>> keyed;
        for (int i = 0; i < m_dayOrder.size(); ++i)
            keyed.append({QString(), m_dayOrder[i]});
        // displayText reads m_rows, so that list must be back in day order before the keys are
        // taken; otherwise key i would belong to another entry than keyed[i].
        m_rows = m_dayOrder;
        for (int i = 0; i < m_rows.size(); ++i)
            keyed[i].first = displayText(col, i);
        // Stable, so entries with equal texts keep their day order.
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
            return QString::compare(a.first, b.first, Qt::CaseInsensitive) < 0;
        });
        for (int i = 0; i < keyed.size(); ++i)
            m_rows[i] = keyed[i].second;
        m_sortColumn = col;
    }
    endResetModel();
}

// Makes views read the row again after its record changed. It does not sort again, and a row out
// of range is ignored.
void SavedMissingModel::RefreshRow(int row)
{
    if (row >= 0 && row < m_rows.size())
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int SavedMissingModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int SavedMissingModel::columnCount(const QModelIndex &parent) const
{
    // Must equal the number of titles in headerData.
    return parent.isValid() ? 0 : 7;
}

QString SavedMissingModel::displayText(int col, int row) const
{
    // An entry without a record or race shows as blank in each column, which flags() uses to
    // refuse editing.
    if (row < 0 || row >= m_rows.size() || !m_rows[row].record || !m_rows[row].race)
        return {};
    const s_RFID_trigger_data &r = *m_rows[row].record;
    const s_race_info &race = *m_rows[row].race;
    switch (col) {
    case 0:
        return race.raceId;
    case 1:
        return race.eventName;
    case 2:
        return race.time;
    case 3:
        // Race types 1 and 3 show "--" in place of a lane number.
        return race.raceType == 1 || race.raceType == 3 ? QStringLiteral("--") : QString::number(quint32(r.lane));
    case 4:
        return QString::number(r.placeOverall);
    case 5:
        return FormatRaceTime(r.time, r.msDigits != 0);
    case 6:
        if (!r.id.isEmpty())
            return r.athlete.isEmpty() ? r.id : r.id + QStringLiteral(" - ") + r.athlete;
        return r.rfid.isEmpty() ? r.athlete : r.rfid;
    default:
        return {};
    }
}

QVariant SavedMissingModel::data(const QModelIndex &index, int role) const
{
    if (index.row() < 0 || index.row() >= m_rows.size())
        return QVariant();
    // Colour, bold and underline give the race ID the look of a link.
    if (index.column() == 0 && role == Qt::ForegroundRole)
        return QColor(0x15, 0x63, 0x9c);
    if (index.column() == 0 && role == Qt::FontRole) {
        QFont f;
        f.setBold(true);
        f.setUnderline(true);
        return f;
    }
    if (role == Qt::EditRole && index.column() == AthleteColumn) {
        // The editor starts with the number, else the name, else the cell's text.
        const TriggerRef &r = m_rows[index.row()].record;
        if (r && !r->id.isEmpty())
            return r->id;
        if (r && !r->athlete.isEmpty())
            return r->athlete;
        return displayText(index.column(), index.row());
    }
    if (role != Qt::DisplayRole)
        return QVariant();
    return displayText(index.column(), index.row());
}

bool SavedMissingModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || index.column() != AthleteColumn || index.row() < 0 || index.row() >= m_rows.size())
        return false;
    // The text is handed to whoever is connected and nothing is stored here. A directly connected
    // slot has run by the time the row is refreshed, so its change shows at once; if it replaced
    // the rows, RefreshRow checks the range again. True says that the text was passed on, not that
    // a member was accepted.
    emit AthleteEntered(index.row(), value.toString());
    RefreshRow(index.row());
    return true;
}

Qt::ItemFlags SavedMissingModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Column 0 is blank when the entry has no record, race or race ID, and its athlete then cannot
    // be edited.
    if (index.column() == AthleteColumn && !displayText(0, index.row()).isEmpty())
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant SavedMissingModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers and the other roles keep Qt's defaults, which number the rows from 1.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const titles[7] = {"Race ID", "Event", "Start Time", "Lane", "Place", "Time", "Athlete"};
    return section >= 0 && section < 7 ? QString::fromLatin1(titles[section]) : QVariant();
}

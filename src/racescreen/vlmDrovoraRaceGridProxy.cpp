/*
 * Turns the engine's race rows into what the grid paints: cell texts, colours, pictures, captions,
 * sort order and the set of shown rows. Cells are asked for through data or Look, and both end in
 * DisplayText, which works the text out afresh from the record that ShownRecord picks. Pictures,
 * lane numbers and sorting read that same text, so a change of wording there also changes them.
 * Source rows and proxy rows are different numbers: data maps its index first, while the other
 * cell methods take source rows. The edit and hover rows are kept here, each -1 when unset.
 */
#include "racescreen/vlmDrovoraRaceGridProxy.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "race/RaceGridModel.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmSelectColumns.h"

#include <QBrush>
#include <QFont>

const QColor TvlmRaceGridProxy::BandColour = QColor(220, 231, 242);
const QColor TvlmRaceGridProxy::HoverColour = QColor(166, 202, 240);
const QColor TvlmRaceGridProxy::MaleColour = QColor(166, 202, 240);
const QColor TvlmRaceGridProxy::FemaleColour = QColor(255, 182, 193);
const QColor TvlmRaceGridProxy::InactiveColour = QColor(128, 128, 128);

namespace {

// Zero stands for no value, such as a place not yet given, and reads as blank so that lessThan
// puts it last.
QString NumberOrEmpty(quint32 value)
{
    return value ? QString::number(value) : QString();
}

bool ReadsAsNumber(const QString &text, double &value)
{
    bool ok = false;
    value = text.toDouble(&ok);
    return ok;
}

} // namespace

// Names types 0 to 3 by antenna, counted from 1: type 2 with lane 0 reads Antenna3, and with lane
// 4 it reads Unit4 Ant3. Type 255 gives a blank, and other numbers not listed give Unknown.
QString TriggerTypeName(quint32 type, qint32 lane)
{
    const QString l = QString::number(lane);
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
        if (lane != 0)
            return QStringLiteral("Unit") + l + QStringLiteral(" Ant") + QString::number(type + 1);
        return QStringLiteral("Antenna") + QString::number(type + 1);
    case 4:
        return QStringLiteral("Manual");
    case 5:
        return QStringLiteral("Trigger") + l;
    case 6:
        return lane != 0 ? QStringLiteral("Lane") + l : QStringLiteral("Gate");
    case 7:
        return lane == 0   ? QStringLiteral("Starter 1")
               : lane == 1 ? QStringLiteral("Starter 2")
                           : QStringLiteral("Trigger");
    case 8:
        return QStringLiteral("Trigger") + l + QStringLiteral(" GPS");
    case 9:
        return lane != 0 ? QStringLiteral("Lane") + l + QStringLiteral(" GPS") : QStringLiteral("Gate GPS");
    case 10:
        return lane == 0   ? QStringLiteral("Starter 1 GPS")
               : lane == 1 ? QStringLiteral("Starter 2 GPS")
                           : QStringLiteral("Trigger GPS");
    case 255:
        return {};
    default:
        return QStringLiteral("Unknown");
    }
}

QString AccuracyText(quint16 tripTime, bool gps)
{
    // Zero is tested before gps, so a record without a trip time reads N/A in either case. A trip
    // of 236 gives (236 - 36) / 2 = 100 and reads 0.100 after the sign.
    if (tripTime == 0)
        return QStringLiteral("N/A");
    if (gps)
        return QStringLiteral("GPS");
    // Half the beam trip less the fixed delay, in thousandths of a second;
    // a trip shorter than the delay has no meaningful accuracy.
    const int value = (int(tripTime) - 36) / 2;
    if (value < 0)
        return QStringLiteral("N/A");
    return QStringLiteral("\u00B1") + QString::number(value / 1000.0, 'f', 3);
}

TvlmRaceGridProxy::TvlmRaceGridProxy(TvlmDrovoraForm *form, QObject *parent) : QSortFilterProxyModel(parent), Form(form)
{
    // Rows keep their arrival order until the grid is sorted again.
    setDynamicSortFilter(false);
    setSourceModel(form->RaceGrid());
}

RaceGridModel *TvlmRaceGridProxy::Rows() const
{
    return Form->RaceGrid();
}

TriggerRef TvlmRaceGridProxy::ShownRecord(int sourceRow) const
{
    return Rows()->shownRecord(sourceRow);
}

// Goes through the lane text, so a row without a record, whose text is blank, gives -1 and not
// lane 0.
int TvlmRaceGridProxy::RowLane(int sourceRow) const
{
    bool ok = false;
    const int lane = DisplayText(RaceGridCol::Lane, sourceRow).toInt(&ok);
    return ok ? lane : -1;
}

// Lanes run from 1 to 19, or 0 to 18 for race type 2, and types 5 and 6 have none. The start lane
// can raise the lower end: with start lane 4 an ordinary type uses 4 to 19, of which the enabled
// ones are active.
bool TvlmRaceGridProxy::IsLaneActive(int lane) const
{
    const int type = Form->Engine.RaceType();
    int first = 1, last = 19;
    if (type == 2) {
        first = 0;
        last = 18;
    } else if (type == 5 || type == 6) {
        return false;
    }
    first = std::max(first, Form->Engine.GetStartLane());
    // The lower end is at least 0, so a negative lane stops here and is not used as an index.
    if (lane < first || lane > last || lane >= int(Form->Units->LaneEnabled.size()))
        return false;
    return Form->Units->LaneEnabled[size_t(lane)];
}

// Has the athlete cell of both the old and the new row repainted, as one goes back to its full
// text and the other changes to the bare ID. A row left out by the filter has no proxy index and
// is skipped.
void TvlmRaceGridProxy::SetEditRow(int sourceRow)
{
    const int old = FEditRow;
    FEditRow = sourceRow;
    for (int row : {old, sourceRow})
        if (row >= 0 && row < Rows()->rowCount()) {
            const QModelIndex cell = mapFromSource(Rows()->index(row, RaceGridCol::Athlete));
            if (cell.isValid())
                emit dataChanged(cell, cell);
        }
}

void TvlmRaceGridProxy::SetHoverRow(int sourceRow)
{
    // Mouse moves within one row end here without a repaint; a real change repaints both rows over
    // their full width, since the hover colour covers the row.
    if (sourceRow == FHoverRow)
        return;
    const int old = FHoverRow;
    FHoverRow = sourceRow;
    for (int row : {old, sourceRow})
        if (row >= 0 && row < Rows()->rowCount()) {
            const QModelIndex first = mapFromSource(Rows()->index(row, 0));
            if (first.isValid())
                emit dataChanged(first, index(first.row(), RaceGridCol::Count - 1));
        }
}

QString TvlmRaceGridProxy::HeaderText(int col) const
{
    if (col == RaceGridCol::EditColumns)
        return QStringLiteral("Edit Columns");
    return TvlmSelectColumnsForm::ColumnName(Form->Engine.RaceType(), col);
}

QString TvlmRaceGridProxy::DisplayText(int col, int sourceRow) const
{
    const RaceGridModel *rows = Rows();
    const TriggerRef r = ShownRecord(sourceRow);
    if (!r)
        return {};
    const bool ms = r->msDigits != 0;
    // In a gated race a star marks a row that holds a second time in the column after the first;
    // it follows the wave and race time texts.
    const bool second = rows->isGated() && rows->object(sourceRow, RaceGridModel::ColFirstTime + 1);
    const QString star = second ? QStringLiteral("*") : QString();
    switch (col) {
    case RaceGridCol::Index:
        return QString::number(r->index);
    case RaceGridCol::Row:
        return QString::number(r->row);
    case RaceGridCol::Lane:
        return QString::number(r->lane);
    case RaceGridCol::Athlete:
        // While edited the cell shows the bare ID. Otherwise ID 12 with the athlete Ann reads 12 -
        // Ann, and a record without an ID falls back to its tag, then to the name.
        if (sourceRow == FEditRow)
            return r->id;
        if (!r->id.isEmpty())
            return r->athlete.isEmpty() ? r->id : r->id + QStringLiteral(" - ") + r->athlete;
        return r->rfid.isEmpty() ? r->athlete : r->rfid;
    case RaceGridCol::Age:
        return r->age;
    case RaceGridCol::Gender:
        return r->gender;
    case RaceGridCol::Club:
        return r->club;
    case RaceGridCol::Event:
        return r->event;
    case RaceGridCol::Location:
        return r->locationName;
    case RaceGridCol::Course:
        return r->course;
    case RaceGridCol::Category:
        return r->category;
    case RaceGridCol::Wave:
        return NumberOrEmpty(r->waveNo);
    case RaceGridCol::Lap: {
        // With in and out counting an odd lap is an exit and an even one an entry: lap 3 reads
        // 3-OUT, lap 4 reads 4-IN.
        QString text = QString::number(r->lap);
        if (TRegForm->RFIDInOutCount)
            text += (r->lap % 2) ? QStringLiteral("-OUT") : QStringLiteral("-IN");
        return text;
    }
    case RaceGridCol::LapTime:
        return r->lapTime > 0 ? FormatRaceTime(quint32(r->lapTime), ms) : QString();
    case RaceGridCol::WaveTime:
        return r->time ? FormatRaceTime(r->waveTime, ms) + star : QString();
    case RaceGridCol::RaceTime:
        return r->time ? FormatRaceTime(r->time, ms) + star : QString();
    case RaceGridCol::PlaceActual:
        return NumberOrEmpty(r->placeActual);
    case RaceGridCol::PlaceGender:
        return NumberOrEmpty(r->placeGender);
    case RaceGridCol::PlaceCategory:
        return NumberOrEmpty(r->placeCategory);
    case RaceGridCol::PlaceOverall:
        return NumberOrEmpty(r->placeOverall);
    case RaceGridCol::PlaceOutright:
        return NumberOrEmpty(r->placeOutright);
    case RaceGridCol::Status:
        return r->status;
    case RaceGridCol::PB:
        // These digits are picture numbers written as text, like those of the record, upload, sent
        // and last columns. PicturesOfText turns them back into numbers, and sorting compares them
        // too.
        return r->pbMark == 1 ? QStringLiteral("1") : r->pbMark == 3 ? QStringLiteral("2") : QString();
    case RaceGridCol::Record:
        return r->recordMark == 1 ? QStringLiteral("3") : r->recordMark == 2 ? QStringLiteral("4") : QString();
    case RaceGridCol::Source:
        return r->sourceText;
    case RaceGridCol::Type:
        return TriggerTypeName(r->type, r->lane);
    case RaceGridCol::RFIDUp:
        return r->rfidUploaded ? QStringLiteral("6") : QStringLiteral("5");
    case RaceGridCol::Uploaded:
        return r->uploaded ? QStringLiteral("6") : QStringLiteral("5");
    case RaceGridCol::Sent:
        return r->sent ? QStringLiteral("7") : QStringLiteral("8");
    case RaceGridCol::Accuracy:
        return AccuracyText(r->tripTime, r->msDigits != 0);
    case RaceGridCol::EditColumns:
        return r->beams == 1 ? QStringLiteral("0") : QStringLiteral("13");
    default:
        return {};
    }
}

QList<int> TvlmRaceGridProxy::Pictures(int col, int sourceRow) const
{
    return PicturesOfText(col, DisplayText(col, sourceRow));
}

QList<int> TvlmRaceGridProxy::PicturesOfText(int col, const QString &text) const
{
    using namespace RaceGridCol;
    // The range relies on the place columns standing next to each other in RaceGridCol. Places 1,
    // 2 and 3 give pictures 12, 11 and 10.
    if (col >= PlaceActual && col <= PlaceOutright) {
        if (!TRegForm->DrawPlaceIcon)
            return {};
        if (text == QLatin1String("1"))
            return {12};
        if (text == QLatin1String("2"))
            return {11};
        if (text == QLatin1String("3"))
            return {10};
        return {};
    }
    if (col == PB || col == Record || col == RFIDUp || col == Uploaded || col == Sent || col == EditColumns) {
        bool ok = false;
        const int picture = text.toInt(&ok);
        if (ok)
            return {picture};
    }
    return {};
}

QVariant TvlmRaceGridProxy::Background(int col, int sourceRow) const
{
    // Later rules win over earlier ones: an inactive lane greys over a gender or lap colour, while
    // the hover colour fills in where nothing else has set one.
    QVariant colour;
    const TriggerRef r = ShownRecord(sourceRow);
    if (r && col == RaceGridCol::Gender && !r->gender.isEmpty()) {
        const QChar first = r->gender.at(0).toUpper();
        // Mix begins with M but is neither group, so it is kept out here and stays uncoloured.
        if ((first == QLatin1Char('M') || first == QLatin1Char('B')) && r->gender != QLatin1String("Mix"))
            colour = MaleColour;
        else if (first == QLatin1Char('F') || first == QLatin1Char('G'))
            colour = FemaleColour;
    }
    if (r && col == RaceGridCol::Lap && TRegForm->RFIDInOutCount)
        colour = (r->lap % 2) ? QColor(Qt::red) : QColor(Qt::green);
    if (Form->Engine.IsGated()) {
        const int lane = RowLane(sourceRow);
        if (lane >= 0 && !IsLaneActive(lane))
            colour = InactiveColour;
    }
    if (!colour.isValid() && sourceRow == FHoverRow)
        colour = HoverColour;
    return colour;
}

TvlmRaceGridProxy::CellLook TvlmRaceGridProxy::Look(int col, int sourceRow) const
{
    CellLook look;
    look.text = DisplayText(col, sourceRow);
    look.background = Background(col, sourceRow).value<QColor>();
    look.pictures = PicturesOfText(col, look.text);
    return look;
}

Qt::Alignment TvlmRaceGridProxy::CellAlignment(int col)
{
    return col == RaceGridCol::Athlete ? (Qt::AlignLeft | Qt::AlignVCenter) : Qt::AlignCenter;
}

QVariant TvlmRaceGridProxy::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const int col = index.column();
    const int row = mapToSource(index).row();
    switch (role) {
    case Qt::DisplayRole:
        return DisplayText(col, row);
    case Qt::TextAlignmentRole:
        return int(CellAlignment(col));
    case Qt::BackgroundRole: {
        const QVariant colour = Background(col, row);
        return colour.isValid() ? QVariant(QBrush(colour.value<QColor>())) : QVariant();
    }
    case RaceGridPicturesRole: {
        const QList<int> pictures = Pictures(col, row);
        return pictures.isEmpty() ? QVariant() : QVariant::fromValue(pictures);
    }
    default:
        return QSortFilterProxyModel::data(index, role);
    }
}

QVariant TvlmRaceGridProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return QSortFilterProxyModel::headerData(section, orientation, role);
    switch (role) {
    case Qt::DisplayRole:
        return HeaderText(section);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::ForegroundRole:
        if (section == RaceGridCol::EditColumns)
            return QBrush(QColor(0, 0, 255));
        return {};
    case Qt::FontRole:
        if (section == RaceGridCol::EditColumns) {
            QFont font;
            font.setBold(true);
            font.setUnderline(true);
            return font;
        }
        return {};
    default:
        return {};
    }
}

Qt::ItemFlags TvlmRaceGridProxy::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}

bool TvlmRaceGridProxy::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    return !Rows()->isRowHidden(sourceRow);
}

// Compares the row with its two neighbours instead of sorting. Unsorted, the answer is true
// whatever the row; with a sort column, a row number out of range gives false.
bool TvlmRaceGridProxy::IsInSortedPlace(int proxyRow) const
{
    const int col = sortColumn();
    if (col < 0 || proxyRow < 0 || proxyRow >= rowCount())
        return col < 0;
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    auto source = [this, col](int row) { return mapToSource(index(row, col)); };
    auto before = [this, ascending](const QModelIndex &a, const QModelIndex &b) {
        // Descending swaps the arguments of lessThan, as the sort itself does, and does not negate
        // the result; negating would call equal cells ordered. Ties are settled by source row.
        if (ascending ? lessThan(a, b) : lessThan(b, a))
            return true;
        if (ascending ? lessThan(b, a) : lessThan(a, b))
            return false;
        return a.row() < b.row();
    };
    const QModelIndex row = source(proxyRow);
    return (proxyRow == 0 || before(source(proxyRow - 1), row)) &&
           (proxyRow + 1 == rowCount() || before(row, source(proxyRow + 1)));
}

bool TvlmRaceGridProxy::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const int col = left.column();
    const QString a = DisplayText(col, left.row());
    const QString b = DisplayText(col, right.row());
    // The sort calls lessThan with swapped sides when descending, so the answer for a blank has to
    // flip as well. A blank on the left of a filled cell gives false when ascending and true when
    // descending, and both put it last.
    const bool ascending = sortOrder() == Qt::AscendingOrder;
    // Blanks go last whichever way the column is sorted.
    if (a.isEmpty() || b.isEmpty())
        return a.isEmpty() != b.isEmpty() && (a.isEmpty() ? !ascending : ascending);
    if (col >= RaceGridCol::LapTime && col <= RaceGridCol::RaceTime) {
        // Times are compared by their stored values, as formatted times need not sort rightly as
        // text. Equal times go on to the text comparison below, where a star can still separate
        // them.
        const TriggerRef ra = ShownRecord(left.row()), rb = ShownRecord(right.row());
        auto key = [col](const TriggerRef &r) -> qint64 {
            return col == RaceGridCol::LapTime ? r->lapTime : col == RaceGridCol::WaveTime ? r->waveTime : r->time;
        };
        if (ra && rb && key(ra) != key(rb))
            return key(ra) < key(rb);
    }
    double x = 0, y = 0;
    if (ReadsAsNumber(a, x) && ReadsAsNumber(b, y))
        return x < y;
    return a.compare(b, Qt::CaseInsensitive) < 0;
}

#include "savedevents/SavedSummaryGrid.h"

#include "core/TimeText.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSet>

#include <algorithm>
#include <array>

namespace {

struct SummaryColumn
{
    const char *head;
    int width;
};

const SummaryColumn SummaryColumns[TSavedSummaryGrid::ColumnCount] = {
    {"", 40},       {"", 0},    {"", 5},       {"", 0},       {"", 5},       {"", 5},     {"Race", 75},
    {"Time", 75},   {"ID", 50}, {"Name", 100}, {"Club", 100}, {"Place", 40}, {"AG#", 40}, {"Result", 70},
    {"Extras", 75}, {"", 0},    {"", 0},       {"", 0},       {"", 0},       {"", 0},
};

const QColor GroupColour(0x15, 0x63, 0x9C);

} // namespace

TSavedSummaryGrid::TSavedSummaryGrid(QWidget *owner) : THVStringGrid(owner)
{
    setObjectName(QStringLiteral("RaceGridSummary"));
    FixedRows = 1;
    setShowGrid(false);
    verticalHeader()->setDefaultSectionSize(22);
    setMouseTracking(true);
    OnExpandNode = [this](int row) { RaceGridSummaryExpandNode(row); };
    connect(this, &THVStringGrid::OnClickCell, this, [this](int row, int col) {
        if (col != SummaryRaceColumn || row < FixedRows || IsNode(row))
            return;
        if (const RaceInfoRef race = RaceAt(row))
            emit RaceClicked(race);
    });
    ButtonCollapseAll = new QPushButton(QStringLiteral("-"), viewport());
    ButtonCollapseAll->setObjectName(QStringLiteral("ButtonCollapseAll"));
    ButtonExpandAll = new QPushButton(QStringLiteral("+"), viewport());
    ButtonExpandAll->setObjectName(QStringLiteral("ButtonExpandAll"));
    for (QPushButton *b : {ButtonCollapseAll, ButtonExpandAll}) {
        b->setFixedSize(14, 14);
        b->setFocusPolicy(Qt::NoFocus);
        b->hide();
    }
    connect(ButtonCollapseAll, &QPushButton::clicked, this, &TSavedSummaryGrid::ButtonCollapseAllClick);
    connect(ButtonExpandAll, &QPushButton::clicked, this, &TSavedSummaryGrid::ButtonExpandAllClick);
}

QString TSavedSummaryGrid::CountText(int races, int participants)
{
    return QStringLiteral(" - ") + QString::number(races) + QStringLiteral(" Race") +
           (races > 1 ? QStringLiteral("s") : QString()) + QStringLiteral(", ") + QString::number(participants) +
           QStringLiteral(" Participant") + (participants > 1 ? QStringLiteral("s") : QString());
}

QString TSavedSummaryGrid::GroupTitle(const QString &caption)
{
    const int cut = caption.indexOf(QLatin1String(" - "));
    return cut < 0 ? caption : caption.left(cut);
}

int TSavedSummaryGrid::CaptionColumn(int level)
{
    return level == 1 ? 1 : (level == 2 ? 3 : 4);
}

void TSavedSummaryGrid::clearSummary()
{
    UnGroup();
    UnmergeAll();
    SetRowCount(1);
    ClearCells();
    m_races.clear();
    m_records.clear();
    m_grouping = 0;
    SummaryRaceColumn = ColRace;
    SummaryResultColumn = SummaryRecordColumn = ColResult;
    ButtonCollapseAll->hide();
    ButtonExpandAll->hide();
}

bool TSavedSummaryGrid::BuildSummaryGrid(const QList<RaceInfoRef> &races, int grouping)
{
    clearSummary();
    SetColCount(ColumnCount);
    for (int c = 0; c < ColumnCount; ++c) {
        SetCells(c, 0, QString::fromLatin1(SummaryColumns[c].head));
        SetColWidths(c, SummaryColumns[c].width);
    }
    for (const RaceInfoRef &race : races) {
        if (!race)
            continue;
        for (const TriggerRef &t : race->timeRecords) {
            // Only complete results enter the summary.
            if (!t || t->athlete.isEmpty() || t->age.isEmpty() || t->gender.isEmpty() || t->event.isEmpty())
                continue;
            const int row = RowCount();
            SetRowCount(row + 1);
            m_races << race;
            m_records << t;
            SetCells(ColRace, row, race->raceId.left(8));
            SetObject(ColRace, row, race.get());
            SetCells(ColTime, row, race->time);
            SetObject(ColTime, row, race.get());
            SetCells(ColId, row, t->id);
            SetCells(ColName, row, t->athlete);
            SetCells(ColClub, row, t->club);
            SetCells(ColPlace, row, QString::number(t->placeOverall));
            SetCells(ColAgPlace, row, QString::number(t->placeCategory));
            SetCells(ColResult, row, FormatRaceTime(t->time, t->msDigits != 0));
            SetObject(ColResult, row, t.get());
            SetCells(ColEvent, row, t->event);
            SetCells(ColAge, row, t->age);
            SetCells(ColGender, row, t->gender);
        }
    }
    if (RowCount() <= 1)
        return false;

    m_grouping = grouping;
    const int before = ColCount();
    int grouped = 1;
    if (grouping == EventGrouping || grouping == AgeGenderGrouping) {
        if (grouping == EventGrouping) {
            SwapColumns(ColEvent, 1);
            SwapColumns(ColAge, 3);
            SwapColumns(ColGender, 4);
        } else {
            SwapColumns(ColAge, 1);
            SwapColumns(ColGender, 3);
            SwapColumns(ColEvent, 4);
        }
        // Sorted on the inner levels first, so each value of a level forms
        // one run inside its parent.
        SortByColumn(4, true);
        SortByColumn(3, true);
        Group(1, CaptionColumn(1));
        SubGroup(2, CaptionColumn(2));
        SubGroup(3, CaptionColumn(3));
    } else {
        grouped = ColRace;
        Group(ColRace, CaptionColumn(1));
    }
    // The grouping took its first column out of the grid; the columns after
    // it moved left. Grouped by race, the start time carries the race link.
    const bool removed = before > ColCount();
    auto after = [&](int col) { return removed && col > grouped ? col - 1 : col; };
    SummaryRaceColumn = after(grouped == ColRace ? ColTime : ColRace);
    SummaryResultColumn = SummaryRecordColumn = after(ColResult);

    // Counts of every group, completed when the next group of its level
    // begins and after the last row. A race counts once per group however
    // many of its results the group holds.
    struct Level
    {
        int node = -1;
        int participants = 0;
        QSet<const void *> races;
    };
    std::array<Level, 4> level;
    auto complete = [&](int v) {
        const Level &lv = level[size_t(v)];
        if (lv.node < 0)
            return;
        const int col = CaptionColumn(v);
        SetCells(col, lv.node, Cells(col, lv.node) + CountText(int(lv.races.size()), lv.participants));
    };
    for (int r = FixedRows; r < RowCount(); ++r) {
        const int v = GetNodeLevel(r);
        if (v >= 1 && v <= 3) {
            complete(v);
            level[size_t(v)] = Level();
            level[size_t(v)].node = r;
        } else if (v == 0) {
            for (int w = 1; w <= 3; ++w) {
                ++level[size_t(w)].participants;
                level[size_t(w)].races.insert(Objects(SummaryRaceColumn, r));
            }
        }
    }
    for (int v = 1; v <= 3; ++v)
        complete(v);

    // The group values are said by the group rows; the result rows' copies
    // would stand clipped in the narrow columns before the race.
    for (int r = FixedRows; r < RowCount(); ++r)
        for (int c = 1; !IsNode(r) && c < std::min(ColRace - 1, SummaryRaceColumn); ++c)
            SetCells(c, r, QString());
    GroupSort(SummaryResultColumn);
    applyLook();
    placeButtons();
    return true;
}

RaceInfoRef TSavedSummaryGrid::RaceAt(int row) const
{
    if (row < FixedRows || IsNode(row))
        return nullptr;
    const void *object = Objects(SummaryRaceColumn, row);
    for (const RaceInfoRef &race : m_races)
        if (race.get() == object)
            return race;
    return nullptr;
}

TriggerRef TSavedSummaryGrid::RecordAt(int row) const
{
    if (row < FixedRows || IsNode(row))
        return nullptr;
    const void *object = Objects(SummaryRecordColumn, row);
    // Rows keep the order they were filled in only until sorted: search.
    for (const TriggerRef &t : m_records)
        if (t.get() == object)
            return t;
    return nullptr;
}

QString TSavedSummaryGrid::CaptionAt(int row) const
{
    const int level = GetNodeLevel(row);
    return level >= 1 && level <= 3 ? Cells(CaptionColumn(level), row) : QString();
}

QList<s_summary_print_row> TSavedSummaryGrid::PrintRows() const
{
    QList<s_summary_print_row> rows;
    std::array<QString, 4> caption;
    bool afterGroup = true;
    for (int r = FixedRows; r < RowCount(); ++r) {
        const int level = GetNodeLevel(r);
        if (level >= 1 && level <= 3) {
            caption[size_t(level)] = GroupTitle(CaptionAt(r));
            afterGroup = true;
            continue;
        }
        if (afterGroup) {
            QString title = caption[1];
            for (int v = 2; v <= 3; ++v)
                if (!caption[size_t(v)].isEmpty())
                    title += QStringLiteral(" - ") + caption[size_t(v)];
            rows.append({true, title, {}, {}});
            afterGroup = false;
        }
        if (const TriggerRef t = RecordAt(r))
            rows.append({false, {}, t->athlete, FormatRaceTime(t->time, t->msDigits != 0)});
    }
    return rows;
}

void TSavedSummaryGrid::RaceGridSummaryExpandNode(int row)
{
    const int end = row + GetNodeSpan(row);
    for (int r = row + 1; r <= end && r < RowCount(); ++r)
        if (GetNodeLevel(r) >= 3 && GetNodeState(r))
            ContractNode(r);
}

void TSavedSummaryGrid::RaceGridSummaryGetCellColor(int row, int col, QFont &font, QColor &colour) const
{
    colour = Qt::black;
    font.setBold(false);
    font.setUnderline(false);
    if (row == 0) {
        font.setBold(true);
    } else if (IsNode(row)) {
        font.setBold(true);
        colour = GroupColour;
    } else if (col == SummaryRaceColumn) {
        font.setBold(true);
        font.setUnderline(true);
        colour = GroupColour;
    }
}

Qt::Alignment TSavedSummaryGrid::RaceGridSummaryGetAlignment(int row, int col) const
{
    // A group's caption reads from its start; names read from the left.
    if ((row >= FixedRows && IsNode(row) && col > 0) || col == NameColumn)
        return Qt::AlignLeft | Qt::AlignVCenter;
    return Qt::AlignCenter;
}

void TSavedSummaryGrid::applyLook()
{
    for (int r = 0; r < RowCount(); ++r)
        for (int c = 0; c < ColCount(); ++c) {
            QTableWidgetItem *it = Cell(c, r);
            QFont font = this->font();
            QColor colour;
            RaceGridSummaryGetCellColor(r, c, font, colour);
            it->setFont(font);
            it->setForeground(colour);
            it->setTextAlignment(RaceGridSummaryGetAlignment(r, c));
        }
}

void TSavedSummaryGrid::placeButtons()
{
    // Both in the title cell of column 0, a third of its width either side
    // of its centre.
    const int w0 = ColWidths(0);
    const int y = RowHeights(0) / 2 - ButtonCollapseAll->height() / 2;
    ButtonCollapseAll->move(w0 / 2 - ButtonCollapseAll->width() / 2 - w0 / 3, y);
    ButtonExpandAll->move(w0 / 2 + w0 / 3 - ButtonExpandAll->width() / 2, y);
    ButtonCollapseAll->show();
    ButtonExpandAll->show();
}

void TSavedSummaryGrid::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const int row = rowAt(at.y());
    const int col = columnAt(at.x());
    const bool link = row >= FixedRows && !IsNode(row) && col == SummaryRaceColumn && RaceAt(row);
    viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    THVStringGrid::mouseMoveEvent(event);
}

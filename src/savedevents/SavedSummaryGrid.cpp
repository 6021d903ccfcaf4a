/*
 * Turns a list of races into a grid of final results under collapsible group rows.
 * BuildSummaryGrid filters the records, sorts them by their grouping values, notes the groups as
 * index ranges, orders each innermost group by time and then writes the rows. Cells hold only the
 * addresses of their race and record; RaceAt and RecordAt turn these back into shared references
 * through m_races and m_records. Grouping removes a column, so later code must use
 * SummaryRaceColumn, SummaryResultColumn and SummaryRecordColumn instead of the fixed column
 * numbers.
 */
#include "savedevents/SavedSummaryGrid.h"

#include "race/RaceTimes.h"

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

// Indexed by the column numbers as they are before the grouped column is removed.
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
    // Without tracking, mouseMoveEvent would come only while a mouse button is held, and the
    // cursor could not change over a link.
    setMouseTracking(true);
    OnExpandNode = [this](int row) { RaceGridSummaryExpandNode(row); };
    connect(this, &THVStringGrid::OnClickCell, this, [this](int row, int col) {
        // The heading and the group rows are not links. SummaryRaceColumn is read at the time of
        // the click because each build may move it.
        if (col != SummaryRaceColumn || row < FixedRows || IsNode(row))
            return;
        if (const RaceInfoRef race = RaceAt(row))
            emit RaceClicked(race);
    });
    // Both buttons are children of the viewport, so placeButtons can position them in the
    // coordinates of the cells.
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
    // Starts with the separator that GroupTitle cuts at: 1 and 5 give " - 1 Race, 5 Participants".
    return QStringLiteral(" - ") + QString::number(races) + QStringLiteral(" Race") +
           (races > 1 ? QStringLiteral("s") : QString()) + QStringLiteral(", ") + QString::number(participants) +
           QStringLiteral(" Participant") + (participants > 1 ? QStringLiteral("s") : QString());
}

QString TSavedSummaryGrid::GroupTitle(const QString &caption)
{
    // Takes the counts off again: "A - 2 Races, 7 Participants" becomes "A".
    const int cut = caption.indexOf(QLatin1String(" - "));
    return cut < 0 ? caption : caption.left(cut);
}

int TSavedSummaryGrid::CaptionColumn(int level)
{
    // Deeper captions start further right. With column 1 removed, the widths in SummaryColumns put
    // the three levels at 40, 45 and 50 pixels.
    return level == 1 ? 1 : (level == 2 ? 3 : 4);
}

void TSavedSummaryGrid::clearSummary()
{
    // Grouping and merged cells are undone while their rows still exist; only then is the grid cut
    // down to its heading row.
    UnGroup();
    UnmergeAll();
    SetRowCount(1);
    ClearCells();
    // The cells that held these addresses are already cleared, so no row is left pointing at a
    // dropped race or record.
    m_races.clear();
    m_records.clear();
    m_grouping = 0;
    // An earlier build may have shifted these, so they go back to the positions of the full set of
    // columns.
    SummaryRaceColumn = ColRace;
    SummaryResultColumn = SummaryRecordColumn = ColResult;
    ButtonCollapseAll->hide();
    ButtonExpandAll->hide();
}

bool TSavedSummaryGrid::BuildSummaryGrid(const QList<RaceInfoRef> &races, int grouping)
{
    // If no result qualifies, the method returns false and leaves this cleared state with all
    // columns, their headings, no rows and hidden buttons.
    clearSummary();
    // Also brings back the column that an earlier build removed.
    SetColCount(ColumnCount);
    for (int c = 0; c < ColumnCount; ++c) {
        SetCells(c, 0, QString::fromLatin1(SummaryColumns[c].head));
        SetColWidths(c, SummaryColumns[c].width);
    }
    // Only complete results enter the summary.
    struct Result
    {
        // Both pointers refer to elements of the caller's lists, which must not change during the
        // build.
        const RaceInfoRef *race;
        const TriggerRef *record;
        std::array<TSortKey, 3> keys; // grouping values, outer first
        TSortKey time;
    };
    QList<Result> results;
    // Every grouping value other than these two is treated as grouping by race.
    const bool byRace = grouping != EventGrouping && grouping != AgeGenderGrouping;
    for (const RaceInfoRef &race : races) {
        if (!race)
            continue;
        const QString raceText = race->raceId.left(8);
        // A runner of many laps is one participant: their final passing is
        // the result, the earlier ones are its splits.
        const QSet<const s_RFID_trigger_data *> finals = FinalPassingsIn(race->timeRecords);
        for (const TriggerRef &t : race->timeRecords) {
            if (!t || t->athlete.isEmpty() || t->age.isEmpty() || t->gender.isEmpty() || t->event.isEmpty() ||
                !finals.contains(t.get()))
                continue;
            // The formatted time serves as both the sort key and the text of the result cell.
            Result r{&race, &t, {}, SortKeyOf(FormatRaceTime(t->time, t->msDigits != 0))};
            if (byRace)
                r.keys = {SortKeyOf(raceText), {}, {}};
            else if (grouping == EventGrouping)
                r.keys = {SortKeyOf(t->event), SortKeyOf(t->age), SortKeyOf(t->gender)};
            else
                r.keys = {SortKeyOf(t->age), SortKeyOf(t->gender), SortKeyOf(t->event)};
            results << r;
        }
    }
    if (results.isEmpty())
        return false;
    m_grouping = grouping;

    // The grouped column leaves the grid (the event, age or gender moved
    // into column 1, or the race id); the columns after it move left.
    const int grouped = byRace ? ColRace : 1;
    removeColumn(grouped);
    // Maps an original column number to its present one: with column 1 gone, column 7 is found at
    // 6 and column 0 stays at 0.
    auto after = [&](int col) { return col > grouped ? col - 1 : col; };
    // When grouped by race the race column is gone, so the time column becomes the link to the
    // race.
    SummaryRaceColumn = after(byRace ? ColTime : ColRace);
    SummaryResultColumn = SummaryRecordColumn = after(ColResult);
    const int levels = byRace ? 1 : 3;

    // Sorted by the grouping values, outer first, equal ones in the order
    // the day lists them; a new group begins where a value's text changes.
    std::stable_sort(results.begin(), results.end(), [levels](const Result &a, const Result &b) {
        // A level decides only if one value sorts before the other; if neither does, the next
        // level is compared.
        for (int v = 0; v < levels; ++v) {
            if (lessThan(a.keys[size_t(v)], b.keys[size_t(v)], true))
                return true;
            if (lessThan(b.keys[size_t(v)], a.keys[size_t(v)], true))
                return false;
        }
        return false;
    });
    // One group row. Its range stays valid when the results are later sorted by time, because that
    // sort moves them only within one innermost group.
    struct Node
    {
        int level;
        qsizetype first; // its results, first .. end - 1
        qsizetype end;
        QSet<const s_race_info *> races;
    };
    QList<Node> nodes;
    // Indexed by level, so element 0 is unused.
    std::array<qsizetype, 4> open{-1, -1, -1, -1}; // the open node of each level
    for (qsizetype i = 0; i < results.size(); ++i) {
        bool opens = i == 0;
        for (int v = 1; v <= levels; ++v) {
            // Once a level opens, all deeper ones open too, even if their own text is unchanged:
            // the same age under a new event is a new group. For the first result opens is already
            // true, so results[i - 1] is not read.
            opens = opens || results[i].keys[size_t(v - 1)].text != results[i - 1].keys[size_t(v - 1)].text;
            if (!opens)
                continue;
            // The previous group of this level ends just before result i.
            if (open[size_t(v)] >= 0)
                nodes[open[size_t(v)]].end = i;
            open[size_t(v)] = nodes.size();
            // The end is provisional until the group is closed. Outer levels are appended before
            // inner ones, which is the order their rows take in the grid.
            nodes.append({v, i, i, {}});
        }
        // A set counts each race once per group, however many of its results the group holds.
        for (int v = 1; v <= levels; ++v)
            nodes[open[size_t(v)]].races.insert(results[i].race->get());
    }
    // The last group of each level has no successor to close it.
    for (int v = 1; v <= levels; ++v)
        nodes[open[size_t(v)]].end = results.size();
    // Within its innermost group, by result.
    for (const Node &node : std::as_const(nodes))
        if (node.level == levels)
            std::stable_sort(results.begin() + node.first, results.begin() + node.end,
                             [](const Result &a, const Result &b) { return lessThan(a.time, b.time, true); });

    // Each cell is made whole before it enters the grid: one change per cell.
    const int cols = ColCount();
    // One row per result and per group below the heading: five results in two events, each with
    // one age and one gender, need 1 + 5 + 6 = 12 rows.
    SetRowCount(FixedRows + int(results.size() + nodes.size()));
    const QFont plain = [this] {
        QFont f = font();
        f.setBold(false);
        f.setUnderline(false);
        return f;
    }();
    QFont bold = plain;
    bold.setBold(true);
    QFont link = bold;
    link.setUnderline(true);
    auto put = [this](int row, int col, const QString &text, const QFont &font, const QColor &colour,
                      Qt::Alignment alignment) {
        auto *it = new QTableWidgetItem(text);
        // Enabled only, so cells can be neither edited nor selected. The table owns the item once
        // setItem has taken it.
        it->setFlags(Qt::ItemIsEnabled);
        it->setFont(font);
        it->setForeground(colour);
        it->setTextAlignment(alignment);
        setItem(row, col, it);
        return it;
    };
    auto putResult = [&](int row, const Result &r) {
        const s_race_info &race = **r.race;
        const s_RFID_trigger_data &t = **r.record;
        auto text = [&](int col, const QString &value) -> QTableWidgetItem * {
            // An empty value creates no item. The null result tells object() below to make an
            // empty one if an address must be stored there.
            if (value.isEmpty())
                return nullptr;
            const int c = after(col);
            const bool isLink = c == SummaryRaceColumn;
            return put(row, c, value, isLink ? link : plain, isLink ? GroupColour : QColor(Qt::black),
                       RaceGridSummaryGetAlignment(row, c));
        };
        auto object = [&](QTableWidgetItem *it, int col, const void *o) {
            if (!it)
                it = put(row, after(col), QString(), plain, Qt::black, RaceGridSummaryGetAlignment(row, after(col)));
            // The address is only a key for m_races or m_records, not an owner.
            it->setData(ObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(o)));
        };
        if (!byRace)
            object(text(ColRace, race.raceId.left(8)), ColRace, &race);
        object(text(ColTime, race.time), ColTime, &race);
        text(ColId, t.id);
        text(ColName, t.athlete);
        text(ColClub, t.club);
        text(ColPlace, QString::number(t.placeOverall));
        text(ColAgPlace, QString::number(t.placeCategory));
        object(text(ColResult, r.time.text), ColResult, &t);
        // The group values are said by the group rows; the result rows'
        // copies would stand clipped in the narrow columns before the race.
        // Grouped by race they stay, hidden, at the end.
        if (byRace) {
            text(ColEvent, t.event);
            text(ColAge, t.age);
            text(ColGender, t.gender);
        }
    };
    int row = FixedRows;
    qsizetype next = 0; // the next result to place
    for (const Node &node : std::as_const(nodes)) {
        // A group row goes above the first result of its range, so the results before that are
        // written first. Nested groups with the same first result follow one another directly.
        for (; next < node.first; ++next)
            putResult(row++, results[next]);
        // Every group starts expanded. The two roles on this cell hold the row's level and state.
        QTableWidgetItem *button = put(row, 0, QStringLiteral("-"), bold, GroupColour, Qt::AlignCenter);
        button->setData(NodeLevelRole, node.level);
        button->setData(NodeExpandedRole, true);
        const int col = CaptionColumn(node.level);
        put(row, col,
            results[node.first].keys[size_t(node.level - 1)].text +
                CountText(int(node.races.size()), int(node.end - node.first)),
            bold, GroupColour, Qt::AlignLeft | Qt::AlignVCenter);
        if (cols - col > 1)
            setSpan(row, col, 1, cols - col);
        ++row;
    }
    // Writes the results of the last group, which no further group row follows.
    for (; next < results.size(); ++next)
        putResult(row++, results[next]);
    SetGroupLevels(levels);
    // These references keep the races and records alive while the grid shows them, even if the
    // caller drops its lists.
    for (const Result &r : std::as_const(results)) {
        m_races.insert(r.race->get(), *r.race);
        m_records.insert(r.record->get(), *r.record);
    }
    // Records the order the rows were just built in; nothing is sorted here.
    SortColumn = SummaryResultColumn;
    SortAscending = true;
    // Only the heading needs this, since put() gave the other rows their look.
    applyLook(0);
    placeButtons();
    return true;
}

RaceInfoRef TSavedSummaryGrid::RaceAt(int row) const
{
    if (row < FixedRows || IsNode(row))
        return nullptr;
    // An address that is not in the map gives a null reference.
    return m_races.value(Objects(SummaryRaceColumn, row));
}

TriggerRef TSavedSummaryGrid::RecordAt(int row) const
{
    if (row < FixedRows || IsNode(row))
        return nullptr;
    return m_records.value(Objects(SummaryRecordColumn, row));
}

QString TSavedSummaryGrid::CaptionAt(int row) const
{
    const int level = GetNodeLevel(row);
    // The caption's column depends on the level; a row that is not a group gives an empty text.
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
            // Deeper captions of the previous group need no clearing, because a new outer group is
            // always followed by new inner ones that overwrite them.
            caption[size_t(level)] = GroupTitle(CaptionAt(r));
            afterGroup = true;
            continue;
        }
        // The title waits for the first result, so nested group rows A, B and C give a single "A -
        // B - C". Grouped by race, levels 2 and 3 stay empty and the title is the race alone.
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
    // Expanding an outer group closes the open innermost groups inside it, so its subgroups appear
    // before their results. The search starts below the row itself, so an innermost group being
    // expanded stays open.
    const int end = row + GetNodeSpan(row);
    for (int r = row + 1; r <= end && r < RowCount(); ++r)
        if (GetNodeLevel(r) >= 3 && GetNodeState(r))
            ContractNode(r);
}

void TSavedSummaryGrid::RaceGridSummaryGetCellColor(int row, int col, QFont &font, QColor &colour) const
{
    // All three are set outright, so nothing carries over from the font passed in. The result must
    // match the fonts BuildSummaryGrid gives to put().
    colour = Qt::black;
    font.setBold(false);
    font.setUnderline(false);
    // Tested before the link column, so the heading of that column is not underlined.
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

void TSavedSummaryGrid::applyLook(int row)
{
    for (int r = row; r <= row; ++r)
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
    // For a column 40 wide, a row 22 high and buttons of 14, y is 4 and the buttons start at x = 0
    // and x = 26.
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
    // Outside the cells rowAt gives -1, which fails the first test. A row without a known race
    // shows no hand either.
    const bool link = row >= FixedRows && !IsNode(row) && col == SummaryRaceColumn && RaceAt(row);
    viewport()->setCursor(link ? Qt::PointingHandCursor : Qt::ArrowCursor);
    THVStringGrid::mouseMoveEvent(event);
}

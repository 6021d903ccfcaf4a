// The day's summary grid on a fixture day: which results enter, the three
// groupings with their count captions, the sort within groups, one level
// opened per expansion, and the lines the summary print takes from it.

#include "TestSupport.h"

#include "core/TimeText.h"
#include "savedevents/SavedSummaryGrid.h"

#include <QPushButton>
#include <QSet>

#include <array>

namespace {

// "athlete/age/gender/event/time ms/overall place/age-group place" each,
// separated by ";".
RaceInfoRef race(const QString &id, const QString &time, const QString &spec)
{
    auto r = std::make_shared<s_race_info>();
    r->raceId = id;
    r->time = time;
    r->raceType = 1;
    for (const QString &one : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // Empty parts are kept here, unlike in the split above, so a missing field leaves the
        // later ones in their places: "Eve/12/F//11000/1/1" gives an empty event and still reads
        // 11000 as the time.
        const QStringList f = one.split(QLatin1Char('/'));
        auto t = NewTimeRecord();
        t->athlete = f.value(0);
        // The id follows from the name alone, so Ann in two races is the same member, and a row
        // with no name still gets the id "M".
        t->id = QStringLiteral("M") + f.value(0);
        t->age = f.value(1);
        t->gender = f.value(2);
        t->event = f.value(3);
        t->time = t->waveTime = f.value(4).toUInt();
        t->placeOverall = quint16(f.value(5).toUInt());
        t->placeCategory = quint16(f.value(6).toUInt());
        t->status = QStringLiteral("OK");
        r->timeRecords << t;
    }
    return r;
}

// Ann runs in both races; Eve and Gus lack an event or an age and stay out.
QList<RaceInfoRef> fixtureDay()
{
    // Four of the six results in the first race are complete, and both in the second. The times
    // are picked so that sorting by result differs from the order of entry: Ann's 12100 in the
    // later race must come before her 12340 in the earlier one.
    return {race(QStringLiteral("Race0001-morning"), QStringLiteral("10:00:00"),
                 QStringLiteral("Ann/12/F/100m/12340/2/2;Bea/12/F/100m/13000/3/3;Cal/12/M/100m/12500/1/1;"
                                "Dan/14/M/200m/30000/1/1;Eve/12/F//11000/1/1;Gus//M/100m/11000/1/1")),
            race(QStringLiteral("Race0002"), QStringLiteral("11:00:00"),
                 QStringLiteral("Fay/12/F/100m/14000/0/0;Ann/12/F/100m/12100/1/1"))};
}

// The grid as read: "L<level> <caption>" for a group row, "<name> <result>"
// for a result row (hidden rows in brackets).
QStringList shown(const TSavedSummaryGrid &grid)
{
    QStringList out;
    // Row 0 is the header, so entry i of the returned list stands for grid row i + 1. The tests
    // that cut pieces out of the list rely on this offset.
    for (int r = 1; r < grid.RowCount(); ++r) {
        QString line = grid.IsNode(r) ? QStringLiteral("L%1 ").arg(grid.GetNodeLevel(r)) + grid.CaptionAt(r)
                                      : grid.Cells(TSavedSummaryGrid::NameColumn, r) + QLatin1Char(' ') +
                                            grid.Cells(grid.SummaryResultColumn, r);
        out << (grid.isRowHidden(r) ? QLatin1Char('[') + line + QLatin1Char(']') : line);
    }
    return out;
}

// Flattens the print rows to text: a title gets "# " in front, a result becomes name and time.
// Unlike shown(), it takes its lines from PrintRows() and not from the cells.
QStringList printed(const TSavedSummaryGrid &grid)
{
    QStringList out;
    for (const s_summary_print_row &row : grid.PrintRows())
        out << (row.title ? QStringLiteral("# ") + row.text : row.athlete + QLatin1Char(' ') + row.time);
    return out;
}

// A day that tries the grouping's edges: keys that sort alike but differ
// ("100m"/"100M", "12"/"12.0"), numbers before texts, equal results, times
// over a minute, results of one race spread over many groups and a member
// in two races.
QList<RaceInfoRef> mixedDay()
{
    const QStringList events{"100m", "100M", "200m", "1 - 2 km", "800m"};
    const QStringList ages{"12", "12.0", "U12", "14", "Open"};
    const QStringList genders{"F", "M", "f"};
    QList<RaceInfoRef> day;
    for (int n = 0; n < 9; ++n) {
        auto r = std::make_shared<s_race_info>();
        // Races 7 and 8 get the ids of races 0 and 1 again, as 7 % 7 = 0 and 8 % 7 = 1, while
        // their start times and objects stay different. The tail "-long" makes the id longer than
        // the 8 characters the summary keeps.
        r->raceId = QStringLiteral("Race%1-long").arg(n % 7, 4, 10, QLatin1Char('0'));
        r->time = QStringLiteral("1%1:00:00").arg(n);
        for (int i = 0; i < 23; ++i) {
            auto t = NewTimeRecord();
            // k numbers the results through the whole day, 0 to 206. One race covers 23 successive
            // values and the names repeat only after 31, so no athlete occurs twice in a race. The
            // reference depends on that: it enters each complete record and does not reduce laps
            // to a final passing.
            const int k = n * 23 + i;
            t->athlete = QStringLiteral("A%1").arg(k % 31);
            t->id = QString::number(100 + k % 31);
            t->club = k % 4 ? QStringLiteral("Club %1").arg(k % 3) : QString();
            // The event changes every third result, the gender with each one and the age in a
            // cycle of five. Together they repeat after 15 results, so the 23 results of one race
            // reach all 15 combinations that occur.
            t->event = events.at((k / 3) % events.size());
            t->age = ages.at((k * 7) % ages.size());
            t->gender = genders.at(k % genders.size());
            // Evaluated from left to right: remainder, then rounding down to a multiple of 500.
            // For k = 1 this is 7919, then 7500, then 16500 ms. The values lie between 9000 and
            // 78500 in 140 possible steps, so 207 results must contain equal ones.
            t->time = t->waveTime = quint32(9000 + (k * 7919) % 70000 / 500 * 500);
            t->msDigits = quint8(k % 5 == 0);
            // Both places start at 0 in each race, so results without a place are part of the
            // comparison too.
            t->placeOverall = quint16(i % 6);
            t->placeCategory = quint16(i % 4);
            r->timeRecords << t;
        }
        day << r;
    }
    return day;
}

// The summary as the grid's own grouping lays it out: every result row,
// columns swapped, sorted, grouped and sub-grouped, counted, the group
// values cleared from the result rows and each group sorted by result.
void referenceSummary(THVStringGrid &grid, const QList<RaceInfoRef> &races, int grouping, int &raceColumn,
                      int &resultColumn)
{
    grid.FixedRows = 1;
    grid.SetColCount(TSavedSummaryGrid::ColumnCount);
    const QStringList heads{"", "", "", "", "", "", "Race", "Time", "ID", "Name", "Club", "Place", "AG#", "Result",
                            "Extras"};
    // One width for each column, read by index up to ColumnCount: a column added to the grid needs
    // an entry here as well. The heading list may be shorter, because value() gives an empty text
    // past its end.
    const int widths[] = {40, 0, 5, 0, 5, 5, 75, 75, 50, 100, 100, 40, 40, 70, 75, 0, 0, 0, 0, 0};
    grid.SetRowCount(1);
    for (int c = 0; c < TSavedSummaryGrid::ColumnCount; ++c) {
        grid.SetCells(c, 0, heads.value(c));
        grid.SetColWidths(c, widths[c]);
    }
    for (const RaceInfoRef &race : races)
        for (const TriggerRef &t : race->timeRecords) {
            // All four values are needed, the name for the result row and the other three as group
            // keys; one empty value keeps the whole result out.
            if (t->athlete.isEmpty() || t->age.isEmpty() || t->gender.isEmpty() || t->event.isEmpty())
                continue;
            const int row = grid.RowCount();
            grid.SetRowCount(row + 1);
            const QStringList texts{race->raceId.left(8),
                                    race->time,
                                    t->id,
                                    t->athlete,
                                    t->club,
                                    QString::number(t->placeOverall),
                                    QString::number(t->placeCategory),
                                    FormatRaceTime(t->time, t->msDigits != 0)};
            // The eight texts fill columns 6 to 13, the result being the last. Columns 0 to 5 stay
            // free for the group levels.
            for (int c = 0; c < texts.size(); ++c)
                grid.SetCells(6 + c, row, texts.at(c));
            // The race is attached to two columns because grouping takes its key column out and
            // the ones to its right move left. Grouped by race, column 6 goes and the object from
            // column 7 is read at 6; otherwise column 1 goes and the object from column 6 is read
            // at 5.
            grid.SetObject(6, row, race.get());
            grid.SetObject(7, row, race.get());
            grid.SetObject(13, row, t.get());
            // The three group keys wait in zero-width columns at the end until the swaps below
            // bring them to the front.
            grid.SetCells(17, row, t->event);
            grid.SetCells(18, row, t->age);
            grid.SetCells(19, row, t->gender);
        }
    int grouped = 1;
    if (grouping == TSavedSummaryGrid::RaceIdGrouping) {
        grouped = 6;
        grid.Group(6, 1);
    } else {
        const bool byEvent = grouping == TSavedSummaryGrid::EventGrouping;
        // The outermost key goes to column 1, the next to 3 and the innermost to 4. By event this
        // gives event, age, gender; by age it gives age, gender, event.
        grid.SwapColumns(byEvent ? 17 : 18, 1);
        grid.SwapColumns(byEvent ? 18 : 19, 3);
        grid.SwapColumns(byEvent ? 19 : 17, 4);
        // The inner key is sorted before the outer one, so that the later sort decides the main
        // order. Grouping by column 1 then moves these two keys to columns 2 and 3, which the two
        // sub-groupings name.
        grid.SortByColumn(4, true);
        grid.SortByColumn(3, true);
        grid.Group(1, 1);
        grid.SubGroup(2, 3);
        grid.SubGroup(3, 4);
    }
    // Positions after the key column has gone: the result moves from 13 to 12 in each grouping,
    // the race from 6 to 5 unless it was itself the key. The test compares both with the columns
    // the summary grid reports.
    raceColumn = grouped == 6 ? 6 : 5;
    resultColumn = 12;
    // Running count of the group now open at one level. A node of -1 means none is open, and the
    // set holds race pointers, so a race with several results in the group counts once.
    struct Level
    {
        int node = -1;
        int participants = 0;
        QSet<const void *> races;
    };
    // Indexed directly by node level 1 to 3; entry 0 stays unused.
    std::array<Level, 4> level;
    // Appends the counts to the caption of the open group. It does nothing where no group was
    // opened, as for levels 2 and 3 when grouping by race.
    auto complete = [&](int v) {
        const Level &lv = level[size_t(v)];
        if (lv.node >= 0) {
            const int col = TSavedSummaryGrid::CaptionColumn(v);
            grid.SetCells(col, lv.node,
                          grid.Cells(col, lv.node) + TSavedSummaryGrid::CountText(int(lv.races.size()), lv.participants));
        }
    };
    for (int r = 1; r < grid.RowCount(); ++r) {
        const int v = grid.GetNodeLevel(r);
        if (v > 0) {
            // A group's counts are known only when the next node of its level arrives. A new level
            // 1 node leaves the old levels 2 and 3 open, which does no harm: their own next nodes
            // follow before any result row and close them.
            complete(v);
            level[size_t(v)] = Level();
            level[size_t(v)].node = r;
        } else {
            for (int w = 1; w <= 3; ++w) {
                // Counts result rows, not different people: Ann's two results in the fixture day's
                // 100m make two of its 5 participants.
                ++level[size_t(w)].participants;
                level[size_t(w)].races.insert(grid.Objects(raceColumn, r));
            }
        }
    }
    // The last group of each level has no node after it to close it.
    for (int v = 1; v <= 3; ++v)
        complete(v);
    for (int r = 1; r < grid.RowCount(); ++r)
        for (int c = 1; !grid.IsNode(r) && c < 5; ++c)
            grid.SetCells(c, r, QString());
    // Comes after the captions are completed, as those are written by row numbers noted while
    // walking the grid.
    grid.GroupSort(resultColumn);
}

// What a grid shows, cell by cell: node rows with their level, state and
// caption span, every cell with text or an object, and the column widths.
QStringList contents(const THVStringGrid &grid)
{
    QStringList out;
    QStringList widths;
    for (int c = 0; c < grid.ColCount(); ++c)
        widths << QString::number(grid.ColWidths(c));
    // The sort column and direction are part of the text, so two grids with equal rows but a
    // different sort state do not match.
    out << QStringLiteral("widths ") + widths.join(QLatin1Char(' '))
        << QStringLiteral("sort %1 %2").arg(grid.SortColumn).arg(grid.SortAscending);
    for (int r = 0; r < grid.RowCount(); ++r) {
        QString line = QStringLiteral("%1:").arg(r);
        if (grid.IsNode(r))
            line += QStringLiteral(" node %1 %2").arg(grid.GetNodeLevel(r)).arg(grid.GetNodeState(r));
        if (grid.isRowHidden(r))
            line += QStringLiteral(" hidden");
        for (int c = 0; c < grid.ColCount(); ++c) {
            const QString text = grid.Cells(c, r);
            // Objects are compared by address. That works because both grids are filled from the
            // same day, so equal text means the very same race or record.
            const void *object = grid.Objects(c, r);
            if (text.isEmpty() && !object)
                continue;
            // columnSpan() takes row before column, the opposite of Cells() and Objects().
            line += QStringLiteral(" [%1 '%2'%3 span %4]")
                        .arg(c)
                        .arg(text, object ? QStringLiteral(" %1").arg(quintptr(object), 0, 16) : QString())
                        .arg(grid.columnSpan(r, c));
        }
        out << line;
    }
    return out;
}

} // namespace

// Two kinds of check support each other: small fixture days with results written out by hand, and
// a large mixed day compared with referenceSummary(). A wanted change in grouping, captions or
// columns has to be made in both. Each slot builds its own grid, so the order of the tests does
// not matter.
class TestSavedSummary : public QObject
{
    Q_OBJECT

  private slots:
    // The expected rows carry no brackets, so a newly built summary must also be fully open.
    void groupings_data()
    {
        QTest::addColumn<int>("grouping");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("print");

        // The 100m holds Ann twice, Bea, Fay and Cal, hence 5 participants from 2 races. In print
        // the three nested captions become one title without counts, such as "100m - 12 - F", and
        // a new title starts only where an innermost group does.
        QTest::newRow("by event, age, gender")
            << int(TSavedSummaryGrid::EventGrouping)
            << QStringList{"L1 100m - 2 Races, 5 Participants",
                           "L2 12 - 2 Races, 5 Participants",
                           "L3 F - 2 Races, 4 Participants",
                           "Ann 12.10",
                           "Ann 12.34",
                           "Bea 13.00",
                           "Fay 14.00",
                           "L3 M - 1 Race, 1 Participant",
                           "Cal 12.50",
                           "L1 200m - 1 Race, 1 Participant",
                           "L2 14 - 1 Race, 1 Participant",
                           "L3 M - 1 Race, 1 Participant",
                           "Dan 30.00"}
            << QStringList{"# 100m - 12 - F", "Ann 12.10", "Ann 12.34",       "Bea 13.00", "Fay 14.00",
                           "# 100m - 12 - M", "Cal 12.50", "# 200m - 14 - M", "Dan 30.00"};
        QTest::newRow("by age, gender, event")
            << int(TSavedSummaryGrid::AgeGenderGrouping)
            << QStringList{"L1 12 - 2 Races, 5 Participants",
                           "L2 F - 2 Races, 4 Participants",
                           "L3 100m - 2 Races, 4 Participants",
                           "Ann 12.10",
                           "Ann 12.34",
                           "Bea 13.00",
                           "Fay 14.00",
                           "L2 M - 1 Race, 1 Participant",
                           "L3 100m - 1 Race, 1 Participant",
                           "Cal 12.50",
                           "L1 14 - 1 Race, 1 Participant",
                           "L2 M - 1 Race, 1 Participant",
                           "L3 200m - 1 Race, 1 Participant",
                           "Dan 30.00"}
            << QStringList{"# 12 - F - 100m", "Ann 12.10", "Ann 12.34",       "Bea 13.00", "Fay 14.00",
                           "# 12 - M - 100m", "Cal 12.50", "# 14 - M - 200m", "Dan 30.00"};
        // With a single level, all events of a race are sorted together by result, so Dan's 200m
        // in 30.00 comes after the 100m times.
        QTest::newRow("by race: one race a group, the id cut to 8")
            << int(TSavedSummaryGrid::RaceIdGrouping)
            << QStringList{"L1 Race0001 - 1 Race, 4 Participants", "Ann 12.34", "Cal 12.50", "Bea 13.00", "Dan 30.00",
                           "L1 Race0002 - 1 Race, 2 Participants", "Ann 12.10", "Fay 14.00"}
            << QStringList{"# Race0001", "Ann 12.34",  "Cal 12.50", "Bea 13.00",
                           "Dan 30.00",  "# Race0002", "Ann 12.10", "Fay 14.00"};
    }

    void groupings()
    {
        QFETCH(int, grouping);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, print);
        TSavedSummaryGrid grid;
        QVERIFY(grid.BuildSummaryGrid(fixtureDay(), grouping));
        QCOMPARE(shown(grid), rows);
        QCOMPARE(printed(grid), print);
        // Every result row keeps its race and record; the race column is a link.
        for (int r = 1; r < grid.RowCount(); ++r) {
            if (grid.IsNode(r))
                continue;
            QVERIFY(grid.RaceAt(r));
            // Text and record must still belong together after the sort within groups, since a
            // sort that moved only the texts would pass the comparison of rows above.
            QCOMPARE(grid.RecordAt(r)->athlete, grid.Cells(TSavedSummaryGrid::NameColumn, r));
            QFont font;
            QColor colour;
            grid.RaceGridSummaryGetCellColor(r, grid.SummaryRaceColumn, font, colour);
            QVERIFY(font.underline());
            QCOMPARE(colour, QColor(0x15, 0x63, 0x9C));
        }
    }

    // The summary holds what the grid's generic grouping would make of the
    // day, cell by cell, and every cell wears the look its row asks for.
    void sameAsGenericGrouping_data()
    {
        QTest::addColumn<int>("grouping");
        QTest::newRow("event") << int(TSavedSummaryGrid::EventGrouping);
        QTest::newRow("age/gender") << int(TSavedSummaryGrid::AgeGenderGrouping);
        QTest::newRow("race") << int(TSavedSummaryGrid::RaceIdGrouping);
    }

    void sameAsGenericGrouping()
    {
        QFETCH(int, grouping);
        const QList<RaceInfoRef> day = mixedDay();
        THVStringGrid reference;
        int raceColumn = -1;
        int resultColumn = -1;
        referenceSummary(reference, day, grouping, raceColumn, resultColumn);
        TSavedSummaryGrid grid;
        // Built twice: a second build starts from the first one's grid.
        QVERIFY(grid.BuildSummaryGrid(day, TSavedSummaryGrid::RaceIdGrouping + 1 - grouping % 3));
        QVERIFY(grid.BuildSummaryGrid(day, grouping));
        QCOMPARE(grid.SummaryRaceColumn, raceColumn);
        QCOMPARE(grid.SummaryResultColumn, resultColumn);
        const QStringList want = contents(reference);
        const QStringList got = contents(grid);
        // Checked first, because the loop reads both lists by the index of the expected one.
        // Comparing line by line makes a failure show the one row that differs.
        QCOMPARE(got.size(), want.size());
        for (int i = 0; i < want.size(); ++i)
            QCOMPARE(got.at(i), want.at(i));
        for (int r = 0; r < grid.RowCount(); ++r)
            for (int c = 0; c < grid.ColCount(); ++c) {
                const QTableWidgetItem *it = grid.Cell(c, r);
                if (!it || it->text().isEmpty())
                    continue;
                // The look is asked for again through the same call that gives font and colour by
                // reference, starting from the grid's own font, and must equal what the cell's
                // item already holds.
                QFont font = grid.font();
                QColor colour;
                grid.RaceGridSummaryGetCellColor(r, c, font, colour);
                QCOMPARE(it->font(), font);
                QCOMPARE(it->foreground().color(), colour);
                QCOMPARE(it->textAlignment(), int(grid.RaceGridSummaryGetAlignment(r, c)));
            }
    }

    // Six records must give two participants. Bea comes first with 178000 against Ann's 181000;
    // taking the first passings instead would put Ann first with 60000 against 61000.
    void aRunnerOfManyLapsIsOneParticipant()
    {
        // Ann and Bea run three laps: one result each, their final passing.
        auto r = race(QStringLiteral("Race0003"), QStringLiteral("12:00:00"),
                      QStringLiteral("Ann/12/F/3km/60000/1/1;Bea/12/F/3km/61000/2/2;Ann/12/F/3km/120000/1/1;"
                                     "Bea/12/F/3km/119000/1/1;Bea/12/F/3km/178000/1/1;Ann/12/F/3km/181000/2/2"));
        TSavedSummaryGrid grid;
        QVERIFY(grid.BuildSummaryGrid({r}, TSavedSummaryGrid::RaceIdGrouping));
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(shown(grid), (QStringList{"L1 Race0003 - 1 Race, 2 Participants",
                                           "Bea " + FormatRaceTime(178000, false),
                                           "Ann " + FormatRaceTime(181000, false)}));
    }

    void resultColumns()
    {
        TSavedSummaryGrid grid;
        QVERIFY(grid.BuildSummaryGrid(fixtureDay(), TSavedSummaryGrid::EventGrouping));
        int fay = -1;
        for (int r = 1; r < grid.RowCount(); ++r)
            if (grid.Cells(TSavedSummaryGrid::NameColumn, r) == QLatin1String("Fay"))
                fay = r;
        // Rejects both -1, for a name not found, and 0, the header row.
        QVERIFY(fay > 0);
        QStringList head, row;
        // Covers the columns from race to result where they stand after grouping, so headings and
        // cells must have moved together.
        for (int c = grid.SummaryRaceColumn; c <= grid.SummaryResultColumn; ++c) {
            head << grid.Cells(c, 0);
            row << grid.Cells(c, fay);
        }
        QCOMPARE(head, QStringList({"Race", "Time", "ID", "Name", "Club", "Place", "AG#", "Result"}));
        // Places of 0 show as 0.
        QCOMPARE(row, QStringList({"Race0002", "11:00:00", "MFay", "Fay", "", "0", "0", "14.00"}));
    }

    // One result lacks the event and the other the name, so nothing enters: the build returns
    // false and only the header row is left.
    void noCompleteResult()
    {
        TSavedSummaryGrid grid;
        QVERIFY(!grid.BuildSummaryGrid({race("Race0009", "09:00:00", "Eve/12/F//11000/1/1;/12/F/100m/11000/1/1")},
                                       TSavedSummaryGrid::EventGrouping));
        QCOMPARE(grid.RowCount(), 1);
        QVERIFY(grid.PrintRows().isEmpty());
        // isHidden() tells whether the button itself was hidden. isVisible() would be false here
        // in any case, as the grid is never shown.
        QVERIFY(grid.ButtonExpandAll->isHidden());
    }

    void expandOpensOneLevel()
    {
        TSavedSummaryGrid grid;
        QVERIFY(grid.BuildSummaryGrid(fixtureDay(), TSavedSummaryGrid::EventGrouping));
        // Of the 13 rows below the header, 11 must be hidden.
        grid.ButtonCollapseAll->click();
        QCOMPARE(shown(grid).filter(QStringLiteral("[")).size(), shown(grid).size() - 2); // the two events
        grid.ButtonExpandAll->click();
        QVERIFY(shown(grid).filter(QStringLiteral("[")).isEmpty());
        // Closed and opened again, 100m shows its age group open and the
        // genders in it closed.
        grid.ContractNode(1);
        // Row 1 is the 100m group. Opening it shows levels 2 and 3 below it but no results,
        // although all of them were visible before it was closed.
        grid.ExpandNode(1);
        QCOMPARE(shown(grid).mid(0, 9),
                 QStringList({"L1 100m - 2 Races, 5 Participants", "L2 12 - 2 Races, 5 Participants",
                              "L3 F - 2 Races, 4 Participants", "[Ann 12.10]", "[Ann 12.34]", "[Bea 13.00]",
                              "[Fay 14.00]", "L3 M - 1 Race, 1 Participant", "[Cal 12.50]"}));
        // A click on a group's button opens it.
        grid.resize(900, 500);
        // The click needs a real layout: visualRect() gives the place of row 3, the F group, in
        // the viewport, and the size set above leaves room for that row.
        grid.show();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(3, 0)).center());
        // Position 2 of the list is row 3, the clicked group; its four results must have lost
        // their brackets.
        QCOMPARE(shown(grid).mid(2, 5),
                 QStringList({"L3 F - 2 Races, 4 Participants", "Ann 12.10", "Ann 12.34", "Bea 13.00", "Fay 14.00"}));
    }

    // The grid shows an event name containing " - " in full, while the print title keeps only what
    // stands before the first separator. So "1 - 2 km - 1 Race, 1 Participant" becomes "1", by the
    // same cut that turns "100m - 2 Races, 5 Participants" into "100m".
    void captionCutAtFirstSeparator()
    {
        TSavedSummaryGrid grid;
        QVERIFY(grid.BuildSummaryGrid({race("Race0003", "12:00:00", "Kim/U9/F/1 - 2 km/400000/1/1")},
                                      TSavedSummaryGrid::EventGrouping));
        QCOMPARE(shown(grid).first(), QStringLiteral("L1 1 - 2 km - 1 Race, 1 Participant"));
        QCOMPARE(printed(grid).first(), QStringLiteral("# 1 - U9 - F"));
    }
};

// The generated moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
VELMORA_TEST_MAIN(TestSavedSummary)
#include "tst_savedsummary.moc"

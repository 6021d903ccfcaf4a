// The day's summary grid on a fixture day: which results enter, the three
// groupings with their count captions, the sort within groups, one level
// opened per expansion, and the lines the summary print takes from it.

#include "TestSupport.h"

#include "savedevents/SavedSummaryGrid.h"

#include <QPushButton>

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
        const QStringList f = one.split(QLatin1Char('/'));
        auto t = NewTimeRecord();
        t->athlete = f.value(0);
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
    for (int r = 1; r < grid.RowCount(); ++r) {
        QString line = grid.IsNode(r) ? QStringLiteral("L%1 ").arg(grid.GetNodeLevel(r)) + grid.CaptionAt(r)
                                      : grid.Cells(TSavedSummaryGrid::NameColumn, r) + QLatin1Char(' ') +
                                            grid.Cells(grid.SummaryResultColumn, r);
        out << (grid.isRowHidden(r) ? QLatin1Char('[') + line + QLatin1Char(']') : line);
    }
    return out;
}

QStringList printed(const TSavedSummaryGrid &grid)
{
    QStringList out;
    for (const s_summary_print_row &row : grid.PrintRows())
        out << (row.title ? QStringLiteral("# ") + row.text : row.athlete + QLatin1Char(' ') + row.time);
    return out;
}

} // namespace

class TestSavedSummary : public QObject
{
    Q_OBJECT

  private slots:
    void groupings_data()
    {
        QTest::addColumn<int>("grouping");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("print");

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
            QCOMPARE(grid.RecordAt(r)->athlete, grid.Cells(TSavedSummaryGrid::NameColumn, r));
            QFont font;
            QColor colour;
            grid.RaceGridSummaryGetCellColor(r, grid.SummaryRaceColumn, font, colour);
            QVERIFY(font.underline());
            QCOMPARE(colour, QColor(0x15, 0x63, 0x9C));
        }
    }

    void resultColumns()
    {
        TSavedSummaryGrid grid;
        QVERIFY(grid.BuildSummaryGrid(fixtureDay(), TSavedSummaryGrid::EventGrouping));
        int fay = -1;
        for (int r = 1; r < grid.RowCount(); ++r)
            if (grid.Cells(TSavedSummaryGrid::NameColumn, r) == QLatin1String("Fay"))
                fay = r;
        QVERIFY(fay > 0);
        QStringList head, row;
        for (int c = grid.SummaryRaceColumn; c <= grid.SummaryResultColumn; ++c) {
            head << grid.Cells(c, 0);
            row << grid.Cells(c, fay);
        }
        QCOMPARE(head, QStringList({"Race", "Time", "ID", "Name", "Club", "Place", "AG#", "Result"}));
        // Places of 0 show as 0.
        QCOMPARE(row, QStringList({"Race0002", "11:00:00", "MFay", "Fay", "", "0", "0", "14.00"}));
    }

    void noCompleteResult()
    {
        TSavedSummaryGrid grid;
        QVERIFY(!grid.BuildSummaryGrid({race("Race0009", "09:00:00", "Eve/12/F//11000/1/1;/12/F/100m/11000/1/1")},
                                       TSavedSummaryGrid::EventGrouping));
        QCOMPARE(grid.RowCount(), 1);
        QVERIFY(grid.PrintRows().isEmpty());
        QVERIFY(grid.ButtonExpandAll->isHidden());
    }

    void expandOpensOneLevel()
    {
        TSavedSummaryGrid grid;
        QVERIFY(grid.BuildSummaryGrid(fixtureDay(), TSavedSummaryGrid::EventGrouping));
        grid.ButtonCollapseAll->click();
        QCOMPARE(shown(grid).filter(QStringLiteral("[")).size(), shown(grid).size() - 2); // the two events
        grid.ButtonExpandAll->click();
        QVERIFY(shown(grid).filter(QStringLiteral("[")).isEmpty());
        // Closed and opened again, 100m shows its age group open and the
        // genders in it closed.
        grid.ContractNode(1);
        grid.ExpandNode(1);
        QCOMPARE(shown(grid).mid(0, 9),
                 QStringList({"L1 100m - 2 Races, 5 Participants", "L2 12 - 2 Races, 5 Participants",
                              "L3 F - 2 Races, 4 Participants", "[Ann 12.10]", "[Ann 12.34]", "[Bea 13.00]",
                              "[Fay 14.00]", "L3 M - 1 Race, 1 Participant", "[Cal 12.50]"}));
        // A click on a group's button opens it.
        grid.resize(900, 500);
        grid.show();
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, grid.visualRect(grid.model()->index(3, 0)).center());
        QCOMPARE(shown(grid).mid(2, 5),
                 QStringList({"L3 F - 2 Races, 4 Participants", "Ann 12.10", "Ann 12.34", "Bea 13.00", "Fay 14.00"}));
    }

    void captionCutAtFirstSeparator()
    {
        TSavedSummaryGrid grid;
        QVERIFY(grid.BuildSummaryGrid({race("Race0003", "12:00:00", "Kim/U9/F/1 - 2 km/400000/1/1")},
                                      TSavedSummaryGrid::EventGrouping));
        QCOMPARE(shown(grid).first(), QStringLiteral("L1 1 - 2 km - 1 Race, 1 Participant"));
        QCOMPARE(printed(grid).first(), QStringLiteral("# 1 - U9 - F"));
    }
};

VELMORA_TEST_MAIN(TestSavedSummary)
#include "tst_savedsummary.moc"

// Team points of saved races: teams cut from each club, age group and gender
// by race time, "--" fillers, counted and grey teams, ranks and totals per
// race and for the day, the stored team size held to 1 .. 20, and the points
// window's grouped views with the flattened sheet that export and print write.

#include "../racefiles/PdfWords.h"
#include "TestSupport.h"

#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "core/SpreadsheetIO.h"
#include "savedevents/PointsTeams.h"
#include "savedevents/vlmDrovoraPoints.h"
#include "settings/vlmSettings.h"

#include <QLabel>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace PointsTeams;

namespace {

// "club/age/gender/place/seconds" per entry; "-" for an empty text.
RaceInfoRef race(const QString &id, const QStringList &entries)
{
    auto r = std::make_shared<s_race_info>();
    r->raceId = id;
    r->date = QStringLiteral("12/05/2019");
    int n = 0;
    for (const QString &e : entries) {
        const QStringList f = e.split(QLatin1Char('/'));
        auto t = NewTimeRecord();
        const auto text = [&](int i) { return f.at(i) == QLatin1String("-") ? QString() : f.at(i); };
        t->club = text(0);
        t->age = text(1);
        t->gender = text(2);
        t->category = t->age;
        t->placeActual = quint16(f.at(3).toUInt());
        t->time = f.at(4).toUInt() * 1000;
        t->athlete = QStringLiteral("A%1").arg(++n);
        r->timeRecords << t;
    }
    return r;
}

QStringList totalsText(const QList<TotalRow> &rows)
{
    QStringList out;
    for (const TotalRow &t : rows)
        out << QStringLiteral("%1|%2|%3|%4").arg(t.group, t.team).arg(t.points).arg(t.rank);
    return out;
}

} // namespace

class TestPoints : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

  private slots:
    void initTestCase()
    {
        il = new Til;
        TRegForm = new TTRegForm();
        QVERIFY(m_dir.isValid());
    }

    void init() { DialogGateway::clearAnswers(); }

    void teamsOfOneRace()
    {
        // North U12 M: four entries (one of them slower but listed first);
        // an entry without gender and one without age take no part; South
        // has no club text.
        const RaceInfoRef r = race("R1", {"North/U12/M/4/40", "North/U12/M/1/10", "North/U12/M/2/20",
                                          "North/U12/M/3/30", "North/U12/-/5/50", "North/-/M/6/60", "-/U14/F/1/15"});
        r->timeRecords.last()->category = QStringLiteral("Open");
        const QList<TeamRow> rows = RaceTeams(*r, 3, 5, View::Team);
        QCOMPARE(rows.size(), 3);
        const QStringList first = rows[0].cells;
        QCOMPARE(first.mid(ColRace, 7), (QStringList{"R1", "", "North", "U12", "M", "1", "6"}));
        QCOMPARE(first.mid(ColFirstMember),
                 (QStringList{"A2", "1 - " + FormatRaceTimeShort(10000), "A3", "2 - " + FormatRaceTimeShort(20000),
                              "A4", "3 - " + FormatRaceTimeShort(30000)}));
        // Team 2: one member and two fillers of 100 each.
        QCOMPARE(rows[1].cells.mid(ColNumber),
                 (QStringList{"2", "204", "A1", "4 - " + FormatRaceTimeShort(40000), "--", "--", "--", "--"}));
        QCOMPARE(rows[2].cells.at(ColGroup), QStringLiteral("-No Team-"));

        // The Age/Gender view: club in column 4, age and gender (and a
        // differing category) as the group text.
        const QList<TeamRow> ag = RaceTeams(*r, 3, 5, View::AgeGender);
        QCOMPARE(ag[0].cells.at(ColGroup), QStringLiteral("U12M"));
        QCOMPARE(ag[0].cells.at(ColFourth), QStringLiteral("North"));
        QCOMPARE(ag[2].cells.at(ColGroup), QStringLiteral("U14FOpen"));

        // Total Teams 1: the second team is beyond it.
        const QList<TeamRow> one = RaceTeams(*r, 3, 1, View::Team);
        QCOMPARE(one[0].beyondTotal, false);
        QCOMPARE(one[1].beyondTotal, true);
    }

    void aRunnerOfManyLapsScoresOnce()
    {
        // Three laps each: A1 and A2 of North, their final passings placed
        // 2 and 1 in lap 3; the earlier laps are splits, not team members.
        const RaceInfoRef r = race("R1", {"North/U12/M/1/10", "North/U12/M/2/11", "North/U12/M/1/20",
                                          "North/U12/M/2/22", "North/U12/M/2/30", "North/U12/M/1/29"});
        for (int i = 0; i < r->timeRecords.size(); ++i)
            r->timeRecords[i]->athlete = QStringLiteral("A%1").arg(1 + i % 2);
        const QList<TeamRow> rows = RaceTeams(*r, 2, 5, View::Team);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].cells.mid(ColNumber),
                 (QStringList{"1", "3", "A2", "1 - " + FormatRaceTimeShort(29000), "A1",
                              "2 - " + FormatRaceTimeShort(30000)}));
    }

    void equalTimesKeepTheirOrder()
    {
        // B and C tie; the faster D is exchanged with B only.
        const RaceInfoRef r = race("R1", {"N/U12/M/1/20", "N/U12/M/2/20", "N/U12/M/3/10"});
        const QList<TeamRow> rows = RaceTeams(*r, 1, 5, View::Team);
        QStringList names;
        for (const TeamRow &row : rows)
            names << row.cells.at(ColFirstMember);
        QCOMPARE(names, (QStringList{"A3", "A2", "A1"}));
    }

    void totals_data()
    {
        QTest::addColumn<QList<RaceInfoRef>>("races");
        QTest::addColumn<int>("teamSize");
        QTest::addColumn<int>("totalTeams");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("ranks 1, 1, 3") << QList<RaceInfoRef>{race("R1",
                                                                  {"A/U12/M/10/1", "B/U12/M/10/2", "C/U12/M/15/3"})}
                                       << 1 << 5
                                       << QStringList{"R1 Totals:|A|10|1", "R1 Totals:|B|10|1", "R1 Totals:|C|15|3"};
        const RaceInfoRef twoTeams = race("R1", {"A/U12/M/1/1", "A/U12/M/2/2", "A/U12/M/3/3", "A/U12/M/4/4"});
        QTest::newRow("two teams counted")
            << QList<RaceInfoRef>{twoTeams} << 2 << 2 << QStringList{"R1 Totals:|A|10|1"};
        QTest::newRow("second team beyond")
            << QList<RaceInfoRef>{twoTeams} << 2 << 1 << QStringList{"R1 Totals:|A|3|1"};
        QTest::newRow("letter case: one total")
            << QList<RaceInfoRef>{race("R1", {"North/U12/M/1/1", "north/U12/M/2/2", "South/U12/M/3/3"})} << 1 << 5
            << QStringList{"R1 Totals:|North|3|1", "R1 Totals:|South|3|1"};
        // Two categories: A wins U12 M, B wins U14 F; the day sums both races.
        QTest::newRow("day totals") << QList<RaceInfoRef>{race("R1", {"A/U12/M/1/1", "B/U12/M/2/2", "A/U14/F/2/3",
                                                                      "B/U14/F/1/4"}),
                                                          race("R2", {"B/U12/M/1/1", "A/U12/M/3/2"})}
                                    << 1 << 5
                                    << QStringList{"R1 Totals:|A|3|3", "R1 Totals:|B|3|3",     "R2 Totals:|B|1|1",
                                                   "R2 Totals:|A|3|2", "Daily  Totals:|A|6|5", "Daily  Totals:|B|4|4"};
        QTest::newRow("one race counts: no day rows")
            << QList<RaceInfoRef>{race("R1", {"A/U12/M/1/1"}), race("R2", {"A/-/M/1/1"})} << 1 << 5
            << QStringList{"R1 Totals:|A|1|1"};
    }
    void totals()
    {
        QFETCH(QList<RaceInfoRef>, races);
        QFETCH(int, teamSize);
        QFETCH(int, totalTeams);
        QFETCH(QStringList, expected);
        QList<TeamRow> rows;
        for (const RaceInfoRef &r : races)
            rows += RaceTeams(*r, teamSize, totalTeams, View::Team);
        QCOMPARE(totalsText(TeamTotals(rows, totalTeams)), expected);
    }

    void storedSizesHeld_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("used");
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("negative") << -7 << 1;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("huge") << 100000 << 20;
    }
    void storedSizesHeld()
    {
        QFETCH(int, stored);
        QFETCH(int, used);
        TRegForm->SetTeamSizeForPoints(stored);
        TRegForm->SetTotalTeamsForPoints(stored);
        QCOMPARE(TvlmDrovoraPointsForm::TeamSize(), used);
        QCOMPARE(TvlmDrovoraPointsForm::TotalTeams(), used);
        // Teams are still cut, with at most `used` members each.
        const QList<TeamRow> rows = RaceTeams(*race("R1", {"A/U12/M/1/1", "A/U12/M/2/2"}), stored, stored, View::Team);
        QCOMPARE(rows.size(), used == 1 ? 2 : 1);
        QCOMPARE(rows[0].cells.size(), ColumnCount(used));
        TRegForm->SetTeamSizeForPoints(3);
        TRegForm->SetTotalTeamsForPoints(5);
    }

    // The window on two races with team size 1 and Total Teams 1: grouped
    // views with grey teams last, the totals, the no-data state, and the
    // flattened sheet through export and print.
    void pointsWindow()
    {
        TRegForm->SetTeamSizeForPoints(1);
        TRegForm->SetTotalTeamsForPoints(1);
        TRegForm->SetSortOrderForPoints(false);
        TvlmDrovoraPointsForm form;
        form.ShowPointsForRaces(
            {race("R1", {"A/U12/M/5/1", "A/U12/M/6/2", "A/U12/M/1/3", "B/U12/M/2/4", "B/U12/M/3/5"}),
             race("R2", {"A/U12/M/1/1", "B/U12/M/2/2"})});
        QVERIFY(form.isVisible());
        QVERIFY(form.LabelNoData->isHidden());
        QCOMPARE(form.LabelTitle->text(), QStringLiteral("Points for 12/05/2019"));
        QVERIFY(!form.PointsGrid->isHidden());
        QVERIFY(form.PointsGrid2->isHidden());

        // Team view: race and club groups; A's teams 2 and 3 are grey and
        // last in their group, though team 3 has the fewest points.
        THVStringGrid *g = form.PointsGrid;
        QStringList shape;
        for (int r = 1; r < g->RowCount(); ++r)
            shape << (g->IsNode(r) ? QStringLiteral("L%1").arg(g->GetNodeLevel(r))
                                   : g->Cells(6, r) + (TvlmDrovoraPointsForm::IsBeyondTotal(g, r) ? "g" : ""));
        QCOMPARE(shape, (QStringList{"L1", "L2", "5", "1g", "6g", "L2", "2", "3g", "L1", "L2", "1", "L2", "2"}));
        QCOMPARE(g->Cell(5, 4)->foreground().color(), QColor(Qt::white));
        QCOMPARE(g->Cell(5, 4)->background().color(), QColor(0xD0, 0xD0, 0xD0));
        QCOMPARE(g->Cell(5, 5)->background().color(), QColor(0xB0, 0xB0, 0xB0));
        // A second click on Points sorts descending: grey rows stay last.
        form.PointsGridSortClick(g, 6);
        QStringList descending;
        for (int r = 1; r < 9; ++r)
            descending << (g->IsNode(r) ? QStringLiteral("L%1").arg(g->GetNodeLevel(r))
                                        : g->Cells(6, r) + (TvlmDrovoraPointsForm::IsBeyondTotal(g, r) ? "g" : ""));
        QCOMPARE(descending, (QStringList{"L1", "L2", "5", "6g", "1g", "L2", "2", "3g"}));

        // Totals: races in order, then the day; ranks summed over races.
        THVStringGrid *s = form.SummaryGrid;
        QStringList totals;
        for (int r = 1; r < s->RowCount(); ++r)
            totals << (s->IsNode(r) ? s->Cells(1, r) : s->Cells(2, r) + "|" + s->Cells(3, r) + "|" + s->Cells(4, r));
        QCOMPARE(totals, (QStringList{"R1 Totals:", "A|5|2", "B|2|1", "R2 Totals:", "A|1|1", "B|2|2",
                                      "Daily  Totals:", "A|6|3", "B|4|3"}));

        // The Age/Gender view has no Gender column.
        form.RadioButtonSortAG->click();
        QVERIFY(!form.PointsGrid2->isHidden());
        QVERIFY(TRegForm->SortOrderForPoints);
        QCOMPARE(form.PointsGrid2->Cells(3, 0), QStringLiteral("Team"));
        QCOMPARE(form.PointsGrid2->Cells(4, 0), QStringLiteral("#"));

        // Export: the shown view's columns from Team on, a blank column,
        // then the totals; group captions in the first column of each block.
        const QString path = m_dir.filePath(QStringLiteral("points.xlsx"));
        DialogGateway::clearShownTexts();
        DialogGateway::addAnswer(QStringLiteral("Export"), path, 1);
        form.ButtonExportClick();
        QVERIFY(DialogGateway::shownTexts().value(0).endsWith(QStringLiteral("/Points for 12_05_2019.xlsx")));
        SpreadsheetIO::Rows rows;
        QString error;
        QVERIFY2(SpreadsheetIO::readXlsx(path, rows, error), qPrintable(error));
        QCOMPARE(rows.at(0), (QStringList{"Team", "#", "Points", "Name #1", "Time #1", "", "Team", "Points", "Rank"}));
        QCOMPARE(rows.at(1).value(0), QStringLiteral("R1"));
        QCOMPARE(rows.at(1).value(6), QStringLiteral("R1 Totals:"));
        QCOMPARE(rows.at(2).value(0), QStringLiteral("U12M"));
        QCOMPARE(rows.at(2).mid(6), (QStringList{"A", "5", "2"}));
        QCOMPARE(rows.at(3).mid(0, 3), (QStringList{"B", "1", "2"}));

        // Print: the same sheet on a landscape page.
        auto *settings = new TvlmSettingsForm;
        vlmSettingsForm = settings;
        const QString pdf = m_dir.filePath(QStringLiteral("points.pdf"));
        settings->SettingsPrinter->setOutputFormat(QPrinter::PdfFormat);
        settings->SettingsPrinter->setOutputFileName(pdf);
        form.ButtonPrintClick();
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        QVERIFY(text.waitForFinished(30000));
        const QString printed = QString::fromUtf8(text.readAllStandardOutput());
        for (const char *word : {"Totals:", "Rank", "Name #1", "R2", "U12M"})
            QVERIFY2(printed.contains(QLatin1String(word)), qPrintable(printed));
        QProcess info;
        info.start(QStringLiteral("pdfinfo"), {pdf});
        QVERIFY(info.waitForFinished(30000));
        const QRegularExpression size(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)"));
        const QRegularExpressionMatch m = size.match(QString::fromUtf8(info.readAllStandardOutput()));
        QVERIFY(m.hasMatch());
        QVERIFY(m.captured(1).toDouble() > m.captured(2).toDouble());
        // With the margins of the screen's other printouts: nothing at the
        // paper's edge.
        const QRectF inside = awayFromTheEdge().transposed(); // the landscape page
        const QList<PdfWord> words = pdfWords(pdf);
        QVERIFY(!words.isEmpty());
        for (const PdfWord &w : words)
            QVERIFY2(inside.contains(w.box),
                     qPrintable(w.text + QStringLiteral(" at %1 %2").arg(w.box.left()).arg(w.box.top())));
        vlmSettingsForm = nullptr;
        delete settings;

        // No team anywhere: the no-data state.
        form.ShowPointsForRace(race("R3", {"A/-/M/1/1"}));
        QVERIFY(!form.LabelNoData->isHidden());
        QVERIFY(form.PointsGrid->isHidden() && form.PointsGrid2->isHidden() && form.ButtonExport->isHidden());
        TRegForm->SetTeamSizeForPoints(3);
        TRegForm->SetTotalTeamsForPoints(5);
        TRegForm->SetSortOrderForPoints(true);
    }
};

VELMORA_TEST_MAIN(TestPoints)
#include "tst_points.moc"

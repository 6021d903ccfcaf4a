// The consolidated view of a saved race: columns per checkpoint and lap with
// their splits, status texts, final places with the first-finish choice,
// tints, collapsing and the grid's sort order.

#include "TestSupport.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "racescreen/ConsolidatedGridModel.h"
#include "savedevents/SavedConsolidatedModel.h"
#include "savedevents/SavedRaceGridModels.h"
#include "savedevents/SavedRaceTimes.h"

#include <QHash>
#include <QRandomGenerator>

namespace {

TriggerRef passing(const QString &id, quint32 source, quint32 time, const QString &status = QStringLiteral("OK"))
{
    auto r = NewTimeRecord();
    r->id = id;
    r->athlete = QStringLiteral("Runner ") + id;
    r->source = source;
    r->time = r->waveTime = time;
    r->status = status;
    r->course = QStringLiteral("5k");
    r->event = QStringLiteral("5000m");
    return r;
}

s_member_group group(const QString &id, const QString &gender, const TriggerList &times)
{
    auto m = std::make_shared<s_member_data>();
    m->membershipnumber = id;
    m->firstname = QStringLiteral("Runner");
    m->surname = id;
    m->gender = gender;
    m->Course = QStringLiteral("5k");
    for (const TriggerRef &t : times)
        t->gender = gender;
    return {m, times};
}

// The header texts as the view and the export take them.
QStringList headers(const SavedConsolidatedModel &model)
{
    QStringList out;
    for (int c = SavedConsolidatedModel::FixedColumns; c < model.columnCount(); ++c)
        out << model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return out;
}

int rowOf(const SavedConsolidatedModel &model, const QString &id)
{
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.DisplayText(3, row) == id)
            return row;
    return -1;
}

} // namespace

class TestSavedConsolidated : public QObject
{
    Q_OBJECT

    // Three runners over CP1, CP2 and the finish, two laps for 1 and 2;
    // runner 3 missed CP2 in lap 1 and did not finish lap 2.
    QList<s_member_group> race(TriggerList &all)
    {
        all = {passing("1", 1, 1000), passing("1", 2, 2000), passing("1", 0, 3000), passing("1", 1, 4000),
               passing("1", 2, 5000), passing("1", 0, 6000), passing("2", 1, 1100), passing("2", 2, 2200),
               passing("2", 0, 3300), passing("2", 1, 4400), passing("2", 2, 5500), passing("2", 0, 6600),
               passing("3", 1, 900),  passing("3", 0, 2900), passing("3", 1, 4500, QStringLiteral("DNF"))};
        CalculateSavedLapsAndPlaces(all, s_saved_race_calc());
        return {group("1", "M", all.mid(0, 6)), group("2", "F", all.mid(6, 6)), group("3", "M", all.mid(12))};
    }

  private slots:
    void initTestCase() { TRegForm = new TTRegForm; }

    void columnsAndSplits()
    {
        TriggerList all;
        SavedConsolidatedModel model;
        const QList<s_member_group> groups = race(all);
        model.Build(groups, HighestSourceOf(all), false);
        QCOMPARE(headers(model).mid(0, 7), (QStringList{"CP 1 Lap 1", "Split", "CP 2 Lap 1", "Split", "Local Lap 1",
                                                        "Split", "CP 1 Lap 2"}));
        QCOMPARE(model.columnCount(), 12 + 11); // lap 2's finish is column 22, the last
        const int one = rowOf(model, "1"), three = rowOf(model, "3");
        QCOMPARE(model.DisplayText(12, one), FormatRaceTime(1000, false));
        QCOMPARE(model.DisplayText(13, one), FormatRaceTime(1000, false)); // CP1 to CP2
        QCOMPARE(model.DisplayText(17, one), FormatRaceTime(1000, false)); // finish to CP1 of lap 2
        // No CP2 in lap 1: no splits around the empty cell.
        QCOMPARE(model.DisplayText(14, three), QString());
        QCOMPARE(model.DisplayText(13, three), QString());
        QCOMPARE(model.DisplayText(15, three), QString());
        // A DNF passing shows its status, and so does its split.
        QCOMPARE(model.DisplayText(18, three), QStringLiteral("DNF"));
        QCOMPARE(model.DisplayText(17, three), FormatRaceTime(1600, false));

        // Finish only: lap L's finish at 12 + 2 (L - 1).
        TriggerList finishes{passing("4", 0, 1000), passing("4", 0, 2000)};
        CalculateSavedLapsAndPlaces(finishes, s_saved_race_calc());
        SavedConsolidatedModel single;
        single.Build({group("4", "M", finishes)}, 0, false);
        QCOMPARE(headers(single), (QStringList{"Local Lap 1", "Split", "Local Lap 2"}));
    }

    void finalPlacesAndTints()
    {
        TriggerList all;
        SavedConsolidatedModel model;
        const QList<s_member_group> groups = race(all);
        model.Build(groups, HighestSourceOf(all), false);
        // The last column (lap 2's finish): 1 first, 2 second, 3 did not finish.
        const int one = rowOf(model, "1"), two = rowOf(model, "2"), three = rowOf(model, "3");
        QCOMPARE(model.DisplayText(0, one), QStringLiteral("1"));
        QCOMPARE(model.DisplayText(0, two), QStringLiteral("2"));
        QCOMPARE(model.DisplayText(1, two), QStringLiteral("1")); // the only woman
        QCOMPARE(model.DisplayText(0, three), QStringLiteral("DNF"));
        QCOMPARE(model.ChosenColumn(), 22);

        // Tints: place columns A, outright B; the last column A; a member's
        // last passing B; an earlier passing the plain band.
        const QColor band = one % 2 == 0 ? SavedRaceGridProxy::PrimaryBand : SavedRaceGridProxy::SecondaryBand;
        const QColor a(band.red() - 0x30, band.green(), band.blue());
        const QColor b(band.red() - 0x30, band.green(), band.blue() - 0x30);
        QCOMPARE(model.CellColour(0, one), a);
        QCOMPARE(model.CellColour(2, one), b);
        QCOMPARE(model.CellColour(22, one), a);
        QCOMPARE(model.CellColour(12, one), band);
        const QColor band3 = three % 2 == 0 ? SavedRaceGridProxy::PrimaryBand : SavedRaceGridProxy::SecondaryBand;
        QCOMPARE(model.CellColour(18, three), QColor(band3.red() - 0x30, band3.green(), band3.blue() - 0x30));

        // First finish for places: the "Local Lap 1" column, where runner 3
        // was first.
        model.CalculateFinalPlaces(true);
        QCOMPARE(model.ChosenColumn(), 16);
        QCOMPARE(model.DisplayText(0, three), QStringLiteral("1"));
        QCOMPARE(model.DisplayText(0, one), QStringLiteral("2"));
        QCOMPARE(model.CellColour(2, one), a);
        QCOMPARE(model.CellColour(16, one), a);
        QCOMPARE(model.CellColour(22, one), band);
    }

    void collapsing()
    {
        TriggerList all;
        SavedConsolidatedModel model;
        const QList<s_member_group> groups = race(all);
        model.Build(groups, HighestSourceOf(all), false);
        const auto button = [&](int col) {
            return model.headerData(col, Qt::Horizontal, SavedConsolidatedModel::HeaderButtonRole).toString();
        };
        QCOMPARE(button(14), QStringLiteral("-"));
        QCOMPARE(button(11), QString()); // the fixed columns have none
        model.ToggleCollapsed(14);
        QVERIFY(model.IsCollapsed(14));
        QCOMPARE(button(14), QStringLiteral("+"));
        // The text stays the column's own: the export takes it as it is.
        QCOMPARE(model.headerData(14, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("CP 2 Lap 1"));
        QCOMPARE(model.headerData(14, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("CP 2 Lap 1"));
        // Kept through a rebuild, as is a caption the user gave.
        model.SetCaption(16, QStringLiteral("Bridge"));
        model.Build(race(all), 2, false);
        QVERIFY(model.IsCollapsed(14));
        QCOMPARE(model.Caption(16), QStringLiteral("Bridge"));
    }

    void compareTexts_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("ascending");
        QTest::addColumn<int>("expected");
        QTest::newRow("numbers by value") << "10.5" << "9" << true << 1;
        QTest::newRow("numbers before texts, ascending") << "3" << "DNF" << true << -1;
        QTest::newRow("numbers before texts, descending") << "3" << "DNF" << false << 1;
        QTest::newRow("texts without case") << "dnf" << "DNF" << true << 0;
        QTest::newRow("a lone point is a number") << "." << "abc" << true << -1;
    }

    void compareTexts()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, ascending);
        QFETCH(int, expected);
        QCOMPARE(SavedConsolidatedModel::CompareTexts(a, b, ascending), expected);
    }

    void defaultSort()
    {
        // Course, then category, then gender, then category place.
        TriggerList all;
        SavedConsolidatedModel model;
        const QList<s_member_group> groups = race(all);
        model.Build(groups, HighestSourceOf(all), false);
        QStringList order;
        for (int row = 0; row < model.rowCount(); ++row)
            order << model.DisplayText(3, row);
        QCOMPARE(order, (QStringList{"2", "1", "3"}));
    }

    // A saved race shows the final places the race screen showed for the
    // same runners and passings: random races (two checkpoints and the
    // finish, up to three laps, two courses and events, statuses, passings
    // whose time went elsewhere), each record's final course and category
    // places counted by both views.
    void finalPlacesEqualTheRaceScreens()
    {
        const QStringList courses{QStringLiteral("5k"), QStringLiteral("10k")};
        const QStringList events{QStringLiteral("Run"), QStringLiteral("Walk")};
        const QStringList genders{QStringLiteral("M"), QStringLiteral("F"), QStringLiteral("f")};
        for (quint32 seed = 1; seed <= 20; ++seed) {
            QRandomGenerator rng(seed);
            QList<s_member_group> groups;
            int zeroed = 0;
            for (int m = 0; m < 60; ++m) {
                TriggerList times;
                // Most run every lap; the last lap's finish is the one placed.
                const int laps = rng.bounded(4) != 0 ? 3 : int(rng.bounded(3));
                const QString course = courses[int(rng.bounded(2))];
                const QString event = events[int(rng.bounded(2))];
                const QString category = QStringLiteral("U%1").arg(10 + 2 * int(rng.bounded(3)));
                quint32 at = 0;
                for (quint32 lap = 1; lap <= quint32(laps); ++lap)
                    for (quint32 source : {1u, 2u, 0u}) {
                        if (rng.bounded(5) == 0)
                            continue; // a point missed
                        at += 1000 + rng.bounded(60000);
                        TriggerRef r = passing(QString::number(m), source, at,
                                               rng.bounded(8) == 0 ? QStringLiteral("DNF") : QStringLiteral("OK"));
                        r->lap = lap;
                        // Few distinct lap times: ties among them.
                        r->lapTime = qint32(1000 * (1 + rng.bounded(40)));
                        r->course = course;
                        r->event = event;
                        r->category = category;
                        if (rng.bounded(10) == 0) {
                            r->time = r->waveTime = 0; // its time went elsewhere
                            ++zeroed;
                        }
                        times << r;
                    }
                s_member_group g = group(QString::number(m), genders[int(rng.bounded(3))], times);
                g.member->Course = course;
                g.member->Category = category;
                groups << g;
            }
            QVERIFY(zeroed > 0);

            ConsolidatedGridModel screen;
            screen.Build(groups, 3);
            screen.CountFinalPlaces();
            QHash<const s_RFID_trigger_data *, QPair<quint16, quint16>> onScreen;
            int placed = 0;
            for (const s_member_group &g : groups)
                for (const TriggerRef &r : g.times) {
                    onScreen.insert(r.get(), {r->placeFinalCourse, r->placeFinalCategory});
                    placed += r->placeFinalCourse != 0;
                    r->placeFinalCourse = r->placeFinalCategory = 0;
                }
            QVERIFY(placed > 10);

            SavedConsolidatedModel saved;
            saved.Build(groups, 2, false);
            for (const s_member_group &g : groups)
                for (const TriggerRef &r : g.times)
                    QVERIFY2(
                        onScreen.value(r.get()) == qMakePair(r->placeFinalCourse, r->placeFinalCategory),
                        qPrintable(QStringLiteral("seed %1, member %2, source %3 lap %4: screen %5/%6, saved %7/%8")
                                       .arg(seed)
                                       .arg(r->id)
                                       .arg(r->source)
                                       .arg(r->lap)
                                       .arg(onScreen.value(r.get()).first)
                                       .arg(onScreen.value(r.get()).second)
                                       .arg(r->placeFinalCourse)
                                       .arg(r->placeFinalCategory)));
        }
    }
};

VELMORA_TEST_MAIN(TestSavedConsolidated)
#include "tst_savedconsolidated.moc"

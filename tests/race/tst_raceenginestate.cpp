#include "TestSupport.h"

#include "race/RaceEngine.h"

namespace {

// Counts what the engine asks of the screen.
class CountingScreen : public IRaceScreen
{
  public:
    int gridShows = 0;
    int inOutRefreshes = 0;
    void ShowRaceGrid() override { ++gridShows; }
    void UpdateStadiumGrid() override {}
    void RefreshInOutWindow() override { ++inOutRefreshes; }
};

TriggerRef rec(const QString &id)
{
    TriggerRef r = NewTimeRecord();
    r->id = id;
    return r;
}

} // namespace

class TestRaceEngineState : public QObject
{
    Q_OBJECT

  private slots:
    // Clearing CURRENT drops its records everywhere the engine keeps them
    // and has the screen show the emptied grid; NEXT leaves both alone.
    void clearTimeListOfEachSlot()
    {
        CountingScreen screen;
        TRaceEngine engine(&screen);
        const TriggerRef current = rec(QStringLiteral("12"));
        const TriggerRef next = rec(QStringLiteral("34"));
        engine.TimeLists[0] << current;
        engine.TimeLists[1] << next;
        engine.MemberGroups.append(s_member_group{nullptr, {current}});
        engine.LatestPlacedFinisher = current;

        engine.ClearTimeList(RACE_NEXT);
        QVERIFY(engine.TimeLists[1].isEmpty());
        QCOMPARE(engine.TimeLists[0].size(), 1);
        QCOMPARE(engine.MemberGroups[0].times.size(), 1);
        QCOMPARE(engine.LatestPlacedFinisher, current);
        QCOMPARE(screen.gridShows, 0);

        engine.TimeLists[1] << next;
        engine.ClearTimeList(RACE_CURRENT);
        QVERIFY(engine.TimeLists[0].isEmpty());
        QCOMPARE(engine.TimeLists[1].size(), 1);
        QCOMPARE(engine.MemberGroups.size(), 1); // the member stays grouped
        QVERIFY(engine.MemberGroups[0].times.isEmpty());
        QVERIFY(!engine.LatestPlacedFinisher);
        QCOMPARE(screen.gridShows, 1);

        // The queued slot has no time list of its own.
        engine.ClearTimeList(RACE_QUEUED);
        QCOMPARE(engine.TimeLists[1].size(), 1);
        QCOMPARE(screen.gridShows, 1);
    }

    void slotFlagsOnlyInRange()
    {
        CountingScreen screen;
        TRaceEngine engine(&screen);
        engine.RaceSlots[RACE_NEXT].racing = true;
        QVERIFY(engine.IsSlotRacing(RACE_NEXT));
        QVERIFY(!engine.IsSlotRacing(RACE_CURRENT));
        QVERIFY(!engine.IsSlotRacing(-1));
        QVERIFY(!engine.IsSlotRacing(RACE_SLOT_COUNT));
        QCOMPARE(engine.GetRaceActiveFlag(RACE_NEXT), &engine.RaceSlots[RACE_NEXT].racing);
        QCOMPARE(engine.GetRaceFinishFlag(RACE_CURRENT), &engine.RaceSlots[RACE_CURRENT].finished);
        QCOMPARE(engine.GetRaceActiveFlag(-1), nullptr);
        QCOMPARE(engine.GetRaceFinishFlag(RACE_SLOT_COUNT), nullptr);
    }

    // The in/out counts tell the screen when one record moved them and
    // after a full recount, not while a list is being counted in bulk.
    void inOutCountsTellTheScreen()
    {
        CountingScreen screen;
        TRaceEngine engine(&screen);
        const TriggerRef in = rec(QStringLiteral("7"));
        in->source = 1;
        engine.TimeLists[0] << in;
        engine.CountInOut(*in, false);
        QCOMPARE(screen.inOutRefreshes, 0);
        engine.CountInOut(*in, true);
        QCOMPARE(screen.inOutRefreshes, 1);
        engine.RecountInOut();
        QCOMPARE(screen.inOutRefreshes, 2);
    }
};

VELMORA_TEST_MAIN(TestRaceEngineState)
#include "tst_raceenginestate.moc"

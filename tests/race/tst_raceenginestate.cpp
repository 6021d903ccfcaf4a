#include "RaceScreenStandIn.h"
#include "TestSupport.h"

#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "race/RaceEngine.h"
#include "radio/Unitdata.h"

namespace {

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
    void initTestCase()
    {
        TRegForm = new TTRegForm();
        vlmMemberDataForm = new TvlmMemberDataForm();
    }

    void init()
    {
        // Pack races need no lane units; no start device is known.
        TRegForm->RFIDLayout = 1;
        TRegForm->NGNumberOfLanes = 8;
        TRegForm->StartIgnorePeriod = 0;
        TRegForm->SimultaneousRaces = false;
        for (s_unit_data &u : UnitTable)
            u = s_unit_data{};
        StartDeviceUnits.fill(nullptr);
        LaneGateUnits.fill(nullptr);
        TriggerUnits.fill(nullptr);
    }

    // One step of the state machine: each slot's state, its racing flag,
    // whether a race runs and what the screen is told.
    void stepMovesEachSlot_data()
    {
        QTest::addColumn<int>("currentFrom");
        QTest::addColumn<bool>("currentRacing");
        QTest::addColumn<int>("nextFrom");
        QTest::addColumn<bool>("unitWaiting"); // a unit still to be claimed
        QTest::addColumn<int>("checkpoint");   // 0 none in use, 1 synchronised, 2 not
        QTest::addColumn<int>("currentTo");
        QTest::addColumn<int>("nextTo");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QList<int>>("clockResets");

        const QList<int> setupBoth{RACE_CURRENT, RACE_NEXT, RACE_QUEUED};
        const QList<int> queuedOnly{RACE_QUEUED};
        QTest::newRow("setup, units ready: idle")
            << int(RACE_STATE_SETUP) << false << int(RACE_STATE_SETUP) << false << 0 << int(RACE_STATE_IDLE)
            << int(RACE_STATE_IDLE) << false << setupBoth;
        QTest::newRow("setup held by a unit to be claimed")
            << int(RACE_STATE_SETUP) << false << int(RACE_STATE_SETUP) << true << 0 << int(RACE_STATE_SETUP)
            << int(RACE_STATE_SETUP) << false << setupBoth;
        QTest::newRow("idle arms, next waits for current")
            << int(RACE_STATE_IDLE) << false << int(RACE_STATE_IDLE) << false << 0 << int(RACE_STATE_ARMED)
            << int(RACE_STATE_IDLE) << false << queuedOnly;
        QTest::newRow("idle waits for the checkpoint's clock")
            << int(RACE_STATE_IDLE) << false << int(RACE_STATE_IDLE) << false << 2 << int(RACE_STATE_IDLE)
            << int(RACE_STATE_IDLE) << false << queuedOnly;
        QTest::newRow("synchronised checkpoint lets it arm")
            << int(RACE_STATE_IDLE) << false << int(RACE_STATE_IDLE) << false << 1 << int(RACE_STATE_ARMED)
            << int(RACE_STATE_IDLE) << false << queuedOnly;
        QTest::newRow("armed falls back when the checkpoint loses its clock")
            << int(RACE_STATE_ARMED) << false << int(RACE_STATE_ARMED) << false << 2 << int(RACE_STATE_IDLE)
            << int(RACE_STATE_IDLE) << false << queuedOnly;
        QTest::newRow("armed stays armed") << int(RACE_STATE_ARMED) << false << int(RACE_STATE_IDLE) << false << 0
                                           << int(RACE_STATE_ARMED) << int(RACE_STATE_IDLE) << false << queuedOnly;
        QTest::newRow("started race is in progress and racing")
            << int(RACE_STATE_START) << false << int(RACE_STATE_IDLE) << false << 0 << int(RACE_STATE_IN_PROGRESS)
            << int(RACE_STATE_ARMED) << true << queuedOnly;
        QTest::newRow("next arms while current runs")
            << int(RACE_STATE_IN_PROGRESS) << true << int(RACE_STATE_IDLE) << false << 0 << int(RACE_STATE_IN_PROGRESS)
            << int(RACE_STATE_ARMED) << true << queuedOnly;
        QTest::newRow("finished race stops racing, next arms")
            << int(RACE_STATE_FINISHED) << true << int(RACE_STATE_IDLE) << false << 0 << int(RACE_STATE_FINISHED)
            << int(RACE_STATE_ARMED) << false << queuedOnly;
        QTest::newRow("saved race counts as over")
            << int(RACE_STATE_SAVE) << true << int(RACE_STATE_IDLE) << false << 0 << int(RACE_STATE_SAVE)
            << int(RACE_STATE_ARMED) << false << queuedOnly;
    }
    void stepMovesEachSlot()
    {
        QFETCH(int, currentFrom);
        QFETCH(bool, currentRacing);
        QFETCH(int, nextFrom);
        QFETCH(bool, unitWaiting);
        QFETCH(int, checkpoint);
        QFETCH(int, currentTo);
        QFETCH(int, nextTo);
        QFETCH(bool, running);
        QFETCH(QList<int>, clockResets);

        CountingRaceScreen screen;
        TRaceEngine engine(&screen);
        s_race_data &current = engine.RaceSlots[RACE_CURRENT];
        s_race_data &next = engine.RaceSlots[RACE_NEXT];
        current.state = quint8(currentFrom);
        current.racing = currentRacing;
        next.state = quint8(nextFrom);
        engine.RaceSlots[RACE_QUEUED].state = RACE_STATE_SETUP;
        engine.Checkpoints[2].in_use = checkpoint != 0;
        engine.Checkpoints[2].time_synced = checkpoint == 1;
        if (unitWaiting) {
            UnitTable[0].serial = 4711;
            UnitTable[0].state = UNIT_STATE_WAITING;
        }

        engine.StepRaceStates();

        QCOMPARE(int(current.state), currentTo);
        QCOMPARE(int(next.state), nextTo);
        QCOMPARE(current.racing, currentTo == RACE_STATE_IN_PROGRESS);
        QVERIFY(!next.racing);
        QCOMPARE(engine.RaceRunning, running);
        QCOMPARE(screen.clocksRunning, int(running));
        QCOMPARE(screen.clockResets, clockResets);
        // The periodic work follows whether a race runs.
        QCOMPARE(engine.DisplayTimerOn, running);
        QCOMPARE(engine.SaveFileTimerOn, running);
        QCOMPARE(engine.RaceEnterRequestOn, running);
        QCOMPARE(engine.TimeSyncRequestOn, !running);
        QCOMPARE(engine.CheckpointBoxesEnabled, !running);
        QCOMPARE(engine.LaneBoxesEnabled, currentTo <= RACE_STATE_ARMED);
        QCOMPARE(engine.SetupButtonShown, currentTo < RACE_STATE_START);
        // A unit to be claimed is asked again, once every three steps.
        if (unitWaiting)
            QCOMPARE(int(UnitTable[0].claim_countdown), 3);
    }

    // A race's whole life, one step at a time: armed, started, racing,
    // finished; the next race arms once the current one runs.
    void slotLifeStepByStep()
    {
        CountingRaceScreen screen;
        TRaceEngine engine(&screen);
        s_race_data &current = engine.RaceSlots[RACE_CURRENT];
        s_race_data &next = engine.RaceSlots[RACE_NEXT];
        engine.StepRaceStates();
        engine.StepRaceStates();
        QCOMPARE(int(current.state), int(RACE_STATE_ARMED));
        QCOMPARE(int(next.state), int(RACE_STATE_IDLE));

        current.state = RACE_STATE_START; // as a start accepted by the hub leaves it
        engine.StepRaceStates();
        QCOMPARE(int(current.state), int(RACE_STATE_IN_PROGRESS));
        QVERIFY(current.racing);
        QVERIFY(engine.RaceRunning);
        QCOMPARE(int(next.state), int(RACE_STATE_ARMED));
        QCOMPARE(screen.clocksRunning, 1);

        current.state = RACE_STATE_FINISHED; // as stopping the race leaves it
        engine.StepRaceStates();
        QVERIFY(!current.racing);
        QVERIFY(!engine.RaceRunning);
        QCOMPARE(screen.clocksRunning, 0);
        QCOMPARE(int(next.state), int(RACE_STATE_ARMED));
    }

    // The race that is over leaves: NEXT, running, becomes CURRENT with its
    // records and key counter; the queued race moves up to NEXT, and the
    // queued slot starts afresh.
    void advancingMovesTheNextRaceUp()
    {
        CountingRaceScreen screen;
        TRaceEngine engine(&screen);
        engine.RaceCounter = 40;
        engine.NumberRaceSlots();
        QCOMPARE(int(engine.RaceCounter), 43);
        const QByteArray nextId = RaceIdText(engine.RaceSlots[RACE_NEXT]);
        const QByteArray queuedId = RaceIdText(engine.RaceSlots[RACE_QUEUED]);
        QVERIFY(nextId != queuedId);

        s_race_data &current = engine.RaceSlots[RACE_CURRENT];
        current.state = RACE_STATE_SAVE;
        current.start_source = 2;
        s_race_data &next = engine.RaceSlots[RACE_NEXT];
        next.state = RACE_STATE_IN_PROGRESS;
        next.racing = true;
        next.start_time = 1234;
        next.start_type = QStringLiteral("g");
        s_race_data &queued = engine.RaceSlots[RACE_QUEUED];
        queued.state = RACE_STATE_ARMED;
        queued.start_time = 99;
        queued.start_type = QStringLiteral("m");
        queued.event_name = QStringLiteral("Relay");
        const TriggerRef finisher = rec(QStringLiteral("5"));
        const TriggerRef stranger = rec(QStringLiteral("77"));
        const TriggerRef runner = rec(QStringLiteral("6"));
        engine.TimeLists[0] << finisher << stranger;
        engine.TimeLists[1] << runner;
        engine.RecordCounters = {{7, 3}};
        auto listed = std::make_shared<s_member_data>();
        listed->membershipnumber = QStringLiteral("5");
        listed = vlmMemberDataForm->AddMember(listed);
        engine.MemberGroups.append(s_member_group{listed, {finisher}});
        // The group a time of a number the member list lacks was given.
        auto unlisted = std::make_shared<s_member_data>();
        unlisted->membershipnumber = QStringLiteral("77");
        engine.MemberGroups.append(s_member_group{unlisted, {stranger}});
        engine.LatestPlacedFinisher = finisher;

        engine.AdvanceRaceSlots();

        QCOMPARE(RaceIdText(current), nextId);
        QCOMPARE(int(current.state), int(RACE_STATE_IN_PROGRESS));
        QVERIFY(current.racing);
        QCOMPARE(current.start_time, 1234);
        QCOMPARE(current.start_type, QStringLiteral("g"));
        QCOMPARE(engine.TimeLists[0], TriggerList{runner});
        QVERIFY(engine.TimeLists[1].isEmpty());
        QCOMPARE(engine.RecordCounters[0], 3);
        QCOMPARE(engine.RecordCounters[1], 0);
        // The listed member's row stays, without the race's times; the
        // stranger's row goes with the race.
        QCOMPARE(engine.MemberGroups.size(), 1);
        QCOMPARE(engine.MemberGroups[0].member, listed);
        QVERIFY(engine.MemberGroups[0].times.isEmpty());
        QVERIFY(!engine.LatestPlacedFinisher);
        QVERIFY(screen.gridRebuilds > 0);

        QCOMPARE(RaceIdText(next), queuedId);
        QCOMPARE(int(next.state), int(RACE_STATE_ARMED));
        QCOMPARE(next.event_name, QStringLiteral("Relay"));
        QCOMPARE(int(queued.state), int(RACE_STATE_SETUP));
        QVERIFY(!queued.racing);
        QCOMPARE(queued.start_time, 0);
        QVERIFY(queued.start_type.isEmpty());
        QVERIFY(queued.event_name.isEmpty());
        QCOMPARE(int(queued.start_source), 0);

        // The moved-up race steps on from where it was; the new NEXT arms.
        engine.StepRaceStates();
        QCOMPARE(int(current.state), int(RACE_STATE_IN_PROGRESS));
        QVERIFY(engine.RaceRunning);
        QCOMPARE(int(next.state), int(RACE_STATE_ARMED));
    }

    // The start-ignore period holds lane units off after a start, unless the
    // Ignore picture is held down when it ends.
    void startIgnorePeriod()
    {
        CountingRaceScreen screen;
        TRaceEngine engine(&screen);
        TRegForm->StartIgnorePeriod = 5;
        s_race_data &current = engine.RaceSlots[RACE_CURRENT];
        current.state = RACE_STATE_IN_PROGRESS;
        current.racing = true;
        current.start_time = qint32(engine.RaceClock()) - 4000;
        engine.StepRaceStates();
        QVERIFY(engine.IgnoreLaneUnits);
        QCOMPARE(engine.IgnorePicture, 1);

        current.start_time -= 2000; // six seconds in
        engine.IgnorePressed = true;
        engine.StepRaceStates();
        QVERIFY(engine.IgnoreLaneUnits);

        engine.IgnorePressed = false;
        engine.StepRaceStates();
        QVERIFY(!engine.IgnoreLaneUnits);
        QCOMPARE(engine.IgnorePicture, 0);

        // The Ignore box ticked leaves the state to the user.
        engine.IgnoreBoxChecked = true;
        engine.IgnoreLaneUnits = true;
        engine.StepRaceStates();
        QVERIFY(engine.IgnoreLaneUnits);
    }

    // Corrections the units report move a racing slot's start and are then
    // used up; a slot that does not race only drops its correction.
    void clockCorrectionsApplyToRacingSlots()
    {
        CountingRaceScreen screen;
        TRaceEngine engine(&screen);
        engine.RaceSlots[RACE_CURRENT].racing = true;
        engine.RaceSlots[RACE_CURRENT].start_time = 10000;
        engine.RaceSlots[RACE_CURRENT].clock_correction = 250;
        engine.RaceSlots[RACE_NEXT].start_time = 20000;
        engine.RaceSlots[RACE_NEXT].clock_correction = -40;
        engine.ApplyClockCorrections();
        QCOMPARE(engine.RaceSlots[RACE_CURRENT].start_time, 9750);
        QCOMPARE(engine.RaceSlots[RACE_NEXT].start_time, 20000);
        QCOMPARE(engine.RaceSlots[RACE_CURRENT].clock_correction, 0);
        QCOMPARE(engine.RaceSlots[RACE_NEXT].clock_correction, 0);
    }

    // Clearing CURRENT drops its records everywhere the engine keeps them
    // and has the screen show the emptied grid; NEXT leaves both alone.
    void clearTimeListOfEachSlot()
    {
        CountingRaceScreen screen;
        TRaceEngine engine(&screen);
        const TriggerRef current = rec(QStringLiteral("12"));
        const TriggerRef next = rec(QStringLiteral("34"));
        engine.TimeLists[0] << current;
        engine.TimeLists[1] << next;
        auto member = std::make_shared<s_member_data>();
        member->membershipnumber = QStringLiteral("12");
        member = vlmMemberDataForm->AddMember(member);
        engine.MemberGroups.append(s_member_group{member, {current}});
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
        CountingRaceScreen screen;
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
        CountingRaceScreen screen;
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

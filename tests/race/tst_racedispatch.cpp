#include "TestSupport.h"

#include "../radio/RadioTestBench.h"

#include "core/TimeText.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/RadioMessageCodes.h"
#include "radio/vlmSharedRace.h"

using namespace RadioTestBench;

// Radio messages from timing units, through the shared dispatcher, into the
// race engine of a shown race screen.
class TestRaceDispatch : public QObject
{
    Q_OBJECT

    TvlmSharedRaceForm *shared = nullptr;
    TvlmDrovoraForm *form = nullptr;

    bool dispatch(qint32 sender, quint8 code, const QByteArray &payload)
    {
        const QByteArray data = rf(sender, code, payload);
        static const std::array<uint8_t, 8> addr64{1, 2, 3, 4, 5, 6, 7, 8};
        return shared->ProcessRadioMessage(nullptr, bytes(data), int(data.size()), 0x2222, addr64.data());
    }

    // CURRENT runs, started `elapsed` ms ago.
    void startCurrent(qint64 elapsed)
    {
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        race.state = RACE_STATE_IN_PROGRESS;
        race.racing = true;
        race.start_time = qint32(qint64(TvlmSharedRaceForm::GetMSecClock()) - elapsed);
        form->UpdateRaceStatus();
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        shared = new TvlmSharedRaceForm();
    }

    void init()
    {
        reset();
        TRegForm->RFIDLayout = 0;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 8;
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        InstallDrovoraRadioLinks();
        form->InitRaces();
        form->ShowRaceGrid();
        form->show();
        // Showing starts a unit clock synchronisation, during which lane
        // triggers are not taken; these units never answer one, so it is ended here.
        form->Units->SyncTimer->stop();
        form->Engine.UnitSyncActive = false;
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
    }

    void gateTriggerBecomesALaneRecord_data()
    {
        QTest::addColumn<bool>("hub");
        QTest::newRow("unit clock corrected by its offset") << false;
        QTest::newRow("hub-stamped race time") << true;
    }
    void gateTriggerBecomesALaneRecord()
    {
        QFETCH(bool, hub);
        HubAnswered = hub;
        s_unit_data &gate = putUnit(0, UNIT_TYPE_GATE, 20, 4);
        gate.flags |= UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_IN_RACE;
        BuildUnitLists();
        QCOMPARE(LaneGateUnits[4], &gate);
        startCurrent(30000);

        // The runner breaks the beams 25.234 s into the race.
        const qint32 start = form->Engine.RaceSlots[RACE_CURRENT].start_time;
        gate.clock_offset = 777;
        const quint32 unitTime = hub ? 25234u : quint32(start + 25234 - 777);
        QVERIFY(dispatch(20, MSG_TRIGGER, le32(unitTime) + char(0x30) + le32(0) + le16(12)));
        QCOMPARE(sentWith(MSG_TRIGGER_RECEIVED).size(), 1);

        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        const TriggerRef r = form->Engine.TimeLists[0][0];
        QCOMPARE(r->lane, 4);
        QCOMPARE(r->time, 25230u);
        QCOMPARE(r->type, quint32(TRIGGER_GATE));
        QCOMPARE(r->beams, 0x30u);
        RaceGridModel *grid = form->RaceGrid();
        const int row = grid->findRow(r.get(), RaceGridModel::ColFirstTime, RaceGridModel::ColLastTime);
        QCOMPARE(row, 3);
        QCOMPARE(grid->object(row, RaceGridModel::ColRecord)->lane, 4);
        QCOMPARE(grid->data(grid->index(row, RaceGridModel::ColRaceTime)).toString(), FormatRaceTime(25230, false));

        // The same passing sent again by the unit is one record.
        QVERIFY(dispatch(20, MSG_TRIGGER, le32(unitTime + 100) + char(0x30) + le32(0) + le16(12)));
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
    }

    void triggerBeforeTheRaceMakesNoRecord()
    {
        s_unit_data &gate = putUnit(0, UNIT_TYPE_GATE, 20, 2);
        gate.flags |= UNIT_FLAG_CLOCK_SYNCED;
        BuildUnitLists();
        QVERIFY(dispatch(20, MSG_TRIGGER, le32(5000) + char(0x30)));
        QVERIFY(form->Engine.TimeLists[0].isEmpty());
    }

    void rfidUnitBatchBecomesRecords()
    {
        TRegForm->RFIDLayout = 1;
        TRegForm->NGNumberOfLanes = 8;
        form->ShowRaceGrid();
        s_unit_data &unit = putUnit(1, UNIT_TYPE_RFID, 30);
        unit.flags |= UNIT_FLAG_CLOCK_SYNCED;
        FinishRFIDUnits[0] = &unit;
        HubAnswered = true;
        startCurrent(60000);
        QByteArray batch;
        batch.append(char(1)).append(char(2));
        batch += le32(41000) + char(0) + QByteArray::fromHex("E2801160AABBCCDDEEFF0011");
        batch += le32(42000) + char(1) + QByteArray::fromHex("E2801160AABBCCDDEEFF0022");
        QVERIFY(dispatch(30, MSG_TRIGGER, batch));
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        QCOMPARE(form->Engine.TimeLists[0][1]->rfid, QStringLiteral("e2801160aabbccddeeff0022"));
        QCOMPARE(form->Engine.TimeLists[0][1]->time, 42000u);
        QCOMPARE(form->Engine.TimeLists[0][1]->sourceText, QStringLiteral("Finish 1"));
        QCOMPARE(form->Engine.TimeLists[0][1]->type, 1u);
    }

    void rfidUnitsKeptInTheRace()
    {
        s_unit_data &finish = putUnit(1, UNIT_TYPE_RFID, 30);
        s_unit_data &checkpoint = putUnit(2, UNIT_TYPE_RFID, 31);
        checkpoint.flags |= UNIT_FLAG_IN_RACE;
        FinishRFIDUnits[0] = &finish;
        CheckpointRFIDUnits[4] = &checkpoint;
        form->StartEngineTimers();
        form->TimerRFIDEnterRaceTimer(); // no race: the unit still in the race is taken out
        QCOMPARE(sentWith(MSG_RFID_RACE_START).size(), 0);
        QCOMPARE(sentWith(MSG_RFID_RACE_STOP).size(), 1);
        QCOMPARE(sentWith(MSG_RFID_RACE_STOP)[0].msg.destination, 31);
        startCurrent(1000);
        form->TimerRFIDEnterRaceTimer();
        QCOMPARE(sentWith(MSG_RFID_RACE_START).size(), 1);
        QCOMPARE(sentWith(MSG_RFID_RACE_START)[0].msg.destination, 30);
        form->StopEngineTimers();
    }

    void unitServices()
    {
        s_unit_data &a = putUnit(0, UNIT_TYPE_GATE, 40, 2);
        s_unit_data &b = putUnit(5, UNIT_TYPE_GATE, 40, 2);
        putUnit(6, UNIT_TYPE_TRIGGER, 41);
        a.flags |= UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED;
        b.flags |= UNIT_FLAG_IN_RACE;
        BuildUnitLists();

        // Every slot of the unit is taken out of the race.
        form->ClearUnitRaceFlags(&a);
        QCOMPARE(a.flags & (UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED), 0u);
        QCOMPARE(b.flags & UNIT_FLAG_IN_RACE, 0u);

        // When the hub's port opens, every unit is claimed again.
        form->SendYouAreMineToAll();
        QList<qint32> claimed;
        for (const SentMessage &m : sentWith(MSG_YOU_ARE_MINE))
            claimed << m.msg.destination;
        QCOMPARE(claimed, QList<qint32>({40, 40, 41}));

        // Beam report of a lane gate: high four bits with the valid bit.
        form->Units->SetGateAlignment(40, 0x00B0);
        QCOMPARE(LaneGateUnits[2]->beam_flags, quint8(0xB1));

        // Gates and triggers announcing themselves get the next lane order.
        QCOMPARE(form->Engine.GetUnitLaneBase(UNIT_TYPE_GATE), 1);
        QCOMPARE(form->Engine.GetUnitLaneBase(UNIT_TYPE_START_DEVICE), 0);
        QVERIFY(!form->HandleIAmHere(&a));
    }

    // A hub-stamped time needs no unit clock: a gate that never answers for
    // its clock (asleep since before a restart) still times the race, also
    // during a synchronisation that waits for it in vain.
    void hubTimeOfAGateWithoutItsClockIsTaken_data()
    {
        QTest::addColumn<bool>("duringSync");
        QTest::newRow("clock unknown") << false;
        QTest::newRow("clock unknown, during a synchronisation") << true;
    }
    void hubTimeOfAGateWithoutItsClockIsTaken()
    {
        QFETCH(bool, duringSync);
        HubAnswered = true;
        s_unit_data &gate = putUnit(0, UNIT_TYPE_GATE, 20, 4);
        gate.flags |= UNIT_FLAG_IN_RACE;
        BuildUnitLists();
        startCurrent(30000);
        form->Engine.UnitSyncActive = duringSync;
        QVERIFY(dispatch(20, MSG_TRIGGER, le32(25234) + char(0x30) + le32(0) + le16(12)));
        QCOMPARE(sentWith(MSG_TRIGGER_RECEIVED).size(), 1);
        form->UnitRequests->UnitTimeSyncRequestTimerTimer();
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(form->Engine.TimeLists[0][0]->lane, 4);
        QCOMPARE(form->Engine.TimeLists[0][0]->time, 25230u);
    }

    // After a restart the units' last triggers are gone; a unit that sends
    // again a time the restored race already holds (its acknowledgement was
    // lost in the crash) adds no second record.
    void repeatAfterARestartIsOneRecord_data()
    {
        QTest::addColumn<quint32>("unitTime");
        QTest::addColumn<int>("records");
        QTest::newRow("the held time again") << 25234u << 1;
        QTest::newRow("a new time") << 31000u << 2;
    }
    void repeatAfterARestartIsOneRecord()
    {
        QFETCH(quint32, unitTime);
        QFETCH(int, records);
        HubAnswered = true;
        s_unit_data &gate = putUnit(0, UNIT_TYPE_GATE, 20, 4);
        gate.flags |= UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_IN_RACE;
        BuildUnitLists();
        startCurrent(60000);
        // The race as its backup brought it back.
        auto restored = NewTimeRecord();
        restored->lane = 4;
        restored->time = 25230;
        restored->type = TRIGGER_GATE;
        restored->status = QStringLiteral("OK");
        form->InsertTimeRecord(restored, true, true);
        QCOMPARE(gate.last_mark, 0u);
        QVERIFY(dispatch(20, MSG_TRIGGER, le32(unitTime) + char(0x30) + le32(0) + le16(12)));
        QCOMPARE(form->Engine.TimeLists[0].size(), records);
    }

    // Four gates of a sprint: every gate's time is recorded, and places
    // follow the times whatever order the times came in.
    void fourGateSprintPlacesFollowTheTimes_data()
    {
        QTest::addColumn<int>("lanes");
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<QList<quint32>>("times"); // of lanes 1 to 4, in the order they arrive
        QTest::addColumn<QList<int>>("arrival");   // lane of each time
        QTest::newRow("in order") << 4 << false << QList<quint32>{40000, 41310, 41360, 42000} << QList<int>{1, 2, 3, 4};
        QTest::newRow("a faster time late") << 4 << false << QList<quint32>{40000, 41360, 42000, 41310}
                                            << QList<int>{1, 3, 4, 2};
        QTest::newRow("eight lanes, reversed gates") << 8 << true << QList<quint32>{41360, 40000, 42000, 41310}
                                                     << QList<int>{3, 1, 4, 2};
    }
    void fourGateSprintPlacesFollowTheTimes()
    {
        QFETCH(int, lanes);
        QFETCH(bool, reverse);
        QFETCH(QList<quint32>, times);
        QFETCH(QList<int>, arrival);
        HubAnswered = true;
        TRegForm->NumberOfLanes = lanes;
        TRegForm->ReverseGateOrder = reverse;
        form->ShowRaceGrid();
        std::array<s_unit_data *, 5> gateOfLane{};
        for (int lane = 1; lane <= 4; ++lane) {
            s_unit_data &g = putUnit(lane - 1, UNIT_TYPE_GATE, 60 + lane, quint8(reverse ? lane - 1 : lane));
            g.flags |= UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_IN_RACE;
            gateOfLane[size_t(lane)] = &g;
        }
        BuildUnitLists();
        startCurrent(60000);
        for (int i = 0; i < arrival.size(); ++i)
            QVERIFY(dispatch(gateOfLane[size_t(arrival[i])]->serial, MSG_TRIGGER,
                             le32(times[i]) + char(0x30) + le32(0) + le16(12)));
        QCOMPARE(sentWith(MSG_TRIGGER_RECEIVED).size(), 4);
        QCOMPARE(form->Engine.TimeLists[0].size(), 4);
        QList<quint32> sorted = times;
        std::sort(sorted.begin(), sorted.end());
        for (const TriggerRef &r : form->Engine.TimeLists[0])
            QCOMPARE(int(r->placeOverall), int(sorted.indexOf(r->time)) + 1);
        TRegForm->ReverseGateOrder = false;
    }

    void raceClockOffsetFromAUnit()
    {
        form->SetRaceClockOffset(RACE_CURRENT, 5000, form->RaceClock()); // not racing: nothing
        QCOMPARE(form->Engine.RaceSlots[0].clock_correction, 0);
        startCurrent(10000);
        const quint32 now = quint32(form->Engine.RaceSlots[0].start_time) + 10000;
        // The unit says 10.2 s have passed: the start moves 200 ms earlier.
        form->SetRaceClockOffset(RACE_CURRENT, 10200, now);
        QCOMPARE(form->Engine.RaceSlots[0].clock_correction, 200);
        // The same message handled a second after it arrived (the screen was
        // busy): the race was 9 s old by this clock when the unit said 10.2 s.
        form->SetRaceClockOffset(RACE_CURRENT, 10200, now - 1000);
        QCOMPARE(form->Engine.RaceSlots[0].clock_correction, 1200);
        QVERIFY(form->Engine.GetRaceActiveFlag(3) == nullptr);
        *form->Engine.GetRaceFinishFlag(RACE_NEXT) = true;
        QVERIFY(form->Engine.RaceSlots[RACE_NEXT].finished);
    }
};

VELMORA_TEST_MAIN(TestRaceDispatch)
#include "tst_racedispatch.moc"

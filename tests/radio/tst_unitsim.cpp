#include "RadioLinkStandIns.h"
#include "TestSupport.h"
#include "UnitSimulator.h"

#include "core/Registry.h"
#include "race/RaceHubExchanges.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioScreenLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee_message.h"
#include "setup/vlmDrovoraSetup.h"

#include <QElapsedTimer>
#include <QTimer>

using hubsim::UnitSimulator;

namespace {

// Processes events until `done` or the deadline. The hub channel's send tick
// is called directly (every 49 ms, as its timer would) so that the pace of the
// radio link does not depend on timer scheduling inside nested waits.
template <typename F> bool waitFor(F done, int timeoutMs = 8000)
{
    QElapsedTimer t;
    t.start();
    qint64 lastTick = -49;
    while (!done() && t.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (TSerial && TSerial->SendQueue().Waiting() > 0 && t.elapsed() - lastTick >= 49) {
            lastTick = t.elapsed();
            TSerial->TimerTXTimer();
        }
    }
    return done();
}

// Counts the race-start frames handed to the hub channel's queue.
xbee_frame_sink_fn g_sink = nullptr;
int g_raceStartsQueued = 0;
bool countingSink(xbee_port *link, int n)
{
    // RF data of a 2.4 GHz transmit request starts at byte 8; the code is byte 8 of the message.
    const bool raceStart = n > 16 && link->serialized[3] == 0x01 && link->serialized[8 + 8] == MSG_RACE_START;
    const bool queued = g_sink(link, n);
    if (raceStart && queued)
        ++g_raceStartsQueued;
    return queued;
}

s_unit_data *slotOf(qint32 serial)
{
    for (s_unit_data &u : UnitTable)
        if (u.serial == serial && (u.flags & UNIT_FLAG_IN_USE))
            return &u;
    return nullptr;
}

} // namespace

// The program's unit services against the hub simulator with timing units on
// a pseudo-terminal: admission, polling, lost units, triggers, tag batches and
// race starts through the hub.
class TestUnitSim : public QObject
{
    Q_OBJECT

    UnitSimulator *sim = nullptr;
    TTSerial *channel = nullptr;
    TvlmSharedRaceForm *shared = nullptr;
    TvlmDrovoraForm *race = nullptr;
    TvlmDrovoraSetupForm *setup = nullptr;

    enum : qint32 { Gun = 1101, Clock = 1201, Rfid = 1301, Gate = 1401, Trigger = 1501 };

    void showSetup()
    {
        race->hide();
        setup->show();
    }
    void showRace()
    {
        setup->hide();
        race->show();
        // The screen's own timers (state machine, unit polls) would send
        // messages of their own; the tests here step the services by hand.
        race->FormHide();
    }

    // One polling round as the screens' request timers and the unit timer run
    // it: the countdowns run out, the requests go out, the answers come back.
    void pollRound()
    {
        for (int i = 0; i < 7; ++i)
            shared->TimerUnitTimer();
        SendTimeRequests();
        SendBatteryRequests();
        waitFor([this] { return channel->SendQueue().Waiting() == 0; });
        waitFor([] { return false; }, 120); // answers of the last frames
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        TRegForm->RFIDLayout = 1; // Pack: start devices, gates, clock, RFID units
        sim = new UnitSimulator;
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        channel = new TTSerial;
        InstallHubChannel(channel);
        // As the program does: the hub's port is read on a thread of its own.
        channel->SetReadThread();
        shared = new TvlmSharedRaceForm;
        race = new TvlmDrovoraForm;
        vlmDrovoraForm = race;
        setup = new TvlmDrovoraSetupForm;
        InstallDrovoraRadioLinks();
        InstallDrovoraSetupRadioLinks();
        QVERIFY(RadioMessageHandler == &DispatchRadioMessage);
        // The unit timer waits for the first race or setup screen.
        QVERIFY(!shared->TimerUnit->isActive());
        race->show();
        QVERIFY(shared->TimerUnit->isActive());
        race->hide();

        QVERIFY(channel->OpenPortReceiving(true, 38400, 201));
        QVERIFY(channel->PingHub());
        QVERIFY(IsHubAnswering());

        sim->addUnit(Gun, UnitSimulator::StartDeviceV2, "GUN1101", 115).batteryRaw = 315;
        sim->addUnit(Clock, UnitSimulator::Clock, "CLOCK1201", 110).batteryPercent = 64;
        sim->addUnit(Rfid, UnitSimulator::Rfid, "RFID1301", 120).batteryRaw = 362;
        sim->addUnit(Gate, UnitSimulator::Gate, "GATE1401", 119);
        sim->unit(Rfid)->signal = 75;
    }

    void cleanupTestCase()
    {
        channel->Close();
        // Freed in the reverse order of creation, each global cleared with it.
        RadioMessageHandler = nullptr;
        delete setup;
        setup = nullptr;
        delete race;
        race = nullptr;
        vlmDrovoraForm = nullptr;
        delete shared;
        shared = nullptr;
        delete channel;
        channel = nullptr;
        TSerial = nullptr;
        delete sim;
        sim = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
        qunsetenv("VELMORA_SERIAL_PORTS");
    }

    void unitsAreAdmittedAndClaimed()
    {
        showSetup();
        // The queue of firmware checks is looked at below, not worked off.
        QObject::disconnect(setup->TimerCheckUnitUpdate, nullptr, setup, nullptr);
        for (qint32 s : {Gun, Clock, Rfid, Gate})
            sim->announce(s);
        // Each admission stores the whole unit table in the settings, which
        // takes a while on a slow disk.
        QVERIFY(waitFor(
            [&] { return sim->unit(Gun)->claimed && sim->unit(Clock)->claimed && sim->unit(Rfid)->claimed; }, 15000));
        for (qint32 s : {Gun, Clock, Rfid}) {
            const s_unit_data *u = slotOf(s);
            QVERIFY2(u, qPrintable(QString::number(s)));
            QCOMPARE(GetUnitIdText(u), QString::fromLatin1(sim->unit(s)->name));
            // The unit was told its flags word; the table remembered it
            // afterwards. The armed bit is live state (a start device's arming,
            // a display clock's answered start) that the race screen's timers
            // can change once the unit is claimed, so it is left out.
            QCOMPARE(sim->unit(s)->claimedFlags & ~UNIT_FLAG_ARMED,
                     u->flags & ~(UNIT_FLAG_REMEMBERED | UNIT_FLAG_ARMED));
            QVERIFY(u->flags & UNIT_FLAG_REMEMBERED);
            QCOMPARE(sim->messagesOfType(MSG_YOU_ARE_MINE, s), 1);
        }
        QCOMPARE(StartDeviceUnits[0], slotOf(Gun));
        QCOMPARE(ClockUnits[0], slotOf(Clock));
        QCOMPARE(FinishRFIDUnits[0], slotOf(Rfid));
        // The table was stored and each unit queued for its firmware check.
        for (qint32 serial : {Gun, Clock, Rfid})
            QCOMPARE(TRegForm->RememberedUnits[size_t(slotOf(serial) - UnitTable.data())].serial, serial);
        QVERIFY(setup->UpdateCheckList.size() >= 3);

        // Announcing again keeps the slot: the unit is told to stay.
        const int used = int(std::count_if(UnitTable.begin(), UnitTable.end(),
                                           [](const s_unit_data &u) { return u.flags & UNIT_FLAG_IN_USE; }));
        sim->announce(Clock);
        QVERIFY(waitFor([&] { return sim->messagesOfType(MSG_STAY_HERE, Clock) == 1; }, 15000));
        QCOMPARE(int(std::count_if(UnitTable.begin(), UnitTable.end(),
                                   [](const s_unit_data &u) { return u.flags & UNIT_FLAG_IN_USE; })),
                 used);
    }

    void batteryAndReceptionAppear()
    {
        pollRound();
        QVERIFY(waitFor([] {
            return slotOf(Gun)->battery != 101 && slotOf(Rfid)->battery != 101 && slotOf(Clock)->battery != 101;
        }));
        QCOMPARE(slotOf(Gun)->battery, quint16(100));  // 315 on the start-device range
        QCOMPARE(slotOf(Clock)->battery, quint16(64)); // the clock's own percentage
        QCOMPARE(slotOf(Rfid)->battery, quint16(48));  // 362 on the 345 to 380 range
        QCOMPARE(slotOf(Gun)->reception, quint8(100)); // strength 40
        QCOMPARE(slotOf(Rfid)->reception, quint8(50)); // strength 75
        for (qint32 s : {Gun, Clock, Rfid}) {
            QVERIFY(slotOf(s)->flags & UNIT_FLAG_CLOCK_SYNCED);
            QCOMPARE(slotOf(s)->unanswered, quint8(0));
            QVERIFY(GetUnitHintBody(slotOf(s)).contains("Battery:                    "));
        }
    }

    void silentUnitIsLostAfterFifteenRequests()
    {
        sim->setSilent(Clock, true);
        s_unit_data *clock = slotOf(Clock);
        int rounds = 0;
        while (clock->state != UNIT_STATE_LOST && rounds < 20) {
            pollRound();
            ++rounds;
        }
        QCOMPARE(clock->state, quint8(UNIT_STATE_LOST));
        QCOMPARE(clock->unanswered, quint8(15));
        const int asked =
            sim->messagesOfType(MSG_TIME_REQUEST, Clock) + sim->messagesOfType(MSG_BATTERY_VOLTAGE, Clock);
        // Every request after its last answer counted once (two were answered
        // in the round before it fell silent).
        QVERIFY2(asked - 2 >= 15, qPrintable(QString::number(asked)));
        QVERIFY(GetUnitStatusText(clock).startsWith("Connection lost"));
        QCOMPARE(clock->battery, quint16(101));
        // The others stay connected.
        QVERIFY(slotOf(Gun)->state != UNIT_STATE_LOST);
        QVERIFY(slotOf(Rfid)->state != UNIT_STATE_LOST);
        // Speaking again brings it back.
        sim->setSilent(Clock, false);
        sim->announce(Clock);
        QVERIFY(waitFor([clock] { return clock->state != UNIT_STATE_LOST; }));
    }

    void sleepingUnitIsLeftAlone()
    {
        s_unit_data *gun = slotOf(Gun);
        sim->reportSleeping(Gun);
        QVERIFY(waitFor([&] { return sim->messagesOfType(MSG_SLEEPING_RECEIVED, Gun) == 1; }));
        QVERIFY(gun->flags & UNIT_FLAG_SLEEPING);
        const int asked = sim->messagesOfType(MSG_TIME_REQUEST, Gun);
        gun->time_countdown = 0;
        SendTimeRequest(gun);
        waitFor([] { return false; }, 150);
        QCOMPARE(sim->messagesOfType(MSG_TIME_REQUEST, Gun), asked);
        // The sleeping mark lapses; the unit's next message clears it at once.
        sim->wake(Gun);
        gun->flags &= ~UNIT_FLAG_SLEEPING;
        gun->battery_countdown = 0;
        SendBatteryRequest(gun);
        gun->flags |= UNIT_FLAG_SLEEPING;
        QVERIFY(waitFor([gun] { return !(gun->flags & UNIT_FLAG_SLEEPING); }));
        // Another poll may be on its way when the mark clears; its answer settles the count.
        QVERIFY(waitFor([gun] { return gun->unanswered == 0; }));
    }

    void gateTriggerReachesTheRaceEngine()
    {
        showRace();
        // The gate joined during set-up; here it is synced on its own.
        s_unit_data *gate = slotOf(Gate);
        QVERIFY(gate);
        gate->time_countdown = 0;
        SendTimeRequest(gate);
        QVERIFY(waitFor([gate] { return gate->flags & UNIT_FLAG_CLOCK_SYNCED; }));

        struct Seen
        {
            quint32 unitTime = 0;
            quint16 trip = 0;
            quint32 raceClockThen = 0;
            int count = 0;
        } seen;
        // Watch the call on its way into the race engine.
        RaceScreenHooks().ProcessUnitTrigger = [&seen](s_unit_data *u, quint32 unitTime, quint32 raceClock, quint8 beam,
                                                       quint16 trip) {
            if (u->serial == Gate) {
                seen.unitTime = unitTime;
                seen.trip = trip;
                seen.raceClockThen = TvlmSharedRaceForm::GetMSecClock();
                ++seen.count;
            }
            return vlmDrovoraForm->ProcessUnitTrigger(u, unitTime, raceClock, beam, trip);
        };
        sim->setTripTime(25);
        const quint32 unitTime = sim->unitClock(Gate);
        sim->trigger(Gate, unitTime, 0xF0);
        QVERIFY(waitFor([&] { return seen.count == 1; }));
        QCOMPARE(seen.unitTime, unitTime);
        QCOMPARE(seen.trip, quint16(25));
        // The unit's time plus its clock offset is the race-clock time of the
        // trigger, up to the radio delays of the test.
        const qint64 onRaceClock = qint64(unitTime) + gate->clock_offset;
        QVERIFY2(qAbs(onRaceClock - qint64(seen.raceClockThen)) < 1000,
                 qPrintable(QString("%1 vs %2").arg(onRaceClock).arg(seen.raceClockThen)));
        QVERIFY(waitFor([&] { return sim->messagesOfType(MSG_TRIGGER_RECEIVED, Gate) == 1; }));
        InstallDrovoraRadioLinks();
    }

    void resentTagBatchIsTakenOnce()
    {
        showRace();
        QStringList taken;
        RaceScreenHooks().AddRadioRFIDRead = [&taken](s_unit_data *, quint8, quint32 t, const QByteArray &tag) {
            taken << QString("%1:%2").arg(t).arg(QString::fromLatin1(tag.toHex()));
        };
        UnitSimulator::TagRead a{5000, 1, QByteArray::fromHex("E20000000000000000000001")};
        UnitSimulator::TagRead b{5100, 2, QByteArray::fromHex("E20000000000000000000002")};
        sim->rfidBatch(Rfid, {a, b});
        QVERIFY(waitFor([&] { return sim->messagesOfType(MSG_TRIGGER_RECEIVED, Rfid) == 1; }));
        sim->resendLastBatch(Rfid);
        QVERIFY(waitFor([&] { return sim->messagesOfType(MSG_TRIGGER_RECEIVED, Rfid) == 2; }));
        QCOMPARE(taken, QStringList({"5000:e20000000000000000000001", "5100:e20000000000000000000002"}));
        sim->rfidBatch(Rfid, {b});
        QVERIFY(waitFor([&] { return taken.size() == 3; }));
        InstallDrovoraRadioLinks();
    }

    void raceScreenPollsItsUnits()
    {
        showRace();
        // showRace() stops the screen's timers; the shown screen's battery timer runs.
        race->UnitRequests->UnitBatteryRequestTimer->start();
        s_unit_data *rfid = slotOf(Rfid);
        const int polls = sim->unit(Rfid)->polls;
        rfid->battery_countdown = 0;
        // No explicit request: the race screen's own request timers ask.
        QVERIFY(waitFor([&] { return sim->unit(Rfid)->polls > polls; }));
        QVERIFY(waitFor([rfid] { return rfid->flags & UNIT_FLAG_BATTERY_ANSWERED; }));
    }

    void raceStartThroughTheHub()
    {
        showRace();
        s_race_data &slot = race->Engine.RaceSlots[0];
        slot = s_race_data();
        const int before = sim->messagesOfType(MSG_RACE_START, -2);
        shared->Part<TRaceHubExchanges>().SendRaceStart(slot, 0, 0, 0);
        QVERIFY(slot.racing);
        QCOMPARE(slot.state, quint8(RACE_STATE_START));
        QCOMPARE(slot.start_source, quint8(1));
        // With the hub answering, the start is only taken on its answer (a
        // start it does not confirm fails, below); normally one message does it.
        QVERIFY(sim->messagesOfType(MSG_RACE_START, -2) - before >= 1);
        QVERIFY(!shared->StartInProgress);

        // The hub answers the stop: one message.
        shared->Part<TRaceHubExchanges>().SendRaceStop(0, 0);
        QVERIFY(!slot.racing);
        QVERIFY(sim->messagesOfType(MSG_RACE_STOP, -2) >= 1);
    }

    void raceStartGivesUpWithoutTheHub()
    {
        showRace();
        sim->setAnswersRace(false);
        s_race_data &slot = race->Engine.RaceSlots[1];
        slot = s_race_data();
        slot.state = RACE_STATE_ARMED;
        const int before = sim->messagesOfType(MSG_RACE_START, -2);
        g_sink = xbee_frame_sink;
        xbee_frame_sink = &countingSink;
        g_raceStartsQueued = 0;
        shared->Part<TRaceHubExchanges>().SendRaceStart(slot, 0, 1, 0);
        xbee_frame_sink = g_sink;
        QVERIFY(!slot.racing);
        QCOMPARE(slot.state, quint8(RACE_STATE_ARMED));
        QCOMPARE(slot.start_source, quint8(0));
        QCOMPARE(g_raceStartsQueued, 21);
        // A frame still waiting is not queued twice, so the hub may see fewer.
        QVERIFY(waitFor([&] { return sim->messagesOfType(MSG_RACE_START, -2) > before; }));
        sim->setAnswersRace(true);
    }

    // A unit's time response that the screen gets to a second late (busy
    // with a save, say) still counts from when it arrived: the unit's clock
    // offset is what it is, not a second more.
    void lateTimeResponseCountsFromItsArrival()
    {
        showRace();
        s_unit_data *clock = slotOf(Clock);
        QVERIFY(clock);
        // Race clock minus unit clock, plus the 50 ms the offset allows for
        // the radio's round trip; both clocks run on, so it stays put.
        const qint64 expected = qint64(TvlmSharedRaceForm::GetMSecClock()) - qint64(sim->unitClock(Clock)) + 50;
        clock->clock_offset = 0; // the next answer sets the offset afresh
        clock->time_countdown = 0;
        const int polls = sim->unit(Clock)->polls;
        channel->StopReceive(); // the screen does not get to the hub's frames
        SendTimeRequest(clock);
        QVERIFY(waitFor([&] { return sim->unit(Clock)->polls > polls; }));
        QVERIFY(waitFor([&] { return channel->GetBytesWaiting() > 0; }));
        QElapsedTimer busy;
        busy.start();
        while (busy.elapsed() < 1000) {
        }
        channel->StartReceive();
        QVERIFY(waitFor([&] { return clock->clock_offset != 0; }));
        QVERIFY2(qAbs(qint64(clock->clock_offset) - expected) < 250,
                 qPrintable(QStringLiteral("offset %1, expected %2").arg(clock->clock_offset).arg(expected)));
    }
};

VELMORA_TEST_MAIN(TestUnitSim)
#include "tst_unitsim.moc"

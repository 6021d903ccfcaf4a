#include "TestSupport.h"
#include "UnitSimulator.h"

#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "web/vlmStatistics.h"

#include <QElapsedTimer>
#include <memory>

using hubsim::UnitSimulator;

namespace {

template <typename F> bool waitFor(F done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

constexpr qint32 StarterSerial = 5100;
constexpr qint32 FirstGateSerial = 5201;

} // namespace

// One race along the whole timing road, with the hub, a start device and four
// gates simulated behind a pseudo-terminal: armed, started by the start
// device, timed by the gates, stopped by itself and advanced to the next race.
class TestRaceTimingRoad : public QObject
{
    Q_OBJECT

    std::shared_ptr<UnitSimulator> sim;
    std::unique_ptr<TTSerial> channel;
    std::unique_ptr<TvlmDrovoraForm> form;

    s_unit_data &admit(int slot, const UnitSimulator::Unit &simUnit, quint8 laneOrder)
    {
        s_unit_data &u = UnitTable[size_t(slot)];
        u = BlankUnitRecord;
        u.state = UNIT_STATE_CONNECTED;
        u.type = simUnit.type;
        u.serial = simUnit.serial;
        u.MY_address = simUnit.address16;
        u.version = simUnit.version;
        u.lane_order = laneOrder;
        u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE | UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_IN_RACE;
        return u;
    }

    QList<UnitSimulator::Transmit> toStarter(quint8 type) const
    {
        QList<UnitSimulator::Transmit> out;
        for (const UnitSimulator::Transmit &t : sim->unitMessages(StarterSerial))
            if (t.message.type == type)
                out << t;
        return out;
    }

    quint32 clock() const { return TvlmSharedRaceForm::GetMSecClock(); }

    // The unit time a unit of the table reports for a moment of the race clock.
    quint32 unitTimeAt(const s_unit_data &u, quint32 raceClock) const
    {
        return raceClock - quint32(IsHubAnswering() ? HubUnit.clock_offset : u.clock_offset);
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::useSystem();
        TRegForm = new TTRegForm();
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmStats = new TvlmStats();
        vlmSettingsForm = new TvlmSettingsForm();
        vlmSharedRaceForm = new TvlmSharedRaceForm();
        il = new Til;
        vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm();
    }

    void init()
    {
        sim = std::make_shared<UnitSimulator>(UnitSimulator::Family24);
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        channel = std::make_unique<TTSerial>();
        InstallHubChannel(channel.get());
        InstallUnitMessageIntake();
        RadioMessageHandler = DispatchRadioMessage;
        QVERIFY(channel->Connect(201, true));
        QVERIFY(channel->PingHub());

        TRegForm->RFIDLayout = 0;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 4;
        TRegForm->StartIgnorePeriod = 0;
        form = std::make_unique<TvlmDrovoraForm>();
        vlmDrovoraForm = form.get();
        InstallDrovoraRadioLinks();

        UnitTable.fill(s_unit_data());
        admit(0, sim->addUnit(StarterSerial, UnitSimulator::StartDevice, "Starter"), 0);
        // The end gate (lane order 0) and one gate a lane.
        for (int lane = 0; lane <= 4; ++lane)
            admit(lane + 1, sim->addUnit(FirstGateSerial + lane, UnitSimulator::Gate, "Gate"), quint8(lane));
        BuildUnitLists();
        StartDeviceUnits = {&UnitTable[0], nullptr, nullptr};
        LaneGateUnits.fill(nullptr);
        for (int lane = 0; lane <= 4; ++lane)
            LaneGateUnits[size_t(lane)] = &UnitTable[size_t(lane + 1)];
        // The gates synchronise with their neighbours once back in the race.
        for (int lane = 0; lane <= 4; ++lane)
            sim->unit(FirstGateSerial + lane)->reportsSynced = true;
        form->InitRaces();
        form->ShowRaceGrid();
        form->show();
        // Showing the race screen synchronises the gates' clocks first.
        QVERIFY(waitFor([&] { return !form->Engine.UnitSyncActive && !form->Units->SyncTimer->isActive(); }, 15000));
        // The event the user picks on the shown screen.
        form->EventBoxName = QStringLiteral("100m");
    }

    void cleanup()
    {
        form.reset();
        channel.reset();
        TSerial = nullptr;
        RadioMessageHandler = nullptr;
        sim.reset();
        qunsetenv("VELMORA_SERIAL_PORTS");
    }

    void startDeviceStartsAndGatesTimeTheRace()
    {
        s_race_data &current = form->Engine.RaceSlots[RACE_CURRENT];
        const QByteArray id = RaceIdText(current);

        // Setup, Idle, Armed: the start device is armed with CURRENT's id.
        UnitTable[0].race_countdown = 0;
        form->UpdateRaceStatus();
        form->UpdateRaceStatus();
        QCOMPARE(int(current.state), int(RACE_STATE_ARMED));
        QVERIFY(waitFor([&] { return !toStarter(MSG_RACE_ARM).isEmpty(); }));
        QByteArray armPayload(31, '\0');
        armPayload.replace(1, 19, id.left(19));
        QCOMPARE(toStarter(MSG_RACE_ARM).first().message.payload, armPayload);

        // The start device hears the gun 300 ms ago and reports it.
        const quint32 gun = clock() - 300;
        sim->startTrigger(StarterSerial, unitTimeAt(UnitTable[0], gun), id.left(19), 3);
        // The shown screen's state machine moves Start on to In Progress at its
        // next tick, so either state means the start was taken.
        QVERIFY(waitFor([&] {
            return current.racing && (current.state == RACE_STATE_START || current.state == RACE_STATE_IN_PROGRESS);
        }));
        QVERIFY(waitFor([&] { return !toStarter(MSG_START_TRIGGER_RECEIVED).isEmpty(); }));
        QCOMPARE(toStarter(MSG_START_TRIGGER_RECEIVED).first().message.payload, QByteArray(1, '\0'));
        QCOMPARE(current.start_time, qint32(gun));
        QCOMPARE(current.start_type, QStringLiteral("e"));
        form->UpdateRaceStatus();
        QCOMPARE(int(current.state), int(RACE_STATE_IN_PROGRESS));

        // The four gates see their runners; each becomes its lane's time with a place.
        const QList<quint32> finishes{1530, 1210, 1870, 1400};
        for (int lane = 1; lane <= 4; ++lane) {
            const s_unit_data &gate = *LaneGateUnits[size_t(lane)];
            // With the hub the unit reports the race time itself.
            sim->trigger(gate.serial,
                         IsHubAnswering() ? finishes[lane - 1] : unitTimeAt(gate, gun + finishes[lane - 1]));
        }
        QVERIFY(waitFor([&] { return form->Engine.TimeLists[0].size() == 4; }));
        QList<int> places(5, 0);
        for (const TriggerRef &r : form->Engine.TimeLists[0])
            places[r->lane] = r->placeActual ? r->placeActual : r->placeOverall;
        QCOMPARE(places, (QList<int>{0, 3, 1, 4, 2}));

        // Five seconds after the last lane the race stops by itself.
        form->Lifecycle->StartLifecycleTimers();
        QVERIFY(waitFor([&] { return current.state == RACE_STATE_FINISHED; }, 9000));
        QCOMPARE(current.finish_type, QStringLiteral("a"));
        const qint32 raceTime = qint32(clock() - quint32(current.start_time)) - current.start_offset;
        QVERIFY(raceTime > 1870 + 5000);
        form->Lifecycle->StopLifecycleTimers();

        // Saved, and the next race is ready: armed with its own id.
        const QByteArray nextId = RaceIdText(form->Engine.RaceSlots[RACE_NEXT]);
        UnitTable[0].race_countdown = 0;
        form->Lifecycle->SoftButton3Click();
        form->Saving->FinishSave(); // the files are written off the screen's thread
        QCOMPARE(RaceIdText(current), nextId);
        form->UpdateRaceStatus();
        form->UpdateRaceStatus();
        QCOMPARE(int(current.state), int(RACE_STATE_ARMED));
        QVERIFY(waitFor([&] { return toStarter(MSG_RACE_ARM).last().message.payload.mid(1, 19) == nextId.left(19); }));
    }

    void startWithoutTheHubsAnswerLeavesTheRaceArmed()
    {
        sim->setAnswersRace(false);
        s_race_data &current = form->Engine.RaceSlots[RACE_CURRENT];
        form->UpdateRaceStatus();
        form->UpdateRaceStatus();
        QCOMPARE(int(current.state), int(RACE_STATE_ARMED));

        form->Lifecycle->SoftButton2Click();

        // Race Start went to the hub again and again (a copy still waiting in the
        // send queue is not queued twice), then the start was given up.
        const int sends = sim->messagesOfType(MSG_RACE_START, UNIT_SERIAL_HUB);
        QVERIFY2(sends > 10 && sends <= 21, qPrintable(QString::number(sends)));
        QCOMPARE(int(current.state), int(RACE_STATE_ARMED));
        QVERIFY(!current.racing);
        QVERIFY(current.start_type.isEmpty());
    }
};

VELMORA_TEST_MAIN(TestRaceTimingRoad)
#include "tst_racetimingroad.moc"

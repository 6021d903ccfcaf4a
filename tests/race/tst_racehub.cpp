#include "HubSimulator.h"
#include "TestSupport.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee_message.h"

#include <QElapsedTimer>
#include <memory>

using hubsim::HubSimulator;

namespace {

template <typename F> bool waitFor(F done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((v >> (8 * i)) & 0xFF);
    return b;
}

} // namespace

// A gate trigger sent by the simulated hub over a pseudo-terminal reaches the
// race grid of a shown race screen through the serial channel, the radio
// library, the unit intake and the shared dispatcher.
class TestRaceHub : public QObject
{
    Q_OBJECT

  private slots:
    void initTestCase()
    {
        PlatformClock::useSystem();
        TRegForm = new TTRegForm();
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmSharedRaceForm = new TvlmSharedRaceForm();
    }

    void simulatedGateTriggerBecomesARecord()
    {
        auto sim = std::make_shared<HubSimulator>(HubSimulator::Family24);
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        auto channel = std::make_unique<TTSerial>();
        InstallHubChannel(channel.get());
        InstallUnitMessageIntake();
        RadioMessageHandler = DispatchRadioMessage; // the race screen's receive function passes unit traffic on
        QVERIFY(channel->Connect(201, true));

        TRegForm->RFIDLayout = 0;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 8;
        TvlmDrovoraForm form;
        vlmDrovoraForm = &form;
        InstallDrovoraRadioLinks();
        form.InitRaces();
        form.ShowRaceGrid();
        form.show();
        // This hub answers for no unit, so the unit clock synchronisation that
        // showing starts (and during which lane triggers are not taken) is ended here.
        form.Units->SyncTimer->stop();
        form.Engine.UnitSyncActive = false;

        s_unit_data &gate = UnitTable[0];
        gate = BlankUnitRecord;
        gate.state = UNIT_STATE_CONNECTED;
        gate.type = UNIT_TYPE_GATE;
        gate.serial = 4321;
        gate.lane_order = 5;
        gate.MY_address = 0x4321;
        gate.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE | UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_IN_RACE;
        BuildUnitLists();

        // A trigger before the start makes no record.
        sim->sendMessage(4321, 0, MSG_TRIGGER, le32(1000) + char(0xF0), 0x4321);
        QVERIFY(waitFor([&] { return !sim->transmits().isEmpty(); }));
        QVERIFY(form.Engine.TimeLists[0].isEmpty());

        // The race runs since 20 s; the gate's clock is 3 s behind the race clock.
        s_race_data &race = form.Engine.RaceSlots[RACE_CURRENT];
        race.state = RACE_STATE_IN_PROGRESS;
        race.racing = true;
        race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock()) - 20000;
        form.UpdateRaceStatus();
        gate.clock_offset = 3000;
        const quint32 unitTime = quint32(race.start_time + 12345 - 3000);
        sim->sendMessage(4321, 0, MSG_TRIGGER, le32(unitTime) + char(0xF0), 0x4321);
        QVERIFY(waitFor([&] { return !form.Engine.TimeLists[0].isEmpty(); }));

        const TriggerRef r = form.Engine.TimeLists[0][0];
        QCOMPARE(r->lane, 5);
        QCOMPARE(r->time, 12350u);
        QCOMPARE(r->type, quint32(TRIGGER_GATE));
        RaceGridModel *grid = form.RaceGrid();
        const int row = grid->findRow(r.get(), RaceGridModel::ColFirstTime, RaceGridModel::ColLastTime);
        QVERIFY(row >= 0);
        QCOMPARE(grid->object(row, RaceGridModel::ColRecord)->lane, 5);
        QCOMPARE(grid->data(grid->index(row, RaceGridModel::ColRaceTime)).toString(), FormatRaceTime(12350, false));

        // Every trigger is acknowledged to the gate.
        QVERIFY(waitFor([&] {
            int acks = 0;
            for (const HubSimulator::Transmit &t : sim->transmits())
                if (t.message.type == MSG_TRIGGER_RECEIVED && t.message.destination == 4321)
                    ++acks;
            return acks == 2;
        }));

        channel.reset();
        TSerial = nullptr;
        RadioMessageHandler = nullptr;
        qunsetenv("VELMORA_SERIAL_PORTS");
    }

    // With Simultaneous Races, the second start device's start while the
    // first one's race runs starts NEXT. The trigger arrives inside the
    // receive tick; the start exchange with the hub waits for the hub's
    // answer, so it runs once the tick is over and is answered by the first
    // Race Start it sends.
    void nextStartedFromTheReceivePathIsAnswered()
    {
        auto sim = std::make_shared<HubSimulator>(HubSimulator::Family24);
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        auto channel = std::make_unique<TTSerial>();
        InstallHubChannel(channel.get());
        InstallUnitMessageIntake();
        RadioMessageHandler = DispatchRadioMessage;
        QVERIFY(channel->OpenPortReceiving(true, 38400, 201));
        QVERIFY(channel->PingHub());
        QVERIFY(IsHubAnswering());
        int starts = 0;
        connect(sim.get(), &HubSimulator::transmitReceived, this, [&](const HubSimulator::Transmit &t) {
            if (t.message.destination != HubUnit.serial || t.message.type != MSG_RACE_START)
                return;
            ++starts;
            sim->sendMessage(HubUnit.serial, 0, MSG_RACE_START, t.message.payload.left(2));
        });

        TRegForm->SimultaneousRaces = true;
        TvlmDrovoraForm form;
        vlmDrovoraForm = &form;
        InstallDrovoraRadioLinks();
        form.InitRaces();
        form.ShowRaceGrid();
        form.show();

        for (int role = 0; role < 2; ++role) {
            s_unit_data &u = UnitTable[size_t(10 + role)];
            u = BlankUnitRecord;
            u.state = UNIT_STATE_CONNECTED;
            u.type = UNIT_TYPE_START_DEVICE_V2;
            u.serial = 5101 + role;
            u.MY_address = quint16(0x5101 + role);
            u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE | UNIT_FLAG_CLOCK_SYNCED;
            u.lane_order = quint8(role);
        }
        BuildUnitLists();
        HubUnit.flags |= UNIT_FLAG_CLOCK_SYNCED; // the hub's clock is known: a start may be taken
        StartDeviceUnits[0] = &UnitTable[10];
        StartDeviceUnits[1] = &UnitTable[11];

        // The first device's race runs; NEXT is armed.
        const quint32 clock = TvlmSharedRaceForm::GetMSecClock();
        s_race_data &current = form.Engine.RaceSlots[RACE_CURRENT];
        s_race_data &next = form.Engine.RaceSlots[RACE_NEXT];
        current.state = RACE_STATE_IN_PROGRESS;
        current.racing = true;
        current.start_time = qint32(clock - 20000);
        current.start_registered = current.start_time;
        current.start_type = QStringLiteral("e");
        current.start_source = 2;
        next.state = RACE_STATE_ARMED;
        next.racing = false;
        form.UpdateRaceStatus();

        QByteArray id = RaceIdText(current);
        id.append(QByteArray(30 - id.size(), '\0'));
        const quint32 unitStart = clock - 1000 - quint32(HubUnit.clock_offset);
        sim->sendMessage(5102, 0, MSG_START_TRIGGER, le32(unitStart) + id + char(3), 0x5102);

        QVERIFY(waitFor([&] { return next.racing; }, 10000));
        // The exchange is queued behind whatever else the shown screen has
        // to do, so it may still be ahead: wait until it has run its course.
        QVERIFY(waitFor([&] { return starts > 0 && !vlmSharedRaceForm->StartInProgress; }, 10000));
        QCOMPARE(starts, 1);

        vlmDrovoraForm = nullptr;
        channel.reset();
        TSerial = nullptr;
        RadioMessageHandler = nullptr;
        qunsetenv("VELMORA_SERIAL_PORTS");
    }
};

VELMORA_TEST_MAIN(TestRaceHub)
#include "tst_racehub.moc"

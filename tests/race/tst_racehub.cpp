#include "HubSimulator.h"
#include "TestSupport.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "maintenance/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "race/vlmDrovora.h"
#include "race/vlmDrovoraRadioLinks.h"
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

        s_unit_data &gate = UnitTable[0];
        gate = BlankUnitRecord;
        gate.state = UNIT_STATE_CONNECTED;
        gate.type = UNIT_TYPE_GATE;
        gate.serial = 4321;
        gate.lane_order = 5;
        gate.MY_address = 0x4321;
        gate.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE | UNIT_FLAG_CLOCK_SYNCED;
        BuildUnitLists();

        // A trigger before the start makes no record.
        sim->sendMessage(4321, 0, MSG_TRIGGER, le32(1000) + char(0xF0), 0x4321);
        QVERIFY(waitFor([&] { return !sim->transmits().isEmpty(); }));
        QVERIFY(form.TimeLists[0].isEmpty());

        // The race runs since 20 s; the gate's clock is 3 s behind the race clock.
        s_race_data &race = form.RaceSlots[RACE_CURRENT];
        race.state = RACE_STATE_IN_PROGRESS;
        race.racing = true;
        race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock()) - 20000;
        form.UpdateRaceStatus();
        gate.clock_offset = 3000;
        const quint32 unitTime = quint32(race.start_time + 12345 - 3000);
        sim->sendMessage(4321, 0, MSG_TRIGGER, le32(unitTime) + char(0xF0), 0x4321);
        QVERIFY(waitFor([&] { return !form.TimeLists[0].isEmpty(); }));

        const TriggerRef r = form.TimeLists[0][0];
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
};

VELMORA_TEST_MAIN(TestRaceHub)
#include "tst_racehub.moc"

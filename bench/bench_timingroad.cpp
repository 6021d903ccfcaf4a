// Figures for the timing road: from the last byte of a gate's trigger frame
// written to the hub's pseudo-terminal to the record being in the race with
// its places counted. Median, 99th percentile and worst of 1,000 triggers,
// taken once the race screen's unit clock synchronisation has ended (the
// gates' triggers are held while it runs, so timing earlier would measure
// the synchronisation, not the road).

#include "UnitSimulator.h"

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using hubsim::UnitSimulator;

static int BenchTriggers = 1000;

static void BM_TriggerFrameToPlacedRecord(benchmark::State &state)
{
    // The forms built below stay for the whole process (the settings store
    // among them): their home must stay as long, across every run.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    PlatformClock::useSystem();
    TRegForm = new TTRegForm();
    vlmMemberDataForm = new TvlmMemberDataForm();
    vlmLog = new TvlmLog();
    vlmSharedRaceForm = new TvlmSharedRaceForm();

    auto sim = std::make_shared<UnitSimulator>(UnitSimulator::Family24);
    qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
    auto channel = std::make_unique<TTSerial>();
    InstallHubChannel(channel.get());
    InstallUnitMessageIntake();
    RadioMessageHandler = DispatchRadioMessage;
    if (!channel->Connect(201, true) || !channel->PingHub()) {
        state.SkipWithError("simulated hub not reachable");
        return;
    }

    // A pack race: every passing of a gate is a record of its own.
    TRegForm->RFIDLayout = 1;
    TRegForm->NGNumberOfLanes = 4;
    TRegForm->StartIgnorePeriod = 0;
    auto form = std::make_unique<TvlmDrovoraForm>();
    vlmDrovoraForm = form.get();
    InstallDrovoraRadioLinks();
    UnitTable.fill(s_unit_data());
    for (int lane = 0; lane <= 4; ++lane) {
        const UnitSimulator::Unit &g = sim->addUnit(6000 + lane, UnitSimulator::Gate, "Gate");
        s_unit_data &u = UnitTable[size_t(lane)];
        u = BlankUnitRecord;
        u.state = UNIT_STATE_CONNECTED;
        u.type = g.type;
        u.serial = g.serial;
        u.MY_address = g.address16;
        u.lane_order = quint8(lane);
        u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE | UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_IN_RACE;
    }
    BuildUnitLists();
    LaneGateUnits.fill(nullptr);
    for (int lane = 0; lane <= 4; ++lane)
        LaneGateUnits[size_t(lane)] = &UnitTable[size_t(lane)];
    form->InitRaces();
    form->ShowRaceGrid();
    form->show();
    // The race has run for long enough that every reported time lies in the past.
    s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
    race.state = RACE_STATE_IN_PROGRESS;
    race.racing = true;
    race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock() - 3600000u);
    form->UpdateRaceStatus();
    QElapsedTimer syncWait;
    syncWait.start();
    while ((form->Engine.UnitSyncActive || form->Units->SyncTimer->isActive()) && syncWait.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (form->Engine.UnitSyncActive || form->Units->SyncTimer->isActive()) {
        state.SkipWithError("the unit clock synchronisation did not end");
        return;
    }
    state.counters["sync_wait_ms"] = double(syncWait.elapsed());

    QList<double> micros;
    int missed = 0;
    quint32 raceTime = 1000;
    for (auto _ : state) {
        micros.clear();
        for (int i = 0; i < BenchTriggers; ++i) {
            const int lane = 1 + i % 4;
            const qsizetype before = form->Engine.TimeLists[0].size();
            raceTime += 1000;
            sim->trigger(6000 + lane, raceTime);
            QElapsedTimer t;
            t.start();
            while (form->Engine.TimeLists[0].size() == before && t.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (form->Engine.TimeLists[0].size() == before)
                ++missed;
            else
                micros << double(t.nsecsElapsed()) / 1000.0;
        }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["records"] = double(form->Engine.TimeLists[0].size());
    state.counters["missed"] = missed;
    const auto percentile = [&](int p) { return micros.isEmpty() ? 0.0 : micros[(micros.size() - 1) * p / 100]; };
    state.counters["p50_us"] = percentile(50);
    state.counters["p99_us"] = percentile(99);
    state.counters["worst_us"] = micros.isEmpty() ? 0 : micros.last();

    form.reset();
    channel.reset();
    TSerial = nullptr;
    RadioMessageHandler = nullptr;
}
BENCHMARK(BM_TriggerFrameToPlacedRecord)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_TRIGGERS"))
        BenchTriggers = qEnvironmentVariableIntValue("VELMORA_BENCH_TRIGGERS");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

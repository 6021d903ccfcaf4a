// Figures for the timing road: from the last byte of a gate's trigger frame
// written to the hub's pseudo-terminal to the record being in the race with
// its places counted. Median and worst of 1,000 triggers.

#include "UnitSimulator.h"

#include "core/Registry.h"
#include "maintenance/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "race/vlmDrovoraRadioLinks.h"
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
    QTemporaryDir home;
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
    s_race_data &race = form->RaceSlots[RACE_CURRENT];
    race.state = RACE_STATE_IN_PROGRESS;
    race.racing = true;
    race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock() - 3600000u);
    form->UpdateRaceStatus();

    QList<double> micros;
    int missed = 0;
    quint32 raceTime = 1000;
    for (auto _ : state) {
        micros.clear();
        for (int i = 0; i < BenchTriggers; ++i) {
            const int lane = 1 + i % 4;
            const qsizetype before = form->TimeLists[0].size();
            raceTime += 1000;
            sim->trigger(6000 + lane, raceTime);
            QElapsedTimer t;
            t.start();
            while (form->TimeLists[0].size() == before && t.elapsed() < 2000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (form->TimeLists[0].size() == before)
                ++missed;
            else
                micros << double(t.nsecsElapsed()) / 1000.0;
        }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["records"] = double(form->TimeLists[0].size());
    state.counters["missed"] = missed;
    state.counters["median_us"] = micros.isEmpty() ? 0 : micros[micros.size() / 2];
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

// Figures for the timing road: from the last byte of a gate's trigger frame
// written to the hub's pseudo-terminal to the record being in the race with
// its places counted. Median, 99th percentile and worst of 1,000 triggers,
// taken once the race screen's unit clock synchronisation has ended (the
// gates' triggers are held while it runs, so timing earlier would measure
// the synchronisation, not the road).
//
// The hub's port is read on a thread of its own, as the program reads it.
// Stamps along the road split each trigger's time (all from one monotonic
// clock; the program itself is not touched for them):
//   wake:    the write to the reader thread's first socket event after it
//            (the system's delivery and the thread's wake-up);
//   handed:  that to the first cross-thread call the main thread runs after
//            it (the reader's notification waiting for the main thread);
//   placed:  that to the end of the hub channel's receive turn, which
//            parsed the frame and placed the record;
//   seen:    that to the loop below seeing the record (the main thread
//            sleeps between events, as the program's does).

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
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <memory>

using hubsim::UnitSimulator;

static int BenchTriggers = 1000;

namespace {

QElapsedTimer RoadClock;

// Nanoseconds on RoadClock, 0 while not yet seen for the current trigger.
std::atomic<qint64> StampWake{0};
std::atomic<qint64> StampHanded{0};
std::atomic<qint64> StampPlaced{0};
std::atomic<bool> Armed{false};

qint64 nowNs()
{
    return RoadClock.nsecsElapsed();
}

void stampOnce(std::atomic<qint64> &stamp)
{
    qint64 none = 0;
    stamp.compare_exchange_strong(none, nowNs());
}

// Sees every event of every thread before it is delivered: the reader
// thread's socket wake-up and the main thread's cross-thread calls.
class StampingApplication : public QApplication
{
  public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        if (Armed.load(std::memory_order_relaxed)) {
            const bool mainThread = QThread::currentThread() == thread();
            if (event->type() == QEvent::SockAct && !mainThread)
                stampOnce(StampWake);
            else if (event->type() == QEvent::MetaCall && mainThread && StampWake.load() != 0)
                stampOnce(StampHanded);
        }
        return QApplication::notify(receiver, event);
    }
};

double percentileOf(QList<double> values, int p)
{
    if (values.isEmpty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) * p / 100];
}

} // namespace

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
    // As the program does at start-up.
    channel->SetReadThread();
    channel->OnBytesArrived = [](QObject *) {
        if (StampHanded.load() != 0)
            stampOnce(StampPlaced);
    };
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

    QList<double> micros, wake, handed, placed, seen;
    int missed = 0;
    quint32 raceTime = 1000;
    for (auto _ : state) {
        micros.clear();
        for (int i = 0; i < BenchTriggers; ++i) {
            const int lane = 1 + i % 4;
            const qsizetype before = form->Engine.TimeLists[0].size();
            raceTime += 1000;
            StampWake = 0;
            StampHanded = 0;
            StampPlaced = 0;
            Armed = true;
            sim->trigger(6000 + lane, raceTime);
            const qint64 written = nowNs();
            QElapsedTimer t;
            t.start();
            // The main thread sleeps between events, as the program's does:
            // the reader's notification must wake it.
            bool late = false;
            QTimer deadline;
            deadline.setSingleShot(true);
            QObject::connect(&deadline, &QTimer::timeout, [&late] { late = true; });
            deadline.start(2000);
            while (form->Engine.TimeLists[0].size() == before && !late)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const qint64 done = nowNs();
            Armed = false;
            if (form->Engine.TimeLists[0].size() == before) {
                ++missed;
                continue;
            }
            micros << double(t.nsecsElapsed()) / 1000.0;
            const qint64 w = StampWake, h = StampHanded, p = StampPlaced;
            if (w >= written && h >= w && p >= h && done >= p) {
                wake << double(w - written) / 1000.0;
                handed << double(h - w) / 1000.0;
                placed << double(p - h) / 1000.0;
                seen << double(done - p) / 1000.0;
            }
        }
    }
    std::sort(micros.begin(), micros.end());
    state.counters["records"] = double(form->Engine.TimeLists[0].size());
    state.counters["missed"] = missed;
    const auto percentile = [&](int p) { return micros.isEmpty() ? 0.0 : micros[(micros.size() - 1) * p / 100]; };
    state.counters["p50_us"] = percentile(50);
    state.counters["p99_us"] = percentile(99);
    state.counters["worst_us"] = micros.isEmpty() ? 0 : micros.last();
    state.counters["stamped"] = double(wake.size());
    for (const auto &[name, values] : {std::pair{"wake", &wake}, std::pair{"handed", &handed},
                                       std::pair{"placed", &placed}, std::pair{"seen", &seen}}) {
        state.counters[std::string(name) + "_p50_us"] = percentileOf(*values, 50);
        state.counters[std::string(name) + "_p99_us"] = percentileOf(*values, 99);
    }

    form.reset();
    channel.reset();
    TSerial = nullptr;
    RadioMessageHandler = nullptr;
}
BENCHMARK(BM_TriggerFrameToPlacedRecord)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    StampingApplication app(argc, argv);
    RoadClock.start();
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_TRIGGERS"))
        BenchTriggers = qEnvironmentVariableIntValue("VELMORA_BENCH_TRIGGERS");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

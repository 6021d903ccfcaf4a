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
//   wake:    the write to the reader thread's first read notification
//            after it (the system's delivery and the thread's wake-up);
//   handed:  that to the main thread running the reader's notification
//            (split by whether the main thread was asleep or still busy
//            when the reader woke: handed_idle, handed_busy);
//            of it, the reader's own read and post up to the end of its
//            socket event is `posted`;
//   placed:  that to the end of the hub channel's receive turn, which
//            parsed the frame and placed the record;
//   seen:    that to the loop below seeing the record (the main thread
//            sleeps between events, as the program's does).
// to_placed is wake, handed and placed together: the write until the turn
// that placed the record ended, without what that turn of the event loop
// went on to do (the figures without a prefix count that too).
// The slowest 1% are split the same way (tail_*), and for them the bench
// notes what the main thread was delivering when the reader thread woke,
// and for how long it had been at it: with VELMORA_BENCH_TAIL set, one
// line per slow trigger on stderr.
// Triggers follow each other as soon as the last is placed, so what a
// trigger leaves the screen to do (its repaint, the grid following the new
// row) runs while the next one is on its way; VELMORA_BENCH_SETTLE_MS lets
// the event loop run alone that long between triggers.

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
#include <QEventLoop>
#include <QMap>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <ctime>
#include <atomic>
#include <cstdio>
#include <memory>

using hubsim::UnitSimulator;

static int BenchTriggers = 1000;
// Milliseconds the event loop runs on its own between triggers; 0 writes
// each trigger as soon as the last one is placed.
static int SettleMs = 0;

namespace {

QElapsedTimer RoadClock;

// Nanoseconds on RoadClock, 0 while not yet seen for the current trigger.
std::atomic<qint64> StampWake{0};
std::atomic<qint64> StampPosted{0};
std::atomic<qint64> StampHanded{0};
std::atomic<qint64> StampPlaced{0};
std::atomic<bool> Armed{false};

// What the main thread is delivering right now (outermost event), from the
// main thread; read by the reader thread at its wake-up.
std::atomic<qint64> MainBusySince{0};
std::atomic<const char *> MainBusyClass{nullptr};
std::atomic<const char *> MainBusyParent{nullptr};
std::atomic<int> MainBusyType{0};
int MainDepth = 0; // main thread only
// The snapshot taken at the wake-up of the current trigger.
std::atomic<qint64> WakeBusySince{0};
std::atomic<const char *> WakeBusyClass{nullptr};
std::atomic<const char *> WakeBusyParent{nullptr};
std::atomic<int> WakeBusyType{0};

qint64 nowNs()
{
    return RoadClock.nsecsElapsed();
}

// The calling thread's own processor time: a step whose wall time is far
// above it waited for a core rather than worked.
qint64 threadCpuNs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

std::atomic<qint64> CpuHanded{0};
std::atomic<qint64> CpuPlaced{0};

// The main thread's events (outermost) that took longer than LongEventNs
// while triggers ran: when, how long on the wall and on the processor.
constexpr qint64 LongEventNs = 200000;
std::atomic<int> CurrentTrigger{-1};
std::atomic<qint64> CurrentWritten{0};
struct LongEvent
{
    int trigger;
    qint64 sinceWritten, start, wall, cpu;
    const char *className, *parentName;
    int type;
};
QList<LongEvent> LongEvents; // main thread only
// Paint events while triggers ran, by widget class: count, wall ns.
QMap<QString, std::array<qint64, 2>> Paints; // main thread only
qint64 MainCpuSince = 0;     // main thread only

void stampOnce(std::atomic<qint64> &stamp)
{
    qint64 none = 0;
    stamp.compare_exchange_strong(none, nowNs());
}

bool isReadNotifier(QObject *receiver)
{
    const auto *notifier = qobject_cast<QSocketNotifier *>(receiver);
    return notifier && notifier->type() == QSocketNotifier::Read;
}

// Sees every event of every thread before it is delivered: the reader
// thread's socket wake-up and the main thread's cross-thread calls.
class StampingApplication : public QApplication
{
  public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        const bool mainThread = QThread::currentThread() == thread();
        if (Armed.load(std::memory_order_relaxed)) {
            // Only a read wake-up counts: the reader thread also writes the
            // hub's outgoing frames. Only the reader's own notification
            // counts as handed: the grid's queued calls are cross-thread
            // calls too.
            if (event->type() == QEvent::SockAct && !mainThread && StampWake.load() == 0 && isReadNotifier(receiver)) {
                WakeBusyClass = MainBusyClass.load();
                WakeBusyParent = MainBusyParent.load();
                WakeBusyType = MainBusyType.load();
                WakeBusySince = MainBusySince.load();
                stampOnce(StampWake);
            } else if (event->type() == QEvent::MetaCall && mainThread && StampWake.load() != 0 &&
                       StampHanded.load() == 0 && receiver->metaObject() == &QObject::staticMetaObject) {
                CpuHanded = threadCpuNs();
                stampOnce(StampHanded);
            }
        }
        if (!mainThread) {
            const bool r = QApplication::notify(receiver, event);
            if (event->type() == QEvent::SockAct && StampWake.load() != 0 && isReadNotifier(receiver))
                stampOnce(StampPosted);
            return r;
        }
        if (event->type() == QEvent::Paint && Armed.load(std::memory_order_relaxed)) {
            const qint64 t0 = nowNs();
            ++MainDepth;
            const bool r = QApplication::notify(receiver, event);
            --MainDepth;
            auto &k = Paints[QStringLiteral("%1 %2 (%3)")
                                 .arg(QLatin1String(receiver->metaObject()->className()), receiver->objectName(),
                                      receiver->parent() ? QLatin1String(receiver->parent()->metaObject()->className())
                                                         : QLatin1String(""))];
            k[0] += 1;
            k[1] += nowNs() - t0;
            return r;
        }
        if (MainDepth++ == 0) {
            MainBusyClass = receiver->metaObject()->className();
            MainBusyParent = receiver->parent() ? receiver->parent()->metaObject()->className() : "";
            MainBusyType = int(event->type());
            MainCpuSince = threadCpuNs();
            MainBusySince = nowNs();
        }
        const bool r = QApplication::notify(receiver, event);
        if (--MainDepth == 0) {
            const qint64 since = MainBusySince;
            const qint64 wall = nowNs() - since;
            if (Armed.load(std::memory_order_relaxed) && wall > LongEventNs)
                LongEvents.append({CurrentTrigger.load(), since - CurrentWritten.load(), since, wall, threadCpuNs() - MainCpuSince, MainBusyClass.load(),
                                   MainBusyParent.load(), MainBusyType.load()});
            MainBusySince = 0;
        }
        return r;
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
    // As the program does at start-up; VELMORA_BENCH_MAIN_READ reads the
    // port on the main thread instead, as the program did before, to tell
    // what the reader thread's hop costs on this machine (no splits then).
    if (!qEnvironmentVariableIsSet("VELMORA_BENCH_MAIN_READ"))
        channel->SetReadThread();
    channel->OnBytesArrived = [](QObject *) {
        if (StampHanded.load() != 0 && StampPlaced.load() == 0) {
            CpuPlaced = threadCpuNs();
            stampOnce(StampPlaced);
        }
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

    QList<double> micros, wake, posted, handed, placed, seen;
    // Per stamped trigger: its whole time and what the main thread was doing
    // at the wake-up (microseconds it had been busy, or -1 when idle).
    struct Split
    {
        double total, wake, posted, handed, placed, placedCpu, seen, busyFor;
        qint64 busySince;
        const char *busyClass, *busyParent;
        int busyType;
    };
    QList<Split> splits;
    int missed = 0;
    quint32 raceTime = 1000;
    for (auto _ : state) {
        micros.clear();
        for (int i = 0; i < BenchTriggers; ++i) {
            if (SettleMs > 0) {
                // The screen left alone between triggers, as between a
                // race's real triggers: what the last one left to do (its
                // repaint) is done before the next one is written.
                QEventLoop settle;
                QTimer::singleShot(SettleMs, Qt::PreciseTimer, &settle, &QEventLoop::quit);
                settle.exec();
            }
            const int lane = 1 + i % 4;
            const qsizetype before = form->Engine.TimeLists[0].size();
            raceTime += 1000;
            StampWake = 0;
            StampHanded = 0;
            StampPlaced = 0;
            StampPosted = 0;
            CpuHanded = 0;
            CpuPlaced = 0;
            WakeBusySince = 0;
            WakeBusyClass = nullptr;
            Armed = true;
            sim->trigger(6000 + lane, raceTime);
            const qint64 written = nowNs();
            CurrentTrigger = i;
            CurrentWritten = written;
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
                const qint64 ps = StampPosted;
                posted << (ps >= w && ps <= h ? double(ps - w) / 1000.0 : -1.0);
                const qint64 busySince = WakeBusySince;
                const char *busyClass = WakeBusyClass;
                splits.append({micros.last(), wake.last(), posted.last(), handed.last(), placed.last(),
                               double(CpuPlaced - CpuHanded) / 1000.0, seen.last(),
                               busySince > 0 ? double(w - busySince) / 1000.0 : -1.0, busySince,
                               busySince > 0 ? busyClass : nullptr, busySince > 0 ? WakeBusyParent.load() : nullptr,
                               busySince > 0 ? WakeBusyType.load() : 0});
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
    for (const auto &[name, values] : {std::pair{"wake", &wake}, std::pair{"posted", &posted}, std::pair{"handed", &handed},
                                       std::pair{"placed", &placed}, std::pair{"seen", &seen}}) {
        state.counters[std::string(name) + "_p50_us"] = percentileOf(*values, 50);
        state.counters[std::string(name) + "_p99_us"] = percentileOf(*values, 99);
    }

    // The hand-over split by what the main thread was doing when the reader
    // thread woke: asleep (the hand-over is then the system waking it) or
    // still busy with earlier events.
    QList<double> handedIdle, handedBusy;
    // Written until placed: the road itself, without the rest of the turn
    // that placed the record (its repaint) before the loop above sees it.
    QList<double> toPlaced;
    for (const Split &x : std::as_const(splits))
        toPlaced << x.wake + x.handed + x.placed;
    state.counters["to_placed_p50_us"] = percentileOf(toPlaced, 50);
    state.counters["to_placed_p99_us"] = percentileOf(toPlaced, 99);
    for (const Split &x : std::as_const(splits))
        (x.busyFor >= 0 ? handedBusy : handedIdle) << x.handed;
    state.counters["main_busy_at_wake_pct"] = splits.isEmpty() ? 0 : 100.0 * double(handedBusy.size()) / double(splits.size());
    state.counters["handed_idle_p50_us"] = percentileOf(handedIdle, 50);
    state.counters["handed_busy_p50_us"] = percentileOf(handedBusy, 50);

    // The slowest 1% of the stamped triggers, split along the road.
    std::sort(splits.begin(), splits.end(), [](const Split &a, const Split &b) { return a.total > b.total; });
    const qsizetype tailSize = qMax<qsizetype>(1, splits.size() / 100);
    double tw = 0, th = 0, tp = 0, ts = 0;
    int busyAtWake = 0;
    const bool tellTail = qEnvironmentVariableIsSet("VELMORA_BENCH_TAIL");
    for (qsizetype i = 0; i < qMin(tailSize, splits.size()); ++i) {
        const Split &x = splits[i];
        tw += x.wake;
        th += x.handed;
        tp += x.placed;
        ts += x.seen;
        if (x.busyFor >= 0)
            ++busyAtWake;
        if (!tellTail)
            continue;
        QString busy = QStringLiteral("idle");
        if (x.busyFor >= 0) {
            busy = QStringLiteral("busy %1 us in %2 (parent %3) event %4")
                       .arg(x.busyFor, 0, 'f', 1)
                       .arg(QLatin1String(x.busyClass), QLatin1String(x.busyParent))
                       .arg(x.busyType);
            for (const LongEvent &e : std::as_const(LongEvents))
                if (e.start == x.busySince)
                    busy += QStringLiteral(", whole event %1 us wall / %2 us cpu")
                                .arg(double(e.wall) / 1000.0, 0, 'f', 1)
                                .arg(double(e.cpu) / 1000.0, 0, 'f', 1);
        }
        fprintf(stderr,
                "tail %7.1f us: wake %7.1f handed %7.1f (posted %5.1f) placed %7.1f (cpu %6.1f) seen %7.1f | main %s\n",
                x.total, x.wake, x.handed, x.posted, x.placed, x.placedCpu, x.seen, qPrintable(busy));
    }
    if (tellTail) {
        // The main thread's long events by kind: count, worst wall, worst cpu.
        QMap<QString, std::array<double, 3>> kinds;
        for (const LongEvent &e : std::as_const(LongEvents)) {
            auto &k = kinds[QStringLiteral("%1/%2 event %3")
                                .arg(QLatin1String(e.className), QLatin1String(e.parentName))
                                .arg(e.type)];
            k[0] += 1;
            k[1] = qMax(k[1], double(e.wall) / 1000.0);
            k[2] = qMax(k[2], double(e.cpu) / 1000.0);
        }
        if (qEnvironmentVariableIsSet("VELMORA_BENCH_LONG"))
            for (const LongEvent &e : std::as_const(LongEvents))
                fprintf(stderr, "event trigger %d +%.1f us: %s/%s %d %.1f us wall / %.1f us cpu\n", e.trigger,
                        double(e.sinceWritten) / 1000.0, e.className, e.parentName, e.type, double(e.wall) / 1000.0,
                        double(e.cpu) / 1000.0);
        if (qEnvironmentVariableIsSet("VELMORA_BENCH_LONG"))
            for (auto it = Paints.cbegin(); it != Paints.cend(); ++it)
                fprintf(stderr, "paint %s: %lld times, %.1f us in all\n", qPrintable(it.key()), it.value()[0],
                        double(it.value()[1]) / 1000.0);
        for (auto it = kinds.cbegin(); it != kinds.cend(); ++it)
            fprintf(stderr, "long %s: %d over %lld us, worst %.1f us wall / %.1f us cpu\n", qPrintable(it.key()),
                    int(it.value()[0]), LongEventNs / 1000, it.value()[1], it.value()[2]);
    }
    if (!splits.isEmpty()) {
        const double n = double(qMin(tailSize, splits.size()));
        state.counters["tail_wake_us"] = tw / n;
        state.counters["tail_handed_us"] = th / n;
        state.counters["tail_placed_us"] = tp / n;
        state.counters["tail_seen_us"] = ts / n;
        state.counters["tail_main_busy"] = busyAtWake;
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
    SettleMs = qEnvironmentVariableIntValue("VELMORA_BENCH_SETTLE_MS");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The machine's floor under the timing road: how long the system and the
// toolkit alone take to wake a sleeping thread, with none of the program's
// work in the way. Each hop is timed 1,000 times on the steady clock, the
// thread that makes the hop going to sleep right after it (as the race
// screen's thread does after a write), with a pause between rounds so the
// woken thread's processor has gone idle meanwhile.
// BM_WakeFloor:
//   pty_poll:      a pseudo-terminal write until a plain thread blocked in
//                  poll() on the other side returns (the system's delivery
//                  of the bytes and that thread's wake-up: the hub port's
//                  reader thread's first step);
//   pty_same:      the same write until the writing thread itself, blocked
//                  in poll() right after the write, returns (the road's
//                  shape while the port was read on the screen's thread);
//   event_poll:    an eventfd written by one thread until the plain thread
//                  blocked in poll() on it returns (one thread waking
//                  another, nothing else);
//   qt_to_thread:  a queued call until it runs on a thread asleep in its
//                  event loop (the way the screen's thread hands a frame to
//                  the reader thread);
//   qt_to_main:    a queued call from that thread until it runs on the main
//                  thread asleep in its event loop (the reader's post to the
//                  screen's thread).
// The rounds are 1 ms apart unless VELMORA_BENCH_GAP_US says otherwise.
// Real-time scheduling of the woken threads (as the serial reader asks) with
// VELMORA_BENCH_RT set; the threads pinned with VELMORA_BENCH_CPUS (below).

#include "RawPty.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QList>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr int Rounds = 1000;
// A gate's trigger frame is about this long.
constexpr int FrameBytes = 20;
int GapUs = 1000;
bool RealTime = false;

qint64 nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// VELMORA_BENCH_CPUS="a,b": the main thread on processor a, the woken
// thread on b (-1: the system's choice), to tell a wake-up on the waker's
// own processor from one on another.
int MainCpu = -1;
int OtherCpu = -1;

void pinTo(int cpu)
{
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    ::pthread_setaffinity_np(::pthread_self(), sizeof set, &set);
}

void raiseIfAsked()
{
    pinTo(OtherCpu);
    if (!RealTime)
        return;
    sched_param param{};
    param.sched_priority = 1;
    ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param);
}

void pause()
{
    std::this_thread::sleep_for(std::chrono::microseconds(GapUs));
}

double percentile(QList<double> v, int p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at((v.size() - 1) * p / 100);
}

void waitReadable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, -1) <= 0) {
    }
}

// Drains what waits on a non-blocking descriptor.
void drain(int fd)
{
    char buf[256];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
}

// pty_poll and event_poll in one loop: the main thread writes the frame and
// sleeps on an eventfd; the reader thread wakes in poll() on the terminal,
// reads, and wakes the main thread through the eventfd.
void ptyAndEvent(const RawPty &pty, QList<double> &ptyPoll, QList<double> &eventPoll)
{
    const int slave = ::open(pty.slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    const int ack = ::eventfd(0, EFD_NONBLOCK);
    if (slave < 0 || ack < 0)
        return;
    std::atomic<qint64> woke{0}, acked{0};
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        raiseIfAsked();
        while (!stop) {
            waitReadable(slave);
            const qint64 at = nowNs();
            drain(slave);
            if (stop)
                break;
            woke = at;
            acked = nowNs();
            const quint64 one = 1;
            (void)!::write(ack, &one, sizeof one);
        }
    });
    const QByteArray frame(FrameBytes, 'x');
    for (int i = 0; i < Rounds; ++i) {
        const qint64 written = nowNs();
        (void)!::write(pty.master, frame.constData(), size_t(frame.size()));
        waitReadable(ack);
        const qint64 back = nowNs();
        drain(ack);
        ptyPoll << double(woke - written) / 1000.0;
        eventPoll << double(back - acked) / 1000.0;
        pause();
    }
    stop = true;
    (void)!::write(pty.master, "x", 1);
    reader.join();
    ::close(ack);
    ::close(slave);
}

// pty_same: the writer itself waits for its bytes on the other side.
QList<double> ptySame(const RawPty &pty)
{
    QList<double> lags;
    const int slave = ::open(pty.slavePath.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (slave < 0)
        return lags;
    const QByteArray frame(FrameBytes, 'x');
    for (int i = 0; i < Rounds; ++i) {
        const qint64 written = nowNs();
        (void)!::write(pty.master, frame.constData(), size_t(frame.size()));
        waitReadable(slave);
        lags << double(nowNs() - written) / 1000.0;
        drain(slave);
        pause();
    }
    ::close(slave);
    return lags;
}

// qt_to_thread and qt_to_main: a queued call to a thread in its event loop,
// which answers with a queued call to the main thread in its event loop.
void qtHops(QList<double> &toThread, QList<double> &toMain)
{
    QThread thread;
    QObject there;
    there.moveToThread(&thread);
    thread.start();
    QMetaObject::invokeMethod(&there, [] { raiseIfAsked(); }, Qt::BlockingQueuedConnection);
    QObject here;
    for (int i = 0; i < Rounds; ++i) {
        bool back = false;
        qint64 ranThere = 0, sentBack = 0, ranHere = 0;
        const qint64 sent = nowNs();
        QMetaObject::invokeMethod(
            &there,
            [&] {
                ranThere = nowNs();
                sentBack = nowNs();
                QMetaObject::invokeMethod(
                    &here,
                    [&] {
                        ranHere = nowNs();
                        back = true;
                    },
                    Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        while (!back)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        toThread << double(ranThere - sent) / 1000.0;
        toMain << double(ranHere - sentBack) / 1000.0;
        pause();
    }
    thread.quit();
    thread.wait();
}

void report(benchmark::State &state, const char *name, const QList<double> &lags)
{
    state.counters[std::string(name) + "_p50_us"] = percentile(lags, 50);
    state.counters[std::string(name) + "_p99_us"] = percentile(lags, 99);
}

} // namespace

static void BM_WakeFloor(benchmark::State &state)
{
    RawPty pty;
    if (!OpenRawPty(pty)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    QList<double> ptyPoll, eventPoll, same, toThread, toMain;
    for (auto _ : state) {
        ptyAndEvent(pty, ptyPoll, eventPoll);
        same = ptySame(pty);
        qtHops(toThread, toMain);
    }
    CloseRawPty(pty);
    report(state, "pty_poll", ptyPoll);
    report(state, "pty_same", same);
    report(state, "event_poll", eventPoll);
    report(state, "qt_to_thread", toThread);
    report(state, "qt_to_main", toMain);
}
BENCHMARK(BM_WakeFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet("VELMORA_BENCH_GAP_US"))
        GapUs = qEnvironmentVariableIntValue("VELMORA_BENCH_GAP_US");
    RealTime = qEnvironmentVariableIsSet("VELMORA_BENCH_RT");
    const QList<QByteArray> cpus = qgetenv("VELMORA_BENCH_CPUS").split(',');
    if (cpus.size() == 2) {
        MainCpu = cpus[0].toInt();
        OtherCpu = cpus[1].toInt();
        pinTo(MainCpu);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

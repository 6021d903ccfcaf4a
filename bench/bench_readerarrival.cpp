// Figures for the time a reader's tag gets: where the time between the
// reader's write and the tag's stamp goes, and what is left of it in a time
// record while the race screen is busy.
// BM_ArrivalStages: one 19-byte frame written to a simulated reader's
//   pseudo-terminal every 2 ms, timed on the steady clock at each stage:
//   pty_wake (a plain thread blocked in poll() wakes and reads the bytes:
//   the system's delivery and the thread's wake-up; pty_wake_rt: the same
//   thread at the readers' real-time scheduling), port_notify (a serial
//   port on a thread of its own, as the readers use it: its notifier has
//   fired and the port has read the bytes), and port_stamp (the stamp a
//   reader's port gives the read, on the millisecond clock the race clock
//   runs on: the share of writes stamped in the millisecond they were made,
//   and its p99).
// BM_BusyScreenTags: two simulated FDY-8100U readers each send a tag every
//   10 ms, written from a thread of their own, to a running Pack race while
//   the race screen's thread is busy for 2 s in the middle (as a long save or
//   print keeps it). Each record's race time against the race clock at its
//   write: p50, p99, worst, of all tags, of those written while the screen
//   was busy and of the others; and how late the screen got to the records.

#include "RaceBenchMain.h"
#include "PackRaceFixture.h"
#include "ReaderSimulator.h"

#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/Commthread_unit.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "rfid/vlmRFIDFDY8100UInterface.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QSerialPort>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

using rfidsim::Model;
using rfidsim::ReaderSimulator;

namespace {

constexpr int Frames = 1000;
constexpr int FrameGapUs = 2000;

qint64 nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

QByteArray epcOf(quint32 n)
{
    QByteArray epc = QByteArray::fromHex("e28068940000000000000000");
    for (int i = 0; i < 4; ++i)
        epc[11 - i] = char(n >> (8 * i));
    return epc;
}

double percentile(QList<double> v, int p)
{
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.at(qMin<qsizetype>(v.size() - 1, (v.size() * p) / 100));
}

// Each frame's lag: a read at `at` that brings the byte count to `upTo`
// completes every frame whose last byte lies within it (frames can share a
// read when the reader wakes late).
QList<double> lagsOf(const QList<std::pair<qint64, qint64>> &reads, const QList<qint64> &written, qint64 frameBytes,
                     double unit)
{
    QList<double> lags;
    qsizetype frame = 0;
    for (const auto &[at, upTo] : reads)
        for (; frame < written.size() && (frame + 1) * frameBytes <= upTo; ++frame)
            lags << double(at - written[frame]) / unit;
    return lags;
}

qint64 frameBytes(const ReaderSimulator &sim)
{
    return sim.tagFrames({epcOf(0)}).size();
}

// Writes `count` frames `gapUs` apart; `written[i]` is the steady clock just
// before frame i's write.
void writeFrames(ReaderSimulator &sim, int count, QList<qint64> &written)
{
    written.clear();
    for (int i = 0; i < count; ++i) {
        const QByteArray frame = sim.tagFrames({epcOf(quint32(i))});
        written << nowNs();
        sim.inject(frame);
        std::this_thread::sleep_for(std::chrono::microseconds(FrameGapUs));
    }
}

// The steady-clock instants at which a plain thread, blocked in poll() on
// the device, read each frame; realTime: the thread at the readers' real-time
// scheduling (empty when the system refuses it).
QList<double> ptyWake(ReaderSimulator &sim, bool realTime = false)
{
    const int fd = ::open(QFile::encodeName(sim.slavePath()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::atomic<bool> stop{false};
    std::atomic<bool> refused{false};
    QList<std::pair<qint64, qint64>> woke;
    std::thread reader([&] {
        if (realTime) {
            sched_param param{};
            param.sched_priority = 1;
            refused = ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param) != 0;
        }
        char buf[4096];
        qint64 total = 0;
        while (!stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const qint64 at = nowNs();
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                woke << std::pair<qint64, qint64>{at, total += n};
        }
    });
    QList<qint64> written;
    writeFrames(sim, Frames, written);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop = true;
    reader.join();
    ::close(fd);
    if (refused)
        return {};
    return lagsOf(woke, written, frameBytes(sim), 1000.0);
}

// The same with a serial port on a thread of its own: the instant its
// readyRead ran there, after its notifier fired and it read the bytes.
QList<double> portNotify(ReaderSimulator &sim)
{
    QThread thread;
    QSerialPort port(sim.slavePath());
    port.setBaudRate(115200);
    if (!port.open(QIODevice::ReadWrite))
        return {};
    port.moveToThread(&thread);
    QList<std::pair<qint64, qint64>> read;
    qint64 total = 0;
    QObject::connect(
        &port, &QSerialPort::readyRead, &port,
        [&] {
            const qint64 at = nowNs();
            const qsizetype n = port.readAll().size();
            if (n > 0)
                read << std::pair<qint64, qint64>{at, total += n};
        },
        Qt::DirectConnection);
    thread.start();
    QList<qint64> written;
    writeFrames(sim, Frames, written);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QMetaObject::invokeMethod(
        &port,
        [&] {
            port.close();
            port.moveToThread(QCoreApplication::instance()->thread());
        },
        Qt::BlockingQueuedConnection);
    thread.quit();
    thread.wait();
    return lagsOf(read, written, frameBytes(sim), 1000.0);
}

// The stamp of the readers' own port against the millisecond clock just
// before each write, each write made right after the clock's millisecond
// turned: 0 means stamped within the millisecond of the write.
QList<double> portStamp(ReaderSimulator &sim)
{
    TCommThread comm;
    comm.SetPortName(sim.slavePath());
    comm.SetBaudRate(115200);
    if (!comm.Open())
        return {};
    comm.SetReadThread();
    QList<qint64> writtenTicks;
    for (int i = 0; i < Frames; ++i) {
        const QByteArray frame = sim.tagFrames({epcOf(quint32(i))});
        const qint64 before = PlatformClock::tickMs();
        qint64 tick = before;
        while ((tick = PlatformClock::tickMs()) == before) {
        }
        writtenTicks << tick;
        sim.inject(frame);
        std::this_thread::sleep_for(std::chrono::microseconds(FrameGapUs));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QList<std::pair<qint64, qint64>> reads;
    qint64 total = 0;
    for (const TStampedRead &read : comm.TakeReads(1 << 30))
        reads << std::pair<qint64, qint64>{read.tick, total += read.bytes.size()};
    comm.Close();
    return lagsOf(reads, writtenTicks, frameBytes(sim), 1.0);
}

void report(benchmark::State &state, const char *name, const QList<double> &lags)
{
    state.counters[std::string(name) + "_p50"] = percentile(lags, 50);
    state.counters[std::string(name) + "_p99"] = percentile(lags, 99);
    state.counters[std::string(name) + "_max"] = percentile(lags, 100);
}

} // namespace

static void BM_ArrivalStages(benchmark::State &state)
{
    ReaderSimulator sim(Model::FDY8100U);
    if (!sim.isOpen()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    QList<double> wake, wakeRealTime, notify, stamp;
    for (auto _ : state) {
        wake = ptyWake(sim);
        wakeRealTime = ptyWake(sim, true);
        notify = portNotify(sim);
        stamp = portStamp(sim);
    }
    report(state, "pty_wake_us", wake);
    report(state, "pty_wake_rt_us", wakeRealTime);
    report(state, "port_notify_us", notify);
    report(state, "port_stamp_ms", stamp);
    const auto inSameMs = std::count(stamp.cbegin(), stamp.cend(), 0.0);
    state.counters["port_stamp_same_ms_pct"] = stamp.isEmpty() ? 0 : 100.0 * double(inSameMs) / double(stamp.size());
    state.counters["frames"] = double(stamp.size());
}
BENCHMARK(BM_ArrivalStages)->Iterations(1)->Unit(benchmark::kMillisecond);

static void BM_BusyScreenTags(benchmark::State &state)
{
    constexpr int BusyMs = 2000;
    constexpr int PaceUs = 10000;
    constexpr int Rounds = 300; // 3 s of tags, the busy 2 s in the middle
    PlatformClock::useSystem();
    vlmSharedRaceForm = new TvlmSharedRaceForm();
    // The race clock runs on the hub channel's clock; no hub is needed for it.
    auto hubChannel = std::make_unique<TTSerial>();
    InstallHubChannel(hubChannel.get());

    std::array<std::unique_ptr<ReaderSimulator>, 2> sims;
    QStringList paths;
    for (auto &s : sims) {
        s = std::make_unique<ReaderSimulator>(Model::FDY8100U);
        paths << s->devicePath();
    }
    qputenv("VELMORA_SERIAL_PORTS", paths.join(QLatin1Char(':')).toLocal8Bit());
    std::array<std::unique_ptr<TTSerial>, 2> channels;
    std::array<std::unique_ptr<TvlmRFIDFDY8100UInterfaceForm>, 2> readers;
    for (int r = 0; r < 2; ++r) {
        channels[size_t(r)] = std::make_unique<TTSerial>();
        readers[size_t(r)] = std::make_unique<TvlmRFIDFDY8100UInterfaceForm>();
        if (!channels[size_t(r)]->OpenPort(false, readers[size_t(r)]->BaudRate(), 201 + r, false)) {
            state.SkipWithError("simulated reader not reachable");
            return;
        }
        channels[size_t(r)]->StopReceive();
        readers[size_t(r)]->SetSerial(channels[size_t(r)].get());
    }

    auto form = OpenRunningRaceScreen();
    const s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
    for (auto &reader : readers) {
        reader->OnTagRead = [&](QObject *sender, const QByteArray &tag, qint32 time, quint8 antenna) {
            form->RFIDTagReceived(sender, tag, quint32(time), antenna);
        };
        reader->StartReadingAt(race.start_time);
        reader->StopReading(); // no inventory commands: the simulators send on their own
        reader->StartTime = race.start_time;
    }

    QList<double> errors, busyErrors, calmErrors, shownLate;
    for (auto _ : state) {
        form->Engine.TimeLists[0].clear();
        // Race-clock and steady-clock instants of each write, by tag text.
        QHash<QByteArray, std::pair<quint32, qint64>> written;
        std::mutex writtenLock;
        std::atomic<qint64> busyFrom{0}, busyUntil{0};
        std::thread writer([&] {
            for (int i = 0; i < Rounds; ++i) {
                for (int r = 0; r < 2; ++r) {
                    const QByteArray epc = epcOf(quint32(100000 + 2 * i + r));
                    const QByteArray frames = sims[size_t(r)]->tagFrames({epc});
                    const quint32 at = TvlmSharedRaceForm::GetMSecClock();
                    const qint64 ns = nowNs();
                    sims[size_t(r)]->inject(frames);
                    std::lock_guard<std::mutex> lock(writtenLock);
                    written.insert(epc.toHex(), {at, ns});
                }
                std::this_thread::sleep_for(std::chrono::microseconds(PaceUs));
            }
        });
        // The screen takes the first half second as it comes, then is
        // busy for 2 s without a turn of its event loop.
        QElapsedTimer phase;
        phase.start();
        while (phase.elapsed() < 500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        busyFrom = nowNs();
        while (phase.elapsed() < 500 + BusyMs) {
        }
        busyUntil = nowNs();
        QHash<QByteArray, qint64> shownAt;
        QElapsedTimer wait;
        wait.start();
        while (form->Engine.TimeLists[0].size() < 2 * Rounds && wait.elapsed() < 10000) {
            const qsizetype before = form->Engine.TimeLists[0].size();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const qint64 now = nowNs();
            for (qsizetype i = before; i < form->Engine.TimeLists[0].size(); ++i)
                shownAt.insert(form->Engine.TimeLists[0][i]->rfid.toLatin1(), now);
        }
        writer.join();
        for (const TriggerRef &rec : std::as_const(form->Engine.TimeLists[0])) {
            const auto w = written.value(rec->rfid.toLatin1());
            const double error = double(qint64(rec->time) - (qint64(w.first) - race.start_time));
            errors << error;
            if (w.second >= busyFrom && w.second < busyUntil)
                busyErrors << error;
            else
                calmErrors << error;
            if (shownAt.contains(rec->rfid.toLatin1()))
                shownLate << double(shownAt.value(rec->rfid.toLatin1()) - w.second) / 1e6;
        }
        state.counters["missed"] = double(2 * Rounds - form->Engine.TimeLists[0].size());
    }
    report(state, "error_ms", errors);
    report(state, "busy_error_ms", busyErrors);
    report(state, "calm_error_ms", calmErrors);
    state.counters["busy_tags"] = double(busyErrors.size());
    state.counters["shown_late_max_ms"] = percentile(shownLate, 100);

    form.reset();
    vlmDrovoraForm = nullptr;
    readers = {};
    channels = {};
    hubChannel.reset();
    TSerial = nullptr;
}
BENCHMARK(BM_BusyScreenTags)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return RunRaceBenchmarks(argc, argv);
}

// Figures for the idle race screen: the real program, started as the
// end-to-end tests start it (virtual display, simulated hub on a
// pseudo-terminal with a start device and a gate on each of four lanes plus
// the end gate, race armed through the setup screen), then left alone.
// Over 10 s it reports the program's CPU use (per cent of one core) and its
// wake-ups per second (context switches of all its threads, voluntary and
// not). Run by hand from the build folder (or with VELMORA_BUILD_DIR set to
// the one that holds src/velmora); the figures are never judged here.

#include "RealProgramBenchMain.h"
#include "RealProgram.h"
#include "SprintClub.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "platform/RegistryStore.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>

#include <benchmark/benchmark.h>

#include <unistd.h>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

struct ProcessCounters
{
    double cpuSeconds = 0;
    // By thread: a pool thread that ends in the window takes its count with
    // it, so only the threads' own differences are summed.
    QHash<QString, qint64> switches;
};

qint64 switchesBetween(const ProcessCounters &before, const ProcessCounters &after)
{
    qint64 n = 0;
    for (auto it = after.switches.cbegin(); it != after.switches.cend(); ++it)
        n += it.value() - before.switches.value(it.key(), 0);
    return n;
}

// CPU time of the whole process and the context switches of every thread.
ProcessCounters countersOf(qint64 pid)
{
    ProcessCounters c;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        // Fields after the command name, which ends with the last ')'.
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12)
            c.cpuSeconds = double(f[11].toLongLong() + f[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
    }
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(tasks.filePath(tid) + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &l : status.readAll().split('\n'))
            if (l.startsWith("voluntary_ctxt_switches:") || l.startsWith("nonvoluntary_ctxt_switches:"))
                c.switches[tid] += l.mid(l.indexOf(':') + 1).trimmed().toLongLong();
    }
    return c;
}

constexpr qint32 StarterSerial = 7100;
constexpr qint32 FirstGateSerial = 7200;
// VELMORA_IDLE_SECONDS lengthens the window, e.g. to attach a profiler.
int measureMs()
{
    const int seconds = qEnvironmentVariableIntValue("VELMORA_IDLE_SECONDS");
    return (seconds > 0 ? seconds : 10) * 1000;
}

} // namespace

static void BM_IdleRaceScreen(benchmark::State &state)
{
    const QString missing = VirtualDesktop::missingTools();
    if (!missing.isEmpty()) {
        state.SkipWithError(qPrintable(missing + QStringLiteral(" missing")));
        return;
    }
    if (!QFile::exists(RealProgram::path())) {
        state.SkipWithError(qPrintable(RealProgram::path() + QStringLiteral(" not found (VELMORA_BUILD_DIR)")));
        return;
    }
    VirtualDesktop desktop;
    if (!desktop.start()) {
        state.SkipWithError("Xvfb gave no display");
        return;
    }
    UnitSimulator sim(HubSimulator::Family24);
    SprintClub club(desktop, sim, StarterSerial, FirstGateSerial);
    QString error;
    if (!sim.isOpen() || !club.prepare(error) || !RegistryStore::instance().flush()) {
        state.SkipWithError(qPrintable(QStringLiteral("set-up failed: ") + error));
        return;
    }
    RealProgram program;
    const QString answers =
        RealProgram::writeAnswers(QStringLiteral("answers.txt"), "Centre ID and Password=Cancel\n"
                                                                 "Are you sure you want to exit?=Yes\n");
    QString window;
    if (!program.start(desktop, sim.devicePath(), answers) ||
        !program.waitForLog("velmora.startup: shown: race screen", 60000) || !club.findRaceScreen(window) ||
        club.goRace(program, window, error).isEmpty()) {
        state.SkipWithError(qPrintable(QStringLiteral("race screen not reached: ") + error));
        return;
    }
    const qint64 pid = program.process().processId();
    qInfo("measuring the program, process %lld", pid);
    for (auto _ : state) {
        // Settle, then measure while the simulator answers the program's polls.
        TestSupport::waitFor([] { return false; }, 2000);
        const ProcessCounters before = countersOf(pid);
        QElapsedTimer t;
        t.start();
        TestSupport::waitFor([] { return false; }, measureMs());
        const ProcessCounters after = countersOf(pid);
        const double seconds = double(t.elapsed()) / 1000.0;
        state.counters["cpu_percent"] = 100.0 * (after.cpuSeconds - before.cpuSeconds) / seconds;
        state.counters["wakeups_per_s"] = double(switchesBetween(before, after)) / seconds;
    }
    program.crash();
}
BENCHMARK(BM_IdleRaceScreen)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    return RunRealProgramBenchmarks(argc, argv);
}

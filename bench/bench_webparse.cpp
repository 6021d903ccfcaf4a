// Web client figures for member-list replies: the reply reader alone, the
// reader with the client's column lists, and the whole download from the
// local service stand-in into the member store, with the longest time the
// event loop went without turning and the process's peak memory.
#include "ProcessStatus.h"
#include "LoopGapMeter.h"
#include "MemberListReply.h"
#include "WebStandIn.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "web/vlmWeb.h"
#include "web/vlmWebJson.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const QString Guid = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

void BM_ReadMemberReply(benchmark::State &state)
{
    const QByteArray body = memberListReply(int(state.range(0)));
    qint64 events = 0;
    TvlmJsonReader reader;
    reader.StartElement = [&events](const QString &) { ++events; };
    reader.Characters = [&events](const QString &) { ++events; };
    reader.EndElement = [&events](const QString &) { ++events; };
    for (auto _ : state) {
        if (!reader.Parse(body))
            state.SkipWithError("reply not read");
    }
    benchmark::DoNotOptimize(events);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * body.size());
}
BENCHMARK(BM_ReadMemberReply)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MemberReplyToColumnLists(benchmark::State &state)
{
    const QByteArray body = memberListReply(int(state.range(0)));
    TvlmWebForm form;
    TvlmJsonReader reader;
    reader.StartElement = [&form](const QString &n) { form.memberJSONStartElement(n); };
    reader.Characters = [&form](const QString &t) { form.memberJSONCharacters(t); };
    reader.EndElement = [&form](const QString &n) { form.memberJSONEndElement(n); };
    for (auto _ : state) {
        form.MemberReader.FirstElement = true;
        if (!reader.Parse(body) || form.MemberCount != state.range(0))
            state.SkipWithError("reply not read");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemberReplyToColumnLists)->Arg(10000)->Unit(benchmark::kMillisecond);

// A figure of /proc/self/status in MB: VmHWM (the peak resident memory of
// the process so far) or VmRSS (now).
double peakResidentMb() { return statusMb("VmHWM:"); }
double residentMb() { return statusMb("VmRSS:"); }

// The stand-in's process: serves a member list of `count` members and
// prints its port.
int serveMembers(int argc, char **argv, int count)
{
    QCoreApplication app(argc, argv);
    WebStandIn service;
    service.setAnswer(QStringLiteral("memberlist/"), WebStandIn::Answer::json(memberListReply(count)));
    const quint16 port = service.start();
    if (port == 0)
        return 1;
    std::printf("%u\n", unsigned(port));
    std::fflush(stdout);
    return app.exec();
}

// Over the loopback interface, into the member store (which merges the rows,
// rebuilds its indexes and saves member_list.dat on a worker thread). loop_work_ms: the longest stretch of
// work the user-interface thread did without reaching a 5 ms timer;
// loop_late_ms: the longest wall-clock lateness of that timer; peak_rss_mb:
// the process's peak resident memory since it started (the runs before
// included: run one size alone with --benchmark_filter for its own peak);
// rss_before_mb / rss_after_mb: its resident memory when the run began /
// ended.
void BM_MemberDownload(benchmark::State &state)
{
    // The stand-in serves from a process of its own: neither its work nor
    // its copies of the reply count in the client's figures.
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--serve-members"), QString::number(state.range(0))});
    auto stopService = qScopeGuard([&] {
        service.kill();
        service.waitForFinished();
    });
    quint16 port = 0;
    if (service.waitForReadyRead(120000))
        port = quint16(service.readLine().trimmed().toUInt());
    if (port == 0) {
        state.SkipWithError("stand-in did not start");
        return;
    }
    const double before = residentMb();
    TRegForm->SetWebScheme(QStringLiteral("http"));
    TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
    TRegForm->SetWebPort(port);
    double work = 0;
    double late = 0;
    for (auto _ : state) {
        QEventLoop loop;
        bool result = false;
        LoopGapMeter meter;
        vlmWebForm->GetMemberList(Guid, [&](bool ok) {
            result = ok;
            loop.quit();
        });
        loop.exec();
        work = qMax(work, meter.longestWorkMs());
        late = qMax(late, meter.longestLateMs());
        if (!result || vlmMemberDataForm->MemberCount < state.range(0))
            state.SkipWithError("download failed");
    }
    state.counters["loop_work_ms"] = work;
    state.counters["loop_late_ms"] = late;
    state.counters["peak_rss_mb"] = peakResidentMb();
    state.counters["rss_before_mb"] = before;
    state.counters["rss_after_mb"] = residentMb();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemberDownload)->Arg(10000)->Arg(20000)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--serve-members") == 0)
        return serveMembers(argc, argv, std::atoi(argv[2]));
    // Everything is written below a temporary home, never the user's own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QDir(home.path()).mkpath(QStringLiteral("Documents"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TRegForm = new TTRegForm;
    vlmWebForm = new TvlmWebForm;
    vlmMemberDataForm = new TvlmMemberDataForm;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Web client figures for a member-list reply of 10,000 members: the reply
// reader alone, the reader with the client's column lists, and the whole
// download from the local service stand-in into the member store.
#include "WebStandIn.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "web/vlmWeb.h"
#include "web/vlmWebJson.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const QString Guid = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

QByteArray memberReply(int count)
{
    QByteArray out = "[";
    for (int i = 0; i < count; ++i) {
        if (i)
            out += ',';
        out += QStringLiteral("{\"memberGuid\": \"6d8a7db5-1954-5b7c-8692-%1\", \"memberID\": \"%2\", "
                              "\"ageGroup\": \"%3\", \"gender\": \"%4\", \"firstname\": \"First%2\", "
                              "\"surname\": \"Surname%2\", \"club\": \"Riverside Athletics Club\", "
                              "\"rfid\": \"E20000172211%2\", \"status\": \"Active\", \"email\": null}")
                   .arg(i, 12, 10, QLatin1Char('0'))
                   .arg(1000 + i)
                   .arg(5 + i % 60)
                   .arg(i % 2 ? QStringLiteral("M") : QStringLiteral("F"))
                   .toUtf8();
    }
    out += ']';
    return out;
}

void BM_ReadMemberReply(benchmark::State &state)
{
    const QByteArray body = memberReply(int(state.range(0)));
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
    const QByteArray body = memberReply(int(state.range(0)));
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

// Over the loopback interface, into the member store (which rebuilds its
// indexes and saves member_list.dat).
void BM_MemberDownload(benchmark::State &state)
{
    WebStandIn service;
    if (service.start() == 0) {
        state.SkipWithError("stand-in did not start");
        return;
    }
    service.setAnswer(QStringLiteral("memberlist/"), WebStandIn::Answer::json(memberReply(int(state.range(0)))));
    TRegForm->SetWebScheme(QStringLiteral("http"));
    TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
    TRegForm->SetWebPort(service.port());
    for (auto _ : state) {
        QEventLoop loop;
        bool result = false;
        vlmWebForm->GetMemberList(Guid, [&](bool ok) {
            result = ok;
            loop.quit();
        });
        loop.exec();
        if (!result)
            state.SkipWithError("download failed");
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemberDownload)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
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

// Figures for the RFID road.
// BM_TagEvents: frames decoded, looked up in the seen lists and raised as tag
//   events in-process, with 100, 1,000 and 10,000 live seen tags.
// BM_PtyToRecord: the whole road from a burst written to a simulated reader's
//   pseudo-terminal to time records of a running Pack race, with the same
//   numbers of live seen tags: tags per second, and the time error of a tag
//   (its record's race time against the moment its bytes were written), p50
//   and worst. One reader's line rate (115200 baud, 19-byte frames) is about
//   600 tags a second.

#include "PackRaceFixture.h"
#include "ReaderSimulator.h"

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "rfid/vlmRFIDFDY8100UInterface.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using rfidsim::Model;
using rfidsim::ReaderSimulator;

namespace {

QByteArray epcOf(quint32 n)
{
    QByteArray epc = QByteArray::fromHex("e28068940000000000000000");
    for (int i = 0; i < 4; ++i)
        epc[11 - i] = char(n >> (8 * i));
    return epc;
}

// Frames of `count` distinct tags from `first` on, as one reader sends them.
QByteArray framesOf(const ReaderSimulator &sim, quint32 first, int count)
{
    QList<QByteArray> epcs;
    for (int i = 0; i < count; ++i)
        epcs << epcOf(first + quint32(i));
    return sim.tagFrames(epcs);
}

void prefill(TvlmRFIDReader &reader, int live)
{
    reader.ClearSeenTags();
    for (int i = 0; i < live; ++i)
        reader.SeenTags.add(epcOf(0x80000000u + quint32(i)).toHex(), 1);
}

} // namespace

static void BM_TagEvents(benchmark::State &state)
{
    const int live = int(state.range(0));
    constexpr int Batch = 1000;
    ReaderSimulator sim(Model::FDY8100U);
    TvlmRFIDFDY8100UInterfaceForm reader;
    reader.Clock = [] { return quint32(5000); };
    qint64 events = 0;
    reader.OnTagRead = [&](QObject *, const QByteArray &, qint32, quint8) { ++events; };
    const QByteArray fresh = framesOf(sim, 0, Batch);
    for (auto _ : state) {
        state.PauseTiming();
        prefill(reader, live);
        state.ResumeTiming();
        reader.Receive(fresh, 5000);
        // The same tags again: every one found in the seen list.
        reader.Receive(fresh, 5000);
    }
    state.counters["events_per_s"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
    state.counters["reads_per_s"] = benchmark::Counter(double(events) * 2, benchmark::Counter::kIsRate);
    state.counters["suppressed"] = double(reader.Counters().suppressed);
}
BENCHMARK(BM_TagEvents)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

static void BM_PtyToRecord(benchmark::State &state)
{
    const int live = int(state.range(0));
    constexpr int Burst = 50;
    constexpr int Bursts = 40;
    // The forms built below stay for the whole process (the settings store
    // among them): their home must stay as long, across every run.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    PlatformClock::useSystem();
    TRegForm = new TTRegForm();
    vlmMemberDataForm = new TvlmMemberDataForm();
    vlmLog = new TvlmLog();
    vlmSharedRaceForm = new TvlmSharedRaceForm();
    // The race clock runs on the hub channel's timer; no hub is needed for it.
    auto hubChannel = std::make_unique<TTSerial>();
    InstallHubChannel(hubChannel.get());

    auto sim = std::make_unique<ReaderSimulator>(Model::FDY8100U);
    qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
    auto channel = std::make_unique<TTSerial>();
    auto reader = std::make_unique<TvlmRFIDFDY8100UInterfaceForm>();
    if (!channel->OpenPort(false, reader->BaudRate(), 201, false)) {
        state.SkipWithError("simulated reader not reachable");
        return;
    }
    channel->StopReceive();
    reader->SetSerial(channel.get());

    auto form = OpenRunningRaceScreen();
    const s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
    reader->OnTagRead = [&](QObject *sender, const QByteArray &tag, qint32 time, quint8 antenna) {
        form->RFIDTagReceived(sender, tag, quint32(time), antenna);
    };
    reader->StartReadingAt(race.start_time);
    reader->StopReading(); // no inventory commands: the simulator sends on its own
    reader->StartTime = race.start_time;

    QList<double> errors;
    int missed = 0;
    qint64 tags = 0;
    double seconds = 0;
    quint32 next = 0;
    for (auto _ : state) {
        prefill(*reader, live);
        form->Engine.TimeLists[0].clear();
        errors.clear();
        QElapsedTimer road;
        road.start();
        for (int b = 0; b < Bursts; ++b) {
            const QByteArray frames = framesOf(*sim, next, Burst);
            next += Burst;
            const qsizetype before = form->Engine.TimeLists[0].size();
            const quint32 written = TvlmSharedRaceForm::GetMSecClock();
            sim->inject(frames);
            QElapsedTimer wait;
            wait.start();
            while (form->Engine.TimeLists[0].size() < before + Burst && wait.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            const qsizetype got = form->Engine.TimeLists[0].size() - before;
            missed += int(Burst - got);
            tags += got;
            const qint64 expected = qint64(written) - race.start_time;
            for (qsizetype i = before; i < form->Engine.TimeLists[0].size(); ++i)
                errors << double(qAbs(qint64(form->Engine.TimeLists[0][i]->time) - expected));
        }
        seconds += double(road.nsecsElapsed()) / 1e9;
    }
    std::sort(errors.begin(), errors.end());
    state.counters["tags_per_s"] = seconds > 0 ? double(tags) / seconds : 0;
    state.counters["missed"] = missed;
    state.counters["error_p50_ms"] = errors.isEmpty() ? 0 : errors[errors.size() / 2];
    state.counters["error_worst_ms"] = errors.isEmpty() ? 0 : errors.last();

    form.reset();
    vlmDrovoraForm = nullptr;
    reader.reset();
    channel.reset();
    hubChannel.reset();
    TSerial = nullptr;
}
BENCHMARK(BM_PtyToRecord)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

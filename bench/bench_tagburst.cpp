// Figures for a burst of tags (a reader's buffer after a reconnect, handed
// over in one pass): how long the screen's event loop goes without a turn at
// worst while the burst becomes time records, and how long the whole burst
// takes, into an empty race and into one of 10,000 records.

#include "PackRaceFixture.h"
#include "RaceBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "racescreen/vlmDrovora.h"
#include "radio/vlmSharedRace.h"

namespace {

void BM_TagBurst(benchmark::State &state)
{
    const int records = int(state.range(0));
    const int burst = int(state.range(1));
    qint64 longest = 0;
    qint64 total = 0;
    qint64 turns = 0;
    QList<qint64> gaps;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = MakePackRace(records / 10, 10); // runners of 10 laps
        const qsizetype target = form->Engine.TimeLists[0].size() + burst;
        state.ResumeTiming();

        // A 1 ms timer stands for the screen: the gap between two of its
        // ticks is how long the event loop had no turn.
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            longest = qMax(longest, now - last);
            gaps << now - last;
            last = now;
            ++turns;
        });
        beat.start();
        for (int i = 0; i < burst; ++i)
            form->RFIDTagReceived(nullptr, QByteArray("e2801170") + QByteArray::number(100000 + i), quint32(3000000 + i),
                                  0);
        while (form->Engine.TimeLists[0].size() < target && clock.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        longest = qMax(longest, clock.elapsed() - last);
        total = clock.elapsed();
        beat.stop();
        if (form->Engine.TimeLists[0].size() != target)
            state.SkipWithError("tags were lost");
    }
    state.counters["longest_stall_ms"] = double(longest);
    state.counters["burst_ms"] = double(total);
    state.counters["turns"] = double(turns);
    std::sort(gaps.begin(), gaps.end());
    state.counters["stall_p99_ms"] = gaps.isEmpty() ? 0 : double(gaps.at(gaps.size() * 99 / 100));
    state.counters["stalls_over_100ms"] = double(std::count_if(gaps.cbegin(), gaps.cend(), [](qint64 g) { return g > 100; }));
}
BENCHMARK(BM_TagBurst)->Args({0, 10000})->Args({10000, 10000})->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunRaceBenchmarks(argc, argv);
}

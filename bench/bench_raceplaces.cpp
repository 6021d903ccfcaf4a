// Figures for the lap and place rules on large races: a pack race of 1,000
// runners x 10 laps, 5,000 runners in one lap, and one more record arriving.

#include <benchmark/benchmark.h>

#include "race/RaceTimes.h"

namespace {

// Times the lap and place functions on an invented race held in memory. MakeRace fills the list
// lap by lap, numbers the laps and then runs the latest-time update for each record, all before a
// timed loop starts. Two benchmarks recount that finished list over and over; the third works on a
// single record kept outside it.
TriggerList MakeRace(int runners, int laps)
{
    TriggerList list;
    list.reserve(runners * laps);
    for (int lap = 1; lap <= laps; ++lap)
        for (int i = 0; i < runners; ++i) {
            TriggerRef r = NewTimeRecord();
            r->id = QString::number(1000 + i);
            r->athlete = QStringLiteral("Runner ") + r->id;
            r->gender = (i % 2) ? QStringLiteral("M") : QStringLiteral("F");
            r->age = QStringLiteral("U%1").arg(10 + 2 * (i % 5));
            r->category = r->age;
            r->event = QStringLiteral("5km");
            r->status = QStringLiteral("OK");
            // Laps never overlap, being 300000 apart with a spread below 120000, but times within
            // a lap are out of order: in lap 1, runner 15 gets 418785 and runner 16 gets 306704.
            r->time = quint32(lap * 300000 + (i * 7919) % 120000);
            r->waveTime = r->time;
            list << r;
        }
    NumberAllLapsIn(list);
    for (const TriggerRef &r : list)
        UpdateMemberLastTimeIn(list, *r);
    return list;
}

void BM_CountAllPlaces(benchmark::State &state)
{
    TriggerList list = MakeRace(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        CountAllPlacesIn(list, PlaceRules{});
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_CountAllPlaces)->Args({1000, 10})->Args({5000, 1})->Unit(benchmark::kMillisecond);

void BM_NumberAllLaps(benchmark::State &state)
{
    TriggerList list = MakeRace(int(state.range(0)), int(state.range(1)));
    for (auto _ : state)
        NumberAllLapsIn(list);
    state.SetItemsProcessed(state.iterations() * list.size());
}
BENCHMARK(BM_NumberAllLaps)->Args({1000, 10})->Args({5000, 1})->Unit(benchmark::kMillisecond);

// What one new record costs against a full race: latest time, lap, places.
void BM_OneMoreRecord(benchmark::State &state)
{
    TriggerList list = MakeRace(int(state.range(0)), int(state.range(1)));
    // Never added to the list, so the race keeps its size however many iterations run.
    TriggerRef extra = NewTimeRecord();
    // This ID belongs to runner 500, who is in the race at both sizes.
    extra->id = QStringLiteral("1500");
    extra->athlete = QStringLiteral("Runner 1500");
    extra->status = QStringLiteral("OK");
    extra->event = QStringLiteral("5km");
    // Later than any time in the list, which stays below 3120000 even with ten laps.
    extra->time = extra->waveTime = 3400000;
    for (auto _ : state) {
        UpdateMemberLastTimeIn(list, *extra);
        NumberLapIn(*extra, list);
        CountPlacesIn(*extra, list, PlaceRules{});
        benchmark::DoNotOptimize(extra->placeOverall);
    }
}
BENCHMARK(BM_OneMoreRecord)->Args({1000, 10})->Args({5000, 1})->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();

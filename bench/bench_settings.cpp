// Start-up load of the settings store: from an empty store (every value is
// written back with its default) and from a full one (every value is read);
// what a setter costs the user-interface thread, the store's write at the end
// of the event loop's turn included, and a setter with a flush that waits for
// the disk (p50 and worst of single setters).

#include "core/Registry.h"
#include "platform/RegistryStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

QString storeFile()
{
    static QTemporaryDir dir;
    return dir.path() + QStringLiteral("/registry.reg");
}

void BM_LoadFromEmptyStore(benchmark::State &state)
{
    RegistryStore &store = RegistryStore::instance();
    store.setLocation(storeFile());
    for (auto _ : state) {
        state.PauseTiming();
        store.clear();
        state.ResumeTiming();
        TTRegForm form;
        benchmark::DoNotOptimize(form.NumberOfLanes);
    }
}
BENCHMARK(BM_LoadFromEmptyStore)->Unit(benchmark::kMillisecond);

void BM_LoadFromFullStore(benchmark::State &state)
{
    RegistryStore &store = RegistryStore::instance();
    store.setLocation(storeFile());
    store.clear();
    {
        TTRegForm first;
    }
    for (auto _ : state) {
        TTRegForm form;
        benchmark::DoNotOptimize(form.NumberOfLanes);
    }
}
BENCHMARK(BM_LoadFromFullStore)->Unit(benchmark::kMillisecond);

void BM_SetterThenTurn(benchmark::State &state)
{
    RegistryStore &store = RegistryStore::instance();
    store.setLocation(storeFile());
    store.clear();
    TTRegForm form;
    store.flush();
    std::vector<double> micros;
    int lanes = 1;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        form.SetNumberOfLanes(lanes = lanes % 8 + 1);
        // The turn of the event loop that ends with the store's write.
        QCoreApplication::processEvents();
        micros.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    store.flush();
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["max_us"] = micros.back();
    }
}
BENCHMARK(BM_SetterThenTurn)->Unit(benchmark::kMicrosecond)->Iterations(2000);

// The same setter followed by a flush that waits until the store is on disk:
// the whole write, wherever it runs.
void BM_SetterThenFlush(benchmark::State &state)
{
    RegistryStore &store = RegistryStore::instance();
    store.setLocation(storeFile());
    store.clear();
    TTRegForm form;
    store.flush();
    std::vector<double> micros;
    int lanes = 1;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        form.SetNumberOfLanes(lanes = lanes % 8 + 1);
        if (!store.flush())
            state.SkipWithError("store not written");
        micros.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(micros.begin(), micros.end());
    if (!micros.empty()) {
        state.counters["p50_us"] = micros[micros.size() / 2];
        state.counters["max_us"] = micros.back();
    }
}
BENCHMARK(BM_SetterThenFlush)->Unit(benchmark::kMicrosecond)->Iterations(500);

} // namespace

int main(int argc, char **argv)
{
    // The store opens the user's own file first: a temporary home stands in
    // for it, for as long as the store may write.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    RegistryStore::instance().flush();
    return 0;
}

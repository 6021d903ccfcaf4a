// Start-up load of the settings store: from an empty store (every value is
// written back with its default) and from a full one (every value is read).

#include "core/Registry.h"
#include "platform/RegistryStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

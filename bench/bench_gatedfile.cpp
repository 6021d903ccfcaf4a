// Figures for the gated race file: loading and saving files of 100 and 1,000
// races, and the save that follows one committed lane edit at 1,000 races.

#include <benchmark/benchmark.h>

#include "racescreen/CSVGated.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Writes the races end to end into one file and returns its path, which is good only while dir
// lives.
QString MakeFile(const QTemporaryDir &dir, int races)
{
    const QString path = dir.filePath(QStringLiteral("Gated/16-05-2019/HV_Gated.kdc"));
    QDir().mkpath(QFileInfo(path).path());
    QByteArray bytes;
    for (int i = 0; i < races; ++i) {
        s_csv_gated r;
        ThvGatedFile::InitRaceRecord(r);
        // Three digits is a minimum width: the first race is Race-001, the thousandth Race-1000.
        r.line[1][1] = QStringLiteral("Race-%1 - 16-05-19 - 10-30G").arg(i + 1, 3, 10, QLatin1Char('0'));
        r.line[2][1] = QStringLiteral("16/05/2019");
        r.line[6][5] = QStringLiteral("100m");
        for (int lane = 1; lane <= 8; ++lane) {
            s_csv_gated_row &row = r.line[GATED_HEAD_LINE + lane];
            row[GATED_LANE] = QString::number(lane);
            // Lane 3 of race index 85 gets 00:00:13.15. The fraction stays within 10 to 89, always
            // two digits, and lane 1 is the fastest in every race.
            row[GATED_TIME] = QStringLiteral("00:00:1%1.%2").arg(lane).arg(10 + i % 80);
            row[GATED_ATHLETE] = QString::number(1000 + lane);
            row[GATED_STATUS] = QStringLiteral("OK");
            row[GATED_NAME] = QStringLiteral("Runner %1").arg(lane);
            row[GATED_AGE] = QStringLiteral("12");
            row[GATED_GENDER] = QStringLiteral("F");
        }
        // Needs all eight lanes filled, and must come before the record is turned into bytes for
        // the file to hold the places.
        ThvGatedFile::CalculatePlaces(&r);
        bytes += GatedRecordBytes(r);
    }
    QFile f(path);
    // Opening this way empties an existing file. The file is closed when f goes out of scope, so
    // the caller loads complete contents.
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

void BM_LoadRaceFile(benchmark::State &state)
{
    // Declared before the store, so the folder is removed only after the store is gone.
    QTemporaryDir dir;
    const QString path = MakeFile(dir, int(state.range(0)));
    ThvGatedFile store;
    store.watchAllowed = false;
    for (auto _ : state) {
        // The same store is used throughout, so later passes load over the races of the pass
        // before.
        store.LoadRaceFile(path);
        benchmark::DoNotOptimize(store.raceCount);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadRaceFile)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SaveFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = MakeFile(dir, int(state.range(0)));
    ThvGatedFile store;
    store.watchAllowed = false;
    // Loaded outside the loop, so only the saves are timed.
    store.LoadRaceFile(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(store.SaveFile());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SaveFile)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// What the user waits for after typing an athlete into a lane: places
// recomputed, the file rewritten and the race's backup written.
void BM_LaneCommitSave(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = MakeFile(dir, int(state.range(0)));
    ThvGatedFile store;
    store.watchAllowed = false;
    store.LoadRaceFile(path);
    // A zero-based index: with 1,000 races the last is 999. The load must have found at least one
    // race, or this would be -1.
    store.editRace = store.raceCount - 1;
    int n = 0;
    for (auto _ : state) {
        s_csv_gated &race = store.races[store.editRace];
        // Lane 3's athlete cycles through 2000 to 2099, so each save follows a real change from
        // the pass before.
        race.line[GATED_HEAD_LINE + 3][GATED_ATHLETE] = QString::number(2000 + (n++ % 100));
        ThvGatedFile::CalculatePlaces(&race);
        benchmark::DoNotOptimize(store.SaveFile());
    }
}
BENCHMARK(BM_LaneCommitSave)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must precede the QApplication, which chooses its display platform while being constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

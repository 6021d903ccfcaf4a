// Pack race block files: writing and reading one race of 100, 1,000 and
// 10,000 time records, and putting a new or a saved race into a day file
// of 10 to 200 races.
// Figures only (records per second).
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

s_race_info makeRace(const QString &id, int records)
{
    s_race_info race;
    race.raceId = id;
    race.date = QStringLiteral("12/12/2026");
    race.time = QStringLiteral("10:00:00");
    race.eventName = QStringLiteral("5km Run");
    race.raceType = 1;
    for (int i = 1; i <= records; ++i) {
        auto r = NewTimeRecord();
        r->index = quint32(i);
        r->id = QString::number(10000 + i);
        r->athlete = QStringLiteral("Firstname Surname %1").arg(i);
        r->age = QStringLiteral("U14");
        r->gender = QStringLiteral("F");
        r->club = QStringLiteral("Harbour AC");
        r->rfid = QStringLiteral("e2000017%1").arg(i, 8, 16, QLatin1Char('0'));
        r->sourceText = QStringLiteral("Finish");
        r->status = QStringLiteral("OK");
        r->lap = 1;
        r->time = quint32(600000 + i * 137);
        r->waveTime = r->time;
        r->placeOverall = quint16(i);
        race.timeRecords.append(r);
    }
    return race;
}

void BM_WriteRaceFile(benchmark::State &state)
{
    TvlmDrovoraFileConsolidatorForm store;
    const s_race_info race = makeRace(QStringLiteral("W%1").arg(state.range(0)), int(state.range(0)));
    for (auto _ : state)
        if (!store.SaveRaceFile(race))
            state.SkipWithError("write failed");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteRaceFile)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadRaceFile(benchmark::State &state)
{
    TvlmDrovoraFileConsolidatorForm store;
    const s_race_info race = makeRace(QStringLiteral("R%1").arg(state.range(0)), int(state.range(0)));
    if (!store.SaveRaceFile(race)) {
        state.SkipWithError("write failed");
        return;
    }
    const QString path = store.GetRaceFilePath(race, false);
    for (auto _ : state) {
        s_race_info back;
        if (!store.ReadFirstRaceBlock(path, back) || back.timeRecords.size() != state.range(0))
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(back.timeRecords.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadRaceFile)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// A day of N races of 50 records (race ids D000 ...), written fresh.
QByteArray writeDay(TvlmDrovoraFileConsolidatorForm &store, int races)
{
    QFile::remove(store.GetDayFilePath(QStringLiteral("12/12/2026")));
    for (int n = 0; n < races; ++n) {
        s_race_info race = makeRace(QStringLiteral("D%1").arg(n, 3, 10, QLatin1Char('0')), 50);
        if (!store.SaveRaceToDayFile(race))
            return QByteArray();
    }
    QFile day(store.GetDayFilePath(QStringLiteral("12/12/2026")));
    return day.open(QIODevice::ReadOnly) ? day.readAll() : QByteArray();
}

// The race screen saving a new race (no file entry) into a day of N races:
// each iteration saves one more race, and the day file is then put back as
// it was (not timed), so every save meets a day of N races.
void BM_SaveNewRaceToDayFile(benchmark::State &state)
{
    TvlmDrovoraFileConsolidatorForm store;
    const QByteArray day = writeDay(store, int(state.range(0)));
    if (day.isEmpty()) {
        state.SkipWithError("day file write failed");
        return;
    }
    const QString path = store.GetDayFilePath(QStringLiteral("12/12/2026"));
    int n = 0;
    for (auto _ : state) {
        s_race_info race = makeRace(QStringLiteral("N%1").arg(n++), 50);
        if (!store.SaveRaceToDayFile(race))
            state.SkipWithError("day file write failed");
        state.PauseTiming();
        QFile back(path);
        if (!back.open(QIODevice::WriteOnly | QIODevice::Truncate) || back.write(day) != day.size())
            state.SkipWithError("day file not put back");
        back.close();
        store.StampFileInfo(*race.fileEntry);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SaveNewRaceToDayFile)->Arg(10)->Arg(50)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// A race of a day of N races saved again, as the race screen does after an
// upload and the saved-events screen after an edit: its block is replaced,
// every other block is copied as it stands.
void BM_SaveRaceToDayFile(benchmark::State &state)
{
    TvlmDrovoraFileConsolidatorForm store;
    const int races = int(state.range(0));
    if (writeDay(store, races).isEmpty()) {
        state.SkipWithError("day file write failed");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        s_race_info race = makeRace(QStringLiteral("D%1").arg(n++ % races, 3, 10, QLatin1Char('0')), 50);
        if (!store.SaveRaceToDayFile(race))
            state.SkipWithError("day file write failed");
    }
}
BENCHMARK(BM_SaveRaceToDayFile)->Arg(10)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Everything is written below a temporary home, never the user's own.
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    QDir(home.path()).mkpath(QStringLiteral("Documents"));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral(".local/share"))));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

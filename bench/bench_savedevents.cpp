// The saved-events screen loading a day: reading the day file of 50, 200
// and 500 races of 20 to 100 time records each through the file store,
// numbering the heats and building the race list's texts and icons.
// Figures only (races per second). Also the recalculation of one shown
// race of 500, 2,000 and 5,000 records (aim: 5,000 well under 0.2 s), and
// the day summary of 50, 100 and 200 races of 50 results in each grouping (aim:
// 200 races under 0.5 s in the release build; the time should grow with the
// results, not faster).
#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "savedevents/SavedRaceTimes.h"
#include "savedevents/SavedSummaryGrid.h"
#include "savedevents/vlmDrovoraSavedEvents.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

s_race_info makeRace(int n, int records)
{
    s_race_info race;
    race.raceId = QStringLiteral("Race-%1").arg(n, 3, 10, QLatin1Char('0'));
    race.date = QStringLiteral("12/12/2026");
    race.time = QStringLiteral("10:%1:00").arg(n % 60, 2, 10, QLatin1Char('0'));
    race.event = n % 2 ? QStringLiteral("800m") : QStringLiteral("1500m");
    race.heat = QStringLiteral("Heat");
    race.division = QStringLiteral("A");
    race.age = QStringLiteral("U%1").arg(10 + 2 * (n % 4));
    race.gender = n % 3 ? QStringLiteral("M") : QStringLiteral("F");
    race.raceType = 1;
    for (int i = 1; i <= records; ++i) {
        auto r = NewTimeRecord();
        r->index = quint32(i);
        r->id = QString::number(10000 + i);
        r->athlete = QStringLiteral("Firstname Surname %1").arg(i);
        r->age = race.age;
        r->gender = race.gender;
        r->status = QStringLiteral("OK");
        r->lap = 1;
        r->time = quint32(600000 + i * 137);
        r->waveTime = r->time;
        r->uploaded = quint8(i % 2);
        race.timeRecords.append(r);
    }
    return race;
}

// A fresh store each round, so every load reads the day file.
void BM_LoadSavedDay(benchmark::State &state)
{
    const int races = int(state.range(0));
    QDir(GetCurrentPackFolder()).removeRecursively();
    {
        TvlmDrovoraFileConsolidatorForm writer;
        for (int n = 0; n < races; ++n) {
            s_race_info race = makeRace(n, 20 + (n * 37) % 81);
            if (!writer.SaveRaceToDayFile(race)) {
                state.SkipWithError("day file not written");
                return;
            }
        }
    }
    TvlmDrovoraSavedEventsForm form;
    for (auto _ : state) {
        state.PauseTiming();
        delete vlmDrovoraFileConsolidatorForm;
        vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm;
        state.ResumeTiming();
        form.FillDayList();
        if (form.ComboBoxRace->count() != races + TvlmDrovoraSavedEventsForm::FixedEntries)
            state.SkipWithError("races missing");
    }
    state.SetItemsProcessed(state.iterations() * races);
}
BENCHMARK(BM_LoadSavedDay)->Arg(50)->Arg(200)->Arg(500)->Unit(benchmark::kMillisecond);

// Recalculating a shown pack race: wave times, laps, latest times, places
// and marks of every record. Members pass the finish and two checkpoints up
// to three laps each, in arrival order.
void BM_RecalculateSavedRace(benchmark::State &state)
{
    const int count = int(state.range(0));
    TriggerList list;
    const int members = std::max(1, count / 9);
    for (int i = 0; i < count; ++i) {
        auto r = NewTimeRecord();
        const int member = i % members;
        r->index = quint32(i + 1);
        r->id = QString::number(1000 + member);
        r->athlete = QStringLiteral("Member %1").arg(member);
        r->age = QStringLiteral("U%1").arg(10 + 2 * (member % 4));
        r->gender = member % 2 ? QStringLiteral("M") : QStringLiteral("F");
        r->course = member % 3 ? QStringLiteral("5k") : QStringLiteral("10k");
        r->category = r->age;
        r->event = QStringLiteral("5000m");
        r->status = QStringLiteral("OK");
        r->source = quint32((i / members) % 3);
        r->time = quint32(60000 + i * 97 + (member * 7919) % 5000);
        r->waveTime = r->time;
        list.append(r);
    }
    s_saved_race_calc calc;
    calc.day = QDate(2026, 12, 12);
    for (auto _ : state)
        CalculateSavedLapsAndPlaces(list, calc);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_RecalculateSavedRace)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

// The day summary: races of 50 complete results over eight events, six age
// groups and both genders, built in one grouping (1 event, 2 age/gender,
// 3 race).
void BM_BuildDaySummary(benchmark::State &state)
{
    const int races = int(state.range(0));
    const int grouping = int(state.range(1));
    QList<RaceInfoRef> day;
    for (int n = 0; n < races; ++n) {
        auto race = std::make_shared<s_race_info>(makeRace(n, 50));
        const QString event = QStringLiteral("%1m").arg(100 * (1 + n % 8));
        for (int i = 0; i < race->timeRecords.size(); ++i) {
            const TriggerRef &r = race->timeRecords[i];
            r->event = event;
            r->age = QStringLiteral("U%1").arg(10 + 2 * ((n + i) % 6));
            r->gender = (n + i) % 2 ? QStringLiteral("M") : QStringLiteral("F");
            r->club = QStringLiteral("Club %1").arg(i % 7);
            r->placeOverall = quint16(i + 1);
            r->placeCategory = quint16(i / 12 + 1);
            // Results of different races interleave within a group.
            r->time = quint32(600000 + ((n * 7919 + i * 104729) % 300000));
        }
        day << race;
    }
    TSavedSummaryGrid grid;
    for (auto _ : state)
        if (!grid.BuildSummaryGrid(day, grouping))
            state.SkipWithError("no summary built");
    state.SetItemsProcessed(state.iterations() * races * 50);
    state.counters["rows"] = double(grid.RowCount());
}
BENCHMARK(BM_BuildDaySummary)
    ->ArgsProduct({{50, 100, 200}, {1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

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
    il = new Til;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete vlmDrovoraFileConsolidatorForm;
    return 0;
}

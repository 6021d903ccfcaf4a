// Figures for the saved-events exports and team points on a day of 10,000
// results: flattening the grouped day summary and writing the workbook, and
// scoring the teams of the day's results with their totals.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "core/SpreadsheetIO.h"
#include "racefiles/GroupedGridExport.h"
#include "savedevents/PointsTeams.h"

namespace {

// Both data sets cycle through these arrays by index, so changing a length also means changing the
// matching modulus (5, 4 or 2) below.
const char *const Events[] = {"100m", "200m", "800m", "1500m", "Long Jump"};
const char *const Ages[] = {"U10", "U12", "U14", "U16"};
const char *const Genders[] = {"F", "M"};

// The day summary grouped by event, age and gender, as the screen holds it.
std::unique_ptr<THVStringGrid> groupedSummary(int results)
{
    auto grid = std::make_unique<THVStringGrid>();
    grid->FixedRows = 1;
    grid->SetColCount(20);
    // Row 0 is the fixed heading row, so result i lands in row i + 1.
    grid->SetRowCount(results + 1);
    // One heading for each of the 20 columns, since the loop below indexes the list by column. The
    // columns that hold event, age and gender have blank headings.
    const QStringList heads{"",     "",      "",    "",       "",       "", "Race", "Time", "ID", "Name",
                            "Club", "Place", "AG#", "Result", "Extras", "", "",     "",     "",   ""};
    for (int c = 0; c < 20; ++c)
        grid->SetCells(c, 0, heads.at(c));
    for (int i = 0; i < results; ++i) {
        const int r = i + 1;
        grid->SetCells(6, r, QStringLiteral("R%1").arg(i % 40, 7, 10, QLatin1Char('0')));
        grid->SetCells(7, r, QStringLiteral("10:00:00"));
        grid->SetCells(8, r, QString::number(1000 + i));
        grid->SetCells(9, r, QStringLiteral("Runner %1").arg(i));
        grid->SetCells(10, r, QStringLiteral("Club %1").arg(i % 20));
        grid->SetCells(11, r, QString::number(i % 30 + 1));
        grid->SetCells(12, r, QString::number(i % 10 + 1));
        // Seconds are padded to two digits and stay within 0 to 59: i = 65 gives "1:05.000".
        grid->SetCells(13, r, QStringLiteral("1:%1.000").arg(i % 60, 2, 10, QLatin1Char('0')));
        // Event, age and gender repeat together every 20 rows, so 10,000 results form 20
        // combinations of 500 rows each, interleaved rather than already in group order.
        grid->SetCells(1, r, QString::fromLatin1(Events[i % 5]));
        grid->SetCells(3, r, QString::fromLatin1(Ages[i % 4]));
        grid->SetCells(4, r, QString::fromLatin1(Genders[i % 2]));
    }
    // Grouping comes after the fill; the second arguments are the columns filled above with event,
    // age and gender.
    grid->Group(1, 1);
    grid->SubGroup(2, 3);
    grid->SubGroup(3, 4);
    return grid;
}

void BM_SummaryExport(benchmark::State &state)
{
    auto grid = groupedSummary(int(state.range(0)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("summary.xlsx"));
    // The grid is built once outside the timed loop; flattening and writing are both timed, and
    // each pass writes to the same path.
    for (auto _ : state) {
        const SpreadsheetIO::Sheet sheet = GroupedGridExport::FlattenSummary(grid.get(), 1, 13);
        QString error;
        if (!SpreadsheetIO::writeXlsxSheets(path, {sheet}, error))
            state.SkipWithError(qPrintable(error));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SummaryExport)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_TeamPoints(benchmark::State &state)
{
    s_race_info race;
    race.raceId = QStringLiteral("R0000001");
    for (int i = 0; i < state.range(0); ++i) {
        auto r = NewTimeRecord();
        r->club = QStringLiteral("Club %1").arg(i % 20);
        r->age = QString::fromLatin1(Ages[i % 4]);
        // Dividing by 4 first keeps gender independent of age: eight consecutive results cover all
        // eight pairs, where i % 2 would tie each age to one gender.
        r->gender = QString::fromLatin1(Genders[(i / 4) % 2]);
        r->athlete = QStringLiteral("Runner %1").arg(i);
        // Blocks of 160 results share a place, so 10,000 results give places 1 to 63.
        r->placeActual = quint16(i / 160 + 1);
        // Times are spread over 60000 to 359999 without repeats, as 7919 and 300000 share no
        // factor: i = 38 gives 60922. The int product overflows once i passes 271,181.
        r->time = quint32(60000 + (i * 7919) % 300000);
        race.timeRecords << r;
    }
    for (auto _ : state) {
        const QList<PointsTeams::TeamRow> rows = PointsTeams::RaceTeams(race, 3, 5, PointsTeams::View::Team);
        benchmark::DoNotOptimize(PointsTeams::TeamTotals(rows, 5));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TeamPoints)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The platform and home variables must be set before QApplication and the settings form are
    // constructed, so that both start from the temporary home.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    QApplication app(argc, argv);
    TRegForm = new TTRegForm();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

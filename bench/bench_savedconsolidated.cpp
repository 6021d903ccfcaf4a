// The consolidated view of a saved race: 100, 500 (and 1,000) members over
// two checkpoints and the finish for ten laps (30 passings each), built from
// the member groups with splits, final places and the default sort, and
// sorted again by a passing column as a header click does. Figures only.
#include "core/Registry.h"
#include "racescreen/vlmDrovora.h"
#include "savedevents/SavedConsolidatedModel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int Laps = 10;
constexpr int HighestSource = 2; // two checkpoints and the finish

// Each member gets one group whose records run lap by lap and, within a lap, checkpoint 1,
// checkpoint 2, finish, so its times only rise.
QList<s_member_group> makeGroups(int members)
{
    QList<s_member_group> groups;
    for (int m = 0; m < members; ++m) {
        auto member = std::make_shared<s_member_data>();
        member->membershipnumber = QString::number(1000 + m);
        member->firstname = QStringLiteral("Member");
        member->surname = QString::number(m);
        // The age group repeats every four members (U10, U12, U14, U16) and gender every two, so
        // U10 and U14 are all F, U12 and U16 all M; the course splits each of these again, as
        // every third member is on 10k.
        member->agegroup = QStringLiteral("U%1").arg(10 + 2 * (m % 4));
        member->gender = m % 2 ? QStringLiteral("M") : QStringLiteral("F");
        s_member_group g{member, {}};
        for (int lap = 1; lap <= Laps; ++lap)
            for (int point = 1; point <= HighestSource + 1; ++point) {
                auto r = NewTimeRecord();
                r->id = member->membershipnumber;
                r->athlete = member->firstname + QLatin1Char(' ') + member->surname;
                r->age = member->agegroup;
                r->gender = member->gender;
                r->course = m % 3 ? QStringLiteral("5k") : QStringLiteral("10k");
                r->category = r->age;
                r->status = QStringLiteral("OK");
                // The finish is source 0 but comes last in a lap, so point 3 maps to 0 while 1 and
                // 2 stay.
                r->source = quint32(point == HighestSource + 1 ? 0 : point);
                r->lap = quint32(lap);
                // Points lie 60000 apart and the member's offset stays below 50000, so all members
                // pass one point before any reaches the next. Member 1 at the finish of lap 2 gets
                // 60000 * 6 + 7919 = 367919.
                r->time = quint32(60000 * ((lap - 1) * (HighestSource + 1) + point) + (m * 7919) % 50000);
                r->waveTime = r->time;
                g.times.append(r);
            }
        groups.append(g);
    }
    return groups;
}

void BM_BuildConsolidated(benchmark::State &state)
{
    const QList<s_member_group> groups = makeGroups(int(state.range(0)));
    SavedConsolidatedModel model;
    for (auto _ : state)
        model.Build(groups, HighestSource, true);
    // Counted in passings: 100 members make 3000 items an iteration.
    state.SetItemsProcessed(state.iterations() * state.range(0) * Laps * (HighestSource + 1));
}
BENCHMARK(BM_BuildConsolidated)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SortConsolidated(benchmark::State &state)
{
    const QList<s_member_group> groups = makeGroups(int(state.range(0)));
    SavedConsolidatedModel model;
    model.Build(groups, HighestSource, true);
    // Read after Build, since the columns depend on the laps found in the groups.
    const int col = model.columnCount() - 1; // the last lap's finish
    bool ascending = true;
    for (auto _ : state) {
        model.SortRows(col, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        // Flipped so that no later iteration sorts rows already in the order asked for.
        ascending = !ascending;
    }
    // Counted in members here, not passings, so the rate doesn't compare with the build's.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortConsolidated)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // Set before the application and the settings form exist, so that paths they take from the
    // environment lie in the temporary home.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TRegForm = new TTRegForm();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Figures for the consolidated lap grid: a full build from the member groups
// of a large race (members x laps x passing places).

#include "RaceBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/ConsolidatedGridModel.h"
#include "racescreen/vlmDrovoraConsolidatedGrid.h"

namespace {

// Members, laps and sources (checkpoints + the finish) of the race.
std::unique_ptr<TvlmDrovoraForm> MakeRace(int members, int laps, int sources)
{
    // The settings are in place before the form is built. One source is the finish, so 4 sources
    // mean 3 checkpoints.
    TRegForm->RFIDLayout = 3;
    TRegForm->RFIDCheckpoints = sources - 1;
    auto form = std::make_unique<TvlmDrovoraForm>();
    form->resize(1600, 900);
    for (int i = 0; i < members; ++i) {
        auto m = std::make_shared<s_member_data>();
        m->membershipnumber = QString::number(1000 + i);
        m->firstname = QStringLiteral("Runner");
        m->surname = m->membershipnumber;
        m->gender = (i % 2) ? QStringLiteral("M") : QStringLiteral("F");
        m->Course = QStringLiteral("10K");
        // Six categories against two genders: i % 6 keeps the parity of i, so C0, C2 and C4 are
        // all F and the others all M.
        m->Category = QStringLiteral("C%1").arg(i % 6);
        s_member_group group{m, {}};
        quint32 t = 0;
        for (int lap = 1; lap <= laps; ++lap)
            for (int s = 1; s <= sources; ++s) {
                // Each step adds 60,000 to 89,999, so a member's times always rise. For i = 0, lap
                // 1, the first two steps are 60,148 and 60,165, giving t = 60,148 and then
                // 120,313.
                t += quint32(60000 + (i * 7919 + lap * 131 + s * 17) % 30000);
                TriggerRef r = NewTimeRecord();
                MemberDataToTrigger(*m, *r);
                // The last source of a lap is stored as 0, the finish: with 4 sources the order is
                // 1, 2, 3, 0.
                r->source = quint32(s == sources ? 0 : s);
                r->lap = quint32(lap);
                r->time = t;
                // The average over the laps so far, not the time since the previous lap.
                r->lapTime = qint32(t / quint32(lap));
                r->status = QStringLiteral("OK");
                group.times << r;
            }
        form->Engine.MemberGroups << group;
    }
    // Built once here, so the timed passes measure rebuilding a grid that is already filled.
    form->Consolidated->BuildConsolidatedGrid();
    return form;
}

void BM_BuildConsolidatedGrid(benchmark::State &state)
{
    auto form = MakeRace(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    for (auto _ : state)
        form->Consolidated->BuildConsolidatedGrid();
    state.counters["columns"] = form->Consolidated->GetConsolidatedGrid()->Rows()->columnCount();
    // Items are passings: 500 members x 10 laps x 4 sources make 20,000 a pass.
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1) * state.range(2));
}
BENCHMARK(BM_BuildConsolidatedGrid)->Args({500, 10, 4})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunRaceBenchmarks(argc, argv);
}

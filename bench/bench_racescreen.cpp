// Figures for showing the race screen: from the show request to the window
// laid out with its grid rebuilt, with 500 time records in the CURRENT race.

#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "racescreen/vlmDrovora.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

void BM_ShowRaceScreen(benchmark::State &state)
{
    // The forms built below stay for the whole process (the settings store
    // among them): their home must stay as long, across every run.
    static QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    PlatformClock::useSystem();
    TRegForm = new TTRegForm();
    il = new Til();
    vlmMemberDataForm = new TvlmMemberDataForm();
    vlmLog = new TvlmLog();
    vlmSettingsForm = new TvlmSettingsForm();
    vlmSharedRaceForm = new TvlmSharedRaceForm();
    TRegForm->RFIDLayout = 1; // pack: one grid row per record

    auto form = std::make_unique<TvlmDrovoraForm>();
    vlmDrovoraForm = form.get();
    form->InitialiseOnce();
    const int records = int(state.range(0));
    for (int i = 0; i < records; ++i) {
        TriggerRef r = NewTimeRecord();
        r->id = QString::number(1000 + i % 250);
        r->athlete = QStringLiteral("Runner ") + r->id;
        r->gender = (i % 2) ? QStringLiteral("M") : QStringLiteral("F");
        r->age = QStringLiteral("U%1").arg(10 + 2 * (i % 5));
        r->status = QStringLiteral("OK");
        r->time = quint32(300000 + (i * 7919) % 1200000);
        r->row = quint32(i + 1);
        form->Engine.TimeLists[0] << r;
    }
    form->Records->RecalculateTimes();

    for (auto _ : state) {
        form->show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        form->hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["records"] = double(form->Engine.TimeLists[0].size());
    state.counters["grid_rows"] = double(form->RaceGrid()->rowCount());
    form.reset();
    // The settings store writes into the temporary home, so it goes first.
    delete TRegForm;
    TRegForm = nullptr;
}

} // namespace

BENCHMARK(BM_ShowRaceScreen)->Arg(500)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

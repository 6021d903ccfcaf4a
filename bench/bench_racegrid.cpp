// Figures for the race grid on large races: a full rebuild from the time
// list, the source filter over every row, and a new record until its row is
// painted; the race sheet a save prints, until it is printed.

#include "RaceBenchMain.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPrinter>
#include <QRegion>
#include <QTemporaryDir>

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "race/RaceGridModel.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceSaving.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmDrovoraRaceGridProxy.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"

#include <ctime>

namespace {

// A running Pack race whose CURRENT list holds `count` records, shown in its grid.
std::unique_ptr<TvlmDrovoraForm> MakeRace(int count)
{
    TRegForm->RFIDLayout = 1;
    auto form = std::make_unique<TvlmDrovoraForm>();
    TvlmRaceGridView *grid = form->Grids->RaceGridView();
    grid->setParent(nullptr);
    grid->resize(1600, 900);
    grid->show();
    form->ShowRaceGrid();
    s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
    race.racing = true;
    race.state = RACE_STATE_IN_PROGRESS;
    race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock()) - 4000000;
    form->UpdateRaceStatus();
    for (int i = 0; i < count; ++i) {
        TriggerRef r = NewTimeRecord();
        r->id = QString::number(1000 + i);
        r->athlete = QStringLiteral("Runner ") + r->id;
        r->gender = (i % 2) ? QStringLiteral("M") : QStringLiteral("F");
        r->age = QStringLiteral("U%1").arg(10 + 2 * (i % 5));
        r->status = QStringLiteral("OK");
        r->source = quint32(i % 3 == 0 ? 1 : 0);
        r->time = quint32(300000 + (i * 7919) % 120000);
        r->row = quint32(form->Engine.TimeLists[0].size() + 1);
        form->Engine.TimeLists[0] << r;
    }
    form->Records->RecalculateTimes();
    form->RebuildRaceGrid();
    // The records went into the list behind the engine's back: its place
    // index is filed now, once, not by the first timed record (a whole
    // race's filing spread over the iterations made the big races look as
    // though every record cost more).
    form->Engine.CurrentPlaces();
    return form;
}

void BM_RebuildRaceGrid(benchmark::State &state)
{
    auto form = MakeRace(int(state.range(0)));
    for (auto _ : state)
        form->RebuildRaceGrid();
    state.SetItemsProcessed(state.iterations() * form->Engine.TimeLists[0].size());
}
BENCHMARK(BM_RebuildRaceGrid)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_FilterRaceGridRows(benchmark::State &state)
{
    auto form = MakeRace(int(state.range(0)));
    TvlmRaceGridView *grid = form->Grids->RaceGridView();
    bool hideFinish = false;
    for (auto _ : state) {
        hideFinish = !hideFinish;
        grid->SourceFilterStates[1] = hideFinish ? Qt::Unchecked : Qt::Checked;
        form->Grids->FilterRaceGridRows();
    }
    state.SetItemsProcessed(state.iterations() * form->Engine.TimeLists[0].size());
}
BENCHMARK(BM_FilterRaceGridRows)->Arg(5000)->Unit(benchmark::kMillisecond);

// Notes what a widget paints.
class PaintWatch : public QObject
{
  public:
    QRegion Painted;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            Painted += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// The event loop's turns until `done` holds (at most a few: the grid's
// deferred follow and the paint it asks for are each a posted event).
template <typename Done> bool TurnUntil(Done done)
{
    for (int turn = 0; turn < 8 && !done(); ++turn)
        QCoreApplication::processEvents();
    return done();
}

// The race's grid shown at its last rows, laid out and painted.
TvlmRaceGridView *AtItsLastRows(TvlmDrovoraForm &form)
{
    TvlmRaceGridView *grid = form.Grids->RaceGridView();
    grid->scrollToBottom();
    TurnUntil([] { return false; });
    return grid;
}

// A typed ID arriving until its row is in the grid, the grid kept it in
// sight (it was at its last rows) and painted it, as the screen's thread
// does it: the event loop turns after the record, as in the program.
void BM_NewRecordShown(benchmark::State &state)
{
    auto form = MakeRace(int(state.range(0)));
    TvlmRaceGridView *grid = AtItsLastRows(*form);
    PaintWatch watch;
    grid->viewport()->installEventFilter(&watch);
    for (auto _ : state) {
        watch.Painted = QRegion();
        form->ControlBar->EditID->setText(QStringLiteral("1500"));
        form->SubmitTypedID();
        const int last = grid->Proxy()->rowCount() - 1;
        const bool painted = TurnUntil([&] {
            const QRect row = grid->visualRect(grid->Proxy()->index(last, RaceGridCol::Athlete));
            return row.isValid() && grid->viewport()->rect().contains(row) && watch.Painted.contains(row);
        });
        if (!painted || last + 1 != form->Engine.TimeLists[0].size()) {
            state.SkipWithError("the new row is not shown");
            break;
        }
        state.PauseTiming();
        form->Records->DeleteTimeRecord(form->Engine.TimeLists[0].last());
        // A typed ID comes at a person's pace: rows coming quicker than the
        // grid's frames are followed together, a frame later.
        QElapsedTimer frame;
        frame.start();
        while (frame.elapsed() <= TvlmRaceGridView::FollowFrameMs || grid->FollowDue())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        state.ResumeTiming();
    }
}
// A set count of rows: each waits out a frame of the grid, untimed.
BENCHMARK(BM_NewRecordShown)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

// The grid's whole viewport painted again, as a frame after a burst of
// times paints it (every row in sight is new): the cells' drawing alone,
// into the window's backing store.
void BM_RaceGridRepaint(benchmark::State &state)
{
    auto form = MakeRace(int(state.range(0)));
    TvlmRaceGridView *grid = AtItsLastRows(*form);
    PaintWatch watch;
    grid->viewport()->installEventFilter(&watch);
    for (auto _ : state) {
        watch.Painted = QRegion();
        grid->viewport()->repaint();
        if (!watch.Painted.contains(grid->viewport()->rect())) {
            state.SkipWithError("the grid was not painted whole");
            break;
        }
    }
    state.counters["rows_in_sight"] = grid->rowAt(grid->viewport()->height() - 1) - grid->rowAt(0) + 1;
}
BENCHMARK(BM_RaceGridRepaint)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The screen thread's own CPU time: a turn in wall-clock time on a loaded
// machine is mostly time waiting for a core.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The race sheet a save prints when "print after save" is set, from the
// race grid to a PDF file, one copy, after the sheet of the save before
// (whose rows are still in the print grid): the time of a run is until the
// sheet is printed; stall_ms is the longest single turn of the screen's
// thread meanwhile, stall_cpu_ms the longest turn in the thread's own CPU
// time. first_stall_ms and first_stall_cpu_ms are those of the first sheet
// of a race screen just made (the program's first, which also loads the
// fonts of the print, when one size is run alone).
void BM_RaceSheetLayout(benchmark::State &state)
{
    auto form = MakeRace(int(state.range(0)));
    // The screen's backup tick copies the whole race every 200 ms: a hold
    // of its own, measured with the saves, not the sheet's.
    form->Saving->TimerSave->stop();
    if (!vlmSettingsForm)
        vlmSettingsForm = new TvlmSettingsForm();
    QTemporaryDir dir;
    QPrinter *printer = vlmSettingsForm->SettingsPrinter;
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(dir.filePath(QStringLiteral("sheet.pdf")));
    TRegForm->PrintCopies = 1;
    const auto printSheet = [&](double &stallMs, double &stallCpuMs) {
        QElapsedTimer turn;
        double cpu = 0;
        const auto take = [&] {
            stallMs = std::max(stallMs, turn.nsecsElapsed() / 1e6);
            stallCpuMs = std::max(stallCpuMs, threadCpuMs() - cpu);
        };
        turn.start();
        cpu = threadCpuMs();
        form->Printing->PrintRaceSheet();
        take();
        while (form->Printing->RaceSheetPending()) {
            turn.restart();
            cpu = threadCpuMs();
            QCoreApplication::processEvents();
            take();
        }
    };
    // The screen draws its grid of the race first, as it has long before
    // any save: that first layout and paint (40-110 ms) is the screen's,
    // and was taken for the first sheet's when the sheet came first.
    TurnUntil([] { return false; });
    double firstStallMs = 0;
    double firstStallCpuMs = 0;
    printSheet(firstStallMs, firstStallCpuMs);
    double stallMs = 0;
    double stallCpuMs = 0;
    for (auto _ : state)
        printSheet(stallMs, stallCpuMs);
    if (QFileInfo(printer->outputFileName()).size() == 0)
        state.SkipWithError("no sheet printed");
    state.counters["stall_ms"] = stallMs;
    state.counters["stall_cpu_ms"] = stallCpuMs;
    state.counters["first_stall_ms"] = firstStallMs;
    state.counters["first_stall_cpu_ms"] = firstStallCpuMs;
    state.SetItemsProcessed(state.iterations() * form->Engine.TimeLists[0].size());
}
BENCHMARK(BM_RaceSheetLayout)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The whole race's recount a save runs before its files are written (laps,
// places and every record's personal-best and record marks), on the
// screen's thread.
void BM_RecountBeforeSave(benchmark::State &state)
{
    if (!vlmPersonalBestForm)
        vlmPersonalBestForm = new TvlmPersonalBestForm();
    if (!vlmCentreRecordsForm)
        vlmCentreRecordsForm = new TvlmCentreRecordsForm();
    auto form = MakeRace(int(state.range(0)));
    for (auto _ : state)
        form->Records->RecountPlaces();
    state.SetItemsProcessed(state.iterations() * form->Engine.TimeLists[0].size());
}
BENCHMARK(BM_RecountBeforeSave)->Arg(10000)->Arg(60000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return RunRaceBenchmarks(argc, argv);
}

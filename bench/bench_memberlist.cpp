// The settings screen's Member List at 1,000 / 20,000 / 200,000 members:
// what RefreshMemberGrid costs the screen (the start-up's, the login's and
// the download's call, and each showing of the screen), a sort by a title
// click (number, name), arming a row of the tag assignment, painting the
// shown rows, and the process's peak memory with the member list built.
// The rows are ordered on a worker thread: the time of a run is until the
// new order is shown; stall_ms is the longest the screen's thread was held
// in one go (the call itself, or one turn of the event loop that applies
// the result), the worst of all runs, in wall-clock time; stall_cpu_ms is
// the same hold in the thread's own CPU time (without the waits for a core). A refresh is shown when the rows and
// the recording sheets' labels (read in slices) are both done. The start-up
// read of member_list.dat is timed until the store has the members, with
// the settings screen's refresh that follows it; each read comes after the
// store was cleared, as for another centre's files.
// Run one size per process for the memory figure:
//   bench_memberlist --benchmark_filter='/200000'

#include "BigCentreMembers.h"
#include "HeapInUse.h"
#include "ProcessStatus.h"
#include "core/Registry.h"
#include "core/TimeSlicer.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/MemberNameCompleter.h"
#include "members/MemberNameListModel.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/PlatformMemory.h"
#include "racescreen/CSVGated.h"
#include "racescreen/MemberStatusModel.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraMemberGrid.h"
#include "racescreen/vlmMemberStatus.h"
#include "radio/vlmSharedRace.h"
#include "settings/SettingsMemberLabelScan.h"
#include "settings/SettingsMemberListBox.h"
#include "settings/SettingsPeripherals.h"
#include "settings/SettingsRecordingSheetsBox.h"
#include "settings/vlmSettings.h"
#include "stations/vlmMemberCheckInStatus.h"
#include "web/vlmWeb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>

#include <ctime>
#include <thread>
#include <unordered_set>

#include <sys/resource.h>

#include <memory>
#include <optional>

#include <benchmark/benchmark.h>

namespace {

// The store holding a big centre's members (BigCentreMembers.h).
void fillMembers(int count)
{
    vlmMemberDataForm->ClearMembers(false);
    // Built on a thread of its own, as the store's read and the download's
    // merge build a list: its records are not of the screen thread's heap.
    QList<s_member_data_ptr> members;
    std::thread build([&members, count] { members = BigCentreMembers(count); });
    build.join();
    vlmMemberDataForm->MemberList = std::move(members);
    vlmMemberDataForm->MemberCount = count;
    vlmMemberDataForm->RebuildIndexes();
    // member_list.dat written before the run, not in it.
    vlmMemberDataForm->FinishMemberListSave();
}

TvlmSettingsForm *form()
{
    static TvlmSettingsForm *f = [] {
        vlmSettingsForm = new TvlmSettingsForm;
        vlmSettingsForm->show();
        return vlmSettingsForm;
    }();
    return f;
}

// The Member List tab in front, as the user has it.
void showMemberList(TvlmSettingsForm *f)
{
    for (int i = 0; i < f->SettingsTabs->count(); ++i)
        if (f->SettingsTabs->tabText(i) == QLatin1String("Member List"))
            f->SettingsTabs->setCurrentIndex(i);
    QCoreApplication::processEvents();
}

// The screen thread's own CPU time: a hold in wall-clock time on a loaded
// machine is mostly time waiting for a core.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The longest single hold of the screen's thread while a request is
// answered, in wall-clock time and in the thread's own CPU time.
struct Hold
{
    double wallMs = 0;
    double cpuMs = 0;
    void take(const Hold &other)
    {
        wallMs = std::max(wallMs, other.wallMs);
        cpuMs = std::max(cpuMs, other.cpuMs);
    }
};

// Runs `request` on the screen's thread, then turns the event loop until
// the list has its new order; the longest single hold of the thread.
template <typename F> Hold untilShown(TvlmSettingsForm *f, F request)
{
    Hold worst;
    QElapsedTimer t;
    t.start();
    double cpu = threadCpuMs();
    request();
    QCoreApplication::processEvents();
    worst.take({t.nsecsElapsed() / 1e6, threadCpuMs() - cpu});
    // With the recording sheets' panel open its lists are made a turn after
    // the labels are read: that turn is waited for and measured too.
    const auto sheetsPending = [f] {
        return (f->SheetLabelScan && f->SheetLabelScan->Pending()) ||
               (f->SheetGridsStale && f->BoxRecordingSheets && f->BoxRecordingSheets->isVisible());
    };
    while (f->BoxMemberReport->Members->Pending() || sheetsPending() || vlmMemberDataForm->MergePending()) {
        QThread::usleep(200);
        t.restart();
        cpu = threadCpuMs();
        QCoreApplication::processEvents();
        worst.take({t.nsecsElapsed() / 1e6, threadCpuMs() - cpu});
    }
    return worst;
}

void report(benchmark::State &state, const Hold &hold)
{
    state.counters["stall_ms"] = hold.wallMs;
    state.counters["stall_cpu_ms"] = hold.cpuMs;
}

void BM_RefreshMemberGrid(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmSettingsForm *f = form();
    Hold stall;
    for (auto _ : state)
        stall.take(untilShown(f, [f] { f->RefreshMemberGrid(); }));
    report(state, stall);
    state.counters["rows"] = f->BoxMemberReport->MemberRowCount();
    state.counters["peak_mb"] = statusMb("VmHWM:");
    state.counters["rss_mb"] = statusMb("VmRSS:");
}
BENCHMARK(BM_RefreshMemberGrid)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Start-up: member_list.dat (as fillMembers saved it) read in the
// background and taken by the store, the screen refreshed after it. The
// recording sheets' panel is hidden, as it is at start-up and at a download
// (it shows on the Event List tab only), or open ("sheets_open": 1), when
// its lists are made again in the turn that reads the members' labels.
void readMemberListAtStartUp(benchmark::State &state, bool sheetsOpen)
{
    fillMembers(int(state.range(0)));
    TvlmSettingsForm *f = form();
    if (sheetsOpen)
        f->ShowAdvancedOptions();
    else
        f->HideAdvancedOptions();
    QCoreApplication::processEvents();
    state.counters["sheets_open"] = sheetsOpen;
    Hold stall;
    for (auto _ : state) {
        vlmMemberDataForm->ClearMembers(false);
        stall.take(untilShown(f, [] { vlmMemberDataForm->LoadMemberListInBackground(); }));
    }
    report(state, stall);
    state.counters["members"] = vlmMemberDataForm->MemberCount;
    state.counters["rows"] = f->BoxMemberReport->MemberRowCount();
    state.counters["peak_mb"] = statusMb("VmHWM:");
    state.counters["rss_mb"] = statusMb("VmRSS:");
    f->HideAdvancedOptions();
}

void BM_ReadMemberListAtStartUp(benchmark::State &state)
{
    readMemberListAtStartUp(state, false);
}
BENCHMARK(BM_ReadMemberListAtStartUp)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_ReadMemberListSheetsOpen(benchmark::State &state)
{
    readMemberListAtStartUp(state, true);
}
BENCHMARK(BM_ReadMemberListSheetsOpen)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The recording sheets' panel opened beside the Event List after the
// members were read with it hidden: its small lists are made then, one hold
// of the screen's thread (the time of a run).
void BM_RecordingSheetsPanelShown(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmSettingsForm *f = form();
    untilShown(f, [f] { f->RefreshMemberGrid(); });
    for (auto _ : state) {
        state.PauseTiming();
        f->HideAdvancedOptions();
        f->RebuildRecordingSheetSelection(false);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        f->ShowAdvancedOptions();
        QCoreApplication::processEvents();
    }
    state.counters["lists"] = f->SheetGrids.size();
    f->HideAdvancedOptions();
}
BENCHMARK(BM_RecordingSheetsPanelShown)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SortByTitle(benchmark::State &state)
{
    fillMembers(int(state.range(1)));
    TvlmSettingsForm *f = form();
    untilShown(f, [f] { f->RefreshMemberGrid(); });
    Hold stall;
    for (auto _ : state)
        stall.take(untilShown(f, [f, col = int(state.range(0))] { f->BoxMemberReport->SortByTitle(col); }));
    report(state, stall);
    state.counters["peak_mb"] = statusMb("VmHWM:");
}
BENCHMARK(BM_SortByTitle)
    ->ArgsProduct({{SettingsMemberListBox::ColNumber, SettingsMemberListBox::ColName}, {1000, 20000, 200000}})
    ->Unit(benchmark::kMillisecond);

void BM_ArmRowAndRepaint(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmSettingsForm *f = form();
    untilShown(f, [f] { f->RefreshMemberGrid(); });
    showMemberList(f);
    int row = 0;
    for (auto _ : state) {
        row = (row + 7919) % int(state.range(0));
        f->BoxMemberReport->ShowArmedRow(row);
        f->BoxMemberReport->MemberReportGrid->viewport()->repaint();
    }
}
BENCHMARK(BM_ArmRowAndRepaint)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMicrosecond);

// A member's club ("name":0) or name ("name":1) changed in the settings
// screen's Member List (the cell's edit done): member_list.dat written again,
// and for a name (as for a tag the assignment takes) the lookups built again
// first. stall_ms is the longest hold of the screen's thread until the file
// is written.
void BM_MemberEditedInSettings(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmSettingsForm *f = form();
    untilShown(f, [f] { f->RefreshMemberGrid(); });
    const QString path = vlmMemberDataForm->MemberListPath();
    Hold stall;
    int row = 0;
    for (auto _ : state) {
        row = (row + 7919) % int(state.range(0));
        const bool byName = state.range(1) == 1;
        const QString text = byName ? QStringLiteral("Surname%1, First").arg(state.iterations())
                                    : QStringLiteral("Club %1").arg(state.iterations());
        stall.take(untilShown(f, [f, row, text, byName] {
            f->MemberReportGridEditCellDone(row, byName ? SettingsMemberListBox::ColName : SettingsMemberListBox::ColClub,
                                            text);
        }));
        while (vlmMemberDataForm->MemberListSavePending()) {
            QThread::usleep(200);
            QElapsedTimer t;
            t.start();
            const double cpu = threadCpuMs();
            QCoreApplication::processEvents();
            stall.take({t.nsecsElapsed() / 1e6, threadCpuMs() - cpu});
        }
    }
    report(state, stall);
    state.counters["file_mb"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_MemberEditedInSettings)
    ->ArgsProduct({{1000, 20000, 200000}, {0, 1}})
    ->ArgNames({"", "name"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The screens' own passes over every member, each one hold of the screen's
// thread (the time of a run): the wave times rebuilt (after each read and
// download) and, at any size, the settings screen's look at the serial
// ports (twice a second while it shows).
void BM_RefreshWaveTimes(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmSettingsForm *f = form();
    for (auto _ : state)
        f->RefreshWaveTimes();
}
BENCHMARK(BM_RefreshWaveTimes)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The gated race screen shown (its age-group and gender boxes among the
// rest). The time of a run is until the names the athlete editors complete
// from are all made; stall_ms is the longest single hold of the screen's thread
// (the show itself, or one slice of names), the worst of all runs.
void BM_GatedScreenShown(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    static ThvGatedFile *screen = new ThvGatedFile;
    Hold stall;
    for (auto _ : state) {
        QElapsedTimer t;
        t.start();
        double cpu = threadCpuMs();
        screen->FormShow();
        stall.take({t.nsecsElapsed() / 1e6, threadCpuMs() - cpu});
        const MemberNameListModel *names = screen->findChild<MemberNameListModel *>();
        while (names && names->Pending()) {
            t.restart();
            cpu = threadCpuMs();
            QCoreApplication::processEvents();
            stall.take({t.nsecsElapsed() / 1e6, threadCpuMs() - cpu});
        }
    }
    report(state, stall);
}
BENCHMARK(BM_GatedScreenShown)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A first letter typed into a gated race grid's athlete editor, its
// completer made as the editor's is: every name of the list is read for it
// (a letter no name starts with, the worst case; the next letters read only
// the names the first one matched).
// The screen's model of the store, its names all made ("made": 1), or just
// shown, its names made as they are read ("made": 0).
void BM_GatedNameTyped(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    MemberNameListModel model;
    model.Show(vlmMemberDataForm->MemberList);
    if (state.range(1)) {
        while (model.Pending())
            QCoreApplication::processEvents();
    } else {
        model.Maker->Stop();
    }
    for (auto _ : state) {
        MemberNameCompleter completer(&model);
        completer.setCompletionPrefix(QStringLiteral("x"));
        benchmark::DoNotOptimize(completer.completionCount());
    }
}
BENCHMARK(BM_GatedNameTyped)
    ->ArgsProduct({{1000, 20000, 200000}, {0, 1}})
    ->ArgNames({"members", "made"})
    ->Unit(benchmark::kMillisecond);

// The race screens' other member boxes, each one hold of the screen's
// thread (the time of a run): the race grid's member pick list filled as an
// athlete cell's editor opens, and the member status window filled as it
// shows. Figures only.
void BM_RaceMemberPickListFilled(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmMemberGrid grid;
    for (auto _ : state)
        grid.FillMemberGrid(QString(), QString());
    state.counters["rows"] = grid.MemberCount();
}
BENCHMARK(BM_RaceMemberPickListFilled)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Each letter typed filters the filled list: "9" keeps about a third.
void BM_RaceMemberPickListSearched(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmMemberGrid grid;
    grid.FillMemberGrid(QString(), QString());
    for (auto _ : state)
        grid.SearchMemberGrid(QStringLiteral("9"));
    state.counters["shown"] = grid.ShownRowCount();
}
BENCHMARK(BM_RaceMemberPickListSearched)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// One request to a shown window, then the turns of the event loop until
// its rows have the request's result (read in slices, ordered on a worker)
// and one turn more that lays it out and paints it: the longest single
// hold of the screen's thread.
template <typename F> Hold heldUntilIn(const MemberStatusModel *rows, F request)
{
    Hold worst;
    QElapsedTimer t;
    t.start();
    double cpu = threadCpuMs();
    request();
    QCoreApplication::processEvents();
    worst.take({t.nsecsElapsed() / 1e6, threadCpuMs() - cpu});
    bool last = false;
    while (!last) {
        last = !rows->Pending();
        if (!last)
            QThread::usleep(200);
        t.restart();
        cpu = threadCpuMs();
        QCoreApplication::processEvents();
        worst.take({t.nsecsElapsed() / 1e6, threadCpuMs() - cpu});
    }
    return worst;
}

// The time of a run is until the rows are in.
void BM_MemberStatusFilled(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmMemberStatusForm status;
    Hold stall;
    for (auto _ : state)
        stall.take(heldUntilIn(status.Members, [&] { status.FillMemberGrid(); }));
    report(state, stall);
}
BENCHMARK(BM_MemberStatusFilled)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// One request to a shown window and the turn of the event loop that lays
// it out and paints it: the hold of the screen's thread.
template <typename F> Hold heldFor(F request)
{
    QElapsedTimer t;
    t.start();
    const double cpu = threadCpuMs();
    request();
    QCoreApplication::processEvents();
    return {t.nsecsElapsed() / 1e6, threadCpuMs() - cpu};
}

// A name typed into the athlete cell letter by letter with the list shown,
// a letter taken back and a number pasted over it: each text is one hold of
// the screen's thread (the search and the repaint); stall_ms the longest.
// The list's search keys all made before the first letter ("made": 1), or
// typed right after the list is filled, the keys made a slice a turn while
// the letters come ("made": 0).
void BM_RaceMemberPickListTyped(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    const bool made = state.range(1) != 0;
    TvlmMemberGrid grid;
    grid.resize(300, 150);
    const QStringList texts{QStringLiteral("s"),       QStringLiteral("su"),       QStringLiteral("sur"),
                            QStringLiteral("surn"),    QStringLiteral("surname"),  QStringLiteral("surname1"),
                            QStringLiteral("surname12"), QStringLiteral("surname1"), QStringLiteral("1234")};
    Hold stall;
    for (auto _ : state) {
        state.PauseTiming();
        grid.SearchMemberGrid(QString());
        QCoreApplication::processEvents();
        grid.FillMemberGrid(QString(), QString());
        while (made && grid.KeyMaker->Pending())
            QCoreApplication::processEvents();
        state.ResumeTiming();
        for (const QString &text : texts)
            stall.take(heldFor([&] {
                if (grid.SearchMemberGrid(text))
                    grid.ShowMemberGrid(QRect(0, 0, 300, grid.DefaultRowHeight));
            }));
    }
    report(state, stall);
}
BENCHMARK(BM_RaceMemberPickListTyped)
    ->ArgsProduct({{1000, 20000, 200000}, {0, 1}})
    ->ArgNames({"members", "made"})
    ->Unit(benchmark::kMillisecond);

// The member status window as the race screen uses it: shown (it fills
// itself), its statuses refreshed after the race screen set them (every
// seventh member changed), a tab chosen (each of the six in turn), and one
// member's status chosen in the drop-down. Figures only; stall_ms is the
// longest hold of all runs.
void BM_MemberStatusShown(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmMemberStatusForm status;
    Hold stall;
    for (auto _ : state) {
        stall.take(heldUntilIn(status.Members, [&] { status.show(); }));
        state.PauseTiming();
        status.hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    report(state, stall);
}
BENCHMARK(BM_MemberStatusShown)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_MemberStatusRefreshed(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmMemberStatusForm status;
    heldUntilIn(status.Members, [&] { status.show(); });
    Hold stall;
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++round;
        const QList<s_member_data_ptr> &list = vlmMemberDataForm->MemberList;
        for (qsizetype i = round % 7; i < list.size(); i += 7)
            list[i]->racestatus = (list[i]->racestatus + 1) % TvlmMemberStatusForm::StatusCount;
        state.ResumeTiming();
        stall.take(heldUntilIn(status.Members, [&] { status.RefreshStatuses(); }));
    }
    report(state, stall);
}
BENCHMARK(BM_MemberStatusRefreshed)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_MemberStatusTabSwitched(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    const QList<s_member_data_ptr> &list = vlmMemberDataForm->MemberList;
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i]->racestatus = int(i % TvlmMemberStatusForm::StatusCount);
    TvlmMemberStatusForm status;
    heldUntilIn(status.Members, [&] { status.show(); });
    Hold stall;
    int tab = 0;
    for (auto _ : state) {
        tab = (tab + 1) % status.MemberStatusTabs->count();
        stall.take(heldUntilIn(status.Members, [&] { status.MemberStatusTabs->setCurrentIndex(tab); }));
    }
    report(state, stall);
}
BENCHMARK(BM_MemberStatusTabSwitched)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_MemberStatusEdited(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmMemberStatusForm status;
    status.MemberStatusTabs->setCurrentIndex(1); // Racing: an edit takes the row out
    heldUntilIn(status.Members, [&] { status.show(); });
    Hold stall;
    int code = 0;
    for (auto _ : state) {
        code = (code + 1) % TvlmMemberStatusForm::StatusCount;
        const int row = 1 + int(state.iterations() * 7919 % quint64(status.MemberRowCount()));
        stall.take(heldUntilIn(status.Members,
                               [&] { status.MemberStatusGridEditCellDone(2, row, status.StatusList.at(code)); }));
    }
    report(state, stall);
}
BENCHMARK(BM_MemberStatusEdited)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// A title clicked: ID, Name or Status, each click turning the order.
void BM_MemberStatusSortedByTitle(benchmark::State &state)
{
    fillMembers(int(state.range(1)));
    const QList<s_member_data_ptr> &list = vlmMemberDataForm->MemberList;
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i]->racestatus = int(i % TvlmMemberStatusForm::StatusCount);
    TvlmMemberStatusForm status;
    heldUntilIn(status.Members, [&] { status.show(); });
    QHeaderView *titles = status.MemberStatusGrid->horizontalHeader();
    Hold stall;
    for (auto _ : state)
        stall.take(heldUntilIn(status.Members, [&] { emit titles->sectionClicked(int(state.range(0))); }));
    report(state, stall);
}
BENCHMARK(BM_MemberStatusSortedByTitle)
    ->ArgsProduct({{MemberStatusModel::ColID, MemberStatusModel::ColName, MemberStatusModel::ColStatus},
                   {1000, 20000, 200000}})
    ->Unit(benchmark::kMillisecond);

// The check-in station's status window: shown with a tenth of the members
// checked in, and a tab chosen (each of the three in turn).
void checkInEveryTenth()
{
    TMemberCheckInList &list = vlmMemberCheckInStatusForm->CheckInList;
    list.Entries.clear();
    const QList<s_member_data_ptr> &members = vlmMemberDataForm->MemberList;
    for (qsizetype i = 0; i < members.size(); i += 10)
        list.Entries.append(members[i]);
    list.Count = int(list.Entries.size());
    // Their keys filed, as a Load or the adds leave them: the entries set
    // here by hand are not the window's work.
    list.CheckedInLookup();
}

TvlmMemberCheckInStatusForm *checkInStatus()
{
    static TvlmMemberCheckInStatusForm *f = new TvlmMemberCheckInStatusForm;
    return f;
}

void BM_MemberCheckInStatusShown(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmMemberCheckInStatusForm *f = checkInStatus();
    checkInEveryTenth();
    Hold stall;
    for (auto _ : state) {
        stall.take(heldUntilIn(f->Members, [&] { f->show(); }));
        state.PauseTiming();
        f->hide();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    report(state, stall);
}
BENCHMARK(BM_MemberCheckInStatusShown)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_MemberCheckInStatusTabSwitched(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmMemberCheckInStatusForm *f = checkInStatus();
    checkInEveryTenth();
    heldUntilIn(f->Members, [&] { f->show(); });
    Hold stall;
    int tab = 0;
    for (auto _ : state) {
        tab = (tab + 1) % f->MemberStatusTabs->count();
        // A tab click fills the grid again, as the window does.
        stall.take(heldUntilIn(f->Members, [&] {
            f->MemberStatusTabs->setCurrentIndex(tab);
            f->FillStatusGrid();
        }));
    }
    f->hide();
    report(state, stall);
}
BENCHMARK(BM_MemberCheckInStatusTabSwitched)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The race screen's own passes over every member, each one hold of the
// screen's thread: the race statuses set from the time records (at the race
// screen's show and after each change of the records), without and with a
// checked-in list (a tenth of the members; its file read at the first pass
// only, or with checkin:2 one line appended elsewhere before each pass), and
// the stadium panel's club list made when a stadium race's grid is built.
// stall_ms is the longest pass, or turn of the event loop until a pass
// asked is made: the first reads the whole file (on a worker, its lines
// bound in slices).
// Figures only.
TvlmDrovoraForm *raceScreen()
{
    static TvlmDrovoraForm *f = [] {
        if (!il)
            il = new Til();
        if (!vlmLog)
            vlmLog = new TvlmLog();
        form();
        if (!vlmSharedRaceForm)
            vlmSharedRaceForm = new TvlmSharedRaceForm();
        vlmDrovoraForm = new TvlmDrovoraForm();
        vlmDrovoraForm->InitialiseOnce();
        return vlmDrovoraForm;
    }();
    return f;
}

void BM_UpdateMemberRaceStatuses(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmDrovoraForm *race = raceScreen();
    TvlmMemberCheckInStatusForm *checkIn = checkInStatus();
    // The checked-in list's file: a tenth of the members, or none.
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("member_checkin_list.dat"));
    QByteArray lines;
    const QList<s_member_data_ptr> &members = vlmMemberDataForm->MemberList;
    for (qsizetype i = 0; state.range(1) > 0 && i < members.size(); i += 10)
        lines += TvlmMemberDataForm::MemberToText(members[i].get());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(lines) != lines.size()) {
        state.SkipWithError("no check-in file");
        return;
    }
    file.close();
    checkIn->CheckInList.FilePath = [path] { return path; };
    // checkin:2 another station's check-in appended to the file before each
    // pass, so that each pass finds the file changed.
    const QList<s_member_data_ptr> extra = BigCentreMembers(1);
    Hold stall;
    for (auto _ : state) {
        if (state.range(1) == 2) {
            state.PauseTiming();
            extra.first()->membershipnumber = QString::number(members.size() + state.iterations() + 1);
            extra.first()->rfid = QStringLiteral("E2X") + extra.first()->membershipnumber;
            extra.first()->guid = QStringLiteral("guid-x") + extra.first()->membershipnumber;
            QFile more(path);
            if (!more.open(QIODevice::Append) || more.write(TvlmMemberDataForm::MemberToText(extra.first().get())) < 0)
                state.SkipWithError("no append");
            more.close();
            state.ResumeTiming();
        }
        stall.take(heldFor([race] { race->UpdateMemberRaceStatuses(); }));
        // A file read whole is read on a worker and bound in slices first:
        // each turn until the pass is made counts.
        while (race->MemberStatusesDue()) {
            QThread::usleep(200);
            stall.take(heldFor([] {}));
        }
    }
    report(state, stall);
    const QList<s_member_data_ptr> entries = checkIn->CheckInList.Entries;
    state.counters["checked_in"] = double(entries.size());
}
BENCHMARK(BM_UpdateMemberRaceStatuses)
    ->ArgsProduct({{1000, 20000, 200000}, {0, 1, 2}})
    ->ArgNames({"members", "checkin"})
    ->Unit(benchmark::kMillisecond);

// A new member list of `count` taken in, with a check-in file (a tenth of
// them, or none) the check-in list has not read, and what the check-in
// window starts then (the other windows' reactions are not timed here).
bool listComesIn(int count, bool checkedIn, const QString &path)
{
    fillMembers(count);
    QByteArray lines;
    const QList<s_member_data_ptr> &members = vlmMemberDataForm->MemberList;
    for (qsizetype i = 0; checkedIn && i < members.size(); i += 10)
        lines += TvlmMemberDataForm::MemberToText(members[i].get());
    // A file written anew each time: no earlier read of it counts.
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(lines) != lines.size())
        return false;
    file.close();
    TvlmMemberCheckInStatusForm *checkIn = checkInStatus();
    checkIn->CheckInList.ReadAhead(checkIn);
    return true;
}

// The first pass after the member list is taken in, with a check-in file
// (a tenth of the members, or none) the list has not read yet: "ahead":0
// made right after the list is in, before the read-aheads the list's
// arrival starts can end; "ahead":1 made once they ended (the file read and
// its lines bound to the new list in slices), the event loop turned until
// then outside the timing. stall_ms is the longest first pass itself,
// pass_and_turn_ms the longest turn of the event loop after it (the pass's
// own deferred work, and with "ahead":0 whatever else was due); landing_ms
// the longest turn of the loop while the read-aheads ended; pass_faults and
// pass_waits the longest pass's page faults and waits that gave up the core.
// A pass asked before the read-ahead ends is made when it ends: whole_turn_ms
// is the longest turn of the loop from the pass's asking until the statuses
// are whole (that pass among them), whole_ms the longest time until then.
void BM_UpdateMemberRaceStatusesFirst(benchmark::State &state)
{
    const int count = int(state.range(0));
    TvlmDrovoraForm *race = raceScreen();
    TvlmMemberCheckInStatusForm *checkIn = checkInStatus();
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("member_checkin_first.dat"));
    checkIn->CheckInList.FilePath = [path] { return path; };
    Hold pass;
    Hold stall;
    Hold landing;
    double passFaults = 0;
    double passWaits = 0;
    const auto threadUsage = [] {
        rusage u{};
        getrusage(RUSAGE_THREAD, &u);
        return u;
    };
    Hold wholeTurn;
    double wholeMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!listComesIn(count, state.range(1) > 0, path)) {
            state.SkipWithError("no check-in file");
            return;
        }
        // The settings window's member grid, refilled for the new list in
        // slices, is let finish too: its slices are not this pass.
        TvlmSettingsForm *settings = form();
        while (state.range(2) > 0 &&
               (checkIn->CheckInList.ReadAheadPending() ||
                settings->BoxMemberReport->Members->Pending() || vlmMemberDataForm->MergePending())) {
            QThread::usleep(200);
            landing.take(heldFor([] {}));
        }
        state.ResumeTiming();
        // The pass alone, and with the turn of the event loop after it.
        QElapsedTimer t;
        t.start();
        const double cpu = threadCpuMs();
        const rusage before = threadUsage();
        race->UpdateMemberRaceStatuses();
        const Hold thisPass{t.nsecsElapsed() / 1e6, threadCpuMs() - cpu};
        const rusage after = threadUsage();
        if (thisPass.wallMs >= pass.wallMs) {
            passFaults = double(after.ru_minflt - before.ru_minflt + after.ru_majflt - before.ru_majflt);
            passWaits = double(after.ru_nvcsw - before.ru_nvcsw);
        }
        pass.take(thisPass);
        stall.take(heldFor([] {}));
        wholeTurn.take(thisPass);
        while (race->MemberStatusesDue()) {
            QThread::usleep(200);
            wholeTurn.take(heldFor([] {}));
        }
        wholeMs = std::max(wholeMs, t.nsecsElapsed() / 1e6);
    }
    report(state, pass);
    state.counters["whole_turn_ms"] = wholeTurn.wallMs;
    state.counters["whole_ms"] = wholeMs;
    state.counters["pass_and_turn_ms"] = stall.wallMs;
    state.counters["landing_ms"] = landing.wallMs;
    state.counters["pass_faults"] = passFaults;
    state.counters["pass_waits"] = passWaits;
    state.counters["checked_in"] = double(checkIn->CheckInList.Entries.size());
}
BENCHMARK(BM_UpdateMemberRaceStatusesFirst)
    ->ArgsProduct({{1000, 20000, 200000}, {0, 1}, {0, 1}})
    ->ArgNames({"members", "checkin", "ahead"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The member file exported by hand (as the settings screen's Export writes
// it, a CSV file): rows made on the screen's thread in slices, the file
// written on a worker. stall_ms is the longest hold of the screen's thread
// from the asking until the file is written; whole_ms the time until then.
bool exportWaited(const QString &path, Hold &stall, double &wholeMs)
{
    const auto written = std::make_shared<std::optional<bool>>();
    QElapsedTimer t;
    t.start();
    stall.take(heldFor([&] { vlmMemberDataForm->ExportMemberFile(path, [written](bool ok) { *written = ok; }); }));
    while (!written->has_value()) {
        QThread::usleep(200);
        stall.take(heldFor([] {}));
    }
    wholeMs = std::max(wholeMs, t.nsecsElapsed() / 1e6);
    return **written;
}

// The sheet's file name in the benches below: a CSV file (kind 0) or a
// workbook (kind 1).
QString memberSheetName(int64_t kind)
{
    return kind == 0 ? QStringLiteral("members.csv") : QStringLiteral("members.xlsx");
}

void BM_MemberFileExported(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    static QTemporaryDir folder;
    const QString path = folder.filePath(memberSheetName(state.range(1)));
    Hold stall;
    double wholeMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(path);
        state.ResumeTiming();
        if (!exportWaited(path, stall, wholeMs)) {
            state.SkipWithError("the member file was not written");
            return;
        }
    }
    report(state, stall);
    state.counters["whole_ms"] = wholeMs;
    state.counters["file_mb"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_MemberFileExported)
    ->ArgsProduct({{1000, 20000, 200000}, {0, 1}})
    ->ArgNames({"", "workbook"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The member spreadsheet (CSV or workbook) saved again after a change, as the check-in
// screens and the settings' edits ask it when the centre's members come
// from it: stall_ms is the longest hold of the screen's thread until the
// file is written (the sheet there read for its kind on the worker first).
void BM_MemberFileSaved(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    static QTemporaryDir folder;
    const QString path = folder.filePath(memberSheetName(state.range(1)));
    QFile::remove(path);
    Hold exported;
    double exportMs = 0;
    if (!exportWaited(path, exported, exportMs)) {
        state.SkipWithError("the member file was not written");
        return;
    }
    const bool useFile = TRegForm->UseMemberDataFile;
    const QString file = TRegForm->MemberFile;
    TRegForm->UseMemberDataFile = true;
    TRegForm->SetMemberFile(path);
    Hold stall;
    for (auto _ : state) {
        stall.take(heldFor([] { vlmMemberDataForm->SaveMemberFile(); }));
        while (vlmMemberDataForm->MemberFileSavePending() || vlmMemberDataForm->MemberListSavePending()) {
            QThread::usleep(200);
            stall.take(heldFor([] {}));
        }
    }
    report(state, stall);
    state.counters["file_mb"] = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
    TRegForm->UseMemberDataFile = useFile;
    TRegForm->SetMemberFile(file);
}
// A workbook of 200,000 members is past what the sheet reader takes (its
// bounds on cells and unpacked size), so its save stops at the read.
BENCHMARK(BM_MemberFileSaved)
    ->Args({1000, 0})
    ->Args({20000, 0})
    ->Args({200000, 0})
    ->Args({1000, 1})
    ->Args({20000, 1})
    ->ArgNames({"", "workbook"})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

// Right after the list comes in and the statuses' pass is asked (the
// check-in file, a tenth of the members, read ahead on a worker), the member
// file exported by hand: the export waits for the pass, then makes its rows
// in slices and writes the file on a worker. stall_ms is the longest hold of
// the screen's thread from the asking until the file is written (the pass's
// own turn among them); whole_ms the time until then.
void BM_MemberExportRightAfterTheList(benchmark::State &state)
{
    TvlmDrovoraForm *race = raceScreen();
    TvlmMemberCheckInStatusForm *checkIn = checkInStatus();
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("member_checkin_export.dat"));
    const QString exported = folder.filePath(QStringLiteral("members.csv"));
    checkIn->CheckInList.FilePath = [path] { return path; };
    Hold stall;
    double wholeMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!listComesIn(int(state.range(0)), true, path)) {
            state.SkipWithError("no check-in file");
            return;
        }
        QFile::remove(exported);
        state.ResumeTiming();
        stall.take(heldFor([race] { race->UpdateMemberRaceStatuses(); }));
        if (!race->MemberStatusesDue()) {
            state.SkipWithError("the pass was made at once");
            return;
        }
        if (!exportWaited(exported, stall, wholeMs)) {
            state.SkipWithError("the member file was not written");
            return;
        }
        state.PauseTiming();
        while (checkIn->CheckInList.ReadAheadPending() || race->MemberStatusesDue()) {
            QThread::usleep(200);
            QCoreApplication::processEvents();
        }
        state.ResumeTiming();
    }
    report(state, stall);
    state.counters["whole_ms"] = wholeMs;
    state.counters["checked_in"] = double(checkIn->CheckInList.Entries.size());
}
BENCHMARK(BM_MemberExportRightAfterTheList)
    ->Arg(1000)
    ->Arg(20000)
    ->Arg(200000)
    ->ArgName("members")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// Right after the list comes in and the statuses' pass is asked (not made
// yet, the check-in file read ahead): "reader":0 a reader's record of a
// checked-in member shown on the race screen, 1 the member status window
// shown. stall_ms is the longest turn of the screen's thread from the asking
// until the statuses are whole and read (the pass made, the record's member
// marked, the window's rows in), the pass's own turn among them; whole_ms
// the longest time until then. Checked: the record's member is "raced", the
// window shows each member's status.
void BM_ReaderRightAfterTheList(benchmark::State &state)
{
    TvlmDrovoraForm *race = raceScreen();
    TvlmMemberCheckInStatusForm *checkIn = checkInStatus();
    const bool window = state.range(1) == 1;
    if (!vlmMemberStatusForm)
        vlmMemberStatusForm = new TvlmMemberStatusForm();
    TvlmMemberStatusForm *status = vlmMemberStatusForm;
    // The race grid's view is made on its first use, not in a run.
    race->Grids->RaceGridView();
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("member_checkin_reader.dat"));
    checkIn->CheckInList.FilePath = [path] { return path; };
    Hold stall;
    double wholeMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        status->hide();
        if (!listComesIn(int(state.range(0)), true, path)) {
            state.SkipWithError("no check-in file");
            return;
        }
        // The first member is among the checked-in tenth.
        const s_member_data_ptr member = vlmMemberDataForm->MemberList.constFirst();
        TriggerRef record = NewTimeRecord();
        record->rfid = member->rfid;
        record->id = member->membershipnumber;
        record->source = 0;
        if (!window)
            race->Engine.TimeLists[0].append(record);
        state.ResumeTiming();
        QElapsedTimer t;
        t.start();
        stall.take(heldFor([&] {
            race->UpdateMemberRaceStatuses();
            if (window)
                status->show();
            else
                race->Grids->ShowTimeRecord(record);
        }));
        while (race->MemberStatusesDue() || checkIn->CheckInList.ReadAheadPending() || status->Members->Pending()) {
            QThread::usleep(200);
            stall.take(heldFor([] {}));
        }
        wholeMs = std::max(wholeMs, t.nsecsElapsed() / 1e6);
        state.PauseTiming();
        race->Engine.TimeLists[0].removeOne(record);
        bool right = true;
        if (window) {
            right = status->MemberRowCount() == vlmMemberDataForm->MemberList.size();
            for (int row = 1; right && row <= std::min(status->MemberRowCount(), 50); ++row)
                right = status->CellText(MemberStatusModel::ColStatus, row) ==
                        status->StatusList.value(status->RowMember(row)->racestatus);
        } else {
            right = member->racestatus == 1;
        }
        if (!right) {
            state.SkipWithError(window ? "the window's rows are not the statuses" : "the record's member was not marked");
            return;
        }
        state.ResumeTiming();
    }
    status->hide();
    report(state, stall);
    state.counters["whole_ms"] = wholeMs;
    state.counters["checked_in"] = double(checkIn->CheckInList.Entries.size());
}
BENCHMARK(BM_ReaderRightAfterTheList)
    ->ArgsProduct({{1000, 20000, 200000}, {0, 1}})
    ->ArgNames({"members", "reader"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void BM_StadiumClubList(benchmark::State &state)
{
    fillMembers(int(state.range(0)));
    TvlmDrovoraForm *race = raceScreen();
    const int layout = TRegForm->RFIDLayout;
    TRegForm->RFIDLayout = 5; // a stadium race
    for (auto _ : state)
        race->Units->BuildStadiumGrid();
    TRegForm->RFIDLayout = layout;
}
BENCHMARK(BM_StadiumClubList)->Arg(1000)->Arg(20000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_SerialPortLook(benchmark::State &state)
{
    TvlmSettingsForm *f = form();
    for (auto _ : state)
        f->Peripherals->RefreshSerialPortLists();
}
BENCHMARK(BM_SerialPortLook)->Unit(benchmark::kMillisecond);

// What the store's members hold: the records (with their shared_ptr
// blocks and the list's slots) and their texts, each distinct text block
// counted once, as malloc gave it.
struct MemberBytes
{
    double recordsMb = 0;
    double textsMb = 0;
    double textBlocks = 0;
    double emptyBlocks = 0;
};

MemberBytes memberBytes(const QList<s_member_data_ptr> &list)
{
    MemberBytes b;
    std::unordered_set<const void *> seen;
    size_t records = size_t(list.size()) * sizeof(s_member_data_ptr);
    size_t texts = 0;
    const auto text = [&](const QString &t) {
        // data_ptr() only hands out the text's block; nothing detaches.
        void *d = const_cast<QString &>(t).data_ptr().d_ptr();
        if (!d || !seen.insert(d).second)
            return;
        texts += malloc_usable_size(d);
        b.textBlocks += 1;
        if (t.isEmpty())
            b.emptyBlocks += 1;
    };
    for (const s_member_data_ptr &m : list) {
        if (!m)
            continue;
        // The record's block and its shared_ptr's control block (32 bytes
        // from malloc).
        records += malloc_usable_size(m.get()) + 32;
        for (const QString *t : {&m->guid, &m->club, &m->athlete, &m->firstname, &m->surname, &m->agegroup,
                                 &m->gender, &m->membershipnumber, &m->rfid, &m->status, &m->Category})
            text(*t);
        // A filled compact field's QString is a block of the record's own.
        for (const TCompactText *t : {&m->tagnumber, &m->Course, &m->Suburb, &m->State, &m->DoB, &m->WaveNo,
                                      &m->WaveTime, &m->AgeCheck, &m->TALicenseNumber, &m->checkinsource, &m->spare}) {
            if (t->isEmpty())
                continue;
            records += malloc_usable_size(const_cast<QString *>(&t->text()));
            text(t->text());
        }
    }
    b.recordsMb = double(records) / (1024.0 * 1024.0);
    b.textsMb = double(texts) / (1024.0 * 1024.0);
    return b;
}

// One step of the memory walk: the heap it leaves in use (after freed
// pages went back) and the most the process held resident during it, both
// against what it held before the step.
template <typename F> void memoryStep(benchmark::State &state, const char *name, F step)
{
    ReturnFreedMemory();
    const double heapBefore = HeapInUseMb();
    const double rssBefore = statusMb("VmRSS:");
    resetPeak();
    step();
    const double peak = statusMb("VmHWM:");
    // The step's drops run on threads of their own: give them time (this
    // is a figure, not a test), then count what stays.
    QThread::msleep(500);
    QCoreApplication::processEvents();
    ReturnFreedMemory();
    state.counters[std::string(name) + "_heap_mb"] = HeapInUseMb() - heapBefore;
    state.counters[std::string(name) + "_peak_mb"] = peak - rssBefore;
    state.counters[std::string(name) + "_rss_mb"] = statusMb("VmRSS:");
}

// Where the memory of a big centre goes, step by step, in one process: the
// members as a download leaves them, the settings screen's refresh, the
// start-up read of member_list.dat, the sorts by number and by name, the
// gated race screen shown. Counters: <step>_heap_mb the heap the step left
// in use; <step>_peak_mb the most resident above the step's start;
// records/texts what the store's members hold.
void BM_MemoryBySteps(benchmark::State &state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        TvlmSettingsForm *f = form();
        memoryStep(state, "fill", [count] { fillMembers(count); });
        MemberBytes filled = memberBytes(vlmMemberDataForm->MemberList);
        state.counters["fill_records_mb"] = filled.recordsMb;
        state.counters["fill_texts_mb"] = filled.textsMb;
        state.counters["fill_text_blocks"] = filled.textBlocks;
        memoryStep(state, "refresh", [f] { untilShown(f, [f] { f->RefreshMemberGrid(); }); });
        memoryStep(state, "read", [f] {
            vlmMemberDataForm->ClearMembers(false);
            untilShown(f, [] { vlmMemberDataForm->LoadMemberListInBackground(); });
        });
        MemberBytes read = memberBytes(vlmMemberDataForm->MemberList);
        state.counters["read_records_mb"] = read.recordsMb;
        state.counters["read_texts_mb"] = read.textsMb;
        state.counters["read_text_blocks"] = read.textBlocks;
        state.counters["read_empty_blocks"] = read.emptyBlocks;
        memoryStep(state, "sortnumber",
                   [f] { untilShown(f, [f] { f->BoxMemberReport->SortByTitle(SettingsMemberListBox::ColNumber); }); });
        memoryStep(state, "sortname",
                   [f] { untilShown(f, [f] { f->BoxMemberReport->SortByTitle(SettingsMemberListBox::ColName); }); });
        memoryStep(state, "gated", [] {
            static ThvGatedFile *screen = new ThvGatedFile;
            screen->FormShow();
        });
    }
}
BENCHMARK(BM_MemoryBySteps)->Arg(20000)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TRegForm = new TTRegForm;
    vlmWebForm = new TvlmWebForm;
    vlmMemberDataForm = new TvlmMemberDataForm;
    vlmPersonalBestForm = new TvlmPersonalBestForm;
    vlmCentreRecordsForm = new TvlmCentreRecordsForm;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

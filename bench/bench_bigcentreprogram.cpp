// The real program's memory with a big centre: member_list.dat with
// VELMORA_BIGCENTRE_MEMBERS members (200,000 unless set), the program
// started as the end-to-end tests start it (virtual display, simulated hub),
// the settings screen's Member List opened and exported (which shows that
// its rows are all in), then sorted by name by a click on its title and
// exported again. Counters, of the program's process: its peak resident
// memory (VmHWM) and resident memory (VmRSS) after the start-up, after the
// Member List is shown, after an export alone and after the sort by name;
// each peak is the most since the step before. Run by hand from the
// build folder (or with VELMORA_BUILD_DIR set to the one that holds
// src/velmora); the figures are never judged here.

#include "BigCentreMembers.h"
#include "ProcessStatus.h"
#include "RealProgramBenchMain.h"
#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WidgetProbe.h"

#include "core/Regedit.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/RegistryStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

const QSize RaceScreenSize(1100, 585);
// The race screen's settings picture and the settings screen's first tab,
// as the end-to-end test of a big centre clicks them.
const QPoint SettingsButton(RaceScreenSize.width() - 175, 25);
const QPoint FirstTab(30, 60);
// The Member List's number column is this wide: the name title is past it.
constexpr int NumberColumnWidth = 55;

int memberCount()
{
    const int n = qEnvironmentVariableIntValue("VELMORA_BIGCENTRE_MEMBERS");
    return n > 0 ? n : 200000;
}


// member_list.dat of `count` members as the member store writes it, out of
// number order, with the shapes of a download (shared clubs, genders, ages,
// statuses; the category the age group's text).
bool writeCentre(int count)
{
    TTRegForm store;
    TTRegForm *previous = TRegForm;
    TRegForm = &store;
    bool saved = false;
    {
        TvlmMemberDataForm members;
        members.MemberList = BigCentreMembers(count);
        members.MemberCount = count;
        members.RebuildIndexes();
        members.FinishMemberListSave();
        saved = QFile::exists(members.MemberListPath());
    }
    TRegForm = previous;
    return saved;
}

// The export holds every member, and its second data line is member
// `second`'s (any when empty).
bool waitForExport(const QString &path, int count, const QByteArray &second, int timeoutMs)
{
    return TestSupport::waitFor(
        [&] {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                return false;
            const QList<QByteArray> lines = f.readAll().split('\n');
            return lines.size() == count + 2 && (second.isEmpty() || lines.at(2).startsWith(second + ','));
        },
        timeoutMs);
}

void BM_BigCentreProgram(benchmark::State &state)
{
    const QString missing = VirtualDesktop::missingTools();
    if (!missing.isEmpty() || !WidgetProbe::cannotRun().isEmpty() || !QFile::exists(RealProgram::path())) {
        state.SkipWithError(qPrintable(missing + WidgetProbe::cannotRun() + RealProgram::path()));
        return;
    }
    const int count = memberCount();
    for (auto _ : state) {
        VirtualDesktop desktop;
        UnitSimulator sim(HubSimulator::Family24);
        RegistryStore::instance().setLocation(QString());
        if (!desktop.start() || !sim.isOpen() || !RegistryWriteInteger(QStringLiteral("Show Hints"), 0) ||
            !RegistryWriteInteger(QStringLiteral("Serial Port"), 201) ||
            !RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 0) ||
            !RegistryStore::instance().flush() || !writeCentre(count)) {
            state.SkipWithError("could not prepare the desktop, the hub or the centre");
            return;
        }
        const QString exported = QDir::current().absoluteFilePath(QStringLiteral("bigcentre_members.csv"));
        QFile::remove(exported);
        RealProgram program;
        WidgetProbe probe;
        probe.addTo(program);
        const QString answers = RealProgram::writeAnswers(
            QStringLiteral("answers.txt"), "Centre ID and Password=Cancel\nExport to CSV=" + exported.toLocal8Bit() +
                                               "\nAre you sure you want to exit?=Yes\n");
        if (!program.start(desktop, sim.devicePath(), answers, QStringLiteral("velmora.startup.info=true")) ||
            !program.waitForLog("velmora.startup: shown: race screen", 600000)) {
            state.SkipWithError("the program did not show its race screen");
            return;
        }
        const qint64 pid = program.process().processId();
        state.counters["startup_peak_mb"] = statusMb(pid, "VmHWM:");
        state.counters["startup_rss_mb"] = statusMb(pid, "VmRSS:");
        resetPeak(pid);

        // The settings screen, then its Member List tab (the fifth) by the
        // keyboard, until the probe sees the list's export button.
        QString raceScreen, settings;
        ProbedWindow window;
        QRect exportButton;
        const auto listShown = [&](int timeoutMs) {
            return probe.waitForWindow(
                [](const ProbedWindow &w) {
                    const int b = w.find(QStringLiteral("ButtonMemberExport"));
                    return w.title == QLatin1String("Settings") && b >= 0 && !w.widgets.at(b).visible.isEmpty();
                },
                window, timeoutMs);
        };
        bool opened =
            TestSupport::waitFor(
                [&] { return !(raceScreen = desktop.windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 60000) &&
            desktop.clickIn(raceScreen, SettingsButton) &&
            TestSupport::waitFor(
                [&] { return !(settings = desktop.windowNamed(QStringLiteral("Settings"))).isEmpty(); }, 120000);
        // The tab is added when the list is first shown: the keyboard steps
        // on from the first tab until the export button shows.
        opened = opened && desktop.clickIn(settings, FirstTab);
        bool shown = false;
        for (int step = 0; opened && step < 40; ++step) {
            if ((shown = listShown(3000)))
                break;
            // Past the last tab: from the first again.
            opened = step % 10 == 9 ? desktop.clickIn(settings, FirstTab) : desktop.key(QStringLiteral("Right"));
        }
        if (!shown) {
            state.SkipWithError("the Member List tab did not show");
            program.crash();
            return;
        }
        const int button = opened ? window.find(QStringLiteral("ButtonMemberExport")) : -1;
        exportButton = button >= 0 ? window.widgets.at(button).visible : QRect();
        // In number order the second member is number 2.
        if (!opened || exportButton.isEmpty() || !desktop.click(exportButton.center()) ||
            !waitForExport(exported, count, "2", 600000)) {
            state.SkipWithError("the Member List was not exported in number order");
            program.crash();
            return;
        }
        state.counters["shown_peak_mb"] = statusMb(pid, "VmHWM:");
        state.counters["shown_rss_mb"] = statusMb(pid, "VmRSS:");
        // The export alone, as the sort's is asked for below.
        resetPeak(pid);
        QFile::remove(exported);
        if (!desktop.click(exportButton.center()) || !waitForExport(exported, count, "2", 600000)) {
            state.SkipWithError("the Member List was not exported again");
            program.crash();
            return;
        }
        state.counters["export_peak_mb"] = statusMb(pid, "VmHWM:");
        resetPeak(pid);

        // The name title, found through the probe, then the export again.
        const int titles = window.find(QStringLiteral("MemberReportTitleGrid"));
        if (titles < 0) {
            state.SkipWithError("no Member List titles");
            program.crash();
            return;
        }
        const QRect title = window.widgets.at(titles).visible;
        // In name order "Surname10, ..." comes second, after "Surname1, ...";
        // the rows take the new order when the sort is done, so the export
        // is asked for again until it shows it.
        bool sorted = desktop.click(QPoint(title.left() + NumberColumnWidth + 20, title.center().y()));
        for (int attempt = 0; sorted && attempt < 60; ++attempt) {
            QFile::remove(exported);
            sorted = desktop.click(exportButton.center()) && waitForExport(exported, count, "", 600000);
            if (sorted && waitForExport(exported, count, "10", 0))
                break;
            sorted = sorted && attempt < 59;
        }
        if (!sorted || exportButton.isEmpty()) {
            state.SkipWithError("the Member List was not exported in name order");
            program.crash();
            return;
        }
        state.counters["sorted_peak_mb"] = statusMb(pid, "VmHWM:");
        state.counters["sorted_rss_mb"] = statusMb(pid, "VmRSS:");
        state.counters["members"] = count;
        program.crash();
    }
}
BENCHMARK(BM_BigCentreProgram)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    return RunRealProgramBenchmarks(argc, argv);
}

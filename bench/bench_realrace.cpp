// Figures for a big pack race on the real program, started as the
// end-to-end tests start it (virtual display, the three long-range readers
// simulated on pseudo-terminals, runners from the member file): the race is
// filled with one lap of every runner, each reader's share handed over at
// once; a second lap comes the same way (a burst into the full race); then
// the readers read at a steady rate while the race grid is scrolled (the race
// keeps its backup meanwhile); then the race is stopped and saved. For each
// step it gives the longest time the program's event loop went without a
// turn (after the save, the seconds while what follows it runs), and at the
// end the tags sent, the records taken and whether every record is lapped
// and placed as the race engine's rules place it.
//
// The event loop's turns are seen from outside: every 5 ms the bench sends
// the race screen's window the window system's ping (_NET_WM_PING), which
// the program's toolkit answers from its event loop; the longest wait for
// an answer is the longest stall.
//
// Run by hand from the build folder (release build; VELMORA_BUILD_DIR set to
// the one that holds src/velmora when run from elsewhere):
//   build/release/bench/bench_realrace
// VELMORA_RACE_RUNNERS (default 10000), VELMORA_RACE_RATE (tags a second in
// all, default 2000) and VELMORA_RACE_SECONDS (steady reads, default 20)
// change the race; VELMORA_RACE_MODEL ("R2000", the default, which hands on
// one tag each 10 ms, or "FDY-8100U", which hands each on as it is read)
// the readers' model; VELMORA_RACE_WAIT (s, default 120) is how long the
// steady step waits for the program to take the tags sent. A program that has
// not taken them by then is stopped and saved all the same (the stop takes
// every tag still waiting), and steady_taken says how many it had.
// VELMORA_RACE_AFTER_SAVE_MS (default 3000) is how long the screen is
// watched after the save's files are written. The figures are never judged
// here.

#include "RealProgramBenchMain.h"
#include "PackRaceLoad.h"
#include "ReaderSimulator.h"
#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;
using rfidsim::Model;
using rfidsim::ReaderSimulator;

namespace {

// Pings a window of another X client every 5 ms on a thread of its own and
// keeps the longest wait for an answer.
class EventLoopProbe
{
  public:
    ~EventLoopProbe() { stop(); }

    bool start(const QString &display, quint32 window)
    {
        m_connection = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (!m_connection || xcb_connection_has_error(m_connection))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_window = window;
        m_protocols = atom("WM_PROTOCOLS");
        m_ping = atom("_NET_WM_PING");
        // The answer goes to the root window, to those who listen there for
        // its structure's changes.
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
        m_running = true;
        m_thread = std::thread([this] { run(); });
        return true;
    }

    void stop()
    {
        if (m_running.exchange(false) && m_thread.joinable())
            m_thread.join();
        if (m_connection) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
        }
    }

    // The longest wait since the last call (a ping still unanswered counts
    // with its wait so far), in ms; and how many pings were answered.
    double takeLongestMs(qint64 *answered = nullptr)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto now = Clock::now();
        double longest = m_longestMs;
        if (!m_sent.empty())
            longest = std::max(longest, msBetween(m_sent.begin()->second, now));
        m_longestMs = 0;
        if (answered)
            *answered = std::exchange(m_answered, 0);
        return longest;
    }

  private:
    using Clock = std::chrono::steady_clock;
    static double msBetween(Clock::time_point a, Clock::time_point b)
    {
        return std::chrono::duration<double, std::milli>(b - a).count();
    }

    xcb_atom_t atom(const char *name)
    {
        xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return a;
    }

    void sendPing(uint32_t serial)
    {
        xcb_client_message_event_t e{};
        e.response_type = XCB_CLIENT_MESSAGE;
        e.format = 32;
        e.window = m_window;
        e.type = m_protocols;
        e.data.data32[0] = m_ping;
        e.data.data32[1] = serial; // the time stamp, given back unchanged
        e.data.data32[2] = m_window;
        xcb_send_event(m_connection, 0, m_window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
        xcb_flush(m_connection);
    }

    void run()
    {
        uint32_t serial = 1;
        auto nextPing = Clock::now();
        pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        while (m_running) {
            const auto now = Clock::now();
            if (now >= nextPing) {
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_sent.emplace(serial, now);
                }
                sendPing(serial++);
                nextPing = now + std::chrono::milliseconds(5);
            }
            ::poll(&fd, 1, 2);
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                    const auto *m = reinterpret_cast<xcb_client_message_event_t *>(event);
                    if (m->type == m_protocols && m->data.data32[0] == m_ping) {
                        const auto at = Clock::now();
                        std::lock_guard<std::mutex> lock(m_mutex);
                        auto it = m_sent.find(m->data.data32[1]);
                        if (it != m_sent.end()) {
                            m_longestMs = std::max(m_longestMs, msBetween(it->second, at));
                            ++m_answered;
                            m_sent.erase(m_sent.begin(), std::next(it));
                        }
                    }
                }
                free(event);
            }
            if (xcb_connection_has_error(m_connection))
                break;
        }
    }

    xcb_connection_t *m_connection = nullptr;
    xcb_window_t m_root = 0, m_window = 0;
    xcb_atom_t m_protocols = XCB_ATOM_NONE, m_ping = XCB_ATOM_NONE;
    std::thread m_thread;
    std::atomic<bool> m_running{false};
    std::mutex m_mutex;
    std::map<uint32_t, Clock::time_point> m_sent;
    double m_longestMs = 0;
    qint64 m_answered = 0;
};

int setting(const char *name, int otherwise)
{
    const int v = qEnvironmentVariableIntValue(name);
    return v > 0 ? v : otherwise;
}

} // namespace

static void BM_RealPackRace(benchmark::State &state)
{
    const int runners = setting("VELMORA_RACE_RUNNERS", 10000);
    const int rate = setting("VELMORA_RACE_RATE", 2000);
    const int seconds = setting("VELMORA_RACE_SECONDS", 20);
    // A runner passes again a lap later, runners / rate seconds; the readers
    // drop a repeat within the timeout, kept well below a lap.
    const int repeatTimeoutMs = std::clamp(runners * 1000 / rate / 4, 100, 30000);
    const QString missing = VirtualDesktop::missingTools();
    if (!missing.isEmpty()) {
        state.SkipWithError(qPrintable(missing + QStringLiteral(" missing")));
        return;
    }
    if (!QFile::exists(RealProgram::path())) {
        state.SkipWithError(qPrintable(RealProgram::path() + QStringLiteral(" not found (VELMORA_BUILD_DIR)")));
        return;
    }
    VirtualDesktop desktop;
    UnitSimulator hub(HubSimulator::Family24);
    QList<ReaderSimulator *> readers;
    std::vector<std::unique_ptr<ReaderSimulator>> owned;
    Model model = Model::R2000;
    if (qEnvironmentVariableIsSet("VELMORA_RACE_MODEL") &&
        (!rfidsim::modelFromText(qEnvironmentVariable("VELMORA_RACE_MODEL"), model) ||
         (model != Model::R2000 && model != Model::FDY8100U))) {
        state.SkipWithError("VELMORA_RACE_MODEL: R2000 or FDY-8100U");
        return;
    }
    for (int r = 0; r < PackRaceLoad::Readers; ++r) {
        owned.push_back(std::make_unique<ReaderSimulator>(model));
        readers << owned.back().get();
    }
    if (!desktop.start() || !hub.isOpen()) {
        state.SkipWithError("no display or no hub");
        return;
    }
    PackRaceLoad race(desktop, hub, readers, runners, repeatTimeoutMs);
    RealProgram program;
    QString window, error;
    if (!race.prepare(error) || !race.startRace(program, window, error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    EventLoopProbe probe;
    if (!probe.start(desktop.display(), window.toUInt())) {
        state.SkipWithError("no connection to the display");
        return;
    }
    auto step = [&](const char *name, const std::function<bool()> &run) {
        probe.takeLongestMs();
        QElapsedTimer t;
        t.start();
        const bool ok = run();
        state.counters[std::string(name) + "_stall_ms"] = probe.takeLongestMs();
        state.counters[std::string(name) + "_s"] = double(t.elapsed()) / 1000.0;
        qInfo("%s: %.1f s, longest stall %.0f ms%s", name, double(t.elapsed()) / 1000.0,
              state.counters[std::string(name) + "_stall_ms"].value, ok ? "" : qPrintable(QStringLiteral(", failed: ") + error));
        return ok;
    };
    // The race grid, scrolled with the wheel a few times a second.
    const QRect screen = desktop.geometryOf(window);
    const QPoint grid = screen.topLeft() + QPoint(screen.width() / 3, screen.height() / 2);
    int wheel = 0;
    auto scroll = [&] {
        desktop.xdotool({QStringLiteral("mousemove"), QString::number(grid.x()), QString::number(grid.y()),
                         QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("3"),
                         (wheel++ / 8) % 2 ? QStringLiteral("5") : QStringLiteral("4")});
    };

    for (auto _ : state) {
        bool ok = step("fill", [&] {
            race.sendLapAtOnce();
            return race.waitForRecords(race.tagsSent(), 600000, error);
        });
        ok = ok && step("burst", [&] {
            race.sendLapAtOnce();
            return race.waitForRecords(race.tagsSent(), 600000, error);
        });
        const int laps = std::max(1, rate * seconds / runners);
        const int waitMs = setting("VELMORA_RACE_WAIT", 120) * 1000;
        ok = ok && step("steady", [&] {
            const bool sent = race.sendLapsPaced(laps, rate, scroll, 250);
            if (sent && !race.waitForRecords(race.tagsSent(), waitMs, error))
                qInfo("steady: %s after the wait", qPrintable(error));
            state.counters["steady_taken"] = race.recordsInBackup();
            return sent;
        });
        ok = ok && step("stop", [&] { return race.stop(window, error, 1800000); });
        ok = ok && step("save", [&] { return race.save(window, error, 1800000); });
        // What follows the save (the results cache, the next race on the
        // screen) runs once the files are written: watched for a while.
        const int afterMs = setting("VELMORA_RACE_AFTER_SAVE_MS", 3000);
        ok = ok && step("after_save", [&] {
            QElapsedTimer watched;
            watched.start();
            TestSupport::waitFor([&] { return watched.elapsed() >= afterMs; }, afterMs + 1000);
            return true;
        });
        probe.stop();
        program.end();
        QString summary;
        const QString failures = ok ? race.check(summary) : error;
        qInfo("%s", qPrintable(summary));
        if (!failures.isEmpty())
            qWarning("%s", qPrintable(failures));
        state.counters["tags_sent"] = race.tagsSent();
        state.counters["records_taken"] = race.recordsTaken();
        state.counters["placed_as_engine_rules"] = failures.isEmpty() ? 1 : 0;
    }
}
BENCHMARK(BM_RealPackRace)->Iterations(1)->Unit(benchmark::kSecond);

int main(int argc, char **argv)
{
    return RunRealProgramBenchmarks(argc, argv);
}

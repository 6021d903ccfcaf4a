#include "core/TimeSlicer.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <utility>

namespace {

// The slicers of one thread that have work left share its turns: one
// posted turn runs their next slices one after another, within one
// budget, so several lists worked on at once (a save, an export, the race
// statuses) hold the screen no longer a turn than one would. Each runs at
// least a call when it reaches the front; who did not get to run this turn
// keeps its place, who ran goes to the back.
struct SliceTurns
{
    struct Waiting
    {
        QPointer<TimeSlicer> slicer;
        quint64 generation = 0;
    };
    std::deque<Waiting> waiting;
    bool posted = false;
};

thread_local SliceTurns Turns;

} // namespace

TimeSlicer::TimeSlicer(QObject *parent) : QObject(parent) {}

TimeSlicer::~TimeSlicer() = default;

void TimeSlicer::Start(Work work, std::function<void()> done)
{
    Stop();
    m_work = std::move(work);
    m_done = std::move(done);
    m_pending = true;
    runSlice(m_generation, BudgetNs);
}

void TimeSlicer::Stop()
{
    ++m_generation;
    m_pending = false;
    // Let go of the captures here: the work may hold a big list.
    Work dropped = std::exchange(m_work, nullptr);
    std::function<void()> droppedDone = std::exchange(m_done, nullptr);
}

void TimeSlicer::waitForTurn()
{
    Turns.waiting.push_back({this, m_generation});
    if (std::exchange(Turns.posted, true))
        return;
    QTimer::singleShot(0, [] { runTurn(); });
}

void TimeSlicer::runTurn()
{
    SliceTurns &turns = Turns;
    turns.posted = false;
    QElapsedTimer turn;
    turn.start();
    bool ran = false;
    // Those who come back during this turn wait for the next one.
    for (std::size_t left = turns.waiting.size(); left > 0 && !turns.waiting.empty(); --left) {
        const qint64 spent = turn.nsecsElapsed();
        if (ran && spent >= TurnBudgetNs)
            break;
        const SliceTurns::Waiting next = turns.waiting.front();
        turns.waiting.pop_front();
        // A slicer gone, stopped or started anew since it queued.
        if (!next.slicer || next.generation != next.slicer->m_generation)
            continue;
        ran = true;
        next.slicer->runSlice(next.generation, std::min(next.slicer->BudgetNs, TurnBudgetNs - spent));
    }
    if (!turns.waiting.empty() && !std::exchange(turns.posted, true))
        QTimer::singleShot(0, [] { runTurn(); });
}

void TimeSlicer::runSlice(quint64 generation, qint64 budgetNs)
{
    if (generation != m_generation || !m_work)
        return;
    // Held here while it runs: the work may start other work of this slicer.
    Work work = std::exchange(m_work, nullptr);
    QElapsedTimer spent;
    spent.start();
    const qsizetype step = qMax(qsizetype(1), Step);
    bool finished = false;
    do {
        finished = work(step);
        if (generation != m_generation)
            return;
    } while (!finished && spent.nsecsElapsed() < budgetNs);
    if (!finished) {
        m_work = std::move(work);
        waitForTurn();
        return;
    }
    ++m_generation;
    m_pending = false;
    work = nullptr;
    // `done` may start new work of this slicer.
    if (std::function<void()> done = std::exchange(m_done, nullptr))
        done();
}

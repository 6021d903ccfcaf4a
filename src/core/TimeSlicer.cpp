#include "core/TimeSlicer.h"

#include <QElapsedTimer>
#include <QTimer>

#include <utility>

TimeSlicer::TimeSlicer(QObject *parent) : QObject(parent) {}

TimeSlicer::~TimeSlicer() = default;

void TimeSlicer::Start(Work work, std::function<void()> done)
{
    Stop();
    m_work = std::move(work);
    m_done = std::move(done);
    m_pending = true;
    runSlice(m_generation);
}

void TimeSlicer::Stop()
{
    ++m_generation;
    m_pending = false;
    // Let go of the captures here: the work may hold a big list.
    Work dropped = std::exchange(m_work, nullptr);
    std::function<void()> droppedDone = std::exchange(m_done, nullptr);
}

void TimeSlicer::runSlice(quint64 generation)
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
    } while (!finished && spent.nsecsElapsed() < BudgetNs);
    if (!finished) {
        m_work = std::move(work);
        QTimer::singleShot(0, this, [this, generation] { runSlice(generation); });
        return;
    }
    ++m_generation;
    m_pending = false;
    work = nullptr;
    // `done` may start new work of this slicer.
    if (std::function<void()> done = std::exchange(m_done, nullptr))
        done();
}

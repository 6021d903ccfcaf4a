/*
 * Moves each save from asked to under way to ended, with at most one job in each of the first two
 * places. A zero timer starts the asked job, the slicer feeds it the members, and the worker's end
 * is posted back to this object's thread, which joins it and queues the next ask. Finish() runs
 * the same steps without waiting for the event loop.
 */
#include "members/MemberSaveQueue.h"

#include "core/TimeSlicer.h"

#include <QTimer>

#include <limits>
#include <utility>

TMemberSaveQueue::TMemberSaveQueue(QObject *parent) : QObject(parent), m_slicer(new TimeSlicer(this)) {}

TMemberSaveQueue::~TMemberSaveQueue()
{
    // Nothing may be left for a worker to call back: the subclass finished.
    Q_ASSERT(!m_job);
}

void TMemberSaveQueue::Ask(const QString &path, const QList<std::shared_ptr<s_member_data>> &list)
{
    std::shared_ptr<Job> job = newJob();
    job->path = path;
    job->list = list;
    // A later ask replaces one not yet started, so only its path and list are written.
    m_asked = std::move(job);
    if (m_job || m_startQueued)
        return;
    m_startQueued = true;
    QTimer::singleShot(0, this, &TMemberSaveQueue::startAsked);
}

bool TMemberSaveQueue::Pending() const
{
    return m_job || m_asked;
}

void TMemberSaveQueue::startAsked()
{
    m_startQueued = false;
    // Finish() may have taken the ask before the timer fired.
    if (m_job || !m_asked)
        return;
    m_job = std::exchange(m_asked, nullptr);
    started(m_job);
    m_slicer->Start([this](qsizetype count) { return addMembers(count); }, [this] { endMembers(); });
}

bool TMemberSaveQueue::addMembers(qsizetype count)
{
    Job &job = *m_job;
    const qsizetype size = job.list.size();
    for (; count > 0 && job.next < size; ++job.next) {
        // A null entry is stepped over without using up the slice's count.
        if (const std::shared_ptr<s_member_data> &member = job.list.at(job.next)) {
            add(job, *member);
            --count;
        }
    }
    return job.next >= size;
}

void TMemberSaveQueue::endMembers()
{
    m_job->made = true;
    // The members are let go of as soon as they are made.
    m_job->list = {};
    made(m_job);
}

void TMemberSaveQueue::startWorker(const std::shared_ptr<Job> &job, std::function<void()> body)
{
    job->worker = std::thread([this, job, body = std::move(body)] {
        body();
        QMetaObject::invokeMethod(
            this,
            [this, job] {
                // A write finished or dropped by hand was taken there.
                if (job == m_job)
                    takeEnded();
            },
            Qt::QueuedConnection);
    });
}

void TMemberSaveQueue::takeEnded()
{
    std::shared_ptr<Job> job = std::exchange(m_job, nullptr);
    // Waits for the worker when called from Finish(); after the posted call the body has already
    // run.
    job->worker.join();
    ended(*job);
    if (m_asked && !m_startQueued) {
        m_startQueued = true;
        QTimer::singleShot(0, this, &TMemberSaveQueue::startAsked);
    }
}

void TMemberSaveQueue::Finish()
{
    for (;;) {
        if (!m_job && m_asked) {
            m_slicer->Stop();
            startAsked();
        }
        if (!m_job)
            return;
        if (!m_job->made) {
            m_slicer->Stop();
            // A slice that was stopped half way goes on from `next`, so no member is added twice.
            while (!addMembers(std::numeric_limits<qsizetype>::max())) {
            }
            endMembers();
        }
        takeEnded();
    }
}

void TMemberSaveQueue::dropAll(const std::function<void(Job &)> &stop)
{
    m_slicer->Stop();
    m_asked = nullptr;
    if (!m_job)
        return;
    // With `m_job` cleared first, a call the worker has already posted no longer matches and does
    // nothing.
    std::shared_ptr<Job> job = std::exchange(m_job, nullptr);
    stop(*job);
    if (job->worker.joinable())
        job->worker.join();
}

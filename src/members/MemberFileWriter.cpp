#include "members/MemberFileWriter.h"

#include "core/TimeSlicer.h"
#include "members/vlmMemberData.h"

#include <QTimer>

#include <limits>
#include <thread>
#include <utility>

struct TMemberFileWriter::Job
{
    QString path;
    QList<std::shared_ptr<s_member_data>> list;
    // The screen thread's part.
    qsizetype next = 0;
    QList<QStringList> rows;
    bool rowsMade = false;
    // The worker's, read after it was joined.
    Result result;
    std::thread worker;
};

TMemberFileWriter::TMemberFileWriter(QStringList header, Row row, Write write, QObject *parent)
    : QObject(parent), m_header(std::move(header)), m_row(std::move(row)), m_write(std::move(write)),
      m_slicer(new TimeSlicer(this))
{
}

TMemberFileWriter::~TMemberFileWriter()
{
    Finish();
}

void TMemberFileWriter::Ask(const QString &path, const QList<std::shared_ptr<s_member_data>> &list)
{
    auto job = std::make_shared<Job>();
    job->path = path;
    job->list = list;
    m_asked = std::move(job);
    if (m_job || m_startQueued)
        return;
    m_startQueued = true;
    QTimer::singleShot(0, this, &TMemberFileWriter::startAsked);
}

bool TMemberFileWriter::Pending() const
{
    return m_job || m_asked;
}

void TMemberFileWriter::startAsked()
{
    m_startQueued = false;
    if (m_job || !m_asked)
        return;
    m_job = std::exchange(m_asked, nullptr);
    m_job->rows.reserve(m_job->list.size() + 1);
    m_job->rows.append(m_header);
    m_slicer->Start([this](qsizetype count) { return makeRows(count); }, [this] { startWrite(); });
}

bool TMemberFileWriter::makeRows(qsizetype count)
{
    Job &job = *m_job;
    const qsizetype size = job.list.size();
    for (; count > 0 && job.next < size; ++job.next) {
        if (const std::shared_ptr<s_member_data> &member = job.list.at(job.next)) {
            job.rows.append(m_row(*member));
            --count;
        }
    }
    return job.next >= size;
}

void TMemberFileWriter::startWrite()
{
    Job &job = *m_job;
    job.rowsMade = true;
    job.list = {};
    job.worker = std::thread([this, held = m_job] {
        held->result = m_write(held->path, held->rows, true);
        if (!held->result.leftToScreen)
            held->rows = {};
        QMetaObject::invokeMethod(this, [this, held] { jobEnded(held); }, Qt::QueuedConnection);
    });
}

void TMemberFileWriter::jobEnded(const std::shared_ptr<Job> &job)
{
    // A write finished by hand was taken there.
    if (job == m_job)
        takeEnded();
}

void TMemberFileWriter::takeEnded()
{
    std::shared_ptr<Job> job = std::exchange(m_job, nullptr);
    job->worker.join();
    if (job->result.leftToScreen)
        job->result = m_write(job->path, std::exchange(job->rows, {}), false);
    emit Written(job->path, job->result.written, job->result.error, job->result.unread);
    if (m_asked && !m_startQueued) {
        m_startQueued = true;
        QTimer::singleShot(0, this, &TMemberFileWriter::startAsked);
    }
}

void TMemberFileWriter::Finish()
{
    for (;;) {
        if (!m_job && m_asked) {
            m_slicer->Stop();
            startAsked();
        }
        if (!m_job)
            return;
        if (!m_job->rowsMade) {
            m_slicer->Stop();
            while (!makeRows(std::numeric_limits<qsizetype>::max())) {
            }
            startWrite();
        }
        takeEnded();
    }
}

#include "members/MemberListWriter.h"

#include "core/Pc_file.h"
#include "core/TimeSlicer.h"
#include "members/vlmMemberData.h"

#include <QLoggingCategory>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcMembers)

namespace {
// Blocks of about this size go to the worker, as a whole save writes them.
constexpr qsizetype BlockBytes = qsizetype(1) << 20;
} // namespace

struct TMemberListWriter::Job
{
    QString path;
    QList<std::shared_ptr<s_member_data>> list;
    // The screen thread's part: the next member and the block being filled.
    qsizetype next = 0;
    QByteArray block;
    bool recordsMade = false;
    // Shared with the worker, under `lock`.
    std::mutex lock;
    std::condition_variable wake;
    std::deque<QByteArray> blocks;
    bool ended = false;
    bool abandon = false;
    // The worker's, read after it was joined.
    bool ok = false;
    std::thread worker;

    void hand(QByteArray block, bool last)
    {
        {
            std::lock_guard<std::mutex> held(lock);
            if (!block.isEmpty())
                blocks.push_back(std::move(block));
            ended = ended || last;
        }
        wake.notify_one();
    }

    // The worker: each block into the checksum and the file, the trailer
    // after the last, the new file put in place.
    void write()
    {
        clFile file;
        bool open = file.OpenCreate(path);
        if (!open)
            qCWarning(lcMembers) << "cannot create" << path;
        bool written = open;
        quint8 crc = FileCrcStart;
        bool dropped = false;
        for (;;) {
            QByteArray block;
            {
                std::unique_lock<std::mutex> held(lock);
                wake.wait(held, [this] { return abandon || ended || !blocks.empty(); });
                if (abandon) {
                    dropped = true;
                    written = false;
                    break;
                }
                if (blocks.empty())
                    break;
                block = std::move(blocks.front());
                blocks.pop_front();
            }
            if (written) {
                crc = Crc8Block(crc, block.constData(), block.size());
                written = file.WriteBytes(block.constData(), block.size());
            }
        }
        if (written) {
            const char trailer = char(crc);
            written = file.WriteBytes(&trailer, 1);
        }
        if (written) {
            written = file.Close();
        } else if (open) {
            file.Abandon();
        }
        if (open && !written && !dropped)
            qCWarning(lcMembers) << "cannot write" << path;
        ok = written;
    }
};

TMemberListWriter::TMemberListWriter(QByteArray tag, Record record, QObject *parent)
    : QObject(parent), m_tag(std::move(tag)), m_record(std::move(record)), m_slicer(new TimeSlicer(this))
{
}

TMemberListWriter::~TMemberListWriter()
{
    Finish();
}

void TMemberListWriter::Ask(const QString &path, const QList<std::shared_ptr<s_member_data>> &list)
{
    auto job = std::make_shared<Job>();
    job->path = path;
    job->list = list;
    m_asked = std::move(job);
    if (m_job || m_startQueued)
        return;
    m_startQueued = true;
    QTimer::singleShot(0, this, &TMemberListWriter::startAsked);
}

bool TMemberListWriter::Pending() const
{
    return m_job || m_asked;
}

void TMemberListWriter::startAsked()
{
    m_startQueued = false;
    if (m_job || !m_asked)
        return;
    m_job = std::exchange(m_asked, nullptr);
    Job *job = m_job.get();
    job->block.reserve(BlockBytes + 4096);
    job->block.append(m_tag);
    job->block.append("\r\n");
    job->worker = std::thread([this, held = m_job] {
        held->write();
        QMetaObject::invokeMethod(this, [this, held] { jobEnded(held); }, Qt::QueuedConnection);
    });
    m_slicer->Start([this](qsizetype count) { return makeRecords(count); }, [this] { endRecords(); });
}

bool TMemberListWriter::makeRecords(qsizetype count)
{
    Job &job = *m_job;
    const qsizetype size = job.list.size();
    for (; count > 0 && job.next < size; ++job.next) {
        const std::shared_ptr<s_member_data> &member = job.list.at(job.next);
        if (!member)
            continue;
        job.block.append(TvlmMemberDataForm::EncodeDataLine(m_record(*member)));
        job.block.append("\r\n");
        --count;
        if (job.block.size() >= BlockBytes) {
            job.hand(std::exchange(job.block, QByteArray()), false);
            job.block.reserve(BlockBytes + 4096);
        }
    }
    return job.next >= size;
}

void TMemberListWriter::endRecords()
{
    Job &job = *m_job;
    job.recordsMade = true;
    // The members are let go of as soon as their lines are made.
    job.list = {};
    job.hand(std::exchange(job.block, QByteArray()), true);
}

void TMemberListWriter::jobEnded(const std::shared_ptr<Job> &job)
{
    // A write finished or dropped by hand was taken there.
    if (job == m_job)
        takeEnded();
}

void TMemberListWriter::takeEnded()
{
    std::shared_ptr<Job> job = std::exchange(m_job, nullptr);
    job->worker.join();
    emit Written(job->path, job->ok);
    if (m_asked && !m_startQueued) {
        m_startQueued = true;
        QTimer::singleShot(0, this, &TMemberListWriter::startAsked);
    }
}

void TMemberListWriter::Finish()
{
    for (;;) {
        if (!m_job && m_asked) {
            m_slicer->Stop();
            startAsked();
        }
        if (!m_job)
            return;
        if (!m_job->recordsMade) {
            m_slicer->Stop();
            while (!makeRecords(std::numeric_limits<qsizetype>::max())) {
            }
            endRecords();
        }
        takeEnded();
    }
}

void TMemberListWriter::Drop()
{
    m_slicer->Stop();
    m_asked = nullptr;
    if (!m_job)
        return;
    std::shared_ptr<Job> job = std::exchange(m_job, nullptr);
    {
        std::lock_guard<std::mutex> held(job->lock);
        job->abandon = true;
    }
    job->wake.notify_one();
    job->worker.join();
}

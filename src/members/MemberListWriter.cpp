/*
 * Turns members into encoded lines on the screen's thread and passes them in blocks of about 1 MiB
 * through a locked deque to a worker, which adds them to the checksum and writes them. The job
 * begins with the tag line, gains a line for each member, and is closed by a last hand-over that
 * marks the end. The result is read only after the worker was joined. Dropping sets a flag that
 * the worker looks at before it takes its next block.
 */
#include "members/MemberListWriter.h"

#include "core/Pc_file.h"
#include "members/vlmMemberData.h"

#include <QLoggingCategory>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

Q_DECLARE_LOGGING_CATEGORY(lcMembers)

namespace {
// Blocks of about this size go to the worker, as a whole save writes them.
constexpr qsizetype BlockBytes = qsizetype(1) << 20;
} // namespace

struct TMemberListWriter::Blocks : Job
{
    // The screen thread's block being filled.
    QByteArray block;
    // Shared with the worker, under `lock`.
    std::mutex lock;
    std::condition_variable wake;
    std::deque<QByteArray> handed;
    bool ended = false;
    bool abandon = false;
    // The worker's, read after it was joined.
    bool ok = false;

    void hand(bool last)
    {
        {
            std::lock_guard<std::mutex> held(lock);
            // The exchange leaves an empty block behind, so the screen's thread goes on filling it
            // without the lock.
            if (!block.isEmpty())
                handed.push_back(std::exchange(block, QByteArray()));
            ended = ended || last;
        }
        wake.notify_one();
        // The spare 4096 bytes are room for the line that takes the block past BlockBytes, as
        // add() looks at the size after appending.
        block.reserve(BlockBytes + 4096);
    }

    // The worker: each block into the checksum and the file, the trailer
    // after the last, the new file put in place.
    void write()
    {
        clFile file;
        const bool open = file.OpenCreate(path);
        if (!open)
            qCWarning(lcMembers) << "cannot create" << path;
        bool written = open;
        bool dropped = false;
        quint8 crc = FileCrcStart;
        for (;;) {
            QByteArray next;
            {
                std::unique_lock<std::mutex> held(lock);
                wake.wait(held, [this] { return abandon || ended || !handed.empty(); });
                if (abandon) {
                    dropped = true;
                    written = false;
                    break;
                }
                // An empty deque here means `ended` is set. The last block was queued under the
                // same lock as that mark, so it is written before the loop ends.
                if (handed.empty())
                    break;
                next = std::move(handed.front());
                handed.pop_front();
            }
            // After a failed create or write the loop still takes blocks and discards them, so
            // they do not pile up until the end mark comes.
            if (written) {
                crc = Crc8Block(crc, next.constData(), next.size());
                written = file.WriteBytes(next.constData(), next.size());
            }
        }
        if (written) {
            // The trailer is one byte: the checksum of everything written before it, the tag line
            // included.
            const char trailer = char(crc);
            written = file.WriteBytes(&trailer, 1);
        }
        if (written)
            written = file.Close();
        else if (open)
            file.Abandon();
        if (open && !written && !dropped)
            qCWarning(lcMembers) << "cannot write" << path;
        ok = written;
    }
};

TMemberListWriter::TMemberListWriter(QByteArray tag, Record record, QObject *parent)
    : TMemberSaveQueue(parent), m_tag(std::move(tag)), m_record(std::move(record))
{
}

TMemberListWriter::~TMemberListWriter()
{
    // Done here and not in the base destructor, since finishing calls this class's add(), made()
    // and ended().
    Finish();
}

std::shared_ptr<TMemberSaveQueue::Job> TMemberListWriter::newJob() const
{
    return std::make_shared<Blocks>();
}

void TMemberListWriter::started(const std::shared_ptr<Job> &job)
{
    auto &blocks = static_cast<Blocks &>(*job);
    blocks.block.reserve(BlockBytes + 4096);
    blocks.block.append(m_tag);
    blocks.block.append("\r\n");
    // The reference stays good because the worker's thread holds the job's shared pointer.
    startWorker(job, [&blocks] { blocks.write(); });
}

void TMemberListWriter::add(Job &job, const s_member_data &member)
{
    auto &blocks = static_cast<Blocks &>(job);
    blocks.block.append(TvlmMemberDataForm::EncodeDataLine(m_record(member)));
    blocks.block.append("\r\n");
    if (blocks.block.size() >= BlockBytes)
        blocks.hand(false);
}

void TMemberListWriter::made(const std::shared_ptr<Job> &job)
{
    static_cast<Blocks &>(*job).hand(true);
}

void TMemberListWriter::ended(Job &job)
{
    emit Written(job.path, static_cast<Blocks &>(job).ok);
}

void TMemberListWriter::Drop()
{
    dropAll([](Job &job) {
        auto &blocks = static_cast<Blocks &>(job);
        {
            std::lock_guard<std::mutex> held(blocks.lock);
            // The worker tests this before the deque, so blocks still queued are never written.
            blocks.abandon = true;
        }
        blocks.wake.notify_one();
    });
}

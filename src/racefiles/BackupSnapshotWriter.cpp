#include "racefiles/BackupSnapshotWriter.h"

#include "core/Pc_file.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcBackupWriter, "velmora.racefiles.backup", QtWarningMsg)

BackupSnapshotWriter::BackupSnapshotWriter(QObject *parent) : QObject(parent)
{
}

BackupSnapshotWriter::~BackupSnapshotWriter()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void BackupSnapshotWriter::queue(Tag tag, const QString &path, const QString &header,
                                 std::vector<s_RFID_trigger_data> records)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto same = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const Job &j) { return j.path == path; });
        if (same != m_jobs.end()) {
            same->header = header;
            same->records = std::move(records);
            same->tags << tag;
        } else {
            m_jobs.push_back(Job{path, header, std::move(records), {tag}});
        }
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void BackupSnapshotWriter::waitForIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_busy && m_jobs.empty(); });
}

bool BackupSnapshotWriter::isIdle()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return !m_busy && m_jobs.empty();
}

QList<BackupSnapshotWriter::Result> BackupSnapshotWriter::takeResults(const void *owner)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<Result> results;
    QList<Result> others;
    for (Result &result : m_results) {
        // A newer snapshot of a path answers for the older ones it replaced,
        // which may be another owner's.
        Result mine{{}, result.ok};
        Result rest{{}, result.ok};
        for (const Tag &tag : std::as_const(result.tags))
            (tag.owner == owner ? mine : rest).tags << tag;
        if (!mine.tags.isEmpty())
            results << mine;
        if (!rest.tags.isEmpty())
            others << rest;
    }
    m_results.swap(others);
    return results;
}

void BackupSnapshotWriter::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
        if (m_jobs.empty())
            return; // stopping, and everything is written
        Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_busy = true;
        lock.unlock();
        const bool ok = writeBlock(job);
        lock.lock();
        m_busy = false;
        m_results.append(Result{job.tags, ok});
        m_idle.notify_all();
        lock.unlock();
        emit written();
        lock.lock();
    }
}

bool BackupSnapshotWriter::writeBlock(const Job &job)
{
    QString text = job.header;
    for (const s_RFID_trigger_data &r : job.records)
        text += TvlmDrovoraFileConsolidatorForm::BuildTimeRecordLine(r);
    text += TvlmDrovoraFileConsolidatorForm::BuildBlockEndLine();
    // Written beside the old backup and renamed over it once synced: a crash
    // leaves the old backup or the new one, never a part of one.
    clFile file;
    const bool opened = file.OpenCreate(job.path);
    const bool written = opened && file.WriteString(ToAnsi(text));
    if (opened && !written)
        file.Abandon();
    const bool placed = written && file.Close();
    if (!placed)
        qCWarning(lcBackupWriter) << "backup not written, the old one stays:" << job.path;
    return placed;
}

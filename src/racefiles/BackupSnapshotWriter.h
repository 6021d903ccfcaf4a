#pragma once

// Writes the periodic backups of the racing slots on a thread of its own, so
// that building and syncing a file of thousands of records never holds up
// the user-interface thread. The caller takes a copy of the records on its
// own thread (copyRecords); the writer turns it into a race block. When the
// snapshot leaves every line the file holds as it is (a record may have
// changed in what the file does not hold, such as its member's latest time)
// and only adds records after them, the new lines and the end line replace
// the old end line in place (the records before it are never touched);
// otherwise the file is replaced atomically (temporary file, sync, rename).
// Either way the file holds the same bytes. Lines in the middle are never
// overwritten in place: a write cut off by a kill stops at any page, which
// would leave a record that was on disk torn, or the lines after the cut
// shifted against the new ones, so a time already answered for could be
// lost; an append cut off only loses part of what was not yet answered for.

#include "core/Pc_file.h"
#include "race/RaceData.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class BackupSnapshotWriter : public QObject
{
    Q_OBJECT
  public:
    // One slot's snapshot of one backup round.
    struct Tag
    {
        const void *owner = nullptr; // the race screen that queued it
        int slot = 0;
        quint64 round = 0;
    };
    struct Result
    {
        QList<Tag> tags; // every round whose snapshot this write holds
        bool ok = false;
    };

    using Records = std::vector<std::shared_ptr<const s_RFID_trigger_data>>;

    explicit BackupSnapshotWriter(QObject *parent = nullptr);
    // Writes everything queued, then stops.
    ~BackupSnapshotWriter() override;

    // Queues the block of `header` and `records` for `path`. A snapshot of
    // the same path still waiting is replaced by this newer one, whose
    // result then answers for both; snapshots are written in the order they
    // were queued, so an older one never follows a newer one.
    void queue(Tag tag, const QString &path, const QString &header, Records records);
    // Runs `task` on the writer's thread, in its turn among the snapshots
    // (never merged with another job); its result is what `task` returns.
    // The race save writes its files this way, after the backups queued
    // before it.
    void queueTask(Tag tag, std::function<bool()> task);
    // A copy of `records` for a snapshot of the tag's owner and slot, made on
    // the caller's thread. A record that stands where it stood in that slot's
    // last copy and has not changed since (every number the same, every text
    // still the same shared text) keeps its copy: a race of tens of thousands
    // of records is not copied whole a few times a second.
    Records copyRecords(const Tag &tag, const TriggerList &records);
    // The same copy made a part at a time: records [from, until) are copied
    // onto `copy` against the tag's last copy; keepCopies then makes the
    // whole copy the last one.
    void copyRecordsPart(const Tag &tag, const TriggerList &records, qsizetype from, qsizetype until, Records &copy);
    void keepCopies(const Tag &tag, Records copy);
    // Forgets the owner's copies (the owner is going).
    void forgetCopies(const void *owner);
    // Blocks until every queued snapshot is written or has failed.
    void waitForIdle();
    bool isIdle();
    // The results of `owner`'s writes finished so far, oldest first.
    QList<Result> takeResults(const void *owner);

  signals:
    // Emitted from the writer's thread after each write; takeResults() has it.
    void written();

  private:
    struct Job
    {
        QString path;
        QString header;
        Records records;
        QList<Tag> tags;
        std::function<bool()> task; // a task instead of a block
    };
    void run();
    bool writeBlock(const Job &job);

    // What the writer last put in a backup file, so that the next snapshot
    // costs what changed: the records it wrote (their copies), each record's
    // line, where the end line stands and the file as it was left. The
    // writer's thread only.
    struct WrittenFile
    {
        QString header;
        QByteArray headerBytes;
        Records records;
        std::vector<QByteArray> lines;
        qint64 endOffset = 0;
        clFile::Identity identity;
    };
    std::map<QString, WrittenFile> m_written;

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_jobs;
    QList<Result> m_results;
    bool m_busy = false;
    bool m_stop = false;
    // The last copy per owner and slot (the caller's thread only).
    std::map<std::pair<const void *, int>, Records> m_lastCopies;
};

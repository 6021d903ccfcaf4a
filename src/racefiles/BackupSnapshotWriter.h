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
#include "race/RecordChangeMarks.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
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

    // The copies of one snapshot, in runs of a few hundred: a snapshot shares
    // with the last one every run in which nothing changed, so handing a
    // race of tens of thousands of records over costs its runs, not its
    // records.
    class Records
    {
      public:
        using Ref = std::shared_ptr<const s_RFID_trigger_data>;
        using value_type = Ref;
        class const_iterator
        {
          public:
            using iterator_category = std::forward_iterator_tag;
            using value_type = Ref;
            using difference_type = std::ptrdiff_t;
            using pointer = const Ref *;
            using reference = const Ref &;
            const_iterator(const Records *records, size_t at) : m_records(records), m_at(at) {}
            const Ref &operator*() const { return (*m_records)[m_at]; }
            const Ref *operator->() const { return &(*m_records)[m_at]; }
            const_iterator &operator++()
            {
                ++m_at;
                return *this;
            }
            bool operator==(const const_iterator &other) const { return m_at == other.m_at; }
            bool operator!=(const const_iterator &other) const { return m_at != other.m_at; }

          private:
            const Records *m_records;
            size_t m_at;
        };

        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        void reserve(size_t) {}
        const Ref &operator[](size_t i) const { return (*m_runs[i / kRun])[i % kRun]; }
        const_iterator begin() const { return {this, 0}; }
        const_iterator end() const { return {this, m_size}; }
        void push_back(Ref record);
        void set(size_t i, Ref record);
        void clear()
        {
            m_runs.clear();
            m_size = 0;
        }

        // Records [run * kRun, (run + 1) * kRun) are a run. A run is changed
        // only while no other snapshot holds it, so two snapshots holding
        // the same run (the same runId) hold the same copies in it.
        static constexpr size_t kRun = 256;
        size_t runCount() const { return m_runs.size(); }
        const void *runId(size_t run) const { return m_runs[run].get(); }

      private:
        using Run = std::vector<Ref>;
        Run &own(size_t run); // the run, copied first when another snapshot shares it
        std::vector<std::shared_ptr<Run>> m_runs;
        size_t m_size = 0;
    };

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
    // the caller's thread. A record of that slot's last copy keeps its copy
    // unless it was marked changed since (race/RecordChangeMarks), and the
    // records past the last copy's are taken as new unless the order was
    // marked changed: only the records added or marked are looked at, so
    // with nothing changed a call costs the same at 100 records as at
    // 50,000. Such a copy holds what the record's line holds; the rest (a
    // member's latest time) may be older. Each call also compares
    // kSweepRecords of the other records with their copies and their places
    // in the list, so that a change written without a mark reaches the
    // backup within sweepCalls(records) calls; a debug build compares them
    // all and reports an unmarked change of a line or of the order (see
    // setUnmarkedChangeHandler). `whole` compares every record in every
    // field, for a copy that must be exact (the race save).
    Records copyRecords(const Tag &tag, const TriggerList &records, bool whole = false);
    // Each call compares this many (the whole list of a smaller race): a
    // few hundredths of a millisecond at 50,000 records, where few of them
    // are in the processor's cache. At the 200 ms tick every record of
    // 10,000 is compared within 8 s, of 50,000 within 40 s.
    static constexpr size_t kSweepRecords = 256;
    static constexpr size_t sweepCalls(size_t records) { return (records + kSweepRecords - 1) / kSweepRecords; }
    // Told of a record whose line changed, or of records that were inserted,
    // removed or moved, without a mark (a debug build only); by default that
    // stops the program, naming what changed.
    static void setUnmarkedChangeHandler(std::function<void(const QString &)> handler);
    // The same whole copy made a part at a time (the race save): records
    // [from, until) are compared in every field with their last copies
    // (found by address) and added to `copy`; keepCopies then makes
    // `records` and `copy` the slot's last copy. Marks made meanwhile stay
    // for the next copyRecords, which compares the records they name.
    void copyRecordsPart(const Tag &tag, const TriggerList &records, qsizetype from, qsizetype until, Records &copy);
    void keepCopies(const Tag &tag, const TriggerList &records, Records copy);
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
    // costs what changed: the records it wrote (their copies), the lines of
    // each of their runs, where the end line stands and the file as it was
    // left. A run the next snapshot still shares keeps its lines, unlooked
    // at. The writer's thread only.
    using RunLines = std::vector<QByteArray>;
    struct WrittenFile
    {
        QString header;
        QByteArray headerBytes;
        Records records;
        std::vector<std::shared_ptr<const RunLines>> lines; // one per run of `records`
        qint64 endOffset = 0;
        clFile::Identity identity;
        const QByteArray &line(size_t i) const { return (*lines[i / Records::kRun])[i % Records::kRun]; }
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
    // The last copy per owner and slot, with the live record each copy was
    // taken from (held, so that its address is not another record's) and
    // the marks not yet read (the caller's thread only).
    struct LastCopy
    {
        std::unique_ptr<RecordChangeMarks::Reader> marks;
        std::vector<TriggerRef> from;
        Records copies;
        // Where each live record stands in `from`, built when first needed.
        std::unordered_map<const s_RFID_trigger_data *, size_t> at;
        bool atKnown = false;
        // `from` holds the list's records at their places (a list holding
        // no null entry), so that new records are the ones past its end.
        bool inPlace = true;
        size_t sweep = 0;
        size_t find(const s_RFID_trigger_data *record);
    };
    std::map<std::pair<const void *, int>, LastCopy> m_lastCopies;
};

#include "racefiles/BackupSnapshotWriter.h"

#include "core/Pc_file.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcBackupWriter, "velmora.racefiles.backup", QtWarningMsg)

BackupSnapshotWriter::BackupSnapshotWriter(QObject *parent) : QObject(parent) {}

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

namespace {

bool sameText(const QString &a, const QString &b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

// True when `copy` still is what `live` holds: the copy shares each text
// with the live record, and a text changed since is a text of its own.
bool unchangedSince(const s_RFID_trigger_data &live, const s_RFID_trigger_data &copy)
{
    // A field added to the record must be compared here too.
    static_assert(sizeof(s_RFID_trigger_data) == 528, "compare the new field of s_RFID_trigger_data");
    const auto &a = live;
    const auto &b = copy;
    return a.source == b.source && a.lap == b.lap && a.time == b.time && a.latestTime == b.latestTime &&
           a.waveTime == b.waveTime && sameText(a.status, b.status) && sameText(a.id, b.id) &&
           sameText(a.athlete, b.athlete) && sameText(a.course, b.course) && sameText(a.event, b.event) &&
           sameText(a.gender, b.gender) && sameText(a.category, b.category) && sameText(a.age, b.age) &&
           sameText(a.guid, b.guid) && sameText(a.rfid, b.rfid) && sameText(a.firstName, b.firstName) &&
           sameText(a.surname, b.surname) && sameText(a.club, b.club) && sameText(a.agecheck, b.agecheck) &&
           sameText(a.spareText, b.spareText) && sameText(a.locationGuid, b.locationGuid) &&
           sameText(a.locationName, b.locationName) && sameText(a.sourceText, b.sourceText) && a.lane == b.lane &&
           a.type == b.type && a.beams == b.beams && a.index == b.index && a.row == b.row &&
           a.placeCategory == b.placeCategory && a.placeActual == b.placeActual && a.placeGender == b.placeGender &&
           a.placeOverall == b.placeOverall && a.placeOutright == b.placeOutright &&
           a.placeFinalCourse == b.placeFinalCourse && a.placeFinalCategory == b.placeFinalCategory &&
           a.lapTime == b.lapTime && a.waveNo == b.waveNo && a.tripTime == b.tripTime && a.lapColumn == b.lapColumn &&
           a.pbMark == b.pbMark && a.recordMark == b.recordMark && a.uploadDue == b.uploadDue &&
           a.rfidUploaded == b.rfidUploaded && a.uploadTries == b.uploadTries && a.msDigits == b.msDigits &&
           a.uploaded == b.uploaded && a.sent == b.sent && a.startListFlag == b.startListFlag;
}

} // namespace

BackupSnapshotWriter::Records BackupSnapshotWriter::copyRecords(const Tag &tag, const TriggerList &records)
{
    Records copy;
    copy.reserve(size_t(records.size()));
    copyRecordsPart(tag, records, 0, records.size(), copy);
    keepCopies(tag, copy);
    return copy;
}

void BackupSnapshotWriter::copyRecordsPart(const Tag &tag, const TriggerList &records, qsizetype from,
                                           qsizetype until, Records &copy)
{
    const Records &last = m_lastCopies[{tag.owner, tag.slot}];
    for (qsizetype i = std::max<qsizetype>(from, 0); i < std::min(until, records.size()); ++i) {
        const TriggerRef &r = records[i];
        if (!r)
            continue;
        const size_t at = copy.size();
        if (at < last.size() && unchangedSince(*r, *last[at]))
            copy.push_back(last[at]);
        else
            copy.push_back(std::make_shared<const s_RFID_trigger_data>(*r));
    }
}

void BackupSnapshotWriter::keepCopies(const Tag &tag, Records copy)
{
    m_lastCopies[{tag.owner, tag.slot}].swap(copy); // the old copy goes with `copy`
}

void BackupSnapshotWriter::forgetCopies(const void *owner)
{
    for (auto it = m_lastCopies.begin(); it != m_lastCopies.end();)
        it = it->first.first == owner ? m_lastCopies.erase(it) : std::next(it);
}

void BackupSnapshotWriter::queue(Tag tag, const QString &path, const QString &header, Records records)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Never merged past a task: a task may write the same file.
        auto same = m_jobs.end();
        for (auto j = m_jobs.rbegin(); j != m_jobs.rend() && !j->task; ++j)
            if (j->path == path) {
                same = std::prev(j.base());
                break;
            }
        if (same != m_jobs.end()) {
            same->header = header;
            same->records = std::move(records);
            same->tags << tag;
        } else {
            m_jobs.push_back(Job{path, header, std::move(records), {tag}, {}});
        }
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
    }
    m_wake.notify_all();
}

void BackupSnapshotWriter::queueTask(Tag tag, std::function<bool()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(Job{QString(), QString(), {}, {tag}, std::move(task)});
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
        if (job.task)
            m_written.clear(); // a task may write any backup file
        const bool ok = job.task ? job.task() : writeBlock(job);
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
    const auto known = m_written.find(job.path);
    WrittenFile next;
    next.header = job.header;
    next.headerBytes =
        known != m_written.end() && known->second.header == job.header ? known->second.headerBytes : ToAnsi(job.header);
    next.records = job.records;
    next.lines.reserve(job.records.size());
    // A copy the last write held at the same place is the same record as
    // then (copyRecords keeps a copy only while nothing of it changed): its
    // line is taken as it was written. A new copy is judged by its line: a
    // record whose changes the file does not hold (its member's latest time,
    // moved by every later time of the member) keeps its line as it stands,
    // unbuilt, and new records after it still go in place of the end line.
    size_t kept = 0;
    bool prefix = known != m_written.end() && known->second.header == job.header;
    for (size_t i = 0; i < job.records.size(); ++i) {
        const bool listed = known != m_written.end() && i < known->second.records.size();
        const bool same = listed && (known->second.records[i] == job.records[i] ||
                                     TvlmDrovoraFileConsolidatorForm::SameTimeRecordLine(*known->second.records[i],
                                                                                         *job.records[i]));
        // A debug build checks that a line kept unbuilt is the line the record gives.
        Q_ASSERT(!same || known->second.lines[i] ==
                              ToAnsi(TvlmDrovoraFileConsolidatorForm::BuildTimeRecordLine(*job.records[i])));
        if (same)
            next.lines.push_back(known->second.lines[i]);
        else
            next.lines.push_back(ToAnsi(TvlmDrovoraFileConsolidatorForm::BuildTimeRecordLine(*job.records[i])));
        if (prefix && same && i == kept)
            ++kept;
    }
    const QByteArray endLine = ToAnsi(TvlmDrovoraFileConsolidatorForm::BuildBlockEndLine());
    // A zero byte would end the whole file's write early (as the file helper
    // writes text): such a snapshot is written whole, as it always was.
    bool zero = next.headerBytes.contains('\0');
    for (size_t i = kept; !zero && i < next.lines.size(); ++i)
        zero = next.lines[i].contains('\0');
    prefix = prefix && !zero && kept == known->second.records.size();

    if (prefix) {
        // Only records after those on disk: the tail from the old end line on.
        QByteArray tail;
        for (size_t i = kept; i < next.lines.size(); ++i)
            tail += next.lines[i];
        next.endOffset = known->second.endOffset + tail.size();
        tail += endLine;
        clFile file;
        bool ok =
            file.OpenReadWrite(job.path) && file.ReplaceTail(known->second.identity, known->second.endOffset, tail);
        if (ok) {
            next.identity = file.GetIdentity();
            ok = next.identity.size == next.endOffset + endLine.size();
        }
        file.Close();
        if (ok) {
            known->second = std::move(next);
            return true;
        }
        // Someone else wrote the file, or the write failed: written whole.
        qCInfo(lcBackupWriter) << "backup appended to in vain, written whole:" << job.path;
    }

    m_written.erase(job.path);
    QByteArray text = next.headerBytes;
    for (const QByteArray &line : next.lines)
        text += line;
    next.endOffset = text.size();
    text += endLine;
    // Written beside the old backup and renamed over it once synced: a crash
    // leaves the old backup or the new one, never a part of one.
    clFile file;
    const bool opened = file.OpenCreate(job.path);
    const bool written = opened && file.WriteString(text);
    if (opened && !written)
        file.Abandon();
    const bool placed = written && file.Close();
    if (!placed) {
        qCWarning(lcBackupWriter) << "backup not written, the old one stays:" << job.path;
        return false;
    }
    if (!zero && file.OpenRead(job.path)) {
        next.identity = file.GetIdentity();
        file.Close();
        if (next.identity.size == text.size())
            m_written[job.path] = std::move(next);
    }
    return true;
}

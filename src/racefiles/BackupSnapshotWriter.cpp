#include "racefiles/BackupSnapshotWriter.h"

#include "core/Pc_file.h"
#include "core/WorkerRun.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QLoggingCategory>
#include <QStringList>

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
    static_assert(sizeof(s_RFID_trigger_data) == 536, "compare the new field of s_RFID_trigger_data");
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

void BackupSnapshotWriter::Records::push_back(Ref record)
{
    if (m_size % kRun == 0) {
        auto run = std::make_shared<Run>();
        run->reserve(kRun);
        m_runs.push_back(std::move(run));
    }
    own(m_size / kRun).push_back(std::move(record));
    ++m_size;
}

void BackupSnapshotWriter::Records::set(size_t i, Ref record)
{
    own(i / kRun)[i % kRun] = std::move(record);
}

BackupSnapshotWriter::Records::Run &BackupSnapshotWriter::Records::own(size_t run)
{
    std::shared_ptr<Run> &r = m_runs[run];
    // Held by no other snapshot: nobody else can take it meanwhile, as
    // snapshots are handed on from this thread only.
    if (r.use_count() > 1) {
        auto copy = std::make_shared<Run>();
        copy->reserve(kRun);
        copy->assign(r->begin(), r->end());
        r = std::move(copy);
    }
    return *r;
}

namespace {

std::function<void(const QString &)> &unmarkedChangeHandler()
{
    static std::function<void(const QString &)> handler;
    return handler;
}

// The fields of the record's line that differ from its copy's, for the
// report of a change written without a mark.
[[maybe_unused]] QString lineChange(const s_RFID_trigger_data &live, const s_RFID_trigger_data &copy, size_t at)
{
    const QStringList now = TvlmDrovoraFileConsolidatorForm::BuildTimeRecordLine(live).split(QLatin1Char(','));
    const QStringList was = TvlmDrovoraFileConsolidatorForm::BuildTimeRecordLine(copy).split(QLatin1Char(','));
    QStringList fields;
    for (qsizetype f = 0; f < std::max(now.size(), was.size()); ++f) {
        const QString a = f < was.size() ? was[f] : QString();
        const QString b = f < now.size() ? now[f] : QString();
        if (a != b)
            fields << QStringLiteral("field %1 \"%2\" -> \"%3\"").arg(f + 1).arg(a, b);
    }
    return QStringLiteral("record %1 (id \"%2\") changed its line without a change mark: %3")
        .arg(at)
        .arg(live.id, fields.join(QStringLiteral(", ")));
}

[[maybe_unused]] void reportUnmarked(const QString &what)
{
    if (unmarkedChangeHandler())
        unmarkedChangeHandler()(what);
    else
        qFatal("backup copy: %s", qPrintable(what));
}

} // namespace

void BackupSnapshotWriter::setUnmarkedChangeHandler(std::function<void(const QString &)> handler)
{
    unmarkedChangeHandler() = std::move(handler);
}

size_t BackupSnapshotWriter::LastCopy::find(const s_RFID_trigger_data *record)
{
    if (!atKnown) {
        at.clear();
        at.reserve(from.size());
        for (size_t i = 0; i < from.size(); ++i)
            at.emplace(from[i].get(), i);
        atKnown = true;
    }
    const auto found = at.find(record);
    return found == at.end() ? size_t(-1) : found->second;
}

BackupSnapshotWriter::Records BackupSnapshotWriter::copyRecords(const Tag &tag, const TriggerList &records, bool whole)
{
    LastCopy &last = m_lastCopies[{tag.owner, tag.slot}];
    if (!last.marks)
        last.marks = std::make_unique<RecordChangeMarks::Reader>();
    const RecordChangeMarks::Reader::Marks marked = last.marks->take();
    const bool all = whole || marked.all;
    const auto fresh = [](const s_RFID_trigger_data &r) { return std::make_shared<const s_RFID_trigger_data>(r); };

    // Records join a race at its end, and whatever inserts, removes or moves
    // records marks the order: unless it was marked, the records copied last
    // time are where they were and only the ones past them are looked at.
    const TriggerRef *live = records.constData();
    const size_t count = size_t(records.size());
    const size_t had = last.from.size();
    const size_t share = std::min(had, kSweepRecords);
    const bool marks = !all && !marked.order && last.inPlace;
    // A list replaced or cut short shows at its ends (the records copied
    // last time are held, so no new record has the address of one).
    bool inPlace =
        marks && count >= had &&
        (had == 0 || (live[0].get() == last.from[0].get() && live[had - 1].get() == last.from[had - 1].get()));
#ifndef QT_NO_DEBUG
    // A record moved without a mark between the ends is a fault of the path
    // that moved it: the whole suite runs a debug build.
    if (inPlace) {
        size_t same = 0;
        while (same < had && live[same].get() == last.from[same].get())
            ++same;
        if (same < had)
            reportUnmarked(QStringLiteral("records inserted, removed or moved without an order mark: record %1 of %2 "
                                          "is not where it was")
                               .arg(same)
                               .arg(had));
    }
#endif
    // The safety net for a path that forgot its mark: the places of the
    // records whose lines are compared below.
    for (size_t k = 0; inPlace && k < share; ++k) {
        const size_t i = (last.sweep + k) % had;
        inPlace = live[i].get() == last.from[i].get();
    }
    if (inPlace) {
        for (size_t i = had; i < count; ++i) {
            if (!live[i]) {
                last.inPlace = false;
                continue;
            }
            if (last.atKnown)
                last.at.emplace(live[i].get(), last.from.size());
            last.from.push_back(live[i]);
            last.copies.push_back(fresh(*live[i]));
        }
    } else {
        // Inserted, removed or moved: each record that was copied before
        // keeps its copy wherever it now stands.
        std::vector<TriggerRef> from;
        Records copies;
        from.reserve(count);
        last.inPlace = true;
        for (size_t i = 0; i < count; ++i) {
            if (!live[i]) {
                last.inPlace = false;
                continue;
            }
            const size_t was =
                i < last.from.size() && live[i].get() == last.from[i].get() ? i : last.find(live[i].get());
            copies.push_back(was != size_t(-1) ? last.copies[was] : fresh(*live[i]));
            from.push_back(live[i]);
        }
        last.from = std::move(from);
        last.copies = std::move(copies);
        last.at.clear();
        last.atKnown = false;
    }

    const size_t n = last.from.size();
    if (all) {
        for (size_t i = 0; i < n; ++i)
            if (!unchangedSince(*last.from[i], *last.copies[i]))
                last.copies.set(i, fresh(*last.from[i]));
    } else {
        for (const s_RFID_trigger_data *record : marked.records) {
            const size_t i = last.find(record);
            if (i != size_t(-1) && !unchangedSince(*last.from[i], *last.copies[i]))
                last.copies.set(i, fresh(*last.from[i]));
        }
#ifndef QT_NO_DEBUG
        // Every line written without a mark is a fault of the path that
        // wrote it.
        for (size_t i = 0; i < n; ++i)
            if (!TvlmDrovoraFileConsolidatorForm::SameTimeRecordLine(*last.from[i], *last.copies[i]))
                reportUnmarked(lineChange(*last.from[i], *last.copies[i], i));
#endif
        // The safety net's lines: kSweepRecords records a time, so that
        // every one is compared within sweepCalls(records) calls. A copy
        // that still shares every text is the line as it stands; only the
        // others (a gate race's latest times) are compared text by text.
        for (size_t k = 0; k < std::min(n, kSweepRecords); ++k) {
            const size_t i = (last.sweep + k) % n;
            if (!unchangedSince(*last.from[i], *last.copies[i]) &&
                !TvlmDrovoraFileConsolidatorForm::SameTimeRecordLine(*last.from[i], *last.copies[i]))
                last.copies.set(i, fresh(*last.from[i]));
        }
    }
    last.sweep = n == 0 ? 0 : (last.sweep + kSweepRecords) % n;
    return last.copies;
}

void BackupSnapshotWriter::copyRecordsPart(const Tag &tag, const TriggerList &records, qsizetype from,
                                           qsizetype until, Records &copy)
{
    LastCopy &last = m_lastCopies[{tag.owner, tag.slot}];
    for (qsizetype i = std::max<qsizetype>(from, 0); i < std::min(until, records.size()); ++i) {
        const TriggerRef &r = records[i];
        if (!r)
            continue;
        const size_t at = size_t(i) < last.from.size() && last.from[size_t(i)].get() == r.get()
                              ? size_t(i)
                              : last.find(r.get());
        if (at != size_t(-1) && unchangedSince(*r, *last.copies[at]))
            copy.push_back(last.copies[at]);
        else
            copy.push_back(std::make_shared<const s_RFID_trigger_data>(*r));
    }
}

void BackupSnapshotWriter::keepCopies(const Tag &tag, const TriggerList &records, Records copy)
{
    LastCopy &last = m_lastCopies[{tag.owner, tag.slot}];
    std::vector<TriggerRef> live;
    live.reserve(copy.size());
    for (const TriggerRef &r : records)
        if (r)
            live.push_back(r);
    Q_ASSERT(live.size() == copy.size());
    last.from.swap(live);
    last.inPlace = live.size() == size_t(records.size());
    // The last copies of a big race are many thousand records to free.
    FreeOnWorker(std::make_tuple(std::move(live), std::exchange(last.copies, std::move(copy)), std::move(last.at)));
    last.at.clear();
    last.atKnown = false;
    last.sweep = 0;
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
    using Line = TvlmDrovoraFileConsolidatorForm;
    const auto known = m_written.find(job.path);
    const WrittenFile *was = known != m_written.end() ? &known->second : nullptr;
    WrittenFile next;
    next.header = job.header;
    next.headerBytes = was && was->header == job.header ? was->headerBytes : ToAnsi(job.header);
    next.records = job.records;
    const size_t count = job.records.size();
    const size_t had = was ? was->records.size() : 0;
    // A run the last write held too holds the same copies: its lines are
    // taken as they were, unlooked at. In any other run, a copy the last
    // write held at the same place is the same record as then (copyRecords
    // keeps a copy only while nothing of it changed): its line is taken as
    // it was written. A new copy is judged by its line: a record whose
    // changes the file does not hold (its member's latest time, moved by
    // every later time of the member) keeps its line as it stands, unbuilt,
    // and new records after it still go in place of the end line.
    bool prefix = was && was->header == job.header && count >= had;
    // A zero byte would end the whole file's write early (as the file helper
    // writes text): such a snapshot is written whole, as it always was, and
    // not remembered, so the lines of a remembered file hold none.
    bool zero = next.headerBytes.contains('\0');
    next.lines.reserve(job.records.runCount());
    for (size_t run = 0; run < job.records.runCount(); ++run) {
        const size_t from = run * Records::kRun;
        const size_t until = std::min(count, from + Records::kRun);
        if (was && run < was->records.runCount() && was->records.runId(run) == job.records.runId(run)) {
            Q_ASSERT(was->lines[run]->size() == until - from);
            next.lines.push_back(was->lines[run]);
        } else {
            auto lines = std::make_shared<RunLines>();
            lines->reserve(until - from);
            for (size_t i = from; i < until; ++i) {
                const bool same = i < had && (was->records[i] == job.records[i] ||
                                              Line::SameTimeRecordLine(*was->records[i], *job.records[i]));
                lines->push_back(same ? was->line(i) : ToAnsi(Line::BuildTimeRecordLine(*job.records[i])));
                prefix = prefix && (same || i >= had);
                zero = zero || (!same && lines->back().contains('\0'));
            }
            next.lines.push_back(std::move(lines));
        }
    }
#ifndef QT_NO_DEBUG
    // A line kept unbuilt is the line the record gives.
    for (size_t i = 0; i < count; ++i)
        Q_ASSERT(next.line(i) == ToAnsi(Line::BuildTimeRecordLine(*job.records[i])));
#endif
    const QByteArray endLine = ToAnsi(Line::BuildBlockEndLine());
    prefix = prefix && !zero;

    if (prefix) {
        // Only records after those on disk: the tail from the old end line on.
        QByteArray tail;
        for (size_t i = had; i < count; ++i)
            tail += next.line(i);
        next.endOffset = was->endOffset + tail.size();
        tail += endLine;
        clFile file;
        bool ok = file.OpenReadWrite(job.path) && file.ReplaceTail(was->identity, was->endOffset, tail);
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
    for (const auto &run : next.lines)
        for (const QByteArray &line : *run)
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

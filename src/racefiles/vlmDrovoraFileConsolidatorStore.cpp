// Where pack race blocks live: the day file with every race of a day, and
// each race's own file and backup; plus the cache of what was read. Every
// rewrite goes to a temporary file that replaces the old one only when it
// is complete, and the cache changes only after the file did.

#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racefiles/BackupSnapshotWriter.h"
#include "racefiles/PackDayBlocks.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/vlmLogging.h"
#include "platform/PlatformSaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>

Q_DECLARE_LOGGING_CATEGORY(lcPackFiles)

namespace {

const QChar Sep = QDir::separator();

bool endsWithSeparator(const QString &folder)
{
    return folder.endsWith(Sep) || folder.endsWith(QLatin1Char('/'));
}

// Marks the store busy for one public operation.
class BusyScope
{
  public:
    explicit BusyScope(bool &flag) : m_flag(flag), m_entered(!flag) { m_flag = true; }
    ~BusyScope()
    {
        if (m_entered)
            m_flag = false;
    }
    bool entered() const { return m_entered; }

  private:
    bool &m_flag;
    bool m_entered;
};

// The saved race's header, taken over by the race already in the list.
void takeOverHeader(s_race_info &target, const s_race_info &saved)
{
    target.date = saved.date;
    target.time = saved.time;
    target.raceId = saved.raceId;
    target.eventName = saved.eventName;
    target.event = saved.event;
    target.age = saved.age;
    target.gender = saved.gender;
    target.heat = saved.heat;
    target.division = saved.division;
    target.heatNumber = saved.heatNumber;
    target.comments = saved.comments;
    target.racing = saved.racing;
    target.startType = saved.startType;
    target.finishType = saved.finishType;
    target.raceType = saved.raceType;
    target.laneCount = saved.laneCount;
    target.lapAndWave = saved.lapAndWave;
    target.timeRecords = saved.timeRecords;
}

struct s_file_stamp
{
    quint32 size = 0;
    qint32 time = 0;
};

// Puts one race's block into the day file as it stands on disk at this
// moment, held locked from the read to the end of the write so that no
// other writer's change falls between them: after the others when the file
// holds no whole block of the race, else in place of it; every other byte
// is copied as it stands. `found` gets the file's size and time before the
// write, `written` after it.
bool putBlockIntoDayFile(clFile &file, const QString &path, const QString &raceId, const QByteArray &block,
                         s_file_stamp &found, s_file_stamp &written)
{
    QDir().mkdir(QFileInfo(path).absolutePath());
    if (!file.OpenAppend(path))
        return false;
    QFile raw(path);
    if (!raw.open(QIODevice::ReadOnly)) {
        file.Close();
        return false;
    }
    const QByteArray disk = raw.readAll();
    raw.close();
    found = {file.GetSize(), file.GetLastWriteSeconds()};
    // A file that could not be read whole is not written from a part of it.
    if (qint64(disk.size()) != qint64(found.size)) {
        file.Close();
        return false;
    }

    // A new race goes after the others; a saved race takes its block's place.
    const QList<s_day_block> blocks = FindDayBlocks(disk);
    const QByteArray bytes = FindWholeRaceBlock(blocks, raceId) < 0
                                 ? disk + LineEndBeforeAppend(disk) + block
                                 : ReplaceRaceBlock(disk, blocks, raceId, block);
    // The new content goes to a temporary file that replaces the old one
    // only when complete, so a write cut short (a crash, a full disk)
    // leaves the old file whole. The lock stays on the old file until
    // then, so a waiting writer opens the new one.
    const bool ok = SaveFileWhole(path, bytes);
    file.Close();
    if (ok) {
        const QFileInfo now(path);
        written = {quint32(now.size()), 0};
        if (file.OpenRead(path)) {
            written = {file.GetSize(), file.GetLastWriteSeconds()};
            file.Close();
        }
    }
    return ok;
}

} // namespace

bool TvlmDrovoraFileConsolidatorForm::IsInsideDataFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString root = QDir::cleanPath(GetDataRootFolder());
    const QString full = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return full.startsWith(root + QLatin1Char('/'));
}

QString TvlmDrovoraFileConsolidatorForm::dayFolder(const QString &dateText)
{
    if (dateText.isEmpty())
        return QString();
    quint16 day = 0, month = 0, year = 0;
    ParseDateText(dateText, day, month, year);
    if (day == 0 || month == 0 || year == 0)
        return QString();
    const QString centre = TRegForm ? TRegForm->CentreName : QString();
    const QString season = TRegForm ? TRegForm->CentreSeason : QString();
    const QString folder =
        GetPackFolder(centre, season) + QString::asprintf("%02d-%02d-%04d", int(day), int(month), int(year)) + Sep;
    QDir().mkpath(folder);
    return folder;
}

QString TvlmDrovoraFileConsolidatorForm::GetDayFilePath(const QString &dateText)
{
    const QString folder = dayFolder(dateText);
    return folder.isEmpty() ? QString()
                            : folder + QStringLiteral("HV_") + QStringLiteral("Race_Data") + QStringLiteral(".kdv");
}

QString TvlmDrovoraFileConsolidatorForm::GetRaceFilePath(const s_race_info &race, bool backup)
{
    QString folder = race.fileEntry ? race.fileEntry->folder : dayFolder(race.date);
    if (folder.isEmpty())
        return QString();
    if (!endsWithSeparator(folder))
        folder += Sep;
    if (backup) {
        folder += QStringLiteral("Backup") + Sep;
        QDir().mkpath(folder);
    }
    // The race id comes from the slot, a checkpoint or a file: it names a
    // file in this folder and nothing else.
    return folder + MakeSafeFileName(QStringLiteral("HV_") + race.raceId, QStringLiteral(".kdv"));
}

QString TvlmDrovoraFileConsolidatorForm::GetBackupRaceFilePath(const s_race_info &race)
{
    return GetRaceFilePath(race, true);
}

bool TvlmDrovoraFileConsolidatorForm::writeSingleBlockFile(const QString &path, const s_race_info &race)
{
    if (path.isEmpty())
        return false;
    BusyScope busy(m_busy);
    if (!busy.entered() || !File.OpenCreate(path)) {
        qCWarning(lcPackFiles) << "race file not written:" << path;
        return false;
    }
    const bool written = WriteRaceBlock(&race);
    const bool closed = File.Close();
    if (!written || !closed)
        qCWarning(lcPackFiles) << "race file write failed, old content kept:" << path;
    return written && closed;
}

bool TvlmDrovoraFileConsolidatorForm::SaveRaceFile(const s_race_info &race)
{
    return writeSingleBlockFile(GetRaceFilePath(race, false), race);
}

bool TvlmDrovoraFileConsolidatorForm::SaveBackupRaceFile(const s_race_info &race)
{
    m_backupWriter->waitForIdle();
    return writeSingleBlockFile(GetRaceFilePath(race, true), race);
}

RaceListRef TvlmDrovoraFileConsolidatorForm::findCachedList(const s_file_info *entry) const
{
    for (const RaceListRef &list : Cache)
        if (list->entry.get() == entry)
            return list;
    return nullptr;
}

int TvlmDrovoraFileConsolidatorForm::readBlocksIntoList(const QByteArray &bytes, s_race_list &list, bool keepUnread)
{
    int damaged = 0;
    const auto keep = [&](qsizetype from, qsizetype to, qsizetype after) {
        const QByteArray piece = bytes.mid(from, to - from);
        if (keepUnread && !piece.trimmed().isEmpty())
            list.unread.append({after, piece});
    };
    const QList<s_day_block> blocks = FindDayBlocks(bytes);
    keep(0, blocks.isEmpty() ? bytes.size() : blocks.first().from, -1);
    qsizetype after = -1;
    for (const s_day_block &b : blocks) {
        // Without its end line, of another version or with a zero byte in
        // it, a block is no race: it stays in the file as it stands.
        if (!b.whole) {
            ++damaged;
            keep(b.from, b.to, after);
            continue;
        }
        const QByteArray block = bytes.mid(b.from, b.end - b.from);
        auto race = std::make_shared<s_race_info>();
        race->fileEntry = list.entry;
        race->date = list.entry->key;
        m_lineSource = &block;
        m_linePos = 0;
        ReadRaceBlock(*race);
        m_lineSource = nullptr;
        qsizetype same = -1;
        for (qsizetype r = 0; r < list.races.size(); ++r) {
            if (list.races.at(r)->raceId == race->raceId) {
                same = r;
                break;
            }
        }
        if (same < 0) {
            list.races.append(race);
            after = list.races.size() - 1;
        } else {
            // A further block of a race adds the records it alone holds.
            s_race_info &held = *list.races.at(same);
            QSet<quint32> indexes;
            indexes.reserve(held.timeRecords.size());
            for (const TriggerRef &t : held.timeRecords)
                indexes.insert(t->index);
            for (const TriggerRef &t : race->timeRecords) {
                if (!indexes.contains(t->index)) {
                    indexes.insert(t->index);
                    held.timeRecords.append(t);
                }
            }
            for (const QByteArray &line : std::as_const(race->damagedRecords))
                if (!held.damagedRecords.contains(line))
                    held.damagedRecords.append(line);
            after = same;
        }
        keep(b.end, b.to, after);
    }
    return damaged;
}

void TvlmDrovoraFileConsolidatorForm::readFileIntoList(const QString &path, s_race_list &list, bool isSecondFile)
{
    // A second file is named by a file's content: reading it never makes it.
    if (path.isEmpty() || (isSecondFile && !QFileInfo(path).isFile()))
        return;
    if (!File.OpenRead(path))
        return;
    // Read whole while the file helper holds it, so that the blocks are cut
    // from the bytes as they stand.
    QByteArray bytes;
    QFile raw(path);
    if (raw.open(QIODevice::ReadOnly))
        bytes = raw.readAll();
    const QList<s_race_list::Unread> before = list.unread;
    if (!isSecondFile)
        list.unread.clear();
    if (const int damaged = readBlocksIntoList(bytes, list, !isSecondFile))
        qCWarning(lcPackFiles) << "race file" << path << ":" << damaged
                               << "block(s) could not be read; they are kept unchanged";
    // Each damaged block goes into the activity log once, not at every read.
    if (!isSecondFile && vlmLog)
        for (const s_race_list::Unread &u : std::as_const(list.unread)) {
            bool known = false;
            for (const s_race_list::Unread &old : before)
                known = known || old.bytes == u.bytes;
            if (!known)
                vlmLog->WriteEntry(QStringLiteral("Race File Damage Skipped"), {path, UnreadPieceName(u.bytes)});
        }
    // Stamped from the file as read, so a change made after this read shows.
    if (isSecondFile) {
        list.entry->secondFileSize = File.GetSize();
        list.entry->secondFileTime = File.GetLastWriteSeconds();
    } else {
        list.entry->fileSize = File.GetSize();
        list.entry->fileTime = File.GetLastWriteSeconds();
    }
    File.Close();
}

void TvlmDrovoraFileConsolidatorForm::readEntryFiles(s_race_list &list)
{
    readFileIntoList(list.entry->filePath, list, false);
    if (list.entry->secondFile && IsInsideDataFolder(list.entry->secondFilePath))
        readFileIntoList(list.entry->secondFilePath, list, true);
}

bool TvlmDrovoraFileConsolidatorForm::fileChanged(const QString &path, quint32 size, qint32 time, bool mustExist)
{
    if (path.isEmpty() || (mustExist && !QFileInfo(path).isFile()))
        return false;
    if (!File.OpenRead(path))
        return false;
    // The time counts too: another computer's block of the same length must
    // not be overwritten from an old copy.
    const bool changed = File.GetSize() != size || File.GetLastWriteSeconds() != time;
    File.Close();
    return changed;
}

RaceListRef TvlmDrovoraFileConsolidatorForm::GetCachedRaceList(const FileInfoRef &entry)
{
    if (!entry)
        return nullptr;
    RaceListRef list = findCachedList(entry.get());
    if (!list)
        return nullptr;
    BusyScope busy(m_busy);
    if (!busy.entered())
        return list;
    bool changed = fileChanged(entry->filePath, entry->fileSize, entry->fileTime, false);
    if (entry->secondFile && IsInsideDataFolder(entry->secondFilePath))
        changed = fileChanged(entry->secondFilePath, entry->secondFileSize, entry->secondFileTime, true) || changed;
    if (changed)
        readEntryFiles(*list);
    return list;
}

RaceListRef TvlmDrovoraFileConsolidatorForm::LoadRaceFile(const FileInfoRef &entry)
{
    if (!entry)
        return nullptr;
    if (RaceListRef cached = GetCachedRaceList(entry))
        return cached;
    BusyScope busy(m_busy);
    if (!busy.entered())
        return nullptr;
    auto list = std::make_shared<s_race_list>();
    list->entry = entry;
    readEntryFiles(*list);
    Cache.append(list);
    return list;
}

bool TvlmDrovoraFileConsolidatorForm::SaveRaceToDayFile(s_race_info &race)
{
    DayFileSave save;
    if (!PrepareDayFileSave(race, save))
        return false;
    bool written = false;
    {
        BusyScope busy(m_busy);
        written = busy.entered() && WriteDayFileSave(save);
    }
    if (written)
        CommitDayFileSave(save, race);
    return written;
}

bool TvlmDrovoraFileConsolidatorForm::PrepareDayFileSave(s_race_info &race, DayFileSave &save)
{
    if (m_busy)
        return false;

    FileInfoRef entry = race.fileEntry;
    RaceListRef list;
    if (!entry) {
        const QString path = GetDayFilePath(race.date);
        if (path.isEmpty()) {
            qCWarning(lcPackFiles) << "no day file for the date" << race.date << "of race" << race.raceId;
            return false;
        }
        // One entry per day file: a race without one shares it, and the day
        // file is read from disk again before it is written when it changed.
        for (const RaceListRef &cached : Cache) {
            if (cached->entry->filePath == path) {
                list = cached;
                break;
            }
        }
        if (list) {
            GetCachedRaceList(list->entry);
            entry = list->entry;
        } else {
            entry = std::make_shared<s_file_info>();
            entry->key = race.date;
            entry->filePath = path;
            entry->folder = dayFolder(race.date);
        }
    }
    if (!list)
        list = LoadRaceFile(entry);
    if (!list || !list->entry)
        return false;

    // Written from copies: the cache takes the change only once the day
    // file holds it.
    qsizetype match = -1;
    for (qsizetype i = 0; i < list->races.size(); ++i) {
        if (list->races.at(i)->raceId == race.raceId) {
            match = i;
            break;
        }
    }
    save.list = list;
    save.placed = match >= 0 ? *list->races.at(match) : race;
    if (match >= 0)
        takeOverHeader(save.placed, race);
    save.placed.fileEntry = list->entry;
    // A race from outside the cache (the race screen's) only lends its
    // records: the cache keeps copies, so that the screen reusing them for
    // its next race cannot change a saved race.
    save.copyRecords = match < 0 || list->races.at(match).get() != &race;
    return true;
}

bool TvlmDrovoraFileConsolidatorForm::WriteDayFileSave(DayFileSave &save)
{
    if (save.copyRecords)
        for (TriggerRef &r : save.placed.timeRecords)
            if (r)
                r = std::make_shared<s_RFID_trigger_data>(*r);
    save.copyRecords = false;
    // Only this race's block changes; every other block stays as the file
    // holds it now, whatever another writer put there since it was read.
    clFile file;
    s_file_stamp found;
    s_file_stamp written;
    const QString path = save.list->entry->filePath;
    if (!putBlockIntoDayFile(file, path, save.placed.raceId, RaceBlockBytes(save.placed), found, written)) {
        qCWarning(lcPackFiles) << "day file write failed, old content kept:" << path;
        return false;
    }
    save.foundSize = found.size;
    save.foundTime = found.time;
    save.writtenSize = written.size;
    save.writtenTime = written.time;
    return true;
}

void TvlmDrovoraFileConsolidatorForm::CommitDayFileSave(DayFileSave &save, s_race_info &race)
{
    const RaceListRef &list = save.list;
    // Looked up again: the day may have been read afresh meanwhile.
    qsizetype match = -1;
    for (qsizetype i = 0; i < list->races.size(); ++i) {
        if (list->races.at(i)->raceId == save.placed.raceId) {
            match = i;
            break;
        }
    }
    if (match >= 0)
        *list->races[match] = save.placed;
    else
        list->races.append(std::make_shared<s_race_info>(save.placed));
    race.fileEntry = list->entry;
    // Stamped only when the file was as last read: another writer's change
    // found on disk is left for the next check to read.
    if (!list->entry->secondFile && save.foundSize == list->entry->fileSize &&
        save.foundTime == list->entry->fileTime) {
        list->entry->fileSize = save.writtenSize;
        list->entry->fileTime = save.writtenTime;
    }
}

bool TvlmDrovoraFileConsolidatorForm::WriteBlockFile(const QString &path, const QByteArray &block)
{
    if (path.isEmpty())
        return false;
    clFile file;
    if (!file.OpenCreate(path)) {
        qCWarning(lcPackFiles) << "race file not written:" << path;
        return false;
    }
    const bool written = file.WriteString(block);
    if (!written)
        file.Abandon();
    const bool closed = written && file.Close();
    if (!closed)
        qCWarning(lcPackFiles) << "race file write failed, old content kept:" << path;
    return closed;
}

bool TvlmDrovoraFileConsolidatorForm::ReadFirstRaceBlock(const QString &path, s_race_info &race)
{
    BusyScope busy(m_busy);
    if (!busy.entered() || !File.OpenRead(path))
        return false;
    const bool complete = ReadRaceBlock(race);
    File.Close();
    return complete;
}

bool TvlmDrovoraFileConsolidatorForm::ReloadRaceFromItsFile(s_race_info &race)
{
    if (!race.fileEntry)
        return false;
    return ReadFirstRaceBlock(race.fileEntry->filePath, race);
}

bool TvlmDrovoraFileConsolidatorForm::MarkUploadedRecords(const s_race_info &race, const QHash<QString, quint8> &marks)
{
    const auto mark = [&marks](const s_race_info &stored) {
        for (const TriggerRef &r : stored.timeRecords)
            if (r && marks.contains(r->id))
                r->uploaded = marks.value(r->id);
    };
    bool ok = true;
    m_backupWriter->waitForIdle();
    for (const bool backup : {true, false}) {
        const QString path = GetRaceFilePath(race, backup);
        if (path.isEmpty() || !QFileInfo(path).isFile())
            continue;
        // A file not read whole is not written from a part of it.
        s_race_info stored;
        if (!ReadFirstRaceBlock(path, stored) || stored.raceId != race.raceId) {
            qCWarning(lcPackFiles) << "uploaded marks not written: race" << race.raceId << "not read from" << path;
            ok = false;
            continue;
        }
        mark(stored);
        ok = WriteBlockFile(path, RaceBlockBytes(stored)) && ok;
    }
    // The day file through its cached list, which is read again when the
    // file changed and holds what the saved-events screen edits.
    const RaceListRef day =
        race.fileEntry ? LoadRaceFile(race.fileEntry) : FindCachedDayList(GetDayFilePath(race.date));
    RaceInfoRef stored;
    for (const RaceInfoRef &r : day ? day->races : QList<RaceInfoRef>())
        if (r->raceId == race.raceId)
            stored = r;
    if (!stored) {
        qCWarning(lcPackFiles) << "uploaded marks not written: race" << race.raceId << "not in its day file";
        return false;
    }
    mark(*stored);
    return SaveRaceToDayFile(*stored) && ok;
}

void TvlmDrovoraFileConsolidatorForm::StampFileInfo(s_file_info &entry)
{
    BusyScope busy(m_busy);
    if (!busy.entered())
        return;
    if (File.OpenRead(entry.filePath)) {
        entry.fileSize = File.GetSize();
        entry.fileTime = File.GetLastWriteSeconds();
        File.Close();
    }
    if (entry.secondFile && QFileInfo(entry.secondFilePath).isFile() && File.OpenRead(entry.secondFilePath)) {
        entry.secondFileSize = File.GetSize();
        entry.secondFileTime = File.GetLastWriteSeconds();
        File.Close();
    }
}

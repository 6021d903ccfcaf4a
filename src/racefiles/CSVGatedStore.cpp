// The store of the open gated race file: path parts, loading with the shadow
// copy of a share file, appends, saves with backups and the change check.
//
// Sharing with other computers and programs goes through the file itself:
// the exclusive open of clFile, the stamp (write time and size) taken when
// this store last read or wrote the file, and the "Locked" mark of a race.

#include "racefiles/CSVGatedStore.h"

#include "core/Appversion.h"
#include "core/SharedHelpers.h"
#include "racefiles/KTBX01DData.h"
#include "core/vlmLogging.h"
#include "platform/PlatformNetworkPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcGatedFile, "velmora.racefiles.gated", QtWarningMsg)

namespace {

constexpr int SaveAttempts = 11;
// The 301D's lane tags name lanes 1 to 19.
constexpr int KTB301DLaneLast = 19;

// A text as a written race file gives it back.
QString GatedStoredText(const QString &text)
{
    return FromAnsi(ToAnsi(CleanGatedFieldText(text)));
}

qsizetype lastSeparator(const QString &path)
{
    qsizetype idx = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    idx = qMax(idx, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return idx;
}

} // namespace

TGatedRaceStore::TGatedRaceStore(IGatedRaceView *view) : m_view(view)
{
    FillResultStatusList(&statusList);
}

void TGatedRaceStore::ClearAllRaces()
{
    races.clear();
    raceCount = 0;
    shadowCount = 0;
}

// ---- the open file ----

void TGatedRaceStore::setStamp(qint32 seconds, quint32 size, qint64 writeMs)
{
    stampSeconds = seconds;
    stampSize = size;
    m_stampMs = writeMs;
}

// A change of either the write time or the size counts: another computer may
// rewrite a status in place (DNF to DSQ) without changing the size.
bool TGatedRaceStore::fileChangedSinceStamp(quint32 size, qint64 writeMs) const
{
    return size != stampSize || writeMs != m_stampMs;
}

bool TGatedRaceStore::fileChangedOnDisk() const
{
    const QFileInfo current(filePath);
    return fileChangedSinceStamp(quint32(quint64(current.size()) & 0xFFFFFFFFu),
                                 current.lastModified().toMSecsSinceEpoch());
}

void TGatedRaceStore::readStampOfOpenFile(qint32 &seconds, quint32 &size, qint64 &writeMs)
{
    QDateTime written;
    seconds = file.GetLastWriteTime(written);
    writeMs = written.isValid() ? written.toMSecsSinceEpoch() : 0;
    size = file.GetSize();
}

void TGatedRaceStore::StoreFileStamp(const QString &path)
{
    if (path.isEmpty() || path != filePath)
        return;
    clFile stamp;
    if (!stamp.OpenRead(path))
        return;
    QDateTime written;
    const qint32 seconds = stamp.GetLastWriteTime(written);
    setStamp(seconds, stamp.GetSize(), written.isValid() ? written.toMSecsSinceEpoch() : 0);
    stamp.Close();
}

void TGatedRaceStore::SetCurrentFile(const QString &path)
{
    const bool samePath = path == filePath;
    if (!samePath) {
        filePath = path;
        onShare = IsNetworkSharePath(path, &serverName);
        const qsizetype cut = lastSeparator(path);
        fileName = cut >= 0 ? path.mid(cut + 1) : path;
        fileFolder = cut >= 0 ? path.left(cut) : QString();
        const qsizetype folderCut = lastSeparator(fileFolder);
        dayFolderName = folderCut >= 0 ? fileFolder.mid(folderCut + 1) : fileFolder;
        parentFolder = folderCut >= 0 ? fileFolder.left(folderCut + 1) : QString();
    }

    if (m_view)
        m_view->ShowCurrentFile(path);

    if (watchAllowed) {
        watchOn = true;
        if (m_view)
            m_view->StartFileWatch();
    }

    // The stamp of another file says nothing about this one; and a load in
    // progress reads the file anyway.
    if (samePath && !m_loading && !path.isEmpty() && file.OpenRead(path)) {
        qint32 seconds = 0;
        quint32 size = 0;
        qint64 writeMs = 0;
        readStampOfOpenFile(seconds, size, writeMs);
        file.Close();
        if (fileChangedSinceStamp(size, writeMs)) {
            setStamp(seconds, size, writeMs);
            if (m_view)
                m_view->HandleFileChanged();
        }
    }
    StoreFileStamp(filePath);
}

QString TGatedRaceStore::ShadowFilePath() const
{
    return GetGatedNetworkBackupFolder(serverName, dayFolderName) + fileName;
}

bool TGatedRaceStore::LoadRaceFile(const QString &path)
{
    m_loading = true;
    SetCurrentFile(path);
    bool result = false;
    QList<s_csv_gated> loaded;
    s_csv_gated record;

    shadowLoaded = false;
    if (onShare) {
        const QString shadow = ShadowFilePath();
        if (QFile::exists(shadow) && file.OpenRead(shadow)) {
            m_readOffset = 0;
            m_lineHeld = false;
            while (ReadRaceRecord(record))
                loaded.append(record);
            file.Close();
            result = true;
        }
        shadowLoaded = true;
    }
    shadowCount = int(loaded.size());

    // The races are as many as the file itself holds; the first of them come
    // from the shadow copy, where the edits of this computer were saved.
    int count = 0;
    m_loadComplete = false;
    m_unreadTail.clear();
    // A missing file on a share is not made here: the share's programs make it.
    const bool reachable = !path.isEmpty() && (!onShare || QFile::exists(path));
    if (reachable && file.OpenRead(path)) {
        m_readOffset = 0;
        m_lineHeld = false;
        while (ReadRaceRecord(record)) {
            if (!shadowLoaded || count >= shadowCount)
                loaded.append(record);
            ++count;
        }
        const ReadEnd end = m_readEnd;
        const qint64 stop = m_recordOffset;
        file.Close();
        if (end == ReadEnd::Rejected || end == ReadEnd::Incomplete) {
            // What cannot be read is kept as it stands, so that a save of the
            // races before it does not drop it.
            QFile raw(path);
            if (raw.open(QIODevice::ReadOnly)) {
                raw.seek(stop);
                m_unreadTail = raw.readAll();
            }
            qCWarning(lcGatedFile) << "race file" << path << ": race" << count + 1
                                   << "could not be read; it and what follows are kept unchanged";
        }
        m_loadComplete = true;
        StoreFileStamp(path);
        result = true;
    }
    if (loaded.size() > count)
        loaded.resize(count);
    races = loaded;
    raceCount = int(races.size());
    shadowCount = raceCount;
    m_loading = false;

    if (m_view)
        m_view->SelectFileDay();
    RenumberRaceTypes();
    return result;
}

void TGatedRaceStore::RenumberRaceTypes()
{
    for (s_csv_gated &race : races)
        race.line[4][3].clear();
    // Races of the same event, age, gender, round and division are numbered
    // 1, 2, ... in file order.
    QHash<QString, int> highest;
    for (s_csv_gated &race : races) {
        const QString key = race.line[6][1] + QChar(0) + race.line[6][3] + QChar(0) + race.line[6][5] + QChar(0) +
                            race.line[4][1] + QChar(0) + race.line[4][7];
        const int number = highest.value(key, 0) + 1;
        highest.insert(key, number);
        race.line[4][3] = QString::number(number);
    }
    if (m_view)
        m_view->UpdateRaceListItems();
}

bool TGatedRaceStore::AppendRaceToFile(s_csv_gated &record, const QString &path)
{
    if (!file.OpenAppend(path))
        return false;
    const bool ok = WriteRaceRecord(record);
    file.Flush();
    file.Close();
    StoreFileStamp(path);
    return ok;
}

void TGatedRaceStore::BuildRaceFromBox(const s_KTBX01D_data &box, s_csv_gated &record)
{
    InitRaceRecord(record);
    record.line[1][1] = box.race_number;
    record.line[2][1] = box.date;
    record.line[3][1] = box.time;
    record.line[4][1] = box.race_type;
    record.line[4][7] = box.division;
    record.line[6][1] = box.age;
    record.line[6][3] = box.gender;
    record.line[6][5] = box.event;
    record.line[7][1] = box.age_lookup;
    record.line[7][3] = box.gender_lookup;
    record.line[6][7] = box.comments;

    for (const s_KTBX01D_data::lane_entry &entry : box.lanes) {
        const QString &code = entry.lane;
        if (!code.startsWith(QLatin1Char('L')) && !code.startsWith(QLatin1Char('B')))
            continue;
        bool ok = false;
        const int n = code.mid(1).toInt(&ok);
        if (!ok || n <= 0 || n > KTB301DLaneLast)
            continue;
        s_csv_gated_row &row = record.line[GATED_HEAD_LINE + n];
        if (entry.place == QLatin1String("*")) {
            // A further split time of the lane.
            if (row[GATED_TIME2].isEmpty())
                row[GATED_TIME2] = entry.time;
            else if (row[GATED_TIME3].isEmpty())
                row[GATED_TIME3] = entry.time;
            continue;
        }
        row[GATED_LANE] = QString::number(n);
        row[GATED_TIME] = entry.time == QLatin1String("0") ? QString() : entry.time;
        row[GATED_PLACE] = entry.place;
        if (vlmLog)
            vlmLog->LogNewTime(QStringLiteral("Gated Editor"), record.line[2][1], record.line[1][1], row[GATED_LANE],
                               row[GATED_ATHLETE], row[GATED_NAME], row[GATED_AGE], row[GATED_GENDER], row[GATED_TIME],
                               row[GATED_STATUS]);
    }
}

void TGatedRaceStore::SaveRaceData(const QString &path, const s_KTBX01D_data &box)
{
    s_csv_gated record;
    BuildRaceFromBox(box, record);
    AppendRaceToFile(record, path);
    if (cellEditing)
        setStamp(1, 0, 1); // the watch takes the file as changed and waits for the user
    else
        Reload();
}

void TGatedRaceStore::Reload()
{
    refreshPending = false;
    const bool editing = editRace >= 0 && editRace < raceCount;
    const s_csv_gated edited = editing ? races.at(editRace) : s_csv_gated();
    const QList<s_csv_gated> before = races;
    LoadRaceFile(filePath);
    if (!m_loadComplete) {
        // The file cannot be read just now: what is on screen (with the
        // user's edits) stays until it can.
        races = before;
        raceCount = int(races.size());
        shadowCount = raceCount;
        if (m_view)
            m_view->FillRaceLists();
        return;
    }
    if (editing) {
        // The race being edited keeps the user's edits wherever it now stands.
        const QString &id = edited.line[1][1];
        if (editRace < raceCount && races.at(editRace).line[1][1] == id) {
            races[editRace] = edited;
        } else {
            for (int i = 0; i < raceCount; ++i) {
                if (races.at(i).line[1][1] == id) {
                    editRace = i;
                    races[i] = edited;
                    break;
                }
            }
        }
    }
    if (m_view)
        m_view->FillRaceLists();
}

bool TGatedRaceStore::writeAllRaces(bool withUnreadTail)
{
    for (s_csv_gated &race : races)
        if (!WriteRaceRecord(race))
            return false;
    if (withUnreadTail && !m_unreadTail.isEmpty() && !file.WriteBytes(m_unreadTail.constData(), m_unreadTail.size()))
        return false;
    return true;
}

bool TGatedRaceStore::SaveFile()
{
    if (saving)
        return false;
    saving = true;
    const bool wasWatching = watchOn;
    watchOn = false;
    if (m_view)
        m_view->StopFileWatch();

    bool written = false;
    for (int attempt = 0; attempt < SaveAttempts && !written; ++attempt) {
        // Never write over races that could not be read.
        if (!m_loadComplete) {
            Reload();
            continue;
        }
        if (onShare) {
            // The file on the share belongs to the programs that append to
            // it; the edits of this computer go into its shadow copy.
            const QString folder = GetGatedNetworkBackupFolder(serverName, dayFolderName);
            const QString backups = folder + QStringLiteral("Backup") + QDir::separator();
            QDir().mkpath(backups);
            if (file.OpenCreate(folder + fileName)) {
                const bool ok = writeAllRaces(false);
                written = file.Close() && ok;
            }
            for (s_csv_gated &race : races)
                WriteSingleRaceFile(race, backups + GatedBackupFileName(race));
            continue;
        }
        // A change made since this store last read the file is read in
        // first. Looked at before the open too, so that the open never
        // empties a changed file where no new file can be made beside it.
        const bool existed = QFileInfo::exists(filePath);
        if (existed && fileChangedOnDisk()) {
            Reload();
            continue;
        }
        if (!file.OpenCreate(filePath))
            continue;
        // The old file stays locked while the new one is written beside it.
        if (existed && fileChangedOnDisk()) {
            file.Abandon();
            Reload();
            continue;
        }
        const bool ok = writeAllRaces(true);
        written = file.Close() && ok;
        if (written)
            StoreFileStamp(filePath);
        if (editRace >= 0 && editRace < raceCount) {
            const QString backups = fileFolder + QDir::separator() + QStringLiteral("Backup") + QDir::separator();
            WriteSingleRaceFile(races[editRace], backups + GatedBackupFileName(races.at(editRace)));
        }
    }

    SetCurrentFile(filePath);
    if (written) {
        if (m_view)
            m_view->ShowSavedNotice();
    } else {
        qCWarning(lcGatedFile) << "race file" << filePath << "could not be saved";
        if (m_view)
            m_view->ShowSaveFailed(filePath);
    }
    if (!m_view || !m_view->FileWatchRunning()) {
        watchOn = wasWatching;
        if (watchOn && m_view)
            m_view->StartFileWatch();
    }
    saving = false;
    return written;
}

// ---- imports ----

bool TGatedRaceStore::IsFileImported(const QString &sourcePath) const
{
    // A path is written without commas and in the file's narrow character
    // set: a race read back from the file holds that form, a race not yet
    // written the path as given. Both sides are compared in the written form.
    const QString stored = GatedStoredText(sourcePath);
    for (const s_csv_gated &race : races)
        if (GatedStoredText(race.line[5][1]) == stored)
            return true;
    return false;
}

bool TGatedRaceStore::IsHw7FileImported(const QString &sourcePath) const
{
    return IsFileImported(sourcePath);
}

bool TGatedRaceStore::IsLifFileImported(const QString &sourcePath) const
{
    return IsFileImported(sourcePath);
}

bool TGatedRaceStore::IsQuantumFileImported(const QString &sourcePath) const
{
    return IsFileImported(sourcePath);
}

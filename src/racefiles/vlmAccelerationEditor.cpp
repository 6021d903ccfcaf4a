/*
 * Keeps up to 100 race records in `races`, parsed from CSV text, and loads them again when the
 * file's write time changes. LoadRaceFile notes the path and stamp through SetCurrentFile, reads
 * the network-backup copy first when the file lies on a share, then the file itself, both through
 * readRecords and ReadRaceRecord. These steps share the one `file` object, so each closes it
 * before the next opens it. SetCurrentFile also starts the timer, whose tick compares stamps and
 * comes back to LoadRaceFile through ReloadFile.
 */
#include "racefiles/vlmAccelerationEditor.h"

#include "core/Appversion.h"
#include "core/SharedHelpers.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformNetworkPath.h"

#include <QFile>
#include <QTimer>

TvlmAccelerationEditorForm *vlmAccelerationEditorForm = nullptr;

namespace {

// Gives -1 when the path has no separator; on Windows the later of the two kinds counts, as a path
// may mix them.
qsizetype lastSeparator(const QString &path)
{
    qsizetype idx = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    idx = qMax(idx, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return idx;
}

} // namespace

TvlmAccelerationEditorForm::TvlmAccelerationEditorForm(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Historical Non-Gated Race Data"));
    createWindow();
    TimerCheckFile = new QTimer(this);
    TimerCheckFile->setInterval(1000);
    connect(TimerCheckFile, &QTimer::timeout, this, &TvlmAccelerationEditorForm::TimerCheckFileTimer);
    FillResultStatusList(&statusList);
}

TvlmAccelerationEditorForm::~TvlmAccelerationEditorForm()
{
    if (vlmAccelerationEditorForm == this)
        vlmAccelerationEditorForm = nullptr;
}

bool TvlmAccelerationEditorForm::ReadRaceRecord(s_csv_acceleration &destination)
{
    // The record is built in a local, so `destination` stays untouched when the file ends in the
    // middle of a record.
    s_csv_acceleration record;
    QByteArray line;
    QByteArray field;
    QByteArray version;
    // Looks for the next head line. A record of any other version is passed over line by line,
    // since its rows do not start with the tag either.
    for (;;) {
        if (file.IsEof() || !file.IsOpen() || !file.ReadLineString(line))
            return false;
        clFile::NextCsvField(line, field);
        field = field.left(5);
        if (field != "HVNGR")
            continue;
        clFile::NextCsvField(line, version);
        version = version.left(3);
        if (version == "Sv2" || version == "Cv2")
            break;
    }
    record.row[0][0] = FromAnsi(field);
    record.row[0][1] = FromAnsi(version);
    for (int f = 2; f < NONGATED_FIELD_COUNT; ++f) {
        clFile::NextCsvField(line, field);
        record.row[0][f] = FromAnsi(field);
    }

    bool oldLayout = false;
    for (int r = 1; r < NONGATED_ROW_COUNT; ++r) {
        // The last row is not read: it takes what is left of the row before.
        if (r < NONGATED_ROW_COUNT - 1 && !file.ReadLineString(line))
            return false;
        auto &row = record.row[r];
        // Row 8 can only be judged once it is read, so the layout is settled at the first entry
        // row and then holds for the rest of the record.
        if (r == 9 && record.row[8][3] == QLatin1String("Extras")) {
            // Older files had the extras where the status is now.
            oldLayout = true;
            record.row[8][3] = QStringLiteral("Status");
            record.row[8][8] = QStringLiteral("Extras");
        }
        for (int f = 0; f < NONGATED_FIELD_COUNT; ++f) {
            clFile::NextCsvField(line, field);
            row[f] = FromAnsi(field);
        }
        if (r <= 8)
            continue;
        if (oldLayout)
            std::swap(row[3], row[8]);
        // An entry with a time but no status becomes OK, and so does a status missing from
        // `statusList`. A row with neither time nor status keeps its empty status.
        if (!row[1].isEmpty() && row[3].isEmpty())
            row[3] = QStringLiteral("OK");
        if (!row[3].isEmpty() && !statusList.contains(row[3], Qt::CaseInsensitive))
            row[3] = QStringLiteral("OK");
    }
    destination = record;
    return true;
}

void TvlmAccelerationEditorForm::readRecords(int &count, bool keepBackupSlots)
{
    s_csv_acceleration record;
    for (;;) {
        if (count >= NONGATED_RACE_LIMIT) {
            DialogGateway::message(QStringLiteral("Race limit (") + QString::number(NONGATED_RACE_LIMIT) +
                                       QStringLiteral(") reached"),
                                   QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical, this);
            break;
        }
        // The record is read even when its slot is kept, because the file has to move on to the
        // record after it.
        if (!ReadRaceRecord(record))
            break;
        // The backup copy's records stand for the first records of the file.
        if (!(keepBackupSlots && count < backupCount)) {
            if (count < races.size())
                races[count] = record;
            else
                races.append(record);
        }
        ++count;
    }
}

// With 3 records in the backup copy and 5 in the file, slots 0 to 2 keep the backup's and slots 3
// and 4 take the file's. A file off the network leaves `backupCount` at 0, so every slot comes
// from the file.
bool TvlmAccelerationEditorForm::LoadRaceFile(const QString &path)
{
    SetCurrentFile(path);
    int count = 0;
    bool opened = false;
    if (onNetwork) {
        backupRead = false;
        const QString backup = GetNetworkBackupFolder() + fileName;
        if (QFile::exists(backup) && file.OpenRead(backup)) {
            opened = true;
            readRecords(count, false);
            file.Close();
        }
        backupRead = true;
    }
    backupCount = count;
    count = 0;
    if (!path.isEmpty() && file.OpenRead(path)) {
        opened = true;
        readRecords(count, backupRead);
        file.Close();
    }
    raceCount = count;
    if (races.size() > raceCount)
        races.resize(raceCount);
    return opened;
}

QString TvlmAccelerationEditorForm::GetNetworkBackupFolder()
{
    return GetNonGatedNetworkBackupFolder(serverName, folderName);
}

// Splits "/data/Club/Race1/times.csv" into the name "times.csv", the folder "/data/Club/Race1",
// the folder name "Race1" and the parent "/data/Club/". The parts are worked out again only for a
// new path, the stamp on each call.
void TvlmAccelerationEditorForm::SetCurrentFile(const QString &path)
{
    stampSeconds = 0;
    if (path != filePath) {
        filePath = path;
        onNetwork = IsNetworkSharePath(path, &serverName);
        const qsizetype cut = lastSeparator(path);
        fileName = cut >= 0 ? path.mid(cut + 1) : path;
        fileFolder = cut >= 0 ? path.left(cut) : QString();
        const qsizetype folderCut = lastSeparator(fileFolder);
        folderName = folderCut >= 0 ? fileFolder.mid(folderCut + 1) : fileFolder;
        parentFolder = folderCut >= 0 ? fileFolder.left(folderCut + 1) : QString();
    }
    if (!path.isEmpty() && file.OpenRead(path)) {
        stampSeconds = file.GetLastWriteSeconds();
        stampSize = file.GetSize();
        file.Close();
    }
    if (watchSwitch && stampSeconds != 0) {
        watchRunning = true;
        TimerCheckFile->start();
    }
}

void TvlmAccelerationEditorForm::ReloadFile()
{
    LoadRaceFile(filePath);
}

void TvlmAccelerationEditorForm::TimerCheckFileTimer()
{
    // Stopped while the file is examined, so ticks do not pile up. A tick that finds the window
    // hidden ends the watch until SetCurrentFile starts it again.
    TimerCheckFile->stop();
    if (!isVisible())
        return;
    if (file.OpenRead(filePath)) {
        const qint32 seconds = file.GetLastWriteSeconds();
        file.Close();
        if (seconds != stampSeconds) {
            stampSeconds = seconds;
            ReloadFile();
        }
    }
    if (isVisible() && watchRunning)
        TimerCheckFile->start();
}

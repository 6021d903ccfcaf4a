#include "core/Appversion.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>
#include <QThread>

namespace {

const QChar Sep = QDir::separator();

QString withSep(const QString &folder)
{
    return folder.endsWith(Sep) ? folder : folder + Sep;
}

Q_LOGGING_CATEGORY(lcFolders, "velmora.core.folders")

// A folder that cannot be made means nothing saved below it: the user hears
// of each such folder once (the getters are asked again and again), not on
// the thread that asked, and without waiting for an answer.
void reportFolderNotMade(const QString &folder)
{
    static QMutex mutex;
    static QSet<QString> told;
    {
        const QMutexLocker lock(&mutex);
        if (told.contains(folder))
            return;
        told.insert(folder);
    }
    const QString native = QDir::toNativeSeparators(folder);
    const QFileInfo in(folder);
    const QString why = in.exists() ? QStringLiteral("a file of that name is in the way")
                                    : QStringLiteral("the folder above it does not allow it");
    qCWarning(lcFolders).noquote() << "cannot create" << native << "-" << why;
    const QString text = QStringLiteral("The folder\n\n") + native +
                         QStringLiteral("\n\ncould not be created (") + why +
                         QStringLiteral("). Nothing can be saved in it until this is mended.");
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        DialogGateway::notice(text, QString(), DialogGateway::Icon::Warning);
    else
        QMetaObject::invokeMethod(
            app, [text] { DialogGateway::notice(text, QString(), DialogGateway::Icon::Warning); },
            Qt::QueuedConnection);
}

// Creates one folder level; an existing folder is passed over. A failure is
// told when the level above exists (else that level's failure was the cause,
// or, for the cross-country folder, no day folder is there yet); the path is
// still returned, and the open of a file in it fails.
QString made(const QString &folder)
{
    if (!QDir().mkdir(folder) && !QFileInfo(folder).isDir() &&
        QFileInfo(QFileInfo(QDir::cleanPath(folder)).absolutePath()).isDir())
        reportFolderNotMade(folder);
    return folder;
}

// A name as one path level: made safe, and never "." or "..", which would
// name this folder or its parent.
QString pathLevel(const QString &name)
{
    QString safe = MakeSafeFileName(name);
    if (safe == QLatin1String(".") || safe == QLatin1String(".."))
        safe.fill(QLatin1Char('_'));
    return safe;
}

QString rootSubfolder(const char *name)
{
    return made(GetDataRootFolder() + QLatin1String(name) + Sep);
}

QString versionText(int count)
{
    const quint32 parts[4] = {VELMORA_VERSION_MAJOR, VELMORA_VERSION_MINOR, VELMORA_VERSION_PATCH,
                              VELMORA_VERSION_BUILD};
    QStringList texts;
    for (int i = 0; i < count; ++i)
        texts << QString::number(parts[i]);
    return texts.join(QLatin1Char('.'));
}

QString networkBackupFolder(const QString &typeFolder, const QString &computer, const QString &day)
{
    QString path = made(typeFolder + QLatin1String("Network Backup") + Sep);
    path = made(path + pathLevel(computer) + Sep);
    return made(path + pathLevel(day) + Sep);
}

// Each of \ / : * ? " < > | and every control character replaced by "_".
QString withSafeCharacters(const QString &name)
{
    static const QString unsafe = QStringLiteral("\\/:*?\"<>|");
    QString out = name;
    for (QChar &c : out) {
        // A control character (NUL above all) would cut or garble the path
        // the operating system sees.
        if (unsafe.contains(c) || c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    }
    return out;
}

constexpr int MaxFileNameBytes = 255; // one level, as the file systems count it

QString currentCentre()
{
    return TRegForm ? TRegForm->CentreName : QString();
}

QString currentSeason()
{
    return TRegForm ? TRegForm->CentreSeason : QString();
}

} // namespace

QString MakeSafeFileName(const QString &name)
{
    return ShortenFileNameLevel(withSafeCharacters(name));
}

QString MakeSafeFileName(const QString &stem, const QString &suffix)
{
    const QString end = withSafeCharacters(suffix);
    return ShortenFileNameLevel(withSafeCharacters(stem), MaxFileNameBytes - int(end.toUtf8().size())) + end;
}

QString ShortenFileNameLevel(const QString &name, int maxBytes)
{
    if (name.toUtf8().size() <= maxBytes)
        return name;
    // The cut names stay apart: a mark of the whole name follows the part kept.
    const QByteArray hash = QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    const QString mark = QLatin1Char('~') + QString::fromLatin1(hash);
    const int room = maxBytes - int(mark.size());
    QString kept;
    int bytes = 0;
    for (int i = 0; i < name.size();) {
        // One whole character at a time: a surrogate pair is never split.
        const int width = name.at(i).isHighSurrogate() && i + 1 < name.size() && name.at(i + 1).isLowSurrogate() ? 2 : 1;
        const QString one = name.mid(i, width);
        const int size = int(one.toUtf8().size());
        if (bytes + size > room)
            break;
        kept += one;
        bytes += size;
        i += width;
    }
    return kept + mark;
}

QString GetApplicationFolder()
{
    const QString dir = QCoreApplication::instance()
                            ? QCoreApplication::applicationDirPath()
                            : QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).absolutePath();
    return withSep(QDir::toNativeSeparators(dir));
}

QString GetDocumentsFolder()
{
    // Windows always has a documents folder; a Linux account may not have one
    // yet, and without it no data folder below it could be made.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(path);
    return QDir::toNativeSeparators(path);
}

QString GetDesktopFolder()
{
    // A file dialog proposed a path in a folder that does not exist opens in
    // the working folder instead: a user without a desktop folder gets one.
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    QDir().mkpath(path);
    return QDir::toNativeSeparators(path);
}

QString GetDataRootFolder()
{
    return made(withSep(GetDocumentsFolder()) + QStringLiteral("Tallora") + Sep);
}

QString TrimToFolderIfFileExists(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return path;
    return path.left(path.lastIndexOf(Sep) + 1);
}

QString GetCentreSeasonFolder(const QString &centre, const QString &season)
{
    QString path = GetDataRootFolder();
    if (centre.isEmpty())
        return path;
    path = made(path + pathLevel(centre) + Sep);
    if (!season.isEmpty())
        path = made(path + pathLevel(season) + Sep);
    return path;
}

QString GetUserDataFolder(const QString &centre, const QString &season)
{
    return made(GetCentreSeasonFolder(centre, season) + QStringLiteral("UserData") + Sep);
}

QString GetNonGatedFolder(const QString &centre, const QString &season)
{
    return made(GetCentreSeasonFolder(centre, season) + QStringLiteral("NonGated") + Sep);
}

QString GetGatedFolder(const QString &centre, const QString &season)
{
    return made(GetCentreSeasonFolder(centre, season) + QStringLiteral("Gated") + Sep);
}

QString GetTriggerFolder(const QString &centre, const QString &season)
{
    return made(GetCentreSeasonFolder(centre, season) + QStringLiteral("Trigger") + Sep);
}

QString GetMeetManagerFolder(const QString &centre, const QString &season)
{
    return made(GetCentreSeasonFolder(centre, season) + QStringLiteral("MeetManager") + Sep);
}

QString GetPackFolder(const QString &centre, const QString &season)
{
    return made(GetCentreSeasonFolder(centre, season) + QStringLiteral("Pack") + Sep);
}

QString GetResultsFolder(const QString &centre, const QString &season, const QString &name)
{
    const QString results = made(GetCentreSeasonFolder(centre, season) + QStringLiteral("Results") + Sep);
    return made(results + pathLevel(name) + Sep);
}

QString GetUserDataFolder()
{
    return GetUserDataFolder(currentCentre(), currentSeason());
}

QString GetCurrentMeetManagerFolder()
{
    return GetMeetManagerFolder(currentCentre(), currentSeason());
}

QString GetCurrentPackFolder()
{
    return GetPackFolder(currentCentre(), currentSeason());
}

QString GetTodayMeetManagerFolder()
{
    return made(GetCurrentMeetManagerFolder() + GetTodayFolderDate() + Sep);
}

QString GetWebEventsFileName(const QString &name)
{
    return GetResultsFolder(currentCentre(), currentSeason(), name) + QStringLiteral("events.dat");
}

QString GetWebResultsFileName(const QString &name)
{
    return GetResultsFolder(currentCentre(), currentSeason(), name) + QStringLiteral("results.dat");
}

QString GetCrossCountryFolder(const QDateTime &date)
{
    // One attempt for the whole path: it succeeds only below an existing day folder.
    return made(GetCurrentPackFolder() + FormatFolderDate(date) + Sep + QStringLiteral("CrossCountry") + Sep);
}

QString GetTodayCrossCountryFolder()
{
    return GetCrossCountryFolder(PlatformClock::now());
}

QString GetFeedbackFileName(const QString &day)
{
    return GetCurrentPackFolder() + pathLevel(day) + Sep + QStringLiteral("feedback.dat");
}

QString GetUnitConfigurationFileName(const QString &day)
{
    return GetCurrentPackFolder() + pathLevel(day) + Sep + QStringLiteral("unit_configuration.dat");
}

QString GetSharedUserDataFolder()
{
    return rootSubfolder("UserData");
}

QString GetCentreListFileName()
{
    return GetSharedUserDataFolder() + QStringLiteral("centre_list.dat");
}

QString GetAnnouncementsFileName()
{
    return GetSharedUserDataFolder() + QStringLiteral("announcements.dat");
}

QString GetGatedNetworkBackupFolder(const QString &computer, const QString &day)
{
    return networkBackupFolder(GetGatedFolder(QString(), QString()), computer, day);
}

QString GetNonGatedNetworkBackupFolder(const QString &computer, const QString &day)
{
    return networkBackupFolder(GetNonGatedFolder(QString(), QString()), computer, day);
}

QString GetTriggerNetworkBackupFolder(const QString &computer, const QString &day)
{
    return networkBackupFolder(GetTriggerFolder(QString(), QString()), computer, day);
}

QString GetKTB201DFolder()
{
    return rootSubfolder("KTB201D");
}

QString GetKTB301DFolder()
{
    return rootSubfolder("KTB301D");
}

QString GetPhotoFinishFolder()
{
    return rootSubfolder("PhotoFinish");
}

QString GetFinishLynxFolder()
{
    return rootSubfolder("FinishLynx");
}

QString GetQuantumFolder()
{
    return rootSubfolder("Quantum");
}

QString GetAccelerationFolder()
{
    return rootSubfolder("Acceleration");
}

QString GetVersionMajorMinor()
{
    return versionText(2);
}

QString GetVersionFull()
{
    return versionText(4);
}

QString GetVersionThreePart()
{
    return versionText(3);
}

QString GetLocalComputerName()
{
    // Peers keep computer names in fields of 15 characters.
    return QSysInfo::machineHostName().left(15);
}

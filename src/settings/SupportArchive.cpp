/*
 * Packs a folder into one zip for support, leaving out the files named in a fixed list of password
 * holders. The work goes into a ".part" file beside the target, which takes the final name once
 * the zip has closed without error, so a failed run does not leave a half-written archive under
 * the real name. A failure after the zip is open removes the ".part" file and reports its text
 * through the optional error pointer.
 */
#include "settings/SupportArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "core/Appversion.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

QString SupportArchiveName(const QString &centreID, const QString &clubUser, const QDateTime &when)
{
    // For centre "7" and user "club" the stem is "7 [club]"; with no user it is just "7". Hour and
    // minute are joined by a hyphen because a colon is not allowed in Windows file names.
    QString name = centreID;
    if (!clubUser.isEmpty())
        name += QStringLiteral(" [") + clubUser + QLatin1Char(']');
    // The centre's id and the user come from the service and the settings:
    // one file name, its extension kept however long they are.
    return MakeSafeFileName(name + QStringLiteral(" - ") + when.toString(QStringLiteral("yyyy-MM-dd HH-mm")),
                            QStringLiteral(".zip"));
}

const QStringList &SupportArchiveExcludedNames()
{
    static const QStringList names{QStringLiteral("family_list.dat"), QStringLiteral("club_list.dat"),
                                   QStringLiteral("club_user_list.dat")};
    return names;
}

bool BuildSupportArchive(const QString &folder, const QString &archivePath, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QDir root(folder);
    if (!root.exists())
        return fail(QStringLiteral("folder not found: ") + folder);
    const QString temporary = archivePath + QStringLiteral(".part");
    // Clears what an interrupted run may have left under this name.
    QFile::remove(temporary);
    {
        // The archive holds members' personal data: readable by its owner
        // only from its first byte (the zip writer keeps the file's mode).
        QFile owned(temporary);
        if (!owned.open(QIODevice::WriteOnly) ||
            !owned.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return fail(QStringLiteral("cannot create ") + temporary);
        owned.close();
        QuaZip zip(temporary);
        if (!zip.open(QuaZip::mdCreate))
            return fail(QStringLiteral("cannot create ") + temporary);
        // Hidden files are taken too; links are skipped, so nothing outside the folder is pulled
        // in through one.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
        const QString archiveFull = QFileInfo(archivePath).absoluteFilePath();
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info(path);
            if (SupportArchiveExcludedNames().contains(info.fileName(), Qt::CaseInsensitive))
                continue;
            // The archive itself may lie below the folder.
            if (info.absoluteFilePath() == archiveFull || info.absoluteFilePath() == temporary)
                continue;
            QFile in(path);
            if (!in.open(QIODevice::ReadOnly))
                continue; // a locked file is left out, the rest still goes
            QuaZipFile out(&zip);
            // The entry is stored under its path relative to the folder and takes the timestamp of
            // the file on disk.
            if (!out.open(QIODevice::WriteOnly, QuaZipNewInfo(root.relativeFilePath(path), path))) {
                zip.close();
                QFile::remove(temporary);
                return fail(QStringLiteral("cannot add ") + path);
            }
            while (!in.atEnd()) {
                // Reads 64 KiB at a time to keep memory use flat: 150000 bytes go in as 65536,
                // 65536 and 18928.
                const QByteArray chunk = in.read(1 << 16);
                if (out.write(chunk) != chunk.size()) {
                    out.close();
                    zip.close();
                    QFile::remove(temporary);
                    return fail(QStringLiteral("cannot write ") + temporary);
                }
            }
            out.close();
        }
        // Closing writes the zip's central directory, so the error check has to come after it.
        zip.close();
        if (zip.getZipError() != 0) {
            QFile::remove(temporary);
            return fail(QStringLiteral("cannot finish ") + temporary);
        }
    }
    // QFile::rename does not overwrite, so an older archive of this name has to go first.
    QFile::remove(archivePath);
    if (!QFile::rename(temporary, archivePath)) {
        QFile::remove(temporary);
        return fail(QStringLiteral("cannot rename to ") + archivePath);
    }
    return true;
}

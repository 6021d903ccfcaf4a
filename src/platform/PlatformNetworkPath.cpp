/*
 * Decides whether a path lies on a network share and names the server. A path written as a share
 * is answered from its text alone; on Linux another path is first resolved to its real place and
 * then matched against the mount table, where the closest mount point above it decides by its file
 * system type. Resolving has to come first, because the match compares plain text and does not
 * follow symbolic links.
 */
#include "platform/PlatformNetworkPath.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace {

bool isShareForm(const QString &path)
{
    return path.startsWith(QLatin1String("//")) || path.startsWith(QLatin1String("\\\\"));
}

// The server of //server/share or \\server\share.
QString serverOfShareForm(const QString &path)
{
    // For //nas/races the scan starts at 2, stops at the slash at 5 and gives mid(2, 3), "nas";
    // with no further separator the whole rest is the server.
    qsizetype end = 2;
    while (end < path.size() && path.at(end) != QLatin1Char('/') && path.at(end) != QLatin1Char('\\'))
        ++end;
    return path.mid(2, end - 2);
}

// Mount points in the table escape blanks, tabs, new lines and backslashes
// as three octal digits.
QString unescapeMountField(const QByteArray &field)
{
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // For \040 the digits give 32, a blank, and are then skipped. A backslash without three
        // octal digits after it, or with a value over 255, is kept as it stands.
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return QFile::decodeName(out);
}

bool isNetworkFileSystem(const QByteArray &type)
{
    return type == "cifs" || type == "smb3" || type == "smbfs" || type == "nfs" || type == "nfs4";
}

QString serverOfMountSource(const QByteArray &type, const QByteArray &source)
{
    const QString text = QString::fromUtf8(source);
    if (type == "cifs" || type == "smb3" || type == "smbfs")
        return isShareForm(text) ? serverOfShareForm(text) : text.section(QLatin1Char('/'), 0, 0);
    // NFS: server:/export, an IPv6 server in brackets.
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        // [fe80::1]:/export gives fe80::1; cutting at the first colon, as below, would break such
        // an address. Brackets left open or empty give an empty name, which the caller replaces
        // with the file system type.
        return close > 1 ? text.mid(1, close - 1) : QString();
    }
    return text.section(QLatin1Char(':'), 0, 0);
}

bool underMountPoint(const QString &path, const QString &mountPoint)
{
    if (mountPoint == QLatin1String("/"))
        return true;
    // The added slash keeps /mnt/race from covering /mnt/races. The root is answered before this,
    // since with a slash added it would become "//".
    return path == mountPoint || path.startsWith(mountPoint + QLatin1Char('/'));
}

// The nearest existing folder or file of `path`, with its links resolved.
QString resolvedPath(const QString &path)
{
    QString probe = QDir::cleanPath(QDir::fromNativeSeparators(path));
    QString missing;
    while (!probe.isEmpty()) {
        const QFileInfo info(probe);
        if (info.exists()) {
            const QString canonical = info.canonicalFilePath();
            return canonical.isEmpty() ? QString() : canonical + missing;
        }
        const qsizetype cut = probe.lastIndexOf(QLatin1Char('/'));
        if (cut <= 0)
            break;
        // With only /mnt/nas existing, /mnt/nas/new/a.txt loses /a.txt, then /new; prepending
        // keeps their order, so /new/a.txt is joined to the resolved folder.
        missing.prepend(probe.mid(cut));
        probe = probe.left(cut);
    }
    return QString();
}

} // namespace

bool NetworkServerFromMounts(const QString &path, const QByteArray &mountInfo, QString *server)
{
    qsizetype bestLength = -1;
    QByteArray bestType;
    QByteArray bestSource;
    for (const QByteArray &line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // id parent dev root mount-point options [optional...] - type source options
        const qsizetype dash = fields.indexOf(QByteArray("-"));
        // Six fields stand before the dash, so it is at index 6 or later, and both type and source
        // must follow it.
        if (fields.size() < 5 || dash < 6 || dash + 2 >= fields.size())
            continue;
        const QString mountPoint = unescapeMountField(fields.at(4));
        if (!underMountPoint(path, mountPoint))
            continue;
        // The longest mount point wins; of equal ones the later, which covers
        // the earlier.
        if (mountPoint.size() >= bestLength) {
            bestLength = mountPoint.size();
            bestType = fields.at(dash + 1);
            bestSource = fields.at(dash + 2);
        }
    }
    // Only the closest mount is judged, so a local disk mounted below a share counts as local.
    if (bestLength < 0 || !isNetworkFileSystem(bestType))
        return false;
    if (server) {
        *server = serverOfMountSource(bestType, bestSource);
        if (server->isEmpty())
            *server = QString::fromLatin1(bestType);
    }
    return true;
}

bool IsNetworkSharePath(const QString &path, QString *server)
{
    // Cleared first, so that every false answer leaves an empty name.
    if (server)
        server->clear();
    if (path.isEmpty())
        return false;
    if (isShareForm(path)) {
        if (server)
            *server = serverOfShareForm(path);
        return true;
    }
#ifdef Q_OS_LINUX
    QFile mounts(QStringLiteral("/proc/self/mountinfo"));
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    const QString resolved = resolvedPath(path);
    if (resolved.isEmpty())
        return false;
    return NetworkServerFromMounts(resolved, mounts.readAll(), server);
#else
    return false;
#endif
}

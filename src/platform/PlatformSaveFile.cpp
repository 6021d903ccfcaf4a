#include "platform/PlatformSaveFile.h"

#include <QSaveFile>

bool SaveFileWhole(const QString &path, const QByteArray &bytes, QString *error,
                   std::optional<QFileDevice::Permissions> permissions)
{
    QSaveFile file(path);
    // Unbuffered: each write reaches the file system at once, so a short or
    // failed write is seen here, not in a flush the commit would not check.
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    if (ok && permissions)
        file.setPermissions(*permissions);
    if (ok)
        ok = file.write(bytes) == bytes.size() && file.error() == QFileDevice::NoError;
    QString reason;
    if (!ok) {
        reason = file.error() != QFileDevice::NoError ? file.errorString()
                                                      : QStringLiteral("the disk took only part of the file");
        file.cancelWriting();
    } else if (!file.commit()) {
        ok = false;
        reason = file.errorString();
    }
    if (error)
        *error = reason;
    return ok;
}

/*
 * Looks on Linux for a PulseAudio server, by a non-empty PULSE_SERVER or an existing socket path,
 * without connecting to it; other systems report true unchecked.
 */
#include "platform/PlatformAudio.h"

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#if defined(Q_OS_LINUX)
#include <unistd.h>
#endif

bool AudioOutputReachable()
{
#if defined(Q_OS_LINUX)
    if (!qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Without XDG_RUNTIME_DIR the first entry is empty and the loop skips it.
    const QString candidates[] = {
        runtime.isEmpty() ? QString() : runtime + QStringLiteral("/pulse/native"),
        QStringLiteral("/run/user/%1/pulse/native").arg(getuid()),
        QStringLiteral("/var/run/pulse/native"),
    };
    for (const QString &path : candidates)
        if (!path.isEmpty() && QFileInfo::exists(path))
            return true;
    return false;
#else
    return true;
#endif
}

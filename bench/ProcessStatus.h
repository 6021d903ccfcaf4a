#pragma once

// A figure of a process's /proc status (VmHWM, VmRSS, ...) in megabytes;
// 0 when it cannot be read. No process id means this process.

#include <QByteArray>
#include <QFile>
#include <QString>

inline double statusMb(qint64 pid, const QByteArray &field)
{
    QFile status(pid > 0 ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

inline double statusMb(const QByteArray &field)
{
    return statusMb(0, field);
}

// Starts a new peak of a process (this one without an id): its VmHWM is the
// most resident since.
inline void resetPeak(qint64 pid = 0)
{
    QFile refs(pid > 0 ? QStringLiteral("/proc/%1/clear_refs").arg(pid) : QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

#pragma once

#include <QString>

// The program-wide "one copy at a time" lock: a named mutex on Windows, a
// locked file in the user's cache folder elsewhere. The system releases it
// when the process ends, however it ends, so a crashed run leaves nothing
// that blocks the next start.
//
// Takes the lock of that name and keeps it for the life of the process.
// False when another running process holds it.
bool AcquireSingleInstanceLock(const QString &name);

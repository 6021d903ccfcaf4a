#pragma once

#include <functional>

class QObject;
class QString;

// Makes a request from the system to end the program (SIGTERM, SIGINT,
// SIGHUP on Unix: a logout, `kill`, Ctrl+C in a terminal) a normal close:
// `onTerminate` runs on the user-interface thread, once per request. On
// Windows the system closes the windows itself and nothing is installed.
void InstallTerminationHandler(QObject *context, std::function<void()> onTerminate);

// Runs the program's body and returns its exit status: 0 when it ended
// normally, 1 when an exception ended it (`report` is told its text first),
// so that a failure never reads as success to whoever started the program.
int RunProgramGuarded(const std::function<void()> &body, const std::function<void(const QString &)> &report);

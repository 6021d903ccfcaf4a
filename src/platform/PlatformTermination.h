#pragma once

#include <functional>

class QObject;

// Makes a request from the system to end the program (SIGTERM, SIGINT,
// SIGHUP on Unix: a logout, `kill`, Ctrl+C in a terminal) a normal close:
// `onTerminate` runs on the user-interface thread, once per request. On
// Windows the system closes the windows itself and nothing is installed.
void InstallTerminationHandler(QObject *context, std::function<void()> onTerminate);

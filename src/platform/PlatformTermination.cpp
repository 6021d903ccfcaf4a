/*
 * Turns termination signals on Unix into a callback from the event loop, and exceptions into an
 * exit status. A signal handler may do very little, so onSignal() only writes a byte into one end
 * of a socket pair; a notifier on the other end wakes the event loop, which reads the byte and
 * runs the callback.
 */
#include "platform/PlatformTermination.h"

#include <QObject>
#include <QString>
#include <QtGlobal>

#if defined(Q_OS_UNIX)
#include <QSocketNotifier>
#include <csignal>
#include <exception>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_pipe[2] = {-1, -1};

void onSignal(int)
{
    // Only async-signal-safe work here: wake the event loop.
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &c, 1);
}
} // namespace

void InstallTerminationHandler(QObject *context, std::function<void()> onTerminate)
{
    // The pair is made before the handlers are installed, so onSignal() never writes to descriptor
    // -1.
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [onTerminate = std::move(onTerminate)] {
        char c;
        // One byte is taken per activation; bytes still waiting raise the notifier again.
        [[maybe_unused]] const ssize_t n = ::read(g_pipe[1], &c, 1);
        onTerminate();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(sig, &sa, nullptr);
}
#else
void InstallTerminationHandler(QObject *, std::function<void()>) {}
#endif

int RunProgramGuarded(const std::function<void()> &body, const std::function<void(const QString &)> &report)
{
    try {
        body();
        return 0;
    } catch (const std::exception &e) {
        if (report)
            report(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        if (report)
            report(QString());
    }
    return 1;
}

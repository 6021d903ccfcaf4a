/*
 * Holds off sleep and the screensaver by the means the platform has. On Windows each call resets
 * the idle timers and nothing is remembered; elsewhere a call that finds a screensaver service
 * sends it an Inhibit request, and the reply, arriving later through the event loop, settles the
 * two flags. Repeated calls are expected: they try again until a grant arrives and from then on
 * return at once.
 */
#include "platform/PlatformKeepAwake.h"

#include <QtGlobal>

#if defined(Q_OS_WIN)
#include <windows.h>

void KeepSystemAwake()
{
    SetThreadExecutionState(ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED);
}

bool IsScreenSaverInhibited()
{
    // There is no grant to report here, as the Windows call above leaves no lasting state behind.
    return false;
}

#else
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcKeepAwake, "velmora.platform.keepawake", QtWarningMsg)

namespace {
const char *const kService = "org.freedesktop.ScreenSaver";
const char *const kPath = "/org/freedesktop/ScreenSaver";

bool g_inhibited = false;
bool g_pending = false;
} // namespace

void KeepSystemAwake()
{
    // Another Inhibit while one is granted or still unanswered would take out a second inhibition.
    if (g_inhibited || g_pending)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return;
    if (!bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kService), QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << QStringLiteral("Timing in progress");
    g_pending = true;
    // Asynchronous, so a slow desktop never holds up the user interface.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        // Cleared on success and on refusal alike, so that after a refusal the next call asks
        // again.
        g_pending = false;
        if (reply.isError())
            qCDebug(lcKeepAwake) << "screensaver inhibit refused:" << reply.error().message();
        else
            g_inhibited = true;
        w->deleteLater();
    });
}

bool IsScreenSaverInhibited()
{
    return g_inhibited;
}
#endif

/*
 * Finds the computers of the local network by asking the Avahi daemon for the workstations
 * announced there. Browse has the daemon make a browser object, whose signals then fill the host
 * list as they arrive through the event loop. The scan ends at "all for now", at a failure or at
 * the deadline, and each of these goes through finish, which releases the daemon's object and
 * emits Finished. When the setup fails, Finished is emitted before Browse returns, so receivers
 * must be connected beforehand.
 */
#include "platform/PlatformNetworkScan.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>

Q_LOGGING_CATEGORY(lcNetworkScan, "velmora.platform.networkscan", QtWarningMsg)

namespace {

constexpr const char *AvahiService = "org.freedesktop.Avahi";
// The daemon offers the Prepare calls (browse made, then started) on its
// second server interface only.
constexpr const char *AvahiServer = "org.freedesktop.Avahi.Server2";
constexpr const char *AvahiBrowser = "org.freedesktop.Avahi.ServiceBrowser";
constexpr const char *WorkstationType = "_workstation._tcp";
constexpr int AnyInterface = -1;
constexpr int AnyProtocol = -1;
constexpr int CallTimeoutMs = 3000;

// Why no browse could be made, in the user's words, from the bus's error.
QString reasonFor(const QString &busError)
{
    // Browse passes an empty name when there is no bus connection, as no call was made that could
    // return an error.
    if (busError.isEmpty())
        return QStringLiteral("The system message bus (D-Bus) is not running on this computer, so the network "
                              "cannot be searched.");
    // These four all mean that nobody answered for the service; other errors get the general text
    // at the end.
    if (busError == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        busError == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        busError == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        busError == QLatin1String("org.freedesktop.DBus.Error.Timeout"))
        return QStringLiteral("The Avahi service (avahi-daemon), which finds the computers of the local network, "
                              "is not running on this computer.");
    return QStringLiteral("The Avahi service (avahi-daemon) could not search the local network.");
}

} // namespace

TAvahiNetworkBrowser::TAvahiNetworkBrowser(QObject *parent, int deadlineMs)
    : TNetworkBrowser(parent), FDeadlineMs(deadlineMs)
{
}

QString TAvahiNetworkBrowser::HostFromServiceName(const QString &serviceName)
{
    // Only a bracketed address at the very end is cut: "pc7 [00:11:22:33:44:55]" gives "pc7", and
    // a name without one stays whole.
    static const QRegularExpression mac(QStringLiteral("\\s*\\[[0-9A-Fa-f:]+\\]$"));
    QString host = serviceName;
    host.remove(mac);
    return host.trimmed();
}

void TAvahiNetworkBrowser::Browse()
{
    // A call during a scan starts nothing; the Finished of the running scan serves both callers.
    if (FRunning)
        return;
    FRunning = true;
    FHosts.clear();
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        finish(StatusNoBrowser, QStringLiteral("no system D-Bus"), reasonFor(QString()));
        return;
    }
    QDBusInterface server(QString::fromLatin1(AvahiService), QStringLiteral("/"), QString::fromLatin1(AvahiServer),
                          bus);
    // The screen waits on these calls: a daemon that does not answer soon is
    // taken as absent.
    server.setTimeout(CallTimeoutMs);
    // Prepare, connect, then start: a browser made with New may report hosts
    // before its signals are connected.
    QDBusReply<QDBusObjectPath> path = server.call(QStringLiteral("ServiceBrowserPrepare"), AnyInterface, AnyProtocol,
                                                   QString::fromLatin1(WorkstationType), QString(), uint(0));
    if (!path.isValid()) {
        finish(StatusNoBrowser, path.error().message(), reasonFor(path.error().name()));
        return;
    }
    // Kept so that finish can disconnect from and free this very browser; empty while there is
    // none.
    FBrowserPath = path.value().path();
    const QString service = QString::fromLatin1(AvahiService);
    const QString iface = QString::fromLatin1(AvahiBrowser);
    // SLOT takes the signature as text, so a change to a slot's parameters must be repeated here
    // and in finish; the compiler does not notice a mismatch.
    bus.connect(service, FBrowserPath, iface, QStringLiteral("ItemNew"), this,
                SLOT(itemNew(int, int, QString, QString, QString, uint)));
    bus.connect(service, FBrowserPath, iface, QStringLiteral("AllForNow"), this, SLOT(allForNow()));
    bus.connect(service, FBrowserPath, iface, QStringLiteral("Failure"), this, SLOT(failure(QString)));
    QDBusInterface browser(service, FBrowserPath, iface, bus);
    browser.setTimeout(CallTimeoutMs);
    const QDBusMessage started = browser.call(QStringLiteral("Start"));
    if (started.type() == QDBusMessage::ErrorMessage) {
        finish(StatusNoBrowser, started.errorMessage(), reasonFor(started.errorName()));
        return;
    }
    QTimer::singleShot(FDeadlineMs, this, [this] {
        if (FRunning)
            finish(StatusSuccess);
    });
}

void TAvahiNetworkBrowser::itemNew(int, int, const QString &name, const QString &, const QString &domain, uint)
{
    if (!FRunning)
        return;
    // The address is cut before comparing, so a computer announced as "pc7 [...]" under two
    // different addresses is listed once; letter case is ignored too.
    const QString host = HostFromServiceName(name);
    // Each host is announced once per interface and protocol.
    for (const s_network_host &h : FHosts)
        if (h.name.compare(host, Qt::CaseInsensitive) == 0)
            return;
    s_network_host h;
    h.name = host;
    h.comment = domain;
    FHosts.append(h);
}

void TAvahiNetworkBrowser::allForNow()
{
    // A scan that found no computer ends here as a success with an empty list.
    if (FRunning)
        finish(StatusSuccess);
}

void TAvahiNetworkBrowser::failure(const QString &error)
{
    if (FRunning)
        finish(StatusNoBrowser, error, reasonFor(error));
}

void TAvahiNetworkBrowser::finish(int status, const QString &error, const QString &reason)
{
    // Lowered before Finished is emitted at the end, so that a receiver may call Browse again from
    // its own handler.
    FRunning = false;
    QDBusConnection bus = QDBusConnection::systemBus();
    // Without a path the scan failed before the daemon made a browser, and there is nothing to
    // disconnect or free.
    if (!FBrowserPath.isEmpty()) {
        const QString service = QString::fromLatin1(AvahiService);
        const QString iface = QString::fromLatin1(AvahiBrowser);
        bus.disconnect(service, FBrowserPath, iface, QStringLiteral("ItemNew"), this,
                       SLOT(itemNew(int, int, QString, QString, QString, uint)));
        bus.disconnect(service, FBrowserPath, iface, QStringLiteral("AllForNow"), this, SLOT(allForNow()));
        bus.disconnect(service, FBrowserPath, iface, QStringLiteral("Failure"), this, SLOT(failure(QString)));
        // Each scan has a new browser made, so the old one is given up here. The call does not
        // wait for a reply, which keeps finish from blocking on the daemon.
        QDBusInterface(service, FBrowserPath, iface, bus).asyncCall(QStringLiteral("Free"));
        FBrowserPath.clear();
    }
    s_network_scan_result result;
    result.status = status;
    result.error = error;
    result.reason = reason;
    // Hosts found before a failure are not reported. A success without hosts leaves hadBuffer
    // false and the counts at 0, so receivers must go by the status to tell it from a failure.
    if (status == StatusSuccess && !FHosts.isEmpty()) {
        result.hadBuffer = true;
        result.hosts = FHosts;
        result.entriesRead = result.totalEntries = int(FHosts.size());
    }
    if (!error.isEmpty())
        qCWarning(lcNetworkScan) << "network scan failed:" << error;
    else {
        // The category starts at warnings, so this list of names reaches the log only when its
        // info level is switched on.
        QStringList names;
        for (const s_network_host &h : std::as_const(result.hosts))
            names << h.name;
        qCInfo(lcNetworkScan).noquote() << "network scan found" << result.hosts.size()
                                        << "computers:" << names.join(QStringLiteral(", "));
    }
    // The result holds a list of its own by now, so clearing this one takes nothing from the
    // receivers.
    FHosts.clear();
    emit Finished(result);
}

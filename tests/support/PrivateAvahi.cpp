/*
 * Runs a dbus-daemon and an avahi-daemon as child processes and proves, with a browse over that
 * bus, that the workstation is published. startBus() comes first: it reads the bus address that
 * startDaemon() puts in the daemon's environment and that workstationListed() connects to. Both
 * start steps return an empty string on success and otherwise the reason, so a test can report or
 * skip. The configuration files live in the temporary folder, but the daemon's run directory is
 * fixed, hence the checks on it before the start. stop() takes both processes down, the daemon
 * before its bus.
 */
#include "PrivateAvahi.h"

#include "WaitFor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace {

// Collects the names of the workstations one browse reports.
class WorkstationWatch : public QObject
{
    Q_OBJECT
  public:
    QStringList names;
  public slots:
    // Takes the arguments of Avahi's ItemNew signal by position: interface, protocol, name, type,
    // domain, flags. The parameter types must stay in step with the SLOT() strings in
    // workstationListed(), which are matched only at run time.
    void itemNew(int, int, const QString &name, const QString &, const QString &, uint) { names << name; }
};

constexpr const char *Daemon = "/usr/sbin/avahi-daemon";
// The daemon keeps its pid file and socket here whatever its configuration says.
constexpr const char *RunDir = "/run/avahi-daemon";

// Anyone may own any name and talk to anyone: the daemon needs to own its
// name, which a session bus's policy allows too, but the daemon insists on
// a bus of the system kind.
const QByteArray BusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// publish-workstation=yes creates the _workstation._tcp entry that workstationListed() browses
// for; without it startDaemon() would run into its time limit. @HOST@ is filled in by
// startDaemon().
const QByteArray DaemonConfig = R"([server]
host-name=@HOST@
domain-name=local
use-ipv4=yes
use-ipv6=no
enable-dbus=yes
[wide-area]
enable-wide-area=no
[publish]
publish-addresses=yes
publish-hinfo=no
publish-workstation=yes
publish-domain=no
[reflector]
[rlimits]
)";

// Signal 0 delivers nothing and only tests whether the process can be signalled, so a pid file
// left by a dead process counts as not running. A missing file or text that is no number (toInt()
// gives 0) does too. The pid > 0 test matters because kill(0, 0) addresses the caller's own
// process group and would succeed.
bool running(const QString &pidFile)
{
    QFile f(pidFile);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const pid_t pid = pid_t(f.readAll().trimmed().toInt());
    return pid > 0 && ::kill(pid, 0) == 0;
}

} // namespace

PrivateAvahi::~PrivateAvahi()
{
    stop();
}

QString PrivateAvahi::startBus()
{
    if (!m_dir.isValid())
        return QStringLiteral("no temporary folder");
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile f(config);
    // unix:dir= lets the bus choose a socket name inside the temporary folder, so the address is
    // known only once the bus prints it.
    if (!f.open(QIODevice::WriteOnly) ||
        f.write(QByteArray(BusConfig).replace("@DIR@", QFile::encodeName(m_dir.path()))) < 0)
        return QStringLiteral("cannot write ") + config;
    // Closing flushes the text to disk before the bus reads it.
    f.close();
    // --nofork keeps the bus the direct child of m_bus, so that state() and kill() reach the real
    // process.
    m_bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                QStringLiteral("--print-address=1")});
    if (!m_bus.waitForStarted(10000))
        return QStringLiteral("dbus-daemon missing (scripts/setup installs it)");
    // An early exit ends the wait too, so a bus that fails at once is reported without using up
    // the 10 seconds. The second canReadLine() tells a printed address from an exit.
    if (!TestSupport::waitFor([this] { return m_bus.canReadLine() || m_bus.state() == QProcess::NotRunning; }, 10000) ||
        !m_bus.canReadLine())
        return QStringLiteral("dbus-daemon did not start: ") + QString::fromLocal8Bit(m_bus.readAllStandardError());
    m_address = m_bus.readLine().trimmed();
    return QString();
}

QString PrivateAvahi::startDaemon(const QString &hostName, int timeoutMs)
{
    if (m_address.isEmpty())
        return QStringLiteral("no private bus");
    if (!QFileInfo(QString::fromLatin1(Daemon)).isExecutable())
        return QStringLiteral("avahi-daemon missing (scripts/setup installs it)");
    const QString runDir = QString::fromLatin1(RunDir);
    // One daemon per computer: the computer's own is left alone.
    if (running(runDir + QStringLiteral("/pid")))
        return QStringLiteral("an avahi-daemon already runs on this computer");
    if (!QFileInfo::exists(runDir)) {
        if (!QDir().mkpath(runDir))
            return QStringLiteral("cannot make ") + runDir + QStringLiteral(" (the daemon's fixed place; needs root)");
        // Remembered so that stop() removes the directory only if it was made here.
        m_madeRunDir = true;
    }
    if (!QFileInfo(runDir).isWritable())
        return runDir + QStringLiteral(" is not writable (the daemon's fixed place; needs root)");
    const QString config = m_dir.filePath(QStringLiteral("avahi-daemon.conf"));
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(DaemonConfig).replace("@HOST@", hostName.toUtf8())) < 0)
        return QStringLiteral("cannot write ") + config;
    f.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The D-Bus library takes the system bus from this variable; without it the daemon would go to
    // the computer's own bus.
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), QString::fromLatin1(m_address));
    m_daemon.setProcessEnvironment(env);
    m_daemon.setProcessChannelMode(QProcess::MergedChannels);
    // Connected before start() so that no output is missed; both waits below depend on the text
    // gathered here.
    QObject::connect(&m_daemon, &QProcess::readyRead, [this] { m_daemonOutput += m_daemon.readAll(); });
    m_daemon.start(QString::fromLatin1(Daemon), {QStringLiteral("--no-drop-root"), QStringLiteral("--no-chroot"),
                                                 QStringLiteral("--no-rlimits"), QStringLiteral("-f"), config});
    if (!m_daemon.waitForStarted(10000))
        return QStringLiteral("avahi-daemon did not start");
    // The state is tested again after the wait because the wait also ends when the daemon exits.
    if (!TestSupport::waitFor(
            [this] {
                return m_daemonOutput.contains("Server startup complete") ||
                       m_daemon.state() == QProcess::NotRunning;
            },
            timeoutMs) ||
        m_daemon.state() == QProcess::NotRunning)
        return QStringLiteral("avahi-daemon did not start up: ") + QString::fromLocal8Bit(m_daemonOutput);
    // Tested before the browse, so a computer without a usable interface gets this reason instead
    // of a browse that runs out of time.
    if (!m_daemonOutput.contains("New relevant interface"))
        return QStringLiteral("no network interface the daemon can use (multicast, up, with an address)");
    // The browse gets the full timeoutMs again, on top of what the startup wait took.
    if (!workstationListed(hostName, timeoutMs))
        return QStringLiteral("the daemon did not publish its workstation: ") +
               QString::fromLocal8Bit(m_daemonOutput);
    return QString();
}

bool PrivateAvahi::workstationListed(const QString &hostName, int timeoutMs)
{
    const QString connection = QStringLiteral("private-avahi-check");
    bool listed = false;
    {
        // The inner block destroys the connection and interface objects before disconnectFromBus()
        // drops the named connection they use.
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromLatin1(m_address), connection);
        QDBusInterface server(QStringLiteral("org.freedesktop.Avahi"), QStringLiteral("/"),
                              QStringLiteral("org.freedesktop.Avahi.Server2"), bus);
        const QString iface = QStringLiteral("org.freedesktop.Avahi.ServiceBrowser");
        WorkstationWatch watch;
        // Avahi names a workstation "host [hardware address]". With the bracket in the prefix,
        // "hub [" matches the entry of hub but not "hub-2 [", the form a host takes after a name
        // conflict.
        const QString name = hostName + QStringLiteral(" [");
        // The workstation is announced only once its name is won on the
        // network; browse again until it shows.
        QDeadlineTimer deadline(TestSupport::scaledMs(timeoutMs));
        while (!listed && !deadline.hasExpired()) {
            // -1 and -1 mean any interface and any protocol, and the empty domain the default one.
            // Prepare creates the browser without starting it, which leaves time to connect
            // ItemNew before Start; otherwise the first names could be lost.
            QDBusReply<QDBusObjectPath> path = server.call(QStringLiteral("ServiceBrowserPrepare"), -1, -1,
                                                           QStringLiteral("_workstation._tcp"), QString(), uint(0));
            if (!path.isValid())
                break;
            const QString p = path.value().path();
            bus.connect(QStringLiteral("org.freedesktop.Avahi"), p, iface, QStringLiteral("ItemNew"), &watch,
                        SLOT(itemNew(int, int, QString, QString, QString, uint)));
            QDBusInterface browser(QStringLiteral("org.freedesktop.Avahi"), p, iface, bus);
            browser.call(QStringLiteral("Start"));
            // Each round listens for up to a second. Names stay in the watch from round to round.
            listed = TestSupport::waitFor(
                [&] {
                    for (const QString &n : std::as_const(watch.names))
                        if (n.startsWith(name))
                            return true;
                    return false;
                },
                1000);
            bus.disconnect(QStringLiteral("org.freedesktop.Avahi"), p, iface, QStringLiteral("ItemNew"), &watch,
                           SLOT(itemNew(int, int, QString, QString, QString, uint)));
            // Each round made a new browser object in the daemon, so each must be freed.
            browser.call(QStringLiteral("Free"));
        }
    }
    QDBusConnection::disconnectFromBus(connection);
    return listed;
}

void PrivateAvahi::stop()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        // Asked to end, it removes its pid file and socket.
        m_daemon.terminate();
        // A daemon that ignores the request for 10 seconds is killed and then cannot clean up its
        // files.
        if (!m_daemon.waitForFinished(10000)) {
            m_daemon.kill();
            m_daemon.waitForFinished(5000);
        }
    }
    // rmdir() removes only an empty directory. If files are left in it the flag stays set, and a
    // later stop() tries again.
    if (m_madeRunDir && QDir().rmdir(QString::fromLatin1(RunDir)))
        m_madeRunDir = false;
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.kill();
        m_bus.waitForFinished(5000);
    }
}

#include "PrivateAvahi.moc"

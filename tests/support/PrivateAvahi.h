#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A system message bus of the test's own and a real avahi-daemon on it, so
// the network scan can be tried against the daemon a desktop runs without
// touching the computer's own bus or daemon. The daemon publishes this
// computer's workstation under a host name the test chooses, on the real
// network interfaces.
class PrivateAvahi
{
  public:
    PrivateAvahi() = default;
    ~PrivateAvahi();
    PrivateAvahi(const PrivateAvahi &) = delete;
    PrivateAvahi &operator=(const PrivateAvahi &) = delete;

    // Starts the bus (anyone may own a name on it); empty, or why it cannot.
    QString startBus();
    QByteArray busAddress() const { return m_address; }
    // Starts the daemon on the bus and waits until a browse on the bus lists
    // the workstation of `hostName`; empty, or why it cannot run here.
    QString startDaemon(const QString &hostName, int timeoutMs);
    // What the daemon wrote, for a failed test.
    QByteArray daemonOutput() const { return m_daemonOutput; }
    void stop();

  private:
    bool workstationListed(const QString &hostName, int timeoutMs);

    QTemporaryDir m_dir;
    QProcess m_bus;
    QProcess m_daemon;
    QByteArray m_address;
    QByteArray m_daemonOutput;
    bool m_madeRunDir = false;
};

#pragma once

// The computers of the local network, for the network scan screen. On Linux
// they are the hosts that announce a workstation ("_workstation._tcp")
// through multicast DNS, found by asking the Avahi daemon over the system
// D-Bus; a test hands in a browser of its own with fixed hosts.

#include <QList>
#include <QObject>
#include <QString>

struct s_network_host
{
    QString name;
    int platformId = 0; // not announced over multicast DNS: 0
    int versionMajor = 0;
    int versionMinor = 0;
    quint32 type = 1; // a workstation
    QString comment;
};

struct s_network_scan_result
{
    // 0 success, 234 more entries than were returned, anything else a failure.
    int status = 0;
    bool hadBuffer = false; // false when not even an empty list came back
    int entriesRead = 0;
    int totalEntries = 0;
    QList<s_network_host> hosts;
    QString error; // why the scan failed, for the log
    // Why no scan could be made, in words for the user (StatusNoBrowser).
    QString reason;
};

class TNetworkBrowser : public QObject
{
    Q_OBJECT
  public:
    static constexpr int StatusSuccess = 0;
    static constexpr int StatusMoreData = 234;
    // No service to browse with (the daemon is not running or not reachable).
    static constexpr int StatusNoBrowser = 6118;

    using QObject::QObject;
    // Starts one scan; Finished follows once, also after a failure.
    virtual void Browse() = 0;

  signals:
    void Finished(const s_network_scan_result &result);
};

// The Avahi daemon's service browser over D-Bus; a browse that has not
// heard "all for now" within the deadline reports what it found so far.
class TAvahiNetworkBrowser : public TNetworkBrowser
{
    Q_OBJECT
  public:
    explicit TAvahiNetworkBrowser(QObject *parent = nullptr, int deadlineMs = 5000);
    void Browse() override;

    // "host [aa:bb:cc:dd:ee:ff]", the name of a workstation service, as the host name.
    static QString HostFromServiceName(const QString &serviceName);

  private slots:
    void itemNew(int iface, int protocol, const QString &name, const QString &type, const QString &domain, uint flags);
    void allForNow();
    void failure(const QString &error);

  private:
    void finish(int status, const QString &error = QString(), const QString &reason = QString());
    int FDeadlineMs;
    bool FRunning = false;
    QString FBrowserPath;
    QList<s_network_host> FHosts;
};

#pragma once

#include <QList>
#include <QObject>

#include <memory>

// The serial ports looked up on a thread of its own: the system's listing
// takes tens of milliseconds, too long for a screen that watches for a port
// plugged in or pulled out twice a second. The numbers come back on this
// object's thread; a look still running is not started again, and a look
// that ends after this object is gone is dropped.
class PlatformSerialPortLook : public QObject
{
    Q_OBJECT
  public:
    explicit PlatformSerialPortLook(QObject *parent = nullptr);
    ~PlatformSerialPortLook() override;

    // Starts a look unless one is running; false when one was.
    bool start();
    bool running() const { return m_running; }

  signals:
    // The port numbers PlatformSerialPorts::ports() gives, in its order.
    void found(const QList<int> &numbers);

  private:
    struct Owner;
    std::shared_ptr<Owner> m_owner;
    bool m_running = false;
};

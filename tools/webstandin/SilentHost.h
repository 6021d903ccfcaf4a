#pragma once

#include <QTcpServer>
#include <QTcpSocket>

// A port where a service seems to be but never takes a connection: the
// listen queue is kept full, so a client's connect hangs until its own
// time-out and nothing it meant to send ever arrives. For tests of what a
// client does when its request never reached the service.
class SilentHost : public QObject
{
    Q_OBJECT
  public:
    explicit SilentHost(QObject *parent = nullptr);

    // Listens on 127.0.0.1; the port, or 0 when the queue could not be filled.
    quint16 start();

  private:
    QTcpServer Server;
    QTcpSocket Filler;
};

#include "SilentHost.h"

#include <QDeadlineTimer>
#include <QHostAddress>

SilentHost::SilentHost(QObject *parent) : QObject(parent) {}

quint16 SilentHost::start()
{
    // With a queue of length 0 the system completes one connection that
    // nobody accepts; every later one waits for an answer that never comes.
    Server.setListenBacklogSize(0);
    if (!Server.listen(QHostAddress::LocalHost))
        return 0;
    Server.pauseAccepting();
    Filler.connectToHost(QHostAddress::LocalHost, Server.serverPort());
    if (!Filler.waitForConnected(5000))
        return 0;
    return Server.serverPort();
}

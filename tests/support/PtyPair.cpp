/*
 * Wraps the master side of a raw pseudo-terminal in a Qt object. Incoming bytes are read by
 * readMaster(), called by the socket notifier and directly by takeReceived() and waitForBytes(),
 * and both stored and signalled. If opening fails, m_master stays -1 and the error text says why.
 */
#include "PtyPair.h"
#include "WaitFor.h"
#include "RawPty.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

PtyPair::PtyPair(QObject *parent) : QObject(parent)
{
    RawPty pty;
    if (!OpenRawPty(pty)) {
        m_error = pty.error;
        return;
    }
    m_master = pty.master;
    m_slaveKeep = pty.slaveKeep;
    m_slavePath = pty.slavePath;
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyPair::readMaster);
}

PtyPair::~PtyPair()
{
    // The notifier goes first, so it does not watch a closed descriptor.
    delete m_notifier;
    RawPty pty{m_master, m_slaveKeep, m_slavePath, QString()};
    CloseRawPty(pty);
}

bool PtyPair::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            // A full terminal buffer is not an error: events are processed so that a reader in
            // this process can empty it, then the rest is tried again.
            if (errno == EAGAIN || errno == EINTR) {
                QCoreApplication::processEvents();
                continue;
            }
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        done += n;
    }
    return true;
}

QByteArray PtyPair::takeReceived()
{
    readMaster();
    QByteArray out;
    out.swap(m_buffer);
    return out;
}

bool PtyPair::waitForBytes(int count, int timeoutMs)
{
    QDeadlineTimer deadline(TestSupport::scaledMs(timeoutMs));
    while (m_buffer.size() < count && !deadline.hasExpired()) {
        readMaster();
        if (m_buffer.size() >= count)
            break;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ::usleep(1000);
    }
    return m_buffer.size() >= count;
}

void PtyPair::readMaster()
{
    if (m_master < 0)
        return;
    char buf[4096];
    QByteArray got;
    // Reads until nothing is left, which relies on read() returning at once when no bytes wait.
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, n);
    }
    if (!got.isEmpty()) {
        m_buffer.append(got);
        emit received(got);
    }
}

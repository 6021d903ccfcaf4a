#include "radio/Commthread_unit.h"

#include "platform/PlatformClock.h"
#include "radio/xbee.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSerialPort>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Write time-out: 10 ms per byte plus 50 ms.
constexpr int WriteTimeoutPerByteMs = 10;
constexpr int WriteTimeoutConstantMs = 50;

// One write of all n bytes, then a wait for them to leave (a write may take
// so long per byte, plus a constant); false when they did not all go.
bool writeWhole(QSerialPort *port, const char *bytes, int n)
{
    if (port->write(bytes, n) != n)
        return false;
    const QDeadlineTimer deadline(qint64(WriteTimeoutPerByteMs) * n + WriteTimeoutConstantMs);
    while (port->bytesToWrite() > 0) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || (!port->waitForBytesWritten(int(left)) && port->bytesToWrite() != 0))
            return false;
    }
    return true;
}

constexpr int MaxPortNameLength = 99;
constexpr int MinReconnectPauseMs = 100;
constexpr int MaxReconnectPauseMs = 1000;
// A reader woken this often in a second without bytes is not served by a
// healthy device.
constexpr int MaxEmptyWakesPerSecond = 50;

QSerialPort::Parity toParity(uint8_t p)
{
    switch (p) {
    case 1:
        return QSerialPort::OddParity;
    case 2:
        return QSerialPort::EvenParity;
    case 3:
        return QSerialPort::MarkParity;
    case 4:
        return QSerialPort::SpaceParity;
    default:
        return QSerialPort::NoParity;
    }
}

QSerialPort::StopBits toStopBits(uint8_t s)
{
    switch (s) {
    case 1:
        return QSerialPort::OneAndHalfStop;
    case 2:
        return QSerialPort::TwoStop;
    default:
        return QSerialPort::OneStop;
    }
}

// The port's own line settings as its previous owner left them: handed back
// on close, and their flow control is kept while the port is ours.
QByteArray readLineSettings(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return QByteArray();
    termios t{};
    QByteArray saved;
    if (::tcgetattr(fd, &t) == 0)
        saved = QByteArray(reinterpret_cast<const char *>(&t), sizeof t);
    ::close(fd);
    return saved;
#else
    Q_UNUSED(path);
    return QByteArray();
#endif
}

QSerialPort::FlowControl flowControlOf(const QByteArray &saved)
{
#ifdef Q_OS_UNIX
    if (saved.size() == int(sizeof(termios))) {
        const termios *t = reinterpret_cast<const termios *>(saved.constData());
        if (t->c_cflag & CRTSCTS)
            return QSerialPort::HardwareControl;
        if (t->c_iflag & (IXON | IXOFF))
            return QSerialPort::SoftwareControl;
    }
#else
    Q_UNUSED(saved);
#endif
    return QSerialPort::NoFlowControl;
}

// Real monotonic time, also under a test's manual clock: the presence
// check watches a real device.
qint64 monotonicMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Asks, for the calling thread, for round-robin real-time scheduling at the
// lowest priority: it then gets a core as soon as its bytes arrive instead of
// waiting behind the machine's ordinary work, yet yields to any other
// real-time work and takes turns with its equals. Granted to root or under
// RLIMIT_RTPRIO; otherwise the thread stays as it was.
bool requestRealTime()
{
#ifdef Q_OS_LINUX
    sched_param param{};
    param.sched_priority = 1;
    const int rc = ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param);
    if (rc == 0)
        return true;
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        qCInfo(lcRadio) << "serial ports are read at ordinary priority: real-time scheduling refused:"
                        << std::strerror(rc);
#endif
    return false;
}

void dropRealTime()
{
#ifdef Q_OS_LINUX
    sched_param param{};
    ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &param);
#endif
}

void restoreLineSettings(QSerialPort *port, const QByteArray &saved)
{
#ifdef Q_OS_UNIX
    if (saved.size() == int(sizeof(termios)) && port->handle() >= 0)
        ::tcsetattr(port->handle(), TCSANOW, reinterpret_cast<const termios *>(saved.constData()));
#else
    Q_UNUSED(port);
    Q_UNUSED(saved);
#endif
}

} // namespace

TCommThread::TCommThread() : m_port(new QSerialPort), m_context(new QObject)
{
    QObject::connect(m_port, &QSerialPort::errorOccurred, m_port, [this](QSerialPort::SerialPortError e) {
        const bool spurious =
            e == QSerialPort::ResourceError && m_port->errorString() == QString::fromLocal8Bit(std::strerror(EAGAIN));
        // A vanished device gives its reader up at once; other failed reads
        // count against it.
        if (e == QSerialPort::ResourceError || e == QSerialPort::ReadError)
            wokeWithoutBytes(e == QSerialPort::ResourceError && !spurious);
        if (spurious) {
            // A read woken for bytes that a wait for a write already took
            // finds nothing (EAGAIN). The port reports that as a vanished
            // device and stops reading; the device is there, and closing it
            // would drop the bytes of a frame half received. Read on.
            qCDebug(lcRadio) << "spurious read wake-up on" << m_name;
            m_port->clearError();
            m_port->setReadBufferSize(m_port->readBufferSize());
            return;
        }
        if (e == QSerialPort::ResourceError) {
            m_deviceGone = true;
            // Told at once, not at the next slow check; outside the port's
            // own signal, as a reconnect closes and opens it.
            QTimer::singleShot(0, m_context, [this] { checkConnection(); });
        }
    });
    QObject::connect(m_port, &QSerialPort::readyRead, m_port, [this] { portReadyRead(); });
    // Readers are woken by readyRead and nobody polls, so the device's
    // presence is checked on a slow timer of its own while the port is open.
    m_deviceCheck = new QTimer(m_context);
    m_deviceCheck->setInterval(DeviceCheckIntervalMs);
    QObject::connect(m_deviceCheck, &QTimer::timeout, m_context, [this] { deviceCheckTick(); });
}

TCommThread::~TCommThread()
{
    OnConnect = nullptr;
    OnDisconnect = nullptr;
    OnReadyRead = nullptr;
    if (m_thread) {
        // Closed and handed back on its thread, then deleted here.
        QThread *home = m_context->thread();
        onPort([this, home] {
            if (m_port->isOpen())
                m_port->close();
            m_port->moveToThread(home);
        });
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
    }
    if (m_port->isOpen())
        m_port->close();
    delete m_port;
    m_port = nullptr;
    delete m_context; // also drops notifications still posted to it
}

template <typename F> void TCommThread::onPort(F f)
{
    if (!m_thread || QThread::currentThread() == m_thread)
        f();
    else
        QMetaObject::invokeMethod(m_port, f, Qt::BlockingQueuedConnection);
}

void TCommThread::SetReadThread()
{
    if (m_thread)
        return;
    m_thread = new QThread;
    m_thread->setObjectName(QStringLiteral("serial reader"));
    m_port->moveToThread(m_thread);
    m_thread->start();
    onPort([this] { raiseReader(); });
}

void TCommThread::raiseReader()
{
    if (!m_thread || m_realTime || m_realTimeRefused)
        return;
    m_realTime = requestRealTime();
    m_realTimeRefused = !m_realTime;
    m_emptyWakes = 0;
}

void TCommThread::wokeWithoutBytes(bool fault)
{
    if (!m_realTime)
        return;
    const qint64 now = monotonicMs();
    if (now - m_emptyWakesSince >= 1000) {
        m_emptyWakesSince = now;
        m_emptyWakes = 0;
    }
    if (!fault && ++m_emptyWakes <= MaxEmptyWakesPerSecond)
        return;
    // A device in trouble can wake the reader again and again for nothing;
    // at real-time priority that would hold a core. Ordinary scheduling
    // until the port is opened again.
    dropRealTime();
    m_realTime = false;
    qCInfo(lcRadio) << m_name << "wakes its reader without bytes: read at ordinary priority until it reopens";
}

void TCommThread::portReadyRead()
{
    if (!m_thread) {
        if (OnReadyRead)
            OnReadyRead();
        return;
    }
    // On the reader thread: the bytes are taken now, and timed now, however
    // long the owner's thread takes to get to them.
    const qint64 tick = PlatformClock::tickMs();
    QByteArray bytes = m_port->readAll();
    if (bytes.isEmpty()) {
        wokeWithoutBytes(false);
        return;
    }
    {
        QMutexLocker lock(&m_readLock);
        m_readBytes += bytes.size();
        m_reads.append({std::move(bytes), tick});
    }
    // One notification at a time: the owner takes everything waiting.
    if (!m_notifyPending.exchange(true))
        QMetaObject::invokeMethod(
            m_context,
            [this] {
                m_notifyPending = false;
                if (OnReadyRead)
                    OnReadyRead();
            },
            Qt::QueuedConnection);
}

QList<TStampedRead> TCommThread::TakeReads(int maxBytes)
{
    QList<TStampedRead> out;
    QMutexLocker lock(&m_readLock);
    qint64 taken = 0;
    while (!m_reads.isEmpty() && (out.isEmpty() || taken + m_reads.first().bytes.size() <= maxBytes)) {
        taken += m_reads.first().bytes.size();
        out.append(m_reads.takeFirst());
    }
    m_readBytes -= taken;
    return out;
}

bool TCommThread::Open()
{
    if (m_busy)
        return m_open; // an open already runs further up the stack
    m_busy = true;
    if (!m_open && !m_name.isEmpty()) {
        m_savedLine = readLineSettings(m_name);
        m_deviceGone = false;
        bool opened = false;
        QString error;
        onPort([&] {
            if (m_port->isOpen()) {
                // A handle left from a device that went away.
                m_port->close();
            }
            m_port->setPortName(m_name);
            m_port->setBaudRate(m_baud);
            m_port->setDataBits(QSerialPort::DataBits(m_byteSize));
            m_port->setParity(toParity(m_parity));
            m_port->setStopBits(toStopBits(m_stopBits));
            m_port->setFlowControl(flowControlOf(m_savedLine));
            opened = m_port->open(QIODevice::ReadWrite);
            if (opened) {
                raiseReader();
                m_port->setDataTerminalReady(false);
                if (m_port->flowControl() != QSerialPort::HardwareControl)
                    m_port->setRequestToSend(false);
            } else {
                error = m_port->errorString();
            }
            m_port->clearError();
        });
        if (opened) {
            {
                // Bytes of an earlier connection are not this one's.
                QMutexLocker lock(&m_readLock);
                m_reads.clear();
                m_readBytes = 0;
            }
            m_lost = false;
            m_open = true;
            m_lastPathCheck = monotonicMs();
            m_deviceCheck->start();
            if (OnConnect)
                OnConnect();
        } else {
            qCInfo(lcRadio) << "cannot open" << m_name << error;
        }
    }
    m_busy = false;
    return m_open;
}

bool TCommThread::Close()
{
    if (m_open) {
        onPort([this] {
            if (!m_deviceGone)
                restoreLineSettings(m_port, m_savedLine);
            m_port->close();
        });
        m_open = false;
        m_deviceCheck->stop();
        if (OnDisconnect)
            OnDisconnect();
    }
    m_lost = true;
    return m_open;
}

bool TCommThread::applyAndReopen()
{
    if (!m_open)
        return false;
    Close();
    return Open();
}

void TCommThread::SetPortName(const QString &name)
{
    m_name = name.left(MaxPortNameLength);
    applyAndReopen();
}

void TCommThread::SetBaudRate(int baud)
{
    m_baud = baud;
    applyAndReopen();
}

void TCommThread::SetByteSize(uint8_t size)
{
    m_byteSize = size;
    applyAndReopen();
}

void TCommThread::SetParity(uint8_t parity)
{
    m_parity = parity;
    applyAndReopen();
}

void TCommThread::SetStopBits(uint8_t stopBits)
{
    m_stopBits = stopBits;
    applyAndReopen();
}

void TCommThread::checkConnection(bool lookNow)
{
    if (!m_open)
        return;
    // A queued write that failed may be the first sign the device went away.
    if (m_queuedWriteFailed.exchange(false))
        lookNow = true;
    if (!m_lost && !m_deviceGone && portIsOpen()) {
        // A device that goes away mostly says so through the port's error
        // signal; the look on disk (for a path that vanished without an
        // error) is too dear for every byte, so it is spaced out.
        const qint64 now = monotonicMs();
        if (!lookNow && now - m_lastPathCheck < DeviceCheckIntervalMs)
            return;
        m_lastPathCheck = now;
        if (QFileInfo::exists(m_name))
            return;
    }
    if (!m_lost && OnDisconnect)
        OnDisconnect(); // once per loss
    m_lost = true;
    Reconnect();
}

void TCommThread::deviceCheckTick()
{
    // Also reconnects a lost device that nobody writes to.
    checkConnection(true);
}

void TCommThread::Reconnect()
{
    if (!m_lost)
        return;
    // Every read, write and tick asks for a reconnect; while the device's
    // path stays missing it is tried again only after a pause that doubles
    // from 100 ms to 1 s. A path that is back is tried at once.
    const qint64 now = monotonicMs();
    if (now < m_nextReconnect && !QFileInfo::exists(m_name))
        return;
    const bool wasOpen = m_open;
    m_open = false;
    Open();
    if (!m_open) {
        m_open = wasOpen; // kept open with an unusable handle; the next check tries again
        m_reconnectPause = qBound(MinReconnectPauseMs, m_reconnectPause * 2, MaxReconnectPauseMs);
        m_nextReconnect = now + m_reconnectPause;
    } else {
        m_reconnectPause = 0;
        m_nextReconnect = 0;
    }
}

bool TCommThread::WriteByte(uint8_t byte)
{
    return WriteBytes(&byte, 1);
}

bool TCommThread::WriteBytes(const uint8_t *bytes, int n)
{
    checkConnection();
    if (!m_open || m_lost || !portIsOpen())
        return false;
    if (n <= 0)
        return true;
    // One write of all n bytes, then a wait for them to leave: nothing else
    // can get between the bytes of one frame. On a reader thread the wait
    // runs there, and this thread handles no event meanwhile.
    bool written = true;
    onPort([&] { written = writeWhole(m_port, reinterpret_cast<const char *>(bytes), n); });
    // A write that fails may be the first sign that the device went away:
    // look for it at once rather than at the next spaced-out check.
    if (!written)
        checkConnection(true);
    return written;
}

bool TCommThread::WriteBytesQueued(const uint8_t *bytes, int n)
{
    if (!m_thread)
        return WriteBytes(bytes, n);
    checkConnection();
    if (!m_open || m_lost || !portIsOpen())
        return false;
    if (n <= 0)
        return true;
    const QByteArray frame(reinterpret_cast<const char *>(bytes), n);
    QSerialPort *port = m_port;
    std::atomic<bool> *failed = &m_queuedWriteFailed;
    // Queued on the port itself: a port closed and deleted first drops it.
    QMetaObject::invokeMethod(
        m_port,
        [port, frame, failed] {
            if (!port->isOpen() || !writeWhole(port, frame.constData(), int(frame.size())))
                failed->store(true);
        },
        Qt::QueuedConnection);
    return true;
}

bool TCommThread::portIsOpen() const
{
    // Only this thread opens and closes the port; reading its mode is safe.
    return m_port && m_port->isOpen();
}

int TCommThread::BytesWaiting()
{
    checkConnection();
    if (!m_open || m_lost || !portIsOpen())
        return 0;
    if (m_thread) {
        QMutexLocker lock(&m_readLock);
        return int(qMin<qint64>(m_readBytes, INT_MAX));
    }
    if (m_port->bytesAvailable() == 0)
        m_port->waitForReadyRead(0); // takes what the driver holds without waiting
    return int(qMin<qint64>(m_port->bytesAvailable(), INT_MAX));
}

int TCommThread::takeFromReads(uint8_t *buffer, int n)
{
    QMutexLocker lock(&m_readLock);
    if (n <= 0 || m_readBytes < n)
        return 0;
    int got = 0;
    while (got < n) {
        TStampedRead &first = m_reads.first();
        const int part = int(qMin<qsizetype>(first.bytes.size(), n - got));
        memcpy(buffer + got, first.bytes.constData(), size_t(part));
        got += part;
        m_lastReadTick = first.tick;
        first.bytes.remove(0, part);
        if (first.bytes.isEmpty())
            m_reads.removeFirst();
    }
    m_readBytes -= got;
    return got;
}

bool TCommThread::ReadByte(uint8_t &byte)
{
    if (!m_open || m_lost || !portIsOpen())
        return false;
    if (m_thread)
        return takeFromReads(&byte, 1) == 1;
    if (m_port->bytesAvailable() < 1)
        return false;
    char c = 0;
    if (m_port->read(&c, 1) != 1)
        return false;
    byte = uint8_t(c);
    m_lastReadTick = PlatformClock::tickMs();
    return true;
}

int TCommThread::ReadBytes(uint8_t *buffer, int n)
{
    if (n <= 0 || !m_open || m_lost || !portIsOpen())
        return 0;
    if (m_thread)
        return takeFromReads(buffer, n);
    if (m_port->bytesAvailable() < n)
        return 0;
    m_lastReadTick = PlatformClock::tickMs();
    return int(m_port->read(reinterpret_cast<char *>(buffer), n));
}

bool TCommThread::GetCTS()
{
    if (!m_open || m_lost || !portIsOpen())
        return false;
#ifdef Q_OS_UNIX
    if (m_thread) {
        // Asked before every frame the hub is sent: read the line here
        // rather than wait for the reader thread, which may be busy with a
        // write or waiting for a core while this thread has received frames
        // to place. Only this thread opens and closes the port, so its
        // handle stays valid meanwhile.
        int lines = 0;
        if (::ioctl(int(m_port->handle()), TIOCMGET, &lines) == 0)
            return lines & TIOCM_CTS;
        switch (errno) {
        case ENODEV:
        case ENXIO:
        case EIO:
        case EBADF:
        case EAGAIN:
        case EBUSY:
        case EACCES:
        case EPERM:
            break; // the device may be in trouble: asked through the port below, which reports it
        default:
            return true; // lines that cannot be read (a pseudo-terminal) do not hold the sender back
        }
    }
#endif
    QSerialPort::PinoutSignals s;
    QSerialPort::SerialPortError e = QSerialPort::NoError;
    onPort([&] {
        s = m_port->pinoutSignals();
        e = m_port->error();
        if (e != QSerialPort::NoError)
            m_port->clearError();
    });
    if (e != QSerialPort::NoError) {
        // Lines that cannot be read do not hold the sender back.
        return e == QSerialPort::UnsupportedOperationError || e == QSerialPort::UnknownError;
    }
    return s & QSerialPort::ClearToSendSignal;
}

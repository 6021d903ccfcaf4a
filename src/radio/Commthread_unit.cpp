#include "radio/Commthread_unit.h"

#include "radio/xbee.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QTimer>

#include <chrono>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Write time-out: 10 ms per byte plus 50 ms.
constexpr int WriteTimeoutPerByteMs = 10;
constexpr int WriteTimeoutConstantMs = 50;
constexpr int MaxPortNameLength = 99;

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

TCommThread::TCommThread() : m_port(new QSerialPort)
{
    QObject::connect(m_port, &QSerialPort::errorOccurred, m_port, [this](QSerialPort::SerialPortError e) {
        if (e == QSerialPort::ResourceError) {
            m_deviceGone = true;
            // Told at once, not at the next slow check; outside the port's
            // own signal, as a reconnect closes and opens it.
            QTimer::singleShot(0, m_port, [this] { checkConnection(); });
        }
    });
    QObject::connect(m_port, &QSerialPort::readyRead, m_port, [this] {
        if (OnReadyRead)
            OnReadyRead();
    });
    // Readers are woken by readyRead and nobody polls, so the device's
    // presence is checked on a slow timer of its own while the port is open.
    m_deviceCheck = new QTimer(m_port);
    m_deviceCheck->setInterval(DeviceCheckIntervalMs);
    QObject::connect(m_deviceCheck, &QTimer::timeout, m_port, [this] { deviceCheckTick(); });
}

TCommThread::~TCommThread()
{
    OnConnect = nullptr;
    OnDisconnect = nullptr;
    OnReadyRead = nullptr;
    if (m_port->isOpen())
        m_port->close();
    delete m_port;
}

bool TCommThread::Open()
{
    if (m_busy)
        return m_open; // an open already runs further up the stack
    m_busy = true;
    if (!m_open && !m_name.isEmpty()) {
        if (m_port->isOpen()) {
            // A handle left from a device that went away.
            m_port->close();
        }
        m_port->setPortName(m_name);
        m_port->setBaudRate(m_baud);
        m_port->setDataBits(QSerialPort::DataBits(m_byteSize));
        m_port->setParity(toParity(m_parity));
        m_port->setStopBits(toStopBits(m_stopBits));
        m_savedLine = readLineSettings(m_name);
        m_port->setFlowControl(flowControlOf(m_savedLine));
        m_deviceGone = false;
        if (m_port->open(QIODevice::ReadWrite)) {
            m_port->setDataTerminalReady(false);
            if (m_port->flowControl() != QSerialPort::HardwareControl)
                m_port->setRequestToSend(false);
            m_port->clearError();
            m_lost = false;
            m_open = true;
            m_lastPathCheck = monotonicMs();
            m_deviceCheck->start();
            if (OnConnect)
                OnConnect();
        } else {
            qCInfo(lcRadio) << "cannot open" << m_name << m_port->errorString();
            m_port->clearError();
        }
    }
    m_busy = false;
    return m_open;
}

bool TCommThread::Close()
{
    if (m_open) {
        if (!m_deviceGone)
            restoreLineSettings(m_port, m_savedLine);
        m_port->close();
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
    if (!m_lost && !m_deviceGone && m_port->isOpen()) {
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
    const bool wasOpen = m_open;
    m_open = false;
    Open();
    if (!m_open)
        m_open = wasOpen; // kept open with an unusable handle; the next check tries again
}

bool TCommThread::WriteByte(uint8_t byte)
{
    checkConnection();
    if (!m_open || m_lost || !m_port->isOpen())
        return false;
    const char c = char(byte);
    // A write that fails may be the first sign that the device went away:
    // look for it at once rather than at the next spaced-out check.
    if (m_port->write(&c, 1) != 1) {
        checkConnection(true);
        return false;
    }
    if (!m_port->waitForBytesWritten(WriteTimeoutPerByteMs + WriteTimeoutConstantMs) && m_port->bytesToWrite() != 0) {
        checkConnection(true);
        return false;
    }
    return true;
}

bool TCommThread::WriteBytes(const uint8_t *bytes, int n)
{
    checkConnection();
    if (!m_open || m_lost || !m_port->isOpen())
        return false;
    if (n <= 0)
        return true;
    if (m_port->write(reinterpret_cast<const char *>(bytes), n) != n) {
        checkConnection(true);
        return false;
    }
    // A write may take so long per byte, plus a constant.
    const QDeadlineTimer deadline(qint64(WriteTimeoutPerByteMs) * n + WriteTimeoutConstantMs);
    while (m_port->bytesToWrite() > 0) {
        const qint64 left = deadline.remainingTime();
        if (left <= 0 || (!m_port->waitForBytesWritten(int(left)) && m_port->bytesToWrite() != 0)) {
            checkConnection(true);
            return false;
        }
    }
    return true;
}

int TCommThread::BytesWaiting()
{
    checkConnection();
    if (!m_open || m_lost || !m_port->isOpen())
        return 0;
    if (m_port->bytesAvailable() == 0)
        m_port->waitForReadyRead(0); // takes what the driver holds without waiting
    return int(qMin<qint64>(m_port->bytesAvailable(), INT_MAX));
}

bool TCommThread::ReadByte(uint8_t &byte)
{
    if (!m_open || m_lost || !m_port->isOpen() || m_port->bytesAvailable() < 1)
        return false;
    char c = 0;
    if (m_port->read(&c, 1) != 1)
        return false;
    byte = uint8_t(c);
    return true;
}

int TCommThread::ReadBytes(uint8_t *buffer, int n)
{
    if (n <= 0 || !m_open || m_lost || !m_port->isOpen() || m_port->bytesAvailable() < n)
        return 0;
    return int(m_port->read(reinterpret_cast<char *>(buffer), n));
}

bool TCommThread::GetCTS()
{
    if (!m_open || m_lost || !m_port->isOpen())
        return false;
    const QSerialPort::PinoutSignals s = m_port->pinoutSignals();
    const QSerialPort::SerialPortError e = m_port->error();
    if (e != QSerialPort::NoError) {
        m_port->clearError();
        // Lines that cannot be read do not hold the sender back.
        return e == QSerialPort::UnsupportedOperationError || e == QSerialPort::UnknownError;
    }
    return s & QSerialPort::ClearToSendSignal;
}

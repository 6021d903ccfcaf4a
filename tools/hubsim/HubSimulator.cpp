/*
 * Plays a radio modem, and the hub behind it, on the master side of a pseudo terminal. A socket
 * notifier calls readMaster(), which feeds the bytes to the frame reader; each frame goes to the
 * AT or the transmit handler, is logged and signalled, and is answered through inject(). The
 * notifier works only while the thread's event loop runs. A negative m_master means unplugged, and
 * both reading and writing check for it.
 */
#include "HubSimulator.h"
#include "RawPty.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace hubsim {

namespace {
// The AT pair serves both families. The 16 and 24 codes are used with Family24, the 900 codes with
// Family900.
constexpr uint8_t ApiAtCommand = 0x08;
constexpr uint8_t ApiAtResponse = 0x88;
constexpr uint8_t ApiTx16 = 0x01;
constexpr uint8_t ApiRx16 = 0x81;
constexpr uint8_t ApiTxStatus24 = 0x89;
constexpr uint8_t ApiTxRequest900 = 0x10;
constexpr uint8_t ApiRxPacket900 = 0x90;
constexpr uint8_t ApiTxStatus900 = 0x8B;
constexpr uint8_t MsgAreYouThere = 10;
constexpr uint8_t MsgIAmHere = 11;
constexpr int32_t HubId = -2;
constexpr uint8_t UnitTypeUsb = 3;
} // namespace

// Opens the terminal at once; a failure shows only in m_error.
HubSimulator::HubSimulator(Family family, QObject *parent) : QObject(parent), m_family(family)
{
    m_clock.start();
    setFamily(family);
    openPty();
}

HubSimulator::~HubSimulator()
{
    closePty();
    if (!m_link.isEmpty())
        QFile::remove(m_link);
}

// Also overwrites the device type and hardware version, which the DD and HV answers report.
void HubSimulator::setFamily(Family family)
{
    m_family = family;
    m_deviceType = family == Family900 ? 8 : 3;
    m_hardwareVersion = family == Family900 ? 0x2341 : 0x180B;
}

bool HubSimulator::openPty()
{
    RawPty pty;
    if (!OpenRawPty(pty)) {
        m_error = pty.error;
        return false;
    }
    m_master = pty.master;
    m_slaveKeep = pty.slaveKeep;
    m_slavePath = pty.slavePath;
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &HubSimulator::readMaster);
    return true;
}

void HubSimulator::closePty()
{
    // The notifier goes first, as it still watches the descriptor that is about to be closed.
    delete m_notifier;
    m_notifier = nullptr;
    RawPty pty{m_master, m_slaveKeep, m_slavePath, QString()};
    CloseRawPty(pty);
    m_slaveKeep = -1;
    m_master = -1;
}

bool HubSimulator::createLink(const QString &path)
{
    // QFile::link does not replace an existing file, so an old link has to go first. m_link is set
    // only on success, and it decides what unplug() and the destructor remove.
    QFile::remove(path);
    if (!QFile::link(m_slavePath, path)) {
        m_error = QStringLiteral("cannot link %1").arg(path);
        return false;
    }
    m_link = path;
    return true;
}

// Keeps m_link although the link itself is removed, so that replug() can put it back under the
// same path.
void HubSimulator::unplug()
{
    if (!m_link.isEmpty())
        QFile::remove(m_link);
    closePty();
}

bool HubSimulator::replug()
{
    if (!openPty())
        return false;
    // A fresh reader forgets any half frame from before the unplugging. The link is then made anew
    // because the new terminal may have another path.
    m_reader = FrameReader();
    return m_link.isEmpty() || createLink(m_link);
}

void HubSimulator::clearLog()
{
    m_atCommands.clear();
    m_transmits.clear();
}

// The next `count` transmits are answered with `status` and go no further; after that delivery
// succeeds again.
void HubSimulator::setDeliveryFailures(int count, uint8_t status)
{
    m_failures = count;
    m_failureStatus = status;
}

bool HubSimulator::inject(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            // A full terminal buffer is not an error: the write is tried again after a
            // millisecond, blocking this thread meanwhile. Partial writes continue from `done`.
            if (errno == EAGAIN || errno == EINTR) {
                QThread::msleep(1);
                continue;
            }
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        done += n;
    }
    return true;
}

void HubSimulator::injectSplit(const QByteArray &bytes, int parts, int gapMs)
{
    parts = qMax(1, parts);
    // Rounds up, so 10 bytes in 4 parts go as 3, 3, 3 and 1. The number of pieces can be smaller
    // than asked: 6 parts give a step of 2 and five pieces.
    const qsizetype step = qMax<qsizetype>(1, (bytes.size() + parts - 1) / parts);
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        inject(bytes.mid(at, step));
        QElapsedTimer t;
        t.start();
        // Events keep running during the gap, so a receiver in this same thread can take each
        // piece separately.
        while (t.elapsed() < gapMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
}

QByteArray HubSimulator::hubAddress64() const
{
    return QByteArray::fromHex("0013A20040A1B2C3");
}

// Each family uses only its own source address: Family900 ignores source16, and Family24 ignores
// source64. A source64 that is not 8 bytes long is replaced by the hub's.
QByteArray HubSimulator::receivePacket(const QByteArray &rf, uint16_t source16, const QByteArray &source64) const
{
    if (m_family == Family900) {
        const QByteArray src = source64.size() == 8 ? source64 : hubAddress64();
        return buildFrame(ApiRxPacket900, src + be16(0xFFFE) + QByteArray(1, char(0x01)) + rf);
    }
    QByteArray d = be16(source16);
    d.append(char(0x28)); // signal strength
    d.append(char(0));
    return buildFrame(ApiRx16, d + rf);
}

void HubSimulator::sendMessage(int32_t sender, int32_t destination, uint8_t type, const QByteArray &payload,
                               uint16_t source16, const QByteArray &source64)
{
    inject(receivePacket(buildMessage(sender, destination, type, payload), source16, source64));
}

QByteArray HubSimulator::withBadChecksum(const QByteArray &frame)
{
    QByteArray f = frame;
    // XOR with a nonzero value always changes the last byte, while the frame's length stays right.
    if (!f.isEmpty())
        f[f.size() - 1] = char(uint8_t(f.back()) ^ 0x5A);
    return f;
}

QByteArray HubSimulator::length91Frame()
{
    // Declares 91 bytes: more than any receiver accepts.
    QByteArray f;
    f.append(char(0x7E)).append(char(0x00)).append(char(91));
    f.append(QByteArray(91, char(0x11)));
    f.append(char(0x22));
    return f;
}

void HubSimulator::readMaster()
{
    if (m_master < 0)
        return;
    char buf[4096];
    QByteArray got;
    // Reads until nothing is left. This needs a non-blocking master; otherwise the last read would
    // hang.
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        got.append(buf, n);
    }
    if (got.isEmpty())
        return;
    for (const ApiFrame &f : m_reader.push(got))
        handleFrame(f);
}

// Transmit frames of the other family and unknown types are dropped without an answer.
void HubSimulator::handleFrame(const ApiFrame &frame)
{
    if (frame.api == ApiAtCommand)
        handleAt(frame);
    else if ((frame.api == ApiTx16 && m_family == Family24) || (frame.api == ApiTxRequest900 && m_family == Family900))
        handleTransmit(frame);
}

void HubSimulator::answerAt(uint8_t frameId, const QByteArray &command, uint8_t status, const QByteArray &value)
{
    QByteArray d;
    d.append(char(frameId)).append(command).append(char(status)).append(value);
    inject(buildFrame(ApiAtResponse, d));
}

void HubSimulator::handleAt(const ApiFrame &frame)
{
    // One byte of frame id and two of command are required; whatever follows is the parameter.
    if (frame.data.size() < 3)
        return;
    AtCommand c;
    c.frameId = uint8_t(frame.data[0]);
    c.command = frame.data.mid(1, 2);
    c.parameter = frame.data.mid(3);
    // Logged and signalled before any decision about answering, so commands met with silence are
    // recorded too.
    m_atCommands.append(c);
    emit atCommandReceived(c);
    if (!m_answersAt)
        return;
    // Handled ahead of the answer limit, so these two never use it up. A negative device type
    // silences both.
    if (c.command == "DD" || c.command == "HV") {
        if (m_deviceType < 0)
            return;
        const QByteArray value = c.command == "DD" ? be16(uint16_t(m_deviceType)) + be16(0) : be16(m_hardwareVersion);
        answerAt(c.frameId, c.command, 0, value);
        return;
    }
    // A negative limit means no limit. With a limit of 3, three settings are answered, and later
    // ones are neither answered nor stored.
    if (m_answerLimit >= 0 && m_settingAnswers >= m_answerLimit)
        return;
    ++m_settingAnswers;
    // No parameter means a query, except for WR, which takes none and is just acknowledged. A
    // value that was never set reads as one zero byte.
    if (c.parameter.isEmpty() && c.command != "WR") {
        answerAt(c.frameId, c.command, 0, m_values.value(c.command, QByteArray(1, char(0))));
        return;
    }
    if (!c.parameter.isEmpty())
        m_values.insert(c.command, c.parameter);
    answerAt(c.frameId, c.command, 0, QByteArray());
}

void HubSimulator::handleTransmit(const ApiFrame &frame)
{
    Transmit t;
    t.api = frame.api;
    t.atMs = m_clock.elapsed();
    if (frame.api == ApiTx16) {
        // The payload starts after the frame id, the two-byte address and one further byte, which
        // is skipped.
        if (frame.data.size() < 4)
            return;
        t.frameId = uint8_t(frame.data[0]);
        t.destination16 = readBe16(frame.data, 1);
        t.rf = frame.data.mid(4);
    } else {
        // Here the payload starts at 13: the frame id, eight address bytes and four bytes that are
        // skipped.
        if (frame.data.size() < 13)
            return;
        t.frameId = uint8_t(frame.data[0]);
        t.destination64 = frame.data.mid(1, 8);
        t.rf = frame.data.mid(13);
    }
    // Logged whether or not the payload parses; only a valid message can reach handleMessage().
    t.message = parseMessage(t.rf);
    m_transmits.append(t);
    emit transmitReceived(t);

    uint8_t status = 0;
    if (m_failures > 0) {
        --m_failures;
        status = m_failureStatus;
    }
    if (frame.api == ApiTx16) {
        QByteArray d;
        d.append(char(t.frameId)).append(char(status));
        inject(buildFrame(ApiTxStatus24, d));
    } else {
        QByteArray d;
        d.append(char(t.frameId)).append(be16(0xFFFE)).append(char(0)).append(char(status)).append(char(0));
        inject(buildFrame(ApiTxStatus900, d));
    }
    // The status goes out before the hub's reply. A transmit reported as failed counts as not
    // arrived, so the hub stays silent.
    if (status == 0 && t.message.valid)
        handleMessage(t);
}

// Answers only an are-you-there message addressed to the hub, and returns true only then.
bool HubSimulator::handleMessage(const Transmit &t)
{
    if (t.message.destination != HubId || t.message.type != MsgAreYouThere || !m_answersHub)
        return false;
    // Layout of the announcement: type, 29-byte name, version x 100.
    QByteArray payload(32, char(0));
    payload[0] = char(UnitTypeUsb);
    const QByteArray name("HUB");
    payload.replace(1, name.size(), name);
    // Low byte first: version 300 is stored as 0x2C, 0x01.
    payload[30] = char(m_hubVersion & 0xFF);
    payload[31] = char(m_hubVersion >> 8);
    sendMessage(HubId, t.message.sender, MsgIAmHere, payload, 0, hubAddress64());
    return true;
}

} // namespace hubsim

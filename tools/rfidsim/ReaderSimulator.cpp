/*
 * Plays an RFID reader on a pseudo-terminal for four models that share three frame layouts.
 * Incoming bytes wake the notifier; readMaster collects them, takeFrames cuts complete frames out
 * of the pending buffer, and answer may write a confirmation before commandReceived is emitted.
 * Outgoing frames come from the layout builders and leave through inject, which the answers use
 * too. There is no locking, so calls belong on the thread whose event loop runs the notifier.
 */
#include "ReaderSimulator.h"

#include "RawPty.h"

#include <QFile>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace rfidsim {

bool modelFromText(const QString &text, Model &model)
{
    if (text == QLatin1String("R2000"))
        model = Model::R2000;
    else if (text == QLatin1String("FDY-8100U") || text == QLatin1String("Integrated"))
        model = Model::FDY8100U;
    else if (text == QLatin1String("ZK105"))
        model = Model::ZK105;
    else if (text == QLatin1String("Integrated Fixed"))
        model = Model::IntegratedFixed;
    else
        return false;
    return true;
}

ReaderSimulator::ReaderSimulator(Model model, QObject *parent) : QObject(parent), m_model(model)
{
    openPty();
}

ReaderSimulator::~ReaderSimulator()
{
    closePty();
    if (!m_link.isEmpty())
        QFile::remove(m_link);
}

bool ReaderSimulator::openPty()
{
    RawPty pty;
    if (!OpenRawPty(pty)) {
        m_error = pty.error;
        return false;
    }
    // RawPty has no destructor, so the descriptors outlive the local struct and belong to this
    // object until closePty.
    m_master = pty.master;
    m_slaveKeep = pty.slaveKeep;
    m_slavePath = pty.slavePath;
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ReaderSimulator::readMaster);
    return true;
}

void ReaderSimulator::closePty()
{
    // The notifier goes first, since it must not watch a descriptor that is already closed.
    delete m_notifier;
    m_notifier = nullptr;
    RawPty pty{m_master, m_slaveKeep, m_slavePath, QString()};
    CloseRawPty(pty);
    m_master = -1;
    m_slaveKeep = -1;
}

bool ReaderSimulator::createLink(const QString &path)
{
    // QFile::link does not replace an existing file, so an old link has to be removed first.
    QFile::remove(path);
    if (!QFile::link(m_slavePath, path)) {
        m_error = QStringLiteral("cannot link %1").arg(path);
        return false;
    }
    m_link = path;
    return true;
}

void ReaderSimulator::unplug()
{
    if (!m_link.isEmpty())
        QFile::remove(m_link);
    closePty();
    // Half a frame from before the unplugging must not be joined to bytes that arrive after
    // replug.
    m_pending.clear();
}

bool ReaderSimulator::replug()
{
    if (!openPty())
        return false;
    m_readerOn = false;
    // The new pair may have another slave path, so the remembered link is made again to point at
    // it.
    return m_link.isEmpty() || createLink(m_link);
}

bool ReaderSimulator::inject(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            // The master is non-blocking: EAGAIN means its buffer is full until the program reads.
            // The call waits and goes on from the same offset, so a frame is not cut short.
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

void ReaderSimulator::readMaster()
{
    if (m_master < 0)
        return;
    char buf[4096];
    // Reads until nothing is left; on the non-blocking master the last read fails instead of
    // waiting.
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        m_pending.append(buf, n);
        m_received.append(buf, n);
    }
    takeFrames();
}

void ReaderSimulator::takeFrames()
{
    for (;;) {
        qsizetype total = 0;
        if (m_model == Model::ZK105) {
            if (m_pending.isEmpty())
                return;
            // This layout has no start byte. The first byte counts those after it, so 0x04 means a
            // frame of 5 bytes.
            total = quint8(m_pending.at(0)) + 1;
        } else {
            const char head = m_model == Model::IntegratedFixed ? char(0xAA) : char(0xA0);
            const qsizetype at = m_pending.indexOf(head);
            // Without a start byte nothing in the buffer can begin a frame; otherwise the bytes
            // before it are dropped.
            if (at < 0) {
                m_pending.clear();
                return;
            }
            m_pending.remove(0, at);
            if (m_model == Model::IntegratedFixed) {
                if (m_pending.size() < 3)
                    return;
                // Bit 0x20 of the first control byte says that an address byte stands before the
                // length, moving it from offset 3 to 4. Example: AA 00 10 00 00 and two CRC bytes
                // have n = 0, so total = 3 + 2 + 0 + 2 = 7.
                const bool address = quint8(m_pending.at(1)) & 0x20;
                const int lengthAt = address ? 4 : 3;
                if (m_pending.size() < lengthAt + 2)
                    return;
                const int n = (quint8(m_pending.at(lengthAt)) << 8) | quint8(m_pending.at(lengthAt + 1));
                total = lengthAt + 2 + n + 2;
            } else {
                if (m_pending.size() < 2)
                    return;
                // The length byte leaves out the start byte and itself: A0 04 01 78 10 D3 has
                // length 4 and 6 bytes in all.
                total = quint8(m_pending.at(1)) + 2;
            }
        }
        // An incomplete frame stays in the buffer until the next read brings more.
        if (m_pending.size() < total)
            return;
        const QByteArray frame = m_pending.left(total);
        // Taken off the buffer before answering and emitting, so a receiver that re-enters this
        // object does not meet the same frame again. Checksums are not verified here.
        m_pending.remove(0, total);
        m_commands.append(frame);
        answer(frame);
        emit commandReceived(frame);
    }
}

void ReaderSimulator::answer(const QByteArray &frame)
{
    // With answers off, m_readerOn stays as it was too.
    if (!m_answering)
        return;
    if (m_model == Model::R2000 && frame.size() > 3 && quint8(frame.at(3)) == 0x78) {
        // The reader confirms with one data byte (Len 4).
        inject(a0Frame(0x78, QByteArray(1, char(0x10))));
    } else if (m_model == Model::IntegratedFixed && frame.size() > 3) {
        // The low control byte names the command. The reply repeats it under 0x02: command 0x10 is
        // answered with control 0x0210 and one zero data byte.
        const quint8 id = quint8(frame.at(2));
        if (id == 0x10)
            m_readerOn = true;
        else if (id == 0xFF)
            m_readerOn = false;
        if (id == 0x10 || id == 0xFF || id == 0x03)
            inject(fixedFrame(quint16(0x0200 | id), QByteArray(1, char(0x00))));
    }
}

QByteArray ReaderSimulator::tagFrames(const QList<QByteArray> &epcs, quint8 antenna, bool withAddress) const
{
    QByteArray out;
    switch (m_model) {
    case Model::R2000:
    case Model::FDY8100U: {
        const quint8 command = m_model == Model::R2000 ? 0x8A : 0x89;
        for (const QByteArray &epc : epcs) {
            QByteArray data;
            data.append(char(antenna));
            data.append(char(0x30)); // protocol control word
            data.append(char(0x00));
            data.append(epc);
            data.append(char(0x5A)); // signal strength
            out.append(a0Frame(command, data));
        }
        break;
    }
    case Model::ZK105: {
        QByteArray data;
        // One reply holds the tag count, then a length byte and the EPC for each tag.
        data.append(char(epcs.size()));
        for (const QByteArray &epc : epcs) {
            data.append(char(epc.size()));
            data.append(epc);
        }
        out = zk105Frame(0x01, 0x03, data);
        break;
    }
    case Model::IntegratedFixed:
        for (const QByteArray &epc : epcs) {
            QByteArray data;
            // The EPC carries its own two-byte length inside the data. A 12-byte EPC gives 2 + 12
            // + 2 + 1 = 17 data bytes, and a frame of 24 bytes without the address.
            data.append(char(epc.size() >> 8));
            data.append(char(epc.size() & 0xFF));
            data.append(epc);
            data.append(char(0x30)); // protocol control word
            data.append(char(0x00));
            data.append(char(antenna));
            out.append(fixedFrame(quint16(0x1200 | (withAddress ? 0x2000 : 0)), data, 0x07));
        }
        break;
    }
    return out;
}

QByteArray ReaderSimulator::endOfCycle() const
{
    switch (m_model) {
    case Model::R2000:
        return a0Frame(0x8A, QByteArray(7, char(0x00)));
    case Model::FDY8100U:
        return a0Frame(0x89, QByteArray(7, char(0x00)));
    case Model::ZK105:
        return zk105Frame(0x01, 0x01, QByteArray(3, char(0x00)));
    case Model::IntegratedFixed:
        // This model has no such reply; injecting the empty result writes nothing.
        break;
    }
    return QByteArray();
}

QByteArray ReaderSimulator::antennaFault(quint8 antenna) const
{
    QByteArray data;
    data.append(char(antenna));
    data.append(char(0x22));
    return a0Frame(0x8A, data);
}

QByteArray ReaderSimulator::a0Frame(quint8 command, const QByteArray &data, quint8 address)
{
    QByteArray f;
    f.append(char(0xA0));
    // Counts address, command, data and checksum without the start byte and itself: data + 3. It
    // is one byte, so data may have at most 252.
    f.append(char(data.size() + 3));
    f.append(char(address));
    f.append(char(command));
    f.append(data);
    quint8 sum = 0;
    for (char c : f)
        sum = quint8(sum + quint8(c));
    // Chosen so that all bytes of the frame add up to 0 modulo 256. A0 04 01 78 10 sums to 0x12D,
    // kept as 0x2D, so the checksum is 0xD3.
    f.append(char(quint8(0x100 - sum)));
    return f;
}

QByteArray ReaderSimulator::zk105Frame(quint8 command, quint8 status, const QByteArray &data, quint8 address)
{
    QByteArray f;
    // Counts address, command, status and two CRC bytes besides the data, but not itself;
    // takeFrames adds that one back.
    f.append(char(data.size() + 5));
    f.append(char(address));
    f.append(char(command));
    f.append(char(status));
    f.append(data);
    // The CRC covers the length byte too and is sent low byte first.
    const quint16 crc = crcMcrf4xx(f);
    f.append(char(crc & 0xFF));
    f.append(char(crc >> 8));
    return f;
}

QByteArray ReaderSimulator::fixedFrame(quint16 control, const QByteArray &data, quint8 address)
{
    QByteArray body;
    body.append(char(control >> 8));
    body.append(char(control & 0xFF));
    // The address byte is written only when control has bit 0x2000, the same bit takeFrames tests
    // as 0x20 in the high byte. Without it the address argument has no effect.
    if (control & 0x2000)
        body.append(char(address));
    body.append(char(data.size() >> 8));
    body.append(char(data.size() & 0xFF));
    body.append(data);
    // The CRC leaves out the 0xAA start byte and goes out high byte first, unlike zk105Frame.
    const quint16 crc = crcUmts(body);
    QByteArray f(1, char(0xAA));
    f.append(body);
    f.append(char(crc >> 8));
    f.append(char(crc & 0xFF));
    return f;
}

// Both written table-free and bit by bit, the way the protocol documents
// describe them, independently of the program's own.
quint16 ReaderSimulator::crcMcrf4xx(const QByteArray &bytes)
{
    quint16 crc = 0xFFFF;
    for (char c : bytes) {
        for (int b = 0; b < 8; ++b) {
            // Bits are taken lowest first and the register shifts right, so 0x8408 is the
            // polynomial 0x1021 with its bits reversed. Empty input returns the start value
            // 0xFFFF.
            const bool bit = ((quint8(c) >> b) & 1) ^ (crc & 1);
            crc >>= 1;
            if (bit)
                crc ^= 0x8408;
        }
    }
    return crc;
}

quint16 ReaderSimulator::crcUmts(const QByteArray &bytes)
{
    // Shifted through the message followed by two zero bytes.
    QByteArray m = bytes;
    // The zero bytes push the last message bits through the 16-bit register. For the single byte
    // 0x01 the bit reaches position 16 on the final shift, and the XOR leaves 0x8005.
    m.append(2, char(0));
    quint32 reg = 0;
    for (char c : m) {
        for (int b = 7; b >= 0; --b) {
            reg = (reg << 1) | ((quint8(c) >> b) & 1);
            if (reg & 0x10000)
                reg ^= 0x18005;
        }
    }
    // Nothing is lost in narrowing, because the XOR clears bit 16 whenever it is set.
    return quint16(reg);
}

} // namespace rfidsim

/*
 * Drives a reader that works on its own between commands, so the code tracks what the reader has
 * confirmed rather than what was sent. ParseFrames cuts checked frames out of m_rx and HandleFrame
 * turns them into either the flags ReaderOn and BandSet or a tag for TagDecoded. Two timers,
 * running from construction, compare those flags with what is wanted and send the matching command
 * again while they differ. Commands share one frame builder, and both directions use the same CRC
 * routine.
 */
#include "rfid/vlmRFIDClouIoTInterface.h"

#include <QTimer>

TvlmRFIDClouIoTInterfaceForm *vlmRFIDClouIoTInterfaceForm = nullptr;

namespace {
constexpr quint8 Header = 0xAA;
constexpr quint16 CommandCategory = 0x0200;
constexpr quint8 IdBand = 0x03;
constexpr quint8 IdStart = 0x10;
constexpr quint8 IdStop = 0xFF;
constexpr quint8 IdTagReport = 0x00;
} // namespace

// Works from the top bit down, one byte at a time. For the single byte 0x01 the register starts as
// 0x0100, seven shifts make it 0x8000, and the eighth shifts the top bit out and leaves 0x8005.
// With n = 0 the result is 0.
quint16 ClouIoTCrc(const char *bytes, int n)
{
    quint16 crc = 0;
    for (int i = 0; i < n; ++i) {
        crc ^= quint16(quint8(bytes[i]) << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x8005) : quint16(crc << 1);
    }
    return crc;
}

QByteArray BuildClouIoTFrame(quint16 control, const QByteArray &data, quint8 address)
{
    QByteArray f;
    f.append(char(Header));
    f.append(char(control >> 8));
    f.append(char(control & 0xFF));
    if (control & 0x2000)
        f.append(char(address));
    // The length counts the data alone, high byte first. A stop command has no data and no
    // address, so it is AA 02 FF 00 00 and two CRC bytes.
    f.append(char(quint16(data.size()) >> 8));
    f.append(char(data.size() & 0xFF));
    f.append(data);
    // The header byte is left out of the CRC; ParseFrames skips it in the same way, so both must
    // change together.
    const quint16 crc = ClouIoTCrc(f.constData() + 1, int(f.size() - 1));
    f.append(char(crc >> 8));
    f.append(char(crc & 0xFF));
    return f;
}

TvlmRFIDClouIoTInterfaceForm::TvlmRFIDClouIoTInterfaceForm(QObject *parent)
    : TvlmRFIDReader("Integrated Fixed", 9600, parent)
{
    TimerStart = new QTimer(this);
    TimerStart->setInterval(1000);
    connect(TimerStart, &QTimer::timeout, this, &TvlmRFIDClouIoTInterfaceForm::TimerStartTimer);
    TimerStart->start();
    TimerSetFreqRange = new QTimer(this);
    TimerSetFreqRange->setInterval(500);
    connect(TimerSetFreqRange, &QTimer::timeout, this, &TvlmRFIDClouIoTInterfaceForm::TimerSetFreqRangeTimer);
    TimerSetFreqRange->start();
}

QByteArray TvlmRFIDClouIoTInterfaceForm::StartCommand()
{
    return BuildClouIoTFrame(CommandCategory + IdStart, QByteArray("\x01\x01", 2));
}

QByteArray TvlmRFIDClouIoTInterfaceForm::StopCommand()
{
    return BuildClouIoTFrame(CommandCategory + IdStop, QByteArray());
}

QByteArray TvlmRFIDClouIoTInterfaceForm::BandCommand()
{
    return BuildClouIoTFrame(CommandCategory + IdBand, QByteArray(1, char(0x00)));
}

void TvlmRFIDClouIoTInterfaceForm::Send(const QByteArray &frame)
{
    if (WriteFrame(frame) && OnFrameSent)
        OnFrameSent(frame);
}

void TvlmRFIDClouIoTInterfaceForm::StartReadingAt(qint32 startMs)
{
    TvlmRFIDReader::StartReadingAt(startMs);
    // Neither call changes ReaderOn; the answers do. If only the stop is answered, ReaderOn is
    // false and TimerStartTimer repeats the start while Reading holds.
    Send(StopCommand());
    Send(StartCommand());
}

void TvlmRFIDClouIoTInterfaceForm::StopReading()
{
    Send(StopCommand());
    TvlmRFIDReader::StopReading();
}

void TvlmRFIDClouIoTInterfaceForm::ParseFrames()
{
    QList<s_clouiot_frame> frames;
    // Judges the bytes from offset o without removing them, asking for more whenever a field it
    // needs has not yet arrived.
    auto probe = [&](int o, int &total) {
        if (m_rx.at(o) != Header)
            return FrameProbe::NotFrame;
        if (m_rx.size() - o < 3)
            return FrameProbe::Incomplete;
        // Bit 0x20 of the high control byte is bit 13 of the control word; an address byte moves
        // the length field from offset 3 to 4.
        const bool address = m_rx.at(o + 1) & 0x20;
        const int lengthAt = address ? 4 : 3;
        if (m_rx.size() - o < lengthAt + 2)
            return FrameProbe::Incomplete;
        const int n = (m_rx.at(o + lengthAt) << 8) | m_rx.at(o + lengthAt + 1);
        // Tested before waiting for the rest, so a damaged length cannot hold the scan for up to
        // 65535 bytes.
        if (n > MaxData)
            return FrameProbe::BadLength;
        total = lengthAt + 2 + n + 2;
        if (m_rx.size() - o < total)
            return FrameProbe::Incomplete;
        const quint16 crc = quint16((m_rx.at(o + total - 2) << 8) | m_rx.at(o + total - 1));
        // The CRC spans everything but the header and itself. A start command has n = 2, so total
        // is 9 and 6 bytes are covered: control, length and data.
        return ClouIoTCrc(m_rx.data() + o + 1, total - 3) == crc ? FrameProbe::Good : FrameProbe::BadCheck;
    };
    auto take = [&](int total) {
        s_clouiot_frame f;
        f.control = quint16((m_rx.at(1) << 8) | m_rx.at(2));
        const int lengthAt = f.hasAddress() ? 4 : 3;
        if (f.hasAddress())
            f.address = m_rx.at(3);
        f.data = QByteArray(m_rx.data() + lengthAt + 2, total - lengthAt - 4);
        f.arrival = m_rx.arrivalOf(total - 1);
        frames.append(f);
    };
    ScanFrames(m_rx, m_hunting, m_counters, probe, take);
    // Frames are handled after the scan has ended, so no handler runs while m_rx is being scanned.
    for (const s_clouiot_frame &f : frames) {
        HandleFrame(f);
        if (OnFrameReceived)
            OnFrameReceived(f);
    }
}

void TvlmRFIDClouIoTInterfaceForm::HandleFrame(const s_clouiot_frame &f)
{
    if (f.category() != 2)
        return;
    if (!f.isReport()) {
        switch (f.id()) {
        case IdBand:
            // An answer with any other first byte leaves BandSet as it was, so
            // TimerSetFreqRangeTimer asks again.
            if (!f.data.isEmpty() && f.data.at(0) == 0)
                BandSet = true;
            break;
        case IdStart:
            ReaderOn = true;
            break;
        case IdStop:
            ReaderOn = false;
            break;
        default:
            break;
        }
        return;
    }
    if (f.id() != IdTagReport || !OnTagRead)
        return;
    // EPC length, EPC, two bytes not used, antenna.
    if (f.data.size() < 2)
        return;
    const int epcLength = (quint8(f.data.at(0)) << 8) | quint8(f.data.at(1));
    // The 5 is two length bytes, two skipped bytes and the antenna. A 12-byte EPC needs 17 data
    // bytes: the EPC is at 2 to 13 and the antenna at 16.
    if (f.data.size() < epcLength + 5) {
        qCWarning(lcRfid) << "Integrated Fixed tag report shorter than its EPC length" << epcLength;
        return;
    }
    TagDecoded(f.data.mid(2, epcLength), quint8(f.data.at(epcLength + 4)), f.arrival);
}

void TvlmRFIDClouIoTInterfaceForm::TimerStartTimer()
{
    if (Reading && !ReaderOn)
        Send(StartCommand());
    else if (!Reading && ReaderOn)
        Send(StopCommand());
}

void TvlmRFIDClouIoTInterfaceForm::TimerSetFreqRangeTimer()
{
    if (IsChannelOpen()) {
        if (!BandSet)
            Send(BandCommand());
    } else {
        // Forgetting the band while the channel is closed makes the first tick after reopening
        // send it again.
        BandSet = false;
    }
}

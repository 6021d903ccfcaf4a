/*
 * Polls the reader with inventory commands and splits each reply into its tags. The capture timer
 * writes a command every 50 ms while Reading, and HandleReply sends the next one sooner when a
 * reply marks the end of an inventory. ParseFrames finds replies by length and CRC alone, then
 * handles them once the scan is over. Event times are counted from StartTime, which StartReading
 * sets and StopReading clears.
 */
#include "rfid/vlmRFIDZK105Interface.h"

#include <QTimer>

TvlmRFIDZK105InterfaceForm *vlmRFIDZK105InterfaceForm = nullptr;

namespace {
constexpr quint8 CmdInventory = 0x01;
constexpr int EndOfInventoryLen = 8;
} // namespace

// Shifts right and tests the low bit, so each byte enters at the low end, unlike a CRC that works
// from the top bit. With n = 0 the result is 0xFFFF.
quint16 ZK105Crc(const char *bytes, int n)
{
    quint16 crc = 0xFFFF;
    for (int i = 0; i < n; ++i) {
        crc ^= quint8(bytes[i]);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0x8408) : quint16(crc >> 1);
    }
    return crc;
}

QByteArray BuildZK105Command(quint8 command, const QByteArray &data)
{
    QByteArray f;
    // Len leaves itself out and counts address, command, data and two CRC bytes. An inventory
    // command has no data, so Len is 4 and 5 bytes are sent.
    f.append(char(quint8(data.size() + 4)));
    f.append(char(0xFF));
    f.append(char(command));
    f.append(data);
    const quint16 crc = ZK105Crc(f.constData(), int(f.size()));
    // The CRC goes out low byte first, and ParseFrames puts it together in that order.
    f.append(char(crc & 0xFF));
    f.append(char(crc >> 8));
    return f;
}

TvlmRFIDZK105InterfaceForm::TvlmRFIDZK105InterfaceForm(QObject *parent) : TvlmRFIDReader("ZK105", 57600, parent)
{
    TimerStartCapture = new QTimer(this);
    TimerStartCapture->setInterval(50);
    connect(TimerStartCapture, &QTimer::timeout, this, &TvlmRFIDZK105InterfaceForm::TimerStartCaptureTimer);
}

QByteArray TvlmRFIDZK105InterfaceForm::InventoryCommand()
{
    return BuildZK105Command(CmdInventory);
}

void TvlmRFIDZK105InterfaceForm::StartReading()
{
    StartReadingAt(qint32(Now()));
}

void TvlmRFIDZK105InterfaceForm::StopReading()
{
    // Neither Reading nor the capture timer is changed here; from now on EventTime gives 0.
    StartTime = 0;
}

void TvlmRFIDZK105InterfaceForm::StartInventory()
{
    Capturing = true;
    TimerStartCapture->start();
}

qint32 TvlmRFIDZK105InterfaceForm::EventTime(quint32 now) const
{
    // With a start of 5000 and now at 7250 the result is 2250. The subtraction is unsigned, so it
    // stays right if the clock wraps past its 32-bit limit.
    return StartTime > 0 ? qint32(now - quint32(StartTime)) : 0;
}

void TvlmRFIDZK105InterfaceForm::ParseFrames()
{
    // No start byte: the first byte after a frame is the next Len.
    QList<s_zk105_reply> replies;
    auto probe = [&](int o, int &total) {
        const int len = m_rx.at(o);
        // Any byte in this range could pass for a Len, so it is the CRC below that decides whether
        // a reply really starts here.
        if (len < MinLen || len > MaxLen)
            return FrameProbe::BadLength;
        total = len + 1;
        if (m_rx.size() - o < total)
            return FrameProbe::Incomplete;
        const quint16 crc = quint16(m_rx.at(o + total - 2) | (m_rx.at(o + total - 1) << 8));
        return ZK105Crc(m_rx.data() + o, len - 1) == crc ? FrameProbe::Good : FrameProbe::BadCheck;
    };
    auto take = [&](int total) {
        s_zk105_reply r;
        r.address = m_rx.at(1);
        r.command = m_rx.at(2);
        r.status = m_rx.at(3);
        // The 6 is Len, address, command, status and the two CRC bytes.
        r.data = QByteArray(m_rx.data() + 4, total - 6);
        r.arrival = m_rx.arrivalOf(total - 1);
        replies.append(r);
    };
    ScanFrames(m_rx, m_hunting, m_counters, probe, take);
    for (const s_zk105_reply &r : replies)
        HandleReply(r);
}

void TvlmRFIDZK105InterfaceForm::HandleReply(const s_zk105_reply &r)
{
    if (r.command != CmdInventory)
        return;
    if (r.len() == EndOfInventoryLen) {
        if (Reading)
            WriteFrame(InventoryCommand());
        return;
    }
    if (r.len() < EndOfInventoryLen || !OnTagRead || r.data.isEmpty())
        return;
    // Entry count, then per entry the EPC length and the EPC. Every entry
    // gives its own event, in the order of the reply.
    const int count = quint8(r.data.at(0));
    // Points at the length byte of the next entry. For data 02 02 AA BB 01 CC the entries start at
    // 1 and 4, giving the EPCs AA BB and CC.
    int at = 1;
    for (int i = 0; i < count; ++i) {
        // A count larger than the entries present ends the loop quietly, while an entry cut short
        // is logged; tags already raised stand in both cases.
        if (at >= r.data.size())
            break;
        const int n = quint8(r.data.at(at));
        if (at + 1 + n > r.data.size()) {
            qCWarning(lcRfid) << "ZK105 tag entry runs past its reply; the rest is dropped";
            break;
        }
        TagDecoded(r.data.mid(at + 1, n), 0, r.arrival);
        at += 1 + n;
    }
}

void TvlmRFIDZK105InterfaceForm::TimerStartCaptureTimer()
{
    // The timer is restarted only if Capturing still holds after the write, so the 50 ms are
    // measured from there.
    TimerStartCapture->stop();
    if (Reading)
        WriteFrame(InventoryCommand());
    if (Capturing)
        TimerStartCapture->start();
}

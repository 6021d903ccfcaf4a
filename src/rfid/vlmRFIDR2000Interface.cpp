/*
 * Builds and parses A0 frames and runs the four-antenna reader with them. The capture timer writes
 * inventory commands, ParseFrames feeds the replies to HandleFrame, and that updates the region
 * and antenna flags or passes a tag to TagDecoded. RaiseTag puts decoded tags in TagQueue, from
 * which a timer delivers them one per tick, or DeliverQueuedTags delivers them all at once. A
 * third timer repeats the region command until it is confirmed.
 */
#include "rfid/vlmRFIDR2000Interface.h"

#include "core/HandlerConnect.h"

#include <QTimer>

TvlmRFIDR2000InterfaceForm *vlmRFIDR2000InterfaceForm = nullptr;

namespace {
constexpr quint8 Head = 0xA0;
constexpr quint8 CmdRegion = 0x78;
constexpr quint8 CmdRealTimeInventory = 0x89;
constexpr quint8 CmdFastSwitchInventory = 0x8A;
constexpr quint8 RegionConfirmed = 0x10;
constexpr quint8 AntennaMissing = 0x22;
constexpr int TagReportMinLen = 11;
} // namespace

// Returns the negated sum modulo 256. The bytes A0 04 FF 89 0A add up to 0x36 in 8 bits, so the
// check is 0xCA.
quint8 A0Check(const char *bytes, int n)
{
    quint8 sum = 0;
    for (int i = 0; i < n; ++i)
        sum = quint8(sum + quint8(bytes[i]));
    return quint8(-sum);
}

QByteArray BuildA0Frame(quint8 command, const QByteArray &data, quint8 address)
{
    QByteArray f;
    f.reserve(data.size() + 5);
    f.append(char(Head));
    // Len covers address, command, data and check, but not the head or itself. The region command
    // has 3 data bytes, so its Len is 6 and the frame is 8 bytes long.
    f.append(char(quint8(data.size() + 3)));
    f.append(char(address));
    f.append(char(command));
    f.append(data);
    f.append(char(A0Check(f.constData(), int(f.size()))));
    return f;
}

QList<s_a0_frame> TakeA0Frames(TRxBuffer &rx, int minLen, int maxLen, s_rfid_counters &counters, bool &hunting)
{
    QList<s_a0_frame> frames;
    auto probe = [&](int o, int &total) {
        if (rx.at(o) != Head)
            return FrameProbe::NotFrame;
        if (rx.size() - o < 2)
            return FrameProbe::Incomplete;
        const int len = rx.at(o + 1);
        // Refusing a Len out of range here keeps a stray 0xA0 from making the scan wait for bytes
        // that belong to later frames.
        if (len < minLen || len > maxLen)
            return FrameProbe::BadLength;
        total = len + 2;
        if (rx.size() - o < total)
            return FrameProbe::Incomplete;
        if (A0Check(rx.data() + o, total - 1) != rx.at(o + total - 1))
            return FrameProbe::BadCheck;
        return FrameProbe::Good;
    };
    auto take = [&](int total) {
        s_a0_frame f;
        f.address = rx.at(2);
        f.command = rx.at(3);
        // The 5 is head, Len, address, command and check. Callers must pass a minLen of at least
        // 3, which gives empty data; a smaller Len would make this size negative.
        f.data = QByteArray(rx.data() + 4, total - 5);
        f.arrival = rx.arrivalOf(total - 1);
        frames.append(f);
    };
    ScanFrames(rx, hunting, counters, probe, take);
    return frames;
}

QByteArray A0TagEpc(const s_a0_frame &frame)
{
    // Data bytes 1 and 2 and the last data byte are not part of the EPC.
    const int n = frame.len() - 7;
    // With Len 19 there are 16 data bytes and n is 12, so the EPC is data bytes 3 to 14 and byte
    // 15 is left out. A Len of 7 or less gives an empty EPC.
    return n > 0 ? frame.data.mid(3, n) : QByteArray();
}

TvlmRFIDR2000InterfaceForm::TvlmRFIDR2000InterfaceForm(QObject *parent) : TvlmRFIDReader("R2000", 115200, parent)
{
    auto timer = [this](int ms, bool running, void (TvlmRFIDR2000InterfaceForm::*handler)()) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        ConnectHandler(t, &QTimer::timeout, this, handler);
        if (running)
            t->start();
        return t;
    };
    TimerStartCapture = timer(100, false, &TvlmRFIDR2000InterfaceForm::TimerStartCaptureTimer);
    // Runs only while tags wait in the queue.
    TimerProcessTrigger = timer(10, false, &TvlmRFIDR2000InterfaceForm::TimerProcessTriggerTimer);
    TimerSetFreqRange = timer(500, true, &TvlmRFIDR2000InterfaceForm::TimerSetFreqRangeTimer);
}

QByteArray TvlmRFIDR2000InterfaceForm::RegionCommand()
{
    return BuildA0Frame(CmdRegion, QByteArray("\x01\x2B\x35", 3));
}

QByteArray TvlmRFIDR2000InterfaceForm::InventoryCommand() const
{
    QByteArray data;
    // A disabled antenna keeps its place in the list with a 0 after its number, so the data is 10
    // bytes long whatever is enabled.
    for (int j = 0; j < 4; ++j) {
        data.append(char(j));
        data.append(char(AntennaEnabled[size_t(j)] ? 1 : 0));
    }
    data.append(char(0x00));
    data.append(char(0x0A));
    return BuildA0Frame(CmdFastSwitchInventory, data);
}

void TvlmRFIDR2000InterfaceForm::StartInventory()
{
    Capturing = true;
    TimerStartCapture->start();
}

void TvlmRFIDR2000InterfaceForm::StopInventory()
{
    Capturing = false;
    TimerStartCapture->stop();
}

void TvlmRFIDR2000InterfaceForm::ParseFrames()
{
    for (const s_a0_frame &f : TakeA0Frames(m_rx, MinLen, MaxLen, m_counters, m_hunting))
        HandleFrame(f);
}

void TvlmRFIDR2000InterfaceForm::HandleFrame(const s_a0_frame &f)
{
    const int len = f.len();
    if (f.command == CmdRegion) {
        if (!f.data.isEmpty() && quint8(f.data.at(0)) == RegionConfirmed)
            RegionSet = true;
        return;
    }
    if (f.command != CmdRealTimeInventory && f.command != CmdFastSwitchInventory)
        return;
    // This must come before the short-reply test below: Len 5 is also under 11, and an antenna
    // report would otherwise start another inventory.
    if (f.command == CmdFastSwitchInventory && len == 5) {
        const quint8 antenna = quint8(f.data.at(0));
        // The antenna number comes from the reader, so the range test guards the index into the
        // four-entry array.
        if (quint8(f.data.at(1)) == AntennaMissing && antenna < 4)
            AntennaFault[antenna] = true;
        return;
    }
    // A short reply carries no tag, so the next inventory is sent here instead of at the next
    // timer tick.
    if (len < TagReportMinLen) {
        if (Reading)
            WriteFrame(InventoryCommand());
        return;
    }
    if (!OnTagRead)
        return;
    // The low two bits give the antenna, so 0x0E means antenna 2 and the index stays within 0 to
    // 3.
    const quint8 antenna = quint8(f.data.at(0)) & 3;
    // A tag read through an antenna shows that it is connected, so an earlier fault is withdrawn.
    AntennaFault[antenna] = false;
    TagDecoded(A0TagEpc(f), antenna, f.arrival);
}

void TvlmRFIDR2000InterfaceForm::RaiseTag(const QByteArray &tag, qint32 timeMs, quint8 antenna)
{
    // The time is fixed here, at decoding; the queue only spreads the events.
    TagQueue.append({tag, timeMs, antenna});
    // Starting a running QTimer begins its interval again; without this test, tags arriving less
    // than 10 ms apart would keep putting off delivery.
    if (!TimerProcessTrigger->isActive())
        TimerProcessTrigger->start();
}

void TvlmRFIDR2000InterfaceForm::TimerProcessTriggerTimer()
{
    TimerProcessTrigger->stop();
    if (TagQueue.isEmpty())
        return;
    // The entry is copied out and removed before the event, so a handler that changes the queue
    // cannot affect the tag being delivered.
    const s_r2000_packet_packed p = TagQueue.takeFirst();
    // The next tick is armed before the event runs, so the time the race
    // screen takes over one event is part of the 10 ms, not added to it.
    if (!TagQueue.isEmpty())
        TimerProcessTrigger->start();
    if (OnTagRead)
        OnTagRead(this, p.tag, p.time, p.antenna);
}

void TvlmRFIDR2000InterfaceForm::DeliverQueuedTags()
{
    TimerProcessTrigger->stop();
    // The queue is tested anew after each event, so tags added by a handler are delivered too.
    // With no OnTagRead set, the entries are discarded.
    while (!TagQueue.isEmpty()) {
        const s_r2000_packet_packed p = TagQueue.takeFirst();
        if (OnTagRead)
            OnTagRead(this, p.tag, p.time, p.antenna);
    }
}

void TvlmRFIDR2000InterfaceForm::TimerSetFreqRangeTimer()
{
    if (IsChannelOpen()) {
        if (!RegionSet)
            WriteFrame(RegionCommand());
    } else {
        // Clearing the flag while the channel is closed has the region sent again on the first
        // tick after it opens.
        RegionSet = false;
    }
}

void TvlmRFIDR2000InterfaceForm::TimerStartCaptureTimer()
{
    TimerStartCapture->stop();
    if (Reading)
        WriteFrame(InventoryCommand());
    // Capturing is read after the write, and the restart here spaces the next command a full
    // interval from this one.
    if (Capturing)
        TimerStartCapture->start();
}

#include "rfid/RFIDReader.h"

#include "core/Registry.h"
#include "platform/PlatformClock.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"

#include <QTimer>

Q_LOGGING_CATEGORY(lcRfid, "velmora.rfid", QtWarningMsg)

namespace {
// Bytes taken from the port in one pass; the rest waits for the next
// readyRead or tick, so a flooding device cannot hold the event loop.
constexpr int MaxBytesPerPass = 64 * 1024;
constexpr quint32 MSecsPerDayU = 86400000u;
} // namespace

QByteArray TagText(const QByteArray &epc)
{
    return epc.toHex();
}

int TSeenTags::prune(quint32 now, qint64 timeoutMs)
{
    int removed = 0;
    for (auto it = m_times.begin(); it != m_times.end();) {
        const qint64 age = qint64(now) - qint64(it.value());
        if (age < 0 || age > timeoutMs) {
            it = m_times.erase(it);
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

void TRxBuffer::append(const QByteArray &bytes, quint32 arrival)
{
    if (bytes.isEmpty())
        return;
    m_data.append(bytes);
    m_reads.append({m_data.size(), arrival});
}

quint32 TRxBuffer::arrivalOf(int i) const
{
    const qsizetype at = m_pos + i;
    for (const auto &read : m_reads)
        if (at < read.first)
            return read.second;
    return m_reads.isEmpty() ? 0 : m_reads.last().second;
}

void TRxBuffer::drop(int n)
{
    m_pos += qMin<qsizetype>(n, m_data.size() - m_pos);
    while (!m_reads.isEmpty() && m_reads.first().first <= m_pos)
        m_reads.removeFirst();
    if (m_pos == m_data.size()) {
        m_data.clear();
        m_pos = 0;
        m_reads.clear();
    } else if (m_pos > 4096 && m_pos * 2 > m_data.size()) {
        // Compact once the consumed front outweighs what is left.
        m_data.remove(0, m_pos);
        for (auto &read : m_reads)
            read.first -= m_pos;
        m_pos = 0;
    }
}

void TRxBuffer::clear()
{
    m_data.clear();
    m_pos = 0;
    m_reads.clear();
}

TvlmRFIDReader::TvlmRFIDReader(const char *model, int baud, QObject *parent)
    : QObject(parent), m_model(model), m_baud(baud)
{
    // Bytes are read on readyRead; this tick only watches the port (closed,
    // gone, back) and takes what readyRead left, so it need not be fast. It
    // runs while the channel has a port to watch (see WatchesPort).
    TimerRX = new QTimer(this);
    TimerRX->setInterval(50);
    connect(TimerRX, &QTimer::timeout, this, &TvlmRFIDReader::TimerRXTimer);
    TimerTimeout = new QTimer(this);
    TimerTimeout->setInterval(250);
    connect(TimerTimeout, &QTimer::timeout, this, &TvlmRFIDReader::TimerTimeoutTimer);
}

TvlmRFIDReader::~TvlmRFIDReader()
{
    SetSerial(nullptr);
}

TTSerial *TvlmRFIDReader::Serial() const
{
    return m_serial;
}

void TvlmRFIDReader::SetSerial(TTSerial *serial)
{
    if (m_serial && m_serial != serial) {
        m_serial->OnBytesArrived = nullptr;
        m_serial->OnPortDisconnect = nullptr;
    }
    m_serial = serial;
    m_rx.clear();
    m_outbox.clear();
    m_lostSinceTick = false;
    if (m_serial) {
        // Bytes are read, and timed, as they arrive, whatever this thread is
        // busy with.
        m_serial->SetReadThread();
        m_serial->OnBytesArrived = [this](QObject *) { ReadPort(); };
        // The port reconnects on its own as soon as the device is back, which
        // can be quicker than this reader's tick: remember the loss so the
        // reader still sets itself up again.
        m_serial->OnPortDisconnect = [this](QObject *) {
            m_lostSinceTick = true;
            WatchPort();
        };
        m_serial->OnPortConnect = [this](QObject *) { WatchPort(); };
    }
    WatchPort();
}

bool TvlmRFIDReader::WatchesPort() const
{
    return m_serial && (m_serial->GetPortOpen(true) || m_serial->IsPortConnected() || m_wasOpen || m_lostSinceTick);
}

void TvlmRFIDReader::WatchPort()
{
    if (WatchesPort() && !TimerRX->isActive())
        TimerRX->start();
}

quint32 TvlmRFIDReader::Now() const
{
    return Clock ? Clock() : TvlmSharedRaceForm::GetMSecClock();
}

bool TvlmRFIDReader::IsChannelOpen() const
{
    return m_serial && m_serial->IsPortOpen();
}

void TvlmRFIDReader::StartReading()
{
    StartReadingAt(0);
}

void TvlmRFIDReader::StartReadingAt(qint32 startMs)
{
    Pruning = true;
    TimerTimeout->start();
    Reading = true;
    StartTime = startMs;
    StartInventory();
}

void TvlmRFIDReader::StopReading()
{
    StopInventory();
    Pruning = false;
    TimerTimeout->stop();
    Reading = false;
    StartTime = 0;
}

void TvlmRFIDReader::Receive(const QByteArray &bytes, quint32 arrival)
{
    m_rx.append(bytes, arrival);
    ++m_appended;
    Parse();
}

void TvlmRFIDReader::Parse()
{
    if (m_parsing)
        return; // the pass under way takes the new bytes
    m_parsing = true;
    quint64 seen = 0;
    do {
        seen = m_appended;
        ParseFrames();
    } while (seen != m_appended);
    m_parsing = false;
    SendQueued();
}

quint32 TvlmRFIDReader::RaceTimeOfTick(qint64 tick, qint64 tickNow, quint32 now) const
{
    // A clock a test sets stands still unless the test moves it: it is read
    // when the bytes are handled.
    if (Clock)
        return now;
    // The race clock runs with the monotonic tick, so a read that happened
    // `age` ago was at now - age on the race clock.
    const qint64 age = qMax<qint64>(0, tickNow - tick);
    quint32 at = now - quint32(age);
    // The shared race clock runs from 86,400,000 to 172,799,999 and wraps
    // within that range.
    if (now >= MSecsPerDayU && at < MSecsPerDayU)
        at += MSecsPerDayU;
    return at;
}

void TvlmRFIDReader::ReadPort()
{
    // The port's own byte count can run readyRead again from inside this.
    if (m_inRead || !m_serial)
        return;
    m_inRead = true;
    int taken = 0;
    if (m_serial->HasReadThread()) {
        // Also notices a device that went away, and opens it again once back.
        if (m_serial->GetBytesWaiting() > 0) {
            const qint64 tickNow = PlatformClock::tickMs();
            const quint32 now = Now();
            for (TStampedRead &read : m_serial->TakeReads(MaxBytesPerPass)) {
                taken += int(read.bytes.size());
                m_rx.append(read.bytes, RaceTimeOfTick(read.tick, tickNow, now));
                ++m_appended;
            }
        }
    } else {
        const quint32 arrival = Now();
        while (taken < MaxBytesPerPass) {
            // Also notices a device that went away, and opens it again once back.
            const int waiting = qMin(m_serial->GetBytesWaiting(), MaxBytesPerPass - taken);
            if (waiting <= 0)
                break;
            QByteArray bytes(waiting, Qt::Uninitialized);
            const int got = m_serial->ReadBytes(reinterpret_cast<uint8_t *>(bytes.data()), waiting);
            if (got <= 0)
                break;
            bytes.truncate(got);
            taken += got;
            m_rx.append(bytes, arrival);
            ++m_appended;
        }
    }
    m_inRead = false;
    if (taken > 0)
        Parse();
}

void TvlmRFIDReader::TimerRXTimer()
{
    TimerRX->stop();
    if (m_serial) {
        if (m_serial->GetPortOpen(true))
            ReadPort();
        else if (m_serial->IsPortConnected())
            m_serial->Close();
    }
    const bool open = IsChannelOpen();
    if (m_lostSinceTick && m_wasOpen && open) {
        // Gone and back between two ticks: the reader lost its settings.
        m_rx.clear();
        ConnectionLost();
        qCInfo(lcRfid) << m_model << "port closed";
        emit PortStateChanged(false);
        m_wasOpen = false;
    }
    m_lostSinceTick = false;
    if (open != m_wasOpen) {
        m_wasOpen = open;
        if (!open) {
            m_rx.clear(); // the rest of a frame cut off never comes
            ConnectionLost();
        }
        qCInfo(lcRfid) << m_model << (open ? "port open" : "port closed");
        emit PortStateChanged(open);
    }
    if (WatchesPort())
        TimerRX->start();
}

void TvlmRFIDReader::TimerTimeoutTimer()
{
    TimerTimeout->stop();
    const qint64 timeout = TRegForm ? TRegForm->RFIDSerialTimeout : 30000;
    SeenTags.prune(Now(), timeout);
    if (Pruning)
        TimerTimeout->start();
}

void TvlmRFIDReader::TagDecoded(const QByteArray &epc, quint8 antenna, quint32 now)
{
    if (!OnTagRead)
        return;
    if (epc.isEmpty()) {
        // A report without tag bytes names no runner.
        qCWarning(lcRfid) << m_model << "tag report without tag bytes dropped";
        return;
    }
    const QByteArray tag = TagText(epc);
    bool seen = SeenTags.contains(tag) || (ExtraSeenList1 && ExtraSeenList1->contains(tag)) ||
                (ExtraSeenList2 && ExtraSeenList2->contains(tag));
    for (int i = 0; !seen && i < SeenListList.size(); ++i)
        seen = SeenListList[i] && SeenListList[i]->contains(tag);
    if (seen) {
        ++m_counters.suppressed;
        return;
    }
    SeenTags.add(tag, now);
    ++m_counters.tags;
    const qint32 time = EventTime(now);
    qCDebug(lcRfid).noquote() << m_model << "tag" << tag << "at" << time;
    RaiseTag(tag, time, antenna);
}

void TvlmRFIDReader::RaiseTag(const QByteArray &tag, qint32 timeMs, quint8 antenna)
{
    if (OnTagRead)
        OnTagRead(this, tag, timeMs, antenna);
}

bool TvlmRFIDReader::WriteFrame(const QByteArray &frame)
{
    if (!m_serial || frame.isEmpty())
        return false;
    if (m_writing || m_parsing) {
        // A reply handler, or a write that let events run: the command goes
        // out after the frame under way, never into its middle.
        m_outbox.append(frame);
        return true;
    }
    m_writing = true;
    // Handed to the port's thread without waiting: a command must not hold
    // the screen while that thread waits for a core.
    const bool written =
        m_serial->WriteBytesQueued(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()));
    m_writing = false;
    SendQueued();
    return written;
}

void TvlmRFIDReader::SendQueued()
{
    if (m_writing || m_parsing)
        return;
    while (!m_outbox.isEmpty() && m_serial) {
        const QByteArray next = m_outbox.takeFirst();
        m_writing = true;
        m_serial->WriteBytesQueued(reinterpret_cast<const uint8_t *>(next.constData()), int(next.size()));
        m_writing = false;
    }
}

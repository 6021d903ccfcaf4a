#pragma once

// What the four UHF reader classes share: the operations the race, stadium
// and settings screens call, the tag event, the suppression of repeated reads
// and the reading of the serial channel. Each class adds its own protocol.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

#include <array>
#include <functional>

class QTimer;
class TTSerial;

Q_DECLARE_LOGGING_CATEGORY(lcRfid)

// The tag event: the reader, the EPC as lowercase hexadecimal, milliseconds
// since the reader's start time, the antenna.
using TTagReadEvent = std::function<void(QObject *sender, const QByteArray &tag, qint32 timeMs, quint8 antenna)>;

// The tags a reader reported, each with the race-clock time of its report.
// A hash, so that thousands of live tags cost no more than a few.
class TSeenTags
{
  public:
    bool contains(const QByteArray &tag) const { return m_times.contains(tag); }
    void add(const QByteArray &tag, quint32 when) { m_times.insert(tag, when); }
    void clear() { m_times.clear(); }
    int size() const { return int(m_times.size()); }
    // Removes every entry reported more than `timeoutMs` before `now`; an
    // entry stamped after `now` (the clock went back) goes too rather than
    // suppress its tag for a day. Returns the number removed.
    int prune(quint32 now, qint64 timeoutMs);

  private:
    QHash<QByteArray, quint32> m_times;
};

// Received bytes waiting for a complete frame, with the time each read
// arrived, so that a frame is timed by the arrival of its last byte however
// late it is decoded.
class TRxBuffer
{
  public:
    void append(const QByteArray &bytes, quint32 arrival);
    int size() const { return int(m_data.size() - m_pos); }
    quint8 at(int i) const { return quint8(m_data.at(m_pos + i)); }
    const char *data() const { return m_data.constData() + m_pos; }
    // Arrival of the byte at index i.
    quint32 arrivalOf(int i) const;
    void drop(int n);
    void clear();

  private:
    QByteArray m_data;
    qsizetype m_pos = 0;
    // (end offset in m_data, arrival) per read, oldest first.
    QList<std::pair<qsizetype, quint32>> m_reads;
};

// What a frame layout says of the bytes at an offset of the receive buffer.
enum class FrameProbe { Incomplete, NotFrame, BadLength, BadCheck, Good };

// What a reader dropped and decoded, for logs, tests and the bench.
struct s_rfid_counters
{
    quint64 frames = 0;       // complete frames with a good check
    quint64 badChecks = 0;    // frames dropped for their check or CRC
    quint64 badLengths = 0;   // announced lengths out of range (dropped unread)
    quint64 skippedBytes = 0; // bytes outside any frame
    quint64 tags = 0;         // tag events raised or queued
    quint64 suppressed = 0;   // reads found in a seen list
};

class TvlmRFIDReader : public QObject
{
    Q_OBJECT
  public:
    TvlmRFIDReader(const char *model, int baud, QObject *parent = nullptr);
    ~TvlmRFIDReader() override;

    const char *Model() const { return m_model; }
    int BaudRate() const { return m_baud; }

    // The owner's channel, opened by the owner in plain serial mode; not owned.
    TTSerial *Serial() const;
    void SetSerial(TTSerial *serial);

    TTagReadEvent OnTagRead;
    qint32 StartTime = 0;
    bool Reading = false;
    bool Pruning = false;
    TSeenTags SeenTags;
    // Other readers' seen lists consulted before a tag is reported.
    const TSeenTags *ExtraSeenList1 = nullptr;
    const TSeenTags *ExtraSeenList2 = nullptr;
    QList<const TSeenTags *> SeenListList;

    // The race clock in milliseconds; the shared race clock unless a test sets another.
    std::function<quint32()> Clock;

    virtual void StartReading();
    virtual void StartReadingAt(qint32 startMs);
    virtual void StopReading();
    // Hands on at once the tags a reader holds back to pace its events: a
    // race that stops takes every tag read before the stop.
    virtual void DeliverQueuedTags() {}
    void SetStartTime(qint32 startMs) { StartTime = startMs; }
    void ShiftStartTime(qint32 ms) { StartTime -= ms; }
    void ClearSeenTags() { SeenTags.clear(); }

    // Bytes as read from the port at `arrival` on the race clock: every
    // complete frame among them is handled now.
    void Receive(const QByteArray &bytes, quint32 arrival);
    // Whether the channel is assigned and open.
    bool IsChannelOpen() const;
    // Takes the channel's present state as known (after the owner opened or
    // closed it), so that only later changes are signalled.
    void SyncPortState()
    {
        m_wasOpen = IsChannelOpen();
        WatchPort();
    }

    const s_rfid_counters &Counters() const { return m_counters; }

  signals:
    // The channel was found open or closed (unplugged, plugged back).
    void PortStateChanged(bool open);

  public:
    // Timers as the Parts name them; the handlers are public so that tests
    // can run a tick without waiting for it.
    QTimer *TimerRX = nullptr;      // 50 ms: port watch and bytes readyRead left
    QTimer *TimerTimeout = nullptr; // 250 ms: seen-list pruning while Pruning
  public slots:
    void TimerRXTimer();
    void TimerTimeoutTimer();

  protected:
    // Takes the complete frames at the front of m_rx and handles them.
    virtual void ParseFrames() = 0;
    // After the common start and stop steps.
    virtual void StartInventory() {}
    virtual void StopInventory() {}
    // The channel closed: per-connection set-up must be done again.
    virtual void ConnectionLost() {}
    // ParseFrames until no bytes arrived meanwhile (a write in a handler can
    // run readyRead inside it).
    void Parse();
    // A decoded tag: suppression, recording, then RaiseTag.
    void TagDecoded(const QByteArray &epc, quint8 antenna, quint32 now);
    // Raises the event at once; the R2000 class queues instead.
    virtual void RaiseTag(const QByteArray &tag, qint32 timeMs, quint8 antenna);
    virtual qint32 EventTime(quint32 now) const { return qint32(now - quint32(StartTime)); }
    // Writes a frame in one write. Called while a frame is being written or
    // received frames are handled, it queues the frame, which goes out as
    // soon as that is over. A frame that cannot be written is abandoned (the
    // cadence sends again).
    bool WriteFrame(const QByteArray &frame);
    void ReadPort();
    quint32 Now() const;
    // The race-clock time of a read stamped with a monotonic tick, given the
    // tick and the race clock now.
    quint32 RaceTimeOfTick(qint64 tick, qint64 tickNow, quint32 now) const;

    TRxBuffer m_rx;
    s_rfid_counters m_counters;
    bool m_hunting = false;

  private:
    const char *m_model;
    int m_baud;
    QPointer<TTSerial> m_serial; // the owner may delete it first
    bool m_inRead = false;
    bool m_parsing = false;
    bool m_writing = false;
    QList<QByteArray> m_outbox; // frames waiting for the one under way
    void SendQueued();
    quint64 m_appended = 0;
    bool m_wasOpen = false;
    // The port went away since the last tick (it may be back already).
    bool m_lostSinceTick = false;
    // The port watch has something to watch: a port opened, lost or not yet
    // reported closed. Starts the watch when it has.
    bool WatchesPort() const;
    void WatchPort();
};

// Takes the frames at the front of `rx`: probe(offset, total) judges the bytes
// at an offset (the frame's byte count in `total` when Good), take(total)
// handles a good frame at the front before it is dropped. A bad frame drops
// one byte only, so the next frame is searched for inside it; while so
// hunting, an incomplete candidate (a length read from noise) does not hold
// back a complete good frame further on.
template <typename Probe, typename Take>
void ScanFrames(TRxBuffer &rx, bool &hunting, s_rfid_counters &counters, Probe probe, Take take)
{
    while (rx.size() > 0) {
        int total = 0;
        const FrameProbe p = probe(0, total);
        if (p == FrameProbe::Good) {
            ++counters.frames;
            hunting = false;
            take(total);
            rx.drop(total);
            continue;
        }
        if (p != FrameProbe::Incomplete) {
            if (p == FrameProbe::BadLength)
                ++counters.badLengths;
            else if (p == FrameProbe::BadCheck)
                ++counters.badChecks;
            else
                ++counters.skippedBytes;
            if (p != FrameProbe::NotFrame)
                hunting = true;
            rx.drop(1);
            continue;
        }
        if (!hunting)
            return;
        int ahead = 1;
        for (; ahead < rx.size(); ++ahead) {
            int t = 0;
            if (probe(ahead, t) == FrameProbe::Good)
                break;
        }
        if (ahead >= rx.size())
            return;
        counters.skippedBytes += quint64(ahead);
        rx.drop(ahead);
    }
}

// The tag text of EPC bytes: lowercase hexadecimal, two digits a byte.
QByteArray TagText(const QByteArray &epc);

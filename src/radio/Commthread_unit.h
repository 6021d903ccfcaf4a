#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>

#include <cstdint>
#include <functional>

class QObject;
class QSerialPort;
class QThread;
class QTimer;

// Bytes read from a port in one read, with the monotonic tick
// (PlatformClock::tickMs) of that read.
struct TStampedRead
{
    QByteArray bytes;
    qint64 tick = 0;
};

// One serial port opened by its device path. Its calls run on the caller's
// (the user-interface) thread. A port can be given a reader thread of its own
// (SetReadThread): then the port lives on that thread, every byte is read
// there as it arrives and stamped with the time of its read, and the owner
// takes the stamped reads when it gets round to them. It
// opens the port exclusively with the configured line settings, hands the
// port back with its own settings when it closes, reads and writes bytes,
// reports the bytes waiting and the CTS line, notices when the device goes
// away (a USB adapter pulled out) and opens it again when it comes back.
class TCommThread
{
  public:
    TCommThread();
    ~TCommThread();
    TCommThread(const TCommThread &) = delete;
    TCommThread &operator=(const TCommThread &) = delete;

    // Both return the open flag.
    bool Open();
    bool Close();

    // On an open port a change closes and reopens it so it takes effect at once.
    void SetPortName(const QString &name);
    void SetBaudRate(int baud);
    void SetByteSize(uint8_t size);
    // 0 none, 1 odd, 2 even, 3 mark, 4 space.
    void SetParity(uint8_t parity);
    // 0 one, 1 one and a half, 2 two.
    void SetStopBits(uint8_t stopBits);
    int GetBaudRate() const { return m_baud; }
    uint8_t GetStopBits() const { return m_stopBits; }
    QString PortName() const { return m_name; }

    bool WriteByte(uint8_t byte);
    // Writes n bytes as one write; false when not all of them went out.
    bool WriteBytes(const uint8_t *bytes, int n);
    // The same write of n bytes as one, handed to the port's reader thread
    // without waiting for it: the caller's thread is not held while that
    // thread is busy or waits for a core. Frames go out whole and in the
    // order given. True when the write was handed on; one that then fails
    // is seen by the next connection check. Without a reader thread it is
    // WriteBytes.
    bool WriteBytesQueued(const uint8_t *bytes, int n);
    int BytesWaiting();
    bool ReadByte(uint8_t &byte);
    // Reads exactly n bytes when at least n wait; returns the count read, else 0.
    int ReadBytes(uint8_t *buffer, int n);
    // The monotonic tick (PlatformClock::tickMs) of the read that brought
    // the last byte taken: on a reader thread, when it arrived.
    qint64 LastReadTick() const { return m_lastReadTick; }
    // Clear to send. A device that cannot report its modem lines (a
    // pseudo-terminal) counts as clear. With a reader thread the line is
    // read on the caller's thread, without waiting for the reader.
    bool GetCTS();

    // Moves the port onto a thread of its own that reads it as bytes arrive
    // (see TakeReads). Off again only when the port is destroyed.
    void SetReadThread();
    bool HasReadThread() const { return m_thread != nullptr; }
    // With a reader thread: the reads waiting, oldest first, whole reads up
    // to about maxBytes (at least one read).
    QList<TStampedRead> TakeReads(int maxBytes);

    bool IsOpen() const { return m_open; }
    bool IsConnected() const { return !m_lost; }
    void Reconnect();

    // How often, at most, the device's presence is looked up on disk while
    // the port works; the slow check timer runs at the same pace, so a
    // device that vanishes without an error from the port is noticed within
    // about this time even while nothing is read or written.
    static constexpr int DeviceCheckIntervalMs = 250;

    // Owner's notifications; empty unless set.
    std::function<void()> OnConnect;
    std::function<void()> OnDisconnect;
    // Bytes arrived from the device; for readers that take a time at arrival
    // instead of at their next poll.
    std::function<void()> OnReadyRead;

  private:
    // Runs f where the port lives: at once, or on its reader thread while
    // the caller waits.
    template <typename F> void onPort(F f);
    // The port's readyRead, on the thread the port lives on.
    void portReadyRead();
    bool portIsOpen() const;
    // On the reader thread: asks for real-time scheduling (once granted or
    // refused), and gives it up while the port wakes it for nothing.
    void raiseReader();
    void wokeWithoutBytes(bool fault);
    // With a reader thread: exactly n bytes from the reads waiting, or none.
    int takeFromReads(uint8_t *buffer, int n);
    // lookNow: look on disk even when the last look is recent.
    void checkConnection(bool lookNow = false);
    void deviceCheckTick();
    bool applyAndReopen();

    QSerialPort *m_port = nullptr;
    // Lives on the caller's thread: the device check and the notifications
    // posted by the reader thread run there.
    QObject *m_context = nullptr;
    QThread *m_thread = nullptr;
    QMutex m_readLock;
    QList<TStampedRead> m_reads;     // under m_readLock
    qint64 m_readBytes = 0;          // bytes in m_reads, under m_readLock
    qint64 m_lastReadTick = 0;
    std::atomic<bool> m_notifyPending{false};
    // Touched only on the reader thread.
    bool m_realTime = false;
    bool m_realTimeRefused = false;
    int m_emptyWakes = 0;
    qint64 m_emptyWakesSince = 0; // monotonic ms
    QTimer *m_deviceCheck = nullptr;
    qint64 m_lastPathCheck = 0; // monotonic ms of the last look on disk
    // A lost device is looked for again after a pause that grows while it
    // stays away (see Reconnect).
    qint64 m_nextReconnect = 0; // monotonic ms
    int m_reconnectPause = 0;
    bool m_open = false;
    QString m_name;
    int m_baud = 38400;
    uint8_t m_byteSize = 8;
    uint8_t m_parity = 0;
    uint8_t m_stopBits = 0;
    bool m_lost = false;
    bool m_busy = false;
    // The port reported that its device went away.
    std::atomic<bool> m_deviceGone{false};
    std::atomic<bool> m_queuedWriteFailed{false};
    QByteArray m_savedLine; // the port's own line settings, handed back on close
};

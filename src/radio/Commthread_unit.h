#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

class QSerialPort;
class QTimer;

// One serial port opened by its device path. Despite its name it creates no
// thread: every call runs on the caller's (the user-interface) thread. It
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
    int BytesWaiting();
    bool ReadByte(uint8_t &byte);
    // Reads exactly n bytes when at least n wait; returns the count read, else 0.
    int ReadBytes(uint8_t *buffer, int n);
    // Clear to send. A device that cannot report its modem lines (a
    // pseudo-terminal) counts as clear.
    bool GetCTS();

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
    // lookNow: look on disk even when the last look is recent.
    void checkConnection(bool lookNow = false);
    void deviceCheckTick();
    bool applyAndReopen();

    QSerialPort *m_port = nullptr;
    QTimer *m_deviceCheck = nullptr;
    qint64 m_lastPathCheck = 0; // monotonic ms of the last look on disk
    bool m_open = false;
    QString m_name;
    int m_baud = 38400;
    uint8_t m_byteSize = 8;
    uint8_t m_parity = 0;
    uint8_t m_stopBits = 0;
    bool m_lost = false;
    bool m_busy = false;
    bool m_deviceGone = false;
    QByteArray m_savedLine; // the port's own line settings, handed back on close // the port reported that its device
                            // went away
};

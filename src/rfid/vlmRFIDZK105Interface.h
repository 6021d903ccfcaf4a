#pragma once

// The "ZK105" reader: frames led by their length with a CRC-16 last, polled
// with the inventory command every 50 ms while reading. Its times count from
// the call of StartReading, and StopReading only zeroes the start time: the
// inventory and the events go on, timed 0.

#include "rfid/RFIDReader.h"

// CRC-16/MCRF4XX (reflected 0x8408, preset 0xFFFF, no final XOR).
quint16 ZK105Crc(const char *bytes, int n);
// A frame as sent: Len, address 0xFF, command, data, CRC low byte first.
QByteArray BuildZK105Command(quint8 command, const QByteArray &data = QByteArray());

struct s_zk105_reply
{
    quint8 address = 0;
    quint8 command = 0;
    quint8 status = 0;
    QByteArray data;
    quint32 arrival = 0;
    int len() const { return int(data.size()) + 5; }
};

class TvlmRFIDZK105InterfaceForm : public TvlmRFIDReader
{
    Q_OBJECT
  public:
    explicit TvlmRFIDZK105InterfaceForm(QObject *parent = nullptr);

    static constexpr int MinLen = 5;
    // The receive buffer holds 100 data bytes: a longer frame is dropped unread.
    static constexpr int MaxLen = 105;

    bool Capturing = false;

    static QByteArray InventoryCommand();

    void StartReading() override;
    void StopReading() override;

    QTimer *TimerStartCapture = nullptr; // 50 ms
  public slots:
    void TimerStartCaptureTimer();

  protected:
    void ParseFrames() override;
    void StartInventory() override;
    qint32 EventTime(quint32 now) const override;

  private:
    // This model is never linked to other readers' seen lists.
    using TvlmRFIDReader::ExtraSeenList1;
    using TvlmRFIDReader::ExtraSeenList2;
    void HandleReply(const s_zk105_reply &reply);
};

extern TvlmRFIDZK105InterfaceForm *vlmRFIDZK105InterfaceForm;

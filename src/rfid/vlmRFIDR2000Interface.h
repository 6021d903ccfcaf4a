#pragma once

// The "R2000" reader: A0 frames with an 8-bit two's-complement check, the
// frequency region set once per connection, a four-antenna fast-switching
// inventory while reading, and tag events spread out through a queue.

#include "rfid/RFIDReader.h"

#include <QList>

// One A0 frame: head 0xA0, Len (bytes after it), address, command, data, check.
struct s_a0_frame
{
    quint8 address = 0;
    quint8 command = 0;
    QByteArray data;
    quint32 arrival = 0; // race clock when its last byte arrived
    int len() const { return int(data.size()) + 3; }
};

// The check byte that makes the 8-bit sum of the whole frame 0.
quint8 A0Check(const char *bytes, int n);
// A frame as sent: head, Len, address 0xFF, command, data, check.
QByteArray BuildA0Frame(quint8 command, const QByteArray &data, quint8 address = 0xFF);
// Takes the complete A0 frames from the front of `rx`. A Len outside
// minLen..maxLen or a bad check drops the head byte only, so the search for
// the next 0xA0 starts inside the dropped frame and a good frame after a
// lost byte is not lost with it.
QList<s_a0_frame> TakeA0Frames(TRxBuffer &rx, int minLen, int maxLen, s_rfid_counters &counters, bool &hunting);
// EPC of an inventory reply (Len >= 11): data bytes 3 to Len - 5.
QByteArray A0TagEpc(const s_a0_frame &frame);

struct s_r2000_packet_packed
{
    QByteArray tag;
    qint32 time = 0;
    quint8 antenna = 0;
};

class TvlmRFIDR2000InterfaceForm : public TvlmRFIDReader
{
    Q_OBJECT
  public:
    explicit TvlmRFIDR2000InterfaceForm(QObject *parent = nullptr);

    // A region answer carries one data byte (Len 4).
    static constexpr int MinLen = 4;
    static constexpr int MaxLen = 20;

    bool RegionSet = false;
    bool Capturing = false;
    std::array<bool, 4> AntennaEnabled{true, true, true, true};
    std::array<bool, 4> AntennaFault{};
    QList<s_r2000_packet_packed> TagQueue;

    static QByteArray RegionCommand();
    QByteArray InventoryCommand() const;
    void DeliverQueuedTags() override;

    QTimer *TimerStartCapture = nullptr;   // 100 ms
    QTimer *TimerProcessTrigger = nullptr; // 10 ms
    QTimer *TimerSetFreqRange = nullptr;   // 500 ms
  public slots:
    void TimerStartCaptureTimer();
    void TimerProcessTriggerTimer();
    void TimerSetFreqRangeTimer();

  protected:
    void ParseFrames() override;
    void StartInventory() override;
    void StopInventory() override;
    void RaiseTag(const QByteArray &tag, qint32 timeMs, quint8 antenna) override;
    void ConnectionLost() override { RegionSet = false; }

  private:
    void HandleFrame(const s_a0_frame &frame);
};

extern TvlmRFIDR2000InterfaceForm *vlmRFIDR2000InterfaceForm;

#pragma once

// The "Integrated Fixed" reader: AA frames with a CRC-16 over the control
// word, address, length and data. The reader reads on its own once started;
// the driver starts and stops it, repeating either command every second
// until the reader's answer agrees, sets the band once per connection, and
// turns the reader's tag reports into tag events.

#include "rfid/RFIDReader.h"

// CRC-16/UMTS (polynomial 0x8005, initial 0, no reflection, no final XOR).
quint16 ClouIoTCrc(const char *bytes, int n);

struct s_clouiot_frame
{
    quint16 control = 0;
    quint8 address = 0xFF;
    QByteArray data;
    quint32 arrival = 0;
    quint8 id() const { return quint8(control & 0xFF); }
    quint8 category() const { return quint8((control >> 8) & 0x0F); }
    bool isReport() const { return control & 0x1000; }
    bool hasAddress() const { return control & 0x2000; }
};

// A frame as sent or received: header, control word, the address when bit 13
// is set, length, data, CRC high byte first.
QByteArray BuildClouIoTFrame(quint16 control, const QByteArray &data, quint8 address = 0xFF);

class TvlmRFIDClouIoTInterfaceForm : public TvlmRFIDReader
{
    Q_OBJECT
  public:
    explicit TvlmRFIDClouIoTInterfaceForm(QObject *parent = nullptr);

    // The receive record holds 1000 data bytes: a longer frame is dropped unread.
    static constexpr int MaxData = 1000;

    bool ReaderOn = false;
    bool BandSet = false;
    // Observers of each good frame received and each frame sent; none by default.
    std::function<void(const s_clouiot_frame &frame)> OnFrameReceived;
    std::function<void(const QByteArray &frame)> OnFrameSent;

    static QByteArray StartCommand();
    static QByteArray StopCommand();
    static QByteArray BandCommand();

    void StartReadingAt(qint32 startMs) override;
    void StopReading() override;

    QTimer *TimerStart = nullptr;        // 1000 ms
    QTimer *TimerSetFreqRange = nullptr; // 500 ms
  public slots:
    void TimerStartTimer();
    void TimerSetFreqRangeTimer();

  protected:
    void ParseFrames() override;
    // A reader plugged back powers up idle and without its band: both are
    // set again (the start keeping sends the start while reading).
    void ConnectionLost() override
    {
        BandSet = false;
        ReaderOn = false;
    }

  private:
    // This model's start time is never shifted.
    using TvlmRFIDReader::ShiftStartTime;
    void Send(const QByteArray &frame);
    void HandleFrame(const s_clouiot_frame &frame);
};

extern TvlmRFIDClouIoTInterfaceForm *vlmRFIDClouIoTInterfaceForm;

#pragma once

// The serial display clock, new protocol. Frame building is widget-free and
// shared with the old-protocol driver.

#include <QByteArray>
#include <QObject>

class QTimer;
class TTSerial;

// The three two-digit fields a time frame shows: format 0 hours, minutes,
// seconds; format 1 minutes, seconds, hundredths. Hours wrap at 100.
struct s_clock_fields
{
    int field1 = 0;
    int field2 = 0;
    int field3 = 0;
};
s_clock_fields GetClockTimeFields(quint32 ms, int format);

// Frames of both protocols; `level` is 0 to 4 and is kept in that range.
QByteArray MakeClockTimeFrame(bool oldProtocol, int field1, int field2, int field3);
QByteArray MakeClockBrightnessFrame(bool oldProtocol, int level);

// Writes a frame to the clock's channel; nothing without an open channel.
bool WriteClockFrame(TTSerial *channel, const QByteArray &frame);
// Reads and drops what the clock sends back.
void DrainClockChannel(TTSerial *channel);

class TvlmClockInterfaceForm : public QObject
{
    Q_OBJECT
  public:
    explicit TvlmClockInterfaceForm(QObject *owner = nullptr);
    ~TvlmClockInterfaceForm() override;

    // Set by the settings screen; none until it gives one.
    TTSerial *Channel = nullptr;

    void SendTime(int field1, int field2, int field3);
    void SendBrightness(int level);

    QTimer *TimerRX = nullptr; // 250 ms
    void TimerRXTimer();
};

extern TvlmClockInterfaceForm *vlmClockInterfaceForm;

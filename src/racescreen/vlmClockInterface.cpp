/*
 * Builds the byte frames for a serial display clock in two protocols and writes them to an open
 * channel. The form sends the new protocol's frames, and its timer regularly empties whatever the
 * clock has sent back. Without an open channel, sending and draining do nothing.
 */
#include "racescreen/vlmClockInterface.h"

#include "radio/SerialXBEE_RealTime.h"

#include <QTimer>

TvlmClockInterfaceForm *vlmClockInterfaceForm = nullptr;

namespace {

// Writes exactly two digits to keep the frame length fixed: 123 gives 23, and a negative value
// gives 00.
void AppendTwoDigits(QByteArray &frame, int value)
{
    value = qMax(0, value);
    frame.append(char('0' + (value / 10) % 10));
    frame.append(char('0' + value % 10));
}

} // namespace

// For 3723450 ms, format 1 gives 2, 3, 45 and drops the hour, while any other format gives 1, 2,
// 3.
s_clock_fields GetClockTimeFields(quint32 ms, int format)
{
    if (format == 1)
        return {int(ms / 60000 % 60), int(ms / 1000 % 60), int(ms % 1000 / 10)};
    return {int(ms / 3600000 % 100), int(ms / 60000 % 60), int(ms / 1000 % 60)};
}

QByteArray MakeClockTimeFrame(bool oldProtocol, int field1, int field2, int field3)
{
    QByteArray frame;
    frame.reserve(10);
    if (oldProtocol)
        frame.append("HD", 2);
    else
        frame.append("\x1F"
                     "0D",
                     3);
    AppendTwoDigits(frame, field1);
    AppendTwoDigits(frame, field2);
    AppendTwoDigits(frame, field3);
    if (oldProtocol)
        frame.append("\x03\x04", 2);
    else
        frame.append('\x09');
    return frame;
}

QByteArray MakeClockBrightnessFrame(bool oldProtocol, int level)
{
    // The level is clamped so that it stays a single digit; 7 is sent as 4.
    const char digit = char('0' + qBound(0, level, 4));
    if (oldProtocol)
        return QByteArray("HB", 2) + digit + QByteArray("\x03\x04", 2);
    return QByteArray("\x1F"
                      "0B",
                      3) +
           digit + '\x09';
}

bool WriteClockFrame(TTSerial *channel, const QByteArray &frame)
{
    if (!channel || !channel->IsPortOpen())
        return false;
    return channel->WriteBytes(reinterpret_cast<const uint8_t *>(frame.constData()), int(frame.size()));
}

void DrainClockChannel(TTSerial *channel)
{
    if (!channel || !channel->IsPortOpen())
        return;
    uint8_t byte = 0;
    // Bounded, so a clock that chatters cannot hold the user-interface thread.
    for (int i = 0; i < 4096 && channel->GetBytesWaiting() > 0; ++i)
        if (!channel->ReadByte(byte))
            break;
}

TvlmClockInterfaceForm::TvlmClockInterfaceForm(QObject *owner) : QObject(owner)
{
    TimerRX = new QTimer(this);
    TimerRX->setInterval(250);
    connect(TimerRX, &QTimer::timeout, this, &TvlmClockInterfaceForm::TimerRXTimer);
    TimerRX->start();
}

TvlmClockInterfaceForm::~TvlmClockInterfaceForm()
{
    if (vlmClockInterfaceForm == this)
        vlmClockInterfaceForm = nullptr;
}

void TvlmClockInterfaceForm::SendTime(int field1, int field2, int field3)
{
    WriteClockFrame(Channel, MakeClockTimeFrame(false, field1, field2, field3));
}

void TvlmClockInterfaceForm::SendBrightness(int level)
{
    WriteClockFrame(Channel, MakeClockBrightnessFrame(false, level));
}

void TvlmClockInterfaceForm::TimerRXTimer()
{
    // Restarting after the drain counts the next 250 ms from its end, however long it took.
    TimerRX->stop();
    DrainClockChannel(Channel);
    TimerRX->start();
}

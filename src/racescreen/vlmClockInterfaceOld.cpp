/*
 * Drives the display clock with the old protocol, using the shared frame builders with their
 * protocol flag set to true. Sending does nothing until an open channel is set, and a repeating
 * timer discards the clock's replies.
 */
#include "racescreen/vlmClockInterfaceOld.h"

#include "racescreen/vlmClockInterface.h"

#include <QTimer>

TvlmClockInterfaceOldForm *vlmClockInterfaceOldForm = nullptr;

TvlmClockInterfaceOldForm::TvlmClockInterfaceOldForm(QObject *owner) : QObject(owner)
{
    TimerRX = new QTimer(this);
    TimerRX->setInterval(250);
    connect(TimerRX, &QTimer::timeout, this, &TvlmClockInterfaceOldForm::TimerRXTimer);
    TimerRX->start();
}

TvlmClockInterfaceOldForm::~TvlmClockInterfaceOldForm()
{
    if (vlmClockInterfaceOldForm == this)
        vlmClockInterfaceOldForm = nullptr;
}

void TvlmClockInterfaceOldForm::SendTime(int field1, int field2, int field3)
{
    WriteClockFrame(Channel, MakeClockTimeFrame(true, field1, field2, field3));
}

void TvlmClockInterfaceOldForm::SendBrightness(int level)
{
    WriteClockFrame(Channel, MakeClockBrightnessFrame(true, level));
}

void TvlmClockInterfaceOldForm::TimerRXTimer()
{
    // The timer rests during the drain, so the next tick comes a full interval after it ends.
    TimerRX->stop();
    DrainClockChannel(Channel);
    TimerRX->start();
}

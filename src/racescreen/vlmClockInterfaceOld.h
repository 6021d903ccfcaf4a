#pragma once

// The serial display clock, old protocol.

#include <QObject>

class QTimer;
class TTSerial;

class TvlmClockInterfaceOldForm : public QObject
{
    Q_OBJECT
  public:
    explicit TvlmClockInterfaceOldForm(QObject *owner = nullptr);
    ~TvlmClockInterfaceOldForm() override;

    // Set by the settings screen; none until it gives one.
    TTSerial *Channel = nullptr;

    void SendTime(int field1, int field2, int field3);
    void SendBrightness(int level);

    QTimer *TimerRX = nullptr; // 250 ms
    void TimerRXTimer();
};

extern TvlmClockInterfaceOldForm *vlmClockInterfaceOldForm;

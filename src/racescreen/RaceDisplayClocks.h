#pragma once

#include <QByteArray>
#include <QObject>

class QTimer;
class TRaceEngine;
struct s_RFID_trigger_data;

// The race screen's feed of the serial display clock and the radio clock
// unit: every 100 ms while the screen shows, the CURRENT race's time (or the
// winner's, or the latest placed finisher's line) from the race engine.
class RaceDisplayClocks : public QObject
{
  public:
    RaceDisplayClocks(TRaceEngine &engine, QObject *parent);

    // The time the serial clock was last given; held while a race stands.
    qint32 ExternalClockTime = 0;
    QTimer *TimerExternalDisplay = nullptr; // 100 ms while the screen shows; made on the first start
    void StartExternalDisplay();
    void StopExternalDisplay();
    void TimerExternalDisplayTimer();
    // The race clock menu's "Show text on external clock".
    void MenuShowTextOnExternalClockClick();

  private:
    TRaceEngine &m_engine;
};

// The clock unit's line for a placed finisher: wave time, lane, place, mark
// and as much of the name as one radio message holds.
QByteArray ClockMemberLinePayload(const s_RFID_trigger_data &record, int raceType);

#pragma once

#include <QObject>

class QTimer;

// What the units' radio requests need of the race screen.
class RaceUnitRequestsHost
{
  public:
    virtual ~RaceUnitRequestsHost() = default;
    // A unit clock synchronisation runs or is about to start: no unit is sent
    // to sleep and no beam is checked meanwhile.
    virtual bool UnitSyncBusy() const = 0;
    // Lane units' triggers held back until their clocks are known again.
    virtual void TakeHeldUnitTriggers() = 0;
    virtual int RaceType() const = 0;
    // The enable box of a lane (lane boxes 1 to 19, lane-trigger boxes 0 to 18).
    virtual bool LaneEnabled(int lane) const = 0;
};

// The race screen's periodic radio requests to the lane units while it
// shows: their clocks, batteries and sleep, and the beam check of gates that
// report a warning.
class RaceUnitRequests : public QObject
{
  public:
    RaceUnitRequests(RaceUnitRequestsHost &host, QObject *parent);

    QTimer *UnitTimeSyncRequestTimer = nullptr; // 100 ms while the screen shows
    QTimer *UnitSleepRequestTimer = nullptr;    // 100 ms
    QTimer *UnitBatteryRequestTimer = nullptr;  // 100 ms
    QTimer *TimerAlignmentCheck = nullptr;      // 500 ms
    bool AlignmentCheckOn = false;
    // Made with the screen's other timers.
    void CreateTimers();
    // All of them run while the screen shows.
    void Start();
    void Stop();

    void UnitTimeSyncRequestTimerTimer();
    void UnitBatteryRequestTimerTimer();
    void UnitSleepRequestTimerTimer();
    void TimerAlignmentCheckTimer();

  private:
    RaceUnitRequestsHost &m_host;
};

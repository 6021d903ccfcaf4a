#pragma once

#include <QColor>
#include <QObject>
#include <QString>

#include <array>
#include <functional>

class QTimer;
class QWidget;
class RaceControlBar;
class RaceGridModel;
class TClickImage;
class TRaceEngine;
class TVideoRaceClock;

// What the race's lifecycle on the screen needs of the race screen.
class RaceLifecycleHost
{
  public:
    virtual ~RaceLifecycleHost() = default;
    virtual TRaceEngine &Engine() = 0;
    virtual quint32 RaceClock() const = 0;
    // The state machine's tick: the engine steps and the screen follows.
    virtual void UpdateRaceStatus() = 0;
    virtual bool ScreenShown() const = 0;
    // The bar showing the race clocks; none while the screen is being made.
    virtual RaceControlBar *ClockBar() = 0;
    virtual TVideoRaceClock &VideoRaceClock() = 0;
    // The grid the gated race's automatic stop looks at.
    virtual RaceGridModel *ShownGrid() = 0;
    virtual bool LaneEnabled(int lane) const = 0;
    // Tags read before a stop belong to the race.
    virtual void TakeWaitingTags() = 0;
    // The ID entry box's number goes in for a lane (-1: none).
    virtual void AddTypedID(int lane) = 0;
    virtual void EditFirstUnnamedRow() = 0;
    // Soft button 2 once a race is over: a typed time becomes a manual time.
    virtual void AddTriggerTimeClick() = 0;
    virtual void ClearEntryCount() = 0;
    // What the race selection still lacks before a save; empty when nothing.
    virtual QString SaveSelectionMessage() const = 0;
    // Writes the CURRENT race's files off the screen's thread; `done` runs
    // once they are written (false: they could not be).
    virtual void SaveRace(std::function<void(bool saved)> done) = 0;
    virtual bool SaveRunning() const = 0;
    virtual void AdvanceRaces() = 0;
    virtual bool WriteRecoveryFile() = 0;
    // The window's title, with the CURRENT race's start and finish types.
    virtual void UpdateRaceCaption() = 0;
};

// The race's lifecycle as the race screen drives it: the soft buttons'
// clicks and keyboard shortcuts (start, stop, rerun, delete, save), the
// state machine's tick, the CURRENT and NEXT race clocks with their pulsing
// shade, the automatic stop of gated races and the starts handed over by
// start lines and checkpoints.
class RaceLifecycle : public QObject
{
  public:
    RaceLifecycle(RaceLifecycleHost &host, QWidget *screen);

    // The soft buttons 1 to 3 and the start-next button, made with the
    // screen's controls (the bar places them).
    TClickImage *SoftButton1 = nullptr;
    TClickImage *SoftButton2 = nullptr;
    TClickImage *SoftButton3 = nullptr;
    TClickImage *ButtonStartNextRace = nullptr;
    QTimer *TimerStateMachine = nullptr;       // 250 ms while the screen shows
    QTimer *TimerDisplay = nullptr;            // 26 ms while a race runs
    QTimer *TimerEnterRace = nullptr;          // 500 ms
    QTimer *TimerStartupSyncRunning = nullptr; // 75 ms
    QTimer *TimerRaceFinished = nullptr;       // 200 ms
    QTimer *TimerStartLineStart = nullptr;     // 10 ms, one shot
    QTimer *TimerCheckpointStart = nullptr;    // 10 ms, one shot
    void CreateControls();

    std::array<QString, 2> RaceClockTexts;          // CURRENT and NEXT race clocks
    std::array<int, 2> RaceClockShades{{255, 255}}; // 0 (green) to 255 (white)
    bool SecondClockShown = false;
    // The NEXT race's clock and start button follow the simultaneous races setting.
    void FollowSimultaneousRaces();

    // The state machine and the race clocks run while the screen shows.
    void StartLifecycleTimers();
    void StopLifecycleTimers();
    void TimerStateMachineTimer();
    void TimerDisplayTimer();
    void TimerEnterRaceTimer();
    void TimerStartupSyncRunningTimer();
    void TimerRaceFinishedTimer();
    void TimerStartLineStartTimer();
    void TimerCheckpointStartTimer();

    void SetRaceClockShade(int slot, int level);
    void ResetRaceClockShade(int slot);
    void ResetRaceClock(int slot);
    void ShowRaceClocksRunning(bool running);
    void RefreshRaceClocks();

    void SoftButton1Click();
    void SoftButton2Click();
    void SoftButton3Click();
    void ButtonStartNextRaceClick();
    void StopRace();
    void RerunRace();
    void RerunNextRace();
    void ResetRaceSlot(int slot);
    // True when the key was taken as a shortcut.
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void StopCurrentRace(const QString &finishType);
    RaceLifecycleHost &m_host;
    QWidget *m_screen;
    // A double click on Trigger is one trigger: the second press of a double
    // click whose first press took a time adds no second, unnamed finish.
    bool m_lastClickTriggered = false;
    bool m_triggerSecondPress = false;
};

// The race clock's colour for a shade level (0 mid green to 255 almost white).
QColor RaceClockShadeColour(int level);

// Every unit's next trigger counts as new.
void ClearUnitTriggerSequences();
// The display clock unit's sent-state flags (bits 21 to 24) are cleared, so
// that it is sent the clock afresh.
void ClearClockFlags();

// The race screen's side of the race state machine: its timers (a step of
// the engine every 250 ms, the running race clocks, lane units entering the
// race) and what the screen shows of the states.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/TimeText.h"
#include "platform/PlatformClock.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>

void TvlmDrovoraForm::CreateLifecycleControls()
{
    SoftButton1 = new TClickImage(this);
    SoftButton2 = new TClickImage(this);
    SoftButton3 = new TClickImage(this);
    ButtonStartNextRace = new TClickImage(this);
    ButtonStartNextRace->hide();
    SoftButtons->SetButtons({SoftButton1, SoftButton2, SoftButton3, ButtonStartNextRace});
    connect(SoftButton1, &TClickImage::OnClick, this, &TvlmDrovoraForm::SoftButton1Click);
    connect(SoftButton2, &TClickImage::OnClick, this, &TvlmDrovoraForm::SoftButton2Click);
    connect(SoftButton3, &TClickImage::OnClick, this, &TvlmDrovoraForm::SoftButton3Click);
    connect(ButtonStartNextRace, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonStartNextRaceClick);

    auto timer = [this](int ms, void (TvlmDrovoraForm::*handler)(), bool once = false) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        t->setSingleShot(once);
        connect(t, &QTimer::timeout, this, handler);
        return t;
    };
    TimerStateMachine = timer(250, &TvlmDrovoraForm::TimerStateMachineTimer);
    TimerDisplay = timer(26, &TvlmDrovoraForm::TimerDisplayTimer);
    TimerEnterRace = timer(500, &TvlmDrovoraForm::TimerEnterRaceTimer);
    TimerStartupSyncRunning = timer(75, &TvlmDrovoraForm::TimerStartupSyncRunningTimer);
    TimerRaceFinished = timer(200, &TvlmDrovoraForm::TimerRaceFinishedTimer);
    TimerStartLineStart = timer(10, &TvlmDrovoraForm::TimerStartLineStartTimer, true);
    TimerCheckpointStart = timer(10, &TvlmDrovoraForm::TimerCheckpointStartTimer, true);

    for (int slot : {RACE_CURRENT, RACE_NEXT})
        ResetRaceClock(slot);
    if (qApp)
        qApp->installEventFilter(this);
}

void TvlmDrovoraForm::StartLifecycleTimers()
{
    TimerStateMachine->start();
    TimerEnterRace->start();
    TimerRaceFinished->start();
}

void TvlmDrovoraForm::StopLifecycleTimers()
{
    TimerStateMachine->stop();
    TimerEnterRace->stop();
    TimerRaceFinished->stop();
    TimerDisplay->stop();
}

void TvlmDrovoraForm::ResetRaceClock(int slot)
{
    if (slot != RACE_CURRENT && slot != RACE_NEXT)
        return;
    RaceClockTexts[size_t(slot)] = QStringLiteral("00:00:00.0");
    ResetRaceClockShade(slot);
    RefreshRaceClocks();
}

void TvlmDrovoraForm::TimerStateMachineTimer()
{
    TimerStateMachine->stop();
    UpdateRaceStatus();
    TimerStateMachine->start();
}

void TvlmDrovoraForm::UpdateRaceStatus()
{
    StepRaceStates();
    SecondClockShown = TRegForm->SimultaneousRaces;
    if (!SecondClockShown)
        ButtonStartNextRace->hide();
    UpdateRaceButtons();
    UpdateUnitButtons();
    RefreshLanePictures();
    UpdateSetupButton();
    LayoutUnitPanels();
    RefreshCheckpointPanel();
    PlaceStartIndicator();
    RefreshRaceClocks();
    RefreshStartLineStatus();
}

void TvlmDrovoraForm::ShowRaceClocksRunning(bool running)
{
    if (running && !TimerDisplay->isActive()) {
        TimerDisplay->start();
    } else if (!running) {
        TimerDisplay->stop();
        // Its last tick may have left a clock at a shade of its pulse.
        for (int slot : {RACE_CURRENT, RACE_NEXT})
            if (RaceClockShades[size_t(slot)] != 255)
                ResetRaceClockShade(slot);
    }
}

void TvlmDrovoraForm::TimerDisplayTimer()
{
    const quint32 clock = RaceClock();
    TimerDisplay->stop();
    for (int slot = 0; slot < RACE_SLOT_COUNT; ++slot) {
        s_race_data &race = Engine.RaceSlots[size_t(slot)];
        if (!race.racing)
            continue;
        const qint32 sinceStart = qint32(RaceClockElapsed(clock, race.start_time));
        if (slot < 2 && sinceStart > 0) {
            // A start given ahead of the clock shows 0 rather than a wrapped time.
            const qint32 shown = std::max<qint32>(0, sinceStart - race.start_offset);
            Engine.LastRaceClockTime = shown;
            RaceClockTexts[size_t(slot)] = FormatTimeHMSTenths(quint32(shown));
            if (slot == RACE_CURRENT) // follows start corrections for the finish video
                VideoRaceClock.Publish(qint64(sinceStart) - race.start_offset);
            const int fraction = (shown % 1000) * 255 / 1000;
            SetRaceClockShade(slot, (shown / 1000) % 2 == 0 ? fraction : 255 - fraction);
        }
    }
    for (int slot = 0; slot < RACE_SLOT_COUNT; ++slot)
        if (!Engine.RaceSlots[size_t(slot)].racing)
            ResetRaceClockShade(slot);
    Engine.ApplyClockCorrections();
    RefreshRaceClocks();
    if (Engine.DisplayTimerOn)
        TimerDisplay->start();
}

void TvlmDrovoraForm::TimerEnterRaceTimer()
{
    if (!isVisible())
        return;
    TimerEnterRace->stop();
    Engine.SendEnterRaceRequests();
    TimerEnterRace->start();
}

void TvlmDrovoraForm::TimerStartupSyncRunningTimer()
{
    if (Engine.CheckUnitSyncEnded(PlatformClock::now()))
        TimerStartupSyncRunning->stop();
}

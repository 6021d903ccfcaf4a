/*
 * Takes races from armed through start and stop to save or rerun, by way of soft buttons, keyboard
 * shortcuts and timers. The engine's race slots hold the state they share: a press or key first
 * looks at a slot's state to choose its meaning, then acts through the engine, the hub exchanges
 * and the host. The display timer turns the same slots into clock texts and shades, which are kept
 * here and copied to the control bar when there is one. CreateControls has to run first, since it
 * makes the buttons and timers that the other methods use.
 */
#include "racescreen/RaceLifecycle.h"

#include "core/HandlerConnect.h"
#include "core/InputEventAge.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/TimeText.h"
#include "core/vlmLogging.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/FinishVideoLinks.h"
#include "race/RaceEngine.h"
#include "race/RaceGridModel.h"
#include "race/RaceHubExchanges.h"
#include "race/RaceTimes.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "web/vlmStatistics.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

// The display clock unit's sent-state flags (bits 21 to 24).
constexpr quint32 ClockSentFlags =
    UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_AS_TRIGGER | UNIT_FLAG_END_GATE;

void Statistic(const QString &text)
{
    if (vlmStats)
        vlmStats->AddStatistic(text);
}

void ClearTriggersInRace()
{
    for (s_unit_data *trigger : TriggerUnits)
        if (trigger)
            trigger->flags &= ~UNIT_FLAG_IN_RACE;
}

void ClearStartDevicesArmed()
{
    DisarmStartDevices();
}

bool Confirm(const QString &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    // Any answer but Yes counts as a refusal, whichever buttons were offered.
    return DialogGateway::message(text, QString(), buttons, defaultButton, DialogGateway::Icon::Question) ==
           QMessageBox::Yes;
}

bool IsRunningState(quint8 state)
{
    // The start state counts as running already, so a race can be stopped or restarted before it
    // reaches the in-progress state.
    return state == RACE_STATE_START || state == RACE_STATE_IN_PROGRESS;
}

// The gates panel's lane enable boxes: lanes 0 to 19.
constexpr int LaneBoxCount = 20;

} // namespace

QColor RaceClockShadeColour(int level)
{
    level = std::clamp(level, 0, 255);
    // Level 0 gives (127, 191, 127), a soft green, and level 255 gives (254, 254, 254), almost
    // white. Green is lifted half of the way from v to 255, so the tint fades as the level rises.
    const int v = 127 + level / 2;
    const int g = v + (255 - v) / 2;
    return QColor(v, g, v);
}

void ClearClockFlags()
{
    if (s_unit_data *clock = ClockUnits[0])
        clock->flags &= ~ClockSentFlags;
}

void ClearUnitTriggerSequences()
{
    for (s_unit_data &u : UnitTable)
        u.last_mark = 0;
}

RaceLifecycle::RaceLifecycle(RaceLifecycleHost &host, QWidget *screen) : QObject(screen), m_host(host), m_screen(screen)
{
}

void RaceLifecycle::CreateControls()
{
    SoftButton1 = new TClickImage(m_screen);
    SoftButton2 = new TClickImage(m_screen);
    SoftButton3 = new TClickImage(m_screen);
    ButtonStartNextRace = new TClickImage(m_screen);
    ButtonStartNextRace->hide();
    connect(SoftButton1, &TClickImage::OnClick, this, &RaceLifecycle::SoftButton1Click);
    connect(SoftButton2, &TClickImage::OnClick, this, &RaceLifecycle::SoftButton2Click);
    connect(SoftButton3, &TClickImage::OnClick, this, &RaceLifecycle::SoftButton3Click);
    // An event filter sees an event before the button does, so the double click is noted before
    // the click that it leads to is handled.
    SoftButton3->installEventFilter(this);
    connect(ButtonStartNextRace, &TClickImage::OnClick, this, &RaceLifecycle::ButtonStartNextRaceClick);

    // Each timer is made stopped and belongs to this object, so it ends with it. Nothing ticks
    // until StartLifecycleTimers or another caller starts it.
    auto timer = [this](int ms, void (RaceLifecycle::*handler)(), bool once = false) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        t->setSingleShot(once);
        ConnectHandler(t, &QTimer::timeout, this, handler);
        return t;
    };
    TimerStateMachine = timer(250, &RaceLifecycle::TimerStateMachineTimer);
    TimerDisplay = timer(26, &RaceLifecycle::TimerDisplayTimer);
    TimerEnterRace = timer(500, &RaceLifecycle::TimerEnterRaceTimer);
    TimerStartupSyncRunning = timer(75, &RaceLifecycle::TimerStartupSyncRunningTimer);
    TimerRaceFinished = timer(200, &RaceLifecycle::TimerRaceFinishedTimer);
    TimerStartLineStart = timer(10, &RaceLifecycle::TimerStartLineStartTimer, true);
    TimerCheckpointStart = timer(10, &RaceLifecycle::TimerCheckpointStartTimer, true);

    // This works before there is a control bar: texts and shades are stored here, and the bar is
    // passed over while the host has none.
    for (int slot : {RACE_CURRENT, RACE_NEXT})
        ResetRaceClock(slot);
}

void RaceLifecycle::StartLifecycleTimers()
{
    TimerStateMachine->start();
    TimerEnterRace->start();
    TimerRaceFinished->start();
}

void RaceLifecycle::StopLifecycleTimers()
{
    TimerStateMachine->stop();
    TimerEnterRace->stop();
    TimerRaceFinished->stop();
    // StartLifecycleTimers does not start this one; ShowRaceClocksRunning does when clocks are to
    // run. It is stopped here as well so that no clock ticks on after the others end.
    TimerDisplay->stop();
}

void RaceLifecycle::FollowSimultaneousRaces()
{
    // Only the flag changes here. The second clock's frame follows at the next RefreshRaceClocks,
    // which reads it.
    SecondClockShown = TRegForm->SimultaneousRaces;
    if (!SecondClockShown)
        ButtonStartNextRace->hide();
}

// ---- Race clocks --------------------------------------------------------------

void RaceLifecycle::SetRaceClockShade(int slot, int level)
{
    if (slot != RACE_CURRENT && slot != RACE_NEXT)
        return;
    // The shade is kept even with no bar to show it, because ShowRaceClocksRunning compares it
    // with 255 to find a clock left in the middle of its pulse.
    RaceClockShades[size_t(slot)] = std::clamp(level, 0, 255);
    if (RaceControlBar *bar = m_host.ClockBar())
        bar->SetClockColour(slot, RaceClockShadeColour(level));
}

void RaceLifecycle::ResetRaceClockShade(int slot)
{
    SetRaceClockShade(slot, 255);
}

void RaceLifecycle::RefreshRaceClocks()
{
    RaceControlBar *bar = m_host.ClockBar();
    if (!bar)
        return;
    for (int slot : {RACE_CURRENT, RACE_NEXT}) {
        QLabel *label = bar->ClockLabel(slot);
        // Several ticks of 26 ms fall within one tenth of a second, so the text is often the same
        // as before and the label is then left alone.
        if (label->text() != RaceClockTexts[size_t(slot)])
            label->setText(RaceClockTexts[size_t(slot)]);
    }
    bar->Race2TimerFrame->setVisible(SecondClockShown);
}

void RaceLifecycle::ResetRaceClock(int slot)
{
    if (slot != RACE_CURRENT && slot != RACE_NEXT)
        return;
    RaceClockTexts[size_t(slot)] = QStringLiteral("00:00:00.0");
    ResetRaceClockShade(slot);
    RefreshRaceClocks();
}

void RaceLifecycle::ShowRaceClocksRunning(bool running)
{
    // Asking for running clocks while the timer is active changes nothing, so repeated calls do
    // not keep putting off the next tick.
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

// ---- Timers -----------------------------------------------------------------

void RaceLifecycle::TimerStateMachineTimer()
{
    // Stopped during the update, so that this timer cannot fire again if events run inside it. The
    // next step comes 250 ms after this one has ended, not after it began.
    TimerStateMachine->stop();
    m_host.UpdateRaceStatus();
    TimerStateMachine->start();
}

void RaceLifecycle::TimerDisplayTimer()
{
    TRaceEngine &engine = m_host.Engine();
    // One reading serves all slots, so two races shown together are measured at the same moment.
    const quint32 clock = m_host.RaceClock();
    TimerDisplay->stop();
    for (int slot = 0; slot < RACE_SLOT_COUNT; ++slot) {
        s_race_data &race = engine.RaceSlots[size_t(slot)];
        if (!race.racing)
            continue;
        const qint32 sinceStart = qint32(RaceClockElapsed(clock, race.start_time));
        if (slot < 2 && sinceStart > 0) {
            // A start given ahead of the clock shows 0 rather than a wrapped time.
            const qint32 shown = std::max<qint32>(0, sinceStart - race.start_offset);
            // With 12400 since the start and an offset of 400 the clock shows 12000. With only 300
            // since the start it shows 0.
            engine.LastRaceClockTime = shown;
            RaceClockTexts[size_t(slot)] = FormatTimeHMSTenths(quint32(shown));
            // The video clock gets the value before it is held at 0, so it can be negative while
            // the shown clock still stands at zero.
            if (slot == RACE_CURRENT) // follows start corrections for the finish video
                m_host.VideoRaceClock().Publish(qint64(sinceStart) - race.start_offset);
            // The level climbs through even seconds and falls through odd ones, so the pulse has
            // no jump where they meet. At 12400 the fraction is 400 * 255 / 1000 = 102 and the
            // level is 102; at 13400 the level is 255 - 102 = 153.
            const int fraction = (shown % 1000) * 255 / 1000;
            SetRaceClockShade(slot, (shown / 1000) % 2 == 0 ? fraction : 255 - fraction);
        }
    }
    // Only the shade goes back to full. The text is not touched, so a race that has stopped keeps
    // its last time on show.
    for (int slot = 0; slot < RACE_SLOT_COUNT; ++slot)
        if (!engine.RaceSlots[size_t(slot)].racing)
            ResetRaceClockShade(slot);
    engine.ApplyClockCorrections();
    RefreshRaceClocks();
    // The engine's flag decides whether there is another tick: once it is cleared, the clocks stop
    // after the present one.
    if (engine.DisplayTimerOn)
        TimerDisplay->start();
}

void RaceLifecycle::TimerEnterRaceTimer()
{
    // While the screen is hidden nothing is sent, but the timer ticks on, so the requests resume
    // by themselves once it is shown.
    if (!m_host.ScreenShown())
        return;
    TimerEnterRace->stop();
    m_host.Engine().SendEnterRaceRequests();
    TimerEnterRace->start();
}

void RaceLifecycle::TimerStartupSyncRunningTimer()
{
    // This timer ends itself when the engine reports the end of the sync; StopLifecycleTimers does
    // not touch it.
    if (m_host.Engine().CheckUnitSyncEnded(PlatformClock::now()))
        TimerStartupSyncRunning->stop();
}

void RaceLifecycle::TimerStartLineStartTimer()
{
    TRaceEngine &engine = m_host.Engine();
    // The value is read when the timer fires, not when it was started, so whoever starts the timer
    // must have set it and leave it in place until then.
    engine.StartFromStartLine(engine.StartLineStartValue);
}

void RaceLifecycle::TimerCheckpointStartTimer()
{
    TRaceEngine &engine = m_host.Engine();
    engine.StartFromCheckpoint(engine.CheckpointStartValue);
}

// Stops a gated race by itself once no lane is still awaited and more than 5000 of race time has
// passed since the latest finish. It looks through the shown grid at each tick and keeps no count
// between ticks.
void RaceLifecycle::TimerRaceFinishedTimer()
{
    TRaceEngine &engine = m_host.Engine();
    const s_race_data &current = engine.RaceSlots[RACE_CURRENT];
    // Only a race still running is stopped; one already stopped waits for the
    // state step to clear its racing flag.
    if (!engine.IsGated() || !current.racing || !IsRunningState(current.state))
        return;
    // The stop may wait for the hub while events run; this timer must not
    // fire into it and stop the race a second time.
    const bool wasActive = TimerRaceFinished->isActive();
    TimerRaceFinished->stop();
    const auto restart = qScopeGuard([this, wasActive] {
        if (wasActive)
            TimerRaceFinished->start();
    });
    // The offset is taken off as it is for the shown clock, so that this compares directly with
    // the times in the grid.
    const qint64 raceTime = RaceClockElapsed(m_host.RaceClock(), current.start_time) - current.start_offset;
    qint64 latest = 0;
    const RaceGridModel *grid = m_host.ShownGrid();
    for (int row = 0; row < grid->rowCount(); ++row) {
        // A lane counts as finished by its first time, whether or not it is enabled; times in
        // later columns are not looked at.
        if (TriggerRef finish = grid->object(row, RaceGridModel::ColFirstTime)) {
            latest = std::max<qint64>(latest, finish->time);
            continue;
        }
        const TriggerRef lane = grid->object(row, RaceGridModel::ColRecord);
        // A row without a time holds the race open only if its lane is enabled and not below the
        // start lane. With start lane 1, an empty lane 0 is passed over.
        if (lane && lane->lane >= 0 && lane->lane < LaneBoxCount && m_host.LaneEnabled(lane->lane) &&
            lane->lane >= engine.GetStartLane())
            return; // a lane is still running
    }
    // After a latest finish at 32000 the race still runs at 37000 and is stopped at the first tick
    // beyond that. With no finish at all and no lane awaited, latest stays 0 and the stop comes
    // once the race time is over 5000.
    if (raceTime - latest > 5000) {
        Statistic(QStringLiteral("Race Stop|Current|- All Lanes Finished"));
        StopCurrentRace(QStringLiteral("a"));
        m_host.EditFirstUnnamedRow();
    }
}

// ---- Soft buttons -------------------------------------------------------------

void RaceLifecycle::SoftButton1Click()
{
    TRaceEngine &engine = m_host.Engine();
    // Disabled before the waiting events run, so that a second press already in the queue cannot
    // start the same action inside this one. The other buttons do likewise.
    SoftButton1->setEnabled(false);
    SoftButton1->clearFocus();
    QCoreApplication::processEvents();
    // Looked up after the waiting events, as they may have started or ended the race.
    s_race_data &current = engine.RaceSlots[RACE_CURRENT];
    if (IsRunningState(current.state)) {
        // While the next race is under way the restart is not even offered, because RerunRace
        // resets both slots.
        if (!engine.RaceSlots[RACE_NEXT].racing &&
            Confirm(QStringLiteral("Are you sure you want to restart the current race?"),
                    QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes)) {
            // Set for the time of the rerun only: ClearClockFlags at the end of this branch drops
            // it with the other sent flags.
            if (s_unit_data *clock = ClockUnits[0])
                clock->flags |= UNIT_FLAG_AS_TRIGGER;
            Statistic(QStringLiteral("Race Rerun|Current"));
            // Logged before the reset, while the slot still holds the race that is being given up.
            if (vlmLog)
                vlmLog->LogRaceRerun(current, RACE_CURRENT, IsHubAnswering());
            RerunRace();
            engine.ClearTimeList(RACE_CURRENT);
            ResetRaceClock(RACE_CURRENT);
            m_host.ClearEntryCount();
            TRegForm->SetRFIDRestartID(-1);
            engine.RecountInOut();
            if (vlmDrovoraRaceInfoScreenForm)
                vlmDrovoraRaceInfoScreenForm->LoadRaceTimes();
            ClearClockFlags();
        }
    } else if (current.state == RACE_STATE_FINISHED && !m_host.SaveRunning()) {
        // While the race's save is written it is saved, not left behind: the
        // save moves the races on when it ends.
        if (Confirm(QStringLiteral(
                        "Are you sure you want to continue to the next race without saving the current race data?"),
                    QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes)) {
            Statistic(QStringLiteral("Race Delete"));
            m_host.AdvanceRaces();
        }
    }
    m_host.UpdateRaceStatus();
    SoftButton1->setEnabled(true);
}

void RaceLifecycle::SoftButton2Click()
{
    TRaceEngine &engine = m_host.Engine();
    SoftButton2->setEnabled(false);
    SoftButton2->clearFocus();
    QCoreApplication::processEvents();
    const quint8 state = engine.RaceSlots[RACE_CURRENT].state;
    if (state == RACE_STATE_ARMED) {
        engine.StartRace(RACE_CURRENT, 0, false);
        // The start may not go through, so the manual start type is set only if the slot has
        // really reached the start state.
        if (engine.RaceSlots[RACE_CURRENT].state == RACE_STATE_START)
            engine.SetRaceStartType(RACE_CURRENT, QStringLiteral("m"));
        Statistic(QStringLiteral("Race Start Manual|Current|- ") + engine.StartDeviceListText());
    } else if (IsRunningState(state)) {
        // The default answer is No, where the restart questions default to Yes, so accepting the
        // default here keeps the race running.
        if (Confirm(QStringLiteral("Are you sure you want to stop the race?"), QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No)) {
            Statistic(QStringLiteral("Race Stop Manual|Current"));
            StopRace();
            engine.SetRaceFinishType(RACE_CURRENT, QStringLiteral("m"));
            m_host.EditFirstUnnamedRow();
        }
    } else if (state >= RACE_STATE_FINISHED &&
               (engine.RaceType() == 1 || engine.RaceType() == 3 || engine.RaceType() == 5)) {
        // The race is over: a typed time is taken as a manual time.
        m_host.AddTriggerTimeClick();
    }
    m_host.UpdateRaceStatus();
    SoftButton2->setEnabled(true);
}

// Qt reports the second press of a double click as a double-click event instead of another press.
// That event copies the note left by the first click, and SoftButton3Click uses it to tell whether
// the coming click repeats a number already taken.
bool RaceLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    // Only Trigger's own double click is one click; the button's other
    // meanings (Save) and the other soft buttons act on every press.
    if (watched == SoftButton3 && event->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        m_triggerSecondPress = m_lastClickTriggered;
    // The base method returns false, so the event still reaches the button and its click arrives
    // as usual.
    return QObject::eventFilter(watched, event);
}

void RaceLifecycle::SoftButton3Click()
{
    // A typed time is the time of the click: taken before the events below run.
    const quint32 clickedAt = m_host.RaceClock();
    // Reading the mark also clears it, so it covers one click and cannot swallow a later press.
    const bool secondPressOfTrigger = std::exchange(m_triggerSecondPress, false);
    // Known before the events below run: the second press may arrive among them.
    // Only a press that took a typed number makes its double click one click:
    // two quick presses on an empty box are two finishers, both kept.
    const RaceControlBar *bar = m_host.ClockBar();
    const bool typed = bar && bar->EditID && !bar->EditID->text().trimmed().isEmpty();
    // Take a number typed and then a double click. The first click takes the number and sets this
    // to true, and the double-click event copies it to the mark. The second click finds the mark,
    // adds nothing and sets this to false, so a third press counts by itself.
    m_lastClickTriggered = IsRunningState(m_host.Engine().RaceSlots[RACE_CURRENT].state) && !IsGatedRaceType() &&
                           !secondPressOfTrigger && typed;
    SoftButton3->setEnabled(false);
    SoftButton3->clearFocus();
    QCoreApplication::processEvents();
    // Read again instead of reusing the state from above, since the events just handled may have
    // changed it.
    const quint8 state = m_host.Engine().RaceSlots[RACE_CURRENT].state;
    if (IsRunningState(state)) {
        if (!IsGatedRaceType() && !secondPressOfTrigger) {
            // If the click came at 10000 and the clock now reads 10120, the age passed on is 120.
            // The object lives to the end of this block, so it must be made before AddTypedID is
            // called.
            const InputEventAge::Handling click(qint64(m_host.RaceClock() - clickedAt));
            m_host.AddTypedID(-1);
        }
    } else if (state == RACE_STATE_FINISHED && !m_host.SaveRunning()) {
        // A click while the save is written is the same save.
        const QString message = TRegForm->UseMemberDataFile ? QString() : m_host.SaveSelectionMessage();
        // An empty message means that nothing holds the save back. With a member data file in use,
        // the host is not asked for one at all.
        if (!message.isEmpty()) {
            DialogGateway::message(message, QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning);
        } else {
            // The files are written off the screen's thread; the race moves
            // on once they are.
            m_host.SaveRace([this](bool saved) {
                if (!saved) {
                    // The race stays finished so that the user can save it again.
                    DialogGateway::message(QStringLiteral("The race could not be saved. Please check the data "
                                                          "folder and try again."),
                                           QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning);
                } else {
                    Statistic(QStringLiteral("Race Save"));
                    m_host.AdvanceRaces();
                    if (vlmSettingsForm)
                        vlmSettingsForm->RaceSavedThisRun = true;
                }
                // The update at the end of the click can run before the save is over, so its
                // outcome needs an update of its own.
                m_host.UpdateRaceStatus();
            });
        }
    }
    m_host.UpdateRaceStatus();
    SoftButton3->setEnabled(true);
}

void RaceLifecycle::ButtonStartNextRaceClick()
{
    // The Home and Alt shortcuts call this method directly, even while the button is hidden, so
    // the setting has to be checked here too.
    if (!TRegForm->SimultaneousRaces)
        return;
    TRaceEngine &engine = m_host.Engine();
    ButtonStartNextRace->setEnabled(false);
    ButtonStartNextRace->clearFocus();
    QCoreApplication::processEvents();
    const quint8 state = engine.RaceSlots[RACE_NEXT].state;
    if (state == RACE_STATE_ARMED) {
        engine.StartRace(RACE_NEXT, 0, false);
        if (engine.RaceSlots[RACE_NEXT].state == RACE_STATE_START)
            engine.SetRaceStartType(RACE_NEXT, QStringLiteral("m"));
        Statistic(QStringLiteral("Race Start Manual|Next|- ") + engine.StartDeviceListText());
    } else if (state >= RACE_STATE_START && state <= RACE_STATE_FINISHED) {
        // A next race that has finished can be rerun as well as one still running. In the states
        // outside this range and armed, the press only refreshes the status.
        if (DialogGateway::message(QStringLiteral("Are you sure you want to restart the second race?"), QString(),
                                   QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes,
                                   DialogGateway::Icon::Question) == QMessageBox::Yes)
            RerunNextRace();
    }
    m_host.UpdateRaceStatus();
    ButtonStartNextRace->setEnabled(true);
}

// ---- Stop and rerun -------------------------------------------------------------

// The finish type is set before the stop is logged, so that the activity log
// says how the race ended, as the race file does.
void RaceLifecycle::StopCurrentRace(const QString &finishType)
{
    // Tags read before the stop belong to the race. Taking them lets timers
    // and the network run (user input waits): a stop from there, while they
    // are taken, is this same stop.
    static bool stopping = false;
    TRaceEngine &engine = m_host.Engine();
    if (!engine.RaceRunning || stopping)
        return;
    s_race_data &current = engine.RaceSlots[RACE_CURRENT];
    const bool running = IsRunningState(current.state);
    // Taken before the waiting tags are handled, so the time spent on them is not added to the
    // race.
    if (current.racing)
        engine.CurrentStopTime = qint64(engine.RaceClock()) - current.start_time;
    {
        stopping = true;
        // The guard clears the flag however this block is left. If it stayed set, no later race
        // could be stopped.
        const auto done = qScopeGuard([] { stopping = false; });
        m_host.TakeWaitingTags();
    }
    // A race that was running on entry and no longer is has been ended by something that ran while
    // the tags were taken. Going on would give it a second finish type and log entry.
    if (!engine.RaceRunning || (running && !IsRunningState(current.state)))
        return; // ended meanwhile
    TRegForm->SetRFIDRestartID(-1);
    engine.ResetRFIDReaders();
    if (engine.RaceSlots[RACE_NEXT].racing)
        ClearTriggersInRace();
    // With the hub in use, the change of state is left to the exchange; without it the state is
    // set here.
    if (vlmSharedRaceForm)
        RaceHubExchanges().StopRace(current, 0, RACE_CURRENT);
    else
        current.state = RACE_STATE_FINISHED;
    engine.SetRaceFinishType(RACE_CURRENT, finishType);
    ClearUnitTriggerSequences();
    if (vlmLog)
        vlmLog->LogRaceStopped(current, RACE_CURRENT, IsHubAnswering());
    ClearClockFlags();
    // The last finisher's line gives way to the final time on the clock unit.
    engine.LatestPlacedFinisher.reset();
    if (FinishVideoLinks.FinishCapture)
        FinishVideoLinks.FinishCapture();
}

void RaceLifecycle::StopRace()
{
    StopCurrentRace(QStringLiteral("m"));
}

void RaceLifecycle::RerunRace()
{
    if (FinishVideoLinks.StopStreaming)
        FinishVideoLinks.StopStreaming();
    // Rerunning the current race gives up the next one too. Both slots are reset before the gun is
    // armed for the current race, or the reset would undo the arming.
    ResetRaceSlot(RACE_NEXT);
    ResetRaceSlot(RACE_CURRENT);
    ClearStartDevicesArmed();
    m_host.Engine().ArmGun(RACE_CURRENT, true, true);
    // Written after the reset and the arming, so that it does not record the race as it stood
    // before the rerun.
    m_host.WriteRecoveryFile();
    // The start and finish types went with the reset: the title drops them.
    m_host.UpdateRaceCaption();
}

void RaceLifecycle::ResetRaceSlot(int slot)
{
    TRaceEngine &engine = m_host.Engine();
    if (!engine.RaceRunning || slot < 0 || slot >= RACE_SLOT_COUNT)
        return;
    if (engine.RaceSlots[RACE_NEXT].racing)
        ClearTriggersInRace();
    if (vlmSharedRaceForm)
        RaceHubExchanges().ResetRace(engine.RaceSlots[size_t(slot)], 0, slot);
    if (slot == RACE_CURRENT) {
        ClearUnitTriggerSequences();
        engine.IgnoreBoxChecked = false;
        engine.IgnoreLaneUnits = false;
        engine.IgnorePressed = false;
    } else if (!engine.RaceSlots[RACE_CURRENT].racing) {
        // The marks belong to the units and not to a slot. Resetting the next race therefore
        // leaves them alone while the current race is racing, as that race would lose its marks
        // too.
        ClearUnitTriggerSequences();
    }
}

void RaceLifecycle::RerunNextRace()
{
    TRaceEngine &engine = m_host.Engine();
    s_race_data &next = engine.RaceSlots[RACE_NEXT];
    Statistic(QStringLiteral("Race Rerun|Next"));
    if (vlmLog)
        vlmLog->LogRaceRerun(next, RACE_NEXT, IsHubAnswering());
    // Unlike RerunRace this resets one slot only: the current race keeps its slot, its time list
    // and its clock.
    ResetRaceSlot(RACE_NEXT);
    ClearStartDevicesArmed();
    engine.ArmGun(RACE_NEXT, true, true);
    engine.ClearTimeList(RACE_NEXT);
    ResetRaceClock(RACE_NEXT);
}

// ---- Keyboard shortcuts -------------------------------------------------------

bool RaceLifecycle::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    const TRaceEngine &engine = m_host.Engine();
    const quint8 currentState = engine.RaceSlots[RACE_CURRENT].state;
    const s_race_data &next = engine.RaceSlots[RACE_NEXT];
    bool taken = false;
    if (key == Qt::Key_Shift) {
        // With a race running, Shift takes the typed number and returns at once, so the Ctrl and
        // Alt checks at the end are not reached.
        if (engine.RaceRunning) {
            m_host.AddTypedID(-1);
            return true;
        }
    } else if (key == Qt::Key_End) {
        // The test is needed because SoftButton2Click starts an armed race: without it, End could
        // start a race as well as stop one.
        if (IsRunningState(currentState)) {
            SoftButton2Click();
            taken = true;
        }
    } else if (key == Qt::Key_Home) {
        // Home restarts the current race, or the next one if that is already racing, since
        // SoftButton1Click refuses a restart then.
        if (IsRunningState(currentState)) {
            if (!next.racing)
                SoftButton1Click();
            else if (next.state >= RACE_STATE_START && next.state <= RACE_STATE_FINISHED)
                ButtonStartNextRaceClick();
            taken = true;
        }
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F11) {
        // F1 gives 1 and F11 gives 11, while Shift passes -1 to take the number from the typed
        // text.
        m_host.AddTypedID(key - Qt::Key_F1 + 1);
        taken = true;
    } else if (key == Qt::Key_F12) {
        m_host.EditFirstUnnamedRow();
        taken = true;
    }

    // Ctrl and Alt act whatever the key.
    const s_race_data &current = engine.RaceSlots[RACE_CURRENT];
    // Reads the slot itself and not the copy made at the top, as a key handled above may have
    // changed the state. Only an armed race is accepted, so Ctrl can start a race but not stop
    // one.
    if ((shift & Qt::ControlModifier) && current.state == RACE_STATE_ARMED) {
        SoftButton2Click();
        taken = true;
    } else if ((shift & Qt::AltModifier) && !(shift & Qt::ControlModifier) &&
               (current.racing || current.state == RACE_STATE_FINISHED) &&
               engine.RaceSlots[RACE_NEXT].state == RACE_STATE_ARMED) {
        // Reached only when the current race is racing or finished, so Alt cannot start the next
        // race ahead of it. With Ctrl held as well, Alt has no effect.
        ButtonStartNextRaceClick();
        taken = true;
    }
    return taken;
}

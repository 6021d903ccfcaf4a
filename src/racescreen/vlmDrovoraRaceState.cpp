// The race state machine of the race screen: one step of every slot each
// 250 ms, the units-ready test, the running race clocks, and putting lane
// units into the race and taking them out.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/TimeText.h"
#include "platform/PlatformClock.h"
#include "race/RFIDReaderLinks.h"
#include "radio/RadioMessageCodes.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/xbee.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRaceUnits, "velmora.race.units", QtWarningMsg)

namespace {

bool SendEmpty(const s_unit_data *unit, quint8 code)
{
    return xbee_send_empty_message(&xbee_send_port, unit->serial, unit->MY_address, unit->address64.data(), code, 0);
}

bool ClockSynced(const s_unit_data *unit)
{
    return unit->flags & UNIT_FLAG_CLOCK_SYNCED;
}

} // namespace

void TvlmDrovoraForm::CreateLifecycleControls()
{
    SoftButton1 = new TClickImage(this);
    SoftButton2 = new TClickImage(this);
    SoftButton3 = new TClickImage(this);
    ButtonStartNextRace = new TClickImage(this);
    ButtonStartNextRace->hide();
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

void TvlmDrovoraForm::StepRaceStates()
{
    s_race_data &current = RaceSlots[RACE_CURRENT];

    // 1. The start-ignore period after a start.
    if (!IgnoreBoxChecked) {
        const int slot = current.racing ? RACE_CURRENT : RaceSlots[RACE_NEXT].racing ? RACE_NEXT : -1;
        if (slot < 0) {
            IgnoreLaneUnits = false;
            IgnorePicture = 0;
        } else {
            const qint64 period = qint64(TRegForm->StartIgnorePeriod) * 1000;
            const qint64 elapsed = RaceClockElapsed(RaceClock(), RaceSlots[size_t(slot)].start_time);
            if (period != 0 && elapsed <= period) {
                if (!IgnoreLaneUnits) {
                    IgnoreLaneUnits = true;
                    IgnorePicture = 1;
                }
            } else if (IgnoreLaneUnits && !IgnorePressed) {
                IgnoreLaneUnits = false;
                IgnorePicture = 0;
            }
        }
    }

    // 2. One step of every slot.
    bool checkpointNotSynced = false;
    for (const s_checkpoint &cp : Checkpoints)
        checkpointNotSynced = checkpointNotSynced || (cp.in_use && !cp.time_synced);
    for (int slot = 0; slot < RACE_SLOT_COUNT; ++slot) {
        s_race_data &race = RaceSlots[size_t(slot)];
        switch (race.state) {
        case RACE_STATE_SETUP:
            ResetRaceClock(slot);
            race.racing = false;
            if (AreUnitsReady())
                race.state = RACE_STATE_IDLE;
            break;
        case RACE_STATE_IDLE:
            race.racing = false;
            ArmGun(slot, false, false);
            if (!checkpointNotSynced) {
                if (slot == RACE_CURRENT)
                    race.state = RACE_STATE_ARMED;
                else if (slot == RACE_NEXT && (current.racing || IsRaceOver(current.state)))
                    race.state = RACE_STATE_ARMED;
            }
            break;
        case RACE_STATE_ARMED:
            if (checkpointNotSynced)
                race.state = RACE_STATE_IDLE;
            ArmGun(slot, false, false);
            break;
        case RACE_STATE_START:
            race.state = RACE_STATE_IN_PROGRESS;
            [[fallthrough]];
        case RACE_STATE_IN_PROGRESS:
            race.racing = true;
            ArmGun(slot, false, false);
            break;
        default:
            race.racing = false;
            break;
        }
    }

    // 3. and 4. A race runs: the periodic work switches over.
    bool running = false;
    for (const s_race_data &race : RaceSlots)
        running = running || race.racing;
    RaceRunning = running;
    DisplayTimerOn = running;
    TimeSyncRequestOn = !running;
    RaceEnterRequestOn = running;
    RaceExitRequestOn = !running;
    AreYouThereOn = !running && !TRegForm->UseRFIDRaceScreenAsCheckpoint;
    CheckpointBoxesEnabled = !running;
    SaveFileTimerOn = running;
    if (running && !TimerDisplay->isActive()) {
        TimerDisplay->start();
    } else if (!running) {
        TimerDisplay->stop();
        // Its last tick may have left a clock at a shade of its pulse.
        for (int slot : {RACE_CURRENT, RACE_NEXT})
            if (RaceClockShades[size_t(slot)] != 255)
                ResetRaceClockShade(slot);
    }

    // 5. to 7. Controls that follow CURRENT's state.
    LaneBoxesEnabled = current.state <= RACE_STATE_ARMED;
    BlanketPanelShown = current.state == RACE_STATE_FINISHED && !TimeLists[0].isEmpty();
    SetupButtonShown = current.state < RACE_STATE_START;
    switch (current.start_source) {
    case 2:
    case 4:
        StartIndicator = 1;
        break;
    case 3:
    case 5:
        StartIndicator = 2;
        break;
    default:
        StartIndicator = 0;
        break;
    }
}

bool TvlmDrovoraForm::AreUnitsReady()
{
    // 1. Units still to be claimed hold everything back.
    bool waiting = false;
    for (s_unit_data &u : UnitTable) {
        if (u.state != UNIT_STATE_WAITING)
            continue;
        waiting = true;
        if (u.claim_countdown <= 0) {
            SendYouAreMine(&xbee24_wanted, &u);
            u.claim_countdown = 3;
        }
    }
    if (waiting)
        return false;

    // 2. The units the race type needs.
    bool ready = true;
    bool syncAsked = false;
    const int type = RaceType();
    switch (type) {
    case 0:
    case 1:
    case 3:
    case 4: {
        const bool sprints = type == 0;
        for (int order = GetStartLane() - 1; order <= GetLaneCount(); ++order)
            if (order >= 0 && order < int(LaneGateUnits.size()) && !LaneGateUnits[size_t(order)] && sprints)
                ready = false;
        for (s_unit_data *gate : LaneGateUnits) {
            if (!gate)
                continue;
            if (gate->state == UNIT_STATE_NOT_CONNECTED) {
                SendEmpty(gate, MSG_ARE_YOU_THERE);
                if (sprints)
                    ready = false;
                syncAsked = false;
                break;
            }
            if (gate->state == UNIT_STATE_DISABLED)
                continue;
            if (!ClockSynced(gate)) {
                if (sprints)
                    ready = false;
            } else if (!(gate->flags & UNIT_FLAG_IN_RACE) && !UnitSyncActive && gate->race_countdown == 0) {
                gate->race_countdown = 3;
                syncAsked = true;
            }
        }
        break;
    }
    case 2: {
        for (int p = GetStartLane(); p <= GetLaneCount() - 1; ++p)
            if (p < 0 || p >= int(TriggerUnits.size()) || !TriggerUnits[size_t(p)])
                ready = false;
        if (ready)
            for (s_unit_data *trigger : TriggerUnits)
                if (trigger && !ClockSynced(trigger))
                    ready = false;
        break;
    }
    default:
        break;
    }

    // 3. A gate that left the race is brought back by a unit clock synchronisation.
    if (syncAsked && !UnitSyncActive) {
        UnitSyncAsked = true;
        StartUnitSync();
    }

    // 4. The start devices.
    if (ready) {
        for (s_unit_data *device : StartDeviceUnits) {
            if (!device || ClockSynced(device))
                continue;
            if (device->state == UNIT_STATE_NOT_CONNECTED) {
                SendEmpty(device, MSG_ARE_YOU_THERE);
                ready = false;
                break;
            }
            if (device->state != UNIT_STATE_LOST)
                ready = false;
        }
    }
    return ready;
}

void TvlmDrovoraForm::TimerDisplayTimer()
{
    const quint32 clock = RaceClock();
    TimerDisplay->stop();
    for (int slot = 0; slot < RACE_SLOT_COUNT; ++slot) {
        s_race_data &race = RaceSlots[size_t(slot)];
        if (!race.racing)
            continue;
        const qint32 sinceStart = qint32(RaceClockElapsed(clock, race.start_time));
        if (slot < 2 && sinceStart > 0) {
            // A start given ahead of the clock shows 0 rather than a wrapped time.
            const qint32 shown = std::max<qint32>(0, sinceStart - race.start_offset);
            LastRaceClockTime = shown;
            RaceClockTexts[size_t(slot)] = FormatTimeHMSTenths(quint32(shown));
            if (slot == RACE_CURRENT) // follows start corrections for the finish video
                VideoRaceClock.Publish(qint64(sinceStart) - race.start_offset);
            const int fraction = (shown % 1000) * 255 / 1000;
            SetRaceClockShade(slot, (shown / 1000) % 2 == 0 ? fraction : 255 - fraction);
        }
    }
    // The readers' tag times follow CURRENT's corrected start.
    if (RaceSlots[RACE_CURRENT].clock_correction != 0 && RFIDReaderLinks.ShiftStartTime)
        RFIDReaderLinks.ShiftStartTime(RaceSlots[RACE_CURRENT].clock_correction);
    for (int slot = 0; slot < RACE_SLOT_COUNT; ++slot) {
        s_race_data &race = RaceSlots[size_t(slot)];
        if (race.racing) {
            race.start_time -= race.clock_correction;
        } else {
            ResetRaceClockShade(slot);
        }
        race.clock_correction = 0;
    }
    RefreshRaceClocks();
    if (DisplayTimerOn)
        TimerDisplay->start();
}

void TvlmDrovoraForm::TimerEnterRaceTimer()
{
    if (!isVisible())
        return;
    TimerEnterRace->stop();
    if (!UnitSyncActive) {
        for (s_unit_data *gate : LaneGateUnits) {
            if (!gate || gate->serial == UNIT_SERIAL_NONE || gate->state == UNIT_STATE_NOT_CONNECTED ||
                !(gate->flags & UNIT_FLAG_IN_USE))
                continue;
            const bool inRace = (gate->flags & UNIT_FLAG_IN_RACE) && (gate->flags & UNIT_FLAG_SYNC_RECEIVED);
            if (!inRace && gate->race_countdown <= 0)
                SendEnterRace(gate);
        }
    }
    const bool racing = RaceSlots[RACE_CURRENT].racing || RaceSlots[RACE_NEXT].racing;
    for (s_unit_data *trigger : TriggerUnits) {
        if (!trigger || trigger->race_countdown != 0)
            continue;
        trigger->race_countdown = 1;
        const bool inRace = trigger->flags & UNIT_FLAG_IN_RACE;
        if (racing && !inRace) {
            trigger->sleep_countdown = 2;
            SendEmpty(trigger, MSG_RACE_START);
        } else if (!racing && inRace) {
            trigger->sleep_countdown = 2;
            SendEmpty(trigger, MSG_RACE_STOP);
        }
    }
    TimerEnterRace->start();
}

void TvlmDrovoraForm::TimerStartupSyncRunningTimer()
{
    const QDateTime now = PlatformClock::now();
    if (UnitSyncRunning) {
        LastSyncSeen = now;
        return;
    }
    if (!LastSyncSeen.isValid() || LastSyncSeen.secsTo(now) >= 1) {
        UnitSyncActive = false;
        TimerStartupSyncRunning->stop();
        // The gates take triggers again from here on.
        qCInfo(lcRaceUnits) << "unit synchronisation ended";
    }
}

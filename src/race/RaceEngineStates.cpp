// The race state machine: one step of every slot, the units-ready test, the
// lane units entering and leaving the race, and the start corrections the
// units report.

#include "race/RaceEngine.h"

#include "core/Registry.h"
#include "race/RFIDReaderLinks.h"
#include "radio/RadioMessageCodes.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"

#include <QLoggingCategory>

// The threshold is warning, so the info line at the end of a unit synchronisation appears only
// when logging rules enable it.
Q_LOGGING_CATEGORY(lcRaceUnits, "velmora.race.units", QtWarningMsg)

// Set by the reader screens; the engine starts and shifts the readers through it.
s_rfid_reader_links RFIDReaderLinks;

namespace {

bool SendEmpty(const s_unit_data *unit, quint8 code)
{
    return xbee_send_empty_message(&xbee_send_port, unit->serial, unit->MY_address, unit->address64.data(), code, 0);
}

// Are You There to a unit not heard yet, paced by its connect countdown: the
// test runs at every state step, and each answer clears the send queue.
void AskIfThere(s_unit_data *unit)
{
    // AreUnitsReady paces its claim messages with this same countdown, so a unit is not asked
    // again until the 3 set below has run down.
    if (unit->claim_countdown > 0)
        return;
    SendEmpty(unit, MSG_ARE_YOU_THERE);
    unit->claim_countdown = 3;
}

bool ClockSynced(const s_unit_data *unit)
{
    return unit->flags & UNIT_FLAG_CLOCK_SYNCED;
}

} // namespace

quint32 TRaceEngine::RaceClock() const
{
    return TvlmSharedRaceForm::GetMSecClock();
}

// Runs one step for all slots and then derives the engine's switches from the result. The order
// matters: the slot loop settles each racing flag before the flags are summed up, while the ignore
// period at the top still sees them as they stood before this step.
void TRaceEngine::StepRaceStates()
{
    s_race_data &current = RaceSlots[RACE_CURRENT];

    // 1. The start-ignore period after a start.
    if (!IgnoreBoxChecked) {
        // CURRENT goes first if both races run. With no race running the ignoring ends at once,
        // even while IgnorePressed is set.
        const int slot = current.racing ? RACE_CURRENT : RaceSlots[RACE_NEXT].racing ? RACE_NEXT : -1;
        if (slot < 0) {
            IgnoreLaneUnits = false;
            IgnorePicture = 0;
        } else {
            // The setting is in seconds and the clock in milliseconds: 10 becomes 10000, and an
            // elapsed time of exactly 10000 is still ignored. A period of 0 never starts the
            // ignoring by itself. Once the period is over, IgnorePressed keeps an ignoring that is
            // already on.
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
    // One checkpoint in use without synchronised time is enough to keep slots from being armed,
    // and to send armed ones back to idle below.
    for (const s_checkpoint &cp : Checkpoints)
        checkpointNotSynced = checkpointNotSynced || (cp.in_use && !cp.time_synced);
    for (int slot = 0; slot < RACE_SLOT_COUNT; ++slot) {
        s_race_data &race = RaceSlots[size_t(slot)];
        switch (race.state) {
        case RACE_STATE_SETUP:
            if (Screen)
                Screen->ResetRaceClock(slot);
            race.racing = false;
            // This is more than a test: it may send radio messages and ask for a synchronisation.
            // It runs once for each slot in setup, and the countdowns in the units keep those
            // calls from repeating the messages.
            if (AreUnitsReady())
                race.state = RACE_STATE_IDLE;
            break;
        case RACE_STATE_IDLE:
            race.racing = false;
            ArmGun(slot, false, false);
            if (!checkpointNotSynced) {
                // NEXT may be armed only when CURRENT is racing or over, so two waiting races are
                // not armed together. QUEUED has no branch here and stays idle.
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
            // The start state lasts a single step; falling through sets racing in that same step.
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
    // A single racing slot is enough to switch everything below. Time synchronisation and exit
    // requests run only between races, enter requests and periodic saving only during one.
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
    if (Screen)
        Screen->ShowRaceClocksRunning(running);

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

// Answers whether a slot may leave setup and, on the way, pushes the units towards being ready.
// Units still to be claimed end the call early, and start devices are looked at only when the lane
// units already pass, so messages go out in stages.
bool TRaceEngine::AreUnitsReady()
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
        // Only type 0 makes the gates a condition. The other types in this branch still ask silent
        // gates and bring back gates that left the race, but do not wait for them.
        const bool sprints = type == 0;
        // Both ends are included: start lane 1 with 8 lanes checks positions 0 to 8. A position
        // outside the table is skipped here, whereas the trigger check below counts it as missing.
        for (int order = GetStartLane() - 1; order <= GetLaneCount(); ++order)
            if (order >= 0 && order < int(LaneGateUnits.size()) && !LaneGateUnits[size_t(order)] && sprints)
                ready = false;
        for (s_unit_data *gate : LaneGateUnits) {
            if (!gate)
                continue;
            // The loop ends at the first gate not yet heard, so one gate is asked at a time. A
            // synchronisation wanted by gates before it is put off, as it would run without this
            // gate.
            if (gate->state == UNIT_STATE_NOT_CONNECTED) {
                AskIfThere(gate);
                if (sprints)
                    ready = false;
                syncAsked = false;
                break;
            }
            if (gate->state == UNIT_STATE_DISABLED)
                continue;
            // A gate without a synchronised clock holds back type 0. One that is synchronised but
            // out of the race asks for a new synchronisation, at most once per countdown.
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
        // Start lane 1 with 8 lanes needs triggers at positions 1 to 7.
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
        if (Screen)
            Screen->StartUnitSync();
    }

    // 4. The start devices.
    if (ready) {
        // A device without a synchronised clock holds the race back, unless it is marked lost: a
        // lost device must not block the start for good.
        for (s_unit_data *device : StartDeviceUnits) {
            if (!device || ClockSynced(device))
                continue;
            if (device->state == UNIT_STATE_NOT_CONNECTED) {
                AskIfThere(device);
                ready = false;
                break;
            }
            if (device->state != UNIT_STATE_LOST)
                ready = false;
        }
    }

    // 5. Start times arrive on the hub's clock: no race is armed before its
    // offset is known (the race screen says so meanwhile).
    if (IsHubClockAwaited())
        ready = false;
    return ready;
}

// The readers get the correction first, because the loop then sets it to 0 so that it is applied
// once. A racing slot that started at 10000 with a correction of 250 now starts at 9750; in a slot
// that is not racing the correction is dropped.
void TRaceEngine::ApplyClockCorrections()
{
    // The readers' tag times follow CURRENT's corrected start.
    if (RaceSlots[RACE_CURRENT].clock_correction != 0 && RFIDReaderLinks.ShiftStartTime)
        RFIDReaderLinks.ShiftStartTime(RaceSlots[RACE_CURRENT].clock_correction);
    for (s_race_data &race : RaceSlots) {
        if (race.racing)
            race.start_time -= race.clock_correction;
        race.clock_correction = 0;
    }
}

void TRaceEngine::SendEnterRaceRequests()
{
    // Gates are left alone during a unit synchronisation; the triggers further down are handled
    // regardless.
    if (!UnitSyncActive) {
        for (s_unit_data *gate : LaneGateUnits) {
            if (!gate || gate->serial == UNIT_SERIAL_NONE || gate->state == UNIT_STATE_NOT_CONNECTED ||
                !(gate->flags & UNIT_FLAG_IN_USE))
                continue;
            // Both flags are needed: a gate in the race that has not received the synchronisation
            // is asked to enter again.
            const bool inRace = (gate->flags & UNIT_FLAG_IN_RACE) && (gate->flags & UNIT_FLAG_SYNC_RECEIVED);
            if (!inRace && gate->race_countdown <= 0)
                SendEnterRace(gate);
        }
    }
    const bool racing = RaceSlots[RACE_CURRENT].racing || RaceSlots[RACE_NEXT].racing;
    for (s_unit_data *trigger : TriggerUnits) {
        if (!trigger || trigger->race_countdown != 0)
            continue;
        // Set even when nothing is sent, so each trigger is compared at most once per countdown. A
        // message goes out only when its race flag disagrees with the engine.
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
}

// Reports the end only after a full second without a running synchronisation: 0.9 seconds counts
// as 0 and gives false, so a short pause does not end it. If none was ever seen running, it ends
// at once. LastSyncSeen is kept, so later calls return true again until another synchronisation
// runs.
bool TRaceEngine::CheckUnitSyncEnded(const QDateTime &now)
{
    if (UnitSyncRunning) {
        LastSyncSeen = now;
        return false;
    }
    if (LastSyncSeen.isValid() && LastSyncSeen.secsTo(now) < 1)
        return false;
    UnitSyncActive = false;
    // The gates take triggers again from here on.
    qCInfo(lcRaceUnits) << "unit synchronisation ended";
    return true;
}

// Arming the start devices with the race ids, checking a start device's start
// message, and starting a race from this computer, the start line or a
// checkpoint.

#include "race/RaceEngine.h"

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "race/FinishVideoLinks.h"
#include "race/RFIDReaderLinks.h"
#include "race/RaceHubExchanges.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioScreenLinks.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"

#include <QCoreApplication>

namespace {

// Both ids are cut to this length before they are compared, so whatever follows the first 19 bytes
// cannot make two ids differ.
constexpr int RaceIdCompared = 19; // number and date of a race id
constexpr int RaceArmIdBytes = 30;

bool SendToUnit(const s_unit_data *unit, quint8 code, const QByteArray &payload)
{
    return xbee_send_message(&xbee_send_port, unit->serial, unit->MY_address, unit->address64.data(), code, 0,
                             int(payload.size()), reinterpret_cast<const uint8_t *>(payload.constData()));
}

// The value names the race the answer is about: 0 for CURRENT, 1 for NEXT. ArmGun also sends 3
// while the race is on hold.
void SendStartTriggerReceived(const s_unit_data *unit, quint8 value)
{
    SendToUnit(unit, MSG_START_TRIGGER_RECEIVED, QByteArray(1, char(value)));
}

// The race byte, then the id's number and date, zero-filled to 30 bytes.
QByteArray RaceArmPayload(quint8 raceByte, const QByteArray &raceId)
{
    // The payload is 31 bytes at whatever id length. At most 19 id bytes follow the race byte, so
    // at least 11 zero bytes close it and the copy below cannot run past the end.
    QByteArray payload(1 + RaceArmIdBytes, '\0');
    payload[0] = char(raceByte);
    const QByteArray id = raceId.left(RaceIdCompared);
    std::copy(id.begin(), id.end(), payload.begin() + 1);
    return payload;
}

void LogText(const QString &text)
{
    if (vlmLog)
        vlmLog->LogText(text);
}

// An id as compared: up to its first zero byte, filled up with blanks and cut to 19.
QByteArray ComparedId(const QByteArray &id)
{
    const int end = id.indexOf('\0');
    QByteArray text = end < 0 ? id : id.left(end);
    // Without the blanks a short id would not equal its padded form: an id of 16 characters gets 3
    // blanks. Both sides of a comparison must therefore go through this function.
    if (text.size() < RaceIdCompared)
        text.append(QByteArray(RaceIdCompared - text.size(), ' '));
    return text.left(RaceIdCompared);
}

// The display clock sends its texts afresh.
void ClearClockSentFlags()
{
    // Only the first clock role is touched, and an empty role is passed over.
    if (s_unit_data *clock = ClockUnits[0])
        clock->flags &=
            ~(UNIT_FLAG_ARMED | UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_AS_TRIGGER | UNIT_FLAG_END_GATE);
}

// Start device 1 gives 2, or 4 for a gun start; device 2 gives 3, or 5. RaceStartCheck reads these
// numbers back to tell which device started CURRENT, so the two must change together.
quint8 StartSource(int device, bool gunKind)
{
    return quint8(device == 1 ? (gunKind ? 4 : 2) : (gunKind ? 5 : 3));
}

bool IsStartedState(quint8 state)
{
    // This relies on the numeric order of the race states: each state from armed up to in progress
    // passes, both ends included.
    return state >= RACE_STATE_ARMED && state <= RACE_STATE_IN_PROGRESS;
}

} // namespace

// Meant to be called again and again: the countdowns on each device space out the messages, and a
// device that cannot be armed yet is skipped until a later call. `armAlways` passes over the sleep
// and clock tests, while `force` only repeats the confirmation of a running race to a device
// already flagged as armed. The result is true in each case and does not tell whether a message
// went out.
bool TRaceEngine::ArmGun(int slot, bool force, bool armAlways)
{
    const s_race_data &current = RaceSlots[RACE_CURRENT];
    const s_race_data &next = RaceSlots[RACE_NEXT];
    const bool simultaneous = TRegForm->SimultaneousRaces;

    auto sendArm = [this](s_unit_data *device, quint8 raceByte, const s_race_data &race, const QString &sentLine,
                          const QString &logLine) {
        const QByteArray id = RaceIdText(race);
        const QByteArray payload = RaceArmPayload(raceByte, id);
        RadioLinks.log(sentLine);
        const QString idText = QString::fromLatin1(id);
        // The arm message itself goes out on each call of this lambda; only the log line is held
        // back, so that repeats for the same race on an armed device do not fill the log.
        if (!(device->flags & UNIT_FLAG_ARMED) || idText != LastArmedRaceId) {
            LastArmedRaceId = idText;
            LogText(logLine + idText);
        }
        SendToUnit(device, MSG_RACE_ARM, payload);
    };
    // For a race that already runs, the device gets the start confirmation instead of a new arm
    // message. Without `force`, a device flagged as armed is left alone.
    auto confirmRacing = [force](s_unit_data *device, quint8 raceByte, const QString &armedLine) {
        if (!force && (device->flags & UNIT_FLAG_ARMED))
            return;
        if (device->race_countdown > 0)
            return;
        device->race_countdown = 3;
        SendStartTriggerReceived(device, raceByte);
        // Older firmware never reports its armed state itself.
        if (device->version < 118) {
            RadioLinks.log(armedLine);
            device->flags |= UNIT_FLAG_ARMED;
        }
    };

    // Only the first two start-device roles are armed, the same two that RaceStartCheck accepts a
    // start from.
    for (int i = 0; i < 2; ++i) {
        s_unit_data *device = StartDeviceUnits[size_t(i)];
        if (!device)
            continue;
        if (!armAlways) {
            if (device->flags & UNIT_FLAG_SLEEPING)
                continue;
            // A device's start time is converted with its clock offset, so a device without a
            // synchronised clock is not armed. The time is asked for and the device waits for a
            // later call.
            if (!(device->flags & UNIT_FLAG_CLOCK_SYNCED)) {
                SendTimeRequests();
                continue;
            }
        }
        // The hold comes before the slot branches, so no race is armed or confirmed while it
        // lasts.
        if (RaceOnHold) {
            if (device->race_countdown > 0)
                continue;
            device->race_countdown = 3;
            SendStartTriggerReceived(device, 3);
            continue;
        }
        if (slot == RACE_CURRENT && (armAlways || !current.racing)) {
            // A race already running is not armed again, and a device still counting down from its
            // last message gets no second one.
            if (current.racing || device->race_countdown > 0)
                continue;
            device->race_countdown = 3;
            sendArm(device, 0, current, QStringLiteral("Arm current sent"), QStringLiteral("Arming current race: "));
        } else if (slot == RACE_NEXT && !next.racing && simultaneous) {
            // NEXT is armed only behind a CURRENT race that runs or is over; otherwise a start
            // could reach NEXT before CURRENT has begun.
            if (!(current.racing || IsRaceOver(current.state)))
                continue;
            // The start device is left to CURRENT until more than 5000 has passed on the race
            // clock. With a registered start of 100000, a clock of 105000 is still skipped and
            // 105001 goes on. The unsigned subtraction stays right when the clock wraps past its
            // largest value.
            if (qint32(RaceClock() - quint32(current.start_registered)) <= 5000)
                continue;
            if (device->race_countdown > 0)
                continue;
            device->race_countdown = 3;
            sendArm(device, 1, next, QStringLiteral("Arm next sent"), QStringLiteral("Arming next race: "));
        } else if (slot == RACE_NEXT && next.racing && simultaneous) {
            confirmRacing(device, 1, QStringLiteral("Gun armed [ArmGun RACE_NEXT]"));
        } else if (slot == RACE_CURRENT && current.racing && !simultaneous) {
            confirmRacing(device, 0, QStringLiteral("Gun armed [ArmGun RACE_CURRENT]"));
        }
    }

    // The trigger tone of every start-device role follows the setting while a race runs.
    for (s_unit_data *device : StartDeviceUnits) {
        if (!device)
            continue;
        const bool toneOn = device->flags & UNIT_FLAG_END_GATE;
        const bool toneAcknowledged = device->flags & UNIT_FLAG_SHORT_RANGE;
        // -1 means the device already reports what is wanted. A tone that is on but not
        // acknowledged gives 1 again while a race runs with the setting on, so the message is
        // repeated until both flags agree.
        int wanted = -1;
        if (TRegForm->TriggerTone && RaceRunning) {
            if (!(toneOn && toneAcknowledged))
                wanted = 1;
        } else if (!(!toneOn && toneAcknowledged)) {
            wanted = 0;
        }
        if (wanted < 0 || (device->flags & UNIT_FLAG_SLEEPING))
            continue;
        device->sleep_countdown = 3;
        // The settle countdown keeps the tone message from being sent again on each call; the
        // sleep countdown above is renewed even when nothing is sent.
        if (device->settle_countdown <= 0) {
            device->settle_countdown = 1;
            SendToUnit(device, MSG_SET_TRIGGER_TONE, QByteArray(1, char(wanted)));
        }
    }
    return true;
}

QString TRaceEngine::StartDeviceListText() const
{
    QStringList names;
    for (const s_unit_data *device : StartDeviceUnits)
        if (device)
            names << GetUnitTypeName(device->type) + QStringLiteral("[%1]").arg(device->serial);
    return names.isEmpty() ? QStringLiteral("No Start Devices") : names.join(QStringLiteral(", "));
}

void TRaceEngine::SetRaceStartType(int slot, const QString &type)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return;
    s_race_data &race = RaceSlots[size_t(slot)];
    const bool changed = race.start_type != type;
    race.start_type = type;
    if (Screen)
        Screen->UpdateRaceCaption();
    // The type is known only once the start was taken, after the start wrote
    // the recovery file: written again, a recovered race keeps it.
    if (changed && race.racing && Screen)
        Screen->WriteRecoveryFile();
}

void TRaceEngine::SetRaceFinishType(int slot, const QString &type)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return;
    RaceSlots[size_t(slot)].finish_type = type;
    if (Screen)
        Screen->UpdateRaceCaption();
}

// Takes a start in steps: find the device, bring its time onto the race clock, match the id with
// CURRENT and then NEXT, and answer the device. False comes back only for a null unit or one that
// holds neither of the first two start-device roles; a start that was refused or held still
// returns true.
bool TRaceEngine::RaceStartCheck(s_unit_data *unit, const QByteArray &raceId, quint32 unitStart, quint32 startKind,
                                 quint8 selector, quint32)
{
    if (!unit)
        return false;
    DisarmStartDevices();
    // With the race screen hidden the device still gets its answer, but no slot is touched.
    if (!Screen || !Screen->IsRaceScreenShown()) {
        SendStartTriggerReceived(unit, 0);
        return true;
    }
    int deviceNumber = 0;
    for (int i = 0; i < 2; ++i)
        if (StartDeviceUnits[size_t(i)] && StartDeviceUnits[size_t(i)]->serial == unit->serial)
            deviceNumber = i + 1;
    if (deviceNumber == 0)
        return false;
    RadioLinks.log(QStringLiteral("Gun not armed [RaceStartCheck]"));
    unit->flags &= ~UNIT_FLAG_ARMED;

    // With the hub the unit's time is already on the hub's clock.
    quint32 start = 0;
    // Stays false without the hub, so such a start is typed "e" whatever kind the device reported.
    bool gunKind = false;
    if (IsHubClockAwaited()) {
        // The unit's time is on the hub's clock, whose offset is not known
        // yet: taken now the start would be a day off. Held unanswered, the
        // device sends it again; the hub is asked for its time at once.
        LogText(QStringLiteral("Race start held: waiting for the hub's clock"));
        HubUnit.time_countdown = 0;
        SendHubTimeRequest();
        return true;
    }
    if (IsHubAnswering()) {
        // The unsigned sum wraps, which lets a negative offset count backwards: a unit time of
        // 5000 with an offset of -200 gives 4800.
        start = unitStart + quint32(HubUnit.clock_offset);
        gunKind = startKind != 0;
    } else {
        start = unitStart + quint32(unit->clock_offset);
    }
    const QString startType = gunKind ? QStringLiteral("g") : QStringLiteral("e");

    s_race_data &current = RaceSlots[RACE_CURRENT];
    s_race_data &next = RaceSlots[RACE_NEXT];
    // Not const, because a start meant for CURRENT may be turned into one for NEXT below; the
    // second comparison then matches it.
    QByteArray received = ComparedId(raceId);
    bool answered = false;
    bool nextForced = false;

    if (received == ComparedId(RaceIdText(current))) {
        if (IsStartedState(current.state)) {
            // The raw unit time is tested, not the converted one, since adding the offset would
            // hide a zero.
            if (unitStart == 0) {
                LogText(QStringLiteral("Could not start race (unit time incorrect)"));
            } else {
                // A running CURRENT race that was started by hand, or one without simultaneous
                // races, may still take a device's start. With simultaneous races, one that a
                // device already started keeps its start.
                bool allowed = true;
                if (TRegForm->SimultaneousRaces && current.racing &&
                    (current.start_type == QLatin1String("e") || current.start_type == QLatin1String("g"))) {
                    allowed = false;
                    // The other device's start is taken as one for NEXT. If CURRENT has source 4
                    // (device 1, gun) and device 2 sends CURRENT's id, the start moves on to NEXT;
                    // the same message from device 1 is only logged.
                    const bool byOther =
                        (deviceNumber == 2 && (current.start_source == 2 || current.start_source == 4)) ||
                        (deviceNumber == 1 && (current.start_source == 3 || current.start_source == 5));
                    if (byOther) {
                        received = ComparedId(RaceIdText(next));
                        nextForced = true;
                        LogText(QStringLiteral("Could not start race (attempting to start next)"));
                    } else {
                        LogText(QStringLiteral("Could not start race"));
                    }
                }
                if (allowed) {
                    const bool wasRacing = current.racing;
                    if (vlmSharedRaceForm && RaceHubExchanges().CheckRaceStartTime(current, start, wasRacing)) {
                        if (Screen)
                            Screen->AddRaceStartStatistic(QStringLiteral("Race Start|Current|%1").arg(unit->serial),
                                                          unit->type);
                        RaceStarted(RACE_CURRENT);
                        SetRaceStartType(RACE_CURRENT, startType);
                        StartRFIDReaders(current.start_time);
                        current.start_source = StartSource(deviceNumber, gunKind);
                        ClearClockSentFlags();
                    } else {
                        LogText(QStringLiteral("Race not started"));
                    }
                }
            }
        }
        // The answer confirms that the message arrived, not that the race started, so it is sent
        // after a refusal too. A start redirected to NEXT gets this answer and the one for NEXT.
        SendStartTriggerReceived(unit, 0);
        answered = true;
    }

    if (received == ComparedId(RaceIdText(next))) {
        if (IsStartedState(next.state)) {
            // Pending events run here and may change the slots, so CURRENT's state and NEXT's
            // racing flag are read after this call.
            QCoreApplication::processEvents();
            const bool currentGoing = current.state >= RACE_STATE_START && current.state <= RACE_STATE_FINISHED;
            if (currentGoing && unitStart > 0 && !(next.racing && next.start_type == QLatin1String("e"))) {
                const bool wasRacing = next.racing;
                // Only a start that was accepted is logged and typed as one.
                if (vlmSharedRaceForm && RaceHubExchanges().CheckRaceStartTime(next, start, wasRacing)) {
                    RaceStarted(RACE_NEXT);
                    // Starting the readers also empties their seen tags and gives them a new start
                    // time, which would disturb a CURRENT race still running.
                    if (!current.racing)
                        StartRFIDReaders(next.start_time);
                    SetRaceStartType(RACE_NEXT, startType);
                    // Starting NEXT waits for the hub's answer, which only
                    // the receive tick this may run in can read.
                    if (nextForced && Screen)
                        Screen->RunAfterReceiveTick([this, start] { StartRace(RACE_NEXT, qint32(start), true); });
                    if (Screen)
                        Screen->AddRaceStartStatistic(QStringLiteral("Race Start|Next|%1").arg(unit->serial),
                                                      unit->type);
                    next.start_source = StartSource(deviceNumber, gunKind);
                }
            }
        }
        SendStartTriggerReceived(unit, 1);
        answered = true;
    }

    if (!answered) {
        const int end = raceId.indexOf('\0');
        const QByteArray asReceived = end < 0 ? raceId : raceId.left(end);
        LogText(QStringLiteral("Race not started: [%1] %2 (%3)")
                    .arg(selector)
                    .arg(QString::fromLatin1(received), QString::fromLatin1(asReceived)));
        // Selector 3 does not settle on one race, so both are answered; another selector is simply
        // sent back.
        if (selector == 3) {
            SendStartTriggerReceived(unit, 0);
            SendStartTriggerReceived(unit, 1);
        } else {
            SendStartTriggerReceived(unit, selector);
        }
    }
    return true;
}

// Starts a slot from this computer's side through the hub exchange. Without `force` the slot must
// be armed and not racing. A `startValue` of 0 means no measured start moment is given; otherwise
// it is the moment on the race clock that the race time must count from.
void TRaceEngine::StartRace(int slot, qint32 startValue, bool force)
{
    if (slot != RACE_CURRENT && slot != RACE_NEXT)
        return;
    s_race_data &race = RaceSlots[size_t(slot)];
    if (Screen)
        Screen->ShowRaceInfoTitle();
    if (!force && (race.racing || race.state != RACE_STATE_ARMED))
        return;
    TRegForm->SetRFIDRestartID(int(RaceCounter) - 2);
    if (!vlmSharedRaceForm)
        return;
    if (startValue == 0) {
        RaceHubExchanges().SendRaceStart(race, 0, slot, RaceClock() - quint32(race.start_time));
    } else {
        RaceHubExchanges().SendRaceStartNow(race, 0, slot);
    }
    // A start the hub never answered leaves the slot armed: nothing was started.
    if (race.state != RACE_STATE_START)
        return;
    if (startValue != 0) {
        // The offset moves the race's zero to the measured moment. With a start time of 60000 and
        // a value of 59200 it is -800, so 500 after the start time the race time is already 1300.
        race.start_offset = startValue - race.start_time;
        const qint32 raceTime = qint32(RaceClockElapsed(RaceClock(), race.start_time)) - race.start_offset;
        // A measured moment still ahead of the clock would give a negative race time. With 500
        // elapsed and an offset of 1000 the time is -500, so the offset drops to 500 and the race
        // time begins at 0.
        if (raceTime < 0)
            race.start_offset += raceTime;
    }
    if (slot == RACE_CURRENT || !RaceSlots[RACE_CURRENT].racing)
        StartRFIDReaders(race.start_time);
    RaceStarted(slot);
    if (slot == RACE_CURRENT) {
        ClearClockSentFlags();
        LatestPlacedFinisher.reset();
    }
}

void TRaceEngine::StartFromStartLine(qint32 startValue)
{
    // The same value again is the same start and must not start a second race. It is remembered
    // before the slot is chosen, so a value that found no free slot is not tried again either.
    if (startValue == LastStartLineStart)
        return;
    LastStartLineStart = startValue;
    // CURRENT is taken first, then NEXT; with both racing the start is dropped.
    const int slot = !RaceSlots[RACE_CURRENT].racing ? RACE_CURRENT : !RaceSlots[RACE_NEXT].racing ? RACE_NEXT : -1;
    if (slot < 0)
        return;
    if (Screen)
        Screen->AddStatistic(slot == RACE_CURRENT ? QStringLiteral("Race Start Manual|Current|- Startline")
                                                  : QStringLiteral("Race Start Manual|Next|- Startline"));
    StartRace(slot, startValue, false);
    // StartRace returns nothing, so the slot's state tells whether the race began; only then is it
    // typed as a manual start.
    if (RaceSlots[size_t(slot)].state == RACE_STATE_START)
        SetRaceStartType(slot, QStringLiteral("m"));
}

// Unlike the start line, a checkpoint starts CURRENT only. Repeated values are dropped in the same
// way, and StartRace refuses a slot that is not armed.
void TRaceEngine::StartFromCheckpoint(qint32 startValue)
{
    if (startValue == LastCheckpointStart)
        return;
    LastCheckpointStart = startValue;
    if (Screen)
        Screen->AddStatistic(QStringLiteral("Race Start Manual|Current|- Checkpoint"));
    StartRace(RACE_CURRENT, startValue, false);
    if (RaceSlots[RACE_CURRENT].state == RACE_STATE_START)
        SetRaceStartType(RACE_CURRENT, QStringLiteral("m"));
}

// The common tail of device starts and manual starts, called once the slot holds its start. The
// slot indexes the array unchecked, so callers must pass a valid one.
void TRaceEngine::RaceStarted(int slot)
{
    // One above CurrentRaceNumber: with the counter at 10, CURRENT is race 7 and the id set here
    // is 8.
    TRegForm->SetRFIDRestartID(int(RaceCounter) - 2);
    if (vlmLog)
        vlmLog->LogRaceStarted(RaceSlots[size_t(slot)], slot, IsHubAnswering());
    // The backup exists from the start, so a recovery finds the race's file.
    if (Screen) {
        Screen->SetSaveNeeded(slot);
        Screen->WriteRecoveryFile();
    }
    if (slot == RACE_CURRENT) {
        if (Screen)
            Screen->PublishVideoRaceTime();
        if (FinishVideoLinks.SetPendingVideoName && Screen)
            FinishVideoLinks.SetPendingVideoName(Screen->GetShortRaceId());
        if (FinishVideoLinks.StartStreaming)
            FinishVideoLinks.StartStreaming();
    }
}

void TRaceEngine::StartRFIDReaders(qint32 startMs)
{
    // The reader links are optional and are tested before each call. The seen tags are emptied
    // even when no start link is set, so a tag seen before this start can count again.
    if (RFIDReaderLinks.StartReading)
        RFIDReaderLinks.StartReading(startMs);
    ClearReaderSeenTags();
}

void TRaceEngine::ClearReaderSeenTags()
{
    if (RFIDReaderLinks.ClearSeenTags)
        RFIDReaderLinks.ClearSeenTags();
}

void TRaceEngine::ResetRFIDReaders()
{
    // A NEXT race that already runs still needs the readers, so they restart on its start time
    // instead of stopping.
    if (RaceSlots[RACE_NEXT].racing)
        StartRFIDReaders(RaceSlots[RACE_NEXT].start_time);
    else if (RFIDReaderLinks.StopReading)
        RFIDReaderLinks.StopReading();
}

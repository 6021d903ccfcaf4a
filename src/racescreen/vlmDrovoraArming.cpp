// Arming the start devices with the race ids, checking a start device's start
// message, and starting a race from this computer, the start line or a
// checkpoint.

#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/vlmLogging.h"
#include "platform/DialogGateway.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioScreenLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"
#include "web/vlmStatistics.h"

#include <QCoreApplication>

namespace {

constexpr int RaceIdCompared = 19; // number and date of a race id

bool SendToUnit(const s_unit_data *unit, quint8 code, const QByteArray &payload)
{
    return xbee_send_message(&xbee_send_port, unit->serial, unit->MY_address, unit->address64.data(), code, 0,
                             int(payload.size()), reinterpret_cast<const uint8_t *>(payload.constData()));
}

void SendStartTriggerReceived(const s_unit_data *unit, quint8 value)
{
    SendToUnit(unit, MSG_START_TRIGGER_RECEIVED, QByteArray(1, char(value)));
}

// An id as compared: up to its first zero byte, filled up with blanks and cut to 19.
QByteArray ComparedId(const QByteArray &id)
{
    const int end = id.indexOf('\0');
    QByteArray text = end < 0 ? id : id.left(end);
    if (text.size() < RaceIdCompared)
        text.append(QByteArray(RaceIdCompared - text.size(), ' '));
    return text.left(RaceIdCompared);
}

void Statistic(const QString &text)
{
    if (vlmStats)
        vlmStats->AddStatistic(text);
}

void LogText(const QString &text)
{
    if (vlmLog)
        vlmLog->LogText(text);
}

// The display clock sends its texts afresh.
void ClearClockSentFlags()
{
    if (s_unit_data *clock = ClockUnits[0])
        clock->flags &=
            ~(UNIT_FLAG_ARMED | UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_AS_TRIGGER | UNIT_FLAG_END_GATE);
}

quint8 StartSource(int device, bool gunKind)
{
    return quint8(device == 1 ? (gunKind ? 4 : 2) : (gunKind ? 5 : 3));
}

bool IsStartedState(quint8 state)
{
    return state >= RACE_STATE_ARMED && state <= RACE_STATE_IN_PROGRESS;
}

} // namespace

QString TvlmDrovoraForm::StartDeviceListText() const
{
    QStringList names;
    for (const s_unit_data *device : StartDeviceUnits)
        if (device)
            names << GetUnitTypeName(device->type) + QStringLiteral("[%1]").arg(device->serial);
    return names.isEmpty() ? QStringLiteral("No Start Devices") : names.join(QStringLiteral(", "));
}

void TvlmDrovoraForm::SetRaceStartType(int slot, const QString &type)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return;
    s_race_data &race = RaceSlots[size_t(slot)];
    const bool changed = race.start_type != type;
    race.start_type = type;
    UpdateRaceCaption();
    // The type is known only once the start was taken, after the start wrote
    // the recovery file: written again, a recovered race keeps it.
    if (changed && race.racing)
        WriteRecoveryFile();
}

void TvlmDrovoraForm::SetRaceFinishType(int slot, const QString &type)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return;
    RaceSlots[size_t(slot)].finish_type = type;
    UpdateRaceCaption();
}

bool TvlmDrovoraForm::RaceStartCheck(s_unit_data *unit, const QByteArray &raceId, quint32 unitStart, quint32 startKind,
                                     quint8 selector, quint32)
{
    if (!unit)
        return false;
    DisarmStartDevices();
    if (!isVisible()) {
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
    bool gunKind = false;
    if (IsHubAnswering()) {
        start = unitStart + quint32(HubUnit.clock_offset);
        gunKind = startKind != 0;
    } else {
        start = unitStart + quint32(unit->clock_offset);
    }
    const QString startType = gunKind ? QStringLiteral("g") : QStringLiteral("e");

    s_race_data &current = RaceSlots[RACE_CURRENT];
    s_race_data &next = RaceSlots[RACE_NEXT];
    QByteArray received = ComparedId(raceId);
    bool answered = false;
    bool nextForced = false;

    if (received == ComparedId(RaceIdText(current))) {
        if (IsStartedState(current.state)) {
            if (unitStart == 0) {
                LogText(QStringLiteral("Could not start race (unit time incorrect)"));
            } else {
                bool allowed = true;
                if (TRegForm->SimultaneousRaces && current.racing &&
                    (current.start_type == QLatin1String("e") || current.start_type == QLatin1String("g"))) {
                    allowed = false;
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
                    if (vlmSharedRaceForm && vlmSharedRaceForm->CheckRaceStartTime(current, start, wasRacing)) {
                        if (vlmStats)
                            vlmStats->AddRaceStartStatistic(QStringLiteral("Race Start|Current|%1").arg(unit->serial),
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
        SendStartTriggerReceived(unit, 0);
        answered = true;
    }

    if (received == ComparedId(RaceIdText(next))) {
        if (IsStartedState(next.state)) {
            QCoreApplication::processEvents();
            const bool currentGoing = current.state >= RACE_STATE_START && current.state <= RACE_STATE_FINISHED;
            if (currentGoing && unitStart > 0 && !(next.racing && next.start_type == QLatin1String("e"))) {
                const bool wasRacing = next.racing;
                // Only a start that was accepted is logged and typed as one.
                if (vlmSharedRaceForm && vlmSharedRaceForm->CheckRaceStartTime(next, start, wasRacing)) {
                    RaceStarted(RACE_NEXT);
                    if (!current.racing)
                        StartRFIDReaders(next.start_time);
                    SetRaceStartType(RACE_NEXT, startType);
                    // Starting NEXT waits for the hub's answer, which only
                    // the receive tick this may run in can read.
                    if (nextForced)
                        RunOutsideReceivePath(this, [this, start] { StartRace(RACE_NEXT, qint32(start), true); });
                    if (vlmStats)
                        vlmStats->AddRaceStartStatistic(QStringLiteral("Race Start|Next|%1").arg(unit->serial),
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
        if (selector == 3) {
            SendStartTriggerReceived(unit, 0);
            SendStartTriggerReceived(unit, 1);
        } else {
            SendStartTriggerReceived(unit, selector);
        }
    }
    return true;
}

void TvlmDrovoraForm::StartRace(int slot, qint32 startValue, bool force)
{
    if (slot != RACE_CURRENT && slot != RACE_NEXT)
        return;
    s_race_data &race = RaceSlots[size_t(slot)];
    if (vlmDrovoraRaceInfoScreenForm)
        vlmDrovoraRaceInfoScreenForm->SetRaceTitle();
    if (!force && (race.racing || race.state != RACE_STATE_ARMED))
        return;
    TRegForm->SetRFIDRestartID(int(RaceCounter) - 2);
    if (!vlmSharedRaceForm)
        return;
    if (startValue == 0) {
        vlmSharedRaceForm->SendRaceStart(race, 0, slot, RaceClock() - quint32(race.start_time));
    } else {
        vlmSharedRaceForm->SendRaceStartNow(race, 0, slot);
    }
    // A start the hub never answered leaves the slot armed: nothing was started.
    if (race.state != RACE_STATE_START)
        return;
    if (startValue != 0) {
        race.start_offset = startValue - race.start_time;
        const qint32 raceTime = qint32(RaceClockElapsed(RaceClock(), race.start_time)) - race.start_offset;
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

void TvlmDrovoraForm::StartFromStartLine(qint32 startValue)
{
    if (startValue == LastStartLineStart)
        return;
    LastStartLineStart = startValue;
    const int slot = !RaceSlots[RACE_CURRENT].racing ? RACE_CURRENT : !RaceSlots[RACE_NEXT].racing ? RACE_NEXT : -1;
    if (slot < 0)
        return;
    Statistic(slot == RACE_CURRENT ? QStringLiteral("Race Start Manual|Current|- Startline")
                                   : QStringLiteral("Race Start Manual|Next|- Startline"));
    StartRace(slot, startValue, false);
    if (RaceSlots[size_t(slot)].state == RACE_STATE_START)
        SetRaceStartType(slot, QStringLiteral("m"));
}

void TvlmDrovoraForm::StartFromCheckpoint(qint32 startValue)
{
    if (startValue == LastCheckpointStart)
        return;
    LastCheckpointStart = startValue;
    Statistic(QStringLiteral("Race Start Manual|Current|- Checkpoint"));
    StartRace(RACE_CURRENT, startValue, false);
    if (RaceSlots[RACE_CURRENT].state == RACE_STATE_START)
        SetRaceStartType(RACE_CURRENT, QStringLiteral("m"));
}

void TvlmDrovoraForm::TimerStartLineStartTimer()
{
    StartFromStartLine(StartLineStartValue);
}

void TvlmDrovoraForm::TimerCheckpointStartTimer()
{
    StartFromCheckpoint(CheckpointStartValue);
}

void TvlmDrovoraForm::RaceStarted(int slot)
{
    TRegForm->SetRFIDRestartID(int(RaceCounter) - 2);
    if (vlmLog)
        vlmLog->LogRaceStarted(RaceSlots[size_t(slot)], slot, IsHubAnswering());
    // The backup exists from the start, so a recovery finds the race's file.
    SetSaveNeeded(slot);
    WriteRecoveryFile();
    if (slot == RACE_CURRENT) {
        PublishVideoRaceTime();
        if (FinishVideoLinks.SetPendingVideoName)
            FinishVideoLinks.SetPendingVideoName(GetShortRaceId());
        if (FinishVideoLinks.StartStreaming)
            FinishVideoLinks.StartStreaming();
    }
}

void TvlmDrovoraForm::ButtonStartNextRaceClick()
{
    if (!TRegForm->SimultaneousRaces)
        return;
    ButtonStartNextRace->setEnabled(false);
    ButtonStartNextRace->clearFocus();
    QCoreApplication::processEvents();
    const quint8 state = RaceSlots[RACE_NEXT].state;
    if (state == RACE_STATE_ARMED) {
        StartRaceManual(RACE_NEXT);
        if (RaceSlots[RACE_NEXT].state == RACE_STATE_START)
            SetRaceStartType(RACE_NEXT, QStringLiteral("m"));
        Statistic(QStringLiteral("Race Start Manual|Next|- ") + StartDeviceListText());
    } else if (state >= RACE_STATE_START && state <= RACE_STATE_FINISHED) {
        if (DialogGateway::message(QStringLiteral("Are you sure you want to restart the second race?"), QString(),
                                   QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes,
                                   DialogGateway::Icon::Question) == QMessageBox::Yes)
            RerunNextRace();
    }
    UpdateRaceStatus();
    ButtonStartNextRace->setEnabled(true);
}

// Arming the start devices with the race ids, and the trigger tone they
// sound while a race runs.

#include "race/RaceEngine.h"

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioScreenLinks.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"

namespace {

constexpr int RaceIdCompared = 19; // number and date of a race id
constexpr int RaceArmIdBytes = 30;

bool SendToUnit(const s_unit_data *unit, quint8 code, const QByteArray &payload)
{
    return xbee_send_message(&xbee_send_port, unit->serial, unit->MY_address, unit->address64.data(), code, 0,
                             int(payload.size()), reinterpret_cast<const uint8_t *>(payload.constData()));
}

void SendStartTriggerReceived(const s_unit_data *unit, quint8 value)
{
    SendToUnit(unit, MSG_START_TRIGGER_RECEIVED, QByteArray(1, char(value)));
}

// The race byte, then the id's number and date, zero-filled to 30 bytes.
QByteArray RaceArmPayload(quint8 raceByte, const QByteArray &raceId)
{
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

} // namespace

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
        if (!(device->flags & UNIT_FLAG_ARMED) || idText != LastArmedRaceId) {
            LastArmedRaceId = idText;
            LogText(logLine + idText);
        }
        SendToUnit(device, MSG_RACE_ARM, payload);
    };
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

    for (int i = 0; i < 2; ++i) {
        s_unit_data *device = StartDeviceUnits[size_t(i)];
        if (!device)
            continue;
        if (!armAlways) {
            if (device->flags & UNIT_FLAG_SLEEPING)
                continue;
            if (!(device->flags & UNIT_FLAG_CLOCK_SYNCED)) {
                SendTimeRequests();
                continue;
            }
        }
        if (RaceOnHold) {
            if (device->race_countdown > 0)
                continue;
            device->race_countdown = 3;
            SendStartTriggerReceived(device, 3);
            continue;
        }
        if (slot == RACE_CURRENT && (armAlways || !current.racing)) {
            if (current.racing || device->race_countdown > 0)
                continue;
            device->race_countdown = 3;
            sendArm(device, 0, current, QStringLiteral("Arm current sent"), QStringLiteral("Arming current race: "));
        } else if (slot == RACE_NEXT && !next.racing && simultaneous) {
            if (!(current.racing || IsRaceOver(current.state)))
                continue;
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
        if (device->settle_countdown <= 0) {
            device->settle_countdown = 1;
            SendToUnit(device, MSG_SET_TRIGGER_TONE, QByteArray(1, char(wanted)));
        }
    }
    return true;
}

/*
 * Sends the requests and settings the units need, and keeps them from being sent too often. Each
 * poll has a countdown in the unit's record: a sender returns while it is above zero and restarts
 * it when it sends, so callers may call as often as they like. Polls also raise the unanswered
 * count, which incoming messages clear. If a queued frame is dropped before it leaves,
 * AskAgainForDroppedRequest undoes this bookkeeping so that the request can be made again.
 */
#include "radio/UnitRequests.h"

#include "radio/RadioMessageCodes.h"
#include "radio/RadioPayloads.h"
#include "radio/RadioScreenLinks.h"
#include "radio/UnitSettings.h"
#include "radio/Unitdata.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"

// While set, SendSleepRequest does not start moving gates towards sleep.
bool UnitSyncRunning = false;

namespace {

bool sendEmpty(const s_unit_data &u, quint8 code)
{
    return xbee_send_empty_message(&xbee_send_port, u.serial, u.MY_address, u.address64.data(), code, 0);
}

bool sendPayload(const s_unit_data &u, quint8 code, const QByteArray &payload)
{
    return xbee_send_message(&xbee_send_port, u.serial, u.MY_address, u.address64.data(), code, 0, int(payload.size()),
                             reinterpret_cast<const uint8_t *>(payload.constData()));
}

void countRequest(s_unit_data &u)
{
    // Stops at the lost limit, so the count cannot run past the value that marks a unit as lost.
    if (u.unanswered < UNIT_UNANSWERED_LOST)
        ++u.unanswered;
}

bool pollable(const s_unit_data *u)
{
    return u && u->serial != UNIT_SERIAL_NONE && u->state != UNIT_STATE_NOT_CONNECTED &&
           (u->flags & UNIT_FLAG_IN_USE) && IsUnitAwake(u);
}

template <typename List, typename Fn> void forEach(const List &list, Fn fn)
{
    for (s_unit_data *u : list)
        fn(u);
}

} // namespace

void SendHubTimeRequest()
{
    if (HubUnit.time_countdown > 0)
        return;
    sendEmpty(HubUnit, MSG_TIME_REQUEST);
    HubUnit.time_countdown = 5;
}

void SendTimeRequest(s_unit_data *unit)
{
    if (!pollable(unit) || unit->state == UNIT_STATE_DISABLED || unit->time_countdown > 0)
        return;
    // Only a request that was accepted for sending counts against the unit, but the countdown
    // starts either way, so a failed send is not retried at once. Lost units are asked at a
    // quarter of the usual rate, 20 against 5.
    if (sendEmpty(*unit, MSG_TIME_REQUEST))
        countRequest(*unit);
    unit->time_countdown = unit->state == UNIT_STATE_LOST ? 20 : 5;
}

void SendTimeRequests()
{
    // A unit that stands in more than one list is still asked once, as the first call starts its
    // countdown.
    forEach(LaneGateUnits, SendTimeRequest);
    forEach(ExtraGateUnits, SendTimeRequest);
    forEach(StartDeviceUnits, SendTimeRequest);
    forEach(TriggerUnits, SendTimeRequest);
    forEach(ClockUnits, SendTimeRequest);
    forEach(FinishRFIDUnits, SendTimeRequest);
}

void SendBatteryRequest(s_unit_data *unit)
{
    if (!pollable(unit) || unit->battery_countdown > 0)
        return;
    if (sendEmpty(*unit, MSG_BATTERY_VOLTAGE))
        countRequest(*unit);
    unit->battery_countdown = unit->state == UNIT_STATE_LOST ? 60 : 7;
    // Cleared until the new answer arrives, which also keeps SendSleepRequest from letting the
    // unit sleep in between.
    unit->flags &= ~UNIT_FLAG_BATTERY_ANSWERED;
}

void SendBatteryRequests()
{
    forEach(LaneGateUnits, SendBatteryRequest);
    forEach(ExtraGateUnits, SendBatteryRequest);
    forEach(TriggerUnits, SendBatteryRequest);
    forEach(StartDeviceUnits, SendBatteryRequest);
    forEach(ClockUnits, SendBatteryRequest);
    forEach(FinishRFIDUnits, SendBatteryRequest);
}

void SendSleepRequest(s_unit_data *unit)
{
    if (!unit || unit->serial == UNIT_SERIAL_NONE || unit->state == UNIT_STATE_NOT_CONNECTED ||
        !(unit->flags & (UNIT_FLAG_IN_USE | UNIT_FLAG_REMEMBERED)))
        return;
    // State 2 means sleep is wanted but the unit must first qualify, 1 that its answers are
    // awaited, 3 that the sleep message is being sent, and 0 that it stays awake. A synced gate of
    // version 117 goes from 2 to 1 with a countdown of 1; once that has run down and the time,
    // battery and clock flags are set, one call takes it to 3 and sends.
    if (unit->sleep_state == 2) {
        const quint8 t = unit->type;
        if (IsStartDeviceType(t) || t == UNIT_TYPE_START_DEVICE_900) {
            if ((unit->flags & UNIT_FLAG_ARMED) && unit->version >= 112) {
                unit->sleep_state = 1;
                unit->sleep_countdown = 1;
            } else if (unit->version < 112) {
                // Older start devices are dropped from the procedure for good, while a newer one
                // that is not yet armed stays in state 2 and is looked at again on the next call.
                unit->sleep_state = 0;
            }
        } else if (IsGateType(t)) {
            if (UnitSyncRunning)
                return;
            // An end gate has no neighbour to sync to, so being in the race is enough for it.
            const bool endInRace = (unit->flags & UNIT_FLAG_END_GATE) && (unit->flags & UNIT_FLAG_IN_RACE);
            if (unit->version >= 117 &&
                (unit->state == UNIT_STATE_DISABLED || (unit->flags & UNIT_FLAG_RACE_SYNCED) || endInRace)) {
                unit->sleep_state = 1;
                unit->sleep_countdown = 1;
            }
            if (unit->sleep_state != 0 && unit->version < 117)
                unit->sleep_state = 0;
        } else if (t == UNIT_TYPE_TRIGGER) {
            unit->sleep_state = 1;
            unit->sleep_countdown = 1;
        }
    }
    const bool sleeping = unit->flags & UNIT_FLAG_SLEEPING;
    if (unit->sleep_state == 1 && !sleeping && (unit->flags & UNIT_FLAG_TIME_ANSWERED) &&
        (unit->flags & UNIT_FLAG_BATTERY_ANSWERED) && (unit->flags & UNIT_FLAG_CLOCK_SYNCED) &&
        unit->sleep_countdown <= 0)
        unit->sleep_state = 3;
    // The state stays 3, so the message is repeated each time the countdown runs out until the
    // unit is marked as sleeping.
    if (unit->sleep_state == 3 && !sleeping && unit->sleep_countdown <= 0) {
        sendEmpty(*unit, MSG_GO_TO_SLEEP);
        unit->sleeping_countdown = unit->sleep_countdown = unit->state == UNIT_STATE_LOST ? 5 : 3;
        if (unit->state != UNIT_STATE_DISABLED)
            countRequest(*unit);
    }
}

void SendEnterRace(s_unit_data *unit)
{
    if (!IsUnitAwake(unit))
        return;
    // The flags word tells the gate whether it is an end gate, so that flag must be right before
    // this call.
    sendPayload(*unit, MSG_RACE_START, BuildFlagsWord(unit->flags));
    // A unit already in the race may be addressed again after 1; one that still has to enter gets
    // 3, and as long to settle.
    if (unit->flags & UNIT_FLAG_IN_RACE) {
        unit->race_countdown = 1;
    } else {
        unit->settle_countdown = 3;
        unit->race_countdown = 3;
    }
}

void SendExitRace(s_unit_data *unit)
{
    if (!IsUnitAwake(unit))
        return;
    sendEmpty(*unit, MSG_RACE_STOP);
    unit->race_countdown = 1;
}

void SendGunConfiguration()
{
    IRadioSettingsScreen *settings = RadioLinks.settingsScreen;
    const int threshold = settings ? settings->GetStartMicThreshold() : 31;
    const bool startSound = settings && settings->IsUnitStartSoundOn();
    for (s_unit_data &u : UnitTable) {
        if (!IsStartDeviceType(u.type) || u.serial == UNIT_SERIAL_NONE || u.state == UNIT_STATE_NOT_CONNECTED ||
            !(u.flags & UNIT_FLAG_IN_USE))
            continue;
        // For start devices the two race flags record which settings are in place, so each call
        // repeats a setting until its flag is set. Versions too old for a setting are flagged
        // without a message. Version 110, for example, is sent the plain microphone threshold,
        // while its start sound counts as done at once.
        if (!(u.flags & UNIT_FLAG_IN_RACE)) {
            if (u.version < 107)
                u.flags |= UNIT_FLAG_IN_RACE;
            else if (u.version <= 113)
                sendPayload(u, MSG_SET_GUN_MIC_THRESHOLD, BuildGunMicThreshold(quint16(threshold)));
            else
                sendPayload(u, MSG_SET_GUN_MIC_CONFIG, BuildGunMicConfig(quint16(threshold)));
        }
        if (!(u.flags & UNIT_FLAG_RACE_SYNCED)) {
            if (u.version < 112)
                u.flags |= UNIT_FLAG_RACE_SYNCED;
            else
                sendPayload(u, MSG_SET_GUN_START_SOUND, BuildGunStartSound(startSound));
        }
    }
}

void SendRFIDConfiguration()
{
    const UnitSettings settings = CurrentUnitSettings();
    for (s_unit_data &u : UnitTable) {
        if (u.type != UNIT_TYPE_RFID || u.serial == UNIT_SERIAL_NONE || u.state == UNIT_STATE_NOT_CONNECTED ||
            !(u.flags & UNIT_FLAG_IN_USE))
            continue;
        // Each setting has its own flag, so a unit that has confirmed one is sent only the other.
        if (!(u.flags & UNIT_FLAG_RFID_TIMEOUT))
            sendPayload(u, MSG_SET_RFID_TIMEOUT, BuildRFIDTimeout(settings.rfidSerialTimeout));
        if (!(u.flags & UNIT_FLAG_RFID_FEEDBACK))
            sendPayload(u, MSG_SET_RFID_TAG_FEEDBACK,
                        BuildRFIDTagFeedback(settings.rfidBeepOnTagRead, settings.rfidFlashOnTagRead));
    }
}

void SendYouAreMine(const xbee_settings *moduleSettings, s_unit_data *unit)
{
    if (!unit)
        return;
    uint8_t record[32] = {};
    // Without module settings the record is empty and the message carries just the unit's flags.
    const int n = moduleSettings ? xbee_pack_module_settings(moduleSettings, record) : 0;
    const QByteArray payload = BuildYouAreMine(QByteArray(reinterpret_cast<const char *>(record), n), unit->flags);
    // Goes to the 16-bit broadcast address instead of the unit's MY_address, so the serial in the
    // message is what names the unit meant.
    xbee_send_message(&xbee_send_port, unit->serial, 0xFFFF, unit->address64.data(), MSG_YOU_ARE_MINE, 0,
                      int(payload.size()), reinterpret_cast<const uint8_t *>(payload.constData()));
}

bool AskAgainForDroppedRequest(const unsigned char *bytes, int n)
{
    xbee_frame frame;
    if (!bytes || !xbee_parse_frame(&frame, bytes, n))
        return false;
    // Points into tx16 or tx900, which is why both are declared out here and outlive the branches.
    const uint8_t *rf = nullptr;
    xbee24_tx16 tx16;
    xbee900_tx_request tx900;
    if (frame.api_id == XBEE24_API_TX16) {
        xbee24_unpack_tx16(&frame, &tx16);
        rf = tx16.data.data();
    } else if (frame.api_id == XBEE900_API_TX_REQUEST) {
        xbee900_unpack_tx_request(&frame, &tx900);
        rf = tx900.data.data();
    } else {
        return false; // module set-up: its sender repeats it
    }
    xbee_message msg;
    if (!xbee_unpack_message(&msg, rf, xbee_rf_length(&frame)))
        return false;
    // A claim is the one message answered with true, and nothing in the unit's record is changed
    // for it.
    if (msg.type == MSG_YOU_ARE_MINE)
        return true;

    // Zeroing the countdown lets the next call send again. The cases that return skip the
    // correction of the unanswered count, because the race messages never raised it.
    auto askAgain = [&msg](s_unit_data &u) {
        switch (msg.type) {
        case MSG_TIME_REQUEST:
            u.time_countdown = 0;
            break;
        case MSG_BATTERY_VOLTAGE:
            u.battery_countdown = 0;
            break;
        case MSG_ARE_YOU_THERE:
            u.claim_countdown = 0;
            return;
        case MSG_RACE_ARM:
        case MSG_RACE_START:
        case MSG_RACE_STOP:
            u.race_countdown = 0;
            return;
        default:
            return;
        }
        // The poll never left: it is not one the unit failed to answer.
        if (u.unanswered > 0 && u.unanswered < UNIT_UNANSWERED_LOST)
            --u.unanswered;
    };
    // Time requests to the hub are not counted as unanswered, so only the countdown has to be
    // undone.
    if (msg.destination == HubUnit.serial) {
        if (msg.type == MSG_TIME_REQUEST)
            HubUnit.time_countdown = 0;
        return false;
    }
    for (s_unit_data &u : UnitTable)
        if (u.serial == msg.destination && u.serial != UNIT_SERIAL_NONE)
            askAgain(u);
    return false;
}

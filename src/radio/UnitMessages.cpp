/*
 * Turns what the radio library delivers into changes of the unit table. A received message is
 * unpacked, handled here if it concerns the hub, a battery or sleep, usually passed on to the
 * installed handler, and then taken as a sign of life from its sender. A transmit report goes the
 * other way: its frame id leads to the queued frame, and that frame's destination to the unit
 * charged with a failure. Both paths meet in the unanswered count, which UpdateUnitState is called
 * after.
 */
#include "radio/UnitMessages.h"

#include "radio/RadioMessageCodes.h"
#include "radio/RadioPayloads.h"
#include "radio/RadioScreenLinks.h"
#include "radio/RadioSendQueue.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/Unitdata.h"
#include "radio/xbee_message.h"

#include <QCoreApplication>

RadioMessageHandlerFn RadioMessageHandler = nullptr;
bool HubAnswered = false;
RadioSendQueue *UnitServicesSendQueue = nullptr;

bool IsHubAnswering()
{
    return TSerial ? TSerial->IsHubConnected() : HubAnswered;
}

bool IsHubClockAwaited()
{
    return IsHubAnswering() && !(HubUnit.flags & UNIT_FLAG_CLOCK_SYNCED);
}

namespace {

void handleBatteryAnswer(const xbee_message &msg)
{
    const s_battery_answer answer = ReadBatteryAnswer(msg.payload.data(), msg.length);
    for (s_unit_data &u : UnitTable) {
        if (u.state == UNIT_STATE_NOT_CONNECTED || u.serial != msg.sender)
            continue;
        // Holds the next poll back for longer than the 7 that SendBatteryRequest sets while an
        // answer is outstanding.
        u.battery_countdown = 60;
        const bool ownPercent = u.type == UNIT_TYPE_CLOCK || u.type == UNIT_TYPE_RFID;
        // Clocks and RFID units may send a finished percentage, which is taken as it is. A clock
        // answer without one falls through to the clock conversion of the raw reading below.
        if (ownPercent && answer.hasPercent) {
            u.battery = answer.percent;
        } else if (u.type == UNIT_TYPE_TRIGGER) {
            UpdateTriggerBatteryPercent(&u, answer.reading);
        } else if (ownPercent) {
            UpdateClockBatteryPercent(&u, answer.reading);
        } else if (u.type == UNIT_TYPE_START_DEVICE_V2 || u.type == UNIT_TYPE_REMOTE_AUDIO ||
                   u.type == UNIT_TYPE_START_DEVICE_V2_900 || (u.type == UNIT_TYPE_START_DEVICE && u.version >= 200)) {
            UpdateStartDeviceBatteryPercent(&u, answer.reading);
        } else {
            UpdateBatteryPercent(&u, answer.reading);
        }
        // SendSleepRequest lets no unit go to sleep before this flag is set.
        u.flags |= UNIT_FLAG_BATTERY_ANSWERED;
    }
}

void handleSleeping(const xbee_message &msg)
{
    for (s_unit_data &u : UnitTable) {
        if (u.state == UNIT_STATE_NOT_CONNECTED || !(u.flags & UNIT_FLAG_IN_USE) || u.serial != msg.sender)
            continue;
        u.flags |= UNIT_FLAG_SLEEPING;
        // Start devices from version 115 on get 5; everything else keeps 10, such as a start
        // device of version 114.
        u.sleeping_countdown = 10;
        if (IsGateType(u.type) && u.version >= 118)
            u.sleeping_countdown = 10;
        else if (IsStartDeviceType(u.type) && u.version >= 115)
            u.sleeping_countdown = 5;
        xbee_send_empty_message(&xbee_send_port, u.serial, u.MY_address, u.address64.data(), MSG_SLEEPING_RECEIVED, 0);
        u.unanswered = 0;
    }
}

} // namespace

bool HandleUnitMessage(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16, const uint8_t *address64)
{
    // While the acceleration screen is active it takes the whole message, so none of the
    // bookkeeping below happens here.
    if (RadioLinks.isAccelerationActive())
        return RadioLinks.acceleration->AccelerationHandleUnitMessage(link, rf, rfLength, address16, address64);

    bool result = true;
    xbee_message msg;
    if (!xbee_unpack_message(&msg, rf, rfLength))
        return true; // malformed: dropped (the library logged it)

    const bool accepted = msg.destination == 0 || msg.destination == LocalRadioId;
    if (accepted) {
        bool passOn = true;
        switch (msg.type) {
        case MSG_I_AM_HERE:
            if (msg.sender == HubUnit.serial) {
                HubUnit.version = PayloadReader(msg.payload.data(), msg.length).u16(30);
                HubAnswered = true;
                HubUnit.state = UNIT_STATE_CONNECTED;
                HubUnit.type = UNIT_TYPE_USB;
            }
            break;
        case MSG_BATTERY_VOLTAGE:
            handleBatteryAnswer(msg);
            break;
        case MSG_SLEEPING:
            handleSleeping(msg);
            passOn = false;
            break;
        default:
            break;
        }
        if (passOn)
            result = RadioMessageHandler ? RadioMessageHandler(link, rf, rfLength, address16, address64) : true;
    }

    // Any message, for whichever destination, shows the unit is alive.
    for (s_unit_data &u : UnitTable) {
        if (u.serial != msg.sender)
            continue;
        // Runs after the handler above, which therefore still sees a unit's first message with the
        // unit in the waiting state.
        if (u.state == UNIT_STATE_WAITING)
            u.state = UNIT_STATE_CONNECTED;
        u.unanswered = 0;
        if (link)
            UpdateReception(&u, link->rx.data[2]);
        UpdateUnitState(&u);
    }

    if (!result)
        QCoreApplication::processEvents();
    return result;
}

bool HandleTransmitStatusIn(RadioSendQueue *queue, uint8_t frameId, uint8_t status)
{
    if (!queue)
        return true;
    s_tx_queue_slot *slot = queue->FindSlot(frameId, xbee_family == XBEE_FAMILY_900);
    if (!slot)
        return true;
    // Done first, so the slot is released even when the frame turns out to be of no interest. The
    // code below still reads the slot's bytes, so MarkDone must leave them intact.
    queue->MarkDone(slot);
    if (slot->api_id != XBEE24_API_TX16)
        return true;

    xbee_frame frame;
    if (!xbee_parse_frame(&frame, slot->frame.data(), slot->length))
        return true;
    xbee24_tx16 tx;
    xbee24_unpack_tx16(&frame, &tx);
    xbee_message msg;
    if (!xbee_unpack_message(&msg, tx.data.data(), xbee_rf_length(&frame)))
        return true;

    s_unit_data *unit = nullptr;
    for (s_unit_data &u : UnitTable) {
        if (u.serial == msg.destination) {
            unit = &u;
            break;
        }
    }
    if (!unit)
        return true;
    // Reports 1 to 3 count as failed, on top of the one that SendTimeRequest or SendBatteryRequest
    // counted when sending. Any other status leaves the count as it is; only a message from the
    // unit clears it.
    if (status >= 1 && status <= 3) {
        if (unit->state != UNIT_STATE_NOT_CONNECTED && unit->unanswered < UNIT_UNANSWERED_LOST)
            ++unit->unanswered;
        // The countdown sets when the failed request may be repeated: a claim after 1, a time
        // request after 5, a battery request after 7.
        switch (msg.type) {
        case MSG_YOU_ARE_MINE:
            unit->claim_countdown = 1;
            break;
        case MSG_TIME_REQUEST:
            unit->time_countdown = 5;
            break;
        case MSG_BATTERY_VOLTAGE:
            // The samples gathered so far are discarded, and filling starts again at index 0.
            unit->battery_samples.fill(UNIT_VALUE_UNKNOWN);
            unit->battery_index = 0;
            unit->battery_countdown = 7;
            break;
        default:
            break;
        }
    }
    UpdateUnitState(unit);
    return true;
}

bool HandleTransmitStatus(uint8_t frameId, uint8_t status)
{
    return HandleTransmitStatusIn(UnitServicesSendQueue, frameId, status);
}

void InstallUnitMessageIntake()
{
    xbee_message_receiver = &HandleUnitMessage;
    xbee_tx_status_receiver = &HandleTransmitStatus;
}

#pragma once

// The common intake of all radio traffic from the hub channel: the hub's
// announcement, battery answers and sleeping units are handled here for every
// screen; everything else goes on to the receive function that the screen in
// front has installed. Transmit status reports count failed deliveries
// against the unit they were meant for.

#include <cstdint>

struct xbee_port;
class RadioSendQueue;

// The installed receive function of the screen in front; null at start.
using RadioMessageHandlerFn = bool (*)(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                                       const uint8_t *address64);
extern RadioMessageHandlerFn RadioMessageHandler;

// Set when the hub has announced itself (answer to the hub ping).
extern bool HubAnswered;
// Whether the hub answers: the hub channel's hub-connected state, or the
// flag above while there is no hub channel.
bool IsHubAnswering();
// The hub answers but its clock offset is not known yet: a unit time taken
// on the hub's clock cannot be put on the race clock until it is (a start
// taken meanwhile would be a day off).
bool IsHubClockAwaited();

bool HandleUnitMessage(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16, const uint8_t *address64);
bool HandleTransmitStatus(uint8_t frameId, uint8_t status);
// The same against a given send queue (the hub channel's, or a test's).
bool HandleTransmitStatusIn(RadioSendQueue *queue, uint8_t frameId, uint8_t status);

// The hub channel's send queue that transmit reports refer to; set by the
// hub channel when it is created.
extern RadioSendQueue *UnitServicesSendQueue;

// Installs the intake as the radio library's receivers.
void InstallUnitMessageIntake();

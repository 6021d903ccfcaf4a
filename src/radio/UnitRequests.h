#pragma once

// Requests the computer sends to keep its picture of every unit fresh: time
// and battery polls, sleep management, the start devices' microphone and
// start-sound settings, the RFID units' read settings, entering and leaving a
// race, and the claim of a new unit. Every sender acts only when the unit's
// countdown is due, so the countdowns are the repeat intervals in seconds.

struct s_unit_data;
struct xbee_settings;

void SendHubTimeRequest();
void SendTimeRequests();
void SendTimeRequest(s_unit_data *unit);
void SendBatteryRequests();
void SendBatteryRequest(s_unit_data *unit);
void SendSleepRequest(s_unit_data *unit);
void SendEnterRace(s_unit_data *unit);
void SendExitRace(s_unit_data *unit);
void SendGunConfiguration();
void SendRFIDConfiguration();
void SendYouAreMine(const xbee_settings *moduleSettings, s_unit_data *unit);

// A frame a clear of the send queue would drop unwritten. A claim (You Are
// Mine) is kept: nothing sends it again to a unit already admitted. A time
// or battery request, an Are You There, an arm or an enter/leave-race
// request is dropped and made due again, so the next sweep asks at once
// instead of a countdown later; a poll that never left is not counted
// against the unit. True when the frame is to be kept.
bool AskAgainForDroppedRequest(const unsigned char *frame, int n);

// True while the unit clock sync procedure runs; the sleep management then
// leaves gates alone.
extern bool UnitSyncRunning;

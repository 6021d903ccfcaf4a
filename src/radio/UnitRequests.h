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

// True while the unit clock sync procedure runs; the sleep management then
// leaves gates alone.
extern bool UnitSyncRunning;

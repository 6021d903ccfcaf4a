// The setup screen's timers that keep the radio network alive while it is
// up: unit clock and battery polls, the station discovery and clock polls,
// the serial port watch, the radio clock unit's wake-up and the disarm of
// start devices still armed from a race.

#include "setup/vlmDrovoraSetup.h"

#include "racescreen/vlmDrovora.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitDataSyncTest.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"
#include "settings/SettingsPeripherals.h"
#include "settings/vlmSettings.h"
#include "setup/SetupLanePanel.h"

#include <QTimer>

namespace {

bool sendEmpty(const s_unit_data &unit, quint16 address16, quint8 code)
{
    return xbee_send_empty_message(&xbee_send_port, unit.serial, address16, unit.address64.data(), code, 0);
}

} // namespace

void TvlmDrovoraSetupForm::UnitTimeSyncRequestTimerTimer()
{
    if (!isVisible())
        return;
    if (IsHubAnswering())
        SendHubTimeRequest();
    SendTimeRequests();
}

void TvlmDrovoraSetupForm::UnitBatteryRequestTimerTimer()
{
    if (!isVisible())
        return;
    SendBatteryRequests();
}

void TvlmDrovoraSetupForm::UnitSleepRequestTimerTimer()
{
    // No sleep requests go out from the setup screen.
}

void TvlmDrovoraSetupForm::AreYouThereTimerTimer()
{
    if (!isVisible() || !vlmDrovoraForm)
        return;
    vlmDrovoraForm->Stations->SendAreYouThere();
    vlmDrovoraForm->Stations->SendStartLineAppPoll();
}

void TvlmDrovoraSetupForm::TimeSyncRequestTimerTimer()
{
    if (isVisible() && vlmDrovoraForm)
        vlmDrovoraForm->Stations->TimeSyncRequestTimerTimer();
}

void TvlmDrovoraSetupForm::TimerPortCheckTimer()
{
    if (isVisible() && vlmSettingsForm)
        vlmSettingsForm->Peripherals->LookForPorts();
}

void TvlmDrovoraSetupForm::TimerClockUnitScanTimer()
{
    if (!isVisible() || !PanelPeripherals->isVisible())
        return;
    s_unit_data *clock = ClockUnits[0];
    if (clocks_connected == 0 || !clock) {
        ClockDisplayPending = true;
        return;
    }
    if (!(clock->flags & UNIT_FLAG_CLOCK_SYNCED)) {
        sendEmpty(*clock, 0xFFFF, MSG_TIME_REQUEST);
    } else if (ClockDisplayPending) {
        ClockDisplayPending = false;
        quint8 value[4] = {0, 0, 0, 0};
        xbee_send_message(&xbee_send_port, clock->serial, 0xFFFF, clock->address64.data(), MSG_CLOCK_DISPLAY, 0,
                          sizeof value, value);
    }
}

void TvlmDrovoraSetupForm::TimerDisarmGunsTimer()
{
    if (!isVisible())
        return;
    // Only a start device is armed; a trigger unit in a start place carries
    // the same flag bit for its place and would be sent Stay Here for as long
    // as the screen shows.
    for (s_unit_data *u : StartDeviceUnits) {
        if (u && u->serial != 0 && (u->flags & UNIT_FLAG_ARMED) && IsStartDeviceType(u->type))
            sendEmpty(*u, u->MY_address, MSG_STAY_HERE);
    }
}

void TvlmDrovoraSetupForm::TimerRFIDUnitScanTimer()
{
    // Nothing to do on this screen.
}

void TvlmDrovoraSetupForm::SyncTimerTimer()
{
    SyncTimer->stop();
    if (!isVisible() || !vlmDrovoraForm)
        return;
    SyncUnitClocks(LaneGateUnits, vlmDrovoraForm->Engine.GetLaneCount(), vlmDrovoraForm->Engine.GetStartLane(), UnitSyncRunning);
}

void TvlmDrovoraSetupForm::TimerFlashToggleTimer()
{
    FlashPhase = !FlashPhase;
}

void TvlmDrovoraSetupForm::TimerScreenTimer()
{
    if (isVisible())
        RefreshUnits();
}

// Firmware and application update notices of the setup screen: an update
// button beside each unit with newer firmware, worked off one unit per tick
// of a fast timer, and the blinking update picture and balloon of the
// application itself.

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "radio/Unitdata.h"
#include "setup/SetupLanePanel.h"
#include "setup/SetupStartDevicePanel.h"
#include "setup/SetupSystemButtons.h"
#include "setup/vlmDrovoraSetup.h"

#include <QTimer>

void TvlmDrovoraSetupForm::QueueUnitUpdateCheck(s_unit_data unit)
{
    UpdateCheckList.append(unit);
    // The window lays itself out before its timers exist.
    if (!UpdateCheckBusy && TimerCheckUnitUpdate)
        TimerCheckUnitUpdate->start();
}

void TvlmDrovoraSetupForm::QueueAllUnitsForUpdateCheck()
{
    for (const s_unit_data &u : UnitTable) {
        if (u.serial != 0)
            UpdateCheckList.append(u);
    }
    // The window lays itself out before its timers exist.
    if (!UpdateCheckBusy && TimerCheckUnitUpdate)
        TimerCheckUnitUpdate->start();
}

void TvlmDrovoraSetupForm::RecheckAllUnitUpdates()
{
    HideAllUpdateButtons();
    QueueAllUnitsForUpdateCheck();
}

void TvlmDrovoraSetupForm::HideAllUpdateButtons()
{
    for (const s_unit_data &u : UnitTable) {
        if (u.serial != 0)
            HideUpdateButton(&u);
    }
}

void TvlmDrovoraSetupForm::HideUpdateButton(const s_unit_data *unit)
{
    if (!unit)
        return;
    auto same = [unit](const s_unit_data *u) { return u && u->serial == unit->serial; };
    switch (unit->type) {
    case UNIT_TYPE_START_DEVICE:
    case UNIT_TYPE_START_DEVICE_V2:
    case UNIT_TYPE_REMOTE_AUDIO:
        for (size_t i = 0; i < StartDeviceUnits.size(); ++i) {
            if (same(StartDeviceUnits[i]))
                PanelStartDevices->GunUpdateButtons[i]->hide();
        }
        break;
    case UNIT_TYPE_GATE:
    case UNIT_TYPE_GATE_900:
        for (size_t i = 0; i < LaneGateUnits.size(); ++i) {
            if (same(LaneGateUnits[i]))
                PanelUnits->LaneUpdateButtons[i]->hide();
        }
        break;
    case UNIT_TYPE_USB:
        PanelSystemButtons->HubUpdateButton->hide();
        break;
    case UNIT_TYPE_TRIGGER:
        for (size_t i = 0; i < TriggerUnits.size(); ++i) {
            if (same(TriggerUnits[i]))
                PanelUnits->LaneUpdateButtons[i]->hide();
        }
        break;
    default:
        break;
    }
}

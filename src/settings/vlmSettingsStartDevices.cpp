// What the start devices are told of the settings: the gun microphone's
// threshold and whether the unit plays its own start sound.

#include "settings/vlmSettings.h"

#include "core/Registry.h"

int TvlmSettingsForm::GetStartMicThreshold() const
{
    switch (TRegForm ? TRegForm->StartMicSensitivity : 2) {
    case 0:
        return 65000;
    case 1:
        return 155;
    case 2:
        return 106;
    default:
        return 31;
    }
}

bool TvlmSettingsForm::IsUnitStartSoundOn() const
{
    return TRegForm && TRegForm->UnitStartSound == 1;
}

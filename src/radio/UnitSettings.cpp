#include "radio/UnitSettings.h"

#include "radio/RadioScreenLinks.h"

UnitSettings CurrentUnitSettings()
{
    if (RadioLinks.readUnitSettings)
        return RadioLinks.readUnitSettings();
    return UnitSettings();
}

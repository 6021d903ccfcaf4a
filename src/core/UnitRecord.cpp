/*
 * Holds the one shared table of unit records, together with small helpers that group type codes
 * and zero a unit's countdowns.
 */
#include "core/UnitRecord.h"

std::array<s_unit_data, UnitTableSize> UnitTable{};

bool IsGateType(int type)
{
    return type == UNIT_TYPE_GATE || type == UNIT_TYPE_GATE_900;
}

bool IsStartDeviceType(int type)
{
    return type == UNIT_TYPE_START_DEVICE || type == UNIT_TYPE_START_DEVICE_V2 || type == UNIT_TYPE_REMOTE_AUDIO ||
           type == UNIT_TYPE_START_DEVICE_V2_900;
}

void ClearUnitCountdowns(s_unit_data &unit)
{
    unit.ready_countdown = unit.claim_countdown = unit.battery_countdown = unit.time_countdown = 0;
    unit.race_countdown = unit.sleep_countdown = unit.sleeping_countdown = unit.beam_countdown = 0;
}

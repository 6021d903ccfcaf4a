#pragma once

// Laps counted again from raw times after a race's records were read back
// from a file.

#include "race/RaceData.h"

#include <functional>

// For each record: lap 1 plus the number of other passings of the same
// member at the same source with a smaller raw time; its lap time is its raw
// time minus that of the latest earlier passing. The member is
// matched by ID, else by RFID, else by athlete name; a record with none of
// them keeps lap 1 and its stored lap time. `progress` (may be empty) is
// called with position and count every so often on long lists.
void RecountLapsFromRawTimes(const TriggerList &list, const std::function<void(int, int)> &progress = {});

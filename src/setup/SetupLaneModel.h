#pragma once

// The rules of the setup screen's lane display that need no widget: the lane
// settings stored from the two lane combos, the shift of units out of the
// lanes before the start lane, the connect hint, the status pictures and the
// lane captions. The screen draws what these answer.

#include "radio/Unitdata.h"

#include <QString>

#include <span>

namespace SetupLanes {

// The stored start lane and lane count of a race type for the items chosen in
// the start-lane and lane-count combos.
struct s_lane_setting
{
    int start = 1;
    int count = 0;
};
s_lane_setting LaneSettingFromItems(int raceType, int startItem, int countItem);
// The combo items that show a stored pair (the reverse of the above).
int StartItemFromSetting(int raceType, int start);
int CountItemFromSetting(int raceType, int count);

// Moves the units standing before slot `k` up and closes the gaps, so that
// the units in use stand in consecutive slots from `k`. Every moved unit's
// lane order becomes its new slot; a unit pushed past the top slot leaves the
// list (its lane order then names no slot).
void ShiftToStartLane(std::span<s_unit_data *> list, int k);

// The line that says where to connect the next unit; empty when `freeSlot`
// lies beyond the last position shown.
QString ConnectHint(int raceType, int freeSlot, int lastShown);

// The picture of a filled gate or trigger slot by its unit's state; `current`
// for a state that has none of its own.
int StatePicture(int state, int gpsLocked, int current);
// The picture of an empty slot: 1 for the next slot to fill while the blink
// flag is on (0 while it is off), 0 after it, -1 (none) before it.
int EmptySlotPicture(int position, int nextSlot, bool blink);

// The caption of lane label `i` (0-based) in a race type.
QString LaneCaption(int raceType, int i);

// What the lane display draws for a race type.
struct s_lane_scheme
{
    bool triggers = false; // trigger images and TriggerUnits, else gate images and LaneGateUnits
    int positions = 20;    // positions drawn
    int lastShown = 0;     // last position shown (L)
    bool noGates = false;
};
s_lane_scheme LaneScheme(int raceType, int numberOfLanes, int triggerNumberOfLanes, int splitNumberOfLanes,
                         int ngNumberOfLanes);

// The lane the newest connected gate borders, for gate positions
// `first` .. `last` of `gates`.
int IndicatorLaneForGates(int raceType, std::span<s_unit_data *const> gates, int first, int last);

} // namespace SetupLanes

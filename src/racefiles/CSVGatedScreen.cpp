// The race lists of the historical gated race screen. The store calls these
// after every load; until the screen's lists exist there is nothing to fill.

#include "racefiles/CSVGated.h"

void ThvGatedFile::FillRaceLists() {}

void ThvGatedFile::UpdateRaceListItems() {}

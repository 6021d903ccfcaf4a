#pragma once

// Heat numbers of the races of a day: races with the same event, heat kind,
// division, age and gender (gender in any case) are heats 1, 2, 3 ... in the
// order of their first save, which is their order in the day file.

#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QList>

// True when both races share the key that numbers their heats.
bool SameHeatKey(const s_race_info &a, const s_race_info &b);

// The highest heat number above 0 among `races` with the key of `key`; a race
// with the race id of `key` is left out (it is the one being numbered). 0 when
// none.
int HighestHeatNumber(const QList<RaceInfoRef> &races, const s_race_info &key);
int HighestHeatNumber(const QList<RaceInfoRef> &races, const QString &event, const QString &heat,
                      const QString &division, const QString &age, const QString &gender);

// Numbers every race of `races` (in day-file order) in one pass; the races
// whose number changed.
QList<s_race_info *> RenumberHeats(const QList<RaceInfoRef> &races);

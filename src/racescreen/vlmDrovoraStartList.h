#pragma once

#include <QString>

class RaceSelection;
struct s_race_data;

// Fills member entry 0 of a race, the scratch entry through which a Meet
// Manager race names a time, from the start list for a typed entry: the
// chosen start-list race's position while the members dialog shows the
// current race, else the start list's member with that number. An unknown
// entry leaves only its text as the athlete. Gives the start-list position
// taken from the text on the current-race view (0 otherwise), and sets
// `named` when a start-list athlete was found.
int FillStartListScratch(const RaceSelection &selection, s_race_data &race, const QString &text, bool *named = nullptr);

/*
 * Holds the one shared set of links, empty until installed.
 */
#include "racescreen/RaceScreenLinks.h"

s_race_screen_links RaceScreenLinks;

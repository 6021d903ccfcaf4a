#pragma once

// The station network's hold on the race screen: the ticks of its station
// role (RaceStationLink), its receive function (station messages first, unit
// traffic on to the shared race dispatcher), the computer information of the
// checkpoint role, the race clock's "Sync to Finish clock" and the checkpoint
// indicators that open the synchronisation screen. The program host calls it
// once the race screen exists.

#include <functional>

class RaceStationScreen;

void InstallStationNetwork(RaceStationScreen &screen);
// The settings screen's start-line app box follows the race screen's list of
// apps, and the race engine's intake names times from the start lists while
// they show; part of the station network's installation.
void InstallStartLineApps(RaceStationScreen &screen);

// Opens the checkpoint synchronisation screen; set by the program host.
extern std::function<void()> ShowCheckpointSyncScreen;

#pragma once

// Connects the race screen to the radio services below it: the shared race
// dispatcher reaches the race engine and the race screen through these links.
// Called once at start-up (and by tests), after the race screen exists.
void InstallDrovoraRadioLinks();

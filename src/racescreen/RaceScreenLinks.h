#pragma once

#include <functional>

// What the race screen asks of the screens above it (setup, saved events,
// start line). The program host installs the links at start-up; a link left
// empty does nothing.
struct s_race_screen_links
{
    std::function<void()> ShowSetupScreen;
    // Each closes its screen when it is showing.
    std::function<void()> CloseSetupScreen;
    std::function<void()> ShowSavedEvents;
    std::function<void(bool reload)> RefreshSavedEvents;
    std::function<void()> CloseSavedEvents;
    // Brings the start-line screen forward, or opens it for the race screen.
    std::function<void()> ShowStartLine;
    std::function<void()> RefreshStartLine;
    std::function<void()> CloseStartLine;
};

extern s_race_screen_links RaceScreenLinks;

#pragma once

// Keeps the computer awake and the display on while the program runs; called
// every few seconds. Windows: resets the system and display idle timers
// (SetThreadExecutionState without ES_CONTINUOUS). Linux: asks the desktop's
// screensaver service on the session bus to hold off (one inhibition for the
// life of the process, dropped by the service when the program ends); without
// a session bus or screensaver service it does nothing.
void KeepSystemAwake();

// True once the desktop granted the inhibition (Linux); tests read it.
bool IsScreenSaverInhibited();

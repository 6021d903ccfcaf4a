/*
 * Gives the shared main-window pointer its one definition and null start.
 */
#include "core/ProgramMainWindow.h"

TProgramMainWindow *vlmDrovoraSplashForm = nullptr;

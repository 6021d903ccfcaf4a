/*
 * Defines the one shared RadioLinks object, whose screen pointers start null.
 */
#include "radio/RadioScreenLinks.h"

s_radio_screen_links RadioLinks;

#pragma once

// Pages of the results service's sites that more than one screen opens.

// The help centre's page for track timing: the help pictures of every
// screen, and the default of the setting "Help Address".
inline constexpr const char *HelpCentreAddress = "https://help.tallora.com/velmora/track-timing";
// The help centre's article on the hardware drivers.
inline constexpr const char *DriversAddress = "https://help.tallora.com/velmora/hardware-drivers";
// The centre-administration site: the centres' login, and below it the
// events' live results (the default of "Live Results Address").
inline constexpr const char *CentreSiteAddress = "https://admin.tallora.com/";

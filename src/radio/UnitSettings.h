#pragma once

#include <QtGlobal>

// The settings the unit services read, taken from the settings store at the
// moment of use.
struct UnitSettings
{
    int rfidLayout = 0; // race type 0 to 6
    int startLane = 1;
    bool reverseGateOrder = false;
    int rfidUnitCount = 4;
    int rfidCheckpoints = 3;
    bool longRange = false;
    qint32 rfidSerialTimeout = 30000;
    bool rfidBeepOnTagRead = true;
    bool rfidFlashOnTagRead = true;
    int startSound = 1;
    bool family900 = false; // the hub is of the 900 MHz family
};

UnitSettings CurrentUnitSettings();

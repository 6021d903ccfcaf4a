/*
 * Copies the unit settings from the settings store into a plain struct on each call, so a changed
 * setting takes effect at the next call.
 */
#include "radio/UnitSettings.h"

#include "core/Registry.h"
#include "radio/xbee.h"

UnitSettings CurrentUnitSettings()
{
    UnitSettings s;
    // Without the store, the struct's own defaults stand, such as 4 RFID units.
    if (TRegForm) {
        s.rfidLayout = TRegForm->RFIDLayout;
        s.startLane = TRegForm->StartLane;
        s.reverseGateOrder = TRegForm->ReverseGateOrder;
        s.rfidUnitCount = TRegForm->RFIDUnitCount;
        s.rfidCheckpoints = TRegForm->RFIDCheckpoints;
        s.longRange = TRegForm->LongRange;
        s.rfidSerialTimeout = TRegForm->RFIDSerialTimeout;
        s.rfidBeepOnTagRead = TRegForm->RFIDBeepOnTagRead;
        s.rfidFlashOnTagRead = TRegForm->RFIDFlashOnTagRead;
        s.startSound = TRegForm->StartSound;
    }
    s.family900 = xbee_family == XBEE_FAMILY_900;
    return s;
}

#pragma once

#include <QPoint>
#include <QtGlobal>

// Warning icons of a timing unit, indexes into the shared "LowIndicators"
// image list.
enum TUnitWarningIcon : int { uwiNone = -1, uwiNotSynced = 0, uwiLowSignal = 1, uwiLowBattery = 2 };

// What decides a unit's warnings: the unit's own state, battery and reception,
// and the partner record whose gate rule applies (often the unit itself).
struct TUnitWarningFacts
{
    quint8 UnitState = 0;
    quint8 Battery = 101;   // percent; 101 = no reading
    quint8 Reception = 101; // percent; 101 = no reading
    bool PartnerIsGate = false;
    bool PartnerRaceSynced = false;
    bool SetupScreenVisible = false;
};

// The cycling state of one unit's icon, kept in its unit record.
struct TUnitWarningCycle
{
    quint8 Index = 0;
    quint32 LastChange = 0; // race clock ms
};

// Steps the shared icon tick (at most once a second of race clock) and returns
// the icon the unit shows now, or uwiNone. Several warnings alternate, each
// for about a second.
int NextUnitWarningIcon(quint32 raceClock, quint32 &iconTick, const TUnitWarningFacts &facts, TUnitWarningCycle &cycle);

// Where the icon goes on a unit picture of the given height.
QPoint UnitWarningIconPlace(int bitmapHeight);

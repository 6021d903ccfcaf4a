/*
 * Picks the warning icon a timing unit shows now and its place on the unit's picture.
 * NextUnitWarningIcon gathers the warnings that hold and rotates among them, using a tick shared
 * between units and a cycle the caller must keep from call to call.
 */
#include "race/vlmUnitWarningIcons.h"

namespace {
constexpr quint8 NoReading = 101;
constexpr quint8 ConnectedWithWarning = 2;
constexpr quint8 LowBatteryBelow = 15;
constexpr quint8 LowReceptionBelow = 20;
constexpr quint32 StepMs = 1000;
} // namespace

int NextUnitWarningIcon(quint32 raceClock, quint32 &iconTick, const TUnitWarningFacts &facts, TUnitWarningCycle &cycle)
{
    // Unsigned on purpose: the race clock is a wrapping 32-bit count.
    if (quint32(raceClock - StepMs) >= iconTick)
        iconTick = raceClock;
    if (facts.UnitState != ConnectedWithWarning)
        return uwiNone;

    int candidates[3];
    int count = 0;
    if (!facts.SetupScreenVisible && facts.PartnerIsGate && !facts.PartnerRaceSynced)
        candidates[count++] = uwiNotSynced;
    if (facts.Battery != NoReading && facts.Battery < LowBatteryBelow)
        candidates[count++] = uwiLowBattery;
    if (facts.Reception != NoReading && facts.Reception < LowReceptionBelow)
        candidates[count++] = uwiLowSignal;
    if (count == 0)
        return uwiNone;

    // The number of warnings may have changed since the last call, and the step below can leave
    // Index equal to count. With two warnings, Index 1 shows the second and becomes 2, which wraps
    // to 0 here next time.
    cycle.Index = quint8(cycle.Index % count);
    const int icon = candidates[cycle.Index];
    if (quint32(iconTick - StepMs) >= cycle.LastChange) {
        cycle.LastChange = iconTick;
        cycle.Index = quint8(cycle.Index + 1);
    }
    return icon;
}

QPoint UnitWarningIconPlace(int bitmapHeight)
{
    if (bitmapHeight < 30)
        return {7, 5};
    if (bitmapHeight == 30)
        return {7, 7};
    return {10, 15};
}

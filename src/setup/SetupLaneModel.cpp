/*
 * Converts between list items, lane settings and slot positions, and derives the captions, hints
 * and picture numbers that go with them. In race type 4 two neighbouring slots share a lane, which
 * is why halving and parity tests recur. No state is kept here; only ShiftToStartLane changes its
 * input, reordering the caller's list in place.
 */
#include "setup/SetupLaneModel.h"

namespace SetupLanes {

// Race type 4 steps by two, so item 3 becomes 7, and the two functions below undo it as (7 - 1) /
// 2 = 3. In the default case the start is fixed at 1 and the count item is the count itself.
s_lane_setting LaneSettingFromItems(int raceType, int startItem, int countItem)
{
    switch (raceType) {
    case 0:
    case 2:
        return {startItem + 1, countItem + 1};
    case 4:
        return {2 * startItem + 1, 2 * countItem + 1};
    default:
        return {1, countItem};
    }
}

int StartItemFromSetting(int raceType, int start)
{
    switch (raceType) {
    case 0:
    case 2:
        return start - 1;
    case 4:
        return (start - 1) / 2;
    default:
        return 0;
    }
}

int CountItemFromSetting(int raceType, int count)
{
    switch (raceType) {
    case 0:
    case 2:
        return count - 1;
    case 4:
        return (count - 1) / 2;
    default:
        return count;
    }
}

// With k = 2, units in slots 0 and 1 of four end in slots 2 and 3. Units that stay put keep their
// lane_order untouched.
void ShiftToStartLane(std::span<s_unit_data *> list, int k)
{
    const int n = int(list.size());
    if (n == 0)
        return;
    k = qBound(0, k, n);
    auto place = [&](int to, s_unit_data *u) {
        list[size_t(to)] = u;
        if (u)
            u->lane_order = quint8(to);
    };
    // Push-up: a unit before the start lane moves the whole list up by one.
    for (int i = 0; i < k; ++i) {
        if (!list[size_t(i)])
            continue;
        // A unit in the last slot drops out of the list; its lane_order becomes n, one past the
        // last valid slot.
        if (s_unit_data *leaving = list[size_t(n - 1)])
            leaving->lane_order = quint8(n);
        // Runs downwards so that each slot is read before it is overwritten.
        for (int j = n - 1; j > 0; --j)
            place(j, list[size_t(j - 1)]);
        list[0] = nullptr;
        list[size_t(i)] = nullptr;
    }
    // Compaction: every gap from the start lane on is closed from above.
    for (int i = k; i < n; ++i) {
        while (!list[size_t(i)]) {
            bool moved = false;
            for (int j = i; j < n - 1; ++j) {
                moved = moved || list[size_t(j + 1)];
                place(j, list[size_t(j + 1)]);
            }
            list[size_t(n - 1)] = nullptr;
            // No unit was left above the gap; without this exit the while loop would never end.
            if (!moved)
                break;
        }
    }
}

QString ConnectHint(int raceType, int freeSlot, int lastShown)
{
    if (freeSlot > lastShown)
        return QString();
    switch (raceType) {
    case 2:
        return QStringLiteral("Connect unit for lane ") + QString::number(freeSlot);
    case 4:
        // Slots 4 and 5 are the inside and outside of lane 3.
        return QStringLiteral("Connect unit ") +
               (freeSlot % 2 == 0 ? QStringLiteral("on inside of lane ") : QStringLiteral("on outside of lane ")) +
               QString::number(freeSlot / 2 + 1);
    default:
        if (freeSlot == 0)
            return QStringLiteral("Connect unit on inside of lane 1");
        return QStringLiteral("Connect unit on outside of lane ") + QString::number(freeSlot);
    }
}

int StatePicture(int state, int gpsLocked, int current)
{
    switch (state) {
    case 0:
    case 3:
        return 0;
    case 1:
    case 8:
        return gpsLocked == 1 ? 5 : 4;
    case 4:
        return 2;
    case 2:
    case 5:
    case 6:
    case 7:
        return 3;
    default:
        return current;
    }
}

int EmptySlotPicture(int position, int nextSlot, bool blink)
{
    if (position == nextSlot)
        return blink ? 1 : 0;
    return position > nextSlot ? 0 : -1;
}

QString LaneCaption(int raceType, int i)
{
    if (raceType == 2)
        return QString::number(i);
    if (raceType == 4)
        return QString::number(i / 2 + 1);
    return QString::number(i + 1);
}

// Only the count belonging to the given race type is read; the others are ignored.
s_lane_scheme LaneScheme(int raceType, int numberOfLanes, int triggerNumberOfLanes, int splitNumberOfLanes,
                         int ngNumberOfLanes)
{
    switch (raceType) {
    case 0:
        return {false, 20, numberOfLanes, false};
    case 2:
        return {true, 19, triggerNumberOfLanes - 1, false};
    case 4:
        return {false, 20, splitNumberOfLanes, false};
    default:
        return {false, 4, ngNumberOfLanes, ngNumberOfLanes == 0};
    }
}

int IndicatorLaneForGates(int raceType, std::span<s_unit_data *const> gates, int first, int last)
{
    int lane = 1;
    for (int i = qMax(0, first); i <= last && i < int(gates.size()); ++i) {
        // The last occupied gate in range wins, and with none the result stays 1. In race type 4,
        // gates 4 and 5 both give 5.
        if (gates[size_t(i)])
            lane = (raceType == 4 && i % 2) ? i : i + 1;
    }
    return lane;
}

} // namespace SetupLanes

#include "race/RaceEngine.h"

#include "core/Registry.h"
#include "radio/Unitdata.h"

bool *TRaceEngine::GetRaceActiveFlag(int slot)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return nullptr;
    return &RaceSlots[size_t(slot)].racing;
}

bool *TRaceEngine::GetRaceFinishFlag(int slot)
{
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return nullptr;
    return &RaceSlots[size_t(slot)].finished;
}

bool TRaceEngine::IsSlotRacing(int slot) const
{
    return slot >= 0 && slot < RACE_SLOT_COUNT && RaceSlots[size_t(slot)].racing;
}

void TRaceEngine::ClearTimeList(int slot)
{
    if (slot == RACE_CURRENT) {
        TimeLists[0].clear();
        // The member groups and the latest finisher hold the current race's
        // records only; dropped times must not linger there.
        ClearMemberGroupTimes();
        LatestPlacedFinisher.reset();
        if (Screen)
            Screen->ShowRaceGrid();
    } else if (slot == RACE_NEXT) {
        TimeLists[1].clear();
    }
}

void TRaceEngine::ClearMemberGroupTimes()
{
    for (s_member_group &g : MemberGroups)
        g.times.clear();
}

int TRaceEngine::RaceType() const
{
    return TRegForm ? TRegForm->RFIDLayout : 0;
}

bool TRaceEngine::IsGated() const
{
    const int t = RaceType();
    return t == 0 || t == 2 || t == 4;
}

int TRaceEngine::GetStartLane() const
{
    switch (RaceType()) {
    case 0:
        return TRegForm->StartLane;
    case 1:
    case 3:
        return 1;
    case 2:
        return TRegForm->TriggerStartLane - 1;
    case 4:
        return (TRegForm->SplitStartLane + 1) / 2;
    default:
        return 0;
    }
}

int TRaceEngine::GetLaneCount() const
{
    switch (RaceType()) {
    case 0:
        return TRegForm->NumberOfLanes;
    case 1:
    case 3:
        return TRegForm->NGNumberOfLanes;
    case 2:
        return TRegForm->TriggerNumberOfLanes;
    case 4:
        return (TRegForm->SplitNumberOfLanes + 1) / 2;
    default:
        return 0;
    }
}

int TRaceEngine::GetStartGate() const
{
    switch (RaceType()) {
    case 0:
        return TRegForm->StartLane;
    case 1:
    case 3:
        return 1;
    case 2:
        return TRegForm->TriggerStartLane - 1;
    case 4:
        return TRegForm->SplitStartLane;
    default:
        return 0;
    }
}

int TRaceEngine::GetGateCount() const
{
    switch (RaceType()) {
    case 0:
        return TRegForm->NumberOfLanes;
    case 1:
    case 3:
        return TRegForm->NGNumberOfLanes;
    case 2:
        return TRegForm->TriggerNumberOfLanes;
    case 4:
        return TRegForm->SplitNumberOfLanes;
    default:
        return 0;
    }
}

int TRaceEngine::GetUnitLaneBase(quint8 unitType)
{
    auto filled = [](const auto &list) {
        int n = 0;
        for (const s_unit_data *u : list)
            if (u)
                ++n;
        return n;
    };
    if (IsGateType(unitType))
        return GetStartLane() + filled(LaneGateUnits) - 1;
    if (unitType == UNIT_TYPE_TRIGGER)
        return GetStartLane() + filled(TriggerUnits) - 1;
    return 0;
}

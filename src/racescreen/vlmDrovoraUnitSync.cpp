// The race screen's care of the lane units: starting a unit clock
// synchronisation and the gun-flash phase.

#include "racescreen/vlmDrovora.h"

#include "platform/PlatformClock.h"
#include "radio/UnitDataSyncTest.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"

#include <QLoggingCategory>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcRaceUnits)

void TvlmDrovoraForm::StartUnitSync()
{
    // A synchronisation still running gives up at its next check; the new
    // one starts when the one-shot fires.
    UnitSyncRunning = false;
    SyncTimer->stop();
    SyncTimer->setInterval(100);
    SyncTimer->start();
    UnitSyncActive = true;
    LastSyncSeen = PlatformClock::now();
    Lifecycle->TimerStartupSyncRunning->start();
    qCInfo(lcRaceUnits) << "unit synchronisation started";
}

void TvlmDrovoraForm::SyncTimerTimer()
{
    SyncTimer->stop();
    const quint8 state = RaceSlots[RACE_CURRENT].state;
    if (Recovery->RecoveredRace || state <= RACE_STATE_ARMED) {
        if (!Recovery->RecoveredRace) {
            RaceSlots[RACE_CURRENT].state = RACE_STATE_SETUP;
            RaceSlots[RACE_NEXT].state = RACE_STATE_SETUP;
        }
        SyncUnitClocks(LaneGateUnits, GetLaneCount(), GetStartLane(), UnitSyncRunning);
    }
    // A race restored from the recovery file keeps its states through this
    // synchronisation only.
    Recovery->RecoveredRace = false;
}

void TvlmDrovoraForm::TimerGunFlashTimer()
{
    GunFlashPhase = !GunFlashPhase;
}

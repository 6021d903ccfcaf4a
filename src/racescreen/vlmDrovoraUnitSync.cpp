// The race screen's care of the lane units: starting a unit clock
// synchronisation, holding sleep requests back while one runs, the beam
// check of gates that report a warning, and the gun-flash phase.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "platform/PlatformClock.h"
#include "radio/RadioMessageCodes.h"
#include "radio/UnitDataSyncTest.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"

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
    TimerStartupSyncRunning->start();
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

void TvlmDrovoraForm::UnitSleepRequestTimerTimer()
{
    // No unit is sent to sleep in the middle of a synchronisation.
    if (UnitSyncActive || SyncTimer->isActive())
        return;
    for (s_unit_data &u : UnitTable)
        SendSleepRequest(&u);
}

void TvlmDrovoraForm::TimerAlignmentCheckTimer()
{
    if (UnitSyncActive || SyncTimer->isActive())
        return;
    TimerAlignmentCheck->stop();
    const bool reverse = TRegForm && TRegForm->ReverseGateOrder;
    const int type = RaceType();
    for (int i = 1; i <= 19; ++i) {
        const int j = reverse ? i - 1 : i;
        s_unit_data *warned = LaneGateUnits[size_t(i)];
        s_unit_data *gate = LaneGateUnits[size_t(j)];
        if (!warned || !gate || warned->state != UNIT_STATE_WARNING)
            continue;
        // The enable box of lane j: lane boxes exist for 1 to 19, lane-trigger
        // boxes (Lanes) for 0 to 18; the stadium types have none.
        bool ticked = false;
        if (type == 2)
            ticked = j <= 18 && LaneEnabled[size_t(j)];
        else if (type != 5 && type != 6)
            ticked = j >= 1 && LaneEnabled[size_t(j)];
        if (!ticked)
            continue;
        if ((gate->flags & (UNIT_FLAG_END_GATE | UNIT_FLAG_RACE_SYNCED)) || gate->beam_countdown > 0)
            continue;
        gate->beam_countdown = 3;
        xbee_send_empty_message(&xbee_send_port, gate->serial, 0xFFFF, gate->address64.data(), MSG_DETECTION_FLAGS, 0);
    }
    if (AlignmentCheckOn)
        TimerAlignmentCheck->start();
}

void TvlmDrovoraForm::TimerGunFlashTimer()
{
    GunFlashPhase = !GunFlashPhase;
}

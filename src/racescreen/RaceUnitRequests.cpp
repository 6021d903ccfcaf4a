/*
 * Sends the periodic radio requests to the units from four repeating timers, of which three ask
 * for clocks, batteries and sleep and the fourth checks the beams of gates whose lane reports a
 * warning. CreateTimers must run before Start or Stop, because both use the timer pointers
 * unchecked. The host says when a clock synchronisation is busy, and the sleep requests and the
 * beam check then skip their turn.
 */
#include "racescreen/RaceUnitRequests.h"

#include "core/HandlerConnect.h"
#include "core/Registry.h"
#include "radio/RadioMessageCodes.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"

#include <QTimer>

RaceUnitRequests::RaceUnitRequests(RaceUnitRequestsHost &host, QObject *parent) : QObject(parent), m_host(host) {}

void RaceUnitRequests::CreateTimers()
{
    // The timers are children of this object and are left stopped; Start sets them going.
    auto timer = [this](int ms, void (RaceUnitRequests::*handler)()) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        ConnectHandler(t, &QTimer::timeout, this, handler);
        return t;
    };
    UnitTimeSyncRequestTimer = timer(100, &RaceUnitRequests::UnitTimeSyncRequestTimerTimer);
    UnitBatteryRequestTimer = timer(100, &RaceUnitRequests::UnitBatteryRequestTimerTimer);
    UnitSleepRequestTimer = timer(100, &RaceUnitRequests::UnitSleepRequestTimerTimer);
    TimerAlignmentCheck = timer(500, &RaceUnitRequests::TimerAlignmentCheckTimer);
}

void RaceUnitRequests::Start()
{
    UnitTimeSyncRequestTimer->start();
    UnitSleepRequestTimer->start();
    UnitBatteryRequestTimer->start();
    AlignmentCheckOn = true;
    TimerAlignmentCheck->start();
}

void RaceUnitRequests::Stop()
{
    UnitTimeSyncRequestTimer->stop();
    UnitSleepRequestTimer->stop();
    UnitBatteryRequestTimer->stop();
    // The beam check stops its own timer and restarts it when done. With the flag cleared, a Stop
    // that arrives during a check is not undone by that restart.
    AlignmentCheckOn = false;
    TimerAlignmentCheck->stop();
}

void RaceUnitRequests::UnitTimeSyncRequestTimerTimer()
{
    if (IsHubAnswering())
        SendHubTimeRequest();
    SendTimeRequests();
    m_host.TakeHeldUnitTriggers();
}

void RaceUnitRequests::UnitBatteryRequestTimerTimer()
{
    SendBatteryRequests();
}

void RaceUnitRequests::UnitSleepRequestTimerTimer()
{
    // No unit is sent to sleep in the middle of a synchronisation.
    if (m_host.UnitSyncBusy())
        return;
    for (s_unit_data &u : UnitTable)
        SendSleepRequest(&u);
}

void RaceUnitRequests::TimerAlignmentCheckTimer()
{
    if (m_host.UnitSyncBusy())
        return;
    // Stopped so that no tick comes while the gates are worked through. The early return above
    // leaves the timer running, so the check simply comes round again after 500 ms.
    TimerAlignmentCheck->stop();
    const bool reverse = TRegForm && TRegForm->ReverseGateOrder;
    const int type = m_host.RaceType();
    for (int i = 1; i <= 19; ++i) {
        // With reversed gate order a warning on entry 5 leads to a check of gate 4. Entry 1 then
        // gives gate 0, which passes the box test below for type 2 only.
        const int j = reverse ? i - 1 : i;
        s_unit_data *warned = LaneGateUnits[size_t(i)];
        s_unit_data *gate = LaneGateUnits[size_t(j)];
        if (!warned || !gate || warned->state != UNIT_STATE_WARNING)
            continue;
        // The enable box of lane j: lane boxes exist for 1 to 19, lane-trigger
        // boxes (Lanes) for 0 to 18; the stadium types have none.
        bool ticked = false;
        if (type == 2)
            ticked = j <= 18 && m_host.LaneEnabled(j);
        else if (type != 5 && type != 6)
            ticked = j >= 1 && m_host.LaneEnabled(j);
        if (!ticked)
            continue;
        if ((gate->flags & (UNIT_FLAG_END_GATE | UNIT_FLAG_RACE_SYNCED)) || gate->beam_countdown > 0)
            continue;
        // While the count is above zero, later passes skip this gate, so it is not asked again
        // every 500 ms.
        gate->beam_countdown = 3;
        xbee_send_empty_message(&xbee_send_port, gate->serial, 0xFFFF, gate->address64.data(), MSG_DETECTION_FLAGS, 0);
    }
    if (AlignmentCheckOn)
        TimerAlignmentCheck->start();
}

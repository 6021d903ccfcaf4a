// The race exchanges of the shared race services with the hub: start, stop and
// finish of a race slot, and the start-time check that marks a slot started.

#include "race/RaceHubExchanges.h"

#include "platform/PlatformClock.h"
#include "race/RaceData.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioPayloads.h"
#include "radio/RadioScreenLinks.h"
#include "radio/RadioSendQueue.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/xbee_message.h"

#include <QCoreApplication>
#include <QElapsedTimer>

namespace {

bool sendToHub(quint8 code, const QByteArray &payload)
{
    return xbee_send_message(&xbee_send_port, HubUnit.serial, HubUnit.MY_address, HubUnit.address64.data(), code, 0,
                             int(payload.size()), reinterpret_cast<const uint8_t *>(payload.constData()));
}

// A race message to the hub is retried until it is queued. The queue drains
// one frame per 49 ms tick; a channel that stopped writing (port gone) would
// never make room, so after two seconds the attempt counts as sent.
void sendToHubUntilQueued(quint8 code, const QByteArray &payload)
{
    QElapsedTimer guard;
    guard.start();
    while (!sendToHub(code, payload) && guard.elapsed() < 2000)
        WaitMSec(1);
}

// The hub's clock offset, asked for at once when it is not known yet (just
// after a hub search) and waited for a moment. False when it did not come.
bool awaitHubClock()
{
    if (!IsHubClockAwaited())
        return true;
    HubUnit.time_countdown = 0;
    SendHubTimeRequest();
    for (int pass = 0; pass < 100 && IsHubClockAwaited(); ++pass)
        WaitMSec(20);
    return !IsHubClockAwaited();
}

} // namespace

TRaceHubExchanges::TRaceHubExchanges(TvlmSharedRaceForm *services) : QObject(services), m_services(*services)
{
}

TRaceHubExchanges &RaceHubExchanges()
{
    return vlmSharedRaceForm->Part<TRaceHubExchanges>();
}

void TRaceHubExchanges::waitForExchanges()
{
    // The exchange that holds a flag can only be further down this call
    // stack (we run from inside its wait), so it cannot end while we wait
    // for it. Waiting without end would hang the program; after a second
    // this exchange goes ahead, and the other one resumes when it is done.
    QElapsedTimer guard;
    guard.start();
    while ((m_services.StartInProgress || m_services.StopInProgress || m_services.FinishInProgress) && guard.elapsed() < 1000)
        WaitMSec(1);
}

bool TRaceHubExchanges::repeatToHub(bool *flag, bool until, int maxSends, int ticks, int waitMs, quint8 code,
                                     const QByteArray &payload, const QString &logText)
{
    int repeat = 0;
    int sent = 0;
    while (*flag != until) {
        if (repeat == 0 && sent >= maxSends)
            return false;
        if (repeat == 0) {
            repeat = ticks;
            if (!logText.isEmpty())
                RadioLinks.log(logText);
            sendToHubUntilQueued(code, payload);
            ++sent;
        } else {
            --repeat;
        }
        WaitMSec(waitMs);
    }
    return true;
}

void TRaceHubExchanges::SendRaceStart(s_race_data &race, int raceType, int slot, quint32 startTime)
{
    const bool startUp = RadioLinks.isSplashVisible();
    if (!startUp) {
        if (m_services.StartInProgress)
            return;
        waitForExchanges();
        m_services.StartInProgress = true;
    }
    bool failed = false;
    if (IsHubAnswering() && !awaitHubClock()) {
        // The start goes to the hub on its own clock; unknown, it would be a day off.
        if (RadioLinks.LogText)
            RadioLinks.LogText(QStringLiteral("Race not started: the hub's clock is not known yet"));
        failed = true;
    } else if (IsHubAnswering()) {
        const QByteArray payload = BuildRaceStartToHub(quint8(raceType), quint8(slot), startTime != 0,
                                                       startTime - quint32(HubUnit.clock_offset));
        bool *flag = RaceSlotFlag(raceType, slot, false);
        if (flag)
            *flag = false;
        m_services.StartInProgress = true;
        if (TSerial)
            TSerial->ClearQueue();
        else if (UnitServicesSendQueue)
            UnitServicesSendQueue->ClearQueue();
        if (flag)
            failed = !repeatToHub(flag, true, 21, 200, 1, MSG_RACE_START, payload, QString());
    }
    m_services.StartInProgress = false;
    if (failed)
        return;
    if (startTime == 0)
        startTime = TvlmSharedRaceForm::GetMSecClock();
    if (CheckRaceStartTime(race, startTime, false))
        race.start_source = 1;
}

void TRaceHubExchanges::SendRaceStartNow(s_race_data &race, int raceType, int slot)
{
    SendRaceStart(race, raceType, slot, 0);
}

void TRaceHubExchanges::SendRaceStop(int raceType, int slot)
{
    const bool startUp = RadioLinks.isSplashVisible();
    if (!startUp) {
        if (m_services.StopInProgress)
            return;
        waitForExchanges();
        m_services.StopInProgress = true;
    }
    if (IsHubAnswering()) {
        if (bool *flag = RaceSlotFlag(raceType, slot, false))
            repeatToHub(flag, false, 5, 5, 100, MSG_RACE_STOP, BuildRaceMessage(quint8(raceType), quint8(slot)),
                        QStringLiteral("Race Stop Sent"));
    }
    m_services.StopInProgress = false;
}

void TRaceHubExchanges::SendRaceStopOnce(int raceType, int slot)
{
    if (IsHubAnswering())
        sendToHubUntilQueued(MSG_RACE_STOP, BuildRaceMessage(quint8(raceType), quint8(slot)));
}

void TRaceHubExchanges::SendRaceFinish(int raceType, int slot)
{
    const bool startUp = RadioLinks.isSplashVisible();
    if (!startUp) {
        if (m_services.FinishInProgress)
            return;
        waitForExchanges();
        m_services.FinishInProgress = true;
    }
    if (IsHubAnswering()) {
        if (bool *flag = RaceSlotFlag(raceType, slot, true)) {
            *flag = false;
            repeatToHub(flag, true, 5, 5, 100, MSG_RACE_FINISHED, BuildRaceMessage(quint8(raceType), quint8(slot)),
                        QStringLiteral("Race Finish Sent"));
        }
    }
    m_services.FinishInProgress = false;
}

void TRaceHubExchanges::StopRace(s_race_data &race, int raceType, int slot)
{
    SendRaceStop(raceType, slot);
    race.state = RACE_STATE_FINISHED;
    race.race_header_flag = false;
}

void TRaceHubExchanges::ResetRace(s_race_data &race, int raceType, int slot)
{
    SendRaceStop(raceType, slot);
    race.state = RACE_STATE_IDLE;
    ClearRaceStartAndFinish(race);
    race.race_header_flag = false;
}

bool TRaceHubExchanges::CheckRaceStartTime(s_race_data &race, quint32 startTime, bool noSound)
{
    const quint32 clock = TvlmSharedRaceForm::GetMSecClock();
    const quint32 limit = clock + 1000;
    auto log = [](const QString &text) {
        if (RadioLinks.LogText)
            RadioLinks.LogText(text);
    };
    if (startTime > limit) {
        log(QStringLiteral("Race start time corrupted: %1:%2:%3").arg(startTime).arg(limit).arg(startTime - limit));
        return false;
    }
    // Nor a start far behind the clock: a unit time never put on the race
    // clock (an offset not known yet) would run the race a day long.
    if (const qint64 earliest = qint64(clock) - RaceStartMaxBehindMs; qint64(startTime) < earliest) {
        log(QStringLiteral("Race start time corrupted: %1:%2:%3")
                .arg(startTime)
                .arg(earliest)
                .arg(qint64(startTime) - earliest));
        return false;
    }
    log(QStringLiteral("Race start time check: %1:%2:%3").arg(startTime).arg(limit).arg(limit - startTime));
    race.state = RACE_STATE_START;
    race.racing = true;
    race.start_date_time = PlatformClock::now();
    race.start_time = qint32(startTime);
    race.start_registered = qint32(TvlmSharedRaceForm::GetMSecClock());
    if (!noSound)
        m_services.PlayStartSound();
    return true;
}

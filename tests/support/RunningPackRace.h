#pragma once

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"

// A race screen on a pack race that has been running for an hour, for tests
// that hand it tags and edits without readers or a hub.
namespace TestSupport {

// The stores the race screen reads, made once per test program.
inline void makeRaceScreenStores()
{
    PlatformClock::setNow(QDateTime(QDate(2026, 3, 14), QTime(9, 30)));
    TRegForm = new TTRegForm();
    vlmMemberDataForm = new TvlmMemberDataForm();
    vlmLog = new TvlmLog();
}

// Unknown tags are taken without a question and each read counts.
inline TvlmDrovoraForm *openRunningPackRace()
{
    DialogGateway::clearAnswers();
    TRegForm->RFIDLayout = 1;
    TRegForm->WarnUnknown = false;
    TRegForm->RFIDTagRead = 0;
    TRegForm->RFIDSerialTimeout = 3600000;
    auto *form = new TvlmDrovoraForm();
    vlmDrovoraForm = form;
    form->InitRaces();
    form->ShowRaceGrid();
    s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
    race.state = RACE_STATE_IN_PROGRESS;
    race.racing = true;
    race.start_time = qint32(qint64(form->RaceClock()) - 3600000);
    form->UpdateRaceStatus();
    return form;
}

inline void closeRaceScreen(TvlmDrovoraForm *&form)
{
    vlmDrovoraForm = nullptr;
    delete form;
    form = nullptr;
}

} // namespace TestSupport

#pragma once

// A race for the benches of the race screen's layers.

#include "core/Registry.h"
#include "race/RaceData.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/vlmSharedRace.h"

#include <memory>

// A running Pack race whose CURRENT list holds `runners` x `laps` records.
inline std::unique_ptr<TvlmDrovoraForm> MakePackRace(int runners, int laps)
{
    auto form = std::make_unique<TvlmDrovoraForm>();
    TRegForm->RFIDLayout = 1;
    form->ShowRaceGrid();
    s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
    race.racing = true;
    race.state = RACE_STATE_IN_PROGRESS;
    race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock()) - 4000000;
    form->UpdateRaceStatus();
    for (int lap = 1; lap <= laps; ++lap)
        for (int i = 0; i < runners; ++i) {
            TriggerRef r = NewTimeRecord();
            r->id = QString::number(1000 + i);
            r->athlete = QStringLiteral("Runner ") + r->id;
            r->gender = (i % 2) ? QStringLiteral("M") : QStringLiteral("F");
            r->age = QStringLiteral("U%1").arg(10 + 2 * (i % 5));
            r->status = QStringLiteral("OK");
            r->time = quint32(lap * 300000 + (i * 7919) % 120000);
            r->row = quint32(form->Engine.TimeLists[0].size() + 1);
            form->Engine.TimeLists[0] << r;
        }
    form->Records->RecalculateTimes();
    return form;
}

// The shown race screen of the program, its Pack race running for a minute and
// empty, for the benches that feed it from readers on ports.
inline std::unique_ptr<TvlmDrovoraForm> OpenRunningRaceScreen()
{
    TRegForm->RFIDLayout = 1;
    TRegForm->StartIgnorePeriod = 0;
    TRegForm->RFIDSerialTimeout = 3600000;
    auto form = std::make_unique<TvlmDrovoraForm>();
    vlmDrovoraForm = form.get();
    InstallDrovoraRadioLinks();
    form->InitRaces();
    form->ShowRaceGrid();
    form->show();
    s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
    race.state = RACE_STATE_IN_PROGRESS;
    race.racing = true;
    race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock() - 60000u);
    form->UpdateRaceStatus();
    return form;
}

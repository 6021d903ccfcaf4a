// The race screen's side of the race state machine: the tick that steps the
// engine and brings every region up to date, and what the engine asks of the
// screen when a race starts. The lifecycle's buttons, clocks and timers are
// RaceLifecycle's.

#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"

#include "radio/SerialXBEE_RealTime.h"
#include "web/vlmStatistics.h"

#include <QApplication>

void TvlmDrovoraForm::CreateLifecycleControls()
{
    Lifecycle->CreateControls();
    SoftButtons->SetButtons(
        {Lifecycle->SoftButton1, Lifecycle->SoftButton2, Lifecycle->SoftButton3, Lifecycle->ButtonStartNextRace});
    if (qApp)
        qApp->installEventFilter(this);
}

void TvlmDrovoraForm::UpdateRaceStatus()
{
    Engine.StepRaceStates();
    Lifecycle->FollowSimultaneousRaces();
    UpdateRaceButtons();
    Units->UpdateUnitButtons();
    Units->RefreshLanePictures();
    SystemButtons->UpdateSetupButton();
    Units->LayoutUnitPanels();
    Units->RefreshCheckpointPanel();
    Units->PlaceStartIndicator();
    Lifecycle->RefreshRaceClocks();
    SystemButtons->RefreshStartLineStatus();
}

bool TvlmDrovoraForm::IsRaceScreenShown() const
{
    return isVisible();
}

void TvlmDrovoraForm::ShowRaceInfoTitle()
{
    if (vlmDrovoraRaceInfoScreenForm)
        vlmDrovoraRaceInfoScreenForm->SetRaceTitle();
}

void TvlmDrovoraForm::AddStatistic(const QString &text)
{
    if (vlmStats)
        vlmStats->AddStatistic(text);
}

void TvlmDrovoraForm::AddRaceStartStatistic(const QString &text, quint8 unitType)
{
    if (vlmStats)
        vlmStats->AddRaceStartStatistic(text, unitType);
}

void TvlmDrovoraForm::RunAfterReceiveTick(std::function<void()> work)
{
    ::RunOutsideReceivePath(this, std::move(work));
}

// The race screen's side of starting a race: the start-next button, the
// start-line and checkpoint start timers, and what the engine asks of the
// screen when a race starts.

#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "platform/DialogGateway.h"
#include "radio/SerialXBEE_RealTime.h"
#include "web/vlmStatistics.h"

#include <QCoreApplication>

namespace {

// Starts the race in the NEXT slot from its button and answers what the engine asks of the screen:
// visibility, title, statistics and work put off past the receive path. The two timer handlers
// pass the engine's stored start value to the matching start. Statistics and the title go to
// objects that may not exist, and are then dropped.
void Statistic(const QString &text)
{
    if (vlmStats)
        vlmStats->AddStatistic(text);
}

} // namespace

void TvlmDrovoraForm::TimerStartLineStartTimer()
{
    StartFromStartLine(Engine.StartLineStartValue);
}

void TvlmDrovoraForm::TimerCheckpointStartTimer()
{
    StartFromCheckpoint(Engine.CheckpointStartValue);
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
    Statistic(text);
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

void TvlmDrovoraForm::ButtonStartNextRaceClick()
{
    if (!TRegForm->SimultaneousRaces)
        return;
    // Disabled before the queued events run, so a second click already waiting cannot start or
    // restart the race from inside this handler.
    ButtonStartNextRace->setEnabled(false);
    ButtonStartNextRace->clearFocus();
    QCoreApplication::processEvents();
    // Read only after processEvents, since an event run there may have moved the slot on.
    const quint8 state = Engine.RaceSlots[RACE_NEXT].state;
    if (state == RACE_STATE_ARMED) {
        StartRaceManual(RACE_NEXT);
        // StartRaceManual may leave the slot unstarted, so the state is read again and the manual
        // type is set only once it is START.
        if (Engine.RaceSlots[RACE_NEXT].state == RACE_STATE_START)
            SetRaceStartType(RACE_NEXT, QStringLiteral("m"));
        Statistic(QStringLiteral("Race Start Manual|Next|- ") + StartDeviceListText());
    } else if (state >= RACE_STATE_START && state <= RACE_STATE_FINISHED) {
        if (DialogGateway::message(QStringLiteral("Are you sure you want to restart the second race?"), QString(),
                                   QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes,
                                   DialogGateway::Icon::Question) == QMessageBox::Yes)
            RerunNextRace();
    }
    UpdateRaceStatus();
    ButtonStartNextRace->setEnabled(true);
}

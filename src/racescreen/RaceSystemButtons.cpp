// The system buttons along the race screen's top edge, their hints, the
// start-line RFID list button and the source filter strip.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "race/RaceGridModel.h"
#include "racescreen/RaceLowerPanel.h"
#include "racescreen/RaceScreenLinks.h"
#include "racescreen/RaceSourceStrip.h"
#include "racescreen/RaceTitleBar.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"
#include "racescreen/vlmMemberStatus.h"
#include "racescreen/vlmSelectColumns.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "stations/vlmDrovoraCheckInFinish.h"
#include "stations/vlmStartLineRFIDList.h"

#include <QLabel>

void TvlmDrovoraForm::ButtonSavedEventsNewClick()
{
    if (RaceScreenLinks.ShowSavedEvents)
        RaceScreenLinks.ShowSavedEvents();
}

void TvlmDrovoraForm::ButtonSystemStartLineClick()
{
    if (RaceScreenLinks.ShowStartLine)
        RaceScreenLinks.ShowStartLine();
}

bool TvlmDrovoraForm::IsStartButtonShown() const
{
    return SoftButtons->StartPictureShown() ||
           (Lifecycle->ButtonStartNextRace && Lifecycle->ButtonStartNextRace->isVisible());
}

void TvlmDrovoraForm::RefreshStartLineStatus()
{
    if (RaceScreenLinks.RefreshStartLine)
        RaceScreenLinks.RefreshStartLine();
}

void TvlmDrovoraForm::CloseRaceDayWindows()
{
    for (const std::function<void()> &close :
         {RaceScreenLinks.CloseSetupScreen, RaceScreenLinks.CloseSavedEvents, RaceScreenLinks.CloseStartLine,
          FinishVideoLinks.Close})
        if (close)
            close();
    for (QWidget *w :
         std::initializer_list<QWidget *>{vlmSelectColumnsForm, vlmMemberStatusForm, vlmDrovoraRaceInfoScreenForm,
                                          vlmStartLineRFIDListForm, vlmDrovoraCheckInFinishForm})
        if (w && w->isVisible())
            w->close();
}

void TvlmDrovoraForm::ButtonSystemMemberStatusClick()
{
    if (!vlmMemberStatusForm)
        return;
    vlmMemberStatusForm->show();
    vlmMemberStatusForm->raise();
}

void TvlmDrovoraForm::ButtonSystemConsolidatedClick()
{
    if (!vlmDrovoraRaceInfoScreenForm)
        return;
    vlmDrovoraRaceInfoScreenForm->show();
    vlmDrovoraRaceInfoScreenForm->raise();
}

void TvlmDrovoraForm::ButtonSystemVideoClick()
{
    PublishVideoRaceTime();
    if (FinishVideoLinks.Open)
        FinishVideoLinks.Open();
}

void TvlmDrovoraForm::ButtonSystemCheckinFinishClick()
{
    if (vlmDrovoraCheckInFinishForm)
        vlmDrovoraCheckInFinishForm->ShowFromRaceScreen();
}

void TvlmDrovoraForm::ButtonShowRFIDListClick()
{
    if (!vlmStartLineRFIDListForm)
        return;
    vlmStartLineRFIDListForm->show();
    vlmStartLineRFIDListForm->raise();
}

void TvlmDrovoraForm::ButtonSystemSetupClick()
{
    // Gates the user disabled for this race take part again.
    for (s_unit_data *gate : LaneGateUnits)
        if (gate && gate->state == UNIT_STATE_DISABLED)
            gate->state = UNIT_STATE_CONNECTED;
    CloseRaceDayWindows();
    if (vlmLog)
        vlmLog->LogText(QStringLiteral("Went To Setup"));
    hide();
    if (RaceScreenLinks.ShowSetupScreen)
        RaceScreenLinks.ShowSetupScreen();
}

void TvlmDrovoraForm::ButtonSystemMouseEnter(QWidget *sender)
{
    RaceTitleBar *t = TitleBar;
    QString title, text;
    if (sender == t->ButtonClose) {
        text = QStringLiteral("Goodbye");
    } else if (sender == t->ButtonMaximize) {
        text = QStringLiteral("Maximize");
    } else if (sender == t->ButtonMinimize) {
        text = QStringLiteral("Minimize");
    } else if (sender == t->ButtonSettings) {
        title = QStringLiteral("Settings");
        text = QStringLiteral("Click here to show the\nsettings configuration window\n");
    } else if (sender == t->ButtonAntenna) {
        if (TSerial && TSerial->IsHubConnected()) {
            title = GetUSBUnitHint(&HubUnit);
        } else {
            title = QStringLiteral("HV Timing Hub");
            text = QStringLiteral("Click here to connect to\na USB HV Timing Hub\n");
        }
    } else if (sender == t->ButtonHelp) {
        title = QStringLiteral("Help");
        text = QStringLiteral("Go to the Halvern Systems\nhelp website\n");
    } else if (sender == t->ButtonSavedEventsNew) {
        title = QStringLiteral("Saved Events");
        text = QStringLiteral("Open the saved events window");
    } else if (sender == t->ButtonSystemMemberStatus) {
        title = QStringLiteral("Member Status");
        text = QStringLiteral("Open the member status window");
    } else if (sender == t->ButtonSystemStartLine) {
        title = QStringLiteral("Start Line");
        text = QStringLiteral("Open the start line window");
    } else if (sender == t->ButtonSystemConsolidated) {
        title = QStringLiteral("Consolidate Race Info");
        text = QStringLiteral("Show consolidated laps for each\nmember in the current race\n");
    } else if (sender == t->ButtonSystemVideo) {
        title = QStringLiteral("Video");
        text = QStringLiteral("Finish line video");
    } else if (sender == t->ButtonSystemCheckinFinish) {
        title = QStringLiteral("Checkin Finish");
        text = QStringLiteral("Checkin checkpoint consolidation screen");
    } else if (sender == t->ButtonSystemSetup) {
        title = QStringLiteral("Setup");
        text = QStringLiteral("Go back to the setup window");
    } else {
        HideBalloons();
        return;
    }
    unsetCursor();
    ShowBalloon(sender, title, text);
}

void TvlmDrovoraForm::UpdateSetupButton()
{
    if (TitleBar)
        TitleBar->ButtonSystemSetup->setVisible(Engine.RaceSlots[RACE_CURRENT].state <= RACE_STATE_ARMED);
}

void TvlmDrovoraForm::UpdateRFIDListButton()
{
    const bool shown = TRegForm && TRegForm->StartLineSource != 0;
    LowerPanel->ButtonShowRFIDList->setVisible(shown);
    LowerPanel->LabelShowRFIDList->setVisible(shown);
    if (!shown && vlmStartLineRFIDListForm && vlmStartLineRFIDListForm->isVisible())
        vlmStartLineRFIDListForm->close();
    if (shown && il && il->FieldEventSelection)
        il->FieldEventSelection->Draw(LowerPanel->ButtonShowRFIDList, 0);
    StartLines->UpdateStartLineLamps();
}

void TvlmDrovoraForm::PublishVideoRaceTime()
{
    const s_race_data &current = Engine.RaceSlots[RACE_CURRENT];
    VideoRaceClock.Publish(RaceClockElapsed(RaceClock(), current.start_time) - current.start_offset);
}

void TvlmDrovoraForm::SourceTabMouseUp(QObject *sender)
{
    LowerPanel->PanelSource->SourceTabMouseUp(sender);
}

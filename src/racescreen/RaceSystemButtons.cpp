// The race screen's buttons: window and system buttons of the title band,
// the progress panel's cancel, the gates' show/hide, the start-line RFID list
// button and the checkpoint computer's description.

#include "racescreen/RaceSystemButtons.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "race/FinishVideoLinks.h"
#include "race/RaceEngine.h"
#include "race/RaceTimes.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceGatesPanel.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/RaceLowerPanel.h"
#include "racescreen/RaceScreenLinks.h"
#include "racescreen/RaceTitleBar.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"
#include "racescreen/vlmMemberStatus.h"
#include "racescreen/vlmSelectColumns.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/Unitdata.h"
#include "settings/vlmSettings.h"
#include "stations/vlmDrovoraCheckInFinish.h"
#include "stations/vlmStartLineRFIDList.h"

#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QTimer>

// The host and the engine are held by reference, so both must outlive this object. The host's
// regions are asked for at each call and not stored, since they can be null while the screen is
// being made.
RaceSystemButtons::RaceSystemButtons(RaceSystemButtonsHost &host, TRaceEngine &engine, QObject *parent)
    : QObject(parent), m_host(host), m_engine(engine)
{
}

// Paints image 0 of each list into its button. The antenna is left to DrawHubButton, because its
// picture depends on the radio. The title bar and the grid region are used without a null test, so
// both must exist before this is called.
void RaceSystemButtons::DrawWindowButtons()
{
    if (!il)
        return;
    RaceTitleBar *t = m_host.SystemBar();
    il->ButtonSystemClose->Draw(t->ButtonClose, 0);
    il->ButtonSystemMaximize->Draw(t->ButtonMaximize, 0);
    il->ButtonSystemMinimize->Draw(t->ButtonMinimize, 0);
    il->ButtonSystemSettings->Draw(t->ButtonSettings, 0);
    il->ButtonSystemHelp->Draw(t->ButtonHelp, 0);
    il->ButtonSystemSavedEvents->Draw(t->ButtonSavedEventsNew, 0);
    il->ButtonSystemMemberStatus->Draw(t->ButtonSystemMemberStatus, 0);
    il->ButtonSystemStartLine->Draw(t->ButtonSystemStartLine, 0);
    il->ButtonSystemSetup->Draw(t->ButtonSystemSetup, 0);
    il->ButtonSystemConsolidated->Draw(t->ButtonSystemConsolidated, 0);
    il->ButtonSystemVideo->Draw(t->ButtonSystemVideo, 0);
    il->ButtonSystemCheckinFinish->Draw(t->ButtonSystemCheckinFinish, 0);
    il->ButtonCancel->Draw(m_host.GridRegion()->ButtonCancel, 0);
}

void RaceSystemButtons::DrawHubButton()
{
    if (!il)
        return;
    // The disconnected picture stands unless the serial form exists and has detected a radio; the
    // GPS lock only chooses between the two connected pictures.
    TImageList *list = il->ButtonSystemHubDisconnected;
    if (TSerial && TSerial->IsRadioDetected())
        list = HubUnit.gps_locked ? il->ButtonSystemHubGPSConnected : il->ButtonSystemHubConnected;
    // Image 1 is drawn while HubButtonPressed is set, image 0 otherwise, so a change of that flag
    // shows only after another call.
    list->Draw(m_host.SystemBar()->ButtonAntenna, HubButtonPressed ? 1 : 0);
}

void RaceSystemButtons::ButtonCloseClick()
{
    m_host.Screen()->close();
}

void RaceSystemButtons::ButtonMinimizeClick()
{
    m_host.Screen()->showMinimized();
}

void RaceSystemButtons::ButtonHelpClick()
{
    if (vlmSettingsForm && TRegForm)
        vlmSettingsForm->OpenWithShell(TRegForm->HelpAddress);
}

void RaceSystemButtons::ButtonAntennaClick()
{
    // The port window is a wait of its own: while it shows, a click does nothing.
    if (!TSerial || TSerial->isVisible() || !m_host.SystemBar()->ButtonAntenna->isEnabled())
        return;
    // The guard above reads this enabled state, so a click that arrives while SelectPort is still
    // running returns at once. It must be set again on the way out.
    m_host.SystemBar()->ButtonAntenna->setEnabled(false);
    TSerial->SelectPort(false, true, 38400);
    // A detected radio is pinged and its port stays open; without one the port is closed again.
    // The button is drawn after this, so that it shows the outcome.
    if (TSerial->IsRadioDetected()) {
        TSerial->PingHub();
    } else {
        TSerial->Close();
    }
    DrawHubButton();
    m_host.DrawAntennaGPSButton();
    // The port number goes to the settings whether or not a radio was detected.
    if (TRegForm)
        TRegForm->SetSerialPort(TSerial->GetPortNumber());
    m_host.SystemBar()->ButtonAntenna->setEnabled(true);
}

void RaceSystemButtons::ButtonSettingsClick()
{
    // The member count and member file are noted before the settings screen opens, because they
    // can only be compared once it has closed.
    const int members = vlmMemberDataForm ? vlmMemberDataForm->MemberCount : 0;
    const QString memberFile = TRegForm ? TRegForm->MemberFile : QString();
    // A pass due is not made here: the screen shows no status, and its export
    // of the members with their statuses makes it first.
    ShowSettingsModal();
    m_host.AssignRaceNumbers(true);
    m_host.UpdateMemberRaceStatuses();
    // A different member file or a different count asks for a reload: 120 members before and 121
    // after gives true. If both are unchanged, the screen is refreshed with reload false.
    const bool reload = (TRegForm && TRegForm->MemberFile != memberFile) ||
                        (vlmMemberDataForm && vlmMemberDataForm->MemberCount != members);
    m_host.RefreshRaceScreen(reload);
    m_host.GridRegion()->RaceGrid->update();
}

// Blocks the caller until the settings screen is no longer visible, while a local event loop keeps
// the application running. ButtonSettingsClick relies on this, as it compares the settings right
// after the call.
void RaceSystemButtons::ShowSettingsModal()
{
    // A wait that lets window messages run: a second click while the
    // settings screen is open does nothing.
    static bool waiting = false;
    if (!vlmSettingsForm || waiting)
        return;
    // Set before the form is shown and cleared on the last line; a return added between the two
    // would leave the settings screen unable to open again.
    waiting = true;
    vlmSettingsForm->setWindowModality(Qt::ApplicationModal);
    vlmSettingsForm->show();
    QEventLoop loop;
    QTimer poll;
    // The form's visibility is polled every 50 ms, so the wait ends shortly after it closes. A
    // form pointer that has become null ends the wait as well.
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (!vlmSettingsForm || !vlmSettingsForm->isVisible())
            loop.quit();
    });
    poll.start();
    loop.exec();
    // Tested again because the form may have gone while the loop ran. Modality is put back so that
    // a later plain show() does not block the other windows.
    if (vlmSettingsForm)
        vlmSettingsForm->setWindowModality(Qt::NonModal);
    waiting = false;
}

void RaceSystemButtons::ButtonShowHideGatesClick()
{
    if (!TRegForm)
        return;
    // The setting is flipped first and then read back for the three widgets. Going from shown to
    // hidden hides the scroll box and LabelHideGates and brings up LabelShowGates.
    TRegForm->SetShowPackGates(!TRegForm->ShowPackGates);
    m_host.GatesColumn()->ScrollBoxGates->setVisible(TRegForm->ShowPackGates);
    m_host.GatesColumn()->LabelShowGates->setVisible(!TRegForm->ShowPackGates);
    m_host.GatesColumn()->LabelHideGates->setVisible(TRegForm->ShowPackGates);
}

void RaceSystemButtons::ButtonCancelClick()
{
    m_host.GridRegion()->PanelProgress->hide();
    // Keeps the panel's width and sets its height to 60 for the next time it is shown.
    m_host.GridRegion()->PanelProgress->resize(m_host.GridRegion()->PanelProgress->width(), 60);
}

void RaceSystemButtons::EditComputerDescriptionChange()
{
    if (TRegForm)
        TRegForm->SetComputerDescription(m_host.DescriptionBar()->EditComputerDescription->text());
}

void RaceSystemButtons::ButtonSavedEventsNewClick()
{
    // The links are function objects that may be empty; calling an empty std::function throws, so
    // each is tested first.
    if (RaceScreenLinks.ShowSavedEvents)
        RaceScreenLinks.ShowSavedEvents();
}

void RaceSystemButtons::ButtonSystemStartLineClick()
{
    if (RaceScreenLinks.ShowStartLine)
        RaceScreenLinks.ShowStartLine();
}

bool RaceSystemButtons::IsStartButtonShown() const
{
    // The start-next button may be null, and isVisible() is also false while a parent of it is
    // hidden.
    return m_host.StartPictureShown() || (m_host.StartNextRaceButton() && m_host.StartNextRaceButton()->isVisible());
}

void RaceSystemButtons::RefreshStartLineStatus()
{
    if (RaceScreenLinks.RefreshStartLine)
        RaceScreenLinks.RefreshStartLine();
}

void RaceSystemButtons::CloseRaceDayWindows()
{
    // The braced list holds copies of the functions, so a close handler that changes a link does
    // not disturb this loop.
    for (const std::function<void()> &close : {RaceScreenLinks.CloseSetupScreen, RaceScreenLinks.CloseSavedEvents,
                                               RaceScreenLinks.CloseStartLine, FinishVideoLinks.Close})
        if (close)
            close();
    // These forms are global pointers that may be null, and one that is not visible gets no
    // close().
    for (QWidget *w :
         std::initializer_list<QWidget *>{vlmSelectColumnsForm, vlmMemberStatusForm, vlmDrovoraRaceInfoScreenForm,
                                          vlmStartLineRFIDListForm, vlmDrovoraCheckInFinishForm})
        if (w && w->isVisible())
            w->close();
}

void RaceSystemButtons::ButtonSystemMemberStatusClick()
{
    if (!vlmMemberStatusForm)
        return;
    vlmMemberStatusForm->show();
    // show() alone leaves an already visible window where it is in the stack; raise() brings it to
    // the front.
    vlmMemberStatusForm->raise();
}

void RaceSystemButtons::ButtonSystemConsolidatedClick()
{
    if (!vlmDrovoraRaceInfoScreenForm)
        return;
    vlmDrovoraRaceInfoScreenForm->show();
    vlmDrovoraRaceInfoScreenForm->raise();
}

void RaceSystemButtons::ButtonSystemVideoClick()
{
    // Published before the window is opened, so that the video clock already has the current race
    // time.
    PublishVideoRaceTime();
    if (FinishVideoLinks.Open)
        FinishVideoLinks.Open();
}

void RaceSystemButtons::ButtonSystemCheckinFinishClick()
{
    if (vlmDrovoraCheckInFinishForm)
        vlmDrovoraCheckInFinishForm->ShowFromRaceScreen();
}

void RaceSystemButtons::ButtonShowRFIDListClick()
{
    if (!vlmStartLineRFIDListForm)
        return;
    vlmStartLineRFIDListForm->show();
    vlmStartLineRFIDListForm->raise();
}

void RaceSystemButtons::ButtonSystemSetupClick()
{
    // Gates the user disabled for this race take part again.
    for (s_unit_data *gate : LaneGateUnits)
        if (gate && gate->state == UNIT_STATE_DISABLED)
            gate->state = UNIT_STATE_CONNECTED;
    // This also calls CloseSetupScreen, so it has to come before ShowSetupScreen below; the other
    // way round would close the setup screen just opened.
    CloseRaceDayWindows();
    if (vlmLog)
        vlmLog->LogText(QStringLiteral("Went To Setup"));
    m_host.Screen()->hide();
    if (RaceScreenLinks.ShowSetupScreen)
        RaceScreenLinks.ShowSetupScreen();
}

void RaceSystemButtons::UpdateSetupButton()
{
    // Relies on the order of the race states: the button shows up to and including
    // RACE_STATE_ARMED and is hidden in any state with a higher value. The title bar may still be
    // null here.
    if (RaceTitleBar *t = m_host.SystemBar())
        t->ButtonSystemSetup->setVisible(m_engine.RaceSlots[RACE_CURRENT].state <= RACE_STATE_ARMED);
}

void RaceSystemButtons::UpdateRFIDListButton()
{
    // The RFID list is offered only when a start-line source is set. With source 0 the button and
    // its label are hidden, and a list window still open is closed below.
    const bool shown = TRegForm && TRegForm->StartLineSource != 0;
    m_host.CheckpointRow()->ButtonShowRFIDList->setVisible(shown);
    m_host.CheckpointRow()->LabelShowRFIDList->setVisible(shown);
    if (!shown && vlmStartLineRFIDListForm && vlmStartLineRFIDListForm->isVisible())
        vlmStartLineRFIDListForm->close();
    if (shown && il && il->FieldEventSelection)
        il->FieldEventSelection->Draw(m_host.CheckpointRow()->ButtonShowRFIDList, 0);
    // Runs in both cases, so the lamps follow the source when it is switched off too.
    m_host.UpdateStartLineLamps();
}

void RaceSystemButtons::PublishVideoRaceTime()
{
    const s_race_data &current = m_engine.RaceSlots[RACE_CURRENT];
    // The start offset is taken off the time elapsed since the start: 65000 elapsed with an offset
    // of 5000 publishes 60000.
    m_host.VideoRaceClock().Publish(RaceClockElapsed(m_host.RaceClock(), current.start_time) - current.start_offset);
}

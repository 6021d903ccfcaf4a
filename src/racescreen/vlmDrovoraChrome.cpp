// The race screen's own frame: picture buttons with their pressed looks, the
// window buttons, the hints of the hovered controls and closing with its
// questions. Moving, sizing and maximising and the balloon are the chrome's
// (RaceWindowChrome).

#include "racescreen/vlmDrovora.h"

#include "core/InputEventAge.h"
#include "core/ProgramMainWindow.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceGatesPanel.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/RaceLowerPanel.h"
#include "racescreen/RaceSelectionPanel.h"
#include "racescreen/RaceSourceStrip.h"
#include "racescreen/RaceTitleBar.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitDataSyncTest.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <algorithm>

namespace {

struct PictureButton
{
    TClickImage *button;
    TImageList *Til::*list;
    bool endsEditing;
};

} // namespace

void TvlmDrovoraForm::ConnectScreenHandlers()
{
    RaceTitleBar *t = TitleBar;
    const QList<PictureButton> pictures{
        {t->ButtonClose, &Til::ButtonSystemClose, true},
        {t->ButtonMinimize, &Til::ButtonSystemMinimize, true},
        {t->ButtonMaximize, &Til::ButtonSystemMaximize, false},
        {t->ButtonSettings, &Til::ButtonSystemSettings, true},
        {t->ButtonHelp, &Til::ButtonSystemHelp, false},
        {t->ButtonSavedEventsNew, &Til::ButtonSystemSavedEvents, false},
        {t->ButtonSystemStartLine, &Til::ButtonSystemStartLine, false},
        {t->ButtonSystemMemberStatus, &Til::ButtonSystemMemberStatus, false},
        {t->ButtonSystemSetup, &Til::ButtonSystemSetup, false},
        {t->ButtonSystemConsolidated, &Til::ButtonSystemConsolidated, false},
        {t->ButtonSystemVideo, &Til::ButtonSystemVideo, false},
        {t->ButtonSystemCheckinFinish, &Til::ButtonSystemCheckinFinish, false},
        {GridRegion->ButtonCancel, &Til::ButtonCancel, false},
    };
    for (const PictureButton &p : pictures) {
        connect(p.button, &TClickImage::OnMouseDown, this, [this, p](Qt::MouseButton, int, int) {
            if (p.endsEditing)
                EndGridEditing();
            if (il && il->*p.list)
                (il->*p.list)->Draw(p.button, 1);
        });
        connect(p.button, &TClickImage::OnMouseUp, this, [p](Qt::MouseButton, int, int) {
            if (il && il->*p.list)
                (il->*p.list)->Draw(p.button, 0);
        });
    }
    // The hub button: its picture follows the hub's state.
    connect(t->ButtonAntenna, &TClickImage::OnMouseDown, this, [this](Qt::MouseButton, int, int) {
        EndGridEditing();
        HubButtonPressed = true;
        DrawHubButton();
        DrawAntennaGPSButton();
    });
    connect(t->ButtonAntenna, &TClickImage::OnMouseUp, this, [this](Qt::MouseButton, int, int) {
        HubButtonPressed = false;
        DrawHubButton();
        DrawAntennaGPSButton();
    });
    // The soft buttons: the pressed look of the list the race state chose.
    SoftButtons->ConnectPresses();

    connect(t->ButtonClose, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonCloseClick);
    connect(t->ButtonMinimize, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonMinimizeClick);
    connect(t->ButtonMaximize, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonMaximizeClick);
    connect(t->ButtonSettings, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonSettingsClick);
    connect(t->ButtonHelp, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonHelpClick);
    connect(t->ButtonAntenna, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonAntennaClick);
    connect(t->ButtonSavedEventsNew, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonSavedEventsNewClick);
    connect(t->ButtonSystemStartLine, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonSystemStartLineClick);
    connect(t->ButtonSystemMemberStatus, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonSystemMemberStatusClick);
    Dialogs->ConnectDialogHandlers();
    connect(t->ButtonSystemSetup, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonSystemSetupClick);
    connect(t->ButtonSystemConsolidated, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonSystemConsolidatedClick);
    connect(t->ButtonSystemVideo, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonSystemVideoClick);
    connect(t->ButtonSystemCheckinFinish, &TClickImage::OnClick, this,
            &TvlmDrovoraForm::ButtonSystemCheckinFinishClick);
    connect(GridRegion->ButtonCancel, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonCancelClick);
    connect(LowerPanel->ButtonShowRFIDList, &TClickImage::OnClick, this, &TvlmDrovoraForm::ButtonShowRFIDListClick);
    connect(LowerPanel->ButtonShowRFIDList, &TClickImage::OnMouseDown, this, [this](Qt::MouseButton, int, int) {
        if (il && il->FieldEventSelection)
            il->FieldEventSelection->Draw(LowerPanel->ButtonShowRFIDList, 1);
    });
    connect(LowerPanel->ButtonShowRFIDList, &TClickImage::OnMouseUp, this, [this](Qt::MouseButton, int, int) {
        if (il && il->FieldEventSelection)
            il->FieldEventSelection->Draw(LowerPanel->ButtonShowRFIDList, 0);
    });
    connect(LowerPanel->LayoutTabs, &QTabBar::tabBarClicked, this, &TvlmDrovoraForm::LayoutTabsClick);
    connect(LowerPanel->PanelSource, &RaceSourceStrip::FilterChanged, this, [this] {
        if (!Consolidated->ConsolidatedShown)
            Grids->FilterRaceGridRows();
    });
    connect(ControlBar->CheckBoxTraining, &QCheckBox::clicked, this, &TvlmDrovoraForm::CheckBoxTrainingClick);
    connect(ControlBar->EditComputerDescription, &QLineEdit::textEdited, this,
            &TvlmDrovoraForm::EditComputerDescriptionChange);
    connect(ControlBar->EditComputerDescription, &QLineEdit::editingFinished, this,
            &TvlmDrovoraForm::EditComputerDescriptionChange);
    connect(ControlBar->EditID, &QLineEdit::textChanged, this, [this](const QString &text) { TypedID = text; });
    Units->ConnectHandlers();
    ConnectRaceSelection(this);
    connect(SelectionPanel->ButtonUpdateHC, &QToolButton::clicked, Uploads, &RaceUploads::ButtonUpdateHCClick);
    connect(SelectionPanel->LabelUpdateHC, &QLabel::linkActivated, Uploads, [this] { Uploads->ButtonUpdateHCClick(); });
}

void TvlmDrovoraForm::DrawWindowButtons()
{
    if (!il)
        return;
    RaceTitleBar *t = TitleBar;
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
    il->ButtonCancel->Draw(GridRegion->ButtonCancel, 0);
}

void TvlmDrovoraForm::DrawHubButton()
{
    if (!il)
        return;
    TImageList *list = il->ButtonSystemHubDisconnected;
    if (TSerial && TSerial->IsRadioDetected())
        list = HubUnit.gps_locked ? il->ButtonSystemHubGPSConnected : il->ButtonSystemHubConnected;
    list->Draw(TitleBar->ButtonAntenna, HubButtonPressed ? 1 : 0);
}

void TvlmDrovoraForm::EndGridEditing()
{
    // Taking the focus away closes an open cell editor.
    if (isVisible() && QApplication::focusWidget() && QApplication::focusWidget()->window() == this)
        QApplication::focusWidget()->clearFocus();
}

void TvlmDrovoraForm::ButtonCloseClick()
{
    close();
}

void TvlmDrovoraForm::ButtonMinimizeClick()
{
    showMinimized();
}

void TvlmDrovoraForm::ButtonHelpClick()
{
    if (vlmSettingsForm && TRegForm)
        vlmSettingsForm->OpenWithShell(TRegForm->HelpAddress);
}

void TvlmDrovoraForm::ButtonAntennaClick()
{
    // The port window is a wait of its own: while it shows, a click does nothing.
    if (!TSerial || TSerial->isVisible() || !TitleBar->ButtonAntenna->isEnabled())
        return;
    TitleBar->ButtonAntenna->setEnabled(false);
    TSerial->SelectPort(false, true, 38400);
    if (TSerial->IsRadioDetected()) {
        TSerial->PingHub();
    } else {
        TSerial->Close();
    }
    DrawHubButton();
    DrawAntennaGPSButton();
    if (TRegForm)
        TRegForm->SetSerialPort(TSerial->GetPortNumber());
    TitleBar->ButtonAntenna->setEnabled(true);
}

void TvlmDrovoraForm::ButtonShowHideGatesClick()
{
    if (!TRegForm)
        return;
    TRegForm->SetShowPackGates(!TRegForm->ShowPackGates);
    GatesPanel->ScrollBoxGates->setVisible(TRegForm->ShowPackGates);
    GatesPanel->LabelShowGates->setVisible(!TRegForm->ShowPackGates);
    GatesPanel->LabelHideGates->setVisible(TRegForm->ShowPackGates);
}

void TvlmDrovoraForm::ButtonCancelClick()
{
    GridRegion->PanelProgress->hide();
    GridRegion->PanelProgress->resize(GridRegion->PanelProgress->width(), 60);
}

void TvlmDrovoraForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (GridRegion)
        GridRegion->CentreProgressPanel();
}

void TvlmDrovoraForm::paintEvent(QPaintEvent *)
{
    // The frame the window draws around itself.
    QPainter p(this);
    p.setPen(QColor(21, 99, 156));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TvlmDrovoraForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The system never maximises the window; it maximises itself.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
        setWindowState(windowState() & ~Qt::WindowMaximized);
}

void TvlmDrovoraForm::mousePressEvent(QMouseEvent *event)
{
    Chrome->BGMouseDown(event->globalPosition().toPoint());
}

void TvlmDrovoraForm::mouseMoveEvent(QMouseEvent *event)
{
    Chrome->BGMouseMove(event->globalPosition().toPoint());
}

void TvlmDrovoraForm::mouseReleaseEvent(QMouseEvent *)
{
    Chrome->BGMouseUp();
}

void TvlmDrovoraForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on the title band maximises or restores.
    Chrome->DoubleClickAt(int(event->position().y()));
}

bool TvlmDrovoraForm::TrainingOn() const
{
    return ControlBar->CheckBoxTraining->isChecked();
}

void TvlmDrovoraForm::DefaultMouseEnter(QWidget *sender)
{
    if (sender == ControlBar->LabelTraining)
        sender = ControlBar->CheckBoxTraining;
    const quint8 current = Engine.RaceSlots[RACE_CURRENT].state;
    const quint8 next = Engine.RaceSlots[RACE_NEXT].state;
    const int type = Engine.RaceType();
    const bool packLike = type == 1 || type == 3 || type == 5;
    const bool running = current == RACE_STATE_START || current == RACE_STATE_IN_PROGRESS;
    const QString startText = QStringLiteral("Click here or press [Ctrl] to start your race");
    const QString triggerText = QStringLiteral("Click here or press [Shift] to end the current race");
    const QString nextText = QStringLiteral("Click here or press [Alt] to start next race");

    if (sender == ControlBar->CheckBoxTraining) {
        ShowBalloon(sender, QStringLiteral("User Assistance"),
                    QStringLiteral("Tick this box to turn on more\nmessages like this around the software...\n"));
        return;
    }
    if (!TrainingOn()) {
        if (sender == Lifecycle->SoftButton2 && current == RACE_STATE_ARMED)
            ShowBalloon(sender, QStringLiteral("Start"), startText);
        else if (sender == Lifecycle->SoftButton3 && running && packLike)
            ShowBalloon(sender, QStringLiteral("Trigger"), triggerText);
        else if (sender == Lifecycle->ButtonStartNextRace && next < RACE_STATE_START)
            ShowBalloon(sender, QStringLiteral("Start Next"), nextText);
        return;
    }
    if (sender == TitleBar->ButtonClose) {
        ShowBalloon(sender, QString(), QStringLiteral("Goodbye"));
    } else if (sender == TitleBar->ButtonMinimize) {
        ShowBalloon(sender, QString(), QStringLiteral("Minimize"));
    } else if (sender == TitleBar->ButtonSettings) {
        ShowBalloon(sender, QStringLiteral("Settings"),
                    QStringLiteral("Click here to show the settings configuration window"));
    } else if (sender == Lifecycle->SoftButton1) {
        if (current == RACE_STATE_FINISHED)
            ShowBalloon(sender, QStringLiteral("Delete"),
                        QStringLiteral("Get ready for a new race without saving data."));
    } else if (sender == Lifecycle->SoftButton2) {
        if (current == RACE_STATE_ARMED)
            ShowBalloon(sender, QStringLiteral("Start"), startText);
        else if (running)
            ShowBalloon(sender, QStringLiteral("Stop"), QStringLiteral("Click here to end the current race"));
    } else if (sender == Lifecycle->SoftButton3) {
        if (running && packLike)
            ShowBalloon(sender, QStringLiteral("Trigger"), triggerText);
        else if (current == RACE_STATE_FINISHED)
            ShowBalloon(sender, QStringLiteral("Save"), QStringLiteral("Save data and get ready for a new race."));
    } else if (sender == Lifecycle->ButtonStartNextRace) {
        if (next < RACE_STATE_START)
            ShowBalloon(sender, QStringLiteral("Start Next"), nextText);
    } else {
        HideBalloons();
    }
}

void TvlmDrovoraForm::DefaultMouseLeave()
{
    HideBalloons();
}

void TvlmDrovoraForm::CheckBoxTrainingClick()
{
    if (TRegForm)
        TRegForm->SetTrainingModeActive(ControlBar->CheckBoxTraining->isChecked());
}

void TvlmDrovoraForm::EditComputerDescriptionChange()
{
    if (TRegForm)
        TRegForm->SetComputerDescription(ControlBar->EditComputerDescription->text());
}

void TvlmDrovoraForm::FormCloseQuery(bool &CanClose)
{
    // A save being written is finished first: the race it saves moves on.
    Saving->FinishSave();
    CanClose = false;
    if (Engine.RaceRunning) {
        DialogGateway::message(QStringLiteral("Please stop the current race before closing."), QString(),
                               QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning, this);
        return;
    }
    bool unitOn = false;
    for (const s_unit_data &u : UnitTable)
        unitOn = unitOn || ((u.flags & UNIT_FLAG_IN_USE) && u.state != UNIT_STATE_NOT_CONNECTED);
    bool keepUnitsOn = false;
    if (RecoveryFileExists() && unitOn) {
        const QMessageBox::StandardButton answer = DialogGateway::message(
            QStringLiteral("Are you sure you want to exit?\n\nClick Retry to create a recovery file that will allow "
                           "you to reopen the application and go straight to the race screen as long as all "
                           "current units are still powered on."),
            QString(), QMessageBox::Yes | QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel,
            DialogGateway::Icon::Question, this);
        if (answer == QMessageBox::Retry)
            keepUnitsOn = true;
        else if (answer == QMessageBox::Yes)
            DeleteRecoveryFile();
        else
            return;
    } else {
        if (DialogGateway::message(QStringLiteral("Are you sure you want to exit?"), QString(),
                                   QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes,
                                   DialogGateway::Icon::Question, this) != QMessageBox::Yes)
            return;
        DeleteRecoveryFile();
    }

    Closing = true;
    UnitSyncRunning = false;
    Engine.UnitSyncActive = false;
    StopLifecycleTimers();
    Engine.TimeSyncRequestOn = false;
    Stations->TimeSyncRequestTimer->stop();
    UnitRequests->Stop();
    StartLines->StopWebData();
    Engine.RaceEnterRequestOn = false;
    Stations->RaceEnterRequestTimer->stop();
    Engine.RaceExitRequestOn = false;
    Stations->RaceExitRequestTimer->stop();
    Engine.DisplayTimerOn = false;
    Lifecycle->TimerDisplay->stop();
    DisplayClocks->StopExternalDisplay();
    if (!keepUnitsOn)
        TurnOffUnits();
    // No clock synchronisation starts again once the program is closing.
    UnitSyncAllowed = false;
    CloseRaceDayWindows();
    CanClose = true;
}

void TvlmDrovoraForm::closeEvent(QCloseEvent *event)
{
    // Once the main window has closed the program is ending: the windows
    // close without a question.
    if (m_programEnding) {
        event->accept();
        return;
    }
    // A second close request while the first one waits is not a second question.
    if (m_closeAsked) {
        event->ignore();
        return;
    }
    m_closeAsked = true;
    bool canClose = false;
    FormCloseQuery(canClose);
    m_closeAsked = false;
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    // The splash is the main window: closing it ends the program.
    if (vlmDrovoraSplashForm)
        vlmDrovoraSplashForm->close();
}

void TvlmDrovoraForm::ScreenHoverEvent(QWidget *widget, bool entered)
{
    if (!TitleBar)
        return;
    if (Units->UnitPanelHoverEvent(widget, entered))
        return;
    const QList<TClickImage *> systemButtons = TitleBar->Buttons();
    // Compared as widgets: the hovered widget need not be a picture button at all.
    const bool system = std::any_of(systemButtons.cbegin(), systemButtons.cend(),
                                    [widget](const TClickImage *button) { return button == widget; });
    const bool hinted = widget == Lifecycle->SoftButton1 || widget == Lifecycle->SoftButton2 ||
                        widget == Lifecycle->SoftButton3 || widget == Lifecycle->ButtonStartNextRace ||
                        widget == ControlBar->CheckBoxTraining || widget == ControlBar->LabelTraining;
    if (!system && !hinted)
        return;
    if (!entered) {
        DefaultMouseLeave();
        return;
    }
    if (system)
        ButtonSystemMouseEnter(widget);
    else
        DefaultMouseEnter(widget);
}

bool TvlmDrovoraForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->window() == this && widget != this)
            ScreenHoverEvent(widget, event->type() == QEvent::Enter);
    }
    // Prompt pointer events teach the window system's clock too.
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress)
        InputEventAge::instance().ageOf(static_cast<QInputEvent *>(event)->timestamp());
    // The window sees keys before its controls.
    if (event->type() == QEvent::KeyPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // A key not taken by a control travels on to its parents; it is looked at once.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        if (widget && widget == target && widget->window() == this && isVisible()) {
            auto *key = static_cast<QKeyEvent *>(event);
            // A typed time is the time of the key press.
            const InputEventAge::Handling press(InputEventAge::instance().ageOf(key->timestamp()));
            if (FormKeyDown(key->key(), key->modifiers()))
                return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

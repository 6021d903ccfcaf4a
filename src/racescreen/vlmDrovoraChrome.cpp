// The race screen's own frame: picture buttons with their pressed looks, the
// controls' handlers and closing with its questions. Moving, sizing and
// maximising and the balloon are the chrome's (RaceWindowChrome), the
// buttons' clicks RaceSystemButtons', the hovered controls' hints
// RaceScreenHints'.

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

// Wires the race screen's controls to the parts that act on them, draws the window's frame and
// decides whether the window may close. ConnectScreenHandlers joins the picture buttons to their
// pressed looks and clicks. Pointer events go on to Chrome, while eventFilter looks at hover, keys
// and focus before the controls do. A close request runs through closeEvent to FormCloseQuery,
// which asks its questions first and only then stops timers and units; an accepted close also
// closes the splash window.
struct PictureButton
{
    TClickImage *button;
    // Held as a member of Til, not as a list, so the list is looked up through il at each press
    // and a missing one only skips the drawing.
    TImageList *Til::*list;
    bool endsEditing;
};

} // namespace

// Needs the regions and the parts to exist already, because their pointers are used here directly.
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
        // p is captured by value: pictures is a local list, gone before the first press arrives.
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
        SystemButtons->HubButtonPressed = true;
        SystemButtons->DrawHubButton();
        Units->DrawAntennaGPSButton();
    });
    connect(t->ButtonAntenna, &TClickImage::OnMouseUp, this, [this](Qt::MouseButton, int, int) {
        SystemButtons->HubButtonPressed = false;
        SystemButtons->DrawHubButton();
        Units->DrawAntennaGPSButton();
    });
    // The soft buttons: the pressed look of the list the race state chose.
    SoftButtons->ConnectPresses();

    connect(t->ButtonClose, &TClickImage::OnClick, SystemButtons, &RaceSystemButtons::ButtonCloseClick);
    connect(t->ButtonMinimize, &TClickImage::OnClick, SystemButtons, &RaceSystemButtons::ButtonMinimizeClick);
    connect(t->ButtonMaximize, &TClickImage::OnClick, Chrome, &RaceWindowChrome::ButtonMaximizeClick);
    connect(t->ButtonSettings, &TClickImage::OnClick, SystemButtons, &RaceSystemButtons::ButtonSettingsClick);
    connect(t->ButtonHelp, &TClickImage::OnClick, SystemButtons, &RaceSystemButtons::ButtonHelpClick);
    connect(t->ButtonAntenna, &TClickImage::OnClick, SystemButtons, &RaceSystemButtons::ButtonAntennaClick);
    connect(t->ButtonSavedEventsNew, &TClickImage::OnClick, SystemButtons,
            &RaceSystemButtons::ButtonSavedEventsNewClick);
    connect(t->ButtonSystemStartLine, &TClickImage::OnClick, SystemButtons,
            &RaceSystemButtons::ButtonSystemStartLineClick);
    connect(t->ButtonSystemMemberStatus, &TClickImage::OnClick, SystemButtons,
            &RaceSystemButtons::ButtonSystemMemberStatusClick);
    Dialogs->ConnectDialogHandlers();
    connect(t->ButtonSystemSetup, &TClickImage::OnClick, SystemButtons, &RaceSystemButtons::ButtonSystemSetupClick);
    connect(t->ButtonSystemConsolidated, &TClickImage::OnClick, SystemButtons,
            &RaceSystemButtons::ButtonSystemConsolidatedClick);
    connect(t->ButtonSystemVideo, &TClickImage::OnClick, SystemButtons, &RaceSystemButtons::ButtonSystemVideoClick);
    connect(t->ButtonSystemCheckinFinish, &TClickImage::OnClick, SystemButtons,
            &RaceSystemButtons::ButtonSystemCheckinFinishClick);
    connect(GridRegion->ButtonCancel, &TClickImage::OnClick, SystemButtons, &RaceSystemButtons::ButtonCancelClick);
    connect(LowerPanel->ButtonShowRFIDList, &TClickImage::OnClick, SystemButtons,
            &RaceSystemButtons::ButtonShowRFIDListClick);
    connect(LowerPanel->ButtonShowRFIDList, &TClickImage::OnMouseDown, this, [this](Qt::MouseButton, int, int) {
        if (il && il->FieldEventSelection)
            il->FieldEventSelection->Draw(LowerPanel->ButtonShowRFIDList, 1);
    });
    connect(LowerPanel->ButtonShowRFIDList, &TClickImage::OnMouseUp, this, [this](Qt::MouseButton, int, int) {
        if (il && il->FieldEventSelection)
            il->FieldEventSelection->Draw(LowerPanel->ButtonShowRFIDList, 0);
    });
    // tabBarClicked also comes for a click on the tab already current, and does not come when code
    // changes the tab. A click beside the tabs gives -1, so LayoutTabsClick can receive that too.
    connect(LowerPanel->LayoutTabs, &QTabBar::tabBarClicked, this, &TvlmDrovoraForm::LayoutTabsClick);
    connect(LowerPanel->PanelSource, &RaceSourceStrip::FilterChanged, this, [this] {
        if (!Consolidated->ConsolidatedShown)
            Grids->FilterRaceGridRows();
    });
    // clicked comes only from the user's action; a setChecked from code does not run the handler.
    connect(ControlBar->CheckBoxTraining, &QCheckBox::clicked, Hints, &RaceScreenHints::CheckBoxTrainingClick);
    // The handler runs on each typed change and again when Enter or loss of focus ends the edit,
    // so it can be called twice with the same text.
    connect(ControlBar->EditComputerDescription, &QLineEdit::textEdited, SystemButtons,
            &RaceSystemButtons::EditComputerDescriptionChange);
    connect(ControlBar->EditComputerDescription, &QLineEdit::editingFinished, SystemButtons,
            &RaceSystemButtons::EditComputerDescriptionChange);
    Units->ConnectHandlers();
    Selection->ConnectHandlers();
    connect(SelectionPanel->ButtonUpdateHC, &QToolButton::clicked, Uploads, &RaceUploads::ButtonUpdateHCClick);
    // linkActivated carries the link's text, which the click handler has no use for; the lambda
    // drops it.
    connect(SelectionPanel->LabelUpdateHC, &QLabel::linkActivated, Uploads, [this] { Uploads->ButtonUpdateHCClick(); });
}

// Does nothing while the screen is hidden or the focus is in another window, so an edit in a
// dialog is not cut short.
void TvlmDrovoraForm::EndGridEditing()
{
    // Taking the focus away closes an open cell editor.
    if (isVisible() && QApplication::focusWidget() && QApplication::focusWidget()->window() == this)
        QApplication::focusWidget()->clearFocus();
}

void TvlmDrovoraForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A resize can come while there is no grid region: before it is made, or after the destructor
    // has cleared the pointer.
    if (GridRegion)
        GridRegion->CentreProgressPanel();
}

void TvlmDrovoraForm::paintEvent(QPaintEvent *)
{
    // The frame the window draws around itself.
    QPainter p(this);
    p.setPen(QColor(21, 99, 156));
    // A one-pixel pen draws the right and bottom lines at x + width and y + height, outside the
    // widget. For a window of 800 by 600 the rectangle becomes 799 by 599, which puts those lines
    // on the last visible column and row.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Clearing the maximised bit raises another WindowStateChange, but that one finds the bit gone, so
// the handler does not loop. The other state bits, such as minimised, are kept.
void TvlmDrovoraForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The system never maximises the window; it maximises itself.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
        setWindowState(windowState() & ~Qt::WindowMaximized);
}

void TvlmDrovoraForm::mousePressEvent(QMouseEvent *event)
{
    // Global positions are passed because positions within the window shift as the window itself
    // is dragged.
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

// Nothing is shut down until the last question is answered, so a refusal leaves the screen
// working. CanClose stays false until the final line, which makes each early return a refusal. A
// finished save is the one effect that a refused close leaves behind.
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
    // The three-way question needs both a recovery file and a unit in use that is not
    // NOT_CONNECTED. With either missing there is nothing to come back to, and the plain question
    // is asked.
    if (Recovery->RecoveryFileExists() && unitOn) {
        const QMessageBox::StandardButton answer = DialogGateway::message(
            QStringLiteral("Are you sure you want to exit?\n\nClick Retry to create a recovery file that will allow "
                           "you to reopen the application and go straight to the race screen as long as all "
                           "current units are still powered on."),
            QString(), QMessageBox::Yes | QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel,
            DialogGateway::Icon::Question, this);
        // Retry keeps the existing recovery file and leaves the units powered. Yes deletes the
        // file and lets the units be turned off below. Any other answer returns with CanClose
        // still false.
        if (answer == QMessageBox::Retry)
            keepUnitsOn = true;
        else if (answer == QMessageBox::Yes)
            Recovery->DeleteRecoveryFile();
        else
            return;
    } else {
        if (DialogGateway::message(QStringLiteral("Are you sure you want to exit?"), QString(),
                                   QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes,
                                   DialogGateway::Icon::Question, this) != QMessageBox::Yes)
            return;
        Recovery->DeleteRecoveryFile();
    }

    // There is no way back from here. Closing is set before the shutdown steps, so whatever they
    // call already sees that the window is going.
    Closing = true;
    UnitSyncRunning = false;
    Engine.UnitSyncActive = false;
    Lifecycle->StopLifecycleTimers();
    // The engine keeps its own flag beside each screen timer; both are cleared together so that
    // neither claims a request is still running. The same pairing holds for race enter, race exit
    // and the display timer.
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
    // keepUnitsOn is true only after Retry. Turning the units off comes after the request timers
    // have been stopped.
    if (!keepUnitsOn)
        TurnOffUnits();
    // No clock synchronisation starts again once the program is closing.
    UnitSyncAllowed = false;
    SystemButtons->CloseRaceDayWindows();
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
    // The message boxes in FormCloseQuery run their own event loop, so another close event can
    // arrive before it returns; this flag makes that one be ignored.
    m_closeAsked = true;
    bool canClose = false;
    FormCloseQuery(canClose);
    // Cleared before the answer is looked at, so that after a refusal the next close request asks
    // again.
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

// Returns true, which keeps the event from its control, only for a key that FormKeyDown or the ID
// box's handler took. Everything else is just observed and goes on to the base class.
bool TvlmDrovoraForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->window() == this && widget != this)
            Hints->ScreenHoverEvent(widget, event->type() == QEvent::Enter);
    }
    // Prompt pointer events teach the window system's clock too.
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonPress)
        InputEventAge::instance().ageOf(static_cast<QInputEvent *>(event)->timestamp());
    // The window sees keys before its controls.
    if (event->type() == QEvent::KeyPress) {
        auto *widget = qobject_cast<QWidget *>(watched);
        // A key not taken by a control travels on to its parents; it is looked at once.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : this;
        // Keys for another window, such as a dialog, are left alone. With no focus widget the form
        // itself is the target, so its shortcuts still work then.
        if (widget && widget == target && widget->window() == this && isVisible()) {
            auto *key = static_cast<QKeyEvent *>(event);
            // A typed time is the time of the key press.
            const InputEventAge::Handling press(InputEventAge::instance().ageOf(key->timestamp()));
            // The form's own keys come first: one taken here never reaches the ID box. press lives
            // to the end of this block, so it covers both handlers.
            if (Lifecycle->FormKeyDown(key->key(), key->modifiers()))
                return true;
            if (widget == ControlBar->EditID && EditIDKeyPress(key->key()))
                return true;
        }
    }
    // The event is not taken, so the box still gets its focus in the normal way.
    if (event->type() == QEvent::FocusIn && watched == ControlBar->EditID)
        EditIDEnter();
    return QWidget::eventFilter(watched, event);
}

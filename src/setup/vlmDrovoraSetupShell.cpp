// The shell of the setup screen: options from the settings store, the
// peripheral sets of both screens, the settings and help buttons, the key
// sequence of the radio test screen and the chrome of the borderless window.

#include "setup/vlmDrovoraSetup.h"

#include "core/IndicatorRight.h"
#include "core/Registry.h"
#include "core/ServiceAddresses.h"
#include "core/SharedHelpers.h"
#include "radio/vlmPackTest.h"
#include "settings/SettingsPeripherals.h"
#include "settings/vlmSettings.h"
#include "setup/PeripheralPanel.h"
#include "setup/SetupStartDevicePanel.h"
#include "setup/SetupSystemButtons.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace {

// The title area: within it the borderless window moves; at its right and
// bottom edges it resizes.
constexpr int TitleHeight = 50;
// Counted inward from the right and bottom edges: on a window 800 wide the width grip starts at
// local x = 790, since BGMouseDown and BGMouseMove test against width() - EdgeWidth.
constexpr int EdgeWidth = 10;

} // namespace

// Copies the stored options into this screen's controls, then has the peripheral sets reloaded.
// Without TRegForm the controls keep what they show and just the reload runs. ButtonSettingsClick
// calls it again after the settings screen closes, so it must stay repeatable.
void TvlmDrovoraSetupForm::LoadPeripheralOptions()
{
    // The radio buttons below are set without signal blockers, so their signals do go out. This
    // flag is up while that happens and marks the change as loading.
    LoadingOptions = true;
    if (TRegForm)
        SavedUseRFID = TRegForm->UseRFID;
    // This screen's own option boxes; the peripheral set loads with both screens' sets.
    if (TRegForm) {
        // setChecked emits toggled when the state changes. The two blockers live to the end of
        // this block, so filling in a stored value does not pass for a change made by the user.
        const QSignalBlocker b1(PanelStartDevices->CheckBoxBeepOnTag);
        const QSignalBlocker b2(PanelStartDevices->CheckBoxFlashOnTag);
        PanelStartDevices->CheckBoxBeepOnTag->setChecked(TRegForm->RFIDBeepOnTagRead);
        PanelStartDevices->CheckBoxFlashOnTag->setChecked(TRegForm->RFIDFlashOnTagRead);
        (TRegForm->ClockBehaviour == 1 ? PanelStartDevices->RadioButtonClockShowWinner2
                                       : PanelStartDevices->RadioButtonClockMirrorRace2)
            ->setChecked(true);
        (TRegForm->ClockFormat != 0 ? PanelStartDevices->RadioButtonClockFormatMMSSSS2
                                    : PanelStartDevices->RadioButtonClockFormatHHMMSS2)
            ->setChecked(true);
    }
    LoadingOptions = false;
    SyncPeripheralPanels();
}

// Takes the values from one of two places: with a settings screen its peripheral object updates
// the controls, otherwise this screen's own set loads itself. The restore step must follow,
// because it corrects the long-range box after the load.
void TvlmDrovoraSetupForm::SyncPeripheralPanels()
{
    if (vlmSettingsForm)
        vlmSettingsForm->Peripherals->UpdatePeripheralControls();
    else
        ScrollBoxPeripherals->LoadFromSettings();
    RestorePeripheralPanels();
}

void TvlmDrovoraSetupForm::RestorePeripheralPanels()
{
    // Each screen has its own set, so nothing needs to move back; the
    // long-range box always shows, with the value read when the options loaded.
    for (TPeripheralPanel *p : TPeripheralPanel::All()) {
        // isVisibleTo asks whether the box would show if its panel did, so a panel that is itself
        // off screen does not count as hidden. A box that was hidden gets the saved value first;
        // one already showing keeps its present state.
        if (!p->CheckBoxUseRFID->isVisibleTo(p)) {
            const QSignalBlocker block(p->CheckBoxUseRFID);
            p->CheckBoxUseRFID->setChecked(SavedUseRFID);
        }
        p->CheckBoxUseRFID->show();
    }
    ButtonRace->setText(QStringLiteral("Go Race"));
}

void TvlmDrovoraSetupForm::IndicatorRightClosed()
{
    ArrangeLayout();
}

// Collects plain letters and compares them when a modifier comes into play. Letters typed with no
// modifier append to TypedLetters; the next key that is a modifier, or is pressed with one held,
// tests the whole buffer against the sequence. One wrong letter therefore spoils the match until
// Shift, Alt and Ctrl held together empty the buffer.
void TvlmDrovoraSetupForm::FormKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    const Qt::KeyboardModifiers held = modifiers & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
    const bool modifierKey = key == Qt::Key_Shift || key == Qt::Key_Alt || key == Qt::Key_Control;
    if (held == Qt::NoModifier && !modifierKey) {
        // Qt's codes for the letter keys are the capitals' character codes, so the buffer holds
        // capitals whatever the user typed. At 100 letters it stops growing, and further letters
        // are dropped until it is cleared.
        if (TypedLetters.size() < 100 && key >= Qt::Key_A && key <= Qt::Key_Z)
            TypedLetters.append(QChar(key));
        return;
    }
    if (TypedLetters == QLatin1String(TestScreenSequence))
        ShowRadioTestScreen();
    // Cleared after the comparison above, so a complete sequence still opens the test screen on
    // the very key press that empties the buffer.
    if (held == (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier))
        TypedLetters.clear();
}

void TvlmDrovoraSetupForm::ButtonSettingsClick()
{
    DefaultMouseDown();
    if (vlmSettingsForm) {
        vlmSettingsForm->ShowModal();
        // Read again once ShowModal returns, so options changed on the settings screen reach this
        // screen's own boxes.
        LoadPeripheralOptions();
    }
}

void TvlmDrovoraSetupForm::ButtonHelpClick()
{
    if (vlmSettingsForm)
        vlmSettingsForm->OpenWithShell(QString::fromLatin1(HelpCentreAddress));
}

void TvlmDrovoraSetupForm::PanelDriverLinkClick()
{
    if (vlmSettingsForm)
        vlmSettingsForm->OpenWithShell(QString::fromLatin1(DriversAddress));
}

void TvlmDrovoraSetupForm::CheckBoxShowSetupClick()
{
    // The box is hidden on this screen; "Show Pack Setup" is chosen on the settings screen.
}

void TvlmDrovoraSetupForm::ButtonCloseClick()
{
    close();
}

void TvlmDrovoraSetupForm::ButtonMinimizeClick()
{
    showMinimized();
}

// Toggles between the monitor's rectangle and the bounds saved beforehand. The state lives in
// Maximised, not in Qt's window state, and BGMouseDown reads it to refuse moving and resizing.
void TvlmDrovoraSetupForm::ButtonMaximizeClick()
{
    if (!Maximised) {
        // Must be taken before setGeometry, or the way back would lead to the enlarged rectangle.
        SavedBounds = geometry();
        setGeometry(GetMonitorRectAtPoint(geometry()));
        Maximised = true;
    } else {
        setGeometry(SavedBounds);
        Maximised = false;
    }
    if (FormIndicatorRight && FormIndicatorRight->isVisible())
        FormIndicatorRight->PlaceOnScreen(Maximised ? 50 : 0, 0,
                                          QStringLiteral("Lane ") + QString::number(IndicatorLane));
    ArrangeLayout();
}

// Takes the keyboard focus from a control of this window; a focused control in another window is
// left alone.
void TvlmDrovoraSetupForm::DefaultMouseDown()
{
    if (QWidget *focused = QApplication::focusWidget(); focused && focused->window() == this)
        focused->clearFocus();
}

void TvlmDrovoraSetupForm::BGMouseDown(const QPoint &globalPos, Qt::MouseButton button)
{
    DefaultMouseDown();
    if (button != Qt::LeftButton)
        return;
    // BGMouseMove measures from this point and these bounds, both in screen coordinates, so the
    // window follows the pointer without adding up rounding from one event to the next.
    m_grab = globalPos;
    m_grabBounds = geometry();
    if (Maximised)
        return;
    const QPoint local = mapFromGlobal(globalPos);
    m_sizingWidth = local.x() >= width() - EdgeWidth;
    m_sizingHeight = local.y() >= height() - EdgeWidth;
    // The edges win over the title band. On a window 800 wide a press at (795, 20) starts a width
    // change, not a move; a press in the bottom right corner sets both sizing flags.
    m_moving = !m_sizingWidth && !m_sizingHeight && local.y() < TitleHeight;
}

// Serves three cases in order: moving the window, resizing it, and, with neither under way,
// showing the cursor that fits the edge under the pointer.
void TvlmDrovoraSetupForm::BGMouseMove(const QPoint &globalPos)
{
    const QPoint delta = globalPos - m_grab;
    if (m_moving) {
        move(m_grabBounds.topLeft() + delta);
        return;
    }
    if (m_sizingWidth || m_sizingHeight) {
        // A window grabbed at width 800 and pulled 30 pixels left becomes 770 wide, but not less
        // than the minimum width. The direction that was not grabbed keeps its current size.
        const int w = m_sizingWidth ? qMax(minimumWidth(), m_grabBounds.width() + delta.x()) : width();
        const int h = m_sizingHeight ? qMax(minimumHeight(), m_grabBounds.height() + delta.y()) : height();
        resize(w, h);
        return;
    }
    if (Maximised)
        return;
    const QPoint local = mapFromGlobal(globalPos);
    const bool right = local.x() >= width() - EdgeWidth;
    const bool bottom = local.y() >= height() - EdgeWidth;
    setCursor(right && bottom ? Qt::SizeFDiagCursor
              : bottom        ? Qt::SizeVerCursor
              : right         ? Qt::SizeHorCursor
                              : Qt::ArrowCursor);
}

void TvlmDrovoraSetupForm::BGMouseUp()
{
    m_moving = false;
    m_sizingWidth = false;
    m_sizingHeight = false;
    setCursor(Qt::ArrowCursor);
}

void TvlmDrovoraSetupForm::FormActivate()
{
    // ButtonUnitMouseEnter opens unit balloons just while this is set, so a window in the
    // background shows none when the pointer crosses it.
    Active = true;
}

void TvlmDrovoraSetupForm::FormDeactivate()
{
    Active = false;
    LabelDefaultUnitConnected->hide();
}

void TvlmDrovoraSetupForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange)
        isActiveWindow() ? FormActivate() : FormDeactivate();
}

void TvlmDrovoraSetupForm::keyPressEvent(QKeyEvent *event)
{
    // Keys reach the form through its filter first; nothing more to do here.
    QWidget::keyPressEvent(event);
}

void TvlmDrovoraSetupForm::mousePressEvent(QMouseEvent *event)
{
    BGMouseDown(event->globalPosition().toPoint(), event->button());
    QWidget::mousePressEvent(event);
}

void TvlmDrovoraSetupForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click on the title band's background maximises or restores.
    if (event->button() == Qt::LeftButton && event->position().y() < TitleHeight)
        ButtonMaximizeClick();
    else
        QWidget::mouseDoubleClickEvent(event);
}

void TvlmDrovoraSetupForm::mouseMoveEvent(QMouseEvent *event)
{
    BGMouseMove(event->globalPosition().toPoint());
    QWidget::mouseMoveEvent(event);
}

void TvlmDrovoraSetupForm::mouseReleaseEvent(QMouseEvent *event)
{
    BGMouseUp();
    QWidget::mouseReleaseEvent(event);
}

// Sees events before the watched control does. The unit places get the first look, and what they
// consume ends here; after that come the key sequence and the title area. Key presses are observed
// and passed on, so typing still reaches the controls.
bool TvlmDrovoraSetupForm::eventFilter(QObject *watched, QEvent *event)
{
    if (unitControlEvent(watched, event))
        return true;
    switch (event->type()) {
    case QEvent::KeyPress: {
        // The form sees every key of its window first, once per key press:
        // an event a child left unused is offered again to each parent.
        auto *w = qobject_cast<QWidget *>(watched);
        // The same event object arriving at an ancestor of the last target is the same key press
        // travelling upwards. A key typed in a combo box is counted there and skipped at the panel
        // around it. The stored event pointer is compared and not dereferenced, as the event may
        // be gone.
        const bool propagated =
            event == m_lastKeyEvent && m_lastKeyTarget && w && w != m_lastKeyTarget && w->isAncestorOf(m_lastKeyTarget);
        m_lastKeyEvent = event;
        m_lastKeyTarget = w;
        if (w && w->window() == this && !propagated) {
            const auto *key = static_cast<QKeyEvent *>(event);
            FormKeyDown(key->key(), key->modifiers());
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease: {
        auto *w = qobject_cast<QWidget *>(watched);
        // These three widgets cover the title area and would otherwise keep the mouse from the
        // form, so they act as window background. Other controls keep their mouse events.
        if (!w || w->window() != this || (w != LabelTitle && w != LabelVersion && w != PanelSystemButtons))
            break;
        const auto *me = static_cast<QMouseEvent *>(event);
        const QPoint global = me->globalPosition().toPoint();
        if (event->type() == QEvent::MouseButtonDblClick) {
            // Taken here: passed on, the form's own double click would undo it.
            ButtonMaximizeClick();
            return true;
        } else if (event->type() == QEvent::MouseButtonPress)
            BGMouseDown(global, me->button());
        else if (event->type() == QEvent::MouseMove)
            BGMouseMove(global);
        else
            BGMouseUp();
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

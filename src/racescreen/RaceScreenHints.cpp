// The hints of the race screen's hovered controls and the training box
// that turns more of them on.

#include "racescreen/RaceScreenHints.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "race/RaceEngine.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceLifecycle.h"
#include "racescreen/RaceTitleBar.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/Unitdata.h"

#include <QCheckBox>
#include <QLabel>

#include <algorithm>

// Picks the hint for a hovered control and has the host show or hide it. ScreenHoverEvent is the
// way in: it gives the unit panel first refusal, ignores widgets without hints, and sends title
// bar buttons to ButtonSystemMouseEnter and the soft buttons and training box to
// DefaultMouseEnter. The title bar hints do not depend on the training box, while the soft button
// hints follow it, the race type and the states of the CURRENT and NEXT races. Nothing is
// remembered between events; each hover reads the engine and the box anew.
RaceScreenHints::RaceScreenHints(RaceScreenHintsHost &host, TRaceEngine &engine, QObject *parent)
    : QObject(parent), m_host(host), m_engine(engine)
{
}

void RaceScreenHints::ScreenHoverEvent(QWidget *widget, bool entered)
{
    // Without a title bar there is nothing to compare with, so hover events that come before it
    // exists are dropped. The training bar is used below without such a check and must exist by
    // then.
    if (!m_host.SystemBar())
        return;
    // A true result means the unit panel has dealt with the event, entering or leaving, and
    // nothing here may touch its hint.
    if (m_host.UnitPanelHoverEvent(widget, entered))
        return;
    const RaceLifecycle &life = m_host.SoftButtonRow();
    const RaceControlBar *bar = m_host.TrainingBar();
    const QList<TClickImage *> systemButtons = m_host.SystemBar()->Buttons();
    // Compared as widgets: the hovered widget need not be a picture button at all.
    const bool system = std::any_of(systemButtons.cbegin(), systemButtons.cend(),
                                    [widget](const TClickImage *button) { return button == widget; });
    const bool hinted = widget == life.SoftButton1 || widget == life.SoftButton2 || widget == life.SoftButton3 ||
                        widget == life.ButtonStartNextRace || widget == bar->CheckBoxTraining ||
                        widget == bar->LabelTraining;
    // Leaving some other widget ends here too, so it does not hide a hint that this class did not
    // show for it.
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

void RaceScreenHints::ButtonSystemMouseEnter(QWidget *sender)
{
    RaceTitleBar *t = m_host.SystemBar();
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
        // With a hub connected the unit's own description becomes the title and the text stays
        // empty; otherwise the hint invites the user to connect one. TSerial is tested first
        // because it may be null.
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
        // A title bar button without a text of its own clears the hint, so that one from another
        // button does not stay beside it.
        m_host.HideHints();
        return;
    }
    m_host.Screen()->unsetCursor();
    m_host.ShowHint(sender, title, text);
}

// The hints follow what each button does at the moment: once the CURRENT race is finished, for
// example, SoftButton1 offers Delete and SoftButton3 offers Save. A known button with nothing to
// offer in the present state shows no hint.
void RaceScreenHints::DefaultMouseEnter(QWidget *sender)
{
    const RaceLifecycle &life = m_host.SoftButtonRow();
    const RaceControlBar *bar = m_host.TrainingBar();
    // The label and its box share one hint, and it is placed at the box whichever of them is
    // hovered.
    if (sender == bar->LabelTraining)
        sender = bar->CheckBoxTraining;
    const quint8 current = m_engine.RaceSlots[RACE_CURRENT].state;
    const quint8 next = m_engine.RaceSlots[RACE_NEXT].state;
    const int type = m_engine.RaceType();
    // The trigger hint belongs to race types 1, 3 and 5 only; with another type SoftButton3 has no
    // hint while the race runs.
    const bool packLike = type == 1 || type == 3 || type == 5;
    const bool running = current == RACE_STATE_START || current == RACE_STATE_IN_PROGRESS;
    const QString startText = QStringLiteral("Click here or press [Ctrl] to start your race");
    const QString triggerText = QStringLiteral("Click here or press [Shift] to end the current race");
    const QString nextText = QStringLiteral("Click here or press [Alt] to start next race");

    // Handled before the training check, because the user needs this hint most while the box is
    // not ticked.
    if (sender == bar->CheckBoxTraining) {
        m_host.ShowHint(sender, QStringLiteral("User Assistance"),
                        QStringLiteral("Tick this box to turn on more\nmessages like this around the software...\n"));
        return;
    }
    // Without training just three hints remain: start an armed race, trigger the end of a running
    // one, and start the next. Stop, Delete and Save are explained only with the box ticked.
    if (!TrainingOn()) {
        if (sender == life.SoftButton2 && current == RACE_STATE_ARMED)
            m_host.ShowHint(sender, QStringLiteral("Start"), startText);
        else if (sender == life.SoftButton3 && running && packLike)
            m_host.ShowHint(sender, QStringLiteral("Trigger"), triggerText);
        else if (sender == life.ButtonStartNextRace && next < RACE_STATE_START)
            m_host.ShowHint(sender, QStringLiteral("Start Next"), nextText);
        return;
    }
    if (sender == m_host.SystemBar()->ButtonClose) {
        m_host.ShowHint(sender, QString(), QStringLiteral("Goodbye"));
    } else if (sender == m_host.SystemBar()->ButtonMinimize) {
        m_host.ShowHint(sender, QString(), QStringLiteral("Minimize"));
    } else if (sender == m_host.SystemBar()->ButtonSettings) {
        m_host.ShowHint(sender, QStringLiteral("Settings"),
                        QStringLiteral("Click here to show the settings configuration window"));
    } else if (sender == life.SoftButton1) {
        if (current == RACE_STATE_FINISHED)
            m_host.ShowHint(sender, QStringLiteral("Delete"),
                            QStringLiteral("Get ready for a new race without saving data."));
    } else if (sender == life.SoftButton2) {
        // An armed race gives Start and a running one gives Stop, for every race type; in other
        // states there is no hint.
        if (current == RACE_STATE_ARMED)
            m_host.ShowHint(sender, QStringLiteral("Start"), startText);
        else if (running)
            m_host.ShowHint(sender, QStringLiteral("Stop"), QStringLiteral("Click here to end the current race"));
    } else if (sender == life.SoftButton3) {
        if (running && packLike)
            m_host.ShowHint(sender, QStringLiteral("Trigger"), triggerText);
        else if (current == RACE_STATE_FINISHED)
            m_host.ShowHint(sender, QStringLiteral("Save"), QStringLiteral("Save data and get ready for a new race."));
    } else if (sender == life.ButtonStartNextRace) {
        // This compares by order, so the states before a start must have values below
        // RACE_STATE_START. Once NEXT has reached that state the button gets no hint.
        if (next < RACE_STATE_START)
            m_host.ShowHint(sender, QStringLiteral("Start Next"), nextText);
    } else {
        m_host.HideHints();
    }
}

void RaceScreenHints::DefaultMouseLeave()
{
    m_host.HideHints();
}

// Passes the box's state on to the settings form when there is one. Without the form the hints
// still follow the box, since TrainingOn reads the box itself.
void RaceScreenHints::CheckBoxTrainingClick()
{
    if (TRegForm)
        TRegForm->SetTrainingModeActive(m_host.TrainingBar()->CheckBoxTraining->isChecked());
}

// The box is the one source for this class; a change made in the settings alone counts here only
// when the box is changed as well.
bool RaceScreenHints::TrainingOn() const
{
    return m_host.TrainingBar()->CheckBoxTraining->isChecked();
}

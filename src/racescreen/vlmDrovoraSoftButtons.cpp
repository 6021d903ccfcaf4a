// The race screen's soft buttons and keyboard shortcuts: start, stop, rerun,
// delete and save of the CURRENT race, the automatic stop of gated races and
// the rerun of NEXT.

#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"

#include "core/InputEventAge.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/vlmLogging.h"
#include "platform/DialogGateway.h"
#include "race/RaceGridModel.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "web/vlmStatistics.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScopeGuard>

namespace {

// The display clock unit's sent-state flags (bits 21 to 24).
constexpr quint32 ClockSentFlags =
    UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_AS_TRIGGER | UNIT_FLAG_END_GATE;

void Statistic(const QString &text)
{
    if (vlmStats)
        vlmStats->AddStatistic(text);
}

void ClearTriggersInRace()
{
    for (s_unit_data *trigger : TriggerUnits)
        if (trigger)
            trigger->flags &= ~UNIT_FLAG_IN_RACE;
}

void ClearStartDevicesArmed()
{
    DisarmStartDevices();
}

bool Confirm(const QString &text, QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    return DialogGateway::message(text, QString(), buttons, defaultButton, DialogGateway::Icon::Question) ==
           QMessageBox::Yes;
}

bool IsRunningState(quint8 state)
{
    return state == RACE_STATE_START || state == RACE_STATE_IN_PROGRESS;
}

} // namespace

void ClearClockFlags()
{
    if (s_unit_data *clock = ClockUnits[0])
        clock->flags &= ~ClockSentFlags;
}

void ClearUnitTriggerSequences()
{
    for (s_unit_data &u : UnitTable)
        u.last_mark = 0;
}

void TvlmDrovoraForm::SoftButton1Click()
{
    SoftButton1->setEnabled(false);
    SoftButton1->clearFocus();
    QCoreApplication::processEvents();
    s_race_data &current = RaceSlots[RACE_CURRENT];
    if (IsRunningState(current.state)) {
        if (!RaceSlots[RACE_NEXT].racing &&
            Confirm(QStringLiteral("Are you sure you want to restart the current race?"),
                    QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes)) {
            if (s_unit_data *clock = ClockUnits[0])
                clock->flags |= UNIT_FLAG_AS_TRIGGER;
            Statistic(QStringLiteral("Race Rerun|Current"));
            if (vlmLog)
                vlmLog->LogRaceRerun(current, RACE_CURRENT, IsHubAnswering());
            RerunRace();
            ClearTimeList(RACE_CURRENT);
            ResetRaceClock(RACE_CURRENT);
            TriggerLabel.clear();
            TRegForm->SetRFIDRestartID(-1);
            RecountInOut();
            if (vlmDrovoraRaceInfoScreenForm)
                vlmDrovoraRaceInfoScreenForm->LoadRaceTimes();
            ClearClockFlags();
        }
    } else if (current.state == RACE_STATE_FINISHED) {
        if (Confirm(QStringLiteral(
                        "Are you sure you want to continue to the next race without saving the current race data?"),
                    QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Yes)) {
            Statistic(QStringLiteral("Race Delete"));
            AdvanceRaces();
        }
    }
    UpdateRaceStatus();
    SoftButton1->setEnabled(true);
}

void TvlmDrovoraForm::SoftButton2Click()
{
    SoftButton2->setEnabled(false);
    SoftButton2->clearFocus();
    QCoreApplication::processEvents();
    const quint8 state = RaceSlots[RACE_CURRENT].state;
    if (state == RACE_STATE_ARMED) {
        StartRaceManual(RACE_CURRENT);
        if (RaceSlots[RACE_CURRENT].state == RACE_STATE_START)
            SetRaceStartType(RACE_CURRENT, QStringLiteral("m"));
        Statistic(QStringLiteral("Race Start Manual|Current|- ") + StartDeviceListText());
    } else if (IsRunningState(state)) {
        if (Confirm(QStringLiteral("Are you sure you want to stop the race?"), QMessageBox::Yes | QMessageBox::No,
                    QMessageBox::No)) {
            Statistic(QStringLiteral("Race Stop Manual|Current"));
            StopRace();
            SetRaceFinishType(RACE_CURRENT, QStringLiteral("m"));
            EditFirstUnnamedRow();
        }
    } else if (state >= RACE_STATE_FINISHED && (RaceType() == 1 || RaceType() == 3 || RaceType() == 5)) {
        // The race is over: a typed time is taken as a manual time.
        AddTriggerTimeClick();
    }
    UpdateRaceStatus();
    SoftButton2->setEnabled(true);
}

QString TvlmDrovoraForm::SaveSelectionMessage() const
{
    const QString selectEvent = QStringLiteral("Please select an event");
    if (UseMeetManagerFile())
        return MeetManagerRaceIndex <= 0 ? selectEvent : QString();
    if (UseRaceList()) {
        if (TRegForm->SeparateSelectionBoxes)
            return RaceBoxShown && RaceBoxIndex > 0 ? QString() : selectEvent;
        return RaceListIndex > 0 ? QString() : selectEvent;
    }
    if (IsSinglePackEvent())
        return QString();
    QString message;
    if (EventListShown && EventBoxName.isEmpty())
        message = selectEvent;
    if (TRegForm->ShowRaceType && RaceTypeIndex <= 0) {
        if (message.isEmpty())
            message = QStringLiteral("Please select a heat type");
        else
            message += QStringLiteral(" and a heat type");
    }
    return message;
}

void TvlmDrovoraForm::SoftButton3Click()
{
    // A typed time is the time of the click: taken before the events below run.
    const quint32 clickedAt = RaceClock();
    SoftButton3->setEnabled(false);
    SoftButton3->clearFocus();
    QCoreApplication::processEvents();
    const quint8 state = RaceSlots[RACE_CURRENT].state;
    if (IsRunningState(state)) {
        if (!IsGatedRaceType()) {
            const InputEventAge::Handling click(qint64(RaceClock() - clickedAt));
            SubmitTypedID();
        }
    } else if (state == RACE_STATE_FINISHED && !Saving->SaveRunning()) {
        // A click while the save is written is the same save.
        const QString message = TRegForm->UseMemberDataFile ? QString() : SaveSelectionMessage();
        if (!message.isEmpty()) {
            DialogGateway::message(message, QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning);
        } else {
            // The files are written off the screen's thread; the race moves
            // on once they are.
            Saving->StartSave([this](bool saved) {
                if (!saved) {
                    // The race stays finished so that the user can save it again.
                    DialogGateway::message(QStringLiteral("The race could not be saved. Please check the data "
                                                          "folder and try again."),
                                           QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning);
                } else {
                    Statistic(QStringLiteral("Race Save"));
                    AdvanceRaces();
                    if (vlmSettingsForm)
                        vlmSettingsForm->RaceSavedThisRun = true;
                }
                UpdateRaceStatus();
            });
        }
    }
    UpdateRaceStatus();
    SoftButton3->setEnabled(true);
}

// The finish type is set before the stop is logged, so that the activity log
// says how the race ended, as the race file does.
static void StopCurrentRace(TvlmDrovoraForm &form, const QString &finishType)
{
    // Tags read before the stop belong to the race. Taking them lets timers
    // and the network run (user input waits): a stop from there, while they
    // are taken, is this same stop.
    static bool stopping = false;
    if (!form.RaceRunning || stopping)
        return;
    s_race_data &current = form.RaceSlots[RACE_CURRENT];
    const bool running = IsRunningState(current.state);
    {
        stopping = true;
        const auto done = qScopeGuard([] { stopping = false; });
        form.TakeWaitingTags();
    }
    if (!form.RaceRunning || (running && !IsRunningState(current.state)))
        return; // ended meanwhile
    TRegForm->SetRFIDRestartID(-1);
    form.ResetRFIDReaders();
    if (form.RaceSlots[RACE_NEXT].racing)
        ClearTriggersInRace();
    if (vlmSharedRaceForm)
        vlmSharedRaceForm->StopRace(current, 0, RACE_CURRENT);
    else
        current.state = RACE_STATE_FINISHED;
    form.SetRaceFinishType(RACE_CURRENT, finishType);
    ClearUnitTriggerSequences();
    if (vlmLog)
        vlmLog->LogRaceStopped(current, RACE_CURRENT, IsHubAnswering());
    ClearClockFlags();
    // The last finisher's line gives way to the final time on the clock unit.
    form.LatestPlacedFinisher.reset();
    if (FinishVideoLinks.FinishCapture)
        FinishVideoLinks.FinishCapture();
}

void TvlmDrovoraForm::StopRace()
{
    StopCurrentRace(*this, QStringLiteral("m"));
}

void TvlmDrovoraForm::RerunRace()
{
    if (FinishVideoLinks.StopStreaming)
        FinishVideoLinks.StopStreaming();
    ResetRaceSlot(RACE_NEXT);
    ResetRaceSlot(RACE_CURRENT);
    ClearStartDevicesArmed();
    ArmGun(RACE_CURRENT, true, true);
    WriteRecoveryFile();
}

void TvlmDrovoraForm::ResetRaceSlot(int slot)
{
    if (!RaceRunning || slot < 0 || slot >= RACE_SLOT_COUNT)
        return;
    if (RaceSlots[RACE_NEXT].racing)
        ClearTriggersInRace();
    if (vlmSharedRaceForm)
        vlmSharedRaceForm->ResetRace(RaceSlots[size_t(slot)], 0, slot);
    if (slot == RACE_CURRENT) {
        ClearUnitTriggerSequences();
        IgnoreBoxChecked = false;
        IgnoreLaneUnits = false;
        IgnorePressed = false;
    } else if (!RaceSlots[RACE_CURRENT].racing) {
        ClearUnitTriggerSequences();
    }
}

void TvlmDrovoraForm::RerunNextRace()
{
    s_race_data &next = RaceSlots[RACE_NEXT];
    Statistic(QStringLiteral("Race Rerun|Next"));
    if (vlmLog)
        vlmLog->LogRaceRerun(next, RACE_NEXT, IsHubAnswering());
    ResetRaceSlot(RACE_NEXT);
    ClearStartDevicesArmed();
    ArmGun(RACE_NEXT, true, true);
    ClearTimeList(RACE_NEXT);
    ResetRaceClock(RACE_NEXT);
}

void TvlmDrovoraForm::TimerRaceFinishedTimer()
{
    const s_race_data &current = RaceSlots[RACE_CURRENT];
    // Only a race still running is stopped; one already stopped waits for the
    // state step to clear its racing flag.
    if (!IsGated() || !current.racing || !IsRunningState(current.state))
        return;
    // The stop may wait for the hub while events run; this timer must not
    // fire into it and stop the race a second time.
    const bool wasActive = TimerRaceFinished->isActive();
    TimerRaceFinished->stop();
    const auto restart = qScopeGuard([this, wasActive] {
        if (wasActive)
            TimerRaceFinished->start();
    });
    const qint64 raceTime = RaceClockElapsed(RaceClock(), current.start_time) - current.start_offset;
    qint64 latest = 0;
    const RaceGridModel *grid = RaceGrid();
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (TriggerRef finish = grid->object(row, RaceGridModel::ColFirstTime)) {
            latest = std::max<qint64>(latest, finish->time);
            continue;
        }
        const TriggerRef lane = grid->object(row, RaceGridModel::ColRecord);
        if (lane && lane->lane >= 0 && lane->lane < int(LaneEnabled.size()) && LaneEnabled[size_t(lane->lane)] &&
            lane->lane >= GetStartLane())
            return; // a lane is still running
    }
    if (raceTime - latest > 5000) {
        Statistic(QStringLiteral("Race Stop|Current|- All Lanes Finished"));
        StopCurrentRace(*this, QStringLiteral("a"));
        EditFirstUnnamedRow();
    }
}

bool TvlmDrovoraForm::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    const quint8 currentState = RaceSlots[RACE_CURRENT].state;
    const s_race_data &next = RaceSlots[RACE_NEXT];
    bool taken = false;
    if (key == Qt::Key_Shift) {
        if (RaceRunning) {
            SubmitTypedID();
            return true;
        }
    } else if (key == Qt::Key_End) {
        if (IsRunningState(currentState)) {
            SoftButton2Click();
            taken = true;
        }
    } else if (key == Qt::Key_Home) {
        if (IsRunningState(currentState)) {
            if (!next.racing)
                SoftButton1Click();
            else if (next.state >= RACE_STATE_START && next.state <= RACE_STATE_FINISHED)
                ButtonStartNextRaceClick();
            taken = true;
        }
    } else if (key >= Qt::Key_F1 && key <= Qt::Key_F11) {
        AddTypedID(key - Qt::Key_F1 + 1);
        taken = true;
    } else if (key == Qt::Key_F12) {
        EditFirstUnnamedRow();
        taken = true;
    }

    // Ctrl and Alt act whatever the key.
    const s_race_data &current = RaceSlots[RACE_CURRENT];
    if ((shift & Qt::ControlModifier) && current.state == RACE_STATE_ARMED) {
        SoftButton2Click();
        taken = true;
    } else if ((shift & Qt::AltModifier) && !(shift & Qt::ControlModifier) &&
               (current.racing || current.state == RACE_STATE_FINISHED) &&
               RaceSlots[RACE_NEXT].state == RACE_STATE_ARMED) {
        ButtonStartNextRaceClick();
        taken = true;
    }
    return taken;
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

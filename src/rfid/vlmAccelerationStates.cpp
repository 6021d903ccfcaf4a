/*
 * Drives an acceleration race through its states, from setup over idle, armed and in progress to
 * finished. StepRace acts on the current state and redraws the screen, while the buttons, the
 * start device and the completion check move the state on through setState. A start from the
 * screen or from the start device ends in SetRaceStarted, passes come in through StoreTrigger, and
 * FinishRace or SaveRace closes the run. With a hub connected, a start from the screen and a stop
 * are first sent to the hub, whose answer changes the racing flag. StepRunning, ResyncRunning and
 * Closing are shared flags that keep steps from running into a hub wait, a resync or the closing
 * of the screen.
 */
#include "rfid/AccelerationRacePanel.h"
#include "rfid/AccelerationSetupPanel.h"
#include "rfid/vlmAcceleration.h"

#include "core/Regedit.h"
#include "core/Registry.h"
#include "core/SystemTimer.h"
#include "core/TClickImage.h"
#include "core/TShape.h"
#include "core/TimeText.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "core/vlmProgress.h"
#include "core/vlmSoundPlayer.h"
#include "platform/DialogGateway.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioPayloads.h"
#include "radio/RadioScreenLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"
#include "rfid/RFIDReader.h"
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>
#include <cstring>

// The acceleration race: states, start, triggers, results, finish and save.

void TvlmAccelerationForm::setState(quint8 state)
{
    // Steps write the same state again and again, so the log line is kept to real changes. The
    // effects of a new state follow in StepRace.
    if (Race.Data.race.state != state)
        qCInfo(lcRfid) << "acceleration state" << int(state);
    Race.Data.race.state = state;
}

// A state set inside the switch is acted on by the next call, so a ready setup needs one step to
// reach IDLE and another to reach ARMED. The call does nothing while closing, resyncing, or while
// a step or a hub wait holds StepRunning.
void TvlmAccelerationForm::StepRace()
{
    if (Closing || StepRunning || ResyncRunning)
        return;
    StepRunning = true;
    s_race_data &race = Race.Data.race;
    switch (race.state) {
    // The race stays in setup until CheckReadiness reports Ready; until then one of the two
    // captions can tell whether units are missing or still synchronising.
    case RACE_STATE_SETUP: {
        race.racing = false;
        const TAccelerationRace::Readiness ready = Race.CheckReadiness(hubConnected(), hubSynced());
        WaitingCaption->setVisible(ready == TAccelerationRace::Readiness::WaitingForUnits);
        ReadingCaption->setVisible(ready == TAccelerationRace::Readiness::Synchronising);
        if (ready == TAccelerationRace::Readiness::Ready) {
            WaitingCaption->hide();
            ReadingCaption->hide();
            setState(RACE_STATE_IDLE);
        }
        break;
    }
    case RACE_STATE_IDLE:
        race.racing = false;
        // Without a hub there is no hub clock to wait for. With one, arming waits for its
        // synchronisation, because start times are converted with the hub's offset.
        if (!hubConnected() || hubSynced())
            setState(RACE_STATE_ARMED);
        break;
    case RACE_STATE_ARMED:
        race.racing = false;
        // RequestArm skips a device that is marked armed, so the mark is dropped on each armed
        // step to have the request repeated. The device's MSG_RACE_ARM answer sets it again.
        if (Race.StartDevice)
            Race.StartDevice->flags &= ~UNIT_FLAG_ARMED;
        RequestArm();
        RearmSleep = true;
        TimerSleep->start();
        break;
    // START lasts for one step. The step after it handles IN_PROGRESS and sets RaceInProgress,
    // without which timerRaceFinished does not look at the race.
    case RACE_STATE_START:
        race.racing = true;
        setState(RACE_STATE_IN_PROGRESS);
        break;
    case RACE_STATE_IN_PROGRESS:
        race.racing = true;
        RaceInProgress = true;
        break;
    case RACE_STATE_FINISHED:
        race.racing = false;
        RaceInProgress = false;
        break;
    default:
        race.racing = false;
        break;
    }

    // While racing, the layout is locked and clock requests pause; the branch below undoes this.
    // The battery timer is not stopped here.
    if (race.racing) {
        RacePanel->SetDistancesEnabled(false);
        SetupPanel->hide();
        RearmTimeSync = false;
        TimerTimeSync->stop();
        RearmDisplay = true;
        // Starting an active QTimer begins its interval anew, so frequent steps could keep putting
        // off the timeout. The same holds for the two checks below.
        if (!TimerDisplay->isActive())
            TimerDisplay->start();
    } else {
        // After a finish the distances stay locked and the setup panel hidden until the race is
        // saved or deleted, both of which lead back to SETUP.
        if (race.state != RACE_STATE_FINISHED) {
            RacePanel->SetDistancesEnabled(true);
            SetupPanel->show();
        }
        RearmBattery = RearmTimeSync = true;
        if (!TimerBattery->isActive())
            TimerBattery->start();
        if (!TimerTimeSync->isActive())
            TimerTimeSync->start();
        RearmDisplay = false;
        TimerDisplay->stop();
        setRaceTimerText(FormatTimeMSSCentis(Race.LastPassTime) + QLatin1Char(' '));
        PlusMinusPanel->setVisible(Race.AnyPass());
    }
    enableSetupControls();
    ShowUnitStates();
    ShowResults();
    ShowRaceButtons();
    StepRunning = false;
}

// Locks the setup while a race runs. The casts give the braced list a single element type, which
// the loop needs.
void TvlmAccelerationForm::enableSetupControls()
{
    const bool free = !Race.Data.race.racing;
    for (QWidget *w :
         {static_cast<QWidget *>(SetupPanel->EditCheckpointCount), static_cast<QWidget *>(SetupPanel->EditLaneCount),
          static_cast<QWidget *>(SetupPanel->CheckBoxRunningStart),
          static_cast<QWidget *>(SetupPanel->CheckBoxAutomaticFinish),
          static_cast<QWidget *>(SetupPanel->CheckBoxShowGraph), static_cast<QWidget *>(SetupPanel->ButtonResyncUnits),
          static_cast<QWidget *>(SetupPanel->ButtonResetUnits), static_cast<QWidget *>(SetupPanel->ArrowLeft),
          static_cast<QWidget *>(SetupPanel->ArrowRight)})
        w->setEnabled(free);
    // This box depends on automatic finish, not on racing: members are checked in the Save
    // button's handler, and an automatic save does not pass through it.
    SetupPanel->CheckBoxRequireMemberID->setEnabled(!TRegForm->AccelerationAutoFinish);
}

// The texts set here are also the commands: the click handlers compare them with the state, so a
// changed text has to be changed there as well. An empty text hides the button. During a resync
// the method returns, because runResync has hidden both buttons.
void TvlmAccelerationForm::ShowRaceButtons()
{
    if (ResyncRunning)
        return;
    const quint8 state = Race.Data.race.state;
    const auto soft = [](QPushButton *b, const QString &text, bool red = false) {
        b->setText(text);
        b->setStyleSheet(red ? QStringLiteral("background: #c03030; color: white;") : QString());
        b->setVisible(!text.isEmpty());
    };
    switch (state) {
    case RACE_STATE_SETUP:
    case RACE_STATE_IDLE:
        ReadyCaption->hide();
        NotReadyCaption->hide();
        soft(SoftButton1, QString());
        soft(SoftButton2, QStringLiteral("Export"));
        break;
    case RACE_STATE_ARMED:
        ReadingCaption->hide();
        WaitingCaption->hide();
        // PrepareNextRace starts this timer after a save. While it runs, Start is not offered, and
        // StartRace and SetRaceStarted refuse as well.
        if (TimerDontStart->isActive()) {
            ReadyCaption->hide();
            NotReadyCaption->show();
            soft(SoftButton1, QString());
        } else {
            NotReadyCaption->hide();
            ReadyCaption->show();
            soft(SoftButton1, QStringLiteral("Start"));
        }
        soft(SoftButton2, QStringLiteral("Export"));
        break;
    case RACE_STATE_START:
    case RACE_STATE_IN_PROGRESS:
        for (QLabel *l : {ReadingCaption, WaitingCaption, ReadyCaption, NotReadyCaption})
            l->hide();
        soft(SoftButton1, QStringLiteral("Stop"));
        soft(SoftButton2, QStringLiteral("Rerun"));
        break;
    case RACE_STATE_FINISHED:
        for (QLabel *l : {ReadingCaption, WaitingCaption, ReadyCaption, NotReadyCaption})
            l->hide();
        soft(SoftButton1, QStringLiteral("Delete"), true);
        soft(SoftButton2, QStringLiteral("Save"));
        break;
    default:
        for (QLabel *l : {ReadingCaption, WaitingCaption, ReadyCaption, NotReadyCaption})
            l->hide();
        soft(SoftButton1, QString());
        soft(SoftButton2, QString());
        break;
    }
}

// Text and state must both match, so a button drawn before the state moved on does nothing. A
// "Start" clicked when the race is already in progress is ignored.
void TvlmAccelerationForm::SoftButton1Click()
{
    const QString text = SoftButton1->text();
    const quint8 state = Race.Data.race.state;
    if (text == QLatin1String("Start") && state == RACE_STATE_ARMED) {
        StartRace(0, 0, 0);
    } else if (text == QLatin1String("Stop") && state == RACE_STATE_IN_PROGRESS) {
        if (DialogGateway::askYesNo(QStringLiteral("Are you sure you want to stop the race?"), QString(), this))
            FinishRace();
    } else if (text == QLatin1String("Delete") && state == RACE_STATE_FINISHED) {
        if (DialogGateway::message(QStringLiteral("Are you sure you want to continue to restart the current race?"),
                                   QString(), QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::NoButton,
                                   DialogGateway::Icon::Question, this) == QMessageBox::Yes) {
            ResetRace();
            SavedOrEmpty = true;
        }
    }
}

void TvlmAccelerationForm::SoftButton2Click()
{
    const QString text = SoftButton2->text();
    const quint8 state = Race.Data.race.state;
    // The comparison relies on setup and idle being numbered no higher than armed, the three
    // states in which Export is offered.
    if (text == QLatin1String("Export") && state <= RACE_STATE_ARMED) {
        QString path =
            DialogGateway::getSaveFileName(QStringLiteral("Export Acceleration Races"), QString(),
                                           QStringLiteral("Spurtora Export Data (*.csv);;All Files (*.*)"), this);
        if (path.isEmpty())
            return;
        // A name typed as "runs" becomes "runs.csv", while "runs.txt" keeps its ending.
        if (!path.contains(QLatin1Char('.')))
            path += QStringLiteral(".csv");
        File.ExportCsv(path);
    } else if (text == QLatin1String("Rerun") && state == RACE_STATE_IN_PROGRESS) {
        if (DialogGateway::message(QStringLiteral("Are you sure you want to continue to restart the current race?"),
                                   QString(), QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::NoButton,
                                   DialogGateway::Icon::Question, this) == QMessageBox::Yes) {
            ResetRace();
            SavedOrEmpty = true;
            // ResetRace has already stepped and written the last pass time to the clock, so the
            // zero text comes after it. Clearing LastPassTime keeps later steps from bringing the
            // old time back.
            Race.LastPassTime = 0;
            setRaceTimerText(QStringLiteral("0:00.00 "));
        }
    } else if (text == QLatin1String("Save") && state == RACE_STATE_FINISHED) {
        if (TRegForm->AccelerationRequireMemberID) {
            // Lanes in use are the ones checked here. List index 0 and -1 both count as no member,
            // the same rule SaveRace uses when it reads the list.
            for (int j = 0; j < Race.Lanes; ++j) {
                const LaneControls &l = LaneBoxes[size_t(j)];
                if (TRegForm->AccelerationMembersFromFile) {
                    if (l.MemberList->currentIndex() <= 0) {
                        DialogGateway::message(QStringLiteral("Please select members for all lanes before saving"),
                                               QString(), QMessageBox::Ok, QMessageBox::NoButton,
                                               DialogGateway::Icon::Warning, this);
                        return;
                    }
                } else if (l.MemberId->text().isEmpty()) {
                    DialogGateway::message(QStringLiteral("Please enter members for all lanes before saving"),
                                           QString(), QMessageBox::Ok, QMessageBox::NoButton,
                                           DialogGateway::Icon::Warning, this);
                    return;
                }
            }
        }
        SaveRace();
    }
}

// Asks the start device to arm, provided it is awake, synchronised and not yet armed, and no race
// is running. ArmRequested is set even when the countdown holds back a repeat, since timerSleep
// uses it to leave the device awake.
void TvlmAccelerationForm::RequestArm()
{
    s_unit_data *starter = Race.StartDevice;
    if (!starter || starter->sleep_state == 1 || !(starter->flags & UNIT_FLAG_CLOCK_SYNCED) || Race.Data.race.racing ||
        (starter->flags & UNIT_FLAG_ARMED))
        return;
    ArmRequested = true;
    if (starter->race_countdown > 0)
        return;
    starter->race_countdown = 3;
    // One zero byte comes before the race ID in its full fixed length. The ID comes back with the
    // start message, where HandleStartTrigger compares it.
    QByteArray payload(1, char(0));
    payload += QByteArray(Race.Data.race.race_id.data(), RACE_ID_LENGTH);
    sendToUnit(*starter, MSG_RACE_ARM, payload);
}

// Sends a message to the hub until the racing flag has the wanted value, which HandleUnitMessage
// sets when the answer arrives during the waits. With 21 sends and five waits of 10 ms after each,
// it gives up after about 1050 ms and returns false.
bool TvlmAccelerationForm::sendToHubUntil(quint8 code, const QByteArray &payload, bool wantRacing)
{
    // The state steps wait meanwhile: a step would clear the flag the hub's answer sets.
    const bool stepping = StepRunning;
    StepRunning = true;
    // The earlier value is put back instead of false, so a call made inside a step does not let
    // another step in before that one ends.
    const auto done = [&] {
        StepRunning = stepping;
        return Race.Data.race.racing == wantRacing;
    };
    for (int sends = 0; sends < 21; ++sends) {
        // If the flag is already right, nothing is sent. ResetRace after a finished race therefore
        // causes no second stop message.
        if (Race.Data.race.racing == wantRacing)
            return done();
        sendToUnit(HubUnit, code, payload);
        for (int ms = 0; ms < 50 && Race.Data.race.racing != wantRacing; ms += 10)
            WaitMSec(10);
    }
    return done();
}

void TvlmAccelerationForm::StartRace(quint8 first, quint8 second, quint32 startTime)
{
    if (ResyncRunning || TimerDontStart->isActive())
        return;
    if (hubConnected()) {
        // A flag left true would make sendToHubUntil return at once without sending the start.
        Race.Data.race.racing = false;
        // The hub expects its own clock, so the offset is subtracted, the reverse of
        // HandleStartTrigger. With an offset of 500, a start at 10500 goes out as 10000. A
        // startTime of 0 means that no time was given.
        const QByteArray payload =
            BuildRaceStartToHub(first, second, startTime != 0, quint32(qint64(startTime) - HubUnit.clock_offset));
        if (!sendToHubUntil(MSG_RACE_START, payload, true)) {
            qCWarning(lcRfid) << "acceleration: the hub did not take the race start";
            return;
        }
    }
    SetRaceStarted(startTime != 0 ? startTime : GetRaceClock());
}

// Both ways of starting end here. NewRace goes first because it clears the old passes and settles
// the race number. Racing is set at once and not left to the next step, so that a pass arriving
// right away is already judged as part of the race.
void TvlmAccelerationForm::SetRaceStarted(quint32 startTime)
{
    if (ResyncRunning || TimerDontStart->isActive())
        return;
    NewRace();
    setState(RACE_STATE_START);
    Race.Data.race.racing = true;
    Race.Data.race.start_date_time = QDateTime::currentDateTime();
    Race.Data.race.start_time = qint32(startTime);
    // start_time can lie earlier, at the moment the start device fired; localStart is the clock
    // when this method ran.
    Race.Data.localStart = GetRaceClock();
    if (!Race.RunningStartTriggered && vlmSoundPlayerForm)
        vlmSoundPlayerForm->PlaySound(2);
    AutoSaveDone = false;
    qCInfo(lcRfid).noquote() << "acceleration race started" << QString::fromLatin1(RaceIdText(Race.Data.race));
}

// Starts the race at the time reported by the start device. A repeat with the matching ID after
// the start is answered again, but cannot restart the race because the state is no longer ARMED.
void TvlmAccelerationForm::HandleStartTrigger(s_unit_data *unit, const QByteArray &raceId, quint32 time)
{
    if (!unit)
        return;
    unit->flags &= ~UNIT_FLAG_ARMED;
    if (hubConnected() && !hubSynced()) {
        // On the hub's clock, whose offset is not known yet (a hub search
        // since the arm): held unanswered, the device sends it again.
        qCInfo(lcRfid) << "acceleration: start held until the hub's clock is known";
        HubUnit.time_countdown = 0;
        SendHubTimeRequest();
        return;
    }
    // The reported time is on the hub's clock if there is a hub, otherwise on the device's own.
    // The sum is made in 64 bits so that a negative offset works: 1000 with an offset of -200
    // gives 800.
    const qint64 offset = hubConnected() ? HubUnit.clock_offset : unit->clock_offset;
    const quint32 t = quint32(qint64(time) + offset);
    // The ID arrives padded with zero bytes and has to be cut at the first one, or it would not
    // equal the text.
    QByteArray got = raceId;
    const int zero = got.indexOf('\0');
    if (zero >= 0)
        got.truncate(zero);
    if (got != RaceIdText(Race.Data.race))
        return; // armed for another race
    if (Race.Data.race.state == RACE_STATE_ARMED && time != 0)
        SetRaceStarted(t);
    sendToUnit(*unit, MSG_START_TRIGGER_RECEIVED, QByteArray(1, char(0)));
}

// Works out how far the local start time is off. With start_time 1000, a received race time of
// 5000 and arrival at 6020, the correction is -20; timerDisplay subtracts it, the start becomes
// 1020, and the elapsed time at arrival is 5000 as received.
void TvlmAccelerationForm::CorrectRaceClock(quint32 raceTime, quint32 arrivalClock)
{
    if (!Race.Data.race.racing)
        return;
    Race.Data.race.clock_correction = qint32(qint64(Race.Data.race.start_time) + raceTime - qint64(arrivalClock));
}

void TvlmAccelerationForm::timerDisplay()
{
    s_race_data &race = Race.Data.race;
    const quint32 now = GetRaceClock();
    // A start time ahead of the clock would wrap the unsigned subtraction into a huge time, so the
    // text is then left alone.
    if (race.racing && quint32(race.start_time) < now)
        setRaceTimerText(FormatTimeMSSCentis(now - quint32(race.start_time)) + QLatin1Char(' '));
    // The correction is applied once and cleared, otherwise each tick would shift the start again.
    race.start_time -= race.clock_correction;
    race.clock_correction = 0;
}

// The return value tells whether the trigger belongs to this screen, which can be true for one
// that was not stored as a pass.
bool TvlmAccelerationForm::StoreTrigger(s_unit_data *unit, quint32 time, quint8 value)
{
    if (Closing || ResyncRunning)
        return false;
    // The radio test screen hands in records of the system's unit table: the
    // screen's own record of that unit keeps its trigger times and marks.
    if (unit && unit != Race.StartDevice)
        if (s_unit_data *own = Race.FindUnit(unit->serial, true))
            unit = own;
    const s_race_data &race = Race.Data.race;
    const TAccelerationRace::TriggerOutcome out = Race.StoreTrigger(
        unit, time, value, race.racing, race.state == RACE_STATE_ARMED, hubConnected(), quint32(race.start_time));
    if (out.startRunning)
        TimerStartRace->start();
    if (out.stored) {
        SavedOrEmpty = false;
        if (vlmSoundPlayerForm)
            vlmSoundPlayerForm->PlaySound(3);
        qCInfo(lcRfid) << "acceleration pass" << Race.LastPassTime << "from" << (unit ? unit->serial : 0);
    }
    return out.belongs;
}

void TvlmAccelerationForm::ShowResults()
{
    if (Built)
        RacePanel->ShowResults(Race);
}

// LastIncomplete holds the clock of the last tick that found no running or no complete race.
// Incomplete at 5000 and complete at 5100 ends the race at 5100; a reading that is not past 5000
// does not.
void TvlmAccelerationForm::timerRaceFinished()
{
    const quint32 now = GetRaceClock();
    if (!RaceInProgress) {
        LastIncomplete = now;
        return;
    }
    if (!Race.IsComplete()) {
        LastIncomplete = now;
        return;
    }
    if (LastIncomplete >= now)
        return;
    // Cleared before the finish, which may wait for the hub, so that a tick arriving meanwhile
    // returns at the top.
    RaceInProgress = false;
    if (!TRegForm->AccelerationAutoFinish) {
        FinishRace();
    } else if (!AutoSaveDone) {
        // Set before the attempt, so a race is saved automatically at most once; SetRaceStarted
        // clears it for the next one.
        AutoSaveDone = true;
        // A race that could not be written stays on screen to be saved by hand.
        if (!SaveRace())
            FinishRace();
    }
}

void TvlmAccelerationForm::SendRaceStop(quint8 first, quint8 second)
{
    if (!hubConnected())
        return;
    sendToHubUntil(MSG_RACE_STOP, BuildRaceMessage(first, second), false);
}

// The passes are left for saving; NewRace clears them at the next start.
void TvlmAccelerationForm::FinishRace()
{
    Race.ForgetTriggerTimes();
    SendRaceStop(0, 0);
    setState(RACE_STATE_FINISHED);
}

// Leads back to SETUP and steps at once so the screen follows. It clears the start date and time,
// so SaveRace has to write its files before calling it.
void TvlmAccelerationForm::ResetRace()
{
    DayRecordWritten = false;
    Race.ForgetTriggerTimes();
    SendRaceStop(0, 0);
    setState(RACE_STATE_SETUP);
    Race.Data.race.start_date_time = QDateTime();
    Race.Data.race.start_time = 0;
    StepRace();
}

void TvlmAccelerationForm::NewRace()
{
    // The day is compared as text, so changing this format would look like a new day and restart
    // the numbering at 0.
    const QString today = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
    if (today != TRegForm->LastUsedDate) {
        RaceNumber = 0;
        TRegForm->SetLastUsedDate(today);
        TRegForm->SetAccelerationRaceID(0);
    } else {
        RaceNumber = TRegForm->AccelerationRaceID;
    }
    Race.ClearPasses();
    SavedOrEmpty = true;
    DayRecordWritten = false;
    RefreshRaceTitle(Race.Data.race.race_id.data(), RaceNumber);
    setTitle();
    setRaceTimerText(QStringLiteral("0:00.00 "));
}

// Returns true when both the day file and the backup were written. On a failure the race is not
// reset, so Save can be used again.
bool TvlmAccelerationForm::SaveRace()
{
    // Goes over all lanes, not just those in use, so that names left from an earlier race are
    // replaced.
    for (int j = 0; j < ACC_LANES; ++j) {
        const LaneControls &l = LaneBoxes[size_t(j)];
        QString member;
        if (TRegForm->AccelerationMembersFromFile)
            member = l.MemberList->currentIndex() > 0 ? l.MemberList->currentText() : QString();
        else
            member = l.MemberId->text();
        Race.SetLaneMember(j, member);
    }
    // A retry after a failed save appends the race to the day file only once.
    if (!DayRecordWritten)
        DayRecordWritten = File.AppendRaceToDayFile(Race.Data);
    // The backup is tried even if the day file failed, and written again on a retry.
    const bool backedUp = File.SaveRaceBackup(Race.Data);
    if (!DayRecordWritten || !backedUp)
        return false;
    DayRecordWritten = false;
    qCInfo(lcRfid).noquote() << "acceleration race saved" << QString::fromLatin1(RaceIdText(Race.Data.race));
    SavedOrEmpty = true;
    // The number advances last, since the files and the log line above still need this race's ID.
    ResetRace();
    PrepareNextRace();
    AdvanceRaceNumber();
    return true;
}

void TvlmAccelerationForm::PrepareNextRace()
{
    TimerDontStart->start();
    for (LaneControls &l : LaneBoxes) {
        if (!l.MemberId->text().isEmpty())
            l.Message->setText(QStringLiteral("Saved ") + l.MemberId->text() + QStringLiteral(" to file"));
        l.MemberId->clear();
        const int index = l.MemberList->currentIndex();
        // With four entries, index 2 moves to 3 and index 3 to -1, no selection. Index 0 and -1
        // stay as they are.
        if (index > 0)
            l.MemberList->setCurrentIndex(index + 1 < l.MemberList->count() ? index + 1 : -1);
    }
}

// Stores the number of the coming race, which NewRace reads back on the same day: after race 4,
// both use 5. The refreshed ID is the one RequestArm sends next.
void TvlmAccelerationForm::AdvanceRaceNumber()
{
    ++RaceNumber;
    RefreshRaceTitle(Race.Data.race.race_id.data(), RaceNumber);
    TRegForm->SetAccelerationRaceID(RaceNumber);
    setTitle();
}

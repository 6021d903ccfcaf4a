/*
 * Exchanges radio messages with the hub, the gates and the start device, and keeps the flags and
 * countdowns that describe each of them. HandleUnitMessage unpacks a frame, finds the sender,
 * records what it reported, answers where needed and hands starts, passes and clock readings to
 * the race methods. Timer handlers use the same records to decide which units to ask to enter the
 * race, sleep, report their battery or give their time. Resync and turning off stop the regular
 * timers first, then repeat their messages until the units have answered or a limit is reached.
 * ShowUnitStates turns the records into coloured circles on the screen.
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
#include "radio/vlmSharedRace.h"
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

// The acceleration screen's own unit table and its radio traffic.

void TvlmAccelerationForm::sendToUnit(const s_unit_data &unit, quint8 code, const QByteArray &payload)
{
    // The size is passed along with the bytes, so zero bytes inside a payload, as in a padded race
    // ID, do not cut it short.
    xbee_send_message(&xbee_send_port, unit.serial, unit.MY_address, unit.address64.data(), code, 0,
                      int(payload.size()), reinterpret_cast<const uint8_t *>(payload.constData()));
}

// Returns false when the answer to a trigger or a sleeping notice could not be handed to the radio
// library, and true otherwise, even for a malformed frame. A message meant for another destination
// skips the switch but still counts as a sign of life from its sender.
bool TvlmAccelerationForm::HandleUnitMessage(xbee_port *link, const quint8 *rf, int rfLength, quint16 address16,
                                             const quint8 *address64)
{
    ++MessagesHandled;
    xbee_message msg;
    if (!xbee_unpack_message(&msg, rf, rfLength))
        return true; // malformed: dropped (the library logged it)
    // The length comes from the message, so it is capped at the payload array's size to keep the
    // reader inside it.
    const int length = qMin<int>(msg.length, XBEE_MESSAGE_PAYLOAD_SIZE);
    const quint8 *payload = msg.payload.data();
    const PayloadReader r(payload, length);
    bool result = true;
    const bool fromHub = msg.sender == HubUnit.serial;

    if (msg.destination == 0 || msg.destination == LocalRadioId) {
        // A message from a sleeping unit shows that it woke. Zeroing the countdowns makes its
        // battery and clock due again. MSG_SLEEPING passes through here too, and its case below
        // sets the flag again.
        for (s_unit_data &u : Race.Units)
            if (u.serial == msg.sender && (u.flags & UNIT_FLAG_SLEEPING)) {
                u.flags &= ~UNIT_FLAG_SLEEPING;
                u.battery_countdown = 0;
                u.time_countdown = 0;
                break;
            }
        // The hub has its own record outside the unit table, so unit is null for it. The cases
        // below tell hub, unit and start device apart by fromHub, unit and starter.
        s_unit_data *unit = fromHub ? nullptr : Race.FindUnit(msg.sender);
        const bool starter = unit && unit == Race.StartDevice;
        switch (msg.type) {
        case MSG_SHUTDOWN:
            if (unit)
                unit->state = UNIT_STATE_NOT_CONNECTED;
            break;
        case MSG_I_AM_HERE:
            if (fromHub) {
                // The version sits at bytes 30 and 31. A shorter announcement counts as version 0
                // and so fails the minimum of 113.
                HubUnit.version = r.length() >= 32 ? r.u16(30) : 0;
                if (HubUnit.version < 113) {
                    if (!HubTooOldShown) {
                        // Set before the dialog opens, because the dialog keeps handling events
                        // and further announcements would open it again.
                        HubTooOldShown = true;
                        DialogGateway::message(
                            QStringLiteral(
                                "VI VeDa Reziza Ved version is too old, please update firmware before continuing"),
                            QString(), QMessageBox::Ok, QMessageBox::NoButton, DialogGateway::Icon::Warning, this);
                        // Closing is set before close() so that steps and triggers are already
                        // refused while the screen shuts.
                        Closing = true;
                        close();
                    }
                } else {
                    HubAnswered = true;
                    HubUnit.state = UNIT_STATE_CONNECTED;
                    HubUnit.type = UNIT_TYPE_USB;
                }
            } else {
                admit(payload, length, msg.sender, address16, address64);
            }
            break;
        case MSG_TIME_RESPONSE:
            if (r.length() < 4)
                break;
            if (fromHub) {
                TAccelerationRace::UpdateClockOffset(HubUnit, GetRaceClock(), r.u32(0));
                HubUnit.time_countdown = 1;
            } else if (unit) {
                TAccelerationRace::UpdateClockOffset(*unit, GetRaceClock(), r.u32(0));
            }
            break;
        // This answer ends the requests of RequestArm until an armed step drops the mark again.
        case MSG_RACE_ARM:
            if (starter)
                unit->flags |= UNIT_FLAG_ARMED;
            break;
        case MSG_RACE_START:
            // From the hub, a first byte of 0 accepts the start, and the flag set here is what
            // sendToHubUntil waits for. From a unit, the same code confirms that it entered the
            // race.
            if (fromHub) {
                if (r.length() >= 1 && r.u8(0) == 0)
                    Race.Data.race.racing = true;
            } else if (unit) {
                // The mark stops timerEnterRace from asking again and ends the second phase of a
                // resync. An end gate counts as race synced right away.
                unit->flags |= UNIT_FLAG_IN_RACE;
                if (unit->flags & UNIT_FLAG_END_GATE)
                    unit->flags |= UNIT_FLAG_RACE_SYNCED;
                unit->race_countdown = 3;
            }
            break;
        case MSG_RACE_STOP:
            if (fromHub) {
                if (r.length() >= 1 && r.u8(0) == 0)
                    Race.Data.race.racing = false;
            } else if (unit) {
                // The answer to an exit request; clearing the mark completes the gate's first
                // resync phase and lets timerEnterRace ask it again later.
                unit->flags &= ~(UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED);
                unit->race_countdown = 1;
            }
            break;
        case MSG_RACE_SYNCED:
            if (unit) {
                unit->flags |= UNIT_FLAG_RACE_SYNCED;
                sendToUnit(*unit, MSG_RACE_SYNC_RECEIVED);
            }
            break;
        case MSG_RACE_NOT_SYNCED:
            if (unit) {
                unit->flags &= ~UNIT_FLAG_RACE_SYNCED;
                sendToUnit(*unit, MSG_RACE_NOT_SYNCED_RECEIVED);
            }
            break;
        case MSG_RACE_FINISHED:
            if (fromHub)
                Race.Data.race.finished = true;
            break;
        case MSG_TRIGGER:
            if (unit && r.length() >= 5) {
                // The answer goes first: a repeat that finds it still queued is dropped.
                result = xbee_send_empty_message(&xbee_send_port, unit->serial, unit->MY_address,
                                                 unit->address64.data(), MSG_TRIGGER_RECEIVED, 0);
                // The pass is stored after its answer was accepted for sending. If that failed,
                // the unit's repeat brings the pass again, so it is not counted twice.
                if (result)
                    StoreTrigger(unit, r.u32(0), r.u8(4));
            } else if (unit) {
                qCWarning(lcRfid) << "acceleration: short trigger from" << msg.sender << "dropped";
            }
            break;
        case MSG_START_TRIGGER:
            // The payload starts with four bytes of time, followed by the race ID the device was
            // armed with.
            if (starter && r.length() >= 4)
                HandleStartTrigger(unit, r.bytes(4, 30), r.u32(0));
            break;
        case MSG_RACE_TIME_SYNC:
            // The clock is read for the tick at which the frame arrived, so time spent before
            // handling does not enter the correction. The added number is one day in milliseconds,
            // 24 x 3600 x 1000; the result has to be on the same scale as start_time.
            if (r.length() >= 6 && r.u8(0) == 0 && r.u8(1) == 0)
                CorrectRaceClock(r.u32(2), Clock->GetMSecTimerAt(TvlmSharedRaceForm::FrameArrivalTick()) + 86400000u);
            break;
        // For the start device the two race flags serve as receipts: IN_RACE for its microphone
        // settings, and RACE_SYNCED below for its start sound.
        case MSG_SET_GUN_MIC_THRESHOLD:
        case MSG_SET_GUN_MIC_CONFIG:
            if (starter)
                unit->flags |= UNIT_FLAG_IN_RACE;
            break;
        case MSG_SET_GUN_START_SOUND:
            if (starter)
                unit->flags |= UNIT_FLAG_RACE_SYNCED;
            break;
        case MSG_BATTERY_VOLTAGE:
            if (unit && r.length() >= 2) {
                unit->battery_countdown = 60;
                // Start devices from version 200 have their own conversion from reading to
                // percent; older ones share that of the gates.
                const int reading = r.u16(0);
                unit->battery = quint16(IsStartDeviceType(unit->type) && unit->version >= 200
                                            ? GetStartDeviceBatteryPercent(reading)
                                            : GetBatteryPercent(reading));
                unit->flags |= UNIT_FLAG_BATTERY_ANSWERED;
            }
            break;
        case MSG_SLEEPING:
            if (unit) {
                unit->flags |= UNIT_FLAG_SLEEPING;
                // The default of 60 is shortened for newer units: a gate of version 118 gets 10
                // while version 117 keeps 60, and a start device from version 115 gets 5.
                unit->sleeping_countdown = 60;
                if (IsGateType(unit->type) && unit->version >= 118)
                    unit->sleeping_countdown = 10;
                else if (IsStartDeviceType(unit->type) && unit->version >= 115)
                    unit->sleeping_countdown = 5;
                result = xbee_send_empty_message(&xbee_send_port, unit->serial, unit->MY_address,
                                                 unit->address64.data(), MSG_SLEEPING_RECEIVED, 0);
            }
            break;
        case MSG_SLEEP_CHECK:
            if (unit) {
                // Has to happen before the answer: AnswerSleepCheck calls RequestArm for the start
                // device, and that refuses while sleep_state is 1.
                if (unit->sleep_state == 1)
                    unit->sleep_state = 2;
                AnswerSleepCheck(msg.sender);
            }
            break;
        default:
            break;
        }
    }
    // Any message shows the unit is alive.
    for (s_unit_data &u : Race.Units) {
        // This runs after the switch, so a unit admitted by this very message is found as well.
        // Records with serial 0 are skipped.
        if (u.serial != msg.sender || u.serial == 0)
            continue;
        u.unanswered = 0;
        // The reception reading comes from the received frame, so it is left out when no link was
        // passed.
        if (link)
            UpdateReception(&u, link->rx.data[2]);
        UpdateUnitState(&u);
        break;
    }
    return result;
}

// Takes a unit into the table from its announcement, or finds its record again if it is known. The
// announced ID is cut at its first zero byte before it is compared or stored. When the table is
// full, the unit gets no answer.
void TvlmAccelerationForm::admit(const quint8 *payload, int length, qint32 sender, quint16 address16,
                                 const quint8 *address64)
{
    const s_i_am_here here = ReadIAmHere(payload, length);
    if (length < 1) {
        qCWarning(lcRfid) << "acceleration: empty announcement from" << sender << "dropped";
        return;
    }
    bool known = false;
    QByteArray id = here.id;
    const int zero = id.indexOf('\0');
    if (zero >= 0)
        id.truncate(zero);
    s_unit_data *u = Race.AdmitUnit(sender, here.type, id, here.version, address16, address64, known);
    if (!u)
        return; // no free record
    // The queue is emptied before the reply below; done afterwards, it could take the reply with
    // it.
    if (known && TSerial)
        TSerial->ClearQueue();
    if (u->serial != 0)
        SendYouAreMine(&xbee24_wanted, u);
    qCInfo(lcRfid) << "acceleration unit" << sender << (known ? "back" : "admitted") << "type" << int(here.type);
    ShowUnitStates();
}

void TvlmAccelerationForm::AddUnitRecord(const s_unit_data &record)
{
    // The circles are drawn from the records, so a change to the table is followed by a redraw,
    // here as in PlaceUnits and ClearUnits.
    Race.AddUnitRecord(record);
    ShowUnitStates();
}

void TvlmAccelerationForm::PlaceUnits()
{
    Race.PlaceUnits();
    ShowUnitStates();
}

void TvlmAccelerationForm::ClearUnits()
{
    Race.ClearUnits();
    ShowUnitStates();
}

// Picks the colour from the unit's numeric state. An empty position is silver, and a state with no
// case of its own leaves the circle as it was.
void TvlmAccelerationForm::colourCircle(TShape *circle, const s_unit_data *unit)
{
    static const QColor silver = AccelerationColour(12632256);
    if (!unit) {
        circle->SetBrushColor(silver);
        return;
    }
    switch (unit->state) {
    case 0:
    case 3:
        circle->SetBrushColor(silver);
        break;
    case 1:
    case 8:
        circle->SetBrushColor(AccelerationColour(65280));
        break;
    case 2:
        circle->SetBrushColor(AccelerationColour(65535));
        break;
    case 4:
    case 5:
        circle->SetBrushColor(AccelerationColour(255));
        break;
    default:
        break;
    }
}

// Brings the state of each placed unit up to date, colours its circle and moves the glow to the
// first empty position. Returns early until the panel is built, since units can be admitted
// through calls that do not check this.
void TvlmAccelerationForm::ShowUnitStates()
{
    if (!Built)
        return;
    bool glowPlaced = false;
    for (int k = 0; k < ACC_CHECKPOINTS; ++k) {
        s_a_race_data &cp = Race.Data.checkpoints[size_t(k)];
        for (int s = 0; s < ACC_POSITIONS; ++s) {
            s_unit_data *u = cp.units[size_t(s)];
            // Position 0 of the checkpoint is the reference against which its other units are
            // judged; it may be null.
            if (u)
                UpdateUnitStateAgainst(u, cp.units[0]);
            TShape *circle = RacePanel->Checkpoints[size_t(k)].Circles[size_t(s)];
            colourCircle(circle, u);
            // The scan goes checkpoint by checkpoint and stops looking at the first match, so a
            // single position glows. isVisibleTo asks whether the circle is shown within the
            // panel, which also works while the window itself is hidden, and leaves out circles of
            // unused lanes.
            if (!u && circle->isVisibleTo(RacePanel) && !glowPlaced) {
                glowPlaced = true;
                RacePanel->PlaceGlow(circle);
            }
        }
    }
    if (!glowPlaced)
        RacePanel->PlaceGlow(nullptr);
    colourCircle(StartDeviceCircle, Race.StartDevice);
}

// Uses the moment a unit is awake to give it what it needs. The start device is first asked to
// arm, if that is due. A unit that is neither the start device nor shown gets no answer.
void TvlmAccelerationForm::AnswerSleepCheck(qint32 serial)
{
    s_unit_data *unit = nullptr;
    if (Race.StartDevice && Race.StartDevice->serial == serial) {
        RequestArm();
        unit = Race.StartDevice;
    } else {
        for (s_unit_data *u : Race.ShownUnits())
            if (u->serial == serial)
                unit = u;
    }
    if (!unit)
        return;
    // A countdown still above zero means its clock was dealt with recently, so it may sleep;
    // otherwise it is asked for its time first.
    sendToUnit(*unit, unit->time_countdown > 0 ? MSG_GO_TO_SLEEP : MSG_TIME_REQUEST);
}

// Asks shown gates that are connected and not yet in the race to enter it. A countdown above zero
// means an earlier request or answer is recent, and the gate is left alone for now.
void TvlmAccelerationForm::timerEnterRace()
{
    for (int k = 0; k < Race.Checkpoints; ++k)
        for (int s = 0; s <= Race.Lanes; ++s) {
            // The position must hold a unit when this returns true, since the pointer is used
            // below without a check. With two lanes, positions 0, 1 and 2 are visited.
            if (!Race.IsSlotShown(k, s))
                continue;
            s_unit_data *u = Race.Data.checkpoints[size_t(k)].units[size_t(s)];
            if (u->state == UNIT_STATE_NOT_CONNECTED || (u->flags & UNIT_FLAG_IN_RACE) || u->race_countdown > 0)
                continue;
            // Position 0 holds the end gate. The flag is set before the request because
            // HandleUnitMessage reads it when the gate's answer comes.
            if (s == 0)
                u->flags |= UNIT_FLAG_END_GATE;
            else
                u->flags &= ~UNIT_FLAG_END_GATE;
            SendEnterRace(u);
        }
}

void TvlmAccelerationForm::timerSleep()
{
    // Once arming was requested, the start device is kept awake so that it can take the arm
    // message and report the start.
    if (Race.StartDevice && !ArmRequested)
        SendSleepRequest(Race.StartDevice);
    for (s_a_race_data &cp : Race.Data.checkpoints)
        for (int s = 0; s < 10; ++s)
            if (cp.units[size_t(s)])
                SendSleepRequest(cp.units[size_t(s)]);
}

void TvlmAccelerationForm::timerBattery()
{
    // StepRace leaves this timer running when a race begins, unlike the time sync timer.
    for (s_a_race_data &cp : Race.Data.checkpoints)
        for (int s = 0; s < 10; ++s)
            if (cp.units[size_t(s)])
                SendBatteryRequest(cp.units[size_t(s)]);
}

void TvlmAccelerationForm::timerTimeSync()
{
    // The hub is asked first, then the gates and the start device. StepRace stops this timer
    // during a race, so these requests rest until it is over.
    SendHubTimeRequest();
    for (s_a_race_data &cp : Race.Data.checkpoints)
        for (int s = 0; s < 10; ++s)
            if (cp.units[size_t(s)])
                SendTimeRequest(cp.units[size_t(s)]);
    if (Race.StartDevice)
        SendTimeRequest(Race.StartDevice);
}

void TvlmAccelerationForm::ResetUnitsClick()
{
    if (!DialogGateway::askYesNo(QStringLiteral("Are you sure you want to clear all currently connected units?"),
                                 QString(), this))
        return;
    // Placing after the clearing works out the positions anew from the emptied table and redraws
    // them.
    ClearUnits();
    PlaceUnits();
}

// Refused during a race, because the resync takes each gate out of the race before letting it in
// again.
void TvlmAccelerationForm::ResyncUnitsClick()
{
    if (Race.Data.race.racing) {
        DialogGateway::message(QStringLiteral("Resync process can only be run when a race is not in progress"),
                               QString(), QMessageBox::Ok, QMessageBox::NoButton, DialogGateway::Icon::Warning, this);
        return;
    }
    // Starting from the event loop lets the click handler return before the long procedure begins.
    // With the form as context, Qt drops the call if the form is destroyed first.
    QTimer::singleShot(100, this, &TvlmAccelerationForm::runResync);
}

// Makes the gates leave and re-enter the race and drops the clock marks of the shown units, so
// that they synchronise afresh. It processes events while it waits, so ResyncRunning is what holds
// back steps, starts and triggers and also turns away a second call.
void TvlmAccelerationForm::runResync()
{
    if (ResyncRunning)
        return;
    ResyncRunning = true;
    const QList<QWidget *> controls{SetupPanel->EditCheckpointCount,
                                    SetupPanel->EditLaneCount,
                                    SetupPanel->CheckBoxRunningStart,
                                    SetupPanel->CheckBoxAutomaticFinish,
                                    SetupPanel->CheckBoxRequireMemberID,
                                    SetupPanel->CheckBoxShowGraph,
                                    SetupPanel->ButtonResetUnits,
                                    SetupPanel->ButtonResyncUnits,
                                    SetupPanel->ArrowLeft,
                                    SetupPanel->ArrowRight};
    for (QWidget *w : controls)
        w->setEnabled(false);
    NotReadyCaption->setText(QStringLiteral("Resyncing units..."));
    NotReadyCaption->show();
    for (QWidget *w : {static_cast<QWidget *>(SoftButton1), static_cast<QWidget *>(SoftButton2),
                       static_cast<QWidget *>(ReadyCaption), static_cast<QWidget *>(ReadingCaption),
                       static_cast<QWidget *>(WaitingCaption)})
        w->hide();
    // Each Rearm flag changes together with its timer, here as in StepRace; the pair is switched
    // on again at the end.
    RearmStateMachine = RearmEnterRace = RearmSleep = false;
    TimerStateMachine->stop();
    TimerEnterRace->stop();
    TimerSleep->stop();
    QCoreApplication::processEvents();

    // These pointers into the unit table stay in use while events are processed, so the records
    // must not be cleared or moved meanwhile. The reset button was disabled above for this time.
    QList<s_unit_data *> gates;
    for (s_unit_data &u : Race.Units)
        if (u.serial != 0 && IsGateType(u.type))
            gates.append(&u);
    // A gate that never answers must not hold the screen: each phase ends
    // after about five seconds and the user is told which gates stayed silent.
    const auto phase = [&](bool wantEntered) {
        QDeadlineTimer deadline(ResyncPhaseLimitMs);
        for (;;) {
            bool pending = false;
            for (s_unit_data *g : gates) {
                // The IN_RACE flag changes when the gate's start or stop answer reaches
                // HandleUnitMessage, so a gate that has answered is passed over in the next round.
                if (bool(g->flags & UNIT_FLAG_IN_RACE) == wantEntered)
                    continue;
                pending = true;
                g->sleep_state = 2;
                if (wantEntered)
                    SendEnterRace(g);
                else
                    SendExitRace(g);
                QCoreApplication::processEvents();
            }
            // Checked after a full round, so each gate is asked at least once if needed. With no
            // gates, the phase ends at once.
            if (!pending || deadline.hasExpired() || Closing)
                return;
            // Radio answers arrive meanwhile; the resync flag keeps steps and triggers out.
            QEventLoop pause;
            QTimer::singleShot(200, &pause, &QEventLoop::quit);
            pause.exec();
        }
    };
    phase(false);
    // Collected before the second phase: a gate that missed the exit still carries IN_RACE, and
    // phase(true) would take that old mark for a fresh entry.
    QStringList silent;
    for (s_unit_data *g : gates)
        if (g->flags & UNIT_FLAG_IN_RACE)
            silent << GetUnitIdText(g) + QStringLiteral(" (%1)").arg(g->serial);
    phase(true);
    for (s_unit_data *g : gates)
        if (!(g->flags & UNIT_FLAG_IN_RACE)) {
            const QString name = GetUnitIdText(g) + QStringLiteral(" (%1)").arg(g->serial);
            // A gate whose exit answer came late can fail the second phase as well, so its name is
            // added once.
            if (!silent.contains(name))
                silent << name;
        }
    // Without these marks the units count as unsynchronised, and the zero countdown makes
    // AnswerSleepCheck ask for their time instead of sending them back to sleep.
    for (s_unit_data *u : Race.ShownUnits()) {
        u->flags &= ~(UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_TIME_ANSWERED);
        u->time_countdown = 0;
    }
    NotReadyCaption->hide();
    NotReadyCaption->setText(QStringLiteral("Not ready to start"));
    for (QWidget *w : controls)
        w->setEnabled(true);
    // The loop above enabled this box with the others, but it must stay off while automatic finish
    // is on, as in enableSetupControls.
    SetupPanel->CheckBoxRequireMemberID->setEnabled(!TRegForm->AccelerationAutoFinish);
    // Cleared before ResetRace below, whose StepRace would otherwise return without doing
    // anything.
    ResyncRunning = false;
    if (!silent.isEmpty())
        DialogGateway::message(QStringLiteral("These gates did not answer the resync: ") +
                                   silent.join(QStringLiteral(", ")),
                               QString(), QMessageBox::Ok, QMessageBox::NoButton, DialogGateway::Icon::Warning, this);
    // The screen may have been closed during the waits, and then the timers must stay stopped.
    if (Closing)
        return;
    RearmStateMachine = RearmEnterRace = RearmSleep = true;
    TimerStateMachine->start();
    TimerEnterRace->start();
    TimerSleep->start();
    TimerRaceFinished->start();
    ResetRace();
}

// Stops the regular timers so that their requests do not mix with the shutdown messages, then
// leaves the work to timerTurnOff.
void TvlmAccelerationForm::TurnOffUnits()
{
    RearmStateMachine = RearmEnterRace = RearmSleep = RearmBattery = RearmTimeSync = RearmDisplay = false;
    for (QTimer *t :
         {TimerStateMachine, TimerEnterRace, TimerSleep, TimerBattery, TimerTimeSync, TimerDisplay, TimerRaceFinished})
        t->stop();
    TurnOffCycles = 0;
    // Emptied before the first shutdown message goes out, so that older requests do not hold it
    // up.
    if (TSerial)
        TSerial->ClearQueue();
    if (vlmProgressForm)
        vlmProgressForm->ShowProgressDetail(QStringLiteral("Turning off units..."),
                                            QStringLiteral("This may take up to 15 seconds"));
    TimerTurnOff->start();
}

// Each tick sends a shutdown to the units that still count as connected. Their answer marks them
// as not connected, so the list shrinks until no unit needs a message and the screen closes.
void TvlmAccelerationForm::timerTurnOff()
{
    const QList<s_unit_data *> shown = Race.ShownUnits();
    bool finish = !Race.StartDevice && shown.isEmpty();
    if (!finish) {
        bool needed = false;
        bool waited = false;
        QList<s_unit_data *> units = shown;
        if (Race.StartDevice)
            units.append(Race.StartDevice);
        for (s_unit_data *u : units) {
            if (u->state == UNIT_STATE_NOT_CONNECTED || u->state == UNIT_STATE_LOST)
                continue;
            needed = true;
            // Sleeping units from version 118 are not sent to. They are waited for until a message
            // from them clears the flag, and the next tick then sends the shutdown.
            if (u->version >= 118 && (u->flags & UNIT_FLAG_SLEEPING)) {
                waited = true;
                continue;
            }
            sendToUnit(*u, MSG_SHUTDOWN);
        }
        // Ticks are counted when no sleeping unit is waited for, since the increment is skipped
        // otherwise. The old value is compared, so the 52nd counted tick, with 51, gives up on
        // units that stay silent.
        if (!needed)
            finish = true;
        else if (!waited && TurnOffCycles++ > 50)
            finish = true;
    }
    if (!finish)
        return;
    // Stopped before close() so that no further tick sends messages or closes the screen again.
    TimerTurnOff->stop();
    if (vlmProgressForm)
        vlmProgressForm->HideProgress();
    qCInfo(lcRfid) << "acceleration units turned off";
    close();
}

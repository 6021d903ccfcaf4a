/*
 * Turns the frames received from the timing units and the hub into changes of the shared unit
 * table, calls on the visible screen and replies by radio. DispatchRadioMessage hands a frame to
 * the one registered form; ProcessRadioMessage unpacks it, marks the sender as awake and branches
 * on the message code, with announcements and triggers in handlers of their own. UnitTable,
 * HubUnit and the RadioLinks screen pointers are shared with the rest of the radio code, and a
 * screen pointer may be null. Frame times are taken at arrival, so clock offsets and race times do
 * not depend on how late a frame is handled. One-second timers run the unit countdowns and resend
 * the gun and RFID configuration.
 */
#include "radio/vlmSharedRace.h"

#include "core/SystemTimer.h"
#include "core/vlmImageLists.h"
#include "platform/PlatformClock.h"
#include "core/vlmSoundPlayer.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioPayloads.h"
#include "radio/RadioScreenLinks.h"
#include "radio/RadioSendQueue.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/UnitSettings.h"
#include "radio/Unitdata.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>

// The default threshold is warning, so the qCInfo line about reports from unknown units shows only
// when this category is turned up.
Q_LOGGING_CATEGORY(lcUnits, "velmora.radio.units", QtWarningMsg)

TvlmSharedRaceForm *vlmSharedRaceForm = nullptr;

namespace {

// False means that the message did not get into the send queue; callers use this to decide whether
// a report may be taken.
bool sendEmptyTo(const s_unit_data &u, quint8 code)
{
    return xbee_send_empty_message(&xbee_send_port, u.serial, u.MY_address, u.address64.data(), code, 0);
}

bool sendTo(const s_unit_data &u, quint8 code, const QByteArray &payload)
{
    return xbee_send_message(&xbee_send_port, u.serial, u.MY_address, u.address64.data(), code, 0, int(payload.size()),
                             reinterpret_cast<const uint8_t *>(payload.constData()));
}

// A waiting unit counts as live too. This is independent of isInUse: a slot can be in use while
// its unit is not connected, which is the case handleAnnouncement repairs on the race screen.
bool isLive(const s_unit_data &u)
{
    return u.state != UNIT_STATE_NOT_CONNECTED;
}

bool isInUse(const s_unit_data &u)
{
    return u.flags & UNIT_FLAG_IN_USE;
}

// The race clock when the hub frame being handled arrived. The hub's port is
// read on a thread of its own that stamps each read, so a frame the screen
// gets to late (a save, a print) still counts from its arrival. Outside the
// hub's receive path, now.
bool inHubReceivePath()
{
    // All three conditions are needed: without a read thread, or outside the receive tick, the
    // stamp of the last read says nothing about the frame now being handled.
    return TSerial && TSerial->IsInReceiveTick() && TSerial->HasReadThread();
}

// Adds the same 86400000 ms (one day) as GetMSecClock, so that values from either branch can be
// subtracted from each other.
quint32 frameArrivalClock()
{
    if (inHubReceivePath())
        return TSerial->LastReadMSecTimer() + 86400000u;
    return TvlmSharedRaceForm::GetMSecClock();
}

} // namespace

// Only race types 0 (Sprints) and 4 (Split Sprints) keep racing and finish
// flags on the race screen.
bool *RaceSlotFlag(int raceType, int slot, bool finish)
{
    // Callers must test for null, which they get for any other race type and while no race screen
    // is registered.
    if (raceType != 0 && raceType != 4)
        return nullptr;
    IRadioRaceScreen *screen = RadioLinks.raceScreen;
    if (!screen)
        return nullptr;
    return finish ? screen->GetRaceFinishFlag(slot) : screen->GetRaceActiveFlag(slot);
}

TvlmSharedRaceForm::TvlmSharedRaceForm(QObject *parent) : QObject(parent)
{
    // TimerUnit is only prepared here and runs once StartUnitTimer is called; the other two timers
    // start at once.
    TimerUnit = new QTimer(this);
    TimerUnit->setInterval(1000);
    connect(TimerUnit, &QTimer::timeout, this, &TvlmSharedRaceForm::TimerUnitTimer);
    GunConfigTimer = new QTimer(this);
    GunConfigTimer->setInterval(1000);
    connect(GunConfigTimer, &QTimer::timeout, this, &TvlmSharedRaceForm::GunConfigTimerTimer);
    GunConfigTimer->start();
    TimerInit = new QTimer(this);
    TimerInit->setInterval(100);
    connect(TimerInit, &QTimer::timeout, this, &TvlmSharedRaceForm::TimerInitTimer);
    TimerInit->start();
    // The first instance becomes the receiver of all dispatched frames; a later one does not
    // replace it.
    if (!vlmSharedRaceForm)
        vlmSharedRaceForm = this;
}

TvlmSharedRaceForm::~TvlmSharedRaceForm()
{
    // Only the registered instance clears the pointer, so destroying a second form leaves
    // dispatching intact.
    if (vlmSharedRaceForm == this)
        vlmSharedRaceForm = nullptr;
}

// Without a form the frame is dropped and reported as handled.
bool DispatchRadioMessage(xbee_port *link, const quint8 *rfData, int rfLength, quint16 address16,
                          const quint8 *address64)
{
    if (!vlmSharedRaceForm)
        return true;
    return vlmSharedRaceForm->ProcessRadioMessage(link, rfData, rfLength, address16, address64);
}

// ---------------------------------------------------------------------------
// Dispatcher

bool TvlmSharedRaceForm::ProcessRadioMessage(xbee_port *, const quint8 *rfData, int rfLength, quint16 address16,
                                             const quint8 *address64)
{
    // Stays true for frames that are ignored or need no reply; the branches that reply store the
    // outcome of their send here.
    bool result = true;
    xbee_message msg;
    if (!xbee_unpack_message(&msg, rfData, rfLength))
        return true;
    // Destination 0 is accepted as well as our own id; frames meant for another id change nothing,
    // not even the sender's sleep state.
    if (msg.destination != 0 && msg.destination != LocalRadioId)
        return true;

    const qint32 sender = msg.sender;
    const bool fromHub = sender == HubUnit.serial;
    const quint8 *payload = msg.payload.data();
    const int length = msg.length;
    const PayloadReader reader(payload, length);

    // Any accepted frame proves that the sender is awake, whatever its type. This runs before the
    // switch and on every slot with that serial, connected or not.
    for (s_unit_data &u : UnitTable) {
        if (u.serial == sender) {
            u.flags &= ~UNIT_FLAG_SLEEPING;
            u.unanswered = 0;
        }
    }

    // Runs fn for every slot of the sender that passes the filter.
    auto each = [sender](auto filter, auto fn) {
        // There is no break, because one serial can hold several slots and each of them has to
        // follow the message.
        for (s_unit_data &u : UnitTable) {
            if (u.serial == sender && filter(u))
                fn(u);
        }
    };
    auto live = [](const s_unit_data &u) { return isLive(u); };
    auto inUse = [](const s_unit_data &u) { return isInUse(u); };
    auto all = [](const s_unit_data &) { return true; };
    auto setBits = [&](quint32 bits) { each(live, [bits](s_unit_data &u) { u.flags |= bits; }); };

    switch (msg.type) {
    case MSG_SHUTDOWN:
        each(live, [](s_unit_data &u) { u.state = UNIT_STATE_NOT_CONNECTED; });
        break;
    case MSG_I_AM_HERE:
        handleAnnouncement(sender, payload, length, address16, address64, result);
        break;
    case MSG_STAYING_HERE:
        // Filters on in use, not on live, and leaves the state alone: the unit becomes attached,
        // but one that is not connected stays so. A start device loses its armed flag until it
        // reports armed again.
        each(inUse, [](s_unit_data &u) {
            u.flags |= UNIT_FLAG_ATTACHED;
            if (IsStartDeviceType(u.type)) {
                RadioLinks.log(QStringLiteral("Gun not armed [MSG_STAYING_HERE]"));
                u.flags &= ~UNIT_FLAG_ARMED;
            }
        });
        break;
    case MSG_I_AM_YOURS:
        // Only a waiting slot moves on; a slot that is not connected is not revived by this
        // message.
        each(all, [](s_unit_data &u) {
            if (u.state == UNIT_STATE_WAITING)
                u.state = UNIT_STATE_CONNECTED;
        });
        break;
    case MSG_TIME_RESPONSE:
        if (fromHub) {
            const s_time_response t = ReadTimeResponse(payload, length, true);
            ProcessTimeResponse(&HubUnit, t.time);
            // Has to follow ProcessTimeResponse, which sets the countdown to 20; the hub gets the
            // shorter 5.
            HubUnit.time_countdown = 5;
            HubUnit.gps_present = t.gpsPresent ? 1 : 0;
            HubUnit.gps_locked = t.gpsLocked ? 1 : 0;
        } else {
            const s_time_response t = ReadTimeResponse(payload, length, false);
            each(live, [&](s_unit_data &u) {
                u.time_countdown = 20;
                u.gps_present = t.gpsPresent ? 1 : 0;
                u.gps_locked = t.gpsLocked ? 1 : 0;
                ProcessTimeResponse(&u, t.time);
            });
        }
        break;
    case MSG_GPS_LOCKED:
    case MSG_GPS_NOT_LOCKED: {
        // Both codes share one branch, and the reply echoes the code received, so the sender can
        // tell which state was acknowledged.
        const quint8 locked = msg.type == MSG_GPS_LOCKED ? 1 : 0;
        if (fromHub) {
            HubUnit.gps_present = 1;
            HubUnit.gps_locked = locked;
            result = sendEmptyTo(HubUnit, msg.type);
        } else {
            each(inUse, [&](s_unit_data &u) {
                u.gps_present = 1;
                u.gps_locked = locked;
                result = sendEmptyTo(u, msg.type);
            });
        }
        break;
    }
    case MSG_RACE_ARM:
        each(live, [](s_unit_data &u) {
            RadioLinks.log(QStringLiteral("Gun armed [MSG_RACE_ARM]"));
            u.flags |= UNIT_FLAG_ARMED;
        });
        break;
    case MSG_RACE_START:
        if (fromHub) {
            const s_race_message m = ReadRaceMessage(payload, length);
            // Cleared for every race type, also where RaceSlotFlag returns null and there is no
            // slot flag to set.
            StartInProgress = false;
            if (bool *flag = RaceSlotFlag(m.raceType, m.slot, false))
                *flag = true;
        } else {
            each(live, [](s_unit_data &u) {
                u.flags |= UNIT_FLAG_IN_RACE;
                u.race_countdown = 3;
                // An end gate counts as synced as soon as its race starts; other units get these
                // two flags from MSG_RACE_SYNCED.
                if (u.flags & UNIT_FLAG_END_GATE)
                    u.flags |= UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_SYNC_RECEIVED;
            });
        }
        break;
    case MSG_RACE_STOP:
        if (fromHub) {
            const s_race_message m = ReadRaceMessage(payload, length);
            StopInProgress = false;
            if (bool *flag = RaceSlotFlag(m.raceType, m.slot, false))
                *flag = false;
            RadioLinks.log(QStringLiteral("Race Stop Reply"));
        } else {
            each(live, [](s_unit_data &u) {
                // Drops the sync flags together with the racing flag, so the unit has to report
                // synced again for its next race.
                u.flags &= ~(UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_SYNC_RECEIVED);
                u.race_countdown = 1;
            });
        }
        break;
    case MSG_RACE_SYNCED:
        each(live, [&](s_unit_data &u) {
            u.flags |= UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_SYNC_RECEIVED;
            result = sendEmptyTo(u, MSG_RACE_SYNC_RECEIVED);
            if (RadioLinks.isSetupScreenVisible())
                RadioLinks.setupScreen->ClearAlignmentWarning(u);
            if (RadioLinks.isRaceScreenVisible())
                RadioLinks.raceScreen->RepaintRaceGrid();
        });
        break;
    case MSG_RACE_NOT_SYNCED:
        each(live, [&](s_unit_data &u) {
            // Clears only the synced flag. UNIT_FLAG_SYNC_RECEIVED stays set until the race is
            // stopped.
            u.flags &= ~UNIT_FLAG_RACE_SYNCED;
            result = sendEmptyTo(u, MSG_RACE_NOT_SYNCED_RECEIVED);
        });
        break;
    case MSG_RACE_FINISHED:
        // The finish is taken from the hub only; the same code from a unit has no effect.
        if (fromHub) {
            const s_race_message m = ReadRaceMessage(payload, length);
            if (bool *flag = RaceSlotFlag(m.raceType, m.slot, true))
                *flag = true;
            RadioLinks.log(QStringLiteral("Race Finish Reply"));
            FinishInProgress = false;
        }
        break;
    case MSG_TRIGGER:
        handleTrigger(sender, payload, length, result);
        break;
    case MSG_START_TRIGGER: {
        const s_start_trigger s = ReadStartTrigger(payload, length);
        // StartDeviceUnits holds pointers that can be null, hence the test before each use. The
        // arrival clock goes along so that a start handled late still counts from the moment its
        // frame came in.
        for (s_unit_data *u : StartDeviceUnits) {
            if (u && isLive(*u) && u->serial == sender && RadioLinks.raceScreen)
                RadioLinks.raceScreen->RaceStartCheck(u, s.text, s.time, s.further, s.kind, frameArrivalClock());
        }
        break;
    }
    case MSG_START_TRIGGER_RECEIVED:
        for (s_unit_data *u : StartDeviceUnits) {
            if (u && isLive(*u) && u->serial == sender)
                u->flags &= ~UNIT_FLAG_ARMED;
        }
        break;
    case MSG_RACE_TIME_SYNC: {
        const s_race_time_sync s = ReadRaceTimeSync(payload, length);
        // The unit's race time is paired with the clock at arrival; pairing it with the time of
        // handling would add the delay to the race clock's offset.
        if (s.valid && RadioLinks.raceScreen)
            RadioLinks.raceScreen->SetRaceClockOffset(s.slot, qint32(s.raceTime), frameArrivalClock());
        break;
    }
    case MSG_RACE_ARMED:
        setBits(UNIT_FLAG_ARMED);
        break;
    case MSG_CLOCK_DISPLAY:
        setBits(UNIT_FLAG_AS_TRIGGER | UNIT_FLAG_END_GATE);
        break;
    // These codes set the same bit that MSG_RACE_START sets on a live unit, so the flag alone does
    // not tell which message set it.
    case MSG_GUN_MIC_ACK:
    case MSG_SET_GUN_MIC_THRESHOLD:
    case MSG_SET_GUN_MIC_CONFIG:
        setBits(UNIT_FLAG_IN_RACE);
        break;
    case MSG_CLOCK_TEXT:
    case MSG_SET_GUN_START_SOUND:
        setBits(UNIT_FLAG_RACE_SYNCED);
        break;
    case MSG_SET_TRIGGER_TONE: {
        // Only the value 1 in the first byte turns the end gate flag on; any other value turns it
        // off. The short range flag is set in both cases.
        const bool on = reader.u8(0) == 1;
        each(all, [on](s_unit_data &u) {
            if (on)
                u.flags |= UNIT_FLAG_END_GATE;
            else
                u.flags &= ~UNIT_FLAG_END_GATE;
            u.flags |= UNIT_FLAG_SHORT_RANGE;
        });
        break;
    }
    case MSG_SET_RFID_TIMEOUT:
        each(all, [](s_unit_data &u) { u.flags |= UNIT_FLAG_RFID_TIMEOUT; });
        break;
    case MSG_SET_RFID_TAG_FEEDBACK:
        each(all, [](s_unit_data &u) { u.flags |= UNIT_FLAG_RFID_FEEDBACK; });
        break;
    case MSG_DETECTION_FLAGS:
        // Beam states are used only when the message's second field is 0. A live slot is required
        // too, so an unknown unit cannot change the alignment display.
        if (msg.second == 0) {
            const quint16 beams = ReadDetectionFlags(payload, length);
            each(live, [&](s_unit_data &u) {
                if (RadioLinks.isSetupScreenVisible())
                    RadioLinks.setupScreen->ShowGateBeams(beams);
                if (RadioLinks.isRaceScreenVisible())
                    RadioLinks.raceScreen->SetGateAlignment(u.serial, beams);
            });
        }
        break;
    case MSG_SLEEP_CHECK:
        each(live, [](s_unit_data &u) {
            // Only states 1 and 3 go to 2; a reply that arrives in another state leaves it
            // unchanged.
            if (u.sleep_state == 1 || u.sleep_state == 3)
                u.sleep_state = 2;
        });
        break;
    case MSG_KICKORA_DATA:
        if (RadioLinks.isRaceScreenVisible())
            RadioLinks.raceScreen->HandleStartLineAppData(payload, length);
        break;
    case MSG_KICKORA_COMPLETE:
        if (RadioLinks.isRaceScreenVisible())
            RadioLinks.raceScreen->HandleStartLineAppDone(payload, length);
        break;
    case MSG_DONGLE_UNIT_INFO:
        if (fromHub && RadioLinks.isRadioTestScreenVisible())
            RadioLinks.radioTestScreen->DongleUnitInfo(payload, length);
        break;
    case MSG_DONGLE_RACE_INFO:
        if (fromHub && RadioLinks.isRadioTestScreenVisible())
            RadioLinks.radioTestScreen->DongleRaceInfo(payload, length);
        break;
    default:
        break;
    }
    return result;
}

// Works in two steps. First, slots that already hold this serial and type are answered and reset;
// then a fresh record is built and offered to the current screen, which decides on admission. Only
// the first step writes result.
void TvlmSharedRaceForm::handleAnnouncement(qint32 sender, const quint8 *payload, int length, quint16 address16,
                                            const quint8 *address64, bool &result)
{
    const s_i_am_here here = ReadIAmHere(payload, length);
    const bool raceScreen = RadioLinks.isRaceScreenVisible();

    for (s_unit_data &u : UnitTable) {
        if (!isInUse(u) || u.serial != sender || u.type != here.type)
            continue;
        // A unit that answers is there, whether it was awaited after a claim
        // or not heard at all yet (an Are You There answered). The race
        // screen admits no unit, so this is the only way it gets connected
        // there; elsewhere the admission below makes a fresh record of it.
        if (u.state == UNIT_STATE_WAITING || (u.state == UNIT_STATE_NOT_CONNECTED && raceScreen))
            u.state = UNIT_STATE_CONNECTED;
        // The queue is cleared before the reply is sent; in the other order the reply could be
        // cleared with it. The services' own queue is used only when there is no serial object.
        if (TSerial)
            TSerial->ClearQueue();
        else if (UnitServicesSendQueue)
            UnitServicesSendQueue->ClearQueue();
        result = sendEmptyTo(u, MSG_STAY_HERE);
        ClearUnitCountdowns(u);
        // Every type except a trigger loses its clock sync on an announcement and must answer a
        // time request before it counts as synced again.
        if (u.type != UNIT_TYPE_TRIGGER) {
            u.flags &= ~(UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_TIME_ANSWERED);
            u.time_countdown = 0;
        }
        // The flag comes back when the unit answers with MSG_STAYING_HERE.
        u.flags &= ~UNIT_FLAG_ATTACHED;
        if (IsGateType(u.type) && here.hasClock) {
            // A gate that reports a lower clock than before has restarted.
            if (here.clock != 0 && here.clock < u.unit_clock && raceScreen)
                RadioLinks.raceScreen->ClearUnitRaceFlags(&u);
            u.unit_clock = here.clock;
        }
        if (IsStartDeviceType(u.type)) {
            RadioLinks.log(QStringLiteral("Gun not armed [MSG_I_AM_HERE]"));
            u.flags &= ~(UNIT_FLAG_ARMED | UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED);
        }
        u.sleep_state = 2;
        u.sleeping_countdown = 2;
        u.sleep_countdown = 2;
    }

    // Starts from the blank record, so fields not set below have their defaults, including the
    // 64-bit address when the caller passes none.
    s_unit_data record = BlankUnitRecord;
    record.state = UNIT_STATE_CONNECTED;
    record.MY_address = address16;
    if (address64)
        std::copy_n(address64, 8, record.address64.begin());
    record.serial = sender;
    record.type = here.type;
    SetUnitIdText(record, here.id);
    record.version = here.version;
    record.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED | UNIT_FLAG_ROLE;
    record.lane_order = 20;

    // Asks the visible race screen, otherwise the setup screen, and falls back to 20 without
    // either. The clamp guards the narrowing to eight bits: 300 becomes 255, where a bare cast
    // would give 44, and -1 becomes 0, not 255.
    auto laneBase = [&](int type) {
        int order = 20;
        if (raceScreen) {
            order = RadioLinks.raceScreen->GetUnitLaneBase(type);
        } else if (RadioLinks.setupScreen) {
            order = RadioLinks.setupScreen->FindFreeUnitSlot(type);
        }
        // A lane order outside every list places the unit nowhere.
        return quint8(qBound(0, order, 255));
    };

    // For gates the range flag follows the current settings, not anything the gate reported.
    if (IsGateType(here.type)) {
        if (CurrentUnitSettings().longRange)
            record.flags &= ~UNIT_FLAG_SHORT_RANGE;
        else
            record.flags |= UNIT_FLAG_SHORT_RANGE;
        record.lane_order = laneBase(here.type);
        record.flags |= UNIT_FLAG_ARMED;
    } else if (IsStartDeviceType(here.type)) {
        record.flags |= UNIT_FLAG_ARMED;
    } else if (here.type == UNIT_TYPE_TRIGGER) {
        record.lane_order = laneBase(here.type);
        record.flags |= UNIT_FLAG_ARMED;
    } else if (here.type != UNIT_TYPE_CLOCK && here.type != UNIT_TYPE_RFID) {
        // A type not handled above is never offered to a screen or added, although a slot that
        // already matched was still answered in the loop.
        return;
    }

    // The setup screen decides whenever the race screen is not visible, even if it is not visible
    // itself; with no setup screen the unit is refused.
    bool admitted;
    if (raceScreen)
        admitted = RadioLinks.raceScreen->HandleIAmHere(&record);
    else
        admitted = RadioLinks.setupScreen && RadioLinks.setupScreen->AdmitUnit(&record);
    if (!admitted)
        return;

    // The claim is sent only if the table took the record. The lists are rebuilt either way.
    if (AddUnit(record))
        SendYouAreMine(&xbee24_wanted, &record);
    RebuildUnitLists();

    if (raceScreen) {
        RadioLinks.raceScreen->UpdateRaceStatus();
    } else if (IRadioSetupScreen *setup = RadioLinks.setupScreen) {
        setup->RememberUnits();
        setup->RefreshUnits();
        setup->QueueUnitUpdateCheck(record);
    }
}

// Answers a report and passes it to the race screen if that is visible. The answer tells the unit
// to stop repeating, so it goes out either before the report is processed or, when the screen
// holds acknowledgements, after storage.
void TvlmSharedRaceForm::handleTrigger(qint32 sender, const quint8 *payload, int length, bool &result)
{
    const bool raceScreen = RadioLinks.isRaceScreenVisible();
    // While the race screen takes the unit's report, its answer waits until
    // the report is in the race's backup on disk; anywhere else it goes at once.
    const bool afterStore = raceScreen && RadioLinks.raceScreen->holdsAcknowledgements();
    // Serves the log line only; the loop below applies the same test to each slot itself.
    const bool known = std::any_of(UnitTable.cbegin(), UnitTable.cend(),
                                   [&](const s_unit_data &u) { return u.serial == sender && isLive(u); });
    if (!known)
        qCInfo(lcUnits) << "report of unit" << sender << "ignored: not one of ours";
    for (s_unit_data &u : UnitTable) {
        if (u.serial != sender || !isLive(u))
            continue;
        if (u.type == UNIT_TYPE_RFID) {
            const s_rfid_batch batch = ReadRFIDBatch(payload, length);
            // An invalid batch gets no answer and does not touch the memo, so the same sequence
            // can still be accepted later.
            if (!batch.valid) {
                qCWarning(lcUnits) << "RFID batch of unit" << sender << "with" << batch.count << "reads dropped";
                continue;
            }
            const QByteArray answer = BuildTriggerReceivedRFID(batch.sequence, batch.count);
            bool queued = true;
            if (!afterStore) {
                queued = sendTo(u, MSG_TRIGGER_RECEIVED, answer);
                result = queued;
            }
            // The memo holds the last batch taken from this unit as sequence + 1,
            // so 0 (set by the race engine at every reset) means none yet. A
            // batch the unit sends again because our answer was lost is taken once.
            const quint32 memo = quint32(batch.sequence) + 1;
            // If the answer could not be queued, the batch is not taken and the memo stays as it
            // was, so the repeat will be processed. Sequence 7 gives memo 8; a second batch with
            // sequence 7 finds 8 and adds no reads.
            if (queued && u.last_mark != memo && raceScreen) {
                if (batch.readsInPayload < batch.count)
                    qCWarning(lcUnits) << "RFID batch of unit" << sender << "holds" << batch.readsInPayload << "of"
                                       << batch.count << "reads";
                u.last_mark = memo;
                // Runs to the number of reads actually present, not to the announced count, which
                // may be higher.
                for (int k = 0; k < batch.readsInPayload; ++k) {
                    const s_rfid_read &read = batch.reads[k];
                    RadioLinks.raceScreen->AddRadioRFIDRead(
                        &u, read.value, read.time, QByteArray(reinterpret_cast<const char *>(read.tag.data()), 12));
                }
            }
            // Also reached for a repeated batch whose reads were skipped, so a lost answer is sent
            // again. Bit 32 marks the key as a batch, apart from the plain times used for other
            // triggers: memo 8 gives 4294967304.
            if (afterStore) {
                acknowledgeWhenStored(u.serial, (qint64(1) << 32) | memo, MSG_TRIGGER_RECEIVED, answer);
                result = true;
            }
        } else {
            // With immediate answers, a trigger whose answer did not fit the queue is not
            // processed; taking it now and again on the repeat would count it twice.
            if (!afterStore) {
                const bool queued = sendEmptyTo(u, MSG_TRIGGER_RECEIVED);
                result = queued;
                if (!queued)
                    continue;
            }
            const s_unit_trigger t = ReadUnitTrigger(payload, length, IsGateType(u.type), IsHubAnswering());
            // When the race screen is not visible, the trigger has been answered but is used
            // nowhere.
            if (raceScreen)
                RadioLinks.raceScreen->ProcessUnitTrigger(&u, t.time, t.raceClock, t.beam, t.trip);
            // Follows ProcessUnitTrigger, so the race screen has the report before it is asked to
            // confirm its storage.
            if (afterStore) {
                acknowledgeWhenStored(u.serial, qint64(t.time), MSG_TRIGGER_RECEIVED, QByteArray());
                result = true;
            }
        }
    }
}

// Registers one answer per report, keyed by serial and report value, and sends it from the
// callback the race screen runs once the report is stored.
void TvlmSharedRaceForm::acknowledgeWhenStored(qint32 serial, qint64 report, quint8 code, const QByteArray &payload)
{
    IRadioRaceScreen *screen = RadioLinks.raceScreen;
    if (!screen)
        return; // only called while the race screen takes the report
    const QPair<qint32, qint64> key(serial, report);
    // A repeat that arrives while the first copy still waits for storage adds no second callback;
    // one answer serves both.
    if (m_answersWaiting.contains(key))
        return;
    // Inserted before the callback is handed over. If the callback ran at once and the key were
    // added afterwards, the key would stay and block every later answer to this report.
    m_answersWaiting.insert(key);
    // The callback may run after this form is gone; the guarded pointer then reads null and
    // nothing is touched.
    QPointer<TvlmSharedRaceForm> self(this);
    screen->AcknowledgeWhenStored([self, key, code, payload] {
        if (!self)
            return;
        // Removed before sending, whatever the outcome, so a repeat after a failed send can
        // register a new answer.
        self->m_answersWaiting.remove(key);
        // The unit is looked up again by serial, because its slot may have changed while the
        // answer waited. The first live slot gets the answer; a unit no longer live gets none.
        for (const s_unit_data &u : UnitTable) {
            if (u.serial != key.first || !isLive(u))
                continue;
            // An answer that does not fit the send queue now is not lost: the
            // unit sends its report again and is answered then.
            const bool queued = payload.isEmpty() ? sendEmptyTo(u, code) : sendTo(u, code, payload);
            if (!queued)
                qCWarning(lcUnits) << "answer to the trigger of unit" << key.first << "not queued";
            return;
        }
    });
}

// ---------------------------------------------------------------------------
// Clock offsets and the race clock

void TvlmSharedRaceForm::ProcessTimeResponse(s_unit_data *unit, quint32 unitTime)
{
    if (!unit)
        return;
    // The unit told its time when the frame arrived, not when it is handled.
    const quint32 clock = frameArrivalClock();
    // The unsigned subtraction is reinterpreted as signed, so a unit clock ahead of ours gives a
    // negative offset.
    const qint32 d = qint32(clock - unitTime);
    unit->unit_clock = unitTime;
    // Treats the unit's time as 50 ms older than it says, so the sample is always d + 50.
    const qint32 sample = qint32(clock - (unitTime - 50));
    // An offset of 0 means that none is known yet. A jump of 1000 ms or more, such as after a unit
    // restart, is not averaged in but starts afresh. The 64-bit difference cannot overflow.
    if (unit->clock_offset != 0 && qAbs(qint64(unit->clock_offset) - d) < 1000) {
        // Smooths over about three samples by replacing one share of the sum. With offset 1000,
        // sum 3000 and d 1010, the sample is 1060, the sum becomes 3060 and the offset 1020.
        unit->offset_sum = unit->offset_sum - unit->clock_offset + sample;
        unit->clock_offset = qint32(unit->offset_sum / 3);
    } else {
        unit->clock_offset = sample;
        // Fills the sum as if three equal samples had come in, so the next division by 3 is right
        // at once.
        unit->offset_sum = 3 * qint64(sample);
    }
    unit->flags |= UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_TIME_ANSWERED;
    unit->time_countdown = 20;
}

// ---------------------------------------------------------------------------
// Timers

void TvlmSharedRaceForm::StartUnitTimer()
{
    // Calling start on a running timer would restart its interval, and repeated calls could keep
    // postponing the tick.
    if (!TimerUnit->isActive())
        TimerUnit->start();
}

void TvlmSharedRaceForm::TimerUnitTimer()
{
    // The hub's record is kept apart from UnitTable and needs its own call.
    CountDownUnitTimers(&HubUnit);
    for (s_unit_data &u : UnitTable)
        CountDownUnitTimers(&u);
}

void TvlmSharedRaceForm::GunConfigTimerTimer()
{
    SendGunConfiguration();
    SendRFIDConfiguration();
}

// ---------------------------------------------------------------------------
// Desktop RFID reader routing

void TvlmSharedRaceForm::RegisterRFIDTagHandler()
{
    // Registers nothing if the settings screen does not exist yet. The handler uses this form, so
    // the form must live as long as tags can arrive.
    if (RadioLinks.settingsScreen)
        RadioLinks.settingsScreen->SetRFIDReaderTagHandler(
            [this](QObject *sender, const QByteArray &tag) { RouteRFIDTag(sender, tag); });
}

// Offers the tag to the race screen, the saved events and the check-in, in that order. The first
// route that returns true consumes it; a route that is not set is skipped, and the settings screen
// gets what nobody took.
void TvlmSharedRaceForm::RouteRFIDTag(QObject *sender, const QByteArray &tag)
{
    for (const auto *route : {&RadioLinks.RaceScreenTag, &RadioLinks.SavedEventsTag, &RadioLinks.CheckInTag}) {
        if (*route && (*route)(sender, tag))
            return;
    }
    if (RadioLinks.settingsScreen)
        RadioLinks.settingsScreen->SettingsScreenTag(sender, tag);
}

// ---------------------------------------------------------------------------
// Sounds and the init timer

void TvlmSharedRaceForm::PlayStartSound()
{
    // Setting 1 plays sound 2 and setting 2 plays sound 4; any other value is silent.
    const int sound = CurrentUnitSettings().startSound;
    if (!vlmSoundPlayerForm)
        return;
    if (sound == 1)
        vlmSoundPlayerForm->PlaySound(2);
    else if (sound == 2)
        vlmSoundPlayerForm->PlaySound(4);
}

void TvlmSharedRaceForm::PlayTimeEntrySound()
{
    if (vlmSoundPlayerForm)
        vlmSoundPlayerForm->PlaySound(3);
}

// Tries every 100 ms until the sound player exists, then initialises it once and leaves the timer
// stopped.
void TvlmSharedRaceForm::TimerInitTimer()
{
    TimerInit->stop();
    if (vlmSoundPlayerForm)
        vlmSoundPlayerForm->InitSound();
    else
        TimerInit->start();
}

// The arrival time on the platform's tick scale, not the race clock; do not mix it with values
// from GetMSecClock.
qint64 TvlmSharedRaceForm::FrameArrivalTick()
{
    return inHubReceivePath() ? TSerial->LastReadTick() : PlatformClock::tickMs();
}

quint32 TvlmSharedRaceForm::GetMSecClock()
{
    // Without a serial object or its timer the clock stands still at 86400000.
    const quint32 ms = TSerial && TSerial->SystemTimer ? TSerial->SystemTimer->GetMSecTimer() : 0;
    return ms + 86400000u;
}

// "dd/mm/yy" or "dd/mm/yyyy" as "dd-mm-yyyy"; empty for anything else.
QString TvlmSharedRaceForm::ConvertSlashDate(const QString &text)
{
    // The length test comes first to keep the character accesses in range. Only slashes and length
    // are checked: "05/03/24" becomes "05-03-2024", while a three-digit year gives an empty
    // string.
    if (text.size() < 6 || text.at(2) != QLatin1Char('/') || text.at(5) != QLatin1Char('/'))
        return QString();
    QString year;
    if (text.size() == 8)
        year = QStringLiteral("20") + text.mid(6, 2);
    else if (text.size() == 10)
        year = text.mid(6, 4);
    else
        return QString();
    return text.left(2) + QLatin1Char('-') + text.mid(3, 2) + QLatin1Char('-') + year;
}

void SetImageFromList(QLabel *image, const TImageList *list, int index)
{
    if (!image)
        return;
    // Cleared before the list is checked, so a missing list or picture leaves the label empty and
    // not showing the previous image.
    image->clear();
    if (!list)
        return;
    const QPixmap picture = list->GetBitmap(index);
    if (!picture.isNull())
        image->setPixmap(picture);
}

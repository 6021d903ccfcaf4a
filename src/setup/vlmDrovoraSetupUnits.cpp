// Units on the setup screen: which announcing unit may join and in which
// place, the notices of refused units, readiness to race, and the removing,
// clearing, resetting and dragging of units by hand with their balloons.

#include "core/IndicatorRight.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/TDragObjectHV.h"
#include "platform/DialogGateway.h"
#include "platform/RegistryStore.h"
#include "racescreen/vlmDrovora.h"
#include "radio/RadioScreenLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "setup/vlmSetupUnits.h"
#include "radio/vlmSharedRace.h"
#include "radio/xbee_at.h"
#include "setup/PeripheralPanel.h"
#include "setup/SetupLaneModel.h"
#include "setup/SetupLanePanel.h"
#include "setup/SetupStartDevicePanel.h"
#include "setup/SetupSystemButtons.h"
#include "setup/vlmDrovoraSetup.h"

#include <QApplication>
#include <QBitmap>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

namespace {

// The race type that the rest of the unit code branches on: with 2 the lanes are made of trigger
// units, and most other values use gates. Without the settings store it counts as 0.
int raceType()
{
    return TRegForm ? TRegForm->RFIDLayout : 0;
}

// Falls back to 0 without the race screen. Callers that work with startGate() - 1 must then cope
// with -1, which is why the slot loops test i >= 0.
int startGate()
{
    return vlmDrovoraForm ? vlmDrovoraForm->Engine.GetStartGate() : 0;
}

int gateCount()
{
    return vlmDrovoraForm ? vlmDrovoraForm->Engine.GetGateCount() : 0;
}

// Empty places are skipped, so a list with gaps is fine.
template <size_t N> bool listHasSerial(const std::array<s_unit_data *, N> &list, qint32 serial)
{
    for (const s_unit_data *u : list) {
        if (u && u->serial == serial)
            return true;
    }
    return false;
}

// Forgetting a unit: its table record becomes the blank record, so it is
// admitted afresh when it next announces itself.
void forget(s_unit_data *u)
{
    // Just the record is blanked. Whoever calls this must also null the place that points to it,
    // or the place would go on showing a blank unit.
    if (u)
        *u = BlankUnitRecord;
}

} // namespace

// ---------------------------------------------------------------------------
// Admission

void TvlmDrovoraSetupForm::showNoSerialNotice()
{
    // Stopping and starting again gives a full five seconds from the latest announcement, so the
    // notice stays up while the unit keeps trying.
    TimerHideDefaultUnitConnectedLabel->stop();
    TimerHideDefaultUnitConnectedLabel->setInterval(5000);
    TimerHideDefaultUnitConnectedLabel->start();
    LabelDefaultUnitConnected->setText(
        QStringLiteral("A unit is attempting to connect but it does not have a serial number. Please contact "
                       "customer support for help with resolving this issue."));
    LabelDefaultUnitConnected->show();
    LabelNonLockedUnitConnected->hide();
}

// Offers a unit missing from the preconfigured list for adding by a click. The unit is kept in
// PendingUnit, which LabelNonLockedUnitConnectedClick reads; a later unit of another serial
// replaces it.
void TvlmDrovoraSetupForm::showNotPreconfiguredNotice(const s_unit_data &unit)
{
    // A unit announces itself repeatedly. Ignoring the one already offered lets its ten seconds
    // run out instead of starting over each time.
    if (unit.serial == PendingUnit.serial)
        return;
    TimerHideNonLockedUnitConnectedLabel->stop();
    TimerHideNonLockedUnitConnectedLabel->setInterval(10000);
    TimerHideNonLockedUnitConnectedLabel->start();
    QString kind;
    if (unit.type == UNIT_TYPE_START_DEVICE || unit.type == UNIT_TYPE_START_DEVICE_V2 ||
        unit.type == UNIT_TYPE_REMOTE_AUDIO)
        kind = QStringLiteral("start device");
    else if (IsGateType(unit.type))
        kind = QStringLiteral("gate unit");
    else if (unit.type == UNIT_TYPE_TRIGGER)
        kind = QStringLiteral("trigger unit");
    else
        return;
    // The cast prints the serial as an unsigned number: the bits of -1 would read 4294967295.
    LabelNonLockedUnitConnected->setText(
        QStringLiteral(
            "A %1 (serial #%2) is attempting to connect, click here to add it to the preconfigured unit list.")
            .arg(kind)
            .arg(quint32(unit.serial)));
    LabelNonLockedUnitConnected->show();
    LabelDefaultUnitConnected->hide();
    PendingUnit = unit;
}

void TvlmDrovoraSetupForm::TimerHideDefaultUnitConnectedLabelTimer()
{
    // While the screen is hidden the notice waits for it to show again.
    if (!isVisible())
        return;
    TimerHideDefaultUnitConnectedLabel->stop();
    LabelDefaultUnitConnected->hide();
}

void TvlmDrovoraSetupForm::TimerHideNonLockedUnitConnectedLabelTimer()
{
    if (!isVisible())
        return;
    TimerHideNonLockedUnitConnectedLabel->stop();
    LabelNonLockedUnitConnected->hide();
    // Blanked together with the notice, so the same unit can raise the notice again at its next
    // announcement.
    PendingUnit = BlankUnitRecord;
}

// Adds the offered unit to the preconfigured list after a question and then lets it join. The unit
// must be accepted by the list before it is added to the screen, and it is told that it belongs
// here just when adding it worked.
void TvlmDrovoraSetupForm::LabelNonLockedUnitConnectedClick()
{
    // Copied before PendingUnit is blanked; the copy stays the unit asked about even if another
    // one is offered while the question is open.
    s_unit_data unit = PendingUnit;
    PendingUnit = BlankUnitRecord;
    TimerHideNonLockedUnitConnectedLabel->stop();
    LabelNonLockedUnitConnected->hide();
    // Nothing is pending, for example after a press on LabelUSBVersionWarning, which leads here as
    // well.
    if (unit.serial == 0)
        return;
    const int answer = DialogGateway::message(
        QStringLiteral("Are you sure you want to add unit with serial #%1?").arg(quint32(unit.serial)),
        QStringLiteral("Velmora"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No, DialogGateway::Icon::Question);
    if (answer != QMessageBox::Yes)
        return;
    // Placed as a unit admitted over the radio is: the first free slot from
    // the start lane, never a greyed lane below it.
    if (IsGateType(unit.type) || unit.type == UNIT_TYPE_TRIGGER)
        unit.lane_order = quint8(qBound(0, FindFreeUnitSlot(unit.type), 255));
    else
        unit.lane_order = quint8(gates_connected & 0xFF);
    // The list comes first because AdmitUnit, while UseLockedUnits is on, refuses a unit whose
    // type and serial are not on it.
    if (!vlmSetupUnitsForm || !vlmSetupUnitsForm->AddPreconfiguredUnit(unit))
        return;
    if (AddUnit(unit)) {
        SendYouAreMine(&xbee24_wanted, &unit);
        RebuildUnitLists();
        RefreshUnits();
    }
}

// Decides whether an announcing unit may join. A missing serial and, if the list is in force, an
// unlisted unit are refused with a notice; a unit already in the table is let in again; a new one
// needs a free place for its type. The unit is changed on the way: countdowns, flags and, for a
// start device used as trigger, its lane.
bool TvlmDrovoraSetupForm::AdmitUnit(s_unit_data &unit)
{
    unit.battery_countdown = 1;
    unit.time_countdown = 1;
    if (unit.serial == 0) {
        showNoSerialNotice();
        return false;
    }
    if (TRegForm && TRegForm->UseLockedUnits) {
        bool listed = false;
        for (int n = 0; n < UnitTableSize && !listed; ++n) {
            const s_unit_data locked = TRegForm->GetLockedUnit(n);
            // Both type and serial must match, so a listed serial announced under another type is
            // treated as unlisted.
            listed = locked.type == unit.type && locked.serial == unit.serial;
        }
        if (!listed) {
            showNotPreconfiguredNotice(unit);
            return false;
        }
    }

    bool admitted = false;
    bool known = false;
    for (const s_unit_data &u : UnitTable)
        known = known || u.serial == unit.serial;
    const int s = startGate();
    const int l = gateCount();
    const int type = raceType();
    if (known) {
        // A returning unit skips the limits below. Its own place is already counted, and a full
        // setup would otherwise shut it out.
        admitted = true;
    } else if (IsStartDeviceType(unit.type)) {
        // With start gate 1 and gate count 5 there are 5 - 1 = 4 lanes, so a start device can
        // stand in for a trigger while fewer than four are connected. It is flagged and gets the
        // first free lane.
        if (type == 2 && TRegForm && TRegForm->UseGunsAsTriggers && l - s > triggers_connected) {
            unit.flags |= UNIT_FLAG_AS_TRIGGER;
            unit.lane_order = quint8(qBound(0, FindFreeUnitSlot(unit.type), 255));
            admitted = true;
        }
        // Independent of the trigger case above: a start device that was not needed as a trigger
        // can still take one of the three start places.
        if (gated_guns_connected < 3)
            admitted = true;
    } else if (IsGateType(unit.type)) {
        // Gates outnumber the trigger lanes by two: start gate 1 and gate count 5 allow 5 - 1 + 2
        // = 6 gates, slots 0 to 5, the same range IsReadyToRace demands.
        if (type != 2 && type != 3 && gates_connected < l - s + 2) {
            admitted = true;
            announceLane();
        }
    } else if (unit.type == UNIT_TYPE_TRIGGER) {
        // In race type 2 a trigger fills a lane. In the others it can serve just in the third
        // start place, if that is empty, and the flag set here marks it for that place.
        if (type == 2) {
            admitted = l - s > triggers_connected;
        } else if (!StartDeviceUnits[2]) {
            unit.flags |= UNIT_FLAG_ARMED;
            admitted = true;
        }
    } else if (unit.type == UNIT_TYPE_CLOCK) {
        admitted = clocks_connected < 1;
    } else if (unit.type == UNIT_TYPE_RFID || unit.type == UNIT_TYPE_RFID_900) {
        // RFID units have no limit on their number here; the test merely keeps one serial from
        // appearing in both or either list twice.
        admitted = !listHasSerial(FinishRFIDUnits, unit.serial) && !listHasSerial(CheckpointRFIDUnits, unit.serial);
    }

    unit.ready_countdown = 1;
    // Matches records already in the table, so this makes a returning unit blink, while a new one
    // has no record yet. The list takes each record once, however often the unit announces itself.
    for (s_unit_data &u : UnitTable) {
        if (u.serial != unit.serial)
            continue;
        u.ready_countdown = 1;
        if (!ConnectBlinkList.contains(&u))
            ConnectBlinkList.append(&u);
    }
    return admitted;
}

void TvlmDrovoraSetupForm::announceLane()
{
    // The newest gate, connected in order, names the lane it borders.
    RefreshUnits();
    IndicatorLane = SetupLanes::IndicatorLaneForGates(raceType(), LaneGateUnits, startGate() - 1, gateCount());
    ResetAlignmentPair();
    if (FormIndicatorRight && FormIndicatorRight->isVisible()) {
        FormIndicatorRight->PlaceOnScreen(Maximised ? 50 : 0, 0,
                                          QStringLiteral("Lane ") + QString::number(IndicatorLane));
        ArrangeLayout();
    }
}

// Returns the lowest gap among the slots in use, or the slot after them. With start gate 1 and two
// triggers counted, slots 1 and 2 are looked at: if 2 is empty the answer is 2, if both are taken
// it is 3. The result is not limited to the list size and can be -1 for gates when the start gate
// is 0, so callers clamp it before storing it in a byte.
int TvlmDrovoraSetupForm::FindFreeUnitSlot(int type)
{
    const int s = startGate();
    switch (type) {
    case UNIT_TYPE_START_DEVICE:
    case UNIT_TYPE_TRIGGER:
    case UNIT_TYPE_START_DEVICE_V2:
    case UNIT_TYPE_REMOTE_AUDIO:
    case UNIT_TYPE_START_DEVICE_V2_900:
        for (int i = s; i < s + triggers_connected; ++i) {
            if (i >= 0 && i < int(TriggerUnits.size()) && !TriggerUnits[size_t(i)])
                return i;
        }
        return s + triggers_connected;
    case UNIT_TYPE_GATE:
    case UNIT_TYPE_GATE_900:
        // Gates begin one slot below the start gate. With start gate 1 and three gates the slots
        // are 0 to 2, and 3 is returned when all are taken.
        for (int i = s - 1; i < s + gates_connected - 1; ++i) {
            if (i >= 0 && i < int(LaneGateUnits.size()) && !LaneGateUnits[size_t(i)])
                return i;
        }
        return s + gates_connected - 1;
    default:
        return 0;
    }
}

void TvlmDrovoraSetupForm::RememberUnits()
{
    // The whole table in one store write: a flush per unit record held the
    // screen (and the radio timers) for most of a second at every admission.
    {
        // The batch ends with this inner block, before the timers below are started.
        RegistryBatch batch;
        for (int n = 0; n < UnitTableSize; ++n) {
            s_unit_data &u = UnitTable[size_t(n)];
            // Every slot is written, blank ones too, so a unit that was removed also disappears
            // from the store. Just records in use get the remembered mark.
            if (u.flags & UNIT_FLAG_IN_USE)
                u.flags |= UNIT_FLAG_REMEMBERED;
            if (TRegForm)
                TRegForm->SetUnit(n, u);
        }
    }
    // The warning needs at least two gates actually connected, the swap exactly two; each must
    // also have been armed beforehand.
    if (AlignmentWarningArmed && actual_gates_connected > 1)
        TimerAlignmentWarning->start();
    if (AlignmentSwapArmed && actual_gates_connected == 2)
        TimerAlignmentSwap->start();
    PlaceBeamIndicators();
}

// Redraws the lanes and shows one of two pictures, race or disabled, according to readiness.
// Asking for readiness also updates the hub version warning, so this call does more than paint.
void TvlmDrovoraSetupForm::RefreshUnits()
{
    DrawLanesInPlace();
    const bool ready = IsReadyToRace();
    ImageRace->setVisible(ready);
    SmallUnitDisabled->setVisible(!ready);
}

// Tells whether a race could start. Types 1, 3, 5 and 6 need no lane units; type 2 needs a
// synchronised trigger in each lane, the remaining types a synchronised gate in each slot. Start
// devices and RFID units are optional, but hold the race back while they are heard without being
// synchronised. It shows or hides the hub version warning as it goes.
bool TvlmDrovoraSetupForm::IsReadyToRace()
{
    const int type = raceType();
    const int s = startGate();
    const int l = gateCount();
    auto synced = [](const s_unit_data *u) { return u->flags & UNIT_FLAG_CLOCK_SYNCED; };
    bool ready = true;
    if (type == 1 || type == 3) {
        PanelUSBVersionWarning->hide();
        return true;
    }
    if (type == 5 || type == 6)
        return true;
    if (type == 2) {
        // With start gate 1 and gate count 5 slots 1 to 4 must be filled. A slot beyond the end of
        // the list counts as missing.
        for (int i = qMax(0, s); i <= l - 1; ++i) {
            if (i >= int(TriggerUnits.size()) || !TriggerUnits[size_t(i)])
                ready = false;
        }
        // Looks at the whole list, so a trigger outside the lanes in use must be synchronised as
        // well.
        for (const s_unit_data *u : TriggerUnits) {
            if (u && !synced(u))
                ready = false;
        }
        // Versions are held as hundredths: 116 is shown as V1.16, the highest version that does
        // not work with these triggers. Start devices standing in for triggers do not matter here.
        // The test is reached just when the triggers are otherwise ready.
        if (ready && TSerial && TSerial->IsHubConnected() && HubUnit.version <= 116) {
            for (const s_unit_data *u : TriggerUnits) {
                if (!u || u->type != UNIT_TYPE_TRIGGER)
                    continue;
                ready = false;
                if (!PanelUSBVersionWarning->isVisibleTo(this)) {
                    LabelUSBVersionWarning->setText(
                        QString::asprintf("Your VI VeDa Reziza Ved (V%d.%02d) is not compatible with these units, "
                                          "please update it to the newest available version",
                                          HubUnit.version / 100, HubUnit.version % 100));
                    PanelUSBVersionWarning->show();
                }
            }
        }
        if (ready)
            PanelUSBVersionWarning->hide();
    } else {
        PanelUSBVersionWarning->hide();
        // One slot earlier and one later than the trigger lanes: start gate 1 and gate count 5
        // require slots 0 to 5.
        for (int i = qMax(0, s - 1); i <= l; ++i) {
            if (i >= int(LaneGateUnits.size()) || !LaneGateUnits[size_t(i)])
                ready = false;
        }
        for (const s_unit_data *u : LaneGateUnits) {
            if (u && !synced(u))
                ready = false;
        }
    }
    // A unit that is heard from but not yet synchronised holds the race back.
    auto unsynced = [&](const s_unit_data *u) {
        // A unit that is not connected or lost does not count, so a start device that was switched
        // off cannot block the race. An empty place passes too.
        return u && !synced(u) && u->state != UNIT_STATE_NOT_CONNECTED && u->state != UNIT_STATE_LOST;
    };
    for (const s_unit_data *u : StartDeviceUnits)
        ready = ready && !unsynced(u);
    if (ready && type != 0) {
        for (const s_unit_data *u : FinishRFIDUnits)
            ready = ready && !unsynced(u);
    }
    // Checkpoint readers are checked for checkpoint type 0 alone, and not at all for race type 0.
    if (ready && type != 0 && TRegForm && TRegForm->RFIDCheckpointType == 0) {
        for (const s_unit_data *u : CheckpointRFIDUnits)
            ready = ready && !unsynced(u);
    }
    return ready;
}

void TvlmDrovoraSetupForm::CheckBoxRememberUnitsClick()
{
    if (TRegForm)
        TRegForm->SetRememberUnits(PanelStartDevices->CheckBoxRememberUnits->isChecked());
}

void TvlmDrovoraSetupForm::CheckBoxLockedUnitsClick()
{
    if (TRegForm)
        TRegForm->SetUseLockedUnits(PanelStartDevices->CheckBoxLockedUnits->isChecked());
}

void TvlmDrovoraSetupForm::CheckBoxLaneTriggersClick()
{
    // AdmitUnit reads this setting when a new start device announces itself; units already placed
    // are not moved by the change.
    if (TRegForm)
        TRegForm->SetUseGunsAsTriggers(PanelStartDevices->CheckBoxLaneTriggers->isChecked());
}

// ---------------------------------------------------------------------------
// Managing units by hand

void TvlmDrovoraSetupForm::ButtonRemoveStartDeviceClick(QWidget *sender)
{
    TSetupStartDevicePanel *s = PanelStartDevices;
    // One handler serves the remove buttons of start devices, clock, RFID units and checkpoints,
    // and finds the place by comparing the sender. In each case the record is blanked and the
    // place emptied before the redraw.
    for (int n = 0; n < 3; ++n) {
        if (sender != s->StartDeviceRemoveButtons[size_t(n)])
            continue;
        if (s_unit_data *u = StartDeviceUnits[size_t(n)]) {
            // Called before the record is blanked, while it still describes the unit whose button
            // is to go.
            HideUpdateButton(u);
            forget(u);
            StartDeviceUnits[size_t(n)] = nullptr;
            DrawLanesInPlace();
            // Lowered just when the place held a unit. AdmitUnit lets start devices in while this
            // count is below three, so a missed or extra step would change how many fit.
            --gated_guns_connected;
        }
        return;
    }
    if (sender == s->ClockUnitRemoveButton) {
        if (ClockUnits[0]) {
            forget(ClockUnits[0]);
            ClockUnits[0] = nullptr;
            clocks_connected = 0;
            DrawLanesInPlace();
        }
        return;
    }
    for (int n = 0; n < 4; ++n) {
        if (sender == s->RFIDUnitRemoveButtons[size_t(n)] && FinishRFIDUnits[size_t(n)]) {
            forget(FinishRFIDUnits[size_t(n)]);
            FinishRFIDUnits[size_t(n)] = nullptr;
            DrawLanesInPlace();
            return;
        }
    }
    for (int n = 0; n < 7; ++n) {
        if (sender == ScrollBoxPeripherals->CheckpointRows[size_t(n)].rfidRemove && CheckpointRFIDUnits[size_t(n)]) {
            forget(CheckpointRFIDUnits[size_t(n)]);
            CheckpointRFIDUnits[size_t(n)] = nullptr;
            DrawLanesInPlace();
            return;
        }
    }
}

// Removes the unit of one gate or lane after a question. The number k indexes the trigger list in
// race type 2 and the gate list otherwise.
void TvlmDrovoraSetupForm::LaneRemoveClick(int k)
{
    if (k < 0 || k >= TSetupLanePanel::GateCount)
        return;
    const bool lanes = raceType() == 2;
    // Points at the place in the list, not at the unit, so that the record can be blanked and the
    // place emptied through the same variable.
    s_unit_data **entry = nullptr;
    if (lanes)
        entry = k < int(TriggerUnits.size()) ? &TriggerUnits[size_t(k)] : nullptr;
    else
        entry = &LaneGateUnits[size_t(k)];
    if (!entry || !*entry)
        return;
    // Slot 0 lies before the first lane and is named End Unit; slot 3 becomes Lane 3.
    const QString what = k == 0 ? QStringLiteral("End Unit") : QStringLiteral("Lane ") + QString::number(k);
    const int answer = DialogGateway::message(QStringLiteral("Remove ") + what + QStringLiteral(" from gate setup?"),
                                              QStringLiteral("Velmora"), QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::No, DialogGateway::Icon::Question);
    if (answer != QMessageBox::Yes)
        return;
    forget(*entry);
    *entry = nullptr;
    if (lanes) {
        --triggers_connected;
    } else {
        --gates_connected;
        --actual_gates_connected;
        // With the last gate gone the alignment warning is made ready for the next set of gates.
        if (gates_connected <= 0)
            rearmAlignmentWarning();
    }
    RefreshUnits();
}

void TvlmDrovoraSetupForm::ButtonClearUnitsClick()
{
    // Only a Yes clears: closing the question must not lose every unit.
    const int answer = DialogGateway::message(QStringLiteral("Are you sure you want to remove all connected units?"),
                                              QStringLiteral("Velmora"), QMessageBox::Yes | QMessageBox::No,
                                              QMessageBox::No, DialogGateway::Icon::Question);
    if (answer != QMessageBox::Yes)
        return;
    // The hub's own record stays, and with it its place in the hub list.
    for (s_unit_data &u : UnitTable) {
        // USB records are kept whatever their state, a hub record just while it is in use.
        // Everything else in the table becomes blank.
        if (u.type != UNIT_TYPE_USB && !(u.type == UNIT_TYPE_HUB && (u.flags & UNIT_FLAG_IN_USE)))
            u = BlankUnitRecord;
    }
    // The lists hold pointers into the table just blanked, so they must be emptied with it. The
    // same goes for the counters below, which decide in AdmitUnit how many units may still join.
    StartDeviceUnits.fill(nullptr);
    LaneGateUnits.fill(nullptr);
    ExtraGateUnits.fill(nullptr);
    TriggerUnits.fill(nullptr);
    ClockUnits.fill(nullptr);
    FinishRFIDUnits.fill(nullptr);
    CheckpointRFIDUnits.fill(nullptr);
    hubs_connected = gates_connected = actual_gates_connected = ng_gates_connected = 0;
    triggers_connected = actual_triggers_connected = setup_lanes = ng_setup_lanes = 0;
    gated_guns_connected = non_gated_guns_connected = non_gated_triggers_connected = 0;
    trigger_guns_connected = clocks_connected = 0;
    // Also holds pointers into the table; left filled, it would keep blinking for blank records.
    ConnectBlinkList.clear();
    rearmAlignmentWarning();
    RefreshUnits();
}

// Removes all triggers in race type 2 and all gates otherwise; start devices of other types, the
// clock and RFID units are not its concern. Both branches clear by place first and then go through
// the table.
void TvlmDrovoraSetupForm::ButtonResetGatesClick()
{
    const bool lanes = raceType() == 2;
    const int answer = DialogGateway::message(
        lanes ? QStringLiteral("Are you sure you want to remove all connected triggers?")
              : QStringLiteral("Are you sure you want to remove all connected gates?"),
        QStringLiteral("Velmora"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No, DialogGateway::Icon::Question);
    if (answer != QMessageBox::Yes)
        return;
    if (!lanes) {
        for (s_unit_data *&entry : LaneGateUnits) {
            if (!entry)
                continue;
            HideUpdateButton(entry);
            ConnectBlinkList.removeAll(entry);
            forget(entry);
            entry = nullptr;
        }
        // A second pass by type, because the table can hold gates that no lane slot points to,
        // such as those in ExtraGateUnits.
        for (s_unit_data &u : UnitTable) {
            if (IsGateType(u.type)) {
                HideUpdateButton(&u);
                ConnectBlinkList.removeAll(&u);
                forget(&u);
            }
        }
        ExtraGateUnits.fill(nullptr);
        gates_connected = actual_gates_connected = ng_gates_connected = setup_lanes = ng_setup_lanes = 0;
        rearmAlignmentWarning();
    } else {
        // Going by place matters here: the trigger list can hold units of another type, which the
        // pass by type below would leave behind.
        for (s_unit_data *&entry : TriggerUnits) {
            if (!entry)
                continue;
            HideUpdateButton(entry);
            forget(entry);
            entry = nullptr;
        }
        for (s_unit_data &u : UnitTable) {
            if (u.type == UNIT_TYPE_TRIGGER) {
                HideUpdateButton(&u);
                forget(&u);
            }
        }
        triggers_connected = actual_triggers_connected = 0;
    }
    RefreshUnits();
}

// Drag and drop between the three start places.

int TvlmDrovoraSetupForm::startPlaceOf(const QWidget *w) const
{
    for (int n = 0; n < 3; ++n) {
        if (PanelStartDevices->StartDeviceButtons[size_t(n)] == w)
            return n;
    }
    // unitControlEvent relies on this value as well: a drag whose source gives -1 is treated as a
    // drag between RFID places.
    return -1;
}

bool TvlmDrovoraSetupForm::ButtonGunCanDrag(QWidget *source) const
{
    const int n = startPlaceOf(source);
    // A trigger in a start place stays where it is, and an empty place has nothing to drag.
    return n >= 0 && StartDeviceUnits[size_t(n)] && StartDeviceUnits[size_t(n)]->type != UNIT_TYPE_TRIGGER;
}

bool TvlmDrovoraSetupForm::ButtonGunDragOver(QWidget *target, QWidget *source) const
{
    const int to = startPlaceOf(target);
    if (to < 0 || startPlaceOf(source) < 0)
        return false;
    // Place 1 accepts a unit just while place 0 is filled and is not the source. Dragging from
    // place 2 to 1 works then; dragging from 0 to 1 is refused, while 1 to 0 is allowed.
    if (to == 1 && (!StartDeviceUnits[0] || startPlaceOf(source) == 0))
        return false;
    // The target's unit moves to the source's place in a swap, so a trigger in place 2 must not be
    // a target.
    if (to == 2 && StartDeviceUnits[2] && StartDeviceUnits[2]->type == UNIT_TYPE_TRIGGER)
        return false;
    return true;
}

// Completes a drop by swapping the two places. The drag rules are tested again because the drop
// event comes here without looking at them.
void TvlmDrovoraSetupForm::ButtonGunEndDrag(QWidget *source, QWidget *target)
{
    const int from = startPlaceOf(source);
    const int to = startPlaceOf(target);
    if (from < 0 || to < 0 || from == to || !ButtonGunCanDrag(source) || !ButtonGunDragOver(target, source))
        return;
    // Works for an empty target too: the null moves to the source place. Afterwards lane_order
    // must follow the new places; a unit dragged from 2 to 0 gets 0, and one that stood in 0 gets
    // 2.
    std::swap(StartDeviceUnits[size_t(from)], StartDeviceUnits[size_t(to)]);
    if (s_unit_data *u = StartDeviceUnits[size_t(from)])
        u->lane_order = quint8(from);
    if (s_unit_data *u = StartDeviceUnits[size_t(to)])
        u->lane_order = quint8(to);
    DrawLanesInPlace();
}

// Drag and drop between the RFID unit and RFID checkpoint places: 0-3 are
// the RFID units, 4-10 the checkpoints.

s_unit_data **TvlmDrovoraSetupForm::rfidPlaceOf(const QWidget *w)
{
    for (int n = 0; n < 4; ++n) {
        // The address of the place is returned, not the unit, so that ButtonRFIDDeviceEndDrag can
        // swap two places even across the two lists. Null means that the widget is no RFID place.
        if (PanelStartDevices->RFIDUnitButtons[size_t(n)] == w)
            return &FinishRFIDUnits[size_t(n)];
    }
    for (int n = 0; n < 7; ++n) {
        if (ScrollBoxPeripherals->CheckpointRows[size_t(n)].rfidButton == w)
            return &CheckpointRFIDUnits[size_t(n)];
    }
    return nullptr;
}

bool TvlmDrovoraSetupForm::ButtonRFIDDeviceCanDrag(QWidget *source)
{
    s_unit_data **place = rfidPlaceOf(source);
    // Two tests: the widget must be an RFID place and that place must hold a unit. A target, in
    // contrast, may be empty.
    return place && *place;
}

bool TvlmDrovoraSetupForm::ButtonRFIDDeviceDragOver(QWidget *target, QWidget *source)
{
    return target != source && rfidPlaceOf(target) && rfidPlaceOf(source);
}

void TvlmDrovoraSetupForm::ButtonRFIDDeviceEndDrag(QWidget *source, QWidget *target)
{
    if (!ButtonRFIDDeviceCanDrag(source) || !ButtonRFIDDeviceDragOver(target, source))
        return;
    std::swap(*rfidPlaceOf(source), *rfidPlaceOf(target));
    DrawLanesInPlace();
}

void TvlmDrovoraSetupForm::startUnitDrag(QWidget *source, const QPoint &grip)
{
    auto *drag = new TDragObjectHV;
    drag->SourceControl = source;
    const QPixmap bitmap = source->grab();
    // The mask is scaled to the picture of the control, since both must have the same size. The
    // grip is the point where the mouse was pressed, so the picture hangs from the pointer there.
    drag->ShowDragImageMasked(bitmap, QBitmap::fromPixmap(PanelStartDevices->UnitMask.scaled(bitmap.size())), grip.x(),
                              grip.y());
    drag->Execute(source);
}

// ---------------------------------------------------------------------------
// Balloons

void TvlmDrovoraSetupForm::showBalloon(QWidget *control, const QString &hint)
{
    // Splits the hint into the title and text members; unitControlEvent later looks at the title
    // before it hides the balloon.
    SplitUnitHint(hint, BalloonTitle, BalloonText);
    // Escaping comes before the line breaks are inserted. The other way round, the break tags
    // would be escaped too and appear as text.
    LaneDataBalloon->setText(QStringLiteral("<b>%1</b><br>%2")
                                 .arg(BalloonTitle.trimmed().toHtmlEscaped(),
                                      BalloonText.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    LaneDataBalloon->adjustSize();
    LaneDataBalloon->move(control->mapToGlobal(QPoint(0, control->height())));
    LaneDataBalloon->show();
    // Starting a running timer sets it back, so each new balloon gets its full time.
    BalloonHideTimer->start();
}

// Finds the unit place under the pointer by comparing widgets and shows the hint for it. The
// previous balloon goes first, so moving to a control that is no unit place leaves none on screen.
void TvlmDrovoraSetupForm::ButtonUnitMouseEnter(QWidget *control)
{
    LaneDataBalloon->hide();
    if (!Active || !control)
        return;
    TSetupStartDevicePanel *s = PanelStartDevices;
    TSetupLanePanel *p = PanelUnits;
    for (int n = 0; n < 3; ++n) {
        if (control == s->StartDeviceButtons[size_t(n)] || control == s->StartDeviceTypeImages[size_t(n)]) {
            showBalloon(control, GetStartDeviceHint(StartDeviceUnits[size_t(n)]));
            return;
        }
    }
    if (control == s->ClockUnitButton) {
        showBalloon(control, GetClockHint(ClockUnits[0]));
        return;
    }
    for (int n = 0; n < 4; ++n) {
        if (control == s->RFIDUnitButtons[size_t(n)]) {
            showBalloon(control, GetRFIDUnitHint(FinishRFIDUnits[size_t(n)]));
            return;
        }
    }
    for (int n = 0; n < 7; ++n) {
        if (control == ScrollBoxPeripherals->CheckpointRows[size_t(n)].rfidButton) {
            showBalloon(control, GetRFIDUnitHint(CheckpointRFIDUnits[size_t(n)]));
            return;
        }
    }
    // Race type 2 answers for the trigger pictures of the lanes, the other types for the gate
    // pictures, so just the set that belongs to the race type gives a hint.
    const bool lanes = raceType() == 2;
    for (int k = 0; k < TSetupLanePanel::GateCount; ++k) {
        if (!lanes && (control == p->GateImages[size_t(k)] || control == p->GateStatusImages[size_t(k)])) {
            showBalloon(control, GetGateUnitHint(k));
            return;
        }
        if (lanes && k < TSetupLanePanel::LaneCount && control == p->LaneTriggerImages[size_t(k)]) {
            showBalloon(control, GetLaneUnitHint(k, k < int(TriggerUnits.size()) ? TriggerUnits[size_t(k)] : nullptr));
            return;
        }
    }
}

void TvlmDrovoraSetupForm::ButtonUnitMouseLeave()
{
    LaneDataBalloon->hide();
}

void TvlmDrovoraSetupForm::DefaultMouseMove()
{
    LaneDataBalloon->hide();
}

void TvlmDrovoraSetupForm::ButtonAntennaMouseEnter()
{
    LaneDataBalloon->hide();
    showBalloon(PanelSystemButtons->ButtonAntenna, GetUSBUnitHint(&HubUnit));
}

void TvlmDrovoraSetupForm::ButtonAntennaMouseLeave()
{
    LaneDataBalloon->hide();
}

// ---------------------------------------------------------------------------
// Wiring of the unit places

void TvlmDrovoraSetupForm::bindUnitControls()
{
    TSetupLanePanel *p = PanelUnits;
    TSetupStartDevicePanel *s = PanelStartDevices;
    // activated is emitted when the user picks an entry, not when code sets the index, so filling
    // the combos does not run these handlers.
    connect(p->ComboBoxStartLane, &QComboBox::activated, this, [this](int) { ComboBoxStartLaneChange(); });
    connect(p->ComboBoxNumberOfLanes, &QComboBox::activated, this, [this](int) { ComboBoxNumberOfLanesChange(); });
    connect(p->ButtonResetGates, &QPushButton::clicked, this, &TvlmDrovoraSetupForm::ButtonResetGatesClick);
    connect(p->ButtonClearUnits, &QPushButton::clicked, this, &TvlmDrovoraSetupForm::ButtonClearUnitsClick);
    for (QWidget *w : p->SunAndArrows()) {
        if (auto *image = qobject_cast<TClickImage *>(w))
            connect(image, &TClickImage::OnClick, this, &TvlmDrovoraSetupForm::ImageSunClick);
        else
            w->installEventFilter(this); // the arrow labels: clicked like the pictures
    }
    for (int k = 0; k < TSetupLanePanel::GateCount; ++k) {
        // The slot number is captured by value; a reference to the loop variable would be dangling
        // by the time of a click.
        connect(p->GateRemoveButtons[size_t(k)], &TClickImage::OnClick, this, [this, k] { LaneRemoveClick(k); });
        connect(p->GateImages[size_t(k)], &TClickImage::OnClick, this, [this, k] { GateClick(k); });
        connect(p->GateStatusImages[size_t(k)], &TClickImage::OnClick, this, [this, k] { GateClick(k); });
    }
    for (QLabel *label : p->LaneLabels)
        label->installEventFilter(this);
    connect(p->CheckBoxShowAlignment, &QCheckBox::clicked, this, &TvlmDrovoraSetupForm::CheckBoxShowAlignmentClick);
    for (TClickImage *remove : s->StartDeviceRemoveButtons)
        connect(remove, &TClickImage::OnClick, this, [this, remove] { ButtonRemoveStartDeviceClick(remove); });
    connect(s->ClockUnitRemoveButton, &TClickImage::OnClick, this,
            [this] { ButtonRemoveStartDeviceClick(PanelStartDevices->ClockUnitRemoveButton); });
    for (TClickImage *remove : s->RFIDUnitRemoveButtons)
        connect(remove, &TClickImage::OnClick, this, [this, remove] { ButtonRemoveStartDeviceClick(remove); });
    for (const TPeripheralPanel::s_checkpoint_row &row : ScrollBoxPeripherals->CheckpointRows) {
        // Not every checkpoint row has a remove button, hence the test before connecting.
        if (TClickImage *remove = row.rfidRemove)
            connect(remove, &TClickImage::OnClick, this, [this, remove] { ButtonRemoveStartDeviceClick(remove); });
    }
    // clicked is not emitted by setChecked, so showing a stored option does not write it back to
    // the store.
    connect(s->CheckBoxRememberUnits, &QCheckBox::clicked, this, &TvlmDrovoraSetupForm::CheckBoxRememberUnitsClick);
    connect(s->CheckBoxLockedUnits, &QCheckBox::clicked, this, &TvlmDrovoraSetupForm::CheckBoxLockedUnitsClick);
    connect(s->CheckBoxLaneTriggers, &QCheckBox::clicked, this, &TvlmDrovoraSetupForm::CheckBoxLaneTriggersClick);
    // A label has no click signal. The hand cursor shows that it can be clicked, and
    // unitControlEvent acts on the press.
    LabelNonLockedUnitConnected->setCursor(Qt::PointingHandCursor);
    LabelUSBVersionWarning->setCursor(Qt::PointingHandCursor);
    connect(TimerConnectBlink, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerConnectBlinkTimer);
    // Drag and drop between unit places, and the balloons.
    for (QWidget *w : s->StartDeviceButtons)
        w->setAcceptDrops(true);
    for (QWidget *w : s->RFIDUnitButtons)
        w->setAcceptDrops(true);
    for (const TPeripheralPanel::s_checkpoint_row &row : ScrollBoxPeripherals->CheckpointRows) {
        if (row.rfidButton)
            row.rfidButton->setAcceptDrops(true);
    }
}

// Handles the mouse and drag events of labels and unit places. True consumes the event and ends
// eventFilter; false leaves it to the title area handling and to the control itself. Widgets of
// other windows, the drag picture among them if it is one, are passed over.
bool TvlmDrovoraSetupForm::unitControlEvent(QObject *watched, QEvent *event)
{
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || w->window() != this)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *me = static_cast<QMouseEvent *>(event);
        if (w == LabelNonLockedUnitConnected || w == LabelUSBVersionWarning) {
            LabelNonLockedUnitConnectedClick();
            return true;
        }
        if (w == PanelUnits->LabelArrowLeft || w == PanelUnits->LabelArrowRight) {
            ImageSunClick();
            return true;
        }
        for (int k = 0; k < TSetupLanePanel::LaneCount; ++k) {
            if (w == PanelUnits->LaneLabels[size_t(k)]) {
                LaneClick(k);
                return true;
            }
        }
        // Remembers a possible drag and does not start it yet. The press is passed on, so a plain
        // click on the place still works.
        m_pressedUnit = nullptr;
        if (me->button() == Qt::LeftButton && (ButtonGunCanDrag(w) || ButtonRFIDDeviceCanDrag(w))) {
            m_pressedUnit = w;
            m_pressPos = me->position().toPoint();
        }
        return false;
    }
    case QEvent::MouseMove: {
        const auto *me = static_cast<QMouseEvent *>(event);
        // The distance is the sum of both directions: 6 pixels across and 4 down count as 10.
        // Below the system's drag distance the movement is taken as part of a click.
        if (m_pressedUnit == w && (me->buttons() & Qt::LeftButton) &&
            (me->position().toPoint() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            // Cleared before the drag begins, so that further mouse moves cannot start a second
            // one.
            m_pressedUnit = nullptr;
            startUnitDrag(w, m_pressPos);
            return true;
        }
        // While a widget holds the mouse, moves outside its area still arrive at it; that is when
        // the balloon is put away here.
        if (!(me->buttons() & Qt::LeftButton) && LaneDataBalloon->isVisible() && w != LaneDataBalloon &&
            !w->rect().contains(me->position().toPoint()))
            DefaultMouseMove();
        return false;
    }
    case QEvent::MouseButtonRelease:
        m_pressedUnit = nullptr;
        return false;
    case QEvent::Enter:
        if (w == PanelSystemButtons->ButtonAntenna)
            ButtonAntennaMouseEnter();
        else
            ButtonUnitMouseEnter(w);
        return false;
    case QEvent::Leave:
        if (w == PanelSystemButtons->ButtonAntenna)
            ButtonAntennaMouseLeave();
        else if (BalloonTitle.size() && LaneDataBalloon->isVisible())
            ButtonUnitMouseLeave();
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // Qt derives the enter and move events from the drop event, so this cast is valid for both
        // cases.
        auto *de = static_cast<QDropEvent *>(event);
        TDragObjectHV *drag = TDragObjectHV::FromMimeData(de->mimeData());
        QWidget *source = drag ? drag->SourceControl.data() : nullptr;
        if (!source)
            return false;
        // The source decides which rules apply. A start device over an RFID place, or the reverse,
        // is refused, because each rule set requires both widgets to be its own places.
        const bool accepted =
            startPlaceOf(source) >= 0 ? ButtonGunDragOver(w, source) : ButtonRFIDDeviceDragOver(w, source);
        if (accepted)
            de->acceptProposedAction();
        else
            de->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto *de = static_cast<QDropEvent *>(event);
        TDragObjectHV *drag = TDragObjectHV::FromMimeData(de->mimeData());
        QWidget *source = drag ? drag->SourceControl.data() : nullptr;
        if (!source)
            return false;
        // The end-of-drag methods check the rules once more and leave the places as they are if
        // the drop does not fit, so an unsuitable target changes nothing.
        if (startPlaceOf(source) >= 0)
            ButtonGunEndDrag(source, w);
        else
            ButtonRFIDDeviceEndDrag(source, w);
        de->acceptProposedAction();
        return true;
    }
    default:
        return false;
    }
}

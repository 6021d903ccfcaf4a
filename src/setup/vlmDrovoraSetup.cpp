#include "setup/vlmDrovoraSetup.h"

#include "platform/RegistryStore.h"

#include "core/Registry.h"
#include "race/vlmDrovora.h"
#include "radio/RadioScreenLinks.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/vlmSharedRace.h"

#include <QLabel>
#include <QTimer>

TvlmDrovoraSetupForm *vlmDrovoraSetupForm = nullptr;

namespace {

// The lane range of the current race type: gate positions S - 1 .. L.
int startGate()
{
    return vlmDrovoraForm ? vlmDrovoraForm->GetStartGate() : 0;
}

int gateCount()
{
    return vlmDrovoraForm ? vlmDrovoraForm->GetGateCount() : 0;
}

int raceType()
{
    return TRegForm ? TRegForm->RFIDLayout : 0;
}

} // namespace

TvlmDrovoraSetupForm::TvlmDrovoraSetupForm(QWidget *parent) : QWidget(parent)
{
    LabelDefaultUnitConnected = new QLabel(this);
    LabelDefaultUnitConnected->hide();
    LabelNonLockedUnitConnected = new QLabel(this);
    LabelNonLockedUnitConnected->hide();
    UnitTimeSyncRequestTimer = new QTimer(this);
    UnitTimeSyncRequestTimer->setInterval(100);
    connect(UnitTimeSyncRequestTimer, &QTimer::timeout, this, &TvlmDrovoraSetupForm::UnitTimeSyncRequestTimerTimer);
    UnitBatteryRequestTimer = new QTimer(this);
    UnitBatteryRequestTimer->setInterval(100);
    connect(UnitBatteryRequestTimer, &QTimer::timeout, this, &TvlmDrovoraSetupForm::UnitBatteryRequestTimerTimer);
    if (!vlmDrovoraSetupForm)
        vlmDrovoraSetupForm = this;
}

TvlmDrovoraSetupForm::~TvlmDrovoraSetupForm()
{
    if (vlmDrovoraSetupForm == this)
        vlmDrovoraSetupForm = nullptr;
}

void TvlmDrovoraSetupForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    UnitTimeSyncRequestTimer->start();
    UnitBatteryRequestTimer->start();
    if (vlmSharedRaceForm)
        vlmSharedRaceForm->StartUnitTimer();
}

void TvlmDrovoraSetupForm::hideEvent(QHideEvent *event)
{
    UnitTimeSyncRequestTimer->stop();
    UnitBatteryRequestTimer->stop();
    QWidget::hideEvent(event);
}

void TvlmDrovoraSetupForm::UnitTimeSyncRequestTimerTimer()
{
    if (IsHubAnswering())
        SendHubTimeRequest();
    SendTimeRequests();
}

void TvlmDrovoraSetupForm::UnitBatteryRequestTimerTimer()
{
    SendBatteryRequests();
}

void TvlmDrovoraSetupForm::showNoSerialNotice()
{
    LabelDefaultUnitConnected->setText(
        QStringLiteral("A unit is attempting to connect but it does not have a serial number. Please contact "
                       "customer support for help with resolving this issue."));
    LabelDefaultUnitConnected->show();
    LabelNonLockedUnitConnected->hide();
}

void TvlmDrovoraSetupForm::showNotPreconfiguredNotice(const s_unit_data &unit)
{
    if (unit.serial == PendingUnit.serial)
        return;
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
    LabelNonLockedUnitConnected->setText(
        QStringLiteral(
            "A %1 (serial #%2) is attempting to connect, click here to add it to the preconfigured unit list.")
            .arg(kind)
            .arg(quint32(unit.serial)));
    LabelNonLockedUnitConnected->show();
    LabelDefaultUnitConnected->hide();
    PendingUnit = unit;
}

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
        admitted = true;
    } else if (IsStartDeviceType(unit.type)) {
        if (type == 2 && TRegForm && TRegForm->UseGunsAsTriggers && l - s > triggers_connected) {
            unit.flags |= UNIT_FLAG_AS_TRIGGER;
            unit.lane_order = quint8(qBound(0, FindFreeUnitSlot(unit.type), 255));
            admitted = true;
        }
        if (gated_guns_connected < 3)
            admitted = true;
    } else if (IsGateType(unit.type)) {
        if (type != 2 && type != 3 && gates_connected < l - s + 2) {
            admitted = true;
            RefreshUnits();
            IndicatorLane = 1;
            for (int i = qMax(0, s - 1); i <= l && i < int(LaneGateUnits.size()); ++i) {
                if (LaneGateUnits[i])
                    IndicatorLane = (type == 4 && i % 2) ? i : i + 1;
            }
        }
    } else if (unit.type == UNIT_TYPE_TRIGGER) {
        if (type == 2) {
            admitted = l - s > triggers_connected;
        } else if (!StartDeviceUnits[2]) {
            unit.flags |= UNIT_FLAG_ARMED;
            admitted = true;
        }
    } else if (unit.type == UNIT_TYPE_CLOCK) {
        admitted = clocks_connected < 1;
    } else if (unit.type == UNIT_TYPE_RFID || unit.type == UNIT_TYPE_RFID_900) {
        admitted = true;
        for (const s_unit_data *u : FinishRFIDUnits)
            admitted = admitted && !(u && u->serial == unit.serial);
        for (const s_unit_data *u : CheckpointRFIDUnits)
            admitted = admitted && !(u && u->serial == unit.serial);
    }

    for (s_unit_data &u : UnitTable) {
        if (u.serial == unit.serial && !ConnectBlinkList.contains(&u))
            ConnectBlinkList.append(&u);
    }
    return admitted;
}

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
            if (i >= 0 && i < int(TriggerUnits.size()) && !TriggerUnits[i])
                return i;
        }
        return s + triggers_connected;
    case UNIT_TYPE_GATE:
    case UNIT_TYPE_GATE_900:
        for (int i = s - 1; i < s + gates_connected - 1; ++i) {
            if (i >= 0 && i < int(LaneGateUnits.size()) && !LaneGateUnits[i])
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
    RegistryBatch batch;
    for (int n = 0; n < UnitTableSize; ++n) {
        s_unit_data &u = UnitTable[n];
        if (u.flags & UNIT_FLAG_IN_USE)
            u.flags |= UNIT_FLAG_REMEMBERED;
        if (TRegForm)
            TRegForm->SetUnit(n, u);
    }
}

void TvlmDrovoraSetupForm::RefreshUnits()
{
    update();
}

void TvlmDrovoraSetupForm::QueueUnitUpdateCheck(s_unit_data unit)
{
    UnitUpdateQueue.append(unit);
}

void TvlmDrovoraSetupForm::ClearAlignmentWarning(s_unit_data)
{
    AlignmentWarningShowing = false;
}

void TvlmDrovoraSetupForm::ShowGateBeams(quint16 beams)
{
    BeamGood = {bool(beams & 0x10), bool(beams & 0x20), bool(beams & 0x40), bool(beams & 0x80)};
    if ((beams & 0xF0) == 0xF0)
        AlignmentWarningShowing = false;
    update();
}

void InstallDrovoraSetupRadioLinks()
{
    s_radio_screen_links &l = RadioLinks;
    l.setupScreenVisible = [] { return vlmDrovoraSetupForm && vlmDrovoraSetupForm->isVisible(); };
    l.AdmitUnit = [](s_unit_data *u) { return vlmDrovoraSetupForm && u && vlmDrovoraSetupForm->AdmitUnit(*u); };
    l.FindFreeUnitSlot = [](int type) {
        return vlmDrovoraSetupForm ? vlmDrovoraSetupForm->FindFreeUnitSlot(type) : 20;
    };
    l.RememberUnits = [] {
        if (vlmDrovoraSetupForm)
            vlmDrovoraSetupForm->RememberUnits();
    };
    l.RefreshUnits = [] {
        if (vlmDrovoraSetupForm)
            vlmDrovoraSetupForm->RefreshUnits();
    };
    l.QueueUnitUpdateCheck = [](s_unit_data u) {
        if (vlmDrovoraSetupForm)
            vlmDrovoraSetupForm->QueueUnitUpdateCheck(u);
    };
    l.ClearAlignmentWarning = [](s_unit_data u) {
        if (vlmDrovoraSetupForm)
            vlmDrovoraSetupForm->ClearAlignmentWarning(u);
    };
    l.ShowGateBeams = [](quint16 beams) {
        if (vlmDrovoraSetupForm)
            vlmDrovoraSetupForm->ShowGateBeams(beams);
    };
}

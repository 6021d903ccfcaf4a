// Firmware and application update notices of the setup screen: an update
// button beside each unit with newer firmware, worked off one unit per tick
// of a fast timer, and the blinking update picture and balloon of the
// application itself.

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "maintenance/vlmUpdate.h"
#include "maintenance/vlmUpdateUnit.h"
#include "platform/DialogGateway.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/Unitdata.h"
#include "setup/SetupLanePanel.h"
#include "setup/SetupStartDevicePanel.h"
#include "setup/SetupSystemButtons.h"
#include "setup/vlmDrovoraSetup.h"
#include "web/vlmWeb.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcSetup)

void TvlmDrovoraSetupForm::QueueUnitUpdateCheck(s_unit_data unit)
{
    // The list is a queue: units are added at the end here and TimerCheckUnitUpdateTimer takes
    // them from the front. While UpdateCheckBusy is set, that handler restarts the timer itself as
    // long as entries remain, so appending is enough. Without a timer yet, the entry waits for a
    // later queue call to start it.
    UpdateCheckList.append(unit);
    // The window lays itself out before its timers exist.
    if (!UpdateCheckBusy && TimerCheckUnitUpdate)
        TimerCheckUnitUpdate->start();
}

void TvlmDrovoraSetupForm::QueueAllUnitsForUpdateCheck()
{
    // Table entries with serial 0 are skipped. If nothing gets queued the timer may still start,
    // and its tick then finds an empty list and just clears UpdateCheckBusy.
    for (const s_unit_data &u : UnitTable) {
        if (u.serial != 0)
            UpdateCheckList.append(u);
    }
    // The window lays itself out before its timers exist.
    if (!UpdateCheckBusy && TimerCheckUnitUpdate)
        TimerCheckUnitUpdate->start();
}

void TvlmDrovoraSetupForm::RecheckAllUnitUpdates()
{
    // Hiding must come first: the buttons vanish at once, and the queued checks bring them back
    // one unit per tick where an update still applies.
    HideAllUpdateButtons();
    QueueAllUnitsForUpdateCheck();
}

void TvlmDrovoraSetupForm::HideAllUpdateButtons()
{
    for (const s_unit_data &u : UnitTable) {
        if (u.serial != 0)
            HideUpdateButton(&u);
    }
}

// Finds the buttons by serial number and not by pointer, so a copy of a unit's record works as
// well as the record itself. The loops run to the end because nothing here rules out one unit
// sitting in several slots. Unit types without a button are ignored.
void TvlmDrovoraSetupForm::HideUpdateButton(const s_unit_data *unit)
{
    if (!unit)
        return;
    auto same = [unit](const s_unit_data *u) { return u && u->serial == unit->serial; };
    switch (unit->type) {
    case UNIT_TYPE_START_DEVICE:
    case UNIT_TYPE_START_DEVICE_V2:
    case UNIT_TYPE_REMOTE_AUDIO:
        for (size_t i = 0; i < StartDeviceUnits.size(); ++i) {
            if (same(StartDeviceUnits[i]))
                PanelStartDevices->GunUpdateButtons[i]->hide();
        }
        break;
    case UNIT_TYPE_GATE:
    case UNIT_TYPE_GATE_900:
        for (size_t i = 0; i < LaneGateUnits.size(); ++i) {
            if (same(LaneGateUnits[i]))
                PanelUnits->LaneUpdateButtons[i]->hide();
        }
        break;
    case UNIT_TYPE_USB:
        PanelSystemButtons->HubUpdateButton->hide();
        break;
    // Triggers share LaneUpdateButtons with the gates: the trigger in slot 2 uses the same button
    // as the gate in slot 2.
    case UNIT_TYPE_TRIGGER:
        for (size_t i = 0; i < TriggerUnits.size(); ++i) {
            if (same(TriggerUnits[i]))
                PanelUnits->LaneUpdateButtons[i]->hide();
        }
        break;
    default:
        break;
    }
}

namespace {

QString firmwareHint(const s_unit_data *unit)
{
    return QStringLiteral("Firmware version ") + TvlmUpdateUnitForm::GetLatestFirmwareVersionText(unit) +
           QStringLiteral(" is available, click here to update");
}

// Shows or hides one update button by the answer of the firmware check.
void offerUpdate(TClickImage *button, bool available, const QString &hint)
{
    button->setVisible(available);
    button->setToolTip(available ? hint : QString());
    // Where a dry run (or a test) finds the button on the screen.
    if (available)
        qCInfo(lcSetup).noquote() << "update offered:" << button->objectName() << "at"
                                  << button->mapToGlobal(button->rect().center());
}

// Compares pointers and returns the slot, or -1 if the button is not in this array, which lets
// ButtonUpdateClick try one group after another.
template <size_t N> int indexOfButton(const std::array<TClickImage *, N> &buttons, const QWidget *button)
{
    for (size_t i = 0; i < N; ++i) {
        if (buttons[i] == button)
            return int(i);
    }
    return -1;
}

} // namespace

void TvlmDrovoraSetupForm::TimerCheckUnitUpdateTimer()
{
    // While the screen is hidden the timer keeps ticking without effect.
    if (!isVisible())
        return;
    // The timer is stopped during the check and started again at the end only if entries remain.
    // With three units queued, ticks one and two restart it with two and one left, and tick three
    // empties the list and clears UpdateCheckBusy.
    TimerCheckUnitUpdate->stop();
    UpdateCheckBusy = true;
    if (!UpdateCheckList.isEmpty()) {
        const s_unit_data r = UpdateCheckList.first();
        const bool available = TvlmUpdateUnitForm::IsFirmwareUpdateAvailable(&r);
        const QString hint = firmwareHint(&r);
        auto same = [&r](const s_unit_data *u) { return u && u->serial == r.serial; };
        switch (r.type) {
        case UNIT_TYPE_START_DEVICE:
        case UNIT_TYPE_START_DEVICE_V2:
        case UNIT_TYPE_REMOTE_AUDIO:
            for (size_t i = 0; i < StartDeviceUnits.size(); ++i) {
                // A button is offered only beside a start device picture that is on the screen.
                // For a hidden picture the button is left as it was, not hidden; the gate and
                // trigger cases do the same.
                if (same(StartDeviceUnits[i]) && PanelStartDevices->StartDeviceButtons[i]->isVisible())
                    offerUpdate(PanelStartDevices->GunUpdateButtons[i], available, hint);
            }
            break;
        case UNIT_TYPE_GATE:
        case UNIT_TYPE_GATE_900:
            for (size_t i = 0; i < LaneGateUnits.size(); ++i) {
                if (same(LaneGateUnits[i]) && PanelUnits->GateImages[i]->isVisible())
                    offerUpdate(PanelUnits->LaneUpdateButtons[i], available, hint);
            }
            break;
        case UNIT_TYPE_USB:
            offerUpdate(PanelSystemButtons->HubUpdateButton, available, hint);
            break;
        case UNIT_TYPE_TRIGGER:
            for (size_t i = 0; i < TriggerUnits.size(); ++i) {
                if (same(TriggerUnits[i]) && PanelUnits->LaneTriggerImages[i]->isVisible())
                    offerUpdate(PanelUnits->LaneUpdateButtons[i], available, hint);
            }
            break;
        default:
            break;
        }
        // The entry is removed whatever its type, or a unit with no matching case would be checked
        // again on each tick and block those behind it.
        UpdateCheckList.removeFirst();
    }
    if (!UpdateCheckList.isEmpty())
        TimerCheckUnitUpdate->start();
    else
        UpdateCheckBusy = false;
}

// The hub is held in HubUnit, so it is checked directly and without the queue. Hiding first means
// that a missing hub, or one without newer firmware, ends up with no button and no hint.
void TvlmDrovoraSetupForm::RefreshHubUpdateButton()
{
    TClickImage *button = PanelSystemButtons->HubUpdateButton;
    button->hide();
    button->setToolTip(QString());
    if (TSerial && TSerial->IsHubConnected() && TvlmUpdateUnitForm::IsFirmwareUpdateAvailable(&HubUnit))
        offerUpdate(button, true, firmwareHint(&HubUnit));
}

void TvlmDrovoraSetupForm::ButtonUpdateClick(QWidget *button)
{
    s_unit_data *unit = nullptr;
    QString name;
    if (const int lane = indexOfButton(PanelUnits->LaneUpdateButtons, button); lane >= 0) {
        // The layout decides whose buttons these are: in layout 2 a lane button belongs to a
        // trigger, otherwise to a gate. The bounds test covers having more lane buttons than
        // trigger slots; such a button gives no unit and ends in the message below.
        if (TRegForm && TRegForm->RFIDLayout == 2) {
            unit = lane < int(TriggerUnits.size()) ? TriggerUnits[size_t(lane)] : nullptr;
            name = QStringLiteral("Trigger #") + QString::number(lane);
        } else {
            unit = LaneGateUnits[size_t(lane)];
            name = lane == 0 ? QStringLiteral("End") : QStringLiteral("Lane ") + QString::number(lane);
        }
    } else if (const int gun = indexOfButton(PanelStartDevices->GunUpdateButtons, button); gun >= 0) {
        // Indexed by the button's slot, so it needs a name for each entry of GunUpdateButtons, in
        // the same order.
        static const std::array<const char *, 3> names = {"First starter", "Second starter", "Trigger"};
        unit = StartDeviceUnits[size_t(gun)];
        name = QString::fromLatin1(names[size_t(gun)]);
    } else if (button == PanelSystemButtons->HubUpdateButton) {
        unit = &HubUnit;
        name = QStringLiteral("USB");
    }
    // Reached for an empty slot or an unknown button. An empty lane 3 gives "Lane 3 unit could not
    // be updated...", while an unknown button has no name and gets the general text.
    if (!unit) {
        DialogGateway::message(name.isEmpty() ? QStringLiteral("Unit could not be updated...")
                                              : name + QStringLiteral(" unit could not be updated..."),
                               QStringLiteral("Velmora"), QMessageBox::Ok, QMessageBox::Ok,
                               DialogGateway::Icon::Warning);
        return;
    }
    // 101 stands for a battery not measured yet, which does not refuse.
    if (unit->battery <= 15) {
        DialogGateway::message(QStringLiteral("Unit battery level is low, please put in some fresh batteries before "
                                              "attempting to update a unit's firmware."),
                               QStringLiteral("Velmora"), QMessageBox::Ok, QMessageBox::Ok,
                               DialogGateway::Icon::Warning);
        return;
    }
    // Nothing may be sent to the units while one of them is reprogrammed.
    TimerAlignmentWarning->stop();
    TimerAlignmentSwap->stop();
    const std::array<QTimer *, 9> polling = {
        TimerPortCheck,           AlignmentTimer,        AlignmentTimeoutTimer,   AreYouThereTimer,
        UnitTimeSyncRequestTimer, UnitSleepRequestTimer, UnitBatteryRequestTimer, TimerScreen,
        TimeSyncRequestTimer};
    for (QTimer *t : polling)
        t->stop();
    // A unit written with the new firmware needs no button until the next
    // firmware is published.
    if (vlmUpdateUnitForm && vlmUpdateUnitForm->UpdateUnit(unit))
        HideUpdateButton(unit);
    RefreshHubUpdateButton();
    rearmAlignmentWarning();
    LabelAlignmentWarning->hide();
    LabelAlignmentSwap->hide();
    for (QTimer *t : polling)
        t->start();
}

void TvlmDrovoraSetupForm::TimerUpdateWarningTimer()
{
    if (!isVisible() || !AppUpdateFlag) {
        ImageUpdate->hide();
        return;
    }
    // Seven blinks in the program's run, then it stays lit.
    if (AppUpdateBlinks < 7) {
        ImageUpdate->setVisible(!ImageUpdate->isVisible());
        ++AppUpdateBlinks;
    } else {
        ImageUpdate->show();
    }
}

void TvlmDrovoraSetupForm::ShowAppUpdateBalloon()
{
    // Cleared here so that the next loaded version record does not open the balloon again. A
    // release takes precedence over a beta when both are available.
    AppUpdateNoticeDue = false;
    QString title;
    QString text;
    if (TvlmUpdateForm::IsReleaseUpdateAvailable()) {
        title = QStringLiteral("Update Available");
        text = QStringLiteral("A new version (") + vlmWebForm->Versions->ReleaseVersionRecord.Version +
               QStringLiteral(") is available\nfor download, click here to update\n");
    } else if (TvlmUpdateForm::IsBetaUpdateAvailable()) {
        title = QStringLiteral("Beta Available");
        text = QStringLiteral("A new beta version (") + vlmWebForm->Versions->BetaVersionRecord.Version +
               QStringLiteral(") is available\nfor download, click here to try it out\n");
    }
    // The order matters: trimming drops the final newline so that no empty line follows, and
    // escaping comes before the line breaks are put in, or the <br> tags would show as text.
    UpdateBalloon->setText(QStringLiteral("<b>%1</b><br>%2")
                               .arg(title.toHtmlEscaped(),
                                    text.trimmed().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    UpdateBalloon->adjustSize();
    // At the top edge of the version label, over its width.
    const QPoint topLeft = LabelVersion->mapToGlobal(QPoint(0, 0));
    // The size must be final before the move, since the height sets the position: with the label's
    // top at 600 and a balloon 40 high, it goes to 560.
    UpdateBalloon->resize(qMax(UpdateBalloon->width(), LabelVersion->width()), UpdateBalloon->height());
    UpdateBalloon->move(topLeft.x(), topLeft.y() - UpdateBalloon->height());
    UpdateBalloon->show();
    UpdateBalloonHideTimer->start();
}

void TvlmDrovoraSetupForm::PlaceUpdatePicture()
{
    if (!ImageUpdate || !LabelVersion)
        return;
    const int textWidth = LabelVersion->fontMetrics().horizontalAdvance(LabelVersion->text());
    const QRect r = LabelVersion->geometry();
    ImageUpdate->resize(ImageUpdate->pixmap().size());
    // Places the picture left of the text, counting back from the label's right edge, which fits
    // right-aligned text. With the edge at 799, text 120 wide and a picture 16 wide, x is 799 -
    // 120 - 16 - 4 = 659. The picture must have its size by now, and a changed text needs a new
    // call.
    ImageUpdate->move(r.right() - textWidth - ImageUpdate->width() - 4, r.center().y() - ImageUpdate->height() / 2);
    ImageUpdate->raise();
}

void TvlmDrovoraSetupForm::WebVersionRecordLoaded()
{
    // A hidden screen asks again when it is next shown.
    if (!isVisible())
        return;
    // The label is handled first because its cursor and text width are read just below. The flag
    // kept here also drives the blinking in TimerUpdateWarningTimer.
    AppUpdateFlag = TvlmWebForm::ShowVersionLabel(LabelVersion);
    ImageUpdate->setCursor(LabelVersion->cursor());
    PlaceUpdatePicture();
    if (AppUpdateNoticeDue && AppUpdateFlag)
        ShowAppUpdateBalloon();
    RecheckAllUnitUpdates();
    RefreshHubUpdateButton();
}

// The lane display of the setup screen: lane settings per race type, the
// units' slots and states drawn as pictures, the connect hint, the sun and
// base arrows and the beam indicators.

#include "core/IndicatorRight.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/TShape.h"
#include "race/UnitWarningIconPainter.h"
#include "racescreen/vlmDrovora.h"
#include "radio/vlmSharedRace.h"
#include "setup/PeripheralPanel.h"
#include "setup/SetupLaneModel.h"
#include "setup/SetupLanePanel.h"
#include "setup/SetupStartDevicePanel.h"
#include "setup/SetupSystemButtons.h"
#include "setup/vlmDrovoraSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

using namespace SetupLanes;

namespace {

// Without the registry form the type reads as 0, so callers take the same branch as for race type
// 0.
int raceType()
{
    return TRegForm ? TRegForm->RFIDLayout : 0;
}

// Gives 0 when there is no race form. Gate positions count from zero while start gates count from
// one, so callers subtract 1 to index the unit lists.
int startGate()
{
    return vlmDrovoraForm ? vlmDrovoraForm->Engine.GetStartGate() : 0;
}

int gateCount()
{
    return vlmDrovoraForm ? vlmDrovoraForm->Engine.GetGateCount() : 0;
}

// A start-device, clock, RFID unit or checkpoint place counts as filled when
// its unit has a serial.
bool filled(const s_unit_data *u)
{
    return u && u->serial != 0;
}

// The index is kept on the widget as well as the pixmap, because DrawLanes reads the "picture"
// property back to learn what a status image shows now. -1 stands for no state picture.
void setPicture(TClickImage *image, const QPixmap &pixmap, int index)
{
    image->setPixmap(pixmap);
    image->setProperty("picture", index);
}

} // namespace

// Stores the chosen start lane, then repairs the lane count if it now lies below the start, greys
// the lanes in front and moves the units along. This handler and ComboBoxNumberOfLanesChange can
// call each other; each one moves the other box to a fitting item first and re-reads both boxes on
// entry, which is what ends the exchange.
void TvlmDrovoraSetupForm::ComboBoxStartLaneChange()
{
    if (!TRegForm)
        return;
    TSetupLanePanel *p = PanelUnits;
    // Must be read before the setters below run, since the indicator lane is later moved by the
    // difference between the new and the old start gate.
    const int oldStart = startGate();
    const int type = raceType();
    const int startItem = p->ComboBoxStartLane->currentIndex();
    const int countItem = p->ComboBoxNumberOfLanes->currentIndex();
    const s_lane_setting setting = LaneSettingFromItems(type, startItem, countItem);
    int k = 0;
    switch (type) {
    case 0:
        TRegForm->SetStartLane(setting.start);
        // With start lane 4 and count item 1 the test is 2 < 4, so the count box moves to item 3
        // and its handler stores the larger count.
        if (countItem + 1 < TRegForm->StartLane) {
            p->ComboBoxNumberOfLanes->setCurrentIndex(TRegForm->StartLane - 1);
            ComboBoxNumberOfLanesChange();
        }
        // k is the number of positions in front of the start lane: start lane 3 gives 2, so
        // positions 0 and 1 are greyed. It comes from the registry value, not the item, because
        // the nested call may have changed the boxes.
        k = TRegForm->StartLane - 1;
        break;
    case 2:
        TRegForm->SetTriggerStartLane(setting.start);
        if (countItem + 1 < TRegForm->TriggerStartLane) {
            p->ComboBoxNumberOfLanes->setCurrentIndex(TRegForm->TriggerStartLane - 1);
            ComboBoxNumberOfLanesChange();
        }
        k = TRegForm->TriggerStartLane - 1;
        break;
    case 4:
        TRegForm->SetSplitStartLane(setting.start);
        // For this type the two items are compared directly, so equal items are accepted and the
        // nested handler's own check then finds nothing to correct.
        if (countItem < startItem) {
            p->ComboBoxNumberOfLanes->setCurrentIndex(startItem);
            ComboBoxNumberOfLanesChange();
        }
        k = TRegForm->SplitStartLane - 1;
        break;
    default:
        TRegForm->SetNGStartLane(1);
        k = 0;
        break;
    }

    // The lanes before the start lane are greyed by overlays of their own.
    qDeleteAll(DisabledLaneOverlays);
    // qDeleteAll deletes the overlays but leaves their pointers in the list, so it has to be
    // emptied before new ones are appended.
    DisabledLaneOverlays.clear();
    const int positions = type == 2 ? TSetupLanePanel::LaneCount : TSetupLanePanel::GateCount;
    for (int j = 0; j < qMin(k, positions); ++j) {
        const QWidget *under =
            type == 2 ? static_cast<QWidget *>(p->LaneTriggerImages[size_t(j)]) : p->GateImages[size_t(j)];
        auto *overlay = new TClickImage(p->LaneStrip);
        overlay->setObjectName(QStringLiteral("DisabledLane%1").arg(j));
        overlay->setScaledContents(true);
        overlay->setPixmap(p->DisabledPicture);
        overlay->setGeometry(under->geometry());
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly; raising it then puts it over the picture it greys.
        overlay->show();
        overlay->raise();
        DisabledLaneOverlays.append(overlay);
    }

    if (type == 2)
        ShiftToStartLane(TriggerUnits, k);
    else
        ShiftToStartLane(LaneGateUnits, k);

    // Race type 2 has no beam alignment, so the indicator lane and the alignment pair are left
    // alone.
    if (type == 2) {
        DrawLanes(true);
        return;
    }
    const int change = startGate() - oldStart;
    // Type 4 uses every second lane, so the indicator moves two lanes for one step of the start
    // gate and an odd lane stays odd: a step of 1 takes lane 3 to 5, where the other types go to
    // 4.
    IndicatorLane += type == 4 ? 2 * change : change;
    if (FormIndicatorRight)
        FormIndicatorRight->PlaceOnScreen(Maximised ? 50 : 0, 0,
                                          QStringLiteral("Lane ") + QString::number(IndicatorLane));
    // Comes after the lane has moved, because the pair to reset is looked up from IndicatorLane.
    ResetAlignmentPair();
    PlaceBeamIndicators();
    DrawLanes(true);
}

// The counterpart of ComboBoxStartLaneChange: stores the count and pulls the start lane down when
// it would lie beyond the last lane. A nested start change redraws by itself, and the redraw at
// the end then runs with both settings final.
void TvlmDrovoraSetupForm::ComboBoxNumberOfLanesChange()
{
    if (!TRegForm)
        return;
    TSetupLanePanel *p = PanelUnits;
    const int type = raceType();
    const int startItem = p->ComboBoxStartLane->currentIndex();
    const int countItem = p->ComboBoxNumberOfLanes->currentIndex();
    const s_lane_setting setting = LaneSettingFromItems(type, startItem, countItem);
    switch (type) {
    case 0:
        TRegForm->SetNumberOfLanes(setting.count);
        // Items count from zero, so a start item equal to the count is already one too far: with 2
        // lanes the highest start item allowed is 1.
        if (startItem >= TRegForm->NumberOfLanes) {
            p->ComboBoxStartLane->setCurrentIndex(TRegForm->NumberOfLanes - 1);
            ComboBoxStartLaneChange();
        }
        break;
    case 2:
        TRegForm->SetTriggerNumberOfLanes(setting.count);
        if (startItem >= TRegForm->TriggerNumberOfLanes) {
            p->ComboBoxStartLane->setCurrentIndex(TRegForm->TriggerNumberOfLanes - 1);
            ComboBoxStartLaneChange();
        }
        break;
    case 4:
        TRegForm->SetSplitNumberOfLanes(setting.count);
        if (countItem < startItem) {
            p->ComboBoxStartLane->setCurrentIndex(countItem);
            ComboBoxStartLaneChange();
        }
        break;
    default:
        // Passes the item index itself, so the first item means 0 lanes. PlaceBeamIndicators hides
        // the beams for type 1 when that count is 0.
        TRegForm->SetNGNumberOfLanes(countItem);
        break;
    }
    DrawLanes(true);
    PlaceBeamIndicators();
}

// Draws one place for a start device, clock or RFID unit. The remove button may be null. The place
// button is shown whether filled or empty, so a caller that wants it hidden must hide it again
// afterwards.
void TvlmDrovoraSetupForm::drawUnitPlace(TClickImage *button, TClickImage *remove, s_unit_data *unit, bool dragCursor)
{
    TSetupStartDevicePanel *s = PanelStartDevices;
    if (filled(unit)) {
        if (remove)
            remove->show();
        // Refreshes the unit first, since the picture and the stored index are both taken from its
        // state.
        UpdateUnitState(unit);
        // A local copy, so the warning icon is painted on this place's picture only and not on the
        // one the panel hands out for other units.
        QPixmap picture = s->UnitPicture(unit->state);
        if (vlmSharedRaceForm)
            UnitWarningIcons().DrawUnitWarningIcon(&picture, unit);
        setPicture(button, picture, unit->state);
        button->setCursor(dragCursor ? Qt::PointingHandCursor : Qt::ArrowCursor);
    } else {
        if (remove)
            remove->hide();
        setPicture(button, s->UnitPicture(0), -1);
        button->setCursor(Qt::ArrowCursor);
    }
    button->show();
}

// Redraws the whole lane display from the registry, the unit lists and the connection counts.
// Pictures, visibility and in-use flags are updated on every call; only a full redraw also
// rechecks unit updates, resets the scrolling and lays out the strip, so the periodic one does not
// move the view under the user.
void TvlmDrovoraSetupForm::DrawLanes(bool full)
{
    if (!TRegForm)
        return;
    TSetupLanePanel *p = PanelUnits;
    TSetupStartDevicePanel *s = PanelStartDevices;
    const int type = raceType();
    const TTRegForm &r = *TRegForm;

    // 1
    if (type == 2) {
        p->GateStatusImages[19]->hide();
        p->GateRemoveButtons[19]->hide();
    }
    // 2: the three start places with the type picture beside each.
    for (int n = 0; n < 3; ++n) {
        s_unit_data *u = StartDeviceUnits[size_t(n)];
        TClickImage *side = s->StartDeviceTypeImages[size_t(n)];
        TClickImage *button = s->StartDeviceButtons[size_t(n)];
        drawUnitPlace(button, s->StartDeviceRemoveButtons[size_t(n)], u, u && u->type != UNIT_TYPE_TRIGGER);
        if (filled(u)) {
            // Triggers get picture 0 whatever their version; other devices are split by version,
            // so 200 gives 1 and 201 gives 2.
            const int kind = u->type == UNIT_TYPE_TRIGGER ? 0 : (u->version < 201 ? 1 : 2);
            side->setPixmap(s->DeviceKindPictures[size_t(kind)]);
            side->setProperty("picture", kind);
            // Centred on the button: a button at x 100 and 60 wide with a picture 20 wide puts it
            // at 120.
            side->move(button->x() + (button->width() - side->width()) / 2, side->y());
            side->show();
        } else {
            side->hide();
        }
    }
    // 3-4
    drawUnitPlace(s->ClockUnitButton, s->ClockUnitRemoveButton, ClockUnits[0], false);
    for (int n = 0; n < 4; ++n) {
        // The race-type layout decides which RFID places show; a redraw keeps that.
        TClickImage *button = s->RFIDUnitButtons[size_t(n)];
        // isVisibleTo asks whether the button would show if the panel did, so the answer also
        // holds while the screen itself is hidden. It has to be taken before drawUnitPlace, which
        // shows the button.
        const bool shown = button->isVisibleTo(s);
        drawUnitPlace(button, s->RFIDUnitRemoveButtons[size_t(n)], FinishRFIDUnits[size_t(n)], true);
        button->setVisible(shown);
        if (!shown)
            s->RFIDUnitRemoveButtons[size_t(n)]->hide();
    }
    for (int n = 0; n < 7; ++n) {
        const TPeripheralPanel::s_checkpoint_row &row = ScrollBoxPeripherals->CheckpointRows[size_t(n)];
        // Not every checkpoint row has an RFID button.
        if (!row.rfidButton)
            continue;
        const bool shown = row.rfidButton->isVisibleTo(ScrollBoxPeripherals);
        drawUnitPlace(row.rfidButton, row.rfidRemove, CheckpointRFIDUnits[size_t(n)], true);
        row.rfidButton->setVisible(shown);
        if (!shown)
            row.rfidRemove->hide();
    }

    // 5: the lane scheme.
    const s_lane_scheme scheme =
        LaneScheme(type, r.NumberOfLanes, r.TriggerNumberOfLanes, r.SplitNumberOfLanes, r.NGNumberOfLanes);
    const int last = scheme.lastShown;
    for (TClickImage *t : p->LaneTriggerImages)
        t->setVisible(false);
    for (TClickImage *g : p->GateImages)
        g->setVisible(false);
    // 6
    for (int n = 0; n < TSetupLanePanel::GateCount; ++n)
        p->GateDividers[size_t(n)]->setVisible(type == 4 && n < r.SplitNumberOfLanes);
    // 7
    const bool noGates = scheme.noGates;
    p->LabelGateSetupInfo->setVisible(!noGates);
    p->ButtonResetGates->setVisible(!noGates);
    p->CheckBoxShowAlignment->setVisible(!noGates && type != 2);
    if (noGates) {
        for (QWidget *w : p->SunAndArrows())
            w->hide();
    } else {
        ShowSunArrows();
    }
    // 8
    for (QLabel *l : p->LaneLabels)
        l->setCursor(type == 2 ? Qt::ArrowCursor : Qt::PointingHandCursor);

    // 9-10
    const int start = startGate();
    // Hides everything that belongs to one position and takes its trigger unit out of use. There
    // are fewer lane labels and trigger images than gates, hence the bound on the first two.
    auto hidePosition = [&](int i) {
        if (i < TSetupLanePanel::LaneCount) {
            p->LaneLabels[size_t(i)]->hide();
            p->LaneTriggerImages[size_t(i)]->hide();
        }
        p->GateImages[size_t(i)]->hide();
        p->GateStatusImages[size_t(i)]->hide();
        p->GateRemoveButtons[size_t(i)]->hide();
        if (i < int(TriggerUnits.size()) && TriggerUnits[size_t(i)])
            TriggerUnits[size_t(i)]->flags &= ~UNIT_FLAG_IN_USE;
    };
    for (int i = 0; i < TSetupLanePanel::GateCount; ++i) {
        if (i >= scheme.positions || noGates || i > last) {
            hidePosition(i);
            continue;
        }
        QLabel *label = i < TSetupLanePanel::LaneCount ? p->LaneLabels[size_t(i)] : nullptr;
        // A label stands for the lane between gate i and the next one, so the last gate has none:
        // with last 4, labels 0 to 3 show, and for type 4 only 0 and 2.
        if (label)
            label->setVisible(type == 2 || (i < last && (type != 4 || i % 2 == 0)));
        TClickImage *unitImage =
            scheme.triggers ? static_cast<TClickImage *>(p->LaneTriggerImages[size_t(i)]) : p->GateImages[size_t(i)];
        unitImage->show();
        TClickImage *status = p->GateStatusImages[size_t(i)];
        TClickImage *remove = p->GateRemoveButtons[size_t(i)];
        status->show();
        // An unset property would convert to 0, which is a real picture index, so it is turned
        // into -1 here.
        const int current = status->property("picture").isValid() ? status->property("picture").toInt() : -1;
        auto showState = [&](s_unit_data *u) {
            // The picture now on display is passed in along with the state. A negative result
            // clears the image and skips the warning icons.
            int picture = StatePicture(u->state, u->gps_locked, current);
            QPixmap pixmap = picture >= 0 ? p->GateIcons[size_t(picture)] : QPixmap();
            if (!pixmap.isNull() && vlmSharedRaceForm) {
                if ((u->state == 1 || u->state == 8) && type != 2)
                    UnitWarningIcons().DrawUnitWarningIconAt(&pixmap, u, 15, 15);
                else if (picture == 3)
                    UnitWarningIcons().DrawUnitWarningIcon(&pixmap, u);
            }
            setPicture(status, pixmap, picture);
        };
        // The blink phase comes from TimerConnectBlinkTimer, so an empty slot can only change its
        // picture on the redraw after the timer has flipped it.
        auto showEmpty = [&](int next) {
            const int picture = EmptySlotPicture(i, next, ConnectBlink);
            setPicture(status, picture >= 0 ? p->GateIcons[size_t(picture)] : QPixmap(), picture);
        };
        if (scheme.triggers) {
            s_unit_data *u = i < int(TriggerUnits.size()) ? TriggerUnits[size_t(i)] : nullptr;
            if (u) {
                u->flags |= UNIT_FLAG_IN_USE;
                remove->show();
                showState(u);
            } else {
                remove->hide();
                showEmpty(start + triggers_connected);
            }
        } else {
            // In a gate layout the trigger stored at the same position is not part of the race, so
            // its flag is cleared even though the position is shown.
            if (i < int(TriggerUnits.size()) && TriggerUnits[size_t(i)])
                TriggerUnits[size_t(i)]->flags &= ~UNIT_FLAG_IN_USE;
            s_unit_data *u = LaneGateUnits[size_t(i)];
            if (u) {
                u->flags |= UNIT_FLAG_IN_USE;
                remove->show();
                UpdateUnitState(u);
                // A gate on this list alternates between icon 1 and no picture with FlashPhase.
                // Once its countdown has run below 1 it leaves the list, and the next redraw shows
                // its real state.
                if (ConnectBlinkList.contains(u)) {
                    if (FlashPhase)
                        setPicture(status, p->GateIcons[1], 1);
                    else
                        setPicture(status, QPixmap(), -1);
                    if (u->ready_countdown < 1)
                        ConnectBlinkList.removeAll(u);
                } else {
                    showState(u);
                }
            } else {
                remove->hide();
                // Gates fill positions from start - 1 on: start gate 1 with 2 connected occupies 0
                // and 1, so the next free position is 2.
                showEmpty(start + gates_connected - 1);
            }
        }
    }

    // 11
    const int f = FindFreeUnitSlot(type == 2 ? UNIT_TYPE_TRIGGER : UNIT_TYPE_GATE);
    p->LabelGateSetupInfo->setText(noGates ? QString() : ConnectHint(type, f, last));
    // 12
    DrawHubGPSIndicator();
    // The gates were hidden and shown again above: their bases follow them
    // on every redraw, the periodic in-place one too.
    PlaceGateBases();

    if (!full)
        return;
    // 13
    RecheckAllUnitUpdates();
    // Scrolls back to the first gate.
    p->ScrollBoxUnits->ensureWidgetVisible(p->GateImages[0]);
    // Starting at -25 makes the used width 0 when nothing is visible. Otherwise a rightmost edge
    // at 400 gives 425, which leaves a margin of 25.
    int right = -25;
    for (QWidget *w : p->LaneStrip->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w->isVisibleTo(p->LaneStrip))
            right = qMax(right, w->x() + w->width());
    }
    const int used = right + 25;
    // The strip is as wide as what it shows, so the box scrolls only when it must.
    p->LaneStrip->resize(qMax(used, 1), p->LaneStrip->height());
    const int panelWidth = p->width();
    int left = panelWidth / 2 - used / 2;
    int width = used;
    if (type == 2) {
        // Keeps 5 pixels free on the left and 10 on the right: a strip of 1200 in a panel of 1000
        // gives left 5 and width 985, and the rest is reached by scrolling.
        left = qMax(left, 5);
        if (left + width > panelWidth - 10)
            width = panelWidth - 10 - left;
    } else {
        // Gate layouts have to fit between the two sun pictures. The width can turn negative when
        // these are close together, so it is limited to 0 where the geometry is set.
        left = qMax(left, p->ImageSunLeft->x() + p->ImageSunLeft->width());
        width = qMin(width, p->ImageSunRight->x() - left);
    }
    const int positions = type == 2 ? TSetupLanePanel::LaneCount : TSetupLanePanel::GateCount;
    for (int i = 0; i < positions; ++i) {
        const QWidget *unitImage =
            type == 2 ? static_cast<QWidget *>(p->LaneTriggerImages[size_t(i)]) : p->GateImages[size_t(i)];
        TClickImage *status = p->GateStatusImages[size_t(i)];
        // The status picture sits right above the unit image and the remove button right below it;
        // the limit keeps the status from leaving the strip at the top.
        const int top = qMax(0, unitImage->y() - status->height());
        status->move(unitImage->x() + (unitImage->width() - status->width()) / 2, top);
        p->GateRemoveButtons[size_t(i)]->move(status->x(), unitImage->y() + unitImage->height());
        TClickImage *update = p->LaneUpdateButtons[size_t(i)];
        update->move(status->x() + update->width() / 2, status->y() - update->height() / 2);
    }
    p->ScrollBoxUnits->setGeometry(left, p->ScrollBoxUnits->y(), qMax(0, width), p->ScrollBoxUnits->height());
}

void TvlmDrovoraSetupForm::DrawLanesInPlace()
{
    DrawLanes(false);
}

// Shows the current gate order and never stores it, so the automatic swap can use it for an order
// that is not confirmed yet.
void TvlmDrovoraSetupForm::ShowSunArrows()
{
    TSetupLanePanel *p = PanelUnits;
    if (raceType() == 2) {
        for (QWidget *w : p->SunAndArrows())
            w->hide();
        return;
    }
    const bool reversed = TRegForm && TRegForm->ReverseGateOrder;
    for (QWidget *w : {p->ImageSunLeft, p->ImageSunRight, p->ImageArrowLeft, p->ImageArrowRight})
        w->show();
    p->ImageSunRightDim->setVisible(reversed);
    p->LabelArrowLeft->setVisible(reversed);
    p->ImageSunLeftDim->setVisible(!reversed);
    p->LabelArrowRight->setVisible(!reversed);
    // The side of each gate base depends on the gate order, so the bases must be moved whenever
    // the arrows change.
    PlaceGateBases();
}

void TvlmDrovoraSetupForm::ImageSunClick()
{
    if (raceType() == 2) {
        for (QWidget *w : PanelUnits->SunAndArrows())
            w->hide();
        return;
    }
    // A click goes through the setter, unlike the automatic swap, which flips the field directly
    // and leaves storing to confirmGateOrder.
    if (TRegForm)
        TRegForm->SetReverseGateOrder(!TRegForm->ReverseGateOrder);
    ShowSunArrows();
}

// Takes visibility and x from the gate images, so it must run after these have been shown or
// hidden. A gate at x 200 has its base at 206 when reversed and at 248 otherwise.
void TvlmDrovoraSetupForm::PlaceGateBases()
{
    TSetupLanePanel *p = PanelUnits;
    const bool reversed = TRegForm && TRegForm->ReverseGateOrder;
    for (int n = 0; n < TSetupLanePanel::GateCount; ++n) {
        const TClickImage *gate = p->GateImages[size_t(n)];
        TClickImage *base = p->GateBases[size_t(n)];
        base->setVisible(gate->isVisibleTo(p->LaneStrip));
        setPicture(base, p->GateBasePictures[reversed ? 0 : 1], reversed ? 0 : 1);
        base->move(gate->x() + (reversed ? 6 : 48), base->y());
    }
}

// Brings the indicator lane back into the range from start gate to gate count, then places the
// beams beside its gate. Each correction selects another pair of gates, so the pair is reset each
// time.
void TvlmDrovoraSetupForm::PlaceBeamIndicators()
{
    TSetupLanePanel *p = PanelUnits;
    const int type = raceType();
    if (type != 2) {
        const int s = startGate();
        const int l = gateCount();
        if (IndicatorLane < s) {
            IndicatorLane = s;
            ResetAlignmentPair();
        }
        // Checked second, so the gate count wins if it is below the start gate. Without a race
        // form both are 0, the lane becomes 0 and the beams are hidden below.
        if (IndicatorLane > l) {
            IndicatorLane = l;
            ResetAlignmentPair();
        }
    }
    const bool hidden = (type == 1 && TRegForm && TRegForm->NGNumberOfLanes == 0) || type == 2 || IndicatorLane < 1 ||
                        IndicatorLane > 20;
    // A beam needs a gate at each end, so fewer than two connected gates show none.
    bool shown = !hidden && gates_connected > 1;
    if (shown) {
        // The gate on the inside of the indicator lane.
        const TClickImage *gate = p->GateImages[size_t(qBound(0, IndicatorLane - 1, TSetupLanePanel::GateCount - 1))];
        for (TShape *beam : p->Beams)
            beam->move(gate->x() + 52, beam->y());
    }
    for (TShape *beam : p->Beams)
        beam->setVisible(shown);
}

// Only flips the phase; the slots pick it up through showEmpty at the next redraw.
void TvlmDrovoraSetupForm::TimerConnectBlinkTimer()
{
    ConnectBlink = !ConnectBlink;
}

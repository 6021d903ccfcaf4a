// Gate alignment on the setup screen: the two gates bordering the indicator
// lane are put into race mode and every other lane gate out of it, the
// receiving gate is asked four times a second which beams it sees, and the
// beam lamps show the answer. When the first two gates do not see each other
// the screen tries the other base-arrow direction by itself and then warns.

#include "core/IndicatorRight.h"
#include "core/Registry.h"
#include "core/TShape.h"
#include "racescreen/vlmDrovora.h"
#include "radio/RadioMessageCodes.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"
#include "setup/SetupLanePanel.h"
#include "setup/vlmDrovoraSetup.h"

#include <QCheckBox>
#include <QLabel>
#include <QTimer>

namespace {

const QColor BeamGrey(0xC0, 0xC0, 0xC0);

int raceType()
{
    return TRegForm ? TRegForm->RFIDLayout : 0;
}

int startGate()
{
    return vlmDrovoraForm ? vlmDrovoraForm->Engine.GetStartGate() : 0;
}

s_unit_data *gateAt(int position)
{
    if (position < 0 || position >= int(LaneGateUnits.size()))
        return nullptr;
    return LaneGateUnits[size_t(position)];
}

// Gates that are not there to be asked: not connected, lost, waiting, or in
// a state the alignment does not know.
bool skipped(const s_unit_data *u)
{
    return !u || u->state == UNIT_STATE_NOT_CONNECTED || u->state == UNIT_STATE_LOST ||
           u->state == UNIT_STATE_WAITING || u->state > UNIT_STATE_GPS_LOCKED;
}

std::array<TShape *, 4> indicatorLeds()
{
    if (!FormIndicatorRight)
        return {};
    return {FormIndicatorRight->LED1, FormIndicatorRight->LED2, FormIndicatorRight->LED3, FormIndicatorRight->LED4};
}

} // namespace

void TvlmDrovoraSetupForm::PaintBeamsGrey()
{
    for (TShape *beam : PanelUnits->Beams)
        beam->SetBrushColor(BeamGrey);
    for (TShape *led : indicatorLeds()) {
        if (led)
            led->SetBrushColor(BeamGrey);
    }
}

std::array<QColor, 4> TvlmDrovoraSetupForm::BeamColours() const
{
    std::array<QColor, 4> out;
    for (size_t n = 0; n < out.size(); ++n)
        out[n] = PanelUnits->Beams[n]->BrushColor();
    return out;
}

void TvlmDrovoraSetupForm::ResetAlignmentPair()
{
    // Both gates of the pair are sent Race Start again, and every gate is
    // asked afresh whether it sleeps.
    const int n = IndicatorLane;
    for (s_unit_data *u : {gateAt(n - 1), gateAt(n)}) {
        if (u)
            u->flags &= ~UNIT_FLAG_IN_RACE;
    }
    for (s_unit_data *u : LaneGateUnits) {
        if (u)
            u->sleep_state = 1;
    }
}

void TvlmDrovoraSetupForm::AlignmentTimerTimer()
{
    if (!isVisible() || raceType() == 2)
        return;
    if (gates_connected < 2 || IndicatorLane <= 0 || UnitSyncRunning) {
        PaintBeamsGrey();
        return;
    }
    // A slow radio send must not overlap the next tick.
    AlignmentTimer->stop();
    const bool reverse = TRegForm && TRegForm->ReverseGateOrder;
    const int leadPos = reverse ? IndicatorLane : IndicatorLane - 1;
    const int receivePos = reverse ? IndicatorLane - 1 : IndicatorLane;
    s_unit_data *lead = gateAt(leadPos);
    s_unit_data *receiver = gateAt(receivePos);
    if (lead && !(lead->flags & UNIT_FLAG_END_GATE)) {
        lead->flags |= UNIT_FLAG_END_GATE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_SYNC_RECEIVED;
        lead->flags &= ~UNIT_FLAG_IN_RACE;
    }
    if (receiver && (receiver->flags & UNIT_FLAG_END_GATE))
        receiver->flags &= ~(UNIT_FLAG_END_GATE | UNIT_FLAG_IN_RACE);

    bool notReady = false;
    const int s = startGate();
    const int first = qMax(0, s - 1);
    const int last = qMin(int(LaneGateUnits.size()) - 1, s + gates_connected - 2);
    for (int step = 0; step <= last - first; ++step) {
        const int k = reverse ? first + step : last - step;
        s_unit_data *u = gateAt(k);
        if (skipped(u))
            continue;
        if (u == lead || u == receiver) {
            if (!(u->flags & UNIT_FLAG_IN_RACE)) {
                if (u->race_countdown <= 0) {
                    SendEnterRace(u);
                    u->race_countdown = 1;
                }
                notReady = true;
            }
        } else if (u->flags & UNIT_FLAG_IN_RACE) {
            if (u->race_countdown <= 0)
                SendExitRace(u);
            notReady = true;
        }
    }

    if (!notReady && receiver) {
        xbee_send_message(&xbee_send_port, receiver->serial, 0xFFFF, receiver->address64.data(), MSG_DETECTION_FLAGS, 0,
                          0, nullptr);
        DetectionRequestCount = (DetectionRequestCount + 1) % 10;
        if (DetectionRequestCount == 0 && receiver->unanswered < UNIT_UNANSWERED_LOST)
            ++receiver->unanswered;
    }
    AlignmentTimer->start();
}

void TvlmDrovoraSetupForm::ShowGateBeams(quint16 beams)
{
    static constexpr quint16 bits[4] = {0x80, 0x40, 0x20, 0x10};
    const std::array<TShape *, 4> leds = indicatorLeds();
    for (size_t n = 0; n < 4; ++n) {
        const QColor colour = (beams & bits[n]) ? QColor(Qt::green) : QColor(Qt::red);
        PanelUnits->Beams[n]->SetBrushColor(colour);
        if (leds[n])
            leds[n]->SetBrushColor(colour);
    }
    if ((beams & 0xF0) == 0xF0 && AlignmentWarningArmed) {
        confirmGateOrder();
        AlignmentWarningArmed = false;
        AlignmentSwapArmed = false;
        AlignmentSwapped = false;
        LabelAlignmentWarning->hide();
        LabelAlignmentSwap->hide();
        WarningBalloon->hide();
    }
    BeamHoldTicks = 2;
}

void TvlmDrovoraSetupForm::ClearAlignmentWarning(s_unit_data)
{
    if (!AlignmentWarningArmed)
        return;
    confirmGateOrder();
    AlignmentWarningArmed = false;
    AlignmentSwapArmed = false;
    AlignmentSwapped = false;
    LabelAlignmentWarning->hide();
    LabelAlignmentSwap->hide();
    WarningBalloon->hide();
}

void TvlmDrovoraSetupForm::AlignmentTimeoutTimerTimer()
{
    if (!isVisible())
        return;
    if (BeamHoldTicks <= 0)
        PaintBeamsGrey();
    else
        --BeamHoldTicks;
}

// The automatic swap changes the gate order in memory only. It is stored
// when the gates answer with every beam (or report themselves in step), and
// simply not stored otherwise, so that a crash or an exit before the swap is
// confirmed or undone does not leave the gates reversed for the next start.
void TvlmDrovoraSetupForm::swapGateOrderUnconfirmed()
{
    if (TRegForm)
        TRegForm->ReverseGateOrder = !TRegForm->ReverseGateOrder;
    ShowSunArrows();
}

void TvlmDrovoraSetupForm::confirmGateOrder()
{
    if (AlignmentSwapped && TRegForm)
        TRegForm->SetReverseGateOrder(TRegForm->ReverseGateOrder);
}

void TvlmDrovoraSetupForm::TimerAlignmentSwapTimer()
{
    if (!isVisible() || !AlignmentSwapArmed || AlignmentTicks <= 2 || AlignmentTicks > 6)
        return;
    LabelAlignmentWarning->hide();
    LabelAlignmentSwap->show();
    if (!AlignmentSwapped) {
        AlignmentSwapped = true;
        swapGateOrderUnconfirmed();
    }
}

void TvlmDrovoraSetupForm::TimerAlignmentWarningTimer()
{
    if (!isVisible())
        return;
    if (AlignmentWarningArmed && AlignmentTicks <= 6) {
        ++AlignmentTicks;
        return;
    }
    LabelAlignmentWarning->setVisible(AlignmentWarningArmed);
    LabelAlignmentSwap->hide();
    if (AlignmentSwapped) {
        AlignmentSwapped = false;
        swapGateOrderUnconfirmed();
    }
}

void TvlmDrovoraSetupForm::rearmAlignmentWarning()
{
    TimerAlignmentWarning->stop();
    AlignmentWarningArmed = true;
    AlignmentSwapArmed = true;
    AlignmentSwapped = false;
    AlignmentTicks = 0;
}

void TvlmDrovoraSetupForm::GateClick(int position)
{
    if (position < 0 || position >= TSetupLanePanel::GateCount)
        return;
    const int s = startGate();
    if (position > 0) {
        if (raceType() == 4)
            IndicatorLane = (position % 2) ? position : position + 1;
        else if (position >= s)
            IndicatorLane = position;
    }
    ResetAlignmentPair();
    PaintBeamsGrey();
    PlaceBeamIndicators();
    if (FormIndicatorRight && FormIndicatorRight->isVisible()) {
        FormIndicatorRight->PlaceOnScreen(Maximised ? 50 : 0, 0,
                                          QStringLiteral("Lane ") + QString::number(IndicatorLane));
        ArrangeLayout();
    }
}

void TvlmDrovoraSetupForm::LaneClick(int label)
{
    if (raceType() == 2 || label < 0 || label >= TSetupLanePanel::LaneCount)
        return;
    if (label >= startGate() - 1)
        IndicatorLane = label + 1;
    ResetAlignmentPair();
    PaintBeamsGrey();
    PlaceBeamIndicators();
    if (FormIndicatorRight) {
        FormIndicatorRight->PlaceOnScreen(Maximised ? 50 : 0, 0,
                                          QStringLiteral("Lane ") + QString::number(IndicatorLane));
        FormIndicatorRight->show();
        ArrangeLayout();
    }
}

void TvlmDrovoraSetupForm::CheckBoxShowAlignmentClick()
{
    const bool on = PanelUnits->CheckBoxShowAlignment->isChecked();
    if (TRegForm)
        TRegForm->SetAlignmentMaximised(on);
    if (FormIndicatorRight) {
        if (on && !FormIndicatorRight->isVisible()) {
            FormIndicatorRight->PlaceOnScreen(Maximised ? 50 : 0, 0,
                                              QStringLiteral("Lane ") + QString::number(IndicatorLane));
            FormIndicatorRight->show();
        } else if (!on && FormIndicatorRight->isVisible()) {
            FormIndicatorRight->close();
        }
    }
    ArrangeLayout();
}

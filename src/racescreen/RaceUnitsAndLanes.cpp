// The race screen's lane units and what shows them: start-device, clock and
// RFID-unit pictures with their hints, the Ignore switch, the gate-sync
// indicator, the start marker, beam reports, the gates panel's lane pictures
// and lane boxes, the unit grid beside the race grid, the checkpoint status
// row, the unit clock synchronisation, the hub's GPS mark and the stadium grid.

#include "racescreen/RaceUnitsAndLanes.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "race/RaceEngine.h"
#include "race/RaceEngineRecords.h"
#include "race/UnitWarningIconPainter.h"
#include "racescreen/RaceGatesPanel.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/RaceLowerPanel.h"
#include "racescreen/RaceSourceStrip.h"
#include "racescreen/RaceStadiumPanel.h"
#include "racescreen/RaceTitleBar.h"
#include "racescreen/RaceUnitPanel.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "radio/UnitDataSyncTest.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "settings/SettingsPeripherals.h"
#include "settings/vlmSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLoggingCategory>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

Q_DECLARE_LOGGING_CATEGORY(lcRaceUnits)

namespace {

// The start-device and clock pictures are this picture of their state's skin.
constexpr int UnitSkinPicture = 18;

// A role entry that holds a unit with a serial.
bool holdsUnit(const s_unit_data *unit)
{
    // An entry can point to unit data whose serial is 0; that counts as an empty role.
    return unit && unit->serial != 0;
}

// Indexes outside the array give null, so callers can pass on the -1 of UnitGridLaneNumber, or n -
// 1 for a first lane, without testing it.
template <size_t N> s_unit_data *entryAt(const std::array<s_unit_data *, N> &list, int index)
{
    return index >= 0 && index < int(N) ? list[size_t(index)] : nullptr;
}

QPixmap gatePicture(int index)
{
    // Without the image list the result is a null pixmap, which the unit grid tests for before
    // drawing.
    return il && il->ButtonGates ? il->ButtonGates->GetBitmap(index) : QPixmap();
}

QPixmap skinPicture(int state)
{
    // The state number is itself the index into the skins. A state with no skin gives a null
    // pixmap instead of a read past the end.
    if (!il || state < 0 || state >= int(il->SmallStateButtons.size()) || !il->SmallStateButtons[size_t(state)])
        return QPixmap();
    return il->SmallStateButtons[size_t(state)]->GetBitmap(UnitSkinPicture);
}

// The hint builders give the title on the text's first line.
void splitHint(const QString &hint, QString &title, QString &text)
{
    SplitUnitHint(hint, title, text);
}

void setDefaultCursor(std::initializer_list<QWidget *> widgets)
{
    for (QWidget *w : widgets)
        w->setCursor(Qt::ArrowCursor);
}

} // namespace

RaceUnitsAndLanes::RaceUnitsAndLanes(RaceUnitsHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    // All lanes count as enabled until FillUnitGrid or CheckBoxEnabledClick takes over the state
    // of the boxes.
    LaneEnabled.fill(true);
}

void RaceUnitsAndLanes::CreateTimers()
{
    auto timer = [this](int ms, bool on, void (RaceUnitsAndLanes::*handler)()) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        connect(t, &QTimer::timeout, this, handler);
        if (on)
            t->start();
        return t;
    };
    SyncTimer = timer(50, false, &RaceUnitsAndLanes::SyncTimerTimer);
    // One shot, so that one StartUnitSync leads to one synchronisation. The 50 ms set here are
    // replaced by 100 ms when StartUnitSync runs.
    SyncTimer->setSingleShot(true);
    // This timer runs from the start, since it both shows and hides the indicator. The ten-second
    // timer below is left stopped and is started by this one's handler when a synchronisation is
    // seen.
    TimerGateSyncIndicator = timer(250, true, &RaceUnitsAndLanes::TimerGateSyncIndicatorTimer);
    TimerGateSyncTimeout = timer(10000, false, &RaceUnitsAndLanes::TimerGateSyncTimeoutTimer);
    TimerGunFlash = timer(1000, true, &RaceUnitsAndLanes::TimerGunFlashTimer);
}

void RaceUnitsAndLanes::ConnectHandlers()
{
    // The panels and the race grid must exist by now, as their widgets are used here without a
    // test.
    connect(m_host.GatesColumn(), &RaceGatesPanel::LaneEnabledClicked, this, &RaceUnitsAndLanes::CheckBoxEnabledClick);
    RaceUnitPanel *p = m_host.UnitStrip();
    connect(p->ButtonIgnore, &TClickImage::OnMouseDown, this,
            [this](Qt::MouseButton, int, int) { ButtonIgnoreMouseDown(); });
    connect(p->ButtonIgnore, &TClickImage::OnMouseUp, this,
            [this](Qt::MouseButton, int, int) { ButtonIgnoreMouseUp(); });
    // clicked is emitted for a user's click but not for setChecked, so setting this box from the
    // engine does not run the handler. The on-hold box below uses toggled, so the engine follows
    // that box however it is changed.
    connect(p->CheckBoxIgnore, &QCheckBox::clicked, this, &RaceUnitsAndLanes::CheckBoxIgnoreClick);
    connect(p->CheckBoxRaceOnHold, &QCheckBox::toggled, this, [this](bool on) { m_host.Engine().RaceOnHold = on; });
    for (TClickImage *w : {p->GateSync, p->LabelGateSync, p->LabelGateSync2})
        connect(w, &TClickImage::OnClick, this, &RaceUnitsAndLanes::GateSyncClick);
    for (TClickImage *w : p->RemoveButtons())
        connect(w, &TClickImage::OnClick, this, &RaceUnitsAndLanes::ButtonRemoveClick);
    // The lane-7 trigger picture restarts the synchronisation in every race type.
    connect(m_host.GatesColumn()->TriggerImages[7], &TClickImage::OnClick, this, &RaceUnitsAndLanes::LaneButtonClick);
    // The unit grid follows the race grid's rows, order and scrolling.
    TvlmRaceGridView *race = m_host.GridRegion()->RaceGrid;
    // Sorting, scrolling and a changed scroll range all run the same method, which copies the
    // whole state of the race grid, so the order in which these signals arrive does not matter.
    connect(race, &TvlmRaceGridView::RaceGridSorted, this, &RaceUnitsAndLanes::UnitGridFollowRaceGrid);
    connect(race->verticalScrollBar(), &QScrollBar::valueChanged, this, &RaceUnitsAndLanes::UnitGridFollowRaceGrid);
    connect(race->verticalScrollBar(), &QScrollBar::rangeChanged, this, &RaceUnitsAndLanes::UnitGridFollowRaceGrid);
    // The signals are taken from the model the race grid has at this moment, so the model must be
    // set before this method runs.
    if (QAbstractItemModel *rows = race->model()) {
        connect(rows, &QAbstractItemModel::rowsInserted, this, &RaceUnitsAndLanes::UnitGridFollowRaceGrid);
        connect(rows, &QAbstractItemModel::rowsRemoved, this, &RaceUnitsAndLanes::UnitGridFollowRaceGrid);
        connect(rows, &QAbstractItemModel::modelReset, this, &RaceUnitsAndLanes::UnitGridFollowRaceGrid);
        connect(rows, &QAbstractItemModel::layoutChanged, this, &RaceUnitsAndLanes::UnitGridFollowRaceGrid);
        // A changed cell may be the lane number that decides which unit a row shows. The row count
        // is the same, so a repaint is enough and nothing is copied.
        connect(rows, &QAbstractItemModel::dataChanged, this,
                [this] { m_host.GatesColumn()->UnitGrid->viewport()->update(); });
    }
}

bool RaceUnitsAndLanes::UnitPanelHoverEvent(QWidget *widget, bool entered)
{
    RaceUnitPanel *p = m_host.UnitStrip();
    // The sender is compared with each known picture in turn; a widget that is none of them gives
    // false, which tells the caller that the event was not for this class.
    bool unitPicture = widget == p->ButtonClockDevice;
    for (TClickImage *b : p->StartDeviceButtons())
        unitPicture = unitPicture || widget == b;
    for (TClickImage *b : p->ButtonRFIDDevices)
        unitPicture = unitPicture || widget == b;
    for (int i = 0; i < RaceGatesPanel::LaneSlots; ++i)
        unitPicture = unitPicture || widget == m_host.GatesColumn()->GateImages[size_t(i)] ||
                      (widget && widget == m_host.GatesColumn()->TriggerImages[size_t(i)]);
    // The first seven lamps are the checkpoints, the same seven that UpdateCheckpointPanel fills.
    const bool lamp = m_host.CheckpointRow()->CheckpointLamps.mid(0, 7).contains(widget);
    if (!unitPicture && !lamp)
        return false;
    if (!entered)
        m_host.HideUnitHints();
    else if (unitPicture)
        ButtonUnitMouseEnter(widget);
    else
        CPMouseEnter(widget);
    return true;
}

// ---- Start devices, clock and RFID units ------------------------------------

void RaceUnitsAndLanes::UpdateUnitButtons()
{
    TRaceEngine &e = m_host.Engine();
    RaceUnitPanel *p = m_host.UnitStrip();
    const auto buttons = p->StartDeviceButtons();
    const auto labels = p->StartDeviceLabels();
    const auto removes = p->RemoveButtons();
    const bool gated = IsGatedRaceType();
    bool starterShown = false;
    for (int i = 0; i < 3; ++i) {
        removes[size_t(i)]->hide();
        s_unit_data *unit = StartDeviceUnits[size_t(i)];
        // The third role is hidden in gated race types even when it holds a unit. The remove
        // picture is hidden for all three roles above.
        if (!holdsUnit(unit) || (i == 2 && gated)) {
            labels[size_t(i)]->hide();
            buttons[size_t(i)]->hide();
            continue;
        }
        // The state has to be brought up to date before it picks the skin two steps further down.
        UpdateUnitState(unit);
        // A race on hold flashes the two starters between grey and their state.
        const bool grey = i < 2 && p->CheckBoxRaceOnHold->isChecked() && !GunFlashPhase;
        QPixmap picture = skinPicture(grey ? int(UNIT_STATE_NOT_CONNECTED) : int(unit->state));
        if (vlmSharedRaceForm)
            UnitWarningIcons().DrawUnitWarningIcon(&picture, unit);
        ShowPicture(buttons[size_t(i)], picture);
        labels[size_t(i)]->show();
        buttons[size_t(i)]->show();
        starterShown = starterShown || i < 2;
    }

    s_unit_data *clock = ClockUnits[0];
    if (holdsUnit(clock)) {
        UpdateUnitState(clock);
        QPixmap picture = skinPicture(clock->state);
        if (vlmSharedRaceForm)
            UnitWarningIcons().DrawUnitWarningIcon(&picture, clock);
        ShowPicture(p->ButtonClockDevice, picture);
    }
    p->LabelClockDevice->setVisible(holdsUnit(clock));
    p->ButtonClockDevice->setVisible(holdsUnit(clock));

    bool readerShown = false;
    for (int i = 0; i < 4; ++i) {
        s_unit_data *unit = FinishRFIDUnits[size_t(i)];
        TClickImage *button = p->ButtonRFIDDevices[size_t(i)];
        if (!holdsUnit(unit)) {
            button->hide();
            continue;
        }
        UpdateUnitState(unit);
        // Readers use the gate pictures rather than the skins, so the GPS lock takes part in the
        // choice here.
        QPixmap picture = gatePicture(GetUnitStateImageIndex(unit->state, unit->gps_locked));
        if (vlmSharedRaceForm)
            UnitWarningIcons().DrawUnitWarningIcon(&picture, unit);
        ShowPicture(button, picture);
        button->show();
        readerShown = true;
    }
    p->LabelRFIDDevice->setVisible(readerShown);
    // The checkpoint units have no picture in this strip. Their state is refreshed here because
    // UpdateCheckpointPanel colours its lamps from it.
    for (int i = 0; i < 7; ++i)
        if (holdsUnit(CheckpointRFIDUnits[size_t(i)]))
            UpdateUnitState(CheckpointRFIDUnits[size_t(i)]);
    // The on-hold box concerns the starters alone, so it shows only when one of the first two
    // roles holds a unit.
    p->CheckBoxRaceOnHold->setVisible(starterShown);

    // The Ignore switch shows what the race engine holds.
    if (p->CheckBoxIgnore->isChecked() != e.IgnoreBoxChecked) {
        // The value comes from the engine, so the box must not announce it as a new change.
        const QSignalBlocker block(p->CheckBoxIgnore);
        p->CheckBoxIgnore->setChecked(e.IgnoreBoxChecked);
    }
    if (il && il->ButtonIgnoreSmall)
        il->ButtonIgnoreSmall->Draw(p->ButtonIgnore, e.IgnorePicture);

    DrawAntennaGPSButton();
}

void RaceUnitsAndLanes::ButtonUnitMouseEnter(QWidget *sender)
{
    RaceUnitPanel *p = m_host.UnitStrip();
    QString hint;
    // The groups are searched one after another until one matches. In each, the index of the
    // picture is also the index of its unit, apart from the trigger pictures.
    bool matched = false;
    const auto starters = p->StartDeviceButtons();
    for (int i = 0; i < 3 && !matched; ++i)
        if (sender == starters[size_t(i)]) {
            hint = GetStartDeviceHint(StartDeviceUnits[size_t(i)]);
            matched = true;
        }
    if (!matched && sender == p->ButtonClockDevice) {
        hint = GetClockHint(ClockUnits[0]);
        matched = true;
    }
    for (int i = 0; i < 4 && !matched; ++i)
        if (sender == p->ButtonRFIDDevices[size_t(i)]) {
            hint = GetRFIDUnitHint(FinishRFIDUnits[size_t(i)]);
            matched = true;
        }
    // Lane pictures depend on the race type: type 2 shows trigger pictures, the other types gate
    // pictures, so only one of the two sets is searched.
    const int type = m_host.Engine().RaceType();
    if (!matched && type == 2) {
        // Trigger picture p is the panel's picture of lane p + 1.
        for (int n = 0; n < int(TriggerUnits.size()) && !matched; ++n)
            if (sender == m_host.GatesColumn()->TriggerImages[size_t(n + 1)]) {
                hint = GetLaneUnitHint(n, TriggerUnits[size_t(n)]);
                matched = true;
            }
    }
    if (!matched && type != 2) {
        for (int n = 0; n < RaceGatesPanel::LaneSlots && !matched; ++n) {
            TClickImage *gate = m_host.GatesColumn()->GateImages[size_t(n)];
            if (sender != gate)
                continue;
            hint = GetGateUnitHint(n);
            matched = true;
            // A gate that needs aligning restarts the synchronisation when clicked.
            gate->disconnect(this);
            // The earlier connection was dropped just before, so hovering over the same gate
            // several times leaves one connection, and one click starts one synchronisation.
            if (NeedsAlignmentCheck(LaneGateUnits[size_t(n)])) {
                connect(gate, &TClickImage::OnClick, this, &RaceUnitsAndLanes::LaneButtonClick);
                gate->setCursor(Qt::PointingHandCursor);
            } else {
                gate->setCursor(Qt::ArrowCursor);
            }
        }
    }
    if (!matched)
        return;
    QString title, text;
    splitHint(hint, title, text);
    m_host.ShowUnitHint(sender, title, text);
}

void RaceUnitsAndLanes::ButtonRemoveClick()
{
    // The race screen removes no unit; the setup screen does.
}

// ---- The Ignore switch -------------------------------------------------------

void RaceUnitsAndLanes::CheckBoxIgnoreClick()
{
    TRaceEngine &e = m_host.Engine();
    // The box latches the switch: all three flags take its value, whereas the picture button sets
    // two of them for a press.
    e.IgnoreBoxChecked = m_host.UnitStrip()->CheckBoxIgnore->isChecked();
    e.IgnoreLaneUnits = e.IgnoreBoxChecked;
    e.IgnorePressed = e.IgnoreBoxChecked;
    m_host.UpdateRaceStatus();
    // The picture is chosen after UpdateRaceStatus, from the value that IgnoreLaneUnits holds by
    // then.
    e.IgnorePicture = e.IgnoreLaneUnits ? 1 : 0;
    if (il && il->ButtonIgnoreSmall)
        il->ButtonIgnoreSmall->Draw(m_host.UnitStrip()->ButtonIgnore, e.IgnorePicture);
    // Passing false redraws the lane pictures, which depend on IgnoreLaneUnits, and leaves the
    // lane boxes as they are.
    FillUnitGrid(false);
}

// Pressing the picture turns ignoring on at once. If units are ignored already, for instance
// through the box, the flags stay as they are and only the status and the pictures are refreshed.
void RaceUnitsAndLanes::ButtonIgnoreMouseDown()
{
    TRaceEngine &e = m_host.Engine();
    m_host.EndGridEditing();
    if (!e.IgnoreLaneUnits) {
        e.IgnoreLaneUnits = true;
        e.IgnorePressed = true;
        e.IgnorePicture = 1;
    }
    m_host.UpdateRaceStatus();
    FillUnitGrid(false);
}

void RaceUnitsAndLanes::ButtonIgnoreMouseUp()
{
    TRaceEngine &e = m_host.Engine();
    m_host.EndGridEditing();
    if (!e.IgnorePressed)
        return;
    // After the release the pressed flag is just what the box says, so a ticked box keeps it set.
    // IgnoreLaneUnits is not changed in this method; the picture goes back to 0 only if that flag
    // is already false.
    e.IgnorePressed = m_host.UnitStrip()->CheckBoxIgnore->isChecked();
    if (!e.IgnoreLaneUnits)
        e.IgnorePicture = 0;
    m_host.UpdateRaceStatus();
    FillUnitGrid(false);
}

// ---- Gate-sync indicator, start marker, beam reports ----------------------------

void RaceUnitsAndLanes::TimerGateSyncIndicatorTimer()
{
    RaceUnitPanel *p = m_host.UnitStrip();
    // No race is armed before the hub's clock is known: the user is told what
    // the race waits for.
    const bool hubClock = m_host.Engine().RaceSlots[RACE_CURRENT].state == RACE_STATE_SETUP && IsHubClockAwaited();
    p->LabelGateSync->setText(hubClock ? RaceUnitPanel::HubClockAwaitedText : RaceUnitPanel::GatesNotReadyText);
    if (m_host.Engine().UnitSyncActive || hubClock) {
        // The ten seconds start once per synchronisation. Without the test for the restart line
        // they would start again 250 ms after running out. Waiting for the hub's clock starts no
        // countdown, since a new synchronisation is not what the race waits for.
        if (!hubClock && !TimerGateSyncTimeout->isActive() && !p->LabelGateSync2->isVisible())
            TimerGateSyncTimeout->start();
        p->GateSync->show();
        p->LabelGateSync->show();
        return;
    }
    // Nothing is awaited any more: the restart offer, its countdown and the hand cursor are all
    // taken back, so the next synchronisation begins with a fresh ten seconds.
    p->GateSync->hide();
    p->LabelGateSync->hide();
    p->LabelGateSync2->hide();
    TimerGateSyncTimeout->stop();
    setDefaultCursor({p->GateSync, p->LabelGateSync, p->LabelGateSync2});
}

// Runs when a synchronisation has lasted ten seconds. The timer repeats, so it is stopped first;
// the restart line then appears, and the hand cursor marks all three widgets as clickable.
void RaceUnitsAndLanes::TimerGateSyncTimeoutTimer()
{
    RaceUnitPanel *p = m_host.UnitStrip();
    TimerGateSyncTimeout->stop();
    p->LabelGateSync2->show();
    for (QWidget *w : {static_cast<QWidget *>(p->GateSync), static_cast<QWidget *>(p->LabelGateSync),
                       static_cast<QWidget *>(p->LabelGateSync2)})
        w->setCursor(Qt::PointingHandCursor);
}

void RaceUnitsAndLanes::GateSyncClick()
{
    RaceUnitPanel *p = m_host.UnitStrip();
    // Only the restart line offers a restart.
    if (!p->LabelGateSync2->isVisible())
        return;
    // The offer is withdrawn before the new start, so the indicator timer finds the line hidden
    // and gives the new synchronisation its own ten seconds.
    p->LabelGateSync2->hide();
    TimerGateSyncTimeout->stop();
    setDefaultCursor({p->GateSync, p->LabelGateSync, p->LabelGateSync2});
    StartUnitSync();
}

// Restarts the synchronisation from a lane picture. Unlike GateSyncClick it does not ask whether
// the restart line shows, because the click comes from a gate that needed aligning or from trigger
// picture 7.
void RaceUnitsAndLanes::LaneButtonClick()
{
    RaceUnitPanel *p = m_host.UnitStrip();
    p->LabelGateSync2->hide();
    TimerGateSyncTimeout->stop();
    setDefaultCursor({p->GateSync, p->LabelGateSync, p->LabelGateSync2});
    // All gates lose their click handler and hand cursor, since the new synchronisation can change
    // which ones need aligning. ButtonUnitMouseEnter connects a gate again when it is hovered over
    // and still needs it.
    for (TClickImage *gate : m_host.GatesColumn()->GateImages) {
        if (!gate)
            continue;
        gate->disconnect(this);
        gate->setCursor(Qt::ArrowCursor);
    }
    StartUnitSync();
}

void RaceUnitsAndLanes::PlaceStartIndicator()
{
    RaceUnitPanel *p = m_host.UnitStrip();
    TClickImage *beside = nullptr;
    // Sources 2 and 4 put the marker at the first start device, 3 and 5 at the second. With any
    // other source the marker is hidden.
    switch (m_host.Engine().RaceSlots[RACE_CURRENT].start_source) {
    case 2:
    case 4:
        beside = p->ButtonTriggerDevice;
        break;
    case 3:
    case 5:
        beside = p->ButtonTriggerDevice2;
        break;
    default:
        break;
    }
    if (!beside) {
        p->ImageTriggered->hide();
        return;
    }
    // Placed after the panel's pending layout, which showing it may start.
    p->ImageTriggered->show();
    p->ImageTriggered->raise();
    // Activating the layout makes it place its widgets now; otherwise the position read below
    // could be the one from before a pending change.
    if (p->layout())
        p->layout()->activate();
    // Both heights are halved to line up the centres. For a picture at y 20 and 25 high, with a
    // mark 15 high, this gives 20 + 12 - 7 = 25.
    const QPoint top = beside->mapTo(p, QPoint(0, 0));
    p->ImageTriggered->move(p->ImageTriggered->x(), top.y() + beside->height() / 2 - p->ImageTriggered->height() / 2);
}

// Stores a beam report for each gate entry with this serial; the loop goes on after a match, so a
// unit that stands in several entries is updated in all of them.
void RaceUnitsAndLanes::SetGateAlignment(qint32 serial, quint16 value)
{
    for (s_unit_data *gate : LaneGateUnits) {
        if (!gate || gate->serial != serial)
            continue;
        // Only bits 4 to 7 of the value are kept, and the low half is set to 1. A value of 0xB3 is
        // stored as 0xB1 and logged, while 0xF3 becomes 0xF1 and is not.
        gate->beam_flags = quint8((value & 0xF0) | 0x01);
        if ((gate->beam_flags & 0xF0) != 0xF0 && vlmLog)
            vlmLog->LogAlignmentWarning(gate, gate->lane_order);
    }
    // The race grid shows the beams.
    if (m_host.GridRegion() && m_host.GridRegion()->RaceGrid)
        m_host.GridRegion()->RaceGrid->viewport()->update();
}

// ---- Panel layout and lane pictures ----------------------------------------------

void RaceUnitsAndLanes::LayoutUnitPanels()
{
    const int type = m_host.Engine().RaceType();
    bool gatesShown = false;
    // When the screen serves as a checkpoint neither gates nor stadium counts are shown, whatever
    // the race type; gatesShown stays false.
    if (TRegForm && TRegForm->UseRFIDRaceScreenAsCheckpoint) {
        for (QWidget *w : {static_cast<QWidget *>(m_host.StadiumCounts()),
                           static_cast<QWidget *>(m_host.GatesColumn()->LabelShowGates),
                           static_cast<QWidget *>(m_host.GatesColumn()->LabelHideGates)})
            w->hide();
    } else {
        m_host.GatesColumn()->LabelShowGates->hide();
        m_host.GatesColumn()->LabelHideGates->hide();
        switch (type) {
        case 5:
        case 6:
            m_host.StadiumCounts()->show();
            m_host.StadiumCounts()->raise();
            break;
        case 0:
        case 2:
        case 4:
            m_host.StadiumCounts()->hide();
            gatesShown = true;
            break;
        case 1:
            m_host.StadiumCounts()->hide();
            // This type shows the gates panel only if there are lanes and lane order 1 has a gate.
            gatesShown = m_host.Engine().GetLaneCount() != 0 && LaneGateUnits[1] != nullptr;
            break;
        default:
            m_host.StadiumCounts()->hide();
            break;
        }
    }
    // The layouts give the race grid the room the gates panel leaves.
    m_host.GatesColumn()->setVisible(gatesShown);
    // The panel was made visible just above, which has to come first: FillUnitGrid returns early
    // while the panel is hidden. The unit grid is only hidden here; a rebuild in FillUnitGrid
    // shows it.
    if (!gatesShown)
        m_host.GatesColumn()->UnitGrid->hide();
    else
        RefreshLanePictures();

    // The switch appears as soon as there is something to ignore: the gates, RFID in the settings,
    // or a single reader with a serial at the finish or a checkpoint.
    bool ignoreShown = gatesShown || (TRegForm && TRegForm->UseRFID);
    for (const s_unit_data *u : FinishRFIDUnits)
        ignoreShown = ignoreShown || holdsUnit(u);
    for (const s_unit_data *u : CheckpointRFIDUnits)
        ignoreShown = ignoreShown || holdsUnit(u);
    m_host.UnitStrip()->PanelIgnore->setVisible(ignoreShown);
}

void RaceUnitsAndLanes::RefreshLanePictures()
{
    FillUnitGrid(false);
}

// Redraws the lane pictures of the gates panel. With rebuild set it also reads the lane boxes anew
// from the unit states and fills the unit grid again with ticked boxes; without it the user's
// ticks are kept and only changed icons are repainted.
void RaceUnitsAndLanes::FillUnitGrid(bool rebuild)
{
    RaceGatesPanel *g = m_host.GatesColumn();
    // Lane boxes follow CURRENT's state: they switch lanes only before the start.
    for (QCheckBox *box : g->LaneEnabledBoxes)
        if (box)
            box->setEnabled(m_host.Engine().LaneBoxesEnabled);
    // The boxes were switched on or off before this test, so they are right when the panel is
    // shown later.
    if (!g->isVisible())
        return;

    const int type = m_host.Engine().RaceType();
    // positions is the number of places a race type can use and limit the last index shown. Type 0
    // with 8 lanes has limit 8: gate pictures 0 to 8, nine gates around eight lanes. Type 2 with 8
    // triggers has limit 7: pictures 0 to 7.
    int positions = 0;
    int limit = 0;
    switch (type) {
    case 0:
        positions = 20;
        limit = TRegForm->NumberOfLanes;
        break;
    case 1:
    case 3:
        positions = 4;
        limit = TRegForm->NGNumberOfLanes;
        break;
    case 2:
        positions = 19;
        limit = TRegForm->TriggerNumberOfLanes - 1;
        break;
    case 4:
        positions = 20;
        limit = TRegForm->SplitNumberOfLanes;
        break;
    default:
        break;
    }
    const bool triggers = type == 2;
    const int arraySize = triggers ? 19 : 20;
    // Index i of the lane labels, lines, trigger pictures and lane-trigger
    // boxes is the panel's lane i + 1; gate pictures and lane boxes are by lane.
    auto label = [g](int i) { return i < 19 ? g->LaneLabels[size_t(i + 1)] : nullptr; };
    // Lines exist for even indexes only, which are the panel's lanes 1, 3, 5 and so on. For the
    // other indexes the result is null, which setShown accepts.
    auto line = [g](int i) { return i < 19 && i % 2 == 0 ? g->LaneLines[size_t(i + 1)] : nullptr; };
    auto picture = [g, triggers](int i) -> TClickImage * {
        return triggers ? g->TriggerImages[size_t(i + 1)] : g->GateImages[size_t(i)];
    };
    auto background = [g, triggers](int i) -> QFrame * {
        return triggers ? g->TriggerBackgrounds[size_t(i + 1)] : g->GateBackgrounds[size_t(i)];
    };
    auto box = [g, triggers](int i) -> QCheckBox * {
        return triggers ? g->LaneTriggerBoxes[size_t(i)] : g->LaneEnabledBoxes[size_t(i)];
    };
    auto unitAt = [triggers](int i) { return triggers ? entryAt(TriggerUnits, i) : entryAt(LaneGateUnits, i); };
    auto setShown = [](QWidget *w, bool shown) {
        if (w)
            w->setVisible(shown);
    };

    // Triggers are numbered from 0 and gate lanes from 1, so the first label reads 0 in type 2 and
    // 1 otherwise.
    for (int i = 0; i < 19; ++i)
        label(i)->setText(QString::number(triggers ? i : i + 1));
    const bool firstShown = !(m_host.Engine().RaceRunning && !unitAt(0));
    setShown(line(0), firstShown);
    setShown(label(0), firstShown);

    const bool reverse = TRegForm->ReverseGateOrder;
    const int startLane = m_host.Engine().GetStartLane();
    for (int i = 0; i < positions; ++i) {
        if (i > limit) {
            setShown(line(i), false);
            setShown(label(i), false);
            setShown(picture(i), false);
            setShown(background(i), false);
            setShown(box(i), false);
            continue;
        }
        if (i < 19) {
            // Gate lanes have one label fewer than gates: with limit 8 the labels of indexes 0 to
            // 7 show, reading 1 to 8, while picture 8 is the gate after the last lane.
            const bool shown = triggers || i < limit;
            setShown(line(i), shown);
            setShown(label(i), shown);
        }
        setShown(picture(i), true);
        setShown(background(i), true);
        s_unit_data *unit = unitAt(i);
        if (triggers) {
            // The panel's own trigger boxes stay hidden. They still hold the state, which
            // UnitGridCheckBoxChange sets from the box in the unit grid.
            setShown(box(i), false);
        } else if (rebuild && box(i)) {
            QCheckBox *b = box(i);
            // A lane before the start lane or without a unit gets no box. CheckBoxEnabledClick
            // treats a hidden box as not ticked.
            if (i < startLane || !unit) {
                b->hide();
            } else {
                // The tick is derived from the unit's state here, so the signal is blocked;
                // otherwise a rebuild could look like a change made by the user.
                const QSignalBlocker block(b);
                b->setChecked(unit->state != UNIT_STATE_DISABLED);
                b->show();
                LaneEnabled[size_t(i)] = b->isChecked();
            }
        }
        if (unit) {
            UpdateUnitState(unit);
            // While units are ignored each lane shows the picture of an unconnected unit. The
            // unit's own state is not altered, so its picture returns when ignoring ends.
            const int index = m_host.Engine().IgnoreLaneUnits
                                  ? GetUnitStateImageIndex(UNIT_STATE_NOT_CONNECTED, unit->gps_locked)
                                  : GetUnitStateImageIndex(unit->state, unit->gps_locked);
            QPixmap pic = gatePicture(index);
            if (vlmSharedRaceForm) {
                // With reversed gate order the warning of gate 5 is worked out together with gate
                // 4, and is left out if gate 4 is missing. Gate 0 has no gate before it and takes
                // the plain call.
                if (!triggers && reverse && i > 0) {
                    if (s_unit_data *partner = unitAt(i - 1))
                        UnitWarningIcons().DrawUnitWarningIconFor(&pic, unit, partner);
                } else {
                    UnitWarningIcons().DrawUnitWarningIcon(&pic, unit);
                }
            }
            ShowPicture(picture(i), pic);
        } else {
            // A place within the limit but without a unit keeps its picture, drawn as picture 0.
            ShowPicture(picture(i), gatePicture(0));
        }
    }
    // Places the race type does not use are cleared too, as another type may have shown them: with
    // 4 positions that means indexes 4 to 19.
    for (int i = positions; i < arraySize; ++i) {
        setShown(line(i), false);
        setShown(label(i), false);
        setShown(picture(i), false);
        setShown(background(i), false);
        setShown(box(i), false);
    }
    // The pictures of the other kind stay hidden.
    for (int i = 0; i < RaceGatesPanel::LaneSlots; ++i) {
        setShown(triggers ? g->GateImages[size_t(i)] : g->TriggerImages[size_t(i)], false);
        setShown(triggers ? g->GateBackgrounds[size_t(i)] : g->TriggerBackgrounds[size_t(i)], false);
    }
    g->LabelGateSetupInfo->hide();

    // The unit grid.
    RaceUnitGrid *grid = g->UnitGrid;
    // Without a rebuild the rows and ticks stay, and RefreshIcons repaints only the icon cells
    // whose look is different.
    if (!rebuild) {
        grid->RefreshIcons();
    } else if (TvlmRaceGridView *race = m_host.VisibleRaceGrid()) {
        Q_UNUSED(race);
        // This removes the box items but keeps the rows, so HasBox is false for each row
        // afterwards.
        grid->clearContents();
        if (type == 0 || type == 2 || type == 4) {
            // The grid has to be shown before it follows the race grid, because
            // UnitGridFollowRaceGrid drops all rows of a hidden one.
            grid->show();
            UnitGridFollowRaceGrid();
            // UnitGridFollowRaceGrid gives boxes to newly added rows only. Rows that were there
            // before lost theirs above and get a ticked one here, from the start lane on.
            for (int row = 1; row <= grid->rowCount(); ++row)
                if (!grid->HasBox(row) && row >= startLane)
                    grid->SetBox(row, true);
        } else {
            grid->hide();
        }
    }
    DrawAntennaGPSButton();
}

// Puts the lane boxes into effect on the unit states. For the gate types all boxes are read again,
// whichever was clicked; for type 2 only the sender's trigger changes. Once CURRENT is past armed
// the click has no effect.
void RaceUnitsAndLanes::CheckBoxEnabledClick(QCheckBox *sender)
{
    if (m_host.Engine().RaceSlots[RACE_CURRENT].state > RACE_STATE_ARMED)
        return;
    RaceGatesPanel *g = m_host.GatesColumn();
    const int type = m_host.Engine().RaceType();
    if (type == 0 || type == 1 || type == 3 || type == 4) {
        // All gates are disabled first and the ticked lanes then switch theirs on. The other way
        // round, an unticked lane would turn off a gate that its ticked neighbour shares.
        for (s_unit_data *gate : LaneGateUnits)
            if (gate)
                gate->state = UNIT_STATE_DISABLED;
        for (int j = 1; j <= 19; ++j) {
            // A box the panel hides (no such lane) stays ticked but switches
            // nothing on, so that unticking every lane shown disables every gate.
            QCheckBox *box = g->LaneEnabledBoxes[size_t(j)];
            const bool ticked = box->isChecked() && !box->isHidden();
            LaneEnabled[size_t(j)] = ticked;
            if (!ticked)
                continue;
            // A lane uses the gate of its own number and the one before. Lane 3 enables gates 3
            // and 2, so gate 3 stays on while either lane 3 or lane 4 is ticked.
            for (int order : {j, j - 1})
                if (s_unit_data *gate = LaneGateUnits[size_t(order)])
                    gate->state = UNIT_STATE_CONNECTED;
        }
        // Connected gates show their reported state again.
        for (s_unit_data *gate : LaneGateUnits)
            if (gate && gate->state != UNIT_STATE_DISABLED)
                UpdateUnitState(gate);
        // The set of enabled gates may have changed, so their clocks are synchronised again. The
        // trigger branch below starts no synchronisation.
        StartUnitSync();
    } else if (type == 2) {
        for (int i = 0; i < int(g->LaneTriggerBoxes.size()); ++i) {
            if (g->LaneTriggerBoxes[size_t(i)] != sender)
                continue;
            LaneEnabled[size_t(i)] = sender->isChecked();
            // The box index equals the trigger's index, both counted from 0. An empty place just
            // records the tick in LaneEnabled.
            if (s_unit_data *trigger = entryAt(TriggerUnits, i))
                trigger->state = sender->isChecked() ? UNIT_STATE_CONNECTED : UNIT_STATE_DISABLED;
        }
    }
    // The new unit states show at once.
    for (QWidget *w :
         {static_cast<QWidget *>(m_host.GridRegion()->RaceGrid), static_cast<QWidget *>(m_host.GridRegion())}) {
        if (!w->isVisible())
            continue;
        w->hide();
        // Handling the pending events between hide and show makes the change take effect on the
        // screen. Queued events of other kinds run here too, so other handlers may be called
        // before RefreshLanePictures.
        QApplication::processEvents();
        w->show();
    }
    RefreshLanePictures();
}

// ---- The unit grid ---------------------------------------------------------------

int RaceUnitsAndLanes::UnitGridLaneNumber(int row) const
{
    const TvlmRaceGridView *race = m_host.MadeRaceGrid();
    if (!race || row < 1)
        return -1;
    bool ok = false;
    // Grid row r reads race row r - 1, column 2. The text " 7 " gives 7; an empty cell or other
    // text gives -1, which entryAt turns into no unit.
    const int n = race->CellText(2, row - 1).trimmed().toInt(&ok);
    return ok ? n : -1;
}

// Copies row count, sizes and scroll position from the race grid, so that each icon stays beside
// its race row. It changes only what differs in the rows, and can therefore be called for any
// signal of the race grid.
void RaceUnitsAndLanes::UnitGridFollowRaceGrid()
{
    RaceUnitGrid *grid = m_host.GatesColumn()->UnitGrid;
    TvlmRaceGridView *race = m_host.MadeRaceGrid();
    if (!race)
        return;
    // Hidden, it keeps no rows: a pack race's grid has a row per record, and
    // a box per row made tens of thousands of cells nobody sees (freeing them
    // held the screen as the next race came up). Shown, it follows again.
    if (grid->isHidden()) {
        if (grid->rowCount() > 0)
            grid->setRowCount(0);
        return;
    }
    const int rows = race->model() ? race->model()->rowCount() : 0;
    // Going from 5 to 8 rows adds boxes to rows 6 to 8 only, so the ticks in rows 1 to 5 survive.
    // When rows are removed the loop does not run.
    if (grid->rowCount() != rows) {
        const int startLane = m_host.Engine().GetStartLane();
        const int before = grid->rowCount();
        grid->setRowCount(rows);
        for (int row = before + 1; row <= rows; ++row)
            if (row >= startLane)
                grid->SetBox(row, true);
    }
    grid->setColumnWidth(0, RaceUnitGrid::BoxColumnWidth);
    // The icon column takes what the box column leaves, and never a negative width while the
    // viewport is still narrower than that.
    grid->setColumnWidth(1, std::max(0, grid->viewport()->width() - RaceUnitGrid::BoxColumnWidth));
    // The first data rows of both grids line up only if the headings are equally high.
    grid->horizontalHeader()->setFixedHeight(race->horizontalHeader()->height());
    // The race grid's rows all have its default height, so the unit grid
    // follows that height rather than row by row: setting every row's height
    // on each new record made long races slow (quadratic to build).
    const int rowHeight = race->verticalHeader()->defaultSectionSize();
    if (grid->verticalHeader()->defaultSectionSize() != rowHeight)
        grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    // The mode comes before the range and the value, because it decides whether these count rows
    // or pixels.
    grid->setVerticalScrollMode(race->verticalScrollMode());
    grid->verticalScrollBar()->setRange(race->verticalScrollBar()->minimum(), race->verticalScrollBar()->maximum());
    // The value is set after the range, since a scroll bar cuts a value off at its current limits.
    grid->verticalScrollBar()->setValue(race->verticalScrollBar()->value());
    // Rows now beside other race rows may stand for other lanes.
    grid->RefreshIcons();
}

// Works out which units a grid row stands for, draws their icons if there is a painter, and
// returns the look. Cells without icons return the default look with all marks at -1. Painting and
// RefreshIcons must both come through here, so that their looks can be compared.
UnitGridCellLook RaceUnitsAndLanes::UnitGridDrawCell(QPainter *painter, int col, int row, const QRect &rect)
{
    UnitGridCellLook look;
    const int type = m_host.Engine().RaceType();
    if (col != 1 || !(type == 0 || type == 2 || type == 4) || !m_host.VisibleRaceGrid())
        return look;
    const bool reverse = TRegForm->ReverseGateOrder;
    // Only type 0 has an icon in the heading, and it belongs to gate 0. For the other rows the
    // number is read from the race grid, not taken from the row, as the race grid may be sorted.
    const int n = row == 0 && type == 0 ? 0 : UnitGridLaneNumber(row);
    if (row == 0 && type != 0)
        return look;
    s_unit_data *first = nullptr;
    s_unit_data *second = nullptr;
    s_unit_data *partner = nullptr;
    int k = 0;
    if (type == 0) {
        first = entryAt(LaneGateUnits, n);
        if (reverse)
            partner = entryAt(LaneGateUnits, n - 1);
    } else if (type == 2) {
        first = entryAt(TriggerUnits, n);
    } else {
        // Here a lane has two gates: lane 3 gives k = 5, so the first icon is gate 5 and the
        // second gate 4. The test for n < 0 keeps rows without a lane number empty.
        k = 2 * n - 1;
        first = n < 0 ? nullptr : entryAt(LaneGateUnits, k);
        second = n < 0 ? nullptr : entryAt(LaneGateUnits, k - 1);
        if (reverse)
            partner = second;
    }
    if (!first)
        return look;
    const int pictureWidth = il && il->ButtonGates ? il->ButtonGates->Width : 32;
    const int pictureHeight = il && il->ButtonGates ? il->ButtonGates->Height : 25;
    // The icon is centred: a picture 32 wide in a cell 50 wide starts 25 - 16 = 9 pixels from the
    // left edge.
    const int x = rect.left() + rect.width() / 2 - pictureWidth / 2;
    int y = rect.top();
    if (type != 4) {
        y += rect.height() / 2 - pictureHeight / 2;
        std::tie(look.Marks[0], look.Marks[1]) = DrawUnitGridIcon(painter, first, partner, x, y, true);
        return look;
    }
    // Two half-size icons share the cell, the first at its top edge and the second at its bottom.
    // In a cell 36 high with pictures 25 high, the second starts at 36 - 12 = 24.
    std::tie(look.Marks[0], look.Marks[1]) = DrawUnitGridIcon(painter, first, partner, x, y, false);
    if (second)
        std::tie(look.Marks[2], look.Marks[3]) =
            DrawUnitGridIcon(painter, second, partner, x, y + rect.height() - pictureHeight / 2, false);
    return look;
}

// Draws one unit's icon with its warning and returns two marks: the index of the state picture and
// a key for the warning. The warning mark is 0 when there is no warning and -1 when there is no
// state picture; both marks are -1 without a unit. A null painter takes the same path to the same
// marks.
std::pair<qint64, qint64> RaceUnitsAndLanes::DrawUnitGridIcon(QPainter *painter, s_unit_data *unit,
                                                              s_unit_data *partner, int x, int y, bool fullSize)
{
    if (!unit)
        return {-1, -1};
    const int index = m_host.Engine().IgnoreLaneUnits ? 0 : GetUnitStateImageIndex(unit->state, unit->gps_locked);
    QPixmap icon = gatePicture(index);
    if (icon.isNull())
        return {index, -1};
    // Scaling is done only when something is drawn. The marks do not depend on it, so the frequent
    // calls without a painter skip the work.
    if (painter && !fullSize)
        icon = icon.scaled(icon.width() / 2, icon.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (painter)
        painter->drawPixmap(x, y, icon);
    // A unit without a partner is passed as its own partner. When a warning exists, its picture is
    // then read from UnitWarningIcon.
    if (!vlmSharedRaceForm || !UnitWarningIcons().GetUnitWarningIcon(unit, partner ? partner : unit))
        return {index, 0};
    QPixmap warning = UnitWarningIcons().UnitWarningIcon;
    if (warning.isNull())
        return {index, 0};
    // A pixmap keeps its cache key while its contents stay the same, so comparing two numbers
    // shows whether the warning changed.
    const std::pair<qint64, qint64> marks{index, warning.cacheKey()};
    if (!painter)
        return marks;
    if (fullSize) {
        painter->drawPixmap(x + 7, y + 7, warning);
    } else {
        // Icon and warning are both halved, and the offset with them: 7 pixels become 3.
        warning =
            warning.scaled(warning.width() / 2, warning.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        painter->drawPixmap(x + 3, y + 3, warning);
    }
    return marks;
}

// Finds the unit under the pointer and shows its hint, both through the host and as a tooltip. The
// index in HoveredUnitIndex keeps the many moves within one unit from building and showing the
// same hint again.
void RaceUnitsAndLanes::UnitGridMouseMove(int col, int row, bool upperHalf, const QRect &cellOnScreen)
{
    TvlmRaceGridView *race = m_host.VisibleRaceGrid();
    if (!race)
        return;
    const int type = m_host.Engine().RaceType();
    // One more than the race grid's rows, to count the heading as row 0.
    const int rows = race->model() ? race->model()->rowCount() + 1 : 0;
    int target = -1;
    QString hint;
    if (col >= 1 && row >= 0 && row < rows) {
        const int n = UnitGridLaneNumber(row);
        if (type == 0) {
            const int lane = row == 0 ? 0 : n;
            if (lane >= 0 && entryAt(LaneGateUnits, lane)) {
                target = lane;
                // The text is built only for a new unit; for the same one the method returns
                // further down before the text is needed.
                if (target != HoveredUnitIndex)
                    hint = GetGateUnitHint(lane);
            }
        } else if (type == 4) {
            if (row == 0)
                return;
            // The upper half of a cell hints the gate of the lower icon.
            const int k = upperHalf ? 2 * n - 2 : 2 * n - 1;
            // For lane 3 the upper half gives gate 4 and the lower half gate 5. A row without a
            // lane number has n = -1 and is kept out by the first test.
            if (n >= 0 && k >= 0 && entryAt(LaneGateUnits, k)) {
                target = k;
                if (target != HoveredUnitIndex)
                    hint = GetGateUnitHint(k);
            }
        } else if (row >= 1 && n >= 0) {
            if (s_unit_data *unit = entryAt(TriggerUnits, n)) {
                target = n;
                if (target != HoveredUnitIndex)
                    hint = GetLaneUnitHint(unit->lane_order, unit);
            }
        }
    }
    if (target < 0) {
        m_host.HideUnitHints();
        return;
    }
    if (target == HoveredUnitIndex)
        return;
    HoveredUnitIndex = target;
    QString title, text;
    splitHint(hint, title, text);
    m_host.ShowUnitHint(nullptr, title, text);
    // The text is escaped before the tags are added, so a < in a unit's name appears as itself and
    // is not read as markup.
    QString shown = text.trimmed().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    if (!title.isEmpty())
        shown = QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b><br>") + shown;
    // The tooltip opens at the cell's lower left corner, where it does not cover the icon, and may
    // stay for up to 50 seconds.
    QToolTip::showText(cellOnScreen.bottomLeft(), shown, m_host.GatesColumn()->UnitGrid, QRect(), 50000);
}

void RaceUnitsAndLanes::UnitGridMouseLeave()
{
    m_host.HideUnitHints();
    // Forgetting the unit lets its hint appear again when the pointer comes back to the same cell.
    HoveredUnitIndex = -1;
}

// Passes a tick in the unit grid on to the matching box of the gates panel, which holds the lane's
// state, and then runs the same handler as a click on that box. The row is translated through its
// lane number, so it works with a sorted race grid as well.
void RaceUnitsAndLanes::UnitGridCheckBoxChange(int col, int row, bool ticked)
{
    RaceUnitGrid *grid = m_host.GatesColumn()->UnitGrid;
    if (col != 0)
        return;
    // SetBox reports nothing to the host, so putting the tick back does not bring the code in here
    // again.
    if (m_host.Engine().RaceSlots[RACE_CURRENT].state > RACE_STATE_ARMED) {
        // Lanes change only before the start: the box goes back.
        grid->SetBox(row, !ticked);
        return;
    }
    if (!m_host.VisibleRaceGrid())
        return;
    const int n = UnitGridLaneNumber(row);
    const int type = m_host.Engine().RaceType();
    QList<QCheckBox *> boxes;
    if (type == 0 || type == 1 || type == 3) {
        // Lane boxes cover lanes 1 to 19 and trigger boxes 0 to 18. A row without a number gives
        // -1, adds no box and so changes nothing.
        if (n >= 1 && n <= 19)
            boxes << m_host.GatesColumn()->LaneEnabledBoxes[size_t(n)];
    } else if (type == 2) {
        if (n >= 0 && n <= 18)
            boxes << m_host.GatesColumn()->LaneTriggerBoxes[size_t(n)];
    } else if (type == 4) {
        // Lane n's two gates are lane orders 2n - 2 and 2n - 1: the lane box
        // 2n - 1 enables both, and nothing else.
        if (n >= 1 && 2 * n - 1 <= 19)
            boxes << m_host.GatesColumn()->LaneEnabledBoxes[size_t(2 * n - 1)];
    }
    for (QCheckBox *box : boxes) {
        if (!box || box->isChecked() == ticked)
            continue;
        // setChecked emits no clicked signal, so the handler is called directly. A box that
        // already has the wanted state was skipped, which avoids a needless new synchronisation.
        box->setChecked(ticked);
        CheckBoxEnabledClick(box);
    }
}

// ---- Checkpoint status row ---------------------------------------------------------

void RaceUnitsAndLanes::RefreshCheckpointPanel()
{
    // Without a hovered lamp the row is redrawn and no hint is shown.
    UpdateCheckpointPanel(nullptr);
}

void RaceUnitsAndLanes::CPMouseEnter(QWidget *sender)
{
    UpdateCheckpointPanel(sender);
}

// Brings lamps, counts and caption of the checkpoint row up to date, and shows a hint if one of
// the lamps is hovered over. Checkpoint type 0 takes its data from the engine's checkpoints, type
// 1 from the RFID units. With any other type no lamp is touched and the caption and source panel
// are hidden.
void RaceUnitsAndLanes::UpdateCheckpointPanel(QWidget *hovered)
{
    TRaceEngine &e = m_host.Engine();
    RaceLowerPanel *l = m_host.CheckpointRow();
    const bool inOut = TRegForm->RFIDInOutCount;
    l->PanelCPFinish->setVisible(inOut);
    l->CheckpointInLabels[0]->setVisible(inOut);
    l->CheckpointOutLabels[0]->setVisible(inOut);
    l->CheckpointInLabels[0]->setText(QString::number(e.InOut.in[0]));
    l->CheckpointOutLabels[0]->setText(QString::number(e.InOut.out[0]));

    auto colour = [](QWidget *lamp, const QColor &c) {
        // A plain widget paints the Window colour of its palette only when it fills its own
        // background.
        lamp->setAutoFillBackground(true);
        QPalette pal = lamp->palette();
        pal.setColor(QPalette::Window, c);
        lamp->setPalette(pal);
    };
    // Index 0 of the in and out counts is the finish, so checkpoint r uses entry r + 1. Texts are
    // set only for columns that are shown.
    auto showColumn = [&](int r, bool shown) {
        l->CheckpointLamps[r]->setVisible(shown);
        l->CheckpointPanels[r]->setVisible(shown);
        l->CheckpointInLabels[r + 1]->setVisible(shown && inOut);
        l->CheckpointOutLabels[r + 1]->setVisible(shown && inOut);
        if (shown) {
            l->CheckpointInLabels[r + 1]->setText(QString::number(e.InOut.in[size_t(r + 1)]));
            l->CheckpointOutLabels[r + 1]->setText(QString::number(e.InOut.out[size_t(r + 1)]));
        }
    };
    auto hideAll = [&] {
        for (int r = 0; r < 7; ++r)
            showColumn(r, false);
        l->LabelSourceTabs->hide();
        l->PanelSource->hide();
    };

    bool anyShown = false;
    bool stop = false;
    if (TRegForm->RFIDCheckpointType == 0) {
        if (TRegForm->UseRFIDRaceScreenAsCheckpoint) {
            hideAll();
            return; // the caption keeps its state and the filter is not reset
        }
        for (int r = 0; r < 7; ++r) {
            const s_checkpoint &cp = e.Checkpoints[size_t(r)];
            showColumn(r, cp.in_use);
            if (!cp.in_use)
                continue;
            anyShown = true;
            // Racing is tested first, so a checkpoint that is racing is dark green whether or not
            // its time is synced. Bright green means synced and red not yet.
            colour(l->CheckpointLamps[r], cp.racing        ? QColor(0, 128, 0)
                                          : cp.time_synced ? QColor(0, 255, 0)
                                                           : QColor(255, 0, 0));
            if (hovered != l->CheckpointLamps[r])
                continue;
            QString text = cp.name + QLatin1Char('\n');
            if (!cp.race_id.isEmpty())
                text += cp.race_id + QLatin1Char('\n');
            if (!cp.description.isEmpty())
                text += cp.description + QLatin1Char('\n');
            text += QStringLiteral("Status: ") + (cp.racing        ? QStringLiteral("Racing")
                                                  : cp.time_synced ? QStringLiteral("Ready")
                                                                   : QStringLiteral("Syncing"));
            if (cp.reception != 101)
                text += QStringLiteral("\nReception: ") + QString::number(cp.reception) + QStringLiteral("%\n");
            text += QLatin1Char('\n');
            m_host.ShowUnitHint(hovered, QStringLiteral("Checkpoint ") + QString::number(r + 1), text);
        }
    } else if (TRegForm->RFIDCheckpointType == 1) {
        if (TRegForm->RFIDCheckpoints == 0) {
            hideAll();
            stop = true;
        } else {
            for (int r = 0; r < 7; ++r) {
                s_unit_data *unit = CheckpointRFIDUnits[size_t(r)];
                showColumn(r, unit != nullptr);
                if (!unit)
                    continue;
                anyShown = true;
                static const QColor byPicture[4] = {QColor(192, 192, 192), QColor(0, 255, 0), QColor(255, 165, 0),
                                                    QColor(255, 0, 0)};
                // The GPS lock is passed as 0, so the colour depends on the state alone. An index
                // outside 0 to 3 leaves the lamp in its last colour.
                const int index = GetUnitStateImageIndex(unit->state, 0);
                if (index >= 0 && index < 4)
                    colour(l->CheckpointLamps[r], byPicture[index]);
                if (hovered == l->CheckpointLamps[r]) {
                    QString title, text;
                    splitHint(GetRFIDUnitHint(unit), title, text);
                    m_host.ShowUnitHint(hovered, title, text);
                }
            }
        }
    }
    if (!stop) {
        l->LabelSourceTabs->setVisible(anyShown);
        l->PanelSource->setVisible(anyShown);
    }
    // isVisibleTo asks whether the panel would show if the row itself were shown, so merely hiding
    // the whole row does not reset the filter.
    if (!l->PanelSource->isVisibleTo(l)) {
        // No source stays filtered out while the filter cannot be seen.
        bool changed = false;
        for (const s_source_filter &f : l->PanelSource->SourceFilters)
            if (f.box && f.box->checkState() != Qt::Checked) {
                f.box->setCheckState(Qt::Checked);
                changed = true;
            }
        // The rows are filtered once, after all boxes are ticked, and not while the consolidated
        // view is shown.
        if (changed && !m_host.ConsolidatedShown())
            m_host.FilterRaceGridRows();
    }
}

// ---- Unit clock synchronisation and the gun flash ----------------------------------

void RaceUnitsAndLanes::StartUnitSync()
{
    TRaceEngine &e = m_host.Engine();
    // A synchronisation still running gives up at its next check; the new
    // one starts when the one-shot fires.
    UnitSyncRunning = false;
    // Starting the one-shot anew puts off a start that is still pending: two calls within 100 ms
    // lead to one synchronisation, 100 ms after the second.
    SyncTimer->stop();
    SyncTimer->setInterval(100);
    SyncTimer->start();
    // Set now rather than when the one-shot fires, so that the indicator already reports the
    // synchronisation during the 100 ms before it.
    e.UnitSyncActive = true;
    e.LastSyncSeen = PlatformClock::now();
    m_host.WatchStartupSync();
    qCInfo(lcRaceUnits) << "unit synchronisation started";
}

void RaceUnitsAndLanes::SyncTimerTimer()
{
    TRaceEngine &e = m_host.Engine();
    SyncTimer->stop();
    const quint8 state = e.RaceSlots[RACE_CURRENT].state;
    // A race past armed is left alone, as a synchronisation would disturb its states. A recovered
    // race is the exception: it may be past armed and still has its clocks synchronised.
    if (m_host.RecoveredRace() || state <= RACE_STATE_ARMED) {
        // CURRENT and NEXT go back to setup, so neither stays armed on clocks that are about to
        // change.
        if (!m_host.RecoveredRace()) {
            e.RaceSlots[RACE_CURRENT].state = RACE_STATE_SETUP;
            e.RaceSlots[RACE_NEXT].state = RACE_STATE_SETUP;
        }
        SyncUnitClocks(LaneGateUnits, e.GetLaneCount(), e.GetStartLane(), UnitSyncRunning);
    }
    // A race restored from the recovery file keeps its states through this
    // synchronisation only.
    m_host.EndRecoveredRace();
}

void RaceUnitsAndLanes::TimerGunFlashTimer()
{
    // The phase flips all the time, whether or not a race is on hold; UpdateUnitButtons looks at
    // it only while the on-hold box is ticked.
    GunFlashPhase = !GunFlashPhase;
}

// ---- The hub's GPS mark ---------------------------------------------------------

void RaceUnitsAndLanes::DrawAntennaGPSButton()
{
    // The state machine can ask before the title bar exists; there is then nothing to draw on.
    if (!m_host.AntennaBar())
        return;
    QPixmap warning;
    if (vlmSharedRaceForm && UnitWarningIcons().GetUnitWarningIcon(&HubUnit, &HubUnit))
        warning = UnitWarningIcons().UnitWarningIcon;
    // The state machine asks four times a second: the mark is drawn again
    // only when the hub's warning changed.
    QLabel *button = m_host.AntennaBar()->ButtonAntennaGPS;
    // No warning counts as look 0, any other look is the key of the warning picture.
    const qint64 look = warning.isNull() ? 0 : warning.cacheKey();
    // The first test catches a changed warning. The second catches a picture that someone else put
    // on the button since, in which case the mark is drawn again although the warning is the same.
    if (look == m_antennaMarkLook && button->pixmap().cacheKey() == m_antennaMarkShown)
        return;
    // The mark takes the size of the indicator pictures, or 15 by 15 while that list is not there.
    const QSize size =
        il && il->LowIndicators ? QSize(il->LowIndicators->Width, il->LowIndicators->Height) : QSize(15, 15);
    QPixmap mark(size);
    mark.fill(QColor(21, 99, 156));
    if (!warning.isNull()) {
        QPainter painter(&mark);
        painter.drawPixmap(0, 0, warning);
    }
    ShowPicture(button, mark);
    m_antennaMarkLook = look;
    // Read back from the button after the picture is set, because it is the button's pixmap that
    // the next call compares.
    m_antennaMarkShown = button->pixmap().cacheKey();
}

// ---- Stadium panel ---------------------------------------------------------------

void RaceUnitsAndLanes::BuildStadiumGrid()
{
    TRaceEngine &e = m_host.Engine();
    const int type = e.RaceType();
    if (type != 5 && type != 6)
        return;
    // The grids and the engine's sections are emptied together, since both are filled again below;
    // the counts of all clubs start from 0.
    m_host.StadiumCounts()->ResetGrids();
    e.StadiumSections.clear();

    QStringList clubs;
    if (vlmMemberDataForm) {
        // Collects each club once, in the order of the member list. Entries for which GetMember
        // gives null are passed over.
        for (int i = 0; i < int(vlmMemberDataForm->MemberList.size()); ++i)
            if (const s_member_data_ptr m = vlmMemberDataForm->GetMember(i); m && !clubs.contains(m->club))
                clubs << m->club;
    }
    const std::array<QString, 3> names{TRegForm->StadiumScannerDescription1, TRegForm->StadiumScannerDescription2,
                                       TRegForm->StadiumScannerDescription3};
    const std::array<bool, 3> ins{TRegForm->StadiumScannerIO1, TRegForm->StadiumScannerIO2,
                                  TRegForm->StadiumScannerIO3};
    int number = 0;
    for (int r = 1; r <= 3; ++r) {
        if (!vlmSettingsForm || !vlmSettingsForm->Peripherals->IsLongRangeReaderOpen(r))
            continue;
        // With reader 1 closed and 2 and 3 open, reader 2 becomes source 1 and reader 3 source 2.
        // Name and direction still come from the reader's own number through r - 1.
        ++number; // sources count the open readers only
        s_stadium_section section;
        section.name = names[size_t(r - 1)];
        // Each section gets a count for each club, even for clubs that nobody has passed with yet.
        for (const QString &club : clubs)
            section.counts << s_stadium_count{club, 0, ins[size_t(r - 1)], number};
        e.StadiumSections << section;
    }
    // Called after the loop, when the sections are complete. With no reader open the list is
    // empty.
    m_host.StadiumCounts()->ShowSections();
}

void RaceUnitsAndLanes::UpdateStadiumGrid()
{
    // Only the numbers are refreshed; the rows and sections are those of the last
    // BuildStadiumGrid, so that has to run first.
    const TRaceEngine &e = m_host.Engine();
    m_host.StadiumCounts()->ShowCounts(e.StadiumCountTexts(), e.StadiumTotal());
}

// The setup screen's options and the layout of each race type: the hub
// button, the clock, the readers' antennas and tag filter, the RFID units and
// checkpoints, and which panels, combos and captions belong to a race type.

#include "core/IndicatorRight.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"
#include "race/RaceHubExchanges.h"
#include "race/UnitWarningIconPainter.h"
#include "racescreen/vlmClockInterface.h"
#include "racescreen/vlmClockInterfaceOld.h"
#include "racescreen/vlmDrovora.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "settings/SettingsPeripherals.h"
#include "settings/vlmSettings.h"
#include "setup/PeripheralPanel.h"
#include "setup/SetupLaneModel.h"
#include "setup/SetupLanePanel.h"
#include "setup/SetupStartDevicePanel.h"
#include "setup/SetupSystemButtons.h"
#include "setup/vlmDrovoraSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStackedWidget>
#include <QTabBar>

namespace {

// Without the settings object the layout counts as type 0.
int raceType()
{
    return TRegForm ? TRegForm->RFIDLayout : 0;
}

// The blocker holds back the toggled signal that setChecked would send, so a box can be brought
// into line from code without running whatever listens to it.
void setChecked(QAbstractButton *box, bool on)
{
    const QSignalBlocker block(box);
    box->setChecked(on);
}

// The last argument is an index, not the number shown: 1 to 14 with item 3 selects "4". An index
// past the end is cut to the last entry, and a negative one becomes -1, which leaves nothing
// selected. Signals are blocked because clearing and filling both move the current index.
void refill(QComboBox *box, int first, int last, int item)
{
    const QSignalBlocker block(box);
    box->clear();
    for (int n = first; n <= last; ++n)
        box->addItem(QString::number(n));
    box->setCurrentIndex(qBound(-1, item, box->count() - 1));
}

// Only the texts change; the number of entries and the selected index stay. Fourteen entries with
// first 0 read 0 to 13.
void renumber(QComboBox *box, int first)
{
    for (int n = 0; n < box->count(); ++n)
        box->setItemText(n, QString::number(first + n));
}

} // namespace

// ---------------------------------------------------------------------------
// Hub button

void TvlmDrovoraSetupForm::DrawHubButton()
{
    if (!il)
        return;
    TImageList *list = il->ButtonSystemHubDisconnected;
    // The GPS state is looked at only while a radio is detected, so a lock left over in HubUnit
    // can't make a lost hub look connected.
    if (TSerial && TSerial->IsRadioDetected())
        list = HubUnit.gps_locked ? il->ButtonSystemHubGPSConnected : il->ButtonSystemHubConnected;
    list->Draw(PanelSystemButtons->ButtonAntenna, HubButtonPressed ? 1 : 0);
    PanelSystemButtons->ButtonAntenna->setProperty("picture", list->Name);
    DrawHubGPSIndicator();
}

// The picture is built up in layers: background, indicator, then the hub's warning icon. The order
// matters, as each layer covers the one before.
void TvlmDrovoraSetupForm::DrawHubGPSIndicator()
{
    TClickImage *gps = PanelSystemButtons->ButtonAntennaGPS;
    QPixmap bitmap(15, 15);
    // The two notations run in opposite byte order: 0x9C6315 has blue first, so red is 0x15, green
    // 0x63 and blue 0x9C.
    bitmap.fill(QColor(0x15, 0x63, 0x9C)); // the colour 0x9C6315 of the hub's picture
    if (il) {
        const QPixmap indicator = il->LowIndicators->GetBitmap(1);
        if (!indicator.isNull()) {
            // The painter ends with this block. A pixmap takes one active painter at a time, so it
            // has to let go of the bitmap before the warning icon is drawn on it.
            QPainter p(&bitmap);
            p.drawPixmap(0, 0, indicator);
        }
    }
    if (vlmSharedRaceForm)
        UnitWarningIcons().DrawUnitWarningIconAt(&bitmap, &HubUnit, 0, 0);
    gps->setPixmap(bitmap);
}

// The pressed state is kept in a member and not just drawn, because the timer redraws the button
// too and would otherwise show it released while the mouse is still down.
void TvlmDrovoraSetupForm::ButtonAntennaMouseDown()
{
    HubButtonPressed = true;
    DrawHubButton();
}

void TvlmDrovoraSetupForm::ButtonAntennaMouseUp()
{
    HubButtonPressed = false;
    DrawHubButton();
}

void TvlmDrovoraSetupForm::TimerAntennaTimer()
{
    // Nothing is drawn while the screen is hidden.
    if (isVisible())
        DrawHubButton();
}

void TvlmDrovoraSetupForm::ButtonAntennaClick()
{
    if (!TSerial || !TRegForm)
        return;
    TClickImage *button = PanelSystemButtons->ButtonAntenna;
    // The button stays disabled during the port search, so a second click can't start another. No
    // path after this point returns early, which is what guarantees that it is enabled again at
    // the end.
    button->setEnabled(false);
    TSerial->SelectPort(false, true, 38400);
    // The port is kept open only when a radio answered; then the hub is pinged over it. Otherwise
    // it is closed.
    if (TSerial->IsRadioDetected())
        TSerial->PingHub();
    else
        TSerial->Close();
    TRegForm->SetSerialPort(TSerial->GetPortNumber());
    RefreshHubUpdateButton();
    if (vlmSharedRaceForm) {
        RaceHubExchanges().SendRaceStop(0, 1);
        RaceHubExchanges().SendRaceStop(0, 0);
    }
    button->setEnabled(true);
}

// ---------------------------------------------------------------------------
// Clock

void TvlmDrovoraSetupForm::ButtonBrightnessClick()
{
    const int level = ScrollBoxPeripherals->TrackBarBrightness->value();
    // Just one clock window gets the level, chosen by the setting. If the chosen window doesn't
    // exist, the other is not used in its place. Without settings the newer one is taken.
    if (TRegForm && TRegForm->UseOldClock) {
        if (vlmClockInterfaceOldForm)
            vlmClockInterfaceOldForm->SendBrightness(level);
    } else if (vlmClockInterfaceForm) {
        vlmClockInterfaceForm->SendBrightness(level);
    }
    // The radio copy goes out whichever clock window was chosen above.
    if (vlmSettingsForm)
        vlmSettingsForm->Peripherals->SendClockBrightnessByRadio(level);
}

// The same pair of buttons exists on the peripheral panel and on the start device panel. The
// clicked button only tells which choice was made; all four are then set from it, so both panels
// agree. Any sender other than the two winner buttons counts as mirroring the race. The choice is
// stored as 1 for winner and 0 for mirror.
void TvlmDrovoraSetupForm::RadioButtonClockClick(QRadioButton *sender)
{
    TPeripheralPanel *p = ScrollBoxPeripherals;
    TSetupStartDevicePanel *s = PanelStartDevices;
    const bool winner = sender == p->RadioButtonClockShowWinner || sender == s->RadioButtonClockShowWinner2;
    setChecked(p->RadioButtonClockShowWinner, winner);
    setChecked(s->RadioButtonClockShowWinner2, winner);
    setChecked(p->RadioButtonClockMirrorRace, !winner);
    setChecked(s->RadioButtonClockMirrorRace2, !winner);
    if (TRegForm)
        TRegForm->SetClockBehaviour(winner ? 1 : 0);
}

// Works like RadioButtonClockClick: four buttons on two panels follow one choice, stored as 1 for
// MMSSSS and 0 for HHMMSS.
void TvlmDrovoraSetupForm::RadioButtonClockFormatClick(QRadioButton *sender)
{
    TPeripheralPanel *p = ScrollBoxPeripherals;
    TSetupStartDevicePanel *s = PanelStartDevices;
    const bool mmss = sender == p->RadioButtonClockFormatMMSSSS || sender == s->RadioButtonClockFormatMMSSSS2;
    setChecked(p->RadioButtonClockFormatMMSSSS, mmss);
    setChecked(s->RadioButtonClockFormatMMSSSS2, mmss);
    setChecked(p->RadioButtonClockFormatHHMMSS, !mmss);
    setChecked(s->RadioButtonClockFormatHHMMSS2, !mmss);
    if (TRegForm)
        TRegForm->SetClockFormat(mmss ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Readers

void TvlmDrovoraSetupForm::CheckBoxClick()
{
    // The shown screen's boxes are the ones the user just ticked.
    TPeripheralPanel *settings = vlmSettingsForm ? vlmSettingsForm->PeripheralPanel : nullptr;
    TPeripheralPanel *source = settings && vlmSettingsForm->isVisible() ? settings : ScrollBoxPeripherals;
    // The four states are copied before any panel is written, so every panel gets the same set
    // whatever the order of the loop.
    std::array<bool, 4> on{};
    for (int n = 0; n < 4; ++n)
        on[size_t(n)] = source->AntennaBoxes[size_t(n)]->isChecked();
    for (TPeripheralPanel *p : TPeripheralPanel::All()) {
        for (int n = 0; n < 4; ++n)
            setChecked(p->AntennaBoxes[size_t(n)], on[size_t(n)]);
    }
    // The panels have been brought into line by now; without settings only the storing is left
    // out.
    if (!TRegForm)
        return;
    TRegForm->SetRFIDAntenna1(on[0]);
    TRegForm->SetRFIDAntenna2(on[1]);
    TRegForm->SetRFIDAntenna3(on[2]);
    TRegForm->SetRFIDAntenna4(on[3]);
}

// The settings screen's peripherals object does the work and is handed this screen's box to read.
// The panels are synchronised afterwards, so that they show the outcome. Without the settings
// screen only the synchronising is done.
void TvlmDrovoraSetupForm::CheckBoxClockClick()
{
    if (vlmSettingsForm)
        vlmSettingsForm->Peripherals->CheckBoxClockClick(ScrollBoxPeripherals->CheckBoxClock);
    SyncPeripheralPanels();
}

// Takes the same route as CheckBoxClockClick, and needs the same order.
void TvlmDrovoraSetupForm::CheckBoxRFIDClick()
{
    if (vlmSettingsForm)
        vlmSettingsForm->Peripherals->CheckBoxRFIDClick(ScrollBoxPeripherals->CheckBoxRFID);
    SyncPeripheralPanels();
}

// Again the settings screen acts first and the panels follow.
void TvlmDrovoraSetupForm::CheckBoxUseRFIDClick()
{
    if (vlmSettingsForm)
        vlmSettingsForm->Peripherals->CheckBoxUseRFIDClick(ScrollBoxPeripherals->CheckBoxUseRFID);
    SyncPeripheralPanels();
}

// The mode is stored as 2 for manual, 1 for members and 0 for everything else, which includes the
// case where no button is checked.
void TvlmDrovoraSetupForm::RadioButtonRFIDClick()
{
    TPeripheralPanel *p = ScrollBoxPeripherals;
    if (!TRegForm)
        return;
    if (p->RadioButtonRFIDManual->isChecked())
        TRegForm->SetRFIDTagRead(2);
    else if (p->RadioButtonRFIDMembers->isChecked())
        TRegForm->SetRFIDTagRead(1);
    else
        TRegForm->SetRFIDTagRead(0);
}

// Bound to textEdited, so it runs for the user's typing and not when code fills the field.
void TvlmDrovoraSetupForm::EditRFIDManualChange()
{
    if (TRegForm)
        TRegForm->SetRFIDTagReadManualString(ScrollBoxPeripherals->EditRFIDManual->text());
}

void TvlmDrovoraSetupForm::CheckBoxOneLapOnlyClick()
{
    if (TRegForm)
        TRegForm->SetRFIDOneLapOnly(ScrollBoxPeripherals->CheckBoxOneLapOnly->isChecked());
}

void TvlmDrovoraSetupForm::ComboBoxRFIDSerialTimeoutChange()
{
    // The combo's index looks up the time-out in the table. No selection (-1) or an index past the
    // table falls back to the first value.
    const int item = ScrollBoxPeripherals->ComboBoxRFIDSerialTimeout->currentIndex();
    const int ms = item >= 1 && item < int(RFIDSerialTimeoutValues.size()) ? RFIDSerialTimeoutValues[size_t(item)]
                                                                           : RFIDSerialTimeoutValues[0];
    if (TRegForm)
        TRegForm->SetRFIDSerialTimeout(ms);
    // Every 2.4 GHz RFID unit is sent its time-out again.
    for (s_unit_data &u : UnitTable) {
        if (u.type == UNIT_TYPE_RFID)
            u.flags &= ~UNIT_FLAG_RFID_TIMEOUT;
    }
}

// ---------------------------------------------------------------------------
// RFID units and checkpoints

void TvlmDrovoraSetupForm::ComboBoxRFIDDeviceCountChange()
{
    // The index is itself the unit count, so the first entry stands for 0 units. It must be stored
    // before the layout runs, because the layout reads it to decide which unit buttons to show and
    // which units to move to checkpoints.
    if (TRegForm)
        TRegForm->SetRFIDUnitCount(PanelStartDevices->ComboBoxRFIDDeviceCount->currentIndex());
    ApplyRaceTypeLayout();
}

void TvlmDrovoraSetupForm::CheckBoxOnTagClick()
{
    // While options are being loaded the boxes don't yet hold the user's choice, so nothing is
    // stored and no unit flag is touched.
    if (LoadingOptions || !TRegForm)
        return;
    TRegForm->SetRFIDBeepOnTagRead(PanelStartDevices->CheckBoxBeepOnTag->isChecked());
    TRegForm->SetRFIDFlashOnTagRead(PanelStartDevices->CheckBoxFlashOnTag->isChecked());
    // Places in both arrays may be empty. Finish and checkpoint units are treated alike, as the
    // two settings apply to both.
    for (s_unit_data *u : FinishRFIDUnits) {
        if (u)
            u->flags &= ~UNIT_FLAG_RFID_FEEDBACK;
    }
    for (s_unit_data *u : CheckpointRFIDUnits) {
        if (u)
            u->flags &= ~UNIT_FLAG_RFID_FEEDBACK;
    }
}

void TvlmDrovoraSetupForm::TabControlCheckpointsChange()
{
    // The page stack fits itself to the page shown.
    TPeripheralPanel *p = ScrollBoxPeripherals;
    const int tab = p->TabControlCheckpoints->currentIndex();
    // The tab index serves as page index and as the stored checkpoint type, so anything but 0 or
    // 1, such as -1 for no tab, is dropped before it reaches either.
    if (tab != 0 && tab != 1)
        return;
    p->CheckpointPages->setCurrentIndex(tab);
    if (TRegForm)
        TRegForm->SetRFIDCheckpointType(tab);
}

// The row number, counted from 0, is also the checkpoint's number in the settings. Some rows may
// have no name field, hence the null check.
void TvlmDrovoraSetupForm::EditRFIDCheckpointChange(int n)
{
    const TPeripheralPanel::s_checkpoint_row &row = ScrollBoxPeripherals->CheckpointRows[size_t(n)];
    if (TRegForm && row.rfidName)
        TRegForm->SetRFIDCheckpointName(n, row.rfidName->text());
}

void TvlmDrovoraSetupForm::ComboBoxCheckpointChange()
{
    TPeripheralPanel *settings = vlmSettingsForm ? vlmSettingsForm->PeripheralPanel : nullptr;
    // The choices are copied only while the settings screen is hidden; when it is open its own
    // combos are left alone.
    if (settings && !vlmSettingsForm->isVisible()) {
        for (int n = 0; n < 7; ++n) {
            QComboBox *to = settings->CheckpointRows[size_t(n)].combo;
            // Blocked so that the copy doesn't set off the settings screen's own handlers.
            const QSignalBlocker block(to);
            to->setCurrentIndex(ScrollBoxPeripherals->CheckpointRows[size_t(n)].combo->currentIndex());
        }
        const QSignalBlocker block(settings->ComboBoxStartLine);
        settings->ComboBoxStartLine->setCurrentIndex(ScrollBoxPeripherals->ComboBoxStartLine->currentIndex());
    }
    // The race screen refills its combos last, once the copy above is done.
    if (vlmDrovoraForm)
        vlmDrovoraForm->Stations->FillCheckpointCombos();
}

void TvlmDrovoraSetupForm::EditComputerDescriptionChange()
{
    if (TRegForm)
        TRegForm->SetComputerDescription(ScrollBoxPeripherals->EditComputerDescription->text());
}

// ---------------------------------------------------------------------------
// Race-type layout

void TvlmDrovoraSetupForm::ApplyRaceTypeLayout()
{
    // The numbered steps rely on their order: what all race types share is set first, the switch
    // then overrides it for one type, and placing the controls comes at the end, when it is known
    // what is visible.
    if (!TRegForm)
        return;
    TTRegForm &r = *TRegForm;
    TSetupLanePanel *p = PanelUnits;
    TSetupStartDevicePanel *s = PanelStartDevices;
    const int type = raceType();
    // 1
    setChecked(s->CheckBoxRememberUnits, r.RememberUnits);
    setChecked(s->CheckBoxLockedUnits, r.UseLockedUnits);
    setChecked(p->CheckBoxShowAlignment, r.AlignmentMaximised);
    // 2
    DrawHubButton();
    if (TSerial && !TSerial->IsRadioDetected())
        TSerial->Close();
    // 3
    r.SetUseGunsAsTriggers(false);
    // Triggers by gun are switched off and their box hidden for every type here; type 2 turns both
    // back on in the switch. Leaving type 2 therefore needs no clean-up of its own.
    s->CheckBoxLaneTriggers->hide();
    ShowSunArrows();
    // 4
    if (type != 2) {
        // The indicator lane is kept between the start gate and the last gate: with 2 and 5, lane
        // 1 becomes 2 and lane 7 becomes 5. The alignment pair is reset only when the lane really
        // moves. Without the race screen both limits are 0, so the lane ends at 0.
        const int start = vlmDrovoraForm ? vlmDrovoraForm->Engine.GetStartGate() : 0;
        const int last = vlmDrovoraForm ? vlmDrovoraForm->Engine.GetGateCount() : 0;
        if (IndicatorLane < start) {
            IndicatorLane = start;
            ResetAlignmentPair();
        }
        if (IndicatorLane > last) {
            IndicatorLane = last;
            ResetAlignmentPair();
        }
    }
    // 5
    ScrollBoxPeripherals->PanelCheckpoints->show();
    // 6: RFID units beyond the count move to the checkpoint places.
    if (type != 0) {
        s->LabelRFIDUnit->show();
        for (int i = 0; i < 4; ++i) {
            const bool shown = i < r.RFIDUnitCount;
            s->RFIDUnitButtons[size_t(i)]->setVisible(shown);
            // A reference to the array's pointer, so that clearing it below empties the place
            // itself.
            s_unit_data *&entry = FinishRFIDUnits[size_t(i)];
            // With a count of 2, places 2 and 3 are looked at. A unit found there goes to the
            // first free checkpoint place and leaves this one, so it is never held in both. If no
            // checkpoint place is free, it stays where it is.
            if (!shown && entry && entry->serial != 0) {
                for (s_unit_data *&checkpoint : CheckpointRFIDUnits) {
                    if (!checkpoint) {
                        checkpoint = entry;
                        entry = nullptr;
                        break;
                    }
                }
            }
        }
        for (TClickImage *remove : s->RFIDUnitRemoveButtons)
            remove->hide();
    }
    // 7
    auto captionLanes = [&](int raceType) {
        for (int i = 0; i < TSetupLanePanel::LaneCount; ++i)
            p->LaneLabels[size_t(i)]->setText(SetupLanes::LaneCaption(raceType, i));
    };
    auto largeIndicator = [&] {
        if (!FormIndicatorRight)
            return;
        if (r.AlignmentMaximised) {
            // A window that is already open is not placed again, so it keeps its position, and the
            // layout is rearranged only when the window newly appears.
            if (!FormIndicatorRight->isVisible()) {
                FormIndicatorRight->PlaceOnScreen(Maximised ? 50 : 0, 0,
                                                  QStringLiteral("Lane ") + QString::number(IndicatorLane));
                FormIndicatorRight->show();
                ArrangeLayout();
            }
        } else {
            FormIndicatorRight->close();
        }
    };
    auto laneControls = [&](bool start, bool count) {
        p->LabelStartLane->setVisible(start);
        p->ComboBoxStartLane->setVisible(start);
        p->LabelNumberOfLanes->setVisible(count);
        p->ComboBoxNumberOfLanes->setVisible(count);
    };
    // Sets an index without sending signals and cuts it to the entries present, so the combo has
    // to be filled before this is called.
    auto setItem = [](QComboBox *box, int item) {
        const QSignalBlocker block(box);
        box->setCurrentIndex(qBound(-1, item, box->count() - 1));
    };
    // These types are run with lanes. Type 3 has none but still shows the start devices; an
    // unknown type shows none of the three panels set here.
    const bool gated = type == 0 || type == 1 || type == 2 || type == 4;
    PanelUnits->setVisible(gated);
    // An RFID race hides only the lanes: its admitted RFID units, start
    // devices and clock still show here.
    PanelStartDevices->setVisible(gated || type == 3);
    // The long-range readers of Pack and Split Sprints stand with the peripherals.
    PanelPeripherals->setVisible(type == 1 || type == 3 || type == 4);
    switch (type) {
    case 0:
        // Step 6 leaves type 0 out, so unit buttons shown by an earlier race type have to be
        // hidden here.
        s->LabelRFIDUnit->hide();
        for (TClickImage *b : s->RFIDUnitButtons)
            b->hide();
        captionLanes(0);
        renumber(p->ComboBoxStartLane, 1);
        p->ButtonResetGates->setText(QStringLiteral("Reset Gates"));
        laneControls(true, true);
        ScrollBoxPeripherals->PanelRFIDLongRange->hide();
        p->CheckBoxShowAlignment->show();
        largeIndicator();
        // The list begins at 1, so the index is one less than the stored number: 4 lanes selects
        // index 3, shown as "4".
        refill(p->ComboBoxNumberOfLanes, 1, 14, r.NumberOfLanes - 1);
        setItem(p->ComboBoxStartLane, r.StartLane - 1);
        break;
    case 1:
        captionLanes(0);
        renumber(p->ComboBoxStartLane, 1);
        p->ButtonResetGates->setText(QStringLiteral("Reset Gates"));
        laneControls(false, true);
        ScrollBoxPeripherals->PanelRFIDLongRange->show();
        // This list begins at 0, so the stored number is the index and no 1 is taken off.
        refill(p->ComboBoxNumberOfLanes, 0, 3, r.NGNumberOfLanes);
        p->CheckBoxShowAlignment->show();
        largeIndicator();
        // The start lane can't be chosen in this type: its combo is hidden and held at index 1,
        // which reads "2".
        setItem(p->ComboBoxStartLane, 1);
        break;
    case 2:
        // Takes up the box's state again after step 3 cleared the setting.
        r.SetUseGunsAsTriggers(s->CheckBoxLaneTriggers->isChecked());
        s->CheckBoxLaneTriggers->show();
        captionLanes(2);
        // Numbered from 0 here, so a stored start of 1 selects index 0 and is shown as "0".
        renumber(p->ComboBoxStartLane, 0);
        p->ButtonResetGates->setText(QStringLiteral("Reset Triggers"));
        laneControls(true, true);
        ScrollBoxPeripherals->PanelRFIDLongRange->hide();
        p->CheckBoxShowAlignment->hide();
        if (FormIndicatorRight)
            FormIndicatorRight->close();
        refill(p->ComboBoxNumberOfLanes, 1, 14, r.TriggerNumberOfLanes - 1);
        setItem(p->ComboBoxStartLane, r.TriggerStartLane - 1);
        break;
    case 3:
        // Step 5 has just shown this panel; it is hidden again when the RFID race screen itself
        // acts as a checkpoint.
        ScrollBoxPeripherals->PanelCheckpoints->setVisible(!r.UseRFIDRaceScreenAsCheckpoint);
        break;
    case 4:
        captionLanes(4);
        // Gates are stored singly but chosen in pairs. A stored 5 gives (5 - 1) / 2 = 2, the entry
        // "3", and a stored 6 gives the same through integer division.
        refill(p->ComboBoxNumberOfLanes, 1, 10, (r.SplitNumberOfLanes - 1) / 2);
        renumber(p->ComboBoxStartLane, 1);
        p->ButtonResetGates->setText(QStringLiteral("Reset Gates"));
        laneControls(true, true);
        ScrollBoxPeripherals->PanelRFIDLongRange->show();
        p->CheckBoxShowAlignment->show();
        largeIndicator();
        // The start is halved in the same way: a stored 3 gives index 1, shown as "2".
        setItem(p->ComboBoxStartLane, (r.SplitStartLane - 1) / 2);
        break;
    default:
        break;
    }
    // The combos were set with their signals blocked, so the start lane handler is called by hand,
    // once, after both hold their new values. Type 3 fills neither combo and is left out.
    if (type == 0 || type == 1 || type == 2 || type == 4)
        ComboBoxStartLaneChange();
    // 8
    SyncPeripheralPanels();
    PlaceBeamIndicators();
    p->ComboBoxStartLane->update();
    p->ComboBoxNumberOfLanes->update();
    ArrangeLayout();
    PlaceGateBases();
}

// To be run once: a second call would connect everything again and each handler would run twice.
// The signals used, such as clicked, activated and textEdited, come from the user's actions and
// not from values set in code, so handlers that update other controls don't set each other off.
void TvlmDrovoraSetupForm::bindOptionControls()
{
    TPeripheralPanel *p = ScrollBoxPeripherals;
    TSetupStartDevicePanel *s = PanelStartDevices;
    // The handler has to know which of the four was clicked, so each connection carries its own
    // button.
    for (QRadioButton *b : {p->RadioButtonClockMirrorRace, p->RadioButtonClockShowWinner,
                            s->RadioButtonClockMirrorRace2, s->RadioButtonClockShowWinner2})
        connect(b, &QRadioButton::clicked, this, [this, b] { RadioButtonClockClick(b); });
    for (QRadioButton *b : {p->RadioButtonClockFormatHHMMSS, p->RadioButtonClockFormatMMSSSS,
                            s->RadioButtonClockFormatHHMMSS2, s->RadioButtonClockFormatMMSSSS2})
        connect(b, &QRadioButton::clicked, this, [this, b] { RadioButtonClockFormatClick(b); });
    connect(p->ButtonBrightness, &QPushButton::clicked, this, &TvlmDrovoraSetupForm::ButtonBrightnessClick);
    connect(p->CheckBoxClock, &QCheckBox::clicked, this, &TvlmDrovoraSetupForm::CheckBoxClockClick);
    connect(p->CheckBoxRFID, &QCheckBox::clicked, this, &TvlmDrovoraSetupForm::CheckBoxRFIDClick);
    connect(p->CheckBoxUseRFID, &QCheckBox::clicked, this, &TvlmDrovoraSetupForm::CheckBoxUseRFIDClick);
    for (QRadioButton *b : {p->RadioButtonRFIDAll, p->RadioButtonRFIDMembers, p->RadioButtonRFIDManual})
        connect(b, &QRadioButton::clicked, this, &TvlmDrovoraSetupForm::RadioButtonRFIDClick);
    connect(p->EditRFIDManual, &QLineEdit::textEdited, this, &TvlmDrovoraSetupForm::EditRFIDManualChange);
    connect(p->CheckBoxOneLapOnly, &QCheckBox::clicked, this, &TvlmDrovoraSetupForm::CheckBoxOneLapOnlyClick);
    connect(p->ComboBoxRFIDSerialTimeout, &QComboBox::activated, this,
            [this](int) { ComboBoxRFIDSerialTimeoutChange(); });
    connect(p->TabControlCheckpoints, &QTabBar::tabBarClicked, this, [this](int index) {
        // The click can be reported before the tab bar has switched, so the index is set first;
        // the handler reads the current tab from the bar.
        ScrollBoxPeripherals->TabControlCheckpoints->setCurrentIndex(index);
        TabControlCheckpointsChange();
    });
    for (int n = 0; n < 7; ++n) {
        const TPeripheralPanel::s_checkpoint_row &row = p->CheckpointRows[size_t(n)];
        connect(row.combo, &QComboBox::activated, this, [this](int) { ComboBoxCheckpointChange(); });
        // Rows without a name field get only the combo connection. The row number is captured by
        // value, as the loop variable is gone when the signal arrives.
        if (row.rfidName)
            connect(row.rfidName, &QLineEdit::textEdited, this, [this, n] { EditRFIDCheckpointChange(n); });
    }
    // The start line shares the checkpoint handler, which copies both.
    connect(p->ComboBoxStartLine, &QComboBox::activated, this, [this](int) { ComboBoxCheckpointChange(); });
    connect(p->EditComputerDescription, &QLineEdit::textEdited, this,
            &TvlmDrovoraSetupForm::EditComputerDescriptionChange);
    // Stores the text once more when Enter is pressed or the field loses focus.
    connect(p->EditComputerDescription, &QLineEdit::editingFinished, this,
            &TvlmDrovoraSetupForm::EditComputerDescriptionChange);
    connect(s->ComboBoxRFIDDeviceCount, &QComboBox::activated, this, [this](int) { ComboBoxRFIDDeviceCountChange(); });
    connect(s->CheckBoxBeepOnTag, &QCheckBox::clicked, this, &TvlmDrovoraSetupForm::CheckBoxOnTagClick);
    connect(s->CheckBoxFlashOnTag, &QCheckBox::clicked, this, &TvlmDrovoraSetupForm::CheckBoxOnTagClick);
    // Press and release only change the picture; the search for the hub hangs on AntennaClicked
    // below.
    connect(PanelSystemButtons->ButtonAntenna, &TClickImage::OnMouseDown, this,
            [this](Qt::MouseButton, int, int) { ButtonAntennaMouseDown(); });
    connect(PanelSystemButtons->ButtonAntenna, &TClickImage::OnMouseUp, this,
            [this](Qt::MouseButton, int, int) { ButtonAntennaMouseUp(); });
    connect(PanelSystemButtons, &TSetupSystemButtons::AntennaClicked, this, &TvlmDrovoraSetupForm::ButtonAntennaClick);
    connect(TimerAntenna, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerAntennaTimer);
}

// Every set of antenna boxes acts through this screen's handler.
void BindAntennaBoxes(TPeripheralPanel *panel)
{
    // The property on the panel keeps it from being bound twice, which would run the handler twice
    // per click. If the setup screen doesn't exist yet, the function returns before setting the
    // mark, so a later call can still bind the panel.
    if (!panel || panel->property("antennaBound").toBool() || !vlmDrovoraSetupForm)
        return;
    panel->setProperty("antennaBound", true);
    // With the setup screen as context object, Qt drops these connections when that screen is
    // destroyed, even if the panel lives on.
    for (QCheckBox *box : panel->AntennaBoxes)
        QObject::connect(box, &QCheckBox::clicked, vlmDrovoraSetupForm, [] {
            if (vlmDrovoraSetupForm)
                vlmDrovoraSetupForm->CheckBoxClick();
        });
}

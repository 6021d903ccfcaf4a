// The peripheral options of the settings screen. Its set of controls and the
// setup screen's set both act through these handlers, which store the choice
// and load every set again, so a change on either screen shows on both.

#include "settings/vlmSettings.h"

#include "core/Registry.h"
#include "core/vlmRFIDHelp.h"
#include "platform/PlatformSerialPorts.h"
#include "radio/RadioMessageCodes.h"
#include "radio/Unitdata.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"
#include "core/TShape.h"
#include "setup/PeripheralPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSet>

namespace {

// One set serves the whole program, created on first use. It holds panel addresses as keys only
// and never looks inside a panel, so an entry can be removed while its panel is being destroyed.
QSet<TPeripheralPanel *> &boundPanels()
{
    static QSet<TPeripheralPanel *> set;
    return set;
}

// Reads the port number from the entry's data, not its text. A null box, no current entry or data
// that is no number all give 0, so the port handlers can pass their sender unchecked.
quint16 portOf(QComboBox *box)
{
    return box ? quint16(box->currentData().toInt()) : 0;
}

} // namespace

// Connects a panel's controls to the handlers below, each of which receives the control that was
// used. The panel needs its controls built before this call, as they are connected here directly.
void TvlmSettingsForm::BindPeripheralPanel(TPeripheralPanel *panel)
{
    // A second bind would connect everything twice, and one choice would then be stored twice.
    if (!panel || boundPanels().contains(panel))
        return;
    boundPanels().insert(panel);
    // Without this, a new panel created at the same address would count as already bound and its
    // controls would do nothing.
    connect(panel, &QObject::destroyed, this, [panel] { boundPanels().remove(panel); });
    // QComboBox emits activated only for a choice by the user, not when code sets the index. The
    // Loading test also keeps a panel that is being filled from storing values back.
    auto onChange = [this, panel](QComboBox *box, void (TvlmSettingsForm::*handler)(QComboBox *)) {
        connect(box, &QComboBox::activated, this, [this, panel, box, handler](int) {
            if (!panel->Loading)
                (this->*handler)(box);
        });
    };
    // Like activated above, clicked is not emitted by setChecked, so loading a stored state does
    // not run the handler.
    auto onClick = [this, panel](QCheckBox *box, void (TvlmSettingsForm::*handler)(QCheckBox *)) {
        connect(box, &QCheckBox::clicked, this, [this, panel, box, handler](bool) {
            if (!panel->Loading)
                (this->*handler)(box);
        });
    };
    onChange(panel->ComboBoxRFIDReader, &TvlmSettingsForm::ComboBoxRFIDReaderChange);
    onChange(panel->ComboBoxRFID, &TvlmSettingsForm::ComboBoxRFIDChange);
    onChange(panel->ComboBoxRFIDSerial, &TvlmSettingsForm::ComboBoxRFIDSerialChange);
    onChange(panel->ComboBoxRFIDSerial2, &TvlmSettingsForm::ComboBoxRFIDSerial2Change);
    onChange(panel->ComboBoxRFIDSerial3, &TvlmSettingsForm::ComboBoxRFIDSerial3Change);
    onChange(panel->ComboBoxClockSerial, &TvlmSettingsForm::ComboBoxClockSerialChange);
    onChange(panel->ComboBoxRFIDReaderSerial, &TvlmSettingsForm::ComboBoxRFIDReaderSerialChange);
    onChange(panel->ComboBoxCheckpoints, &TvlmSettingsForm::ComboBoxCheckpointsChange);
    onClick(panel->CheckBoxUseStartLine, &TvlmSettingsForm::CheckBoxUseStartLineClick);
    onClick(panel->CheckBoxRFID, &TvlmSettingsForm::CheckBoxRFIDClick);
    onClick(panel->CheckBoxClock, &TvlmSettingsForm::CheckBoxClockClick);
    onClick(panel->CheckBoxUseRFID, &TvlmSettingsForm::CheckBoxUseRFIDClick);
    connect(panel->ButtonRFIDHelp, &QPushButton::clicked, this, &TvlmSettingsForm::ButtonRFIDHelpClick);
    connect(panel->ButtonRFIDReaderHelp, &QPushButton::clicked, this, &TvlmSettingsForm::ButtonRFIDHelpClick);
}

// Loading comes first and the lamp is painted after it, so the lime reflects the port's state at
// this moment. No other colour is set here.
void TvlmSettingsForm::UpdatePeripheralControls()
{
    for (TPeripheralPanel *p : TPeripheralPanel::All()) {
        p->LoadFromSettings();
        // Long-range reader 1's lamp: lime while its port is open.
        if (TRegForm && TRegForm->UseRFID && IsLongRangeReaderOpen(1))
            p->LEDRFID->SetBrushColor(QColor(0, 255, 0));
    }
}

// Compares only the number of ports: going from 2 to 3 refills the lists, while an equal count
// returns before any panel is touched.
void TvlmSettingsForm::RefreshSerialPortLists()
{
    const int count = int(PlatformSerialPorts::ports().size());
    if (count == KnownPortCount)
        return;
    KnownPortCount = count;
    for (TPeripheralPanel *p : TPeripheralPanel::All())
        p->FillPortLists();
    // Loaded after the filling, so that the stored ports are looked up in the new entries.
    UpdatePeripheralControls();
}

// The entry's text itself is handed on as the model, so rewording an entry changes what is stored.
void TvlmSettingsForm::ComboBoxRFIDReaderChange(QComboBox *sender)
{
    if (TRegForm && sender)
        TRegForm->SetRFIDReaderModule(sender->currentText());
    UpdatePeripheralControls();
}

void TvlmSettingsForm::ComboBoxRFIDChange(QComboBox *sender)
{
    if (TRegForm && sender)
        TRegForm->SetRFIDModule(sender->currentText());
    UpdatePeripheralControls();
}

// A null sender is not skipped here, unlike in the model handlers: portOf turns it into port 0.
void TvlmSettingsForm::ComboBoxRFIDSerialChange(QComboBox *sender)
{
    if (TRegForm)
        TRegForm->SetRFIDSerialPort(portOf(sender));
    UpdatePeripheralControls();
}

void TvlmSettingsForm::ComboBoxRFIDSerial2Change(QComboBox *sender)
{
    if (TRegForm)
        TRegForm->SetRFIDSerialPort2(portOf(sender));
    UpdatePeripheralControls();
}

void TvlmSettingsForm::ComboBoxRFIDSerial3Change(QComboBox *sender)
{
    if (TRegForm)
        TRegForm->SetRFIDSerialPort3(portOf(sender));
    UpdatePeripheralControls();
}

void TvlmSettingsForm::ComboBoxClockSerialChange(QComboBox *sender)
{
    if (TRegForm)
        TRegForm->SetClockSerialPort(portOf(sender));
    UpdatePeripheralControls();
}

void TvlmSettingsForm::ComboBoxRFIDReaderSerialChange(QComboBox *sender)
{
    if (TRegForm)
        TRegForm->SetRFIDReaderSerialPort(portOf(sender));
    UpdatePeripheralControls();
}

// The entry's position is the value, so the third entry stores 2 and reordering the list changes
// its meaning. An index of -1, no selection, stores nothing.
void TvlmSettingsForm::ComboBoxCheckpointsChange(QComboBox *sender)
{
    if (TRegForm && sender && sender->currentIndex() >= 0)
        TRegForm->SetRFIDCheckpoints(sender->currentIndex());
    UpdatePeripheralControls();
}

// The reload runs even when nothing could be stored, which brings the box back to the setting.
void TvlmSettingsForm::CheckBoxUseStartLineClick(QCheckBox *sender)
{
    if (TRegForm && sender)
        TRegForm->SetUseStartLine(sender->isChecked());
    UpdatePeripheralControls();
}

void TvlmSettingsForm::CheckBoxRFIDClick(QCheckBox *sender)
{
    if (TRegForm && sender)
        TRegForm->SetUsingRFIDScanner(sender->isChecked());
    UpdatePeripheralControls();
}

void TvlmSettingsForm::CheckBoxClockClick(QCheckBox *sender)
{
    if (TRegForm && sender)
        TRegForm->SetUsingDigitalClock(sender->isChecked());
    UpdatePeripheralControls();
}

// A separate setting from the scanner's above; UseRFID is the one the long-range lamp depends on.
void TvlmSettingsForm::CheckBoxUseRFIDClick(QCheckBox *sender)
{
    if (TRegForm && sender)
        TRegForm->SetUseRFID(sender->isChecked());
    UpdatePeripheralControls();
}

void TvlmSettingsForm::ButtonRFIDHelpClick()
{
    if (vlmRFIDHelpForm)
        vlmRFIDHelpForm->show();
}

// Addresses only the first clock unit and does nothing when that slot is empty. The payload is the
// single byte of level.
void TvlmSettingsForm::SendClockBrightnessByRadio(quint8 level)
{
    const s_unit_data *clock = ClockUnits[0];
    if (!clock)
        return;
    // Three times: the clock unit does not answer this message.
    for (int n = 0; n < 3; ++n)
        xbee_send_message(&xbee_send_port, clock->serial, clock->MY_address, clock->address64.data(),
                          MSG_SET_BRIGHTNESS, 0, 1, &level);
}

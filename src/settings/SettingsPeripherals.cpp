// The serial peripherals and their options. The settings screen's set of
// controls and the setup screen's set both act through these handlers,
// which store the choice, reopen the device at once and load every set again
// from the settings store, so a change on either screen shows on both.

#include "core/HandlerConnect.h"
#include "settings/SettingsPeripherals.h"

#include "core/Registry.h"
#include "core/TShape.h"
#include "core/vlmRFIDHelp.h"
#include "platform/PlatformSerialPortLook.h"
#include "platform/PlatformSerialPorts.h"
#include "racescreen/vlmClockInterface.h"
#include "racescreen/vlmClockInterfaceOld.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/Unitdata.h"
#include "radio/xbee.h"
#include "radio/xbee_message.h"
#include "rfid/RFIDLongRangeReaders.h"
#include "rfid/vlmRFIDR2000Interface.h"
#include "setup/PeripheralPanel.h"
#include "setup/vlmDrovoraSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSlider>

namespace {

const QColor Silver(192, 192, 192);
const QColor Red(255, 0, 0);
const QColor Lime(0, 255, 0);

// Whether the device is in use is tested first, so one that is switched off shows silver even
// while its port is open. Red means in use but not open: lampColour(true, false) gives Red,
// lampColour(false, true) gives Silver.
QColor lampColour(bool inUse, bool open)
{
    return !inUse ? Silver : open ? Lime : Red;
}

// One set for the whole program, made on first use. It is shared by every SettingsPeripherals
// object, so a panel bound through one of them is not bound again through another.
QSet<TPeripheralPanel *> &boundPanels()
{
    static QSet<TPeripheralPanel *> set;
    return set;
}

// The port an item of a port box stands for; 0 for "Select Port".
quint16 portOf(QComboBox *box)
{
    // A missing box, or one with no current item, gives 0. The clamp comes before the cast because
    // quint16 would wrap: 70000 becomes 65535 here instead of 4464.
    return box ? quint16(qBound(0, box->currentData().toInt(), 0xFFFF)) : 0;
}

// The set of controls a control belongs to.
TPeripheralPanel *panelOf(QWidget *control)
{
    // Found by walking the live panels, so a control needs no link back to its panel. A null
    // control, or one that lies in no panel, gives null, which the caller must test for.
    for (TPeripheralPanel *p : TPeripheralPanel::All())
        if (control && p->isAncestorOf(control))
            return p;
    return nullptr;
}

} // namespace

// Both callables are kept and asked again at each use, so nothing is read from the panel here. The
// handlers of the screen's own controls use the result of m_ownPanel without a null test, so it
// must return a panel whenever they run. The owner is also handed to the long-range readers and
// clock channels made at start-up.
SettingsPeripherals::SettingsPeripherals(std::function<TPeripheralPanel *()> ownPanel, std::function<bool()> loading,
                                         QWidget *owner)
    : QObject(owner), m_ownPanel(std::move(ownPanel)), m_loading(std::move(loading)), m_owner(owner)
{
}

// Connects the controls of one panel to the handlers. A second call for the same panel does
// nothing, otherwise every click would run its handler twice and reopen the port twice.
void SettingsPeripherals::BindPeripheralPanel(TPeripheralPanel *panel)
{
    if (!panel || boundPanels().contains(panel))
        return;
    boundPanels().insert(panel);
    // The set holds bare addresses. Without this removal a new panel that happens to get the
    // address of a deleted one would count as bound, and its controls would stay dead.
    connect(panel, &QObject::destroyed, this, [panel] { boundPanels().remove(panel); });
    // Qt emits activated for a choice by the user and not for setCurrentIndex, so loading a panel
    // from the settings does not come back as a change. The inner lambda copies panel, box and
    // handler because it outlives this call.
    auto onChange = [this, panel](QComboBox *box, void (SettingsPeripherals::*handler)(QComboBox *)) {
        if (!HandlerGiven(box, handler))
            return;
        connect(box, &QComboBox::activated, this, [this, panel, box, handler](int) {
            // Read when the signal arrives, not when the panel is bound, so the handler is held
            // back just for as long as the panel is being loaded.
            if (!panel->Loading)
                (this->*handler)(box);
        });
    };
    // The same for check boxes: clicked is not emitted by setChecked, so writing the stored state
    // into a box does not run its handler.
    auto onClick = [this, panel](QCheckBox *box, void (SettingsPeripherals::*handler)(QCheckBox *)) {
        if (!HandlerGiven(box, handler))
            return;
        connect(box, &QCheckBox::clicked, this, [this, panel, box, handler](bool) {
            if (!panel->Loading)
                (this->*handler)(box);
        });
    };
    onChange(panel->ComboBoxRFIDReader, &SettingsPeripherals::ComboBoxRFIDReaderChange);
    onChange(panel->ComboBoxRFID, &SettingsPeripherals::ComboBoxRFIDChange);
    onChange(panel->ComboBoxRFIDSerial, &SettingsPeripherals::ComboBoxRFIDSerialChange);
    onChange(panel->ComboBoxRFIDSerial2, &SettingsPeripherals::ComboBoxRFIDSerial2Change);
    onChange(panel->ComboBoxRFIDSerial3, &SettingsPeripherals::ComboBoxRFIDSerial3Change);
    onChange(panel->ComboBoxClockSerial, &SettingsPeripherals::ComboBoxClockSerialChange);
    onChange(panel->ComboBoxRFIDReaderSerial, &SettingsPeripherals::ComboBoxRFIDReaderSerialChange);
    onChange(panel->ComboBoxCheckpoints, &SettingsPeripherals::ComboBoxCheckpointsChange);
    onClick(panel->CheckBoxUseStartLine, &SettingsPeripherals::CheckBoxUseStartLineClick);
    // The setup screen's three peripheral boxes reach their handlers through
    // its own click handlers, which refresh its panel afterwards.
    if (!panel->SetupScreen) {
        onClick(panel->CheckBoxRFID, &SettingsPeripherals::CheckBoxRFIDClick);
        onClick(panel->CheckBoxClock, &SettingsPeripherals::CheckBoxClockClick);
        onClick(panel->CheckBoxUseRFID, &SettingsPeripherals::CheckBoxUseRFIDClick);
    }
    // Either button of the pair leads to the same handler, which looks at the state of the "old"
    // button; it does not matter which of the two was clicked.
    for (QRadioButton *b : {panel->RadioButtonClockTypeOld, panel->RadioButtonClockTypeNew})
        connect(b, &QRadioButton::clicked, this, [this, panel, b] {
            if (!panel->Loading)
                RadioButtonClockTypeClick(b);
        });
    connect(panel->ButtonRFIDHelp, &QPushButton::clicked, this, &SettingsPeripherals::ButtonRFIDHelpClick);
    connect(panel->ButtonRFIDReaderHelp, &QPushButton::clicked, this, &SettingsPeripherals::ButtonRFIDHelpClick);
    // The handlers connected below read their values through m_ownPanel and take no sender.
    // Connected to a setup panel, they would store the state of the wrong set of controls.
    if (panel->SetupScreen)
        return;
    // This screen's own tag-reading, clock and brightness controls.
    for (QRadioButton *b : {panel->RadioButtonRFIDAll, panel->RadioButtonRFIDMembers, panel->RadioButtonRFIDManual})
        connect(b, &QRadioButton::clicked, this, &SettingsPeripherals::RadioButtonRFIDClick);
    // textEdited reports typing and not setText, so the reload at the end of the handler does not
    // call it again.
    connect(panel->EditRFIDManual, &QLineEdit::textEdited, this, &SettingsPeripherals::EditRFIDManualChange);
    connect(panel->CheckBoxOneLapOnly, &QCheckBox::clicked, this, &SettingsPeripherals::CheckBoxOneLapOnlyClick);
    connect(panel->ComboBoxRFIDSerialTimeout, &QComboBox::activated, this,
            [this](int) { ComboBoxRFIDSerialTimeoutChange(); });
    connect(panel->CheckBoxBeepOnTag, &QCheckBox::clicked, this, &SettingsPeripherals::CheckBoxOnTagClick);
    connect(panel->CheckBoxFlashOnTag, &QCheckBox::clicked, this, &SettingsPeripherals::CheckBoxOnTagClick);
    for (QRadioButton *b : {panel->RadioButtonClockMirrorRace, panel->RadioButtonClockShowWinner})
        connect(b, &QRadioButton::clicked, this, &SettingsPeripherals::RadioButtonClockClick);
    for (QRadioButton *b : {panel->RadioButtonClockFormatHHMMSS, panel->RadioButtonClockFormatMMSSSS})
        connect(b, &QRadioButton::clicked, this, &SettingsPeripherals::RadioButtonClockFormatClick);
    connect(panel->ButtonBrightness, &QPushButton::clicked, this, &SettingsPeripherals::ButtonBrightnessClick);
}

// ---- state of the devices ----

TTSerial *SettingsPeripherals::ReaderChannel(int index) const
{
    // The index runs over all positions with four model slots each: index 6 is position 1, slot 2.
    // Anything outside the range, or a call before the readers are made, gives null.
    if (!LongRangeReaders || index < 0 || index >= TRFIDLongRangeReaders::Positions * 4)
        return nullptr;
    return LongRangeReaders->Channel(index / 4, index % 4);
}

// Handlers end here even when the store refused a value: every panel is read back from the
// settings, so the control returns to what is really stored. The lamps come last because they
// depend on the state of the devices and not on the settings alone.
void SettingsPeripherals::UpdatePeripheralControls()
{
    for (TPeripheralPanel *p : TPeripheralPanel::All())
        p->LoadFromSettings();
    UpdatePeripheralLamps();
}

void SettingsPeripherals::UpdatePeripheralLamps()
{
    // Before the settings exist all three switches count as off, so every lamp is silver. The
    // three long-range lamps share the one UseRFID switch: with it on, a reader that is not open
    // is red whatever the reason.
    const bool useRFID = TRegForm && TRegForm->UseRFID;
    const bool scanner = TRegForm && TRegForm->UsingRFIDScanner;
    const bool clock = TRegForm && TRegForm->UsingDigitalClock;
    const bool clockOpen = ClockChannel && ClockChannel->IsPortOpen();
    const bool scannerOpen = LongRangeReaders && LongRangeReaders->IsOpen(TRFIDLongRangeReaders::DesktopPosition);
    for (TPeripheralPanel *p : TPeripheralPanel::All()) {
        p->LEDRFID->SetBrushColor(lampColour(useRFID, IsLongRangeReaderOpen(1)));
        p->LEDRFID2->SetBrushColor(lampColour(useRFID, IsLongRangeReaderOpen(2)));
        p->LEDRFID3->SetBrushColor(lampColour(useRFID, IsLongRangeReaderOpen(3)));
        p->LEDRFIDReader->SetBrushColor(lampColour(scanner, scannerOpen));
        p->LEDClock->SetBrushColor(lampColour(clock, clockOpen));
    }
}

// The open state of all three long-range positions is read again whatever position is given. The
// position decides just whether the desktop reader is brought up to date too, so a caller that
// reopened several long-range readers can pass any one of them.
void SettingsPeripherals::ReaderPortStateChanged(int position)
{
    if (!LongRangeReaders)
        return;
    for (int p = 0; p < 3; ++p)
        LongRangeReaderOpen[size_t(p)] = LongRangeReaders->IsOpen(p);
    if (position == TRFIDLongRangeReaders::DesktopPosition)
        UpdateRFIDReaderState();
    // Still needed after the desktop branch, since UpdateRFIDReaderState returns without a refresh
    // when the stored model is not known.
    UpdatePeripheralControls();
}

// Asks for the ports on the spot and shows them before returning, unlike LookForPorts, whose
// result arrives by signal. Without TSerial the platform is asked directly.
void SettingsPeripherals::RefreshSerialPortLists()
{
    QList<int> numbers;
    if (TSerial) {
        TSerial->GetPortNumbers(numbers);
    } else {
        for (const PlatformSerialPort &p : PlatformSerialPorts::ports())
            numbers << p.number;
    }
    ShowPortNumbers(numbers);
}

void SettingsPeripherals::LookForPorts()
{
    // One look object is made at the first call and used again, so its signal is connected once
    // and a result is not shown twice.
    if (!PortLook) {
        PortLook = new PlatformSerialPortLook(this);
        connect(PortLook, &PlatformSerialPortLook::found, this, &SettingsPeripherals::ShowPortNumbers);
    }
    PortLook->start();
}

void SettingsPeripherals::ShowPortNumbers(const QList<int> &numbers)
{
    // The numbers are compared, not only their count: one port unplugged and
    // another plugged in between two looks is a change.
    // The lamps follow a device that went away or came back while the screen shows.
    UpdatePeripheralLamps();
    // PortListFilled is needed because PortNumbers starts out empty: on a computer with no ports
    // the first look would otherwise seem unchanged and the boxes would not be filled.
    if (PortListFilled && numbers == PortNumbers)
        return;
    PortListFilled = true;
    PortNumbers = numbers;
    if (!TRegForm)
        return;
    const TTRegForm &r = *TRegForm;
    for (TPeripheralPanel *p : TPeripheralPanel::All()) {
        FillPortCombo(p->ComboBoxClockSerial, quint16(r.ClockSerialPort));
        FillPortCombo(p->ComboBoxRFIDReaderSerial, quint16(r.RFIDReaderSerialPort));
        FillPortCombo(p->ComboBoxRFIDSerial, quint16(r.RFIDSerialPort));
        FillPortCombo(p->ComboBoxRFIDSerial2, quint16(r.RFIDSerialPort2));
        FillPortCombo(p->ComboBoxRFIDSerial3, quint16(r.RFIDSerialPort3));
    }
}

void SettingsPeripherals::FillPortCombo(QComboBox *combo, quint16 port)
{
    // A null box is passed over here, so ShowPortNumbers needs no test for each box.
    if (combo)
        TPeripheralPanel::FillPortCombo(combo, PortNumbers, port);
}

// ---- desktop reader ----

void SettingsPeripherals::OpenDesktopReader()
{
    if (!LongRangeReaders || !TRegForm)
        return;
    // Closed before the conditions are tested, so switching the reader off, choosing an unknown
    // model or choosing port 0 leaves it closed. The settings must be stored before this call,
    // because model, port and switch are all read from them.
    LongRangeReaders->Close(TRFIDLongRangeReaders::DesktopPosition);
    if (TRegForm->UsingRFIDScanner && TRFIDLongRangeReaders::SlotOfModel(TRegForm->RFIDReaderModule) >= 0 &&
        TRegForm->RFIDReaderSerialPort > 0) {
        const bool open = LongRangeReaders->Open(TRFIDLongRangeReaders::DesktopPosition, TRegForm->RFIDReaderModule,
                                                 TRegForm->RFIDReaderSerialPort);
        qCInfo(lcRfid) << "desktop reader" << TRegForm->RFIDReaderModule << "on port" << TRegForm->RFIDReaderSerialPort
                       << (open ? "open" : "not open");
    }
    // Called whether or not the port opened: this starts the reading on success and turns the lamp
    // red on failure. The caller is not told of a failure.
    UpdateRFIDReaderState();
}

void SettingsPeripherals::UpdateRFIDReaderState()
{
    if (!LongRangeReaders || !TRegForm)
        return;
    const int slot = TRFIDLongRangeReaders::SlotOfModel(TRegForm->RFIDReaderModule);
    // An unknown model leaves the readers as they are and skips the refresh of the controls.
    // CheckBoxRFIDClick and ComboBoxRFIDReaderChange therefore refresh them on their own.
    if (slot < 0)
        return;
    constexpr int desk = TRFIDLongRangeReaders::DesktopPosition;
    TTSerial *channel = LongRangeReaders->Channel(desk, slot);
    const bool open = channel->IsPortOpen();
    // The port setting keeps the user's choice: a reader that failed to open
    // or was unplugged shows as a red lamp and opens again once it is back.
    for (int s = 0; s < 4; ++s) {
        TvlmRFIDReader *reader = LongRangeReaders->Reader(desk, s);
        // At most one of the four model readers is left reading. With slot 2 chosen and its port
        // open, reader 2 is started if it was idle, and 0, 1 and 3 are stopped if they were
        // reading. The tests of Reading let this run repeatedly without restarting a reader.
        if (s == slot && open) {
            if (!reader->Reading)
                reader->StartReading();
        } else if (reader->Reading) {
            reader->StopReading();
        }
    }
    // A channel that never opened is closed; one whose device went away stays
    // as it is, so that it is opened again when the device returns.
    if (!open && !channel->CommPort().IsOpen())
        for (int s = 0; s < 4; ++s)
            LongRangeReaders->Channel(desk, s)->Close();
    UpdatePeripheralControls();
}

// Replaces the handler for desktop tags. With an unknown model stored, nothing is set and the
// caller is not told. The handler stays in place until the next call, so whatever it captures must
// live that long.
void SettingsPeripherals::SetRFIDReaderTagHandler(std::function<void(QObject *sender, const QByteArray &tag)> handler)
{
    if (!LongRangeReaders || !TRegForm || TRFIDLongRangeReaders::SlotOfModel(TRegForm->RFIDReaderModule) < 0)
        return;
    // Set on all four model readers and not just the current one, so the handler still works after
    // another model is chosen. An empty handler leaves the log line alone.
    for (int s = 0; s < 4; ++s)
        LongRangeReaders->Reader(TRFIDLongRangeReaders::DesktopPosition, s)->OnTagRead =
            [handler](QObject *sender, const QByteArray &tag, qint32, quint8) {
                qCInfo(lcRfid) << "desktop reader tag" << tag;
                if (handler)
                    handler(sender, tag);
            };
    UpdateRFIDReaderState();
}

void SettingsPeripherals::ComboBoxRFIDReaderSerialChange(QComboBox *sender)
{
    if (!TRegForm || !LongRangeReaders)
        return;
    // With no ports the box has no real choice to offer, so the stored port is kept for when the
    // device returns, and the reader is just closed.
    if (PortCount() == 0) {
        LongRangeReaders->Close(TRFIDLongRangeReaders::DesktopPosition);
        UpdatePeripheralControls();
        return;
    }
    TRegForm->SetRFIDReaderSerialPort(portOf(sender));
    OpenDesktopReader();
}

void SettingsPeripherals::CheckBoxRFIDClick(QCheckBox *sender)
{
    if (TRegForm && sender)
        TRegForm->SetUsingRFIDScanner(sender->isChecked());
    OpenDesktopReader();
    UpdatePeripheralControls();
}

void SettingsPeripherals::ComboBoxRFIDReaderChange(QComboBox *sender)
{
    // The store takes only the five model names; the box returns to the stored one.
    if (TRegForm && sender)
        TRegForm->SetRFIDReaderModule(sender->currentText());
    OpenDesktopReader();
    UpdatePeripheralControls();
}

// ---- long-range readers ----

namespace {

// Opens long-range reader n (1 to 3) on its stored port, or closes it.
void reopenLongRange(TRFIDLongRangeReaders *readers, int n)
{
    // Works from the stored settings alone, so a caller must store its change first. Reader n sits
    // at position n - 1: reader 3 uses position 2 and RFIDSerialPort3.
    if (!readers || !TRegForm)
        return;
    const int position = n - 1;
    const std::array<int, 3> ports{TRegForm->RFIDSerialPort, TRegForm->RFIDSerialPort2, TRegForm->RFIDSerialPort3};
    const QString &model = TRegForm->RFIDModule;
    const int slot = TRFIDLongRangeReaders::SlotOfModel(model);
    if (!TRegForm->UseRFID || slot < 0 || ports[size_t(position)] <= 0) {
        readers->Close(position);
        return;
    }
    // The cast holds only because the slot was compared first; other slots hold other reader
    // types. The antenna faults are cleared before the port opens, so those of the last session
    // are not carried over.
    if (slot == TRFIDLongRangeReaders::SlotR2000)
        static_cast<TvlmRFIDR2000InterfaceForm *>(readers->Reader(position, slot))->AntennaFault = {};
    const bool open = readers->Open(position, model, ports[size_t(position)]);
    qCInfo(lcRfid) << "long-range reader" << n << model << "on port" << ports[size_t(position)]
                   << (open ? "open" : "not open");
}

} // namespace

void SettingsPeripherals::ComboBoxRFIDChange(QComboBox *sender)
{
    if (TRegForm && sender)
        TRegForm->SetRFIDModule(sender->currentText());
    // One model setting serves all three long-range readers, so each of them is reopened.
    for (int n = 1; n <= 3; ++n)
        reopenLongRange(LongRangeReaders, n);
    ReaderPortStateChanged(0);
}

void SettingsPeripherals::ComboBoxRFIDSerialChange(QComboBox *sender)
{
    // The port is stored only while RFID is in use and there are ports to choose from. Otherwise
    // the refresh that follows puts the box back on the stored port.
    if (TRegForm && TRegForm->UseRFID && PortCount() > 0)
        TRegForm->SetRFIDSerialPort(portOf(sender));
    reopenLongRange(LongRangeReaders, 1);
    ReaderPortStateChanged(0);
}

void SettingsPeripherals::ComboBoxRFIDSerial2Change(QComboBox *sender)
{
    if (TRegForm && TRegForm->UseRFID && PortCount() > 0)
        TRegForm->SetRFIDSerialPort2(portOf(sender));
    reopenLongRange(LongRangeReaders, 2);
    ReaderPortStateChanged(1);
}

void SettingsPeripherals::ComboBoxRFIDSerial3Change(QComboBox *sender)
{
    if (TRegForm && TRegForm->UseRFID && PortCount() > 0)
        TRegForm->SetRFIDSerialPort3(portOf(sender));
    reopenLongRange(LongRangeReaders, 3);
    ReaderPortStateChanged(2);
}

void SettingsPeripherals::CheckBoxUseRFIDClick(QCheckBox *sender)
{
    // Stored before the loop because reopenLongRange reads the switch: turned off, the same loop
    // closes all three readers.
    if (TRegForm && sender)
        TRegForm->SetUseRFID(sender->isChecked());
    for (int n = 1; n <= 3; ++n)
        reopenLongRange(LongRangeReaders, n);
    ReaderPortStateChanged(0);
}

// ---- clock ----

void SettingsPeripherals::UpdateClockState()
{
    // Does nothing before StartClockChannels has made the channel.
    if (!ClockChannel)
        return;
    RefreshSerialPortLists();
    UpdatePeripheralControls();
}

namespace {

// The clock channel opened as the display clock wants it: 9600 8N2, plain.
void openClock(TTSerial *channel, int port)
{
    // The stop bits are set while the channel is closed, ahead of OpenPort. Port 0 leaves the
    // channel closed and is logged as not open.
    channel->Close();
    channel->SetStopBits(2);
    if (port > 0)
        channel->OpenPort(false, 9600, port, false);
    qCInfo(lcRfid) << "display clock on port" << port << (channel->IsPortOpen() ? "open" : "not open");
}

} // namespace

void SettingsPeripherals::ComboBoxClockSerialChange(QComboBox *sender)
{
    if (!TRegForm)
        return;
    // Closed in every case, so the clock is let go even when there are no ports; the stored port
    // then stays as it was. A port chosen while the clock is switched off is stored but not
    // opened.
    if (ClockChannel)
        ClockChannel->Close();
    if (PortCount() > 0) {
        TRegForm->SetClockSerialPort(portOf(sender));
        if (TRegForm->UsingDigitalClock && ClockChannel)
            openClock(ClockChannel, TRegForm->ClockSerialPort);
    }
    UpdatePeripheralControls();
}

void SettingsPeripherals::CheckBoxClockClick(QCheckBox *sender)
{
    if (!TRegForm || !sender)
        return;
    TRegForm->SetUsingDigitalClock(sender->isChecked());
    // The two channels are made as a pair, so either both exist or neither does. Switching off
    // closes both, since either may be the one a driver holds.
    if (ClockChannel && SpareClockChannel) {
        if (TRegForm->UsingDigitalClock) {
            openClock(ClockChannel, TRegForm->ClockSerialPort);
        } else {
            ClockChannel->Close();
            SpareClockChannel->Close();
        }
    }
    UpdatePeripheralControls();
}

void SettingsPeripherals::RadioButtonClockTypeClick(QRadioButton *sender)
{
    if (!TRegForm || !sender)
        return;
    // The clock type buttons are in both screens' sets, so the state must come from the set the
    // click came from. A button in no set counts as the new clock type.
    TPeripheralPanel *panel = panelOf(sender);
    TRegForm->SetUseOldClock(panel && panel->RadioButtonClockTypeOld->isChecked());
    // The open channel now serves the chosen driver; nothing is reopened.
    if (vlmClockInterfaceForm && vlmClockInterfaceOldForm && ClockChannel) {
        // Both drivers are changed together: one gets the open channel and the other the spare, so
        // they do not write to the same port.
        vlmClockInterfaceOldForm->Channel = TRegForm->UseOldClock ? ClockChannel : SpareClockChannel;
        vlmClockInterfaceForm->Channel = TRegForm->UseOldClock ? SpareClockChannel : ClockChannel;
    }
    UpdatePeripheralControls();
}

void SettingsPeripherals::RadioButtonClockClick()
{
    if (TRegForm)
        TRegForm->SetClockBehaviour(m_ownPanel()->RadioButtonClockShowWinner->isChecked() ? 1 : 0);
    UpdatePeripheralControls();
}

void SettingsPeripherals::RadioButtonClockFormatClick()
{
    if (TRegForm)
        TRegForm->SetClockFormat(m_ownPanel()->RadioButtonClockFormatMMSSSS->isChecked() ? 1 : 0);
    UpdatePeripheralControls();
}

void SettingsPeripherals::ButtonBrightnessClick()
{
    // The level goes by cable to the driver of the chosen clock type and, whatever that type is,
    // by radio as well. The radio message carries one byte, so the slider must stay within 0 to
    // 255: 256 would be sent as 0.
    const int level = m_ownPanel()->TrackBarBrightness->value();
    if (TRegForm && TRegForm->UseOldClock) {
        if (vlmClockInterfaceOldForm)
            vlmClockInterfaceOldForm->SendBrightness(level);
    } else if (vlmClockInterfaceForm) {
        vlmClockInterfaceForm->SendBrightness(level);
    }
    SendClockBrightnessByRadio(quint8(level));
}

void SettingsPeripherals::SendClockBrightnessByRadio(quint8 level)
{
    // Just the first clock unit is served; without one nothing is sent.
    const s_unit_data *clock = ClockUnits[0];
    if (!clock)
        return;
    // Three times: the clock unit does not answer this message.
    for (int n = 0; n < 3; ++n)
        xbee_send_message(&xbee_send_port, clock->serial, clock->MY_address, clock->address64.data(),
                          MSG_SET_BRIGHTNESS, 0, 1, &level);
}

// ---- tag reading and checkpoints ----

void SettingsPeripherals::RadioButtonRFIDClick()
{
    if (!TRegForm)
        return;
    const TPeripheralPanel *p = m_ownPanel();
    // Stores 2 for the manual text, 1 for members and 0 for all tags. If no button is checked the
    // result is 0 too.
    TRegForm->SetRFIDTagRead(p->RadioButtonRFIDManual->isChecked()    ? 2
                             : p->RadioButtonRFIDMembers->isChecked() ? 1
                                                                      : 0);
    UpdatePeripheralControls();
}

void SettingsPeripherals::EditRFIDManualChange()
{
    // Stored at each keystroke, so there is no separate step to confirm the text.
    if (TRegForm)
        TRegForm->SetRFIDTagReadManualString(m_ownPanel()->EditRFIDManual->text());
    UpdatePeripheralControls();
}

void SettingsPeripherals::CheckBoxOneLapOnlyClick()
{
    if (TRegForm)
        TRegForm->SetRFIDOneLapOnly(m_ownPanel()->CheckBoxOneLapOnly->isChecked());
    UpdatePeripheralControls();
}

void SettingsPeripherals::ComboBoxRFIDSerialTimeoutChange()
{
    const int item = m_ownPanel()->ComboBoxRFIDSerialTimeout->currentIndex();
    // The position in the box is the index into RFIDSerialTimeoutValues, so the items must stand
    // in the same order as the values. No selection (-1), or an item past the end, takes the first
    // value.
    const int ms = item >= 0 && item < int(RFIDSerialTimeoutValues.size()) ? RFIDSerialTimeoutValues[size_t(item)]
                                                                           : RFIDSerialTimeoutValues[0];
    if (TRegForm)
        TRegForm->SetRFIDSerialTimeout(ms);
    // The 2.4 GHz RFID units are sent the new time-out again.
    for (s_unit_data &u : UnitTable)
        if (u.type == UNIT_TYPE_RFID)
            u.flags &= ~UNIT_FLAG_RFID_TIMEOUT;
    UpdatePeripheralControls();
}

void SettingsPeripherals::CheckBoxOnTagClick()
{
    // These boxes are connected without a test of their panel's Loading flag, so the loading state
    // is asked for here.
    if (m_loading() || !TRegForm)
        return;
    // Both choices are stored whichever box was clicked, and a single feedback flag per unit then
    // covers the two of them.
    TRegForm->SetRFIDBeepOnTagRead(m_ownPanel()->CheckBoxBeepOnTag->isChecked());
    TRegForm->SetRFIDFlashOnTagRead(m_ownPanel()->CheckBoxFlashOnTag->isChecked());
    // Every RFID unit with a role is sent the new choice again.
    for (s_unit_data *u : FinishRFIDUnits)
        if (u)
            u->flags &= ~UNIT_FLAG_RFID_FEEDBACK;
    for (s_unit_data *u : CheckpointRFIDUnits)
        if (u)
            u->flags &= ~UNIT_FLAG_RFID_FEEDBACK;
}

void SettingsPeripherals::ComboBoxCheckpointsChange(QComboBox *sender)
{
    // The index itself is the stored setting, so reordering the items would change its meaning.
    // With no selection (-1) the stored value is kept.
    if (TRegForm && sender && sender->currentIndex() >= 0)
        TRegForm->SetRFIDCheckpoints(sender->currentIndex());
    UpdatePeripheralControls();
}

void SettingsPeripherals::CheckBoxUseStartLineClick(QCheckBox *sender)
{
    if (TRegForm && sender)
        TRegForm->SetUseStartLine(sender->isChecked());
    UpdatePeripheralControls();
}

void SettingsPeripherals::ButtonRFIDHelpClick()
{
    if (vlmRFIDHelpForm)
        vlmRFIDHelpForm->show();
}

// ---- start-up ----

void SettingsPeripherals::Start()
{
    // The order matters: OpenDesktopReader returns at once unless the readers have been made, and
    // UpdateClockState does the same without a clock channel.
    RefreshSerialPortLists();
    StartLongRangeReaders();
    OpenDesktopReader();
    StartClockChannels();
    UpdateClockState();
}

void SettingsPeripherals::StartLongRangeReaders()
{
    // Made once; a later start-up call (recovery, another screen) keeps the
    // long-range readers as they are, reading or not.
    const bool first = !LongRangeReaders;
    if (first) {
        LongRangeReaders = new TRFIDLongRangeReaders(m_owner);
        // Connected before OpenFromSettings so that port changes during the first opening are
        // seen, and only when the readers are made, since a second connection would handle each
        // change twice.
        connect(LongRangeReaders, &TRFIDLongRangeReaders::PortStateChanged, this,
                [this](int position, bool) { ReaderPortStateChanged(position); });
    }
    LongRangeReaders->BindRaceScreen();
    LongRangeReaders->ApplyAntennas();
    if (first)
        LongRangeReaders->OpenFromSettings();
    ReaderPortStateChanged(0);
}

void SettingsPeripherals::StartClockChannels()
{
    if (!vlmClockInterfaceForm || !vlmClockInterfaceOldForm || !TRegForm)
        return;
    // Channels are handed out only while a driver lacks one. Later changes of clock type are made
    // by RadioButtonClockTypeClick, which swaps the same two channels.
    if (!vlmClockInterfaceForm->Channel || !vlmClockInterfaceOldForm->Channel) {
        if (!ClockChannel) {
            ClockChannel = new TTSerial(m_owner);
            SpareClockChannel = new TTSerial(m_owner);
        }
        ClockChannel->SetStopBits(2);
        const bool old = TRegForm->UseOldClock;
        vlmClockInterfaceOldForm->Channel = old ? ClockChannel : SpareClockChannel;
        vlmClockInterfaceForm->Channel = old ? SpareClockChannel : ClockChannel;
    }
    if (TRegForm->UsingDigitalClock && ClockChannel)
        ClockChannel->OpenPort(false, 9600, int(TRegForm->ClockSerialPort), false);
}

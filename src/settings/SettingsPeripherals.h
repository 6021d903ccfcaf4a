#pragma once

#include <QList>
#include <QObject>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QRadioButton;
class QWidget;
class TPeripheralPanel;
class TRFIDLongRangeReaders;
class TTSerial;
class PlatformSerialPortLook;

// The serial peripherals and their options: the long-range readers and the
// desktop reader with their channels, the display clock's channels, the
// serial port lists, and the handlers every set of peripheral controls (the
// settings screen's and the setup screen's) acts through. Each handler stores
// the choice, reopens the device at once and loads every set again from the
// settings store, so a change on either screen shows on both. Knows the
// settings screen only through its own set of controls and whether it is
// loading, which it is given.
class SettingsPeripherals : public QObject
{
    Q_OBJECT
  public:
    // The readers and channels are made as children of `owner`.
    SettingsPeripherals(std::function<TPeripheralPanel *()> ownPanel, std::function<bool()> loading, QWidget *owner);

    // The reader sets and channels (made by the first call, kept after),
    // the desktop reader and the clock opened from the settings, the port
    // lists filled. Long-range readers open on the first call only.
    void Start();
    // The long-range readers 1 to 3 and the desktop reader with their 16
    // channels (ReaderChannel(set * 4 + slot)), made by Start.
    TRFIDLongRangeReaders *LongRangeReaders = nullptr;
    TTSerial *ReaderChannel(int index) const;
    void StartLongRangeReaders();
    // Whether the port of long-range reader 1 to 3 is open, as the readers last found it.
    std::array<bool, 3> LongRangeReaderOpen{};
    bool IsLongRangeReaderOpen(int reader) const
    {
        return reader >= 1 && reader <= 3 && LongRangeReaderOpen[size_t(reader - 1)];
    }
    // The display clock's two channels: the one in use (two stop bits) goes
    // to the driver "Use Old Clock" selects, the spare one to the other.
    TTSerial *ClockChannel = nullptr;
    TTSerial *SpareClockChannel = nullptr;
    void StartClockChannels();
    // The desktop reader: its channel of the "RFID Reader Module" slot opened
    // on "RFID Reader Serial Port" while "Using RFID Scanner" is on.
    void OpenDesktopReader();
    // Brings the desktop readers, lamps and boxes in line with the settings
    // and the channel: only the chosen model's reader reads, while its port is open.
    void UpdateRFIDReaderState();
    // A reader's port was found open or closed (0 to 2 long-range, 3 desktop).
    void ReaderPortStateChanged(int position);
    // The handler every desktop reader raises its tags with.
    void SetRFIDReaderTagHandler(std::function<void(QObject *sender, const QByteArray &tag)> handler);
    void UpdateClockState();

    // Makes a set of peripheral controls act through these handlers. Each
    // set is bound once.
    void BindPeripheralPanel(TPeripheralPanel *panel);
    // Loads every set of peripheral controls from the settings store, then
    // their lamps from the channels.
    void UpdatePeripheralControls();
    // The five lamps of every set, from the settings and the channels.
    void UpdatePeripheralLamps();
    // Re-lists the serial ports; when the listing differs from the last one
    // (or on the first call), refills the port boxes of every set.
    void RefreshSerialPortLists();
    // The same for the port watch of a shown screen: the ports are looked up
    // on a thread of their own and the boxes refilled when they come.
    void LookForPorts();
    QList<int> PortNumbers;
    bool PortListFilled = false;
    int PortCount() const { return int(PortNumbers.size()); }
    void FillPortCombo(QComboBox *combo, quint16 port);
    // Handlers shared by both screens' controls; each reads the control that calls it.
    void ComboBoxRFIDReaderChange(QComboBox *sender);
    void ComboBoxRFIDChange(QComboBox *sender);
    void ComboBoxRFIDSerialChange(QComboBox *sender);
    void ComboBoxRFIDSerial2Change(QComboBox *sender);
    void ComboBoxRFIDSerial3Change(QComboBox *sender);
    void ComboBoxClockSerialChange(QComboBox *sender);
    void ComboBoxRFIDReaderSerialChange(QComboBox *sender);
    void ComboBoxCheckpointsChange(QComboBox *sender);
    void CheckBoxUseStartLineClick(QCheckBox *sender);
    void CheckBoxRFIDClick(QCheckBox *sender);
    void CheckBoxClockClick(QCheckBox *sender);
    void CheckBoxUseRFIDClick(QCheckBox *sender);
    void RadioButtonClockTypeClick(QRadioButton *sender);
    void ButtonRFIDHelpClick();
    // The settings screen's own tag-reading, clock and brightness controls
    // (the setup screen's set has handlers of its own).
    void RadioButtonRFIDClick();
    void EditRFIDManualChange();
    void CheckBoxOneLapOnlyClick();
    void ComboBoxRFIDSerialTimeoutChange();
    void CheckBoxOnTagClick();
    void RadioButtonClockClick();
    void RadioButtonClockFormatClick();
    void ButtonBrightnessClick();
    // Set Brightness (0-4) to the radio clock unit.
    void SendClockBrightnessByRadio(quint8 level);

  private:
    // A listing of the ports: the boxes refilled when it differs from the
    // last one, the lamps brought in line.
    void ShowPortNumbers(const QList<int> &numbers);
    PlatformSerialPortLook *PortLook = nullptr;
    std::function<TPeripheralPanel *()> m_ownPanel;
    std::function<bool()> m_loading;
    QWidget *m_owner;
};

#pragma once

// The peripheral options shown on both the setup screen and the settings
// screen: the desktop RFID reader, the serial display clock, the long-range
// readers with their antennas and tag filter, and the checkpoint and
// start-line computers. Each screen has its own set; both are bound to the
// same settings, and every change loads every live set again from the
// settings store, so the two never disagree.

#include <QList>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QStackedWidget;
class QTabBar;
class TClickImage;
class TShape;

class TPeripheralPanel : public QWidget
{
    Q_OBJECT

  public:
    // `setupScreen`: the setup screen's set, which adds the RFID checkpoint tab.
    explicit TPeripheralPanel(bool setupScreen, QWidget *owner = nullptr);
    ~TPeripheralPanel() override;

    // Every set that exists, in creation order.
    static const QList<TPeripheralPanel *> &All();
    // The desktop and long-range reader models.
    static const QStringList &ReaderModels();

    const bool SetupScreen;
    // Set while the controls are filled from the settings: handlers store nothing.
    bool Loading = false;

    // Desktop reader.
    QWidget *PanelRFID = nullptr;
    QCheckBox *CheckBoxRFID = nullptr;
    QComboBox *ComboBoxRFIDReader = nullptr;
    QComboBox *ComboBoxRFIDReaderSerial = nullptr;
    QPushButton *ButtonRFIDReaderHelp = nullptr;
    TShape *LEDRFIDReader = nullptr;
    // Serial display clock.
    QWidget *PanelClock = nullptr;
    QCheckBox *CheckBoxClock = nullptr;
    QComboBox *ComboBoxClockSerial = nullptr;
    TShape *LEDClock = nullptr;
    QRadioButton *RadioButtonClockTypeOld = nullptr;
    QRadioButton *RadioButtonClockTypeNew = nullptr;
    QSlider *TrackBarBrightness = nullptr;
    QPushButton *ButtonBrightness = nullptr;
    QRadioButton *RadioButtonClockMirrorRace = nullptr;
    QRadioButton *RadioButtonClockShowWinner = nullptr;
    QRadioButton *RadioButtonClockFormatHHMMSS = nullptr;
    QRadioButton *RadioButtonClockFormatMMSSSS = nullptr;
    // Long-range readers.
    QWidget *PanelRFIDLongRange = nullptr;
    QCheckBox *CheckBoxUseRFID = nullptr;
    QComboBox *ComboBoxRFID = nullptr;
    QComboBox *ComboBoxRFIDSerial = nullptr;
    QComboBox *ComboBoxRFIDSerial2 = nullptr;
    QComboBox *ComboBoxRFIDSerial3 = nullptr;
    QPushButton *ButtonRFIDHelp = nullptr;
    TShape *LEDRFID = nullptr;
    TShape *LEDRFID2 = nullptr;
    TShape *LEDRFID3 = nullptr;
    QLabel *PanelDriverLink = nullptr;
    QGroupBox *GroupBoxAntenna = nullptr;
    std::array<QCheckBox *, 4> AntennaBoxes{}; // CheckBox1 .. CheckBox4
    QWidget *PanelTagSetup = nullptr;
    QGroupBox *GroupBoxTagReading = nullptr;
    QRadioButton *RadioButtonRFIDAll = nullptr;
    QRadioButton *RadioButtonRFIDMembers = nullptr;
    QRadioButton *RadioButtonRFIDManual = nullptr;
    QLineEdit *EditRFIDManual = nullptr;
    QCheckBox *CheckBoxOneLapOnly = nullptr;
    QComboBox *ComboBoxRFIDSerialTimeout = nullptr;
    // The settings screen's "On tag read:" boxes (the setup screen has its own).
    QLabel *LabelOnTagRead = nullptr;
    QCheckBox *CheckBoxBeepOnTag = nullptr;
    QCheckBox *CheckBoxFlashOnTag = nullptr;
    // Checkpoint and start-line computers.
    QWidget *PanelCheckpoints = nullptr;
    QTabBar *TabControlCheckpoints = nullptr;
    QStackedWidget *CheckpointPages = nullptr;
    QWidget *PanelPCCheckpoints = nullptr;
    QWidget *PanelRFIDCheckpoints = nullptr;
    QComboBox *ComboBoxCheckpoints = nullptr;
    // "Number of checkpoints used:", shown and hidden with its box.
    QLabel *LabelCheckpoints = nullptr;
    QCheckBox *CheckBoxUseStartLine = nullptr;
    QComboBox *ComboBoxStartLine = nullptr;
    QLabel *LabelStartLine = nullptr;
    QLineEdit *EditComputerDescription = nullptr;
    // One row per checkpoint: the computer box and its label; on the setup
    // screen also the RFID checkpoint label, button, name edit and remove button.
    struct s_checkpoint_row
    {
        QComboBox *combo = nullptr;
        QLabel *label = nullptr;
        QLabel *rfidLabel = nullptr;
        TClickImage *rfidButton = nullptr;
        QLineEdit *rfidName = nullptr;
        TClickImage *rfidRemove = nullptr;
    };
    std::array<s_checkpoint_row, 7> CheckpointRows{};

    // Fills the controls and their visibility from the settings store.
    void LoadFromSettings();
    // Refills the five port boxes from the machine's serial ports.
    void FillPortLists();
    // A port box over a port listing: "Select Port" (port 0), then "Comm n"
    // per listed port with its number as the item's data, `port` selected
    // (item 0 when it is not listed); "No Comm ports found" for no ports.
    static void FillPortCombo(QComboBox *box, const QList<int> &numbers, int port);

  private:
    void build();
};

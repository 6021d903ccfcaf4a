#pragma once

// The start-device side of the setup screen: the two starters and the
// trigger device, the radio clock unit, the four RFID units with their remove
// buttons, the update buttons of the three start places, the radio clock's
// display options and the tag-feedback options.

#include <QWidget>

#include <QBitmap>
#include <QPixmap>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QRadioButton;
class TClickImage;

class TSetupStartDevicePanel : public QWidget
{
    Q_OBJECT

  public:
    explicit TSetupStartDevicePanel(QWidget *owner = nullptr);

    // 0 first starter, 1 second starter, 2 trigger device.
    std::array<TClickImage *, 3> StartDeviceButtons{};
    std::array<TClickImage *, 3> StartDeviceRemoveButtons{};
    std::array<TClickImage *, 3> GunUpdateButtons{};
    // The type picture beside each start place: ImageStartDevice,
    // ImageStartDevice2, ImageTriggerDevice.
    std::array<TClickImage *, 3> StartDeviceTypeImages{};
    // Trigger unit, start device before firmware 2.01, later start device.
    std::array<QPixmap, 3> DeviceKindPictures;
    // The mask of a dragged unit picture.
    QBitmap UnitMask;
    // The picture of a unit place by the unit's state (0 also for an empty place).
    QPixmap UnitPicture(int state) const;
    TClickImage *ClockUnitButton = nullptr;
    TClickImage *ClockUnitRemoveButton = nullptr;
    QLabel *LabelRFIDUnit = nullptr;
    std::array<TClickImage *, 4> RFIDUnitButtons{};
    std::array<TClickImage *, 4> RFIDUnitRemoveButtons{};
    QComboBox *ComboBoxRFIDDeviceCount = nullptr;
    QCheckBox *CheckBoxLaneTriggers = nullptr;
    QCheckBox *CheckBoxRememberUnits = nullptr;
    QCheckBox *CheckBoxLockedUnits = nullptr;
    // Radio clock display: behaviour and format (twins of the peripheral panel's).
    QRadioButton *RadioButtonClockMirrorRace2 = nullptr;
    QRadioButton *RadioButtonClockShowWinner2 = nullptr;
    QRadioButton *RadioButtonClockFormatHHMMSS2 = nullptr;
    QRadioButton *RadioButtonClockFormatMMSSSS2 = nullptr;
    // Tag feedback of the RFID units.
    QCheckBox *CheckBoxBeepOnTag = nullptr;
    QCheckBox *CheckBoxFlashOnTag = nullptr;

    void SetUpdatePicture(const QPixmap &picture);
};

#pragma once

// The General tab: warnings, units, start and race options. Each control
// writes its setting through the settings store's setter when the user
// changes it; Load fills them all from the store.

#include <QGroupBox>

class QCheckBox;
class QComboBox;
class QPushButton;

class SettingsGeneralBox : public QGroupBox
{
    Q_OBJECT
  public:
    explicit SettingsGeneralBox(QWidget *owner = nullptr);

    // "Warnings"
    QCheckBox *CheckBoxWarnMultiple2 = nullptr;
    QCheckBox *CheckBoxWarnAgeGender2 = nullptr;
    QCheckBox *CheckBoxWarnUnknown2 = nullptr;
    // "Units"
    QCheckBox *CheckBoxRememberUnits2 = nullptr;
    QCheckBox *CheckBoxLockedUnits = nullptr;
    QPushButton *ButtonSetupList = nullptr;
    QComboBox *ComboBoxStartIgnore2 = nullptr;
    QComboBox *ComboBoxGunMicThreshold2 = nullptr;
    QComboBox *ComboBoxStartSound2 = nullptr;
    QComboBox *ComboBoxUnitStartSound2 = nullptr;
    QCheckBox *CheckBoxTriggerTone = nullptr;
    QCheckBox *CheckBoxShowHints = nullptr;
    // "Race Options"
    QCheckBox *CheckBoxNextRace2 = nullptr;
    QCheckBox *CheckBoxShowRaceType2 = nullptr;
    QCheckBox *CheckBoxShowDivision2 = nullptr;
    QCheckBox *CheckBoxEventReset2 = nullptr;
    QCheckBox *CheckBoxShowAgeGender2 = nullptr;
    QCheckBox *CheckBoxSinglePackEvent = nullptr;
    QCheckBox *CheckBoxUseRaceList2 = nullptr;
    QCheckBox *CheckBoxUseMeetManagerFile2 = nullptr;
    QCheckBox *CheckBoxIgnoreOneBeam = nullptr;
    QCheckBox *CheckBoxDrawPlaceBackground = nullptr;
    QCheckBox *CheckBoxMemberInOut = nullptr;
    QCheckBox *CheckBoxLapsAsWave = nullptr;

    // Set while Load runs: the handlers store nothing.
    bool Loading = false;
    void Load();

    void ComboBoxStartIgnoreChange();
    void ComboBoxGunMicThresholdChange();
    void ComboBoxStartSoundChange();
    void ComboBoxUnitStartSoundChange();
    void ButtonSetupListClick();

    // Start devices of the unit table whose firmware takes the setting get
    // its "sent" bit cleared, so that it is sent to them again.
    static void MarkStartDevicesForResend(quint32 flag, quint16 fromVersion);
    static constexpr quint32 MicConfiguredFlag = 1u << 21;
    static constexpr quint32 StartSoundSetFlag = 1u << 22;
};

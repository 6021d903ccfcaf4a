#pragma once

// The "Presets" box of the advanced panel beside the Event List: a name to
// type or pick, and Save, Load and Delete.

#include <QGroupBox>

class QComboBox;
class QPushButton;

class SettingsPresetBox : public QGroupBox
{
    Q_OBJECT
  public:
    explicit SettingsPresetBox(QWidget *owner = nullptr);

    QComboBox *ComboBoxEventListPresets = nullptr;
    QPushButton *ButtonEventListPresetsSave = nullptr;
    QPushButton *ButtonEventListPresetsLoad = nullptr;
    QPushButton *ButtonEventListPresetsDelete = nullptr;
};

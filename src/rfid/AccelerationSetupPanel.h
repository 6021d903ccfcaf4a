#pragma once

// The acceleration screen's set-up region: gate beam direction, unit reset
// and resync, checkpoint count, the race options and the member list file.
// The screen connects its handlers to the controls; this region only builds
// and places them.

#include <QColor>
#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

// Windows colour words keep blue in the high byte.
QColor AccelerationColour(quint32 windowsColour);
// A caption in the screen's colours: bold unless said, an optional pixel size.
void StyleAccelerationCaption(QLabel *label, quint32 windowsColour, bool bold = true, int pixelSize = 0);
constexpr quint32 AccelerationCaptionColour = 10248981;
constexpr quint32 AccelerationLaneCaptionColour = 13020235;

class AccelerationSetupPanel : public QWidget
{
    Q_OBJECT
  public:
    explicit AccelerationSetupPanel(QWidget *parent);

    QPushButton *ArrowLeft = nullptr;
    QPushButton *ArrowRight = nullptr;
    QPushButton *ButtonResetUnits = nullptr;
    QPushButton *ButtonResyncUnits = nullptr;
    QLabel *MemberCountCaption = nullptr;
    QSpinBox *EditCheckpointCount = nullptr;
    QSpinBox *EditLaneCount = nullptr; // hidden: the lane count keeps its stored value
    QCheckBox *CheckBoxAutomaticFinish = nullptr;
    QCheckBox *CheckBoxRequireMemberID = nullptr;
    QCheckBox *CheckBoxRunningStart = nullptr;
    QCheckBox *CheckBoxShowGraph = nullptr; // hidden
    QCheckBox *CheckBoxMembersFromFile = nullptr;
    QPushButton *ButtonImport = nullptr;
    QPushButton *ButtonExport = nullptr;
};

#pragma once

// The lane display of the setup screen: the scrolling strip of lanes with a
// gate picture, base, status picture and remove button per gate position, a
// trigger per lane, the dividers between gates and the update buttons, and
// the lane count, start lane and alignment controls around it. Every array
// covers the widest display (19 lanes, gate positions 0 to 19); laying them
// out for a race type only moves, shows and hides these controls.

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class TClickImage;

class TSetupLanePanel : public QWidget
{
    Q_OBJECT

  public:
    explicit TSetupLanePanel(QWidget *owner = nullptr);

    static constexpr int LaneCount = 19;
    static constexpr int GateCount = 20;
    // Controls placed in the window definition: lanes 1 to 14 and the end gate.
    static constexpr int DesignedLanes = 14;
    static constexpr int GateSpacing = 64;

    QScrollArea *ScrollBoxUnits = nullptr;
    QWidget *LaneStrip = nullptr; // what the scroll box scrolls
    std::array<QLabel *, LaneCount> LaneLabels{};
    std::array<TClickImage *, GateCount> GateImages{};
    std::array<QFrame *, GateCount> GateDividers{};
    std::array<TClickImage *, GateCount> GateBases{};
    std::array<TClickImage *, GateCount> GateStatusImages{};
    std::array<TClickImage *, GateCount> GateRemoveButtons{};
    std::array<TClickImage *, LaneCount> LaneTriggerImages{};
    std::array<TClickImage *, GateCount> LaneUpdateButtons{};

    QComboBox *ComboBoxNumberOfLanes = nullptr;
    QComboBox *ComboBoxStartLane = nullptr;
    QPushButton *ButtonResetGates = nullptr;
    QCheckBox *CheckBoxShowAlignment = nullptr;
    QLabel *LabelGateSetupInfo = nullptr;
    TClickImage *ImageSun = nullptr;
    TClickImage *ImageArrowLeft = nullptr;
    TClickImage *ImageArrowRight = nullptr;

    // Gives each update button the template's picture.
    void SetUpdatePicture(const QPixmap &picture);

  private:
    // A control made at run time copies its size and top from the one before
    // it and continues the spacing of the two before that.
    template <class W, size_t N> void continueArray(std::array<W *, N> &array, int designed);
};

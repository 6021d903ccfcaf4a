#pragma once

// The lane display of the setup screen: the scrolling strip of lanes with a
// gate picture, base, status picture and remove button per gate position, a
// trigger per lane, the dividers between gates and the update buttons, and
// the lane count, start lane and alignment controls around it. Every array
// covers the widest display (19 lanes, gate positions 0 to 19); laying them
// out for a race type only moves, shows and hides these controls.

#include <QWidget>

#include <QList>
#include <QPixmap>

#include <array>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class TClickImage;
class TShape;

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

    QLabel *LabelNumberOfLanes = nullptr;
    QComboBox *ComboBoxNumberOfLanes = nullptr;
    QLabel *LabelStartLane = nullptr;
    QComboBox *ComboBoxStartLane = nullptr;
    QPushButton *ButtonResetGates = nullptr;
    QPushButton *ButtonClearUnits = nullptr; // "Clear Connected Units"
    QCheckBox *CheckBoxShowAlignment = nullptr;
    QLabel *LabelGateSetupInfo = nullptr;
    // The sunniest side: suns either side of the lanes, the dim one on the
    // shaded side, and the base arrows that point to the sun.
    TClickImage *ImageSunLeft = nullptr;
    TClickImage *ImageSunRight = nullptr;
    TClickImage *ImageSunLeftDim = nullptr;
    TClickImage *ImageSunRightDim = nullptr;
    TClickImage *ImageArrowLeft = nullptr;
    TClickImage *ImageArrowRight = nullptr;
    QLabel *LabelArrowLeft = nullptr;
    QLabel *LabelArrowRight = nullptr;
    TClickImage *ImageLeftBlank = nullptr;
    TClickImage *ImageRightBlank = nullptr;
    // Every sun, arrow and blank picture and both arrow labels.
    QList<QWidget *> SunAndArrows() const;
    // The four beam lamps of the indicator lane, bottom to top.
    std::array<TShape *, 4> Beams{};

    // Status pictures: 0 idle, 1 connect here, 2 lost, 3 warning, 4 connected,
    // 5 connected with GPS.
    std::array<QPixmap, 6> GateIcons;
    // Base arrows: 0 pointing left (reversed gate order), 1 pointing right.
    std::array<QPixmap, 2> GateBasePictures;
    // The grey cover of a lane before the start lane.
    QPixmap DisabledPicture;

    // Gives each update button the template's picture.
    void SetUpdatePicture(const QPixmap &picture);

  private:
    // A control made at run time copies its size and top from the one before
    // it and continues the spacing of the two before that.
    template <class W, size_t N> void continueArray(std::array<W *, N> &array, int designed);
};

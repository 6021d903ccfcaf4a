#pragma once

#include <QList>
#include <QWidget>

#include <array>

class QCheckBox;
class QFrame;
class QLabel;
class QScrollArea;
class QTableWidget;
class TClickImage;
class RaceUnitGridHost;
class RaceUnitGrid;

// PanelGates: the lane column with each lane's line, label, gate and trigger
// pictures with their backgrounds and lane enable box, the end gate, and the
// unit grid (which the screen places beside the race grid, so that its rows
// stand level with the race grid's). Lanes 1 to 14 have design places; lanes
// 15 to 19 are made continuing the spacing of the lanes above them.
class RaceGatesPanel : public QWidget
{
    Q_OBJECT
  public:
    RaceGatesPanel(RaceUnitGridHost &unitGridHost, QWidget *parent = nullptr);

    static constexpr int LaneSlots = 20; // index 0 (end gate) and lanes 1 to 19

    QScrollArea *ScrollBoxGates = nullptr;
    QWidget *GateArea = nullptr;
    QLabel *LabelGateSetupInfo = nullptr;
    RaceUnitGrid *UnitGrid = nullptr;
    QLabel *LabelShowGates = nullptr;
    QLabel *LabelHideGates = nullptr;

    // Indexed by lane (entry 0 unused unless stated).
    std::array<QFrame *, LaneSlots> LaneLines{}; // odd lanes only
    std::array<QLabel *, LaneSlots> LaneLabels{};
    std::array<TClickImage *, LaneSlots> GateImages{}; // entry 0: the end gate
    std::array<QFrame *, LaneSlots> GateBackgrounds{}; // entry 0: the end gate
    std::array<TClickImage *, LaneSlots> TriggerImages{};
    std::array<QFrame *, LaneSlots> TriggerBackgrounds{};
    std::array<QCheckBox *, LaneSlots> LaneEnabledBoxes{};
    // Entry i is the enable box of lane i + 1.
    std::array<QCheckBox *, LaneSlots - 1> LaneTriggerBoxes{};

  signals:
    // A lane enable box was clicked (index 1 to 19).
    void LaneEnabledClicked(QCheckBox *box);
};

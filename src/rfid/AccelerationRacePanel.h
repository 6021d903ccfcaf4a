#pragma once

// The acceleration screen's race region: the checkpoint rows (caption,
// distance box, gate circles) over the lane columns with their result, speed
// and split boxes, and the "All Distances" box. It places and fills its
// controls; the screen reacts to the distances and colours the circles.

#include "rfid/Accelerationfile.h"

#include <QWidget>

#include <array>

class QLabel;
class QLineEdit;
class TAccelerationRace;
class TShape;

class AccelerationRacePanel : public QWidget
{
    Q_OBJECT
  public:
    struct Cell
    {
        QLabel *ResultCaption = nullptr;
        QLabel *SpeedCaption = nullptr;
        QLabel *SplitCaption = nullptr;
        QLineEdit *Result = nullptr;
        QLineEdit *Speed = nullptr;
        QLineEdit *Split = nullptr;
    };
    struct Checkpoint
    {
        QLabel *Caption = nullptr;
        QLineEdit *Distance = nullptr;
        std::array<Cell, ACC_LANES> Cells{};
        std::array<TShape *, ACC_POSITIONS> Circles{};
    };

    // `circleWatcher` gets the gate circles' enter and leave events (their hints).
    AccelerationRacePanel(QObject *circleWatcher, QWidget *parent = nullptr);

    // Places and shows the controls of L lanes and C checkpoints.
    void Place(int lanes, int checkpoints, bool runningStart, bool reverseGateOrder);
    void ShowResults(const TAccelerationRace &race);
    // The glow sits on the first shown circle without a unit; none hides it.
    void PlaceGlow(const TShape *circle);
    void SetDistancesEnabled(bool enabled);
    // The checkpoint and position of a gate circle; false for another widget.
    bool FindCircle(const QObject *circle, int &checkpoint, int &position) const;

    QLabel *AllDistancesCaption = nullptr;
    QLineEdit *AllDistances = nullptr;
    std::array<QWidget *, ACC_LANES> LaneBackgrounds{};
    std::array<Checkpoint, ACC_CHECKPOINTS> Checkpoints{};
    QLabel *Glow = nullptr;

  signals:
    // A checkpoint's distance box changed (index from 0), with its text.
    void distanceChanged(int checkpoint, const QString &text);
    // The user typed into the "All Distances" box.
    void allDistancesEdited(const QString &text);
};

#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QFrame;
class QLabel;
class QTabBar;
class RaceSourceStrip;
class TClickImage;

// PanelSubRaceGrid, below the race grid: the view tabs ("List",
// "Consolidated"), the source filter strip, the checkpoint status row and the
// start-line RFID list button.
class RaceLowerPanel : public QWidget
{
    Q_OBJECT
  public:
    RaceLowerPanel(const QStringList &sourceCaptions, QWidget *parent = nullptr);

    QTabBar *LayoutTabs = nullptr;
    QTabBar *SourceTabs = nullptr;
    QLabel *LabelSourceTabs = nullptr;
    RaceSourceStrip *PanelSource = nullptr;

    QFrame *PanelCPs = nullptr;
    QFrame *PanelCPFinish = nullptr;
    QLabel *LabelCPFinish = nullptr;
    // Checkpoints 1 to 7, then the finish.
    QList<QWidget *> CheckpointLamps;
    // Checkpoints 1 to 7.
    QList<QFrame *> CheckpointPanels;
    // The finish, then checkpoints 1 to 7.
    QList<QLabel *> CheckpointInLabels;
    QList<QLabel *> CheckpointOutLabels;

    TClickImage *ButtonShowRFIDList = nullptr;
    QLabel *LabelShowRFIDList = nullptr;
};

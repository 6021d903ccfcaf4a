/*
 * Stacks the race grid and the consolidated grid in one layout, so that hiding one gives its room
 * to the other, and floats a progress panel above them. The host supplies both grids, while the
 * progress panel and its parts are built here and start hidden. That panel stands outside the
 * layout, so each resize has to place it again.
 */
#include "racescreen/RaceGridRegion.h"

#include "core/TClickImage.h"
#include "racescreen/vlmDrovoraConsolidatedGrid.h"
#include "racescreen/vlmDrovoraRaceGrid.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTableView>
#include <QVBoxLayout>

RaceGridRegion::RaceGridRegion(RaceGridRegionHost &host, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelRaceGrid"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The screen owns the grid's state (made on first use, with its trash
    // panel on the window); the region only places it.
    RaceGrid = host.RaceGridView();
    RaceGrid->setParent(this);
    RaceGrid->setObjectName(QStringLiteral("RaceGrid"));
    layout->addWidget(RaceGrid);
    RaceGridConsolidated = host.MakeConsolidatedGrid(this);
    RaceGridConsolidated->hide();
    layout->addWidget(RaceGridConsolidated);

    // Made after both grids, because later siblings are stacked above earlier ones.
    PanelProgress = new QFrame(this);
    PanelProgress->setObjectName(QStringLiteral("PanelProgress"));
    PanelProgress->setFrameShape(QFrame::Box);
    PanelProgress->setAutoFillBackground(true);
    PanelProgress->resize(360, 60);
    LabelProgress = new QLabel(PanelProgress);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    LabelProgress->setGeometry(10, 5, 220, 20);
    ProgressBar = new QProgressBar(PanelProgress);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(10, 30, 220, 20);
    ButtonCancel = new TClickImage(PanelProgress);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setGeometry(240, 5, 110, 50);
    PanelProgress->hide();
}

void RaceGridRegion::ShowConsolidated(bool shown)
{
    RaceGridConsolidated->setVisible(shown);
    RaceGrid->setVisible(!shown);
}

void RaceGridRegion::CentreProgressPanel()
{
    // In a region of 800 by 400 the panel of 360 by 60 goes to (220, 170). In one only 300 wide x
    // becomes -30, so both ends are cut alike.
    PanelProgress->move((width() - PanelProgress->width()) / 2, (height() - PanelProgress->height()) / 2);
}

void RaceGridRegion::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    CentreProgressPanel();
}

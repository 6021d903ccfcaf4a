#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class QTableView;
class TClickImage;
class TvlmRaceGridView;
class TvlmConsolidatedGrid;

// The grids the region places, made by the race screen.
class RaceGridRegionHost
{
  public:
    virtual ~RaceGridRegionHost() = default;
    // The screen's race grid view (made on first use); the region only places it.
    virtual TvlmRaceGridView *RaceGridView() = 0;
    virtual TvlmConsolidatedGrid *MakeConsolidatedGrid(QWidget *parent) = 0;
};

// PanelRaceGrid: the race grid (list view), the consolidated grid in its
// place when that view is chosen, and the progress panel centred over both.
class RaceGridRegion : public QWidget
{
    Q_OBJECT
  public:
    explicit RaceGridRegion(RaceGridRegionHost &host, QWidget *parent = nullptr);

    // The list view of the race grid: the screen's grid view, placed here.
    TvlmRaceGridView *RaceGrid = nullptr;
    TvlmConsolidatedGrid *RaceGridConsolidated = nullptr;
    QFrame *PanelProgress = nullptr;
    QLabel *LabelProgress = nullptr;
    TClickImage *ButtonCancel = nullptr;
    QProgressBar *ProgressBar = nullptr;

    // The list view or the consolidated view.
    void ShowConsolidated(bool shown);
    // Centres the progress panel (halves rounded towards zero).
    void CentreProgressPanel();

  protected:
    void resizeEvent(QResizeEvent *event) override;
};

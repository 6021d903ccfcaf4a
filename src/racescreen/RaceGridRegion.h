#pragma once

#include <QWidget>

class QFrame;
class QLabel;
class QProgressBar;
class QTableView;
class TClickImage;
class TvlmDrovoraForm;
class TvlmRaceGridView;
class TvlmConsolidatedGrid;

// PanelRaceGrid: the race grid (list view), the consolidated grid in its
// place when that view is chosen, and the progress panel centred over both.
class RaceGridRegion : public QWidget
{
    Q_OBJECT
  public:
    explicit RaceGridRegion(TvlmDrovoraForm *form, QWidget *parent = nullptr);

    // The list view of the race grid: the form's grid view, placed here.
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

  private:
    static TvlmRaceGridView *CreateRaceGridView(TvlmDrovoraForm *form, QWidget *parent);
};

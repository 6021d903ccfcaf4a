#pragma once

#include <QWidget>

class QAbstractItemModel;
class QFrame;
class QLabel;
class QProgressBar;
class QTableView;
class TClickImage;

// PanelRaceGrid: the race grid (list view), the consolidated grid in its
// place when that view is chosen, and the progress panel centred over both.
class RaceGridRegion : public QWidget
{
    Q_OBJECT
  public:
    explicit RaceGridRegion(QAbstractItemModel *raceGridModel, QWidget *parent = nullptr);

    // The list view of the race grid: a plain view over the race grid model.
    // Made in one place so that a richer grid can take its place.
    QWidget *RaceGrid = nullptr;
    QTableView *RaceGridConsolidated = nullptr;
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
    static QWidget *CreateRaceGridView(QAbstractItemModel *model, QWidget *parent);
};

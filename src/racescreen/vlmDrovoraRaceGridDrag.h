#pragma once

// Dragging on the race grid: a time (or, from the "#" column, a whole row)
// onto the trash, which shows at the bottom right of the window while a drag
// is under way, and in lane races a time onto another lane's time cell. A
// lane with more than one time offers its times in a small list to drag from.

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QTableWidget>

#include "race/RaceData.h"

class TDragObjectHV;
class TvlmRaceGridView;

class TvlmRaceGridDrag : public QObject
{
    Q_OBJECT
  public:
    explicit TvlmRaceGridDrag(TvlmRaceGridView *grid);
    ~TvlmRaceGridDrag() override;

    TriggerRef DragRecord;
    bool TimeDragActive = false;

    QWidget *PanelTrash() const { return FPanelTrash; }
    QLabel *ImageTrash() const { return FImageTrash; }
    QTableWidget *RaceSubGrid() const { return FSubGrid; }

    // Makes the drag object of a drag from `source` (the race grid's
    // viewport or the lane time list) at `pos` on cell (col, shown row);
    // none when the position lies left of or above the source.
    TDragObjectHV *RaceGridStartDrag(QWidget *source, int col, int viewRow, const QPoint &pos);
    // The same, then runs the drag until it is dropped or cancelled.
    void StartDrag(QWidget *source, int col, int viewRow, const QPoint &pos);

    // Whether a drop on cell (col, shown row) of the race grid is taken.
    bool RaceGridDragOver(const TDragObjectHV *drag, int col, int viewRow) const;
    void RaceGridEndDrag(int col, int viewRow);
    void ImageTrashEndDrag();

    void ShowTrash();
    void HideTrash();
    void RaceGridDragFinished() { HideTrash(); }

    // The lane time list over cell (col, source row) of a lane with two or three times.
    void ShowSubGrid(int col, int sourceRow);
    void HideSubGrid();
    // A left press on the list's row: that time is the one dragged.
    void RaceSubGridMouseDown(int row, const QPoint &pos);

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    TvlmRaceGridView *Grid;
    QPointer<QWidget> FPanelTrash;
    QPointer<QLabel> FImageTrash;
    QPointer<QTableWidget> FSubGrid;
    int FSubGridRow = -1;
    int FSubGridCol = -1;
};

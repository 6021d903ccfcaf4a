#pragma once

#include <QWidget>

class QTableWidget;
class TvlmDrovoraForm;

// PanelStadium: in the stadium race types, the in and out counts per reader
// source and section (StadiumGrid) with the totals below (StadiumTotalGrid).
// Neither grid can be edited or selected; sizing a column of one sizes the
// same column of the other.
class RaceStadiumPanel : public QWidget
{
    Q_OBJECT
  public:
    RaceStadiumPanel(TvlmDrovoraForm *form, QWidget *parent = nullptr);

    QTableWidget *StadiumGrid = nullptr;
    QTableWidget *StadiumTotalGrid = nullptr;

    // Empties both grids and sets up their columns and the total row.
    void ResetGrids();
    // Repaints the cell colours the form gives.
    void Recolour();

  private:
    TvlmDrovoraForm *FForm;
    bool FSyncingWidths = false;
};

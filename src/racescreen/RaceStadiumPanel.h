#pragma once

#include <QColor>
#include <QList>
#include <QStringList>
#include <QWidget>

#include "race/RaceEngineRecords.h"

class QTableWidget;

// PanelStadium: in the stadium race types, the in and out counts per reader
// source and section (StadiumGrid) with the totals below (StadiumTotalGrid).
// Neither grid can be edited or selected; sizing a column of one sizes the
// same column of the other. The sections and their counts are the race's;
// the panel shows them.
class RaceStadiumPanel : public QWidget
{
    Q_OBJECT
  public:
    RaceStadiumPanel(const QList<s_stadium_section> &sections, QWidget *parent = nullptr);

    QTableWidget *StadiumGrid = nullptr;
    QTableWidget *StadiumTotalGrid = nullptr;

    // Empties both grids and sets up their columns and the total row.
    void ResetGrids();
    // A row per club of each section, then the section's total row.
    void ShowSections();
    // Each row's count text (per section each club's count, then the
    // section total) and the signed sum of the totals; a club counted since
    // the rows were made gets its row first.
    void ShowCounts(const QStringList &texts, qint32 total);
    // Repaints the cell colours.
    void Recolour();
    // Rows as the form numbers them (row 0 is the heading): column 0 is
    // banded by source, the others by row.
    QColor StadiumGridGetCellColor(int row, int col) const;

  private:
    const QList<s_stadium_section> &FSections;
    bool FSyncingWidths = false;
};

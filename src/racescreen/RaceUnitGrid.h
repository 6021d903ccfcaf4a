#pragma once

#include <QTableWidget>

class TvlmDrovoraForm;

// UnitGrid: the narrow grid beside the race grid in the gated race types,
// one row per race-grid row, with the lane's enable box (column 0) and the
// lane unit's status icon (column 1). Its heading row stands for the race
// grid's heading row (the end gate in Sprints). What it draws, hints and
// does on a box click is the race screen's; the grid only reports.
class RaceUnitGrid : public QTableWidget
{
    Q_OBJECT
  public:
    RaceUnitGrid(TvlmDrovoraForm *form, QWidget *parent = nullptr);

    static constexpr int DefaultRowHeight = 36;
    static constexpr int BoxColumnWidth = 30;

    // Alternate row bands of data rows: white and light blue.
    static QColor BandColour(int row);

    // Unit-grid row (0 = heading) of a widget row and back.
    static int GridRow(int widgetRow) { return widgetRow + 1; }
    static int WidgetRow(int gridRow) { return gridRow - 1; }

    // The cell of a grid row on the screen (row 0: the heading).
    QRect CellRectOnScreen(int col, int gridRow) const;
    // Sets a row's box without reporting it as a user's change.
    void SetBox(int gridRow, bool ticked);
    bool HasBox(int gridRow) const;
    bool BoxTicked(int gridRow) const;

  protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    TvlmDrovoraForm *FForm;
    bool FSettingBox = false;
};

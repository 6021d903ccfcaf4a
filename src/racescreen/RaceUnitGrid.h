#pragma once

#include <QRegion>
#include <QTableWidget>

#include <array>
#include <optional>
#include <vector>

class QPainter;

// What one icon cell of the unit grid shows: per unit (up to two), its state
// picture and its warning mark. A cell whose look is unchanged needs no repaint.
struct UnitGridCellLook
{
    std::array<qint64, 4> Marks{-1, -1, -1, -1};
    bool operator==(const UnitGridCellLook &) const = default;
};

// What the unit grid asks of the race screen. Rows are numbered as the race
// grid's: row 0 is the heading row, row r > 0 the race grid's row r - 1.
class RaceUnitGridHost
{
  public:
    virtual ~RaceUnitGridHost() = default;
    // Draws a cell (with no painter: only works out what it would show) and
    // returns its look.
    virtual UnitGridCellLook UnitGridDrawCell(QPainter *painter, int col, int row, const QRect &rect) = 0;
    // The pointer is over a cell (col -1: over none); its hint follows it.
    virtual void UnitGridMouseMove(int col, int row, bool upperHalf, const QRect &cellOnScreen) = 0;
    virtual void UnitGridMouseLeave() = 0;
    // The user ticked or cleared a lane's box.
    virtual void UnitGridCheckBoxChange(int col, int row, bool ticked) = 0;
};

// UnitGrid: the narrow grid beside the race grid in the gated race types,
// one row per race-grid row, with the lane's enable box (column 0) and the
// lane unit's status icon (column 1). Its heading row stands for the race
// grid's heading row (the end gate in Sprints). What it draws, hints and
// does on a box click is the race screen's; the grid only reports.
class RaceUnitGrid : public QTableWidget
{
    Q_OBJECT
  public:
    RaceUnitGrid(RaceUnitGridHost &host, QWidget *parent = nullptr);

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

    // Repaints the icon cells shown whose look changed since they were
    // painted, and no others: the race screen asks four times a second.
    void RefreshIcons();
    // A cell's icons were painted (rect in the painted widget's viewport).
    void NoteIconsPainted(QPainter *painter, int gridRow, const QRect &cell, const UnitGridCellLook &look);
    // The part of the heading being painted, set by the heading.
    void SetHeadingPainting(const QRegion &region) { FHeadingPainting = region; }

  protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    QRect HeadingIconRect() const;

    RaceUnitGridHost &FHost;
    bool FSettingBox = false;
    // The look each row's icon cell was last painted whole with (by grid row);
    // none where a part painted differs from what the rest of the cell shows.
    std::vector<std::optional<UnitGridCellLook>> FShown;
    QRegion FPainting;
    QRegion FHeadingPainting;
};

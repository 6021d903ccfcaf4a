#pragma once

// A grid of many thousands of rows let go of a few rows at a time: deleting
// or clearing it at once frees every cell item and merge in one go, which
// holds the screen's thread far longer than a turn may take.

#include <QPointer>
#include <QTableWidget>

class TGridRelease
{
  public:
    // Takes the grid: nothing else may use it from now on.
    explicit TGridRelease(QTableWidget *grid);
    // A release dropped unfinished deletes what is left of the grid at once.
    ~TGridRelease();
    TGridRelease(const TGridRelease &) = delete;
    TGridRelease &operator=(const TGridRelease &) = delete;

    // Removes up to `rows` rows from the grid's end, and the grid itself
    // once it has none; true when it is gone (also when its parent took it).
    bool Step(int rows);
    // The rows still to go.
    int Rows() const;

  private:
    QPointer<QTableWidget> m_grid;
};

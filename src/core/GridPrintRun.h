#pragma once

// One print of a THVStringGrid done a few rows at a time, so that a printout
// of thousands of rows leaves the screen's thread free between its steps.
// THVStringGrid::Print is this run done at once: the pages are the same
// however the run is cut. The grid must not change while a run is open.

#include "core/THVStringGrid.h"

#include <QPainter>
#include <QPair>
#include <QSet>
#include <QVector>

#include <functional>
#include <memory>

class PrintJob;

class TGridPrintRun
{
  public:
    // The job is set up here from the chosen printer as it is now (its
    // name or file, paper and resolution); it starts at the first step.
    TGridPrintRun(THVStringGrid *grid, QPrinter *chosen, const TGridPrintSettings &settings,
                  std::function<bool(int row)> newPage);
    // A run dropped unfinished ends its job with the pages it has.
    ~TGridPrintRun();
    TGridPrintRun(const TGridPrintRun &) = delete;
    TGridPrintRun &operator=(const TGridPrintRun &) = delete;

    // Does up to `rows` rows of the print (sizing, then drawing); true when
    // the print is over. The first step starts the job.
    bool Step(int rows);
    bool Done() const { return m_stage == Stage::Over; }
    // After Done(): false when the job could not start or broke off;
    // LastPrintError() says which printer and why.
    bool Ok() const { return m_ok; }

  private:
    enum class Stage { Start, RowSizes, Merges, Rows, Over };
    void start();
    void drawRow(int r);
    void numberPage();
    void finish();

    THVStringGrid *m_grid;
    QPrinter *m_chosen;
    TGridPrintSettings m_settings;
    std::function<bool(int row)> m_newPage;
    std::unique_ptr<PrintJob> m_job;
    QPrinter *m_printer = nullptr;
    QPainter m_painter;
    Stage m_stage = Stage::Start;
    bool m_ok = true;
    int m_next = 0; // the row the stage goes on at

    QRect m_page;
    double m_printerDpi = 0;
    double m_header = 0;
    double m_scale = 1;
    double m_x0 = 0;
    bool m_sized = false;
    QVector<double> m_colPx;
    QVector<double> m_rowPx;
    // Cells hidden under a merge are drawn with the merge's first cell.
    QSet<QPair<int, int>> m_coveredCells;
    double m_y = 0;
    bool m_pageHasRows = false;
    int m_pageNumber = 1;
};

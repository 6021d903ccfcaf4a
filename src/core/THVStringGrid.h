#pragma once

#include <QFont>
#include <QHash>
#include <QPageLayout>
#include <QSizeF>
#include <QString>
#include <QTableWidget>
#include <functional>
#include <optional>

class QPainter;
class QPrinter;

// How a grid print fits the grid to the page width.
enum TFitToPage { fpNever, fpShrink, fpAlways };

// Page settings of one grid print. Sizes are in tenths of a millimetre from
// the printer's printable area: HeaderSize above the grid on every page,
// LeftSize to the left of it.
struct TGridPrintSettings
{
    QPageLayout::Orientation Orientation = QPageLayout::Portrait;
    TFitToPage FitToPage = fpNever;
    bool Centered = false;
    int HeaderSize = 0;
    int LeftSize = 0;
    // Thin solid lines around every printed cell.
    bool Borders = false;
    // The FixedRows title rows again at the top of every further page.
    bool RepeatFixedRows = false;
    // The page number at the bottom right of every page.
    bool PageNumbers = false;
};

// The system's grid for column/row addressed tables: cells by (column, row),
// the first FixedRows rows as title rows, merged cells, rows of height 0,
// rotated text, attached objects, check boxes, number-aware sorting and
// printing. Sizes are screen pixels; a print maps them to the printer.
class THVStringGrid : public QTableWidget
{
    Q_OBJECT
  public:
    // Roles of the cell items beyond Qt's own.
    static constexpr int ObjectRole = Qt::UserRole + 1;       // attached pointer
    static constexpr int RotatedRole = Qt::UserRole + 2;      // text turned 90 degrees
    static constexpr int NodeLevelRole = Qt::UserRole + 3;    // on column 0 of a node row: 1, 2, 3, ...
    static constexpr int NodeExpandedRole = Qt::UserRole + 4; // on column 0 of a node row

    explicit THVStringGrid(QWidget *owner = nullptr);

    int ColCount() const { return columnCount(); }
    int RowCount() const { return rowCount(); }
    void SetColCount(int n) { setColumnCount(n); }
    void SetRowCount(int n) { setRowCount(n); }
    int FixedRows = 0;

    QString Cells(int col, int row) const;
    void SetCells(int col, int row, const QString &text);
    // The cell's item, created when missing (null outside the grid).
    QTableWidgetItem *Cell(int col, int row);
    const QTableWidgetItem *Cell(int col, int row) const;
    int ColWidths(int col) const { return columnWidth(col); }
    int RowHeights(int row) const { return rowHeight(row); }
    void SetColWidths(int col, int width) { setColumnWidth(col, width); }
    void SetRowHeights(int row, int height) { setRowHeight(row, height); }
    void SetCellFont(int col, int row, const QFont &font);
    void SetCellAlignment(int col, int row, Qt::Alignment alignment);
    void SetRotated(int col, int row, bool rotated);
    void MergeCells(int col, int row, int colSpan, int rowSpan);
    void UnmergeAll() { clearSpans(); }
    // Exchanges the cells of two columns in every row; sizes stay.
    void SwapColumns(int a, int b);
    // Empties every cell (texts, fonts, objects, check boxes); sizes stay.
    void ClearCells();

    void SetObject(int col, int row, void *object);
    void *Objects(int col, int row) const;

    // Check boxes show a check state in the cell; clicks on them are the
    // user's to handle (OnClickCell).
    void AddCheckBox(int col, int row, Qt::CheckState state);
    Qt::CheckState CheckBoxState(int col, int row) const;
    void SetCheckBoxState(int col, int row, Qt::CheckState state);
    bool HasCheckBox(int col, int row) const;

    // Sorts the rows below the title rows by one column: whole numbers and
    // decimals by value before other texts (ignoring case), empty cells last
    // in both directions; equal cells keep their order.
    void SortByColumn(int col, bool ascending);
    // A title click on a column: the same column turns the direction, another
    // sorts ascending; the direction shows in the title cell.
    void SortByTitleClick(int col);
    int SortColumn = -1;
    bool SortAscending = true;

    // ---- Grouping: rows gathered under node rows into a tree ----
    // Node rows head the rows below them up to the next node of the same or a
    // higher level; column 0 of a node row is its expand button ("-" open,
    // "+" closed), and its text stands at the given text column, merged to
    // the last column. New nodes are open.
    // Sorts the rows on `col` (as SortByColumn, ascending), puts a level-1
    // node above each run of equal texts and removes column `col`.
    void Group(int col, int textCol);
    // Inside every group of the deepest level, a node one level deeper above
    // each run of equal texts of `col`; the rows keep their order.
    void SubGroup(int col, int textCol);
    // Removes the node rows and shows every row; a removed column stays removed.
    void UnGroup();
    bool Grouped() const { return m_groupLevels > 0; }
    bool IsNode(int row) const { return GetNodeLevel(row) > 0; }
    int GetNodeLevel(int row) const; // 0 for a row that is no node
    // The rows a node heads.
    int GetNodeSpan(int row) const;
    bool GetNodeState(int row) const; // true when open
    void ExpandNode(int row);
    void ContractNode(int row);
    void ExpandAll();
    void ContractAll();
    // Sorts the rows between node rows, each run on its own, on `col`.
    void GroupSort(int col, bool ascending = true);
    // After a node was opened by its button or ExpandNode.
    std::function<void(int row)> OnExpandNode;

    // ---- Printouts ----
    // Writes a cell with a font size, type and paragraph alignment of its
    // own, as the printouts lay them out.
    void WriteCell(int col, int row, const QString &text, int size, Qt::Alignment align, bool bold);
    // A fresh printout layout: merges undone, every cell emptied, the size set.
    void PrepareLayout(int cols, int rows);
    // The printable area of the printer's page layout in tenths of a
    // millimetre; during a print, that of the job being printed.
    static QSizeF PrintablePage(const QPrinter *printer);

    // Draws a cell's content itself; true when it drew (the grid then draws
    // nothing more). Used on screen and when printing.
    std::function<bool(QPainter &, const QRect &, int col, int row)> OnDrawCell;

    // Prints the grid on the chosen printer. `newPage` is asked before each
    // row whether to start a new page there; a page is also started where
    // the next row no longer fits. False when the job could not start or
    // broke off; LastPrintError() (platform/PlatformPrinters.h) says which
    // printer and why. Every job runs on a printer object of its own with
    // the job's own page layout (orientation, margins): the chosen printer
    // is never changed by a print, and a failed job does not spoil the next.
    // TGridPrintRun (core/GridPrintRun.h) prints the same a few rows at a time.
    bool Print(QPrinter *printer, const TGridPrintSettings &settings, const std::function<bool(int row)> &newPage);

    // Print events. When a size event is set, every column width (row
    // height) of a print is asked from it, in tenths of a millimetre, with
    // the grid's own size at the printer's resolution proposed; the cell
    // texts are then drawn at their point sizes, unscaled.
    std::function<void(int col, int &width)> OnPrintSetColumnWidth;
    std::function<void(int row, int &height)> OnPrintSetRowHeight;
    // Alignment of a printed cell; proposed is the cell's own.
    std::function<void(int row, int col, Qt::Alignment &horizontal, Qt::Alignment &vertical)> OnGetAlignment;
    // A printed cell framed on its own (as with Borders) when this says so.
    std::function<bool(int col, int row)> OnGetCellPrintBorder;

    // Paints one cell (background, then content) into `rect`; `alignment`
    // replaces the cell's own when given.
    void PaintCell(QPainter &painter, const QRect &rect, int col, int row,
                   std::optional<Qt::Alignment> alignment = std::nullopt) const;

    // The order the sorts use: true when `a` goes before `b`. A sort key
    // holds what the order reads of a text, worked out once.
    struct TSortKey
    {
        bool empty = true;
        bool number = false;
        double value = 0;
        QString text;
        QString folded; // the text case-folded, for comparing
    };
    static TSortKey SortKeyOf(const QString &text);
    static bool lessThan(const TSortKey &a, const TSortKey &b, bool ascending);
    static bool lessThan(const QString &a, const QString &b, bool ascending);
    // The rows' order by their keys (a stable sort): entry i is the row
    // that goes i-th.
    static QList<int> StableOrder(const QList<TSortKey> &keys, bool ascending);

  signals:
    void OnClickCell(int row, int col);

  protected:
    // For a grid that lays out its node rows itself (column 0 of a node row
    // with its level and state): how many levels its grouping has.
    void SetGroupLevels(int levels) { m_groupLevels = levels; }

  private:
    friend class TGridPrintRun;
    static QHash<const QPrinter *, const QPrinter *> &RunningJobs();
    // Stable sort of the rows first..last (inclusive) on `col`.
    void sortRows(int col, bool ascending, int first, int last);
    void setNodeRow(int row, int level, int textCol, const QString &text);
    void updateRowVisibility();
    int m_groupLevels = 0;
    // Set while a print scales screen pixels onto the page.
    bool m_screenFonts = false;
};

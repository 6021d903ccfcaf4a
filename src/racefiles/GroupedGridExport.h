#pragma once

// Spreadsheet exports of the result screens: the save dialog that offers a
// workbook or CSV, the write with its error shown, and the flattening of a
// grouped summary grid into one row per result with its group values.

#include "core/SpreadsheetIO.h"

#include <QString>

class QWidget;
class THVStringGrid;

namespace GroupedGridExport {

// Asks where to write `proposed` (a path without extension): an .xlsx
// workbook, or CSV when the user picks a .csv name. Empty when cancelled.
QString AskPath(const QString &caption, const QString &proposed, QWidget *parent);
// Writes the sheet as CSV or as a workbook, by the path's extension; every
// cell is text, without fill. A failure is shown with its reason.
bool WriteSheet(const QString &path, const SpreadsheetIO::Sheet &sheet, QWidget *parent);

// A group row's value: its text up to the first " - " (the counts appended).
QString GroupValue(const QString &caption);

// One row per result of a grouped summary grid (every group expanded first):
// its first `columns` cells, with the values of the groups above it in the
// leading columns: Event, Age, Gender (grouping 1: event, age, gender;
// grouping 2: age, gender, event) or Race (grouping 3: the race id, the
// first 8 characters), read from each group row's caption (its first text
// after the expand button). Widths follow the grid's, 50 for columns narrower than 10; columns
// without a header are left out.
SpreadsheetIO::Sheet FlattenSummary(THVStringGrid *grid, int grouping, int columns);

} // namespace GroupedGridExport

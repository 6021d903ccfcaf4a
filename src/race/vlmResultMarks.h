#pragma once

#include <QList>
#include <QString>
#include <Qt>

class QAbstractItemModel;

// Result marks: the small pictures in the mark cell of a result row. A mark
// number is also the index of its picture in the shared "Extras" image lists.
enum TResultMark : int {
    rmOneBeam = 0,
    rmNewPB = 1,
    rmEqualPB = 2,
    rmRecord = 3,
    rmInvalidRecord = 4,
    rmNotUploaded = 5,
    rmUploaded = 6,
};

// A cell holds any of the marks 0 to 9; other numbers are ignored.
constexpr int ResultMarkLimit = 10;

// The personal-best outcome a caller takes from the PB test (and a time
// record keeps as its pbMark).
enum TPBResultCode : int { pbNone = 0, pbNew = 1, pbEqualled = 3 };

// Model roles under which any grid model keeps a cell's marks, so that every
// result grid (live race grid, saved events, historical editor, import) can
// carry them and one shared delegate draws them. A cell without marks has no
// value under ResultMarksRole at all.
constexpr int ResultMarksRole = Qt::UserRole + 0x4D00;          // QList<int>, ascending
constexpr int ResultMarksAlignmentRole = Qt::UserRole + 0x4D01; // int (Qt::Alignment), horizontal placing

// The marks of a cell, ascending; empty when the cell has none (or does not exist).
QList<int> ResultMarksOfCell(const QAbstractItemModel *grid, int column, int row);
// Replaces the cell's marks by `marks` (sorted, duplicates and numbers outside
// 0 to 9 dropped); an empty set removes the cell's marks entirely.
void SetResultMarksOfCell(QAbstractItemModel *grid, int column, int row, const QList<int> &marks,
                          Qt::Alignment alignment = Qt::AlignHCenter);
void AddResultMarkToCell(QAbstractItemModel *grid, int column, int row, int mark,
                         Qt::Alignment alignment = Qt::AlignHCenter);
void RemoveResultMarkFromCell(QAbstractItemModel *grid, int column, int row, int mark,
                              Qt::Alignment alignment = Qt::AlignHCenter);
bool CellHasResultMark(const QAbstractItemModel *grid, int column, int row, int mark);
void ClearResultMarksOfCell(QAbstractItemModel *grid, int column, int row);

// The stored letters of a set of marks: "C" (record) or else "N" (invalid
// record), then "P", "E", "U". Marks 0 and 5 are never stored.
QString ResultMarksToLetters(const QList<int> &marks);
// The marks that stored letters name for a row: none without a time; a row
// with a time and an athlete that was not uploaded also shows mark 5.
QList<int> ResultMarksFromLetters(const QString &letters, const QString &timeText, const QString &athleteText);

// The personal-best marks of a set after a PB test: marks 1 and 2 replaced.
QList<int> ResultMarksWithPB(const QList<int> &marks, int pbResultCode, bool equalPBCounted);

// The hover hint of a mark cell from its marks, the member's current PB text
// and the centre record's result text (both empty when there is none).
QString BuildResultCellHint(const QList<int> &marks, const QString &pbText, const QString &recordResultText);

// The user's click on a record mark: asks "Invalidate record?" or "Validate
// record?" and swaps marks 3 and 4 on Yes. Returns whether the cell now shows
// no invalid record; a cell with neither mark is left alone and gives true.
bool ToggleRecordValidityOfCell(QAbstractItemModel *grid, int column, int row);

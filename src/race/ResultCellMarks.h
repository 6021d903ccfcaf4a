#pragma once

// The result marks of a grid cell as the result screens use them: from and to
// the letters a results line stores, the personal-best mark after a PB test
// and the cell's hover hint (the member's PB and the centre record).

#include <QString>

class QAbstractItemModel;

void SetCellMarksFromLetters(QAbstractItemModel *grid, int column, int row, const QString &letters,
                             const QString &timeText, const QString &athleteText);
QString CellMarksLetters(const QAbstractItemModel *grid, int column, int row);
// Replaces the personal-best marks by those of a PB result code (0 none,
// 1 new, 3 equalled; equalled shows only where the centre counts it).
void SetPBMarkOfCell(QAbstractItemModel *grid, int column, int row, int pbResultCode);
QString ResultCellHint(const QAbstractItemModel *grid, int column, int row, const QString &eventName,
                       const QString &memberGuid, const QString &gender, const QString &age);

// What a results line's stored letters say.
bool HasRecordLetter(const QString &letters);
bool HasInvalidRecordLetter(const QString &letters);
bool HasPBLetter(const QString &letters);
bool HasEqualPBLetter(const QString &letters);
bool HasUploadedLetter(const QString &letters);

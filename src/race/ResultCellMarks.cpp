/*
 * Ties the marks of a grid cell to the letters stored with a result and to the personal-best and
 * centre-record data. Writing letters replaces the cell's whole set of marks, while the
 * personal-best step reads the set, changes it and writes it back, so it has to come after the
 * letters are loaded. The hint reads the same marks and adds texts looked up through two global
 * forms, either of which may be absent.
 */
#include "race/ResultCellMarks.h"

#include "members/vlmCentreRecords.h"
#include "members/vlmPersonalBest.h"
#include "race/vlmResultMarks.h"

void SetCellMarksFromLetters(QAbstractItemModel *grid, int column, int row, const QString &letters,
                             const QString &timeText, const QString &athleteText)
{
    // An empty time text yields no marks, so this call then clears the cell.
    SetResultMarksOfCell(grid, column, row, ResultMarksFromLetters(letters, timeText, athleteText), Qt::AlignHCenter);
}

QString CellMarksLetters(const QAbstractItemModel *grid, int column, int row)
{
    return ResultMarksToLetters(ResultMarksOfCell(grid, column, row));
}

void SetPBMarkOfCell(QAbstractItemModel *grid, int column, int row, int pbResultCode)
{
    // Without the personal-best form an equalled time is not counted, and code 3 then just removes
    // both personal-best marks.
    const bool equalCounted = vlmPersonalBestForm && vlmPersonalBestForm->IsEqualPBCounted();
    SetResultMarksOfCell(grid, column, row,
                         ResultMarksWithPB(ResultMarksOfCell(grid, column, row), pbResultCode, equalCounted),
                         Qt::AlignHCenter);
}

QString ResultCellHint(const QAbstractItemModel *grid, int column, int row, const QString &eventName,
                       const QString &memberGuid, const QString &gender, const QString &age)
{
    const QString pbText =
        vlmPersonalBestForm ? vlmPersonalBestForm->GetMemberPBText(eventName, QString(), memberGuid) : QString();
    QString recordText;
    if (vlmCentreRecordsForm) {
        // With no form or no matching record the text stays empty, which the hint words as no
        // record.
        if (const s_centre_data_ptr record = vlmCentreRecordsForm->FindRecord(eventName, gender, age, QString()))
            recordText = record->result;
    }
    return BuildResultCellHint(ResultMarksOfCell(grid, column, row), pbText, recordText);
}

bool HasRecordLetter(const QString &letters)
{
    // The test is case-sensitive and looks at the stored text alone, whether or not the row has a
    // time.
    return letters.contains(QLatin1Char('C'));
}

bool HasInvalidRecordLetter(const QString &letters)
{
    return letters.contains(QLatin1Char('N'));
}

bool HasPBLetter(const QString &letters)
{
    return letters.contains(QLatin1Char('P'));
}

bool HasEqualPBLetter(const QString &letters)
{
    return letters.contains(QLatin1Char('E'));
}

bool HasUploadedLetter(const QString &letters)
{
    return letters.contains(QLatin1Char('U'));
}

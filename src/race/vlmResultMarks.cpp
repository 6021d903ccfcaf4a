/*
 * Keeps the set of result marks of a grid cell under two model roles and converts it to stored
 * letters and to hint text. Lists of marks pass through a bit set on the way in and out, which
 * sorts them and drops duplicates and numbers out of range. Adding, removing and toggling read the
 * cell's set, change it and write the whole set back through SetResultMarksOfCell. The conversions
 * for letters, personal best and hint work on plain lists and touch no grid.
 */
#include "race/vlmResultMarks.h"

#include "platform/DialogGateway.h"

#include <QAbstractItemModel>
#include <QVariant>

#include <algorithm>
#include <bitset>

namespace {

using MarkFlags = std::bitset<ResultMarkLimit>;

bool IsMarkNumber(int mark)
{
    return mark >= 0 && mark < ResultMarkLimit;
}

MarkFlags FlagsOf(const QList<int> &marks)
{
    MarkFlags flags;
    // Tested first because bitset throws on a position outside its range. The list 6, 3, 3, 12
    // leaves just bits 3 and 6 set.
    for (int mark : marks)
        if (IsMarkNumber(mark))
            flags.set(size_t(mark));
    return flags;
}

QList<int> MarksOf(const MarkFlags &flags)
{
    QList<int> marks;
    for (int mark = 0; mark < ResultMarkLimit; ++mark)
        if (flags.test(size_t(mark)))
            marks.append(mark);
    return marks;
}

} // namespace

QList<int> ResultMarksOfCell(const QAbstractItemModel *grid, int column, int row)
{
    if (!grid)
        return {};
    // The functions here take column before row, but the model's index takes row first.
    const QModelIndex cell = grid->index(row, column);
    if (!cell.isValid())
        return {};
    // Whatever a model hands back is normalised: ascending, in range, once each.
    return MarksOf(FlagsOf(cell.data(ResultMarksRole).value<QList<int>>()));
}

void SetResultMarksOfCell(QAbstractItemModel *grid, int column, int row, const QList<int> &marks,
                          Qt::Alignment alignment)
{
    if (!grid)
        return;
    const QModelIndex cell = grid->index(row, column);
    if (!cell.isValid())
        return;
    // Normalised before the test for empty, so a list holding nothing but invalid numbers clears
    // the cell as an empty one does.
    const QList<int> ordered = MarksOf(FlagsOf(marks));
    if (ordered.isEmpty()) {
        // An invalid variant stands for no value, so a cell without marks differs from one holding
        // an empty list.
        grid->setData(cell, QVariant(), ResultMarksRole);
        grid->setData(cell, QVariant(), ResultMarksAlignmentRole);
        return;
    }
    // The alignment is written first, so code that reacts to the change of marks finds it already
    // in place.
    grid->setData(cell, int(alignment & Qt::AlignHorizontal_Mask), ResultMarksAlignmentRole);
    grid->setData(cell, QVariant::fromValue(ordered), ResultMarksRole);
}

void AddResultMarkToCell(QAbstractItemModel *grid, int column, int row, int mark, Qt::Alignment alignment)
{
    // A number out of range leaves the cell entirely alone, its alignment included.
    if (!IsMarkNumber(mark))
        return;
    MarkFlags flags = FlagsOf(ResultMarksOfCell(grid, column, row));
    flags.set(size_t(mark));
    SetResultMarksOfCell(grid, column, row, MarksOf(flags), alignment);
}

void RemoveResultMarkFromCell(QAbstractItemModel *grid, int column, int row, int mark, Qt::Alignment alignment)
{
    if (!IsMarkNumber(mark))
        return;
    MarkFlags flags = FlagsOf(ResultMarksOfCell(grid, column, row));
    flags.reset(size_t(mark));
    // Taking away the last mark leaves an empty set, which clears both roles. Otherwise the
    // alignment passed here replaces the one the cell had.
    SetResultMarksOfCell(grid, column, row, MarksOf(flags), alignment);
}

bool CellHasResultMark(const QAbstractItemModel *grid, int column, int row, int mark)
{
    return ResultMarksOfCell(grid, column, row).contains(mark);
}

void ClearResultMarksOfCell(QAbstractItemModel *grid, int column, int row)
{
    SetResultMarksOfCell(grid, column, row, {});
}

QString ResultMarksToLetters(const QList<int> &marks)
{
    const MarkFlags flags = FlagsOf(marks);
    QString letters;
    // A record hides an invalid record: marks 1, 3, 4 and 6 give "CPU". The letters come out in
    // this fixed order, not in the order of the mark numbers.
    if (flags.test(rmRecord))
        letters += QLatin1Char('C');
    else if (flags.test(rmInvalidRecord))
        letters += QLatin1Char('N');
    if (flags.test(rmNewPB))
        letters += QLatin1Char('P');
    if (flags.test(rmEqualPB))
        letters += QLatin1Char('E');
    if (flags.test(rmUploaded))
        letters += QLatin1Char('U');
    return letters;
}

QList<int> ResultMarksFromLetters(const QString &letters, const QString &timeText, const QString &athleteText)
{
    // A row without a time shows no marks at all.
    if (timeText.isEmpty())
        return {};
    // Letters may come in any order or repeat, and unknown ones are skipped. "CP" with a time and
    // an athlete gives marks 1, 3 and 5; "CPU" gives 1, 3 and 6. No letter stands for mark 0, so a
    // one-beam mark does not survive a trip through the letters.
    MarkFlags flags;
    bool uploaded = false;
    for (QChar letter : letters) {
        switch (letter.unicode()) {
        case 'C':
            flags.set(rmRecord);
            break;
        case 'N':
            flags.set(rmInvalidRecord);
            break;
        case 'P':
            flags.set(rmNewPB);
            break;
        case 'E':
            flags.set(rmEqualPB);
            break;
        case 'U':
            flags.set(rmUploaded);
            uploaded = true;
            break;
        default:
            break;
        }
    }
    // A row with a time but no athlete gets neither upload mark unless the letter U is there.
    if (!uploaded && !athleteText.isEmpty())
        flags.set(rmNotUploaded);
    return MarksOf(flags);
}

QList<int> ResultMarksWithPB(const QList<int> &marks, int pbResultCode, bool equalPBCounted)
{
    MarkFlags flags = FlagsOf(marks);
    // Both marks go first, so a new test result never leaves the old one beside it. Code 3 with
    // equalled times not counted, like code 0, ends with neither mark; the other marks stay.
    flags.reset(rmNewPB);
    flags.reset(rmEqualPB);
    if (pbResultCode == pbNew)
        flags.set(rmNewPB);
    else if (pbResultCode == pbEqualled && equalPBCounted)
        flags.set(rmEqualPB);
    return MarksOf(flags);
}

QString BuildResultCellHint(const QList<int> &marks, const QString &pbText, const QString &recordResultText)
{
    const MarkFlags flags = FlagsOf(marks);
    QString hint;
    // Adds a gap only when something stands before it, so the hint never begins with blank lines.
    const auto separate = [&hint] {
        if (!hint.isEmpty())
            hint += QStringLiteral("\n\n");
    };
    if (flags.test(rmOneBeam)) {
        separate();
        hint += QStringLiteral("One beam finish\n");
    }
    if (flags.test(rmNewPB)) {
        separate();
        hint += QStringLiteral("New personal best!\n");
    }
    if (flags.test(rmEqualPB)) {
        separate();
        hint += QStringLiteral("Equaled current personal best!\n");
    }
    // The PB line follows the lines above directly: they end in a line feed.
    hint += pbText.isEmpty() ? QStringLiteral("No current PB") : QStringLiteral("Current PB: ") + pbText;

    // The personal-best line is never empty, so this gap is always added.
    separate();
    // Under a new record the record text is worded as the previous one; otherwise it is the
    // current one, with the invalid-record lines in front if that mark is set.
    if (flags.test(rmRecord)) {
        hint += QStringLiteral("New record!\nClick to invalidate\n");
        hint += recordResultText.isEmpty() ? QStringLiteral("No previous record")
                                           : QStringLiteral("Previous record: ") + recordResultText;
    } else {
        if (flags.test(rmInvalidRecord))
            hint += QStringLiteral("Invalid record\nClick to validate\n");
        hint += recordResultText.isEmpty() ? QStringLiteral("No current record")
                                           : QStringLiteral("Current record: ") + recordResultText;
    }
    if (flags.test(rmUploaded)) {
        separate();
        hint += QStringLiteral("Result uploaded to Tallora");
    }
    if (flags.test(rmNotUploaded)) {
        separate();
        hint += QStringLiteral("Result not yet uploaded to Tallora");
    }
    return hint;
}

bool ToggleRecordValidityOfCell(QAbstractItemModel *grid, int column, int row)
{
    bool noInvalidRecord = true;
    // The record mark is tested first, so a cell holding both marks is asked about invalidating. A
    // missing grid or cell has neither mark and returns true without a question.
    if (CellHasResultMark(grid, column, row, rmRecord)) {
        if (DialogGateway::askYesNo(QStringLiteral("Invalidate record?"))) {
            // The swap is two separate writes, so for a moment the cell has neither mark. Both use
            // the default alignment, which leaves the cell's marks centred.
            RemoveResultMarkFromCell(grid, column, row, rmRecord);
            AddResultMarkToCell(grid, column, row, rmInvalidRecord);
            noInvalidRecord = false;
        }
    } else if (CellHasResultMark(grid, column, row, rmInvalidRecord)) {
        // Set before the question, so answering No still reports the invalid record that remains.
        noInvalidRecord = false;
        if (DialogGateway::askYesNo(QStringLiteral("Validate record?"))) {
            RemoveResultMarkFromCell(grid, column, row, rmInvalidRecord);
            AddResultMarkToCell(grid, column, row, rmRecord);
            noInvalidRecord = true;
        }
    }
    return noInvalidRecord;
}

/*
 * Turns a grouped summary grid into a flat sheet and puts a sheet on disk as CSV or as a workbook.
 * The path's suffix is what ties asking and writing together: AskPath lets only csv or xlsx
 * through, and WriteSheet picks the format from it. FlattenSummary walks the grid from top to
 * bottom and carries the group values down to the result rows. Nothing is kept between calls, but
 * the grid stays expanded afterwards.
 */
#include "racefiles/GroupedGridExport.h"

#include "core/THVStringGrid.h"
#include "platform/DialogGateway.h"

#include <QFileInfo>

namespace GroupedGridExport {

namespace {

bool hasSuffix(const QString &path, const char *suffix)
{
    return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}

} // namespace

QString AskPath(const QString &caption, const QString &proposed, QWidget *parent)
{
    QString path = DialogGateway::getSaveFileName(caption, proposed + QStringLiteral(".xlsx"),
                                                  QStringLiteral("Excel File (*.xlsx);;CSV File (*.csv)"), parent);
    // A name with another suffix is extended, not changed: "heats.v2" becomes "heats.v2.xlsx". A
    // cancelled dialog must stay empty, as callers tell it by that.
    if (!path.isEmpty() && !hasSuffix(path, "csv") && !hasSuffix(path, "xlsx"))
        path += QStringLiteral(".xlsx");
    return path;
}

bool WriteSheet(const QString &path, const SpreadsheetIO::Sheet &sheet, QWidget *parent)
{
    QString error;
    const bool written = hasSuffix(path, "csv") ? SpreadsheetIO::writeCsv(path, sheet.rows, error)
                                                : SpreadsheetIO::writeXlsxSheets(path, {sheet}, error);
    if (!written)
        DialogGateway::message(error, QString(), QMessageBox::Ok, QMessageBox::NoButton, DialogGateway::Icon::Critical,
                               parent);
    return written;
}

QString GroupValue(const QString &caption)
{
    // The blanks belong to the separator, so "U-15 - 8" gives "U-15".
    const int cut = caption.indexOf(QLatin1String(" - "));
    return cut < 0 ? caption : caption.left(cut);
}

SpreadsheetIO::Sheet FlattenSummary(THVStringGrid *grid, int grouping, int columns)
{
    const bool byRace = grouping == 3;
    grid->ExpandAll();
    SpreadsheetIO::Sheet sheet;
    QStringList header;
    for (int c = 0; c < columns; ++c) {
        header << (c < grid->ColCount() ? grid->Cells(c, 0) : QString());
        const int w = c < grid->ColCount() ? grid->ColWidths(c) : 0;
        sheet.columnWidths << (w < 10 ? 50 : w);
    }
    // The fixed heads need `columns` to be at least 1 for grouping 3 and at least 3 otherwise.
    if (byRace) {
        header[0] = QStringLiteral("Race");
    } else {
        header[0] = QStringLiteral("Event");
        header[1] = QStringLiteral("Age");
        header[2] = QStringLiteral("Gender");
    }
    sheet.rows << header;

    QString event, age, gender, race;
    for (int r = 1; r < grid->RowCount(); ++r) {
        const int level = grid->GetNodeLevel(r);
        if (level > 0) {
            QString caption;
            for (int c = 1; c < grid->ColCount() && caption.isEmpty(); ++c)
                caption = grid->Cells(c, r);
            if (byRace) {
                if (level == 1)
                    race = caption.left(8);
            } else if (level <= 3) {
                // Level 1 of grouping 2 is the age, level 3 the event; the output columns keep the
                // order Event, Age, Gender.
                QString *const order1[] = {&event, &age, &gender};
                QString *const order2[] = {&age, &gender, &event};
                *(grouping == 2 ? order2 : order1)[level - 1] = GroupValue(caption);
            }
            continue;
        }
        QStringList cells;
        for (int c = 0; c < columns; ++c)
            cells << (c < grid->ColCount() ? grid->Cells(c, r) : QString());
        if (byRace) {
            cells[0] = race;
        } else {
            cells[0] = event;
            cells[1] = age;
            cells[2] = gender;
        }
        sheet.rows << cells;
    }
    // From the last column back, so a removal does not shift the columns still to be tested.
    for (int c = columns - 1; c >= 0; --c) {
        if (!header.at(c).isEmpty())
            continue;
        for (QStringList &row : sheet.rows)
            row.removeAt(c);
        sheet.columnWidths.removeAt(c);
    }
    return sheet;
}

} // namespace GroupedGridExport

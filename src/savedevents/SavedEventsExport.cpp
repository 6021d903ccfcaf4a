/*
 * Composes the file names and sheets offered for export. Race and table sheets are read through Qt
 * models as display text, header row first, with the column widths kept in step with the cells;
 * flattening the summary is left to GroupedGridExport. The functions keep no state between calls
 * and write no file: each returns a value for the caller to use.
 */
#include "savedevents/SavedEventsExport.h"

#include "core/Appversion.h"
#include "racefiles/GroupedGridExport.h"
#include "savedevents/SavedRaceGridModels.h"
#include "savedevents/SavedRaceGridView.h"

#include <QDir>
#include <QTableView>

#include <algorithm>
#include <numeric>

namespace SavedEventsExport {

namespace {

QString onDesktop(const QString &desktop)
{
    return desktop + QDir::separator();
}

// The summary's columns up to Result, before those without a header go.
constexpr int SummaryColumns = 13;

} // namespace

QString ProposedRaceName(const QString &desktop, bool raceShown, bool consolidated, const QString &raceId,
                         const QString &date)
{
    QString name = onDesktop(desktop);
    // The name is then the folder with its trailing separator.
    if (!raceShown)
        return name;
    if (consolidated)
        name += QStringLiteral("Consolidated ");
    return name + MakeSafeFileName(raceId) + QLatin1Char(' ') + MakeSafeFileName(date);
}

QString ProposedSummaryName(const QString &desktop, int entry, const QString &day)
{
    static const char *const kinds[] = {"Summary ", "Event Summary ", "Age-Gender Summary ", "Race ID Summary "};
    // Entries outside 1 to 3, such as 0 or 7, fall back to the first name, which keeps the index
    // inside the array.
    const int kind = entry >= 1 && entry <= 3 ? entry : 0;
    return onDesktop(desktop) + QLatin1String(kinds[kind]) + MakeSafeFileName(day);
}

SpreadsheetIO::Sheet RaceSheet(const TSavedRaceGridView *grid)
{
    const SavedRaceGridProxy *proxy = grid->Proxy();
    // Counted on the source model, so order holds source row numbers; DisplayText is asked with
    // those, not with proxy rows.
    const int sourceRows = proxy->sourceModel() ? proxy->sourceModel()->rowCount() : 0;
    // Rows the filter hides keep their place in the grid's sort order.
    QList<int> order(sourceRows);
    std::iota(order.begin(), order.end(), 0);
    const int sortColumn = proxy->sortColumn();
    if (sortColumn >= 0) {
        const bool ascending = proxy->sortOrder() == Qt::AscendingOrder;
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            const QString x = proxy->DisplayText(sortColumn, a), y = proxy->DisplayText(sortColumn, b);
            // Descending swaps the arguments instead of reversing the list, so equal texts keep
            // their source order in both directions.
            return ascending ? SavedRaceGridProxy::TextLess(x, y) : SavedRaceGridProxy::TextLess(y, x);
        });
    }
    QList<int> columns;
    SpreadsheetIO::Sheet sheet;
    QStringList header;
    for (int c = 0; c < proxy->columnCount(); ++c) {
        // A width of 0 counts as hidden too; header, widths and cells all follow the same columns
        // list.
        if (grid->isColumnHidden(c) || grid->columnWidth(c) == 0)
            continue;
        columns << c;
        header << proxy->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        sheet.columnWidths << grid->columnWidth(c);
    }
    sheet.rows << header;
    for (const int row : std::as_const(order)) {
        QStringList cells;
        for (const int c : std::as_const(columns))
            cells << proxy->DisplayText(c, row);
        sheet.rows << cells;
    }
    return sheet;
}

SpreadsheetIO::Sheet ViewSheet(const QTableView *view)
{
    SpreadsheetIO::Sheet sheet;
    const QAbstractItemModel *model = view->model();
    // Without a model the sheet is empty, without even a header row.
    if (!model)
        return sheet;
    QStringList header;
    for (int c = 0; c < model->columnCount(); ++c) {
        header << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        // A hidden column stays in the sheet with width 0, which keeps widths and cells aligned.
        sheet.columnWidths << (view->isColumnHidden(c) ? 0 : view->columnWidth(c));
    }
    sheet.rows << header;
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < model->columnCount(); ++c)
            cells << model->index(r, c).data(Qt::DisplayRole).toString();
        sheet.rows << cells;
    }
    return sheet;
}

SpreadsheetIO::Sheet SummarySheet(THVStringGrid *summary, int entry)
{
    return GroupedGridExport::FlattenSummary(summary, entry, SummaryColumns);
}

} // namespace SavedEventsExport

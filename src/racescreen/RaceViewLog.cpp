/*
 * Writes what a table view shows to one logging category. It first works out which columns and
 * rows are shown, then logs the row count, the captions and one line for each shown row, with
 * texts taken from the model's display role.
 */
#include "racescreen/RaceViewLog.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <QTableView>

Q_LOGGING_CATEGORY(lcRaceViews, "velmora.racescreen.views", QtWarningMsg)

void LogShownRows(const QString &view, const QTableView *table)
{
    // The level is tested first, so at the default warning level no cell text is fetched.
    if (!lcRaceViews().isInfoEnabled() || !table || !table->model())
        return;
    const QAbstractItemModel *model = table->model();
    QList<int> columns;
    // A column squeezed to zero width counts as hidden too.
    for (int c = 0; c < model->columnCount(); ++c)
        if (!table->isColumnHidden(c) && table->columnWidth(c) > 0)
            columns << c;
    QList<int> rows;
    for (int r = 0; r < model->rowCount(); ++r)
        if (!table->isRowHidden(r))
            rows << r;
    QStringList captions;
    for (int c : std::as_const(columns))
        captions << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    qCInfo(lcRaceViews).noquote() << view << "shows" << rows.size() << "rows";
    qCInfo(lcRaceViews).noquote() << view << "columns:" << captions.join(QStringLiteral(" | "));
    for (int r : std::as_const(rows)) {
        QStringList texts;
        for (int c : std::as_const(columns))
            texts << model->index(r, c).data(Qt::DisplayRole).toString();
        qCInfo(lcRaceViews).noquote() << view << "row:" << texts.join(QStringLiteral(" | "));
    }
}

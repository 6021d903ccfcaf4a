#pragma once

#include <QLoggingCategory>

class QString;
class QTableView;

// What the race screen's tables show, for reading a view back without
// looking at it: an operator's dry run or an end-to-end test turns the
// category on (QT_LOGGING_RULES) and reads the rows from the log. Quiet by
// default, and then costs nothing.
Q_DECLARE_LOGGING_CATEGORY(lcRaceViews)

// One line with the view's name and its row count, then one line a shown row
// with the texts of its shown columns, as the table displays them.
void LogShownRows(const QString &view, const QTableView *table);

#pragma once

// What the saved-events screen's Export button writes: the shown race as its
// grid lists it, the consolidated view, or the day summary flattened to one
// row per result. Every cell goes out as text, without fill.

#include "core/SpreadsheetIO.h"

#include <QString>

class QTableView;
class THVStringGrid;
class TSavedRaceGridView;

namespace SavedEventsExport {

// The proposed file (without extension) on the desktop: "Consolidated "
// for the consolidated view, then the race id and the race's date, both
// made safe for a file name; the desktop folder alone with no race shown.
QString ProposedRaceName(const QString &desktop, bool raceShown, bool consolidated, const QString &raceId,
                         const QString &date);
// "Event Summary ", "Age-Gender Summary " or "Race ID Summary " for
// race-list entries 1 to 3 ("Summary " otherwise) and the day's text.
QString ProposedSummaryName(const QString &desktop, int entry, const QString &day);

// The race grid with every row, those the source filter hides too, in the
// grid's order; columns the column choice hides are left out.
SpreadsheetIO::Sheet RaceSheet(const TSavedRaceGridView *grid);
// A grid as it stands: every row and column, with its widths.
SpreadsheetIO::Sheet ViewSheet(const QTableView *view);
// The day summary of entry 1 to 3: Event, Age, Gender (entries 1 and 2) or
// Race (entry 3), then Race or Time onward to Result.
SpreadsheetIO::Sheet SummarySheet(THVStringGrid *summary, int entry);

} // namespace SavedEventsExport

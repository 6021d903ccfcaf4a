#pragma once

// What the printouts of a race share, on the race screen and on the
// saved-events screen: the result marks of a printed cell, print columns
// and rows that make room for their texts, the centre records a results
// sheet lists, the two print rows of one athlete's entry and the "A5 XC"
// ticket.

#include "members/vlmCentreRecords.h"
#include "race/RaceData.h"

#include <QList>
#include <QSizeF>
#include <QString>

#include <functional>

class QPaintDevice;
class QPrinter;
class RaceGridModel;
class THVStringGrid;
class TImageList;
struct TGridPrintSettings;

// Marks 1 to 3 of a record on a print cell (new personal best, equalled
// personal best, new centre record; a record still to be validated only
// where `unvalidatedRecords`), the cell's old marks removed first. True
// when a mark was added.
bool SetPrintRecordMarks(THVStringGrid *grid, int col, int row, const s_RFID_trigger_data &record,
                         bool unvalidatedRecords);

// A heading, time or label wider than its column widens the column instead
// of being cut at the cell's edge; result marks drawn before a text from
// `marks` need their room too. Print units (tenths of a millimetre).
void FitPrintColumnWidth(const THVStringGrid *grid, int col, int &width, const QPaintDevice *device,
                         const TImageList *marks);
// A row is never lower than its text; a text over several rows of
// `rowHeight` has the room of the rows below it too.
void FitPrintRowHeight(const THVStringGrid *grid, int row, int &height, int rowHeight, const QPaintDevice *device);

// The centre records that apply to the entries of the grid rows `rows`
// (in that order): for the event of each record (its own, else
// `eventOf`), gender and age group, those of the record's location with a
// result, each once, in the order first met. In the lane layout a lane
// whose entry has neither age group nor gender takes its first time's.
s_centre_data_list SheetCentreRecords(const RaceGridModel &grid, const QList<int> &rows, bool lanes,
                                      const std::function<QString(const s_RFID_trigger_data &)> &eventOf);
// The rows "CR"/"CRs" and one per record (label: age group, gender letter,
// event and "[location]"); `labelRow` writes one label and value row,
// `wholeRow` one row across the sheet.
void WriteSheetCentreRecords(const s_centre_data_list &records,
                             const std::function<void(const QString &, const QString &)> &labelRow,
                             const std::function<void(const QString &, bool)> &wholeRow);

// One athlete's entry of a results sheet in print rows r and r + 1 from
// column 0: the lane (lane layout), the place and the time with its source
// (when timed), the name over the ID, age group, gender and, with `club`,
// the club. A timed entry's result marks stand before its time, or before
// its name with `marksOnName`.
void WriteSheetEntry(THVStringGrid *grid, int r, const s_RFID_trigger_data &t, bool lanes, bool mixed, bool club,
                     bool marksOnName = false);

// What the "A5 XC" tickets of the race screen, the saved-events screen and
// the gated race screen share: the card's cells (an empty margin column,
// rows 0, 1, 2 and 4 merged over the two other columns, landscape, no
// borders), the title line dated the day of printing, and the age part of
// the event line.
void PrepareA5XCCard(THVStringGrid *grid, TGridPrintSettings &settings);
// What the text of a print grid's cell needs on the printer, in print units;
// a merge over several columns gives no width.
QSizeF PrintTextRoom(const THVStringGrid *grid, int col, int row, const QPaintDevice *device);
// The settings with a margin added when the printer prints to the paper's edge.
TGridPrintSettings WithPaperMargin(TGridPrintSettings settings, const QPrinter *printer);
QString A5XCTitleText();
QString A5XCAgeText(const QString &age);
// The card's athlete line: the name, and the club below it when there is one.
QString A5XCAthleteText(const QString &athlete, const QString &club);
// The card's event line: "Event:", the age group of `age` (none when empty),
// then the gender: the record's own as " Girls" or " Boys" (nothing for any
// other), else the chosen one so, or as it is. The caller adds the event.
QString A5XCEventText(const QString &age, const QString &recordGender, const QString &chosenGender);
// The card's age group place (row 3, large) and time (row 4) of a record.
void WriteA5XCResult(THVStringGrid *grid, const s_RFID_trigger_data &record);

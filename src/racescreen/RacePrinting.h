#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

#include "core/THVStringGrid.h"
#include "race/RaceData.h"

class QWidget;
class RaceGridModel;
class TGridRelease;
class TimeSlicer;

// What the race screen's printouts read of the screen and the race.
class RacePrintingHost
{
  public:
    virtual ~RacePrintingHost() = default;
    virtual const RaceGridModel *PrintedGrid() const = 0;
    virtual const s_race_data &PrintedRace() const = 0;
    virtual QString CurrentEventName() const = 0;
    virtual QString EventNameOf(const s_RFID_trigger_data &record) const = 0;
    virtual bool IsSinglePackEvent() const = 0;
    virtual QString RaceLabelText() const = 0;
    // The race screen's boxes: empty for none chosen.
    virtual QString HeatText() const = 0;
    virtual QString DivisionText() const = 0;
    virtual QString AgeText() const = 0;
    virtual QString GenderText() const = 0;
    virtual QString CommentsText() const = 0;
};

// Tickets and the race sheet of the race screen: laid out cell by cell in
// the hidden print grid and printed to the settings' printer. The grid's
// print events size the columns and rows from the printer's page. A race
// sheet is laid out and printed a slice at a time on the screen's thread,
// from a copy of the race taken when it is asked for.
class RacePrinting : public QObject
{
  public:
    // The print grid is a hidden child of `gridParent`.
    RacePrinting(RacePrintingHost &host, QWidget *gridParent);

    // After a save: a ticket per race grid row and the race sheet, as the
    // settings ask. Runs before the race is written.
    void PrintAfterSave();
    // One ticket for the record of a race grid row; nothing without one.
    // False when the print failed (logged, and the user told without a wait).
    bool PrintRibbon(int row);
    void BuildStarRibbon(const s_RFID_trigger_data &record);
    void BuildA5XCRibbon(const s_RFID_trigger_data &record);
    // The CURRENT race on a sheet, printed "Print Copies" times; a copy that
    // fails is logged and the next one still printed. The race is copied
    // here; the sheet is laid out and printed in slices after any sheet
    // still pending (the first slice before this returns).
    void PrintRaceSheet();
    // A race sheet is still being laid out or printed.
    bool RaceSheetPending() const;
    void PrintGridPrintSetColumnWidth(int col, int &width);
    void PrintGridPrintSetRowHeight(int row, int &height);
    void PrintGridGetAlignment(int row, int col, Qt::Alignment &horizontal, Qt::Alignment &vertical);

    // The hidden grid the printouts of this screen are laid out in: made on
    // the first ticket; each race sheet brings a grid of its own, which then
    // stays here until the next sheet lets go of it.
    THVStringGrid *PrintGrid = nullptr;
    TGridPrintSettings PrintGridSettings;
    bool printingRibbon = false;    // a ticket, not a race sheet, is in PrintGrid
    int raceSheetFirstEntryRow = 0; // first print row of the race sheet's entries

    // How many rows the sheet's work does between two looks at the clock
    // and how long a slice runs; a test cuts the sheet in many slices, or
    // lays it out and prints it in one.
    void SetSheetSlices(int rows, qint64 budgetNs);

  private:
    struct SheetCopy;
    class SheetRun;
    void MakePrintGrid();
    THVStringGrid *NewPrintGrid();
    bool IsMixedRace(const RaceGridModel &grid, bool gated) const;
    // `spare` lends the room of its entries, when given.
    std::unique_ptr<SheetCopy> CopyRaceSheet(std::shared_ptr<SheetCopy> spare) const;
    void StartNextSheet();
    void SheetPrinted(const SheetCopy &sheet, int failed);
    void MakeSlicers();
    // Lets go of a grid no longer printed from a few rows a turn, from the
    // next turn on: at once, a sheet's grid held the screen's thread.
    void ReleaseLater(std::shared_ptr<TGridRelease> grid);

    RacePrintingHost &m_host;
    QWidget *m_gridParent;
    // A ticket printed while a sheet holds PrintGrid is laid out here.
    THVStringGrid *m_ticketGrid = nullptr;
    TimeSlicer *m_sheetSlicer = nullptr;
    TimeSlicer *m_releaseSlicer = nullptr;
    QList<std::shared_ptr<TGridRelease>> m_releases;
    bool m_releaseQueued = false;
    QList<std::shared_ptr<SheetCopy>> m_sheetsWaiting;
    // While a sheet is printed: its columns' widest texts, in print units,
    // measured as its entries were written.
    QList<int> m_sheetTextWidths;
    // The entries' room of the last sheet written, emptied, for the next
    // copy: fresh room for 50,000 entries is thousands of page faults in
    // the save's turn.
    std::shared_ptr<SheetCopy> m_spareEntries;
    // While a sheet's first slice runs, in the turn that asked for it.
    bool m_sheetStarting = false;
};

#pragma once

#include <QObject>
#include <QString>

#include "core/THVStringGrid.h"

class QWidget;
class RaceGridModel;
struct s_race_data;
struct s_RFID_trigger_data;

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
// print events size the columns and rows from the printer's page.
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
    // fails is logged and the next one still printed.
    void PrintRaceSheet();
    void PrintGridPrintSetColumnWidth(int col, int &width);
    void PrintGridPrintSetRowHeight(int row, int &height);
    void PrintGridGetAlignment(int row, int col, Qt::Alignment &horizontal, Qt::Alignment &vertical);

    // The hidden grid every printout of this screen is laid out in; made on
    // the first print.
    THVStringGrid *PrintGrid = nullptr;
    TGridPrintSettings PrintGridSettings;
    bool printingRibbon = false;    // a ticket, not a race sheet, is in PrintGrid
    int raceSheetFirstEntryRow = 0; // first print row of the race sheet's entries

  private:
    void MakePrintGrid();
    bool IsMixedRace(const RaceGridModel &grid, bool gated) const;

    RacePrintingHost &m_host;
    QWidget *m_gridParent;
};

// The race screen's consolidated lap grid: building it from the member
// groups, its fixed columns, final places, the lap column arithmetic and the
// time menu it opens.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "racescreen/ConsolidatedGridModel.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/RaceViewLog.h"
#include "racescreen/vlmDrovoraConsolidatedGrid.h"
#include "racescreen/vlmDrovoraRaceGrid.h"

#include <QAction>
#include <QMenu>

TvlmConsolidatedGrid *TvlmDrovoraForm::GetConsolidatedGrid() const
{
    return GridRegion ? GridRegion->RaceGridConsolidated : nullptr;
}

// The mapping depends on SourceCount, so a column number kept from before a build with another
// number of sources no longer names the same source and lap.
int TvlmDrovoraForm::GetLapColumn(quint32 source, quint32 lap) const
{
    return ConsolidatedGridModel::LapColumn(source, lap, SourceCount);
}

void TvlmDrovoraForm::GetLapColumnSource(int column, quint32 &source, quint32 &lap) const
{
    ConsolidatedGridModel::LapColumnSource(column, SourceCount, source, lap);
}

bool TvlmDrovoraForm::IsSplitColumn(int column)
{
    return ConsolidatedGridModel::IsSplitColumn(column);
}

void TvlmDrovoraForm::ShowConsolidatedGrid()
{
    TvlmConsolidatedGrid *grid = GetConsolidatedGrid();
    if (GridLayoutBusy || !grid)
        return;
    // Both layout methods return at once while this flag is set, so a call that arrives during the
    // switch changes nothing.
    GridLayoutBusy = true;
    GridRegion->ShowConsolidated(true);
    RaceGridView()->AdvanceAfterEdit = false;
    grid->ApplyFixedColumns();
    GridLayoutBusy = false;
}

void TvlmDrovoraForm::BuildConsolidatedGrid()
{
    TvlmConsolidatedGrid *grid = GetConsolidatedGrid();
    if (GridLayoutBusy || !grid)
        return;
    // The extra one is source 0, which is there without any checkpoint: 3 checkpoints give 4
    // sources, while no settings form or a negative number gives 1.
    SourceCount = (TRegForm ? std::max<qint32>(TRegForm->RFIDCheckpoints, 0) : 0) + 1;
    ShowConsolidatedGrid();
    ConsolidatedGridModel *rows = grid->Rows();
    // Column and order are read before the rows are rebuilt, so that the same sort can be applied
    // to the new rows below.
    const int sortColumn = rows->SortColumn();
    const Qt::SortOrder sortOrder = rows->SortOrder();
    rows->Build(MemberGroups, SourceCount);
    grid->ApplyFixedColumns();
    grid->ApplyLapColumns();
    CountFinalPlaces();
    // A negative sort column means that none is chosen; the rows then go by column 1, ascending.
    rows->SortRows(sortColumn < 0 ? 1 : sortColumn, sortColumn < 0 ? Qt::AscendingOrder : sortOrder);
    LogShownRows(QStringLiteral("consolidated"), grid);
}

void TvlmDrovoraForm::CountFinalPlaces()
{
    if (TvlmConsolidatedGrid *grid = GetConsolidatedGrid())
        grid->Rows()->CountFinalPlaces();
}

void TvlmDrovoraForm::RaceGridConsolidatedMouseDown(int col, int row, const QPoint &globalPos)
{
    TvlmConsolidatedGrid *grid = GetConsolidatedGrid();
    // The fixed columns have no time menu, and a click there leaves the menu's fields alone.
    if (!grid || col < ConsolidatedGridModel::FixedColumns)
        return;
    ConsolidatedGridModel *rows = grid->Rows();
    TimeMenu->MenuRecord = rows->Record(row, col);
    TimeMenu->MenuMember = rows->Member(row);
    // Split columns open no menu either, but the record and member are already set by now, while
    // source and lap keep their former values.
    if (IsSplitColumn(col))
        return;
    GetLapColumnSource(col, TimeMenu->MenuSource, TimeMenu->MenuLap);
    TimeMenu->LapCellTimeMenu(globalPos);
}

// The race screen's consolidated lap grid: building it from the member
// groups, its fixed columns, final places, the lap column arithmetic and the
// time menu it opens.

#include "racescreen/RaceConsolidatedView.h"

#include "core/Registry.h"
#include "racescreen/ConsolidatedGridModel.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/RaceTimeMenu.h"
#include "racescreen/RaceViewLog.h"
#include "racescreen/vlmDrovoraConsolidatedGrid.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

RaceConsolidatedView::RaceConsolidatedView(RaceConsolidatedViewHost &host, QObject *parent)
    : QObject(parent), m_host(host)
{
}

TvlmConsolidatedGrid *RaceConsolidatedView::GetConsolidatedGrid() const
{
    // The region is null until the screen is made, so the methods here test the returned grid and
    // do nothing without one.
    RaceGridRegion *region = m_host.GridRegion();
    return region ? region->RaceGridConsolidated : nullptr;
}

int RaceConsolidatedView::GetLapColumn(quint32 source, quint32 lap) const
{
    return ConsolidatedGridModel::LapColumn(source, lap, SourceCount);
}

void RaceConsolidatedView::GetLapColumnSource(int column, quint32 &source, quint32 &lap) const
{
    ConsolidatedGridModel::LapColumnSource(column, SourceCount, source, lap);
}

bool RaceConsolidatedView::IsSplitColumn(int column)
{
    return ConsolidatedGridModel::IsSplitColumn(column);
}

void RaceConsolidatedView::ShowConsolidatedGrid()
{
    TvlmConsolidatedGrid *grid = GetConsolidatedGrid();
    // The busy flag keeps a layout change from starting a second one through the calls below; it
    // is cleared again on the last line, so a return added in between would block later layouts.
    if (GridLayoutBusy || !grid)
        return;
    GridLayoutBusy = true;
    m_host.GridRegion()->ShowConsolidated(true);
    m_host.StopAdvanceAfterEdit();
    grid->ApplyFixedColumns();
    GridLayoutBusy = false;
}

void RaceConsolidatedView::BuildConsolidatedGrid()
{
    TvlmConsolidatedGrid *grid = GetConsolidatedGrid();
    if (GridLayoutBusy || !grid)
        return;
    // Set before the build, since the lap column arithmetic divides columns by this count. It is
    // at least 1: no registry or a negative setting gives 1, and 3 checkpoints give 4.
    SourceCount = (TRegForm ? std::max<qint32>(TRegForm->RFIDCheckpoints, 0) : 0) + 1;
    ShowConsolidatedGrid();
    ConsolidatedGridModel *rows = grid->Rows();
    // Read before the rows are built anew, so that the order in force can be applied to the new
    // rows at the end.
    const int sortColumn = rows->SortColumn();
    const Qt::SortOrder sortOrder = rows->SortOrder();
    rows->Build(m_host.MemberGroups(), SourceCount);
    grid->ApplyFixedColumns();
    grid->ApplyLapColumns();
    CountFinalPlaces();
    // A negative column means no sorting was chosen, and the rows then go by column 1 ascending;
    // column 4 descending, say, is applied again as it was.
    rows->SortRows(sortColumn < 0 ? 1 : sortColumn, sortColumn < 0 ? Qt::AscendingOrder : sortOrder);
    LogShownRows(QStringLiteral("consolidated"), grid);
}

void RaceConsolidatedView::CountFinalPlaces()
{
    if (TvlmConsolidatedGrid *grid = GetConsolidatedGrid())
        grid->Rows()->CountFinalPlaces();
}

void RaceConsolidatedView::RaceGridConsolidatedMouseDown(int col, int row, const QPoint &globalPos)
{
    TvlmConsolidatedGrid *grid = GetConsolidatedGrid();
    if (!grid || col < ConsolidatedGridModel::FixedColumns)
        return;
    ConsolidatedGridModel *rows = grid->Rows();
    RaceTimeMenu &menu = m_host.LapTimeMenu();
    // Record and member are set before the split test, so a press on a split column changes these
    // two but leaves the menu's source and lap as they were and opens nothing.
    menu.MenuRecord = rows->Record(row, col);
    menu.MenuMember = rows->Member(row);
    if (IsSplitColumn(col))
        return;
    // Both values are filled by reference and must be in place before the menu opens on the next
    // line.
    GetLapColumnSource(col, menu.MenuSource, menu.MenuLap);
    menu.LapCellTimeMenu(globalPos);
}

#pragma once

#include <QList>
#include <QObject>

class QPoint;
class RaceGridRegion;
class RaceTimeMenu;
class TvlmConsolidatedGrid;
struct s_member_group;

// What the consolidated lap view needs of the race screen.
class RaceConsolidatedViewHost
{
  public:
    virtual ~RaceConsolidatedViewHost() = default;
    // The region that holds the list view and the consolidated grid; none
    // before the screen is made.
    virtual RaceGridRegion *GridRegion() = 0;
    // The list view stops moving on to the next row after an edit.
    virtual void StopAdvanceAfterEdit() = 0;
    virtual QList<s_member_group> &MemberGroups() = 0;
    virtual RaceTimeMenu &LapTimeMenu() = 0;
};

// The race screen's consolidated lap view: one row per member group with a
// column per lap and passing position, built from the member groups, its
// final places, the lap column arithmetic and the time menu of a lap cell.
class RaceConsolidatedView : public QObject
{
  public:
    RaceConsolidatedView(RaceConsolidatedViewHost &host, QObject *parent);

    // The consolidated grid is the visible view.
    bool ConsolidatedShown = false;
    // Set while the grid's layout is rebuilt; the layout tabs wait.
    bool GridLayoutBusy = false;
    // Passing positions per lap: "RFID Checkpoints" + 1.
    int SourceCount = 1;

    TvlmConsolidatedGrid *GetConsolidatedGrid() const;
    void ShowConsolidatedGrid();
    void BuildConsolidatedGrid();
    void CountFinalPlaces();
    int GetLapColumn(quint32 source, quint32 lap) const;
    void GetLapColumnSource(int column, quint32 &source, quint32 &lap) const;
    static bool IsSplitColumn(int column);
    // A right button press on a lap column cell: the time menu for it.
    void RaceGridConsolidatedMouseDown(int col, int row, const QPoint &globalPos);

  private:
    RaceConsolidatedViewHost &m_host;
};

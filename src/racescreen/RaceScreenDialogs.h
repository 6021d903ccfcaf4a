#pragma once

#include <QObject>

class QByteArray;
class QWidget;
class RaceControlBar;
class RaceDisplayClocks;
class RaceLowerPanel;
class RaceSaving;
class RaceTimeMenu;
class TRaceEngine;
class TvlmRaceGridView;

// What the race screen's ways into its dialogs need of it.
class RaceScreenDialogsHost
{
  public:
    virtual ~RaceScreenDialogsHost() = default;
    virtual TvlmRaceGridView *RaceGridView() = 0;
    virtual RaceTimeMenu &LapTimeMenu() = 0;
    // The bar with the race clocks and the blanket time; none while the
    // screen is being made.
    virtual RaceControlBar *ClockBar() = 0;
    // The row with the checkpoints' In and Out labels and the source filter.
    virtual RaceLowerPanel *CheckpointRow() = 0;
    virtual RaceDisplayClocks &DisplayClocks() = 0;
    virtual RaceSaving &RaceSave() = 0;
    virtual quint32 RaceClock() const = 0;
    virtual void AddManualTime(const QByteArray &text, quint32 time, quint8 type, quint8 lane, bool force) = 0;
    virtual void ApplyBlanketTime(quint32 amount, bool add) = 0;
    virtual bool ConsolidatedShown() const = 0;
    virtual void BuildConsolidatedGrid() = 0;
    virtual void FilterRaceGridRows() = 0;
    virtual void RecalculateTimes() = 0;
    virtual void RefreshRaceClocks() = 0;
};

// The race screen's ways into its dialogs: the race grid's time menu, the
// checkpoints' In and Out lists, the member status and in/out windows, the
// typed trigger time, the blanket time and the CURRENT race clock's time and
// right-click menus.
class RaceScreenDialogs : public QObject
{
  public:
    RaceScreenDialogs(TRaceEngine &engine, RaceScreenDialogsHost &host, QWidget *screen);

    // The grids', labels' and clock's ways into the dialogs and the time menu.
    void ConnectDialogHandlers();
    // An In (in true) or Out label of a place (0 the finish, 1 to 7).
    void LabelCPClick(int place, bool in);
    // The open member status and in/out windows follow the race.
    void RefreshMemberStatusWindow();
    void RefreshInOutWindow();
    // Soft button 2 once a race is over: a typed time becomes a manual time.
    void AddTriggerTimeClick();
    void BlanketTimeClick();
    // A click on the CURRENT race clock sets the race time.
    void LabelRace1TimerClick();

  private:
    TRaceEngine &m_engine;
    RaceScreenDialogsHost &m_host;
    QWidget *m_screen;
};

#pragma once

#include "racescreen/RaceUnitGrid.h"

#include <QObject>
#include <QString>

#include <array>
#include <utility>

class QCheckBox;
class QTimer;
class QWidget;
class RaceGatesPanel;
class RaceGridRegion;
class RaceLowerPanel;
class RaceStadiumPanel;
class RaceTitleBar;
class RaceUnitPanel;
class TRaceEngine;
class TvlmRaceGridView;
struct s_unit_data;

// What the units, lanes and checkpoints of the race screen need of it.
class RaceUnitsHost
{
  public:
    virtual ~RaceUnitsHost() = default;
    virtual TRaceEngine &Engine() = 0;
    // The screen's regions they show in.
    virtual RaceUnitPanel *UnitStrip() = 0;
    virtual RaceGatesPanel *GatesColumn() = 0;
    virtual RaceLowerPanel *CheckpointRow() = 0;
    virtual RaceStadiumPanel *StadiumCounts() = 0;
    virtual RaceTitleBar *AntennaBar() = 0;
    virtual RaceGridRegion *GridRegion() = 0;
    // The race grid once made, shown or not; and the race grid when it shows.
    virtual TvlmRaceGridView *MadeRaceGrid() const = 0;
    virtual TvlmRaceGridView *VisibleRaceGrid() const = 0;
    virtual void ShowUnitHint(QWidget *at, const QString &title, const QString &text) = 0;
    virtual void HideUnitHints() = 0;
    virtual void EndGridEditing() = 0;
    virtual void UpdateRaceStatus() = 0;
    virtual bool ConsolidatedShown() const = 0;
    virtual void FilterRaceGridRows() = 0;
    // A race restored from the recovery file keeps its states through the
    // next synchronisation only.
    virtual bool RecoveredRace() const = 0;
    virtual void EndRecoveredRace() = 0;
    // The lifecycle's watch over a starting synchronisation.
    virtual void WatchStartupSync() = 0;
};

// The race screen's lane units and what shows them: the unit clock
// synchronisation and the gate-sync indicator, the start-device, clock and
// RFID-unit pictures with their hints, the Ignore switch, the start marker,
// gate beam reports, the gates panel's lane pictures and lane boxes, the unit
// grid beside the race grid, the checkpoint status row, the stadium grid and
// the hub's warning mark on the antenna button.
class RaceUnitsAndLanes : public QObject, public RaceUnitGridHost
{
  public:
    RaceUnitsAndLanes(RaceUnitsHost &host, QObject *parent);

    QTimer *SyncTimer = nullptr;              // one shot, armed by StartUnitSync
    QTimer *TimerGateSyncIndicator = nullptr; // 250 ms, whole process
    QTimer *TimerGateSyncTimeout = nullptr;   // 10000 ms
    QTimer *TimerGunFlash = nullptr;          // 1000 ms, whole process
    // Made with the screen's other timers.
    void CreateTimers();
    // The panels' controls report here; made once the screen is.
    void ConnectHandlers();

    // The gates panel's lane enable boxes (lanes 0 to 19).
    std::array<bool, 20> LaneEnabled{};
    // Lane order (or lane) whose hint the unit grid shows; -1 for none.
    int HoveredUnitIndex = -1;
    bool GunFlashPhase = false;

    void StartUnitSync();
    void SyncTimerTimer();
    void TimerGunFlashTimer();
    void TimerGateSyncIndicatorTimer();
    void TimerGateSyncTimeoutTimer();
    void GateSyncClick();
    void LaneButtonClick();
    void PlaceStartIndicator();
    void SetGateAlignment(qint32 serial, quint16 value);
    // Start devices, clock and RFID units.
    void UpdateUnitButtons();
    void ButtonUnitMouseEnter(QWidget *sender);
    // Hints of the unit pictures and checkpoint circles; false for other controls.
    bool UnitPanelHoverEvent(QWidget *widget, bool entered);
    void ButtonRemoveClick();
    void DrawAntennaGPSButton();
    // The Ignore switch.
    void ButtonIgnoreMouseDown();
    void ButtonIgnoreMouseUp();
    void CheckBoxIgnoreClick();
    // Gates panel and unit grid. Unit grid rows are numbered as the race
    // grid's: row 0 is the heading row, row r > 0 the race grid's row r - 1.
    void LayoutUnitPanels();
    void RefreshLanePictures();
    void FillUnitGrid(bool rebuild);
    void CheckBoxEnabledClick(QCheckBox *sender);
    int UnitGridLaneNumber(int row) const;
    UnitGridCellLook UnitGridDrawCell(QPainter *painter, int col, int row, const QRect &rect) override;
    // Draws one unit's icon (none without a painter); returns its state
    // picture and warning mark.
    std::pair<qint64, qint64> DrawUnitGridIcon(QPainter *painter, s_unit_data *unit, s_unit_data *partner, int x, int y,
                                               bool fullSize);
    void UnitGridMouseMove(int col, int row, bool upperHalf, const QRect &cellOnScreen) override;
    void UnitGridMouseLeave() override;
    void UnitGridCheckBoxChange(int col, int row, bool ticked) override;
    // Row count, row heights and scrolling of the unit grid follow the race grid.
    void UnitGridFollowRaceGrid();
    // Checkpoint status row.
    void UpdateCheckpointPanel(QWidget *hovered);
    void RefreshCheckpointPanel();
    void CPMouseEnter(QWidget *sender);
    // Stadium panel (built in the stadium race types; the counts move with each read).
    void BuildStadiumGrid();
    void UpdateStadiumGrid();

  private:
    RaceUnitsHost &m_host;
    // What the antenna button's GPS mark last showed (warning mark, picture).
    qint64 m_antennaMarkLook = -1;
    qint64 m_antennaMarkShown = -1;
};

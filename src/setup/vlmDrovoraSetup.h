#pragma once

// The setup screen. Here only what the radio services need of it: the
// admission of units that announce themselves, the role slot a new unit takes,
// storing the unit table, the firmware-check queue and the beam indicators.

#include "radio/Unitdata.h"

#include <QList>
#include <QWidget>

#include <array>

class QLabel;
class QTimer;

class TvlmDrovoraSetupForm : public QWidget
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraSetupForm(QWidget *parent = nullptr);
    ~TvlmDrovoraSetupForm() override;

    bool AdmitUnit(s_unit_data &unit);
    int FindFreeUnitSlot(int type);
    void RememberUnits();
    void RefreshUnits();
    void QueueUnitUpdateCheck(s_unit_data unit);
    void ClearAlignmentWarning(s_unit_data unit);
    void ShowGateBeams(quint16 beams);

    // The last unit refused for not being on the preconfigured list.
    s_unit_data PendingUnit = MakeBlankUnitRecord();
    // Table records that reconnected and are drawn blinking.
    QList<s_unit_data *> ConnectBlinkList;
    // Units waiting for the firmware check.
    QList<s_unit_data> UnitUpdateQueue;
    // Beam indicators, bottom to top: true = lime (beam good), false = red.
    std::array<bool, 4> BeamGood{};
    bool AlignmentWarningShowing = false;
    int IndicatorLane = 1;

    QLabel *LabelDefaultUnitConnected = nullptr;
    QLabel *LabelNonLockedUnitConnected = nullptr;

    // Unit polling while the screen is visible (100 ms each).
    QTimer *UnitTimeSyncRequestTimer = nullptr;
    QTimer *UnitBatteryRequestTimer = nullptr;
    void UnitTimeSyncRequestTimerTimer();
    void UnitBatteryRequestTimerTimer();

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

  private:
    void showNoSerialNotice();
    void showNotPreconfiguredNotice(const s_unit_data &unit);
};

extern TvlmDrovoraSetupForm *vlmDrovoraSetupForm;

// Connects the setup screen to the radio services below it. Called once at
// start-up (and by tests), after the setup screen exists.
void InstallDrovoraSetupRadioLinks();

#pragma once

// The setup screen and hub: the race type, every other screen opened from one
// list, the units in their lanes and roles, the peripherals, and the way to
// the race screen. The window is composed of region widgets (hub, lane
// display, start devices, peripherals, system buttons); the form keeps the
// entry points other units call and hands them on to its regions.

#include "radio/Unitdata.h"

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QTimer;
class TClickImage;
class TPeripheralPanel;
class TSetupHubPanel;
class TSetupLanePanel;
class TSetupStartDevicePanel;
class TSetupSystemButtons;

// Shows the setup screen again when a screen opened from the hub closes.
// The argument is the screen to show (the setup screen itself).
void ReturnToSetup(void *screen);

// The hub's 18 entries, in order.
extern const std::array<const char *, 18> SetupHubCaptions;

// The choices of the RFID tag time-out box: milliseconds by item.
extern const std::array<int, 7> RFIDSerialTimeoutValues;
extern const std::array<const char *, 7> RFIDSerialTimeoutTexts;
// The item shown for a stored time-out; 0 ("10 seconds") for any other value.
int RFIDSerialTimeoutItem(int milliseconds);

// The hub entry that shows a stored race type; -1 for a type it has no entry
// for (the show resets such a type to 0).
int HubItemForRaceType(int raceType, bool checkpoint);

// One unit of the race configuration log: prefix line, id, version, serial,
// battery and reception. Empty for no unit.
QByteArray FormatUnitBlock(const QByteArray &prefix, const s_unit_data *unit);

class TvlmDrovoraSetupForm : public QWidget
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraSetupForm(QWidget *parent = nullptr);
    ~TvlmDrovoraSetupForm() override;

    // ---- Regions -------------------------------------------------------------
    TSetupHubPanel *PanelSetupTabs = nullptr;
    TSetupLanePanel *PanelUnits = nullptr;
    TSetupStartDevicePanel *PanelStartDevices = nullptr;
    QWidget *PanelPeripherals = nullptr;
    TPeripheralPanel *ScrollBoxPeripherals = nullptr; // this screen's set of peripheral controls
    TSetupSystemButtons *PanelSystemButtons = nullptr;
    QPushButton *ButtonRace = nullptr; // "Go Race"
    TClickImage *ImageRace = nullptr;
    QLabel *LabelTitle = nullptr;
    QLabel *LabelVersion = nullptr;
    TClickImage *ImageUpdate = nullptr; // template picture of the update buttons

    // ---- Show, hub, Go Race, exit --------------------------------------------
    void FormShow();
    void ComboBoxEventsChange();
    void ButtonRaceClick();
    // True when the screen may close (the exit question was answered Yes or Retry).
    bool FormCloseQuery();
    void StopUnitTimers();
    void SelectHubItemForRaceType();
    void ArrangeLayout();
    // The least layout of the race type: which of the unit, peripheral and
    // stadium areas show.
    void ApplyRaceTypeLayout();

    // ---- Shell ---------------------------------------------------------------
    void LoadPeripheralOptions();
    void SyncPeripheralPanels();
    void RestorePeripheralPanels();
    void IndicatorRightClosed();
    void FormKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void ButtonSettingsClick();
    void ButtonHelpClick();
    void PanelDriverLinkClick();
    void CheckBoxShowSetupClick();
    void ButtonCloseClick();
    void ButtonMaximizeClick();
    void ButtonMinimizeClick();
    void BGMouseDown(const QPoint &globalPos, Qt::MouseButton button);
    void BGMouseMove(const QPoint &globalPos);
    void BGMouseUp();
    void DefaultMouseDown();
    void FormActivate();
    void FormDeactivate();
    // The typed letters that open the radio test screen.
    static constexpr const char *TestScreenSequence = "OPENBENCHPANEL";
    QString TypedLetters;

    // ---- Unit admission (radio dispatcher) -----------------------------------
    bool AdmitUnit(s_unit_data &unit);
    int FindFreeUnitSlot(int type);
    void RememberUnits();
    void RefreshUnits();
    void QueueUnitUpdateCheck(s_unit_data unit);
    void ClearAlignmentWarning(s_unit_data unit);
    void ShowGateBeams(quint16 beams);
    void RecheckAllUnitUpdates();
    void QueueAllUnitsForUpdateCheck();
    void ResetAlignmentPair();

    // ---- Race configuration log ----------------------------------------------
    // Appends the record to unit_configuration.dat and hands the hardware
    // report to the web client.
    void WriteRaceConfigurationLog();
    static QString ConfigurationLogPath();

    // ---- Unit requests and scans ---------------------------------------------
    void UnitTimeSyncRequestTimerTimer();
    void UnitBatteryRequestTimerTimer();
    void UnitSleepRequestTimerTimer();
    void AreYouThereTimerTimer();
    void TimeSyncRequestTimerTimer();
    void TimerPortCheckTimer();
    void TimerClockUnitScanTimer();
    void TimerDisarmGunsTimer();
    void TimerRFIDUnitScanTimer();
    void SyncTimerTimer();
    void TimerFlashToggleTimer();
    void TimerScreenTimer();
    bool ClockDisplayPending = true;
    bool FlashPhase = false;

    // ---- State ---------------------------------------------------------------
    // The last unit refused for not being on the preconfigured list.
    s_unit_data PendingUnit = MakeBlankUnitRecord();
    // Table records that reconnected and are drawn blinking.
    QList<s_unit_data *> ConnectBlinkList;
    QList<QWidget *> DisabledLaneOverlays;
    // Units waiting for the firmware check.
    QList<s_unit_data> UnitUpdateQueue;
    // Beam indicators, bottom to top: true = lime (beam good), false = red.
    std::array<bool, 4> BeamGood{};
    bool AlignmentWarningShowing = false;
    bool AlignmentWarningArmed = true;
    bool AlignmentSwapArmed = true;
    bool AlignmentSwapped = false;
    int AlignmentTicks = 0;
    int IndicatorLane = 1;
    bool FirstShow = true;
    bool LoadingOptions = false;
    bool Active = false;
    bool HubButtonPressed = false;
    bool SavedUseRFID = true;
    bool UpdateAvailable = false;
    int UpdateWarningBlinks = 0;
    bool FirmwareCheckBusy = false;
    bool Maximised = false;
    QRect SavedBounds;

    QLabel *LabelDefaultUnitConnected = nullptr;
    QLabel *LabelNonLockedUnitConnected = nullptr;
    QLabel *LabelAlignmentWarning = nullptr;
    QLabel *LabelAlignmentSwap = nullptr;

    // ---- Timers, intervals and start states of the window --------------------
    QTimer *TimerHideDefaultUnitConnectedLabel = nullptr;
    QTimer *TimerHideNonLockedUnitConnectedLabel = nullptr;
    QTimer *TimerFlashToggle = nullptr;
    QTimer *AlignmentTimer = nullptr;
    QTimer *AlignmentTimeoutTimer = nullptr;
    QTimer *TimerAlignmentWarning = nullptr;
    QTimer *TimerAlignmentSwap = nullptr;
    QTimer *AreYouThereTimer = nullptr;
    QTimer *TimeSyncRequestTimer = nullptr;
    QTimer *UnitTimeSyncRequestTimer = nullptr;
    QTimer *UnitBatteryRequestTimer = nullptr;
    QTimer *UnitSleepRequestTimer = nullptr;
    QTimer *SyncTimer = nullptr;
    QTimer *TimerDisarmGuns = nullptr;
    QTimer *TimerClockUnitScan = nullptr;
    QTimer *TimerRFIDUnitScan = nullptr;
    QTimer *TimerAntenna = nullptr;
    QTimer *TimerCheckUnitUpdate = nullptr;
    QTimer *TimerUpdateWarning = nullptr;
    QTimer *TimerPortCheck = nullptr;
    QTimer *TimerConnectBlink = nullptr;
    QTimer *TimerStartup = nullptr;
    QTimer *TimerSetup = nullptr;
    QTimer *TimerScreen = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildWindow();
    void buildTimers();
    void showNoSerialNotice();
    void showNotPreconfiguredNotice(const s_unit_data &unit);
    // Opens a screen of the hub: it calls ReturnToSetup when it closes.
    void openFromHub(QWidget *screen, std::function<void(void *)> *callback, void **data);
    // The key press last seen, to recognise the same press offered to a parent.
    const QEvent *m_lastKeyEvent = nullptr;
    QPointer<QWidget> m_lastKeyTarget;
    // Exit has been decided: the program is ending.
    bool m_exitDecided = false;
    // Drag and resize of the borderless window.
    bool m_moving = false;
    bool m_sizingWidth = false;
    bool m_sizingHeight = false;
    QPoint m_grab;
    QRect m_grabBounds;
};

extern TvlmDrovoraSetupForm *vlmDrovoraSetupForm;

// Connects the setup screen to the radio services below it. Called once at
// start-up (and by tests), after the setup screen exists.
void InstallDrovoraSetupRadioLinks();

#pragma once

// The setup screen and hub: the race type, every other screen opened from one
// list, the units in their lanes and roles, the peripherals, and the way to
// the race screen. The window is composed of region widgets (hub, lane
// display, start devices, peripherals, system buttons); the form keeps the
// entry points other units call and hands them on to its regions.

#include "radio/Unitdata.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <array>
#include <functional>

class QLabel;
class QPushButton;
class QRadioButton;
class QTimer;
class TClickImage;
class TPeripheralPanel;
class TSetupHubPanel;
class TSetupLanePanel;
class TSetupStartDevicePanel;
class TSetupSystemButtons;
class TSetupTourPanel;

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
    // Shows the panels, combos and captions of the stored race type.
    void ApplyRaceTypeLayout();

    // ---- Lane display --------------------------------------------------------
    void ComboBoxStartLaneChange();
    void ComboBoxNumberOfLanesChange();
    // Redraws every unit place and lane; `full` also re-centres the lane box.
    void DrawLanes(bool full = true);
    void DrawLanesInPlace();
    void ShowSunArrows();
    void ImageSunClick();
    void PlaceGateBases();
    void PlaceBeamIndicators();
    void TimerConnectBlinkTimer();
    bool ConnectBlink = false;

    // ---- Options -------------------------------------------------------------
    void DrawHubButton();
    void DrawHubGPSIndicator();
    void RefreshHubUpdateButton();
    void ButtonAntennaClick();
    void ButtonAntennaMouseDown();
    void ButtonAntennaMouseUp();
    void TimerAntennaTimer();
    void ButtonBrightnessClick();
    // The clock and reader boxes act through the settings screen's handlers,
    // then both sets of peripheral controls are laid out again.
    void CheckBoxClockClick();
    void CheckBoxRFIDClick();
    void CheckBoxUseRFIDClick();
    void RadioButtonClockClick(QRadioButton *sender);
    void RadioButtonClockFormatClick(QRadioButton *sender);
    void CheckBoxClick();
    void RadioButtonRFIDClick();
    void EditRFIDManualChange();
    void CheckBoxOneLapOnlyClick();
    void ComboBoxRFIDSerialTimeoutChange();
    void ComboBoxRFIDDeviceCountChange();
    void CheckBoxOnTagClick();
    void TabControlCheckpointsChange();
    void EditRFIDCheckpointChange(int n);
    void ComboBoxCheckpointChange();
    void EditComputerDescriptionChange();

    // ---- Units by hand ---------------------------------------------------------
    // `sender`: a remove picture of the start-device panel or of an RFID checkpoint row.
    void ButtonRemoveStartDeviceClick(QWidget *sender);
    void LaneRemoveClick(int position);
    void ButtonClearUnitsClick();
    void ButtonResetGatesClick();
    bool ButtonGunCanDrag(QWidget *source) const;
    bool ButtonGunDragOver(QWidget *target, QWidget *source) const;
    void ButtonGunEndDrag(QWidget *source, QWidget *target);
    bool ButtonRFIDDeviceCanDrag(QWidget *source);
    bool ButtonRFIDDeviceDragOver(QWidget *target, QWidget *source);
    void ButtonRFIDDeviceEndDrag(QWidget *source, QWidget *target);
    void ButtonUnitMouseEnter(QWidget *control);
    void ButtonUnitMouseLeave();
    void DefaultMouseMove();
    void ButtonAntennaMouseEnter();
    void ButtonAntennaMouseLeave();
    // The unit balloon: its title and description as last shown.
    QLabel *LaneDataBalloon = nullptr;
    QString BalloonTitle;
    QString BalloonText;
    QTimer *BalloonHideTimer = nullptr;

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
    bool IsReadyToRace();
    void CheckBoxRememberUnitsClick();
    void CheckBoxLockedUnitsClick();
    void CheckBoxLaneTriggersClick();
    void LabelNonLockedUnitConnectedClick();
    void TimerHideDefaultUnitConnectedLabelTimer();
    void TimerHideNonLockedUnitConnectedLabelTimer();
    void QueueUnitUpdateCheck(s_unit_data unit);
    void ClearAlignmentWarning(s_unit_data unit);
    void ShowGateBeams(quint16 beams);
    void RecheckAllUnitUpdates();
    void QueueAllUnitsForUpdateCheck();
    void ResetAlignmentPair();

    // ---- Gate alignment --------------------------------------------------------
    void AlignmentTimerTimer();
    void AlignmentTimeoutTimerTimer();
    void TimerAlignmentWarningTimer();
    void TimerAlignmentSwapTimer();
    void CheckBoxShowAlignmentClick();
    // `position`: the gate position 0-19 whose gate or status picture was clicked.
    void GateClick(int position);
    // `label`: the lane label 0-18 that was clicked.
    void LaneClick(int label);
    // Every beam lamp, on the screen and on the large indicator, in grey.
    void PaintBeamsGrey();
    // Beam lamps bottom to top, as last painted.
    std::array<QColor, 4> BeamColours() const;
    int BeamHoldTicks = 0;
    int DetectionRequestCount = 0;

    // ---- Update notices --------------------------------------------------------
    void TimerCheckUnitUpdateTimer();
    // `button`: the update button that was clicked.
    void ButtonUpdateClick(QWidget *button);
    void TimerUpdateWarningTimer();
    void ShowAppUpdateBalloon();
    void HideAllUpdateButtons();
    void HideUpdateButton(const s_unit_data *unit);
    QLabel *UpdateBalloon = nullptr;
    QTimer *UpdateBalloonHideTimer = nullptr;
    // The web client has a version it did not have when the screen asked:
    // the version label, the unit buttons and the hub button are asked again.
    void WebVersionRecordLoaded();
    // The update picture just left of the version label's text.
    void PlaceUpdatePicture();
    // The application update balloon is still to be shown once this run
    // (after the first show, or at the end of the tour) as soon as an update
    // is known.
    bool AppUpdateNoticeDue = false;

    // ---- First-run tour --------------------------------------------------------
    void TimerStartupTimer();
    void ShowHintStep(int step);
    void PanelClick();
    // `step`: 1-6, the marker whose cover was clicked.
    void ShowTabClick(int step);
    void LabelSkipClick();
    void TimerSetupTimer();
    TSetupTourPanel *Panel = nullptr;
    int HintStep = 0;
    QDateTime NextHintTime;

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
    QList<s_unit_data> UpdateCheckList;
    bool UpdateCheckBusy = false;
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
    bool AppUpdateFlag = false;
    int AppUpdateBlinks = 0;
    bool Maximised = false;
    QRect SavedBounds;

    QLabel *LabelDefaultUnitConnected = nullptr;
    QLabel *LabelNonLockedUnitConnected = nullptr;
    QLabel *LabelAlignmentWarning = nullptr;
    QLabel *LabelAlignmentSwap = nullptr;
    QLabel *WarningBalloon = nullptr;
    QWidget *PanelUSBVersionWarning = nullptr;
    QLabel *LabelUSBVersionWarning = nullptr;
    // Shown in place of the race picture while the units are not ready.
    TClickImage *SmallUnitDisabled = nullptr;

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
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildWindow();
    void buildTimers();
    void showNoSerialNotice();
    void showNotPreconfiguredNotice(const s_unit_data &unit);
    void announceLane();
    void bindUnitControls();
    void bindOptionControls();
    // Mouse, drag and hover events of the unit places; true when handled.
    bool unitControlEvent(QObject *watched, QEvent *event);
    void drawUnitPlace(TClickImage *button, TClickImage *remove, s_unit_data *unit, bool dragCursor);
    void rearmAlignmentWarning();
    // Flips "Reverse Gate Order" for the automatic swap; see the alignment code.
    void swapGateOrderUnconfirmed();
    void confirmGateOrder();
    int startPlaceOf(const QWidget *w) const;
    s_unit_data **rfidPlaceOf(const QWidget *w);
    void startUnitDrag(QWidget *source, const QPoint &grip);
    void showBalloon(QWidget *control, const QString &hint);
    QPointer<QWidget> m_pressedUnit;
    QPoint m_pressPos;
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

// Makes the setup screen's antenna handler the click handler of a set of
// peripheral controls (the setup screen's and the settings screen's).
void BindAntennaBoxes(TPeripheralPanel *panel);

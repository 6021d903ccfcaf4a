#pragma once

// The acceleration runs screen: sprints over radio gates placed at up to five
// checkpoints, each lane timed at every checkpoint with a split and a speed.
// The setup screen opens it from its hub list; while it is open the radio
// layer hands it every unit message. Its rules live in TAccelerationRace; the
// screen keeps the controls, the timers and the radio traffic.

#include "core/ReturningScreen.h"
#include "rfid/AccelerationRace.h"

#include <QStringList>

#include <array>

class AccelerationRacePanel;
class AccelerationSetupPanel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QScrollArea;
class TClickImage;
class TShape;
class TSystemTimer;
class TWindowShell;
struct xbee_port;

// While set, the radio layer hands every unit message to the acceleration
// screen and to nothing else.
extern bool AccelerationRouting;

class TvlmAccelerationForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmAccelerationForm(QWidget *owner = nullptr);
    ~TvlmAccelerationForm() override;

    // Layout and set-up.
    void BuildRaceLayout();
    void LayoutRace();
    void LoadMemberList();

    // Units and radio.
    bool HandleUnitMessage(xbee_port *link, const quint8 *rfData, int rfLength, quint16 address16,
                           const quint8 *address64);
    void AddUnitRecord(const s_unit_data &record);
    void PlaceUnits();
    void ClearUnits();
    void ShowUnitStates();
    void AnswerSleepCheck(qint32 serial);
    void TurnOffUnits();
    bool IsSlotShown(int checkpoint, int position) const { return Race.IsSlotShown(checkpoint, position); }

    // Race.
    void StepRace();
    bool StoreTrigger(s_unit_data *unit, quint32 time, quint8 value);
    void HandleStartTrigger(s_unit_data *unit, const QByteArray &raceId, quint32 time);
    // The start unit's race time as of arrivalClock (this screen's race clock
    // when its frame arrived).
    void CorrectRaceClock(quint32 raceTime, quint32 arrivalClock);
    void RequestArm();
    void StartRace(quint8 first, quint8 second, quint32 startTime);
    void SetRaceStarted(quint32 startTime);
    void SendRaceStop(quint8 first, quint8 second);
    void FinishRace();
    void ResetRace();
    void NewRace();
    void ShowResults();
    void ShowRaceButtons();
    bool SaveRace();
    void PrepareNextRace();
    void AdvanceRaceNumber();
    quint32 GetRaceClock() const;

    // Handlers of the controls.
    void SoftButton1Click();
    void SoftButton2Click();
    void ResetUnitsClick();
    void ResyncUnitsClick();
    void CloseButtonClick();
    void EditCheckpointCountChange();
    void EditLaneCountChange();
    void ArrowClick();
    void CheckBoxRunningStartClick();
    void CheckBoxAutomaticFinishClick();
    void CheckBoxRequireMemberIDClick();
    void CheckBoxMembersFromFileClick();
    void ButtonImportMemberListClick();
    void ButtonExportMemberListClick();
    void EditAllDistancesChange();

    TAccelerationRace Race;
    // Set once the screen closes (its units being switched off): steps and triggers stop.
    bool Closing = false;
    bool ResyncRunning = false;
    int MessagesHandled = 0; // unit messages received while open
    // How long each half of a resync (out of the race, back in) waits for the gates.
    int ResyncPhaseLimitMs = 5000;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // The member controls of a lane, above its column.
    struct LaneControls
    {
        QLineEdit *MemberId = nullptr;
        QComboBox *MemberList = nullptr;
        QLabel *NameCaption = nullptr;
        QLabel *Message = nullptr;
    };

    void buildWindow();
    void setState(quint8 state);
    void enableSetupControls();
    void setTitle();
    bool hubConnected() const;
    bool hubSynced() const;
    void colourCircle(TShape *circle, const s_unit_data *unit);
    void admit(const quint8 *payload, int length, qint32 sender, quint16 address16, const quint8 *address64);
    void sendToUnit(const s_unit_data &unit, quint8 code, const QByteArray &payload = QByteArray());
    bool sendToHubUntil(quint8 code, const QByteArray &payload, bool wantRacing);
    void timerEnterRace();
    void timerSleep();
    void timerBattery();
    void timerTimeSync();
    void timerDisplay();
    void timerRaceFinished();
    void timerTurnOff();
    void runResync();
    void setRaceTimerText(const QString &text);
    void drawHubButton(int image);
    void showUnitHint(TShape *circle);
    bool askToKeepPasses();

    bool Built = false;
    bool Building = false;
    bool StepRunning = false;
    bool RaceInProgress = false;
    bool ArmRequested = false;
    bool AutoSaveDone = false;
    bool SavedOrEmpty = true;
    bool DayRecordWritten = false; // this race is in the day file already
    bool HubTooOldShown = false;
    quint32 LastIncomplete = 0;
    int TurnOffCycles = 0;
    quint16 RaceNumber = 0;
    QStringList MemberList;

    TAccelerationFile File;
    TSystemTimer *Clock = nullptr;
    TWindowShell *Shell = nullptr;

    // Window.
    QLabel *TitleCaption = nullptr;
    TClickImage *CloseButton = nullptr;
    TClickImage *MaximiseButton = nullptr;
    TClickImage *MinimiseButton = nullptr;
    TClickImage *HelpButton = nullptr;
    TClickImage *HubButton = nullptr;
    QLineEdit *RaceTimer = nullptr;
    QLabel *ReadingCaption = nullptr;
    QLabel *WaitingCaption = nullptr;
    QLabel *ReadyCaption = nullptr;
    QLabel *NotReadyCaption = nullptr;
    QPushButton *SoftButton1 = nullptr;
    QPushButton *SoftButton2 = nullptr;
    QPushButton *PlusMinusPanel = nullptr;
    QLabel *StartDeviceCaption = nullptr;
    TShape *StartDeviceCircle = nullptr;
    AccelerationSetupPanel *SetupPanel = nullptr;
    QWidget *MemberPanel = nullptr;
    QScrollArea *RaceScroll = nullptr;
    AccelerationRacePanel *RacePanel = nullptr;
    std::array<LaneControls, ACC_LANES> LaneBoxes{};

    // Timers (each re-armed only while its flag is set).
    QTimer *TimerStateMachine = nullptr;
    QTimer *TimerEnterRace = nullptr;
    QTimer *TimerDecrement = nullptr;
    QTimer *TimerSleep = nullptr;
    QTimer *TimerBattery = nullptr;
    QTimer *TimerTimeSync = nullptr;
    QTimer *TimerDisplay = nullptr;
    QTimer *TimerRaceFinished = nullptr;
    QTimer *TimerStartRace = nullptr;
    QTimer *TimerDontStart = nullptr;
    QTimer *TimerTurnOff = nullptr;
    bool RearmStateMachine = false;
    bool RearmEnterRace = false;
    bool RearmSleep = false;
    bool RearmBattery = false;
    bool RearmTimeSync = false;
    bool RearmDisplay = false;
};

extern TvlmAccelerationForm *vlmAccelerationForm;

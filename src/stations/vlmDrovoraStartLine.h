#pragma once

// The start-line screen. As the start-line station (opened from the setup
// screen on a computer of its own) it finds the finish computer over the
// radio hub, keeps its clock in step with the finish's and sends the race
// start until the finish echoes it. Opened from the race screen it drives
// that screen's own start. In both modes the starter chooses the event,
// heat, division, ages and genders, which build the wave list, and starts
// the race: every wave gets its countdown with lamps and sounds.

#include "radio/UnitMessages.h"
#include "stations/StartLineLink.h"
#include "stations/StartLineSelection.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimer;
class QToolButton;
class TShape;

class TvlmDrovoraStartLineForm : public QWidget
{
    Q_OBJECT

  public:
    explicit TvlmDrovoraStartLineForm(QWidget *owner = nullptr);
    ~TvlmDrovoraStartLineForm() override;

    // ---- opened by other screens ----
    void ShowAsStation();
    void ShowForRaceScreen(std::function<void(qint32)> start, std::function<void()> stop,
                           std::function<bool()> readyTest, QComboBox *eventBox, QComboBox *raceTypeBox,
                           QComboBox *divisionBox);
    // The status text and the Start button.
    void RefreshStatus();
    std::function<void(void *)> ReturnCallback;
    void *ReturnData = nullptr;

    // ---- selection and waves ----
    void RebuildSelection();
    void RefreshSelection();
    void ClearSelections();
    void BuildWaveList();
    void ApplyEventSource();
    void PopulateSelection();
    QString GetSelectedEvent() const { return Selection.GetSelectedEvent(); }
    QString GetHeatKey() const { return Selection.GetHeatKey(); }
    void GetHeatAndDivision(QString &heatKey, QString &division) const;
    QString GetAgeText() const { return Selection.GetAgeText(); }
    QString GetGenderText() const { return Selection.GetGenderText(); }
    bool IsItemSelected(TStartLineSelection::List list, const QString &text) const
    {
        return Selection.IsItemSelected(list, text);
    }

    // ---- the race ----
    void ResetStartLine();
    bool HandleStationMessage(xbee_port *link, const quint8 *rf, int rfLength, quint16 address16,
                              const quint8 *address64);

    // ---- handlers ----
    void ButtonStartClick();
    void ButtonStopClick();
    void TimerRaceTimer();
    void RaceEnterRequestTimerTimer();
    void TimeSyncRequestTimerTimer();
    void ButtonAntennaClick();
    // The caption buttons' pictures, pressed or plain.
    void DrawCaptionButtons();
    void TimerAntennaTimer();
    void CheckBoxStartTypeClick();
    void EditComputerDescriptionChange();
    void LabelStartStatusDblClick();
    void ButtonSettingsClick();
    void SelectionGridClick(QTableWidget *grid, int column);
    void CheckBoxOnlyOnlineClick();
    void RadioButtonWebClick();
    void RadioButtonFileClick();
    void ButtonPopulateClick();

    // Mode and the race screen's hooks (race-screen mode).
    bool StationMode = true;
    std::function<void(qint32)> StartRoutine;
    std::function<bool()> ReadyTest;
    QComboBox *EventBox = nullptr;
    QComboBox *RaceTypeBox = nullptr;
    QComboBox *DivisionBox = nullptr;

    // The race clock; tests put their own in its place.
    std::function<quint32()> Clock;
    TStartLineLink Link;
    TStartLineSelection Selection;
    QList<s_wave_group> WaveList;

    // The race record: state, racing flag and start time are all it uses.
    bool RaceStarted = false;
    quint32 StartTime = 0;
    int CurrentWave = -1; // index into WaveList; -1 when every wave has started
    int CountdownStep = 0;
    bool KeepSyncing = false;
    bool StatusOverride = false;
    bool Prepared = false;
    bool Populating = false;

    // Controls.
    QWidget *PanelForm = nullptr;
    QWidget *PanelSelection = nullptr;
    QLabel *LabelComputerInfo = nullptr;
    QLabel *LabelComputerName = nullptr;
    QLineEdit *EditComputerDescription = nullptr;
    QLabel *LabelConnectedTo = nullptr;
    QToolButton *ButtonSettings = nullptr;
    QToolButton *ButtonAntenna = nullptr;
    QToolButton *ButtonMinimize = nullptr;
    QToolButton *ButtonMaximize = nullptr;
    QToolButton *ButtonClose = nullptr;
    QWidget *GenderPanel = nullptr;
    QWidget *AgePanel = nullptr;
    QWidget *TrackEventPanel = nullptr;
    QTableWidget *GenderGrid = nullptr;
    QTableWidget *AgeGrid = nullptr;
    QTableWidget *TrackEventGrid = nullptr;
    QTableWidget *HeatGrid = nullptr;
    QTableWidget *DivisionGrid = nullptr;
    QLabel *LabelGenderFail = nullptr;
    QLabel *LabelAgeFail = nullptr;
    QLabel *LabelTrackEventFail = nullptr;
    QLabel *LabelSelection = nullptr;
    QLabel *LabelCRInfo = nullptr;
    QCheckBox *CheckBoxOnlyOnline = nullptr;
    QRadioButton *RadioButtonWeb = nullptr;
    QRadioButton *RadioButtonFile = nullptr;
    QPushButton *ButtonPopulate = nullptr;
    QTableWidget *RaceGrid = nullptr;
    QWidget *PanelProgress = nullptr;
    QLabel *LabelProgress = nullptr;
    QProgressBar *ProgressBar = nullptr;
    TShape *LED1 = nullptr;
    TShape *LED2 = nullptr;
    TShape *LED3 = nullptr;
    TShape *LED4 = nullptr;
    QLabel *LabelRaceTime = nullptr;
    QLabel *LabelWaveTitle = nullptr;
    QLabel *LabelWaveTime = nullptr;
    QPushButton *ButtonStart = nullptr;
    QPushButton *ButtonStop = nullptr;
    QLabel *LabelStartStatus = nullptr;
    QCheckBox *CheckBoxStartType = nullptr;

    QTimer *TimerRace = nullptr;
    QTimer *RaceEnterRequestTimer = nullptr;
    QTimer *TimeSyncRequestTimer = nullptr;
    QTimer *TimerAntenna = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void BuildScreen();
    void PrepareFirstShow();
    void SizeSelectionGrid(QTableWidget *grid);
    void DrawSelectionGrid(QTableWidget *grid);
    TStartLineSelection::List ListOfGrid(const QTableWidget *grid) const;
    void FillRaceGrid();
    void SetWaveRowsColour(int wave, const QColor &odd, const QColor &even);
    void HideWaveRows(int wave);
    void SetLamps(const QColor &c1, const QColor &c2, const QColor &c3, const QColor &c4);
    void SetRaceScreenBoxes();
    void SetControlsEnabled(bool enabled);
    void ToggleMaximized();

    RadioMessageHandlerFn PreviousReceive = nullptr;
    bool ReceiveInstalled = false;
    QRect RestoreBounds;
};

// Chooses an event, heat and division in a race screen's boxes: an event
// its box lacks is marked in the catalogue with `typeBit` and the box
// refilled by `refill`; texts missing from a box select its item 0.
void SelectStartLineEvent(QComboBox *eventBox, QComboBox *raceTypeBox, QComboBox *divisionBox, const QString &event,
                          const QString &heat, const QString &division, quint8 typeBit,
                          const std::function<void()> &refill);

extern TvlmDrovoraStartLineForm *vlmDrovoraStartLineForm;

#pragma once

// The photo-finish import screen: watches a folder for the result files of an
// outside photo-finish system, loads each new one into a race, lets the user
// complete it (athletes, statuses, event header) in its result grid and saves
// it into the day's gated race file of that file type. Its pages enter a race
// by hand (Manual), from the web race list (Race Lane) or with the lanes the
// start line has filled (Start Line). The result grid with its editing and
// member suggestions is ImportResultGrid; this class holds the race, the
// watch, the header and the start-line exchange.

#include "core/ReturningScreen.h"
#include "external/ResultFileWatch.h"
#include "racescreen/CSVGated.h"
#include "web/vlmWebData.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class TClickImage;
class TImportResultGrid;
class TWindowShell;
struct TRaceEntry;

class TvlmImportForm : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmImportForm(QWidget *owner = nullptr);
    ~TvlmImportForm() override;

    enum TPage { PageManual = 0, PageRaceLane = 1, PageStartLine = 2 };

    // ---- Life cycle and window ------------------------------------------------
    void FormShow();
    void FormClose();
    void FormResize();
    void TimerInitTimer();
    void ButtonSettingsClick();
    void ButtonHelpClick();
    void ButtonCloseClick();
    void CheckBoxAutoWebUploadClick();
    void ButtonSavedEventsClick();
    // Ends an open grid edit (the focus goes to EditBlank).
    void DefaultMouseDown();

    // ---- File type, folder and watch ------------------------------------------
    void ComboBoxFileTypeChange();
    void ButtonEditDirectoryClick();
    void ButtonMonitorClick();
    void TimerMonitorTimer();
    void ScanFolder();
    void LoadResultFile(const QString &path);
    // The result files of the watched folder that match the type's mask.
    QStringList ListResultFiles() const;
    int FileType() const;

    // ---- Race and header ------------------------------------------------------
    void NewRace();
    // `sender`: the box that changed (its twin follows), or none.
    void EventListChange(QObject *sender = nullptr);
    void ComboBoxStartLaneChange();
    // The selected race-list entry fills the header and the lanes' members.
    // With `keepResults` (after a file was loaded) the lanes keep their
    // times, places and statuses and only take the entry's members.
    void ComboBoxChange(bool keepResults = false);
    void TabsChanging();
    void TabsChange();
    int Page() const;
    void ButtonRaceListClick();
    void ButtonManageClick();
    std::shared_ptr<TRaceEntry> SelectedEntry() const;

    // ---- Result grid (ImportResultGrid) ----------------------------------------
    void RefreshRaceGrid();
    void FillMemberList();
    void ButtonSaveClick();

    // ---- Start line -------------------------------------------------------------
    void ComboBoxLanesChange();
    void ComboBoxStartLaneStartLineChange();
    void RefreshLaneSetup();
    void TimerGetWebDataTimer();
    int StartLineLanes() const;
    int StartLineStartLane() const;

    // ---- State ----------------------------------------------------------------------
    std::unique_ptr<s_csv_gated> RaceRecord;
    QString WorkingFile;
    QStringList HandledFiles;
    // When a new file has come to rest, and whether a taken one changed since.
    TResultFileWatch FileWatch;
    bool Initialising = false;
    bool Monitoring = false;
    bool RacePending = false;
    bool ScreenOpen = false;
    std::array<int, 3> LanePostState{{3, 3, 3}};
    std::array<QString, 3> RaceTitles;
    s_race_start_put_data LanePost;
    std::array<s_race_start_get_data, 3> LaneReplies;
    std::shared_ptr<TRaceEntry> SelectedRaceEntry;
    QStringList StatusList;
    int HighestEntryLane = -1;
    // A lane exchange tick waits for its requests.
    bool WebTickBusy = false;

    // ---- Controls ------------------------------------------------------------------
    QLabel *LabelTitle = nullptr;
    QComboBox *ComboBoxFileType = nullptr;
    QLineEdit *EditDirectory = nullptr;
    QPushButton *ButtonEditDirectory = nullptr;
    QPushButton *ButtonMonitor = nullptr;
    QPushButton *ButtonSave = nullptr;
    QPushButton *ButtonSavedEvents = nullptr;
    QCheckBox *CheckBoxAutoWebUpload = nullptr;
    QTabWidget *Tabs = nullptr;
    QComboBox *EventList = nullptr;
    QComboBox *RaceTypeList = nullptr;
    QComboBox *ComboBoxDivision = nullptr;
    QLineEdit *EditComments = nullptr;
    QComboBox *ComboBoxAge = nullptr;
    QComboBox *ComboBoxGender = nullptr;
    QComboBox *ComboBoxStartLane = nullptr;
    QComboBox *ComboBoxRaceList = nullptr;
    QComboBox *ComboBoxEvent = nullptr;
    QComboBox *ComboBoxType = nullptr;
    QComboBox *ComboBoxAges = nullptr;
    QComboBox *ComboBoxGenders = nullptr;
    QComboBox *ComboBoxRace = nullptr;
    QPushButton *ButtonRaceList = nullptr;
    QPushButton *ButtonManage = nullptr;
    QLabel *LabelSyncReminder = nullptr;
    QLabel *LabelManageReminder = nullptr;
    QComboBox *ComboBoxLanes = nullptr;
    QComboBox *ComboBoxStartLaneStartLine = nullptr;
    QLabel *LabelCurrent = nullptr;
    QLabel *LabelNext = nullptr;
    QComboBox *EventList2 = nullptr;
    QComboBox *RaceTypeList2 = nullptr;
    QComboBox *ComboBoxDivision2 = nullptr;
    TImportResultGrid *ResultGrid = nullptr;
    QWidget *PanelProgress = nullptr;
    QLabel *LabelProgress = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QLineEdit *EditBlank = nullptr;
    QLabel *LabelVersion = nullptr;
    TClickImage *ButtonClose = nullptr;
    TClickImage *ButtonHelp = nullptr;
    TClickImage *ButtonSettings = nullptr;
    QTimer *TimerInit = nullptr;
    QTimer *TimerMonitor = nullptr;
    QTimer *TimerGetWebData = nullptr;
    TWindowShell *Shell = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    QWidget *buildManualPage();
    QWidget *buildRaceLanePage();
    QWidget *buildStartLinePage();
    TClickImage *systemButton(const char *name, const QString &text, void (TvlmImportForm::*handler)());
    void fillEventBoxes();
    // Selects the item of that text (else the first) without a change signal.
    static void selectSameText(QComboBox *box, const QString &text);
    void setTitleIdle();
    void showProgress(const QString &text);
    void hideProgress();
    void renumberStartLineLanes();
    void pollTitle(int i);
    void finishWebTick();
    void saveRace();
    // Tells the user of a file that changed after its race was taken.
    void tellChangedFiles();
    // Offers again the files that gave no race and have changed since.
    void retryChangedPassedFiles();
    void updateResultCache();
};

extern TvlmImportForm *vlmImportForm;

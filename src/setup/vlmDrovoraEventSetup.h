#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QToolButton;

// One event of the day as the day event setup keeps it.
struct s_event_information
{
    QString event;
    QString heat;
    QString age;
    QString gender;
    bool active = false;
};

// One entry of a selection strip: its text and whether it is switched on.
struct s_choice
{
    QString text;
    bool selected = false;
};
using TChoiceList = QList<s_choice>;

// One event of the table, keyed by the web event GUID.
struct s_event_information_entry
{
    QString eventGuid;
    std::shared_ptr<s_event_information> info;
};

// The day event setup: which of the day's downloaded events is the one being
// run for each heat key, age and gender. The race screen asks it for the
// active event of a time record and a member's heat key; the marks survive a
// restart in the day's event_setup.dat.
class TvlmDrovoraEventSetupForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmDrovoraEventSetupForm(QWidget *parent = nullptr);
    ~TvlmDrovoraEventSetupForm() override;

    // ---- selections ----
    void BuildSelectionLists();
    void ToggleChoice(TChoiceList &list, int index);
    static bool IsChoiceSelected(const TChoiceList &list, const QString &text);
    QString GetSelectedEventsText() const;
    QString GetSelectedHeatsText() const;
    QString GetSelectedAgesText() const;
    QString GetSelectedGendersText() const;
    QStringList GetSelectedHeatKeys() const;

    // ---- the day's events ----
    void UpdateEventInformation();
    void ToggleActive(s_event_information &entry);
    // Writes today's event_setup.dat; false (and a log line) when it could
    // not be written, the old file then stays as it was.
    bool SaveEventSetup();
    void LoadEventSetup();
    QString GetEventSetupFileName(const QString &dayFolder) const;
    bool WriteEventSetupFile(const QString &dayFolder);
    void ReadEventSetupFile(const QString &dayFolder);
    void RefreshEventInformation();
    // Day folder text of today's local date, "DD-MM-YYYY".
    static QString TodayFolderText();
    s_event_information *FindEventInformation(const QString &eventGuid) const;

    // ---- lookups for the race screen ----
    QString GetActiveEventName(const QString &age, const QString &gender) const;
    QString GetMemberHeatText(const QString &memberGuid, const QString &age, const QString &gender,
                              const QString &eventName) const;

    // ---- the screen ----
    void RebuildSelections();
    void UpdateSelectionLabel();
    void FillMemberGrid();
    void LayoutSelectionGrid(QTableWidget *grid);
    // Refreshes today's event list, downloads the entry lists of the events
    // the selection admits and refreshes the grid; `done` runs when it ended.
    void DownloadSelectedEvents(std::function<void()> done = {});
    void DisableControls();
    void EnableControls();
    bool IsDownloading() const { return Downloading; }

    // Handlers bound to the controls.
    void ButtonPopulateClick();
    void SelectionGridClick(QTableWidget *grid, int column);
    void MemberGridClickCell(int row, int column);
    void MemberGridHeaderClick(int column);

    QWidget *PanelSelection = nullptr;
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
    QPushButton *ButtonPopulate = nullptr;
    QTableWidget *MemberGrid = nullptr;
    QLabel *LabelNoEvents = nullptr;
    QLabel *LabelSelection = nullptr;
    QWidget *PanelProgress = nullptr;
    QLabel *LabelProgress = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QToolButton *ButtonSettings = nullptr;
    QToolButton *ButtonMinimize = nullptr;
    QToolButton *ButtonMaximize = nullptr;
    QToolButton *ButtonClose = nullptr;

    TChoiceList GenderList;
    TChoiceList AgeList;
    TChoiceList TrackEventList;
    TChoiceList HeatList;
    TChoiceList DivisionList;
    QList<s_event_information_entry> EventInformationList;

    // Set by the race screen each time it shows; called only when set.
    std::function<void()> OnEventsChanged;
    std::function<void()> OnCategoriesChanged;
    std::function<void()> OnEventsDownloaded;

  protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

  private:
    // The screen's part of a refresh: the selection summary and the grid.
    void RefreshScreen();
    void BuildScreen();
    void DrawStrip(QTableWidget *grid);
    void ShowActiveMarks();
    TChoiceList *ListOfGrid(const QTableWidget *grid);
    void DownloadNext(QList<struct s_event_guids> events, int index, std::function<void()> done);
    void FinishDownload(const std::function<void()> &done);
    void ToggleMaximized();

    bool Downloading = false;
    QRect RestoreBounds;
    QPoint DragOffset;
    bool Dragging = false;
};

extern TvlmDrovoraEventSetupForm *vlmDrovoraEventSetupForm;

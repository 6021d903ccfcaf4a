#pragma once

// The saved-events screen: the races saved on each day, on this computer and
// as copies from other computers. A day is chosen from the day list and an
// entry from its race list: one saved race with its header and grid, or one
// of the four day-wide views. The races are the file store's cached races of
// the day, shared with the race save; a race changed here is written back
// through the store when the screen leaves it, unless it is still locked.
//
// The screen is composed of its regions (title bar, selector row, header
// boxes, notices, grids); this class keeps the entry points other units
// call and the state they share.

#include "core/ReturningScreen.h"
#include "core/THVStringGrid.h"
#include "race/MemberGroupIndex.h"
#include "race/RaceData.h"
#include "race/RaceEngineRecords.h" // s_member_group: one member and that member's times
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "savedevents/SavedRaceEntries.h"
#include "savedevents/SavedRaceTimes.h"
#include "web/vlmUploadStatus.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <optional>

struct s_event_result_guids;
class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class TSavedRaceGridMouse;
class TSavedEventsTitleBar;
class TSavedFileMerge;
class TSavedRaceActions;
class TSavedRacePrintActions;
class TSavedSummaryGrid;
class TSavedRaceGrids;
class TSavedRaceHeader;
class TSavedRaceNotices;
class TSavedRaceSelector;
class TWindowShell;
struct s_event_data;
struct TSavedUploadRun;

class TvlmDrovoraSavedEventsForm : public TReturningScreen
{
    Q_OBJECT

  public:
    // The race list's day-wide entries before the races.
    static constexpr int FixedEntries = 4;

    explicit TvlmDrovoraSavedEventsForm(QWidget *owner = nullptr);
    ~TvlmDrovoraSavedEventsForm() override;

    // --- Entry points of other units ---------------------------------------
    // Rebuilds the view after a change of settings, members or events.
    void RefreshView(bool reloadMembers);
    // A tag of the desktop reader while this screen is the active window.
    void HandleRFIDTag(const QString &tag);
    // The race save has written `race`: a race of the shown day is listed
    // again, with the shown race still chosen.
    void ReloadIfRaceShown(const s_race_info &race);
    // Highest heat number above 0 of the listed races with this key; 0 when none.
    int GetHighestEntryNumber(const QString &event, const QString &heat, const QString &division, const QString &age,
                              const QString &gender) const;
    void RenumberEntries();
    // "(" start type ")" of the shown race, or empty.
    QString GetStartTypeText() const;

    // --- Days ----------------------------------------------------------------
    void FillDayList();
    void FillDayListFrom(const QString &folder, const QString &fileName);
    void LoadDayRaces(bool newDay);
    void ChangeDay() { LoadDayRaces(true); }
    // Opens any day file; `path` is what the file dialog gave.
    void SelectDayFile(const QString &path);

    // --- Race list and entries ---------------------------------------------
    void InsertRaceEntry(const RaceInfoRef &race, int position);
    void AddRaceEntry(const RaceInfoRef &race) { InsertRaceEntry(race, 0); }
    void UpdateRaceEntryText(int index);
    RaceInfoRef RaceOfEntry(int index) const;
    void ShowMissingEntries();
    // A member typed into the Athlete cell of a missing-entries row: asked
    // about, entered and the race file written at once.
    void RaceGridMissingEditCellDone(int row, const QString &text);
    // A race id clicked: that race is shown.
    void RaceGridMissingClickCell(int row);
    void RefreshRaceHeader(bool reloadEvents);

    // --- Race grid ---------------------------------------------------------------
    // The race grid in place of the other grids, laid out for the shown race.
    void ShowRaceGrid();
    // Member groups and grid rows from the shown records.
    void PopulateRaceGrid();
    // Source filter and lap-1 rule, sort, and the race's age and gender texts.
    void FilterRaceGridRows();
    void ApplySourceFilter() { FilterRaceGridRows(); }
    void ApplyColumnSelection();
    void ResetRaceView();
    void ScrollRaceGridToTop();
    void RefreshSourceFilterCaptions();
    bool IsLaneLayoutShown() const { return IsLaneLayoutType(ShownRaceType); }
    bool IsSinglePackEventRace() const;

    // --- Consolidated view ------------------------------------------------------------
    // 0 the list layout, 1 the consolidated view.
    void LayoutTabsClick(int tab);
    void BuildConsolidatedGrid();
    // Final places again, from the column the check box chooses.
    void CheckBoxUseFirstFinishForPlacesClick();
    bool ConsolidatedShown = false;

    // --- Recalculation -------------------------------------------------------------
    void RecalculateTimes();
    void RecalculateRecordList(TriggerList &list);
    // Wave times of every shown record; with `refresh` also the handicap
    // starts of the day's results that the web client holds (nothing is
    // downloaded here).
    void CalculateAllWaveTimes(bool refresh = false);
    // Member fields of every record from the member store; a record of no
    // known member keeps its own.
    void RefreshMemberFields();
    // What the recalculation reads of this screen.
    s_saved_race_calc CalcContext() const;

    // --- Time records of the shown race ---------------------------------------------
    // Adds a record that is not in the race yet; a new key is 1 + the race's
    // highest key, so it never takes a stored record's key.
    void AddTimeRecord(const TriggerRef &record, bool newKey = true);
    // Adds a new time with its lap bookkeeping, then recalculates the race.
    void InsertTimeRecord(const TriggerRef &record);
    // Takes a record out of the race; the caller recalculates.
    void RemoveTimeRecord(const TriggerRef &record);
    void ShowNewRecord(const TriggerRef &record);
    void AddRecordToGrid(const TriggerRef &record);
    void RemoveRecordFromGrid(const TriggerRef &record);
    void ResetMemberGroups();
    // The member's record with the same source and time already in the group, or none.
    TriggerRef AddRecordToMemberGroup(const TriggerRef &record);
    void RemoveRecordFromMemberGroup(const TriggerRef &record);

    // --- Editing entries and times --------------------------------------------
    // The race grid's cells by shown row: the Athlete, Event and Status cells
    // take edits while the race is not locked.
    bool RaceGridCanEditCell(int viewRow, int col) const;
    void RaceGridMouseDown(Qt::MouseButton button, int col, int viewRow, const QPoint &globalPos);
    // What the cell's editor starts with.
    QString RaceGridGetEditText(int col, int viewRow);
    void RaceGridEditChange(int col, const QString &text, int listIndex);
    void RaceGridKeyDown(int key, Qt::KeyboardModifiers modifiers);
    void RaceGridEditCellDone(int col, int viewRow);
    void RaceGridClickCell(int col, int viewRow);
    // The consolidated grid's passing cells: the time menu.
    void RaceGridConsolidatedMouseDown(Qt::MouseButton button, int col, int row, const QPoint &globalPos);
    void DeleteTimeMenuClick();
    void AddTimeMenuClick();
    void EditTimeMenuClick();
    void MoveTimeMenuClick();
    void StatusMenuClick(const QString &status);
    // Any header box changed: the race's event and header, every entry's event.
    void ComboBoxEventChange();
    bool AllRowsHaveSameEvent() const;
    // A tag read while an Athlete cell is edited enters its member there, as
    // if typed and Enter pressed; false when no editor takes it.
    bool TakeTagIntoEditor(const QString &tag);
    // "Ann's local lap 1", "Member #7's checkpoint 2 lap 1", ...
    static QString TimeOwnerText(const s_RFID_trigger_data *record, const s_member_data *member, quint32 source,
                                 quint32 lap);

    // --- Dragging entries and times -------------------------------------------
    // A drag of the record under the shown row's cell may start there.
    TriggerRef DragRecordAt(int col, int viewRow) const;
    void RaceGridStartDrag(bool timeDrag);
    void RaceGridEndOfDrag();
    void ImageTrashEndDrag();
    bool RaceGridDragOver(int col, int viewRow) const;
    void RaceGridEndDrag(int col, int viewRow);

    bool EditCommit = false;
    int EditKind = -1;
    int EditRow = -1; // shown row of the open editor
    QString EditText;
    QWidget *EditGrid = nullptr;
    QMenu *PopupMenu = nullptr;
    QAction *TitleMenu = nullptr;
    QAction *DeleteTimeMenu = nullptr;
    QAction *AddTimeMenu = nullptr;
    QAction *EditTimeMenu = nullptr;
    QAction *MoveTimeMenu = nullptr;
    QList<QAction *> StatusMenuItems; // by StatusList entry
    TriggerRef MenuRecord;
    s_member_data_ptr MenuMember;
    quint32 MenuSource = 0;
    quint32 MenuLap = 0;
    QString MenuOwnerText;
    QString MenuEvent;
    QLabel *PanelTrash = nullptr;
    TSavedRaceGridMouse *GridMouse = nullptr;

    // --- Locks, watch and saving --------------------------------------------
    void SaveShownRace();
    void LockedClick();
    void TimerCheckFileTimer();
    void HideFileMessages();
    // A change made on this screen: the race is written when the screen leaves it.
    void MarkRaceChanged(s_race_info *race);
    bool IsRaceChanged(const s_race_info *race) const { return ChangedRaces.contains(race); }

    // --- Handlers ------------------------------------------------------------
    void ComboBoxDateChange();
    void ComboBoxRaceChange();
    void ButtonPrevRaceClick();
    void ButtonNextRaceClick();
    void ButtonSelectFileClick();
    void ButtonSettingsClick();
    void EditCommentsChange();
    void LabelFileNameClick();
    void TimerComboBoxCheckTimer();

    // --- Spreadsheet export and team points -----------------------------------
    // The shown race (list or consolidated layout) or the shown day summary.
    void ButtonExportClick();
    void ExportSummary();
    // Points of the shown race, else of every race of the day.
    void ButtonPointsClick();
    // Export and points buttons as the shown entry offers them.
    void UpdateExportButtons();
    QPushButton *ButtonExport = nullptr;
    QPushButton *ButtonPoints = nullptr;
    // Opens the file consolidator to merge the race files of several computers.
    TSavedFileMerge *FileMerge = nullptr;
    // --- Summaries and printing ---------------------------------------------
    // The day's summary for race-list entry 1 (by event), 2 (by age and
    // gender) or 3 (by race).
    void BuildSummaryGrid(int entry);
    // A race link of the summary: that race is shown.
    void RaceGridSummaryClickCell(const RaceInfoRef &race);
    // Prints the shown summary, else the shown race.
    void ButtonPrintClick();
    // Ribbons of every row when "Print Lane Summary On Save" is on, then the
    // results sheet. A failed print is reported once for the whole run.
    void PrintRace();
    // The ribbon of one race-grid row (as shown); true when nothing failed.
    bool PrintRibbon(int row);
    void BuildStarRibbon(const s_RFID_trigger_data &record);
    void BuildA5XCCard(const s_RFID_trigger_data &record);
    // Lays out the results sheet and prints it "Print Copies" times, each
    // copy a job of its own; the number of jobs that failed.
    int PrintResultsSheet();
    void PrintSummary();
    void PrintGridPrintSetColumnWidth(int col, int &width);
    void PrintGridPrintSetRowHeight(int row, int &height);
    void PrintGridGetAlignment(int row, int col, Qt::Alignment &horizontal, Qt::Alignment &vertical);
    void PrintGridSummaryPrintSetColumnWidth(int col, int &width);
    TSavedRacePrintActions *PrintActions = nullptr;
    TSavedSummaryGrid *RaceGridSummary = nullptr;
    THVStringGrid *PrintGrid = nullptr;
    THVStringGrid *PrintGridSummary = nullptr;
    TGridPrintSettings PrintGridSettings;
    bool RibbonPrinting = false;
    int SheetFirstDataRow = 0;

    // After a result upload: a record is uploaded when a reply row carries
    // its ID as member number; every other record of the list is not. No
    // reply list leaves every record not uploaded.
    static void MarkUploadedEntries(const TriggerList *list, const QList<s_event_data> *replies);

    // --- Results upload and handicap download (vlmDrovoraSavedEventsUpload.cpp) ---
    // Both run asynchronously through the web client; UploadFinished and
    // HCUpdateFinished follow when the screen is usable again.
    void ButtonUploadClick();
    // Every race of the chosen day, oldest first.
    void UploadDay();
    void UploadShownRace();
    // The row of one record; `next` hears false when the service could not
    // be reached and no further row is to be built.
    void BuildUploadRow(const TriggerRef &record, const RaceInfoRef &race, const std::shared_ptr<TSavedUploadRun> &run,
                        const QString &eventName, const QString &heat, const QString &division,
                        std::function<void(bool goOn)> next);
    void RefreshRaceEntryTexts();
    void RepaintRaceGrid();
    void ButtonUpdateClick();
    void DisableControlsForDownload();
    void EnableControlsAfterDownload();
    // The handicap start of a shown record from the results service's
    // results of the race's day as cached (nothing is downloaded); none
    // when the race type is to be chosen and is not.
    std::function<std::optional<quint32>(const s_RFID_trigger_data &)> HandicapStartLookup() const;
    // The cached results of the race's day that handicap starts are read
    // from, read once per day and again after a download.
    mutable QString HandicapResultsDate;
    mutable std::shared_ptr<const QList<s_event_result_guids>> HandicapResults;
    // The status lists of the last upload, one per race, as shown.
    QList<QList<s_upload_status>> UploadStatusLists;
    bool UploadRunning = false;
    TSavedRaceActions *Actions = nullptr;

  signals:
    void UploadFinished();
    void HCUpdateFinished();

  public:
    // --- Regions -------------------------------------------------------------
    TSavedEventsTitleBar *TitleBar = nullptr;
    TSavedRaceSelector *Selector = nullptr;
    TSavedRaceHeader *Header = nullptr;
    TSavedRaceNotices *Notices = nullptr;
    TSavedRaceGrids *Grids = nullptr;
    // Short names of the lists every Part uses.
    QComboBox *ComboBoxDate = nullptr;
    QComboBox *ComboBoxRace = nullptr;

    // --- State -----------------------------------------------------------------
    bool RaceEditable = false;
    int ShownRaceType = 0;
    int ShownLaneCount = 0;
    bool ShownLapAndWaveTimes = false;
    bool EditorOpen = false;
    bool EditAdvance = false;
    bool EditBackwards = false;
    bool FileWatchEnabled = false;
    QStringList StatusList;
    QStringList EventList;
    bool ScreenShown = false;
    bool DayLoading = false;
    bool RaceChanging = false;
    int ShownDayIndex = -1;
    int ShownRaceIndex = -1;
    FileInfoRef DayFileInfo;
    RaceListRef DayRaces; // the store's cached races of the loaded day
    RaceInfoRef ShownRace;
    TriggerList ShownTimeRecords;
    // The shown race's records with the rules they are kept by.
    RaceRecords ShownRecords{ShownTimeRecords, false};
    std::array<int, 12> ConsolidatedColumnWidths{};
    // Races changed on this screen and not written yet.
    QSet<const s_race_info *> ChangedRaces;
    bool MissingShown = false;

    int HighestSource = 0;
    QList<s_member_group> MemberGroups;
    // Only the first is used: the age and gender texts of the shown race.
    std::array<s_race_data, 3> RaceSlots;

    QTimer *TimerCheckFile = nullptr;
    QTimer *TimerComboBoxCheck = nullptr;
    TWindowShell *Shell = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void SetUpEditing();
    // An editor still open as the screen goes ends without being stored.
    void StopEditing();
    // Once laid out: where each shown row's Athlete and Race Time cells are.
    void logEditCells();
    void openCellEditor(int col, int viewRow);
    void afterTimeChange();
    QWidget *createExportButtons();
    void createPrintGrids();
    bool printRibbonJob(int row);
    void reportPrintFailure(const QString &what, int failed);
    void FormShow();
    void FormClose();
    void writeRace(s_race_info &race, bool withRaceFile);
    void showLockOf(const s_race_info &race);
    // A header edit of a locked race is not saved: the user is told, once
    // for each race shown.
    void tellLockedEdit();
    const s_race_info *m_toldLockedEdit = nullptr;
    void dropFocus();
    void updateRaceTexts();
    // Records of the shown race changed here: written when the screen leaves it.
    void syncShownRecords();
    int groupOf(const QString &id) const;
    TMemberGroupIndex m_groupIndex;
    // Day list items carry an index into this list.
    QList<FileInfoRef> m_days;
    bool m_checkingFile = false;
};

extern TvlmDrovoraSavedEventsForm *vlmDrovoraSavedEventsForm;

#pragma once

// The historical gated race screen: the window over the gated race store
// (racefiles/CSVGatedStore.h). It keeps the store's members under their own
// names, so callers address the file and its races through the window.

#include "core/THVStringGrid.h"
#include "racefiles/CSVGatedStore.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>

#include <array>
#include <functional>

class MemberNameListModel;
class QColor;
class QComboBox;
class QLabel;
class QPushButton;
class QLineEdit;
class QProgressBar;
class QTimer;
class TClickImage;
class TWindowShell;
class TvlmUploadStatusForm;
struct s_KTBX01D_data;
struct s_upload_status;

class ThvGatedFile : public QWidget, public IGatedRaceView
{
    Q_OBJECT

  public:
    explicit ThvGatedFile(QWidget *parent = nullptr);
    ~ThvGatedFile() override;

    // The file, its races and the rules on them; the members below are the
    // window's names for them, so callers need not change.
    TGatedRaceStore Store{this};

    // ---- Records and the file format ----------------------------------------
    static void InitRaceRecord(s_csv_gated &record) { TGatedRaceStore::InitRaceRecord(record); }
    bool ReadRaceRecord(s_csv_gated &destination) { return Store.ReadRaceRecord(destination); }
    bool WriteRaceRecord(s_csv_gated &record) { return Store.WriteRaceRecord(record); }
    void WriteSingleRaceFile(s_csv_gated &record, const QString &path) { Store.WriteSingleRaceFile(record, path); }
    static bool IsGatedRaceFile(const QString &path) { return TGatedRaceStore::IsGatedRaceFile(path); }
    void RepairBoxTimes(s_csv_gated &record) { Store.RepairBoxTimes(record); }

    // ---- Places and race summaries ------------------------------------------
    static void CalculatePlaces(s_csv_gated *record) { TGatedRaceStore::CalculatePlaces(record); }
    static QString RaceAgeText(const s_csv_gated &record) { return TGatedRaceStore::RaceAgeText(record); }
    static QString RaceGenderText(const s_csv_gated &record) { return TGatedRaceStore::RaceGenderText(record); }

    // ---- The open file --------------------------------------------------------
    bool OpenFile(const QString &path);
    bool OpenFileAndEdit(const QString &path, bool edit);
    void SetCurrentFile(const QString &path) { Store.SetCurrentFile(path); }
    void LoadAndShow(const QString &path);
    bool LoadRaceFile(const QString &path) { return Store.LoadRaceFile(path); }
    bool AppendRaceToFile(s_csv_gated &record, const QString &path) { return Store.AppendRaceToFile(record, path); }
    void BuildRaceFromBox(const s_KTBX01D_data &box, s_csv_gated &record) { Store.BuildRaceFromBox(box, record); }
    void SaveRaceData(const QString &path, const s_KTBX01D_data &box) { Store.SaveRaceData(path, box); }
    void HandleFileChanged() override;
    void Reload() { Store.Reload(); }
    // True when the races reached the file (or, for a share file, its shadow copy).
    bool SaveFile() { return Store.SaveFile(); }
    void StoreFileStamp(const QString &path) { Store.StoreFileStamp(path); }
    void ClearAllRaces() { Store.ClearAllRaces(); }
    void RenumberRaceTypes() { Store.RenumberRaceTypes(); }
    bool IsFileImported(const QString &sourcePath) const { return Store.IsFileImported(sourcePath); }
    bool IsHw7FileImported(const QString &sourcePath) const { return Store.IsHw7FileImported(sourcePath); }
    bool IsLifFileImported(const QString &sourcePath) const { return Store.IsLifFileImported(sourcePath); }
    bool IsQuantumFileImported(const QString &sourcePath) const { return Store.IsQuantumFileImported(sourcePath); }
    QString ShadowFilePath() const { return Store.ShadowFilePath(); }

    // ---- Notices ----------------------------------------------------------------
    void HideNotices();
    void ShowRefreshedNotice();
    void ShowSavedNotice() override;
    void ShowLockedNotice();
    void HideLockedNotice();

    // ---- Race lists of the screen ---------------------------------------------------
    void FillRaceLists() override;
    void UpdateRaceListItems() override;
    void UpdateRaceListItem(int raceIndex);
    void ComboBoxRaceIDChange();
    void ComboBoxRaceIDReverseChange();
    // The race index of the forward list's selection; negative for the
    // grouping entries and when nothing is loaded.
    int SelectedRace() const;

    // ---- The race view ------------------------------------------------------------
    void FormShow();
    void FormCloseQuery();
    void FormClose();
    void SetUpRaceGrid();
    void ClearRaceView();
    void ShowRace(int raceIndex);
    void UpdatePlaces();
    // The time dialog of one lane (grid row); the race is saved afterwards.
    void EditLaneTime(int row);
    QString AthleteDisplayText(int raceIndex, int line);
    QString AthleteSummaryText(int raceIndex, int line) const;
    void ShowAgeGenderLookups();
    void ComboBoxAgeChange();
    void ComboBoxGenderChange();

    // ---- Missing-entries view ------------------------------------------------------
    // Every timed lane without a number or a name, newest race first.
    void ShowMissingEntries();
    bool RaceGridMissingCanEditCell(int row, int col) const;
    QString RaceGridMissingGetEditText(int row, int col);
    void OpenMissingCellEditor(int row, const QString &startText = QString(), bool useStartText = false);
    // Press on the list: the athlete column opens its editor at once.
    void RaceGridMissingMouseDown(int row, int col);
    // A click on a race id shows that race.
    void RaceGridMissingClick(int row, int col);
    void RaceGridMissingEditCellDone(int row, int col, const QString &typed);

    // ---- Race header, lock, row order and moves -----------------------------------
    void RaceTypeListChange();
    void ComboBoxDivisionChange();
    void EventListChange();
    void EditCommentsChange();
    void EditCommentsExit();
    // The unlock question over a race another copy of the program holds.
    void LockedClick();
    // A click on the Lane or Place title switches the row order.
    void RaceTitleGridClick(int row, int col);
    // Over the mark cell of a lane: the hint of its result marks.
    void RaceGridMouseMove(int row, int col);
    void ButtonPrevRaceClick();
    void ButtonNextRaceClick();
    void ComboBoxGatedRaceDatesChange();
    // Takes the focus from every control of the screen; an open cell
    // editor is closed with it.
    void DropFocus();

    // ---- Summaries of the whole file and their spreadsheet export -------------------
    // Every lane with an age, a gender and a name, grouped by event, age and
    // gender, by age, gender and event, or by race id, with the counts of
    // races, participants and uploads on every group.
    void BuildSummary(bool byEvent, bool byAgeGender);
    void ShowEventSummary();
    void ShowAgeGenderSummary();
    void ShowRaceIdSummary();
    // Writes the shown summary's entries to a workbook (.xlsx) or CSV file.
    void ExportSummary();
    void ButtonExportClick();
    void ButtonExpandAllClick();
    void ButtonCollapseAllClick();
    // An opened group shows its third-level groups closed.
    void SummaryGridExpandNode(int row);
    // A click on an entry's race id shows that race.
    void SummaryGridClickCell(int row, int col);
    void SummaryGridMouseMove(int row, int col);
    // Font and colour of a summary cell.
    void SummaryGridGetCellColor(int row, int col, QFont &font, QColor &colour) const;

    // ---- Printouts -----------------------------------------------------------------------
    static bool IsSingleAgeGenderRace(const s_csv_gated *record)
    {
        return TGatedRaceStore::IsSingleAgeGenderRace(record);
    }
    void ButtonPrintClick();
    void PrintRace();
    void PrintSummary();
    // The ticket of one lane (1 to 19) of the selected race.
    void PrintLaneRibbon(int lane);
    void BuildRaceSheet();
    void BuildSummarySheet();
    void BuildStarRibbon(int lane);
    void BuildA5XCRibbon(int lane);
    void PrintGridPrintSetColumnWidth(int col, int &width);
    void PrintGridPrintSetRowHeight(int row, int &height);
    void PrintGridSummaryPrintSetColumnWidth(int col, int &width);

    // ---- Reload on request ------------------------------------------------------------
    // A click on the refresh notice while a reload waits: reopens the file
    // after a question.
    void RefreshClick();

    // ---- Upload to the results service --------------------------------------------------
    // The shown race, or with a grouping entry selected every race of the
    // file after a question. Runs while the event loop goes on; the screen's
    // controls are off meanwhile and UploadFinished tells the end.
    void ButtonUploadClick();
    // One race (by index) without a status list of the caller. `done` gets
    // false when the post of its rows failed.
    void UploadRaces(int raceIndex, const QString &raceId, bool showStatus, bool showProgress, int position, int count,
                     std::function<void(bool)> done = {});
    void UploadDay(std::function<void()> done = {});
    void UploadRace(int raceIndex, const QString &raceId, bool showStatus, bool showProgress, int position, int count,
                    QList<QList<s_upload_status>> *statusList, std::function<void(bool)> done);
    void DisableForUpload();
    void EnableAfterUpload();
    // Asks a running day upload to stop after the race in hand.
    void ButtonCancelClick();

    // ---- Lane editing -------------------------------------------------------------
    bool RaceGridCanEditCell(int row, int col) const;
    // A click on a lane: the time dialog (time column), the editor at once
    // (athlete and status), the record's validity (mark column).
    void RaceGridMouseDown(int row, int col);
    // Hands the member store's names to the athlete editors of both grids,
    // which complete typed text from them without regard to case.
    void SetMemberNameLookup();
    // Opens the cell's editor (athlete text or status list) at once.
    void OpenCellEditor(int row, int col, const QString &startText = QString(), bool useStartText = false);
    QString RaceGridGetEditText(int row, int col);
    void RaceGridKeyDown(int key, Qt::KeyboardModifiers modifiers);
    // Commits an athlete (column 4) or status (column 5) entry typed into row.
    void RaceGridEditCellDone(int row, int col, const QString &typed);
    // The open editor, if any (a line edit for the athlete, a list for the status).
    QWidget *CellEditor() const { return m_editor; }

    // ---- Window ------------------------------------------------------------------------
    void ButtonCloseClick();
    void ButtonMinimizeClick();
    void ButtonMaximizeClick();
    // The settings screen, then the boxes, lists and name lookup that
    // depend on the settings; a new centre shows the missing entries.
    void ButtonSettingsClick();
    void ButtonHelpClick();
    // A click on the file name opens the file's folder; hovering shows the
    // whole path in a balloon.
    void EditFileNameClick();
    void FileNameMouseEnter();
    void FileNameMouseLeave();
    // Moving over the form hides the balloon and resets the cursor.
    void DefaultMouseMove();
    TWindowShell *Shell = nullptr; // moves, sizes and maximises the window
    TClickImage *ButtonClose = nullptr;
    TClickImage *ButtonMinimize = nullptr;
    TClickImage *ButtonMaximize = nullptr;
    TClickImage *ButtonSettings = nullptr;
    TClickImage *ButtonHelp = nullptr;
    QLabel *LabelVersion = nullptr;

    // ---- Timer handlers ---------------------------------------------------------------
    void TimerCheckFileTimer();
    void TimerShowMessageTimer();

    // ---- State --------------------------------------------------------------------------
    QList<s_csv_gated> &races = Store.races; // the races of the open file, in file order
    int &raceCount = Store.raceCount;        // races.size()
    int &shadowCount = Store.shadowCount;
    bool &shadowLoaded = Store.shadowLoaded;
    clFile &file = Store.file;
    QString &filePath = Store.filePath;
    QString &fileName = Store.fileName;
    QString &fileFolder = Store.fileFolder;
    QString &parentFolder = Store.parentFolder;
    QString &dayFolderName = Store.dayFolderName;
    bool &onShare = Store.onShare;
    QString &serverName = Store.serverName;
    qint32 &stampSeconds = Store.stampSeconds;
    quint32 &stampSize = Store.stampSize;
    int &editRace = Store.editRace;
    bool &saving = Store.saving;
    bool closing = false;
    bool changingRace = false;
    bool &watchOn = Store.watchOn;
    bool &watchAllowed = Store.watchAllowed;
    bool &refreshPending = Store.refreshPending;
    bool &cellEditing = Store.cellEditing;
    bool &screenShown = Store.screenShown;
    bool dateListShown = false;
    std::array<int, GATED_LANE_LAST + 1> laneRows{}; // row -> lane; row 0 is the head row
    QStringList &statusList = Store.statusList;
    int editRow = -1;
    int editCol = -1;
    bool editInMissingGrid = false;
    QProgressBar *progressBar = nullptr; // lent by the caller of an upload
    QLabel *progressLabel = nullptr;
    bool uploadCancelled = false;
    bool uploading = false;

    QTimer *TimerCheckFile = nullptr;   // 1000 ms change watch
    QTimer *TimerShowMessage = nullptr; // 3000 ms, hides the notices
    QLabel *LabelTitle = nullptr;
    QLineEdit *EditFileName = nullptr;
    QComboBox *ComboBoxGatedRaceDates = nullptr;
    QLabel *LabelDate = nullptr;
    QLabel *Refresh = nullptr;
    QLabel *LabelRefresh = nullptr;
    QLabel *Save = nullptr;
    QLabel *LabelSave = nullptr;
    QLabel *Locked = nullptr;
    QLabel *LabelLocked = nullptr;
    QLabel *LabelRefreshRequired = nullptr;
    QComboBox *ComboBoxRaceID = nullptr;        // hidden, holds the selection
    QComboBox *ComboBoxRaceIDReverse = nullptr; // shown, newest race first
    QPushButton *ButtonPrevRace = nullptr;
    QPushButton *ButtonNextRace = nullptr;
    QPushButton *ButtonUpload = nullptr;
    QPushButton *ButtonPrint = nullptr;
    QPushButton *ButtonExport = nullptr;
    THVStringGrid *SummaryGrid = nullptr;
    QPushButton *ButtonCollapseAll = nullptr;   // inside the summary's first head cell
    QPushButton *ButtonExpandAll = nullptr;
    int summaryRaceCol = 4;                    // the grouped summary's column of the race positions
    int summaryLaneCol = 10;                   // ... of the lane numbers and the Result text
    THVStringGrid *PrintGrid = nullptr;        // hidden: race sheet and tickets
    THVStringGrid *PrintGridSummary = nullptr; // hidden: summary sheet
    TGridPrintSettings PrintGridSettings;
    TGridPrintSettings PrintGridSummarySettings;
    bool printingRibbon = false;
    QComboBox *EventList = nullptr;
    QComboBox *RaceTypeList = nullptr;
    QComboBox *ComboBoxDivision = nullptr;
    QLineEdit *EditComments = nullptr;
    QLineEdit *EditDate = nullptr;
    QLabel *LabelAge = nullptr;
    QComboBox *ComboBoxAge = nullptr;
    QLabel *LabelGender = nullptr;
    QComboBox *ComboBoxGender = nullptr;
    THVStringGrid *RaceTitleGrid = nullptr;
    THVStringGrid *RaceGrid = nullptr;
    THVStringGrid *RaceGridMissing = nullptr;
    int missingRowCount = 0;
    bool missingGridPressed = false;
    QWidget *GroupBoxProgress = nullptr;
    QLabel *LabelProgress = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *ButtonCancel = nullptr;
    bool advanceAfterEdit = false;
    bool advanceUpward = false;
    bool escapePressed = false;

  signals:
    void UploadFinished();

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

  private:
    void createScreenControls();
    void createWindowControls();
    // The age and gender boxes: an empty "any" entry, then the member list's
    // age groups (and "Open") and genders.
    void fillAgeGenderBoxes();
    // The athlete editor completes typed names from the member store's list.
    void attachNameLookup(QLineEdit *editor);
    MemberNameListModel *m_memberNames = nullptr;
    void createSummaryControls();
    void createPrintGrids();
    // Prints a grid "Print Copies" times; a failed copy is logged and the next one tried.
    void printCopies(THVStringGrid *grid, const TGridPrintSettings &settings);
    // Integer holders kept with the summary's cells, released with the summary.
    QList<int *> summaryObjects;
    void releaseSummaryObjects();
    void closeCellEditor();
    void endEditing();
    int advanceToNextEntry(int editedRow, int selectedRow, bool &endsEditing);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void setAthleteCells();
    QWidget *m_editor = nullptr;
    bool m_committing = false;
    // Upload helpers.
    QList<QWidget *> uploadControls() const;
    int raceIndexOfId(const QString &raceId) const;
    void setUploadProgressText(const QString &text, bool bar, int position, int count);
    void showUploadStatus(const QList<QList<s_upload_status>> &groups);
    void putLettersInOrder(int raceIndex);
    bool raceGridWasEnabled = true;
    TvlmUploadStatusForm *m_uploadStatus = nullptr;

    // What the store asks of its window.
    void ShowCurrentFile(const QString &path) override;
    void SelectFileDay() override;
    void StartFileWatch() override;
    void StopFileWatch() override;
    bool FileWatchRunning() const override;
    void ShowSaveFailed(const QString &path) override;
};

extern ThvGatedFile *hvGatedFile;

#pragma once

// The gated race file (.kdc) and its store. A race is a record of 30 lines of
// 15 comma-separated fields ("HVGR" records); a race file holds any number of
// them tagged "Cv2", a single-race backup file one tagged "Sv2". ThvGatedFile
// holds the races of the one gated file open at a time: it loads them (with
// the local shadow copy of a file on a network share), appends races from the
// timing boxes and photo-finish readers, saves edits with backups and watches
// the file for changes made by other programs and computers. The same window
// is the historical gated race screen.

#include "core/Pc_file.h"
#include "core/THVStringGrid.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtGlobal>

#include <array>
#include <functional>

class QColor;
class QComboBox;
class QLabel;
class QPushButton;
class QLineEdit;
class QPaintDevice;
class QPrinter;
class QProgressBar;
class QStringListModel;
class QTimer;
class TClickImage;
class TWindowShell;
class TvlmUploadStatusForm;
struct s_KTBX01D_data;
struct s_upload_status;

constexpr int GATED_LINE_COUNT = 30;
constexpr int GATED_FIELD_COUNT = 15;
constexpr int GATED_LANE_LAST = 19; // lanes 1 to 19 on lines 9 to 27
constexpr int GATED_HEAD_LINE = 8;  // the column heads; lane n is line 8 + n

// Fields of a lane line.
enum : int {
    GATED_LANE = 0,
    GATED_TIME = 1, // hh:mm:ss.cc
    GATED_PLACE = 2,
    GATED_ATHLETE = 3, // membership number
    GATED_STATUS = 4,
    GATED_NAME = 5,
    GATED_AGE = 6,
    GATED_GENDER = 7,
    GATED_EXTRAS = 8, // result-mark letters C N P E U
    GATED_AG_PLACE = 9,
    GATED_CLUB = 10,
    GATED_TIME2 = 11,
    GATED_TIME3 = 12,
    GATED_GUID = 13,
};

struct s_csv_gated_row : std::array<QString, GATED_FIELD_COUNT>
{
};

// One race record; line[l][f] is field f of line l.
struct s_csv_gated
{
    std::array<s_csv_gated_row, GATED_LINE_COUNT> line;
};

// A field as the writers put it in the file: the format has no quoting, so a
// comma is dropped and a line end becomes a blank.
QString CleanGatedFieldText(const QString &text);
// The 30 lines of a record as they are written (ANSI, CR LF).
QByteArray GatedRecordBytes(const s_csv_gated &record);
// "HV_Gated_" + the first 8 characters of the race id (made safe) + ".kdc".
QString GatedBackupFileName(const s_csv_gated &record);

// What the "A5 XC" tickets of the race screen and of the gated race screen
// share: the card's cells (an empty margin column, rows 0, 1, 2 and 4 merged
// over the two other columns, landscape, no borders), the title line dated
// the day of printing, and the age part of the event line.
void PrepareA5XCCard(THVStringGrid *grid, TGridPrintSettings &settings);
// What the text of a print grid's cell needs on the printer, in print units;
// a merge over several columns gives no width.
QSizeF PrintTextRoom(const THVStringGrid *grid, int col, int row, const QPaintDevice *device);
// The settings with a margin added when the printer prints to the paper's edge.
TGridPrintSettings WithPaperMargin(TGridPrintSettings settings, const QPrinter *printer);
QString A5XCTitleText();
QString A5XCAgeText(const QString &age);

// Lanes whose member is not known.
bool IsPlaceholderName(const QString &text);
// "Heat", "Semi" or "Final" exactly.
bool IsRoundName(const QString &text);
// heat_2 -> Heat, FINAL -> Final; other texts unchanged.
QString NormaliseRoundName(const QString &text);
// A lane time as milliseconds: the fraction after the point counts in
// hundredths, so the timing box's "12.100" is 13 s. 0 = no time.
quint32 GatedTimeValue(const QString &text);

class ThvGatedFile : public QWidget
{
    Q_OBJECT

  public:
    explicit ThvGatedFile(QWidget *parent = nullptr);
    ~ThvGatedFile() override;

    // ---- Records and the file format ----------------------------------------
    static void InitRaceRecord(s_csv_gated &record);
    // Reads the next record from `file` (open for reading); false at the end,
    // for a record cut short and for a record without the "Place" head, which
    // ends the reading of the file.
    bool ReadRaceRecord(s_csv_gated &destination);
    // Sets the version to "Cv2" and writes the record to `file`.
    bool WriteRaceRecord(s_csv_gated &record);
    // Sets the version to "Sv2" and writes the record alone to `path`;
    // nothing when the race id is empty.
    void WriteSingleRaceFile(s_csv_gated &record, const QString &path);
    static bool IsGatedRaceFile(const QString &path);
    // The timing box writes "ss.100" for the next whole second.
    void RepairBoxTimes(s_csv_gated &record);

    // ---- Places and race summaries ------------------------------------------
    static void CalculatePlaces(s_csv_gated *record);
    static QString RaceAgeText(const s_csv_gated &record);
    static QString RaceGenderText(const s_csv_gated &record);

    // ---- The open file --------------------------------------------------------
    bool OpenFile(const QString &path);
    bool OpenFileAndEdit(const QString &path, bool edit);
    void SetCurrentFile(const QString &path);
    void LoadAndShow(const QString &path);
    bool LoadRaceFile(const QString &path);
    bool AppendRaceToFile(s_csv_gated &record, const QString &path);
    void BuildRaceFromBox(const s_KTBX01D_data &box, s_csv_gated &record);
    void SaveRaceData(const QString &path, const s_KTBX01D_data &box);
    void HandleFileChanged();
    void Reload();
    // True when the races reached the file (or, for a share file, its shadow copy).
    bool SaveFile();
    void StoreFileStamp(const QString &path);
    void ClearAllRaces();
    void RenumberRaceTypes();
    bool IsFileImported(const QString &sourcePath) const;
    bool IsHw7FileImported(const QString &sourcePath) const;
    bool IsLifFileImported(const QString &sourcePath) const;
    bool IsQuantumFileImported(const QString &sourcePath) const;
    // The local copy of a share file: the network backup folder of the
    // server and day, and the file's name.
    QString ShadowFilePath() const;

    // ---- Notices ----------------------------------------------------------------
    void HideNotices();
    void ShowRefreshedNotice();
    void ShowSavedNotice();
    void ShowLockedNotice();
    void HideLockedNotice();

    // ---- Race lists of the screen ---------------------------------------------------
    void FillRaceLists();
    void UpdateRaceListItems();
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
    // True when every lane from the first one with both an age and a gender
    // on has that age and gender (and for a missing record).
    static bool IsSingleAgeGenderRace(const s_csv_gated *record);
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
    QList<s_csv_gated> races; // the races of the open file, in file order
    int raceCount = 0;        // races.size()
    int shadowCount = 0;
    bool shadowLoaded = false;
    clFile file;
    QString filePath;
    QString fileName;
    QString fileFolder;
    QString parentFolder;
    QString dayFolderName;
    bool onShare = false;
    QString serverName;
    qint32 stampSeconds = 0;
    quint32 stampSize = 0;
    int editRace = -1;
    bool saving = false;
    bool closing = false;
    bool changingRace = false;
    bool watchOn = false;
    bool watchAllowed = true;
    bool refreshPending = false;
    bool cellEditing = false;
    bool screenShown = false;
    bool dateListShown = false;
    std::array<int, 20> laneRows{};
    QStringList statusList;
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
    QStringListModel *m_memberNames = nullptr;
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

    // How the last ReadRaceRecord ended when it delivered nothing.
    enum class ReadEnd { Record, End, Incomplete, Rejected };
    bool nextLine(QByteArray &line);
    bool fileChangedSinceStamp(quint32 size, qint64 writeMs) const;
    bool fileChangedOnDisk() const; // the file as it stands against the stamp
    void setStamp(qint32 seconds, quint32 size, qint64 writeMs);
    bool writeAllRaces(bool withUnreadTail);
    void readStampOfOpenFile(qint32 &seconds, quint32 &size, qint64 &writeMs);

    ReadEnd m_readEnd = ReadEnd::End;
    qint64 m_readOffset = 0;   // bytes of the open file read so far
    qint64 m_recordOffset = 0; // where the last header line began
    qint64 m_stampMs = 0;      // the stamp's write time to the millisecond
    // The races of the file were all read, or what could not be read is kept
    // in m_unreadTail; only then may a save rewrite the file.
    bool m_loadComplete = false;
    bool m_loading = false;
    QByteArray m_unreadTail;
};

extern ThvGatedFile *hvGatedFile;

#pragma once

#include "settings/SheetSelection.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPrinter;
class QRadioButton;
class QTabBar;
class QTimer;
class SettingsEventListBox;
class SettingsGeneralBox;
class SettingsHelpBox;
class SettingsMemberDataGroup;
class SettingsMemberLabelScan;
class SettingsMemberListBox;
class SettingsPresetBox;
class SettingsRecordingSheetsBox;
class THVStringGrid;
class SettingsPeripherals;
class SettingsPrinters;
class SettingsPrintingBox;
class SettingsRecordsBox;
class SettingsWaveTimes;
class SettingsWaveTimesBox;
class SettingsWebBox;
class TvlmRFIDReader;
class TClickImage;
class TPeripheralPanel;
class TRFIDLongRangeReaders;
class TSettingsRadioLink;
class TTSerial;
class TWindowShell;

// The settings screen: a tab set over the boxes of the settings. Each show
// loads every control from the settings store; almost every control writes
// its setting the moment it changes; the centre identity and the web
// password are working copies written back at close. Other screens read and
// set its program-wide flags.
class TvlmSettingsForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmSettingsForm(QWidget *owner = nullptr);
    ~TvlmSettingsForm() override;

    // ---- the window and its tabs ----
    // Tab captions by tab-name index: "Web", "General", "Printing", "Event
    // List", "Member List", "Records", "Wave Times", "Peripherals", "Help".
    QStringList TabNames;
    enum TabIndex {
        TabWeb,
        TabGeneral,
        TabPrinting,
        TabEventList,
        TabMemberList,
        TabRecords,
        TabWaveTimes,
        TabPeripherals,
        TabHelp
    };
    QTabBar *SettingsTabs = nullptr;
    SettingsWebBox *BoxWeb = nullptr;
    SettingsGeneralBox *BoxLayout = nullptr;
    SettingsPrintingBox *BoxPrinting = nullptr;
    SettingsEventListBox *BoxEventList = nullptr;
    SettingsMemberListBox *BoxMemberReport = nullptr;
    QComboBox *ComboBoxIDLookupIgnore = nullptr;
    SettingsRecordsBox *BoxCentreRecords = nullptr;
    SettingsWaveTimesBox *BoxWaveTimes = nullptr;
    QGroupBox *BoxPeripherals = nullptr;
    SettingsHelpBox *BoxHelp = nullptr;
    QGroupBox *BoxPersonalBest = nullptr; // no tab of its own
    QGroupBox *BoxEventListAdvanced = nullptr;
    TClickImage *ButtonClose = nullptr;
    TClickImage *ButtonHelp = nullptr;
    TClickImage *ButtonFinish = nullptr;
    QLabel *ButtonGreyUp = nullptr; // over the finish button while locked
    QLabel *LabelVersion = nullptr;
    QLabel *LabelTesting = nullptr; // shown only against the staging service
    // The mouse-over help, shown only with "Training Mode Active".
    QLabel *TrainingBalloon = nullptr;

    bool LoginTabOnly = false;
    bool Loading = false;
    QString WorkCentreName;
    QString WorkCentreID;
    QString WorkCentreGUID;
    QString WorkCentreSeason;
    QString WorkPassword;
    int WebTabHeight = 460;
    int SavedFormLeft = 0;
    int PendingTagRow = -1;
    int SavedRFIDSerialTimeout = -1;
    // "Training Mode Active" as it was at the last show.
    bool TrainingModeAtShow = false;

    void FormShow();
    void FormClose();
    void SettingsTabsChange(int position);
    void SelectTabByName(int tabNameIndex);
    // The tab-name index of the selected tab, -1 without one.
    int SelectedTabName() const;
    void ShowAdvancedOptions();
    void HideAdvancedOptions();
    void ButtonShowAdvancedClick();
    void FillEventListGrid();

    // ---- recording-sheet selection (rows by gender, columns by age group) ----
    using s_sheet_cell = ::s_sheet_cell;
    using s_sheet_row = ::s_sheet_row;
    QList<QPair<QString, quint8>> SheetEventNames;
    QList<s_sheet_row> SheetSelection;
    std::optional<QStringList> SheetRowLabels;
    std::optional<QStringList> SheetColumnLabels;
    void RebuildRecordingSheetSelection(bool clearPrevious);
    // The choices alone, the lists left as they are.
    void UpdateSheetSelection(bool clearPrevious);
    // The sheet labels: the loaded members' genders (rows) and age groups
    // (columns); rebuilt at each show and when the member list is reloaded.
    // A big list is read over several turns of the event loop; the labels
    // change when it has been read.
    void RefreshSheetLabels();
    SettingsMemberLabelScan *SheetLabelScan = nullptr;

    // ---- recording sheets (advanced panel) ----
    SettingsRecordingSheetsBox *BoxRecordingSheets = nullptr;
    // The small event lists laid over the cells of the sheet grid; each
    // knows its row and cell of SheetSelection by the "sheetRow" and
    // "sheetCell" properties.
    QList<THVStringGrid *> SheetGrids;
    // The lists lag SheetSelection while the panel is hidden: they are built
    // when it next shows. Some twenty small lists cost the screen's thread
    // about 20 ms, and the members are read and downloaded with the panel
    // hidden (the screen closes and changes tab with it hidden); printing
    // and the presets read SheetSelection.
    bool SheetGridsStale = false;
    // The sheet being printed (hidden).
    THVStringGrid *PrintGrid = nullptr;
    bool SheetPrinting = false;
    bool CancelPrintRequested = false;
    bool SheetFieldEvent = false;
    QString SheetUnitOfMeasure;
    void BuildRecordingSheetGrids();
    // The lists made in a later turn of the event loop, not in the caller's.
    void BuildRecordingSheetGridsSoon();
    void UpdateSheetHeaderCheckBox(THVStringGrid *grid);
    void ApplyMirrorGenderEvents();
    void SheetGridClickCell(THVStringGrid *grid, int column, int row);
    void SetAllSheetSelections(bool state);
    void ButtonRecordingSheetsPrintClick();
    // Lays one sheet out in PrintGrid; false when the catalogue has no
    // event of that name (nothing to print).
    bool BuildRecordingSheet(const QString &event, const QString &gender, const QString &ageGroup);
    // True when the sheet printed.
    bool PrintRecordingSheet(const QString &event, const QString &gender, const QString &ageGroup);
    void BuildRecordingSheetsPanel();

    // ---- event-list presets (advanced panel) ----
    SettingsPresetBox *BoxEventListPresets = nullptr;
    void RefreshPresetList();
    void SaveEventListPreset();
    bool LoadEventListPreset();
    void ApplyEventListPreset();
    void ButtonEventListPresetsSaveClick();
    void ButtonEventListPresetsLoadClick();
    void ButtonEventListPresetsDeleteClick();
    // The Presets box, the widening of the window to reach the advanced
    // panel, and the network scan's key.
    void BuildAdvancedPanel();

    // ---- shell links, support upload, lock ----
    // Opens a page or a file with the desktop (true when it was accepted).
    // With `wait` the file is run as a program, waited for and deleted
    // afterwards, also when it could not be started.
    bool ShellExecuteFile(const QString &path, bool wait);
    void SendFilesToSupport();
    void SendFilesDone(bool success);
    // The web client's cloud upload of a built archive; `done` runs on this
    // thread when it has ended. Unset, the archive stays where it was built.
    std::function<void(const QString &archivePath, std::function<void(bool)> done)> SupportUpload;
    // The support archive last built (empty when building failed).
    QString LastSupportArchive;
    void LockSettings();
    void UnlockSettings();
    // Every direct child, and the children of a child panel or group box.
    static void SetChildrenEnabled(QWidget *container, bool enabled);

    // ---- mouse-over help ----
    void DefaultMouseEnter(QWidget *sender);
    void DefaultMouseLeave();

    // Set when a race was saved or a photo-finish result file loaded during
    // this run; the final shutdown then offers the feedback window.
    bool RaceSavedThisRun = false;

    // ---- Wave Times tab: the wave list the race engine reads (WaveTimes) ----
    SettingsWaveTimes *WaveTimes = nullptr;
    bool HasWaveTimes() const;
    // Start of a wave in ms; 0 for wave 0 and a wave not on the list.
    quint32 GetWaveTime(int wave) const;
    void RefreshWaveTimes();

    // ---- Member List tab and tag assignment ----
    static QString ShortRFIDText(const QString &text);
    static QString JoinSurnameFirstName(const QString &firstName, const QString &surname);
    void MemberReportGridClickCell(int row, int col);
    void MemberReportGridEditCellDone(int row, int col, const QString &text);
    // A tag of the desktop reader while this screen is the active window;
    // an empty tag removes the armed member's tag.
    void AssignRFIDTag(const QByteArray &tag);
    // Escape, a tab change and closing end the assignment.
    void EndTagAssignment();
    void ButtonMemberExportClick();
    // The General tab's member-data group: the source of the member data,
    // the member file and its templates.
    SettingsMemberDataGroup *GroupBoxMemberData = nullptr;
    void UpdateMemberDataControls();
    void RadioButtonUseMemberDataFileClick();
    // Shown when the centre's options allow member files (or one is in use).
    void ShowMemberDataGroup();
    void ButtonMemberFileClick();
    void ButtonExportSimpleTemplateClick();
    void ButtonExportFullTemplateClick();
    void ButtonExportClick();
    // The desktop reader form of a reader model ("R2000", "ZK105",
    // "FDY-8100U", "Integrated", "Integrated Fixed"); null when there is none.
    // DesktopReaderForm by default; tests give a reader of their own.
    std::function<TvlmRFIDReader *(const QString &model)> DesktopReaderOfModel;
    TvlmRFIDReader *DesktopReaderForm(const QString &model) const;

    // ---- Web tab: login, centre list, seasons, local data ----
    void ButtonRefreshClick();
    // Clears the local data; asks first when `ask`.
    void ButtonClearClick(bool ask);
    void EditPasswordExit();
    void FillCentreList(std::function<void()> done);
    void SaveCentreListFile();
    void LoadCentreListFile();
    void FillSeasonList();
    void ComboBoxCentreExit();
    void ComboBoxSeasonChange();
    void ShowUserNameLogin();
    void UpdateCreateEventOption();
    void TimerWebUpdateTimer();
    // Called on every tick of the status lines when set.
    std::function<void()> WebStatusObserver;
    // Set while a login runs: a second one is not started.
    bool LoginRunning = false;
    // Empties the member, record and personal-best stores and the web
    // client's day lists; `save` rewrites their files.
    static void ClearLocalData(bool save);

    // The start devices' microphone threshold and start sound, from the settings.
    int GetStartMicThreshold() const;
    bool IsUnitStartSoundOn() const;

    // Start-up: the settings store's change hooks, then the serial
    // peripherals (Peripherals->Start).
    void StartPeripherals();
    // ---- the serial peripherals and their handlers (SettingsPeripherals) ----
    SettingsPeripherals *Peripherals = nullptr;
    // The screen's member, wave and record lists; the grids come with the
    // screen's tabs, so these redraw nothing yet.
    void RefreshMemberGrid();
    void RefreshUnusedGrid();
    void RefreshRecordGrid();

    // ---- the application's printer (SettingsPrinters) ----
    std::unique_ptr<SettingsPrinters> Printers;
    // Every printout goes to it; owned by Printers.
    QPrinter *SettingsPrinter = nullptr;
    void GetPrinterPageSize(qint32 &dpiX, qint32 &dpiY, qint32 &width, qint32 &height, qint32 &offsetX,
                            qint32 &offsetY);
    void SetPrinterPaperSize(qint16 paper, qint16 length, qint16 width);
    void RestorePrinterPaperSize();
    qint32 GetPrinterPageWidth() const;
    qint32 GetPrinterPageHeight() const;
    void ComboBoxPrintersChange(QComboBox *sender);
    void FillPrinterList(QComboBox *box);

    QString GetCentreGUID() const;
    // The Web tab on its own, modally; returns when it is closed (or when
    // the login is confirmed).
    void ShowLoginTabOnly();

    // Opens a web address or a file with the desktop's handler; returns at
    // once, true when the desktop accepted it.
    bool OpenWithShell(const QString &target);

    // ---- peripherals ----
    // This screen's own set of peripheral controls (the setup screen has the other).
    TPeripheralPanel *PeripheralPanel = nullptr;
    // Shows the screen modally; its option changes take effect at once.
    void ShowModal();
    // Shown modally, opened at a tab-name index (the race screen opens the
    // Event List).
    void ShowAtTab(int tab);
    int OpenTabIndex = -1;
    bool OpenAtTab = false;
    // The race screens' age and gender boxes: "Mix", then the member list's
    // age groups (or genders).
    static void FillAgeGroupCombo(QComboBox *combo);
    static void FillGenderCombo(QComboBox *combo);
    // Those boxes' entries after "Mix" for the distinct texts of the
    // members: age groups by value, genders by name; a default set when none.
    static QStringList AgeGroupLabels(QStringList ages);
    static QStringList GenderLabels(QStringList genders);

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    // The link the radio services call back through; registered while this
    // screen exists.
    std::unique_ptr<TSettingsRadioLink> m_radioLink;
    TWindowShell *Shell = nullptr;
    QTimer *PortCheckTimer = nullptr;
    QTimer *TimerWebUpdate = nullptr;
    void buildDataTabs();
    struct TLoginRun;
    void loginAfterCentreList(std::shared_ptr<TLoginRun> run);
    void loginDownloads(std::shared_ptr<TLoginRun> run);
    void loginFinish(std::shared_ptr<TLoginRun> run);
    void setLoginControlsEnabled(bool enabled);
    void setDesktopReadersReading(bool reading);
    bool FShownNow = false;
    void buildWindow();
    int fittedHeight();
    // The change hooks' handlers; notifications have no effect on this screen.
    void TrainingModeChanged();
    void GatedOrderChanged();
    void UnusedSettingChanged();
};

extern TvlmSettingsForm *vlmSettingsForm;

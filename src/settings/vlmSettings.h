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
class SettingsMemberListBox;
class SettingsPresetBox;
class SettingsRecordingSheetsBox;
class THVStringGrid;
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
    // The sheet labels: the loaded members' genders (rows) and age groups
    // (columns); rebuilt at each show and when the member list is reloaded.
    void RefreshSheetLabels();

    // ---- recording sheets (advanced panel) ----
    SettingsRecordingSheetsBox *BoxRecordingSheets = nullptr;
    // The small event lists laid over the cells of the sheet grid; each
    // knows its row and cell of SheetSelection by the "sheetRow" and
    // "sheetCell" properties.
    QList<THVStringGrid *> SheetGrids;
    // The sheet being printed (hidden).
    THVStringGrid *PrintGrid = nullptr;
    bool SheetPrinting = false;
    bool CancelPrintRequested = false;
    bool SheetFieldEvent = false;
    QString SheetUnitOfMeasure;
    void BuildRecordingSheetGrids();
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
    void MemberReportGridEditCellDone(int row, int col);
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
    // peripherals: the reader sets and channels (made by the first call, kept
    // after), the desktop reader and the clock opened from the settings, the
    // port lists filled. Long-range readers open on the first call only.
    void StartPeripherals();
    // The long-range readers 1 to 3 and the desktop reader with their 16
    // channels (ReaderChannel(set * 4 + slot)), made by StartPeripherals.
    TRFIDLongRangeReaders *LongRangeReaders = nullptr;
    TTSerial *ReaderChannel(int index) const;
    void StartLongRangeReaders();
    // Whether the port of long-range reader 1 to 3 is open, as the readers last found it.
    std::array<bool, 3> LongRangeReaderOpen{};
    bool IsLongRangeReaderOpen(int reader) const
    {
        return reader >= 1 && reader <= 3 && LongRangeReaderOpen[size_t(reader - 1)];
    }
    // The display clock's two channels: the one in use (two stop bits) goes
    // to the driver "Use Old Clock" selects, the spare one to the other.
    TTSerial *ClockChannel = nullptr;
    TTSerial *SpareClockChannel = nullptr;
    void StartClockChannels();
    // The desktop reader: its channel of the "RFID Reader Module" slot opened
    // on "RFID Reader Serial Port" while "Using RFID Scanner" is on.
    void OpenDesktopReader();
    // Brings the desktop readers, lamps and boxes in line with the settings
    // and the channel: only the chosen model's reader reads, while its port is open.
    void UpdateRFIDReaderState();
    // A reader's port was found open or closed (0 to 2 long-range, 3 desktop).
    void ReaderPortStateChanged(int position);
    // The handler every desktop reader raises its tags with.
    void SetRFIDReaderTagHandler(std::function<void(QObject *sender, const QByteArray &tag)> handler);
    void UpdateClockState();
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
    // Makes a set of peripheral controls act through this screen's handlers.
    // Each set is bound once.
    void BindPeripheralPanel(TPeripheralPanel *panel);
    // Loads every set of peripheral controls from the settings store, then
    // their lamps from the channels.
    void UpdatePeripheralControls();
    // The five lamps of every set, from the settings and the channels.
    void UpdatePeripheralLamps();
    // Re-lists the serial ports; when the listing differs from the last one
    // (or on the first call), refills the port boxes of every set.
    void RefreshSerialPortLists();
    QList<int> PortNumbers;
    bool PortListFilled = false;
    int PortCount() const { return int(PortNumbers.size()); }
    void FillPortCombo(QComboBox *combo, quint16 port);
    // Handlers shared by both screens' controls; each reads the control that calls it.
    void ComboBoxRFIDReaderChange(QComboBox *sender);
    void ComboBoxRFIDChange(QComboBox *sender);
    void ComboBoxRFIDSerialChange(QComboBox *sender);
    void ComboBoxRFIDSerial2Change(QComboBox *sender);
    void ComboBoxRFIDSerial3Change(QComboBox *sender);
    void ComboBoxClockSerialChange(QComboBox *sender);
    void ComboBoxRFIDReaderSerialChange(QComboBox *sender);
    void ComboBoxCheckpointsChange(QComboBox *sender);
    void CheckBoxUseStartLineClick(QCheckBox *sender);
    void CheckBoxRFIDClick(QCheckBox *sender);
    void CheckBoxClockClick(QCheckBox *sender);
    void CheckBoxUseRFIDClick(QCheckBox *sender);
    void RadioButtonClockTypeClick(QRadioButton *sender);
    void ButtonRFIDHelpClick();
    // The settings screen's own tag-reading, clock and brightness controls
    // (the setup screen's set has handlers of its own).
    void RadioButtonRFIDClick();
    void EditRFIDManualChange();
    void CheckBoxOneLapOnlyClick();
    void ComboBoxRFIDSerialTimeoutChange();
    void CheckBoxOnTagClick();
    void RadioButtonClockClick();
    void RadioButtonClockFormatClick();
    void ButtonBrightnessClick();
    // Set Brightness (0-4) to the radio clock unit.
    void SendClockBrightnessByRadio(quint8 level);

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

#pragma once

#include <QMap>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPrinter;
class QTabBar;
class QTimer;
class SettingsEventListBox;
class SettingsGeneralBox;
class SettingsHelpBox;
class SettingsPresetBox;
class SettingsPrintingBox;
class SettingsWebBox;
class TClickImage;
class TPeripheralPanel;
class TRFIDLongRangeReaders;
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
    QGroupBox *BoxMemberReport = nullptr;
    QComboBox *ComboBoxIDLookupIgnore = nullptr;
    QGroupBox *BoxCentreRecords = nullptr;
    QGroupBox *BoxWaveTimes = nullptr;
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
    struct s_sheet_cell
    {
        QString column;
        QList<QPair<QString, int>> events; // event name, selection
    };
    struct s_sheet_row
    {
        QString row;
        QList<s_sheet_cell> cells;
    };
    QList<QPair<QString, quint8>> SheetEventNames;
    QList<s_sheet_row> SheetSelection;
    std::optional<QStringList> SheetRowLabels;
    std::optional<QStringList> SheetColumnLabels;
    void RebuildRecordingSheetSelection(bool clearPrevious);
    // The sheet labels: the loaded members' genders (rows) and age groups
    // (columns); rebuilt at each show and when the member list is reloaded.
    void RefreshSheetLabels();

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

    // The wave list: start time in ms by wave number.
    QMap<int, quint32> WaveTimes;
    bool HasWaveTimes() const { return !WaveTimes.isEmpty(); }
    // 0 for wave 0 and for a wave not on the list.
    quint32 GetWaveTime(int wave) const { return wave == 0 ? 0 : WaveTimes.value(wave, 0); }

    // The start devices' microphone threshold and start sound, from the settings.
    int GetStartMicThreshold() const;
    bool IsUnitStartSoundOn() const;

    // Start-up: the settings store's change hooks, then the serial
    // peripherals chosen in the settings (none are built yet).
    void StartPeripherals();
    // The long-range readers 1 to 3 and their channels, made by StartPeripherals.
    TRFIDLongRangeReaders *LongRangeReaders = nullptr;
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
    // The screen's member, wave and record lists; the grids come with the
    // screen's tabs, so these redraw nothing yet.
    void RefreshMemberGrid();
    void RefreshWaveTimes();
    void RefreshUnusedGrid();
    void RefreshRecordGrid();

    // ---- printer helpers of the screens that print grids ----
    // The application's one printer: every printout goes to it.
    QPrinter *SettingsPrinter = nullptr;
    // The paper the printer had before the first SetPrinterPaperSize since
    // the last restore: paper code, length and width (tenths of a millimetre).
    bool PaperSizeChanged = false;
    struct s_paper_size
    {
        qint16 size = 0;
        qint16 length = 0;
        qint16 width = 0;
    } SavedPaperSize;
    // Physical left and top offsets of the chosen printer (tenths of a mm).
    qint32 PrinterOffsetX = 0;
    qint32 PrinterOffsetY = 0;

    // Dots per inch, the page width and height and the offsets, the sizes in
    // tenths of a millimetre. The page size is the printer's paper width and
    // length as last set when known (0 for a size given only by its code).
    void GetPrinterPageSize(qint32 &dpiX, qint32 &dpiY, qint32 &width, qint32 &height, qint32 &offsetX,
                            qint32 &offsetY);
    // Paper codes are the platform's (9 = A4, 11 = A5, 256 = user size with
    // the given length and width); 0 for a length or width of a standard size.
    void SetPrinterPaperSize(qint16 paper, qint16 length, qint16 width);
    void RestorePrinterPaperSize();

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
    // Loads every set of peripheral controls from the settings store.
    void UpdatePeripheralControls();
    // When the number of serial ports changed, refills the port boxes of every set.
    void RefreshSerialPortLists();
    int KnownPortCount = -1;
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
    void ButtonRFIDHelpClick();
    // Set Brightness (0-4) to the radio clock unit.
    void SendClockBrightnessByRadio(quint8 level);

  protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    TWindowShell *Shell = nullptr;
    QTimer *PortCheckTimer = nullptr;
    bool FShownNow = false;
    void buildWindow();
    int fittedHeight();
    // The printer's paper settings as last applied (code, length, width).
    s_paper_size m_devicePaper;
    bool m_devicePaperSet = false;
    // The change hooks' handlers; notifications have no effect on this screen.
    void TrainingModeChanged();
    void GatedOrderChanged();
    void UnusedSettingChanged();
};

extern TvlmSettingsForm *vlmSettingsForm;

#pragma once

// The service tool with which the maker's staff service timing units: it
// drives the hub's radio module itself, lists every unit that announces
// itself (application or bootloader), sends global and per-unit messages,
// bootloads firmware files into the listed units, numbers new units and,
// in its extended mode, runs the gate test bed and the microphone poll.

#include "core/ReturningScreen.h"
#include "maintenance/UnitFirmwareWriter.h"
#include "radio/Unitdata.h"
#include "radio/xbee_at.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <array>
#include <cstdint>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class THVStringGrid;
class TServiceTestBed;
class TShape;
struct xbee_at_response;
struct xbee_port;

// The tool's unit type names; the code of each is its index.
struct s_unit_type
{
    const char *name;
    int code;
};
extern const std::array<s_unit_type, 17> ServiceUnitTypes;
// The index of the entry whose name equals a Type cell; -1 for none.
int ServiceUnitTypeIndex(const QString &typeCell);

class TServiceLiteMain : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TServiceLiteMain(QWidget *owner = nullptr);
    ~TServiceLiteMain() override;

    // Columns of the unit list; row 0 is its header.
    enum Column { ColType = 0, ColSerial, ColId, ColBattery, ColReception, ColVersion, ColumnCount };
    // Set by the setup screen before it shows the tool.
    bool OpenedFromHub = false;

    // Window and hub link.
    void FormShow();
    bool FormCloseQuery();
    void ButtonConnectClick();
    void ButtonExitClick();
    void TimerStartupTimer();
    void TimerBatteryTimer();
    void TimerXBEETimeoutTimer();
    void ButtonMessagesClick();
    void ComboBoxMaxUnitsChange();
    void ButtonClearUnitsClick();
    void MenuClearListClick();
    void MenuRemoveUnitClick();
    void MenuShutdownUnitClick();
    void MenuShutdownAllClick();
    void MenuLaunchApplicationClick();
    // A press on the unit list at `pos` (viewport coordinates).
    void StringGridUnitsMouseDown(Qt::MouseButton button, const QPoint &pos);
    void EnterAdvancedMode();
    bool IsAdvancedMode() const { return m_advanced; }

    void AddUnitRow(int type, int32_t id, quint32 flags, const QByteArray &text, int version);
    void RemoveUnitRow(int32_t id);
    void DisableControls();
    void EnableControls();
    bool ApplyRadioSettings();
    bool DetectRadioFamily();
    void StopRacesAtHub();
    void ShowBattery(int32_t id, int reading);
    void ShowReception(int32_t id, int strength);
    bool HandleRadioMessage(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                            const uint8_t *address64);
    bool HandleAtResponse(const xbee_at_response *response, int valueLength);
    // Every message of the tool goes to a unit by its id alone.
    bool SendToUnit(int32_t id, quint8 code, const QByteArray &payload = QByteArray());
    bool IsPortOpen() const;
    // The unit row whose records hold `id`; -1 for none.
    int FindUnitRow(int32_t id) const;
    int UnitRowCount() const { return m_rows.size(); }
    const s_unit_data &UnitRecord(int row) const { return m_rows.at(row - 1).unit; }

    // Bootloader.
    void ButtonLoadClick();
    void ButtonShowInfoClick();
    bool LoadFirmwareFile(const QString &path);
    int CompareUnitFirmware(int row) const;
    bool WaitForAnswer(int32_t id, quint8 code, int waitMs);
    bool ProgramRecord(quint16 address, int length, const quint8 *data);
    void BeginBootload();
    void EndBootload();
    void ButtonProgramClick();
    void ButtonProgramAllClick();
    void ButtonCancelClick();
    void RecoverUSBUnit1Click();
    void ButtonDownloadClick();
    bool IsBootloading() const { return m_bootloading; }
    // The battery reading a unit of this Type cell needs for a bootload; -1: not tested.
    static int BatteryLimit(const QString &typeCell);
    // The cell text of a firmware version: "V2.05".
    static QString VersionCellText(int version);

    // Production numbering.
    void CheckBoxAutoSetProductionClick();
    void EditAutoSetProductionChange();
    void EditAutoSetProductionExit();
    void TimerSetDefaultProductionTimer();
    void TimerSetProductionTimer();
    void StringGridUnitsEditCellDone();
    int NextProductionNumber() const { return m_nextValue; }
    bool IsEditingSerial() const { return m_editing; }

    // Window parts.
    QLabel *LabelUnits = nullptr;
    THVStringGrid *StringGridUnits = nullptr;
    QPushButton *ButtonMessages = nullptr;
    QPushButton *ButtonProgram = nullptr;
    QPushButton *ButtonProgramAll = nullptr;
    QPushButton *ButtonCancel = nullptr;
    TShape *LEDConnect = nullptr;
    QPushButton *ButtonConnect = nullptr;
    QPushButton *ButtonExit = nullptr;
    QGroupBox *GroupFirmware = nullptr;
    QLineEdit *EditFile = nullptr;
    QPushButton *ButtonLoad = nullptr;
    QPushButton *ButtonDownload = nullptr;
    QPushButton *ButtonShowInfo = nullptr;
    QLabel *LabelFileVersion = nullptr;
    QLineEdit *EditFileVersion = nullptr;
    QLabel *LabelFileType = nullptr;
    QLineEdit *EditFileType = nullptr;
    QLabel *LabelFileDescription = nullptr;
    QPlainTextEdit *MemoFileDescription = nullptr;
    TServiceTestBed *TestBed = nullptr;
    QCheckBox *CheckBoxSkipBattery = nullptr;
    QCheckBox *CheckBoxSkipType = nullptr;
    QCheckBox *CheckBoxAutoSetProduction = nullptr;
    QLabel *LabelNextProduction = nullptr;
    QLineEdit *EditAutoSetProduction = nullptr;
    QLabel *LabelMaxUnits = nullptr;
    QComboBox *ComboBoxMaxUnits = nullptr;
    QPushButton *ButtonClearUnits = nullptr;
    QMenu *PopupMenu = nullptr;
    QAction *MenuLaunchApplication = nullptr;
    QAction *MenuClearList = nullptr;
    QAction *MenuRemoveUnit = nullptr;
    QAction *MenuShutdownUnit = nullptr;
    QAction *MenuShutdownAll = nullptr;
    QAction *MenuStartMicPoll = nullptr;
    QMenu *PopupMenuMessages = nullptr;
    QAction *MenuUnitScan = nullptr;
    QAction *MenuBootloadScan = nullptr;
    QAction *MenuUSBUnitScan = nullptr;
    QAction *MenuUSBBootloadScan = nullptr;
    QAction *MenuEnterBootload = nullptr;
    QAction *MenuExitBootload = nullptr;
    QAction *MenuUSBEnterBootload = nullptr;
    QAction *MenuUSBExitBootload = nullptr;
    QAction *MenuShutdown = nullptr;
    QAction *RecoverUSBUnit1 = nullptr;
    QTimer *TimerStartup = nullptr;
    QTimer *TimerBattery = nullptr;
    QTimer *TimerXBEETimeout = nullptr;
    QTimer *TimerSetDefaultProduction = nullptr;
    QTimer *TimerSetProduction = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct UnitRow
    {
        s_unit_data unit;     // the unit as listed (column 5's record)
        s_unit_data renumber; // the number typed into its Serial cell (column 4's record)
        int batteryCountdown = 0;
    };
    void buildWindow();
    void installHooks();
    void restoreHooks();
    void sendGlobal(int32_t destination, quint8 code);
    void showConnected(bool connected);
    void removeRow(int row);
    void setMenuVisibility(int row);
    void readProductionSettings();
    void widthForMode();
    void paintVersionColours();
    // The version cell's progress bar; `text` replaces the percentage.
    void setRowProgress(int row, int percent, const QString &text = QString());
    void clearRowProgress(int row);
    // One selected unit through the whole bootload; false ends the run.
    bool programUnit(int row, bool quiet, bool &cancelRun);
    bool readImage(TFirmwareImage &image);
    void bootError(const QString &text, bool quiet);
    bool requestTwice(int32_t id, quint8 code, int lastWaitMs);
    bool startsSerialEdit(int row) const;
    void startGateDrag(int row);

    QList<UnitRow> m_rows;
    int m_dragRow = -1;
    QPoint m_dragStart;
    int m_menuRow = -1;
    int32_t m_menuId = 0;
    bool m_editing = false;
    int m_editRow = -1;
    int m_editType = -1;
    bool m_advanced = false;
    bool m_hooksInstalled = false;
    bool (*m_savedWriteByte)(uint8_t) = nullptr;
    bool (*m_savedClearToSend)() = nullptr;
    bool (*m_savedHandler)(xbee_port *, const uint8_t *, int, uint16_t, const uint8_t *) = nullptr;
    int m_commPort = 0;
    int m_maxUnits = 0;
    bool m_xbeeTimedOut = false;
    bool m_familyAnswered = false;
    xbee_settings m_moduleSettings;

    // Loaded firmware file.
    QString m_filePath;
    bool m_fileLoaded = false;
    bool m_fileTypeKnown = false;
    int m_fileType = -1;
    int m_fileVersion = 0;
    bool m_infoShown = false;

    // Bootload.
    bool m_bootloading = false;
    bool m_cancel = false;
    int32_t m_bootId = 0;
    // Units of the current run that failed after they were rebooted.
    QStringList m_stranded;
    bool m_waiting = false;
    int32_t m_waitId = 0;
    quint8 m_waitCode = 0;
    bool m_waitGot = false;
    int m_waitCounted = 0;
    quint8 m_answerSecond = 0;
    quint16 m_answerValue = 0;
    int m_answerLength = 0;

    // Production numbering.
    bool m_autoSet = true;
    int m_nextValue = 1000;
    int m_pendingType = -1;
    int32_t m_renumberOld = 0;
    int32_t m_renumberNew = 0;
};

extern TServiceLiteMain *ServiceLiteMain;

// Installed as the radio receive function and AT-response hook while the tool is shown.
bool ServiceLiteReceive(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16, const uint8_t *address64);
bool ServiceLiteAtResponse(const xbee_at_response *response, int valueLength);

#pragma once

// The stadium counting screen: eight wired reader slots (North and South,
// each with In, Out, In2 and Out2) and radio RFID units count tag wearers
// going in and out of a venue, per event, with a live list, per-minute
// totals and charts, and a detail export. The counting itself lives in
// TStadiumEvent, the radio unit list in TStadiumUnits.

#include "core/ReturningScreen.h"
#include "rfid/StadiumEvent.h"
#include "rfid/StadiumMinuteAxis.h"
#include "rfid/StadiumUnits.h"

#include <QDateTime>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QStringList>

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabBar;
class QTableView;
class QTableWidget;
class QTimer;
class QLineSeries;
class QCategoryAxis;
class QChart;
class QValueAxis;
class TClickImage;
class PlatformSerialPortLook;
class TTSerial;
class TWindowShell;
class TvlmRFIDReader;
struct xbee_port;

class TvlmStadium : public TReturningScreen
{
    Q_OBJECT

  public:
    explicit TvlmStadium(QWidget *owner = nullptr);
    ~TvlmStadium() override;

    // Set from construction: the screen's first show starts the serial
    // peripherals and the web data load itself; the setup screen clears it,
    // having done both.
    bool StartPeripheralsOnShow = true;

    // State.
    bool InitDone = false;
    bool SettingsLoading = true;
    qint32 SavedSerialTimeout = 30000;
    QString DefaultEventName;
    QString LoadedEventName;
    TStadiumEvent Event;
    TStadiumUnits Units;

    // Slots: 0 North In, 1 North Out, 2 South In, 3 South Out, then the same
    // for In2 and Out2; per slot one reader and one channel of each class in
    // the order of the shared reader sets (TRFIDLongRangeReaders::SlotOfModel).
    std::array<std::array<TvlmRFIDReader *, 4>, 8> SlotReaders{};
    std::array<std::array<TTSerial *, 4>, 8> SlotChannels{};
    std::array<QComboBox *, 8> SerialCombos{};
    std::array<QComboBox *, 8> ModelCombos{};
    std::array<QLabel *, 8> SlotLamps{};
    std::array<QLabel *, 8> StatusLamps{};
    std::array<QLabel *, 8> SlotPictures{};
    std::array<quint16, 8> SlotPorts{};
    QList<int> PortList;
    qint16 PortCount = -1;
    // The port check's listing runs on a thread of its own.
    PlatformSerialPortLook *PortLook = nullptr;

    // Controls.
    QLabel *LabelNotRunning = nullptr;
    QWidget *PanelStatusWired = nullptr;
    QTableWidget *UnitGrid2 = nullptr;
    QTabBar *TabControlMain = nullptr;
    QWidget *PanelDetail = nullptr;
    QWidget *PanelList = nullptr;
    QWidget *PanelSetup = nullptr;
    QTableView *StadiumGrid = nullptr;
    QTabBar *TabControlUnits = nullptr;
    QGroupBox *GroupNorth = nullptr;
    QGroupBox *GroupSouth = nullptr;
    QTableWidget *UnitGrid = nullptr;
    QLabel *LabelConnect = nullptr;
    QPushButton *ButtonStartStop = nullptr;
    QPushButton *ButtonReset = nullptr;
    QPushButton *ButtonExport = nullptr;
    // Title band: the window has no system frame.
    TWindowShell *Shell = nullptr;
    QLabel *LabelVersion = nullptr;
    TClickImage *ButtonAntenna = nullptr;
    TClickImage *ButtonSettings = nullptr;
    TClickImage *ButtonMinimize = nullptr;
    TClickImage *ButtonMaximize = nullptr;
    TClickImage *ButtonClose = nullptr;
    bool HubButtonPressed = false;
    QLineEdit *EditEventName = nullptr;
    QCheckBox *CheckBoxShowExtraInList = nullptr;
    QLabel *LabelFileName = nullptr;
    QWidget *PanelProgress = nullptr;
    QLabel *LabelProgress = nullptr;
    QProgressBar *ProgressBar = nullptr;
    // Counts panel: In North, South, Wireless, Total; Out the same; Current Accumulative.
    std::array<QLabel *, 4> LabelIn{};
    std::array<QLabel *, 4> LabelOut{};
    QLabel *LabelAccumulative = nullptr;
    QChart *ChartAccumulative = nullptr;
    QChart *ChartInOut = nullptr;

    QTimer *TimerInit = nullptr;
    QTimer *TimerPortCheck = nullptr;
    QTimer *TimerUpdate = nullptr;
    QTimer *TimerFlash = nullptr;
    QTimer *TimerMinuteTick = nullptr;

    // Lifecycle and slots.
    void FormShow();
    void TimerInitTimer();
    void Initialise();
    void FormClose();
    void RefreshPortLists();
    void LookForPorts();
    void ShowPortNumbers(QList<int> numbers);
    void FillPortCombo(QComboBox *box, quint16 port);
    void ComboBoxSerialChange(int slot);
    void ComboBoxModuleChange(int slot);
    void OpenSlotPort(int slot);
    void SlotPortOpened(int slot, int readerClass);
    void SlotPortLost(int slot);
    void ButtonStartStopClick();
    static QString GetSettingsFileName();
    void LoadSettings();
    void SaveSettings();
    void TabControlMainChange();
    void TabControlUnitsChange();
    bool Running() const { return Event.Running; }

    // Radio units.
    static bool StadiumRadioHook(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16,
                                 const uint8_t *address64);
    bool HandleRadioMessage(xbee_port *link, const quint8 *rf, int rfLength, quint16 address16,
                            const quint8 *address64);
    void FillUnitGrid();
    void RefreshUnitStatus();
    void UnitGridClickCell(int row, int column);
    void FlashUnitArrow(const QString &serial);
    void TimerUpdateTimer();
    void TimerFlashTimer();
    void ButtonAntennaClick();
    void ButtonSettingsClick();

    // Counting and the event.
    void ReaderTagRead(QObject *sender, const QByteArray &tag);
    void ProcessTag(QObject *reader, int unitRow, const QString &tag);
    void ShowCounts();
    void RollUpMinute();
    void TimerMinuteTickTimer();
    void ResetCounts();
    void LoadEvent();
    void EditEventNameExit();
    void ButtonResetClick();
    void CheckBoxShowExtraInListClick();
    void LabelFileNameClick();
    void RefreshMemberColumns();
    void ButtonExportClick();
    // The member store's member of a tag.
    static bool FindMember(const QString &tag, s_stadium_tag_member &member);

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

  private:
    struct QueuedRead
    {
        QPointer<QObject> reader;
        qint32 unitSerial = -1;
        QString tag;
        QDateTime at;
    };
    struct Flash
    {
        int count = 0;
        qint64 changed = 0;
        QPointer<QLabel> arrow;
    };

    void buildScreen();
    void buildTitleBand();
    void drawHubButton();
    QWidget *buildSlotBox(int slot, const QString &title);
    void setLamp(int slot, bool green);
    void setBusy(bool busy, const QString &text);
    void processRead(QObject *reader, qint32 unitSerial, const QString &tag, const QDateTime &at);
    void addChartPoint(const QString &label, int accumulative, int ins, int outs);
    void clearCharts();
    // A loaded event's points go to the charts in one step: a day's rows one
    // at a time made every new label measure all the others again.
    void applyChartBatch();
    bool m_handlerInstalled = false;
    bool (*m_savedRadioHandler)(xbee_port *, const uint8_t *, int, uint16_t, const uint8_t *) = nullptr;
    QList<QueuedRead> m_queued;
    QMap<QString, Flash> m_flash;
    QLineSeries *m_seriesAccumulative = nullptr;
    QLineSeries *m_seriesIn = nullptr;
    QLineSeries *m_seriesOut = nullptr;
    QCategoryAxis *m_axisAccumulative = nullptr;
    QCategoryAxis *m_axisInOut = nullptr;
    QValueAxis *m_valueAccumulative = nullptr;
    QValueAxis *m_valueInOut = nullptr;
    int m_points = 0;
    int m_maxInOut = 1;
    TStadiumMinuteAxis m_minutes;
    bool m_chartBatching = false;
    QStringList m_batchCategories;
    QList<QPointF> m_batchAccumulative;
    QList<QPointF> m_batchIn;
    QList<QPointF> m_batchOut;
};

extern TvlmStadium *vlmStadium;

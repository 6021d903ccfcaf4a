/*
 * Drives the service window for units reached over the hub's radio link: it lists units as they
 * announce themselves, writes firmware into them and changes their serial numbers. FormShow puts
 * its own functions into the serial link and the radio handler, and FormCloseQuery gives the
 * handler back. Received frames reach HandleRadioMessage, which updates the list and also ends the
 * waits of a running bootload. The list is kept twice, as grid rows and in m_rows, where grid row
 * r is entry r - 1; whatever changes one must change the other.
 */
#include "maintenance/ServiceLiteForm.h"

#include "core/Appversion.h"
#include "core/IndicatorLeft.h"
#include "core/IndicatorRight.h"
#include "core/Regedit.h"
#include "core/TDragObjectHV.h"
#include "core/THVStringGrid.h"
#include "core/TShape.h"
#include "maintenance/Encrypt.h"
#include "maintenance/ServiceLiteDownload.h"
#include "maintenance/ServiceLiteSetProduction.h"
#include "maintenance/ServiceTestBed.h"
#include "platform/DialogGateway.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioPayloads.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/xbee_message.h"

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcService, "velmora.maintenance.service", QtWarningMsg)

TServiceLiteMain *ServiceLiteMain = nullptr;

// Used both ways: by position, where ServiceUnitTypes[type] gives the name, and by name through
// ServiceUnitTypeIndex. Each entry must therefore stand at the index equal to its code, as code 8
// stands at index 8. An entry out of place would label units wrongly and hand a wrong type to the
// firmware check.
const std::array<s_unit_type, 17> ServiceUnitTypes = {{
    {"Hub", 0},
    {"Start Device", 1},
    {"Gate", 2},
    {"USB", 3},
    {"Ladder", 4},
    {"Water", 5},
    {"Trigger", 6},
    {"Clock", 7},
    {"Start Device V2", 8},
    {"Remote Audio", 9},
    {"Gate 900MHz", 10},
    {"Start Device V2 900MHz", 11},
    {"USB900MHz", 12},
    {"Start Device 900MHz", 13},
    {"RFID", 14},
    {"RFID 900MHz", 15},
    {"", 16},
}};

// Turns the text of a Type cell back into a code, for instance "Gate" into 2. "Unknown", which the
// list shows for units announced from their bootloader, matches no entry and gives -1, so callers
// have to allow for that before using the result as a type.
int ServiceUnitTypeIndex(const QString &typeCell)
{
    for (const s_unit_type &t : ServiceUnitTypes)
        if (typeCell == QLatin1String(t.name))
            return t.code;
    return -1;
}

namespace {

// Lies outside the type table, so a unit announcing itself from its bootloader is named "Unknown",
// yet it still fits the record's 8-bit type field.
constexpr int BootType = 255;
// Compared with what a unit answers to MSG_BOOT_VERSION; any other value stops programUnit before
// the erase.
constexpr int WantedBootloaderVersion = 100;
// How many other frames of the same unit one WaitForAnswer lets pass before it gives up.
constexpr int FrameExamineLimit = 20;
// Sends of one chunk before ProgramRecord reports failure. At 200 ms a wait, that is about 4
// seconds for a silent unit.
constexpr int ChunkTries = 20;
constexpr int RaceSlots = 6;
const QString NoFile = QStringLiteral("None Loaded...");
const QString ProductionKey = QStringLiteral("Production");

// Types whose microphone can be polled.
bool isStartDeviceName(const QString &type)
{
    static const QStringList names = {
        QStringLiteral("Start Device"),       QStringLiteral("Ladder"),       QStringLiteral("Water"),
        QStringLiteral("Start Device V2"),    QStringLiteral("Remote Audio"), QStringLiteral("Start Device V2 900MHz"),
        QStringLiteral("Start Device 900MHz")};
    return names.contains(type);
}

// Types that can be numbered by editing their Serial cell.
bool isNumberableType(int index)
{
    // The USB types and the -1 of an unknown name fall through to the default, so their Serial
    // cells do not open for editing.
    switch (index) {
    case UNIT_TYPE_START_DEVICE:
    case UNIT_TYPE_GATE:
    case UNIT_TYPE_LADDER:
    case UNIT_TYPE_WATER:
    case UNIT_TYPE_TRIGGER:
    case UNIT_TYPE_CLOCK:
    case UNIT_TYPE_START_DEVICE_V2:
    case UNIT_TYPE_REMOTE_AUDIO:
    case UNIT_TYPE_GATE_900:
    case UNIT_TYPE_START_DEVICE_V2_900:
    case UNIT_TYPE_START_DEVICE_900:
    case UNIT_TYPE_RFID:
    case UNIT_TYPE_RFID_900:
        return true;
    default:
        return false;
    }
}

// Low byte first: 0x1234 becomes the bytes 34 12. Chunk offsets and record addresses are sent in
// this order.
QByteArray le16(quint16 v)
{
    QByteArray b;
    b.append(char(v & 0xFF)).append(char(v >> 8));
    return b;
}

QByteArray bytes(const uint8_t *data, int n)
{
    return QByteArray(reinterpret_cast<const char *>(data), n);
}

void errorBox(const QString &text, QWidget *parent)
{
    DialogGateway::message(text, QString(), QMessageBox::Ok, QMessageBox::NoButton, DialogGateway::Icon::Critical,
                           parent);
}

} // namespace

// The radio layer holds a plain function, so this one passes the frame on to the window registered
// in the global. With no window it does nothing and returns true.
bool ServiceLiteReceive(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16, const uint8_t *address64)
{
    return ServiceLiteMain ? ServiceLiteMain->HandleRadioMessage(link, rf, rfLength, address16, address64) : true;
}

bool ServiceLiteAtResponse(const xbee_at_response *response, int valueLength)
{
    return ServiceLiteMain ? ServiceLiteMain->HandleAtResponse(response, valueLength) : true;
}

TServiceLiteMain::TServiceLiteMain(QWidget *owner)
    : TReturningScreen(QStringLiteral("Cindora Service Application Lite V") + GetVersionFull(), owner)
{
    setObjectName(QStringLiteral("ServiceLiteMain"));
    // The plain hook functions find the window through this global, so the first instance is the
    // one that receives frames.
    if (!ServiceLiteMain)
        ServiceLiteMain = this;
    // The radio settings the hub link itself uses.
    m_moduleSettings.CH = 23;
    m_moduleSettings.ID = 0x3332;
    m_moduleSettings.MY = 0;
    m_moduleSettings.SM = 0;
    m_moduleSettings.SP = 20;
    m_moduleSettings.DP = 20;
    m_moduleSettings.ST = 1000;
    m_moduleSettings.CE = 0;
    m_moduleSettings.NH = 1;
    // HandleRadioMessage skips frames sent under this id and accepts those addressed to it,
    // besides those addressed to 0.
    LocalRadioId = -1;
    buildWindow();
}

// Each hook is taken out only if it is still this window's, so a handler another screen installed
// later stays in place. Once the global is cleared, a late call to the plain functions finds no
// window and returns.
TServiceLiteMain::~TServiceLiteMain()
{
    if (ServiceLiteMain == this) {
        if (xbee_at_response_hook == ServiceLiteAtResponse)
            xbee_at_response_hook = nullptr;
        if (RadioMessageHandler == ServiceLiteReceive)
            RadioMessageHandler = m_savedHandler;
        ServiceLiteMain = nullptr;
    }
}

void TServiceLiteMain::buildWindow()
{
    // Runs before any label is created here, so the label found is one the base screen made.
    if (auto *caption = findChild<QLabel *>())
        caption->hide();
    layout()->setContentsMargins(0, 0, 0, 0);

    LabelUnits = new QLabel(QStringLiteral("Available Units:"), this);
    LabelUnits->setGeometry(10, 10, 150, 20);
    ButtonMessages = new QPushButton(QStringLiteral("Global Messages >>"), this);
    ButtonMessages->setObjectName(QStringLiteral("ButtonMessages"));
    ButtonMessages->setGeometry(320, 6, 150, 26);

    StringGridUnits = new THVStringGrid(this);
    StringGridUnits->setObjectName(QStringLiteral("StringGridUnits"));
    StringGridUnits->setGeometry(10, 36, 460, 300);
    StringGridUnits->SetColCount(ColumnCount);
    StringGridUnits->SetRowCount(1);
    StringGridUnits->horizontalHeader()->hide();
    StringGridUnits->verticalHeader()->hide();
    StringGridUnits->verticalHeader()->setDefaultSectionSize(18);
    StringGridUnits->setSelectionBehavior(QAbstractItemView::SelectRows);
    // A click toggles a row without clearing the others, which is how several units are picked for
    // one Program run.
    StringGridUnits->setSelectionMode(QAbstractItemView::MultiSelection);
    // Qt's own edit triggers are off. A Serial cell opens through editItem in
    // StringGridUnitsMouseDown, after startsSerialEdit has agreed.
    StringGridUnits->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGridUnits->setFocusPolicy(Qt::StrongFocus);
    const char *headers[ColumnCount] = {"Type", "Serial", "ID", "Battery", "Reception", "Firmware Version"};
    const int widths[ColumnCount] = {100, 65, 70, 50, 65, 85};
    for (int c = 0; c < ColumnCount; ++c) {
        StringGridUnits->SetCells(c, 0, QLatin1String(headers[c]));
        // The headings are an ordinary first row, so these cells lose the flags that would let
        // them be selected or edited.
        StringGridUnits->Cell(c, 0)->setFlags(Qt::ItemIsEnabled);
        StringGridUnits->SetColWidths(c, widths[c]);
    }
    // Qt item views receive their mouse events on the viewport, so the filter has to sit there and
    // not on the grid itself.
    StringGridUnits->viewport()->installEventFilter(this);
    // The signal comes while the editor is still closing, so the handler is queued until the event
    // loop is back and the cell holds its final text. Escape closes the editor too; the number is
    // then unchanged and no renumbering starts.
    connect(StringGridUnits->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
            [this] { QTimer::singleShot(0, this, &TServiceLiteMain::StringGridUnitsEditCellDone); });

    ButtonProgram = new QPushButton(QStringLiteral("Program"), this);
    ButtonProgram->setObjectName(QStringLiteral("ButtonProgram"));
    ButtonProgram->setGeometry(10, 345, 80, 30);
    ButtonProgramAll = new QPushButton(QStringLiteral("Program All"), this);
    ButtonProgramAll->setObjectName(QStringLiteral("ButtonProgramAll"));
    ButtonProgramAll->setGeometry(100, 345, 90, 30);
    ButtonProgramAll->hide();
    // Lies on the same spot as ButtonProgram; BeginBootload and EndBootload swap the two.
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonCancel->setGeometry(10, 345, 80, 30);
    ButtonCancel->hide();
    LEDConnect = new TShape(this);
    LEDConnect->setObjectName(QStringLiteral("LEDConnect"));
    LEDConnect->setGeometry(215, 348, 24, 24);
    LEDConnect->SetBrushColor(Qt::red);
    ButtonConnect = new QPushButton(QStringLiteral("Connect"), this);
    ButtonConnect->setObjectName(QStringLiteral("ButtonConnect"));
    ButtonConnect->setGeometry(250, 345, 110, 30);
    ButtonExit = new QPushButton(QStringLiteral("Exit"), this);
    ButtonExit->setObjectName(QStringLiteral("ButtonExit"));
    ButtonExit->setGeometry(390, 345, 80, 30);

    GroupFirmware = new QGroupBox(QStringLiteral("Firmware File"), this);
    GroupFirmware->setGeometry(10, 385, 460, 49);
    EditFile = new QLineEdit(NoFile, GroupFirmware);
    EditFile->setObjectName(QStringLiteral("EditFile"));
    EditFile->setReadOnly(true);
    EditFile->setGeometry(10, 20, 290, 22);
    ButtonLoad = new QPushButton(QStringLiteral("..."), GroupFirmware);
    ButtonLoad->setGeometry(305, 20, 30, 22);
    ButtonDownload = new QPushButton(QStringLiteral("Download"), GroupFirmware);
    ButtonDownload->setObjectName(QStringLiteral("ButtonDownload"));
    ButtonDownload->setGeometry(340, 20, 110, 22);
    ButtonShowInfo = new QPushButton(QStringLiteral("Show Loaded File Info >>>"), GroupFirmware);
    ButtonShowInfo->setGeometry(10, 50, 200, 24);
    LabelFileVersion = new QLabel(QStringLiteral("Version:"), GroupFirmware);
    LabelFileVersion->setGeometry(10, 82, 80, 20);
    EditFileVersion = new QLineEdit(GroupFirmware);
    EditFileVersion->setReadOnly(true);
    EditFileVersion->setGeometry(100, 82, 120, 22);
    LabelFileType = new QLabel(QStringLiteral("Unit Type:"), GroupFirmware);
    LabelFileType->setGeometry(10, 110, 80, 20);
    EditFileType = new QLineEdit(GroupFirmware);
    EditFileType->setObjectName(QStringLiteral("EditFileType"));
    EditFileType->setReadOnly(true);
    EditFileType->setGeometry(100, 110, 200, 22);
    LabelFileDescription = new QLabel(QStringLiteral("Description:"), GroupFirmware);
    LabelFileDescription->setGeometry(10, 138, 80, 20);
    MemoFileDescription = new QPlainTextEdit(GroupFirmware);
    MemoFileDescription->setReadOnly(true);
    MemoFileDescription->setGeometry(10, 160, 440, 160);
    for (QWidget *w : std::initializer_list<QWidget *>{ButtonShowInfo, LabelFileVersion, EditFileVersion, LabelFileType,
                                                       EditFileType, LabelFileDescription, MemoFileDescription})
        w->hide();

    // Extended mode's controls lie right of the grid.
    TestBed = new TServiceTestBed(this, this);
    TestBed->move(490, 10);
    TestBed->Chart->setGeometry(800, 10, 300, 280);
    TestBed->ButtonStop->setGeometry(800, 296, 80, 28);
    // The test bed has no link of its own: it sends, and asks about the port and the window,
    // through these functions. Showing or hiding its chart changes the width the window needs.
    TestBed->Send = [this](int32_t id, quint8 code, const QByteArray &payload) {
        return SendToUnit(id, code, payload);
    };
    TestBed->IsActive = [this] { return isVisible(); };
    TestBed->IsPortOpen = [this] { return IsPortOpen(); };
    TestBed->OnChartShown = [this](bool) { widthForMode(); };
    CheckBoxSkipBattery = new QCheckBox(QStringLiteral("Skip battery check"), this);
    CheckBoxSkipBattery->setGeometry(490, 330, 200, 20);
    CheckBoxSkipType = new QCheckBox(QStringLiteral("Skip unit type check"), this);
    CheckBoxSkipType->setGeometry(490, 352, 200, 20);
    CheckBoxAutoSetProduction = new QCheckBox(QStringLiteral("Automatically set production number"), this);
    CheckBoxAutoSetProduction->setObjectName(QStringLiteral("CheckBoxAutoSetProduction"));
    CheckBoxAutoSetProduction->setGeometry(490, 376, 300, 20);
    CheckBoxAutoSetProduction->setChecked(true);
    LabelNextProduction = new QLabel(QStringLiteral("Next production number"), this);
    LabelNextProduction->setGeometry(490, 400, 170, 22);
    EditAutoSetProduction = new QLineEdit(this);
    EditAutoSetProduction->setObjectName(QStringLiteral("EditAutoSetProduction"));
    EditAutoSetProduction->setGeometry(670, 400, 110, 22);
    LabelMaxUnits = new QLabel(QStringLiteral("Max units on screen"), this);
    LabelMaxUnits->setGeometry(490, 430, 170, 22);
    ComboBoxMaxUnits = new QComboBox(this);
    // The order must match the value array in ComboBoxMaxUnitsChange and the index chosen in
    // readProductionSettings.
    ComboBoxMaxUnits->addItems(
        {QStringLiteral("Ignore"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("20")});
    ComboBoxMaxUnits->setGeometry(670, 430, 110, 22);
    ButtonClearUnits = new QPushButton(QStringLiteral("Clear Units"), this);
    ButtonClearUnits->setGeometry(670, 458, 110, 26);

    PopupMenu = new QMenu(this);
    MenuLaunchApplication = PopupMenu->addAction(QStringLiteral("Launch Application"));
    MenuClearList = PopupMenu->addAction(QStringLiteral("Clear List"));
    MenuRemoveUnit = PopupMenu->addAction(QStringLiteral("Remove Unit"));
    MenuShutdownUnit = PopupMenu->addAction(QStringLiteral("Shutdown Unit"));
    MenuShutdownAll = PopupMenu->addAction(QStringLiteral("Shutdown All"));
    MenuStartMicPoll = PopupMenu->addAction(QStringLiteral("Start Mic Poll"));
    connect(MenuLaunchApplication, &QAction::triggered, this, &TServiceLiteMain::MenuLaunchApplicationClick);
    connect(MenuClearList, &QAction::triggered, this, &TServiceLiteMain::MenuClearListClick);
    connect(MenuRemoveUnit, &QAction::triggered, this, &TServiceLiteMain::MenuRemoveUnitClick);
    connect(MenuShutdownUnit, &QAction::triggered, this, &TServiceLiteMain::MenuShutdownUnitClick);
    connect(MenuShutdownAll, &QAction::triggered, this, &TServiceLiteMain::MenuShutdownAllClick);
    connect(MenuStartMicPoll, &QAction::triggered, this, [this] { TestBed->StartMicPoll(m_menuId); });

    PopupMenuMessages = new QMenu(this);
    // Makes one menu entry that sends an empty message to a fixed destination, 0 for all units or
    // the hub's serial number for the USB unit. A key sequence, where given, works without the
    // menu being open.
    auto global = [this](const char *text, int32_t destination, quint8 code, const QKeySequence &keys = {}) {
        QAction *a = PopupMenuMessages->addAction(QLatin1String(text));
        if (!keys.isEmpty()) {
            a->setShortcut(keys);
            a->setShortcutContext(Qt::WindowShortcut);
            addAction(a); // the window takes the keys wherever its focus is
        }
        connect(a, &QAction::triggered, this, [this, destination, code] { sendGlobal(destination, code); });
        return a;
    };
    MenuUnitScan = global("Unit Scan", 0, MSG_ARE_YOU_THERE, QKeySequence(Qt::CTRL | Qt::Key_S));
    MenuBootloadScan = global("Bootload Scan", 0, MSG_BOOT_ID, QKeySequence(Qt::CTRL | Qt::Key_B));
    MenuUSBUnitScan = global("USB Unit Scan", UNIT_SERIAL_HUB, MSG_ARE_YOU_THERE, QKeySequence(Qt::CTRL | Qt::Key_U));
    MenuUSBBootloadScan = global("USB Bootload Scan", UNIT_SERIAL_HUB, MSG_BOOT_ID);
    MenuEnterBootload = global("Enter Bootload", 0, MSG_REBOOT);
    MenuExitBootload = global("Exit Bootload", 0, MSG_BOOT_REBOOT);
    MenuUSBEnterBootload = global("USB Enter Bootload", UNIT_SERIAL_HUB, MSG_REBOOT);
    MenuUSBExitBootload = global("USB Exit Bootload", UNIT_SERIAL_HUB, MSG_BOOT_REBOOT);
    MenuShutdown = global("Shutdown", 0, MSG_SHUTDOWN);
    RecoverUSBUnit1 = PopupMenuMessages->addAction(QStringLiteral("Recover USB Unit"));
    RecoverUSBUnit1->setVisible(false);
    connect(RecoverUSBUnit1, &QAction::triggered, this, &TServiceLiteMain::RecoverUSBUnit1Click);
    // Extended mode: Ctrl, Shift and Alt held with E.
    auto *chord = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_E), this);
    chord->setContext(Qt::WindowShortcut);
    connect(chord, &QShortcut::activated, this, &TServiceLiteMain::EnterAdvancedMode);

    // The 10 ms timers put work off until the current event has returned. The port is opened after
    // the show event, and the modal numbering dialogs run outside the radio handler or cell editor
    // that asked for them.
    TimerStartup = new QTimer(this);
    TimerStartup->setSingleShot(true);
    TimerStartup->setInterval(10);
    TimerBattery = new QTimer(this);
    TimerBattery->setInterval(250);
    // HandleAtResponse restarts this timer at each answer, so it measures one second of silence
    // and not the length of the whole module setup.
    TimerXBEETimeout = new QTimer(this);
    TimerXBEETimeout->setInterval(1000);
    TimerSetDefaultProduction = new QTimer(this);
    TimerSetDefaultProduction->setSingleShot(true);
    TimerSetDefaultProduction->setInterval(10);
    TimerSetProduction = new QTimer(this);
    TimerSetProduction->setSingleShot(true);
    TimerSetProduction->setInterval(10);
    connect(TimerStartup, &QTimer::timeout, this, &TServiceLiteMain::TimerStartupTimer);
    connect(TimerBattery, &QTimer::timeout, this, &TServiceLiteMain::TimerBatteryTimer);
    connect(TimerXBEETimeout, &QTimer::timeout, this, &TServiceLiteMain::TimerXBEETimeoutTimer);
    connect(TimerSetDefaultProduction, &QTimer::timeout, this, &TServiceLiteMain::TimerSetDefaultProductionTimer);
    connect(TimerSetProduction, &QTimer::timeout, this, &TServiceLiteMain::TimerSetProductionTimer);

    connect(ButtonMessages, &QPushButton::clicked, this, &TServiceLiteMain::ButtonMessagesClick);
    connect(ButtonConnect, &QPushButton::clicked, this, &TServiceLiteMain::ButtonConnectClick);
    connect(ButtonExit, &QPushButton::clicked, this, &TServiceLiteMain::ButtonExitClick);
    connect(ButtonProgram, &QPushButton::clicked, this, &TServiceLiteMain::ButtonProgramClick);
    connect(ButtonProgramAll, &QPushButton::clicked, this, &TServiceLiteMain::ButtonProgramAllClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &TServiceLiteMain::ButtonCancelClick);
    connect(ButtonLoad, &QPushButton::clicked, this, &TServiceLiteMain::ButtonLoadClick);
    connect(ButtonDownload, &QPushButton::clicked, this, &TServiceLiteMain::ButtonDownloadClick);
    connect(ButtonShowInfo, &QPushButton::clicked, this, &TServiceLiteMain::ButtonShowInfoClick);
    connect(ButtonClearUnits, &QPushButton::clicked, this, &TServiceLiteMain::ButtonClearUnitsClick);
    // The signals activated, clicked and textEdited fire for the user's actions and not for values
    // set by code, so readProductionSettings can fill these controls without writing back to the
    // registry.
    connect(ComboBoxMaxUnits, &QComboBox::activated, this, &TServiceLiteMain::ComboBoxMaxUnitsChange);
    connect(CheckBoxAutoSetProduction, &QCheckBox::clicked, this, &TServiceLiteMain::CheckBoxAutoSetProductionClick);
    connect(EditAutoSetProduction, &QLineEdit::textEdited, this, &TServiceLiteMain::EditAutoSetProductionChange);
    connect(EditAutoSetProduction, &QLineEdit::editingFinished, this, &TServiceLiteMain::EditAutoSetProductionExit);
    widthForMode();
}

// ---- window ----

void TServiceLiteMain::widthForMode()
{
    // The extended controls exist from the start; they are out of sight because the window ends
    // before them. In normal mode the grid's right edge is 469 and the closed firmware box ends at
    // 433, so the window becomes 479 by 443. This has to run again after a change of mode, box
    // height or chart.
    int right = StringGridUnits->geometry().right();
    if (m_advanced)
        right = TestBed->geometry().right();
    if (m_advanced && TestBed->IsPolling())
        right = TestBed->Chart->geometry().right();
    int bottom = GroupFirmware->geometry().bottom();
    if (m_advanced)
        bottom = qMax(bottom, ButtonClearUnits->geometry().bottom());
    setFixedSize(right + 10, bottom + 10);
}

// A one-way switch: closing the window does not clear m_advanced, so the next showing of the same
// window is still extended.
void TServiceLiteMain::EnterAdvancedMode()
{
    if (m_advanced)
        return;
    m_advanced = true;
    widthForMode();
    qCInfo(lcService) << "extended mode";
}

void TServiceLiteMain::showEvent(QShowEvent *event)
{
    TReturningScreen::showEvent(event);
    // Spontaneous shows come from the window system, such as a restore from the minimised state.
    // The hooks are in place by then, and the start-up connection must not run a second time.
    if (!event->spontaneous())
        FormShow();
}

namespace {

// Sends one byte once the port reports clear-to-send, looking about once a millisecond and giving
// up with false after 1000 looks. TSerial is tested on each turn, since the channel may go away
// during a wait.
bool serviceWriteByte(uint8_t b)
{
    for (int i = 0; i < 1000 && TSerial; ++i) {
        if (TSerial->GetCTS())
            return TSerial->WriteByte(b);
        WaitMSec(1);
    }
    return false;
}

bool serviceClearToSend()
{
    return TSerial && TSerial->GetCTS();
}

} // namespace

void TServiceLiteMain::installHooks()
{
    // Writes wait for clear-to-send; the channel counts lines a
    // pseudo-terminal cannot report as clear.
    if (TSerial) {
        // This runs again after each opening of the port. The former functions are saved only if
        // the link does not hold this window's yet; otherwise a second call would save
        // serviceWriteByte as its own predecessor, and restoreHooks could no longer bring the real
        // one back.
        xbee_port *link = TSerial->Link();
        if (link->write_byte != serviceWriteByte) {
            m_savedWriteByte = link->write_byte;
            m_savedClearToSend = link->clear_to_send;
        }
        link->write_byte = serviceWriteByte;
        link->bytes_available = HubDataAvailable;
        link->read_byte = HubReadByte;
        link->clear_to_send = serviceClearToSend;
    }
    xbee_at_response_hook = ServiceLiteAtResponse;
}

void TServiceLiteMain::restoreHooks()
{
    // The screens the user returns to write as they did before.
    if (TSerial && TSerial->Link()->write_byte == serviceWriteByte) {
        TSerial->Link()->write_byte = m_savedWriteByte;
        TSerial->Link()->clear_to_send = m_savedClearToSend;
    }
    if (xbee_at_response_hook == ServiceLiteAtResponse)
        xbee_at_response_hook = nullptr;
}

// Puts the window into service. The former radio handler is saved once, when it is not already
// this window's, and m_hooksInstalled tells FormCloseQuery that there is something to undo. The
// stored settings have to be read before the start-up timer fires, because TimerStartupTimer
// decides by m_commPort.
void TServiceLiteMain::FormShow()
{
    if (m_advanced)
        TestBed->ApplyLargeIndicators();
    installHooks();
    if (RadioMessageHandler != ServiceLiteReceive) {
        m_savedHandler = RadioMessageHandler;
        RadioMessageHandler = ServiceLiteReceive;
    }
    m_hooksInstalled = true;
    readProductionSettings();
    TimerStartup->start();
    qCInfo(lcService) << "shown" << (OpenedFromHub ? "from the setup screen" : "");
}

void TServiceLiteMain::readProductionSettings()
{
    // These values stand wherever a registry read leaves its variable alone: numbering from 1000,
    // automatic numbering on, no port, and no limit on the list.
    qint32 next = 1000;
    bool autoSet = true;
    qint32 port = 0;
    qint32 maxUnits = 0;
    RegistryReadInteger(ProductionKey, QStringLiteral("Next Value"), next);
    RegistryReadBool(ProductionKey, QStringLiteral("Automatically Set Next Value"), autoSet);
    RegistryReadInteger(ProductionKey, QStringLiteral("Comm Port"), port);
    RegistryReadInteger(ProductionKey, QStringLiteral("Max Units"), maxUnits);
    m_nextValue = next;
    m_autoSet = autoSet;
    m_commPort = port;
    m_maxUnits = maxUnits;
    CheckBoxAutoSetProduction->setChecked(autoSet);
    EditAutoSetProduction->setText(QString::number(next));
    // A stored limit other than 5, 10 or 20 selects the first entry, and AddUnitRow does not trim
    // the list for such a value either.
    ComboBoxMaxUnits->setCurrentIndex(maxUnits == 5 ? 1 : maxUnits == 10 ? 2 : maxUnits == 20 ? 3 : 0);
}

bool TServiceLiteMain::IsPortOpen() const
{
    return TSerial && TSerial->IsPortOpen();
}

void TServiceLiteMain::showConnected(bool connected)
{
    ButtonConnect->setText(connected ? QStringLiteral("Disconnect") : QStringLiteral("Connect"));
    LEDConnect->SetBrushColor(connected ? QColor(0x00, 0xFF, 0x00) : QColor(Qt::red));
}

// Connects without a click. Opened from the hub's screen, the window takes over the open link and
// leaves the radio module's settings alone; otherwise it opens the port used last and sets the
// module up. With no stored port it does nothing.
void TServiceLiteMain::TimerStartupTimer()
{
    if (m_commPort <= 0)
        return;
    DisableControls();
    try {
        if (OpenedFromHub) {
            if (IsPortOpen()) {
                showConnected(true);
                TimerBattery->start();
                qCInfo(lcService) << "hub link in use on port" << TSerial->GetPortNumber();
            }
        } else if (TSerial && !IsPortOpen()) {
            TSerial->OpenPortNumber(m_commPort);
            if (IsPortOpen()) {
                // The hooks come first, because the module's answers to the setup arrive through
                // xbee_at_response_hook. The race stops follow the setup, since they go out
                // through the module.
                installHooks();
                ApplyRadioSettings();
                StopRacesAtHub();
                showConnected(true);
                TimerBattery->start();
            }
        }
    } catch (...) {
        // The exception ends here so that EnableControls below is still reached; otherwise the
        // window would stay locked.
        qCWarning(lcService) << "start-up connection stopped by an exception";
    }
    EnableControls();
}

// Toggles the link. The display goes to disconnected first and returns to connected only once a
// port is open, so a cancelled port choice ends on red. The chosen port is stored, and the next
// start-up opens it by itself.
void TServiceLiteMain::ButtonConnectClick()
{
    ButtonConnect->setEnabled(false);
    DisableControls();
    try {
        showConnected(false);
        if (IsPortOpen()) {
            TimerBattery->stop();
            TSerial->Close();
            qCInfo(lcService) << "disconnected";
        } else if (TSerial) {
            TSerial->SelectPort(false, true, 38400);
            if (IsPortOpen()) {
                m_commPort = TSerial->GetPortNumber();
                RegistryWriteInteger(ProductionKey, QStringLiteral("Comm Port"), m_commPort);
                installHooks();
                ApplyRadioSettings();
                StopRacesAtHub();
                showConnected(true);
                TimerBattery->start();
                qCInfo(lcService) << "connected on port" << m_commPort;
            }
        }
    } catch (...) {
        qCWarning(lcService) << "connect stopped by an exception";
    }
    EnableControls();
    ButtonConnect->setEnabled(true);
}

void TServiceLiteMain::ButtonExitClick()
{
    close();
}

// Locks the window during work that keeps the event loop running, so that a click cannot start a
// second action in the middle of the first. ButtonCancel is not in the list and stays usable. The
// list has to match the one in EnableControls, or a control would stay locked.
void TServiceLiteMain::DisableControls()
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             ButtonMessages, ButtonProgram, ButtonProgramAll, ButtonConnect, ButtonExit, ButtonLoad, ButtonDownload,
             ButtonShowInfo, CheckBoxSkipBattery, CheckBoxSkipType, CheckBoxAutoSetProduction, EditAutoSetProduction,
             ComboBoxMaxUnits, ButtonClearUnits, StringGridUnits, TestBed})
        w->setEnabled(false);
}

void TServiceLiteMain::EnableControls()
{
    for (QWidget *w : std::initializer_list<QWidget *>{
             ButtonMessages, ButtonProgram, ButtonProgramAll, ButtonConnect, ButtonExit, ButtonLoad, ButtonDownload,
             ButtonShowInfo, CheckBoxSkipBattery, CheckBoxSkipType, CheckBoxAutoSetProduction, EditAutoSetProduction,
             ComboBoxMaxUnits, ButtonClearUnits, StringGridUnits, TestBed})
        w->setEnabled(true);
    // A disabled widget loses the keyboard focus, so the grid is given it back here.
    StringGridUnits->setFocus();
}

void TServiceLiteMain::TimerXBEETimeoutTimer()
{
    TimerXBEETimeout->stop();
    m_xbeeTimedOut = true;
}

// Repeats the DD query every 50 ms until HandleAtResponse notes an answer, the timer marks a
// timeout or the port closes. Both flags change while WaitMSec runs, so the loop depends on events
// being handled during that wait.
bool TServiceLiteMain::DetectRadioFamily()
{
    m_familyAnswered = false;
    m_xbeeTimedOut = false;
    TimerXBEETimeout->start();
    while (!m_familyAnswered && !m_xbeeTimedOut && IsPortOpen()) {
        xbee_send_at_query(&xbee_send_port, XBEE_API_AT_COMMAND, XBEE_AT_DD);
        WaitMSec(50);
    }
    return m_familyAnswered;
}

// Works in three steps: find the module's family, read its settings back, then write the wanted
// ones. A closed port at the start counts as nothing to do and gives true. Losing the port halfway
// is treated like a timeout and ends in the error box with false.
bool TServiceLiteMain::ApplyRadioSettings()
{
    if (!IsPortOpen())
        return true;
    DetectRadioFamily();
    xbee_settings wanted = m_moduleSettings;
    // CE depends on the family, 2 for 900 MHz and 0 otherwise, so the detection above has to come
    // first.
    wanted.CE = xbee_family == XBEE_FAMILY_900 ? 2 : 0;
    m_xbeeTimedOut = false;
    TimerXBEETimeout->start();
    // Forgetting every answer makes each setting be read and written again.
    xbee_reset_answers();
    while (!m_xbeeTimedOut && IsPortOpen() && !xbee_read_settings())
        WaitMSec(50);
    m_xbeeTimedOut = m_xbeeTimedOut || !IsPortOpen();
    if (!m_xbeeTimedOut) {
        // Started anew for the write phase, so that time spent reading the settings does not count
        // against it.
        TimerXBEETimeout->start();
        while (!m_xbeeTimedOut && IsPortOpen() && !xbee_apply_settings(&wanted))
            WaitMSec(50);
    }
    TimerXBEETimeout->stop();
    if (m_xbeeTimedOut) {
        errorBox(QStringLiteral("Could not set XBEE settings"), this);
        return false;
    }
    qCInfo(lcService) << "radio module set up," << (xbee_family == XBEE_FAMILY_900 ? "900 MHz" : "2.4 GHz");
    return true;
}

// Any answer shows that the module is alive, so the one-second timer starts over and an earlier
// timeout mark is taken back. An answer to DD or HV also ends the loop in DetectRadioFamily.
bool TServiceLiteMain::HandleAtResponse(const xbee_at_response *response, int valueLength)
{
    m_xbeeTimedOut = false;
    TimerXBEETimeout->start();
    const int command = xbee_at_command_index(response);
    if (command == XBEE_AT_DD || command == XBEE_AT_HV)
        m_familyAnswered = true;
    // The library keeps the answered settings and the family as it does for the hub link.
    xbee_at_response_hook = nullptr;
    // With the hook empty this call cannot come back into this method; the hook is put back
    // straight after it.
    xbee_on_at_response(response, valueLength);
    xbee_at_response_hook = ServiceLiteAtResponse;
    return true;
}

// Sends MSG_RACE_STOP three times for each of the six slots with a second byte of 1, then three
// times with 0, which makes 36 messages. A refused message is offered again with events handled in
// between; after 1000 refusals, or once the port is closed, the loop moves on to the next one.
void TServiceLiteMain::StopRacesAtHub()
{
    for (int slot = 0; slot < RaceSlots; ++slot) {
        for (uint8_t second : {uint8_t(1), uint8_t(0)}) {
            const uint8_t payload[2] = {uint8_t(slot), second};
            for (int i = 0; i < 3; ++i) {
                int refused = 0;
                while (!xbee_send_message(&xbee_send_port, HubUnit.serial, HubUnit.MY_address, HubUnit.address64.data(),
                                          MSG_RACE_STOP, 0, 2, payload) &&
                       IsPortOpen() && ++refused < 1000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
        }
    }
}

// Goes out under the radio's broadcast address, so the serial number inside the message, and not
// the radio address, says which unit is meant. The result tells whether the library took the
// message, not whether a unit received it.
bool TServiceLiteMain::SendToUnit(int32_t id, quint8 code, const QByteArray &payload)
{
    if (payload.isEmpty())
        return xbee_send_empty_message(&xbee_send_port, id, 0xFFFF, xbee_broadcast64.data(), code, 0);
    return xbee_send_message(&xbee_send_port, id, 0xFFFF, xbee_broadcast64.data(), code, 0, int(payload.size()),
                             reinterpret_cast<const uint8_t *>(payload.constData()));
}

void TServiceLiteMain::sendGlobal(int32_t destination, quint8 code)
{
    if (IsPortOpen())
        SendToUnit(destination, code);
}

void TServiceLiteMain::ButtonMessagesClick()
{
    PopupMenuMessages->popup(ButtonMessages->mapToGlobal(ButtonMessages->rect().topRight()));
}

void TServiceLiteMain::ComboBoxMaxUnitsChange()
{
    const int values[4] = {0, 5, 10, 20};
    m_maxUnits = values[qBound(0, ComboBoxMaxUnits->currentIndex(), 3)];
    RegistryWriteInteger(ProductionKey, QStringLiteral("Max Units"), m_maxUnits);
}

// ---- unit list ----

int TServiceLiteMain::FindUnitRow(int32_t id) const
{
    // The renumber record is searched too, so a unit is found under its old number and under a
    // newly typed one while the change is under way. The result counts the header, which makes the
    // first unit row 1; -1 means that no row matches.
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.at(i).unit.serial == id || m_rows.at(i).renumber.serial == id)
            return i + 1;
    return -1;
}

// Version 205 becomes "V2.05" and 7 becomes "V0.07". CompareUnitFirmware reads the digits back
// from fixed places in this text, so the padding to two digits matters.
QString TServiceLiteMain::VersionCellText(int version)
{
    return QStringLiteral("V%1.%2").arg(version / 100).arg(version % 100, 2, 10, QLatin1Char('0'));
}

// Creates or refreshes the row of a unit that has announced itself. Announcements are dropped
// while a Serial cell is being edited, since writing the row would overwrite what is typed, and so
// are those of an application with version 0. Further announcements of a listed unit update its
// row and add none.
void TServiceLiteMain::AddUnitRow(int type, int32_t id, quint32 flags, const QByteArray &text, int version)
{
    if (m_editing || (type != BootType && version == 0))
        return;
    // Number 0 marks a unit that has none yet. With automatic numbering on it gets no row; its
    // type is kept and the timer starts the numbering dialog. The unit enters the list once it
    // announces itself under its new number.
    if (m_advanced && type != BootType && id == 0 && m_autoSet) {
        m_pendingType = type;
        TimerSetDefaultProduction->start();
        return;
    }
    int row = FindUnitRow(id);
    const bool appended = row < 0;
    if (appended) {
        UnitRow r;
        r.unit = MakeBlankUnitRecord();
        r.unit.MY_address = 0xFFFF;
        r.unit.address64 = xbee_broadcast64;
        r.unit.serial = id;
        r.renumber = r.unit;
        m_rows.append(r);
        row = int(m_rows.size());
        StringGridUnits->SetRowCount(row + 1);
        for (int c = 0; c < ColumnCount; ++c) {
            StringGridUnits->SetCells(c, row, QString());
            StringGridUnits->Cell(c, row)->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable |
                                                    (c == ColSerial ? Qt::ItemIsEditable : Qt::NoItemFlags));
        }
    }
    UnitRow &r = m_rows[row - 1];
    // Both records take over the announcement, but their serial numbers are left alone, as the two
    // may differ during a renumbering.
    for (s_unit_data *u : {&r.unit, &r.renumber}) {
        u->type = quint8(type);
        u->flags = flags;
        u->version = quint16(version);
        SetUnitIdText(*u, text);
    }
    // A unit gets this message when its row is new, and not again at its later announcements.
    if (appended)
        SendYouAreMine(&m_moduleSettings, &r.unit);

    QString typeName = QStringLiteral("Unknown");
    // One type code covers two generations of start device and the version decides between them:
    // 199 reads "Start Device", 200 reads "Start Device V2".
    if (type == UNIT_TYPE_START_DEVICE)
        typeName = version < 200 ? QStringLiteral("Start Device") : QStringLiteral("Start Device V2");
    else if (type >= 0 && type < int(ServiceUnitTypes.size()))
        typeName = QLatin1String(ServiceUnitTypes[type].name);
    StringGridUnits->SetCells(ColType, row, typeName);
    if (m_advanced && (type == UNIT_TYPE_GATE || type == UNIT_TYPE_GATE_900))
        TestBed->AssignGate(id);
    StringGridUnits->SetCells(ColSerial, row, QString::number(id));
    StringGridUnits->SetCells(ColId, row, GetUnitIdText(&r.unit));
    // An empty cell means a new row. Writing "N/A" keeps this request from being repeated at each
    // announcement; later readings are asked for by TimerBatteryTimer.
    if (StringGridUnits->Cells(ColBattery, row).isEmpty()) {
        StringGridUnits->SetCells(ColBattery, row, QStringLiteral("N/A"));
        SendToUnit(id, MSG_BATTERY_VOLTAGE);
    }
    // A unit being bootloaded keeps its progress in the version cell.
    if (!(m_bootloading && id == m_bootId)) {
        if (version != 0)
            StringGridUnits->SetCells(ColVersion, row, VersionCellText(version));
        else if (type == BootType)
            StringGridUnits->SetCells(ColVersion, row, QStringLiteral("Boot"));
    }
    // The row count includes the header. With a limit of 5, the sixth unit makes 7 rows, which
    // meets 5 + 2, and the row added first goes. One row is dropped per call, so after the limit
    // is lowered the list shrinks step by step.
    if (m_advanced && (m_maxUnits == 5 || m_maxUnits == 10 || m_maxUnits == 20) &&
        StringGridUnits->RowCount() >= m_maxUnits + 2) {
        removeRow(1);
    }
    // The first unit in an empty list is selected at once, so Program works on it without a click
    // in the grid.
    if (appended && m_rows.size() == 1)
        StringGridUnits->selectRow(1);
    paintVersionColours();
    qCInfo(lcService).noquote() << "unit" << id << typeName << StringGridUnits->Cells(ColVersion, FindUnitRow(id));
}

// The grid row and its m_rows entry have to go together. If only one went, the rows after it would
// show one unit and act on another.
void TServiceLiteMain::removeRow(int row)
{
    if (row < 1 || row > m_rows.size())
        return;
    if (m_menuRow == row)
        m_menuRow = -1;
    StringGridUnits->removeRow(row);
    m_rows.removeAt(row - 1);
}

// Goes by the text of the Serial cell and not by the records, so the row removed is the one shown
// under that number. The test bed is told in either case, since clearing the list does not empty
// its boxes.
void TServiceLiteMain::RemoveUnitRow(int32_t id)
{
    if (m_editing)
        return;
    for (int row = 1; row <= m_rows.size(); ++row) {
        if (StringGridUnits->Cells(ColSerial, row) == QString::number(id)) {
            removeRow(row);
            break;
        }
    }
    TestBed->RemoveGate(id);
}

// A unit that answers is asked about every 5 seconds: ShowBattery sets its countdown to 20, twenty
// ticks of 250 ms use it up and the next tick asks. A silent unit keeps the 1 set here and is
// asked on every second tick. Nothing is sent while WaitForAnswer is waiting for a unit.
void TServiceLiteMain::TimerBatteryTimer()
{
    if (!isVisible() || m_waiting || !IsPortOpen())
        return;
    for (UnitRow &r : m_rows) {
        // As a destination 0 means all units, so a row with that number is passed over.
        if (r.unit.serial == 0)
            continue;
        if (r.batteryCountdown != 0) {
            --r.batteryCountdown;
            continue;
        }
        SendToUnit(r.unit.serial, MSG_BATTERY_VOLTAGE);
        r.batteryCountdown = 1;
    }
}

// The same raw reading means a different charge on different hardware, so the Type cell picks the
// conversion, and types not named here take the general one. An answer also sets the long
// countdown that spaces out the requests in TimerBatteryTimer.
void TServiceLiteMain::ShowBattery(int32_t id, int reading)
{
    if (m_editing)
        return;
    const int row = FindUnitRow(id);
    if (row < 0)
        return;
    const QString type = StringGridUnits->Cells(ColType, row);
    int percent = 0;
    if (type == QLatin1String("Trigger"))
        percent = GetTriggerBatteryPercent(reading);
    else if (type == QLatin1String("Clock") || type == QLatin1String("RFID") || type == QLatin1String("RFID 900MHz"))
        percent = GetClockBatteryPercent(reading);
    else if (type == QLatin1String("Start Device V2") || type == QLatin1String("Remote Audio") ||
             type == QLatin1String("Start Device V2 900MHz"))
        percent = GetStartDeviceBatteryPercent(reading);
    else
        percent = GetBatteryPercent(reading);
    StringGridUnits->SetCells(ColBattery, row, QString::number(percent) + QLatin1Char('%'));
    m_rows[row - 1].batteryCountdown = 20;
}

// The percentage is kept in the unit's record, where UpdateReception works in the new strength.
// With a 900 MHz module the cell shows "--" and the record is left alone.
void TServiceLiteMain::ShowReception(int32_t id, int strength)
{
    if (m_editing)
        return;
    const int row = FindUnitRow(id);
    if (row < 0)
        return;
    if (xbee_family == XBEE_FAMILY_900) {
        StringGridUnits->SetCells(ColReception, row, QStringLiteral("--"));
        return;
    }
    s_unit_data &u = m_rows[row - 1].unit;
    UpdateReception(&u, strength);
    StringGridUnits->SetCells(ColReception, row, QString::number(u.reception) + QLatin1Char('%'));
}

// Handles a received frame in three stages: it serves a running wait, acts on messages meant for
// all or for this window, and updates the sender's reception whatever the destination. It returns
// true in every case, also for a frame that cannot be unpacked or that carries this window's own
// id.
bool TServiceLiteMain::HandleRadioMessage(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t, const uint8_t *)
{
    xbee_message msg;
    if (!xbee_unpack_message(&msg, rf, rfLength))
        return true;
    if (msg.sender == LocalRadioId)
        return true;
    const PayloadReader payload(msg.payload.data(), msg.length);
    // A bootload's wait takes the unit's answers as they pass.
    if (m_waiting && msg.sender == m_waitId) {
        // The first matching answer is kept, and a repeat does not overwrite the values the
        // bootload is about to check. Frames of another type from the same unit are counted, so
        // that the wait can end at FrameExamineLimit.
        if (msg.type == m_waitCode && !m_waitGot) {
            m_waitGot = true;
            m_answerSecond = msg.second;
            m_answerValue = payload.u16(0);
            m_answerLength = msg.length;
        } else if (msg.type != m_waitCode) {
            ++m_waitCounted;
        }
    }
    const bool taken = msg.destination == 0 || msg.destination == LocalRadioId;
    if (taken) {
        switch (msg.type) {
        case MSG_SHUTDOWN:
            RemoveUnitRow(msg.sender);
            break;
        case MSG_I_AM_HERE:
            // Byte 0 is the type, bytes 1 to 29 hold the text and bytes 30 and 31 the version, so
            // a whole announcement takes 32 bytes.
            if (msg.length < 32) {
                qCWarning(lcService) << "announcement of" << msg.length << "bytes from" << msg.sender << "dropped";
                break;
            }
            AddUnitRow(payload.u8(0), msg.sender, 0, payload.bytes(1, 29), payload.u16(30));
            break;
        case MSG_BOOT_ID:
            // No version is read from this message; the 0 together with BootType makes AddUnitRow
            // write "Boot" into the Version cell.
            AddUnitRow(BootType, msg.sender, 0, payload.bytes(0, 29), 0);
            break;
        case MSG_GPS_LOCKED:
        case MSG_GPS_NOT_LOCKED:
            if (m_advanced)
                SendToUnit(msg.sender, msg.type);
            break;
        case MSG_RACE_SYNCED:
            // This receipt and the two below go out in normal mode as well, unlike the GPS echo
            // above, which needs the extended mode.
            SendToUnit(msg.sender, MSG_RACE_SYNC_RECEIVED);
            break;
        case MSG_RACE_NOT_SYNCED:
            SendToUnit(msg.sender, MSG_RACE_NOT_SYNCED_RECEIVED);
            break;
        case MSG_TRIGGER:
            SendToUnit(msg.sender, MSG_TRIGGER_RECEIVED);
            break;
        case MSG_RACE_START:
            if (m_advanced)
                TestBed->MarkGateStarted(msg.sender);
            break;
        case MSG_DETECTION_FLAGS:
            if (m_advanced && msg.length >= 1)
                TestBed->ShowBeamFlags(msg.sender, payload.u32(0));
            break;
        case MSG_DONGLE_UNIT_INFO:
            if (m_advanced && msg.length >= 2) {
                const int row = FindUnitRow(msg.sender);
                // FindUnitRow may have matched a number that is still being changed, so the Serial
                // cell has to agree too before the level is shown.
                if (row > 0 && StringGridUnits->Cells(ColSerial, row) == QString::number(msg.sender) &&
                    isStartDeviceName(StringGridUnits->Cells(ColType, row)))
                    TestBed->ShowMicLevel(msg.sender, int16_t(payload.u16(0)));
            }
            break;
        case MSG_SET_PRODUCTION:
            if (m_advanced && msg.second == 0 && ServiceLiteSetProduction)
                ServiceLiteSetProduction->ConfirmProduction(msg.sender);
            break;
        case MSG_GET_CONFIGURATION:
            // A configuration is confirmed only if the dialog stored it; a refused one gets no
            // confirmation here.
            if (m_advanced && msg.second == 0 && ServiceLiteSetProduction &&
                ServiceLiteSetProduction->StoreConfiguration(msg.sender, msg.payload.data(), msg.length))
                ServiceLiteSetProduction->ConfirmConfiguration(msg.sender);
            break;
        case MSG_SET_CONFIGURATION:
            if (m_advanced && msg.second == 0 && ServiceLiteSetProduction)
                ServiceLiteSetProduction->ConfirmConfiguration(msg.sender);
            break;
        case MSG_BATTERY_VOLTAGE:
            if (msg.length >= 2)
                ShowBattery(msg.sender, payload.u16(0));
            break;
        default:
            break;
        }
    }
    // The strength is the third byte of the frame still in the link's buffer, or 0 without a link.
    // ShowReception ignores a sender that has no row.
    ShowReception(msg.sender, link ? link->rx.data[2] : 0);
    return true;
}

// Fits the popup to the row under the pointer. Clear List and Shutdown All stay visible for a
// click beside the rows, since they need no unit. A unit in its bootloader offers nothing but the
// launch, and not even that during a bootload.
void TServiceLiteMain::setMenuVisibility(int row)
{
    for (QAction *a : {MenuLaunchApplication, MenuRemoveUnit, MenuShutdownUnit, MenuStartMicPoll})
        a->setVisible(false);
    m_menuRow = -1;
    if (row < 1 || row > m_rows.size())
        return;
    m_menuRow = row;
    // The number is kept along with the row, because rows can move while the menu is open; the
    // launch, shutdown and mic entries act on the number.
    m_menuId = StringGridUnits->Cells(ColSerial, row).toInt();
    if (StringGridUnits->Cells(ColVersion, row) == QLatin1String("Boot")) {
        MenuLaunchApplication->setVisible(!m_bootloading);
        return;
    }
    MenuRemoveUnit->setVisible(true);
    MenuShutdownUnit->setVisible(true);
    MenuStartMicPoll->setVisible(isStartDeviceName(StringGridUnits->Cells(ColType, row)));
}

// Bootloader rows drop out without a test of their own: "Unknown" gives -1, which isNumberableType
// refuses.
bool TServiceLiteMain::startsSerialEdit(int row) const
{
    return m_advanced && row >= 1 && row <= m_rows.size() &&
           !(ServiceLiteSetProduction && ServiceLiteSetProduction->IsRunning()) &&
           isNumberableType(ServiceUnitTypeIndex(StringGridUnits->Cells(ColType, row)));
}

void TServiceLiteMain::StringGridUnitsMouseDown(Qt::MouseButton button, const QPoint &pos)
{
    const QModelIndex index = StringGridUnits->indexAt(pos);
    const int row = index.isValid() ? index.row() : -1;
    if (button == Qt::RightButton) {
        setMenuVisibility(row);
        PopupMenu->popup(StringGridUnits->viewport()->mapToGlobal(pos));
        return;
    }
    m_dragRow = -1;
    // A gate row can be dragged onto a test-bed box.
    if (button == Qt::LeftButton && m_advanced && !m_editing && index.column() != ColSerial && row >= 1 &&
        StringGridUnits->Cells(ColType, row) == QLatin1String("Gate")) {
        // Only remembered here. The drag itself starts in eventFilter once the pointer has moved
        // far enough, so a plain click still selects the row.
        m_dragRow = row;
        m_dragStart = pos;
    }
    if (button == Qt::LeftButton && index.column() == ColSerial && !m_editing && startsSerialEdit(row)) {
        // From here until StringGridUnitsEditCellDone the list stands still: announcements,
        // removals by radio, battery and reception updates all return early, so the edited row
        // keeps its place. The type is noted now for the numbering dialog that may follow.
        m_editing = true;
        m_editRow = row;
        m_editType = ServiceUnitTypeIndex(StringGridUnits->Cells(ColType, row));
        StringGridUnits->setSelectionBehavior(QAbstractItemView::SelectItems);
        StringGridUnits->editItem(StringGridUnits->Cell(ColSerial, row));
    }
}

bool TServiceLiteMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == StringGridUnits->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto *e = static_cast<QMouseEvent *>(event);
        StringGridUnitsMouseDown(e->button(), e->position().toPoint());
        // Swallowed so that the grid does not also take the press as a change of selection.
        if (e->button() == Qt::RightButton || m_editing)
            return true;
    }
    if (watched == StringGridUnits->viewport() && event->type() == QEvent::MouseMove && m_dragRow > 0) {
        auto *e = static_cast<QMouseEvent *>(event);
        if ((e->buttons() & Qt::LeftButton) &&
            (e->position().toPoint() - m_dragStart).manhattanLength() >= QApplication::startDragDistance()) {
            const int row = m_dragRow;
            // Cleared before the drag runs, because events are handled during it and a further
            // move must not start a second one.
            m_dragRow = -1;
            startGateDrag(row);
            return true;
        }
    }
    if (watched == StringGridUnits->viewport() && event->type() == QEvent::MouseButtonRelease)
        m_dragRow = -1;
    if (watched == StringGridUnits->viewport() && event->type() == QEvent::KeyPress && m_editing) {
        auto *e = static_cast<QKeyEvent *>(event);
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            GroupFirmware->setFocus();
            return true;
        }
    }
    return TReturningScreen::eventFilter(watched, event);
}

// Drags the gate's serial number as text, under a picture of its Serial cell held at the centre.
// The test bed is told before and after Execute, so its flag covers the whole drag.
void TServiceLiteMain::startGateDrag(int row)
{
    if (row < 1 || row > m_rows.size())
        return;
    auto *drag = new TDragObjectHV;
    drag->DragText = StringGridUnits->Cells(ColSerial, row);
    drag->DragCol = ColSerial;
    drag->DragRow = row;
    drag->AlwaysShowDragImages = true;
    const QRect cellRect =
        StringGridUnits->visualItemRect(StringGridUnits->Cell(ColSerial, row)).adjusted(1, 1, -1, -1);
    drag->ShowDragImage(StringGridUnits->viewport()->grab(cellRect), cellRect.width() / 2, cellRect.height() / 2);
    TestBed->SetDragInProgress(true);
    drag->Execute(StringGridUnits); // frees the drag object when the drag ends
    TestBed->SetDragInProgress(false);
    qCInfo(lcService).noquote() << "test bed: back" << TestBed->slotAt(TServiceTestBed::Back).id << "middle"
                                << TestBed->slotAt(TServiceTestBed::Middle).id << "front"
                                << TestBed->slotAt(TServiceTestBed::Front).id;
}

void TServiceLiteMain::MenuLaunchApplicationClick()
{
    if (IsPortOpen() && m_menuRow > 0)
        SendToUnit(m_menuId, MSG_BOOT_REBOOT);
}

void TServiceLiteMain::MenuClearListClick()
{
    StringGridUnits->clearSelection();
    // One row is left for the header. Grid and records are emptied together, and units come back
    // into the list as they announce themselves again.
    StringGridUnits->SetRowCount(1);
    m_rows.clear();
    m_menuRow = -1;
}

void TServiceLiteMain::ButtonClearUnitsClick()
{
    MenuClearListClick();
}

void TServiceLiteMain::MenuRemoveUnitClick()
{
    if (m_menuRow > 0)
        removeRow(m_menuRow);
}

void TServiceLiteMain::MenuShutdownUnitClick()
{
    if (IsPortOpen() && m_menuRow > 0)
        SendToUnit(m_menuId, MSG_SHUTDOWN);
}

void TServiceLiteMain::MenuShutdownAllClick()
{
    sendGlobal(0, MSG_SHUTDOWN);
}

// Refuses to close during a bootload, when a unit's flash may be half written. Otherwise the
// listed units are switched off while this window's write functions are still in the link, the
// battery and microphone polls stop, and only then are the hooks given back.
bool TServiceLiteMain::FormCloseQuery()
{
    if (m_bootloading)
        return false;
    if (IsPortOpen()) {
        for (int row = 1; row <= m_rows.size(); ++row) {
            const QString serial = StringGridUnits->Cells(ColSerial, row);
            if (!serial.isEmpty())
                SendToUnit(serial.toInt(), MSG_SHUTDOWN);
        }
    }
    TimerBattery->stop();
    if (TestBed->IsPolling())
        TestBed->ButtonStopClick();
    // The flag keeps a second call from putting a handler back that was restored before.
    if (m_hooksInstalled) {
        restoreHooks();
        if (RadioMessageHandler == ServiceLiteReceive)
            RadioMessageHandler = m_savedHandler;
        m_hooksInstalled = false;
    }
    qCInfo(lcService) << "closed";
    return true;
}

void TServiceLiteMain::closeEvent(QCloseEvent *event)
{
    // A window never shown holds no hooks and switches no unit off.
    if (isVisible() && !FormCloseQuery()) {
        event->ignore();
        return;
    }
    TReturningScreen::closeEvent(event);
}

// ---- firmware file and bootload ----

void TServiceLiteMain::ButtonLoadClick()
{
    // The former file is forgotten before the dialog opens, so a cancelled choice leaves none
    // loaded. ButtonProgramClick relies on m_fileLoaded to tell whether a file was chosen.
    m_fileLoaded = false;
    m_fileTypeKnown = false;
    EditFile->setText(NoFile);
    const QString path = DialogGateway::getOpenFileName(
        QStringLiteral("HEX File"), QString(), QStringLiteral("Tallora Encoded Firmware (*.kdv);;All Files (*)"), this);
    if (!path.isEmpty())
        LoadFirmwareFile(path);
    paintVersionColours();
}

// Parses the file from disk on each call, once when it is loaded and once more for each unit in
// programUnit. A file that has become unreadable in between is therefore noticed before the next
// unit is touched.
bool TServiceLiteMain::readImage(TFirmwareImage &image)
{
    QString error;
    // Every record is read and checked before a unit is touched: a file
    // damaged half-way would otherwise leave units half written.
    if (!TUnitFirmwareWriter::ReadFirmwareFile(m_filePath, -1, 0, image, error)) {
        errorBox(error, this);
        return false;
    }
    return true;
}

// A file can be loaded without being fully known. If its type or version is below 0, Program can
// still write it, but there is no comparison with the listed units, no type check and no Program
// All button.
bool TServiceLiteMain::LoadFirmwareFile(const QString &path)
{
    m_fileLoaded = false;
    m_fileTypeKnown = false;
    m_filePath = path;
    TFirmwareImage image;
    const bool read = readImage(image);
    m_fileLoaded = read;
    EditFile->setText(read ? path : NoFile);
    m_infoShown = false;
    for (QWidget *w :
         std::initializer_list<QWidget *>{ButtonProgramAll, ButtonShowInfo, LabelFileVersion, EditFileVersion,
                                          LabelFileType, EditFileType, LabelFileDescription, MemoFileDescription})
        w->hide();
    // The box height decides how much can be seen: 49 pixels for the path, 81 with the info
    // button, 333 with the details. The window is fitted to the new height further down.
    GroupFirmware->setFixedHeight(49);
    if (read && image.type >= 0 && image.version >= 0) {
        m_fileType = image.type;
        m_fileVersion = image.version;
        EditFileVersion->setText(VersionCellText(image.version));
        // The table has 17 entries, so 16 is the highest type that may index it.
        EditFileType->setText(image.type <= 16 ? QString::fromLatin1(ServiceUnitTypes[image.type].name)
                                               : QStringLiteral("Unknown"));
        MemoFileDescription->setPlainText(image.description);
        m_fileTypeKnown = true;
        ButtonProgramAll->show();
        // The details stay one click away.
        ButtonShowInfo->setText(QStringLiteral("Show Loaded File Info >>>"));
        ButtonShowInfo->show();
        GroupFirmware->setFixedHeight(81);
    }
    widthForMode();
    paintVersionColours();
    qCInfo(lcService).noquote() << "firmware file" << path << (read ? "loaded" : "refused");
    return read;
}

void TServiceLiteMain::ButtonShowInfoClick()
{
    m_infoShown = !m_infoShown;
    for (QWidget *w : std::initializer_list<QWidget *>{LabelFileVersion, EditFileVersion, LabelFileType, EditFileType,
                                                       LabelFileDescription, MemoFileDescription})
        w->setVisible(m_infoShown);
    ButtonShowInfo->setText(m_infoShown ? QStringLiteral("Hide Loaded File Info <<<")
                                        : QStringLiteral("Show Loaded File Info >>>"));
    GroupFirmware->setFixedHeight(m_infoShown ? 333 : 81);
    widthForMode();
}

// Gives 0 when the file's type or version is unknown, 1 when the file is newer than the unit and
// of the very same type name, and 2 otherwise, which includes units of another type. Program All
// picks the rows with 1; they are painted dark red and those with 2 dark green.
int TServiceLiteMain::CompareUnitFirmware(int row) const
{
    if (m_editing)
        return 2;
    if (!m_fileTypeKnown)
        return 0;
    const QString cell = StringGridUnits->Cells(ColVersion, row);
    auto digit = [&](int i) { return i < cell.size() && cell.at(i).isDigit() ? cell.at(i).digitValue() : 0; };
    // Takes the digits at places 1, 3 and 4: "V2.05" gives 2 * 100 + 0 * 10 + 5 = 205. The major
    // part has to be a single digit for this. "Boot" has no digits there and counts as 0, older
    // than any file above version 0.
    const int version = digit(1) * 100 + digit(3) * 10 + digit(4);
    if (m_fileType >= 0 && m_fileType <= 16 &&
        StringGridUnits->Cells(ColType, row) == QLatin1String(ServiceUnitTypes[m_fileType].name) &&
        version < m_fileVersion)
        return 1;
    return 2;
}

void TServiceLiteMain::paintVersionColours()
{
    for (int row = 1; row <= m_rows.size(); ++row) {
        QTableWidgetItem *item = StringGridUnits->Cell(ColVersion, row);
        if (!item)
            continue;
        const int compare = CompareUnitFirmware(row);
        item->setForeground(compare == 1   ? QColor(0x80, 0x00, 0x00)
                            : compare == 2 ? QColor(0x00, 0x80, 0x00)
                                           : QColor(Qt::black));
    }
}

// The lowest raw battery reading with which programUnit goes on. A Gate answering 540 is below 550
// and is refused, while a Start Device V2 passes from 240 upwards. For types not listed, -1 means
// that no limit applies.
int TServiceLiteMain::BatteryLimit(const QString &typeCell)
{
    if (typeCell == QLatin1String("Trigger"))
        return 370;
    if (typeCell == QLatin1String("Start Device V2") || typeCell == QLatin1String("Remote Audio") ||
        typeCell == QLatin1String("Start Device V2 900MHz"))
        return 240;
    static const QStringList full = {QStringLiteral("Start Device"),
                                     QStringLiteral("Gate"),
                                     QStringLiteral("Ladder"),
                                     QStringLiteral("Water"),
                                     QStringLiteral("Gate 900MHz"),
                                     QStringLiteral("Start Device 900MHz"),
                                     QString()};
    return full.contains(typeCell) ? 550 : -1;
}

// Has to be paired with EndBootload. Clearing m_cancel keeps an earlier click on Cancel from
// stopping the new run, and m_bootloading blocks a second Program click and the closing of the
// window.
void TServiceLiteMain::BeginBootload()
{
    DisableControls();
    ButtonProgram->hide();
    ButtonProgramAll->hide();
    ButtonCancel->show();
    ButtonCancel->setEnabled(true);
    m_bootloading = true;
    m_cancel = false;
}

// Undoes BeginBootload and starts normal reception again, which ButtonProgramClick had stopped. It
// runs after a refusal as well, so the controls do not stay locked. Progress bars left over rows
// are taken away first.
void TServiceLiteMain::EndBootload()
{
    EnableControls();
    ButtonProgram->show();
    ButtonProgramAll->setVisible(m_fileTypeKnown);
    ButtonCancel->hide();
    m_bootloading = false;
    m_bootId = 0;
    for (int row = 1; row <= m_rows.size(); ++row)
        clearRowProgress(row);
    if (TSerial)
        TSerial->StartReceive();
}

// Sets a flag and nothing more. The run looks at it between sends and steps, so a wait already
// under way ends first.
void TServiceLiteMain::ButtonCancelClick()
{
    m_cancel = true;
}

// Pulls frames out of the link itself, because normal reception is stopped during a bootload. Each
// frame polled ends up in HandleRadioMessage, which sets m_waitGot and fills the m_answer fields.
// The wait state exists once, so a call made during another wait is turned down with false.
bool TServiceLiteMain::WaitForAnswer(int32_t id, quint8 code, int waitMs)
{
    if (waitMs == 0)
        waitMs = 200;
    if (m_waiting || !TSerial)
        return false;
    m_waiting = true;
    m_waitId = id;
    m_waitCode = code;
    m_waitGot = false;
    m_waitCounted = 0;
    xbee_port *link = TSerial->Link();
    int turns = 0;
    int counted = 0;
    // Ends on the answer, after waitMs turns without a frame of this unit, or at its 20th frame of
    // another type. As such a frame starts the count of turns over, a wait of 200 can grow to 20
    // times 200 turns at worst.
    while (!m_waitGot && m_waitCounted < FrameExamineLimit) {
        bool moved = false;
        while (!m_waitGot &&
               (link->rx_state == XBEE_RX_COMPLETE || (link->bytes_available && link->bytes_available()))) {
            if (!xbee_poll(link))
                break;
            moved = true;
        }
        if (m_waitGot)
            break;
        if (m_waitCounted != counted) {
            // Another answer of the unit: the next frame gets a wait of its own.
            counted = m_waitCounted;
            turns = 0;
            continue;
        }
        if (++turns >= waitMs)
            break;
        // After traffic the next turn follows at once, so that bytes already waiting in the port
        // are not held up.
        if (!moved)
            WaitMSec(1);
    }
    m_waiting = false;
    return m_waitGot;
}

// The first send gets two waits of 200 before the message is repeated, and the repeat gets
// lastWaitMs. With 1000 there, a silent unit costs about 1.4 seconds.
bool TServiceLiteMain::requestTwice(int32_t id, quint8 code, int lastWaitMs)
{
    SendToUnit(id, code);
    if (WaitForAnswer(id, code, 200) || WaitForAnswer(id, code, 200))
        return true;
    SendToUnit(id, code);
    return WaitForAnswer(id, code, lastWaitMs);
}

// Hands over one record in chunks and then has it programmed at its address. Either step counts as
// done only if the answer carries a second byte of 0 and repeats the offset or address that was
// sent. False means a cancel or a missing answer, and the caller then starts the record again.
bool TServiceLiteMain::ProgramRecord(quint16 address, int length, const quint8 *data)
{
    const QByteArray stored = bytes(data, length);
    const QList<TUnitFirmwareWriter::Chunk> chunks = TUnitFirmwareWriter::ChunksToSend(stored);
    // A record of erased bytes is neither downloaded nor programmed.
    if (chunks.isEmpty())
        return true;
    for (const TUnitFirmwareWriter::Chunk &c : chunks) {
        // The offset travels encoded and the answer is decoded before the comparison with
        // c.offset, so a late answer to another chunk is not taken for this one.
        const quint16 offset = clEncrypt::Encode16(quint16(c.offset));
        const QByteArray payload = le16(offset) + stored.mid(c.offset, c.length);
        for (int tries = 0;; ++tries) {
            if (m_cancel)
                return false;
            if (tries >= ChunkTries)
                return false;
            SendToUnit(m_bootId, MSG_BOOT_DOWNLOAD_FLASH, payload);
            if (WaitForAnswer(m_bootId, MSG_BOOT_DOWNLOAD_FLASH, 200) && m_answerSecond == 0 && m_answerLength >= 2 &&
                clEncrypt::Decode16(m_answerValue) == c.offset)
                break;
        }
    }
    // The address is sent in the form the file stores it, without Encode16, and the answer is
    // compared in that same form.
    SendToUnit(m_bootId, MSG_BOOT_PROGRAM_FLASH, le16(address));
    return WaitForAnswer(m_bootId, MSG_BOOT_PROGRAM_FLASH, 1000) && m_answerSecond == 0 && m_answerLength >= 2 &&
           m_answerValue == address;
}

// The bar is a widget laid over the Version cell and made at first use; the cell's text stays
// beneath it and shows again after clearRowProgress. A row below 1, as FindUnitRow gives for a
// unit that has left the list, is ignored.
void TServiceLiteMain::setRowProgress(int row, int percent, const QString &text)
{
    if (row < 1)
        return;
    auto *bar = qobject_cast<QProgressBar *>(StringGridUnits->cellWidget(row, ColVersion));
    if (!bar) {
        bar = new QProgressBar();
        bar->setRange(0, 100);
        bar->setStyleSheet(QStringLiteral("QProgressBar { background: silver; } "
                                          "QProgressBar::chunk { background: lime; }"));
        StringGridUnits->setCellWidget(row, ColVersion, bar);
    }
    bar->setValue(percent);
    bar->setFormat(text.isEmpty() ? QStringLiteral("%p%") : text);
}

void TServiceLiteMain::clearRowProgress(int row)
{
    if (StringGridUnits->cellWidget(row, ColVersion))
        StringGridUnits->removeCellWidget(row, ColVersion);
}

// In a quiet run only the first line of the text is logged and no box stops the run. What the user
// still has to know is gathered by strandedError in programUnit.
void TServiceLiteMain::bootError(const QString &text, bool quiet)
{
    qCInfo(lcService).noquote() << "unit" << m_bootId << text.split(QLatin1Char('\n')).first();
    if (!quiet)
        errorBox(text, this);
}

// Takes one unit through type check, file, battery, reboot, bootloader version, erase, records and
// restart, in that order. True means go on with the next unit, even if this one was refused or
// failed. False, with cancelRun set, ends the whole run.
bool TServiceLiteMain::programUnit(int row, bool quiet, bool &cancelRun)
{
    const int32_t id = StringGridUnits->Cells(ColSerial, row).toInt();
    const QString saved = StringGridUnits->Cells(ColVersion, row);
    m_bootId = id;
    // Once the unit was told to reboot it may sit in its bootloader: a
    // failure from then on is never passed over in silence. Before its
    // flash is erased it is sent back to its application; after, its row
    // says "Boot" rather than a firmware it no longer holds.
    bool rebooted = false;
    // Set just before the erase goes out and cleared after the last record is written. By it
    // unitDone decides whether the row gets its old version text back or "Boot".
    bool erasing = false;
    auto unitDone = [&] {
        const int now = FindUnitRow(id);
        if (now > 0) {
            clearRowProgress(now);
            StringGridUnits->SetCells(ColVersion, now, erasing ? QStringLiteral("Boot") : saved);
        }
    };
    // Does nothing for a unit this run did not reboot, so one found in its bootloader stays there.
    // The second message has the unit announce itself again once its application runs.
    auto backToApplication = [&] {
        if (!rebooted)
            return;
        SendToUnit(id, MSG_BOOT_REBOOT);
        SendToUnit(id, MSG_ARE_YOU_THERE);
    };
    auto strandedError = [&](const QString &text) {
        m_stranded.append(QStringLiteral("%1 (%2)").arg(id).arg(text));
        bootError(text + QStringLiteral("\n\nUnit serial number ") + QString::number(id), quiet);
    };
    const QString type = StringGridUnits->Cells(ColType, row);
    // A row reading "Boot" may have no known type name, so the check is left out for it, as it is
    // for a file whose type is unknown.
    if (!CheckBoxSkipType->isChecked() && m_fileTypeKnown && saved != QLatin1String("Boot")) {
        const int unitType = ServiceUnitTypeIndex(type);
        const int version = m_rows.at(row - 1).unit.version;
        if (unitType < 0 || !TUnitFirmwareWriter::IsTypeAccepted(m_fileType, unitType, version)) {
            bootError(QStringLiteral("Wrong unit type"), quiet);
            return true;
        }
    }
    TFirmwareImage image;
    // The same file serves all selected units, so if it cannot be read the whole run ends and not
    // just this unit.
    if (!readImage(image)) {
        cancelRun = true;
        return false;
    }
    // Rows can move during the waits (a unit leaves, the list is trimmed): each write finds its row again.
    auto showState = [&](const QString &text) {
        const int now = FindUnitRow(id);
        if (now > 0)
            StringGridUnits->SetCells(ColVersion, now, text);
    };
    showState(QStringLiteral("Loading..."));
    // Read before the waits, while row still points at this unit. The message below shows this
    // percentage, although the limit is tested on the raw reading.
    const QString batteryCell = StringGridUnits->Cells(ColBattery, row);
    // Asked first, because a unit already in its bootloader answers this and then needs neither
    // the battery check nor the reboot.
    bool inBoot = requestTwice(id, MSG_BOOT_VERSION, 1000);
    if (!inBoot) {
        if (!requestTwice(id, MSG_VERSION, 1000)) {
            bootError(QStringLiteral("Unit not found"), quiet);
            unitDone();
            return true;
        }
        if (requestTwice(id, MSG_BATTERY_VOLTAGE, 200)) {
            const int limit = BatteryLimit(type);
            if (!CheckBoxSkipBattery->isChecked() && limit >= 0 && int(m_answerValue) < limit) {
                bootError(QStringLiteral("Unit serial number ") + QString::number(id) +
                              QStringLiteral("\nBattery level (") + batteryCell +
                              QStringLiteral(") too low.\n\nReplace this unit's batteries before attempting to "
                                             "bootload."),
                          quiet);
                unitDone();
                return true;
            }
            // Reboot has no answer of its own: the application restarts
            // into the bootloader, and only the Boot Version below tells
            // whether it got there.
            requestTwice(id, MSG_REBOOT, 200);
            rebooted = true;
        }
        // Gives the unit a second to restart before the first question. If that goes unanswered,
        // another second passes and requestTwice asks up to two more times.
        WaitMSec(1000);
        SendToUnit(id, MSG_BOOT_VERSION);
        if (!WaitForAnswer(id, MSG_BOOT_VERSION, 200)) {
            WaitMSec(1000);
            if (!requestTwice(id, MSG_BOOT_VERSION, 1000)) {
                if (rebooted)
                    strandedError(QStringLiteral("Couldn't get bootloader version"));
                else
                    bootError(QStringLiteral("Couldn't get bootloader version"), quiet);
                backToApplication();
                unitDone();
                return true;
            }
        }
    }
    // m_answerValue still holds the answer to MSG_BOOT_VERSION, whichever of the requests above
    // brought it; another wait placed in between would overwrite it. Nothing has been erased up to
    // here, so a unit this run rebooted can be sent back to its application.
    if (m_answerValue != WantedBootloaderVersion) {
        bootError(QStringLiteral("Wrong bootloader version"), quiet);
        backToApplication();
        unitDone();
        return true;
    }
    // Set before the command goes out: even if the answer is lost the flash may be empty, and the
    // old version text must not return to the row.
    erasing = true;
    showState(QStringLiteral("Erasing..."));
    SendToUnit(id, MSG_BOOT_ERASE_FLASH);
    // The erase gets the longest waits: up to 3 seconds after the first request and 4 after the
    // second, so about 7 for a silent unit.
    bool erased = WaitForAnswer(id, MSG_BOOT_ERASE_FLASH, 2000) || WaitForAnswer(id, MSG_BOOT_ERASE_FLASH, 1000);
    if (!erased && !m_cancel) {
        SendToUnit(id, MSG_BOOT_ERASE_FLASH);
        erased = WaitForAnswer(id, MSG_BOOT_ERASE_FLASH, 3000) || WaitForAnswer(id, MSG_BOOT_ERASE_FLASH, 1000);
    }
    if (!erased || m_cancel) {
        if (!m_cancel)
            strandedError(QStringLiteral("Erase failed"));
        unitDone();
        // A failed erase lets the run go on with the next unit, while a cancel ends it.
        cancelRun = m_cancel;
        return !m_cancel;
    }
    bool written = true;
    for (int n = 0; n < image.records.size() && !m_cancel; ++n) {
        const int now = FindUnitRow(id);
        if (now > 0)
            setRowProgress(now, TUnitFirmwareWriter::ProgressPercent(n, image.countedRecords));
        const TFirmwareImage::Record &record = image.records.at(n);
        bool ok = false;
        // The number of rounds has no limit. ProgramRecord gives up after 20 sends of one chunk,
        // and the record then starts over from its first chunk until it succeeds or Cancel is
        // clicked.
        while (!ok && !m_cancel) {
            ok = ProgramRecord(record.storedAddress, int(record.stored.size()),
                               reinterpret_cast<const quint8 *>(record.stored.constData()));
            // The record is tried again until the unit answers or the user
            // cancels; its row says meanwhile that the unit is silent.
            if (!ok && !m_cancel)
                setRowProgress(FindUnitRow(id), TUnitFirmwareWriter::ProgressPercent(n, image.countedRecords),
                               QStringLiteral("No answer - retrying"));
        }
        written = ok;
    }
    if (written && !m_cancel) {
        const int now = FindUnitRow(id);
        if (now > 0) {
            clearRowProgress(now);
            StringGridUnits->SetCells(ColVersion, now, QString());
        }
        // Sends the unit back to its application and asks it to announce itself; that announcement
        // brings the new version into the row by way of AddUnitRow. With erasing cleared below,
        // unitDone does not mark the row "Boot".
        SendToUnit(id, MSG_BOOT_REBOOT);
        SendToUnit(id, MSG_ARE_YOU_THERE);
        erasing = false;
        qCInfo(lcService) << "unit" << id << "programmed";
    } else if (!m_cancel) {
        strandedError(QStringLiteral("Flash programming failed"));
    }
    unitDone();
    cancelRun = m_cancel;
    return !m_cancel;
}

// Programs the selected units one after another. The window is locked and normal reception stopped
// before anything is checked, and EndBootload at the end undoes both, whether units were written
// or the run was refused.
void TServiceLiteMain::ButtonProgramClick()
{
    if (m_bootloading)
        return;
    QList<int> rows;
    // The selection holds one index per column, so a row would come up once for each of them; the
    // test on rows keeps the first. Sorting then puts the units in list order.
    for (const QModelIndex &index : StringGridUnits->selectionModel()->selectedIndexes())
        if (index.row() >= 1 && index.row() <= m_rows.size() && !rows.contains(index.row()))
            rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    // Serial numbers are kept instead of rows, because rows can move while earlier units are being
    // written. Each number is looked up again when its turn comes, and a unit that has left the
    // list by then is skipped.
    QList<int32_t> selected;
    for (int row : rows)
        selected.append(StringGridUnits->Cells(ColSerial, row).toInt());
    BeginBootload();
    if (TSerial)
        TSerial->StopReceive();
    // With two or more units selected, a unit that fails is logged and does not hold up the others
    // behind an error box.
    const bool quiet = selected.size() > 1;
    m_stranded.clear();
    qCInfo(lcService) << "program" << selected;
    auto refuse = [this](const QString &text) {
        qCInfo(lcService).noquote() << "program refused:" << text;
        errorBox(text, this);
    };
    if (!IsPortOpen()) {
        refuse(QStringLiteral("Comm port not open"));
    } else if (!m_fileLoaded && (ButtonLoadClick(), !m_fileLoaded)) {
        // Reached when the file dialog, opened by the condition above, has still left no file
        // loaded.
        refuse(QStringLiteral("No firmware file loaded"));
    } else if (m_rows.isEmpty()) {
        refuse(QStringLiteral("No units connected"));
    } else {
        for (int32_t id : selected) {
            int row = -1;
            for (int r = 1; r <= m_rows.size(); ++r)
                if (StringGridUnits->Cells(ColSerial, r) == QString::number(id))
                    row = r;
            if (row < 0)
                continue;
            bool cancelRun = false;
            if (!programUnit(row, quiet, cancelRun) || cancelRun)
                break;
        }
        // A quiet run still names every unit it may have left in its bootloader.
        if (quiet && !m_stranded.isEmpty())
            errorBox(QStringLiteral("These units may be left in their bootloader:\n\n") +
                         m_stranded.join(QLatin1Char('\n')),
                     this);
    }
    EndBootload();
    paintVersionColours();
}

// Replaces the user's selection with the rows whose firmware is older than the file and then takes
// the same path as Program. In multi-selection mode each selectRow adds to the rows already
// chosen.
void TServiceLiteMain::ButtonProgramAllClick()
{
    StringGridUnits->clearSelection();
    for (int row = 1; row <= m_rows.size(); ++row)
        if (CompareUnitFirmware(row) == 1)
            StringGridUnits->selectRow(row);
    ButtonProgramClick();
}

void TServiceLiteMain::RecoverUSBUnit1Click()
{
    DisableControls();
    if (TSerial && !IsPortOpen()) {
        TSerial->SelectRadioPort();
        if (!IsPortOpen()) {
            EnableControls();
            return;
        }
        m_commPort = TSerial->GetPortNumber();
        RegistryWriteInteger(ProductionKey, QStringLiteral("Comm Port"), m_commPort);
        installHooks();
    }
    for (int i = 0; i < 2; ++i) {
        SendToUnit(UNIT_SERIAL_HUB, MSG_ARE_YOU_THERE);
        QCoreApplication::processEvents();
    }
    for (int i = 0; i < 3; ++i) {
        SendToUnit(UNIT_SERIAL_HUB, MSG_BOOT_ID);
        QCoreApplication::processEvents();
    }
    EnableControls();
    ButtonProgramAllClick();
}

void TServiceLiteMain::ButtonDownloadClick()
{
    // The download window is built once and kept; its constructor stores it in the global used
    // below. Showing it clears the previous result, so an empty path means that nothing was
    // fetched this time.
    if (!ServiceLiteDownload)
        new TServiceLiteDownload(this);
    ServiceLiteDownload->exec();
    const QString result = ServiceLiteDownload->Result();
    if (!result.isEmpty()) {
        EditFile->setText(result);
        LoadFirmwareFile(result);
    }
}

// ---- production numbering ----

void TServiceLiteMain::CheckBoxAutoSetProductionClick()
{
    if (ServiceLiteSetProduction && ServiceLiteSetProduction->IsRunning())
        return;
    m_autoSet = CheckBoxAutoSetProduction->isChecked();
    RegistryWriteBool(ProductionKey, QStringLiteral("Automatically Set Next Value"), m_autoSet);
}

// Stores the number at each key press. Text that is not a whole number counts as 1000, and
// EditAutoSetProductionExit later writes the value in use back into the field, so "12a" ends up as
// 1000. While a numbering dialog runs, nothing is stored.
void TServiceLiteMain::EditAutoSetProductionChange()
{
    if (ServiceLiteSetProduction && ServiceLiteSetProduction->IsRunning())
        return;
    bool ok = false;
    const int value = EditAutoSetProduction->text().toInt(&ok);
    m_nextValue = ok ? value : 1000;
    RegistryWriteInteger(ProductionKey, QStringLiteral("Next Value"), m_nextValue);
}

void TServiceLiteMain::EditAutoSetProductionExit()
{
    EditAutoSetProduction->setText(QString::number(m_nextValue));
}

// One dialog serves both the first numbering and the renumbering. Its constructor has to store it
// in the global, which is used right after. Send is set at each use, so messages go out through
// the window that asked.
static TServiceLiteSetProduction *productionDialog(TServiceLiteMain *owner)
{
    if (!ServiceLiteSetProduction)
        new TServiceLiteSetProduction(owner);
    ServiceLiteSetProduction->Send = [owner](int32_t id, quint8 code, const QByteArray &payload) {
        return owner->SendToUnit(id, code, payload);
    };
    return ServiceLiteSetProduction;
}

// Gives the next number to a unit that reported 0. The counter moves on only when the dialog was
// accepted: with 1000 in the field the unit becomes 1000 and 1001 is stored, while a failed
// attempt leaves 1000 for the next unit.
void TServiceLiteMain::TimerSetDefaultProductionTimer()
{
    TServiceLiteSetProduction *dialog = productionDialog(this);
    if (dialog->IsRunning())
        return;
    const int32_t number = m_nextValue;
    dialog->CurrentId = 0;
    dialog->NewNumber = number;
    dialog->UnitType = m_pendingType;
    if (dialog->Run() != QDialog::Accepted)
        return;
    // Addressed to the new number, so the unit announces itself again and gets the row that
    // AddUnitRow withheld from number 0.
    SendToUnit(number, MSG_ARE_YOU_THERE);
    m_nextValue = number + 1;
    RegistryWriteInteger(ProductionKey, QStringLiteral("Next Value"), m_nextValue);
    EditAutoSetProduction->setText(QString::number(m_nextValue));
}

void TServiceLiteMain::StringGridUnitsEditCellDone()
{
    if (!m_editing)
        return;
    // Lets announcements and readings into the list again. This and the return to selecting whole
    // rows come before the checks, so they happen whatever was typed.
    m_editing = false;
    StringGridUnits->setSelectionBehavior(QAbstractItemView::SelectRows);
    const int row = m_editRow;
    if (row < 1 || row > m_rows.size() || (ServiceLiteSetProduction && ServiceLiteSetProduction->IsRunning()))
        return;
    const int32_t number = StringGridUnits->Cells(ColSerial, row).toInt();
    UnitRow &r = m_rows[row - 1];
    // Only the renumber record takes the typed number. unit.serial keeps the old one until the
    // dialog succeeds, and FindUnitRow finds the row under either.
    r.renumber.serial = number;
    if (number != r.unit.serial) {
        m_renumberOld = r.unit.serial;
        m_renumberNew = number;
        TimerSetProduction->start();
    }
}

void TServiceLiteMain::TimerSetProductionTimer()
{
    TServiceLiteSetProduction *dialog = productionDialog(this);
    if (dialog->IsRunning())
        return;
    dialog->CurrentId = m_renumberOld;
    dialog->NewNumber = m_renumberNew;
    dialog->UnitType = m_editType;
    // Success moves the record to the new number, along with the gate's place in the test bed.
    if (dialog->Run() == QDialog::Accepted) {
        for (UnitRow &r : m_rows)
            if (r.unit.serial == m_renumberOld)
                r.unit.serial = m_renumberNew;
        if (m_advanced && (m_editType == UNIT_TYPE_GATE))
            TestBed->RenumberedGate(m_renumberOld, m_renumberNew);
    }
    // Sent after a failure too: the units announce the numbers they really have, and AddUnitRow
    // writes those into the Serial cells in place of what was typed.
    sendGlobal(0, MSG_ARE_YOU_THERE);
}

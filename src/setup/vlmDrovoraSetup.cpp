/*
 * Builds the setup screen and controls how the program moves between it, the race screen and the
 * other screens of its hub. The constructor creates widgets and timers once; FormShow then reloads
 * the stored settings into the controls and starts the unit timers on each show made by the
 * program. A hub choice either stores a race type in TRegForm or opens another screen, which comes
 * back through ReturnToSetup. Leaving for a race or another screen stops the unit timers, and
 * closing first asks the user and then turns the units off. The radio services reach whichever
 * form exists through the link object at the end.
 */
#include "setup/vlmDrovoraSetup.h"

#include "core/IndicatorRight.h"
#include "core/ProgramMainWindow.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/ShownTimer.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "external/vlmImport.h"
#include "external/vlmKTB201D.h"
#include "external/vlmKTB301D.h"
#include "maintenance/RemoteAudioConfigForm.h"
#include "maintenance/ServiceLiteForm.h"
#include "maintenance/vlmUpdate.h"
#include "platform/DialogGateway.h"
#include "platform/RegistryStore.h"
#include "race/RaceHubExchanges.h"
#include "racescreen/vlmDrovora.h"
#include "radio/RadioScreenLinks.h"
#include "radio/UnitDataSyncTest.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/vlmSharedRace.h"
#include "rfid/vlmAcceleration.h"
#include "rfid/vlmStadiumMain.h"
#include "savedevents/vlmDrovoraSavedEvents.h"
#include "settings/SettingsPeripherals.h"
#include "settings/vlmSettings.h"
#include "setup/PeripheralPanel.h"
#include "setup/SetupHubPanel.h"
#include "setup/SetupLaneModel.h"
#include "setup/SetupLanePanel.h"
#include "setup/SetupStartDevicePanel.h"
#include "setup/SetupSystemButtons.h"
#include "setup/SetupTourPanel.h"
#include "setup/vlmBarcodes.h"
#include "stations/vlmDrovoraCheckIn.h"
#include "stations/vlmDrovoraCheckInFinish.h"
#include "stations/vlmDrovoraStartLine.h"
#include "web/vlmStatistics.h"
#include "web/vlmWeb.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <vector>

// The threshold is warning, so the info message written when the race screen opens appears only if
// logging rules enable it.
Q_LOGGING_CATEGORY(lcSetup, "velmora.setup", QtWarningMsg)

TvlmDrovoraSetupForm *vlmDrovoraSetupForm = nullptr;

// An entry's position is the number ComboBoxEventsChange switches on, so the order must match its
// cases: "Start Line" stands at 9 and case 9 opens the start line screen. Entries 0 to 5 are race
// types, 6 to 17 are screens.
const std::array<const char *, 18> SetupHubCaptions{
    "Sprints",  "Pack",         "RFID",         "Checkpoint", "Lanes",    "Split Sprints",
    "Stadium",  "Acceleration", "Saved Events", "Start Line", "Check In", "Check In Finish",
    "Barcodes", "File Reader",  "KTB 201",      "KTB 301",    "Service",  "Remote Audio"};

// Milliseconds, paired by position with the texts that follow: index 3 is 30000 and "30 seconds".
// A value added to one array needs its partner in the other.
const std::array<int, 7> RFIDSerialTimeoutValues{10000, 15000, 20000, 30000, 60000, 120000, 300000};
const std::array<const char *, 7> RFIDSerialTimeoutTexts{"10 seconds", "15 seconds", "20 seconds", "30 seconds",
                                                         "1 minute",   "2 minutes",  "5 minutes"};

// Finds the list position of a stored time-out: 20000 gives 2. A value that is not in the table,
// such as 25000, gives 0, the entry for 10 seconds.
int RFIDSerialTimeoutItem(int milliseconds)
{
    for (int n = 0; n < int(RFIDSerialTimeoutValues.size()); ++n) {
        if (RFIDSerialTimeoutValues[size_t(n)] == milliseconds)
            return n;
    }
    return 0;
}

// Turns a stored race layout into its hub entry, the reverse of the cases in ComboBoxEventsChange.
// The numbers differ: layout 2 is entry 4 and layout 4 is entry 5. Layout 3 has two entries, told
// apart by the checkpoint flag, which the other layouts ignore. An unknown layout gives -1, which
// the caller has to handle.
int HubItemForRaceType(int raceType, bool checkpoint)
{
    switch (raceType) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 4;
    case 3:
        return checkpoint ? 3 : 2;
    case 4:
        return 5;
    default:
        return -1;
    }
}

// Called by a screen opened from the hub when it is done, with the setup form it was given as
// data. Showing the form runs FormShow, which starts the unit timers again. The acceleration flag
// is cleared whichever screen comes back.
void ReturnToSetup(void *screen)
{
    AccelerationRouting = false;
    if (auto *w = static_cast<QWidget *>(screen))
        w->show();
}

namespace {

// Without the settings form the race type counts as 0, the sprint layout.
int raceType()
{
    return TRegForm ? TRegForm->RFIDLayout : 0;
}

// The owner deletes the timer. It repeats until stopped, and with `enabled` it runs from
// construction on, before the screen has been shown.
QTimer *makeTimer(QObject *owner, int interval, bool enabled)
{
    auto *t = new QTimer(owner);
    t->setInterval(interval);
    if (enabled)
        t->start();
    return t;
}

// The update template: a small orange disc with an arrow.
QPixmap updatePicture()
{
    QPixmap pixmap(32, 32);
    // A new pixmap has undefined content, so it is cleared before drawing; the corners around the
    // disc stay transparent.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 165, 0));
    p.drawEllipse(1, 1, 30, 30);
    p.setBrush(Qt::white);
    const QPointF arrow[] = {{16, 6}, {25, 17}, {19, 17}, {19, 26}, {13, 26}, {13, 17}, {7, 17}};
    p.drawPolygon(arrow, 7);
    return pixmap;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction

TvlmDrovoraSetupForm::TvlmDrovoraSetupForm(QWidget *parent) : QWidget(parent)
{
    // The window comes first: buildTimers connects two of its timers directly to the balloons
    // created there.
    buildWindow();
    buildTimers();
    bindUnitControls();
    bindOptionControls();
    IndicatorLane = 1;
    // FormShow uses this to maximise the window and start TimerStartup on the first show only.
    FirstShow = true;
    LoadingOptions = false;
    AppUpdateBlinks = 0;
    UpdateCheckBusy = false;
    // Once the main window has closed the program is ending: the windows
    // Qt closes on the way out close without asking again.
    if (vlmDrovoraSplashForm)
        connect(vlmDrovoraSplashForm, &TProgramMainWindow::MainWindowClosed, this, [this] { m_exitDecided = true; });
    // A quit that does not go through the main window's closing also has to end the questions, so
    // both signals set the flag.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_exitDecided = true; });
    // The first form made becomes the global one that the radio link asks; a later form does not
    // replace it.
    if (!vlmDrovoraSetupForm)
        vlmDrovoraSetupForm = this;
}

TvlmDrovoraSetupForm::~TvlmDrovoraSetupForm()
{
    // Cleared only by the form it points to, so destroying another instance does not cut off the
    // one in use.
    if (vlmDrovoraSetupForm == this)
        vlmDrovoraSetupForm = nullptr;
}

void TvlmDrovoraSetupForm::buildWindow()
{
    setObjectName(QStringLiteral("vlmDrovoraSetupForm"));
    setWindowTitle(QStringLiteral("Setup"));
    // There is no system title bar; PanelSystemButtons and the application-wide event filter
    // installed below take over its work.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setMinimumSize(1000, 700);
    resize(1000, 700);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);
    // With tracking on, mouse moves over the form arrive even when no button is pressed.
    setMouseTracking(true);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    LabelTitle = new QLabel(QStringLiteral("Setup"), this);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    QFont titleFont = LabelTitle->font();
    titleFont.setPointSize(20);
    titleFont.setBold(true);
    LabelTitle->setFont(titleFont);
    LabelTitle->setStyleSheet(QStringLiteral("color: rgb(21, 99, 156);"));
    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    PanelSetupTabs = new TSetupHubPanel(this);
    connect(PanelSetupTabs, &TSetupHubPanel::EntryChosen, this, &TvlmDrovoraSetupForm::ComboBoxEventsChange);

    ButtonRace = new QPushButton(QStringLiteral("Go Race"), this);
    ButtonRace->setObjectName(QStringLiteral("ButtonRace"));
    QFont raceFont = ButtonRace->font();
    raceFont.setPointSize(16);
    raceFont.setBold(true);
    ButtonRace->setFont(raceFont);
    ButtonRace->setStyleSheet(QStringLiteral("QPushButton { background: rgb(60, 170, 60); color: white; "
                                             "border-radius: 6px; padding: 6px 18px; }"));
    connect(ButtonRace, &QPushButton::clicked, this, &TvlmDrovoraSetupForm::ButtonRaceClick);
    ImageRace = new TClickImage(this);
    ImageRace->setObjectName(QStringLiteral("ImageRace"));
    ImageRace->setFixedSize(40, 40);
    // The picture and the button run the same handler, so either one starts the race.
    connect(ImageRace, &TClickImage::OnClick, this, &TvlmDrovoraSetupForm::ButtonRaceClick);

    PanelUnits = new TSetupLanePanel(this);
    PanelStartDevices = new TSetupStartDevicePanel(this);
    PanelPeripherals = new QWidget(this);
    PanelPeripherals->setObjectName(QStringLiteral("PanelPeripherals"));
    auto *scroll = new QScrollArea(PanelPeripherals);
    scroll->setObjectName(QStringLiteral("ScrollAreaPeripherals"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    ScrollBoxPeripherals = new TPeripheralPanel(true);
    // The panel was created without a parent; setWidget makes the scroll area its owner.
    scroll->setWidget(ScrollBoxPeripherals);
    PanelSystemButtons = new TSetupSystemButtons(this);
    connect(PanelSystemButtons, &TSetupSystemButtons::CloseClicked, this, &TvlmDrovoraSetupForm::ButtonCloseClick);
    connect(PanelSystemButtons, &TSetupSystemButtons::MaximizeClicked, this,
            &TvlmDrovoraSetupForm::ButtonMaximizeClick);
    connect(PanelSystemButtons, &TSetupSystemButtons::MinimizeClicked, this,
            &TvlmDrovoraSetupForm::ButtonMinimizeClick);
    connect(PanelSystemButtons, &TSetupSystemButtons::SettingsClicked, this,
            &TvlmDrovoraSetupForm::ButtonSettingsClick);
    connect(PanelSystemButtons, &TSetupSystemButtons::HelpClicked, this, &TvlmDrovoraSetupForm::ButtonHelpClick);
    connect(PanelSystemButtons, &TSetupSystemButtons::ButtonPressed, this, &TvlmDrovoraSetupForm::DefaultMouseDown);

    ImageUpdate = new TClickImage(this);
    ImageUpdate->setObjectName(QStringLiteral("ImageUpdate"));
    ImageUpdate->setPixmap(updatePicture());
    ImageUpdate->hide();
    // The blinking picture beside the version opens the program's update window.
    connect(ImageUpdate, &TClickImage::OnClick, this, [] {
        if (vlmUpdateForm)
            vlmUpdateForm->ShowUpdateDialog();
    });
    // The lane, gun and hub update buttons reuse this picture, so ImageUpdate must have its pixmap
    // before these calls.
    PanelUnits->SetUpdatePicture(ImageUpdate->pixmap());
    PanelStartDevices->SetUpdatePicture(ImageUpdate->pixmap());
    PanelSystemButtons->HubUpdateButton->setPixmap(
        ImageUpdate->pixmap().scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // Gathers the update buttons of the lanes, the guns and the hub so that one handler serves
    // them all.
    std::vector<TClickImage *> updateButtons(PanelUnits->LaneUpdateButtons.begin(),
                                             PanelUnits->LaneUpdateButtons.end());
    updateButtons.insert(updateButtons.end(), PanelStartDevices->GunUpdateButtons.begin(),
                         PanelStartDevices->GunUpdateButtons.end());
    updateButtons.push_back(PanelSystemButtons->HubUpdateButton);
    // The pointer is captured by value, so each connection passes on its own button and the
    // handler can tell which unit is meant.
    for (TClickImage *b : updateButtons)
        connect(b, &TClickImage::OnClick, this, [this, b] { ButtonUpdateClick(b); });

    // This label and the alignment messages below start hidden and are given the same place by
    // ArrangeLayout.
    LabelDefaultUnitConnected = new QLabel(this);
    LabelDefaultUnitConnected->setObjectName(QStringLiteral("LabelDefaultUnitConnected"));
    LabelDefaultUnitConnected->setWordWrap(true);
    LabelDefaultUnitConnected->hide();
    LabelNonLockedUnitConnected = new QLabel(this);
    LabelNonLockedUnitConnected->setObjectName(QStringLiteral("LabelNonLockedUnitConnected"));
    LabelNonLockedUnitConnected->setWordWrap(true);
    LabelNonLockedUnitConnected->hide();
    LabelAlignmentWarning = new QLabel(this);
    LabelAlignmentWarning->setObjectName(QStringLiteral("LabelAlignmentWarning"));
    LabelAlignmentWarning->setText(QStringLiteral(
        "Your gates do not seem to be aligned properly, have you got the base arrows pointing in the right direction?  "
        "Check your gates orientation or try changing the Base Arrow direction by clicking the arrow to the left of "
        "the gate icons above."));
    LabelAlignmentWarning->setWordWrap(true);
    LabelAlignmentWarning->setStyleSheet(QStringLiteral("color: rgb(208, 48, 48);"));
    LabelAlignmentWarning->hide();
    LabelAlignmentSwap = new QLabel(this);
    LabelAlignmentSwap->setObjectName(QStringLiteral("LabelAlignmentSwap"));
    LabelAlignmentSwap->setText(QStringLiteral(
        "Your gates do not seem to be aligned properly, attemping to swap alignment direction  to see if your gates "
        "are setup with the base arrow pointing a different direction."));
    LabelAlignmentSwap->setWordWrap(true);
    LabelAlignmentSwap->hide();
    // The tool tip flag makes the balloon a small window of its own. It can reach beyond the
    // form's edges and takes screen coordinates, yet it is still deleted with the form.
    WarningBalloon = new QLabel(this, Qt::ToolTip);
    WarningBalloon->setObjectName(QStringLiteral("WarningBalloon"));
    WarningBalloon->setStyleSheet(
        QStringLiteral("background: rgb(255, 255, 225); border: 1px solid rgb(120, 120, 120); padding: 4px;"));
    WarningBalloon->hide();
    PanelUSBVersionWarning = new QWidget(this);
    PanelUSBVersionWarning->setObjectName(QStringLiteral("PanelUSBVersionWarning"));
    PanelUSBVersionWarning->setStyleSheet(QStringLiteral("background: rgb(255, 235, 200);"));
    LabelUSBVersionWarning = new QLabel(PanelUSBVersionWarning);
    LabelUSBVersionWarning->setObjectName(QStringLiteral("LabelUSBVersionWarning"));
    LabelUSBVersionWarning->setWordWrap(true);
    PanelUSBVersionWarning->hide();
    // Has the same size as ImageRace and is moved onto it by ArrangeLayout, so it covers that
    // picture when shown.
    SmallUnitDisabled = new TClickImage(this);
    SmallUnitDisabled->setObjectName(QStringLiteral("SmallUnitDisabled"));
    SmallUnitDisabled->setPixmap(PanelUnits->DisabledPicture.scaled(40, 40));
    SmallUnitDisabled->setFixedSize(40, 40);
    SmallUnitDisabled->hide();
    LaneDataBalloon = new QLabel(this, Qt::ToolTip);
    LaneDataBalloon->setObjectName(QStringLiteral("LaneDataBalloon"));
    LaneDataBalloon->setStyleSheet(
        QStringLiteral("background: rgb(255, 255, 225); border: 1px solid rgb(120, 120, 120); padding: 4px;"));
    LaneDataBalloon->hide();
    UpdateBalloon = new QLabel(this, Qt::ToolTip);
    UpdateBalloon->setObjectName(QStringLiteral("UpdateBalloon"));
    UpdateBalloon->setStyleSheet(
        QStringLiteral("background: rgb(255, 255, 225); border: 1px solid rgb(120, 120, 120); padding: 4px;"));
    UpdateBalloon->hide();

    // The first-run tour lies over everything while it runs.
    Panel = new TSetupTourPanel(this);
    connect(Panel, &TSetupTourPanel::Clicked, this, &TvlmDrovoraSetupForm::PanelClick);
    connect(Panel, &TSetupTourPanel::TabClicked, this, &TvlmDrovoraSetupForm::ShowTabClick);
    connect(Panel, &TSetupTourPanel::SkipClicked, this, &TvlmDrovoraSetupForm::LabelSkipClick);
    // The copies act through the real combos' handlers, which read the real
    // combos: a change on a copy only redraws.
    connect(Panel->ComboBoxNumberOfLanes2, &QComboBox::activated, this, [this](int) { ComboBoxNumberOfLanesChange(); });
    // QComboBox sends `activated` only for a choice made by the user, so setting the copies from
    // code does not run the handlers.
    connect(Panel->ComboBoxStartLane2, &QComboBox::activated, this, [this](int) { ComboBoxStartLaneChange(); });
    // The form sees every key first, and the title area's presses move the
    // window. One application-wide filter: a filter on the title widgets as
    // well saw each of their events twice, so a double click maximised and
    // restored at once.
    qApp->installEventFilter(this);
    // Comes last because it positions nearly all the widgets created above.
    ArrangeLayout();
}

// Timers made with `true` tick for the life of the form, even while another screen is open, as
// StopUnitTimers leaves them alone. The others wait until FormShow or some other code starts them.
// The intervals are in milliseconds.
void TvlmDrovoraSetupForm::buildTimers()
{
    TimerHideDefaultUnitConnectedLabel = makeTimer(this, 5000, false);
    connect(TimerHideDefaultUnitConnectedLabel, &QTimer::timeout, this,
            &TvlmDrovoraSetupForm::TimerHideDefaultUnitConnectedLabelTimer);
    TimerHideNonLockedUnitConnectedLabel = makeTimer(this, 10000, false);
    connect(TimerHideNonLockedUnitConnectedLabel, &QTimer::timeout, this,
            &TvlmDrovoraSetupForm::TimerHideNonLockedUnitConnectedLabelTimer);
    TimerFlashToggle = makeTimer(this, 200, true);
    connect(TimerFlashToggle, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerFlashToggleTimer);
    AlignmentTimer = makeTimer(this, 250, false);
    connect(AlignmentTimer, &QTimer::timeout, this, &TvlmDrovoraSetupForm::AlignmentTimerTimer);
    AlignmentTimeoutTimer = makeTimer(this, 1000, false);
    connect(AlignmentTimeoutTimer, &QTimer::timeout, this, &TvlmDrovoraSetupForm::AlignmentTimeoutTimerTimer);
    TimerAlignmentWarning = makeTimer(this, 1000, false);
    connect(TimerAlignmentWarning, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerAlignmentWarningTimer);
    TimerAlignmentSwap = makeTimer(this, 100, false);
    connect(TimerAlignmentSwap, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerAlignmentSwapTimer);
    AreYouThereTimer = makeTimer(this, 5000, false);
    connect(AreYouThereTimer, &QTimer::timeout, this, &TvlmDrovoraSetupForm::AreYouThereTimerTimer);
    TimeSyncRequestTimer = makeTimer(this, 2500, false);
    connect(TimeSyncRequestTimer, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimeSyncRequestTimerTimer);
    UnitTimeSyncRequestTimer = makeTimer(this, 100, false);
    connect(UnitTimeSyncRequestTimer, &QTimer::timeout, this, &TvlmDrovoraSetupForm::UnitTimeSyncRequestTimerTimer);
    UnitBatteryRequestTimer = makeTimer(this, 100, false);
    connect(UnitBatteryRequestTimer, &QTimer::timeout, this, &TvlmDrovoraSetupForm::UnitBatteryRequestTimerTimer);
    UnitSleepRequestTimer = makeTimer(this, 100, false);
    connect(UnitSleepRequestTimer, &QTimer::timeout, this, &TvlmDrovoraSetupForm::UnitSleepRequestTimerTimer);
    SyncTimer = makeTimer(this, 50, false);
    connect(SyncTimer, &QTimer::timeout, this, &TvlmDrovoraSetupForm::SyncTimerTimer);
    TimerDisarmGuns = makeTimer(this, 200, true);
    connect(TimerDisarmGuns, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerDisarmGunsTimer);
    TimerClockUnitScan = makeTimer(this, 1000, true);
    connect(TimerClockUnitScan, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerClockUnitScanTimer);
    TimerRFIDUnitScan = makeTimer(this, 1000, true);
    connect(TimerRFIDUnitScan, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerRFIDUnitScanTimer);
    TimerAntenna = makeTimer(this, 240, false);
    RunTimerWhileShown(TimerAntenna, this); // its tick acts only while the screen shows
    TimerCheckUnitUpdate = makeTimer(this, 10, false);
    connect(TimerCheckUnitUpdate, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerCheckUnitUpdateTimer);
    TimerUpdateWarning = makeTimer(this, 1000, true);
    connect(TimerUpdateWarning, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerUpdateWarningTimer);
    TimerPortCheck = makeTimer(this, 500, false);
    connect(TimerPortCheck, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerPortCheckTimer);
    TimerConnectBlink = makeTimer(this, 500, true);
    TimerStartup = makeTimer(this, 100, false);
    connect(TimerStartup, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerStartupTimer);
    TimerSetup = makeTimer(this, 100, false);
    connect(TimerSetup, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerSetupTimer);
    TimerScreen = makeTimer(this, 100, false);
    connect(TimerScreen, &QTimer::timeout, this, &TvlmDrovoraSetupForm::TimerScreenTimer);
    // The balloon shows at once and goes after 50 s.
    BalloonHideTimer = makeTimer(this, 50000, false);
    // A single shot ends by itself, and starting it again while it runs begins the full 50 s anew,
    // so a new balloon is not hidden early by the last one's timer.
    BalloonHideTimer->setSingleShot(true);
    connect(BalloonHideTimer, &QTimer::timeout, LaneDataBalloon, &QWidget::hide);
    // The update balloon shows at once and goes after 10 s.
    UpdateBalloonHideTimer = makeTimer(this, 10000, false);
    UpdateBalloonHideTimer->setSingleShot(true);
    connect(UpdateBalloonHideTimer, &QTimer::timeout, UpdateBalloon, &QWidget::hide);
}

// ---------------------------------------------------------------------------
// Show

void TvlmDrovoraSetupForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for instance when a minimised window is
    // restored. Running FormShow then would stop races on the hub and reset the alignment state
    // although the user never left the screen.
    if (!event->spontaneous())
        FormShow();
}

void TvlmDrovoraSetupForm::FormShow()
{
    // 1-2
    if (vlmStats)
        vlmStats->AddStatistic(QStringLiteral("Begin Setup"));
    HubButtonPressed = false;
    PanelStartDevices->raise();
    // 3
    if (TRegForm && (TRegForm->RFIDCheckpointType == 0 || TRegForm->RFIDCheckpointType == 1))
        ScrollBoxPeripherals->TabControlCheckpoints->setCurrentIndex(TRegForm->RFIDCheckpointType);
    // 4-5
    PanelSystemButtons->DrawReleased();
    Active = true;
    if (FormIndicatorRight)
        FormIndicatorRight->CloseCallback = [this] { IndicatorRightClosed(); };
    LabelAlignmentSwap->setStyleSheet(QStringLiteral("color: rgb(255, 165, 0);"));
    // 6
    if (vlmDrovoraForm)
        vlmDrovoraForm->InitialiseOnce();
    // Drops the alignment pair of an earlier visit, so the check starts afresh.
    ResetAlignmentPair();
    // 7-11: names, antennas, lane triggers, unit count and time-out come from
    // the settings store when the peripheral set loads below.
    if (TRegForm) {
        // The blockers keep the controls' change signals quiet while stored values are put in;
        // otherwise the values would be handled as if the user had just entered them.
        const QSignalBlocker block1(PanelStartDevices->CheckBoxLaneTriggers);
        PanelStartDevices->CheckBoxLaneTriggers->setChecked(TRegForm->UseGunsAsTriggers);
        const QSignalBlocker block2(PanelStartDevices->ComboBoxRFIDDeviceCount);
        // Limits the stored count to the range -1 to 4: a 7 becomes 4, and -1 leaves the box with
        // nothing chosen.
        PanelStartDevices->ComboBoxRFIDDeviceCount->setCurrentIndex(qBound(-1, int(TRegForm->RFIDUnitCount), 4));
    }
    // 8: both sets of peripheral controls act through the settings screen's handlers.
    if (vlmSettingsForm) {
        vlmSettingsForm->Peripherals->BindPeripheralPanel(ScrollBoxPeripherals);
        BindAntennaBoxes(vlmSettingsForm->PeripheralPanel);
    }
    BindAntennaBoxes(ScrollBoxPeripherals);
    // 12
    if (vlmDrovoraForm) {
        // The combos are filled before the peripheral options are loaded below.
        vlmDrovoraForm->Stations->FillCheckpointCombos();
        vlmDrovoraForm->Stations->FillStartLineCombo();
    }
    // Comes before ApplyRaceTypeLayout because it replaces an unknown stored layout with 0, so the
    // screen is laid out for a valid race type.
    SelectHubItemForRaceType();
    LoadPeripheralOptions();
    ApplyRaceTypeLayout();
    // 13
    AlignmentWarningArmed = true;
    // The warning and swap state of an earlier visit is wiped: both are armed, the tick count is
    // zero, and their labels and timers are off.
    AlignmentSwapArmed = true;
    AlignmentSwapped = false;
    AlignmentTicks = 0;
    LabelAlignmentWarning->hide();
    LabelAlignmentSwap->hide();
    TimerAlignmentWarning->stop();
    TimerAlignmentSwap->stop();
    ClockDisplayPending = true;
    // 14
    for (QTimer *t : {TimerPortCheck, AlignmentTimer, AlignmentTimeoutTimer, AreYouThereTimer, UnitTimeSyncRequestTimer,
                      UnitSleepRequestTimer, UnitBatteryRequestTimer, TimerScreen, TimeSyncRequestTimer})
        t->start();
    // The shared race form has a unit timer of its own, which is started together with the ones
    // above.
    if (vlmSharedRaceForm)
        vlmSharedRaceForm->StartUnitTimer();
    // 15
    AppUpdateFlag = TvlmWebForm::ShowVersionLabel(LabelVersion);
    // The picture takes over the version label's cursor, so it has to follow the call that sets up
    // the label.
    ImageUpdate->setCursor(LabelVersion->cursor());
    PlaceUpdatePicture();
    // This runs on every show, and the unique flag keeps the slot from being connected again each
    // time, which would make it run several times for one signal. The flag works with member
    // functions, not with lambdas.
    if (vlmWebForm)
        connect(vlmWebForm, &TvlmWebForm::VersionRecordLoaded, this, &TvlmDrovoraSetupForm::WebVersionRecordLoaded,
                Qt::UniqueConnection);
    // 16
    SyncPeripheralPanels();
    // 17: a race the hub still holds is stopped, the next race first.
    if (vlmSharedRaceForm) {
        RaceHubExchanges().SendRaceStop(0, 1);
        RaceHubExchanges().SendRaceStop(0, 0);
    }
    // 18
    if (FirstShow) {
        // ButtonMaximizeClick is called only if the window is not maximised yet. On later shows
        // the window keeps the size the user left it with.
        if (!Maximised)
            ButtonMaximizeClick();
        TimerStartup->start();
        FirstShow = false;
    }
}

void TvlmDrovoraSetupForm::SelectHubItemForRaceType()
{
    if (!TRegForm)
        return;
    // An unknown layout is also corrected in the settings, not just on screen: a stored 7 gives
    // -1, so layout 0 is saved and entry 0 selected, and the two agree again.
    int item = HubItemForRaceType(TRegForm->RFIDLayout, TRegForm->UseRFIDRaceScreenAsCheckpoint);
    if (item < 0) {
        TRegForm->SetRFIDLayout(0);
        item = 0;
    }
    PanelSetupTabs->SelectEntry(item);
}

// ---------------------------------------------------------------------------
// Hub

void TvlmDrovoraSetupForm::openFromHub(QWidget *screen, std::function<void(void *)> *callback, void **data)
{
    // A screen that was not created leaves the setup form showing, so the user is not left without
    // a window. The callback and its data are set before the screen is shown, so it already knows
    // its way back.
    if (!screen)
        return;
    *callback = ReturnToSetup;
    *data = this;
    // The new screen appears before this one hides, so one of the two is visible throughout.
    screen->show();
    hide();
}

// Entries 0 to 5 store a race type and stay here, 6 to 17 open a screen, and anything else falls
// back to entry 0. Entries 2 and 3 store the same layout 3 and differ only in the checkpoint flag.
// Choosing a screen leaves the stored layout as it was.
void TvlmDrovoraSetupForm::ComboBoxEventsChange()
{
    if (!TRegForm)
        return;
    // Kept so that the end of the method can tell whether the choice changed the layout.
    const int before = TRegForm->RFIDLayout;
    RecheckAllUnitUpdates();
    // Only the race-type entries decide whether this computer is a
    // checkpoint: opening another screen leaves that choice as it was, so a
    // visit to the saved races does not turn a checkpoint into a finish computer.
    const int index = PanelSetupTabs->SelectedEntry();
    // Entry 3 passes through here too; its case below switches the flag back on.
    if (index < 6 || index > 17)
        TRegForm->SetUseRFIDRaceScreenAsCheckpoint(false);
    switch (index) {
    case 0:
        TRegForm->SetRFIDLayout(0);
        break;
    case 1:
        TRegForm->SetRFIDLayout(1);
        break;
    case 2:
        TRegForm->SetRFIDLayout(3);
        break;
    case 3:
        TRegForm->SetRFIDLayout(3);
        TRegForm->SetUseRFIDRaceScreenAsCheckpoint(true);
        break;
    case 4:
        TRegForm->SetRFIDLayout(2);
        break;
    case 5:
        TRegForm->SetRFIDLayout(4);
        break;
    case 6:
        if (vlmStadium) {
            // Has to be set before openFromHub, because that call shows the screen.
            vlmStadium->StartPeripheralsOnShow = false;
            openFromHub(vlmStadium, &vlmStadium->ReturnCallback, &vlmStadium->ReturnData);
        }
        break;
    case 7:
        if (vlmAccelerationForm) {
            // Stays set while the acceleration screen is open and is cleared by ReturnToSetup. The
            // race layout must be built before the show, so the steps of openFromHub are written
            // out here.
            AccelerationRouting = true;
            vlmAccelerationForm->ReturnCallback = ReturnToSetup;
            vlmAccelerationForm->ReturnData = this;
            vlmAccelerationForm->BuildRaceLayout();
            vlmAccelerationForm->show();
            hide();
        }
        break;
    case 8:
        if (vlmDrovoraSavedEventsForm)
            openFromHub(vlmDrovoraSavedEventsForm, &vlmDrovoraSavedEventsForm->ReturnCallback,
                        &vlmDrovoraSavedEventsForm->ReturnData);
        break;
    case 9:
        if (vlmDrovoraStartLineForm) {
            // ShowAsStation does the showing itself, so only the way back and the hiding are left
            // to do here.
            vlmDrovoraStartLineForm->ReturnCallback = ReturnToSetup;
            vlmDrovoraStartLineForm->ReturnData = this;
            vlmDrovoraStartLineForm->ShowAsStation();
            hide();
        }
        break;
    case 10:
        if (vlmDrovoraCheckInForm)
            openFromHub(vlmDrovoraCheckInForm, &vlmDrovoraCheckInForm->ReturnCallback,
                        &vlmDrovoraCheckInForm->ReturnData);
        break;
    case 11:
        if (vlmDrovoraCheckInFinishForm)
            openFromHub(vlmDrovoraCheckInFinishForm, &vlmDrovoraCheckInFinishForm->ReturnCallback,
                        &vlmDrovoraCheckInFinishForm->ReturnData);
        break;
    case 12:
        if (vlmBarcodeForm)
            openFromHub(vlmBarcodeForm, &vlmBarcodeForm->ReturnCallback, &vlmBarcodeForm->ReturnData);
        break;
    case 13:
        if (vlmImportForm)
            openFromHub(vlmImportForm, &vlmImportForm->ReturnCallback, &vlmImportForm->ReturnData);
        break;
    case 14:
        if (vlmKTB201DForm)
            openFromHub(vlmKTB201DForm, &vlmKTB201DForm->ReturnCallback, &vlmKTB201DForm->ReturnData);
        break;
    case 15:
        if (vlmKTB301DForm)
            openFromHub(vlmKTB301DForm, &vlmKTB301DForm->ReturnCallback, &vlmKTB301DForm->ReturnData);
        break;
    case 16:
        if (ServiceLiteMain) {
            // Set before the screen is shown, so it already knows how it was opened.
            ServiceLiteMain->OpenedFromHub = true;
            openFromHub(ServiceLiteMain, &ServiceLiteMain->ReturnCallback, &ServiceLiteMain->ReturnData);
        }
        break;
    case 17:
        if (RemoteAudioServiceMain)
            openFromHub(RemoteAudioServiceMain, &RemoteAudioServiceMain->ReturnCallback,
                        &RemoteAudioServiceMain->ReturnData);
        break;
    default:
        // Reached when no known entry is selected; hub and settings are both put back to the
        // sprint type.
        PanelSetupTabs->SelectEntry(0);
        TRegForm->SetRFIDLayout(0);
        break;
    }
    // The form is hidden only if a screen was really opened. After a race type choice, or when the
    // chosen screen does not exist, it is still visible and its timers have to go on.
    if (!isVisible())
        StopUnitTimers();
    // Choosing the same race type again, or opening another screen, leaves the layout unchanged
    // and queues nothing. Switching between entries 2 and 3 does not count either, as both use
    // layout 3.
    if (TRegForm->RFIDLayout != before)
        QueueAllUnitsForUpdateCheck();
    if (vlmDrovoraForm)
        vlmDrovoraForm->Stations->FillCheckpointCombos();
    ApplyRaceTypeLayout();
    SyncPeripheralPanels();
}

// The counterpart of the timer start in FormShow. It stops the nine timers started there and the
// two for the alignment messages, so a timer added to that list belongs here as well.
void TvlmDrovoraSetupForm::StopUnitTimers()
{
    for (QTimer *t : {TimerAlignmentWarning, TimerAlignmentSwap, TimerPortCheck, AlignmentTimer, AlignmentTimeoutTimer,
                      AreYouThereTimer, UnitTimeSyncRequestTimer, UnitSleepRequestTimer, UnitBatteryRequestTimer,
                      TimerScreen, TimeSyncRequestTimer})
        t->stop();
    UnitSyncRunning = false;
}

// Places everything by hand, from the top down: title, hub row, lanes if shown, then start devices
// on the left and peripherals in the rest. At 1000 x 700 with the lanes and start devices shown,
// the lanes move `top` from 120 to 445, the lower panels get 670 - 445 = 225 in height, and the
// peripherals start at 630 and are 360 wide.
void TvlmDrovoraSetupForm::ArrangeLayout()
{
    // The large indicator takes the right edge of a maximised screen.
    int w = width();
    if (Maximised && FormIndicatorRight && FormIndicatorRight->isVisible())
        w -= FormIndicatorRight->width();
    const int h = height();
    LabelTitle->setGeometry(20, 10, 300, 40);
    PanelSystemButtons->move(w - PanelSystemButtons->width() - 10, 5);
    PanelSetupTabs->setGeometry(10, 60, 400, 50);
    ButtonRace->adjustSize();
    ButtonRace->move(w - ButtonRace->width() - 20, 65);
    ImageRace->move(ButtonRace->x() - ImageRace->width() - 8, 68);
    if (SmallUnitDisabled)
        SmallUnitDisabled->move(ImageRace->pos());
    int top = 120;
    // isVisibleTo asks whether the panel would show if the form did, so the layout also works
    // while the form is still hidden, as in the constructor. isVisible would be false there.
    if (PanelUnits->isVisibleTo(this)) {
        PanelUnits->setGeometry(10, top, w - 20, 320);
        TSetupLanePanel *p = PanelUnits;
        // The symbols at the right edge of the lane panel mirror those at the left, so they are
        // placed from its width.
        const int right = p->width() - 55;
        for (QWidget *sun : {p->ImageSunLeft, p->ImageSunLeftDim})
            sun->move(5, 60);
        for (QWidget *sun : {p->ImageSunRight, p->ImageSunRightDim})
            sun->move(right, 60);
        p->ImageArrowLeft->move(5, 130);
        p->ImageArrowRight->move(right, 130);
        p->LabelArrowLeft->move(0, 185);
        p->LabelArrowRight->move(right - 5, 185);
        p->ImageLeftBlank->move(5, 250);
        p->ImageRightBlank->move(right, 250);
        p->ScrollBoxUnits->resize(p->ScrollBoxUnits->width(), 250);
        top += 325;
    }
    const int bottom = h - 30;
    int left = 10;
    if (PanelStartDevices->isVisibleTo(this)) {
        // The lower limit of 100 keeps the panel from getting a tiny or negative height when
        // little room is left.
        PanelStartDevices->setGeometry(left, top, 610, qMax(100, bottom - top));
        left += 620;
    }
    PanelPeripherals->setGeometry(left, top, w - left - 10, qMax(100, bottom - top));
    if (auto *scroll = PanelPeripherals->findChild<QScrollArea *>()) {
        // The options keep the width they need, centred in the room there is.
        const QRect room = PanelPeripherals->rect();
        // Counts the frame and the vertical scroll bar as well, so that bar does not cover part of
        // the options. A panel wanting 500 with no frame and a bar of 16 needs 516; in a room of
        // 980 it starts at (980 - 516) / 2 = 232. If the room is narrower, the area fills it from
        // 0.
        const int needed = ScrollBoxPeripherals->sizeHint().width() + 2 * scroll->frameWidth() +
                           scroll->verticalScrollBar()->sizeHint().width();
        const int width = qMin(room.width(), qMax(needed, 1));
        scroll->setGeometry((room.width() - width) / 2, 0, width, room.height());
    }
    LabelVersion->setGeometry(w - 310, h - 25, 300, 20);
    PlaceUpdatePicture();
    // The tour is stretched over the form only while it shows, so a resize during the tour leaves
    // nothing uncovered.
    if (Panel && Panel->isVisible()) {
        Panel->setGeometry(rect());
        Panel->Image1->setGeometry(rect());
        Panel->Image2->setGeometry(rect());
    }
    // The messages share this one slot between the hub row, which ends at 410, and the race
    // button.
    LabelDefaultUnitConnected->setGeometry(420, 60, qMax(100, w - 420 - ButtonRace->width() - 80), 50);
    LabelNonLockedUnitConnected->setGeometry(LabelDefaultUnitConnected->geometry());
    LabelAlignmentWarning->setGeometry(LabelDefaultUnitConnected->geometry());
    LabelAlignmentSwap->setGeometry(LabelDefaultUnitConnected->geometry());
    if (PanelUSBVersionWarning) {
        PanelUSBVersionWarning->setGeometry(LabelDefaultUnitConnected->geometry());
        LabelUSBVersionWarning->setGeometry(PanelUSBVersionWarning->rect());
    }
    if (PanelUnits->isVisibleTo(this))
        DrawLanes(true);
}

void TvlmDrovoraSetupForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    ArrangeLayout();
}

// ---------------------------------------------------------------------------
// Go Race

void TvlmDrovoraSetupForm::ButtonRaceClick()
{
    // The units are remembered and the configuration is logged first, while the setup screen is
    // still fully active.
    RememberUnits();
    WriteRaceConfigurationLog();
    // The indicator took width from a maximised screen, so the layout is redone once it has
    // closed.
    if (FormIndicatorRight && FormIndicatorRight->isVisible()) {
        FormIndicatorRight->close();
        ArrangeLayout();
    }
    StopUnitTimers();
    // The position is the stored layout number, not the hub entry: layout 2, chosen as "Lanes" in
    // the hub, is logged as the trigger race screen.
    static const char *const texts[5] = {"Entered Sprint Race Screen", "Entered Pack Race Screen",
                                         "Entered Trigger Race Screen", "Entered RFID Race Screen",
                                         "Entered Split Sprint Race Screen"};
    const int type = raceType();
    // The range check protects the array, since the stored layout could be a number without a
    // text; nothing is logged then.
    if (vlmLog && type >= 0 && type <= 4)
        vlmLog->LogText(QString::fromLatin1(texts[type]));
    // The same two stops as in FormShow, sent again before the race screen opens.
    if (vlmSharedRaceForm) {
        RaceHubExchanges().SendRaceStop(0, 1);
        RaceHubExchanges().SendRaceStop(0, 0);
    }
    if (vlmStats)
        vlmStats->AddStatistic(QStringLiteral("Start Racing") + vlmStats->BuildUsageText(true));
    hide();
    if (vlmDrovoraForm)
        vlmDrovoraForm->show();
    qCInfo(lcSetup) << "shown: race screen";
}

// ---------------------------------------------------------------------------
// Exit

bool TvlmDrovoraSetupForm::FormCloseQuery()
{
    // Asks whether to exit and, once the answer is yes, also does the shutting down, so it must
    // not be called just to find out. It returns false, with nothing changed, when the user stays.
    bool unitInUse = false;
    for (const s_unit_data &u : UnitTable)
        unitInUse = unitInUse || (u.flags & UNIT_FLAG_IN_USE);
    bool retry = false;
    // Retry is offered only when there is a recovery file and at least one unit is in use;
    // otherwise a plain question is asked.
    if (vlmDrovoraForm && vlmDrovoraForm->Recovery->RecoveryFileExists() && unitInUse) {
        const int answer = DialogGateway::message(
            QStringLiteral("Are you sure you want to exit?\n\nClick Retry to create a recovery file that will allow "
                           "you to reopen the application and go straight to the race screen as long as all "
                           "current units are still powered on."),
            QStringLiteral("Velmora"), QMessageBox::Yes | QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel,
            DialogGateway::Icon::Question);
        // Retry leaves the recovery file in place for the next start, and Yes deletes it. Any
        // other answer, including closing the dialog, cancels the exit.
        if (answer == QMessageBox::Retry)
            retry = true;
        else if (answer == QMessageBox::Yes)
            vlmDrovoraForm->Recovery->DeleteRecoveryFile();
        else
            return false;
    } else {
        // Here Yes is the default answer, while the question with Retry defaults to Cancel. A
        // recovery file that exists without a unit in use is deleted on this path.
        const int answer = DialogGateway::message(QStringLiteral("Are you sure you want to exit?"),
                                                  QStringLiteral("Velmora"), QMessageBox::Yes | QMessageBox::Cancel,
                                                  QMessageBox::Yes, DialogGateway::Icon::Question);
        if (answer != QMessageBox::Yes)
            return false;
        if (vlmDrovoraForm)
            vlmDrovoraForm->Recovery->DeleteRecoveryFile();
    }
    // From here on the exit is settled. The timers stop before the units are turned off, so no
    // tick deals with units that are shutting down. Unlike StopUnitTimers this also stops
    // TimerDisarmGuns, which otherwise runs all the time.
    UnitSyncRunning = false;
    for (QTimer *t : {TimerAlignmentWarning, TimerAlignmentSwap, TimerPortCheck, TimerDisarmGuns, AlignmentTimer,
                      AlignmentTimeoutTimer, AreYouThereTimer, UnitTimeSyncRequestTimer, UnitSleepRequestTimer,
                      UnitBatteryRequestTimer, TimerScreen, TimeSyncRequestTimer})
        t->stop();
    // Retry keeps the units on, so the recovered race finds them still running.
    if (!retry)
        TurnOffUnits();
    UnitSyncAllowed = false;
    // The RFID switch goes back to the value kept in SavedUseRFID, so that is what the settings
    // hold after the exit.
    if (TRegForm)
        TRegForm->SetUseRFID(SavedUseRFID);
    return true;
}

void TvlmDrovoraSetupForm::closeEvent(QCloseEvent *event)
{
    // The decision has already been made, here or by the main window, so the window closes without
    // a second question or a second shutdown.
    if (m_exitDecided) {
        QWidget::closeEvent(event);
        return;
    }
    if (!FormCloseQuery()) {
        // Ignoring the event keeps the window open after the user has chosen to stay.
        event->ignore();
        return;
    }
    // Set before the main window is closed below. That close can lead to this form being closed
    // again, and the flag then lets it through without asking.
    m_exitDecided = true;
    QWidget::closeEvent(event);
    // The main window closes last and ends the program.
    if (vlmDrovoraSplashForm)
        vlmDrovoraSplashForm->close();
}

// ---------------------------------------------------------------------------
// Radio links

namespace {

// The setup screen as the radio services reach it: whichever setup form
// exists at the time answers; without one nothing is visible or admitted.
class TDrovoraSetupRadioLink final : public IRadioSetupScreen
{
  public:
    bool setupScreenVisible() override { return vlmDrovoraSetupForm && vlmDrovoraSetupForm->isVisible(); }
    // The form takes the unit by reference, so a null pointer is turned down here and counts as
    // not admitted.
    bool AdmitUnit(s_unit_data *u) override { return vlmDrovoraSetupForm && u && vlmDrovoraSetupForm->AdmitUnit(*u); }
    int FindFreeUnitSlot(int type) override
    {
        return vlmDrovoraSetupForm ? vlmDrovoraSetupForm->FindFreeUnitSlot(type) : 20;
    }
    // Like the other calls without a result, this one is simply dropped when there is no setup
    // form.
    void RememberUnits() override
    {
        if (vlmDrovoraSetupForm)
            vlmDrovoraSetupForm->RememberUnits();
    }
    void RefreshUnits() override
    {
        if (vlmDrovoraSetupForm)
            vlmDrovoraSetupForm->RefreshUnits();
    }
    void QueueUnitUpdateCheck(s_unit_data u) override
    {
        if (vlmDrovoraSetupForm)
            vlmDrovoraSetupForm->QueueUnitUpdateCheck(u);
    }
    void ClearAlignmentWarning(s_unit_data u) override
    {
        if (vlmDrovoraSetupForm)
            vlmDrovoraSetupForm->ClearAlignmentWarning(u);
    }
    void ShowGateBeams(quint16 beams) override
    {
        if (vlmDrovoraSetupForm)
            vlmDrovoraSetupForm->ShowGateBeams(beams);
    }
};

// Holds no state and looks up the global form on every call, so this one object stays valid while
// setup forms come and go.
TDrovoraSetupRadioLink DrovoraSetupRadioLink;

} // namespace

// Hands the radio services a plain pointer to the object above, which lives until the program
// ends. It may therefore be called before any setup form has been created.
void InstallDrovoraSetupRadioLinks()
{
    RadioLinks.setupScreen = &DrovoraSetupRadioLink;
}

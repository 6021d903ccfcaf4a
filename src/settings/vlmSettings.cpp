/*
 * Runs the settings window: a tab bar above a stack of boxes of which one is shown at a time, with
 * printers, peripherals and wave times handed to helper objects. FormShow copies the centre's
 * identity and the password from the registry form into the Work fields and loads the controls;
 * FormClose writes those fields back, so between the two they are the working copy. Show and hide
 * events drive this pair, and ShowModal waits until the window is hidden. Tabs are identified by
 * their text through TabNames, because their order on screen differs from the order of the Tab
 * constants.
 */
#include "settings/vlmSettings.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "members/vlmMemberData.h"
#include "racescreen/vlmClockInterface.h"
#include "racescreen/vlmClockInterfaceOld.h"
#include "radio/RadioScreenLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "rfid/RFIDLongRangeReaders.h"
#include "settings/SettingsEventListBox.h"
#include "settings/SettingsGeneralBox.h"
#include "settings/SettingsHelpBox.h"
#include "settings/SettingsMemberDataGroup.h"
#include "settings/SettingsMemberListBox.h"
#include "settings/SettingsPeripherals.h"
#include "settings/SettingsPrinters.h"
#include "settings/SettingsPrintingBox.h"
#include "settings/SettingsRecordsBox.h"
#include "settings/SettingsWaveTimes.h"
#include "settings/SettingsWaveTimesBox.h"
#include "settings/SettingsWebBox.h"
#include "setup/PeripheralPanel.h"
#include "web/vlmStatistics.h"
#include "web/vlmWeb.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

TvlmSettingsForm *vlmSettingsForm = nullptr;

namespace {

// The results service's staging host: the screen says so while it is in use.
constexpr const char *StagingWebHost = "staging-api.tallora.com";
constexpr const char *StagingSiteAddress = "https://staging.tallora.com/";
// The window's normal width. It is also where the advanced box starts when the window is widened,
// and what HideAdvancedOptions goes back to.
constexpr int WindowWidth = 525;

} // namespace

// What the radio services see of this screen.
class TSettingsRadioLink final : public IRadioSettingsScreen
{
  public:
    explicit TSettingsRadioLink(TvlmSettingsForm *form) : m_form(form) {}
    int GetStartMicThreshold() override { return m_form->GetStartMicThreshold(); }
    bool IsUnitStartSoundOn() override { return m_form->IsUnitStartSoundOn(); }
    bool SettingsScreenTag(QObject *, const QByteArray &tag) override
    {
        // A tag is taken only while this window is visible and active. Returning false tells the
        // caller that the tag was not used here.
        if (!m_form->isVisible() || !m_form->isActiveWindow())
            return false;
        m_form->AssignRFIDTag(tag);
        return true;
    }
    void SetRFIDReaderTagHandler(std::function<void(QObject *, const QByteArray &)> handler) override
    {
        m_form->Peripherals->SetRFIDReaderTagHandler(std::move(handler));
    }

  private:
    TvlmSettingsForm *m_form;
};

TvlmSettingsForm::TvlmSettingsForm(QWidget *owner) : QWidget(owner, Qt::Window | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Settings"));
    setObjectName(QStringLiteral("vlmSettingsForm"));
    // The printing box does not exist yet, so the helper gets a function that looks it up at each
    // call and returns null until buildWindow has made it.
    Printers = std::make_unique<SettingsPrinters>([this] { return BoxPrinting ? BoxPrinting->ComboBoxPrinters : nullptr; });
    SettingsPrinter = Printers->Printer();
    // The serial peripherals, acting on this screen's own set of controls.
    Peripherals = new SettingsPeripherals([this] { return PeripheralPanel; }, [this] { return Loading; }, this);
    // Has to come after Peripherals is created, because the port timer is connected to it, and
    // before the scroll area below, whose parent BoxPeripherals is made here.
    buildWindow();
    BuildAdvancedPanel();
    // The Peripherals tab's controls; the setup screen has a set of its own.
    // They scroll on a screen lower than they are.
    auto *scroll = new QScrollArea(BoxPeripherals);
    scroll->setObjectName(QStringLiteral("ScrollBoxPeripherals"));
    // Lets the panel follow the width of the viewport; only when it cannot shrink further do
    // scroll bars appear.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    PeripheralPanel = new TPeripheralPanel(false, scroll);
    scroll->setWidget(PeripheralPanel);
    BoxPeripherals->layout()->addWidget(scroll);
    // The panel getter given to Peripherals returns this panel only from here on, so the binding
    // waits until it has been created.
    Peripherals->BindPeripheralPanel(PeripheralPanel);
    connect(PeripheralPanel->PanelDriverLink, &QLabel::linkActivated, this,
            [this] { OpenWithShell(QString::fromLatin1(SettingsHelpBox::DriversAddress)); });
    // The web client asks for the login at the first start; it sits below
    // this screen and reaches it through this hook.
    if (vlmWebForm)
        vlmWebForm->ShowLoginTab = [this] { ShowLoginTabOnly(); };
    // The desktop reader's tags while this screen is in front go to the
    // member tag assignment.
    m_radioLink = std::make_unique<TSettingsRadioLink>(this);
    // RadioLinks keeps a plain pointer while this window owns the object, so the destructor has to
    // take the pointer out again.
    RadioLinks.settingsScreen = m_radioLink.get();
    // The list is there before any fetch.
    LoadCentreListFile();
    // A member file reloaded after the user agreed: the grids follow it.
    if (vlmMemberDataForm) {
        connect(vlmMemberDataForm, &TvlmMemberDataForm::MemberFileReloaded, this, &TvlmSettingsForm::RefreshMemberGrid);
        // An emptied list (another centre's files about to be read) is shown
        // at once: the rows of before would keep the old records' memory in
        // use while the new list is read.
        connect(vlmMemberDataForm, &TvlmMemberDataForm::MemberListCleared, this, &TvlmSettingsForm::RefreshMemberGrid);
        // The centre's list read at start-up (or for another centre) comes
        // in after the screen was first filled.
        connect(vlmMemberDataForm, &TvlmMemberDataForm::MemberListLoaded, this, [this] {
            // Both the member grid and the wave times are refreshed, as what was filled in before
            // the list arrived is out of date.
            RefreshMemberGrid();
            RefreshWaveTimes();
        });
    }
}

void TvlmSettingsForm::buildDataTabs()
{
    // Called from buildWindow once the web, member-list and member-data boxes exist, since the
    // connections below use all three.
    DesktopReaderOfModel = [this](const QString &model) { return DesktopReaderForm(model); };
    SettingsWebBox *w = BoxWeb;
    connect(w, &SettingsWebBox::RefreshRequested, this, &TvlmSettingsForm::ButtonRefreshClick);
    connect(w->ButtonClear, &QPushButton::clicked, this, [this] { ButtonClearClick(true); });
    // editingFinished comes on Enter and when the field loses focus, so leaving either login field
    // runs the same handler, whichever was edited.
    connect(w->EditPassword, &QLineEdit::editingFinished, this, &TvlmSettingsForm::EditPasswordExit);
    connect(w->EditUserName, &QLineEdit::editingFinished, this, &TvlmSettingsForm::EditPasswordExit);
    // activated is emitted for a choice made by the user and not when code sets the index, so
    // filling the list does not run the handler.
    connect(w->ComboBoxSeason, &QComboBox::activated, this, [this] { ComboBoxSeasonChange(); });
    connect(w->ComboBoxCentre, &QComboBox::activated, this, [this] {
        // The stored centre password is emptied before the change of centre is handled, so that
        // the handler does not run with the password of the centre just left.
        if (TRegForm)
            TRegForm->SetCentrePassword(QString());
        ComboBoxCentreExit();
    });
    connect(BoxMemberReport, &SettingsMemberListBox::CellClicked, this, &TvlmSettingsForm::MemberReportGridClickCell);
    connect(BoxMemberReport, &SettingsMemberListBox::CellEdited, this, &TvlmSettingsForm::MemberReportGridEditCellDone);
    connect(BoxMemberReport->ButtonMemberExport, &QPushButton::clicked, this,
            &TvlmSettingsForm::ButtonMemberExportClick);
    SettingsMemberDataGroup *g = GroupBoxMemberData;
    connect(g, &SettingsMemberDataGroup::SourceClicked, this, &TvlmSettingsForm::RadioButtonUseMemberDataFileClick);
    connect(g->ButtonMemberFile, &QPushButton::clicked, this, &TvlmSettingsForm::ButtonMemberFileClick);
    connect(g->ButtonExportSimpleTemplate, &QPushButton::clicked, this,
            &TvlmSettingsForm::ButtonExportSimpleTemplateClick);
    connect(g->ButtonExportFullTemplate, &QPushButton::clicked, this, &TvlmSettingsForm::ButtonExportFullTemplateClick);
    connect(g->ButtonExport, &QPushButton::clicked, this, &TvlmSettingsForm::ButtonExportClick);
}

void TvlmSettingsForm::buildWindow()
{
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);
    // The shell comes first because the title band and every picture button below are bound to it.
    Shell = new TWindowShell(this, false, false);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(10, 0, 10, 10);

    // The title band: moves the window; the testing notice, the version and
    // the help and close pictures.
    auto *band = new QWidget(this);
    band->setFixedHeight(TWindowShell::TopBand);
    auto *bandRow = new QHBoxLayout(band);
    bandRow->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(QStringLiteral("Settings"), band);
    QFont big = title->font();
    big.setPixelSize(20);
    big.setBold(true);
    title->setFont(big);
    // Without this the label would take the presses and the window could not be dragged by its
    // title.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    bandRow->addWidget(title);
    LabelTesting = new QLabel(band);
    LabelTesting->setObjectName(QStringLiteral("LabelTesting"));
    LabelTesting->setText(QStringLiteral("<a href=\"#\">Tallora staging service</a>"));
    LabelTesting->hide();
    connect(LabelTesting, &QLabel::linkActivated, this,
            [this] { OpenWithShell(QString::fromLatin1(StagingSiteAddress)); });
    bandRow->addWidget(LabelTesting);
    bandRow->addStretch(1);
    LabelVersion = new QLabel(band);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    bandRow->addWidget(LabelVersion);
    // Makes one picture button of the title band and returns it, so the caller can keep the
    // pointer and connect the click. The list is passed as a pointer to member of Til, not as a
    // list.
    auto picture = [this, band, bandRow](const char *name, TImageList *Til::*list, const QString &text) {
        auto *b = new TClickImage(band);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(50, 50);
        b->setAlignment(Qt::AlignCenter);
        // Pressing moves the focus to the tab set.
        Shell->BindPictureButton(b, list, text, [this] {
            // The title pictures are made before the tab bar, hence the test.
            if (SettingsTabs)
                SettingsTabs->setFocus();
        });
        bandRow->addWidget(b);
        return b;
    };
    ButtonHelp = picture("ButtonHelp", &Til::ButtonSystemHelp, QStringLiteral("?"));
    ButtonClose = picture("ButtonClose", &Til::ButtonSystemClose, QStringLiteral("X"));
    connect(ButtonClose, &TClickImage::OnClick, this, [this] {
        // The enabled state is tested in the handler itself, so a disabled picture does not close
        // the window.
        if (ButtonClose->isEnabled())
            close();
    });
    connect(ButtonHelp, &TClickImage::OnClick, this, [this] {
        if (TRegForm)
            OpenWithShell(TRegForm->HelpAddress);
    });
    Shell->AttachBackground(band);
    root->addWidget(band);

    SettingsTabs = new QTabBar(this);
    SettingsTabs->setObjectName(QStringLiteral("SettingsTabs"));
    SettingsTabs->setExpanding(false);
    SettingsTabs->setUsesScrollButtons(false);
    // A click on a tab leaves the arrow keys to the tab set.
    SettingsTabs->setFocusPolicy(Qt::StrongFocus);
    SettingsTabs->setStyleSheet(QStringLiteral("QTabBar::tab:selected { background: #a8d8f5; }"));
    root->addWidget(SettingsTabs);
    // currentChanged also fires when code adds or removes tabs, which is why FormShow blocks the
    // bar's signals while it refills it.
    connect(SettingsTabs, &QTabBar::currentChanged, this, &TvlmSettingsForm::SettingsTabsChange);

    BoxWeb = new SettingsWebBox(this);
    BoxLayout = new SettingsGeneralBox(this);
    BoxPrinting = new SettingsPrintingBox(this);
    connect(BoxPrinting->ComboBoxPrinters, &QComboBox::activated, this, [this] { ComboBoxPrintersChange(nullptr); });
    BoxEventList = new SettingsEventListBox(this);
    // The layout is created with the box as its parent and so installs itself there. That is why
    // the pointer is not kept and layout() can be used on the box later.
    auto plainBox = [this](const char *name) {
        auto *b = new QGroupBox(this);
        b->setObjectName(QString::fromLatin1(name));
        new QVBoxLayout(b);
        return b;
    };
    BoxMemberReport = new SettingsMemberListBox(this);
    ComboBoxIDLookupIgnore = new QComboBox(BoxMemberReport);
    ComboBoxIDLookupIgnore->setObjectName(QStringLiteral("ComboBoxIDLookupIgnore"));
    // The items stand in value order, so the index is the number itself: picking "2" stores 2.
    // Loading clamps to the range -1 to 3, so a stored 7 shows as "3" and -1 shows no choice.
    ComboBoxIDLookupIgnore->addItems(
        {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
    auto *lookup = new QFormLayout;
    lookup->addRow(QStringLiteral("Ignore initial digits on lookup:"), ComboBoxIDLookupIgnore);
    // The cast gives access to addLayout, which QLayout does not have. It holds only while the
    // box's layout is a QVBoxLayout.
    static_cast<QVBoxLayout *>(BoxMemberReport->layout())->addLayout(lookup);
    connect(ComboBoxIDLookupIgnore, &QComboBox::activated, this, [](int item) {
        if (TRegForm && item >= 0)
            TRegForm->SetIDLookupIgnore(item);
    });
    // Loaded once, here, not at each show.
    if (TRegForm)
        ComboBoxIDLookupIgnore->setCurrentIndex(qBound(-1, int(TRegForm->IDLookupIgnore), 3));
    BoxCentreRecords = new SettingsRecordsBox(this);
    BoxWaveTimes = new SettingsWaveTimesBox(this);
    WaveTimes = new SettingsWaveTimes(BoxWaveTimes, this);
    // Being a child of the General box, this group is shown and hidden with that tab and needs no
    // entry of its own in the tab switch.
    GroupBoxMemberData = new SettingsMemberDataGroup(BoxLayout);
    static_cast<QVBoxLayout *>(BoxLayout->layout())->addWidget(GroupBoxMemberData);
    // Has to stay below the creation of the member-data group, whose buttons it connects.
    buildDataTabs();
    BoxPeripherals = plainBox("BoxPeripherals");
    BoxPeripherals->layout()->setContentsMargins(0, 0, 0, 0);
    BoxHelp = new SettingsHelpBox(this);
    BoxPersonalBest = plainBox("BoxPersonalBest");
    for (QWidget *box : {static_cast<QWidget *>(BoxWeb), static_cast<QWidget *>(BoxLayout),
                         static_cast<QWidget *>(BoxPrinting), static_cast<QWidget *>(BoxEventList),
                         static_cast<QWidget *>(BoxMemberReport), static_cast<QWidget *>(BoxCentreRecords),
                         static_cast<QWidget *>(BoxWaveTimes), static_cast<QWidget *>(BoxPeripherals),
                         static_cast<QWidget *>(BoxHelp), static_cast<QWidget *>(BoxPersonalBest)}) {
        // All boxes share one column. A hidden widget takes no room in a layout, so the single box
        // shown gets the whole space between the tabs and the Finish button.
        root->addWidget(box, 1);
        box->hide();
    }
    connect(BoxEventList, &SettingsEventListBox::SelectionChanged, this, [this] {
        // False keeps the choices already made on the recording sheets; only the set of events
        // follows the list.
        RebuildRecordingSheetSelection(false);
        // The recording sheets beside the list follow the selection; they lie
        // beyond the right edge until the window is widened.
        BoxEventListAdvanced->hide();
        BoxEventListAdvanced->setGeometry(width(), BoxEventList->y(), 400, BoxEventList->height());
        BoxEventListAdvanced->show();
        BoxEventListAdvanced->raise();
    });
    connect(BoxEventList->ButtonShowAdvanced, &QPushButton::clicked, this, &TvlmSettingsForm::ButtonShowAdvancedClick);
    connect(BoxHelp, &SettingsHelpBox::OpenAddress, this, [this](const QString &a) { OpenWithShell(a); });
    connect(BoxHelp, &SettingsHelpBox::SendFilesClicked, this, &TvlmSettingsForm::SendFilesToSupport);

    // Beside the Event List, outside the window unless it is widened.
    BoxEventListAdvanced = new QGroupBox(QStringLiteral("Recording Sheets"), this);
    BoxEventListAdvanced->setObjectName(QStringLiteral("BoxEventListAdvanced"));
    // It is in no layout. Its place is set by hand whenever it is shown, here on a change of
    // selection and in ShowAdvancedOptions.
    BoxEventListAdvanced->hide();

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    ButtonFinish = new TClickImage(this);
    ButtonFinish->setObjectName(QStringLiteral("ButtonFinish"));
    ButtonFinish->setFixedSize(110, 50);
    ButtonFinish->setAlignment(Qt::AlignCenter);
    Shell->BindPictureButton(ButtonFinish, &Til::ButtonFinish, QStringLiteral("Finish"), [this] {
        if (SettingsTabs)
            SettingsTabs->setFocus();
    });
    connect(ButtonFinish, &TClickImage::OnClick, this, [this] {
        if (ButtonFinish->isEnabled())
            close();
    });
    bottom->addWidget(ButtonFinish);
    bottom->addStretch(1);
    root->addLayout(bottom);
    ButtonGreyUp = new QLabel(this);
    ButtonGreyUp->setObjectName(QStringLiteral("ButtonGreyUp"));
    ButtonGreyUp->setFixedSize(110, 50);
    ButtonGreyUp->setStyleSheet(QStringLiteral("background: #c0c0c0; color: #808080;"));
    ButtonGreyUp->setAlignment(Qt::AlignCenter);
    ButtonGreyUp->setText(QStringLiteral("Finish"));
    ButtonGreyUp->hide();

    // The tool-tip flag makes the balloon a window of its own, so it is not clipped at the edge of
    // the settings window.
    TrainingBalloon = new QLabel(this, Qt::ToolTip);
    TrainingBalloon->setObjectName(QStringLiteral("TrainingBalloon"));
    TrainingBalloon->setStyleSheet(
        QStringLiteral("background: #ffffe1; color: black; border: 1px solid #808080; padding: 4px;"));
    TrainingBalloon->hide();
    // The events of these controls pass through this window's event filter before the controls see
    // them.
    for (QWidget *w : std::initializer_list<QWidget *>{
             BoxPrinting->CheckBoxPrintRaceSummary, BoxPrinting->LabelPrintRaceSummary,
             BoxPrinting->CheckBoxPrintLaneSummary, BoxPrinting->LabelPrintLaneSummary,
             BoxPrinting->CheckBoxPrintLaneSummaryOnSave, BoxPrinting->LabelPrintLaneSummaryOnSave,
             BoxPrinting->ComboBoxPrinters, BoxPrinting->ComboBoxPrintCopies, BoxLayout->CheckBoxSinglePackEvent,
             BoxLayout->CheckBoxShowAgeGender2, BoxLayout->CheckBoxNextRace2, BoxLayout->ComboBoxStartIgnore2,
             BoxLayout->ComboBoxGunMicThreshold2, BoxPrinting->CheckBoxPrintRaceSummaryClub})
        w->installEventFilter(this);

    // Both timers are only prepared here: FormShow starts them and FormClose stops them, so
    // neither polls while the window is closed.
    TimerWebUpdate = new QTimer(this);
    TimerWebUpdate->setInterval(500);
    connect(TimerWebUpdate, &QTimer::timeout, this, &TvlmSettingsForm::TimerWebUpdateTimer);
    PortCheckTimer = new QTimer(this);
    PortCheckTimer->setInterval(500);
    connect(PortCheckTimer, &QTimer::timeout, Peripherals, &SettingsPeripherals::LookForPorts);

    // The order must match the Tab constants, which index this list, and the box array in
    // SettingsTabsChange. The texts must also stay distinct, because a tab is found again by its
    // text.
    TabNames = QStringList{QStringLiteral("Web"),        QStringLiteral("General"),     QStringLiteral("Printing"),
                           QStringLiteral("Event List"), QStringLiteral("Member List"), QStringLiteral("Records"),
                           QStringLiteral("Wave Times"), QStringLiteral("Peripherals"), QStringLiteral("Help")};
    resize(WindowWidth, 640);
}

// ---- showing and closing ----

void TvlmSettingsForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events, such as a restore from the task bar, must not reload the controls while
    // the user is working in them. The flag keeps FormShow and FormClose strictly in turn.
    if (!event->spontaneous() && !FShownNow) {
        FShownNow = true;
        FormShow();
    }
}

void TvlmSettingsForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous() && FShownNow) {
        FShownNow = false;
        FormClose();
    }
}

void TvlmSettingsForm::FormShow()
{
    // Raised while the controls are filled and lowered as the last step. Peripherals reads it
    // through the function it was given, so it can tell loading from a change by the user.
    Loading = true;
    BoxHelp->PanelZipProgress->hide();
    PendingTagRow = -1;
    SavedRFIDSerialTimeout = -1;
    Shell->ResetPictureButtons();
    const QUrl base = vlmWebForm ? vlmWebForm->WebBaseAddress() : QUrl();
    // Without a web client the address is empty, its host matches nothing and the staging notice
    // stays hidden.
    const bool staging = base.host() == QLatin1String(StagingWebHost);
    LabelTesting->setVisible(staging);
    LabelTesting->setToolTip(staging ? QStringLiteral("Web API address in use: ") + base.toString() : QString());
    HideAdvancedOptions();
    if (TRegForm) {
        // Working copies of the centre and the password. FormClose writes them back, so code that
        // changes the centre while the window is open has to change these as well, or closing
        // undoes it.
        WorkCentreName = TRegForm->CentreName;
        WorkCentreID = TRegForm->CentreID;
        WorkCentreGUID = TRegForm->CentreGUID;
        WorkCentreSeason = TRegForm->CentreSeason;
        WorkPassword = TRegForm->GetPassword();
        TrainingModeAtShow = TRegForm->TrainingModeActive;
    }
    BoxLayout->Load();
    BoxPrinting->Load();
    FillPrinterList(BoxPrinting->ComboBoxPrinters);
    BoxWeb->Load();
    ShowUserNameLogin();
    BoxWeb->EditPassword->setText(WorkPassword);
    BoxWeb->PanelUserTypeHelp->hide();
    BoxWeb->UpdateStatusLines(WorkCentreName, WorkCentreSeason);
    UpdateCreateEventOption();
    UpdateMemberDataControls();
    ShowMemberDataGroup();
    Peripherals->UpdatePeripheralControls();
    FillEventListGrid();
    RefreshMemberGrid();
    RefreshRecordGrid();

    {
        // Without the blocker, taking out and adding tabs would emit currentChanged and switch
        // pages several times during the refill.
        const QSignalBlocker quiet(SettingsTabs);
        while (SettingsTabs->count() > 0)
            SettingsTabs->removeTab(0);
        // General is placed to the left of Web, so position 0 holds name 1 and position 1 holds
        // name 0. From the third tab on, position and name index agree.
        for (int i : {1, 0, 2, 3, 4, 5, 6, 7, 8})
            SettingsTabs->addTab(TabNames.at(i));
    }
    // The Web tab takes the height its controls need.
    for (QWidget *box : {static_cast<QWidget *>(BoxLayout), static_cast<QWidget *>(BoxPrinting),
                         static_cast<QWidget *>(BoxEventList), static_cast<QWidget *>(BoxMemberReport),
                         static_cast<QWidget *>(BoxCentreRecords), static_cast<QWidget *>(BoxWaveTimes),
                         static_cast<QWidget *>(BoxPeripherals), static_cast<QWidget *>(BoxHelp)})
        box->hide();
    // The Web box is shown alone just long enough to measure it, as hidden boxes do not count in
    // the layout's size hint. A hint of 430 gives 460, one of 512 stays 512.
    BoxWeb->show();
    WebTabHeight = qMax(460, fittedHeight());
    BoxWeb->hide();
    // Web is selected at every opening; a tab asked for through ShowAtTab replaces it below.
    SelectTabByName(TabWeb);
    // The login-only mode is tested first and so wins over a requested tab. It leaves Web as the
    // single tab, so the user cannot move to another page.
    if (LoginTabOnly) {
        const QSignalBlocker quiet(SettingsTabs);
        while (SettingsTabs->count() > 0)
            SettingsTabs->removeTab(0);
        SettingsTabs->addTab(TabNames.at(TabWeb));
        SettingsTabs->setCurrentIndex(0);
        // The signals are still blocked here, so the page switch has to be called directly.
        SettingsTabsChange(0);
    } else if (OpenAtTab) {
        SelectTabByName(OpenTabIndex);
    }
    if (vlmStats)
        vlmStats->AddStatistic(QStringLiteral("Enter Settings") + TvlmStats::GetUsageText());
    PortCheckTimer->start();
    TimerWebUpdate->start();
    TvlmWebForm::ShowVersionLabel(LabelVersion);
    // Centred on the screen, kept on it.
    if (const QScreen *screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        // A window taller than the screen keeps its title band in reach: with 600 usable pixels
        // and a height of 640, the centred top would be 299 - 320 = -21, and the area's top, 0, is
        // used instead.
        move(area.center().x() - width() / 2, qMax(area.top(), area.center().y() - height() / 2));
    }
    Loading = false;
}

void TvlmSettingsForm::FormClose()
{
    // A tag assignment still waiting ends before anything is stored, so no tag can be given to a
    // member after the window has closed.
    EndTagAssignment();
    PortCheckTimer->stop();
    TimerWebUpdate->stop();
    DefaultMouseLeave();
    if (TRegForm) {
        TRegForm->SetCentreName(WorkCentreName);
        TRegForm->SetCentreID(WorkCentreID);
        TRegForm->SetCentreGUID(WorkCentreGUID);
        TRegForm->SetCentreSeason(WorkCentreSeason);
        TRegForm->SetPassword(WorkPassword);
        SettingsEventListBox::RestoreUntickedDefaults(*TRegForm,
                                                      BoxEventList->AnyTicked(SettingsEventListBox::SprintColumn),
                                                      BoxEventList->AnyTicked(SettingsEventListBox::PackColumn));
    }
    if (vlmStats)
        vlmStats->AddStatistic(QStringLiteral("Exit Settings") + TvlmStats::GetUsageText());
    HideAdvancedOptions();
}

void TvlmSettingsForm::ShowModal()
{
    // Input to the application's other windows is blocked, but their timers and events go on
    // running in the loop below.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    // Waits for events instead of spinning. Hiding the window runs FormClose from hideEvent, so
    // the settings are already written back when this returns to the caller.
    while (isVisible())
        loop.processEvents(QEventLoop::WaitForMoreEvents);
}

void TvlmSettingsForm::ShowAtTab(int tab)
{
    // FormShow reads these two while ShowModal runs, so they are set before it. They are reset
    // afterwards so that the next plain opening starts at Web again.
    OpenAtTab = true;
    OpenTabIndex = tab;
    ShowModal();
    OpenAtTab = false;
    OpenTabIndex = -1;
}

void TvlmSettingsForm::ShowLoginTabOnly()
{
    // Read by FormShow during the call and lowered after it, so the next opening has all its tabs
    // again.
    LoginTabOnly = true;
    ShowModal();
    LoginTabOnly = false;
}

// ---- tabs ----

int TvlmSettingsForm::SelectedTabName() const
{
    const int at = SettingsTabs->currentIndex();
    // Turns the position on screen into an index of TabNames: with the full set of tabs, position
    // 0 reads "General" and gives 1. With no tab selected the result is -1.
    return at < 0 ? -1 : int(TabNames.indexOf(SettingsTabs->tabText(at)));
}

void TvlmSettingsForm::SelectTabByName(int tabNameIndex)
{
    int found = -1;
    // An index outside the list, or a tab that is not on the bar, as in login-only mode, leaves
    // nothing found and falls back to the first tab. With an empty bar nothing happens.
    if (tabNameIndex >= 0 && tabNameIndex < TabNames.size())
        for (int i = 0; i < SettingsTabs->count() && found < 0; ++i)
            if (SettingsTabs->tabText(i) == TabNames.at(tabNameIndex))
                found = i;
    if (found < 0 && SettingsTabs->count() > 0)
        found = 0;
    if (found < 0)
        return;
    // setCurrentIndex emits nothing when the tab is already current, so the page would stay as it
    // was. Calling the handler directly shows and sizes it in that case too.
    if (SettingsTabs->currentIndex() == found)
        SettingsTabsChange(found);
    else
        SettingsTabs->setCurrentIndex(found);
}

int TvlmSettingsForm::fittedHeight()
{
    // The layout caches its size hint. Dropping the cache makes the answer count the boxes as they
    // are shown at this moment.
    layout()->invalidate();
    layout()->activate();
    return layout()->sizeHint().height();
}

void TvlmSettingsForm::SettingsTabsChange(int position)
{
    // A tag assignment still waiting is abandoned.
    EndTagAssignment();
    // The bar reports -1 when its last tab is removed; there is then no page to show.
    if (position < 0)
        return;
    // Has to run before the new height is worked out: the widened window and its side box belong
    // to the Event List page and must not stay behind on another tab.
    HideAdvancedOptions();
    const int index = int(TabNames.indexOf(SettingsTabs->tabText(position)));
    // In the order of TabNames, because the member-list and records pages are looked up here by
    // that index.
    QWidget *boxes[] = {BoxWeb,           BoxLayout,    BoxPrinting,    BoxEventList, BoxMemberReport,
                        BoxCentreRecords, BoxWaveTimes, BoxPeripherals, BoxHelp};
    for (QWidget *b : boxes)
        b->hide();
    BoxPersonalBest->hide();
    int height = this->height();
    switch (index) {
    case TabWeb:
        FillSeasonList();
        BoxWeb->show();
        // Measured by FormShow at this opening, so returning to the tab gives the same height each
        // time.
        height = WebTabHeight;
        break;
    case TabGeneral:
        Peripherals->RefreshSerialPortLists();
        BoxLayout->show();
        height = fittedHeight();
        break;
    case TabEventList:
        BoxEventList->show();
        height = 640;
        break;
    case TabMemberList:
    case TabRecords:
        boxes[index]->show();
        height = 460;
        break;
    case TabWaveTimes:
        BoxWaveTimes->show();
        height = 460;
        break;
    case TabPeripherals:
        // The port lists are read again on each visit, before the controls are updated, so a
        // device plugged in meanwhile can be chosen.
        Peripherals->RefreshSerialPortLists();
        Peripherals->UpdatePeripheralControls();
        BoxPeripherals->show();
        // This page can only make the window taller: 500 becomes 640, while 700 stays 700. What
        // does not fit is reached through the scroll area.
        height = qMax(height, 640);
        break;
    case TabHelp:
        BoxHelp->show();
        height = fittedHeight();
        break;
    // Printing is handled here, and so is a tab text that TabNames does not know, for which the
    // index is -1.
    default:
        BoxPrinting->show();
        height = fittedHeight();
        break;
    }
    // The chosen size gives way to the layout's minimum, so a page that needs more room than its
    // fixed height is not squeezed.
    resize(qMax(WindowWidth, layout()->minimumSize().width()), qMax(height, layout()->minimumSize().height()));
    // The window stays on the screen.
    if (const QScreen *screen = this->screen()) {
        const int screenHeight = screen->geometry().height();
        int top = y();
        if (top + this->height() > screenHeight)
            top = screenHeight - this->height();
        if (top < 0)
            top = 0;
        move(x(), top);
    }
}

// ---- the advanced panel ----

void TvlmSettingsForm::HideAdvancedOptions()
{
    // Tested before the box is hidden below, as its visibility is part of the condition.
    if (width() != WindowWidth && BoxEventListAdvanced->isVisible())
        resize(WindowWidth, height());
    // Zero means that no position is saved. Opening, closing and every change of tab call this
    // method, and resetting the value at the end keeps those calls from moving the window again.
    if (SavedFormLeft > 0)
        move(SavedFormLeft, y());
    BoxEventListAdvanced->hide();
    BoxEventList->ButtonShowAdvanced->setText(QStringLiteral("Advanced Options >>"));
    SavedFormLeft = 0;
}

void TvlmSettingsForm::ShowAdvancedOptions()
{
    // Saved before the move below, since HideAdvancedOptions puts the window back here.
    SavedFormLeft = x();
    const QRect area = screen() ? screen()->geometry() : QRect(0, 0, 1280, 800);
    move(10, y());
    // On a screen 1920 wide the window becomes 1900 wide. The box then starts at 525 and gets 1900
    // - 525 - 10 = 1365, which leaves a margin of 10 on the right.
    resize(area.width() - 20, height());
    BoxEventList->ButtonShowAdvanced->setText(QStringLiteral("Advanced Options <<"));
    RefreshPresetList();
    BoxEventList->ButtonShowAdvanced->hide();
    BoxEventListAdvanced->setGeometry(WindowWidth, BoxEventList->y(), width() - WindowWidth - 10,
                                      BoxEventList->height());
    BoxEventListAdvanced->show();
    BoxEventListAdvanced->raise();
}

void TvlmSettingsForm::ButtonShowAdvancedClick()
{
    // The button's caption is the state of the toggle, so this text must match to the letter what
    // HideAdvancedOptions sets.
    if (BoxEventList->ButtonShowAdvanced->text() == QLatin1String("Advanced Options >>"))
        ShowAdvancedOptions();
    else
        HideAdvancedOptions();
}

// ---- Event List ----

void TvlmSettingsForm::FillEventListGrid()
{
    BoxEventList->FillEventListGrid();
}

void TvlmSettingsForm::RebuildRecordingSheetSelection(bool clearPrevious)
{
    // Until both label lists are set there are no rows or columns to build, and the existing
    // selection is left untouched.
    if (!SheetRowLabels || !SheetColumnLabels)
        return;
    // The records are brought up to date before the grids are built, so both cover the same
    // events.
    UpdateSheetSelection(clearPrevious);
    BuildRecordingSheetGrids();
}

void TvlmSettingsForm::UpdateSheetSelection(bool clearPrevious)
{
    if (!SheetRowLabels || !SheetColumnLabels)
        return;
    SheetEventNames.clear();
    // With the old selection gone, every listed event counts as new below and comes out chosen.
    if (clearPrevious)
        SheetSelection.clear();
    // Starts at entry 1; entry 0 is not listed.
    if (TRegForm)
        for (int i = 1; i < TRegForm->NewEventCount; ++i) {
            const s_event_entry e = TRegForm->GetEvent(i);
            // The type is a set of bits, and one of these three is enough. Entries with none of
            // them do not appear on the sheets.
            if (e.type & (EventTypeGated | EventTypeNonGated | EventTypeField))
                SheetEventNames.append({e.name, e.type});
        }
    // Each row and column keeps the choices it had for the events still
    // listed; an event new to a cell is chosen.
    QList<s_sheet_row> rebuilt;
    for (const QString &rowLabel : *SheetRowLabels) {
        // Points into SheetSelection and stays valid because the new rows are collected in a
        // separate list until the loops are done.
        const auto previousRow = std::find_if(SheetSelection.cbegin(), SheetSelection.cend(),
                                              [&](const s_sheet_row &r) { return r.row == rowLabel; });
        s_sheet_row row{rowLabel, {}};
        for (const QString &columnLabel : *SheetColumnLabels) {
            QList<QPair<QString, int>> previous;
            if (previousRow != SheetSelection.cend())
                for (const s_sheet_cell &c : previousRow->cells)
                    if (c.column == columnLabel)
                        previous = c.events;
            s_sheet_cell cell{columnLabel, {}};
            // With A at 0 and B at 1 before, and the list now holding A and C, the cell becomes A
            // at 0 and C at 1. B is dropped, so its choice is forgotten even if it is listed again
            // later.
            for (const auto &[name, type] : SheetEventNames) {
                Q_UNUSED(type)
                int selection = 1;
                for (qsizetype p = 0; p < previous.size(); ++p)
                    if (previous.at(p).first == name) {
                        // The match is taken out of the old list, so two events of the same name
                        // get their own choices in order: old values 0 and 1 go to the first and
                        // the second, not 0 to both.
                        selection = previous.takeAt(p).second;
                        break;
                    }
                cell.events.append({name, selection});
            }
            // Cells and rows without events are not stored, so with no event listed the whole
            // selection ends up empty.
            if (!cell.events.isEmpty())
                row.cells.append(cell);
        }
        if (!row.cells.isEmpty())
            rebuilt.append(row);
    }
    SheetSelection = rebuilt;
}

// ---- the window's background ----

void TvlmSettingsForm::mousePressEvent(QMouseEvent *event)
{
    // Only the left button starts a drag. Screen coordinates are passed because the window moves
    // under the mouse meanwhile.
    if (event->button() == Qt::LeftButton)
        Shell->MouseDown(event->globalPosition().toPoint());
    QWidget::mousePressEvent(event);
}

void TvlmSettingsForm::mouseMoveEvent(QMouseEvent *event)
{
    DefaultMouseLeave();
    Shell->MouseMove(event->globalPosition().toPoint());
    QWidget::mouseMoveEvent(event);
}

void TvlmSettingsForm::mouseReleaseEvent(QMouseEvent *event)
{
    Shell->MouseUp();
    QWidget::mouseReleaseEvent(event);
}

// ---- peripherals and start-up ----

void TvlmSettingsForm::StartPeripherals()
{
    if (TRegForm) {
        // The hooks are set before the peripherals start, so a change made during their start
        // already reaches this window.
        TRegForm->ChangeHook1 = [this](TTRegForm *) { TrainingModeChanged(); };
        TRegForm->ChangeHook2 = [this](TTRegForm *) { GatedOrderChanged(); };
        TRegForm->ChangeHook3 = [this](TTRegForm *) { UnusedSettingChanged(); };
    }
    Peripherals->Start();
    // Fills the printer box once at start-up, so it has entries before the window is first opened.
    FillPrinterList(BoxPrinting->ComboBoxPrinters);
}

void TvlmSettingsForm::TrainingModeChanged() {}

void TvlmSettingsForm::GatedOrderChanged() {}

void TvlmSettingsForm::UnusedSettingChanged() {}

TvlmSettingsForm::~TvlmSettingsForm()
{
    // Cleared only if it is still this window's own link, so that a link registered by someone
    // else in the meantime is not cut off.
    if (RadioLinks.settingsScreen == m_radioLink.get())
        RadioLinks.settingsScreen = nullptr;
    // Released while the printing box still exists, because the helper's function returns a
    // control of that box. The child widgets go later, in the base class destructor.
    Printers.reset();
}

// ---- the application's printer ----

void TvlmSettingsForm::GetPrinterPageSize(qint32 &dpiX, qint32 &dpiY, qint32 &width, qint32 &height, qint32 &offsetX,
                                          qint32 &offsetY)
{
    // The results come back through the references. This method and the ones below pass straight
    // to the printer helper, so other code can reach the printer through the window.
    Printers->GetPrinterPageSize(dpiX, dpiY, width, height, offsetX, offsetY);
}

void TvlmSettingsForm::SetPrinterPaperSize(qint16 paper, qint16 length, qint16 width)
{
    Printers->SetPrinterPaperSize(paper, length, width);
}

void TvlmSettingsForm::RestorePrinterPaperSize()
{
    Printers->RestorePrinterPaperSize();
}

qint32 TvlmSettingsForm::GetPrinterPageWidth() const
{
    return Printers->GetPrinterPageWidth();
}

qint32 TvlmSettingsForm::GetPrinterPageHeight() const
{
    return Printers->GetPrinterPageHeight();
}

void TvlmSettingsForm::ComboBoxPrintersChange(QComboBox *sender)
{
    // buildWindow passes null as the sender. The helper can still find the printing box through
    // the function it was given in the constructor.
    Printers->ComboBoxPrintersChange(sender);
}

void TvlmSettingsForm::FillPrinterList(QComboBox *box)
{
    // Runs at start-up and at each opening, so the box must cope with being filled again.
    Printers->FillPrinterList(box);
}

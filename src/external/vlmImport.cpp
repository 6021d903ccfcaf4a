/*
 * Watches a folder for the result files of one of three timing systems, turns a settled file into
 * a race and appends that race to the day's working file. TimerMonitorTimer looks for files
 * through ScanFolder; LoadResultFile reads one into RaceRecord and sets RacePending, which holds
 * back further files until NewRace clears it. The three tabs work on the same RaceRecord, so the
 * current page decides where the race header, lane numbers and members come from. saveRace writes
 * the race, may upload it, moves RaceTitles on and ends in NewRace. FormShow must run before use,
 * since it starts the timer behind TimerInitTimer, which sets the file type and folder.
 */
#include "external/vlmImport.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/TClickImage.h"
#include "core/THVStringGrid.h"
#include "core/TimeText.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "external/ExternalSourceTexts.h"
#include "external/ImportRaceRules.h"
#include "external/ImportResultGrid.h"
#include "external/PhotoFinishFiles.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racefiles/GatedRaceData.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "web/vlmRaceList.h"
#include "web/vlmWeb.h"
#include "web/vlmWebReports.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcImport, "velmora.external.import", QtWarningMsg)

TvlmImportForm *vlmImportForm = nullptr;

namespace {

constexpr quint8 GatedEventType = 0x02;

// What the screen needs to know about one timing system. The table of these is indexed by the
// position in ComboBoxFileType.
struct TFileType
{
    const char *item;
    // Wildcard given to the directory listing, so files of the other systems in the same folder
    // are not picked up.
    const char *mask;
    // A function and not a stored path, so the folder is asked for at the moment
    // ComboBoxFileTypeChange needs it.
    QString (*folder)();
    // File name inside the day folder. The names differ per system, so races read from different
    // systems on one day do not mix.
    const char *workingFile;
    const char *windowTitle;
};

// The order is fixed by other code: the index is the combo box position, the number stored as
// FileReaderFileType, and the case in LoadResultFile's switch. A further entry also needs the 0 to
// 2 range checks in FileType, TimerInitTimer and ComboBoxFileTypeChange widened.
const TFileType FileTypes[3] = {
    {"Photo Finish", "*.hw7", &GetPhotoFinishFolder, "HV_PhotoFinish_Race_Data.kdc", "Photo Finish Reader"},
    {"FinishLynx", "*.lif", &GetFinishLynxFolder, "HV_FinishLynx_Race_Data.kdc", "Finish Lynx Reader"},
    {"Quantum", "*.qaq", &GetQuantumFolder, "HV_Quantum_Race_Data.kdc", "Quantum Reader"},
};

// Fills the box with 0 up to and including last, so an item's index equals its number: last = 4
// gives five items, and index 3 reads "3". Callers depend on this when they use currentIndex() as
// the lane number or lane count.
QComboBox *numberBox(QWidget *parent, const char *name, int last)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    for (int i = 0; i <= last; ++i)
        box->addItem(QString::number(i));
    return box;
}

QComboBox *namedBox(QWidget *parent, const char *name)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

// Used both as the race date and for the comparison with LastUsedDate in FormShow. A changed
// format would make the stored date differ from today's and start the race numbering again.
QString TodayText()
{
    return PlatformClock::now().date().toString(QStringLiteral("dd/MM/yyyy"));
}

// The text of a box's choice, empty for its first item ("Select ...") or none.
QString ChosenText(const QComboBox *box)
{
    return box && box->currentIndex() >= 1 ? box->currentText() : QString();
}

} // namespace

// Builds the widgets, the first race record and the timers, and connects the handlers last.
// Nothing is loaded here: the file type, the folder and the race list wait for TimerInitTimer.
TvlmImportForm::TvlmImportForm(QWidget *owner) : TReturningScreen(QStringLiteral("File Reader"), owner)
{
    setObjectName(QStringLiteral("vlmImportForm"));
    // The first instance becomes the global one; a later instance leaves it alone, and the
    // destructor clears the pointer just for the instance that holds it.
    if (!vlmImportForm)
        vlmImportForm = this;
    // A frameless window gets no title bar from the system, so the screen has its own title row
    // and close button and hands its mouse events to Shell. Shell has to exist before systemButton
    // is called, which binds the pictures through it.
    setWindowFlag(Qt::FramelessWindowHint);
    Shell = new TWindowShell(this, true, false);
    setMinimumSize(825, 470);
    resize(825, 550);
    // The cast is unchecked: it relies on the base class having installed a QVBoxLayout with its
    // caption as the first item.
    auto *main = static_cast<QVBoxLayout *>(layout());
    // Fixed bands, as the screen's design places them: title, source, pages,
    // grid, buttons.
    main->setContentsMargins(10, 10, 10, 10);
    main->setSpacing(6);
    // The window's own title label takes the place of the shared caption.
    if (QLayoutItem *caption = main->itemAt(0); caption && caption->widget())
        caption->widget()->hide();

    auto *titleRow = new QHBoxLayout;
    LabelTitle = new QLabel(this);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    LabelTitle->setFixedHeight(30);
    titleRow->addWidget(LabelTitle, 1);
    LabelVersion = new QLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    titleRow->addWidget(LabelVersion);
    ButtonHelp = systemButton("ButtonHelp", QStringLiteral("?"), &TvlmImportForm::ButtonHelpClick);
    ButtonSettings = systemButton("ButtonSettings", QStringLiteral("Settings"), &TvlmImportForm::ButtonSettingsClick);
    ButtonClose = systemButton("ButtonClose", QStringLiteral("X"), &TvlmImportForm::ButtonCloseClick);
    titleRow->addWidget(ButtonHelp);
    titleRow->addWidget(ButtonSettings);
    titleRow->addWidget(ButtonClose);
    main->addLayout(titleRow);

    auto *sourceRow = new QHBoxLayout;
    ComboBoxFileType = namedBox(this, "ComboBoxFileType");
    for (const TFileType &t : FileTypes)
        ComboBoxFileType->addItem(QString::fromLatin1(t.item));
    // Adding the first item selects it, so the choice is taken away again. The box stays at -1
    // until TimerInitTimer puts in the stored type; FileType() answers 0 in the meantime.
    ComboBoxFileType->setCurrentIndex(-1);
    EditDirectory = new QLineEdit(this);
    EditDirectory->setObjectName(QStringLiteral("EditDirectory"));
    EditDirectory->setReadOnly(true);
    ButtonEditDirectory = new QPushButton(QStringLiteral("..."), this);
    ButtonEditDirectory->setObjectName(QStringLiteral("ButtonEditDirectory"));
    ButtonMonitor = new QPushButton(QStringLiteral("Start Monitoring"), this);
    ButtonMonitor->setObjectName(QStringLiteral("ButtonMonitor"));
    ButtonMonitor->setFixedSize(135, 40);
    sourceRow->addWidget(ComboBoxFileType);
    sourceRow->addWidget(EditDirectory, 1);
    sourceRow->addWidget(ButtonEditDirectory);
    sourceRow->addWidget(ButtonMonitor);
    main->addLayout(sourceRow);

    Tabs = new QTabWidget(this);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    Tabs->addTab(buildManualPage(), QStringLiteral("Manual"));
    Tabs->addTab(buildRaceLanePage(), QStringLiteral("Race Lane"));
    Tabs->addTab(buildStartLinePage(), QStringLiteral("Start Line"));
    Tabs->setCurrentIndex(PageManual);
    Tabs->setFixedHeight(110);
    main->addWidget(Tabs);

    ResultGrid = new TImportResultGrid(this, this);
    main->addWidget(ResultGrid, 1);

    auto *bottomRow = new QHBoxLayout;
    CheckBoxAutoWebUpload = new QCheckBox(QStringLiteral("Automatically upload race data when saving"), this);
    CheckBoxAutoWebUpload->setObjectName(QStringLiteral("CheckBoxAutoWebUpload"));
    bottomRow->addWidget(CheckBoxAutoWebUpload, 1);
    ButtonSavedEvents = new QPushButton(QStringLiteral("Saved Events"), this);
    ButtonSavedEvents->setObjectName(QStringLiteral("ButtonSavedEvents"));
    ButtonSave = new QPushButton(QStringLiteral("Save"), this);
    ButtonSave->setObjectName(QStringLiteral("ButtonSave"));
    for (QPushButton *b : {ButtonSavedEvents, ButtonSave}) {
        b->setFixedSize(110, 40);
        bottomRow->addWidget(b);
    }
    main->addLayout(bottomRow);

    PanelProgress = new QWidget(this);
    PanelProgress->setObjectName(QStringLiteral("PanelProgress"));
    PanelProgress->setAutoFillBackground(true);
    auto *progressLayout = new QVBoxLayout(PanelProgress);
    LabelProgress = new QLabel(PanelProgress);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    ProgressBar = new QProgressBar(PanelProgress);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    progressLayout->addWidget(LabelProgress);
    progressLayout->addWidget(ProgressBar);
    PanelProgress->setFixedSize(320, 80);
    PanelProgress->hide();

    // Focus sink: taking the focus here ends any grid edit.
    EditBlank = new QLineEdit(this);
    EditBlank->setObjectName(QStringLiteral("EditBlank"));
    EditBlank->setGeometry(-20, -20, 1, 1);

    StatusList.clear();
    FillResultStatusList(&StatusList);
    // The record must exist before any handler runs, because EventListChange, ComboBoxChange and
    // the lane methods dereference it without a check.
    RaceRecord = std::make_unique<s_csv_gated>();
    ThvGatedFile::InitRaceRecord(*RaceRecord);
    LabelTitle->setText(QStringLiteral("Choose file type and directory to monitor"));

    // Fires once, about a millisecond after FormShow starts it, so the loading runs from the event
    // loop and not inside the show event.
    TimerInit = new QTimer(this);
    TimerInit->setInterval(1);
    TimerInit->setSingleShot(true);
    // TimerMonitorTimer stops and restarts this timer itself, so the 50 ms count from the end of
    // one pass to the start of the next.
    TimerMonitor = new QTimer(this);
    TimerMonitor->setInterval(50);
    // Runs while the screen is open: FormShow starts it, FormClose stops it, and
    // ButtonSettingsClick pauses it around the settings window.
    TimerGetWebData = new QTimer(this);
    TimerGetWebData->setInterval(5000);
    connect(TimerInit, &QTimer::timeout, this, &TvlmImportForm::TimerInitTimer);
    connect(TimerMonitor, &QTimer::timeout, this, &TvlmImportForm::TimerMonitorTimer);
    connect(TimerGetWebData, &QTimer::timeout, this, &TvlmImportForm::TimerGetWebDataTimer);
    // The folder watch runs while monitoring is on (ButtonMonitorClick).

    connect(ComboBoxFileType, &QComboBox::activated, this, [this] { ComboBoxFileTypeChange(); });
    connect(ButtonEditDirectory, &QPushButton::clicked, this, &TvlmImportForm::ButtonEditDirectoryClick);
    connect(ButtonMonitor, &QPushButton::clicked, this, &TvlmImportForm::ButtonMonitorClick);
    connect(ButtonSave, &QPushButton::clicked, this, &TvlmImportForm::ButtonSaveClick);
    connect(ButtonSavedEvents, &QPushButton::clicked, this, &TvlmImportForm::ButtonSavedEventsClick);
    connect(CheckBoxAutoWebUpload, &QCheckBox::clicked, this, &TvlmImportForm::CheckBoxAutoWebUploadClick);
    // Connected after the pages were added and the first one chosen, since both can change the
    // current tab and TabsChange would then run before RaceRecord was made.
    connect(Tabs, &QTabWidget::currentChanged, this, [this] { TabsChange(); });
    connect(Tabs, &QTabWidget::tabBarClicked, this, [this] { TabsChanging(); });
    // The activated signal comes from a choice by the user and not from setCurrentIndex. Code that
    // selects an item therefore calls the handler itself, as TimerInitTimer does with
    // ComboBoxFileTypeChange. The box is passed along so its twin on the other page can follow.
    for (QComboBox *box : {EventList, EventList2, RaceTypeList, RaceTypeList2, ComboBoxDivision, ComboBoxDivision2,
                           ComboBoxAge, ComboBoxGender})
        connect(box, &QComboBox::activated, this, [this, box] { EventListChange(box); });
    connect(EditComments, &QLineEdit::editingFinished, this, [this] { EventListChange(EditComments); });
    connect(ComboBoxStartLane, &QComboBox::activated, this, &TvlmImportForm::ComboBoxStartLaneChange);
    for (QComboBox *box : {ComboBoxRaceList, ComboBoxEvent, ComboBoxType, ComboBoxAges, ComboBoxGenders, ComboBoxRace})
        connect(box, &QComboBox::activated, this, [this] { ComboBoxChange(); });
    connect(ButtonRaceList, &QPushButton::clicked, this, &TvlmImportForm::ButtonRaceListClick);
    connect(ButtonManage, &QPushButton::clicked, this, &TvlmImportForm::ButtonManageClick);
    connect(ComboBoxLanes, &QComboBox::activated, this, &TvlmImportForm::ComboBoxLanesChange);
    connect(ComboBoxStartLaneStartLine, &QComboBox::activated, this, &TvlmImportForm::ComboBoxStartLaneStartLineChange);
}

// Selects the item with this text without sending signals. A text that is not in the box gives -1
// from findText, which is raised to 0, so the box falls back to its first item; an empty box stays
// without a choice.
void TvlmImportForm::selectSameText(QComboBox *box, const QString &text)
{
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(qMax(0, box->findText(text)));
}

TvlmImportForm::~TvlmImportForm()
{
    if (vlmImportForm == this)
        vlmImportForm = nullptr;
}

// Makes one picture button of the title row. The object name also picks the image list:
// "ButtonHelp" and "ButtonSettings" have their own, and any other name gets the close pictures.
// The press callback is DefaultMouseDown, so an open grid edit ends before the button's own
// handler works on the race.
TClickImage *TvlmImportForm::systemButton(const char *name, const QString &text, void (TvlmImportForm::*handler)())
{
    auto *button = new TClickImage(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setAlignment(Qt::AlignCenter);
    button->setMinimumSize(24, 24);
    TImageList *Til::*list = &Til::ButtonClose;
    if (qstrcmp(name, "ButtonHelp") == 0)
        list = &Til::ButtonHelp;
    else if (qstrcmp(name, "ButtonSettings") == 0)
        list = &Til::ButtonSettings;
    Shell->BindPictureButton(button, list, text, [this] { DefaultMouseDown(); });
    connect(button, &TClickImage::OnClick, this, handler);
    return button;
}

// The header boxes of this page feed EventListChange. Their first item is a prompt, which counts
// as no choice; the type box has its items here, while the others are filled in fillEventBoxes and
// FormShow.
QWidget *TvlmImportForm::buildManualPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabManual"));
    auto *grid = new QGridLayout(page);
    EventList = namedBox(page, "EventList");
    RaceTypeList = namedBox(page, "RaceTypeList");
    RaceTypeList->addItems(
        {QStringLiteral("Select Type"), QStringLiteral("Heat"), QStringLiteral("Semi"), QStringLiteral("Final")});
    ComboBoxDivision = namedBox(page, "ComboBoxDivision");
    EditComments = new QLineEdit(page);
    EditComments->setObjectName(QStringLiteral("EditComments"));
    ComboBoxAge = namedBox(page, "ComboBoxAge");
    ComboBoxGender = namedBox(page, "ComboBoxGender");
    ComboBoxStartLane = numberBox(page, "ComboBoxStartLane", 4);
    grid->addWidget(new QLabel(QStringLiteral("Event:"), page), 0, 0);
    grid->addWidget(EventList, 0, 1);
    grid->addWidget(RaceTypeList, 0, 2);
    grid->addWidget(ComboBoxDivision, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Comments:"), page), 1, 0);
    grid->addWidget(EditComments, 1, 1, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Age:"), page), 0, 4);
    grid->addWidget(ComboBoxAge, 0, 5);
    grid->addWidget(new QLabel(QStringLiteral("Gen:"), page), 1, 4);
    grid->addWidget(ComboBoxGender, 1, 5);
    grid->addWidget(new QLabel(QStringLiteral("Start Lane:"), page), 0, 6);
    grid->addWidget(ComboBoxStartLane, 0, 7);
    return page;
}

// Holds two ways to pick a race: one box with whole entries, or separate boxes that narrow it
// down. SelectedEntry reads one or the other by the SeparateSelectionBoxes setting. The
// whole-entry box and both reminders start hidden, and they are handed to vlmRaceListForm in
// TimerInitTimer.
QWidget *TvlmImportForm::buildRaceLanePage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabRaceLane"));
    auto *grid = new QGridLayout(page);
    ComboBoxRaceList = namedBox(page, "ComboBoxRaceList");
    ComboBoxRaceList->hide();
    ComboBoxEvent = namedBox(page, "ComboBoxEvent");
    ComboBoxType = namedBox(page, "ComboBoxType");
    ComboBoxAges = namedBox(page, "ComboBoxAges");
    ComboBoxGenders = namedBox(page, "ComboBoxGenders");
    ComboBoxRace = namedBox(page, "ComboBoxRace");
    ButtonRaceList = new QPushButton(QStringLiteral("Sync"), page);
    ButtonRaceList->setObjectName(QStringLiteral("ButtonRaceList"));
    ButtonManage = new QPushButton(QStringLiteral("Manage"), page);
    ButtonManage->setObjectName(QStringLiteral("ButtonManage"));
    LabelSyncReminder = new QLabel(QStringLiteral("Sync with Tallora by pressing the Sync button"), page);
    LabelSyncReminder->setObjectName(QStringLiteral("LabelSyncReminder"));
    LabelSyncReminder->hide();
    LabelManageReminder = new QLabel(QStringLiteral("Press the Manage button to view all of todays events"), page);
    LabelManageReminder->setObjectName(QStringLiteral("LabelManageReminder"));
    LabelManageReminder->hide();
    grid->addWidget(ComboBoxRaceList, 0, 0, 1, 5);
    grid->addWidget(ComboBoxEvent, 1, 0);
    grid->addWidget(ComboBoxType, 1, 1);
    grid->addWidget(ComboBoxAges, 1, 2);
    grid->addWidget(ComboBoxGenders, 1, 3);
    grid->addWidget(ComboBoxRace, 1, 4);
    grid->addWidget(ButtonRaceList, 0, 5);
    grid->addWidget(ButtonManage, 1, 5);
    grid->addWidget(LabelSyncReminder, 2, 0, 1, 3);
    grid->addWidget(LabelManageReminder, 2, 3, 1, 3);
    return page;
}

// EventList2, RaceTypeList2 and ComboBoxDivision2 repeat boxes of the Manual page. EventListChange
// keeps each pair on the same text and then reads the Manual one, so the type items here must
// match that page's word for word.
QWidget *TvlmImportForm::buildStartLinePage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("TabStartLine"));
    auto *grid = new QGridLayout(page);
    // Offers 0 to 14 lanes, fifteen items in all; FormShow limits the stored number to this range.
    ComboBoxLanes = numberBox(page, "ComboBoxLanes", 14);
    ComboBoxStartLaneStartLine = numberBox(page, "ComboBoxStartLaneStartLine", 4);
    LabelCurrent = new QLabel(page);
    LabelCurrent->setObjectName(QStringLiteral("LabelCurrent"));
    LabelNext = new QLabel(page);
    LabelNext->setObjectName(QStringLiteral("LabelNext"));
    EventList2 = namedBox(page, "EventList2");
    RaceTypeList2 = namedBox(page, "RaceTypeList2");
    RaceTypeList2->addItems(
        {QStringLiteral("Select Type"), QStringLiteral("Heat"), QStringLiteral("Semi"), QStringLiteral("Final")});
    ComboBoxDivision2 = namedBox(page, "ComboBoxDivision2");
    grid->addWidget(new QLabel(QStringLiteral("Lanes:"), page), 0, 0);
    grid->addWidget(ComboBoxLanes, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Start Lane:"), page), 0, 2);
    grid->addWidget(ComboBoxStartLaneStartLine, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Current:"), page), 1, 0);
    grid->addWidget(LabelCurrent, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Next:"), page), 1, 2);
    grid->addWidget(LabelNext, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Event:"), page), 0, 4);
    grid->addWidget(EventList2, 0, 5);
    grid->addWidget(new QLabel(QStringLiteral("Type:"), page), 1, 4);
    grid->addWidget(RaceTypeList2, 1, 5);
    grid->addWidget(ComboBoxDivision2, 1, 6);
    return page;
}

// ---- Life cycle -------------------------------------------------------------------

void TvlmImportForm::showEvent(QShowEvent *event)
{
    TReturningScreen::showEvent(event);
    FormShow();
}

// Refills the event lists, which may have changed in the settings, and puts back what was chosen.
// An event that no longer exists leaves the box as the refill set it.
void TvlmImportForm::fillEventBoxes()
{
    for (QComboBox *box : {EventList, EventList2}) {
        const QString chosen = box->currentText();
        const QSignalBlocker quiet(box);
        FillEventComboBox(box, GatedEventType);
        // Index 0 is the prompt, so a find there needs no restoring; -1 for a text that is gone is
        // caught by the same test.
        if (!chosen.isEmpty() && box->findText(chosen) > 0)
            box->setCurrentIndex(box->findText(chosen));
    }
    if (hvGatedFile)
        FillEventComboBox(hvGatedFile->EventList, GatedEventType);
}

// Prepares the screen on each show: fills the choice boxes, reads the stored settings, starts the
// timers and begins a new numbering when the day has changed. The race itself is set up a moment
// later in TimerInitTimer.
void TvlmImportForm::FormShow()
{
    ResultGrid->AdvanceAfterPick = false;
    if (vlmWebForm)
        vlmWebForm->StartWebSync();
    SelectedRaceEntry.reset();
    Shell->ResetPictureButtons();

    TvlmSettingsForm::FillAgeGroupCombo(ComboBoxAge);
    TvlmSettingsForm::FillGenderCombo(ComboBoxGender);
    if (hvGatedFile) {
        TvlmSettingsForm::FillAgeGroupCombo(hvGatedFile->ComboBoxAge);
        TvlmSettingsForm::FillGenderCombo(hvGatedFile->ComboBoxGender);
    }
    fillEventBoxes();
    FillDivisionComboBox(ComboBoxDivision);
    FillDivisionComboBox(ComboBoxDivision2);
    EditComments->clear();

    if (vlmSettingsForm) {
        vlmSettingsForm->RefreshMemberGrid();
        vlmSettingsForm->RefreshRecordGrid();
    }
    TvlmWebForm::ShowVersionLabel(LabelVersion);

    TimerInit->start();
    TimerGetWebData->start();
    ScreenOpen = true;
    if (TRegForm) {
        // The stored number is brought into the box's range: with fifteen items a stored 20
        // selects index 14 and a negative number selects 0.
        ComboBoxLanes->setCurrentIndex(qBound(0, TRegForm->NGNumberOfLanes, ComboBoxLanes->count() - 1));
        ComboBoxStartLaneStartLine->setCurrentIndex(
            qBound(0, TRegForm->NGStartLane, ComboBoxStartLaneStartLine->count() - 1));
        CheckBoxAutoWebUpload->setChecked(TRegForm->AutoWebUpload);
        // First use on another day. The race numbers go back to 0 and the titles are emptied
        // before NewRace runs, because NewRace makes titles just for empty slots and would
        // otherwise keep yesterday's.
        if (TodayText() != TRegForm->LastUsedDate) {
            TRegForm->SetLastUsedDate(TodayText());
            TRegForm->SetGatedRaceID(0);
            TRegForm->SetNonGatedRaceID(0);
            RaceTitles = {};
            NewRace();
        }
    }
    ResultGrid->HighlightedMemberRow = 0;
    FillMemberList();
    DefaultMouseDown();
}

// A range of 0 to 0 makes Qt draw a busy bar without a percentage. The panel is not part of a
// layout, so it is centred by hand and raised above the other widgets: at a width of 825 its left
// edge is at (825 - 320) / 2 = 252.
void TvlmImportForm::showProgress(const QString &text)
{
    LabelProgress->setText(text);
    ProgressBar->setRange(0, 0);
    PanelProgress->move((width() - PanelProgress->width()) / 2, (height() - PanelProgress->height()) / 2);
    PanelProgress->show();
    PanelProgress->raise();
}

void TvlmImportForm::hideProgress()
{
    PanelProgress->hide();
}

// The slow part of opening the screen. The window is disabled meanwhile, so no click reaches a
// half-loaded screen, and Initialising tells NewRace to start at the first race-list entry and not
// move on to the next.
void TvlmImportForm::TimerInitTimer()
{
    TimerInit->stop();
    Initialising = true;
    showProgress(QStringLiteral("Loading..."));
    setEnabled(false);
    NewRace();
    if (vlmSettingsForm)
        vlmSettingsForm->StartPeripherals();
    if (vlmSharedRaceForm)
        vlmSharedRaceForm->RegisterRFIDTagHandler();
    if (vlmRaceListForm) {
        // The race list window gets this screen's boxes and labels before it refreshes, so that
        // RefreshRaceList has them to work with.
        vlmRaceListForm->RegisteredEventBox = ComboBoxEvent;
        vlmRaceListForm->RegisteredTypeBox = ComboBoxType;
        vlmRaceListForm->RegisteredAgeBox = ComboBoxAges;
        vlmRaceListForm->RegisteredGenderBox = ComboBoxGenders;
        vlmRaceListForm->RegisteredRaceBox = ComboBoxRace;
        vlmRaceListForm->RegisteredRaceListBox = ComboBoxRaceList;
        vlmRaceListForm->RegisteredManageLabel = LabelManageReminder;
        vlmRaceListForm->RegisteredSyncLabel = LabelSyncReminder;
        vlmRaceListForm->RefreshRaceList();
    }
    int type = TRegForm ? TRegForm->FileReaderFileType : 0;
    // The setting is checked before it is used as an index into FileTypes; a number outside 0 to 2
    // becomes 0.
    if (type < 0 || type > 2)
        type = 0;
    ComboBoxFileType->setCurrentIndex(type);
    ComboBoxFileTypeChange();
    const QString stored = TRegForm ? TRegForm->FileReaderDirectory : QString();
    // A stored folder that has since been removed or is on a missing drive is not taken over. If
    // the field is then still empty, the centre's season folder is used.
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        EditDirectory->setText(stored);
    if (EditDirectory->text().isEmpty() && TRegForm)
        EditDirectory->setText(GetCentreSeasonFolder(TRegForm->CentreName, TRegForm->CentreSeason));
    Initialising = false;
    hideProgress();
    setEnabled(true);
    qCInfo(lcImport).noquote() << "import screen ready:" << ComboBoxFileType->currentText() << EditDirectory->text();
}

void TvlmImportForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    TReturningScreen::closeEvent(event);
}

// Ends the web polling with the screen. Monitoring and its timer are not touched here.
void TvlmImportForm::FormClose()
{
    TimerGetWebData->stop();
    ScreenOpen = false;
}

void TvlmImportForm::resizeEvent(QResizeEvent *event)
{
    TReturningScreen::resizeEvent(event);
    FormResize();
}

void TvlmImportForm::FormResize()
{
    // Just the horizontal place is worked out again; the height at which showProgress put the
    // panel stays.
    PanelProgress->move(width() / 2 - PanelProgress->width() / 2, PanelProgress->y());
    ResultGrid->SetAthleteColumnWidth();
}

// Brings unfinished input to an end. Ending the grid edit and taking the focus from the comment
// box, which makes it send editingFinished, get typed text into RaceRecord before the calling code
// goes on.
void TvlmImportForm::DefaultMouseDown()
{
    if (ResultGrid->Editing())
        ResultGrid->EndEdit();
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
}

void TvlmImportForm::mousePressEvent(QMouseEvent *event)
{
    DefaultMouseDown();
    if (event->button() == Qt::LeftButton)
        Shell->MouseDown(event->globalPosition().toPoint());
}

void TvlmImportForm::mouseMoveEvent(QMouseEvent *event)
{
    Shell->MouseMove(event->globalPosition().toPoint());
}

void TvlmImportForm::mouseReleaseEvent(QMouseEvent *)
{
    Shell->MouseUp();
}

// The settings window is modal, so the web polling pauses while it is open. Events and members may
// have been edited there, which is why both lists are filled again afterwards.
void TvlmImportForm::ButtonSettingsClick()
{
    if (!vlmSettingsForm)
        return;
    TimerGetWebData->stop();
    vlmSettingsForm->ShowModal();
    fillEventBoxes();
    LanePostState = {0, 0, 0};
    FillMemberList();
    TimerGetWebData->start();
}

void TvlmImportForm::ButtonHelpClick()
{
    if (vlmSettingsForm && TRegForm)
        vlmSettingsForm->OpenWithShell(TRegForm->HelpAddress);
}

void TvlmImportForm::ButtonCloseClick()
{
    close();
}

void TvlmImportForm::CheckBoxAutoWebUploadClick()
{
    if (TRegForm)
        TRegForm->SetAutoWebUpload(CheckBoxAutoWebUpload->isChecked());
}

// Shows the races of the working file. If OpenFile does not manage it, the file is opened and
// closed once for writing, made the current one and loaded through LoadAndShow. Nothing happens
// before a file type has set WorkingFile.
void TvlmImportForm::ButtonSavedEventsClick()
{
    if (!hvGatedFile || hvGatedFile->isVisible() || WorkingFile.isEmpty())
        return;
    hvGatedFile->LabelTitle->setText(QString::fromLatin1(FileTypes[FileType()].windowTitle));
    if (hvGatedFile->OpenFile(WorkingFile))
        return;
    clFile file;
    if (file.OpenReadWrite(WorkingFile))
        file.Close();
    hvGatedFile->SetCurrentFile(WorkingFile);
    hvGatedFile->LoadAndShow(WorkingFile);
}

// ---- File type, folder and watch ------------------------------------------------------

int TvlmImportForm::FileType() const
{
    const int index = ComboBoxFileType->currentIndex();
    return index >= 0 && index <= 2 ? index : 0;
}

// Switches to another timing system: drops the race on the screen, forgets which files were
// handled, and moves WorkingFile to the new system's file for today. The gated file window is
// closed and pointed at the same file, because saveRace uploads from what that window holds.
void TvlmImportForm::ComboBoxFileTypeChange()
{
    if (ComboBoxFileType->currentIndex() < 0 || ComboBoxFileType->currentIndex() > 2)
        ComboBoxFileType->setCurrentIndex(0);
    const s_unit_upload report = ReaderHardwareReport();

    NewRace();
    const TFileType &type = FileTypes[FileType()];
    // Both lists belong to the old file type. With them emptied, each matching file in the folder
    // counts as new, also one that was imported before the switch.
    HandledFiles.clear();
    FileWatch.Clear();
    if (TRegForm)
        TRegForm->SetFileReaderFileType(FileType());

    // The date is added straight after the folder, so type.folder() has to end with a separator.
    // The whole path is made in one call, with missing parents included.
    const QString dayFolder = type.folder() + GetTodayFolderDate() + QLatin1Char('/');
    QDir().mkpath(dayFolder);
    WorkingFile = dayFolder + QString::fromLatin1(type.workingFile);
    if (hvGatedFile) {
        if (hvGatedFile->isVisible())
            hvGatedFile->close();
        hvGatedFile->LabelTitle->setText(QString::fromLatin1(type.windowTitle));
    }
    if (!QFileInfo::exists(WorkingFile)) {
        clFile file;
        if (file.OpenReadWrite(WorkingFile))
            file.Close();
    }
    if (hvGatedFile) {
        hvGatedFile->SetCurrentFile(WorkingFile);
        hvGatedFile->LoadRaceFile(WorkingFile);
    }
    if (vlmWebForm)
        vlmWebForm->SubmitDeviceReport(report, dayFolder + QStringLiteral("unit_configuration.dat"));
    qCInfo(lcImport).noquote() << "file type" << type.item << "working file" << WorkingFile;
}

// Lets the user choose the watched folder and stores it. A path that does not exist is created
// after a question; a "no" or a failed creation leaves the old folder in the field and in the
// settings.
void TvlmImportForm::ButtonEditDirectoryClick()
{
    QString folder = DialogGateway::getExistingDirectory(QStringLiteral("Select the folder to monitor"),
                                                         EditDirectory->text(), this);
    if (folder.isEmpty())
        return;
    if (!QFileInfo(folder).isDir()) {
        if (!DialogGateway::askYesNo(QStringLiteral("The folder ") + folder +
                                         QStringLiteral(" does not exist.\n\nDo you want to create it?"),
                                     QString(), this))
            return;
        if (!QDir().mkpath(folder)) {
            DialogGateway::showMessage(QStringLiteral("Could not create the folder ") + folder, this);
            return;
        }
    }
    folder = QDir::cleanPath(folder);
    EditDirectory->setText(folder);
    if (TRegForm)
        TRegForm->SetFileReaderDirectory(folder);
}

void TvlmImportForm::setTitleIdle()
{
    LabelTitle->setText(Monitoring ? QStringLiteral("Monitoring ") + EditDirectory->text()
                                   : QStringLiteral("Choose file type and directory to monitor"));
}

// Turns the watch on or off. Switching on scans at once without waiting for the first tick.
// HandledFiles is kept, so stopping and starting does not import the same files again.
void TvlmImportForm::ButtonMonitorClick()
{
    Monitoring = !Monitoring;
    ButtonMonitor->setText(Monitoring ? QStringLiteral("Stop Monitoring") : QStringLiteral("Start Monitoring"));
    setTitleIdle();
    qCInfo(lcImport).noquote() << (Monitoring ? "monitoring" : "monitoring stopped") << EditDirectory->text();
    if (Monitoring) {
        TimerMonitor->start();
        ScanFolder();
    } else {
        TimerMonitor->stop();
    }
}

// Lists the files of the current type by name, ignoring case, which is also the order in which
// they are offered for import. The paths are absolute and cleaned because HandledFiles and
// FileWatch compare them as text; this also keeps equal file names in two folders apart.
QStringList TvlmImportForm::ListResultFiles() const
{
    const QString folder = EditDirectory->text();
    if (folder.isEmpty())
        return {};
    const QDir dir(folder);
    QStringList paths;
    const QStringList names = dir.entryList({QString::fromLatin1(FileTypes[FileType()].mask)},
                                            QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
    for (const QString &name : names)
        paths << QDir::cleanPath(dir.absoluteFilePath(name));
    return paths;
}

// One pass of the watch. The timer stands still during the pass, so a slow read or a message
// cannot let a second pass start inside it, and it restarts just if monitoring is still on. Passed
// files are looked at first, so one that has changed can be taken in the same pass.
void TvlmImportForm::TimerMonitorTimer()
{
    TimerMonitor->stop();
    if (Monitoring)
        retryChangedPassedFiles();
    if (Monitoring && !RacePending && !NewResultFiles(ListResultFiles(), HandledFiles).isEmpty())
        ScanFolder();
    if (Monitoring) {
        tellChangedFiles();
        TimerMonitor->start();
    }
}

// Offers the new files in turn until one gives a race. With a, b and c waiting, a is loaded and
// sets RacePending, so b and c stay until that race has been saved; if a gives no race, the loop
// goes on to b at once.
void TvlmImportForm::ScanFolder()
{
    const qint64 now = PlatformClock::tickMs();
    for (const QString &path : NewResultFiles(ListResultFiles(), HandledFiles)) {
        if (RacePending)
            break;
        // A file the photo-finish system is still writing waits until it
        // has stood still for a moment; a later tick takes it.
        if (!FileWatch.IsSettled(path, TResultFileWatch::LookAt(path), now))
            continue;
        LoadResultFile(path);
    }
}

// A file that gave no race (its header written before its results) is new
// again once it has changed: a later tick takes it when it has settled.
void TvlmImportForm::retryChangedPassedFiles()
{
    for (const QString &path : FileWatch.PassedFiles()) {
        if (!FileWatch.ChangedSincePassed(path, TResultFileWatch::LookAt(path)))
            continue;
        // Taking the path out of HandledFiles is what makes NewResultFiles return it again.
        HandledFiles.removeAll(path);
        qCInfo(lcImport).noquote() << "changed since it gave no race:" << path;
    }
}

void TvlmImportForm::tellChangedFiles()
{
    for (const QString &path : FileWatch.TakenFiles()) {
        if (!FileWatch.ChangedSinceTaken(path, TResultFileWatch::LookAt(path)))
            continue;
        qCWarning(lcImport).noquote() << "changed after it was taken:" << path;
        // The watch goes on while the user reads it.
        DialogGateway::notice(QStringLiteral("This file has changed since it was imported:\n\n") + path +
                                  QStringLiteral("\n\nThe race holds the results the file had then."),
                              QString(), DialogGateway::Icon::Warning, this);
    }
}

// Reads one file into RaceRecord and completes the race from the current page. Files are ignored
// while a race is pending. When vlmSharedRaceForm does not exist yet, the method returns before
// the path is marked as handled, so a later tick tries it again.
void TvlmImportForm::LoadResultFile(const QString &path)
{
    if (RacePending || HandledFiles.contains(path) || !QFileInfo::exists(path))
        return;
    if (!vlmSharedRaceForm)
        return;
    // On the Start Line page the lanes can already hold members before the times arrive, so the
    // reader is told to keep them.
    const bool keepMembers = Page() == PageStartLine;
    // The file's state is noted before it is read. If it is written to during the read, the later
    // comparison shows a change; a look taken afterwards would hide it.
    const TResultFileWatch::Look look = TResultFileWatch::LookAt(path);
    bool loaded = false;
    switch (FileType()) {
    case 1:
        loaded = ReadLifFile(*RaceRecord, path, keepMembers);
        break;
    case 2:
        loaded = ReadQuantumFile(*RaceRecord, path, keepMembers);
        break;
    default:
        loaded = ReadHw7File(*RaceRecord, path, keepMembers);
        break;
    }
    if (loaded)
        FileWatch.Taken(path, look);
    else
        FileWatch.Passed(path, look);
    if (loaded) {
        // Set before the page's methods run. It stays set until NewRace, so the next file cannot
        // overwrite a race that has not been saved.
        RacePending = true;
        LabelTitle->setText(QStringLiteral("Loading new file: ") + path);
        switch (Page()) {
        case PageManual:
            EventListChange();
            ComboBoxStartLaneChange();
            break;
        case PageStartLine:
            EventListChange();
            renumberStartLineLanes();
            RefreshLaneSetup();
            break;
        default:
            // The lanes are numbered as the file's (no lane number twice);
            // the file's times stay and the race-list entry adds its members.
            ComboBoxStartLaneChange();
            ComboBoxChange(true);
            break;
        }
        if (vlmSettingsForm)
            vlmSettingsForm->RaceSavedThisRun = true;
        RefreshLaneSetup();
        update();
        qCInfo(lcImport).noquote() << "loaded" << path;
    } else {
        qCInfo(lcImport).noquote() << "not loaded" << path;
    }
    // Noted for a failed read as well, or the same file would be read again on every tick;
    // retryChangedPassedFiles takes it out once the file changes.
    HandledFiles << path;
    LanePostState = {0, 0, 0};
}

// ---- Race and header -------------------------------------------------------------------

int TvlmImportForm::Page() const
{
    return Tabs->currentIndex();
}

// Replaces RaceRecord with an empty race, fills its header from the current page and lets the next
// file in by clearing RacePending. Anything still needed from the old race must be read before
// this call, which is why saveRace makes it last.
void TvlmImportForm::NewRace()
{
    RaceRecord = std::make_unique<s_csv_gated>();
    ThvGatedFile::InitRaceRecord(*RaceRecord);
    // Lanes count from 0 at first: record 1 gets lane 0. ComboBoxStartLaneChange or
    // renumberStartLineLanes gives them their numbers from the chosen start lane.
    for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k)
        RaceRecord->line[size_t(GATED_HEAD_LINE + k)][GATED_LANE] = QString::number(k - 1);
    EventListChange();
    // The three slots hold the titles of this race and the two after it, and just empty ones are
    // made. With the stored number 7 they come from 7, 8 and 9. After a save the number is 8, the
    // titles have moved down one slot, and the empty third is made from 8 + 2 = 10.
    const quint16 first = TRegForm ? TRegForm->NonGatedRaceID : 0;
    for (int i = 0; i < 3; ++i) {
        if (!RaceTitles[size_t(i)].isEmpty())
            continue;
        char title[RaceTitleSize] = {};
        MakeRaceTitle(title, quint16(first + i), false);
        // The length is looked for within the buffer, so a title that fills it without a closing
        // zero is still read correctly; the text is then cut to 19 characters.
        RaceTitles[size_t(i)] = QString::fromLatin1(title, qstrnlen(title, RaceTitleSize)).left(19);
    }
    RaceRecord->line[1][1] = RaceTitles[0];
    if (Page() == PageRaceLane) {
        if (Initialising) {
            const QSignalBlocker quietList(ComboBoxRaceList), quietRace(ComboBoxRace);
            ComboBoxRaceList->setCurrentIndex(ComboBoxRaceList->count() > 0 ? 0 : -1);
            ComboBoxRace->setCurrentIndex(ComboBoxRace->count() > 0 ? 0 : -1);
        } else {
            // isHidden tells whether the box itself was hidden. isVisible would also be false
            // while the window is closed, and the wrong box would then move on.
            QComboBox *box = !ComboBoxRaceList->isHidden() ? ComboBoxRaceList : ComboBoxRace;
            if (box->count() > 0) {
                const QSignalBlocker quiet(box);
                // After a race the selection steps to the next entry and from the last back to the
                // first: of 5 entries, index 4 gives 5, which becomes 0.
                const int next = box->currentIndex() + 1;
                box->setCurrentIndex(next >= box->count() ? 0 : next);
            }
        }
        ComboBoxChange();
    } else {
        EventListChange();
    }
    if (TRegForm)
        selectSameText(ComboBoxStartLane, QString::number(TRegForm->RFIDStartLane));
    EditComments->clear();
    EditComments->setModified(false);
    RacePending = false;
    setTitleIdle();
    if (Page() == PageStartLine) {
        // A member moves up with the lane number the service gave it, so it
        // keeps its lane whatever order the replies came in.
        for (int i = 0; i < 2; ++i) {
            // The second reply becomes the first and the third the second, in step with the
            // titles. The third slot is then emptied of its event and members, but its lanes keep
            // their other values.
            LaneReplies[size_t(i)].eventId = LaneReplies[size_t(i + 1)].eventId;
            LaneReplies[size_t(i)].lanes = LaneReplies[size_t(i + 1)].lanes;
        }
        LaneReplies[2].eventId.clear();
        for (s_race_start_get_data::Lane &lane : LaneReplies[2].lanes)
            lane.membershipNumber.clear();
        renumberStartLineLanes();
    }
    LanePostState = {0, 0, 0};
    RefreshLaneSetup();
    if (Page() == PageStartLine)
        RefreshRaceGrid();
}

// Writes the Manual page's choices into the race header. With a sender, its twin on the other page
// is set first; without one, nothing is mirrored and the header is just written again.
// selectSameText blocks signals, so the twins do not answer each other.
void TvlmImportForm::EventListChange(QObject *sender)
{
    const std::pair<QComboBox *, QComboBox *> twins[] = {
        {EventList, EventList2}, {RaceTypeList, RaceTypeList2}, {ComboBoxDivision, ComboBoxDivision2}};
    for (const auto &[a, b] : twins) {
        if (sender == a)
            selectSameText(b, a->currentText());
        else if (sender == b)
            selectSameText(a, b->currentText());
    }
    s_csv_gated &race = *RaceRecord;
    // A prompt left in a box is stored as empty text, except for the race type, which becomes
    // "Heat". updateResultCache reads the event, type and division back from these cells.
    race.line[6][5] = CleanGatedFieldText(ChosenText(EventList));
    race.line[4][1] = RaceTypeList->currentIndex() >= 1 ? RaceTypeList->currentText() : QStringLiteral("Heat");
    race.line[4][7] = CleanGatedFieldText(ChosenText(ComboBoxDivision));
    // An untouched empty box leaves the race's comment alone; a comment the
    // user typed (or emptied) goes into the race.
    if (EditComments->isModified() || !EditComments->text().isEmpty()) {
        race.line[6][7] = CleanGatedFieldText(EditComments->text());
        EditComments->clear();
        // Without this reset the next call would find an empty box marked as modified, take it for
        // a comment the user had deleted, and wipe the one just stored.
        EditComments->setModified(false);
    }
    race.line[7][1] = CleanGatedFieldText(ChosenText(ComboBoxAge));
    race.line[7][3] = CleanGatedFieldText(ChosenText(ComboBoxGender));
    LanePostState = {0, 0, 0};
    RefreshRaceGrid();
}

// Stores the start lane, shows it on both pages and numbers the lanes upwards from it: start lane
// 1 gives 1, 2, 3, and start lane 0 gives 0, 1, 2. Times and members stay in their rows; just the
// lane number changes.
void TvlmImportForm::ComboBoxStartLaneChange()
{
    const int start = ComboBoxStartLane->currentIndex();
    if (TRegForm)
        TRegForm->SetRFIDStartLane(start);
    selectSameText(ComboBoxStartLane, QString::number(start));
    selectSameText(ComboBoxStartLaneStartLine, QString::number(start));
    for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k)
        RaceRecord->line[size_t(GATED_HEAD_LINE + k)][GATED_LANE] = QString::number(start + k - 1);
    RefreshRaceGrid();
}

// Gives a null pointer for an entry without content too, so callers need to test for one case
// alone.
std::shared_ptr<TRaceEntry> TvlmImportForm::SelectedEntry() const
{
    const bool separate = TRegForm && TRegForm->SeparateSelectionBoxes;
    const TRaceEntryPtr entry = TvlmRaceListForm::GetSelectedEntry(separate ? ComboBoxRace : ComboBoxRaceList);
    return entry && !entry->IsEmpty() ? entry : nullptr;
}

// Fills the header and the lane members from the chosen race-list entry. With keepResults, used
// after a file was loaded, the times, statuses and members already there stay and the entry just
// adds to them. Without it the lanes are emptied first, so nothing of the previous entry is left.
void TvlmImportForm::ComboBoxChange(bool keepResults)
{
    // Stays at -1 when the entry has no usable lane, which keeps that case apart from lane 0.
    HighestEntryLane = -1;
    SelectedRaceEntry = SelectedEntry();
    s_csv_gated &race = *RaceRecord;
    race.line[6][1].clear();
    race.line[6][3].clear();
    race.line[6][5].clear();
    race.line[4][1] = QStringLiteral("Heat");
    race.line[4][7].clear();
    if (!keepResults) {
        for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k) {
            s_csv_gated_row &l = race.line[size_t(GATED_HEAD_LINE + k)];
            ClearLaneMember(l);
            l[GATED_TIME].clear();
            l[GATED_STATUS].clear();
        }
    }
    if (SelectedRaceEntry && SelectedRaceEntry->HasEvent) {
        const s_event_guids &event = SelectedRaceEntry->Event;
        race.line[6][5] = CleanGatedFieldText(event.eventType);
        race.line[6][3] = CleanGatedFieldText(event.gender);
        race.line[6][1] = CleanGatedFieldText(event.age);
        race.line[4][1] = CleanGatedFieldText(WebResultLookup::GetEventPartOfKey(event.heatType));
        race.line[4][7] = CleanGatedFieldText(WebResultLookup::GetHeatPartOfKey(event.heatType));
        for (const s_event_result_guids &entry : std::as_const(SelectedRaceEntry->Results)) {
            bool ok = false;
            const int lane = entry.laneNumber.trimmed().toInt(&ok);
            // The service's lane numbers are checked before they pick a lane.
            if (!ok || lane < 0 || lane > 19)
                continue;
            HighestEntryLane = qMax(HighestEntryLane, lane);
            for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k) {
                s_csv_gated_row &l = race.line[size_t(GATED_HEAD_LINE + k)];
                // Lanes are matched by their number and not by row. With rows numbered from 0, an
                // entry for lane 3 belongs to record k = 4. A lane number that no row has is
                // passed over.
                if (l[GATED_LANE] != QString::number(lane))
                    continue;
                // The lookup works on a copy. If the member is not found, the row has not been
                // touched, and with keepResults the file's own athlete remains. If found, just the
                // member fields are copied back, so the time and status stay.
                s_csv_gated_row member = l;
                ClearLaneMember(member);
                if (ResultGrid->LookupMember(member, entry.membershipNumber)) {
                    for (int f : {GATED_ATHLETE, GATED_NAME, GATED_AGE, GATED_GENDER, GATED_GUID, GATED_CLUB})
                        l[f] = member[f];
                } else if (!keepResults) {
                    ClearLaneMember(l);
                }
                break;
            }
        }
    }
    FillMemberList();
    RefreshRaceGrid();
}

// Runs on the press on the tab bar, before the page changes, so the edited cell is finished while
// the old page is still current.
void TvlmImportForm::TabsChanging()
{
    if (ResultGrid->Editing())
        ResultGrid->EndEdit();
}

// Makes RaceRecord follow the page that has just come to the front, since each page has its own
// source for the header and lanes.
void TvlmImportForm::TabsChange()
{
    switch (Page()) {
    case PageManual:
        EventListChange();
        ComboBoxStartLaneChange();
        break;
    case PageRaceLane:
        ComboBoxChange();
        break;
    default:
        renumberStartLineLanes();
        break;
    }
    RefreshLaneSetup();
    update();
}

// Fetches the race list from the service with the window disabled until the download reports its
// end. The result flag is not looked at, so the screen is released after a failure as well.
void TvlmImportForm::ButtonRaceListClick()
{
    if (!vlmRaceListForm)
        return;
    showProgress(QStringLiteral("Syncing..."));
    setEnabled(false);
    // The download may end after this window is gone; the QPointer is then null and the callback
    // does nothing.
    QPointer<TvlmImportForm> self(this);
    auto done = [self](bool) {
        if (!self)
            return;
        self->hideProgress();
        self->setEnabled(true);
    };
    if (TRegForm && TRegForm->SeparateSelectionBoxes)
        vlmRaceListForm->DownloadSelectedEvents(ComboBoxEvent, ComboBoxType, ComboBoxAges, ComboBoxGenders,
                                                ComboBoxRace, LabelProgress, ProgressBar, done);
    else
        vlmRaceListForm->DownloadAllEvents(LabelProgress, ProgressBar, done);
}

void TvlmImportForm::ButtonManageClick()
{
    if (!vlmRaceListForm || vlmRaceListForm->isVisible())
        return;
    vlmRaceListForm->LaneCount = IMPORT_LANE_RECORDS;
    vlmRaceListForm->ShowForCombos(ComboBoxEvent, ComboBoxType, ComboBoxAges, ComboBoxGenders, ComboBoxRace);
}

// ---- Result grid ----------------------------------------------------------------------

void TvlmImportForm::RefreshRaceGrid()
{
    if (ResultGrid)
        ResultGrid->RefreshRaceGrid();
}

void TvlmImportForm::FillMemberList()
{
    ResultGrid->FillMemberList();
}

// Saves just when some row has a time, an athlete or a status. Lane numbers do not count, because
// an empty race has them too. Row 0 holds the headings and is skipped.
void TvlmImportForm::ButtonSaveClick()
{
    DefaultMouseDown();
    bool entered = false;
    THVStringGrid *grid = ResultGrid->RaceGrid;
    for (int row = 1; row < grid->RowCount() && !entered; ++row)
        for (int col : {TImportResultGrid::ColTime, TImportResultGrid::ColAthlete, TImportResultGrid::ColStatus})
            entered = entered || !grid->Cells(col, row).isEmpty();
    if (!entered)
        return;
    saveRace();
}

// Writes the race to the working file, uploads it if that is switched on, and moves on to the next
// race. Numbers and titles change after the write has worked, so a failed save can be repeated
// with the same title.
void TvlmImportForm::saveRace()
{
    s_csv_gated &race = *RaceRecord;
    if (Page() == PageRaceLane) {
        NormaliseLaneTimes(race);
    } else if (Page() == PageStartLine) {
        // The lanes are cut to the chosen start lane and lane count before the times are
        // normalised. On the Manual page the times are stored as they stand.
        TrimStartLineLanes(race, StartLineStartLane(), StartLineLanes());
        NormaliseLaneTimes(race);
    }
    race.line[2][1] = TodayText();
    if (!hvGatedFile || WorkingFile.isEmpty() || !hvGatedFile->AppendRaceToFile(race, WorkingFile)) {
        // The race stays on the screen; nothing moves on.
        qCWarning(lcImport).noquote() << "race not written to" << WorkingFile;
        DialogGateway::message(QStringLiteral("The race could not be saved to\n\n") + WorkingFile +
                                   QStringLiteral("\n\nPlease check the file is not open in another program and "
                                                  "try again."),
                               QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical, this);
        return;
    }
    qCInfo(lcImport).noquote() << "race" << race.line[1][1] << "appended to" << WorkingFile;
    if (hvGatedFile->isVisible())
        hvGatedFile->HandleFileChanged();
    else if (hvGatedFile->filePath == WorkingFile)
        hvGatedFile->LoadRaceFile(WorkingFile);

    // The store uploads the race it holds, so it must hold this one last.
    const bool held = hvGatedFile->filePath == WorkingFile && hvGatedFile->raceCount > 0 &&
                      hvGatedFile->races.last().line[1][1] == race.line[1][1] &&
                      hvGatedFile->races.last().line[5][1] == race.line[5][1];
    if (TRegForm && TRegForm->AutoWebUpload && !held)
        qCWarning(lcImport).noquote() << "race" << race.line[1][1] << "saved but not uploaded: the gated race file "
                                      << "window has not loaded it yet";
    if (TRegForm && TRegForm->AutoWebUpload && held) {
        // The store marks the uploaded lanes in the file.
        showProgress(QStringLiteral("Uploading ") + RaceTitles[0].left(8));
        hvGatedFile->progressBar = ProgressBar;
        hvGatedFile->progressLabel = LabelProgress;
        QPointer<TvlmImportForm> self(this);
        // The path is copied for the callback, because WorkingFile may name another file by the
        // time the upload ends; the marks are then written just if the window still holds this
        // file.
        const QString file = WorkingFile;
        // The race just appended is the last one, so with 3 races loaded index 2 is uploaded. The
        // call stands before the titles move down, as its text still needs this race's title in
        // slot 0.
        hvGatedFile->UploadRaces(hvGatedFile->raceCount - 1, RaceTitles[0].left(8), true, false, 0, 0,
                                 [self, file](bool) {
                                     if (hvGatedFile) {
                                         hvGatedFile->progressBar = nullptr;
                                         hvGatedFile->progressLabel = nullptr;
                                         // The uploaded lanes' "U" goes into the file.
                                         if (hvGatedFile->filePath == file && !hvGatedFile->SaveFile())
                                             qCWarning(lcImport).noquote() << "upload marks not written to" << file;
                                     }
                                     if (self)
                                         self->hideProgress();
                                 });
    }

    if (TRegForm)
        TRegForm->SetNonGatedRaceID(quint16(TRegForm->NonGatedRaceID + 1));
    // Slot 2 is left empty on purpose: NewRace makes the missing title from the number raised
    // above.
    RaceTitles[0] = RaceTitles[1];
    RaceTitles[1] = RaceTitles[2];
    RaceTitles[2].clear();
    // Has to come before NewRace, which throws away the race this reads.
    updateResultCache();
    if (vlmRaceListForm)
        vlmRaceListForm->RefreshRaceList();
    NewRace();
}

// Copies the saved race into the form the web lookup uses, so today's results include it. Lane k
// of the copy is record k of the race, counted from 1 on both sides.
void TvlmImportForm::updateResultCache()
{
    if (!vlmWebForm)
        return;
    const s_csv_gated &race = *RaceRecord;
    auto gated = std::make_unique<s_gated_race_data>();
    for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k) {
        const s_csv_gated_row &l = race.line[size_t(GATED_HEAD_LINE + k)];
        s_lane_data &lane = gated->lanes[size_t(k)];
        // The parsed time is unsigned but the lane holds a signed number, so it is capped at
        // 2147483647; a value such as 3000000000 would otherwise turn negative.
        lane.time[0] = qint32(qMin<quint32>(ParseTimeTextMs(l[GATED_TIME]), quint32(INT32_MAX)));
        lane.text[LANE_TEXT_GUID].text = l[GATED_GUID];
        lane.text[LANE_TEXT_ID].text = l[GATED_ATHLETE];
        lane.text[LANE_TEXT_AGE].text = l[GATED_AGE];
        lane.text[LANE_TEXT_GENDER].text = l[GATED_GENDER];
        lane.text[LANE_TEXT_STATUS].text = l[GATED_STATUS];
    }
    vlmWebForm->Lookup->UpdateTodayResultsFromGatedRace(race.line[6][5], race.line[4][1], race.line[4][7], *gated);
}

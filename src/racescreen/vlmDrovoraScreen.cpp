// The race screen as a window: its regions, its timers, the one-time set-up,
// what every show and hide does, and the title line.

#include "racescreen/vlmDrovora.h"

#include "core/Appversion.h"
#include "core/HandlerConnect.h"
#include "core/ProgramMainWindow.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "race/RaceGridModel.h"
#include "race/RecordChangeMarks.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceGatesPanel.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/RaceLowerPanel.h"
#include "racescreen/RaceScreenLinks.h"
#include "racescreen/RaceSelectionPanel.h"
#include "racescreen/RaceSourceStrip.h"
#include "racescreen/RaceStadiumPanel.h"
#include "racescreen/RaceNumberEdit.h"
#include "racescreen/RaceTitleBar.h"
#include "racescreen/RaceWindowChrome.h"
#include "racescreen/RaceUnitGrid.h"
#include "racescreen/RaceUnitPanel.h"
#include "racescreen/RaceViewLog.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmRecords.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "setup/vlmDrovoraEventSetup.h"
#include "stations/vlmDrovoraCheckInFinish.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Gives twelve captions: All, Finish and CP1 to CP10. The lower panel gets the whole list, while
// its tab strip takes the first nine, which end at CP7.
QStringList SourceFilterCaptionTexts()
{
    QStringList captions{QStringLiteral("All"), QStringLiteral("Finish")};
    for (int n = 1; n <= 10; ++n)
        captions << QStringLiteral("CP%1").arg(n);
    return captions;
}

// Without the settings form the answer is false, so the screen then behaves as the finish
// computer.
bool IsCheckpointComputer()
{
    return TRegForm && TRegForm->UseRFIDRaceScreenAsCheckpoint;
}

} // namespace

// Builds the regions, lays them out, then creates the timers and connects the handlers. The
// control bar receives Lifecycle's four buttons as they are at this moment, so Lifecycle must have
// created them before this runs. Most regions have this window as their parent and are deleted
// with it.
void TvlmDrovoraForm::CreateScreen()
{
    setObjectName(QStringLiteral("vlmDrovoraForm"));
    // Without the system's frame there is no native title bar and no native sizing border, so the
    // title bar region and the free edges of the layout have to stand in for them.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Velmora"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    setMinimumSize(1100, 550);
    resize(1100, 585);
    // Without tracking, Qt delivers mouse moves to this widget only while a button is held down.
    setMouseTracking(true);

    TitleBar = new RaceTitleBar(this);
    // The number editor works through three callbacks: read the current race's id, apply a typed
    // text, and maximise the window. The id is read when asked for, so a race number assigned
    // later is seen without telling the editor.
    NumberEdit = new RaceNumberEdit(TitleBar->LabelTitle, TitleBar->EditRaceID,
                                    {[this] { return RaceIdText(Engine.RaceSlots[RACE_CURRENT]); },
                                     [this](const QString &text) { return ApplyRaceNumberEdit(text); },
                                     [this] { Chrome->ButtonMaximizeClick(); }},
                                    this);
    ControlBar = new RaceControlBar(Lifecycle->SoftButton1, Lifecycle->SoftButton2, Lifecycle->SoftButton3,
                                    Lifecycle->ButtonStartNextRace, this);
    GridRegion = new RaceGridRegion(GridRegionHost(), this);
    LowerPanel = new RaceLowerPanel(SourceFilterCaptionTexts(), this);
    GatesPanel = new RaceGatesPanel(*Units, this);
    SelectionPanel = new RaceSelectionPanel(this);
    UnitPanel = new RaceUnitPanel(this);
    StadiumPanel = new RaceStadiumPanel(Engine.StadiumSections, this);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(TitleBar);
    auto *body = new QVBoxLayout;
    // The margins leave the 10-pixel edges to the window's sizing.
    body->setContentsMargins(10, 0, 10, 10);
    body->addWidget(ControlBar);
    auto *columns = new QHBoxLayout;
    auto *left = new QVBoxLayout;
    // The unit grid stands beside the race grid, its rows level with the race grid's.
    auto *grids = new QHBoxLayout;
    grids->setSpacing(0);
    // GatesPanel holds the unit grid, but it is laid out here next to the race grid, while the
    // panel itself goes into the right column. Code that moves or hides the panel can't count on
    // the unit grid following it.
    GatesPanel->UnitGrid->setFixedWidth(70);
    grids->addWidget(GatesPanel->UnitGrid);
    grids->addWidget(GridRegion, 1);
    left->addLayout(grids, 1);
    // The stadium panel has the same stretch as the row of grids above it, so the two share the
    // free height when both are visible. The lower panel has no stretch.
    left->addWidget(StadiumPanel, 1);
    left->addWidget(LowerPanel);
    columns->addLayout(left, 1);
    auto *right = new QVBoxLayout;
    SelectionPanel->setFixedWidth(250);
    UnitPanel->setFixedWidth(250);
    GatesPanel->setFixedWidth(250);
    right->addWidget(SelectionPanel);
    right->addWidget(UnitPanel);
    right->addWidget(GatesPanel, 1);
    columns->addLayout(right);
    body->addLayout(columns, 1);
    outer->addLayout(body, 1);

    // Computer identity.
    ControlBar->LabelComputerName->setText(GetLocalComputerName());
    ControlBar->EditComputerDescription->setText(TRegForm ? TRegForm->ComputerDescription : QString());
    // The old source tab strip keeps its nine captions.
    for (const QString &caption : SourceFilterCaptionTexts().mid(0, 9))
        LowerPanel->SourceTabs->addTab(caption);

    CreateScreenTimers();
    ConnectScreenHandlers();
    if (vlmDrovoraSplashForm)
        connect(vlmDrovoraSplashForm, &TProgramMainWindow::MainWindowClosed, this,
                [this] { m_programEnding = true; });
    // Centres the window in the part of the screen that taskbars leave free. For a free area of
    // 1920 by 1040 at the origin and a window of 1100 by 585, the centres are (959, 519) and (549,
    // 292), so the window goes to (410, 227).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TvlmDrovoraForm::CreateScreenTimers()
{
    // Makes a repeating timer owned by the form and connects it to one of the form's methods. With
    // on set to false it would stay stopped until someone starts it.
    auto timer = [this](int ms, bool on, void (TvlmDrovoraForm::*handler)()) {
        auto *t = new QTimer(this);
        t->setInterval(ms);
        ConnectHandler(t, &QTimer::timeout, this, handler);
        if (on)
            t->start();
        return t;
    };
    Readers->CreateTimers();
    // This one ticks twice a second from here on, also before the first show, and FormHide does
    // not stop it.
    TimerRFIDConnect = timer(500, true, &TvlmDrovoraForm::TimerRFIDConnectTimer);
    UnitRequests->CreateTimers();
    Units->CreateTimers();
}

// Called at each show, but the body runs only the first time. Later shows must not repeat it,
// because it empties both time lists and zeroes the clock fields of the race slots, which would
// lose the times of a race that went on while the screen was hidden.
void TvlmDrovoraForm::InitialiseOnce()
{
    if (!Initialised) {
        Engine.TimeLists[0].clear();
        Engine.TimeLists[1].clear();
        RecordChangeMarks::markOrder();
        Engine.MemberGroups.clear();
        Engine.RaceRunning = false;
        Engine.RecordCounters = {0, 0};
        Engine.LastStartLineStart = 0;
        Engine.LastCheckpointStart = 0;
        for (s_race_data &race : Engine.RaceSlots) {
            race.start_time = 0;
            race.start_offset = 0;
            race.clock_correction = 0;
        }
        AssignRaceNumbers(true);
        InitRaces();
        Readers->SyncAntennaChecks();
        // The hub channel's byte hooks are its own from start-up on
        // (InstallHubChannel); the radio link hands unit traffic to the
        // shared race dispatcher, which reaches this screen through its links.
    }
    Initialised = true;
}

// Brings the whole screen into its starting condition at each show. The numbers in the step
// comments do not follow the running order (22 stands before 18); the order of the code counts.
// The engine's state is settled first, then timers and unit lists, then the grids and selection
// boxes, and the title comes near the end because it is made from the race type and race id.
void TvlmDrovoraForm::FormShow()
{
    // 1. to 5.
    TitleBar->EditRaceID->hide();
    SelectionPanel->LabelMeetManagerFile->clear();
    if (vlmRecordsForm)
        vlmRecordsForm->RegisterLabel(SelectionPanel->LabelCRInfo);
    Lifecycle->ResetRaceClockShade(RACE_CURRENT);
    Lifecycle->ResetRaceClockShade(RACE_NEXT);
    // Entry 0 names this computer's own source. An empty list must not be indexed, hence the test;
    // the label below uses value(0), which gives an empty text in that case.
    if (!Engine.SourceNames.isEmpty())
        Engine.SourceNames[0] = IsCheckpointComputer() ? QStringLiteral("Local") : QStringLiteral("Finish");
    LowerPanel->LabelCPFinish->setText(Engine.SourceNames.value(0));
    SystemButtons->HubButtonPressed = false;
    SystemButtons->DrawHubButton();
    SystemButtons->DrawWindowButtons();
    GatesPanel->UnitGrid->setFrameShape(QFrame::NoFrame);
    Units->HoveredUnitIndex = -1;

    // 6. and 7.
    InitialiseOnce();
    // A race taken up from the recovery file is shown as it was: its event
    // and its start type stay on the screen.
    const bool recovered = KeepStatesOnShow;
    // Copied now because the event box is set back to its first entry further down; the recovered
    // event is put back after that.
    const QString recoveredEvent = recovered ? EventBoxName : QString();
    // Only the states are set back here; the slots' times and racing flags are not touched by
    // these lines.
    if (!KeepStatesOnShow) {
        Engine.RaceSlots[RACE_CURRENT].state = RACE_STATE_SETUP;
        Engine.RaceSlots[RACE_NEXT].state = RACE_STATE_SETUP;
    }
    // The request to keep the states holds for one show. Unless it is set again, the next show
    // puts both slots back to set-up.
    KeepStatesOnShow = false;

    // 9. to 11.
    ControlBar->EditID->clear();
    Closing = false;
    Consolidated->ConsolidatedShown = false;
    Consolidated->GridLayoutBusy = false;
    Engine.IgnoreLaneUnits = false;
    Engine.IgnorePressed = false;
    SoftButtons->SoftButtonPressed.fill(false);
    ControlBar->CheckBoxTraining->setChecked(TRegForm && TRegForm->TrainingModeActive);

    // 12.
    UpdateRaceStatus();
    SystemButtons->UpdateRFIDListButton();

    // 13. The role of this computer.
    const bool checkpoint = IsCheckpointComputer();
    // The casts give the braced list one element type; pointers to different widget classes would
    // not compile as a list to loop over.
    for (QWidget *w :
         {static_cast<QWidget *>(ControlBar->LabelComputerInfo), static_cast<QWidget *>(ControlBar->LabelComputerName),
          static_cast<QWidget *>(ControlBar->EditComputerDescription)})
        w->setVisible(checkpoint);
    // The two roles exclude each other, so one of the two station timers is started and the other
    // stopped. Stopping matters when the role was changed in the settings since the last show.
    if (checkpoint) {
        Stations->SendTriggerTimer->start();
        LowerPanel->PanelSource->hide();
        LowerPanel->LabelSourceTabs->hide();
        Stations->AreYouThereTimer->stop();
    } else {
        Stations->SendTriggerTimer->stop();
        LowerPanel->PanelSource->show();
        LowerPanel->LabelSourceTabs->show();
        Stations->AreYouThereTimer->start();
    }

    // 14. The view tabs.
    {
        // Adding and removing tabs makes the tab bar report a new current tab. With its signals
        // blocked, no view change runs while the tabs are half built, and the list view is set by
        // hand afterwards. Removing the old tabs first keeps a second show from doubling them.
        const QSignalBlocker block(LowerPanel->LayoutTabs);
        while (LowerPanel->LayoutTabs->count() > 0)
            LowerPanel->LayoutTabs->removeTab(0);
        LowerPanel->LayoutTabs->addTab(QStringLiteral("List"));
        LowerPanel->LayoutTabs->addTab(QStringLiteral("Consolidated"));
        LowerPanel->LayoutTabs->setCurrentIndex(0);
    }
    GridRegion->ShowConsolidated(false);

    // 15. Timers.
    StartEngineTimers();
    Lifecycle->StartLifecycleTimers();
    // The engine keeps a flag of its own beside the timers for time sync, race enter, race exit
    // and the display. Flag and timer are changed together here and in FormHide; changing one
    // alone would leave the engine with a wrong picture.
    Engine.TimeSyncRequestOn = true;
    Stations->TimeSyncRequestTimer->start();
    UnitRequests->Start();
    StartLines->StartWebData();
    Engine.RaceEnterRequestOn = false;
    Stations->RaceEnterRequestTimer->stop();
    Engine.RaceExitRequestOn = false;
    Stations->RaceExitRequestTimer->stop();
    Engine.DisplayTimerOn = false;
    Lifecycle->TimerDisplay->stop();
    if (vlmSharedRaceForm)
        vlmSharedRaceForm->StartUnitTimer();

    // 16. and 17.
    Selection->LayoutRaceSelection();
    FillDivisionComboBox(SelectionPanel->ComboBoxDivision);
    // The day event setup's changes reach this screen's time records.
    if (vlmDrovoraEventSetupForm) {
        // The callbacks stay with the event setup form, which may outlive this one. The QPointer
        // becomes null when this form is destroyed, and the callbacks then do nothing. A later
        // show assigns them afresh, so they do not pile up.
        const QPointer<TvlmDrovoraForm> self(this);
        // Events and categories group the places: the place index files the
        // records again under their new groups, and the grid shows them.
        vlmDrovoraEventSetupForm->OnEventsChanged = [self] {
            if (!self)
                return;
            // The order matters: new identifiers first, then the index is dropped, then the grid
            // is drawn. Drawing earlier would show places from the old grouping.
            self->Records->AssignAllEventGuids();
            self->Engine.Current.invalidate();
            self->RaceGrid()->refreshAll();
        };
        vlmDrovoraEventSetupForm->OnCategoriesChanged = [self] {
            if (!self)
                return;
            self->Records->AssignAllCategories();
            self->Engine.Current.invalidate();
            self->RaceGrid()->refreshAll();
        };
        vlmDrovoraEventSetupForm->OnEventsDownloaded = [self] {
            if (self)
                self->Records->RecalculateTimes();
        };
    }
    Engine.GroupMembersByGuid();
    // The role lists of the unit table, whichever screen admitted the units.
    BuildUnitLists();
    // The test is on the racing flag because the state may have just been set to set-up above.
    // While a race runs, the grid is not rebuilt and the records of the first time list are put
    // into their member groups again.
    if (!Engine.RaceSlots[RACE_CURRENT].racing)
        RebuildRaceGrid();
    else
        for (const TriggerRef &r : std::as_const(Engine.TimeLists[0]))
            Engine.AddToMemberGroup(r); // the running race's times stay with their members
    // 22. The lane pictures and the unit grid.
    Units->FillUnitGrid(true);
    // One tab more than there are checkpoints: 4 checkpoints ask for 5 tabs. Without settings it
    // is 11, as for ten checkpoints.
    LowerPanel->PanelSource->ShowTabs(TRegForm ? TRegForm->RFIDCheckpoints + 1 : 11);
    if (TRegForm)
        TRegForm->SetRFIDRestartID(-1);

    // 18. and 19.
    SystemButtons->DrawHubButton();
    Units->DrawAntennaGPSButton();
    if (TSerial && TRegForm)
        TRegForm->SetSerialPort(TSerial->GetPortNumber());
    ControlBar->LabelVersion->setText(QStringLiteral("Version ") + QStringLiteral(VELMORA_FILE_VERSION));
    DisplayClocks->StartExternalDisplay();

    // 23. to 25.
    Uploads->SetLiveUploadOn(true);
    for (QComboBox *box :
         {SelectionPanel->ComboBoxEvent, SelectionPanel->RaceTypeList, SelectionPanel->ComboBoxDivision,
          SelectionPanel->ComboBoxAge, SelectionPanel->ComboBoxGender}) {
        // Blocked so that no change handler runs while the other boxes still hold old choices. A
        // box with entries goes to its first one; an empty box gets -1, which Qt takes as no
        // selection.
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    }
    Selection->LastEventName.clear();
    if (!recoveredEvent.isEmpty()) {
        QComboBox *box = SelectionPanel->ComboBoxEvent;
        // findText gives -1 for an event that is no longer in the box, and 0 is the entry already
        // selected, so both leave the box alone. Found at 3, for example, the box moves there
        // silently and both event names are set by hand, since no handler does it.
        const int at = box->findText(recoveredEvent);
        if (at > 0) {
            const QSignalBlocker quiet(box);
            box->setCurrentIndex(at);
            Selection->LastEventName = EventBoxName = recoveredEvent;
        }
    }
    SelectionPanel->EditComments->clear();
    // Called directly because the age and gender boxes were set with their signals blocked.
    Selection->ComboBoxAgeGenderChange();
    if (vlmDrovoraCheckInFinishForm) {
        // It adds the members the last pass did not mark missing. With a pass
        // due (waiting for the check-in file's read) it adds them once that is
        // made, and a pass follows the members it added.
        if (m_memberStatusesDue)
            m_afterPass.append([this] {
                // Tested again because this runs later, when the check-in form may have gone. The
                // list of waiting work belongs to this form, so the captured pointer is used from
                // the form's own queue.
                if (vlmDrovoraCheckInFinishForm)
                    vlmDrovoraCheckInFinishForm->AddCheckedInMembers();
                UpdateMemberRaceStatuses();
            });
        else
            vlmDrovoraCheckInFinishForm->AddCheckedInMembers();
    }
    UpdateMemberRaceStatuses();

    // 26. and 27. System buttons by race type.
    const int type = Engine.RaceType();
    // The type numbers follow the order of the modes in UpdateTitle: 3 is RFID, 5 and 6 are the
    // two stadium types.
    TitleBar->ButtonSystemCheckinFinish->setVisible(type == 3);
    TitleBar->PlaceButtons();
    const bool stadium = type == 5 || type == 6;
    for (QWidget *w : {static_cast<QWidget *>(TitleBar->ButtonSystemConsolidated),
                       static_cast<QWidget *>(TitleBar->ButtonSystemMemberStatus),
                       static_cast<QWidget *>(TitleBar->ButtonSystemStartLine),
                       static_cast<QWidget *>(TitleBar->ButtonSavedEventsNew)})
        w->setVisible(!stadium);
    if (stadium)
        Units->BuildStadiumGrid();

    // 28.
    if (recovered)
        UpdateRaceCaption();
    else
        UpdateTitle();
    StartUnitSync();
    qCInfo(lcRaceViews).noquote() << "event box:" << SelectionPanel->ComboBoxEvent->currentText();
}

// Ends the requests, the display timer and the live upload that belong to a visible screen. It
// does not itself clear time lists or race slots, so the next show can take up a race that is
// still running.
void TvlmDrovoraForm::FormHide()
{
    Lifecycle->StopLifecycleTimers();
    Engine.TimeSyncRequestOn = false;
    Stations->TimeSyncRequestTimer->stop();
    UnitRequests->Stop();
    Engine.RaceEnterRequestOn = false;
    Stations->RaceEnterRequestTimer->stop();
    Engine.RaceExitRequestOn = false;
    Stations->RaceExitRequestTimer->stop();
    Engine.DisplayTimerOn = false;
    Lifecycle->TimerDisplay->stop();
    Uploads->SetLiveUploadOn(false);
    // Units stay polled while another screen shows.
    if (vlmSharedRaceForm)
        vlmSharedRaceForm->StartUnitTimer();
    Chrome->HideBalloons();
}

void TvlmDrovoraForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Running FormShow for them would put the race states back to set-up in the middle
    // of a race.
    if (!event->spontaneous())
        FormShow();
}

void TvlmDrovoraForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Minimising also arrives as a spontaneous hide. It is passed over, so timers and live upload
    // carry on while the window is minimised.
    if (!event->spontaneous())
        FormHide();
}

// Recalculates the lap times first and then fills only the view that is showing, as both views are
// made from the records. With reload, the members are refreshed and grouped before that, so the
// calculation and the grid work with the new member data.
void TvlmDrovoraForm::RefreshRaceScreen(bool reload)
{
    if (reload) {
        RefreshTimeMembers();
        Engine.GroupMembersByGuid();
    }
    Records->CalculateAllLapTimes();
    if (Consolidated->ConsolidatedShown)
        Consolidated->BuildConsolidatedGrid();
    else
        Grids->FilterRaceGridRows();
    Selection->LayoutRaceSelection();
    Selection->UpdateRecordHint();
    SystemButtons->UpdateRFIDListButton();
    // The link is optional; without it the saved events are simply not refreshed.
    if (RaceScreenLinks.RefreshSavedEvents)
        RaceScreenLinks.RefreshSavedEvents(reload);
}

// Tab 1 is the consolidated view, and any other index counts as the list. ConsolidatedShown is
// kept in step because RefreshRaceScreen reads it to choose which grid to fill. The view being
// opened is filled again each time, since a refresh passes over the hidden one.
void TvlmDrovoraForm::LayoutTabsClick(int tab)
{
    if (Consolidated->GridLayoutBusy)
        return;
    if (tab == 1) {
        Consolidated->ConsolidatedShown = true;
        GridRegion->ShowConsolidated(true);
        LowerPanel->PanelSource->hide();
        LowerPanel->LabelSourceTabs->hide();
        Consolidated->BuildConsolidatedGrid();
    } else {
        Consolidated->ConsolidatedShown = false;
        GridRegion->ShowConsolidated(false);
        // FormShow hides the source filter on a checkpoint computer, so going back to the list
        // must not bring it up there.
        if (!IsCheckpointComputer()) {
            LowerPanel->PanelSource->show();
            LowerPanel->LabelSourceTabs->show();
        }
        Grids->FilterRaceGridRows();
    }
}

// Gives at most the first eight characters of the race id, so a twelve-character id loses its last
// four. With a meet manager file, an index of 0 or less counts as no race chosen and gives an
// empty text, which makes UpdateTitle leave the number out.
QString TvlmDrovoraForm::GetShortRaceId() const
{
    if (UseMeetManagerFile() && Selection->MeetManagerRaceIndex <= 0)
        return QString();
    return QString::fromLatin1(RaceIdText(Engine.RaceSlots[RACE_CURRENT]).left(8));
}

// A start type of "Gun" gives "(Gun)"; an empty one gives an empty text rather than a pair of
// brackets.
QString TvlmDrovoraForm::GetRaceLabelText() const
{
    const QString &type = Engine.RaceSlots[RACE_CURRENT].start_type;
    return type.isEmpty() ? QString() : QStringLiteral("(") + type + QStringLiteral(")");
}

void TvlmDrovoraForm::UpdateTitle()
{
    // Indexed by the race type, so the order of the entries is fixed, and a new type needs its
    // name at the matching place. A type outside the list leaves the title as it was.
    static const QStringList modes{QStringLiteral("Sprints"),
                                   QStringLiteral("Pack"),
                                   QStringLiteral("Lanes"),
                                   QStringLiteral("RFID"),
                                   QStringLiteral("Split Sprints"),
                                   QStringLiteral("Stadium"),
                                   QStringLiteral("Stadium Checkpoint")};
    const int type = Engine.RaceType();
    if (type < 0 || type >= modes.size())
        return;
    QString title = modes[type];
    const QString id = GetShortRaceId();
    // Types 0 to 4 carry the race number: type 1 with id 00000012 gives "Pack - 00000012". The two
    // stadium types show their name alone.
    if (type <= 4 && !id.isEmpty())
        title += QStringLiteral(" - ") + id;
    TitleBar->LabelTitle->setText(title);
    TitleBar->LabelTitle->adjustSize();
    qCInfo(lcRaceViews).noquote() << "title:" << title;
}

void TvlmDrovoraForm::UpdateRaceCaption()
{
    // UpdateTitle writes the plain title first, so for a type in its list the start label is not
    // added twice when this is called again. "Pack - 00000012" with the label "(Gun)" becomes
    // "Pack - 00000012: (Gun)".
    UpdateTitle();
    const QString label = GetRaceLabelText();
    if (!label.isEmpty()) {
        TitleBar->LabelTitle->setText(TitleBar->LabelTitle->text() + QStringLiteral(": ") + label);
        TitleBar->LabelTitle->adjustSize();
        qCInfo(lcRaceViews).noquote() << "title:" << TitleBar->LabelTitle->text();
    }
}

// Read back from the label, so it includes the start label if UpdateRaceCaption was the last to
// write it.
QString TvlmDrovoraForm::TitleText() const
{
    return TitleBar->LabelTitle->text();
}

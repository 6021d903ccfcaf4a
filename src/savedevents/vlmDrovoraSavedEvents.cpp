/*
 * Runs the saved-events screen: it lists the stored race days, shows one race or an overview of
 * the chosen day, and writes changes back through the file store. The day list gives an entry of
 * m_days, LoadDayRaces turns that entry into DayRaces and the race list, and ComboBoxRaceChange
 * saves the view being left before it builds the next one. Edits collect in ChangedRaces until
 * writeRace has stored them. Two timers watch for races added to the day file and for a selection
 * that differs from the view. DayLoading, RaceChanging and m_checkingFile hold the selection watch
 * back during longer work.
 */
#include "savedevents/vlmDrovoraSavedEvents.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/ShownTimer.h"
#include "core/TClickImage.h"
#include "core/TimeText.h"
#include "core/WindowShell.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racefiles/RaceHeatNumbers.h"
#include "savedevents/SavedEventsTitleBar.h"
#include "savedevents/SavedMemberEntry.h"
#include "savedevents/SavedRaceActions.h"
#include "savedevents/SavedRaceGridView.h"
#include "savedevents/SavedRaceGrids.h"
#include "savedevents/SavedRaceHeader.h"
#include "savedevents/SavedRaceNotices.h"
#include "savedevents/SavedRacePrintActions.h"
#include "savedevents/SavedRaceSelector.h"
#include "savedevents/SavedSummaryGrid.h"
#include "settings/vlmSettings.h"
#include "web/WebResultsCache.h"
#include "web/vlmStatistics.h"
#include "web/vlmWeb.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// The threshold is warning level, so the qCInfo lines of this screen appear only when the category
// is switched on in the logging rules, while the "not written" warnings show by default.
Q_LOGGING_CATEGORY(lcSavedEvents, "velmora.savedevents", QtWarningMsg)

TvlmDrovoraSavedEventsForm *vlmDrovoraSavedEventsForm = nullptr;

namespace {

// Name of the race data file inside each day folder; the open dialog also uses it as its filter.
const QString DayFileName = QStringLiteral("HV_") + QStringLiteral("Race_Data") + QStringLiteral(".kdv");

// Ends a folder path with exactly the separator it has, or adds the native one. Both kinds are
// tested because Qt paths use '/' even where the native separator differs. An empty path comes
// back as a lone separator.
QString withSeparator(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QDir::separator()))
        folder += QDir::separator();
    return folder;
}

// The statistics object may not exist, in which case the entry is dropped.
void addStatistic(const QString &text)
{
    if (vlmStats)
        vlmStats->AddStatistic(text);
}

// A day entry of the store for `filePath`: the one the store already holds
// for that file, so that this screen and the race save share its races, or a
// new one.
FileInfoRef dayEntry(const QString &key, const QString &folder, const QString &filePath)
{
    // A cached entry is returned as the store holds it, with its own key and folder; the arguments
    // `key` and `folder` count only for a new entry.
    if (vlmDrovoraFileConsolidatorForm)
        if (const RaceListRef cached = vlmDrovoraFileConsolidatorForm->FindCachedDayList(filePath))
            return cached->entry;
    auto entry = std::make_shared<s_file_info>();
    entry->key = key;
    entry->folder = withSeparator(folder);
    entry->filePath = filePath;
    return entry;
}

} // namespace

// Builds the rows from top to bottom, then connects them. Grids has to exist before Actions, which
// receives it, and Selector and Header before the aliases and connections that read their members.
TvlmDrovoraSavedEventsForm::TvlmDrovoraSavedEventsForm(QWidget *owner)
    : TReturningScreen(QStringLiteral("Velmora Saved Events"), owner)
{
    setObjectName(QStringLiteral("vlmDrovoraSavedEventsForm"));
    // The first instance registers itself as the global one; a later one leaves that pointer
    // alone, and the destructor clears it only for the registered instance.
    if (!vlmDrovoraSavedEventsForm)
        vlmDrovoraSavedEventsForm = this;
    setWindowFlag(Qt::FramelessWindowHint);
    resize(1100, 500);
    setMinimumSize(400, 200);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    Shell = new TWindowShell(this, true, true);

    // The host's caption gives way to the title bar, which carries the title.
    if (auto *caption = findChild<QLabel *>())
        caption->hide();
    auto *column = qobject_cast<QVBoxLayout *>(layout());
    column->setContentsMargins(0, 0, 0, 10);
    // Created after the caption was looked up: findChild searches all descendants, so a label of
    // the rows added from here on could otherwise be found and hidden instead.
    TitleBar = new TSavedEventsTitleBar(
        Shell, [this] { dropFocus(); }, this);
    Selector = new TSavedRaceSelector(this);
    Header = new TSavedRaceHeader(this);
    Notices = new TSavedRaceNotices(this);
    Grids = new TSavedRaceGrids(this);
    Actions = new TSavedRaceActions(this, Grids);
    column->addWidget(TitleBar);
    column->addWidget(Selector);
    column->addWidget(Header);
    column->addWidget(Notices);
    column->addWidget(Actions);
    // The stretch factor of 1 gives the spare height to the grids; the other rows have none.
    column->addWidget(Grids, 1);
    column->addWidget(createExportButtons());
    PrintActions = new TSavedRacePrintActions(this);
    column->addWidget(PrintActions);
    RaceGridSummary = Grids->RaceGridSummary;
    connect(RaceGridSummary, &TSavedSummaryGrid::RaceClicked, this,
            &TvlmDrovoraSavedEventsForm::RaceGridSummaryClickCell);
    connect(PrintActions->ButtonPrint, &QPushButton::clicked, this, &TvlmDrovoraSavedEventsForm::ButtonPrintClick);
    createPrintGrids();
    // These are the selector's own combo boxes under shorter names, not copies.
    ComboBoxDate = Selector->ComboBoxDate;
    ComboBoxRace = Selector->ComboBoxRace;
    // Keyboard users step from the race list straight to the comments.
    setTabOrder(ComboBoxRace, Header->EditComments);

    FillResultStatusList(&StatusList);

    TimerCheckFile = new QTimer(this);
    TimerCheckFile->setObjectName(QStringLiteral("TimerCheckFile"));
    // Every two seconds the day file is checked for new races. The timer is not started here but
    // in LoadDayRaces, once a day has been loaded.
    TimerCheckFile->setInterval(2000);
    connect(TimerCheckFile, &QTimer::timeout, this, &TvlmDrovoraSavedEventsForm::TimerCheckFileTimer);
    TimerComboBoxCheck = new QTimer(this);
    TimerComboBoxCheck->setObjectName(QStringLiteral("TimerComboBoxCheck"));
    TimerComboBoxCheck->setInterval(100);
    connect(TimerComboBoxCheck, &QTimer::timeout, this, &TvlmDrovoraSavedEventsForm::TimerComboBoxCheckTimer);
    // Its tick acts only while the screen shows.
    RunTimerWhileShown(TimerComboBoxCheck, this);

    // QComboBox sends activated for a user's choice, not for setCurrentIndex. Code that moves the
    // selection itself therefore calls the change handler when the new entry is to be shown at
    // once.
    connect(ComboBoxDate, &QComboBox::activated, this, &TvlmDrovoraSavedEventsForm::ComboBoxDateChange);
    connect(ComboBoxRace, &QComboBox::activated, this, &TvlmDrovoraSavedEventsForm::ComboBoxRaceChange);
    connect(Selector->ButtonPrevRace, &QToolButton::clicked, this, &TvlmDrovoraSavedEventsForm::ButtonPrevRaceClick);
    connect(Selector->ButtonNextRace, &QToolButton::clicked, this, &TvlmDrovoraSavedEventsForm::ButtonNextRaceClick);
    connect(Selector->ButtonSelectFile, &QPushButton::clicked, this,
            &TvlmDrovoraSavedEventsForm::ButtonSelectFileClick);
    // Unlike textChanged, textEdited is not sent by setText, so filling in the comments of a newly
    // shown race does not mark that race as changed.
    connect(Header->EditComments, &QLineEdit::textEdited, this, &TvlmDrovoraSavedEventsForm::EditCommentsChange);
    // A plain label has no click signal; eventFilter picks the mouse release out of its events and
    // calls LabelFileNameClick.
    Header->LabelFileName->installEventFilter(this);
    connect(Notices, &TSavedRaceNotices::UnlockClicked, this, &TvlmDrovoraSavedEventsForm::LockedClick);
    // The hints of the personal-best and record columns need an event chosen.
    Grids->RaceGrid->ChosenEvent = [this] {
        // Index 0 of the event list is its heading, so it counts as no event and gives an empty
        // text.
        return Header->ComboBoxEvent->currentIndex() > 0 ? Header->ComboBoxEvent->currentText() : QString();
    };
    Grids->RaceGrid->RaceDay = [this] { return DayListDate(ComboBoxDate->currentText()); };
    connect(Grids, &TSavedRaceGrids::SourceFilterChanged, this, [this] {
        // The consolidated view is built from the records and has to be rebuilt, while the list
        // view needs just its rows filtered again.
        if (ConsolidatedShown) {
            BuildConsolidatedGrid();
            return;
        }
        FilterRaceGridRows();
        ScrollRaceGridToTop();
    });
    connect(Grids->MissingModel, &SavedMissingModel::AthleteEntered, this,
            &TvlmDrovoraSavedEventsForm::RaceGridMissingEditCellDone);
    connect(Grids, &TSavedRaceGrids::MissingRaceClicked, this, &TvlmDrovoraSavedEventsForm::RaceGridMissingClickCell);
    // Notes how the edit of a cell ended. RaceGridMissingEditCellDone reads both flags to pick the
    // next cell and then clears them.
    Grids->MissingEditKey = [this](bool advance, bool backwards) {
        EditAdvance = advance;
        EditBackwards = backwards;
    };
    connect(Grids, &TSavedRaceGrids::LayoutChosen, this, &TvlmDrovoraSavedEventsForm::LayoutTabsClick);
    SetUpEditing();
    connect(Grids, &TSavedRaceGrids::UseFirstFinishClicked, this,
            &TvlmDrovoraSavedEventsForm::CheckBoxUseFirstFinishForPlacesClick);
    connect(Actions->ButtonUpload, &QPushButton::clicked, this, &TvlmDrovoraSavedEventsForm::ButtonUploadClick);
    connect(Actions->ButtonUpdate, &QPushButton::clicked, this, &TvlmDrovoraSavedEventsForm::ButtonUpdateClick);
    connect(TitleBar->ButtonClose, &TClickImage::OnClick, this, &QWidget::close);
    connect(TitleBar->ButtonMinimize, &TClickImage::OnClick, this, &QWidget::showMinimized);
    connect(TitleBar->ButtonMaximize, &TClickImage::OnClick, Shell, &TWindowShell::ToggleMaximised);
    connect(TitleBar->ButtonSettings, &TClickImage::OnClick, this, &TvlmDrovoraSavedEventsForm::ButtonSettingsClick);
    connect(TitleBar->ButtonHelp, &TClickImage::OnClick, this, [] {
        if (vlmSettingsForm && TRegForm)
            vlmSettingsForm->OpenWithShell(TRegForm->HelpAddress);
    });
}

TvlmDrovoraSavedEventsForm::~TvlmDrovoraSavedEventsForm()
{
    // An editor still open commits as its grid goes: nothing of this
    // screen takes it any more.
    disconnect(Grids->MissingModel, nullptr, this, nullptr);
    // The stored callback captures this screen, so it is dropped before the grids are destroyed.
    Grids->MissingEditKey = nullptr;
    StopEditing();
    if (vlmDrovoraSavedEventsForm == this)
        vlmDrovoraSavedEventsForm = nullptr;
}

// ---------------------------------------------------------------------------
// Showing and closing

void TvlmDrovoraSavedEventsForm::showEvent(QShowEvent *event)
{
    TReturningScreen::showEvent(event);
    // A window restored from the task bar keeps what it showed.
    if (!event->spontaneous())
        FormShow();
}

// Puts the screen back to its starting state on each real showing and loads the first day of the
// list.
void TvlmDrovoraSavedEventsForm::FormShow()
{
    Shell->ResetPictureButtons();
    // ScreenShown stays false until the lists are filled. A read by the store can let timers run,
    // and TimerComboBoxCheckTimer would otherwise compare indexes of half-filled lists.
    EditorOpen = ScreenShown = DayLoading = RaceChanging = false;
    // Set anew at each showing, so widths from an earlier one are not carried over.
    ConsolidatedColumnWidths = {95, 95, 95, 75, 200, 85, 85, 110, 75, 75, 85, 65};
    ResetRaceView();
    Grids->HideGrids();
    FillDivisionComboBox(Header->ComboBoxDivision);
    TitleBar->LabelTitle->setText(QStringLiteral("Velmora Saved Events"));
    Header->EditEventName->clear();
    // The event name is offered only when results are uploaded; RefreshRaceHeader applies the same
    // condition again after settings may have changed.
    const bool eventName = TRegForm && TRegForm->RFIDUploadResults;
    Header->LabelEventName->setVisible(eventName);
    Header->EditEventName->setVisible(eventName);
    FillDayList();
    TvlmWebForm::ShowVersionLabel(TitleBar->LabelVersion);
    ScreenShown = true;
    addStatistic(QStringLiteral("Enter Saved Events"));
    ComboBoxRace->setFocus();
}

// Saves first, while the shown race and its grids are still in place, and ends the file watch
// last.
void TvlmDrovoraSavedEventsForm::closeEvent(QCloseEvent *event)
{
    FormClose();
    TReturningScreen::closeEvent(event);
    TimerCheckFile->stop();
    // Stopping the timer is not enough: a check that is under way starts it again at its end for
    // as long as this flag is set.
    FileWatchEnabled = false;
}

void TvlmDrovoraSavedEventsForm::FormClose()
{
    RaceEditable = false;
    // Whether the race is written depends on its own `racing` text, so clearing RaceEditable just
    // before does not prevent the save.
    SaveShownRace();
    addStatistic(QStringLiteral("Exit Saved Events"));
}

// ---------------------------------------------------------------------------
// Days

void TvlmDrovoraSavedEventsForm::FillDayList()
{
    FillDayListFrom(GetCurrentPackFolder(), DayFileName);
}

void TvlmDrovoraSavedEventsForm::FillDayListFrom(const QString &folderIn, const QString &fileName)
{
    const QString folder = withSeparator(folderIn);
    m_days.clear();
    {
        const QSignalBlocker quiet(ComboBoxDate);
        // On false no item gets an index into m_days, and LoadDayRaces then finds no day to load.
        if (FillDayFolderCombo(folder, fileName, ComboBoxDate, true)) {
            for (int i = 0; i < ComboBoxDate->count(); ++i) {
                const s_day_item d = ParseDayFolderItem(ComboBoxDate->itemText(i));
                QString entryFolder = folder + d.day + QDir::separator();
                if (!d.computer.isEmpty()) {
                    entryFolder = folder + QStringLiteral("Network Backup") + QDir::separator() +
                                  MakeSafeFileName(d.computer) + QDir::separator() + d.day + QDir::separator();
                    QDir().mkpath(entryFolder);
                }
                m_days.append(dayEntry(d.text, entryFolder, entryFolder + fileName));
                ComboBoxDate->setItemText(i, d.text);
                // The item data is the position in m_days, which is how LoadDayRaces gets from a
                // list item to its file. While items exist, m_days may grow at its end, but
                // reordering or removing entries would make items point at the wrong day.
                ComboBoxDate->setItemData(i, int(m_days.size() - 1));
            }
        }
        ComboBoxDate->setCurrentIndex(0);
    }
    // Called directly because the signals were blocked and setting an index would not send
    // activated anyway.
    ComboBoxDateChange();
}

void TvlmDrovoraSavedEventsForm::ComboBoxDateChange()
{
    ChangeDay();
}

// With newDay the old view is saved, the first entry is shown and the file watch starts. Without
// it the list is read again in place: the selection is looked up again and the view itself is not
// rebuilt here.
void TvlmDrovoraSavedEventsForm::LoadDayRaces(bool newDay)
{
    const QDate date = DayListDate(ComboBoxDate->currentText());
    // The store's read can let timers run, so a second call may arrive in the middle of the first;
    // it is ignored.
    if (DayLoading)
        return;
    // Remembered so that a reload does not start a watch that was off, for instance on a screen
    // already closed.
    const bool watching = FileWatchEnabled;
    TimerCheckFile->stop();
    FileWatchEnabled = false;
    DayLoading = true;
    ShownDayIndex = ComboBoxDate->currentIndex();
    // Has to come before the race list is emptied: SaveShownRace also refreshes the text of the
    // current entry and needs the old day's races for that.
    if (newDay)
        SaveShownRace();
    // The day's personal bests judge its results; a copy's date is read from
    // its first ten characters.
    if (date.isValid() && vlmPersonalBestForm)
        vlmPersonalBestForm->LoadPBListForDate(date);

    // Both the caption and the race are noted before the list is cleared; the reload branch below
    // uses them to find the selection again.
    const QString caption = ComboBoxRace->currentText();
    const RaceInfoRef remembered = ShownRace;
    const QSignalBlocker quiet(ComboBoxRace);
    ComboBoxRace->clear();
    DayFileInfo = nullptr;
    DayRaces = nullptr;

    // A placeholder item has no data, so DayRaces stays null and the list ends up with "No races
    // to load".
    const QVariant dayIndex = ComboBoxDate->currentData();
    if (dayIndex.isValid() && dayIndex.toInt() >= 0 && dayIndex.toInt() < m_days.size() &&
        vlmDrovoraFileConsolidatorForm) {
        DayFileInfo = m_days.at(dayIndex.toInt());
        DayRaces = vlmDrovoraFileConsolidatorForm->LoadRaceFile(DayFileInfo);
    }
    if (DayRaces) {
        Notices->TellUnreadable(DayFileInfo->filePath, *DayRaces);
        // Numbered once for the whole day.
        for (s_race_info *race : RenumberHeats(DayRaces->races))
            MarkRaceChanged(race);
        // Added after the renumbering, so the entry texts are built from the final heat numbers.
        for (const RaceInfoRef &race : DayRaces->races)
            AddRaceEntry(race);
    }
    // The fixed entries go in front of the races, which therefore start at index FixedEntries.
    // That constant must not exceed the number of texts here, since each index below it is read
    // from the list.
    if (ComboBoxRace->count() > 0) {
        const QStringList fixed{QStringLiteral("  -- Missing Entries --"),
                                QStringLiteral("  -- Summary - Event Grouping --"),
                                QStringLiteral("  -- Summary - Age/Gender Grouping --"),
                                QStringLiteral("  -- Summary - Race ID Grouping --")};
        for (int i = 0; i < FixedEntries; ++i)
            ComboBoxRace->insertItem(i, fixed.at(i));
    } else {
        // This item carries no race address, so RaceOfEntry returns null for it.
        ComboBoxRace->addItem(QStringLiteral("No races to load"));
    }

    if (newDay) {
        // Index 0 is the list of missing entries, so a newly chosen day opens with what still has
        // to be filled in.
        ComboBoxRace->setCurrentIndex(0);
        TimerCheckFile->start();
        FileWatchEnabled = true;
        ComboBoxRaceChange();
    } else {
        // The race is matched by its id, since the reload may have brought new race objects with
        // other addresses. The caption is the fallback, and finds the fixed entries too, which
        // have no race. If neither matches, `at` is -1 and qMax makes it 0, the missing entries.
        int at = -1;
        if (remembered)
            for (int i = FixedEntries; i < ComboBoxRace->count() && at < 0; ++i)
                if (const RaceInfoRef race = RaceOfEntry(i); race && race->raceId == remembered->raceId)
                    at = i;
        if (at < 0)
            at = ComboBoxRace->findText(caption);
        ComboBoxRace->setCurrentIndex(qMax(0, at));
        // A reload in place leaves the watch as it was.
        if (watching) {
            FileWatchEnabled = true;
            TimerCheckFile->start();
        }
    }
    // Cleared at the very end, so the selection watch does not act on a list that is still being
    // filled.
    DayLoading = false;
}

void TvlmDrovoraSavedEventsForm::ButtonSelectFileClick()
{
    const QString path = DialogGateway::getOpenFileName(
        QStringLiteral("Open"), GetCurrentPackFolder(),
        QStringLiteral("Tallora Race Data File (") + DayFileName + QLatin1Char(')'), this);
    // An empty path means that the dialog was cancelled; the shown day stays.
    if (!path.isEmpty())
        SelectDayFile(path);
}

// Takes the day from the name of the folder that holds the file. If that is no full date, today's
// folder name stands in until the file's first race supplies its own date.
void TvlmDrovoraSavedEventsForm::SelectDayFile(const QString &path)
{
    const QFileInfo file(path);
    const QString folder = withSeparator(file.absolutePath());
    QString day = file.dir().dirName();
    quint16 d = 0, m = 0, y = 0;
    // The year has to be present as well; a text that parses without one does not count as a dated
    // folder.
    const bool dated = ParseDateText(day, d, m, y).isValid() && y > 0;
    if (!dated)
        day = GetTodayFolderDate();
    // The same text as the day list gives its local days, so a picked day
    // file that is listed already is chosen, not listed twice.
    QString text = ParseDayFolderItem(day.left(10)).text;

    if (ComboBoxDate->findText(text) < 0) {
        const FileInfoRef entry = dayEntry(text, folder, file.absoluteFilePath());
        const RaceListRef list =
            vlmDrovoraFileConsolidatorForm ? vlmDrovoraFileConsolidatorForm->LoadRaceFile(entry) : nullptr;
        // With a folder name that is no date, the first race's date becomes both the list text and
        // the entry's key. A file without races, or one that could not be loaded, keeps today's
        // date.
        if (!dated && list && !list->races.isEmpty() && !list->races.first()->date.isEmpty()) {
            text = list->races.first()->date;
            entry->key = text;
        }
        // Looked up a second time because the text may just have changed to a day that is already
        // listed.
        if (ComboBoxDate->findText(text) < 0) {
            m_days.append(entry);
            const QSignalBlocker quiet(ComboBoxDate);
            if (ComboBoxDate->count() == 1 && !ComboBoxDate->itemData(0).isValid())
                ComboBoxDate->clear(); // "None Available"
            ComboBoxDate->addItem(text, int(m_days.size() - 1));
        }
    }
    {
        const QSignalBlocker quiet(ComboBoxDate);
        // Covers both cases: a day found in the list and one just added.
        ComboBoxDate->setCurrentIndex(qMax(0, ComboBoxDate->findText(text)));
    }
    ComboBoxDateChange();
}

// ---------------------------------------------------------------------------
// Race list

RaceInfoRef TvlmDrovoraSavedEventsForm::RaceOfEntry(int index) const
{
    // Finds the race behind a list entry. The item data is the address of the race object, and it
    // is only compared with the races of DayRaces, not dereferenced, so an entry whose race is no
    // longer in the list gives null. Fixed entries have no data, which reads as 0 and gives null
    // too.
    if (!DayRaces || index < 0 || index >= ComboBoxRace->count())
        return nullptr;
    const quintptr key = ComboBoxRace->itemData(index).value<quintptr>();
    if (!key)
        return nullptr;
    for (const RaceInfoRef &race : DayRaces->races)
        if (quintptr(race.get()) == key)
            return race;
    return nullptr;
}

// The entry stores the race's address as its data, which RaceOfEntry needs to find the race again.
void TvlmDrovoraSavedEventsForm::InsertRaceEntry(const RaceInfoRef &race, int position)
{
    if (!race)
        return;
    const s_race_entry_text t = BuildRaceEntryText(*race);
    Selector->InsertRaceEntry(position, t.text, t.icon, QVariant::fromValue(quintptr(race.get())));
}

// May be called with any index: for fixed entries, -1 or an index past the end RaceOfEntry gives
// null and nothing happens.
void TvlmDrovoraSavedEventsForm::UpdateRaceEntryText(int index)
{
    const RaceInfoRef race = RaceOfEntry(index);
    if (!race)
        return;
    const s_race_entry_text t = BuildRaceEntryText(*race);
    Selector->SetRaceEntry(index, t.text, t.icon);
}

int TvlmDrovoraSavedEventsForm::GetHighestEntryNumber(const QString &event, const QString &heat,
                                                      const QString &division, const QString &age,
                                                      const QString &gender) const
{
    // Without a loaded day the highest number is 0.
    return DayRaces ? HighestHeatNumber(DayRaces->races, event, heat, division, age, gender) : 0;
}

// Races handed back by RenumberHeats are marked as changed, so they are written by the next
// SaveShownRace that covers them. All race texts are then built again; the fixed entries are
// skipped.
void TvlmDrovoraSavedEventsForm::RenumberEntries()
{
    if (!DayRaces)
        return;
    for (s_race_info *race : RenumberHeats(DayRaces->races))
        MarkRaceChanged(race);
    for (int i = FixedEntries; i < ComboBoxRace->count(); ++i)
        UpdateRaceEntryText(i);
}

QString TvlmDrovoraSavedEventsForm::GetStartTypeText() const
{
    // An empty start type gives an empty text rather than a bare pair of brackets.
    if (!ShownRace || ShownRace->startType.isEmpty())
        return QString();
    return QLatin1Char('(') + ShownRace->startType + QLatin1Char(')');
}

// Switches the view to the current entry of the race list in a fixed order: save the old view,
// hide and reset everything, build the new view, refresh the buttons. RaceChanging makes a nested
// call return at once.
void TvlmDrovoraSavedEventsForm::ComboBoxRaceChange()
{
    if (RaceChanging)
        return;
    // Hiding and rebuilding widgets can move the keyboard focus; the widget that had it gets it
    // back at the end if it is still visible and enabled.
    QWidget *active = QApplication::focusWidget();
    HideFileMessages();
    RaceEditable = false;
    RaceChanging = true;
    // Recorded before any view is built, so the selection watch sees this entry as already shown.
    ShownRaceIndex = ComboBoxRace->currentIndex();

    // Must run before ShownRace and MissingShown are reset below, because SaveShownRace uses them
    // to tell what has to be written.
    SaveShownRace();

    for (QWidget *w :
         {static_cast<QWidget *>(Header->LabelComments), static_cast<QWidget *>(Header->EditComments),
          static_cast<QWidget *>(Header->LabelFileNameTitle), static_cast<QWidget *>(Header->LabelFileName),
          static_cast<QWidget *>(Header->LabelStartFinishType)})
        w->hide();
    ShownRace = nullptr;
    ShownTimeRecords.clear();
    MissingShown = false;
    ConsolidatedShown = false;
    Grids->LayoutTabs->setCurrentIndex(0);
    Grids->LabelLayout->hide();
    Grids->LayoutTabs->hide();
    PrintActions->ButtonPrint->hide();
    Notices->HideLock();

    // Index 0, or -1 for no selection, shows the missing entries. Indexes from 1 up to
    // FixedEntries - 1 are the summaries, so 2 builds the age and gender one. Anything higher is a
    // race.
    if (ShownRaceIndex <= 0) {
        ShowMissingEntries();
    } else if (ShownRaceIndex < FixedEntries) {
        BuildSummaryGrid(ShownRaceIndex);
    } else if (const RaceInfoRef race = RaceOfEntry(ShownRaceIndex)) {
        ShownLaneCount = 0;
        ShownLapAndWaveTimes = false;
        // Set before the header is refreshed, since RefreshRaceHeader and GetStartTypeText read
        // the event, type and start type from ShownRace.
        ShownRace = race;
        ShownTimeRecords = race->timeRecords;
        ShownRaceType = race->raceType;
        ShownLaneCount = race->laneCount;
        ShownLapAndWaveTimes = race->lapAndWave;
        Header->EditEventName->setText(race->eventName);
        showLockOf(*race);
        RefreshRaceHeader(false);
        // These choices come after RefreshRaceHeader, which may fill the age and gender lists; the
        // texts can only be found in filled lists.
        Header->ChooseText(Header->RaceTypeList, race->heat);
        Header->ChooseText(Header->ComboBoxDivision, race->division);
        Header->ChooseText(Header->ComboBoxAge, race->age);
        Header->ChooseText(Header->ComboBoxGender, race->gender);
        Header->EditComments->setText(race->comments);
        Grids->LabelLayout->show();
        Grids->LayoutTabs->show();
        PopulateRaceGrid();
        ApplyColumnSelection();
        // Without time records there is nothing to print, so the button stays hidden.
        if (!race->timeRecords.isEmpty())
            PrintActions->ButtonPrint->show();
        Header->LabelComments->show();
        Header->EditComments->show();
        if (race->fileEntry) {
            Header->LabelFileName->setText(QDir::toNativeSeparators(race->fileEntry->filePath));
            Header->LabelFileName->show();
            Header->LabelFileNameTitle->show();
        }
        Header->LabelStartFinishType->setText(GetStartTypeText());
        Header->LabelStartFinishType->show();
        RefreshSourceFilterCaptions();
        // Wave times, then times, then the row filter: RefreshView keeps the same order, so the
        // filter works on recalculated rows.
        CalculateAllWaveTimes();
        RecalculateTimes();
        FilterRaceGridRows();
        // These positions serve the log line alone. They are in this window's coordinates; tab 0
        // is the list and tab 1 the consolidated view.
        const QPoint header = Grids->RaceGrid->mapTo(this, QPoint(0, 0));
        const QPoint tabs = Grids->LayoutTabs->mapTo(this, Grids->LayoutTabs->tabRect(1).center());
        const QPoint list = Grids->LayoutTabs->mapTo(this, Grids->LayoutTabs->tabRect(0).center());
        qCInfo(lcSavedEvents).noquote() << "race shown:" << race->raceId << ShownTimeRecords.size() << "time records,"
                                        << Grids->RaceModel->rowCount() << "rows, grid at" << header.x() << header.y()
                                        << "consolidated tab at" << tabs.x() << tabs.y() << "list tab at" << list.x()
                                        << list.y();
        logEditCells();
    }
    Actions->ShowFor(ShownRaceIndex <= 0, ShownRace && !ShownRace->timeRecords.isEmpty());
    Selector->UpdateStepButtons();
    UpdateExportButtons();
    if (active && active->isVisible() && active->isEnabled())
        active->setFocus();
    RaceChanging = false;
}

void TvlmDrovoraSavedEventsForm::ShowMissingEntries()
{
    Header->PanelEventList->hide();
    Header->PanelRaceType->hide();
    Header->PanelAgeGender->hide();
    Grids->ShowMissingEntries(DayRaces ? FindMissingEntries(DayRaces->races) : QList<s_missing_entry>());
    // Makes SaveShownRace go through the rows of the missing-entries grid instead of a single
    // race.
    MissingShown = true;
    // Once laid out: where the first Athlete cell is, for operators' logs and tests.
    QTimer::singleShot(0, this, [this] {
        QTableView *grid = Grids->RaceGridMissing;
        // The user may have left this view, or filled the last row, before the delayed call runs.
        if (!MissingShown || !grid->isVisible() || Grids->MissingModel->rowCount() == 0)
            return;
        const QRect cell = grid->visualRect(Grids->MissingModel->index(0, SavedMissingModel::AthleteColumn));
        const QPoint at = grid->viewport()->mapTo(this, cell.center());
        qCInfo(lcSavedEvents).noquote() << "missing entries:" << Grids->MissingModel->rowCount()
                                        << "rows, first athlete cell at" << at.x() << at.y();
    });
}

// Takes over the athlete typed into a missing entry: it is checked against the race's other
// records, entered into the record and saved to the race's own file, and then the next cell is
// opened.
void TvlmDrovoraSavedEventsForm::RaceGridMissingEditCellDone(int row, const QString &text)
{
    const s_missing_entry *entry = Grids->MissingModel->Row(row);
    bool refused = false;
    if (entry && entry->record && entry->race) {
        // Both references are copied out of the row, so nothing after the confirmation depends on
        // `entry`, which points into the model.
        const TriggerRef record = entry->record;
        const RaceInfoRef race = entry->race;
        TriggerList others;
        // The record itself is left out, so the entry is checked against the other records alone.
        for (const TriggerRef &r : race->timeRecords)
            if (r != record)
                others << r;
        // Index 0 is the heading of the age and gender lists and is passed on as an empty text.
        const QString age = Header->ComboBoxAge->currentIndex() > 0 ? Header->ComboBoxAge->currentText() : QString();
        const QString gender =
            Header->ComboBoxGender->currentIndex() > 0 ? Header->ComboBoxGender->currentText() : QString();
        if (!ConfirmSavedMemberEntry(text, LookupSavedMember(text), others, age, gender, this)) {
            refused = true;
        } else {
            EnterSavedMember(*record, text);
            // The race's own file at once; the day file when the view is left.
            if (vlmDrovoraFileConsolidatorForm && !vlmDrovoraFileConsolidatorForm->SaveRaceFile(*race))
                qCWarning(lcSavedEvents) << "race file of" << race->raceId << "not written";
            // The mark makes SaveShownRace write this race to the day file later.
            MarkRaceChanged(race.get());
            qCInfo(lcSavedEvents).noquote() << "missing entry of" << race->raceId << "now" << record->id
                                            << record->athlete;
        }
    }
    // A refused entry reopens its cell; Enter and Tab move on, Shift+Tab back.
    int next = -1;
    // From row 4, Enter or Tab leads to row 5, Shift+Tab to row 3 and a refused entry back to row
    // 4. Shift+Tab on row 0 gives -1 and Enter on the last row gives the row count; both fail the
    // range test, so no cell opens.
    if (refused)
        next = row;
    else if (EditAdvance)
        next = EditBackwards ? row - 1 : row + 1;
    // Cleared after use, so an edit that ends without one of these keys does not move on.
    EditAdvance = EditBackwards = false;
    // Opening the next editor is put off until control is back in the event loop, when the present
    // edit has been dealt with. The index is made there anew and tested, since the rows may have
    // changed by then.
    if (next >= 0 && next < Grids->MissingModel->rowCount())
        QTimer::singleShot(0, this, [this, next] {
            const QModelIndex cell = Grids->MissingModel->index(next, SavedMissingModel::AthleteColumn);
            if (Grids->RaceGridMissing->isVisible() && cell.isValid()) {
                Grids->RaceGridMissing->setCurrentIndex(cell);
                Grids->RaceGridMissing->edit(cell);
            }
        });
}

// Jumps from a missing entry to its race. The race is found by comparing references, not texts, so
// two races with the same caption are not mixed up.
void TvlmDrovoraSavedEventsForm::RaceGridMissingClickCell(int row)
{
    const s_missing_entry *entry = Grids->MissingModel->Row(row);
    if (!entry || !entry->race)
        return;
    for (int i = FixedEntries; i < ComboBoxRace->count(); ++i)
        if (RaceOfEntry(i) == entry->race) {
            ComboBoxRace->setCurrentIndex(i);
            ComboBoxRaceChange();
            return;
        }
}

// Fills the event, age and gender lists and chooses the event. The costly rebuild of the event
// list happens on request or when the box is empty; otherwise just the choice is renewed.
void TvlmDrovoraSavedEventsForm::RefreshRaceHeader(bool reloadEvents)
{
    const bool eventName = TRegForm && TRegForm->RFIDUploadResults;
    Header->LabelEventName->setVisible(eventName);
    Header->EditEventName->setVisible(eventName);

    QComboBox *box = Header->ComboBoxEvent;
    // Read before the box is refilled, because it is the choice to restore when no race is shown.
    const QString chosen = box->currentText();
    // Without a shown race the type kept in ShownRaceType decides. Types 1 and 3 select the events
    // under 0x04, all others those under 0x02.
    const int raceType = ShownRace ? ShownRace->raceType : ShownRaceType;
    if (reloadEvents || box->count() == 0) {
        // Catalogue events of the race's kind, the day's events from the web
        // cache and the events of the listed races.
        FillEventComboBox(box, raceType == 1 || raceType == 3 ? 0x04 : 0x02);
        EventList.clear();
        // Starts at 1 to leave out the heading, which is put back after sorting.
        for (int i = 1; i < box->count(); ++i)
            EventList.append(box->itemText(i));
        const QDate day = DayListDate(ComboBoxDate->currentText());
        QStringList names;
        if (day.isValid()) {
            QList<s_event_guids> cached;
            WebResultsCache::ReadEventCacheFile(
                cached, WebResultsCache::FormatCacheDate(day.toString(QStringLiteral("dd/MM/yyyy"))));
            for (const s_event_guids &e : cached)
                names.append(e.eventType);
        }
        if (DayRaces)
            for (const RaceInfoRef &race : DayRaces->races)
                names.append(race->event);
        // Names from the cache and the races are added if they are not empty, not yet listed and
        // known to the catalogue.
        for (const QString &name : names)
            if (!name.isEmpty() && !EventList.contains(name) && FindEventIndexByName(name) >= 0)
                EventList.append(name);
        EventList.sort(Qt::CaseInsensitive);
        const QSignalBlocker quiet(box);
        // The heading goes in first and the sorted names after it, since index 0 is read as "no
        // event chosen" elsewhere in this class.
        box->clear();
        box->addItem(TRegForm ? TRegForm->GetEvent(0).name : QStringLiteral("Select Event"));
        box->addItems(EventList);
    }
    const QSignalBlocker quiet(box);
    const QString wanted = ShownRace ? ShownRace->event : chosen;
    int at = box->findText(wanted);
    // A race's event can be absent from the list, for example because it belongs to the other
    // kind. It is then selected with 0x06, which is 0x02 and 0x04 combined, and looked up again.
    // If it is still not found, the heading is chosen.
    if (at < 0 && ShownRace && !ShownRace->event.isEmpty()) {
        SelectEventInComboBox(box, ShownRace->event, 0x06);
        at = box->findText(ShownRace->event);
    }
    box->setCurrentIndex(qMax(0, at));

    const bool ageGender = TRegForm && TRegForm->ShowAgeGender;
    if (ageGender) {
        TvlmSettingsForm::FillAgeGroupCombo(Header->ComboBoxAge);
        TvlmSettingsForm::FillGenderCombo(Header->ComboBoxGender);
    }
    Header->ApplyLayout(ageGender, TRegForm && TRegForm->ShowRaceType, TRegForm && TRegForm->ShowDivision);
}

void TvlmDrovoraSavedEventsForm::ButtonPrevRaceClick()
{
    const int at = ComboBoxRace->currentIndex();
    // Stops at the first entry. Stepping back from the first race leads into the fixed entries,
    // which count as ordinary steps.
    if (at <= 0)
        return;
    ComboBoxRace->setCurrentIndex(at - 1);
    ComboBoxRaceChange();
}

void TvlmDrovoraSavedEventsForm::ButtonNextRaceClick()
{
    const int at = ComboBoxRace->currentIndex();
    if (at < 0 || at >= ComboBoxRace->count() - 1)
        return;
    ComboBoxRace->setCurrentIndex(at + 1);
    ComboBoxRaceChange();
}

// Warns once per locked race that edits are not being saved. The address of the last race told
// about is remembered, so typing on in the comments does not bring the message up for every
// letter.
void TvlmDrovoraSavedEventsForm::tellLockedEdit()
{
    if (RaceEditable || !ShownRace || ShownRace->racing.isEmpty() || m_toldLockedEdit == ShownRace.get())
        return;
    // Set before the message opens, so another edit arriving while it is up does not open a second
    // one.
    m_toldLockedEdit = ShownRace.get();
    DialogGateway::notice(Notices->LabelLocked->text() +
                              QStringLiteral(": changes made to it here are not saved.\n\nClick the lock to unlock "
                                             "the race and keep them."),
                          QStringLiteral("Velmora Saved Events"), DialogGateway::Icon::Warning, this);
}

void TvlmDrovoraSavedEventsForm::EditCommentsChange()
{
    if (!ShownRace)
        return;
    tellLockedEdit();
    ShownRace->comments = Header->EditComments->text();
    // Also done for a locked race: its changes stay marked and are written once it is unlocked.
    MarkRaceChanged(ShownRace.get());
    UpdateRaceEntryText(ComboBoxRace->currentIndex());
}

void TvlmDrovoraSavedEventsForm::LabelFileNameClick()
{
    // The label shows native separators, so the path is converted back for Qt. The folder of the
    // file is opened, not the file, and only if the file still exists.
    const QFileInfo file(QDir::fromNativeSeparators(Header->LabelFileName->text()));
    if (file.isFile() && vlmSettingsForm)
        vlmSettingsForm->OpenWithShell(file.absolutePath());
}

// Catches a changed day or race index that no activated signal reported. It stops itself first and
// starts again at the end, so no ticks pile up while a day loads. An open popup holds it back, as
// the user is still choosing.
void TvlmDrovoraSavedEventsForm::TimerComboBoxCheckTimer()
{
    TimerComboBoxCheck->stop();
    if (isVisible() && ScreenShown && !DayLoading && !RaceChanging && !m_checkingFile &&
        !QApplication::activePopupWidget()) {
        // The day goes first; the else leaves a differing race index to a later tick, since a new
        // day brings a new race list.
        if (ComboBoxDate->currentIndex() != ShownDayIndex)
            ComboBoxDateChange();
        else if (ComboBoxRace->currentIndex() != ShownRaceIndex)
            ComboBoxRaceChange();
    }
    if (isVisible())
        TimerComboBoxCheck->start();
}

// Compares the member file and the member count from before and after the dialog, so the members
// are taken over again only if one of them has changed.
void TvlmDrovoraSavedEventsForm::ButtonSettingsClick()
{
    const int members = vlmMemberDataForm ? vlmMemberDataForm->MemberCount : 0;
    const QString memberFile = TRegForm ? TRegForm->MemberFile : QString();
    if (vlmSettingsForm)
        vlmSettingsForm->ShowModal();
    RefreshView((TRegForm && TRegForm->MemberFile != memberFile) ||
                (vlmMemberDataForm && vlmMemberDataForm->MemberCount != members));
}

// Applies changed settings to the open view. With no race shown just the header is renewed.
void TvlmDrovoraSavedEventsForm::RefreshView(bool reloadMembers)
{
    if (ShownRace) {
        if (reloadMembers) {
            // New member data: the records' member fields, then the groups
            // and rows built again from them.
            RefreshMemberFields();
            PopulateRaceGrid();
        }
        ApplyColumnSelection();
        CalculateAllWaveTimes();
        RecalculateTimes();
        if (ConsolidatedShown)
            BuildConsolidatedGrid();
        else
            FilterRaceGridRows();
    }
    // The event list is rebuilt in full here, unlike when switching between races.
    RefreshRaceHeader(true);
}

void TvlmDrovoraSavedEventsForm::HandleRFIDTag(const QString &tag)
{
    // An Athlete cell being edited has first claim on the tag.
    if (TakeTagIntoEditor(tag))
        return;
    // No Athlete cell is being edited: the tag is shown.
    Notices->ShowTag(tag, PlatformClock::now().toString(QStringLiteral("HH:mm:ss")));
}

// ---------------------------------------------------------------------------
// Locks, change watch and saving

void TvlmDrovoraSavedEventsForm::showLockOf(const s_race_info &race)
{
    // An empty `racing` text means that the race is not locked; ShowLock's answer decides whether
    // the race may be edited.
    RaceEditable = Notices->ShowLock(race.racing);
}

// Marks a race as still to be written. ChangedRaces is a set, so repeated marks count once, and
// writeRace takes the race out after a successful write.
void TvlmDrovoraSavedEventsForm::MarkRaceChanged(s_race_info *race)
{
    if (!race)
        return;
    ChangedRaces.insert(race);
}

// Writes a race to the day file and, if asked, to its own file too. When the race's own file is
// not asked for, `own` is true without a write. The day file is tried even if the other write
// failed, but the mark goes only if both succeeded, so after one failure the race stays due.
void TvlmDrovoraSavedEventsForm::writeRace(s_race_info &race, bool withRaceFile)
{
    TvlmDrovoraFileConsolidatorForm *store = vlmDrovoraFileConsolidatorForm;
    if (!store)
        return;
    const bool own = !withRaceFile || store->SaveRaceFile(race);
    const bool day = store->SaveRaceToDayFile(race);
    if (own && day)
        ChangedRaces.remove(&race);
    else
        qCWarning(lcSavedEvents) << "race" << race.raceId << "not written; kept to be written again";
}

void TvlmDrovoraSavedEventsForm::SaveShownRace()
{
    if (MissingShown) {
        // Several missing rows can belong to one race; with three rows of the same race it is
        // written once.
        QSet<const s_race_info *> written;
        for (const s_missing_entry &row : Grids->MissingModel->Rows()) {
            s_race_info *race = row.race.get();
            if (!race || written.contains(race))
                continue;
            written.insert(race);
            // No race file here, since RaceGridMissingEditCellDone writes it at each entry. A
            // locked race is passed over and stays marked.
            if (IsRaceChanged(race) && race->racing.isEmpty())
                writeRace(*race, false);
        }
    } else if (ShownRace && IsRaceChanged(ShownRace.get())) {
        // A locked race keeps its changes until it is unlocked: the running
        // race or the other program would write over them, or they over it.
        if (ShownRace->racing.isEmpty())
            writeRace(*ShownRace, true);
        else
            qCInfo(lcSavedEvents) << "locked race" << ShownRace->raceId << "not written";
    }
    UpdateRaceEntryText(ComboBoxRace->currentIndex());
}

// Removes the lock after a confirmation whose default answer is No.
void TvlmDrovoraSavedEventsForm::LockedClick()
{
    const auto answer = DialogGateway::message(
        QStringLiteral("Are you sure you want to unlock this race?\n\nIf this race is open in another program you "
                       "will overwrite any changes made."),
        QStringLiteral("Velmora"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No, DialogGateway::Icon::Question,
        this);
    if (answer != QMessageBox::Yes)
        return;
    if (ShownRace) {
        // The lock text has to be cleared before SaveShownRace, which skips locked races. Marking
        // the race makes sure that the unlocked state is written, along with any changes held back
        // until now.
        ShownRace->racing.clear();
        MarkRaceChanged(ShownRace.get());
    }
    Notices->ShowLock(QString());
    RaceEditable = true;
    SaveShownRace();
}

void TvlmDrovoraSavedEventsForm::HideFileMessages()
{
    Notices->HideFileMessages();
}

// Looks for races that were added to the day file and lists them without a full reload. The timer
// is stopped during the check, so a slow read cannot overlap with the next tick.
void TvlmDrovoraSavedEventsForm::TimerCheckFileTimer()
{
    TimerCheckFile->stop();
    // The store's read lets timers run while it waits on a busy file: the
    // selection watch holds still until the list is complete.
    const QScopedValueRollback<bool> checking(m_checkingFile, true);
    // An open editor postpones the check to a later tick, so the list does not change under it.
    if (!EditorOpen && DayFileInfo && vlmDrovoraFileConsolidatorForm) {
        const RaceListRef list = vlmDrovoraFileConsolidatorForm->GetCachedRaceList(DayFileInfo);
        // With the lone "No races to load" item this is 1 - FixedEntries, which is not above zero,
        // so the branch for new races is not taken.
        const int listed = ComboBoxRace->count() - FixedEntries;
        const int inFile = list ? int(list->races.size()) : 0;
        if (list)
            Notices->TellUnreadable(DayFileInfo->filePath, *list);
        // Acts on growth alone: 5 races listed and 7 in the file mean two new ones. An equal or
        // smaller number leaves the list as it is.
        if (list && listed > 0 && listed < inFile) {
            DayRaces = list;
            const QSignalBlocker quiet(ComboBoxRace);
            const QString caption = ComboBoxRace->currentText();
            // Each new race goes in at the same position, directly below the fixed entries, so the
            // last one ends up on top: with 5 listed and 7 in the file, race 6 stands above race
            // 5, counted from 0.
            for (int i = listed; i < inFile; ++i)
                InsertRaceEntry(list->races.at(i), FixedEntries);
            for (s_race_info *race : RenumberHeats(DayRaces->races))
                MarkRaceChanged(race);
            // Just the inserted entries get their texts again, as these were built before the
            // renumbering.
            for (int i = FixedEntries; i < FixedEntries + inFile - listed; ++i)
                UpdateRaceEntryText(i);
            // The inserts move a shown race down the list, so it is found by its caption. Its
            // index then differs from ShownRaceIndex, and the selection watch shows it again once
            // this check is over.
            ComboBoxRace->setCurrentIndex(qMax(0, ComboBoxRace->findText(caption)));
            Notices->ShowRefreshed();
            qCInfo(lcSavedEvents) << "day file grew:" << inFile - listed << "new races listed, now" << inFile;
        }
    }
    // The flag is read afresh, so closing the screen during the check ends the watch.
    if (FileWatchEnabled)
        TimerCheckFile->start();
}

// Compares the dates, not the races: any race of the shown day can alter the list, so it is read
// again in place.
void TvlmDrovoraSavedEventsForm::ReloadIfRaceShown(const s_race_info &race)
{
    if (ShownRace && race.date == ShownRace->date)
        LoadDayRaces(false);
}

// ---------------------------------------------------------------------------
// Window shell

void TvlmDrovoraSavedEventsForm::dropFocus()
{
    // A focused widget in another window is left alone.
    if (QWidget *w = QApplication::focusWidget(); w && isAncestorOf(w))
        w->clearFocus();
}

void TvlmDrovoraSavedEventsForm::mousePressEvent(QMouseEvent *event)
{
    dropFocus();
    if (event->button() == Qt::LeftButton) {
        // Screen coordinates are passed to the shell, since positions inside the window would
        // shift whenever the window itself moves.
        Shell->MouseDown(event->globalPosition().toPoint());
    }
    TReturningScreen::mousePressEvent(event);
}

// The click is acted on but not swallowed: the event goes on to the base class, and the label
// handles it as usual.
bool TvlmDrovoraSavedEventsForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Header->LabelFileName && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        LabelFileNameClick();
    return TReturningScreen::eventFilter(watched, event);
}

void TvlmDrovoraSavedEventsForm::mouseMoveEvent(QMouseEvent *event)
{
    Shell->MouseMove(event->globalPosition().toPoint());
    TReturningScreen::mouseMoveEvent(event);
}

void TvlmDrovoraSavedEventsForm::mouseReleaseEvent(QMouseEvent *event)
{
    Shell->MouseUp();
    TReturningScreen::mouseReleaseEvent(event);
}

void TvlmDrovoraSavedEventsForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Maximises or restores just in the band at the top of the window; a double click below it is
    // left to the base class.
    if (event->button() == Qt::LeftButton && event->position().y() < TWindowShell::TopBand)
        Shell->ToggleMaximised();
    else
        TReturningScreen::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------------------

void TvlmDrovoraSavedEventsForm::MarkUploadedEntries(const TriggerList *list, const QList<s_event_data> *replies)
{
    // Sets the upload mark of the records from the server's replies. All marks are cleared first,
    // then each record whose id equals the first field of a reply gets 1. For records 12, 15 and
    // 12 and a single reply for 12 the marks become 1, 0 and 1. Without replies the marks just
    // stay cleared.
    if (!list)
        return;
    for (const TriggerRef &record : *list)
        if (record)
            record->uploaded = 0;
    if (!replies)
        return;
    for (const s_event_data &reply : *replies) {
        // A reply without an id is skipped, as it would otherwise match every record whose id is
        // empty.
        if (reply[0].isEmpty())
            continue;
        for (const TriggerRef &record : *list)
            if (record && record->id == reply[0])
                record->uploaded = 1;
    }
}

// The historical gated race screen: the race lists (forward list holding the
// selection, reverse list shown newest first), the lock a race takes while
// this screen looks at it, the race grid and the lane editing with its member
// checks, and the age and gender boxes.

#include "racescreen/CSVGated.h"

#include "race/ResultCellMarks.h"
#include "race/vlmRecordArrows.h"
#include "racescreen/CSVGatedEntry.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/THVStringGrid.h"
#include "core/TimeText.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/MemberNameCompleter.h"
#include "members/MemberNameListModel.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "race/vlmResultMarks.h"
#include "race/vlmResultMarksDelegate.h"
#include "racescreen/vlmAddTime.h"
#include "radio/vlmSharedRace.h"
#include "settings/SettingsMemberLabelScan.h"
#include "web/vlmWeb.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

namespace {

// The group entries stand ahead of the races in both lists, so race k is entry k + 4 in the
// forward list and entry raceCount - k + 3 in the reverse one. With 5 races, race 4 is entry 8
// forward and entry 4 reversed. The offsets 3 and 7 used in the index sums below are built on this
// 4 and must change with it.
constexpr int GROUP_ENTRIES = 4;
constexpr int GRID_ROWS = GATED_LANE_LAST + 1; // row 0 is the hidden head row
constexpr int GRID_COLS = 7;
constexpr int COL_LANE = 0;
constexpr int COL_TIME = 1;
constexpr int COL_PLACE = 2;
constexpr int COL_AG_PLACE = 3;
constexpr int COL_ATHLETE = 4;
constexpr int COL_STATUS = 5;
constexpr int COL_EXTRAS = 6;

// The order is tied to the switch in ComboBoxRaceIDChange, which picks the view by entry number: 1
// is the event summary, 2 age and gender, 3 race ID, and 0 falls to the default. Moving a text
// here without moving its case would open the wrong view.
const char *const GroupEntryTexts[GROUP_ENTRIES] = {
    "-- Missing Entries --",
    "-- Summary Event Grouping --",
    "-- Summary Age/Gender Grouping --",
    "-- Summary Race ID Grouping --",
};

// Reads one option through a member pointer, so that callers need no check of their own. While the
// settings form does not exist the option counts as off.
bool setting(bool TTRegForm::*field)
{
    return TRegForm && TRegForm->*field;
}

// Places below 1 and texts that are not numbers show as blank, so "0", the value of a lane without
// a place, leaves its cell empty. A valid place is returned as stored, not reformatted.
QString placeText(const QString &field)
{
    bool ok = false;
    const int place = field.toInt(&ok);
    return ok && place >= 1 ? field : QString();
}

// Drops the hours and their colon: "00:01:23.45" shows as "01:23.45". A blank time stays blank,
// which matters because the grid code takes an empty time cell to mean an untimed lane.
QString timeCellText(const QString &time)
{
    return time.mid(3);
}

} // namespace

// ---- controls ----

void ThvGatedFile::createScreenControls()
{
    ComboBoxRaceID = new QComboBox(this);
    ComboBoxRaceID->hide();
    ComboBoxRaceIDReverse = new QComboBox(this);
    // The races' tick, cross and lock pictures at their own size.
    for (QComboBox *list : {ComboBoxRaceID, ComboBoxRaceIDReverse})
        list->setIconSize(QSize(25, 12));
    ButtonPrevRace = new QPushButton(QStringLiteral("<"), this);
    ButtonNextRace = new QPushButton(QStringLiteral(">"), this);
    ButtonUpload = new QPushButton(QStringLiteral("Upload"), this);
    EventList = new QComboBox(this);
    RaceTypeList = new QComboBox(this);
    RaceTypeList->addItems(
        {QStringLiteral("Select"), QStringLiteral("Heat"), QStringLiteral("Semi"), QStringLiteral("Final")});
    ComboBoxDivision = new QComboBox(this);
    EditComments = new QLineEdit(this);
    EditDate = new QLineEdit(this);
    EditDate->setReadOnly(true);
    LabelAge = new QLabel(QStringLiteral("Age:"), this);
    ComboBoxAge = new QComboBox(this);
    LabelGender = new QLabel(QStringLiteral("Gen:"), this);
    ComboBoxGender = new QComboBox(this);
    RaceTitleGrid = new THVStringGrid(this);
    RaceTitleGrid->SetRowCount(1);
    RaceTitleGrid->SetColCount(GRID_COLS);
    RaceGrid = new THVStringGrid(this);
    RaceGrid->SetRowCount(GRID_ROWS);
    RaceGrid->SetColCount(GRID_COLS);
    // Compact rows, as in the summary grid: a track's eight lanes fit the
    // window's smallest size, so the lane just named stays in view while the
    // editor moves on to the next one.
    RaceGrid->verticalHeader()->setDefaultSectionSize(22);
    RaceGridMissing = new THVStringGrid(this);
    RaceGridMissing->hide();
    for (THVStringGrid *grid : {RaceTitleGrid, RaceGrid, RaceGridMissing}) {
        grid->horizontalHeader()->hide();
        grid->verticalHeader()->hide();
        grid->setShowGrid(false);
        grid->setSelectionMode(QAbstractItemView::NoSelection);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    }

    // The order of this list is the order on screen, from the third layout position on.
    if (auto *box = qobject_cast<QBoxLayout *>(layout())) {
        int at = 2;
        for (QWidget *w : {static_cast<QWidget *>(ComboBoxRaceIDReverse), static_cast<QWidget *>(ButtonPrevRace),
                           static_cast<QWidget *>(ButtonNextRace), static_cast<QWidget *>(EditDate),
                           static_cast<QWidget *>(EventList), static_cast<QWidget *>(RaceTypeList),
                           static_cast<QWidget *>(ComboBoxDivision), static_cast<QWidget *>(EditComments),
                           static_cast<QWidget *>(LabelAge), static_cast<QWidget *>(ComboBoxAge),
                           static_cast<QWidget *>(LabelGender), static_cast<QWidget *>(ComboBoxGender),
                           static_cast<QWidget *>(RaceTitleGrid), static_cast<QWidget *>(RaceGrid),
                           static_cast<QWidget *>(RaceGridMissing), static_cast<QWidget *>(ButtonUpload)})
            box->insertWidget(at++, w);
    }

    // The two race lists report changes made by code as well as by the user. Code that refills
    // them or moves their selection sets changingRace first, otherwise the handlers would save and
    // switch races halfway through.
    connect(ComboBoxRaceID, &QComboBox::currentIndexChanged, this, [this] { ComboBoxRaceIDChange(); });
    connect(ComboBoxRaceIDReverse, &QComboBox::currentIndexChanged, this, [this] { ComboBoxRaceIDReverseChange(); });
    connect(ButtonPrevRace, &QPushButton::clicked, this, &ThvGatedFile::ButtonPrevRaceClick);
    connect(ButtonNextRace, &QPushButton::clicked, this, &ThvGatedFile::ButtonNextRaceClick);
    // Header edits come from the user's choices only, never from showing a race.
    connect(RaceTypeList, &QComboBox::activated, this, &ThvGatedFile::RaceTypeListChange);
    connect(ComboBoxDivision, &QComboBox::activated, this, &ThvGatedFile::ComboBoxDivisionChange);
    connect(EventList, &QComboBox::activated, this, &ThvGatedFile::EventListChange);
    connect(EditComments, &QLineEdit::textEdited, this, &ThvGatedFile::EditCommentsChange);
    connect(EditComments, &QLineEdit::editingFinished, this, &ThvGatedFile::EditCommentsExit);
    connect(RaceTitleGrid, &QTableWidget::cellClicked, this, &ThvGatedFile::RaceTitleGridClick);
    // Without mouse tracking the grid would report entered cells just while a button is held, and
    // the hover handler would stay silent.
    RaceGrid->setMouseTracking(true);
    connect(RaceGrid, &QTableWidget::cellEntered, this, &ThvGatedFile::RaceGridMouseMove);
    connect(ComboBoxGatedRaceDates, &QComboBox::activated, this, &ThvGatedFile::ComboBoxGatedRaceDatesChange);
    GroupBoxProgress = new QWidget(this);
    LabelProgress = new QLabel(GroupBoxProgress);
    ProgressBar = new QProgressBar(GroupBoxProgress);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), GroupBoxProgress);
    auto *progressLayout = new QVBoxLayout(GroupBoxProgress);
    progressLayout->addWidget(LabelProgress);
    progressLayout->addWidget(ProgressBar);
    progressLayout->addWidget(ButtonCancel, 0, Qt::AlignHCenter);
    GroupBoxProgress->hide();
    // Position 2 again, after the other controls went in, so the progress box lands above the race
    // list instead of below the grid.
    if (auto *box = qobject_cast<QBoxLayout *>(layout()))
        box->insertWidget(2, GroupBoxProgress);
    connect(ButtonUpload, &QPushButton::clicked, this, &ThvGatedFile::ButtonUploadClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &ThvGatedFile::ButtonCancelClick);
    connect(RaceGridMissing, &QTableWidget::cellPressed, this, &ThvGatedFile::RaceGridMissingMouseDown);
    connect(RaceGridMissing, &QTableWidget::cellClicked, this, &ThvGatedFile::RaceGridMissingClick);
    // Labels have no click signal, so their mouse presses are picked up in eventFilter.
    for (QLabel *label : {Locked, LabelLocked, Refresh, LabelRefreshRequired})
        label->installEventFilter(this);
    createSummaryControls();
    createPrintGrids();
    connect(ComboBoxAge, &QComboBox::activated, this, [this] { ComboBoxAgeChange(); });
    connect(ComboBoxGender, &QComboBox::activated, this, [this] { ComboBoxGenderChange(); });
    connect(RaceGrid, &QTableWidget::cellClicked, this, &ThvGatedFile::RaceGridMouseDown);

    // The mark pictures of the Extras column, and a thin outline around the
    // athlete cells of timed lanes: those that can take an entry.
    auto *marks = new TvlmResultMarksDelegate(RaceGrid);
    marks->SetPictures(il ? il->Extras : nullptr);
    // The athlete branch tests the displayed time, not the race data, so a lane whose time is
    // cleared in EditLaneTime loses its outline as soon as its cell is rewritten.
    RaceGrid->OnDrawCell = [this, marks](QPainter &painter, const QRect &rect, int col, int row) {
        if (row < 1)
            return false;
        if (col == COL_EXTRAS)
            return marks->PaintMarkedCell(painter, rect, RaceGrid, col, row, Qt::AlignCenter, Qt::AlignCenter);
        if (col != COL_ATHLETE || RaceGrid->Cells(COL_TIME, row).isEmpty())
            return false;
        PaintAwaitingEntryCell(painter, rect, RaceGrid->Cells(COL_ATHLETE, row),
                               RaceGrid->palette().color(QPalette::Text));
        return true;
    };
    createWindowControls();
}

// The column decides what a click does: the time opens the time dialog, athlete and status open a
// cell editor, and the extras cell asks about a record. The other columns ignore it. The time
// dialog stays shut while a cell is being edited.
void ThvGatedFile::RaceGridMouseDown(int row, int col)
{
    if (row < 1 || row >= GRID_ROWS)
        return;
    if (col == COL_TIME) {
        // A lane without a time cannot be given one here.
        if (!cellEditing && !RaceGrid->Cells(COL_TIME, row).isEmpty())
            EditLaneTime(row);
        return;
    }
    if (col == COL_ATHLETE || col == COL_STATUS) {
        // A move to the next lane left over from an earlier Enter or Tab must not carry over to an
        // editor opened with the mouse.
        advanceAfterEdit = false;
        OpenCellEditor(row, col);
        return;
    }
    if (col != COL_EXTRAS)
        return;
    QToolTip::hideText();
    const int k = SelectedRace();
    // laneRows maps a grid row to the lane shown there, with 0 for an empty row. Row and lane
    // differ as soon as the grid is sorted by place or reversed, so race data has to be reached
    // through this map.
    const int lane = laneRows[row];
    if (k < 0 || lane <= 0)
        return;
    // Yes to the question swaps a record and an unconfirmed one; the letters
    // follow the marks and reach the file with the race's next save.
    QAbstractItemModel *model = RaceGrid->model();
    ToggleRecordValidityOfCell(model, COL_EXTRAS, row);
    s_csv_gated_row &l = races[k].line[GATED_HEAD_LINE + lane];
    l[GATED_EXTRAS] = ResultMarksToLetters(ResultMarksOfCell(model, COL_EXTRAS, row));
    SetResultMarksOfCell(model, COL_EXTRAS, row,
                         ResultMarksFromLetters(l[GATED_EXTRAS], l[GATED_TIME], l[GATED_ATHLETE]));
}

// The model is made once and refilled at later calls. FormClose empties it without deleting it, so
// FormShow has to call this again before names can be completed.
void ThvGatedFile::SetMemberNameLookup()
{
    if (!m_memberNames)
        m_memberNames = new MemberNameListModel(this);
    m_memberNames->Show(vlmMemberDataForm ? vlmMemberDataForm->MemberList : QList<s_member_data_ptr>());
}

void ThvGatedFile::attachNameLookup(QLineEdit *editor)
{
    if (!m_memberNames)
        SetMemberNameLookup();
    // Inline, as a grid's own lookup completes: the rest of the name is
    // added selected, so typing on replaces it and Enter takes it.
    auto *completer = new MemberNameCompleter(m_memberNames, editor);
    editor->setCompleter(completer);
    // The completed text is the name as the list spells it, so that the
    // member lookup finds it whatever case was typed. The line edit adds the
    // rest of the name to the typed part, before or after this runs.
    connect(completer, qOverload<const QString &>(&QCompleter::highlighted), editor, [editor](const QString &name) {
        // Two states are possible here. If the rest of the name is already in the box, "smith
        // john" with its selection from 3 becomes "Smith John", and the 7 characters from position
        // 3 are selected again. If just "smi" is there, the second branch turns it into "Smi" and
        // leaves the cursor at 3. Text that does not match the name, or a cursor inside the text,
        // is left alone.
        const QString text = editor->text();
        if (text.compare(name, Qt::CaseInsensitive) == 0) {
            if (text == name)
                return;
            const int typed = editor->hasSelectedText() ? editor->selectionStart() : int(text.size());
            editor->setText(name);
            editor->setSelection(typed, int(name.size()) - typed);
            return;
        }
        const int typed = editor->cursorPosition();
        if (typed == text.size() && typed <= name.size() && text.compare(name.left(typed), Qt::CaseInsensitive) == 0) {
            editor->setText(name.left(typed));
            editor->setCursorPosition(typed);
        }
    });
}

// Gives the index into races, or a negative number when no race is selected. That number is not
// fixed at -1: the group entries yield -4 to -1, so callers have to test for less than zero. It
// follows the forward list, which stays hidden; the list the user sees passes its choice on to it.
int ThvGatedFile::SelectedRace() const
{
    if (raceCount == 0 || !ComboBoxRaceID)
        return -1;
    const int k = ComboBoxRaceID->currentIndex() - GROUP_ENTRIES;
    return k < raceCount ? k : -1;
}

// ---- show and close ----

void ThvGatedFile::FormShow()
{
    screenShown = true;
    // The title stays as the window that opened the screen set it (a timing
    // box or photo-finish reader names itself); it starts as the screen's own.

    fillAgeGenderBoxes();
    FillEventComboBox(EventList, 0x02);
    FillDivisionComboBox(ComboBoxDivision);
    SetMemberNameLookup();
    if (Shell)
        Shell->ResetPictureButtons();
    TvlmWebForm::ShowVersionLabel(LabelVersion);

    SetUpRaceGrid();
    ClearRaceView();
    // These flags are reset before the selection handler runs below. A pending refresh would make
    // it reload the file, and an old editRace would make it back up and save a race from the
    // previous showing.
    refreshPending = false;
    closing = false;
    editRace = -1;
    HideLockedNotice();
    // Both lists are set to the first entry with the handlers held off, so the one explicit call
    // that follows does the switch once. It is needed because setting an index that is already
    // current sends no signal.
    changingRace = true;
    ComboBoxRaceID->setCurrentIndex(0);
    ComboBoxRaceIDReverse->setCurrentIndex(0);
    changingRace = false;
    ComboBoxRaceIDChange();
    ShowAgeGenderLookups();
}

// Builds the two boxes from the texts found in the member list. Entry 0 of both is blank and means
// that nothing is chosen, which is why other code tests for an index above 0. "Open" is added
// after the sort, so it stands last unless a member has it, in which case it keeps its sorted
// place.
void ThvGatedFile::fillAgeGenderBoxes()
{
    // Texts that differ only in case are items of their own: an entry's
    // check compares them exactly.
    DistinctTextCollector ageTexts(Qt::CaseSensitive), genderTexts(Qt::CaseSensitive);
    if (vlmMemberDataForm) {
        const QList<s_member_data_ptr> &members = vlmMemberDataForm->MemberList;
        // The smaller of the stated count and the real list length is used, and a negative count
        // is treated as 0, so the loop cannot run past the list. Empty member pointers are
        // skipped.
        const qsizetype count = qMin(qsizetype(qMax(vlmMemberDataForm->MemberCount, 0)), members.size());
        for (qsizetype i = 0; i < count; ++i) {
            if (const s_member_data *m = members.at(i).get()) {
                ageTexts.add(m->agegroup);
                genderTexts.add(m->gender);
            }
        }
    }
    QStringList ages = ageTexts.texts();
    QStringList genders = genderTexts.texts();
    ages.sort();
    if (!ages.contains(QStringLiteral("Open")))
        ages << QStringLiteral("Open");
    genders.sort();
    ComboBoxAge->clear();
    ComboBoxAge->addItem(QString());
    ComboBoxAge->addItems(ages);
    ComboBoxGender->clear();
    ComboBoxGender->addItem(QString());
    ComboBoxGender->addItems(genders);
}

// Gives the race back before the window goes. The lock is cleared just when the selected race is
// the one this screen holds, so a lock set elsewhere on a race that is merely being viewed
// survives. Setting closing first stops the selection handler from taking the lock again.
void ThvGatedFile::FormCloseQuery()
{
    const int k = SelectedRace();
    if (k >= 0 && k == editRace) {
        closing = true;
        races[k].line[0][2].clear();
        SaveFile();
    }
}

// Nothing is saved here: the lock was released in FormCloseQuery, and clearing editRace makes sure
// that no later selection change takes the emptied data for a race to be saved. The watch timer
// stops before the paths are cleared.
void ThvGatedFile::FormClose()
{
    closeCellEditor();
    QToolTip::hideText();
    watchOn = false;
    TimerCheckFile->stop();
    ClearAllRaces();
    // The names' list holds the members it was given: let them go with the screen.
    if (m_memberNames)
        m_memberNames->Show({});
    onShare = false;
    filePath.clear();
    fileName.clear();
    fileFolder.clear();
    parentFolder.clear();
    dayFolderName.clear();
    serverName.clear();
    Store.setStamp(0, 0, 0);
    editRace = -1;
    // Clearing a list changes its current index, so the handlers are held off here too.
    changingRace = true;
    ComboBoxRaceID->clear();
    ComboBoxRaceIDReverse->clear();
    changingRace = false;
}

// Does nothing unless a refresh is pending. After a Yes the editor is removed without committing
// its text, and the file is opened again from the same path.
void ThvGatedFile::RefreshClick()
{
    if (!refreshPending)
        return;
    if (DialogGateway::message(QStringLiteral("Unsaved data may be lost.\n\nAre you sure you want to reload the file?"),
                               QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                               DialogGateway::Icon::Warning, this) != QMessageBox::Yes)
        return;
    // The open editor's text is what the user agreed to lose.
    closeCellEditor();
    cellEditing = false;
    HideNotices();
    OpenFile(filePath);
}

// ---- race lists ----

void ThvGatedFile::FillRaceLists()
{
    if (!ComboBoxRaceID)
        return;
    const int dateIndex = ComboBoxGatedRaceDates->currentIndex();
    // Index and length are read before the lists are emptied, since both are needed to find the
    // same race again. With 10 races the newest is entry 4 of 14; when two more arrive the list
    // has 16 entries, and 4 + 16 - 14 gives 6, where that race now stands.
    int reverseIndex = ComboBoxRaceIDReverse->currentIndex();
    const int oldCount = ComboBoxRaceIDReverse->count();

    const bool wasChanging = changingRace;
    changingRace = true;
    ComboBoxRaceID->clear();
    ComboBoxRaceIDReverse->clear();
    if (raceCount > 0) {
        for (const char *text : GroupEntryTexts) {
            ComboBoxRaceID->addItem(QString::fromLatin1(text));
            ComboBoxRaceIDReverse->addItem(QString::fromLatin1(text));
        }
        for (const s_csv_gated &race : std::as_const(races)) {
            ComboBoxRaceID->addItem(race.line[1][1]);
            // Inserting at the same position pushes earlier races down, which is what puts the
            // newest one first.
            ComboBoxRaceIDReverse->insertItem(GROUP_ENTRIES, race.line[1][1]);
        }
        ButtonUpload->show();
    } else {
        ComboBoxRaceID->addItem(QStringLiteral("-- No Races Saved --"));
        ComboBoxRaceIDReverse->addItem(QStringLiteral("-- No Races Saved --"));
        ButtonUpload->hide();
    }
    UpdateRaceListItems();

    // The same race stays selected when races were added at the top.
    if (reverseIndex >= GROUP_ENTRIES && oldCount > 0)
        reverseIndex += ComboBoxRaceIDReverse->count() - oldCount;
    // The race under edit stays selected wherever a reload put it.
    if (editRace >= 0 && editRace < raceCount)
        reverseIndex = GROUP_ENTRIES + (raceCount - 1 - editRace);
    if (reverseIndex < 0 || reverseIndex >= ComboBoxRaceIDReverse->count())
        reverseIndex = 0;
    ComboBoxRaceIDReverse->setCurrentIndex(reverseIndex);
    // Turns a reverse index into a forward one; group entries have the same index in both lists.
    // With 5 races, reverse entry 4 gives 5 - 4 + 7 = 8, the last race. An index outside the list
    // falls back to the first entry.
    int forward = reverseIndex < GROUP_ENTRIES ? reverseIndex : raceCount - reverseIndex + 7;
    if (forward < 0 || forward >= ComboBoxRaceID->count())
        forward = 0;
    ComboBoxRaceID->setCurrentIndex(forward);
    // The former value is restored, not simply false: when the selection handler itself called
    // this method, the flag has to stay set so that the call below returns at once.
    changingRace = wasChanging;

    ComboBoxRaceIDChange();
    if (dateIndex >= 0 && dateIndex < ComboBoxGatedRaceDates->count())
        ComboBoxGatedRaceDates->setCurrentIndex(dateIndex);
}

void ThvGatedFile::UpdateRaceListItems()
{
    for (int k = 0; k < raceCount; ++k)
        UpdateRaceListItem(k);
}

// Counts the lanes of a race, refreshes its age and gender texts in the header, and writes caption
// and picture to both lists. It changes the race data as well as the display, but does not save;
// the change reaches the file with the next save.
void ThvGatedFile::UpdateRaceListItem(int k)
{
    // Only a listed race gets a caption (and its texts refreshed).
    if (k < 0 || k >= raceCount || k + GROUP_ENTRIES >= ComboBoxRaceID->count())
        return;
    s_csv_gated &race = races[k];
    // The race under edit carries the lock text too, set by this very screen, so it is left out
    // and shows its tick or cross instead.
    const bool locked = k != editRace && race.line[0][2] == QLatin1String("Locked");
    bool complete = true;
    int placed = 0;
    int uploaded = 0;
    // Uploads are counted among placed lanes, so that uploaded can never exceed placed. A numbered
    // lane that still has a placeholder for its athlete makes the race incomplete whether or not
    // it has a place.
    for (int lane = 1; lane <= GATED_LANE_LAST; ++lane) {
        const s_csv_gated_row &l = race.line[GATED_HEAD_LINE + lane];
        if (!l[GATED_LANE].isEmpty() && IsPlaceholderName(l[GATED_ATHLETE]))
            complete = false;
        if (!l[GATED_PLACE].isEmpty()) {
            ++placed;
            if (HasUploadedLetter(l[GATED_EXTRAS]))
                ++uploaded;
        }
    }
    // Lanes without ages or genders keep what the timing box wrote.
    if (const QString age = RaceAgeText(race); !age.isEmpty())
        race.line[6][1] = age;
    if (const QString gender = RaceGenderText(race); !gender.isEmpty())
        race.line[6][3] = gender;

    QString caption = race.line[1][1];
    // Race IDs containing "Race-" are cut to 8 characters, so "Race-012-extra" is listed as
    // "Race-012".
    if (caption.contains(QLatin1String("Race-"), Qt::CaseInsensitive) && caption.size() > 8)
        caption.truncate(8);
    // The count is padded on the left to 5 characters, so "3/8" and "12/19" take the same number
    // of characters in the caption.
    caption +=
        QStringLiteral(" - %1 Uploaded").arg(QStringLiteral("%1/%2").arg(uploaded).arg(placed), 5, QLatin1Char(' '));
    auto part = [&caption](const QString &text) {
        if (!text.isEmpty())
            caption += QStringLiteral(" - ") + text;
    };
    part(race.line[6][5]);
    // Round, division and the extra field are joined into one part: "Heat" with "A" and "2"
    // becomes "Heat_A (2)". Without a round the other two are left out as well.
    QString type = race.line[4][1];
    if (!type.isEmpty()) {
        if (!race.line[4][7].isEmpty())
            type += QLatin1Char('_') + race.line[4][7];
        if (!race.line[4][3].isEmpty())
            type += QStringLiteral(" (") + race.line[4][3] + QLatin1Char(')');
    }
    part(type);
    part(race.line[6][1]);
    part(race.line[6][3]);
    part(race.line[3][1]);
    part(race.line[6][7]);

    // Image of the shared TickCrossLock list: 0 tick, 1 cross, 2 lock.
    const int image = locked ? 2 : (complete && uploaded == placed ? 0 : 1);
    for (QComboBox *list : {ComboBoxRaceID, ComboBoxRaceIDReverse}) {
        const int index = list == ComboBoxRaceID ? k + GROUP_ENTRIES : raceCount - k + 3;
        if (index < list->count()) {
            list->setItemText(index, caption);
            list->setItemData(index, image, Qt::UserRole);
            const QPixmap picture = il && il->TickCrossLock ? il->TickCrossLock->GetBitmap(image) : QPixmap();
            list->setItemIcon(index, picture.isNull() ? QIcon() : QIcon(picture));
        }
    }
}

// Passes the choice in the visible list on to the forward list, whose own handler does the work.
// When the forward list already stands on that entry it would send no signal, so the handler is
// called directly.
void ThvGatedFile::ComboBoxRaceIDReverseChange()
{
    if (changingRace)
        return;
    ComboBoxRaceIDReverse->setEnabled(false);
    const int r = ComboBoxRaceIDReverse->currentIndex();
    const int forward = r < GROUP_ENTRIES ? r : raceCount - r + 7;
    if (forward != ComboBoxRaceID->currentIndex() && forward >= 0 && forward < ComboBoxRaceID->count())
        ComboBoxRaceID->setCurrentIndex(forward); // runs the selection handler
    else
        ComboBoxRaceIDChange();
    ComboBoxRaceIDReverse->setEnabled(true);
}

// Switches the screen from one entry to another. In order, it takes a pending refresh, backs up
// the race being left, prepares the new view, releases the old lock and saves, then either shows a
// race locked elsewhere for viewing or locks and saves the new one. Choosing the race already
// under edit runs the same steps, so its lock is released and taken again. While this runs
// changingRace keeps both list handlers quiet.
void ThvGatedFile::ComboBoxRaceIDChange()
{
    if (changingRace || !ComboBoxRaceID)
        return;
    if (refreshPending) {
        Reload();
        ShowRefreshedNotice();
    }
    // Worked out after the reload above, because that can change the number of races and the
    // selection. Without races the result is -4, the same as for the first group entry.
    const int k = raceCount > 0 ? ComboBoxRaceID->currentIndex() - GROUP_ENTRIES : -GROUP_ENTRIES;
    const bool anotherRace = k != editRace;
    if (anotherRace) {
        // Another race: an open editor belongs to the old one.
        closeCellEditor();
        cellEditing = false;
    }
    // The file watch pauses during the switch, so that it does not fire between the saves below.
    // Its state is remembered in order to be restored at the end.
    const bool wasWatching = watchOn;
    TimerCheckFile->stop();
    changingRace = true;
    ComboBoxRaceID->setEnabled(false);

    const bool leaving = editRace >= 0 && editRace < raceCount;
    if (leaving) {
        const QString backups = fileFolder + QDir::separator() + QStringLiteral("Backup") + QDir::separator();
        QDir().mkpath(backups);
        // The backup copy is written from memory before the lock text is cleared, to the Backup
        // folder beside the race file, which is created if needed.
        WriteSingleRaceFile(races[editRace], backups + GatedBackupFileName(races.at(editRace)));
    }

    if (k < 0) {
        switch (ComboBoxRaceID->currentIndex()) {
        case 1:
            ShowEventSummary();
            break;
        case 2:
            ShowAgeGenderSummary();
            break;
        case 3:
            ShowRaceIdSummary();
            break;
        default:
            SummaryGrid->hide();
            ButtonExport->hide();
            ShowMissingEntries();
            break;
        }
    } else {
        RaceGridMissing->hide();
        SetUpRaceGrid();
    }

    // The old lock is cleared and saved before the new entry's lock is looked at. Until editRace
    // is reassigned below, it still names the race being left.
    if (leaving) {
        races[editRace].line[0][2].clear();
        SaveFile();
    }

    // A lock text on a race other than the one under edit was not set by this showing of it. Such
    // a race is displayed but not claimed: editRace becomes -1, so leaving it later neither clears
    // the lock nor writes a backup.
    if (k >= 0 && k < raceCount && k != editRace && races.at(k).line[0][2] == QLatin1String("Locked")) {
        ShowLockedNotice();
        // Focus is dropped before the controls are disabled, so that typing does not end up in a
        // neighbouring control.
        if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
            focus->clearFocus();
        for (QWidget *w : {static_cast<QWidget *>(RaceGrid), static_cast<QWidget *>(EventList),
                           static_cast<QWidget *>(RaceTypeList), static_cast<QWidget *>(EditComments)})
            w->setEnabled(false);
        editRace = -1;
        ShowRace(k);
    } else {
        HideLockedNotice();
        for (QWidget *w : {static_cast<QWidget *>(RaceGrid), static_cast<QWidget *>(EventList),
                           static_cast<QWidget *>(RaceTypeList), static_cast<QWidget *>(EditComments)})
            w->setEnabled(true);
        editRace = k >= 0 && k < raceCount ? k : -1;
        if (editRace < 0) {
            ClearRaceView();
        } else {
            // The lock text goes into the race's first line and is saved at once, which is what
            // makes it visible to others who read the file. During closing no new lock is taken,
            // since nobody would be left to release it.
            if (!closing) {
                races[k].line[0][2] = QStringLiteral("Locked");
                SaveFile();
            }
            ShowRace(k);
        }
    }

    // A race shown anew starts at its first lane (in lane order that may be
    // lane 19 of a reader's race, below a screenful of empty rows); a reload
    // of the race under edit keeps the user's place.
    if (anotherRace && k >= 0) {
        const auto first = std::find_if(laneRows.cbegin() + 1, laneRows.cend(), [](int lane) { return lane > 0; });
        // Row 0 stands for a race without lanes here; like row 1 it needs no more than the scroll
        // to the top.
        const int row = first == laneRows.cend() ? 0 : int(first - laneRows.cbegin());
        RaceGrid->scrollToTop();
        if (row > 1)
            RaceGrid->scrollTo(RaceGrid->model()->index(row, 0), QAbstractItemView::PositionAtTop);
    }

    FillRaceLists(); // its own call of this handler is held off
    // This has to follow FillRaceLists, which shows the button whenever there are races. The range
    // covers entries 1 to 3; the missing entries view at -4 keeps the button.
    if (k >= -3 && k <= -1)
        ButtonUpload->hide(); // a summary uploads nothing
    // The buttons follow the visible list, so each disappears at its own end of it.
    ButtonPrevRace->setVisible(ComboBoxRaceIDReverse->currentIndex() != 0);
    ButtonNextRace->setVisible(ComboBoxRaceIDReverse->currentIndex() != ComboBoxRaceIDReverse->count() - 1);
    ComboBoxRaceID->setEnabled(true);
    // If one of the steps above has already started the timer, that state stands. Otherwise the
    // watch goes back to what it was before the switch.
    if (!TimerCheckFile->isActive()) {
        watchOn = wasWatching;
        if (watchOn)
            TimerCheckFile->start();
    }
    ShowAgeGenderLookups();
    // Plain false is right here, because a call that began with the flag set returned at the top.
    changingRace = false;
}

// ---- the race view ----

void ThvGatedFile::SetUpRaceGrid()
{
    const bool byPlace = setting(&TTRegForm::GatedOrderedByPlace);
    const bool reversed = setting(&TTRegForm::GatedOrderReversed);
    const QString heads[GRID_COLS] = {
        !byPlace ? (reversed ? QStringLiteral("Lanev") : QStringLiteral("Lane^")) : QStringLiteral("Lane"),
        QStringLiteral("Time"),
        byPlace ? (reversed ? QStringLiteral("Placev") : QStringLiteral("Place^")) : QStringLiteral("Place"),
        QStringLiteral("AG#"),
        QStringLiteral("Athlete"),
        QStringLiteral("Status"),
        QStringLiteral("Extras"),
    };
    // The other columns add up to 400, which leaves 20 spare in the 420. A grid 900 wide gives the
    // athlete column 480; one 500 wide would give 80, so the minimum of 100 applies.
    const int widths[GRID_COLS] = {60, 80, 60, 60, qMax(100, RaceGrid->width() - 420), 70, 70};
    for (int c = 0; c < GRID_COLS; ++c) {
        RaceTitleGrid->SetCells(c, 0, heads[c]);
        RaceTitleGrid->SetCellAlignment(c, 0, Qt::AlignCenter);
        QFont bold = RaceTitleGrid->font();
        bold.setBold(true);
        bold.setPointSize(10);
        RaceTitleGrid->SetCellFont(c, 0, bold);
        RaceGrid->SetColWidths(c, widths[c]);
        RaceTitleGrid->SetColWidths(c, widths[c]);
    }
    RaceGrid->SetRowHeights(0, 0);
    for (QWidget *w :
         {static_cast<QWidget *>(EventList), static_cast<QWidget *>(RaceTypeList),
          static_cast<QWidget *>(ComboBoxDivision), static_cast<QWidget *>(EditComments),
          static_cast<QWidget *>(RaceGrid), static_cast<QWidget *>(RaceTitleGrid), static_cast<QWidget *>(LabelDate)})
        w->show();
    SummaryGrid->hide();
    ButtonExport->hide();
    ButtonPrint->show();
    ComboBoxGatedRaceDates->setVisible(dateListShown);
    EditDate->setVisible(!dateListShown);
}

// Empties the display without touching the race data. The header controls react to user actions
// alone, so setting them here writes nothing back. Clearing laneRows makes clicks on the emptied
// rows find no lane.
void ThvGatedFile::ClearRaceView()
{
    EventList->setCurrentIndex(EventList->count() > 0 ? 0 : -1);
    RaceTypeList->setCurrentIndex(0);
    ComboBoxDivision->setCurrentIndex(ComboBoxDivision->count() > 0 ? 0 : -1);
    EditComments->clear();
    laneRows.fill(0);
    for (int row = 1; row < GRID_ROWS; ++row) {
        for (int c = 0; c < GRID_COLS; ++c) {
            RaceGrid->SetCells(c, row, QString());
            ClearResultMarksOfCell(RaceGrid->model(), c, row);
        }
    }
}

// One changed time or status can shift the places of other lanes, so the whole race is
// recalculated and both place columns are rewritten. The rows are not moved: in place order a lane
// stays where it is until ShowRace lays out the grid again.
void ThvGatedFile::UpdatePlaces()
{
    const int k = SelectedRace();
    if (k < 0)
        return;
    CalculatePlaces(&races[k]);
    for (int row = 1; row < GRID_ROWS; ++row) {
        const int lane = laneRows[row];
        if (lane <= 0)
            continue;
        const s_csv_gated_row &l = races.at(k).line[GATED_HEAD_LINE + lane];
        RaceGrid->SetCells(COL_PLACE, row, placeText(l[GATED_PLACE]));
        RaceGrid->SetCells(COL_AG_PLACE, row, placeText(l[GATED_AG_PLACE]));
    }
}

void ThvGatedFile::EditLaneTime(int row)
{
    const int k = SelectedRace();
    // The row is checked before laneRows is read; a bad row becomes lane 0, which skips the
    // dialog.
    const int lane = row >= 1 && row < GRID_ROWS ? laneRows[row] : 0;
    if (k >= 0 && lane > 0 && vlmAddTimeForm) {
        s_csv_gated &race = races[k];
        s_csv_gated_row &l = race.line[GATED_HEAD_LINE + lane];
        qint32 hours = 0, minutes = 0, seconds = 0, ms = 0;
        // The stored time is split into parts for the dialog and joined into one millisecond
        // value, which carries the result. A value of 0 means no time and leaves the field blank,
        // after which the lane can no longer be opened from the time column.
        ParseTimeTextParts(l[GATED_TIME], hours, minutes, seconds, ms);
        quint32 value = TimePartsToMs(hours, minutes, seconds, ms);
        vlmAddTimeForm->ShowEditLaneTime(value,
                                         QStringLiteral("Edit lane ") + QString::number(lane) + QStringLiteral(" time"),
                                         minutes, seconds, ms);
        // Also a cancelled dialog writes the time back in its normal form.
        l[GATED_TIME] = value != 0 ? FormatTimeHMSCentis(value) : QString();
        RaceGrid->SetCells(COL_TIME, row, timeCellText(l[GATED_TIME]));
        UpdatePlaces();
        if (vlmLog)
            vlmLog->LogEditTime(QStringLiteral("Gated Editor"), race.line[2][1], race.line[1][1], l[GATED_LANE],
                                l[GATED_ATHLETE], l[GATED_NAME], l[GATED_AGE], l[GATED_GENDER], l[GATED_TIME],
                                l[GATED_STATUS]);
    }
    UpdatePlaces();
    if (k >= 0)
        SaveFile();
}

// Lays out the lanes, sets the header controls and fills the rows. It also tidies the race as it
// goes: event, round and mark letters are rewritten in their standard form, and athlete numbers
// may be updated. UpdatePlaces works on the selected race, so k has to be that race for the place
// order to be current.
void ThvGatedFile::ShowRace(int k)
{
    if (k < 0 || k >= raceCount) {
        ClearRaceView();
        return;
    }
    UpdatePlaces();
    s_csv_gated &race = races[k];

    laneRows.fill(0);
    int lastRow = 0;
    if (setting(&TTRegForm::GatedOrderedByPlace)) {
        QHash<int, int> sharing;
        QList<int> unplaced;
        for (int lane = 1; lane <= GATED_LANE_LAST; ++lane) {
            bool ok = false;
            const int p = race.line[GATED_HEAD_LINE + lane][GATED_PLACE].toInt(&ok);
            if (!ok)
                continue;
            if (p == 0) {
                unplaced << lane;
                continue;
            }
            // Lanes that share a place take the rows after it: two lanes in place 2 go to rows 2
            // and 3. This relies on the next place being 4, because a lane in place 3 would
            // overwrite the second of them.
            const int row = p + sharing.value(p, 0);
            sharing[p] += 1;
            if (row < GRID_ROWS) {
                laneRows[row] = lane;
                lastRow = qMax(lastRow, row);
            }
        }
        // Lanes with place 0 follow the placed ones in lane order. Lanes whose place is not a
        // number were skipped above and get no row.
        for (int lane : std::as_const(unplaced)) {
            if (lastRow + 1 < GRID_ROWS)
                laneRows[++lastRow] = lane;
        }
    } else {
        // In lane order a lane keeps the row of its own number, so unused lanes leave gaps. A lane
        // counts as used when it has a name, an athlete or a time.
        for (int lane = 1; lane <= GATED_LANE_LAST; ++lane) {
            const s_csv_gated_row &l = race.line[GATED_HEAD_LINE + lane];
            if (!l[GATED_NAME].isEmpty() || !l[GATED_ATHLETE].isEmpty() || !l[GATED_TIME].isEmpty()) {
                laneRows[lane] = lane;
                lastRow = lane;
            }
        }
    }
    // Just the rows up to the last used one are turned round; reversing the whole grid would push
    // the lanes below a block of empty rows. Lanes 1, 2 and 4 end up in rows 4, 3 and 1. Row 0
    // stays out of it as the head row.
    if (setting(&TTRegForm::GatedOrderReversed))
        std::reverse(laneRows.begin() + 1, laneRows.begin() + lastRow + 1);

    EditDate->setText(race.line[2][1]);
    if (!race.line[6][5].isEmpty()) {
        // If the event is found in the list, the list's spelling replaces the one in the race. An
        // unknown event keeps its text in the race even though the box shows no choice.
        SelectEventInComboBox(EventList, race.line[6][5], 0x02);
        if (EventList->currentIndex() > 0)
            race.line[6][5] = EventList->currentText();
    } else {
        EventList->setCurrentIndex(EventList->count() > 0 ? 0 : -1);
    }
    if (!IsRoundName(race.line[4][1]))
        race.line[4][1] = NormaliseRoundName(race.line[4][1]);
    // Entry 0 is "Select", so a round that is not listed shows as not chosen.
    const int type = RaceTypeList->findText(race.line[4][1]);
    RaceTypeList->setCurrentIndex(type > 0 ? type : 0);
    const int division = ComboBoxDivision->findText(race.line[4][7]);
    ComboBoxDivision->setCurrentIndex(division > 0 ? division : (ComboBoxDivision->count() > 0 ? 0 : -1));
    EditComments->setText(race.line[6][7]);
    const int age = ComboBoxAge->findText(race.line[7][1]);
    ComboBoxAge->setCurrentIndex(age > 0 ? age : (ComboBoxAge->count() > 0 ? 0 : -1));
    const int gender = ComboBoxGender->findText(race.line[7][3]);
    ComboBoxGender->setCurrentIndex(gender > 0 ? gender : (ComboBoxGender->count() > 0 ? 0 : -1));

    QAbstractItemModel *model = RaceGrid->model();
    for (int row = 1; row < GRID_ROWS; ++row) {
        for (int c = 0; c < GRID_COLS; ++c)
            RaceGrid->SetCells(c, row, QString());
        ClearResultMarksOfCell(model, COL_EXTRAS, row);
        const int lane = laneRows[row];
        if (lane <= 0)
            continue;
        s_csv_gated_row &l = race.line[GATED_HEAD_LINE + lane];
        RaceGrid->SetCells(COL_LANE, row, l[GATED_LANE]);
        RaceGrid->SetCells(COL_TIME, row, timeCellText(l[GATED_TIME]));
        RaceGrid->SetCells(COL_PLACE, row, placeText(l[GATED_PLACE]));
        RaceGrid->SetCells(COL_AG_PLACE, row, placeText(l[GATED_AG_PLACE]));
        // This has to come before the marks are set, since it may replace the athlete number that
        // the marks are worked out from.
        RaceGrid->SetCells(COL_ATHLETE, row, AthleteDisplayText(k, GATED_HEAD_LINE + lane));
        RaceGrid->SetCells(COL_STATUS, row, l[GATED_STATUS]);
        // The letters are read into marks and written back in their
        // canonical form.
        SetResultMarksOfCell(model, COL_EXTRAS, row,
                             ResultMarksFromLetters(l[GATED_EXTRAS], l[GATED_TIME], l[GATED_ATHLETE]));
        l[GATED_EXTRAS] = ResultMarksToLetters(ResultMarksOfCell(model, COL_EXTRAS, row));
        SetResultMarksOfCell(model, COL_EXTRAS, row,
                             ResultMarksFromLetters(l[GATED_EXTRAS], l[GATED_TIME], l[GATED_ATHLETE]));
    }
}

// Builds the grid text, such as "123 - 40-44F - name". It first looks up the current number by the
// member's GUID and stores it in the lane, so displaying a race can change its data. Without a
// number the name stands alone, and the gender appears just where there is an age.
QString ThvGatedFile::AthleteDisplayText(int k, int line)
{
    if (k < 0 || k >= raceCount || line < 0 || line >= GATED_LINE_COUNT)
        return QString();
    s_csv_gated_row &l = races[k].line[line];
    if (vlmMemberDataForm && !l[GATED_GUID].isEmpty()) {
        QString number;
        if (vlmMemberDataForm->GetMemberNumberByGuid(l[GATED_GUID], number))
            l[GATED_ATHLETE] = number;
    }
    if (l[GATED_ATHLETE].isEmpty())
        return l[GATED_NAME];
    QString text = l[GATED_ATHLETE];
    if (!l[GATED_AGE].isEmpty())
        text += QStringLiteral(" - ") + l[GATED_AGE] + l[GATED_GENDER];
    if (!l[GATED_NAME].isEmpty())
        text += QStringLiteral(" - ") + l[GATED_NAME];
    return text;
}

// The summary form puts the name ahead of age and gender, and shows a gender even without an age.
// It does no member lookup and leaves the race unchanged, so the number is the one last stored.
QString ThvGatedFile::AthleteSummaryText(int k, int line) const
{
    if (k < 0 || k >= raceCount || line < 0 || line >= GATED_LINE_COUNT)
        return QString();
    const s_csv_gated_row &l = races.at(k).line[line];
    if (l[GATED_ATHLETE].isEmpty())
        return l[GATED_NAME];
    QString text = l[GATED_ATHLETE];
    if (!l[GATED_NAME].isEmpty())
        text += QStringLiteral(" - ") + l[GATED_NAME];
    const QString ageGender = l[GATED_AGE] + l[GATED_GENDER];
    if (!ageGender.isEmpty())
        text += QStringLiteral(" - ") + ageGender;
    return text;
}

// ---- age and gender boxes ----

void ThvGatedFile::ShowAgeGenderLookups()
{
    // Visibility is tested relative to this window, so the answer is right even while the window
    // itself is not yet on screen. In a summary, where the race grid is hidden, the boxes go too.
    const bool v = RaceGrid->isVisibleTo(this) && setting(&TTRegForm::ShowAgeGender);
    for (QWidget *w : {static_cast<QWidget *>(LabelAge), static_cast<QWidget *>(ComboBoxAge),
                       static_cast<QWidget *>(LabelGender), static_cast<QWidget *>(ComboBoxGender)})
        w->setVisible(v);
}

void ThvGatedFile::ComboBoxAgeChange()
{
    const int k = SelectedRace();
    if (k < 0)
        return;
    // The choice is stored in the race and saved at once. It does not alter the lanes;
    // RaceGridEditCellDone compares later entries with the box.
    races[k].line[7][1] = CleanGatedFieldText(ComboBoxAge->currentText());
    SaveFile();
}

void ThvGatedFile::ComboBoxGenderChange()
{
    const int k = SelectedRace();
    if (k < 0)
        return;
    races[k].line[7][3] = CleanGatedFieldText(ComboBoxGender->currentText());
    SaveFile();
}

// ---- lane editing ----

bool ThvGatedFile::RaceGridCanEditCell(int row, int col) const
{
    return row >= 1 && row < GRID_ROWS && (col == COL_ATHLETE || col == COL_STATUS) && RaceGrid->isEnabled() &&
           !RaceGrid->Cells(COL_LANE, row).isEmpty();
}

// Besides returning the text it marks the start of an edit: the cell is recorded for the key
// handling in eventFilter, and cellEditing is set. The number is offered before the name, as it
// identifies the member; the name serves lanes that have no number.
QString ThvGatedFile::RaceGridGetEditText(int row, int col)
{
    cellEditing = true;
    editRow = row;
    editCol = col;
    editInMissingGrid = false;
    const int k = SelectedRace();
    if (k < 0 || row < 1 || row >= GRID_ROWS || laneRows[row] <= 0)
        return QString();
    const s_csv_gated_row &l = races.at(k).line[GATED_HEAD_LINE + laneRows[row]];
    if (col == COL_STATUS)
        return l[GATED_STATUS];
    return l[GATED_ATHLETE].isEmpty() ? l[GATED_NAME] : l[GATED_ATHLETE];
}

// Removes the editor without committing its text; a caller that wants the text must read it first.
// cellEditing is left as it is, because some callers go straight on to another cell.
void ThvGatedFile::closeCellEditor()
{
    if (!m_editor)
        return;
    QWidget *editor = m_editor;
    // The pointer is cleared and the filter removed before the widget goes, so events sent during
    // its removal no longer count as coming from the current editor.
    m_editor = nullptr;
    editor->removeEventFilter(this);
    for (THVStringGrid *grid : {RaceGrid, RaceGridMissing})
        for (int row = 0; row < grid->RowCount(); ++row)
            for (int c = 0; c < grid->ColCount(); ++c)
                if (grid->cellWidget(row, c) == editor)
                    grid->removeCellWidget(row, c); // deletes the editor later
}

// Puts an editor into a status or athlete cell. A status is committed by choosing from its box, an
// athlete by Enter or Tab through eventFilter. The start text is used when a refused entry is
// opened again, so the user can correct what was typed.
void ThvGatedFile::OpenCellEditor(int row, int col, const QString &startText, bool useStartText)
{
    if (!RaceGridCanEditCell(row, col))
        return;
    closeCellEditor();
    const QString text = RaceGridGetEditText(row, col);
    if (col == COL_STATUS) {
        auto *box = new QComboBox;
        box->addItems(statusList);
        // A status that is not in the list gives -1, which is raised to 0 so that the box starts
        // on its first entry.
        box->setCurrentIndex(qMax(0, statusList.indexOf(text)));
        m_editor = box;
        RaceGrid->setCellWidget(row, col, box);
        connect(box, &QComboBox::activated, this, [this, row, box] {
            // The check ignores a signal from a box that has been closed or replaced in the
            // meantime.
            if (m_editor == box)
                RaceGridEditCellDone(row, COL_STATUS, box->currentText());
        });
    } else {
        auto *edit = new QLineEdit(useStartText ? startText : text);
        attachNameLookup(edit);
        m_editor = edit;
        RaceGrid->setCellWidget(row, col, edit);
    }
    m_editor->installEventFilter(this);
    m_editor->setFocus();
}

bool ThvGatedFile::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == Locked || watched == LabelLocked) && event->type() == QEvent::MouseButtonPress) {
        LockedClick();
        return true;
    }
    if ((watched == Refresh || watched == LabelRefreshRequired) && event->type() == QEvent::MouseButtonPress) {
        RefreshClick();
        return true;
    }
    // While a cell is edited the grids do not scroll under the editor.
    if (event->type() == QEvent::Wheel && cellEditing &&
        (watched == RaceGrid->viewport() || watched == RaceGridMissing->viewport()))
        return true;
    if (watched == EditFileName) {
        if (event->type() == QEvent::MouseButtonPress) {
            EditFileNameClick();
            return true;
        }
        if (event->type() == QEvent::Enter)
            FileNameMouseEnter();
        else if (event->type() == QEvent::Leave)
            FileNameMouseLeave();
    }
    if (watched == m_editor && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // The key is noted before the commit, because RaceGridEditCellDone reads the advance and
        // escape flags that this call sets.
        RaceGridKeyDown(key->key(), key->modifiers());
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        // Committing closes this editor and may open another, so the key is used up here and must
        // not be passed on to a widget that is going away.
        if ((enter || tab) && editInMissingGrid) {
            if (auto *edit = qobject_cast<QLineEdit *>(m_editor))
                RaceGridMissingEditCellDone(editRow, editCol, edit->text());
            return true;
        }
        if ((enter || tab) && editCol == COL_ATHLETE) {
            if (auto *edit = qobject_cast<QLineEdit *>(m_editor))
                RaceGridEditCellDone(editRow, COL_ATHLETE, edit->text());
            return true;
        }
        // Escape drops the text: the editor closes without a commit and the lane keeps its former
        // content.
        if (key->key() == Qt::Key_Escape) {
            closeCellEditor();
            endEditing();
            return true;
        }
        // In the status box Tab is swallowed, which keeps the focus there. Enter is left to the
        // box itself.
        if (tab)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ThvGatedFile::RaceGridKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // The flags describe the latest key alone, so they are cleared at the start and an earlier Tab
    // cannot steer a later commit.
    escapePressed = false;
    advanceAfterEdit = false;
    advanceUpward = false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        advanceAfterEdit = true;
    } else if (key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        advanceAfterEdit = true;
        // Shift and Tab may arrive as a key of its own or as Tab with the modifier; both move
        // upwards.
        advanceUpward = key == Qt::Key_Backtab || (modifiers & Qt::ShiftModifier);
    } else if (key == Qt::Key_Escape) {
        escapePressed = true;
    }
}

// Rewrites the athlete column for the rows that have a lane, without moving rows or touching the
// other columns. AthleteDisplayText also brings the stored numbers up to date on the way.
void ThvGatedFile::setAthleteCells()
{
    const int k = SelectedRace();
    for (int row = 1; row < GRID_ROWS; ++row)
        if (laneRows[row] > 0)
            RaceGrid->SetCells(COL_ATHLETE, row, AthleteDisplayText(k, GATED_HEAD_LINE + laneRows[row]));
}

// Commits an edited cell. For an athlete the questions come first, while the lane is still
// unchanged, so a refusal loses nothing and reopens the editor. After that the lane is refilled,
// its marks are worked out, and places, list entry and file follow. An empty text removes the
// athlete.
void ThvGatedFile::RaceGridEditCellDone(int row, int col, const QString &typedRaw)
{
    // The questions below keep events running, and one of those could start a second commit. The
    // flag makes such a call return at once.
    if (m_committing)
        return;
    const int k = SelectedRace();
    if (k < 0 || row < 1 || row >= GRID_ROWS) {
        RenumberRaceTypes();
        return;
    }
    m_committing = true;
    closeCellEditor();
    const int lane = laneRows[row];
    // Typed or pasted alike: the file format takes no commas or line ends.
    const QString typed = CleanGatedFieldText(typedRaw).trimmed();
    bool endsEditing = true;

    if (col == COL_STATUS) {
        // A text outside the status list is ignored and the old status stays. A valid one leads to
        // new places before the save.
        if (lane > 0 && statusList.contains(typed)) {
            races[k].line[GATED_HEAD_LINE + lane][GATED_STATUS] = typed;
            RaceGrid->SetCells(COL_STATUS, row, typed);
            UpdatePlaces();
            SaveFile();
        }
    } else if (col == COL_ATHLETE && lane > 0) {
        s_csv_gated &race = races[k];
        s_csv_gated_row &l = race.line[GATED_HEAD_LINE + lane];
        auto reopen = [&] {
            // The flag has to be dropped before the editor opens again, or the corrected entry
            // would be refused as a commit within a commit.
            m_committing = false;
            OpenCellEditor(row, COL_ATHLETE, typed, true);
        };

        if (!typed.isEmpty() && GatedEntryChecksOn()) {
            const GatedMemberFound m = GatedLookupMember(typed);
            // The other lanes on display are gathered for the entry check; the edited lane is left
            // out so that it is not compared with itself.
            QList<int> others;
            for (int r = 1; r < GRID_ROWS; ++r)
                if (laneRows[r] > 0 && laneRows[r] != lane)
                    others << laneRows[r];
            bool lanesAsked = false;
            if (!GatedConfirmMemberEntry(race, others, m, false, lanesAsked, this)) {
                reopen();
                return;
            }
            // Skipped when the lane check has already put its question, so the user is not asked
            // twice. A blank box makes no demand: with "40-44" chosen a member in "35-39" raises
            // the question, with nothing chosen it does not.
            if (m.found && setting(&TTRegForm::ShowAgeGender) && !lanesAsked && !m.age.isEmpty() &&
                !m.gender.isEmpty()) {
                const bool ageDiffers = ComboBoxAge->currentIndex() > 0 && ComboBoxAge->currentText() != m.age;
                const bool genderDiffers =
                    ComboBoxGender->currentIndex() > 0 && ComboBoxGender->currentText() != m.gender;
                if ((ageDiffers || genderDiffers) &&
                    DialogGateway::message(
                        QStringLiteral("New member entry does not match currently selected age/gender "
                                       "combination\n\nDo you want to enter this member into the race?"),
                        QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                        DialogGateway::Icon::Information, this) != QMessageBox::Yes) {
                    reopen();
                    return;
                }
            }
        }

        // The lane takes the member as found; the old athlete's upload, PB
        // and record marks go with the old athlete.
        QAbstractItemModel *model = RaceGrid->model();
        // Kept from before the lane is cleared, so that a change of athlete can be told from the
        // same number entered again. Just a change adds the not uploaded mark further down.
        const QString oldAthlete = l[GATED_ATHLETE];
        ClearResultMarksOfCell(model, COL_EXTRAS, row);
        for (int f : {GATED_ATHLETE, GATED_EXTRAS, GATED_NAME, GATED_AGE, GATED_GENDER, GATED_GUID, GATED_CLUB})
            l[f].clear();
        bool found = false;
        if (typed.isEmpty()) {
            // An emptied lane goes back to "OK", so that a status given to the former athlete does
            // not stay behind.
            l[GATED_STATUS] = QStringLiteral("OK");
            RaceGrid->SetCells(COL_STATUS, row, l[GATED_STATUS]);
        } else {
            // Looked up here again because the earlier lookup is made just when entry checks are
            // on. A text that matches no member still fills the lane with what the lookup returns,
            // but gets no record or personal best marks.
            const GatedMemberFound m = GatedLookupMember(typed);
            found = m.found;
            l[GATED_GUID] = m.guid;
            l[GATED_ATHLETE] = m.number;
            l[GATED_NAME] = m.name;
            l[GATED_AGE] = m.age;
            l[GATED_GENDER] = m.gender;
            l[GATED_CLUB] = m.club;
        }
        if (found) {
            // The event chosen in the box comes first; with no choice there the race's own event
            // text is used.
            const QString eventName = EventList->currentIndex() > 0 ? EventList->currentText() : race.line[6][5];
            QList<int> marks;
            if (vlmCentreRecordsForm &&
                vlmCentreRecordsForm->CheckRecord(eventName, l[GATED_ATHLETE], l[GATED_AGE], l[GATED_GENDER],
                                                  l[GATED_TIME], race.line[2][1])) {
                // A record entered here starts unconfirmed.
                marks << rmInvalidRecord;
                if (vlmSharedRaceForm)
                    ShowRecordArrow(RaceGrid, RaceGrid->visualRect(model->index(row, COL_EXTRAS)));
            }
            if (vlmPersonalBestForm) {
                bool equalled = false;
                // A new best takes precedence; the equalled result is considered just when the
                // check reports no new one.
                if (vlmPersonalBestForm->CheckPB(eventName, l[14], l[GATED_GUID], l[GATED_TIME], equalled))
                    marks = ResultMarksWithPB(marks, pbNew, vlmPersonalBestForm->IsEqualPBCounted());
                else if (equalled)
                    marks = ResultMarksWithPB(marks, pbEqualled, vlmPersonalBestForm->IsEqualPBCounted());
            }
            if (l[GATED_ATHLETE] != oldAthlete && !l[GATED_ATHLETE].isEmpty())
                marks << rmNotUploaded;
            // Marks become letters and then marks again, as in ShowRace, so the cell shows exactly
            // what the stored letters will give when the race is next loaded.
            SetResultMarksOfCell(model, COL_EXTRAS, row, marks);
            l[GATED_EXTRAS] = ResultMarksToLetters(ResultMarksOfCell(model, COL_EXTRAS, row));
            SetResultMarksOfCell(model, COL_EXTRAS, row,
                                 ResultMarksFromLetters(l[GATED_EXTRAS], l[GATED_TIME], l[GATED_ATHLETE]));
        }
        UpdatePlaces();
        // Printing waits until the places are updated, and is left out for an emptied lane or
        // after Escape.
        if (!typed.isEmpty() && !escapePressed && setting(&TTRegForm::PrintLaneSummary))
            PrintLaneRibbon(lane);
        if (vlmLog)
            vlmLog->LogEditTime(QStringLiteral("Gated Editor"), race.line[2][1], race.line[1][1], l[GATED_LANE],
                                l[GATED_ATHLETE], l[GATED_NAME], l[GATED_AGE], l[GATED_GENDER], l[GATED_TIME],
                                l[GATED_STATUS]);
        UpdateRaceListItem(k);
        // The athlete cells are rewritten before the search for the next lane, since
        // advanceToNextEntry judges lanes by the text in the grid.
        setAthleteCells();
        SaveFile();

        if (advanceAfterEdit) {
            const int next = advanceToNextEntry(row, row, endsEditing);
            if (!endsEditing && next != row) {
                // The edit goes straight on in the next lane, so endEditing is skipped, and with
                // it the loss of focus and a pending reload.
                m_committing = false;
                RenumberRaceTypes();
                advanceAfterEdit = false;
                OpenCellEditor(next, COL_ATHLETE);
                return;
            }
            if (next == row)
                cellEditing = false;
        }
    }

    m_committing = false;
    RenumberRaceTypes();
    // Last on purpose: it may reload the file, after which the race and lane numbers used above
    // might no longer fit.
    if (endsEditing)
        endEditing();
}

// The next row for the athlete editor after Enter or Tab: first a row with a
// time and no athlete, else (when the edge was reached) any row without one.
int ThvGatedFile::advanceToNextEntry(int editedRow, int selectedRow, bool &endsEditing)
{
    const int last = RaceGrid->RowCount() - 1;
    const bool up = advanceUpward;
    auto step = [&](bool needTime) {
        int r = selectedRow;
        for (;;) {
            if ((up && r <= 1) || (!up && r >= last)) {
                endsEditing = true;
                return editedRow;
            }
            r += up ? -1 : 1;
            // Applies when the search starts from a row other than the edited one and runs into
            // it: the row beyond is taken without looking at its content, going round at the ends
            // of the grid.
            if (r == editedRow) {
                if (up)
                    r = r == 1 ? last : r - 1;
                else
                    r = r >= last ? 1 : r + 1;
                return r;
            }
            if (RaceGrid->Cells(COL_ATHLETE, r).isEmpty() && (!needTime || !RaceGrid->Cells(COL_TIME, r).isEmpty()))
                return r;
        }
    };
    endsEditing = false;
    int r = step(true);
    if (endsEditing) {
        endsEditing = false;
        r = step(false);
    }
    // The second search can stop on a row that holds no lane at all, since its athlete cell is
    // blank too. Such a row cannot take an entry, so editing ends there.
    if (RaceGrid->Cells(COL_LANE, r).isEmpty())
        endsEditing = true;
    if (r != editedRow && !RaceGridCanEditCell(r, COL_ATHLETE))
        endsEditing = true;
    return r;
}

// Brings the screen back to rest after an edit. The current cell moves to the hidden head row, so
// no visible cell stays current, and the focus leaves the window's controls if it was on one of
// them.
void ThvGatedFile::endEditing()
{
    cellEditing = false;
    advanceAfterEdit = false;
    advanceUpward = false;
    RaceGrid->setCurrentCell(0, 0);
    if (isVisible()) {
        if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
            focus->clearFocus();
    }
    // A refresh that is still pending is taken now, when no editor is open whose text it could
    // destroy.
    if (refreshPending) {
        Reload();
        ShowRefreshedNotice();
    }
}

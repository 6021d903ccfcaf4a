/*
 * Builds the event setup window in code and keeps its widgets in step with the selection lists.
 * Each strip of cells is a view of one TChoiceList, paired with it by ListOfGrid. A click toggles
 * an entry, refreshes the event information and redraws that strip. The large grid is rebuilt from
 * EventInformationList, with a row for an age and gender and a column for an event type, and its
 * cells carry the event GUID that leads a click back to the entry. Downloads run as a chain of
 * callbacks, with Downloading set and the controls disabled from the start until FinishDownload.
 */
#include "setup/vlmDrovoraEventSetup.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "platform/DialogGateway.h"
#include "settings/vlmSettings.h"
#include "web/vlmWeb.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int CellWidth = 60;      // width of a strip cell picture
constexpr int EventCellWidth = 90; // width of an event-type strip cell picture
constexpr int CellHeight = 20;
// Item data slot holding the web event GUID of a grid cell. Blank filler cells never get it, so
// reading it from them gives an empty string, which is how the click and refresh code tells them
// from event cells.
constexpr int EventRole = Qt::UserRole + 1;

// Makes a strip with one row and no columns; the columns come later, when the size of its choice
// list is known. Qt's own selection is off because a cell's background colour shows whether its
// choice is on.
QTableWidget *makeStrip(QWidget *parent, const QString &name)
{
    auto *grid = new QTableWidget(1, 0, parent);
    grid->setObjectName(name);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setFocusPolicy(Qt::NoFocus);
    grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return grid;
}

// The label starts hidden. LayoutSelectionGrid shows it in place of the strip when there is
// nothing to choose from.
QLabel *makeFailLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->hide();
    return label;
}

// One text that is not a number is enough for false, and an empty text counts as one: "9", "10"
// gives true, while "9", "" or "9", "U20" gives false. An empty list gives true.
bool allNumbers(const QStringList &texts)
{
    for (const QString &t : texts) {
        bool ok = false;
        t.toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

// Has to run before the other screen methods, since most of them use the widget pointers without
// checking them. Parents and layouts own everything created here, so nothing has to be deleted by
// hand.
void TvlmDrovoraEventSetupForm::BuildScreen()
{
    // Without a system frame there is no title bar, so the buttons made below and the mouse
    // handlers at the end provide closing, minimising, maximising and moving.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Event Setup"));
    setMinimumSize(880, 680);
    // It opens in the middle of the screen, not in a corner.
    resize(minimumSize());
    // The window must have its size by now, because half of it is subtracted to get the top left
    // corner. With a free area of 1920 x 1040 at the origin the centre is (959, 519), the 880 x
    // 680 window has its own centre at (439, 339), and the window goes to (520, 180).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    setStyleSheet(QStringLiteral("TvlmDrovoraEventSetupForm { background: white; }"));
    // A QWidget subclass does not paint a style sheet background by itself; without this attribute
    // the white set above would not appear.
    setAttribute(Qt::WA_StyledBackground);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);

    auto *chrome = new QHBoxLayout;
    chrome->addStretch();
    // The stretch added first pushes the buttons to the right edge, where they stand in the order
    // they are created.
    const auto chromeButton = [this, chrome](const QString &name, const QString &text) {
        auto *b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setAutoRaise(true);
        chrome->addWidget(b);
        return b;
    };
    ButtonSettings = chromeButton(QStringLiteral("ButtonSettings"), QStringLiteral("Settings"));
    ButtonMinimize = chromeButton(QStringLiteral("ButtonMinimize"), QStringLiteral("_"));
    ButtonMaximize = chromeButton(QStringLiteral("ButtonMaximize"), QStringLiteral("[ ]"));
    ButtonClose = chromeButton(QStringLiteral("ButtonClose"), QStringLiteral("X"));
    outer->addLayout(chrome);

    PanelSelection = new QWidget(this);
    PanelSelection->setObjectName(QStringLiteral("PanelSelection"));
    auto *strips = new QHBoxLayout(PanelSelection);
    strips->setContentsMargins(0, 0, 0, 0);
    // Takes the member pointers by reference and fills them in. Panel and fail label are
    // neighbours in the same row, so hiding one and showing the other swaps them in place. A base
    // of "Age" names the widgets "AgePanel", "AgeGrid" and "LabelAgeFail".
    const auto panelled = [this, strips](QWidget *&panel, QTableWidget *&grid, QLabel *&fail, const QString &base,
                                         const QString &failText) {
        panel = new QWidget(PanelSelection);
        panel->setObjectName(base + QStringLiteral("Panel"));
        auto *l = new QVBoxLayout(panel);
        l->setContentsMargins(0, 0, 0, 0);
        grid = makeStrip(panel, base + QStringLiteral("Grid"));
        l->addWidget(grid);
        fail = makeFailLabel(PanelSelection, QStringLiteral("Label") + base + QStringLiteral("Fail"), failText);
        strips->addWidget(panel, 1);
        strips->addWidget(fail);
    };
    panelled(GenderPanel, GenderGrid, LabelGenderFail, QStringLiteral("Gender"), QStringLiteral("No Gender Data"));
    panelled(AgePanel, AgeGrid, LabelAgeFail, QStringLiteral("Age"), QStringLiteral("No Age Data"));
    panelled(TrackEventPanel, TrackEventGrid, LabelTrackEventFail, QStringLiteral("TrackEvent"),
             QStringLiteral("No events selected"));
    HeatGrid = makeStrip(PanelSelection, QStringLiteral("HeatGrid"));
    // This strip has no panel and no fail label. Its width is fixed, and RebuildSelections divides
    // that width among the columns.
    HeatGrid->setFixedSize(150, CellHeight + 4);
    strips->addWidget(HeatGrid);
    DivisionGrid = makeStrip(PanelSelection, QStringLiteral("DivisionGrid"));
    DivisionGrid->setFixedSize(150, CellHeight + 4);
    strips->addWidget(DivisionGrid);
    ButtonPopulate = new QPushButton(QStringLiteral("Download"), PanelSelection);
    ButtonPopulate->setObjectName(QStringLiteral("ButtonPopulate"));
    strips->addWidget(ButtonPopulate);
    outer->addWidget(PanelSelection);

    // Three columns are permanent: age, gender and one with an empty heading. FillMemberGrid
    // appends the event columns after them, from index 3.
    MemberGrid = new QTableWidget(0, 3, this);
    MemberGrid->setObjectName(QStringLiteral("MemberGrid"));
    MemberGrid->verticalHeader()->hide();
    MemberGrid->verticalHeader()->setDefaultSectionSize(30);
    MemberGrid->horizontalHeader()->setDefaultSectionSize(150);
    MemberGrid->setSelectionMode(QAbstractItemView::NoSelection);
    MemberGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    outer->addWidget(MemberGrid, 1);
    LabelNoEvents = new QLabel(QStringLiteral("No events available"), this);
    LabelNoEvents->setObjectName(QStringLiteral("LabelNoEvents"));
    LabelNoEvents->setAlignment(Qt::AlignCenter);
    LabelNoEvents->hide();
    // Has the same stretch as the member grid. FillMemberGrid hides the grid when it shows this
    // label, so the label takes over the grid's space.
    outer->addWidget(LabelNoEvents, 1);

    LabelSelection = new QLabel(this);
    LabelSelection->setObjectName(QStringLiteral("LabelSelection"));
    LabelSelection->setAlignment(Qt::AlignCenter);
    QFont bold = LabelSelection->font();
    bold.setBold(true);
    LabelSelection->setFont(bold);
    outer->addWidget(LabelSelection);

    // Belongs to no layout of the form, so it floats above the other widgets. resizeEvent places
    // it, and a download shows and raises it.
    PanelProgress = new QWidget(this);
    PanelProgress->setObjectName(QStringLiteral("PanelProgress"));
    PanelProgress->setAutoFillBackground(true);
    auto *progress = new QVBoxLayout(PanelProgress);
    LabelProgress = new QLabel(PanelProgress);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    LabelProgress->setAlignment(Qt::AlignCenter);
    ProgressBar = new QProgressBar(PanelProgress);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    progress->addWidget(LabelProgress);
    progress->addWidget(ProgressBar);
    PanelProgress->resize(300, 70);
    PanelProgress->hide();

    // The grid is captured by value, so one handler serves all five strips and still knows which
    // was clicked. The row is ignored because a strip has only one.
    for (QTableWidget *grid : {GenderGrid, AgeGrid, TrackEventGrid, HeatGrid, DivisionGrid})
        connect(grid, &QTableWidget::cellClicked, this,
                [this, grid](int, int column) { SelectionGridClick(grid, column); });
    connect(MemberGrid, &QTableWidget::cellClicked, this, &TvlmDrovoraEventSetupForm::MemberGridClickCell);
    connect(MemberGrid->horizontalHeader(), &QHeaderView::sectionClicked, this,
            &TvlmDrovoraEventSetupForm::MemberGridHeaderClick);
    connect(ButtonPopulate, &QPushButton::clicked, this, &TvlmDrovoraEventSetupForm::ButtonPopulateClick);
    // Closing only hides the window; the lists and the screen stay in memory for the next show.
    connect(ButtonClose, &QToolButton::clicked, this, &QWidget::hide);
    // Minimises every visible top-level window of the program, not just this one.
    connect(ButtonMinimize, &QToolButton::clicked, this, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->showMinimized();
    });
    connect(ButtonMaximize, &QToolButton::clicked, this, &TvlmDrovoraEventSetupForm::ToggleMaximized);
    // The strips are rebuilt once ShowModal returns, so they follow whatever was changed in the
    // settings.
    connect(ButtonSettings, &QToolButton::clicked, this, [this] {
        if (vlmSettingsForm)
            vlmSettingsForm->ShowModal();
        RebuildSelections();
    });
}

// Returns a pointer into the form, so changes made through it change the form's own list. A grid
// that is not one of the five strips gives nullptr; only SelectionGridClick tests for that, so the
// drawing methods must be given a strip.
TChoiceList *TvlmDrovoraEventSetupForm::ListOfGrid(const QTableWidget *grid)
{
    if (grid == GenderGrid)
        return &GenderList;
    if (grid == AgeGrid)
        return &AgeList;
    if (grid == TrackEventGrid)
        return &TrackEventList;
    if (grid == HeatGrid)
        return &HeatList;
    if (grid == DivisionGrid)
        return &DivisionList;
    return nullptr;
}

// Runs on every show, including one that comes from the window system when a minimised window is
// restored.
void TvlmDrovoraEventSetupForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    RebuildSelections();
}

// The lists have to be built first, because the grids take their column counts and texts from
// them. The saved marks are loaded last, after the event information has been refreshed.
void TvlmDrovoraEventSetupForm::RebuildSelections()
{
    BuildSelectionLists();
    for (QTableWidget *grid : {HeatGrid, DivisionGrid}) {
        const int columns = int(ListOfGrid(grid)->size());
        grid->setColumnCount(columns);
        grid->setRowCount(1);
        grid->verticalHeader()->setDefaultSectionSize(15);
        // Shares the strip's width among its columns and avoids dividing by zero when the list is
        // empty. Five heat entries in a width of 150 get 150 / 5 - 2 = 28 each, five divisions get
        // 30. The lower limit of 1 keeps the size valid when there are very many entries.
        if (columns > 0)
            grid->horizontalHeader()->setDefaultSectionSize(
                std::max(1, grid->width() / columns - (grid == HeatGrid ? 2 : 0)));
        DrawStrip(grid);
    }
    LayoutSelectionGrid(GenderGrid);
    LayoutSelectionGrid(AgeGrid);
    LayoutSelectionGrid(TrackEventGrid);
    RefreshEventInformation();
    LoadEventSetup();
}

// Serves the gender, age and event strips only. Any other grid would fall through to the event
// strip's panel and label.
void TvlmDrovoraEventSetupForm::LayoutSelectionGrid(QTableWidget *grid)
{
    const TChoiceList &list = *ListOfGrid(grid);
    QWidget *panel = grid == GenderGrid ? GenderPanel : grid == AgeGrid ? AgePanel : TrackEventPanel;
    QLabel *fail = grid == GenderGrid ? LabelGenderFail : grid == AgeGrid ? LabelAgeFail : LabelTrackEventFail;
    // The age and event lists carry one entry that is not a choice of its own, so they count as
    // empty with one entry left, the gender list only with none. A single gender therefore still
    // shows its strip, while a single age entry shows the fail label.
    const bool hasAll = grid != GenderGrid;
    if (list.size() <= (hasAll ? 1 : 0)) {
        panel->hide();
        fail->show();
        return;
    }
    panel->show();
    fail->hide();
    grid->setRowCount(1);
    grid->setColumnCount(int(list.size()));
    grid->verticalHeader()->setDefaultSectionSize(CellHeight + 1);
    const int base = (grid == TrackEventGrid ? EventCellWidth : CellWidth) + 1;
    const QFontMetrics metrics(grid->font());
    // An event text wider than its cell gets its own width plus 20: a text of 100 gives a column
    // of 120, one of 80 stays at 91. The other strips use 61 throughout, which is the cell plus
    // one for the grid line.
    for (int c = 0; c < list.size(); ++c) {
        int width = base;
        if (grid == TrackEventGrid) {
            const int text = metrics.horizontalAdvance(list.at(c).text);
            if (text > EventCellWidth)
                width = text + 20;
        }
        grid->setColumnWidth(c, width);
    }
    // Room for the row, a margin of 3 and the horizontal scroll bar, so the bar does not cover the
    // cells when it appears. With a bar 16 high that makes 21 + 3 + 16 = 40.
    grid->setFixedHeight(CellHeight + 1 + 3 + grid->horizontalScrollBar()->sizeHint().height());
    DrawStrip(grid);
}

// Puts new items into every column; setItem deletes the ones they replace. A column without a text
// in the list stays blank and keeps the default colours.
void TvlmDrovoraEventSetupForm::DrawStrip(QTableWidget *grid)
{
    const TChoiceList &list = *ListOfGrid(grid);
    for (int c = 0; c < grid->columnCount(); ++c) {
        auto *item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignCenter);
        if (c < list.size() && !list.at(c).text.isEmpty()) {
            item->setText(list.at(c).text);
            item->setBackground(list.at(c).selected ? QColor(0x2e, 0x7d, 0x32) : QColor(0xe0, 0xe0, 0xe0));
            item->setForeground(list.at(c).selected ? QColor(Qt::white) : QColor(Qt::black));
        }
        item->setFlags(Qt::ItemIsEnabled);
        grid->setItem(0, c, item);
    }
}

// The column is checked against the list, not the grid, because the list is what gets indexed.
// Only the clicked strip is redrawn, as only its list is passed to ToggleChoice.
void TvlmDrovoraEventSetupForm::SelectionGridClick(QTableWidget *grid, int column)
{
    TChoiceList *list = ListOfGrid(grid);
    if (!list || column < 0 || column >= list->size())
        return;
    ToggleChoice(*list, column);
    RefreshEventInformation();
    DrawStrip(grid);
}

void TvlmDrovoraEventSetupForm::RefreshScreen()
{
    UpdateSelectionLabel();
    FillMemberGrid();
}

// A part with nothing chosen is replaced by its own wording, so the line always has four parts.
// The heat text is the one reported as "No division selected".
void TvlmDrovoraEventSetupForm::UpdateSelectionLabel()
{
    const auto orText = [](const QString &text, const char *none) {
        return text.isEmpty() ? QString::fromLatin1(none) : text;
    };
    LabelSelection->setText(orText(GetSelectedEventsText(), "No event selected") + QStringLiteral(" - ") +
                            orText(GetSelectedHeatsText(), "No division selected") + QStringLiteral(" - ") +
                            orText(GetSelectedAgesText(), "No age selected") + QStringLiteral(" - ") +
                            orText(GetSelectedGendersText(), "No gender selected"));
}

// Each event that passes the selection gets one checkable cell. Its row is found by age and
// gender, its column by event type, and both are added when first needed. For example, 100m for
// U20 Male and U20 Female gives two rows and column 3; a 200m for U20 Male then adds column 4 and
// reuses the first row.
void TvlmDrovoraEventSetupForm::FillMemberGrid()
{
    const QStringList keys = GetSelectedHeatKeys();
    UpdateEventInformation();
    // clear() removes items and headings but keeps the grid's size, so the counts are reset as
    // well. Going back to three columns drops the event columns of the last fill.
    MemberGrid->clear();
    MemberGrid->setRowCount(0);
    MemberGrid->setColumnCount(3);
    MemberGrid->setHorizontalHeaderLabels({QStringLiteral("Age"), QStringLiteral("Gender"), QString()});
    MemberGrid->setColumnWidth(0, 100);
    MemberGrid->setColumnWidth(1, 150);
    MemberGrid->setColumnWidth(2, 220);
    if (EventInformationList.isEmpty()) {
        MemberGrid->hide();
        LabelNoEvents->show();
        return;
    }
    // During a download the grid is filled but stays hidden behind the progress panel.
    MemberGrid->setVisible(!Downloading);
    LabelNoEvents->hide();
    for (const s_event_information_entry &e : EventInformationList) {
        const s_event_information &i = *e.info;
        // An event must pass all four tests. Heat keys are compared without regard to case.
        if (!keys.contains(i.heat, Qt::CaseInsensitive) || !IsChoiceSelected(TrackEventList, i.event) ||
            !IsChoiceSelected(AgeList, i.age) || !IsChoiceSelected(GenderList, i.gender))
            continue;
        int row = -1;
        for (int r = 0; r < MemberGrid->rowCount() && row < 0; ++r)
            if (MemberGrid->item(r, 0)->text() == i.age && MemberGrid->item(r, 1)->text() == i.gender)
                row = r;
        if (row < 0) {
            row = MemberGrid->rowCount();
            MemberGrid->insertRow(row);
            // The searches above read columns 0 and 1 of each row without a null check, so a new
            // row gets items at once. Columns inserted later leave null cells in the rows that
            // have no such event.
            for (int c = 0; c < MemberGrid->columnCount(); ++c) {
                auto *blank = new QTableWidgetItem;
                blank->setFlags(Qt::ItemIsEnabled);
                blank->setTextAlignment(Qt::AlignCenter);
                MemberGrid->setItem(row, c, blank);
            }
        }
        MemberGrid->item(row, 0)->setText(i.age);
        MemberGrid->item(row, 1)->setText(i.gender);
        int column = -1;
        if (MemberGrid->columnCount() > 3)
            for (int c = 2; c < MemberGrid->columnCount() && column < 0; ++c)
                if (MemberGrid->horizontalHeaderItem(c) && MemberGrid->horizontalHeaderItem(c)->text() == i.event)
                    column = c;
        if (column < 0) {
            column = MemberGrid->columnCount();
            MemberGrid->insertColumn(column);
            MemberGrid->setHorizontalHeaderItem(column, new QTableWidgetItem(i.event));
            MemberGrid->setColumnWidth(column, 150);
        }
        auto *cell = new QTableWidgetItem;
        // Leaving out the user-checkable flag stops Qt from flipping the box by itself; a click
        // goes through MemberGridClickCell and ToggleActive instead.
        cell->setFlags(Qt::ItemIsEnabled);
        cell->setData(EventRole, e.eventGuid);
        cell->setCheckState(i.active ? Qt::Checked : Qt::Unchecked);
        // setItem deletes the item already there, so if two admitted events share age, gender and
        // type, the cell stands for the later one.
        MemberGrid->setItem(row, column, cell);
    }
}

// Updates the check marks in place instead of refilling the grid, which keeps the order the user
// sorted the rows into. It does nothing if the grid has not been built yet.
void TvlmDrovoraEventSetupForm::ShowActiveMarks()
{
    if (!MemberGrid)
        return;
    for (int r = 0; r < MemberGrid->rowCount(); ++r)
        for (int c = 2; c < MemberGrid->columnCount(); ++c) {
            QTableWidgetItem *cell = MemberGrid->item(r, c);
            if (!cell)
                continue;
            const s_event_information *info = FindEventInformation(cell->data(EventRole).toString());
            if (info && !cell->data(EventRole).toString().isEmpty())
                cell->setCheckState(info->active ? Qt::Checked : Qt::Unchecked);
        }
}

// Clicks on age, gender, empty cells and cells without a GUID are ignored. The GUID is looked up
// afresh on each click, so the cell needs no pointer to the entry.
void TvlmDrovoraEventSetupForm::MemberGridClickCell(int row, int column)
{
    const QTableWidgetItem *cell = MemberGrid->item(row, column);
    if (!cell || column < 2)
        return;
    const QString guid = cell->data(EventRole).toString();
    s_event_information *info = guid.isEmpty() ? nullptr : FindEventInformation(guid);
    if (info)
        ToggleActive(*info);
}

// Sorts whole rows in ascending order, so check marks and GUIDs move along with their age and
// gender. Ages 9, 10 and 12 sort by value; one "U9" among them makes the whole column sort as
// text.
void TvlmDrovoraEventSetupForm::MemberGridHeaderClick(int column)
{
    // Only the age and gender columns sort; numbers by value when every
    // cell of the column is one.
    if (column < 0 || column > 1 || MemberGrid->rowCount() < 2)
        return;
    QList<QList<QTableWidgetItem *>> rows;
    QStringList texts;
    for (int r = 0; r < MemberGrid->rowCount(); ++r) {
        QList<QTableWidgetItem *> items;
        // takeItem hands the items over without deleting them; they belong to nobody until they
        // are set back below. Cells without an item come out as null and go back as empty cells.
        for (int c = 0; c < MemberGrid->columnCount(); ++c)
            items.append(MemberGrid->takeItem(r, c));
        texts.append(items.at(column) ? items.at(column)->text() : QString());
        rows.append(items);
    }
    const bool numeric = allNumbers(texts);
    // The stable sort keeps equal rows in their present order, so clicking Gender and then Age
    // gives rows ordered by age and, within an age, by gender.
    std::stable_sort(rows.begin(), rows.end(), [column, numeric](const auto &a, const auto &b) {
        const QString x = a.at(column) ? a.at(column)->text() : QString();
        const QString y = b.at(column) ? b.at(column)->text() : QString();
        return numeric ? x.toDouble() < y.toDouble() : QString::localeAwareCompare(x, y) < 0;
    });
    for (int r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows.at(r).size(); ++c)
            MemberGrid->setItem(r, c, rows.at(r).at(c));
}

void TvlmDrovoraEventSetupForm::ButtonPopulateClick()
{
    DownloadSelectedEvents();
}

// Minimise and maximise stay usable during a download. EnableControls must name the same widgets,
// or one of them would stay disabled afterwards.
void TvlmDrovoraEventSetupForm::DisableControls()
{
    for (QWidget *w : std::initializer_list<QWidget *>{MemberGrid, ButtonClose, ButtonSettings, ButtonPopulate,
                                                       GenderGrid, AgeGrid, TrackEventGrid, HeatGrid, DivisionGrid})
        w->setEnabled(false);
}

void TvlmDrovoraEventSetupForm::EnableControls()
{
    for (QWidget *w : std::initializer_list<QWidget *>{MemberGrid, ButtonClose, ButtonSettings, ButtonPopulate,
                                                       GenderGrid, AgeGrid, TrackEventGrid, HeatGrid, DivisionGrid})
        w->setEnabled(true);
}

// When a download is already running or there is no web form, it returns at once and `done` is not
// called. Otherwise every way out of the callback below leads to FinishDownload, which calls it.
void TvlmDrovoraEventSetupForm::DownloadSelectedEvents(std::function<void()> done)
{
    if (Downloading || !vlmWebForm)
        return;
    Downloading = true;
    MemberGrid->hide();
    LabelProgress->setText(QStringLiteral("Downloading events..."));
    ProgressBar->setValue(0);
    PanelProgress->show();
    PanelProgress->raise();
    DisableControls();
    const QString centre = TRegForm ? TRegForm->CentreGUID : QString();
    // The success flag is ignored, so after a failed refresh the work goes on with whatever
    // TodayEventList holds. The selection is read here, when the answer arrives.
    vlmWebForm->Events->DownloadEventList(centre, false, [this, done](bool) {
        const QString eventsText = GetSelectedEventsText();
        const QString agesText = GetSelectedAgesText();
        const QString gendersText = GetSelectedGendersText();
        const QStringList keys = GetSelectedHeatKeys();
        QList<s_event_guids> admitted;
        // With no event type, age or gender selected, that test lets every event through. The heat
        // keys have no such exception: without a matching key nothing is admitted.
        for (const s_event_guids &e : vlmWebForm->Events->TodayEventList)
            if ((eventsText.isEmpty() || IsChoiceSelected(TrackEventList, e.eventType)) &&
                keys.contains(e.heatType, Qt::CaseInsensitive) &&
                (agesText.isEmpty() || IsChoiceSelected(AgeList, e.age)) &&
                (gendersText.isEmpty() || IsChoiceSelected(GenderList, e.gender)))
                admitted.append(e);
        const int count = int(admitted.size());
        // Ten events are fetched without asking, eleven bring up the question. Refusing still goes
        // through FinishDownload, so the controls come back.
        if (count > 10 && !DialogGateway::askYesNo(QStringLiteral("About to download %1 events\n\nThis could take a "
                                                                  "while, are you sure you want to continue?")
                                                       .arg(count),
                                                   QString(), this)) {
            FinishDownload(done);
            return;
        }
        if (count == 0) {
            FinishDownload(done);
            return;
        }
        LabelProgress->setText(QStringLiteral("Downloading event 1 of %1").arg(count));
        ProgressBar->setMaximum(count);
        vlmWebForm->Events->EventListTarget = &vlmWebForm->Events->TodayEventList;
        vlmWebForm->Events->ResultListTarget = &vlmWebForm->Events->TodayResultList;
        DownloadNext(admitted, 0, done);
    });
}

// Handles one event and calls itself from the answer with the next index. With three events,
// indexes 0 to 2 send requests, and index 3 saves the cache and finishes. The list and `done` are
// captured by value because the callback can run after this call has returned.
void TvlmDrovoraEventSetupForm::DownloadNext(QList<s_event_guids> events, int index, std::function<void()> done)
{
    if (index >= events.size()) {
        vlmWebForm->Events->SaveEventResultCache();
        FinishDownload(done);
        return;
    }
    const s_event_guids e = events.at(index);
    LabelProgress->setText(QStringLiteral("Downloading event %1 of %2").arg(index + 1).arg(events.size()));
    ProgressBar->setValue(index + 1);
    // These fields have room for one event at a time, so a second request sent alongside would
    // overwrite them.
    vlmWebForm->Events->CurrentEventType = e.eventType;
    vlmWebForm->Events->CurrentEventGuid = e.eventGuid;
    vlmWebForm->Events->CurrentHeatType = e.heatType;
    // A failed event leaves its entry list out; the rest still come.
    vlmWebForm->Events->GetEventResultsByEvent(
        e.eventGuid, [this, events, index, done](bool) { DownloadNext(events, index + 1, done); });
}

// Downloading is cleared before the refresh because FillMemberGrid shows the grid only when it is
// false. `done` runs last, with the controls enabled again, so it may start another download.
void TvlmDrovoraEventSetupForm::FinishDownload(const std::function<void()> &done)
{
    Downloading = false;
    RefreshEventInformation();
    PanelProgress->hide();
    if (OnEventsDownloaded)
        OnEventsDownloaded();
    EnableControls();
    if (done)
        done();
}

// Centres the progress panel over the member grid: a panel of 300 x 70 starts 150 to the left of
// the grid's centre and 35 above it. The pointer checks let a resize arrive before the widgets
// exist.
void TvlmDrovoraEventSetupForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (PanelProgress && MemberGrid)
        PanelProgress->move(MemberGrid->geometry().center() -
                            QPoint(PanelProgress->width() / 2, PanelProgress->height() / 2));
}

// Compares the window with the monitor's area instead of keeping a flag. RestoreBounds is invalid
// until the first enlargement, so a window that already fills the area is not shrunk to nothing.
void TvlmDrovoraEventSetupForm::ToggleMaximized()
{
    const QRect area = GetMonitorRectAtPoint(geometry());
    if (geometry() == area && RestoreBounds.isValid()) {
        setGeometry(RestoreBounds);
    } else {
        RestoreBounds = geometry();
        setGeometry(area);
    }
}

// The top 50 pixels act as the title bar. The offset from the window's corner keeps the grip under
// the pointer: pressed at (600, 120) with the window at (520, 100) it is (80, 20), and a move to
// (700, 220) puts the window at (620, 200).
void TvlmDrovoraEventSetupForm::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && event->position().y() < 50) {
        Dragging = true;
        DragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    // A press on the bare form takes the keyboard focus away from the child that had it.
    if (focusWidget())
        focusWidget()->clearFocus();
    QWidget::mousePressEvent(event);
}

void TvlmDrovoraEventSetupForm::mouseMoveEvent(QMouseEvent *event)
{
    if (Dragging)
        move(event->globalPosition().toPoint() - DragOffset);
    QWidget::mouseMoveEvent(event);
}

void TvlmDrovoraEventSetupForm::mouseReleaseEvent(QMouseEvent *event)
{
    Dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void TvlmDrovoraEventSetupForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The toggle comes before the base call because Qt's default double click handler calls
    // mousePressEvent, which then measures DragOffset from the new geometry.
    if (event->position().y() < 50)
        ToggleMaximized();
    QWidget::mouseDoubleClickEvent(event);
}

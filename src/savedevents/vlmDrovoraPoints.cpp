/*
 * Scores club teams from a list of saved races and shows them in a frameless modal window, once by
 * race and club and once by race and age/gender, with only one of the two views visible.
 * RefreshPoints drives the work: it builds the Team view first, whose rows also feed the totals
 * grid, then the Age/Gender view, and then shows or hides the controls. Team size, total teams and
 * sort order are read from the settings form, with defaults when there is none. Export and print
 * first copy the visible view and the totals into the hidden SaveGrid and work from that copy.
 */
#include "savedevents/vlmDrovoraPoints.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/THVStringGrid.h"
#include "core/WindowShell.h"
#include "core/vlmImageLists.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformPrinters.h"
#include "racefiles/GroupedGridExport.h"
#include "racefiles/RacePrintLayout.h"
#include "settings/vlmSettings.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcPoints, "velmora.savedevents.points", QtWarningMsg)

TvlmDrovoraPointsForm *vlmDrovoraPointsForm = nullptr;

using namespace PointsTeams;

namespace {

// On column 0 of a team row beyond Total Teams.
constexpr int BeyondRole = Qt::UserRole + 20;

// The grid is owned by its parent widget. Row 0 is the title row, so the code that walks data rows
// starts at FixedRows.
THVStringGrid *newGrid(QWidget *owner, const char *name)
{
    auto *grid = new THVStringGrid(owner);
    grid->setObjectName(QString::fromLatin1(name));
    grid->FixedRows = 1;
    grid->setShowGrid(false);
    grid->verticalHeader()->setDefaultSectionSize(22);
    return grid;
}

// The button is a child of the grid's viewport, so it floats over the cells and no layout moves
// it: placeGroupButtons has to position it after the column widths are set. Without a focus
// policy, a click leaves the keyboard focus where it was.
QPushButton *groupButton(THVStringGrid *grid, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, grid->viewport());
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(14, 14);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// The controls are built from top to bottom: title bar, options, the no-data label, and the three
// grids side by side. Signals are connected last, when the widgets they name exist.
TvlmDrovoraPointsForm::TvlmDrovoraPointsForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("vlmDrovoraPointsForm"));
    setWindowTitle(QStringLiteral("Velmora Points"));
    // Only the first window takes the global pointer; a second one made while it lives leaves it
    // alone, and the destructor clears it only for the window it points to.
    if (!vlmDrovoraPointsForm)
        vlmDrovoraPointsForm = this;
    setWindowFlag(Qt::FramelessWindowHint);
    setWindowModality(Qt::ApplicationModal);
    resize(1100, 600);
    Shell = new TWindowShell(this, true, true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 0, 10, 10);
    auto *title = new QHBoxLayout;
    title->setSpacing(0);
    LabelTitle = new QLabel(QStringLiteral("Points"), this);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    QFont f = LabelTitle->font();
    f.setPointSize(16);
    f.setBold(true);
    LabelTitle->setFont(f);
    Shell->AttachBackground(LabelTitle);
    title->addWidget(LabelTitle, 1);
    // The image list is passed as a pointer to member, so the caller names which list a button
    // uses without having to reach the object that holds it.
    auto picture = [&](const char *name, TImageList *Til::*list, const QString &text) {
        auto *button = new TClickImage(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(50, 50);
        button->setAlignment(Qt::AlignCenter);
        Shell->BindPictureButton(button, list, text);
        title->addWidget(button);
        return button;
    };
    ButtonMinimize = picture("ButtonMinimize", &Til::ButtonSystemMinimize, QStringLiteral("_"));
    ButtonMaximize = picture("ButtonMaximize", &Til::ButtonSystemMaximize, QStringLiteral("[ ]"));
    ButtonClose = picture("ButtonClose", &Til::ButtonSystemClose, QStringLiteral("X"));
    column->addLayout(title);

    auto *options = new QHBoxLayout;
    LabelTeamSize = new QLabel(QStringLiteral("Team Size:"), this);
    ComboBoxTeamMembers = new QComboBox(this);
    ComboBoxTeamMembers->setObjectName(QStringLiteral("ComboBoxTeamMembers"));
    LabelTotalTeams = new QLabel(QStringLiteral("Total Teams:"), this);
    ComboBoxTotalTeams = new QComboBox(this);
    ComboBoxTotalTeams->setObjectName(QStringLiteral("ComboBoxTotalTeams"));
    // Both boxes list 1 to MaxTeamSize in order, so an entry's index is its number less one. The
    // fallback indexes passed to selectStored rely on this: index 2 is "3" and index 4 is "5".
    for (int n = 1; n <= MaxTeamSize; ++n) {
        ComboBoxTeamMembers->addItem(QString::number(n));
        ComboBoxTotalTeams->addItem(QString::number(n));
    }
    LabelSorting = new QLabel(QStringLiteral("Sorting:"), this);
    RadioButtonSortAG = new QRadioButton(QStringLiteral("Age/Gender"), this);
    RadioButtonSortAG->setObjectName(QStringLiteral("RadioButtonSortAG"));
    RadioButtonSortTeam = new QRadioButton(QStringLiteral("Team"), this);
    RadioButtonSortTeam->setObjectName(QStringLiteral("RadioButtonSortTeam"));
    ButtonExport = new QPushButton(QStringLiteral("Export"), this);
    ButtonExport->setObjectName(QStringLiteral("ButtonExport"));
    ButtonPrint = new QPushButton(QStringLiteral("Print"), this);
    ButtonPrint->setObjectName(QStringLiteral("ButtonPrint"));
    // The casts give the braced list one element type; with mixed pointer types the loop could not
    // deduce it.
    for (QWidget *w : {static_cast<QWidget *>(LabelTeamSize), static_cast<QWidget *>(ComboBoxTeamMembers),
                       static_cast<QWidget *>(LabelTotalTeams), static_cast<QWidget *>(ComboBoxTotalTeams),
                       static_cast<QWidget *>(LabelSorting), static_cast<QWidget *>(RadioButtonSortAG),
                       static_cast<QWidget *>(RadioButtonSortTeam)})
        options->addWidget(w);
    options->addStretch(1);
    options->addWidget(ButtonPrint);
    options->addWidget(ButtonExport);
    column->addLayout(options);

    LabelNoData = new QLabel(QStringLiteral("No races loaded..."), this);
    LabelNoData->setObjectName(QStringLiteral("LabelNoData"));
    LabelNoData->setAlignment(Qt::AlignCenter);
    column->addWidget(LabelNoData, 1);

    auto *grids = new QHBoxLayout;
    PointsGrid = newGrid(this, "PointsGrid");
    PointsGrid2 = newGrid(this, "PointsGrid2");
    auto *totals = new QVBoxLayout;
    LabelPointsSummary = new QLabel(QStringLiteral("Points Summary"), this);
    SummaryGrid = newGrid(this, "SummaryGrid");
    SummaryGrid->setFixedWidth(260);
    totals->addWidget(LabelPointsSummary);
    totals->addWidget(SummaryGrid, 1);
    grids->addWidget(PointsGrid, 1);
    grids->addWidget(PointsGrid2, 1);
    grids->addLayout(totals);
    column->addLayout(grids, 1);
    // SaveGrid is in no layout and stays hidden; it is only a buffer that FillSaveGrid refills
    // before each export or print.
    SaveGrid = newGrid(this, "SaveGrid");
    SaveGrid->hide();

    ButtonCollapseAll = groupButton(PointsGrid, "ButtonCollapseAll", QStringLiteral("-"));
    ButtonExpandAll = groupButton(PointsGrid, "ButtonExpandAll", QStringLiteral("+"));
    ButtonCollapseAll2 = groupButton(PointsGrid2, "ButtonCollapseAll2", QStringLiteral("-"));
    ButtonExpandAll2 = groupButton(PointsGrid2, "ButtonExpandAll2", QStringLiteral("+"));
    ButtonCollapseAllTotal = groupButton(SummaryGrid, "ButtonCollapseAllTotal", QStringLiteral("-"));
    ButtonExpandAllTotal = groupButton(SummaryGrid, "ButtonExpandAllTotal", QStringLiteral("+"));
    // Each pair of buttons acts on its own grid only, so opening the groups of one view leaves the
    // other view and the totals as they are.
    connect(ButtonCollapseAll, &QPushButton::clicked, PointsGrid, &THVStringGrid::ContractAll);
    connect(ButtonExpandAll, &QPushButton::clicked, PointsGrid, &THVStringGrid::ExpandAll);
    connect(ButtonCollapseAll2, &QPushButton::clicked, PointsGrid2, &THVStringGrid::ContractAll);
    connect(ButtonExpandAll2, &QPushButton::clicked, PointsGrid2, &THVStringGrid::ExpandAll);
    connect(ButtonCollapseAllTotal, &QPushButton::clicked, SummaryGrid, &THVStringGrid::ContractAll);
    connect(ButtonExpandAllTotal, &QPushButton::clicked, SummaryGrid, &THVStringGrid::ExpandAll);

    // Both views share one handler; the lambda captures its grid so that the handler knows which
    // one was clicked. Clicks below the title row are ignored.
    for (THVStringGrid *grid : {PointsGrid, PointsGrid2})
        connect(grid, &THVStringGrid::OnClickCell, this, [this, grid](int row, int col) {
            if (row == 0)
                PointsGridSortClick(grid, col);
        });
    // activated and clicked are sent for the user's actions only, not for setCurrentIndex or
    // setChecked. FormShow and selectStored can therefore restore stored values without starting a
    // rebuild.
    connect(ComboBoxTeamMembers, &QComboBox::activated, this, &TvlmDrovoraPointsForm::ComboBoxTeamMembersChange);
    connect(ComboBoxTotalTeams, &QComboBox::activated, this, &TvlmDrovoraPointsForm::ComboBoxTotalTeamsChange);
    connect(RadioButtonSortAG, &QRadioButton::clicked, this, &TvlmDrovoraPointsForm::RadioButtonSortClick);
    connect(RadioButtonSortTeam, &QRadioButton::clicked, this, &TvlmDrovoraPointsForm::RadioButtonSortClick);
    connect(ButtonExport, &QPushButton::clicked, this, &TvlmDrovoraPointsForm::ButtonExportClick);
    connect(ButtonPrint, &QPushButton::clicked, this, &TvlmDrovoraPointsForm::ButtonPrintClick);
    connect(ButtonClose, &TClickImage::OnClick, this, &QWidget::close);
    // The window is application modal, so other windows left on the screen would not take input;
    // the visible top-level windows are minimised together with it.
    connect(ButtonMinimize, &TClickImage::OnClick, this, [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->showMinimized();
    });
    connect(ButtonMaximize, &TClickImage::OnClick, Shell, &TWindowShell::ToggleMaximised);
}

TvlmDrovoraPointsForm::~TvlmDrovoraPointsForm()
{
    if (vlmDrovoraPointsForm == this)
        vlmDrovoraPointsForm = nullptr;
}

// The mark sits on the item of column 0, not on the row number. It therefore follows the row when
// SortWithinGroups moves the items. A missing item counts as not beyond.
bool TvlmDrovoraPointsForm::IsBeyondTotal(const THVStringGrid *grid, int row)
{
    const QTableWidgetItem *item = grid->Cell(0, row);
    return item && item->data(BeyondRole).toBool();
}

// The setting is clamped at each read, so a stored value out of range never reaches the scoring.
// Without the settings form the size is 3, the same default FormShow selects in the box.
int TvlmDrovoraPointsForm::TeamSize()
{
    return Clamped(TRegForm ? TRegForm->TeamSizeForPoints : 3);
}

// Read and clamped like TeamSize, but with 5 as the default.
int TvlmDrovoraPointsForm::TotalTeams()
{
    return Clamped(TRegForm ? TRegForm->TotalTeamsForPoints : 5);
}

// Runs each time the window is shown, so the boxes and radio buttons pick up settings changed
// while it was closed.
void TvlmDrovoraPointsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

// Selects the entry whose whole text is the stored number: 7 finds "7", at index 6. A number not
// in the list falls back to "3", and fallbackIndex is used only if that is missing too.
void TvlmDrovoraPointsForm::selectStored(QComboBox *box, int stored, int fallbackIndex)
{
    int i = box->findText(QString::number(stored));
    if (i < 0)
        i = box->findText(QStringLiteral("3"));
    box->setCurrentIndex(i >= 0 ? i : fallbackIndex);
}

void TvlmDrovoraPointsForm::FormShow()
{
    selectStored(ComboBoxTotalTeams, TRegForm ? TRegForm->TotalTeamsForPoints : 5, 4);
    selectStored(ComboBoxTeamMembers, TRegForm ? TRegForm->TeamSizeForPoints : 3, 2);
    // Without the settings form the Age/Gender view is the default; setDataShown uses the same
    // rule, so the checked button and the visible grid agree.
    const bool ag = !TRegForm || TRegForm->SortOrderForPoints;
    RadioButtonSortAG->setChecked(ag);
    RadioButtonSortTeam->setChecked(!ag);
    Shell->ResetPictureButtons();
}

// Both boxes are disabled during the rebuild, so that a second choice cannot arrive halfway.
// BuildPointsGrid enables this box again by itself; the last two lines are still needed for the
// other one.
void TvlmDrovoraPointsForm::ComboBoxTeamMembersChange()
{
    ComboBoxTeamMembers->setEnabled(false);
    ComboBoxTotalTeams->setEnabled(false);
    bool ok = false;
    const int n = ComboBoxTeamMembers->currentText().toInt(&ok);
    if (TRegForm)
        TRegForm->SetTeamSizeForPoints(ok ? n : 3);
    // The box is set from the value actually in force, after clamping. Without the settings form
    // the choice is not kept anywhere, so the box goes back to 3.
    selectStored(ComboBoxTeamMembers, TeamSize(), 2);
    RefreshPoints();
    ComboBoxTeamMembers->setEnabled(true);
    ComboBoxTotalTeams->setEnabled(true);
}

// Works like ComboBoxTeamMembersChange. The new total decides which teams are marked as beyond it
// and which count in the totals, so both views have to be rebuilt.
void TvlmDrovoraPointsForm::ComboBoxTotalTeamsChange()
{
    ComboBoxTeamMembers->setEnabled(false);
    ComboBoxTotalTeams->setEnabled(false);
    bool ok = false;
    const int n = ComboBoxTotalTeams->currentText().toInt(&ok);
    if (TRegForm)
        TRegForm->SetTotalTeamsForPoints(ok ? n : 3);
    selectStored(ComboBoxTotalTeams, TotalTeams(), 4);
    RefreshPoints();
    ComboBoxTeamMembers->setEnabled(true);
    ComboBoxTotalTeams->setEnabled(true);
}

// Only swaps the visible grid, since RefreshPoints has already built both views. The condition is
// the one RefreshPoints passes to setDataShown: with no teams, both grids must stay hidden behind
// the no-data label.
void TvlmDrovoraPointsForm::RadioButtonSortClick()
{
    const bool ag = RadioButtonSortAG->isChecked();
    if (TRegForm)
        TRegForm->SetSortOrderForPoints(ag);
    if (!RaceList.isEmpty() && m_teamRows > 0) {
        PointsGrid2->setVisible(ag);
        PointsGrid->setVisible(!ag);
    }
}

// Replaces the list and rebuilds at once; an empty list leads to the no-data label.
void TvlmDrovoraPointsForm::ShowPointsForRaces(const QList<RaceInfoRef> &races)
{
    RaceList = races;
    RefreshPoints();
}

void TvlmDrovoraPointsForm::ShowPointsForRace(const RaceInfoRef &race)
{
    ShowPointsForRaces({race});
}

// Switches between the no-data label and the whole set of controls. At most one of the two points
// grids is visible afterwards, and FillSaveGrid depends on that to find the view to write.
void TvlmDrovoraPointsForm::setDataShown(bool shown)
{
    LabelNoData->setVisible(!shown);
    for (QWidget *w : {static_cast<QWidget *>(SummaryGrid), static_cast<QWidget *>(LabelTeamSize),
                       static_cast<QWidget *>(ComboBoxTeamMembers), static_cast<QWidget *>(LabelTotalTeams),
                       static_cast<QWidget *>(ComboBoxTotalTeams), static_cast<QWidget *>(LabelPointsSummary),
                       static_cast<QWidget *>(LabelSorting), static_cast<QWidget *>(RadioButtonSortAG),
                       static_cast<QWidget *>(RadioButtonSortTeam), static_cast<QWidget *>(ButtonPrint),
                       static_cast<QWidget *>(ButtonExport)})
        w->setVisible(shown);
    const bool ag = !TRegForm || TRegForm->SortOrderForPoints;
    PointsGrid2->setVisible(shown && ag);
    PointsGrid->setVisible(shown && !ag);
}

// BuildPointsGrid overwrites m_teamRows on each call, so the Team view's count is kept aside and
// put back after the second build. That count decides whether there is data to show and whether
// header clicks sort.
void TvlmDrovoraPointsForm::RefreshPoints()
{
    BuildPointsGrid(PointsGrid, View::Team);
    const int teamRows = m_teamRows;
    BuildPointsGrid(PointsGrid2, View::AgeGender);
    m_teamRows = teamRows;
    setDataShown(!RaceList.isEmpty() && m_teamRows > 0);
    qCInfo(lcPoints).noquote() << "points:" << LabelTitle->text() << m_teamRows << "teams,"
                               << SummaryGrid->RowCount() - 1 << "total rows";
    // The window is shown only after the grids are filled. The zero timer waits for the event
    // loop, and with this as its context it is dropped if the window is destroyed first.
    if (!isVisible()) {
        show();
        // Once laid out: where the export button is, for operators' logs and tests.
        QTimer::singleShot(0, this, [this] {
            if (ButtonExport->isVisible()) {
                const QPoint at = ButtonExport->mapTo(this, ButtonExport->rect().center());
                qCInfo(lcPoints).noquote() << "points export button at" << at.x() << at.y();
            }
        });
    }
}

// Rebuilds one view from nothing: clear, set titles and widths, score the races, fill, group, then
// sort by points. The order matters, because grouping changes the columns and sorting needs the
// group rows in place. Each early return has to enable the team size box again.
void TvlmDrovoraPointsForm::BuildPointsGrid(THVStringGrid *grid, View view)
{
    LabelTitle->setText(QStringLiteral("Points"));
    ComboBoxTeamMembers->setEnabled(false);
    const int teamSize = TeamSize(), totalTeams = TotalTeams();
    // The old grouping and merged cells are undone before the cells are cleared and the counts
    // set, so the new rows start on a plain grid with only the title row left.
    grid->UnGroup();
    grid->UnmergeAll();
    grid->ClearCells();
    grid->SetRowCount(1);
    grid->SetColCount(ColumnCount(teamSize));
    const QStringList headers = Headers(teamSize, view);
    const QList<int> widths = Widths(teamSize, view);
    for (int c = 0; c < grid->ColCount(); ++c) {
        grid->SetCells(c, 0, headers.at(c));
        grid->SetColWidths(c, widths.at(c));
    }
    m_teamRows = 0;
    if (RaceList.isEmpty()) {
        ComboBoxTeamMembers->setEnabled(true);
        return;
    }
    QList<TeamRow> rows;
    // Null entries in the list are skipped; the other races add their team rows to one common
    // list.
    for (const RaceInfoRef &race : std::as_const(RaceList))
        if (race)
            rows += RaceTeams(*race, teamSize, totalTeams, view);
    // The totals are taken from the Team view's rows only, so building the Age/Gender view does
    // not count the teams a second time. With no teams the call still runs and empties the totals
    // grid.
    if (view == View::Team)
        BuildTeamTotals(rows);
    m_teamRows = int(rows.size());
    if (rows.isEmpty()) {
        ComboBoxTeamMembers->setEnabled(true);
        return;
    }
    // Rows are put in group order before they are written. Row i of the list then goes to grid row
    // i + 1, below the titles.
    SortForGrouping(rows);
    grid->SetRowCount(int(rows.size()) + 1);
    for (int i = 0; i < rows.size(); ++i) {
        const int r = i + 1;
        for (int c = 0; c < rows[i].cells.size(); ++c)
            grid->SetCells(c, r, rows[i].cells.at(c));
        for (int c = 0; c < grid->ColCount(); ++c)
            grid->Cell(c, r)->setTextAlignment(Qt::AlignCenter);
        if (rows[i].beyondTotal)
            grid->Cell(0, r)->setData(BeyondRole, true);
    }
    // The race id goes into the race's group row; the second level
    // gathers the rows of one club (Team view) or one age/gender.
    grid->Group(ColRace, 1);
    // The index is one less than ColGroup because the first grouping has taken the race column out
    // of the grid.
    grid->SubGroup(ColGroup - 1, ColGroup - 1);
    if (view == View::AgeGender)
        grid->removeColumn(ColFifth - 1);
    // The column is found by its title, since its position depends on the team size and on the
    // columns removed above. The sort also leaves it as SortColumn, ascending, so the first click
    // on that title turns the order to descending.
    for (int c = 0; c < grid->ColCount(); ++c)
        if (grid->Cells(c, 0) == QLatin1String("Points"))
            SortWithinGroups(grid, c, true);
    // One race gives its id in the title, several give the date of the last one. If the last entry
    // is null, the plain "Points" set at the start remains.
    const RaceInfoRef &last = RaceList.last();
    if (last)
        LabelTitle->setText(QStringLiteral("Points for ") + (RaceList.size() == 1 ? last->raceId : last->date));
    placeGroupButtons(grid, grid == PointsGrid ? ButtonCollapseAll : ButtonCollapseAll2,
                      grid == PointsGrid ? ButtonExpandAll : ButtonExpandAll2);
    ComboBoxTeamMembers->setEnabled(true);
}

void TvlmDrovoraPointsForm::PointsGridSortClick(THVStringGrid *grid, int col)
{
    // Sorting is on only while the grid holds teams; column 0 holds the buttons.
    if (m_teamRows == 0 || col <= 0 || col >= grid->ColCount())
        return;
    // A new column starts ascending; the same column again reverses. Clicking column 5 twice,
    // after another column was sorted, gives ascending and then descending.
    const bool ascending = grid->SortColumn == col ? !grid->SortAscending : true;
    SortWithinGroups(grid, col, ascending);
}

// Sorts each run of data rows between group rows on its own, so no row leaves its group. If rows
// 1, 2 and 6 are group rows and the grid ends at row 7, the runs are 3 to 5 and 7 alone. Whole
// items are moved, not texts, so alignment and the beyond-total mark go with them.
void TvlmDrovoraPointsForm::SortWithinGroups(THVStringGrid *grid, int col, bool ascending)
{
    grid->SortColumn = col;
    grid->SortAscending = ascending;
    struct Row
    {
        QList<QTableWidgetItem *> items;
        QString key;
        bool beyond;
    };
    int first = grid->FixedRows;
    while (first < grid->RowCount()) {
        if (grid->IsNode(first)) {
            ++first;
            continue;
        }
        int last = first;
        while (last + 1 < grid->RowCount() && !grid->IsNode(last + 1))
            ++last;
        QList<Row> rows;
        // The key and the mark are read before the items are taken, because the cells are empty
        // afterwards. takeItem hands the items to this code, and setItem below gives them back to
        // the grid.
        for (int r = first; r <= last; ++r) {
            Row row{{}, grid->Cells(col, r), IsBeyondTotal(grid, r)};
            for (int c = 0; c < grid->ColCount(); ++c)
                row.items << grid->takeItem(r, c);
            rows << row;
        }
        // The direction goes into RawCompare as well as into the test of its sign. Turning the
        // sign alone would also turn the place of the beyond-total rows, which must stay last
        // either way. The stable sort keeps rows with equal keys in their previous order.
        std::stable_sort(rows.begin(), rows.end(), [ascending](const Row &a, const Row &b) {
            const int c = RawCompare(a.key, a.beyond, b.key, b.beyond, ascending);
            return ascending ? c < 0 : c > 0;
        });
        for (int i = 0; i < rows.size(); ++i)
            for (int c = 0; c < rows[i].items.size(); ++c)
                grid->setItem(first + i, c, rows[i].items[c]);
        first = last + 1;
    }
    // Teams beyond the total: white on grey, darker on odd rows.
    const QColor grey[2] = {QColor(0xD0, 0xD0, 0xD0), QColor(0xB0, 0xB0, 0xB0)};
    // Colours are set after the sort because the shade depends on the row number: a row moved from
    // 4 to 5 needs the darker grey.
    for (int r = grid->FixedRows; r < grid->RowCount(); ++r)
        if (IsBeyondTotal(grid, r))
            for (int c = 0; c < grid->ColCount(); ++c) {
                grid->Cell(c, r)->setBackground(grey[r % 2]);
                grid->Cell(c, r)->setForeground(Qt::white);
            }
}

// Centres the two buttons a third of the column width to the left and right of the middle of the
// top-left cell. With a column 60 wide and a row 22 high, the 14 pixel buttons land at x = 3 and x
// = 43, y = 4.
void TvlmDrovoraPointsForm::placeGroupButtons(THVStringGrid *grid, QPushButton *collapse, QPushButton *expand)
{
    const int w = grid->ColWidths(0), h = grid->RowHeights(0);
    const int top = h / 2 - collapse->height() / 2;
    collapse->move(w / 2 - collapse->width() / 2 - w / 3, top);
    expand->move(w / 2 + w / 3 - expand->width() / 2, top);
}

// Fills the totals grid with one row per club and group. It expects the Team view's rows; the
// clubs, points and ranks come from TeamTotals.
void TvlmDrovoraPointsForm::BuildTeamTotals(const QList<TeamRow> &teamViewRows)
{
    SummaryGrid->UnGroup();
    SummaryGrid->UnmergeAll();
    SummaryGrid->ClearCells();
    SummaryGrid->SetColCount(6);
    const QList<TotalRow> totals = TeamTotals(teamViewRows, TotalTeams());
    SummaryGrid->SetRowCount(int(totals.size()) + 1);
    const int widths[] = {30, 5, 0, 90, 60, 55};
    const char *const headers[] = {"", "", "", "Team", "Points", "Rank"};
    for (int c = 0; c < 6; ++c) {
        SummaryGrid->SetColWidths(c, widths[c]);
        SummaryGrid->SetCells(c, 0, QString::fromLatin1(headers[c]));
    }
    // The grouping sorts on its column: numbered keys keep the races in
    // their order with the day last; the captions replace them afterwards.
    QStringList groups;
    // A new number starts whenever the group differs from the previous row, so rows of one group
    // must be adjacent in the totals. Groups A, A, B and the day get the keys 1, 1, 2 and 3.
    for (int i = 0; i < totals.size(); ++i) {
        if (groups.isEmpty() || groups.last() != totals[i].group)
            groups << totals[i].group;
        SummaryGrid->SetCells(1, i + 1, QString::number(groups.size()));
        SummaryGrid->SetCells(3, i + 1, totals[i].team);
        SummaryGrid->SetCells(4, i + 1, QString::number(totals[i].points));
        SummaryGrid->SetCells(5, i + 1, QString::number(totals[i].rank));
    }
    // After grouping, each group row still shows its number, which is turned back into a list
    // index: "3" reads entry 2, the day's caption. With no totals there is nothing to group.
    if (!totals.isEmpty()) {
        SummaryGrid->Group(1, 1);
        for (int r = 1; r < SummaryGrid->RowCount(); ++r)
            if (SummaryGrid->IsNode(r))
                SummaryGrid->SetCells(1, r, groups.value(SummaryGrid->Cells(1, r).toInt() - 1));
    }
    placeGroupButtons(SummaryGrid, ButtonCollapseAllTotal, ButtonExpandAllTotal);
}

// Copies the visible points view to the left and the totals to the right, with a narrow empty
// column between. The copy starts at column 3 of the view and column 2 of the totals, leaving out
// the columns used for grouping.
void TvlmDrovoraPointsForm::FillSaveGrid()
{
    // isHidden tells whether the grid itself was hidden, whatever the state of the window around
    // it. If both are hidden, SaveGrid is left as it was.
    THVStringGrid *g = !PointsGrid->isHidden() ? PointsGrid : (!PointsGrid2->isHidden() ? PointsGrid2 : nullptr);
    if (!g)
        return;
    SaveGrid->UnmergeAll();
    SaveGrid->ClearCells();
    // Both grids are expanded so that rows in collapsed groups are copied too. They stay expanded
    // on the screen afterwards.
    g->ExpandAll();
    SummaryGrid->ExpandAll();
    const int gCols = g->ColCount(), sCols = SummaryGrid->ColCount();
    SaveGrid->SetRowCount(std::max(g->RowCount(), SummaryGrid->RowCount()));
    // The view gives gCols - 3 columns, the gap one and the totals sCols - 2. With 10 and 5
    // columns that makes 7 + 1 + 3 = 11: the view in 0 to 6, the gap at 7, the totals in 8 to 10.
    SaveGrid->SetColCount(gCols + sCols - 4);
    for (int c = 3; c < gCols; ++c)
        SaveGrid->SetColWidths(c - 3, g->ColWidths(c));
    SaveGrid->SetColWidths(gCols - 3, 20);
    for (int c = 2; c < sCols; ++c)
        SaveGrid->SetColWidths(gCols - 2 + c - 2, SummaryGrid->ColWidths(c));
    // The caption's column depends on the level of the group, so the first cell with text after
    // column 0 is taken.
    const auto caption = [](const THVStringGrid *grid, int row) {
        for (int c = 1; c < grid->ColCount(); ++c)
            if (!grid->Cells(c, row).isEmpty())
                return grid->Cells(c, row);
        return QString();
    };
    // Printed cells carry their own font; group captions and titles in bold.
    const auto write = [this](int col, int row, const QString &text, bool caption) {
        SaveGrid->WriteCell(col, row, text, 9, caption ? Qt::AlignLeft : Qt::AlignHCenter, caption || row == 0);
    };
    // A group row becomes one caption merged across the view's columns. The two halves are written
    // row by row independently, and the shorter one leaves blank cells below it.
    for (int r = 0; r < g->RowCount(); ++r) {
        if (g->IsNode(r)) {
            write(0, r, caption(g, r), true);
            SaveGrid->MergeCells(0, r, gCols - 3, 1);
        } else {
            for (int c = 3; c < gCols; ++c)
                write(c - 3, r, g->Cells(c, r), false);
        }
    }
    for (int r = 0; r < SummaryGrid->RowCount(); ++r) {
        if (SummaryGrid->IsNode(r)) {
            write(gCols - 2, r, caption(SummaryGrid, r), true);
            SaveGrid->MergeCells(gCols - 2, r, sCols - 2, 1);
        } else {
            for (int c = 2; c < sCols; ++c)
                write(gCols - 2 + c - 2, r, SummaryGrid->Cells(c, r), false);
        }
    }
}

void TvlmDrovoraPointsForm::ButtonExportClick()
{
    FillSaveGrid();
    const QString path = GroupedGridExport::AskPath(
        QStringLiteral("Export"), GetDesktopFolder() + QDir::separator() + MakeSafeFileName(LabelTitle->text()), this);
    if (path.isEmpty())
        return;
    SpreadsheetIO::Sheet sheet;
    // The sheet takes plain texts and pixel widths. A merged caption has its text in its first
    // cell.
    for (int r = 0; r < SaveGrid->RowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < SaveGrid->ColCount(); ++c)
            cells << SaveGrid->Cells(c, r);
        sheet.rows << cells;
    }
    for (int c = 0; c < SaveGrid->ColCount(); ++c)
        sheet.columnWidths << SaveGrid->ColWidths(c);
    if (GroupedGridExport::WriteSheet(path, sheet, this))
        qCInfo(lcPoints).noquote() << "points written:" << QDir::toNativeSeparators(path);
}

void TvlmDrovoraPointsForm::ButtonPrintClick()
{
    FillSaveGrid();
    QPrinter *printer = vlmSettingsForm ? vlmSettingsForm->SettingsPrinter : nullptr;
    if (!printer)
        return;
    TGridPrintSettings landscape;
    landscape.Orientation = QPageLayout::Landscape;
    // The margins of the screen's other printouts.
    const TGridPrintSettings settings = WithPaperMargin(landscape, printer);
    // Widths in tenths of a millimetre, shrunk to the landscape page within
    // its margins when the sheet is wider, the font with them.
    const QSizeF page = THVStringGrid::PrintablePage(printer);
    // The longer side of the page is taken as the width, whichever way round the printer reports
    // it, because the print is landscape. The left margin is subtracted for both sides.
    const double available = std::max(page.width(), page.height()) - 2.0 * settings.LeftSize;
    // An inch is 254 tenths of a millimetre and is counted as 96 pixels, so one pixel is about
    // 2.65 tenths.
    constexpr double tenthsPerPixel = 254.0 / 96.0;
    double wide = 0;
    for (int c = 0; c < SaveGrid->ColCount(); ++c)
        wide += SaveGrid->ColWidths(c) * tenthsPerPixel;
    // Only a sheet that is too wide is shrunk; a narrow one is not enlarged. A sheet of 1200
    // pixels is 3175 tenths wide; with 2570 available the factor is about 0.81, which gives a font
    // of about 7.3 points and rows of 40 tenths.
    const double shrink = wide > available && wide > 0 ? available / wide : 1.0;
    for (int r = 0; r < SaveGrid->RowCount(); ++r)
        for (int c = 0; c < SaveGrid->ColCount(); ++c)
            if (QTableWidgetItem *item = SaveGrid->Cell(c, r)) {
                QFont f = item->font();
                // The size is worked out from 9 points, not from the item's present font, so
                // repeated prints do not shrink it further. It never goes below 4 points.
                f.setPointSizeF(std::max(4.0, 9 * shrink));
                item->setFont(f);
            }
    // These callbacks stay on the grid after the print, so they hold the factor by value; the next
    // print replaces them. Row heights stop shrinking at half, 25 tenths, to leave room for the
    // smallest fonts.
    SaveGrid->OnPrintSetColumnWidth = [this, shrink](int col, int &width) {
        width = int(SaveGrid->ColWidths(col) * tenthsPerPixel * shrink);
    };
    SaveGrid->OnPrintSetRowHeight = [shrink](int, int &height) { height = int(50 * std::max(shrink, 0.5)); };
    if (!SaveGrid->Print(printer, settings, {})) {
        qCWarning(lcPoints).noquote() << "points not printed:" << LastPrintError();
        DialogGateway::message(PrintFailureText(QStringLiteral("The points")), QString(), QMessageBox::Ok,
                               QMessageBox::Ok, DialogGateway::Icon::Warning, this);
    }
}

// The window has no frame of its own, so mouse events are passed to the shell in global
// coordinates, which stay valid while the window itself moves. Only the left button starts an
// action.
void TvlmDrovoraPointsForm::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Shell->MouseDown(event->globalPosition().toPoint());
    QDialog::mousePressEvent(event);
}

void TvlmDrovoraPointsForm::mouseMoveEvent(QMouseEvent *event)
{
    Shell->MouseMove(event->globalPosition().toPoint());
    QDialog::mouseMoveEvent(event);
}

void TvlmDrovoraPointsForm::mouseReleaseEvent(QMouseEvent *event)
{
    Shell->MouseUp();
    QDialog::mouseReleaseEvent(event);
}

// Only a double click in the top band, where a title bar would be, switches between maximised and
// normal size.
void TvlmDrovoraPointsForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->position().y() < TWindowShell::TopBand)
        Shell->ToggleMaximised();
    QDialog::mouseDoubleClickEvent(event);
}

/*
 * Shows the athletes of the Meet Manager start list in a frameless window, either the whole list
 * or the lanes of one race. Both views share one grid, which is emptied and rebuilt when a view is
 * filled, with the titles in row 0 and the athletes from row 1. Text still in the filter box is
 * applied again after a rebuild. ShownRace keeps the last race filled in, so its tab can be opened
 * again from the full list. The fill methods select their tab through SelectTab, which keeps the
 * tab handler from filling the grid a second time.
 */
#include "racescreen/vlmMeetManagerMembers.h"

#include "core/THVStringGrid.h"
#include "external/MeetManagerFiles.h"
#include "radio/vlmSharedRace.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

TvlmMeetManagerMembersForm *vlmMeetManagerMembersForm = nullptr;

namespace {
const QColor kHighlight(75, 172, 198);
constexpr int kCurrentRaceTab = 1;
// Lanes 1 to 499 index the race's lanes directly, so that container needs at least 500 entries;
// entry 0 is not read here.
constexpr int kLastStartListLane = 499;
} // namespace

TvlmMeetManagerMembersForm::TvlmMeetManagerMembersForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("vlmMeetManagerMembersForm"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Non-Gated Members"));
    setMinimumSize(300, 200);
    resize(500, 600);

    auto *column = new QVBoxLayout(this);
    auto *band = new QHBoxLayout;
    LabelTitle = new QLabel(QStringLiteral("Non-Gated Members"), this);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    LabelTitle->setStyleSheet(QStringLiteral("color: white; background: rgb(21, 99, 156); padding: 6px;"));
    // With no window frame to drag by, eventFilter takes this label's mouse events and moves the
    // window.
    LabelTitle->installEventFilter(this);
    band->addWidget(LabelTitle, 1);
    ButtonClose = new QToolButton(this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    ButtonClose->setText(QStringLiteral("X"));
    band->addWidget(ButtonClose);
    column->addLayout(band);

    MemberTabs = new QTabBar(this);
    MemberTabs->setObjectName(QStringLiteral("MemberTabs"));
    MemberTabs->addTab(QStringLiteral("All"));
    MemberTabs->addTab(QStringLiteral("Current Race"));
    // Selected before the signals are connected below, so MemberTabsChange does not run while the
    // grid does not exist yet.
    MemberTabs->setCurrentIndex(kCurrentRaceTab);
    column->addWidget(MemberTabs);
    LabelInfo = new QLabel(this);
    LabelInfo->setObjectName(QStringLiteral("LabelInfo"));
    column->addWidget(LabelInfo);

    auto *filter = new QHBoxLayout;
    filter->addWidget(new QLabel(QStringLiteral("Filter"), this));
    EditFilter = new QLineEdit(this);
    EditFilter->setObjectName(QStringLiteral("EditFilter"));
    filter->addWidget(EditFilter, 1);
    ButtonClearFilter = new QToolButton(this);
    ButtonClearFilter->setObjectName(QStringLiteral("ButtonClearFilter"));
    ButtonClearFilter->setText(QStringLiteral("x"));
    ButtonClearFilter->hide();
    filter->addWidget(ButtonClearFilter);
    column->addLayout(filter);

    MemberGrid = new THVStringGrid(this);
    MemberGrid->setObjectName(QStringLiteral("MemberGrid"));
    MemberGrid->setAlternatingRowColors(true);
    MemberGrid->FixedRows = 1;
    // SetHeaders writes the titles into row 0 as ordinary cells, so Qt's own headers are hidden
    // and loops over athletes start at row 1.
    MemberGrid->horizontalHeader()->hide();
    MemberGrid->verticalHeader()->hide();
    MemberGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MemberGrid->SetColCount(5);
    MemberGrid->SetRowCount(1);
    for (int c = 0; c < 5; ++c)
        MemberGrid->SetColWidths(c, 75);
    column->addWidget(MemberGrid, 1);

    connect(MemberTabs, &QTabBar::currentChanged, this, &TvlmMeetManagerMembersForm::MemberTabsChange);
    connect(EditFilter, &QLineEdit::textChanged, this, &TvlmMeetManagerMembersForm::EditFilterChange);
    connect(ButtonClearFilter, &QToolButton::clicked, this, &TvlmMeetManagerMembersForm::EditFilterRightButtonClick);
    connect(ButtonClose, &QToolButton::clicked, this, &TvlmMeetManagerMembersForm::ButtonCloseClick);
}

// setCurrentIndex emits currentChanged before it returns. The flag makes MemberTabsChange ignore
// that signal, so only a tab change from outside this method fills the grid.
void TvlmMeetManagerMembersForm::SelectTab(int index)
{
    IgnoreTabChange = true;
    MemberTabs->setCurrentIndex(index);
    IgnoreTabChange = false;
}

// A window that is already open keeps the place it was dragged to; only one that was hidden is
// placed again by FormShow.
void TvlmMeetManagerMembersForm::ShowIfHidden()
{
    if (isVisible())
        return;
    show();
    FormShow();
}

// Puts the window at the top left, 50 pixels shorter than the primary screen: a height of 1080
// gives 1030. Without a screen the present height stays, and the result does not go below the
// minimum height.
void TvlmMeetManagerMembersForm::FormShow()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const int height = screen ? screen->geometry().height() - 50 : this->height();
    setGeometry(0, 0, width(), std::max(height, minimumHeight()));
}

// Header row in bold; the ID, first and last name and club columns as the
// list shows them.
static void SetHeaders(THVStringGrid *grid, const QStringList &headers)
{
    grid->ClearCells();
    grid->SetColCount(int(headers.size()));
    grid->SetRowCount(1);
    QFont bold = grid->font();
    bold.setBold(true);
    for (int c = 0; c < headers.size(); ++c) {
        grid->SetCells(c, 0, headers.at(c));
        grid->SetCellFont(c, 0, bold);
        grid->SetCellAlignment(c, 0, Qt::AlignCenter);
    }
}

static void AppendRow(THVStringGrid *grid, const QStringList &cells)
{
    // The old row count is the index of the new row: a grid with only its header has count 1, so
    // the first athlete lands in row 1.
    const int row = grid->RowCount();
    grid->SetRowCount(row + 1);
    for (int c = 0; c < cells.size(); ++c) {
        grid->SetCells(c, row, cells.at(c));
        // In the "All" view column 0 is the ID; in the race view the lane and
        // the ID are centred and the names and club left-aligned.
        grid->SetCellAlignment(c, row, c >= 2 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    }
}

void TvlmMeetManagerMembersForm::ShowAllMembers()
{
    LabelInfo->setText(QStringLiteral("All Members"));
    SetHeaders(MemberGrid, {QStringLiteral("ID"), QStringLiteral("First Name"), QStringLiteral("Last Name"),
                            QStringLiteral("Club")});
    const int widths[] = {50, 140, 140, 120};
    for (int c = 0; c < 4; ++c)
        MemberGrid->SetColWidths(c, widths[c]);
    // The list is read only while the shared race form exists; otherwise just the header row
    // remains.
    if (vlmSharedRaceForm)
        for (const s_meet_manager_member_data &m : std::as_const(MeetManagerFiles().MeetManagerMembers)) {
            // An entry is left out only when all four shown fields are empty; an athlete with just
            // an ID still gets a row.
            if (m.id.isEmpty() && m.firstName.isEmpty() && m.lastName.isEmpty() && m.club.isEmpty())
                continue;
            AppendRow(MemberGrid, {m.id, m.firstName, m.lastName, m.club});
        }
    SelectTab(0);
    ShowIfHidden();
    // The rows are new and carry no hiding or colours yet, so the filter runs last, over the
    // finished grid.
    EditFilterChange();
}

void TvlmMeetManagerMembersForm::ShowRaceMembers(const GatedRaceRef &race)
{
    FillRaceMembers(race);
    ShowIfHidden();
}

void TvlmMeetManagerMembersForm::RefreshRaceMembers(const GatedRaceRef &race)
{
    if (isVisible())
        FillRaceMembers(race);
}

void TvlmMeetManagerMembersForm::FillRaceMembers(const GatedRaceRef &race)
{
    // Without a race the window falls back to the full list. A click on the race tab while
    // ShownRace is empty also ends here, by way of RefreshRaceMembers, and the selection returns
    // to the first tab.
    if (!race) {
        ShownRace.reset();
        ShowIfHidden();
        SelectTab(0);
        ShowAllMembers();
        return;
    }
    ShownRace = race;
    LabelInfo->setText(race->race.event_code + QLatin1Char(' ') + race->race.title);
    SetHeaders(MemberGrid, {QStringLiteral("Lane"), QStringLiteral("ID"), QStringLiteral("First Name"),
                            QStringLiteral("Last Name"), QStringLiteral("Club")});
    // Every lane gets a row first, so row number and lane number are equal; the loop below then
    // trims the end.
    for (int lane = 1; lane <= kLastStartListLane; ++lane) {
        const s_lane_data &l = race->lanes[size_t(lane)];
        AppendRow(MemberGrid, {QString::number(lane), l.text[LANE_TEXT_ID].text, l.text[LANE_TEXT_FIRST].text,
                               l.text[LANE_TEXT_SURNAME].text, l.text[LANE_TEXT_CLUB].text});
    }
    // Unused lanes after the last used one go; gaps between used lanes stay.
    while (MemberGrid->RowCount() > 1) {
        const int last = MemberGrid->RowCount() - 1;
        bool used = false;
        // Column 0 holds the lane number and is filled in every row, so only columns 1 to 4 tell
        // whether a lane is used. With lanes 1, 2 and 5 used, rows 499 down to 6 go and the empty
        // lanes 3 and 4 stay.
        for (int c = 1; c <= 4 && !used; ++c)
            used = !MemberGrid->Cells(c, last).isEmpty();
        if (used)
            break;
        MemberGrid->SetRowCount(last);
    }
    ShowIfHidden();
    SelectTab(kCurrentRaceTab);
    EditFilterChange();
}

bool TvlmMeetManagerMembersForm::IsAllMembersShown() const
{
    return MemberTabs->currentIndex() != kCurrentRaceTab;
}

void TvlmMeetManagerMembersForm::MemberTabsChange(int index)
{
    if (IgnoreTabChange)
        return;
    if (index == 0)
        ShowAllMembers();
    else
        RefreshRaceMembers(ShownRace);
}

void TvlmMeetManagerMembersForm::ClearHighlights()
{
    for (int row = 1; row < MemberGrid->RowCount(); ++row)
        for (int c = 0; c < MemberGrid->ColCount(); ++c)
            if (QTableWidgetItem *item = MemberGrid->item(row, c)) {
                // An empty QVariant removes the cell's own colour, so the grid's alternating row
                // colours show again.
                item->setData(Qt::BackgroundRole, QVariant());
                item->setData(Qt::ForegroundRole, QVariant());
            }
}

// Hides the rows without a match and colours the matching cells. Old colours are cleared first, as
// cells matched by the previous text may not match now. An empty text keeps every row.
void TvlmMeetManagerMembersForm::EditFilterChange()
{
    const QString search = EditFilter->text();
    ClearHighlights();
    for (int row = 1; row < MemberGrid->RowCount(); ++row) {
        bool keep = search.isEmpty();
        for (int c = 0; c < MemberGrid->ColCount() && !search.isEmpty(); ++c) {
            // The search does not stop at the first hit, so every matching cell in a row is
            // coloured. The lane column counts too: "12" finds lanes 12, 112 and 120.
            if (!MemberGrid->Cells(c, row).contains(search, Qt::CaseInsensitive))
                continue;
            keep = true;
            QTableWidgetItem *item = MemberGrid->Cell(c, row);
            item->setBackground(kHighlight);
            item->setForeground(Qt::white);
        }
        MemberGrid->setRowHidden(row, !keep);
    }
    ButtonClearFilter->setVisible(!search.isEmpty());
}

void TvlmMeetManagerMembersForm::EditFilterRightButtonClick()
{
    // Clearing the text emits textChanged, and EditFilterChange then shows all rows and hides this
    // button.
    EditFilter->clear();
}

void TvlmMeetManagerMembersForm::ButtonCloseClick()
{
    if (QWidget *focus = focusWidget())
        focus->clearFocus();
    close();
}

// Drags the window by its title label. Left press starts a drag and is consumed, as are moves
// during it; events of other objects go on to QWidget.
bool TvlmMeetManagerMembersForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == LabelTitle) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            Dragging = mouse->button() == Qt::LeftButton;
            // The offset from the window's corner to the pointer stays fixed during the drag. A
            // press at (300, 120) on a window at (250, 100) gives (50, 20); moving to (310, 140)
            // puts the window at (260, 120).
            DragOffset = mouse->globalPosition().toPoint() - pos();
            return Dragging;
        }
        case QEvent::MouseMove:
            if (Dragging)
                move(static_cast<QMouseEvent *>(event)->globalPosition().toPoint() - DragOffset);
            return Dragging;
        case QEvent::MouseButtonRelease:
            Dragging = false;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

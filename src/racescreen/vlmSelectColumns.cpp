/*
 * Lets the user tick which columns of a race table or of the consolidated table are visible. Fixed
 * tables give each column number a name and, for race tables, whether it is offered. Prepare
 * stores the tab and race type and has FillColumnList turn them into grid rows, which must happen
 * before the dialog is run. A click on a check box goes straight to TRegForm, so closing has
 * nothing left to save. The static functions answer for names and visibility without a dialog.
 */
#include "racescreen/vlmSelectColumns.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/THVStringGrid.h"
#include "core/vlmImageLists.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <array>

TvlmSelectColumnsForm *vlmSelectColumnsForm = nullptr;

namespace {

// The position in the table is the column number under which the setting is stored, so inserting
// or reordering entries would attach stored settings to other columns. A name may be present
// without being offered, as with Lane, which can be asked for by ColumnName but gets no row.
struct ColumnEntry
{
    const char *name;
    bool offered;
};

// Gated race types (Sprints, Lanes, Split Sprints).
constexpr std::array<ColumnEntry, TvlmSelectColumnsForm::RaceColumnCount> GatedColumns{{
    {"", false},
    {"", false},
    {"Lane", false},
    {"Athlete", true},
    {"Age", true},
    {"Gender", true},
    {"Club", true},
    {"Event", true},
    {"Location", true},
    {"", false},
    {"", false},
    {"HC#", true},
    {"", false},
    {"", false},
    {"HC Time", true},
    {"Race Time", true},
    {"A/G/C Place", true},
    {"Gender Place", true},
    {"Category Place", true},
    {"Place", true},
    {"", false},
    {"Status", true},
    {"PB", true},
    {"Record", true},
    {"Source", true},
    {"Type", true},
    {"", false},
    {"Uploaded", true},
    {"", false},
    {"Accuracy", true},
}};

// Pack, RFID and the stadium types.
constexpr std::array<ColumnEntry, TvlmSelectColumnsForm::RaceColumnCount> RFIDColumns{{
    {"", false},
    {"#", true},
    {"Lane", false},
    {"Athlete/Team", true},
    {"Age", true},
    {"Gender", true},
    {"Club", true},
    {"Event", true},
    {"Location", true},
    {"Course", true},
    {"Category", true},
    {"Wave", true},
    {"Lap", true},
    {"Lap Time", true},
    {"Wave Time", true},
    {"Race Time", true},
    {"A/G/C Place", true},
    {"Gender Place", true},
    {"Category Place", true},
    {"Overall Place", true},
    {"Outright Place", true},
    {"Status", true},
    {"PB", true},
    {"Record", true},
    {"Source", true},
    {"Type", true},
    {"RFID Up", true},
    {"Uploaded", true},
    {"Sent", true},
    {"Accuracy", true},
}};

// The position is the column number here too. Category stands at both 1 and 10, so a name alone
// does not identify a column.
constexpr std::array<const char *, TvlmSelectColumnsForm::ConsolidatedColumnCount> ConsolidatedColumns{
    {"Overall", "Category", "Outright", "ID", "Athlete/Team", "Age", "Gender", "Club", "Event", "Course", "Category",
     "Wave"}};

// A race type that is not gated, including an unknown number, gets the RFID table.
const std::array<ColumnEntry, TvlmSelectColumnsForm::RaceColumnCount> &TableOf(int raceType)
{
    return TvlmSelectColumnsForm::IsGatedTable(raceType) ? GatedColumns : RFIDColumns;
}

constexpr int TopBand = 50; // the dialog moves when pressed this close to its top

// Does nothing without a picture list, which leaves a text caption set in its place untouched.
void ShowButtonPicture(TClickImage *button, const TImageList *list, int index)
{
    if (button && list)
        list->Draw(button, index);
}

} // namespace

TvlmSelectColumnsForm::TvlmSelectColumnsForm(QWidget *owner) : QDialog(owner)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(QStringLiteral("Select Columns"));
    setModal(true);
    resize(320, 560);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, TopBand, 10, 10);

    ButtonSystemClose = new TClickImage(this);
    // Placed by hand in the band the layout keeps free at the top. It needs the resize above: a
    // width of 320 puts it at 286, leaving 10 pixels to its right.
    ButtonSystemClose->setGeometry(width() - 34, 10, 24, 24);
    ButtonSystemClose->setToolTip(QStringLiteral("Close"));
    if (il)
        ShowButtonPicture(ButtonSystemClose, il->ButtonClose, 0);
    else
        ButtonSystemClose->setText(QStringLiteral("X"));

    FColumnList = new THVStringGrid(this);
    // Selection and editing are off, so a tick changes only through ColumnListClickCell.
    FColumnList->setSelectionMode(QAbstractItemView::NoSelection);
    FColumnList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FColumnList->setFocusPolicy(Qt::NoFocus);
    FColumnList->horizontalHeader()->hide();
    FColumnList->verticalHeader()->hide();
    FColumnList->FixedRows = 1;
    FColumnList->viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);
    FColumnList->grabGesture(Qt::PanGesture);
    FColumnList->viewport()->installEventFilter(this);
    layout->addWidget(FColumnList, 1);
    connect(FColumnList, &THVStringGrid::OnClickCell, this,
            [this](int row, int col) { ColumnListClickCell(row, col); });

    ButtonFinish = new TClickImage(this);
    ButtonFinish->setFixedSize(110, 50);
    if (il)
        ShowButtonPicture(ButtonFinish, il->ButtonFinish, 0);
    else
        ButtonFinish->setText(QStringLiteral("Finish"));
    ButtonFinish->setToolTip(QStringLiteral("Finish"));
    layout->addWidget(ButtonFinish, 0, Qt::AlignHCenter);

    // Both buttons show picture 1 while pressed and picture 0 when released. Both accept, because
    // each tick was already stored when it was clicked and there is nothing to discard.
    for (TClickImage *button : {ButtonFinish, ButtonSystemClose}) {
        const TImageList *list = il ? (button == ButtonFinish ? il->ButtonFinish : il->ButtonClose) : nullptr;
        connect(button, &TClickImage::OnMouseDown, this,
                [button, list](Qt::MouseButton, int, int) { ShowButtonPicture(button, list, 1); });
        connect(button, &TClickImage::OnMouseUp, this,
                [button, list](Qt::MouseButton, int, int) { ShowButtonPicture(button, list, 0); });
        connect(button, &TClickImage::OnClick, this, &QDialog::accept);
    }
}

TvlmSelectColumnsForm::~TvlmSelectColumnsForm()
{
    // Another instance may be the global one, and its pointer must survive this destructor.
    if (vlmSelectColumnsForm == this)
        vlmSelectColumnsForm = nullptr;
}

bool TvlmSelectColumnsForm::IsGatedTable(int raceType)
{
    return raceType == 0 || raceType == 2 || raceType == 4;
}

QString TvlmSelectColumnsForm::ColumnName(int raceType, int column)
{
    if (column < 0 || column >= RaceColumnCount)
        return {};
    return QString::fromLatin1(TableOf(raceType)[size_t(column)].name);
}

// The range is tested first, so a column number outside the table is simply not offered and the
// table is not read.
bool TvlmSelectColumnsForm::IsColumnOffered(int raceType, int column)
{
    return column >= 0 && column < RaceColumnCount && TableOf(raceType)[size_t(column)].offered;
}

QString TvlmSelectColumnsForm::ConsolidatedColumnName(int index)
{
    if (index < 0 || index >= ConsolidatedColumnCount)
        return {};
    return QString::fromLatin1(ConsolidatedColumns[size_t(index)]);
}

// Without TRegForm a column counts as hidden. Only the stored setting is asked, not whether the
// column is offered.
bool TvlmSelectColumnsForm::IsColumnVisible(int raceType, int column)
{
    return TRegForm && TRegForm->GetRFIDColumn(raceType, column);
}

bool TvlmSelectColumnsForm::IsCurrentColumnVisible(int column)
{
    return TRegForm && IsColumnVisible(TRegForm->RFIDLayout, column);
}

void TvlmSelectColumnsForm::Prepare(Tab tab, int raceType)
{
    FTab = tab;
    FRaceType = raceType;
    FillColumnList();
}

void TvlmSelectColumnsForm::ShowRaceColumns(int raceType)
{
    Prepare(TabRace, raceType);
    exec();
}

void TvlmSelectColumnsForm::ShowCurrentRaceColumns()
{
    // Without TRegForm there is no current layout and type 0 is used, which means the gated table.
    ShowRaceColumns(TRegForm ? TRegForm->RFIDLayout : 0);
}

void TvlmSelectColumnsForm::ShowConsolidatedColumns()
{
    Prepare(TabConsolidated, TRegForm ? TRegForm->RFIDLayout : 0);
    exec();
}

// Rebuilds the grid from nothing: row 0 holds the titles, and each listed column gets a row with
// its number, name and check box.
void TvlmSelectColumnsForm::FillColumnList()
{
    THVStringGrid *grid = FColumnList;
    grid->ClearCells();
    grid->SetColCount(3);
    grid->SetRowCount(1);
    grid->SetCells(0, 0, QString());
    grid->SetCells(1, 0, QStringLiteral("Name"));
    grid->SetCells(2, 0, QStringLiteral("Visible"));
    const int count = FTab == TabConsolidated ? ConsolidatedColumnCount : RaceColumnCount;
    for (int i = 0; i < count; ++i) {
        const QString name = FTab == TabConsolidated ? ConsolidatedColumnName(i) : ColumnName(FRaceType, i);
        if (!IsColumnOffered(FRaceType, i) || name.isEmpty())
            continue;
        const bool visible =
            FTab == TabConsolidated ? TRegForm->GetRFIDConsolidatedColumn(i) : TRegForm->GetRFIDColumn(FRaceType, i);
        // The count before growing is the index of the new row, as rows start at 0.
        const int row = grid->RowCount();
        grid->SetRowCount(row + 1);
        // Rows and column numbers drift apart because columns are left out, so the number is
        // stored in the row. On the race tab with type 1, columns 0 and 2 are missing and row 2
        // stands for column 3.
        grid->SetCells(0, row, QString::number(i));
        grid->SetCells(1, row, name);
        grid->AddCheckBox(2, row, visible ? Qt::Checked : Qt::Unchecked);
        grid->SetCellAlignment(0, row, Qt::AlignLeft | Qt::AlignVCenter);
        grid->SetCellAlignment(1, row, Qt::AlignCenter);
        grid->SetCellAlignment(2, row, Qt::AlignCenter);
    }
    for (int c = 0; c < 3; ++c)
        grid->SetCellAlignment(c, 0, Qt::AlignCenter);
    // Column 0 only carries the number for ColumnListClickCell and is hidden from the user.
    grid->SetColWidths(0, 0);
    grid->setColumnHidden(0, true);
    grid->SetColWidths(1, 100);
    // The last column takes the remaining width but at least 60: a viewport of 280 gives 160.
    grid->SetColWidths(2, std::max(grid->viewport()->width() - 120, 60));
}

// Turns a click into a changed setting. Clicks on the titles, on the name or on a cell without a
// check box are ignored.
void TvlmSelectColumnsForm::ColumnListClickCell(int row, int col)
{
    THVStringGrid *grid = FColumnList;
    if (col != 2 || row < 1 || row >= grid->RowCount() || !grid->HasCheckBox(2, row))
        return;
    bool ok = false;
    // The column number comes back from the hidden cell. A text that is no number becomes -1 and
    // is refused with the out-of-range ones, before the tick changes.
    int index = grid->Cells(0, row).toInt(&ok);
    if (!ok)
        index = -1;
    if (index < 0 || index >= SettingColumnLimit)
        return;
    // The new state is the opposite of the one shown; the grid and the stored setting both get
    // this value, so they stay in step.
    const bool visible = grid->CheckBoxState(2, row) != Qt::Checked;
    grid->SetCheckBoxState(2, row, visible ? Qt::Checked : Qt::Unchecked);
    if (FTab == TabConsolidated)
        TRegForm->SetRFIDConsolidatedColumn(index, visible);
    else
        TRegForm->SetRFIDColumn(FRaceType, index, visible);
}

void TvlmSelectColumnsForm::mousePressEvent(QMouseEvent *event)
{
    // The frameless window has no title bar to drag, so the top band replaces it. With the pointer
    // at 500,300 and the dialog at 400,290 the offset is 100,10; moving the pointer to 520,310
    // puts the dialog at 420,300.
    if (event->button() == Qt::LeftButton && event->position().y() < TopBand) {
        FMoving = true;
        FMoveOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QDialog::mousePressEvent(event);
}

void TvlmSelectColumnsForm::mouseMoveEvent(QMouseEvent *event)
{
    if (FMoving)
        move(event->globalPosition().toPoint() - FMoveOffset);
    QDialog::mouseMoveEvent(event);
}

void TvlmSelectColumnsForm::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing whichever button ends the move, also when none was under way.
    FMoving = false;
    QDialog::mouseReleaseEvent(event);
}

bool TvlmSelectColumnsForm::eventFilter(QObject *watched, QEvent *event)
{
    // Touch gestures on the list are swallowed.
    if (watched == FColumnList->viewport() && event->type() == QEvent::Gesture)
        return true;
    return QDialog::eventFilter(watched, event);
}

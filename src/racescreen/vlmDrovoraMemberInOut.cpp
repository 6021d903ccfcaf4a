/*
 * Builds a window that lists where members were last seen and narrows that list without rebuilding
 * it. ShowCheckpoint stores the caller's record list, chooses one place and one view and calls
 * RefreshMembers, which writes a grid row per accepted record and then runs ApplyView. From there
 * on clicks and typing change PlaceSelected, InView, OutView or the search text, and ApplyFilters
 * hides or shows the rows that exist. Grid row n belongs to FRows[n - 1], row 0 being the header,
 * so both must grow together. The record list is kept by pointer and must outlive its use here.
 */
#include "racescreen/vlmDrovoraMemberInOut.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/THVStringGrid.h"
#include "core/TimeText.h"
#include "core/vlmImageLists.h"
#include "race/RaceTimes.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

TvlmMemberInOutForm *vlmMemberInOutForm = nullptr;

namespace {
constexpr int ColID = 0;
constexpr int ColName = 1;
constexpr int ColStatus = 2;
constexpr int ColLocation = 3;
constexpr int ColLastSeen = 4;

// The even-row shade: the colour value (red in the lowest byte) times 0.9,
// cut to a whole number, as one packed number.
QColor EvenRowShade(int r, int g, int b)
{
    const auto packed = quint32(r) | (quint32(g) << 8) | (quint32(b) << 16);
    // The product is taken over the packed number, not per colour, so a fraction of a higher byte
    // spills into the one below. Green (0, 255, 0) packs to 65280, becomes 58752 and unpacks to
    // (128, 229, 0); red (255, 0, 0) becomes 229.5, cut to (229, 0, 0).
    const auto shaded = quint32(double(packed) * 0.9);
    return QColor(int(shaded & 0xFF), int((shaded >> 8) & 0xFF), int((shaded >> 16) & 0xFF));
}
} // namespace

TvlmMemberInOutForm::TvlmMemberInOutForm(QWidget *owner) : RaceDialogFrame(true, owner)
{
    setObjectName(QStringLiteral("vlmMemberInOutForm"));
    setWindowTitle(QStringLiteral("Members In/Out"));
    setModal(false);
    resize(720, 668);
    setMinimumSize(500, 500);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(EdgeBand, 0, EdgeBand, EdgeBand);
    auto *top = new QHBoxLayout;
    LabelTitle = new QLabel(this);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    LabelTitle->setStyleSheet(QStringLiteral("color: white; background: rgb(21, 99, 156);"));
    LabelTitle->setFixedHeight(TopBand);
    AttachBackground(LabelTitle);
    top->addWidget(LabelTitle, 1);
    auto picture = [this, top](TClickImage *&b, const char *name, TImageList *Til::*list, const char *text) {
        b = new TClickImage(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setFixedSize(50, 50);
        BindPictureButton(b, list, true, QString::fromLatin1(text));
        top->addWidget(b);
    };
    picture(ButtonMinimize, "ButtonMinimize", &Til::ButtonSystemMinimize, "_");
    picture(ButtonMaximize, "ButtonMaximize", &Til::ButtonSystemMaximize, "[]");
    picture(ButtonClose, "ButtonClose", &Til::ButtonSystemClose, "X");
    layout->addLayout(top);

    auto *counts = new QHBoxLayout;
    counts->addWidget(new QLabel(QStringLiteral("Search"), this));
    EditFilter = new QLineEdit(this);
    EditFilter->setObjectName(QStringLiteral("EditFilter"));
    EditFilter->installEventFilter(this);
    counts->addWidget(EditFilter, 1);
    auto view = [this, counts](TClickImage *&button, QLabel *&title, QLabel *&count, const char *caption,
                               const char *colour) {
        button = new TClickImage(this);
        button->setFixedSize(100, 25);
        title = new QLabel(QString::fromLatin1(caption), this);
        title->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(colour)));
        // A QLabel sends no click signal, so presses on the title reach InClick and OutClick
        // through eventFilter.
        title->installEventFilter(this);
        count = new QLabel(this);
        count->setStyleSheet(QStringLiteral("color: %1;").arg(QString::fromLatin1(colour)));
        counts->addWidget(button);
        counts->addWidget(title);
        counts->addWidget(count);
    };
    view(ButtonIn, LabelInTitle, LabelInCount, "IN", "green");
    view(ButtonOut, LabelOutTitle, LabelOutCount, "OUT", "red");
    ButtonIn->setObjectName(QStringLiteral("ButtonIn"));
    ButtonOut->setObjectName(QStringLiteral("ButtonOut"));
    LabelInCount->setObjectName(QStringLiteral("LabelInCount"));
    LabelOutCount->setObjectName(QStringLiteral("LabelOutCount"));
    layout->addLayout(counts);

    CPGrid = new THVStringGrid(this);
    CPGrid->setObjectName(QStringLiteral("CPGrid"));
    CPGrid->SetRowCount(1);
    CPGrid->horizontalHeader()->hide();
    CPGrid->verticalHeader()->hide();
    CPGrid->horizontalHeader()->setDefaultSectionSize(75);
    CPGrid->setSelectionMode(QAbstractItemView::NoSelection);
    CPGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    CPGrid->setFixedHeight(45);
    CPGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Paints a place cell from PlaceNames and PlaceSelected instead of the grid's own cell text,
    // so a change there needs a repaint of the viewport. Answers true only where it has drawn;
    // places without a name are left alone.
    CPGrid->OnDrawCell = [this](QPainter &p, const QRect &rect, int col, int) {
        if (col < 0 || col >= PlaceCount || PlaceNames[size_t(col)].isEmpty())
            return false;
        if (il && il->FieldEventSelection)
            p.drawPixmap(rect, il->FieldEventSelection->GetBitmap(PlaceSelected[size_t(col)] ? 0 : 1));
        else
            p.fillRect(rect, PlaceSelected[size_t(col)] ? QColor(75, 172, 198) : QColor(230, 230, 230));
        p.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, PlaceNames[size_t(col)]);
        return true;
    };
    layout->addWidget(CPGrid);

    MemberGrid = new THVStringGrid(this);
    MemberGrid->setObjectName(QStringLiteral("MemberGrid"));
    MemberGrid->FixedRows = 1;
    MemberGrid->horizontalHeader()->hide();
    MemberGrid->verticalHeader()->hide();
    MemberGrid->verticalHeader()->setDefaultSectionSize(32);
    MemberGrid->setSelectionMode(QAbstractItemView::NoSelection);
    MemberGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MemberGrid->setAlternatingRowColors(true);
    MemberGrid->setStyleSheet(QStringLiteral("alternate-background-color: rgb(220, 228, 242);"));
    MemberGrid->OnDrawCell = [this](QPainter &p, const QRect &rect, int col, int row) {
        const QString text = Highlight(col, row);
        if (text.isEmpty())
            return false;
        // The search text stands out inside the cell's own text.
        const QString cell = MemberGrid->Cells(col, row);
        // Cannot be -1, as Highlight gave back the text only after finding it in this cell with
        // the same case rule. With "Anna Berg" and "berg" it is 5, so the band starts after the
        // width of "Anna " and spans "Berg".
        const int at = int(cell.indexOf(text, 0, Qt::CaseInsensitive));
        const QFontMetrics fm(p.font());
        const QRect r = rect.adjusted(4, 0, -4, 0);
        const int x = r.left() + fm.horizontalAdvance(cell.left(at));
        p.fillRect(QRect(x, r.top() + 4, fm.horizontalAdvance(cell.mid(at, text.size())), r.height() - 8),
                   QColor(75, 172, 198));
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, cell);
        return true;
    };
    layout->addWidget(MemberGrid, 1);

    connect(ButtonClose, &TClickImage::OnClick, this, &TvlmMemberInOutForm::ButtonCloseClick);
    connect(ButtonMaximize, &TClickImage::OnClick, this, &TvlmMemberInOutForm::ButtonMaximizeClick);
    connect(ButtonMinimize, &TClickImage::OnClick, this, &TvlmMemberInOutForm::ButtonMinimizeClick);
    connect(ButtonIn, &TClickImage::OnClick, this, &TvlmMemberInOutForm::InClick);
    connect(ButtonOut, &TClickImage::OnClick, this, &TvlmMemberInOutForm::OutClick);
    connect(CPGrid, &QTableWidget::cellPressed, this, [this](int, int col) { CPGridClick(col); });
    connect(EditFilter, &QLineEdit::textChanged, this, &TvlmMemberInOutForm::EditFilterChange);
}

TvlmMemberInOutForm::~TvlmMemberInOutForm()
{
    if (vlmMemberInOutForm == this)
        vlmMemberInOutForm = nullptr;
}

void TvlmMemberInOutForm::ShowCheckpoint(const TriggerList *records, int place, bool inView)
{
    InView = inView;
    OutView = !inView;
    PlaceIndex = place;
    FRecords = records;
    LabelTitle->setText(place < 1 ? QStringLiteral("Finish") : QStringLiteral("Checkpoint #") + QString::number(place));
    {
        // Clearing would otherwise send textChanged and filter the rows of the previous opening
        // before RefreshMembers replaces them.
        const QSignalBlocker block(EditFilter);
        EditFilter->clear();
    }
    // One place is chosen at each opening. A number outside 0 to 7 chooses none, and ApplyFilters
    // then hides every member row.
    PlaceSelected.fill(false);
    if (place >= 0 && place < PlaceCount)
        PlaceSelected[size_t(place)] = true;
    LayoutGrids();
    RefreshMembers();
    show();
    raise();
}

void TvlmMemberInOutForm::LayoutGrids()
{
    // A checkpoint computer lists its own place only.
    CPGrid->setVisible(!(TRegForm && TRegForm->UseRFIDRaceScreenAsCheckpoint));
}

void TvlmMemberInOutForm::RefreshMembers()
{
    THVStringGrid *g = MemberGrid;
    for (int row = 0; row < g->RowCount(); ++row)
        g->setRowHidden(row, false);
    g->ClearCells();
    g->SetRowCount(1);
    g->SetColCount(5);
    const std::array<const char *, 5> headers{"ID", "Name", "Status", "Location", "Last Seen"};
    const std::array<int, 5> widths{80, 200, 100, 100, 120};
    for (int c = 0; c < 5; ++c) {
        g->SetCells(c, 0, QString::fromLatin1(headers[size_t(c)]));
        g->SetColWidths(c, widths[size_t(c)]);
    }
    FRows.clear();
    int in = 0, out = 0;
    if (FRecords) {
        for (const TriggerRef &r : *FRecords) {
            // Empty references and records that are not the member's last entry get no row, so row
            // numbers follow FRows and not FRecords.
            if (!r || !IsLastEntryOfMember(FRecords, r.get()))
                continue;
            // Taken before the grid grows: the first record gets row 1, below the header, and
            // becomes FRows[0].
            const int row = g->RowCount();
            g->SetRowCount(row + 1);
            FRows << r;
            const bool isIn = IsInLap(r->lap);
            g->SetCells(ColID, row, r->id);
            g->SetCells(ColName, row, r->athlete.isEmpty() ? r->firstName + QLatin1Char(' ') + r->surname : r->athlete);
            // ApplyFilters reads this text back to tell the two states apart, so the wording has
            // to match there.
            g->SetCells(ColStatus, row, isIn ? QStringLiteral("In") : QStringLiteral("Out"));
            g->SetCells(ColLocation, row, r->source < PlaceCount ? PlaceNames[r->source] : QString());
            g->SetCells(ColLastSeen, row, FormatRaceTimeShort(r->time));
            const bool odd = row % 2 == 1;
            const QColor colour = isIn ? (odd ? QColor(0, 255, 0) : EvenRowShade(0, 255, 0))
                                       : (odd ? QColor(255, 0, 0) : EvenRowShade(255, 0, 0));
            g->Cell(ColStatus, row)->setBackground(colour);
            ++(isIn ? in : out);
        }
    }
    LabelInCount->setText(QString::number(in));
    LabelOutCount->setText(QString::number(out));
    ApplyView();
}

void TvlmMemberInOutForm::ApplyView()
{
    DrawViewPictures();
    ApplyFilters();
    // PlaceSelected is read by the paint callback and not stored in the cells, so the grid does
    // not notice a change to it by itself.
    CPGrid->viewport()->update();
}

void TvlmMemberInOutForm::DrawViewPictures()
{
    if (!il || !il->FieldEventSelection)
        return;
    il->FieldEventSelection->Draw(ButtonIn, InView ? 0 : 1);
    il->FieldEventSelection->Draw(ButtonOut, OutView ? 0 : 1);
}

// A row passes in turn the chosen places, the search in ID or name, and the view. It is counted
// before the view has its say, so the labels tell how many rows the places and the search leave:
// with 5 in and 3 out and just IN on, the 3 are hidden while the OUT label still reads 3.
void TvlmMemberInOutForm::ApplyFilters()
{
    THVStringGrid *g = MemberGrid;
    const QString search = EditFilter->text();
    int in = 0, out = 0;
    for (int row = 1; row < g->RowCount(); ++row) {
        const TriggerRef r = RowRecord(row);
        bool hidden = !r || r->source >= PlaceCount || !PlaceSelected[r->source];
        if (!hidden && !search.isEmpty() && !g->Cells(ColID, row).contains(search, Qt::CaseInsensitive) &&
            !g->Cells(ColName, row).contains(search, Qt::CaseInsensitive))
            hidden = true;
        if (!hidden) {
            const bool isIn = g->Cells(ColStatus, row) == QStringLiteral("In");
            ++(isIn ? in : out);
            // A state is hidden only when its own view is off and the other is on; with both off,
            // both show, just as with both on.
            if (isIn && !InView && OutView)
                hidden = true;
            else if (!isIn && !OutView && InView)
                hidden = true;
        }
        g->setRowHidden(row, hidden);
    }
    LabelInCount->setText(QString::number(in));
    LabelOutCount->setText(QString::number(out));
}

// The header row and rows past the list give an empty reference, which callers have to test.
TriggerRef TvlmMemberInOutForm::RowRecord(int row) const
{
    return row >= 1 && row <= FRows.size() ? FRows[row - 1] : TriggerRef();
}

QString TvlmMemberInOutForm::Highlight(int col, int row) const
{
    const QString search = EditFilter->text();
    if (search.isEmpty() || row < 1 || (col != ColID && col != ColName))
        return QString();
    return MemberGrid->Cells(col, row).contains(search, Qt::CaseInsensitive) ? search : QString();
}

// The two views switch independently of each other, so both may be on or off together.
void TvlmMemberInOutForm::InClick()
{
    InView = !InView;
    ApplyView();
}

void TvlmMemberInOutForm::OutClick()
{
    OutView = !OutView;
    ApplyView();
}

// Places add up: with the finish chosen, a press on column 2 shows the finish and checkpoint 2
// together, and a second press takes it out again.
void TvlmMemberInOutForm::CPGridClick(int col)
{
    if (col < 0 || col >= PlaceCount)
        return;
    PlaceSelected[size_t(col)] = !PlaceSelected[size_t(col)];
    ApplyView();
}

void TvlmMemberInOutForm::EditFilterChange()
{
    ApplyFilters();
    // The marks are painted by the callback and not stored in cells, so rows that stay visible
    // need a repaint when the text changes.
    MemberGrid->viewport()->update();
}

void TvlmMemberInOutForm::ButtonCloseClick()
{
    TakeFocus();
    close();
}

void TvlmMemberInOutForm::ButtonMinimizeClick()
{
    // Changing the window flags hides a shown window in Qt; showMinimized brings it back. The
    // missing frameless flag also tells changeEvent later that the window was minimised here.
    setWindowFlags(windowFlags() & ~Qt::FramelessWindowHint);
    showMinimized();
}

void TvlmMemberInOutForm::changeEvent(QEvent *event)
{
    RaceDialogFrame::changeEvent(event);
    // Back from the task bar: normal state and no border again.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !(windowFlags() & Qt::FramelessWindowHint)) {
        // Once the flag is back the condition above fails, so this runs once per return.
        // showNormal is needed because the flag change hides the window.
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
        showNormal();
    }
}

// Returning true ends the event here: presses on the titles act like their buttons, and Return,
// Enter and Escape do not go on to the edit or its parents.
bool TvlmMemberInOutForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == LabelInTitle) {
            InClick();
            return true;
        }
        if (watched == LabelOutTitle) {
            OutClick();
            return true;
        }
    }
    if (watched == EditFilter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            TakeFocus();
            return true;
        }
        if (key == Qt::Key_Escape) {
            // If there was text, this sends textChanged, so EditFilterChange brings the rows back
            // before the focus is taken.
            EditFilter->clear();
            TakeFocus();
            return true;
        }
    }
    return RaceDialogFrame::eventFilter(watched, event);
}

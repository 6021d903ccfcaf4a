/*
 * Lists the members with their race status, counts them per status and lets the status be changed
 * in place. Rows come from a model and pass through a filter set by the selected tab. A status
 * code is an index into StatusList, and the tabs, the counts and their labels follow the same
 * order. While the race screen has a status pass due, filling, refreshing and editing are put off,
 * because they depend on what that pass reads. Methods taking a row number count the unfiltered
 * model rows from 1, with 0 for the titles.
 */
#include "racescreen/vlmMemberStatus.h"

#include "core/TClickImage.h"
#include "core/vlmImageLists.h"
#include "racescreen/MemberStatusFilter.h"
#include "racescreen/MemberStatusModel.h"
#include "racescreen/RaceViewLog.h"
#include "racescreen/vlmDrovora.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTableView>
#include <QVBoxLayout>

TvlmMemberStatusForm *vlmMemberStatusForm = nullptr;

namespace {
constexpr int ColID = MemberStatusModel::ColID;
constexpr int ColName = MemberStatusModel::ColName;
constexpr int ColStatus = MemberStatusModel::ColStatus;
} // namespace

TvlmMemberStatusForm::TvlmMemberStatusForm(QWidget *owner) : RaceDialogFrame(false, owner)
{
    setObjectName(QStringLiteral("vlmMemberStatusForm"));
    setWindowTitle(QStringLiteral("Member Status"));
    setModal(false);
    setFixedSize(437, 463);
    // The position in this list is the status code, from 0 for "Racing" to 4 for "Not Checked In".
    // The tabs below, after "All", and the labels in WriteCounts must keep this order.
    StatusList = {QStringLiteral("Racing"), QStringLiteral("OK"), QStringLiteral("Did Not Start"),
                  QStringLiteral("Did Not Finish"), QStringLiteral("Not Checked In")};

    ButtonClose = AddCloseButton(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, TopBand, 10, 10);
    MemberStatusTabs = new QTabBar(this);
    MemberStatusTabs->setObjectName(QStringLiteral("MemberStatusTabs"));
    for (const char *caption : {"All", "Racing", "OK", "DNS", "DNF", "Not Checked In"})
        MemberStatusTabs->addTab(QString::fromLatin1(caption));
    layout->addWidget(MemberStatusTabs);

    Members = new MemberStatusModel(StatusList, this);
    ShownMembers = new MemberStatusFilter(Members, this);
    MemberStatusGrid = new QTableView(this);
    MemberStatusGrid->setObjectName(QStringLiteral("MemberStatusGrid"));
    MemberStatusGrid->setModel(ShownMembers);
    MemberStatusGrid->verticalHeader()->hide();
    // Every row as high as the next: the view never measures a row's cells.
    MemberStatusGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    QHeaderView *titles = MemberStatusGrid->horizontalHeader();
    titles->setSectionResizeMode(QHeaderView::Fixed);
    titles->setStretchLastSection(false);
    titles->setSectionsClickable(true);
    titles->setSortIndicatorShown(true);
    titles->setSortIndicator(Members->SortColumn(), Members->SortAscending() ? Qt::AscendingOrder
                                                                              : Qt::DescendingOrder);
    MemberStatusGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MemberStatusGrid->setSelectionMode(QAbstractItemView::NoSelection);
    MemberStatusGrid->setFocusPolicy(Qt::NoFocus);
    MemberStatusGrid->setWordWrap(false);
    // Touch gestures are not the grid's.
    MemberStatusGrid->viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);
    MemberStatusGrid->setColumnWidth(ColID, 70);
    MemberStatusGrid->setColumnWidth(ColStatus, 110);
    layout->addWidget(MemberStatusGrid, 1);

    auto *counts = new QGridLayout;
    auto label = [this](const char *name) {
        auto *l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    LabelTotal = label("LabelTotal");
    LabelWTF = label("LabelWTF");
    LabelOK = label("LabelOK");
    LabelDNS = label("LabelDNS");
    LabelDNF = label("LabelDNF");
    LabelNotChecked = label("LabelNotChecked");
    const QList<QPair<const char *, QLabel *>> titled{
        {"Total Counts", LabelTotal},       {"Racing", LabelWTF}, {"OK", LabelOK}, {"DNS", LabelDNS}, {"DNF", LabelDNF},
        {"Not Checked In", LabelNotChecked}};
    for (int i = 0; i < titled.size(); ++i) {
        counts->addWidget(new QLabel(QString::fromLatin1(titled[i].first), this), 0, i, Qt::AlignCenter);
        counts->addWidget(titled[i].second, 1, i, Qt::AlignCenter);
    }
    layout->addLayout(counts);

    ButtonFinish = new TClickImage(this);
    ButtonFinish->setObjectName(QStringLiteral("ButtonFinish"));
    ButtonFinish->setFixedSize(110, 50);
    BindPictureButton(ButtonFinish, &Til::ButtonFinish, false, QStringLiteral("Finish"));
    layout->addWidget(ButtonFinish, 0, Qt::AlignHCenter);

    connect(MemberStatusTabs, &QTabBar::currentChanged, this, [this] { ApplyStatusTab(); });
    connect(MemberStatusGrid, &QTableView::clicked, this, [this](const QModelIndex &shown) {
        if (shown.column() == ColStatus)
            OpenStatusEditor(shown);
    });
    connect(titles, &QHeaderView::sectionClicked, this, &TvlmMemberStatusForm::SortByTitleClick);
    // New counts reach the window through this signal; StatusesRead runs only when it carries
    // true.
    connect(Members, &MemberStatusModel::Applied, this, [this](bool counted) {
        if (counted)
            StatusesRead();
    });
    connect(ButtonClose, &TClickImage::OnClick, this, &TvlmMemberStatusForm::ButtonCloseClick);
    connect(ButtonFinish, &TClickImage::OnClick, this, &TvlmMemberStatusForm::ButtonFinishClick);
    WriteCounts();
    // The labels stay blank until there are figures to show, rather than starting with zeros.
    for (QLabel *l : {LabelTotal, LabelWTF, LabelOK, LabelDNS, LabelDNF, LabelNotChecked})
        l->clear();
}

// The global pointer is reset only if it points to this form, so code testing it does not reach a
// destroyed window and another registered form is left alone.
TvlmMemberStatusForm::~TvlmMemberStatusForm()
{
    if (vlmMemberStatusForm == this)
        vlmMemberStatusForm = nullptr;
}

void TvlmMemberStatusForm::showEvent(QShowEvent *event)
{
    RaceDialogFrame::showEvent(event);
    // The rows are filled on each show event, so a member list changed while the window was hidden
    // is taken up.
    FillMemberGrid();
}

s_member_data_ptr TvlmMemberStatusForm::RowMember(int row) const
{
    // Model rows start at 0, so row 1 here is model row 0. Row 0, the titles, has no member.
    return row >= 1 ? Members->Member(row - 1) : nullptr;
}

bool TvlmMemberStatusForm::IsRowShown(int row) const
{
    // The range is checked before the filter is asked; a row hidden by the selected tab gives
    // false though it still exists.
    return row >= 1 && row <= Members->rowCount() && ShownMembers->Accepts(row - 1);
}

int TvlmMemberStatusForm::MemberRowCount() const
{
    return Members->rowCount();
}

QString TvlmMemberStatusForm::CellText(int col, int row) const
{
    if (row == 0)
        return Members->headerData(col, Qt::Horizontal).toString();
    return Members->Text(col, row - 1);
}

namespace {
// A pass the race screen has due waits for the check-in file's read; it
// refreshes this window when it is made.
bool statusesDue()
{
    // Without a race screen no pass can be due, and the statuses are read at once.
    return vlmDrovoraForm && vlmDrovoraForm->MemberStatusesDue();
}
} // namespace

void TvlmMemberStatusForm::FillMemberGrid()
{
    // The rows read the statuses whole: with a pass due they are read when
    // it is made (parsing and binding a big centre's check-in file here
    // held the screen). The rows stand as they were until then.
    if (statusesDue()) {
        // Remembers the skipped fill, so the next RefreshStatuses builds the whole list instead of
        // only renewing the statuses.
        m_fillDue = true;
        return;
    }
    m_fillDue = false;
    // Without the member data form the list is empty and the total shows 0.
    const QList<s_member_data_ptr> members =
        vlmMemberDataForm ? vlmMemberDataForm->MemberList : QList<s_member_data_ptr>();
    // The name column takes what the grid's width leaves after 210 pixels, of which the ID and
    // status columns use 70 + 110 = 180. A grid 417 wide gives 207; the column is at least 50.
    MemberStatusGrid->setColumnWidth(ColName, std::max(MemberStatusGrid->width() - 210, 50));
    LabelTotal->setText(QString::number(members.size()));
    // The statuses are read and counted with the rows.
    Members->Fill(members);
}

void TvlmMemberStatusForm::RefreshStatuses()
{
    // A put-off fill goes first, as the rows may still be those of an older list. It reads the
    // statuses as well, so nothing more is needed after it; if a pass is still due, it just stays
    // put off.
    if (m_fillDue) {
        FillMemberGrid();
        return;
    }
    if (statusesDue())
        return;
    // Sorted on the status, the model sorts again itself; on another column
    // a status changes no row's place.
    Members->RefreshStatuses();
}

// Takes over the model's counts after a read and applies the tab again, since members may have
// moved into or out of the selected status. The form keeps its own copy of the counts, which a
// single edit then adjusts without a recount.
void TvlmMemberStatusForm::StatusesRead()
{
    const MemberStatusModel::Counts &counts = Members->StatusCounts();
    std::copy(counts.begin(), counts.end(), Counts.begin());
    WriteCounts();
    ApplyStatusTab();
    // The texts are put together only when the log will take them.
    if (lcRaceViews().isInfoEnabled()) {
        QStringList texts;
        for (int code = 0; code < StatusCount; ++code)
            texts << StatusList.value(code) + QLatin1Char(' ') + QString::number(Counts[size_t(code)]);
        qCInfo(lcRaceViews).noquote() << "member status counts:" << texts.join(QStringLiteral(", "));
        LogShownRows(QStringLiteral("member status"), MemberStatusGrid);
    }
}

void TvlmMemberStatusForm::ApplyStatusTab()
{
    const int tab = MemberStatusTabs->currentIndex();
    // Tab 0, "All", becomes -1, which stands for no filter. The other tabs are one ahead of their
    // code: "DNS" is tab 3 and gives code 2, "Did Not Start".
    ShownMembers->ShowStatus(tab >= 1 ? tab - 1 : -1);
}

// Applies a chosen status to one member. The text must be a full entry of StatusList, so "Did Not
// Start" is taken and the tab caption "DNS" is ignored, as are other columns and rows without a
// member.
void TvlmMemberStatusForm::MemberStatusGridEditCellDone(int col, int row, const QString &text)
{
    if (col != ColStatus || row < 1)
        return;
    const s_member_data_ptr m = RowMember(row);
    const int code = int(StatusList.indexOf(text));
    if (!m || code < 0)
        return;
    // The choice goes over the member's whole status. With a pass due (a new
    // list in, the check-in file being read) it is made after that pass,
    // on the member as the list then holds it; the rows are read again then.
    // Making the pass here parsed a big day's check-in file on the spot.
    if (statusesDue()) {
        // The form may be gone when this runs; the QPointer then skips the refresh, but the member
        // still gets the status.
        vlmDrovoraForm->WhenMemberStatusesSettled([form = QPointer<TvlmMemberStatusForm>(this), m, code] {
            s_member_data_ptr member;
            // The member is looked up again by guid, then by membership number, because the pass
            // may have put a new object in the list. Empty keys are not searched, and m itself is
            // the last resort.
            if (vlmMemberDataForm && !m->guid.isEmpty())
                member = vlmMemberDataForm->FindMemberByGuid(m->guid);
            if (vlmMemberDataForm && !member && !m->membershipnumber.isEmpty())
                member = vlmMemberDataForm->FindMemberByNumber(m->membershipnumber);
            (member ? member : m)->racestatus = code;
            if (form)
                form->RefreshStatuses();
        });
        return;
    }
    if (code != m->racestatus) {
        // The member moves from one count to the other: with 10 racing and 3 OK, a change from
        // racing to OK gives 9 and 4. An old status outside the list has no count to lower, and no
        // count drops below zero.
        if (m->racestatus >= 0 && m->racestatus < StatusCount && Counts[size_t(m->racestatus)] > 0)
            --Counts[size_t(m->racestatus)];
        ++Counts[size_t(code)];
        m->racestatus = code;
        Members->SetStatus(row - 1, code);
    }
    WriteCounts();
    // A row whose new status leaves the selected tab disappears at once; it
    // shows again under "All".
    ApplyStatusTab();
}

// Opens a drop-down list over a status cell. The clicked index belongs to the filtered view, so it
// is mapped to the model first: the top row shown may be model row 7, which is row 8 here.
void TvlmMemberStatusForm::OpenStatusEditor(const QModelIndex &shown)
{
    const int row = ShownMembers->mapToSource(shown).row() + 1;
    if (!RowMember(row))
        return;
    auto *box = new QComboBox;
    box->addItems(StatusList);
    box->setCurrentIndex(int(StatusList.indexOf(CellText(ColStatus, row))));
    // The view takes ownership of the box, which is why it is created without a parent.
    MemberStatusGrid->setIndexWidget(shown, box);
    box->setFocus();
    // The row may have moved with a sort meanwhile: the editor's index follows it.
    const QPersistentModelIndex at(shown);
    connect(box, &QComboBox::activated, this, [this, box, at] {
        // The choice is dropped if the row has left the view or another editor has taken this
        // cell.
        if (!at.isValid() || MemberStatusGrid->indexWidget(at) != box)
            return;
        // Text and row are read before the editor is removed, as taking it out of the cell
        // discards the box. The row is mapped afresh because a sort may have changed it since the
        // editor opened.
        const QString text = box->currentText();
        const int edited = ShownMembers->mapToSource(at).row() + 1;
        MemberStatusGrid->setIndexWidget(at, nullptr);
        MemberStatusGridEditCellDone(ColStatus, edited, text);
    });
}

void TvlmMemberStatusForm::SortByTitleClick(int col)
{
    // A second click on the same title turns the order round; a click on another title starts
    // ascending.
    const bool ascending = col == Members->SortColumn() ? !Members->SortAscending() : true;
    Members->Sort(col, ascending);
    // The arrow is set from the same value as the sort, so it agrees with the order of the rows.
    MemberStatusGrid->horizontalHeader()->setSortIndicator(col, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void TvlmMemberStatusForm::WriteCounts()
{
    // Ordered by status code, so label i shows Counts[i]. The total is not among them;
    // FillMemberGrid writes it from the size of the list.
    const std::array<QLabel *, StatusCount> labels{LabelWTF, LabelOK, LabelDNS, LabelDNF, LabelNotChecked};
    for (int i = 0; i < StatusCount; ++i)
        labels[size_t(i)]->setText(QString::number(Counts[size_t(i)]));
}

void TvlmMemberStatusForm::ButtonCloseClick()
{
    TakeFocus();
    close();
}

void TvlmMemberStatusForm::ButtonFinishClick()
{
    // There is nothing to save here: each status choice was applied, or queued behind a due pass,
    // when it was made.
    close();
}

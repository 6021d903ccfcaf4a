#include "racescreen/vlmMemberStatus.h"

#include "core/TClickImage.h"
#include "core/THVStringGrid.h"
#include "core/vlmImageLists.h"
#include "racescreen/RaceViewLog.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

TvlmMemberStatusForm *vlmMemberStatusForm = nullptr;

namespace {
constexpr int ColID = 0;
constexpr int ColName = 1;
constexpr int ColStatus = 2;
} // namespace

TvlmMemberStatusForm::TvlmMemberStatusForm(QWidget *owner) : RaceDialogFrame(false, owner)
{
    setObjectName(QStringLiteral("vlmMemberStatusForm"));
    setWindowTitle(QStringLiteral("Member Status"));
    setModal(false);
    setFixedSize(437, 463);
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

    MemberStatusGrid = new THVStringGrid(this);
    MemberStatusGrid->setObjectName(QStringLiteral("MemberStatusGrid"));
    MemberStatusGrid->FixedRows = 1;
    MemberStatusGrid->horizontalHeader()->hide();
    MemberStatusGrid->verticalHeader()->hide();
    MemberStatusGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    MemberStatusGrid->setSelectionMode(QAbstractItemView::NoSelection);
    // Touch gestures are not the grid's.
    MemberStatusGrid->viewport()->setAttribute(Qt::WA_AcceptTouchEvents, false);
    MemberStatusGrid->SortColumn = ColID;
    MemberStatusGrid->SortAscending = true;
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
    connect(MemberStatusGrid, &QTableWidget::cellClicked, this, [this](int row, int col) {
        if (col == ColStatus && row >= 1)
            OpenStatusEditor(row);
    });
    connect(MemberStatusGrid, &THVStringGrid::OnClickCell, this, [this](int row, int col) {
        if (row == 0)
            MemberStatusGrid->SortByTitleClick(col);
    });
    connect(ButtonClose, &TClickImage::OnClick, this, &TvlmMemberStatusForm::ButtonCloseClick);
    connect(ButtonFinish, &TClickImage::OnClick, this, &TvlmMemberStatusForm::ButtonFinishClick);
    WriteCounts();
    for (QLabel *l : {LabelTotal, LabelWTF, LabelOK, LabelDNS, LabelDNF, LabelNotChecked})
        l->clear();
}

TvlmMemberStatusForm::~TvlmMemberStatusForm()
{
    if (vlmMemberStatusForm == this)
        vlmMemberStatusForm = nullptr;
}

void TvlmMemberStatusForm::showEvent(QShowEvent *event)
{
    RaceDialogFrame::showEvent(event);
    FillMemberGrid();
}

s_member_data_ptr TvlmMemberStatusForm::RowMember(int row) const
{
    const void *object = MemberStatusGrid->Objects(ColID, row);
    if (!object)
        return nullptr;
    for (const s_member_data_ptr &m : FRowMembers)
        if (m.get() == object)
            return m;
    return nullptr;
}

bool TvlmMemberStatusForm::IsRowShown(int row) const
{
    return row >= 1 && row < MemberStatusGrid->RowCount() && !MemberStatusGrid->isRowHidden(row);
}

void TvlmMemberStatusForm::FillMemberGrid()
{
    THVStringGrid *g = MemberStatusGrid;
    g->ClearCells();
    const QList<s_member_data_ptr> members =
        vlmMemberDataForm ? vlmMemberDataForm->MemberList : QList<s_member_data_ptr>();
    g->SetRowCount(int(members.size()) + 1);
    g->SetColCount(3);
    g->SetCells(ColID, 0, QStringLiteral("ID"));
    g->SetCells(ColName, 0, QStringLiteral("Name"));
    g->SetCells(ColStatus, 0, QStringLiteral("Status"));
    g->SetColWidths(ColID, 70);
    g->SetColWidths(ColName, std::max(g->width() - 210, 50));
    g->SetColWidths(ColStatus, 110);
    for (int c = 0; c < 3; ++c)
        g->SetCellAlignment(c, 0, c == ColName ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    LabelTotal->setText(QString::number(members.size()));
    FRowMembers.clear();
    for (int i = 0; i < members.size(); ++i) {
        const int row = i + 1;
        const s_member_data_ptr &m = members[i];
        if (!m) {
            g->SetObject(ColID, row, nullptr);
            continue;
        }
        FRowMembers << m;
        g->SetCells(ColID, row, m->membershipnumber);
        g->SetCells(ColName, row, m->firstname + QLatin1Char(' ') + m->surname);
        g->SetCells(ColStatus, row, StatusList.value(m->racestatus));
        g->SetObject(ColID, row, m.get());
        g->SetObject(ColName, row, m.get());
        g->SetCellAlignment(ColID, row, Qt::AlignCenter);
        g->SetCellAlignment(ColName, row, Qt::AlignLeft | Qt::AlignVCenter);
        g->SetCellAlignment(ColStatus, row, Qt::AlignCenter);
    }
    RefreshStatuses();
}

void TvlmMemberStatusForm::RefreshStatuses()
{
    THVStringGrid *g = MemberStatusGrid;
    Counts.fill(0);
    QHash<const void *, int> rowOf;
    for (int row = g->RowCount() - 1; row >= 1; --row)
        if (const void *o = g->Objects(ColID, row))
            rowOf.insert(o, row); // the first row from row 1 wins
    if (vlmMemberDataForm)
        for (const s_member_data_ptr &m : vlmMemberDataForm->MemberList) {
            if (!m)
                continue;
            const int row = rowOf.value(m.get(), -1);
            if (row < 0)
                continue;
            const bool known = m->racestatus >= 0 && m->racestatus < StatusCount;
            g->SetCells(ColStatus, row, known ? StatusList[m->racestatus] : QString());
            if (known)
                ++Counts[size_t(m->racestatus)];
        }
    WriteCounts();
    if (g->SortColumn >= 0)
        g->SortByColumn(g->SortColumn, g->SortAscending);
    ApplyStatusTab();
    if (lcRaceViews().isInfoEnabled()) {
        QStringList counts;
        for (int code = 0; code < StatusCount; ++code)
            counts << StatusList.value(code) + QLatin1Char(' ') + QString::number(Counts[size_t(code)]);
        qCInfo(lcRaceViews).noquote() << "member status counts:" << counts.join(QStringLiteral(", "));
        LogShownRows(QStringLiteral("member status"), g);
    }
}

void TvlmMemberStatusForm::ApplyStatusTab()
{
    THVStringGrid *g = MemberStatusGrid;
    const int tab = MemberStatusTabs->currentIndex();
    const QString wanted = tab >= 1 ? StatusList.value(tab - 1) : QString();
    for (int row = 1; row < g->RowCount(); ++row) {
        // Empty entries of the store never show.
        bool hidden = g->Objects(ColID, row) == nullptr;
        if (!hidden && tab >= 1)
            hidden = g->Cells(ColStatus, row) != wanted;
        g->setRowHidden(row, hidden);
    }
}

void TvlmMemberStatusForm::MemberStatusGridEditCellDone(int col, int row, const QString &text)
{
    if (col != ColStatus || row < 1)
        return;
    const s_member_data_ptr m = RowMember(row);
    const int code = int(StatusList.indexOf(text));
    if (!m || code < 0)
        return;
    if (code != m->racestatus) {
        if (m->racestatus >= 0 && m->racestatus < StatusCount && Counts[size_t(m->racestatus)] > 0)
            --Counts[size_t(m->racestatus)];
        ++Counts[size_t(code)];
        m->racestatus = code;
        MemberStatusGrid->SetCells(ColStatus, row, text);
    }
    WriteCounts();
    // A row whose new status leaves the selected tab disappears at once; it
    // shows again under "All".
    ApplyStatusTab();
}

void TvlmMemberStatusForm::OpenStatusEditor(int row)
{
    if (!RowMember(row))
        return;
    auto *box = new QComboBox;
    box->addItems(StatusList);
    box->setCurrentIndex(int(StatusList.indexOf(MemberStatusGrid->Cells(ColStatus, row))));
    MemberStatusGrid->setCellWidget(row, ColStatus, box);
    box->setFocus();
    connect(box, &QComboBox::activated, this, [this, box] {
        // The row may have moved with a sort meanwhile: find the editor's row.
        for (int r = 1; r < MemberStatusGrid->RowCount(); ++r)
            if (MemberStatusGrid->cellWidget(r, ColStatus) == box) {
                const QString text = box->currentText();
                MemberStatusGrid->removeCellWidget(r, ColStatus);
                MemberStatusGridEditCellDone(ColStatus, r, text);
                return;
            }
    });
}

void TvlmMemberStatusForm::WriteCounts()
{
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
    close();
}

/*
 * Shows the member model in a grid under clickable titles and passes clicks and edits on as
 * signals. Refresh and SortByTitle change the titles at once and hand the work to the model, whose
 * Applied signal later brings showRows to switch between the grid and the empty-list text. Row
 * numbers given to the methods therefore refer to the rows the model holds at that moment, not to
 * a sort still under way.
 */
#include "settings/SettingsMemberListBox.h"

#include "core/THVStringGrid.h"
#include "members/vlmMemberData.h"
#include "settings/SettingsGridPanel.h"

#include <QHeaderView>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// One width per column, in the order of the Column enum. The constructor's loop runs to
// ColumnCount, so a new column needs a width here too.
constexpr int ColumnWidths[] = {55, 145, 75, 25, 25, 90};

} // namespace

SettingsMemberListBox::SettingsMemberListBox(QWidget *owner) : QGroupBox(owner)
{
    setObjectName(QStringLiteral("BoxMemberReport"));
    Members = new SettingsMemberListModel(this);
    auto *view = new QTableView;
    const s_grid_panel p =
        MakeGridPanel(this, "BoxMemberReportGrid", "MemberReportTitleGrid", "MemberReportGrid", ColumnCount, view);
    BoxMemberReportGrid = p.panel;
    MemberReportTitleGrid = p.titles;
    MemberReportGrid = view;
    MemberReportGrid->setModel(Members);
    MemberReportGrid->setWordWrap(false);
    // Every row is one line high: the view never measures a row's texts.
    MemberReportGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    MemberReportGrid->verticalHeader()->setDefaultSectionSize(MemberReportTitleGrid->rowHeight(0));
    for (int c = 0; c < ColumnCount; ++c) {
        MemberReportTitleGrid->SetColWidths(c, ColumnWidths[c]);
        MemberReportGrid->setColumnWidth(c, ColumnWidths[c]);
    }
    MemberReportTitleGrid->setTabKeyNavigation(false);
    MemberReportGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // MakeGridPanel turned editing off, so it is turned on again after that call. Which cells
    // really open is decided by the model's flags().
    MemberReportGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed);
    MemberReportGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    MemberReportGrid->setTabKeyNavigation(false);
    // Its cells are typed in: it takes the focus.
    MemberReportGrid->setFocusPolicy(Qt::StrongFocus);
    // The cast relies on MakeGridPanel having given this box a vertical layout.
    auto *column = static_cast<QVBoxLayout *>(layout());
    ButtonMemberExport = new QPushButton(QStringLiteral("Export to CSV"), this);
    ButtonMemberExport->setObjectName(QStringLiteral("ButtonMemberExport"));
    column->addWidget(ButtonMemberExport, 0, Qt::AlignLeft);

    connect(MemberReportGrid, &QTableView::clicked, this,
            [this](const QModelIndex &i) { emit CellClicked(i.row(), i.column()); });
    connect(MemberReportTitleGrid, &THVStringGrid::OnClickCell, this, [this](int, int col) { SortByTitle(col); });
    // The model emits this before it redraws the row from the record, so a receiver that rejects
    // the text leaves the old value showing.
    connect(Members, &SettingsMemberListModel::CellEdited, this, &SettingsMemberListBox::CellEdited);
    connect(Members, &SettingsMemberListModel::Applied, this, &SettingsMemberListBox::showRows);
}

Qt::Alignment SettingsMemberListBox::MemberReportGridGetAlignment(int col)
{
    return SettingsMemberListModel::Alignment(col);
}

void SettingsMemberListBox::setTitles(const QStringList &titles)
{
    for (int c = 0; c < ColumnCount; ++c)
        MemberReportTitleGrid->SetCells(c, 0, titles.value(c));
}

void SettingsMemberListBox::Refresh()
{
    // The "^" on the number matches the order Fill asks for, ascending by number, so a first click
    // on that title sorts descending.
    setTitles({QStringLiteral("ID No. ^"), QStringLiteral("Name"), QStringLiteral("Club"), QStringLiteral("G"),
               QStringLiteral("A"), QStringLiteral("RFID")});
    // Without a member form an empty list is filled in, which ends in the "No Members Loaded"
    // text.
    Members->Fill(vlmMemberDataForm ? vlmMemberDataForm->MemberList : QList<s_member_data_ptr>());
}

Q_DECLARE_LOGGING_CATEGORY(lcSettingsMembers)

void SettingsMemberListBox::showRows()
{
    qCInfo(lcSettingsMembers) << "member list shows" << Members->rowCount() << "rows";
    if (Members->rowCount() > 0) {
        MemberReportGrid->show();
        MemberReportTitleGrid->show();
        BoxMemberReportGrid->setTitle(QString());
    } else {
        MemberReportGrid->hide();
        MemberReportTitleGrid->hide();
        BoxMemberReportGrid->setTitle(QStringLiteral("No Members Loaded"));
    }
    // The armed row is a position, not a member: after a sort the same row number stays armed,
    // whoever now stands there. New rows can move the view, so it is centred again.
    if (Members->ArmedRow() >= 0)
        MemberReportGrid->scrollTo(Members->index(Members->ArmedRow(), 0), QAbstractItemView::PositionAtCenter);
}

// The pointer is borrowed from the store and holds nothing alive, so it should not be kept across
// a change of the member list.
s_member_data *SettingsMemberListBox::MemberAt(int row) const
{
    return Members->MemberAt(row);
}

int SettingsMemberListBox::MemberRowCount() const
{
    return Members->rowCount();
}

int SettingsMemberListBox::RowOf(const s_member_data *member) const
{
    return Members->RowOf(member);
}

// Redraws the row where it stands; a changed value does not sort it anew.
void SettingsMemberListBox::ShowMemberChanged(int row)
{
    Members->RowChanged(row);
}

void SettingsMemberListBox::SortByTitle(int col)
{
    if (col < 0 || col >= ColumnCount)
        return;
    // Read before setTitles wipes the marks, since the title text is the only record here of the
    // current direction. "Name ^" sorts descending and becomes "Name v"; the next click finds no
    // "^" and sorts ascending.
    const bool descending = MemberReportTitleGrid->Cells(col, 0).endsWith(QLatin1Char('^'));
    Members->Sort(col, !descending);
    setTitles({QStringLiteral("ID No."), QStringLiteral("Name"), QStringLiteral("Club"), QStringLiteral("Gender"),
               QStringLiteral("Age"), QStringLiteral("RFID")});
    MemberReportTitleGrid->SetCells(
        col, 0, MemberReportTitleGrid->Cells(col, 0) + (descending ? QStringLiteral(" v") : QStringLiteral(" ^")));
}

void SettingsMemberListBox::ShowArmedRow(int row)
{
    Members->SetArmedRow(row);
    // The model turns a row outside the list into -1, so there is nothing to scroll to in that
    // case.
    if (row >= 0 && row < Members->rowCount())
        MemberReportGrid->scrollTo(Members->index(row, 0), QAbstractItemView::PositionAtCenter);
}

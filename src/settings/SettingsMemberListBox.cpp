#include "settings/SettingsMemberListBox.h"

#include "core/THVStringGrid.h"
#include "members/vlmMemberData.h"
#include "settings/SettingsGridPanel.h"
#include "settings/SettingsTexts.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int ColumnWidths[] = {55, 145, 75, 25, 25, 90};

} // namespace

SettingsMemberListBox::SettingsMemberListBox(QWidget *owner) : QGroupBox(owner)
{
    setObjectName(QStringLiteral("BoxMemberReport"));
    const s_grid_panel p =
        MakeGridPanel(this, "BoxMemberReportGrid", "MemberReportTitleGrid", "MemberReportGrid", ColumnCount);
    BoxMemberReportGrid = p.panel;
    MemberReportTitleGrid = p.titles;
    MemberReportGrid = p.grid;
    for (int c = 0; c < ColumnCount; ++c) {
        MemberReportTitleGrid->SetColWidths(c, ColumnWidths[c]);
        MemberReportGrid->SetColWidths(c, ColumnWidths[c]);
    }
    MemberReportTitleGrid->setTabKeyNavigation(false);
    MemberReportGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemberReportGrid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                      QAbstractItemView::AnyKeyPressed);
    MemberReportGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    MemberReportGrid->setTabKeyNavigation(false);
    // Its cells are typed in: it takes the focus.
    MemberReportGrid->setFocusPolicy(Qt::StrongFocus);
    auto *column = static_cast<QVBoxLayout *>(layout());
    ButtonMemberExport = new QPushButton(QStringLiteral("Export to CSV"), this);
    ButtonMemberExport->setObjectName(QStringLiteral("ButtonMemberExport"));
    column->addWidget(ButtonMemberExport, 0, Qt::AlignLeft);

    connect(MemberReportGrid, &THVStringGrid::OnClickCell, this, &SettingsMemberListBox::CellClicked);
    connect(MemberReportTitleGrid, &THVStringGrid::OnClickCell, this, [this](int, int col) { SortByTitle(col); });
    connect(MemberReportGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (!m_filling && item)
            emit CellEdited(item->row(), item->column());
    });
}

Qt::Alignment SettingsMemberListBox::MemberReportGridGetAlignment(int col)
{
    if (col <= ColClub)
        return Qt::AlignLeft | Qt::AlignVCenter;
    if (col <= ColAge)
        return Qt::AlignHCenter | Qt::AlignVCenter;
    return Qt::AlignRight | Qt::AlignVCenter;
}

void SettingsMemberListBox::setTitles(const QStringList &titles)
{
    for (int c = 0; c < ColumnCount; ++c)
        MemberReportTitleGrid->SetCells(c, 0, titles.value(c));
}

void SettingsMemberListBox::Refresh()
{
    m_filling = true;
    MemberReportGrid->UnmergeAll();
    MemberReportGrid->ClearCells();
    MemberReportGrid->setRowCount(0);
    setTitles({QStringLiteral("ID No. ^"), QStringLiteral("Name"), QStringLiteral("Club"), QStringLiteral("G"),
               QStringLiteral("A"), QStringLiteral("RFID")});
    int rows = 0;
    if (vlmMemberDataForm) {
        for (const s_member_data_ptr &m : std::as_const(vlmMemberDataForm->MemberList)) {
            if (!m)
                break;
            if (m->membershipnumber.isEmpty())
                continue;
            MemberReportGrid->setRowCount(rows + 1);
            MemberReportGrid->SetCells(ColNumber, rows, m->membershipnumber);
            MemberReportGrid->SetCells(ColName, rows, SettingsTexts::JoinSurnameFirstName(m->firstname, m->surname));
            MemberReportGrid->SetCells(ColClub, rows, m->club);
            MemberReportGrid->SetCells(ColGender, rows, m->gender);
            MemberReportGrid->SetCells(ColAge, rows, m->agegroup);
            MemberReportGrid->SetCells(ColRFID, rows, SettingsTexts::ShortRFIDText(m->rfid));
            MemberReportGrid->SetObject(ColNumber, rows, m.get());
            for (int c = 0; c < ColumnCount; ++c)
                MemberReportGrid->SetCellAlignment(c, rows, MemberReportGridGetAlignment(c));
            // Name, club, gender and age are typed here; the number and the
            // tag are not.
            for (int c : {int(ColName), int(ColClub), int(ColGender), int(ColAge)}) {
                QTableWidgetItem *it = MemberReportGrid->Cell(c, rows);
                it->setFlags(it->flags() | Qt::ItemIsEditable | Qt::ItemIsSelectable);
            }
            ++rows;
        }
    }
    if (rows > 0) {
        MemberReportGrid->SortByColumn(ColNumber, true);
        MemberReportGrid->show();
        MemberReportTitleGrid->show();
        BoxMemberReportGrid->setTitle(QString());
    } else {
        MemberReportGrid->hide();
        MemberReportTitleGrid->hide();
        BoxMemberReportGrid->setTitle(QStringLiteral("No Members Loaded"));
    }
    m_filling = false;
}

s_member_data *SettingsMemberListBox::MemberAt(int row) const
{
    if (row < 0 || row >= MemberReportGrid->rowCount() || !vlmMemberDataForm)
        return nullptr;
    auto *m = static_cast<s_member_data *>(MemberReportGrid->Objects(ColNumber, row));
    if (!m)
        return nullptr;
    for (const s_member_data_ptr &p : std::as_const(vlmMemberDataForm->MemberList))
        if (p.get() == m)
            return m;
    return nullptr;
}

int SettingsMemberListBox::MemberRowCount() const
{
    return MemberReportGrid->rowCount();
}

int SettingsMemberListBox::RowOf(const s_member_data *member) const
{
    for (int r = 0; member && r < MemberReportGrid->rowCount(); ++r)
        if (MemberReportGrid->Objects(ColNumber, r) == member)
            return r;
    return -1;
}

void SettingsMemberListBox::SetRFIDCell(int row, const QString &rfid)
{
    m_filling = true;
    MemberReportGrid->SetCells(ColRFID, row, SettingsTexts::ShortRFIDText(rfid));
    m_filling = false;
}

void SettingsMemberListBox::SortByTitle(int col)
{
    if (col < 0 || col >= ColumnCount)
        return;
    const bool descending = MemberReportTitleGrid->Cells(col, 0).endsWith(QLatin1Char('^'));
    m_filling = true;
    MemberReportGrid->SortByColumn(col, !descending);
    m_filling = false;
    setTitles({QStringLiteral("ID No."), QStringLiteral("Name"), QStringLiteral("Club"), QStringLiteral("Gender"),
               QStringLiteral("Age"), QStringLiteral("RFID")});
    MemberReportTitleGrid->SetCells(
        col, 0, MemberReportTitleGrid->Cells(col, 0) + (descending ? QStringLiteral(" v") : QStringLiteral(" ^")));
}

void SettingsMemberListBox::ShowArmedRow(int row)
{
    m_filling = true;
    for (int r = 0; r < MemberReportGrid->rowCount(); ++r)
        for (int c = 0; c < ColumnCount; ++c)
            if (QTableWidgetItem *it = MemberReportGrid->Cell(c, r))
                it->setBackground(r == row ? QBrush(QColor(0, 255, 0)) : QBrush());
    m_filling = false;
    if (row >= 0 && row < MemberReportGrid->rowCount())
        MemberReportGrid->scrollToItem(MemberReportGrid->Cell(0, row), QAbstractItemView::PositionAtCenter);
    MemberReportGrid->viewport()->update();
}

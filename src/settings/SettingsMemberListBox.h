#pragma once

// The Member List tab: the member grid under its title grid, the CSV
// export, and the lime row of the tag assignment. The screen decides what a
// click, an edit or a tag does; this box shows the members. The grid is a
// view of SettingsMemberListModel: a big centre's list costs no cell of its
// own, and a refresh or a sort costs the screen one pass over the members;
// the rows take the new order when the model's worker has it.

#include "settings/SettingsMemberListModel.h"

#include <QGroupBox>

class QPushButton;
class QTableView;
class THVStringGrid;
struct s_member_data;

class SettingsMemberListBox : public QGroupBox
{
    Q_OBJECT
  public:
    explicit SettingsMemberListBox(QWidget *owner = nullptr);

    enum Column {
        ColNumber = SettingsMemberListModel::ColNumber,
        ColName = SettingsMemberListModel::ColName,
        ColClub = SettingsMemberListModel::ColClub,
        ColGender = SettingsMemberListModel::ColGender,
        ColAge = SettingsMemberListModel::ColAge,
        ColRFID = SettingsMemberListModel::ColRFID,
        ColumnCount = SettingsMemberListModel::ColumnCount
    };

    // The panel's title carries the empty-list text.
    QGroupBox *BoxMemberReportGrid = nullptr;
    THVStringGrid *MemberReportTitleGrid = nullptr;
    QTableView *MemberReportGrid = nullptr;
    SettingsMemberListModel *Members = nullptr;
    QPushButton *ButtonMemberExport = nullptr;

    // Rebuilds the list from the member store: members without a
    // membership number are left out; the list is sorted on the number.
    // The rows (and the empty-list text) follow when the sort is ready.
    void Refresh();
    // The member of a grid row when that record is still in the member
    // store (the grid does not own its records), else null.
    s_member_data *MemberAt(int row) const;
    int MemberRowCount() const;
    // The row whose member is this record; -1 when none.
    int RowOf(const s_member_data *member) const;
    // The row's member changed (its tag): its cells show it.
    void ShowMemberChanged(int row);
    // Sorts by the clicked title: a title ending in "^" sorts descending.
    // The title shows the new sort at once, the rows when it is ready.
    void SortByTitle(int col);
    // Number, name and club left, gender and age centred, the tag right.
    static Qt::Alignment MemberReportGridGetAlignment(int col);
    // Paints the armed row lime (none for -1) and keeps it in view.
    void ShowArmedRow(int row);

  signals:
    void CellClicked(int row, int col);
    // The user finished editing a cell of a member row with this text.
    void CellEdited(int row, int col, const QString &text);

  private:
    void setTitles(const QStringList &titles);
    // The grid or the empty-list text, as the rows stand.
    void showRows();
};

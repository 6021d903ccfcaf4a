#pragma once

// The check-in status screen: every member of the member store as checked in
// or not, by tab, with counts and a CSV export; its twelve boxes choose the
// rows of a check-in station's member card. It owns the day's checked-in
// list, which check-in stations, the finish-side list and the race screen use.
// The grid is a view of the members through the tab's filter, so a big
// centre's list costs no cell of its own; its rows and counts arrive a few
// turns of the event loop after a fill (read in slices, see
// MemberStatusModel).

#include "stations/MemberCheckInList.h"

#include <QDialog>

#include <array>

class MemberStatusFilter;
class MemberStatusModel;
class QCheckBox;
class QLabel;
class QPushButton;
class QTabBar;
class QTableView;

class TvlmMemberCheckInStatusForm : public QDialog
{
    Q_OBJECT

  public:
    explicit TvlmMemberCheckInStatusForm(QWidget *owner = nullptr);
    ~TvlmMemberCheckInStatusForm() override;

    // ---- the checked-in list ----
    TMemberCheckInList CheckInList;
    void ClearCheckInList() { CheckInList.Clear(); }
    void LoadCheckInList() { CheckInList.Load(); }
    void AddCheckIn(const s_member_data_ptr &member) { CheckInList.Add(member); }
    bool IsMemberCheckedIn(const s_member_data &member) const { return CheckInList.IsCheckedIn(member); }

    // ---- the screen ----
    void FillStatusGrid();
    void ButtonExportClick();
    // The export of the rows shown; false when the file could not be written.
    bool ExportShownRows(const QString &path);

    QTabBar *MemberStatusTabs = nullptr;
    QTableView *MemberStatusGrid = nullptr;
    // Status code 0 checked in, 1 not.
    MemberStatusModel *Members = nullptr;
    MemberStatusFilter *ShownMembers = nullptr;
    QLabel *LabelChecked = nullptr;
    QLabel *LabelNotChecked = nullptr;
    QLabel *LabelTotal = nullptr;
    std::array<QCheckBox *, 12> CheckBoxes{};
    QPushButton *ButtonExport = nullptr;
    QPushButton *ButtonFinish = nullptr;
    QPushButton *ButtonClose = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
};

extern TvlmMemberCheckInStatusForm *vlmMemberCheckInStatusForm;

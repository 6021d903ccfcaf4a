#pragma once

#include "racescreen/RaceDialogFrame.h"

#include "members/vlmMemberData.h"

#include <QList>
#include <QStringList>

#include <array>

class MemberStatusFilter;
class MemberStatusModel;
class QLabel;
class QModelIndex;
class QTabBar;
class QTableView;
class TClickImage;

// Every member of the member store with the member's race status in the
// current race: counts per status, a tab per status that narrows the list,
// and a drop-down to correct one member's status by hand. It never works a
// status out from time records; the race screen sets them and refreshes it.
// The grid is a view of MemberStatusModel through the tab's filter, so a big
// centre's list costs no cell of its own. Rows are numbered as the grid's
// were: row 0 is the title row, row r the model's row r - 1. The rows of a
// fill, refresh or sort arrive a few turns of the event loop later (the
// model reads a big centre in slices); the counts come with them.
class TvlmMemberStatusForm : public RaceDialogFrame
{
    Q_OBJECT
  public:
    static constexpr int StatusCount = 5;

    explicit TvlmMemberStatusForm(QWidget *owner = nullptr);
    ~TvlmMemberStatusForm() override;

    void FillMemberGrid();
    void RefreshStatuses();
    void ApplyStatusTab();
    // The Status cell of a row took a text of the drop-down list.
    void MemberStatusGridEditCellDone(int col, int row, const QString &text);
    void ButtonCloseClick();
    void ButtonFinishClick();

    // Texts of codes 0 to 4 in the grid and the drop-down list.
    QStringList StatusList;
    QTabBar *MemberStatusTabs = nullptr;
    QTableView *MemberStatusGrid = nullptr;
    MemberStatusModel *Members = nullptr;
    MemberStatusFilter *ShownMembers = nullptr;
    QLabel *LabelTotal = nullptr;
    QLabel *LabelWTF = nullptr; // Racing
    QLabel *LabelOK = nullptr;
    QLabel *LabelDNS = nullptr;
    QLabel *LabelDNF = nullptr;
    QLabel *LabelNotChecked = nullptr;
    TClickImage *ButtonClose = nullptr;
    TClickImage *ButtonFinish = nullptr;

    std::array<int, StatusCount> Counts{};
    // The member record a row refers to (none for an empty store entry).
    s_member_data_ptr RowMember(int row) const;
    // Shown rows, as the filter left them.
    bool IsRowShown(int row) const;
    // The rows below the title row and the text of a cell, as the grid shows them.
    int MemberRowCount() const;
    QString CellText(int col, int row) const;

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    // A fill asked while the race screen's statuses' pass was due, made
    // with the window's refresh when the pass is.
    bool m_fillDue = false;
    void WriteCounts();
    // The rows took the statuses of a fill or refresh: counts and tab follow.
    void StatusesRead();
    void OpenStatusEditor(const QModelIndex &shown);
    void SortByTitleClick(int col);
};

extern TvlmMemberStatusForm *vlmMemberStatusForm;

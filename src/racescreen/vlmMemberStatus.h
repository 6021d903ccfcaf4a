#pragma once

#include "racescreen/RaceDialogFrame.h"

#include "members/vlmMemberData.h"

#include <QList>
#include <QStringList>

#include <array>

class QLabel;
class QTabBar;
class THVStringGrid;
class TClickImage;

// Every member of the member store with the member's race status in the
// current race: counts per status, a tab per status that narrows the list,
// and a drop-down to correct one member's status by hand. It never works a
// status out from time records; the race screen sets them and refreshes it.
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
    THVStringGrid *MemberStatusGrid = nullptr;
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

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void WriteCounts();
    void OpenStatusEditor(int row);
    QList<s_member_data_ptr> FRowMembers; // keeps each row's member alive
    QList<bool> FFiltered;                // by row: hidden by the tab
};

extern TvlmMemberStatusForm *vlmMemberStatusForm;

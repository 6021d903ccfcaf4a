#pragma once

#include "racefiles/GatedRaceData.h"

#include <QPoint>
#include <QWidget>

class QLabel;
class QLineEdit;
class QTabBar;
class QToolButton;
class THVStringGrid;

// "Non-Gated Members": the athletes of the Meet Manager start list, all of
// them or the lanes of one start-list race, with a search filter. While the
// "All" view is selected, typed IDs are looked up in the whole start list.
class TvlmMeetManagerMembersForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmMeetManagerMembersForm(QWidget *parent = nullptr);

    void ShowAllMembers();
    void ShowRaceMembers(const GatedRaceRef &race);
    // As ShowRaceMembers, only while the window is visible.
    void RefreshRaceMembers(const GatedRaceRef &race);
    void FillRaceMembers(const GatedRaceRef &race);
    bool IsAllMembersShown() const;

    void MemberTabsChange(int index);
    void EditFilterChange();
    void EditFilterRightButtonClick();
    void FormShow();
    void ButtonCloseClick();

    QLabel *LabelTitle = nullptr;
    QTabBar *MemberTabs = nullptr;
    QLabel *LabelInfo = nullptr;
    QLineEdit *EditFilter = nullptr;
    QToolButton *ButtonClearFilter = nullptr; // the clear button at the box's right end
    THVStringGrid *MemberGrid = nullptr;
    QToolButton *ButtonClose = nullptr;

    // The race of the "Current Race" view; none when no race is shown.
    GatedRaceRef ShownRace;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void SelectTab(int index);
    void ShowIfHidden();
    void ClearHighlights();
    bool IgnoreTabChange = false;
    bool Dragging = false;
    QPoint DragOffset;
};

extern TvlmMeetManagerMembersForm *vlmMeetManagerMembersForm;

#pragma once

// The member list that opens under the athlete cell while an ID is typed:
// the centre's members whose ID equals, or whose name contains, the typed
// text, at most five rows high; the arrow keys of the race grid's editor
// move its highlight and Enter or a click picks a member.

#include <QList>
#include <QString>
#include <QTableView>

#include "members/vlmMemberData.h"
#include "racescreen/MemberPickSearch.h"

class TimeSlicer;

// The rows are a model of the members, not a cell each: a big centre's list
// fills and filters without building 200,000 rows of cells.
class TvlmMemberGrid : public QTableView
{
    Q_OBJECT
  public:
    static const QColor HighlightColour; // the row under the pointer or the arrow keys
    static const QColor MatchColour;     // the typed text within a cell

    explicit TvlmMemberGrid(QWidget *parent = nullptr);

    // Fills the list from the member store; with "Show Age Gender" the chosen
    // age and gender (empty for none) leave out other members.
    void FillMemberGrid(const QString &ageChoice, const QString &genderChoice);
    // Keeps the rows that match `text`; false when none does (the list hides).
    bool SearchMemberGrid(const QString &text);
    // Places the list under `cell` (in the parent's coordinates) and shows it.
    void ShowMemberGrid(const QRect &cell);
    void HideMemberGrid();
    // `row` counts the rows shown, from 0; -1 for none.
    void HighlightMemberRow(int row);
    void ClearMemberRowColours();
    int HighlightedRow() const { return FHighlighted; }
    // The member of a shown row, or none.
    s_member_data_ptr MemberAt(int row) const;
    int ShownRowCount() const { return int(FShown.size()); }
    int MemberCount() const { return int(FMembers.size()); }
    QString SearchText() const { return FSearchText; }
    int DefaultRowHeight = 30;
    // Makes the search keys of the members filled in, in slices of this
    // thread's time.
    TimeSlicer *const KeyMaker;

  signals:
    void MemberPicked(int row);

  protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

  private:
    QList<s_member_data_ptr> FMembers; // the members filled in, in order
    MemberPickSearch FSearch;          // their search keys
    QList<int> FShown;                 // the positions in FMembers of the rows shown, in order
    class Rows;
    Rows *FRows;
    int FHighlighted = -1;
    QString FSearchText;
    // FShown holds the matches of FSearchText among FMembers.
    bool FSearched = false;
};

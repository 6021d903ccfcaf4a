#pragma once

// The result side of the photo-finish import screen: the grid that shows the
// race one lane a row (row 0 is the title row), what may be edited on each
// page and what an edit does to the lane records, the member suggestion list
// under the Athlete cell, the personal-best and record marks with their
// letters, and the click that confirms or withdraws a record.

#include "racefiles/CSVGatedStore.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class THVStringGrid;
class TImportGridDelegate;
class TvlmImportForm;
class QLineEdit;

class TImportResultGrid : public QWidget
{
    Q_OBJECT

  public:
    enum TColumn { ColLane = 0, ColTime = 1, ColAthlete = 2, ColStatus = 3, ColExtra = 4 };

    TImportResultGrid(TvlmImportForm *form, QWidget *parent);

    void RefreshRaceGrid();
    // The lane text of a lane record (1 to 19); the membership number is
    // taken from the member store when it knows the GUID.
    QString GetAthleteText(int k);
    bool RaceGridCanEditCell(int row, int col) const;
    QString RaceGridGetEditMask(int row, int col) const;
    QString RaceGridGetEditText(int row, int col) const;
    void RaceGridEditCellDone(int row, int col);
    void RaceGridClickCell(int row, int col);
    // Fills the lane's member fields from the member store; false (fields
    // left empty) when nothing matches.
    bool LookupMember(s_csv_gated_row &lane, const QString &text);

    void FillMemberList();
    void FilterMemberList(const QString &typed);
    void ShowMemberList(int row);
    void HideMemberList();
    QString PickMember(int row);
    void HighlightMemberRow(int row);
    void ClearMemberHighlight();
    void MemberGridClickCell(int row, int col);
    // Tab, Enter, Up and Down while the suggestion list shows; true when taken.
    bool FormKeyDown(int key);

    // The lane record of a data row by its Lane cell; 0 when none.
    int LaneRecordOfRow(int row) const;
    // Ends an open edit (committing the editor's text).
    void EndEdit();
    bool Editing() const;
    // The open editor of the grid, if any.
    QWidget *OpenEditor() const;
    // Rows that show a lane (the title row excluded).
    int DataRows() const;
    // Sets up the grid's rows for the start-line lanes: header plus `lanes`
    // rows, silver below the start lane on the Start Line page.
    void SetLaneRows(int lanes, int startLane, bool startLinePage);
    void SetAthleteColumnWidth();

    THVStringGrid *RaceGrid = nullptr;
    THVStringGrid *MemberGrid = nullptr;
    TImportGridDelegate *Delegate = nullptr;

    QString PickedMemberText;
    bool MemberPicked = false;
    bool AdvanceAfterPick = false;
    bool MemberFilterBusy = false;
    int HighlightedMemberRow = 0;
    int EditRow = -1;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    s_csv_gated_row *laneRecord(int k);
    void refreshMarks();
    void setRowColour(int row, const QColor &colour);
    TvlmImportForm *Form;
};

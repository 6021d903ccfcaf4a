#pragma once

// The points window: club teams scored from saved races (see PointsTeams),
// shown grouped by race and club (Team view) or by race and age/gender
// (Age/Gender view), with each club's totals per race and for the day. It
// only reads the races; the export and the print write the two grids side
// by side as one flat sheet.

#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "savedevents/PointsTeams.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class TClickImage;
class THVStringGrid;
class TWindowShell;

class TvlmDrovoraPointsForm : public QDialog
{
    Q_OBJECT
  public:
    explicit TvlmDrovoraPointsForm(QWidget *owner = nullptr);
    ~TvlmDrovoraPointsForm() override;

    void ShowPointsForRaces(const QList<RaceInfoRef> &races);
    void ShowPointsForRace(const RaceInfoRef &race);
    // Rebuilds both views and the totals; shows the window (modal) when it is not shown yet.
    void RefreshPoints();
    void BuildPointsGrid(THVStringGrid *grid, PointsTeams::View view);
    void BuildTeamTotals(const QList<PointsTeams::TeamRow> &teamViewRows);
    // The shown view and the totals side by side in SaveGrid.
    void FillSaveGrid();

    void FormShow();
    void ComboBoxTeamMembersChange();
    void ComboBoxTotalTeamsChange();
    void RadioButtonSortClick();
    void ButtonExportClick();
    void ButtonPrintClick();
    // A header click: the rows of every group sorted on that column (the
    // same column again turns the direction), beyond-total rows last.
    void PointsGridSortClick(THVStringGrid *grid, int col);
    void SortWithinGroups(THVStringGrid *grid, int col, bool ascending);

    // "Team Size for Points" and "Total Teams for Points", held to 1 .. 20.
    static int TeamSize();
    static int TotalTeams();
    // A team row marked beyond Total Teams (drawn grey, last in its group, not totalled).
    static bool IsBeyondTotal(const THVStringGrid *grid, int row);

    QList<RaceInfoRef> RaceList;
    QLabel *LabelTitle = nullptr;
    QLabel *LabelNoData = nullptr;
    QLabel *LabelTeamSize = nullptr;
    QComboBox *ComboBoxTeamMembers = nullptr;
    QLabel *LabelTotalTeams = nullptr;
    QComboBox *ComboBoxTotalTeams = nullptr;
    QLabel *LabelSorting = nullptr;
    QRadioButton *RadioButtonSortAG = nullptr;
    QRadioButton *RadioButtonSortTeam = nullptr;
    QLabel *LabelPointsSummary = nullptr;
    QPushButton *ButtonExport = nullptr;
    QPushButton *ButtonPrint = nullptr;
    THVStringGrid *PointsGrid = nullptr;  // Team view
    THVStringGrid *PointsGrid2 = nullptr; // Age/Gender view
    THVStringGrid *SummaryGrid = nullptr; // totals
    THVStringGrid *SaveGrid = nullptr;    // hidden: what export and print write
    QPushButton *ButtonCollapseAll = nullptr;
    QPushButton *ButtonExpandAll = nullptr;
    QPushButton *ButtonCollapseAll2 = nullptr;
    QPushButton *ButtonExpandAll2 = nullptr;
    QPushButton *ButtonCollapseAllTotal = nullptr;
    QPushButton *ButtonExpandAllTotal = nullptr;
    TClickImage *ButtonMinimize = nullptr;
    TClickImage *ButtonMaximize = nullptr;
    TClickImage *ButtonClose = nullptr;
    TWindowShell *Shell = nullptr;

  protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

  private:
    void selectStored(QComboBox *box, int stored, int fallbackIndex);
    void setDataShown(bool shown);
    void placeGroupButtons(THVStringGrid *grid, QPushButton *collapse, QPushButton *expand);
    int m_teamRows = 0;
};

extern TvlmDrovoraPointsForm *vlmDrovoraPointsForm;

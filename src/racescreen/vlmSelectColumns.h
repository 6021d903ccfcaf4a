#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

class THVStringGrid;
class TClickImage;

// The column choice of the race grids: which columns of the race grid are
// shown per race type, and which of the first consolidated columns. It also
// keeps the race grid's column names for every race type, which the race
// grids and the saved-events screen share. Every click is stored at once;
// there is no cancel.
class TvlmSelectColumnsForm : public QDialog
{
    Q_OBJECT
  public:
    static constexpr int RaceColumnCount = 30;
    static constexpr int ConsolidatedColumnCount = 12;
    static constexpr int SettingColumnLimit = 50; // the stored flags cover columns 0 to 49
    enum Tab { TabRace = 0, TabConsolidated = 1 };

    explicit TvlmSelectColumnsForm(QWidget *owner = nullptr);
    ~TvlmSelectColumnsForm() override;

    // Shown modally on a tab for a race type.
    void ShowRaceColumns(int raceType);
    void ShowCurrentRaceColumns();
    void ShowConsolidatedColumns();

    // The stored choice; the dialog need not be open.
    static bool IsColumnVisible(int raceType, int column);
    static bool IsCurrentColumnVisible(int column);

    // The column names of a race type (gated types share one table, the
    // others the second), whether the user may hide a column, and the names
    // of the consolidated list. Empty for a column that is not used.
    static bool IsGatedTable(int raceType);
    static QString ColumnName(int raceType, int column);
    static bool IsColumnOffered(int raceType, int column);
    static QString ConsolidatedColumnName(int index);

    // Sets the tab and race type and fills the list without showing the
    // dialog; the Show operations do this first.
    void Prepare(Tab tab, int raceType);
    void FillColumnList();
    // A click in the list grid (row below the heading, column 2 flips).
    void ColumnListClickCell(int row, int col);

    THVStringGrid *ColumnList() const { return FColumnList; }
    int ShownRaceType() const { return FRaceType; }
    Tab ShownTab() const { return FTab; }

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    THVStringGrid *FColumnList = nullptr;
    TClickImage *ButtonFinish = nullptr;
    TClickImage *ButtonSystemClose = nullptr;
    Tab FTab = TabRace;
    int FRaceType = 0;
    bool FMoving = false;
    QPoint FMoveOffset;
};

extern TvlmSelectColumnsForm *vlmSelectColumnsForm;

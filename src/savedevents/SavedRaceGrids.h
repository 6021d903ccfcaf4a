#pragma once

// The grid area of the saved-events screen: the shown race's grid with its
// source filter strip above it, or the missing-entries grid.

#include "savedevents/SavedRaceGridModels.h"

#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QTabBar;
class QTableView;
class SavedConsolidatedModel;
class RaceSourceStrip;
class TSavedRaceGridView;
class TSavedSummaryGrid;

class TSavedRaceGrids : public QWidget
{
    Q_OBJECT
  public:
    // Captions of the source filter entries: all sources, the finish, CP1 .. CP10.
    static const QStringList SourceFilterNames;

    explicit TSavedRaceGrids(QWidget *owner);

    void ShowRaceGrid();
    // The consolidated grid in place of the race grid.
    void ShowConsolidatedGrid();
    // Widths: the chosen fixed columns at `fixedWidths`, the time and split
    // columns expanded or collapsed.
    void ApplyConsolidatedWidths(const std::array<int, 12> &fixedWidths);
    void ShowMissingEntries(const QList<s_missing_entry> &rows);
    // No grid at all.
    void HideGrids();
    // The summary grid in place of the others.
    void ShowSummaryGrid();
    // Entries up to "CP<highest>" shown, with their captions laid out again.
    void RefreshSourceFilterCaptions(int highestSource);
    // The filter strip's ticks into the grid's row filter.
    void ReadSourceFilter();

    QLabel *LabelLayout = nullptr;
    QTabBar *LayoutTabs = nullptr;
    QCheckBox *CheckBoxUseFirstFinishForPlaces = nullptr;
    QTableView *RaceGridConsolidated = nullptr;
    SavedConsolidatedModel *ConsolidatedModel = nullptr;
    QLabel *LabelSourceTabs = nullptr;
    RaceSourceStrip *PanelSource = nullptr;
    SavedRaceGridProxy *RaceModel = nullptr;
    TSavedRaceGridView *RaceGrid = nullptr;
    QTableView *RaceGridMissing = nullptr;
    // An edit of the missing-entries grid ends with Enter or Tab (move on)
    // or Shift+Tab (move back).
    std::function<void(bool advance, bool backwards)> MissingEditKey;
    SavedMissingModel *MissingModel = nullptr;
    // The day's summaries (race-list entries 1 to 3).
    TSavedSummaryGrid *RaceGridSummary = nullptr;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    std::array<int, 12> m_fixedWidths{{95, 95, 95, 75, 200, 85, 85, 110, 75, 75, 85, 65}};

  signals:
    // A source filter entry changed.
    void SourceFilterChanged();
    // The layout tab chosen by the user (0 list, 1 consolidated).
    void LayoutChosen(int tab);
    void UseFirstFinishClicked();
    // A race id of the missing-entries grid was clicked.
    void MissingRaceClicked(int row);
};

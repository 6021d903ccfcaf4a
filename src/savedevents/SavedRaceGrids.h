#pragma once

// The grid area of the saved-events screen: the shown race's grid with its
// source filter strip above it, or the missing-entries grid.

#include "savedevents/SavedRaceGridModels.h"

#include <QWidget>

class QLabel;
class QTableView;
class RaceSourceStrip;
class TSavedRaceGridView;

class TSavedRaceGrids : public QWidget
{
    Q_OBJECT
  public:
    // Captions of the source filter entries: all sources, the finish, CP1 .. CP10.
    static const QStringList SourceFilterNames;

    explicit TSavedRaceGrids(QWidget *owner);

    void ShowRaceGrid();
    void ShowMissingEntries(const QList<s_missing_entry> &rows);
    // Neither grid (the summaries of the day).
    void HideGrids();
    // Entries up to "CP<highest>" shown, with their captions laid out again.
    void RefreshSourceFilterCaptions(int highestSource);
    // The filter strip's ticks into the grid's row filter.
    void ReadSourceFilter();

    QLabel *LabelSourceTabs = nullptr;
    RaceSourceStrip *PanelSource = nullptr;
    SavedRaceGridProxy *RaceModel = nullptr;
    TSavedRaceGridView *RaceGrid = nullptr;
    QTableView *RaceGridMissing = nullptr;
    SavedMissingModel *MissingModel = nullptr;

  signals:
    // A source filter entry changed.
    void SourceFilterChanged();
};

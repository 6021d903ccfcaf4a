#pragma once

// The grid area of the saved-events screen: the shown race's grid and the
// missing-entries grid, one of them at a time.

#include "savedevents/SavedRaceGridModels.h"

#include <QWidget>

class QTableView;

class TSavedRaceGrids : public QWidget
{
    Q_OBJECT
  public:
    explicit TSavedRaceGrids(QWidget *owner);

    void ShowRaceGrid(const TriggerList &records);
    void ShowMissingEntries(const QList<s_missing_entry> &rows);
    // Neither grid (the summaries of the day).
    void HideGrids();

    QTableView *RaceGrid = nullptr;
    QTableView *RaceGridMissing = nullptr;
    SavedRaceGridModel *RaceModel = nullptr;
    SavedMissingModel *MissingModel = nullptr;
};

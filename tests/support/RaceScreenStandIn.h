#pragma once

#include "race/RaceEngine.h"

#include <QList>

// The race screen as the race engine sees it, without widgets: it counts
// what the engine asks of it.
class CountingRaceScreen : public IRaceScreen
{
  public:
    bool shown = true; // what IsRaceScreenShown answers
    int gridShows = 0;
    int gridRebuilds = 0;
    int inOutRefreshes = 0;
    QList<int> clockResets; // slots whose clock was reset, in order
    int clocksRunning = -1; // the last running state told; -1 none
    int unitSyncs = 0;
    void ShowRaceGrid() override { ++gridShows; }
    void UpdateStadiumGrid() override {}
    void RefreshInOutWindow() override { ++inOutRefreshes; }
    void ResetRaceClock(int slot) override { clockResets << slot; }
    void ShowRaceClocksRunning(bool running) override { clocksRunning = running ? 1 : 0; }
    void StartUnitSync() override { ++unitSyncs; }
    bool IsRaceScreenShown() const override { return shown; }
    void UpdateRaceCaption() override {}
    void ShowRaceInfoTitle() override {}
    void SetSaveNeeded(int) override {}
    bool WriteRecoveryFile() override { return true; }
    void PublishVideoRaceTime() override {}
    QString GetShortRaceId() const override { return {}; }
    void AddStatistic(const QString &) override {}
    void AddRaceStartStatistic(const QString &, quint8) override {}
    void RunAfterReceiveTick(std::function<void()> work) override { work(); }
    void ClearRaceGridMembers() override {}
    void RebuildRaceGrid() override { ++gridRebuilds; }
};

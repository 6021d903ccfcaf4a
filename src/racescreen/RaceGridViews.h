#pragma once

#include <QObject>

#include "race/RaceData.h"

class QByteArray;
class RaceGridModel;
class RaceSourceStrip;
class TRaceEngine;
class TvlmRaceGridView;

// What the race grid needs of the race screen.
class RaceGridViewsHost
{
  public:
    virtual ~RaceGridViewsHost() = default;
    // The grid view, made with the screen as its parent.
    virtual TvlmRaceGridView *MakeRaceGridView() = 0;
    // The rows the grid shows.
    virtual RaceGridModel *ShownGrid() = 0;
    // The source filter's boxes; none before the screen is made.
    virtual RaceSourceStrip *SourceFilterStrip() = 0;
    virtual bool ConsolidatedShown() const = 0;
    virtual void BuildConsolidatedGrid() = 0;
    virtual void RefreshMemberStatusWindow() = 0;
    // Marks a shown record's member as raced (or waits for the statuses'
    // pass that is due, which then marks it).
    virtual void MarkRecordsMember(const TriggerRef &record) = 0;
};

// The race screen's race grid: the view made on first use with its layout,
// source filter, column choice and athlete edit, and the rows it shows of
// the CURRENT race (lanes of a gated race, one row per record otherwise).
class RaceGridViews : public QObject
{
  public:
    RaceGridViews(TRaceEngine &engine, RaceGridViewsHost &host, QObject *parent);

    // The grid the screen shows, made on first use; it owns its editing,
    // dragging, hints and member list.
    TvlmRaceGridView *RaceGridView();
    // The race grid when it is shown, else none.
    TvlmRaceGridView *GetVisibleRaceGrid() const;
    // The view went with the screen.
    void ForgetRaceGridView() { m_raceGridView = nullptr; }
    void LayoutRaceGrid();
    void FilterRaceGridRows();
    void ApplyColumnSelection();
    void ButtonSelectColumnsClick();
    void EditFirstUnnamedRow();
    // A desktop reader's tag names the member of an open athlete edit; false
    // when no such edit is open.
    bool TakeSerialTagForEdit(const QByteArray &tag);

    // The rows: the lanes of a gated race, then its records.
    void ShowRaceGrid();
    void RebuildRaceGrid();
    // A record joins its member group, the grid and its member's status.
    void ShowTimeRecord(const TriggerRef &record);
    void AddTimeRecordToGrid(const TriggerRef &record);
    void RemoveTimeRecordFromGrid(const TriggerRef &record);
    // The flashing arrow beside a record that holds a record mark, when the
    // grid shows it and its record column.
    void MarkNewRecord(const s_RFID_trigger_data &record);

  private:
    TRaceEngine &m_engine;
    RaceGridViewsHost &m_host;
    TvlmRaceGridView *m_raceGridView = nullptr;
};

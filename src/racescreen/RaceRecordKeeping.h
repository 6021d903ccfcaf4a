#pragma once

#include "race/RaceData.h"
#include "race/RaceRecords.h"
#include "race/RaceRecountSteps.h"

#include <QObject>
#include <QString>

#include <memory>

class RaceGridModel;
class TRaceEngine;
struct s_member_data;

// What the race screen's record keeping needs of the screen.
class RaceRecordKeepingHost
{
  public:
    virtual ~RaceRecordKeepingHost() = default;
    // The event chosen in the event box; empty for none.
    virtual QString EventBoxName() const = 0;
    // The race grid's rows follow the source filter; the consolidated lap
    // view, when it shows, is built again.
    virtual void FilterRaceGridRows() = 0;
    virtual bool ConsolidatedShown() const = 0;
    virtual void BuildConsolidatedGrid() = 0;
    virtual void SetSaveNeeded() = 0;
    // A record joins the CURRENT race whether or not it still runs, with a
    // key of its own.
    virtual void ForceIntoCurrentRace(const TriggerRef &record) = 0;
    virtual void UpdateMemberLastTime(const TriggerRef &record) = 0;
    virtual void RemoveTimeRecordFromGrid(const TriggerRef &record) = 0;
    virtual void RebuildRaceGrid() = 0;
    // A record that has just become a centre record: its arrow flashes.
    virtual void MarkNewRecord(const s_RFID_trigger_data &record) = 0;
};

// The race screen's side of its time records: what the rules of the race's
// records (race/RaceRecords, owned by the engine) take from the settings,
// the event setup, the results service and the race grid (event, location,
// category, wave time, lane firsts, result marks), and the editing the time
// menu offers: the CURRENT race's records deleted, given a status, timed or
// timed again. The members kept from before forward to the race's records.
class RaceRecordKeeping : public QObject, public RaceRecordHooks
{
  public:
    RaceRecordKeeping(RaceRecordKeepingHost &host, TRaceEngine &engine, RaceGridModel &grid, QObject *parent);

    // ---- Laps, wave times and places ---------------------------------------
    void RecalculateTimes();
    // Laps, latest times, places and marks of the CURRENT race recounted as
    // a whole from the wave times its records hold (events, categories and
    // wave times stay as they were set).
    void RecountPlaces();
    // The same recount in steps, for a race too big for one turn: the steps
    // put in the results (PlaceMarks for each record), then PlacesRecounted.
    std::unique_ptr<RaceRecountSteps> RecountPlacesInSteps() const;
    void PlacesRecounted();
    void PrepareTimeRecord(const TriggerRef &record, const TriggerList &list);
    void AssignAllEventGuids();
    void AssignEventGuid(s_RFID_trigger_data &record);
    void AssignAllCategories();
    void AssignCategory(s_RFID_trigger_data &record);
    void CalculateAllLapTimes();
    void CalculateLapTimes(s_RFID_trigger_data &record);
    void NumberLap(s_RFID_trigger_data &record, const TriggerList &list);
    void CountAllPlaces(TriggerList &list);
    void CountPlaces(s_RFID_trigger_data &record, const TriggerList &list);
    bool IsSinglePackEvent() const;
    bool IsLapAndWaveMode() const;
    QString GetEventName(const s_RFID_trigger_data &record) const;

    // ---- Editing -----------------------------------------------------------
    bool DeleteTimeRecord(const TriggerRef &record);
    // The time menu's operations for a member; `record` may be none (the
    // member has no time yet). Return the record they changed, or none.
    TriggerRef SetTimeStatus(const TriggerRef &record, const s_member_data &member, quint32 source, quint32 lap,
                             const QString &status);
    TriggerRef AddTimeForMember(const TriggerRef &record, const s_member_data &member, quint32 source, quint32 lap,
                                quint32 time);
    bool EditTime(const TriggerRef &record, quint32 time);

    // ---- What the rules of the race's records take from the screen ---------
    PlaceRules placeRules() const override;
    bool placesLaneFirstsOnly() const override;
    TriggerList laneFirsts() const override;
    void setWaveTime(s_RFID_trigger_data &record) override { CalculateLapTimes(record); }
    bool waveTimesRecordByRecord() const override { return IsLapAndWaveMode(); }
    void assignEvent(s_RFID_trigger_data &record) override { AssignEventGuid(record); }
    void assignCategory(s_RFID_trigger_data &record) override { AssignCategory(record); }
    void setMarks(s_RFID_trigger_data &record) override { PlaceMarks(record); }

  private:
    TriggerRef NewMemberRecord(const s_member_data &member, quint32 source, quint32 lap);
    bool HasCurrentRaceFor(const QString &what);
    void PlaceMarks(s_RFID_trigger_data &record);

    RaceRecordKeepingHost &m_host;
    TRaceEngine &m_engine;
    RaceGridModel &m_grid;
};

#pragma once

// The records of one race and the rules they are kept by: each record's
// event and category, lap and lap time, wave time, its member's latest time,
// the five places and the result marks; set as a record joins, kept right
// through every edit, move and delete, or recounted for the whole race. The
// race screen keeps its CURRENT and NEXT lists here and the saved-events
// screen the race it shows, so both place by the same code. What the rules
// need of settings, members and the results service comes in through
// RaceRecordHooks, which each screen fills.

#include <functional>

#include "race/RaceData.h"
#include "race/RacePlaceIndex.h"
#include "race/RaceTimes.h"

// What a screen gives the rules of its race's records. Where the race screen
// and the saved-events screen differ, they differ here.
class RaceRecordHooks
{
  public:
    virtual ~RaceRecordHooks() = default;
    // What the place count compares (the race screen: all laps in the gated
    // types and Meet Manager races; a saved race: by lap).
    virtual PlaceRules placeRules() const = 0;
    // The lane races place the first time of each lane only, against the
    // other lanes' first times; the other records are not placed.
    virtual bool placesLaneFirstsOnly() const { return false; }
    virtual TriggerList laneFirsts() const { return {}; }
    // Sets a record's wave time from its race time: the race screen from the
    // settings' wave starts (or, timed by lap and wave, the member's first lap
    // on its grid), a saved race from its own wave starts or the day's
    // handicap starts.
    virtual void setWaveTime(s_RFID_trigger_data &record) = 0;
    // A saved race timed by lap and wave reads a record's start off its lap:
    // its wave time is set once the lap is numbered. The race screen sets it
    // before.
    virtual bool waveTimeAfterLap() const { return false; }
    // The race screen timed by lap and wave reads wave starts off its grid's
    // first laps: a recount numbers laps and wave times record by record.
    virtual bool waveTimesRecordByRecord() const { return false; }
    // A record's event (with its location) and category; a saved race keeps
    // the ones it holds.
    virtual void assignEvent(s_RFID_trigger_data &) {}
    virtual void assignCategory(s_RFID_trigger_data &) {}
    // Personal-best and record marks of a record whose places were counted.
    virtual void setMarks(s_RFID_trigger_data &) {}
};

class RaceRecords
{
  public:
    // `indexed`: a record is placed as it joins from an index kept per group
    // (the race screen's CURRENT race); otherwise by a walk over the list.
    RaceRecords(TriggerList &list, bool indexed);
    RaceRecords(const RaceRecords &) = delete;
    RaceRecords &operator=(const RaceRecords &) = delete;

    TriggerList &list() { return m_list; }
    const TriggerList &list() const { return m_list; }

    // ---- The place index -----------------------------------------------------
    // As it stands; tests and the debug checks read it.
    RacePlaceIndex &index() { return m_index; }
    // Filed again as a whole when the list changed behind its back.
    RacePlaceIndex &syncedIndex(const PlaceRules &rules);
    // The index to place `record` by as it joins; none when the list is
    // walked instead (a list kept without one, the lane races, a listed
    // record, or an index not filed from the list as it stands).
    const RacePlaceIndex *indexFor(const s_RFID_trigger_data &record, const PlaceRules &rules,
                                   bool laneFirstsOnly) const;
    // The list changed as a whole (loaded, recovered, advanced, recounted).
    void invalidate();

    // ---- Records joining, edited, leaving -----------------------------------
    bool contains(const TriggerRef &record, const PlaceRules &rules);
    // Every change of a listed record's fields goes through here. A record
    // given to another member leaves its old member's latest time.
    void edit(const TriggerRef &record, const std::function<void(s_RFID_trigger_data &)> &change);
    // `record` joins the end of the list (its row and fields already set).
    void append(const TriggerRef &record);
    // Leaves the list: the rows behind it move up, and the member's other
    // records lose its time as their latest.
    bool remove(const TriggerRef &record, const PlaceRules &rules);
    // The record's latest time and that of its member's other records. Kept
    // by an index, the member's records that are not its latest take theirs
    // at settleLatestTimes() (the places read only the latest records').
    void updateMemberLastTime(s_RFID_trigger_data &record, const PlaceRules &rules);
    // Every record holds its member's latest time.
    void settleLatestTimes();

    // ---- The rules --------------------------------------------------------------
    // A record about to join (or listed and coming back with other details):
    // event, category, wave time, lap and lap time, places and marks.
    void prepare(s_RFID_trigger_data &record, RaceRecordHooks &hooks);
    void assignEvents(RaceRecordHooks &hooks);
    void assignCategories(RaceRecordHooks &hooks);
    void setWaveTimes(RaceRecordHooks &hooks);
    // Lap and lap time (wave time with it) of one record against the list.
    void numberLap(s_RFID_trigger_data &record, RaceRecordHooks &hooks);
    // The five places of one record against the list, and its marks.
    void countPlaces(s_RFID_trigger_data &record, RaceRecordHooks &hooks);
    void countAllPlaces(RaceRecordHooks &hooks);
    // The whole race recounted: laps, wave times (kept as they stand with
    // `keepWaveTimes`), latest times, places and marks. Events and categories
    // stay as they were set.
    void recount(RaceRecordHooks &hooks, bool keepWaveTimes = false);

  private:
    void memberLeft(const TriggerRef &record, const QString &id, const QString &athlete);
    void numberLapOnly(s_RFID_trigger_data &record, const RaceRecordHooks &hooks);
    void setWaveTimeAfterLap(s_RFID_trigger_data &record, RaceRecordHooks &hooks);
    void placeLaneFirsts(s_RFID_trigger_data &record, const TriggerList &firsts, RaceRecordHooks &hooks);

    TriggerList &m_list;
    const bool m_indexed;
    RacePlaceIndex m_index;
};

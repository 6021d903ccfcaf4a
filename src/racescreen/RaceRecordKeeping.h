#pragma once

#include "race/RaceData.h"

#include <QObject>
#include <QString>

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

// The rules the race screen keeps its time records by, and their editing:
// each record's event, location, category, lap, lap and wave times, places
// and result marks, set as it arrives or again for the whole race; and the
// CURRENT race's records deleted, given a status, timed or timed again.
class RaceRecordKeeping : public QObject
{
  public:
    RaceRecordKeeping(RaceRecordKeepingHost &host, TRaceEngine &engine, RaceGridModel &grid, QObject *parent);

    // ---- Laps, wave times and places ---------------------------------------
    void RecalculateTimes();
    // Laps, latest times, places and marks of the CURRENT race recounted as
    // a whole from the wave times its records hold (events, categories and
    // wave times stay as they were set).
    void RecountPlaces();
    void PrepareTimeRecord(const TriggerRef &record, const TriggerList &list);
    void AssignAllEventGuids();
    void AssignEventGuid(s_RFID_trigger_data &record);
    void AssignAllCategories();
    void AssignCategory(s_RFID_trigger_data &record);
    void CalculateAllLapTimes();
    void CalculateLapTimes(s_RFID_trigger_data &record);
    void NumberAllLaps(TriggerList &list);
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

  private:
    // Laps, wave times, latest times, places and marks of every record of a
    // list, recounted from its race times.
    void RecountResults(TriggerList &list);
    TriggerRef NewMemberRecord(const s_member_data &member, quint32 source, quint32 lap);
    bool HasCurrentRaceFor(const QString &what);
    void PlaceMarks(s_RFID_trigger_data &record);
    // The same with today's date given: a whole race's marks read the
    // system's time zone once, not once a record.
    void PlaceMarks(s_RFID_trigger_data &record, const QString &today);
    static QString TodayText();

    RaceRecordKeepingHost &m_host;
    TRaceEngine &m_engine;
    RaceGridModel &m_grid;
};

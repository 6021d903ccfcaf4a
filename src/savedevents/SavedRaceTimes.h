#pragma once

// Recalculation of a saved race, without widgets: each record's wave time,
// lap and lap time, the member's latest time, the five places, the
// personal-best and record marks, and the final places of the consolidated
// view. Laps and places follow the race engine's rules (race/RaceTimes), so
// a saved race is placed as it was placed live.

#include "race/RaceData.h"
#include "race/RaceRecords.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

// What the recalculation needs of the screen that shows the race.
struct s_saved_race_calc
{
    // Sprints and Lanes races: one grid row per lane, only a lane's first
    // time is placed.
    bool laneLayout = false;
    // The race was saved with lap and wave times: a member's times run from
    // their first lap.
    bool lapAndWave = false;
    // Lane layout: the first time of each lane, in lane order.
    TriggerList laneFirsts;
    // Wave start times by wave number; empty when none are set up.
    QHash<quint32, quint32> waveStarts;
    // Without either: the member's handicap start from the results
    // service's results of the day, when it has one for the record.
    std::function<std::optional<quint32>(const s_RFID_trigger_data &)> handicapStart;
    // The race's day, for the personal-best and record tests.
    QDate day;
};

// Race types shown with one row per lane (Sprints and Lanes, not Split Sprints).
bool IsLaneLayoutType(int raceType);

// The wave time of one record from its race time. Times never run backwards:
// a start after the passing gives 0.
void CalculateSavedWaveTime(s_RFID_trigger_data &record, const TriggerList &list, const s_saved_race_calc &calc);

// What the rules of a race's records (race/RaceRecords) take from a saved
// race: its own wave starts (or the day's handicap starts), places by lap,
// the lane layout's firsts, and the marks of the race's day.
class SavedRecordHooks : public RaceRecordHooks
{
  public:
    SavedRecordHooks(const TriggerList &list, const s_saved_race_calc &calc) : m_list(list), m_calc(calc) {}
    PlaceRules placeRules() const override { return PlaceRules{false}; }
    bool placesLaneFirstsOnly() const override { return m_calc.laneLayout; }
    TriggerList laneFirsts() const override { return m_calc.laneFirsts; }
    void setWaveTime(s_RFID_trigger_data &record) override { CalculateSavedWaveTime(record, m_list, m_calc); }
    bool waveTimeAfterLap() const override { return true; }
    void setMarks(s_RFID_trigger_data &record) override;

  private:
    const TriggerList &m_list;
    const s_saved_race_calc &m_calc;
};

// Laps, wave times, latest times, the five places and the marks of every
// record, recounted as the race screen recounts them.
void CalculateSavedLapsAndPlaces(TriggerList &list, const s_saved_race_calc &calc);

// One record that is about to join `list`: its lap, times, places and marks
// against the list, and its consolidated column (less 12).
void RecalculateSavedRecord(s_RFID_trigger_data &record, RaceRecords &records, const s_saved_race_calc &calc,
                            int highestSource);

// A race file keeps no location: a record without one takes the location
// its event has on the race's day (the day's event list from the results
// service), as the race screen gave it, so that its personal best is the
// one the service keeps there.
void AssignSavedLocation(s_RFID_trigger_data &record, const QDate &day);

// The personal-best and record marks of a placed (or, in the list layout,
// any) record. A record mark the user validated stays while the test passes.
void CalculateSavedMarks(s_RFID_trigger_data &record, const QDate &day);

// The highest source number among the records (0 when none).
int HighestSourceOf(const TriggerList &list);
// The consolidated grid's column of a passing: with n checkpoints a lap has
// the points CP1 .. CPn, Finish, each a time column followed by a split.
int ConsolidatedLapColumn(quint32 source, quint32 lap, int highestSource);

// Final places of the consolidated view. Each row is one member's passings
// by lap column (slot k is column 12 + 2k; null where none). `chosenSlot` is
// the slot the places are read from (-1: none). The records of the chosen
// slot get their final course and category places; the texts are those of
// the grid's columns 0 to 2.
struct s_final_place_texts
{
    QString course;
    QString category;
    QString outright;
};
QList<s_final_place_texts> CalculateFinalPlacesOf(const QList<TriggerList> &rows, int chosenSlot);

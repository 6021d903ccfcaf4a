// Laps, wave times and places of the race screen's time records.

#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmPersonalBest.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "race/vlmResultMarks.h"
#include "settings/vlmSettings.h"
#include "web/vlmWeb.h"

namespace {
// Works out the event, location, category, lap, wave time, places and marks of time records. One
// new record goes through PrepareTimeRecord, while RecalculateTimes takes the same steps over both
// of the engine's time lists and then refreshes the grids. The steps build on each other: the
// event and age choose the location, the wave time is set before the lap is numbered, and places
// and marks come last. Results are written into the shared records themselves, so a step run out
// of order works from the values of an earlier pass.
const QString NoLocationGuid = QStringLiteral("00000000-0000-0000-0000-000000000000");
}

bool TvlmDrovoraForm::IsSinglePackEvent() const
{
    const int t = Engine.RaceType();
    // The race grid hides its lane column for these same three race types.
    return TRegForm->SinglePackEvent && (t == 1 || t == 3 || t == 5);
}

QString TvlmDrovoraForm::GetEventName(const s_RFID_trigger_data &record) const
{
    // A single pack event keeps the event already on each record, so AssignEventGuid writes the
    // same value back. In the other cases every record takes one event name, from the current race
    // slot or the event box.
    if (IsSinglePackEvent())
        return record.event;
    if (UseMeetManagerFile())
        return Engine.RaceSlots[RACE_CURRENT].event_code;
    if (UseRaceList())
        return Engine.RaceSlots[RACE_CURRENT].event_name;
    return EventBoxName;
}

void TvlmDrovoraForm::RecalculateTimes()
{
    AssignAllEventGuids();
    AssignAllCategories();
    NumberAllLaps(Engine.TimeLists[0]);
    NumberAllLaps(Engine.TimeLists[1]);
    // A second pass over the wave times: in lap-and-wave mode they are measured from a lap 1
    // record, which is certain only once all laps are numbered.
    CalculateAllLapTimes();
    CountAllPlaces(Engine.TimeLists[0]);
    CountAllPlaces(Engine.TimeLists[1]);
    // Laps, wave times, events and categories were set again for every record.
    Engine.Places.invalidate();
    m_raceGrid->refreshAll();
    Grids->FilterRaceGridRows();
    if (Consolidated->ConsolidatedShown)
        Consolidated->BuildConsolidatedGrid();
}

void TvlmDrovoraForm::PrepareTimeRecord(const TriggerRef &record, const TriggerList &list)
{
    AssignEventGuid(*record);
    AssignCategory(*record);
    CalculateLapTimes(*record);
    NumberLap(*record, list);
    CountPlaces(*record, list);
    const int checkpoints = std::max<qint32>(TRegForm->RFIDCheckpoints, 0);
    const int position = record->source == 0 ? checkpoints : int(record->source) - 1;
    // Column indexes go up in twos, with a lap's checkpoints first and the local time (source 0)
    // last. With 2 checkpoints, lap 1 gives 0 and 2 for sources 1 and 2 and 4 for the local time;
    // source 1 of lap 2 gives 6.
    record->lapColumn = 2 * ((int(record->lap) - 1) * (checkpoints + 1) + position);
}

void TvlmDrovoraForm::AssignAllEventGuids()
{
    for (const TriggerRef &r : Engine.TimeLists[0])
        AssignEventGuid(*r);
    if (vlmDrovoraRaceInfoScreenForm)
        vlmDrovoraRaceInfoScreenForm->SetRaceTitle();
}

void TvlmDrovoraForm::AssignEventGuid(s_RFID_trigger_data &record)
{
    record.event = GetEventName(record);
    // Reset first, so that a record whose event, age or gender has changed does not keep the
    // location of an earlier match.
    record.locationGuid = NoLocationGuid;
    record.locationName.clear();
    if (!vlmWebForm)
        return;
    // There is no break, so if several events match, the last one in the list sets the location.
    for (const s_event_guids &e : vlmWebForm->Events->TodayEventList)
        if (e.eventType == record.event && e.age == record.age && e.gender == record.gender) {
            record.locationGuid = e.locationGuid;
            record.locationName = e.locationName;
        }
}

void TvlmDrovoraForm::AssignAllCategories()
{
    for (const TriggerRef &r : Engine.TimeLists[0])
        AssignCategory(*r);
}

void TvlmDrovoraForm::AssignCategory(s_RFID_trigger_data &record)
{
    // In a single pack event the record keeps its own category; otherwise the age group replaces
    // it.
    if (!IsSinglePackEvent())
        record.category = record.age;
}

void TvlmDrovoraForm::CalculateAllLapTimes()
{
    for (const TriggerRef &r : Engine.TimeLists[0])
        CalculateLapTimes(*r);
}

void TvlmDrovoraForm::CalculateLapTimes(s_RFID_trigger_data &record)
{
    // Starts from the race time on every call, so recalculating does not take the wave start off
    // twice.
    record.waveTime = record.time;
    if (IsLapAndWaveMode()) {
        // The member's first passing is the wave start. Its own time is
        // measured from it, whether inserted now or recalculated later, and
        // the first passing itself keeps its race time. Members are told
        // apart by the lap key: tags of no member all have an empty GUID.
        for (int row = 0; row < m_raceGrid->rowCount(); ++row) {
            const TriggerRef r = m_raceGrid->object(row, RaceGridModel::ColRecord);
            if (!r || r.get() == &record || r->lap != 1 || !IsSameLapMember(record, *r))
                continue;
            // A passing at or before the wave start gets 0 rather than a difference below zero,
            // and PlaceMarks gives a wave time of 0 no new marks. With a first passing at 20000, a
            // time of 95000 becomes 75000.
            record.waveTime = r->time < record.waveTime ? record.waveTime - r->time : 0;
            break;
        }
        return;
    }
    if (!vlmSettingsForm || !vlmSettingsForm->HasWaveTimes())
        return;
    // Wave number 0 means no wave offset: the wave time stays the race time.
    if (record.waveNo != 0) {
        const quint32 w = vlmSettingsForm->GetWaveTime(int(record.waveNo));
        record.waveTime = w < record.waveTime ? record.waveTime - w : 0;
    }
}

void TvlmDrovoraForm::NumberAllLaps(TriggerList &list)
{
    // In lap-and-wave mode a wave time depends on the laps numbered so far.
    if (IsLapAndWaveMode()) {
        // Goes record by record in list order, as NumberLap sets each wave time just before
        // numbering that lap.
        for (const TriggerRef &r : list)
            NumberLap(*r, list);
        return;
    }
    // Wave times are set for the whole list before its laps are numbered in one call. Sources
    // above 10 are passed over, as in NumberLap.
    for (const TriggerRef &r : list)
        if (r->source <= 10)
            CalculateLapTimes(*r);
    NumberAllLapsIn(list);
}

bool TvlmDrovoraForm::IsLapAndWaveMode() const
{
    // The race grid's row filter hides lap 1 rows on this same condition, written out again there;
    // change both together.
    return TRegForm->RFIDUseLapAndWaveTime && Engine.RaceType() == 3 && !TRegForm->UseRFIDRaceScreenAsCheckpoint;
}

void TvlmDrovoraForm::NumberLap(s_RFID_trigger_data &record, const TriggerList &list)
{
    if (record.source > 10)
        return;
    CalculateLapTimes(record);
    // Without an index for this record and list, the lap is worked out from the list itself.
    if (const RacePlaceIndex *index = Engine.PlaceIndexFor(record, list))
        index->numberLap(record);
    else
        NumberLapIn(record, list);
}


void TvlmDrovoraForm::CountPlaces(s_RFID_trigger_data &record, const TriggerList &list)
{
    // Ungated, this comes down to UseMeetManagerFile(), the same rule CountAllPlaces passes on for
    // a whole list.
    const PlaceRules rules{Engine.IsGated() || UseMeetManagerFile()};
    if (!Engine.IsGated()) {
        if (const RacePlaceIndex *index = Engine.PlaceIndexFor(record, list))
            index->countPlaces(record);
        else
            CountPlacesIn(record, list, rules);
        PlaceMarks(record);
        return;
    }
    // Gated races place each lane's first time only.
    TriggerList firsts;
    bool isFirst = false;
    for (int row = 0; row < m_raceGrid->rowCount(); ++row)
        if (TriggerRef r = m_raceGrid->object(row, RaceGridModel::ColFirstTime)) {
            firsts << r;
            isFirst = isFirst || r.get() == &record;
        }
    // A lane's later times take no place; zeroing all five clears any place held from an earlier
    // count.
    if (!isFirst) {
        record.placeCategory = record.placeActual = record.placeGender = record.placeOverall = record.placeOutright = 0;
        return;
    }
    CountPlacesIn(record, firsts, rules);
    PlaceMarks(record);
}

void TvlmDrovoraForm::CountAllPlaces(TriggerList &list)
{
    if (Engine.IsGated()) {
        // Each call gathers the first times from the grid again, so a gated race's places follow
        // the grid's rows and not this list.
        for (const TriggerRef &r : list)
            CountPlaces(*r, list);
        return;
    }
    CountAllPlacesIn(list, PlaceRules{UseMeetManagerFile()});
    for (const TriggerRef &r : list)
        PlaceMarks(*r);
}

void TvlmDrovoraForm::PlaceMarks(s_RFID_trigger_data &record)
{
    // Only a placed result can be a personal best or a record; one that stops
    // being placed loses its marks, except a record the operator confirmed.
    if (record.status != QLatin1String("OK") || record.waveTime == 0) {
        record.pbMark = pbNone;
        // A mark of 1 is a record the operator confirmed, and 2 is one found but not confirmed; a
        // click on the grid's record cell switches between them.
        if (record.recordMark != 1)
            record.recordMark = 0;
        return;
    }
    const QString timeText = FormatTimeHMS(record.waveTime, record.msDigits != 0);
    const QString event = GetEventName(record);
    if (vlmPersonalBestForm) {
        bool equalled = false;
        const bool best = vlmPersonalBestForm->CheckPB(event, record.locationGuid, record.guid, timeText, equalled);
        // A new best takes precedence over an equalled one. Without the personal best form the
        // mark stays as it was.
        record.pbMark = best ? pbNew : equalled ? pbEqualled : pbNone;
    }
    if (!vlmCentreRecordsForm)
        return;
    const QString date = PlatformClock::now().date().toString(QStringLiteral("dd/MM/yyyy"));
    // A time that still counts as a record keeps a mark of 1 or 2, so recalculating does not undo
    // the operator's choice.
    if (!vlmCentreRecordsForm->CheckRecord(event, record.id, record.age, record.gender, timeText, date))
        record.recordMark = 0;
    else if (record.recordMark == 0)
        record.recordMark = 2; // found here, not yet confirmed by the operator
}

// Laps, wave times and places of the race screen's time records.

#include "racescreen/RaceRecordKeeping.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmPersonalBest.h"
#include "platform/PlatformClock.h"
#include "race/RaceEngine.h"
#include "race/RaceEngineRecords.h"
#include "race/RaceGridModel.h"
#include "race/RaceTimes.h"
#include "race/vlmResultMarks.h"
#include "racescreen/vlmDrovoraRaceInfoScreen.h"
#include "settings/vlmSettings.h"
#include "setup/vlmDrovoraEventSetup.h"
#include "web/vlmWeb.h"

namespace {
const QString NoLocationGuid = QStringLiteral("00000000-0000-0000-0000-000000000000");
}

RaceRecordKeeping::RaceRecordKeeping(RaceRecordKeepingHost &host, TRaceEngine &engine, RaceGridModel &grid,
                                     QObject *parent)
    : QObject(parent), m_host(host), m_engine(engine), m_grid(grid)
{
}

bool RaceRecordKeeping::IsSinglePackEvent() const
{
    const int t = m_engine.RaceType();
    return TRegForm->SinglePackEvent && (t == 1 || t == 3 || t == 5);
}

QString RaceRecordKeeping::GetEventName(const s_RFID_trigger_data &record) const
{
    if (IsSinglePackEvent())
        return record.event;
    if (UseMeetManagerFile())
        return m_engine.RaceSlots[RACE_CURRENT].event_code;
    if (UseRaceList())
        return m_engine.RaceSlots[RACE_CURRENT].event_name;
    return m_host.EventBoxName();
}

void RaceRecordKeeping::RecalculateTimes()
{
    AssignAllEventGuids();
    AssignAllCategories();
    RecountResults(m_engine.TimeLists[0]);
    RecountResults(m_engine.TimeLists[1]);
    // Laps, wave times, latest times, events and categories were set again
    // for every record.
    m_engine.Places.invalidate();
    m_grid.refreshAll();
    m_host.FilterRaceGridRows();
    if (m_host.ConsolidatedShown())
        m_host.BuildConsolidatedGrid();
}

void RaceRecordKeeping::RecountPlaces()
{
    TriggerList &list = m_engine.TimeLists[0];
    RaceRecountRules rules;
    rules.waveTime = [](s_RFID_trigger_data &) {};
    rules.places = m_engine.CurrentPlaceRules();
    rules.countPlaces = !m_engine.IsGated();
    RecountRaceResultsIn(list, rules);
    if (m_engine.IsGated())
        CountAllPlaces(list);
    else {
        const QString today = TodayText();
        for (const TriggerRef &r : list)
            PlaceMarks(*r, today);
    }
    m_engine.Places.invalidate();
    m_grid.refreshAll();
}

void RaceRecordKeeping::RecountResults(TriggerList &list)
{
    if (IsLapAndWaveMode()) {
        // A wave time here is read off the race grid's first laps, record by
        // record as the laps are numbered.
        NumberAllLaps(list);
        UpdateAllMemberLastTimesIn(list);
        CountAllPlaces(list);
        return;
    }
    RaceRecountRules rules;
    rules.waveTime = [this](s_RFID_trigger_data &r) { CalculateLapTimes(r); };
    rules.places = m_engine.CurrentPlaceRules();
    // The lane races place each lane's first time of the grid only.
    rules.countPlaces = !m_engine.IsGated();
    RecountRaceResultsIn(list, rules);
    if (m_engine.IsGated()) {
        CountAllPlaces(list);
        return;
    }
    const QString today = TodayText();
    for (const TriggerRef &r : list)
        PlaceMarks(*r, today);
}

void RaceRecordKeeping::PrepareTimeRecord(const TriggerRef &record, const TriggerList &list)
{
    AssignEventGuid(*record);
    AssignCategory(*record);
    CalculateLapTimes(*record);
    NumberLap(*record, list);
    CountPlaces(*record, list);
    const int checkpoints = std::max<qint32>(TRegForm->RFIDCheckpoints, 0);
    const int position = record->source == 0 ? checkpoints : int(record->source) - 1;
    record->lapColumn = 2 * ((int(record->lap) - 1) * (checkpoints + 1) + position);
}

void RaceRecordKeeping::AssignAllEventGuids()
{
    for (const TriggerRef &r : m_engine.TimeLists[0])
        AssignEventGuid(*r);
    if (vlmDrovoraRaceInfoScreenForm)
        vlmDrovoraRaceInfoScreenForm->SetRaceTitle();
}

void RaceRecordKeeping::AssignEventGuid(s_RFID_trigger_data &record)
{
    // A single pack event runs several events at once: the day's event setup
    // names the one marked active for the runner's age group and gender.
    if (IsSinglePackEvent())
        record.event = vlmDrovoraEventSetupForm
                           ? vlmDrovoraEventSetupForm->GetActiveEventName(record.age, record.gender)
                           : QString();
    else
        record.event = GetEventName(record);
    record.locationGuid = NoLocationGuid;
    record.locationName.clear();
    if (!vlmWebForm)
        return;
    for (const s_event_guids &e : vlmWebForm->Events->TodayEventList)
        if (e.eventType == record.event && e.age == record.age && e.gender == record.gender) {
            record.locationGuid = e.locationGuid;
            record.locationName = e.locationName;
        }
}

void RaceRecordKeeping::AssignAllCategories()
{
    for (const TriggerRef &r : m_engine.TimeLists[0])
        AssignCategory(*r);
}

void RaceRecordKeeping::AssignCategory(s_RFID_trigger_data &record)
{
    // In a single pack event the category is the heat the member is entered
    // in for the record's event.
    if (!IsSinglePackEvent())
        record.category = record.age;
    else
        record.category = vlmDrovoraEventSetupForm
                              ? vlmDrovoraEventSetupForm->GetMemberHeatText(record.guid, record.age, record.gender,
                                                                            record.event)
                              : QString();
}

void RaceRecordKeeping::CalculateAllLapTimes()
{
    for (const TriggerRef &r : m_engine.TimeLists[0])
        CalculateLapTimes(*r);
}

void RaceRecordKeeping::CalculateLapTimes(s_RFID_trigger_data &record)
{
    record.waveTime = record.time;
    if (IsLapAndWaveMode()) {
        // The member's first passing is the wave start. Its own time is
        // measured from it, whether inserted now or recalculated later, and
        // the first passing itself keeps its race time. Members are told
        // apart by the lap key: tags of no member all have an empty GUID.
        for (int row = 0; row < m_grid.rowCount(); ++row) {
            const TriggerRef r = m_grid.object(row, RaceGridModel::ColRecord);
            if (!r || r.get() == &record || r->lap != 1 || !IsSameLapMember(record, *r))
                continue;
            record.waveTime = r->time < record.waveTime ? record.waveTime - r->time : 0;
            break;
        }
        return;
    }
    if (!vlmSettingsForm || !vlmSettingsForm->HasWaveTimes())
        return;
    if (record.waveNo != 0) {
        const quint32 w = vlmSettingsForm->GetWaveTime(int(record.waveNo));
        record.waveTime = w < record.waveTime ? record.waveTime - w : 0;
    }
}

void RaceRecordKeeping::NumberAllLaps(TriggerList &list)
{
    // In lap-and-wave mode a wave time depends on the laps numbered so far.
    if (IsLapAndWaveMode()) {
        for (const TriggerRef &r : list)
            NumberLap(*r, list);
        return;
    }
    for (const TriggerRef &r : list)
        if (r->source <= 10)
            CalculateLapTimes(*r);
    NumberAllLapsIn(list);
}

bool RaceRecordKeeping::IsLapAndWaveMode() const
{
    return TRegForm->RFIDUseLapAndWaveTime && m_engine.RaceType() == 3 && !TRegForm->UseRFIDRaceScreenAsCheckpoint;
}

void RaceRecordKeeping::NumberLap(s_RFID_trigger_data &record, const TriggerList &list)
{
    if (record.source > 10)
        return;
    CalculateLapTimes(record);
    if (const RacePlaceIndex *index = m_engine.PlaceIndexFor(record, list))
        index->numberLap(record);
    else
        NumberLapIn(record, list);
}

void RaceRecordKeeping::CountPlaces(s_RFID_trigger_data &record, const TriggerList &list)
{
    const PlaceRules rules{m_engine.IsGated() || UseMeetManagerFile()};
    if (!m_engine.IsGated()) {
        if (const RacePlaceIndex *index = m_engine.PlaceIndexFor(record, list))
            index->countPlaces(record);
        else
            CountPlacesIn(record, list, rules);
        PlaceMarks(record);
        return;
    }
    // Gated races place each lane's first time only.
    TriggerList firsts;
    bool isFirst = false;
    for (int row = 0; row < m_grid.rowCount(); ++row)
        if (TriggerRef r = m_grid.object(row, RaceGridModel::ColFirstTime)) {
            firsts << r;
            isFirst = isFirst || r.get() == &record;
        }
    if (!isFirst) {
        record.placeCategory = record.placeActual = record.placeGender = record.placeOverall = record.placeOutright = 0;
        return;
    }
    CountPlacesIn(record, firsts, rules);
    PlaceMarks(record);
}

void RaceRecordKeeping::CountAllPlaces(TriggerList &list)
{
    if (m_engine.IsGated()) {
        for (const TriggerRef &r : list)
            CountPlaces(*r, list);
        return;
    }
    CountAllPlacesIn(list, PlaceRules{UseMeetManagerFile()});
    const QString today = TodayText();
    for (const TriggerRef &r : list)
        PlaceMarks(*r, today);
}

QString RaceRecordKeeping::TodayText()
{
    return PlatformClock::now().date().toString(QStringLiteral("dd/MM/yyyy"));
}

void RaceRecordKeeping::PlaceMarks(s_RFID_trigger_data &record)
{
    PlaceMarks(record, TodayText());
}

void RaceRecordKeeping::PlaceMarks(s_RFID_trigger_data &record, const QString &today)
{
    // Only a placed result can be a personal best or a record; one that stops
    // being placed loses its marks, except a record the operator confirmed.
    if (record.status != QLatin1String("OK") || record.waveTime == 0) {
        record.pbMark = pbNone;
        if (record.recordMark != 1)
            record.recordMark = 0;
        return;
    }
    const QString timeText = FormatTimeHMS(record.waveTime, record.msDigits != 0);
    const QString event = GetEventName(record);
    if (vlmPersonalBestForm) {
        bool equalled = false;
        const bool best = vlmPersonalBestForm->CheckPB(event, record.locationGuid, record.guid, timeText, equalled);
        record.pbMark = best ? pbNew : equalled ? pbEqualled : pbNone;
    }
    if (!vlmCentreRecordsForm)
        return;
    if (!vlmCentreRecordsForm->CheckRecord(event, record.id, record.age, record.gender, timeText, today))
        record.recordMark = 0;
    else if (record.recordMark == 0) {
        record.recordMark = 2; // found here, not yet confirmed by the operator
        m_host.MarkNewRecord(record);
    }
}

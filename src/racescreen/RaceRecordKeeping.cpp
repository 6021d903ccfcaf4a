// Laps, wave times and places of the race screen's time records.

#include "racescreen/RaceRecordKeeping.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmPersonalBest.h"
#include "platform/PlatformClock.h"
#include "race/RecordChangeMarks.h"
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

PlaceRules RaceRecordKeeping::placeRules() const
{
    return m_engine.CurrentPlaceRules();
}

bool RaceRecordKeeping::placesLaneFirstsOnly() const
{
    // Gated races place each lane's first time only.
    return m_engine.IsGated();
}

TriggerList RaceRecordKeeping::laneFirsts() const
{
    TriggerList firsts;
    for (int row = 0; row < m_grid.rowCount(); ++row)
        if (TriggerRef r = m_grid.object(row, RaceGridModel::ColFirstTime))
            firsts << r;
    return firsts;
}

void RaceRecordKeeping::RecalculateTimes()
{
    AssignAllEventGuids();
    AssignAllCategories();
    m_engine.Current.recount(*this);
    m_engine.Next.recount(*this);
    m_grid.refreshAll();
    m_host.FilterRaceGridRows();
    if (m_host.ConsolidatedShown())
        m_host.BuildConsolidatedGrid();
}

void RaceRecordKeeping::RecountPlaces()
{
    m_engine.Current.recount(*this, true);
    m_grid.refreshAll();
}

void RaceRecordKeeping::PrepareTimeRecord(const TriggerRef &record, const TriggerList &list)
{
    m_engine.RecordsOf(list).prepare(*record, *this);
    const int checkpoints = std::max<qint32>(TRegForm->RFIDCheckpoints, 0);
    const int position = record->source == 0 ? checkpoints : int(record->source) - 1;
    record->lapColumn = 2 * ((int(record->lap) - 1) * (checkpoints + 1) + position);
}

void RaceRecordKeeping::AssignAllEventGuids()
{
    m_engine.Current.assignEvents(*this);
    if (vlmDrovoraRaceInfoScreenForm)
        vlmDrovoraRaceInfoScreenForm->SetRaceTitle();
}

void RaceRecordKeeping::AssignEventGuid(s_RFID_trigger_data &record)
{
    RecordChangeMarks::mark(record);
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
    m_engine.Current.assignCategories(*this);
}

void RaceRecordKeeping::AssignCategory(s_RFID_trigger_data &record)
{
    RecordChangeMarks::mark(record);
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
    m_engine.Current.setWaveTimes(*this);
}

void RaceRecordKeeping::CalculateLapTimes(s_RFID_trigger_data &record)
{
    RecordChangeMarks::mark(record);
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

bool RaceRecordKeeping::IsLapAndWaveMode() const
{
    return TRegForm->RFIDUseLapAndWaveTime && m_engine.RaceType() == 3 && !TRegForm->UseRFIDRaceScreenAsCheckpoint;
}

void RaceRecordKeeping::NumberLap(s_RFID_trigger_data &record, const TriggerList &list)
{
    m_engine.RecordsOf(list).numberLap(record, *this);
}

void RaceRecordKeeping::CountPlaces(s_RFID_trigger_data &record, const TriggerList &list)
{
    m_engine.RecordsOf(list).countPlaces(record, *this);
}

void RaceRecordKeeping::CountAllPlaces(TriggerList &list)
{
    m_engine.RecordsOf(list).countAllPlaces(*this);
}

void RaceRecordKeeping::PlaceMarks(s_RFID_trigger_data &record)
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
    const QString date = PlatformClock::today().toString(QStringLiteral("dd/MM/yyyy"));
    if (!vlmCentreRecordsForm->CheckRecord(event, record.id, record.age, record.gender, timeText, date))
        record.recordMark = 0;
    else if (record.recordMark == 0) {
        record.recordMark = 2; // found here, not yet confirmed by the operator
        m_host.MarkNewRecord(record);
    }
}

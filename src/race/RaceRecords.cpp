#include "race/RaceRecords.h"

#include "race/RecordChangeMarks.h"

#include <algorithm>
#include <limits>

RaceRecords::RaceRecords(TriggerList &list, bool indexed) : m_list(list), m_indexed(indexed), m_index(&list)
{
}

// ---- The place index ------------------------------------------------------------

RacePlaceIndex &RaceRecords::syncedIndex(const PlaceRules &rules)
{
    if (!m_index.isInSync(rules))
        m_index.rebuild(rules);
    return m_index;
}

const RacePlaceIndex *RaceRecords::indexFor(const s_RFID_trigger_data &record, const PlaceRules &rules,
                                            bool laneFirstsOnly) const
{
    if (!m_indexed || laneFirstsOnly || !m_index.isInSync(rules) || m_index.contains(&record))
        return nullptr;
    return &m_index;
}

void RaceRecords::invalidate()
{
    m_index.invalidate();
}

// ---- Records joining, edited, leaving -------------------------------------------

bool RaceRecords::contains(const TriggerRef &record, const PlaceRules &rules)
{
    if (!record)
        return false;
    // The index answers without a walk over the list.
    return m_indexed ? syncedIndex(rules).contains(record.get()) : m_list.contains(record);
}

void RaceRecords::edit(const TriggerRef &record, const std::function<void(s_RFID_trigger_data &)> &change)
{
    if (!record)
        return;
    const QString id = record->id, athlete = record->athlete;
    m_index.edit(*record, change);
    if (record->id != id || record->athlete != athlete)
        memberLeft(record, id, athlete);
}

void RaceRecords::memberLeft(const TriggerRef &record, const QString &id, const QString &athlete)
{
    // The time no longer counts as its old member's latest. An index not
    // filed is being filed afresh after a change of the whole list (its
    // records edited one by one, each no walk over the race).
    if (m_indexed) {
        if (!m_index.isValid() || !m_index.contains(record.get()))
            return;
        if (s_RFID_trigger_data *latest = m_index.memberLatest(id, athlete))
            m_index.updateMemberLastTime(*latest);
        // An edit by hand, rare: its old member's records hold their time now.
        m_index.settleLatestTimes();
        return;
    }
    if (!m_list.contains(record))
        return;
    TriggerRef latest;
    for (const TriggerRef &r : m_list)
        if (r->id == id && r->athlete == athlete && (!latest || r->time > latest->time))
            latest = r;
    if (latest)
        UpdateMemberLastTimeIn(m_list, *latest);
}

void RaceRecords::append(const TriggerRef &record)
{
    if (!record)
        return;
    m_list.append(record);
    if (m_indexed)
        m_index.added(record);
}

bool RaceRecords::remove(const TriggerRef &record, const PlaceRules &rules)
{
    RecordChangeMarks::markAll();
    if (!record || !m_list.contains(record))
        return false;
    RecordChangeMarks::markOrder();
    for (const TriggerRef &r : m_list)
        if (r->row > record->row)
            --r->row;
    m_list.removeOne(record);
    m_index.removed(record.get());
    // The member's other records lose the removed time as their latest: the
    // outright places behind them are counted from it.
    TriggerRef latest;
    for (const TriggerRef &r : m_list)
        if (r->id == record->id && r->athlete == record->athlete && (!latest || r->time > latest->time))
            latest = r;
    if (latest)
        updateMemberLastTime(*latest, rules);
    // A deletion walks the race anyway (the rows above): every record takes
    // the latest time it owes, so that none holds the time just taken away.
    settleLatestTimes();
    return true;
}

void RaceRecords::updateMemberLastTime(s_RFID_trigger_data &record, const PlaceRules &rules)
{
    if (m_indexed)
        syncedIndex(rules).updateMemberLastTime(record);
    else
        UpdateMemberLastTimeIn(m_list, record);
}

void RaceRecords::settleLatestTimes()
{
    if (m_indexed)
        m_index.settleLatestTimes();
}

// ---- The rules ------------------------------------------------------------------

void RaceRecords::prepare(s_RFID_trigger_data &record, RaceRecordHooks &hooks)
{
    RecordChangeMarks::mark(record);
    hooks.assignEvent(record);
    hooks.assignCategory(record);
    if (!hooks.waveTimeAfterLap())
        hooks.setWaveTime(record);
    numberLap(record, hooks);
    countPlaces(record, hooks);
}

void RaceRecords::assignEvents(RaceRecordHooks &hooks)
{
    RecordChangeMarks::markAll();
    for (const TriggerRef &r : m_list)
        hooks.assignEvent(*r);
}

void RaceRecords::assignCategories(RaceRecordHooks &hooks)
{
    RecordChangeMarks::markAll();
    for (const TriggerRef &r : m_list)
        hooks.assignCategory(*r);
}

void RaceRecords::setWaveTimes(RaceRecordHooks &hooks)
{
    RecordChangeMarks::markAll();
    for (const TriggerRef &r : m_list)
        hooks.setWaveTime(*r);
}

void RaceRecords::numberLapOnly(s_RFID_trigger_data &record, const RaceRecordHooks &hooks)
{
    RecordChangeMarks::mark(record);
    if (const RacePlaceIndex *index = indexFor(record, hooks.placeRules(), hooks.placesLaneFirstsOnly()))
        index->numberLap(record);
    else
        NumberLapIn(record, m_list);
}

void RaceRecords::numberLap(s_RFID_trigger_data &record, RaceRecordHooks &hooks)
{
    RecordChangeMarks::mark(record);
    if (record.source > 10)
        return;
    if (hooks.waveTimeAfterLap()) {
        numberLapOnly(record, hooks);
        setWaveTimeAfterLap(record, hooks);
        return;
    }
    hooks.setWaveTime(record);
    numberLapOnly(record, hooks);
}

void RaceRecords::setWaveTimeAfterLap(s_RFID_trigger_data &record, RaceRecordHooks &hooks)
{
    RecordChangeMarks::mark(record);
    hooks.setWaveTime(record);
    // A first lap runs from the member's start.
    if (record.lap == 1)
        record.lapTime = qint32(std::min<quint32>(record.waveTime, quint32(std::numeric_limits<qint32>::max())));
}

void RaceRecords::placeLaneFirsts(s_RFID_trigger_data &record, const TriggerList &firsts, RaceRecordHooks &hooks)
{
    RecordChangeMarks::mark(record);
    bool isFirst = false;
    for (const TriggerRef &r : firsts)
        isFirst = isFirst || r.get() == &record;
    if (!isFirst) {
        record.placeCategory = record.placeActual = record.placeGender = record.placeOverall = record.placeOutright = 0;
        return;
    }
    CountPlacesIn(record, firsts, hooks.placeRules());
    hooks.setMarks(record);
}

void RaceRecords::countPlaces(s_RFID_trigger_data &record, RaceRecordHooks &hooks)
{
    RecordChangeMarks::mark(record);
    if (hooks.placesLaneFirstsOnly()) {
        placeLaneFirsts(record, hooks.laneFirsts(), hooks);
        return;
    }
    const PlaceRules rules = hooks.placeRules();
    if (const RacePlaceIndex *index = indexFor(record, rules, false))
        index->countPlaces(record);
    else
        CountPlacesIn(record, m_list, rules);
    hooks.setMarks(record);
}

void RaceRecords::countAllPlaces(RaceRecordHooks &hooks)
{
    RecordChangeMarks::markAll();
    if (hooks.placesLaneFirstsOnly()) {
        TriggerList firsts;
        for (const TriggerRef &r : hooks.laneFirsts())
            if (r)
                firsts << r;
        for (const TriggerRef &r : m_list)
            placeLaneFirsts(*r, firsts, hooks);
    } else {
        CountAllPlacesIn(m_list, hooks.placeRules());
        for (const TriggerRef &r : m_list)
            hooks.setMarks(*r);
    }
}

void RaceRecords::recount(RaceRecordHooks &hooks, bool keepWaveTimes)
{
    // Every latest time is set again below.
    m_index.dropOwedLatestTimes();
    RecordChangeMarks::markAll();
    if (!keepWaveTimes && hooks.waveTimesRecordByRecord()) {
        // A wave time read off the first laps numbered so far.
        for (const TriggerRef &r : m_list)
            if (r->source <= 10) {
                hooks.setWaveTime(*r);
                NumberLapIn(*r, m_list);
            }
        UpdateAllMemberLastTimesIn(m_list);
        countAllPlaces(hooks);
    } else {
        RaceRecountRules rules;
        if (keepWaveTimes)
            rules.waveTime = [](s_RFID_trigger_data &) {};
        else
            rules.waveTime = [&hooks](s_RFID_trigger_data &r) { hooks.setWaveTime(r); };
        rules.places = hooks.placeRules();
        rules.countPlaces = !hooks.placesLaneFirstsOnly();
        RecountRaceResultsIn(m_list, rules);
        if (hooks.placesLaneFirstsOnly())
            countAllPlaces(hooks);
        else
            for (const TriggerRef &r : m_list)
                hooks.setMarks(*r);
    }
    // Every record was set again: the index is filed afresh at its next use.
    invalidate();
}

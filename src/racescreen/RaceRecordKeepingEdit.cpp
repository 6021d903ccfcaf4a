// Editing the time records of the CURRENT race: delete, status, added and
// edited times, the race summaries and the in/out counts.

#include "racescreen/RaceRecordKeeping.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "race/FinishVideoLinks.h"
#include "race/RaceEngine.h"
#include "race/RaceEngineRecords.h"
#include "radio/Unitdata.h"

#include <QStringList>

bool RaceRecordKeeping::DeleteTimeRecord(const TriggerRef &record)
{
    TriggerList &list = m_engine.TimeLists[0];
    if (!record || !list.contains(record))
        return false;
    for (s_unit_data *gate : TriggerUnits) {
        if (!gate || gate->lane_order != record->lane)
            continue;
        for (const TriggerRef &r : list)
            if (r != record && r->lane == record->lane) {
                // Sent into the race again by the enter-race timer.
                gate->flags &= ~UNIT_FLAG_IN_RACE;
                break;
            }
    }
    // Rows, the place index and the member's latest times follow.
    m_engine.Current.remove(record, m_engine.CurrentPlaceRules());
    if (list.isEmpty() && FinishVideoLinks.ResetStreaming)
        FinishVideoLinks.ResetStreaming();
    m_host.SetSaveNeeded();
    m_engine.RemoveFromMemberGroup(record);
    m_host.RemoveTimeRecordFromGrid(record);
    m_engine.RefreshRaceSummaries();
    return true;
}

bool RaceRecordKeeping::HasCurrentRaceFor(const QString &what)
{
    const s_race_data &race = m_engine.RaceSlots[RACE_CURRENT];
    if (race.racing || race.state >= RACE_STATE_START || !m_engine.TimeLists[0].isEmpty())
        return true;
    DialogGateway::showMessage(QStringLiteral("There is no current race to take the ") + what +
                               QStringLiteral(".\n\nPlease start the race first."));
    return false;
}

TriggerRef RaceRecordKeeping::NewMemberRecord(const s_member_data &member, quint32 source, quint32 lap)
{
    TriggerRef r = NewTimeRecord();
    r->source = source;
    r->lap = lap;
    r->id = member.membershipnumber;
    FillTriggerFromMemberList(QString(), *r);
    return r;
}

TriggerRef RaceRecordKeeping::SetTimeStatus(const TriggerRef &record, const s_member_data &member, quint32 source,
                                            quint32 lap, const QString &status)
{
    QStringList statuses;
    FillResultStatusList(&statuses);
    if (!statuses.contains(status))
        return {};
    TriggerRef target = record;
    if (!target) {
        if (!HasCurrentRaceFor(QStringLiteral("status")))
            return {};
        target = NewMemberRecord(member, source, lap);
        // Into the CURRENT race whether or not it is still running.
        m_host.ForceIntoCurrentRace(target);
    }
    if (target->status != status) {
        m_engine.EditTimeRecord(target, [&status](s_RFID_trigger_data &r) { r.status = status; });
        m_host.SetSaveNeeded();
        RecalculateTimes();
    }
    return target;
}

TriggerRef RaceRecordKeeping::AddTimeForMember(const TriggerRef &record, const s_member_data &member, quint32 source,
                                               quint32 lap, quint32 time)
{
    if (time == 0)
        return {};
    TriggerRef target = record;
    if (!target) {
        if (!HasCurrentRaceFor(QStringLiteral("time")))
            return {};
        target = NewMemberRecord(member, source, lap);
        // Timed before it joins, so that its member's latest time is right.
        target->time = time;
        // A timed record is placed and shown like any other (a blank status
        // would hide the time and keep it out of the places).
        target->status = QStringLiteral("OK");
        m_host.ForceIntoCurrentRace(target);
    } else {
        m_engine.EditTimeRecord(target, [time](s_RFID_trigger_data &r) { r.time = time; });
        m_host.UpdateMemberLastTime(target);
        m_host.SetSaveNeeded();
    }
    RecalculateTimes();
    m_host.RebuildRaceGrid();
    return target;
}

bool RaceRecordKeeping::EditTime(const TriggerRef &record, quint32 time)
{
    if (!record || record->time == time)
        return false;
    const bool hadNoTime = record->time == 0;
    m_engine.EditTimeRecord(record, [&](s_RFID_trigger_data &r) {
        r.time = time;
        if (hadNoTime) {
            r.lapTime = qint32(time);
            r.waveTime = time;
            r.status = QStringLiteral("OK");
            r.type = TRIGGER_MANUAL;
            r.source = 0;
            r.sourceText = m_engine.SourceNames.value(0);
        }
    });
    // A record already listed (made by the status menu during the race) is
    // only updated: a record is never listed twice.
    if (hadNoTime && !m_engine.TimeLists[0].contains(record)) {
        m_host.ForceIntoCurrentRace(record);
    } else {
        m_host.UpdateMemberLastTime(record);
    }
    m_host.SetSaveNeeded();
    RecalculateTimes();
    return true;
}

// Editing the time records of the CURRENT race: delete, status, added and
// edited times, the race summaries and the in/out counts.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "platform/DialogGateway.h"
#include "race/RaceGridModel.h"
#include "radio/Unitdata.h"

bool TvlmDrovoraForm::DeleteTimeRecord(const TriggerRef &record)
{
    TriggerList &list = Engine.TimeLists[0];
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
    for (const TriggerRef &r : list)
        if (r->row > record->row)
            --r->row;
    list.removeOne(record);
    Engine.Places.removed(record.get());
    if (list.isEmpty() && FinishVideoLinks.ResetStreaming)
        FinishVideoLinks.ResetStreaming();
    SetSaveNeeded(RACE_CURRENT);
    Engine.RemoveFromMemberGroup(record);
    Grids->RemoveTimeRecordFromGrid(record);
    Engine.RefreshRaceSummaries();
    return true;
}

bool TvlmDrovoraForm::HasCurrentRaceFor(const QString &what)
{
    const s_race_data &race = Engine.RaceSlots[RACE_CURRENT];
    if (race.racing || race.state >= RACE_STATE_START || !Engine.TimeLists[0].isEmpty())
        return true;
    DialogGateway::showMessage(QStringLiteral("There is no current race to take the ") + what +
                               QStringLiteral(".\n\nPlease start the race first."));
    return false;
}

TriggerRef TvlmDrovoraForm::NewMemberRecord(const s_member_data &member, quint32 source, quint32 lap)
{
    TriggerRef r = NewTimeRecord();
    r->source = source;
    r->lap = lap;
    r->id = member.membershipnumber;
    FillTriggerFromMemberList(QString(), *r);
    return r;
}

TriggerRef TvlmDrovoraForm::SetTimeStatus(const TriggerRef &record, const s_member_data &member, quint32 source,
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
        InsertTimeRecord(target, true, true);
    }
    if (target->status != status) {
        Engine.EditTimeRecord(target, [&status](s_RFID_trigger_data &r) { r.status = status; });
        SetSaveNeeded(RACE_CURRENT);
        RecalculateTimes();
    }
    return target;
}

TriggerRef TvlmDrovoraForm::AddTimeForMember(const TriggerRef &record, const s_member_data &member, quint32 source,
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
        InsertTimeRecord(target, true, true);
    } else {
        Engine.EditTimeRecord(target, [time](s_RFID_trigger_data &r) { r.time = time; });
        UpdateMemberLastTime(target);
        SetSaveNeeded(RACE_CURRENT);
    }
    RecalculateTimes();
    RebuildRaceGrid();
    return target;
}

bool TvlmDrovoraForm::EditTime(const TriggerRef &record, quint32 time)
{
    if (!record || record->time == time)
        return false;
    const bool hadNoTime = record->time == 0;
    Engine.EditTimeRecord(record, [&](s_RFID_trigger_data &r) {
        r.time = time;
        if (hadNoTime) {
            r.lapTime = qint32(time);
            r.waveTime = time;
            r.status = QStringLiteral("OK");
            r.type = TRIGGER_MANUAL;
            r.source = 0;
            r.sourceText = Engine.SourceNames.value(0);
        }
    });
    // A record already listed (made by the status menu during the race) is
    // only updated: a record is never listed twice.
    if (hadNoTime && !Engine.TimeLists[0].contains(record)) {
        InsertTimeRecord(record, true, true);
    } else {
        UpdateMemberLastTime(record);
    }
    SetSaveNeeded(RACE_CURRENT);
    RecalculateTimes();
    return true;
}

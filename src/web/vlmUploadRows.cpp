/*
 * Builds the rows in which race results are uploaded. FillResultRow turns one trigger record and
 * its race into a row of text fields; BuildResultRowFor first finds the member and looks up the
 * result's ids, then hands the row and its outcome to a callback. The records of a batch share one
 * lookup state. Two helpers fetch an event's results into today's lists and offer to turn off the
 * online functions.
 */
#include "web/vlmUploadRows.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "platform/DialogGateway.h"
#include "race/RaceEngineRecords.h"
#include "web/WebResultsCache.h"

#include <QTimer>

// Cuts to hundredths without rounding and always ends in 0: 12345 ms gives "12.340", 999 ms gives
// "0.990".
QString ResultSecondsText(quint32 ms)
{
    return QString::asprintf("%u.%03u", ms / 1000, (ms % 1000) / 10 * 10);
}

// Each index is a field's fixed place. Fields whose condition fails keep the initial value of
// s_event_data.
s_event_data FillResultRow(const s_RFID_trigger_data &r, const TResultRowRace &race, const TResultGuids &ids,
                           const QString &memberGuid)
{
    s_event_data row;
    row[0] = r.id;
    row[1] = ids.EventGuid;
    row[2] = ids.ResultGuid;
    // Heat "100m" with division "A" gives "100m_A"; without a division the heat stands alone.
    row[3] = race.division.isEmpty() ? race.heat : race.heat + QLatin1Char('_') + race.division;
    row[4] = QString::number(r.placeActual);
    row[5] = ResultSecondsText(race.waveResult ? r.waveTime : r.time);
    // Not sent: matches the status entries to their records.
    row[6] = QString::number(r.waveTime);
    row[7] = r.pbMark == 1 || r.pbMark == 3 ? QStringLiteral("YES") : QStringLiteral("NO");
    row[8] = r.recordMark == 1 ? QStringLiteral("YES") : QStringLiteral("NO");
    row[9] = r.status;
    // The date and the event's guid by name go along only when the lookup gave no event and
    // creating events is switched on.
    if (ids.EventGuid.isEmpty() && TRegForm && TRegForm->CreateEvent) {
        row[11] = WebResultsCache::FormatCacheDate(race.dateText, QStringLiteral(" "));
        row[12] = GetEventGuidByName(race.eventName);
    }
    row[13] = race.raceNumber.left(8);
    row[14] = QString::number(r.placeOverall);
    row[15] = QString::number(r.lane);
    row[16] = QStringLiteral("Pack");
    row[17] = race.raceTime;
    row[18] = QString::number(race.heatNumber);
    row[20] = TRegForm ? TRegForm->Position : QString();
    // The handicap set-up only goes with a result that has one.
    if (ids.RecordSet && !ids.Record.ObjectId.isEmpty()) {
        row[21] = ids.Record.ObjectId;
        row[22] = ids.EventGuid;
        row[24] = ids.Record.WaveId;
        row[25] = ids.Record.TimeHC;
        row[26] = ids.Record.DistHC;
        // Uses r.time even when row[5] carries the wave time.
        row[27] = ResultSecondsText(r.time);
    }
    row[23] = memberGuid;
    return row;
}

// Fetched and Offline belong to the batch's shared lookup, so start the next record only after
// `done` has run for the one before; overlapping lookups would mix up their flags.
void BuildResultRowFor(const TriggerRef &record, const TResultRowRace &race,
                       const std::shared_ptr<TResultRowBatch> &batch, TResultRowDone done)
{
    const s_member_data_ptr member = record ? FindMemberOfTrigger(*record) : nullptr;
    if (!record || !member || !vlmWebForm) {
        s_event_data row;
        if (record)
            row = FillResultRow(*record, race, TResultGuids(), QString());
        // Without a record the row stays unfilled; without a member or web form it has the race
        // data but no ids. The answer is deferred, so `done` does not run inside this call.
        QTimer::singleShot(0, [done = std::move(done), row] { done(TResultRowOutcome::NotFound, row); });
        return;
    }
    // A pair not seen yet may download the day's events and results once.
    if (WebResultLookup::IsNewAgeGender(&batch->fetchedPairs, record->age, record->gender))
        batch->lookup->Fetched = false;
    // Cleared for each record; otherwise one lost connection would report later records as Offline
    // when they were simply not found.
    batch->lookup->Offline = false;
    auto answer = [record, race, batch, member, done = std::move(done)](bool found, const TResultGuids &ids) {
        // The pair is noted only if Fetched is set by now; otherwise the next record of the same
        // pair may try the download again.
        if (batch->lookup->Fetched)
            WebResultLookup::AddAgeGender(&batch->fetchedPairs, record->age, record->gender);
        if (!found) {
            const s_event_data row = FillResultRow(*record, race, TResultGuids(), member->guid);
            done(batch->lookup->Offline ? TResultRowOutcome::Offline : TResultRowOutcome::NotFound, row);
            return;
        }
        record->uploaded = 1;
        done(TResultRowOutcome::Found, FillResultRow(*record, race, ids, member->guid));
    };
    // A race without a lookupDay uses the lookup for the race itself; a saved one passes its day
    // along.
    if (race.lookupDay.isEmpty())
        vlmWebForm->Lookup->GetResultGuidsForRaceUpload(race.eventName, race.heat, race.division, member->guid,
                                                        member->membershipnumber, member->agegroup, member->gender,
                                                        batch->lookup, std::move(answer));
    else
        vlmWebForm->Lookup->GetResultGuidsForSavedUpload(race.eventName, race.lookupDay, race.heat, race.division,
                                                         member->guid, member->membershipnumber, member->agegroup,
                                                         member->gender, batch->lookup, std::move(answer));
}

void FetchTodayEventResults(const s_event_guids &event, TWebCallback done)
{
    if (!vlmWebForm) {
        QTimer::singleShot(0, [done = std::move(done)] { done(false); });
        return;
    }
    // The targets and current event must be set before the request starts. They are not set back
    // afterwards, so another fetch has to choose its own.
    vlmWebForm->Events->EventListTarget = &vlmWebForm->Events->TodayEventList;
    vlmWebForm->Events->ResultListTarget = &vlmWebForm->Events->TodayResultList;
    vlmWebForm->Events->CurrentEventType = event.eventType;
    vlmWebForm->Events->CurrentEventGuid = event.eventGuid;
    vlmWebForm->Events->CurrentHeatType = event.heatType;
    vlmWebForm->Events->GetEventResultsByEvent(event.eventGuid, std::move(done));
}

void AskToTurnOffOnlineFunctions(QWidget *parent)
{
    const auto answer = DialogGateway::message(
        QStringLiteral("You do not seem to be connected to the internet.\n\nYou can try uploading this race again "
                       "from the saved events screen once you have reconnected.\n\nDo you want to turn off online "
                       "race functions for now?"),
        QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No, DialogGateway::Icon::Critical, parent);
    // Only a Yes changes anything, and it switches off both the automatic upload and the
    // start-line process.
    if (answer == QMessageBox::Yes && TRegForm) {
        TRegForm->SetAutoWebUpload(false);
        TRegForm->SetStartLineProcess(false);
    }
}

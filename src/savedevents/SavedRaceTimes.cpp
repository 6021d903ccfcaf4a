/*
 * Recomputes the derived fields of saved records in place. A full recount and the preparation of a
 * single record both go through RaceRecords, with SavedRecordHooks supplying the wave times and
 * marks of the saved race. Marks are tested on the wave time and, in the lane layout, on the
 * overall place, so those have to be current first. The final places are a separate pass over rows
 * whose slots match the columns of ConsolidatedLapColumn.
 */
#include "savedevents/SavedRaceTimes.h"

#include "core/TimeText.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmPersonalBest.h"
#include "platform/PlatformClock.h"
#include "race/RaceTimes.h"
#include "web/WebEvents.h"
#include "web/WebResultLookup.h"
#include "web/vlmWeb.h"

#include <QSet>

#include <algorithm>
#include <limits>

namespace {

const QString Ok = QStringLiteral("OK");

quint32 timeSince(quint32 time, quint32 start)
{
    // Both times are unsigned, so they are compared first: 100 less 150 would wrap round to a huge
    // time.
    return start < time ? time - start : 0;
}

// The member's first passing in a race saved with lap and wave times: the
// first lap-1 record of the same member in grid order, the record itself
// included.
const s_RFID_trigger_data *waveStartOf(const s_RFID_trigger_data &record, const TriggerList &list)
{
    // The address is compared first, so the record itself counts without relying on
    // IsSameLapMember.
    for (const TriggerRef &r : list)
        if (r && r->lap == 1 && (r.get() == &record || IsSameLapMember(record, *r)))
            return r.get();
    // A record not in the list yet starts its own wave when it is a first lap.
    return record.lap == 1 ? &record : nullptr;
}

} // namespace

bool IsLaneLayoutType(int raceType)
{
    return raceType == 0 || raceType == 2;
}

void CalculateSavedWaveTime(s_RFID_trigger_data &record, const TriggerList &list, const s_saved_race_calc &calc)
{
    // Exactly one source of starts is used, in this order. When the chosen one has no start for
    // the record, the next is not tried and waveTime keeps its old value.
    if (calc.lapAndWave) {
        if (const s_RFID_trigger_data *start = waveStartOf(record, list))
            record.waveTime = timeSince(record.time, start->time);
    } else if (!calc.waveStarts.isEmpty()) {
        // Wave 0 means no wave and changes nothing. A wave number missing from the table starts at
        // 0, so the wave time becomes the full race time.
        if (record.waveNo != 0)
            record.waveTime = timeSince(record.time, calc.waveStarts.value(record.waveNo, 0));
    } else if (calc.handicapStart) {
        if (const std::optional<quint32> start = calc.handicapStart(record))
            record.waveTime = timeSince(record.time, *start);
    }
    // A first lap runs from the wave start, so its lap time is the wave time, capped because
    // lapTime is signed. The lap number must be set before this runs.
    if (record.lap == 1)
        record.lapTime = qint32(std::min<quint32>(record.waveTime, quint32(std::numeric_limits<qint32>::max())));
}

void AssignSavedLocation(s_RFID_trigger_data &record, const QDate &day)
{
    // A location already on the record is never replaced, which also spares the lookup on later
    // recounts.
    if (!record.locationGuid.isEmpty() || !vlmWebForm || !day.isValid())
        return;
    const QList<s_event_guids> *events = &vlmWebForm->Events->TodayEventList;
    // Today's events have a list of their own. For another day SelectDay has to come before
    // DayEventList is read.
    if (day != PlatformClock::now().date()) {
        vlmWebForm->Lookup->SelectDay(day.toString(QStringLiteral("dd/MM/yyyy")));
        events = &vlmWebForm->Events->DayEventList;
    }
    // There is no early exit: if several events match, the last one's location stays.
    for (const s_event_guids &e : *events)
        if (e.eventType == record.event && e.age == record.age && e.gender == record.gender) {
            record.locationGuid = e.locationGuid;
            record.locationName = e.locationName;
        }
}

void CalculateSavedMarks(s_RFID_trigger_data &record, const QDate &day)
{
    // Comes first because both tests below are given the location.
    AssignSavedLocation(record, day);
    record.pbMark = 0;
    // A wave time of 0 counts as no result, so both marks are cleared and neither test is run.
    if (record.waveTime == 0) {
        record.recordMark = 0;
        return;
    }
    const QString result = FormatTimeHMS(record.waveTime, record.msDigits != 0);
    if (vlmPersonalBestForm) {
        bool equalled = false;
        if (vlmPersonalBestForm->CheckPBForDate(record.event, record.locationGuid, record.guid, result, equalled, day))
            record.pbMark = 1;
        else if (equalled)
            record.pbMark = 3;
    }
    // Without this form the record mark keeps its old value, unlike pbMark, which was cleared
    // above. A failed test clears even a mark of 1.
    if (vlmCentreRecordsForm) {
        const bool isRecord =
            vlmCentreRecordsForm->TestRecord(record.event, record.id, record.age, record.gender, result,
                                             day.toString(QStringLiteral("dd/MM/yyyy")), record.locationGuid);
        if (!isRecord)
            record.recordMark = 0;
        else if (record.recordMark != 1)
            record.recordMark = 2;
    }
}

void SavedRecordHooks::setMarks(s_RFID_trigger_data &record)
{
    // In the lane layout a lane's later times are not placed and keep their marks.
    if (!m_calc.laneLayout || record.placeOverall != 0)
        CalculateSavedMarks(record, m_calc.day);
}

void CalculateSavedLapsAndPlaces(TriggerList &list, const s_saved_race_calc &calc)
{
    RaceRecords records(list, false);
    // The hooks keep references to the list and calc, not copies, so both must outlive them.
    SavedRecordHooks hooks(list, calc);
    records.recount(hooks);
}

void RecalculateSavedRecord(s_RFID_trigger_data &record, RaceRecords &records, const s_saved_race_calc &calc,
                            int highestSource)
{
    SavedRecordHooks hooks(records.list(), calc);
    records.prepare(record, hooks);
    // Worked out after prepare because it depends on the lap. The stored value starts at 0 and is
    // twice the slot number.
    record.lapColumn = ConsolidatedLapColumn(record.source, record.lap, highestSource) - 12;
}

int HighestSourceOf(const TriggerList &list)
{
    quint32 highest = 0;
    for (const TriggerRef &r : list)
        if (r)
            highest = std::max(highest, r->source);
    // Capped at 10 like the source in ConsolidatedLapColumn, so the two agree on the points of a
    // lap.
    return int(std::min<quint32>(highest, 10));
}

int ConsolidatedLapColumn(quint32 source, quint32 lap, int highestSource)
{
    const int n = std::max(highestSource, 0);
    // Source 0 is the finish and comes after the n checkpoints. A source above n would land in the
    // next lap's columns, so highestSource has to cover it.
    const int point = source == 0 ? n + 1 : int(std::min<quint32>(source, 10));
    // Lap 0 is treated as lap 1, and the upper limit keeps the product below within int.
    const int l = int(std::max<quint32>(std::min<quint32>(lap, 100000), 1));
    // With n = 2, lap 1 has CP1 at 12, CP2 at 14 and Finish at 16, and lap 2 starts with CP1 at
    // 18.
    return 12 + 2 * ((l - 1) * (n + 1) + point - 1);
}

QList<s_final_place_texts> CalculateFinalPlacesOf(const QList<TriggerList> &rows, int chosenSlot)
{
    // Per row: the record the course and category places are read from, and
    // the one its outright place comes from.
    QList<TriggerRef> chosen, outright;
    for (const TriggerList &row : rows) {
        const TriggerRef r = chosenSlot >= 0 && chosenSlot < row.size() ? row.at(chosenSlot) : TriggerRef();
        TriggerRef o = r;
        // If the chosen record has no overall place, the outright place comes from the row's last
        // record that has one, or else from its first slot, which may be null.
        if (!o || o->placeOverall == 0) {
            o = TriggerRef();
            for (qsizetype k = row.size() - 1; k >= 0 && !o; --k)
                if (row.at(k) && row.at(k)->placeOverall != 0)
                    o = row.at(k);
            if (!o && !row.isEmpty())
                o = row.first();
        }
        chosen << r;
        outright << o;
    }
    for (const TriggerRef &f : chosen) {
        if (!f)
            continue;
        const bool ok = CountsAsFinish(f);
        quint32 course = ok ? 1 : 0, category = ok ? 1 : 0;
        if (ok) {
            for (const TriggerRef &g : chosen) {
                // The place is one more than the number of strictly faster finishers of the same
                // course and event, so ties share a place: lap times 50, 50 and 60 give 1, 1 and
                // 3. The category place counts only those who also match in category and gender.
                if (g == f || !CountsAsFinish(g) || g->course != f->course || g->event != f->event ||
                    g->lapTime >= f->lapTime)
                    continue;
                ++course;
                if (g->category == f->category && g->gender.toUpper() == f->gender.toUpper())
                    ++category;
            }
        }
        // Limited to what the 16-bit fields hold; 0 means the record does not count as a finish.
        f->placeFinalCourse = quint16(std::min<quint32>(course, 0xFFFF));
        f->placeFinalCategory = quint16(std::min<quint32>(category, 0xFFFF));
    }
    QList<s_final_place_texts> texts;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        s_final_place_texts t;
        const TriggerRef &o = outright.at(i);
        if (o && o->placeOutright != 0)
            t.outright = QString::number(o->placeOutright);
        const TriggerRef &f = chosen.at(i);
        auto placeText = [&f](quint16 place) {
            // Without a place the text is the record's status unless that is OK. An OK status or
            // an empty slot gives DNF.
            if (f && place != 0)
                return QString::number(place);
            if (f && f->status != Ok)
                return f->status;
            return QStringLiteral("DNF");
        };
        t.course = placeText(f ? f->placeFinalCourse : 0);
        t.category = placeText(f ? f->placeFinalCategory : 0);
        texts << t;
    }
    return texts;
}

/*
 * Works out, from race data alone, what the saved-events screen lists. CountRaceEntries reduces a
 * race to its counted records, and BuildRaceEntryText turns those counts and the race's own fields
 * into the list text and icon. The day functions split and reformat folder names, and
 * FindMissingEntries collects timed records that lack an ID or name. The functions keep no state
 * between calls and leave the races unchanged.
 */
#include "savedevents/SavedRaceEntries.h"

#include "core/TimeText.h"

#include <QHash>

namespace {

// One member's records share these fields.
QString memberKey(const s_RFID_trigger_data &r)
{
    // The separator keeps neighbouring fields apart: guid "1" with id "23" would otherwise give
    // the same key as guid "12" with id "3". Records with all five fields empty share one key and
    // so count as one member.
    const QChar sep(0x1f);
    return r.guid + sep + r.id + sep + r.firstName + sep + r.surname + sep + r.athlete;
}

void takeCommon(QString &common, bool &mixed, const QString &text)
{
    // Empty texts are passed over: "M", "", "M" gives "M", while "M", "F" gives "Mix", which then
    // stays whatever follows.
    if (mixed || text.isEmpty())
        return;
    if (common.isEmpty())
        common = text;
    else if (common != text) {
        common = QStringLiteral("Mix");
        mixed = true;
    }
}

} // namespace

s_race_entry_counts CountRaceEntries(const s_race_info &race)
{
    s_race_entry_counts out;
    const bool lanes = race.raceType == 0 || race.raceType == 2;
    // Each member's latest time, so a record counts only when none of the
    // member's other records is later (one pass instead of one per record).
    QHash<QString, quint32> latest;
    if (!lanes) {
        latest.reserve(race.timeRecords.size());
        for (const TriggerRef &r : race.timeRecords) {
            if (!r)
                continue;
            // A key seen for the first time starts at 0, so the maximum needs no special first
            // case.
            quint32 &t = latest[memberKey(*r)];
            t = std::max(t, r->time);
        }
    }
    bool ageMixed = false, genderMixed = false;
    for (const TriggerRef &r : race.timeRecords) {
        // No time and status "OK" means nothing happened yet; with any other status the record can
        // count even at time 0.
        if (!r || (r->time == 0 && r->status == QLatin1String("OK")))
            continue;
        // Records that tie for the latest time all count: times 100, 200, 200 of one member count
        // as 2. In lane races laps 0 and 1 both pass.
        if (lanes ? r->lap > 1 : r->time < latest.value(memberKey(*r)))
            continue;
        ++out.counted;
        if (r->uploaded)
            ++out.uploaded;
        if (r->athlete.isEmpty())
            out.allNamed = false;
        takeCommon(out.commonAge, ageMixed, r->age);
        takeCommon(out.commonGender, genderMixed, r->gender);
    }
    return out;
}

s_race_entry_text BuildRaceEntryText(const s_race_info &race)
{
    s_race_entry_text out;
    QString text = race.raceId;
    // Cuts a long ID to its first eight characters, so "Race-0001234" shows as "Race-000".
    if (text.contains(QLatin1String("Race-"), Qt::CaseInsensitive) && text.size() > 8)
        text.truncate(8);

    const s_race_entry_counts c = CountRaceEntries(race);
    // The counts are padded to five characters, "3/7" becoming "  3/7", so that short entries line
    // up.
    text += QString::asprintf(" - %5s Uploaded", qPrintable(QStringLiteral("%1/%2").arg(c.uploaded).arg(c.counted)));
    const QString sep = QStringLiteral(" - ");
    if (!race.event.isEmpty())
        text += sep + race.event;
    // Division and heat number are parts of the heat's text and do not show without a heat.
    if (!race.heat.isEmpty()) {
        text += sep + race.heat;
        if (!race.division.isEmpty())
            text += QLatin1Char('_') + race.division;
        if (race.heatNumber > 0)
            text += QString::number(race.heatNumber);
    }
    // The race's own age goes before the one gathered from its records; gender follows the same
    // rule.
    if (!race.age.isEmpty())
        text += sep + race.age;
    else if (!c.commonAge.isEmpty())
        text += sep + c.commonAge;
    if (!race.gender.isEmpty())
        text += sep + race.gender;
    else if (!c.commonGender.isEmpty())
        text += sep + c.commonGender;
    if (!race.time.isEmpty())
        text += sep + race.time;
    if (!race.comments.isEmpty())
        text += sep + race.comments;

    out.text = text;
    // The lock outranks the other icons. A race with no counted records gets the tick, as 0 of 0
    // are uploaded and none is unnamed.
    if (!race.racing.isEmpty())
        out.icon = IconLock;
    else if (c.allNamed && c.uploaded == c.counted)
        out.icon = IconTick;
    else
        out.icon = IconCross;
    return out;
}

s_day_item ParseDayFolderItem(const QString &item)
{
    s_day_item out;
    // The date takes 10 characters and " - " three more, so the computer name starts at 13.
    // `replace` changes its string in place, hence the copy that keeps `day` usable as the folder
    // name.
    if (item.size() > 10) {
        out.day = item.left(10);
        out.computer = item.mid(13);
        out.text = QString(out.day).replace(QLatin1Char('-'), QLatin1Char('/')) + QStringLiteral(" - ") + out.computer;
    } else {
        out.day = item;
        out.text = QString(out.day).replace(QLatin1Char('-'), QLatin1Char('/'));
    }
    return out;
}

QDate DayListDate(const QString &text)
{
    // The three numbers are outputs the parser requires; just its date is used.
    quint16 day = 0, month = 0, year = 0;
    const QDateTime at = ParseDateText(text.left(10), day, month, year);
    return at.isValid() ? at.date() : QDate();
}

QList<s_missing_entry> FindMissingEntries(const QList<RaceInfoRef> &races)
{
    QList<s_missing_entry> rows;
    for (const RaceInfoRef &race : races) {
        if (!race)
            continue;
        // Rows follow the order of the races and, within a race, of its records. One missing field
        // is enough, so ID "12" without a name is listed, but both times must be above 0.
        for (const TriggerRef &r : race->timeRecords)
            if (r && (r->id.isEmpty() || r->athlete.isEmpty()) && r->time > 0 && r->waveTime > 0)
                rows.append({r, race});
    }
    return rows;
}

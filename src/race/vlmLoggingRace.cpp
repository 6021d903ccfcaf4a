// The activity log's entries about races and RFID triggers. The log itself
// is in core; these members live here, beside the records they describe.
#include "core/vlmLogging.h"

#include "core/TimeText.h"
#include "platform/PlatformClock.h"
#include "race/RaceData.h"
#include "radio/vlmSharedRace.h"

#include <charconv>

// Turns race records and RFID time records into the items of activity log entries. The race calls
// share raceItems and differ only in the entry's title; the trigger calls share triggerItems in
// the same way. Both helpers only build a list, and WriteEntry is then given the title and that
// list. A race gives one item per value, a trigger a single text that already holds its commas.
QStringList TvlmLog::raceItems(const s_race_data &race, int slot, bool hubConnected)
{
    QStringList items;
    // Just the first eight characters of the race id are logged; a shorter id is kept whole.
    items << QString::fromLatin1(RaceIdText(race).left(8));
    // When the race started by the wall clock: now, less the race time run.
    const qint64 raceClock = TvlmSharedRaceForm::GetMSecClock();
    // Added up in 64 bits, so start time plus offset cannot wrap. With the clock at 100000, a
    // start time of 70000 and an offset of 5000 the race has run 25000 ms, and the start is logged
    // as 25 seconds before now.
    const qint64 sinceStart = raceClock - (qint64(race.start_time) + race.start_offset);
    items << PlatformClock::now().addMSecs(-sinceStart).toString(QStringLiteral("hh:mm:ss.zzz"));
    // Another slot number adds no item here, so the items after it then stand one place earlier in
    // the entry.
    if (slot == RACE_CURRENT)
        items << QStringLiteral("Current");
    else if (slot == RACE_NEXT)
        items << QStringLiteral("Next");
    items << (hubConnected ? QStringLiteral("USB Connected") : QStringLiteral("USB Not Connected"));
    // This is the start time stored in the race, next to the one worked out above from the race
    // clock; the two need not agree.
    items << race.start_date_time.toString(QStringLiteral("hh:mm:ss.zzz"));
    items << FormatTimeHMSCentis(quint32(race.start_time)) << FormatTimeHMSCentis(quint32(race.start_offset))
          << FormatTimeHMSCentis(quint32(race.start_registered));
    items << QString::number(race.start_source) << race.start_type << race.finish_type;
    return items;
}

void TvlmLog::LogRaceStarted(s_race_data race, int slot, bool hubConnected)
{
    // The race is taken by value, so the entry describes the caller's race as it was at the call.
    WriteEntry(QStringLiteral("Race Started"), raceItems(race, slot, hubConnected));
}

void TvlmLog::LogRaceStopped(s_race_data race, int slot, bool hubConnected)
{
    WriteEntry(QStringLiteral("Race Stopped"), raceItems(race, slot, hubConnected));
}

void TvlmLog::LogRaceRerun(s_race_data race, int slot, bool hubConnected)
{
    WriteEntry(QStringLiteral("Race Rerun"), raceItems(race, slot, hubConnected));
}

QStringList TvlmLog::triggerItems(const s_RFID_trigger_data &r)
{
    // The items go out as one text, comma-separated as the entry separates
    // them: a record's entry is written with every time it takes, and one
    // text built in place costs a fraction of thirty.
    QString text;
    // An estimate that lets the text grow in place: 400 for labels, numbers and short fields, plus
    // the fields that can be long. If it falls short the string just reallocates.
    text.reserve(400 + r.rfid.size() + r.id.size() + r.athlete.size() + r.club.size() + r.course.size() +
                 r.category.size() + r.sourceText.size() + r.agecheck.size());
    bool first = true;
    // Puts a comma before each label but the first, so an RFID of A1 and an ID of 7 start the text
    // as "RFID: A1,ID: 7". The other helpers go through here, which keeps the separators right
    // whatever the order of the calls.
    auto label = [&](QLatin1StringView name) {
        if (!first)
            text += QLatin1Char(',');
        first = false;
        text += name;
    };
    auto textItem = [&](QLatin1StringView name, const QString &value) {
        label(name);
        text += value;
    };
    auto numberItem = [&](QLatin1StringView name, qint64 value) {
        label(name);
        // The longest 64-bit number, -9223372036854775808, has 20 characters, so 24 are enough and
        // the conversion cannot run out of room.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        // to_chars writes no terminating zero, so the length has to come from the end pointer.
        text += QLatin1StringView(digits, end - digits);
    };
    auto flagItem = [&](QLatin1StringView name, bool value) {
        label(name);
        text += value ? QLatin1StringView("true") : QLatin1StringView("false");
    };
    // The order of these calls is the order in the log. Each label carries its own colon and
    // space, since label() adds nothing but the comma.
    textItem(QLatin1StringView("RFID: "), r.rfid);
    textItem(QLatin1StringView("ID: "), r.id);
    textItem(QLatin1StringView("Athlete: "), r.athlete);
    textItem(QLatin1StringView("Age: "), r.age);
    textItem(QLatin1StringView("Gender: "), r.gender);
    textItem(QLatin1StringView("Club: "), r.club);
    textItem(QLatin1StringView("Agecheck: "), r.agecheck);
    textItem(QLatin1StringView("Course: "), r.course);
    textItem(QLatin1StringView("Category: "), r.category);
    textItem(QLatin1StringView("Source text: "), r.sourceText);
    // Numbers are widened to qint64 on the way in, so integer fields of different sizes share one
    // conversion.
    numberItem(QLatin1StringView("Source: "), r.source);
    numberItem(QLatin1StringView("Type: "), r.type);
    numberItem(QLatin1StringView("Index: "), r.index);
    numberItem(QLatin1StringView("Place category: "), r.placeCategory);
    numberItem(QLatin1StringView("Place actual: "), r.placeActual);
    numberItem(QLatin1StringView("Place gender: "), r.placeGender);
    numberItem(QLatin1StringView("Place overall: "), r.placeOverall);
    numberItem(QLatin1StringView("Place outright: "), r.placeOutright);
    numberItem(QLatin1StringView("Place final course: "), r.placeFinalCourse);
    numberItem(QLatin1StringView("Place final category: "), r.placeFinalCategory);
    numberItem(QLatin1StringView("Lane: "), r.lane);
    numberItem(QLatin1StringView("Lap: "), r.lap);
    numberItem(QLatin1StringView("Time: "), r.time);
    numberItem(QLatin1StringView("Lap time: "), r.lapTime);
    numberItem(QLatin1StringView("Wave time: "), r.waveTime);
    numberItem(QLatin1StringView("Wave no: "), r.waveNo);
    flagItem(QLatin1StringView("RFID Uploaded: "), r.rfidUploaded);
    flagItem(QLatin1StringView("Uploaded: "), r.uploaded);
    flagItem(QLatin1StringView("Sent: "), r.sent);
    // A list of one item, because WriteEntry takes a list for the race entries too.
    return {text};
}

void TvlmLog::LogNewRFIDTrigger(const s_RFID_trigger_data *record)
{
    // A null record writes no entry at all.
    if (record)
        WriteEntry(QStringLiteral("New RFID Trigger"), triggerItems(*record));
}

void TvlmLog::LogEditRFIDTrigger(const s_RFID_trigger_data *record)
{
    if (record)
        WriteEntry(QStringLiteral("Edit RFID Trigger"), triggerItems(*record));
}

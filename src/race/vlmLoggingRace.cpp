// The activity log's entries about races and RFID triggers. The log itself
// is in core; these members live here, beside the records they describe.
#include "core/vlmLogging.h"

#include "core/TimeText.h"
#include "platform/PlatformClock.h"
#include "race/RaceData.h"
#include "radio/vlmSharedRace.h"

namespace {

QString flag(const char *label, bool value)
{
    return QLatin1String(label) + (value ? QLatin1String("true") : QLatin1String("false"));
}

} // namespace

QStringList TvlmLog::raceItems(const s_race_data &race, int slot, bool hubConnected)
{
    QStringList items;
    items << QString::fromLatin1(RaceIdText(race).left(8));
    // When the race started by the wall clock: now, less the race time run.
    const qint64 raceClock = TvlmSharedRaceForm::GetMSecClock();
    const qint64 sinceStart = raceClock - (qint64(race.start_time) + race.start_offset);
    items << PlatformClock::now().addMSecs(-sinceStart).toString(QStringLiteral("hh:mm:ss.zzz"));
    if (slot == RACE_CURRENT)
        items << QStringLiteral("Current");
    else if (slot == RACE_NEXT)
        items << QStringLiteral("Next");
    items << (hubConnected ? QStringLiteral("USB Connected") : QStringLiteral("USB Not Connected"));
    items << race.start_date_time.toString(QStringLiteral("hh:mm:ss.zzz"));
    items << FormatTimeHMSCentis(quint32(race.start_time)) << FormatTimeHMSCentis(quint32(race.start_offset))
          << FormatTimeHMSCentis(quint32(race.start_registered));
    items << QString::number(race.start_source) << race.start_type << race.finish_type;
    return items;
}

void TvlmLog::LogRaceStarted(s_race_data race, int slot, bool hubConnected)
{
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
    return {QStringLiteral("RFID: ") + r.rfid,
            QStringLiteral("ID: ") + r.id,
            QStringLiteral("Athlete: ") + r.athlete,
            QStringLiteral("Age: ") + r.age,
            QStringLiteral("Gender: ") + r.gender,
            QStringLiteral("Club: ") + r.club,
            QStringLiteral("Agecheck: ") + r.agecheck,
            QStringLiteral("Course: ") + r.course,
            QStringLiteral("Category: ") + r.category,
            QStringLiteral("Source text: ") + r.sourceText,
            QStringLiteral("Source: ") + QString::number(r.source),
            QStringLiteral("Type: ") + QString::number(r.type),
            QStringLiteral("Index: ") + QString::number(r.index),
            QStringLiteral("Place category: ") + QString::number(r.placeCategory),
            QStringLiteral("Place actual: ") + QString::number(r.placeActual),
            QStringLiteral("Place gender: ") + QString::number(r.placeGender),
            QStringLiteral("Place overall: ") + QString::number(r.placeOverall),
            QStringLiteral("Place outright: ") + QString::number(r.placeOutright),
            QStringLiteral("Place final course: ") + QString::number(r.placeFinalCourse),
            QStringLiteral("Place final category: ") + QString::number(r.placeFinalCategory),
            QStringLiteral("Lane: ") + QString::number(r.lane),
            QStringLiteral("Lap: ") + QString::number(r.lap),
            QStringLiteral("Time: ") + QString::number(r.time),
            QStringLiteral("Lap time: ") + QString::number(r.lapTime),
            QStringLiteral("Wave time: ") + QString::number(r.waveTime),
            QStringLiteral("Wave no: ") + QString::number(r.waveNo),
            flag("RFID Uploaded: ", r.rfidUploaded),
            flag("Uploaded: ", r.uploaded),
            flag("Sent: ", r.sent)};
}

void TvlmLog::LogNewRFIDTrigger(const s_RFID_trigger_data *record)
{
    if (record)
        WriteEntry(QStringLiteral("New RFID Trigger"), triggerItems(*record));
}

void TvlmLog::LogEditRFIDTrigger(const s_RFID_trigger_data *record)
{
    if (record)
        WriteEntry(QStringLiteral("Edit RFID Trigger"), triggerItems(*record));
}

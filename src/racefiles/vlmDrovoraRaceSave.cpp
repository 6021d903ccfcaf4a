// The race save of the race screen, in its least form: the CURRENT race's
// header and time records go to one comma-separated file per race in the
// day's cross-country folder. The race file store with its block files,
// backups and day file replaces the format.

#include "race/vlmDrovora.h"

#include "core/Appversion.h"
#include "core/TimeText.h"
#include "members/vlmMemberData.h"

#include <QDir>
#include <QSaveFile>

namespace {

QByteArray Field(const QString &text)
{
    return TvlmMemberDataForm::EscapeFieldText(text).toLatin1() + ',';
}

QByteArray Field(qint64 value)
{
    return QByteArray::number(value) + ',';
}

} // namespace

bool TvlmDrovoraForm::SaveRace()
{
    const s_race_data &race = RaceSlots[RACE_CURRENT];
    const QString id = QString::fromLatin1(RaceIdText(race));
    const QString folder = GetTodayCrossCountryFolder();
    if (id.isEmpty() || !QDir().mkpath(folder))
        return false;
    QSaveFile file(folder + MakeSafeFileName(id) + QStringLiteral(".csv"));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = Field(QStringLiteral("Race")) + Field(id) +
                      Field(race.start_date_time.toString(QStringLiteral("dd/MM/yyyy hh:mm:ss"))) +
                      Field(race.start_type) + Field(race.finish_type) + Field(GetEventName(s_RFID_trigger_data())) +
                      "\r\n";
    for (const TriggerRef &r : TimeLists[0]) {
        text += Field(r->id) + Field(r->athlete) + Field(r->age) + Field(r->gender) + Field(r->club) + Field(r->rfid) +
                Field(r->status) + Field(r->lane) + Field(r->lap) + Field(r->source) +
                Field(FormatRaceTime(r->time, true)) + Field(r->placeOverall) + "\r\n";
    }
    if (file.write(text) != text.size())
        return false;
    return file.commit();
}

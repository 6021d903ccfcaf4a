// Live race data: while a race runs, each time record goes to the results
// service on its own, "Upload Delay" seconds after it was taken. The timer
// never waits for the service: one post is in flight at most, and while the
// service is down the posts pause for longer after every failure.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "web/vlmWeb.h"
#include "web/vlmWebJson.h"
#include "web/vlmWebRequest.h"

#include <QLocale>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

namespace {

constexpr qint64 DayMs = 86400000;
constexpr qint64 FirstPauseMs = 1000;
constexpr qint64 LongestPauseMs = 30000;

// The race clock runs through midnight: the difference is taken within a
// day, so a record due just after midnight is not held back a whole day.
bool IsDue(quint32 clock, quint32 due)
{
    qint64 d = (qint64(clock) - qint64(due)) % DayMs;
    if (d < -DayMs / 2)
        d += DayMs;
    else if (d >= DayMs / 2)
        d -= DayMs;
    return d >= 0;
}

QStringList LiveDataTexts(const s_RFID_trigger_data &r, const QString &eventName)
{
    // "First Last": the part before the first blank and the rest; an empty
    // part is the record's own first name or surname.
    QString first;
    QString last;
    const qsizetype blank = r.athlete.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        first = r.athlete.left(blank);
        last = r.athlete.mid(blank + 1);
    }
    if (first.isEmpty())
        first = r.firstName;
    if (last.isEmpty())
        last = r.surname;
    const QString source = TRegForm->UseRFIDRaceScreenAsCheckpoint
                               ? QStringLiteral("Checkpoint - ") + TRegForm->ComputerDescription
                               : r.sourceText;
    return {eventName,
            QLocale().toString(PlatformClock::now().date(), QStringLiteral("dd MMM yyyy")),
            r.id == r.rfid ? QString() : r.id,
            first,
            last,
            r.age,
            r.gender,
            r.club,
            r.course.isEmpty() ? r.event : r.course,
            r.category,
            QString::number(r.placeActual),
            QString::number(r.placeCategory),
            QString::number(r.placeGender),
            QString::number(r.placeOverall),
            QString::number(r.waveNo),
            QString::number(r.lap),
            QString::number(r.lapTime),
            QString::number(r.waveTime),
            QString::number(r.time),
            source,
            QString::number(r.source),
            r.rfid};
}

} // namespace

const QStringList TvlmWebForm::AdventureDataKeys = {
    QStringLiteral("Eventname"),   QStringLiteral("EventDate"),     QStringLiteral("ID"),
    QStringLiteral("Firstname"),   QStringLiteral("Surname"),       QStringLiteral("Age"),
    QStringLiteral("Gender"),      QStringLiteral("Club"),          QStringLiteral("Course"),
    QStringLiteral("Category"),    QStringLiteral("Place"),         QStringLiteral("CategoryPlace"),
    QStringLiteral("GenderPlace"), QStringLiteral("OutrightPlace"), QStringLiteral("Wave"),
    QStringLiteral("Lap"),         QStringLiteral("LapTime"),       QStringLiteral("WaveTime"),
    QStringLiteral("RaceTime"),    QStringLiteral("Source"),        QStringLiteral("SourceNo"),
    QStringLiteral("RFID")};

void TvlmWebForm::PostAdventureRaceData(const QStringList &texts, TWebCallback done)
{
    TvlmJsonWriter json;
    json.BeginObject();
    for (qsizetype i = 0; i < AdventureDataKeys.size(); ++i)
        json.Add(AdventureDataKeys.at(i), texts.value(i));
    json.EndObject();
    if (!RFIDResultsJSON->Idle())
        ResetRequest(RFIDResultsJSON);
    RFIDResultsJSON->PostData = json.Data();
    const QString saved = LastErrorText;
    SendRequest(
        RFIDResultsJSON, true, WebUrl(QStringLiteral("adventure/postadventureracedata/")),
        [this, saved](bool ok, const QString &failure) {
            if (!ok)
                qCInfo(lcWeb) << "live race data not posted:" << failure;
            LastErrorText = saved;
            return ok;
        },
        std::move(done));
}

void TvlmDrovoraForm::TimerUploadTimer()
{
    TimerUpload->stop();
    const auto restart = qScopeGuard([this] {
        if (UploadOn)
            TimerUpload->start();
    });
    if (LiveUploadBusy || !vlmWebForm || UseMeetManagerFile() || !TRegForm->RFIDUploadResults)
        return;
    if (LiveUploadFailures > 0 && PlatformClock::nowMSecsSinceEpoch() < LiveUploadPauseUntil)
        return;
    const quint32 clock = RaceClock();
    for (const TriggerRef &record : std::as_const(GetCurrentTimeList())) {
        if (!record || record->rfidUploaded)
            continue;
        if (record->uploadTries >= 3) {
            // Sits out this pass; after eight passes two more tries follow.
            const bool wrap = record->uploadTries >= 10;
            ++record->uploadTries;
            if (wrap)
                record->uploadTries = 1;
            continue;
        }
        if (!IsDue(clock, record->uploadDue))
            continue;
        LiveUploadBusy = true;
        QPointer<TvlmDrovoraForm> self(this);
        vlmWebForm->PostAdventureRaceData(LiveDataTexts(*record, EventNameText), [self, record](bool ok) {
            record->rfidUploaded = ok ? 1 : 0;
            if (!self)
                return;
            self->LiveUploadBusy = false;
            if (ok) {
                self->LiveUploadFailures = 0;
                // The mark goes into the race's backup, which a recovery
                // after a crash reads, so the time is not posted again.
                self->SetSaveNeeded();
            } else {
                ++record->uploadTries;
                ++self->LiveUploadFailures;
                const qint64 pause =
                    std::min(LongestPauseMs, FirstPauseMs << std::min(self->LiveUploadFailures - 1, 5));
                self->LiveUploadPauseUntil = PlatformClock::nowMSecsSinceEpoch() + pause;
            }
            const int row = self->RaceGrid()->findRow(record.get());
            if (row >= 0)
                self->RaceGrid()->refreshRow(row);
        });
        // At most one post a tick, and none while it is under way.
        return;
    }
}

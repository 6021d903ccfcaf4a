// The race screen's traffic with the results service.
//
// The upload of a saved race from the race screen: a result row per
// uploadable time record (identifiers through the web client's lookup), the
// rows posted with UploadResults, and the records marked from the reply.
// Everything it needs of the race is copied when it starts: the race screen
// clears its records for the next race while the service answers, and the
// files are written again from the copies, never from the screen's slot.
//
// Live race data: while a race runs, each time record goes to the results
// service on its own, "Upload Delay" seconds after it was taken. The timer
// never waits for the service: one post is in flight at most, and while the
// service is down the posts pause for longer after every failure.
//
// "Download HC": today's event list and the stored results of the race's
// events come from the results service into today's lists and results
// cache; they carry the members' handicap set-ups, which the race then
// finds without asking the service. Downloads run one after the other
// while the progress panel shows; the screen stays responsive meanwhile.

#include "racescreen/RaceUploads.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceEngineRecords.h"
#include "race/RaceGridModel.h"
#include "race/RaceTimes.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/RaceSelectionPanel.h"
#include "savedevents/vlmDrovoraSavedEvents.h"
#include "web/vlmRaceList.h"
#include "web/vlmUploadRows.h"
#include "web/vlmWeb.h"
#include "web/vlmWebRequest.h"
#include "race/RecordChangeMarks.h"

#include <QComboBox>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTimer>

// One race upload: the race as it was when the upload started, the rows
// built so far and the lookup state the rows share.
struct TRaceResultUpload
{
    QPointer<RaceUploads> owner;
    RaceInfoRef saved;       // a copy of the race as the save wrote it
    TriggerList currentList; // copies of the CURRENT time list, marked from the reply
    TriggerList records;     // the copies to build rows from, in order
    // The screen's own records beside their copies: a record still on the
    // screen when the reply comes shows its mark there too (only the mark
    // goes back; nothing is read from them).
    QList<std::pair<std::weak_ptr<s_RFID_trigger_data>, TriggerRef>> onScreen;
    qsizetype next = 0;
    bool singlePack = false;
    std::optional<s_event_entry> event;
    QString heat;
    QString division;
    QString raceNumber;
    QDateTime start;
    qint32 raceListNumber = 0;
    QList<s_event_data> rows;
    std::shared_ptr<TResultRowBatch> batch = std::make_shared<TResultRowBatch>();
};

namespace {

void nextRaceRecord(const QPointer<RaceUploads> &self, const std::shared_ptr<TRaceResultUpload> &up);

// Race uploads run one after the other: two at once would share the
// lookup's request channels, and one would take the other's abandoned
// request for the service being unreachable.
struct TRaceUploadQueue
{
    QList<std::shared_ptr<TRaceResultUpload>> waiting;
    bool running = false;
};

TRaceUploadQueue &raceUploadQueue()
{
    static TRaceUploadQueue queue;
    return queue;
}

void startNextRaceUpload()
{
    TRaceUploadQueue &queue = raceUploadQueue();
    if (queue.running || queue.waiting.isEmpty())
        return;
    queue.running = true;
    const std::shared_ptr<TRaceResultUpload> up = queue.waiting.takeFirst();
    QTimer::singleShot(0, [up] { nextRaceRecord(up->owner, up); });
}

void concludeRaceUpload(const QPointer<RaceUploads> &self, const std::shared_ptr<TRaceResultUpload> &up,
                        const QList<s_event_data> &replies)
{
    TvlmDrovoraSavedEventsForm::MarkUploadedEntries(&up->currentList, &replies);
    // The marks go into the race's files, which the save wrote before the
    // service answered: only the marks, so that what was edited in them
    // meanwhile (on the saved-events screen) stays.
    if (up->saved && vlmDrovoraFileConsolidatorForm) {
        QHash<QString, quint8> marks;
        for (const TriggerRef &r : std::as_const(up->currentList))
            if (r)
                marks.insert(r->id, r->uploaded);
        if (!vlmDrovoraFileConsolidatorForm->MarkUploadedRecords(*up->saved, marks))
            qCWarning(lcWeb) << "uploaded marks not written to the files of" << up->saved->raceId;
    }
    raceUploadQueue().running = false;
    startNextRaceUpload();
    if (!self)
        return;
    for (const auto &[weak, copy] : std::as_const(up->onScreen))
        if (const TriggerRef original = weak.lock()) {
            RecordChangeMarks::mark(*original);
            original->uploaded = copy->uploaded;
        }
    RaceGridRegion *region = self->Host().ProgressRegion();
    if (region && !raceUploadQueue().running)
        region->PanelProgress->hide();
    self->Host().ShownGrid()->refreshAll();
    emit self->RaceUploadFinished();
}

void postRaceRows(const QPointer<RaceUploads> &self, const std::shared_ptr<TRaceResultUpload> &up)
{
    // The lookups may have downloaded the race's event results afresh, over
    // the times the save wrote into today's cache: the race's times go in
    // again, last.
    if (up->saved && vlmWebForm)
        vlmWebForm->Lookup->UpdateTodayResultsFromRace(*up->saved);
    if (up->rows.isEmpty() || !vlmWebForm) {
        concludeRaceUpload(self, up, {});
        return;
    }
    vlmWebForm->UploadResults(
        up->rows, [self, up](bool, const QList<s_event_data> &replies) { concludeRaceUpload(self, up, replies); });
}

// Builds the rows one record after the other (each lookup may download),
// then posts them.
void nextRaceRecord(const QPointer<RaceUploads> &self, const std::shared_ptr<TRaceResultUpload> &up)
{
    while (self && up->next < up->records.size()) {
        const TriggerRef record = up->records.at(up->next++);
        if (up->singlePack) {
            up->event = FindEventByName(record->event);
            up->heat.clear();
            up->division.clear();
            WebResultLookup::SplitEventKey(record->category, up->heat, up->division);
        }
        if (!up->event)
            continue;
        self->BuildResultRow(record, up, [self, up](bool goOn) {
            if (goOn)
                nextRaceRecord(self, up);
            else
                postRaceRows(self, up);
        });
        return;
    }
    postRaceRows(self, up);
}

} // namespace

void RaceUploads::UploadRaceResults(const RaceInfoRef &saved)
{
    if (RaceGridRegion *region = m_host.ProgressRegion()) {
        region->LabelProgress->setText(QStringLiteral("Uploading data"));
        region->PanelProgress->setFixedHeight(60);
        region->PanelProgress->show();
        region->CentreProgressPanel();
    }
    auto up = std::make_shared<TRaceResultUpload>();
    up->owner = this;
    // Copies, so that neither the rows nor the rewritten files see what the
    // screen does to its records once the race has been saved.
    QHash<const s_RFID_trigger_data *, TriggerRef> copies;
    auto copyOf = [&copies](const TriggerRef &r) -> TriggerRef {
        if (!r)
            return r;
        TriggerRef &copy = copies[r.get()];
        if (!copy)
            copy = std::make_shared<s_RFID_trigger_data>(*r);
        return copy;
    };
    if (saved) {
        up->saved = std::make_shared<s_race_info>(*saved);
        for (TriggerRef &r : up->saved->timeRecords)
            r = copyOf(r);
    }
    for (const TriggerRef &r : std::as_const(m_host.CurrentTimeList())) {
        up->currentList << copyOf(r);
        if (r)
            up->onScreen.append({std::weak_ptr<s_RFID_trigger_data>(r), up->currentList.last()});
    }
    const s_race_data &race = m_host.CurrentRace();
    up->raceNumber = QString::fromLatin1(RaceIdText(race).left(8));
    up->start = race.start_date_time;
    up->raceListNumber = race.race_list_number;
    up->singlePack = m_host.IsSinglePackEvent();

    if (UseRaceList()) {
        TRaceEntryPtr entry;
        if (vlmRaceListForm) {
            const QComboBox *box = TRegForm->SeparateSelectionBoxes ? vlmRaceListForm->RegisteredRaceBox.data()
                                                                    : vlmRaceListForm->RegisteredRaceListBox.data();
            if (box && box->isVisibleTo(box->window()))
                entry = TvlmRaceListForm::GetSelectedEntry(box);
        }
        if (entry && entry->HasEvent) {
            up->event = FindEventByName(entry->Event.eventType);
            WebResultLookup::SplitEventKey(entry->Event.heatType, up->heat, up->division);
        }
    } else {
        const QString eventBox = m_host.EventBoxName();
        if (!eventBox.isEmpty())
            up->event = FindEventByName(eventBox);
        if (!up->singlePack) {
            const QString heat = m_host.HeatText();
            up->heat =
                TRegForm->ShowRaceType && m_host.RaceTypeIndex() > 0 && !heat.isEmpty() ? heat : QStringLiteral("Heat");
            up->division = m_host.DivisionText();
        }
    }

    if (up->singlePack || up->event) {
        if (IsGatedRaceType()) {
            // A lane row's time record (its first time), not the lane record,
            // which holds the member but no time and no place.
            const RaceGridModel *grid = m_host.ShownGrid();
            for (int row = 0; grid && row < grid->rowCount(); ++row)
                if (TriggerRef r = grid->object(row, RaceGridModel::ColFirstTime))
                    up->records << copyOf(r);
        } else {
            for (const TriggerRef &r : std::as_const(up->currentList))
                if (r && IsNewTriggerMember(&up->currentList, r.get()))
                    up->records << r;
        }
    }

    raceUploadQueue().waiting.append(up);
    startNextRaceUpload();
}

void RaceUploads::BuildResultRow(const TriggerRef &record, const std::shared_ptr<TRaceResultUpload> &up,
                                 std::function<void(bool goOn)> next)
{
    if (!record || !vlmWebForm || !up->event || (record->time == 0 && record->status == QLatin1String("DNS"))) {
        QTimer::singleShot(0, [next = std::move(next)] { next(true); });
        return;
    }
    TResultRowRace race;
    race.eventName = up->event->name;
    race.heat = up->heat;
    race.division = up->division;
    race.raceNumber = up->raceNumber;
    race.dateText = up->start.toString(QStringLiteral("dd/MM/yyyy"));
    race.raceTime = up->start.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    race.heatNumber = up->raceListNumber;
    race.waveResult = TRegForm->UploadHC || (TRegForm->RFIDUseLapAndWaveTime && TRegForm->RFIDLayout == 3 &&
                                             !TRegForm->UseRFIDRaceScreenAsCheckpoint);
    QPointer<RaceUploads> self(this);
    BuildResultRowFor(record, race, up->batch,
                      [self, up, next = std::move(next)](TResultRowOutcome outcome, const s_event_data &row) {
                          // A record without member or identifiers is not sent.
                          if (outcome == TResultRowOutcome::Found)
                              up->rows << row;
                          if (outcome != TResultRowOutcome::Offline) {
                              next(true);
                              return;
                          }
                          AskToTurnOffOnlineFunctions(self ? self->Host().Screen() : nullptr);
                          next(false);
                      });
}

void RaceUploads::StoreRaceResultsInCache(const s_race_info &race)
{
    if (vlmWebForm)
        vlmWebForm->Lookup->UpdateTodayResultsFromRace(race);
}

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

void RaceUploads::TimerUploadTimer()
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
    const quint32 clock = m_host.RaceClock();
    for (const TriggerRef &record : std::as_const(m_host.CurrentTimeList())) {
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
        QPointer<RaceUploads> self(this);
        vlmWebForm->PostAdventureRaceData(LiveDataTexts(*record, m_host.EventNameText()), [self, record](bool ok) {
            RecordChangeMarks::mark(*record);
            record->rfidUploaded = ok ? 1 : 0;
            if (!self)
                return;
            self->LiveUploadBusy = false;
            if (ok) {
                self->LiveUploadFailures = 0;
                // The mark goes into the race's backup, which a recovery
                // after a crash reads, so the time is not posted again.
                self->Host().SetSaveNeeded();
            } else {
                ++record->uploadTries;
                ++self->LiveUploadFailures;
                const qint64 pause =
                    std::min(LongestPauseMs, FirstPauseMs << std::min(self->LiveUploadFailures - 1, 5));
                self->LiveUploadPauseUntil = PlatformClock::nowMSecsSinceEpoch() + pause;
            }
            RaceGridModel *grid = self->Host().ShownGrid();
            const int row = grid->findRow(record.get());
            if (row >= 0)
                grid->refreshRow(row);
        });
        // At most one post a tick, and none while it is under way.
        return;
    }
}

namespace {

void finishHCDownload(const QPointer<RaceUploads> &self)
{
    if (RaceGridRegion *region = self->Host().ProgressRegion())
        region->PanelProgress->hide();
    self->HCDownloadRunning = false;
    emit self->HCDownloadFinished();
}

void downloadNextHCEvent(const QPointer<RaceUploads> &self, const QList<s_event_guids> &events, int index)
{
    if (!self)
        return;
    if (index >= events.size() || !vlmWebForm) {
        if (vlmWebForm)
            vlmWebForm->Events->SaveEventResultCache();
        self->Host().RecalculateTimes();
        finishHCDownload(self);
        return;
    }
    if (RaceGridRegion *region = self->Host().ProgressRegion()) {
        region->LabelProgress->setText(QStringLiteral("Downloading event %1 of %2").arg(index + 1).arg(events.size()));
        region->ProgressBar->setValue(index + 1);
    }
    FetchTodayEventResults(events.at(index),
                           [self, events, index](bool) { downloadNextHCEvent(self, events, index + 1); });
}

} // namespace

void RaceUploads::ButtonUpdateHCClick()
{
    if (HCDownloadRunning || !vlmWebForm)
        return;
    HCDownloadRunning = true;
    if (RaceGridRegion *region = m_host.ProgressRegion()) {
        region->LabelProgress->setText(QStringLiteral("Downloading events..."));
        region->ProgressBar->setValue(0);
        region->PanelProgress->show();
        region->CentreProgressPanel();
    }
    QPointer<RaceUploads> self(this);
    // A failed list download leaves the cached list, which is used.
    vlmWebForm->Events->DownloadEventList(TRegForm->CentreGUID, false, [self](bool) {
        if (!self)
            return;
        RaceUploadsHost &host = self->Host();
        const QString eventName = host.CurrentEventName();
        QStringList ages;
        QStringList genders;
        for (const TriggerRef &r : std::as_const(host.CurrentTimeList())) {
            if (!r)
                continue;
            if (!r->age.isEmpty() && !ages.contains(r->age, Qt::CaseInsensitive))
                ages << r->age;
            if (!r->gender.isEmpty() && !genders.contains(r->gender, Qt::CaseInsensitive))
                genders << r->gender;
        }
        const RaceSelectionPanel *panel = host.Selection();
        const bool panelShown = panel && panel->PanelAgeGender->isVisibleTo(host.Screen());
        const bool ageChosen = panelShown && panel->ComboBoxAge->currentIndex() > 0;
        const bool genderChosen = panelShown && panel->ComboBoxGender->currentIndex() > 0;
        QList<s_event_guids> events;
        for (const s_event_guids &event : std::as_const(vlmWebForm->Events->TodayEventList)) {
            if (event.eventType != eventName)
                continue;
            bool taken = !(ageChosen || genderChosen || (!ages.isEmpty() && !genders.isEmpty()));
            if (!taken && panelShown)
                taken = (ageChosen && panel->ComboBoxAge->currentText() == event.age) ||
                        (genderChosen && panel->ComboBoxGender->currentText() == event.gender);
            if (!taken)
                taken = ages.contains(event.age, Qt::CaseInsensitive) &&
                        genders.contains(event.gender, Qt::CaseInsensitive);
            if (taken)
                events << event;
        }
        if (events.isEmpty()) {
            DialogGateway::message(QStringLiteral("No HC data to download."), QString(), QMessageBox::Ok,
                                   QMessageBox::Ok, DialogGateway::Icon::Information, host.Screen());
            finishHCDownload(self);
            return;
        }
        if (events.size() > 10 &&
            DialogGateway::message(QStringLiteral("About to download %1 events\n\nThis could take a while, are you "
                                                  "sure you want to continue?")
                                       .arg(events.size()),
                                   QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                   DialogGateway::Icon::Question, host.Screen()) != QMessageBox::Yes) {
            finishHCDownload(self);
            return;
        }
        if (RaceGridRegion *region = host.ProgressRegion()) {
            region->LabelProgress->setText(QStringLiteral("Downloading event 1 of %1").arg(events.size()));
            region->ProgressBar->setMaximum(int(events.size()));
        }
        downloadNextHCEvent(self, events, 0);
    });
}

RaceUploads::RaceUploads(RaceUploadsHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    TimerUpload = new QTimer(this);
    TimerUpload->setInterval(200);
    connect(TimerUpload, &QTimer::timeout, this, &RaceUploads::TimerUploadTimer);
}

void RaceUploads::SetLiveUploadOn(bool on)
{
    UploadOn = on;
    if (on)
        TimerUpload->start();
    else
        TimerUpload->stop();
}

void RaceUploads::UploadRaceOnSave(const RaceInfoRef &saved)
{
    if (!m_host.IsSinglePackEvent() && !UseRaceList()) {
        if (m_host.EventBoxName().isEmpty() || (TRegForm->ShowRaceType && m_host.RaceTypeIndex() <= 0))
            return;
    }
    if (UseMeetManagerFile())
        return;
    UploadRaceResults(saved);
}

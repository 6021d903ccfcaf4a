// The saved-events screen's results upload (the shown race, or every race of
// the day while a day-wide entry is chosen) and its handicap download
// ("Update HC"). The rows are built and posted by the same code as the race
// screen's upload; every request goes through the web client and the
// screen waits for its callbacks, never in a nested loop.

#include "savedevents/vlmDrovoraSavedEvents.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/TimeText.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "race/RaceGridModel.h"
#include "race/RaceTimes.h"
#include "savedevents/SavedRaceActions.h"
#include "savedevents/SavedRaceGridModels.h"
#include "savedevents/SavedRaceGridView.h"
#include "savedevents/SavedRaceGrids.h"
#include "savedevents/SavedRaceHeader.h"
#include "savedevents/SavedRaceSelector.h"
#include "settings/vlmSettings.h"
#include "web/WebResultsCache.h"
#include "web/vlmStatistics.h"
#include "web/vlmUploadRows.h"
#include "web/vlmUploadStatus.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QDateTime>
#include <QLoggingCategory>
#include <QPointer>
#include <QTableView>
#include <QTimer>

// Runs two chains of callbacks behind the saved-events screen. An upload keeps its state in one
// shared TSavedUploadRun: nextSavedRace picks a race, nextSavedRecord walks its records through
// BuildUploadRow, and postSavedRace sends the rows, marks the records and goes back to
// nextSavedRace or on to finishSavedUpload; a shown race joins at nextSavedRecord. The handicap
// download matches the grid's rows to events, fetches them one after another in fetchHCEvent and
// rebuilds the grid in finishHCUpdate. The steps hold the screen through a QPointer, as it can be
// destroyed between callbacks. UploadRunning and the visible progress panel keep a second run from
// starting.
Q_DECLARE_LOGGING_CATEGORY(lcSavedEvents)

// One press of the Upload button: the races still to do, the rows of the
// race under way, and what the day collects for the status window.
struct TSavedUploadRun
{
    QList<RaceInfoRef> races; // oldest first
    qsizetype nextRace = 0;
    bool day = false;
    // Once set, the remaining records of the race get no row, but rows already built are still
    // posted; later races of the day are passed over.
    bool stopped = false; // the service could not be reached
    // The fetch flag is the day's; the age and gender pairs are each race's.
    TLookupBatchPtr lookup = std::make_shared<TLookupBatch>(TLookupBatch{true, false});
    // Made anew for each race, while its lookup member points at the run's one lookup.
    std::shared_ptr<TResultRowBatch> batch;
    // The race under way.
    RaceInfoRef race;
    TriggerList records;         // the records to send, in order
    // Filled in step with records, so one index serves both. A day run fills it too, with the
    // race's own event name for each record.
    QList<QString> recordEvents; // the catalogue event of each record (shown race)
    qsizetype nextRecord = 0;
    QString heat;
    QString division;
    QList<s_event_data> posts;
    QList<s_event_data> notFound; // the day's, or the shown race's
};

namespace {

// A box's choice: its text when it is visible and an item above the first is chosen.
QString choiceOf(const QComboBox *box)
{
    // isVisibleTo asks whether the box would show if its window did, so a hidden or minimised
    // window does not lose the choice. Index 0 and the empty index -1 both give an empty text.
    return box && box->isVisibleTo(box->window()) && box->currentIndex() > 0 ? box->currentText() : QString();
}

bool qualifiesForUpload(const TriggerList &list, const TriggerRef &record, int raceType)
{
    if (!record)
        return false;
    // Laps 0 and 1 pass and lap 2 onwards does not, so a member with records for laps 1, 2 and 3
    // sends one row.
    if (raceType == 0 || raceType == 2)
        return record->lap < 2;
    return IsNewTriggerMember(&list, record.get());
}

// Status entries of the rows: every record of the race with the row's
// member number and wave time, with the reason a result was not uploaded:
// a row not posted had no member or no event of the service to go to.
QList<s_upload_status> statusEntries(const s_race_info &race, const QString &eventName, const QString &heatText,
                                     const QList<s_event_data> &posted, const QList<s_event_data> &notFound)
{
    QList<s_upload_status> out;
    // Posted rows come first, so the index alone tells where a row came from: with 3 posted and 2
    // not found, rows 0 to 2 were posted and rows 3 and 4 were not.
    const QList<s_event_data> rows = posted + notFound;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const s_event_data &row = rows.at(i);
        QString reason;
        if (i < posted.size())
            reason = QStringLiteral("not confirmed by the results service");
        else if (row[23].isEmpty())
            reason = QStringLiteral("no member of the member list (no member GUID)");
        else
            reason = QStringLiteral("no event of the results service for it");
        // The loop does not stop at the first match: two records with the same member number and
        // wave time both get an entry.
        for (const TriggerRef &r : race.timeRecords) {
            if (!r || r->id != row[0] || QString::number(r->waveTime) != row[6])
                continue;
            s_upload_status s;
            s.text = {race.raceId.left(8),
                      eventName,
                      heatText,
                      r->id,
                      r->athlete,
                      r->age,
                      r->gender,
                      r->status,
                      QString::number(r->placeOverall),
                      QString::number(r->placeGender)};
            // Read after MarkUploadedEntries has run on the replies, so a confirmed record shows
            // as uploaded and drops the reason worked out above.
            s.uploaded = r->uploaded != 0;
            if (!s.uploaded)
                s.reason = reason;
            out << s;
        }
    }
    return out;
}

// Heat "A" with division "B" gives "A_B", and heat "A" alone gives "A". A division without a heat
// gives an empty text.
QString heatText(const QString &heat, const QString &division)
{
    if (heat.isEmpty())
        return QString();
    return division.isEmpty() ? heat : heat + QLatin1Char('_') + division;
}

} // namespace

void TvlmDrovoraSavedEventsForm::ButtonUploadClick()
{
    if (UploadRunning || Actions->PanelProgress->isVisible())
        return;
    // Cleared again in finishSavedUpload and nowhere else here, so each path of an upload has to
    // end there or the button stays dead.
    UploadRunning = true;
    // The controls, not the window: the questions the upload may ask are
    // children of this screen and must stay usable.
    DisableControlsForDownload();
    // Pending statistics of the chosen day are handed over before the results. A date entry that
    // does not parse skips them but not the results.
    const QDate day = DayListDate(ComboBoxDate->currentText());
    if (day.isValid() && vlmStats)
        vlmStats->UploadPendingStatistics(FormatFolderDate(QDateTime(day, QTime(0, 0))));
    // Entries below FixedEntries are not races, so choosing one of them means the whole day.
    if (ComboBoxRace->currentIndex() < FixedEntries)
        UploadDay();
    else
        UploadShownRace();
}

namespace {

// Declared ahead because the steps call one another in a circle: race, records, post, next race.
void nextSavedRace(const QPointer<TvlmDrovoraSavedEventsForm> &self, const std::shared_ptr<TSavedUploadRun> &run);
void nextSavedRecord(const QPointer<TvlmDrovoraSavedEventsForm> &self, const std::shared_ptr<TSavedUploadRun> &run);

// Common end of both kinds of upload. The lists are empty when no row matched a record, whether
// posted or not found, and then a plain message replaces the status window.
void finishSavedUpload(const QPointer<TvlmDrovoraSavedEventsForm> &self)
{
    if (!self)
        return;
    if (self->UploadStatusLists.isEmpty()) {
        DialogGateway::message(QStringLiteral("No results need to be uploaded"), QString(), QMessageBox::Ok,
                               QMessageBox::Ok, DialogGateway::Icon::Information, self);
    } else if (vlmUploadStatusForm) {
        vlmUploadStatusForm->ShowUploadStatus(self->UploadStatusLists);
    }
    // Tested again because the screen may have been destroyed while the message or status window
    // was up.
    if (!self)
        return;
    self->RefreshRaceEntryTexts();
    self->Actions->HideProgress();
    self->RepaintRaceGrid();
    self->EnableControlsAfterDownload();
    // Cleared after the controls are back and before the signal, so a listener of UploadFinished
    // finds the screen ready for another upload.
    self->UploadRunning = false;
    emit self->UploadFinished();
}

// The race's rows are built: post them, mark the records from the reply
// and collect the race's status entries.
void postSavedRace(const QPointer<TvlmDrovoraSavedEventsForm> &self, const std::shared_ptr<TSavedUploadRun> &run)
{
    if (!self)
        return;
    // Shared ending for a real reply and for the case with nothing to send. It runs later, from
    // the web client or a timer, hence the new test of the screen.
    auto conclude = [self, run](const QList<s_event_data> &replies) {
        if (!self)
            return;
        // Holds its own reference, since run->race is replaced when nextSavedRace moves on.
        const RaceInfoRef race = run->race;
        // A day run marks the records of the race itself; the shown race marks the list the screen
        // is displaying.
        const TriggerList &marked = run->day ? race->timeRecords : self->ShownTimeRecords;
        TvlmDrovoraSavedEventsForm::MarkUploadedEntries(&marked, &replies);
        // The marks reach the race's file when the screen writes the race.
        self->MarkRaceChanged(race.get());
        // A name missing from the catalogue falls back to the race's own text. For the shown race
        // the first record's event wins, because its records may name events other than the
        // race's.
        const std::optional<s_event_entry> event = FindEventByName(race->event);
        QString eventName = event ? event->name : race->event;
        if (!run->day && !run->recordEvents.isEmpty())
            eventName = run->recordEvents.first();
        const QString heat = heatText(run->heat, run->division);
        const QList<s_upload_status> entries = statusEntries(*race, eventName, heat, run->posts, run->notFound);
        if (!entries.isEmpty())
            self->UploadStatusLists << entries;
        qCInfo(lcSavedEvents) << "uploaded race" << race->raceId << ":" << run->posts.size() << "rows posted,"
                              << replies.size() << "confirmed," << run->notFound.size() << "not found";
        // A day run returns to the race loop, which also decides when the day is done. A single
        // race refreshes its entry and ends.
        if (run->day) {
            nextSavedRace(self, run);
        } else {
            self->UpdateRaceEntryText(self->ComboBoxRace->currentIndex());
            finishSavedUpload(self);
        }
    };
    // With no rows or no web client the same ending runs with empty replies, so not-found rows
    // still reach the status window. The timer lets the current call return first, which keeps a
    // day of such races from nesting ever deeper.
    if (run->posts.isEmpty() || !vlmWebForm) {
        QTimer::singleShot(0, self, [conclude] { conclude({}); });
        return;
    }
    // The success flag is ignored: the replies decide which records are marked, so a partly
    // confirmed post marks just the confirmed part.
    vlmWebForm->UploadResults(run->posts, [conclude](bool, const QList<s_event_data> &replies) { conclude(replies); });
}

// Handles one record and is called again from BuildUploadRow's callback, so rows are built one at
// a time and in order. When the records run out, or the service is out of reach, the race moves on
// to posting.
void nextSavedRecord(const QPointer<TvlmDrovoraSavedEventsForm> &self, const std::shared_ptr<TSavedUploadRun> &run)
{
    if (!self)
        return;
    if (run->stopped || run->nextRecord >= run->records.size()) {
        postSavedRace(self, run);
        return;
    }
    // The index moves on before the row is built, so the callback finds the next record waiting.
    // With 3 records the fourth call sees 3 >= 3 and posts.
    const qsizetype at = run->nextRecord++;
    const TriggerRef record = run->records.at(at);
    const QString eventName = run->recordEvents.value(at);
    // Done in a day run alone; the shown race goes out with the marks its records already have.
    // The location is assigned first because the check below reads the record's locationGuid.
    if (run->day && vlmPersonalBestForm && record) {
        // The mark is judged again for the day of the race.
        AssignSavedLocation(*record, DayListDate(self->ComboBoxDate->currentText()));
        bool equalled = false;
        const bool best = vlmPersonalBestForm->CheckPBForDate(record->event, record->locationGuid, record->guid,
                                                              FormatTimeHMSCentis(record->waveTime), equalled,
                                                              DayListDate(self->ComboBoxDate->currentText()));
        // A new best wins over an equalled one: 1 for a best, 3 for an equalled best, 0 for
        // neither.
        record->pbMark = best ? 1 : equalled ? 3 : 0;
    }
    self->BuildUploadRow(record, run->race, run, eventName, run->heat, run->division, [self, run](bool goOn) {
        // The callback still calls nextSavedRecord, which sees the flag and goes straight to
        // postSavedRace.
        if (!goOn)
            run->stopped = true;
        nextSavedRecord(self, run);
    });
}

// Passes over races that cannot be sent until one is started or the list is used up. After
// starting one it returns; postSavedRace calls it again for the next.
void nextSavedRace(const QPointer<TvlmDrovoraSavedEventsForm> &self, const std::shared_ptr<TSavedUploadRun> &run)
{
    if (!self)
        return;
    while (run->nextRace < run->races.size()) {
        // Incremented first, so n counts from 1 for the progress text while the race is read at n
        // - 1: the first of 5 races shows "Uploading race 1 of 5" and is item 0.
        const qsizetype n = ++run->nextRace;
        self->Actions->SetProgress(QStringLiteral("Uploading race %1 of %2").arg(n).arg(run->races.size()), int(n));
        const RaceInfoRef race = run->races.at(n - 1);
        if (!race || race->timeRecords.isEmpty())
            continue;
        const std::optional<s_event_entry> event = FindEventByName(race->event);
        // Without a catalogue event the rows would have no event to go to, so the race gets
        // neither rows nor status entries.
        if (!event) {
            qCInfo(lcSavedEvents) << "race" << race->raceId << "not uploaded: event" << race->event
                                  << "is not in the catalogue";
            continue;
        }
        // A race met after the service was found out of reach is neither
        // posted nor marked.
        if (run->stopped)
            continue;
        run->race = race;
        run->heat = race->heat;
        run->division = race->division;
        // Emptied so that a race does not post the rows of the one before it again.
        run->posts.clear();
        run->batch = std::make_shared<TResultRowBatch>();
        // The race's new batch takes over the day's lookup, so what that object holds carries on
        // from race to race.
        run->batch->lookup = run->lookup;
        run->records.clear();
        run->recordEvents.clear();
        for (const TriggerRef &r : std::as_const(race->timeRecords))
            if (qualifiesForUpload(race->timeRecords, r, race->raceType)) {
                run->records << r;
                // A day run sends each record under the race's event, even where the record names
                // one of its own; UploadShownRace goes by the record.
                run->recordEvents << event->name;
            }
        run->nextRecord = 0;
        nextSavedRecord(self, run);
        return;
    }
    finishSavedUpload(self);
}

} // namespace

// Collects the races from the bottom of the list upwards, which gives oldest first. With 5 entries
// and a FixedEntries of 1 it takes indexes 4, 3, 2 and 1. Entries without a race are passed over
// later, in nextSavedRace.
void TvlmDrovoraSavedEventsForm::UploadDay()
{
    auto run = std::make_shared<TSavedUploadRun>();
    run->day = true;
    UploadStatusLists.clear();
    // The race list holds the newest race first.
    for (int i = ComboBoxRace->count() - 1; i >= FixedEntries; --i)
        run->races << RaceOfEntry(i);
    Actions->ShowProgress(QStringLiteral("Uploading data..."), int(run->races.size()));
    nextSavedRace(QPointer<TvlmDrovoraSavedEventsForm>(this), run);
}

// Uploads the race as the screen shows it, with heat, division and fallback event taken from the
// header boxes instead of the saved race. Its run has no list of races, and day stays false, so
// postSavedRace ends it after one post.
void TvlmDrovoraSavedEventsForm::UploadShownRace()
{
    auto run = std::make_shared<TSavedUploadRun>();
    UploadStatusLists.clear();
    Actions->ShowProgress(QStringLiteral("Uploading data..."), 0);
    run->race = ShownRace;
    if (!ShownRace) {
        // Even with no race the run has to pass through finishSavedUpload, which unlocks the
        // controls and clears UploadRunning.
        QTimer::singleShot(0, this, [self = QPointer<TvlmDrovoraSavedEventsForm>(this)] { finishSavedUpload(self); });
        return;
    }
    if (TRegForm && TRegForm->ShowRaceType)
        run->heat = choiceOf(Header->RaceTypeList);
    run->division = choiceOf(Header->ComboBoxDivision);
    run->batch = std::make_shared<TResultRowBatch>();
    run->batch->lookup = run->lookup;
    const QString boxEvent =
        Header->ComboBoxEvent->currentIndex() > 0 ? Header->ComboBoxEvent->currentText() : QString();
    // The record's own event comes before the box's choice. A record whose event is not in the
    // catalogue is left out and gets no status entry.
    auto take = [&](const TriggerRef &r) {
        const std::optional<s_event_entry> event = FindEventByName(r->event.isEmpty() ? boxEvent : r->event);
        if (!event)
            return;
        run->records << r;
        run->recordEvents << event->name;
    };
    if (IsLaneLayoutShown()) {
        // Each lane's first time; its further times are not sent.
        const RaceGridModel *rows = Grids->RaceModel->Rows();
        for (int row = 0; row < rows->rowCount(); ++row)
            if (const TriggerRef r = rows->object(row, RaceGridModel::ColFirstTime))
                take(r);
    } else {
        for (const TriggerRef &r : std::as_const(ShownTimeRecords))
            if (qualifiesForUpload(ShownTimeRecords, r, ShownRaceType))
                take(r);
    }
    // Enters the chain at the record step, since there is no race to pick.
    nextSavedRecord(QPointer<TvlmDrovoraSavedEventsForm>(this), run);
}

// Builds one record's row and files it in the run, then calls next once: with true to carry on,
// with false when the service could not be reached. Rows end up in posts or notFound; a record
// skipped at the start or met offline leaves none.
void TvlmDrovoraSavedEventsForm::BuildUploadRow(const TriggerRef &record, const RaceInfoRef &race,
                                                const std::shared_ptr<TSavedUploadRun> &run, const QString &eventName,
                                                const QString &heat, const QString &division,
                                                std::function<void(bool goOn)> next)
{
    if (!record || !race || !run || eventName.isEmpty() || record->time == 0) {
        // Skipped records answer through the timer too, so a long run of them does not nest calls.
        // With the screen as context object, the call is dropped if the screen goes first.
        QTimer::singleShot(0, this, [next = std::move(next)] { next(true); });
        return;
    }
    TResultRowRace context;
    context.eventName = eventName;
    context.heat = heat;
    context.division = division;
    // The same first eight characters of the race id that statusEntries shows.
    context.raceNumber = race->raceId.left(8);
    context.dateText = race->date;
    context.raceTime = race->date + QLatin1Char(' ') + race->time;
    context.heatNumber = race->heatNumber;
    // Either setting is enough to turn this on.
    context.waveResult = TRegForm && (TRegForm->UploadHC || TRegForm->RFIDUseLapAndWaveTime);
    context.lookupDay = race->date;
    QPointer<TvlmDrovoraSavedEventsForm> self(this);
    BuildResultRowFor(record, context, run->batch,
                      [self, run, record, next = std::move(next)](TResultRowOutcome outcome, const s_event_data &row) {
                          qCInfo(lcSavedEvents) << "result row of member" << record->id << "lane" << record->lane
                                                << (outcome == TResultRowOutcome::Found      ? "found"
                                                    : outcome == TResultRowOutcome::NotFound ? "not found"
                                                                                             : "service unreachable");
                          switch (outcome) {
                          case TResultRowOutcome::Found:
                              run->posts << row;
                              next(true);
                              return;
                          case TResultRowOutcome::NotFound:
                              run->notFound << row;
                              next(true);
                              return;
                          // No row is kept for this record. The false makes nextSavedRecord stop
                          // the whole run, not just this race.
                          case TResultRowOutcome::Offline:
                              AskToTurnOffOnlineFunctions(self);
                              next(false);
                              return;
                          }
                      });
}

void TvlmDrovoraSavedEventsForm::RefreshRaceEntryTexts()
{
    for (int i = FixedEntries; i < ComboBoxRace->count(); ++i)
        UpdateRaceEntryText(i);
    qCInfo(lcSavedEvents) << "race entry:" << ComboBoxRace->currentText();
}

// A table view paints its cells on the viewport, so the update has to go there. It schedules a
// repaint and returns at once.
void TvlmDrovoraSavedEventsForm::RepaintRaceGrid()
{
    Grids->RaceGrid->viewport()->update();
}

// ---------------------------------------------------------------------------
// Handicap download

namespace {

// Object names, looked up at run time. A control renamed elsewhere but not here would stay usable
// during a download without any error, as names not found are passed over.
const char *const DownloadControls[] = {
    "ComboBoxDate", "ComboBoxRace",         "ButtonSelectFile", "ButtonExport",   "ButtonPoints",   "ComboBoxEvent",
    "RaceTypeList", "ComboBoxDivision",     "ComboBoxAge",      "ComboBoxGender", "ButtonPrint",    "ButtonUpload",
    "ButtonUpdate", "ButtonPrevRace",       "ButtonNextRace",   "EditEventName",  "PanelSource",    "LayoutTabs",
    "RaceGrid",     "RaceGridConsolidated", "RaceGridFinish",   "RaceGridCP1",    "RaceGridCP2",    "RaceGridCP3",
    "RaceGridCP4",  "RaceGridCP5",          "RaceGridCP6",      "RaceGridCP7",    "RaceGridCP8",    "RaceGridCP9",
    "RaceGridCP10", "ButtonHelp",           "ButtonSettings",   "ButtonMinimize", "ButtonMaximize", "ButtonClose",
};

// Used for both locking and unlocking, so the same controls come back. Enabling does not restore
// earlier states: a listed control that was disabled before the run is enabled after it.
void setDownloadControlsEnabled(QWidget *screen, bool enabled)
{
    for (const char *name : DownloadControls)
        if (auto *w = screen->findChild<QWidget *>(QLatin1String(name)))
            w->setEnabled(enabled);
}

// `matched`: the events the race's rows belong to; `fetched`: those whose
// results came back.
void finishHCUpdate(const QPointer<TvlmDrovoraSavedEventsForm> &self, int matched, int fetched)
{
    if (!self)
        return;
    self->Actions->SetProgress(QStringLiteral("Rebuilding..."), -1);
    // Saved before the rebuild, so the fetched results are in the cache first; HandicapStartLookup
    // reads its results from a cache file, not from the web client.
    if (vlmWebForm)
        vlmWebForm->Events->SaveEventResultCache();
    self->CalculateAllWaveTimes(true);
    self->PopulateRaceGrid();
    self->RecalculateTimes();
    self->Actions->HideProgress();
    self->EnableControlsAfterDownload();
    self->RepaintRaceGrid();
    if (fetched > 0)
        qCInfo(lcSavedEvents) << "handicap results of" << fetched << "of" << matched << "events fetched";
    else
        qCInfo(lcSavedEvents) << "no handicap results fetched;" << matched << "events matched";
    // Nothing matched gives an information message and a partial fetch a warning: 5 matched and 3
    // fetched reports 2 of 5. When all came back there is no message.
    if (matched == 0)
        DialogGateway::message(QStringLiteral("No handicap results found for this race"), QString(), QMessageBox::Ok,
                               QMessageBox::Ok, DialogGateway::Icon::Information, self);
    else if (fetched < matched)
        DialogGateway::message(
            QStringLiteral("The handicap results of %1 of the race's %2 events could not be fetched from the results "
                           "service")
                .arg(matched - fetched)
                .arg(matched),
            QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning, self);
    emit self->HCUpdateFinished();
}

// Fetches the event at index and calls itself for the next. A failed event does not stop the rest:
// with 3 events and the second failing, fetched goes 1, 1, 2 and finishHCUpdate gets 3 and 2.
void fetchHCEvent(const QPointer<TvlmDrovoraSavedEventsForm> &self, const QList<s_event_guids> &events, int index,
                  int fetched)
{
    if (!self)
        return;
    // If the web client goes away midway, the events still to come count as not fetched.
    if (index >= events.size() || !vlmWebForm) {
        finishHCUpdate(self, int(events.size()), fetched);
        return;
    }
    self->Actions->SetProgress(QStringLiteral("Downloading event %1 of %2").arg(index + 1).arg(events.size()),
                               index + 1);
    FetchTodayEventResults(events.at(index), [self, events, index, fetched](bool ok) {
        fetchHCEvent(self, events, index + 1, fetched + (ok ? 1 : 0));
    });
}

} // namespace

void TvlmDrovoraSavedEventsForm::DisableControlsForDownload()
{
    setDownloadControlsEnabled(this, false);
}

void TvlmDrovoraSavedEventsForm::EnableControlsAfterDownload()
{
    setDownloadControlsEnabled(this, true);
}

void TvlmDrovoraSavedEventsForm::ButtonUpdateClick()
{
    // One download or upload at a time.
    if (UploadRunning || Actions->PanelProgress->isVisible())
        return;
    // The rows of the race grid choose the events, so without a visible grid, a race and a web
    // client there is nothing to fetch and the grid is just repainted.
    if (!Grids->RaceGrid->isVisibleTo(this) || !ShownRace || !vlmWebForm) {
        RepaintRaceGrid();
        return;
    }
    // Hidden, not emptied: the rows say which events to fetch.
    Grids->RaceGrid->hide();
    Grids->RaceGridConsolidated->hide();
    Grids->RaceGridMissing->hide();
    Actions->ShowProgress(QStringLiteral("Downloading events..."), 1);
    // The settings form has the first say on the centre; without either form the GUID is empty.
    const QString centreGuid =
        vlmSettingsForm ? vlmSettingsForm->GetCentreGUID() : (TRegForm ? TRegForm->CentreGUID : QString());
    // The first ten characters of the entry are taken as the date; text after them is ignored.
    const QString day = WebResultsCache::FormatCacheDate(ComboBoxDate->currentText().left(10));
    QPointer<TvlmDrovoraSavedEventsForm> self(this);
    // Without the day's event list no event matches below.
    vlmWebForm->Events->DownloadEventsForDay(centreGuid, day, false, [self](bool) {
        if (!self || !vlmWebForm)
            return;
        QString heat;
        if (TRegForm && TRegForm->ShowRaceType)
            heat = choiceOf(self->Header->RaceTypeList);
        const QString division = choiceOf(self->Header->ComboBoxDivision);
        // A choice left in the event box counts only while its panel is showing.
        const QString boxEvent =
            self->Header->PanelEventList->isVisibleTo(self) ? choiceOf(self->Header->ComboBoxEvent) : QString();
        QList<s_event_guids> events;
        const RaceGridModel *rows = self->Grids->RaceModel->Rows();
        for (int row = 0; row < rows->rowCount(); ++row) {
            const TriggerRef r = rows->object(row, RaceGridModel::ColRecord);
            if (!r)
                continue;
            // Records without an event of their own use the box's choice; with neither there is
            // nothing to look up.
            const QString eventName = r->event.isEmpty() ? boxEvent : r->event;
            if (eventName.isEmpty())
                continue;
            // The lookup also takes the record's age and gender, so records sharing an event name
            // may lead to different events.
            const std::optional<s_event_guids> found =
                vlmWebForm->Lookup->FindEventForDay(eventName, heat, division, r->age, r->gender);
            if (!found)
                continue;
            // Keeps one entry per event GUID: 20 records spread over 3 events cause 3 downloads.
            const bool listed = std::any_of(events.cbegin(), events.cend(),
                                            [&](const s_event_guids &e) { return e.eventGuid == found->eventGuid; });
            if (!listed)
                events << *found;
        }
        if (events.isEmpty()) {
            finishHCUpdate(self, 0, 0);
            return;
        }
        // Locked from here on; finishHCUpdate unlocks. The progress is started again because its
        // maximum, the number of events, is known only now.
        self->DisableControlsForDownload();
        self->Actions->ShowProgress(QStringLiteral("Downloading event 1 of %1").arg(events.size()), int(events.size()));
        fetchHCEvent(self, events, 0, 0);
    });
}

// Returns a function that gives a record's handicap time from the cached results of the race's
// day. The returned function is itself empty when there is no race, date, chosen heat or cached
// result, so callers must test it before calling.
std::function<std::optional<quint32>(const s_RFID_trigger_data &)>
TvlmDrovoraSavedEventsForm::HandicapStartLookup() const
{
    if (!ShownRace || ShownRace->date.isEmpty())
        return {};
    const bool showRaceType = TRegForm && TRegForm->ShowRaceType;
    // While race types are in use, the results cannot be told apart without a chosen heat, so no
    // lookup is offered.
    if (showRaceType && Header->RaceTypeList->currentIndex() <= 0)
        return {};
    const QString heat = showRaceType ? Header->RaceTypeList->currentText() : QString();
    const QString division =
        Header->ComboBoxDivision->currentIndex() > 0 ? Header->ComboBoxDivision->currentText() : QString();
    const QString boxEvent =
        Header->ComboBoxEvent->currentIndex() > 0 ? Header->ComboBoxEvent->currentText() : QString();
    // Read apart from the web client's day lists, whose loading would stand
    // for the day's event list a later download still has to fetch.
    const QString date = WebResultsCache::FormatCacheDate(ShownRace->date);
    // The file is read again only when the date differs from the one held.
    if (!HandicapResults || HandicapResultsDate != date) {
        // A new list is made instead of refilling the old one, because lookups handed out earlier
        // share that list and go on reading it.
        auto results = std::make_shared<QList<s_event_result_guids>>();
        WebResultsCache::ReadResultCacheFile(*results, date);
        HandicapResults = std::move(results);
        HandicapResultsDate = date;
    }
    if (HandicapResults->isEmpty())
        return {};
    // Captures values, not the screen, so later changes to the boxes do not affect a lookup
    // already handed out.
    return [heat, division, boxEvent, results = HandicapResults](const s_RFID_trigger_data &r) -> std::optional<quint32> {
        const std::optional<s_event_entry> event = FindEventByName(r.event.isEmpty() ? boxEvent : r.event);
        const s_member_data_ptr member = event ? FindMemberOfTrigger(r) : nullptr;
        if (!member)
            return std::nullopt;
        TResultGuids found;
        // A match without a result GUID counts as no result, the same as no match.
        if (!WebResultLookup::FindResultGuids(*results, event->name, heat, division, member->guid,
                                              member->membershipnumber, found) ||
            found.Record.eventResultGUID.isEmpty())
            return std::nullopt;
        return ParseTimeTextMs(found.Record.TimeHC);
    };
}

// The upload of a saved race from the race screen: a result row per
// uploadable time record (identifiers through the web client's lookup), the
// rows posted with UploadResults, and the records marked from the reply.
// Everything it needs of the race is copied when it starts: the race screen
// clears its records for the next race while the service answers, and the
// files are written again from the copies, never from the screen's slot.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "platform/DialogGateway.h"
#include "race/RaceGridModel.h"
#include "race/RaceTimes.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racescreen/RaceGridRegion.h"
#include "savedevents/vlmDrovoraSavedEvents.h"
#include "web/vlmRaceList.h"
#include "web/vlmUploadRows.h"
#include "web/vlmWeb.h"
#include "web/vlmWebRequest.h"

#include <QComboBox>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPointer>
#include <QTimer>

// One race upload: the race as it was when the upload started, the rows
// built so far and the lookup state the rows share.
struct TRaceResultUpload
{
    QPointer<TvlmDrovoraForm> form;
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

void nextRaceRecord(const QPointer<TvlmDrovoraForm> &self, const std::shared_ptr<TRaceResultUpload> &up);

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
    QTimer::singleShot(0, [up] { nextRaceRecord(up->form, up); });
}

void concludeRaceUpload(const QPointer<TvlmDrovoraForm> &self, const std::shared_ptr<TRaceResultUpload> &up,
                        const QList<s_event_data> &replies)
{
    TvlmDrovoraSavedEventsForm::MarkUploadedEntries(&up->currentList, &replies);
    // The marks go into the race's files, which the save wrote before the
    // service answered; the copy holds the race exactly as it was saved.
    if (up->saved && vlmDrovoraFileConsolidatorForm) {
        TvlmDrovoraFileConsolidatorForm *store = vlmDrovoraFileConsolidatorForm;
        if (!store->SaveBackupRaceFile(*up->saved) || !store->SaveRaceFile(*up->saved) ||
            !store->SaveRaceToDayFile(*up->saved))
            qCWarning(lcWeb) << "uploaded marks not written to the files of" << up->saved->raceId;
    }
    raceUploadQueue().running = false;
    startNextRaceUpload();
    if (!self)
        return;
    for (const auto &[weak, copy] : std::as_const(up->onScreen))
        if (const TriggerRef original = weak.lock())
            original->uploaded = copy->uploaded;
    if (self->GridRegion && !raceUploadQueue().running)
        self->GridRegion->PanelProgress->hide();
    self->RaceGrid()->refreshAll();
    emit self->RaceUploadFinished();
}

void postRaceRows(const QPointer<TvlmDrovoraForm> &self, const std::shared_ptr<TRaceResultUpload> &up)
{
    // The lookups may have downloaded the race's event results afresh, over
    // the times the save wrote into today's cache: the race's times go in
    // again, last.
    if (up->saved && vlmWebForm)
        vlmWebForm->UpdateTodayResultsFromRace(*up->saved);
    if (up->rows.isEmpty() || !vlmWebForm) {
        concludeRaceUpload(self, up, {});
        return;
    }
    vlmWebForm->UploadResults(
        up->rows, [self, up](bool, const QList<s_event_data> &replies) { concludeRaceUpload(self, up, replies); });
}

// Builds the rows one record after the other (each lookup may download),
// then posts them.
void nextRaceRecord(const QPointer<TvlmDrovoraForm> &self, const std::shared_ptr<TRaceResultUpload> &up)
{
    while (self && up->next < up->records.size()) {
        const TriggerRef record = up->records.at(up->next++);
        if (up->singlePack) {
            up->event = FindEventByName(record->event);
            up->heat.clear();
            up->division.clear();
            TvlmWebForm::SplitEventKey(record->category, up->heat, up->division);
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

void TvlmDrovoraForm::UploadRaceResults(const RaceInfoRef &saved)
{
    if (GridRegion) {
        GridRegion->LabelProgress->setText(QStringLiteral("Uploading data"));
        GridRegion->PanelProgress->setFixedHeight(60);
        GridRegion->PanelProgress->show();
        GridRegion->CentreProgressPanel();
    }
    auto up = std::make_shared<TRaceResultUpload>();
    up->form = this;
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
    for (const TriggerRef &r : std::as_const(GetCurrentTimeList())) {
        up->currentList << copyOf(r);
        if (r)
            up->onScreen.append({std::weak_ptr<s_RFID_trigger_data>(r), up->currentList.last()});
    }
    const s_race_data &race = RaceSlots[RACE_CURRENT];
    up->raceNumber = QString::fromLatin1(RaceIdText(race).left(8));
    up->start = race.start_date_time;
    up->raceListNumber = race.race_list_number;
    up->singlePack = IsSinglePackEvent();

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
            TvlmWebForm::SplitEventKey(entry->Event.heatType, up->heat, up->division);
        }
    } else {
        if (!EventBoxName.isEmpty())
            up->event = FindEventByName(EventBoxName);
        if (!up->singlePack) {
            up->heat = TRegForm->ShowRaceType && RaceTypeIndex > 0 && !HeatBoxText.isEmpty() ? HeatBoxText
                                                                                             : QStringLiteral("Heat");
            up->division = DivisionBoxText;
        }
    }

    if (up->singlePack || up->event) {
        if (IsGatedRaceType()) {
            // A lane row's time record (its first time), not the lane record,
            // which holds the member but no time and no place.
            const RaceGridModel *grid = RaceGrid();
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

void TvlmDrovoraForm::BuildResultRow(const TriggerRef &record, const std::shared_ptr<TRaceResultUpload> &up,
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
    QPointer<TvlmDrovoraForm> self(this);
    BuildResultRowFor(record, race, up->batch,
                      [self, up, next = std::move(next)](TResultRowOutcome outcome, const s_event_data &row) {
                          // A record without member or identifiers is not sent.
                          if (outcome == TResultRowOutcome::Found)
                              up->rows << row;
                          if (outcome != TResultRowOutcome::Offline) {
                              next(true);
                              return;
                          }
                          AskToTurnOffOnlineFunctions(self);
                          next(false);
                      });
}

void TvlmDrovoraForm::StoreRaceResultsInCache(const s_race_info &race)
{
    if (vlmWebForm)
        vlmWebForm->UpdateTodayResultsFromRace(race);
}

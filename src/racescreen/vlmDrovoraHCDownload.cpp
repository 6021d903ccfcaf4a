// "Download HC": today's event list and the stored results of the race's
// events come from the results service into today's lists and results
// cache; they carry the members' handicap set-ups, which the race then
// finds without asking the service. Downloads run one after the other
// while the progress panel shows; the screen stays responsive meanwhile.

#include "racescreen/vlmDrovora.h"

#include "core/Registry.h"
#include "platform/DialogGateway.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/RaceSelectionPanel.h"
#include "web/vlmUploadRows.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>

namespace {

// The caller must have checked that the screen still exists. The running flag is cleared before
// the signal goes out, so a receiver can already start another download.
void finishHCDownload(const QPointer<TvlmDrovoraForm> &self)
{
    if (self->GridRegion)
        self->GridRegion->PanelProgress->hide();
    self->HCDownloadRunning = false;
    emit self->HCDownloadFinished();
}

// Takes one event and starts the next from that one's callback, so no two overlap. With 3 events
// the indexes 0 to 2 download and index 3 ends the run. The callback's result is ignored, so an
// event that fails does not stop those after it.
void downloadNextHCEvent(const QPointer<TvlmDrovoraForm> &self, const QList<s_event_guids> &events, int index)
{
    if (!self)
        return;
    // The run also ends here when the web form has gone; the times are still recalculated and the
    // panel still closes, only the cache is not saved.
    if (index >= events.size() || !vlmWebForm) {
        if (vlmWebForm)
            vlmWebForm->SaveEventResultCache();
        self->RecalculateTimes();
        finishHCDownload(self);
        return;
    }
    if (self->GridRegion) {
        self->GridRegion->LabelProgress->setText(
            QStringLiteral("Downloading event %1 of %2").arg(index + 1).arg(events.size()));
        self->GridRegion->ProgressBar->setValue(index + 1);
    }
    FetchTodayEventResults(events.at(index),
                           [self, events, index](bool) { downloadNextHCEvent(self, events, index + 1); });
}

} // namespace

void TvlmDrovoraForm::ButtonUpdateHCClick()
{
    if (HCDownloadRunning || !vlmWebForm)
        return;
    HCDownloadRunning = true;
    if (GridRegion) {
        GridRegion->LabelProgress->setText(QStringLiteral("Downloading events..."));
        GridRegion->ProgressBar->setValue(0);
        GridRegion->PanelProgress->show();
        GridRegion->CentreProgressPanel();
    }
    // The answer can come after the screen is closed; the guarded pointer is then null and the
    // callback does nothing.
    QPointer<TvlmDrovoraForm> self(this);
    // A failed list download leaves the cached list, which is used.
    vlmWebForm->DownloadEventList(TRegForm->CentreGUID, false, [self](bool) {
        if (!self)
            return;
        const QString eventName = self->GetCurrentEventName();
        QStringList ages;
        QStringList genders;
        for (const TriggerRef &r : std::as_const(self->GetCurrentTimeList())) {
            if (!r)
                continue;
            // Each age and gender is collected once, ignoring case, and blank ones are left out,
            // so an empty list means that no record names one.
            if (!r->age.isEmpty() && !ages.contains(r->age, Qt::CaseInsensitive))
                ages << r->age;
            if (!r->gender.isEmpty() && !genders.contains(r->gender, Qt::CaseInsensitive))
                genders << r->gender;
        }
        const RaceSelectionPanel *panel = self->SelectionPanel;
        // A hidden panel's boxes do not count, and index 0 in a box stands for no choice.
        const bool panelShown = panel && panel->PanelAgeGender->isVisibleTo(self);
        const bool ageChosen = panelShown && panel->ComboBoxAge->currentIndex() > 0;
        const bool genderChosen = panelShown && panel->ComboBoxGender->currentIndex() > 0;
        QList<s_event_guids> events;
        for (const s_event_guids &event : std::as_const(vlmWebForm->TodayEventList)) {
            if (event.eventType != eventName)
                continue;
            // With nothing chosen and the ages or the genders unknown there is nothing to narrow
            // by, so every event of this type is taken.
            bool taken = !(ageChosen || genderChosen || (!ages.isEmpty() && !genders.isEmpty()));
            // One matching box is enough: with an age and a gender both chosen, an event that fits
            // either is taken.
            if (!taken && panelShown)
                taken = (ageChosen && panel->ComboBoxAge->currentText() == event.age) ||
                        (genderChosen && panel->ComboBoxGender->currentText() == event.gender);
            // The race's own entries count beside the choice. Ages and genders are matched
            // separately, so entries of 40 Male and 50 Female also take in the 40 Female event.
            if (!taken)
                taken = ages.contains(event.age, Qt::CaseInsensitive) &&
                        genders.contains(event.gender, Qt::CaseInsensitive);
            if (taken)
                events << event;
        }
        if (events.isEmpty()) {
            DialogGateway::message(QStringLiteral("No HC data to download."), QString(), QMessageBox::Ok,
                                   QMessageBox::Ok, DialogGateway::Icon::Information, self);
            finishHCDownload(self);
            return;
        }
        // Ten events start without a question, eleven ask first, and No is the default answer.
        if (events.size() > 10 &&
            DialogGateway::message(QStringLiteral("About to download %1 events\n\nThis could take a while, are you "
                                                  "sure you want to continue?")
                                       .arg(events.size()),
                                   QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                   DialogGateway::Icon::Question, self) != QMessageBox::Yes) {
            finishHCDownload(self);
            return;
        }
        if (self->GridRegion) {
            self->GridRegion->LabelProgress->setText(QStringLiteral("Downloading event 1 of %1").arg(events.size()));
            // The number of events is known only now, so the bar gets its range here; each step
            // then sets it to index plus one, which reaches the maximum at the last event.
            self->GridRegion->ProgressBar->setMaximum(int(events.size()));
        }
        downloadNextHCEvent(self, events, 0);
    });
}

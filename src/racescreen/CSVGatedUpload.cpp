// Upload of gated races to the results service: the shown race from the
// Upload button, or every race of the open file, with the progress box, its
// Cancel, the "U" marks of the lanes the service took and the status window
// of those it did not.

#include "racescreen/CSVGated.h"

#include "core/Registry.h"
#include "core/SharedHelpers.h"
#include "core/THVStringGrid.h"
#include "platform/DialogGateway.h"
#include "race/ResultCellMarks.h"
#include "race/vlmResultMarks.h"
#include "radio/vlmSharedRace.h"
#include "web/WebResultsCache.h"
#include "web/vlmUploadStatus.h"
#include "web/vlmWeb.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace {

// Sends the timed lanes of one race, or of the races in the open file one by one, to the web
// service and writes the outcome back into the race lines. ButtonUploadClick chooses between
// UploadRaces and UploadDay, and both end in UploadRace, which looks up ids lane by lane, gathers
// the rows, posts them together and matches the replies to lanes. The work runs through callbacks,
// so they check that the window still exists, and races are found again by id because the list may
// have been reloaded. The uploading flag and the disabled controls last until the finish step.
constexpr int GROUP_ENTRIES = 4;
// Grid column that shows the marks; GATED_EXTRAS addresses the same letters in the race line.
constexpr int COL_EXTRAS = 6;

QString shortRaceId(const QString &id)
{
    // For progress text and the sent row only; finding a race again needs the full id.
    return id.size() > 8 ? id.left(8) : id;
}

} // namespace

// ---- controls around an upload ----

void ThvGatedFile::DisableForUpload()
{
    // Read before the loop, because RaceGrid is itself one of the controls it disables.
    raceGridWasEnabled = RaceGrid->isEnabled();
    for (QWidget *w : uploadControls())
        w->setEnabled(false);
}

void ThvGatedFile::EnableAfterUpload()
{
    for (QWidget *w : uploadControls())
        w->setEnabled(true);
    // The loop has just enabled the grid too, so its earlier state goes back last. The other
    // controls end up enabled whatever they were before.
    RaceGrid->setEnabled(raceGridWasEnabled);
}

QList<QWidget *> ThvGatedFile::uploadControls() const
{
    // One list for both directions, so whatever is disabled is also enabled again. ButtonCancel is
    // left out and stays usable during a day's upload.
    return {ComboBoxRaceID,  ComboBoxRaceIDReverse, ComboBoxGatedRaceDates,
            ButtonUpload,    ButtonPrevRace,        ButtonNextRace,
            EventList,       RaceTypeList,          RaceGrid,
            RaceGridMissing, EditComments};
}

void ThvGatedFile::ButtonCancelClick()
{
    // Only a flag: UploadDay reads it before it starts the next race, so the race under way is
    // still finished.
    uploadCancelled = true;
    ProgressBar->setRange(0, 0); // running
    LabelProgress->setText(QStringLiteral("Cancelling..."));
}

void ThvGatedFile::setUploadProgressText(const QString &text, bool bar, int position, int count)
{
    // Without bar the range is left alone, which keeps the busy display a single race starts with.
    if (bar) {
        ProgressBar->setRange(0, count);
        ProgressBar->setValue(position);
    }
    LabelProgress->setText(text);
    // The second bar and label are optional and copy what the window's own ones show, the busy
    // range included.
    if (progressBar) {
        progressBar->setRange(ProgressBar->minimum(), ProgressBar->maximum());
        progressBar->setValue(ProgressBar->value());
    }
    if (progressLabel)
        progressLabel->setText(text);
}

// ---- Upload button ----

void ThvGatedFile::ButtonUploadClick()
{
    // The uploads return before they are done, so a second click could otherwise start another one
    // over the first.
    if (uploading)
        return;
    uploading = true;
    // The first four entries are not races: entry 6 is race 2, while entries 0 to 3, or no
    // selection, give a negative number and lead to the day's upload.
    const int p = ComboBoxRaceID->currentIndex() - GROUP_ENTRIES;
    DisableForUpload();
    // An upload belongs to the file it started on: closing the screen or
    // opening another file meanwhile leaves that file alone.
    const QString uploadFile = filePath;
    // Uses the window unguarded, so callers that come back later must first check that it still
    // exists. It also runs when the day's question is answered with No, since the controls are
    // disabled by then.
    auto finish = [this, uploadFile] {
        if (!filePath.isEmpty() && filePath == uploadFile)
            SaveFile();
        UpdateRaceListItems();
        EnableAfterUpload();
        // Cleared before the signal, so a slot connected to it can start the next upload.
        uploading = false;
        emit UploadFinished();
    };
    if (p < 0 || p >= raceCount) {
        UploadDay(finish);
        return;
    }
    const QString raceId = races.at(p).line[1][1];
    ProgressBar->setRange(0, 0);
    GroupBoxProgress->setFixedHeight(50);
    // A single race has no step that reads uploadCancelled, so there is nothing for Cancel to
    // stop.
    ButtonCancel->hide();
    GroupBoxProgress->show();
    QPointer<ThvGatedFile> self(this);
    UploadRaces(p, shortRaceId(raceId), true, false, 0, 0, [self, raceId, uploadFile, finish](bool) {
        if (!self)
            return;
        // Ordered before finish, so that the file is saved with the letters already in place. If
        // the race is gone the index is -1 and nothing is changed.
        if (self->filePath == uploadFile)
            self->putLettersInOrder(self->raceIndexOfId(raceId));
        self->GroupBoxProgress->hide();
        finish();
    });
}

// The mark letters of every timed lane of a race in their standard order,
// as the marks of the lane's row show them.
void ThvGatedFile::putLettersInOrder(int k)
{
    if (k < 0 || k >= raceCount)
        return;
    for (int lane = 1; lane <= GATED_LANE_LAST; ++lane) {
        // Lanes count from 1, so lane 1 is the line just after GATED_HEAD_LINE.
        s_csv_gated_row &l = races[k].line[GATED_HEAD_LINE + lane];
        if (!l[GATED_TIME].isEmpty())
            l[GATED_EXTRAS] =
                ResultMarksToLetters(ResultMarksFromLetters(l[GATED_EXTRAS], l[GATED_TIME], l[GATED_ATHLETE]));
    }
    // The letters are corrected for whichever race was asked for, but the grid is touched only
    // when it shows that race.
    if (k != SelectedRace())
        return;
    for (int row = 1; row < int(laneRows.size()); ++row) {
        // laneRows maps a grid row to its lane; zero or less means the row has no lane.
        const int lane = laneRows[row];
        if (lane <= 0)
            continue;
        const s_csv_gated_row &l = races.at(k).line[GATED_HEAD_LINE + lane];
        SetResultMarksOfCell(RaceGrid->model(), COL_EXTRAS, row,
                             ResultMarksFromLetters(l[GATED_EXTRAS], l[GATED_TIME], l[GATED_ATHLETE]));
    }
}

int ThvGatedFile::raceIndexOfId(const QString &raceId) const
{
    for (int k = 0; k < raceCount; ++k)
        if (races.at(k).line[1][1] == raceId)
            return k;
    return -1;
}

// ---- uploads ----

void ThvGatedFile::UploadRaces(int raceIndex, const QString &raceId, bool showStatus, bool showProgress, int position,
                               int count, std::function<void(bool)> done)
{
    // With no status list given, UploadRace collects the entries in a list of its own.
    UploadRace(raceIndex, raceId, showStatus, showProgress, position, count, nullptr, std::move(done));
}

void ThvGatedFile::UploadDay(std::function<void()> done)
{
    const QString question = QStringLiteral("All race data will be uploaded for ") +
                             ComboBoxGatedRaceDates->currentText() +
                             QStringLiteral(".\n\nThis process may take some time.\n\nAre you sure you want to "
                                            "upload now?");
    if (DialogGateway::message(question, QString(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                               DialogGateway::Icon::Question, this) != QMessageBox::Yes) {
        // Saying No must still report back, or the caller's controls would stay disabled.
        if (done)
            done();
        return;
    }
    ProgressBar->setRange(0, 0);
    // Taller than the 50 used for a single race, as Cancel is shown here.
    GroupBoxProgress->setFixedHeight(110);
    ButtonCancel->show();
    GroupBoxProgress->show();
    // A cancel left over from an earlier upload would end this one before its first race.
    uploadCancelled = false;
    auto statusList = std::make_shared<QList<QList<s_upload_status>>>();
    // The races in file order, one after the other; the ids are taken now
    // so that a reload meanwhile cannot swap races under the upload.
    QStringList ids;
    for (const s_csv_gated &race : std::as_const(races))
        ids << race.line[1][1];
    const QString dayFile = filePath;
    // Each race's upload holds the step to the next race; the step holds
    // itself only weakly, so the chain is gone once the last race is done.
    auto next = std::make_shared<std::function<void(int)>>();
    std::weak_ptr<std::function<void(int)>> weakNext = next;
    QPointer<ThvGatedFile> self(this);
    *next = [this, self, ids, dayFile, statusList, weakNext, done](int i) {
        if (!self)
            return;
        // Gives -1 when another file has been opened or the race is no longer in the list.
        const int k = i < ids.size() && filePath == dayFile ? raceIndexOfId(ids.at(i)) : -1;
        // The end of the list, a cancel and a lost race all finish the same way, with the status
        // of the races handled so far. With three ids, steps 0 to 2 upload and step 3 ends here.
        if (i >= ids.size() || uploadCancelled || k < 0) {
            GroupBoxProgress->hide();
            showUploadStatus(*statusList);
            if (done)
                done();
            return;
        }
        // The status list goes in as a bare pointer; it stays valid because the callback's keep
        // owns the step, which owns the list. The callback ignores the result, so a failed race
        // does not stop the following ones.
        UploadRace(k, shortRaceId(ids.at(i)), false, true, i + 1, int(ids.size()), statusList.get(),
                   [keep = weakNext.lock(), i](bool) {
                       if (keep)
                           (*keep)(i + 1);
                   });
    };
    (*next)(0);
}

void ThvGatedFile::showUploadStatus(const QList<QList<s_upload_status>> &groups)
{
    TvlmUploadStatusForm *form = vlmUploadStatusForm;
    if (!form) {
        // Made once and kept for later uploads; as a child of this window it is deleted with it.
        if (!m_uploadStatus)
            m_uploadStatus = new TvlmUploadStatusForm(this);
        form = m_uploadStatus;
    }
    form->ShowUploadStatus(groups);
}

namespace {

// Where a lane's status entry went: group index in the status list, entry
// index in the group, and the lane.
struct PlacedEntry
{
    // Positions rather than references, since appending to the lists can move their entries.
    qsizetype group = 0;
    qsizetype entry = 0;
    int lane = 0;
};

// One race's upload while its lanes are looked up one after the other.
struct RaceUpload
{
    // A copy, so the rows are built from the race as it was at the start, even if the list is
    // reloaded during the lookups.
    s_csv_gated race;
    QString fullId;
    QString file; // the race file the upload started on
    QString heat;
    bool showStatus = false;
    QList<s_event_data> rows;
    QList<s_uploaded_age_gender> fetchedPairs;
    TLookupBatchPtr batch = std::make_shared<TLookupBatch>();
    QList<PlacedEntry> placed;
    QStringList groupKeys; // this race's groups, by age + gender
    // Runs parallel to groupKeys. If earlier races of the day left three groups in the shared
    // list, this race's first key is at 0 here and points to group 3 there.
    QList<qsizetype> groupIndex;
    QList<QList<s_upload_status>> ownList;
    // Points to the caller's list for a whole day or to ownList for a single race.
    QList<QList<s_upload_status>> *groups = nullptr;
    std::function<void(bool)> done;
    std::function<void(int)> nextLane;
};

} // namespace

void ThvGatedFile::UploadRace(int raceIndex, const QString &raceId, bool showStatus, bool showProgress, int position,
                              int count, QList<QList<s_upload_status>> *statusList, std::function<void(bool)> done)
{
    // Even a race that cannot be sent reports back, otherwise the day's chain would stop without
    // its closing step.
    if (raceIndex < 0 || raceIndex >= raceCount || !vlmWebForm) {
        if (done)
            done(false);
        return;
    }
    auto up = std::make_shared<RaceUpload>();
    up->race = races.at(raceIndex);
    up->fullId = up->race.line[1][1];
    up->file = filePath;
    up->heat = WebResultLookup::JoinHeatAndDivision(up->race.line[4][1], up->race.line[4][7]);
    up->showStatus = showStatus;
    up->groups = statusList ? statusList : &up->ownList;
    up->done = std::move(done);
    // The first lookup of the race may fetch.
    up->batch->Fetched = true;

    QString text;
    // Race 3 of 12 reads "[3 of 12] Uploading " and the short id.
    if (showProgress)
        text = QStringLiteral("[%1 of %2] ").arg(position).arg(count);
    text += QStringLiteral("Uploading ") + raceId;
    setUploadProgressText(text, showProgress, position, count);

    QPointer<ThvGatedFile> self(this);
    // Files the lane's status entry under its age + gender group.
    auto file = [](const std::shared_ptr<RaceUpload> &up, int lane, bool handed) {
        const s_csv_gated_row &l = up->race.line[GATED_HEAD_LINE + lane];
        s_upload_status entry;
        entry.text[0] = up->fullId;
        entry.text[1] = up->race.line[6][5];
        entry.text[2] = up->heat;
        entry.text[3] = l[GATED_ATHLETE];
        entry.text[4] = l[GATED_NAME];
        entry.text[5] = l[GATED_AGE];
        entry.text[6] = l[GATED_GENDER];
        entry.text[7] = l[GATED_STATUS];
        entry.uploaded = false; // set when the service has taken the row
        const QString key = l[GATED_AGE] + l[GATED_GENDER];
        // Only this race's keys are searched, so a later race with the same age and gender opens a
        // group of its own.
        qsizetype g = up->groupKeys.indexOf(key);
        if (g < 0) {
            up->groupKeys << key;
            up->groupIndex << up->groups->size();
            up->groups->append(QList<s_upload_status>());
            g = up->groupKeys.size() - 1;
        }
        QList<s_upload_status> &group = (*up->groups)[up->groupIndex.at(g)];
        group.append(entry);
        // Lanes whose lookup failed are listed but not placed, so they stay marked as not
        // uploaded.
        if (handed)
            up->placed.append({up->groupIndex.at(g), group.size() - 1, lane});
    };
    auto conclude = [this, self](const std::shared_ptr<RaceUpload> &up, bool ok, const QList<s_event_data> &replies) {
        if (!self)
            return;
        // Looked up afresh after the reply. With another file open or the race gone, no line is
        // marked and the entries stay not uploaded.
        const int k = filePath == up->file ? raceIndexOfId(up->fullId) : -1;
        for (const PlacedEntry &p : std::as_const(up->placed)) {
            if (k < 0)
                break;
            // A lane counts as uploaded when the service sent its row back,
            // also when another age group's batch failed.
            const s_csv_gated_row &l = races.at(k).line[GATED_HEAD_LINE + p.lane];
            bool accepted = false;
            for (const s_event_data &reply : replies) {
                // Compared with the race as it stands now, so a lane given another athlete
                // meanwhile does not match the old reply. The lane number, when sent back, tells
                // apart two lanes of the same athlete.
                if (reply[0] == l[GATED_ATHLETE] && (reply[15].isEmpty() || reply[15] == QString::number(p.lane))) {
                    accepted = true;
                    break;
                }
            }
            (*up->groups)[p.group][p.entry].uploaded = accepted;
            // A race can be uploaded again, so the letter is added only where it is not there yet.
            if (accepted && !HasUploadedLetter(l[GATED_EXTRAS]))
                races[k].line[GATED_HEAD_LINE + p.lane][GATED_EXTRAS] += QLatin1Char('U');
        }
        if (up->showStatus)
            showUploadStatus(*up->groups);
        // Last, because the caller may save the file or start the next race, and the marks must be
        // in by then.
        if (up->done)
            up->done(ok);
    };
    auto post = [conclude](const std::shared_ptr<RaceUpload> &up) {
        // A race with nothing to send still has to conclude, and counts as a success.
        if (up->rows.isEmpty() || !vlmWebForm) {
            conclude(up, true, {});
            return;
        }
        vlmWebForm->UploadResults(
            up->rows, [conclude, up](bool ok, const QList<s_event_data> &replies) { conclude(up, ok, replies); });
    };
    // The state holds this step; the step holds the state only weakly.
    std::weak_ptr<RaceUpload> weak = up;
    up->nextLane = [this, self, weak, file, post](int after) {
        const std::shared_ptr<RaceUpload> up = weak.lock();
        if (!self || !up)
            return;
        // Continues after the lane just handled: from 2, with lane 3 untimed and lane 4 timed, it
        // goes on with 4.
        int lane = after + 1;
        while (lane <= GATED_LANE_LAST && up->race.line[GATED_HEAD_LINE + lane][GATED_TIME].isEmpty())
            ++lane;
        // No timed lane is left, so the gathered rows are sent.
        if (lane > GATED_LANE_LAST || !vlmWebForm) {
            post(up);
            return;
        }
        const s_csv_gated_row &l = up->race.line[GATED_HEAD_LINE + lane];
        // A pair not fetched yet in this race may fetch once.
        if (WebResultLookup::IsNewAgeGender(&up->fetchedPairs, l[GATED_AGE], l[GATED_GENDER]))
            up->batch->Fetched = false;
        vlmWebForm->Lookup->GetResultGuidsForGatedUpload(
            up->race.line[6][5], up->race.line[2][1], up->race.line[4][1], up->race.line[4][7], l[GATED_GUID],
            l[GATED_ATHLETE], l[GATED_AGE], l[GATED_GENDER], up->batch,
            [this, self, up, file, post, lane](bool found, const TResultGuids &ids) {
                if (!self)
                    return;
                const s_csv_gated &race = up->race;
                const s_csv_gated_row &l = race.line[GATED_HEAD_LINE + lane];
                if (found) {
                    // Remembers the pair once its data was fetched, so further lanes of the same
                    // age and gender do not allow another fetch.
                    if (up->batch->Fetched)
                        WebResultLookup::AddAgeGender(&up->fetchedPairs, l[GATED_AGE], l[GATED_GENDER]);
                    s_event_data row;
                    row[0] = l[GATED_ATHLETE];
                    row[1] = ids.EventGuid;
                    row[2] = ids.ResultGuid;
                    row[3] = up->heat;
                    row[4] = l[GATED_PLACE];
                    row[5] = TvlmWebForm::TimeTextToSecondsText(l[GATED_TIME]);
                    row[7] =
                        HasPBLetter(l[GATED_EXTRAS]) ? QStringLiteral("YES") : QStringLiteral("NO");
                    row[8] = HasRecordLetter(l[GATED_EXTRAS]) ? QStringLiteral("YES")
                                                                                  : QStringLiteral("NO");
                    row[9] = l[GATED_STATUS];
                    // A lookup can succeed without an event id; the date and the event's own id
                    // are added only then, and only if CreateEvent is on.
                    if (ids.EventGuid.isEmpty() && TRegForm && TRegForm->CreateEvent) {
                        row[11] = WebResultsCache::FormatCacheDate(race.line[2][1], QStringLiteral(" "));
                        row[12] = GetEventGuidByName(race.line[6][5]);
                    }
                    row[13] = shortRaceId(up->fullId);
                    row[14] = l[GATED_PLACE];
                    // Comes back in the reply and lets conclude find the lane.
                    row[15] = QString::number(lane);
                    row[16] = QStringLiteral("Gated");
                    row[17] = race.line[2][1] + QLatin1Char(' ') + race.line[3][1];
                    row[18] = race.line[4][3];
                    row[19] = race.line[6][7];
                    row[20] = TRegForm ? TRegForm->Position : QString();
                    row[23] = l[GATED_GUID];
                    up->rows << row;
                } else if (up->batch->Offline) {
                    DialogGateway::message(QStringLiteral("You do not seem to be connected to the internet.\n\n"
                                                          "Please reconnect and try again."),
                                           QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical,
                                           this);
                    // Ends the lane loop: this lane and the later ones get no status entry.
                    post(up); // the lanes found so far still go up
                    return;
                }
                // Before the next step, because that step may already post, and conclude relies on
                // the placed entries.
                file(up, lane, found);
                up->nextLane(lane);
            });
    };
    // The day's pending hardware and feedback reports go out first.
    const QString day = TvlmSharedRaceForm::ConvertSlashDate(up->race.line[2][1]);
    if (day.isEmpty()) {
        up->nextLane(0);
        return;
    }
    // The callback keeps the upload's state alive while it waits, and goes on to the lanes whether
    // or not the reports went out.
    vlmWebForm->PostPendingReports(day, QString(), [up](bool) {
        if (up->nextLane)
            up->nextLane(0);
    });
}

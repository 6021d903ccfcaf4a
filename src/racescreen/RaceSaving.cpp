// The race save of the race screen: the CURRENT race goes into its backup
// file, its own race file and the day file, in that order, through the pack
// race file store. While races run, the backup of each racing slot is
// rewritten on the next 200 ms tick after its list of time records changed,
// so a crash loses at most the last moments. A saved race's results go to
// the results service when "RFID Allow Upload" is on.

#include "racescreen/RaceSaving.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "core/WorkerRun.h"
#include "external/MeetManagerFiles.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceEngine.h"
#include "race/RaceEngineRecords.h"
#include "race/RaceGridModel.h"
#include "racefiles/BackupSnapshotWriter.h"
#include "racefiles/GatedRaceData.h"
#include "racefiles/PackDayBlocks.h"
#include "racefiles/RaceHeatNumbers.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racefiles/vlmDrovoraRaceReload.h"
#include "race/RaceRecountSteps.h"
#include "race/RecordChangeMarks.h"
#include "racescreen/RaceSelectionPanel.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <limits>

Q_LOGGING_CATEGORY(lcRaceSave, "velmora.racefiles.save", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRaceReload, "velmora.racefiles.reload", QtWarningMsg)

namespace {

s_RFID_trigger_data BlankRecord()
{
    return vlmDrovoraFileConsolidatorForm ? vlmDrovoraFileConsolidatorForm->BlankTimeRecord : s_RFID_trigger_data();
}

} // namespace

RaceSaving::RaceSaving(RaceSavingHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    // The backup of the racing slots runs for the whole process.
    TimerSave = new QTimer(this);
    TimerSave->setInterval(200);
    connect(TimerSave, &QTimer::timeout, this, &RaceSaving::TimerSaveTimer);
    TimerSave->start();
    m_timerStoreForAnswers = new QTimer(this);
    m_timerStoreForAnswers->setSingleShot(true);
    m_timerStoreForAnswers->setInterval(20);
    connect(m_timerStoreForAnswers, &QTimer::timeout, this, &RaceSaving::TimerSaveTimer);
}

RaceInfoRef RaceSaving::BuildRaceInfo(int slot)
{
    auto info = std::make_shared<s_race_info>();
    if (slot < 0 || slot >= RACE_SLOT_COUNT)
        return info;
    const TRaceEngine &engine = m_host.Engine();
    const s_race_data &race = engine.RaceSlots[size_t(slot)];
    if (slot < int(engine.TimeLists.size()))
        info->timeRecords = engine.TimeLists[size_t(slot)];

    // A slot not started yet has no start: its files go to today's folder.
    const QDateTime start = race.start_date_time.isValid() ? race.start_date_time : PlatformClock::now();
    info->date = start.toString(QStringLiteral("dd/MM/yyyy"));
    info->time = start.toString(QStringLiteral("hh:mm:ss"));
    info->raceId = QString::fromLatin1(RaceIdText(race).left(8));
    info->eventName = m_host.EventNameText();
    info->racing = race.racing ? QStringLiteral("Racing") : QString();
    info->startType = race.start_type;
    info->finishType = race.finish_type;
    info->raceType = engine.RaceType();
    info->laneCount = engine.GetLaneCount();
    info->lapAndWave =
        TRegForm->RFIDUseLapAndWaveTime && engine.RaceType() == 3 && !TRegForm->UseRFIDRaceScreenAsCheckpoint;

    // The selection boxes: each text is empty while its box is hidden or
    // shows its prompt.
    if (m_host.EventListShown())
        info->event = m_host.EventBoxName();
    if (TRegForm->ShowRaceType) {
        info->heat = m_host.HeatText();
        info->division = m_host.DivisionText();
    }
    info->age = m_host.AgeText();
    info->gender = m_host.GenderText();
    info->comments = m_host.CommentsText();
    info->heatNumber = 1;
    return info;
}

// A save under way: the race as the screen holds it (what follows the save
// takes it), the copy its files are written from, and the day file's step.
// Until the copy is made the save is prepared: the records are recounted
// and copied a part at a time while the screen's events go on.
struct RaceSaving::SaveInProgress
{
    quint64 round = 0;
    int step = 1; // 1: the backup and the race file, 2: the day file
    bool preparing = true;
    std::unique_ptr<RaceRecountSteps> recount;
    std::function<void()> recounted; // on the recount's thread
    qsizetype copied = 0;            // records of `race` copied so far
    BackupSnapshotWriter::Records copies;
    RaceInfoRef race;
    RaceInfoRef written;
    QString racePath;
    bool heatChanged = false;
    TvlmDrovoraFileConsolidatorForm::DayFileSave day;
    std::function<void(bool)> done;
    bool quiet = false; // the screen is going: the files only
};

bool RaceSaving::SaveRace()
{
    bool result = false;
    BeginSave([&result](bool saved) { result = saved; });
    FinishSave();
    return result;
}

void RaceSaving::StartSave(std::function<void(bool saved)> done)
{
    BeginSave(std::move(done));
    PrepareInTurns();
}

void RaceSaving::BeginSave(std::function<void(bool saved)> done)
{
    FinishSave();
    if (!vlmDrovoraFileConsolidatorForm) {
        done(false);
        return;
    }
    // Backups waiting to be handed over go before the save's own, which
    // holds the placeholders too and so stays the newest; handed over now,
    // before the recount changes the race, each copies what changed since
    // the last tick only.
    if (SaveNeededSlots[0] || SaveNeededSlots[1])
        TimerSaveTimer();
    auto save = std::make_shared<SaveInProgress>();
    save->round = ++m_saveRound;
    save->done = std::move(done);
    m_save = save;
    // A Pack or RFID race places each record only as it arrives: a faster
    // time that came later (another wave, a reader's backlog) moves the
    // places of the others only in a whole recount. The race file, tickets
    // and upload take the places the race ends with, as Saved Events shows them.
    const int raceType = m_host.Engine().RaceType();
    if ((raceType == 1 || raceType == 3) && !m_host.Engine().TimeLists[0].isEmpty())
        save->recount = m_host.RecountPlacesInSteps();
}

void RaceSaving::PrepareInTurns()
{
    const QPointer<RaceSaving> self(this);
    const std::shared_ptr<SaveInProgress> save = m_save;
    if (!save || !save->preparing)
        return;
    // The screen answers and paints meanwhile; what the user does waits in
    // the window system's queue until the race's copy is made, as it waited
    // while a save took one long turn.
    QEventLoop recounting;
    save->recounted = [loop = &recounting] { QMetaObject::invokeMethod(loop, &QEventLoop::quit, Qt::QueuedConnection); };
    while (self && m_save == save && save->preparing) {
        if (PrepareSave(QDeadlineTimer(SaveSliceMs)))
            break;
        if (save->recount && save->recount->recountStarted() && !save->recount->recounted())
            recounting.exec(QEventLoop::ExcludeUserInputEvents);
        else
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The recount's thread is done with the loop before the loop goes.
    if (save->recount)
        save->recount->waitRecounted();
}

bool RaceSaving::PrepareSave(const QDeadlineTimer &deadline)
{
    const std::shared_ptr<SaveInProgress> save = m_save;
    if (!save || !save->preparing)
        return true;
    TvlmDrovoraFileConsolidatorForm *store = vlmDrovoraFileConsolidatorForm;
    const auto fail = [&] {
        m_save.reset();
        save->preparing = false;
        ReleaseHeldChanges();
        if (!save->quiet)
            save->done(false);
        return true;
    };
    if (!store)
        return fail();
    const bool waits = deadline.isForever();
    if (RaceRecountSteps *recount = save->recount.get()) {
        if (!recount->copy(deadline))
            return false;
        if (!recount->recountStarted())
            recount->startRecount(save->recounted);
        if (waits)
            recount->waitRecounted();
        if (!recount->apply(deadline, [this](s_RFID_trigger_data &r) { m_host.SetPlaceMarks(r); }))
            return false;
        save->recount.reset();
        m_host.PlacesRecounted();
        if (deadline.hasExpired())
            return false;
    }
    if (!save->race && !BuildSavedRace(*save))
        return fail();

    BackupSnapshotWriter *writer = store->BackupWriter();
    const BackupSnapshotWriter::Tag copyTag{this, RACE_CURRENT, 0};
    const TriggerList &records = save->race->timeRecords;
    if (!save->written) {
        save->written = std::make_shared<s_race_info>(*save->race);
        save->written->timeRecords.clear();
        save->written->timeRecords.reserve(records.size());
    }
    while (save->copied < records.size()) {
        const qsizetype until = std::min(records.size(), save->copied + 256);
        writer->copyRecordsPart(copyTag, records, save->copied, until, save->copies);
        save->copied = until;
        for (size_t i = size_t(save->written->timeRecords.size()); i < save->copies.size(); ++i)
            save->written->timeRecords.append(std::const_pointer_cast<s_RFID_trigger_data>(save->copies[i]));
        if (save->copied < records.size() && deadline.hasExpired())
            return false;
    }
    writer->keepCopies(copyTag, records, std::move(save->copies));
    save->copies = {};
    save->racePath = store->GetRaceFilePath(*save->written, false);
    // The race's records are copied: the screen may change them again.
    save->preparing = false;
    ReleaseHeldChanges();

    // The backup first: it is what a reload or a recovery reads. A failure
    // of any of the three fails the save, so that the race stays on screen.
    connect(writer, &BackupSnapshotWriter::written, this, &RaceSaving::TakeSaveResults, Qt::UniqueConnection);
    const QString backupPath = store->GetBackupRaceFilePath(*save->written);
    writer->queueTask({SaveOwner(), RACE_CURRENT, save->round}, [save, backupPath] {
        const QByteArray block = RaceBlockBytes(*save->written);
        const bool backup = TvlmDrovoraFileConsolidatorForm::WriteBlockFile(backupPath, block);
        const bool own = backup && TvlmDrovoraFileConsolidatorForm::WriteBlockFile(save->racePath, block);
        if (!own)
            qCWarning(lcRaceSave) << "race not saved:" << save->written->raceId << "backup" << backup << "race file"
                                  << own;
        return own;
    });
    return true;
}

bool RaceSaving::BuildSavedRace(SaveInProgress &save)
{
    TvlmDrovoraFileConsolidatorForm *store = vlmDrovoraFileConsolidatorForm;
    RaceInfoRef race = BuildRaceInfo(RACE_CURRENT);
    if (race->raceId.isEmpty())
        return false;
    // The next heat of its kind among the races of its own day, whichever
    // day a screen happens to show: first from the day's races the store
    // holds, so the save never waits here on a day file another program
    // holds open (the backup and race file come first).
    const QString dayPath = store->GetDayFilePath(race->date);
    const RaceListRef dayList = store->FindCachedDayList(dayPath);
    race->heatNumber = 1 + (dayList ? HighestHeatNumber(dayList->races, *race) : 0);

    // Placeholders and "DNS" records go into the files only, never into the
    // screen's own list.
    const TRaceEngine &engine = m_host.Engine();
    if (IsGatedRaceType()) {
        const s_race_data &slot = engine.RaceSlots[RACE_CURRENT];
        for (int lane = engine.GetStartLane(); lane <= engine.GetLaneCount(); ++lane) {
            bool found = false;
            for (const TriggerRef &r : std::as_const(race->timeRecords))
                if (r->lane == lane) {
                    found = true;
                    break;
                }
            if (found)
                continue;
            const RaceGridModel *grid = m_host.ShownGrid();
            for (int row = 0; row < grid->rowCount() && !found; ++row) {
                // A lane row that holds nobody adds nothing: a race without
                // times and members saves as header and end line only.
                const TriggerRef r = grid->object(row, RaceGridModel::ColRecord);
                if (r && r->lane == lane && (!r->id.isEmpty() || !r->athlete.isEmpty())) {
                    race->timeRecords.append(r);
                    found = true;
                }
            }
            if (found || lane < 0 || lane >= RACE_MEMBER_COUNT || slot.members[size_t(lane)].membershipnumber.isEmpty())
                continue;
            auto placeholder = std::make_shared<s_RFID_trigger_data>(BlankRecord());
            placeholder->lane = lane;
            CopyRaceMemberToTrigger(slot, lane, *placeholder);
            race->timeRecords.append(placeholder);
        }
    }
    if (TRegForm->UseMemberDataFile && engine.RaceType() == 3 && vlmMemberDataForm) {
        // Looked up by guid and tag: a race of tens of thousands of records
        // is not walked once per member.
        QSet<QString> timedGuids;
        QSet<QString> timedTags;
        for (const TriggerRef &r : std::as_const(race->timeRecords)) {
            if (!r->guid.isEmpty())
                timedGuids.insert(r->guid);
            if (!r->rfid.isEmpty())
                timedTags.insert(r->rfid);
        }
        for (int i = 0; i < vlmMemberDataForm->MemberCount; ++i) {
            const s_member_data_ptr member = vlmMemberDataForm->GetMember(i);
            if (!member || (!member->guid.isEmpty() && timedGuids.contains(member->guid)) ||
                (!member->rfid.isEmpty() && timedTags.contains(member->rfid)))
                continue;
            auto dns = std::make_shared<s_RFID_trigger_data>(BlankRecord());
            MemberDataToTrigger(*member, *dns);
            dns->status = QStringLiteral("DNS");
            race->timeRecords.append(dns);
        }
    }

    if (!race->timeRecords.isEmpty())
        m_host.PrintAfterSave();

    // What was marked since the save began (a NEXT race running) goes
    // before the save's own backup too.
    if (SaveNeededSlots[0] || SaveNeededSlots[1])
        TimerSaveTimer();
    save.race = race;
    return true;
}

void RaceSaving::FinishSave()
{
    // A save still being prepared is prepared at once.
    if (m_save && m_save->preparing)
        PrepareSave(QDeadlineTimer(QDeadlineTimer::Forever));
    while (m_save) {
        TvlmDrovoraFileConsolidatorForm *store = vlmDrovoraFileConsolidatorForm;
        if (!store) {
            m_save.reset();
            return;
        }
        const auto waiting = m_save;
        const int step = m_save->step;
        store->BackupWriter()->waitForIdle();
        TakeSaveResults();
        if (m_save == waiting && m_save->step == step) {
            // Nothing came back for it: it cannot have been written.
            qCWarning(lcRaceSave) << "race save lost its write:" << waiting->race->raceId;
            m_save.reset();
            if (!waiting->quiet)
                waiting->done(false);
        }
    }
}

bool RaceSaving::HoldsCurrentRace() const
{
    return m_save && m_save->preparing;
}

void RaceSaving::AfterRaceCopied(std::function<void()> change)
{
    if (!HoldsCurrentRace()) {
        change();
        return;
    }
    m_heldChanges.push_back(std::move(change));
}

void RaceSaving::ReleaseHeldChanges()
{
    // In the order they came.
    std::vector<std::function<void()>> held;
    held.swap(m_heldChanges);
    for (const auto &change : held)
        change();
}

void RaceSaving::TakeSaveResults()
{
    if (!vlmDrovoraFileConsolidatorForm)
        return;
    const QList<BackupSnapshotWriter::Result> results =
        vlmDrovoraFileConsolidatorForm->BackupWriter()->takeResults(SaveOwner());
    for (const BackupSnapshotWriter::Result &result : results)
        for (const BackupSnapshotWriter::Tag &tag : result.tags)
            if (m_save && tag.round == m_save->round)
                SaveWritten(m_save, result.ok);
}

void RaceSaving::SaveWritten(std::shared_ptr<SaveInProgress> save, bool ok)
{
    TvlmDrovoraFileConsolidatorForm *store = vlmDrovoraFileConsolidatorForm;
    const auto fail = [&] {
        m_save.reset();
        if (!save->quiet)
            save->done(false);
    };
    if (!ok || !store)
        return fail();
    RaceInfoRef race = save->race;
    if (save->step == 1) {
        // The day file last: it may be held by another program a while.
        if (!store->PrepareDayFileSave(*save->written, save->day)) {
            qCWarning(lcRaceSave) << "race not saved:" << race->raceId << "day file";
            return fail();
        }
        // The day as it is now read numbers the heat: a number taken from
        // an older copy (or from none) is put right in the race file too.
        const RaceListRef day = store->FindCachedDayList(store->GetDayFilePath(race->date));
        if (const int heat = 1 + (day ? HighestHeatNumber(day->races, *race) : 0); heat != race->heatNumber) {
            race->heatNumber = heat;
            save->written->heatNumber = heat;
            save->day.placed.heatNumber = heat;
            save->heatChanged = true;
        }
        save->step = 2;
        store->BackupWriter()->queueTask({SaveOwner(), RACE_CURRENT, save->round}, [save] {
            if (save->heatChanged &&
                !TvlmDrovoraFileConsolidatorForm::WriteBlockFile(save->racePath, RaceBlockBytes(*save->written)))
                qCWarning(lcRaceSave) << "heat number of" << save->written->raceId << "not corrected in its file";
            const bool day = TvlmDrovoraFileConsolidatorForm::WriteDayFileSave(save->day);
            if (!day)
                qCWarning(lcRaceSave) << "race not saved:" << save->written->raceId << "day file";
            return day;
        });
        return;
    }
    // Written: what follows the save runs as it always has, in this order.
    m_save.reset();
    store->CommitDayFileSave(save->day, *race);
    if (!save->quiet)
        SavedRaceDone(*save);
    // The save's copy of a big race is many thousand records to free.
    save->done = nullptr;
    FreeOnWorker(std::make_pair(std::move(save), std::move(race)));
}

void RaceSaving::SavedRaceDone(SaveInProgress &save)
{
    const RaceInfoRef &race = save.race;
    m_host.CacheSavedResults(*race);
    TvlmDrovoraFileConsolidatorForm *store = vlmDrovoraFileConsolidatorForm;
    if (store && store->OnRaceScreenSave)
        store->OnRaceScreenSave(*race);
    // Meet Manager takes the result in from beside its start list.
    if (UseMeetManagerFile() && vlmSharedRaceForm)
        MeetManagerFiles().ExportMeetManagerResult(*BuildMeetManagerResultRace(),
                                                   m_host.Selection()->ComboBoxMeetManager);
    // The results go to the service once the race is safe in its files;
    // the upload rewrites them with the uploaded marks when it ends.
    if (TRegForm->RFIDAllowUpload && !m_host.Engine().TimeLists[0].isEmpty())
        m_host.UploadSavedRace(race);
    save.done(true);
}

GatedRaceRef RaceSaving::BuildMeetManagerResultRace()
{
    auto result = std::make_shared<s_gated_race_data>();
    const TRaceEngine &engine = m_host.Engine();
    const s_race_data &current = engine.RaceSlots[RACE_CURRENT];
    result->race.event_code = current.event_code;
    result->race.title = current.title;
    for (int lane = 0; lane < 20; ++lane) {
        s_lane_data &l = result->lanes[size_t(lane)];
        l.lane = quint8(lane);
        l.text[LANE_TEXT_STATUS].text = QStringLiteral("OK");
    }
    const auto rawTime = [](const TriggerRef &r) { return qint32(std::min<quint32>(r->time, quint32(INT32_MAX))); };
    // Each row's own time record names its lane's athlete: the slot's member
    // entries of a Pack race empty as the start list's positions are taken.
    const RaceGridModel *grid = m_host.ShownGrid();
    const bool gated = grid && grid->isGated();
    // The race type "Lanes" counts lanes from 0.
    const int laneBase = engine.RaceType() == 2 ? 1 : 0;
    for (int row = 0; grid && row < grid->rowCount(); ++row) {
        TriggerRef r = grid->object(row, RaceGridModel::ColFirstTime);
        if (!r)
            r = grid->object(row, RaceGridModel::ColRecord);
        if (!r)
            continue;
        const int lane = r->lane + laneBase;
        if (lane <= 0 || lane >= 20)
            continue;
        s_lane_data &l = result->lanes[size_t(lane)];
        if (gated) {
            l.time[0] = rawTime(r);
            for (int k = 1; k < LANE_TIME_COUNT; ++k)
                if (const TriggerRef t = grid->object(row, RaceGridModel::ColFirstTime + k))
                    l.time[size_t(k)] = rawTime(t);
        } else if (l.time[0] != 0) {
            // A lane's further times of a Pack race keep its first row's
            // athlete and place.
            if (l.time[1] == 0)
                l.time[1] = rawTime(r);
            else if (l.time[2] == 0)
                l.time[2] = rawTime(r);
            continue;
        } else {
            l.time[0] = rawTime(r);
        }
        l.text[LANE_TEXT_GUID].text = r->guid;
        l.text[LANE_TEXT_ID].text = r->id;
        l.text[LANE_TEXT_NAME].text = r->athlete;
        l.text[LANE_TEXT_FIRST].text = r->firstName;
        l.text[LANE_TEXT_SURNAME].text = r->surname;
        l.text[LANE_TEXT_AGE].text = r->age;
        l.text[LANE_TEXT_GENDER].text = r->gender;
        l.text[LANE_TEXT_STATUS].text = r->status;
        l.text[LANE_TEXT_CLUB].text = r->club;
        l.place = quint8(std::min<int>(r->placeOverall, 255));
        l.category_place = quint8(std::min<int>(r->placeCategory, 255));
        l.flag = {r->pbMark == 1, r->recordMark == 1, false};
    }
    return result;
}

void RaceSaving::SetSaveNeeded(int slot)
{
    if (slot == RACE_CURRENT || slot == RACE_NEXT)
        SaveNeededSlots[size_t(slot)] = true;
}

bool RaceSaving::WriteSlotBackup(int slot)
{
    if (!vlmDrovoraFileConsolidatorForm || slot < 0 || slot > RACE_NEXT)
        return false;
    WaitForBackups();
    const RaceInfoRef race = BuildRaceInfo(slot);
    if (race->raceId.isEmpty())
        return false;
    return vlmDrovoraFileConsolidatorForm->SaveBackupRaceFile(*race);
}

void RaceSaving::WaitForBackups()
{
    if (!vlmDrovoraFileConsolidatorForm)
        return;
    vlmDrovoraFileConsolidatorForm->BackupWriter()->waitForIdle();
    TakeBackupResults();
}

void RaceSaving::FinishQueuedBackups()
{
    if (!vlmDrovoraFileConsolidatorForm)
        return;
    // A save being written reaches all its files first.
    if (m_save) {
        m_save->quiet = true;
        FinishSave();
    }
    BackupSnapshotWriter *writer = vlmDrovoraFileConsolidatorForm->BackupWriter();
    writer->waitForIdle();
    writer->takeResults(this);
}

void RaceSaving::FlushBackups()
{
    if (SaveNeededSlots[0] || SaveNeededSlots[1])
        TimerSaveTimer();
    FinishQueuedBackups();
}

void RaceSaving::RacesAdvanced()
{
    WaitForBackups();
    SaveNeededSlots = {{SaveNeededSlots[1], false}};
    if (m_host.Engine().RaceSlots[RACE_CURRENT].racing && !WriteSlotBackup(RACE_CURRENT))
        SetSaveNeeded(RACE_CURRENT);
}

void RaceSaving::AcknowledgeWhenStored(std::function<void()> acknowledge)
{
    // Nothing waits to be written (or there is no store to write to): what
    // the unit reported changed nothing that a backup would hold.
    const bool needed = SaveNeededSlots[0] || SaveNeededSlots[1];
    if (!vlmDrovoraFileConsolidatorForm || (!needed && m_backupRoundsOpen.empty())) {
        acknowledge();
        return;
    }
    // A change not handed over yet goes with the next round; otherwise the
    // last round handed over holds it.
    m_acknowledgementsWaiting.push_back({needed ? m_backupRound + 1 : m_backupRound, std::move(acknowledge)});
    if (!m_timerStoreForAnswers->isActive())
        m_timerStoreForAnswers->start();
}

void RaceSaving::TimerSaveTimer()
{
    if (!vlmDrovoraFileConsolidatorForm)
        return; // the marks wait for the store
    BackupSnapshotWriter *writer = vlmDrovoraFileConsolidatorForm->BackupWriter();
    connect(writer, &BackupSnapshotWriter::written, this, &RaceSaving::TakeBackupResults, Qt::UniqueConnection);
    TakeBackupResults();
    const quint64 round = m_backupRound + 1;
    int handed = 0;
    for (int slot : {RACE_CURRENT, RACE_NEXT}) {
        bool &needed = SaveNeededSlots[size_t(slot)];
        // A race half recounted by its save waits for the save's copy.
        if (!needed || (slot == RACE_CURRENT && HoldsCurrentRace()))
            continue;
        const RaceInfoRef race = BuildRaceInfo(slot);
        const QString path =
            race->raceId.isEmpty() ? QString() : vlmDrovoraFileConsolidatorForm->GetBackupRaceFilePath(*race);
        if (path.isEmpty()) {
            // Tried again on the next tick; the old backup stays meanwhile.
            if (!BackupFailing[size_t(slot)])
                qCWarning(lcRaceSave) << "backup not written for slot" << slot << "- tried again every tick";
            BackupFailing[size_t(slot)] = true;
            continue;
        }
        // Only the copy is made here; the block is built and written on the
        // writer's thread, while the records may change again.
        const BackupSnapshotWriter::Tag tag{this, slot, round};
        writer->queue(tag, path, TvlmDrovoraFileConsolidatorForm::BuildBlockHeader(*race),
                      writer->copyRecords(tag, race->timeRecords));
        needed = false;
        ++handed;
    }
    if (handed > 0) {
        m_backupRound = round;
        m_backupRoundsOpen.push_back({round, handed});
    }
    // A slot left out of this round holds answers of this round back until
    // a later one writes it.
    if (SaveNeededSlots[0] || SaveNeededSlots[1])
        for (WaitingAnswer &answer : m_acknowledgementsWaiting)
            if (answer.round >= round)
                answer.round = m_backupRound + 1;
    ReleaseStoredAnswers();
}

void RaceSaving::TakeBackupResults()
{
    if (!vlmDrovoraFileConsolidatorForm)
        return;
    const QList<BackupSnapshotWriter::Result> results =
        vlmDrovoraFileConsolidatorForm->BackupWriter()->takeResults(this);
    for (const BackupSnapshotWriter::Result &result : results) {
        quint64 oldest = 0;
        for (const BackupSnapshotWriter::Tag &tag : result.tags) {
            oldest = oldest == 0 ? tag.round : std::min(oldest, tag.round);
            const auto open = std::find_if(m_backupRoundsOpen.begin(), m_backupRoundsOpen.end(),
                                           [&](const auto &r) { return r.first == tag.round; });
            if (open != m_backupRoundsOpen.end() && --open->second <= 0)
                m_backupRoundsOpen.erase(open);
            const size_t slot = size_t(tag.slot);
            if (result.ok) {
                BackupFailing[slot] = false;
                continue;
            }
            // Written again on the next tick; the old backup stays meanwhile.
            SaveNeededSlots[slot] = true;
            if (!BackupFailing[slot])
                qCWarning(lcRaceSave) << "backup not written for slot" << tag.slot << "- tried again every tick";
            BackupFailing[slot] = true;
        }
        // Answers that counted on this write wait for the next round; the
        // units send their reports again meanwhile.
        if (!result.ok)
            for (WaitingAnswer &answer : m_acknowledgementsWaiting)
                if (answer.round >= oldest)
                    answer.round = m_backupRound + 1;
    }
    if (!results.isEmpty())
        ReleaseStoredAnswers();
}

void RaceSaving::ReleaseStoredAnswers()
{
    // Answers go once every report they answer is on disk.
    if (m_acknowledgementsWaiting.empty())
        return;
    const quint64 firstOpen =
        m_backupRoundsOpen.empty() ? std::numeric_limits<quint64>::max() : m_backupRoundsOpen.front().first;
    const bool allStored = m_backupRoundsOpen.empty() && !SaveNeededSlots[0] && !SaveNeededSlots[1];
    std::vector<WaitingAnswer> ready;
    std::vector<WaitingAnswer> still;
    for (WaitingAnswer &answer : m_acknowledgementsWaiting)
        (allStored || (answer.round <= m_backupRound && answer.round < firstOpen) ? ready : still)
            .push_back(std::move(answer));
    m_acknowledgementsWaiting.swap(still);
    for (const WaitingAnswer &answer : ready)
        answer.acknowledge();
}

// Reloading the CURRENT race from its backup file, and "Restart last race".

bool RaceSaving::LoadRaceFromFile(const QString &path)
{
    // Reading must never create the file, and a file without a complete
    // block must not replace what the screen holds. A backup still queued
    // for the file is written first.
    WaitForBackups();
    bool loaded = false;
    auto race = std::make_shared<s_race_info>();
    if (!vlmDrovoraFileConsolidatorForm || path.isEmpty() || !QFileInfo(path).isFile()) {
        qCWarning(lcRaceReload) << "no race file to reload:" << path;
    } else if (!vlmDrovoraFileConsolidatorForm->ReadFirstRaceBlock(path, *race)) {
        qCWarning(lcRaceReload) << "race file holds no complete block:" << path;
    } else {
        TRaceEngine &engine = m_host.Engine();
        engine.ClearRaceMembers(RACE_CURRENT);
        engine.ClearMemberGroupTimes();
        engine.TimeLists[0] = race->timeRecords;
        RecordChangeMarks::markOrder();
        qint32 next = 0;
        for (const TriggerRef &r : std::as_const(engine.TimeLists[0]))
            next = std::max(next, qint32(r->index) + 1);
        engine.RecordCounters[0] = next;
        RecountLapsFromRawTimes(engine.TimeLists[0], [this](int c, int n) {
            if (m_host.ShowsProgress()) {
                m_host.ShowProgress(QStringLiteral("Updating lap %1 of %2").arg(c + 1).arg(n));
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
        });
        m_host.RebuildRaceGrid();
        engine.RecountInOut();
        loaded = true;
    }
    if (!loaded)
        DialogGateway::message(QStringLiteral("The last race's data could not be loaded: no complete backup of it "
                                              "was found.\n\nThe race was left as it is."),
                               QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning);
    return loaded;
}

void RaceSaving::MenuRestartRaceClick()
{
    if (TRegForm->UseRFIDRaceScreenAsCheckpoint) {
        // A checkpoint takes the race up again from the finish computer's
        // race clock: the synchronisation exchange, marked as a restart.
        qCInfo(lcRaceReload) << "restart on a checkpoint: race time asked of the finish computer";
        m_host.RestartFromFinishClock();
        return;
    }
    m_host.ShowProgress(QStringLiteral("Loading race data"));
    // The backup is that of the race as it is numbered now: the renumbering
    // below gives the restarted race a new id whose backup does not exist yet.
    const QString path = vlmDrovoraFileConsolidatorForm
                             ? vlmDrovoraFileConsolidatorForm->GetBackupRaceFilePath(*BuildRaceInfo(RACE_CURRENT))
                             : QString();
    auto probe = std::make_shared<s_race_info>();
    if (path.isEmpty() || !QFileInfo(path).isFile() ||
        !vlmDrovoraFileConsolidatorForm->ReadFirstRaceBlock(path, *probe)) {
        LoadRaceFromFile(path); // tells the user, changes nothing
        m_host.ShowProgress(QString());
        return;
    }
    TRaceEngine &engine = m_host.Engine();
    if (!UseMeetManagerFile())
        RefreshRaceTitle(engine.RaceSlots[RACE_CURRENT].race_id.data(), engine.RaceCounter++);
    DisarmStartDevices();
    engine.ArmGun(RACE_CURRENT, true, true);
    LoadRaceFromFile(path);
    m_host.ShowProgress(QString());
}

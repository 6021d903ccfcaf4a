// Reloading the CURRENT race from its backup file, and "Restart last race".

#include "racefiles/vlmDrovoraRaceReload.h"

#include "core/Registry.h"
#include "core/TimeText.h"
#include "platform/DialogGateway.h"
#include "racescreen/vlmDrovora.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/Unitdata.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRaceReload, "velmora.racefiles.reload", QtWarningMsg)

bool TvlmDrovoraForm::LoadRaceFromFile(const QString &path)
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
        ClearRaceMembers(RACE_CURRENT);
        ClearMemberGroupTimes();
        TimeLists[0] = race->timeRecords;
        qint32 next = 0;
        for (const TriggerRef &r : std::as_const(TimeLists[0]))
            next = std::max(next, qint32(r->index) + 1);
        RecordCounters[0] = next;
        RecountLapsFromRawTimes(TimeLists[0], [this](int c, int n) {
            if (ShowProgressLabel) {
                ShowProgressLabel(QStringLiteral("Updating lap %1 of %2").arg(c + 1).arg(n));
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            }
        });
        RebuildRaceGrid();
        RecountInOut();
        loaded = true;
    }
    if (!loaded)
        DialogGateway::message(QStringLiteral("The last race's data could not be loaded: no complete backup of it "
                                              "was found.\n\nThe race was left as it is."),
                               QString(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning);
    return loaded;
}

void TvlmDrovoraForm::MenuRestartRaceClick()
{
    if (TRegForm->UseRFIDRaceScreenAsCheckpoint) {
        // A checkpoint takes the race up again from the finish computer's
        // race clock: the synchronisation exchange, marked as a restart.
        qCInfo(lcRaceReload) << "restart on a checkpoint: race time asked of the finish computer";
        Stations->RestartFromFinishClock();
        return;
    }
    if (ShowProgressLabel)
        ShowProgressLabel(QStringLiteral("Loading race data"));
    // The backup is that of the race as it is numbered now: the renumbering
    // below gives the restarted race a new id whose backup does not exist yet.
    const QString path = vlmDrovoraFileConsolidatorForm
                             ? vlmDrovoraFileConsolidatorForm->GetBackupRaceFilePath(*BuildCurrentRaceInfo())
                             : QString();
    auto probe = std::make_shared<s_race_info>();
    if (path.isEmpty() || !QFileInfo(path).isFile() ||
        !vlmDrovoraFileConsolidatorForm->ReadFirstRaceBlock(path, *probe)) {
        LoadRaceFromFile(path); // tells the user, changes nothing
        if (ShowProgressLabel)
            ShowProgressLabel(QString());
        return;
    }
    if (!UseMeetManagerFile())
        RefreshRaceTitle(RaceSlots[RACE_CURRENT].race_id.data(), RaceCounter++);
    DisarmStartDevices();
    ArmGun(RACE_CURRENT, true, true);
    LoadRaceFromFile(path);
    if (ShowProgressLabel)
        ShowProgressLabel(QString());
}

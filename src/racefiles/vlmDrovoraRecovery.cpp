// The race screen's recovery file: where it lies, whether there is one, and
// removing it. Reading it back into the race slots comes with the race data
// files.
#include "race/vlmDrovora.h"

#include "core/Appversion.h"
#include "core/Registry.h"

#include <QFile>

QString TvlmDrovoraForm::GetRecoveryFileName()
{
    const bool checkpoint = TRegForm && TRegForm->UseRFIDRaceScreenAsCheckpoint;
    return GetSharedUserDataFolder() +
           (checkpoint ? QStringLiteral("checkpoint_recovery.dat") : QStringLiteral("finish_recovery.dat"));
}

bool TvlmDrovoraForm::RecoveryFileExists() const
{
    return QFile::exists(GetRecoveryFileName());
}

void TvlmDrovoraForm::DeleteRecoveryFile()
{
    QFile::remove(GetRecoveryFileName());
}

bool TvlmDrovoraForm::LoadRecoveryFile()
{
    return false;
}

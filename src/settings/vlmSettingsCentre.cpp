// The centre the web client works for.

#include "core/Registry.h"
#include "settings/vlmSettings.h"

QString TvlmSettingsForm::GetCentreGUID() const
{
    return TRegForm ? TRegForm->CentreGUID : QString();
}

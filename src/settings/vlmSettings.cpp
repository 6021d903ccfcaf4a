#include "settings/vlmSettings.h"

TvlmSettingsForm *vlmSettingsForm = nullptr;

TvlmSettingsForm::TvlmSettingsForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
}

TvlmSettingsForm::~TvlmSettingsForm() = default;

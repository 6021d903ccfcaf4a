#include "settings/vlmSettings.h"

#include "core/Registry.h"
#include <QDesktopServices>
#include <QPrinter>
#include <QUrl>

TvlmSettingsForm *vlmSettingsForm = nullptr;

TvlmSettingsForm::TvlmSettingsForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    SettingsPrinter = new QPrinter(QPrinter::HighResolution);
}

void TvlmSettingsForm::StartPeripherals()
{
    if (TRegForm) {
        TRegForm->ChangeHook1 = [this](TTRegForm *) { TrainingModeChanged(); };
        TRegForm->ChangeHook2 = [this](TTRegForm *) { GatedOrderChanged(); };
        TRegForm->ChangeHook3 = [this](TTRegForm *) { UnusedSettingChanged(); };
    }
}

void TvlmSettingsForm::RefreshMemberGrid()
{
}

void TvlmSettingsForm::RefreshWaveTimes()
{
}

void TvlmSettingsForm::RefreshUnusedGrid()
{
}

void TvlmSettingsForm::RefreshRecordGrid()
{
}

void TvlmSettingsForm::TrainingModeChanged()
{
}

void TvlmSettingsForm::GatedOrderChanged()
{
}

void TvlmSettingsForm::UnusedSettingChanged()
{
}

TvlmSettingsForm::~TvlmSettingsForm()
{
    RestorePrinterPaperSize();
    delete SettingsPrinter;
}

void TvlmSettingsForm::OpenWithShell(const QString &target)
{
    QDesktopServices::openUrl(QUrl::fromUserInput(target));
}

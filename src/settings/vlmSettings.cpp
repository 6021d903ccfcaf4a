#include "settings/vlmSettings.h"

#include "core/Registry.h"
#include "setup/PeripheralPanel.h"
#include <QDesktopServices>
#include <QPrinter>
#include <QUrl>
#include <QVBoxLayout>

TvlmSettingsForm *vlmSettingsForm = nullptr;

TvlmSettingsForm::TvlmSettingsForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    SettingsPrinter = new QPrinter(QPrinter::HighResolution);
    // The Peripherals tab's controls; the setup screen has a set of its own.
    auto *layout = new QVBoxLayout(this);
    PeripheralPanel = new TPeripheralPanel(false, this);
    layout->addWidget(PeripheralPanel);
    BindPeripheralPanel(PeripheralPanel);
}

void TvlmSettingsForm::StartPeripherals()
{
    if (TRegForm) {
        TRegForm->ChangeHook1 = [this](TTRegForm *) { TrainingModeChanged(); };
        TRegForm->ChangeHook2 = [this](TTRegForm *) { GatedOrderChanged(); };
        TRegForm->ChangeHook3 = [this](TTRegForm *) { UnusedSettingChanged(); };
    }
}

void TvlmSettingsForm::RefreshMemberGrid() {}

void TvlmSettingsForm::RefreshWaveTimes() {}

void TvlmSettingsForm::RefreshUnusedGrid() {}

void TvlmSettingsForm::RefreshRecordGrid() {}

void TvlmSettingsForm::TrainingModeChanged() {}

void TvlmSettingsForm::GatedOrderChanged() {}

void TvlmSettingsForm::UnusedSettingChanged() {}

TvlmSettingsForm::~TvlmSettingsForm()
{
    RestorePrinterPaperSize();
    delete SettingsPrinter;
}

void TvlmSettingsForm::OpenWithShell(const QString &target)
{
    QDesktopServices::openUrl(QUrl::fromUserInput(target));
}

#include "settings/vlmSettings.h"

#include <QDesktopServices>
#include <QPrinter>
#include <QUrl>

TvlmSettingsForm *vlmSettingsForm = nullptr;

TvlmSettingsForm::TvlmSettingsForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    SettingsPrinter = new QPrinter(QPrinter::HighResolution);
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

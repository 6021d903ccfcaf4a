#include "settings/vlmSettings.h"

#include "core/Registry.h"
#include "racescreen/vlmClockInterface.h"
#include "racescreen/vlmClockInterfaceOld.h"
#include "radio/SerialXBEE_RealTime.h"
#include "rfid/RFIDLongRangeReaders.h"
#include "setup/PeripheralPanel.h"
#include "web/vlmWeb.h"
#include <QDesktopServices>
#include <QPrinter>
#include <QPrinterInfo>
#include <QUrl>
#include <QVBoxLayout>

TvlmSettingsForm *vlmSettingsForm = nullptr;

TvlmSettingsForm::TvlmSettingsForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(QStringLiteral("Settings"));
    SettingsPrinter = new QPrinter(QPrinter::HighResolution);
    // The printer named in the settings when it is still installed; else the
    // system's default printer.
    if (TRegForm && !TRegForm->DefaultPrinter.isEmpty()) {
        const QPrinterInfo chosen = QPrinterInfo::printerInfo(TRegForm->DefaultPrinter);
        if (!chosen.isNull())
            SettingsPrinter->setPrinterName(chosen.printerName());
    }
    // The Peripherals tab's controls; the setup screen has a set of its own.
    auto *layout = new QVBoxLayout(this);
    PeripheralPanel = new TPeripheralPanel(false, this);
    layout->addWidget(PeripheralPanel);
    BindPeripheralPanel(PeripheralPanel);
    // The web client asks for the login at the first start; it sits below
    // this screen and reaches it through this hook.
    if (vlmWebForm)
        vlmWebForm->ShowLoginTab = [this] { ShowLoginTabOnly(); };
}

void TvlmSettingsForm::StartPeripherals()
{
    if (TRegForm) {
        TRegForm->ChangeHook1 = [this](TTRegForm *) { TrainingModeChanged(); };
        TRegForm->ChangeHook2 = [this](TTRegForm *) { GatedOrderChanged(); };
        TRegForm->ChangeHook3 = [this](TTRegForm *) { UnusedSettingChanged(); };
    }
    StartLongRangeReaders();
    StartClockChannels();
}

void TvlmSettingsForm::StartLongRangeReaders()
{
    if (!LongRangeReaders) {
        LongRangeReaders = new TRFIDLongRangeReaders(this);
        connect(LongRangeReaders, &TRFIDLongRangeReaders::PortStateChanged, this, [this](int position, bool open) {
            LongRangeReaderOpen[size_t(position)] = open;
            UpdatePeripheralControls();
        });
    }
    LongRangeReaders->BindRaceScreen();
    LongRangeReaders->OpenFromSettings();
    for (int p = 0; p < 3; ++p)
        LongRangeReaderOpen[size_t(p)] = LongRangeReaders->IsOpen(p);
    UpdatePeripheralControls();
}

void TvlmSettingsForm::StartClockChannels()
{
    if (!vlmClockInterfaceForm || !vlmClockInterfaceOldForm || !TRegForm)
        return;
    if (!vlmClockInterfaceForm->Channel || !vlmClockInterfaceOldForm->Channel) {
        if (!ClockChannel) {
            ClockChannel = new TTSerial(this);
            SpareClockChannel = new TTSerial(this);
        }
        ClockChannel->SetStopBits(2);
        const bool old = TRegForm->UseOldClock;
        vlmClockInterfaceOldForm->Channel = old ? ClockChannel : SpareClockChannel;
        vlmClockInterfaceForm->Channel = old ? SpareClockChannel : ClockChannel;
    }
    if (TRegForm->UsingDigitalClock && ClockChannel)
        ClockChannel->OpenPort(false, 9600, int(TRegForm->ClockSerialPort), false);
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

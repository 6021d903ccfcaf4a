#include "maintenance/vlmUpdate.h"

#include "platform/DialogGateway.h"

#include <QFileInfo>
#include <QSerialPortInfo>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

TvlmUpdateForm *vlmUpdateForm = nullptr;

TvlmUpdateForm::TvlmUpdateForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(QStringLiteral("Update"));
}

TvlmUpdateForm::~TvlmUpdateForm()
{
    if (vlmUpdateForm == this)
        vlmUpdateForm = nullptr;
}

bool IsSerialDeviceUsable(const QString &device)
{
#ifdef Q_OS_WIN
    Q_UNUSED(device);
    return true;
#else
    return ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
#endif
}

QString GetHubDeviceAccessAdvice(const QString &device, bool usable, const QString &group)
{
    if (usable || device.isEmpty())
        return QString();
    const QString owner = group.isEmpty() ? QStringLiteral("dialout") : group;
    return QStringLiteral("The VI VeDa Reziza Ved is connected on %1 but this user cannot open it.\n\n"
                          "Add your user to the \"%2\" group (for example: sudo usermod -aG %2 $USER), "
                          "then log out and in again.")
        .arg(device, owner);
}

void TvlmUpdateForm::CheckHubDriver()
{
#ifndef Q_OS_WIN
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts()) {
        if (!port.hasVendorIdentifier() || port.vendorIdentifier() != HubUsbVendorId || !port.hasProductIdentifier() ||
            port.productIdentifier() != HubUsbProductId)
            continue;
        const QString device = port.systemLocation();
        const QString advice =
            GetHubDeviceAccessAdvice(device, IsSerialDeviceUsable(device), QFileInfo(device).group());
        if (!advice.isEmpty())
            DialogGateway::message(advice, QStringLiteral("Velmora"), QMessageBox::Ok, QMessageBox::Ok,
                                   DialogGateway::Icon::Warning);
    }
#endif
}

void TvlmUpdateForm::ExtractSslLibraries() {}

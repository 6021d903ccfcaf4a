#include "maintenance/vlmUpdate.h"

#include "core/Appversion.h"
#include "platform/DialogGateway.h"
#include "web/vlmWeb.h"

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

std::array<int, 4> TvlmUpdateForm::ParseVersion(const QString &text)
{
    std::array<int, 4> n{-1, -1, -1, -1};
    QString rest = text;
    // Counted from the end: the piece after the last full stop is the fourth.
    for (int i = 3; i >= 0; --i) {
        const qsizetype dot = i > 0 ? rest.lastIndexOf(QLatin1Char('.')) : -1;
        const QString piece = dot < 0 ? rest : rest.mid(dot + 1);
        bool ok = false;
        const int value = piece.toInt(&ok);
        n[size_t(i)] = ok && value >= 0 ? value : -1;
        if (dot < 0) {
            rest.clear();
            for (int j = i - 1; j >= 0; --j)
                n[size_t(j)] = -1;
            break;
        }
        rest = rest.left(dot);
    }
    auto allNegative = [&n] { return n[0] < 0 && n[1] < 0 && n[2] < 0 && n[3] < 0; };
    while (n[0] < 0 && !allNegative()) {
        n = {n[1], n[2], n[3], -1};
    }
    return n;
}

bool TvlmUpdateForm::IsNewerVersion(const QString &current, const QString &latest)
{
    const std::array<int, 4> c = ParseVersion(current);
    const std::array<int, 4> l = ParseVersion(latest);
    for (size_t i = 0; i < 3; ++i) {
        if (c[i] != l[i])
            return c[i] < l[i];
    }
    return false;
}

namespace {

bool isApplicationUpdateAvailable(s_application_update_data &record, void (TvlmWebForm::*fetch)(TWebCallback))
{
    if (!vlmWebForm)
        return false;
    const QString title = TvlmWebForm::ApplicationTitle();
    if (record.Name != title && !vlmWebForm->IsVersionLookupPending(&record))
        (vlmWebForm->*fetch)({});
    if (record.Name != title || GetVersionFull() == record.Version)
        return false;
    return TvlmUpdateForm::IsNewerVersion(GetVersionFull(), record.Version);
}

} // namespace

bool TvlmUpdateForm::IsReleaseUpdateAvailable()
{
    return vlmWebForm &&
           isApplicationUpdateAvailable(vlmWebForm->ReleaseVersionRecord, &TvlmWebForm::GetLatestReleaseVersion);
}

bool TvlmUpdateForm::IsBetaUpdateAvailable()
{
    return vlmWebForm &&
           isApplicationUpdateAvailable(vlmWebForm->BetaVersionRecord, &TvlmWebForm::GetLatestBetaVersion);
}

void InstallUpdateChecks()
{
    TvlmWebForm::ReleaseUpdateCheck = &TvlmUpdateForm::IsReleaseUpdateAvailable;
    TvlmWebForm::BetaUpdateCheck = &TvlmUpdateForm::IsBetaUpdateAvailable;
}

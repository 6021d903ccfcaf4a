#include "maintenance/vlmUpdateUnit.h"

#include "maintenance/vlmUpdate.h"
#include "platform/DialogGateway.h"
#include "web/vlmWeb.h"

TvlmUpdateUnitForm *vlmUpdateUnitForm = nullptr;

TvlmUpdateUnitForm::TvlmUpdateUnitForm(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Update Unit"));
    if (!vlmUpdateUnitForm)
        vlmUpdateUnitForm = this;
}

TvlmUpdateUnitForm::~TvlmUpdateUnitForm()
{
    delete unit;
    if (vlmUpdateUnitForm == this)
        vlmUpdateUnitForm = nullptr;
}

QString TvlmUpdateUnitForm::FirmwareVersionText(int version)
{
    return QStringLiteral("%1.%2").arg(version / 100).arg(version % 100, 2, 10, QLatin1Char('0'));
}

bool TvlmUpdateUnitForm::IsOlderFirmware(const QString &current, const QString &latest)
{
    const std::array<int, 4> c = TvlmUpdateForm::ParseVersion(current);
    const std::array<int, 4> l = TvlmUpdateForm::ParseVersion(latest);
    return c[0] < l[0] || (c[0] == l[0] && c[1] < l[1]);
}

bool TvlmUpdateUnitForm::IsFirmwareUpdateAvailable(const s_unit_data *unit)
{
    if (!unit || !vlmWebForm)
        return false;
    s_application_update_data *record = vlmWebForm->FirmwareRecordForUnit(unit->type, unit->version);
    if (!record)
        return false;
    if (!record->available) {
        if (!vlmWebForm->IsVersionLookupPending(record))
            vlmWebForm->GetLatestFirmwareForUnit(unit->type, unit->version);
        return false;
    }
    const QString latest = record->Version;
    const QString current = FirmwareVersionText(unit->version);
    return !latest.isEmpty() && !current.isEmpty() && IsOlderFirmware(current, latest);
}

QString TvlmUpdateUnitForm::GetLatestFirmwareVersionText(const s_unit_data *unit)
{
    if (!unit || !vlmWebForm)
        return QString();
    const s_application_update_data *record = vlmWebForm->FirmwareRecordForUnit(unit->type, unit->version);
    return record ? record->Version : QString();
}

void TvlmUpdateUnitForm::UpdateUnit(const s_unit_data *unitRecord)
{
    if (!unitRecord)
        return;
    delete unit;
    unit = new s_unit_data(*unitRecord);
    DialogGateway::message(QStringLiteral("Firmware version ") + GetLatestFirmwareVersionText(unit) +
                               QStringLiteral(" is published for this unit, but this version of Velmora cannot "
                                              "reprogram units over the radio yet."),
                           QStringLiteral("Update Unit"), QMessageBox::Ok, QMessageBox::Ok,
                           DialogGateway::Icon::Information, this);
    delete unit;
    unit = nullptr;
}

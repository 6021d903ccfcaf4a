// The web client's side of the published versions: the latest release and
// beta of the program and the latest firmware of each kind of unit.

#include "core/Appversion.h"
#include "radio/Unitdata.h"
#include "web/vlmWeb.h"
#include "web/vlmWebRequest.h"

#include <QLabel>

namespace {

// Reply keys in field order.
constexpr std::array<const char *, 11> VersionKeys = {"fobject_id",  "Name",       "Version", "Description",
                                                      "ChangeLog",   "ForumLink",  "Url",     "LatestVersion",
                                                      "CreatedDate", "UpdateDate", "FileSize"};

// Maps an index in VersionKeys to the member it fills. Both lists must keep the same order: index
// 2 is "Version" in the one and r.Version in the other. An index outside the table gives nullptr.
QString *versionField(s_application_update_data &r, qsizetype key)
{
    const std::array<QString *, 11> fields = {&r.fobject_id,  &r.Name,       &r.Version, &r.Description,
                                              &r.ChangeLog,   &r.ForumLink,  &r.Url,     &r.LatestVersion,
                                              &r.CreatedDate, &r.UpdateDate, &r.FileSize};
    return key >= 0 && key < qsizetype(fields.size()) ? fields[size_t(key)] : nullptr;
}

} // namespace

// Also the product name that GetLatestApplicationVersion asks the service for, so changing it
// changes that request.
QString TvlmWebForm::ApplicationTitle()
{
    return QStringLiteral("Velmora");
}

// Translates a unit type, and for start devices its version, into the service's product name and
// the slot in FirmwareRecords. Either output may be null. For an unknown type the result is false
// and the outputs are left untouched.
bool TvlmWebForm::FirmwareProductForUnit(int type, int version, QString *name, TFirmwareRecord *record)
{
    QString n;
    TFirmwareRecord r = FirmwareRecordCount;
    switch (type) {
    case UNIT_TYPE_START_DEVICE:
        // The version decides only for this type: 100 gives the first product, 200 the v2 one.
        if (version < 200) {
            n = QStringLiteral("Start Device Firmware");
            r = FirmwareStartDevice;
        } else {
            n = QStringLiteral("Start Device v2 Firmware");
            r = FirmwareStartDeviceV2;
        }
        break;
    case UNIT_TYPE_GATE:
        n = QStringLiteral("Gate Firmware");
        r = FirmwareGate;
        break;
    case UNIT_TYPE_USB:
        n = QStringLiteral("USB Firmware");
        r = FirmwareUSB;
        break;
    case UNIT_TYPE_LADDER:
        n = QStringLiteral("Ladder Firmware");
        r = FirmwareLadder;
        break;
    case UNIT_TYPE_WATER:
        n = QStringLiteral("Water Firmware");
        r = FirmwareWater;
        break;
    case UNIT_TYPE_TRIGGER:
        n = QStringLiteral("Trigger Firmware");
        r = FirmwareTrigger;
        break;
    case UNIT_TYPE_CLOCK:
        n = QStringLiteral("Clock Firmware");
        r = FirmwareClock;
        break;
    // Shares its name and record with a UNIT_TYPE_START_DEVICE of version 200 or above, so a
    // lookup for either fills the same slot.
    case UNIT_TYPE_START_DEVICE_V2:
        n = QStringLiteral("Start Device v2 Firmware");
        r = FirmwareStartDeviceV2;
        break;
    case UNIT_TYPE_REMOTE_AUDIO:
        n = QStringLiteral("Remote Audio Firmware");
        r = FirmwareRemoteAudio;
        break;
    case UNIT_TYPE_GATE_900:
        n = QStringLiteral("Gate 900MHz Firmware");
        r = FirmwareGate900;
        break;
    case UNIT_TYPE_RFID:
        n = QStringLiteral("RFID Firmware");
        r = FirmwareRFID;
        break;
    default:
        return false;
    }
    if (name)
        *name = n;
    if (record)
        *record = r;
    return true;
}

// The pointer leads into the form's own array, so it must not outlive the form or be freed. An
// unknown type gives nullptr, which keeps FirmwareRecordCount from being used as an index.
s_application_update_data *TvlmWebForm::FirmwareRecordForUnit(int type, int version)
{
    TFirmwareRecord r = FirmwareRecordCount;
    if (!FirmwareProductForUnit(type, version, nullptr, &r))
        return nullptr;
    return &FirmwareRecords[size_t(r)];
}

// Lookups share one channel and one set of parsing fields, so they wait in a queue and run one at
// a time. The record is written when its turn comes, not now, and must stay alive until done has
// run. A null record completes with false.
void TvlmWebForm::GetLatestVersionByName(const QString &name, s_application_update_data *record, bool beta,
                                         TWebCallback done)
{
    if (!record) {
        FinishLater(std::move(done), false);
        return;
    }
    VersionLookupQueue.append({name, record, beta, std::move(done)});
    if (!VersionLookupRunning)
        StartNextVersionLookup();
}

// Takes the oldest lookup, and its completion calls this method again, until the empty queue
// clears VersionLookupRunning and lets the next request start the chain anew.
void TvlmWebForm::StartNextVersionLookup()
{
    if (VersionLookupQueue.isEmpty()) {
        VersionLookupRunning = false;
        return;
    }
    VersionLookupRunning = true;
    TVersionLookup lookup = VersionLookupQueue.takeFirst();
    s_application_update_data *record = lookup.record;
    // Unlike VersionLookupRecord, this is not cleared when the reply is finished, so
    // IsVersionLookupPending still reports the record while its completion runs. The record is
    // emptied before the request goes out, so no old version shows meanwhile.
    LastFilledRecord = record;
    *record = s_application_update_data();
    VersionLookupRecord = record;
    VersionLookupKey.clear();
    if (!applicationUpdateJSON->Idle())
        ResetRequest(applicationUpdateJSON);
    // The product name is one path segment; its blanks go as %20.
    const QString product = lookup.beta ? lookup.name + QStringLiteral(" Beta") : lookup.name;
    const QUrl url = WebUrl(QStringLiteral("application/getlatestversionbyname/"), {product});
    const bool beta = lookup.beta;
    // Captures the record pointer and the beta flag by value, because lookup is a local that is
    // gone when the reply arrives.
    auto finish = [this, record, beta](bool ok, const QString &failure) {
        VersionLookupRecord = nullptr;
        const bool nullBody = applicationUpdateJSON->TransferredData.trimmed() == "null";
        // Takes off the five characters of " Beta" that were added to the product name for the
        // request: "Velmora Beta" becomes "Velmora". Names of five characters or fewer are left
        // alone.
        if (ok && beta && record->Name.size() > 5)
            record->Name.chop(5);
        // Element events may have filled some fields before the request failed, so any failure
        // other than a null body empties the record again.
        if (!ok) {
            // The service knows no such product: an empty record, no error.
            if (nullBody)
                return true;
            *record = s_application_update_data();
            LastErrorText = failure;
            return false;
        }
        return true;
    };
    auto after = [this, record, done = std::move(lookup.done)](bool ok) {
        // Read before done runs, since the caller's callback may change or release the record;
        // nothing after it touches the record.
        const bool loaded = ok && record->available;
        if (done)
            done(ok);
        if (loaded)
            emit VersionRecordLoaded();
        // Comes last, while VersionLookupRunning is still set: a lookup requested from done or
        // from the signal joins the end of the queue instead of starting a second request on the
        // channel.
        StartNextVersionLookup();
    };
    SendRequest(applicationUpdateJSON, false, url, std::move(finish), std::move(after));
}

// True while the record is being filled or waits in the queue. A null record gives false, as
// GetLatestVersionByName never queues one.
bool TvlmWebForm::IsVersionLookupPending(const s_application_update_data *record) const
{
    if (VersionLookupRunning && LastFilledRecord == record && record)
        return true;
    for (const TVersionLookup &l : VersionLookupQueue) {
        if (l.record == record)
            return true;
    }
    return false;
}

void TvlmWebForm::applicationUpdateJSONStartElement(const QString &name)
{
    VersionLookupKey = name;
}

// Stores the text under the last key seen. Text without a key, or arriving when no lookup is being
// filled, is ignored, as are keys outside VersionKeys.
void TvlmWebForm::applicationUpdateJSONCharacters(const QString &text)
{
    if (!VersionLookupRecord || VersionLookupKey.isEmpty())
        return;
    for (qsizetype i = 0; i < qsizetype(VersionKeys.size()); ++i) {
        if (VersionLookupKey != QLatin1String(VersionKeys[size_t(i)]))
            continue;
        QString value = text;
        CleanJsonValue(value);
        *versionField(*VersionLookupRecord, i) = value;
        // Index 2 is "Version" in VersionKeys, so this number must follow any reordering there.
        // Only a version with text marks the record available, which VersionRecordLoaded depends
        // on.
        if (i == 2 && !value.isEmpty())
            VersionLookupRecord->available = 1;
        return;
    }
}

// Forgetting the key keeps later text from overwriting the member that has just closed.
void TvlmWebForm::applicationUpdateJSONEndElement(const QString &)
{
    VersionLookupKey.clear();
}

// Release and beta differ only in the flag, which adds " Beta" to the requested name, and in the
// record the caller passes.
void TvlmWebForm::GetLatestApplicationVersion(s_application_update_data *record, bool beta, TWebCallback done)
{
    GetLatestVersionByName(ApplicationTitle(), record, beta, std::move(done));
}

void TvlmWebForm::GetLatestReleaseVersion(TWebCallback done)
{
    GetLatestApplicationVersion(&ReleaseVersionRecord, false, std::move(done));
}

void TvlmWebForm::GetLatestBetaVersion(TWebCallback done)
{
    GetLatestApplicationVersion(&BetaVersionRecord, true, std::move(done));
}

// An unknown unit type completes with false and sends no request.
void TvlmWebForm::GetLatestFirmwareForUnit(int type, int version, TWebCallback done)
{
    QString name;
    TFirmwareRecord r = FirmwareRecordCount;
    if (!FirmwareProductForUnit(type, version, &name, &r)) {
        FinishLater(std::move(done), false);
        return;
    }
    GetLatestVersionByName(name, &FirmwareRecords[size_t(r)], false, std::move(done));
}

// Version 0 is below 200, so for UNIT_TYPE_START_DEVICE this asks for the first product, not the
// v2 one.
void TvlmWebForm::GetLatestFirmwareVersion(int type, TWebCallback done)
{
    GetLatestFirmwareForUnit(type, 0, std::move(done));
}

// Queues six lookups that run one after another. The start device is asked for twice, with 100 and
// 200, to land on either side of the version limit and fill both of its records.
void TvlmWebForm::GetLatestFirmwareVersions()
{
    GetLatestFirmwareForUnit(UNIT_TYPE_GATE, 0);
    GetLatestFirmwareForUnit(UNIT_TYPE_START_DEVICE, 100);
    GetLatestFirmwareForUnit(UNIT_TYPE_START_DEVICE, 200);
    GetLatestFirmwareForUnit(UNIT_TYPE_USB, 0);
    GetLatestFirmwareForUnit(UNIT_TYPE_TRIGGER, 0);
    GetLatestFirmwareForUnit(UNIT_TYPE_CLOCK, 0);
}

// Returns true when the label shows an update notice and false for the plain version text or a
// null label. A release is checked first, so it hides a beta that is available at the same time.
bool TvlmWebForm::ShowVersionLabel(QLabel *label)
{
    if (!label)
        return false;
    label->setText(QStringLiteral("Version ") + GetVersionThreePart());
    QFont font = label->font();
    auto notice = [&](const QString &colour, const QString &hint) {
        font.setBold(true);
        label->setFont(font);
        label->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
        label->setCursor(Qt::PointingHandCursor);
        label->setToolTip(hint);
        return true;
    };
    // The form is tested before its record is read, and the check is called only if one has been
    // set.
    if (vlmWebForm && ReleaseUpdateCheck && ReleaseUpdateCheck())
        return notice(QStringLiteral("red"), QStringLiteral("Update Available (V") +
                                                 vlmWebForm->ReleaseVersionRecord.Version +
                                                 QStringLiteral(")\n\nClick here to download"));
    if (vlmWebForm && BetaUpdateCheck && BetaUpdateCheck())
        return notice(QStringLiteral("olive"), QStringLiteral("Beta Test Available (V") +
                                                   vlmWebForm->BetaVersionRecord.Version +
                                                   QStringLiteral(")\n\nClick here to download"));
    // Undoes everything notice sets, because the same label may have shown an update earlier and
    // its current font may still be bold.
    font.setBold(false);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: black;"));
    label->setCursor(Qt::ArrowCursor);
    label->setToolTip(QString());
    return false;
}

// The web client's side of the published versions: the latest release and
// beta of the program and the latest firmware of each kind of unit.

#include "web/WebVersions.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "radio/Unitdata.h"
#include "web/vlmWebJson.h"
#include "web/vlmWebRequest.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>

namespace {

// Reply keys in field order.
constexpr std::array<const char *, 11> VersionKeys = {"fobject_id",  "Name",       "Version", "Description",
                                                      "ChangeLog",   "ForumLink",  "Url",     "LatestVersion",
                                                      "CreatedDate", "UpdateDate", "FileSize"};

// Maps an index of VersionKeys to the member it fills, so both lists must keep the same order and
// length: index 2 is "Version" and gives &r.Version. The pointer aims into r and is good only as
// long as r is.
QString *versionField(s_application_update_data &r, qsizetype key)
{
    const std::array<QString *, 11> fields = {&r.fobject_id,  &r.Name,       &r.Version, &r.Description,
                                              &r.ChangeLog,   &r.ForumLink,  &r.Url,     &r.LatestVersion,
                                              &r.CreatedDate, &r.UpdateDate, &r.FileSize};
    // The signed test comes first, so a negative index is refused before the cast to an unsigned
    // one. The caller counts over VersionKeys, which has the same 11 entries, and so never gets
    // null.
    return key >= 0 && key < qsizetype(fields.size()) ? fields[size_t(key)] : nullptr;
}

} // namespace

// The parsing slots stay connected for good. That works because lookups run one at a time and
// VersionLookupRecord names the record the current reply belongs to.
WebVersions::WebVersions(WebClientHost &host, QObject *parent) : QObject(parent), m_host(host)
{
    applicationUpdateJSON = m_host.MakeComponent(QStringLiteral("applicationUpdateJSON"), 10);
    applicationDownloadedJSON = m_host.MakeComponent(QStringLiteral("applicationDownloadedJSON"), 10);
    connect(applicationUpdateJSON, &TvlmWebRequest::StartElement, this,
            &WebVersions::applicationUpdateJSONStartElement);
    connect(applicationUpdateJSON, &TvlmWebRequest::Characters, this, &WebVersions::applicationUpdateJSONCharacters);
    connect(applicationUpdateJSON, &TvlmWebRequest::EndElement, this, &WebVersions::applicationUpdateJSONEndElement);
    TimerFlashVersionLabel = new QTimer(this);
    TimerFlashVersionLabel->setInterval(400);
    connect(TimerFlashVersionLabel, &QTimer::timeout, this, &WebVersions::TimerFlashVersionLabelTimer);
    // Runs all the time; a tick with no flashing labels does nothing.
    TimerFlashVersionLabel->start();
}

// This is also the product name sent to the service for the program's own versions and the name
// ShowVersionLabel expects in the release record, so a change here reaches both.
QString WebVersions::ApplicationTitle()
{
    return QStringLiteral("Velmora");
}

// Both outputs are optional and are written only when the type is known; otherwise they stay as
// they were and the result is false. The version matters for UNIT_TYPE_START_DEVICE alone.
bool WebVersions::FirmwareProductForUnit(int type, int version, QString *name, TFirmwareRecord *record)
{
    QString n;
    TFirmwareRecord r = FirmwareRecordCount;
    switch (type) {
    case UNIT_TYPE_START_DEVICE:
        // Two products share this unit type: version 100 gets the first firmware, version 200 the
        // v2 one, which UNIT_TYPE_START_DEVICE_V2 gives whatever its version.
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

// Gives the place in FirmwareRecords, not a copy, so a later lookup for the same product changes
// what the caller sees. Null for a type that FirmwareProductForUnit does not know.
s_application_update_data *WebVersions::FirmwareRecordForUnit(int type, int version)
{
    TFirmwareRecord r = FirmwareRecordCount;
    if (!FirmwareProductForUnit(type, version, nullptr, &r))
        return nullptr;
    return &FirmwareRecords[size_t(r)];
}

// Lookups share one channel and one parsing state, so they are queued and never run side by side.
// The record is written later, when its turn comes, and has to be alive then.
void WebVersions::GetLatestVersionByName(const QString &name, s_application_update_data *record, bool beta,
                                         TWebCallback done)
{
    if (!record) {
        m_host.FinishLater(std::move(done), false);
        return;
    }
    VersionLookupQueue.append({name, record, beta, std::move(done)});
    // While a lookup is running, its completion step starts the next one; starting here as well
    // would reset the channel under it.
    if (!VersionLookupRunning)
        StartNextVersionLookup();
}

// Takes the oldest entry and sends it. The completion step calls this again, after failures too,
// so the queue drains one by one until it is empty.
void WebVersions::StartNextVersionLookup()
{
    if (VersionLookupQueue.isEmpty()) {
        // Cleared only once the queue is empty, so the running state stays set between two queued
        // lookups.
        VersionLookupRunning = false;
        return;
    }
    VersionLookupRunning = true;
    TVersionLookup lookup = VersionLookupQueue.takeFirst();
    s_application_update_data *record = lookup.record;
    // Stays set after the lookup has ended, because PostApplicationActivity falls back on it, so
    // the record has to outlive its lookup. The record is emptied at once: old values are gone
    // even if the request then fails.
    LastFilledRecord = record;
    *record = s_application_update_data();
    VersionLookupRecord = record;
    VersionLookupKey.clear();
    if (!applicationUpdateJSON->Idle())
        m_host.ResetRequest(applicationUpdateJSON);
    // The product name is one path segment; its blanks go as %20.
    const QString product = lookup.beta ? lookup.name + QStringLiteral(" Beta") : lookup.name;
    const QUrl url = m_host.WebUrl(QStringLiteral("application/getlatestversionbyname/"), {product});
    // Copied out because lookup ends with this call, while the finish step runs later.
    const bool beta = lookup.beta;
    const QString asked = lookup.name;
    auto finish = [this, record, beta, asked](bool ok, const QString &failure) {
        // From here on a late text finds no record to go to and is dropped.
        VersionLookupRecord = nullptr;
        const bool nullBody = applicationUpdateJSON->TransferredData.trimmed() == "null";
        // The record's name becomes a file name and its address is
        // downloaded: a reply for another product is not taken.
        if (ok && !beta && (record->available || !record->Name.isEmpty()) && record->Name != asked) {
            // Built before the record is emptied, since the text quotes the name that was
            // received.
            m_host.ErrorText() = QStringLiteral("The service answered \"%1\" for \"%2\".").arg(record->Name, asked);
            *record = s_application_update_data();
            return false;
        }
        // A beta is asked for with " Beta" behind the product name. Those are five characters, so
        // "Velmora Beta" is kept as "Velmora".
        if (ok && beta && record->Name.size() > 5)
            record->Name.chop(5);
        if (!ok) {
            // The service knows no such product: an empty record, no error.
            if (nullBody)
                return true;
            *record = s_application_update_data();
            // The record has been emptied again by now, because a reply that broke off may have
            // filled some of its fields.
            m_host.ErrorText() = failure;
            return false;
        }
        return true;
    };
    // The caller's done runs first, then the signal, and the next lookup starts last because it
    // may empty the same record. A lookup asked for from within done is only queued, as the
    // running state is still set.
    auto after = [this, record, done = std::move(lookup.done)](bool ok) {
        // A "null" reply is a success without a version, so it raises no signal. The value is
        // taken before done runs, since done may change the record.
        const bool loaded = ok && record->available;
        if (done)
            done(ok);
        if (loaded)
            emit VersionRecordLoaded();
        StartNextVersionLookup();
    };
    m_host.SendRequest(applicationUpdateJSON, false, url, std::move(finish), std::move(after));
}

// True for the record being filled and for those still waiting. The running state lasts through
// the completion step, so a lookup counts as pending even while its own done is called.
bool WebVersions::IsVersionLookupPending(const s_application_update_data *record) const
{
    if (VersionLookupRunning && LastFilledRecord == record && record)
        return true;
    for (const TVersionLookup &l : VersionLookupQueue) {
        if (l.record == record)
            return true;
    }
    return false;
}

void WebVersions::applicationUpdateJSONStartElement(const QString &name)
{
    VersionLookupKey = name;
}

// Writes a text to the field whose key was met last. A key that is not in VersionKeys matches
// nothing in the loop, and its text is ignored.
void WebVersions::applicationUpdateJSONCharacters(const QString &text)
{
    if (!VersionLookupRecord || VersionLookupKey.isEmpty())
        return;
    for (qsizetype i = 0; i < qsizetype(VersionKeys.size()); ++i) {
        if (VersionLookupKey != QLatin1String(VersionKeys[size_t(i)]))
            continue;
        QString value = text;
        WebClientHost::CleanJsonValue(value);
        *versionField(*VersionLookupRecord, i) = value;
        // Index 2 is "Version": only a version text that is not empty makes the record available.
        if (i == 2 && !value.isEmpty())
            VersionLookupRecord->available = 1;
        return;
    }
}

void WebVersions::applicationUpdateJSONEndElement(const QString &)
{
    VersionLookupKey.clear();
}

void WebVersions::GetLatestApplicationVersion(s_application_update_data *record, bool beta, TWebCallback done)
{
    GetLatestVersionByName(ApplicationTitle(), record, beta, std::move(done));
}

void WebVersions::GetLatestReleaseVersion(TWebCallback done)
{
    GetLatestApplicationVersion(&ReleaseVersionRecord, false, std::move(done));
}

// Asks for "Velmora Beta"; the finish step cuts the ending off, so the record's name is the plain
// title again.
void WebVersions::GetLatestBetaVersion(TWebCallback done)
{
    GetLatestApplicationVersion(&BetaVersionRecord, true, std::move(done));
}

// Fills the same entry that FirmwareRecordForUnit returns for this type and version, since both
// choose it through FirmwareProductForUnit.
void WebVersions::GetLatestFirmwareForUnit(int type, int version, TWebCallback done)
{
    QString name;
    TFirmwareRecord r = FirmwareRecordCount;
    if (!FirmwareProductForUnit(type, version, &name, &r)) {
        m_host.FinishLater(std::move(done), false);
        return;
    }
    GetLatestVersionByName(name, &FirmwareRecords[size_t(r)], false, std::move(done));
}

void WebVersions::GetLatestFirmwareVersion(int type, TWebCallback done)
{
    // Version 0 is below 200, so UNIT_TYPE_START_DEVICE gets its first firmware here; the v2 one
    // needs its own unit type or a call of GetLatestFirmwareForUnit.
    GetLatestFirmwareForUnit(type, 0, std::move(done));
}

// Queues six lookups, which run in this order. The start device is asked for twice, with 100 and
// 200, one on each side of the limit in FirmwareProductForUnit, so both its products are fetched.
void WebVersions::GetLatestFirmwareVersions()
{
    GetLatestFirmwareForUnit(UNIT_TYPE_GATE, 0);
    GetLatestFirmwareForUnit(UNIT_TYPE_START_DEVICE, 100);
    GetLatestFirmwareForUnit(UNIT_TYPE_START_DEVICE, 200);
    GetLatestFirmwareForUnit(UNIT_TYPE_USB, 0);
    GetLatestFirmwareForUnit(UNIT_TYPE_TRIGGER, 0);
    GetLatestFirmwareForUnit(UNIT_TYPE_CLOCK, 0);
}

void WebVersions::PostApplicationActivity(const s_application_update_data *record, TWebCallback done)
{
    // Without a record, the one whose lookup was started last is meant.
    if (!record)
        record = LastFilledRecord;
    if (!record) {
        // Nothing was looked up, so nothing can have been downloaded.
        m_host.FinishLater(std::move(done), true);
        return;
    }
    const QString centre = TRegForm ? TRegForm->CentreGUID : QString();
    // The id comes from a lookup's reply, so a record that is still empty, or was emptied after a
    // failure, ends here with false.
    if (centre.isEmpty() || record->fobject_id.isEmpty()) {
        m_host.FinishLater(std::move(done), false);
        return;
    }
    if (!applicationDownloadedJSON->Idle())
        m_host.ResetRequest(applicationDownloadedJSON);
    TvlmJsonWriter body;
    body.BeginObject()
        .Add(QStringLiteral("centreguid"), centre)
        .Add(QStringLiteral("applicationguid"), record->fobject_id)
        .EndObject();
    applicationDownloadedJSON->PostData = body.Data();
    auto finish = [this](bool ok, const QString &failure) {
        if (ok)
            return true;
        // The service answers the post with "null" or a body that is no JSON.
        if (applicationDownloadedJSON->TransferredData.trimmed() == "null" ||
            failure == QLatin1String("10232: Invalid JSON markup."))
            return true;
        m_host.ErrorText() = failure;
        return false;
    };
    m_host.SendRequest(applicationDownloadedJSON, true, m_host.WebUrl(QStringLiteral("application/postapplicationactivity")),
                std::move(finish), std::move(done));
}

namespace {

// The click action of the version labels: a property marks the labels that
// have one, so a label set back to plain stops reacting.
const char *const VersionLinkProperty = "velmoraVersionLink";
// Keeps the colour as a value of its own, so VersionLabelColour need not read it back out of the
// style sheet.
const char *const VersionColourProperty = "velmoraVersionColour";

class TVersionLabelClick : public QObject
{
  public:
    using QObject::QObject;

  protected:
    // The event type is tested before the cast, which makes the cast to QMouseEvent valid. The
    // click is not used up: the base filter returns false, so the label still receives it.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease && watched->property(VersionLinkProperty).toBool() &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && WebVersions::ShowUpdateWindow) {
            qCInfo(lcWeb) << "version label clicked: update window";
            WebVersions::ShowUpdateWindow();
        }
        return QObject::eventFilter(watched, event);
    }
};

// One filter serves all the labels. It belongs to qApp and is deleted with it; the QPointer then
// turns null and the next call makes a new one.
TVersionLabelClick *versionLabelClick()
{
    static QPointer<TVersionLabelClick> filter;
    if (!filter)
        filter = new TVersionLabelClick(qApp);
    return filter;
}

void setLabelColour(QLabel *label, const QColor &colour)
{
    label->setProperty(VersionColourProperty, colour);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
}

void setVersionLink(QLabel *label, bool on)
{
    label->setProperty(VersionLinkProperty, on);
    if (on) {
        // Removed first, so a label that is linked again and again has the filter once and one
        // click opens one window.
        label->removeEventFilter(versionLabelClick());
        label->installEventFilter(versionLabelClick());
    }
    label->setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

} // namespace

QColor WebVersions::VersionLabelColour(const QLabel *label)
{
    // A null label, or one that was never coloured here, counts as black.
    const QVariant v = label ? label->property(VersionColourProperty) : QVariant();
    return v.isValid() ? v.value<QColor>() : QColor(Qt::black);
}

// True only when a notice is shown. The release check comes before the beta check, so with both
// available the label speaks of the release. Without a versions object, or with neither check set,
// the label gets its plain look.
bool WebVersions::ShowVersionLabel(QLabel *label, WebVersions *versions)
{
    if (!label)
        return false;
    label->setText(QStringLiteral("Version ") + GetVersionThreePart());
    QFont font = label->font();
    auto notice = [&](const QColor &colour, const QString &hint) {
        font.setBold(true);
        label->setFont(font);
        setLabelColour(label, colour);
        setVersionLink(label, true);
        label->setToolTip(hint);
        if (versions) {
            versions->NoticeColour = colour;
            // A label already in the list keeps its counter, so a repeated call during a flash
            // neither doubles nor restarts it.
            bool flashing = false;
            for (const TFlashingLabel &f : std::as_const(versions->FlashingLabels))
                flashing = flashing || f.label == label;
            if (!flashing)
                versions->FlashingLabels.append({QPointer<QLabel>(label), 0});
        }
        qCInfo(lcWeb).noquote() << "version label notice:" << hint.section(QLatin1Char('\n'), 0, 0);
        return true;
    };
    if (versions && ReleaseUpdateCheck && ReleaseUpdateCheck())
        return notice(NoticeRed, QStringLiteral("Update Available (V") + versions->ReleaseVersionRecord.Version +
                                     QStringLiteral(")\n\nClick here to download"));
    if (versions && BetaUpdateCheck && BetaUpdateCheck())
        return notice(NoticeOlive, QStringLiteral("Beta Test Available (V") + versions->BetaVersionRecord.Version +
                                       QStringLiteral(")\n\nClick here to download"));
    font.setBold(false);
    label->setFont(font);
    setLabelColour(label, QColor(Qt::black));
    const s_application_update_data *release = versions ? &versions->ReleaseVersionRecord : nullptr;
    // The name is empty until a release lookup has filled the record; before that the label has no
    // link and no tool tip.
    if (release && !release->Name.isEmpty() && release->Name == ApplicationTitle()) {
        setVersionLink(label, true);
        label->setToolTip(GetVersionFull() != release->Version
                              ? QStringLiteral("Click here to view old (") + release->Version +
                                    QStringLiteral(") version information")
                              : QStringLiteral("Click here to view current version information"));
    } else {
        setVersionLink(label, false);
        label->setToolTip(QString());
    }
    return false;
}

void WebVersions::TimerFlashVersionLabelTimer()
{
    // The loop head has no step: after a removal the next label has moved to index i, so only the
    // last branch moves on.
    for (qsizetype i = 0; i < FlashingLabels.size();) {
        TFlashingLabel &f = FlashingLabels[i];
        // The QPointer turns null when its label is deleted, so a closed window's label simply
        // drops out.
        if (!f.label) {
            FlashingLabels.removeAt(i);
            continue;
        }
        // Counters 0 to 9 take ten ticks and the eleventh ends the flash in black, at most about
        // 11 * 400 = 4400 ms after the label was added.
        if (f.counter > 9) {
            setLabelColour(f.label, QColor(Qt::black));
            qCInfo(lcWeb) << "version label flash ended";
            FlashingLabels.removeAt(i);
            continue;
        }
        // Odd counters show the notice colour and even ones black, so it lights up five times, at
        // 1, 3, 5, 7 and 9.
        setLabelColour(f.label, f.counter % 2 == 1 ? NoticeColour : QColor(Qt::black));
        ++f.counter;
        ++i;
    }
}

/*
 * Runs the firmware update of one radio unit inside a modal dialog. UpdateUnit copies the unit
 * record and blocks in exec(); showing the window starts a timer whose tick calls RunUpdate, which
 * asks the user, downloads the file when it is not on disk and hands it to InstallFirmware. While
 * the writer works, the global RadioMessageHandler points at UpdateUnitReceive, so radio answers
 * reach the writer through this form, and WriterFinished puts the earlier handler back. End
 * records the result that UpdateUnit returns. The static helpers derive version texts, paths and
 * titles from the unit's type and the web client's record.
 */
#include "maintenance/vlmUpdateUnit.h"

#include "core/Appversion.h"
#include "maintenance/UnitFirmwareWriter.h"
#include "maintenance/vlmUpdate.h"
#include "platform/DialogGateway.h"
#include "radio/RadioMessageCodes.h"
#include "radio/UnitMessages.h"
#include "radio/xbee_message.h"
#include "web/vlmFileDownload.h"
#include "web/vlmWeb.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

// The default threshold is warning, so the info and debug lines written here stay silent until a
// logging rule enables this category.
Q_LOGGING_CATEGORY(lcUpdateUnit, "velmora.maintenance.firmware", QtWarningMsg)

TvlmUpdateUnitForm *vlmUpdateUnitForm = nullptr;

// Builds the window and wires writer and download to it. Both report through signals and
// callbacks, so the dialog keeps handling events, Cancel among them, while they work.
TvlmUpdateUnitForm::TvlmUpdateUnitForm(QWidget *owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Update Unit"));
    setModal(true);
    resize(420, 170);
    auto *layout = new QVBoxLayout(this);
    LabelTitle = new QLabel(QStringLiteral("Update Unit"), this);
    QFont bold = LabelTitle->font();
    bold.setBold(true);
    bold.setPointSize(bold.pointSize() + 2);
    LabelTitle->setFont(bold);
    LabelInformation = new QLabel(this);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    LabelVersion = new QLabel(QStringLiteral("Version ") + GetVersionMajorMinor(), this);
    layout->addWidget(LabelTitle);
    layout->addWidget(LabelInformation);
    layout->addWidget(ProgressBar);
    auto *row = new QHBoxLayout;
    row->addWidget(LabelVersion);
    row->addStretch();
    row->addWidget(ButtonCancel);
    layout->addLayout(row);
    connect(ButtonCancel, &QPushButton::clicked, this, &TvlmUpdateUnitForm::ButtonCancelClick);

    TimerRun = new QTimer(this);
    TimerRun->setInterval(100);
    connect(TimerRun, &QTimer::timeout, this, &TvlmUpdateUnitForm::TimerRunTimer);
    Writer = new TUnitFirmwareWriter(this);
    // The step text is kept as well as shown, so that the Unanswered handler can bring it back
    // when the unit answers again.
    connect(Writer, &TUnitFirmwareWriter::Progress, this, [this](int percent, const QString &text, bool marquee) {
        SetProgress(percent, marquee);
        m_stepText = text;
        SetInformation(text);
    });
    // A unit that stops answering is said at once; the writer keeps trying
    // until its bound, and Cancel stops it.
    connect(Writer, &TUnitFirmwareWriter::Unanswered, this, [this](bool silent) {
        SetInformation(silent ? QStringLiteral("The unit is not answering - still trying. Keep it switched on and "
                                               "near the hub, or press Cancel.")
                              : m_stepText);
    });
    connect(Writer, &TUnitFirmwareWriter::Logged, this, [this](const QString &line) {
        Log.append(line);
        qCDebug(lcUpdateUnit) << line;
    });
    connect(Writer, &TUnitFirmwareWriter::Finished, this,
            [this](TUnitFirmwareWriter::Result result) { WriterFinished(int(result)); });
    Download = new TvlmFileDownload(this);
    Download->MaxBytes = TUnitFirmwareWriter::MaxFileBytes;
    connect(Download, &TvlmFileDownload::Progress, this, [this](qint64 received, qint64 total) {
        // Without a known total the bar keeps its busy look, and the division by zero is avoided.
        // Multiplying first keeps the fraction: 30000 of 120000 bytes gives 25, while dividing
        // first would give 0.
        if (total > 0) {
            ProgressBar->setRange(0, 100);
            ProgressBar->setValue(int(received * 100 / total));
        }
        SetInformation(QStringLiteral("Downloading..."));
    });
    // The first form created becomes the one that UpdateUnitReceive passes messages to; a later
    // form leaves it in place.
    if (!vlmUpdateUnitForm)
        vlmUpdateUnitForm = this;
}

TvlmUpdateUnitForm::~TvlmUpdateUnitForm()
{
    // A form destroyed during an update must give the handler back. Otherwise UpdateUnitReceive
    // would stay installed and, with the form pointer null, drop the radio messages it gets.
    if (m_hookInstalled)
        RadioMessageHandler = m_savedHandler;
    delete unit;
    if (vlmUpdateUnitForm == this)
        vlmUpdateUnitForm = nullptr;
}

QString TvlmUpdateUnitForm::FirmwareVersionText(int version)
{
    // The version is held as hundredths: 205 becomes "2.05" and 1210 becomes "12.10". Padding to
    // two digits keeps 205 from reading as "2.5".
    return QStringLiteral("%1.%2").arg(version / 100).arg(version % 100, 2, 10, QLatin1Char('0'));
}

bool TvlmUpdateUnitForm::IsOlderFirmware(const QString &current, const QString &latest)
{
    // Only the first two numbers count. "2.05" against "2.10" compares 5 with 10 and is older;
    // "2.05" against "2.05.1" is not. A latest text without any number parses to -1 throughout, so
    // it does not count as newer than a real version.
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
    // A record that has not come yet is requested and the answer is no for now. The pending check
    // keeps repeated calls from asking again while a lookup is under way.
    if (!record->available) {
        if (!vlmWebForm->IsVersionLookupPending(record))
            vlmWebForm->GetLatestFirmwareForUnit(unit->type, unit->version);
        return false;
    }
    const QString latest = record->Version;
    const QString current = FirmwareVersionText(unit->version);
    return !latest.isEmpty() && !current.isEmpty() && IsOlderFirmware(current, latest);
}

// Reads what the record holds at this moment and starts no lookup, unlike
// IsFirmwareUpdateAvailable. The text is empty when there is no record.
QString TvlmUpdateUnitForm::GetLatestFirmwareVersionText(const s_unit_data *unit)
{
    if (!unit || !vlmWebForm)
        return QString();
    const s_application_update_data *record = vlmWebForm->FirmwareRecordForUnit(unit->type, unit->version);
    return record ? record->Version : QString();
}

// Both start device types share one folder, as do both gate types. A type without a case here,
// such as the remote audio device, gets the base folder. The folder is created on the way, and the
// result ends in a slash so that a file name can be appended directly.
QString TvlmUpdateUnitForm::GetFirmwareFolderForType(int type, int version)
{
    QString sub;
    switch (type) {
    case UNIT_TYPE_START_DEVICE:
    case UNIT_TYPE_START_DEVICE_V2:
        sub = QStringLiteral("Start Device");
        break;
    case UNIT_TYPE_GATE:
    case UNIT_TYPE_GATE_900:
        sub = QStringLiteral("Gate");
        break;
    case UNIT_TYPE_USB:
        sub = QStringLiteral("USB");
        break;
    case UNIT_TYPE_LADDER:
        sub = QStringLiteral("Ladder");
        break;
    case UNIT_TYPE_WATER:
        sub = QStringLiteral("Water");
        break;
    case UNIT_TYPE_TRIGGER:
        sub = QStringLiteral("Trigger");
        break;
    default:
        break;
    }
    Q_UNUSED(version);
    QString folder = GetSharedUserDataFolder() + QStringLiteral("Firmware Updates/");
    if (!sub.isEmpty())
        folder += sub + QLatin1Char('/');
    QDir().mkpath(folder);
    return folder;
}

// Joins name and version of the record: "Gate" and "2.10" give "Gate 2.10.kdv", or "Gate_2_10.kdv"
// with replace set. An empty result means there is no name to offer.
QString TvlmUpdateUnitForm::GetFirmwareFileNameForType(int type, bool replace, int version)
{
    if (!vlmWebForm)
        return QString();
    const s_application_update_data *record = vlmWebForm->FirmwareRecordForUnit(type, version);
    if (!record)
        return QString();
    QString name = record->Name + QLatin1Char(' ') + record->Version;
    if (replace)
        name.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
    // When name and version are both empty, only the joining blank is left; trimming removes it,
    // and RunUpdate takes the empty result as no published firmware.
    name = name.trimmed();
    if (name.isEmpty())
        return QString();
    // The name comes from the web service: it must stay a plain file name.
    name.replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('\\'), QLatin1Char('_'));
    // A leading dot would make a hidden file on Linux. "../x" has become ".._x" by now and ends up
    // as "_.._x".
    if (name.startsWith(QLatin1Char('.')))
        name.prepend(QLatin1Char('_'));
    return name + QStringLiteral(".kdv");
}

QString TvlmUpdateUnitForm::GetFirmwareUrlForType(int type, int version)
{
    if (!vlmWebForm)
        return QString();
    const s_application_update_data *record = vlmWebForm->FirmwareRecordForUnit(type, version);
    return record ? record->Url : QString();
}

QString TvlmUpdateUnitForm::GetUpdateTitle(int type)
{
    switch (type) {
    case UNIT_TYPE_START_DEVICE:
        return QStringLiteral("Update Start Device");
    case UNIT_TYPE_START_DEVICE_V2:
        return QStringLiteral("Update Start Device V2");
    case UNIT_TYPE_GATE:
        return QStringLiteral("Update Gate Unit");
    case UNIT_TYPE_GATE_900:
        return QStringLiteral("Update Gate 900MHz Unit");
    case UNIT_TYPE_USB:
        return QStringLiteral("Update USB Unit");
    case UNIT_TYPE_LADDER:
        return QStringLiteral("Update Ladder Unit");
    case UNIT_TYPE_WATER:
        return QStringLiteral("Update Water Unit");
    case UNIT_TYPE_TRIGGER:
        return QStringLiteral("Update Trigger Unit");
    case UNIT_TYPE_REMOTE_AUDIO:
        return QStringLiteral("Update Remote Audio Device");
    default:
        return QStringLiteral("Update Unit");
    }
}

bool TvlmUpdateUnitForm::UpdateUnit(const s_unit_data *unitRecord)
{
    // A second call while the dialog is open is refused, because it would replace the unit copy
    // that the running update uses.
    if (!unitRecord || isVisible())
        return false;
    delete unit;
    // A copy is taken because exec() runs an event loop, during which the caller's record may
    // change or go away.
    unit = new s_unit_data(*unitRecord);
    m_succeeded = false;
    exec();
    delete unit;
    // Null marks that no update is active; RunUpdate and HandleRadioMessage both test for it.
    unit = nullptr;
    return m_succeeded;
}

void TvlmUpdateUnitForm::showEvent(QShowEvent *event)
{
    // The run starts from here because exec() does not return to UpdateUnit until the dialog has
    // closed.
    QDialog::showEvent(event);
    FormShow();
}

void TvlmUpdateUnitForm::FormShow()
{
    Log.clear();
    const QString title = unit ? GetUpdateTitle(unit->type) : QStringLiteral("Update Unit");
    setWindowTitle(title);
    LabelTitle->setText(title);
    SetInformation(QStringLiteral("Checking for update..."));
    SetProgress(0, true);
    ButtonCancel->setEnabled(true);
    // The short delay lets the window appear before RunUpdate puts a question on top of it.
    TimerRun->start();
}

void TvlmUpdateUnitForm::TimerRunTimer()
{
    // The timer repeats, so it must stop before RunUpdate. The message boxes there run their own
    // event loop, and another tick in it would start a second update.
    TimerRun->stop();
    RunUpdate();
}

void TvlmUpdateUnitForm::SetInformation(const QString &text)
{
    LabelInformation->setText(text);
    qCInfo(lcUpdateUnit) << text;
}

void TvlmUpdateUnitForm::SetProgress(int percent, bool marquee)
{
    // A range of 0 to 0 is Qt's busy indicator; percent is ignored in that case.
    if (marquee) {
        ProgressBar->setRange(0, 0);
        return;
    }
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(percent);
}

void TvlmUpdateUnitForm::RunUpdate()
{
    // Escape within the first 100 ms closes the dialog without stopping the timer, so the tick may
    // arrive after UpdateUnit has freed the unit.
    if (!unit) {
        End(false);
        return;
    }
    const QString name = GetFirmwareFileNameForType(unit->type, false, unit->version);
    if (name.isEmpty()) {
        DialogGateway::message(QStringLiteral("No firmware is published for this unit yet."), windowTitle(),
                               QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning, this);
        End(false);
        return;
    }
    const QString path = GetFirmwareFolderForType(unit->type, unit->version) + name;
    // A file from an earlier download is reused. The version is part of its name, so a newer
    // release leads to a different path and is downloaded.
    if (!QFile::exists(path)) {
        if (DialogGateway::message(
                QStringLiteral("The firmware file will now be downloaded and installed.\n\nThis may take a couple of "
                               "minutes.  Please allow sufficient time to update all units before the start of an "
                               "important event.\n\nAre you sure you want to do this now?"),
                windowTitle(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No, DialogGateway::Icon::Warning,
                this) != QMessageBox::Yes) {
            End(false);
            return;
        }
        // Looked up again, since the record may have changed while the question was open. A
        // missing record gives an empty address, and a size that is not a number is passed as 0.
        const s_application_update_data *record = vlmWebForm->FirmwareRecordForUnit(unit->type, unit->version);
        bool sizeKnown = false;
        const qint64 size = record ? record->FileSize.toLongLong(&sizeKnown) : 0;
        SetInformation(QStringLiteral("Downloading..."));
        // The rest of the update continues in the callback, which holds its own copy of the path
        // because RunUpdate may have returned by then.
        Download->Start(QUrl(record ? record->Url : QString()), path, sizeKnown ? size : 0,
                        [this, path](bool ok, const QString &error) {
                            if (!ok) {
                                // A cancelled download closes the dialog without an error box. It
                                // is recognised by its text, which must match the download's
                                // wording exactly.
                                if (!error.isEmpty() && error != QStringLiteral("Download cancelled."))
                                    DialogGateway::message(
                                        QStringLiteral("The firmware file could not be downloaded.\n\n") + error,
                                        windowTitle(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical,
                                        this);
                                End(false);
                                return;
                            }
                            SetInformation(QStringLiteral("Installing firmware..."));
                            // No second question here: the user agreed to download and install in
                            // one step.
                            InstallFirmware(path);
                        });
        return;
    }
    SetInformation(QStringLiteral("Installing firmware..."));
    if (DialogGateway::message(
            QStringLiteral("The firmware file will now be installed.\n\nThis may take a couple of minutes.  Please "
                           "allow sufficient time to update all units before the start of an important event.\n\n"
                           "Are you sure you want to do this now?"),
            windowTitle(), QMessageBox::Yes | QMessageBox::No, QMessageBox::No, DialogGateway::Icon::Warning,
            this) != QMessageBox::Yes) {
        End(false);
        return;
    }
    InstallFirmware(path);
}

void TvlmUpdateUnitForm::InstallFirmware(const QString &fileName)
{
    SetProgress(0, true);
    SetInformation(QStringLiteral("Reading firmware file..."));
    TFirmwareImage image;
    QString error;
    // The whole file is checked before the unit is rebooted.
    if (!TUnitFirmwareWriter::ReadFirmwareFile(fileName, unit->type, unit->version, image, error)) {
        DialogGateway::message(error, windowTitle(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Critical,
                               this);
        // The next attempt downloads the file again.
        QFile::remove(fileName);
        End(false);
        return;
    }
    // The handler is swapped before the writer starts, so that the unit's first answer already
    // goes to the writer. The saved one is needed by WriterFinished and the destructor.
    m_savedHandler = RadioMessageHandler;
    RadioMessageHandler = &UpdateUnitReceive;
    m_hookInstalled = true;
    Writer->Start(image, *unit);
}

void TvlmUpdateUnitForm::WriterFinished(int result)
{
    // The normal handler returns before any message box opens, so radio traffic is handled as
    // usual while the user reads it.
    if (m_hookInstalled) {
        RadioMessageHandler = m_savedHandler;
        m_hookInstalled = false;
    }
    const auto r = TUnitFirmwareWriter::Result(result);
    if (r == TUnitFirmwareWriter::Result::Done) {
        SetInformation(QStringLiteral("Update complete"));
        End(true);
        return;
    }
    QString text;
    switch (r) {
    case TUnitFirmwareWriter::Result::Cancelled:
        text = QStringLiteral("The firmware update was cancelled.");
        break;
    case TUnitFirmwareWriter::Result::NoAnswer:
        text = QStringLiteral("The unit stopped answering during the firmware update.");
        break;
    default:
        text = QStringLiteral("The unit could not program its firmware.");
        break;
    }
    // The second half of the message depends on where the unit was left, not on why the update
    // ended: a cancelled update may leave the unit untouched or waiting in its bootloader.
    switch (Writer->StateOfUnit()) {
    case TUnitFirmwareWriter::UnitState::Untouched:
        text += QStringLiteral("\n\nThe unit did not enter its bootloader; its firmware is unchanged.");
        break;
    case TUnitFirmwareWriter::UnitState::InBootloader:
        text += QStringLiteral("\n\nThe unit is left in its bootloader without a complete firmware. Keep it "
                               "switched on near the hub and update it again.");
        break;
    case TUnitFirmwareWriter::UnitState::Running:
        break;
    }
    DialogGateway::message(text, windowTitle(), QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Warning, this);
    End(false);
}

void TvlmUpdateUnitForm::End(bool succeeded)
{
    // Set before done(), which ends exec() and lets UpdateUnit return this value. Stopping the
    // timer covers a Cancel pressed before the first tick.
    m_succeeded = succeeded;
    TimerRun->stop();
    if (isVisible())
        done(succeeded ? QDialog::Accepted : QDialog::Rejected);
}

void TvlmUpdateUnitForm::ButtonCancelClick()
{
    // While work is running this only asks it to stop. The dialog stays open until the download
    // callback or WriterFinished reports back and calls End.
    if (Download->IsRunning()) {
        Download->Cancel();
        return;
    }
    if (Writer->IsRunning()) {
        Writer->Cancel();
        return;
    }
    End(false);
}

void TvlmUpdateUnitForm::reject()
{
    // Escape and the window's close button stop the work like Cancel.
    if (Download->IsRunning() || Writer->IsRunning()) {
        // Closing at once would end exec(), and UpdateUnit would free the unit while the download
        // or the writer still runs.
        ButtonCancelClick();
        return;
    }
    QDialog::reject();
}

// Takes the place of the normal radio handling during an update and returns true on each path,
// also for messages it drops.
bool TvlmUpdateUnitForm::HandleRadioMessage(xbee_port *, const uint8_t *rf, int rfLength, uint16_t,
                                            const uint8_t *address64)
{
    xbee_message msg;
    if (!xbee_unpack_message(&msg, rf, rfLength))
        return true;
    // Accepts destination 0 and this program's own id; a message for another destination, or with
    // sender -1, is dropped.
    if (msg.sender == -1 || (msg.destination != 0 && msg.destination != LocalRadioId))
        return true;
    switch (msg.type) {
    case MSG_RACE_SYNCED:
    case MSG_RACE_NOT_SYNCED:
    case MSG_TRIGGER: {
        // Units in a race keep repeating these until they are answered.
        const quint8 reply = msg.type == MSG_RACE_SYNCED       ? MSG_RACE_SYNC_RECEIVED
                             : msg.type == MSG_RACE_NOT_SYNCED ? MSG_RACE_NOT_SYNCED_RECEIVED
                                                               : MSG_TRIGGER_RECEIVED;
        // This reply goes to whichever unit sent the message, before the sender is compared with
        // the unit being updated.
        xbee_send_empty_message(&xbee_send_port, msg.sender, 0xFFFF, address64, reply, 0);
        return true;
    }
    default:
        break;
    }
    // Other units may still be transmitting; their messages must not be taken for answers to the
    // writer.
    if (!unit || msg.sender != unit->serial)
        return true;
    quint16 value = 0;
    // The first two payload bytes form a number, low byte first: 0x34, 0x12 gives 0x1234. A
    // shorter payload leaves the value at 0.
    if (msg.length >= 2)
        value = quint16(msg.payload[0] | msg.payload[1] << 8);
    Writer->HandleAnswer(msg.type, msg.second, value);
    return true;
}

// A free function has no object of its own, so it finds the form through the global pointer.
// Without a form the message is dropped and reported as handled.
bool UpdateUnitReceive(xbee_port *link, const uint8_t *rf, int rfLength, uint16_t address16, const uint8_t *address64)
{
    return vlmUpdateUnitForm ? vlmUpdateUnitForm->HandleRadioMessage(link, rf, rfLength, address16, address64) : true;
}

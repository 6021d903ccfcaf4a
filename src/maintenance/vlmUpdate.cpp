/*
 * Tells whether a newer program version exists, shows its notes and downloads its installer, and
 * also reports whether the hub's USB serial device can be opened by this user. InstallUpdateChecks
 * hands the checks and the window opener to WebVersions; the checks compare the running version
 * with the records held by the web form. Opening the window runs FormShow, which picks a record,
 * and FillWindow, which derives the size, the target file and the notes from it. The download then
 * moves between ButtonDownloadClick, the progress handler and DownloadEnded. These share the
 * selected record, which is a pointer into the web form and not a copy, and the caption of the
 * download button, which serves as the download's state.
 */
#include "maintenance/vlmUpdate.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "platform/DialogGateway.h"
#include "settings/vlmSettings.h"
#include "web/vlmFileDownload.h"
#include "web/vlmWeb.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSerialPortInfo>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcUpdate, "velmora.maintenance.update", QtWarningMsg)

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

TvlmUpdateForm *vlmUpdateForm = nullptr;

TvlmUpdateForm::TvlmUpdateForm(QWidget *owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(QStringLiteral("Update"));
    BuildWindow();
}

TvlmUpdateForm::~TvlmUpdateForm()
{
    if (vlmUpdateForm == this)
        vlmUpdateForm = nullptr;
}

// Asks the system for both read and write permission without opening the port, so a port held by
// another program still counts as usable here. On Windows there is no such test and the answer is
// true.
bool IsSerialDeviceUsable(const QString &device)
{
#ifdef Q_OS_WIN
    Q_UNUSED(device);
    return true;
#else
    return ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0;
#endif
}

// An empty result means there is nothing to tell the user. When the device's group is not known
// the advice falls back to "dialout", the usual serial port group on many Linux systems.
QString GetHubDeviceAccessAdvice(const QString &device, bool usable, const QString &group)
{
    if (usable || device.isEmpty())
        return QString();
    const QString owner = group.isEmpty() ? QStringLiteral("dialout") : group;
    // Device and group are filled in by one arg() call, so a percent sign in the device name
    // cannot be taken for a placeholder. The group is used twice, in the sentence and in the
    // command.
    return QStringLiteral("The VI VeDa Reziza Ved is connected on %1 but this user cannot open it.\n\n"
                          "Add your user to the \"%2\" group (for example: sudo usermod -aG %2 $USER), "
                          "then log out and in again.")
        .arg(device, owner);
}

// Lists each serial port the system reports, including those without USB identifiers;
// FindHubDevices does the filtering, and can be run on a list made by hand.
QList<TUsbSerialDevice> ListUsbSerialDevices()
{
    QList<TUsbSerialDevice> out;
    for (const QSerialPortInfo &port : QSerialPortInfo::availablePorts()) {
        TUsbSerialDevice d;
        d.device = port.systemLocation();
        // Qt returns 0 for an identifier it does not have, so hasIds is what tells a real pair
        // from missing values.
        d.hasIds = port.hasVendorIdentifier() && port.hasProductIdentifier();
        d.vendor = port.vendorIdentifier();
        d.product = port.productIdentifier();
        out.append(d);
    }
    return out;
}

QList<TUsbSerialDevice> FindHubDevices(const QList<TUsbSerialDevice> &devices)
{
    QList<TUsbSerialDevice> out;
    for (const TUsbSerialDevice &d : devices) {
        if (d.hasIds && d.vendor == HubUsbVendorId && d.product == HubUsbProductId)
            out.append(d);
    }
    return out;
}

// Each matching device is judged by itself, so with two hubs that cannot be opened the user gets
// two messages. The group named in the advice is read from the device file. On Windows the body is
// empty.
void TvlmUpdateForm::CheckHubDriver()
{
#ifndef Q_OS_WIN
    // Nothing is installed or stored here: what is plugged in, and whether
    // this user may open it, is reported as it stands.
    const QList<TUsbSerialDevice> hubs = FindHubDevices(ListUsbSerialDevices());
    if (hubs.isEmpty())
        qCInfo(lcUpdate) << "no VI VeDa Reziza Ved USB device is plugged in";
    for (const TUsbSerialDevice &hub : hubs) {
        const bool usable = IsSerialDeviceUsable(hub.device);
        qCInfo(lcUpdate).noquote() << "VI VeDa Reziza Ved USB device" << hub.device
                                   << (usable ? "can be opened" : "cannot be opened by this user");
        const QString advice = GetHubDeviceAccessAdvice(hub.device, usable, QFileInfo(hub.device).group());
        if (!advice.isEmpty())
            DialogGateway::message(advice, QStringLiteral("Velmora"), QMessageBox::Ok, QMessageBox::Ok,
                                   DialogGateway::Icon::Warning);
    }
#endif
}

void TvlmUpdateForm::ExtractSslLibraries() {}

// Splits a version into four numbers, with -1 for a piece that is missing, negative or not a
// number. Pieces are taken from the right and then moved left until the first is filled. "5.2" is
// first read as -1, -1, 5, 2 and ends as 5, 2, -1, -1, so the major number stands first however
// many pieces there were.
std::array<int, 4> TvlmUpdateForm::ParseVersion(const QString &text)
{
    std::array<int, 4> n{-1, -1, -1, -1};
    QString rest = text;
    // Counted from the end: the piece after the last full stop is the fourth.
    for (int i = 3; i >= 0; --i) {
        // The last round looks for no further full stop and takes all that remains as the first
        // number.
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
    // Moves the numbers one place left at a time. The test for all negative ends the loop for a
    // text without any number, which would otherwise shift forever.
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

// A record counts as filled once its name equals the application title. Until then this starts a
// lookup and answers false without waiting, so callers are expected to ask again later.
bool isApplicationUpdateAvailable(s_application_update_data &record, void (TvlmWebForm::*fetch)(TWebCallback))
{
    if (!vlmWebForm)
        return false;
    const QString title = TvlmWebForm::ApplicationTitle();
    // The pending test keeps repeated calls from starting a new lookup while one for the same
    // record is still on its way. The empty callback means the result is read from the record and
    // not delivered.
    if (record.Name != title && !vlmWebForm->IsVersionLookupPending(&record))
        (vlmWebForm->*fetch)({});
    if (record.Name != title || GetVersionFull() == record.Version)
        return false;
    return TvlmUpdateForm::IsNewerVersion(GetVersionFull(), record.Version);
}

} // namespace

bool TvlmUpdateForm::IsReleaseUpdateAvailable()
{
    // The web form is tested here as well because its Versions member is followed to build the
    // argument, before the helper's own test could run.
    return vlmWebForm &&
           isApplicationUpdateAvailable(vlmWebForm->Versions->ReleaseVersionRecord, &TvlmWebForm::GetLatestReleaseVersion);
}

bool TvlmUpdateForm::IsBetaUpdateAvailable()
{
    return vlmWebForm &&
           isApplicationUpdateAvailable(vlmWebForm->Versions->BetaVersionRecord, &TvlmWebForm::GetLatestBetaVersion);
}

// Must run before WebVersions can answer through these hooks. The window is looked up at each
// call, so it may be created after this and may also be gone again.
void InstallUpdateChecks()
{
    WebVersions::ReleaseUpdateCheck = &TvlmUpdateForm::IsReleaseUpdateAvailable;
    WebVersions::BetaUpdateCheck = &TvlmUpdateForm::IsBetaUpdateAvailable;
    WebVersions::ShowUpdateWindow = [] {
        if (vlmUpdateForm)
            vlmUpdateForm->ShowUpdateDialog();
    };
}

// ---- the update window ----

void TvlmUpdateForm::BuildWindow()
{
    resize(601, 427);
    setWindowModality(Qt::ApplicationModal);
    auto *layout = new QVBoxLayout(this);
    LabelInformation = new QLabel(this);
    QFont bold = LabelInformation->font();
    bold.setBold(true);
    LabelInformation->setFont(bold);
    // The name and version shown here come from the web service, and plain text keeps them from
    // being read as markup.
    LabelInformation->setTextFormat(Qt::PlainText);
    LabelVersion = new QLabel(QStringLiteral("Version ") + GetVersionMajorMinor(), this);
    MemoNotes = new QPlainTextEdit(this);
    MemoNotes->setReadOnly(true);
    auto *link = new QHBoxLayout;
    LabelForumLinkCaption = new QLabel(QStringLiteral("Forum Link:"), this);
    LabelForumLink = new QLabel(this);
    LabelForumLink->setTextFormat(Qt::PlainText);
    LabelForumLink->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    LabelForumLink->setCursor(Qt::PointingHandCursor);
    // QLabel has no signal for a click on plain text, so eventFilter watches for the mouse
    // release.
    LabelForumLink->installEventFilter(this);
    link->addWidget(LabelForumLinkCaption);
    link->addWidget(LabelForumLink, 1);
    auto *file = new QHBoxLayout;
    EditFileName = new QLineEdit(this);
    EditFileName->setReadOnly(true);
    ButtonSaveAs = new QPushButton(QStringLiteral("..."), this);
    ButtonDownload = new QPushButton(QStringLiteral("Download"), this);
    file->addWidget(EditFileName, 1);
    file->addWidget(ButtonSaveAs);
    file->addWidget(ButtonDownload);
    ProgressBar = new QProgressBar(this);
    ProgressBar->setRange(0, 100);
    CheckBoxCheckForBeta = new QCheckBox(QStringLiteral("Check for Beta version"), this);
    ButtonClose = new QPushButton(QStringLiteral("Close"), this);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(CheckBoxCheckForBeta);
    bottom->addStretch();
    bottom->addWidget(LabelVersion);
    bottom->addWidget(ButtonClose);
    layout->addWidget(LabelInformation);
    layout->addWidget(MemoNotes, 1);
    layout->addLayout(link);
    layout->addLayout(file);
    layout->addWidget(ProgressBar);
    layout->addLayout(bottom);
    Download = new TvlmFileDownload(this);
    connect(ButtonDownload, &QPushButton::clicked, this, &TvlmUpdateForm::ButtonDownloadClick);
    connect(ButtonSaveAs, &QPushButton::clicked, this, &TvlmUpdateForm::ButtonSaveAsClick);
    connect(CheckBoxCheckForBeta, &QCheckBox::clicked, this, &TvlmUpdateForm::CheckBoxCheckForBetaClick);
    connect(ButtonClose, &QPushButton::clicked, this, &TvlmUpdateForm::ButtonCloseClick);
    connect(Download, &TvlmFileDownload::Progress, this, [this](qint64 received, qint64 total) {
        // Whole per cent, rounded down; an unknown total gives 0 and avoids dividing by zero.
        const int percent = total > 0 ? int(received * 100 / total) : 0;
        ProgressBar->setValue(percent);
        if (percent >= 99)
            complete = true;
        // fileSize was already divided by sizeDivisor, so the received bytes are divided by the
        // same number to share its unit. With 5,000,000 of 12,500,000 bytes the label reads
        // "5.00/12.50 MB [40%] completed".
        const int decimals = sizeDivisor == 1 ? 0 : 2;
        if (fileSize > 0.0001) {
            LabelInformation->setText(QStringLiteral("%1/%2 %3 [%4%] completed")
                                          .arg(double(received) / sizeDivisor, 0, 'f', decimals)
                                          .arg(fileSize, 0, 'f', decimals)
                                          .arg(sizeUnit)
                                          .arg(percent));
        } else {
            // The record gave no size, so the unit follows the bytes received so far and can
            // change on the way: 4,200 bytes show as "4.20 kB".
            const double divisor = SizeDivisor(double(received));
            LabelInformation->setText(QStringLiteral("%1 %2 [%3%] completed")
                                          .arg(double(received) / divisor, 0, 'f', divisor == 1 ? 0 : 2)
                                          .arg(SizeUnit(divisor))
                                          .arg(percent));
        }
    });
}

// The event is passed on after the link is opened, so the label still handles it in the usual way.
bool TvlmUpdateForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == LabelForumLink && event->type() == QEvent::MouseButtonRelease)
        LabelForumLinkClick();
    return QWidget::eventFilter(watched, event);
}

// Full stops in the version become underscores: name "App" and version 5.2.1 give "App - V5_2_1",
// with " [Beta]" added for a beta.
QString TvlmUpdateForm::SuggestedFileName(const s_application_update_data &record, bool beta)
{
    QString version = record.Version;
    version.replace(QLatin1Char('.'), QLatin1Char('_'));
    QString name = record.Name + QStringLiteral(" - V") + version;
    if (beta)
        name += QStringLiteral(" [Beta]");
    // Texts from the web service: the name stays one file in its folder.
    return MakeSafeFileName(name, QStringLiteral(".exe"));
}

// The service sends the log as running text, and this restores its lines. Two spaces in a row
// start a new paragraph with an empty line between, and " - " starts a new list line: "New: - one
// - two" becomes "New:", " - one" and " - two". The spaces are kept at the start of the new line,
// so no character is dropped.
QStringList TvlmUpdateForm::BreakChangeLog(const QString &changeLog)
{
    QStringList lines;
    QString line;
    const qsizetype n = changeLog.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = changeLog.at(i);
        // The look ahead needs at least three more characters, so a separator at the very end of
        // the text stays as it is.
        if (c == QLatin1Char(' ') && i + 3 < n) {
            if (changeLog.at(i + 1) == QLatin1Char(' ')) {
                lines << line << QString();
                line.clear();
            } else if (changeLog.at(i + 1) == QLatin1Char('-') && changeLog.at(i + 2) == QLatin1Char(' ')) {
                lines << line;
                line.clear();
            }
        }
        line += c;
    }
    lines << line;
    return lines;
}

// Decimal units with strict limits: 1,000 bytes are still shown as bytes and 1,001 as kB. SizeUnit
// takes the divisor returned here, not the size itself.
double TvlmUpdateForm::SizeDivisor(double bytes)
{
    if (bytes > 1000000)
        return 1000000;
    if (bytes > 1000)
        return 1000;
    return 1;
}

QString TvlmUpdateForm::SizeUnit(double divisor)
{
    if (divisor >= 1000000)
        return QStringLiteral("MB");
    if (divisor >= 1000)
        return QStringLiteral("kB");
    return QStringLiteral("bytes");
}

// Expects the size already divided by the divisor: 12.5 with 1,000,000 adds ": 12.50 MB to
// download". The addition is left out for the running version and when the size is unknown, that
// is 0.
QString TvlmUpdateForm::InfoLine(const s_application_update_data &record, bool beta, const QString &running,
                                 double size, double divisor)
{
    QString text = record.Name + QStringLiteral(" - V") + record.Version;
    if (beta)
        text += QStringLiteral(" [Beta]");
    if (running != record.Version && size > 0.0001)
        text += QStringLiteral(": %1 %2 to download").arg(size, 0, 'f', divisor == 1 ? 0 : 2).arg(SizeUnit(divisor));
    return text;
}

void TvlmUpdateForm::ShowUpdateDialog()
{
    CheckBoxCheckForBeta->show();
    // Opens in the middle of the screen it comes up on.
    if (!isVisible()) {
        // Done only while the window is hidden, so asking for the update again does not move a
        // window the user has placed elsewhere.
        if (const QScreen *on = screen() ? screen() : QGuiApplication::primaryScreen())
            move(on->availableGeometry().center() - rect().center());
    }
    show();
    raise();
    activateWindow();
    // Runs after the window is shown, and closes it again if there is no record to present.
    FormShow();
}

// Chooses the record in a fixed order: a release that differs from the running version, then a
// beta that differs, then the release that is already running, for its notes alone. The test is
// for a different version, not a newer one, so an older release is offered as well. Records whose
// name is not the application title have not been filled and are passed over.
void TvlmUpdateForm::FormShow()
{
    setWindowTitle(QStringLiteral("Update"));
    MemoNotes->show();
    selected = nullptr;
    if (!vlmWebForm) {
        close();
        return;
    }
    const QString title = TvlmWebForm::ApplicationTitle();
    const QString running = GetVersionFull();
    const s_application_update_data &release = vlmWebForm->Versions->ReleaseVersionRecord;
    const s_application_update_data &beta = vlmWebForm->Versions->BetaVersionRecord;
    const QSignalBlocker quiet(CheckBoxCheckForBeta);
    if (release.Name == title && release.Version != running) {
        selected = &release;
        selectedBeta = false;
    } else if (beta.Name == title && beta.Version != running) {
        selected = &beta;
        selectedBeta = true;
    } else if (release.Name == title) {
        selected = &release;
        selectedBeta = false;
    }
    CheckBoxCheckForBeta->setChecked(selectedBeta);
    if (!selected) {
        close();
        return;
    }
    FillWindow();
}

// Changes fileSize in place, so it may run only once for each size read from the record;
// 12,500,000 becomes 12.5 with divisor 1,000,000 and unit MB. A second run would find 12.5 and
// call it bytes.
void TvlmUpdateForm::ScaleFileSize()
{
    sizeDivisor = SizeDivisor(fileSize);
    sizeUnit = SizeUnit(sizeDivisor);
    fileSize /= sizeDivisor;
}

// Also called after a failed or cancelled download to put the normal line back. Each branch sets
// its own colour, since a style sheet stays on the label until it is replaced.
void TvlmUpdateForm::UpdateInfoLabel()
{
    if (!selected)
        return;
    const QString centre = vlmSettingsForm ? vlmSettingsForm->GetCentreGUID() : QString();
    if (centre.isEmpty()) {
        LabelInformation->setStyleSheet(QStringLiteral("color: red;"));
        LabelInformation->setText(QStringLiteral("Please login to your centre profile before updating"));
        return;
    }
    LabelInformation->setStyleSheet(selectedBeta ? QStringLiteral("color: rgb(128, 128, 0);")
                                                 : QStringLiteral("color: rgb(21, 99, 156);"));
    LabelInformation->setText(InfoLine(*selected, selectedBeta, GetVersionFull(), fileSize, sizeDivisor));
}

void TvlmUpdateForm::FillWindow()
{
    if (!selected)
        return;
    bool ok = false;
    fileSize = selected->FileSize.toDouble(&ok);
    // A size that cannot be read becomes 0, which the label and the progress text treat as
    // unknown.
    if (!ok)
        fileSize = 0;
    // Scaling comes before the label, because InfoLine takes the scaled size together with its
    // divisor.
    ScaleFileSize();
    UpdateInfoLabel();
    // The program's own folder is seldom writable here: the user's download folder.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // Set anew at each fill, so a place chosen earlier through Save As is replaced when the window
    // is reopened or the other version is picked.
    LocalFile = QDir(folder).filePath(SuggestedFileName(*selected, selectedBeta));
    EditFileName->setText(LocalFile);
    QStringList memo;
    if (!selected->Description.isEmpty())
        memo << QStringLiteral("Description:") << selected->Description;
    // Two empty entries leave a gap between description and change log, and are needed only when
    // both are present.
    if (!selected->Description.isEmpty() && !selected->ChangeLog.isEmpty())
        memo << QString() << QString();
    if (!selected->ChangeLog.isEmpty())
        memo << QStringLiteral("Change Log:") << BreakChangeLog(selected->ChangeLog);
    MemoNotes->setPlainText(memo.join(QLatin1Char('\n')));
    LabelForumLinkCaption->setVisible(!selected->ForumLink.isEmpty());
    LabelForumLink->setVisible(!selected->ForumLink.isEmpty());
    LabelForumLink->setText(selected->ForumLink);
    // The notes of the running version: nothing to download.
    const bool current = selected->Version == GetVersionFull();
    for (QWidget *w : {static_cast<QWidget *>(EditFileName), static_cast<QWidget *>(ButtonSaveAs),
                       static_cast<QWidget *>(ButtonDownload), static_cast<QWidget *>(ProgressBar)})
        w->setVisible(!current);
    ButtonDownload->setText(QStringLiteral("Download"));
    ProgressBar->setValue(0);
    cancelled = false;
    complete = false;
}

// The button's caption is the state: "Download" starts, "Cancel" stops, and any other text, in
// practice "Open Folder", shows the result. FillWindow and DownloadEnded set the same texts, so a
// changed wording has to be changed in all three places.
void TvlmUpdateForm::ButtonDownloadClick()
{
    const QString caption = ButtonDownload->text();
    if (caption == QLatin1String("Download")) {
        if (!selected)
            return;
        // Locked while downloading, because DownloadEnded takes LocalFile as the place where the
        // file was saved. It is unlocked there, or just below when the user declines the beta.
        ButtonSaveAs->setEnabled(false);
        if (selectedBeta &&
            DialogGateway::message(QStringLiteral("You are about to download a beta version.\n\nPlease note that this "
                                                  "version may be a bit more unstable than the current release "
                                                  "version.\n\nAre you sure you want to continue?"),
                                   QStringLiteral("Update"), QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
                                   DialogGateway::Icon::Warning, this) != QMessageBox::Yes) {
            ButtonSaveAs->setEnabled(true);
            return;
        }
        // Caption and flags are set before Start, so that an end reported at once is not
        // overwritten by them.
        ButtonDownload->setText(QStringLiteral("Cancel"));
        cancelled = false;
        complete = false;
        ProgressBar->setValue(0);
        LabelInformation->setText(QStringLiteral("Starting download..."));
        bool sized = false;
        const qint64 bytes = selected->FileSize.toLongLong(&sized);
        // A size that is not a whole number is passed as 0. The callback holds this window, so the
        // window must live until the download has ended.
        Download->Start(QUrl(selected->Url), LocalFile, sized ? bytes : 0,
                        [this](bool ok, const QString &error) { DownloadEnded(ok, error); });
        return;
    }
    if (caption == QLatin1String("Cancel")) {
        LabelInformation->setText(QStringLiteral("Cancelling download..."));
        // Set before Cancel() so that DownloadEnded already sees it, even if it is called from
        // within Cancel(), and does not report a failure the user asked for.
        cancelled = true;
        Download->Cancel();
        return;
    }
    // The installer is not started from here: the user installs it.
    if (complete && !downloadedFile.isEmpty()) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(downloadedFile).absolutePath()));
        DialogGateway::message(QStringLiteral("The new version was saved as:\n\n") + downloadedFile +
                                   QStringLiteral("\n\nClose Velmora, then install the new version from that "
                                                  "folder."),
                               QStringLiteral("Update"), QMessageBox::Ok, QMessageBox::Ok,
                               DialogGateway::Icon::Information, this);
    }
}

// Ends every download, whether finished, failed or cancelled, and returns the button to a state
// from which the user can go on.
void TvlmUpdateForm::DownloadEnded(bool ok, const QString &error)
{
    ButtonSaveAs->setEnabled(true);
    if (ok) {
        complete = true;
        // Kept apart from LocalFile, which Save As can change again from now on; "Open Folder"
        // must still lead to the file that was really written.
        downloadedFile = LocalFile;
        LabelInformation->setText(QStringLiteral("Download complete"));
        ProgressBar->setValue(100);
        ButtonDownload->setText(QStringLiteral("Open Folder"));
        qCInfo(lcUpdate) << "downloaded:" << downloadedFile;
        // The service counts the download of the version shown here.
        if (vlmWebForm && selected)
            vlmWebForm->PostApplicationActivity(selected);
        return;
    }
    complete = false;
    ProgressBar->setValue(0);
    ButtonDownload->setText(QStringLiteral("Download"));
    // The flag is read here before it is cleared below, so a cancelled download ends without a
    // message and the next failure is reported again.
    if (!cancelled)
        DialogGateway::message(QStringLiteral("Download failed\n\n") + error, QStringLiteral("Update"), QMessageBox::Ok,
                               QMessageBox::Ok, DialogGateway::Icon::Critical, this);
    cancelled = false;
    UpdateInfoLabel();
}

// Only remembers the place for the next download. An empty answer means the dialog was cancelled,
// and the earlier path stays.
void TvlmUpdateForm::ButtonSaveAsClick()
{
    const QString chosen = DialogGateway::getSaveFileName(QStringLiteral("Save As"), LocalFile,
                                                          QStringLiteral("Application (*.exe)"), this);
    if (chosen.isEmpty())
        return;
    LocalFile = chosen;
    EditFileName->setText(chosen);
}

void TvlmUpdateForm::CheckBoxCheckForBetaClick()
{
    if (!vlmWebForm)
        return;
    const bool beta = CheckBoxCheckForBeta->isChecked();
    // The outcome passed in is ignored, as the record itself shows whether it holds this
    // application's data. If it does not, the window keeps the version it was showing. The choice
    // is captured at the click, so a late answer fills in the version asked for then. The callback
    // uses this window, which must outlive the lookup.
    auto refill = [this, beta](bool) {
        const s_application_update_data &record =
            beta ? vlmWebForm->Versions->BetaVersionRecord : vlmWebForm->Versions->ReleaseVersionRecord;
        if (record.Name != TvlmWebForm::ApplicationTitle())
            return;
        selected = &record;
        selectedBeta = beta;
        FillWindow();
    };
    if (beta)
        vlmWebForm->GetLatestBetaVersion(refill);
    else
        vlmWebForm->GetLatestReleaseVersion(refill);
}

void TvlmUpdateForm::LabelForumLinkClick()
{
    if (selected && !selected->ForumLink.isEmpty())
        QDesktopServices::openUrl(QUrl(selected->ForumLink));
}

void TvlmUpdateForm::ButtonCloseClick()
{
    // Closing only hides the window, so a running download has to be stopped by hand; setting the
    // flag first keeps its end from raising a failure message.
    if (Download->IsRunning()) {
        cancelled = true;
        Download->Cancel();
    }
    close();
}

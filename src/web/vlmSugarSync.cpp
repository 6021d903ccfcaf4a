/*
 * Uploads one file to a cloud-storage service through a chain of asynchronous requests, each later
 * one started by the handler of the one before. UploadFile loads the account and resets the state;
 * then a refresh token, an access token and a remote file entry are obtained in turn before the
 * bytes are put. The steps hand their results on in member fields, so they work only in this order
 * and for one upload at a time, which Busy enforces. Success and failure both end in FinishUpload,
 * which clears the state and runs the caller's callback.
 */
#include "web/vlmSugarSync.h"

#include "platform/DialogGateway.h"
#include "web/vlmWebRequest.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QSettings>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTimer>

#include <limits>

TvlmSugarSyncForm *vlmSugarSyncForm = nullptr;

namespace {

// Given to each request by MakeRequest. It limits the time without any bytes moving, not the whole
// request; StartTransfer replaces it with the longer limit below.
constexpr int RequestTimeoutMs = 30000;
// The data transfer fails only when nothing moves for this long.
constexpr int TransferStallMs = 120000;

// The value is escaped, so a password a&b is sent as a&amp;b and cannot break the document. The
// name goes in as it stands and must be a valid element name.
QByteArray element(const char *name, const QString &value)
{
    return QByteArray(" <") + name + '>' + value.toHtmlEscaped().toUtf8() + "</" + name + '>';
}

const QByteArray XmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>";

} // namespace

// CaCertificates is left out on purpose of the test, being optional. Ports 1 to 65535 pass, so a
// Port entry that is no number, read as 0, makes the account incomplete.
bool TCloudAccount::IsComplete() const
{
    return !Host.isEmpty() && Port > 0 && Port < 65536 && !UserName.isEmpty() && !Password.isEmpty() &&
           !ApplicationId.isEmpty() && !AccessKeyId.isEmpty() && !PrivateAccessKey.isEmpty() && !FolderId.isEmpty();
}

TvlmSugarSyncForm::TvlmSugarSyncForm(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("vlmSugarSyncForm"));
    Network = new QNetworkAccessManager(this);
}

TvlmSugarSyncForm::~TvlmSugarSyncForm()
{
    // Another instance may be the registered one; destroying this form must not clear that
    // pointer.
    if (vlmSugarSyncForm == this)
        vlmSugarSyncForm = nullptr;
}

QString TvlmSugarSyncForm::AccountFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/HalvernSystems/cloud-upload.ini");
}

std::optional<TCloudAccount> TvlmSugarSyncForm::LoadAccount()
{
    const QString path = AccountFileName();
    if (!QFile::exists(path))
        return std::nullopt;
    // Only a warning: the account is still loaded and used.
    if (QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther))
        qCWarning(lcWeb).noquote() << "the cloud account file can be read by other users:" << path;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("Cloud"));
    TCloudAccount a;
    // Only the host loses surrounding blanks; the other texts are kept exactly, since a blank may
    // belong to a password.
    a.Host = ini.value(QStringLiteral("Host")).toString().trimmed();
    a.Port = ini.value(QStringLiteral("Port"), 443).toInt();
    a.UserName = ini.value(QStringLiteral("UserName")).toString();
    a.Password = ini.value(QStringLiteral("Password")).toString();
    a.ApplicationId = ini.value(QStringLiteral("ApplicationId")).toString();
    a.AccessKeyId = ini.value(QStringLiteral("AccessKeyId")).toString();
    a.PrivateAccessKey = ini.value(QStringLiteral("PrivateAccessKey")).toString();
    a.FolderId = ini.value(QStringLiteral("FolderId")).toString();
    a.CaCertificates = ini.value(QStringLiteral("CaCertificates")).toString();
    if (!a.IsComplete())
        return std::nullopt;
    return a;
}

// The application id is sent with a prefix: an id "abc" goes out as "/sc/abc". The configuration
// file holds it without the prefix.
QByteArray TvlmSugarSyncForm::AuthorizationBody(const TCloudAccount &account)
{
    return XmlDeclaration + "<appAuthorization>" + element("username", account.UserName) +
           element("password", account.Password) +
           element("application", QStringLiteral("/sc/") + account.ApplicationId) +
           element("accessKeyId", account.AccessKeyId) + element("privateAccessKey", account.PrivateAccessKey) +
           "</appAuthorization>";
}

QByteArray TvlmSugarSyncForm::TokenBody(const TCloudAccount &account, const QString &refreshToken)
{
    return XmlDeclaration + "<tokenAuthRequest>" + element("accessKeyId", account.AccessKeyId) +
           element("privateAccessKey", account.PrivateAccessKey) + element("refreshToken", refreshToken) +
           "</tokenAuthRequest>";
}

QByteArray TvlmSugarSyncForm::FileBody(const QString &displayName)
{
    return XmlDeclaration + "<file>" + element("displayName", displayName) +
           element("mediaType", QStringLiteral("zip")) + "</file>";
}

// Returns before the outcome is known. Once Busy is set, every path has to reach FinishUpload,
// directly or through Fail; a path that just returned would leave all later uploads refused.
void TvlmSugarSyncForm::UploadFile(const QString &path, const QString &displayName, QLabel *statusLabel,
                                   QProgressBar *progressBar, QWidget *refreshControl, bool transferChoice)
{
    // Taken before the Busy test, so a refused call answers its own callback and leaves
    // CurrentDone to the upload under way. The explicit reset is needed because a moved-from
    // std::function need not be empty.
    std::function<void(bool)> done = std::move(OnUploadDone);
    OnUploadDone = nullptr;
    if (Busy) {
        qCWarning(lcWeb) << "cloud upload refused: another upload is under way";
        // Deferred so that the callback never runs inside the caller's own UploadFile call.
        if (done)
            QTimer::singleShot(0, this, [done = std::move(done)] { done(false); });
        return;
    }
    Busy = true;
    CurrentDone = std::move(done);
    TransferChoice = transferChoice;
    // The controls are held by QPointer and become null if their window is closed during the
    // upload, hence the tests before each use.
    StatusLabel = statusLabel;
    ProgressBar = progressBar;
    RefreshControl = refreshControl;
    FilePath = path;
    DisplayName = displayName;
    Success = true;
    Total = 0;
    Done = 0;
    Attempt = 0;
    FileData.clear();
    const std::optional<TCloudAccount> account = LoadAccount();
    if (!account) {
        qCWarning(lcWeb).noquote() << "cloud upload not configured:" << AccountFileName();
        // From the event loop, as every other outcome.
        QTimer::singleShot(0, this, [this] { Fail(QStringLiteral("Cloud upload is not configured")); });
        return;
    }
    Account = *account;
    // A fresh manager per upload: no connection or TLS session of an earlier
    // account (another authority trusted) is reused.
    if (Network)
        Network->deleteLater();
    // The old manager goes by deleteLater because a callback may start the next upload while a
    // reply of that manager is still in its finished signal.
    Network = new QNetworkAccessManager(this);
    ConnectToService();
}

// Takes either a path on the account's host, without a leading slash, or a full URL, which is used
// unchanged. A full URL must have passed IsServiceAddress first, as nothing is checked here. The
// colons in "folder/:sc:" follow a slash, so that path is not mistaken for one with a scheme.
QNetworkRequest TvlmSugarSyncForm::MakeRequest(const QString &pathOrUrl, const QByteArray &contentType) const
{
    QUrl url = QUrl(pathOrUrl);
    if (url.scheme().isEmpty()) {
        url = QUrl();
        url.setScheme(QStringLiteral("https"));
        url.setHost(Account.Host);
        url.setPort(Account.Port);
        url.setPath(QLatin1Char('/') + pathOrUrl);
    }
    QNetworkRequest request(url);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Adds to the system's authorities. When nothing can be read the request still goes out, and a
    // server with a private authority then fails verification.
    if (!Account.CaCertificates.isEmpty() && !tls.addCaCertificates(Account.CaCertificates))
        qCWarning(lcWeb).noquote() << "no certificate authority read from" << Account.CaCertificates;
    request.setSslConfiguration(tls);
    // The access token travels in a header: a redirect may not take it elsewhere.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    request.setRawHeader("Accept", "application/xml");
    request.setTransferTimeout(RequestTimeoutMs);
    return request;
}

// One handler serves success and error alike, so `handle` must test reply->error() itself. The
// deletion waits for the event loop, which keeps the reply valid throughout `handle`. With the
// form as context, nothing runs after it is destroyed.
void TvlmSugarSyncForm::Send(QNetworkReply *reply, std::function<void(QNetworkReply *)> handle)
{
    connect(reply, &QNetworkReply::finished, this, [reply, handle = std::move(handle)] {
        reply->deleteLater();
        handle(reply);
    });
}

void TvlmSugarSyncForm::ShowStatus(const QString &text)
{
    if (StatusLabel)
        StatusLabel->setText(text);
    if (RefreshControl)
        RefreshControl->update();
}

void TvlmSugarSyncForm::ConnectToService()
{
    // A range of 0 to 0 makes the bar a busy indicator until the file size is known.
    if (ProgressBar)
        ProgressBar->setRange(0, 0);
    ShowStatus(QStringLiteral("Establishing connection to server..."));
    RefreshToken.clear();
    AccessToken.clear();
    FileLocation.clear();
    QNetworkRequest request = MakeRequest(QStringLiteral("app-authorization"), "text/xml");
    Send(Network->post(request, AuthorizationBody(Account)), [this](QNetworkReply *reply) {
        // HTTP statuses from 400 up count as errors here too, not just lost connections.
        if (reply->error() != QNetworkReply::NoError) {
            Fail(QStringLiteral("Could not connect to upload server:\n\n") + reply->errorString());
            return;
        }
        // The service returns the token in the Location header, not in the body, so a reply
        // without that header is a failure even when it reports no error.
        RefreshToken = QString::fromUtf8(reply->rawHeader("Location")).trimmed();
        if (RefreshToken.isEmpty()) {
            Fail(QStringLiteral("Error connecting to upload server"));
            return;
        }
        RequestAccessToken();
    });
}

// Needs RefreshToken from ConnectToService. The user name and password are not sent again; the
// refresh token stands for them.
void TvlmSugarSyncForm::RequestAccessToken()
{
    QNetworkRequest request = MakeRequest(QStringLiteral("authorization"), "text/xml");
    Send(Network->post(request, TokenBody(Account, RefreshToken)), [this](QNetworkReply *reply) {
        if (reply->error() != QNetworkReply::NoError) {
            Fail(QStringLiteral("Could not connect to upload server:\n\n") + reply->errorString());
            return;
        }
        AccessToken = QString::fromUtf8(reply->rawHeader("Location")).trimmed();
        if (AccessToken.isEmpty()) {
            Fail(QStringLiteral("Error connecting to upload server"));
            return;
        }
        CreateRemoteFile();
    });
}

// Needs the access token. It creates the entry under DisplayName, checks the address the service
// answers with, and only then opens FilePath, so the local file has to stay in place until the
// upload ends.
void TvlmSugarSyncForm::CreateRemoteFile()
{
    QNetworkRequest request = MakeRequest(QStringLiteral("folder/:sc:") + Account.FolderId, "application/xml");
    request.setRawHeader("Authorization", AccessToken.toUtf8());
    request.setRawHeader("User-Agent", "Halvern Systems Velmora");
    Send(Network->post(request, FileBody(DisplayName)), [this](QNetworkReply *reply) {
        if (reply->error() != QNetworkReply::NoError) {
            Fail(QStringLiteral("Could not write to upload server:\n\n") + reply->errorString());
            return;
        }
        FileLocation = QString::fromUtf8(reply->rawHeader("Location")).trimmed();
        if (FileLocation.isEmpty() || !QUrl(FileLocation).isValid()) {
            qCWarning(lcWeb) << "cloud upload: the service gave no file location";
            // An empty text ends the upload without a message box; only the log tells why.
            Fail(QString());
            return;
        }
        // The file and the access token go to the service's own host over
        // https only, wherever its answer points.
        const QUrl location(FileLocation);
        // Both parts must be missing: a location such as "//other/file" has no scheme but names a
        // host, so it goes to IsServiceAddress and is refused.
        const bool relative = location.scheme().isEmpty() && location.host().isEmpty();
        if (!relative && !IsServiceAddress(location)) {
            qCWarning(lcWeb).noquote() << "cloud upload: file location refused:" << location.toDisplayString();
            Fail(QStringLiteral("Could not upload file to server:\n\nThe server named a file location on another "
                                "server or without encryption (") +
                 location.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery) +
                 QStringLiteral("). Nothing was sent there."));
            return;
        }
        // MakeRequest puts a slash in front, so one is taken off here: "/file/7" becomes "file/7"
        // and is requested as "/file/7" again.
        if (relative)
            FileLocation = location.path().mid(location.path().startsWith(QLatin1Char('/')) ? 1 : 0);
        ShowStatus(QStringLiteral("Uploading files..."));
        QFile file(FilePath);
        if (!file.open(QIODevice::ReadOnly)) {
            Fail(QStringLiteral("Could not upload file to server:\n\n") + file.errorString());
            return;
        }
        // The whole file stays in memory, which lets a repeated attempt send the same bytes
        // without opening it again.
        FileData = file.readAll();
        Total = FileData.size();
        Done = 0;
        ShowUploadProgress();
        StartTransfer();
    });
}

// A URL without a port counts as 443, so it matches an account on 443 but not one on 8443. A URL
// carrying a user name or password is refused.
bool TvlmSugarSyncForm::IsServiceAddress(const QUrl &url) const
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           url.host().compare(Account.Host, Qt::CaseInsensitive) == 0 && url.port(443) == Account.Port &&
           url.userInfo().isEmpty();
}

void TvlmSugarSyncForm::StartTransfer()
{
    // UploadFile starts the count at 0, so the first transfer is attempt 1.
    ++Attempt;
    QUrl target(FileLocation);
    // Added to the path, not to the end of the text, so a query would stay behind it: "file/7"
    // becomes "file/7/data".
    target.setPath(target.path() + QStringLiteral("/data"));
    // TransferChoice selects the content type as well as the number of attempts.
    QNetworkRequest request =
        MakeRequest(target.toString(), TransferChoice ? "application/octet-stream" : "text/plain");
    request.setTransferTimeout(TransferStallMs);
    request.setRawHeader("Authorization", AccessToken.toUtf8());
    request.setRawHeader("User-Agent", "HttpClient1");
    QNetworkReply *reply = Network->put(request, FileData);
    connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // The reply also reports 0 of 0 once the body has gone.
        if (total <= 0)
            return;
        Total = total;
        Done = sent;
        ShowUploadProgress();
    });
    Send(reply, [this](QNetworkReply *r) { TransferFinished(r); });
}

void TvlmSugarSyncForm::TransferFinished(QNetworkReply *reply)
{
    if (reply->error() == QNetworkReply::NoError) {
        Success = true;
        FileData.clear();
        DialogGateway::message(QStringLiteral("All files uploaded to server"), QStringLiteral("Velmora"),
                               QMessageBox::Ok, QMessageBox::Ok, DialogGateway::Icon::Information);
        FinishUpload();
        return;
    }
    const int attempts = TransferChoice ? MaxAttempts : 1;
    qCWarning(lcWeb).noquote() << "cloud upload: attempt" << Attempt << "of" << attempts
                               << "failed:" << reply->errorString();
    // With TransferChoice, failures of attempts 1 and 2 start over at once and the third is final;
    // without it, the first is. The kind of error makes no difference.
    if (Attempt < attempts) {
        // The whole file again.
        Done = 0;
        ShowUploadProgress();
        StartTransfer();
        return;
    }
    FileData.clear();
    Fail(QStringLiteral("Could not upload file to server:\n\n") + reply->errorString());
}

// Total and Done are shifted alike, so the proportion holds: 3000000000 bytes exceed the int range
// and become a maximum of 2929687. A Total of 0, as for an empty file, shows the busy indicator.
void TvlmSugarSyncForm::ShowUploadProgress()
{
    if (ProgressBar) {
        if (Total != 0) {
            // The bar counts in int: large files in kilobytes.
            const int shift = Total > std::numeric_limits<int>::max() ? 10 : 0;
            ProgressBar->setRange(0, int(Total >> shift));
            ProgressBar->setValue(int(Done >> shift));
        } else {
            ProgressBar->setRange(0, 0);
        }
        ProgressBar->update();
    }
    if (RefreshControl)
        RefreshControl->update();
}

// Callers must return right after this: the callback run by FinishUpload may already have started
// another upload in the same fields.
void TvlmSugarSyncForm::Fail(const QString &message)
{
    Success = false;
    if (!message.isEmpty())
        DialogGateway::message(message, QStringLiteral("Velmora"), QMessageBox::Ok, QMessageBox::Ok,
                               DialogGateway::Icon::Critical);
    FinishUpload();
}

void TvlmSugarSyncForm::FinishUpload()
{
    if (DeleteAfterUpload && !FilePath.isEmpty())
        QFile::remove(FilePath);
    FilePath.clear();
    FileData.clear();
    RefreshToken.clear();
    AccessToken.clear();
    Busy = false;
    qCInfo(lcWeb) << "cloud upload" << (Success ? "done" : "failed");
    // The callback runs last, from a local copy and with Busy already false, so it can call
    // UploadFile again. Clearing CurrentDone after the call would wipe the callback of that new
    // upload.
    std::function<void(bool)> done = std::move(CurrentDone);
    CurrentDone = nullptr;
    if (done)
        done(Success);
}

#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QNetworkAccessManager;
class QNetworkReply;
class QUrl;
class QNetworkRequest;
class QProgressBar;

// The cloud-storage account that support files go to. Nothing of it is
// built into the program: it is the installation's configuration, the file
// AccountFileName() (an INI file, section [Cloud]), kept readable by its
// owner only.
struct TCloudAccount
{
    QString Host;
    int Port = 443;
    QString UserName;
    QString Password;
    QString ApplicationId;
    QString AccessKeyId;
    QString PrivateAccessKey;
    QString FolderId;
    // A PEM file of further certificate authorities trusted beside the
    // system's (a private or test authority); empty for none.
    QString CaCertificates;
    bool IsComplete() const;
};

// Sends a file to the maker's cloud-storage account for support: an error
// report, or the zipped data root of the settings screen. One upload at a
// time: authorisation, access token, a file entry in the destination folder,
// then the file's bytes. Every request is asynchronous; the outcome reaches
// the caller once through OnUploadDone.
class TvlmSugarSyncForm : public QWidget
{
    Q_OBJECT
  public:
    explicit TvlmSugarSyncForm(QWidget *owner = nullptr);
    ~TvlmSugarSyncForm() override;

    static QString AccountFileName();
    // The account of the configuration file; none when the file is missing
    // or lacks a value.
    static std::optional<TCloudAccount> LoadAccount();

    // Starts the upload of one file under `displayName`. The controls (any
    // may be absent) show the status and progress. transferChoice: up to
    // three attempts at the data transfer (folder uploads); otherwise one.
    // Callers set DeleteAfterUpload and OnUploadDone first.
    void UploadFile(const QString &path, const QString &displayName, QLabel *statusLabel = nullptr,
                    QProgressBar *progressBar = nullptr, QWidget *refreshControl = nullptr,
                    bool transferChoice = false);
    bool IsBusy() const { return Busy; }

    // Deletes the file once the upload has ended, whatever its outcome.
    bool DeleteAfterUpload = true;
    // Called once with the outcome, then cleared.
    std::function<void(bool success)> OnUploadDone;

    // The request bodies, values XML-escaped.
    static QByteArray AuthorizationBody(const TCloudAccount &account);
    static QByteArray TokenBody(const TCloudAccount &account, const QString &refreshToken);
    static QByteArray FileBody(const QString &displayName);
    static constexpr int MaxAttempts = 3;

    // State of the upload under way.
    QString FilePath;
    QString DisplayName;
    QString RefreshToken;
    QString AccessToken;
    QString FileLocation;
    bool TransferChoice = false;
    qint64 Total = 0;
    qint64 Done = 0;
    bool Success = false;
    int Attempt = 0;

  private:
    void ConnectToService();
    void RequestAccessToken();
    void CreateRemoteFile();
    void StartTransfer();
    void TransferFinished(QNetworkReply *reply);
    void ShowUploadProgress();
    void ShowStatus(const QString &text);
    // Shows the message (when any) and ends the upload as failed.
    void Fail(const QString &message);
    void FinishUpload();
    QNetworkRequest MakeRequest(const QString &pathOrUrl, const QByteArray &contentType) const;
    // https on the account's own host and port: where the file and token may go.
    bool IsServiceAddress(const QUrl &url) const;
    // Runs `handle` with the finished reply (deleted afterwards).
    void Send(QNetworkReply *reply, std::function<void(QNetworkReply *)> handle);

    QNetworkAccessManager *Network = nullptr;
    TCloudAccount Account;
    QByteArray FileData;
    bool Busy = false;
    std::function<void(bool)> CurrentDone;
    QPointer<QLabel> StatusLabel;
    QPointer<QProgressBar> ProgressBar;
    QPointer<QWidget> RefreshControl;
};

extern TvlmSugarSyncForm *vlmSugarSyncForm;

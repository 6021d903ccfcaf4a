#include "web/vlmWebRequest.h"

#include "platform/PlatformClock.h"
#include "web/vlmWebJson.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>

#include <cstring>

Q_LOGGING_CATEGORY(lcWeb, "velmora.web", QtWarningMsg)

namespace {

// How often a request under way looks at its deadline.
constexpr int DeadlinePollMs = 50;

QString reasonPhrase(int status, const QString &sent)
{
    switch (status) {
    case 400:
        return QStringLiteral("Bad Request");
    case 401:
        return QStringLiteral("Unauthorized");
    case 403:
        return QStringLiteral("Forbidden");
    case 404:
        return QStringLiteral("Not Found");
    case 405:
        return QStringLiteral("Method Not Allowed");
    case 500:
        return QStringLiteral("Internal Server Error");
    case 502:
        return QStringLiteral("Bad Gateway");
    case 503:
        return QStringLiteral("Service Unavailable");
    case 504:
        return QStringLiteral("Gateway Timeout");
    default:
        return sent;
    }
}

// The URL for the log: scheme, host, port and path only.
QString logUrl(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// Scheme, host and port: a redirect may not leave them, or the centre
// password and the results would go to whoever the answer names.
bool sameOrigin(const QUrl &a, const QUrl &b)
{
    const int defaultPort = a.scheme() == QLatin1String("https") ? 443 : 80;
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 &&
           a.port(defaultPort) == b.port(defaultPort);
}

QString refusedRedirectText(int status, const QUrl &target)
{
    const QString where =
        target.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    return QStringLiteral("151: HTTP protocol error. %1 redirect to %2 refused.").arg(status).arg(where);
}

// A POST body the network layer can read once only. When a connection
// closes before the answer, the layer sends a request again if it can
// rewind its body; this one cannot be rewound, so a result batch or a
// report never reaches the service twice.
class TOneShotBody : public QIODevice
{
  public:
    TOneShotBody(const QByteArray &data, QObject *parent) : QIODevice(parent), Data(data) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 bytesAvailable() const override { return Data.size() - Position + QIODevice::bytesAvailable(); }

  protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (Position >= Data.size())
            return -1;
        const qint64 n = std::min<qint64>(maxSize, Data.size() - Position);
        std::memcpy(data, Data.constData() + Position, size_t(n));
        Position += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

  private:
    const QByteArray Data;
    qint64 Position = 0;
};

} // namespace

TvlmWebRequest::TvlmWebRequest(QNetworkAccessManager *manager, const QString &name, int timeoutSeconds,
                               bool jsonContentType, QObject *parent)
    : QObject(parent), Name(name), Timeout(timeoutSeconds), SendContentType(jsonContentType), Manager(manager)
{
    setObjectName(name);
    DeadlineTimer.setInterval(DeadlinePollMs);
    connect(&DeadlineTimer, &QTimer::timeout, this, &TvlmWebRequest::CheckDeadline);
}

TvlmWebRequest::~TvlmWebRequest()
{
    if (Reply) {
        Reply->disconnect(this);
        Reply->abort();
        Reply->deleteLater();
    }
}

bool TvlmWebRequest::Reset()
{
    DeadlineTimer.stop();
    if (Reply) {
        QNetworkReply *reply = Reply;
        Reply.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        qCInfo(lcWeb) << Name << "abandoned";
    }
    OtherHeaders.clear();
    PostData.clear();
    TransferredData.clear();
    StatusCode = 0;
    TimedOut = false;
    // The abandoned caller still hears back, later, from the event loop.
    if (Completion) {
        TCompletion abandoned = std::move(Completion);
        Completion = nullptr;
        QTimer::singleShot(0, this, [abandoned]() { abandoned(false, QString()); });
    }
    return true;
}

void TvlmWebRequest::Get(const QUrl &url, TCompletion completion)
{
    Send(false, url, std::move(completion));
}

void TvlmWebRequest::Post(const QUrl &url, TCompletion completion)
{
    Send(true, url, std::move(completion));
}

void TvlmWebRequest::Send(bool post, const QUrl &url, TCompletion completion)
{
    if (!Idle())
        Reset();
    Completion = std::move(completion);
    TransferredData.clear();
    StatusCode = 0;
    TimedOut = false;

    QNetworkRequest request(url);
    if (SendContentType)
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    for (const auto &[name, value] : std::as_const(OtherHeaders))
        request.setRawHeader(name, value);
    // The service's replies are small and a cached answer would hide the
    // centre's latest data.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Each redirect is looked at before it is followed (OnRedirected).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    RefusedRedirect.clear();
    TlsErrors.clear();

    qCInfo(lcWeb) << Name << (post ? "POST" : "GET") << logUrl(url);
    if (post) {
        // Read straight from the one-shot body, never from a copy the
        // network layer could send a second time.
        request.setHeader(QNetworkRequest::ContentLengthHeader, PostData.size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *body = new TOneShotBody(PostData, nullptr);
        Reply = Manager->post(request, body);
        body->setParent(Reply.data());
    } else {
        Reply = Manager->get(request);
    }
    SentUrl = url;
    SentPost = post;
    connect(Reply.data(), &QNetworkReply::finished, this, &TvlmWebRequest::OnFinished);
    connect(Reply.data(), &QNetworkReply::redirected, this, &TvlmWebRequest::OnRedirected);
    connect(Reply.data(), &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        for (const QSslError &e : errors)
            TlsErrors << e.errorString();
        qCWarning(lcWeb) << Name << "TLS errors from" << logUrl(SentUrl) << ":" << TlsErrors.join(QStringLiteral("; "));
    });
    Deadline = PlatformClock::tickMs() + qint64(qMax(Timeout, 1)) * 1000;
    DeadlineTimer.start();
}

void TvlmWebRequest::CheckDeadline()
{
    if (!Reply) {
        DeadlineTimer.stop();
        return;
    }
    if (PlatformClock::tickMs() < Deadline)
        return;
    TimedOut = true;
    // abort() finishes the reply at once; OnFinished reports the time-out.
    Reply->abort();
}

void TvlmWebRequest::OnRedirected(const QUrl &target)
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != Reply)
        return;
    // A POST is never sent again, not even to the same place; a GET may
    // follow only within the service's own scheme, host and port.
    if (!SentPost && sameOrigin(SentUrl, target)) {
        qCInfo(lcWeb) << Name << "redirected to" << logUrl(target);
        emit reply->redirectAllowed();
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    RefusedRedirect = refusedRedirectText(status, target);
    qCWarning(lcWeb) << Name << (SentPost ? "POST" : "GET") << logUrl(SentUrl) << "redirected (" << status << ") to"
                     << logUrl(target) << "- not followed";
    // abort() finishes the reply; OnFinished reports the refusal.
    reply->abort();
}

QString TvlmWebRequest::FailureText(QNetworkReply *reply) const
{
    if (!RefusedRedirect.isEmpty())
        return RefusedRedirect;
    // A redirect the network layer gave up on by itself (a POST's body is
    // never sent again, so a 307 ends here).
    if (StatusCode >= 300 && StatusCode < 400) {
        const QUrl target = QUrl::fromEncoded(reply->rawHeader("Location"));
        return refusedRedirectText(StatusCode, SentUrl.resolved(target));
    }
    if (TimedOut)
        return QStringLiteral("10060: [10060] Connection timed out");
    // A certificate that fails the check, or a handshake that fails: the
    // TLS layer's own reason, not what the socket reported afterwards.
    if (!TlsErrors.isEmpty())
        return QStringLiteral("TLS error: ") + TlsErrors.join(QStringLiteral("; "));
    if (reply->error() == QNetworkReply::SslHandshakeFailedError)
        return QStringLiteral("TLS error: ") + reply->errorString();
    if (StatusCode >= 400) {
        const QString sent = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        return QStringLiteral("151: HTTP protocol error. %1 %2.").arg(StatusCode).arg(reasonPhrase(StatusCode, sent));
    }
    switch (reply->error()) {
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("11001: [11001] Host not found");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("10060: [10060] Connection timed out");
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("10061: [10061] Connection refused");
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:
        // Closed before any answer; the request is not sent again.
        return QStringLiteral("10054: [10054] Connection closed by the service without an answer");
    default:
        return QStringLiteral("%1: %2").arg(int(reply->error())).arg(reply->errorString());
    }
}

void TvlmWebRequest::OnFinished()
{
    QNetworkReply *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply || reply != Reply)
        return;
    DeadlineTimer.stop();
    Reply.clear();
    reply->deleteLater();

    StatusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    TransferredData = reply->readAll();

    if (TimedOut || reply->error() != QNetworkReply::NoError || StatusCode >= 400) {
        Complete(false, FailureText(reply));
        return;
    }

    TvlmJsonReader reader;
    reader.StartElement = [this](const QString &name) { emit StartElement(name); };
    reader.Characters = [this](const QString &text) { emit Characters(text); };
    reader.EndElement = [this](const QString &name) { emit EndElement(name); };
    if (!reader.Parse(TransferredData)) {
        qCWarning(lcWeb) << Name << "reply is not JSON:" << reader.ErrorDetail();
        Complete(false, QStringLiteral("10232: Invalid JSON markup."));
        return;
    }
    Complete(true, QString());
}

void TvlmWebRequest::Complete(bool ok, const QString &failure)
{
    if (ok)
        qCInfo(lcWeb) << Name << "done" << StatusCode << TransferredData.size() << "bytes";
    else
        qCWarning(lcWeb) << Name << "failed:" << failure;
    TCompletion completion = std::move(Completion);
    Completion = nullptr;
    if (completion)
        completion(ok, failure);
}

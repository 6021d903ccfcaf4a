#include "web/vlmWebRequest.h"

#include "platform/PlatformClock.h"
#include "web/vlmWebJson.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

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

    qCInfo(lcWeb) << Name << (post ? "POST" : "GET") << logUrl(url);
    Reply = post ? Manager->post(request, PostData) : Manager->get(request);
    connect(Reply.data(), &QNetworkReply::finished, this, &TvlmWebRequest::OnFinished);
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

QString TvlmWebRequest::FailureText(QNetworkReply *reply) const
{
    if (TimedOut)
        return QStringLiteral("10060: [10060] Connection timed out");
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

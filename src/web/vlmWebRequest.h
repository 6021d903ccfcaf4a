#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

Q_DECLARE_LOGGING_CATEGORY(lcWeb)

// One request channel of the web client (one per endpoint of the results
// service): its time-out, content type, extra headers and body, the reply
// body as received, and the reply's element events.
//
// Requests are asynchronous: Get and Post return at once and the completion
// runs from the event loop when the reply has been read, the time-out has
// passed or the request failed. The time-out is measured on the platform
// clock, so tests can pass it without waiting.
//
// A failure is reported with the request layer's failure text, which the
// web client maps to what the user sees:
//   "151: HTTP protocol error. 404 Not Found."  (any HTTP error status)
//   "10060: [10060] Connection timed out"
//   "11001: [11001] Host not found"
//   "10061: [10061] Connection refused"
//   "10054: [10054] Connection closed by the service without an answer"
//   "151: HTTP protocol error. 302 redirect to https://elsewhere refused."
//                                              (a redirect that was not followed)
//   "TLS error: ..."                           (the TLS layer's own reason)
//   "10232: Invalid JSON markup."              (a body that is not JSON)
class TvlmWebRequest : public QObject
{
    Q_OBJECT
  public:
    // ok: the reply was read whole and was JSON. failure: the failure text,
    // empty when the request was abandoned by Reset.
    using TCompletion = std::function<void(bool ok, const QString &failure)>;

    TvlmWebRequest(QNetworkAccessManager *manager, const QString &name, int timeoutSeconds, bool jsonContentType,
                   QObject *parent = nullptr);
    ~TvlmWebRequest() override;

    const QString Name;
    // Whole seconds from sending until the reply must be complete.
    int Timeout;
    // False for the endpoints that send no content type.
    bool SendContentType;
    // Further request headers of the next request. Their values are never
    // logged: one of them carries the centre password.
    QList<std::pair<QByteArray, QByteArray>> OtherHeaders;
    // Body of the next POST.
    QByteArray PostData;
    // The reply body as received, also for a failed request; kept until
    // Reset so that a caller can read what the service said.
    QByteArray TransferredData;
    // HTTP status of the last reply, 0 when none arrived.
    int StatusCode = 0;

    // False while a request is under way.
    bool Idle() const { return Reply.isNull(); }
    // Abandons a request under way (its completion runs with ok false and no
    // failure text) and empties headers, body and reply. Always succeeds.
    bool Reset();

    void Get(const QUrl &url, TCompletion completion);
    void Post(const QUrl &url, TCompletion completion);

  signals:
    // The reply's element events, in document order (see TvlmJsonReader).
    void StartElement(const QString &name);
    void Characters(const QString &text);
    void EndElement(const QString &name);

  private:
    void Send(bool post, const QUrl &url, TCompletion completion);
    void CheckDeadline();
    void OnRedirected(const QUrl &target);
    void OnFinished();
    void Complete(bool ok, const QString &failure);
    QString FailureText(QNetworkReply *reply) const;

    QNetworkAccessManager *Manager;
    QPointer<QNetworkReply> Reply;
    TCompletion Completion;
    QTimer DeadlineTimer;
    qint64 Deadline = 0;
    bool TimedOut = false;
    QUrl SentUrl;
    bool SentPost = false;
    // Set when a redirect was not followed; the request's failure text.
    QString RefusedRedirect;
    // What the TLS layer found wrong with the service's certificate.
    QStringList TlsErrors;
};

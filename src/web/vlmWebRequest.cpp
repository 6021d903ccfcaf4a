#include "web/vlmWebRequest.h"

#include "platform/PlatformClock.h"
#include "web/vlmWebJson.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QThread>

#include <cstring>

Q_LOGGING_CATEGORY(lcWeb, "velmora.web", QtWarningMsg)

namespace {

// How often a request under way looks at its deadline.
constexpr int DeadlinePollMs = 50;

// A reply is taken from the network layer in pieces of ReadPieceBytes
// (small enough for the allocator to reuse their memory), for at most
// ReadSliceMs a turn of the event loop: the network layer may hand over
// tens of megabytes at once, and copying them in one turn stalls the loop.
constexpr qint64 ReadSliceMs = 4;
// The network layer's own buffer of a reply read in the background: when it
// is full the layer stops reading from the socket.
constexpr qint64 NetworkBufferBytes = qint64(1) << 20;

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

// A request body the network layer can read once only. When a connection
// closes before the answer, the layer sends a request again if it can
// rewind its body; this one cannot be rewound, so no request (a result
// batch, a report, a GET) reaches the service twice.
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

bool TReplyReading::NextPiece(QByteArray &piece)
{
    std::unique_lock<std::mutex> lock(Lock);
    Arrived.wait(lock, [this] { return !Pieces.isEmpty() || Ended || Stop.load(); });
    if (Stop.load() || Pieces.isEmpty())
        return false;
    piece = Pieces.takeFirst();
    Queued -= piece.size();
    // Called under the lock: a channel letting go of the reading clears it
    // under the same lock, so it never runs for a channel that is gone.
    if (ResumeBelow >= 0 && Queued <= ResumeBelow) {
        ResumeBelow = -1;
        if (Drained)
            Drained();
    }
    return true;
}

void TReplyReading::AddPiece(QByteArray piece)
{
    {
        const std::lock_guard<std::mutex> lock(Lock);
        Queued += piece.size();
        PeakQueued = std::max(PeakQueued, Queued);
        Pieces.append(std::move(piece));
    }
    Arrived.notify_one();
}

bool TReplyReading::HoldBack(qint64 bound)
{
    const std::lock_guard<std::mutex> lock(Lock);
    if (Queued < bound)
        return false;
    ResumeBelow = bound / 2;
    return true;
}

void TReplyReading::SetDrained(std::function<void()> drained)
{
    const std::lock_guard<std::mutex> lock(Lock);
    Drained = std::move(drained);
}

qint64 TReplyReading::QueuedBytes()
{
    const std::lock_guard<std::mutex> lock(Lock);
    return Queued;
}

qint64 TReplyReading::PeakQueuedBytes()
{
    const std::lock_guard<std::mutex> lock(Lock);
    return PeakQueued;
}

bool TReplyReading::BodyEnded()
{
    const std::lock_guard<std::mutex> lock(Lock);
    return Ended;
}

void TReplyReading::EndOfBody()
{
    {
        const std::lock_guard<std::mutex> lock(Lock);
        Ended = true;
    }
    Arrived.notify_one();
}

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
    if (Worker) {
        // The reader stops at its next row or piece.
        Reading->Stop = true;
        Reading->SetDrained(nullptr);
        Reading->EndOfBody();
        Worker->disconnect(this);
        Worker->wait();
        delete Worker;
        Worker = nullptr;
    }
    if (Reply) {
        Reply->disconnect(this);
        Reply->abort();
        Reply->deleteLater();
    }
    if (Finishing)
        Finishing->deleteLater();
}

void TvlmWebRequest::StopReading()
{
    if (!Worker)
        return;
    // The abandoned reader stops at its next row or piece and goes on its
    // own; what it read is dropped.
    Reading->Stop = true;
    Reading->SetDrained(nullptr);
    Reading->EndOfBody();
    Worker->disconnect(this);
    connect(Worker, &QThread::finished, Worker, &QObject::deleteLater);
    Worker->setParent(nullptr);
    Worker = nullptr;
    Reading.reset();
    HeldBack = false;
}

void TvlmWebRequest::DropReply()
{
    if (Reply) {
        QNetworkReply *reply = Reply;
        Reply.clear();
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    // A finished reply whose rest was still being taken is let go as well.
    if (Finishing) {
        Finishing->disconnect(this);
        Finishing->deleteLater();
        Finishing.clear();
    }
}

bool TvlmWebRequest::Reset()
{
    DeadlineTimer.stop();
    StopReading();
    if (Reply || Finishing) {
        DropReply();
        qCInfo(lcWeb) << Name << "abandoned";
    }
    OtherHeaders.clear();
    PostData.clear();
    TransferredData.clear();
    BodyChunks.clear();
    BodyBytes = 0;
    StatusCode = 0;
    TimedOut = false;
    TooLarge = false;
    WholeBodySent = false;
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
    BodyChunks.clear();
    BodyBytes = 0;
    StatusCode = 0;
    TimedOut = false;
    TooLarge = false;
    WholeBodySent = false;
    HeldBack = false;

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
    // Every request, a GET too, reads from a one-shot body (empty for a
    // GET), never from a copy: the network layer sends a request again when
    // the connection closes before the answer, unless it cannot rewind the
    // body, and the service must see each request once.
    const QByteArray bodyBytes = post ? PostData : QByteArray();
    request.setHeader(QNetworkRequest::ContentLengthHeader, bodyBytes.size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto *body = new TOneShotBody(bodyBytes, nullptr);
    if (post)
        Reply = Manager->post(request, body);
    else
        Reply = Manager->sendCustomRequest(request, QByteArrayLiteral("GET"), body);
    body->setParent(Reply.data());
    // A reply read in the background may be far larger than its reader's
    // queue: the network layer holds at most this much of it.
    if (BackgroundRead)
        Reply->setReadBufferSize(NetworkBufferBytes);
    SentUrl = url;
    SentPost = post;
    connect(Reply.data(), &QNetworkReply::finished, this, &TvlmWebRequest::OnFinished);
    connect(Reply.data(), &QNetworkReply::readyRead, this, &TvlmWebRequest::OnReadyRead);
    connect(Reply.data(), &QNetworkReply::redirected, this, &TvlmWebRequest::OnRedirected);
    connect(Reply.data(), &QNetworkReply::uploadProgress, this,
            [this, reply = Reply.data(), size = bodyBytes.size()](qint64 sent, qint64) {
                if (reply == Reply && sent >= size)
                    WholeBodySent = true;
            });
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
    if (Worker) {
        const qint32 rows = Reading->Rows.load(std::memory_order_relaxed);
        if (rows != ReportedRows) {
            ReportedRows = rows;
            emit Progress(rows);
        }
    }
    if (!Reply) {
        if (!Worker)
            DeadlineTimer.stop();
        return;
    }
    if (HeldBack || PlatformClock::tickMs() < Deadline)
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
    if (TooLarge)
        return QStringLiteral("Reply too large: more than %1 MB").arg(MaxReplyBytes >> 20);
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
    StatusCode = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    Finishing = reply;
    FinishReply();
}

void TvlmWebRequest::FinishReply()
{
    QNetworkReply *reply = Finishing;
    if (!reply)
        return;
    // What the network layer still holds is taken a slice a turn, as
    // while the reply was arriving; the turn's continuation finishes it.
    if (!TooLarge && !ReadSome(reply))
        return;
    Finishing.clear();
    reply->deleteLater();

    const bool failed = TimedOut || TooLarge || reply->error() != QNetworkReply::NoError || StatusCode >= 400;
    if (BackgroundRead && !failed) {
        // The reader takes what it has not had yet and finishes the reading.
        if (!Worker)
            StartReading();
        Reading->EndOfBody();
        // The deadline timer reports the rows read meanwhile.
        DeadlineTimer.start();
        return;
    }
    StopReading();
    TransferredData = TakeBody();
    if (failed) {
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

void TvlmWebRequest::OnReadyRead()
{
    if (Reply)
        ReadSome(Reply);
}

bool TvlmWebRequest::ReadSome(QNetworkReply *reply)
{
    // The slice is the turn's, not the call's: the network layer may queue
    // dozens of arrivals that the loop delivers in one turn, and each would
    // otherwise take a slice of its own. The first read of a turn posts the
    // turn's continuation, which runs after the events that came meanwhile
    // and opens the next slice.
    if (!TurnSliceOpen) {
        TurnSliceOpen = true;
        TurnSlice.start();
        QTimer::singleShot(0, this, [this] { ContinueReading(); });
    }
    while (!TooLarge) {
        // A full reader's queue: the reader's drain resumes the reading.
        if (HoldingBack())
            return false;
        if (TurnSlice.elapsed() >= ReadSliceMs)
            return reply->bytesAvailable() == 0;
        QByteArray piece = reply->read(ReadPieceBytes);
        if (piece.isEmpty())
            return true;
        AppendBody(reply, std::move(piece));
    }
    return true;
}

void TvlmWebRequest::ContinueReading()
{
    TurnSliceOpen = false;
    if (HeldBack)
        return;
    ReadOn();
}

bool TvlmWebRequest::HoldingBack()
{
    if (HeldBack)
        return true;
    if (!Worker || !Reading->HoldBack(MaxQueuedBytes))
        return false;
    HeldBack = true;
    HeldSince = PlatformClock::tickMs();
    return true;
}

void TvlmWebRequest::ResumeReading()
{
    if (!HeldBack)
        return;
    HeldBack = false;
    Deadline += PlatformClock::tickMs() - HeldSince;
    // An open slice's continuation takes the rest.
    if (TurnSliceOpen)
        return;
    ReadOn();
}

// Reads what the reply holds, or finishes it once it has ended.
void TvlmWebRequest::ReadOn()
{
    if (Reply) {
        if (Reply->bytesAvailable() > 0)
            ReadSome(Reply);
    } else if (Finishing) {
        FinishReply();
    }
}

void TvlmWebRequest::AppendBody(QNetworkReply *reply, QByteArray piece)
{
    BodyBytes += piece.size();
    if (BodyBytes <= MaxReplyBytes) {
        // A successful answer to a channel with a reader goes to the reader
        // from its first piece on.
        if (BackgroundRead && !Worker) {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 200 && status < 300)
                StartReading();
        }
        if (Worker)
            Reading->AddPiece(std::move(piece));
        else
            BodyChunks << std::move(piece);
        return;
    }
    TooLarge = true;
    qCWarning(lcWeb) << Name << "reply larger than" << MaxReplyBytes << "bytes - dropped";
    StopReading();
    BodyChunks.clear();
    // abort() finishes the reply; OnFinished reports the failure.
    if (Reply)
        Reply->abort();
}

QByteArray TvlmWebRequest::TakeBody()
{
    QByteArray body;
    if (BodyChunks.size() == 1) {
        body = BodyChunks.takeFirst();
    } else {
        body.reserve(BodyBytes);
        for (const QByteArray &chunk : std::as_const(BodyChunks))
            body += chunk;
    }
    BodyChunks.clear();
    return body;
}

void TvlmWebRequest::StartReading()
{
    auto reading = std::make_shared<TReplyReading>();
    for (QByteArray &chunk : BodyChunks)
        reading->AddPiece(std::move(chunk));
    BodyChunks.clear();
    Reading = reading;
    ReportedRows = 0;
    HeldBack = false;
    reading->SetDrained([this] { QMetaObject::invokeMethod(this, &TvlmWebRequest::ResumeReading, Qt::QueuedConnection); });
    QThread *worker = QThread::create([read = BackgroundRead, reading]() {
        if (!read(*reading))
            reading->Apply = nullptr;
        else if (!reading->Apply)
            reading->Apply = [] {};
    });
    worker->setObjectName(Name + QStringLiteral(" reader"));
    worker->setParent(this);
    Worker = worker;
    connect(worker, &QThread::finished, this, [this, worker, reading] {
        if (Worker != worker)
            return;
        Worker = nullptr;
        Reading.reset();
        HeldBack = false;
        DeadlineTimer.stop();
        worker->deleteLater();
        // The reader stops before the body has ended only at text that is
        // not JSON: the rest is neither waited for nor read.
        DropReply();
        if (!reading->Apply) {
            qCWarning(lcWeb) << Name << "reply is not JSON:" << reading->Detail;
            Complete(false, QStringLiteral("10232: Invalid JSON markup."));
            return;
        }
        reading->Apply();
        Complete(true, QString());
    });
    // The deadline timer reports the rows read meanwhile.
    DeadlineTimer.start();
    worker->start(QThread::LowPriority);
}

void TvlmWebRequest::Complete(bool ok, const QString &failure)
{
    if (ok)
        qCInfo(lcWeb) << Name << "done" << StatusCode << BodyBytes << "bytes";
    else
        qCWarning(lcWeb) << Name << "failed:" << failure;
    TCompletion completion = std::move(Completion);
    Completion = nullptr;
    if (completion)
        completion(ok, failure);
}

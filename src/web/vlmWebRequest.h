#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QThread;

// What a reply read on a worker thread shares with its request channel.
struct TReplyReading
{
    // The reader's source of the body: waits for the next piece; false at
    // the end of the body or when the reading was stopped.
    bool NextPiece(QByteArray &piece);
    // The channel's side: a piece as it arrives, and the end of the body.
    void AddPiece(QByteArray piece);
    void EndOfBody();
    // True when the pieces waiting hold `bound` bytes or more: the channel
    // then takes no more off the network until `drained` runs (on the
    // reader's thread, once the wait has fallen to half the bound).
    bool HoldBack(qint64 bound);
    void SetDrained(std::function<void()> drained);
    // Bytes of the pieces waiting for the reader, now and at most so far.
    qint64 QueuedBytes();
    qint64 PeakQueuedBytes();
    bool BodyEnded();

    // Raised when the request is abandoned; the reader stops early.
    std::atomic_bool Stop{false};
    // Rows read so far, for the progress text.
    std::atomic<qint32> Rows{0};
    // Why the body is not JSON, for the log.
    QString Detail;
    // Runs on the user-interface thread, in one step, before the completion.
    std::function<void()> Apply;

  private:
    std::mutex Lock;
    std::condition_variable Arrived;
    QList<QByteArray> Pieces;
    bool Ended = false;
    qint64 Queued = 0;
    qint64 PeakQueued = 0;
    // Set while the channel holds back; the wait's low mark runs Drained.
    qint64 ResumeBelow = -1;
    std::function<void()> Drained;
};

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
//   "Reply too large: more than N MB"          (a body above MaxReplyBytes)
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
    // Reset so that a caller can read what the service said. A reply read
    // in the background (BackgroundRead) goes to its reader instead.
    QByteArray TransferredData;
    // HTTP status of the last reply, 0 when none arrived.
    int StatusCode = 0;
    // A reply body beyond this many bytes is dropped as it arrives and the
    // request fails, rather than filling the memory.
    static constexpr qint64 DefaultMaxReplyBytes = qint64(16) << 20;
    qint64 MaxReplyBytes = DefaultMaxReplyBytes;
    // The network layer hands over a reply in pieces of at most this size.
    static constexpr qint64 ReadPieceBytes = qint64(64) << 10;
    // A reply read in the background waits for its reader in at most about
    // this many bytes (and one piece): while they are waiting, nothing more
    // is taken off the network, which then stops reading from the socket.
    static constexpr qint64 DefaultMaxQueuedBytes = qint64(4) << 20;
    qint64 MaxQueuedBytes = DefaultMaxQueuedBytes;
    // When set, a reply body is read by this function on a worker thread
    // instead of being delivered as element events on the user-interface
    // thread. The body's pieces go to the reader as they arrive
    // (reading.NextPiece), so that it is never held whole. The function may
    // touch only the reading it is given, and returns false for a body that
    // is not JSON; what it leaves in reading.Apply runs on the
    // user-interface thread before the completion.
    using TBackgroundRead = std::function<bool(TReplyReading &reading)>;
    TBackgroundRead BackgroundRead;

    // False while a request is under way or its reply is being read.
    bool Idle() const { return Reply.isNull() && Finishing.isNull() && !Worker; }
    // True once the whole body of the last request went out on the
    // connection: a request that times out after this reached the service.
    bool BodySent() const { return WholeBodySent; }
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
    // Rows read so far by a background read.
    void Progress(qint32 rows);

  private:
    void Send(bool post, const QUrl &url, TCompletion completion);
    void CheckDeadline();
    void OnRedirected(const QUrl &target);
    void OnFinished();
    void FinishReply();
    void OnReadyRead();
    // Takes pieces of the body within the turn's slice of time; false when
    // more is left (the turn's continuation takes it).
    bool ReadSome(QNetworkReply *reply);
    void ContinueReading();
    // True while the reader's queue is full: the reading waits for it.
    bool HoldingBack();
    void ResumeReading();
    void ReadOn();
    void AppendBody(QNetworkReply *reply, QByteArray piece);
    void StartReading();
    void StopReading();
    void DropReply();
    void Complete(bool ok, const QString &failure);
    QString FailureText(QNetworkReply *reply) const;

    QNetworkAccessManager *Manager;
    QPointer<QNetworkReply> Reply;
    // A finished reply whose body is still being taken.
    QPointer<QNetworkReply> Finishing;
    // Set from the first read of a turn until the turn's continuation runs:
    // every read of that turn shares one slice of time.
    bool TurnSliceOpen = false;
    QElapsedTimer TurnSlice;
    TCompletion Completion;
    QTimer DeadlineTimer;
    qint64 Deadline = 0;
    bool TimedOut = false;
    bool WholeBodySent = false;
    QUrl SentUrl;
    bool SentPost = false;
    // Set when a redirect was not followed; the request's failure text.
    QString RefusedRedirect;
    // What the TLS layer found wrong with the service's certificate.
    QStringList TlsErrors;
    // The body as it arrives, in the pieces the network layer hands over,
    // joined only once it is whole; a background read gets them instead.
    QList<QByteArray> BodyChunks;
    qint64 BodyBytes = 0;
    QByteArray TakeBody();
    // Set when the body grew past MaxReplyBytes.
    bool TooLarge = false;
    // The thread reading the reply, and what it shares with it.
    QThread *Worker = nullptr;
    std::shared_ptr<TReplyReading> Reading;
    qint32 ReportedRows = 0;
    // Set while the reading waits for the reader; the deadline does not run
    // meanwhile, since it is this side, not the service, that is slow.
    bool HeldBack = false;
    qint64 HeldSince = 0;
};

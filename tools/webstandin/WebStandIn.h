#pragma once

// A local stand-in of the results web service, for tests and dry runs.
//
// It listens on 127.0.0.1 (any free port), answers every endpoint of the
// service under /api/ with canned JSON, records every request it receives,
// and can be told to answer a path with another body, an HTTP error, a
// malformed body, slowly, or not at all.
//
// In a test (the library velmora_webstandin is linked into every test):
//
//     WebStandIn service;
//     const quint16 port = service.start();            // 0 when it could not listen
//     TRegForm->SetWebScheme(QStringLiteral("http"));  // point the client at it
//     TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
//     TRegForm->SetWebPort(port);
//
//     service.setAnswer("memberlist/getmemberlist/", WebStandIn::Answer::json(R"([{"memberGuid": ...}])"));
//     service.setAnswer("pblist/", WebStandIn::Answer::status(404));
//     service.setAnswer("eventtype/", WebStandIn::Answer::malformed());
//     service.setAnswer("crJSON path", WebStandIn::Answer::json(body).after(5000));   // answers after 5 s
//     service.setAnswer("user/", WebStandIn::Answer::never());                         // client times out
//     service.setAnswer("pblist/", WebStandIn::Answer::hangUp());      // connection closed, no answer
//     service.setAnswer("pblist/", WebStandIn::Answer::redirect(302, "http://elsewhere/api/pblist/"));
//     service.setAnswer("events/posteventresult/", WebStandIn::Answer::echoResultRows());
//
//     ... run the client, wait (QTRY_*) for its callback ...
//     service.requests()             every request: method, path, headers, body
//     service.requestsTo("pblist/")  those whose path starts so
//
// Paths are relative to /api/ and matched case-insensitively by prefix; the
// longest scripted prefix wins, and a path that no script matches gets its
// canned answer (cannedAnswer). A scripted answer stays until
// clearAnswers(); setAnswerOnce() answers one request and is then dropped.
// The centre password check answers "true" only for the password set with
// setCentrePassword (default "standin-pass"); the user access answers
// "Please check credentials" (HTTP 401) unless the name and password match
// setUser (default "coach" / "standin-user-pass").
//
// The program velmora-webstandin runs the same service on its own for a dry
// run; it prints the port and one line per request (method and path only).

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>

#include <utility>

class QTcpSocket;

class WebStandIn : public QAbstractHttpServer
{
    Q_OBJECT
  public:
    struct Answer
    {
        int code = 200;
        QByteArray body;
        QByteArray contentType = "application/json; charset=utf-8";
        int delayMs = 0;     // answer after this many milliseconds (real time)
        bool silent = false; // never answer
        bool closeUnanswered = false; // close the connection without answering
        QByteArray location;          // the Location header of a redirect
        bool echoResults = false;     // answer a result post with the rows it took
        qsizetype holdAfter = -1;     // send only this much of the body until releaseHeld()
        bool streamsForever = false;  // a body that never ends (see Answer::endless)

        static Answer json(const QByteArray &body);
        // An HTTP error status, optionally with a body.
        static Answer status(int statusCode, const QByteArray &body = QByteArray());
        // A plain text body (not JSON).
        static Answer text(const QByteArray &body, int statusCode = 200);
        // A body that breaks off in the middle of a JSON array.
        static Answer malformed();
        static Answer never();
        static Answer hangUp();
        // A redirect status (301, 302, 303, 307, 308) to `location`.
        static Answer redirect(int statusCode, const QByteArray &location);
        // A result post answered as the service answers it: one entry per
        // posted row (its memberNumber and eventResultGuid).
        static Answer echoResultRows();
        Answer after(int ms) const;
        // The headers and the first `bytes` of the body at once, the rest
        // when releaseHeld() is called.
        Answer heldAfter(qsizetype bytes) const;
        // A body of bytes that goes on until the client hangs up: with a
        // Content-Length of `declared` bytes, or with none when it is < 0
        // (the body then ends only with the connection).
        static Answer endless(qint64 declared = -1);
    };

    struct Request
    {
        QString method;
        // Path below /api/, percent-decoded, and as it came on the wire.
        QString path;
        QByteArray encodedPath;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };

    explicit WebStandIn(QObject *parent = nullptr);
    ~WebStandIn() override;

    // Listens on 127.0.0.1; port 0 picks a free one. Returns the port, 0 on
    // failure.
    quint16 start(quint16 port = 0);
    quint16 port() const { return Port; }
    // Stops listening and drops the connections it holds: the service is
    // unreachable (connections refused) until start(port()) listens again.
    void stop();

    void setAnswer(const QString &pathPrefix, const Answer &answer);
    void setAnswerOnce(const QString &pathPrefix, const Answer &answer);
    void clearAnswers();
    void setCentrePassword(const QString &password) { CentrePassword = password; }
    void setUser(const QString &name, const QString &password);

    QList<Request> requests() const { return Received; }
    QList<Request> requestsTo(const QString &pathPrefix) const;
    void clearRequests() { Received.clear(); }
    // Connections held open by never() answers.
    int heldConnections() const;
    // Sends the rest of every answer held by heldAfter().
    void releaseHeld();
    // Body bytes sent so far by endless() answers, and whether every client
    // of one has hung up.
    qint64 endlessBytesSent() const { return EndlessSent; }
    bool endlessOpen() const;

    // The canned answer of an endpoint (path below /api/).
    Answer cannedAnswer(const Request &request) const;

    // Prints "METHOD path" for each request to standard output.
    bool Verbose = false;

  signals:
    void requestReceived(const QString &method, const QString &path);

  protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

  private:
    Answer answerFor(const Request &request);
    static void writeAnswer(QTcpSocket *socket, const Answer &answer);
    static QByteArray answerBytes(const Answer &answer);

    quint16 Port = 0;
    QMap<QString, Answer> Scripted;
    QMap<QString, Answer> ScriptedOnce;
    QList<Request> Received;
    QList<QPointer<QTcpSocket>> Held;
    // Answers sent in part, with the bytes still to send.
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> HeldRest;
    void streamEndless(QTcpSocket *socket, const Answer &answer);
    QList<QPointer<QTcpSocket>> Endless;
    qint64 EndlessSent = 0;
    QString CentrePassword = QStringLiteral("standin-pass");
    QString UserName = QStringLiteral("coach");
    QString UserPassword = QStringLiteral("standin-user-pass");
};

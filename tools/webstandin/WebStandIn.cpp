/*
 * Answers a client's web requests on the loopback address with scripted or built-in replies and
 * keeps a record of what was asked. Each request is stored and announced by a signal, then
 * answerFor() picks a one-time script, a lasting script or the canned reply, in that order. The
 * fields of the chosen Answer decide how it goes out: not at all, as an endless stream, cut off
 * part way, delayed, or at once. Connections left open are remembered, so that tests can count
 * them, let the cut-off ones finish, or end them with stop().
 */
#include "WebStandIn.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>

#include <optional>

namespace {

// Cut from the front of request paths, so scripts and requestsTo() name "events/..." and not
// "/api/events/...".
const QString ApiPrefix = QStringLiteral("/api/");
// Shared by the centre list and the login reply, so a client can find the centre of its login in
// the list.
const QByteArray StandInCentreGuid = "3f2504e0-4f89-11d3-9a0c-0305e82c3301";

// Covers the codes listed here; another status still goes out with its number and the neutral word
// "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    default:
        return "OTHER";
    }
}

// The last path segment, decoded (the parameter of most endpoints).
QString lastSegment(const QString &path)
{
    QString p = path;
    // Trailing slashes go first, so "a/b/" gives "b" and not an empty name. Without a slash
    // lastIndexOf() is -1, and mid(0) returns the whole text.
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

WebStandIn::Answer WebStandIn::Answer::json(const QByteArray &body)
{
    Answer a;
    a.body = body;
    return a;
}

WebStandIn::Answer WebStandIn::Answer::status(int statusCode, const QByteArray &body)
{
    Answer a;
    a.code = statusCode;
    a.body = body;
    a.contentType = "text/plain; charset=utf-8";
    return a;
}

WebStandIn::Answer WebStandIn::Answer::text(const QByteArray &body, int statusCode)
{
    return status(statusCode, body);
}

WebStandIn::Answer WebStandIn::Answer::malformed()
{
    // The text stops after a complete value, with neither the object nor the array closed, so a
    // JSON parser must reject it although the first keys look usable.
    return json(R"([{"memberGuid": "a1", "memberID": "1", "ageGroup": "12", "gender": "M", "firstname": "Ann")");
}

WebStandIn::Answer WebStandIn::Answer::never()
{
    // handleRequest() keeps such a connection open and writes nothing, so the client runs into its
    // own time-out.
    Answer a;
    a.silent = true;
    return a;
}

WebStandIn::Answer WebStandIn::Answer::hangUp()
{
    // The connection is closed without a single byte of an answer. writeAnswer() acts on this, so
    // with after() the hang-up comes late.
    Answer a;
    a.closeUnanswered = true;
    return a;
}

WebStandIn::Answer WebStandIn::Answer::redirect(int statusCode, const QByteArray &location)
{
    Answer a = status(statusCode);
    a.location = location;
    return a;
}

WebStandIn::Answer WebStandIn::Answer::echoResultRows()
{
    // The body can't be known yet; answerFor() builds it from the request that draws this answer.
    Answer a;
    a.echoResults = true;
    return a;
}

WebStandIn::Answer WebStandIn::Answer::after(int ms) const
{
    // Changes a copy, so one Answer can serve several scripts and calls can be chained, as in
    // Answer::json(body).after(200).
    Answer a = *this;
    a.delayMs = ms;
    return a;
}

WebStandIn::Answer WebStandIn::Answer::heldAfter(qsizetype bytes) const
{
    // Counts body bytes only; the header lines go out in full even with 0.
    Answer a = *this;
    a.holdAfter = bytes;
    return a;
}

WebStandIn::Answer WebStandIn::Answer::endless(qint64 declared)
{
    // The body carries the declared length as decimal text, which streamEndless() reads back. A
    // negative number means no Content-Length is sent.
    Answer a = text(QByteArray::number(declared));
    a.contentType = "application/octet-stream";
    a.streamsForever = true;
    return a;
}

// The pointers turn null when a socket is deleted, so connections long gone count as closed.
bool WebStandIn::endlessOpen() const
{
    for (const QPointer<QTcpSocket> &socket : Endless)
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            return true;
    return false;
}

void WebStandIn::streamEndless(QTcpSocket *socket, const Answer &answer)
{
    const qint64 declared = answer.body.toLongLong();
    QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: " + answer.contentType + "\r\n";
    if (declared >= 0)
        head += "Content-Length: " + QByteArray::number(declared) + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    // Remembered only so that endlessOpen() can tell whether the client is still there.
    Endless.append(QPointer<QTcpSocket>(socket));
    // One block more each time the last has left, as long as the client listens.
    static const QByteArray block(64 * 1024, 'z');
    const QPointer<QTcpSocket> guarded(socket);
    // Waiting until nothing is left to write keeps at most one 64 KiB block in the buffer; without
    // that test a slow client would make memory grow without end. bytesWritten can also fire after
    // part of a block, and those calls return here.
    auto more = [this, guarded] {
        if (!guarded || guarded->state() != QAbstractSocket::ConnectedState || guarded->bytesToWrite() > 0)
            return;
        guarded->write(block);
        // Counts bytes handed to the socket, which can be up to one block ahead of what has left
        // it.
        EndlessSent += block.size();
    };
    connect(socket, &QTcpSocket::bytesWritten, this, more);
    // While the header is still in the buffer this call does nothing, and the header's own
    // bytesWritten starts the stream.
    more();
}

QByteArray WebStandIn::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

WebStandIn::WebStandIn(QObject *parent) : QAbstractHttpServer(parent) {}

WebStandIn::~WebStandIn()
{
    // Silent connections have no answer to wait for, so they are cut at once with abort().
    for (const QPointer<QTcpSocket> &socket : std::as_const(Held)) {
        if (socket)
            socket->abort();
    }
}

quint16 WebStandIn::start(quint16 port)
{
    // With port 0 the system picks a free one, and the return value tells which.
    Port = listen(QHostAddress::LocalHost, port);
    return Port;
}

void WebStandIn::stop()
{
    // Closing the listeners only keeps new clients out. Connections already accepted live on, so
    // the held ones are ended one by one below.
    for (QTcpServer *server : servers())
        server->close();
    for (const QPointer<QTcpSocket> &socket : std::as_const(Held)) {
        if (socket)
            socket->abort();
    }
    Held.clear();
    for (const auto &held : std::as_const(HeldRest)) {
        // A held rest is thrown away here; call releaseHeld() before stop() if the client should
        // get it.
        if (held.first)
            held.first->abort();
    }
    HeldRest.clear();
}

void WebStandIn::setAnswer(const QString &pathPrefix, const Answer &answer)
{
    // Prefixes are stored in lower case because answerFor() compares them with the lower-cased
    // path. A second script for the same prefix replaces the first.
    Scripted.insert(pathPrefix.toLower(), answer);
}

void WebStandIn::setAnswerOnce(const QString &pathPrefix, const Answer &answer)
{
    // Holds one answer per prefix: a second call before the first is used replaces it and does not
    // queue behind it.
    ScriptedOnce.insert(pathPrefix.toLower(), answer);
}

void WebStandIn::clearAnswers()
{
    Scripted.clear();
    ScriptedOnce.clear();
}

void WebStandIn::setUser(const QString &name, const QString &password)
{
    UserName = name;
    UserPassword = password;
}

// Matches the recorded path, which has no leading /api/, without regard to case. An empty prefix
// returns all requests, in order of arrival.
QList<WebStandIn::Request> WebStandIn::requestsTo(const QString &pathPrefix) const
{
    QList<Request> out;
    for (const Request &r : Received) {
        if (r.path.startsWith(pathPrefix, Qt::CaseInsensitive))
            out.append(r);
    }
    return out;
}

// Completes the answers cut by heldAfter(): the missing bytes are written, then the connection
// closes. Silent connections are not touched, and clients that left in the meantime are skipped.
void WebStandIn::releaseHeld()
{
    for (const auto &[socket, rest] : std::as_const(HeldRest)) {
        if (!socket)
            continue;
        socket->write(rest);
        socket->disconnectFromHost();
    }
    HeldRest.clear();
}

// Counts the silent connections whose socket still exists; those waiting in HeldRest are not
// included.
int WebStandIn::heldConnections() const
{
    int n = 0;
    for (const QPointer<QTcpSocket> &socket : Held) {
        if (socket)
            ++n;
    }
    return n;
}

bool WebStandIn::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Request r;
    r.method = QString::fromLatin1(methodName(request.method()));
    // Both forms are kept because decoding loses detail: %2F turns into a slash in path but stays
    // visible in encodedPath.
    r.encodedPath = request.url().path(QUrl::FullyEncoded).toLatin1();
    QString path = request.url().path(QUrl::FullyDecoded);
    // The prefix has no escaped characters, so the same length is cut from both forms. A path
    // without it is kept whole.
    if (path.startsWith(ApiPrefix)) {
        path = path.mid(ApiPrefix.size());
        r.encodedPath = r.encodedPath.mid(ApiPrefix.size());
    }
    r.path = path;
    r.headers = request.headers();
    r.body = request.body();
    // Stored before the signal, so a slot already finds the request in the record.
    Received.append(r);
    if (Verbose) {
        // Method and path only: headers and bodies may hold passwords.
        QTextStream(stdout) << r.method << ' ' << r.path << Qt::endl;
    }
    // Sent before the answer is chosen, so a directly connected slot can still script the answer
    // to this very request.
    emit requestReceived(r.method, r.path);

    const Answer answer = answerFor(r);
    // The order of these checks decides what wins when fields are combined: silence beats
    // everything, and endless streams and held answers ignore a delay.
    if (answer.silent) {
        Held.append(QPointer<QTcpSocket>(socket));
        return true;
    }
    if (answer.streamsForever) {
        streamEndless(socket, answer);
        return true;
    }
    if (answer.holdAfter >= 0 && !answer.closeUnanswered) {
        const QByteArray bytes = answerBytes(answer);
        // Total minus body is the length of the header lines. With 120 header bytes, a body of 10
        // and holdAfter 4, the cut is at 124. A holdAfter of 50 is limited to 10, so all 130 bytes
        // go out, but the connection stays open with an empty rest until releaseHeld().
        const qsizetype cut = bytes.size() - answer.body.size() + qMin(answer.holdAfter, answer.body.size());
        socket->write(bytes.left(cut));
        HeldRest.append({QPointer<QTcpSocket>(socket), bytes.mid(cut)});
        return true;
    }
    if (answer.delayMs > 0) {
        // The client may hang up during the delay and the socket be deleted, so the timer must not
        // keep a plain pointer. The answer is captured by value because the local one is gone by
        // then.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(answer.delayMs, this, [guarded, answer]() {
            if (guarded)
                writeAnswer(guarded, answer);
        });
        return true;
    }
    writeAnswer(socket, answer);
    return true;
}

void WebStandIn::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    writeAnswer(socket, Answer::status(404, "Not Found"));
}

void WebStandIn::writeAnswer(QTcpSocket *socket, const Answer &answer)
{
    // Tested here so that immediate and delayed answers share it.
    if (answer.closeUnanswered) {
        socket->disconnectFromHost();
        return;
    }
    socket->write(answerBytes(answer));
    // Closes after the buffered bytes have gone out, matching the Connection: close header.
    socket->disconnectFromHost();
}

QByteArray WebStandIn::answerBytes(const Answer &answer)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(answer.code) + ' ' + reasonPhrase(answer.code) + "\r\n";
    if (!answer.location.isEmpty())
        out += "Location: " + answer.location + "\r\n";
    out += "Content-Type: " + answer.contentType + "\r\n";
    // Gives the full body size even when handleRequest() sends only part, so the client knows that
    // more is due.
    out += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += answer.body;
    return out;
}

// One-time scripts are searched first, so one wins even over a lasting script with a longer
// prefix. The canned reply comes only when neither map matches.
WebStandIn::Answer WebStandIn::answerFor(const Request &request)
{
    const QString path = request.path.toLower();
    // Finds the most specific script: for "events/posteventresult" the key "events/post" beats
    // "events/". The found flag is needed because an empty key matches every path, and its size
    // alone would not tell it from no match.
    auto longest = [&path](const QMap<QString, Answer> &scripts) {
        QString best;
        bool found = false;
        for (auto it = scripts.cbegin(); it != scripts.cend(); ++it) {
            if (path.startsWith(it.key()) && (!found || it.key().size() > best.size())) {
                best = it.key();
                found = true;
            }
        }
        return found ? std::optional<QString>(best) : std::nullopt;
    };
    Answer a;
    if (const auto key = longest(ScriptedOnce)) {
        a = ScriptedOnce.value(*key);
        // Removed on first use, so the next request falls through to the lasting script or the
        // canned reply.
        ScriptedOnce.remove(*key);
    } else if (const auto key = longest(Scripted)) {
        a = Scripted.value(*key);
    } else {
        return cannedAnswer(request);
    }
    if (a.echoResults) {
        QJsonArray taken;
        // A body that isn't JSON, or lacks one of these levels, gives empty values all the way
        // down, so the reply is then an empty array and not an error.
        const QJsonArray rows = QJsonDocument::fromJson(request.body)
                                    .object()
                                    .value(QStringLiteral("resultList"))
                                    .toObject()
                                    .value(QStringLiteral("resultObjectData"))
                                    .toArray();
        for (const QJsonValue &v : rows) {
            const QJsonObject row = v.toObject().value(QStringLiteral("memberResult")).toObject();
            // Only the number and the GUID go back, which lets the client pair each accepted row
            // with the one it sent.
            taken.append(QJsonObject{{QStringLiteral("memberNumber"), row.value(QStringLiteral("memberNumber"))},
                                     {QStringLiteral("eventResultGuid"), row.value(QStringLiteral("eventResultGuid"))}});
        }
        a.body = QJsonDocument(taken).toJson(QJsonDocument::Compact);
    }
    return a;
}

// Gives the fixed replies, trying prefixes from top to bottom. Because the path is lower-cased, a
// new prefix must be written in lower case or it never matches. The HTTP method is not checked.
// The member, record and event replies share the GUIDs, club and track names, so keep them in step
// when changing one.
WebStandIn::Answer WebStandIn::cannedAnswer(const Request &request) const
{
    const QString path = request.path.toLower();
    auto has = [&path](const char *prefix) { return path.startsWith(QLatin1String(prefix)); };

    // The password comes in the Authorization header. A wrong one still gets status 200, with
    // false as the body, so the client has to read the answer.
    if (has("centrelist/getcheckcentrepassword/")) {
        const bool right = QString::fromUtf8(request.header("Authorization")) == CentrePassword;
        return Answer::json(right ? "true" : "false");
    }
    if (has("centrelist/getcentrelist"))
        return Answer::json(R"([{"name": "Standin Athletics", "id": "1234", "fob": ")" + StandInCentreGuid +
                            R"(", "season": "2026"}, {"name": "Other Club", "id": "77", "fob": )"
                            R"("0b7d1c2a-5e6f-4a3b-9c8d-7e6f5a4b3c2d", "season": "2026"}])");
    if (has("centrelist/getcentreoptions/"))
        return Answer::json(R"({"id": "1234", "autoNumber": "true", "excludePb": "no", "imgClubUpdate": "false", )"
                            R"("showPositions": "true", "equalPB": "false", "allowMemberImport": "true", )"
                            R"("AllowCalendarAPI": "true"})");
    if (has("centrelist/getclublist/"))
        return Answer::json(R"({"clubs": [{"schoolGuid": "c1d2e3f4-0000-4000-8000-000000000001", "name": "Harriers", )"
                            R"("desc": "Harriers club", "password": "club-secret"}], )"
                            R"("users": [{"accessLevel": "2", "canDownload": "true", "canEditFamily": "false", )"
                            R"("canEditMember": "true", "club": "Harriers", "email": "coach@example.org", )"
                            R"("firstName": "Chris", "surname": "Coach", "fullAccess": "false", )"
                            R"("userGuid": "u1", "userId": "coach1", "password": "user-secret", )"
                            R"("seasonCreateAPI": "false"}]})");
    if (has("eventtype/getalleventtypes")) {
        return Answer::json(R"([)"
                            R"({"shortName": "100m", "eventTypeGuid": "e-100", "unitOfMeasure": "ss.ss", )"
                            R"("eventTypeCategory": "running", "improvement": "lower", "viewOrder": "1", )"
                            R"("useStatus": "1", "subCategory": "sprint"},)"
                            R"({"shortName": "800m", "eventTypeGuid": "e-800", "unitOfMeasure": "mm.ss.ss", )"
                            R"("eventTypeCategory": "running", "improvement": "lower", "viewOrder": "5", )"
                            R"("useStatus": "1", "subCategory": "middle"},)"
                            R"({"shortName": "Long Jump", "eventTypeGuid": "e-lj", "unitOfMeasure": "m.cm", )"
                            R"("eventTypeCategory": "jumping", "improvement": "higher", "viewOrder": "20", )"
                            R"("useStatus": "1", "subCategory": "horizontal"}])");
    }
    if (has("eventrules/getcentreeventrules/"))
        return Answer::json(R"([{"eventType": "Sprint-100m", "content": "Stay in your lane."}])");
    if (has("application/getlatestversionbyname/")) {
        // Taken from the original path and not the lower-cased copy, so the reply names the
        // application in the client's own spelling.
        const QString name = lastSegment(request.path);
        QJsonObject o{{QStringLiteral("fobject_id"), QStringLiteral("v1")},
                      {QStringLiteral("Name"), name},
                      {QStringLiteral("Version"), QStringLiteral("3.21.92.0")},
                      {QStringLiteral("Description"), QStringLiteral("Current release")},
                      {QStringLiteral("ChangeLog"), QString()},
                      {QStringLiteral("ForumLink"), QString()},
                      {QStringLiteral("Url"), QStringLiteral("http://127.0.0.1/download")},
                      {QStringLiteral("LatestVersion"), QStringLiteral("true")},
                      {QStringLiteral("CreatedDate"), QStringLiteral("2026-01-01")},
                      {QStringLiteral("UpdateDate"), QStringLiteral("2026-01-01")},
                      {QStringLiteral("FileSize"), QStringLiteral("1000")}};
        return Answer::json(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    if (has("application/postapplicationactivity"))
        return Answer::json("null");
    if (has("memberlist/getmemberlist/"))
        return Answer::json(R"([)"
                            R"({"memberGuid": "m-0001", "memberID": "101", "ageGroup": "12", "gender": "M", )"
                            R"("firstname": "Ann", "surname": "Archer", "club": "Harriers", "rfid": "E200001", )"
                            R"("status": "Active"},)"
                            R"({"memberGuid": "m-0002", "memberID": "102", "ageGroup": "13", "gender": "F", )"
                            R"("firstname": "Bea", "surname": "Baker", "club": "Harriers", "rfid": "E200002", )"
                            R"("status": "Active"}])");
    if (has("user/getusereventaccess")) {
        const QJsonObject sent = QJsonDocument::fromJson(request.body).object();
        // Name and password must match setUser() exactly, case included. The refusal is plain text
        // with 401, unlike the centre password check above, while a successful reply names the
        // user "coach" whatever name was set.
        if (sent.value(QStringLiteral("username")).toString() != UserName ||
            sent.value(QStringLiteral("password")).toString() != UserPassword)
            return Answer::text("Please check credentials", 401);
        return Answer::json(R"({"username": "coach", "centreGuid": ")" + StandInCentreGuid +
                            R"(", "centreName": "Standin Athletics", "CentreId": "1234", "Season": "2026", )"
                            R"("clubAccessGuid": "", "userEventAccess": "true", "AllowCalendarAPI": "true", )"
                            R"("AccessLevel": "1"})");
    }
    if (has("pblist/getpblist/"))
        return Answer::json(R"([{"memberID": "101", "memberGuid": "m-0001", "eventName": "100m", )"
                            R"("resultValue": "12.34", "unitofmeasure": "ss.ss", "locationGuid": "l-1", )"
                            R"("locationName": "Home Track"}])");
    if (has("centrerecordlist/getcentrerecordlist/"))
        return Answer::json(R"([{"age": "12", "gender": "M", "eventName": "100m", "record": "12.10", )"
                            R"("recordStr": "12.10", "unitofmeasure": "ss.ss", "locationGuid": "l-1", )"
                            R"("locationName": "Home Track"}])");
    if (has("events/geteventsforcentre/"))
        return Answer::json(R"([{"eventGuid": "ev-1", "eventType": "100m", "heatType": "Heat 1", "age": "12", )"
                            R"("gender": "M", "uom": "ss.ss", "UseRounding": "false", "EventViewOrder": "1", )"
                            R"("hasRaceSetup": "false", "setupLaneCount": "8", "memberCount": "0", )"
                            R"("eventTime": "09:00", "eventInfo": "", "locationGuid": "l-1", )"
                            R"("locationName": "Home Track"}])");
    if (has("events/geteventresultsbyevent/"))
        return Answer::json("[]");
    if (has("events/posteventresult"))
        return Answer::json("[]");
    if (has("adventure/postadventureracedata"))
        return Answer::json("[]");
    // Covers every path below trackrace/, so a test that needs rows there has to script them.
    if (has("trackrace/"))
        return Answer::json("[]");
    if (has("hardwareinfo/posthardwareinfo"))
        return Answer::json("true");
    // None by default: a test of the program that wants the window scripts them.
    if (has("application/getapplicationmessages/"))
        return Answer::json("[]");
    // A path with no reply gets a plain 404, so a mistyped endpoint shows up in the client instead
    // of passing as an empty list.
    return Answer::status(404, "Not Found");
}

#include "CloudStandIn.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QUuid>

namespace {

// The text of one element of an XML body.
QString elementText(const QByteArray &body, const QString &name)
{
    const QRegularExpression re(QStringLiteral("<%1>(.*)</%1>").arg(name),
                                QRegularExpression::DotMatchesEverythingOption |
                                    QRegularExpression::InvertedGreedinessOption);
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(body));
    QString text = m.hasMatch() ? m.captured(1) : QString();
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

} // namespace

QByteArray CloudStandIn::Request::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

CloudStandIn::CloudStandIn(QObject *parent) : QAbstractHttpServer(parent) {}

void CloudStandIn::setCertificate(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    sslSetup(QSslCertificate(certificatePem, QSsl::Pem), QSslKey(keyPem, QSsl::Rsa, QSsl::Pem));
}

quint16 CloudStandIn::start()
{
    Port = listen(QHostAddress::LocalHost, 0);
    return Port;
}

void CloudStandIn::failNext(Step step, int count, int status)
{
    Failures[step] = {count, status};
}

void CloudStandIn::dropLocationOnce(Step step)
{
    NoLocation.append(step);
}

QMap<QString, QByteArray> CloudStandIn::files() const
{
    QMap<QString, QByteArray> out;
    for (auto it = Stored.cbegin(); it != Stored.cend(); ++it)
        out.insert(DisplayNames.value(it.key()), it.value());
    return out;
}

void CloudStandIn::answer(QTcpSocket *socket, int status, const QByteArray &location)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + (status < 400 ? " OK\r\n" : " Error\r\n");
    if (!location.isEmpty())
        out += "Location: " + location + "\r\n";
    out += "Content-Length: 0\r\nConnection: close\r\n\r\n";
    socket->write(out);
    socket->disconnectFromHost();
}

bool CloudStandIn::scripted(Step step, QTcpSocket *socket)
{
    auto it = Failures.find(step);
    if (it != Failures.end() && it->first > 0) {
        --it->first;
        answer(socket, it->second);
        return true;
    }
    if (NoLocation.removeOne(step)) {
        answer(socket, 201);
        return true;
    }
    return false;
}

bool CloudStandIn::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    Request r;
    r.method = request.method() == QHttpServerRequest::Method::Post  ? QStringLiteral("POST")
               : request.method() == QHttpServerRequest::Method::Put ? QStringLiteral("PUT")
                                                                     : QStringLiteral("OTHER");
    r.path = request.url().path();
    r.headers = request.headers();
    r.body = request.body();
    Received.append(r);
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(Port);

    if (r.method == QLatin1String("POST") && r.path == QLatin1String("/app-authorization")) {
        if (scripted(AppAuthorization, socket))
            return true;
        const bool right =
            elementText(r.body, QStringLiteral("username")) == UserName &&
            elementText(r.body, QStringLiteral("password")) == Password &&
            elementText(r.body, QStringLiteral("application")) == QStringLiteral("/sc/") + ApplicationId &&
            elementText(r.body, QStringLiteral("accessKeyId")) == AccessKeyId &&
            elementText(r.body, QStringLiteral("privateAccessKey")) == PrivateAccessKey;
        if (!right) {
            answer(socket, 401);
            return true;
        }
        RefreshToken =
            base + QStringLiteral("/app-authorization/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        answer(socket, 201, RefreshToken.toUtf8());
        return true;
    }
    if (r.method == QLatin1String("POST") && r.path == QLatin1String("/authorization")) {
        if (scripted(Authorization, socket))
            return true;
        if (RefreshToken.isEmpty() || elementText(r.body, QStringLiteral("refreshToken")) != RefreshToken ||
            elementText(r.body, QStringLiteral("accessKeyId")) != AccessKeyId) {
            answer(socket, 401);
            return true;
        }
        AccessToken = base + QStringLiteral("/authorization/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        answer(socket, 201, AccessToken.toUtf8());
        return true;
    }
    const bool authorised = !AccessToken.isEmpty() && QString::fromUtf8(r.header("Authorization")) == AccessToken;
    if (r.method == QLatin1String("POST") && r.path == QStringLiteral("/folder/:sc:") + FolderId) {
        if (scripted(CreateFile, socket))
            return true;
        if (!authorised) {
            answer(socket, 401);
            return true;
        }
        DisplayNames.append(elementText(r.body, QStringLiteral("displayName")));
        answer(socket, 201, (base + QStringLiteral("/file/%1").arg(DisplayNames.size() - 1)).toUtf8());
        return true;
    }
    static const QRegularExpression data(QStringLiteral("^/file/(\\d+)/data$"));
    const QRegularExpressionMatch m = data.match(r.path);
    if (r.method == QLatin1String("PUT") && m.hasMatch()) {
        if (scripted(Transfer, socket))
            return true;
        const int n = m.captured(1).toInt();
        if (!authorised || n >= DisplayNames.size()) {
            answer(socket, authorised ? 404 : 401);
            return true;
        }
        Stored.insert(n, r.body);
        answer(socket, 204);
        return true;
    }
    answer(socket, 404);
    return true;
}

void CloudStandIn::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    answer(socket, 404);
}

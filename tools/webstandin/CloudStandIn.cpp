/*
 * Plays a cloud file store on the loopback address. A client works through a chain: account values
 * earn a refresh token, that token an access token, the access token a file entry, and the entry
 * takes the bytes of a PUT. Each answer hands its result over as a Location header, and the next
 * step compares what the client sends with the value kept here. Every request is recorded first,
 * and a scripted failure is answered before a step checks or changes anything. The port must be
 * known before tokens, file locations or the account file are made, since all of them contain it.
 */
#include "CloudStandIn.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpSocket>
#include <QUuid>

namespace {

// The text of one element of an XML body.
QString elementText(const QByteArray &body, const QString &name)
{
    // Inverted greediness makes .* stop at the first closing tag, so <a>1</a><a>2</a> gives "1",
    // and the dot option lets a value span lines. Only a bare opening tag matches, one without
    // attributes or a namespace prefix.
    const QRegularExpression re(QStringLiteral("<%1>(.*)</%1>").arg(name),
                                QRegularExpression::DotMatchesEverythingOption |
                                    QRegularExpression::InvertedGreedinessOption);
    const QRegularExpressionMatch m = re.match(QString::fromUtf8(body));
    QString text = m.hasMatch() ? m.captured(1) : QString();
    // The ampersand has to come last. The text &amp;lt; then ends as &lt;, which is what was
    // escaped; replaced first, it would be decoded a second time into a bare angle bracket.
    text.replace(QStringLiteral("&lt;"), QStringLiteral("<"))
        .replace(QStringLiteral("&gt;"), QStringLiteral(">"))
        .replace(QStringLiteral("&quot;"), QStringLiteral("\""))
        .replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    return text;
}

} // namespace

// Header names are compared without regard to case, and the first match wins. A missing header and
// an empty one both give an empty array.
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
    // The key is read as RSA, the kind startWithTestAuthority() makes; a key of another kind would
    // not load.
    sslSetup(QSslCertificate(certificatePem, QSsl::Pem), QSslKey(keyPem, QSsl::Rsa, QSsl::Pem));
}

quint16 CloudStandIn::start()
{
    // Port 0 lets the system choose a free one, so parallel test runs don't collide.
    Port = listen(QHostAddress::LocalHost, 0);
    return Port;
}

quint16 CloudStandIn::startWithTestAuthority(const QString &folder)
{
    if (!QDir().mkpath(folder))
        return 0;
    // Runs one command inside the folder, which is why the file names below are relative. A
    // program that can't be started, takes over 60 seconds or returns non-zero counts as failed,
    // and its error text is logged.
    auto openssl = [&folder](const QStringList &args) {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.start(QStringLiteral("openssl"), args);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            qWarning().noquote() << "openssl" << args.join(QLatin1Char(' ')) << p.readAllStandardError();
            return false;
        }
        return true;
    };
    QFile ext(folder + QStringLiteral("/server.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return 0;
    ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
    ext.close();
    // Three steps that build on each other: a self-signed authority, a server key with its signing
    // request, and the server certificate signed by the authority. The first failure skips the
    // rest. With -nodes the keys stay unencrypted, so setCertificate() can load them without a
    // passphrase.
    if (!openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
                  "-subj", "/CN=Velmora Test Authority", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                  "keyUsage=critical,keyCertSign,cRLSign"}) ||
        !openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                  "/CN=127.0.0.1"}) ||
        !openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                  "server.pem", "-days", "2", "-extfile", "server.ext"}))
        return 0;
    auto read = [&folder](const char *name) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The certificate has to be in place before start() begins to listen.
    setCertificate(read("server.pem"), read("server.key"));
    AuthorityFile = folder + QStringLiteral("/ca.pem");
    return start();
}

// Call this after start(), or the file names port 0. With trustAuthority it also needs the
// authority file that startWithTestAuthority() sets.
bool CloudStandIn::writeAccountFile(const QString &path, bool trustAuthority) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QSettings ini(path, QSettings::IniFormat);
        // Drops what an earlier run left in the file; otherwise an old CaCertificates entry would
        // survive a call with trustAuthority false.
        ini.clear();
        ini.beginGroup(QStringLiteral("Cloud"));
        ini.setValue(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        ini.setValue(QStringLiteral("Port"), Port);
        ini.setValue(QStringLiteral("UserName"), UserName);
        ini.setValue(QStringLiteral("Password"), Password);
        ini.setValue(QStringLiteral("ApplicationId"), ApplicationId);
        ini.setValue(QStringLiteral("AccessKeyId"), AccessKeyId);
        ini.setValue(QStringLiteral("PrivateAccessKey"), PrivateAccessKey);
        ini.setValue(QStringLiteral("FolderId"), FolderId);
        if (trustAuthority)
            ini.setValue(QStringLiteral("CaCertificates"), AuthorityFile);
        ini.endGroup();
        // Write errors show in status() only once the values have been written out, so sync()
        // comes first.
        ini.sync();
        if (ini.status() != QSettings::NoError)
            return false;
    }
    // Done after the settings object is gone, so no later write of its own can replace the file
    // and its permissions.
    return QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

void CloudStandIn::failNext(Step step, int count, int status)
{
    // Replaces what was still pending for the step; a count of 0 cancels it.
    Failures[step] = {count, status};
}

void CloudStandIn::dropLocationOnce(Step step)
{
    // Calls add up: two calls for one step cost two answers their Location.
    NoLocation.append(step);
}

QMap<QString, QByteArray> CloudStandIn::files() const
{
    // Entries that never received data are left out. When two share a display name, the one
    // created later wins, since Stored is walked in rising number.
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
    // The socket closes only after the buffered answer has been written.
    socket->disconnectFromHost();
}

// Failures are used up before lost Locations: after failNext(CreateFile, 2) and
// dropLocationOnce(CreateFile), two requests get 500 and the third a bare 201. The caller returns
// at once on true, so a scripted step issues no token and stores nothing.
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
    // Recorded before any check, so tests also see refused and unknown requests.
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
        // The token is itself a URL, and a new sign-in replaces the one before.
        RefreshToken =
            base + QStringLiteral("/app-authorization/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        answer(socket, 201, RefreshToken.toUtf8());
        return true;
    }
    if (r.method == QLatin1String("POST") && r.path == QLatin1String("/authorization")) {
        if (scripted(Authorization, socket))
            return true;
        // The empty check matters before the first sign-in: a body without the element would
        // otherwise equal the token not yet issued.
        if (RefreshToken.isEmpty() || elementText(r.body, QStringLiteral("refreshToken")) != RefreshToken ||
            elementText(r.body, QStringLiteral("accessKeyId")) != AccessKeyId) {
            answer(socket, 401);
            return true;
        }
        AccessToken = base + QStringLiteral("/authorization/") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        answer(socket, 201, AccessToken.toUtf8());
        return true;
    }
    // The header carries the bare access token, with no scheme word before it. As above, no token
    // issued means no access.
    const bool authorised = !AccessToken.isEmpty() && QString::fromUtf8(r.header("Authorization")) == AccessToken;
    if (r.method == QLatin1String("POST") && r.path == QStringLiteral("/folder/:sc:") + FolderId) {
        if (scripted(CreateFile, socket))
            return true;
        if (!authorised) {
            answer(socket, 401);
            return true;
        }
        // An entry's number is its position in this list, so the first is /file/0. Removing or
        // reordering names would break locations already handed out.
        DisplayNames.append(elementText(r.body, QStringLiteral("displayName")));
        // Taking the forced location also clears it, so only one answer uses it. The entry is
        // still added and its number is used up.
        const QByteArray forced = std::exchange(ForcedFileLocation, QByteArray());
        answer(socket, 201,
               forced.isEmpty() ? (base + QStringLiteral("/file/%1").arg(DisplayNames.size() - 1)).toUtf8() : forced);
        return true;
    }
    static const QRegularExpression data(QStringLiteral("^/file/(\\d+)/data$"));
    const QRegularExpressionMatch m = data.match(r.path);
    if (r.method == QLatin1String("PUT") && m.hasMatch()) {
        if (scripted(Transfer, socket))
            return true;
        const int n = m.captured(1).toInt();
        // A missing token is reported before an unknown number, so 404 here means the token was
        // right.
        if (!authorised || n >= DisplayNames.size()) {
            answer(socket, authorised ? 404 : 401);
            return true;
        }
        // A repeated PUT replaces the earlier bytes, as a client's retry needs.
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

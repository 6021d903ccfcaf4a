#pragma once

// A local stand-in of the cloud-storage service that support files go to,
// over HTTPS with a certificate the test makes.
//
//     CloudStandIn cloud;
//     cloud.setCertificate(certPem, keyPem);     // before start()
//     const quint16 port = cloud.start();
//     cloud.failNextTransfers(1);                // the first PUT answers 500
//
// POST /app-authorization   checks the account values of the body and
//                           answers 201 with the refresh token as Location
// POST /authorization       checks keys and refresh token; Location: access token
// POST /folder/:sc:<id>     needs the access token as Authorization; Location:
//                           https://127.0.0.1:<port>/file/<n>
// PUT  /file/<n>/data       needs the access token; stores the bytes
// Any step can be told to answer an error or to leave the Location out.

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>

#include <utility>

class QTcpSocket;

class CloudStandIn : public QAbstractHttpServer
{
    Q_OBJECT
  public:
    struct Request
    {
        QString method;
        QString path;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };
    enum Step { AppAuthorization, Authorization, CreateFile, Transfer };

    explicit CloudStandIn(QObject *parent = nullptr);

    // The account the stand-in accepts.
    QString UserName = QStringLiteral("support@example.org");
    QString Password = QStringLiteral("cloud-standin-pass");
    QString ApplicationId = QStringLiteral("123456/78_901234567");
    QString AccessKeyId = QStringLiteral("STANDINKEYID");
    QString PrivateAccessKey = QStringLiteral("STANDINPRIVATEKEY");
    QString FolderId = QStringLiteral("4711:0815_0042");

    // PEM certificate and key; without them it speaks plain HTTP.
    void setCertificate(const QByteArray &certificatePem, const QByteArray &keyPem);
    quint16 start();
    // Makes a certificate authority and a certificate for 127.0.0.1 signed
    // by it in `folder` (openssl), then serves HTTPS with it. The port, 0 on
    // failure.
    quint16 startWithTestAuthority(const QString &folder);
    // The authority's PEM file.
    QString authorityFile() const { return AuthorityFile; }
    // The cloud account file of the program for this stand-in (INI, section
    // [Cloud]), readable by its owner only; trusting the test authority or not.
    bool writeAccountFile(const QString &path, bool trustAuthority) const;
    quint16 port() const { return Port; }

    // The next `count` answers of a step: this status (no Location).
    void failNext(Step step, int count, int status = 500);
    // The next answer of a step comes without its Location header.
    void dropLocationOnce(Step step);
    // The next file entry names this file location (a hostile service's
    // answer: another host, plain http) instead of its own.
    void fileLocationOnce(const QByteArray &location) { ForcedFileLocation = location; }

    QList<Request> requests() const { return Received; }
    // The files stored, by display name.
    QMap<QString, QByteArray> files() const;

  protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

  private:
    static void answer(QTcpSocket *socket, int status, const QByteArray &location = QByteArray());
    // True when the step was scripted to fail or lose its Location; answers then.
    bool scripted(Step step, QTcpSocket *socket);

    quint16 Port = 0;
    QString AuthorityFile;
    QList<Request> Received;
    QMap<Step, std::pair<int, int>> Failures; // step: count, status
    QList<Step> NoLocation;
    QByteArray ForcedFileLocation;
    QString RefreshToken;
    QString AccessToken;
    QList<QString> DisplayNames;
    QMap<int, QByteArray> Stored;
};

/*
 * Runs TvlmFileDownload against two local servers and compares what it reports with what it leaves
 * on disk. WebStandIn gives whole, missing and endless answers, while a bare QTcpServer breaks off
 * in the middle of a body. The tests go through fetch(), which starts a download, runs the event
 * loop until the callback comes and hands back its result. Servers and folder are shared by all
 * rows, so the data-driven tests use the row's tag as file name to keep the results apart.
 */
#include "TestSupport.h"

#include "WaitFor.h"
#include "WebStandIn.h"
#include "web/vlmFileDownload.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

// Downloads into a file: only a complete transfer leaves the file.
class TestFirmwareDownload : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    WebStandIn m_service;
    QTcpServer m_cutting; // promises more bytes than it sends, then hangs up
    // The sizes and bounds in the rows are chosen around these 5,000 bytes, and the breaking
    // server announces the same number.
    QByteArray m_body = QByteArray(5000, 'x');

    // "ended" is kept apart from "ok", so a download that never called back is not taken for one
    // that reported a failure.
    struct Outcome
    {
        bool ended = false;
        bool ok = false;
        QString error;
    };

    // An expected size of 0 means that none was published. A bound of 0 sets no limit, as the
    // "complete" row shows by storing 5,000 bytes with it; a negative one leaves MaxBytes
    // untouched.
    Outcome fetch(const QUrl &url, const QString &path, qint64 expected, qint64 maxBytes = 0)
    {
        // Declared before the download, so it is destroyed after it: the callback writes into this
        // object through a reference.
        Outcome out;
        TvlmFileDownload download;
        if (maxBytes >= 0) // < 0: the download's own bound
            download.MaxBytes = maxBytes;
        // The callback may come during Start() or later from the event loop. Both work, as the
        // wait below first looks at the flag.
        download.Start(url, path, expected, [&](bool ok, const QString &error) {
            out.ended = true;
            out.ok = ok;
            out.error = error;
        });
        // Running out of time is not reported here; callers notice it because "ended" or "ok" is
        // still false.
        TestSupport::waitFor([&] { return out.ended; }, 20000);
        return out;
    }

  private slots:
    void initTestCase()
    {
        QVERIFY(m_service.start() != 0);
        m_service.setAnswer(QStringLiteral("files/gate.kdv"), WebStandIn::Answer::text(m_body));
        m_service.setAnswer(QStringLiteral("files/missing.kdv"), WebStandIn::Answer::status(404));
        QVERIFY(m_cutting.listen(QHostAddress::LocalHost));
        connect(&m_cutting, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *s = m_cutting.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [this, s] {
                // The request is thrown away unread, since the same answer goes to whoever
                // connects.
                s->readAll();
                // Announces 5,000 bytes and sends 1,200, leaving the client 3,800 short.
                s->write("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\nConnection: close\r\n\r\n" + m_body.left(1200));
                // disconnectFromHost() still sends what is waiting to be written before it closes.
                // With abort() the 1,200 bytes could be lost and the body would not be cut in the
                // middle.
                s->disconnectFromHost();
            });
        });
    }

    void onlyCompleteTransfersLeaveAFile_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<bool>("ok");
        QTest::newRow("complete") << "files/gate.kdv" << qint64(5000) << qint64(0) << true;
        // Without a published size there is nothing to compare, and the whole body is accepted.
        QTest::newRow("size not published") << "files/gate.kdv" << qint64(0) << qint64(0) << true;
        // The transfer itself is complete, but 5,000 bytes are not the 6,000 published, so the
        // file is refused.
        QTest::newRow("other size published") << "files/gate.kdv" << qint64(6000) << qint64(0) << false;
        QTest::newRow("not found") << "files/missing.kdv" << qint64(0) << qint64(0) << false;
        // No size is published here, so only the server's own Content-Length shows that something
        // is missing.
        QTest::newRow("cut short") << "cut" << qint64(0) << qint64(0) << false;
        // The bound is inclusive: 5,000 bytes pass with a bound of 5,000, and 4,999 in the next
        // row refuses them.
        QTest::newRow("within the bound") << "files/gate.kdv" << qint64(0) << qint64(5000) << true;
        QTest::newRow("grows past the bound") << "files/gate.kdv" << qint64(0) << qint64(4999) << false;
        // The published size agrees with the body, yet the bound of 4,000 wins.
        QTest::newRow("published above the bound") << "files/gate.kdv" << qint64(5000) << qint64(4000) << false;
        // Only web addresses are fetched.
        QTest::newRow("file address") << "file:" << qint64(0) << qint64(0) << false;
        QTest::newRow("ftp address") << "ftp:" << qint64(0) << qint64(0) << false;
    }

    void onlyCompleteTransfersLeaveAFile()
    {
        QFETCH(QString, where);
        QFETCH(qint64, expected);
        QFETCH(qint64, maxBytes);
        QFETCH(bool, ok);
        // A real file with the right content, so the "file address" row can fail only because such
        // addresses are refused, not because there was nothing to read.
        const QString source = m_dir.filePath(QStringLiteral("source.kdv"));
        QFile sourceFile(source);
        QVERIFY(sourceFile.open(QIODevice::WriteOnly));
        sourceFile.write(m_body);
        sourceFile.close();
        QUrl url;
        if (where == QLatin1String("cut"))
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/fw.kdv").arg(m_cutting.serverPort()));
        else if (where == QLatin1String("file:"))
            url = QUrl::fromLocalFile(source);
        else if (where == QLatin1String("ftp:"))
            url = QUrl(QStringLiteral("ftp://127.0.0.1:%1/gate.kdv").arg(m_service.port()));
        else
            url = QUrl(QStringLiteral("http://127.0.0.1:%1/api/%2").arg(m_service.port()).arg(where));
        // The two folders in the path are not created here; the download has to make them.
        const QString path = m_dir.filePath(QStringLiteral("Firmware Updates/Gate/") + QTest::currentDataTag());
        const Outcome out = fetch(url, path, expected, maxBytes);
        // Checked before "ok", as a download that timed out would also show false there and pass
        // as an expected failure.
        QVERIFY(out.ended);
        QCOMPARE(out.ok, ok);
        QCOMPARE(QFile::exists(path), ok);
        if (ok) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), m_body);
        } else {
            QVERIFY(!out.error.isEmpty());
            // Nothing half-written is left beside it either.
            QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files).filter(QTest::currentDataTag()),
                     QStringList());
        }
    }

    // A server that sends more than was declared (in the version list or in
    // its Content-Length), or a body that never ends: the transfer stops as
    // soon as it passes the size, and nothing of it stays on disk.
    void stopsAsSoonAsItPassesTheDeclaredSize_data()
    {
        // Each row leaves a different figure to stop the transfer: the published size in the first
        // two, with MaxBytes at its own value, and the bound of 100,000 in the last.
        QTest::addColumn<qint64>("contentLength"); // < 0: none
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<qint64>("maxBytes");
        QTest::newRow("1,000 bytes published, no length sent") << qint64(-1) << qint64(1000) << qint64(-1);
        QTest::newRow("1,000 bytes published, 60 MB sent") << qint64(60'000'000) << qint64(1000) << qint64(-1);
        QTest::newRow("nothing published, no length sent") << qint64(-1) << qint64(0) << qint64(100'000);
    }
    void stopsAsSoonAsItPassesTheDeclaredSize()
    {
        QFETCH(qint64, contentLength);
        QFETCH(qint64, expected);
        QFETCH(qint64, maxBytes);
        // The tags contain blanks and commas, so a hash of the tag goes into the address. Each row
        // thus gets an answer of its own.
        const QString where = QStringLiteral("files/endless-") + QString::number(qHash(QByteArray(QTest::currentDataTag())));
        m_service.setAnswer(where, WebStandIn::Answer::endless(contentLength));
        const qint64 sentBefore = m_service.endlessBytesSent();
        const QString path = m_dir.filePath(QStringLiteral("Updates/") + QTest::currentDataTag());
        const Outcome out =
            fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/api/%2").arg(m_service.port()).arg(where)), path, expected,
                  maxBytes);
        QVERIFY(out.ended);
        QVERIFY(!out.ok);
        // The wording tells a stop for size from other failures, such as a lost connection, which
        // would leave no file either.
        QVERIFY2(out.error.contains(QStringLiteral("larger than")), qPrintable(out.error));
        QVERIFY(!QFile::exists(path));
        // Only rows of this test write to this folder and all of them must fail, so the whole
        // folder has to be empty, hidden files included.
        QCOMPARE(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden), QStringList());
        // The client hung up: the server sends no more.
        QVERIFY(TestSupport::waitFor([&] { return !m_service.endlessOpen(); }, 10000));
        // The count may pass the limit by what was sent before the client hung up. 16 MiB allows
        // for that and is still well below 60,000,000.
        QVERIFY2(m_service.endlessBytesSent() - sentBefore < 16 * 1024 * 1024,
                 qPrintable(QString::number(m_service.endlessBytesSent() - sentBefore)));
    }

    void anEarlierFileSurvivesAFailedDownload()
    {
        const QString path = m_dir.filePath(QStringLiteral("kept.kdv"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
        f.close();
        // The transfer breaks off after 1,200 of 5,000 bytes. "old" survives only if new data is
        // kept away from the target until the transfer is complete.
        const Outcome out =
            fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/fw.kdv").arg(m_cutting.serverPort())), path, 0);
        QVERIFY(!out.ok);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old"));
    }
};

VELMORA_TEST_MAIN(TestFirmwareDownload)
#include "tst_firmwaredownload.moc"

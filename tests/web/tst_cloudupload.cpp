/*
 * Uploads small files through the real upload form to a local HTTPS server and checks the requests
 * it received, the messages shown and whether the file is still there. One server and one form
 * serve all the tests, and the server's request list keeps growing, so a test notes its length
 * first and looks only at what follows. Before each test and each data row, init() clears the
 * dialog answers and texts and writes a working account file again. Message boxes are answered by
 * DialogGateway, so an answer is set up before the upload that brings the box.
 */
#include "TestSupport.h"

#include "CloudStandIn.h"
#include "WebStandIn.h"
#include "platform/DialogGateway.h"
#include "web/vlmSugarSync.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>

// The cloud upload of support files against a local HTTPS stand-in whose
// certificate authority the test makes with openssl.
class TestCloudUpload : public QObject
{
    Q_OBJECT

    CloudStandIn Cloud;
    // Made once in initTestCase() and used by every test; upload() sets its delete flag and its
    // callback anew each time.
    TvlmSugarSyncForm *Form = nullptr;

    // A failed QVERIFY here marks the test as failed but returns only from this helper, so the
    // calling function runs on.
    void writeAccount(bool trustTestAuthority)
    {
        QVERIFY(Cloud.writeAccountFile(TvlmSugarSyncForm::AccountFileName(), trustTestAuthority));
    }

    // Opening for writing empties an existing file, so a name used by two tests, such as
    // error.kde, holds only the latest bytes.
    static QString makeFile(const QString &name, const QByteArray &data)
    {
        const QString path = TestSupport::homePath() + QLatin1Char('/') + name;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
        return path;
    }

    // Runs one upload to its end; -1 when it did not end in time.
    int upload(const QString &path, const QString &name, bool transferChoice, bool deleteAfter, QLabel *label = nullptr,
               QProgressBar *bar = nullptr)
    {
        // -1 stands for "not ended yet" and matches neither outcome, so a timeout fails the
        // caller's comparison with 0 or 1.
        int result = -1;
        Form->DeleteAfterUpload = deleteAfter;
        // Set before UploadFile() so that an outcome reported during that call is caught too.
        Form->OnUploadDone = [&result](bool ok) { result = ok ? 1 : 0; };
        Form->UploadFile(path, name, label, bar, nullptr, transferChoice);
        QTest::qWaitFor([&result] { return result >= 0; }, 60000);
        return result;
    }

    // The texts of the messages shown, without their caption line.
    static QStringList shownMessages()
    {
        QStringList out;
        for (const QString &t : DialogGateway::shownTexts())
            out << t.section(QLatin1Char('\n'), 1);
        return out;
    }

    // Every request since the server started, as "PUT /file/0/data"; callers cut off the earlier
    // ones with mid(before).
    QStringList paths() const
    {
        QStringList out;
        for (const CloudStandIn::Request &r : Cloud.requests())
            out << r.method + QLatin1Char(' ') + r.path;
        return out;
    }

  private slots:
    // If this fails, Qt Test runs none of the tests, so none of them meets a null Form.
    void initTestCase()
    {
        QVERIFY(Cloud.startWithTestAuthority(TestSupport::homePath() + QStringLiteral("/certs")) != 0);
        Form = new TvlmSugarSyncForm();
    }

    // Failures armed on Cloud are not reset here, so a test should arm no more than its own upload
    // uses up, or the rest could strike the next one.
    void init()
    {
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        writeAccount(true);
    }

    // A folder upload: authorisation, token, file entry, and the data sent
    // again after one failed attempt; progress shown, the zip deleted.
    void wholeUploadWithOneRetry()
    {
        QByteArray data(300 * 1024, '\0');
        // The bytes run 0, 7, 14 up to 245, then 1, and repeat only after 251 bytes. A block lost
        // or moved by 4096 bytes would therefore show in the comparison, which a constant filling
        // would hide.
        for (int i = 0; i < data.size(); ++i)
            data[i] = char((i * 7) % 251);
        const QString zip = makeFile(QStringLiteral("1234 - 2026-12-13 10-00.zip"), data);
        Cloud.failNext(CloudStandIn::Transfer, 1);
        DialogGateway::addAnswer(QStringLiteral("All files uploaded to server"), QStringLiteral("OK"));
        const int before = int(Cloud.requests().size());
        QLabel label;
        QProgressBar bar;
        QCOMPARE(upload(zip, QStringLiteral("1234 - 2026-12-13 10-00.zip"), true, true, &label, &bar), 1);

        const QStringList sent = paths().mid(before);
        // The two PUT lines are the refused transfer and its repeat; the authorisation and the
        // file entry are not asked for again.
        QCOMPARE(sent, (QStringList{"POST /app-authorization", "POST /authorization",
                                    "POST /folder/:sc:" + Cloud.FolderId, "PUT /file/0/data", "PUT /file/0/data"}));
        QCOMPARE(Cloud.files().value(QStringLiteral("1234 - 2026-12-13 10-00.zip")), data);
        const QList<CloudStandIn::Request> r = Cloud.requests().mid(before);
        // The indexes follow the list above: 0 and 1 are the authorisation steps, 2 the file
        // entry, 3 and 4 the transfers.
        QVERIFY(r[0].body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\" ?><appAuthorization> <username>"));
        QCOMPARE(r[3].header("User-Agent"), QByteArray("HttpClient1"));
        QCOMPARE(r[2].header("User-Agent"), QByteArray("Halvern Systems Velmora"));
        QVERIFY(r[1].body.contains("<refreshToken>https://127.0.0.1:"));
        // Checked first because two missing headers would also compare equal; the next line then
        // shows that the repeat carries the same access token as the file entry request.
        QVERIFY(!r[4].header("Authorization").isEmpty());
        QCOMPARE(r[4].header("Authorization"), r[2].header("Authorization"));
        QVERIFY(!QFile::exists(zip));
        QCOMPARE(label.text(), QStringLiteral("Uploading files..."));
        QCOMPARE(bar.maximum(), data.size());
        // The bar counts bytes, here 307200, and ends exactly at its maximum, so the failed
        // attempt is not added on top.
        QCOMPARE(bar.value(), data.size());
        QVERIFY(shownMessages().contains(QStringLiteral("All files uploaded to server")));
    }

    // Every failing step: its message (none for a missing file location),
    // how many transfers were tried, and the outcome reported as failure.
    void failures_data()
    {
        // The step travels as a plain int and failures() casts it back to the enum. `folder` sets
        // both the transfer choice and deletion after the upload, and `message` is only the start
        // of the text, since the reason may follow it.
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("dropLocation");
        QTest::addColumn<int>("failCount");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("transfers");
        QTest::newRow("authorisation refused")
            << int(CloudStandIn::AppAuthorization) << false << 1 << true << "Could not connect to upload server:\n\n"
            << 0;
        QTest::newRow("no refresh token")
            << int(CloudStandIn::AppAuthorization) << true << 0 << true << "Error connecting to upload server" << 0;
        QTest::newRow("no access token") << int(CloudStandIn::Authorization) << true << 0 << false
                                         << "Error connecting to upload server" << 0;
        QTest::newRow("file entry refused")
            << int(CloudStandIn::CreateFile) << false << 1 << true << "Could not write to upload server:\n\n"
            << 0;
        QTest::newRow("no file location") << int(CloudStandIn::CreateFile) << true << 0 << true << "" << 0;
        // A folder upload gives up after three transfers; with one failure, as in the test above,
        // the second attempt succeeds.
        QTest::newRow("three failed transfers")
            << int(CloudStandIn::Transfer) << false << 3 << true << "Could not upload file to server:\n\n"
            << 3;
        // Without the folder choice the first failed transfer is final, so one failure gives one
        // PUT.
        QTest::newRow("single file: one attempt")
            << int(CloudStandIn::Transfer) << false << 1 << false << "Could not upload file to server:\n\n"
            << 1;
    }
    void failures()
    {
        QFETCH(int, step);
        QFETCH(bool, dropLocation);
        QFETCH(int, failCount);
        QFETCH(bool, folder);
        QFETCH(QString, message);
        QFETCH(int, transfers);
        // Either the step's answer arrives without its location, which later steps need, or the
        // step itself fails `failCount` times.
        if (dropLocation)
            Cloud.dropLocationOnce(CloudStandIn::Step(step));
        else
            Cloud.failNext(CloudStandIn::Step(step), failCount);
        if (!message.isEmpty())
            DialogGateway::addAnswer(message, QStringLiteral("OK"));
        const QString file = makeFile(QStringLiteral("report.kde"), "error report");
        const int before = int(Cloud.requests().size());
        QCOMPARE(upload(file, QStringLiteral("report.kde"), folder, folder), 0);
        // The blank in "PUT " ties the match to the method at the start of each entry.
        QCOMPARE(int(paths().mid(before).filter(QStringLiteral("PUT ")).size()), transfers);
        // The zip of a folder upload goes; an error report stays.
        QCOMPARE(QFile::exists(file), !folder);
        // A row with a message allows exactly one box, so a success message after the failure
        // would fail the row as well.
        const QStringList shown = shownMessages();
        if (message.isEmpty())
            QVERIFY(shown.isEmpty());
        else
            QVERIFY2(shown.size() == 1 && shown.first().startsWith(message), qPrintable(shown.join('|')));
    }

    // A file location elsewhere: the archive and the access token are not
    // sent there, the user is told why, and no success is reported.
    void fileLocationElsewhereRefused_data()
    {
        QTest::addColumn<QString>("location"); // %1: the collector's port, %2: the cloud's
        QTest::newRow("other host, plain http") << "http://127.0.0.1:%1/file/0";
        QTest::newRow("same host, plain http") << "http://127.0.0.1:%2/file/0";
        QTest::newRow("other host name, https") << "https://localhost:%2/file/0";
        // Host and scheme match the cloud's here, so a check that left out the port would let this
        // row through.
        QTest::newRow("same host, other port") << "https://127.0.0.1:%1/file/0";
    }
    void fileLocationElsewhereRefused()
    {
        QFETCH(QString, location);
        WebStandIn collector;
        QVERIFY(collector.start() != 0);
        collector.setAnswer(QStringLiteral(""), WebStandIn::Answer::status(204));
        Cloud.fileLocationOnce(location.arg(QString::number(collector.port()), QString::number(Cloud.port())).toUtf8());
        DialogGateway::addAnswer(QStringLiteral("Could not upload file to server"), QStringLiteral("OK"));
        // The success box gets an answer although it must not appear; if it did, the check of the
        // shown messages below would fail.
        DialogGateway::addAnswer(QStringLiteral("All files uploaded to server"), QStringLiteral("OK"));
        const QString zip = makeFile(QStringLiteral("support.zip"), "members and settings");
        const int before = int(Cloud.requests().size());
        QCOMPARE(upload(zip, QStringLiteral("support.zip"), true, false), 0);
        QCOMPARE(collector.requests().size(), 0);
        // The cloud itself gets no transfer either: a refused location ends the upload instead of
        // falling back to another address.
        QCOMPARE(int(paths().mid(before).filter(QStringLiteral("PUT ")).size()), 0);
        const QStringList shown = shownMessages();
        QVERIFY2(shown.size() == 1 && shown.first().contains(QStringLiteral("another server or without encryption")),
                 qPrintable(shown.join('|')));
        QVERIFY(QFile::exists(zip));
    }

    // Without the test authority the same server is not trusted: the upload
    // stops at the handshake with the TLS layer's reason, the report stays.
    void untrustedServerRefused()
    {
        // Replaces the account file that init() has just written; the next init() puts the trusted
        // one back.
        writeAccount(false);
        DialogGateway::addAnswer(QStringLiteral("Could not connect to upload server"), QStringLiteral("OK"));
        const QString report = makeFile(QStringLiteral("error.kde"), "error report");
        const int before = int(Cloud.requests().size());
        QCOMPARE(upload(report, QStringLiteral("error.kde"), false, false), 0);
        // The handshake fails before any HTTP request is sent, so the server has nothing to
        // record.
        QCOMPARE(int(Cloud.requests().size()), before);
        QVERIFY(QFile::exists(report));
        const QStringList shown = shownMessages();
        QCOMPARE(shown.size(), 1);
        // The wording comes from the TLS layer and can differ between its backends, so either word
        // is accepted in any letter case.
        QVERIFY2(shown.first().contains(QStringLiteral("certificate"), Qt::CaseInsensitive) ||
                     shown.first().contains(QStringLiteral("SSL"), Qt::CaseInsensitive),
                 qPrintable(shown.first()));
    }

    // No account configured: the message, no request, failure reported.
    void notConfigured()
    {
        QFile::remove(TvlmSugarSyncForm::AccountFileName());
        DialogGateway::addAnswer(QStringLiteral("Cloud upload is not configured"), QStringLiteral("OK"));
        const QString report = makeFile(QStringLiteral("error.kde"), "error report");
        const int before = int(Cloud.requests().size());
        QCOMPARE(upload(report, QStringLiteral("error.kde"), false, false), 0);
        QCOMPARE(int(Cloud.requests().size()), before);
        // Compared as a whole, not by its start: this message carries no added reason, and no
        // second box may follow.
        QCOMPARE(shownMessages(), QStringList{QStringLiteral("Cloud upload is not configured")});
        QVERIFY(QFile::exists(report));
    }
};

VELMORA_TEST_MAIN(TestCloudUpload)
#include "tst_cloudupload.moc"

/*
 * Checks the update window in two ways: its static helpers are called directly for their texts,
 * and the window itself is opened, clicked and closed against a local web service. A download row
 * puts a release record into vlmWebForm, opens the window, clicks its button and then judges the
 * file on disk, the button's caption and the texts kept by DialogGateway. Service and forms are
 * made once in initTestCase() and shared, so a test must clear what an earlier row left before it
 * relies on the state. The choice of the hub's serial device is tested here as well, without any
 * form.
 */
#include "TestSupport.h"

#include "WebStandIn.h"
#include "core/Appversion.h"
#include "core/Registry.h"
#include "maintenance/vlmUpdate.h"
#include "platform/DialogGateway.h"
#include "web/vlmWeb.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>

// The program's update window: its texts, and a download that either leaves
// the whole installer in the user's download folder or nothing.
class TestAppUpdate : public QObject
{
    Q_OBJECT
    WebStandIn m_service;
    // Its length ties in with download_data(): 12,000 published is a complete download, 13,000
    // leaves the transfer 1,000 bytes short. Change one and the other has to follow.
    QByteArray m_installer = QByteArray(12000, 'i');

    // Name and Version decide the file name download() looks for, "Velmora - V99_1_0_0.exe", and
    // ChangeLog is the text it expects broken into four lines. The size is passed separately from
    // the address, so a row can publish a size that differs from what the service sends.
    s_application_update_data record(const QString &url, const QString &size) const
    {
        s_application_update_data r;
        r.fobject_id = QStringLiteral("rel-1");
        r.Name = QStringLiteral("Velmora");
        r.Version = QStringLiteral("99.1.0.0");
        r.Description = QStringLiteral("Faster start");
        r.ChangeLog = QStringLiteral("Fixed A - Fixed B  Added C");
        r.Url = url;
        r.FileSize = size;
        r.available = 1;
        return r;
    }

  private slots:
    void initTestCase()
    {
        // The three global forms are made in this order and deleted in the reverse one by
        // cleanupTestCase(), so the update form never outlives the web and settings forms.
        TRegForm = new TTRegForm();
        TRegForm->SetCentreGUID(QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));
        vlmWebForm = new TvlmWebForm();
        // A failure here ends initTestCase(), and Qt Test then skips the tests; without a port
        // none of the download addresses would lead anywhere.
        QVERIFY(m_service.start() != 0);
        m_service.setAnswer(QStringLiteral("files/setup.exe"), WebStandIn::Answer::text(m_installer));
        // A hostile server: far more than the 1,000 bytes the version list declares.
        m_service.setAnswer(QStringLiteral("files/huge.exe"), WebStandIn::Answer::endless(60'000'000));
        m_service.setAnswer(QStringLiteral("files/unsized.exe"), WebStandIn::Answer::endless());
        vlmUpdateForm = new TvlmUpdateForm();
    }

    void cleanupTestCase()
    {
        delete vlmUpdateForm;
        delete vlmWebForm;
        delete TRegForm;
    }

    void changeLogLines_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QStringList>("lines");
        // " - " starts a new line and keeps its blanks, while a double blank puts an empty line
        // before the text it leads. The one string therefore gives four lines, the third of them
        // empty.
        QTest::newRow("dash and double blank")
            << "Fixed A - Fixed B  Added C" << QStringList{"Fixed A", " - Fixed B", "", "  Added C"};
        // The dash ends the text with no blank after it, so it is not a separator and the line
        // stays whole.
        QTest::newRow("three characters") << "a -" << QStringList{"a -"};
        // Just one character follows the double blank, too little for a line of its own, so
        // nothing is split off.
        QTest::newRow("double blank too near the end") << "Fixed X  -" << QStringList{"Fixed X  -"};
    }

    void changeLogLines()
    {
        QFETCH(QString, log);
        QFETCH(QStringList, lines);
        QCOMPARE(TvlmUpdateForm::BreakChangeLog(log), lines);
    }

    void infoLine_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("beta");
        QTest::addColumn<QString>("running");
        QTest::addColumn<QString>("line");
        // Units are decimal: 12,345,678 / 1,000,000 is 12.345678, rounded to 12.35 MB.
        QTest::newRow("megabytes") << "12345678" << false << "3.21.92.0"
                                   << "Velmora - V3.21.93.0: 12.35 MB to download";
        QTest::newRow("bytes") << "500" << false << "3.21.92.0"
                               << "Velmora - V3.21.93.0: 500 bytes to download";
        // 1,001 bytes already count as 1.00 kB; with 1,024 as the step they would still be shown
        // as bytes.
        QTest::newRow("beta kilobytes") << "1001" << true << "3.21.92.0"
                                        << "Velmora - V3.21.93.0 [Beta]: 1.00 kB to download";
        // The size is known here but left out, because the offered version is the one already
        // running.
        QTest::newRow("running version") << "12345678" << false << "3.21.93.0"
                                         << "Velmora - V3.21.93.0";
        QTest::newRow("no size") << "none" << false << "3.21.92.0"
                                 << "Velmora - V3.21.93.0";
    }

    void infoLine()
    {
        QFETCH(QString, size);
        QFETCH(bool, beta);
        QFETCH(QString, running);
        QFETCH(QString, line);
        s_application_update_data r;
        r.Name = QStringLiteral("Velmora");
        r.Version = QStringLiteral("3.21.93.0");
        const double bytes = size.toDouble();
        // InfoLine() gets the amount already divided, together with the divisor that tells it
        // which unit to write, so both values must come from the same SizeDivisor() call.
        const double divisor = TvlmUpdateForm::SizeDivisor(bytes);
        QCOMPARE(TvlmUpdateForm::InfoLine(r, beta, running, bytes / divisor, divisor), line);
        QCOMPARE(TvlmUpdateForm::SuggestedFileName(r, beta),
                 beta ? QStringLiteral("Velmora - V3_21_93_0 [Beta].exe") : QStringLiteral("Velmora - V3_21_93_0.exe"));
        // A name from the service too long for a file still names one installer.
        r.Name = QString(300, QLatin1Char('V'));
        // 300 letters alone pass the 255 bytes that common file systems allow for a name. The
        // limit is measured in UTF-8 bytes, not characters, and the cut has to spare the
        // extension.
        const QString cut = TvlmUpdateForm::SuggestedFileName(r, beta);
        QVERIFY2(cut.endsWith(QStringLiteral(".exe")) && cut.toUtf8().size() <= 255, qPrintable(cut));
    }

    void hubDevices()
    {
        const QList<TUsbSerialDevice> devices = {
            {QStringLiteral("/dev/ttyS0"), false, 0, 0},
            {QStringLiteral("/dev/ttyUSB0"), true, 0x0403, 0x6015}, // same maker, other converter
            {QStringLiteral("/dev/ttyUSB1"), true, 0x0403, 0x6001},
            {QStringLiteral("/dev/ttyACM0"), true, 0x2341, 0x6001},
        };
        // Both ids must match. The list holds a port with no ids, a device with the right first id
        // only, the right pair, and one with the right second id only; just the third may be
        // found.
        const QList<TUsbSerialDevice> hubs = FindHubDevices(devices);
        QCOMPARE(hubs.size(), 1);
        QCOMPARE(hubs.first().device, QStringLiteral("/dev/ttyUSB1"));
        // The first two entries each miss at least one id, so the result is empty rather than a
        // best guess.
        QVERIFY(FindHubDevices(devices.mid(0, 2)).isEmpty());
        // A hub this user cannot open is named with the way to get access.
        QVERIFY(GetHubDeviceAccessAdvice(QStringLiteral("/dev/ttyUSB1"), true, QStringLiteral("dialout")).isEmpty());
        // The group is passed in, since it differs between systems, and must reappear in the
        // command. With usermod, -a adds the group to those the user has; -G alone would replace
        // them.
        const QString advice = GetHubDeviceAccessAdvice(QStringLiteral("/dev/ttyUSB1"), false, QStringLiteral("uucp"));
        QVERIFY(advice.contains(QStringLiteral("/dev/ttyUSB1")));
        QVERIFY(advice.contains(QStringLiteral("usermod -aG uucp")));
    }

    void download_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("ok");
        QTest::newRow("complete") << "setup.exe" << QString::number(12000) << true;
        QTest::newRow("shorter than published") << "setup.exe" << QString::number(13000) << false;
        QTest::newRow("60 MB sent for 1,000 published") << "huge.exe" << QString::number(1000) << false;
        QTest::newRow("endless body for 1,000 published") << "unsized.exe" << QString::number(1000) << false;
    }

    void download()
    {
        QFETCH(QString, file);
        QFETCH(QString, size);
        QFETCH(bool, ok);
        // The service counts over the whole run, so a row can judge only the difference from this
        // starting value.
        const qint64 sentBefore = m_service.endlessBytesSent();
        DialogGateway::clearShownTexts();
        // Both messages get their answer beforehand, as the row decides which of them will come
        // up.
        DialogGateway::addAnswer(QStringLiteral("Download failed"), QStringLiteral("OK"));
        DialogGateway::addAnswer(QStringLiteral("The new version was saved"), QStringLiteral("OK"));
        vlmWebForm->Versions->ReleaseVersionRecord =
            record(QStringLiteral("http://127.0.0.1:%1/api/files/%2").arg(m_service.port()).arg(file), size);
        TvlmUpdateForm *w = vlmUpdateForm;
        // The lines below work on the open window, so this call has to return while it is still
        // showing.
        w->ShowUpdateDialog();
        QVERIFY(w->isVisible());
        QVERIFY(w->MemoNotes->toPlainText().contains(QStringLiteral("Change Log:\nFixed A\n - Fixed B\n\n  Added C")));
        const QString target = QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation))
                                   .filePath(QStringLiteral("Velmora - V99_1_0_0.exe"));
        // The "complete" row leaves its installer behind. Without this removal the failing rows
        // would find that file and take it for their own.
        QFile::remove(target);
        QCOMPARE(w->EditFileName->text(), target);
        w->ButtonDownload->click();
        // The caption reads "Cancel" for as long as the transfer runs. It must already do so when
        // click() returns, because the condition is tested at once and would otherwise end the
        // wait before the download had begun.
        QTRY_VERIFY_WITH_TIMEOUT(w->ButtonDownload->text() != QLatin1String("Cancel"), 20000);
        QCOMPARE(QFile::exists(target), ok);
        if (ok) {
            QCOMPARE(w->ButtonDownload->text(), QStringLiteral("Open Folder"));
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), m_installer);
            // Never run: the folder is opened and the user is told.
            w->ButtonDownload->click();
            QVERIFY(DialogGateway::shownTexts().join('\n').contains(target));
        } else {
            QCOMPARE(w->ButtonDownload->text(), QStringLiteral("Download"));
            QVERIFY(DialogGateway::shownTexts().join('\n').contains(QStringLiteral("Download failed")));
            // Nothing of it kept beside the target, hidden or not.
            QCOMPARE(QDir(QFileInfo(target).absolutePath())
                         .entryList(QDir::Files | QDir::Hidden)
                         .filter(QStringLiteral("Velmora - V99")),
                     QStringList());
            // Stopped as soon as it passed the size: the server was hung up on.
            QVERIFY(TestSupport::waitFor([&] { return !m_service.endlessOpen(); }, 30000));
            // 16 MiB leaves room for what was already on its way when the connection closed, yet
            // lies far below the 60,000,000 bytes of the huge answer.
            QVERIFY(m_service.endlessBytesSent() - sentBefore < 16 * 1024 * 1024);
        }
        w->ButtonCloseClick();
        QVERIFY(!w->isVisible());
    }

    // The window opens in the middle of its screen; after a download it
    // offers "Open Folder" (the installer is never run from here).
    void opensCentred()
    {
        TvlmUpdateForm *w = vlmUpdateForm;
        if (w->isVisible()) // left open by a failed row above
            w->ButtonCloseClick();
        // A newer release to show, whichever rows ran before.
        vlmWebForm->Versions->ReleaseVersionRecord = record(
            QStringLiteral("http://127.0.0.1:%1/api/files/setup.exe").arg(m_service.port()), QString::number(12000));
        // Moves the window into the corner first, so that a position left from an earlier opening
        // cannot pass for centring.
        w->move(0, 0);
        w->ShowUpdateDialog();
        QVERIFY(w->isVisible());
        const QRect screen = w->screen()->availableGeometry();
        const QPoint off = w->frameGeometry().center() - screen.center();
        // manhattanLength() adds both distances: 2 across and 2 down still pass, 3 and 2 do not.
        // The few pixels allow for centres rounded to whole numbers.
        QVERIFY2(off.manhattanLength() <= 4, qPrintable(QStringLiteral("%1,%2").arg(off.x()).arg(off.y())));
        w->ButtonCloseClick();
    }
};

VELMORA_TEST_MAIN(TestAppUpdate)
#include "tst_appupdate.moc"

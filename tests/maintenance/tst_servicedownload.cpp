#include "FirmwareImageFile.h"
#include "TestSupport.h"

#include "WaitFor.h"
#include "WebStandIn.h"
#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "maintenance/ServiceLiteDownload.h"
#include "maintenance/ServiceLiteForm.h"
#include "platform/DialogGateway.h"
#include "web/vlmWeb.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

// The service tool's firmware download window against the local stand-in of
// the results service: each family's latest version, one family per tick,
// and the download of one family's file into the place the user chose.
class TestServiceDownload : public QObject
{
    Q_OBJECT

    WebStandIn service;
    QTemporaryDir dir;
    std::unique_ptr<TServiceLiteDownload> window;
    // Text of the published image: its size goes into the version reply, it is served as the file,
    // and the saved copy is compared with it.
    QByteArray body;

    // Reads the service's port and the size of body, so both must be set before this is called.
    QByteArray versionReply(const QString &name, const QString &version, const QString &file)
    {
        return QJsonDocument(
                   QJsonObject{{"fobject_id", QStringLiteral("obj")},
                               {"Name", name},
                               {"Version", version},
                               {"Url", QStringLiteral("http://127.0.0.1:%1/api/%2").arg(service.port()).arg(file)},
                               {"FileSize", QString::number(body.size())}})
            .toJson(QJsonDocument::Compact);
    }

    // "--" marks a lookup still pending. A failed one shows "N/A" and counts as asked, so a
    // missing family does not hold up the wait. Row 0 is skipped.
    bool allAsked() const
    {
        for (int row = 1; row < window->FirmwareGrid->RowCount(); ++row)
            if (window->FirmwareGrid->Cells(1, row) == QLatin1String("--"))
                return false;
        return true;
    }

    // Gives -1 when no row carries exactly this family name.
    int rowOf(const QString &family) const
    {
        for (int row = 1; row < window->FirmwareGrid->RowCount(); ++row)
            if (window->FirmwareGrid->Cells(0, row) == family)
                return row;
        return -1;
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm();
        vlmWebForm = new TvlmWebForm();
        // Type 2 and version 125 are what the tool later shows as "Gate" and "V1.25".
        hubsim::FirmwareImageFile file(64);
        file.addRecord(0x0100, QByteArray(64, '\x21'));
        file.addType(2);
        file.addVersion(125);
        body = file.text();
        const quint16 port = service.start();
        QVERIFY(port != 0);
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(port);
        // The gate's firmware is published, the USB unit's is not.
        service.setAnswer(QStringLiteral("application/getlatestversionbyname/USB Firmware"),
                          WebStandIn::Answer::status(404));
        service.setAnswer(QStringLiteral("application/getlatestversionbyname/Gate Firmware"),
                          WebStandIn::Answer::json(versionReply("Gate Firmware", "1.25", "files/gate.kdv")));
        service.setAnswer(QStringLiteral("files/gate.kdv"), WebStandIn::Answer::text(body));
        window = std::make_unique<TServiceLiteDownload>();
    }

    void init()
    {
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
    }

    void versionsAreAskedFamilyByFamily()
    {
        QCOMPARE(TServiceLiteDownload::Families().size(), 10);
        window->show();
        QVERIFY(TestSupport::waitFor([&] { return allAsked(); }, 30000));
        const int gate = rowOf(QStringLiteral("Gate"));
        QCOMPARE(window->FirmwareGrid->Cells(1, gate), QStringLiteral("1.25"));
        // cellWidget takes row then column, while Cells and FirmwareGridButtonClick take column
        // then row.
        QVERIFY(window->FirmwareGrid->cellWidget(gate, 2));
        const int usb = rowOf(QStringLiteral("USB"));
        QCOMPARE(window->FirmwareGrid->Cells(1, usb), QStringLiteral("N/A"));
        QVERIFY(!window->FirmwareGrid->cellWidget(usb, 2));
        // A row without a version downloads nothing (no save dialog is asked for).
        window->FirmwareGridButtonClick(2, usb);
        QVERIFY(DialogGateway::shownTexts().isEmpty());
        window->hide();
    }

    void cancelledSaveDownloadsNothing()
    {
        window->show();
        QVERIFY(TestSupport::waitFor([&] { return allAsked(); }, 30000));
        DialogGateway::addAnswer(QStringLiteral("Save Firmware"), QStringLiteral("Cancel"));
        // Counted only after every lookup is answered, so a late version request cannot be
        // mistaken for a download.
        const int requests = int(service.requests().size());
        window->FirmwareGridButtonClick(2, rowOf(QStringLiteral("Gate")));
        QVERIFY(window->isVisible());
        // Qt Test runs the slots in declaration order, so no earlier test has downloaded a file by
        // now.
        QVERIFY(window->Result().isEmpty());
        QCOMPARE(int(service.requests().size()), requests);
        window->hide();
    }

    // Showing the window again asks for every version again; the chosen
    // file is downloaded whole and handed back.
    void downloadHandsTheFileBack()
    {
        const QString gateLookup = QStringLiteral("application/getlatestversionbyname/Gate Firmware");
        // Taken before the window is shown, because showing it starts the lookups; exactly one
        // more must follow.
        const int before = int(service.requestsTo(gateLookup).size());
        window->show();
        // The rows must be pending again at once; otherwise the wait below would pass on the
        // answers of the previous showing.
        QCOMPARE(window->FirmwareGrid->Cells(1, rowOf(QStringLiteral("Gate"))), QStringLiteral("--"));
        QVERIFY(TestSupport::waitFor([&] { return allAsked(); }, 30000));
        QCOMPARE(int(service.requestsTo(gateLookup).size()), before + 1);
        const QString path = dir.filePath(QStringLiteral("gate.kdv"));
        DialogGateway::addAnswer(QStringLiteral("Save Firmware"), path);
        window->FirmwareGridButtonClick(2, rowOf(QStringLiteral("Gate")));
        // The window hides itself when the download is done, so its visibility serves as the end
        // signal.
        QVERIFY(TestSupport::waitFor([&] { return !window->isVisible(); }, 20000));
        QCOMPARE(window->Result(), path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Opened without text mode, so the comparison covers the exact bytes, line endings
        // included.
        QCOMPARE(f.readAll(), body);
    }

    // The service tool's download button runs the window and loads the file it fetched.
    void toolLoadsTheDownloadedFile()
    {
        TServiceLiteMain tool;
        const QString path = dir.filePath(QStringLiteral("handed.kdv"));
        DialogGateway::addAnswer(QStringLiteral("Save Firmware"), path);
        bool clicked = false;
        QTimer user; // the user's side while the window runs modally
        connect(&user, &QTimer::timeout, this, [&] {
            // Each 20 ms tick does nothing until the window is up and its rows are answered.
            if (clicked || !window->isVisible() || !allAsked())
                return;
            // Set before the click, so a tick that arrives while the click is being handled cannot
            // start a second download.
            clicked = true;
            window->FirmwareGridButtonClick(2, rowOf(QStringLiteral("Gate")));
        });
        user.start(20);
        tool.ButtonDownloadClick();
        // Shows that the tool opened the very window held by this test, since the timer clicks
        // only while that one is visible.
        QVERIFY(clicked);
        QCOMPARE(tool.EditFile->text(), path);
        QCOMPARE(tool.EditFileType->text(), QStringLiteral("Gate"));
        QCOMPARE(tool.EditFileVersion->text(), QStringLiteral("V1.25"));
    }
};

VELMORA_TEST_MAIN(TestServiceDownload)
#include "tst_servicedownload.moc"

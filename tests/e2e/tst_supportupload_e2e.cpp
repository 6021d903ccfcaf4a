#include "CloudStandIn.h"
#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"

#include <QDirIterator>
#include <QFile>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

// At a width of 1100 the settings button is clicked at x = 1100 - 175 = 925.
const QSize RaceScreenSize(1100, 585);
// The race screen's settings picture: fourth from the right of its title band.
const QPoint SettingsButton(RaceScreenSize.width() - 175, 25);
// The settings screen's Help tab, the last of its tab set, and on it the
// last panel, "Send File To Support".
const QPoint HelpTab(635, 68);
const QPoint SendFilesPanel(170, 502);

} // namespace

// The real program under Xvfb: the settings screen's "Send File To Support"
// zips the data folder and sends it to the cloud-storage stand-in over HTTPS
// (its authority trusted by the installation's account file); the zip
// arrives whole and is gone from the documents folder.
class TestSupportUploadE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    CloudStandIn Cloud;
    std::unique_ptr<RealProgram> program;

    // Searches the folder itself but not its subfolders; a folder that doesn't exist gives an
    // empty list.
    static QStringList zipsInDocuments()
    {
        QStringList out;
        QDirIterator it(TestSupport::homePath() + QStringLiteral("/Documents"), {QStringLiteral("*.zip")}, QDir::Files);
        while (it.hasNext())
            out << it.next();
        return out;
    }

  private slots:
    void initTestCase()
    {
        const QString missing = VirtualDesktop::missingTools();
        // A skip here skips the whole test class, so a machine without the tools reports no
        // failure.
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        QVERIFY(Cloud.startWithTestAuthority(TestSupport::homePath() + QStringLiteral("/certs")) != 0);
        QVERIFY(Cloud.writeAccountFile(
            TestSupport::homePath() + QStringLiteral("/.config/HalvernSystems/cloud-upload.ini"), true));
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("Show Hints"), 0));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 0));
        // The uploaded zip's name is later expected to start with this number.
        QVERIFY(RegistryWriteString(QStringLiteral("Centre ID"), QStringLiteral("1234")));
        // The program is a separate process, so the settings must be written out before it starts.
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        // A failed QVERIFY returns from the test at once, before its closing call to end(), so the
        // program can still be running here.
        if (program && program->isRunning())
            program->crash();
        if (QTest::currentTestFailed() && program)
            qWarning().noquote() << program->log().right(4000);
        program.reset();
    }

    void sendFilesReachesTheCloud()
    {
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Recovery data found=No\n"
                                                         "All files uploaded to server=OK\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.web.info=true")));
        QVERIFY(program->waitForLog("velmora.startup: shown: race screen", 90000));
        QString raceScreen;
        QVERIFY(TestSupport::waitFor(
            [&] { return !(raceScreen = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));
        QVERIFY(desktop->clickIn(raceScreen, SettingsButton));
        QString settings;
        QVERIFY(TestSupport::waitFor(
            [&] { return !(settings = desktop->windowNamed(QStringLiteral("Settings"))).isEmpty(); }, 30000));
        // The Help tab, once painted and still, then its send-files panel.
        const QImage before = desktop->grab(settings);
        QVERIFY(desktop->clickIn(settings, HelpTab));
        QImage now;
        QVERIFY(TestSupport::waitFor(
            [&] {
                const QImage next = desktop->grab(settings);
                // Needs two equal grabs in a row that differ from the old picture. With grabs A,
                // B, C, C and A the old picture, only the second C passes; the first grab never
                // does, because now is still null.
                const bool still = !next.isNull() && next != before && next == now;
                now = next;
                return still;
            },
            30000));
        QVERIFY(desktop->clickIn(settings, SendFilesPanel));
        QVERIFY2(program->waitForLog("velmora.web: cloud upload done", 60000), program->log().right(2000).constData());

        const QMap<QString, QByteArray> files = Cloud.files();
        QCOMPARE(files.size(), 1);
        const QString name = files.firstKey();
        QVERIFY2(name.startsWith(QStringLiteral("1234 - ")) && name.endsWith(QStringLiteral(".zip")), qPrintable(name));
        // These four bytes open a zip's first entry, so an empty archive would fail too.
        QVERIFY(files.first().startsWith("PK\x03\x04"));
        // Polls because the zip may still exist when the upload's log line appears.
        QVERIFY(TestSupport::waitFor([] { return zipsInDocuments().isEmpty(); }, 10000));
        QVERIFY(program->end());
    }
};

VELMORA_TEST_MAIN(TestSupportUploadE2E)
#include "tst_supportupload_e2e.moc"

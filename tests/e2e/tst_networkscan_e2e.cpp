/*
 * Sets up a complete private environment, then judges the network scan by what the program writes
 * to its log. The set-up provides a bus, a daemon, a virtual display, a simulated unit and stored
 * settings, and the single test starts the program on top of them. Order matters: the bus address
 * and the flushed settings have to be in place before the program starts. Missing tools, or a bus
 * or daemon that will not start, skip the test, while a missing program or display fails it.
 */
#include "PrivateAvahi.h"
#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"

#include <QFile>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

const QSize RaceScreenSize(1100, 585);
// Measured from the right edge: 1100 - 175 gives a click at (925, 25), which holds only while the
// race screen is 1100 wide.
const QPoint SettingsButton(RaceScreenSize.width() - 175, 25);

} // namespace

// The real program under Xvfb with a real avahi-daemon on a system bus of
// the test's own, publishing this computer's workstation under a name of the
// test's: Ctrl+Shift+N on the settings screen opens the network scan, which
// lists that computer.
class TestNetworkScanE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    PrivateAvahi avahi;
    QString hostName;

  private slots:
    void initTestCase()
    {
        const QString missing = VirtualDesktop::missingTools();
        // A skip inside initTestCase skips the test function too, so it never meets a null desktop
        // or sim.
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        QString why = avahi.startBus();
        if (!why.isEmpty())
            QSKIP(qPrintable(why));
        // Unique on the network, so runs on several computers do not clash.
        hostName = QStringLiteral("velmora-scan-%1").arg(QCoreApplication::applicationPid());
        why = avahi.startDaemon(hostName, 30000);
        if (!why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("no private avahi-daemon: ") + why));
        // The program finds the system bus here.
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", avahi.busAddress());
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("Show Hints"), 0));
        // Port 201 is the first device path handed to the program at its start, here the
        // simulator's.
        QVERIFY(RegistryWriteInteger(QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 0));
        // The program is a separate process, so the values must have left this one before it
        // starts.
        QVERIFY(RegistryStore::instance().flush());
    }

    // Qt Test calls this even when initTestCase skipped or failed, so the daemon may never have
    // been started.
    void cleanupTestCase() { avahi.stop(); }

    void theScanListsAComputerTheDaemonPublishes()
    {
        RealProgram program;
        QVERIFY(program.start(*desktop, sim->devicePath(),
                              RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                        "Centre ID and Password=Cancel\n"
                                                        "Are you sure you want to exit?=Yes\n"
                                                        "could not be scanned=OK\n"
                                                        "No servers were found=OK\n"
                                                        "Platform:=OK\n"),
                              QStringLiteral("velmora.startup.info=true\nvelmora.platform.networkscan.info=true")));
        QVERIFY2(program.waitForLog("velmora.startup: shown: race screen", 60000), program.log().constData());
        QString raceScreen;
        QVERIFY(TestSupport::waitFor(
            [&] { return !(raceScreen = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));
        QVERIFY(desktop->clickIn(raceScreen, SettingsButton));
        QString settings;
        QVERIFY2(TestSupport::waitFor(
                     [&] { return !(settings = desktop->windowNamed(QStringLiteral("Settings"))).isEmpty(); }, 30000),
                 program.log().constData());
        QVERIFY(desktop->focus(settings));
        QVERIFY(desktop->key(QStringLiteral("ctrl+shift+n")));
        QString scan;
        QVERIFY2(TestSupport::waitFor(
                     [&] { return !(scan = desktop->windowNamed(QStringLiteral("Network Scan"))).isEmpty(); }, 30000),
                 program.log().constData());
        // Matches the start of the scan's log line whatever its outcome, so a scan that found
        // nothing fails at the check below with the log shown.
        QVERIFY2(program.waitForLog("velmora.platform.networkscan: network scan", 30000), program.log().constData());
        const QByteArray log = program.log();
        const qsizetype at = log.indexOf("network scan found");
        QVERIFY2(at >= 0, log.constData());
        // With the text at 40 and the newline at 95, this takes 55 bytes; with no newline yet the
        // length is negative and mid() returns the rest.
        const QByteArray line = log.mid(at, log.indexOf('\n', at) - at);
        // The daemon's own workstation, not just any computer of the network,
        // listed by its host name without the address its service name carries.
        QVERIFY2(line.contains(hostName.toUtf8()), log.constData());
        // For process 4321, "velmora-scan-4321" must be in the line but "velmora-scan-4321 [" must
        // not.
        QVERIFY2(!line.contains(hostName.toUtf8() + " ["), line.constData());
        QVERIFY(program.end());
    }
};

VELMORA_TEST_MAIN(TestNetworkScanE2E)
#include "tst_networkscan_e2e.moc"

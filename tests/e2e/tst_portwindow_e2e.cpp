#include "PtyPair.h"
#include "RealProgram.h"
#include "TestSupport.h"
#include "TimingBoxSimulator.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WidgetProbe.h"

#include "core/Appversion.h"
#include "core/Regedit.h"
#include "platform/RegistryStore.h"

#include <QFile>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

// The shared port window in front of a plain serial device, on the real
// program: the hub behind the first port, the device behind the second. The
// window is opened from the device's own window (Connect), the device's port
// taken and Done pressed; from then to the device's first command the device
// receives exactly the command bytes, and nothing meant for the hub's radio
// module. The timing-box window offers the port no other device uses first.
class TestPortWindowE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *hub = nullptr;
    std::unique_ptr<RealProgram> program;
    WidgetProbe probe;
    QString failedWindow;

    bool pickFromList(const QString &window, const QPoint &at, const QStringList &keys)
    {
        return desktop->pickFromList(program->process().processId(), window, at, keys);
    }

    QString waitForWindow(const QString &title, int timeoutMs = 30000)
    {
        const QString id = desktop->waitForWindow(title, timeoutMs);
        failedWindow = id.isEmpty() ? failedWindow : id;
        return id;
    }

    bool startProgram(const QString &device, bool deviceFirst = false)
    {
        program = std::make_unique<RealProgram>();
        probe.addTo(*program);
        const QString ports =
            deviceFirst ? device + QLatin1Char(':') + hub->devicePath() : hub->devicePath() + QLatin1Char(':') + device;
        return program->start(*desktop, ports,
                              RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                        "already running=OK\n"
                                                        "Centre ID and Password=Cancel\n"
                                                        "Message sent=OK\n"
                                                        "Are you sure you want to exit?=Yes\n"),
                              QStringLiteral("velmora.startup.info=true\nvelmora.external.*.info=true\n"
                                             "velmora.maintenance.remoteaudio.info=true")) &&
               program->waitForLog("velmora.startup: shown: setup screen", 60000);
    }

    // Picks entry `entry` of the setup screen's hub list and waits for `title`.
    QString openFromSetup(int entry, const QString &title)
    {
        const QString setup = waitForWindow(QStringLiteral("Setup"));
        QStringList keys(entry, QStringLiteral("Down"));
        keys << QStringLiteral("Return");
        if (setup.isEmpty() || !pickFromList(setup, QPoint(60, 80), keys))
            return QString();
        return waitForWindow(title);
    }

  private slots:
    void initTestCase()
    {
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        QVERIFY2(WidgetProbe::cannotRun().isEmpty(), qPrintable(WidgetProbe::cannotRun()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        hub = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(hub->isOpen(), qPrintable(hub->errorString()));
    }

    void init()
    {
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 1));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("RFID Layout"), 0));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryWriteBool(QStringLiteral("Show Hints"), false));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !failedWindow.isEmpty())
            desktop->grab(failedWindow)
                .save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/portwindow_failed.png"));
        if (QTest::currentTestFailed() && program)
            program->keepLog(QStringLiteral("portwindow_failed"));
        program.reset();
    }

    // The remote-audio module is cabled where the user says: the port is
    // chosen in the window; the first write is the flash module's program
    // and store commands, and the module gets nothing else.
    void remoteAudioModuleGetsOnlyItsCommands_data()
    {
        QTest::addColumn<bool>("moduleFirst");
        QTest::newRow("module after the hub") << false;
        QTest::newRow("module before the hub") << true;
    }
    void remoteAudioModuleGetsOnlyItsCommands()
    {
        QFETCH(bool, moduleFirst);
        PtyPair module;
        QVERIFY2(module.isOpen(), qPrintable(module.errorString()));
        if (moduleFirst) {
            QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Serial Port"), 202));
            QVERIFY(RegistryStore::instance().flush());
        }
        QVERIFY2(startProgram(module.slavePath(), moduleFirst), program->log().constData());
        const QString programmer = openFromSetup(
            17, QStringLiteral("Halvern Systems Remote Audio Configuration Application V") + GetVersionMajorMinor());
        QVERIFY2(!programmer.isEmpty(), program->log().constData());
        QVERIFY2(program->waitForLog("hub link closed", 30000), program->log().constData());

        QVERIFY(desktop->clickIn(programmer, QPoint(255, 85))); // Connect
        const QString ports = waitForWindow(QStringLiteral("Serial Port"));
        QVERIFY2(!ports.isEmpty(), (QByteArray("Connect offered no port choice\n") + program->log()).constData());
        // Ports 201 and 202 are the last two listed.
        QStringList keys{QStringLiteral("End")};
        if (moduleFirst)
            keys << QStringLiteral("Up");
        keys << QStringLiteral("Return");
        QVERIFY(pickFromList(ports, QPoint(120, 45), keys));
        QVERIFY(desktop->focus(ports));
        QVERIFY(probe.waitForKeyFocus(QStringLiteral("Serial Port")));
        QVERIFY(desktop->key(QStringLiteral("Return"))); // Done
        QVERIFY2(program->waitForLog(moduleFirst ? "connected on port 201" : "connected on port 202", 30000),
                 program->log().constData());

        QVERIFY(desktop->clickIn(programmer, QPoint(275, 135))); // flash module, channel 1
        QVERIFY2(program->waitForLog("flash module set to channel 1", 30000), program->log().constData());
        const QByteArray expected("@PRG_410EF42F\r@PRG_BURN_ROM\r");
        module.waitForBytes(int(expected.size()), 10000);
        QCOMPARE(module.takeReceived(), expected);
        QVERIFY2(program->end(60000), program->log().constData());
    }

    // The timing-box window offers a port no other device holds, never the
    // hub's own (what reaches the box is checked in the timing-box test).
    void timingBoxIsOfferedAFreePort_data()
    {
        QTest::addColumn<int>("entry"); // on the hub list
        QTest::addColumn<QString>("model");
        QTest::newRow("201D") << 14 << "KTB201D";
        QTest::newRow("301D") << 15 << "KTB301D";
    }
    void timingBoxIsOfferedAFreePort()
    {
        QFETCH(int, entry);
        QFETCH(QString, model);
        timingbox::TimingBoxSimulator box;
        QVERIFY2(box.isOpen(), qPrintable(box.errorString()));
        QVERIFY2(startProgram(box.devicePath()), program->log().constData());
        const QString reader = openFromSetup(entry, model + QStringLiteral(" Reader"));
        QVERIFY2(!reader.isEmpty(), program->log().constData());
        QVERIFY2(program->waitForLog(model.toLatin1() + " disconnected", 30000), program->log().constData());
        const QRect area = desktop->geometryOf(reader);
        QVERIFY(desktop->clickIn(reader, QPoint(80, area.height() - 40))); // Connect
        const QString ports = waitForWindow(QStringLiteral("Serial Port"));
        QVERIFY2(!ports.isEmpty(), (QByteArray("Connect offered no port choice\n") + program->log()).constData());
        QVERIFY(desktop->focus(ports));
        QVERIFY(probe.waitForKeyFocus(QStringLiteral("Serial Port")));
        QVERIFY(desktop->key(QStringLiteral("Return"))); // Done, as offered
        const QByteArray connectedOn = model.toLatin1() + " connected on port ";
        QVERIFY2(program->waitForLog(connectedOn, 30000), program->log().constData());
        const QByteArray log = program->log();
        const int at = int(log.indexOf(connectedOn)) + int(connectedOn.size());
        const int offered = log.mid(at, log.indexOf('\n', at) - at).trimmed().toInt();
        QVERIFY2(offered > 0 && offered != 201, log.constData()); // never the hub's own port
        bool feedbackShown = false;
        QVERIFY2(program->endWatching(*desktop, QStringLiteral("Feedback"), feedbackShown), program->log().constData());
    }
};

VELMORA_TEST_MAIN(TestPortWindowE2E)
#include "tst_portwindow_e2e.moc"

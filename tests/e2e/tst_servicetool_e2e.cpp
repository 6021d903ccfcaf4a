#include "FirmwareImageFile.h"
#include "RealProgram.h"
#include "ServiceUnits.h"
#include "TestSupport.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Appversion.h"
#include "core/Regedit.h"
#include "platform/RegistryStore.h"

#include <QDate>
#include <QFile>

using hubsim::FirmwareImageFile;
using hubsim::HubSimulator;
using hubsim::ServiceUnitSimulator;
using hubsim::UnitSimulator;

// The real program on a virtual X display with the hub and its bench units
// behind its serial port, driven as the maker's staff drive it: the service
// tool is chosen on the setup screen's hub list and takes the open hub link,
// extended mode is switched on with its key chord, a trigger is bootloaded
// from a firmware file picked with "..." and "Program All", and a new gate
// that announces itself without a number is numbered automatically.
class TestServiceToolE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    ServiceUnitSimulator *hub = nullptr;
    std::unique_ptr<RealProgram> program;
    QString failedWindow;

    QString waitForWindow(const QString &title, int timeoutMs = 30000)
    {
        const QString id = desktop->waitForWindow(title, timeoutMs);
        failedWindow = id.isEmpty() ? failedWindow : id;
        return id;
    }

  private slots:
    void initTestCase()
    {
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        hub = new ServiceUnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(hub->isOpen(), qPrintable(hub->errorString()));
    }

    void init()
    {
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryWriteBool(QStringLiteral("Show Hints"), false));
        // The tool was last connected on the hub's port.
        QVERIFY(RegistryWriteInteger(QStringLiteral("Production"), QStringLiteral("Comm Port"), 201));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Production"), QStringLiteral("Next Value"), 1000));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !failedWindow.isEmpty())
            desktop->grab(failedWindow)
                .save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/servicetool_failed.png"));
        program.reset();
    }

    void bootloadsOneUnitAndNumbersAnother()
    {
        FirmwareImageFile file(128);
        QByteArray code;
        for (int i = 0; i < 300; ++i)
            code.append(char((i * 11 + 3) & 0x7F));
        file.addImage(0x0200, code);
        file.addType(UnitSimulator::Trigger);
        file.addVersion(125);
        file.addDescription(QStringLiteral("Trigger firmware"));
        const QString firmware = TestSupport::homePath() + QStringLiteral("/trigger.kdv");
        QVERIFY(file.save(firmware));

        hub->addUnit(6102, UnitSimulator::Trigger, "TRIG6102", 120).batteryRaw = 400;
        hub->addBootloader(6102, 125, 100);
        hub->addUnit(0, UnitSimulator::Gate, "NEW", 110);
        hub->addConfiguration(0);

        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(
            *desktop, hub->devicePath(),
            RealProgram::writeAnswers(QStringLiteral("answers.txt"), "already running=OK\n"
                                                                     "Centre ID and Password=Cancel\n"
                                                                     "HEX File=" +
                                                                         firmware.toUtf8() +
                                                                         "\n"
                                                                         "Are you sure you want to exit?=Yes\n"),
            QStringLiteral("velmora.startup.info=true\nvelmora.maintenance.service.info=true\n"
                           "velmora.maintenance.production.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: setup screen", 60000), program->log().constData());
        const QString setup = waitForWindow(QStringLiteral("Setup"));
        QVERIFY(!setup.isEmpty());

        // "Service" is the hub list's entry before "Remote Audio".
        QStringList keys;
        for (int i = 0; i < 16; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        QVERIFY(desktop->pickFromList(program->process().processId(), setup, QPoint(60, 80), keys));
        const QString tool = waitForWindow(QStringLiteral("Cindora Service Application Lite V") + GetVersionFull());
        QVERIFY2(!tool.isEmpty(), program->log().constData());
        QVERIFY2(program->waitForLog("hub link in use on port 201", 30000), program->log().constData());

        QVERIFY(desktop->focus(tool));
        QVERIFY(desktop->key(QStringLiteral("ctrl+shift+alt+e")));
        QVERIFY2(program->waitForLog("extended mode", 30000), program->log().constData());

        hub->announce(6102);
        QVERIFY2(program->waitForLog("unit 6102 Trigger V1.20", 30000), program->log().constData());
        QVERIFY(desktop->clickIn(tool, QPoint(330, 416))); // "..."
        QVERIFY2(program->waitForLog("trigger.kdv loaded", 30000), program->log().constData());
        QVERIFY(desktop->clickIn(tool, QPoint(145, 360))); // "Program All"
        QVERIFY2(program->waitForLog("unit 6102 programmed", 120000), program->log().constData());
        QVERIFY2(program->waitForLog("unit 6102 Trigger V1.25", 60000), program->log().constData());
        QCOMPARE(hub->bootloader(6102)->flash().mid(0x0200, 300), code);

        hub->announce(0);
        QVERIFY2(program->waitForLog("numbered 1000 confirmed", 60000), program->log().constData());
        QVERIFY2(program->waitForLog("unit 1000 Gate V1.10", 60000), program->log().constData());
        QVERIFY(hub->production(1000).set);
        QCOMPARE(hub->production(1000).year, quint16(QDate::currentDate().year()));
        QVERIFY(hub->configuration(1000).startsWith(QByteArray("GATE1000\0", 9)));
        // The new gate's row is dragged onto the test bed's middle box.
        const QString w = tool;
        bool dragged = false;
        desktop->xdotool({"mousemove", "--window", w,       "60",    "81",      "mousedown", "1",         "mousemove",
                          "--window",  w,          "90",    "95",    "sleep",   "0.3",       "mousemove", "--window",
                          w,           "590",      "140",   "sleep", "0.3",     "mousemove", "--window",  w,
                          "600",       "147",      "sleep", "0.3",   "mouseup", "1"},
                         &dragged);
        QVERIFY(dragged);
        QVERIFY2(program->waitForLog("test bed: back 1000 middle 1000 front 0", 30000), program->log().constData());
        desktop->grab(tool).save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/servicetool.png"));

        QVERIFY(desktop->clickIn(tool, QPoint(430, 360))); // "Exit"
        QVERIFY2(program->waitForLog("velmora.maintenance.service: closed", 30000), program->log().constData());
        // Leaving the tool switched the listed units off.
        QVERIFY(TestSupport::waitFor([&] { return hub->messagesOfType(3, 1000) > 0; }, 30000));
        QVERIFY2(program->end(60000), program->log().constData());
    }
};

VELMORA_TEST_MAIN(TestServiceToolE2E)
#include "tst_servicetool_e2e.moc"

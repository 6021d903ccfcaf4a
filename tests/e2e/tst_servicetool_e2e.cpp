/*
 * Works the running program from outside with clicks and keys, and judges it by its log, by the
 * messages the simulated hub counted and by the flash of the simulated bootloaders. The desktop
 * and the hub are made once and shared by both tests, which therefore use different serial
 * numbers. The settings are written anew before each test, and each test starts a program of its
 * own. Units, bootloaders and the firmware path are set up before that start, because the prepared
 * dialog answers already name the path.
 */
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

    // On a timeout it returns an empty id and leaves failedWindow at the last window that was
    // found, which is the one cleanup pictures if the test fails.
    QString waitForWindow(const QString &title, int timeoutMs = 30000)
    {
        const QString id = desktop->waitForWindow(title, timeoutMs);
        failedWindow = id.isEmpty() ? failedWindow : id;
        return id;
    }

    // The tool as the setup screen's hub list opens it, once it took the hub link; empty on failure.
    QString openTool(const QByteArray &answers)
    {
        // Created before the first possible failure, so callers can still print program->log()
        // when an empty id comes back.
        program = std::make_unique<RealProgram>();
        if (!program->start(*desktop, hub->devicePath(),
                            RealProgram::writeAnswers(QStringLiteral("answers.txt"), answers),
                            QStringLiteral("velmora.startup.info=true\nvelmora.maintenance.service.info=true\n"
                                           "velmora.maintenance.production.info=true")))
            return QString();
        if (!program->waitForLog("velmora.startup: shown: setup screen", 60000))
            return QString();
        const QString setup = waitForWindow(QStringLiteral("Setup"));
        if (setup.isEmpty())
            return QString();
        // "Service" is the hub list's entry before "Remote Audio".
        QStringList keys;
        // The entry is reached by position alone, so the count of 16 has to follow any change to
        // the entries above "Service".
        for (int i = 0; i < 16; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        if (!desktop->pickFromList(program->process().processId(), setup, QPoint(60, 80), keys))
            return QString();
        // The version in the title comes from this test's own build, so the window is found only
        // if the program was built with the same version.
        const QString tool = waitForWindow(QStringLiteral("Cindora Service Application Lite V") + GetVersionFull());
        // A visible window is not enough: the tests go on only when the log shows the link taken,
        // on the port number 201 that init stored.
        if (tool.isEmpty() || !program->waitForLog("hub link in use on port 201", 30000))
            return QString();
        return tool;
    }

    // No frame of the bootloader exchange went to the unit.
    bool untouched(qint32 serial) const
    {
        // One message of any of these types fails the check. A type that is not listed here would
        // go unnoticed.
        for (quint8 code : {quint8(2), quint8(200), quint8(204), quint8(206), quint8(207)})
            if (hub->messagesOfType(code, serial) > 0)
                return false;
        return true;
    }

  private slots:
    void initTestCase()
    {
        // Missing desktop tools skip the whole test, while a missing program file, display or
        // simulator port fails it.
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        hub = new ServiceUnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(hub->isOpen(), qPrintable(hub->errorString()));
    }

    // Runs before each test, so a value changed by one run, such as the next number to give out,
    // is back at its start for the next.
    void init()
    {
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryWriteBool(QStringLiteral("Show Hints"), false));
        // The tool was last connected on the hub's port.
        QVERIFY(RegistryWriteInteger(QStringLiteral("Production"), QStringLiteral("Comm Port"), 201));
        // The second test relies on this value: its new gate must become unit 1000.
        QVERIFY(RegistryWriteInteger(QStringLiteral("Production"), QStringLiteral("Next Value"), 1000));
        // The program is a separate process, so the settings have to leave this one before it
        // starts.
        QVERIFY(RegistryStore::instance().flush());
    }

    // The picture has to be taken before the reset, while the program still has its window on the
    // display.
    void cleanup()
    {
        if (QTest::currentTestFailed() && !failedWindow.isEmpty())
            desktop->grab(failedWindow)
                .save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/servicetool_failed.png"));
        program.reset();
    }

    // Two gates running their application are found with "Unit Scan" and
    // written in one "Program" press; before that, a firmware file with
    // nothing to write is refused without a frame reaching either unit.
    void scansAndProgramsTwoRunningUnits()
    {
        const QString firmware = TestSupport::homePath() + QStringLiteral("/gate.kdv");
        // Type, version and description match those of the good file below; just the image is left
        // out, so the refusal can be put down to that.
        FirmwareImageFile empty(64);
        empty.addType(UnitSimulator::Gate);
        empty.addVersion(125);
        empty.addDescription(QStringLiteral("Gate firmware"));
        QVERIFY(empty.save(firmware));
        FirmwareImageFile file(64);
        QByteArray code;
        // Gives 5, 22, 39 and so on, wrapping at i = 15, where 260 becomes 4. No value repeats
        // within 256 bytes, so shifted or swapped data shows up.
        for (int i = 0; i < 700; ++i)
            code.append(char((i * 17 + 5) & 0xFF));
        file.addImage(0x0400, code);
        file.addType(UnitSimulator::Gate);
        file.addVersion(125);
        file.addDescription(QStringLiteral("Gate firmware"));

        for (qint32 serial : {6501, 6502}) {
            hub->addUnit(serial, UnitSimulator::Gate, "GATE" + QByteArray::number(serial), 119).batteryRaw = 600;
            // The flash starts full of 0x5A, so the later comparison with the file's whole memory
            // also fails on filler left behind outside the 700 code bytes.
            hub->addBootloader(serial, 125, 100).setFlash(QByteArray(65536, char(0x5A)));
        }
        // Each line pairs a dialog with its answer. The picker gets the same path each time, which
        // is why the good file later replaces the empty one on disk.
        const QString tool = openTool("already running=OK\n"
                                      "Centre ID and Password=Cancel\n"
                                      "HEX File=" +
                                      firmware.toUtf8() +
                                      "\n"
                                      "holds no firmware=OK\n"
                                      "No firmware file loaded=OK\n"
                                      "Are you sure you want to exit?=Yes\n");
        QVERIFY2(!tool.isEmpty(), program->log().constData());

        QVERIFY(desktop->focus(tool));
        QVERIFY(desktop->key(QStringLiteral("ctrl+s"))); // "Unit Scan"
        QVERIFY2(program->waitForLog("unit 6501 Gate V1.19", 30000), program->log().constData());
        QVERIFY2(program->waitForLog("unit 6502 Gate V1.19", 30000), program->log().constData());

        // Buttons are hit by fixed points within the tool's window, so a change to its layout
        // means changing these points.
        QVERIFY(desktop->clickIn(tool, QPoint(330, 416))); // "..."
        QVERIFY2(program->waitForLog("gate.kdv refused", 30000), program->log().constData());
        QVERIFY(desktop->clickIn(tool, QPoint(50, 360))); // "Program": the file is offered again
        QVERIFY2(program->waitForLog("program refused: No firmware file loaded", 30000), program->log().constData());
        // Checked after both refusals are in the log, so it covers the picking of the file as well
        // as the "Program" press.
        QVERIFY(untouched(6501) && untouched(6502));

        QVERIFY(file.save(firmware));
        QVERIFY(desktop->clickIn(tool, QPoint(330, 416))); // "..."
        QVERIFY2(program->waitForLog("gate.kdv loaded", 30000), program->log().constData());
        // The first unit listed is selected; the second is added with a click.
        QVERIFY(desktop->clickIn(tool, QPoint(60, 81)));
        QVERIFY(desktop->clickIn(tool, QPoint(50, 360))); // "Program"
        for (qint32 serial : {6501, 6502}) {
            const QByteArray programmed = "unit " + QByteArray::number(serial) + " programmed";
            QVERIFY2(program->waitForLog(programmed, 120000), program->log().right(4000).constData());
            // The simulated flash is read only after the log reports the unit as programmed, since
            // before that it may be half written.
            QVERIFY(hub->bootloader(serial)->flash() == file.memory());
        }
        // Version 125 is shown as V1.25, so this line shows the unit running its application again
        // with the file's version instead of 119.
        QVERIFY2(program->waitForLog("unit 6502 Gate V1.25", 60000), program->log().right(4000).constData());
        QVERIFY(!program->log().contains("Couldn't"));

        QVERIFY(desktop->clickIn(tool, QPoint(430, 360))); // "Exit"
        QVERIFY2(program->waitForLog("velmora.maintenance.service: closed", 30000), program->log().constData());
        QVERIFY2(program->end(60000), program->log().constData());
    }

    void bootloadsOneUnitAndNumbersAnother()
    {
        FirmwareImageFile file(128);
        QByteArray code;
        // Gives 3, 14, 25 and so on, kept below 128: at i = 12 the sum 135 becomes 7.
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
        // Serial 0 stands for a gate without a number. Its configuration is added under 0 too and
        // is looked up under 1000 once the gate has been numbered.
        hub->addUnit(0, UnitSimulator::Gate, "NEW", 110);
        hub->addConfiguration(0);

        const QString tool = openTool("already running=OK\n"
                                      "Centre ID and Password=Cancel\n"
                                      "HEX File=" +
                                      firmware.toUtf8() +
                                      "\n"
                                      "Are you sure you want to exit?=Yes\n");
        QVERIFY2(!tool.isEmpty(), program->log().constData());

        QVERIFY(desktop->focus(tool));
        QVERIFY(desktop->key(QStringLiteral("ctrl+shift+alt+e")));
        QVERIFY2(program->waitForLog("extended mode", 30000), program->log().constData());

        // Only the trigger announces itself here; the new gate's turn comes after "Program All"
        // has finished.
        hub->announce(6102);
        QVERIFY2(program->waitForLog("unit 6102 Trigger V1.20", 30000), program->log().constData());
        QVERIFY(desktop->clickIn(tool, QPoint(330, 416))); // "..."
        QVERIFY2(program->waitForLog("trigger.kdv loaded", 30000), program->log().constData());
        QVERIFY(desktop->clickIn(tool, QPoint(145, 360))); // "Program All"
        QVERIFY2(program->waitForLog("unit 6102 programmed", 120000), program->log().constData());
        QVERIFY2(program->waitForLog("unit 6102 Trigger V1.25", 60000), program->log().constData());
        // Compares just the 300 bytes from 0x0200 on, not the whole memory as the other test does.
        QCOMPARE(hub->bootloader(6102)->flash().mid(0x0200, 300), code);

        hub->announce(0);
        QVERIFY2(program->waitForLog("numbered 1000 confirmed", 60000), program->log().constData());
        QVERIFY2(program->waitForLog("unit 1000 Gate V1.10", 60000), program->log().constData());
        QVERIFY(hub->production(1000).set);
        QCOMPARE(hub->production(1000).year, quint16(QDate::currentDate().year()));
        // The length 9 takes in the closing zero, so a longer name such as GATE10001 would not
        // pass.
        QVERIFY(hub->configuration(1000).startsWith(QByteArray("GATE1000\0", 9)));
        // The new gate's row is dragged onto the test bed's middle box.
        const QString w = tool;
        bool dragged = false;
        // Press, moves and release go out in one command. The drag starts with a short move off
        // the press point and ends with a small one over the box, with pauses so the program can
        // follow each step.
        desktop->xdotool({"mousemove", "--window", w,       "60",    "81",      "mousedown", "1",         "mousemove",
                          "--window",  w,          "90",    "95",    "sleep",   "0.3",       "mousemove", "--window",
                          w,           "590",      "140",   "sleep", "0.3",     "mousemove", "--window",  w,
                          "600",       "147",      "sleep", "0.3",   "mouseup", "1"},
                         &dragged);
        QVERIFY(dragged);
        // One drop on the middle box is expected to fill the back box as well and to leave the
        // front one at 0.
        QVERIFY2(program->waitForLog("test bed: back 1000 middle 1000 front 0", 30000), program->log().constData());
        desktop->grab(tool).save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/servicetool.png"));

        QVERIFY(desktop->clickIn(tool, QPoint(430, 360))); // "Exit"
        QVERIFY2(program->waitForLog("velmora.maintenance.service: closed", 30000), program->log().constData());
        // Leaving the tool switched the listed units off.
        QVERIFY(TestSupport::waitFor([&] { return hub->messagesOfType(3, 1000) > 0; }, 30000));
        // The program is ended only after the type 3 message has arrived, so its own shutdown
        // cannot be what sent it.
        QVERIFY2(program->end(60000), program->log().constData());
    }
};

VELMORA_TEST_MAIN(TestServiceToolE2E)
#include "tst_servicetool_e2e.moc"

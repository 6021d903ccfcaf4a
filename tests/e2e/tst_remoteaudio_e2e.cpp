#include "RealProgram.h"
#include "RemoteAudioSimulator.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Appversion.h"
#include "core/Regedit.h"
#include "platform/RegistryStore.h"

#include <QFile>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;
using remoteaudio::RemoteAudioSimulator;

constexpr int ArrivalJitterMs = 20;

// The real program on a virtual X display with the hub behind its first
// serial port and a remote-audio module behind its second, driven as a user
// drives it: "Remote Audio" is chosen on the setup screen's hub list, the
// programmer closes the hub link, Connect offers the port choice and the
// module's port is taken; the flash module is written on the default channel
// and the horn module on channel 4.
class TestRemoteAudioE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *hub = nullptr;
    RemoteAudioSimulator *module = nullptr;
    std::unique_ptr<RealProgram> program;
    QString failedWindow;

    // Opens the combo box under `at` in `window` and picks an entry with keys.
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

    // Waits for the module to have received `count` commands in all.
    bool waitForCommands(int count)
    {
        return TestSupport::waitFor([&] { return module->commands().size() >= count; }, 30000);
    }

    // The connection lamp's centre.
    QColor lampColour(const QString &window) const
    {
        const QImage shot = desktop->grab(window);
        return shot.isNull() ? QColor() : shot.pixelColor(358, 85);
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
        hub = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(hub->isOpen(), qPrintable(hub->errorString()));
        module = new RemoteAudioSimulator(this);
        QVERIFY2(module->isOpen(), qPrintable(module->errorString()));
    }

    void init()
    {
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Serial Port"), 201));
        // The first-run tour would lie over the setup screen this test clicks on.
        QVERIFY(RegistryWriteBool(QStringLiteral("Show Hints"), false));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !failedWindow.isEmpty())
            desktop->grab(failedWindow)
                .save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/remoteaudio_failed.png"));
        program.reset();
    }

    void bothModulesAreProgrammedFromTheSetupScreen()
    {
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, hub->devicePath() + QLatin1Char(':') + module->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "already running=OK\n"
                                                         "Centre ID and Password=Cancel\n"
                                                         "Message sent=OK\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.maintenance.remoteaudio.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: setup screen", 60000), program->log().constData());
        const QString setup = waitForWindow(QStringLiteral("Setup"));
        QVERIFY(!setup.isEmpty());

        // "Remote Audio" is the hub list's last entry.
        QStringList keys;
        for (int i = 0; i < 17; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        QVERIFY(pickFromList(setup, QPoint(60, 80), keys));
        const QString programmer = waitForWindow(
            QStringLiteral("Halvern Systems Remote Audio Configuration Application V") + GetVersionMajorMinor());
        QVERIFY2(!programmer.isEmpty(), program->log().constData());
        QVERIFY2(program->waitForLog("hub link closed", 30000), program->log().constData());
        QVERIFY(TestSupport::waitFor([&] { return lampColour(programmer) == QColor(Qt::red); }, 20000));

        QVERIFY(desktop->clickIn(programmer, QPoint(255, 85))); // Connect
        const QString ports = waitForWindow(QStringLiteral("Serial Port"));
        QVERIFY2(!ports.isEmpty(), "Connect offered no port choice");
        // The module's port is the last one listed.
        QVERIFY(pickFromList(ports, QPoint(120, 45), {QStringLiteral("End"), QStringLiteral("Return")}));
        QVERIFY(desktop->focus(ports));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(program->waitForLog("connected on port 202", 30000), program->log().constData());
        QVERIFY(TestSupport::waitFor([&] { return lampColour(programmer) == QColor(Qt::green); }, 20000));
        desktop->grab(programmer).save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/remoteaudio.png"));

        // Flash module, channel "1 (Default)".
        QVERIFY(desktop->clickIn(programmer, QPoint(275, 135)));
        QVERIFY2(waitForCommands(2), program->log().constData());
        QList<remoteaudio::Command> got = module->commands();
        QCOMPARE(got.at(0).text, QByteArray("@PRG_410EF42F"));
        QCOMPARE(got.at(1).text, QByteArray("@PRG_BURN_ROM"));
        // Times are taken on arrival, where the first command may be read a little late on a
        // busy machine; without the wait the two would be a millisecond apart.
        QVERIFY2(got.at(1).atMs - got.at(0).atMs >= 200 - ArrivalJitterMs,
                 qPrintable(QString::number(got.at(1).atMs - got.at(0).atMs)));
        QVERIFY(qAbs(module->storedFrequency() - 434.65) < 0.001);
        QVERIFY2(program->waitForLog("flash module set to channel 1", 30000), program->log().constData());

        // Horn module, channel "4": the horn listens 21.4 MHz below 456.
        QVERIFY(desktop->clickIn(programmer, QPoint(40, 177)));
        QVERIFY(desktop->clickIn(programmer, QPoint(275, 180)));
        QVERIFY2(waitForCommands(4), program->log().constData());
        got = module->commands();
        QCOMPARE(got.at(2).text, QByteArray("@PRG_410EE46E"));
        QCOMPARE(got.at(3).text, QByteArray("@PRG_BURN_ROM"));
        QVERIFY(got.at(3).atMs - got.at(2).atMs >= 200 - ArrivalJitterMs);
        QVERIFY(qAbs(module->storedFrequency() - 434.6) < 0.001);
        QVERIFY(module->rejected().isEmpty());
        QVERIFY2(program->waitForLog("horn module set to channel 4", 30000), program->log().constData());

        QVERIFY2(program->end(60000), program->log().constData());
    }
};

VELMORA_TEST_MAIN(TestRemoteAudioE2E)
#include "tst_remoteaudio_e2e.moc"

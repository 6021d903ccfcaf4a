/*
 * Runs the real program on a virtual display with a simulated unit, sends a close request to its
 * Setup window through a separate helper process, and checks that the program ends cleanly.
 * Settings are written and flushed before the start, and the dialog answers are handed over with
 * it, so no step needs the pointer.
 */
#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"

#include <QFile>
#include <QProcess>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

// The close request a window manager sends for Alt+F4 or a taskbar's Close
// (WM_DELETE_WINDOW) reaches the program's screen at once, before the user
// has moved the mouse: it asks whether to exit and, answered Yes, ends.
class TestCloseRequest : public QObject
{
    Q_OBJECT

    static bool requestClose(const VirtualDesktop &desktop, const QString &window)
    {
        QProcess tool;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set on the helper's environment alone; the test process keeps its own DISPLAY.
        env.insert(QStringLiteral("DISPLAY"), desktop.display());
        tool.setProcessEnvironment(env);
        tool.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/tools/requestclose"), {window});
        // A helper that cannot start, runs past 20 seconds, crashes or returns non-zero gives
        // false. The exit status is tested before the code, which means nothing after a crash.
        return tool.waitForFinished(20000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    }

  private slots:
    void closeRequestBeforeAnyPointerMovement()
    {
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        VirtualDesktop desktop;
        QVERIFY2(desktop.start(), "Xvfb gave no display");
        UnitSimulator sim(HubSimulator::Family24);
        QVERIFY2(sim.isOpen(), qPrintable(sim.errorString()));
        RegistryStore::instance().setLocation(QString());
        // The first-run tour would show over the setup screen.
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Show Hints"), 0));
        // The program is a separate process, so the setting has to be written out before it
        // starts.
        QVERIFY(RegistryStore::instance().flush());

        // Declared after the desktop and simulator, so it is destroyed first, while both still
        // exist.
        RealProgram program;
        QVERIFY(program.start(desktop, sim.devicePath(),
                              RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                        "Centre ID and Password=Cancel\n"
                                                        "Are you sure you want to exit?=Yes\n"),
                              QStringLiteral("velmora.startup.info=true")));
        QVERIFY2(program.waitForLog("velmora.startup: shown: setup screen", 60000), program.log().constData());
        QString setup;
        // The log line alone yields no window to address, so this polls until the lookup returns a
        // non-empty name for the request.
        QVERIFY(TestSupport::waitFor(
            [&] { return !(setup = desktop.windowNamed(QStringLiteral("Setup"))).isEmpty(); }, 30000));

        QVERIFY(requestClose(desktop, setup));
        QVERIFY2(TestSupport::waitFor([&] { return !program.isRunning(); }, 60000), program.log().constData());
        // Read only after the wait above, since QProcess has a valid exit status and code only
        // once the process has finished. A crash would also end the wait, and this check tells it
        // apart.
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
    }
};

VELMORA_TEST_MAIN(TestCloseRequest)
#include "tst_closerequest.moc"

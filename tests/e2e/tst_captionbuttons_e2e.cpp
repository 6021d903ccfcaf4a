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

// The Start Line window, opened from the setup screen's hub list of the real
// program, as a user presses its caption buttons one after the other:
// minimise, maximise, restore, close. After each press the program lives and
// answers the next one; the close brings the setup screen back.
class TestCaptionButtonsE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;

    // The caption buttons stand in a row from the window's right edge, 45
    // pixels wide with 5 between them: close, maximise, minimise.
    static QPoint captionButton(const QRect &window, int fromRight)
    {
        return QPoint(window.width() - 5 - 50 * fromRight - 23, 25);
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
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 1));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("RFID Layout"), 1));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Serial Port"), 201));
        // The first-run tour would lie over the setup screen.
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Show Hints"), 0));
        QVERIFY(RegistryStore::instance().flush());
    }

    void startLineCaptionButtons()
    {
        RealProgram program;
        QVERIFY(program.start(*desktop, sim->devicePath(),
                              RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                        "Centre ID and Password=Cancel\n"
                                                        "Are you sure you want to exit?=Yes\n")));
        QVERIFY2(program.waitForLog("shown: setup screen", 90000), program.log().constData());
        const QString setup = desktop->waitForWindow(QStringLiteral("Setup"));
        QVERIFY(!setup.isEmpty());
        QStringList keys{QStringLiteral("Home")};
        for (int i = 0; i < 9; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        QVERIFY(desktop->pickFromList(program.process().processId(), setup, QPoint(60, 80), keys));
        const QString startLine = desktop->waitForWindow(QStringLiteral("Start Line"));
        QVERIFY2(!startLine.isEmpty(), program.log().constData());
        QVERIFY(desktop->waitStill(startLine));
        const QRect first = desktop->geometryOf(startLine);
        const auto alive = [&] { return program.isRunning() && !desktop->windowNamed(QStringLiteral("Start Line")).isEmpty(); };

        // Minimise: there is no window manager here to take the window away.
        // The program takes the clicks in order, so the maximise below shows
        // that it lived through this one.
        QVERIFY(desktop->clickInFront(startLine, captionButton(first, 2)));

        // Maximise toggles between the whole screen and the bounds before.
        QVERIFY(desktop->clickInFront(startLine, captionButton(first, 1)));
        QRect second;
        QVERIFY2(TestSupport::waitFor([&] { return (second = desktop->geometryOf(startLine)) != first; }, 10000),
                 program.log().constData());
        QVERIFY(desktop->clickInFront(startLine, captionButton(second, 1)));
        QVERIFY2(TestSupport::waitFor([&] { return desktop->geometryOf(startLine) == first; }, 10000),
                 program.log().constData());
        QVERIFY2(alive(), program.log().constData());

        // Close: back on the setup screen.
        QVERIFY(desktop->clickInFront(startLine, captionButton(first, 0)));
        QVERIFY2(TestSupport::waitFor([&] { return desktop->windowNamed(QStringLiteral("Start Line")).isEmpty(); },
                                      10000),
                 program.log().constData());
        QVERIFY2(!desktop->waitForWindow(QStringLiteral("Setup"), 10000).isEmpty(), program.log().constData());
        QVERIFY2(program.isRunning(), program.log().constData());
        QVERIFY(program.end());
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
    }
};

VELMORA_TEST_MAIN(TestCaptionButtonsE2E)
#include "tst_captionbuttons_e2e.moc"

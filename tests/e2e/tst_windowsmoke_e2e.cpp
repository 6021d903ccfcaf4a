#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WidgetProbe.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"

#include <QFile>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

// Every window a user reaches from the setup screen: each entry of its hub
// list, and the race screen of each race type. In each, the caption buttons
// show uncovered, and pressing minimise, maximise, restore and close one after
// the other leaves the program alive and answering; the close takes the user
// back to the setup screen (the setup and race screens ask first whether to
// end the program, and are told no). Controls are found by their object names
// through the widget probe and pressed with the pointer, as a user does.
class TestWindowSmokeE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    RealProgram *program = nullptr;
    WidgetProbe probe;

    QString log() const { return program ? QString::fromLocal8Bit(program->log()) : QString(); }

    // The program lives and its user-interface thread answers the probe.
    bool answers() const
    {
        QList<ProbedWindow> list;
        return program && program->isRunning() && probe.windows(list, 10000);
    }

    bool startProgram()
    {
        delete program;
        program = new RealProgram(this);
        probe.addTo(*program);
        return program->start(*desktop, sim->devicePath(),
                              RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                        "Centre ID and Password=Cancel\n"
                                                        "Are you sure you want to exit?=Cancel\n"));
    }

    // The titles of the windows showing, for a failure's message.
    QString shown() const
    {
        QList<ProbedWindow> list;
        if (!probe.windows(list, 5000))
            return QStringLiteral("(no answer)");
        QStringList titles;
        for (const ProbedWindow &w : list)
            titles << QStringLiteral("\"%1\" at %2,%3 %4x%5")
                          .arg(w.title)
                          .arg(w.rect().x())
                          .arg(w.rect().y())
                          .arg(w.rect().width())
                          .arg(w.rect().height());
        return QStringLiteral("showing: ") + titles.join(QStringLiteral(", "));
    }

    static bool isSetup(const ProbedWindow &w) { return w.title == QLatin1String("Setup"); }

    bool waitForSetup(ProbedWindow &setup)
    {
        return probe.waitForWindow([](const ProbedWindow &w) { return isSetup(w); }, setup, 60000);
    }

    // Presses a control of the window by its object name: the pointer on its
    // middle, as a user clicks it.
    bool press(const ProbedWindow &window, const QString &name)
    {
        const int i = window.find(name);
        return i >= 0 && desktop->click(window.widgets[i].visible.center());
    }

    // The window titled `title` as it is now.
    bool current(const QString &title, ProbedWindow &out, int timeoutMs = 10000)
    {
        return probe.waitForWindow([&](const ProbedWindow &w) { return w.title == title; }, out, timeoutMs);
    }

    // What lies over the caption buttons `names` of a window, or empty.
    static QString covered(const ProbedWindow &window, const QStringList &names)
    {
        QStringList found;
        for (const QString &name : names) {
            const QStringList over = window.covering(window.find(name));
            if (!over.isEmpty())
                found << QStringLiteral("on \"%1\", %2 is covered by %3")
                             .arg(window.title, name, over.join(QStringLiteral(", ")));
        }
        return found.join(QLatin1Char('\n'));
    }
    static bool uncovered(const ProbedWindow &window, const QStringList &names)
    {
        return covered(window, names).isEmpty();
    }

    // The caption buttons of a window the program draws itself: a close
    // button, nothing over any of them, and minimise, maximise and restore
    // each taking effect. The close is left to the caller.
    void captionsOf(ProbedWindow &window)
    {
        const QString title = window.title;
        // A window with a system frame has the desktop's caption buttons; the
        // rest draw their own: a close button, and nothing lies over one of them.
        if (window.frameless) {
            QVERIFY2(window.find(QStringLiteral("ButtonClose")) >= 0,
                     qPrintable(QStringLiteral("\"%1\" has no button named ButtonClose").arg(title)));
            const bool minimises = window.find(QStringLiteral("ButtonMinimize")) >= 0;
            const bool maximises = window.find(QStringLiteral("ButtonMaximize")) >= 0;
            const QStringList captions{QStringLiteral("ButtonMinimize"), QStringLiteral("ButtonMaximize"),
                                       QStringLiteral("ButtonClose"), QStringLiteral("ButtonSettings"),
                                       QStringLiteral("ButtonHelp")};
            QVERIFY2(uncovered(window, captions), qPrintable(covered(window, captions)));

            // Minimise: the window is minimised (with no window manager here
            // it stays on the screen), then restored as the task bar does.
            if (minimises) {
                QVERIFY(press(window, QStringLiteral("ButtonMinimize")));
                QVERIFY2(TestSupport::waitFor([&] { return current(title, window, 2000) && window.minimised; }, 10000),
                         qPrintable(QStringLiteral("\"%1\" did not minimise, %2").arg(title, shown())));
                QVERIFY(probe.restoreAsDesktop(title));
                QVERIFY2(TestSupport::waitFor([&] { return current(title, window, 2000) && !window.minimised; }, 10000),
                         qPrintable(QStringLiteral("\"%1\" was not restored").arg(title)));
            }

            // Maximise, then restore: the window fills the screen by its own
            // bounds, or asks the desktop to (which this display, with no
            // window manager, does not carry out); then it comes back.
            if (maximises) {
                QVERIFY(current(title, window));
                const QRect before = window.rect();
                const bool wasMaximised = window.maximised;
                QVERIFY(press(window, QStringLiteral("ButtonMaximize")));
                QVERIFY2(TestSupport::waitFor(
                             [&] {
                                 return current(title, window, 2000) &&
                                        (window.rect() != before || window.maximised != wasMaximised);
                             },
                             10000),
                         qPrintable(QStringLiteral("\"%1\" did not maximise from %2,%3 %4x%5")
                                        .arg(title)
                                        .arg(before.x())
                                        .arg(before.y())
                                        .arg(before.width())
                                        .arg(before.height()) +
                                    shown()));
                // At the new size too.
                QVERIFY2(uncovered(window, captions), qPrintable(covered(window, captions)));
                QVERIFY(press(window, QStringLiteral("ButtonMaximize")));
                QVERIFY2(TestSupport::waitFor(
                             [&] {
                                 return current(title, window, 2000) && window.rect() == before &&
                                        window.maximised == wasMaximised;
                             },
                             10000),
                         qPrintable(QStringLiteral("\"%1\" did not restore").arg(title)));
                QVERIFY2(answers(), qPrintable(log()));
            }
        }
    }

    // Presses the close of a window (the desktop's for a framed window) and
    // waits until it has gone, the program still answering.
    void closeOf(const ProbedWindow &window)
    {
        const QString title = window.title;
        if (window.frameless)
            QVERIFY(press(window, QStringLiteral("ButtonClose")));
        else
            QVERIFY2(probe.closeAsDesktop(title), qPrintable(shown()));
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         QList<ProbedWindow> list;
                         return probe.windows(list, 2000) &&
                                std::none_of(list.cbegin(), list.cend(),
                                             [&](const ProbedWindow &w) { return w.title == title; });
                     },
                     10000),
                 qPrintable(QStringLiteral("\"%1\" still shows after its close, %2").arg(title, shown())));
    }

    // Presses a soft button of `window` that opens a window of its own: that
    // window gets the same treatment and closes back to `window`.
    void opensFrom(const ProbedWindow &window, const QString &button)
    {
        QList<ProbedWindow> before;
        QVERIFY(probe.windows(before));
        QVERIFY2(press(window, button), qPrintable(QStringLiteral("\"%1\" has no %2").arg(window.title, button)));
        const auto isNew = [&](const ProbedWindow &w) {
            return std::none_of(before.cbegin(), before.cend(),
                                [&](const ProbedWindow &b) { return b.title == w.title; });
        };
        ProbedWindow opened;
        QVERIFY2(probe.waitForWindow(isNew, opened, 30000),
                 qPrintable(QStringLiteral("%1 of \"%2\" opened no window, %3").arg(button, window.title, shown())));
        qInfo("%s of \"%s\" opens \"%s\"", qPrintable(button), qPrintable(window.title), qPrintable(opened.title));
        const QString id = desktop->waitForWindow(opened.title);
        QVERIFY(!id.isEmpty());
        QVERIFY(desktop->waitStill(id));
        QVERIFY(current(opened.title, opened));
        captionsOf(opened);
        if (QTest::currentTestFailed())
            return;
        closeOf(opened);
        if (QTest::currentTestFailed())
            return;
        ProbedWindow back;
        QVERIFY2(current(window.title, back), qPrintable(shown()));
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
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        RegistryStore::instance().setLocation(QString());
        // The program starts on the setup screen, its hub at the simulator.
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 1));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Serial Port"), 201));
        // The first-run tour would lie over the setup screen.
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Show Hints"), 0));
        QVERIFY(RegistryStore::instance().flush());
    }

    void init()
    {
        // A window that ended the program does not take the next rows with it.
        if (!program || !program->isRunning())
            QVERIFY2(startProgram(), "the program did not start");
    }

    void cleanup()
    {
        // A failed row leaves its window open: the next row starts afresh.
        if (QTest::currentTestFailed() && program) {
            program->keepLog(QStringLiteral("tst_windowsmoke_e2e-") + QString::fromLatin1(QTest::currentDataTag()));
            program->crash();
        }
    }

    void cleanupTestCase()
    {
        if (program && program->isRunning())
            QVERIFY(program->end());
    }

    void captionButtons_data()
    {
        // entry: the hub list's entry (-1: the setup screen itself); the six
        // race types (entries 0-5) are raced with Go Race. opens: how the
        // window's title begins. leaves: whether its close takes it away
        // (the setup and race screens ask first whether to end the program,
        // and stay). buttons: its soft buttons that open a window of their
        // own and need no hardware (the race screen's once, on two types).
        // presses: its controls that act in place and need no hardware.
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("opens");
        QTest::addColumn<bool>("leaves");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QStringList>("presses");
        const QString settings = QStringLiteral("ButtonSettings");
        const QString savedEvents = QStringLiteral("ButtonSavedEvents");
        struct Row
        {
            const char *tag;
            int entry;
            const char *opens;
            QStringList buttons;
            QStringList presses;
        };
        const Row rows[] = {
            {"Setup", -1, "Setup", {settings}},
            {"Sprints",
             0,
             "Velmora",
             {settings, QStringLiteral("ButtonSystemStartLine"), QStringLiteral("ButtonSystemMemberStatus"),
              QStringLiteral("ButtonSystemConsolidated"), QStringLiteral("ButtonSavedEventsNew")}},
            {"Pack", 1, "Velmora", {}, {QStringLiteral("ButtonRecalculatePlaces")}},
            {"RFID", 2, "Velmora", {QStringLiteral("ButtonSystemCheckinFinish")}},
            {"Checkpoint", 3, "Velmora", {}},
            {"Lanes", 4, "Velmora", {}},
            {"Split Sprints", 5, "Velmora", {}},
            {"Stadium", 6, "Stadium", {settings}},
            {"Acceleration", 7, "Acceleration - ", {}},
            {"Saved Events", 8, "Velmora Saved Events", {settings, QStringLiteral("ButtonPoints")}},
            {"Start Line",
             9,
             "Start Line",
             {settings},
             {QStringLiteral("RadioButtonFile"), QStringLiteral("RadioButtonWeb"), QStringLiteral("ButtonPopulate")}},
            {"Check In", 10, "Check In", {settings}},
            {"Check In Finish",
             11,
             "Check In",
             {},
             {QStringLiteral("ButtonChecked"), QStringLiteral("ButtonNotChecked"), QStringLiteral("ButtonChecked")}},
            {"Barcodes", 12, "Barcodes", {}},
            {"File Reader", 13, "File Reader", {settings, savedEvents}},
            {"KTB 201", 14, "KTB201D Reader", {settings, savedEvents}},
            {"KTB 301", 15, "KTB301D Reader", {}},
            {"Service", 16, "Cindora Service Application Lite V", {}},
            {"Remote Audio",
             17,
             "Halvern Systems Remote Audio Configuration Application V",
             {},
             {QStringLiteral("RadioChannel2"), QStringLiteral("RadioChannel1")}},
        };
        for (const Row &row : rows)
            QTest::newRow(row.tag) << row.entry << QString::fromLatin1(row.opens) << (row.entry >= 6) << row.buttons
                                   << row.presses;
    }

    void captionButtons()
    {
        QFETCH(int, entry);
        QFETCH(QString, opens);
        QFETCH(bool, leaves);
        QFETCH(QStringList, buttons);
        QFETCH(QStringList, presses);
        ProbedWindow setup;
        QVERIFY2(waitForSetup(setup), qPrintable(log()));

        // Open the window.
        ProbedWindow window = setup;
        if (entry >= 0) {
            const QString setupId = desktop->waitForWindow(QStringLiteral("Setup"));
            QVERIFY(!setupId.isEmpty());
            QStringList keys{QStringLiteral("Home")};
            for (int i = 0; i < entry; ++i)
                keys << QStringLiteral("Down");
            keys << QStringLiteral("Return");
            QVERIFY(desktop->pickFromList(program->process().processId(), setupId, QPoint(60, 80), keys));
            if (entry < 6) {
                QVERIFY2(waitForSetup(setup), qPrintable(log()));
                QVERIFY(press(setup, QStringLiteral("ButtonRace")));
            }
            QVERIFY2(
                probe.waitForWindow([&](const ProbedWindow &w) { return w.title.startsWith(opens); }, window, 30000),
                qPrintable(QStringLiteral("no \"%1\" window, %2").arg(opens, shown())));
        }
        const QString title = window.title;
        const QString id = desktop->waitForWindow(title);
        QVERIFY(!id.isEmpty());
        // Laid out and drawn before its buttons are judged.
        QVERIFY(desktop->waitStill(id));
        QVERIFY(current(title, window));

        // A window it opened over itself as it showed (a port's choice) is
        // closed first, with its own close button.
        QList<ProbedWindow> list;
        QVERIFY(probe.windows(list));
        for (const ProbedWindow &over : list) {
            if (over.title == title || isSetup(over))
                continue;
            const int close = over.find(QStringLiteral("ButtonClose"));
            QVERIFY2(close >= 0, qPrintable(QStringLiteral("\"%1\" has no button named ButtonClose").arg(over.title)));
            QVERIFY2(over.covering(close).isEmpty(), qPrintable(over.covering(close).join(QStringLiteral(", "))));
            QVERIFY(press(over, QStringLiteral("ButtonClose")));
            ProbedWindow still;
            QVERIFY2(TestSupport::waitFor([&] { return !current(over.title, still, 1000); }, 10000),
                     qPrintable(QStringLiteral("\"%1\" did not close").arg(over.title)));
        }
        QVERIFY2(current(title, window), qPrintable(shown()));

        captionsOf(window);
        if (QTest::currentTestFailed())
            return;

        // The controls that act in place: the window stays, the program answers.
        for (const QString &control : presses) {
            QVERIFY2(press(window, control), qPrintable(QStringLiteral("\"%1\" has no %2").arg(title, control)));
            QVERIFY2(answers(), qPrintable(log()));
            QVERIFY2(current(title, window), qPrintable(QStringLiteral("after %1, %2").arg(control, shown())));
        }

        // The soft buttons that open windows of their own.
        for (const QString &button : buttons) {
            opensFrom(window, button);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(current(title, window));
        }

        // Close.
        if (leaves) {
            closeOf(window);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(waitForSetup(setup),
                     qPrintable(QStringLiteral("no setup screen after \"%1\" closed, %2").arg(title, shown())));
        } else {
            // Told not to end the program, it stays.
            QVERIFY(press(window, QStringLiteral("ButtonClose")));
            QVERIFY2(answers(), qPrintable(log()));
            QVERIFY(current(title, window));
            if (entry >= 0) {
                // Back to the setup screen with the race screen's setup button.
                QVERIFY(press(window, QStringLiteral("ButtonSystemSetup")));
                QVERIFY2(waitForSetup(setup), qPrintable(log()));
            }
        }
        QVERIFY2(answers(), qPrintable(log()));
    }
};

VELMORA_TEST_MAIN(TestWindowSmokeE2E)
#include "tst_windowsmoke_e2e.moc"

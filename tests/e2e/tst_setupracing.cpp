/*
 * Starts the built program on its own X server with a simulated hub on its serial port, and checks
 * what leaving the setup screen does, once by Go Race and once by the close button. The X server,
 * the simulator and the answers file are made once and shared by both tests, while each test
 * starts a fresh program through start(). Clicks and keys go out through xdotool; results come
 * back through window searches, the program's error output, the registry store, files under the
 * test home and the messages the simulator received. Since simulator and files outlive a single
 * run, the tests count or reset what is already there before they act.
 */
#include "TestSupport.h"
#include "UnitSimulator.h"

#include "core/Appversion.h"
#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "radio/RadioMessageCodes.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

// The real program on a virtual X display with the setup screen as its
// first screen and the hub simulator behind its serial port, driven with
// xdotool as a user would: Pack is chosen on the hub list, Go Race logs the
// configuration, stops the races the hub still holds and shows the race
// screen; closing the setup screen switches the units off and ends the
// program.
class TestSetupRacing : public QObject
{
    Q_OBJECT
    QProcess xvfb;
    // Stays empty until a server is running; xdotool and the program are both given it, so they
    // work on the same screen.
    QString display;
    UnitSimulator *sim = nullptr;
    QString answersPath;

    static QString program() { return qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/src/velmora"); }

    // Runs one xdotool command to its end and returns its trimmed output. A command that cannot
    // start or takes over 20 seconds gives an empty string, the same as one that prints nothing,
    // so callers that poll read both as not there yet.
    QString tool(const QStringList &args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("xdotool"), args);
        if (!p.waitForFinished(20000))
            return QString();
        return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    }

    // The visible top-level window with exactly this title; empty until it shows.
    QString windowNamed(const QString &title) const
    {
        // xdotool takes the name as a regular expression, so the title is escaped and anchored at
        // both ends; otherwise a longer title containing it would match too.
        const QStringList ids =
            tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QStringLiteral("^%1$").arg(QRegularExpression::escape(title))})
                .split('\n', Qt::SkipEmptyParts);
        return ids.isEmpty() ? QString() : ids.last();
    }

    QRect geometryOf(const QString &window) const
    {
        // The output has one KEY=value pair per line, such as X=90 or WIDTH=1100. Moving an edge
        // keeps the size and setting a size keeps the corner, so the lines may come in any order.
        // With no output the rectangle keeps width 0, and the callers' width checks go on waiting.
        const QString out = tool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
        QRect r;
        for (const QString &line : out.split('\n')) {
            const QString value = line.section('=', 1);
            if (line.startsWith(QLatin1String("X=")))
                r.moveLeft(value.toInt());
            else if (line.startsWith(QLatin1String("Y=")))
                r.moveTop(value.toInt());
            else if (line.startsWith(QLatin1String("WIDTH=")))
                r.setWidth(value.toInt());
            else if (line.startsWith(QLatin1String("HEIGHT=")))
                r.setHeight(value.toInt());
        }
        return r;
    }

    // Takes screen coordinates, so callers add the window's top left corner to a place inside it.
    void click(const QPoint &at)
    {
        tool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y())});
        tool({QStringLiteral("click"), QStringLiteral("1")});
    }

    // Searches the whole test home and returns the first match, or an empty string, which the
    // tests also use to show that a file does not exist yet.
    static QString findFile(const QString &name)
    {
        QDirIterator it(TestSupport::homePath(), {name}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

    // Payloads in the order they were sent, from the start of the simulator's record; a caller
    // notes the size first and later skips that many.
    QList<QByteArray> raceStops() const
    {
        QList<QByteArray> out;
        for (const HubSimulator::Transmit &t : sim->transmits())
            if (t.message.type == MSG_RACE_STOP)
                out << t.message.payload;
        return out;
    }

  private slots:
    void initTestCase()
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("Xvfb and xdotool are needed (scripts/setup installs them)");
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        // The first number tried depends on the process id, so test processes running side by side
        // tend to begin apart: id 1234 gives 150 + 34 = 184. Numbers with a socket or lock file
        // are passed over.
        for (int n = 150 + int(QCoreApplication::applicationPid() % 50); n < 260; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            xvfb.start(server, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!xvfb.waitForStarted())
                continue;
            // The wait also ends when the server exits, for instance because another one took the
            // number first; the loop then goes on to the next number.
            QTRY_VERIFY_WITH_TIMEOUT(
                QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) || xvfb.state() != QProcess::Running, 20000);
            if (xvfb.state() == QProcess::Running) {
                display = QStringLiteral(":%1").arg(n);
                break;
            }
        }
        QVERIFY2(!display.isEmpty(), "no X display could be started");
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        answersPath = TestSupport::homePath() + QStringLiteral("/answers.txt");
        QFile f(answersPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("already running=OK\nCentre ID and Password=Cancel\nAre you sure you want to exit?=Yes\n");
    }

    void cleanupTestCase()
    {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
    }

  private:
    // One program run with the error output gathered so far. It lives on the test's stack, and
    // destroying a QProcess kills a process that is still running, so a test that returns early
    // does not leave the program behind.
    struct Run
    {
        QProcess process;
        QByteArray err;
    };

    void start(Run &run)
    {
        // The settings must be written and flushed before the process starts, because it reads
        // them from the store by itself.
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 1));
        // Put back to 0 so that the next entry on the hub list is a real change, which the Pack
        // test sees as 1.
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("RFID Layout"), 0));
        // The first-run tour would lie over the screen this test clicks on.
        QVERIFY(RegistryWriteBool(QStringLiteral("Show Hints"), false));
        QVERIFY(RegistryStore::instance().flush());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program needs real X windows for xdotool to find, whatever platform the test itself
        // runs on.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("VELMORA_SERIAL_PORTS"), sim->devicePath());
        env.insert(QStringLiteral("VELMORA_DIALOG_ANSWERS"), answersPath);
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("velmora.startup.info=true\nvelmora.setup.info=true"));
        run.process.setProcessEnvironment(env);
        // Output is added as it arrives; the QTRY waits run the event loop, which is what lets
        // this slot be called while a test is waiting.
        connect(&run.process, &QProcess::readyReadStandardError, this,
                [&run] { run.err += run.process.readAllStandardError(); });
        run.process.start(program(), {});
        QVERIFY(run.process.waitForStarted());
        // Start-up ends on the setup screen.
        QTRY_VERIFY_WITH_TIMEOUT(run.err.contains("velmora.startup: shown: setup screen"), 60000);
    }

    // A start device that reports in and is admitted.
    void admitStarter(int32_t serial)
    {
        // The simulator is shared between the tests, so the unit may exist already and is added
        // only once. Its version 117 appears as V1.17 in the configuration record.
        if (!sim->unit(serial))
            sim->addUnit(serial, UnitSimulator::StartDevice, "GUN " + QByteArray::number(serial), 117);
        sim->announce(serial);
        QTRY_VERIFY_WITH_TIMEOUT(sim->unit(serial)->claimed, 20000);
    }

  private slots:
    void packThenGoRace()
    {
        // Shown as V1.18 in the record's hub line.
        sim->setHubVersion(118);
        Run run;
        start(run);
        QString setup;
        QTRY_VERIFY_WITH_TIMEOUT(!(setup = windowNamed(QStringLiteral("Setup"))).isEmpty(), 30000);
        admitStarter(701);
        // The hub still holds a running race in both slots of the race screen
        // (the program reads them long before the list steps below are done).
        sim->sendMessage(-2, -1, MSG_RACE_START, QByteArray("\x00\x01", 2));
        // The length is given because the first byte is zero; without it the array would end there
        // and be empty.
        sim->sendMessage(-2, -1, MSG_RACE_START, QByteArray("\x00\x00", 2));
        const int stopsBefore = int(raceStops().size());

        // Pack on the hub list: open it and take the next entry.
        QRect window;
        QTRY_VERIFY_WITH_TIMEOUT((window = geometryOf(setup)).width() >= 1000, 20000);
        tool({QStringLiteral("windowactivate"), setup});
        // Counts the program's visible windows. A dropped-down list is a window of its own, so a
        // higher count shows that it is open and can take the keys.
        const auto shownWindows = [&] {
            return tool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                         QString::number(run.process.processId())})
                .split('\n', Qt::SkipEmptyParts)
                .size();
        };
        const qsizetype windowsBefore = shownWindows();
        click(window.topLeft() + QPoint(60, 80));
        QTRY_VERIFY_WITH_TIMEOUT(shownWindows() > windowsBefore, 20000); // the list dropped down
        tool({QStringLiteral("key"), QStringLiteral("Down")});
        tool({QStringLiteral("key"), QStringLiteral("Return")});
        // The lambda is evaluated again on each try, so the store is read afresh until the program
        // has written the new layout.
        QTRY_COMPARE_WITH_TIMEOUT(
            [] {
                RegistryStore::instance().setLocation(QString()); // read what the program wrote
                return RegistryStore::instance().readDWord(RegistryKeyPath(QStringLiteral("RFID")),
                                                           QStringLiteral("RFID Layout"));
            }(),
            1u, 20000);

        // Go Race, at the top right of the window.
        const QString logPath = findFile(QStringLiteral("unit_configuration.dat"));
        // No record may exist before Go Race, so the one found afterwards must come from this
        // click.
        QVERIFY(logPath.isEmpty());
        click(window.topLeft() + QPoint(window.width() - 40, 85));
        QTRY_VERIFY_WITH_TIMEOUT(run.err.contains("velmora.setup: shown: race screen"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(windowNamed(QStringLiteral("Setup")).isEmpty(), 20000);

        // The configuration record, appended in the centre's user-data folder.
        QString written;
        QTRY_VERIFY_WITH_TIMEOUT(!(written = findFile(QStringLiteral("unit_configuration.dat"))).isEmpty(), 10000);
        QFile log(written);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        const QRegularExpression head(QStringLiteral("^New race configured at \\d\\d/\\d\\d/\\d{4} "
                                                     "\\d\\d:\\d\\d:\\d\\d\\r\\n\\r\\n"));
        QVERIFY2(head.match(QString::fromLatin1(text)).hasMatch(), text.constData());
        // The heading carries the time, so only its form is checked above. The exact comparison
        // starts after the first blank line, whose four characters are skipped.
        const QByteArray rest = text.mid(text.indexOf("\r\n\r\n") + 4);
        const QByteArray expected = "Velmora V" + GetVersionMajorMinor().toLatin1() +
                                    "\r\n\r\n"
                                    "VI VeDa Reziza Ved V1.18 connected\r\n\r\n"
                                    "Gated start unit 1:\r\n"
                                    "  Unit ID:        GUN 701\r\n"
                                    "  Unit Version:   V1.17\r\n"
                                    "  Unit Serial:    701\r\n";
        QVERIFY2(rest.startsWith(expected), rest.constData());
        QVERIFY(rest.contains("\r\n\r\nUnit List:\r\nGUN 701: 701 Start Device  V1.17\r\n//" + QByteArray(75, '-') +
                              "\r\n"));
        QVERIFY(text.endsWith(QByteArray(75, '-') + "\r\n"));

        // The two Race Stops, next race first.
        const QList<QByteArray> stops = raceStops().mid(stopsBefore);
        // Only the first and last are compared, so repeated stops in between are allowed. The
        // payloads are those of the two Race Starts sent above.
        QVERIFY2(stops.size() >= 2, qPrintable(QString::number(stops.size())));
        QCOMPARE(stops.first(), QByteArray("\x00\x01", 2));
        QCOMPARE(stops.last(), QByteArray("\x00\x00", 2));

        // On Unix this sends SIGTERM; exit code 0 is expected, so the program has to shut itself
        // down in answer to it.
        run.process.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(run.process.state() == QProcess::NotRunning, 60000);
        QCOMPARE(run.process.exitCode(), 0);
    }

    void closingFromTheSetupScreenEndsTheProgram()
    {
        Run run;
        start(run);
        QString setup;
        QTRY_VERIFY_WITH_TIMEOUT(!(setup = windowNamed(QStringLiteral("Setup"))).isEmpty(), 30000);
        // The unit may be left over from the test before. Clearing claimed makes admitStarter wait
        // for an admission by this program, and clearing off lets the check at the end show that
        // this run switched the unit off. When the test runs alone there is no such unit yet.
        if (UnitSimulator::Unit *u = sim->unit(701)) {
            u->claimed = false;
            u->off = false;
        }
        admitStarter(701);
        // The activity log may hold entries from earlier runs, so the test compares counts; a
        // missing file counts as 0.
        auto closedCount = [this] {
            QFile activity(findFile(QStringLiteral("activity_log.dat")));
            return activity.open(QIODevice::ReadOnly) ? int(activity.readAll().count("Closed Velmora")) : 0;
        };
        const int closedBefore = closedCount();
        QRect window;
        QTRY_VERIFY_WITH_TIMEOUT((window = geometryOf(setup)).width() >= 1000, 20000);
        // The close button is the right-most system button.
        click(window.topLeft() + QPoint(window.width() - 35, 30));
        QTRY_VERIFY_WITH_TIMEOUT(run.process.state() == QProcess::NotRunning, 60000);
        // Checked first, because the exit code only has a meaning after a normal exit.
        QCOMPARE(run.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process.exitCode(), 0);
        // The shutdown message must have been sent to the unit, and the unit must have acted on
        // it.
        QVERIFY(sim->messagesOfType(MSG_SHUTDOWN, 701) >= 1);
        QVERIFY(sim->unit(701)->off);
        QCOMPARE(closedCount(), closedBefore + 1);
    }
};

VELMORA_TEST_MAIN(TestSetupRacing)
#include "tst_setupracing.moc"

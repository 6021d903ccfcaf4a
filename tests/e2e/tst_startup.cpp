/*
 * Each test prepares stored settings and an answers file, launches the built program as a child
 * process and judges it from outside: by its log on stderr, the messages the simulated hub
 * recorded, the settings it stored and the files it leaves. Log text collects in a Run while the
 * event loop turns, so the waits are QTRY macros that search that text. One simulator and one
 * settings store serve the whole class, so values outlive a test. Order therefore matters: the
 * first test leaves the port the second relies on, and tests that change a shared setting put it
 * back at their end.
 */
#include "TestSupport.h"
#include "UnitSimulator.h"

#include "core/Appversion.h"
#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "radio/RadioMessageCodes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

// The real program, headless, with its own home, its port list pointed at the
// hub simulator and scripted dialog answers: the start-up sequence as the
// splash shows it, the hub search, the Race Stops the hub receives, the
// recovery question, the screen it ends on, and the single-instance rule.
class TestStartup : public QObject
{
    Q_OBJECT
    UnitSimulator *sim = nullptr;
    QString answersPath;

    // With VELMORA_BUILD_DIR unset this becomes "/src/velmora", which the existence check in
    // initTestCase reports by path.
    static QString program() { return qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/src/velmora"); }

    QString recoveryFile() const
    {
        return TestSupport::homePath() + QStringLiteral("/Documents/Tallora/UserData/finish_recovery.dat");
    }

    // Truncating drops the answers of the test before. The two standing lines are always written,
    // because stop() fails a run that logged an unanswered dialog. Text in extra must end its own
    // lines.
    void writeAnswers(const QByteArray &extra = QByteArray())
    {
        QFile f(answersPath);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("already running=OK\nCentre ID and Password=Cancel\n" + extra);
    }

    // One launch of the program. The output handler made in start() holds a reference to this
    // object, so a Run has to stay in place while its process exists. stop() deletes the process
    // and nulls the pointer, which leaves the destructor nothing to do, while err stays readable
    // for the checks that follow.
    struct Run
    {
        QProcess *process = nullptr;
        QByteArray err;
        // A failed check leaves the program running; its output must not reach a run
        // that is gone.
        ~Run() { delete process; }
        QStringList steps() const
        {
            QStringList out;
            for (const QByteArray &line : err.split('\n')) {
                // The marker is 17 characters long, hence i + 17 below: "velmora.startup: step:
                // Startup Complete" yields "step: Startup Complete". Searching for it rather than
                // testing the line's start allows for a prefix in front.
                const int i = line.indexOf("velmora.startup: ");
                if (i >= 0)
                    out << QString::fromUtf8(line.mid(i + 17)).trimmed();
            }
            return out;
        }
    };

    void start(Run &run)
    {
        run.process = new QProcess(this);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELMORA_SERIAL_PORTS"), sim->devicePath());
        env.insert(QStringLiteral("VELMORA_DIALOG_ANSWERS"), answersPath);
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmora.startup.info=true"));
        run.process->setProcessEnvironment(env);
        // Connected before the launch, so that output is gathered from the first line on.
        connect(run.process, &QProcess::readyReadStandardError, this,
                [&run] { run.err += run.process->readAllStandardError(); });
        run.process->start(program(), {});
        // This proves only that the process exists. Callers wait for a log line before they rely
        // on anything it has done.
        QVERIFY(run.process->waitForStarted());
    }

    // Also takes a program that has already ended: the terminate is skipped and only the exit
    // checks and the clean-up remain.
    void stop(Run &run)
    {
        if (run.process->state() != QProcess::NotRunning) {
            run.process->terminate();
            QTRY_VERIFY_WITH_TIMEOUT(run.process->state() == QProcess::NotRunning, 30000);
        }
        // The terminate request has to lead to an orderly exit with code 0; a process killed by
        // the signal would count as a crash here.
        QCOMPARE(run.process->exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.process->exitCode(), 0);
        // Picks up what the handler has not yet read, before the process and its buffers are
        // deleted.
        run.err += run.process->readAllStandardError();
        QVERIFY2(!run.err.contains("unanswered dialog"), run.err.constData());
        delete run.process;
        run.process = nullptr;
    }

    // Runs the program until it has shown its first screen, then ends it.
    void runToFirstScreen(Run &run)
    {
        start(run);
        QTRY_VERIFY_WITH_TIMEOUT(run.err.contains("velmora.startup: shown:"), 60000);
        stop(run);
    }

    // Payloads in the order they were sent, counted since init() last cleared the simulator's log.
    QList<QByteArray> raceStops() const
    {
        QList<QByteArray> out;
        for (const HubSimulator::Transmit &t : sim->transmits())
            if (t.message.type == MSG_RACE_STOP)
                out << t.message.payload;
        return out;
    }

    // The expected payloads in sending order, two bytes each: (0,1), (0,0), (1,1), (1,0) and so on
    // to (5,1), (5,0). Six values of the first byte times two of the second give twelve.
    static QList<QByteArray> twelveStops()
    {
        QList<QByteArray> out;
        for (int n = 0; n <= 5; ++n) {
            for (char second : {char(1), char(0)}) {
                QByteArray p(2, '\0');
                p[0] = char(n);
                p[1] = second;
                out << p;
            }
        }
        return out;
    }

    static quint32 readRegistry(const QString &name, const QString &subKey = QString())
    {
        RegistryStore::instance().setLocation(QString()); // read what the program wrote
        return RegistryStore::instance().readDWord(RegistryKeyPath(subKey), name);
    }

    static void setRegistry(const QString &name, qint32 value, const QString &subKey = QString())
    {
        RegistryStore::instance().setLocation(QString()); // read what the program wrote
        QVERIFY(RegistryWriteInteger(subKey, name, value));
        // The program is another process, so the value has to leave this one's store before the
        // next launch.
        QVERIFY(RegistryStore::instance().flush());
    }

  private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        answersPath = TestSupport::homePath() + QStringLiteral("/answers.txt");
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
    }

    // Runs before every data row too, so neither race stops nor dialog answers carry over from one
    // row to the next.
    void init()
    {
        sim->clearLog();
        writeAnswers();
    }

    void firstStartSearchesAllPortsAndStopsTheHubsRaces()
    {
        // A remembered port that does not exist: the search of all ports finds the hub.
        setRegistry(QStringLiteral("Serial Port"), 150);
        Run run;
        runToFirstScreen(run);
        const QStringList expected{"step: Syncing web data",
                                   "step: Searching for VI VeDa Reziza Ved",
                                   "step: VI VeDa Reziza Ved found on port 201",
                                   "step: Checking recovery data...",
                                   "step: Startup Complete",
                                   "shown: setup screen"};
        QCOMPARE(run.steps(), expected);
        QCOMPARE(raceStops(), twelveStops());
        QCOMPARE(readRegistry(QStringLiteral("Serial Port")), 201u);
    }

    // Needs the 201 that the test before left in "Serial Port". When that port answers, no "found
    // on port" step is logged, so the recovery check comes third.
    void rememberedPortAnswersAtOnce()
    {
        // The port found last time is remembered. A stored race type outside
        // 0 to 6 is put back to 0 on the way.
        setRegistry(QStringLiteral("RFID Layout"), -1, QStringLiteral("RFID"));
        Run run;
        runToFirstScreen(run);
        const QStringList steps = run.steps();
        QCOMPARE(steps.mid(0, 3), (QStringList{"step: Syncing web data", "step: Searching for VI VeDa Reziza Ved",
                                               "step: Checking recovery data..."}));
        QVERIFY(!run.err.contains("found on port"));
        QCOMPARE(raceStops(), twelveStops());
        QCOMPARE(readRegistry(QStringLiteral("RFID Layout"), QStringLiteral("RFID")), 0u);
    }

    // Declining deletes the file, and "Show Pack Setup" then decides the screen. Recovering keeps
    // the file and leads to the race screen even with that setting on.
    void recoveryQuestion_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("showPackSetup");
        QTest::addColumn<bool>("fileStays");
        QTest::addColumn<QString>("screen");
        QTest::newRow("declined") << QByteArray("No") << true << false << "shown: setup screen";
        QTest::newRow("declined, race screen set") << QByteArray("No") << false << false << "shown: race screen";
        QTest::newRow("recovered") << QByteArray("Yes") << true << true << "shown: race screen";
    }

    void recoveryQuestion()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, showPackSetup);
        QFETCH(bool, fileStays);
        QFETCH(QString, screen);
        setRegistry(QStringLiteral("Show Pack Setup"), showPackSetup ? 1 : 0, QStringLiteral("RFID"));
        QDir().mkpath(QFileInfo(recoveryFile()).path());
        QFile f(recoveryFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("recovery\r\n");
        f.close();
        // Replaces the file init() wrote, keeping its standing answers.
        writeAnswers("Recovery data found=" + answer + "\n");

        Run run;
        runToFirstScreen(run);
        const QStringList steps = run.steps();
        QCOMPARE(steps.last(), screen);
        QCOMPARE(QFile::exists(recoveryFile()), fileStays);
        // A recovered start skips both the "Startup Complete" step and the race stops. The file is
        // removed afterwards, or the next start would ask the question again.
        if (fileStays) {
            QVERIFY(!steps.contains("step: Startup Complete"));
            QVERIFY(raceStops().isEmpty());
            QFile::remove(recoveryFile());
        } else {
            QVERIFY(steps.contains("step: Startup Complete"));
            QCOMPARE(raceStops(), twelveStops());
        }
        // unitsAreSwitchedOffAtExit waits for the setup screen, so the setting must be on again.
        setRegistry(QStringLiteral("Show Pack Setup"), 1, QStringLiteral("RFID"));
    }

    void secondInstance_data()
    {
        QTest::addColumn<bool>("reserved");
        QTest::newRow("refused") << true;
        QTest::newRow("side by side") << false;
    }

    void secondInstance()
    {
        QFETCH(bool, reserved);
        setRegistry(QStringLiteral("Reserved - Do Not Change"), reserved ? 1 : 0);
        Run first;
        start(first);
        // The second copy must meet one that is fully up, not one still starting.
        QTRY_VERIFY_WITH_TIMEOUT(first.err.contains("velmora.startup: shown:"), 60000);

        Run second;
        start(second);
        if (reserved) {
            // It ends by itself without starting up.
            QTRY_VERIFY_WITH_TIMEOUT(second.process->state() == QProcess::NotRunning, 30000);
            stop(second);
            QVERIFY(second.steps().isEmpty());
        } else {
            // Reaching the first step is enough: both copies are given the same simulated port, so
            // the second is not expected to find the hub.
            QTRY_VERIFY_WITH_TIMEOUT(second.err.contains("velmora.startup: step: Syncing web data"), 30000);
            QCOMPARE(second.process->state(), QProcess::Running);
            stop(second);
        }
        stop(first);
        setRegistry(QStringLiteral("Reserved - Do Not Change"), 1);
    }

    void unitsAreSwitchedOffAtExit_data()
    {
        QTest::addColumn<bool>("sleeper");
        QTest::newRow("all answer") << false;
        QTest::newRow("one keeps reporting asleep") << true;
    }

    void unitsAreSwitchedOffAtExit()
    {
        QFETCH(bool, sleeper);
        Run run;
        start(run);
        QTRY_VERIFY_WITH_TIMEOUT(run.err.contains("velmora.startup: shown: setup screen"), 60000);
        // The simulator is shared by both rows, so each uses serials of its own: 401 to 403, then
        // 411 to 413.
        const int base = sleeper ? 410 : 400;
        const QList<int32_t> units{base + 1, base + 2, base + 3};
        sim->addUnit(units[0], UnitSimulator::Gate, "GATE A");
        sim->addUnit(units[1], UnitSimulator::Gate, "GATE B");
        sim->addUnit(units[2], UnitSimulator::StartDevice, "GUN A");
        for (int32_t serial : units) {
            sim->announce(serial);
            QTRY_VERIFY_WITH_TIMEOUT(sim->unit(serial)->claimed, 20000);
        }
        QTimer sleepy;
        if (sleeper) {
            // Repeated every 500 ms so that the unit goes on reporting asleep while the program
            // shuts down; the direct call below saves waiting for the first tick.
            connect(&sleepy, &QTimer::timeout, this, [&] { sim->reportSleeping(units[2]); });
            sleepy.start(500);
            sim->reportSleeping(units[2]);
            // The program has taken in the report once it answers it.
            QTRY_VERIFY_WITH_TIMEOUT(sim->messagesOfType(MSG_SLEEPING_RECEIVED, units[2]) >= 1, 20000);
        }
        // Ended here rather than through stop(), which allows 30 s: switching units off gets 60 s.
        // The stop() at the end then only checks the exit and cleans up.
        run.process->terminate();
        QTRY_VERIFY_WITH_TIMEOUT(run.process->state() == QProcess::NotRunning, 60000);
        sleepy.stop();
        // With a sleeper only the first two units must have been switched off; the third is
        // checked below to have been sent no shutdown.
        for (int32_t serial : units.mid(0, sleeper ? 2 : 3)) {
            QVERIFY2(sim->messagesOfType(MSG_SHUTDOWN, serial) >= 1, qPrintable(QString::number(serial)));
            QVERIFY(sim->unit(serial)->off);
        }
        if (sleeper)
            QCOMPARE(sim->messagesOfType(MSG_SHUTDOWN, units[2]), 0);
        stop(run);
    }
};

VELMORA_TEST_MAIN(TestStartup)
#include "tst_startup.moc"

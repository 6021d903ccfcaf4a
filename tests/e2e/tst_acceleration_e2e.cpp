#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "radio/RadioMessageCodes.h"
#include "rfid/Accelerationfile.h"

#include <QDirIterator>
#include <QFile>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

// The real program on a virtual X display with the hub and four gates behind
// its serial port, driven as a user drives it: "Acceleration" is chosen on
// the setup screen's hub list; the gates announce themselves and take the
// two gate positions of checkpoints 1 and 2; the screen enters them into the
// race and synchronises their clocks and the hub's. A runner crossing
// checkpoint 1 starts the race (running start, the hub told the start time),
// the crossing of checkpoint 2 completes it, and the race saves itself into
// the day file and its backup, which are read back. The close button then
// switches every gate off and the setup screen returns.
class TestAccelerationE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *hub = nullptr;
    std::unique_ptr<RealProgram> program;
    QString failedWindow;
    static constexpr qint32 FirstGate = 3101;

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

    static QString findFile(const QString &name)
    {
        QDirIterator it(TestSupport::homePath(), {name}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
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
        for (qint32 serial = FirstGate; serial < FirstGate + 4; ++serial)
            hub->addUnit(serial, UnitSimulator::Gate, "Gate");

        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 1));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("RFID Layout"), 0));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryWriteBool(QStringLiteral("Show Hints"), false));
        QVERIFY(RegistryWriteBool(QStringLiteral("Running Start"), true));
        QVERIFY(RegistryWriteBool(QStringLiteral("Acceleration Auto Finish"), true));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Acceleration Checkpoints"), 2));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !failedWindow.isEmpty())
            desktop->grab(failedWindow)
                .save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/acceleration_failed.png"));
        program.reset();
    }

    void runningStartRaceIsSavedAndReadBack()
    {
        program = std::make_unique<RealProgram>();
        const QString exported = TestSupport::homePath() + QStringLiteral("/acceleration.csv");
        QVERIFY(program->start(
            *desktop, hub->devicePath(),
            RealProgram::writeAnswers(QStringLiteral("answers.txt"), "already running=OK\n"
                                                                     "Centre ID and Password=Cancel\n"
                                                                     "Are you sure you want to exit?=Yes\n"
                                                                     "Export Acceleration Races=" +
                                                                         exported.toLocal8Bit() +
                                                                         "\n"
                                                                         "Saved 1 race to=OK\n"),
            QStringLiteral("velmora.startup.info=true\nvelmora.rfid.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: setup screen", 60000), program->log().constData());
        const QString setup = waitForWindow(QStringLiteral("Setup"));
        QVERIFY(!setup.isEmpty());

        // "Acceleration" is entry 7 of the hub list.
        QStringList keys;
        for (int i = 0; i < 7; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        QVERIFY(pickFromList(setup, QPoint(60, 80), keys));
        const QString screen = waitForWindow(QStringLiteral("Acceleration - Race-000"));
        QVERIFY2(!screen.isEmpty(), program->log().constData());

        // The gates call until the screen takes them, in order: checkpoint 1's
        // end-lane gate and lane gate, then checkpoint 2's.
        for (qint32 serial = FirstGate; serial < FirstGate + 4; ++serial) {
            bool claimed = false;
            for (int call = 0; call < 10 && !claimed; ++call) {
                hub->announce(serial);
                claimed = TestSupport::waitFor([&] { return hub->unit(serial)->claimed; }, 2000);
            }
            QVERIFY2(claimed, qPrintable(QStringLiteral("gate %1 not taken in").arg(serial)));
        }
        // Entered into the race, clocks synchronised: Armed.
        QVERIFY2(program->waitForLog("velmora.rfid: acceleration state 2", 60000), program->log().constData());
        for (qint32 serial = FirstGate; serial < FirstGate + 4; ++serial)
            QVERIFY(hub->unit(serial)->inRace);

        // The runner crosses checkpoint 1: the race starts at that moment and
        // the hub is told the start on its own clock.
        const int hubStarts = hub->messagesOfType(MSG_RACE_START, -2);
        hub->trigger(FirstGate + 1, hub->unitClock(FirstGate + 1));
        QVERIFY2(program->waitForLog("velmora.rfid: acceleration race started", 30000), program->log().constData());
        QVERIFY(hub->messagesOfType(MSG_RACE_START, -2) > hubStarts);
        const HubSimulator::Transmit start = [&] {
            HubSimulator::Transmit last;
            for (const HubSimulator::Transmit &t : hub->transmits())
                if (t.message.valid && t.message.type == MSG_RACE_START && t.message.destination == -2)
                    last = t;
            return last;
        }();
        QCOMPARE(start.message.payload.size(), 6); // two bytes and the start time

        // Checkpoint 2 at 2.345 s of the hub's race time: taken as 2.35 s.
        const int acks = hub->messagesOfType(MSG_TRIGGER_RECEIVED, FirstGate + 3);
        hub->trigger(FirstGate + 3, 2345);
        QVERIFY(TestSupport::waitFor([&] { return hub->messagesOfType(MSG_TRIGGER_RECEIVED, FirstGate + 3) > acks; },
                                     20000));
        QVERIFY2(program->waitForLog("velmora.rfid: acceleration race saved Race-000", 30000),
                 program->log().constData());
        QVERIFY(!waitForWindow(QStringLiteral("Acceleration - Race-001")).isEmpty());
        // The screen as the user sees it after the race, kept beside the build.
        desktop->grab(waitForWindow(QStringLiteral("Acceleration - Race-001")))
            .save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/acceleration.png"));

        const QList<s_acceleration_file> day =
            TAccelerationFile::ReadRecords(findFile(QStringLiteral("HV_Acceleration_Race_Data.kdc")));
        QCOMPARE(day.size(), 1);
        QVERIFY(day[0].line[1][1].startsWith(QStringLiteral("Race-000 - ")));
        QCOMPARE(day[0].line[10][8], QString()); // the start line gives no time
        QCOMPARE(day[0].line[10][9], QStringLiteral("00:02.35"));
        QCOMPARE(day[0].line[11][9], QString());
        QCOMPARE(day[0].line[9][9], QStringLiteral("10.00"));
        const QList<s_acceleration_file> backup =
            TAccelerationFile::ReadRecords(findFile(QStringLiteral("HV_Acceleration_Race-000.kdc")));
        QCOMPARE(backup.size(), 1);
        QCOMPARE(backup[0].line[0][1], QStringLiteral("Sv1"));
        QCOMPARE(backup[0].line[10][9], QStringLiteral("00:02.35"));

        // Export: the day's races as a table of time, split, distance and speed.
        const QString next = waitForWindow(QStringLiteral("Acceleration - Race-001"));
        QVERIFY(desktop->clickIn(next, QPoint(210, 80)));
        // The file can show before its rows are in it: wait for the row.
        QByteArray table;
        const bool whole = TestSupport::waitFor(
            [&] {
                table = TestSupport::readFile(exported);
                return table.contains("\r\nRace-000,1,,,,,,,02.35,02.35,10.00,4.26,");
            },
            30000);
        QVERIFY2(whole, table.isEmpty() ? program->log().constData() : table.constData());
        QVERIFY2(table.startsWith("Spurtora Data\r\n"), table.constData());

        // Closing switches every gate off, then the setup screen is back.
        const QRect area = desktop->geometryOf(next);
        QVERIFY(desktop->clickIn(next, QPoint(area.width() - 25, 25)));
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         for (qint32 serial = FirstGate; serial < FirstGate + 4; ++serial)
                             if (!hub->unit(serial)->off)
                                 return false;
                         return true;
                     },
                     30000),
                 program->log().constData());
        QVERIFY2(program->waitForLog("velmora.rfid: acceleration units turned off", 30000), program->log().constData());
        QVERIFY(!waitForWindow(QStringLiteral("Setup")).isEmpty());
        QVERIFY(program->end());
    }
};

VELMORA_TEST_MAIN(TestAccelerationE2E)
#include "tst_acceleration_e2e.moc"

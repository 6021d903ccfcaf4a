#include "RealProgram.h"
#include "TestSupport.h"
#include "TimingBoxSimulator.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WidgetProbe.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "racescreen/CSVGated.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

// The real program on a virtual X display with the hub behind its first
// serial port and a timing box behind its second, driven as a user drives
// it: KTB 201 or KTB 301 is chosen on the setup screen's hub list, the reader
// closes the hub link, Connect offers the port choice and the box's port is
// taken; the box sends damaged input and a race; the race lands in the day's
// gated race file and opens in the historical gated race screen, where the
// user names the runner of a lane.
class TestTimingBoxE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *hub = nullptr;
    timingbox::TimingBoxSimulator *box = nullptr;
    std::unique_ptr<RealProgram> program;
    WidgetProbe probe;
    std::unique_ptr<QTemporaryDir> freshHome;
    QString failedWindow;

    static QString dayFile(const QString &model)
    {
        QDirIterator it(TestSupport::homePath(), {QStringLiteral("HV_%1_Race_Data.kdc").arg(model)}, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }
    static QByteArray dayFileBytes(const QString &model)
    {
        QFile f(dayFile(model));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Opens the combo box under `at` in `window` and picks an entry with keys.
    bool pickFromList(const QString &window, const QPoint &at, const QStringList &keys)
    {
        return desktop->pickFromList(program->process().processId(), window, at, keys);
    }

    // Picks entry `entry` of the setup screen's list: the model's reader
    // window, or empty.
    QString openReader(int entry, const QString &model)
    {
        const QString setup = waitForWindow(QStringLiteral("Setup"));
        QStringList keys(entry, QStringLiteral("Down"));
        keys << QStringLiteral("Return");
        if (setup.isEmpty() || !pickFromList(setup, QPoint(60, 80), keys))
            return QString();
        return waitForWindow(model + QStringLiteral(" Reader"));
    }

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
        QVERIFY2(WidgetProbe::cannotRun().isEmpty(), qPrintable(WidgetProbe::cannotRun()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        hub = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(hub->isOpen(), qPrintable(hub->errorString()));
        box = new timingbox::TimingBoxSimulator(this);
        QVERIFY2(box->isOpen(), qPrintable(box->errorString()));
    }

    void init()
    {
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 1));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("RFID Layout"), 0));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Serial Port"), 201));
        // The first-run tour would lie over the setup screen this test clicks on.
        QVERIFY(RegistryWriteBool(QStringLiteral("Show Hints"), false));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !failedWindow.isEmpty())
            desktop->grab(failedWindow)
                .save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/timingbox_failed.png"));
        if (QTest::currentTestFailed() && program)
            program->keepLog(QStringLiteral("timingbox_failed"));
        program.reset();
        freshHome.reset();
    }

    void aBoxRaceIsStoredAndEditedInTheGatedRaceScreen_data()
    {
        QTest::addColumn<int>("entry"); // on the hub list
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("damaged");
        QTest::addColumn<QByteArray>("race");
        QTest::addColumn<int>("bytesPerSecond");
        QTest::addColumn<QByteArray>("dropLog");

        // A printout with a byte out of place, then a good one, at 1200 baud.
        timingbox::Printout printout;
        printout.raceNumber = "007";
        printout.results = {{1, 0, 12, 35, 3}, {2, 1, 0, 0, 1}};
        QByteArray damaged = timingbox::PrintoutBytes(printout);
        damaged.replace(" 2)  ", " 2)- ");
        QTest::newRow("201D") << 14 << "KTB201D" << damaged << timingbox::PrintoutBytes(printout) << 120
                              << QByteArray("printout dropped: unexpected byte in a result line");

        // A record cut short, a split race (not stored), then a lane race.
        timingbox::Record split;
        split.mode = "SPLIT";
        timingbox::Record lane;
        lane.raceNumber = "007";
        lane.lanes = {{"1", "0:12.345", "L3"}, {"2", "0:59.999", "L1"}, {"*", "0:30.000", "L1"}};
        QTest::newRow("301D") << 15 << "KTB301D"
                              << QByteArray("10:30:00,13/12/26,6,LANE,\r\n") + timingbox::RecordBytes(split)
                              << timingbox::RecordBytes(lane) << 5760 << QByteArray("record dropped: only 4 fields");
    }
    void aBoxRaceIsStoredAndEditedInTheGatedRaceScreen()
    {
        QFETCH(int, entry);
        QFETCH(QString, model);
        QFETCH(QByteArray, damaged);
        QFETCH(QByteArray, race);
        QFETCH(int, bytesPerSecond);
        QFETCH(QByteArray, dropLog);
        program = std::make_unique<RealProgram>();
        probe.addTo(*program);
        QVERIFY(program->start(*desktop, hub->devicePath() + QLatin1Char(':') + box->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "already running=OK\n"
                                                         "Centre ID and Password=Cancel\n"
                                                         "Wrong data stream format=OK\n"
                                                         "not a known member=Yes\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.external.*.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: setup screen", 60000), program->log().constData());

        const QString reader = openReader(entry, model);
        QVERIFY2(!reader.isEmpty(), program->log().constData());
        // Opening it closes the hub link; Connect then offers the port choice.
        QVERIFY2(program->waitForLog(model.toLatin1() + " disconnected", 30000), program->log().constData());
        const QRect area = desktop->geometryOf(reader);
        QVERIFY(desktop->clickIn(reader, QPoint(80, area.height() - 40)));
        const QString ports = waitForWindow(QStringLiteral("Serial Port"));
        QVERIFY2(!ports.isEmpty(), "Connect offered no port choice");
        // The box's port is the last one listed.
        QVERIFY(pickFromList(ports, QPoint(120, 45), {QStringLiteral("End"), QStringLiteral("Return")}));
        QVERIFY(desktop->focus(ports));
        QVERIFY(probe.waitForKeyFocus(QStringLiteral("Serial Port")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(program->waitForLog(model.toLatin1() + " connected on port 202", 30000), program->log().constData());

        box->send(damaged, bytesPerSecond);
        box->send(race, bytesPerSecond);
        QVERIFY2(program->waitForLog(model.toLatin1() + " race appended", 60000), program->log().constData());
        QVERIFY2(program->log().contains(dropLog), program->log().constData());
        QCOMPARE(box->received(), QByteArray()); // the box only talks: nothing goes to it

        ThvGatedFile stored;
        QVERIFY(stored.LoadRaceFile(dayFile(model)));
        QCOMPARE(stored.raceCount, 1);
        const s_csv_gated &got = stored.races.first();
        QCOMPARE(got.line[1][1], QStringLiteral("007"));
        QCOMPARE(got.line[4][1], QStringLiteral("Heat"));
        const s_csv_gated_row &l1 = got.line[GATED_HEAD_LINE + 1];
        const s_csv_gated_row &l3 = got.line[GATED_HEAD_LINE + 3];
        QCOMPARE(l3[GATED_TIME], QStringLiteral("00:00:12.35"));
        QCOMPARE(l3[GATED_PLACE], QStringLiteral("1"));
        QCOMPARE(l1[GATED_TIME], QStringLiteral("00:01:00.00"));
        QCOMPARE(l1[GATED_PLACE], QStringLiteral("2"));
        if (model == QLatin1String("KTB301D"))
            QCOMPARE(l1[GATED_TIME2], QStringLiteral("00:00:30.00"));

        // The historical gated race screen shows the race with the first
        // timed lane's athlete cell open: the user names the runner.
        const QString gated = waitForWindow(QStringLiteral("Historical Gated Race Data"));
        QVERIFY2(!gated.isEmpty(), program->log().constData());
        QVERIFY(desktop->focus(gated));
        QVERIFY2(probe.waitForKeyFocus(QStringLiteral("Historical Gated Race Data"), QStringLiteral("QLineEdit")),
                 program->log().constData());
        QVERIFY(desktop->type(QStringLiteral("Jane Runner")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(TestSupport::waitFor([&] { return dayFileBytes(model).contains("Jane Runner"); }, 30000),
                 dayFileBytes(model).constData());
        QVERIFY(stored.LoadRaceFile(dayFile(model)));
        QCOMPARE(stored.raceCount, 1);
        QCOMPARE(stored.races.first().line[GATED_HEAD_LINE + 1][GATED_NAME], QStringLiteral("Jane Runner"));

        // A terminate signal ends the program as a close does, without asking
        // for feedback: no window waits on a person.
        bool feedbackShown = false;
        QVERIFY2(program->endWatching(*desktop, QStringLiteral("Feedback"), feedbackShown), program->log().constData());
        QVERIFY(!feedbackShown);
        QCOMPARE(program->process().exitCode(), 0);
    }

    // A first run with nothing remembered and no hub: the reader offers the
    // port choice at once, it opens on another port, the user takes the
    // box's port and Done; the first race the box prints lands in the day's
    // file, and the lamp and the Connect button tell the real state.
    void theFirstConnectionTakesTheFirstRace_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("race");
        QTest::addColumn<int>("bytesPerSecond");
        timingbox::Printout printout;
        printout.raceNumber = "001";
        printout.results = {{1, 0, 12, 35, 3}, {2, 1, 0, 0, 1}};
        QTest::newRow("201D") << 14 << "KTB201D" << timingbox::PrintoutBytes(printout) << 120;
        timingbox::Record lane;
        lane.raceNumber = "001";
        lane.lanes = {{"1", "0:12.345", "L3"}, {"2", "0:59.999", "L1"}};
        QTest::newRow("301D") << 15 << "KTB301D" << timingbox::RecordBytes(lane) << 5760;
    }
    void theFirstConnectionTakesTheFirstRace()
    {
        QFETCH(int, entry);
        QFETCH(QString, model);
        QFETCH(QByteArray, race);
        QFETCH(int, bytesPerSecond);
        freshHome = std::make_unique<QTemporaryDir>();
        QTemporaryDir &home = *freshHome;
        QVERIFY(home.isValid());
        QVERIFY(RealProgram::writeSettingsOf(home.path(), [] {
            return RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 1) &&
                   RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("RFID Layout"), 0) &&
                   RegistryWriteBool(QStringLiteral("Show Hints"), false);
        }));
        program = std::make_unique<RealProgram>();
        probe.addTo(*program);
        program->setHome(home.path());
        QVERIFY(program->start(*desktop, box->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers-first.txt"),
                                                         "already running=OK\n"
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.external.*.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: setup screen", 90000), program->log().constData());
        const QString reader = openReader(entry, model);
        QVERIFY2(!reader.isEmpty(), program->log().constData());

        // Nothing is connected: the port choice comes at once; the box's
        // port is the last one listed.
        const QString ports = waitForWindow(QStringLiteral("Serial Port"));
        QVERIFY2(!ports.isEmpty(), program->log().constData());
        QVERIFY(pickFromList(ports, QPoint(120, 45), {QStringLiteral("End"), QStringLiteral("Return")}));
        QVERIFY(desktop->focus(ports));
        QVERIFY(probe.waitForKeyFocus(QStringLiteral("Serial Port")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(program->waitForLog(model.toLatin1() + " connected on port 201", 30000), program->log().constData());

        box->send(race, bytesPerSecond);
        QVERIFY2(program->waitForLog(model.toLatin1() + " race appended", 60000), program->log().constData());
        const QString file = QDirIterator(home.path(), {QStringLiteral("HV_%1_Race_Data.kdc").arg(model)}, QDir::Files,
                                          QDirIterator::Subdirectories)
                                 .next();
        ThvGatedFile stored;
        QVERIFY(stored.LoadRaceFile(file));
        QCOMPARE(stored.raceCount, 1);
        QCOMPARE(stored.races.first().line[1][1], QStringLiteral("001"));
        QCOMPARE(stored.races.first().line[GATED_HEAD_LINE + 3][GATED_TIME], QStringLiteral("00:00:12.35"));
    }
};

VELMORA_TEST_MAIN(TestTimingBoxE2E)
#include "tst_timingbox_e2e.moc"

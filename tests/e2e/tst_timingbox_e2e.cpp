#include "RealProgram.h"
#include "TestSupport.h"
#include "TimingBoxSimulator.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "racefiles/CSVGated.h"

#include <QDirIterator>
#include <QFile>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

// The real program on a virtual X display with the hub behind its first
// serial port and a 301D timing box behind its second, driven as a user
// drives it: KTB 301 is chosen on the setup screen's hub list, the reader
// closes the hub link, Connect offers the port choice and the box's port is
// taken; the box sends a short record, a split race and a lane race; the
// lane race lands in the day's gated race file and opens in the historical
// gated race screen, where the user names the runner of a lane.
class TestTimingBoxE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *hub = nullptr;
    timingbox::TimingBoxSimulator *box = nullptr;
    std::unique_ptr<RealProgram> program;
    QString failedWindow;

    static QString dayFile()
    {
        QDirIterator it(TestSupport::homePath(), {QStringLiteral("HV_KTB301D_Race_Data.kdc")}, QDir::Files,
                        QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }
    static QByteArray dayFileBytes()
    {
        QFile f(dayFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Visible windows of the program (a combo box's open list is one).
    int programWindows() const
    {
        const QString out =
            desktop->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                              QString::number(program->process().processId())});
        return int(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    }

    // Opens the combo box under `at` in `window` and picks an entry with keys.
    bool pickFromList(const QString &window, const QPoint &at, const QStringList &keys)
    {
        const int before = programWindows();
        if (!desktop->clickIn(window, at))
            return false;
        if (!TestSupport::waitFor([&] { return programWindows() > before; }, 20000))
            return false;
        for (const QString &k : keys)
            desktop->key(k);
        return TestSupport::waitFor([&] { return programWindows() == before; }, 20000);
    }

    QString waitForWindow(const QString &title, int timeoutMs = 30000)
    {
        QString id;
        TestSupport::waitFor([&] { return !(id = desktop->windowNamed(title)).isEmpty(); }, timeoutMs);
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
        hub = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(hub->isOpen(), qPrintable(hub->errorString()));
        box = new timingbox::TimingBoxSimulator(this);
        QVERIFY2(box->isOpen(), qPrintable(box->errorString()));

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
        program.reset();
    }

    void a301DRaceIsStoredAndEditedInTheGatedRaceScreen()
    {
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, hub->devicePath() + QLatin1Char(':') + box->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "already running=OK\n"
                                                         "Centre ID and Password=Cancel\n"
                                                         "Wrong data stream format=OK\n"
                                                         "not a known member=Yes\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.external.*.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: setup screen", 60000), program->log().constData());
        const QString setup = waitForWindow(QStringLiteral("Setup"));
        QVERIFY(!setup.isEmpty());

        // KTB 301, the 16th entry of the hub list.
        QStringList keys;
        for (int i = 0; i < 15; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        QVERIFY(pickFromList(setup, QPoint(60, 80), keys));
        const QString reader = waitForWindow(QStringLiteral("KTB301D Reader"));
        QVERIFY2(!reader.isEmpty(), program->log().constData());
        // Opening it closes the hub link; Connect then offers the port choice.
        QVERIFY2(program->waitForLog("KTB301D disconnected", 30000), program->log().constData());
        const QRect area = desktop->geometryOf(reader);
        QVERIFY(desktop->clickIn(reader, QPoint(80, area.height() - 40)));
        const QString ports = waitForWindow(QStringLiteral("Serial Port"));
        QVERIFY2(!ports.isEmpty(), "Connect offered no port choice");
        // The box's port is the last one listed.
        QVERIFY(pickFromList(ports, QPoint(120, 45), {QStringLiteral("End"), QStringLiteral("Return")}));
        QVERIFY(desktop->focus(ports));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(program->waitForLog("KTB301D connected on port 202", 30000), program->log().constData());

        // A record cut short, a split race (not stored) and a lane race.
        timingbox::Record split;
        split.mode = "SPLIT";
        timingbox::Record lane;
        lane.raceNumber = "7";
        lane.lanes = {{"1", "0:12.345", "L3"}, {"2", "0:59.999", "L1"}, {"*", "0:30.000", "L1"}};
        box->send("10:30:00,13/12/26,6,LANE,\r\n");
        box->send(timingbox::RecordBytes(split) + timingbox::RecordBytes(lane), 5760);
        QVERIFY2(program->waitForLog("KTB301D race appended", 30000), program->log().constData());
        QVERIFY2(program->log().contains("record dropped: only 4 fields"), program->log().constData());

        ThvGatedFile stored;
        QVERIFY(stored.LoadRaceFile(dayFile()));
        QCOMPARE(stored.raceCount, 1);
        const s_csv_gated &race = stored.races.first();
        QCOMPARE(race.line[1][1], QStringLiteral("7"));
        QCOMPARE(race.line[4][1], QStringLiteral("Heat"));
        const s_csv_gated_row &l1 = race.line[GATED_HEAD_LINE + 1];
        const s_csv_gated_row &l3 = race.line[GATED_HEAD_LINE + 3];
        QCOMPARE(l3[GATED_TIME], QStringLiteral("00:00:12.35"));
        QCOMPARE(l3[GATED_PLACE], QStringLiteral("1"));
        QCOMPARE(l1[GATED_TIME], QStringLiteral("00:01:00.00"));
        QCOMPARE(l1[GATED_TIME2], QStringLiteral("00:00:30.00"));

        // The historical gated race screen shows the race with the first
        // timed lane's athlete cell open: the user names the runner.
        const QString gated = waitForWindow(QStringLiteral("Historical Gated Race Data"));
        QVERIFY2(!gated.isEmpty(), program->log().constData());
        QVERIFY(desktop->focus(gated));
        QVERIFY(desktop->type(QStringLiteral("Jane Runner")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(TestSupport::waitFor([] { return dayFileBytes().contains("Jane Runner"); }, 30000),
                 dayFileBytes().constData());
        QVERIFY(stored.LoadRaceFile(dayFile()));
        QCOMPARE(stored.raceCount, 1);
        int named = 0;
        for (int n = 1; n <= 19; ++n)
            if (stored.races.first().line[GATED_HEAD_LINE + n][GATED_NAME] == QLatin1String("Jane Runner"))
                named = n;
        QVERIFY(named == 1 || named == 3);

        // Ending the program after a race was received asks for feedback; Esc leaves it.
        program->process().terminate();
        const QString feedback = waitForWindow(QStringLiteral("Feedback"));
        QVERIFY2(!feedback.isEmpty(), program->log().constData());
        QVERIFY(desktop->focus(feedback));
        QVERIFY(desktop->key(QStringLiteral("Escape")));
        QVERIFY2(TestSupport::waitFor([&] { return !program->isRunning(); }, 60000), program->log().constData());
        QCOMPARE(program->process().exitCode(), 0);
    }
};

VELMORA_TEST_MAIN(TestTimingBoxE2E)
#include "tst_timingbox_e2e.moc"

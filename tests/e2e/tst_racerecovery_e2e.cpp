#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/RadioMessageCodes.h"
#include "radio/Unitdata.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTimer>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

constexpr qint32 FirstGateSerial = 6201;
constexpr int GateCount = 4;
// A time record must survive a crash once it was taken this long before it.
constexpr qint64 SafeAfterMs = 250;

// One gate trigger sent to the program: its lane and race time, the racing
// slot it went to, and when (on the test's clock) the program's answer
// arrived, that is when the program had taken it.
struct GateTime
{
    int lane = 0;
    quint32 time = 0;
    int slot = 0;
    qint64 takenAt = -1;
};

QString laneTimeText(int lane, quint32 time)
{
    return QStringLiteral("%1@%2").arg(lane).arg(time);
}

s_race_info readRace(const QString &path)
{
    s_race_info race;
    TvlmDrovoraFileConsolidatorForm reader;
    if (!QFileInfo(path).isFile() || !reader.ReadFirstRaceBlock(path, race))
        return s_race_info();
    return race;
}

} // namespace

// A Pack race on the real program, timed by gates behind the simulated hub,
// is killed (SIGKILL) at moments the test picks; the program started again
// answers Yes to its recovery question and reopens the race screen with the
// race still running from its original start, its gates still taking times,
// and every time record taken at least 250 ms before the kill. The races are
// then stopped and saved as a user would, and their race files hold all of it.
class TestRaceRecoveryE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    QString window;
    QElapsedTimer clock; // the test's own clock
    QList<GateTime> sent;
    QTimer stream;
    int streamSlot = 0;
    // When the hub heard of each race's start, on the test's clock.
    std::array<qint64, 2> startSeenAt{};
    int nextGate = 0;

    static void setRegistry(const QString &name, qint32 value, const QString &subKey = QString())
    {
        QVERIFY(RegistryWriteInteger(subKey, name, value));
    }

    int toHub(quint8 type) const { return sim->messagesOfType(type, UNIT_SERIAL_HUB); }

    int takenCount() const
    {
        return int(std::count_if(sent.cbegin(), sent.cend(), [](const GateTime &g) { return g.takenAt >= 0; }));
    }

    // The next gate in turn sends the race time it sees now; each gate's
    // times lie apart by more than a gate's debounce.
    void sendGateTime()
    {
        const int lane = nextGate % GateCount + 1;
        ++nextGate;
        quint32 last = 0;
        for (const GateTime &g : std::as_const(sent))
            if (g.lane == lane)
                last = std::max(last, g.time);
        const quint32 now = quint32((clock.elapsed() - startSeenAt[size_t(streamSlot)]) / 10 * 10);
        const quint32 time = last == 0 ? std::max<quint32>(now, 10) : std::max<quint32>(now, last + 200);
        sent.append({lane, time, streamSlot, -1});
        sim->trigger(FirstGateSerial + lane - 1, time);
    }

    // Stops the stream and waits until the program has answered every time sent.
    bool drainStream()
    {
        stream.stop();
        return TestSupport::waitFor([this] { return takenCount() == sent.size(); }, 20000);
    }

    bool findRaceScreen()
    {
        return TestSupport::waitFor(
            [this] { return !(window = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000);
    }

    bool press(const QString &keys) { return desktop->focus(window) && desktop->key(keys); }

    // Presses a key until what it does is seen: a press that comes while the
    // screen is still busy (its race not yet armed) is given again.
    template <typename F> bool pressUntil(const QString &keys, F done)
    {
        for (int attempt = 0; attempt < 6; ++attempt)
            if (press(keys) && TestSupport::waitFor(done, 4000))
                return true;
        return false;
    }

    // The backup race files below the documents folder.
    static QStringList backups()
    {
        QStringList out;
        QDirIterator it(TestSupport::homePath() + QStringLiteral("/Documents"), {QStringLiteral("HV_*.kdv")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String("/Backup/")))
                out << path;
        }
        out.sort();
        return out;
    }

    // The race file of a race, beside the day file, once it holds the whole race.
    static QString raceFileOf(const QString &backup)
    {
        const QFileInfo b(backup);
        return b.dir().absolutePath() + QStringLiteral("/../") + b.fileName();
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
        for (int g = 0; g < GateCount; ++g)
            sim->addUnit(FirstGateSerial + g, UnitSimulator::Gate, "Gate");
        connect(sim, &HubSimulator::transmitReceived, this, [this](const HubSimulator::Transmit &t) {
            if (t.message.type != MSG_TRIGGER_RECEIVED)
                return;
            for (GateTime &g : sent)
                if (g.takenAt < 0 && FirstGateSerial + g.lane - 1 == t.message.destination) {
                    g.takenAt = clock.elapsed();
                    break;
                }
        });
        stream.setInterval(70);
        connect(&stream, &QTimer::timeout, this, &TestRaceRecoveryE2E::sendGateTime);
        clock.start();

        // A centre timing a pack race with a gate on each of four lanes. The
        // gates are taken in on the setup screen; a remembered unit starts
        // out of contact, so after a crash only the recovery brings them back.
        RegistryStore::instance().setLocation(QString());
        setRegistry(QStringLiteral("Show Pack Setup"), 1, QStringLiteral("RFID"));
        setRegistry(QStringLiteral("RFID Layout"), 1, QStringLiteral("RFID"));
        setRegistry(QStringLiteral("Start Lane"), 1);
        setRegistry(QStringLiteral("Number of Lanes"), GateCount);
        setRegistry(QStringLiteral("Remember Units"), 1);
        setRegistry(QStringLiteral("Serial Port"), 201);
        for (int g = 0; g < GateCount; ++g)
            QVERIFY(RealProgram::rememberUnit(g, *sim->unit(FirstGateSerial + g), quint8(g + 1)));
        QVERIFY(RegistryStore::instance().flush());
    }

    void killedRaceIsRecovered_data()
    {
        QTest::addColumn<bool>("simultaneous");
        QTest::addColumn<int>("timesBeforeKill");
        QTest::addColumn<bool>("duringSave");
        QTest::newRow("first times") << false << 2 << false;
        QTest::newRow("times arriving") << false << 24 << false;
        QTest::newRow("next racing") << true << 16 << false;
        QTest::newRow("during a save, next racing") << true << 16 << true;
    }

    void killedRaceIsRecovered()
    {
        QFETCH(bool, simultaneous);
        QFETCH(int, timesBeforeKill);
        QFETCH(bool, duringSave);
        setRegistry(QStringLiteral("Simultaneous Races"), simultaneous ? 1 : 0);
        QVERIFY(RegistryStore::instance().flush());
        sent.clear();
        nextGate = 0;
        streamSlot = 0;
        const QStringList backupsBefore = backups();
        const QString answers =
            RealProgram::writeAnswers(QStringLiteral("answers.txt"), "Centre ID and Password=Cancel\n"
                                                                     "Recovery data found=Yes\n"
                                                                     "Are you sure you want to stop the race?=Yes\n"
                                                                     "Are you sure you want to exit?=Yes\n");

        // ---- The first run, up to the crash --------------------------------
        auto first = std::make_unique<RealProgram>();
        QVERIFY(first->start(*desktop, sim->devicePath(), answers,
                             QStringLiteral("velmora.startup.info=true\nvelmora.setup.info=true")));
        QVERIFY2(first->waitForLog("velmora.startup: shown: setup screen", 60000), first->log().constData());
        QString setup;
        QVERIFY(TestSupport::waitFor([&] { return !(setup = desktop->windowNamed(QStringLiteral("Setup"))).isEmpty(); },
                                     30000));
        for (int g = 0; g < GateCount; ++g) {
            UnitSimulator::Unit *u = sim->unit(FirstGateSerial + g);
            u->claimed = u->off = u->armed = u->inRace = false;
            sim->announce(FirstGateSerial + g);
            QVERIFY2(TestSupport::waitFor([&] { return sim->unit(FirstGateSerial + g)->claimed; }, 20000),
                     first->log().constData());
        }
        // Go Race, at the top right of the setup screen.
        QRect setupWindow;
        QVERIFY(
            TestSupport::waitFor([&] { return (setupWindow = desktop->geometryOf(setup)).width() >= 1000; }, 20000));
        QVERIFY(desktop->click(setupWindow.topLeft() + QPoint(setupWindow.width() - 40, 85)));
        QVERIFY2(first->waitForLog("velmora.setup: shown: race screen", 30000), first->log().constData());
        QVERIFY(findRaceScreen());

        // Ctrl starts the armed race; the hub is told.
        const int startsBefore = toHub(MSG_RACE_START);
        const qint64 startPressedAt = clock.elapsed();
        QVERIFY2(pressUntil(QStringLiteral("ctrl"), [&] { return toHub(MSG_RACE_START) > startsBefore; }),
                 first->log().constData());
        startSeenAt[0] = clock.elapsed();
        stream.start();

        if (simultaneous) {
            // NEXT starts with Alt while CURRENT runs; CURRENT is stopped with
            // End, and the times go on to NEXT.
            QVERIFY(TestSupport::waitFor([&] { return takenCount() >= timesBeforeKill / 2; }, 30000));
            const int starts = toHub(MSG_RACE_START);
            QVERIFY(pressUntil(QStringLiteral("alt"), [&] { return toHub(MSG_RACE_START) > starts; }));
            startSeenAt[1] = clock.elapsed();
            QVERIFY(drainStream());
            const int finished = toHub(MSG_RACE_FINISHED);
            QVERIFY(press(QStringLiteral("End")));
            QVERIFY2(TestSupport::waitFor([&] { return toHub(MSG_RACE_FINISHED) > finished; }, 20000),
                     first->log().constData());
            streamSlot = 1;
            stream.start();
        }
        QVERIFY(TestSupport::waitFor([&] { return takenCount() >= timesBeforeKill; }, 30000));

        QStringList raceBackups;
        QVERIFY(TestSupport::waitFor(
            [&] {
                raceBackups = backups();
                for (const QString &b : backupsBefore)
                    raceBackups.removeAll(b);
                return raceBackups.size() == (simultaneous ? 2 : 1);
            },
            20000));

        QProcess holder;
        if (duringSave) {
            // The day file is held by another program, so the save waits on it
            // after the race file is written: the crash comes in the middle.
            const QString dayFile =
                QFileInfo(raceBackups.first()).dir().absolutePath() + QStringLiteral("/../HV_Race_Data.kdv");
            holder.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/tools/fileholder"), {dayFile});
            QVERIFY(holder.waitForReadyRead(20000));
            QCOMPARE(holder.readAll().trimmed(), QByteArray("held"));
            QVERIFY(desktop->clickIn(window, QPoint(60, 80)));
            QVERIFY(TestSupport::waitFor([&] { return QFileInfo(raceFileOf(raceBackups.first())).isFile(); }, 20000));
        }
        first->crash();
        const qint64 killedAt = clock.elapsed();
        stream.stop();
        if (duringSave) {
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(20000));
        }
        QCOMPARE(first->process().exitStatus(), QProcess::CrashExit);
        first.reset();

        // What the crashed program had: the start of each race.
        QList<s_race_info> before;
        for (const QString &b : std::as_const(raceBackups))
            before << readRace(b);

        // ---- The second run: recovered ---------------------------------------
        RealProgram second;
        QVERIFY(second.start(*desktop, sim->devicePath(), answers));
        QVERIFY2(second.waitForLog("velmora.startup: shown: race screen", 60000), second.log().constData());
        QVERIFY2(second.log().contains("Loading recovery data"), second.log().constData());
        QVERIFY(findRaceScreen());

        // A gate, restored with the race and never switched on again, still times it.
        streamSlot = 0;
        const int takenBefore = takenCount();
        sendGateTime();
        QVERIFY2(TestSupport::waitFor([&] { return takenCount() > takenBefore; }, 20000), second.log().constData());
        const GateTime afterRestart = sent.last();

        // Shift takes a time by hand: the race clock runs from the original start.
        const qint64 shiftPressedAt = clock.elapsed();
        QVERIFY(press(QStringLiteral("shift")));

        // Each race is stopped with End and saved with the save button.
        for (int slot = 0; slot < raceBackups.size(); ++slot) {
            const int finished = toHub(MSG_RACE_FINISHED);
            QVERIFY(pressUntil(QStringLiteral("End"), [&] { return toHub(MSG_RACE_FINISHED) > finished; }));
            QVERIFY(desktop->clickIn(window, QPoint(60, 80)));
            // Saved when its race file holds the race as it is now: its time
            // taken after the restart (an interrupted save left one without it).
            QVERIFY2(TestSupport::waitFor(
                         [&] {
                             const s_race_info saved = readRace(raceFileOf(raceBackups[slot]));
                             return saved.raceId == before[slot].raceId &&
                                    (slot > 0 ||
                                     std::any_of(saved.timeRecords.cbegin(), saved.timeRecords.cend(),
                                                 [](const TriggerRef &r) { return r->type == TRIGGER_MANUAL; }));
                         },
                         20000),
                     second.log().constData());
        }
        const qint64 savedAt = clock.elapsed();
        QVERIFY(second.end());

        for (int slot = 0; slot < raceBackups.size(); ++slot) {
            const s_race_info saved = readRace(raceFileOf(raceBackups[slot]));
            QCOMPARE(saved.raceId, before[slot].raceId);
            // The start date and time the race had before the crash.
            QCOMPARE(saved.date, before[slot].date);
            QCOMPARE(saved.time, before[slot].time);
            QSet<QString> times;
            QList<TriggerRef> manual;
            for (const TriggerRef &r : saved.timeRecords) {
                if (r->type == TRIGGER_MANUAL)
                    manual << r;
                else
                    times.insert(laneTimeText(r->lane, r->time));
            }
            for (const GateTime &g : std::as_const(sent)) {
                const QString text = laneTimeText(g.lane, g.time);
                if (g.slot == slot && g.takenAt >= 0 && killedAt - g.takenAt >= SafeAfterMs)
                    QVERIFY2(
                        times.contains(text),
                        qPrintable(text +
                                   QStringLiteral(" lost, taken %1 ms before the kill").arg(killedAt - g.takenAt)));
                times.remove(text);
            }
            QVERIFY2(times.isEmpty(), qPrintable(QStringList(times.cbegin(), times.cend()).join(QLatin1Char(' '))));
            if (slot == 0) {
                QCOMPARE(manual.size(), 1);
                // Bounds from the moments the test saw: the start seen by the
                // hub after Ctrl, the save seen after Shift.
                const qint64 lowest = shiftPressedAt - startSeenAt[0];
                const qint64 highest = savedAt - startPressedAt;
                QVERIFY2(
                    qint64(manual.first()->time) >= lowest - 1000 && qint64(manual.first()->time) <= highest,
                    qPrintable(
                        QStringLiteral("%1 not within %2..%3").arg(manual.first()->time).arg(lowest).arg(highest)));
            } else {
                QVERIFY(manual.isEmpty());
            }
        }
        const s_race_info current = readRace(raceFileOf(raceBackups.first()));
        bool restartedTime = false;
        for (const TriggerRef &r : current.timeRecords)
            restartedTime |= r->lane == afterRestart.lane && r->time == afterRestart.time;
        QVERIFY(restartedTime);
    }
};

VELMORA_TEST_MAIN(TestRaceRecoveryE2E)
#include "tst_racerecovery_e2e.moc"

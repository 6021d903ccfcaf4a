#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/RadioMessageCodes.h"
#include "radio/Unitdata.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTimer>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

constexpr qint32 FirstGateSerial = 6201;
constexpr int GateCount = 4;
// The middle of the left soft button, Save once a race has stopped.
const QPoint SaveButton(62, 80);

// One gate trigger sent to the program: its lane and race time, the race it
// must be found in (-1: either of the two), and when, on the test's clock,
// the program's answer arrived, that is when the program had taken it.
struct GateTime
{
    int lane = 0;
    quint32 time = 0;
    int slot = 0;
    qint64 takenAt = -1;
};

QString laneTimeText(int lane, quint32 time)
{
    return QStringLiteral("lane %1 at %2").arg(lane).arg(time);
}

s_race_info readRace(const QString &path)
{
    s_race_info race;
    TvlmDrovoraFileConsolidatorForm reader;
    if (!QFileInfo(path).isFile() || !reader.ReadFirstRaceBlock(path, race))
        return s_race_info();
    return race;
}

bool holds(const s_race_info &race, int lane, quint32 time)
{
    return std::any_of(race.timeRecords.cbegin(), race.timeRecords.cend(),
                       [&](const TriggerRef &r) { return r->lane == lane && r->time == time; });
}

QList<TriggerRef> manualTimes(const s_race_info &race)
{
    QList<TriggerRef> out;
    for (const TriggerRef &r : race.timeRecords)
        if (r->type == TRIGGER_MANUAL)
            out << r;
    return out;
}

} // namespace

// A Pack race on the real program, timed by four gates behind the simulated
// hub, is killed (SIGKILL) at moments the test picks while times arrive; the
// program started again answers Yes to its recovery question and reopens the
// race screen with the race still running from its original start, its
// gates still timing it, and every time its gate was told was taken. The races are then stopped and saved as a user would, and their
// race files hold all of it.
class TestRaceRecoveryE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    std::unique_ptr<RealProgram> program;
    QString window;
    QElapsedTimer clock; // the test's own clock
    QList<GateTime> sent;
    QTimer stream;
    int streamSlot = 0;
    int nextGate = 0;
    // When the hub heard of each race's start, on the test's clock.
    std::array<qint64, 2> startSeenAt{};
    qint64 startPressedAt = 0; // when Ctrl started CURRENT

    static void setRegistry(const QString &name, qint32 value, const QString &subKey = QString())
    {
        QVERIFY(RegistryWriteInteger(subKey, name, value));
    }

    int toHub(quint8 type) const { return sim->messagesOfType(type, UNIT_SERIAL_HUB); }

    int takenCount() const
    {
        return int(std::count_if(sent.cbegin(), sent.cend(), [](const GateTime &g) { return g.takenAt >= 0; }));
    }

    // The next gate in turn sends the race time it sees now; a gate's times
    // lie apart by more than its debounce.
    void sendGateTime(int slot)
    {
        const int lane = nextGate % GateCount + 1;
        ++nextGate;
        quint32 last = 0;
        for (const GateTime &g : std::as_const(sent))
            if (g.lane == lane)
                last = std::max(last, g.time);
        const int clockSlot = slot < 0 ? 1 : slot;
        const quint32 now = quint32(std::max<qint64>(clock.elapsed() - startSeenAt[size_t(clockSlot)], 0) / 10 * 10);
        const quint32 time = std::max<quint32>({now, last + 200, 10});
        sent.append({lane, time, slot, -1});
        sim->trigger(FirstGateSerial + lane - 1, time);
    }

    // No time sent yet. The gates keep each time until the program answers
    // it and send the next one only then, as their firmware does (a gate
    // sending on regardless could have two identical answers waiting for
    // it, which go out as one frame).
    void freshGateStream()
    {
        sent.clear();
        nextGate = 0;
        streamSlot = 0;
        for (int g = 0; g < GateCount; ++g) {
            UnitSimulator::Unit *u = sim->unit(FirstGateSerial + g);
            u->resendsUntilAnswered = true;
            u->unanswered.clear();
        }
    }

    // Stops the stream and waits until the program has answered every time sent.
    bool drainStream()
    {
        stream.stop();
        // A deadline for a loaded machine: a time that is lost never arrives.
        return TestSupport::waitFor([this] { return takenCount() == sent.size(); }, 60000);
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

    // How the left soft button looks now.
    QImage leftSoftButton() const
    {
        return desktop->grab(window).copy(QRect(SaveButton - QPoint(50, 20), QSize(100, 40)));
    }

    // Stops the CURRENT race with End (answered Yes) and waits until the left
    // soft button has turned into Save: into `saveLook` once that is known,
    // else into anything else than it showed while the race ran. How it
    // looks then (null when it did not turn).
    QImage stopCurrentRace(const QImage &saveLook = QImage())
    {
        const QImage running = leftSoftButton();
        QImage stopped;
        const auto turned = [&] {
            stopped = leftSoftButton();
            return saveLook.isNull() ? stopped != running : stopped == saveLook;
        };
        if (running.isNull() || !pressUntil(QStringLiteral("End"), turned))
            return QImage();
        return stopped;
    }

    // Clicks the save button and takes the pointer off it again, so that the
    // button looks as it does without the pointer over it.
    bool clickSave()
    {
        bool away = false;
        const bool clicked = desktop->clickIn(window, SaveButton);
        desktop->xdotool({QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}, &away);
        return clicked && away;
    }

    static QStringList filesNamed(const QString &pattern)
    {
        QStringList out;
        QDirIterator it(TestSupport::homePath() + QStringLiteral("/Documents"), {pattern}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        out.sort();
        return out;
    }

    static QStringList backups()
    {
        QStringList out;
        for (const QString &path : filesNamed(QStringLiteral("HV_*.kdv")))
            if (path.contains(QLatin1String("/Backup/")))
                out << path;
        return out;
    }

    // The backup that holds every time sent from `first` to before `end`
    // (-1: to the last); empty while none does. The newest is looked at
    // first: an earlier case's race can hold the same lanes and times.
    QString backupHolding(qsizetype first, qsizetype end = -1) const
    {
        const qsizetype last = end < 0 ? sent.size() : end;
        QStringList newestFirst = backups();
        std::stable_sort(newestFirst.begin(), newestFirst.end(), [](const QString &a, const QString &b) {
            return QFileInfo(a).lastModified() > QFileInfo(b).lastModified();
        });
        for (const QString &b : std::as_const(newestFirst)) {
            const s_race_info race = readRace(b);
            bool all = last > first;
            for (qsizetype i = first; i < last && all; ++i)
                all = holds(race, sent[i].lane, sent[i].time);
            if (all)
                return b;
        }
        return QString();
    }

    // The race file of a race, beside the day file.
    static QString raceFileOf(const QString &backup)
    {
        const QFileInfo b(backup);
        return QFileInfo(b.dir().absolutePath() + QStringLiteral("/../") + b.fileName()).absoluteFilePath();
    }

    bool startProgram()
    {
        program = std::make_unique<RealProgram>();
        return program->start(*desktop, sim->devicePath(),
                              RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                        "Centre ID and Password=Cancel\n"
                                                        "Recovery data found=Yes\n"
                                                        "Are you sure you want to stop the race?=Yes\n"
                                                        "Are you sure you want to exit?=Yes\n"),
                              QStringLiteral("velmora.startup.info=true\nvelmora.setup.info=true\n"
                                             "velmora.race.units.info=true\nvelmora.radio.units.info=true"));
    }

    // A fresh program takes the gates in on its setup screen; its window.
    void takeGatesIn(QString &setup)
    {
        QVERIFY(startProgram());
        QVERIFY2(program->waitForLog("velmora.startup: shown: setup screen", 60000), program->log().constData());
        QVERIFY(TestSupport::waitFor([&] { return !(setup = desktop->windowNamed(QStringLiteral("Setup"))).isEmpty(); },
                                     30000));
        for (int g = 0; g < GateCount; ++g) {
            // Switched on; a unit calls again and again until a computer takes it.
            UnitSimulator::Unit *u = sim->unit(FirstGateSerial + g);
            u->claimed = u->off = u->asleep = u->armed = u->inRace = false;
            bool claimed = false;
            for (int call = 0; call < 10 && !claimed; ++call) {
                sim->announce(u->serial);
                claimed = TestSupport::waitFor([&] { return u->claimed; }, 2000);
            }
            QVERIFY2(claimed, program->log().constData());
        }
    }

    // A fresh program takes the gates in on its setup screen, goes to the
    // race screen and starts the CURRENT race with Ctrl.
    void startRace()
    {
        QString setup;
        takeGatesIn(setup);
        if (QTest::currentTestFailed())
            return;
        // Go Race, at the top right of the setup screen, once each gate's
        // clock was asked for (and so synchronised).
        const auto timeRequests = [this](int g) { return sim->messagesOfType(MSG_TIME_REQUEST, FirstGateSerial + g); };
        QList<int> requestsBefore;
        for (int g = 0; g < GateCount; ++g)
            requestsBefore << timeRequests(g);
        QRect setupWindow;
        QVERIFY(
            TestSupport::waitFor([&] { return (setupWindow = desktop->geometryOf(setup)).width() >= 1000; }, 20000));
        const int syncsBefore = program->unitSyncStarts();
        QVERIFY(desktop->click(setupWindow.topLeft() + QPoint(setupWindow.width() - 40, 85)));
        QVERIFY2(program->waitForLog("velmora.setup: shown: race screen", 30000), program->log().constData());
        QVERIFY(findRaceScreen());
        QVERIFY2(program->waitForUnitsReady(syncsBefore, 60000), program->log().constData());
        QVERIFY(TestSupport::waitFor(
            [&] {
                for (int g = 0; g < GateCount; ++g)
                    if (timeRequests(g) <= requestsBefore[g])
                        return false;
                return true;
            },
            30000));

        // Ctrl starts the armed race; the hub is told.
        const int startsBefore = toHub(MSG_RACE_START);
        startPressedAt = clock.elapsed();
        QVERIFY2(pressUntil(QStringLiteral("ctrl"), [&] { return toHub(MSG_RACE_START) > startsBefore; }),
                 program->log().constData());
        startSeenAt[0] = clock.elapsed();
    }

    // Starts the program again: it recovers the race whose backup is
    // `running`, holding every time sent from `from` on, and a gate's time
    // reaches it. Then it is stopped and saved as a user would, so that the
    // next case numbers its races on.
    void restartRecovers(const QString &running, qsizetype from)
    {
        QVERIFY(startProgram());
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY2(program->log().contains("step: Loading recovery data"), program->log().constData());
        QVERIFY(findRaceScreen());
        const s_race_info restored = readRace(running);
        for (qsizetype i = from; i < sent.size(); ++i)
            QVERIFY2(holds(restored, sent[i].lane, sent[i].time), qPrintable(laneTimeText(sent[i].lane, sent[i].time)));
        nextGate = 0;
        sendGateTime(0);
        const GateTime afterRestart = sent.takeLast();
        QVERIFY2(
            TestSupport::waitFor([&] { return holds(readRace(running), afterRestart.lane, afterRestart.time); }, 60000),
            program->log().constData());
        QVERIFY2(!stopCurrentRace().isNull(), program->log().constData());
        QVERIFY(clickSave());
        QVERIFY2(TestSupport::waitFor([&] { return QFileInfo(raceFileOf(running)).isFile(); }, 20000),
                 program->log().constData());
        endProgram();
    }

    // Ends the program as a user ends it (the feedback question after a saved
    // race left with Esc), so that the next case numbers its races on.
    void endProgram()
    {
        program->process().terminate();
        QString feedback;
        QVERIFY(TestSupport::waitFor(
            [&] {
                feedback = desktop->windowNamed(QStringLiteral("Feedback"));
                return !feedback.isEmpty() || !program->isRunning();
            },
            60000));
        if (!feedback.isEmpty())
            QVERIFY(desktop->focus(feedback) && desktop->key(QStringLiteral("Escape")));
        QVERIFY2(TestSupport::waitFor([&] { return !program->isRunning(); }, 60000), program->log().constData());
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
            sim->addUnit(FirstGateSerial + g, UnitSimulator::Gate, "Gate").reportsSynced = true;
        // The hub can be unplugged and comes back behind the same path.
        QVERIFY(sim->createLink(TestSupport::homePath() + QStringLiteral("/hub")));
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
        connect(&stream, &QTimer::timeout, this, [this] { sendGateTime(streamSlot); });
        clock.start();

        // A centre timing a pack race with a gate on each of four lanes. The
        // gates are taken in on the setup screen; a remembered unit starts
        // out of contact, so after a crash only the recovery brings them back.
        RegistryStore::instance().setLocation(QString());
        setRegistry(QStringLiteral("Show Pack Setup"), 1, QStringLiteral("RFID"));
        setRegistry(QStringLiteral("RFID Layout"), 1, QStringLiteral("RFID"));
        setRegistry(QStringLiteral("NG Start Lane"), 1);
        setRegistry(QStringLiteral("NG Number of Lanes"), GateCount);
        setRegistry(QStringLiteral("Start Ignore Period"), 0);
        // Races are saved without choosing an event first.
        setRegistry(QStringLiteral("Use Member Data File"), 1, QStringLiteral("RFID"));
        setRegistry(QStringLiteral("Remember Units"), 1);
        setRegistry(QStringLiteral("Serial Port"), 201);
        // The first-run tour would lie over the setup screen this test clicks on.
        setRegistry(QStringLiteral("Show Hints"), 0);
        for (int g = 0; g < GateCount; ++g)
            QVERIFY(RealProgram::rememberUnit(g, *sim->unit(FirstGateSerial + g), quint8(g + 1)));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        stream.stop();
        const QString failed = qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/racerecovery_failed_") +
                               QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_');
        if (QTest::currentTestFailed() && program && program->isRunning() && !window.isEmpty())
            desktop->grab(window).save(failed + QStringLiteral(".png"));
        // The whole log: a failure message holds only its start.
        if (QTest::currentTestFailed() && program) {
            QFile log(failed + QStringLiteral(".log"));
            if (log.open(QIODevice::WriteOnly))
                log.write(program->log());
        }
        program.reset();
        window.clear();
        // The next case starts without a race to recover, or a start-line exchange.
        for (const QString &file : filesNamed(QStringLiteral("finish_recovery.dat")))
            QFile::remove(file);
        RegistryStore::instance().setLocation(QString());
        setRegistry(QStringLiteral("Start Line Process"), 0);
        QVERIFY(RegistryStore::instance().flush());
    }

    void killedRaceIsRecovered_data()
    {
        QTest::addColumn<bool>("simultaneous");
        QTest::addColumn<int>("timesBeforeKill");
        QTest::addColumn<bool>("duringSave");
        // The gates went to sleep before the crash: after it they answer
        // nothing, not even for their clocks, and still time the race.
        QTest::addColumn<bool>("gatesAsleep");
        QTest::newRow("times arriving") << false << 24 << false << false;
        QTest::newRow("next racing") << true << 16 << false << false;
        QTest::newRow("during a save, next racing") << true << 16 << true << false;
        QTest::newRow("gates asleep") << false << 24 << false << true;
    }

    void killedRaceIsRecovered()
    {
        QFETCH(bool, simultaneous);
        QFETCH(int, timesBeforeKill);
        QFETCH(bool, duringSave);
        QFETCH(bool, gatesAsleep);
        // Read again first: the program numbered its races in the store, and
        // writing an older copy back would give the next race an old number.
        RegistryStore::instance().setLocation(QString());
        setRegistry(QStringLiteral("Simultaneous Races"), simultaneous ? 1 : 0);
        QVERIFY(RegistryStore::instance().flush());
        freshGateStream();
        const QStringList backupsBefore = backups();

        // ---- The first run, up to the crash --------------------------------
        startRace();
        if (QTest::currentTestFailed())
            return;
        stream.start();

        if (simultaneous) {
            // NEXT starts with Alt while CURRENT runs; then CURRENT is stopped
            // with End and the times go on to NEXT (or, until the stop has
            // gone through, to CURRENT still).
            QVERIFY(TestSupport::waitFor([&] { return takenCount() >= timesBeforeKill / 2; }, 30000));
            const int starts = toHub(MSG_RACE_START);
            QVERIFY2(pressUntil(QStringLiteral("alt"), [&] { return toHub(MSG_RACE_START) > starts; }),
                     program->log().constData());
            startSeenAt[1] = clock.elapsed();
            QVERIFY2(drainStream(), program->log().constData());
            QVERIFY2(!stopCurrentRace().isNull(), program->log().constData());
            streamSlot = -1;
            stream.start();
        }
        QVERIFY(TestSupport::waitFor([&] { return takenCount() >= timesBeforeKill; }, 30000));

        // Each racing slot has its backup from its start on.
        QStringList raceBackups;
        QVERIFY(TestSupport::waitFor(
            [&] {
                raceBackups = backups();
                for (const QString &b : backupsBefore)
                    raceBackups.removeAll(b);
                return raceBackups.size() == (simultaneous ? 2 : 1);
            },
            20000));

        if (gatesAsleep) {
            QVERIFY2(drainStream(), program->log().constData());
            for (int g = 0; g < GateCount; ++g)
                sim->reportSleeping(FirstGateSerial + g);
        }

        QProcess holder;
        if (duringSave) {
            // The day file is held by another program, so the save of the
            // stopped CURRENT race waits on it once its race file is written:
            // the crash comes in the middle of the save.
            const QString dayFile =
                QFileInfo(raceFileOf(raceBackups.first())).dir().absolutePath() + QStringLiteral("/HV_Race_Data.kdv");
            holder.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/tools/fileholder"), {dayFile});
            QVERIFY(holder.waitForReadyRead(20000));
            QCOMPARE(holder.readAll().trimmed(), QByteArray("held"));
            QVERIFY(clickSave());
            QVERIFY(TestSupport::waitFor([&] { return QFileInfo(raceFileOf(raceBackups.first())).isFile(); }, 20000));
        }
        program->crash();
        const qint64 killedAt = clock.elapsed();
        stream.stop();
        if (duringSave) {
            holder.closeWriteChannel();
            QVERIFY(holder.waitForFinished(20000));
        }
        QCOMPARE(program->process().exitStatus(), QProcess::CrashExit);

        // What the crashed program had written: each race with its start.
        QList<s_race_info> before;
        for (const QString &b : std::as_const(raceBackups))
            before << readRace(b);

        // ---- The second run: recovered ---------------------------------------
        QVERIFY(startProgram());
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY2(program->log().contains("step: Loading recovery data"), program->log().constData());
        QVERIFY(findRaceScreen());

        // A gate, restored with the race and never switched on again, still
        // times it: a time it sends as soon as the race screen shows again,
        // before its clock is known and while the gates are synchronised,
        // reaches the race's backup.
        nextGate = 0;
        sendGateTime(0);
        const GateTime afterRestart = sent.takeLast();
        QVERIFY2(TestSupport::waitFor(
                     [&] { return holds(readRace(raceBackups.first()), afterRestart.lane, afterRestart.time); }, 60000),
                 program->log().constData());

        // Shift takes a time by hand: the race clock runs from the original start.
        const qint64 shiftPressedAt = clock.elapsed();
        QVERIFY(press(QStringLiteral("shift")));

        // Each race is stopped with End and saved with the save button; in a
        // save NEXT moves up into CURRENT.
        QImage saveLook;
        for (int slot = 0; slot < raceBackups.size(); ++slot) {
            // After a save the race that moved up shows its own button
            // before it is stopped in turn.
            if (!saveLook.isNull())
                QVERIFY(TestSupport::waitFor([&] { return leftSoftButton() != saveLook; }, 20000));
            saveLook = stopCurrentRace(saveLook);
            QVERIFY2(!saveLook.isNull(), program->log().constData());
            QVERIFY(clickSave());
            // Saved when its race file holds the race as it is now (an
            // interrupted save left one without the times taken since).
            QVERIFY2(TestSupport::waitFor(
                         [&] {
                             const s_race_info saved = readRace(raceFileOf(raceBackups[slot]));
                             return saved.raceId == before[slot].raceId && (slot > 0 || !manualTimes(saved).isEmpty());
                         },
                         20000),
                     program->log().constData());
        }
        const qint64 savedAt = clock.elapsed();
        endProgram();
        if (QTest::currentTestFailed())
            return;

        QList<s_race_info> saved;
        for (const QString &b : std::as_const(raceBackups))
            saved << readRace(raceFileOf(b));
        for (int slot = 0; slot < saved.size(); ++slot) {
            QCOMPARE(saved[slot].raceId, before[slot].raceId);
            // The start date and time the race had before the crash.
            QCOMPARE(saved[slot].date, before[slot].date);
            QCOMPARE(saved[slot].time, before[slot].time);
        }
        QVERIFY(holds(saved.first(), afterRestart.lane, afterRestart.time));
        // Every time its gate was told was taken is in its race (the answer
        // goes once the time is on disk); nothing else is there but what was sent.
        for (const GateTime &g : std::as_const(sent)) {
            if (g.takenAt < 0 || g.takenAt > killedAt)
                continue;
            const bool found = g.slot >= 0
                                   ? holds(saved[g.slot], g.lane, g.time)
                                   : holds(saved.first(), g.lane, g.time) || holds(saved.last(), g.lane, g.time);
            QVERIFY2(found,
                     qPrintable(laneTimeText(g.lane, g.time) +
                                QStringLiteral(" lost, taken %1 ms before the crash").arg(killedAt - g.takenAt)));
        }
        for (const s_race_info &race : std::as_const(saved))
            for (const TriggerRef &r : race.timeRecords) {
                if (r->type == TRIGGER_MANUAL)
                    continue;
                const auto sentAsThis = [&](const GateTime &g) { return g.lane == r->lane && g.time == r->time; };
                QVERIFY2(std::any_of(sent.cbegin(), sent.cend(), sentAsThis) || sentAsThis(afterRestart),
                         qPrintable(laneTimeText(r->lane, r->time) + QStringLiteral(" was never sent")));
            }
        // The time by hand, measured from the original start: no earlier than
        // Shift's press after the start the hub heard, no later than the save
        // seen after the press of Ctrl (a clock started again at the recovery
        // would give far less than the first bound).
        const QList<TriggerRef> manual = manualTimes(saved.first());
        QCOMPARE(manual.size(), 1);
        const qint64 lowest = shiftPressedAt - startSeenAt[0];
        const qint64 highest = savedAt - startPressedAt;
        QVERIFY2(qint64(manual.first()->time) >= lowest - 1000 && qint64(manual.first()->time) <= highest,
                 qPrintable(QStringLiteral("%1 not within %2..%3").arg(manual.first()->time).arg(lowest).arg(highest)));
        for (int slot = 1; slot < saved.size(); ++slot)
            QVERIFY(manualTimes(saved[slot]).isEmpty());
    }

    // A terminate signal, as a system shutdown sends it, after a race was
    // saved and while the next one runs, with the start-line exchange on and
    // a results service that takes requests and never answers: the program
    // ends by itself with no window waiting on a person, and the next start
    // recovers the running race, its gates still timing it.
    void terminatedRaceIsRecovered()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        RegistryStore::instance().setLocation(QString());
        setRegistry(QStringLiteral("Simultaneous Races"), 0);
        setRegistry(QStringLiteral("Start Line Process"), 1);
        setRegistry(QStringLiteral("Web Port"), silent.serverPort());
        QVERIFY(RegistryWriteString(QStringLiteral("Web Scheme"), QStringLiteral("http")));
        QVERIFY(RegistryWriteString(QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")));
        QVERIFY(RegistryStore::instance().flush());
        freshGateStream();

        // The first race is timed, stopped and saved.
        startRace();
        if (QTest::currentTestFailed())
            return;
        stream.start();
        QVERIFY(TestSupport::waitFor([&] { return takenCount() >= 8; }, 30000));
        QVERIFY2(drainStream(), program->log().constData());
        QVERIFY2(!stopCurrentRace().isNull(), program->log().constData());
        QString savedBackup;
        QVERIFY(TestSupport::waitFor([&] { return !(savedBackup = backupHolding(0)).isEmpty(); }, 20000));
        const QStringList raceBackups{savedBackup};
        QVERIFY(clickSave());
        QVERIFY2(TestSupport::waitFor([&] { return QFileInfo(raceFileOf(raceBackups.first())).isFile(); }, 20000),
                 program->log().constData());

        // The second race starts and takes times.
        const int starts = toHub(MSG_RACE_START);
        QVERIFY2(pressUntil(QStringLiteral("ctrl"), [&] { return toHub(MSG_RACE_START) > starts; }),
                 program->log().constData());
        startSeenAt[0] = clock.elapsed();
        const int takenBefore = takenCount();
        stream.start();
        QVERIFY(TestSupport::waitFor([&] { return takenCount() >= takenBefore + 8; }, 30000));
        QVERIFY2(drainStream(), program->log().constData());
        QString running;
        QVERIFY(TestSupport::waitFor([&] { return !(running = backupHolding(takenBefore)).isEmpty(); }, 20000));

        // The system asks the program to end; nobody answers anything.
        QElapsedTimer ending;
        ending.start();
        program->process().terminate();
        bool windowWaits = false;
        QVERIFY(TestSupport::waitFor(
            [&] {
                windowWaits = windowWaits || !desktop->windowNamed(QStringLiteral("Feedback")).isEmpty();
                return windowWaits || !program->isRunning();
            },
            60000));
        qInfo() << "ended" << ending.elapsed() << "ms after the terminate signal";
        QVERIFY2(!windowWaits, "the feedback window waits on a person");
        QCOMPARE(program->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->process().exitCode(), 0);
        QCOMPARE(filesNamed(QStringLiteral("finish_recovery.dat")).size(), 1);
        // The saved race stays as it was saved.
        QCOMPARE(readRace(raceFileOf(raceBackups.first())).raceId, readRace(raceBackups.first()).raceId);

        // The next start recovers the running race with every time it had taken.
        restartRecovers(running, takenBefore);
    }

    // The system asks the program to end while its hub is gone (unplugged)
    // and its gates are known, a race running or not: it ends within the few
    // seconds a system shutdown gives (nothing can reach the units, so
    // nothing is sent or waited for), and a running race is kept: the next
    // start, with the hub back, recovers it with every time it had taken.
    void terminatedWithTheHubGoneEndsPromptly_data()
    {
        QTest::addColumn<bool>("racing");
        QTest::newRow("race running") << true;
        QTest::newRow("setup screen") << false;
    }

    void terminatedWithTheHubGoneEndsPromptly()
    {
        QFETCH(bool, racing);
        freshGateStream();
        QString running;
        if (racing) {
            startRace();
            if (QTest::currentTestFailed())
                return;
            stream.start();
            QVERIFY(TestSupport::waitFor([&] { return takenCount() >= 8; }, 30000));
            QVERIFY2(drainStream(), program->log().constData());
            QVERIFY(TestSupport::waitFor([&] { return !(running = backupHolding(0)).isEmpty(); }, 20000));
        } else {
            QString setup;
            takeGatesIn(setup);
            if (QTest::currentTestFailed())
                return;
        }
        sim->unplug();
        const auto back = qScopeGuard([this] {
            if (!sim->isOpen())
                sim->replug();
        });

        QElapsedTimer ending;
        ending.start();
        program->process().terminate();
        const bool ended = TestSupport::waitFor([&] { return !program->isRunning(); }, 5000);
        qInfo() << "ended" << ending.elapsed() << "ms after the terminate signal";
        QVERIFY2(ended, program->log().constData());
        QCOMPARE(program->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->process().exitCode(), 0);
        if (!racing)
            return;
        QCOMPARE(filesNamed(QStringLiteral("finish_recovery.dat")).size(), 1);
        QVERIFY(sim->replug());
        restartRecovers(running, 0);
    }

    // The display goes away under a running race (the X server ends): the
    // program ends by itself without crashing, and the next start, on a
    // display again, recovers the race with every time it had taken.
    void lostDisplayKeepsTheRace()
    {
        VirtualDesktop *shared = desktop;
        auto *own = new VirtualDesktop(this);
        QVERIFY2(own->start(), "Xvfb gave no display");
        desktop = own;
        const auto back = qScopeGuard([&] { desktop = shared; });
        freshGateStream();
        startRace();
        if (QTest::currentTestFailed())
            return;
        stream.start();
        QVERIFY(TestSupport::waitFor([&] { return takenCount() >= 8; }, 30000));
        QVERIFY2(drainStream(), program->log().constData());
        QString running;
        QVERIFY(TestSupport::waitFor([&] { return !(running = backupHolding(0)).isEmpty(); }, 20000));

        delete own; // its X server ends with it
        desktop = shared;
        QVERIFY2(TestSupport::waitFor([&] { return !program->isRunning(); }, 60000), program->log().constData());
        QCOMPARE(program->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(filesNamed(QStringLiteral("finish_recovery.dat")).size(), 1);

        restartRecovers(running, 0);
    }

    // Long, so kept out of the everyday run: ctest -L killloop (it sets
    // VELMORA_KILL_LOOP to the number of kills). The gates keep each time
    // until the program answers it, as their firmware does; the program is
    // killed again and again at random moments of a running race and each
    // time started again into it. In the end every time a gate sent is in
    // the saved race exactly once: none answered and lost, none taken twice.
    void timesSurviveKillsAtRandomMoments()
    {
        const int kills = qEnvironmentVariableIntValue("VELMORA_KILL_LOOP");
        if (kills <= 0)
            QSKIP("long; run with ctest -L killloop");
        RegistryStore::instance().setLocation(QString());
        setRegistry(QStringLiteral("Simultaneous Races"), 0);
        QVERIFY(RegistryStore::instance().flush());
        freshGateStream();
        const QStringList backupsBefore = backups();
        startRace();
        if (QTest::currentTestFailed())
            return;
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("kill moments from seed %u", seed);
        QRandomGenerator moments(seed);
        for (int kill = 0; kill < kills; ++kill) {
            stream.start();
            // Killed anywhere from the race screen's first moments to well
            // into the stream of times.
            QTest::qWait(int(moments.bounded(50, 2500)));
            program->crash();
            stream.stop();
            QCOMPARE(program->process().exitStatus(), QProcess::CrashExit);
            QVERIFY(startProgram());
            QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
            QVERIFY(findRaceScreen());
        }
        const auto unanswered = [this] {
            int n = 0;
            for (int g = 0; g < GateCount; ++g)
                n += int(sim->unit(FirstGateSerial + g)->unanswered.size());
            return n;
        };
        QVERIFY2(TestSupport::waitFor([&] { return unanswered() == 0; }, 120000),
                 qPrintable(QStringLiteral("%1 times never answered").arg(unanswered())));
        const QImage saveLook = stopCurrentRace();
        QVERIFY2(!saveLook.isNull(), program->log().constData());
        QStringList raceBackups = backups();
        for (const QString &b : backupsBefore)
            raceBackups.removeAll(b);
        QCOMPARE(raceBackups.size(), 1);
        const QString raceFile = raceFileOf(raceBackups.first());
        QVERIFY(clickSave());
        s_race_info saved;
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         saved = readRace(raceFile);
                         return !saved.raceId.isEmpty();
                     },
                     20000),
                 program->log().constData());
        endProgram();
        if (QTest::currentTestFailed())
            return;
        for (int g = 0; g < GateCount; ++g)
            sim->unit(FirstGateSerial + g)->resendsUntilAnswered = false;

        qInfo("%lld times sent over %d kills", qint64(sent.size()), kills);
        QCOMPARE(saved.timeRecords.size(), sent.size());
        for (const GateTime &g : std::as_const(sent)) {
            const auto count = std::count_if(saved.timeRecords.cbegin(), saved.timeRecords.cend(),
                                             [&](const TriggerRef &r) { return r->lane == g.lane && r->time == g.time; });
            QVERIFY2(count == 1, qPrintable(laneTimeText(g.lane, g.time) + QStringLiteral(" found %1 times").arg(count)));
        }
    }
};

VELMORA_TEST_MAIN(TestRaceRecoveryE2E)
#include "tst_racerecovery_e2e.moc"

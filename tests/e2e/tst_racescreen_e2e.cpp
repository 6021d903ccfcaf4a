#include "RealProgram.h"
#include "SprintClub.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/RadioMessageCodes.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

constexpr qint32 StarterSerial = 5100;
constexpr qint32 FirstGateSerial = 5201;
// The race screen's size as it opens.
const QSize RaceScreenSize(1100, 585);
// The system button of the race information board, and the CURRENT race clock.
const QPoint BoardButton(615, 25);
const QPoint RaceClock(430, 80);

} // namespace

// The real program on a virtual X display, driven only as a user drives it
// (clicks and keys): start-up ends on the race screen, which is drawn, and
// its close button asks and ends the program; a Sprints race with a start
// device and four gates is armed, started by the start device, timed by the
// gates, stops by itself, a runner is named in the grid, the race is saved
// with the save button into its race files and the next race is armed.
class TestRaceScreenE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    QString window;
    std::unique_ptr<RealProgram> program;

    std::unique_ptr<SprintClub> club;

    // The race screen's window, once it shows.
    bool findRaceScreen() { return club->findRaceScreen(window); }

    // A picture of the race screen, checked for its size and for content,
    // kept in the build folder under `name`.
    void keepPicture(const QString &name)
    {
        const QImage shot = desktop->grab(window);
        QCOMPARE(shot.size(), RaceScreenSize);
        const int colours = VirtualDesktop::colourCount(shot);
        QVERIFY2(colours > 20, qPrintable(QStringLiteral("the race screen is blank: %1 colours").arg(colours)));
        QVERIFY(shot.save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QLatin1Char('/') + name));
    }

    // The race files below the documents folder (race file and day file),
    // each with the first race it holds.
    static QMap<QString, s_race_info> savedRaces()
    {
        QMap<QString, s_race_info> out;
        QDirIterator it(TestSupport::homePath() + QStringLiteral("/Documents"), {QStringLiteral("HV_*.kdv")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            TvlmDrovoraFileConsolidatorForm reader;
            s_race_info race;
            if (reader.ReadFirstRaceBlock(path, race))
                out.insert(path, race);
        }
        return out;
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

        // The settings a centre timing sprints on four lanes would have, with
        // its start device and gates remembered and its member file.
        club = std::make_unique<SprintClub>(*desktop, *sim, StarterSerial, FirstGateSerial);
        QString error;
        QVERIFY2(club->prepare(error), qPrintable(error));
        QVERIFY(RegistryStore::instance().flush());
    }

    // What the screen showed when a check failed, kept beside the test's pictures.
    void cleanup()
    {
        if (QTest::currentTestFailed() && !window.isEmpty())
            desktop->grab(window).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                       QStringLiteral("/racescreen_failed_") +
                                       QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".png"));
        window.clear();
        program.reset();
    }

    void startUpEndsOnTheRaceScreenAndItsCloseButtonEndsTheProgram()
    {
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n")));
        // Start-up ends on the race screen.
        QVERIFY2(program->waitForLog("velmora.startup: shown:", 60000), program->log().constData());
        QVERIFY2(program->log().contains("shown: race screen"), program->log().constData());
        QVERIFY(findRaceScreen());
        keepPicture(QStringLiteral("racescreen.png"));

        // The close button asks, switches the units off and ends the program.
        QVERIFY(desktop->clickIn(window, QPoint(RaceScreenSize.width() - 25, 25)));
        QVERIFY2(TestSupport::waitFor([&] { return !program->isRunning(); }, 60000), program->log().constData());
        QCOMPARE(program->process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program->process().exitCode(), 0);
    }

    // The windows the race screen opens are there for a user: the race
    // information board from its system button, and the race clock's menu,
    // which offers to take the last race up again while no race runs.
    void systemButtonAndClockMenuOpenTheirWindows()
    {
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(findRaceScreen());

        // A right click on the idle race clock, then its one item: with no
        // backup of a last race the program says so and changes nothing.
        auto shownWindows = [&] {
            return desktop
                ->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                           QString::number(program->process().processId())})
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                .size();
        };
        const qsizetype before = shownWindows();
        const QPoint clock = desktop->geometryOf(window).topLeft() + RaceClock;
        bool ok = false;
        desktop->xdotool({QStringLiteral("mousemove"), QString::number(clock.x()), QString::number(clock.y()),
                          QStringLiteral("click"), QStringLiteral("3")},
                         &ok);
        QVERIFY(ok);
        // The menu is a window of its own; its one item is taken with the keys.
        QVERIFY2(TestSupport::waitFor([&] { return shownWindows() > before; }, 20000), "no menu on the race clock");
        QVERIFY(desktop->key(QStringLiteral("Down")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(program->waitForLog("last race's data could not be loaded", 20000), program->log().constData());

        // The board's system button shows the race information board.
        QVERIFY(desktop->windowNamed(QStringLiteral("Race Information")).isEmpty());
        QVERIFY(desktop->clickIn(window, BoardButton));
        QVERIFY2(TestSupport::waitFor(
                     [&] { return !desktop->windowNamed(QStringLiteral("Race Information")).isEmpty(); }, 20000),
                 program->log().constData());
        QVERIFY(program->isRunning());
    }

    void sprintsRaceIsTimedNamedAndSaved()
    {
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(findRaceScreen());

        // The setup button opens the setup screen, where the units switched
        // on are taken in; Go Race goes back to the race screen, which
        // synchronises the gates' clocks and arms the start device.
        QString error;
        const QByteArray id = club->goRace(*program, window, error);
        QVERIFY2(!id.isEmpty(), qPrintable(error));
        QVERIFY(id.startsWith("Race-"));

        // The gun and the four gates (race times, as units behind the hub
        // report them); the race stops by itself a while after the last
        // lane, not before five seconds of race time after its time.
        QElapsedTimer sinceGun;
        sinceGun.start();
        const QList<quint32> finishes{1530, 1210, 1870, 1400};
        QVERIFY2(club->startAndTime(id, finishes, error), qPrintable(error));
        QVERIFY2(club->waitForStop(window, error), qPrintable(error + QString::fromLocal8Bit(program->log())));
        QVERIFY2(300 + sinceGun.elapsed() > 1870 + 5000, qPrintable(QString::number(sinceGun.elapsed())));
        keepPicture(QStringLiteral("racescreen_race.png"));

        // The grid waits on the first lane without a name: the member's
        // number and Enter name the runner.
        QVERIFY(desktop->focus(window));
        QVERIFY(desktop->type(QStringLiteral("7")));
        QVERIFY(desktop->key(QStringLiteral("Return")));

        // The save button (the left soft button) saves, and the next race is armed with its own id.
        const int armsAfterRace = int(club->toStarter(MSG_RACE_ARM).size());
        QVERIFY(desktop->clickIn(window, SprintClub::SaveButton));
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         const QList<HubSimulator::Transmit> arms = club->toStarter(MSG_RACE_ARM);
                         return arms.size() > armsAfterRace && arms.last().message.payload.mid(1, 19) != id;
                     },
                     30000),
                 program->log().constData());
        // A terminate signal ends the program as a close does, without asking
        // for feedback: no window waits on a person.
        bool feedbackShown = false;
        QVERIFY2(program->endWatching(*desktop, QStringLiteral("Feedback"), feedbackShown), program->log().constData());
        QVERIFY(!feedbackShown);
        QCOMPARE(program->process().exitCode(), 0);

        // The saved race on disk, in its race file and in the day file: the
        // automatic finish, each lane's time and place, the named runner.
        // The files name the race by the short id that starts the armed one.
        const QString shortId = QString::fromLatin1(id).section(QStringLiteral(" - "), 0, 0);
        const QMap<QString, s_race_info> saved = savedRaces();
        QStringList holding;
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (it.key().contains(QLatin1String("/Backup/")) || it.value().raceId != shortId)
                continue;
            holding << QFileInfo(it.key()).fileName();
            const s_race_info &race = it.value();
            QCOMPARE(race.finishType, QStringLiteral("a"));
            QCOMPARE(race.startType, QStringLiteral("e"));
            QMap<int, TriggerRef> lanes;
            for (const TriggerRef &r : race.timeRecords)
                lanes.insert(r->lane, r);
            QCOMPARE(lanes.keys(), (QList<int>{1, 2, 3, 4}));
            const QList<int> places{3, 1, 4, 2};
            for (int lane = 1; lane <= 4; ++lane) {
                QCOMPARE(lanes[lane]->time, finishes[lane - 1]);
                QCOMPARE(int(lanes[lane]->placeOverall), places[lane - 1]);
            }
            QCOMPARE(lanes[1]->id, QStringLiteral("7"));
            QCOMPARE(lanes[1]->athlete, QStringLiteral("Ann Lee"));
            // The only girl under 12: first of her age group.
            QCOMPARE(int(lanes[1]->placeActual), 1);
        }
        holding.sort();
        QCOMPARE(holding, (QStringList{QStringLiteral("HV_") + shortId + QStringLiteral(".kdv"),
                                       QStringLiteral("HV_Race_Data.kdv")}));
    }
};

VELMORA_TEST_MAIN(TestRaceScreenE2E)
#include "tst_racescreen_e2e.moc"

#include "RealProgram.h"
#include "SprintClub.h"
#include "StationRelay.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Pc_file.h"
#include "core/Regedit.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/RegistryStore.h"
#include "race/RaceData.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/RadioMessageCodes.h"
#include "stations/vlmStationMessages.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <memory>

using hubsim::HubSimulator;
using hubsim::StationRelay;
using hubsim::UnitSimulator;

namespace {

const QString FinishName = QStringLiteral("FINISH");
const QString CheckpointName = QStringLiteral("CPONE");
// The race screen's start button (it stops a running race).
const QPoint StartButton(299, 79);
// The checkpoint race screen's ID box.
const QPoint IdBox(588, 80);
// Its button that takes the typed ID as passing now.
const QPoint TriggerButton(68, 79);
// The left soft button: Save once the race has stopped.
const QPoint SaveButton(68, 79);
// "Update Member Lists" on the checkpoint synchronisation screen.
const QPoint UpdateMemberListsButton(500, 370);
const QString LogRules =
    QStringLiteral("velmora.startup.info=true\nvelmora.stations.info=true\nvelmora.stations.warning=true");

} // namespace

// A finish computer and a checkpoint computer, two copies of the real program
// each behind its own simulated hub, hear each other through the relay.
class TestStationsE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *finishHub = nullptr;
    UnitSimulator *checkpointHub = nullptr;
    StationRelay *relay = nullptr;
    QString checkpointHome;
    std::unique_ptr<RealProgram> finish;
    std::unique_ptr<RealProgram> checkpoint;

    static bool writeSettings(const QString &home, bool asCheckpoint)
    {
        RegistryStore &store = RegistryStore::instance();
        const QString own = store.location();
        const QString relative = own.mid(TestSupport::homePath().size());
        store.setLocation(home + relative);
        bool ok = true;
        auto set = [&ok](const QString &name, qint32 value, const QString &subKey = QString()) {
            ok = RegistryWriteInteger(subKey, name, value) && ok;
        };
        set(QStringLiteral("Show Pack Setup"), 0, QStringLiteral("RFID"));
        set(QStringLiteral("RFID Layout"), 1, QStringLiteral("RFID")); // Pack
        set(QStringLiteral("RFID Checkpoints"), 1, QStringLiteral("RFID"));
        set(QStringLiteral("RFID Checkpoint Type"), 0, QStringLiteral("RFID"));
        set(QStringLiteral("Use RFID Race Screen As Checkpoint"), asCheckpoint ? 1 : 0, QStringLiteral("RFID"));
        set(QStringLiteral("Serial Port"), 201);
        set(QStringLiteral("Show Hints"), 0);
        set(QStringLiteral("Single Pack Event"), 1);
        ok = store.flush() && ok;
        store.setLocation(QString());
        return ok;
    }

    // Every visible window with this title.
    QStringList windowsNamed(const QString &title) const
    {
        return desktop
            ->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                       QStringLiteral("^%1$").arg(title)})
            .split('\n', Qt::SkipEmptyParts);
    }

    // The race files below a documents folder, each with the first race it holds.
    static QMap<QString, s_race_info> savedRaces(const QString &home)
    {
        QMap<QString, s_race_info> out;
        QDirIterator it(home + QStringLiteral("/Documents"), {QStringLiteral("HV_*.kdv")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String("/Backup/")))
                continue;
            TvlmDrovoraFileConsolidatorForm reader;
            s_race_info race;
            if (reader.ReadFirstRaceBlock(path, race))
                out.insert(path, race);
        }
        return out;
    }

    void keepPicture(const QString &window, const QString &name) const
    {
        desktop->grab(window).save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QLatin1Char('/') + name);
    }

    // Records of the race from one source, by their ID text.
    static QStringList idsFrom(const s_race_info &race, quint32 source)
    {
        QStringList out;
        for (const TriggerRef &r : race.timeRecords)
            if (r->source == source)
                out << r->id;
        out.sort();
        return out;
    }

    // Both programs started, the checkpoint heard and chosen on the finish's
    // setup screen, its clock synchronised, and the finish's race screen
    // shown again with Go Race.
    void startWithChosenCheckpoint(QString &raceWindow, QString &checkpointWindow)
    {
        const QByteArray answers = "Centre ID and Password=Cancel\n"
                                   "Recovery data found=No\n"
                                   "Are you sure you want to stop the race?=Yes\n"
                                   "Are you sure you want to exit?=Yes\n";
        finish = std::make_unique<RealProgram>();
        finish->setComputerName(FinishName);
        QVERIFY(finish->start(*desktop, finishHub->devicePath(),
                              RealProgram::writeAnswers(QStringLiteral("finish.txt"), answers), LogRules));
        // The finish's race screen is the first "Velmora" window, the checkpoint's the second.
        QVERIFY2(finish->waitForLog("shown: race screen", 60000), finish->log().constData());
        QStringList finishWindows;
        QVERIFY(TestSupport::waitFor(
            [&] { return !(finishWindows = windowsNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));
        QCOMPARE(finishWindows.size(), 1);
        raceWindow = finishWindows.first();
        checkpoint = std::make_unique<RealProgram>();
        checkpoint->setHome(checkpointHome);
        checkpoint->setComputerName(CheckpointName);
        QVERIFY(checkpoint->start(*desktop, checkpointHub->devicePath(),
                                  RealProgram::writeAnswers(QStringLiteral("checkpoint.txt"), answers), LogRules));
        QVERIFY2(checkpoint->waitForLog("shown: race screen", 60000), checkpoint->log().constData());
        QVERIFY(TestSupport::waitFor(
            [&] {
                for (const QString &w : windowsNamed(QStringLiteral("Velmora")))
                    if (w != raceWindow)
                        checkpointWindow = w;
                return !checkpointWindow.isEmpty();
            },
            30000));

        // The finish lists the checkpoint within its 5 s announcement round.
        QVERIFY2(finish->waitForLog("checkpoint computer CPONE heard", 30000), finish->log().constData());
        keepPicture(raceWindow, QStringLiteral("stations_finish.png"));

        // On the setup screen, at the foot of its settings: "Checkpoint 1:".
        QVERIFY(desktop->clickInFront(raceWindow, QPoint(515, 25)));
        QString setup;
        QRect g;
        QVERIFY(TestSupport::waitFor(
            [&] {
                setup = desktop->windowNamed(QStringLiteral("Setup"));
                return !setup.isEmpty() && (g = desktop->geometryOf(setup)).width() >= 1000;
            },
            30000));
        // The screen fills in its panels over its first ticks.
        QVERIFY(desktop->waitSettled(setup, 1500));
        g = desktop->geometryOf(setup);
        // Its settings scrolled to their foot, where "Checkpoint 1:" is.
        desktop->xdotool({QStringLiteral("mousemove"), QString::number(g.x() + 950), QString::number(g.y() + 650)});
        for (int i = 0; i < 30; ++i)
            desktop->xdotool({QStringLiteral("click"), QStringLiteral("5")});
        QVERIFY(desktop->waitStill(setup, 3));
        keepPicture(setup, QStringLiteral("stations_setup.png"));

        QVERIFY(desktop->focus(setup));
        QVERIFY(desktop->pickFromList(finish->process().processId(), setup, QPoint(1040, 684),
                                      {QStringLiteral("Down"), QStringLiteral("Return")}));
        keepPicture(setup, QStringLiteral("stations_setup_chosen.png"));
        QVERIFY2(finish->waitForLog("Checkpoint 1 chosen: CPONE", 20000), finish->log().constData());
        keepPicture(setup, QStringLiteral("stations_setup.png"));
        // Its clock offset is measured before a race can be armed.
        QVERIFY2(finish->waitForLog("clock of CPONE synchronised", 30000), finish->log().constData());

        // Go Race.
        g = desktop->geometryOf(setup);
        qInfo() << "setup at" << g;
        QVERIFY(desktop->click(g.topLeft() + QPoint(g.width() - 40, 85)));
        QVERIFY2(TestSupport::waitFor([&] { return desktop->windowNamed(QStringLiteral("Setup")).isEmpty(); }, 30000),
                 finish->log().right(3000).constData());
        // The race screen reads the units' times and synchronises before it
        // shows Start: wait for the button itself.
        QVERIFY2(SprintClub::waitForSoftButton(*desktop, raceWindow, StartButton, SprintClub::StartPicture, 60000),
                 "the finish never showed Start");
        keepPicture(raceWindow, QStringLiteral("stations_finish_armed.png"));
    }

    // A member list `fill` makes, saved as this test's own settings place
    // it; its path, or empty when it was not saved.
    static QString saveMemberList(const std::function<void(TvlmMemberDataForm &)> &fill)
    {
        RegistryStore::instance().setLocation(QString());
        TTRegForm store;
        TTRegForm *previous = TRegForm;
        TRegForm = &store;
        TvlmMemberDataForm members;
        fill(members);
        const bool saved = members.SaveMemberList();
        const QString path = members.MemberListPath();
        TRegForm = previous;
        return saved ? path : QString();
    }

    // The members of a member_list.dat below a documents folder, by number.
    static QMap<QString, s_member_data_ptr> membersIn(const QString &home)
    {
        QMap<QString, s_member_data_ptr> out;
        QDirIterator it(home + QStringLiteral("/Documents"), {QStringLiteral("member_list.dat")}, QDir::Files,
                        QDirIterator::Subdirectories);
        if (!it.hasNext())
            return out;
        clFile file;
        if (!file.OpenRead(it.next()))
            return out;
        QByteArray line;
        file.ReadLineString(line); // the version line
        while (TvlmMemberDataForm::ReadDataLine(file, line)) {
            const s_member_data_ptr m = TvlmMemberDataForm::MemberFromText(line);
            if (m && !m->membershipnumber.isEmpty())
                out.insert(m->membershipnumber, m);
        }
        file.Close();
        return out;
    }

    // Where a checkpoint's lamp shows on the finish's race screen: a square
    // of the lamp's colour (red while syncing, green once synced).
    QPoint checkpointLamp(const QString &window) const
    {
        const QImage image = desktop->grab(window).convertToFormat(QImage::Format_RGB32);
        for (int y = image.height() / 2; y + 8 < image.height(); ++y)
            for (int x = 0; x + 8 < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                if (c != qRgb(0, 255, 0) && c != qRgb(255, 0, 0) && c != qRgb(0, 128, 0))
                    continue;
                bool square = true;
                for (int dy = 0; dy < 8 && square; ++dy)
                    for (int dx = 0; dx < 8 && square; ++dx)
                        square = image.pixel(x + dx, y + dy) == c;
                if (square)
                    return {x + 4, y + 4};
            }
        return {-1, -1};
    }

  private slots:
    // What both programs logged when a check failed, kept in the build folder.
    void cleanup()
    {
        const auto end = qScopeGuard([this] {
            finish.reset();
            checkpoint.reset();
        });
        if (!QTest::currentTestFailed())
            return;
        const QString dir = qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/stations_failed_");
        for (auto [program, name] : {std::pair{finish.get(), "finish"}, std::pair{checkpoint.get(), "checkpoint"}}) {
            if (!program)
                continue;
            QFile f(dir + QLatin1String(name) + QStringLiteral(".log"));
            if (f.open(QIODevice::WriteOnly))
                f.write(program->log());
        }
        desktop->grabScreen().save(dir + QStringLiteral("screen.png"));
    }

    void initTestCase()
    {
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        if (!RealProgram::canSetComputerName())
            QSKIP("no private host name for a second program (unshare)");
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        finishHub = new UnitSimulator(HubSimulator::Family24, this);
        checkpointHub = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY(finishHub->isOpen() && checkpointHub->isOpen());
        relay = new StationRelay(this);
        relay->addHub(finishHub);
        relay->addHub(checkpointHub);
        checkpointHome = TestSupport::homePath() + QStringLiteral("/checkpoint");
        QVERIFY(QDir().mkpath(checkpointHome + QStringLiteral("/Documents")));
        QVERIFY(writeSettings(TestSupport::homePath(), false));
        QVERIFY(writeSettings(checkpointHome, true));
    }

    // The checkpoint is heard and chosen on the setup screen, its clock is
    // synchronised, a race started at the finish starts it too, IDs taken at
    // the checkpoint reach the finish once each although a fifth of the
    // frames are lost and others arrive twice, and the stop at the finish
    // stops and saves both.
    void checkpointTimesARaceWithTheFinish()
    {
        relay->setLoss(0.2);
        relay->setDuplication(0.2);
        relay->setDelay(0, 30);
        QString raceWindow;
        QString checkpointWindow;
        startWithChosenCheckpoint(raceWindow, checkpointWindow);
        if (QTest::currentTestFailed())
            return;

        // The start at the finish reaches the checkpoint, which starts its race.
        QVERIFY(desktop->clickInFront(raceWindow, StartButton));
        QVERIFY2(finish->waitForLog("checkpoint CPONE entered the race", 30000), finish->log().constData());
        QVERIFY2(checkpoint->waitForLog("checkpoint race running: true", 30000), checkpoint->log().constData());

        // Three runners pass the checkpoint, their numbers typed there: its
        // Trigger, shown with the ID box once its race runs, is there first.
        QVERIFY2(SprintClub::waitForSoftButton(*desktop, checkpointWindow, TriggerButton, SprintClub::TriggerPicture),
                 "the checkpoint never showed Trigger");
        const QStringList numbers{QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")};
        for (const QString &number : numbers) {
            QVERIFY(desktop->clickInFront(checkpointWindow, IdBox));
            QVERIFY(desktop->key(QStringLiteral("ctrl+a")));
            QVERIFY(desktop->type(number));
            QVERIFY(desktop->clickInFront(checkpointWindow, TriggerButton));
        }
        keepPicture(checkpointWindow, QStringLiteral("stations_checkpoint_race.png"));
        for (const QString &number : numbers)
            QVERIFY2(finish->waitForLog("of checkpoint 1 taken: " + number.toLatin1(), 30000),
                     finish->log().constData());

        // The stop at the finish (its start button has become Stop) stops,
        // saves and advances the checkpoint's race.
        QVERIFY2(SprintClub::waitForSoftButton(*desktop, raceWindow, StartButton, SprintClub::StopPicture),
                 "the finish never showed Stop");
        QVERIFY(desktop->clickInFront(raceWindow, StartButton));
        QVERIFY2(checkpoint->waitForLog("Race stop from the finish computer", 30000), checkpoint->log().constData());
        QVERIFY2(finish->waitForLog("checkpoint CPONE left the race", 30000), finish->log().constData());
        QMap<QString, s_race_info> atCheckpoint;
        QVERIFY(TestSupport::waitFor([&] { return !(atCheckpoint = savedRaces(checkpointHome)).isEmpty(); }, 30000));
        for (const s_race_info &race : atCheckpoint) {
            QCOMPARE(race.finishType, QStringLiteral("e"));
            QCOMPARE(idsFrom(race, 0), numbers);
        }
        // Saved at the finish: each passing of the checkpoint exactly once, as
        // source 1, although frames were lost and others came twice.
        QVERIFY2(SprintClub::waitForSoftButton(*desktop, raceWindow, SaveButton, SprintClub::SavePicture),
                 "the finish never showed Save");
        QVERIFY(desktop->clickInFront(raceWindow, SaveButton));
        QMap<QString, s_race_info> atFinish;
        QVERIFY(
            TestSupport::waitFor([&] { return !(atFinish = savedRaces(TestSupport::homePath())).isEmpty(); }, 30000));
        for (const s_race_info &race : atFinish)
            QCOMPARE(idsFrom(race, 1), numbers);
        QVERIFY(relay->lost() > 0);
        QVERIFY(relay->duplicated() > 0);
    }

    // The finish's member list reaches the checkpoint whole through the
    // synchronisation screen, a member whose name does not fit the
    // checkpoint's record buffer included, although frames are lost and doubled.
    void memberListReachesTheCheckpoint()
    {
        // Hubs and a relay of their own: nothing of the first test's air is left in them.
        finishHub = new UnitSimulator(HubSimulator::Family24, this);
        checkpointHub = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY(finishHub->isOpen() && checkpointHub->isOpen());
        relay = new StationRelay(this);
        relay->addHub(finishHub);
        relay->addHub(checkpointHub);
        relay->setLoss(0.2);
        relay->setDuplication(0.2);
        relay->setDelay(0, 30);
        const QString longName(1100, QLatin1Char('W'));
        // The finish's member list, in the folder of the centre it works in.
        QVERIFY(!saveMemberList([&](TvlmMemberDataForm &members) {
                     for (int n = 1001; n <= 1006; ++n) {
                         auto m = std::make_shared<s_member_data>();
                         m->membershipnumber = QString::number(n);
                         m->rfid = QStringLiteral("E200%1").arg(n);
                         m->firstname = QStringLiteral("Runner");
                         m->surname = n == 1002 ? longName : QStringLiteral("Number%1").arg(n);
                         m->athlete = m->firstname + QLatin1Char(' ') + m->surname;
                         members.AddMember(m);
                     }
                 }).isEmpty());
        QCOMPARE(membersIn(TestSupport::homePath()).size(), 6);

        QString raceWindow;
        QString checkpointWindow;
        startWithChosenCheckpoint(raceWindow, checkpointWindow);
        if (QTest::currentTestFailed())
            return;

        // A click on the checkpoint's lamp opens the synchronisation screen.
        QPoint lamp;
        QVERIFY(TestSupport::waitFor([&] { return (lamp = checkpointLamp(raceWindow)).x() >= 0; }, 20000));
        QVERIFY(desktop->clickInFront(raceWindow, lamp));
        QString sync;
        QVERIFY2(TestSupport::waitFor(
                     [&] { return !(sync = desktop->windowNamed(QStringLiteral("Checkpoints"))).isEmpty(); }, 20000),
                 finish->log().right(3000).constData());
        QVERIFY(desktop->waitStill(sync));
        keepPicture(sync, QStringLiteral("stations_sync.png"));
        const QRect g = desktop->geometryOf(sync);
        QVERIFY(desktop->focus(sync));
        QVERIFY(desktop->click(g.topLeft() + UpdateMemberListsButton));

        // Every member arrives, the long name cut to what a record holds.
        QMap<QString, s_member_data_ptr> arrived;
        QVERIFY2(TestSupport::waitFor([&] { return (arrived = membersIn(checkpointHome)).size() == 6; }, 60000),
                 qPrintable(QStringLiteral("arrived: %1\ncheckpoint:\n%2\nfinish:\n%3")
                                .arg(QStringList(arrived.keys()).join(QLatin1Char(' ')),
                                     QString::fromUtf8(checkpoint->log().right(2000)),
                                     QString::fromUtf8(finish->log().right(2000)))));
        keepPicture(sync, QStringLiteral("stations_sync_done.png"));
        for (int n = 1001; n <= 1006; ++n) {
            const s_member_data_ptr m = arrived.value(QString::number(n));
            QVERIFY2(m, qPrintable(QString::number(n)));
            QCOMPARE(m->rfid, QStringLiteral("E200%1").arg(n));
            if (n == 1002)
                QVERIFY(m->surname.size() > 900 && longName.startsWith(m->surname));
            else
                QCOMPARE(m->surname, QStringLiteral("Number%1").arg(n));
        }
        QVERIFY(finish->log().contains("Member 1002 is too long for the checkpoints"));
    }

    // Random, truncated and over-long station messages at a finish computer
    // in a race: none is taken, none ends the program, and it still hears a
    // checkpoint afterwards.
    void malformedStationMessagesChangeNothing()
    {
        // A hub of its own: nothing of the first test's air is left in it.
        UnitSimulator hub(HubSimulator::Family24);
        QVERIFY(hub.isOpen());
        finish = std::make_unique<RealProgram>();
        finish->setComputerName(FinishName);
        QVERIFY(
            finish->start(*desktop, hub.devicePath(),
                          RealProgram::writeAnswers(QStringLiteral("fuzz.txt"), "Centre ID and Password=Cancel\n"
                                                                                "Are you sure you want to exit?=Yes\n"),
                          LogRules));
        QVERIFY2(finish->waitForLog("shown: race screen", 60000), finish->log().constData());

        QRandomGenerator random(50);
        for (int i = 0; i < 400; ++i) {
            const quint8 code = quint8(180 + random.bounded(19));
            QByteArray payload(int(random.bounded(80)), '\0');
            for (char &b : payload)
                b = char(random.bounded(1, 256)); // texts without their end
            QByteArray rf = hubsim::buildMessage(-1, i % 2 ? 0 : -1, code, payload);
            if (i % 3 == 0) {
                rf[10] = char(payload.size() + 1 + random.bounded(20)); // declares more than it carries
            } else if (i % 3 == 1 && !payload.isEmpty()) {
                payload[payload.size() / 2] = '\0'; // a name, then the rest cut short
                rf = hubsim::buildMessage(-1, 0, code, payload.left(payload.size() / 2 + 1 + int(random.bounded(3))));
            }
            QVERIFY(hub.inject(hub.receivePacket(rf, StationRelay::address16(7), StationRelay::address64(7))));
        }
        // Announcements with names too long for a computer are not listed either.
        hub.sendMessage(-1, 0, MSG_RFID_I_AM_HERE,
                        QByteArray(40, 'N') + QByteArray(1, '\0') + "desc" + QByteArray(1, '\0'),
                        StationRelay::address16(7), StationRelay::address64(7));

        // Still alive and still listening: a real checkpoint is heard.
        hub.sendMessage(-1, 0, MSG_RFID_I_AM_HERE, QByteArray("CPLATE\0Late\0", 12), StationRelay::address16(7),
                        StationRelay::address64(7));
        QVERIFY2(finish->waitForLog("checkpoint computer CPLATE heard", 30000), finish->log().constData());
        QVERIFY(finish->isRunning());
        QCOMPARE(finish->log().count("checkpoint computer "), 1);
        QVERIFY(!finish->log().contains("taken:"));
        QVERIFY(finish->log().contains("malformed station message"));
        // The program ends as usual.
        QVERIFY(finish->end());
        finish.reset();
    }

    // At a checkpoint computer alone: a 193 and a 194 sent with a radio
    // unit's sender id change nothing of its stored members, and a finish
    // computer's transfer replaces them only once every member it announced
    // has arrived. Each message of a computer is echoed, so an echo shows
    // that the checkpoint has taken what came before it.
    void memberListOnlyFromComputersAndOnlyWhole()
    {
        UnitSimulator hub(HubSimulator::Family24);
        QVERIFY(hub.isOpen());
        const QString home = TestSupport::homePath() + QStringLiteral("/forged");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents")));
        QVERIFY(writeSettings(home, true));
        {
            // Its stored members: written here, then put where the checkpoint keeps them.
            const QString path = saveMemberList([](TvlmMemberDataForm &members) {
                for (int n = 1; n <= 3; ++n) {
                    auto m = std::make_shared<s_member_data>();
                    m->membershipnumber = QString::number(n);
                    m->rfid = QStringLiteral("A%1").arg(n);
                    m->surname = QStringLiteral("Stored%1").arg(n);
                    members.AddMember(m);
                }
            });
            QVERIFY(!path.isEmpty());
            const QString target = home + path.mid(TestSupport::homePath().size());
            QVERIFY(QDir().mkpath(QFileInfo(target).absolutePath()));
            QFile::remove(target);
            QVERIFY(QFile::copy(path, target));
        }
        const QStringList stored{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")};
        QCOMPARE(membersIn(home).keys(), stored);

        checkpoint = std::make_unique<RealProgram>();
        checkpoint->setHome(home);
        checkpoint->setComputerName(CheckpointName);
        QVERIFY(checkpoint->start(*desktop, hub.devicePath(),
                                  RealProgram::writeAnswers(QStringLiteral("forged.txt"),
                                                            "Centre ID and Password=Cancel\n"
                                                            "Recovery data found=No\n"
                                                            "Are you sure you want to exit?=Yes\n"),
                                  LogRules));
        QVERIFY2(checkpoint->waitForLog("shown: race screen", 60000), checkpoint->log().constData());

        constexpr qint32 Unit = 41021;
        constexpr qint32 Computer = -1;
        const QByteArray own = CheckpointName.toLatin1();
        auto send = [&](qint32 sender, quint8 type, const QByteArray &payload) {
            hub.sendMessage(sender, -1, type, payload, StationRelay::address16(7), StationRelay::address64(7));
        };
        auto member = [](quint8 position, quint16 index, const QByteArray &number) {
            const s_station_member m{"E" + number, number, "New", "Member" + number, "", "", "", "", ""};
            return BuildMemberListChunk({position, index, 1, 1, BuildStationMemberRecord(m)});
        };
        auto echoes = [&](quint8 type) {
            int n = 0;
            for (const HubSimulator::Transmit &t : hub.transmits())
                n += t.message.valid && t.message.type == type ? 1 : 0;
            return n;
        };

        // A unit's 193 (no count, as an older finish computer sends it) and
        // a 194 with an invented member.
        send(Unit, MSG_RFID_MEMBER_LIST_CLEAR, BuildMemberListClear(own, 0));
        send(Unit, MSG_RFID_MEMBER_LIST_DATA, member(0, 0, "666"));
        // A finish computer starts a transfer of two members and sends one.
        send(Computer, MSG_RFID_MEMBER_LIST_CLEAR, BuildMemberListClear(own, 1, 2));
        send(Computer, MSG_RFID_MEMBER_LIST_DATA, member(1, 0, "11"));
        QVERIFY2(TestSupport::waitFor(
                     [&] { return echoes(MSG_RFID_MEMBER_LIST_CLEAR) == 1 && echoes(MSG_RFID_MEMBER_LIST_DATA) == 1; },
                     30000),
                 checkpoint->log().right(3000).constData());
        QCOMPARE(membersIn(home).keys(), stored);
        QVERIFY(checkpoint->log().contains("is not a computer's: ignored"));

        // The second member: the list is whole and replaces the stored one.
        send(Computer, MSG_RFID_MEMBER_LIST_DATA, member(1, 1, "12"));
        QMap<QString, s_member_data_ptr> now;
        QVERIFY2(TestSupport::waitFor([&] { return (now = membersIn(home)).contains(QStringLiteral("12")); }, 30000),
                 checkpoint->log().right(3000).constData());
        QCOMPARE(now.keys(), (QStringList{QStringLiteral("11"), QStringLiteral("12")}));
        QVERIFY(checkpoint->end());
        checkpoint.reset();
    }
};

VELMORA_TEST_MAIN(TestStationsE2E)
#include "tst_stations_e2e.moc"

/*
 * Runs two program instances side by side and follows check-ins from the one to the other. Each
 * has its own simulated hub, home folder, settings and local web service, and the hubs are joined
 * by a relay that loses, repeats and delays messages. Clicks, keys and simulated tag reads drive
 * the windows, and lines in the two logs tell when a step is done, so nearly every step waits for
 * a log line before the next. The order matters: services start before the settings that carry
 * their ports, settings are written before a program starts, and the finish list is open before
 * the station's window is looked for.
 */
#include "ReaderSimulator.h"
#include "RealProgram.h"
#include "StationRelay.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WebStandIn.h"

#include "core/Regedit.h"
#include "members/vlmMemberData.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <memory>

using hubsim::HubSimulator;
using hubsim::StationRelay;
using hubsim::UnitSimulator;
using rfidsim::Model;
using rfidsim::ReaderSimulator;

namespace {

const QString FinishName = QStringLiteral("FINISH");
const QString StationName = QStringLiteral("GATEPC");
// Turns on the log categories whose lines the test waits for. A rule dropped here would show up as
// a wait running out, not as a missing setting.
const QString LogRules = QStringLiteral("velmora.startup.info=true\nvelmora.stations.info=true\n"
                                        "velmora.stations.warning=true\nvelmora.setup.info=true");
// The finish list's first station box, and the station's Confirm button.
const QPoint FirstStationBox(95, 37);
const QPoint ConfirmButton(500, 90);

QByteArray epcOf(int number)
{
    // Twelve bytes, of which the last two carry the member number in base 100: 105 gives bytes 1
    // and 5, so the tag ends in 0105. Numbers that differ give tags that differ as long as number
    // / 100 fits in a byte.
    QByteArray epc = QByteArray::fromHex("e28068940000500000000000");
    epc[10] = char(number / 100);
    epc[11] = char(number % 100);
    return epc;
}

QByteArray membersJson(const QList<int> &numbers)
{
    QByteArray out("[");
    for (int n : numbers) {
        // The text starts as "[", so a length over 1 means a member is already in and needs a
        // comma before the next. An empty list gives "[]".
        if (out.size() > 1)
            out += ',';
        // The first arg() fills every %1 with the number, and the second then fills %2 with the
        // tag in upper-case hex. The check of the finish's file at the end of the test builds its
        // expected tags in the same upper-case form.
        out += QStringLiteral(R"({"memberGuid": "m-%1", "memberID": "%1", "ageGroup": "12", "gender": "M", )"
                              R"("firstname": "Runner%1", "surname": "S", "club": "Harriers", "rfid": "%2", )"
                              R"("status": "Active"})")
                   .arg(n)
                   .arg(QString::fromLatin1(epcOf(n).toHex().toUpper()))
                   .toUtf8();
    }
    return out + ']';
}

} // namespace

// A check-in station and the finish-side check-in list, two copies of the
// real program each behind its own simulated hub, over the relay: the
// station is found and chosen, tags and a corrected member check in, a
// member the finish does not know holds nobody back, a restarted station
// sends its list again, and the finish's file and race screen show them.
class TestCheckInE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *finishHub = nullptr;
    UnitSimulator *stationHub = nullptr;
    ReaderSimulator *reader = nullptr;
    StationRelay *relay = nullptr;
    WebStandIn finishService;
    WebStandIn stationService;
    // Kept for the whole test, so that a restarted station finds the list it saved before.
    QString stationHome;
    std::unique_ptr<RealProgram> finish;
    std::unique_ptr<RealProgram> station;

    // Writes one program's settings into its own home. Both copies get the same centre and host,
    // and only webPort leads each to its own member list.
    static bool writeSettings(const QString &home, quint16 webPort, bool asStation)
    {
        return RealProgram::writeSettingsOf(home, [&] {
            bool ok = true;
            auto set = [&ok](const QString &name, qint32 value, const QString &subKey = QString()) {
                // The write stands before "&& ok", so one failed write does not keep the later
                // ones from running, and the failure is still returned.
                ok = RegistryWriteInteger(subKey, name, value) && ok;
            };
            set(QStringLiteral("Show Pack Setup"), 1, QStringLiteral("RFID"));
            set(QStringLiteral("RFID Layout"), 3, QStringLiteral("RFID")); // RFID
            set(QStringLiteral("RFID Checkpoints"), 0, QStringLiteral("RFID"));
            set(QStringLiteral("Serial Port"), 201);
            set(QStringLiteral("Show Hints"), 0);
            // Only the station has a tag reader beside its hub, so only it gets a second port
            // number. The description set here is the "Gate 2" that the finish's log lines and
            // station box show.
            if (asStation) {
                set(QStringLiteral("RFID Serial Port"), 202, QStringLiteral("RFID"));
                ok = RegistryWriteString(QStringLiteral("RFID"), QStringLiteral("Checkin Computer Description"),
                                         QStringLiteral("Gate 2")) &&
                     ok;
            }
            ok = RegistryWriteBool(QStringLiteral("Initial Web Setup"), true) && ok;
            ok = RegistryWriteBool(QStringLiteral("Auto Web Sync"), true) && ok;
            ok = RegistryWriteString(QStringLiteral("Centre GUID"),
                                     QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")) &&
                 ok;
            ok = RegistryWriteString(QStringLiteral("Web Scheme"), QStringLiteral("http")) && ok;
            ok = RegistryWriteString(QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")) && ok;
            set(QStringLiteral("Web Port"), webPort);
            return ok;
        });
    }

    // A visible window of one program, by its title.
    QString windowOf(RealProgram &program, const QString &title, const QStringList &others = {}) const
    {
        // The title is matched whole, between ^ and $, and the last match not listed in others
        // wins. Both programs title a window "Check In", so a caller looking for the second one
        // passes the first in others. No match gives an empty string.
        QString found;
        for (const QString &w : desktop
                                    ->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--pid"), QString::number(program.process().processId()),
                                               QStringLiteral("--name"), QStringLiteral("^%1$").arg(title)})
                                    .split('\n', Qt::SkipEmptyParts))
            if (!others.contains(w))
                found = w;
        return found;
    }

    // Opens an entry of the setup screen's hub list.
    QString openFromSetup(RealProgram &program, int entry, const QString &title, const QStringList &others = {})
    {
        if (!program.waitForLog("shown: setup screen", 90000))
            return QString();
        QString setup;
        TestSupport::waitFor([&] { return !(setup = windowOf(program, QStringLiteral("Setup"))).isEmpty(); }, 30000);
        if (setup.isEmpty())
            return QString();
        // Home goes to the first entry and each Down moves one further, so entry counts from 0: 10
        // opens the station and 11 the finish's list. Every failure on the way returns an empty
        // string, which the caller checks.
        QStringList keys{QStringLiteral("Home")};
        for (int i = 0; i < entry; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        if (!desktop->pickFromList(program.process().processId(), setup, QPoint(60, 80), keys))
            return QString();
        QString window;
        TestSupport::waitFor([&] { return !(window = windowOf(program, title, others)).isEmpty(); }, 30000);
        return window;
    }

    // Used for the first start and for the restart. Home and computer name are the same each time,
    // so the saved list is found again and the finish meets a station of the same name.
    bool startStation(const QByteArray &answers)
    {
        station = std::make_unique<RealProgram>();
        station->setHome(stationHome);
        station->setComputerName(StationName);
        // The hub's path comes first and the reader's second, joined by a colon. Without a reader
        // path the hub's stands alone.
        const QString ports = reader->devicePath().isEmpty()
                                  ? stationHub->devicePath()
                                  : stationHub->devicePath() + QLatin1Char(':') + reader->devicePath();
        return station->start(*desktop, ports, RealProgram::writeAnswers(QStringLiteral("station.txt"), answers),
                              LogRules);
    }

    // Presents a tag at the station's reader until the station has it.
    bool presentTag(int number)
    {
        const QByteArray wanted = "check-in station: member " + QByteArray::number(number) + " checked in";
        return TestSupport::waitFor(
            [&] {
                // The tag is sent again at each turn of the wait, so the station may read it
                // several times. The later checks on the number checked in and on the file's lines
                // hold only if repeats add nothing.
                reader->sendTags({epcOf(number)});
                return station->log().contains(wanted);
            },
            30000);
    }

    // The members' RFIDs in a check-in file, in file order.
    static QStringList checkedInFile(const QString &home)
    {
        // Searches all folders below Documents and reads the first file of that name. With no such
        // file, or one that cannot be opened, the list is empty and the comparison with the
        // expected tags fails.
        QDirIterator it(home + QStringLiteral("/Documents"), {QStringLiteral("member_checkin_list.dat")}, QDir::Files,
                        QDirIterator::Subdirectories);
        if (!it.hasNext())
            return {};
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        // The newline after the last record leaves an empty piece behind the split, which must not
        // be parsed as a member.
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                out << TvlmMemberDataForm::MemberFromText(line)->rfid;
        return out;
    }

  private slots:
    void cleanup()
    {
        // Runs when cleanup() returns, by either way out, so the programs are still there when
        // their logs are kept. Ending both here also keeps a failed test from leaving one running.
        const auto end = qScopeGuard([this] {
            finish.reset();
            station.reset();
        });
        if (!QTest::currentTestFailed())
            return;
        // Either pointer is null if the test failed before that program was made, or after the
        // station was reset.
        for (auto [program, name] : {std::pair{finish.get(), "finish"}, std::pair{station.get(), "station"}})
            if (program)
                program->keepLog(QStringLiteral("checkin_failed_") + QLatin1String(name));
    }

    void initTestCase()
    {
        if (const QString reason = RealProgram::cannotRun(true); !reason.isEmpty())
            QSKIP(qPrintable(reason));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        finishHub = new UnitSimulator(HubSimulator::Family24, this);
        stationHub = new UnitSimulator(HubSimulator::Family24, this);
        reader = new ReaderSimulator(Model::R2000, this);
        QVERIFY(finishHub->isOpen() && stationHub->isOpen() && reader->isOpen());
        relay = new StationRelay(this);
        relay->addHub(finishHub);
        relay->addHub(stationHub);
        // With loss, repeats and changing delays a message may be missing at first, come twice or
        // be overtaken. The test therefore waits for outcomes within a time limit and does not
        // count on single messages or their order.
        relay->setLoss(0.1);
        relay->setDuplication(0.1);
        relay->setDelay(0, 20);
        // Member 105 is known at the station only.
        const quint16 finishPort = finishService.start();
        const quint16 stationPort = stationService.start();
        QVERIFY(finishPort != 0 && stationPort != 0);
        finishService.setAnswer(QStringLiteral("memberlist/getmemberlist/"),
                                WebStandIn::Answer::json(membersJson({101, 102, 103, 104})));
        // One member more than the finish gets. A check-in of 105 therefore reaches a finish that
        // has no such member.
        stationService.setAnswer(QStringLiteral("memberlist/getmemberlist/"),
                                 WebStandIn::Answer::json(membersJson({101, 102, 103, 104, 105})));
        // The station's home lies inside the finish's, but beside its Documents folder.
        // checkedInFile() on the finish's home searches only Documents and so cannot pick up the
        // station's file.
        stationHome = TestSupport::homePath() + QStringLiteral("/station");
        QVERIFY(QDir().mkpath(stationHome + QStringLiteral("/Documents")));
        QVERIFY(writeSettings(TestSupport::homePath(), finishPort, false));
        QVERIFY(writeSettings(stationHome, stationPort, true));
    }

    void stationChecksInAtTheFinish()
    {
        const QByteArray answers = "Centre ID and Password=Cancel\n"
                                   "before checking in new members=No\n"
                                   "Are you sure you want to exit?=Yes\n";
        finish = std::make_unique<RealProgram>();
        finish->setComputerName(FinishName);
        QVERIFY(finish->start(*desktop, finishHub->devicePath(),
                              RealProgram::writeAnswers(QStringLiteral("finish.txt"), answers), LogRules));
        const QString finishList = openFromSetup(*finish, 11, QStringLiteral("Check In"));
        QVERIFY2(!finishList.isEmpty(), finish->log().constData());
        QVERIFY2(finish->waitForLog("check-in list: shown full screen", 30000), finish->log().constData());

        QVERIFY(startStation(answers));
        const QString stationWindow = openFromSetup(*station, 10, QStringLiteral("Check In"), {finishList});
        QVERIFY2(!stationWindow.isEmpty(), station->log().constData());
        QVERIFY2(station->waitForLog("check-in station: shown with 0 checked in", 30000), station->log().constData());

        // Found by the finish's poll and chosen in its first station box.
        QVERIFY2(finish->waitForLog("check-in list: station GATEPC heard (Gate 2)", 30000), finish->log().constData());
        // Both programs share one screen and the station's window came up last. Without the raise
        // the click would land on the station instead of the finish's list.
        desktop->xdotool({QStringLiteral("windowraise"), finishList});
        QVERIFY(desktop->pickFromList(finish->process().processId(), finishList, FirstStationBox,
                                      {QStringLiteral("Down"), QStringLiteral("Return")}));
        QVERIFY2(finish->waitForLog("Checkin #1 chosen: GATEPC - Gate 2", 20000), finish->log().constData());

        // Two tags, one of them of a member the finish does not know.
        desktop->xdotool({QStringLiteral("windowraise"), stationWindow});
        // The unknown member goes first on purpose: 101 can only be logged at the finish if the
        // unanswered 105 before it does not block the queue.
        QVERIFY2(presentTag(105), station->log().constData());
        QVERIFY2(presentTag(101), station->log().constData());
        QVERIFY2(finish->waitForLog("check-in list: member 101 checked in at Gate 2", 30000),
                 finish->log().constData());
        QVERIFY2(finish->waitForLog("check-in list: member 105 of Gate 2 unknown", 30000), finish->log().constData());

        // Member 103 found by typing, its number and tag corrected, confirmed.
        QVERIFY(desktop->focus(stationWindow));
        QVERIFY(desktop->type(QStringLiteral("103")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(station->waitForLog("check-in station: editing member 103", 20000), station->log().constData());
        // Keys go to whichever field has the focus, so each entry waits for the log line of the
        // one before. Typed too early, 133 or 77 would end up in the wrong field.
        QVERIFY(desktop->type(QStringLiteral("133")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(station->waitForLog("check-in station: card field Race# edited", 20000), station->log().constData());
        QVERIFY(desktop->type(QStringLiteral("77")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(station->waitForLog("check-in station: card field Tag# edited", 20000), station->log().constData());
        QVERIFY(desktop->clickIn(stationWindow, ConfirmButton));
        QVERIFY2(station->waitForLog("check-in station: member 103 corrected", 20000), station->log().constData());
        QVERIFY2(finish->waitForLog("check-in list: member 103 Race# set to 133", 30000), finish->log().constData());
        // Logged under 133, since the new number has already been taken in by then.
        QVERIFY2(finish->waitForLog("check-in list: member 133 Tag# set to 77", 30000), finish->log().constData());
        // Checked in under whichever number the finish held when the check-in came.
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         return finish->log().contains("check-in list: member 133 checked in at Gate 2") ||
                                finish->log().contains("check-in list: member 103 checked in at Gate 2");
                     },
                     30000),
                 finish->log().constData());
        QVERIFY2(station->waitForLog("check-in station: correction of 133 field 1 acknowledged", 30000),
                 station->log().constData());

        // The station restarts and keeps its list: the old check-ins and a
        // new one all reach the finish.
        QVERIFY(station->end());
        QVERIFY(startStation(answers));
        const QString again = openFromSetup(*station, 10, QStringLiteral("Check In"), {finishList});
        QVERIFY2(!again.isEmpty(), station->log().constData());
        // The three are 105 and 101 by tag and 103 by the Confirm button.
        QVERIFY2(station->waitForLog("check-in station: shown with 3 checked in", 30000), station->log().constData());
        QVERIFY2(presentTag(104), station->log().constData());
        QVERIFY2(finish->waitForLog("check-in list: member 104 checked in at Gate 2", 30000),
                 finish->log().constData());
        // This is a new RealProgram, so an acknowledgement of 101 in its log means the old
        // check-in was sent again after the restart.
        for (const QByteArray &number : {QByteArray("101"), QByteArray("104")})
            QVERIFY2(station->waitForLog("check-in station: check-in of " + number + " acknowledged", 30000),
                     station->log().constData());
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         return station->log().contains("check-in of 103 acknowledged") ||
                                station->log().contains("check-in of 133 acknowledged");
                     },
                     30000),
                 station->log().constData());
        // The unknown member is still offered, never taken.
        QVERIFY(!finish->log().contains("member 105 checked in"));

        // One line per member at the finish, as the member was when checked in.
        QStringList expected;
        // Member 103 keeps its tag, as only Race# and Tag# were corrected. The comparison is of
        // whole lists in order, so a line for 105, a repeated line or another order fails it.
        for (int n : {101, 103, 104})
            expected << QString::fromLatin1(epcOf(n).toHex().toUpper());
        QCOMPARE(checkedInFile(TestSupport::homePath()), expected);

        // Back to the setup screen and on to the race screen, which marks
        // the one member who did not check in.
        // The station's full-screen window no longer covers the finish's.
        QVERIFY(station->end());
        station.reset();
        const QRect g = desktop->geometryOf(finishList);
        QVERIFY(desktop->clickIn(finishList, QPoint(g.width() - 25, 25)));
        QString setup;
        QVERIFY(TestSupport::waitFor(
            [&] {
                setup = windowOf(*finish, QStringLiteral("Setup"));
                // Setup counts as back only once it is at least 1000 pixels wide, because the Go
                // Race click below is placed from its right edge.
                return !setup.isEmpty() && desktop->geometryOf(setup).width() >= 1000;
            },
            30000));
        QVERIFY(desktop->waitStill(setup, 3));
        const QRect s = desktop->geometryOf(setup);
        // Go Race, clicked again until the setup screen has taken it.
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         // A list a stray click opened is closed first.
                         if (desktop->visibleWindowsOf(finish->process().processId()) > 1)
                             desktop->key(QStringLiteral("Escape"));
                         desktop->clickIn(setup, QPoint(s.width() - 40, 85));
                         // Each try gives the race screen five seconds, so the 60 seconds allow
                         // about a dozen clicks. A try that fails saves a picture over the last
                         // one.
                         if (finish->waitForLog("shown: race screen", 5000))
                             return true;
                         desktop->grab(setup).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                                   QStringLiteral("/checkin_failed_setup.png"));
                         return false;
                     },
                     60000),
                 finish->log().constData());
        // The finish knows 101 to 104, and 101, 103 and 104 are checked in, which leaves 102: 4 -
        // 3 = 1. Member 105 is not in its list and counts on neither side.
        QVERIFY2(finish->waitForLog("race screen: 1 members not checked in of 4", 30000), finish->log().constData());
    }
};

VELMORA_TEST_MAIN(TestCheckInE2E)
#include "tst_checkin_e2e.moc"

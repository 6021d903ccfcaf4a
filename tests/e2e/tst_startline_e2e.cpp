#include "RealProgram.h"
#include "StationRelay.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WebStandIn.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "radio/RadioMessageCodes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <memory>

using hubsim::HubSimulator;
using hubsim::StationRelay;
using hubsim::UnitSimulator;

namespace {

// Given to the program as its computer name. The other side prints it in its log, and the waits
// spell it out ("connected to FINISH", "station START heard"), so a change here must be made in
// those texts too.
const QString FinishName = QStringLiteral("FINISH");
const QString StationName = QStringLiteral("START");
// Qt logging filter rules handed to both programs. The waits look for lines the programs log, so a
// category switched off here would let its waits run into their timeouts.
const QString LogRules = QStringLiteral("velmora.startup.info=true\nvelmora.stations.info=true\n"
                                        "velmora.stations.warning=true");
// Places on the start-line screen (its selection strips, Download, Start),
// within its 880 pixels wide form, which stands centred in the window.
const QPoint GenderCell(23, 68);
// Like the other places, this is measured from the form's left edge and the window's top. onForm()
// must shift it before it is clicked, since the form moves sideways with the window's width.
const QPoint AgeAllCell(168, 68);
const QPoint FirstEventCell(60, 118);
const QPoint DownloadButton(817, 80);
const QPoint StartButton(815, 620);
const QPoint WebSource(772, 123);
// Used by the file test alone; the first test leaves the source as the settings set it.
const QPoint FileSource(772, 145);

// The first number after `key` in the last log line holding `marker`.
qint64 numberAfter(const QByteArray &log, const QByteArray &marker, const QString &key)
{
    // Searches from the end, so when a message was logged several times the latest one counts. A
    // missing marker gives -1.
    const qsizetype at = log.lastIndexOf(marker);
    if (at < 0)
        return -1;
    // The cut starts at the marker itself, not at the start of the line, so a number in the text
    // before the marker can't be taken by mistake.
    const QByteArray line = log.mid(at, log.indexOf('\n', at) - at);
    // The key is escaped because it is plain text inside a pattern, and exactly one space must
    // stand between key and number. With the key "round trip", a line holding "round trip 24"
    // gives 24.
    const QRegularExpression re(QRegularExpression::escape(key) + QStringLiteral(" (-?\\d+)"));
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(line));
    // A line without the key gives -1 as well, so callers check that the value is positive, or not
    // negative, before they calculate with it.
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

} // namespace

// A start-line station and a finish computer, two copies of the real program
// each behind its own simulated hub, over the relay: the station is chosen
// and synchronised, its waves come from the results service, and its start
// (with the countdown, across a hub blip) starts the finish's race once, at
// the station's start instant on the finish's clock.
class TestStartLineE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    // Added to the relay first, which makes it hub 0; the station's hub is 1. The count of race
    // starts in the relay's signal depends on this order.
    UnitSimulator *finishHub = nullptr;
    UnitSimulator *stationHub = nullptr;
    StationRelay *relay = nullptr;
    WebStandIn service;
    QString stationHome;
    // Created by the test that needs them and reset in cleanup(), so a null pointer means that
    // this program was not started in the current test. The file test leaves finish null.
    std::unique_ptr<RealProgram> finish;
    std::unique_ptr<RealProgram> station;

    // Writes one program's settings by pointing this process's own store at the other home for a
    // moment. The part of the store's path below the test home is kept: with a test home /t and a
    // store at /t/a/b, the home /t/station gives /t/station/a/b. This needs the store to lie under
    // the test home when the call begins. webPort is used for a station only, so the finish passes
    // 0.
    bool writeSettings(const QString &home, bool asStation, quint16 webPort)
    {
        RegistryStore &store = RegistryStore::instance();
        const QString own = store.location();
        store.setLocation(home + own.mid(TestSupport::homePath().size()));
        bool ok = true;
        // The write stands before "&& ok", so every setting is still tried after one has failed,
        // while a single failure stays recorded in ok.
        auto set = [&ok](const QString &name, qint32 value, const QString &subKey = QString()) {
            ok = RegistryWriteInteger(subKey, name, value) && ok;
        };
        set(QStringLiteral("Show Pack Setup"), asStation ? 1 : 0, QStringLiteral("RFID"));
        set(QStringLiteral("RFID Layout"), 1, QStringLiteral("RFID")); // Pack
        set(QStringLiteral("RFID Checkpoints"), 0, QStringLiteral("RFID"));
        set(QStringLiteral("Serial Port"), 201);
        set(QStringLiteral("Show Hints"), 0);
        set(QStringLiteral("Single Pack Event"), 1);
        if (asStation) {
            ok = RegistryWriteBool(QStringLiteral("Initial Web Setup"), true) && ok;
            ok = RegistryWriteBool(QStringLiteral("Auto Web Sync"), true) && ok;
            ok = RegistryWriteString(QStringLiteral("Centre GUID"),
                                     QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")) &&
                 ok;
            ok = RegistryWriteString(QStringLiteral("Web Scheme"), QStringLiteral("http")) && ok;
            ok = RegistryWriteString(QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")) && ok;
            set(QStringLiteral("Web Port"), webPort);
        }
        // Flushed while the store still points at the other home, and before "&& ok" so that an
        // earlier failure does not skip it. Only then is the redirection ended, because the next
        // call takes the store's location as its base again.
        ok = store.flush() && ok;
        store.setLocation(QString());
        return ok;
    }

    // Gives the window's id, or an empty string when none came in time; the callers test for that.
    // Two programs can show windows with the same title, so a title alone does not tell whose
    // window it is.
    QString waitForWindow(const QString &title, int timeoutMs = 30000) const
    {
        return desktop->waitForWindow(title, timeoutMs);
    }

    // Opens the combo box under `at` and picks an entry with keys.
    bool pickFromList(RealProgram &program, const QString &window, const QPoint &at, const QStringList &keys) const
    {
        // The process id goes along with the window, since two copies of the program can be open
        // on the same desktop.
        return desktop->pickFromList(program.process().processId(), window, at, keys);
    }

    // Pictures are for people to look at. The result of saving is not checked, so a picture that
    // can't be written does not fail the test.
    void keepPicture(const QString &window, const QString &name) const
    {
        desktop->grab(window).save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QLatin1Char('/') + name);
    }

    // The station's setup screen, then "Start Line" on its hub list.
    void openStartLine(QString &setup, QString &startLine) const
    {
        // QVERIFY leaves only the function it stands in. A failure here returns to the test, which
        // therefore has to ask currentTestFailed() before it uses the two window ids.
        QVERIFY2(station->waitForLog("shown: setup screen", 90000), station->log().constData());
        setup = waitForWindow(QStringLiteral("Setup"));
        QVERIFY(!setup.isEmpty());
        // Home puts the selection on the first entry whatever was chosen before, nine times Down
        // reaches the tenth, and Return takes it. An entry added above "Start Line" in that list
        // changes the count.
        QStringList keys{QStringLiteral("Home")};
        for (int i = 0; i < 9; ++i)
            keys << QStringLiteral("Down");
        keys << QStringLiteral("Return");
        QVERIFY(pickFromList(*station, setup, QPoint(60, 80), keys));
        startLine = waitForWindow(QStringLiteral("Start Line"));
        QVERIFY2(!startLine.isEmpty(), station->log().constData());
        QVERIFY(desktop->waitStill(startLine));
    }

    // A place on the start-line screen's centred form.
    QPoint onForm(const QString &window, const QPoint &at) const
    {
        // In a window 1280 wide the form starts at (1280 - 880) / 2 = 200, so the Start button at
        // 815 is clicked at 1015. A window narrower than the form gives 0 rather than a negative
        // shift. The height is passed on unchanged.
        return at + QPoint(std::max(0, (desktop->geometryOf(window).width() - 880) / 2), 0);
    }

  private slots:
    // Qt Test calls this after each test function, passed or failed, so programs left behind by an
    // early return are ended here as well.
    void cleanup()
    {
        // The guard ends the programs on both ways out, and only after the code below has read
        // their logs, which are fetched through the program objects.
        const auto end = qScopeGuard([this] {
            finish.reset();
            station.reset();
        });
        if (!QTest::currentTestFailed())
            return;
        const QString dir = qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/startline_failed_");
        // Writes a log for each program the failed test had started, for example
        // startline_failed_station.log in the build directory.
        for (auto [program, name] : {std::pair{finish.get(), "finish"}, std::pair{station.get(), "station"}}) {
            if (!program)
                continue;
            QFile f(dir + QLatin1String(name) + QStringLiteral(".log"));
            if (f.open(QIODevice::WriteOnly))
                f.write(program->log());
        }
    }

    void initTestCase()
    {
        // Missing tools skip the tests, because the machine can't run them. A missing program,
        // checked further down, fails them instead.
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        // Both programs run on one machine but have to appear under different computer names,
        // which needs a host name private to each process.
        if (!RealProgram::canSetComputerName())
            QSKIP("no private host name for a second program (unshare)");
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        finishHub = new UnitSimulator(HubSimulator::Family24, this);
        stationHub = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY(finishHub->isOpen() && stationHub->isOpen());
        // The station's hub goes away and comes back behind the same path.
        QVERIFY(stationHub->createLink(TestSupport::homePath() + QStringLiteral("/station-hub")));
        // The order of the two addHub() calls gives the hubs their numbers, finish 0 and station
        // 1.
        relay = new StationRelay(this);
        relay->addHub(finishHub);
        relay->addHub(stationHub);
        // The service has to run before the settings are written, because its port is known only
        // now and goes into the station's store.
        const quint16 port = service.start();
        QVERIFY(port != 0);
        // Three members of age group 12; two of them are set up in the
        // season calendar's event (their wave and start time).
        service.setAnswer(
            QStringLiteral("memberlist/getmemberlist/"),
            WebStandIn::Answer::json(
                R"([{"memberGuid": "m-0001", "memberID": "101", "ageGroup": "12", "gender": "M", "firstname": "Ann", )"
                R"("surname": "Archer", "club": "Harriers", "rfid": "E200001", "status": "Active"},)"
                R"({"memberGuid": "m-0003", "memberID": "103", "ageGroup": "12", "gender": "M", "firstname": "Cal", )"
                R"("surname": "Carter", "club": "Harriers", "rfid": "E200003", "status": "Active"},)"
                R"({"memberGuid": "m-0004", "memberID": "104", "ageGroup": "12", "gender": "M", "firstname": "Dan", )"
                R"("surname": "Dale", "club": "Harriers", "rfid": "E200004", "status": "Active"}])"));
        // A home inside the test home, so that the second program keeps its settings and documents
        // apart from the first one's.
        stationHome = TestSupport::homePath() + QStringLiteral("/station");
        QVERIFY(QDir().mkpath(stationHome + QStringLiteral("/Documents")));
        QVERIFY(writeSettings(TestSupport::homePath(), false, 0));
        QVERIFY(writeSettings(stationHome, true, port));
    }

    // Takes both programs through one race in an order that can't be changed freely: finish armed
    // on its race screen, station on its start-line screen, the two connected and their clocks
    // matched, waves downloaded, then the start with the hub unplugged. At the end the logs of
    // both sides are compared.
    void stationStartsTheFinishRace()
    {
        // Messages are lost, doubled and delayed on purpose. The start therefore has to survive
        // repeats, and the later check that the finish took it exactly once has something to
        // prove.
        relay->setLoss(0.1);
        relay->setDuplication(0.2);
        relay->setDelay(0, 20);
        int stationStarts = 0;
        connect(relay, &StationRelay::stationMessageSent, this, [&](int from, const hubsim::AppMessage &m) {
            if (from == 1 && m.type == MSG_RFID_RACE_START)
                ++stationStarts;
        });
        const QByteArray answers = "Centre ID and Password=Cancel\n"
                                   "Are you sure you want to exit?=Yes\n";
        // The finish is brought to its race screen before the station is started. When
        // openStartLine() then looks for a window titled "Setup", the station's is the one it
        // finds.
        finish = std::make_unique<RealProgram>();
        finish->setComputerName(FinishName);
        QVERIFY(finish->start(*desktop, finishHub->devicePath(),
                              RealProgram::writeAnswers(QStringLiteral("finish.txt"), answers), LogRules));
        QVERIFY2(finish->waitForLog("shown: race screen", 60000), finish->log().constData());
        const QString raceWindow = waitForWindow(QStringLiteral("Velmora"));
        QVERIFY(!raceWindow.isEmpty());

        station = std::make_unique<RealProgram>();
        // Must come before start(), as the home decides which settings the new process reads.
        // Without it the station would share the finish's store.
        station->setHome(stationHome);
        station->setComputerName(StationName);
        QVERIFY(station->start(*desktop, stationHub->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("station.txt"), answers), LogRules));
        // The id of the station's setup window is kept, because the finish opens a window with the
        // same title further down.
        QString stationSetup, startLine;
        openStartLine(stationSetup, startLine);
        if (QTest::currentTestFailed())
            return;
        keepPicture(startLine, QStringLiteral("startline_station.png"));

        // The finish hears the station (its answer to the finish's discovery).
        QVERIFY2(finish->waitForLog("start-line station START heard", 30000), finish->log().constData());
        // On the finish's setup screen, at the foot of its settings: "Start Line:".
        QVERIFY(desktop->clickInFront(raceWindow, QPoint(515, 25)));
        // Both programs may now show a "Setup" window. The loop takes one that is not the
        // station's, as found by its id.
        QString setup;
        QVERIFY(TestSupport::waitFor(
            [&] {
                for (const QString &w : desktop
                                            ->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                       QStringLiteral("--name"), QStringLiteral("^Setup$")})
                                            .split('\n', Qt::SkipEmptyParts))
                    if (w != stationSetup)
                        setup = w;
                // A window that is still narrow is not accepted yet. The places used next lie 950
                // and 1040 pixels in from its left edge, so it must have grown to its working
                // size.
                return !setup.isEmpty() && desktop->geometryOf(setup).width() >= 1000;
            },
            30000));
        QVERIFY(desktop->waitSettled(setup, 1500)); // it fills in its panels over its first ticks
        QRect g = desktop->geometryOf(setup);
        // The wheel turns whatever is under the pointer, so the pointer is first moved into the
        // settings panel. Button 5 is the wheel's downward step in X, and thirty of them are meant
        // to reach the foot of the panel.
        desktop->xdotool({QStringLiteral("mousemove"), QString::number(g.x() + 950), QString::number(g.y() + 650)});
        for (int i = 0; i < 30; ++i)
            desktop->xdotool({QStringLiteral("click"), QStringLiteral("5")});
        QVERIFY(desktop->waitStill(setup, 3));
        keepPicture(setup, QStringLiteral("startline_finish_setup.png"));
        // The list opens at its current entry, so one Down and Return choose the entry below it.
        // The place clicked is only right after the panel has been scrolled and stands still.
        QVERIFY(pickFromList(*finish, setup, QPoint(1040, 690), {QStringLiteral("Down"), QStringLiteral("Return")}));
        keepPicture(setup, QStringLiteral("startline_finish_chosen.png"));

        // Connected (197/198) and synchronised both ways (190/191, 184/185).
        QVERIFY2(station->waitForLog("start line: connected to FINISH", 30000), station->log().constData());
        QVERIFY2(finish->waitForLog("start-line station START connected", 30000), finish->log().constData());
        // Waited for before the race is armed, because the start instant sent later is expressed
        // in the finish's time and needs the clocks matched.
        QVERIFY2(station->waitForLog("start line: clock synchronised with FINISH", 30000), station->log().constData());

        // Go Race on the finish: its race screen waits armed.
        g = desktop->geometryOf(setup);
        // The button is measured from the right edge, so the geometry is read afresh. click() gets
        // a place on the whole screen, which is why the window's corner is added.
        QVERIFY(desktop->click(g.topLeft() + QPoint(g.width() - 40, 85)));
        QVERIFY(TestSupport::waitFor(
            [&] {
                const QStringList setups = desktop
                                               ->xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                          QStringLiteral("--name"), QStringLiteral("^Setup$")})
                                               .split('\n', Qt::SkipEmptyParts);
                // Looks for this one id among the visible windows. Waiting until no "Setup" window
                // is left could wait for the station's as well.
                return !setups.contains(setup);
            },
            30000));

        // The station: ages "All", gender "M", the first event.
        QVERIFY(desktop->clickInFront(startLine, onForm(startLine, AgeAllCell)));
        QVERIFY(desktop->clickInFront(startLine, onForm(startLine, GenderCell)));
        QVERIFY(desktop->clickInFront(startLine, onForm(startLine, FirstEventCell)));
        QByteArray label;
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         const QByteArray log = station->log();
                         const qsizetype at = log.lastIndexOf("start line: selection ");
                         // 22 is the length of "start line: selection ", so label holds just the
                         // text after it up to the end of the line, such as "100m - Heat - 12 -
                         // M".
                         label = at < 0 ? QByteArray() : log.mid(at + 22, log.indexOf('\n', at) - at - 22);
                         // Age 12 and gender M come from the member list the service serves. The
                         // three clicks change the label one after another, so the wait goes on
                         // until the last line shows all the choices together.
                         return label.endsWith(" - Heat - 12 - M") && !label.startsWith("No event");
                     },
                     20000),
                 station->log().constData());
        // The event's name is read from the program instead of being fixed in the test: "100m -
        // Heat - 12 - M" gives "100m". The same name then goes into the service's answer, so that
        // the download matches the selection.
        const QString event = QString::fromLatin1(label.left(label.indexOf(" - ")));
        QVERIFY2(!event.isEmpty() && !event.startsWith(QLatin1String("No event")), label.constData());

        // The service's event of the day and its entries: waves 1 and 2, ten seconds apart.
        service.setAnswer(
            QStringLiteral("events/geteventsforcentre/"),
            WebStandIn::Answer::json(
                QStringLiteral(
                    R"([{"eventGuid": "5e1f0c2a-0000-4000-8000-00000000e001", "eventType": "%1", "heatType": "Heat", )"
                    R"("age": "12", "gender": "M", "uom": "mm.ss.ss", "UseRounding": "false", )"
                    R"("EventViewOrder": "1", "hasRaceSetup": "false", "setupLaneCount": "8", )"
                    R"("memberCount": "3", "eventTime": "09:00", "eventInfo": "", )"
                    R"("locationGuid": "l-1", "locationName": "Home Track"}])")
                    .arg(event)
                    .toUtf8()));
        // Builds one entry of the event's results. The member number fills two places, so number
        // 103 gives the membership number 103 and the result id "r-103".
        auto result = [](const char *guid, const char *number, const char *first, const char *wave, const char *time) {
            return QStringLiteral(R"({"eventResult": "0", "eventResultGuid": "r-%1", "firstname": "%2", )"
                                  R"("memberGuid": "%3", "membershipNumber": "%1", "surname": "S", )"
                                  R"("heattype": "Heat", "WaveId": "%4", "TimeHC": "%5"})")
                .arg(QLatin1String(number), QLatin1String(first), QLatin1String(guid), QLatin1String(wave),
                     QLatin1String(time));
        };
        // The second entry's wave 2 at 00:00:10 is what the station later logs as 1@10000:103: the
        // wave counted from 0, its offset in milliseconds, then the member. Both answers must be
        // in place before Download is clicked.
        service.setAnswer(QStringLiteral("events/geteventresultsbyevent/"),
                          WebStandIn::Answer::json((QLatin1Char('[') + result("m-0001", "101", "Ann", "1", "00:00:00") +
                                                    QLatin1Char(',') + result("m-0003", "103", "Cal", "2", "00:00:10") +
                                                    QLatin1Char(']'))
                                                       .toUtf8()));
        QVERIFY(desktop->clickInFront(startLine, onForm(startLine, DownloadButton)));
        QVERIFY2(station->waitForLog("start line: results of 1 events downloaded", 30000), station->log().constData());
        // Member 104 has no entry in the event: left out.
        QVERIFY2(station->waitForLog("start line: waves 0@0:101 1@10000:103", 20000), station->log().constData());
        QVERIFY(desktop->waitStill(startLine));
        keepPicture(startLine, QStringLiteral("startline_waves.png"));

        // Start with the five-second countdown; the station's hub drops out
        // just before the start and comes back after it.
        // Start stands hidden while the finish's resync request (sent until
        // the finish has the station's clock) waits for the station's next
        // answer: a click in that moment meets the status text, so the user
        // clicks again.
        bool pressed = false;
        // Each try waits four seconds for the log line, and the loop ends with the first one that
        // is seen. A click that met the status text leaves no such line and is simply made again.
        for (int attempt = 0; attempt < 5 && !pressed; ++attempt) {
            if (attempt > 0)
                qInfo("Start clicked again (attempt %d)", attempt + 1);
            QVERIFY(desktop->clickInFront(startLine, onForm(startLine, StartButton)));
            pressed = station->waitForLog("start line: start pressed, countdown true", 4000);
        }
        QVERIFY2(pressed, station->log().constData());
        // The hub is pulled once the countdown of the first wave has got this far. Unplugged any
        // earlier, the test would no longer show an outage that begins just before the start.
        QVERIFY2(station->waitForLog("start line: wave 0 step 2", 20000), station->log().constData());
        stationHub->unplug();
        // The hub comes back only after the station has reported that its race start is waiting.
        // This makes sure that the start really fell into the outage and was not sent before it.
        QVERIFY2(station->waitForLog("start line: race start waits for the radio", 30000), station->log().constData());
        QVERIFY(stationHub->replug());
        // The number of starts seen on the relay goes into the failure text. It tells a start that
        // never left the station from one the finish did not act on.
        QVERIFY2(finish->waitForLog("start-line race running in slot 0", 60000),
                 (finish->log() + "\nstation sent the race start " + QByteArray::number(stationStarts) + " times")
                     .constData());
        QVERIFY2(station->waitForLog("start line: race start acknowledged by FINISH", 30000),
                 station->log().constData());
        QVERIFY2(station->waitForLog("start line: wave 1 step 0", 30000), station->log().constData());
        keepPicture(startLine, QStringLiteral("startline_racing.png"));

        // Taken once, with the event and heat chosen at the station.
        QCOMPARE(finish->log().count("Start-line race start taken"), 1);
        // The six-digit id is taken from the station's log and looked for in the finish's, which
        // shows that both speak of the same race.
        const QRegularExpressionMatch id =
            QRegularExpression(QStringLiteral("race started, id (\\d{6}) ")).match(QString::fromLatin1(station->log()));
        QVERIFY(id.hasMatch());
        QVERIFY2(finish->log().contains("Start-line race start taken: race " + id.captured(1).toLatin1() + ", " +
                                        event.toLatin1() + " Heat, start"),
                 finish->log().constData());
        // The station may send its start several times until it is acknowledged, so there is a
        // lower bound only. That the repeats have no effect is checked by the count of one on the
        // finish.
        QVERIFY(stationStarts >= 1);

        // The finish's race runs from the station's start instant: both
        // programs read one wall clock, so the instants compare directly. The
        // start value the finish took came from one clock exchange of the
        // station (a resync can come between the repeats), whose round trip
        // bounds its error.
        const qint64 stationEpoch = numberAfter(station->log(), "start line: race started", QStringLiteral("epoch"));
        const qint64 finishEpoch = numberAfter(finish->log(), "start-line race running", QStringLiteral("epoch"));
        const qint64 taken = numberAfter(finish->log(), "Start-line race start taken", QStringLiteral("start"));
        // The space at the end closes the number: without it a start of 512 would also be found in
        // a line with 5120.
        const QByteArray sent = "start line: race start sent to FINISH start " + QByteArray::number(taken) + ' ';
        QVERIFY2(taken > 0 && station->log().contains(sent),
                 (station->log() + "\nfinish took start " + QByteArray::number(taken)).constData());
        // The whole "sent" text is the marker here, so the round trip read is the one logged with
        // the start value the finish took, not that of another repeat.
        const qint64 roundTrip = numberAfter(station->log(), sent, QStringLiteral("round trip"));
        QVERIFY(stationEpoch > 0 && finishEpoch > 0 && roundTrip >= 0);
        qInfo() << "finish start minus station start:" << finishEpoch - stationEpoch << "ms, round trip" << roundTrip;
        // An instant within one exchange is uncertain by up to half its round trip, and ten
        // milliseconds are allowed on top. A round trip of 24 ms lets the two starts lie 12 + 10 =
        // 22 ms apart, in either direction.
        QVERIFY2(qAbs(finishEpoch - stationEpoch) <= roundTrip / 2 + 10,
                 qPrintable(QStringLiteral("%1 ms apart, round trip %2\nstation:\n%3\nfinish:\n%4")
                                .arg(finishEpoch - stationEpoch)
                                .arg(roundTrip)
                                .arg(QString::fromLatin1(station->log()), QString::fromLatin1(finish->log()))));
    }

    // File source on a station: the label drops the heat part as soon as
    // File is chosen, and Load offers the member-file choice; the strips then
    // come from the chosen file, not the one set before.
    void fileSourceLoadsTheChosenMemberFile()
    {
        // A home of its own, so neither the web settings nor the documents of the other station
        // reach this test.
        const QString home = TestSupport::homePath() + QStringLiteral("/filestation");
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents")));
        // The two files differ in their course, 5k against 10k, so the event on the screen tells
        // which of them was loaded.
        const QString set = home + QStringLiteral("/set.csv");
        const QString chosen = home + QStringLiteral("/chosen.csv");
        QVERIFY(TestSupport::writeFile(set, "Race No,First Name,Last Name,Age,Gender,Course,Wave\r\n"
                                            "1,Ann,Lee,12,F,5k,1\r\n"));
        QVERIFY(TestSupport::writeFile(chosen, "Race No,First Name,Last Name,Age,Gender,Course,Wave\r\n"
                                               "2,Bob,Ray,12,M,10k,1\r\n"));
        // The store names set.csv as the member file. Loading has to replace it with the file
        // picked in the dialog, otherwise the last check would find 5k. The chain stops at the
        // first write that fails, and the result is then false.
        QVERIFY(RealProgram::writeSettingsOf(home, [&set] {
            const QString rfid = QStringLiteral("RFID");
            return RegistryWriteInteger(rfid, QStringLiteral("Show Pack Setup"), 1) &&
                   RegistryWriteInteger(rfid, QStringLiteral("RFID Layout"), 1) &&
                   RegistryWriteInteger(rfid, QStringLiteral("RFID Checkpoints"), 0) &&
                   RegistryWriteInteger(QString(), QStringLiteral("Serial Port"), 201) &&
                   RegistryWriteInteger(QString(), QStringLiteral("Show Hints"), 0) &&
                   RegistryWriteInteger(rfid, QStringLiteral("Use Member Data File"), 0) &&
                   RegistryWriteString(rfid, QStringLiteral("Member File"), set);
        }));
        station = std::make_unique<RealProgram>();
        station->setHome(home);
        // The answer to the "Member File" dialog is the path of chosen.csv. No finish is started
        // here, and so no computer name is set.
        QVERIFY(station->start(
            *desktop, stationHub->devicePath(),
            RealProgram::writeAnswers(QStringLiteral("filestation.txt"), "Centre ID and Password=Cancel\n"
                                                                         "Member File=" +
                                                                             chosen.toLocal8Bit() +
                                                                             "\n"
                                                                             "Are you sure you want to exit?=Yes\n"),
            LogRules));
        QString stationSetup, startLine;
        openStartLine(stationSetup, startLine);
        // Needed because a failed check inside openStartLine() returns from that function only.
        if (QTest::currentTestFailed())
            return;

        // Web shows the heat part; File drops it at once.
        QVERIFY2(station->waitForLog("start line: selection No event selected - Heat - No age selected - No gender "
                                     "selected",
                                     20000),
                 station->log().constData());
        QVERIFY(desktop->clickInFront(startLine, onForm(startLine, FileSource)));
        QVERIFY2(station->waitForLog("start line: selection No event selected - No age selected - No gender selected",
                                     20000),
                 station->log().constData());
        // The click on File also changes the button's caption, so the screen must be drawn to its
        // end before the button is used.
        QVERIFY(desktop->waitStill(startLine));
        QVERIFY(desktop->clickInFront(startLine, onForm(startLine, DownloadButton))); // captioned "Load" now
        QVERIFY(desktop->waitStill(startLine));
        keepPicture(startLine, QStringLiteral("startline_file_loaded.png"));
        // The only event of the strip is the chosen file's course.
        QVERIFY(desktop->clickInFront(startLine, onForm(startLine, FirstEventCell)));
        // "10k" stands in chosen.csv alone. Age and gender are still open because only the event
        // was clicked.
        QVERIFY2(station->waitForLog("start line: selection 10k - No age selected - No gender selected", 20000),
                 station->log().constData());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the output of moc has to be included
// after it; without that include its meta-object would be missing at link time.
VELMORA_TEST_MAIN(TestStartLineE2E)
#include "tst_startline_e2e.moc"

/*
 * Runs the program as a separate process against a simulated hub and a local web service, and
 * checks that runners named outside the program end up in the right race slots and lanes. What
 * both tests share is set up once in initTestCase: desktop, hub, service, club and common
 * settings. Each test then writes its start-line source, flushes the store and only afterwards
 * starts the program, which reads the settings as it starts. Results are read from the program's
 * log, from the requests the service received and from the race files on disk. cleanup stops
 * whatever is still running and forgets the window.
 */
#include "RealProgram.h"
#include "SprintClub.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WebStandIn.h"

#include "core/Regedit.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/RegistryStore.h"
#include "race/RaceData.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

constexpr qint32 StarterSerial = 5300;
constexpr qint32 FirstGateSerial = 5401;
// Written to the settings as the centre's GUID and expected again in the path of the program's
// request for the lanes.
const QString Centre = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
// The race screen's settings button.
const QPoint SettingsButton(1100 - 175, 25);
// The sender number of all messages the simulated app sends, so the program sees them as coming
// from one device.
constexpr qint32 AppSender = 0x7001;

// Packs the texts of an app message, each one closed by a zero byte, the last one too. {"KICK-1",
// "5"} becomes 7 + 2 = 9 bytes, and an empty list gives an empty array.
QByteArray texts(const QByteArrayList &parts)
{
    QByteArray out;
    for (const QByteArray &p : parts)
        out += p + '\0';
    return out;
}

} // namespace

// The real program on a virtual X display with the start line outside it:
// the results service's stand-in reads back the members of the lanes the
// race screen posted, and the race is timed and saved with them; a
// start-line app behind the simulated hub, chosen on the settings screen,
// sends its lists, which fill the race slots.
class TestStartLineListsE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    WebStandIn service;
    // Id of the race screen, filled by startProgram(). While it is empty cleanup() takes no
    // picture.
    QString window;
    std::unique_ptr<RealProgram> program;
    std::unique_ptr<SprintClub> club;

    // Keeps the calls short. QVERIFY returns from this helper only: a failed write marks the test
    // as failed, but the caller goes on with its next line.
    static void setRegistry(const QString &name, qint32 value, const QString &subKey = QString())
    {
        QVERIFY(SprintClub::setRegistry(name, value, subKey));
    }

    // True once the program has logged its race screen and the club has found that window. The
    // steps are joined by &&, so window is looked for only after the log line has come. Settings
    // must have been flushed before the call.
    bool startProgram()
    {
        program = std::make_unique<RealProgram>();
        return program->start(*desktop, sim->devicePath(),
                              RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                        "Centre ID and Password=Cancel\n"
                                                        "Are you sure you want to exit?=Yes\n"),
                              QStringLiteral("velmora.startup.info=true\nvelmora.race.units.info=true\n"
                                             "velmora.racescreen.startline.info=true\nvelmora.stations.info=true")) &&
               program->waitForLog("velmora.startup: shown: race screen", 60000) && club->findRaceScreen(window);
    }

    // The race ids whose open lanes were posted, in order.
    QStringList postedRaces() const
    {
        // Collects from every post the service has received so far, so a race posted twice appears
        // twice. A body that isn't a JSON object adds an empty id.
        QStringList ids;
        for (const WebStandIn::Request &post : service.requestsTo(QStringLiteral("trackrace/posttracklanes/")))
            ids << QJsonDocument::fromJson(post.body).object().value(QStringLiteral("eventid")).toString();
        return ids;
    }

    // Reads back the race files from the whole Documents tree, keyed by path. Only the first race
    // block of each file is taken, and a file that can't be read is left out.
    static QMap<QString, s_race_info> savedRaces()
    {
        QMap<QString, s_race_info> out;
        QDirIterator it(TestSupport::homePath() + QStringLiteral("/Documents"), {QStringLiteral("HV_Race_Data.kdv")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            TvlmDrovoraFileConsolidatorForm reader;
            s_race_info race;
            // Copies under a Backup folder are passed over, so that a race counts only when its
            // own file has been written.
            if (!path.contains(QLatin1String("/Backup/")) && reader.ReadFirstRaceBlock(path, race))
                out.insert(path, race);
        }
        return out;
    }

  private slots:
    // Writes the settings both tests have in common. They are not flushed here: each test first
    // adds its own start-line source and then flushes them together.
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
        const quint16 port = service.start();
        QVERIFY(port != 0);

        club = std::make_unique<SprintClub>(*desktop, *sim, StarterSerial, FirstGateSerial);
        QString error;
        QVERIFY2(club->prepare(error), qPrintable(error));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Scheme"), QStringLiteral("http")));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")));
        setRegistry(QStringLiteral("Web Port"), port);
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Centre GUID"), Centre));
        // The spaces are of use: the first test checks that they arrive in the request's path as
        // %20.
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Position"), QStringLiteral("Side Straight A")));
        QVERIFY(RegistryWriteBool(QStringLiteral("Start Line Process"), true));
    }

    void cleanup()
    {
        // The picture is taken first, while the program still runs and its window exists.
        if (QTest::currentTestFailed() && !window.isEmpty())
            desktop->grab(window).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                       QStringLiteral("/startlinelists_failed_") +
                                       QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".png"));
        window.clear();
        // Stops a program that a test has left running, as the app test does and as a failed one
        // may. The web test has ended its own by then, since a program cut off here could leave a
        // race to recover.
        if (program && program->isRunning())
            program->crash();
        program.reset();
    }

    // Follows the lanes in a full circle: the program posts the open lanes of the armed race, the
    // service answers with member numbers, and the names must show in the log and then in the
    // saved file.
    void webStartLineNamesTheLanesOfTheRace()
    {
        setRegistry(QStringLiteral("Start Line Source"), 0);
        // The program is another process and reads the stored settings, so they must be written
        // out before it starts.
        QVERIFY(RegistryStore::instance().flush());
        QVERIFY2(startProgram(), program->log().constData());
        QString error;
        const QByteArray id = club->goRace(*program, window, error);
        QVERIFY2(!id.isEmpty(), qPrintable(error));
        // The armed race's lanes reach the service under its number and date.
        const QString raceId = QString::fromLatin1(id.left(19));
        // The race's id is made when the race is armed, and the answer below is filed under it.
        // That is why the lanes can be served only from here on.
        QVERIFY2(TestSupport::waitFor([&] { return postedRaces().contains(raceId); }, 60000),
                 qPrintable(postedRaces().join(QLatin1Char('|')) + QString::fromLocal8Bit(program->log())));
        // Taking the last request needs at least one, which the wait above has made sure of.
        const WebStandIn::Request post = service.requestsTo(QStringLiteral("trackrace/posttracklanes/")).last();
        const QJsonArray open = QJsonDocument::fromJson(post.body)
                                    .object()
                                    .value(QStringLiteral("openLanes"))
                                    .toObject()
                                    .value(QStringLiteral("openLanesData"))
                                    .toArray();
        QCOMPARE(open.size(), 4);

        // The start line put members 7 and 8 into lanes 1 and 2.
        service.setAnswer(
            QStringLiteral("trackrace/gettracklanes/") + raceId,
            WebStandIn::Answer::json(
                QJsonDocument(QJsonObject{{QStringLiteral("eventid"), raceId},
                                          {QStringLiteral("eventtype"), QStringLiteral("NA")},
                                          {QStringLiteral("lanes"),
                                           QJsonArray{QJsonObject{{QStringLiteral("laneNumber"), "1"},
                                                                  {QStringLiteral("membershipNumber"), "7"}},
                                                      QJsonObject{{QStringLiteral("laneNumber"), "2"},
                                                                  {QStringLiteral("membershipNumber"), "8"}}}}})
                    .toJson()));
        // The service's answer holds numbers only. The name shows that the program looked member 8
        // up in its own list.
        QVERIFY2(program->waitForLog("start line: slot 0 lane 2 is member 8 Bob Ray", 60000),
                 program->log().constData());
        const WebStandIn::Request get = service.requestsTo(QStringLiteral("trackrace/gettracklanes/")).last();
        // The path must end with the centre and the position from the settings, the position
        // percent-encoded.
        QVERIFY2(get.encodedPath.endsWith("/" + Centre.toLatin1() + "/Side%20Straight%20A/"), get.encodedPath);

        // Timed and saved: the lanes carry their runners without a name typed.
        QVERIFY2(club->startAndTime(id, {1530, 1210, 1870, 1400}, error), qPrintable(error));
        QVERIFY2(club->waitForStop(window, error), qPrintable(error + QString::fromLocal8Bit(program->log())));
        desktop->grab(window).save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/startline_web.png"));
        QVERIFY(desktop->clickIn(window, SprintClub::SaveButton));
        // The saved file holds only the part of the id before the first " - ", so the rest is cut
        // off for the comparison.
        const QString shortId = QString::fromLatin1(id).section(QStringLiteral(" - "), 0, 0);
        QMap<int, TriggerRef> lanes;
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         // Emptied on every try, so lanes read from an earlier state of the files
                         // don't count. The map is keyed by lane, so a size of 4 means four
                         // different lanes, not four records.
                         lanes.clear();
                         for (const s_race_info &race : savedRaces())
                             if (race.raceId == shortId)
                                 for (const TriggerRef &r : race.timeRecords)
                                     lanes.insert(r->lane, r);
                         return lanes.size() == 4;
                     },
                     30000),
                 program->log().constData());
        QCOMPARE(lanes[1]->athlete, QStringLiteral("Ann Lee"));
        QCOMPARE(lanes[2]->athlete, QStringLiteral("Bob Ray"));
        // Lane 3 was open and timed, but the start line named nobody for it, so its name must stay
        // empty.
        QCOMPARE(lanes[3]->athlete, QString());

        // Ended as a user ends it, so that the next start finds no race to recover.
        // The feedback question that may follow a race is left with Esc.
        program->process().terminate();
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         // Asked again on each try, because the question may come late or not at
                         // all. Esc is sent only when its window exists and has taken the focus,
                         // so that the key does not go to another window.
                         const QString feedback = desktop->windowNamed(QStringLiteral("Feedback"));
                         if (!feedback.isEmpty() && desktop->focus(feedback))
                             desktop->key(QStringLiteral("Escape"));
                         return !program->isRunning();
                     },
                     60000),
                 program->log().constData());
    }

    // Plays the start-line app by sending its messages through the hub. The app has to be heard
    // and chosen on the settings screen first, after which its sets are matched to the race slots.
    void startLineAppListsFillTheRaces()
    {
        setRegistry(QStringLiteral("Start Line Source"), 2);
        // The app names members by GUID: the member list as the results
        // service's download leaves it.
        setRegistry(QStringLiteral("Use Member Data File"), 0, QStringLiteral("RFID"));
        QVERIFY(RegistryStore::instance().flush());
        {
            // The folder of the centre and season the program works in.
            TTRegForm store;
            // The member form finds its folder through this global pointer, which now points at a
            // local object. It has to be cleared before the block ends.
            TRegForm = &store;
            TvlmMemberDataForm members;
            for (const auto &[guid, number, first, last] :
                 {std::tuple{"g-7", "7", "Ann", "Lee"}, std::tuple{"g-8", "8", "Bob", "Ray"}}) {
                auto m = std::make_shared<s_member_data>();
                m->guid = QString::fromLatin1(guid);
                m->membershipnumber = QString::fromLatin1(number);
                m->firstname = QString::fromLatin1(first);
                m->surname = QString::fromLatin1(last);
                m->athlete = m->firstname + QLatin1Char(' ') + m->surname;
                members.AddMember(m);
            }
            // The result is kept and checked only after the pointer has been cleared. A QVERIFY
            // right here would return on failure and leave the global pointing at a destroyed
            // object.
            const bool saved = members.SaveMemberList();
            TRegForm = nullptr;
            QVERIFY(saved);
        }
        QVERIFY2(startProgram(), program->log().constData());

        // The app answers the poll; the settings screen lists it and the user chooses it.
        sim->sendMessage(AppSender, 0, 221, texts({"KICK-1", "Lane tablet"}));
        // The app must have been heard before the settings screen is opened, so that its box has
        // an entry to choose.
        QVERIFY2(program->waitForLog("start-line app KICK-1 heard", 30000), program->log().constData());
        QVERIFY(desktop->clickIn(window, SettingsButton));
        QString settings;
        // The assignment inside the condition is meant: the id found on the last try stays in
        // settings for the steps below.
        QVERIFY2(TestSupport::waitFor(
                     [&] { return !(settings = desktop->windowNamed(QStringLiteral("Settings"))).isEmpty(); }, 30000),
                 program->log().constData());
        // The settings screen opens at its Web tab. From the tab bar the
        // focus reaches the app box in eleven steps: user, password,
        // position, the three buttons, the three option boxes, the source
        // buttons, the app box. Down chooses its first app.
        QVERIFY(desktop->focus(settings));
        for (int i = 0; i < 11; ++i)
            QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(desktop->key(QStringLiteral("Down")));
        QVERIFY2(program->waitForLog("start-line app chosen: KICK-1", 30000), program->log().constData());
        desktop->grab(settings).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                     QStringLiteral("/startline_app_chosen.png"));
        QVERIFY(desktop->key(QStringLiteral("Escape")));

        // Set 4 is CURRENT and set 5 NEXT: the first list seeds the numbers.
        sim->sendMessage(AppSender, 0, 222, texts({"KICK-1", "4", "l", "1", "g-7", "1:E2007", "2", "g-8", "2:E2008"}));
        // After the app's name, the set and "l", a list has three texts for each lane: lane,
        // member GUID, and lane with tag. Lane 2 comes last in the message, so once its line is
        // logged, lane 1 can be checked without waiting.
        QVERIFY2(program->waitForLog("start-line app: slot 0 lane 2 is member 8 Bob Ray", 30000),
                 program->log().constData());
        QVERIFY(program->log().contains("start-line app: slot 0 lane 1 is member 7 Ann Lee"));
        // Set 4 took slot 0, so set 5 belongs to slot 5 - 4 = 1.
        sim->sendMessage(AppSender, 0, 222, texts({"KICK-1", "5", "l", "3", "g-7", "3:E2007"}));
        QVERIFY2(program->waitForLog("start-line app: slot 1 lane 3 is member 7 Ann Lee", 30000),
                 program->log().constData());
        // A set beyond NEXT waits for its turn.
        sim->sendMessage(AppSender, 0, 222, texts({"KICK-1", "6", "l", "4", "g-8", "4:E2008"}));
        // Sent after the list of set 6 so that it serves as a marker: when its line is in the log,
        // the earlier message has had its turn too.
        sim->sendMessage(AppSender, 0, 222, texts({"KICK-1", "5", "e", "100m", "Heat_A"}));
        QVERIFY2(program->waitForLog("start-line app set 5 event 100m Heat_A", 30000), program->log().constData());
        // Only the list of set 6 names lane 4. Checked without the wait before it, this could pass
        // merely because that list had not arrived yet.
        QVERIFY(!program->log().contains("lane 4 is member"));
        desktop->grab(window).save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/startline_app.png"));
    }
};

// As the class is declared in this .cpp file, the moc output has to be included below it.
VELMORA_TEST_MAIN(TestStartLineListsE2E)
#include "tst_startlinelists_e2e.moc"

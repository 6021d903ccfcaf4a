// The day's event setup on the real program against the stand-in of the
// results service: a centre running one pack race for several events marks,
// on the Event Setup window, which of the day's events each age group and
// gender runs; the race then names every runner's record after the event
// marked for the runner and the heat the runner is entered in, and the saved
// race file and the results posted on save carry them.

#include "PackRaceLoad.h"
#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WebStandIn.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/RadioMessageCodes.h"
#include "radio/Unitdata.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

const QString Centre = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
// The day's events (the service names them by GUID).
const QString Boys800 = QStringLiteral("e8000000-0000-4000-8000-000000000001");
const QString Boys100 = QStringLiteral("e1000000-0000-4000-8000-000000000002");
const QString Girls800 = QStringLiteral("e8000000-0000-4000-8000-000000000003");

// On the race screen: the "Event Setup" link of the race selection panel,
// and the ID box.
const QPoint EventSetupLink(900, 121);
const QPoint IDBox(588, 80);
// On the Event Setup window: the "M" cell of the gender strip and the "All"
// cells of the age and event strips, the Download button, the window's X,
// and the first event cell of the member grid.
const QPoint GenderCell(99, 45);
const QPoint AgeCell(196, 45);
const QPoint EventCell(369, 45);
const QPoint DownloadButton(831, 53);
const QPoint CloseButton(859, 18);
const QPoint FirstEventCell(550, 112);

QByteArray eventJson(const QString &guid, const QString &type, const QString &heat, const QString &age,
                     const QString &gender)
{
    return QStringLiteral(R"({"eventGuid": "%1", "eventType": "%2", "heatType": "%3", "age": "%4", )"
                          R"("gender": "%5", "uom": "mm.ss.ss", "EventViewOrder": "1"})")
        .arg(guid, type, heat, age, gender)
        .toUtf8();
}

QByteArray entryJson(const QString &event, const QString &member, const QString &number)
{
    return QStringLiteral(R"([{"eventResult": "0", "eventResultGuid": "r-%1-%2", "firstname": "Ann", )"
                          R"("memberGuid": "%2", "membershipNumber": "%3", "surname": "Archer"}])")
        .arg(event, member, number)
        .toUtf8();
}

QString eventSetupFile()
{
    QDirIterator it(TestSupport::homePath(), {QStringLiteral("event_setup.dat")}, QDir::Files,
                    QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}

} // namespace

class TestDayEventSetupE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *hub = nullptr;
    WebStandIn service;
    std::unique_ptr<RealProgram> program;
    QString window;
    QString setupWindow;

    bool press(const QString &keys) { return desktop->focus(window) && desktop->key(keys); }
    void keepPicture(const QString &w, const QString &name)
    {
        desktop->grab(w).save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QLatin1Char('/') + name);
    }

    // The rows of every result post.
    QList<QJsonObject> postedRows() const
    {
        QList<QJsonObject> out;
        for (const WebStandIn::Request &post : service.requestsTo(QStringLiteral("events/posteventresult/"))) {
            const QJsonArray rows = QJsonDocument::fromJson(post.body)
                                        .object()
                                        .value(QStringLiteral("resultList"))
                                        .toObject()
                                        .value(QStringLiteral("resultObjectData"))
                                        .toArray();
            for (const QJsonValue &v : rows)
                out << v.toObject().value(QStringLiteral("memberResult")).toObject();
        }
        return out;
    }

    // What the program asked of the service, for a failure's message.
    QString requestPaths() const
    {
        QStringList paths;
        for (const WebStandIn::Request &r : service.requests())
            paths << r.method + QLatin1Char(' ') + r.path;
        return paths.join(QLatin1Char('\n'));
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
        const quint16 port = service.start();
        QVERIFY(port != 0);

        // The day: 800m and 100m for the boys of 12 (rival events of one
        // heat), 800m for the girls of 13; member 101 (m-0001, 12 M) is
        // entered in both of his, member 102 (m-0002, 13 F) in hers.
        service.setAnswer(QStringLiteral("events/geteventsforcentre/"),
                          WebStandIn::Answer::json("[" + eventJson(Boys800, "800m", "Heat", "12", "M") + ", " +
                                                   eventJson(Boys100, "100m", "Heat", "12", "M") + ", " +
                                                   eventJson(Girls800, "800m", "Final", "13", "F") + "]"));
        service.setAnswer(QStringLiteral("events/geteventresultsbyevent/") + Boys800,
                          WebStandIn::Answer::json(entryJson(Boys800, "m-0001", "101")));
        service.setAnswer(QStringLiteral("events/geteventresultsbyevent/") + Boys100,
                          WebStandIn::Answer::json(entryJson(Boys100, "m-0001", "101")));
        service.setAnswer(QStringLiteral("events/geteventresultsbyevent/") + Girls800,
                          WebStandIn::Answer::json(entryJson(Girls800, "m-0002", "102")));
        service.setAnswer(QStringLiteral("events/posteventresult/"), WebStandIn::Answer::echoResultRows());

        // A Pack race in single-pack-event mode, the centre's members from
        // the service at start-up, results posted on save.
        RegistryStore::instance().setLocation(QString());
        const QString rfid = QStringLiteral("RFID");
        for (const auto &[name, value, key] :
             {std::tuple{"Show Pack Setup", 0, rfid}, std::tuple{"RFID Layout", 1, rfid},
              std::tuple{"RFID Allow Upload", 1, rfid}, std::tuple{"Start Ignore Period", 0, QString()},
              std::tuple{"Serial Port", 201, QString()}, std::tuple{"Show Hints", 0, QString()},
              std::tuple{"Single Pack Event", 1, QString()}, std::tuple{"Initial Web Setup", 1, QString()},
              std::tuple{"Auto Web Sync", 1, QString()}, std::tuple{"Web Port", int(port), QString()}})
            QVERIFY(RegistryWriteInteger(key, QString::fromLatin1(name), value));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Centre GUID"), Centre));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Scheme"), QStringLiteral("http")));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed()) {
            for (const auto &[w, name] : {std::pair{window, "race"}, std::pair{setupWindow, "setup"}})
                if (!w.isEmpty())
                    desktop->grab(w).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                          QStringLiteral("/dayeventsetup_failed_%1.png").arg(QLatin1String(name)));
        }
        window.clear();
        program.reset();
    }

    void eventSetupMarksReachRecordsFileAndUpload()
    {
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, hub->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "already running=OK\n"
                                                         "Recovery data found=No\n"
                                                         "recover your last opened race=No\n"
                                                         "Are you sure you want to stop the race?=Yes\n"
                                                         "Are you sure you want to exit?=Yes\n")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 90000), program->log().constData());
        QVERIFY(TestSupport::waitFor(
            [this] { return !(window = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));
        QVERIFY(!service.requestsTo(QStringLiteral("memberlist/getmemberlist/")).isEmpty());

        // The Event Setup window: the boys, every age and every event, then
        // Download fetches the entry lists of the day's events.
        keepPicture(window, QStringLiteral("dayeventsetup_race.png"));
        QVERIFY(desktop->clickIn(window, EventSetupLink));
        setupWindow = desktop->waitForWindow(QStringLiteral("Event Setup"));
        QVERIFY2(!setupWindow.isEmpty(), "no Event Setup window");
        // It opens in the middle of the screen.
        const QRect setupRect = desktop->geometryOf(setupWindow);
        QVERIFY2(qAbs(setupRect.center().x() - 640) <= 2 && qAbs(setupRect.center().y() - 400) <= 40,
                 qPrintable(QStringLiteral("%1,%2").arg(setupRect.center().x()).arg(setupRect.center().y())));
        keepPicture(setupWindow, QStringLiteral("dayeventsetup_setup.png"));
        for (const QPoint &cell : {GenderCell, AgeCell, EventCell})
            QVERIFY(desktop->clickIn(setupWindow, cell));
        QVERIFY(desktop->clickIn(setupWindow, DownloadButton));
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         return service.requestsTo(QStringLiteral("events/geteventresultsbyevent/") + Boys800).size() >=
                                1;
                     },
                     30000),
                 qPrintable(requestPaths() + QString::fromLocal8Bit(program->log().right(3000))));

        // The first event of the boys of 12 (800m) is ticked once the grid
        // shows it: the day's file keeps the mark.
        auto marked = [&] {
            QFile f(eventSetupFile());
            return f.open(QIODevice::ReadOnly) &&
                   f.readAll().contains("event,800m,heat,Heat,age,12,gender,M,active,true,");
        };
        bool ticked = false;
        for (int attempt = 0; attempt < 10 && !ticked; ++attempt)
            ticked = desktop->clickIn(setupWindow, FirstEventCell) && TestSupport::waitFor(marked, 3000);
        keepPicture(setupWindow, QStringLiteral("dayeventsetup_marked.png"));
        QVERIFY(ticked);
        // Its X closes it, as a timekeeper does before the race.
        QVERIFY(desktop->clickIn(setupWindow, CloseButton));
        QVERIFY(TestSupport::waitFor([&] { return desktop->windowNamed(QStringLiteral("Event Setup")).isEmpty(); },
                                     30000));

        // The race: Ctrl starts it, 101 and 102 are typed in and taken.
        const int startsBefore = hub->messagesOfType(MSG_RACE_START, UNIT_SERIAL_HUB);
        bool started = false;
        for (int attempt = 0; attempt < 6 && !started; ++attempt)
            started = press(QStringLiteral("ctrl")) &&
                      TestSupport::waitFor(
                          [&] { return hub->messagesOfType(MSG_RACE_START, UNIT_SERIAL_HUB) > startsBefore; }, 4000);
        QVERIFY2(started, program->log().constData());
        QVERIFY(desktop->clickIn(window, IDBox));
        QVERIFY(desktop->type(QStringLiteral("101")));
        QVERIFY(desktop->key(QStringLiteral("shift")));
        QVERIFY(desktop->type(QStringLiteral("102")));
        QVERIFY(desktop->key(QStringLiteral("shift")));

        // End stops it (answered Yes), Save saves it and posts the results.
        PackRaceLoad pack(*desktop, *hub, {}, 0, 1000);
        QString error;
        QVERIFY2(pack.stop(window, error), qPrintable(error));
        QVERIFY2(pack.save(window, error), qPrintable(error));
        QVERIFY2(TestSupport::waitFor([&] { return !postedRows().isEmpty(); }, 60000), program->log().constData());

        // The saved race: 101 runs the 800m marked for his age and gender,
        // in the heat he is entered in; 102's age and gender have no event
        // marked.
        s_race_info race;
        TvlmDrovoraFileConsolidatorForm reader;
        QVERIFY(reader.ReadFirstRaceBlock(pack.savedRacePath(), race));
        QCOMPARE(race.timeRecords.size(), 2);
        QCOMPARE(race.timeRecords.at(0)->id, QStringLiteral("101"));
        QCOMPARE(race.timeRecords.at(0)->event, QStringLiteral("800m"));
        QCOMPARE(race.timeRecords.at(0)->category, QStringLiteral("Heat"));
        QCOMPARE(race.timeRecords.at(1)->id, QStringLiteral("102"));
        QCOMPARE(race.timeRecords.at(1)->event, QString());

        // The upload: one row, 101's entry in the 800m.
        const QList<QJsonObject> rows = postedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value(QStringLiteral("eventResultGuid")).toString(), QStringLiteral("r-") + Boys800 + QStringLiteral("-m-0001"));
        QVERIFY(program->end());
    }
};

VELMORA_TEST_MAIN(TestDayEventSetupE2E)
#include "tst_dayeventsetup_e2e.moc"

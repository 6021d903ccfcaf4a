#include "RealProgram.h"
#include "SprintClub.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WebStandIn.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "radio/RadioMessageCodes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

constexpr qint32 StarterSerial = 5500;
constexpr qint32 FirstGateSerial = 5601;
// On the race screen: the saved-events button and the event box.
const QPoint SavedEventsButton(765, 25);
const QPoint EventBox(980, 121);

} // namespace

// The real program on a virtual X display against the stand-in of the
// results service: a sprint is timed, lane 1 named and the race saved
// (without uploading on save); the saved-events screen shows it, its Upload
// button posts the named lane to the service, the upload-status window
// shows, and the race list then counts the lane as uploaded.
class TestSavedUploadE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    WebStandIn service;
    QString window;
    std::unique_ptr<RealProgram> program;
    std::unique_ptr<SprintClub> club;

    bool findWindow(const QString &title, QString &found)
    {
        return TestSupport::waitFor([&] { return !(found = desktop->windowNamed(title)).isEmpty(); }, 30000);
    }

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

    // The last place the screen logged for its upload button.
    QPoint uploadButton() const
    {
        static const QRegularExpression at(QStringLiteral("actions: upload button at (\\d+) (\\d+)"));
        QPoint last;
        auto it = at.globalMatch(QString::fromUtf8(program->log()));
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            last = QPoint(m.captured(1).toInt(), m.captured(2).toInt());
        }
        return last;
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
        const quint16 port = service.start();
        QVERIFY(port != 0);

        club = std::make_unique<SprintClub>(*desktop, *sim, StarterSerial, FirstGateSerial);
        QString error;
        QVERIFY2(club->prepare(error), qPrintable(error));
        QVERIFY(SprintClub::setRegistry(QStringLiteral("Create Event"), 1));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Scheme"), QStringLiteral("http")));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")));
        QVERIFY(SprintClub::setRegistry(QStringLiteral("Web Port"), port));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Centre GUID"),
                                    QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !window.isEmpty())
            desktop->grab(window).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                       QStringLiteral("/savedupload_failed.png"));
        window.clear();
        program.reset();
    }

    void savedRaceIsUploadedFromTheSavedEventsScreen_data()
    {
        QTest::addColumn<bool>("slow");
        QTest::newRow("service answers") << false;
        // The service creates the event and answers after the 5 s the
        // client waits for a batch that creates events: taken all the same,
        // without a message.
        QTest::newRow("service slower than the short time-out") << true;
    }
    void savedRaceIsUploadedFromTheSavedEventsScreen()
    {
        QFETCH(bool, slow);
        // The service takes every row it is sent.
        service.clearRequests();
        service.setAnswer(QStringLiteral("events/posteventresult/"),
                          slow ? WebStandIn::Answer::echoResultRows().after(8000)
                               : WebStandIn::Answer::echoResultRows());
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               // The case before ended the program as a crash would, with
                               // the next race armed: each case starts on a race of its own.
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Recovery data found=No\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.race.units.info=true\n"
                                              "velmora.savedevents.info=true\nvelmora.web.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(club->findRaceScreen(window));

        // A sprint on four lanes; lane 1 is member 7; the event is the
        // first of the catalogue; the save button saves it.
        QString error;
        const QByteArray id = club->goRace(*program, window, error);
        QVERIFY2(!id.isEmpty(), qPrintable(error));
        QVERIFY2(club->startAndTime(id, {1530, 1210, 1870, 1400}, error), qPrintable(error));
        QVERIFY2(club->waitForStop(window, error), qPrintable(error + QString::fromLocal8Bit(program->log())));
        QVERIFY(desktop->focus(window));
        QVERIFY(desktop->type(QStringLiteral("7")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY(desktop->clickIn(window, EventBox));
        QVERIFY(desktop->key(QStringLiteral("Down")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        const int armsAfterRace = int(club->toStarter(MSG_RACE_ARM).size());
        QVERIFY(desktop->clickIn(window, SprintClub::SaveButton));
        QVERIFY(TestSupport::waitFor(
            [&] {
                const QList<HubSimulator::Transmit> arms = club->toStarter(MSG_RACE_ARM);
                return arms.size() > armsAfterRace && arms.last().message.payload.mid(1, 19) != id;
            },
            30000));
        // Saving posted nothing: uploads on save are off.
        QVERIFY(service.requestsTo(QStringLiteral("events/posteventresult/")).isEmpty());

        // The saved-events screen on today's races; four steps down pass
        // the day-wide entries to the race.
        QVERIFY(desktop->clickIn(window, SavedEventsButton));
        QString saved;
        QVERIFY(findWindow(QStringLiteral("Velmora Saved Events"), saved));
        QVERIFY(TestSupport::waitFor([&] { return desktop->geometryOf(saved).width() >= 1000; }, 20000));
        QVERIFY(desktop->focus(saved));
        for (int i = 0; i < 4; ++i)
            QVERIFY(desktop->key(QStringLiteral("Down")));
        QVERIFY2(program->waitForLog("velmora.savedevents: race shown:", 20000), program->log().constData());
        QVERIFY2(TestSupport::waitFor([&] { return !uploadButton().isNull(); }, 20000), program->log().constData());

        QVERIFY(desktop->clickIn(saved, uploadButton()));
        QVERIFY2(TestSupport::waitFor([&] { return !postedRows().isEmpty(); }, 60000), program->log().constData());
        const QList<QJsonObject> rows = postedRows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.constFirst().value(QStringLiteral("memberNumber")).toInt(), 7);
        QCOMPARE(rows.constFirst().value(QStringLiteral("result")).toDouble(), 1.53);
        QCOMPARE(rows.constFirst()
                     .value(QStringLiteral("raceInfo"))
                     .toObject()
                     .value(QStringLiteral("timingType"))
                     .toString(),
                 QStringLiteral("Pack"));

        // The status window shows what happened; closing it lets the race
        // list count the lane as uploaded.
        QString status;
        QVERIFY2(findWindow(QStringLiteral("Upload Result"), status), program->log().constData());
        const QImage shown = desktop->grab(status);
        QVERIFY2(VirtualDesktop::colourCount(shown) > 2, "the upload-status window is blank");
        QVERIFY(desktop->focus(status));
        QVERIFY(desktop->key(QStringLiteral("Escape")));
        QVERIFY2(program->waitForLog("velmora.savedevents: race entry:", 30000), program->log().constData());
        static const QRegularExpression entry(QStringLiteral("race entry: [^\\n]* (\\d+)/(\\d+) Uploaded"));
        const QRegularExpressionMatch m = entry.match(QString::fromUtf8(program->log()));
        QVERIFY2(m.hasMatch(), program->log().constData());
        QCOMPARE(m.captured(1).toInt(), 1);
        QVERIFY(m.captured(2).toInt() >= 1);
        QVERIFY2(!program->log().contains("Could not connect to server"), program->log().right(3000).constData());
        QCOMPARE(program->log().contains("outlasted the short time-out; taken as accepted"), slow);
    }
};

VELMORA_TEST_MAIN(TestSavedUploadE2E)
#include "tst_savedupload_e2e.moc"

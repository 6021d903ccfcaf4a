#include "RealProgram.h"
#include "SprintClub.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WebStandIn.h"

#include "../racefiles/PdfWords.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "radio/RadioMessageCodes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

constexpr qint32 StarterSerial = 5100;
constexpr qint32 FirstGateSerial = 5201;
// The race screen's event box.
const QPoint EventBox(980, 121);

QString printouts()
{
    return TestSupport::homePath() + QStringLiteral("/Documents/Velmora Printouts");
}

} // namespace

// The real program on a virtual X display against the stand-in of the
// results service: a Sprints race is timed by its gates, two runners are
// named in the grid, an event is chosen, and the save posts each named
// lane's time and place as the grid shows them and prints the race sheet
// on the printer the program chose itself.
class TestRaceUploadE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    WebStandIn service;
    QString window;
    std::unique_ptr<RealProgram> program;

    std::unique_ptr<SprintClub> club;

    static void setRegistry(const QString &name, qint32 value, const QString &subKey = QString())
    {
        QVERIFY(SprintClub::setRegistry(name, value, subKey));
    }

    // The rows of every result post, by member number.
    QMap<int, QJsonObject> postedRows() const
    {
        QMap<int, QJsonObject> out;
        for (const WebStandIn::Request &post : service.requestsTo(QStringLiteral("events/posteventresult/"))) {
            const QJsonArray rows = QJsonDocument::fromJson(post.body)
                                        .object()
                                        .value(QStringLiteral("resultList"))
                                        .toObject()
                                        .value(QStringLiteral("resultObjectData"))
                                        .toArray();
            for (const QJsonValue &v : rows) {
                const QJsonObject row = v.toObject().value(QStringLiteral("memberResult")).toObject();
                out.insert(row.value(QStringLiteral("memberNumber")).toInt(), row);
            }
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
        const quint16 port = service.start();
        QVERIFY(port != 0);

        // Sprints on four lanes with a start device and gates remembered, a
        // member file, and the results going to the service on save.
        club = std::make_unique<SprintClub>(*desktop, *sim, StarterSerial, FirstGateSerial);
        QString error;
        QVERIFY2(club->prepare(error), qPrintable(error));
        setRegistry(QStringLiteral("RFID Allow Upload"), 1, QStringLiteral("RFID"));
        setRegistry(QStringLiteral("Create Event"), 1);
        setRegistry(QStringLiteral("Print Race Summary"), 1);
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Scheme"), QStringLiteral("http")));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")));
        setRegistry(QStringLiteral("Web Port"), port);
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Centre GUID"),
                                    QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !window.isEmpty())
            desktop->grab(window).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                       QStringLiteral("/raceupload_failed.png"));
        window.clear();
        program.reset();
    }

    void savedSprintsRacePostsTheGridTimes()
    {
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(club->findRaceScreen(window));

        // The setup screen takes the units in; Go Race goes back. The gun,
        // the four gates, and the race stops by itself.
        QString error;
        const QByteArray id = club->goRace(*program, window, error);
        QVERIFY2(!id.isEmpty(), qPrintable(error));
        QVERIFY2(club->startAndTime(id, {1530, 1210, 1870, 1400}, error), qPrintable(error));
        QVERIFY2(club->waitForStop(window, error), qPrintable(error + QString::fromLocal8Bit(program->log())));

        // The first two lanes are named: number and Enter in the grid.
        QVERIFY(desktop->focus(window));
        QVERIFY(desktop->type(QStringLiteral("7")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY(desktop->type(QStringLiteral("8")));
        QVERIFY(desktop->key(QStringLiteral("Return")));

        // The event: the first of the catalogue in the event box.
        QVERIFY(desktop->clickIn(window, EventBox));
        QVERIFY(desktop->key(QStringLiteral("Down")));
        QVERIFY(desktop->key(QStringLiteral("Return")));

        // Save: the named lanes reach the service with the grid's times and places.
        QVERIFY(desktop->clickIn(window, SprintClub::SaveButton));
        QVERIFY2(TestSupport::waitFor([&] { return postedRows().size() >= 2; }, 60000), program->log().constData());
        const QMap<int, QJsonObject> rows = postedRows();
        QCOMPARE(rows.keys(), (QList<int>{7, 8}));
        // Lane 1: 1.530 s, the only girl (place 1 of her group); lane 2:
        // 1.210 s, the only boy named.
        const QList<std::tuple<int, int, double>> expected{{7, 1, 1.53}, {8, 2, 1.21}};
        for (const auto &[member, lane, seconds] : expected) {
            const QJsonObject row = rows.value(member);
            QCOMPARE(row.value(QStringLiteral("raceInfo")).toObject().value(QStringLiteral("laneNumber")).toInt(),
                     lane);
            QCOMPARE(row.value(QStringLiteral("result")).toDouble(), seconds);
            QCOMPARE(row.value(QStringLiteral("position")).toInt(), 1);
        }
        // The race sheet comes out a few rows at a time after the save: wait
        // for the whole file, then read it as a reader does.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext missing (scripts/setup installs poppler-utils)");
        QString sheet;
        const bool printed = TestSupport::waitFor(
            [&] {
                const QStringList pdfs = QDir(printouts()).entryList({QStringLiteral("*.pdf")}, QDir::Files);
                for (const QString &name : pdfs) {
                    sheet = pdfText(printouts() + QLatin1Char('/') + name);
                    if (sheet.contains(QStringLiteral("Race ID")))
                        return true;
                }
                return false;
            },
            60000);
        QVERIFY2(printed, qPrintable(sheet + QString::fromLocal8Bit(program->log())));
        // Each lane's time as the sheet rounds it, and the two named runners.
        for (const QString &text :
             {QStringLiteral("01.53 Ann Lee"), QStringLiteral("01.21 Bob Ray"), QStringLiteral("01.87"),
              QStringLiteral("01.40"), QStringLiteral("7 - U12F"), QStringLiteral("8 - U12M")})
            QVERIFY2(sheet.contains(text), qPrintable(text + QStringLiteral(" not on the sheet:\n") + sheet));

        // A terminate signal ends the program as a close does, without asking
        // for feedback: no window waits on a person.
        bool feedbackShown = false;
        QVERIFY2(program->endWatching(*desktop, QStringLiteral("Feedback"), feedbackShown), program->log().constData());
        QVERIFY(!feedbackShown);
        QCOMPARE(program->process().exitCode(), 0);
    }
};

VELMORA_TEST_MAIN(TestRaceUploadE2E)
#include "tst_raceupload_e2e.moc"

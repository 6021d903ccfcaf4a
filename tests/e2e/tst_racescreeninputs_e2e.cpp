// The race screen's own inputs on the real program, driven as a timekeeper
// drives them during a Pack race: the race number is changed with a click on
// the title, then runners' numbers are typed into the ID box and each taken
// with Shift, Enter or F1 (the ID box empty for the next), and a double click
// on Trigger takes the number typed before it once, with no second finish
// without a runner.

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
#include <QFileInfo>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

// The race screen's title (its race number is edited there), the ID box,
// and the left soft button (Trigger while a Pack race runs).
const QPoint Title(60, 25);
const QPoint IDBox(588, 80);
const QPoint Trigger(62, 80);

// The newest backup of the running race, and the race it holds.
QString newestBackup()
{
    QString newest;
    QDateTime newestTime;
    QDirIterator it(TestSupport::homePath() + QStringLiteral("/Documents"), {QStringLiteral("HV_*.kdv")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.contains(QLatin1String("/Backup/")))
            continue;
        const QDateTime t = QFileInfo(path).lastModified();
        if (newest.isEmpty() || t > newestTime) {
            newest = path;
            newestTime = t;
        }
    }
    return newest;
}

s_race_info readRace(const QString &path)
{
    s_race_info race;
    TvlmDrovoraFileConsolidatorForm reader;
    if (path.isEmpty() || !reader.ReadFirstRaceBlock(path, race))
        return s_race_info();
    return race;
}

} // namespace

class TestRaceScreenInputsE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *hub = nullptr;
    std::unique_ptr<RealProgram> program;
    QString window;

    static void setRegistry(const QString &name, qint32 value, const QString &subKey = QString())
    {
        QVERIFY(RegistryWriteInteger(subKey, name, value));
    }

    bool press(const QString &keys) { return desktop->focus(window) && desktop->key(keys); }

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

        // A Pack race on the race screen at start-up, the hub on port 201,
        // and the club's runners in the member file.
        RegistryStore::instance().setLocation(QString());
        const QString rfid = QStringLiteral("RFID");
        setRegistry(QStringLiteral("Show Pack Setup"), 0, rfid);
        setRegistry(QStringLiteral("RFID Layout"), 1, rfid);
        setRegistry(QStringLiteral("Start Ignore Period"), 0);
        setRegistry(QStringLiteral("Serial Port"), 201);
        setRegistry(QStringLiteral("Show Hints"), 0);
        const QString members = TestSupport::homePath() + QStringLiteral("/members.csv");
        QVERIFY(TestSupport::writeFile(members, "Race No,First Name,Last Name,Age,Gender\r\n"
                                                "105,Ann,Lee,U12,F\r\n106,Bob,Ray,U12,M\r\n107,Cy,Hart,U14,M\r\n"
                                                "108,Di,Moss,U14,F\r\n109,Ed,Vale,U16,M\r\n"));
        QVERIFY(RegistryWriteString(rfid, QStringLiteral("Member File"), members));
        setRegistry(QStringLiteral("Use Member Data File"), 1, rfid);
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !window.isEmpty())
            desktop->grab(window).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                       QStringLiteral("/racescreeninputs_failed.png"));
        window.clear();
        program.reset();
    }

    void raceNumberFromTheTitleAndTypedIDs()
    {
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, hub->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "recover your last opened race=No\n"
                                                                                                                  "Are you sure you want to stop the race?=Yes\n"
                                                         "Are you sure you want to exit?=Yes\n")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(TestSupport::waitFor(
            [this] { return !(window = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));

        // A click on the title opens the race number for editing; Enter
        // applies it.
        QVERIFY(desktop->focus(window));
        QVERIFY(desktop->clickIn(window, Title));
        QVERIFY(desktop->type(QStringLiteral("042")));
        QVERIFY(desktop->key(QStringLiteral("Return")));

        // Ctrl starts the race.
        const int startsBefore = hub->messagesOfType(MSG_RACE_START, UNIT_SERIAL_HUB);
        bool started = false;
        for (int attempt = 0; attempt < 6 && !started; ++attempt)
            started = press(QStringLiteral("ctrl")) &&
                      TestSupport::waitFor(
                          [&] { return hub->messagesOfType(MSG_RACE_START, UNIT_SERIAL_HUB) > startsBefore; }, 4000);
        QVERIFY2(started, program->log().constData());
        desktop->grab(window).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                   QStringLiteral("/racescreeninputs_running.png"));

        // Each number typed into the ID box is taken by Shift, Enter or F1
        // (F1: lane 1); the next number starts in an empty box. A double
        // click on Trigger takes 108 once; 109 and Shift close the list.
        QVERIFY(desktop->clickIn(window, IDBox));
        QVERIFY(desktop->type(QStringLiteral("105")));
        QVERIFY(desktop->key(QStringLiteral("shift")));
        QVERIFY(desktop->type(QStringLiteral("106")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY(desktop->type(QStringLiteral("107")));
        QVERIFY(desktop->key(QStringLiteral("F1")));
        QVERIFY(desktop->type(QStringLiteral("108")));
        const QPoint trigger = desktop->geometryOf(window).topLeft() + Trigger;
        bool ok = false;
        desktop->xdotool({QStringLiteral("mousemove"), QString::number(trigger.x()), QString::number(trigger.y()),
                          QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                          QStringLiteral("--delay"), QStringLiteral("60"), QStringLiteral("1")},
                         &ok);
        QVERIFY(ok);
        QVERIFY(desktop->clickIn(window, IDBox));
        QVERIFY(desktop->type(QStringLiteral("109")));
        QVERIFY(desktop->key(QStringLiteral("shift")));

        // The race's backup holds the records once the screen has taken the last.
        s_race_info race;
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         race = readRace(newestBackup());
                         return !race.timeRecords.isEmpty() && race.timeRecords.last()->id == QStringLiteral("109");
                     },
                     60000),
                 qPrintable(QStringLiteral("%1 records").arg(race.timeRecords.size())));
        QStringList ids;
        QList<int> lanes;
        for (const TriggerRef &r : std::as_const(race.timeRecords)) {
            ids << r->id;
            lanes << r->lane;
        }
        QCOMPARE(ids, (QStringList{"105", "106", "107", "108", "109"}));
        QCOMPARE(lanes, (QList<int>{255, 255, 1, 255, 255}));
        // Five members, each named from the member file.
        QCOMPARE(race.timeRecords.at(0)->athlete, QStringLiteral("Ann Lee"));
        QCOMPARE(race.timeRecords.at(2)->athlete, QStringLiteral("Cy Hart"));
        QCOMPARE(race.timeRecords.at(4)->athlete, QStringLiteral("Ed Vale"));
        // The race carries the number set on the title.
        QVERIFY2(race.raceId.startsWith(QStringLiteral("Race-042")), qPrintable(race.raceId));
        QVERIFY2(QFileInfo(newestBackup()).fileName().startsWith(QStringLiteral("HV_Race-042")),
                 qPrintable(newestBackup()));

        QVERIFY(program->end());
    }
};

VELMORA_TEST_MAIN(TestRaceScreenInputsE2E)
#include "tst_racescreeninputs_e2e.moc"

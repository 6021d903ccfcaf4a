#include "RealProgram.h"
#include "SprintClub.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "platform/RegistryStore.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

// On the race screen: the middle of the saved-events button.
const QPoint SavedEventsButton(765, 25);
// On the saved-events screen (1100 pixels wide): its close button.
const QPoint SavedEventsClose(1075, 25);

} // namespace

// The real program on a virtual X display, driven as a user drives it: a
// saved sprint of four lanes (two runners, a time of nobody in lane 3, lane
// 4 empty) is opened on the saved-events screen; a member number typed into
// lane 3's Athlete cell and Enter enter it, and lane 2's race time dragged
// onto lane 4 moves there; closing the screen writes both into the race file.
class TestSavedEditE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    std::unique_ptr<RealProgram> program;
    std::unique_ptr<SprintClub> club;

    // A cell of a lane's row as the screen logs it, on the screen.
    bool cellOf(const QString &lane, const QString &what, const QRect &frame, QPoint &at)
    {
        const QRegularExpression line(QStringLiteral("row \\d+ lane ") + lane +
                                      QStringLiteral(" athlete at (\\d+) (\\d+) race time at (\\d+) (\\d+)"));
        const QRegularExpressionMatch m = line.match(QString::fromUtf8(program->log()));
        if (!m.hasMatch())
            return false;
        const int k = what == QLatin1String("athlete") ? 1 : 3;
        at = frame.topLeft() + QPoint(m.captured(k).toInt(), m.captured(k + 1).toInt());
        return true;
    }

    static s_race_info raceFile(const QString &name)
    {
        s_race_info race;
        QDirIterator it(TestSupport::homePath() + QStringLiteral("/Documents"), {name}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String("/Backup/")))
                continue;
            TvlmDrovoraFileConsolidatorForm reader;
            reader.ReadFirstRaceBlock(path, race);
        }
        return race;
    }

  private slots:
    void initTestCase()
    {
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(QSize(1600, 900)), "Xvfb gave no display");
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        // The race screen comes up at start, with the saved-events button.
        club = std::make_unique<SprintClub>(*desktop, *sim, 5300, 5401);
        QString error;
        QVERIFY2(club->prepare(error), qPrintable(error));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup() { program.reset(); }

    void memberEnteredAndTimeDraggedToAnotherLane()
    {
        QProcess writer;
        writer.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/tools/packdaywriter"),
                     {QStringLiteral("31"), QStringLiteral("1"), QStringLiteral("3"),
                      QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")), QStringLiteral("lanes:4")});
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);
        const s_race_info before = raceFile(QStringLiteral("HV_Race_Data.kdv"));
        QCOMPARE(before.timeRecords.size(), 3);
        const quint32 key = before.timeRecords.at(1)->index;

        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.savedevents.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QString window;
        QVERIFY(TestSupport::waitFor(
            [&] { return !(window = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));
        QVERIFY(desktop->clickIn(window, SavedEventsButton));
        QString saved;
        QVERIFY(TestSupport::waitFor(
            [&] { return !(saved = desktop->windowNamed(QStringLiteral("Velmora Saved Events"))).isEmpty(); }, 30000));
        QVERIFY(TestSupport::waitFor([&] { return desktop->geometryOf(saved).width() >= 1000; }, 20000));

        // Today's only race: four steps down from the missing entries.
        QVERIFY2(program->waitForLog("velmora.savedevents: missing entries: 1 rows", 20000),
                 program->log().constData());
        QVERIFY(desktop->focus(saved));
        for (int i = 0; i < 4; ++i)
            QVERIFY(desktop->key(QStringLiteral("Down")));
        QVERIFY2(program->waitForLog("race shown: R0031 3 time records, 4 rows", 20000), program->log().constData());
        QVERIFY2(program->waitForLog("lane 4 athlete at", 20000), program->log().constData());
        const QRect frame = desktop->geometryOf(saved);
        QPoint athlete3, time2, time4;
        QVERIFY(cellOf(QStringLiteral("3"), QStringLiteral("athlete"), frame, athlete3));
        QVERIFY(cellOf(QStringLiteral("2"), QStringLiteral("time"), frame, time2));
        QVERIFY(cellOf(QStringLiteral("4"), QStringLiteral("time"), frame, time4));
        QVERIFY2(time4.x() < frame.right(), "the race time column is outside the window");

        // The member of lane 3's time: typed, Enter; the next row's editor
        // that opens is left with Escape.
        QVERIFY(desktop->click(athlete3));
        QVERIFY(desktop->type(QStringLiteral("4242")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(program->waitForLog("now 4242", 20000), program->log().constData());
        QVERIFY(desktop->key(QStringLiteral("Escape")));

        // Lane 2's race time dragged onto lane 4's.
        desktop->xdotool({QStringLiteral("mousemove"), QString::number(time2.x()), QString::number(time2.y())});
        desktop->xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
        for (int step = 1; step <= 10; ++step) {
            const QPoint p = time2 + (time4 - time2) * step / 10;
            desktop->xdotool({QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())});
        }
        QVERIFY2(program->waitForLog("time drag started", 20000), program->log().constData());
        desktop->xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
        QVERIFY2(program->waitForLog("time moved to lane 4", 20000), program->log().constData());

        // Leaving the race writes it.
        QVERIFY(desktop->clickIn(saved, SavedEventsClose));
        s_race_info after;
        QVERIFY(TestSupport::waitFor(
            [&] {
                after = raceFile(QStringLiteral("HV_R0031.kdv"));
                for (const TriggerRef &r : after.timeRecords)
                    if (r->lane == 4)
                        return true;
                return false;
            },
            20000));
        QStringList lanes;
        for (const TriggerRef &r : after.timeRecords)
            lanes << QStringLiteral("%1:%2:%3").arg(r->lane).arg(r->id).arg(r->time);
        lanes.sort();
        QCOMPARE(lanes, (QStringList{QStringLiteral("1:1001:10500"), QStringLiteral("3:4242:11500"),
                                     QStringLiteral("4::11000")}));
        for (const TriggerRef &r : after.timeRecords)
            if (r->lane == 4)
                QCOMPARE(r->index, key); // the moved time keeps its key
    }
};

VELMORA_TEST_MAIN(TestSavedEditE2E)
#include "tst_savededit_e2e.moc"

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
        // Wide enough for the consolidated view's lap columns.
        QVERIFY2(desktop->start(QSize(2600, 1000)), "Xvfb gave no display");
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        // The race screen comes up at start, with the saved-events button.
        club = std::make_unique<SprintClub>(*desktop, *sim, 5300, 5401);
        QString error;
        QVERIFY2(club->prepare(error), qPrintable(error));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup() { program.reset(); }

    // Where the log says something is, in a window: "<what> at X Y", the last.
    static bool logPoint(const QByteArray &log, const QString &what, QPoint &at)
    {
        const QRegularExpression line(what + QStringLiteral(" at (\\d+) (\\d+)"));
        QRegularExpressionMatchIterator it = line.globalMatch(QString::fromUtf8(log));
        bool found = false;
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            at = QPoint(m.captured(1).toInt(), m.captured(2).toInt());
            found = true;
        }
        return found;
    }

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

    // A Pack race of 19 times (four runners, lap after lap, and a tag of
    // nobody), more than the list shows. The list is scrolled to its end
    // with the mouse wheel; on the consolidated view runner 1003's open
    // fifth lap gets a time from the time menu; back on the list, the new
    // time's row (the 20th) is on screen.
    void addedTimeShowsAtTheEndOfTheList()
    {
        const QString day = QDate::currentDate().addDays(2).toString(QStringLiteral("dd/MM/yyyy"));
        QProcess writer;
        writer.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/tools/packdaywriter"),
                     {QStringLiteral("61"), QStringLiteral("1"), QStringLiteral("18"), day, QStringLiteral("0")});
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);

        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Set time to=Yes\n"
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
        // Widened, as a user drags its edge, so that the lap columns show.
        desktop->xdotool({QStringLiteral("windowsize"), saved, QStringLiteral("2500"), QStringLiteral("700")});
        QVERIFY(TestSupport::waitFor([&] { return desktop->geometryOf(saved).width() >= 2400; }, 20000));

        // The newest day is listed first, on its missing entries (the tag);
        // four steps down its only race.
        QVERIFY2(program->waitForLog("velmora.savedevents: missing entries: 1 rows", 20000),
                 program->log().constData());
        QVERIFY(desktop->focus(saved));
        for (int i = 0; i < 4; ++i)
            QVERIFY(desktop->key(QStringLiteral("Down")));
        QVERIFY2(program->waitForLog("race shown: R0061 19 time records, 19 rows", 20000), program->log().constData());
        // 700 pixels high: far fewer than its 19 rows of 36 show.
        QVERIFY2(program->waitForLog("row 0 lane", 20000), program->log().constData());
        const QRect frame = desktop->geometryOf(saved);
        QPoint athlete0, consolidatedTab, listTab;
        QVERIFY(logPoint(program->log(), QStringLiteral("row 0 lane \\d+ athlete"), athlete0));
        QVERIFY(logPoint(program->log(), QStringLiteral("consolidated tab"), consolidatedTab));
        QVERIFY(logPoint(program->log(), QStringLiteral("list tab"), listTab));

        // The wheel over the list, well past its end.
        desktop->xdotool({QStringLiteral("mousemove"), QString::number(frame.x() + athlete0.x()),
                          QString::number(frame.y() + athlete0.y())});
        desktop->xdotool({QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("12"),
                          QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("5")});

        QVERIFY(desktop->clickIn(saved, consolidatedTab));
        QVERIFY2(program->waitForLog("consolidated view: 5 members", 20000), program->log().constData());
        QVERIFY2(program->waitForLog("member 1003 open lap cell at", 20000), program->log().constData());
        QPoint open;
        QVERIFY(logPoint(program->log(), QStringLiteral("member 1003 open lap cell"), open));
        const qint64 pid = program->process().processId();
        const int windows = desktop->visibleWindowsOf(pid);
        desktop->xdotool({QStringLiteral("mousemove"), QString::number(frame.x() + open.x()),
                          QString::number(frame.y() + open.y())});
        desktop->xdotool({QStringLiteral("click"), QStringLiteral("3")});
        // The time menu: its first item there is "Add Time".
        QVERIFY(TestSupport::waitFor([&] { return desktop->visibleWindowsOf(pid) > windows; }, 20000));
        QVERIFY(desktop->key(QStringLiteral("Down")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        const QString time = desktop->waitForWindow(QStringLiteral("Time"));
        QVERIFY(!time.isEmpty());
        // The seconds field has the keyboard, its text chosen.
        QVERIFY(desktop->type(QStringLiteral("45")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(program->waitForLog("time added for", 20000), program->log().constData());

        QVERIFY(desktop->clickIn(saved, listTab));
        QVERIFY2(program->waitForLog("row 19 lane", 20000), program->log().constData());
    }
};

VELMORA_TEST_MAIN(TestSavedEditE2E)
#include "tst_savededit_e2e.moc"

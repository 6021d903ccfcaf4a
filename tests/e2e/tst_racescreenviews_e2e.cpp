#include "RealProgram.h"
#include "SprintClub.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/TimeText.h"
#include "platform/RegistryStore.h"

#include <QDirIterator>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

constexpr qint32 StarterSerial = 5300;
constexpr qint32 FirstGateSerial = 5401;
// On the race screen as it opens: the Consolidated tab under the grid, the
// member status system button, the event box, and the athlete cell of the
// grid's first row (lane 1) with the height of a row.
const QPoint ConsolidatedTab(625, 558);
const QPoint MemberStatusButton(665, 25);
const QPoint EventBox(980, 121);
const QPoint FirstAthleteCell(240, 145);
constexpr int RowHeight = 36;

const QByteArray ViewRules =
    "velmora.startup.info=true\nvelmora.race.units.info=true\nvelmora.racescreen.views.info=true";

// What a view of the race screen showed the last time it was drawn, read
// from the program's log: its column captions and its rows, each cell by
// caption (the first of equal captions wins).
struct ShownView
{
    QStringList columns;
    QList<QStringList> rows;

    QString cell(const QStringList &row, const QString &caption) const
    {
        const qsizetype at = columns.indexOf(caption);
        return at >= 0 && at < row.size() ? row[at] : QString();
    }
    QStringList rowOf(const QString &caption, const QString &text) const
    {
        for (const QStringList &row : rows)
            if (cell(row, caption) == text)
                return row;
        return {};
    }
    QString dump() const
    {
        QStringList lines{columns.join(QStringLiteral(" | "))};
        for (const QStringList &row : rows)
            lines << row.join(QStringLiteral(" | "));
        return lines.join(QLatin1Char('\n'));
    }

    static ShownView last(const QByteArray &log, const QString &view, int *shownCount = nullptr)
    {
        const QString prefix = QStringLiteral("velmora.racescreen.views: ") + view;
        const QStringList lines = QString::fromUtf8(log).split(QLatin1Char('\n'));
        qsizetype start = -1;
        int count = 0;
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(prefix + QStringLiteral(" shows "))) {
                start = i;
                ++count;
            }
        if (shownCount)
            *shownCount = count;
        ShownView out;
        if (start < 0)
            return out;
        const int expected = lines[start].mid(prefix.size() + 7).section(QLatin1Char(' '), 0, 0).toInt();
        for (qsizetype i = start + 1; i < lines.size() && out.rows.size() < expected; ++i) {
            if (lines[i].startsWith(prefix + QStringLiteral(" columns: ")))
                out.columns = lines[i].mid(prefix.size() + 10).split(QStringLiteral(" | "));
            else if (lines[i].startsWith(prefix + QStringLiteral(" row: ")))
                out.rows << lines[i].mid(prefix.size() + 6).split(QStringLiteral(" | "));
        }
        return out;
    }
};

// The last text the program logged after `key` ("title:", "event box:").
QString lastLogged(const QByteArray &log, const QString &key)
{
    const QString prefix = QStringLiteral("velmora.racescreen.views: ") + key + QLatin1Char(' ');
    QString out;
    for (const QString &line : QString::fromUtf8(log).split(QLatin1Char('\n')))
        if (line.startsWith(prefix))
            out = line.mid(prefix.size());
    return out;
}

} // namespace

// The real program on a virtual X display with a simulated hub: what the
// race screen's views show after a Sprints race on three lanes whose runners
// were named by typing, and after a crash in a race, once it is recovered.
class TestRaceScreenViewsE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    QString window;
    std::unique_ptr<RealProgram> program;
    std::unique_ptr<SprintClub> club;

    bool startProgram(const QByteArray &answers)
    {
        program = std::make_unique<RealProgram>();
        return program->start(*desktop, sim->devicePath(),
                              RealProgram::writeAnswers(QStringLiteral("answers.txt"), answers),
                              QString::fromLatin1(ViewRules));
    }

    // A click on the Consolidated tab, until the view it shows satisfies
    // `good`; the view last shown.
    ShownView consolidatedUntil(const std::function<bool(const ShownView &)> &good)
    {
        ShownView shown;
        TestSupport::waitFor(
            [&] {
                int before = 0;
                ShownView::last(program->log(), QStringLiteral("consolidated"), &before);
                if (!desktop->clickIn(window, ConsolidatedTab))
                    return false;
                int after = 0;
                TestSupport::waitFor(
                    [&] {
                        shown = ShownView::last(program->log(), QStringLiteral("consolidated"), &after);
                        return after > before;
                    },
                    5000);
                return after > before && good(shown);
            },
            30000);
        return shown;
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
        // Three lanes, a start device, a gate a lane; three more members.
        club = std::make_unique<SprintClub>(*desktop, *sim, StarterSerial, FirstGateSerial, 3);
        QString error;
        QVERIFY2(club->prepare(error, "101,Amy,Ash,U12,F\r\n102,Ben,Birch,U12,M\r\n103,Cat,Cole,U12,F\r\n"),
                 qPrintable(error));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        const QString failed = qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/racescreenviews_failed_") +
                               QString::fromLatin1(QTest::currentTestFunction());
        if (QTest::currentTestFailed() && program && program->isRunning() && !window.isEmpty())
            desktop->grab(window).save(failed + QStringLiteral(".png"));
        if (QTest::currentTestFailed() && program) {
            QFile log(failed + QStringLiteral(".log"));
            if (log.open(QIODevice::WriteOnly))
                log.write(program->log());
        }
        program.reset();
        window.clear();
        for (QDirIterator it(TestSupport::homePath(), {QStringLiteral("finish_recovery.dat")}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();)
            QFile::remove(it.next());
    }

    // Gates of lanes 2, 1 and 3; 101 typed into lane 2's athlete cell while
    // the race runs; once it stopped by itself, 102 and 103 typed with Enter.
    // The consolidated view and the member status window then show each
    // named runner once, with the time and place of the lane, finished.
    void runnersNamedAfterTheirTimesShowWithThem()
    {
        QVERIFY(startProgram("Centre ID and Password=Cancel\nAre you sure you want to exit?=Yes\n"));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(club->findRaceScreen(window));
        QString error;
        const QByteArray id = club->goRace(*program, window, error);
        QVERIFY2(!id.isEmpty(), qPrintable(error));

        const QMap<int, quint32> times{{1, 1530}, {2, 1210}, {3, 1870}};
        QVERIFY2(club->startGun(id, error), qPrintable(error));
        QVERIFY2(club->timeLane(2, times[2], error), qPrintable(error));
        QVERIFY(desktop->clickIn(window, FirstAthleteCell + QPoint(0, RowHeight)));
        QVERIFY(desktop->type(QStringLiteral("101")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(club->timeLane(1, times[1], error), qPrintable(error));
        QVERIFY2(club->timeLane(3, times[3], error), qPrintable(error));
        QVERIFY2(club->waitForStop(window, error), qPrintable(error + QString::fromLocal8Bit(program->log())));
        // Lane 1's athlete cell, then Enter moves on to the next lane waiting.
        QVERIFY(desktop->clickIn(window, FirstAthleteCell));
        for (const char *number : {"102", "103"}) {
            QVERIFY(desktop->type(QString::fromLatin1(number)));
            QVERIFY(desktop->key(QStringLiteral("Return")));
        }

        auto timeText = [](quint32 ms) { return QStringList{FormatRaceTime(ms, false), FormatRaceTime(ms, true)}; };
        const QString lap = QStringLiteral("Local Lap 1");
        // Each named runner's row holds a lane's time and its place; no row
        // without a runner holds a time.
        auto named = [&](const ShownView &v) {
            QSet<QString> laps;
            for (const QString number : {QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")}) {
                const QStringList row = v.rowOf(QStringLiteral("ID"), number);
                if (row.isEmpty() || v.cell(row, lap).isEmpty())
                    return false;
                laps << v.cell(row, lap);
            }
            for (const QStringList &row : v.rows)
                if (v.cell(row, QStringLiteral("ID")).isEmpty() && !v.cell(row, lap).isEmpty())
                    return false;
            return laps.size() == 3;
        };
        const ShownView shown = consolidatedUntil(named);
        QVERIFY2(named(shown), qPrintable(shown.dump()));
        // Each runner with the lane's time and place: 101 ran lane 2, the
        // fastest, 102 lane 1 and 103 lane 3.
        const QList<std::tuple<QString, int, QString>> expected{
            {QStringLiteral("101"), 2, QStringLiteral("1")},
            {QStringLiteral("102"), 1, QStringLiteral("2")},
            {QStringLiteral("103"), 3, QStringLiteral("3")}};
        for (const auto &[number, lane, place] : expected) {
            const QStringList row = shown.rowOf(QStringLiteral("ID"), number);
            QVERIFY2(timeText(times[lane]).contains(shown.cell(row, lap)), qPrintable(number + '\n' + shown.dump()));
            QVERIFY2(shown.cell(row, QStringLiteral("Overall")) == place, qPrintable(number + '\n' + shown.dump()));
        }

        // The member status window lists them finished.
        QVERIFY(desktop->clickIn(window, MemberStatusButton));
        QVERIFY(!desktop->waitForWindow(QStringLiteral("Member Status")).isEmpty());
        QVERIFY2(TestSupport::waitFor(
                     [&] { return !ShownView::last(program->log(), QStringLiteral("member status")).rows.isEmpty(); },
                     20000),
                 program->log().constData());
        const ShownView status = ShownView::last(program->log(), QStringLiteral("member status"));
        QVERIFY2(!status.rows.isEmpty(), qPrintable(status.dump()));
        QCOMPARE(status.columns, (QStringList{QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Status")}));
        for (const QString number : {QStringLiteral("101"), QStringLiteral("102"), QStringLiteral("103")})
            QVERIFY2(status.cell(status.rowOf(QStringLiteral("ID"), number), QStringLiteral("Status")) ==
                         QStringLiteral("OK"),
                     qPrintable(number + QLatin1Char('\n') + status.dump()));
        QVERIFY2(lastLogged(program->log(), QStringLiteral("member status counts:")).contains(QStringLiteral("OK 3")),
                 qPrintable(lastLogged(program->log(), QStringLiteral("member status counts:"))));
    }

    // Part of a name typed into the waiting athlete cell, then a click on the
    // member in the list below it: the runner is that member, with age and
    // gender, as Enter on the list gives.
    void clickInTheMemberListNamesTheRunner()
    {
        QVERIFY(startProgram("Centre ID and Password=Cancel\nAre you sure you want to exit?=Yes\n"));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(club->findRaceScreen(window));
        QString error;
        const QByteArray id = club->goRace(*program, window, error);
        QVERIFY2(!id.isEmpty(), qPrintable(error));
        QVERIFY2(club->startGun(id, error), qPrintable(error));
        QVERIFY2(club->timeLane(1, 1440, error), qPrintable(error));
        for (int lane : {2, 3})
            QVERIFY2(club->timeLane(lane, 1600 + 100 * lane, error), qPrintable(error));
        QVERIFY2(club->waitForStop(window, error), qPrintable(error));
        // The editor waits on lane 1; the list opens under its cell.
        QVERIFY(desktop->focus(window));
        QVERIFY(desktop->type(QStringLiteral("Cat")));
        QVERIFY(desktop->clickIn(window, FirstAthleteCell + QPoint(0, RowHeight)));

        const QString lap = QStringLiteral("Local Lap 1");
        auto picked = [&](const ShownView &v) {
            const QStringList row = v.rowOf(QStringLiteral("ID"), QStringLiteral("103"));
            return !row.isEmpty() && !v.cell(row, lap).isEmpty();
        };
        const ShownView shown = consolidatedUntil(picked);
        QVERIFY2(picked(shown), qPrintable(shown.dump()));
        const QStringList cat = shown.rowOf(QStringLiteral("ID"), QStringLiteral("103"));
        QCOMPARE(shown.cell(cat, QStringLiteral("Age")), QStringLiteral("U12"));
        QCOMPARE(shown.cell(cat, QStringLiteral("Gender")), QStringLiteral("F"));
        QVERIFY2(QStringList({FormatRaceTime(1440, false), FormatRaceTime(1440, true)}).contains(shown.cell(cat, lap)),
                 qPrintable(shown.dump()));
    }

    // A race started by the start device with an event chosen, the program
    // killed while it runs and recovered at the next start: the screen shows
    // the event and the start type of the race it holds.
    void recoveredRaceShowsItsEventAndStartType()
    {
        const QByteArray answers = "Centre ID and Password=Cancel\nAre you sure you want to exit?=Yes\n"
                                   "Recovery data found=Yes\n";
        QVERIFY(startProgram(answers));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(club->findRaceScreen(window));
        QString error;
        const QByteArray id = club->goRace(*program, window, error);
        QVERIFY2(!id.isEmpty(), qPrintable(error));
        QVERIFY(desktop->pickFromList(program->process().processId(), window, EventBox,
                                      {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"),
                                       QStringLiteral("m"), QStringLiteral("Return")}));
        QVERIFY2(TestSupport::waitFor(
                     [&] { return lastLogged(program->log(), QStringLiteral("event box:")) == QStringLiteral("100m"); },
                     20000),
                 qPrintable(lastLogged(program->log(), QStringLiteral("event box:"))));
        QVERIFY2(club->startGun(id, error), qPrintable(error));
        QVERIFY2(club->timeLane(1, 1530, error), qPrintable(error));
        const QString shortId = QString::fromLatin1(id).section(QStringLiteral(" - "), 0, 0);
        QVERIFY2(TestSupport::waitFor(
                     [&] { return lastLogged(program->log(), QStringLiteral("title:")).endsWith(QStringLiteral(": (e)")); },
                     20000),
                 qPrintable(lastLogged(program->log(), QStringLiteral("title:"))));
        program->crash();

        QVERIFY(startProgram(answers));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(club->findRaceScreen(window));
        QVERIFY2(program->waitForLog("velmora.racescreen.views: event box:", 20000), program->log().constData());
        QCOMPARE(lastLogged(program->log(), QStringLiteral("event box:")), QStringLiteral("100m"));
        QCOMPARE(lastLogged(program->log(), QStringLiteral("title:")),
                 QStringLiteral("Sprints - ") + shortId + QStringLiteral(": (e)"));
    }
};

VELMORA_TEST_MAIN(TestRaceScreenViewsE2E)
#include "tst_racescreenviews_e2e.moc"

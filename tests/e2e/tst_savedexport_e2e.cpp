/*
 * Drives the running program from outside, with simulated clicks and keys, and judges it by its
 * log, its windows and the files it writes. Set-up brings up the display, the simulated unit and
 * the stored settings once; the test slot then writes a race day, starts the program and goes from
 * screen to screen. Button positions inside the saved-events and points windows are taken from the
 * program's own log. Since clicks and keys take effect at some later time, the steps wait on a log
 * line, a window or a file before relying on the result.
 */
#include "RealProgram.h"
#include "SprintClub.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "platform/RegistryStore.h"
#include "core/SpreadsheetIO.h"

#include <QDate>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

// On the race screen: the middle of the saved-events button.
const QPoint SavedEventsButton(765, 25);

// The last "<what> at X Y" position of the program's log after `after`.
QPoint lastPosition(const QByteArray &log, const QString &pattern)
{
    // Each match overwrites the one before, so the last one logged wins. With no match the result
    // stays (-1, -1), which QPoint::isNull() does not count as null.
    QPoint at(-1, -1);
    const QRegularExpression re(pattern);
    for (auto it = re.globalMatch(QString::fromUtf8(log)); it.hasNext();) {
        const auto m = it.next();
        at = QPoint(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return at;
}

// A read error is only printed as a warning; the callers' checks on the row count are what make
// the test fail.
SpreadsheetIO::Rows readBack(const QString &path)
{
    SpreadsheetIO::Rows rows;
    QString error;
    if (!SpreadsheetIO::readXlsx(path, rows, error))
        qWarning("%s", qPrintable(error));
    return rows;
}

} // namespace

// The real program on a virtual X display: a saved Pack race of two clubs
// is shown on the saved-events screen, its grid exported to a workbook with
// the Export button, and its team points opened with the Points button and
// exported from the points window; both files are read back.
class TestSavedExportE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    // Being members, program and club are destroyed before the QObject children desktop and sim,
    // which club is given by reference.
    std::unique_ptr<RealProgram> program;
    std::unique_ptr<SprintClub> club;
    // Kept as a member so that cleanup() can still picture the main window after a failed check
    // has left the test slot.
    QString window;

    bool findWindow(const QString &title, QString &found)
    {
        // The title is looked up anew on each poll, so after a time-out `found` is empty rather
        // than stale.
        return TestSupport::waitFor([&] { return !(found = desktop->windowNamed(title)).isEmpty(); }, 30000);
    }

  private slots:
    void initTestCase()
    {
        const QString missing = VirtualDesktop::missingTools();
        // A skip here, in initTestCase, skips the whole class, so a machine without the tools
        // reports no failure.
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        club = std::make_unique<SprintClub>(*desktop, *sim, 5300, 5401);
        QString error;
        QVERIFY2(club->prepare(error), qPrintable(error));
        // The program reads its settings on its own, so what has been stored so far must be
        // written out before it is started.
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        // The picture has to be taken before the program is ended below, as its window goes with
        // it. A failure before the race screen was found leaves `window` empty and gives no
        // picture.
        if (QTest::currentTestFailed() && !window.isEmpty())
            desktop->grab(window).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                       QStringLiteral("/savedexport_failed.png"));
        program.reset();
    }

    void raceAndPointsExported()
    {
        // A day after every other: listed first.
        const QDate day = QDate::currentDate().addDays(3);
        QProcess writer;
        writer.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/tools/packdaywriter"),
                     {QStringLiteral("9"), QStringLiteral("1"), QStringLiteral("16"),
                      day.toString(QStringLiteral("dd/MM/yyyy")), QStringLiteral("1"), QStringLiteral("teams")});
        QVERIFY(writer.waitForFinished(30000));
        // waitForFinished() is also true for a run that ended with an error, so the exit code is
        // checked separately.
        QCOMPARE(writer.exitCode(), 0);

        // Each answer line pairs a proposed file name with one of these paths. The proposed name
        // holds the same day as the writer was given, but as dd_MM_yyyy instead of dd/MM/yyyy; if
        // the two differ, the dialog finds no answer.
        const QString raceFile = TestSupport::homePath() + QStringLiteral("/race.xlsx");
        const QString pointsFile = TestSupport::homePath() + QStringLiteral("/points.xlsx");
        // The file dialogs are answered by the names they propose.
        const QByteArray answers = "Centre ID and Password=Cancel\n"
                                   "Are you sure you want to exit?=Yes\n"
                                   "R0009 " +
                                   day.toString(QStringLiteral("dd_MM_yyyy")).toUtf8() + ".xlsx=" + raceFile.toUtf8() +
                                   "\nPoints for R0009.xlsx=" + pointsFile.toUtf8() + "\n";
        program = std::make_unique<RealProgram>();
        // The logging rules are part of the test: the waits and button positions below depend on
        // lines from these categories.
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"), answers),
                               QStringLiteral("velmora.startup.info=true\nvelmora.savedevents.info=true\n"
                                              "velmora.savedevents.export.info=true\n"
                                              "velmora.savedevents.points.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(findWindow(QStringLiteral("Velmora"), window));
        QVERIFY(desktop->clickIn(window, SavedEventsButton));
        QString saved;
        QVERIFY(findWindow(QStringLiteral("Velmora Saved Events"), saved));
        // The window can be found by its title before it has its full size, so wait for the width
        // before sending it input.
        QVERIFY(TestSupport::waitFor([&] { return desktop->geometryOf(saved).width() >= 1000; }, 20000));
        QVERIFY2(program->waitForLog("velmora.savedevents: missing entries: 1 rows", 20000),
                 program->log().constData());
        QVERIFY(desktop->focus(saved));
        // The number of steps is fixed by the entries listed above the race; the log line awaited
        // next confirms that R0009 was reached.
        for (int i = 0; i < 4; ++i)
            QVERIFY(desktop->key(QStringLiteral("Down")));
        QVERIFY2(program->waitForLog("velmora.savedevents: race shown: R0009 17 time records", 20000),
                 program->log().constData());
        const QRegularExpression shownButtons(QStringLiteral("export at (\\d+) (\\d+) points at (\\d+) (\\d+)"));
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         // One copy of the log serves both the search and the cut, so the index
                         // fits the text. Cutting at the last showing of R0009 leaves out buttons
                         // logged for entries passed on the way; without the test for -1, mid()
                         // would return the whole log.
                         const QByteArray log = program->log();
                         const qsizetype shown = log.lastIndexOf("race shown: R0009");
                         return shown >= 0 && shownButtons.match(QString::fromUtf8(log.mid(shown))).hasMatch();
                     },
                     20000),
                 program->log().constData());
        const QByteArray afterShown = program->log().mid(program->log().lastIndexOf("race shown: R0009"));
        const QPoint exportAt = lastPosition(afterShown, QStringLiteral("export at (\\d+) (\\d+)"));
        const QPoint pointsAt = lastPosition(afterShown, QStringLiteral("points at (\\d+) (\\d+)"));

        // Export: the grid's header and every one of its 17 rows.
        QVERIFY(desktop->clickIn(saved, exportAt));
        QVERIFY2(TestSupport::waitFor([&] { return QFileInfo::exists(raceFile); }, 20000), program->log().constData());
        // The file can exist before it is complete, so it is read only after the program reports
        // it written.
        QVERIFY2(program->waitForLog("velmora.savedevents.export: written:", 20000), program->log().constData());
        const SpreadsheetIO::Rows race = readBack(raceFile);
        QCOMPARE(race.size(), 18);
        int runner1 = 0;
        // Cells are searched in every column, so the count does not depend on where the grid puts
        // the name.
        for (const QStringList &row : race)
            for (const QString &cell : row)
                runner1 += cell.contains(QLatin1String("Runner 1001")) ? 1 : 0;
        QCOMPARE(runner1, 4); // two laps over CP1 and the finish

        // Points: the window opens on the race; its export writes the
        // teams of North and South beside their totals.
        QVERIFY(desktop->clickIn(saved, pointsAt));
        QString points;
        QVERIFY(findWindow(QStringLiteral("Velmora Points"), points));
        QVERIFY2(program->waitForLog("velmora.savedevents.points: points export button at", 20000),
                 program->log().constData());
        // Four runners of two laps, two to a club: each runner scores once,
        // with the places of their final passing, so each club has one team.
        QVERIFY2(program->log().contains("points: Points for R0009 2 teams"), program->log().constData());
        const QPoint pointsExport =
            lastPosition(program->log(), QStringLiteral("points export button at (\\d+) (\\d+)"));
        QVERIFY(desktop->clickIn(points, pointsExport));
        QVERIFY2(TestSupport::waitFor([&] { return QFileInfo::exists(pointsFile); }, 20000),
                 program->log().constData());
        QVERIFY2(program->waitForLog("velmora.savedevents.points: points written:", 20000), program->log().constData());
        const SpreadsheetIO::Rows sheet = readBack(pointsFile);
        QStringList text;
        for (const QStringList &row : sheet)
            text << row.join(QLatin1Char(','));
        // Besides the row count, this protects sheet.at(0) below, because a failed check leaves
        // the slot here.
        QVERIFY2(sheet.size() >= 5, qPrintable(text.join(QLatin1Char('\n'))));
        // Exactly one hit per runner over the whole sheet shows that nobody is missing and nobody
        // scored twice.
        for (const char *runner : {"Runner 1001", "Runner 1002", "Runner 1003", "Runner 1004"})
            QCOMPARE(text.join(QLatin1Char('\n')).count(QLatin1String(runner)), 1);
        QVERIFY2(sheet.at(0).contains(QStringLiteral("Name #3")) && sheet.at(0).endsWith(QStringLiteral("Rank")),
                 qPrintable(sheet.at(0).join(',')));
        QStringList teams;
        // The club is looked for in the third cell from the end: index 5 in a row of 8. For a row
        // of fewer than three cells the index is negative and value() gives an empty string, so
        // the row is passed over.
        for (const QStringList &row : sheet)
            if (row.value(row.size() - 3) == QLatin1String("North") ||
                row.value(row.size() - 3) == QLatin1String("South"))
                teams << row.value(row.size() - 3);
        // Sorting makes the check independent of which club ranks first; a second team for either
        // club would still fail it.
        teams.sort();
        QCOMPARE(teams, (QStringList{"North", "South"}));
        desktop->grab(points).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                   QStringLiteral("/savedexport_points.png"));
    }
};

// The moc include after this line is needed because the Q_OBJECT class is defined in a source
// file, not in a header.
VELMORA_TEST_MAIN(TestSavedExportE2E)
#include "tst_savedexport_e2e.moc"

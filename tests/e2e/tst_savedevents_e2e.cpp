#include "RealProgram.h"
#include "SprintClub.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/RadioMessageCodes.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

constexpr qint32 StarterSerial = 5300;
constexpr qint32 FirstGateSerial = 5401;
// On the race screen: the middle of the saved-events button.
const QPoint SavedEventsButton(765, 25);
// On the saved-events screen (1100 pixels wide): its close button.
const QPoint SavedEventsClose(1075, 25);

} // namespace

// The real program on a virtual X display, driven as a user drives it: a
// sprint is timed and saved on the race screen; the saved-events screen
// lists it in today's races, a comment typed there is written into its race
// file and the day file when the screen closes, and a race that another
// program appends to the day file appears in the open screen's list; the
// race files of two computers are merged from the screen.
class TestSavedEventsE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    QString window;
    std::unique_ptr<RealProgram> program;

    std::unique_ptr<SprintClub> club;

    bool findWindow(const QString &title, QString &found)
    {
        return TestSupport::waitFor([&] { return !(found = desktop->windowNamed(title)).isEmpty(); }, 30000);
    }

    // The race screen's saved-events button: the screen once it is at its
    // size, or empty.
    QString openSavedEvents()
    {
        QString saved;
        if (!desktop->clickIn(window, SavedEventsButton) || !findWindow(QStringLiteral("Velmora Saved Events"), saved) ||
            !TestSupport::waitFor([&] { return desktop->geometryOf(saved).width() >= 1000; }, 20000))
            return QString();
        return saved;
    }

    // The first race block of each race file below the documents folder.
    static QMap<QString, s_race_info> savedRaces()
    {
        QMap<QString, s_race_info> out;
        QDirIterator it(TestSupport::homePath() + QStringLiteral("/Documents"), {QStringLiteral("HV_*.kdv")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            TvlmDrovoraFileConsolidatorForm reader;
            s_race_info race;
            if (reader.ReadFirstRaceBlock(path, race))
                out.insert(path, race);
        }
        return out;
    }

    // Arms, starts and times a sprint on four lanes, names lane 1 and saves
    // it with the save button; the race's short id.
    QString timeAndSaveRace()
    {
        QString error;
        const QByteArray id = club->goRace(*program, window, error);
        if (id.isEmpty() || !club->startAndTime(id, {1530, 1210, 1870, 1400}, error) ||
            !club->waitForStop(window, error)) {
            qWarning("%s", qPrintable(error));
            return QString();
        }
        desktop->focus(window);
        desktop->type(QStringLiteral("7"));
        desktop->key(QStringLiteral("Return"));
        const int armsAfterRace = int(club->toStarter(MSG_RACE_ARM).size());
        desktop->clickIn(window, SprintClub::SaveButton);
        if (!TestSupport::waitFor(
                [&] {
                    const QList<HubSimulator::Transmit> arms = club->toStarter(MSG_RACE_ARM);
                    return arms.size() > armsAfterRace && arms.last().message.payload.mid(1, 19) != id;
                },
                30000))
            return QString();
        return QString::fromLatin1(id).section(QStringLiteral(" - "), 0, 0);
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

        club = std::make_unique<SprintClub>(*desktop, *sim, StarterSerial, FirstGateSerial);
        QString error;
        QVERIFY2(club->prepare(error), qPrintable(error));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !window.isEmpty())
            desktop->grab(window).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                       QStringLiteral("/savedevents_failed.png"));
        program.reset();
    }

    void savedRaceIsListedChangedAndWatched()
    {
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.race.units.info=true\n"
                                              "velmora.savedevents.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(findWindow(QStringLiteral("Velmora"), window));
        const QString raceId = timeAndSaveRace();
        QVERIFY2(!raceId.isEmpty(), program->log().constData());

        // The saved-events button opens the screen on today's races; the
        // race list has the focus: four steps down pass the day-wide
        // entries to the newest race, Tab goes on to its comments.
        QString saved = openSavedEvents();
        QVERIFY(!saved.isEmpty());
        const QImage opened = desktop->grab(saved);
        QVERIFY2(VirtualDesktop::colourCount(opened) > 5, "the saved-events screen is blank");
        QVERIFY(opened.save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/savedevents.png")));
        QVERIFY(desktop->focus(saved));
        for (int i = 0; i < 4; ++i)
            QVERIFY(desktop->key(QStringLiteral("Down")));
        QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(desktop->type(QStringLiteral("Windy")));
        desktop->grab(saved).save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/savedevents_race.png"));
        // Leaving the race (closing the screen) writes it.
        QVERIFY(desktop->clickIn(saved, SavedEventsClose));
        QVERIFY(TestSupport::waitFor(
            [&] { return desktop->windowNamed(QStringLiteral("Velmora Saved Events")).isEmpty(); }, 20000));
        QStringList holding;
        QVERIFY(TestSupport::waitFor(
            [&] {
                holding.clear();
                const QMap<QString, s_race_info> races = savedRaces();
                for (auto it = races.cbegin(); it != races.cend(); ++it)
                    if (!it.key().contains(QLatin1String("/Backup/")) && it.value().raceId == raceId &&
                        it.value().comments == QLatin1String("Windy"))
                        holding << QFileInfo(it.key()).fileName();
                return holding.size() == 2;
            },
            20000));
        holding.sort();
        QCOMPARE(holding, (QStringList{QStringLiteral("HV_") + raceId + QStringLiteral(".kdv"),
                                       QStringLiteral("HV_Race_Data.kdv")}));

        // Open again; another program appends a race to today's day file,
        // which the open screen lists within its watch's period.
        QVERIFY(desktop->clickIn(window, SavedEventsButton));
        QVERIFY(findWindow(QStringLiteral("Velmora Saved Events"), saved));
        QProcess writer;
        writer.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/tools/packdaywriter"),
                     {QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("20"),
                      QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"))});
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);
        QVERIFY2(program->waitForLog("velmora.savedevents: day file grew: 1 new races listed, now 2", 20000),
                 program->log().constData());
    }

    // A Pack race saved without laps or places (four runners over one
    // checkpoint and the finish, two laps, and a tag of nobody): the tag's
    // time is listed in the missing entries, the race is shown in the saved
    // race's grid with laps and places worked out, the place hint
    // shows over the grid's header, the consolidated view opens, and the
    // places reach the race's file when the screen leaves the race.
    void savedPackRaceIsShownRecalculated()
    {
        const QString day = QDate::currentDate().addDays(1).toString(QStringLiteral("dd/MM/yyyy"));
        QProcess writer;
        writer.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/tools/packdaywriter"),
                     {QStringLiteral("7"), QStringLiteral("1"), QStringLiteral("16"), day, QStringLiteral("1")});
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);

        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.savedevents.info=true\n"
                                              "velmora.savedevents.grid.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(findWindow(QStringLiteral("Velmora"), window));
        const QString saved = openSavedEvents();
        QVERIFY(!saved.isEmpty());

        // Tomorrow's day is listed first, on its missing entries (the tag of
        // nobody); four steps down its only race.
        QVERIFY2(program->waitForLog("velmora.savedevents: missing entries: 1 rows", 20000),
                 program->log().constData());
        QVERIFY(desktop->focus(saved));
        for (int i = 0; i < 4; ++i)
            QVERIFY(desktop->key(QStringLiteral("Down")));
        QVERIFY2(program->waitForLog("velmora.savedevents: race shown: R0007 17 time records, 17 rows, grid at", 20000),
                 program->log().constData());
        const QRegularExpression at(QStringLiteral("race shown: R0007 .* grid at (\\d+) (\\d+)"));
        const QRegularExpressionMatch m = at.match(QString::fromUtf8(program->log()));
        QVERIFY(m.hasMatch());
        const QRect frame = desktop->geometryOf(saved);
        const QPoint grid = frame.topLeft() + QPoint(m.captured(1).toInt(), m.captured(2).toInt());
        const QImage shown = desktop->grab(saved);
        QVERIFY2(VirtualDesktop::colourCount(shown) > 5, "the saved race's grid is blank");
        shown.save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/savedevents_grid.png"));

        // Along the header row: one of the place columns shows its hint.
        bool hinted = false;
        for (int x = 5; x < frame.width() - 20 && !hinted; x += 25) {
            desktop->xdotool({QStringLiteral("mousemove"), QString::number(grid.x() + x),
                              QString::number(grid.y() + 18)});
            hinted = program->waitForLog("Placing", 400);
        }
        QVERIFY2(hinted, program->log().constData());
        QVERIFY(program->log().contains("velmora.savedevents.grid: hint shown: Lap/Course"));
        QProcess root;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), desktop->display());
        root.setProcessEnvironment(env);
        root.start(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-root")});
        if (root.waitForFinished(20000) && root.exitCode() == 0)
            VirtualDesktop::readXwd(root.readAllStandardOutput())
                .save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/savedevents_hint.png"));

        // The consolidated view: one row per runner, CP 1 and the finish of
        // two laps with their splits.
        const QRegularExpression tab(QStringLiteral("race shown: R0007 .* consolidated tab at (\\d+) (\\d+)"));
        const QRegularExpressionMatch t = tab.match(QString::fromUtf8(program->log()));
        QVERIFY(t.hasMatch());
        QVERIFY(desktop->clickIn(saved, QPoint(t.captured(1).toInt(), t.captured(2).toInt())));
        QVERIFY2(program->waitForLog("velmora.savedevents: consolidated view: 5 members, 19 columns", 20000),
                 program->log().constData());
        const QImage consolidated = desktop->grab(saved);
        QVERIFY2(VirtualDesktop::colourCount(consolidated) > 5, "the consolidated view is blank");
        consolidated.save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/savedevents_consolidated.png"));

        // Closing the screen writes the recalculated race: laps per source,
        // places by wave time in each lap.
        QVERIFY(desktop->clickIn(saved, SavedEventsClose));
        s_race_info race;
        QVERIFY(TestSupport::waitFor(
            [&] {
                const QMap<QString, s_race_info> races = savedRaces();
                for (auto it = races.cbegin(); it != races.cend(); ++it)
                    if (it.key().endsWith(QLatin1String("/HV_R0007.kdv")) && !it.key().contains(QLatin1String("/Backup/")))
                        race = it.value();
                return race.timeRecords.size() == 17;
            },
            20000));
        QStringList lapsAndPlaces;
        for (const TriggerRef &r : race.timeRecords)
            lapsAndPlaces << QStringLiteral("%1/%2/%3/%4").arg(r->id).arg(r->source).arg(r->lap).arg(r->placeOverall);
        QCOMPARE(lapsAndPlaces.mid(0, 8),
                 (QStringList{"1001/1/1/1", "1002/1/1/2", "1003/1/1/3", "1004/1/1/4", "1001/0/1/1", "1002/0/1/2",
                              "1003/0/1/3", "1004/0/1/4"}));
        QCOMPARE(lapsAndPlaces.mid(12), (QStringList{"1001/0/2/1", "1002/0/2/2", "1003/0/2/3", "1004/0/2/4", "/0/1/5"}));
    }

    // Two Pack races of one day (R0051 saved first, R0052 newest), saved
    // without places. While the screen shows R0052, another program edits
    // a runner's name in R0051's block of the day file (same length, so the
    // screen's watch has nothing new to read). Leaving R0052 writes its
    // worked-out places; R0051's block stays as the other program left it.
    void anotherProgramsChangeSurvivesTheScreensWrite()
    {
        const QString day = QDate::currentDate().addDays(2).toString(QStringLiteral("dd/MM/yyyy"));
        QProcess writer;
        writer.start(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/tools/packdaywriter"),
                     {QStringLiteral("51"), QStringLiteral("2"), QStringLiteral("8"), day, QStringLiteral("1")});
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(writer.exitCode(), 0);
        QString dayFile;
        for (const QString &path : savedRaces().keys())
            if (path.endsWith(QLatin1String("/HV_Race_Data.kdv")) &&
                path.contains(QDate::currentDate().addDays(2).toString(QStringLiteral("dd-MM-yyyy"))))
                dayFile = path;
        QVERIFY(!dayFile.isEmpty());

        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.savedevents.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(findWindow(QStringLiteral("Velmora"), window));
        const QString saved = openSavedEvents();
        QVERIFY(!saved.isEmpty());
        QVERIFY2(program->waitForLog("velmora.savedevents: missing entries: 2 rows", 20000),
                 program->log().constData());
        QVERIFY(desktop->focus(saved));
        for (int i = 0; i < 4; ++i)
            QVERIFY(desktop->key(QStringLiteral("Down")));
        QVERIFY2(program->waitForLog("velmora.savedevents: race shown: R0052 9 time records", 20000),
                 program->log().constData());

        // The other program's edit of R0051, put in place as a whole file.
        QByteArray bytes = TestSupport::readFile(dayFile);
        const qsizetype from = bytes.indexOf("Race ID:,R0051,");
        const qsizetype to = bytes.indexOf("HV File Data End", from);
        QVERIFY(from >= 0 && to > from);
        QByteArray theirs = bytes.mid(from, to - from);
        QVERIFY(theirs.contains("Runner 1003,"));
        theirs.replace("Runner 1003,", "Walker 1003,");
        bytes.replace(from, to - from, theirs);
        QSaveFile edit(dayFile);
        QVERIFY(edit.open(QIODevice::WriteOnly));
        QCOMPARE(edit.write(bytes), bytes.size());
        QVERIFY(edit.commit());

        QVERIFY(desktop->clickIn(saved, SavedEventsClose));
        RaceListRef onDisk;
        QVERIFY(TestSupport::waitFor(
            [&] {
                TvlmDrovoraFileConsolidatorForm reader;
                auto entry = std::make_shared<s_file_info>();
                entry->filePath = dayFile;
                onDisk = reader.LoadRaceFile(entry);
                return onDisk && onDisk->races.size() == 2 && onDisk->races.at(1)->timeRecords.size() == 9 &&
                       onDisk->races.at(1)->timeRecords.at(0)->placeOverall != 0;
            },
            20000));
        QVERIFY(TestSupport::readFile(dayFile).contains(theirs));
        const s_race_info &written = *onDisk->races.at(1);
        QCOMPARE(written.raceId, QStringLiteral("R0052"));
        QStringList lapsAndPlaces;
        for (const TriggerRef &r : written.timeRecords)
            lapsAndPlaces << QStringLiteral("%1/%2/%3/%4").arg(r->id).arg(r->source).arg(r->lap).arg(r->placeOverall);
        QCOMPARE(lapsAndPlaces, (QStringList{"1001/1/1/1", "1002/1/1/2", "1003/1/1/3", "1004/1/1/4", "1001/0/1/1",
                                             "1002/0/1/2", "1003/0/1/3", "1004/0/1/4", "/0/1/5"}));
    }

    // The finish computer's race file and a checkpoint computer's file of
    // the same race, merged from the saved-events screen: "Merge Files"
    // opens the consolidator, Add takes the local file and then (the next
    // empty source being chosen) the checkpoint's, Finish merges them and
    // the merged race goes to the file the user names.
    void raceFilesMergedFromTheScreen()
    {
        const QString folder = TestSupport::homePath() + QStringLiteral("/merge/");
        QVERIFY(QDir().mkpath(folder));
        const auto writeRaceFile = [&](const QString &name, const QString &sourceText, quint32 firstTime) {
            TriggerList records;
            for (int i = 0; i < 3; ++i) {
                auto r = NewTimeRecord();
                r->id = QString::number(1001 + i);
                r->athlete = QStringLiteral("Runner ") + r->id;
                r->time = firstTime + quint32(i) * 1500;
                r->sourceText = sourceText;
                records << r;
            }
            TvlmDrovoraFileConsolidatorForm writer;
            s_race_info race;
            race.raceId = QStringLiteral("R0061");
            race.date = QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy"));
            race.fileEntry = std::make_shared<s_file_info>();
            race.fileEntry->folder = folder;
            race.timeRecords = records;
            const QString path = folder + name + QStringLiteral(".kdrf");
            return writer.SaveRaceFile(race) && QFile::rename(folder + QStringLiteral("HV_R0061.kdv"), path)
                       ? path
                       : QString();
        };
        const QString local = writeRaceFile(QStringLiteral("finish"), QStringLiteral("Finish"), 300000);
        const QString checkpoint = writeRaceFile(QStringLiteral("cp1"), QStringLiteral("CP1"), 120000);
        QVERIFY(!local.isEmpty() && !checkpoint.isEmpty());
        const QString merged = folder + QStringLiteral("merged.kdrf");

        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(),
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to exit?=Yes\n"
                                                         "Open Local data=" + local.toUtf8() +
                                                             "\nOpen Checkpoint 1 data=" + checkpoint.toUtf8() +
                                                             "\nSave Merged Race=" + merged.toUtf8() + "\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.savedevents.merge.info=true\n"
                                              "velmora.racefiles.pack.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(findWindow(QStringLiteral("Velmora"), window));
        const QString saved = openSavedEvents();
        QVERIFY(!saved.isEmpty());
        const QRegularExpression button(QStringLiteral("merge files button at (\\d+) (\\d+)"));
        QRegularExpressionMatch at;
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         const QByteArray log = program->log();
                         const qsizetype last = log.lastIndexOf("merge files button at");
                         return last >= 0 && (at = button.match(QString::fromUtf8(log.mid(last)))).hasMatch();
                     },
                     20000),
                 program->log().constData());
        QVERIFY(desktop->clickIn(saved, QPoint(at.captured(1).toInt(), at.captured(2).toInt())));

        // The consolidator (515 x 500): Add beside the tree's top, Finish
        // below it; Local is chosen first, then Checkpoint 1.
        QString consolidator;
        QVERIFY(findWindow(QStringLiteral("Velmora File Consolidator"), consolidator));
        QVERIFY(desktop->waitStill(consolidator));
        const QPoint add(447, 70);
        const QPoint finish(445, 405);
        QVERIFY(desktop->clickIn(consolidator, add));
        QVERIFY2(program->waitForLog("consolidator: Local data 3 time records from " + local.toUtf8(), 20000),
                 program->log().constData());
        QVERIFY(desktop->clickIn(consolidator, add));
        QVERIFY2(program->waitForLog("consolidator: Checkpoint 1 data 3 time records from " + checkpoint.toUtf8(),
                                     20000),
                 program->log().constData());
        QVERIFY(desktop->waitStill(consolidator));
        const QImage tree = desktop->grab(consolidator);
        QVERIFY2(VirtualDesktop::colourCount(tree) > 5, "the consolidator is blank");
        tree.save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/savedevents_merge.png"));
        QVERIFY(desktop->clickIn(consolidator, finish));
        QVERIFY2(program->waitForLog("merged race written: 6 time records to " + merged.toUtf8(), 20000),
                 program->log().constData());
        QVERIFY(desktop->windowNamed(QStringLiteral("Velmora File Consolidator")).isEmpty());

        // On disk: the finish computer's race with both computers' times,
        // Indexes afresh, each time under its source.
        TvlmDrovoraFileConsolidatorForm reader;
        s_race_info race;
        QVERIFY(reader.ReadFirstRaceBlock(merged, race));
        QCOMPARE(race.raceId, QStringLiteral("R0061"));
        QStringList records;
        for (const TriggerRef &r : race.timeRecords)
            records << QStringLiteral("%1/%2/%3/%4/%5").arg(r->index).arg(r->source).arg(r->sourceText, r->id).arg(r->time);
        QCOMPARE(records, (QStringList{"1/0/Finish/1001/300000", "2/0/Finish/1002/301500", "3/0/Finish/1003/303000",
                                       "4/1/CP1/1001/120000", "5/1/CP1/1002/121500", "6/1/CP1/1003/123000"}));
        QVERIFY(desktop->clickIn(saved, SavedEventsClose));
    }
};

VELMORA_TEST_MAIN(TestSavedEventsE2E)
#include "tst_savedevents_e2e.moc"

// The photo-finish import screen offscreen: the folder watch (one race at a
// time, a file added while another goes), the result grid's editing with the
// member suggestions, the record and personal-best marks and their letters,
// the save into the day's gated race file, the Race Lane entry after a load,
// the race comment, and the start line's lane exchange against the stand-in
// of the results service.

#include "TestSupport.h"
#include "WebStandIn.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "core/vlmImageLists.h"
#include "external/ImportRaceRules.h"
#include "external/ImportResultGrid.h"
#include "external/vlmImport.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "platform/RegistryStore.h"
#include "race/vlmResultMarks.h"
#include "racescreen/CSVGated.h"
#include "radio/vlmSharedRace.h"
#include "web/vlmRaceList.h"
#include "web/vlmWeb.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

// The same text names registry event 1, Ann's personal best and the centre record in init(), so a
// race set to this event finds its comparison times. Changing it in one of those places alone
// would leave the marks without a match.
const QString Sprint = QStringLiteral("100m");
// Sent as the centre's GUID in the lane exchange, and used again as a response body that must look
// like a GUID.
const QString CentreGuid = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

// Replaces the whole content. A QVERIFY that fails in here marks the test as failed but returns
// from this helper alone, so the calling test carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    // The local QFile closes and flushes at the end of the scope, so the bytes are on disk before
    // the caller's next tick looks at the folder.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A FinishLynx result: lane 3 in 11.50, lane 5 in 13.01.
QByteArray lifFile(const QByteArray &event)
{
    // The first line is the race header, whose fourth field is the event text. Each result line
    // gives place, an empty ID, lane, last name, first name, club and time. Lines end in CRLF,
    // which the tests that cut the file at '\n' have to preserve.
    return "1,1,1," + event + "\r\n1,,3,Archer,Ann,Harriers,11.50\r\n2,,5,Baker,Bea,Harriers,13.01\r\n";
}

} // namespace

// Each test drives the form by calling its handlers and timer slots directly, and moves
// PlatformClock instead of waiting. init() builds a fresh registry, member list and form for each
// test, while the temporary folder, the clock and the web service last for the whole run. Checks
// read three places: the grid for what is shown, RaceRecord for what is held, and the race file on
// disk for what was saved.
class TestImportScreen : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // A cleaned absolute path. Tests append "/a.lif" to it and compare the result as text with the
    // form's title and the saved source path, so its spelling matters.
    QString m_watched;
    // Made at the end of init() and deleted in cleanup(). The helpers below use it unchecked, so
    // they may be called just from within a test.
    TvlmImportForm *form = nullptr;
    // Started once in initTestCase(). Its port goes into the registry in each init(), which is how
    // the form's requests reach it.
    WebStandIn Service;

    THVStringGrid *grid() { return form->ResultGrid->RaceGrid; }
    // Searches by the lane text shown, starting at row 1 because row 0 is the heading. Returns -1
    // if the lane is not listed. A row number may be out of date after the grid is refreshed, so
    // ask again then.
    int rowOfLane(int lane)
    {
        for (int r = 1; r < grid()->RowCount(); ++r)
            if (grid()->Cells(TImportResultGrid::ColLane, r) == QString::number(lane))
                return r;
        return -1;
    }
    // Loads the race file from disk into a store of its own, so the checks see what was really
    // written. A file that can't be loaded and a file without races both give an empty list.
    QList<s_csv_gated> savedRaces()
    {
        ThvGatedFile store;
        if (!store.LoadRaceFile(form->WorkingFile))
            return {};
        return store.races;
    }
    // The screen as its start-up tick leaves it, FinishLynx files watched.
    void startScreen()
    {
        // Runs the start-up tick by hand, so that the test need not wait for the timer.
        form->TimerInitTimer();
        form->ComboBoxFileType->setCurrentIndex(1);
        form->ComboBoxFileTypeChange();
        // Set after the type handler has run, so whatever that handler does to the box, monitoring
        // starts on the test folder.
        form->EditDirectory->setText(m_watched);
    }
    // Monitoring starts; the files written before have stood still for
    // the quiet period at the next tick, which takes the first.
    void startMonitoring()
    {
        // This comes before the clock moves: the watch must have seen the files once before it can
        // tell that they stood still.
        form->ButtonMonitorClick();
        settledTick();
    }
    // Moves the clock by exactly the quiet period, then ticks once. A file is taken here if an
    // earlier look already saw it in its present state; one first seen on this tick still has to
    // wait.
    void settledTick()
    {
        PlatformClock::advance(TResultFileWatch::QuietMs);
        form->TimerMonitorTimer();
    }
    // Opens the cell as a user's edit would. Note the argument orders: setCurrentCell takes the
    // row first, Cell takes the column first. Gives null when no editor is open or it is not a
    // line edit, so callers check the result before typing.
    QLineEdit *openEditor(int row, int col)
    {
        grid()->setCurrentCell(row, col);
        grid()->editItem(grid()->Cell(col, row));
        return qobject_cast<QLineEdit *>(form->ResultGrid->OpenEditor());
    }

  private slots:
    // Sets up what all tests share and cleanup() leaves alone.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Cleaned so that paths built from it compare equal as text, whatever form the temporary
        // folder's path has.
        m_watched = QDir::cleanPath(m_dir.filePath(QStringLiteral("finish")));
        QVERIFY(QDir().mkpath(m_watched));
        // A fixed starting time; the tests move on from it with advance(), so quiet periods pass
        // without sleeping.
        PlatformClock::setNow(QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
        il = new Til;
        vlmSharedRaceForm = new TvlmSharedRaceForm;
        hvGatedFile = new ThvGatedFile;
        QVERIFY(Service.start() != 0);
    }

    // Runs before each test, and before each data row of a data-driven one, so no test depends on
    // what another left behind.
    void init()
    {
        // Cleared before the new TRegForm is made, so the race counter starts at 0. Tests rely on
        // that: the first title begins "Race-000" and one save brings the counter to 1.
        RegistryStore::instance().clear();
        delete TRegForm;
        TRegForm = new TTRegForm;
        // The entry is a local copy; the changes count once SetEvent() has written it back.
        s_event_entry entry = TRegForm->GetEvent(1);
        entry.name = Sprint;
        entry.uom = QStringLiteral("ss.ss");
        entry.record_type = 1;
        entry.type = 0x02;
        TRegForm->SetEvent(1, entry);
        // Scheme, host and port together point the web calls at the local test service.
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(Service.port());
        TRegForm->SetCentreGUID(CentreGuid);
        // Prepared dialog answers, service answers and recorded requests are dropped, so request
        // counts such as three posts belong to one test alone.
        DialogGateway::clearAnswers();
        Service.clearAnswers();
        Service.clearRequests();

        vlmMemberDataForm = new TvlmMemberDataForm;
        // The lists run in parallel: index 0 is Ann with number 101, index 1 is Bea with 102. They
        // must stay the same length and order, or values would go to the wrong member.
        vlmMemberDataForm->AddMembersFromWeb({"G-ANN", "G-BEA"}, {"101", "102"}, {"12", "12"}, {"F", "F"},
                                             {"Ann", "Bea"}, {"Archer", "Baker"}, {"Harriers", "Harriers"}, {"", ""},
                                             {"Active", "Active"});
        vlmPersonalBestForm = new TvlmPersonalBestForm;
        // Ann's best is 12.50, so the 11.50 that lifFile() gives lane 3 is a new personal best.
        // Bea has none.
        vlmPersonalBestForm->SetPBsFromWeb({"101"}, {"G-ANN"}, {Sprint}, {"12.50"}, {"ss.ss"}, {""}, {""});
        vlmCentreRecordsForm = new TvlmCentreRecordsForm;
        // The record for 12-year-old girls is 11.90, so 11.50 beats it too, and one result earns
        // both marks.
        vlmCentreRecordsForm->SetRecordsFromWeb({"12"}, {"F"}, {Sprint}, {"Record"}, {"11.90"}, {"ss.ss"}, {""}, {""});
        // The watched folder outlives a test, so its files are removed here; one left over would
        // be loaded as a race by the next test.
        for (const QString &name : QDir(m_watched).entryList(QDir::Files))
            QFile::remove(QDir(m_watched).filePath(name));
        QDir(GetFinishLynxFolder()).removeRecursively();
        // Made last, when the registry, members, bests and records it may read are all in place.
        form = new TvlmImportForm;
    }

    // Also runs after a failed test. The form goes first, while the data forms it works with still
    // exist.
    void cleanup()
    {
        delete form;
        form = nullptr;
        // Just some tests create this one. Deleting a null pointer does nothing, and the reset
        // keeps the next test from finding a dangling pointer.
        delete vlmWebForm;
        vlmWebForm = nullptr;
        delete vlmCentreRecordsForm;
        vlmCentreRecordsForm = nullptr;
        delete vlmPersonalBestForm;
        vlmPersonalBestForm = nullptr;
        delete vlmMemberDataForm;
        vlmMemberDataForm = nullptr;
    }

    // ---- Rules -------------------------------------------------------------------

    void newFilesAreThoseNotHandled()
    {
        // One gone and one come in the same look: same count, one new file.
        QCOMPARE(NewResultFiles({"/w/b.lif", "/w/c.lif"}, {"/w/a.lif", "/w/b.lif"}), QStringList{"/w/c.lif"});
        // A file already handled and still there gives nothing new.
        QCOMPARE(NewResultFiles({"/w/a.lif"}, {"/w/a.lif"}), QStringList());
    }

    // In a Qt input mask 0 is an optional digit, and the character after the semicolon stands for
    // an empty position, here a space. An untouched editor therefore holds its separators with
    // blanks between them.
    void timeMaskFollowsTheResultFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("mask");
        QTest::newRow("seconds") << "ss.ss"
                                 << "00.00; ";
        QTest::newRow("minutes") << "m.ss.ms"
                                 << "0:00.00; ";
        QTest::newRow("hours") << "hh.mm.ss.ss"
                               << "00:00:00.00; ";
        QTest::newRow("metres") << "m.cm"
                                << "0.00; ";
        // Without a result format the mask falls back to minutes, seconds and hundredths.
        QTest::newRow("none") << ""
                              << "00:00.00; ";
    }
    void timeMaskFollowsTheResultFormat()
    {
        QFETCH(QString, format);
        QFETCH(QString, mask);
        QCOMPARE(ImportTimeMask(format), mask);
    }

    void typedTimesAndSuggestionMatches()
    {
        // Each blank becomes a zero where it stands: " 1" gives 01, "2 " gives 20 and "5 " gives
        // 50. Removing the blanks instead would shift digits and change the time.
        QCOMPARE(ImportRaceLaneTime(QStringLiteral(" 1:2 .5 ")), QStringLiteral("01:20.50"));
        // Separators alone mean that nothing was typed, so the result is empty and not a time of
        // zero.
        QCOMPARE(ImportRaceLaneTime(QStringLiteral("  :  .  ")), QString());
        QCOMPARE(ImportStartLineTime(QStringLiteral("  :  .  ")), QString());
        // The start line conversion fills blanks by the same rule: " 0" becomes 00 and "3 "
        // becomes 30.
        QCOMPARE(ImportStartLineTime(QStringLiteral(" 0:12.3 ")), QStringLiteral("00:12.30"));
        // "ID Lookup Ignore" 2: the number less two characters, or the name in any case.
        QVERIFY(MemberMatchesTyped(QStringLiteral("AB101"), QStringLiteral("Ann Archer"), QStringLiteral("101"), 2));
        // With two characters ignored, AB101 is matched as 101. "B101" is neither that nor part of
        // the name, so it fails.
        QVERIFY(!MemberMatchesTyped(QStringLiteral("AB101"), QStringLiteral("Ann Archer"), QStringLiteral("B101"), 2));
        QVERIFY(MemberMatchesTyped(QStringLiteral("AB101"), QStringLiteral("Ann Archer"), QStringLiteral("arch"), 2));
        // A number shorter than the ignored part has nothing left to match, so typing the same "1"
        // finds no one.
        QVERIFY(!MemberMatchesTyped(QStringLiteral("1"), QStringLiteral("Bo"), QStringLiteral("1"), 2));
    }

    void startLineStatusesAndSaveTrim()
    {
        s_race_start_put_data post;
        // With no lanes in use every entry gets 255.
        SetStartLineLaneStatuses(post, 0, 0);
        for (const auto &lane : post.lanes)
            QCOMPARE(lane.status, QStringLiteral("255"));
        // Six lanes with start lane 2: entries 0 and 1 lie before the start lane and get 0,
        // entries 2 to 5 get 1, and entry 6 is beyond the lanes in use and gets 255.
        SetStartLineLaneStatuses(post, 6, 2);
        QStringList statuses;
        for (const auto &lane : post.lanes)
            statuses << lane.status;
        QCOMPARE(statuses.mid(0, 7), (QStringList{"0", "0", "1", "1", "1", "1", "255"}));

        s_csv_gated race;
        ThvGatedFile::InitRaceRecord(race);
        // Fills every lane record with its own number and the same time, so whatever is missing
        // after the trim was removed by it.
        for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k) {
            race.line[GATED_HEAD_LINE + k][GATED_LANE] = QString::number(k);
            race.line[GATED_HEAD_LINE + k][GATED_TIME] = QStringLiteral("00:00:10.00");
        }
        // Both bounds are kept: lanes 2 to 6 remain, while lane 1 and those above 6 lose their
        // times.
        TrimStartLineLanes(race, 2, 6);
        QStringList kept;
        for (int k = 1; k <= IMPORT_LANE_RECORDS; ++k)
            if (!race.line[GATED_HEAD_LINE + k][GATED_TIME].isEmpty())
                kept << race.line[GATED_HEAD_LINE + k][GATED_LANE];
        QCOMPARE(kept, (QStringList{"2", "3", "4", "5", "6"}));
    }

    // ---- Folder watch and save ----------------------------------------------------------

    void watchLoadsOneRaceAtATimeAndTheNextAfterSave()
    {
        // Two files wait before monitoring starts; the first by name is taken and the other must
        // stay untouched until the save.
        startScreen();
        writeFile(m_watched + QStringLiteral("/a.lif"), lifFile("100m Heat A"));
        writeFile(m_watched + QStringLiteral("/b.lif"), lifFile("100m Heat B"));
        startMonitoring();
        QVERIFY(form->RacePending);
        QCOMPARE(form->LabelTitle->text(), QStringLiteral("Loading new file: ") + m_watched + QStringLiteral("/a.lif"));
        // Field [1][1] carries the event text from the file's header line, which tells here which
        // file was loaded.
        QCOMPARE(form->RaceRecord->line[1][1], QStringLiteral("100m Heat A"));
        const int row = rowOfLane(3);
        QVERIFY(row > 0);
        // The file's 11.50 is held and shown in the full hh:mm:ss.cc form.
        QCOMPARE(grid()->Cells(TImportResultGrid::ColTime, row), QStringLiteral("00:00:11.50"));
        QCOMPARE(grid()->Cells(TImportResultGrid::ColStatus, row), QStringLiteral("OK"));

        // While a race waits, the watch loads nothing more.
        form->TimerMonitorTimer();
        QCOMPARE(form->RaceRecord->line[1][1], QStringLiteral("100m Heat A"));
        // Both titles are read before the save, because saving moves the queue up: title 1 becomes
        // title 0.
        const QString firstTitle = form->RaceTitles[0];
        const QString nextTitle = form->RaceTitles[1];
        form->ButtonSaveClick();
        QList<s_csv_gated> saved = savedRaces();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().line[1][1], QStringLiteral("100m Heat A"));
        // For a loaded file, a lane's line in the record is GATED_HEAD_LINE plus its lane number.
        QCOMPARE(saved.first().line[GATED_HEAD_LINE + 3][GATED_TIME], QStringLiteral("00:00:11.50"));
        QCOMPARE(saved.first().line[GATED_HEAD_LINE + 3][GATED_PLACE], QStringLiteral("1"));
        // One save uses up one race number, from 0 to 1.
        QCOMPARE(int(TRegForm->NonGatedRaceID), 1);
        QVERIFY(firstTitle.startsWith(QStringLiteral("Race-000 - ")));
        QCOMPARE(form->RaceTitles[0], nextTitle);
        QVERIFY(!form->RacePending);

        // A plain tick is enough here: b.lif was seen at the start and has already stood still for
        // the quiet period.
        form->TimerMonitorTimer();
        QVERIFY(form->RacePending);
        QCOMPARE(form->RaceRecord->line[1][1], QStringLiteral("100m Heat B"));
        form->ButtonSaveClick();
        QCOMPARE(savedRaces().size(), 2);

        // A file taken away while another arrives: the same count, still noticed.
        QVERIFY(QFile::remove(m_watched + QStringLiteral("/a.lif")));
        writeFile(m_watched + QStringLiteral("/c.lif"), lifFile("100m Heat C"));
        form->TimerMonitorTimer();
        QVERIFY(!form->RacePending); // just written: it waits for the quiet period
        settledTick();
        QVERIFY(form->RacePending);
        QCOMPARE(form->RaceRecord->line[1][1], QStringLiteral("100m Heat C"));

        // A new type makes every file new again; the store refuses those it holds.
        form->ComboBoxFileTypeChange();
        // Changing the type also drops the race that was waiting, unsaved.
        QVERIFY(!form->RacePending);
        form->TimerMonitorTimer();
        settledTick();
        // With a.lif deleted, b.lif and c.lif are new again. The store already holds b.lif's race
        // and refuses it; c.lif was never saved, so it is loaded once more.
        QCOMPARE(form->RaceRecord->line[1][1], QStringLiteral("100m Heat C"));
        // The refused file counts as handled as well, so the list holds b.lif and c.lif and the
        // refusal is not repeated.
        QCOMPARE(form->HandledFiles.size(), 2);
    }

    // The photo-finish system writes its file a line at a time: the race is
    // taken whole once the file has stood still, and a file that changes
    // after it was taken is told once.
    void aFileBeingWrittenIsTakenWhole()
    {
        // Notices are counted below, so texts from earlier tests must not be in the list.
        DialogGateway::clearShownTexts();
        startScreen();
        const QString path = m_watched + QStringLiteral("/a.lif");
        const QByteArray whole = lifFile("100m Heat A");
        // Splitting at '\n' leaves the '\r' on each piece, so adding '\n' back restores the exact
        // CRLF line.
        const QList<QByteArray> lines = whole.split('\n');
        writeFile(path, lines.at(0) + '\n');
        form->ButtonMonitorClick();
        // Two half periods pass with a write between them. At the second tick a full period has
        // gone by since the first write but just half since the last one, so the file must not be
        // taken yet: each change starts the wait again.
        PlatformClock::advance(TResultFileWatch::QuietMs / 2);
        writeFile(path, lines.at(0) + '\n' + lines.at(1) + '\n');
        form->TimerMonitorTimer();
        PlatformClock::advance(TResultFileWatch::QuietMs / 2);
        form->TimerMonitorTimer();
        QVERIFY(!form->RacePending);
        // A file still being written must not count as handled, or its later lines would never be
        // read.
        QVERIFY(form->HandledFiles.isEmpty());
        // The last line arrives after the tick, so the next tick sees another change and waits
        // once more.
        writeFile(path, whole);
        form->TimerMonitorTimer();
        QVERIFY(!form->RacePending);
        settledTick();
        QVERIFY(form->RacePending);
        QCOMPARE(form->RaceRecord->line[GATED_HEAD_LINE + 3][GATED_TIME], QStringLiteral("00:00:11.50"));
        // Lane 5 comes from the last line written; its time shows that the race was not read too
        // early.
        QCOMPARE(form->RaceRecord->line[GATED_HEAD_LINE + 5][GATED_TIME], QStringLiteral("00:00:13.01"));
        QVERIFY(DialogGateway::shownTexts().isEmpty());

        // Lane 6 is added after the race was taken. Two ticks follow and one notice is expected,
        // so the second tick must not repeat it.
        writeFile(path, whole + "3,,6,Cole,Cat,Harriers,14.20\r\n");
        form->TimerMonitorTimer();
        form->TimerMonitorTimer();
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QVERIFY(DialogGateway::shownTexts().first().contains(path));
    }

    // The orders in which photo-finish systems write and keep their files:
    // a file that gave no race is read again once it has changed, a race is
    // taken once, a change after that is told once, and a file taken away
    // to an archive is no change.
    void writerOrders_data()
    {
        // Each row is a script of steps played in order, with the number of notices it should
        // cause.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("notices");
        QTest::newRow("header first") << QStringList{"header", "settle", "results", "settle"} << 0;
        QTest::newRow("header and results together") << QStringList{"whole", "settle"} << 0;
        // The second settle after the append checks that the notice does not come again.
        QTest::newRow("results appended after a race was taken")
            << QStringList{"whole", "settle", "append", "settle", "settle"} << 1;
        QTest::newRow("file archived") << QStringList{"whole", "settle", "archive", "settle", "settle"} << 0;
    }
    // Plays the steps on one file. Every row ends with the same two results loaded and saved; what
    // differs is how the file came to hold them.
    void writerOrders()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, notices);
        DialogGateway::clearShownTexts();
        startScreen();
        form->ButtonMonitorClick();
        const QString path = m_watched + QStringLiteral("/12-1-1.lif");
        const QByteArray whole = lifFile("100m Final");
        // Up to and including the first '\n', so appending the rest of the bytes gives exactly the
        // whole file.
        const QByteArray header = whole.left(whole.indexOf('\n') + 1);
        // Opens for appending, so the bytes already there are left alone, as when a system adds
        // lines to its own file.
        auto append = [&path](const QByteArray &bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::Append));
            QCOMPARE(f.write(bytes), bytes.size());
        };
        for (const QString &step : steps) {
            if (step == QLatin1String("header")) {
                writeFile(path, header);
            } else if (step == QLatin1String("results")) {
                append(whole.mid(header.size()));
            } else if (step == QLatin1String("whole")) {
                writeFile(path, whole);
            } else if (step == QLatin1String("append")) {
                append("3,,6,Cole,Cat,Harriers,14.20\r\n");
            } else if (step == QLatin1String("archive")) {
                QVERIFY(QDir(m_watched).mkpath(QStringLiteral("archive")));
                // The file leaves the watched folder for a subfolder. The watch no longer finds it
                // there, which must not be told as a change.
                QVERIFY(QFile::rename(path, m_watched + QStringLiteral("/archive/12-1-1.lif")));
            } else {
                form->TimerMonitorTimer(); // seen as it is now
                settledTick();             // and taken once it has stood still
            }
            if (step == QLatin1String("header")) {
                QVERIFY(!form->RacePending);
            }
        }
        QVERIFY(form->RacePending);
        QCOMPARE(form->RaceRecord->line[GATED_HEAD_LINE + 3][GATED_TIME], QStringLiteral("00:00:11.50"));
        QCOMPARE(form->RaceRecord->line[GATED_HEAD_LINE + 5][GATED_TIME], QStringLiteral("00:00:13.01"));
        // The exact count matters both ways: a missing notice and a repeated one each fail.
        QCOMPARE(int(DialogGateway::shownTexts().size()), notices);
        if (notices > 0)
            QVERIFY(DialogGateway::shownTexts().first().contains(path));

        form->ButtonSaveClick();
        const QList<s_csv_gated> saved = savedRaces();
        QCOMPARE(saved.size(), 1);
        // The race keeps the path it was read from, even in the row where the file has since moved
        // to the archive.
        QCOMPARE(saved.first().line[5][1], path);
        QCOMPARE(saved.first().line[GATED_HEAD_LINE + 3][GATED_TIME], QStringLiteral("00:00:11.50"));
        QCOMPARE(saved.first().line[GATED_HEAD_LINE + 5][GATED_TIME], QStringLiteral("00:00:13.01"));
        // The race holds the results the file had when it was taken.
        QVERIFY(saved.first().line[GATED_HEAD_LINE + 6][GATED_TIME].isEmpty());
    }

    void athletePickMarksAndSave()
    {
        form->show();
        startScreen();
        // The event picked here is the one the bests and the record are kept under, so it must be
        // chosen for the marks to appear.
        form->EventList->setCurrentIndex(form->EventList->findText(Sprint));
        form->EventListChange(form->EventList);
        QCOMPARE(form->EventList2->currentText(), Sprint);
        writeFile(m_watched + QStringLiteral("/a.lif"), lifFile("100m Heat A"));
        startMonitoring();
        QVERIFY(form->RacePending);
        int row = rowOfLane(3);
        QVERIFY(row > 0);

        QLineEdit *editor = openEditor(row, TImportResultGrid::ColAthlete);
        QVERIFY(editor);
        // Real key events are sent, so the suggestion list filters just as it does while a user
        // types.
        QTest::keyClicks(editor, QStringLiteral("arch"));
        THVStringGrid *members = form->ResultGrid->MemberGrid;
        QVERIFY(!members->isHidden());
        // Members that don't match are hidden, not removed, so the visible rows are counted.
        // "arch" matches Archer and leaves one.
        int shown = 0;
        for (int r = 0; r < members->RowCount(); ++r)
            shown += members->isRowHidden(r) ? 0 : 1;
        QCOMPARE(shown, 1);
        // Return takes the one suggestion left and closes both the editor and the list.
        QTest::keyClick(editor, Qt::Key_Return);
        QVERIFY(!form->ResultGrid->Editing());
        QVERIFY(members->isHidden());

        // A reference into the live record, not a copy, so the later checks of the extras letters
        // see what the grid has written since.
        const s_csv_gated_row &lane = form->RaceRecord->line[GATED_HEAD_LINE + 3];
        QCOMPARE(lane[GATED_GUID], QStringLiteral("G-ANN"));
        QCOMPARE(lane[GATED_ATHLETE], QStringLiteral("101"));
        QCOMPARE(lane[GATED_NAME], QStringLiteral("Ann Archer"));
        QCOMPARE(lane[GATED_AGE], QStringLiteral("12"));
        QCOMPARE(lane[GATED_CLUB], QStringLiteral("Harriers"));
        // The cell joins number, age with gender, and name, while the record keeps them in
        // separate fields.
        QCOMPARE(grid()->Cells(TImportResultGrid::ColAthlete, row), QStringLiteral("101 - 12F - Ann Archer"));

        // A typed text that is no member leaves the lane without one.
        const int other = rowOfLane(5);
        editor = openEditor(other, TImportResultGrid::ColAthlete);
        QVERIFY(editor);
        QTest::keyClicks(editor, QStringLiteral("zz"));
        QVERIFY(form->ResultGrid->MemberGrid->isHidden());
        // Ends the editing as a click elsewhere on the screen does. The text "zz" matches no one,
        // so it is thrown away and not kept as a name.
        form->DefaultMouseDown();
        QCOMPARE(form->RaceRecord->line[GATED_HEAD_LINE + 5][GATED_ATHLETE], QString());
        QCOMPARE(grid()->Cells(TImportResultGrid::ColAthlete, other), QString());

        // 11.50 beats both the personal best and the centre record: P and N
        // until the record is confirmed by a click, then P and C.
        form->RefreshRaceGrid();
        // The refresh may have moved lanes to other rows, so the row is looked up again.
        row = rowOfLane(3);
        QCOMPARE(ResultMarksOfCell(grid()->model(), TImportResultGrid::ColExtra, row),
                 (QList<int>{rmNewPB, rmInvalidRecord}));
        QCOMPARE(lane[GATED_EXTRAS], QStringLiteral("PN"));
        // The click on the extras cell confirms the record, turning N into C; P stays as it was.
        form->ResultGrid->RaceGridClickCell(row, TImportResultGrid::ColExtra);
        QCOMPARE(lane[GATED_EXTRAS], QStringLiteral("PC"));

        form->ButtonSaveClick();
        const QList<s_csv_gated> saved = savedRaces();
        QCOMPARE(saved.size(), 1);
        const s_csv_gated_row &stored = saved.first().line[GATED_HEAD_LINE + 3];
        // The letters are saved as confirmed, so the saved race keeps the difference between N and
        // C.
        QCOMPARE(stored[GATED_EXTRAS], QStringLiteral("PC"));
        QCOMPARE(stored[GATED_ATHLETE], QStringLiteral("101"));
        QCOMPARE(stored[GATED_NAME], QStringLiteral("Ann Archer"));
        QCOMPARE(saved.first().line[6][5], Sprint);
        form->close();
    }

    void autoUploadRunsAfterTheSave()
    {
        vlmWebForm = new TvlmWebForm;
        startScreen();
        TRegForm->SetAutoWebUpload(true);
        writeFile(m_watched + QStringLiteral("/a.lif"), lifFile("100m Heat A"));
        startMonitoring();
        QVERIFY(form->RacePending);
        // Not const, because the member is filled straight into this lane.
        s_csv_gated_row &lane = form->RaceRecord->line[GATED_HEAD_LINE + 3];
        // Lane 3 gets a member so that the upload has a result belonging to someone.
        QVERIFY(form->ResultGrid->LookupMember(lane, QStringLiteral("101")));
        // The upload ends with its result window, which is closed here.
        QStringList shown;
        // A modal window holds up the code that opened it, but timers still fire meanwhile. The
        // closer must therefore be running before the save, or the test would hang on the window.
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&shown] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                shown << modal->windowTitle();
                modal->close();
            }
        });
        closer.start(50);
        form->ButtonSaveClick();
        // The race is on disk as soon as the click returns, while the progress panel still shows:
        // the save does not wait for the upload.
        QCOMPARE(savedRaces().size(), 1);
        QVERIFY(!form->PanelProgress->isHidden());
        // Keeps the event loop running until the upload is done; a plain check would fail at once.
        QTRY_VERIFY(form->PanelProgress->isHidden());
        // Exactly one window, with this title, shows that no other message came up during the
        // upload.
        QCOMPARE(shown, QStringList{QStringLiteral("Upload Result")});
        // The race's event was looked up on the service for its results.
        QVERIFY(!Service.requestsTo(QStringLiteral("events/")).isEmpty());
    }

    void saveWithNothingEnteredDoesNothing()
    {
        startScreen();
        form->ButtonSaveClick();
        QCOMPARE(savedRaces().size(), 0);
        // An empty race must not use up a race number either.
        QCOMPARE(int(TRegForm->NonGatedRaceID), 0);
    }

    void commentStaysUntilTheUserChangesIt()
    {
        startScreen();
        form->EditComments->setText(QStringLiteral("Head wind"));
        // setText() clears the modified flag, so it is set by hand to stand for the user's typing.
        // Without it the text would count as untouched.
        form->EditComments->setModified(true);
        form->EventListChange(form->EditComments);
        QCOMPARE(form->RaceRecord->line[6][7], QStringLiteral("Head wind"));
        // The box is emptied once the comment is stored. An empty box therefore does not mean an
        // empty comment, and the modified flag is what tells them apart.
        QVERIFY(form->EditComments->text().isEmpty());
        // A later header update with the box untouched keeps the comment.
        form->RaceTypeList->setCurrentIndex(3);
        // The box is now empty and unmodified; copying it again would wipe the stored comment.
        form->EventListChange(form->RaceTypeList);
        QCOMPARE(form->RaceRecord->line[6][7], QStringLiteral("Head wind"));
        QCOMPARE(form->RaceRecord->line[4][1], QStringLiteral("Final"));
        QCOMPARE(form->RaceTypeList2->currentText(), QStringLiteral("Final"));
    }

    void raceLaneLoadKeepsTheFileResultsAndTakesTheEntryMembers()
    {
        vlmWebForm = new TvlmWebForm;
        startScreen();
        auto entry = std::make_shared<TRaceEntry>();
        entry->HasEvent = true;
        entry->Event.eventType = Sprint;
        // Split at the underscore on loading: "Heat" goes to [4][1] and "A" to [4][7].
        entry->Event.heatType = QStringLiteral("Heat_A");
        entry->Event.age = QStringLiteral("12");
        entry->Event.gender = QStringLiteral("F");
        entry->Event.uom = QStringLiteral("ss.ss");
        s_event_result_guids member;
        // The entry puts Bea in lane 5, the lane for which the file holds 13.01.
        member.laneNumber = QStringLiteral("5");
        member.membershipNumber = QStringLiteral("102");
        entry->Results << member;
        // Index 0 is the prompt, so the real race is at index 1.
        form->ComboBoxRaceList->addItem(QStringLiteral("Select race"));
        // The item shares the entry with this test, so the event GUID set further down is seen by
        // the form as well.
        form->ComboBoxRaceList->addItem(QStringLiteral("Race 1"), QVariant::fromValue(TRaceEntryPtr(entry)));
        form->ComboBoxRaceList->setCurrentIndex(1);
        form->Tabs->setCurrentIndex(TvlmImportForm::PageRaceLane);
        // Today's downloaded results of the event: the save writes Bea's time there.
        entry->Event.eventGuid = QStringLiteral("ev-1");
        // Filled after the GUID is set, because the list takes its own copy of the event.
        vlmWebForm->Events->TodayEventList = {entry->Event};
        // Agrees with the entry in event, heat and GUID, and with Bea as member, but has no result
        // yet; the save must find it and fill the time in.
        s_event_result_guids result;
        result.eventType = Sprint;
        result.eventGUID = entry->Event.eventGuid;
        result.heattype = entry->Event.heatType;
        result.eventResultGUID = QStringLiteral("r-1");
        result.memberGUID = QStringLiteral("G-BEA");
        result.membershipNumber = QStringLiteral("102");
        vlmWebForm->Events->TodayResultList = {result};
        writeFile(m_watched + QStringLiteral("/a.lif"), lifFile("100m Heat A"));
        startMonitoring();
        QVERIFY(form->RacePending);
        // The lane is put together from two sources: time, place and status come from the file,
        // number and name from the chosen entry.
        const s_csv_gated_row &lane5 = form->RaceRecord->line[GATED_HEAD_LINE + 5];
        QCOMPARE(lane5[GATED_TIME], QStringLiteral("00:00:13.01"));
        QCOMPARE(lane5[GATED_PLACE], QStringLiteral("2"));
        QCOMPARE(lane5[GATED_STATUS], QStringLiteral("OK"));
        QCOMPARE(lane5[GATED_ATHLETE], QStringLiteral("102"));
        QCOMPARE(lane5[GATED_NAME], QStringLiteral("Bea Baker"));
        QCOMPARE(form->RaceRecord->line[GATED_HEAD_LINE + 3][GATED_TIME], QStringLiteral("00:00:11.50"));
        QCOMPARE(form->RaceRecord->line[4][1], QStringLiteral("Heat"));
        QCOMPARE(form->RaceRecord->line[4][7], QStringLiteral("A"));
        // Empty lanes up to one above the highest in use are listed.
        QCOMPARE(grid()->Cells(TImportResultGrid::ColLane, grid()->RowCount() - 1), QStringLiteral("6"));

        // A typed time with blanks is stored with zeros and saved as hh:mm:ss.cc.
        const int row = rowOfLane(4);
        QLineEdit *editor = openEditor(row, TImportResultGrid::ColTime);
        QVERIFY(editor);
        // For ss.ss the mask is made as "00.00; ". Qt gives it back without the ending when the
        // blank character is a space.
        QCOMPARE(editor->inputMask(), QStringLiteral("00.00"));
        editor->setText(QStringLiteral("12.3 "));
        form->DefaultMouseDown();
        // The blank becomes a zero, and the record keeps the short form 12.30 until the save
        // widens it to 00:00:12.30.
        QCOMPARE(form->RaceRecord->line[GATED_HEAD_LINE + 4][GATED_TIME], QStringLiteral("12.30"));
        QCOMPARE(form->RaceRecord->line[GATED_HEAD_LINE + 4][GATED_STATUS], QStringLiteral("OK"));
        form->ButtonSaveClick();
        const QList<s_csv_gated> saved = savedRaces();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().line[GATED_HEAD_LINE + 4][GATED_TIME], QStringLiteral("00:00:12.30"));
        QCOMPARE(saved.first().line[GATED_HEAD_LINE + 5][GATED_ATHLETE], QStringLiteral("102"));
        // The downloaded result gets the time in the event's own ss.ss format: 00:00:13.01 becomes
        // 13.01.
        QCOMPARE(vlmWebForm->Events->TodayResultList.at(0).eventResult, QStringLiteral("13.01"));
    }

    // ---- Start line ----------------------------------------------------------------

    void startLineExchangePostsLanesAndFillsAthletes()
    {
        vlmWebForm = new TvlmWebForm;
        startScreen();
        // Settings for the exchange. The position is sent as compid in the post and forms part of
        // the read-back path.
        TRegForm->SetStartLineProcess(true);
        TRegForm->SetPosition(QStringLiteral("Front Straight"));
        form->Tabs->setCurrentIndex(TvlmImportForm::PageStartLine);
        // The index is the number of lanes itself, as the setting below confirms; the start lane
        // box works the same way.
        form->ComboBoxLanes->setCurrentIndex(6);
        form->ComboBoxLanesChange();
        form->ComboBoxStartLaneStartLine->setCurrentIndex(2);
        form->ComboBoxStartLaneStartLineChange();
        // The heading plus six rows.
        QCOMPARE(grid()->RowCount(), 7);
        QCOMPARE(TRegForm->NGNumberOfLanes, 6);
        QCOMPARE(TRegForm->NGStartLane, 2);
        QVERIFY(!form->ResultGrid->RaceGridCanEditCell(2, TImportResultGrid::ColTime)); // lane 1
        QVERIFY(form->ResultGrid->RaceGridCanEditCell(3, TImportResultGrid::ColTime));  // lane 2

        // The title of the current race serves as its event ID in the exchange.
        const QString current = form->RaceTitles[0];
        // One answer serves all three read-backs and names the current race in each, so the
        // replies for the two following races carry the wrong event ID. Lane 2 gets Ann and lane 3
        // is empty.
        Service.setAnswer(QStringLiteral("trackrace/gettracklanes/"),
                          WebStandIn::Answer::json(
                              R"({"eventid": ")" + current.toUtf8() +
                              R"(", "eventtype": "NA", "lanes": [{"laneNumber": "2", "membershipNumber": "101"},)"
                              R"({"laneNumber": "3", "membershipNumber": ""}]})"));
        form->ScreenOpen = true;
        form->TimerGetWebDataTimer();
        // The requests finish in the event loop; the busy flag drops when the tick's exchange is
        // over.
        QTRY_VERIFY(!form->WebTickBusy);
        const QList<WebStandIn::Request> posts = Service.requestsTo(QStringLiteral("trackrace/posttracklanes/"));
        // One post for the current race and one for each of the next two.
        QCOMPARE(posts.size(), 3);
        const QJsonObject body = QJsonDocument::fromJson(posts.first().body).object();
        QCOMPARE(body.value(QStringLiteral("centreguid")).toString(), CentreGuid);
        QCOMPARE(body.value(QStringLiteral("eventid")).toString(), current);
        QCOMPARE(body.value(QStringLiteral("eventtype")).toString(), QStringLiteral("NA"));
        QCOMPARE(body.value(QStringLiteral("compid")).toString(), QStringLiteral("Front Straight"));
        const QJsonArray open =
            body.value(QStringLiteral("openLanes")).toObject().value(QStringLiteral("openLanesData")).toArray();
        QCOMPARE(open.size(), 6);
        QStringList statuses;
        // toInt() gives 0 for a JSON string, so the distinct values also show that lane and status
        // are sent as numbers.
        for (const QJsonValue &v : open)
            statuses << QString::number(v.toObject().value(QStringLiteral("lane")).toInt()) + QLatin1Char(':') +
                            QString::number(v.toObject().value(QStringLiteral("lanestatus")).toInt());
        // Six lanes are sent, numbered from 0. Those before start lane 2 carry status 0, the
        // others 1.
        QCOMPARE(statuses, (QStringList{"0:0", "1:0", "2:1", "3:1", "4:1", "5:1"}));
        // 1 marks a race whose lanes went through, so the next tick can read back.
        QCOMPARE(form->LanePostState, (std::array<int, 3>{1, 1, 1}));

        // A status the user gave survives the refresh the read-back brings.
        form->RaceRecord->line[GATED_HEAD_LINE + 2][GATED_STATUS] = QStringLiteral("DNF");
        form->TimerGetWebDataTimer();
        QTRY_VERIFY(!form->WebTickBusy);
        const QList<WebStandIn::Request> gets = Service.requestsTo(QStringLiteral("trackrace/gettracklanes/"));
        QCOMPARE(gets.size(), 3);
        // The blank in the position must be percent-encoded, or the path would not be valid.
        QVERIFY2(gets.first().encodedPath.contains("/" + CentreGuid.toUtf8() + "/Front%20Straight/"),
                 gets.first().encodedPath.constData());
        // Lane 2 stands in grid row 3 but in record line GATED_HEAD_LINE + 1: on this page the
        // record lines start from the start lane, not from lane 1.
        QCOMPARE(grid()->Cells(TImportResultGrid::ColAthlete, 3), QStringLiteral("101 - 12F - Ann Archer"));
        QCOMPARE(grid()->Cells(TImportResultGrid::ColAthlete, 4), QString());
        QCOMPARE(grid()->Cells(TImportResultGrid::ColStatus, 4), QStringLiteral("DNF"));
        QCOMPARE(form->RaceRecord->line[GATED_HEAD_LINE + 1][GATED_GUID], QStringLiteral("G-ANN"));
        // The replies for the next races named another race: their members are dropped.
        QCOMPARE(form->LaneReplies[1].lanes[0].membershipNumber, QString());

        // The next race's start line is known; saving shows its members at once.
        const QString next = form->RaceTitles[1];
        // Puts in by hand a reply that names the right race, as if the next start line had already
        // been read.
        form->LaneReplies[1].eventId = next;
        // The braces give lane number and membership number: lane 3, Bea.
        form->LaneReplies[1].lanes[0] = {QStringLiteral("3"), QStringLiteral("102")};
        form->ButtonSaveClick();
        const QList<s_csv_gated> saved = savedRaces();
        QCOMPARE(saved.size(), 1);
        const s_csv_gated_row &first = saved.first().line[GATED_HEAD_LINE + 1];
        // The first saved line is lane 2, the start lane, which fits lane 6 being on the fifth
        // line below.
        QCOMPARE(first[GATED_LANE], QStringLiteral("2"));
        QCOMPARE(first[GATED_ATHLETE], QStringLiteral("101"));
        QCOMPARE(saved.first().line[GATED_HEAD_LINE + 2][GATED_STATUS], QStringLiteral("DNF"));
        // Lanes above the six in use are not saved.
        QCOMPARE(saved.first().line[GATED_HEAD_LINE + 6][GATED_LANE], QString());
        QCOMPARE(saved.first().line[GATED_HEAD_LINE + 5][GATED_LANE], QStringLiteral("6"));
        QCOMPARE(form->RaceTitles[0], next);
        // The label shows the first eight characters of the title, such as "Race-000" from
        // "Race-000 - ".
        QCOMPARE(form->LabelCurrent->text(), next.left(8));
        // The stored reply moved up with its race: Bea is in lane 3, row 4, and Ann from the saved
        // race is gone from row 3.
        QCOMPARE(grid()->Cells(TImportResultGrid::ColAthlete, 4), QStringLiteral("102 - 12F - Bea Baker"));
        QCOMPARE(grid()->Cells(TImportResultGrid::ColAthlete, 3), QString());
    }

    void failedPostIsTriedAgainOnTheNextTick()
    {
        vlmWebForm = new TvlmWebForm;
        startScreen();
        TRegForm->SetStartLineProcess(true);
        form->ScreenOpen = true;
        // Off the Start Line page the tick does nothing.
        form->TimerGetWebDataTimer();
        QVERIFY(!form->WebTickBusy);
        QCOMPARE(Service.requestsTo(QStringLiteral("trackrace/")).size(), 0);

        form->Tabs->setCurrentIndex(TvlmImportForm::PageStartLine);
        // A plain server error with no usable body.
        Service.setAnswer(QStringLiteral("trackrace/posttracklanes/"), WebStandIn::Answer::status(500));
        form->TimerGetWebDataTimer();
        QTRY_VERIFY(!form->WebTickBusy);
        // The state stays 0, which is what makes the next tick post these races again.
        QCOMPARE(form->LanePostState, (std::array<int, 3>{0, 0, 0}));
        QVERIFY(form->TimerGetWebData->isActive());
        // A failed post whose body is a GUID went through.
        Service.setAnswer(QStringLiteral("trackrace/posttracklanes/"),
                          WebStandIn::Answer::status(500, '"' + CentreGuid.toUtf8() + '"'));
        // Same status 500, but the body now holds a quoted GUID, and that decides: the posts count
        // as done.
        form->TimerGetWebDataTimer();
        QTRY_VERIFY(!form->WebTickBusy);
        QCOMPARE(form->LanePostState, (std::array<int, 3>{1, 1, 1}));
        // Two ticks with three posts each: no race is posted twice within a tick.
        QCOMPARE(Service.requestsTo(QStringLiteral("trackrace/posttracklanes/")).size(), 6);
    }
};

// The .moc file has to be included below, because the class with Q_OBJECT is defined in this
// source file and not in a header.
VELMORA_TEST_MAIN(TestImportScreen)
#include "tst_importscreen.moc"

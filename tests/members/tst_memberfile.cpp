/*
 * Runs the member store through imports, exports, automatic saves and the watch on the member
 * file, using real files in the user data folder and prepared dialog answers. A test usually puts
 * a fixture or literal bytes at the shared path, calls the store, then compares the member list,
 * the bytes on disk and the dialog texts shown. Writes land only in later turns of the event loop,
 * so tests wait for a pending flag to drop or a callback to run, or delete the store to force the
 * write. The settings and web form live for the whole run, while the store and the file at the
 * path are made afresh for each test.
 */
#include "TestSupport.h"

#include "core/Pc_file.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "web/vlmWeb.h"

#include <QFile>
#include <QSignalSpy>

#include <memory>
#include <optional>

namespace {

// Needs VELMORA_SOURCE_DIR in the environment. Without it the prefix is empty, the path starts at
// /tests, and the QFile::copy checks that use it fail.
QString fixture(const QString &name)
{
    return qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/tests/members/data/") + name;
}

// A file that cannot be opened reads as empty, just like a file of no bytes. Tests that need real
// content therefore check for it, and a missing export target simply counts as empty before the
// write.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The old file is removed first, so the path gets a new file with exactly these bytes, whatever
// kind stood there before.
void writeAll(const QString &path, const QByteArray &bytes)
{
    QFile::remove(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Moves the modification time clear of the one the store remembered at import. A rewrite within
// the same moment could otherwise carry an equal time and go unnoticed. ReadWrite is used because
// WriteOnly would empty the file.
void touch(const QString &path, int secondsAhead)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(secondsAhead), QFileDevice::FileModificationTime));
}

// Every field the member file carries, for comparing two member lists.
QStringList fields(const s_member_data &m)
{
    // The order matters: the expected rows in workbookAndCsvImportTheSameMembers list their 19
    // values in this same order, with racestatus last as text.
    return {m.rfid,
            m.membershipnumber,
            m.tagnumber,
            m.Course,
            m.firstname,
            m.surname,
            m.Suburb,
            m.State,
            m.club,
            m.DoB,
            m.agegroup,
            m.AgeCheck,
            m.gender,
            m.Category,
            m.WaveNo,
            m.WaveTime,
            m.TALicenseNumber,
            m.status,
            QString::number(m.racestatus)};
}

// Copies the values out, so the result stays as it was when the store later reloads or changes its
// members.
QList<QStringList> fieldsOf(const QList<s_member_data_ptr> &list)
{
    QList<QStringList> out;
    for (const auto &m : list)
        out.append(fields(*m));
    return out;
}

// The member file exported by hand, waited for: whether it was written;
// none when it was written in the asking turn or never ended.
std::optional<bool> exportTo(TvlmMemberDataForm *store, const QString &path)
{
    const QByteArray before = readAll(path);
    // Shared with the callback rather than held on the stack, because after a timeout this
    // function returns while the export may still call back.
    const auto written = std::make_shared<std::optional<bool>>();
    store->ExportMemberFile(path, [written](bool ok) { *written = ok; });
    // Three signs that the export was put off: no callback yet, the pending flag set, and the
    // target's bytes unchanged.
    if (written->has_value() || !store->MemberExportPending() || readAll(path) != before) {
        qWarning() << "the export was written in the asking turn";
        return std::nullopt;
    }
    if (!QTest::qWaitFor([&] { return written->has_value(); }, 20000)) {
        qWarning() << "the export never ended";
        return std::nullopt;
    }
    // The flag has to be down once the callback has run. If it still stands the result is none,
    // which matches neither true nor false in the callers' comparisons.
    if (store->MemberExportPending())
        return std::nullopt;
    return *written;
}

} // namespace

// Qt Test calls initTestCase and cleanupTestCase once, and init and cleanup around each test and
// each data row. A slot ending in _data supplies the rows for the test of the same name, which
// picks them up with QFETCH.
class TestMemberFile : public QObject
{
    Q_OBJECT

    TTRegForm *settings = nullptr;
    TvlmWebForm *web = nullptr;
    // Owned by the fixture and deleted in cleanup. A test that deletes it earlier must set it to
    // nullptr, or cleanup would delete it twice.
    TvlmMemberDataForm *store = nullptr;
    QString path;

    // Keeps the path used by the tests and the one in the settings equal. A test wanting another
    // file name goes through here, so that the store works on that file and cleanup removes it.
    void useFile(const QString &name)
    {
        path = TvlmMemberDataForm::UserDataFolder() + name;
        settings->SetMemberFile(path);
    }

  private slots:
    void initTestCase()
    {
        settings = new TTRegForm;
        TRegForm = settings;
        web = new TvlmWebForm;
        vlmWebForm = web;
    }

    void init()
    {
        // A list saved by an earlier test would otherwise still lie in the data folder, so it goes
        // before the new store is made.
        QFile::remove(TvlmMemberDataForm::UserDataFolder() + QStringLiteral("member_list.dat"));
        store = new TvlmMemberDataForm;
        vlmMemberDataForm = store;
        // Answers and shown texts are kept outside the store and outlive it. Clearing both lets
        // each test count its own dialogs from zero.
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        useFile(QStringLiteral("MemberData.xlsx"));
        // Tests start with no member file. QFile::copy also refuses to write over an existing one.
        QFile::remove(path);
    }

    void cleanup()
    {
        delete store;
        store = nullptr;
        QFile::remove(path);
    }

    void cleanupTestCase()
    {
        delete web;
        delete settings;
        TRegForm = nullptr;
    }

    // With an empty setting the store falls back to MemberData.xlsx in the user data folder, and
    // asking for the path also writes that default back into the settings.
    void defaultPathIsStored()
    {
        settings->SetMemberFile(QString());
        const QString p = store->GetMemberFilePath();
        QCOMPARE(p, TvlmMemberDataForm::UserDataFolder() + QStringLiteral("MemberData.xlsx"));
        QCOMPARE(settings->MemberFile, p);
    }

    // The kind is found by trial, not by the name: both fixtures are named
    // .xlsx here.
    void workbookAndCsvImportTheSameMembers()
    {
        QVERIFY(QFile::copy(fixture(QStringLiteral("members_fixture.xlsx")), path));
        store->LoadMemberFile();
        const QList<QStringList> fromWorkbook = fieldsOf(store->MemberList);
        QVERIFY(store->TimerReloadMembers->isActive());
        // The import remembered the file's time: no question.
        store->TimerReloadMembersTimer();
        QVERIFY(DialogGateway::shownTexts().isEmpty());

        // QFile::copy fails when the target exists, so the workbook has to go before the CSV takes
        // its name.
        QFile::remove(path);
        QVERIFY(QFile::copy(fixture(QStringLiteral("members_fixture.csv")), path));
        store->LoadMemberFile();
        QCOMPARE(fieldsOf(store->MemberList), fromWorkbook);

        // Rows follow the order of fields(). The values cover a comma inside a club name, a letter
        // outside ASCII, an apostrophe and a number with a leading zero: 0101 must not become 101
        // in either format.
        const QList<QStringList> expected = {
            {"E200ABCD", "42", "T1", "", "Jane", "Citizen", "", "", "Riverside, North", "01/02/2010", "12", "12", "F",
             "12", "1", "9:00", "", "DNS", "1"},
            {"", "7", "", "", QString::fromUtf8("Zoë"), "O'Brien", "", "", "Lakes", "01/02/2010", "14", "14", "M", "14",
             "2", "", "", "DNS", "2"},
            {"E200FFFF", "0101", "", "", "Li", "Wei", "", "", "Lakes", "", "9", "9", "F", "9", "", "", "", "DNS", "0"},
        };
        QCOMPARE(fromWorkbook, expected);
        QCOMPARE(web->MemberCount, 3);
        // The import ends in a save of member_list.dat.
        TvlmMemberDataForm other;
        other.LoadMemberList();
        QCOMPARE(other.MemberList.size(), 3);
        QVERIFY(DialogGateway::shownTexts().isEmpty());
    }

    void importRules_data()
    {
        QTest::addColumn<QByteArray>("csv");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QStringList>("tags");
        // The tag e2a comes back as E2A, so tags are put in upper case on import, and a row
        // without a tag is still a member.
        QTest::newRow("four columns") << QByteArray("RFID,Race No,First Name,Last Name\r\ne2a,1,A,B\r\n,2,C,D\r\n")
                                      << QStringList{"1", "2"} << QStringList{"E2A", ""};
        // The second row holds nothing but a status. Reading stops there, so number 3 below it is
        // not imported although its row is complete.
        QTest::newRow("status only ends the import")
            << QByteArray("RFID,Race No,Status\r\nE1,1,OK\r\n,,DNF\r\nE3,3,\r\n") << QStringList{"1"}
            << QStringList{"E1"};
        QTest::newRow("repeated header skipped, reading goes on")
            << QByteArray("Race No,RFID\r\n1,E1\r\nRace No,RFID\r\n2,E2\r\n") << QStringList{"1", "2"}
            << QStringList{"E1", "E2"};
        QTest::newRow("names differing in letter case are not columns")
            << QByteArray("rfid,Race No\r\nE1,1\r\n") << QStringList{"1"} << QStringList{""};
        // Both columns are called Race No and the row is 1,2. The later column wins, so the number
        // is 2.
        QTest::newRow("a name found twice maps to the later column")
            << QByteArray("Race No,Race No\r\n1,2\r\n") << QStringList{"2"} << QStringList{""};
        // RFID and 23 fillers make 24 columns, which puts Race No in the 25th. In the data row E1
        // is the first field and 5 the 25th, so the tag is read and the number stays empty.
        QByteArray wide = "RFID";
        for (int i = 0; i < 23; ++i)
            wide += ",x";
        wide += ",Race No\r\nE1";
        for (int i = 0; i < 23; ++i)
            wide += ",";
        wide += ",5\r\n";
        QTest::newRow("columns after the 24th are never read") << wide << QStringList{""} << QStringList{"E1"};
    }
    void importRules()
    {
        QFETCH(QByteArray, csv);
        QFETCH(QStringList, numbers);
        QFETCH(QStringList, tags);
        writeAll(path, csv);
        store->LoadMemberFile();
        QStringList gotNumbers, gotTags;
        for (const auto &m : std::as_const(store->MemberList)) {
            gotNumbers << m->membershipnumber;
            gotTags << m->rfid;
            // The status is DNS after import whatever the sheet says; the first member of the
            // status row has OK in that column.
            QCOMPARE(m->status, QStringLiteral("DNS"));
        }
        QCOMPARE(gotNumbers, numbers);
        QCOMPARE(gotTags, tags);
    }

    // A readable sheet without one known column name must not replace the list: the user is told
    // once and the member added by hand stays.
    void noMemberColumnKeepsTheMembers()
    {
        store->AddMember(std::make_shared<s_member_data>(s_member_data{.membershipnumber = QStringLiteral("9")}));
        writeAll(path, "Name,Number\r\nJane,42\r\n");
        DialogGateway::addAnswer(QStringLiteral("none of the member columns"), QStringLiteral("OK"), 1);
        store->LoadMemberFile();
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QCOMPARE(store->MemberList.size(), 1);
        QCOMPARE(store->MemberList.at(0)->membershipnumber, QStringLiteral("9"));
    }

    void unreadableFileShowsBothErrors()
    {
        store->AddMember(std::make_shared<s_member_data>(s_member_data{.membershipnumber = QStringLiteral("9")}));
        // The length is given because the bytes contain a zero, at which a plain string literal
        // would end.
        writeAll(path, QByteArray("\x01\x00\x02", 3));
        DialogGateway::addAnswer(QStringLiteral("Error loading file:\n\nExcel:\n"), QStringLiteral("OK"), 1);
        store->LoadMemberFile();
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        // One dialog carries both reasons, the Excel part first and then the CSV part, since the
        // file was tried as each kind.
        QVERIFY(DialogGateway::shownTexts().first().contains(QStringLiteral("\nCSV:\n")));
        QCOMPARE(store->MemberList.size(), 1);
        QVERIFY(!store->TimerReloadMembers->isActive());
    }

    // With no file at the path, loading keeps the members and does not start the watch, and saving
    // does not create the file. Neither shows an error.
    void missingFileDoesNothing()
    {
        store->AddMember(std::make_shared<s_member_data>(s_member_data{.membershipnumber = QStringLiteral("9")}));
        store->LoadMemberFile();
        store->SaveMemberFile();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(store->MemberList.size(), 1);
        QVERIFY(!store->TimerReloadMembers->isActive());
    }

    void onlyASavedClearRewritesTheSpreadsheet()
    {
        settings->SetUseMemberDataFile(true);
        writeAll(path, "Race No,RFID,First Name\r\n1,,Ann\r\n2,,Ben\r\n");
        store->LoadMemberFile();
        QCOMPARE(store->MemberList.size(), 2);
        const QByteArray before = readAll(path);
        // Clearing with false empties only the list in memory. The sheet must keep its bytes until
        // the call with true asks for a save.
        store->ClearMembers(false);
        QVERIFY(store->MemberList.isEmpty());
        QCOMPARE(readAll(path), before);
        store->ClearMembers(true);
        QTRY_VERIFY_WITH_TIMEOUT(!store->MemberFileSavePending(), 20000);
        const QByteArray after = readAll(path);
        // The settings object is shared by the whole run, so the switch is turned off again before
        // the last checks, which leave the test at once when they fail.
        settings->SetUseMemberDataFile(false);
        QVERIFY(!after.isEmpty());
        QVERIFY(!after.contains("Ann"));
    }

    // The sheet has no tag for members 1 and 2, so the program's own tags are at stake. Member 1
    // keeps E2A across the second import, while member 2 loses E2B because row 3 already carries
    // it.
    void reimportKeepsProgramTags()
    {
        writeAll(path, "Race No,RFID,First Name\r\n1,,Ann\r\n2,,Ben\r\n3,E2B,Cat\r\n");
        store->LoadMemberFile();
        store->FindMemberByNumber(QStringLiteral("1"))->rfid = QStringLiteral("E2A");
        // A tag that a row of the sheet now carries is not given twice.
        store->FindMemberByNumber(QStringLiteral("2"))->rfid = QStringLiteral("E2B");
        store->SaveMemberList();
        store->LoadMemberFile();
        QCOMPARE(store->FindMemberByNumber(QStringLiteral("1"))->rfid, QStringLiteral("E2A"));
        QCOMPARE(store->FindMemberByNumber(QStringLiteral("2"))->rfid, QString());
        QCOMPARE(store->FindMemberByNumber(QStringLiteral("3"))->rfid, QStringLiteral("E2B"));
    }

    void exportKeepsTheKind_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("workbook");
        QTest::newRow("workbook") << "members_fixture.xlsx" << true;
        // The name says workbook but the content is CSV. The export must follow the content of the
        // existing file, so the result stays text.
        QTest::newRow("csv named .xlsx") << "members_fixture.csv" << false;
    }
    void exportKeepsTheKind()
    {
        QFETCH(QString, source);
        QFETCH(bool, workbook);
        QVERIFY(QFile::copy(fixture(source), path));
        store->LoadMemberFile();
        store->FindMemberByNumber(QStringLiteral("7"))->rfid = QStringLiteral("E2NEW");
        store->FindMemberByNumber(QStringLiteral("7"))->racestatus = 4;
        const QList<QStringList> before = fieldsOf(store->MemberList);

        // Asked, and written in the turns after, not in this one; the watch
        // meanwhile leaves the file to the write.
        const QByteArray unchanged = readAll(path);
        store->SaveMemberFile();
        QVERIFY(store->MemberFileSavePending());
        QCOMPARE(readAll(path), unchanged);
        store->TimerReloadMembersTimer();
        QVERIFY(DialogGateway::shownTexts().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!store->MemberFileSavePending(), 20000);
        const QByteArray written = readAll(path);
        // An .xlsx workbook is a zip archive, and those begin with the letters PK. A CSV export
        // must not.
        QCOMPARE(written.startsWith("PK"), workbook);
        if (!workbook) {
            // Still ANSI, one header line and one line per member.
            QVERIFY(written.contains("Zo\xeb"));
            QCOMPARE(written.count("\r\n"), 4);
            QVERIFY(written.startsWith("RFID,Race No,Tag No,Course,First Name,Last Name,Suburb,State,Club,DoB,Age,"
                                       "Gender,Category,Wave,Wave Time,TA License Number,Status\r\n"));
        }
        // The watch does not take our own write for an outside change.
        store->TimerReloadMembersTimer();
        QVERIFY(DialogGateway::shownTexts().isEmpty());

        // Reading the written file back must give the same fields, including the new tag and the
        // racestatus of 4 set above.
        store->LoadMemberFile();
        QList<QStringList> after = fieldsOf(store->MemberList);
        QCOMPARE(after, before);
        QCOMPARE(store->FindMemberByNumber(QStringLiteral("7"))->racestatus, 4);
    }

    // The automatic save writes what an export of the same list writes; a
    // sheet that became unreadable is told and left as it is; a save asked
    // is made before the store goes.
    void savedSheetIsTheExportedOne_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("left to land") << "land";
        QTest::newRow("store ended") << "end";
        QTest::newRow("sheet unreadable by then") << "unreadable";
    }
    void savedSheetIsTheExportedOne()
    {
        QFETCH(QString, how);
        writeAll(path, "Race No,RFID,First Name\r\n1,,Ann\r\n2,,Ben\r\n");
        store->LoadMemberFile();
        store->FindMemberByNumber(QStringLiteral("2"))->rfid = QStringLiteral("E2B");
        const QString exported = TvlmMemberDataForm::UserDataFolder() + QStringLiteral("exported.xlsx");
        QFile::remove(exported);
        // Of the sheet's kind and text encoding, as an export to it keeps them.
        QVERIFY(QFile::copy(path, exported));
        // The comparison copy is exported while the sheet is still good, before the unreadable
        // case spoils it below.
        QCOMPARE(exportTo(store, exported), std::optional<bool>(true));
        if (how == QLatin1String("unreadable")) {
            // The sheet is spoiled after a good import. The save then reports a loading error
            // instead of writing, and the bytes taken just below must still be there at the end.
            writeAll(path, QByteArray("\x01\x00\x02", 3));
            DialogGateway::addAnswer(QStringLiteral("Error loading file"), QStringLiteral("OK"), 1);
        }
        const QByteArray before = readAll(path);
        store->SaveMemberFile();
        if (how == QLatin1String("end")) {
            // Deleting the store has to carry out the pending save before it returns, as no turn
            // of the event loop follows. The pointer is cleared for the sake of cleanup.
            delete store;
            store = nullptr;
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(!store->MemberFileSavePending(), 20000);
        }
        if (how == QLatin1String("unreadable")) {
            QCOMPARE(DialogGateway::shownTexts().size(), 1);
            QCOMPARE(readAll(path), before);
            return;
        }
        QVERIFY(DialogGateway::shownTexts().isEmpty());
        QCOMPARE(readAll(path), readAll(exported));
        // RFID and Race No are the first two columns of the written form, so member 2 with its new
        // tag starts its line with E2B,2.
        QVERIFY(readAll(path).contains("E2B,2,"));
    }

    // Each export is a write of its own, made whatever comes after the ask.
    void exportsAreEachWritten_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("two asked in one turn") << "two";
        QTest::newRow("store ended") << "end";
        QTest::newRow("onto the sheet, its save asked before") << "sheet";
    }
    void exportsAreEachWritten()
    {
        QFETCH(QString, how);
        // The sheet and the targets all end in .csv. New files take their kind from the name, so
        // every result can be compared with the one reference.
        useFile(QStringLiteral("MemberData.csv"));
        writeAll(path, "Race No,RFID,First Name\r\n1,,Ann\r\n2,,Ben\r\n");
        store->LoadMemberFile();
        store->FindMemberByNumber(QStringLiteral("2"))->rfid = QStringLiteral("E2B");
        const QString folder = TvlmMemberDataForm::UserDataFolder();
        // The form every export of this list writes.
        const QString reference = folder + QStringLiteral("reference.csv");
        QFile::remove(reference);
        QCOMPARE(exportTo(store, reference), std::optional<bool>(true));
        const QByteArray expected = readAll(reference);
        QVERIFY(expected.contains("E2B,2,"));

        QStringList targets{folder + QStringLiteral("first.csv"), folder + QStringLiteral("second.csv")};
        // Here the only target is the sheet itself, with an automatic save already asked for, so
        // two writes are due on the same file.
        if (how == QLatin1String("sheet"))
            targets = QStringList{path};
        for (const QString &target : std::as_const(targets))
            if (target != path)
                QFile::remove(target);
        const QByteArray sheetBefore = readAll(path);
        if (how == QLatin1String("sheet"))
            store->SaveMemberFile();
        int ended = 0;
        // A success adds 1 and a failure 100, so one number shows both count and outcome: two good
        // exports give 2, one good and one failed give 101.
        for (const QString &target : std::as_const(targets))
            store->ExportMemberFile(target, [&ended](bool ok) { ended += ok ? 1 : 100; });
        QCOMPARE(ended, 0);
        QCOMPARE(readAll(path), sheetBefore);
        if (how == QLatin1String("end")) {
            delete store;
            store = nullptr;
            // The callbacks must have run by the time the destructor returns, which is why the sum
            // is compared directly and not waited for.
            QCOMPARE(ended, int(targets.size()));
        } else {
            // The watch leaves our own writes alone meanwhile.
            store->TimerReloadMembersTimer();
            QTRY_COMPARE_WITH_TIMEOUT(ended, int(targets.size()), 20000);
            QVERIFY(!store->MemberExportPending() && !store->MemberFileSavePending());
            // A second round after the writes have landed: the store must know its own new file
            // time and ask nothing.
            store->TimerReloadMembersTimer();
        }
        QVERIFY(DialogGateway::shownTexts().isEmpty());
        for (const QString &target : std::as_const(targets))
            QCOMPARE(readAll(target), expected);
    }

    void exportToNewFileTakesTheKindFromTheName()
    {
        store->AddMember(std::make_shared<s_member_data>(
            s_member_data{.firstname = QStringLiteral("Jane"), .membershipnumber = QStringLiteral("42")}));
        const QString csv = TvlmMemberDataForm::UserDataFolder() + QStringLiteral("export.csv");
        const QString book = TvlmMemberDataForm::UserDataFolder() + QStringLiteral("export.xlsx");
        // Both files must be absent, because an existing file would pass on its own kind and the
        // name would not decide.
        QFile::remove(csv);
        QFile::remove(book);
        QCOMPARE(exportTo(store, csv), std::optional<bool>(true));
        QCOMPARE(exportTo(store, book), std::optional<bool>(true));
        QVERIFY(readAll(csv).startsWith("RFID,Race No,"));
        QVERIFY(readAll(book).startsWith("PK"));
    }

    void failedExportIsReported()
    {
        store->AddMember(std::make_shared<s_member_data>(s_member_data{.membershipnumber = QStringLiteral("42")}));
        // The folders in this path do not exist, and the export does not create them. It ends with
        // false and one dialog, and no file appears.
        const QString blocked = TvlmMemberDataForm::UserDataFolder() + QStringLiteral("no-such-folder/x/members.csv");
        DialogGateway::addAnswer(QStringLiteral("Error saving file"), QStringLiteral("OK"), 1);
        QCOMPARE(exportTo(store, blocked), std::optional<bool>(false));
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QVERIFY(!QFile::exists(blocked));
    }

    // Another program holds the workbook: the write waits, then fails,
    // tells the user and leaves the file as it was.
    void heldFileIsNotOverwritten()
    {
        QVERIFY(QFile::copy(fixture(QStringLiteral("members_fixture.xlsx")), path));
        store->LoadMemberFile();
        store->FindMemberByNumber(QStringLiteral("7"))->rfid = QStringLiteral("E2NEW");
        const QByteArray before = readAll(path);
        // Opening the file through clFile stands in for the other program. It stays open until the
        // export has ended, so the write never gets its chance.
        clFile holder;
        QVERIFY(holder.OpenRead(path));
        DialogGateway::addAnswer(QStringLiteral("Error saving file"), QStringLiteral("OK"), 1);
        QCOMPARE(exportTo(store, path), std::optional<bool>(false));
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        holder.Close();
        QCOMPARE(readAll(path), before);
        // A failed write must not leave its temporary file beside the sheet.
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
    }

    void heldFileWatchRoundDoesNothing()
    {
        writeAll(path, "Race No,First Name\r\n1,Ann\r\n");
        store->LoadMemberFile();
        // The file is now 10 seconds ahead of the present, a change the watch would ask about if
        // it could get at the file.
        touch(path, 10);
        {
            clFile holder;
            QVERIFY(holder.OpenRead(path));
            // The round during the hold must neither ask nor remember the new time. If it
            // remembered the time, the round after the hold would find no change and stay silent.
            store->TimerReloadMembersTimer();
            QVERIFY(DialogGateway::shownTexts().isEmpty());
        }
        // Once the file is free the change is seen.
        DialogGateway::addAnswer(QStringLiteral("has been modified"), QStringLiteral("No"), 1);
        store->TimerReloadMembersTimer();
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
    }

    void outsideChangeAsksOnce()
    {
        writeAll(path, "Race No,First Name\r\n1,Ann\r\n");
        store->LoadMemberFile();
        QVERIFY(store->TimerReloadMembers->isActive());
        QSignalSpy reloaded(store, &TvlmMemberDataForm::MemberFileReloaded);

        // Nothing has changed since the import, so this round is the baseline: no question.
        store->TimerReloadMembersTimer();
        QVERIFY(DialogGateway::shownTexts().isEmpty());

        // Edited outside: asked once, No keeps the members.
        writeAll(path, "Race No,First Name\r\n1,Ann\r\n2,Ben\r\n");
        touch(path, 10);
        DialogGateway::addAnswer(QStringLiteral("has been modified"), QStringLiteral("No"), 1);
        store->TimerReloadMembersTimer();
        // The second round sees the same file time as the first. Answering No settles that change,
        // so the count of shown texts stays at 1.
        store->TimerReloadMembersTimer();
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QVERIFY(DialogGateway::shownTexts().first().startsWith(QStringLiteral("Member list file has been modified.")));
        QCOMPARE(store->MemberList.size(), 1);
        QCOMPARE(reloaded.count(), 0);
        QVERIFY(store->TimerReloadMembers->isActive());

        // Changed again: asked again; Yes reloads.
        touch(path, 20);
        DialogGateway::addAnswer(QStringLiteral("has been modified"), QStringLiteral("Yes"), 1);
        store->TimerReloadMembersTimer();
        QCOMPARE(DialogGateway::shownTexts().size(), 2);
        QCOMPARE(store->MemberList.size(), 2);
        QCOMPARE(reloaded.count(), 1);
    }

    // The file was never imported by this store, so the question speaks of a file being available
    // and not of a changed one. After No the list stays empty.
    void firstQuestionSaysAvailable()
    {
        writeAll(path, "Race No,First Name\r\n1,Ann\r\n");
        DialogGateway::addAnswer(QStringLiteral("Member list file is available."), QStringLiteral("No"), 1);
        store->CheckMemberFileChanged();
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QVERIFY(store->MemberList.isEmpty());
    }

    // A file that vanishes after the import is not treated as a change: the watch stays quiet and
    // does not write the file anew.
    void deletedFileBringsNoQuestion()
    {
        writeAll(path, "Race No,First Name\r\n1,Ann\r\n");
        store->LoadMemberFile();
        QFile::remove(path);
        store->TimerReloadMembersTimer();
        QVERIFY(DialogGateway::shownTexts().isEmpty());
        QVERIFY(!QFile::exists(path));
    }
};

// The class is declared in a .cpp file, so the moc output included below is needed to give it its
// meta-object code.
VELMORA_TEST_MAIN(TestMemberFile)
#include "tst_memberfile.moc"

// The gated race file store: appends from the timing boxes, the shadow copy
// of a share file, saves with backups and outside changes, and the watch
// against a second process.

#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "external/vlmKTB201D.h"
#include "core/vlmLogging.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformNetworkPath.h"
#include "racescreen/CSVGated.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

namespace {

using TestSupport::writeFile;
using TestSupport::readFile;

// Builds a record with one timed lane. InitRaceRecord comes first and the cells are filled on top
// of it. The status can be chosen, so a test can plant a text such as DNF in a single record and
// have the writer tool replace exactly that one.
s_csv_gated race(const QString &id, const QString &status = QStringLiteral("OK"))
{
    s_csv_gated r;
    ThvGatedFile::InitRaceRecord(r);
    // This cell follows the "Race ID:" label in the written line, which is why
    // manyRacesSurviveSave can search the file for "Race ID:,R1001,".
    r.line[1][1] = id;
    r.line[2][1] = QStringLiteral("16/05/2019");
    r.line[6][5] = QStringLiteral("100m");
    // Lane n lives in row GATED_HEAD_LINE + n, so this is lane 1. The tests use the same sum
    // wherever they read a lane back.
    s_csv_gated_row &lane = r.line[GATED_HEAD_LINE + 1];
    lane[GATED_LANE] = QStringLiteral("1");
    lane[GATED_TIME] = QStringLiteral("00:00:12.34");
    lane[GATED_STATUS] = status;
    return r;
}

// A race file here is just its records one after another, with no header of its own. Each record
// carries one "HVGR,Cv2," mark, so counting that mark in a file's bytes counts its races.
QByteArray racesBytes(const QStringList &ids)
{
    QByteArray bytes;
    for (const QString &id : ids)
        bytes += GatedRecordBytes(race(id));
    return bytes;
}

// Reads the ids from memory in the store's order. Comparing this list therefore checks which races
// were loaded and their order, without touching the file.
QStringList idsOf(const ThvGatedFile &store)
{
    QStringList ids;
    for (const s_csv_gated &r : store.races)
        ids << r.line[1][1];
    return ids;
}

// Numbers run from 1, so ("F", 3) gives F1, F2, F3. A count of zero or less gives an empty list.
QStringList numbered(const QString &prefix, int count)
{
    QStringList ids;
    for (int i = 1; i <= count; ++i)
        ids << prefix + QString::number(i);
    return ids;
}

} // namespace

class TestGatedStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // This object owns both the settings form and the log. The program's globals TRegForm and
    // vlmLog only point at them between initTestCase and cleanupTestCase.
    TTRegForm *m_settings = nullptr;
    TvlmLog *m_log = nullptr;

    // The day folder's name is part of the fixture: the store takes its day from it, and
    // shadowFile() must use the same day to find the matching shadow copy.
    QString localFile() const { return m_dir.filePath(QStringLiteral("Gated/16-05-2019/HV_Gated.kdc")); }
    // A path of the share form that this machine can still open: a leading
    // "//" names the same file as "/" here, and its first folder is the server.
    QString shareFile() const { return QLatin1Char('/') + localFile(); }
    // Section 0 is the empty text before the leading slash, so section 1 is the first folder:
    // /tmp/x/Gated gives "tmp". In shareFile() the same folder stands right after the "//", where
    // a share path has its server.
    QString server() const { return localFile().section(QLatin1Char('/'), 1, 1); }
    // Gives the place where the store keeps its own copy of a share's file, found by server and
    // day. The file name is joined on directly, so the folder text has to end with a slash.
    QString shadowFile() const
    {
        return GetGatedNetworkBackupFolder(server(), QStringLiteral("16-05-2019")) + QStringLiteral("HV_Gated.kdc");
    }

    // The writer tool is found through VELMORA_BUILD_DIR. If that is not set, the path starts at
    // /tools, and runTool returns false when no program is there.
    static QString tool()
    {
        return qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/tools/gatedfilewriter");
    }
    // Makes a change from a real second process, so the store cannot know of it as its own write.
    // The wait blocks for up to ten seconds without running this thread's event loop, so the
    // store's watch timer cannot fire before the call returns. A failed start, a timeout, a crash
    // or a non-zero exit code gives false.
    static bool runTool(const QStringList &args)
    {
        QProcess p;
        p.start(tool(), args);
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }

  private slots:
    void initTestCase()
    {
        m_settings = new TTRegForm;
        TRegForm = m_settings;
        m_log = new TvlmLog;
        vlmLog = m_log;
    }
    void cleanupTestCase()
    {
        // Each global is cleared before its object is deleted, so that neither points at freed
        // memory in between.
        vlmLog = nullptr;
        delete m_log;
        TRegForm = nullptr;
        delete m_settings;
    }
    // Runs before each test and each data row. Files left by one row would change the next: the
    // five shadow races of "share 3, shadow 5" would replace F1 and F2 in "no shadow copy". Queued
    // dialog answers and recorded texts are dropped for the same reason.
    void init()
    {
        QDir(m_dir.filePath(QStringLiteral("Gated"))).removeRecursively();
        QDir(GetGatedNetworkBackupFolder(server(), QStringLiteral("16-05-2019"))).removeRecursively();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
    }

    // Feeds one box record through SaveRaceData twice, first with no file open in the store and
    // then with the file open. The second call must also bring the race into memory, since the ids
    // are compared without another load.
    void saveRaceDataAppends()
    {
        ThvGatedFile store;
        s_KTBX01D_data box;
        box.race_number = QStringLiteral("Race-003 - 16-05-19 - 10-30G");
        box.date = QStringLiteral("16/05/2019");
        box.time = QStringLiteral("10:30:00");
        box.race_type = QStringLiteral("Heat");
        box.division = QStringLiteral("B");
        box.age = QStringLiteral("12");
        box.gender = QStringLiteral("F");
        box.event = QStringLiteral("100m");
        box.age_lookup = QStringLiteral("U12");
        box.gender_lookup = QStringLiteral("Girls");
        box.comments = QStringLiteral("wind +1.2");
        // Row 1 is expected from "L1" and row 2 from "B2". A "*" entry adds a further time to the
        // lane before it: 06.10 and 09.00 fill the second and third time, and 10.00 shows up in
        // none of the checked cells. X3, L20, L0 and Lx must not fill a lane.
        const QList<std::array<const char *, 3>> entries = {
            {"1", "00:00:12.34", "L1"},  {"*", "00:00:06.10", "L1"}, {"*", "00:00:09.00", "L1"},
            {"*", "00:00:10.00", "L1"},  {"2", "0", "B2"},           {"3", "00:00:13.00", "X3"},
            {"4", "00:00:14.00", "L20"}, {"5", "00:00:15.00", "L0"}, {"6", "00:00:16.00", "Lx"}};
        for (int i = 0; i < entries.size(); ++i)
            box.lanes[i] = {entries[i][0], entries[i][1], entries[i][2]};

        // Other tests get the day folder through writeFile. Here the store itself creates the
        // file, and init() has just removed the folder, so it has to be made first.
        QVERIFY(QDir().mkpath(QFileInfo(localFile()).path()));
        store.SaveRaceData(localFile(), box);
        QVERIFY(store.OpenFile(localFile()));
        QCOMPARE(store.raceCount, 1);
        box.race_number = QStringLiteral("Race-004 - 16-05-19 - 10-40G");
        store.SaveRaceData(localFile(), box);
        QCOMPARE(idsOf(store), (QStringList{"Race-003 - 16-05-19 - 10-30G", "Race-004 - 16-05-19 - 10-40G"}));
        // Two marks show that the second race was added behind the first and did not replace it.
        QCOMPARE(readFile(localFile()).count("HVGR,Cv2,"), 2);

        const s_csv_gated &r = store.races.at(0);
        QCOMPARE(r.line[3][1], QStringLiteral("10:30:00"));
        QCOMPARE(r.line[4][1], QStringLiteral("Heat"));
        // The box record brings no round number. The first heat in division B gets 1 and the
        // second, with the same type and division, gets 2.
        QCOMPARE(r.line[4][3], QStringLiteral("1"));
        QCOMPARE(store.races.at(1).line[4][3], QStringLiteral("2"));
        QCOMPARE(r.line[4][7], QStringLiteral("B"));
        QCOMPARE(r.line[6][1], QStringLiteral("12"));
        QCOMPARE(r.line[6][3], QStringLiteral("F"));
        QCOMPARE(r.line[6][7], QStringLiteral("wind +1.2"));
        QCOMPARE(r.line[7][1], QStringLiteral("U12"));
        QCOMPARE(r.line[7][3], QStringLiteral("Girls"));
        const s_csv_gated_row &l1 = r.line[GATED_HEAD_LINE + 1];
        QCOMPARE(l1[GATED_LANE], QStringLiteral("1"));
        QCOMPARE(l1[GATED_TIME], QStringLiteral("00:00:12.34"));
        QCOMPARE(l1[GATED_PLACE], QStringLiteral("1"));
        QCOMPARE(l1[GATED_STATUS], QStringLiteral("OK"));
        QCOMPARE(l1[GATED_TIME2], QStringLiteral("00:00:06.10"));
        QCOMPARE(l1[GATED_TIME3], QStringLiteral("00:00:09.00"));
        const s_csv_gated_row &l2 = r.line[GATED_HEAD_LINE + 2];
        QCOMPARE(l2[GATED_LANE], QStringLiteral("2"));
        // The box sent "0" for this lane. It is kept as an empty time, while the lane and its
        // place stay in the record.
        QCOMPARE(l2[GATED_TIME], QString());
        QCOMPARE(l2[GATED_PLACE], QStringLiteral("2"));
        // Covers the four refused entries at once: whichever row one of them might have landed in,
        // its lane cell must be empty.
        for (int lane = 3; lane <= GATED_LANE_LAST; ++lane)
            QCOMPARE(r.line[GATED_HEAD_LINE + lane][GATED_LANE], QString());

        // The checks read the log from disk, so it is flushed first. The count covers both
        // SaveRaceData calls, which were given the same lanes.
        vlmLog->Flush();
        const QByteArray log = readFile(TvlmLog::LogFileName());
        QCOMPARE(log.count("New Time"), 4);
        QVERIFY(log.contains("Gated Editor"));
    }

    // AppendRaceToFile writes to disk but leaves the races in memory alone, so the file holds A
    // and B while the store holds A. The tick called by hand must take that growth as the store's
    // own work: no reload and no refresh notice.
    void ownAppendIsNoOutsideChange()
    {
        writeFile(localFile(), racesBytes({"A"}));
        ThvGatedFile store;
        QVERIFY(store.OpenFile(localFile()));
        s_csv_gated extra = race("B");
        QVERIFY(store.AppendRaceToFile(extra, localFile()));
        store.TimerCheckFileTimer();
        QCOMPARE(store.raceCount, 1);
        QVERIFY(store.LabelRefresh->isHidden());
        // A missing folder makes the append return false; it is not created on the way.
        QVERIFY(!store.AppendRaceToFile(extra, m_dir.filePath(QStringLiteral("no/such/folder/x.kdc"))));
    }

    // Races named F come from the share file and those named S from the shadow copy, so the ids
    // show where each race was taken from. A count of -1 means that the file is not written at
    // all.
    void shadowMerge_data()
    {
        QTest::addColumn<int>("onShare");
        QTest::addColumn<int>("inShadow");
        QTest::addColumn<bool>("share");
        QTest::addColumn<QStringList>("expected");
        // The share file sets how many races there are, and the shadow replaces them by position:
        // places 1 to 3 come from the shadow, 4 and 5 from the share.
        QTest::newRow("share 5, shadow 3") << 5 << 3 << true << QStringList{"S1", "S2", "S3", "F4", "F5"};
        // Shadow races beyond the share's count are dropped, so S4 and S5 do not appear.
        QTest::newRow("share 3, shadow 5") << 3 << 5 << true << QStringList{"S1", "S2", "S3"};
        QTest::newRow("no shadow copy") << 2 << -1 << true << QStringList{"F1", "F2"};
        // The shadow copy alone is not enough: without the share file the list stays empty,
        // although three shadow races exist.
        QTest::newRow("share file unreachable") << -1 << 3 << true << QStringList{};
        QTest::newRow("local path ignores shadows") << 2 << 3 << false << QStringList{"F1", "F2"};
    }
    void shadowMerge()
    {
        QFETCH(int, onShare);
        QFETCH(int, inShadow);
        QFETCH(bool, share);
        QFETCH(QStringList, expected);
        if (onShare >= 0)
            writeFile(localFile(), racesBytes(numbered("F", onShare)));
        if (inShadow >= 0)
            writeFile(shadowFile(), racesBytes(numbered("S", inShadow)));
        ThvGatedFile store;
        store.LoadRaceFile(share ? shareFile() : localFile());
        QCOMPARE(store.onShare, share);
        QCOMPARE(store.serverName, share ? server() : QString());
        QCOMPARE(idsOf(store), expected);
        QCOMPARE(store.raceCount, int(expected.size()));
        // shadowCount matches raceCount in all rows, also for the local path and for the
        // unreachable file, where both are zero.
        QCOMPARE(store.shadowCount, store.raceCount);
    }

    // Saving a share file must leave the share itself untouched byte for byte. The edit goes to
    // the shadow copy, and a later load of the same share path merges it back in.
    void shareSaveGoesToShadow()
    {
        const QByteArray onShare = racesBytes({"F1", "F2"});
        writeFile(localFile(), onShare);
        ThvGatedFile store;
        store.LoadRaceFile(shareFile());
        // editRace counts from zero, so 1 is the second race, F2, the one changed on the next
        // line.
        store.editRace = 1;
        store.races[1].line[0][2] = QStringLiteral("Locked");
        QVERIFY(store.SaveFile());
        QCOMPARE(readFile(localFile()), onShare);
        const QByteArray shadow = readFile(shadowFile());
        // The shadow receives both races, not just the edited one. This fits the merge by
        // position: a shadow with F2 alone would put it over F1.
        QCOMPARE(shadow.count("HVGR,Cv2,"), 2);
        QVERIFY(shadow.contains("HVGR,Cv2,Locked,"));
        const QString backups = QFileInfo(shadowFile()).path() + QStringLiteral("/Backup/");
        // Both races get a backup file named after their id, also the unedited F1. Backups start
        // with "Sv2" where the race file has "Cv2".
        QVERIFY(readFile(backups + "HV_Gated_F1.kdc").startsWith("HVGR,Sv2,"));
        QVERIFY(readFile(backups + "HV_Gated_F2.kdc").startsWith("HVGR,Sv2,Locked,"));

        // A second store has none of the first one's memory, so the "Locked" it finds can only
        // have come from disk through the merge.
        ThvGatedFile other;
        other.LoadRaceFile(shareFile());
        QCOMPARE(other.races.at(1).line[0][2], QStringLiteral("Locked"));
    }

    void mountTable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("server");
        QTest::newRow("local disk") << "/home/u/x.kdc" << false << "";
        QTest::newRow("cifs") << "/mnt/club/Gated/x.kdc" << true << "clubpc";
        // Two mount points lead to this path. The longer one, /mnt/club/local, decides, and it is
        // a local disk although it sits inside a share.
        QTest::newRow("local mount inside a share") << "/mnt/club/local/x.kdc" << false << "";
        // A mount point has to match whole folder names. Comparing only the leading characters
        // would take /mnt/clubhouse for /mnt/club.
        QTest::newRow("name that only starts alike") << "/mnt/clubhouse/x.kdc" << false << "";
        QTest::newRow("nfs") << "/mnt/nas/a/x.kdc" << true << "nas.local";
        // The table writes the address in brackets, [fe80::1]:/x. The brackets go, and the colons
        // inside them must not end the server name.
        QTest::newRow("nfs over IPv6") << "/mnt/v6/x.kdc" << true << "fe80::1";
        QTest::newRow("mount point with a blank") << "/mnt/with blank/x.kdc" << true << "pc2";
    }
    void mountTable()
    {
        QFETCH(QString, path);
        QFETCH(bool, network);
        QFETCH(QString, server);
        // Lines in the layout of Linux's mountinfo: the mount point is the fifth field, and the
        // file system type and source follow the lone "-". Some lines have a "shared:" field
        // before it and some do not, so the type cannot be found by a fixed position. A blank in a
        // folder name is written as \040. The last line does not fit the layout and must not
        // disturb the others.
        const QByteArray mounts = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                                  "40 22 0:35 / /mnt/club rw,relatime shared:20 - cifs //clubpc/Results rw,vers=3.0\n"
                                  "41 22 0:36 / /mnt/nas rw,relatime - nfs4 nas.local:/export/timing rw\n"
                                  "42 22 0:37 / /mnt/v6 rw - nfs [fe80::1]:/x rw\n"
                                  "43 40 8:2 / /mnt/club/local rw - ext4 /dev/sdb1 rw\n"
                                  "44 22 0:38 / /mnt/with\\040blank rw - smb3 //pc2/share rw\n"
                                  "bad line\n";
        QString got;
        QCOMPARE(NetworkServerFromMounts(path, mounts, &got), network);
        // The server is compared for network paths only; what a local path leaves in it is not
        // fixed by this test.
        if (network)
            QCOMPARE(got, server);

        // These paths are recognised by their form, with slashes or backslashes, and do not depend
        // on the data row. An empty path is no share.
        QVERIFY(IsNetworkSharePath(QStringLiteral("//srv/share/x.kdc"), &got));
        QCOMPARE(got, QStringLiteral("srv"));
        QVERIFY(IsNetworkSharePath(QStringLiteral("\\\\srv2\\share\\x.kdc"), &got));
        QCOMPARE(got, QStringLiteral("srv2"));
        QVERIFY(!IsNetworkSharePath(QString(), &got));
    }

    // Edits one race of a local file and checks three results: the rewritten file as a fresh store
    // reads it, the backup of the edited race, and a day folder with no stray files.
    void localSaveWithBackup()
    {
        writeFile(localFile(), racesBytes({"Race-001 - 16-05-19 - 10-00G", "Race-002 - 16-05-19 - 10-10G", "C"}));
        ThvGatedFile store;
        QVERIFY(store.OpenFile(localFile()));
        store.editRace = 1;
        store.races[1].line[GATED_HEAD_LINE + 1][GATED_NAME] = QStringLiteral("Ann Lee");
        QVERIFY(store.SaveFile());
        QVERIFY(!store.LabelSave->isHidden());

        ThvGatedFile other;
        other.LoadRaceFile(localFile());
        QCOMPARE(other.raceCount, 3);
        QCOMPARE(other.races.at(1).line[GATED_HEAD_LINE + 1][GATED_NAME], QStringLiteral("Ann Lee"));
        // The backup's name takes just the front of the long id: "Race-002 - 16-05-19 - 10-10G"
        // becomes Race-002.
        const QString backup = QFileInfo(localFile()).path() + QStringLiteral("/Backup/HV_Gated_Race-002.kdc");
        QVERIFY(readFile(backup).startsWith("HVGR,Sv2,"));
        // Nothing is left beside the file from the rewrite.
        QCOMPARE(QDir(QFileInfo(localFile()).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"HV_Gated.kdc"});
    }

    // Changes another program made since the load are read in before the
    // save, also one that keeps the file's size.
    void saveKeepsOutsideChanges()
    {
        // Only B has the status DNF, so the tool's replacement below touches one known record and
        // leaves A for the store's own edit.
        writeFile(localFile(), GatedRecordBytes(race("A")) + GatedRecordBytes(race("B", "DNF")));
        ThvGatedFile store;
        QVERIFY(store.OpenFile(localFile()));
        store.editRace = 0;
        store.races[0].line[GATED_HEAD_LINE + 1][GATED_NAME] = QStringLiteral("Mine");
        // DNF and DSQ are equally long, so the file size gives no hint of the change. SaveFile
        // follows with no event loop in between, so the save itself has to notice it, not the
        // watch timer.
        QVERIFY(runTool({"replace", localFile(), "DNF", "DSQ"}));
        QVERIFY(store.SaveFile());
        ThvGatedFile after;
        after.LoadRaceFile(localFile());
        // The edited race comes from memory and the other one from disk. Writing all of memory
        // would bring DNF back; reloading everything would lose "Mine".
        QCOMPARE(after.races.at(0).line[GATED_HEAD_LINE + 1][GATED_NAME], QStringLiteral("Mine"));
        QCOMPARE(after.races.at(1).line[GATED_HEAD_LINE + 1][GATED_STATUS], QStringLiteral("DSQ"));

        // The same store saves a second time after the file has grown by one race. C must survive,
        // which also shows that the first save left the store able to tell later changes from its
        // own.
        QVERIFY(runTool({"append", localFile(), "C"}));
        store.races[0].line[GATED_HEAD_LINE + 1][GATED_NAME] = QStringLiteral("Mine again");
        QVERIFY(store.SaveFile());
        after.LoadRaceFile(localFile());
        QCOMPARE(idsOf(after), (QStringList{"A", "B", "C"}));
        QCOMPARE(after.races.at(0).line[GATED_HEAD_LINE + 1][GATED_NAME], QStringLiteral("Mine again"));
    }

    // A file with more than a thousand races loads without a dialog and is saved in full. The edit
    // is made at index 1000, the very last race, so a list cut off at 1000 would fail here.
    void manyRacesSurviveSave()
    {
        writeFile(localFile(), racesBytes(numbered("R", 1001)));
        ThvGatedFile store;
        QVERIFY(store.OpenFile(localFile()));
        QCOMPARE(store.raceCount, 1001);
        QVERIFY(DialogGateway::shownTexts().isEmpty());
        store.editRace = 1000;
        store.races[1000].line[6][7] = QStringLiteral("last");
        QVERIFY(store.SaveFile());
        const QByteArray saved = readFile(localFile());
        QCOMPARE(saved.count("HVGR,Cv2,"), 1001);
        QVERIFY(saved.contains("Race ID:,R1001,"));
        QVERIFY(saved.contains("Comments,last,"));
    }

    // Removing the folder after the load makes the save fail. The store must report this once,
    // show no saved notice and keep its races, so that the same edit can be saved later.
    void failedSaveKeepsEdits()
    {
        const QString top = m_dir.filePath(QStringLiteral("Gated/away"));
        const QString path = top + QStringLiteral("/16-05-2019/HV_Gated.kdc");
        writeFile(path, racesBytes({"A", "B"}));
        ThvGatedFile store;
        QVERIFY(store.OpenFile(path));
        store.editRace = 1;
        store.races[1].line[6][7] = QStringLiteral("edited");
        QVERIFY(QDir(top).removeRecursively());
        // The answer is queued before the save because the dialog opens inside SaveFile.
        DialogGateway::addAnswer(QStringLiteral("could not be saved"), QStringLiteral("OK"));
        QVERIFY(!store.SaveFile());
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QVERIFY(store.LabelSave->isHidden());
        QCOMPARE(store.raceCount, 2);
        QCOMPARE(store.races.at(1).line[6][7], QStringLiteral("edited"));

        // The folder comes back but the file does not, so both races have to be written from
        // memory. The missing file must not be read as an outside change to zero races.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(store.SaveFile());
        QVERIFY(readFile(path).contains("Comments,edited,"));
        QCOMPARE(readFile(path).count("HVGR,Cv2,"), 2);
    }

    // A second process changes the file: the shown screen's watch notices it
    // within about a second, also when the size stays the same; while a cell
    // is being edited it asks for a refresh instead.
    void watchNoticesOtherProcess()
    {
        writeFile(localFile(), racesBytes({"Race-100"}));
        ThvGatedFile store;
        QVERIFY(store.OpenFile(localFile()));
        QVERIFY(store.isVisible());
        QVERIFY(store.TimerCheckFile->isActive());

        QVERIFY(runTool({"append", localFile(), "Race-101"}));
        // The waiting macros run the event loop, which lets the watch timer fire. Reaching two
        // races here also makes index 1 valid for the next wait.
        QTRY_COMPARE_WITH_TIMEOUT(store.raceCount, 2, 5000);
        QVERIFY(!store.LabelRefresh->isHidden());

        QVERIFY(runTool({"replace", localFile(), "Race-101", "Race-201"}));
        QTRY_COMPARE_WITH_TIMEOUT(store.races.at(1).line[1][1], QStringLiteral("Race-201"), 5000);

        // While a cell is edited the watch must not swap the races underneath it. It sets
        // refreshPending and shows the request, and the count stays at 2 until Reload is called.
        store.cellEditing = true;
        QVERIFY(runTool({"append", localFile(), "Race-102"}));
        QTRY_VERIFY_WITH_TIMEOUT(!store.LabelRefreshRequired->isHidden(), 5000);
        QVERIFY(store.refreshPending);
        QCOMPARE(store.raceCount, 2);
        store.cellEditing = false;
        store.Reload();
        QCOMPARE(store.raceCount, 3);
        QVERIFY(!store.refreshPending);
    }

    // A box result arriving during an edit goes to disk but not into memory, so the count stays at
    // 1. Unlike the plain append in ownAppendIsNoOutsideChange, the next tick must ask for a
    // refresh, or the new race would go unnoticed.
    void boxAppendWhileEditing()
    {
        writeFile(localFile(), racesBytes({"A"}));
        ThvGatedFile store;
        QVERIFY(store.OpenFile(localFile()));
        store.cellEditing = true;
        s_KTBX01D_data box;
        box.race_number = QStringLiteral("B");
        box.lanes[0] = {QStringLiteral("1"), QStringLiteral("00:00:12.34"), QStringLiteral("L1")};
        store.SaveRaceData(localFile(), box);
        QCOMPARE(store.raceCount, 1);
        store.TimerCheckFileTimer();
        QVERIFY(!store.LabelRefreshRequired->isHidden());
        QCOMPARE(store.raceCount, 1);
    }

    // Round numbers are counted anew on loading, and the stored ones ("7", "", "x") are ignored.
    // Each type and division counts for itself: heats in B are A, B and E with 1, 2 and 3, while
    // the final C and the heat D in division C each start at 1.
    void roundNumbersAndImports()
    {
        QByteArray bytes;
        const QList<std::array<const char *, 4>> races = {{"A", "Heat", "B", "7"},
                                                          {"B", "Heat", "B", ""},
                                                          {"C", "Final", "B", "1"},
                                                          {"D", "Heat", "C", "x"},
                                                          {"E", "Heat", "B", "1"}};
        for (const auto &r : races) {
            s_csv_gated g = race(QLatin1String(r[0]));
            g.line[4][1] = QLatin1String(r[1]);
            g.line[4][7] = QLatin1String(r[2]);
            g.line[4][3] = QLatin1String(r[3]);
            g.line[5][1] = QStringLiteral("/photo/") + QLatin1String(r[0]) + QStringLiteral(".lif");
            bytes += GatedRecordBytes(g);
        }
        writeFile(localFile(), bytes);
        ThvGatedFile store;
        store.LoadRaceFile(localFile());
        QStringList numbers;
        for (const s_csv_gated &r : store.races)
            numbers << r.line[4][3];
        QCOMPARE(numbers, (QStringList{"1", "2", "1", "1", "3"}));
        // The checks find a photo path in any of the loaded races. Upper and lower case matter, so
        // c.lif is not C.lif, and an empty path never counts as imported.
        QVERIFY(store.IsLifFileImported(QStringLiteral("/photo/C.lif")));
        QVERIFY(store.IsHw7FileImported(QStringLiteral("/photo/A.lif")));
        QVERIFY(!store.IsQuantumFileImported(QStringLiteral("/photo/c.lif")));
        QVERIFY(!store.IsFileImported(QString()));
    }

    // Splits an opened path into its parts and offers the day folders beside it as dates. The two
    // days written here give two entries, with the opened day selected. parentFolder keeps its
    // closing slash and fileFolder has none.
    void pathPartsAndDates()
    {
        writeFile(localFile(), racesBytes({"A"}));
        writeFile(m_dir.filePath(QStringLiteral("Gated/17-05-2019/HV_Gated.kdc")), racesBytes({"B"}));
        ThvGatedFile store;
        store.LoadRaceFile(localFile());
        QCOMPARE(store.fileName, QStringLiteral("HV_Gated.kdc"));
        QCOMPARE(store.fileFolder, m_dir.filePath(QStringLiteral("Gated/16-05-2019")));
        QCOMPARE(store.dayFolderName, QStringLiteral("16-05-2019"));
        QCOMPARE(store.parentFolder, m_dir.filePath(QStringLiteral("Gated/")));
        QVERIFY(store.dateListShown);
        QCOMPARE(store.ComboBoxGatedRaceDates->count(), 2);
        QCOMPARE(store.ComboBoxGatedRaceDates->currentText(), QStringLiteral("16-05-2019"));
        QVERIFY(!store.onShare);
    }

    void notices()
    {
        ThvGatedFile store;
        store.ShowSavedNotice();
        QVERIFY(!store.LabelSave->isHidden());
        QVERIFY(store.TimerShowMessage->isActive());
        // The handler is called directly, so the test need not wait for the timer to hide the
        // notice.
        store.TimerShowMessageTimer();
        QVERIFY(store.LabelSave->isHidden());
        store.ShowLockedNotice();
        // The locked notice has priority: a refresh notice asked for meanwhile stays hidden. Once
        // the lock notice is gone, a new request shows it.
        store.ShowRefreshedNotice();
        QVERIFY(store.LabelRefresh->isHidden());
        QVERIFY(!store.LabelLocked->isHidden());
        store.HideLockedNotice();
        QVERIFY(store.LabelLocked->isHidden());
        store.ShowRefreshedNotice();
        QVERIFY(!store.LabelRefresh->isHidden());
    }
};

// The test class is declared in a source file, so its generated moc code has to be included after
// it.
VELMORA_TEST_MAIN(TestGatedStore)
#include "tst_gatedstore.moc"

/*
 * Exercises the race store against real files in a Pack folder. A test builds races with the
 * helpers, saves them through the store, then checks the result as raw bytes or through a second
 * store object, which has its own cache and so stands in for another computer. The shared member
 * store is made anew before each test function and data row, over a folder that has been removed.
 * Several tests first lay down a file of their own, by joining saved blocks or renaming a race
 * file to the day file's name, and then load or save over it.
 */
#include "FileGrowthLimit.h"
#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <utime.h>

namespace {

// Gives a marker text when the file cannot be opened, so a missing file is not mistaken for an
// empty one in a comparison.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Replaces the whole file, going round the store, so a store that has cached it learns of the
// change from the disk alone. A failed check in here returns from this helper, not from the test
// that called it, though the test is still marked as failed.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Sets the file's time in whole seconds, which lets a test make a rewrite look later without
// waiting for the clock.
void setModified(const QString &path, qint64 secondsSinceEpoch)
{
    utimbuf times{};
    times.actime = time_t(secondsSinceEpoch);
    times.modtime = time_t(secondsSinceEpoch);
    QCOMPARE(::utime(QFile::encodeName(path).constData(), &times), 0);
}

// The athlete is named "Runner " plus the id, so counting "Runner " in a file's bytes gives the
// number of records written there.
TriggerRef record(quint32 index, const QString &id, quint32 time)
{
    auto r = NewTimeRecord();
    r->index = index;
    r->id = id;
    r->athlete = QStringLiteral("Runner ") + id;
    r->time = time;
    r->status = QStringLiteral("OK");
    return r;
}

// Records are numbered from 1, with the number as id and a thousand times it as time: race("A", 2)
// holds index 1, id "1", time 1000 and index 2, id "2", time 2000. With 0 records the list stays
// empty and a test can fill in its own. No file entry is set.
s_race_info race(const QString &id, int records, const QString &date = QStringLiteral("12/12/2026"))
{
    s_race_info r;
    r.raceId = id;
    r.date = date;
    r.time = QStringLiteral("10:00:00");
    r.eventName = QStringLiteral("Event of ") + id;
    r.raceType = 1;
    for (int i = 1; i <= records; ++i)
        r.timeRecords.append(record(quint32(i), QString::number(i), quint32(i * 1000)));
    return r;
}

// A null list gives no ids, so a failed load shows up as a failed comparison and not as a crash.
QStringList raceIds(const RaceListRef &list)
{
    QStringList ids;
    if (list)
        for (const RaceInfoRef &r : list->races)
            ids << r->raceId;
    return ids;
}

// The race ids of a file, as a fresh reader sees them.
QStringList fileRaceIds(const QString &path)
{
    // The local store starts with an empty cache, so the ids come from the disk even when the
    // member store holds the same day in memory.
    TvlmDrovoraFileConsolidatorForm reader;
    auto entry = std::make_shared<s_file_info>();
    entry->filePath = path;
    return raceIds(reader.LoadRaceFile(entry));
}

// The byte ranges of each block of a day file.
QList<QByteArray> blocks(const QByteArray &file)
{
    // Cuts after each end line and keeps that line with its block, so joining the pieces gives the
    // file back if it ends with an end line. Bytes after the last end line are dropped, and text
    // before a header counts towards the block that follows it.
    QList<QByteArray> out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype end = file.indexOf("HV File Data End,\r\n", from);
        if (end < 0)
            return out;
        const qsizetype next = end + qstrlen("HV File Data End,\r\n");
        out << file.mid(from, next - from);
        from = next;
    }
}

// One race's block as the store writes it.
QByteArray blockBytes(const s_race_info &r)
{
    // Puts header, record lines and end line together with the store's own builders, then converts
    // them to the file's encoding, so the result can be compared with file bytes directly.
    QString text = TvlmDrovoraFileConsolidatorForm::BuildBlockHeader(r);
    for (const TriggerRef &t : r.timeRecords)
        text += TvlmDrovoraFileConsolidatorForm::BuildTimeRecordLine(*t);
    text += TvlmDrovoraFileConsolidatorForm::BuildBlockEndLine();
    return ToAnsi(text);
}

} // namespace

// The store of day files, race files and backups, its cache and the rules
// that keep another computer's blocks and a failed write from being lost.
class TestPackRaceStore : public QObject
{
    Q_OBJECT
    TvlmDrovoraFileConsolidatorForm *form = nullptr;

    // Asking for the path also makes the day's folder, as paths() checks. Tests that write files
    // beside the day file rely on this call having come first.
    QString dayFile() { return form->GetDayFilePath(QStringLiteral("12/12/2026")); }

  private slots:
    void initTestCase()
    {
        // Centre name and season must be the ones init() and the tests pass to GetPackFolder;
        // otherwise the folder cleared would not be the folder the store writes to.
        TRegForm = new TTRegForm();
        TRegForm->SetCentreName(QStringLiteral("Harbour"));
        TRegForm->SetCentreSeason(QStringLiteral("2026"));
        il = new Til;
    }

    void init()
    {
        // A store that has read nothing yet, over an empty Pack folder.
        vlmDrovoraFileConsolidatorForm = form = new TvlmDrovoraFileConsolidatorForm;
        // Day files have the same name in nearly every test, so one left behind would add its
        // races to the next test's results.
        QDir(GetPackFolder(QStringLiteral("Harbour"), QStringLiteral("2026"))).removeRecursively();
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
    }

    // Each row gives a date and a race id with the folder and file name they must turn into.
    void paths_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("raceId");
        QTest::addColumn<QString>("dayFolder");
        QTest::addColumn<QString>("raceFile");
        QTest::newRow("slashes") << "12/03/2026"
                                 << "R-1"
                                 << "12-03-2026"
                                 << "HV_R-1.kdv";
        // Day and month of one digit are padded, so 5-3-2026 and 05/03/2026 lead to the same
        // folder.
        QTest::newRow("dashes") << "5-3-2026"
                                << "R-1"
                                << "05-03-2026"
                                << "HV_R-1.kdv";
        QTest::newRow("id with a slash") << "12/03/2026"
                                         << "12/3"
                                         << "12-03-2026"
                                         << "HV_12_3.kdv";
        // Backslashes become underscores, which turns the climbing path into one plain file name
        // inside the day's folder.
        QTest::newRow("id leaving the folder") << "12/03/2026"
                                               << "..\\..\\x"
                                               << "12-03-2026"
                                               << "HV_.._.._x.kdv";
    }
    void paths()
    {
        QFETCH(QString, date);
        QFETCH(QString, raceId);
        QFETCH(QString, dayFolder);
        QFETCH(QString, raceFile);
        const QString folder = GetPackFolder(QStringLiteral("Harbour"), QStringLiteral("2026")) + dayFolder + "/";
        QCOMPARE(form->GetDayFilePath(date), folder + "HV_Race_Data.kdv");
        // Nothing has been saved at this point: working out the path is what makes the folder, and
        // further down the Backup folder too.
        QVERIFY(QFileInfo(folder).isDir());
        s_race_info r = race(raceId, 0, date);
        QCOMPARE(form->GetRaceFilePath(r, false), folder + raceFile);
        QCOMPARE(form->GetBackupRaceFilePath(r), folder + "Backup/" + raceFile);
        QVERIFY(QFileInfo(folder + "Backup").isDir());
    }

    void unreadableDateWritesNothing_data()
    {
        QTest::addColumn<QString>("date");
        QTest::newRow("empty") << "";
        QTest::newRow("no date") << "Saturday";
        // This has the shape of a date but no such month, so checking for three numbers would not
        // be enough.
        QTest::newRow("month 0") << "12/00/2026";
    }
    void unreadableDateWritesNothing()
    {
        QFETCH(QString, date);
        // An empty path is the sign of an unreadable date, and both saves below must then report
        // failure.
        QCOMPARE(form->GetDayFilePath(date), QString());
        s_race_info r = race(QStringLiteral("R1"), 2, date);
        QVERIFY(!form->SaveRaceToDayFile(r));
        // A failed save must not attach a file entry, since a later save or load would take it for
        // a real file.
        QVERIFY(!r.fileEntry);
        QVERIFY(!form->SaveRaceFile(r));
        // Not even a day folder may appear. A Pack folder that does not exist also lists as empty,
        // so both outcomes pass.
        QVERIFY(QDir(GetPackFolder(QStringLiteral("Harbour"), QStringLiteral("2026")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .isEmpty());
    }

    // The backup is written with three records and the race's own file afterwards with three and
    // then two. The own file must be replaced, not added to, while the backup keeps the third
    // record.
    void ownAndBackupFilesHoldOneBlock()
    {
        s_race_info r = race(QStringLiteral("R1"), 3);
        QVERIFY(form->SaveBackupRaceFile(r));
        QVERIFY(form->SaveRaceFile(r));
        r.timeRecords.removeLast();
        QVERIFY(form->SaveRaceFile(r));
        const QByteArray own = readAll(form->GetRaceFilePath(r, false));
        QCOMPARE(blocks(own).size(), 1);
        QCOMPARE(own.count("Runner "), 2);
        QCOMPARE(readAll(form->GetBackupRaceFilePath(r)).count("Runner "), 3);
    }

    // Saving a race whose id is already in the day file swaps its block where it stands; an
    // unknown id goes to the end.
    void replaceInPlaceAndAppend()
    {
        for (const char *id : {"A", "B", "C"}) {
            s_race_info r = race(QLatin1String(id), 2);
            QVERIFY(form->SaveRaceToDayFile(r));
            QVERIFY(r.fileEntry);
        }
        const QList<QByteArray> before = blocks(readAll(dayFile()));
        QCOMPARE(before.size(), 3);

        // A new save of B, as the race screen makes it: no file entry.
        s_race_info b = race(QStringLiteral("B"), 4);
        b.eventName = QStringLiteral("Renamed");
        QVERIFY(form->SaveRaceToDayFile(b));
        const QList<QByteArray> after = blocks(readAll(dayFile()));
        QCOMPARE(after.size(), 3);
        // The blocks on both sides of B must match byte for byte, even though B grew from two
        // records to four and pushed C along.
        QCOMPARE(after.at(0), before.at(0));
        QCOMPARE(after.at(2), before.at(2));
        QVERIFY(after.at(1).contains("Race ID:,B,Event Name:,Renamed,"));
        QCOMPARE(after.at(1).count("Runner "), 4);

        s_race_info d = race(QStringLiteral("D"), 1);
        QVERIFY(form->SaveRaceToDayFile(d));
        QCOMPARE(fileRaceIds(dayFile()), (QStringList{"A", "B", "C", "D"}));
        // Adding D must leave the first three blocks exactly as they were.
        QCOMPARE(blocks(readAll(dayFile())).mid(0, 3), after);

        // The race keeps its entry: its next save is served from the cache.
        QCOMPARE(raceIds(form->LoadRaceFile(d.fileEntry)), (QStringList{"A", "B", "C", "D"}));
        // With an entry attached, the race's own file is still placed in the day file's folder.
        QCOMPARE(form->GetRaceFilePath(d, false), QFileInfo(dayFile()).path() + "/HV_D.kdv");
    }

    // The race screen reuses its records for the next race right after a
    // save (first save and a save again); the cached day keeps the runners
    // as saved, while a race of the cache itself stays the cache's object.
    void cacheKeepsTheRecordsAsSaved()
    {
        // The first pass creates the block and the second replaces it, so the cache is checked
        // after both kinds of save.
        for (int save = 0; save < 2; ++save) {
            s_race_info screen = race(QStringLiteral("A"), 2);
            QVERIFY(form->SaveRaceToDayFile(screen));
            // Clears the ids through the screen's own references. If the cache shared these
            // records, its first id would now be empty instead of "1".
            for (const TriggerRef &r : screen.timeRecords)
                r->id.clear();
            const RaceListRef cached = form->LoadRaceFile(screen.fileEntry);
            QVERIFY(cached && cached->races.size() == 1);
            QCOMPARE(cached->races.constFirst()->timeRecords.constFirst()->id, QStringLiteral("1"));
        }
        const RaceListRef cached = form->FindCachedDayList(dayFile());
        QVERIFY(cached);
        const RaceInfoRef own = cached->races.constFirst();
        const TriggerRef first = own->timeRecords.constFirst();
        // Here the race saved is the cached object itself, so its records must not be exchanged
        // for copies: the first one has to be the same object afterwards.
        QVERIFY(form->SaveRaceToDayFile(*own));
        QCOMPARE(own->timeRecords.constFirst(), first);
    }

    // Indexes 1, 2, 3 in one block and 2, 4, 5 in another of the same race must load as one race
    // with 1 to 5. For the shared index 2 the earlier block wins, and so does its header.
    void twoBlocksOfOneRaceMergeByIndex()
    {
        TvlmDrovoraFileConsolidatorForm writer;
        s_race_info first = race(QStringLiteral("R7"), 3); // Indexes 1, 2, 3
        first.eventName = QStringLiteral("First header");
        s_race_info second = race(QStringLiteral("R7"), 0);
        second.eventName = QStringLiteral("Second header");
        second.timeRecords = {record(2, QStringLiteral("x"), 5), record(4, QStringLiteral("y"), 6),
                              record(5, QStringLiteral("z"), 7)};
        s_race_info other = race(QStringLiteral("R8"), 1);
        auto entry = std::make_shared<s_file_info>();
        // An entry with just a folder set steers SaveRaceFile: the race goes to HV_ plus its id in
        // that folder, outside the day file.
        entry->folder = QFileInfo(dayFile()).path() + "/";
        QVERIFY(writer.SaveRaceFile([&] {
            s_race_info r = first;
            r.fileEntry = entry;
            return r;
        }()));
        // Two files of one block each, joined into one day file.
        const QByteArray one = readAll(entry->folder + "HV_R7.kdv");
        // Written to the same HV_R7.kdv as the first block, which is why that file's bytes were
        // read before this save.
        second.fileEntry = entry;
        QVERIFY(writer.SaveRaceFile(second));
        const QByteArray two = readAll(entry->folder + "HV_R7.kdv");
        other.fileEntry = entry;
        QVERIFY(writer.SaveRaceFile(other));
        const QByteArray three = readAll(entry->folder + "HV_R8.kdv");
        // R8 is put between the two R7 blocks, so merging has to work by race id and not just for
        // neighbouring blocks.
        writeRaw(dayFile(), one + three + two);

        auto dayEntry = std::make_shared<s_file_info>();
        dayEntry->filePath = dayFile();
        const RaceListRef list = form->LoadRaceFile(dayEntry);
        QCOMPARE(raceIds(list), (QStringList{"R7", "R8"}));
        const s_race_info &merged = *list->races.at(0);
        QCOMPARE(merged.eventName, QStringLiteral("First header"));
        QList<quint32> indexes;
        for (const TriggerRef &t : merged.timeRecords)
            indexes << t->index;
        QCOMPARE(indexes, (QList<quint32>{1, 2, 3, 4, 5}));
        QCOMPARE(merged.timeRecords.at(1)->id, QStringLiteral("2")); // the first block's record 2 stays
        // A loaded race points back to the entry it was loaded through.
        QCOMPARE(list->races.at(1)->fileEntry, dayEntry);
    }

    // Covers both sides of the cache: an unchanged file is served from memory as the same list,
    // and a changed one is merged into that list.
    void cacheRereadsOnlyAChangedFile()
    {
        s_race_info a = race(QStringLiteral("A"), 2);
        QVERIFY(form->SaveRaceToDayFile(a));
        const RaceListRef list = form->LoadRaceFile(a.fileEntry);
        QCOMPARE(form->LoadRaceFile(a.fileEntry), list);

        // Unchanged on disk: what is cached is what is served.
        list->races.at(0)->timeRecords.append(record(99, QStringLiteral("mem"), 1));
        // Two saved records plus the one added in memory make 3; reading the file again into a new
        // list would give 2.
        QCOMPARE(form->GetCachedRaceList(a.fileEntry)->races.at(0)->timeRecords.size(), 3);

        // Another program writes the file with a block fewer records and one
        // race more: the new race and records join, nothing is removed.
        TvlmDrovoraFileConsolidatorForm other;
        s_race_info a2 = race(QStringLiteral("A"), 1);
        a2.timeRecords.append(record(50, QStringLiteral("new"), 9));
        s_race_info b = race(QStringLiteral("B"), 1);
        auto entry = std::make_shared<s_file_info>();
        entry->folder = QFileInfo(dayFile()).path() + "/";
        // Both races share an entry holding only the folder, so the other store writes them to
        // files of their own, which are then joined over the day file.
        a2.fileEntry = b.fileEntry = entry;
        QVERIFY(other.SaveRaceFile(a2));
        QVERIFY(other.SaveRaceFile(b));
        writeRaw(dayFile(), readAll(entry->folder + "HV_A.kdv") + readAll(entry->folder + "HV_B.kdv"));

        const RaceListRef again = form->GetCachedRaceList(a.fileEntry);
        // The list object must stay the same one, because screens may hold races out of it while
        // the file is read again.
        QCOMPARE(again, list);
        QCOMPARE(raceIds(again), (QStringList{"A", "B"}));
        QList<quint32> indexes;
        for (const TriggerRef &t : again->races.at(0)->timeRecords)
            indexes << t->index;
        // Record 2 is no longer in the file and 99 never was, yet both stay. Record 50 is new and
        // goes to the end, so the order is that of arrival and not of index.
        QCOMPARE(indexes, (QList<quint32>{1, 2, 99, 50}));
    }

    void sameSizeRewriteIsNoticedByItsTime()
    {
        s_race_info a = race(QStringLiteral("A"), 2);
        QVERIFY(form->SaveRaceToDayFile(a));
        QVERIFY(form->LoadRaceFile(a.fileEntry));

        // Another computer replaces the file with one of the same length.
        QByteArray bytes = readAll(dayFile());
        // One letter is swapped for another, so the file's size gives no hint of the change.
        bytes.replace("Race ID:,A,", "Race ID:,Z,");
        writeRaw(dayFile(), bytes);
        // The rewrite may fall within the same second as the save, so the time is moved five
        // seconds on to make the difference certain.
        setModified(dayFile(), QFileInfo(dayFile()).lastModified().toSecsSinceEpoch() + 5);

        // Z joins as a new race, while A stays in memory although the file no longer has it.
        QCOMPARE(raceIds(form->GetCachedRaceList(a.fileEntry)), (QStringList{"A", "Z"}));
    }

    void anotherComputersBlockIsNotOverwritten()
    {
        s_race_info a = race(QStringLiteral("A"), 2);
        QVERIFY(form->SaveRaceToDayFile(a));

        // A second store (another computer on a shared folder) adds a race.
        TvlmDrovoraFileConsolidatorForm other;
        // The second store writes T into the day file after the first has cached it with A alone.
        s_race_info theirs = race(QStringLiteral("T"), 2);
        QVERIFY(other.SaveRaceToDayFile(theirs));

        // Our next save of A comes from the cache; their block stays.
        a.timeRecords.append(record(3, QStringLiteral("3"), 3000));
        // Writing the day from the cached list would drop T here; the save has to start from what
        // the file holds now.
        QVERIFY(form->SaveRaceToDayFile(a));
        QCOMPARE(fileRaceIds(dayFile()), (QStringList{"A", "T"}));
        QCOMPARE(blocks(readAll(dayFile())).at(0).count("Runner "), 3);
    }

    void failedWriteChangesNeitherFileNorCache()
    {
        s_race_info a = race(QStringLiteral("A"), 2);
        QVERIFY(form->SaveRaceToDayFile(a));
        const QByteArray before = readAll(dayFile());
        // The entry's recorded size is how a failed save could wrongly leave the cache claiming a
        // state that was never written.
        const quint32 stampedSize = a.fileEntry->fileSize;

        // A full disk: files may not grow beyond what is there now.
        s_race_info b = race(QStringLiteral("B"), 20);
        // The flags start as true so that the checks below prove each save reported failure. They
        // are tested after the block, once the limit is lifted.
        bool savedB = true, savedA = true, savedOwn = true;
        {
            // Ten bytes more than the present day file are allowed. B's twenty records, or two
            // more records for A, need more than that.
            TestSupport::FileGrowthLimit full(before.size() + 10);
            // Without a limit in force the saves would succeed and the test would say nothing
            // about a full disk.
            QVERIFY(full.isSet());
            savedB = form->SaveRaceToDayFile(b);
            a.timeRecords.append(record(3, QStringLiteral("3"), 3000));
            a.timeRecords.append(record(4, QStringLiteral("4"), 4000));
            savedA = form->SaveRaceToDayFile(a);
            savedOwn = form->SaveRaceFile(b);
        }

        QVERIFY(!savedB);
        QVERIFY(!savedA);
        QVERIFY(!savedOwn);
        QVERIFY(!b.fileEntry);
        QCOMPARE(readAll(dayFile()), before);
        QCOMPARE(a.fileEntry->fileSize, stampedSize);
        const RaceListRef list = form->LoadRaceFile(a.fileEntry);
        QCOMPARE(raceIds(list), (QStringList{"A"}));
        // The caller's race has four records by now, but the cache must still show the two that
        // reached the disk.
        QCOMPARE(list->races.at(0)->timeRecords.size(), 2);
        // QFileInfo gives size 0 for a missing file as well as an empty one, so either is
        // accepted, but not a half-written block.
        QCOMPARE(QFileInfo(form->GetRaceFilePath(b, false)).size(), 0);
        // No temporary file is left beside the day file.
        for (const QString &name : QDir(QFileInfo(dayFile()).path()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.startsWith(QLatin1Char('.')), qPrintable(name));

        // With room again both saves go through.
        QVERIFY(form->SaveRaceToDayFile(b));
        QVERIFY(form->SaveRaceToDayFile(a));
        // B is saved first, yet A comes first: its block is already in the file and is replaced in
        // its place.
        QCOMPARE(fileRaceIds(dayFile()), (QStringList{"A", "B"}));
    }

    // The day file gives records 1 and 2 and the checkpoint file record 10. Loading the day file's
    // entry must find the second path by itself and merge to three records.
    void secondFileInsideTheDataFolderMerges()
    {
        // The checkpoint's file of the same race, named in the day file's header.
        const QString folder = QFileInfo(dayFile()).path() + "/";
        const QString second = folder + "checkpoint.kdv";
        TvlmDrovoraFileConsolidatorForm writer;
        auto entry = std::make_shared<s_file_info>();
        entry->folder = folder;
        s_race_info cp = race(QStringLiteral("A"), 0);
        cp.timeRecords = {record(10, QStringLiteral("c"), 100)};
        cp.fileEntry = entry;
        QVERIFY(writer.SaveRaceFile(cp));
        // The save can only produce HV_A.kdv, so the file is renamed at once. This also frees that
        // name for the save of the main file below.
        QVERIFY(QFile::rename(folder + "HV_A.kdv", second));

        // A copy of the entry, so that naming the second file does not alter the one the
        // checkpoint race holds.
        auto named = std::make_shared<s_file_info>(*entry);
        named->secondFilePath = second;
        s_race_info a = race(QStringLiteral("A"), 2);
        a.fileEntry = named;
        QVERIFY(writer.SaveRaceFile(a));
        // QFile::rename does not overwrite, so this works only while no day file exists yet.
        QVERIFY(QFile::rename(folder + "HV_A.kdv", dayFile()));

        auto dayEntry = std::make_shared<s_file_info>();
        dayEntry->filePath = dayFile();
        const RaceListRef list = form->LoadRaceFile(dayEntry);
        QVERIFY(dayEntry->secondFile);
        QCOMPARE(dayEntry->secondFilePath, second);
        QCOMPARE(raceIds(list), (QStringList{"A"}));
        QCOMPARE(list->races.at(0)->timeRecords.size(), 3);
        // The second file's size is recorded on the entry next to its path, apart from the size of
        // the day file.
        QCOMPARE(dayEntry->secondFileSize, quint32(QFileInfo(second).size()));
    }

    void secondFileOutsideTheDataFolderIsIgnored_data()
    {
        QTest::addColumn<QString>("second");
        // The process id keeps the name from meeting a file of another run, which the check that
        // nothing was created depends on.
        QTest::newRow("absolute elsewhere")
            << QDir::tempPath() + "/velmora-second-" + QString::number(QCoreApplication::applicationPid()) + ".kdv";
        // This path begins with the data folder's own text and leaves it through "..", so
        // comparing the start of the string would wrongly let it in.
        QTest::newRow("climbing out") << GetDataRootFolder() + "../outside-" +
                                             QString::number(QCoreApplication::applicationPid()) + ".kdv";
        QTest::newRow("another computer's drive") << "C:\\Users\\x\\HV_A.kdv";
    }
    void secondFileOutsideTheDataFolderIsIgnored()
    {
        QFETCH(QString, second);
        const QString folder = QFileInfo(dayFile()).path() + "/";
        TvlmDrovoraFileConsolidatorForm writer;
        auto entry = std::make_shared<s_file_info>();
        entry->folder = folder;
        entry->secondFilePath = second;
        s_race_info a = race(QStringLiteral("A"), 2);
        a.fileEntry = entry;
        QVERIFY(writer.SaveRaceFile(a));
        QVERIFY(QFile::rename(folder + "HV_A.kdv", dayFile()));

        auto dayEntry = std::make_shared<s_file_info>();
        dayEntry->filePath = dayFile();
        QCOMPARE(raceIds(form->LoadRaceFile(dayEntry)), (QStringList{"A"}));
        QVERIFY(!dayEntry->secondFile);
        // The day file still names the path, but the entry must not keep it, so that later reads
        // through this entry do not go there.
        QVERIFY(dayEntry->secondFilePath.isEmpty());
        QVERIFY(!QFileInfo::exists(second));
    }

    // A second file inside the data folder is accepted even if it does not exist. Neither the load
    // nor the later cache check may create it.
    void missingSecondFileIsNotCreated()
    {
        const QString folder = QFileInfo(dayFile()).path() + "/";
        const QString second = folder + "not-there.kdv";
        TvlmDrovoraFileConsolidatorForm writer;
        auto entry = std::make_shared<s_file_info>();
        entry->folder = folder;
        entry->secondFilePath = second;
        s_race_info a = race(QStringLiteral("A"), 2);
        a.fileEntry = entry;
        QVERIFY(writer.SaveRaceFile(a));
        QVERIFY(QFile::rename(folder + "HV_A.kdv", dayFile()));

        auto dayEntry = std::make_shared<s_file_info>();
        dayEntry->filePath = dayFile();
        QCOMPARE(raceIds(form->LoadRaceFile(dayEntry)), (QStringList{"A"}));
        QVERIFY(dayEntry->secondFile);
        QVERIFY(form->GetCachedRaceList(dayEntry));
        QVERIFY(!QFileInfo::exists(second));
    }

    void reloadReadsTheFirstBlockOfTheRacesFile()
    {
        s_race_info a = race(QStringLiteral("A"), 2);
        QVERIFY(form->SaveRaceToDayFile(a));
        s_race_info b = race(QStringLiteral("B"), 1);
        QVERIFY(form->SaveRaceToDayFile(b));
        s_race_info probe;
        // Without a file entry there is nothing to read from, so the reload fails.
        QVERIFY(!form->ReloadRaceFromItsFile(probe));
        // The entry came from saving B, but it stands for the whole day file, whose first block is
        // A. The reload takes that block, race id included, and does not search for B.
        probe.fileEntry = b.fileEntry;
        QVERIFY(form->ReloadRaceFromItsFile(probe));
        QCOMPARE(probe.raceId, QStringLiteral("A"));
        QCOMPARE(probe.timeRecords.size(), 2);
    }

    void unreadableBlocksSurviveARewrite_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("readable");
        QTest::addColumn<QByteArray>("kept"); // bytes the rewrite must keep as they stand

        const QByteArray a = blockBytes(race(QStringLiteral("A"), 2));
        const QByteArray b = blockBytes(race(QStringLiteral("B"), 2));
        const QByteArray c = blockBytes(race(QStringLiteral("C"), 2));
        // B with another version mark in its header; the block is otherwise whole, end line
        // included.
        QByteArray otherVersion = b;
        otherVersion.replace("HV File Data,Cv1,", "HV File Data,Cv2,");
        // Keeps B's header and records but stops before the end line, so the next header follows
        // directly on its last record.
        const QByteArray noEnd = b.left(b.indexOf("HV File Data End"));
        // The end line takes 19 bytes, so cutting 40 also removes the tail of C's last record.
        const QByteArray cut = c.left(c.size() - 40);

        // The stray byte sits between two whole blocks: the three races must still be read and the
        // byte itself must stay in the file.
        QTest::newRow("NUL after an end line") << a + QByteArray(1, '\0') + b + c << QStringList{"A", "B", "C"}
                                               << QByteArray("\0", 1);
        QTest::newRow("block of another version") << a + otherVersion + c << QStringList{"A", "C"} << otherVersion;
        QTest::newRow("missing end line mid-file") << a + noEnd + c << QStringList{"A", "C"} << noEnd;
        QTest::newRow("truncated last block") << a + b + cut << QStringList{"A", "B"} << cut;
        QTest::newRow("text before the first block") << "garbage\r\n" + a << QStringList{"A"}
                                                      << QByteArray("garbage\r\n");
    }
    void unreadableBlocksSurviveARewrite()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, readable);
        QFETCH(QByteArray, kept);
        writeRaw(dayFile(), file);

        // A new race and a new save of the first one, as the race screen makes them.
        s_race_info d = race(QStringLiteral("D"), 1);
        // D is not in the file, so this save adds a block, while the save of A below replaces one.
        // Damaged bytes have to survive both.
        QVERIFY(form->SaveRaceToDayFile(d));
        s_race_info a = race(QStringLiteral("A"), 3);
        QVERIFY(form->SaveRaceToDayFile(a));

        const QByteArray after = readAll(dayFile());
        QVERIFY(after.contains(kept));
        TvlmDrovoraFileConsolidatorForm reader;
        auto entry = std::make_shared<s_file_info>();
        entry->filePath = dayFile();
        const RaceListRef list = reader.LoadRaceFile(entry);
        // D follows the readable races, since new blocks go to the end even after a damaged one.
        QCOMPARE(raceIds(list), readable + QStringList{"D"});
        // No race swallowed another's lines as records.
        for (const RaceInfoRef &r : list->races)
            QCOMPARE(r->timeRecords.size(), r->raceId == "A" ? 3 : r->raceId == "D" ? 1 : 2);
    }

    // The screen shows race A from its cached day while another writer
    // changes the file; saving A then changes A's block alone, and every
    // other byte stays as the other writer left it.
    void anotherWritersChangesSurviveASave_data()
    {
        QTest::addColumn<QByteArray>("from");
        QTest::addColumn<QByteArray>("to");

        QTest::newRow("a record of B edited, same length") << QByteArray("Runner 2,") << QByteArray("Walker 2,");
        QTest::newRow("a record of B edited, longer") << QByteArray("Runner 2,") << QByteArray("Runner Two Long,");
        // An empty "from" means that the bytes are added after the last block instead of replacing
        // text in B.
        QTest::newRow("a race added after C") << QByteArray() << blockBytes(race(QStringLiteral("T"), 1));
        QTest::newRow("text after C's end line") << QByteArray() << QByteArray("note,\r\n");
    }
    void anotherWritersChangesSurviveASave()
    {
        QFETCH(QByteArray, from);
        QFETCH(QByteArray, to);
        for (const char *id : {"A", "B", "C"}) {
            s_race_info r = race(QLatin1String(id), 2);
            QVERIFY(form->SaveRaceToDayFile(r));
        }
        auto entry = std::make_shared<s_file_info>();
        entry->key = QStringLiteral("12/12/2026");
        entry->filePath = dayFile();
        entry->folder = QFileInfo(dayFile()).path() + "/";
        // Loads the day before the file is changed, so the save further down starts from a cached
        // state that is out of date.
        const RaceListRef shown = form->LoadRaceFile(entry);
        QCOMPARE(raceIds(shown), (QStringList{"A", "B", "C"}));

        // The file just written is made up of whole blocks, so splitting and joining it again
        // loses nothing.
        QList<QByteArray> theirs = blocks(readAll(dayFile()));
        if (from.isEmpty())
            theirs.last() += to;
        else
            theirs[1].replace(from, to);
        QByteArray file;
        for (const QByteArray &b : theirs)
            file += b;
        // Written straight to disk, so the member store has had no notice of the change when A is
        // saved.
        writeRaw(dayFile(), file);

        // A reference to the race inside the cached list, as a screen would edit it, and not a
        // copy.
        s_race_info &a = *shown->races.at(0);
        a.comments = QStringLiteral("checked");
        a.timeRecords.first()->placeOverall = 2;
        QVERIFY(form->SaveRaceToDayFile(a));

        // Built from the other writer's bytes with A's old block exchanged for its new one.
        // Comparing the whole file shows that the edit to B, the added race or the loose text is
        // untouched.
        QByteArray expected = file;
        expected.replace(theirs.first(), blockBytes(a));
        QCOMPARE(readAll(dayFile()), expected);
    }

    void cleanupTestCase()
    {
        delete il;
        il = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
    }
};

VELMORA_TEST_MAIN(TestPackRaceStore)
#include "tst_packracestore.moc"

#include "TestSupport.h"

#include "core/Pc_file.h"
#include "race/RaceRecords.h"
#include "racefiles/BackupSnapshotWriter.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

TriggerRef timeRecord(int n)
{
    auto r = NewTimeRecord();
    r->id = QString::number(n);
    r->athlete = QStringLiteral("Runner ") + r->id;
    r->time = quint32(1000 * n);
    r->lapTime = qint32(1000 * n);
    r->index = quint32(n);
    r->status = QStringLiteral("OK");
    return r;
}

QString headerOf(const QString &comments)
{
    s_race_info race;
    race.raceId = QStringLiteral("R7");
    race.eventName = QStringLiteral("Harbour 5k");
    race.date = QStringLiteral("14/03/2026");
    race.time = QStringLiteral("10:00:00");
    race.comments = comments;
    race.racing = QStringLiteral("Racing");
    race.raceType = 1;
    return TvlmDrovoraFileConsolidatorForm::BuildBlockHeader(race);
}

// The backup as the whole rewrite makes it from the same snapshot.
template <class List> QByteArray wholeBlock(const QString &header, const List &records)
{
    QString text = header;
    for (const auto &r : records)
        text += TvlmDrovoraFileConsolidatorForm::BuildTimeRecordLine(*r);
    text += TvlmDrovoraFileConsolidatorForm::BuildBlockEndLine();
    return ToAnsi(text);
}

quint64 inodeOf(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

QStringList idsIn(const QString &path)
{
    TvlmDrovoraFileConsolidatorForm reader;
    s_race_info race;
    reader.ReadFirstRaceBlock(path, race);
    QStringList ids;
    for (const TriggerRef &r : std::as_const(race.timeRecords))
        ids << r->id;
    return ids;
}

} // namespace

// The backup writer writes what changed since its last write: new records
// after the old ones replace the old end line in place, anything else
// rewrites the file. Either way the file holds, byte for byte, what the
// whole rewrite of the same snapshot gives, and a write cut off anywhere
// leaves every record the file held before.
class TestBackupWriter : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    TriggerList live;
    BackupSnapshotWriter *writer = nullptr;
    QString path;
    quint64 round = 0;

    // A tick of the screen: the copy, the queue, and the write done.
    BackupSnapshotWriter::Records tick(const QString &header)
    {
        const BackupSnapshotWriter::Tag tag{this, 0, ++round};
        BackupSnapshotWriter::Records copies = writer->copyRecords(tag, live);
        writer->queue(tag, path, header, copies);
        writer->waitForIdle();
        for (const BackupSnapshotWriter::Result &result : writer->takeResults(this))
            if (!result.ok)
                return {};
        return copies;
    }

    // A change of the race's records as the screen makes one: through the
    // records' edit, which marks the record for the next tick.
    void change(int n, const std::function<void(s_RFID_trigger_data &)> &write)
    {
        RaceRecords records(live, false);
        records.edit(live[n], write);
    }

  private slots:
    void init()
    {
        writer = new BackupSnapshotWriter;
        path = dir.filePath(QStringLiteral("backup_R7.txt"));
        QFile::remove(path);
        live.clear();
        round = 0;
    }
    void cleanup()
    {
        BackupSnapshotWriter::setUnmarkedChangeHandler({});
        delete writer;
        writer = nullptr;
    }

    void backupEqualsTheWholeRewrite()
    {
        const QString header = headerOf(QString());
        for (int n = 1; n <= 3; ++n)
            live << timeRecord(n);
        BackupSnapshotWriter::Records copies = tick(header);
        QCOMPARE(TestSupport::readFile(path), wholeBlock(header, copies));
        const quint64 first = inodeOf(path);

        // New records only: written in place of the old end line.
        live << timeRecord(4) << timeRecord(5);
        copies = tick(header);
        QCOMPARE(TestSupport::readFile(path), wholeBlock(header, copies));
        QCOMPARE(inodeOf(path), first);

        // A record before the end changed (its place): the file is rewritten.
        change(1, [](s_RFID_trigger_data &r) {
            r.placeOverall = 2;
            r.status = QStringLiteral("DNF");
        });
        copies = tick(header);
        QCOMPARE(TestSupport::readFile(path), wholeBlock(header, copies));

        // The last record changed and one came: rewritten from that record.
        change(4, [](s_RFID_trigger_data &r) { r.lap = 2; });
        live << timeRecord(6);
        copies = tick(header);
        QCOMPARE(TestSupport::readFile(path), wholeBlock(header, copies));

        // Appended again, after the rewrite.
        const quint64 rewritten = inodeOf(path);
        live << timeRecord(7);
        copies = tick(header);
        QCOMPARE(TestSupport::readFile(path), wholeBlock(header, copies));
        QCOMPARE(inodeOf(path), rewritten);

        // The race's header changed.
        const QString commented = headerOf(QStringLiteral("wind, 2 m/s"));
        live << timeRecord(8);
        copies = tick(commented);
        QCOMPARE(TestSupport::readFile(path), wholeBlock(commented, copies));

        // A record deleted.
        live.removeAt(2);
        copies = tick(commented);
        QCOMPARE(TestSupport::readFile(path), wholeBlock(commented, copies));

        // Someone else wrote the file: never appended to.
        QVERIFY(TestSupport::writeFile(path, QByteArray("foreign\r\n")));
        live << timeRecord(9);
        copies = tick(commented);
        QCOMPARE(TestSupport::readFile(path), wholeBlock(commented, copies));

        // Gone: written whole again.
        QVERIFY(QFile::remove(path));
        live << timeRecord(10);
        copies = tick(commented);
        QCOMPARE(TestSupport::readFile(path), wholeBlock(commented, copies));
        QCOMPARE(copies.size(), size_t(9));
    }

    // A race of edits, one tick after each step: after every tick the file
    // holds what the whole rewrite of the same records gives. A step that
    // changes nothing the file's lines hold before its end (a member's
    // latest time, moved by each later time of the member; the marks) is
    // written in place of the end line; any change to a line already on
    // disk replaces the file whole, never overwriting it in place, so that
    // a write cut off cannot tear a line that was there before.
    // Records inserted, removed or moved mark the order, as the race's
    // records do; one added at the end needs no mark.
    // Steps are separated by ';', edits within a step by ','; after '|' the
    // way the step is written: p (in place) or w (replaced whole).
    void editSequencesMatchTheWholeRewrite_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::newRow("gate times move the latest times before them")
            << "add 3|w; latest 0,latest 1,add 1|p; latest 0,latest 2,latest 3,add 2|p";
        QTest::newRow("marks and rows the file does not hold") << "add 4|w; mark 1,row 2,add 1|p; mark 4|p";
        QTest::newRow("retime in the middle") << "add 5|w; retime 2|w; latest 1,add 1|p";
        QTest::newRow("placed again") << "add 4|w; place 1,add 1|w; add 1|p";
        QTest::newRow("delete") << "add 5|w; del 1|w; add 2|p; del 5|w";
        QTest::newRow("insert in the middle") << "add 4|w; ins 2|w; latest 2,add 1|p";
        QTest::newRow("upload marks") << "add 3|w; sent 0|w; uploaded 2|w; add 1|p";
        QTest::newRow("status of the last record") << "add 3|w; status 2|w; add 1|p";
        QTest::newRow("status moved by an insert") << "add 4|w; status 3,ins 1|w; retime 4,add 1|w; add 1|p";
        QTest::newRow("places of the whole race") << "add 5|w; recount 0|w; latest 2,add 1|p; recount 0,del 0|w";
        QTest::newRow("hand-made write to the file") << "add 3|w; foreign,add 1|w; latest 0,add 1|p";
        QTest::newRow("hand-made write of the same length") << "add 3|w; samelength,latest 1,add 1|w; add 1|p";
        QTest::newRow("moved to the front") << "add 5|w; move 3|w; add 1|p; move 5,add 2|w";
        QTest::newRow("inserted, removed, moved and added in one tick")
            << "add 6|w; ins 2,del 4,move 3,add 2|w; latest 1,add 1|p";
        QTest::newRow("the first and the last stay, the middle moves") << "add 6|w; swap 2|w; add 1|p";
        QTest::newRow("the list read again") << "add 4|w; reread 0,add 1|p; add 1|p";
        // Races of several runs of copies: a run the last write held too
        // keeps its lines, the others are looked into.
        const auto runs = [](QString steps) {
            const int k = int(BackupSnapshotWriter::Records::kRun);
            for (int m : {3, 2, 1})
                steps.replace(QStringLiteral("%1K").arg(m), QString::number(m * k));
            return steps.replace(QLatin1Char('K'), QString::number(k));
        };
        QTest::newRow("runs shared while times come")
            << runs("add 3K|w; add 1|p; latest 0|p; latest K+5,add 1|p; add K|p; latest 3K|p");
        QTest::newRow("a run begun and filled") << runs("add K|w; add 1|p; add K-2|p; add 1|p; add 1|p");
        QTest::newRow("runs copied with the same lines")
            << runs("add 3K|w; touch K+3,add 1|p; touch 0,touch 3K,add 1|p; reread 0|p; add 1|p");
        QTest::newRow("a line changed beside shared runs")
            << runs("add 3K|w; status K|w; add 1|p; status K-1|w; status 2K-1,add 1|w; status 3K,add 1|w; add 1|p");
        QTest::newRow("the list cut into a run")
            << runs("add 3K|w; cut 2K+1|w; add 1|p; cut 2K|w; add 1|p; cut K-1|w; add K+2|p; cut 0|w; add 2|p");
        QTest::newRow("written by another program between appends, several runs")
            << runs("add 3K|w; foreign,add 1|w; add 1|p; samelength,latest K|w; add 1|p");
    }
    void editSequencesMatchTheWholeRewrite()
    {
        QFETCH(QString, steps);
        const QString header = headerOf(QString());
        int next = 1;
        for (const QString &step : steps.split(QLatin1Char(';'))) {
            const QStringList parts = step.trimmed().split(QLatin1Char('|'));
            QCOMPARE(parts.size(), 2);
            const quint64 before = inodeOf(path);
            for (const QString &edit : parts[0].split(QLatin1Char(','))) {
                const QStringList words = edit.trimmed().split(QLatin1Char(' '));
                const QString &what = words[0];
                int n = 0;
                for (const QString &term : words.value(1).split(QLatin1Char('+')))
                    n += term.split(QLatin1Char('-')).first().toInt() - term.section(QLatin1Char('-'), 1).toInt();
                QVERIFY2(what == "add" || what == "foreign" || what == "samelength" || what == "cut" || n < live.size(),
                         qPrintable(edit));
                if (what == "add") {
                    for (int i = 0; i < n; ++i)
                        live << timeRecord(next++);
                } else if (what == "ins") {
                    live.insert(n, timeRecord(next++));
                    RecordChangeMarks::markOrder();
                } else if (what == "del") {
                    live.removeAt(n);
                    RecordChangeMarks::markOrder();
                } else if (what == "move") {
                    live.move(n, 0);
                    RecordChangeMarks::markOrder();
                } else if (what == "swap") {
                    live.swapItemsAt(n, n + 1);
                    RecordChangeMarks::markOrder();
                } else if (what == "cut") {
                    live.resize(n);
                    RecordChangeMarks::markOrder();
                } else if (what == "touch") {
                    // A marked change of what the line does not hold: a new
                    // copy of the same line.
                    change(n, [](s_RFID_trigger_data &r) { r.latestTime += 1500; });
                } else if (what == "reread") {
                    // Records of the same lines, read again from a file.
                    for (TriggerRef &r : live)
                        r = std::make_shared<s_RFID_trigger_data>(*r);
                    RecordChangeMarks::markOrder();
                } else if (what == "latest") {
                    live[n]->latestTime += 1500;
                } else if (what == "mark") {
                    live[n]->pbMark = 1;
                    live[n]->recordMark = 2;
                } else if (what == "row") {
                    live[n]->row += 10;
                } else if (what == "retime") {
                    change(n, [](s_RFID_trigger_data &r) { r.time += 1000; });
                } else if (what == "place") {
                    change(n, [](s_RFID_trigger_data &r) { r.placeOverall += 1; });
                } else if (what == "sent") {
                    change(n, [](s_RFID_trigger_data &r) { r.sent = 1; });
                } else if (what == "uploaded") {
                    change(n, [](s_RFID_trigger_data &r) { r.uploaded = 1; });
                } else if (what == "status") {
                    change(n, [](s_RFID_trigger_data &r) { r.status = QStringLiteral("DNF"); });
                } else if (what == "recount") {
                    // A whole-race change marks every record at once.
                    RecordChangeMarks::markAll();
                    for (const TriggerRef &r : std::as_const(live))
                        r->placeOverall = quint16(live.size() - live.indexOf(r));
                } else if (what == "foreign") {
                    QVERIFY(TestSupport::writeFile(path, QByteArray("foreign\r\n")));
                } else if (what == "samelength") {
                    // Another program put its own bytes over the file's,
                    // keeping its size, at another moment (set, as the clock
                    // may not have moved since the writer's write).
                    QByteArray bytes = TestSupport::readFile(path);
                    bytes.replace("Runner", "Walker");
                    QVERIFY(TestSupport::writeFile(path, bytes));
                    QFile file(path);
                    QVERIFY(file.open(QIODevice::ReadWrite));
                    QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60),
                                             QFileDevice::FileModificationTime));
                } else {
                    QFAIL(qPrintable(QStringLiteral("unknown edit ") + edit));
                }
            }
            const BackupSnapshotWriter::Records copies = tick(header);
            QCOMPARE(copies.size(), size_t(live.size()));
            QVERIFY2(TestSupport::readFile(path) == wholeBlock(header, copies), qPrintable(step));
            QVERIFY2(TestSupport::readFile(path) == wholeBlock(header, live), qPrintable(step));
            const bool inPlace = parts[1].trimmed() == QLatin1String("p");
            QVERIFY2((inodeOf(path) == before) == inPlace, qPrintable(step));
        }
    }

    // One file written by two writers in turn (the race handed from one
    // screen or slot to another, or another race of the same file): each
    // write is judged against what the file holds, whoever wrote it, never
    // against the writer's own last copy. Each writer: 'a' or 'b', a list of
    // its own or the same list as the other's, and the records it adds
    // before its write; after '|' how the file is written.
    void twoWritersOfOneFileMatchTheWholeRewrite_data()
    {
        QTest::addColumn<bool>("oneList");
        QTest::addColumn<QString>("steps");
        const QString k = QString::number(BackupSnapshotWriter::Records::kRun);
        QTest::newRow("one race handed over")
            << true << QStringLiteral("a %1|w; b 1|p; a 1|p; a 0|p; b 0|p; b %1|p; a 1|p").arg(k);
        QTest::newRow("two races of one file")
            << false << QStringLiteral("a %1|w; b 5|w; a 0|w; a 1|p; b 0|w; b 3|p; a 0|w").arg(k);
        QTest::newRow("two races of one file, the longer second")
            << false << QStringLiteral("a 3|w; b %1|w; a %1|w; b 0|w; a 0|w").arg(k);
    }
    void twoWritersOfOneFileMatchTheWholeRewrite()
    {
        QFETCH(bool, oneList);
        QFETCH(QString, steps);
        const QString header = headerOf(QString());
        TriggerList theirs;
        TriggerList &b = oneList ? live : theirs;
        int next = 1;
        quint64 bRound = 0;
        for (const QString &step : steps.split(QLatin1Char(';'))) {
            const QStringList parts = step.trimmed().split(QLatin1Char('|'));
            const QStringList words = parts.value(0).split(QLatin1Char(' '));
            QCOMPARE(words.size(), 2);
            const bool first = words[0] == QLatin1String("a");
            TriggerList &list = first ? live : b;
            for (int i = words[1].toInt(); i > 0; --i)
                list << timeRecord(next++);
            const quint64 before = inodeOf(path);
            const BackupSnapshotWriter::Tag tag =
                first ? BackupSnapshotWriter::Tag{this, 0, ++round} : BackupSnapshotWriter::Tag{&dir, 1, ++bRound};
            const BackupSnapshotWriter::Records copies = writer->copyRecords(tag, list);
            writer->queue(tag, path, header, copies);
            writer->waitForIdle();
            for (const BackupSnapshotWriter::Result &result : writer->takeResults(tag.owner))
                QVERIFY(result.ok);
            QVERIFY2(TestSupport::readFile(path) == wholeBlock(header, list), qPrintable(step));
            QVERIFY2((inodeOf(path) == before) == (parts.value(1) == QLatin1String("p")), qPrintable(step));
        }
    }

    // Two slots' files written in turn, each its own: appends to one never
    // take the other's lines or end.
    void twoSlotsKeepTheirOwnFiles()
    {
        const QString header = headerOf(QString());
        TriggerList other;
        const QString otherPath = dir.filePath(QStringLiteral("backup_R8.txt"));
        QFile::remove(otherPath);
        const int k = int(BackupSnapshotWriter::Records::kRun);
        int next = 1;
        for (int add : {k + 3, 1, k - 4, 2, 0, 1}) {
            for (TriggerList *list : {&live, &other}) {
                for (int i = 0; i < add; ++i)
                    *list << timeRecord(list == &live ? next++ : 5000 + next++);
                const BackupSnapshotWriter::Tag tag{this, list == &live ? 0 : 1, ++round};
                writer->queue(tag, list == &live ? path : otherPath, header, writer->copyRecords(tag, *list));
            }
            writer->waitForIdle();
            for (const BackupSnapshotWriter::Result &result : writer->takeResults(this))
                QVERIFY(result.ok);
            QCOMPARE(TestSupport::readFile(path), wholeBlock(header, live));
            QCOMPARE(TestSupport::readFile(otherPath), wholeBlock(header, other));
        }
    }

    // Whatever field of a line changes in a record before the last, the
    // file gets it: the writer judges a record by its whole line.
    void everyFieldOfTheLineReachesTheFile_data()
    {
        QTest::addColumn<int>("field");
        for (int f = 0; f < 36; ++f)
            QTest::newRow(qPrintable(QString::number(f))) << f;
    }
    void everyFieldOfTheLineReachesTheFile()
    {
        QFETCH(int, field);
        const QString header = headerOf(QString());
        for (int n = 1; n <= 3; ++n)
            live << timeRecord(n);
        tick(header);
        const QByteArray before = TestSupport::readFile(path);
        const QString text = QStringLiteral("changed");
        change(1, [&](s_RFID_trigger_data &r) {
            switch (field) {
            case 0:
                r.id = text;
                break;
            case 1:
                r.athlete = text;
                break;
            case 2:
                r.age = text;
                break;
            case 3:
                r.gender = text;
                break;
            case 4:
                r.course = text;
                break;
            case 5:
                r.category = text;
                break;
            case 6:
                r.placeActual = 9;
                break;
            case 7:
                r.waveNo = 9;
                break;
            case 8:
                r.lap = 9;
                break;
            case 9:
                r.lapTime = 9;
                break;
            case 10:
                r.waveTime = 9;
                break;
            case 11:
                r.time = 9;
                break;
            case 12:
                r.sourceText = text;
                break;
            case 13:
                r.source = 9;
                break;
            case 14:
                r.type = 9;
                break;
            case 15:
                r.rfid = text;
                break;
            case 16:
                r.rfidUploaded = 1;
                break;
            case 17:
                r.sent = 1;
                break;
            case 18:
                r.status = text;
                break;
            case 19:
                r.lane = 9;
                break;
            case 20:
                r.club = text;
                break;
            case 21:
                r.index = 9;
                break;
            case 22:
                r.event = text;
                break;
            case 23:
                r.uploaded = 1;
                break;
            case 24:
                r.guid = text;
                break;
            case 25:
                r.placeCategory = 9;
                break;
            case 26:
                r.placeGender = 9;
                break;
            case 27:
                r.placeOverall = 9;
                break;
            case 28:
                r.placeOutright = 9;
                break;
            case 29:
                r.placeFinalCourse = 9;
                break;
            case 30:
                r.placeFinalCategory = 9;
                break;
            case 31:
                r.beams = 9;
                break;
            case 32:
                r.msDigits = 1;
                break;
            case 33:
                r.agecheck = text;
                break;
            case 34:
                r.spareText = text;
                break;
            case 35:
                r.tripTime = 9;
                break;
            }
        });
        const s_RFID_trigger_data &r = *live[1];
        live << timeRecord(4);
        const BackupSnapshotWriter::Records copies = tick(header);
        const QByteArray after = TestSupport::readFile(path);
        QVERIFY(after != before);
        QCOMPARE(after, wholeBlock(header, copies));
        QVERIFY(after.contains(ToAnsi(TvlmDrovoraFileConsolidatorForm::BuildTimeRecordLine(r))));
    }

    // Each slot reads the marks on its own: a slot's tick that reads a mark
    // of another slot's record (and ignores it) leaves it for that slot,
    // also when the record is written again after that tick.
    void everySlotGetsTheMarksOfItsRecords_data()
    {
        QTest::addColumn<bool>("writtenAgain");
        QTest::newRow("written once") << false;
        QTest::newRow("written again after the other slot's tick") << true;
    }
    void everySlotGetsTheMarksOfItsRecords()
    {
        QFETCH(bool, writtenAgain);
        const QString header = headerOf(QString());
        TriggerList other;
        for (int n = 1; n <= 3; ++n) {
            live << timeRecord(n);
            other << timeRecord(100 + n);
        }
        const QString otherPath = dir.filePath(QStringLiteral("backup_R8.txt"));
        QFile::remove(otherPath);
        const auto tickOther = [&] {
            const BackupSnapshotWriter::Tag tag{this, 1, ++round};
            writer->queue(tag, otherPath, header, writer->copyRecords(tag, other));
            writer->waitForIdle();
        };
        tick(header);
        tickOther();
        change(1, [](s_RFID_trigger_data &r) { r.status = QStringLiteral("DNF"); });
        tickOther();
        if (writtenAgain)
            change(1, [](s_RFID_trigger_data &r) { r.placeOverall = 4; });
        tick(header);
        QCOMPARE(TestSupport::readFile(path), wholeBlock(header, live));
        QCOMPARE(TestSupport::readFile(otherPath), wholeBlock(header, other));
        writer->takeResults(this);
    }

    // A line changed by a path that forgot its mark still reaches the file:
    // each tick compares kSweepRecords of the other records with their
    // copies, so that every record is looked at within sweepCalls ticks. A
    // debug build reports the missing mark, naming what changed.
    void unmarkedChangeReachesTheFileWithinTheSweep_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("at");
        QTest::addColumn<bool>("timesComing"); // a record added before each tick
        QTest::newRow("first of 3") << 3 << 0 << false;
        QTest::newRow("middle of 100") << 100 << 57 << false;
        QTest::newRow("last but one of 100, times coming") << 100 << 98 << true;
        QTest::newRow("first of 1000, times coming") << 1000 << 0 << true;
        QTest::newRow("last of 3000") << 3000 << 2999 << false;
    }
    void unmarkedChangeReachesTheFileWithinTheSweep()
    {
        QFETCH(int, count);
        QFETCH(int, at);
        QFETCH(bool, timesComing);
        QStringList reported;
        BackupSnapshotWriter::setUnmarkedChangeHandler([&](const QString &what) { reported << what; });
        const QString header = headerOf(QString());
        for (int n = 1; n <= count; ++n)
            live << timeRecord(n);
        tick(header);
        live[at]->status = QStringLiteral("DQ"); // written without a mark
        live[at]->placeOverall = 7;
        QVERIFY(TestSupport::readFile(path) != wholeBlock(header, live));
        int ticks = 0;
        int next = count + 1;
        bool inFile = false;
        const int bound = int(BackupSnapshotWriter::sweepCalls(size_t(count)));
        while (!inFile && ticks < bound) {
            if (timesComing)
                live << timeRecord(next++);
            tick(header);
            ++ticks;
            inFile = TestSupport::readFile(path) == wholeBlock(header, live);
        }
        QVERIFY2(inFile, qPrintable(QStringLiteral("not in the file after %1 ticks").arg(ticks)));
#ifndef QT_NO_DEBUG
        QVERIFY(!reported.isEmpty());
        QVERIFY2(reported.first().contains(QLatin1String("\"DQ\"")), qPrintable(reported.first()));
#endif
        // Once in, it stays: the next ticks change nothing more.
        reported.clear();
        live << timeRecord(next++);
        tick(header);
        QCOMPARE(TestSupport::readFile(path), wholeBlock(header, live));
        QVERIFY2(reported.isEmpty(), qPrintable(reported.join(QLatin1Char('\n'))));
    }

    // Records moved by a path that forgot the order mark still reach the
    // file in their new order: a move of the first or the last record at
    // the next tick, one between them within sweepCalls ticks (each tick
    // compares the places of kSweepRecords records). A debug build reports
    // the missing mark of a move between them.
    void unmarkedMoveReachesTheFileWithinTheSweep_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("timesComing");
        QTest::newRow("swapped in the middle of 10") << 10 << 4 << 5 << false;
        QTest::newRow("moved near the end of 3000, times coming") << 3000 << 100 << 2990 << true;
        QTest::newRow("moved within the end of 3000, times coming") << 3000 << 2900 << 2950 << true;
        QTest::newRow("the last but one to the front of 3000") << 3000 << 2998 << 0 << false;
        QTest::newRow("the last record moved to the front, times coming") << 50 << 49 << 0 << true;
    }
    void unmarkedMoveReachesTheFileWithinTheSweep()
    {
        QFETCH(int, count);
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(bool, timesComing);
        QStringList reported;
        BackupSnapshotWriter::setUnmarkedChangeHandler([&](const QString &what) { reported << what; });
        const QString header = headerOf(QString());
        for (int n = 1; n <= count; ++n)
            live << timeRecord(n);
        tick(header);
        live.move(from, to); // without a mark
        QVERIFY(TestSupport::readFile(path) != wholeBlock(header, live));
        int ticks = 0;
        int next = count + 1;
        bool inFile = false;
        const bool endsStay = from != 0 && to != 0 && from != count - 1 && to != count - 1;
        const int bound = endsStay ? int(BackupSnapshotWriter::sweepCalls(size_t(count))) : 1;
        while (!inFile && ticks < bound) {
            if (timesComing)
                live << timeRecord(next++);
            tick(header);
            ++ticks;
            inFile = TestSupport::readFile(path) == wholeBlock(header, live);
        }
        QVERIFY2(inFile, qPrintable(QStringLiteral("not in the file after %1 ticks").arg(ticks)));
#ifndef QT_NO_DEBUG
        QCOMPARE(!reported.isEmpty(), endsStay);
        if (endsStay)
            QVERIFY2(reported.first().contains(QLatin1String("order mark")), qPrintable(reported.first()));
#endif
        reported.clear();
        live << timeRecord(next++);
        tick(header);
        QCOMPARE(TestSupport::readFile(path), wholeBlock(header, live));
        QVERIFY2(reported.isEmpty(), qPrintable(reported.join(QLatin1Char('\n'))));
    }

    // A process killed while new records go in leaves what the file had
    // before (every record a unit was answered for) and at most some of the
    // new ones whole: the file is cut at every byte of the new tail.
    void appendCutAnywhereKeepsTheRecordsBefore()
    {
        const QString header = headerOf(QString());
        for (int n = 1; n <= 4; ++n)
            live << timeRecord(n);
        tick(header);
        const QByteArray before = TestSupport::readFile(path);
        for (int n = 5; n <= 7; ++n)
            live << timeRecord(n);
        tick(header);
        const QByteArray after = TestSupport::readFile(path);
        const qsizetype kept = before.size() - ToAnsi(TvlmDrovoraFileConsolidatorForm::BuildBlockEndLine()).size();
        QVERIFY(after.startsWith(before.left(kept)));

        const QString cutPath = dir.filePath(QStringLiteral("cut.txt"));
        const QStringList all{"1", "2", "3", "4", "5", "6", "7"};
        for (qsizetype cut = kept; cut <= after.size(); ++cut) {
            QVERIFY(TestSupport::writeFile(cutPath, after.left(cut)));
            const QStringList ids = idsIn(cutPath);
            QVERIFY2(ids.size() >= 4 && ids == all.mid(0, ids.size()),
                     qPrintable(QStringLiteral("cut at %1: %2").arg(cut).arg(ids.join(QLatin1Char(' ')))));
        }
        QCOMPARE(idsIn(path), all);
    }
};

VELMORA_TEST_MAIN(TestBackupWriter)
#include "tst_backupwriter.moc"

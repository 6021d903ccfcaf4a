#include "TestSupport.h"

#include "core/Pc_file.h"
#include "racefiles/BackupSnapshotWriter.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"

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
QByteArray wholeBlock(const QString &header, const BackupSnapshotWriter::Records &records)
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
        live[1]->placeOverall = 2;
        live[1]->status = QStringLiteral("DNF");
        copies = tick(header);
        QCOMPARE(TestSupport::readFile(path), wholeBlock(header, copies));

        // The last record changed and one came: rewritten from that record.
        live[4]->lap = 2;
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

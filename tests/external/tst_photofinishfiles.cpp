// The photo-finish result file readers: hand-written .hw7, .lif and .qaq
// files, damaged lines among good ones, the keep-members flag and the
// refusal of a file the open gated race file already holds.

#include "TestSupport.h"

#include "core/Registry.h"
#include "external/PhotoFinishFiles.h"
#include "platform/DialogGateway.h"
#include "racescreen/CSVGated.h"
#include "radio/vlmSharedRace.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// The same string is later compared with the path stored in the record, so the readers must keep
// the path as it was given.
QString fixture(const QString &name)
{
    return qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/tests/external/fixtures/") + name;
}

// The data tables carry these values as int, which is why each row casts them.
enum Reader { Hw7, Lif, Quantum };

// Gives the three readers one call, so that a single test body can serve all formats. A value
// other than Hw7 or Lif goes to the Quantum reader.
bool readWith(int reader, s_csv_gated &record, const QString &path, bool keep)
{
    switch (reader) {
    case Hw7:
        return ReadHw7File(record, path, keep);
    case Lif:
        return ReadLifFile(record, path, keep);
    default:
        return ReadQuantumFile(record, path, keep);
    }
}

// "lane:time:place:name:club:status" of every lane line that has a lane.
QStringList lanesOf(const s_csv_gated &record)
{
    QStringList out;
    // Goes by line position, so the result is in lane order whatever order the file had. The time
    // has colons of its own, as in "4:00:00:10.00:1:John Smith:NZL:OK", so the text is meant for
    // comparing and not for splitting again.
    for (int lane = 1; lane <= 21; ++lane) {
        const s_csv_gated_row &l = record.line[GATED_HEAD_LINE + lane];
        if (l[GATED_LANE].isEmpty())
            continue;
        out << QStringList{l[GATED_LANE], l[GATED_TIME], l[GATED_PLACE], l[GATED_NAME], l[GATED_CLUB], l[GATED_STATUS]}
                   .join(QLatin1Char(':'));
    }
    return out;
}

} // namespace

// The readers look up earlier imports in the race file published as hvGatedFile, so m_store is an
// input to each read as well as a fixture. A test hands a reader a file and a record, then checks
// the returned flag, the record's cells and the messages that DialogGateway noted.
class TestPhotoFinishFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    TTRegForm *m_settings = nullptr;
    TvlmSharedRaceForm *m_shared = nullptr;
    // Holds the races against which a new import is checked. Most rows run with it empty; the test
    // for a second import fills it.
    ThvGatedFile *m_store = nullptr;

  private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_settings = new TTRegForm;
        TRegForm = m_settings;
        m_shared = new TvlmSharedRaceForm;
        m_store = new ThvGatedFile;
        hvGatedFile = m_store;
    }
    // Takes things down in the reverse order of their creation. Each global is cleared before its
    // object is deleted, so no destructor that looks at it finds a dead object.
    void cleanupTestCase()
    {
        hvGatedFile = nullptr;
        delete m_store;
        delete m_shared;
        TRegForm = nullptr;
        delete m_settings;
    }
    void init()
    {
        // Runs before each data row. A race left over from an earlier row could make a reader
        // refuse its file. The list and its count are separate members, so both are reset.
        m_store->races.clear();
        m_store->raceCount = 0;
        DialogGateway::clearAnswers();
        // The tests check the number of shown texts, so texts from an earlier row must not be
        // counted.
        DialogGateway::clearShownTexts();
    }

    void readsTheFile_data()
    {
        QTest::addColumn<int>("reader");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("raceId");
        QTest::addColumn<QStringList>("lanes");
        // Lane 22, a time and a lane that are no numbers and a negative time
        // are skipped; the quoted name keeps its comma; 9.995 rounds up.
        QTest::newRow("hw7") << int(Hw7) << "heat.hw7" << false << true << "12-301   - 100m Boys"
                             << QStringList{"2:00:00:10.12:2:Jane Doe, Jr:AUS:OK", "4:00:00:10.00:1:John Smith:NZL:OK"};
        // With keep set, name, club and status stay as they were in the record, which here means
        // empty. Lane, time and place are still written.
        QTest::newRow("hw7 keeping members") << int(Hw7) << "heat.hw7" << true << true << "12-301   - 100m Boys"
                                             << QStringList{"2:00:00:10.12:2:::", "4:00:00:10.00:1:::"};
        // A file without a usable lane gives false, and the race name stays empty.
        QTest::newRow("hw7 header only") << int(Hw7) << "header.hw7" << false << false << "" << QStringList{};
        // The place stands in for a missing lane; an empty time is 0 and
        // ranks last; lane 25 is skipped; places are ranked by time.
        QTest::newRow("lif") << int(Lif) << "final.lif" << false << true << "200m Final"
                             << QStringList{"3:00:00:24.71:1:::OK", "4:00:00:25.33:2:::OK", "5:00:00:00.00:4:::OK",
                                            "6:01:02:03.45:3:::OK"};
        // Gives the same lanes as the row above: the status is written in spite of keep, and names
        // and clubs are empty either way.
        QTest::newRow("lif keeping members") << int(Lif) << "final.lif" << true << true << "200m Final"
                                             << QStringList{"3:00:00:24.71:1:::OK", "4:00:00:25.33:2:::OK",
                                                            "5:00:00:00.00:4:::OK", "6:01:02:03.45:3:::OK"};
        // Times from column N + 1 = 4; a zero, an empty and a bad time skip their lane.
        QTest::newRow("qaq") << int(Quantum) << "race5.qaq" << false << true << "Race5-A2"
                             << QStringList{"1:00:00:12.35:2:::OK", "5:00:00:11.20:1:::OK"};
        // Gives false like the header-only .hw7 file, but here the race name from the header is
        // already in the record.
        QTest::newRow("qaq without a time column")
            << int(Quantum) << "nocolumn.qaq" << false << false << "Race5-A2" << QStringList{};
    }
    void readsTheFile()
    {
        QFETCH(int, reader);
        QFETCH(QString, file);
        QFETCH(bool, keep);
        QFETCH(bool, result);
        QFETCH(QString, raceId);
        QFETCH(QStringList, lanes);
        // Not initialised here on purpose of the check below: the reader itself has to write the
        // "HVGR" mark, also when it returns false.
        s_csv_gated record;
        QCOMPARE(readWith(reader, record, fixture(file), keep), result);
        QCOMPARE(record.line[0][0], QStringLiteral("HVGR"));
        QCOMPARE(record.line[1][1], raceId);
        QCOMPARE(record.line[5][1], fixture(file));
        QCOMPARE(lanesOf(record), lanes);
        // The race date is the day the result file was last changed, not today. It is worked out
        // from the fixture because that day depends on when the file was put on the disk.
        const QString date = QFileInfo(fixture(file)).lastModified().date().toString(QStringLiteral("dd/MM/yyyy"));
        QCOMPARE(record.line[2][1], result ? date : QString());
        // This cell is filled exactly when the read succeeds, as is the date above.
        QCOMPARE(record.line[3][1].isEmpty(), !result);
    }

    void aSecondImportOfTheSameFileIsRefused_data()
    {
        QTest::addColumn<int>("reader");
        QTest::addColumn<QString>("file");
        // Where the result file stands; the race file keeps its path without
        // commas and in the narrow character set, and still knows it again.
        QTest::addColumn<QString>("place");
        QTest::newRow("hw7") << int(Hw7) << "heat.hw7"
                             << "heat.hw7";
        QTest::newRow("lif") << int(Lif) << "final.lif"
                             << "final.lif";
        QTest::newRow("qaq") << int(Quantum) << "race5.qaq"
                             << "race5.qaq";
        QTest::newRow("comma in the name") << int(Lif) << "final.lif"
                                           << "copy, of final.lif";
        // The letter U+0105 has no place in a narrow Latin-1 set, so the path read back from the
        // race file differs from the real one and the match has to allow for that.
        QTest::newRow("folder outside the narrow set") << int(Hw7) << "heat.hw7"
                                                       << "w\u0105tch/heat.hw7";
        QTest::newRow("both") << int(Quantum) << "race5.qaq"
                              << "w\u0105tch, 2/race5.qaq";
    }
    void aSecondImportOfTheSameFileIsRefused()
    {
        QFETCH(int, reader);
        QFETCH(QString, file);
        QFETCH(QString, place);
        // Each row has a folder named after its tag, so rows that use the same fixture do not
        // meet. The place may hold a folder of its own, hence mkpath on the parent of the full
        // path.
        const QString source = m_dir.filePath(QStringLiteral("%1/").arg(QTest::currentDataTag()) + place);
        QDir().mkpath(QFileInfo(source).path());
        // QFile::copy does not overwrite an existing target and would fail.
        QFile::remove(source);
        QVERIFY(QFile::copy(fixture(file), source));
        // A copy in another folder is another source and still reads.
        const QString copy = m_dir.filePath(QStringLiteral("copy-") + file);
        // Rows with the same fixture share this copy, so one from an earlier row may be there
        // already.
        QFile::remove(copy);
        QVERIFY(QFile::copy(fixture(file), copy));
        const QString raceFile = m_dir.filePath(QStringLiteral("HV_Import_%1.kdc").arg(QTest::currentDataTag()));
        s_csv_gated first;
        // Accepted, because init() has left the open race file empty.
        QVERIFY(readWith(reader, first, source, false));
        // Refused while the race is only in memory, and after it was stored.
        s_csv_gated again;
        QVERIFY(m_store->AppendRaceToFile(first, raceFile));
        // Puts the record into memory as it was read, with its path still complete. LoadRaceFile
        // below replaces it with what the disk kept, so the two refusals test the full and the
        // reduced path.
        m_store->races = {first};
        m_store->raceCount = 1;
        QVERIFY(!readWith(reader, again, source, false));
        QVERIFY(m_store->LoadRaceFile(raceFile));
        QCOMPARE(m_store->raceCount, 1);

        // The marker shows whether a refused read touches the record. Neither the race name nor
        // the path cell may change, and the refusal shows no message.
        ThvGatedFile::InitRaceRecord(again);
        again.line[1][1] = QStringLiteral("untouched");
        QVERIFY(!readWith(reader, again, source, false));
        QCOMPARE(again.line[1][1], QStringLiteral("untouched"));
        QVERIFY(again.line[5][1].isEmpty());
        QVERIFY(DialogGateway::shownTexts().isEmpty());

        s_csv_gated other;
        // The race file still holds the first import here. The copy has the same content under
        // another path and is accepted, so the path decides and not the content.
        QVERIFY(readWith(reader, other, copy, false));
        QCOMPARE(lanesOf(other), lanesOf(first));
    }

    // A file far larger than any race is refused before it is read; lines
    // passed over are told in one log line, however many they are.
    void aHugeOrHostileFileCostsLittle_data()
    {
        QTest::addColumn<int>("reader");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("log");
        // 50000 lines of 26 bytes make 1.3 million bytes of well-formed rows, so the size alone is
        // the ground for refusal.
        QTest::newRow("hw7 too large") << int(Hw7) << QByteArray("12-,3,1,100m,-,m/s,OFFICIAL\r\n")
                                       << QByteArray("1,0,2,Doe,Jane,AUS,10.12\r\n") << 50000 << true << QString();
        // 80000 lines of 14 bytes make 1.12 million bytes.
        QTest::newRow("qaq too large") << int(Quantum) << QByteArray("5,A,3,2\r\n") << QByteArray("1,a,b,12.345\r\n")
                                       << 80000 << true << QString();
        QTest::newRow("lif of bad lanes")
            << int(Lif) << QByteArray(",,,200m Final\r\n") << QByteArray("1,,99,,,,0:24.71\r\n") << 3000 << false
            << QStringLiteral(": 3000 lines skipped, the first is line 2");
    }
    void aHugeOrHostileFileCostsLittle()
    {
        QFETCH(int, reader);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, line);
        QFETCH(int, lines);
        QFETCH(bool, refused);
        QFETCH(QString, log);
        // Queued before the read because the message would come up during it. The .lif row shows
        // no message and leaves the answer unused.
        DialogGateway::addAnswer(QStringLiteral("Could not load file"), QStringLiteral("OK"));
        const QString path = m_dir.filePath(QStringLiteral("hostile-%1").arg(QTest::currentDataTag()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(header + line.repeated(lines));
        // Closing flushes the buffered bytes, so the reader sees the file at its full size.
        f.close();

        // A message handler is a plain function pointer, so the lambda cannot capture a local; a
        // static can be used without capture. It outlives the row and is therefore cleared each
        // time.
        static QStringList warnings;
        warnings.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &c, const QString &m) {
                // Messages of other categories are swallowed while the handler is in place, so
                // they cannot upset the count.
                if (QByteArray(c.category).startsWith("velmora.external"))
                    warnings << m;
            });
        s_csv_gated record;
        ThvGatedFile::InitRaceRecord(record);
        record.line[1][1] = QStringLiteral("untouched");
        const bool read = readWith(reader, record, path, false);
        // Put back before the checks, since a failing QVERIFY or QCOMPARE leaves the function at
        // once and the handler would stay installed.
        qInstallMessageHandler(previous);

        // Both kinds of file give false: one is refused unread, the other has no lane left after
        // its lines are skipped.
        QVERIFY(!read);
        QCOMPARE(DialogGateway::shownTexts().size(), refused ? 1 : 0);
        if (refused) {
            QCOMPARE(record.line[1][1], QStringLiteral("untouched"));
            QVERIFY(DialogGateway::shownTexts().first().startsWith(QStringLiteral("Could not load file\n\n") + path));
            QVERIFY(warnings.isEmpty());
        } else {
            // One warning for 3000 bad lines, made of the path and the summary.
            QCOMPARE(warnings.size(), 1);
            QCOMPARE(warnings.first(), path + log);
        }
    }

    void anUnreadableFileIsReportedAndChangesNothing()
    {
        DialogGateway::addAnswer(QStringLiteral("Could not load file"), QStringLiteral("OK"));
        const QString path = m_dir.filePath(QStringLiteral("binary.hw7"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The length is given because the text has a zero byte in it; without it the array would
        // end after "1,2". The 8 bytes include the zero and the line end.
        f.write(QByteArray("1,2\0,3\r\n", 8));
        f.close();
        s_csv_gated record;
        ThvGatedFile::InitRaceRecord(record);
        record.line[1][1] = QStringLiteral("untouched");
        QVERIFY(!ReadHw7File(record, path, false));
        QCOMPARE(record.line[1][1], QStringLiteral("untouched"));
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        // The text goes on after the path and a blank line; that rest is left unchecked.
        QVERIFY(DialogGateway::shownTexts().first().startsWith(QStringLiteral("Could not load file\n\n") + path +
                                                               QStringLiteral("\n\n")));
    }
};

VELMORA_TEST_MAIN(TestPhotoFinishFiles)
#include "tst_photofinishfiles.moc"

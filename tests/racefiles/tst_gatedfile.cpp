// The gated race record: bytes written, the reader's rules, the file check,
// the box-time repair, places and the small text helpers.

#include "TestSupport.h"

#include "racescreen/CSVGated.h"
#include "radio/vlmSharedRace.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using TestSupport::writeFile;
using TestSupport::readFile;

using Lane = std::array<QString, 4>; // time, status, age, gender

// Starts from the empty template and fills in only the race ID, the date and the given lanes. Lane
// numbers start at 1, and lane 1 sits directly below the head line; lanes beyond the list stay as
// the template left them.
s_csv_gated raceWith(const QString &id, const QList<Lane> &lanes = {})
{
    s_csv_gated r;
    ThvGatedFile::InitRaceRecord(r);
    r.line[1][1] = id;
    r.line[2][1] = QStringLiteral("16/05/2019");
    for (int i = 0; i < lanes.size(); ++i) {
        s_csv_gated_row &row = r.line[GATED_HEAD_LINE + 1 + i];
        row[GATED_LANE] = QString::number(i + 1);
        row[GATED_TIME] = lanes.at(i)[0];
        row[GATED_STATUS] = lanes.at(i)[1];
        row[GATED_AGE] = lanes.at(i)[2];
        row[GATED_GENDER] = lanes.at(i)[3];
    }
    return r;
}

// Splitting at the line feed leaves the carriage return in place, and the line feed is put back,
// so joined() restores the same bytes when they end in a line end. The empty piece after the final
// line end is dropped, otherwise a record would count 31 lines.
QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QList<QByteArray> lines = bytes.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray &l : lines)
        l += '\n';
    return lines;
}

QByteArray joined(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l;
    return out;
}

// Lanes count from 1; lane 0 would be the head line itself.
QString laneField(const s_csv_gated &r, int lane, int field)
{
    return r.line[GATED_HEAD_LINE + lane][field];
}

} // namespace

// Most tests here build a record with raceWith, turn it into bytes with GatedRecordBytes, damage
// or change those bytes where needed, and pass them to load. Place, repair and summary tests skip
// the file and work on the record directly.
class TestGatedFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Owned by the class: load replaces it, and cleanup deletes it after each test function or
    // data row. It must be null when not in use, because load deletes whatever it finds here.
    ThvGatedFile *m_store = nullptr;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Loads bytes as a race file into a fresh store.
    QList<s_csv_gated> load(const QByteArray &bytes)
    {
        const QString file = path(QStringLiteral("Gated/16-05-2019/reader.kdc"));
        // The dated folder does not exist in a new temporary directory, so it is made before the
        // file is written.
        QDir().mkpath(QFileInfo(file).path());
        writeFile(file, bytes);
        delete m_store;
        m_store = new ThvGatedFile;
        m_store->LoadRaceFile(file);
        // The list is returned by value, so a result a test holds stays valid when the next load
        // deletes this store.
        return m_store->races;
    }

  private slots:
    void cleanup()
    {
        delete m_store;
        m_store = nullptr;
    }

    void templateBytes()
    {
        s_csv_gated r;
        ThvGatedFile::InitRaceRecord(r);
        const QList<QByteArray> lines = linesOf(GatedRecordBytes(r));
        // 30 lines are 8 lines of race data, the head line and 21 lanes. A line has 14 fields,
        // then a field holding one space, and ends with a comma before the line end.
        QCOMPARE(lines.size(), 30);
        QCOMPARE(lines.at(0), QByteArray("HVGR,Cv2,,,,,,,,,,,,, ,\r\n"));
        QCOMPARE(lines.at(1), QByteArray("Race ID:,,,,,,,,,,,,,, ,\r\n"));
        QCOMPARE(lines.at(4), QByteArray("Race Type:,,Race Type Number:,,Trigger Type:,,Division:,,,,,,,, ,\r\n"));
        QCOMPARE(lines.at(6), QByteArray("Age,,Gender,,Event,,Comments,,,,,,,, ,\r\n"));
        QCOMPARE(lines.at(7), QByteArray("Age Lookup,,Gender Lookup,,,,,,,,,,,, ,\r\n"));
        QCOMPARE(
            lines.at(8),
            QByteArray("Lane,Time,Place,Athlete,Status,Name,Age,Gender,Extras,AG Place,Club,Time2,Time3,GUID, ,\r\n"));
        QCOMPARE(lines.at(29), QByteArray(",,,,,,,,,,,,,, ,\r\n"));
    }

    // Written and read back: all 30 lines as written, lanes 20 and 21 of the
    // readers included; a comma or line end typed into a text cannot shift fields.
    void writeAndReadBack()
    {
        s_csv_gated r = raceWith(QStringLiteral("Race-012 - 05-11-19 - 10-30G"),
                                 {{"00:00:12.34", "OK", "12", "F"}, {"00:00:13.01", "DNF", "13", "M"}});
        for (int lane : {20, 21}) {
            s_csv_gated_row &row = r.line[GATED_HEAD_LINE + lane];
            row[GATED_LANE] = QString::number(lane);
            row[GATED_TIME] = QStringLiteral("00:00:1%1.00").arg(lane - 10);
            row[GATED_PLACE] = QString::number(lane - 17);
            row[GATED_STATUS] = QStringLiteral("OK");
        }
        // The comma is dropped, and the carriage return and the line feed each become a space,
        // which is why two spaces stand before "late" in the text read back.
        r.line[6][7] = QStringLiteral("windy, wet\r\nlate start");
        r.line[GATED_HEAD_LINE + 1][GATED_NAME] = QStringLiteral("Lee, Ann \u00e9");
        r.line[GATED_HEAD_LINE + 1][GATED_EXTRAS] = QStringLiteral("PU");
        r.line[0][2] = QStringLiteral("Locked");
        const QList<s_csv_gated> back = load(GatedRecordBytes(r) + GatedRecordBytes(raceWith("Race-013")));
        QCOMPARE(back.size(), 2);
        const s_csv_gated &a = back.at(0);
        for (int l = 0; l < GATED_LINE_COUNT; ++l) {
            for (int f = 0; f < GATED_FIELD_COUNT; ++f) {
                QString expected = r.line[l][f];
                if (l == 4 && f == 3)
                    expected = QStringLiteral("1"); // round numbers are given at every load
                // The expected text goes through the same cleaning as the writer's output, so
                // fields without commas or line ends must come back unchanged.
                QCOMPARE(a.line[l][f], CleanGatedFieldText(expected));
            }
        }
        QCOMPARE(a.line[6][7], QStringLiteral("windy wet  late start"));
        QCOMPARE(laneField(a, 1, GATED_NAME), QStringLiteral("Lee Ann \u00e9"));
        QCOMPARE(laneField(a, 1, GATED_STATUS), QStringLiteral("OK"));
        QCOMPARE(back.at(1).line[1][1], QStringLiteral("Race-013"));
    }

    void reader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("ids");

        const QByteArray a = GatedRecordBytes(raceWith("A"));
        const QByteArray b = GatedRecordBytes(raceWith("B"));
        QList<QByteArray> aLines = linesOf(a);

        // The Xv2 line has the right tag but an unknown version, so it is skipped like the junk
        // line and does not start a record.
        QTest::newRow("lines before and between records")
            << ("junk,line\r\n\r\n" + a + "HVGR,Xv2,\r\n" + b) << QStringList{"A", "B"};
        QList<QByteArray> longTag = aLines;
        // HVGRX and Cv2x are longer than the real tag and version but begin with them, and the
        // record is still accepted.
        longTag[0] = "HVGRX,Cv2x,,,,,,,,,,,,, ,\r\n";
        QTest::newRow("tag and version compared shortened") << joined(longTag) << QStringList{"A"};
        QTest::newRow("single-race backup")
            << GatedRecordBytes(raceWith("S")).replace("Cv2", "Sv2") << QStringList{"S"};
        QTest::newRow("last record without its 30th line") << (b + joined(aLines.mid(0, 29))) << QStringList{"B", "A"};
        // Where the thirtieth line of A should be, the reader meets the header of B. It must close
        // A there and still use that line as the start of B; taking it as A's last lane would lose
        // B.
        QTest::newRow("record without its 30th line before another")
            << (joined(aLines.mid(0, 29)) + b) << QStringList{"A", "B"};
        // With 20 lines the record ends among the lanes and is dropped, unlike the one with 29
        // lines, where only the last lane is absent.
        QTest::newRow("record cut short") << (b + joined(aLines.mid(0, 20))) << QStringList{"B"};
        QList<QByteArray> noPlace = aLines;
        // The misspelt head stops the reading altogether: the good record B that follows is not
        // found, so B is expected once and not twice.
        noPlace[8].replace("Place", "Plaec");
        QTest::newRow("no Place head ends the reading") << (b + joined(noPlace) + b) << QStringList{"B"};
        QTest::newRow("empty file") << QByteArray() << QStringList{};
    }
    void reader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, ids);
        QStringList got;
        for (const s_csv_gated &r : load(bytes))
            got << r.line[1][1];
        QCOMPARE(got, ids);
    }

    // A record that cannot be read is kept, with all after it, when the races
    // before it are saved.
    void unreadableTailSurvivesSave()
    {
        QList<QByteArray> bad = linesOf(GatedRecordBytes(raceWith("Bad")));
        bad[8].replace("Place", "Plaec");
        // The tail holds a broken record and a sound one after it. Since reading stops at the
        // broken one, neither is in races, and a save that wrote only races would lose both.
        const QByteArray tail = joined(bad) + GatedRecordBytes(raceWith("After"));
        load(GatedRecordBytes(raceWith("Good")) + tail);
        QCOMPARE(m_store->raceCount, 1);
        m_store->races[0].line[6][7] = QStringLiteral("edited");
        QVERIFY(m_store->SaveFile());
        const QByteArray saved = readFile(m_store->filePath);
        // The tail must come back byte for byte at the end of the file, while the edit to the
        // comment in the race before it is saved as well.
        QVERIFY(saved.endsWith(tail));
        QVERIFY(saved.contains("Comments,edited,"));
    }

    void oldLayoutAndStatusRule()
    {
        s_csv_gated r = raceWith("Old");
        // "Extras" in the Status column marks the old layout. The loader then exchanges fields 4
        // and 8 in the head and the lanes, before it looks at the statuses.
        r.line[GATED_HEAD_LINE][GATED_STATUS] = QStringLiteral("Extras");
        r.line[GATED_HEAD_LINE][GATED_EXTRAS].clear();
        // The parameters are named by position because in the old layout field 4 holds the extras
        // and field 8 the status, the reverse of what the constants say.
        auto lane = [&](int n, const char *time, const char *field4, const char *field8) {
            r.line[GATED_HEAD_LINE + n][GATED_TIME] = QLatin1String(time);
            r.line[GATED_HEAD_LINE + n][GATED_STATUS] = QLatin1String(field4);
            r.line[GATED_HEAD_LINE + n][GATED_EXTRAS] = QLatin1String(field8);
        };
        lane(1, "00:00:12.34", "PU", "");   // old: extras in 4, no status
        lane(2, "00:00:12.50", "", "Late"); // unknown status
        lane(3, "00:00:12.60", "", "dnf");  // known, other case
        lane(4, "", "", "DNF");             // no time
        const QList<s_csv_gated> back = load(GatedRecordBytes(r));
        QCOMPARE(back.size(), 1);
        const s_csv_gated &o = back.at(0);
        QCOMPARE(o.line[GATED_HEAD_LINE][GATED_STATUS], QStringLiteral("Status"));
        QCOMPARE(o.line[GATED_HEAD_LINE][GATED_EXTRAS], QStringLiteral("Extras"));
        // Lane 1 has a time but no status after the exchange, so it becomes OK. Lane 2 becomes OK
        // because Late is not a known status, while dnf in lane 3 is recognised in any case and
        // keeps its spelling.
        QCOMPARE(laneField(o, 1, GATED_STATUS), QStringLiteral("OK"));
        QCOMPARE(laneField(o, 1, GATED_EXTRAS), QStringLiteral("PU"));
        QCOMPARE(laneField(o, 2, GATED_STATUS), QStringLiteral("OK"));
        QCOMPARE(laneField(o, 3, GATED_STATUS), QStringLiteral("dnf"));
        // Without a time the status is left alone: lane 4 keeps DNF, and the unused lane 5 stays
        // empty and does not become OK.
        QCOMPARE(laneField(o, 4, GATED_STATUS), QStringLiteral("DNF"));
        QCOMPARE(laneField(o, 5, GATED_STATUS), QString());

        // Both heads empty is the old layout too; "Status" in place is not.
        s_csv_gated n = raceWith("New", {{"00:00:12.34", "DSQ", "", ""}});
        // The same lane is loaded twice. Under a proper Status head DSQ stays where it is; with
        // both heads cleared the fields are exchanged, so DSQ ends up in Extras and E in Status,
        // where it is replaced by OK.
        n.line[GATED_HEAD_LINE + 1][GATED_EXTRAS] = QStringLiteral("E");
        QCOMPARE(laneField(load(GatedRecordBytes(n)).at(0), 1, GATED_STATUS), QStringLiteral("DSQ"));
        n.line[GATED_HEAD_LINE][GATED_STATUS].clear();
        n.line[GATED_HEAD_LINE][GATED_EXTRAS].clear();
        const s_csv_gated swapped = load(GatedRecordBytes(n)).at(0);
        QCOMPARE(laneField(swapped, 1, GATED_STATUS), QStringLiteral("OK")); // "E" is no status
        QCOMPARE(laneField(swapped, 1, GATED_EXTRAS), QStringLiteral("DSQ"));
    }

    void fileCheck_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("gated");
        QTest::newRow("several Cv2") << GatedRecordBytes(raceWith("A")) + GatedRecordBytes(raceWith("B")) << true;
        QTest::newRow("one Sv2") << GatedRecordBytes(raceWith("A")).replace("Cv2", "Sv2") << true;
        QTest::newRow("empty") << QByteArray() << false;
        // One line has the right tag with another version, the other the right version with
        // another tag. Tag and version must match on the same line.
        QTest::newRow("other version") << QByteArray("HVGR,Cv1,\r\nHVNGR,Cv2,\r\n") << false;
        // The header need not be the first line; here it is the third.
        QTest::newRow("late header") << QByteArray("x\r\ny\r\nHVGR,Sv2,\r\n") << true;
    }
    void fileCheck()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, gated);
        const QString file = path(QStringLiteral("check.kdc"));
        writeFile(file, bytes);
        QCOMPARE(ThvGatedFile::IsGatedRaceFile(file), gated);
        // A path that does not exist answers false, like a file of another kind.
        QVERIFY(!ThvGatedFile::IsGatedRaceFile(path(QStringLiteral("missing/none.kdc"))));
    }

    void singleRaceFile()
    {
        ThvGatedFile store;
        // A record without a race ID is not written at all, and its version mark stays Cv2.
        s_csv_gated r = raceWith(QString());
        const QString file = path(QStringLiteral("Backup/HV_Gated_x.kdc"));
        store.WriteSingleRaceFile(r, file);
        QVERIFY(!QFile::exists(file));
        QCOMPARE(r.line[0][1], QStringLiteral("Cv2"));

        r.line[1][1] = QStringLiteral("Race-007 - 16-05-19 - 10-30G");
        // The Backup folder is not made by the test, so the lines read back also show that the
        // store creates it.
        store.WriteSingleRaceFile(r, file);
        QCOMPARE(r.line[0][1], QStringLiteral("Sv2"));
        const QList<QByteArray> lines = linesOf(readFile(file));
        QCOMPARE(lines.size(), 30);
        QVERIFY(lines.at(0).startsWith("HVGR,Sv2,"));
        QVERIFY(store.file.OpenAppend(path(QStringLiteral("after.kdc"))));
        // Writing a single-race file leaves Sv2 in the caller's record. WriteRaceRecord sets it
        // back to Cv2, so a record that was backed up can still go into a file of several races.
        QVERIFY(store.WriteRaceRecord(r));
        store.file.Close();
        QCOMPARE(r.line[0][1], QStringLiteral("Cv2"));
        QVERIFY(!store.WriteRaceRecord(r)); // no file open
    }

    void backupName_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("name");
        // The long ID is cut to Race-012, leaving out the date and time.
        QTest::newRow("long id") << "Race-012 - 05-11-19 - 10-30G"
                                 << "HV_Gated_Race-012.kdc";
        QTest::newRow("short id") << "R-001"
                                  << "HV_Gated_R-001.kdc";
        // Slashes and the colon become underscores, so the name cannot point into another folder;
        // the dots are kept.
        QTest::newRow("unsafe id") << "../a/b:c"
                                   << "HV_Gated_.._a_b_c.kdc";
    }
    void backupName()
    {
        QFETCH(QString, id);
        QFETCH(QString, name);
        QCOMPARE(GatedBackupFileName(raceWith(id)), name);
    }

    void repairBoxTimes_data()
    {
        QTest::addColumn<QStringList>("times");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QStringList>("expected");
        // A fraction of 100 hundredths is a whole second, so 12.100 becomes 13.00. The repair
        // needs two things: the screen has been shown, and at least one time in the race has the
        // normal two-digit fraction.
        QTest::newRow("repaired once shown") << QStringList{"00:00:12.34", "00:00:12.100", "00:00:13.01"} << true
                                             << QStringList{"00:00:12.34", "00:00:13.00", "00:00:13.01"};
        QTest::newRow("kept before the screen was shown")
            << QStringList{"00:00:12.34", "00:00:12.100"} << false << QStringList{"00:00:12.34", "00:00:12.100"};
        // 59:59.100 carries through seconds and minutes into the hour. The plain 00:00:10.00 is
        // there to meet the condition of a normal time in the race.
        QTest::newRow("carried into minutes and hours")
            << QStringList{"00:59:59.100", "00:00:59.100", "00:00:10.00"} << true
            << QStringList{"01:00:00.00", "00:01:00.00", "00:00:10.00"};
        // With no normal time beside them, long fractions are left as they are, whether there are
        // two or just one as in the next row.
        QTest::newRow("only long times") << QStringList{"00:00:12.100", "00:00:13.100"} << true
                                         << QStringList{"00:00:12.100", "00:00:13.100"};
        QTest::newRow("one box time alone") << QStringList{"00:00:12.100"} << true << QStringList{"00:00:12.100"};
        // Only a fraction of exactly 100 is repaired; 101 stays, although the race has a normal
        // time and the screen was shown.
        QTest::newRow("other fraction") << QStringList{"00:00:12.34", "00:00:12.101"} << true
                                        << QStringList{"00:00:12.34", "00:00:12.101"};
    }
    void repairBoxTimes()
    {
        QFETCH(QStringList, times);
        QFETCH(bool, shown);
        QFETCH(QStringList, expected);
        ThvGatedFile store;
        // The flag is set directly, so the condition can be tested without opening a window.
        store.screenShown = shown;
        QList<Lane> lanes;
        for (const QString &t : times)
            lanes.append({t, "OK", "", ""});
        s_csv_gated r = raceWith("R", lanes);
        store.RepairBoxTimes(r);
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(laneField(r, i + 1, GATED_TIME), expected.at(i));
    }

    void places_data()
    {
        QTest::addColumn<QList<Lane>>("lanes");
        QTest::addColumn<QStringList>("places");
        QTest::addColumn<QStringList>("agPlaces");
        // Two lanes at 12.34 share place 1, and the next gets 3, not 2. The DNF lane has the
        // fastest time but gets 0 and does not push the others down.
        QTest::newRow("ties share, DNF is 0") << QList<Lane>{{"00:00:12.34", "OK", "12", "F"},
                                                             {"00:00:12.34", "OK", "12", "F"},
                                                             {"00:00:12.50", "OK", "12", "F"},
                                                             {"00:00:11.00", "DNF", "12", "F"}}
                                              << QStringList{"1", "1", "3", "0"} << QStringList{"1", "1", "3", "0"};
        // A lane without a time gets an empty place, and one with a time but not exactly OK gets
        // 0. The comparison is case-sensitive: "ok" earns no place here, although the loader
        // accepts dnf as a status.
        QTest::newRow("no time, other status, lower case")
            << QList<Lane>{{"", "OK", "12", "F"}, {"00:00:12.00", "DSQ", "12", "F"}, {"00:00:12.10", "ok", "", ""}}
            << QStringList{"", "0", "0"} << QStringList{"", "0", "0"};
        // The AG place counts only lanes with the same age and gender: 12.00 and 12.50 are first
        // and second of 12 F, while the 13 F and 12 M lanes are each first in a group of one.
        QTest::newRow("AG places by age and gender")
            << QList<Lane>{{"00:00:12.00", "OK", "12", "F"},
                           {"00:00:12.50", "OK", "12", "F"},
                           {"00:00:13.00", "OK", "13", "F"},
                           {"00:00:11.00", "OK", "12", "M"}}
            << QStringList{"2", "3", "4", "1"} << QStringList{"1", "2", "1", "1"};
        // Both age and gender are needed for a group. Lacking either gives AG place 0, but the
        // overall place is still given.
        QTest::newRow("no age or gender: AG 0")
            << QList<Lane>{{"00:00:12.00", "OK", "", "F"}, {"00:00:11.00", "OK", "12", ""}} << QStringList{"2", "1"}
            << QStringList{"0", "0"};
        // A zero time is not treated as the fastest: 12.00 and 13.00 take places 1 and 2, and the
        // zero time follows as 3.
        QTest::newRow("zero time comes last") << QList<Lane>{{"00:00:00.00", "OK", "12", "F"},
                                                             {"00:00:12.00", "OK", "12", "F"},
                                                             {"00:00:13.00", "OK", "12", "F"}}
                                              << QStringList{"3", "1", "2"} << QStringList{"3", "1", "2"};
        // 12.100 counts as 13.00 and so falls behind 12.99. Compared as a decimal fraction, .100
        // would wrongly come first.
        QTest::newRow("box time counts as the next second")
            << QList<Lane>{{"00:00:12.100", "OK", "", ""}, {"00:00:12.99", "OK", "", ""}} << QStringList{"2", "1"}
            << QStringList{"0", "0"};
    }
    void places()
    {
        QFETCH(QList<Lane>, lanes);
        QFETCH(QStringList, places);
        QFETCH(QStringList, agPlaces);
        s_csv_gated r = raceWith("P", lanes);
        // Lane 19 has no time, so the old text must be cleared; otherwise a place from an earlier
        // calculation would remain in a lane that is no longer used.
        r.line[GATED_HEAD_LINE + 19][GATED_PLACE] = QStringLiteral("x"); // an unused lane is emptied
        ThvGatedFile::CalculatePlaces(&r);
        for (int i = 0; i < places.size(); ++i) {
            QCOMPARE(laneField(r, i + 1, GATED_PLACE), places.at(i));
            QCOMPARE(laneField(r, i + 1, GATED_AG_PLACE), agPlaces.at(i));
        }
        QCOMPARE(laneField(r, 19, GATED_PLACE), QString());
        // A null record is accepted and does nothing; the test only has to get past this call.
        ThvGatedFile::CalculatePlaces(nullptr);
    }

    void summaries()
    {
        // The range runs from the lowest to the highest age, compared as numbers: as text, "9"
        // would sort after "12".
        QCOMPARE(
            ThvGatedFile::RaceAgeText(raceWith("S", {{"", "", "9", "M"}, {"", "", "12", "F"}, {"", "", "10", ""}})),
            QStringLiteral("9-12"));
        // When lowest and highest are equal, a single age is shown and not a range.
        QCOMPARE(ThvGatedFile::RaceAgeText(raceWith("S", {{"", "", "10", "M"}, {"", "", "10", "M"}})),
                 QStringLiteral("10"));
        // Open and U12 are not plain numbers, so they are ignored and no age text remains.
        QCOMPARE(ThvGatedFile::RaceAgeText(raceWith("S", {{"", "", "Open", "M"}, {"", "", "U12", "M"}})), QString());
        // The spellings are reduced to a gender before they are compared: Boys with F gives Mixed,
        // while M with Male counts as one gender.
        QCOMPARE(ThvGatedFile::RaceGenderText(raceWith("S", {{"", "", "", "Boys"}, {"", "", "", "F"}})),
                 QStringLiteral("Mixed"));
        QCOMPARE(ThvGatedFile::RaceGenderText(raceWith("S", {{"", "", "", "M"}, {"", "", "", "Male"}})),
                 QStringLiteral("Male"));
    }

    void slashDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("converted");
        // Only the lengths of dd/MM/yy and dd/MM/yyyy are accepted, 8 and 10 characters. The short
        // year gets 20 in front, so 19 becomes 2019.
        QTest::newRow("two-digit year") << "05/11/19"
                                        << "05-11-2019";
        QTest::newRow("four-digit year") << "05/11/2019"
                                         << "05-11-2019";
        // 5/11/2019 is nine characters long, so the separators are not where they are expected.
        // The result is an empty text, not a corrected date.
        QTest::newRow("one-digit day") << "5/11/2019"
                                       << "";
        QTest::newRow("hyphens") << "05-11-2019"
                                 << "";
        // The length is right, but both separators have to be slashes.
        QTest::newRow("mixed") << "05/11-2019"
                               << "";
        QTest::newRow("short") << "05/11"
                               << "";
        QTest::newRow("nine long") << "05/11/201"
                                   << "";
    }
    void slashDate()
    {
        QFETCH(QString, text);
        QFETCH(QString, converted);
        QCOMPARE(TvlmSharedRaceForm::ConvertSlashDate(text), converted);
    }

    void roundNames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("normalised");
        // The part from the underscore on is dropped and the capitals are corrected, but only when
        // the part before it is a known round name. Relay_1 therefore stays whole.
        QTest::newRow("heat_2") << "heat_2"
                                << "Heat";
        QTest::newRow("FINAL") << "FINAL"
                               << "Final";
        QTest::newRow("Semi_B") << "Semi_B"
                                << "Semi";
        QTest::newRow("semi") << "semi"
                              << "Semi";
        QTest::newRow("Relay_1") << "Relay_1"
                                 << "Relay_1";
        // The name has to match in full; beginning with Heat is not enough.
        QTest::newRow("Heats") << "Heats"
                               << "Heats";
        QTest::newRow("empty") << ""
                               << "";
    }
    void roundNames()
    {
        QFETCH(QString, text);
        QFETCH(QString, normalised);
        QCOMPARE(NormaliseRoundName(text), normalised);
    }

    void placeholders()
    {
        QVERIFY(IsPlaceholderName(QString()));
        QVERIFY(IsPlaceholderName(QStringLiteral("Unknown")));
        QVERIFY(IsPlaceholderName(QStringLiteral("Name?")));
        // The comparison is exact: lower-case unknown and a single space count as real names,
        // while an empty text is a placeholder.
        QVERIFY(!IsPlaceholderName(QStringLiteral("unknown")));
        QVERIFY(!IsPlaceholderName(QStringLiteral(" ")));
    }
};

// As Q_OBJECT is used in a .cpp, the moc output is included below, after the class it describes.
VELMORA_TEST_MAIN(TestGatedFile)
#include "tst_gatedfile.moc"

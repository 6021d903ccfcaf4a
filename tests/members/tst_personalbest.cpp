/*
 * Exercises the personal-best store against a small catalogue of three events and three members:
 * which of two results is better, whether a result is a new or equalled best, and how the table is
 * merged, saved and reloaded. Test data comes in either as downloaded rows or as files written
 * line by line, and is read back through the store's lookups or as raw bytes on disk. The
 * registry, web, member and personal-best objects are globals built once in initTestCase, in an
 * order that matters, while the clock, options and dialog answers are reset before each test.
 * Files outlive a store object, so tests replace the store to prove that a value came from disk
 * and not from memory.
 */
#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "web/vlmWeb.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>

namespace {

// Catalogue entries this test owns.
constexpr int SprintIndex = 1; // lower is better, "ss.ss"
constexpr int JumpIndex = 2;   // higher is better, "m.cm"
constexpr int OddIndex = 3;    // neither direction
const QString Sprint = QStringLiteral("Test Sprint 100");
const QString Jump = QStringLiteral("Test Long Jump");
const QString Odd = QStringLiteral("Test Odd Event");
const QString Home = QStringLiteral("{home-ground}");
const QString Away = QStringLiteral("{away-ground}");
// The lookups treat this guid and an empty location guid as the same place, so an entry stored
// without a location is found by it.
const QString ZeroGuid = QStringLiteral("00000000-0000-0000-0000-000000000000");

// The file name tests rely on this date: its folder is spelt day first, 05-03-2019.
const QDate Day1(2019, 3, 5);

// One downloaded row: memberID, memberGuid, eventName, resultValue,
// unitofmeasure, locationGuid, locationName.
using Row = QStringList;

// Turns rows into the seven parallel columns the store takes, where position n in each column
// belongs to row n. The tests count on a download replacing today's entries, not adding to them,
// and on it saving both the current and the dated copy.
void Download(const QList<Row> &rows)
{
    // A row with fewer than seven fields gives empty strings for the rest, because value() is
    // bounds-checked, so the columns stay equally long.
    QStringList columns[7];
    for (const Row &row : rows)
        for (int c = 0; c < 7; ++c)
            columns[c].append(row.value(c));
    vlmPersonalBestForm->SetPBsFromWeb(columns[0], columns[1], columns[2], columns[3], columns[4], columns[5],
                                       columns[6]);
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same
// here. Tests that care check for existence or content as well.
QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes a pb_list.dat from record texts in the stored line form.
void WritePBFileLines(const QString &path, const QByteArray &tag, const QList<QByteArray> &records)
{
    // A failed check in this helper returns from the helper only. The test is marked as failed,
    // but its caller carries on with whatever was written.
    clFile file;
    QVERIFY(file.OpenCreate(path));
    QVERIFY(file.WriteString(tag + "\r\n"));
    for (const QByteArray &record : records) {
        // The line end is added after encoding, so it stays readable as a separator between the
        // encoded records.
        const QByteArray line = TvlmMemberDataForm::EncodeDataLine(record) + "\r\n";
        QVERIFY(file.WriteBytes(line.constData(), line.size()));
    }
    // The checksum covers what was written before it, so it has to come last. It adds one byte,
    // which makes a file with only the tag \"p2\" 4 + 1 = 5 bytes long.
    QVERIFY(file.AppendChecksum());
    QVERIFY(file.Close());
}

} // namespace

// Each test sets up the table it needs by a download or a file, because the store and its files
// are shared by the whole class and keep what an earlier test left.
class TestPersonalBest : public QObject
{
    Q_OBJECT

    void setEvent(int index, const QString &name, const QString &uom, quint8 direction)
    {
        // The entry is read first and written back whole, so the fields not set here keep the
        // values the catalogue gave them.
        s_event_entry entry = TRegForm->GetEvent(index);
        entry.name = name;
        entry.uom = uom;
        // 1 means lower is better, 2 means higher is better, and 0 leaves the event without a
        // direction, so no result can beat another.
        entry.record_type = direction;
        TRegForm->SetEvent(index, entry);
    }

    // An empty gender is allowed and matters: a first result of such a member is not counted as a
    // personal best.
    void addMember(const QString &guid, const QString &number, const QString &age, const QString &gender)
    {
        auto member = std::make_shared<s_member_data>();
        member->guid = guid;
        member->membershipnumber = number;
        member->firstname = QStringLiteral("Test");
        member->surname = number;
        member->athlete = QStringLiteral("Test ") + number;
        member->agegroup = age;
        member->gender = gender;
        vlmMemberDataForm->AddMember(member);
    }

    // The options are passed on as text, since the store compares the text itself: \"true\" turns
    // equalPB on, but \"True\" does not.
    void setOptions(const QString &equalPB, const QString &excludePb)
    {
        vlmWebForm->CentreOptions.equalPB = equalPB;
        vlmWebForm->CentreOptions.excludePb = excludePb;
    }

    // Drops the tables held in memory but leaves the files alone, so the next load has to read
    // from disk. Pointers obtained earlier from GetEventPBs belong to the deleted store and must
    // not be used after this call.
    void freshStore()
    {
        delete vlmPersonalBestForm;
        vlmPersonalBestForm = new TvlmPersonalBestForm;
    }

  private slots:
    void initTestCase()
    {
        // The clock is fixed before anything else, because the store keeps a table for each day
        // and names its dated files by the day.
        PlatformClock::setNow(QDateTime(Day1, QTime(10, 0)));
        // The registry has to exist before the events are set, and the centre's name and season
        // are part of the folder the current copy is kept in.
        TRegForm = new TTRegForm;
        TRegForm->SetCentreName(QStringLiteral("North"));
        TRegForm->SetCentreSeason(QStringLiteral("2019"));
        setEvent(SprintIndex, Sprint, QStringLiteral("ss.ss"), 1);
        setEvent(JumpIndex, Jump, QStringLiteral("m.cm"), 2);
        setEvent(OddIndex, Odd, QStringLiteral("ss.ss"), 0);
        // Checks that the name leads back to the index the tests use. Stored lines carry the index
        // while downloads and lookups carry the name, so the two must agree.
        QCOMPARE(TvlmWebForm::FindEventCatalogueIndex(Sprint), SprintIndex);
        vlmWebForm = new TvlmWebForm;
        vlmMemberDataForm = new TvlmMemberDataForm;
        addMember(QStringLiteral("G-ANN"), QStringLiteral("101"), QStringLiteral("12"), QStringLiteral("F"));
        addMember(QStringLiteral("G-BEN"), QStringLiteral("102"), QStringLiteral("14"), QStringLiteral("M"));
        addMember(QStringLiteral("G-NOGENDER"), QStringLiteral("103"), QStringLiteral("9"), QString());
        vlmPersonalBestForm = new TvlmPersonalBestForm;
    }

    // Qt Test calls this before every test function and every data row. Tests that move the clock
    // to another day therefore don't affect the next one.
    void init()
    {
        PlatformClock::setNow(QDateTime(Day1, QTime(10, 0)));
        setOptions(QString(), QString());
        // A copy that cannot be read tells the user.
        DialogGateway::clearAnswers();
        DialogGateway::addAnswer(QStringLiteral("was not loaded"), QStringLiteral("OK"));
    }

    // The column \"better\" holds the exact text expected back, not just which side wins, so a tie
    // shows whose spelling is kept.
    void betterResult_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("formatA");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("formatB");
        QTest::addColumn<QString>("better");
        QTest::addColumn<bool>("equal");
        QTest::newRow("lower wins") << SprintIndex << "12.34"
                                    << "ss.ss"
                                    << "12.50"
                                    << "ss.ss"
                                    << "12.34" << false;
        QTest::newRow("lower loses") << SprintIndex << "12.60"
                                     << "ss.ss"
                                     << "12.50"
                                     << "ss.ss"
                                     << "12.50" << false;
        // Both texts read as 12.5, so they are equal, and B's spelling \"12.50\" is the one
        // returned.
        QTest::newRow("tie keeps B") << SprintIndex << "12.5"
                                     << "ss.ss"
                                     << "12.50"
                                     << "ss.ss"
                                     << "12.50" << true;
        // 1:02.30 is 62.30 seconds, which loses to 61.00. Compared as text or by the first number
        // alone, the 1 would have won.
        QTest::newRow("formats compared by value") << SprintIndex << "1:02.30"
                                                   << "m.ss.ss"
                                                   << "61.00"
                                                   << "ss.ss"
                                                   << "61.00" << false;
        QTest::newRow("higher wins") << JumpIndex << "5.12"
                                     << "m.cm"
                                     << "4.98"
                                     << "m.cm"
                                     << "5.12" << false;
        QTest::newRow("higher loses") << JumpIndex << "4.90"
                                      << "m.cm"
                                      << "4.98"
                                      << "m.cm"
                                      << "4.98" << false;
        // Without a direction there is no better result, so the answer is empty and not one of the
        // two texts.
        QTest::newRow("no direction") << OddIndex << "10.00"
                                      << "ss.ss"
                                      << "11.00"
                                      << "ss.ss"
                                      << "" << false;
        // Equality doesn't depend on a direction: 10.0 and 10.00 are reported as equal although
        // the better text is still empty.
        QTest::newRow("no direction equal") << OddIndex << "10.0"
                                            << "ss.ss"
                                            << "10.00"
                                            << "ss.ss"
                                            << "" << true;
        // An index outside the catalogue, too high here and negative in the next row, is answered
        // like an event without a direction.
        QTest::newRow("index out of range") << 100000 << "10.00"
                                            << "ss.ss"
                                            << "11.00"
                                            << "ss.ss"
                                            << "" << false;
        QTest::newRow("negative index") << -1 << "10.00"
                                        << "ss.ss"
                                        << "11.00"
                                        << "ss.ss"
                                        << "" << false;
        // A result that reads as 0 is no result: it loses to any real one.
        QTest::newRow("zero never beats lower") << SprintIndex << ""
                                                << "ss.ss"
                                                << "12.50"
                                                << "ss.ss"
                                                << "12.50" << false;
        // Read as seconds, 9.00 would beat 12.50. The unit is not known, so the result counts as 0
        // and loses.
        QTest::newRow("unknown format never beats") << SprintIndex << "9.00"
                                                    << "furlongs"
                                                    << "12.50"
                                                    << "ss.ss"
                                                    << "12.50" << false;
        // \"DNF\" has no digits and reads as 0. In a lower-is-better event a plain comparison
        // would let that 0 win, so it has to be ruled out first.
        QTest::newRow("real beats stored zero lower") << SprintIndex << "12.50"
                                                      << "ss.ss"
                                                      << "DNF"
                                                      << "ss.ss"
                                                      << "12.50" << false;
        QTest::newRow("real beats stored zero higher") << JumpIndex << "3.00"
                                                       << "m.cm"
                                                       << ""
                                                       << "m.cm"
                                                       << "3.00" << false;
        // Both read as 0, yet they don't count as equal, since neither is a result. B's text is
        // returned as it is in a tie.
        QTest::newRow("two zeros are not equal") << SprintIndex << ""
                                                 << "ss.ss"
                                                 << "x"
                                                 << "ss.ss"
                                                 << "x" << false;
    }
    void betterResult()
    {
        QFETCH(int, index);
        QFETCH(QString, a);
        QFETCH(QString, formatA);
        QFETCH(QString, b);
        QFETCH(QString, formatB);
        QFETCH(QString, better);
        QFETCH(bool, equal);
        // Starts as the opposite of what is expected, so the comparison below fails if the call
        // leaves the flag untouched.
        bool isEqual = !equal;
        QCOMPARE(vlmPersonalBestForm->BetterResult(index, a, formatA, b, formatB, isEqual), better);
        QCOMPARE(isEqual, equal);
        // The variant without the flag has to pick the same text for the same input.
        QCOMPARE(vlmPersonalBestForm->BetterResultOf(index, a, formatA, b, formatB), better);
    }

    // isNew is the return value and equalled the flag CheckPB fills in. No row expects both to be
    // true.
    void checkPB_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("equalPB");
        QTest::addColumn<QString>("excludePb");
        QTest::addColumn<bool>("isNew");
        QTest::addColumn<bool>("equalled");
        // Stored (see checkPB): Ann 12.50 at Home in the sprint, 4.98 at Home in the jump; Ben 13.00 in the
        // sprint at Away; Ann by number 101 in the odd event.
        QTest::newRow("faster is new") << Sprint << Home << "G-ANN"
                                       << "12.34"
                                       << ""
                                       << "" << true << false;
        // equalPB is on here to show that the option affects equal results only: 12.60 against
        // 12.50 stays nothing.
        QTest::newRow("slower is nothing") << Sprint << Home << "G-ANN"
                                           << "12.60"
                                           << "true"
                                           << "" << false << false;
        // The very same text as the stored best is not reported as equalled unless the equalPB
        // option is on; compare the next row.
        QTest::newRow("same text not counted") << Sprint << Home << "G-ANN"
                                               << "12.50"
                                               << ""
                                               << "" << false << false;
        QTest::newRow("same text counted") << Sprint << Home << "G-ANN"
                                           << "12.50"
                                           << "true"
                                           << "" << false << true;
        QTest::newRow("same text option not exactly true") << Sprint << Home << "G-ANN"
                                                           << "12.50"
                                                           << "True"
                                                           << "" << false << false;
        // 12.5 and the stored 12.50 have the same value but differ as text. That counts as
        // equalled even with equalPB off, because the option governs identical text only.
        QTest::newRow("same value written differently") << Sprint << Home << "G-ANN"
                                                        << "12.5"
                                                        << ""
                                                        << "" << false << true;
        QTest::newRow("longer jump is new") << Jump << Home << "G-ANN"
                                            << "5.02"
                                            << ""
                                            << "" << true << false;
        QTest::newRow("shorter jump is nothing") << Jump << Home << "G-ANN"
                                                 << "4.50"
                                                 << "true"
                                                 << "" << false << false;
        // Bests are kept for each location. Ann has no sprint entry at Away, so 14.00 is a new
        // best there although she has 12.50 at Home.
        QTest::newRow("other location is a first result") << Sprint << Away << "G-ANN"
                                                          << "14.00"
                                                          << ""
                                                          << "" << true << false;
        // Ben's 13.00 is downloaded with an empty location guid. The all-zero guid finds that
        // entry, and 12.00 beats it.
        QTest::newRow("zero guid matches empty location") << Sprint << ZeroGuid << "G-BEN"
                                                          << "12.00"
                                                          << ""
                                                          << "" << true << false;
        // The stored row has no guid, only the id 101, so the member is given by number. The event
        // has no direction, so 9.00 against 10.00 is neither new nor equalled.
        QTest::newRow("found by number") << Odd << Home << "101"
                                         << "9.00"
                                         << ""
                                         << "" << false << false;
        // Ben has no jump entry, which would make any real result his first and so a new best.
        // With excludePb set, first results are not counted.
        QTest::newRow("first result excluded") << Jump << Home << "G-BEN"
                                               << "3.00"
                                               << ""
                                               << "yes" << false << false;
        // The member is known but has no gender, and a first result then doesn't count even with
        // excludePb off.
        QTest::newRow("first result without gender") << Sprint << Home << "G-NOGENDER"
                                                     << "15.00"
                                                     << ""
                                                     << "" << false << false;
        QTest::newRow("unknown member") << Sprint << Home << "G-NOBODY"
                                        << "15.00"
                                        << ""
                                        << "" << false << false;
        QTest::newRow("event not in catalogue") << "No Such Event" << Home << "G-ANN"
                                                << "1.00"
                                                << ""
                                                << "" << false << false;
        // Results that read as 0 are never personal bests of any kind.
        QTest::newRow("empty result") << Sprint << Home << "G-ANN"
                                      << ""
                                      << "true"
                                      << "" << false << false;
        // equalPB is on, so this also shows that a result without a value is not taken for an
        // equal one.
        QTest::newRow("result without digits") << Sprint << Home << "G-ANN"
                                               << "DNF"
                                               << "true"
                                               << "" << false << false;
        // Ben has no jump entry, but an empty result is not accepted as his first one.
        QTest::newRow("zero as first result") << Jump << Home << "G-BEN"
                                              << ""
                                              << ""
                                              << "" << false << false;
    }
    void checkPB()
    {
        QFETCH(QString, event);
        QFETCH(QString, location);
        QFETCH(QString, member);
        QFETCH(QString, result);
        QFETCH(QString, equalPB);
        QFETCH(QString, excludePb);
        QFETCH(bool, isNew);
        QFETCH(bool, equalled);
        // Downloaded again for each row, so no row sees changes made by another. Ben's row leaves
        // the location guid empty and the odd event's row leaves the member guid empty, which the
        // rows above depend on.
        Download({{"101", "G-ANN", Sprint, "12.50", "ss.ss", Home, "Home"},
                  {"101", "G-ANN", Jump, "4.98", "m.cm", Home, "Home"},
                  {"102", "G-BEN", Sprint, "13.00", "ss.ss", "", "Anywhere"},
                  {"101", "", Odd, "10.00", "ss.ss", Home, "Home"}});
        setOptions(equalPB, excludePb);
        // Set to the wrong answer first, so the test notices if CheckPB doesn't write the flag.
        bool wasEqualled = !equalled;
        QCOMPARE(vlmPersonalBestForm->CheckPB(event, location, member, result, wasEqualled), isNew);
        QCOMPARE(wasEqualled, equalled);
    }

    void oddEventWithEntryNeverNew()
    {
        Download({{"101", "G-ANN", Odd, "10.00", "ss.ss", Home, "Home"}});
        // Starts as true to prove that CheckPB clears the flag on the path where an entry exists
        // but no direction can decide.
        bool equalled = true;
        QVERIFY(!vlmPersonalBestForm->CheckPB(Odd, Home, "G-ANN", "9.00", equalled));
        QVERIFY(!equalled);
    }

    // The expected results are in stored order, so the rows also check where an entry ends up, not
    // only its value.
    void downloadMerge_data()
    {
        QTest::addColumn<QList<Row>>("rows");
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("results"); // of the event record, in order
        QTest::addColumn<int>("count");
        const Row annFast = {"101", "G-ANN", Sprint, "12.10", "ss.ss", Home, "Home"};
        const Row annSlow = {"101", "G-ANN", Sprint, "12.90", "ss.ss", Home, "Home"};
        // This row and the next give the same two results in both orders. 12.10 has to remain
        // either way, so the merge can't simply keep the first or the last one.
        QTest::newRow("better kept, fast first")
            << QList<Row>{annFast, annSlow} << SprintIndex << QStringList{"12.10"} << 1;
        QTest::newRow("better kept, slow first")
            << QList<Row>{annSlow, annFast} << SprintIndex << QStringList{"12.10"} << 1;
        // The same member and event at two locations make two entries, and the slower 12.70 is not
        // dropped.
        QTest::newRow("two locations two entries")
            << QList<Row>{annFast, {"101", "G-ANN", Sprint, "12.70", "ss.ss", Away, "Away"}} << SprintIndex
            << QStringList{"12.10", "12.70"} << 2;
        QTest::newRow("higher better kept") << QList<Row>{{"101", "G-ANN", Jump, "5.40", "m.cm", Home, "Home"},
                                                          {"101", "G-ANN", Jump, "4.10", "m.cm", Home, "Home"}}
                                            << JumpIndex << QStringList{"5.40"} << 1;
        // A row whose event name is not in the catalogue is skipped and not counted, and the rows
        // after it are still taken.
        QTest::newRow("unknown event dropped")
            << QList<Row>{{"101", "G-ANN", "Not An Event", "1.00", "ss.ss", Home, "Home"}, annSlow} << SprintIndex
            << QStringList{"12.90"} << 1;
        // Both an empty result and 0.00 read as 0, which would beat 12.90 in a lower-is-better
        // event if it were compared as a time.
        QTest::newRow("downloaded zero never replaces")
            << QList<Row>{annSlow,
                          {"101", "G-ANN", Sprint, "", "ss.ss", Home, "Home"},
                          {"101", "G-ANN", Sprint, "0.00", "ss.ss", Home, "Home"}}
            << SprintIndex << QStringList{"12.90"} << 1;
        // Without a guid, the id tells members apart. The second row of 201 improves 13.00 to
        // 12.80 in its old place, so the order stays 201, 202.
        QTest::newRow("rows without guid kept apart by id")
            << QList<Row>{{"201", "", Sprint, "13.00", "ss.ss", Home, "Home"},
                          {"202", "", Sprint, "12.00", "ss.ss", Home, "Home"},
                          {"201", "", Sprint, "12.80", "ss.ss", Home, "Home"}}
            << SprintIndex << QStringList{"12.80", "12.00"} << 2;
        // Both rows have id 101 but different guids. In a download the guid decides, so they stay
        // two entries.
        QTest::newRow("id alone does not match a download")
            << QList<Row>{annSlow, {"101", "G-OTHER", Sprint, "12.00", "ss.ss", Home, "Home"}} << SprintIndex
            << QStringList{"12.90", "12.00"} << 2;
    }
    void downloadMerge()
    {
        QFETCH(QList<Row>, rows);
        QFETCH(int, index);
        QFETCH(QStringList, results);
        QFETCH(int, count);
        Download(rows);
        const s_pb_event_record *event = vlmPersonalBestForm->GetEventPBs(index);
        // GetEventPBs can return null, as it does for a negative index, so the pointer is checked
        // before it is used.
        QVERIFY(event);
        QCOMPARE(event->results, results);
        QCOMPARE(vlmPersonalBestForm->PBCount, count);
        // The web form holds its own copy of the count, which has to follow the store's.
        QCOMPARE(vlmWebForm->PBCount, count);
        // An entry is spread over parallel lists and found by its position, so a list of another
        // length would pair values with the wrong entry.
        QCOMPARE(event->ids.size(), event->results.size());
        QCOMPARE(event->locationNames.size(), event->results.size());
    }

    void filesRoundTrip()
    {
        const QString current = vlmPersonalBestForm->GetCurrentPBFileName();
        const QString dated = vlmPersonalBestForm->GetPBFileName(Day1);
        QVERIFY(dated.endsWith(QDir::separator() + QStringLiteral("05-03-2019") + QDir::separator() +
                               QStringLiteral("pb_list.dat")));
        QVERIFY(dated.startsWith(GetCurrentPackFolder()));
        // An invalid date has no folder, so the name is empty and not a path that could be opened
        // by mistake.
        QVERIFY(vlmPersonalBestForm->GetPBFileName(QDate()).isEmpty());
        QVERIFY(current.startsWith(GetUserDataFolder(TRegForm->CentreName, TRegForm->CentreSeason)));
        // One entry has a comma in its location name and the other has no location at all, the two
        // cases most likely to upset a comma-separated line.
        Download({{"101", "G-ANN", Sprint, "12.10", "ss.ss", Home, "Home, the old ground"},
                  {"102", "G-BEN", Jump, "4.50", "m.cm", "", ""}});
        const QByteArray currentBytes = ReadAll(current);
        QVERIFY(currentBytes.startsWith("p2\r\n"));
        // Each entry is one encoded line of key and value pairs; a comma inside a value is escaped.
        const QList<QByteArray> lines = currentBytes.split('\n');
        // Splitting gives tag, entry, entry and trailer, which is 4 parts. The trailer byte can
        // itself have the value of a line feed and add another part, so the test asks for at least
        // 4.
        QVERIFY(lines.size() >= 4); // tag, two entries, then the trailer byte
        // The comma in \"Home, the old ground\" is stored as $%@. Left as a comma it would end the
        // value early and shift the keys and values that follow.
        QCOMPARE(TvlmMemberDataForm::DecodeDataLine(lines.at(1)),
                 QByteArray("event,1,id,101,result,12.10,unit,ss.ss,guid,G-ANN,locationGuid,{home-ground},"
                            "locationName,Home$%@ the old ground,"));
        QCOMPARE(TvlmMemberDataForm::DecodeDataLine(lines.at(2)),
                 QByteArray("event,2,id,102,result,4.50,unit,m.cm,guid,G-BEN,locationGuid,,locationName,,"));
        QVERIFY(lines.at(1).endsWith('\r'));
        // A download saves the current copy and the day's dated copy with the same bytes.
        QCOMPARE(ReadAll(dated), currentBytes);

        // A second store reads what the first wrote, commas in names included.
        freshStore();
        vlmPersonalBestForm->LoadPBList();
        const s_pb_event_record *sprint = vlmPersonalBestForm->GetEventPBs(SprintIndex);
        QCOMPARE(sprint->guids, QStringList{"G-ANN"});
        QCOMPARE(sprint->ids, QStringList{"101"});
        QCOMPARE(sprint->results, QStringList{"12.10"});
        QCOMPARE(sprint->units, QStringList{"ss.ss"});
        QCOMPARE(sprint->locationGuids, QStringList{Home});
        QCOMPARE(sprint->locationNames, QStringList{"Home, the old ground"});
        QCOMPARE(vlmPersonalBestForm->GetEventPBs(JumpIndex)->results, QStringList{"4.50"});
        QCOMPARE(vlmPersonalBestForm->PBCount, 2);
        // Loading must not change the current copy: whatever is saved after a load has to come out
        // byte for byte the same.
        QCOMPARE(ReadAll(current), currentBytes);

        // The dated copy of the day loads the same table.
        freshStore();
        vlmPersonalBestForm->LoadPBListForDate(Day1);
        QCOMPARE(vlmPersonalBestForm->GetMemberPBText(Sprint, Home, "G-ANN"), QStringLiteral("12.10"));
        // Finds Ben by number instead of guid, and his entry without a location by the all-zero
        // guid.
        QCOMPARE(vlmPersonalBestForm->GetMemberPBText(Jump, ZeroGuid, "102"), QStringLiteral("4.50"));
        // An entry without a location doesn't stand for every location, so asking for Home finds
        // nothing and gives an empty text.
        QCOMPARE(vlmPersonalBestForm->GetMemberPBText(Jump, Home, "G-BEN"), QString());
        QCOMPARE(vlmPersonalBestForm->GetMemberPBText("No Such Event", Home, "G-ANN"), QString());
    }

    void missingCurrentCopyWritesBothCopies()
    {
        const QString current = vlmPersonalBestForm->GetCurrentPBFileName();
        const QString dated = vlmPersonalBestForm->GetPBFileName(Day1);
        // Both copies are removed, so their existence after the load proves that the load wrote
        // them.
        QFile::remove(current);
        QFile::remove(dated);
        freshStore();
        vlmPersonalBestForm->LoadPBList();
        QVERIFY(QFile::exists(current));
        QVERIFY(QFile::exists(dated));
        // An empty table: the tag line and the trailer byte.
        QCOMPARE(ReadAll(current).size(), 5);
        clFile check;
        QVERIFY(check.OpenRead(current));
        QVERIFY(check.VerifyChecksum());
        check.Close();
    }

    // One row breaks the checksum under a right tag, the other has a right checksum under a tag
    // the store doesn't read. Each check is thereby tested alone.
    void damagedCurrentCopyIsKept_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<bool>("flipByte");
        QTest::newRow("bad trailer") << QByteArray("p2") << true;
        QTest::newRow("other version") << QByteArray("p3") << false;
    }
    void damagedCurrentCopyIsKept()
    {
        QFETCH(QByteArray, tag);
        QFETCH(bool, flipByte);
        const QString current = vlmPersonalBestForm->GetCurrentPBFileName();
        WritePBFileLines(current, tag,
                         {"event,1,id,101,result,12.10,unit,ss.ss,guid,G-ANN,locationGuid,,locationName,,"});
        if (flipByte) {
            QFile file(current);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QByteArray bytes = file.readAll();
            // The tag line takes up bytes 0 to 3, so byte 6 lies in the first record. Flipping one
            // bit there leaves the tag readable but no longer matches the trailer.
            bytes[6] = char(bytes[6] ^ 0x01);
            // readAll leaves the position at the end of the file. Without going back, the write
            // would append a second copy instead of replacing the bytes.
            file.seek(0);
            file.write(bytes);
        }
        const QByteArray before = ReadAll(current);
        freshStore();
        vlmPersonalBestForm->LoadPBList();
        QCOMPARE(vlmPersonalBestForm->GetEventPBs(SprintIndex)->Count(), 0);
        // A load that fails must not be followed by a save, or the empty table would overwrite the
        // file and its entries would be lost.
        QCOMPARE(ReadAll(current), before);
    }

    void saveWhileLoadWaitsIsSkipped()
    {
        freshStore();
        Download({{"101", "G-ANN", Sprint, "12.50", "ss.ss", Home, "Home"}});
        const QString current = vlmPersonalBestForm->GetCurrentPBFileName();
        const QByteArray before = ReadAll(current);
        // Another holder keeps the file; the load waits for it with the event
        // loop running, and a handler that saves meanwhile must leave the file alone.
        clFile holder;
        // Has to be opened before the load starts and stay open until it returns, so that the load
        // runs into the wait.
        QVERIFY(holder.OpenReadWrite(current));
        // The timer can only fire while the load is running its event loop, since nothing else in
        // this test handles events.
        QTimer::singleShot(20, this, [] { vlmPersonalBestForm->SaveAllPBs(); });
        // Qt Test fails the test if an expected message doesn't arrive. These two lines therefore
        // also prove that the save was refused and that the load gave up.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not saved while another personal-best file is in use"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("not loaded: .* could not be opened"));
        vlmPersonalBestForm->LoadPBList();
        holder.Close();
        QCOMPARE(ReadAll(current), before);
        // The failed load leaves the table in memory as the download made it.
        QCOMPARE(vlmPersonalBestForm->GetMemberPBText(Sprint, Home, "G-ANN"), QStringLiteral("12.50"));
    }

    void storedLines_data()
    {
        QTest::addColumn<QList<QByteArray>>("records");
        QTest::addColumn<QStringList>("results");
        const QByteArray good = "event,1,id,101,result,12.10,unit,ss.ss,guid,G-ANN,locationGuid,,locationName,,";
        QTest::newRow("good line") << QList<QByteArray>{good} << QStringList{"12.10"};
        // The second key has to be exactly \"id\", otherwise the whole line is skipped.
        QTest::newRow("second key not id")
            << QList<QByteArray>{"event,1,idx,101,result,12.10,unit,ss.ss,guid,G-ANN,locationGuid,,locationName,,"}
            << QStringList{};
        // Unlike the second key, the location keys are not checked by name. Their values are taken
        // from their positions in the line.
        QTest::newRow("misspelt location keys read anyway")
            << QList<QByteArray>{"event,1,id,101,result,12.20,unit,ss.ss,guid,G-ANN,locGuid,,locName,,"}
            << QStringList{"12.20"};
        QTest::newRow("negative index skipped")
            << QList<QByteArray>{"event,-1,id,101,result,12.10,unit,ss.ss,guid,G-ANN,locationGuid,,locationName,,"}
            << QStringList{};
        QTest::newRow("better of two lines")
            << QList<QByteArray>{good, "event,1,id,101,result,11.90,unit,ss.ss,guid,G-ANN,locationGuid,,"
                                       "locationName,,"}
            << QStringList{"11.90"};
        // The second line's guid, 101, equals the first line's id. In a file that is enough to
        // make them one entry, and the faster 12.00 replaces 12.10.
        QTest::newRow("line matched by id when guid differs")
            << QList<QByteArray>{good, "event,1,id,G-X,result,12.00,unit,ss.ss,guid,101,locationGuid,,locationName,,"}
            << QStringList{"12.00"};
        // An empty record is passed over and doesn't end the reading, so the good line after it is
        // still loaded.
        QTest::newRow("empty record") << QList<QByteArray>{"", good} << QStringList{"12.10"};
    }
    void storedLines()
    {
        QFETCH(QList<QByteArray>, records);
        QFETCH(QStringList, results);
        const QString dated = vlmPersonalBestForm->GetPBFileName(Day1);
        // Written to the dated copy, as LoadPBListForDate reads that one. The new store then has
        // nothing in memory that could hide what the file gives.
        WritePBFileLines(dated, "p2", records);
        freshStore();
        vlmPersonalBestForm->LoadPBListForDate(Day1);
        QCOMPARE(vlmPersonalBestForm->GetEventPBs(SprintIndex)->results, results);
    }

    void entryBeyondCatalogueLoadedNotWritten()
    {
        // Lies above the catalogue's event count, so the index is valid as a number but names no
        // event.
        const int beyond = int(TRegForm->NewEventCount) + 3;
        WritePBFileLines(vlmPersonalBestForm->GetCurrentPBFileName(), "p2",
                         {"event," + QByteArray::number(beyond) +
                              ",id,101,result,12.10,unit,ss.ss,guid,G-ANN,locationGuid,,locationName,,",
                          "event,1,id,101,result,12.10,unit,ss.ss,guid,G-ANN,locationGuid,,locationName,,"});
        freshStore();
        vlmPersonalBestForm->LoadPBList();
        QCOMPARE(vlmPersonalBestForm->GetEventPBs(beyond)->results, QStringList{"12.10"});
        // Both entries are counted after the first load, including the one the catalogue doesn't
        // know.
        QCOMPARE(vlmPersonalBestForm->PBCount, 2);
        // The save that followed the load kept only the catalogue's events.
        freshStore();
        vlmPersonalBestForm->LoadPBList();
        // The event beyond the catalogue still gets a record, though an empty one. Only the entry
        // is gone from the file.
        QCOMPARE(vlmPersonalBestForm->GetEventPBs(beyond)->Count(), 0);
        QCOMPARE(vlmPersonalBestForm->GetEventPBs(SprintIndex)->Count(), 1);
        QCOMPARE(vlmPersonalBestForm->PBCount, 1);
    }

    void newDayStartsFromCurrentCopy()
    {
        freshStore();
        PlatformClock::setNow(QDateTime(Day1, QTime(23, 59, 50)));
        // Besides filling day 1's table this saves the current copy, which is what the next day
        // starts from.
        Download({{"101", "G-ANN", Sprint, "12.50", "ss.ss", Home, "Home"}});
        setOptions(QStringLiteral("true"), QString());

        // The clock counts in milliseconds: 20 seconds after 23:59:50 is 00:00:10 on the next day.
        PlatformClock::advance(20 * 1000);
        const QDate day2 = Day1.addDays(1);
        QCOMPARE(PlatformClock::now().date(), day2);
        // Ann is still known after midnight: her best equalled, not new.
        bool equalled = false;
        // The text is the same as the stored 12.50, so it is reported as equalled only because
        // equalPB was turned on above.
        QVERIFY(!vlmPersonalBestForm->CheckPB(Sprint, Home, "G-ANN", "12.50", equalled));
        QVERIFY(equalled);
        // The check above made the table for the new day; no load or download was asked for.
        QVERIFY(vlmPersonalBestForm->PBTableKeys.contains(PBDay(day2)));

        // Today's download changes today's table only; yesterday's answers for yesterday.
        Download({{"101", "G-ANN", Sprint, "12.00", "ss.ss", Home, "Home"}});
        QCOMPARE(vlmPersonalBestForm->GetMemberPBText(Sprint, Home, "G-ANN"), QStringLiteral("12.00"));
        QCOMPARE(vlmPersonalBestForm->GetMemberPBTextForDate(Sprint, Home, "G-ANN", Day1), QStringLiteral("12.50"));
        // 12.20 beats day 1's 12.50 but not today's 12.00, so the same result gets two answers
        // depending on the day asked about.
        QVERIFY(vlmPersonalBestForm->CheckPBForDate(Sprint, Home, "G-ANN", "12.20", equalled, Day1));
        QVERIFY(!vlmPersonalBestForm->CheckPB(Sprint, Home, "G-ANN", "12.20", equalled));
    }

    void datedLoadFillsItsOwnDay()
    {
        // Day 1's copy holds 12.50; the store runs on day 3 and never had a table for day 1.
        freshStore();
        // Run while the clock still shows day 1, so that this download leaves a dated copy for
        // that day.
        Download({{"101", "G-ANN", Sprint, "12.50", "ss.ss", Home, "Home"}});
        const QDate day3 = Day1.addDays(2);
        PlatformClock::setNow(QDateTime(day3, QTime(9, 0)));
        // The new store has no table for day 1, so what it later answers for that day can only
        // come from the dated copy.
        freshStore();
        Download({{"101", "G-ANN", Sprint, "11.00", "ss.ss", Home, "Home"}});

        vlmPersonalBestForm->LoadPBListForDate(Day1);
        QCOMPARE(vlmPersonalBestForm->GetMemberPBTextForDate(Sprint, Home, "G-ANN", Day1), QStringLiteral("12.50"));
        // Loading an older day must not touch today's table, which keeps its 11.00.
        QCOMPARE(vlmPersonalBestForm->GetMemberPBText(Sprint, Home, "G-ANN"), QStringLiteral("11.00"));
        bool equalled = false;
        // 12.00 lies between the two bests: faster than 12.50 on day 1, slower than 11.00 today.
        QVERIFY(vlmPersonalBestForm->CheckPBForDate(Sprint, Home, "G-ANN", "12.00", equalled, Day1));
        QVERIFY(!vlmPersonalBestForm->CheckPB(Sprint, Home, "G-ANN", "12.00", equalled));
    }

    void clearEmptiesTodayAndSaves()
    {
        freshStore();
        Download({{"101", "G-ANN", Sprint, "12.50", "ss.ss", Home, "Home"}});
        // The argument asks for the emptied table to be saved too, which the file size below
        // confirms.
        vlmPersonalBestForm->ClearPBs(true);
        QCOMPARE(vlmPersonalBestForm->GetEventPBs(SprintIndex)->Count(), 0);
        QCOMPARE(vlmPersonalBestForm->PBCount, 0);
        QCOMPARE(vlmWebForm->PBCount, 0);
        // Only the tag line and the trailer byte are left, as in a file written for an empty
        // table.
        QCOMPARE(ReadAll(vlmPersonalBestForm->GetCurrentPBFileName()).size(), 5);
        // A negative index gives null, while an event without entries gives an empty record.
        // Callers have to tell the two apart.
        QVERIFY(vlmPersonalBestForm->GetEventPBs(-1) == nullptr);
    }

  private:
    // Uses the store's own key function, so the test doesn't depend on how a day's key is spelt.
    static QString PBDay(const QDate &date) { return TvlmPersonalBestForm::DayKey(date); }
};

// The class is declared in a source file with Q_OBJECT, so its generated moc code has to be
// included below, after the declaration.
VELMORA_TEST_MAIN(TestPersonalBest)
#include "tst_personalbest.moc"

/*
 * Checks how the centre records store keeps the best result per event, gender, age and location,
 * how it decides whether a new result is a record, and how it saves and loads its file. Most tests
 * pass rows through download, which hands them to the store as parallel lists; the store indexes
 * them and writes the file, which the load tests read back through a second store. Settings and
 * the web form are built once and shared by the whole run, while the store, its file, the day's
 * events and the dialog answers start afresh for each test. A test that changes the shared
 * settings must therefore put them back.
 */
#include "TestSupport.h"
#include "DataFileOracle.h"

#include "core/Registry.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "web/vlmWeb.h"

#include <QFile>

namespace {

using namespace DataFileOracle;

// Stands for "no location" in stored rows and in results being tested, but a lookup treats it
// differently from an empty string: see emptyLocationFindsTheRecordOfAnyLocation.
const QString kZeroGuid = QStringLiteral("00000000-0000-0000-0000-000000000000");

// One downloaded record. The tests fill it by position and all fields are strings, so swapping two
// fields would still compile and silently change what the rows mean.
struct Row
{
    QString age, gender, event, record, result, uom, location, locationName;
};

} // namespace

// Qt Test calls initTestCase and cleanupTestCase once, and init and cleanup around each test
// function and each data row. A failed QVERIFY or QCOMPARE returns from the function at once, so
// the lines after it do not run.
class TestCentreRecords : public QObject
{
    Q_OBJECT

    TTRegForm *settings = nullptr;
    TvlmWebForm *web = nullptr;
    TvlmCentreRecordsForm *store = nullptr;

    // Turns rows into the eight parallel lists that SetRecordsFromWeb takes. The call also writes
    // the store's file, which is why savedFileBytes and the load tests need no separate save step.
    void download(const QList<Row> &rows)
    {
        // Each row appends exactly one entry to each list, blank values included, so that one
        // index means the same row in all eight.
        QStringList age, gender, event, record, result, uom, location, name;
        for (const Row &r : rows) {
            age << r.age;
            gender << r.gender;
            event << r.event;
            record << r.record;
            result << r.result;
            uom << r.uom;
            location << r.location;
            name << r.locationName;
        }
        store->SetRecordsFromWeb(age, gender, event, record, result, uom, location, name);
    }

    static int eventIndex(const QString &name) { return TvlmWebForm::FindEventCatalogueIndex(name); }

  private slots:
    void initTestCase()
    {
        settings = new TTRegForm;
        TRegForm = settings;
        web = new TvlmWebForm;
        vlmWebForm = web;
    }

    // The old file is removed before the store is created, so no test can see records saved by an
    // earlier one. The web form outlives the test, so its event list is emptied here too.
    void init()
    {
        QFile::remove(TvlmMemberDataForm::UserDataFolder() + QStringLiteral("cr_list.dat"));
        store = new TvlmCentreRecordsForm;
        vlmCentreRecordsForm = store;
        web->Events->TodayEventList.clear();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
    }

    void cleanup()
    {
        delete store;
        store = nullptr;
    }

    // Runs after the last cleanup, so the store is already gone when the web form and the settings
    // are deleted.
    void cleanupTestCase()
    {
        delete web;
        delete settings;
        TRegForm = nullptr;
    }

    // A name that is not found gives NewEventCount, one past the last valid index, and so does the
    // "Select Event" entry. A real event gives an index above 0 that leads back to the same name
    // through GetEvent.
    void catalogueIndexNeverZero()
    {
        QCOMPARE(eventIndex(QStringLiteral("Select Event")), int(settings->NewEventCount));
        QCOMPARE(eventIndex(QStringLiteral("No Such Event")), int(settings->NewEventCount));
        const int i = eventIndex(QStringLiteral("100m"));
        QVERIFY(i > 0 && i < settings->NewEventCount);
        QCOMPARE(settings->GetEvent(i).name, QStringLiteral("100m"));
    }

    // With nothing stored, a complete result is a record. Clearing any one of the first six
    // arguments in turn must make the answer false; the location stays L1 throughout.
    void beforeAnyRecord_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("result");
        QTest::newRow("complete") << QStringList{"100m", "42", "12", "F", "12.50", "01/02/2019"} << true;
        for (int i = 0; i < 6; ++i) {
            QStringList args{"100m", "42", "12", "F", "12.50", "01/02/2019"};
            args[i].clear();
            QTest::newRow(qPrintable(QStringLiteral("empty %1").arg(i))) << args << false;
        }
    }
    void beforeAnyRecord()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, result);
        QCOMPARE(store->TestRecord(args[0], args[1], args[2], args[3], args[4], args[5], QStringLiteral("L1")), result);
    }

    // The rows are judged against the four records that recordTest downloads. They fall into three
    // groups: comparing values, cases with nothing to compare against, and input that is refused.
    void recordTest_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("age");
        QTest::addColumn<QString>("gender");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("isRecord");
        // A time equal to the stored 12.50 counts as a record, whereas the "equal distance" row
        // expects false for an equal 4.50.
        QTest::newRow("equal time") << "100m"
                                    << "12"
                                    << "F"
                                    << "12.50"
                                    << "L1" << true;
        // The long form "Female" must reach the same stored record as "F".
        QTest::newRow("faster") << "100m"
                                << "12"
                                << "Female"
                                << "12.49"
                                << "L1" << true;
        QTest::newRow("slower") << "100m"
                                << "12"
                                << "F"
                                << "12.51"
                                << "L1" << false;
        // Lower is better here, so reading "DNF" as 0 would beat 12.50. Text without digits has to
        // be turned down before the comparison.
        QTest::newRow("no digits never beats a time") << "100m"
                                                      << "12"
                                                      << "F"
                                                      << "DNF"
                                                      << "L1" << false;
        QTest::newRow("equal distance") << "Long Jump"
                                        << "14"
                                        << "M"
                                        << "4.50"
                                        << "L1" << false;
        QTest::newRow("longer") << "Long Jump"
                                << "14"
                                << "Boys"
                                << "4.51"
                                << "L1" << true;
        QTest::newRow("shorter") << "Long Jump"
                                 << "14"
                                 << "M"
                                 << "4.4"
                                 << "L1" << false;
        QTest::newRow("no digits never beats a distance") << "Long Jump"
                                                          << "14"
                                                          << "M"
                                                          << "x"
                                                          << "L1" << false;
        // The stored 100m record for males aged 12 has a blank result, so even a slow 20.00 beats
        // it.
        QTest::newRow("stored record without result") << "100m"
                                                      << "12"
                                                      << "M"
                                                      << "20.00"
                                                      << "L1" << true;
        // No stored record can belong to an event outside the catalogue, so there is nothing to
        // beat and the answer is true.
        QTest::newRow("event not in the catalogue") << "Egg Race"
                                                    << "12"
                                                    << "F"
                                                    << "9.00"
                                                    << "L1" << true;
        // Gender text is case-sensitive: "female" is not taken as "Female". The result therefore
        // does not meet the stored 12.50, and 99.00 still passes.
        QTest::newRow("gender not recognised") << "100m"
                                               << "12"
                                               << "female"
                                               << "99.00"
                                               << "L1" << true;
        // No downloaded row has age 0, so 99.00 stands unopposed. Compare the ages "U12" and "100"
        // below, which are refused outright.
        QTest::newRow("age 0") << "100m"
                               << "0"
                               << "F"
                               << "99.00"
                               << "L1" << true;
        // L1 has a record for this event, gender and age but L9 has none, and the answer is false
        // even for 1.00. A missing location is thus not treated like a missing event.
        QTest::newRow("no record at that location") << "100m"
                                                    << "12"
                                                    << "F"
                                                    << "1.00"
                                                    << "L9" << false;
        QTest::newRow("age not a number") << "100m"
                                          << "U12"
                                          << "F"
                                          << "1.00"
                                          << "L1" << false;
        QTest::newRow("age outside the tables") << "100m"
                                                << "100"
                                                << "F"
                                                << "1.00"
                                                << "L1" << false;
        // The fourth downloaded row has an empty location and 13.00. A zero GUID selects that row,
        // so 12.90 is a record although it is slower than the 12.50 held at L1; 13.10 in the next
        // row is not.
        QTest::newRow("zero GUID matches an empty one") << "100m"
                                                        << "12"
                                                        << "F"
                                                        << "12.90" << kZeroGuid << true;
        QTest::newRow("zero GUID, slower") << "100m"
                                           << "12"
                                           << "F"
                                           << "13.10" << kZeroGuid << false;
    }
    void recordTest()
    {
        QFETCH(QString, event);
        QFETCH(QString, age);
        QFETCH(QString, gender);
        QFETCH(QString, result);
        QFETCH(QString, location);
        QFETCH(bool, isRecord);
        // The first and last rows share event, gender and age and differ only in location, which
        // lets the table show that the location picks the record to beat.
        download({{"12", "F", "100m", "CR", "12.50", "ss.ss", "L1", "Home"},
                  {"14", "M", "Long Jump", "CR", "4.50", "m.mm", "L1", "Home"},
                  {"12", "M", "100m", "CR", "", "ss.ss", "L1", "Home"},
                  {"12", "F", "100m", "CR", "13.00", "ss.ss", "", "Away"}});
        QCOMPARE(
            store->TestRecord(event, QStringLiteral("42"), age, gender, result, QStringLiteral("01/02/2019"), location),
            isRecord);
    }

    // CheckRecord takes no location; it gets one from the day's event that matches event type, age
    // and gender. The same 12.00 is tried against 12.50 at L1 and 11.00 at L2, so the answer shows
    // which location was used.
    void checkRecordFindsItsLocation()
    {
        download({{"12", "F", "100m", "CR", "12.50", "ss.ss", "L1", "Home"},
                  {"12", "F", "100m", "CR", "11.00", "ss.ss", "L2", "Other"}});
        web->Events->TodayEventList.append(s_event_guids{.eventType = QStringLiteral("100m"),
                                                         .age = QStringLiteral("12"),
                                                         .gender = QStringLiteral("F"),
                                                         .locationGuid = QStringLiteral("L2")});
        web->Events->TodayEventList.append(s_event_guids{.eventType = QStringLiteral("100m"),
                                                         .age = QStringLiteral("12"),
                                                         .gender = QStringLiteral("F"),
                                                         .locationGuid = QStringLiteral("L1")});
        // The last matching event of the day decides: L1.
        QVERIFY(store->CheckRecord(QStringLiteral("100m"), QStringLiteral("42"), QStringLiteral("12"),
                                   QStringLiteral("F"), QStringLiteral("12.00"), QStringLiteral("d")));
        // Only the L2 event is left, and 12.00 is slower than the 11.00 held there.
        web->Events->TodayEventList.removeLast();
        QVERIFY(!store->CheckRecord(QStringLiteral("100m"), QStringLiteral("42"), QStringLiteral("12"),
                                    QStringLiteral("F"), QStringLiteral("12.00"), QStringLiteral("d")));
    }

    // Of two records for the same location the better one stays: C at 12.40 replaces A at 12.50. B
    // has the zero GUID and is kept beside it as a separate entry.
    void betterOfTwoDownloadedRecords()
    {
        download({{"12", "F", "100m", "A", "12.50", "ss.ss", "L1", "Home"},
                  {"12", "F", "100m", "B", "12.30", "ss.ss", kZeroGuid, "Home"},
                  {"12", "F", "100m", "C", "12.40", "ss.ss", "L1", "Home"},
                  {"12", "F", "Egg Race", "D", "1.00", "ss.ss", "L1", "Home"},
                  {"12", "X", "100m", "E", "1.00", "ss.ss", "L1", "Home"},
                  {"100", "F", "100m", "F", "1.00", "ss.ss", "L1", "Home"}});
        // A, B and C are counted, although C takes the place of A. D has an unknown event, E an
        // unknown gender and F an age outside the tables, so they are not counted, yet RecordList
        // still holds all six rows.
        QCOMPARE(store->RecordCount, 3);
        QCOMPARE(web->RecordCount, 3);
        QCOMPARE(store->RecordList.size(), 6);
        const s_centre_data_list *list =
            store->GetRecordListFor(QStringLiteral("100m"), QStringLiteral("F"), QStringLiteral("12"));
        QVERIFY(list);
        // One entry for L1 and one for the zero GUID.
        QCOMPARE(list->size(), 2);
        QCOMPARE(store
                     ->FindRecord(QStringLiteral("100m"), QStringLiteral("Female"), QStringLiteral("12"),
                                  QStringLiteral("L1"))
                     ->record,
                 QStringLiteral("C"));
        // An empty location gives B, whose 12.30 is the fastest of the two kept records.
        QCOMPARE(
            store->FindRecord(QStringLiteral("100m"), QStringLiteral("F"), QStringLiteral("12"), QString())->record,
            QStringLiteral("B"));
        // An age, gender or event index outside the tables must give null rather than read out of
        // bounds. Age -4 is still valid, as saveAndLoad shows, so -5 is the first one below the
        // range.
        QVERIFY(!store->GetRecordList(eventIndex(QStringLiteral("100m")), 0, -5));
        QVERIFY(!store->GetRecordList(eventIndex(QStringLiteral("100m")), 3, 12));
        QVERIFY(!store->GetRecordList(-1, 0, 12));
    }

    // No location asks for the record of any location; a location asks for its own.
    void emptyLocationFindsTheRecordOfAnyLocation()
    {
        download({{"12", "F", "100m", "A", "12.50", "ss.ss", "L1", "Home"}});
        const s_centre_data_ptr any =
            store->FindRecord(QStringLiteral("100m"), QStringLiteral("F"), QStringLiteral("12"), QString());
        QVERIFY(any);
        QCOMPARE(any->record, QStringLiteral("A"));
        // The list for this event, gender and age exists, but its only entry is for L1. L2 and the
        // zero GUID both find nothing; only an empty location matches any entry.
        QVERIFY(!store->FindRecord(QStringLiteral("100m"), QStringLiteral("F"), QStringLiteral("12"),
                                   QStringLiteral("L2")));
        QVERIFY(!store->FindRecord(QStringLiteral("100m"), QStringLiteral("F"), QStringLiteral("12"), kZeroGuid));
    }

    // BetterRecord returns one of the two pointers it is given, so a and b are separate objects
    // with equal values to show which one comes back.
    void higherIsBetterAndZeroValues()
    {
        auto make = [](const QString &result) {
            return std::make_shared<s_centre_data>(s_centre_data{
                .event = QStringLiteral("Long Jump"), .result = result, .format = QStringLiteral("m.mm")});
        };
        const auto a = make(QStringLiteral("4.50")), b = make(QStringLiteral("4.50")), zero = make(QString());
        // On a tie the second argument wins.
        QCOMPARE(TvlmCentreRecordsForm::BetterRecord(a, b), b);
        // A blank result loses in either position, so the outcome does not depend on argument
        // order.
        QCOMPARE(TvlmCentreRecordsForm::BetterRecord(zero, a), a);
        QCOMPARE(TvlmCentreRecordsForm::BetterRecord(a, zero), a);
        auto other = make(QStringLiteral("9.00"));
        other->event = QStringLiteral("Shot Put");
        // Records of different events cannot be compared, and the answer is null even though 9.00
        // is the larger value.
        QCOMPARE(TvlmCentreRecordsForm::BetterRecord(a, other), s_centre_data_ptr());
    }

    // Pins the file byte for byte, so a change in key order, line ends or escaping fails here. The
    // comma in "Home, Park" is written as "$%@" because commas separate the fields, and the gender
    // "M" is written as 0.
    void savedFileBytes()
    {
        download({{"12", "M", "100m", "CR 2018", "12.50", "ss.ss", "L1", "Home, Park"}});
        const QByteArray text = "event," + QByteArray::number(eventIndex(QStringLiteral("100m"))) +
                                ",gender,0,age,12,result,12.50,format,ss.ss,record,CR 2018,locationGuid,L1,"
                                "locationName,Home$%@ Park,eventName,100m,";
        QCOMPARE(readAll(store->RecordListPath()), withTrailer("c2\r\n" + recordLine(text)));
    }

    // A second store reads the file that the download wrote. The second row covers the edges: the
    // lowest age, a mixed event and an empty location, which is found again under the zero GUID.
    void saveAndLoad()
    {
        download({{"12", "M", "100m", "CR", "12.50", "ss.ss", "L1", "Home, Park"},
                  {"-4", "Mixed", "Long Jump", "CR", "2.10", "m.mm", "", "Away"}});
        // The downloaded row carries the long form "Male", while the record loaded from the file
        // carries "M", since the file keeps only a number for the gender.
        QCOMPARE(store->RecordList.first()->gender, QStringLiteral("Male"));
        TvlmCentreRecordsForm other;
        other.LoadRecordList();
        QCOMPARE(other.RecordCount, 2);
        // Loading fills the lookup lists and the count but not RecordList, which holds the rows of
        // a download.
        QVERIFY(other.RecordList.isEmpty());
        const s_centre_data_ptr r =
            other.FindRecord(QStringLiteral("100m"), QStringLiteral("M"), QStringLiteral("12"), QStringLiteral("L1"));
        QVERIFY(r);
        QCOMPARE(r->gender, QStringLiteral("M"));
        QCOMPARE(r->event, QStringLiteral("100m"));
        QCOMPARE(r->locationName, QStringLiteral("Home, Park"));
        QCOMPARE(r->result, QStringLiteral("12.50"));
        const s_centre_data_ptr j =
            other.FindRecord(QStringLiteral("Long Jump"), QStringLiteral("Mixed"), QStringLiteral("-4"), kZeroGuid);
        QVERIFY(j);
        QCOMPARE(j->gender, QStringLiteral("Mixed"));
    }

    // Of five lines only the last may load. The others fail in turn because event is not the first
    // key, gender 5 is out of range, age -5 is below the lowest age, and event 100000 is beyond
    // the catalogue. One bad line must not stop the lines after it.
    void loadSkipsLinesOutOfPlace()
    {
        const QByteArray index = QByteArray::number(eventIndex(QStringLiteral("100m")));
        const QByteArray content =
            "c2\r\n" + recordLine("gender,0,event," + index + ",age,12,result,1.00,") +
            recordLine("event," + index + ",gender,5,age,12,result,1.00,") +
            recordLine("event," + index + ",gender,0,age,-5,result,1.00,") +
            recordLine("event,100000,gender,0,age,12,result,1.00,") +
            // An older line without the name loads by its index; unknown keys are skipped.
            recordLine("event," + index + ",gender,1,age,12,colour,red,result,12.00,format,ss.ss,locationGuid,L1,");
        // The trailer is computed over this content, so the file as a whole is accepted and only
        // the line checks are tested.
        writeAll(store->RecordListPath(), withTrailer(content));
        store->LoadRecordList();
        QCOMPARE(store->RecordCount, 1);
        QCOMPARE(store->FindRecordIn(eventIndex(QStringLiteral("100m")), 1, 12, QStringLiteral("L1"))->result,
                 QStringLiteral("12.00"));
    }

    void damagedFileIsNeitherLoadedNorOverwritten()
    {
        download({{"12", "M", "100m", "CR", "12.50", "ss.ss", "L1", "Home"}});
        QByteArray bytes = readAll(store->RecordListPath());
        // Flips one bit in the middle byte. The length stays the same, so the damage has to be
        // noticed from the content.
        bytes[bytes.size() / 2] = char(bytes.at(bytes.size() / 2) ^ 0x20);
        writeAll(store->RecordListPath(), bytes);

        TvlmCentreRecordsForm other;
        // A refused load shows a message, so its answer is queued before the call.
        DialogGateway::addAnswer(QStringLiteral("was not loaded"), QStringLiteral("OK"), 1);
        other.LoadRecordList();
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QCOMPARE(other.RecordCount, 0);
        // The failed load must leave the damaged bytes as they were, so that nothing is lost by
        // overwriting them with an empty list.
        QCOMPARE(readAll(store->RecordListPath()), bytes);
        // Loading into a store that holds records keeps them.
        DialogGateway::addAnswer(QStringLiteral("was not loaded"), QStringLiteral("OK"), 1);
        store->LoadRecordList();
        QCOMPARE(store->RecordCount, 1);
    }

    // The file holds both the event's index and its name. After the two catalogue entries trade
    // places the saved index points to Shot Put, so the record can only be found under Long Jump
    // if the name takes precedence.
    void renumberedEventsKeepTheirRecords()
    {
        download({{"14", "M", "Long Jump", "CR", "4.50", "m.mm", "L1", "Home"}});
        const int jump = eventIndex(QStringLiteral("Long Jump"));
        const int shot = eventIndex(QStringLiteral("Shot Put"));
        const s_event_entry jumpEntry = settings->GetEvent(jump);
        const s_event_entry shotEntry = settings->GetEvent(shot);
        // The swap comes after the download, so the file still has the old index for Long Jump.
        settings->SetEvent(jump, shotEntry);
        settings->SetEvent(shot, jumpEntry);

        TvlmCentreRecordsForm other;
        other.LoadRecordList();
        const s_centre_data_ptr r = other.FindRecord(QStringLiteral("Long Jump"), QStringLiteral("M"),
                                                     QStringLiteral("14"), QStringLiteral("L1"));
        QVERIFY(r);
        QCOMPARE(r->result, QStringLiteral("4.50"));
        QVERIFY(!other.FindRecord(QStringLiteral("Shot Put"), QStringLiteral("M"), QStringLiteral("14"),
                                  QStringLiteral("L1")));

        // Settings are shared by the whole run, so the catalogue order is put back for the tests
        // that follow.
        settings->SetEvent(jump, jumpEntry);
        settings->SetEvent(shot, shotEntry);
    }

    // Clearing empties the lookup count, the web form's copy of it and RecordList, and rewrites
    // the file with just its first line and trailer instead of deleting it.
    void clearRecordsWritesAnEmptyFile()
    {
        download({{"12", "M", "100m", "CR", "12.50", "ss.ss", "L1", "Home"}});
        store->ClearRecords(true);
        QCOMPARE(store->RecordCount, 0);
        QCOMPARE(web->RecordCount, 0);
        QVERIFY(store->RecordList.isEmpty());
        QCOMPARE(readAll(store->RecordListPath()), withTrailer("c2\r\n"));
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a source file rather
// than a header; without it the generated meta-object code would be missing at link time.
VELMORA_TEST_MAIN(TestCentreRecords)
#include "tst_centrerecords.moc"

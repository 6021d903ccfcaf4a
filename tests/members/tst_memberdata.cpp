/*
 * Tests the member store from the bytes of one encoded line up to whole lists of members loaded,
 * saved, looked up, edited and merged. A new store is made for each test row after the list file
 * is removed, while the registration and web forms last for the whole run. Expected file bytes
 * come from recordLine and withTrailer, not from the store's writer, and a second store reading
 * the same file shows what really reached the disk. Changes ask for a save that may land later, so
 * tests wait until MemberListSavePending is false before they judge the file.
 */
#include "DataFileOracle.h"
#include "TestSupport.h"

#include "core/Pc_file.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformMemory.h"
#include "web/vlmWeb.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>

namespace {

using namespace DataFileOracle;

// The file form written out independently of the store: a data file must
// have exactly these bytes.

s_member_data_ptr member(const QString &number, const QString &first, const QString &last, const QString &rfid = {},
                         const QString &guid = {})
{
    // The record is shared, so a test can keep its own pointer and later ask whether the store
    // still holds that same object. Nothing is checked or changed here: a number such as "12a" or
    // a tag in small letters goes in as given, and a test can see what the store makes of it.
    auto m = std::make_shared<s_member_data>();
    m->membershipnumber = number;
    m->firstname = first;
    m->surname = last;
    m->rfid = rfid;
    m->guid = guid;
    return m;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot of the same name. init and cleanup run around every row, not just
// around every test, so two rows never share a store or a list file.
class TestMemberData : public QObject
{
    Q_OBJECT

    TTRegForm *settings = nullptr;
    // Receives the member count from the stores. Every store in the process reports to this one
    // form, so after a second store has loaded, its MemberCount is that store's count.
    TvlmWebForm *web = nullptr;
    // Owned by the fixture: made in init, deleted in cleanup. A test that deletes it itself must
    // put a new one here, as the "store ended" row does, because cleanup and the code after it
    // still use the pointer.
    TvlmMemberDataForm *store = nullptr;

    // Asks the current store, so it can be used only between init and cleanup. The path depends on
    // the centre name set in initTestCase.
    QString listPath() const { return store->MemberListPath(); }
    // Reads member_list.dat as start-up does (in the background, waited for
    // until the store has taken it) or in one call.
    static bool load(TvlmMemberDataForm &target, bool background)
    {
        // The result tells that the read has ended, not that the file was accepted: a damaged file
        // also gives true here. Callers look at the list and at the shown messages to learn how it
        // went.
        if (!background) {
            target.LoadMemberList();
            return true;
        }
        // The spy must exist before the read is started, or a signal sent early would not be
        // counted. Both conditions are needed: the signal tells that the list was handed over, and
        // MergePending tells that nothing is still waiting to be taken in. A second signal would
        // make the size 2 and the wait would fail.
        QSignalSpy loaded(&target, &TvlmMemberDataForm::MemberListLoaded);
        target.LoadMemberListInBackground();
        return TestSupport::tryFor([&] { return loaded.size() == 1 && !target.MergePending(); }, 20000);
    }
    // A store file's time of writing, set to long ago: a file written again
    // has a new one.
    static void ageFile(const QString &path)
    {
        // The file must be open for setFileTime to work. A failing QVERIFY leaves only this
        // helper, not the test that called it; the test is still marked as failed.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6)), QFileDevice::FileModificationTime));
    }
    static bool writtenSinceAged(const QString &path)
    {
        // Means something only after ageFile has run on the same path. Comparing with a fixed time
        // long past, instead of with the time read before a save, also catches a rewrite made so
        // quickly that the clock had not moved on.
        return QFileInfo(path).lastModified() != QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
    }

  private slots:
    // The global form pointers are set before init makes the first store, since the store's file
    // path and the reported member count depend on them.
    void initTestCase()
    {
        settings = new TTRegForm;
        TRegForm = settings;
        // The slash is deliberate: it cannot stand in a file name, and memberListBytes expects it
        // as an underscore, "North_South", in the path of the list.
        settings->SetCentreName(QStringLiteral("North/South"));
        settings->SetCentreSeason(QStringLiteral("2019"));
        web = new TvlmWebForm;
        vlmWebForm = web;
    }

    // Runs before every row. The old store is already gone by then, which matters because ending a
    // store can still write a pending save; removing the file earlier could let that save bring it
    // back.
    void init()
    {
        QFile::remove(TvlmMemberDataForm::UserDataFolder() + QStringLiteral("member_list.dat"));
        const QDir data(TvlmMemberDataForm::UserDataFolder());
        // Copies of unreadable files are cleared as well. The damaged file test expects exactly
        // one of them in each of its ten rows, so a copy left by the row before would make the
        // count 2.
        for (const QString &aside : data.entryList({QStringLiteral("member_list.dat.unread-*")}, QDir::Files))
            QFile::remove(data.filePath(aside));
        store = new TvlmMemberDataForm;
        vlmMemberDataForm = store;
        // Prepared answers and recorded texts belong to the gateway, not to a store, so they would
        // outlive a test. Many tests demand that no message, or an exact number of messages, was
        // shown.
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
    }

    // Deleting the store completes a save still under way, so the file may be written here. That
    // is harmless to the next row because init removes it again.
    void cleanup()
    {
        delete store;
        store = nullptr;
    }

    // The forms go last, after every store that used them has been deleted by cleanup.
    void cleanupTestCase()
    {
        delete web;
        delete settings;
        TRegForm = nullptr;
    }

    // ---- line form ---------------------------------------------------

    void byteTransformIsReversible()
    {
        QSet<int> images;
        // The counter is an int, because a quint8 would wrap from 255 to 0 and the loop would
        // never end.
        for (int b = 0; b < 256; ++b) {
            const quint8 e = TvlmMemberDataForm::EncodeDataByte(quint8(b));
            QCOMPARE(TvlmMemberDataForm::DecodeDataByte(e), quint8(b));
            images.insert(e);
            // No byte of ordinary text may become a line end or a terminator.
            const bool ordinary = (b >= 0x20 && b <= 0x7E) || b >= 0xA0;
            // Ordinary covers 0x20 to 0x7E and 0xA0 to 0xFF, 191 values. The control bytes and
            // 0x7F to 0x9F are left out, so the transform may turn one of those into a line end
            // without failing here.
            if (ordinary)
                QVERIFY2(e != 0x0A && e != 0x0D && e != 0x00, qPrintable(QString::number(b, 16)));
        }
        // With 256 different results for 256 inputs, the transform is one to one over the whole
        // byte range, and every encoded byte has exactly one meaning.
        QCOMPARE(images.size(), 256);
    }

    void encodeLine_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("pairs") << QByteArray("firstname,Jane,surname,Citizen,");
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        // This row includes NUL, line feed and carriage return as text, so neither the count nor
        // the decoding may treat the text as a C string or stop at a line end inside it.
        QTest::newRow("every byte value") << all;
    }
    // Compares the store's encoder with the independent recordLine, then decodes the line twice.
    // The encoder leaves the line end to its caller, and the decoder must accept the line with it
    // or without it, giving the same text.
    void encodeLine()
    {
        QFETCH(QByteArray, text);
        const QByteArray line = TvlmMemberDataForm::EncodeDataLine(text);
        QCOMPARE(line + "\r\n", recordLine(text));
        QCOMPARE(TvlmMemberDataForm::DecodeDataLine(line), text);
        QCOMPARE(TvlmMemberDataForm::DecodeDataLine(line + "\r\n"), text);
    }

    // An empty text still has a count and a comma, so it makes a line that can be told from a
    // missing one. Decoding it gives an empty text, the same result as for a damaged line.
    void emptyTextIsZeroComma()
    {
        QCOMPARE(TvlmMemberDataForm::EncodeDataLine(QByteArray()), QByteArray("0,"));
        QCOMPARE(TvlmMemberDataForm::DecodeDataLine("0,\r\n"), QByteArray());
    }

    void decodeDamagedLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("text");
        // Encoding eight characters gives "8," and then eight bytes. mid(2) cuts off the count and
        // the comma, so each row can put a wrong count before bytes that are themselves valid.
        const QByteArray eight = TvlmMemberDataForm::EncodeDataLine("abcdefgh").mid(2);
        // The count decides, not the bytes present: with 5 before eight bytes the first five are
        // decoded, and the other three are ignored.
        QTest::newRow("count below the bytes present") << QByteArray("5,") + eight + "\r\n" << QByteArray("abcde");
        // Eight bytes and the two of the line end make ten after the comma, so a count of 9 would
        // fit if the line end were taken as text. The empty result shows that it is not, and that
        // a line too short gives nothing rather than a part.
        QTest::newRow("count beyond the bytes present") << QByteArray("9,") + eight + "\r\n" << QByteArray();
        QTest::newRow("count not a number") << QByteArray("x5,") + eight << QByteArray();
        // Without a comma there is no end to the count, so "12" is not read as a count of twelve
        // or as text.
        QTest::newRow("no comma") << QByteArray("12") << QByteArray();
        QTest::newRow("negative count") << QByteArray("-3,") + eight << QByteArray();
    }
    void decodeDamagedLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, text);
        QCOMPARE(TvlmMemberDataForm::DecodeDataLine(line), text);
    }

    // The version is the number after the first letter, whichever letter that is: "c2" gives 2 as
    // "m3" gives 3. Blanks and the line end after the number are allowed, anything else makes it
    // 0, which is also the answer for an empty line.
    void tagLineVersion_data()
    {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<int>("version");
        QTest::newRow("m3") << QByteArray("m3\r\n") << 3;
        QTest::newRow("trailing blanks") << QByteArray("m3   \r\n") << 3;
        QTest::newRow("letter after the number") << QByteArray("m3x\r\n") << 0;
        QTest::newRow("c2") << QByteArray("c2\r\n") << 2;
        QTest::newRow("empty") << QByteArray() << 0;
    }
    void tagLineVersion()
    {
        QFETCH(QByteArray, tag);
        QFETCH(int, version);
        QCOMPARE(TvlmMemberDataForm::TagLineVersion(tag), version);
    }

    // A record is a row of keys and values parted by commas and ended by a line end, so those
    // three characters must not appear in a value. Each becomes a sequence of three characters,
    // for which the rows give the exact forms.
    void escapeFieldText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("escaped");
        // Plain literals may stand in QString columns: Qt Test's stream operator for const char
        // pointers stores them as QString.
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("plain") << "Jane"
                               << "Jane";
        // Only the comma is replaced; the blank after it stays. "Riverside, North" is 16
        // characters long and its escaped form 18.
        QTest::newRow("comma") << "Riverside, North"
                               << "Riverside$%@ North";
        // Carriage return and line feed have sequences of their own, "$%^" and "$%#", so the pair
        // comes back in the right order and a single one of them is not turned into the other.
        QTest::newRow("line ends") << "a\r\nb"
                                   << "a$%^$%#b";
        QTest::newRow("one character") << ","
                                       << "$%@";
        QTest::newRow("ends after a comma") << "a,b"
                                            << "a$%@b";
    }
    void escapeFieldText()
    {
        QFETCH(QString, text);
        QFETCH(QString, escaped);
        QCOMPARE(TvlmMemberDataForm::EscapeFieldText(text), escaped);
        QCOMPARE(TvlmMemberDataForm::UnescapeFieldText(escaped), text);
    }

    // The text also ends with "$%", the start of a sequence whose third character is missing. It
    // must stay as it is, and the reader must not look past the end of the text.
    void unescapeTakesTypedSequences()
    {
        // The escape does not protect a dollar sign: a typed "$%@" reads back
        // as a comma.
        QCOMPARE(TvlmMemberDataForm::UnescapeFieldText(QStringLiteral("A$%@B$%")), QStringLiteral("A,B$%"));
    }

    // ---- member_list.dat ---------------------------------------------

    void memberListBytes()
    {
        // Two members are enough to show the form: one with many fields filled, and one with
        // little more than a name and a number, so that the record of empty fields is fixed too.
        auto a = member(QStringLiteral("42"), QStringLiteral("Jane"), QStringLiteral("Citizen"),
                        QStringLiteral("E200ABCD"), QStringLiteral("g-1"));
        a->agegroup = QStringLiteral("12");
        a->gender = QStringLiteral("F");
        a->club = QStringLiteral("Riverside, North");
        a->status = QStringLiteral("active");
        a->printed = true;
        a->Course = QStringLiteral("5k");
        a->WaveNo = QStringLiteral("1");
        a->tagnumber = QStringLiteral("T1");
        auto b = member(QStringLiteral("7"), QString::fromUtf8("Zoë"), QStringLiteral("O'Brien"));
        store->MemberList = {a, b};
        QVERIFY(store->SaveMemberList());

        // Each record holds the same 20 keys in this order, and a key with no value keeps its
        // place, as in "Suburb,,". Moving, adding or leaving out a key changes the bytes of every
        // file, so a change here is a change of the file form. The comma in the club is escaped,
        // while the printed flag is written as a word.
        const QByteArray first = "firstname,Jane,surname,Citizen,agegroup,12,gender,F,membershipnumber,42,"
                                 "club,Riverside$%@ North,rfid,E200ABCD,status,active,guid,g-1,printed,true,"
                                 "Course,5k,Suburb,,State,,DoB,,Category,,WaveNo,1,WaveTime,,AgeCheck,,"
                                 "TALicenseNumber,,tagnumber,T1,";
        // The "\xeb" shows that the letter takes a single byte in the file, not the two it would
        // take in UTF-8. The comma after it also ends the hex escape in the literal.
        const QByteArray second = "firstname,Zo\xeb,surname,O'Brien,agegroup,,gender,,membershipnumber,7,"
                                  "club,,rfid,,status,,guid,,printed,false,"
                                  "Course,,Suburb,,State,,DoB,,Category,,WaveNo,,WaveTime,,AgeCheck,,"
                                  "TALicenseNumber,,tagnumber,,";
        // The whole file is the version line, one line for each member, and the trailer computed
        // over all of it.
        QCOMPARE(readAll(listPath()), withTrailer("m3\r\n" + recordLine(first) + recordLine(second)));
        // The slash of the centre name would otherwise split the path into a further folder.
        QVERIFY(listPath().contains(QStringLiteral("North_South")));
    }

    void memberListRoundTrip()
    {
        // The length 8 must be given: without it fromLatin1 would stop at the NUL and the surname
        // would be just "Citi". The first name carries a comma and a line end, the characters that
        // need escaping.
        auto a = member(QStringLiteral("42"), QStringLiteral("Jane,\r\nMary"), QString::fromLatin1("Citi\0zen", 8),
                        QStringLiteral("E200ABCD"), QStringLiteral("g-1"));
        a->club = QString::fromUtf8("Club € ünd $ more");
        a->DoB = QStringLiteral("01/02/2010");
        a->WaveTime = QStringLiteral("9:00");
        a->AgeCheck = QStringLiteral("12");
        a->TALicenseNumber = QStringLiteral("TA-1");
        a->Suburb = QStringLiteral("Lakes");
        a->State = QStringLiteral("VIC");
        a->Category = QStringLiteral("Open");
        // Set to values other than zero on purpose, so that the zeros expected after the load
        // prove that these two were not carried over by the file.
        a->racestatus = 3;
        a->checkedin = 1;
        // The second member has no field filled at all. It must still make a record and be read
        // back as a member, so the size stays 2.
        store->MemberList = {a, member(QString(), QString(), QString())};
        QVERIFY(store->SaveMemberList());

        // A separate store does the reading, so what is compared can come only from the file and
        // not from the records still held in memory.
        TvlmMemberDataForm other;
        other.LoadMemberList();
        QCOMPARE(other.MemberList.size(), 2);
        const s_member_data &m = *other.MemberList.at(0);
        QCOMPARE(m.firstname, QStringLiteral("Jane,\r\nMary"));
        // A NUL cannot travel in a line; it is dropped.
        QCOMPARE(m.surname, QStringLiteral("Citizen"));
        QCOMPARE(m.club, a->club);
        QCOMPARE(m.rfid, a->rfid);
        QCOMPARE(m.guid, a->guid);
        QCOMPARE(m.DoB, a->DoB);
        QCOMPARE(m.WaveTime, a->WaveTime);
        QCOMPARE(m.AgeCheck, a->AgeCheck);
        QCOMPARE(m.TALicenseNumber, a->TALicenseNumber);
        QCOMPARE(m.Suburb, a->Suburb);
        QCOMPARE(m.State, a->State);
        QCOMPARE(m.Category, a->Category);
        // Race status and check-in are not stored.
        QCOMPARE(m.racestatus, 0);
        QCOMPARE(m.checkedin, quint8(0));
        // The count is kept beside the list and must follow a load. The web form shows the same
        // number, as the loading store reports to it.
        QCOMPARE(other.MemberCount, 2);
        QCOMPARE(web->MemberCount, 2);
        QVERIFY(DialogGateway::shownTexts().isEmpty());
    }

    // Every field member_list.dat keeps comes back as it was written, each
    // with a text of its own (so that no two fields can be swapped
    // unnoticed), and a member with none of them comes back with none.
    void memberListKeepsEveryField()
    {
        using Field = std::pair<const char *, std::function<QString(const s_member_data &)>>;
        // Pairs a field's name, used as the failure message, with a function that reads it. With
        // membershipnumber and printed, checked separately below, these 18 make up the 20 keys of
        // a record. A newly stored field needs an entry here and a text of its own in full, or its
        // loss would go unnoticed.
        const QList<Field> fields{
            {"guid", [](const s_member_data &m) { return m.guid; }},
            {"club", [](const s_member_data &m) { return m.club; }},
            {"firstname", [](const s_member_data &m) { return m.firstname; }},
            {"surname", [](const s_member_data &m) { return m.surname; }},
            {"agegroup", [](const s_member_data &m) { return m.agegroup; }},
            {"gender", [](const s_member_data &m) { return m.gender; }},
            {"rfid", [](const s_member_data &m) { return m.rfid; }},
            {"status", [](const s_member_data &m) { return m.status; }},
            {"Category", [](const s_member_data &m) { return m.Category; }},
            {"tagnumber", [](const s_member_data &m) { return m.tagnumber; }},
            {"Course", [](const s_member_data &m) { return m.Course; }},
            {"Suburb", [](const s_member_data &m) { return m.Suburb; }},
            {"State", [](const s_member_data &m) { return m.State; }},
            {"DoB", [](const s_member_data &m) { return m.DoB; }},
            {"WaveNo", [](const s_member_data &m) { return m.WaveNo; }},
            {"WaveTime", [](const s_member_data &m) { return m.WaveTime; }},
            {"AgeCheck", [](const s_member_data &m) { return m.AgeCheck; }},
            {"TALicenseNumber", [](const s_member_data &m) { return m.TALicenseNumber; }},
        };
        // The tag is in capitals because a load puts tags in capitals; a tag in small letters
        // would come back different from what was set.
        auto full = member(QStringLiteral("77"), QStringLiteral("F-firstname"), QStringLiteral("S-surname"),
                           QStringLiteral("E2-RFID"), QStringLiteral("g-guid"));
        full->club = QStringLiteral("c-club");
        full->agegroup = QStringLiteral("a-agegroup");
        full->gender = QStringLiteral("x-gender");
        full->status = QStringLiteral("s-status");
        full->Category = QStringLiteral("c-Category");
        full->tagnumber = QStringLiteral("t-tagnumber");
        // The comma here and the umlaut below send two of the rarer fields through the escaping
        // and the encoding as well.
        full->Course = QStringLiteral("c-Course, 5k");
        full->Suburb = QString::fromUtf8("s-Suburb ü");
        full->State = QStringLiteral("s-State");
        full->DoB = QStringLiteral("01/02/2010");
        full->WaveNo = QStringLiteral("3");
        full->WaveTime = QStringLiteral("09:15");
        full->AgeCheck = QStringLiteral("a-AgeCheck");
        full->TALicenseNumber = QStringLiteral("TA-License");
        full->printed = true;
        // This member keeps a number, so the last checks can show that the second record read is
        // really this one and not an empty record made by mistake.
        auto none = member(QStringLiteral("78"), QString(), QString());
        store->MemberList = {full, none};
        QVERIFY(store->SaveMemberList());

        TvlmMemberDataForm other;
        other.LoadMemberList();
        QCOMPARE(other.MemberList.size(), 2);
        const s_member_data &back = *other.MemberList.at(0);
        const s_member_data &empty = *other.MemberList.at(1);
        QStringList seen;
        // Three checks a field: a lost one comes back empty, two fields read from the same key
        // repeat a text in seen, and a swapped one differs from the original. The last check makes
        // sure that nothing of the first member leaks into the second.
        for (const Field &f : fields) {
            const QString text = f.second(back);
            QVERIFY2(!text.isEmpty(), f.first);
            QVERIFY2(!seen.contains(text), f.first);
            seen << text;
            QCOMPARE(text, f.second(*full));
            QVERIFY2(f.second(empty).isEmpty(), f.first);
        }
        QCOMPARE(back.membershipnumber, QStringLiteral("77"));
        QCOMPARE(empty.membershipnumber, QStringLiteral("78"));
        QVERIFY(back.printed);
        QVERIFY(!empty.printed);
        // What was read is written again byte for byte.
        const QByteArray written = readAll(listPath());
        // This save goes to the same path, which is why the earlier bytes were read into written
        // first.
        QVERIFY(other.SaveMemberList());
        QCOMPARE(readAll(listPath()), written);
    }

    // A list far larger than one block of the file's writer: every saved
    // field of every member comes back, the trailer checks, and saving what
    // was loaded gives the same bytes.
    // The indexes answer as a search from the top would: the first member
    // whose key folds alike wins, over a list with many repeated keys in
    // mixed letter case, and a key nobody has finds nothing.
    void guidLookupFindsTheFirstMemberWithTheKey()
    {
        // As 7919 and 500 share no factor, the 3000 members go through all 500 GUIDs six times in
        // a scattered order. Member 1, for example, gets number 419 and, since 1 % 3 is 1, in
        // capitals: "GUID-419-X". Of the six members with one GUID, two are in capitals.
        QList<s_member_data_ptr> list;
        for (int i = 0; i < 3000; ++i) {
            QString guid = QStringLiteral("guid-%1-x").arg((i * 7919) % 500);
            if (i % 3 == 1)
                guid = guid.toUpper();
            list << member(QString::number(1000 + i), QStringLiteral("F"), QStringLiteral("S"), QString(), guid);
        }
        store->MemberList = list;
        store->RebuildIndexes();
        // Runs ten past the 500 GUIDs in use, so the keys 500 to 509 belong to nobody and must not
        // be found.
        for (int k = 0; k < 510; ++k) {
            const QString key = k % 2 ? QStringLiteral("GUID-%1-X").arg(k) : QStringLiteral("guid-%1-x").arg(k);
            // The expected answer comes from a plain search from the top that ignores letter case.
            // All members here have a number, so an empty expected text can only mean that nobody
            // has the key.
            QString expected;
            for (const s_member_data_ptr &m : std::as_const(list)) {
                if (m->guid.compare(key, Qt::CaseInsensitive) == 0) {
                    expected = m->membershipnumber;
                    break;
                }
            }
            QString number;
            QCOMPARE(store->GetMemberNumberByGuid(key, number), !expected.isEmpty());
            // Also covers the misses: number starts empty and must still be empty when nothing was
            // found.
            QCOMPARE(number, expected);
        }
    }

    void largeListRoundTrip()
    {
        // Large enough that records cross the boundaries of the writer's blocks; the size check
        // below fails if the records ever become too small for that.
        constexpr int Members = 10000;
        QList<s_member_data_ptr> list;
        for (int i = 0; i < Members; ++i) {
            const QString n = QString::number(i);
            // The names carry a comma and a line end in every record, so escaped sequences are
            // spread over the whole file and some may fall across a block boundary.
            auto m = member(QString::number(1000 + i), QStringLiteral("First,") + n, QStringLiteral("Sur\r\n") + n,
                            QStringLiteral("E20000172211") + n, QStringLiteral("guid-") + n);
            m->club = QStringLiteral("Club ") + QString::number(i % 7);
            // Both fields get the same text, so this test cannot tell them apart;
            // memberListKeepsEveryField does that with a text for each. The values here repeat at
            // different lengths, such as 60, 7 and 4, while names and tags carry the index.
            m->agegroup = m->Category = QString::number(5 + i % 60);
            m->gender = i % 2 ? QStringLiteral("M") : QStringLiteral("F");
            m->status = QStringLiteral("active");
            m->printed = i % 3 == 0;
            m->Course = QStringLiteral("5k");
            m->Suburb = QStringLiteral("Suburb ") + n;
            m->State = QStringLiteral("VIC");
            m->DoB = QStringLiteral("01/02/2010");
            m->WaveNo = QString::number(i % 4);
            m->WaveTime = QStringLiteral("9:0") + QString::number(i % 4);
            m->AgeCheck = QString::number(i % 90);
            m->TALicenseNumber = QStringLiteral("TA-") + n;
            m->tagnumber = QStringLiteral("T") + n;
            list << m;
        }
        store->MemberList = list;
        QVERIFY(store->SaveMemberList());
        const QByteArray bytes = readAll(listPath());
        // 2 * (1 << 20) is 2097152 bytes, so the file must be larger than 2 MB, or the test would
        // no longer show what it is meant to.
        QVERIFY(bytes.size() > 2 * (1 << 20));

        TvlmMemberDataForm other;
        other.LoadMemberList();
        QVERIFY(DialogGateway::shownTexts().isEmpty()); // the trailer checked
        QCOMPARE(other.MemberList.size(), Members);
        // Compares position by position, so the order of the members must survive as well as their
        // fields. The message names the first index that differs.
        for (int i = 0; i < Members; ++i) {
            const s_member_data &a = *list.at(i);
            const s_member_data &b = *other.MemberList.at(i);
            QVERIFY2(a.printed == b.printed && a.guid == b.guid && a.club == b.club && a.firstname == b.firstname &&
                         a.surname == b.surname && a.agegroup == b.agegroup && a.gender == b.gender &&
                         a.membershipnumber == b.membershipnumber && a.rfid == b.rfid && a.status == b.status &&
                         a.tagnumber == b.tagnumber && a.Course == b.Course && a.Suburb == b.Suburb &&
                         a.State == b.State && a.DoB == b.DoB && a.Category == b.Category && a.WaveNo == b.WaveNo &&
                         a.WaveTime == b.WaveTime && a.AgeCheck == b.AgeCheck &&
                         a.TALicenseNumber == b.TALicenseNumber,
                     qPrintable(QStringLiteral("member %1 differs").arg(i)));
        }
        QVERIFY(other.SaveMemberList());
        QCOMPARE(readAll(listPath()), bytes);
    }

    void loadTakesKnownKeysOnly()
    {
        // Hand-written lines: an unknown key, a number that is not one, a
        // lower-case tag and a damaged count.
        const QByteArray content =
            "m3\r\n" + recordLine("shoeSize,44,firstname,Ann,membershipnumber,12a,rfid,e2ab,printed,true,") +
            recordLine("firstname,Bob,membershipnumber,-1,") + "99,abc\r\n";
        // The trailer is correct for these odd records, so the file as a whole is accepted and the
        // result shows how single records are treated.
        writeAll(listPath(), withTrailer(content));
        store->LoadMemberList();
        // All three lines make a member, the last one too: it promises 99 bytes and has three, so
        // it decodes to an empty text and gives a member without values. One bad record does not
        // cost the others.
        QCOMPARE(store->MemberList.size(), 3);
        QCOMPARE(store->MemberList.at(0)->firstname, QStringLiteral("Ann"));
        // A membership number must be all digits. "12a" is not cut down to 12 but emptied, and
        // "-1" of the second record is treated the same way.
        QCOMPARE(store->MemberList.at(0)->membershipnumber, QString());
        // The tag is put in capitals while loading, from "e2ab" to "E2AB".
        QCOMPARE(store->MemberList.at(0)->rfid, QStringLiteral("E2AB"));
        QVERIFY(store->MemberList.at(0)->printed);
        QCOMPARE(store->MemberList.at(1)->membershipnumber, QString());
        QCOMPARE(store->MemberList.at(2)->firstname, QString());
    }

    // The trailer byte can be a line feed; it forms no record.
    void trailerThatIsALineFeed()
    {
        // Tries the names A0, A1, A2 and so on until the check byte of the version line and the
        // record is 0x0A. Searching for the name keeps the test right even if the encoding of a
        // record changes.
        QByteArray content;
        int n = 0;
        for (;; ++n) {
            content = "m3\r\n" + recordLine("firstname,A" + QByteArray::number(n) + ",");
            if (crc8(content) == 0x0A)
                break;
        }
        writeAll(listPath(), withTrailer(content));
        store->LoadMemberList();
        // A reader that splits the file at line feeds before taking off the trailer would see one
        // line more here, and with it a second, empty member.
        QCOMPARE(store->MemberList.size(), 1);
        QCOMPARE(store->MemberList.at(0)->firstname, QStringLiteral("A") + QString::number(n));
    }

    void damagedFileIsNeitherLoadedNorOverwritten_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<bool>("flip");
        QTest::addColumn<bool>("background");
        // The position is an offset in the file, with -1 for the last byte. The version line takes
        // bytes 0 to 3, so 0 is its letter, 1 its number and 4 the first digit of the record's
        // count. The text is 51 bytes long, so the count and comma end at 6 and position 30 lies
        // inside the encoded text.
        for (const bool background : {false, true}) {
            const char *how = background ? " (read in the background)" : "";
            QTest::addRow("tag%s", how) << 0 << true << background;
            QTest::addRow("count%s", how) << 4 << true << background;
            QTest::addRow("record byte%s", how) << 30 << true << background;
            QTest::addRow("trailer%s", how) << -1 << true << background;
            // Here nothing is flipped: the version is changed before the trailer is computed, so
            // the file is intact but of a version the store does not read.
            QTest::addRow("other version%s", how) << 1 << false << background;
        }
    }
    void damagedFileIsNeitherLoadedNorOverwritten()
    {
        QFETCH(int, position);
        QFETCH(bool, flip);
        QFETCH(bool, background);
        QByteArray content = "m3\r\n" + recordLine("firstname,Jane,surname,Citizen,membershipnumber,42,");
        QByteArray file;
        if (flip) {
            // The trailer is computed first and one bit changed afterwards, so the two no longer
            // agree. At position 4 the digit "5" becomes "4", and the count 51 turns into 41, a
            // number that would still decode.
            file = withTrailer(content);
            const int at = position < 0 ? int(file.size()) - 1 : position;
            file[at] = char(file.at(at) ^ 0x01);
        } else {
            // The digit is replaced before withTrailer runs, so the check of the trailer passes
            // and the version alone is the reason for not loading.
            content[position] = '4';
            file = withTrailer(content);
        }
        writeAll(listPath(), file);

        // A member already in memory, to tell a list left alone from a list that was emptied. The
        // pointer is kept so the test can ask for the very same record.
        auto kept = member(QStringLiteral("1"), QStringLiteral("In"), QStringLiteral("Memory"));
        store->MemberList = {kept};
        // Both answers are prepared before the load, as the second message comes only later, when
        // the changed list is saved.
        DialogGateway::addAnswer(QStringLiteral("was not loaded"), QStringLiteral("OK"), 1);
        DialogGateway::addAnswer(QStringLiteral("moved aside"), QStringLiteral("OK"), 1);
        QVERIFY(load(*store, background));
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        if (flip) {
            // An unreadable file leaves the list as it was.
            QCOMPARE(store->MemberList.size(), 1);
            QCOMPARE(store->MemberList.at(0), kept);
        } else {
            // An intact file of another version is treated differently from a damaged one: the
            // member held before is gone and the list is empty.
            QVERIFY(store->MemberList.isEmpty());
        }
        // Neither the failed load nor a rebuild of the indexes may touch the file. A rebuild
        // normally asks for a save, as missingFileIsWrittenByTheRebuild shows, but without a
        // change of the list that would replace the unreadable file with less than it held.
        QCOMPARE(readAll(listPath()), file);
        store->RebuildIndexes();
        QCOMPARE(readAll(listPath()), file);

        // A real change of the list writes the file again, but what could
        // not be read is kept beside it first, byte for byte.
        store->AddMember(member(QStringLiteral("5"), QStringLiteral("New"), QStringLiteral("Member")));
        // The copy is made when the save lands, not when the member is added, so the folder may be
        // looked at only after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(!store->MemberListSavePending(), 20000);
        TvlmMemberDataForm other;
        other.LoadMemberList();
        // After a flipped bit the file holds two members, the kept one and the new one; after the
        // other version just the new one. Comparing with the store covers both.
        QCOMPARE(other.MemberList.size(), store->MemberList.size());
        const QFileInfoList aside =
            QFileInfo(listPath())
                .dir()
                .entryInfoList({QFileInfo(listPath()).fileName() + QStringLiteral(".unread-*")}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readAll(aside.first().filePath()), file);
        // What the user was told holds: the first message said where the file
        // would go, the second says where it went and that it was replaced.
        const QStringList told = DialogGateway::shownTexts();
        // One message from the load and one from the save. The order matters for the checks below,
        // which read the first and the last.
        QCOMPARE(told.size(), 2);
        QVERIFY2(told.first().contains(QFileInfo(listPath()).fileName() + QStringLiteral(".unread-")),
                 qPrintable(told.first()));
        QVERIFY2(told.last().contains(QDir::toNativeSeparators(aside.first().filePath())) &&
                     told.last().contains(QStringLiteral("new file written in its place")),
                 qPrintable(told.last()));
        // Once written, the file is an ordinary one again: no further copies.
        store->AddMember(member(QStringLiteral("6"), QStringLiteral("Next"), QStringLiteral("Member")));
        // The second change goes through the same save, which must now take the file for its own.
        // If the mark of the failed load were not taken back, each later save would leave one more
        // copy.
        QTRY_VERIFY_WITH_TIMEOUT(!store->MemberListSavePending(), 20000);
        QCOMPARE(QFileInfo(listPath())
                     .dir()
                     .entryList({QFileInfo(listPath()).fileName() + QStringLiteral(".unread-*")}, QDir::Files)
                     .size(),
                 1);
    }

    // member_list.dat is written again after a read only when the store
    // would write it otherwise; a file as the store writes it stays as it
    // is on disk.
    void readWritesTheFileOnlyWhenItsFormChanges_data()
    {
        QTest::addColumn<QByteArray>("records");
        QTest::addColumn<bool>("rewritten");
        QTest::addColumn<bool>("background");
        // All 20 keys in the order and form the store writes, with the tag in capitals. It must be
        // kept in step with the record expected in memberListBytes, or the row that expects no
        // rewrite would fail.
        const QByteArray plain = "firstname,Ann,surname,Ayr,agegroup,,gender,F,membershipnumber,12,club,,"
                                 "rfid,E2AB,status,,guid,g-12,printed,true,Course,,Suburb,,State,,DoB,,"
                                 "Category,,WaveNo,,WaveTime,,AgeCheck,,TALicenseNumber,,tagnumber,,";
        for (const bool background : {false, true}) {
            const char *how = background ? " (read in the background)" : "";
            QTest::addRow("as the store writes it%s", how) << recordLine(plain) << false << background;
            // Only the letter case of the tag differs. The load puts it in capitals, so the list
            // in memory no longer matches the file and a rewrite is due.
            QTest::addRow("tag in small letters%s", how)
                << recordLine(QByteArray(plain).replace("E2AB", "e2ab")) << true << background;
            // Three of the 20 keys are given. Nothing is lost by reading them, but the store would
            // write the other 17 as empty values, so the bytes differ.
            QTest::addRow("fields of an older writer%s", how)
                << recordLine("firstname,Ann,membershipnumber,12,rfid,E2AB,") << true << background;
        }
    }
    void readWritesTheFileOnlyWhenItsFormChanges()
    {
        QFETCH(QByteArray, records);
        QFETCH(bool, rewritten);
        QFETCH(bool, background);
        const QByteArray file = withTrailer("m3\r\n" + records);
        writeAll(listPath(), file);
        // Comes after writeAll, which gives the file a new time; the other way round every row
        // would look rewritten.
        ageFile(listPath());
        QVERIFY(load(*store, background));
        QCOMPARE(store->MemberList.size(), 1);
        QCOMPARE(store->MemberList.at(0)->rfid, QStringLiteral("E2AB"));
        // A rewrite is asked, and made without holding the screen.
        QTRY_VERIFY_WITH_TIMEOUT(!store->MemberListSavePending(), 20000);
        // The time of writing is compared, not just the bytes, because a rewrite with identical
        // content would not show in the bytes.
        QCOMPARE(writtenSinceAged(listPath()), rewritten);
        if (!rewritten) {
            QCOMPARE(readAll(listPath()), file);
            return;
        }
        // What was written is what the store holds, in the store's own form.
        const QByteArray written = readAll(listPath());
        QVERIFY(written != file);
        TvlmMemberDataForm other;
        other.LoadMemberList();
        QCOMPARE(other.MemberList.size(), 1);
        QCOMPARE(other.MemberList.at(0)->firstname, QStringLiteral("Ann"));
        QCOMPARE(other.MemberList.at(0)->rfid, QStringLiteral("E2AB"));
        // Loading the rewritten file and saving it again must change nothing, which shows that the
        // form has settled after one rewrite and will not be written anew at each start.
        QVERIFY(other.SaveMemberList());
        QCOMPARE(readAll(listPath()), written);
    }

    // A big centre's list let go of by the store (cleared, or replaced by
    // a read) gives its memory back to the system, though a few records
    // still in use stand between its pages; else the next big list, read on
    // a worker, comes on top of it.
    void bigListLetGoGivesItsMemoryBack_data()
    {
        QTest::addColumn<bool>("cleared");
        QTest::newRow("cleared") << true;
        QTest::newRow("replaced by a read") << false;
    }
    void bigListLetGoGivesItsMemoryBack()
    {
        QFETCH(bool, cleared);
        // The small file is written before the memory is measured, and its writer is gone by then,
        // so neither counts in the figures. Reading it replaces the big list by a single member.
        if (!cleared) {
            TvlmMemberDataForm writer;
            writer.MemberList << member(QStringLiteral("1"), QStringLiteral("Only"), QStringLiteral("One"));
            QVERIFY(writer.SaveMemberList());
        }
        // Reads the resident memory from /proc, so it works on Linux alone. The line gives kB
        // after the six characters of "VmRSS:"; 204800 kB, for example, gives 200. Without the
        // file or the line the result is -1, which the check of before turns into a failure.
        const auto rssMb = [] {
            QFile status(QStringLiteral("/proc/self/status"));
            if (!status.open(QIODevice::ReadOnly))
                return -1.0;
            for (const QByteArray &line : status.readAll().split('\n'))
                if (line.startsWith("VmRSS:"))
                    return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            return -1.0;
        };
        // Pages freed before (earlier tests, the last row's list) and still
        // held would be filled again by this list, hiding its size.
        ReturnFreedMemory();
        const double before = rssMb();
        QVERIFY(before > 0);
        QList<s_member_data_ptr> list;
        // Something else the program keeps, made between the members.
        QList<QByteArray> kept;
        // Makes 100000 members and, after every hundredth, a small block of 48 bytes that stays in
        // use, 1000 in all. These blocks lie among the members' memory, so it is not released as
        // one clean stretch at the end.
        for (int i = 0; i < 100000; ++i) {
            const QString n = QString::number(i + 1);
            auto m = NewMember();
            m->membershipnumber = n;
            m->firstname = QStringLiteral("First name ") + n;
            m->surname = QStringLiteral("Surname ") + n;
            m->guid = QStringLiteral("guid-") + n;
            m->rfid = QStringLiteral("E2000017221101441800") + n;
            list << m;
            if (i % 100 == 0)
                kept << QByteArray(48, 'k');
        }
        // The list must be moved, not copied. The records are shared, so a copy left in this test
        // would keep all of them alive and no memory could come back.
        store->MemberList = std::move(list);
        // The list is filled directly here and not through AddMember, so the count has to be set
        // by hand.
        store->MemberCount = int(store->MemberList.size());
        const double filled = rssMb();
        // Makes sure there is something to give back: 40 MB for 100000 members is about 420 bytes
        // each. With less growth the check below would say nothing.
        QVERIFY2(filled - before > 40, qPrintable(QStringLiteral("%1 MB").arg(filled - before)));
        if (cleared)
            store->ClearMembers(false);
        else
            QVERIFY(load(*store, true));
        QCOMPARE(store->MemberCount, cleared ? 0 : 1);
        // At least half of the growth must go: from 100 MB before and 180 MB filled, the process
        // has to fall below 140 MB. The limit is loose because other memory changes too, and the
        // wait allows for memory that is returned a little later.
        const double half = (filled - before) / 2;
        QVERIFY2(TestSupport::tryFor([&] { return rssMb() < filled - half; }, 10000),
                 qPrintable(QStringLiteral("%1 MB of %2 MB still held").arg(rssMb() - before).arg(filled - before)));
        // The small blocks were in use through the whole measurement, which is the hard case this
        // test wants.
        QCOMPARE(kept.size(), 1000);
    }

    // A big centre's list read in the background: nothing of it is seen
    // until the store takes it whole; meanwhile lookups answer as for an
    // empty list, and a change or a download that comes meanwhile is made
    // to the list as read, as if the read had been done in one call.
    void backgroundReadHandsOverTheWholeList_data()
    {
        // The name selects what is done between the start of the read and its end. An empty text
        // means that the read is left alone.
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("nothing") << QString();
        QTest::newRow("a member added") << QStringLiteral("add");
        QTest::newRow("a download merged") << QStringLiteral("download");
        QTest::newRow("a tag and a number looked up") << QStringLiteral("lookup");
    }
    void backgroundReadHandsOverTheWholeList()
    {
        QFETCH(QString, meanwhile);
        constexpr int Members = 20000;
        {
            // The block ends the writer's life before the file is read, so it cannot write to it
            // later.
            TvlmMemberDataForm writer;
            for (int i = 1; i <= Members; ++i) {
                const QString n = QString::number(i);
                auto m = member(n, QStringLiteral("First") + n, QStringLiteral("Sur") + n,
                                QStringLiteral("E200") + n, QStringLiteral("g-") + n);
                m->gender = i % 2 ? QStringLiteral("M") : QStringLiteral("F");
                m->agegroup = QString::number(8 + i % 10);
                writer.MemberList << m;
            }
            QVERIFY(writer.SaveMemberList());
        }
        const QByteArray onDisk = readAll(listPath());
        ageFile(listPath());
        // Nine columns in the order that AddMembersFromWeb takes them, with two rows: the first
        // has the GUID of member 5 and changes that member, the second is new. The list therefore
        // grows by one.
        const std::array<QStringList, 9> download = {
            QStringList{"g-5", "g-new"}, QStringList{"5", "99999"},     QStringList{"U9", "U10"},
            QStringList{"F", "M"},       QStringList{"Five", "Newt"},   QStringList{"Changed", "Comer"},
            QStringList{"C1", "C2"},     QStringList{"", "E2NEW"},      QStringList{"active", "active"}};
        // Each store is given a copy of this record, not the record itself, because a store keeps
        // what it is given and two stores would otherwise share one object.
        const s_member_data_ptr late = member(QStringLiteral("88888"), QStringLiteral("Late"),
                                              QStringLiteral("Comer"), QStringLiteral("E2LATE"));

        // The same done in one call each: what the background read must give.
        TvlmMemberDataForm plain;
        // This store sets the standard: it loads in one call, takes the same change, and its list
        // and file are what the background read is compared with.
        plain.LoadMemberList();
        QVERIFY(!writtenSinceAged(listPath()));
        if (meanwhile == QLatin1String("add"))
            plain.AddMember(std::make_shared<s_member_data>(*late));
        if (meanwhile == QLatin1String("download")) {
            const auto &c = download;
            plain.AddMembersFromWeb(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
        }
        // The file of the plain way must be complete before it is read, and no save of that store
        // may still be open when the original is put back, or it would overwrite it.
        QTRY_VERIFY_WITH_TIMEOUT(!plain.MemberListSavePending(), 20000);
        const QByteArray plainBytes = readAll(listPath());
        writeAll(listPath(), onDisk);
        // Aged once more, because writing the original back has given it a new time.
        ageFile(listPath());

        // Created before the read starts so that its signal is sure to be counted.
        QSignalSpy loaded(store, &TvlmMemberDataForm::MemberListLoaded);
        store->LoadMemberListInBackground();
        QVERIFY(store->MergePending());
        // Nothing of the file is in yet.
        QCOMPARE(store->MemberCount, 0);
        QVERIFY(store->MemberList.isEmpty());
        if (meanwhile == QLatin1String("lookup")) {
            // A reader's tag or a typed number meanwhile waits for the read
            // and finds its member (a race may run right after start-up).
            const s_member_data_ptr byTag = store->FindMemberByRFID(QStringLiteral("E20017"));
            // The tag is "E200" with the member's number, so "E20017" is member 17. Finding it at
            // once shows that the lookup finished the pending read first, which the check of
            // MergePending confirms.
            QVERIFY(byTag);
            QCOMPARE(byTag->membershipnumber, QStringLiteral("17"));
            QVERIFY(!store->MergePending());
            const s_member_data_ptr byNumber = store->FindMemberByNumber(QStringLiteral("18"));
            QVERIFY(byNumber);
            QCOMPARE(byNumber->rfid, QStringLiteral("E20018"));
        }
        int merged = 0;
        if (meanwhile == QLatin1String("add")) {
            // A change waits for the read and is made to the list as read.
            store->AddMember(std::make_shared<s_member_data>(*late));
            QVERIFY(!store->MergePending());
            // AddMember returns with the 20000 members of the file and the new one in place. Had
            // it added to the empty list, the list read later would have replaced the new member
            // or missed it.
            QCOMPARE(store->MemberCount, Members + 1);
        }
        // Asked while the read is still pending. The download must be matched against the members
        // of the file, so it can be applied only after they are in; member 5 would otherwise be
        // added a second time.
        if (meanwhile == QLatin1String("download"))
            store->MergeMembersFromWeb(download, [&merged] { ++merged; });
        QTRY_COMPARE_WITH_TIMEOUT(loaded.size(), 1, 20000);
        if (meanwhile == QLatin1String("download"))
            QTRY_COMPARE_WITH_TIMEOUT(merged, 1, 20000);
        QVERIFY(!store->MergePending());
        // Checked again after everything has settled, as a merge that follows the read must not
        // announce the list a second time.
        QCOMPARE(loaded.size(), 1);

        QCOMPARE(store->MemberCount, plain.MemberCount);
        QCOMPARE(store->MemberList.size(), plain.MemberList.size());
        // The order is compared too: the same member must stand at each position in both stores.
        for (int i = 0; i < plain.MemberList.size(); ++i) {
            const s_member_data &a = *store->MemberList.at(i);
            const s_member_data &b = *plain.MemberList.at(i);
            QVERIFY2(a.guid == b.guid && a.firstname == b.firstname && a.surname == b.surname &&
                         a.membershipnumber == b.membershipnumber && a.rfid == b.rfid && a.gender == b.gender &&
                         a.agegroup == b.agegroup && a.club == b.club && a.status == b.status,
                     qPrintable(QStringLiteral("member %1 differs").arg(i)));
        }
        // "E20017" is in every row and "E2019999" in none, since no tag starts with E201. "E2LATE"
        // and "E2NEW" exist only after their own change. The results are compared as found or not,
        // because the two stores hold different record objects.
        for (const QString &tag : {"E20017", "E2019999", "E2LATE", "E2NEW"})
            QCOMPARE(bool(store->FindMemberByRFID(tag)), bool(plain.FindMemberByRFID(tag)));
        QVERIFY(store->FindMemberByRFID(QStringLiteral("E20017")));
        QCOMPARE(store->FindMemberByNumber(QStringLiteral("17"))->firstname, QStringLiteral("First17"));
        QCOMPARE(web->MemberCount, store->MemberCount);
        // Read alone, the file is left as it was; a change writes it as the
        // plain way does.
        const bool changed = meanwhile == QLatin1String("add") || meanwhile == QLatin1String("download");
        QTRY_VERIFY_WITH_TIMEOUT(!store->MemberListSavePending(), 20000);
        QCOMPARE(writtenSinceAged(listPath()), changed);
        // In the two rows with a change the bytes must equal those of the plain way; in the other
        // two the file must not have been written at all.
        QCOMPARE(readAll(listPath()), changed ? plainBytes : onDisk);
    }

    // A file that could not be loaded is kept by the automatic save only; an
    // explicit save writes the list the program holds.
    void explicitSaveWritesAfterAFailedLoad()
    {
        QByteArray file = withTrailer("m3\r\n" + recordLine("firstname,Jane,surname,Citizen,membershipnumber,42,"));
        // Changes one bit of the trailer, so the records are fine but the file as a whole does not
        // check.
        file[file.size() - 1] = char(file.at(file.size() - 1) ^ 0x01);
        writeAll(listPath(), file);
        store->MemberList = {member(QStringLiteral("1"), QStringLiteral("In"), QStringLiteral("Memory"))};
        DialogGateway::addAnswer(QStringLiteral("was not loaded"), QStringLiteral("OK"), 1);
        DialogGateway::addAnswer(QStringLiteral("moved aside"), QStringLiteral("OK"), 1);
        store->LoadMemberList();
        QCOMPARE(readAll(listPath()), file);
        // The list in memory is not the file's, yet an explicit save is taken as the user's
        // decision and writes it. The unreadable file is not lost, as the message about moving it
        // aside shows.
        QVERIFY(store->SaveMemberList());
        QVERIFY(readAll(listPath()) != file);
        QVERIFY(DialogGateway::shownTexts().last().contains(QStringLiteral("moved aside")));
        TvlmMemberDataForm other;
        other.LoadMemberList();
        QCOMPARE(other.MemberList.size(), 1);
        QCOMPARE(other.MemberList.at(0)->surname, QStringLiteral("Memory"));
        // Saves after it are written too.
        store->MemberList.at(0)->surname = QStringLiteral("Changed");
        // The first save has put a readable file in place, so this one takes the ordinary way. A
        // store that still took its file for unreadable might not write the second change.
        QVERIFY(store->SaveMemberList());
        TvlmMemberDataForm third;
        third.LoadMemberList();
        QCOMPARE(third.MemberList.at(0)->surname, QStringLiteral("Changed"));
    }

    // With no file the load stays silent, since a first start is not an error, and a save is asked
    // for. The file of an empty list is just the version line and its trailer.
    void missingFileIsWrittenByTheRebuild()
    {
        QVERIFY(!QFile::exists(listPath()));
        store->LoadMemberList();
        QVERIFY(DialogGateway::shownTexts().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!store->MemberListSavePending(), 20000);
        QCOMPARE(readAll(listPath()), withTrailer("m3\r\n"));
    }

    // An edit in a screen asks the save (through the lookups' rebuild): the
    // file is not written in the edit's turn, and ends holding the edit,
    // with the bytes a whole save writes, however the save is ended.
    void editsSaveWithoutHoldingTheScreen_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("left to land") << "land";
        QTest::newRow("finished by hand") << "finish";
        QTest::newRow("store ended") << "end";
        QTest::newRow("whole save after another edit") << "whole";
        QTest::newRow("list read again") << "read";
        QTest::newRow("a download merged right after") << "merge";
    }

    void editsSaveWithoutHoldingTheScreen()
    {
        QFETCH(QString, how);
        QList<s_member_data_ptr> list;
        for (int i = 0; i < 3000; ++i)
            list << member(QString::number(100 + i), QStringLiteral("First%1").arg(i), QStringLiteral("Sur%1").arg(i),
                           QString(), QStringLiteral("g-%1").arg(i));
        // The save here brings the file in line with the list, so the edit below is the one
        // difference and before holds the bytes without it.
        store->MemberList = list;
        QVERIFY(store->SaveMemberList());
        const QByteArray before = readAll(listPath());

        // The record is shared with the store, so this changes the store's member without its
        // knowledge. RebuildIndexes then asks for the save.
        list.at(5)->surname = QStringLiteral("Edited");
        store->RebuildIndexes();
        QVERIFY(store->MemberListSavePending());
        // The save is pending but the file is still the old one, as the event loop has not run
        // since. This is the point of the test: an edit does not make the screen wait for the
        // disk.
        QCOMPARE(readAll(listPath()), before);

        QString expectedSurname = QStringLiteral("Edited");
        if (how == QLatin1String("land")) {
            QTRY_VERIFY_WITH_TIMEOUT(!store->MemberListSavePending(), 30000);
        } else if (how == QLatin1String("finish")) {
            // Completes the pending save within the call, for code that cannot wait for the event
            // loop.
            store->FinishMemberListSave();
            QVERIFY(!store->MemberListSavePending());
        } else if (how == QLatin1String("end")) {
            // Ending the store must write the pending edit, or a change made just before closing
            // would be lost. A new store takes its place because the lines below and cleanup use
            // the pointer.
            delete store;
            store = new TvlmMemberDataForm;
            vlmMemberDataForm = store;
        } else if (how == QLatin1String("whole")) {
            // A second edit with no rebuild after it. The whole save must write this newer text
            // and also settle the pending one, which holds "Edited" and would otherwise land later
            // over "Again".
            list.at(5)->surname = expectedSurname = QStringLiteral("Again");
            QVERIFY(store->SaveMemberList());
            QVERIFY(!store->MemberListSavePending());
        } else if (how == QLatin1String("read")) {
            // Reading while a save is pending must not bring back the old file: the edit has to
            // reach the disk first, or be lost from the list and the file alike.
            store->LoadMemberList();
            QCOMPARE(store->MemberList.at(5)->surname, expectedSurname);
        } else {
            int applied = 0;
            // One new member merged while the edit's save is still open. The file must end with
            // both, 3001 members and the edited surname.
            store->MergeMembersFromWeb({QStringList{"g-new"}, QStringList{"9999"}, QStringList{"U9"}, QStringList{"F"},
                                        QStringList{"New"}, QStringList{"Member"}, QStringList{"C"}, QStringList{""},
                                        QStringList{"active"}},
                                       [&applied] { ++applied; });
            QTRY_COMPARE_WITH_TIMEOUT(applied, 1, 30000);
        }
        // Nothing under way lands over it later.
        QTRY_VERIFY_WITH_TIMEOUT(!store->MemberListSavePending(), 30000);
        // Runs what is still queued, so that a late write by an earlier save would show in the
        // bytes read next.
        QCoreApplication::processEvents();

        const QByteArray after = readAll(listPath());
        TvlmMemberDataForm other;
        other.LoadMemberList();
        QCOMPARE(other.MemberList.size(), how == QLatin1String("merge") ? 3001 : 3000);
        QCOMPARE(other.MemberList.at(5)->surname, expectedSurname);
        // The last member is checked as well, which would be missing if the file had been cut
        // short.
        QCOMPARE(other.MemberList.at(2999)->surname, QStringLiteral("Sur2999"));
        // The bytes a whole save of the same list writes.
        QVERIFY(other.SaveMemberList());
        QCOMPARE(readAll(listPath()), after);
        // The pattern asks for at least one character after the name, so it skips the list itself
        // and finds leftovers beside it, such as a temporary file or a copy set aside.
        const QStringList beside =
            QDir(TvlmMemberDataForm::UserDataFolder()).entryList({QStringLiteral("member_list.dat?*")}, QDir::Files);
        QVERIFY2(beside.isEmpty(), qPrintable(beside.join(QLatin1Char(' '))));
    }

    // A big centre's lookups (their indexes built side by side) find the
    // first member with a key, in any letter case, plain ASCII or not.
    void bigCentreLookupsFindTheFirstMember()
    {
        constexpr int Members = 25000;
        QList<s_member_data_ptr> list;
        // Every third member has a tag, made of "E2" and the index: member 12 has "E212", member
        // 24998 has none. The lookups below rely on this.
        for (int i = 0; i < Members; ++i)
            list << member(QString::number(100000 + i), QStringLiteral("First%1").arg(i), QStringLiteral("Sur%1").arg(i),
                           i % 3 == 0 ? QStringLiteral("E2%1").arg(i) : QString(), QStringLiteral("G-%1").arg(i));
        list[15000]->firstname = QString::fromUtf8("Zo\u00EB");
        list[15000]->surname = QString::fromUtf8("\u00DCnal");
        // Later members with the keys of earlier ones.
        list[24000]->membershipnumber = list[10]->membershipnumber;
        list[24001]->firstname = list[11]->firstname;
        list[24001]->surname = list[11]->surname;
        list[24002]->rfid = list[12]->rfid;
        list[24003]->guid = list[13]->guid;
        // The keys repeated above all belong to members after 24000, far behind the first holder,
        // so they fall into a different part of the list if the work on an index is divided.
        store->MemberList = list;
        store->RebuildIndexes();
        store->FinishMemberListSave();

        // Each key is paired with the index of the member it must find, or -1 for none. The letter
        // case differs from the stored text in several of them, and the entries with 24999 check
        // the last member of the list.
        const QList<std::pair<QString, int>> lookups = {
            {QStringLiteral("100010"), 10},
            {QStringLiteral("first11 SUR11"), 11},
            {QStringLiteral("e212"), 12},
            {QStringLiteral("g-13"), 13},
            {QString::fromUtf8("ZO\u00CB \u00FCNAL"), 15000},
            {QStringLiteral("124999"), 24999},
            {QStringLiteral("First24999 Sur24999"), 24999},
            {QStringLiteral("e224999"), 24999},
            {QStringLiteral("E224998"), -1},
            {QStringLiteral("G-24999"), 24999},
        };
        for (const auto &[key, at] : lookups) {
            QString guid, rfid, number, name, age, gender, club, course, category, wave;
            const bool found =
                store->LookupMember(key, guid, rfid, number, name, age, gender, club, course, category, wave);
            QVERIFY2(found == (at >= 0), qPrintable(key));
            // The GUID tells which member was found: for "e212" it must be "G-12", while "G-24002"
            // would mean that a later member with the same tag had won.
            if (at >= 0)
                QVERIFY2(guid == list.at(at)->guid, qPrintable(key + QStringLiteral(" found ") + guid));
        }
    }

    // One member's name or tag changed and filed again: every key then finds
    // what an index built again finds. Few distinct keys in letter-case
    // variants, blanks among them, and a small index (its probes wrap round
    // and run into each other) over many random edits.
    void refiledMemberFindsAsARebuild()
    {
        const QStringList firsts = {
            QStringLiteral("Ann"),        QStringLiteral("ANN"), QStringLiteral("Bob"), QStringLiteral("Cy"), QString(),
            QString::fromUtf8("Zo\u00EB")};
        const QStringList surnames = {QStringLiteral("Lee"), QStringLiteral("lee"), QStringLiteral("Ray"),
                                      QString::fromUtf8("\u00DCnal")};
        // A tag with another letter keeps its letters folded; the Kelvin sign
        // folds to a plain "k".
        const QStringList tags = {QString(),
                                  QStringLiteral("E201"),
                                  QStringLiteral("e201"),
                                  QStringLiteral("E202"),
                                  QString::fromUtf8("\u00C91A"),
                                  QString::fromUtf8("\u00E91a"),
                                  QString::fromUtf8("\u212A2"),
                                  QStringLiteral("k2")};
        // One member is the smallest index, and 60 members drawn from so few texts give many that
        // share a key. Seeding with the count makes each run repeat the same edits, so a failure
        // can be reproduced.
        for (const int members : {1, 7, 60}) {
            QRandomGenerator random{quint32(members)};
            // bounded gives 0 up to the size less one, so each position in the list of texts can
            // be drawn and none past the end.
            const auto pick = [&random](const QStringList &from) {
                return from.at(int(random.bounded(quint32(from.size()))));
            };
            QList<s_member_data_ptr> list;
            for (int i = 0; i < members; ++i)
                list << member(QString::number(i), pick(firsts), pick(surnames), pick(tags));
            TMemberIndex names(TMemberIndex::Field::Name);
            // The tags are filed in capitals while the names are filed in the default form, so the
            // two indexes fold letter case in different ways and both need the comparison.
            TMemberIndex rfids(TMemberIndex::Field::Rfid, TMemberIndex::Form::Capitals);
            names.build(list);
            rfids.build(list);
            // Members without a full name or without a tag are found as "Blank", so it is a key
            // like the others. With 24 names and 8 tags this makes 33 keys, and both indexes are
            // asked for all of them, also for those of the other field.
            QStringList keys = {QStringLiteral("Blank")};
            for (const QString &f : firsts)
                for (const QString &s : surnames)
                    keys << f + QLatin1Char(' ') + s;
            keys << tags;
            for (int edit = 0; edit < 400; ++edit) {
                const qsizetype at = qsizetype(random.bounded(quint32(members)));
                s_member_data &m = *list[at];
                const bool tag = random.bounded(2u) == 1;
                // The old text must be taken before the member is changed: the index files by the
                // text, and refile needs the former one to find the entry it has to take out.
                const QString old =
                    TMemberIndex::textOf(m, tag ? TMemberIndex::Field::Rfid : TMemberIndex::Field::Name);
                if (tag) {
                    m.rfid = pick(tags);
                    // The record is changed first and refiled afterwards, since refile is given
                    // just the list, the position and the old text, and has to read the new text
                    // from the member itself.
                    rfids.refile(list, at, old);
                } else {
                    m.firstname = pick(firsts);
                    m.surname = pick(surnames);
                    names.refile(list, at, old);
                }
                // Built anew from the same list after every edit, these give the right answer.
                // Comparing after each of the 400 edits catches an error at the edit that makes
                // it, before a later one can hide it.
                TMemberIndex builtNames(TMemberIndex::Field::Name);
                TMemberIndex builtRfids(TMemberIndex::Field::Rfid, TMemberIndex::Form::Capitals);
                builtNames.build(list);
                builtRfids.build(list);
                for (const QString &key : std::as_const(keys)) {
                    // The positions found are compared, not just whether a key is found, so the
                    // first of several members with a key must win after a refile too.
                    QCOMPARE(names.find(key, list), builtNames.find(key, list));
                    QCOMPARE(rfids.find(key, list), builtRfids.find(key, list));
                }
            }
        }
    }

    // A name typed into a member at a big centre: the member is found by the
    // new name, the old one finds the next member who has it, and the other
    // lookups are untouched.
    void editedNameIsFoundWithoutARebuild()
    {
        QList<s_member_data_ptr> list;
        for (int i = 0; i < 30000; ++i)
            list << member(QString::number(100000 + i), QStringLiteral("First%1").arg(i),
                           QStringLiteral("Sur%1").arg(i), QStringLiteral("E2%1").arg(i),
                           QStringLiteral("G-%1").arg(i));
        // Member 29000 now has the same name as member 20, but stands far behind, so the name
        // finds member 20 until that one is renamed.
        list[29000]->firstname = list[20]->firstname;
        list[29000]->surname = list[20]->surname;
        store->MemberList = list;
        store->RebuildIndexes();
        store->FinishMemberListSave();
        const quint64 changes = store->ListChanges();

        // The store has a list of its own, but both lists point to the same records, so a change
        // through this reference reaches the store's member.
        s_member_data &edited = *list[20];
        // A full copy taken before the edit. MemberChanged is given the old values to learn which
        // keys changed and where the member was filed.
        const s_member_data before = edited;
        edited.firstname = QStringLiteral("Renamed");
        store->MemberChanged(&edited, before);
        // The number of changes must move with an edit, as code that remembers it would otherwise
        // go on using an outdated list. Only that it differs is asked, not by how much.
        QVERIFY(store->ListChanges() != changes);

        // The old name must now find member 29000, so taking out one entry has to uncover the next
        // holder of the key. Number, tag and GUID did not change and still lead to member 20.
        const QList<std::pair<QString, int>> lookups = {
            {QStringLiteral("renamed SUR20"), 20}, {QStringLiteral("First20 Sur20"), 29000},
            {QStringLiteral("100020"), 20},        {QStringLiteral("E220"), 20},
            {QStringLiteral("G-20"), 20},
        };
        for (const auto &[key, at] : lookups) {
            QString guid, rfid, number, name, age, gender, club, course, category, wave;
            QVERIFY2(store->LookupMember(key, guid, rfid, number, name, age, gender, club, course, category, wave),
                     qPrintable(key));
            QVERIFY2(guid == list.at(at)->guid, qPrintable(key + QStringLiteral(" found ") + guid));
        }
        // Compares addresses: the lookup must return the edited record itself and not a copy of
        // it.
        QCOMPARE(store->FindMemberByRFID(QStringLiteral("E220")).get(), &edited);
    }

    // ---- lookups -------------------------------------------------------

    void findMember_data()
    {
        // The first four columns go into FindMember: the typed text and what the GUID, number and
        // name arguments hold before the call. The others are what must come back. The members are
        // Jane with number 42, Tom with 7 and Li with 99.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("guidIn");
        QTest::addColumn<QString>("numberIn");
        QTest::addColumn<QString>("nameIn");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("wave");
        QTest::newRow("number") << "42"
                                << ""
                                << ""
                                << "" << true << "42"
                                << "Jane Citizen" << 3;
        // A typed number is compared by value, so zeros before it do not matter.
        // FindMemberByNumber is stricter, as directLookups shows for "007".
        QTest::newRow("leading zeros") << "0042"
                                       << ""
                                       << ""
                                       << "" << true << "42"
                                       << "Jane Citizen" << 3;
        // The number before the dash is used, so a text that shows number and name together can be
        // given back as it stands.
        QTest::newRow("number and name") << "42 - Jane Citizen"
                                         << ""
                                         << ""
                                         << "" << true << "42"
                                         << "Jane Citizen" << 3;
        QTest::newRow("tag in small letters") << "e200abcd"
                                              << ""
                                              << ""
                                              << "" << true << "42"
                                              << "Jane Citizen" << 3;
        QTest::newRow("name in any case") << "jane citizen"
                                          << ""
                                          << ""
                                          << "" << true << "42"
                                          << "Jane Citizen" << 3;
        QTest::newRow("guid as id") << "G-7"
                                    << ""
                                    << ""
                                    << "" << true << "7"
                                    << "Tom Jones" << 0;
        // Jane and Li have tags and Tom has none, so "Blank" in any letter case leads to Tom.
        QTest::newRow("Blank is the first member without tag") << "bLaNk"
                                                               << ""
                                                               << ""
                                                               << "" << true << "7"
                                                               << "Tom Jones" << 0;
        // A miss still sorts the typed text: digits come back as the number, and in the next row
        // other text comes back as the name, so the caller can keep what was typed.
        QTest::newRow("unknown number") << "57"
                                        << ""
                                        << ""
                                        << "" << false << "57"
                                        << "" << 0;
        QTest::newRow("unknown text") << "Nobody"
                                      << ""
                                      << ""
                                      << "" << false << ""
                                      << "Nobody" << 0;
        // The two arguments point to different members, 42 to Jane and "g-7" to Tom. The GUID is
        // tried before the typed text, so Tom is found.
        QTest::newRow("guid argument wins over the id") << "42"
                                                        << "g-7"
                                                        << ""
                                                        << "" << true << "7"
                                                        << "Tom Jones" << 0;
        // The GUID argument may hold a tag instead. No member has this text as GUID, but it is
        // Li's tag, and the real GUID comes back in its place, here an empty one.
        QTest::newRow("long guid argument found as a tag") << ""
                                                           << "E2000000000000001234"
                                                           << ""
                                                           << "" << true << "99"
                                                           << "Li Wei" << 0;
        QTest::newRow("number argument") << ""
                                         << ""
                                         << "0099"
                                         << "" << true << "99"
                                         << "Li Wei" << 0;
        QTest::newRow("name argument") << ""
                                       << ""
                                       << ""
                                       << "Tom Jones" << true << "7"
                                       << "Tom Jones" << 0;
        // With nothing to look for, the answer must be no, although there are members with an
        // empty tag or GUID that an empty key could match by mistake.
        QTest::newRow("nothing given") << ""
                                       << ""
                                       << ""
                                       << "" << false << ""
                                       << "" << 0;
    }
    void findMember()
    {
        QFETCH(QString, id);
        QFETCH(QString, guidIn);
        QFETCH(QString, numberIn);
        QFETCH(QString, nameIn);
        QFETCH(bool, found);
        QFETCH(QString, number);
        QFETCH(QString, name);
        QFETCH(int, wave);

        auto jane = member(QStringLiteral("42"), QStringLiteral("Jane"), QStringLiteral("Citizen"),
                           QStringLiteral("E200ABCD"), QStringLiteral("g-1"));
        jane->WaveNo = QStringLiteral("3");
        jane->agegroup = QStringLiteral("12");
        jane->Course = QStringLiteral("5k");
        auto tom = member(QStringLiteral("7"), QStringLiteral("Tom"), QStringLiteral("Jones"), QString(),
                          QStringLiteral("g-7"));
        // A wave that is not a number must come out as 0, as it does for Li, who has none.
        tom->WaveNo = QStringLiteral("x");
        auto li = member(QStringLiteral("99"), QStringLiteral("Li"), QStringLiteral("Wei"),
                         QStringLiteral("E2000000000000001234"));
        store->MemberList = {jane, tom, li};
        store->RebuildIndexes();

        // "KEEP" is no member's tag. It shows whether the call writes the tag: a hit must replace
        // it, a miss must leave it.
        QString guid = guidIn, rfid = QStringLiteral("KEEP"), num = numberIn, nm = nameIn, age, gender, club, course,
                category;
        // Starts at -1, so that the 0 expected for a miss or a missing wave proves that the call
        // has set it.
        int waveNo = -1;
        // In the row where nothing is given the tag must be empty as well, since it is passed in
        // too and would count as something given.
        if (id.isEmpty() && guidIn.isEmpty() && numberIn.isEmpty() && nameIn.isEmpty())
            rfid.clear();
        QCOMPARE(store->FindMember(id, guid, rfid, num, nm, age, gender, club, course, category, waveNo), found);
        QCOMPARE(num, number);
        QCOMPARE(nm, name);
        QCOMPARE(waveNo, wave);
        if (found) {
            // The member is fetched once more by its exact number, so the filled arguments are
            // compared with the record itself and not with texts repeated in each row.
            const s_member_data_ptr m = store->FindMemberByNumber(number);
            QCOMPARE(rfid, m->rfid);
            QCOMPARE(guid, m->guid);
            QCOMPARE(age, m->agegroup);
            QCOMPARE(course, m->Course);
        } else {
            QCOMPARE(guid, QString());
            QCOMPARE(age, QString());
            // The tag given stays as it was.
            QCOMPARE(rfid, id.isEmpty() ? QString() : QStringLiteral("KEEP"));
        }
    }

    // A typed tag finds its member whatever the letter case, as the
    // case-folded texts of the two compare.
    void tagLookupIgnoresLetterCase_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("found");
        QTest::newRow("as stored") << "E200ABCD" << "E200ABCD" << true;
        QTest::newRow("small letters") << "E200ABCD" << "e200abcd" << true;
        QTest::newRow("mixed letters") << "E200ABCD" << "E200abCd" << true;
        QTest::newRow("stored in small letters") << "e200abcd" << "E200ABCD" << true;
        // The Kelvin sign is a character of its own that folds to a plain "k", so it must match
        // the letter K. Folding by ASCII rules alone would miss it.
        QTest::newRow("Kelvin sign for K") << "E200K1" << QString::fromUtf8("e200\u212A1") << true;
        QTest::newRow("letter outside ASCII") << QString::fromUtf8("TAG\u00C91") << QString::fromUtf8("tag\u00E91")
                                              << true;
        QTest::newRow("another tag") << "E200ABCD" << "E200ABCE" << false;
        // Folding evens out letter case, not accents: the stored letter with its accent must not
        // match a plain E.
        QTest::newRow("letter outside ASCII is not its ASCII twin") << QString::fromUtf8("TAG\u00C91") << "TAGE1"
                                                                    << false;
    }

    void tagLookupIgnoresLetterCase()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, found);
        // The second member has no tag, so an entry for empty tags stands beside the stored one
        // and must not answer for an unknown tag.
        store->MemberList = {member(QStringLiteral("42"), QStringLiteral("Jane"), QStringLiteral("Citizen"), stored),
                             member(QStringLiteral("7"), QStringLiteral("Tom"), QStringLiteral("Jones"))};
        store->RebuildIndexes();
        QString guid, rfid, number, name, age, gender, club, course, category, wave;
        QCOMPARE(store->LookupMember(typed, guid, rfid, number, name, age, gender, club, course, category, wave),
                 found);
        if (found) {
            QCOMPARE(number, QStringLiteral("42"));
            // The tag comes back as it is stored, in small letters if it was stored so, and not in
            // the form used for comparing.
            QCOMPARE(rfid, stored);
        }
    }

    void directLookups()
    {
        store->MemberList = {member(QStringLiteral("42"), QStringLiteral("Jane"), QStringLiteral("Citizen"),
                                    QStringLiteral("E200ABCD"), QStringLiteral("g-1")),
                             member(QStringLiteral("7"), QStringLiteral("Tom"), QStringLiteral("Jones"))};
        store->RebuildIndexes();
        QCOMPARE(store->FindMemberByRFID(QStringLiteral("e200abcd")), store->MemberList.at(0));
        // Tom has no tag, yet an empty tag finds nobody. A reader that gives no tag must not be
        // taken for a member without one.
        QCOMPARE(store->FindMemberByRFID(QString()), s_member_data_ptr());
        QCOMPARE(store->FindMemberByNumber(QStringLiteral("7")), store->MemberList.at(1));
        // This lookup compares the number as text, so "007" is not "7". Leading zeros are dealt
        // with by FindMember, for typed input.
        QCOMPARE(store->FindMemberByNumber(QStringLiteral("007")), s_member_data_ptr());
        QCOMPARE(store->FindMemberByGuid(QStringLiteral("g-1")), store->MemberList.at(0));
        // The letter case counts here, while GetMemberNumberByGuid ignores it, so the two cannot
        // be exchanged for one another.
        QCOMPARE(store->FindMemberByGuid(QStringLiteral("G-1")), s_member_data_ptr());
        // The list has the positions 0 and 1, so 2 is the first one past its end, and the answer
        // is an empty pointer.
        QCOMPARE(store->GetMember(2), s_member_data_ptr());
        QString number;
        QVERIFY(store->GetMemberNumberByGuid(QStringLiteral("g-1"), number));
        QCOMPARE(number, QStringLiteral("42"));
        QVERIFY(!store->GetMemberNumberByGuid(QStringLiteral("g-9"), number));
    }

    // A record's member by its GUID or number answers as a search from the
    // top of the list does: the first member whose field is the key exactly,
    // whatever letter case or blanks the members before it hold, and after
    // a key edited through the store, and members appended behind its back.
    void exactLookupsAnswerAsASearchFromTheTop()
    {
        // The texts differ from one another just by letter case, by blanks before digits or by
        // characters that fold alike. An index that files them under one key must therefore still
        // compare the exact text before it answers.
        const QStringList guids = {QString(),
                                   QStringLiteral("g-1"),
                                   QStringLiteral("G-1"),
                                   QStringLiteral("g-2"),
                                   QStringLiteral("Blank"),
                                   QStringLiteral("blank"),
                                   QString::fromUtf8("\u212A-3"),
                                   QStringLiteral("k-3")};
        const QStringList numbers = {QString(),
                                     QStringLiteral("7"),
                                     QStringLiteral("007"),
                                     QStringLiteral("A7"),
                                     QStringLiteral("a7"),
                                     QStringLiteral("Blank"),
                                     QStringLiteral("42")};
        // The plain search that sets the standard. An empty key finds nothing, even though some
        // members have an empty GUID or number. The field is passed as a pointer to a member, so
        // one function serves both lookups.
        const auto searched = [](const QList<s_member_data_ptr> &list, QString s_member_data::*field,
                                 const QString &key) {
            if (!key.isEmpty())
                for (const s_member_data_ptr &m : list)
                    if (m && m.get()->*field == key)
                        return m;
            return s_member_data_ptr();
        };
        QRandomGenerator random{98};
        const auto pick = [&random](const QStringList &from) {
            return from.at(int(random.bounded(quint32(from.size()))));
        };
        for (int round = 0; round < 60; ++round) {
            QList<s_member_data_ptr> list;
            // Between 1 and 40 members with eight GUIDs and seven numbers to draw from, so most
            // rounds have several members with the same key.
            const int members = 1 + int(random.bounded(40u));
            for (int i = 0; i < members; ++i)
                list << member(pick(numbers), QStringLiteral("F"), QStringLiteral("S"), QString(), pick(guids));
            store->MemberList = list;
            store->RebuildIndexes();
            // The rounds take turns: with a remainder of 0 the list stays as it was indexed, with
            // 1 a member is edited through the store, with 2 one is appended. Each comes up 20
            // times in the 60 rounds.
            switch (round % 3) {
            case 1: { // a key edited through the store
                s_member_data &m = *store->MemberList.at(qsizetype(random.bounded(quint32(members))));
                // Copied before the two fields change, as MemberChanged needs the old keys to take
                // the member out from under them.
                const s_member_data before = m;
                m.guid = pick(guids);
                m.membershipnumber = pick(numbers);
                store->MemberChanged(&m, before);
                break;
            }
            case 2: // appended behind the store's back
                // No rebuild follows, so the indexes do not know this member. The lookup has to
                // notice that the list has grown and still give the right answer, also when the
                // new member is the only one with the key.
                store->MemberList.append(
                    member(pick(numbers), QStringLiteral("N"), QStringLiteral("S"), QString(), pick(guids)));
                break;
            }
            // The pointers are compared, so of several members with equal keys it must be the same
            // one that the search finds.
            for (const QString &key : guids)
                QVERIFY2(store->FindMemberByGuid(key) == searched(store->MemberList, &s_member_data::guid, key),
                         qPrintable(QStringLiteral("round %1, GUID %2").arg(round).arg(key)));
            for (const QString &key : numbers)
                QVERIFY2(store->FindMemberByNumber(key) ==
                             searched(store->MemberList, &s_member_data::membershipnumber, key),
                         qPrintable(QStringLiteral("round %1, number %2").arg(round).arg(key)));
        }
    }

    // A tag is looked up once per read: the lookup follows every change of
    // the list made after an earlier lookup, through the store or on the list.
    void tagLookupFollowsListChanges_data()
    {
        // The number selects the case of the switch in the test. Tag and number give the lookup
        // made after the change and the member it must find.
        QTest::addColumn<int>("change");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("number"); // empty: no member
        QTest::newRow("member added") << 0 << QStringLiteral("e2000009") << QStringLiteral("9");
        // The tag exists before and after, but the member is another one, so an answer remembered
        // for the tag would be wrong without looking wrong.
        QTest::newRow("list replaced, same tag, other member") << 1 << QStringLiteral("E2000001") << QStringLiteral("5");
        QTest::newRow("member removed from the list") << 2 << QStringLiteral("E2000001") << QString();
        QTest::newRow("tag moved to another member") << 3 << QStringLiteral("E2000001") << QStringLiteral("2");
        QTest::newRow("tag moved: its old member") << 3 << QStringLiteral("E2000002") << QString();
        QTest::newRow("members cleared") << 4 << QStringLiteral("E2000002") << QString();
        QTest::newRow("member appended to the list") << 5 << QStringLiteral("E2000003") << QStringLiteral("3");
        QTest::newRow("tag edited in place, old tag") << 6 << QStringLiteral("E2000001") << QString();
        QTest::newRow("second member with a tag: the first wins") << 7 << QStringLiteral("E2000002")
                                                                    << QStringLiteral("2");
        QTest::newRow("member replaced by its GUID, new tag") << 8 << QStringLiteral("E2000077") << QStringLiteral("1");
        // The same move of a tag as in change 3, but with no rebuild afterwards, so the lookup
        // cannot rely on being told.
        QTest::newRow("tag moved in place, indexes not made again")
            << 9 << QStringLiteral("E2000001") << QStringLiteral("2");
        // The typed tag is compared in capitals with the stored text. Member 1 now has "e2000002"
        // and stands first, but member 2 has the exact capitals and is the one found.
        QTest::newRow("an earlier member has the tag in small letters")
            << 10 << QStringLiteral("E2000002") << QStringLiteral("2");
    }

    void tagLookupFollowsListChanges()
    {
        QFETCH(int, change);
        QFETCH(QString, tag);
        QFETCH(QString, number);
        store->MemberList = {member(QStringLiteral("1"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                                    QStringLiteral("E2000001"), QStringLiteral("g-1")),
                             member(QStringLiteral("2"), QStringLiteral("Tom"), QStringLiteral("Jones"),
                                    QStringLiteral("E2000002"), QStringLiteral("g-2"))};
        store->RebuildIndexes();
        // Lookups before the change, so that any index is built by then.
        QCOMPARE(store->FindMemberByRFID(QStringLiteral("E2000001")), store->MemberList.at(0));
        QCOMPARE(store->FindMemberByRFID(QStringLiteral("e2000002")), store->MemberList.at(1));
        // The row's own tag is looked up before the change too, so if answers are remembered, also
        // for a tag nobody has, that memory exists when the change comes. "E2000003", for example,
        // finds nobody here and member 3 later.
        QCOMPARE(store->FindMemberByRFID(tag), tag == QLatin1String("E2000001")   ? store->MemberList.at(0)
                                               : tag == QLatin1String("E2000002") ? store->MemberList.at(1)
                                                                                  : s_member_data_ptr());
        switch (change) {
        case 0:
            store->AddMember(member(QStringLiteral("9"), QStringLiteral("New"), QStringLiteral("Runner"),
                                    QStringLiteral("E2000009")));
            break;
        case 1:
            store->MemberList = {member(QStringLiteral("5"), QStringLiteral("Li"), QStringLiteral("Wu"),
                                        QStringLiteral("E2000001"))};
            break;
        // Removed from the list itself, so the member after it moves to position 0. A remembered
        // position would now point to the wrong member.
        case 2:
            store->MemberList.removeAt(0);
            break;
        case 3:
            store->MemberList.at(0)->rfid.clear();
            store->MemberList.at(1)->rfid = QStringLiteral("E2000001");
            store->RebuildIndexes();
            break;
        case 4:
            store->ClearMembers(false);
            break;
        case 5:
            store->MemberList.append(member(QStringLiteral("3"), QStringLiteral("Al"), QStringLiteral("Bo"),
                                            QStringLiteral("E2000003")));
            break;
        // The length of the list stays the same and only a text inside a record changes, so
        // comparing sizes is not enough to notice it.
        case 6:
            store->MemberList.at(0)->rfid = QStringLiteral("E2000099");
            break;
        case 7:
            store->MemberList.append(member(QStringLiteral("8"), QStringLiteral("Cy"), QStringLiteral("Do"),
                                            QStringLiteral("E2000002")));
            break;
        // The GUID "g-1" matches the first member, whose record takes over the new tag; the list
        // does not grow.
        case 8:
            store->AddOrReplaceMembers({member(QStringLiteral("1"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                                               QStringLiteral("E2000077"), QStringLiteral("g-1"))});
            break;
        case 9:
            store->MemberList.at(0)->rfid.clear();
            store->MemberList.at(1)->rfid = QStringLiteral("E2000001");
            break;
        case 10:
            store->MemberList.at(0)->rfid = QStringLiteral("e2000002");
            store->RebuildIndexes();
            break;
        }
        const s_member_data_ptr found = store->FindMemberByRFID(tag);
        QCOMPARE(found ? found->membershipnumber : QString(), number);
        // The record must be in the list as it is now. Pointers are shared, so one to a removed
        // member would still be valid to read and its number could even be right.
        if (found)
            QVERIFY(store->MemberList.contains(found));
    }

    // A batch (a station taking the finish computer's list) matches each
    // record as adding them one by one does: by GUID or tag, the first
    // member holding either, also after an earlier record of the batch
    // changed a member's keys.
    void batchMatchesAsOneByOne()
    {
        // Makes new records on every call. Adding to the store changes the members it holds, so
        // records used for the first run would bring its changes into the second.
        const auto start = [this] {
            return QList<s_member_data_ptr>{
                member(QStringLiteral("1"), QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("E1"),
                       QStringLiteral("g-1")),
                member(QStringLiteral("2"), QStringLiteral("Tom"), QStringLiteral("Jones"), QStringLiteral("E2"),
                       QStringLiteral("g-2")),
                member(QStringLiteral("3"), QStringLiteral("Al"), QStringLiteral("Bo"), QString(), QString())};
        };
        // Each time a fresh copy: the store takes the records it adds.
        const auto batch = [this] {
            return QList<s_member_data_ptr>{
                // g-1 takes tag E9: E1 is free, then new member 5's.
                member(QStringLiteral("11"), QStringLiteral("Ann"), QStringLiteral("Lee"), QStringLiteral("E9"),
                       QStringLiteral("g-1")),
                member(QStringLiteral("5"), QStringLiteral("Cy"), QStringLiteral("Do"), QStringLiteral("E1"),
                       QString()),
                // By tag E2: member 2 replaced, its GUID gone with it.
                member(QStringLiteral("22"), QStringLiteral("Tom"), QStringLiteral("J"), QStringLiteral("E2"),
                       QString()),
                // Twice in the batch: added once, the second's values.
                member(QStringLiteral("7"), QStringLiteral("Ed"), QStringLiteral("Fu"), QString(),
                       QStringLiteral("g-7")),
                member(QStringLiteral("77"), QStringLiteral("Ed"), QStringLiteral("Fu"), QStringLiteral("E7"),
                       QStringLiteral("g-7")),
                // A GUID no member holds now, the first member's tag: that one.
                member(QStringLiteral("9"), QStringLiteral("Gi"), QStringLiteral("Ho"), QStringLiteral("E9"),
                       QStringLiteral("g-2")),
                // No key: always a new member.
                member(QStringLiteral("3"), QStringLiteral("Al"), QStringLiteral("Bo"), QString(), QString()),
                nullptr};
        };
        QStringList oneByOne;
        store->MemberList = start();
        store->RebuildIndexes();
        // The batch ends with a null pointer, which must be passed over in both ways of adding.
        for (const s_member_data_ptr &m : batch())
            store->AddMember(m);
        for (const s_member_data_ptr &m : std::as_const(store->MemberList))
            oneByOne << m->membershipnumber + QLatin1Char('/') + m->rfid + QLatin1Char('/') + m->guid;

        QStringList batched;
        store->MemberList = start();
        store->RebuildIndexes();
        store->AddOrReplaceMembers(batch());
        for (const s_member_data_ptr &m : std::as_const(store->MemberList))
            batched << m->membershipnumber + QLatin1Char('/') + m->rfid + QLatin1Char('/') + m->guid;
        QCOMPARE(batched, oneByOne);
        // The first member became 11 by "g-1", then 9 by its tag E9, as nobody had "g-2" any more.
        // Member 2 became 22 and lost its GUID. Member 3 has neither key and stays, while 5, 77
        // and the second 3 are new, which makes six.
        QCOMPARE(batched, (QStringList{QStringLiteral("9/E9/g-2"), QStringLiteral("22/E2/"), QStringLiteral("3//"),
                                       QStringLiteral("5/E1/"), QStringLiteral("77/E7/g-7"), QStringLiteral("3//")}));
        // The lookups follow the batch.
        QCOMPARE(store->FindMemberByRFID(QStringLiteral("E7"))->membershipnumber, QStringLiteral("77"));
        // Both keys moved during the batch, so entries from before it would lead to the wrong
        // member or to none.
        QCOMPARE(store->FindMemberByGuid(QStringLiteral("g-2"))->membershipnumber, QStringLiteral("9"));
    }

    // The names the gated race grids complete from: one a member, "Blank"
    // where the first name or the surname is missing.
    void memberNameList()
    {
        // The names stand in the order of the members with nothing left out, so a position in one
        // list is the same position in the other. Tom has no surname and the third member no first
        // name, and both give "Blank".
        store->MemberList = {member(QStringLiteral("42"), QStringLiteral("Jane"), QStringLiteral("Citizen")),
                             member(QStringLiteral("7"), QStringLiteral("Tom"), QString()),
                             member(QString(), QString(), QStringLiteral("Jones")),
                             member(QStringLiteral("9"), QStringLiteral("Ann"), QStringLiteral("Lee"))};
        QCOMPARE(store->MemberNameList(), (QStringList{QStringLiteral("Jane Citizen"), QStringLiteral("Blank"),
                                                       QStringLiteral("Blank"), QStringLiteral("Ann Lee")}));
    }

    void recordsStayValidAcrossReload()
    {
        store->AddMember(member(QStringLiteral("42"), QStringLiteral("Jane"), QStringLiteral("Citizen")));
        // A shared pointer, so the record lives on as long as the test holds it, whatever the
        // store does with its list.
        const s_member_data_ptr held = store->FindMemberByNumber(QStringLiteral("42"));
        QVERIFY(held);
        store->MemberList.clear();
        store->LoadMemberList();
        QCOMPARE(held->firstname, QStringLiteral("Jane"));
        // A load makes records of its own and does not fill the old ones, so code holding a record
        // across a reload keeps reading the old values and has to look the member up again.
        QVERIFY(store->FindMemberByNumber(QStringLiteral("42")) != held);
    }

    // ---- adding --------------------------------------------------------

    void addOrReplace()
    {
        auto jane = member(QStringLiteral("42"), QStringLiteral("Jane"), QStringLiteral("Citizen"),
                           QStringLiteral("E1"), QStringLiteral("g-1"));
        jane->printed = true;
        // The store takes this very record into its list, which lets the test read the later
        // changes through jane.
        store->AddMember(jane);
        // Same GUID: values replaced, the printed flag kept.
        auto update = member(QStringLiteral("43"), QStringLiteral("Janet"), QStringLiteral("Citizen"),
                             QStringLiteral("E9"), QStringLiteral("g-1"));
        // Returned is the record already in the list, not the one passed in: its values were
        // copied over. Callers must go on with the returned pointer, as update is not part of the
        // list.
        QCOMPARE(store->AddMember(update), jane);
        QCOMPARE(store->MemberList.size(), 1);
        QCOMPARE(jane->firstname, QStringLiteral("Janet"));
        QVERIFY(jane->printed);
        // Same RFID, no GUID.
        store->AddMember(member(QStringLiteral("44"), QStringLiteral("J"), QStringLiteral("C"), QStringLiteral("E9")));
        // Jane took the tag E9 with the update above, so this record finds her by it. The tag E1
        // she began with would no longer do so.
        QCOMPARE(store->MemberList.size(), 1);
        QCOMPARE(jane->membershipnumber, QStringLiteral("44"));
        // Neither GUID nor RFID: always appended; a number that is none is emptied.
        store->AddMember(member(QStringLiteral("12a"), QStringLiteral("A"), QStringLiteral("B")));
        store->AddMember(member(QStringLiteral("12a"), QStringLiteral("A"), QStringLiteral("B")));
        // Jane and the two others, although these are equal in every field: without a GUID or a
        // tag nothing tells whether they are the same person.
        QCOMPARE(store->MemberList.size(), 3);
        QCOMPARE(store->MemberList.at(1)->membershipnumber, QString());
        QCOMPARE(store->MemberCount, 3);
        QTRY_VERIFY_WITH_TIMEOUT(!store->MemberListSavePending(), 20000);
        TvlmMemberDataForm other;
        other.LoadMemberList();
        QCOMPARE(other.MemberList.size(), 3);
    }

    void membersFromWeb()
    {
        auto old = member(QStringLiteral("1"), QStringLiteral("Old"), QStringLiteral("Name"), QString(),
                          QStringLiteral("g-2"));
        old->printed = true;
        store->AddMember(old);
        // Nine columns, one text for each row. Row 1 adds a member, row 2 finds the old one by
        // "g-2", and row 3 has an unknown GUID but the tag that row 1 has just brought. So rows
        // must be matched against members added earlier in the same download.
        store->AddMembersFromWeb({"g-1", "g-2", "g-3"}, {"10", "20", "x"}, {"U12", "U14", "Open"}, {"F", "M", "F"},
                                 {"Ann", "Ben", "Cat"}, {"Ay", "Bee", "Cee"}, {"C1", "C2", "C3"}, {"e2aa", "", "e2aa"},
                                 {"active", "active", "inactive"});
        // Row 3 carries the tag of row 1 and replaces that member.
        QCOMPARE(store->MemberList.size(), 2);
        QCOMPARE(store->MemberList.at(0), old);
        QCOMPARE(old->firstname, QStringLiteral("Ben"));
        QVERIFY(old->printed);
        const s_member_data &ann = *store->MemberList.at(1);
        // The member added as Ann now has all the values of row 3: her GUID is "g-3", and the
        // number "x" was emptied as it is not one. The third column fills Category.
        QCOMPARE(ann.firstname, QStringLiteral("Cat"));
        QCOMPARE(ann.guid, QStringLiteral("g-3"));
        QCOMPARE(ann.rfid, QStringLiteral("E2AA"));
        QCOMPARE(ann.membershipnumber, QString());
        QCOMPARE(ann.Category, QStringLiteral("Open"));
        QCOMPARE(web->MemberCount, 2);
    }

    // A downloaded list merged on a worker thread leaves the store, its
    // lookups and member_list.dat exactly as the plain merge does: members
    // matched by GUID and by tag keep their records (and printed marks),
    // rows repeating a member update the one added before, unchanged
    // members still lose their race and check-in state.
    void mergeInBackgroundMatchesPlainMerge_data()
    {
        QTest::addColumn<bool>("changeWhilePending");
        QTest::newRow("left to finish") << false;
        QTest::newRow("a member added while it is built") << true;
    }

    void mergeInBackgroundMatchesPlainMerge()
    {
        QFETCH(bool, changeWhilePending);
        // The rows cover each way of matching: "g-1" and "g-3" by GUID, "g-2" by the tag E2B,
        // "g-9" twice as a new member, one with no GUID whose tag leads to the same member as
        // "g-2", and "g-10" as plainly new.
        std::array<QStringList, 9> columns = {
            QStringList{"g-1", "g-2", "g-3", "g-9", "g-9", "", "g-10"},
            QStringList{"10", "20", "30", "90", "91", "x", "100"},
            QStringList{"U12", "U14", "Open", "U10", "U11", "U9", "U8"},
            QStringList{"F", "M", "F", "M", "M", "F", "F"},
            QStringList{"Ann", "Ben", "Cat", "Dan", "Dan", "Eve", "Fay"},
            QStringList{"Ay", "Bee", "Cee", "Dee", "Dee", "Ee", "Ef"},
            QStringList{"C1", "C2", "C3", "C9", "C9", "C5", "C6"},
            QStringList{"", "e2b", "", "", "", "e2b", "e2f"},
            QStringList{"active", "active", "active", "active", "inactive", "active"}, // one short
        };
        // g-3 once more, its status now missing: first matched as it is,
        // then changed.
        const QStringList again = {"g-3", "30", "Open", "F", "Cat", "Cee", "C3", "", ""};
        // Adds an eighth row to every column but the status, which is index 8. That column was one
        // short already, so rows 7 and 8 both have no status, and the merge must read a missing
        // text as empty and not past the end.
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i != 8)
                columns[i] << again.at(qsizetype(i));
        }
        // The store before the download: g-1 printed and racing, a member
        // known by its tag only, g-3 as the download has it, one not in it.
        auto fill = [](TvlmMemberDataForm &target) {
            QList<s_member_data_ptr> held;
            auto ann = member(QStringLiteral("11"), QStringLiteral("Old"), QStringLiteral("Name"), QString(),
                              QStringLiteral("g-1"));
            ann->printed = true;
            // Keeps the records that the store returns, in the order of its list, to ask after the
            // merge whether they are still the same objects.
            held << target.AddMember(ann);
            held << target.AddMember(member(QStringLiteral("21"), QStringLiteral("Tag"), QStringLiteral("Only"),
                                            QStringLiteral("E2B")));
            auto cat = member(QStringLiteral("30"), QStringLiteral("Cat"), QStringLiteral("Cee"), QString(),
                              QStringLiteral("g-3"));
            // These values repeat those of the download's third row, so the row changes nothing in
            // the member. It must still count as matched and reset the race state.
            cat->agegroup = cat->Category = QStringLiteral("Open");
            cat->gender = QStringLiteral("F");
            cat->club = QStringLiteral("C3");
            cat->status = QStringLiteral("active");
            held << target.AddMember(cat);
            held << target.AddMember(member(QStringLiteral("40"), QStringLiteral("Not"), QStringLiteral("There"),
                                            QStringLiteral("E2Z"), QStringLiteral("g-4")));
            // Set after adding, straight on the store's records. All four get the same state, so
            // any difference after the merge comes from the merge.
            for (const s_member_data_ptr &m : held) {
                m->racestatus = 2;
                m->checkedin = 1;
                m->checkinsource = QStringLiteral("Gate");
            }
            return held;
        };
        const s_member_data_ptr late = member(QStringLiteral("77"), QStringLiteral("Late"), QStringLiteral("Comer"),
                                              QString(), QStringLiteral("g-77"));

        // The plain way runs first and to its end. Its list, lookups and file are what the
        // background merge is measured against.
        TvlmMemberDataForm plain;
        const QList<s_member_data_ptr> plainHeld = fill(plain);
        const auto &c = columns;
        plain.AddMembersFromWeb(c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]);
        if (changeWhilePending)
            plain.AddMember(std::make_shared<s_member_data>(*late));
        QTRY_VERIFY_WITH_TIMEOUT(!plain.MemberListSavePending(), 20000);
        QFile plainFile(listPath());
        QVERIFY(plainFile.open(QIODevice::ReadOnly));
        const QByteArray plainBytes = plainFile.readAll();
        plainFile.close();
        // The file is removed so that the bytes read at the end can only have been written by the
        // second store.
        QVERIFY(QFile::remove(listPath()));

        const QList<s_member_data_ptr> held = fill(*store);
        int applied = 0;
        store->MergeMembersFromWeb(columns, [&applied] { ++applied; });
        QVERIFY(store->MergePending());
        if (changeWhilePending) {
            // The change waits for the merge and comes after it.
            store->AddMember(std::make_shared<s_member_data>(*late));
            QVERIFY(!store->MergePending());
            // The waiting AddMember has put the merge into the list, but the callback is not
            // called from inside it. Code that asks for a merge can count on not being called back
            // in the middle of another change.
            QCOMPARE(applied, 0); // told from the event loop
        }
        QTRY_COMPARE_WITH_TIMEOUT(applied, 1, 20000);
        QVERIFY(!store->MergePending());

        QCOMPARE(store->MemberCount, plain.MemberCount);
        QCOMPARE(store->MemberList.size(), plain.MemberList.size());
        for (int i = 0; i < plain.MemberList.size(); ++i) {
            const s_member_data &a = *store->MemberList.at(i);
            const s_member_data &b = *plain.MemberList.at(i);
            // The race and check-in fields are compared too, along with the printed flag, as a
            // merge must set them as the plain way does even where no other value changed.
            QVERIFY2(a.printed == b.printed && a.guid == b.guid && a.club == b.club && a.athlete == b.athlete &&
                         a.firstname == b.firstname && a.surname == b.surname && a.agegroup == b.agegroup &&
                         a.gender == b.gender && a.membershipnumber == b.membershipnumber && a.rfid == b.rfid &&
                         a.status == b.status && a.tagnumber == b.tagnumber && a.Category == b.Category &&
                         a.racestatus == b.racestatus && a.checkedin == b.checkedin &&
                         a.checkinsource == b.checkinsource,
                     qPrintable(QStringLiteral("member %1 differs").arg(i)));
        }
        // Records handed out before the download are the store's records.
        for (int i = 0; i < held.size(); ++i)
            QCOMPARE(store->MemberList.at(i), held.at(i));
        QVERIFY(held.at(0)->printed);
        QCOMPARE(held.at(0)->firstname, QStringLiteral("Ann"));
        // Member "g-3" is in the download and loses its race state although its values were the
        // same at first. The next line looks at "g-4", which is not in the download and keeps its
        // 2.
        QCOMPARE(held.at(2)->racestatus, 0);
        QCOMPARE(held.at(3)->racestatus, 2);
        // Old and new keys together: "91" is the number the repeated "g-9" ended with, "Tag Only"
        // a name that was replaced, "x" a number that was emptied, and "77" exists just in the row
        // with the late member. Hits and misses must be the same in both stores.
        for (const QString &key : {"g-9", "91", "E2B", "Fay Ef", "40", "Tag Only", "x", "77"}) {
            QString guid, rfid, number, name, age, gender, club, course, category, wave;
            QString guid2, rfid2, number2, name2, age2, gender2, club2, course2, category2, wave2;
            const bool found = store->LookupMember(key, guid, rfid, number, name, age, gender, club, course, category,
                                                   wave);
            QCOMPARE(found, plain.LookupMember(key, guid2, rfid2, number2, name2, age2, gender2, club2, course2,
                                               category2, wave2));
            // Joins four of the returned texts for one comparison. After a miss it also shows that
            // both stores leave the same texts behind.
            QCOMPARE(guid + rfid + number + name, guid2 + rfid2 + number2 + name2);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!store->MemberListSavePending(), 20000);
        QFile file(listPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), plainBytes);
        QCOMPARE(web->MemberCount, store->MemberCount);
    }

    // ---- check-in member line -----------------------------------------

    void checkInLine()
    {
        // The line sent for a check-in has a form of its own: it starts with the printed flag,
        // carries the athlete text that member_list.dat leaves out, and ends with a closer.
        // Encoding and escaping are the same as in the file.
        auto m = member(QStringLiteral("42"), QStringLiteral("Jane, Mary"), QStringLiteral("Citizen"),
                        QStringLiteral("e2ab"), QStringLiteral("g-1"));
        m->athlete = QStringLiteral("athlete text");
        m->printed = true;
        m->WaveTime = QStringLiteral("9:00");
        const QByteArray line = TvlmMemberDataForm::MemberToText(m.get());
        QVERIFY(line.endsWith("\r\n"));
        // Decoded first, so the checks see the keys in plain text. The comma in "Jane, Mary" must
        // appear escaped, or it would shift every key after it.
        const QByteArray text = TvlmMemberDataForm::DecodeDataLine(line);
        QVERIFY(text.startsWith("printed,true,guid,g-1,club,,athlete,athlete text,firstname,Jane$%@ Mary,"));
        QVERIFY(text.endsWith("TALicenseNumber,,endOfMember,endOfMember,"));
        const s_member_data_ptr back = TvlmMemberDataForm::MemberFromText(line);
        QCOMPARE(back->firstname, m->firstname);
        QCOMPARE(back->athlete, m->athlete);
        // Unlike a load of the list, this reader keeps the tag as sent, so code comparing it with
        // a stored tag has to deal with the letter case.
        QCOMPARE(back->rfid, QStringLiteral("e2ab")); // not put in capitals here
        QVERIFY(back->printed);
        QCOMPARE(back->WaveTime, m->WaveTime);
        // No member gives no bytes at all, not even the "0," of an empty text, so nothing is there
        // that could be read as a member.
        QVERIFY(TvlmMemberDataForm::MemberToText(nullptr).isEmpty());
    }

    void checkInLineWithoutPrinted()
    {
        // A line may leave out keys: printed is then false and not undefined. The second firstname
        // stands after the closer, where a reader that went on to the end would let "Other"
        // replace "Al".
        const QByteArray line = recordLine("guid,g-5,firstname,Al,endOfMember,endOfMember,firstname,Other,");
        const s_member_data_ptr m = TvlmMemberDataForm::MemberFromText(line);
        QVERIFY(!m->printed);
        QCOMPARE(m->guid, QStringLiteral("g-5"));
        // Reading stops at the closer.
        QCOMPARE(m->firstname, QStringLiteral("Al"));
    }
};

// The class with Q_OBJECT is defined in a source file and not in a header, so the output of moc
// has to be included here, after the class is complete.
VELMORA_TEST_MAIN(TestMemberData)
#include "tst_memberdata.moc"

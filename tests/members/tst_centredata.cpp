/*
 * Tests the store that keeps a centre's members, families, duties, clubs, club users and options
 * in .dat files, by comparing what it writes with bytes built by the test helpers and by loading
 * files made by hand. Many tests take the same path: fill the lists, save, empty or damage, load,
 * compare. Members, families and duties are stored two to a line, the first for the plain list and
 * the second for the list whose name ends in 2. Each data row gets a new store, while settings and
 * web live for the whole run. Families load only after LoadedCentreName holds the current centre.
 */
#include "DataFileOracle.h"
#include "TestSupport.h"

#include "core/Pc_file.h"
#include "core/Registry.h"
#include "members/vlmCentreRecords.h"
#include "members/vlmMemberData.h"
#include "members/vlmPersonalBest.h"
#include "platform/DialogGateway.h"
#include "web/vlmWeb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sys/stat.h>

namespace {

using namespace DataFileOracle;

// A trailer-carrying file as its lines: the tag and the decoded record texts.
struct DecodedFile
{
    // Stays false for an empty file, which has no checksum byte to compare.
    bool trailerOk = false;
    QByteArray tag;
    // The lines after the tag, in file order. In a member list texts[0] is the centre name and
    // texts[1] the first pair of members; in a club list texts[0] is the password line.
    QList<QByteArray> texts;
};

// Takes the frame off step by step: checksum byte, line ends, tag, then the coding of the record
// bytes. Escaped commas and line breaks stay escaped, so tests compare with text such as "1
// Road$%@ Town".
DecodedFile decodeFile(const QString &path)
{
    DecodedFile out;
    QByteArray bytes = readAll(path);
    if (bytes.isEmpty())
        return out;
    // The last byte is the checksum of everything before it, tag line and line ends included. It
    // has to be compared before chop() takes it off.
    out.trailerOk = crc8(bytes.left(bytes.size() - 1)) == quint8(bytes.back());
    bytes.chop(1);
    QList<QByteArray> lines = bytes.split('\n');
    // The content ends in a line feed, so split() leaves an empty piece after it that is no line.
    // If the checksum byte were still there, that piece would hold it and be taken for a record.
    if (lines.last().isEmpty())
        lines.removeLast();
    // chop() removes the last byte without looking at it, so the lines have to end in CR LF.
    for (QByteArray &l : lines)
        l.chop(1); // CR
    out.tag = lines.takeFirst();
    for (const QByteArray &l : lines) {
        // What stands before the first comma is not part of the record text and is left out.
        // Without a comma indexOf() gives -1, the loop starts at 0 and the whole line is decoded.
        const qsizetype comma = l.indexOf(',');
        QByteArray text;
        for (qsizetype i = comma + 1; i < l.size(); ++i)
            text.append(char(decodeByte(quint8(l.at(i)))));
        out.texts.append(text);
    }
    return out;
}

// Gives the nine permission bits, for example 0600, or -1 when stat() fails. The mask drops the
// file type bits, which would otherwise make a comparison with 0600 fail.
int fileMode(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

// Tells whether a path still leads to the same file: writing into a file keeps its inode number,
// putting a new file in its place changes it. A failed stat() gives 0.
quint64 fileInode(const QString &path)
{
    struct stat st
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

// Every text of an extended member, in the order of the record.
QStringList texts(const s_member_data_extended &m)
{
    // The flags uploaded and printed are not texts and are left out, so a test has to check them
    // itself, as extendedRoundTrip() does. A text field added to the record has to be added here
    // too, or the round trips will not notice its loss.
    return {m.memberGuid,
            m.familyLocalGuid,
            m.familyGuid,
            m.centreGuid,
            m.centreMemberLocalId,
            m.centreMemberId,
            m.firstname,
            m.surname,
            m.dateOfBirth,
            m.ageGroup,
            m.gender,
            m.memberID,
            m.useStatus,
            m.registrationType,
            m.createdDateTime,
            m.medicalcondition,
            m.ambulanceCover,
            m.medicalTreatment,
            m.proofOfAge,
            m.ageNote,
            m.schoolGuid,
            m.club,
            m.school,
            m.rfid,
            m.paymentStatus,
            m.batchStatus,
            m.paymentMethod,
            m.paymentNote,
            m.paymentGuid,
            m.registrationid,
            m.active,
            m.status};
}

// The prefix p gives members different GUIDs and names, and the endings tell many fields apart, so
// a swapped record or field shows in a comparison. The coded fields already hold their normalised
// spelling, such as "F", "YES" and "paid", so normalising them has nothing to change.
s_member_data_extended_ptr fullMember(const QString &p)
{
    auto m = std::make_shared<s_member_data_extended>();
    m->uploaded = true;
    m->printed = true;
    m->memberGuid = p + "-guid";
    m->familyLocalGuid = p + "-fl";
    m->familyGuid = p + "-fg";
    m->centreGuid = p + "-cg";
    m->centreMemberLocalId = p + "-cml";
    m->centreMemberId = p + "-cm";
    m->firstname = p + "-first";
    m->surname = p + "-sur";
    m->dateOfBirth = "01/02/2012";
    m->ageGroup = "U14";
    m->gender = "F";
    m->memberID = "42";
    m->useStatus = "YES";
    m->registrationType = "returning";
    m->createdDateTime = "2026-01-01 10:00";
    // A comma would end the field and a line break the record, so this value comes back whole only
    // if both are escaped on saving and restored on loading.
    m->medicalcondition = "Asthma, mild\r\nInhaler in bag";
    m->ambulanceCover = "NO";
    m->medicalTreatment = "YES";
    m->proofOfAge = "NO";
    m->ageNote = p + "-note,with comma";
    m->schoolGuid = p + "-sg";
    m->club = QString::fromUtf8("Rivière Club");
    m->school = p + "-school";
    m->rfid = "E2000017";
    m->paymentStatus = "paid";
    m->batchStatus = p + "-batch";
    m->paymentMethod = "card";
    m->paymentNote = p + "-pnote";
    m->paymentGuid = p + "-pg";
    m->registrationid = p + "-reg";
    m->active = "active";
    m->status = p + "-status";
    return m;
}

// reg is what a linked member takes over from the family. duty goes into strDuty, which is matched
// with the objectLocalId or the objectId of a duty.
s_family_data_ptr family(const QString &local, const QString &guid, const QString &reg = {}, const QString &duty = {})
{
    auto f = std::make_shared<s_family_data>();
    f->familyLocalGuid = local;
    f->familyGuid = guid;
    f->registrationid = reg;
    f->strDuty = duty;
    return f;
}

s_duty_data_ptr duty(const QString &id, const QString &localId, const QString &desc = {})
{
    auto d = std::make_shared<s_duty_data>();
    d->objectId = id;
    d->objectLocalId = localId;
    d->dutyDesc = desc;
    return d;
}

// Sets just the two keys by which a member finds its family. The other fields stay empty, so a
// value found in them after linking came from the family.
s_member_data_extended_ptr linkedMember(const QString &local, const QString &guid)
{
    auto m = std::make_shared<s_member_data_extended>();
    m->familyLocalGuid = local;
    m->familyGuid = guid;
    return m;
}

} // namespace

// Owns its three objects and deletes them itself: the store in cleanup(), web and settings in
// cleanupTestCase(). The globals vlmMemberDataForm, vlmWebForm and TRegForm point to the same
// objects and have to be set and cleared along with them.
class TestCentreData : public QObject
{
    Q_OBJECT

    TTRegForm *settings = nullptr;
    TvlmWebForm *web = nullptr;
    // Made new by init() and null between tests. The _data functions run before init(), so they
    // can pass on file names but must not ask for a path.
    TvlmMemberDataForm *store = nullptr;

    // The folder depends on the centre name in the settings at the time of the call, so a path
    // taken while another name is set leads elsewhere.
    QString path(const char *name) const { return store->CentreDataPath(QLatin1String(name)); }

  private slots:
    void initTestCase()
    {
        settings = new TTRegForm;
        TRegForm = settings;
        settings->SetCentreName(QStringLiteral("North Centre"));
        settings->SetCentreSeason(QStringLiteral("2026"));
        web = new TvlmWebForm;
        vlmWebForm = web;
    }

    void init()
    {
        // A file left by an earlier test could be loaded by the next one. Hidden files go too,
        // because savesReplaceTheFileWhole() compares a listing of the folder that includes them.
        QDir folder(TvlmMemberDataForm::UserDataFolder());
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
            folder.remove(name);
        // Name, password and options belong to objects that outlive a test, and a failed check
        // leaves a test before it can put them back. They are therefore set again here.
        settings->SetCentreName(QStringLiteral("North Centre"));
        settings->SetCentrePassword(QString());
        web->CentreOptions = s_centre_options();
        store = new TvlmMemberDataForm;
        vlmMemberDataForm = store;
        // Damaged files tell the user; the tests look at what was told.
        DialogGateway::clearAnswers();
        // damagedStoreFilesAreHandledAlike() counts the shown texts, so each row has to start with
        // none.
        DialogGateway::clearShownTexts();
        DialogGateway::addAnswer(QStringLiteral("was not loaded"), QStringLiteral("OK"));
        DialogGateway::addAnswer(QStringLiteral("moved aside"), QStringLiteral("OK"));
    }

    void cleanup()
    {
        // The global is cleared with the store, so that it does not go on pointing to a deleted
        // object until the next init().
        delete store;
        store = nullptr;
        vlmMemberDataForm = nullptr;
    }

    void cleanupTestCase()
    {
        delete web;
        delete settings;
        TRegForm = nullptr;
        vlmWebForm = nullptr;
    }

    // ---- member texts --------------------------------------------------

    void unescapeSequences_data()
    {
        // "$%@" stands for a comma, "$%#" for a line feed and "$%^" for a carriage return. The
        // rows with half a sequence matter as much: text that merely looks like the start of one
        // has to come through unchanged.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("all three") << "$%@$%#$%^"
                                   << ",\n\r";
        // The first dollar is followed by another dollar and is plain text, the second one starts
        // a sequence, so "$$%@" gives "$,".
        QTest::newRow("dollar before a sequence") << "$$%@"
                                                  << "$,";
        // "$%" followed by "$" is no sequence, but that "$" begins one. A reader that skipped
        // three characters after the failed match would miss it and give the text back unchanged.
        QTest::newRow("sequence after a half one") << "$%$%@"
                                                   << "$%,";
        QTest::newRow("half sequence at the end") << "a$%"
                                                  << "a$%";
        QTest::newRow("other third character") << "$%!x"
                                               << "$%!x";
    }
    void unescapeSequences()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(TvlmMemberDataForm::UnescapeFieldText(text), plain);
    }

    void normaliseYesNo_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // Five spellings of each word are known. "yEs" below shows that they are a list and not a
        // comparison without regard to case, and an unknown word such as "true" is kept, not
        // dropped.
        for (const char *v : {"YES", "yes", "Yes", "Y", "y"})
            QTest::newRow(v) << v << "YES";
        for (const char *v : {"NO", "no", "No", "N", "n"})
            QTest::newRow(v) << v << "NO";
        QTest::newRow("mixed case") << "yEs"
                                    << "yEs";
        QTest::newRow("other word") << "true"
                                    << "true";
        QTest::newRow("empty") << ""
                               << "";
    }
    void normaliseYesNo()
    {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        // The value is changed in place, so the comparison looks at the fetched variable itself.
        TvlmMemberDataForm::NormaliseYesNo(value);
        QCOMPARE(value, expected);
    }

    void normaliseExtendedMember_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        // Gender spellings are a fixed list as well: "Male" and "boys" become M, but "MALE" and
        // "GIRLS" stay as they are. Capitals are known for other fields, as "INACTIVE" and "PAID"
        // below show, so the fields cannot share one rule.
        for (const char *v : {"M", "Male", "male", "m", "b", "B", "boys", "Boys", "boy", "Boy"})
            QTest::newRow(qPrintable(QStringLiteral("gender %1").arg(v))) << "gender" << v << "M";
        for (const char *v : {"F", "Female", "female", "f", "g", "G", "girls", "Girls", "girl", "Girl"})
            QTest::newRow(qPrintable(QStringLiteral("gender %1").arg(v))) << "gender" << v << "F";
        QTest::newRow("gender in capitals") << "gender"
                                            << "MALE"
                                            << "MALE";
        QTest::newRow("gender GIRLS") << "gender"
                                      << "GIRLS"
                                      << "GIRLS";
        QTest::newRow("gender empty") << "gender"
                                      << ""
                                      << "";
        QTest::newRow("active Active") << "active"
                                       << "Active"
                                       << "active";
        QTest::newRow("active INACTIVE") << "active"
                                         << "INACTIVE"
                                         << "inactive";
        QTest::newRow("active mixed") << "active"
                                      << "aCTIVE"
                                      << "aCTIVE";
        QTest::newRow("payment PAID") << "paymentStatus"
                                      << "PAID"
                                      << "paid";
        QTest::newRow("payment Pending") << "paymentStatus"
                                         << "Pending"
                                         << "pending";
        QTest::newRow("payment other") << "paymentStatus"
                                       << "refunded"
                                       << "refunded";
        QTest::newRow("registration New") << "registrationType"
                                          << "New"
                                          << "new";
        QTest::newRow("registration RETURNING") << "registrationType"
                                                << "RETURNING"
                                                << "returning";
        QTest::newRow("proofOfAge Y") << "proofOfAge"
                                      << "Y"
                                      << "YES";
        QTest::newRow("useStatus n") << "useStatus"
                                     << "n"
                                     << "NO";
        QTest::newRow("ambulanceCover other") << "ambulanceCover"
                                              << "maybe"
                                              << "maybe";
        QTest::newRow("medicalTreatment yes") << "medicalTreatment"
                                              << "yes"
                                              << "YES";
    }
    void normaliseExtendedMember()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, expected);
        s_member_data_extended m;
        // Maps the names used in the rows to the fields of m. A new row must use one of these
        // names: for another one value() returns a null pointer, and the next statement writes
        // through it.
        const QHash<QString, QString *> fields = {{"gender", &m.gender},
                                                  {"active", &m.active},
                                                  {"paymentStatus", &m.paymentStatus},
                                                  {"registrationType", &m.registrationType},
                                                  {"proofOfAge", &m.proofOfAge},
                                                  {"useStatus", &m.useStatus},
                                                  {"ambulanceCover", &m.ambulanceCover},
                                                  {"medicalTreatment", &m.medicalTreatment}};
        *fields.value(field) = value;
        TvlmMemberDataForm::NormaliseExtendedMember(m);
        QCOMPARE(*fields.value(field), expected);
        // No other coded field is touched.
        for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
            // The other fields were empty from the start, so this also shows that an empty coded
            // field is given no default value.
            if (it.key() != field)
                QVERIFY2(it.value()->isEmpty(), qPrintable(it.key()));
        }
    }

    void memberFileHeader()
    {
        const QString header = TvlmMemberDataForm::GetMemberFileHeader();
        QCOMPARE(header, QStringLiteral("RFID,Race No,Tag No,Course,First Name,Last Name,Suburb,State,Club,DoB,Age,"
                                        "Gender,Category,Wave,Wave Time,TA License Number,Status,\r\n"));
        // There are 17 columns and 17 commas, because the last column, Status, is followed by a
        // comma too.
        QCOMPARE(header.count(QLatin1Char(',')), 17);
        QCOMPARE(header.count(QLatin1Char('\n')), 1);
    }

    // ---- member_extended_list.dat ----------------------------------------

    void extendedRoundTrip()
    {
        // Two lists of two members make two record lines, one for a and c, one for b and d. With
        // four different prefixes, a member that comes back in the wrong list or place is noticed.
        store->ExtendedMemberList = {fullMember("a"), fullMember("b")};
        store->ExtendedMemberList2 = {fullMember("c"), fullMember("d")};
        // One member has both flags off. If the four members had the same flags, a load that set
        // them to a fixed value would pass.
        store->ExtendedMemberList2[1]->printed = false;
        store->ExtendedMemberList2[1]->uploaded = false;
        // The texts are copied out before saving, because the lists are emptied and filled with
        // new records before the comparison.
        QList<QStringList> before;
        for (const auto *list : {&store->ExtendedMemberList, &store->ExtendedMemberList2})
            for (const auto &m : *list)
                before.append(texts(*m));
        QVERIFY(store->SaveExtendedMemberList());

        // false empties the lists in memory and leaves the file alone; true would write an empty
        // list over the file that is to be loaded.
        store->ClearExtendedMembers(false);
        store->LoadExtendedMemberList();
        QCOMPARE(store->LoadedCentreName, QStringLiteral("North Centre"));
        QCOMPARE(store->ExtendedMemberList.size(), 2);
        QCOMPARE(store->ExtendedMemberList2.size(), 2);
        QList<QStringList> after;
        for (const auto *list : {&store->ExtendedMemberList, &store->ExtendedMemberList2})
            for (const auto &m : *list)
                after.append(texts(*m));
        QCOMPARE(after, before);
        QVERIFY(store->ExtendedMemberList[0]->printed && store->ExtendedMemberList[0]->uploaded);
        QVERIFY(!store->ExtendedMemberList2[1]->printed && !store->ExtendedMemberList2[1]->uploaded);
    }

    void extendedOtherCentreLoadsNothing()
    {
        store->ExtendedMemberList = {fullMember("a")};
        QVERIFY(store->SaveExtendedMemberList());
        // Another centre name also means another data folder.
        settings->SetCentreName(QStringLiteral("South Centre"));
        // The member file lies in the folder of the other centre. Nothing is found here, and the
        // list in memory is emptied all the same.
        store->LoadExtendedMemberList();
        QVERIFY(store->ExtendedMemberList.isEmpty());
        settings->SetCentreName(QStringLiteral("North Centre"));

        // A file in this folder saved under another centre name.
        const QByteArray pair = TvlmMemberDataForm::ExtendedMemberToText(*fullMember("a")) +
                                TvlmMemberDataForm::ExtendedMemberToText(*fullMember("b"));
        // The line after the tag holds the centre name, here not the one in the settings, while
        // tag and checksum are right. The load has to turn the file down for the name alone.
        const QByteArray saved = withTrailer("e3\r\n" + recordLine("Other Centre") + recordLine(pair));
        writeAll(path("member_extended_list.dat"), saved);
        // Set beforehand, so that the empty name checked below must come from the load.
        store->LoadedCentreName = QStringLiteral("North Centre");
        store->LoadExtendedMemberList();
        QVERIFY(store->ExtendedMemberList.isEmpty());
        QVERIFY(store->ExtendedMemberList2.isEmpty());
        QVERIFY(store->LoadedCentreName.isEmpty());
        // Families are not loaded for it either.
        store->FamilyList = {family("L", "G")};
        // The family file is whole and in the right folder. It is passed over because
        // LoadedCentreName, left empty by the refused member list, does not fit the current
        // centre.
        QVERIFY(store->SaveFamilyList());
        store->FamilyList.clear();
        store->LoadFamilyList();
        QVERIFY(store->FamilyList.isEmpty());
        // The other centre's members are not replaced by the empty lists.
        QVERIFY(!store->SaveExtendedMemberList());
        QCOMPARE(readAll(path("member_extended_list.dat")), saved);
    }

    void extendedGolden()
    {
        auto a = std::make_shared<s_member_data_extended>();
        a->uploaded = true;
        a->memberGuid = "G1";
        a->firstname = "Ann";
        a->surname = "Lee, Jr";
        a->gender = "F";
        a->memberID = "42";
        a->schoolGuid = "S1";
        a->club = "Riverside";
        a->rfid = "E200";
        a->ageNote = "tall";
        a->school = "Hill";
        store->ExtendedMemberList = {a};
        QVERIFY(store->SaveExtendedMemberList());

        // The whole file is compared byte for byte, so key names, their order and the spelling of
        // the flags are fixed here. The comma in "Lee, Jr" is written as "$%@", and the end mark
        // stands twice, which keeps the record a run of keys and values.
        const QByteArray first =
            "uploaded,true,printed,false,memberGuid,G1,familyLocalGuid,,familyGuid,,centreGuid,,"
            "centreMemberLocalId,,centreMemberId,,firstname,Ann,surname,Lee$%@ Jr,dateOfBirth,,ageGroup,,gender,F,"
            "memberID,42,useStatus,,registrationType,,createdDateTime,,medicalcondition,,ambulanceCover,,"
            "medicalTreatment,,proofOfAge,,schoolGuid,S1,club,Riverside,rfid,E200,ageNote,tall,school,Hill,"
            "paymentStatus,,batchStatus,,paymentMethod,,paymentNote,,paymentGuid,,registrationid,,active,,status,,"
            "endOfMember,endOfMember,";
        // The second list is shorter: an empty record fills the pair.
        const QByteArray empty =
            "uploaded,false,printed,false,memberGuid,,familyLocalGuid,,familyGuid,,centreGuid,,"
            "centreMemberLocalId,,centreMemberId,,firstname,,surname,,dateOfBirth,,ageGroup,,gender,,"
            "memberID,,useStatus,,registrationType,,createdDateTime,,medicalcondition,,ambulanceCover,,"
            "medicalTreatment,,proofOfAge,,schoolGuid,,club,,rfid,,ageNote,,school,,"
            "paymentStatus,,batchStatus,,paymentMethod,,paymentNote,,paymentGuid,,registrationid,,active,,status,,"
            "endOfMember,endOfMember,";
        // The line after the tag names the centre, which loading compares with the settings. The
        // one member then gives one record line, with empty in the place of its partner from
        // ExtendedMemberList2.
        QCOMPARE(readAll(path("member_extended_list.dat")),
                 withTrailer("e3\r\n" + recordLine("North Centre") + recordLine(first + empty)));
    }

    // Loads the layout in which a value is known by its place alone and shows that saving turns it
    // into the keyed one. The file is built without a checksum byte, so this test also holds the
    // rule that an e2 file loads without one.
    void extendedVersion2Fixture()
    {
        // Version 2: plain centre line, 40 fields by position, no keys.
        QStringList a = {"G1",         "FL1", "FG1",  "CG",  "CML1",      "CM1",   "Ann",        "Lee",
                         "02/03/2011", "U15", "Male", "42",  "y",         "New",   "2020-01-01", "none",
                         "N",          "Yes", "Y",    "SG1", "Riverside", "E200",  "note",       "Hill",
                         "PAID",       "b1",  "cash", "pn",  "R1",        "Active"};
        QCOMPARE(a.size(), 30);
        QStringList b = a;
        b[0] = "G2";
        // b[10] is the gender. The second member gets another spelling, which must come out as F
        // while "Male" of the first one becomes M.
        b[10] = "girl";
        QByteArray line;
        // One flag, 30 values and 9 more fields make the 40. The reader has to step over x1 to x9
        // to find the second member at field 41; one field off would put a filler or a flag into
        // memberGuid.
        line += "true," + a.join(',').toLatin1() + ",x1,x2,x3,x4,x5,x6,x7,x8,x9,";
        line += "false," + b.join(',').toLatin1() + ",,,,,,,,,,";
        writeAll(path("member_extended_list.dat"), "e2\r\nNorth Centre\r\n" + recordLine(line));

        store->LoadExtendedMemberList();
        QCOMPARE(store->LoadedCentreName, QStringLiteral("North Centre"));
        QCOMPARE(store->ExtendedMemberList.size(), 1);
        QCOMPARE(store->ExtendedMemberList2.size(), 1);
        // A copy, because a later load replaces the list while m is still needed for the last
        // comparison. n below is a reference into the list and is not used after that load.
        const s_member_data_extended m = *store->ExtendedMemberList[0];
        QVERIFY(m.uploaded);
        // This layout has no place for the printed flag, nor for paymentGuid and status checked
        // further down. They keep their empty values, and the fillers must not end up in them.
        QVERIFY(!m.printed);
        QCOMPARE(m.memberGuid, QStringLiteral("G1"));
        QCOMPARE(m.firstname, QStringLiteral("Ann"));
        QCOMPARE(m.gender, QStringLiteral("M"));
        QCOMPARE(m.useStatus, QStringLiteral("YES"));
        QCOMPARE(m.registrationType, QStringLiteral("new"));
        QCOMPARE(m.ambulanceCover, QStringLiteral("NO"));
        QCOMPARE(m.proofOfAge, QStringLiteral("YES"));
        QCOMPARE(m.schoolGuid, QStringLiteral("SG1"));
        QCOMPARE(m.club, QStringLiteral("Riverside"));
        QCOMPARE(m.rfid, QStringLiteral("E200"));
        QCOMPARE(m.school, QStringLiteral("Hill"));
        QCOMPARE(m.paymentStatus, QStringLiteral("paid"));
        QCOMPARE(m.paymentNote, QStringLiteral("pn"));
        QCOMPARE(m.registrationid, QStringLiteral("R1"));
        QCOMPARE(m.active, QStringLiteral("active"));
        QVERIFY(m.paymentGuid.isEmpty());
        QVERIFY(m.status.isEmpty());
        const s_member_data_extended &n = *store->ExtendedMemberList2[0];
        QVERIFY(!n.uploaded);
        QCOMPARE(n.memberGuid, QStringLiteral("G2"));
        QCOMPARE(n.gender, QStringLiteral("F"));
        QCOMPARE(n.active, QStringLiteral("active"));

        // Written back, it becomes version 3 with the same values.
        QVERIFY(store->SaveExtendedMemberList());
        QCOMPARE(decodeFile(path("member_extended_list.dat")).tag, QByteArray("e3"));
        store->LoadExtendedMemberList();
        QCOMPARE(store->ExtendedMemberList.size(), 1);
        // The texts were normalised by the first load, so a second round through the file must not
        // alter them.
        QCOMPARE(texts(*store->ExtendedMemberList[0]), texts(m));
    }

    void version2FamiliesAndDuties()
    {
        // Families: 38 fields (no secondaryemail, username, occupations).
        QStringList f = {"FL1", "FG1",  "e@x", "CG",  "Lee",  "CF1",  "P1",  "P2",     "Lee2", "1",
                         "0",   "YES",  "pw",  "yes", "D7",   "555",  "556", "1 Road", "",     "Town",
                         "QLD", "4000", "AU",  "R1",  "card", "paid", "10",  "yes"};
        QCOMPARE(f.size(), 28);
        // One flag, 28 values and 9 empty fields make the 38 of one family, and its partner
        // follows in the same line. Like the e2 file, this one has no checksum byte.
        writeAll(path("family_list.dat"), "f2\r\n" + recordLine("true," + f.join(',').toLatin1() + ",,,,,,,,,," +
                                                                "false," + f.join(',').toLatin1() + ",,,,,,,,,,"));
        // Duties: 19 fields; the description stands as stored.
        writeAll(path("duty_list.dat"), "d2\r\n" + recordLine("true,D7,L7,Canteen,a$%@b,01/01,3,1,CG,weekly,,,,,,,,,,"
                                                              "true,D8,L8,Gate,,02/01,2,0,CG,once,,,,,,,,,,"));
        // No member list is loaded here, so the name that LoadFamilyList() needs is set by hand.
        // The duties are loaded first, so that the families find them: strDuty D7 is the objectId
        // of the first duty.
        store->LoadedCentreName = settings->CentreName;
        store->LoadDutyList();
        store->LoadFamilyList();
        QCOMPARE(store->FamilyList.size(), 1);
        QCOMPARE(store->FamilyList2.size(), 1);
        const s_family_data &fam = *store->FamilyList[0];
        QVERIFY(fam.uploaded);
        QCOMPARE(fam.familyLocalGuid, QStringLiteral("FL1"));
        QCOMPARE(fam.centreGuid, QStringLiteral("CG"));
        QCOMPARE(fam.familySurname, QStringLiteral("Lee"));
        QCOMPARE(fam.centreFamilyId, QStringLiteral("CF1"));
        QCOMPARE(fam.strDuty, QStringLiteral("D7"));
        QCOMPARE(fam.address1, QStringLiteral("1 Road"));
        QCOMPARE(fam.registrationid, QStringLiteral("R1"));
        QCOMPARE(fam.termsAccepted, QStringLiteral("yes"));
        QVERIFY(fam.secondaryemail.isEmpty() && fam.username.isEmpty());
        QVERIFY(!store->FamilyList2[0]->uploaded);
        QCOMPARE(store->DutyList.size(), 1);
        // "$%@" stays three characters here, whereas in a d3 file it is turned back into a comma.
        QCOMPARE(store->DutyList[0]->dutyDesc, QStringLiteral("a$%@b"));
        QCOMPARE(store->DutyList[0]->timetableType, QStringLiteral("weekly"));
        QCOMPARE(store->DutyList2[0]->objectLocalId, QStringLiteral("L8"));
        QCOMPARE(fam.duty.lock(), store->DutyList[0]);
    }

    // ---- links -------------------------------------------------------------

    void linkRules_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("guid");
        QTest::addColumn<QStringList>("families"); // "local|guid" each
        // The index of the expected family in the list, or -1 for no link.
        QTest::addColumn<int>("linked");
        QTest::newRow("local GUID") << "L1"
                                    << "" << QStringList{"L0|G0", "L1|G1"} << 1;
        QTest::newRow("service GUID, local differs") << "Lx"
                                                     << "G1" << QStringList{"L0|G0", "L1|G1"} << 1;
        // Both families match, the first by service GUID and the second by local GUID. Index 0
        // shows that the families are taken in turn with both keys tried on each, rather than the
        // local GUID being searched through the whole list first.
        QTest::newRow("first family in list order") << "L1"
                                                    << "G0" << QStringList{"L0|G0", "L1|G1"} << 0;
        // Two empty keys are equal as texts but say nothing about belonging together. Without this
        // rule a member that has no service GUID would be linked to the first family that has none
        // either.
        QTest::newRow("empty service GUIDs never match") << "Lx"
                                                         << "" << QStringList{"L0|", "L1|"} << -1;
        QTest::newRow("empty local GUIDs never match") << ""
                                                       << "Gx" << QStringList{"|G0", "|G1"} << -1;
        QTest::newRow("no family") << "L1"
                                   << "G1" << QStringList{} << -1;
    }
    void linkRules()
    {
        QFETCH(QString, local);
        QFETCH(QString, guid);
        QFETCH(QStringList, families);
        QFETCH(int, linked);
        for (const QString &f : families) {
            const QStringList parts = f.split('|');
            // The registration id is made from the local GUID, so it shows which family a member
            // took it from.
            store->FamilyList.append(family(parts[0], parts[1], "R-" + parts[0]));
        }
        auto m = linkedMember(local, guid);
        m->registrationid = "own";
        store->ExtendedMemberList = {m};
        store->LinkMembersToFamilies();
        if (linked < 0) {
            QVERIFY(!m->family.lock());
            QCOMPARE(m->familyLocalGuid, local);
            QCOMPARE(m->registrationid, QStringLiteral("own"));
        } else {
            // A linked member takes over both GUIDs and the registration id of its family. In the
            // row with Lx and G1 the member ends up with L1, G1 and R-L1.
            const s_family_data_ptr f = store->FamilyList.at(linked);
            QCOMPARE(m->family.lock(), f);
            QCOMPARE(m->familyLocalGuid, f->familyLocalGuid);
            QCOMPARE(m->familyGuid, f->familyGuid);
            QCOMPARE(m->registrationid, f->registrationid);
        }
    }

    void familyLinkAfterLoadAndSave()
    {
        store->FamilyList = {family("L0", "G0", "R0"), family("L1", "G1", "R1")};
        store->FamilyList2 = {family("M0", "H0", "S0"), family("M1", "H1", "S1")};
        // Lx fits no family but G1 fits the second one, so this member has to be saved with L1 and
        // R1. No link call is made here: saving sees to it.
        store->ExtendedMemberList = {linkedMember("Lx", "G1")};
        store->ExtendedMemberList2 = {linkedMember("M0", "")};
        QVERIFY(store->SaveFamilyList());
        QVERIFY(store->SaveExtendedMemberList());
        // The saved member holds the linked family's GUIDs and registration.
        const DecodedFile saved = decodeFile(path("member_extended_list.dat"));
        QVERIFY(saved.trailerOk);
        QCOMPARE(saved.texts.size(), 2);
        // texts[0] is the centre name, so the first pair is texts[1]. The commas around the
        // searched piece make it match whole values, as L1 alone would also be found in L10.
        QVERIFY(saved.texts[1].contains(",familyLocalGuid,L1,familyGuid,G1,"));
        QVERIFY(saved.texts[1].contains(",registrationid,R1,"));

        store->ClearExtendedMembers(false);
        store->ClearFamilies(false);
        // Members come first: this load sets LoadedCentreName, and the members are then in memory
        // when LoadFamilyList() links them to the new family records.
        store->LoadExtendedMemberList();
        store->LoadFamilyList();
        QCOMPARE(store->ExtendedMemberList[0]->family.lock(), store->FamilyList[1]);
        // Links stay within one half: members of the second list are linked to families of the
        // second list.
        QCOMPARE(store->ExtendedMemberList2[0]->family.lock(), store->FamilyList2[0]);
        QCOMPARE(store->ExtendedMemberList2[0]->registrationid, QStringLiteral("S0"));
    }

    void dutyLinks_data()
    {
        QTest::addColumn<QString>("strDuty");
        QTest::addColumn<int>("linked");
        QTest::newRow("objectLocalId") << "L2" << 1;
        QTest::newRow("objectId") << "D1" << 0;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("unknown") << "D9" << -1;
    }
    void dutyLinks()
    {
        QFETCH(QString, strDuty);
        QFETCH(int, linked);
        store->DutyList = {duty("D1", "L1"), duty("D2", "L2")};
        store->DutyList2 = {duty("D1", "L1"), duty("D2", "L2")};
        QVERIFY(store->SaveDutyList());
        // The duties are emptied and new families are put in place only after the save, so a link
        // found below must have been made by LoadDutyList().
        store->DutyList.clear();
        store->DutyList2.clear();
        store->FamilyList = {family("F", "", "", strDuty)};
        store->FamilyList2 = {family("F", "", "", strDuty)};
        store->LoadDutyList();
        QCOMPARE(store->DutyList.size(), 2);
        const s_duty_data_ptr expected = linked < 0 ? nullptr : store->DutyList.at(linked);
        QCOMPARE(store->FamilyList[0]->duty.lock(), expected);
        // The second lists take no part in duties.
        QVERIFY(!store->FamilyList2[0]->duty.lock());
    }

    void linksToUnloadedTargetsStayEmpty()
    {
        store->DutyList = {duty("D1", "L1")};
        store->FamilyList = {family("L1", "G1", "R1", "D1")};
        store->ExtendedMemberList = {linkedMember("L1", "")};
        QVERIFY(store->SaveDutyList());
        QVERIFY(store->SaveFamilyList());
        QVERIFY(store->SaveExtendedMemberList());
        store->LoadExtendedMemberList();
        store->LoadDutyList();
        store->LoadFamilyList();
        const s_member_data_extended_ptr m = store->ExtendedMemberList[0];
        // This pointer keeps the old family alive. The member's link is a weak pointer that would
        // still lock, so the empty link checked below shows that the load resets it and does not
        // leave that to the end of the record.
        const s_family_data_ptr oldFamily = m->family.lock();
        QVERIFY(oldFamily);
        QVERIFY(oldFamily->duty.lock());

        // A damaged family file: the families are gone and so is the link,
        // even while the old family record is still alive elsewhere.
        QByteArray bytes = readAll(path("family_list.dat"));
        // Changes one bit, so that the content no longer fits its checksum while the size stays
        // the same.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
        writeAll(path("family_list.dat"), bytes);
        store->LoadFamilyList();
        QVERIFY(store->FamilyList.isEmpty());
        QVERIFY(!m->family.lock());

        // Duties cleared: a family keeps no link to a duty that left its list.
        store->FamilyList = {family("L1", "G1", "R1", "D1")};
        store->LinkFamiliesToDuties();
        QVERIFY(store->FamilyList[0]->duty.lock());
        // Held for the same reason as oldFamily: the duty outlives its list, so an empty lock()
        // means that the link itself was reset.
        const s_duty_data_ptr oldDuty = store->DutyList[0];
        store->ClearDuties(false);
        QVERIFY(!store->FamilyList[0]->duty.lock());
        QVERIFY(oldDuty);

        // Families cleared: members keep no link either.
        store->LinkMembersToFamilies();
        QVERIFY(m->family.lock());
        store->ClearFamilies(false);
        QVERIFY(!m->family.lock());
    }

    // ---- duties and clubs ----------------------------------------------------

    void freeTextSurvives_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("one character") << "x";
        QTest::newRow("only a comma") << ",";
        QTest::newRow("ends after a comma") << "a,b";
        QTest::newRow("comma and line break") << "Set up, pack away\r\nthen lock";
        QTest::newRow("bare line feed") << "one\ntwo";
        QTest::newRow("percent and dollar") << "50% $ off";
        // Far beyond one piece of the line reader.
        QTest::newRow("ten thousand characters") << QStringLiteral("Set up, ").repeated(1250);
    }
    void freeTextSurvives()
    {
        QFETCH(QString, text);
        auto d = duty("D1", "L1", text);
        d->name = text;
        store->DutyList = {d};
        store->DutyList2 = {duty("D2", "L2", text)};
        auto club = std::make_shared<s_club_data>();
        club->schoolGuid = "S1";
        club->name = text;
        club->desc = text;
        club->password = "pw";
        store->ClubList = {club};
        QVERIFY(store->SaveDutyList());
        QVERIFY(store->SaveClubList());
        store->ClearDuties(false);
        store->ClearClubs(false);
        store->LoadDutyList();
        store->LoadClubList();
        QCOMPARE(store->DutyList.size(), 1);
        QCOMPARE(store->DutyList[0]->dutyDesc, text);
        QCOMPARE(store->DutyList[0]->name, text);
        // date follows dutyDesc in the record, so text that broke out of the description could end
        // up here.
        QCOMPARE(store->DutyList[0]->date, QString());
        QCOMPARE(store->DutyList2[0]->dutyDesc, text);
        QCOMPARE(store->DutyList2[0]->objectId, QStringLiteral("D2"));
        QCOMPARE(store->ClubList.size(), 1);
        QCOMPARE(store->ClubList[0]->name, text);
        QCOMPARE(store->ClubList[0]->desc, text);
        // A club record has no keys. A comma left bare in name or desc would move the password to
        // another place.
        QCOMPARE(store->ClubList[0]->password, QStringLiteral("pw"));
    }

    void dutyAndClubGolden()
    {
        auto d = duty("D1", "L1", "Gate, then\nsweep");
        d->uploaded = true;
        d->name = "Gate";
        store->DutyList = {d};
        store->DutyList2 = {duty("D2", "L2")};
        QVERIFY(store->SaveDutyList());
        // A duty file has no centre line, so the records follow the tag at once. The second duty
        // stands in the same line as the first, and the line feed in the description is written as
        // "$%#".
        QCOMPARE(
            readAll(path("duty_list.dat")),
            withTrailer("d3\r\n" +
                        recordLine("uploaded,true,objectId,D1,objectLocalId,L1,name,Gate,dutyDesc,Gate$%@ then$%#"
                                   "sweep,date,,membercap,,assigned,,centreGuid,,timetableType,,endOfDuty,endOfDuty,"
                                   "uploaded,false,objectId,D2,objectLocalId,L2,name,,dutyDesc,,date,,membercap,,"
                                   "assigned,,centreGuid,,timetableType,,endOfDuty,endOfDuty,")));

        // A password is set so that the empty line checked below means something; without one the
        // line would be empty in either case.
        settings->SetCentrePassword(QStringLiteral("centre-secret"));
        auto club = std::make_shared<s_club_data>();
        club->schoolGuid = "S1";
        club->name = "Hill School";
        club->desc = "North, East";
        club->password = "club-pw";
        // Clubs are stored one to a line and by place: schoolGuid, name, desc, password.
        store->ClubList = {club};
        QVERIFY(store->SaveClubList());
        // Line 2 stays, empty: the centre password is never written.
        QCOMPARE(readAll(path("club_list.dat")),
                 withTrailer("c2\r\n" + recordLine("") + recordLine("S1,Hill School,North$%@ East,club-pw,")));
    }

    void clubListPasswordLine_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QByteArray>("fileLine");
        QTest::addColumn<QString>("after");
        QTest::newRow("older file, none set") << "" << QByteArray("legacy-pw") << "legacy-pw";
        QTest::newRow("older file, one set") << "kept-pw" << QByteArray("legacy-pw") << "kept-pw";
        QTest::newRow("empty line") << "kept-pw" << QByteArray() << "kept-pw";
    }
    void clubListPasswordLine()
    {
        QFETCH(QString, setting);
        QFETCH(QByteArray, fileLine);
        QFETCH(QString, after);
        settings->SetCentrePassword(setting);
        writeAll(path("club_list.dat"), withTrailer("c2\r\n" + recordLine(fileLine) + recordLine("S1,Hill,desc,pw,")));
        store->LoadClubList();
        QCOMPARE(store->ClubList.size(), 1);
        QCOMPARE(settings->GetCentrePassword(), after);
        // Saved again, the file no longer holds the password.
        QVERIFY(store->SaveClubList());
        QVERIFY(!readAll(path("club_list.dat")).contains("legacy-pw"));
        QCOMPARE(decodeFile(path("club_list.dat")).texts.value(0), QByteArray());
    }

    // ---- club users ------------------------------------------------------------

    void clubUsersRoundTrip()
    {
        auto u = std::make_shared<s_club_user_data>();
        u->accessLevel = "admin";
        u->canDownload = true;
        u->canEditMember = true;
        u->club = "Hill, North";
        u->email = "a@b.c";
        u->firstName = "Ann";
        u->surname = "Lee";
        u->fullAccess = true;
        u->userGuid = "U1";
        u->userId = "ann";
        u->password = "pw,1";
        // seasonCreateAPI is a text, although it holds a word like the flags do. For the empty
        // user below the record therefore has nothing after this key, but "false" after the flags.
        u->seasonCreateAPI = "true";
        store->AddClubUser(u);
        store->AddClubUser(std::make_shared<s_club_user_data>());
        QVERIFY(store->SaveClubUserList());
        QCOMPARE(readAll(path("club_user_list.dat")),
                 withTrailer("cu1\r\n" +
                             recordLine("accessLevel,admin,canDownload,true,canEditFamily,false,canEditMember,true,"
                                        "club,Hill$%@ North,email,a@b.c,firstName,Ann,surname,Lee,fullAccess,true,"
                                        "userGuid,U1,userId,ann,password,pw$%@1,seasonCreateAPI,true,"
                                        "endOfClubUser,endOfClubUser,") +
                             recordLine("accessLevel,,canDownload,false,canEditFamily,false,canEditMember,false,"
                                        "club,,email,,firstName,,surname,,fullAccess,false,userGuid,,userId,,"
                                        "password,,seasonCreateAPI,,endOfClubUser,endOfClubUser,")));
        store->LoadClubUserList();
        // The two users were still in memory, so a count of 2 shows that loading replaces the list
        // and does not add to it.
        QCOMPARE(store->ClubUserList.size(), 2);
        const s_club_user_data &r = *store->ClubUserList[0];
        QCOMPARE(r.club, u->club);
        QCOMPARE(r.password, u->password);
        QCOMPARE(r.seasonCreateAPI, u->seasonCreateAPI);
        QVERIFY(r.canDownload && !r.canEditFamily && r.canEditMember && r.fullAccess);
    }

    void clubUserFlagsOnlyExactTrue()
    {
        // The trailer of this file is not checked: a file without one loads.
        writeAll(path("club_user_list.dat"),
                 "cu1\r\n" + recordLine("userId,ann,canDownload,TRUE,canEditFamily,true,fullAccess,1,"
                                        "bogus,skipped,canEditMember,True,endOfClubUser,endOfClubUser,"));
        // "TRUE", "True" and "1" are read as false and just "true" as true, so a differently
        // written flag gives no right. The unknown key bogus is passed over together with its
        // value.
        store->LoadClubUserList();
        QCOMPARE(store->ClubUserList.size(), 1);
        const s_club_user_data &u = *store->ClubUserList[0];
        QCOMPARE(u.userId, QStringLiteral("ann"));
        QVERIFY(!u.canDownload);
        QVERIFY(u.canEditFamily);
        QVERIFY(!u.canEditMember);
        QVERIFY(!u.fullAccess);
    }

    // ---- centre_options.dat ----------------------------------------------------

    void centreOptionsRoundTrip()
    {
        s_centre_options &o = web->CentreOptions;
        // The pointers stand in the order of the keys in the file, so v0 belongs to id and v24 to
        // AllowCalendarAPI. They stay valid throughout, because web->CentreOptions is one object
        // whose fields are overwritten, not a new one made by each load.
        QList<QString *> all = {&o.id,
                                &o.autoNumber,
                                &o.excludePb,
                                &o.mobilePin,
                                &o.centreAdminEmail,
                                &o.fiveCentSMSPassword,
                                &o.familyAthleteCap,
                                &o.payPalFee,
                                &o.hVFee,
                                &o.phoneNumber,
                                &o.physicalAddress,
                                &o.postalAddress,
                                &o.contactPerson,
                                &o.ageGroupUpdateDate,
                                &o.historyTableMoveDate,
                                &o.paypalPayments,
                                &o.paypalEmail,
                                &o.startingMemberNumber,
                                &o.currentSequence,
                                &o.imgNumberType,
                                &o.imgClubUpdate,
                                &o.showPositions,
                                &o.equalPB,
                                &o.allowMemberImport,
                                &o.AllowCalendarAPI};
        // An option added to the struct has to be added to the list above, to this count and to
        // the expected text below, or the round trip will not cover it.
        QCOMPARE(all.size(), 25);
        for (int i = 0; i < all.size(); ++i)
            *all[i] = QStringLiteral("v%1").arg(i);
        // Replaces v10 by a value with a comma, so that escaping is tested in this file too.
        o.physicalAddress = "1 Road, Town";
        QStringList before;
        for (QString *v : all)
            before.append(*v);
        QVERIFY(store->SaveCentreOptions());

        const DecodedFile file = decodeFile(path("centre_options.dat"));
        QVERIFY(file.trailerOk);
        QCOMPARE(file.tag, QByteArray("co1"));
        QCOMPARE(file.texts.size(), 1);
        // The options make a single record without an end mark, unlike members, duties and club
        // users.
        QCOMPARE(file.texts[0],
                 QByteArray("id,v0,autoNumber,v1,excludePb,v2,mobilePin,v3,centreAdminEmail,v4,fiveCentSMSPassword,v5,"
                            "familyAthleteCap,v6,payPalFee,v7,hVFee,v8,phoneNumber,v9,physicalAddress,1 Road$%@ Town,"
                            "postalAddress,v11,contactPerson,v12,ageGroupUpdateDate,v13,historyTableMoveDate,v14,"
                            "paypalPayments,v15,paypalEmail,v16,startingMemberNumber,v17,currentSequence,v18,"
                            "imgNumberType,v19,imgClubUpdate,v20,showPositions,v21,equalPB,v22,allowMemberImport,v23,"
                            "AllowCalendarAPI,v24,"));

        // An option that the load passes over is left with this value and fails the comparison.
        for (QString *v : all)
            *v = QStringLiteral("changed");
        store->LoadCentreOptions();
        QStringList after;
        for (QString *v : all)
            after.append(*v);
        QCOMPARE(after, before);
    }

    void centreOptionsTakeOnlyKnownKeys()
    {
        web->CentreOptions.equalPB = "true";
        web->CentreOptions.id = "before";
        // Two cases that look alike are told apart here: id is in the file with an empty value and
        // is emptied, while equalPB is not in the file and stays.
        writeAll(path("centre_options.dat"),
                 withTrailer("co1\r\n" + recordLine("bogus,zz,excludePb,yes,id,,other,1,")));
        store->LoadCentreOptions();
        QCOMPARE(web->CentreOptions.excludePb, QStringLiteral("yes"));
        QCOMPARE(web->CentreOptions.id, QString());
        // A key the file does not hold keeps its value.
        QCOMPARE(web->CentreOptions.equalPB, QStringLiteral("true"));
    }

    void centreOptionsAfterReset()
    {
        web->CentreOptions.excludePb = "yes";
        web->CentreOptions.equalPB = "true";
        QVERIFY(store->SaveCentreOptions());
        // Nothing is saved after the reset, and the options are filled again before the load. The
        // empty values checked below can therefore come only from a file that ResetCentreOptions()
        // wrote.
        web->ResetCentreOptions();
        web->CentreOptions.excludePb = "yes";
        web->CentreOptions.equalPB = "true";
        store->LoadCentreOptions();
        QCOMPARE(web->CentreOptions.excludePb, QString());
        QCOMPARE(web->CentreOptions.equalPB, QString());
        const DecodedFile file = decodeFile(path("centre_options.dat"));
        // The reset has to write the keys with empty values. A file without them would leave the
        // options as they are, since a missing key changes nothing.
        QVERIFY(file.texts.value(0).startsWith("id,,autoNumber,,excludePb,,"));
        QVERIFY(file.texts.value(0).endsWith(",AllowCalendarAPI,,"));
    }

    // ---- damaged files, saves, permissions ---------------------------------------

    void damagedTrailerLoadsAndOverwritesNothing_data()
    {
        QTest::addColumn<QString>("file");
        for (const char *f :
             {"member_extended_list.dat", "family_list.dat", "duty_list.dat", "club_list.dat", "centre_options.dat"})
            QTest::newRow(f) << QString::fromLatin1(f);
    }
    void damagedTrailerLoadsAndOverwritesNothing()
    {
        QFETCH(QString, file);
        const QString p = store->CentreDataPath(file);
        auto club = std::make_shared<s_club_data>();
        club->name = "Hill";
        // Fill, save, damage one byte, empty the store and load.
        auto fill = [&] {
            store->ExtendedMemberList = {fullMember("a")};
            store->ExtendedMemberList2 = {fullMember("b")};
            store->FamilyList = {family("L", "G", "R")};
            store->FamilyList2 = {family("L2", "G2", "R2")};
            store->DutyList = {duty("D", "L")};
            store->DutyList2 = {duty("D2", "L2")};
            store->ClubList = {club};
            web->CentreOptions.excludePb = "yes";
        };
        fill();
        QVERIFY(store->SaveExtendedMemberList());
        QVERIFY(store->SaveFamilyList());
        QVERIFY(store->SaveDutyList());
        QVERIFY(store->SaveClubList());
        QVERIFY(store->SaveCentreOptions());
        // Loaded while the file is still whole, so that LoadedCentreName fits. Otherwise
        // LoadFamilyList() could stop at the centre name, and the family row would not get as far
        // as the damaged content.
        store->LoadExtendedMemberList();

        QByteArray bytes = readAll(p);
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x20);
        writeAll(p, bytes);
        // false keeps these clears in memory, as a written file would undo the damage. The options
        // are assigned for the same reason: ResetCentreOptions() writes its file.
        store->ClearFamilies(false);
        store->ClearDuties(false);
        store->ClearClubs(false);
        web->CentreOptions = s_centre_options();

        // In each branch the load leaves nothing in memory, and the save after it has to return
        // false. Otherwise the empty list would replace data that is still in the file but for one
        // byte.
        if (file.startsWith("member")) {
            store->LoadExtendedMemberList();
            QVERIFY(store->ExtendedMemberList.isEmpty() && store->ExtendedMemberList2.isEmpty());
            QVERIFY(!store->SaveExtendedMemberList());
        } else if (file.startsWith("family")) {
            store->LoadFamilyList();
            QVERIFY(store->FamilyList.isEmpty() && store->FamilyList2.isEmpty());
            QVERIFY(!store->SaveFamilyList());
        } else if (file.startsWith("duty")) {
            store->LoadDutyList();
            QVERIFY(store->DutyList.isEmpty());
            QVERIFY(!store->SaveDutyList());
        } else if (file.startsWith("club")) {
            store->LoadClubList();
            QVERIFY(store->ClubList.isEmpty());
            QVERIFY(!store->SaveClubList());
        } else {
            store->LoadCentreOptions();
            QCOMPARE(web->CentreOptions.excludePb, QString());
            QVERIFY(!store->SaveCentreOptions());
        }
        // bytes holds the damaged content, so this also fails if the load tries to mend the file.
        QCOMPARE(readAll(p), bytes);
    }

    void clearWithSaveWritesOnlyTheFrame_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("expected");
        // The frames differ: the member list keeps the centre name and the club list its empty
        // password line, while families and duties have just the tag and the checksum byte.
        QTest::newRow("extended") << "member_extended_list.dat" << withTrailer("e3\r\n" + recordLine("North Centre"));
        QTest::newRow("families") << "family_list.dat" << withTrailer("f3\r\n");
        QTest::newRow("duties") << "duty_list.dat" << withTrailer("d3\r\n");
        QTest::newRow("clubs") << "club_list.dat" << withTrailer("c2\r\n" + recordLine(""));
    }
    void clearWithSaveWritesOnlyTheFrame()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, expected);
        store->ExtendedMemberList = {fullMember("a")};
        store->FamilyList = {family("L", "G")};
        store->DutyList = {duty("D", "L")};
        store->ClubList = {std::make_shared<s_club_data>()};
        // Even a file that could not be loaded is emptied when asked to.
        writeAll(store->CentreDataPath(file), "damaged");
        store->LoadedCentreName = settings->CentreName;
        // The loads come first because a failed one makes a plain save refuse, as the test above
        // shows. Clearing with true is an order to empty the file and has to get past that.
        store->LoadExtendedMemberList();
        store->LoadFamilyList();
        store->LoadDutyList();
        store->LoadClubList();
        store->ClearExtendedMembers(true);
        store->ClearFamilies(true);
        store->ClearDuties(true);
        store->ClearClubs(true);
        QCOMPARE(readAll(store->CentreDataPath(file)), expected);
    }

    // A missing file does not mean the same for each list: both member lists and the club users
    // are emptied, while duties, clubs and options keep what is in memory. Entries are put in
    // beforehand so that the two outcomes can be told apart.
    void missingFiles()
    {
        store->ExtendedMemberList = {fullMember("a")};
        store->ExtendedMemberList2 = {fullMember("b")};
        store->DutyList = {duty("D", "L")};
        store->ClubList = {std::make_shared<s_club_data>()};
        store->ClubUserList = {std::make_shared<s_club_user_data>()};
        web->CentreOptions.equalPB = "true";
        store->LoadExtendedMemberList();
        store->LoadDutyList();
        store->LoadClubList();
        store->LoadClubUserList();
        store->LoadCentreOptions();
        QVERIFY(store->ExtendedMemberList.isEmpty() && store->ExtendedMemberList2.isEmpty());
        QCOMPARE(store->DutyList.size(), 1);
        QCOMPARE(store->ClubList.size(), 1);
        QVERIFY(store->ClubUserList.isEmpty());
        QCOMPARE(web->CentreOptions.equalPB, QStringLiteral("true"));
    }

    // Every store file that could not be loaded is handled one way: kept as
    // it is, logged each time, the user told once, and not written over by
    // what was not loaded.
    void damagedStoreFilesAreHandledAlike_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("member list") << "members";
        QTest::newRow("centre file") << "duties";
        QTest::newRow("centre records") << "records";
        QTest::newRow("personal bests") << "bests";
    }
    void damagedStoreFilesAreHandledAlike()
    {
        QFETCH(QString, kind);
        // load and automaticSave hold references to these objects and are called further down, so
        // the objects have to live until the end of the function.
        TvlmCentreRecordsForm records;
        TvlmPersonalBestForm bests;
        QString file;
        std::function<void()> load;
        std::function<void()> automaticSave;
        if (kind == QLatin1String("members")) {
            file = store->MemberListPath();
            load = [&] { store->LoadMemberList(); };
            // RebuildIndexes() takes the place of a save here, to show that it does not write over
            // the damaged file either. The last two kinds use an empty function, which keeps the
            // steps below the same for the four rows.
            automaticSave = [&] { store->RebuildIndexes(); };
        } else if (kind == QLatin1String("duties")) {
            file = path("duty_list.dat");
            load = [&] { store->LoadDutyList(); };
            automaticSave = [&] { store->SaveDutyList(); };
        } else if (kind == QLatin1String("records")) {
            file = records.RecordListPath();
            load = [&] { records.LoadRecordList(); };
            automaticSave = [] {};
        } else {
            file = bests.GetCurrentPBFileName();
            load = [&] { bests.LoadPBList(); };
            automaticSave = [] {};
        }
        QDir().mkpath(QFileInfo(file).absolutePath());
        // A tag line and one record, its trailer byte wrong.
        const QByteArray damaged = "x9\r\n" + recordLine("a,b,") + "?";
        writeAll(file, damaged);
        // Static, because the message handler is a plain function pointer: a lambda turns into one
        // only without captures, and then it can reach a static variable but not a local one. The
        // list outlives a row, hence the clear().
        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
        // No check stands between installing the handler and putting the old one back. A failed
        // check returns from the function and would leave this handler in place for the tests that
        // follow.
        load();
        automaticSave();
        load();
        qInstallMessageHandler(previous);
        QCOMPARE(readAll(file), damaged);
        // Two failed loads give two log lines but one message to the user.
        QCOMPARE(logged.filter(QStringLiteral("not loaded:")).size(), 2);
        QCOMPARE(DialogGateway::shownTexts().filter(QStringLiteral("was not loaded")).size(), 1);
        QVERIFY(DialogGateway::shownTexts().first().contains(QDir::toNativeSeparators(file)));
        // Once written again, a new failure is told again.
        QFile::remove(file);
        // A successful write ends the state in which the user counts as told. The shown texts are
        // not cleared in between, so the next failed load brings their number from 1 to 2.
        if (kind == QLatin1String("members"))
            QVERIFY(store->SaveMemberList());
        else if (kind == QLatin1String("duties"))
            QVERIFY(TvlmMemberDataForm::SaveDataFile(file, "d3", {}, true));
        else if (kind == QLatin1String("records"))
            QVERIFY(records.SaveRecordList());
        else
            bests.SaveAllPBs();
        writeAll(file, damaged);
        load();
        QCOMPARE(DialogGateway::shownTexts().filter(QStringLiteral("was not loaded")).size(), 2);
    }

    void longRecordLineIsRead()
    {
        // Longer than one piece of the line reader: read whole, with its pair.
        const QByteArray longDuty = "uploaded,true,objectId,D1,dutyDesc," + QByteArray(10000, 'x') +
                                    ",endOfDuty,endOfDuty,objectId,E1,endOfDuty,endOfDuty,";
        const QByteArray shortDuty = "uploaded,true,objectId,D2,endOfDuty,endOfDuty,objectId,D3,endOfDuty,endOfDuty,";
        writeAll(path("duty_list.dat"), withTrailer("d3\r\n" + recordLine(longDuty) + recordLine(shortDuty)));
        store->LoadDutyList();
        QCOMPARE(store->DutyList.size(), 2);
        QCOMPARE(store->DutyList[0]->objectId, QStringLiteral("D1"));
        QCOMPARE(store->DutyList[0]->dutyDesc, QString(10000, QLatin1Char('x')));
        QCOMPARE(store->DutyList2[0]->objectId, QStringLiteral("E1"));
        // The short line shows that reading goes on at the start of the next record after the long
        // one.
        QCOMPARE(store->DutyList[1]->objectId, QStringLiteral("D2"));
        QCOMPARE(store->DutyList2[1]->objectId, QStringLiteral("D3"));
    }

    void trailerByteLineFeedIsNoRecord()
    {
        // Find a duty file whose checksum byte is a line feed.
        QByteArray content;
        // The number in objectId changes the checksum from one candidate to the next. About one
        // content in 256 should give 0x0A, so 4096 tries leave ample room, and the check below
        // reports it if none was found.
        for (int i = 0; i < 4096; ++i) {
            const QByteArray candidate = "d3\r\n" + recordLine("objectId,D" + QByteArray::number(i) +
                                                               ",endOfDuty,endOfDuty,objectId,E,endOfDuty,endOfDuty,");
            if (crc8(candidate) == 0x0A) {
                content = candidate;
                break;
            }
        }
        QVERIFY(!content.isEmpty());
        writeAll(path("duty_list.dat"), withTrailer(content));
        store->LoadDutyList();
        // The checksum byte follows the last line feed and here looks like the end of one more,
        // empty line. If it were read as such, an empty pair would be added and the lists would
        // have two entries.
        QCOMPARE(store->DutyList.size(), 1);
        QCOMPARE(store->DutyList2.size(), 1);
        QCOMPARE(store->DutyList2[0]->objectId, QStringLiteral("E"));
    }

    void savesReplaceTheFileWhole()
    {
        store->ExtendedMemberList = {fullMember("a")};
        QVERIFY(store->SaveExtendedMemberList());
        const QString p = path("member_extended_list.dat");
        // The old file is still there while the new one is written, so the two cannot share an
        // inode number. Writing into the old file would keep the number, and a save cut short
        // would then leave half a list.
        const quint64 before = fileInode(p);
        store->ExtendedMemberList = {fullMember("b")};
        QVERIFY(store->SaveExtendedMemberList());
        // A new file took the old one's place; nothing is left beside it.
        QVERIFY(fileInode(p) != before);
        // A temporary file left behind would show up in this listing, even a hidden one.
        QCOMPARE(QDir(TvlmMemberDataForm::UserDataFolder()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"member_extended_list.dat"});
        store->LoadExtendedMemberList();
        QCOMPARE(store->ExtendedMemberList[0]->memberGuid, QStringLiteral("b-guid"));
    }

    void passwordFilesOwnerOnly_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("existed");
        // Each file is tested twice, because its permissions can go wrong in two ways: a new file
        // gets them from the defaults of the process, while an existing one could pass on its own.
        for (const char *f : {"club_list.dat", "club_user_list.dat", "family_list.dat", "centre_options.dat"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 new").arg(f))) << QString::fromLatin1(f) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1 readable by all").arg(f))) << QString::fromLatin1(f) << true;
        }
    }
    void passwordFilesOwnerOnly()
    {
        QFETCH(QString, file);
        QFETCH(bool, existed);
        const QString p = store->CentreDataPath(file);
        if (existed) {
            // chmod() is needed because the umask has a say in the permissions of a new file. With
            // 0644 others can read it, and the save has to take that away.
            writeAll(p, QByteArray());
            QVERIFY(::chmod(QFile::encodeName(p).constData(), 0644) == 0);
        }
        auto club = std::make_shared<s_club_data>();
        club->password = "club-pw";
        store->ClubList = {club};
        auto user = std::make_shared<s_club_user_data>();
        user->password = "user-pw";
        store->ClubUserList = {user};
        auto fam = family("L", "G");
        fam->accessPassword = "family-pw";
        store->FamilyList = {fam};
        web->CentreOptions.fiveCentSMSPassword = "sms-pw";
        QVERIFY(store->SaveClubList());
        QVERIFY(store->SaveClubUserList());
        QVERIFY(store->SaveFamilyList());
        QVERIFY(store->SaveCentreOptions());
        // Read and write for the owner, nothing for the group and others. The row decides which of
        // the four saved files is looked at.
        QCOMPARE(fileMode(p), 0600);
    }

    void passwordsNeverLogged()
    {
        static QStringList logged;
        logged.clear();
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) { logged << text; });
        // A damaged club list and a long club-user line, both holding passwords.
        writeAll(path("club_list.dat"), "c2\r\n" + recordLine("centre-pw") + recordLine("S1,Hill,d,club-pw,") + "xx");
        // This file has no checksum byte and its record no end mark, yet it gives one user below.
        // The user id makes the line longer than one piece of the line reader.
        writeAll(path("club_user_list.dat"),
                 "cu1\r\n" + recordLine("password,user-pw,userId," + QByteArray(10000, 'u') + ","));
        store->LoadClubList();
        store->LoadClubUserList();
        qInstallMessageHandler(previous);
        // The damaged list is logged; the long line is read, not logged.
        QCOMPARE(logged.size(), 1);
        QCOMPARE(store->ClubUserList.size(), 1);
        for (const QString &line : std::as_const(logged)) {
            // "uuuu" is no password but a piece of the long line; finding it would mean that file
            // content gets into the log.
            for (const char *secret : {"centre-pw", "club-pw", "user-pw", "uuuu"})
                QVERIFY2(!line.contains(QLatin1String(secret)), qPrintable(line));
        }
    }

    void clearMembers()
    {
        auto m = std::make_shared<s_member_data>();
        m->membershipnumber = "42";
        m->rfid = "E200";
        store->AddMember(m);
        QCOMPARE(store->MemberCount, 1);
        QVERIFY(store->FindMemberByRFID("E200"));
        store->ClearMembers(true);
        // The number of members is kept in the store and in the web object, and both have to fall
        // to 0.
        QCOMPARE(store->MemberCount, 0);
        QCOMPARE(web->MemberCount, 0);
        QVERIFY(store->MemberList.isEmpty());
        QString guid, rfid, number, name, age, gender, club, course, category;
        int wave = 0;
        // FindMember() hands back its results through the arguments, so the variables are needed
        // although the search must fail. A hit would mean that the search still knows a member the
        // list has dropped.
        QVERIFY(!store->FindMember("E200", guid, rfid, number, name, age, gender, club, course, category, wave));
        const DecodedFile file = decodeFile(store->MemberListPath());
        // The clear was called with true, so the member file has been written: its tag is there
        // and no record follows.
        QCOMPARE(file.tag, QByteArray("m3"));
        QVERIFY(file.texts.isEmpty());
    }
};

VELMORA_TEST_MAIN(TestCentreData)
#include "tst_centredata.moc"

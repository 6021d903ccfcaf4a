/*
 * Exercises the typed registry helpers and the store beneath them, mostly by writing through one
 * layer and checking through the other, in places down to the bytes of the file. One store
 * instance serves the whole program, so each test starts by selecting the same location and
 * emptying it. Changes stay in memory until the store's thread writes them, which is why tests
 * that look for new text in the file flush or wait first. Calling setLocation loads the file
 * afresh, so it also serves as a simulated restart. Tests that select a file of their own switch
 * back before they end.
 */
#include "TestSupport.h"

#include "core/Hv_event_list.h"
#include "core/Regedit.h"
#include "platform/DialogGateway.h"
#include "platform/RegistryStore.h"
#include "radio/Unitdata.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {
RegistryStore &store()
{
    return RegistryStore::instance();
}
// Key that the helpers use when they get no sub key. Here it has forward slashes; in the store
// file the same key is headed [Software\HalvernSystems].
const QString kMain = QStringLiteral("Software/HalvernSystems");
// Builds the full key the store wants from the short sub key the helpers take: "RFID" gives
// "Software/HalvernSystems/RFID", an empty sub key gives kMain with no trailing slash.
QString path(const QString &sub)
{
    return sub.isEmpty() ? kMain : kMain + QLatin1Char('/') + sub;
}
} // namespace

// Qt Test runs the private slots as tests; a slot ending in _data supplies the rows for the slot
// of the same name.
class TestRegedit : public QObject
{
    Q_OBJECT
  private slots:
    // Qt Test calls this before every test and every data row. The location is set before clearing
    // because a failed check returns early from its test and may leave another file selected, and
    // that file would then be the one emptied.
    void init()
    {
        store().setLocation(QString());
        store().clear();
    }

    // A missing value is created from the caller's variable; a value of the
    // other kind is replaced by it; a value of the right kind is read.
    void readOrDefault_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("seed"); // 0 none, 1 DWORD 7, 2 text "x"
        QTest::addColumn<QString>("subKey");
        // Held as text so that one column serves bools, integers and strings alike.
        QTest::addColumn<QString>("expectedValue");
        QTest::addColumn<int>("expectedKind");
        const int dw = int(RegistryStore::Kind::DWord), sz = int(RegistryStore::Kind::String);
        QTest::newRow("bool missing") << "bool" << 0 << ""
                                      << "1" << dw;
        QTest::newRow("bool from text") << "bool" << 2 << "RFID"
                                        << "1" << dw;
        // The seed is DWORD 7, so this row shows that a number other than 1 also reads as true.
        QTest::newRow("bool stored") << "bool" << 1 << ""
                                     << "1" << dw;
        QTest::newRow("int missing") << "int" << 0 << "RFID"
                                     << "-5" << dw;
        QTest::newRow("int from text") << "int" << 2 << ""
                                       << "-5" << dw;
        QTest::newRow("int stored") << "int" << 1 << ""
                                    << "7" << dw;
        // 200 is above the signed byte range. Widened as a signed value it would be stored as
        // 0xFFFFFFC8, and the final check would see -56 instead of 200.
        QTest::newRow("byte from text") << "byte" << 2 << "Events"
                                        << "200" << dw;
        QTest::newRow("word missing") << "word" << 0 << ""
                                      << "65535" << dw;
        QTest::newRow("string missing") << "string" << 0 << ""
                                        << "mine" << sz;
        QTest::newRow("string from dword") << "string" << 1 << "RFID"
                                           << "mine" << sz;
        QTest::newRow("string stored") << "string" << 2 << ""
                                       << "x" << sz;
    }
    // Seeds the value, calls the helper that the row's type selects, then checks three things: the
    // caller's variable, the kind now in the store and the stored value itself.
    void readOrDefault()
    {
        QFETCH(QString, type);
        QFETCH(int, seed);
        QFETCH(QString, subKey);
        QFETCH(QString, expectedValue);
        QFETCH(int, expectedKind);
        const QString name = QStringLiteral("Value");
        // Seed 0 writes nothing, so the value stays missing after init has cleared the store.
        if (seed == 1)
            store().writeDWord(path(subKey), name, 7);
        else if (seed == 2)
            store().writeString(path(subKey), name, QStringLiteral("x"));

        QString got;
        bool ok = false;
        if (type == "bool") {
            // The starting value of each variable in these branches is the default that the helper
            // falls back on, so it has to agree with the expected values in the table.
            bool v = true;
            ok = RegistryReadBool(subKey, name, v);
            got = QString::number(int(v));
        } else if (type == "int") {
            qint32 v = -5;
            ok = RegistryReadInteger(subKey, name, v);
            got = QString::number(v);
        } else if (type == "byte") {
            quint8 v = 200;
            ok = RegistryReadByte(subKey, name, v);
            got = QString::number(v);
        } else if (type == "word") {
            quint16 v = 65535;
            ok = RegistryReadWord(subKey, name, v);
            got = QString::number(v);
        } else {
            QString v = QStringLiteral("mine");
            ok = RegistryReadString(subKey, name, v);
            got = v;
        }
        // True is expected even where the default was used: the result does not tell whether a
        // value was found.
        QVERIFY(ok);
        QCOMPARE(got, expectedValue);
        QCOMPARE(int(store().kind(path(subKey), name)), expectedKind);
        // Three cases. Text must match exactly. A seeded DWORD must still be 7, even in the bool
        // row where the caller got 1. Otherwise the default was written: -5 is stored as
        // 0xFFFFFFFB, and the cast to qint32 turns it back into -5.
        if (expectedKind == int(RegistryStore::Kind::String))
            QCOMPARE(store().readString(path(subKey), name), expectedValue);
        else if (seed == 1)
            QCOMPARE(store().readDWord(path(subKey), name), 7u); // read, never rewritten
        else
            QCOMPARE(qint32(store().readDWord(path(subKey), name)), qint32(expectedValue.toLongLong()));
    }

    // One stored DWORD is read at four widths. Narrow reads keep the low bits and do not clamp:
    // 0x12345 gives 0x45 as a byte and 0x2345 as a word.
    void narrowWidths_data()
    {
        QTest::addColumn<quint32>("stored");
        QTest::addColumn<int>("asByte");
        QTest::addColumn<int>("asWord");
        QTest::addColumn<int>("asInt");
        QTest::addColumn<bool>("asBool");
        QTest::newRow("0x12345") << quint32(0x12345) << 0x45 << 0x2345 << 0x12345 << true;
        // Bit 0 of 2 is clear, so a bool read that tested just the lowest bit, or compared with 1,
        // would fail here.
        QTest::newRow("two") << quint32(2) << 2 << 2 << 2 << true;
        QTest::newRow("zero") << quint32(0) << 0 << 0 << 0 << false;
        QTest::newRow("all bits") << quint32(0xFFFFFFFF) << 0xFF << 0xFFFF << -1 << true;
    }
    void narrowWidths()
    {
        QFETCH(quint32, stored);
        QFETCH(int, asByte);
        QFETCH(int, asWord);
        QFETCH(int, asInt);
        QFETCH(bool, asBool);
        store().writeDWord(kMain, QStringLiteral("N"), stored);
        quint8 b = 0;
        quint16 w = 0;
        qint32 i = 0;
        // Starts as the opposite of the expected result, so the check passes only if the read
        // really sets it.
        bool f = !asBool;
        // The byte read names an empty sub key while the other three use the overload without one;
        // both forms have to reach the main key.
        QVERIFY(RegistryReadByte(QString(), QStringLiteral("N"), b));
        QVERIFY(RegistryReadWord(QStringLiteral("N"), w));
        QVERIFY(RegistryReadInteger(QStringLiteral("N"), i));
        QVERIFY(RegistryReadBool(QStringLiteral("N"), f));
        QCOMPARE(int(b), asByte);
        QCOMPARE(int(w), asWord);
        QCOMPARE(i, asInt);
        QCOMPARE(f, asBool);
        // Reading never rewrites a value of the right kind.
        QCOMPARE(store().readDWord(kMain, QStringLiteral("N")), stored);
    }

    void writersUseTheMainKeyForAnEmptySubKey()
    {
        QVERIFY(RegistryWriteWord(QStringLiteral("W"), quint16(0xFFFF)));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("S"), QStringLiteral("text")));
        QVERIFY(RegistryWriteBool(QStringLiteral("RFID"), QStringLiteral("B"), true));
        QCOMPARE(store().readDWord(kMain, QStringLiteral("W")), 0xFFFFu);
        QCOMPARE(store().readString(kMain, QStringLiteral("S")), QStringLiteral("text"));
        QCOMPARE(store().readDWord(path("RFID"), QStringLiteral("B")), 1u);
        // The bool went to the RFID sub key and must not turn up in the main key as well.
        QCOMPARE(store().kind(kMain, QStringLiteral("B")), RegistryStore::Kind::Missing);
    }

    // The id field takes 29 characters, with index 29 kept for the terminating zero. A longer
    // stored text is cut on reading, and the cut text replaces it once the record is written back.
    void unitRecordIdIsCutTo29Characters()
    {
        const QByteArray longId(35, 'K');
        store().writeString(path("Units"), QStringLiteral("Unit[3].id"), QString::fromLatin1(longId));
        s_unit_data unit = BlankUnitRecord;
        // Leaves no zero byte in the field, so the terminator found below must come from the read.
        unit.id.fill('Z');
        // Six of the seven values are missing: they are written back from the record.
        QVERIFY(RegistryReadUnit(QStringLiteral("Units"), QStringLiteral("Unit[3]"), unit));
        // QByteArray stops at the first zero byte, so this compares the length of the id as well
        // as its text.
        QCOMPARE(QByteArray(unit.id.data()), longId.left(29));
        QCOMPARE(unit.id[29], '\0');
        // No type is stored, so the field keeps 0xFF from the blank record. The lane order of 20
        // in the next check comes from the same record, this time looked up in the store to show
        // that defaults are written back.
        QCOMPARE(unit.type, quint8(0xFF));
        QCOMPARE(store().readDWord(path("Units"), QStringLiteral("Unit[3].lane_order")), 20u);

        QVERIFY(RegistryWriteUnit(QStringLiteral("Units"), QStringLiteral("Unit[3]"), unit));
        QCOMPARE(store().readString(path("Units"), QStringLiteral("Unit[3].id")), QString::fromLatin1(longId.left(29)));
    }

    void unitRecordRoundTrip()
    {
        s_unit_data unit = BlankUnitRecord;
        unit.type = 10;
        // This and several values below set the top bit of their field or are negative, so a wrong
        // sign extension or a lost bit on the way through a DWORD would show.
        unit.MY_address = 0xBEEF;
        unit.serial = -3;
        unit.version = 119;
        // The space after \xe9 matters: a hex escape takes in every hex digit that follows, so a 7
        // directly behind it would become part of the escape.
        qstrcpy(unit.id.data(), "Gate \xe9 7"); // an ANSI character survives
        unit.flags = 0x80000001u;
        unit.lane_order = 4;
        unit.battery = 55; // not stored
        QVERIFY(RegistryWriteUnit(QStringLiteral("Locked Units"), QStringLiteral("Unit[45]"), unit));
        // Byte 0xE9 of the record must be stored as the character U+00E9, not as a raw byte.
        QCOMPARE(store().readString(path("Locked Units"), QStringLiteral("Unit[45].id")),
                 QStringLiteral("Gate \u00e9 7"));

        s_unit_data back = BlankUnitRecord;
        QVERIFY(RegistryReadUnit(QStringLiteral("Locked Units"), QStringLiteral("Unit[45]"), back));
        QCOMPARE(back.type, unit.type);
        QCOMPARE(back.MY_address, unit.MY_address);
        QCOMPARE(back.serial, unit.serial);
        QCOMPARE(back.version, unit.version);
        QCOMPARE(QByteArray(back.id.data()), QByteArray(unit.id.data()));
        QCOMPARE(back.flags, unit.flags);
        QCOMPARE(back.lane_order, unit.lane_order);
        // The battery value of 55 was not stored, so the field still holds the 101 it got from the
        // blank record.
        QCOMPARE(back.battery, quint16(101));
    }

    // An event is spread over fourteen values in one key, and deleting it must leave none behind.
    void eventRecordDeleteRemovesAllFourteenValues()
    {
        s_event_entry e = BuiltInEvents[2];
        e.rules = QStringLiteral("rules");
        QVERIFY(RegistryWriteEvent(QStringLiteral("Events"), QStringLiteral("Event 2"), e));
        // The store was empty before, so the count covers just this record. It also gives the
        // emptiness check after the delete its meaning.
        QCOMPARE(store().valueNames(path("Events")).size(), 14);
        s_event_entry back;
        QVERIFY(RegistryReadEvent(QStringLiteral("Events"), QStringLiteral("Event 2"), back));
        QCOMPARE(back, e);
        RegistryDeleteEvent(QStringLiteral("Events"), QStringLiteral("Event 2"));
        QVERIFY(store().valueNames(path("Events")).isEmpty());
        // Already gone: no error, nothing created.
        RegistryDeleteEvent(QStringLiteral("Events"), QStringLiteral("Event 2"));
        QVERIFY(store().valueNames(path("Events")).isEmpty());
    }

    void migrationWithoutOldUnits()
    {
        // These two files, the event count and Show Password are to vanish from the main key,
        // while Number of Lanes has to stay.
        store().writeString(kMain, QStringLiteral("Member List File"), QStringLiteral("a"));
        store().writeString(kMain, QStringLiteral("Centre Record File"), QStringLiteral("b"));
        store().writeDWord(kMain, QStringLiteral("Event Count"), 9);
        store().writeDWord(kMain, QStringLiteral("Show Password"), 1);
        store().writeDWord(kMain, QStringLiteral("Number of Lanes"), 6);
        store().writeDWord(path("Events"), QStringLiteral("100m"), 1);
        // The slash belongs to the value name. If it were taken as a key separator, the migration
        // would miss this entry.
        store().writeDWord(path("Events"), QStringLiteral("60m M/Hurdles"), 1);
        store().writeDWord(path("Events"), QStringLiteral("Medley"), 1);
        store().writeDWord(path("Events"), QStringLiteral("Event 0.type"), 1);
        // Already in the new place. With no unit values in the main key, the migration must leave
        // this key as it is and not fill up the other slots.
        store().writeDWord(path("Units"), QStringLiteral("Unit[0].type"), 2);

        MigrateRegistrySettings();

        QCOMPARE(store().valueNames(kMain), QStringList{QStringLiteral("Number of Lanes")});
        QStringList events = store().valueNames(path("Events"));
        events.sort();
        QCOMPARE(events, (QStringList{QStringLiteral("Event 0.type"), QStringLiteral("Event Count")}));
        // The count becomes 132; the old 9 from the main key is not carried over.
        QCOMPARE(store().readDWord(path("Events"), QStringLiteral("Event Count")), 132u);
        QCOMPARE(store().valueNames(path("Units")), QStringList{QStringLiteral("Unit[0].type")});
    }

    // Unit values found in the main key are moved to the Units key, and every slot from 0 to 45 is
    // then written as a full record.
    void migrationMovesOldUnits()
    {
        store().writeDWord(kMain, QStringLiteral("Unit[0].type"), 2);
        store().writeDWord(kMain, QStringLiteral("Unit[0].serial"), 1234);
        store().writeString(kMain, QStringLiteral("Unit[0].id"), QStringLiteral("Gate A"));
        store().writeDWord(kMain, QStringLiteral("Unit[7].lane_order"), 3);
        // Has nothing to do with units, so it must survive in the main key.
        store().writeDWord(kMain, QStringLiteral("Use RFID"), 1);

        MigrateRegistrySettings();

        QCOMPARE(store().valueNames(kMain), QStringList{QStringLiteral("Use RFID")});
        // 46 slots with 7 values each make 322, although just four old values existed.
        QCOMPARE(store().valueNames(path("Units")).size(), 46 * 7);
        QCOMPARE(store().readDWord(path("Units"), QStringLiteral("Unit[0].type")), 2u);
        QCOMPARE(store().readDWord(path("Units"), QStringLiteral("Unit[0].serial")), 1234u);
        QCOMPARE(store().readString(path("Units"), QStringLiteral("Unit[0].id")), QStringLiteral("Gate A"));
        // Slot 0 had no lane order and gets the default of 20, while slot 7 keeps its own 3.
        // Defaults fill gaps within a record and never replace an old value.
        QCOMPARE(store().readDWord(path("Units"), QStringLiteral("Unit[0].lane_order")), 20u);
        QCOMPARE(store().readDWord(path("Units"), QStringLiteral("Unit[7].lane_order")), 3u);
        // Missing slots become blank records.
        QCOMPARE(store().readDWord(path("Units"), QStringLiteral("Unit[45].type")), 0xFFu);
        QCOMPARE(store().readDWord(path("Units"), QStringLiteral("Unit[45].serial")), 0u);
    }

    void storeKeepsKindsAndTextsAcrossReopen()
    {
        // Covers characters that a line-based file with quoted text must escape: a raw quote would
        // end the text early and a raw newline would split the entry.
        const QString tricky = QStringLiteral("quote \" back\\slash\nline\r\x01 \u00e9\u20ac");
        store().writeString(kMain, QStringLiteral("T"), tricky);
        // Text "12" and the DWORD 12 below must stay distinct after a reload, so the file has to
        // record the kind along with the value.
        store().writeString(kMain, QStringLiteral("Digits"), QStringLiteral("12"));
        store().writeDWord(kMain, QStringLiteral("D"), 12);
        store().writeDWord(path("Events"), QStringLiteral("60m M/Hurdles"), 5);
        store().writeString(path("Events"), QStringLiteral("100% \\ name"), QStringLiteral("v"));
        // Nothing was flushed before this call, so the checks below also require that changing the
        // location saves pending values first.
        store().setLocation(QString()); // reads the file again

        QCOMPARE(store().kind(kMain, QStringLiteral("T")), RegistryStore::Kind::String);
        QCOMPARE(store().readString(kMain, QStringLiteral("T")), tricky);
        QCOMPARE(store().kind(kMain, QStringLiteral("Digits")), RegistryStore::Kind::String);
        QCOMPARE(store().kind(kMain, QStringLiteral("D")), RegistryStore::Kind::DWord);
        QCOMPARE(store().readDWord(path("Events"), QStringLiteral("60m M/Hurdles")), 5u);
        QCOMPARE(store().readString(path("Events"), QStringLiteral("100% \\ name")), QStringLiteral("v"));
        // T, Digits and D; values in the Events sub key do not count towards the main key.
        QCOMPARE(store().valueNames(kMain).size(), 3);
    }

    void storeFileIsReadableByItsOwnerOnly()
    {
        QVERIFY(RegistryWriteString(QStringLiteral("Password"), QStringLiteral("x")));
        const QFileInfo info(store().location());
        QVERIFY(info.exists());
        // The store must lie within the test's own home folder, so that a run does not touch the
        // user's real settings.
        QVERIFY(info.absoluteFilePath().startsWith(TestSupport::homePath()));
        // Masks out the owner's bits and expects nothing to remain: group and others may neither
        // read nor write.
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFile::Permissions());
    }

    // A file that does not start as a store does is treated as unreadable: reads and writes fail,
    // and its bytes stay as they were.
    void damagedStoreIsNeverOverwritten()
    {
        const QString file = TestSupport::homePath() + QStringLiteral("/damaged.reg");
        const QByteArray content("not a store file\n[x]\n");
        {
            // The inner scope closes the file, so its content is on disk before the store opens
            // it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        DialogGateway::clearShownTexts();
        // Queues the reply to the message whose text contains these words, so the test need not
        // wait for a user.
        DialogGateway::addAnswer(QStringLiteral("cannot be read"), QStringLiteral("OK"));
        store().setLocation(file);
        QVERIFY(!store().isReadable());
        bool b = true;
        // Unlike a missing value, an unreadable store makes the read fail instead of falling back
        // on the default.
        QVERIFY(!RegistryReadBool(QStringLiteral("Show Hints"), b));
        QVERIFY(!RegistryWriteBool(QStringLiteral("Show Hints"), b));
        // On a readable store this removes and writes values, which makes it a good probe that
        // nothing reaches the damaged file.
        MigrateRegistrySettings();
        QCoreApplication::processEvents();
        // Leaves the damaged file before its bytes are compared, so a write made on switching away
        // would be caught too.
        store().setLocation(QString());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), content);
        // The user is told once.
        QCOMPARE(DialogGateway::shownTexts().filter(QStringLiteral("cannot be read")).size(), 1);
        // Drops any unused reply so that it cannot answer a message in a later test.
        DialogGateway::clearAnswers();
    }

    // A line the reader cannot take is skipped; every other value stays, and
    // the next write keeps them all.
    void unreadableLinesAreSkipped_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("kept");
        // Skipped lines expect 0 because that is what readDWord gives for a missing value; the
        // kept column tells them apart from a genuine dword:0.
        QTest::addColumn<quint32>("value");
        QTest::newRow("one hex digit") << QByteArray("\"Reserved - Do Not Change\"=dword:0") << true << 0u;
        // Fewer than eight digits are accepted, in either case: 1aF reads as 0x1AF, which is 431.
        QTest::newRow("three hex digits") << QByteArray("\"Reserved - Do Not Change\"=dword:1aF") << true << 0x1afu;
        // More than eight digits are refused, even though the leading zeros would let this number
        // fit.
        QTest::newRow("nine hex digits") << QByteArray("\"Reserved - Do Not Change\"=dword:000000001") << false << 0u;
        QTest::newRow("no digits") << QByteArray("\"Reserved - Do Not Change\"=dword:") << false << 0u;
        QTest::newRow("not hex") << QByteArray("\"Reserved - Do Not Change\"=dword:12g4") << false << 0u;
        QTest::newRow("no value") << QByteArray("\"Reserved - Do Not Change\"") << false << 0u;
        QTest::newRow("open quote") << QByteArray("\"Reserved - Do Not Change\"=\"text") << false << 0u;
        QTest::newRow("bad escape") << QByteArray("\"Reserved - Do Not Change\"=\"\\q\"") << false << 0u;
        // The bytes 0xFF and 0xFE cannot occur in valid UTF-8.
        QTest::newRow("not utf-8") << QByteArray("\"Reserved - Do Not Change\"=\"\xff\xfe\"") << false << 0u;
        QTest::newRow("loose text") << QByteArray("Reserved - Do Not Change = 0") << false << 0u;
    }
    void unreadableLinesAreSkipped()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, kept);
        QFETCH(quint32, value);
        const QString file = TestSupport::homePath() + QStringLiteral("/edited.reg");
        // Each line is tried without and with a UTF-8 byte order mark, since an editor may add one
        // in front of the header.
        for (const bool bom : {false, true}) {
            {
                QFile f(file);
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                // The line under test sits between two good values and ahead of another key, so a
                // reader that gave up at the bad line would lose what follows.
                f.write(QByteArray(bom ? "\xEF\xBB\xBF" : "") +
                        "Velmora registry store 1\r\n\r\n"
                        "[Software\\HalvernSystems]\r\n\"Centre Name\"=\"North\"\r\n" +
                        line +
                        "\r\n\"Centre Season\"=\"2024\"\r\n[Software\\HalvernSystems\\Events]\r\n"
                        "\"Event Count\"=dword:0000000c\r\n");
            }
            store().setLocation(file);
            QVERIFY(store().isReadable());
            QCOMPARE(store().readString(kMain, QStringLiteral("Centre Name")), QStringLiteral("North"));
            QCOMPARE(store().kind(kMain, QStringLiteral("Reserved - Do Not Change")),
                     kept ? RegistryStore::Kind::DWord : RegistryStore::Kind::Missing);
            QCOMPARE(store().readDWord(kMain, QStringLiteral("Reserved - Do Not Change")), value);

            // Changing one value makes the store write its file again; the reload below then shows
            // whether the neighbours of the skipped line were kept.
            QVERIFY(store().writeDWord(kMain, QStringLiteral("Show Hints"), 1));
            // Must come before the next setLocation and before the second pass replaces the file,
            // or a pending write could land on the new content.
            QVERIFY(store().flush());
            store().setLocation(file);
            QCOMPARE(store().readString(kMain, QStringLiteral("Centre Name")), QStringLiteral("North"));
            QCOMPARE(store().readString(kMain, QStringLiteral("Centre Season")), QStringLiteral("2024"));
            QCOMPARE(store().readDWord(path("Events"), QStringLiteral("Event Count")), 12u);
            QCOMPARE(store().readDWord(kMain, QStringLiteral("Show Hints")), 1u);
        }
        store().setLocation(QString());
    }

    // The file is edited by hand while the program runs: the next write keeps
    // the edit and every value the edit left readable.
    void handEditWhileRunningIsKept()
    {
        QVERIFY(store().writeString(kMain, QStringLiteral("Centre Name"), QStringLiteral("North")));
        QVERIFY(store().writeDWord(kMain, QStringLiteral("Lanes"), 8));
        // Puts both values into the file first, so that the lines appended next really are an edit
        // of an existing store.
        QVERIFY(store().flush());
        {
            QFile f(store().location());
            QVERIFY(f.open(QIODevice::Append));
            // Appended lines fall under the last key in the file, here the main key, the only one
            // with values. The broken line in the middle must not cost the good line after it.
            f.write("\"Reserved - Do Not Change\"=dword:0\n\"broken\n\"Hand\"=\"made\"\n");
        }
        QVERIFY(store().writeDWord(kMain, QStringLiteral("Lanes"), 6));
        QVERIFY(store().flush());
        store().setLocation(QString());
        QCOMPARE(store().readString(kMain, QStringLiteral("Centre Name")), QStringLiteral("North"));
        QCOMPARE(store().readDWord(kMain, QStringLiteral("Lanes")), 6u);
        QCOMPARE(store().readString(kMain, QStringLiteral("Hand")), QStringLiteral("made"));
        QCOMPARE(store().kind(kMain, QStringLiteral("Reserved - Do Not Change")), RegistryStore::Kind::DWord);

        // Replaced while running by something that is no store at all: never
        // overwritten, and the user is told once.
        const QByteArray foreign("<xml>not a store</xml>\n");
        {
            QFile f(store().location());
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(foreign);
        }
        DialogGateway::clearShownTexts();
        DialogGateway::addAnswer(QStringLiteral("cannot be read"), QStringLiteral("OK"));
        // Succeeds because the foreign content has not been noticed yet. The flush then meets it
        // and fails, and from there on writes are refused at once.
        QVERIFY(store().writeDWord(kMain, QStringLiteral("Lanes"), 4));
        QVERIFY(!store().flush());
        QVERIFY(!store().writeDWord(kMain, QStringLiteral("Lanes"), 5));
        // Two rounds, so that an event posted during the first is delivered too and a second
        // message would have its chance to show up in the count.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QFile f(store().location());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), foreign);
        QCOMPARE(DialogGateway::shownTexts().filter(QStringLiteral("cannot be read")).size(), 1);
        DialogGateway::clearAnswers();
        // Has to happen before the location is set again, otherwise the foreign file would be
        // loaded once more.
        f.remove();
        store().setLocation(QString());
    }

    // The store's thread finds a hand edit when it writes; the edit then
    // reads back here as well, under what was set meanwhile.
    void handEditComesIntoMemory()
    {
        // Opens the file anew on each call, so every poll sees what is on disk at that moment.
        const auto fileHas = [](const char *text) {
            QFile f(store().location());
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
        };
        QVERIFY(store().writeString(kMain, QStringLiteral("Centre Name"), QStringLiteral("North")));
        QVERIFY(store().flush());
        {
            QFile f(store().location());
            QVERIFY(f.open(QIODevice::Append));
            // One name is new and the other collides with a value the program is about to set:
            // Hand must be taken over, while Lanes must end as 6 and not 2.
            f.write("\"Hand\"=\"made\"\n\"Lanes\"=dword:00000002\n");
        }
        QVERIFY(store().writeDWord(kMain, QStringLiteral("Lanes"), 6));
        // No flush here: the wait keeps the event loop running and lets the store's own thread do
        // the write.
        QTRY_VERIFY_WITH_TIMEOUT(fileHas("\"Lanes\"=dword:00000006"), 5000);
        QVERIFY(fileHas("\"Hand\"=\"made\""));
        // Set while the edit may still be on its way into memory. The file says North at this
        // point, and taking in the edit must not bring that back over South.
        QVERIFY(store().writeString(kMain, QStringLiteral("Centre Name"), QStringLiteral("South")));
        // The writer may still be finishing the write above: it tells when done.
        QTRY_COMPARE(store().readString(kMain, QStringLiteral("Hand")), QStringLiteral("made"));
        QCOMPARE(store().readDWord(kMain, QStringLiteral("Lanes")), 6u);
        QCOMPARE(store().readString(kMain, QStringLiteral("Centre Name")), QStringLiteral("South"));
        QVERIFY(store().flush());
        // Loads from disk to show that the file agrees with what memory held.
        store().setLocation(QString());
        QCOMPARE(store().readString(kMain, QStringLiteral("Hand")), QStringLiteral("made"));
        QCOMPARE(store().readString(kMain, QStringLiteral("Centre Name")), QStringLiteral("South"));
    }

    // Scrambled passwords hold lone surrogates: every code unit of the Basic
    // Multilingual Plane comes back from the file as it went in.
    void everyCodeUnitSurvivesTheFile()
    {
        QString all;
        // Zero is left out, giving 65535 code units. The counter is wider than 16 bits because a
        // 16-bit one would wrap at 0xFFFF and never end the loop.
        for (uint u = 1; u <= 0xFFFF; ++u)
            all += QChar(char16_t(u));
        QVERIFY(store().writeString(kMain, QStringLiteral("All"), all));
        // In rising order 0xDBFF is followed by 0xDC00, which forms one valid pair, U+10FFFF.
        // Reversed, the low half comes first, so not a single surrogate has a partner.
        QString reversed = all; // pairs turned the wrong way round
        std::reverse(reversed.begin(), reversed.end());
        QVERIFY(store().writeString(kMain, QStringLiteral("Reversed"), reversed));
        QVERIFY(store().flush());
        store().setLocation(QString());
        QCOMPARE(store().readString(kMain, QStringLiteral("All")), all);
        QCOMPARE(store().readString(kMain, QStringLiteral("Reversed")), reversed);
    }

    // Setters in one turn of the event loop cost one write, made at its end.
    void settersOfOneTurnAreWrittenTogether()
    {
        // Settles what init left pending, so the write observed below belongs to the setters of
        // this test.
        QVERIFY(store().flush());
        const auto fileHas = [](const char *text) {
            QFile f(store().location());
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
        };
        for (int i = 0; i < 50; ++i)
            QVERIFY(RegistryWriteBool(QStringLiteral("Column %1").arg(i), true));
        // Checked before control returns to the event loop, when nothing may have been written
        // yet.
        QVERIFY(!fileHas("\"Column 0\"=dword:00000001"));
        // The wait runs the event loop, which ends the turn and sets off the write. The last
        // column set is the one looked for.
        QTRY_VERIFY_WITH_TIMEOUT(fileHas("\"Column 49\"=dword:00000001"), 2000);
    }

    // While a RegistryBatch is alive the file must not change; its end of scope releases the
    // collected values for one write.
    void batchWritesTheFileOnceAtItsEnd()
    {
        QVERIFY(RegistryWriteInteger(QStringLiteral("Before"), 1));
        QFile f(store().location());
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Snapshot taken before the batch opens, to be compared byte for byte after fifty writes
        // inside it.
        const QByteArray before = f.readAll();
        f.close();
        {
            RegistryBatch batch;
            for (int i = 0; i < 50; ++i)
                QVERIFY(RegistryWriteInteger(QStringLiteral("V%1").arg(i), i));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
            f.close();
        }
        // Written by the store's thread once the batch has closed.
        const auto fileHas = [&f](const char *text) {
            f.close();
            return f.open(QIODevice::ReadOnly) && f.readAll().contains(text);
        };
        // 49 is 0x31, written with eight digits.
        QTRY_VERIFY_WITH_TIMEOUT(fileHas("\"V49\"=dword:00000031"), 5000);
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included here, after the
// class definition.
VELMORA_TEST_MAIN(TestRegedit)
#include "tst_regedit.moc"

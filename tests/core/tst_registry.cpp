/*
 * Runs the settings form against a store that is emptied before each case, and compares two sides:
 * the fields and getters of the form, and the kinds, values and file bytes of the store. A typical
 * case seeds the store, calls start() to build a form, which loads and completes the settings
 * while it is constructed, and then checks the result. A second start() within a case plays the
 * part of a program restart. The store, UnitTable, TRegForm and the platform clock are shared by
 * the whole process, so seeding has to come before start(), and init() has to put shared state
 * back. The settings table is included twice, each time with another VLM_SETTING, to turn its rows
 * into checks.
 */
#include "FileGrowthLimit.h"
#include "TestSupport.h"

#include "core/Regedit.h"
#include "core/Registry.h"
#include "platform/PlatformClock.h"
#include "platform/RegistryStore.h"
#include "radio/Unitdata.h"

#include <QFile>
#include <QFileInfo>

#include <memory>

namespace {
// Shorthand for the single store of the process; the form under test reads and writes the same
// one.
RegistryStore &store()
{
    return RegistryStore::instance();
}
const QString kMain = QStringLiteral("Software/HalvernSystems");
// An empty sub gives the root itself without a trailing slash, which lets table rows for the root
// go through the same call as the subkeys: path("RFID") is kMain plus "/RFID".
QString path(const QString &sub)
{
    return sub.isEmpty() ? kMain : kMain + QLatin1Char('/') + sub;
}
// Flushes first because the bytes are read from the disk, where values still held in memory would
// be absent. A file that can't be opened gives an empty array.
QByteArray storeBytes()
{
    RegistryStore::instance().flush();
    QFile f(RegistryStore::instance().location());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Qt Test runs each private slot as a case, with init() before and cleanup() after it. A slot
// ending in _data supplies rows to the slot of the same name, and init() and cleanup() then run
// around each row.
class TestRegistry : public QObject
{
    Q_OBJECT

    std::unique_ptr<TTRegForm> form;

    // Builds a new form and returns a plain pointer to it. The form stays owned by the member, so
    // a pointer from an earlier call is dead after the next one; cases that restart assign f
    // again.
    TTRegForm *start()
    {
        // Without this the old form would still be alive while the new one is constructed, since
        // make_unique finishes before the assignment destroys the old object.
        form.reset();
        form = std::make_unique<TTRegForm>();
        // The global pointer has to follow the current form, as it doesn't own it.
        TRegForm = form.get();
        return form.get();
    }

  private slots:
    // The form goes first, so that none is alive while the store and the unit table are emptied
    // under it.
    void init()
    {
        form.reset();
        store().setLocation(QString());
        store().clear();
        // Starting a form can fill UnitTable from the store, so records from an earlier case have
        // to be wiped here.
        UnitTable.fill(s_unit_data());
        // A fixed clock makes the date defaults predictable: 9 March 2024 is expected in the store
        // as "09/03/2024".
        PlatformClock::setNow(QDateTime(QDate(2024, 3, 9), QTime(10, 30)));
    }
    // Also runs when a check has failed and left the case early, so the form never lives on into
    // the next case.
    void cleanup() { form.reset(); }

    // Values and defaults as the settings are documented, a sample of every
    // key and type, all present after the first start.
    void emptyStoreGetsDefaults()
    {
        // The type held by value decides the check: a string expects the String kind, anything
        // else a DWord.
        struct Expected
        {
            const char *subKey;
            const char *name;
            QVariant value;
        };
        // Numbers are given as they are stored, unsigned. The restart ID default of -1 therefore
        // appears as 0xFFFFFFFF. Indexed names are sampled at or near their ends, such as unit 45
        // of 0 to 45 and event 131 of 0 to 131.
        const Expected expected[] = {
            {"", "Serial Port", QVariant(1u)},
            {"", "Show Hints", QVariant(1u)},
            {"", "Reserved - Do Not Change", QVariant(1u)},
            {"", "Long Range", QVariant(0u)},
            {"", "Number of Lanes", QVariant(8u)},
            {"", "Semi Best Of", QVariant(20u)},
            {"", "Start Mic Sensitivity", QVariant(2u)},
            {"", "Clock Format", QVariant(1u)},
            {"", "Gated Race ID", QVariant(0u)},
            {"", "Sort Order for Points", QVariant(1u)},
            {"", "Total Teams for Points", QVariant(5u)},
            {"", "Lane Summary Template", QVariant("Star Ribbon")},
            {"", "SMR Age Text", QVariant("Under")},
            {"", "Barcode Top Margin", QVariant("0")},
            {"", "Position", QVariant("Front Straight")},
            {"", "RFID Prefix", QVariant("3000300833B2DDD90140")},
            {"", "RFID Module", QVariant("R2000")},
            {"", "RFID Reader Module", QVariant("FDY-8100U")},
            {"", "Centre Name", QVariant("")},
            {"", "Password", QVariant("")},
            {"", "Last Used Date", QVariant("09/03/2024")},
            {"RFID", "Use RFID", QVariant(1u)},
            {"RFID", "Use Member Data File", QVariant(0u)},
            {"RFID", "RFID Checkpoints", QVariant(3u)},
            {"RFID", "Upload Delay", QVariant(30u)},
            {"RFID", "RFID Serial Timeout", QVariant(30000u)},
            {"RFID", "RFID Restart ID", QVariant(0xFFFFFFFFu)},
            {"RFID", "RFID Race ID", QVariant(1u)},
            {"RFID", "RFID Antenna 3", QVariant(1u)},
            {"RFID", "HV Serial Port", QVariant(0u)},
            {"RFID", "RFID Last Used Date", QVariant("09/03/2024")},
            {"RFID", "RFID Checkpoint Name9", QVariant("")},
            {"Events", "New Event Count", QVariant(132u)},
            {"Events", "Event Count", QVariant(132u)},
            {"Field Columns", "Field Column 49 of 4", QVariant(1u)},
            {"Field Columns", "Reg Column 0", QVariant(1u)},
            {"Field Columns", "RFID Column 4-2", QVariant(1u)},
            {"Field Columns", "RFID Column 4-1", QVariant(0u)},
            {"Field Columns", "RFID Column 1-1", QVariant(1u)},
            {"Field Columns", "RFID Column 1-2", QVariant(0u)},
            {"Field Columns", "RFID Consolidated Column 7", QVariant(1u)},
            {"Field Columns", "RFID Race Consolidated Column 49", QVariant(1u)},
            {"Locked Units", "Unit[45].type", QVariant(0xFFu)},
            {"Locked Units", "Unit[0].lane_order", QVariant(20u)},
            {"Events", "Event 131.name", QVariant("Medley")},
        };
        start();
        for (const Expected &e : expected) {
            const QString sub = QString::fromLatin1(e.subKey);
            const QString name = QString::fromLatin1(e.name);
            if (e.value.typeId() == QMetaType::QString) {
                // The kind is tested ahead of the value, so that an absent entry fails here, and
                // the message names the setting.
                QVERIFY2(store().kind(path(sub), name) == RegistryStore::Kind::String, e.name);
                QCOMPARE(store().readString(path(sub), name), e.value.toString());
            } else {
                QVERIFY2(store().kind(path(sub), name) == RegistryStore::Kind::DWord, e.name);
                QCOMPARE(store().readDWord(path(sub), name), e.value.toUInt());
            }
        }
    }

    // Every row of the settings table is in the store after the first start,
    // of the right kind and holding the field's value.
    void everySettingIsWrittenWithItsFieldValue()
    {
        TTRegForm *f = start();
        int rows = 0;
// The type column of a table row is pasted onto VLM_CHECK_ to pick the comparison. Int and Word
// are cast to quint32 to match the stored form, so a field of -1 is compared as 0xFFFFFFFF, and
// Bool is reduced to 0 or 1.
#define VLM_CHECK_Bool(sub, n, v) QCOMPARE(store().readDWord(path(sub), n), quint32(v ? 1 : 0))
#define VLM_CHECK_Int(sub, n, v) QCOMPARE(store().readDWord(path(sub), n), quint32(v))
#define VLM_CHECK_Word(sub, n, v) QCOMPARE(store().readDWord(path(sub), n), quint32(v))
#define VLM_CHECK_Text(sub, n, v) QCOMPARE(store().readString(path(sub), n), v)
// The three numeric types share one stored kind; only Text is kept as a string.
#define VLM_KIND_Bool RegistryStore::Kind::DWord
#define VLM_KIND_Int RegistryStore::Kind::DWord
#define VLM_KIND_Word RegistryStore::Kind::DWord
#define VLM_KIND_Text RegistryStore::Kind::String
// Translates the key column into the argument of path(); Main becomes the empty string, which
// path() turns into the root.
#define VLM_SUB_Main QString()
#define VLM_SUB_RFID QStringLiteral("RFID")
#define VLM_SUB_Events QStringLiteral("Events")
// Each table row expands to a count, a kind check and a value check against the form's field. The
// step, def and setter columns are not used here. The macro is undefined after the include because
// a later case includes the same table with another meaning, while the helper macros above stay
// defined for that case.
#define VLM_SETTING(step, key, type, field, name, def, setter)                                                         \
    ++rows;                                                                                                            \
    QCOMPARE(store().kind(path(VLM_SUB_##key), QStringLiteral(name)), VLM_KIND_##type);                                \
    VLM_CHECK_##type(VLM_SUB_##key, QStringLiteral(name), f->field);
#include "core/RegistrySettings.def"
#undef VLM_SETTING
        // These totals are fixed on purpose: a setting added to or removed from the table has to
        // be matched here.
        QCOMPARE(rows, 194);
        QCOMPARE(store().valueNames(kMain).size(), 158);
        // The 10 are the checkpoint names, numbered 0 to 9, which are written by index and not by
        // table rows.
        QCOMPARE(store().valueNames(path("RFID")).size(), 35 + 10);
        // Groups of 50 columns: five for the numbered field columns, one for the Reg columns,
        // seven for the RFID groups, and one each for the two consolidated lists, 750 values in
        // total.
        QCOMPARE(store().valueNames(path("Field Columns")).size(), 5 * 50 + 50 + 7 * 50 + 50 + 50);
        QCOMPARE(store().valueNames(path("Units")).size(), 0); // "Remember Units" is off
        // 46 units with seven values each, 322 in total. Locked units are written even though
        // remembered units are not.
        QCOMPARE(store().valueNames(path("Locked Units")).size(), 46 * 7);
        // 14 values for each of the 132 events, plus "New Event Count" and "Event Count".
        QCOMPARE(store().valueNames(path("Events")).size(), 132 * 14 + 2);
        QVERIFY(f->MemberFile.endsWith(QStringLiteral("MemberData.xlsx")));
        QCOMPARE(f->NewEventCount, 132);
        QCOMPARE(f->EventList.size(), 132);
    }

    // Comparing the bytes of the file shows that loading has no side effect: what the first start
    // wrote must be accepted as it is, without repairs, reordering or new defaults.
    void secondStartReadsEverythingBackUnchanged()
    {
        start();
        const QByteArray first = storeBytes();
        TTRegForm *f = start();
        QCOMPARE(storeBytes(), first);
        QCOMPARE(f->NumberOfLanes, 8);
        // Stored as 0xFFFFFFFF, and has to come back as a signed -1.
        QCOMPARE(f->RFIDRestartID, -1);
    }

    // The values are picked for their edges: a slash in a name although path() uses it as
    // separator, the largest 16-bit port, a negative number that is stored as 0xFFFFFFF9, and a
    // flag changed to false.
    void settingsMadeBySettersSurviveARestart()
    {
        TTRegForm *f = start();
        f->SetCentreName(QStringLiteral("North/South"));
        f->SetCentreSeason(QStringLiteral("2024"));
        f->SetAccelerationLanes(6);
        f->SetClockSerialPort(65535);
        f->SetShowPackSetup(false);
        f->SetRFIDRestartID(-7);
        f->SetPassword(QStringLiteral("secret"));
        f->SetRFIDCheckpointName(3, QStringLiteral("Hill"));
        f->SetRFIDColumn(2, 40, true);
        f = start();
        QCOMPARE(f->CentreName, QStringLiteral("North/South"));
        QCOMPARE(f->AccelerationLanes, 6);
        QCOMPARE(f->ClockSerialPort, quint16(65535));
        QCOMPARE(f->ShowPackSetup, false);
        QCOMPARE(f->RFIDRestartID, -7);
        QCOMPARE(f->GetPassword(), QStringLiteral("secret"));
        QCOMPARE(f->GetRFIDCheckpointName(3), QStringLiteral("Hill"));
        QCOMPARE(f->GetRFIDColumn(2, 40), true);
        // The member file default follows the loaded centre, made safe for a folder.
        QVERIFY(f->MemberFile.endsWith(QStringLiteral("MemberData.xlsx")));
    }

    // The two centre values are seeded but the member file is not, so its default has to be built
    // after the centre has been loaded. The result must then be written back under "RFID", equal
    // to the field.
    void missingMemberFileFollowsTheCentre()
    {
        store().writeString(kMain, QStringLiteral("Centre Name"), QStringLiteral("Club"));
        store().writeString(kMain, QStringLiteral("Centre Season"), QStringLiteral("2019"));
        TTRegForm *f = start();
        QVERIFY(f->MemberFile.contains(QStringLiteral("Club")));
        QVERIFY(f->MemberFile.contains(QStringLiteral("2019")));
        QVERIFY(f->MemberFile.endsWith(QStringLiteral("MemberData.xlsx")));
        QCOMPARE(store().readString(path("RFID"), QStringLiteral("Member File")), f->MemberFile);
    }

    // Only the exact text "SMR Card" is translated. "SMR card" differs in one letter's case and
    // passes through unchanged.
    void laneSummaryTemplateOldName_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("field");
        QTest::newRow("old name") << "SMR Card"
                                  << "A5 XC";
        QTest::newRow("other case") << "SMR card"
                                    << "SMR card";
        QTest::newRow("other") << "A4"
                               << "A4";
    }
    void laneSummaryTemplateOldName()
    {
        QFETCH(QString, stored);
        QFETCH(QString, field);
        store().writeString(kMain, QStringLiteral("Lane Summary Template"), stored);
        TTRegForm *f = start();
        QCOMPARE(f->LaneSummaryTemplate, field);
        // The translation touches the field alone. The store keeps the old text, so the same
        // translation has to happen again at each start.
        QCOMPARE(store().readString(kMain, QStringLiteral("Lane Summary Template")), stored);
    }

    // Covers both directions: text where a number belongs, and a number where text belongs. The
    // bad value is not converted but overwritten, so the store ends up with the right kind as
    // well.
    void wrongKindIsReplacedByTheDefault()
    {
        store().writeString(kMain, QStringLiteral("Serial Port"), QStringLiteral("COM3"));
        store().writeDWord(path("RFID"), QStringLiteral("Computer Description"), 5);
        TTRegForm *f = start();
        QCOMPARE(f->SerialPort, 1);
        QCOMPARE(store().kind(kMain, QStringLiteral("Serial Port")), RegistryStore::Kind::DWord);
        QCOMPARE(store().readDWord(kMain, QStringLiteral("Serial Port")), 1u);
        QCOMPARE(store().kind(path("RFID"), QStringLiteral("Computer Description")), RegistryStore::Kind::String);
    }

    void registryOnlyValueTakesEffectAtNextStart()
    {
        start();
        // Written past the form, straight into the store. The next form has to take 7 and must not
        // put its default of 20 over it.
        store().writeDWord(kMain, QStringLiteral("Semi Best Of"), 7);
        store().writeString(kMain, QStringLiteral("RFID Prefix"), QStringLiteral("ABC"));
        TTRegForm *f = start();
        QCOMPARE(f->SemiBestOf, 7);
        QCOMPARE(f->RFIDPrefix, QStringLiteral("ABC"));
    }

    // Every plain setter stores its field and writes its value at once.
    void everyPlainSetterWritesThrough()
    {
        TTRegForm *f = start();
        int setters = 0;
// Derives a value that is sure to differ from the present one, as a setter that did nothing would
// otherwise pass. The Word sum is cut to 16 bits: 65000 + 4321 wraps to 3785, which still differs
// from 65000.
#define VLM_NEW_Bool(v) (!(v))
#define VLM_NEW_Int(v) ((v) + 1234567)
#define VLM_NEW_Word(v) quint16((v) + 4321)
#define VLM_NEW_Text(v) ((v) + QStringLiteral("~changed"))
// The setter column picks one of three bodies. The braces give each row its own scope, so that
// wanted can be declared again and again in one function.
#define VLM_SETTER_TEST_Plain(key, type, field, name)                                                                  \
    {                                                                                                                  \
        ++setters;                                                                                                     \
        const auto wanted = VLM_NEW_##type(f->field);                                                                  \
        f->Set##field(wanted);                                                                                         \
        QCOMPARE(f->field, wanted);                                                                                    \
        VLM_CHECK_##type(VLM_SUB_##key, QStringLiteral(name), wanted);                                                 \
    }
// Rows marked Custom or None expand to nothing and are not counted; their setters, where they have
// one, may do more than store the value given.
#define VLM_SETTER_TEST_Custom(key, type, field, name)
#define VLM_SETTER_TEST_None(key, type, field, name)
#define VLM_SETTING(step, key, type, field, name, def, setter) VLM_SETTER_TEST_##setter(key, type, field, name)
#include "core/RegistrySettings.def"
#undef VLM_SETTING
        // 161 of the 194 rows have a plain setter, which leaves 33 to the empty bodies.
        QCOMPARE(setters, 170 - 9);
    }

    // Keys and names are spelled out here instead of coming from the table, since a misspelt name
    // in the table would agree with itself in the cases built from it. The indexed setters compose
    // their names: group 6, column 49 becomes "RFID Column 6-49".
    void setterWritesTheDocumentedValue()
    {
        TTRegForm *f = start();
        f->SetPrintCopies(3);
        QCOMPARE(store().readDWord(kMain, QStringLiteral("Print Copies")), 3u);
        f->SetRFIDSerialPort2(9);
        QCOMPARE(store().readDWord(path("RFID"), QStringLiteral("RFID Serial Port 2")), 9u);
        f->SetPrintClubDetailsInRaceSummary(true);
        QCOMPARE(store().readDWord(kMain, QStringLiteral("Print club details in race summary")), 1u);
        f->SetRFIDColumn(6, 49, true);
        QCOMPARE(store().readDWord(path("Field Columns"), QStringLiteral("RFID Column 6-49")), 1u);
        f->SetRFIDCheckpointName(0, QStringLiteral("Gate"));
        QCOMPARE(store().readString(path("RFID"), QStringLiteral("RFID Checkpoint Name0")), QStringLiteral("Gate"));
        f->SetRFIDConsolidatedColumn(0, false);
        QCOMPARE(store().readDWord(path("Field Columns"), QStringLiteral("RFID Consolidated Column 0")), 0u);
        f->SetRFIDRaceConsolidatedColumn(49, false);
        QCOMPARE(store().readDWord(path("Field Columns"), QStringLiteral("RFID Race Consolidated Column 49")), 0u);
    }

    // A model is matched as a whole and by case: "r2000" is refused although "R2000" is the
    // default module.
    void readerModelSetters_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("lower case") << "r2000" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("unknown") << "R3000" << false;
        QTest::newRow("ZK105") << "ZK105" << true;
        QTest::newRow("Integrated Fixed") << "Integrated Fixed" << true;
        QTest::newRow("Integrated") << "Integrated" << true;
    }
    // Each model goes to both setters. The two settings have different defaults, so a refusal has
    // to leave "R2000" in one and "FDY-8100U" in the other, in the field and in the store alike.
    void readerModelSetters()
    {
        QFETCH(QString, model);
        QFETCH(bool, accepted);
        TTRegForm *f = start();
        f->SetRFIDModule(model);
        f->SetRFIDReaderModule(model);
        const QString module = accepted ? model : QStringLiteral("R2000");
        const QString reader = accepted ? model : QStringLiteral("FDY-8100U");
        QCOMPARE(f->RFIDModule, module);
        QCOMPARE(f->RFIDReaderModule, reader);
        QCOMPARE(store().readString(kMain, QStringLiteral("RFID Module")), module);
        QCOMPARE(store().readString(kMain, QStringLiteral("RFID Reader Module")), reader);
    }

    // The wide row holds U+FFFF and an embedded U+0000. It needs QStringLiteral, which keeps the
    // full length, while a string built from a char pointer would end at the zero.
    void passwordScramble_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::newRow("empty") << "";
        QTest::newRow("ascii") << "Tallora-2024!";
        QTest::newRow("wide") << QStringLiteral("p\u00e4ss\u20ac\uffff\u0000x");
        QTest::newRow("repeat") << "zz";
    }
    void passwordScramble()
    {
        QFETCH(QString, plain);
        const QString scrambled = TTRegForm::EncodePassword(plain);
        // One code unit in gives one code unit out, so the scrambled text has the length of the
        // plain one.
        QCOMPARE(scrambled.size(), plain.size());
        QCOMPARE(TTRegForm::DecodePassword(scrambled), plain);
        // Only the "zz" row gets here. Equal neighbours must come out one apart, which shows that
        // the shift depends on the position. The casts keep the sum within 16 bits, where it wraps
        // from 0xFFFF to 0.
        if (plain.size() >= 2 && plain.at(0) == plain.at(1))
            QCOMPARE(ushort(scrambled.at(1).unicode()), ushort(scrambled.at(0).unicode() + 1));
        // Empty text is excluded because it can only scramble to itself.
        if (!plain.isEmpty())
            QVERIFY(scrambled != plain);
    }

    // The setters take plain text and the getters return it, but the public fields and the store
    // hold the scrambled form. Code that reads a field such as Password directly has to decode it.
    void passwordsAreStoredScrambled()
    {
        TTRegForm *f = start();
        f->SetPassword(QStringLiteral("hunter22"));
        f->SetCentrePassword(QStringLiteral("centre-pw"));
        f->SetCorrectPassword(QStringLiteral("correct-pw"));
        f->SetClubPassword(QStringLiteral("club-pw"));
        QCOMPARE(f->GetPassword(), QStringLiteral("hunter22"));
        QCOMPARE(f->GetCentrePassword(), QStringLiteral("centre-pw"));
        QCOMPARE(f->Password, TTRegForm::EncodePassword(QStringLiteral("hunter22")));
        QCOMPARE(f->ClubPassword, TTRegForm::EncodePassword(QStringLiteral("club-pw")));
        QCOMPARE(store().readString(kMain, QStringLiteral("Correct Password")),
                 TTRegForm::EncodePassword(QStringLiteral("correct-pw")));
        // Looks at the file itself, which holds plain ASCII text as readable bytes, so an
        // unscrambled password anywhere in it would be found.
        const QByteArray bytes = storeBytes();
        for (const char *plain : {"hunter22", "centre-pw", "correct-pw", "club-pw"})
            QVERIFY2(!bytes.contains(plain), plain);

        // Characters the scramble turns into lone surrogates survive the file.
        const QString wide = QStringLiteral("pa\u20acs \u2019\u201c\u2013\u221e");
        f->SetPassword(wide);
        // The flush has to succeed before the location is set again, because the aim is a round
        // trip through the file.
        QVERIFY(store().flush());
        store().setLocation(QString());
        f = start();
        QCOMPARE(f->GetPassword(), wide);

        // Clearing a password stores an empty string. QString treats null and empty as equal, so
        // the two comparisons below accept either.
        f->SetPassword(QString());
        QCOMPARE(store().readString(kMain, QStringLiteral("Password")), QString());
        QCOMPARE(f->GetPassword(), QString());
    }

    // The hooks belong to the form and capture locals of this case by reference, so nothing may
    // set them off once the case has returned. The form itself lives a little longer, until
    // cleanup().
    void changeHooks()
    {
        TTRegForm *f = start();
        int hook1 = 0, hook2 = 0, hook3 = 0;
        TTRegForm *seen = nullptr;
        // No hook installed: the value is still written.
        f->SetGatedOrderReversed(true);
        QCOMPARE(store().readDWord(kMain, QStringLiteral("Gated Order Reversed")), 1u);

        // A failing QCOMPARE in here leaves only the lambda, but the case is still recorded as
        // failed.
        f->ChangeHook1 = [&](TTRegForm *s) {
            ++hook1;
            seen = s;
            // The hook runs after the write.
            QCOMPARE(store().readDWord(kMain, QStringLiteral("Training Mode Active")), 1u);
        };
        f->ChangeHook2 = [&](TTRegForm *) { ++hook2; };
        f->ChangeHook3 = [&](TTRegForm *) { ++hook3; };
        // Training mode sets off the first hook and the two gated order settings the second.
        // ShowHints sets off none.
        f->SetTrainingModeActive(true);
        f->SetGatedOrderedByPlace(true);
        f->SetGatedOrderReversed(false);
        f->SetShowHints(false);
        QCOMPARE(hook1, 1);
        QCOMPARE(seen, f);
        // Two and not three: the first SetGatedOrderReversed() came before the hook was installed.
        QCOMPARE(hook2, 2);
        QCOMPARE(hook3, 0);
        QCOMPARE(store().readDWord(kMain, QStringLiteral("Gated Ordered By Place")), 1u);
    }

    // The layout is pinned: passing 0 must leave the field at 1. Only the field is checked, not
    // the store.
    void columnsLayoutStaysOne()
    {
        TTRegForm *f = start();
        f->SetColumnsLayout(0);
        QCOMPARE(f->ColumnsLayout, 1);
    }

    // Index checks: out of range reads the empty value and writes nothing.
    void outOfRangeAccessors()
    {
        // The valid ranges are 0 to 6 for groups, 0 to 49 for columns, 0 to 9 for checkpoint names
        // and 0 to 45 for units. The indexes tried lie just outside them.
        TTRegForm *f = start();
        const QByteArray before = storeBytes();
        QCOMPARE(f->GetRFIDColumn(7, 0), false);
        QCOMPARE(f->GetRFIDColumn(0, 50), false);
        QCOMPARE(f->GetRFIDColumn(-1, 3), false);
        QCOMPARE(f->GetRFIDConsolidatedColumn(50), false);
        QCOMPARE(f->GetRFIDRaceConsolidatedColumn(-1), false);
        QCOMPARE(f->GetRFIDCheckpointName(10), QString());
        QCOMPARE(f->GetLockedUnit(46), BlankUnitRecord);
        QCOMPARE(f->GetLockedUnit(-1), BlankUnitRecord);
        f->SetRFIDColumn(7, 0, true);
        f->SetRFIDConsolidatedColumn(-1, false);
        f->SetRFIDRaceConsolidatedColumn(50, false);
        f->SetRFIDCheckpointName(-1, QStringLiteral("x"));
        f->SetUnit(46, BlankUnitRecord);
        f->SetLockedUnit(-1, BlankUnitRecord);
        // storeBytes() flushes first, so a stray write still waiting in memory would show up as a
        // difference.
        QCOMPARE(storeBytes(), before);
    }

    // Uses the last valid unit, and checks it three ways: through the getter, as single values in
    // the store, and after a restart.
    void lockedUnitRoundTrip()
    {
        TTRegForm *f = start();
        s_unit_data unit = BlankUnitRecord;
        unit.type = 14;
        unit.serial = 4711;
        // qstrcpy() does not check the room in the target; this text needs seven bytes with its
        // terminating zero.
        qstrcpy(unit.id.data(), "RFID 1");
        f->SetLockedUnit(45, unit);
        QCOMPARE(f->GetLockedUnit(45), unit);
        QCOMPARE(store().readDWord(path("Locked Units"), QStringLiteral("Unit[45].type")), 14u);
        QCOMPARE(store().readDWord(path("Locked Units"), QStringLiteral("Unit[45].serial")), 4711u);
        f = start();
        QCOMPARE(f->GetLockedUnit(45).serial, 4711);
        // Building the byte array from a char pointer stops at the first zero, so leftover bytes
        // behind the text do not count.
        QCOMPARE(QByteArray(f->GetLockedUnit(45).id.data()), QByteArray("RFID 1"));
    }

    // A row whose 50 columns are all on or all off counts as damaged and is repaired from the
    // defaults. Both extremes are tried on a gated group (0 and 4) and on another one (1 and 6).
    void columnRowRepair_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("stored");
        QTest::newRow("gated all on") << 0 << true;
        QTest::newRow("gated all off") << 4 << false;
        QTest::newRow("pack all on") << 1 << true;
        QTest::newRow("stadium all off") << 6 << false;
    }
    void columnRowRepair()
    {
        QFETCH(int, row);
        QFETCH(bool, stored);
        {
            // The inner block ends the batch before start() builds the form.
            RegistryBatch seed;
            for (int c = 0; c < 50; ++c)
                store().writeDWord(path("Field Columns"), QStringLiteral("RFID Column %1-%2").arg(row).arg(c), stored);
        }
        TTRegForm *f = start();
        for (int c = 0; c < 50; ++c) {
            // The repair reaches columns 0 to 28 except 8. With row 0 stored as all on, column 3
            // takes its default, while column 8 and columns 29 to 49 stay on.
            const bool repaired = (c <= 28 && c != 8) ? TTRegForm::DefaultRFIDColumn(row, c) : stored;
            QCOMPARE(store().readDWord(path("Field Columns"), QStringLiteral("RFID Column %1-%2").arg(row).arg(c)),
                     quint32(repaired));
        }
        QCOMPARE(f->GetRFIDColumn(row, 49), stored);
        QCOMPARE(f->GetRFIDColumn(row, 8), stored);
        // Columns 3 and 6 have opposite defaults, so whichever value was stored, one of the two
        // checks proves that the default was put in.
        QCOMPARE(f->GetRFIDColumn(row, 3), true);
        QCOMPARE(f->GetRFIDColumn(row, 6), false);
    }

    void hiddenColumnsAreOffInMemoryOnly()
    {
        // A mixed row is kept as stored, but some columns are never shown.
        {
            // Column 30 is the only one off. That single difference makes the rows mixed, which
            // keeps the repair of uniform rows from replacing them.
            RegistryBatch seed;
            for (int g = 0; g < 7; ++g)
                for (int c = 0; c < 50; ++c)
                    store().writeDWord(path("Field Columns"), QStringLiteral("RFID Column %1-%2").arg(g).arg(c),
                                       c != 30);
        }
        TTRegForm *f = start();
        // Groups 0, 2 and 4 hide these nine columns; the other groups hide column 0 alone.
        const QList<int> gatedHidden{0, 1, 9, 10, 12, 13, 20, 26, 28};
        for (int g = 0; g < 7; ++g) {
            const bool gated = g == 0 || g == 2 || g == 4;
            for (int c = 0; c < 50; ++c) {
                const bool hidden = gated ? gatedHidden.contains(c) : c == 0;
                // Column 9 shows the split: in group 0 the getter says off while the store still
                // holds 1, and in group 1 both say on. Column 30 is off on both sides because it
                // was stored that way.
                QCOMPARE(f->GetRFIDColumn(g, c), c != 30 && !hidden);
                QCOMPARE(store().readDWord(path("Field Columns"), QStringLiteral("RFID Column %1-%2").arg(g).arg(c)),
                         quint32(c != 30));
            }
        }
    }

    void rememberedUnitsGoIntoTheUnitTable_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::addColumn<int>("type");
        QTest::addColumn<quint32>("tableFlags");
        // The stored flags add up to 0x8300401. In the remembered rows 0x400 is always dropped and
        // 0x1 is kept, while the other three bits depend on the type: type 1 keeps 0x8000000, type
        // 10 keeps 0x100000, and type 6 keeps all three.
        const quint32 stored = 0x400u | 0x100000u | 0x200000u | 0x8000000u | 0x1u;
        QTest::newRow("start device") << true << 1 << (0x8000000u | 0x1u);
        QTest::newRow("gate") << true << 10 << (0x100000u | 0x1u);
        QTest::newRow("trigger") << true << 6 << (stored & ~0x400u);
        // The expected flags are a filler here, since the case returns before it compares them.
        QTest::newRow("not remembered") << false << 1 << 0u;
    }
    void rememberedUnitsGoIntoTheUnitTable()
    {
        QFETCH(bool, remember);
        QFETCH(int, type);
        QFETCH(quint32, tableFlags);
        // Has to stay equal to the constant of the same name in the data function, from which the
        // trigger row is computed.
        const quint32 stored = 0x400u | 0x100000u | 0x200000u | 0x8000000u | 0x1u;
        store().writeDWord(kMain, QStringLiteral("Remember Units"), remember);
        store().writeDWord(path("Units"), QStringLiteral("Unit[5].type"), quint32(type));
        store().writeDWord(path("Units"), QStringLiteral("Unit[5].serial"), 99);
        store().writeDWord(path("Units"), QStringLiteral("Unit[5].flags"), stored);
        store().writeDWord(path("Locked Units"), QStringLiteral("Unit[2].serial"), 77);
        // Live values are set before the start to show whether loading replaces them.
        UnitTable[5].state = 4;
        UnitTable[5].time_countdown = 9;
        UnitTable[5].settle_countdown = 3;
        UnitTable[5].battery = 40;
        TTRegForm *f = start();
        // Locked units are loaded whether or not units are remembered, hence the check ahead of
        // the branch.
        QCOMPARE(f->GetLockedUnit(2).serial, 77);
        // With remembering off, the table keeps its live values, the stored units are not read
        // into the form, and the three seeded values stay in the store untouched.
        if (!remember) {
            QCOMPARE(UnitTable[5].state, quint8(4));
            QCOMPARE(UnitTable[5].battery, quint16(40));
            QCOMPARE(f->RememberedUnits[5], s_unit_data());
            QCOMPARE(store().valueNames(path("Units")).size(), 3);
            return;
        }
        // The form keeps the flags as stored; bits are dropped only in the copy that goes into
        // UnitTable.
        QCOMPARE(f->RememberedUnits[5].flags, stored);
        QCOMPARE(UnitTable[5].serial, 99);
        QCOMPARE(UnitTable[5].flags, tableFlags);
        // The live values set above must not survive: a remembered unit starts with cleared state
        // and countdowns, and with a battery value of 101 in place of 40.
        QCOMPARE(UnitTable[5].state, quint8(0));
        QCOMPARE(UnitTable[5].time_countdown, qint16(0));
        QCOMPARE(UnitTable[5].settle_countdown, qint16(0)); // copied from the blank record
        QCOMPARE(UnitTable[5].battery, quint16(101));
        // Unit 0 has nothing stored, and still gets the blank type 0xFF. The load covers the table
        // as a whole, not just the units found in the store.
        QCOMPARE(UnitTable[0].type, quint8(0xFF));
    }

    // Stored user events 132, 133 (no GUID) and 134.
    void storedEventsAreCompacted()
    {
        const QString ev = QStringLiteral("Events");
        // RegistryWriteEvent() takes the bare subkey, while the store calls below need the full
        // path().
        auto seed = [&](int n, const QString &name, const QString &guid) {
            s_event_entry e;
            e.name = name;
            e.guid = guid;
            e.uom = QStringLiteral("m.mm");
            e.type = 4;
            RegistryWriteEvent(ev, QStringLiteral("Event %1").arg(n), e);
        };
        seed(132, QStringLiteral("Hammer"), QStringLiteral("g-132"));
        seed(133, QStringLiteral("Broken"), QString());
        seed(134, QStringLiteral("Sprint 5k"), QStringLiteral("g-134"));
        // The count is one past the highest index, so 135 covers events 0 to 134.
        store().writeDWord(path(ev), QStringLiteral("New Event Count"), 135);
        // A built-in record renamed in the store gets its name back.
        store().writeString(path(ev), QStringLiteral("Event 2.name"), QStringLiteral("Renamed"));
        store().writeDWord(path(ev), QStringLiteral("Event 2.type"), 6);

        TTRegForm *f = start();
        // Event 133 is dropped for want of a GUID and 134 moves down into its place: 132 built-in
        // events plus two stored ones.
        QCOMPARE(f->NewEventCount, 134);
        QCOMPARE(f->EventList.size(), 134);
        QCOMPARE(f->GetEvent(132).name, QStringLiteral("Hammer"));
        QCOMPARE(f->GetEvent(133).name, QStringLiteral("Sprint 5k"));
        // The compacted list has to be written back, count and moved record both, or the next
        // start would meet the gap again.
        QCOMPARE(store().readDWord(path(ev), QStringLiteral("New Event Count")), 134u);
        QCOMPARE(store().readString(path(ev), QStringLiteral("Event 133.name")), QStringLiteral("Sprint 5k"));
        QCOMPARE(store().readString(path(ev), QStringLiteral("Event 133.guid")), QStringLiteral("g-134"));
        QCOMPARE(f->GetEvent(2).name, QStringLiteral("100m"));
        QCOMPARE(f->GetEvent(2).type, quint8(6)); // the user's choice stays
        QCOMPARE(store().readString(path(ev), QStringLiteral("Event 2.name")), QStringLiteral("100m"));

        // The next start reads the compacted list as it is.
        f = start();
        QCOMPARE(f->NewEventCount, 134);
        QCOMPARE(f->GetEvent(133).guid, QStringLiteral("g-134"));
    }

    // The stored event 132 is a full copy of built-in event 5 with another type and improvement.
    // It must not appear twice: its changed values go to place 5, and the count falls from 133
    // back to 132.
    void repeatedEventTakesTheEarlierPlace()
    {
        s_event_entry e = BuiltInEvents[5];
        e.type = 2;
        e.improvement = QStringLiteral("1%");
        RegistryWriteEvent(QStringLiteral("Events"), QStringLiteral("Event 132"), e);
        store().writeDWord(path("Events"), QStringLiteral("New Event Count"), 133);
        TTRegForm *f = start();
        QCOMPARE(f->NewEventCount, 132);
        QCOMPARE(f->GetEvent(5).improvement, QStringLiteral("1%"));
        QCOMPARE(f->GetEvent(5).type, quint8(2));
    }

    // A count of 0 discards the stored list as a whole. The type stored for event 10 is lost,
    // whereas a changed type of a built-in event is kept when the count is usable.
    void zeroEventCountGivesTheBuiltIns()
    {
        store().writeDWord(path("Events"), QStringLiteral("New Event Count"), 0);
        store().writeDWord(path("Events"), QStringLiteral("Event 10.type"), 8);
        TTRegForm *f = start();
        QCOMPARE(f->NewEventCount, 132);
        QCOMPARE(f->GetEvent(10).type, BuiltInEvents[10].type);
        QCOMPARE(store().readDWord(path("Events"), QStringLiteral("New Event Count")), 132u);
    }

    // Indexes without a record are dropped; a damaged count costs no time.
    void eventsAfterAGapMoveDown()
    {
        s_event_entry e;
        e.name = QStringLiteral("Hammer");
        e.guid = QStringLiteral("g-140");
        e.uom = QStringLiteral("m.mm");
        RegistryWriteEvent(QStringLiteral("Events"), QStringLiteral("Event 140"), e);
        // The count claims over two billion events. Loading has to go by the records present, as
        // stepping through each index would not end in reasonable time.
        store().writeDWord(path("Events"), QStringLiteral("New Event Count"), 0x7FFFFFFF);
        TTRegForm *f = start();
        QCOMPARE(f->NewEventCount, 133);
        QCOMPARE(f->GetEvent(132).guid, QStringLiteral("g-140"));
        QCOMPARE(store().readString(path("Events"), QStringLiteral("Event 132.guid")), QStringLiteral("g-140"));
        // The event moved from 140 to 132, and the gap between them must not have been filled with
        // blank records.
        QCOMPARE(store().kind(path("Events"), QStringLiteral("Event 136.name")), RegistryStore::Kind::Missing);
    }

    // Seeds values under the root that belong in "Units", plus two entries that are no longer
    // kept. The units have to move to their subkey and the other two have to vanish.
    void oldLayoutIsMigratedAtStart()
    {
        store().writeDWord(kMain, QStringLiteral("Unit[3].serial"), 321);
        store().writeDWord(kMain, QStringLiteral("Unit[0].type"), 1);
        store().writeDWord(kMain, QStringLiteral("Show Password"), 1);
        store().writeDWord(path("Events"), QStringLiteral("800m"), 1);
        // Needed for the checks on UnitTable, because stored units reach it only when they are
        // remembered.
        store().writeDWord(kMain, QStringLiteral("Remember Units"), 1);
        start();
        QCOMPARE(UnitTable[3].serial, 321);
        QCOMPARE(UnitTable[0].type, quint8(1));
        QCOMPARE(store().kind(kMain, QStringLiteral("Unit[0].type")), RegistryStore::Kind::Missing);
        QCOMPARE(store().kind(kMain, QStringLiteral("Show Password")), RegistryStore::Kind::Missing);
        QCOMPARE(store().kind(path("Events"), QStringLiteral("800m")), RegistryStore::Kind::Missing);
        QCOMPARE(store().readDWord(path("Units"), QStringLiteral("Unit[3].serial")), 321u);
    }

    // A disk with room for only part of the store: the write is refused and
    // the store file stays as it was, and the change goes in once there is
    // room again.
    void storeCutShortByAFullDiskStaysWhole()
    {
        start();
        // 60 notes of 300 characters make at least 18000 bytes, so that half of the file is a
        // limit the full store cannot fit into.
        for (int i = 0; i < 60; ++i)
            QVERIFY(
                store().writeString(path("Units"), QStringLiteral("Note %1").arg(i), QString(300, QLatin1Char('u'))));
        const QByteArray before = storeBytes();
        QVERIFY(before.size() > 18000);
        {
            // The limit holds for this block only; the recovery below runs after the object has
            // gone.
            TestSupport::FileGrowthLimit disk(before.size() / 2);
            QVERIFY(disk.isSet());
            store().writeString(path("RFID"), QStringLiteral("Late"), QString(2000, QLatin1Char('r')));
            // The refusal must be reported by flush(); the result of the write before it is not
            // looked at.
            QVERIFY(!store().flush());
        }
        // Reads the file directly. storeBytes() would flush first and, with room available again,
        // write the pending value and change the very file being compared.
        QCOMPARE(TestSupport::readFile(store().location()), before);
        QVERIFY(store().writeDWord(path("RFID"), QStringLiteral("Later"), 7));
        QVERIFY(store().flush());
        const QByteArray after = TestSupport::readFile(store().location());
        QVERIFY(after.contains("Note 59"));
        // The text refused earlier was held in memory and goes out with the next successful flush,
        // next to the old and the new values.
        QVERIFY(after.contains(QByteArray(2000, 'r')));
        QVERIFY(after.contains("Later"));
    }

    void storeFileIsPrivate()
    {
        start();
        const QFileInfo info(store().location());
        // Masks out all but the read permission for group and others, and expects neither to be
        // set. Write and owner permissions are not examined.
        QCOMPARE(info.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
};

// As the Q_OBJECT class is defined in a .cpp file, its moc output has to be included in the same
// file, after the class.
VELMORA_TEST_MAIN(TestRegistry)
#include "tst_registry.moc"

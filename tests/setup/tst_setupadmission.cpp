/*
 * Feeds hand-made unit records to the setup form's AdmitUnit and checks which ones it lets in,
 * then what the unit table, the role lists and the labels show afterwards. candidate() builds a
 * record, and admitUntilRefused() takes it through the steps in order: pick a slot, admit, add to
 * the table, rebuild the lists. The two forms live for the whole run, while init() replaces the
 * settings and empties the table before each test.
 */
#include "TestSupport.h"

#include "core/Registry.h"
#include "racescreen/vlmDrovora.h"
#include "radio/Unitdata.h"
#include "setup/vlmDrovoraSetup.h"

#include <QLabel>

// Which announcing units the setup screen lets into the unit table.
class TestSetupAdmission : public QObject
{
    Q_OBJECT

    TvlmDrovoraForm *race = nullptr;
    TvlmDrovoraSetupForm *setup = nullptr;

    static s_unit_data candidate(quint8 type, qint32 serial)
    {
        s_unit_data u = BlankUnitRecord;
        u.state = UNIT_STATE_CONNECTED;
        u.type = type;
        u.serial = serial;
        u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED | UNIT_FLAG_ROLE;
        return u;
    }

    // Admits and enters units of one type until the screen refuses; returns how many got in.
    int admitUntilRefused(quint8 type, int first)
    {
        // The bound keeps a screen that never refuses from looping for ever; the -1 returned then
        // matches no expected capacity.
        for (int n = 0; n < 30; ++n) {
            s_unit_data u = candidate(type, first + n);
            if (IsGateType(type) || type == UNIT_TYPE_TRIGGER)
                u.lane_order = quint8(setup->FindFreeUnitSlot(type));
            // A refusal on the first pass gives 0, so n is the number already entered: with three
            // start devices in, the fourth pass has n = 3 and returns 3.
            if (!setup->AdmitUnit(u))
                return n;
            if (!AddUnit(u))
                return n;
            BuildUnitLists();
        }
        return -1;
    }

  private slots:
    void initTestCase()
    {
        race = new TvlmDrovoraForm;
        vlmDrovoraForm = race;
        setup = new TvlmDrovoraSetupForm;
        QCOMPARE(vlmDrovoraSetupForm, setup);
    }

    void init()
    {
        delete TRegForm;
        TRegForm = new TTRegForm;
        UnitTable.fill(s_unit_data());
        FinishRFIDUnits.fill(nullptr);
        CheckpointRFIDUnits.fill(nullptr);
        BuildUnitLists();
        setup->PendingUnit = BlankUnitRecord;
    }

    void noSerialIsRefused()
    {
        s_unit_data u = candidate(UNIT_TYPE_GATE, 0);
        QVERIFY(!setup->AdmitUnit(u));
        QVERIFY(setup->LabelDefaultUnitConnected->text().startsWith(
            "A unit is attempting to connect but it does not have a serial number."));
        QCOMPARE(u.battery_countdown, qint16(1));
        QCOMPARE(u.time_countdown, qint16(1));
    }

    void preconfiguredListOnly()
    {
        TRegForm->UseLockedUnits = true;
        s_unit_data u = candidate(UNIT_TYPE_GATE, 77);
        QVERIFY(!setup->AdmitUnit(u));
        QCOMPARE(setup->LabelNonLockedUnitConnected->text(),
                 QString("A gate unit (serial #77) is attempting to connect, click here to add it to the "
                         "preconfigured unit list."));
        QCOMPARE(setup->PendingUnit.serial, 77);
        s_unit_data listed = BlankUnitRecord;
        listed.type = UNIT_TYPE_GATE;
        listed.serial = 77;
        // The test offers the same u again, so this list entry is what turns the refusal into an
        // admission; position 5 shows that the entry need not come first.
        TRegForm->SetLockedUnit(5, listed);
        QVERIFY(setup->AdmitUnit(u));
        // Same serial, other type: not on the list.
        s_unit_data trigger = candidate(UNIT_TYPE_TRIGGER, 77);
        QVERIFY(!setup->AdmitUnit(trigger));
    }

    void roleCapacities_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("capacity");
        QTest::newRow("start devices") << int(UNIT_TYPE_START_DEVICE_V2) << 3;
        QTest::newRow("clock") << int(UNIT_TYPE_CLOCK) << 1;
        QTest::newRow("trigger device") << int(UNIT_TYPE_TRIGGER) << 1;
    }
    void roleCapacities()
    {
        QFETCH(int, type);
        QFETCH(int, capacity);
        QCOMPARE(admitUntilRefused(quint8(type), 100), capacity);
    }

    void gatesUntilEveryLaneIsCovered()
    {
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 4;
        const int s = race->Engine.GetStartGate();
        if (s < 1)
            QSKIP("the race screen gives no gate lanes for this race type");
        const int l = race->Engine.GetGateCount();
        // One gate more than the lanes from s to l, which number l - s + 1: with s = 1 and l = 4
        // that is 4 - 1 + 2 = 5 gates.
        QCOMPARE(admitUntilRefused(UNIT_TYPE_GATE, 200), l - s + 2);
        // Not in the Lanes and RFID race types.
        init();
        // Set after init(), which has replaced TRegForm; the table is empty too, so the 0 below
        // comes from the race type and not from full places.
        TRegForm->RFIDLayout = 3;
        QCOMPARE(admitUntilRefused(UNIT_TYPE_GATE, 300), 0);
    }

    void knownSerialIsAdmittedAgain()
    {
        // Fills the one clock place, so serial 400 gets in below because it is known, not because
        // there is room.
        QCOMPARE(admitUntilRefused(UNIT_TYPE_CLOCK, 400), 1);
        s_unit_data again = candidate(UNIT_TYPE_CLOCK, 400);
        QVERIFY(setup->AdmitUnit(again));
        QVERIFY(setup->ConnectBlinkList.contains(&UnitTable[0]));
    }

    void rfidUnitAlreadyListed()
    {
        s_unit_data u = candidate(UNIT_TYPE_RFID, 500);
        QVERIFY(setup->AdmitUnit(u));
        QVERIFY(AddUnit(u));
        QCOMPARE(FinishRFIDUnits[0]->serial, 500);
    }

    void rememberAndBeams()
    {
        UnitTable[3] = candidate(UNIT_TYPE_GATE, 600);
        setup->RememberUnits();
        QVERIFY(UnitTable[3].flags & UNIT_FLAG_REMEMBERED);
        QCOMPARE(TRegForm->RememberedUnits[3].serial, 600);
        QVERIFY(!(UnitTable[4].flags & UNIT_FLAG_REMEMBERED));

        setup->AlignmentWarningArmed = true;
        // Bits 0x80 down to 0x10 stand for beams 1 to 4: 0x71 lacks 0x80, so beam 1 is red and the
        // warning stays armed, while 0xF1 has all four and disarms it.
        setup->ShowGateBeams(0x71);
        QCOMPARE(setup->BeamColours(),
                 (std::array<QColor, 4>{QColor(Qt::red), QColor(Qt::green), QColor(Qt::green), QColor(Qt::green)}));
        QVERIFY(setup->AlignmentWarningArmed);
        setup->ShowGateBeams(0xF1);
        QVERIFY(!setup->AlignmentWarningArmed);
    }
};

VELMORA_TEST_MAIN(TestSetupAdmission)
#include "tst_setupadmission.moc"

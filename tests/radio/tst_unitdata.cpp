/*
 * Checks the functions that work on unit records, covering the blank record, names and texts,
 * battery and reception figures, admission to the unit table, the lists built from it, and the
 * state, status and hint texts. Most tests make a record with unit(), hand it to AddUnit, which
 * finds or fills a slot in UnitTable, and call BuildUnitLists so that the lane, trigger and start
 * device lists and their counts match the table. The lists hold pointers into UnitTable, so a
 * change made through a list entry is a change to the table. Table, lists and TRegForm are globals
 * shared by the tests, which is why init() rebuilds them first.
 */
#include "RadioLinkStandIns.h"
#include "TestSupport.h"

#include "core/Registry.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioScreenLinks.h"
#include "radio/UnitSettings.h"
#include "radio/Unitdata.h"
#include "radio/xbee.h"

// Unit records, the unit table and its role lists, conversions and texts.
class TestUnitdata : public QObject
{
    Q_OBJECT

    s_unit_data unit(quint8 type, qint32 serial, quint32 flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED | UNIT_FLAG_ROLE,
                     quint8 laneOrder = 20)
    {
        // Starting from BlankUnitRecord leaves battery and reception at 101, the unknown mark, so
        // a test sees a measurement only if it or the code under test wrote one. The default lane
        // order 20 is the same value the blank record carries.
        s_unit_data u = BlankUnitRecord;
        u.state = UNIT_STATE_CONNECTED;
        u.type = type;
        u.serial = serial;
        u.flags = flags;
        u.lane_order = laneOrder;
        return u;
    }

  private slots:
    // Qt Test calls this before each test function and again before each data row, so rows can't
    // see one another's units. The table is emptied before BuildUnitLists runs, because the lists
    // are made from its contents.
    void init()
    {
        delete TRegForm;
        TRegForm = new TTRegForm;
        xbee_family = XBEE_FAMILY_24;
        RadioLinks = s_radio_screen_links();
        UnitTable.fill(s_unit_data());
        // AddUnit puts readers into these two lists itself, without a BuildUnitLists call, so they
        // are cleared by hand here. An old pointer left behind would look like a reader already
        // holding a place.
        FinishRFIDUnits.fill(nullptr);
        CheckpointRFIDUnits.fill(nullptr);
        BuildUnitLists();
    }

    // 101 lies one above the highest percentage and stands for "not known" in battery and
    // reception. Averages skip it and hints print it as N/A, so a blank record that started with 0
    // would wrongly read as an empty battery.
    void blankRecord()
    {
        const s_unit_data &b = BlankUnitRecord;
        QCOMPARE(b.type, quint8(0xFF));
        QCOMPARE(b.lane_order, quint8(20));
        QCOMPARE(b.battery, quint16(101));
        QCOMPARE(b.reception, quint8(101));
        QCOMPARE(b.sleep_state, quint8(2));
        QCOMPARE(b.address64[6], quint8(0xFF));
        QCOMPARE(b.address64[7], quint8(0xFF));
        QCOMPARE(HubUnitRecord.type, quint8(3));
        QCOMPARE(HubUnitRecord.serial, -2);
    }

    // Name and classification are separate answers. Type 9 is named Remote Audio yet counts as a
    // start device, while type 13 has Start Device in its name and does not. A number without a
    // name of its own is shown in brackets, as in "Unknown (20)".
    void typeNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("gate");
        QTest::addColumn<bool>("startDevice");
        QTest::newRow("hub") << 0 << "Hub" << false << false;
        QTest::newRow("start") << 1 << "Start Device" << false << true;
        QTest::newRow("gate") << 2 << "Gate" << true << false;
        QTest::newRow("trigger") << 6 << "Trigger" << false << false;
        QTest::newRow("audio") << 9 << "Remote Audio" << false << true;
        QTest::newRow("gate900") << 10 << "Gate 900MHz" << true << false;
        QTest::newRow("sd v2 900") << 11 << "Start Device V2 900MHz" << false << true;
        QTest::newRow("sd 900 is not a start device") << 13 << "Start Device 900MHz" << false << false;
        QTest::newRow("rfid900") << 15 << "RFID 900MHz" << false << false;
        QTest::newRow("unknown") << 20 << "Unknown (20)" << false << false;
    }
    void typeNames()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(bool, gate);
        QFETCH(bool, startDevice);
        QCOMPARE(GetUnitTypeName(type), name);
        QCOMPARE(IsGateType(type), gate);
        QCOMPARE(IsStartDeviceType(type), startDevice);
    }

    // A code can have a name but no text: 32 gives MSG_GPS_LOCKED and still reads "Unknown (32)".
    // An empty name column marks an undefined code, and the test uses that same emptiness to
    // decide what IsRadioMessageCode must return.
    void messageTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("are you there") << 10 << "MSG_ARE_YOU_THERE"
                                       << "Are You There?";
        QTest::newRow("trigger") << 50 << "MSG_TRIGGER"
                                 << "Trigger";
        QTest::newRow("no text of its own") << 32 << "MSG_GPS_LOCKED"
                                            << "Unknown (32)";
        QTest::newRow("kickora data") << 222 << "MSG_KICKORA_DATA"
                                      << "Kickora Data";
        QTest::newRow("undefined") << 99 << ""
                                   << "Unknown (99)";
    }
    void messageTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QCOMPARE(GetRadioMessageName(code), name);
        QCOMPARE(GetRadioMessageText(code), text);
        QCOMPARE(IsRadioMessageCode(code), !name.isEmpty());
    }

    // The general conversion has two ranges that meet between 434 and 435: 434 is still 100
    // percent of the lower one, and 435 starts the upper one at 0. Results stay within 0 to 100.
    // The start device scale runs from 220 to 315, so 250 gives 30 * 100 / 95, which is 31 with
    // the fraction dropped.
    void batteryConversions_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("reading");
        QTest::addColumn<int>("percent");
        // 0 general, 1 trigger, 2 start device, 3 clock
        QTest::newRow("434 low range top") << 0 << 434 << 100;
        QTest::newRow("435 high range bottom") << 0 << 435 << 0;
        QTest::newRow("365 mid low range") << 0 << 365 << 50;
        QTest::newRow("630 high top") << 0 << 700 << 100;
        QTest::newRow("below range") << 0 << 100 << 0;
        QTest::newRow("trigger 430") << 1 << 430 << 50;
        QTest::newRow("start device 315") << 2 << 315 << 100;
        QTest::newRow("start device 250") << 2 << 250 << 31;
        QTest::newRow("clock 362") << 3 << 362 << 48;
    }
    void batteryConversions()
    {
        QFETCH(int, kind);
        QFETCH(int, reading);
        QFETCH(int, percent);
        // The same reading means a different percentage for a different kind of unit, so the row's
        // kind picks the function. Anything other than 0, 1 or 2 falls through to the clock
        // conversion.
        const int got = kind == 0   ? GetBatteryPercent(reading)
                        : kind == 1 ? GetTriggerBatteryPercent(reading)
                        : kind == 2 ? GetStartDeviceBatteryPercent(reading)
                                    : GetClockBatteryPercent(reading);
        QCOMPARE(got, percent);
    }

    // Samples go into a ring of five at battery_index, and the battery value is the mean of the
    // known ones. With 40 and 60 stored beside three 101 marks the mean is 100 / 2 = 50; counting
    // the marks as readings would give 80.
    void batteryAverageSkipsUnknown()
    {
        s_unit_data u = BlankUnitRecord;
        u.battery_samples = {101, 101, 101, 101, 101};
        u.battery_index = 2;
        UpdateStartDeviceBatteryPercent(&u, 258); // 40 %
        UpdateStartDeviceBatteryPercent(&u, 277); // 60 %
        QCOMPARE(u.battery_samples, (std::array<quint16, 5>{101, 101, 40, 60, 101}));
        QCOMPARE(u.battery, quint16(50));
        QCOMPARE(u.battery_index, quint8(4));
        // 410 becomes 100 percent in slot 4, then the index wraps and 320 becomes 0 percent in
        // slot 0. The ring now holds 0, 101, 40, 60, 100, so a real 0 takes part in the mean while
        // the remaining 101 is still left out.
        UpdateBatteryPercent(&u, 410);
        UpdateBatteryPercent(&u, 320);
        QCOMPARE(u.battery_index, quint8(1)); // wrapped
        QCOMPARE(u.battery, quint16((0 + 60 + 40 + 100) / 4));
    }

    // A smaller strength number means a better signal: 40 gives 100 percent, 120 gives 0, and 75
    // is halfway. Five samples are kept, so in the last row the sixth overwrites the weak first
    // one. If that 100 still counted, the result would fall below 100 percent.
    void reception_data()
    {
        QTest::addColumn<QList<int>>("strengths");
        QTest::addColumn<int>("reception");
        QTest::newRow("strong") << QList<int>{40} << 100;
        QTest::newRow("weak") << QList<int>{120} << 0;
        QTest::newRow("75 is half") << QList<int>{75} << 50;
        QTest::newRow("average") << QList<int>{50, 100, 75} << 50;
        QTest::newRow("six samples keep five") << QList<int>{100, 50, 50, 50, 50, 50} << 100;
    }
    void reception()
    {
        QFETCH(QList<int>, strengths);
        QFETCH(int, reception);
        s_unit_data u = BlankUnitRecord;
        for (int s : strengths)
            UpdateReception(&u, s);
        QCOMPARE(int(u.reception), reception);
    }

    // The record starts with a valid 80 percent and a full set of samples, so the test shows that
    // an update in this family wipes old figures as well as ignoring the new strength. Otherwise
    // the former family's value would remain on show.
    void receptionOn900MHzIsUnknown()
    {
        xbee_family = XBEE_FAMILY_900;
        s_unit_data u = BlankUnitRecord;
        u.reception = 80;
        u.reception_samples.fill(80);
        UpdateReception(&u, 40);
        QCOMPARE(u.reception, quint8(101));
        QCOMPARE(u.reception_samples[0], quint8(101));
    }

    // An "answered" flag lasts as long as its countdown: the time flag falls on the first call,
    // when 1 becomes 0, and the battery flag on the second. When the sleeping countdown runs out,
    // the sleeping flag is cleared and the countdown is loaded with 5 again.
    void countdowns()
    {
        s_unit_data u = BlankUnitRecord;
        u.flags = UNIT_FLAG_BATTERY_ANSWERED | UNIT_FLAG_TIME_ANSWERED | UNIT_FLAG_SLEEPING;
        u.battery_countdown = 2;
        u.time_countdown = 1;
        u.sleeping_countdown = 2;
        u.settle_countdown = 0;
        CountDownUnitTimers(&u);
        QCOMPARE(u.time_countdown, qint16(0));
        QVERIFY(!(u.flags & UNIT_FLAG_TIME_ANSWERED));
        QVERIFY(u.flags & UNIT_FLAG_BATTERY_ANSWERED);
        QVERIFY(u.flags & UNIT_FLAG_SLEEPING);
        CountDownUnitTimers(&u);
        QVERIFY(!(u.flags & UNIT_FLAG_BATTERY_ANSWERED));
        QVERIFY(!(u.flags & UNIT_FLAG_SLEEPING));
        QCOMPARE(u.sleeping_countdown, qint16(5));
        QCOMPARE(u.settle_countdown, qint16(0)); // never below 0
        u.settle_countdown = 4;
        u.time_countdown = 3;
        // ClearUnitCountdowns resets the request timer but leaves settle_countdown running.
        // Clearing that one too would cut short a settling time already under way.
        ClearUnitCountdowns(u);
        QCOMPARE(u.settle_countdown, qint16(4));
        QCOMPARE(u.time_countdown, qint16(0));
    }

    // A second announcement with the same type and serial must land in the same slot and merge.
    // Battery, reception and clock sums survive, lane order stays 3 although the announcement says
    // 9, and the new flags are added to the old ones. The empty serial in slot 1 shows that no
    // second entry was made.
    void reannouncedUnitKeepsMeasurements()
    {
        s_unit_data g = unit(UNIT_TYPE_GATE, 1234, UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE | UNIT_FLAG_CLOCK_SYNCED, 3);
        QVERIFY(AddUnit(g));
        // This is a reference into the table, not a copy, so the later checks see what AddUnit
        // does to the slot.
        s_unit_data &slot = UnitTable[0];
        slot.battery = 77;
        slot.reception = 66;
        slot.clock_offset = 1284;
        slot.offset_sum = 3852;
        s_unit_data again = unit(UNIT_TYPE_GATE, 1234, UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED, 9);
        QVERIFY(AddUnit(again));
        QCOMPARE(slot.battery, quint16(77));
        QCOMPARE(slot.reception, quint8(66));
        QCOMPARE(slot.lane_order, quint8(3));
        QCOMPARE(slot.clock_offset, 1284);
        QCOMPARE(slot.offset_sum, qint64(3852));
        QCOMPARE(slot.flags, UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE | UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_ATTACHED);
        QCOMPARE(UnitTable[1].serial, 0);

        // A unit that was lost does not keep its old flags.
        slot.state = UNIT_STATE_LOST;
        QVERIFY(AddUnit(again));
        QCOMPARE(slot.flags, UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED);
    }

    // Without a serial there is nothing unique to match on, so type and lane order together
    // identify the unit. The third call repeats lane order 1 and reuses that slot, which leaves
    // two slots in use after three successful calls.
    void unitsWithoutSerialDifferByLaneOrder()
    {
        QVERIFY(AddUnit(unit(UNIT_TYPE_GATE, UNIT_SERIAL_NONE, UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE, 0)));
        QVERIFY(AddUnit(unit(UNIT_TYPE_GATE, UNIT_SERIAL_NONE, UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE, 1)));
        QVERIFY(AddUnit(unit(UNIT_TYPE_GATE, UNIT_SERIAL_NONE, UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE, 1)));
        int used = 0;
        for (const s_unit_data &u : UnitTable)
            used += (u.flags & UNIT_FLAG_IN_USE) ? 1 : 0;
        QCOMPARE(used, 2);
    }

    // There are three start device places. Units 101 to 103 fill them in the order they were
    // added, and AddUnit answers false for the next one. A start device carrying
    // UNIT_FLAG_AS_TRIGGER is still admitted, since it is listed and counted among the triggers.
    void fourthStartDevice()
    {
        for (int s = 1; s <= 3; ++s) {
            QVERIFY(AddUnit(unit(UNIT_TYPE_START_DEVICE_V2, 100 + s, UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED)));
            // gated_guns_connected and StartDeviceUnits are brought up to date by BuildUnitLists,
            // so the lists are rebuilt after each admission, before the next unit asks for a
            // place.
            BuildUnitLists();
        }
        QCOMPARE(gated_guns_connected, 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(StartDeviceUnits[i]->serial, 101 + i);
        QVERIFY(!AddUnit(unit(UNIT_TYPE_START_DEVICE_V2, 104, UNIT_FLAG_IN_USE)));
        s_unit_data asTrigger = unit(UNIT_TYPE_START_DEVICE_V2, 105, UNIT_FLAG_IN_USE | UNIT_FLAG_AS_TRIGGER, 0);
        QVERIFY(AddUnit(asTrigger));
        BuildUnitLists();
        QCOMPARE(triggers_connected, 1);
        QCOMPARE(TriggerUnits[0]->serial, 105);
    }

    // Finish places are filled first, up to RFIDUnitCount, then checkpoint places up to
    // RFIDCheckpoints. With one of each, 501 goes to the finish and 502 to the checkpoint. AddUnit
    // still returns true for 503, so its result does not tell whether a reader got a place.
    void rfidUnitsFillFinishThenCheckpoints()
    {
        TRegForm->RFIDUnitCount = 1;
        TRegForm->RFIDCheckpoints = 1;
        QVERIFY(AddUnit(unit(UNIT_TYPE_RFID, 501)));
        QVERIFY(AddUnit(unit(UNIT_TYPE_RFID, 502)));
        QVERIFY(AddUnit(unit(UNIT_TYPE_RFID, 503)));
        QCOMPARE(FinishRFIDUnits[0]->serial, 501);
        QVERIFY(!FinishRFIDUnits[1]);
        QCOMPARE(CheckpointRFIDUnits[0]->serial, 502);
        QVERIFY(!CheckpointRFIDUnits[1]);
    }

    // A remembered reader (in the table by its serial, in no list) that
    // announces itself is placed as a new one would be, once.
    void rememberedRFIDUnitIsPlacedOnAdmission()
    {
        TRegForm->RFIDUnitCount = 2;
        TRegForm->RFIDCheckpoints = 1;
        // Writing straight into the table skips AddUnit, which gives a reader that is known by
        // serial but stands in no list. Slot 3 is used so that the pointer check can tell the old
        // slot from a newly taken first one.
        UnitTable[3] = unit(UNIT_TYPE_RFID, 601, UNIT_FLAG_IN_USE);
        UnitTable[3].state = UNIT_STATE_NOT_CONNECTED;
        QVERIFY(AddUnit(unit(UNIT_TYPE_RFID, 601, UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED)));
        QCOMPARE(FinishRFIDUnits[0], &UnitTable[3]);
        // RFIDUnitCount is 2, so a finish place and a checkpoint place are still free. Announcing
        // the same reader again must take neither, or one reader would occupy two places.
        QVERIFY(AddUnit(unit(UNIT_TYPE_RFID, 601, UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED)));
        QVERIFY(!FinishRFIDUnits[1]);
        QVERIFY(!CheckpointRFIDUnits[0]);
    }

    // Lane order comes in with the unit and is used as a position in the lists, so BuildUnitLists
    // has to check its range. AddUnit accepts both units into the table, yet they are neither
    // listed nor counted; using 200 or 99 unchecked would write past the places meant for gates
    // and triggers.
    void outOfRangeLaneOrderIsNotPlaced()
    {
        QVERIFY(AddUnit(unit(UNIT_TYPE_GATE, 7, UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE, 200)));
        QVERIFY(AddUnit(unit(UNIT_TYPE_TRIGGER, 8, UNIT_FLAG_IN_USE, 99)));
        TRegForm->RFIDLayout = 2;
        BuildUnitLists();
        QCOMPARE(gates_connected, 0);
        QCOMPARE(triggers_connected, 0);
    }

    // In forward order the end gate follows from the start lane, at index StartLane - 1, so lane 3
    // gives index 2. In reverse order it is the last counted gate, index 4 of the five added
    // below.
    void endGate_data()
    {
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<int>("startLane");
        QTest::addColumn<int>("endOrder");
        QTest::newRow("forward, start lane 1") << false << 1 << 0;
        QTest::newRow("forward, start lane 3") << false << 3 << 2;
        QTest::newRow("reverse: last counted gate") << true << 1 << 4;
    }
    void endGate()
    {
        QFETCH(bool, reverse);
        QFETCH(int, startLane);
        QFETCH(int, endOrder);
        TRegForm->ReverseGateOrder = reverse;
        TRegForm->StartLane = startLane;
        for (int i = 0; i < 5; ++i)
            QVERIFY(AddUnit(unit(UNIT_TYPE_GATE, 10 + i, UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE, quint8(i))));
        BuildUnitLists();
        QCOMPARE(setup_lanes, 5);
        QCOMPARE(gates_connected, 5);
        // Comparing the flag with i == endOrder for each gate proves both that the expected gate
        // has it and that no other one does.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(bool(LaneGateUnits[i]->flags & UNIT_FLAG_END_GATE), i == endOrder);
    }

    // The limits are exact: battery 14 is low and 15 is not, while 101 is unknown and gives no
    // warning. Fifteen unanswered requests mean lost. A gate at 118 is incompatible only beside
    // one at 119, and a 900 MHz gate is exempt. The USB hub needs at least 102.
    void unitState_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("otherGateVersion");
        QTest::addColumn<int>("unanswered");
        QTest::addColumn<int>("battery");
        QTest::addColumn<int>("state");
        QTest::newRow("connected") << 2 << 119 << 0 << 0 << 101 << 1;
        QTest::newRow("low battery") << 2 << 119 << 0 << 0 << 14 << 2;
        QTest::newRow("battery 15 is fine") << 2 << 119 << 0 << 0 << 15 << 1;
        QTest::newRow("lost") << 2 << 119 << 0 << 15 << 50 << 4;
        QTest::newRow("old gate next to new") << 2 << 118 << 119 << 0 << 101 << 6;
        QTest::newRow("old gate among old") << 2 << 118 << 118 << 0 << 101 << 1;
        QTest::newRow("900 MHz gate never incompatible") << 10 << 118 << 119 << 0 << 101 << 1;
        QTest::newRow("usb hub V1.01") << 3 << 101 << 0 << 0 << 101 << 5;
        QTest::newRow("usb hub V1.02") << 3 << 102 << 0 << 0 << 101 << 1;
    }
    void unitState()
    {
        QFETCH(int, type);
        QFETCH(int, version);
        QFETCH(int, otherGateVersion);
        QFETCH(int, unanswered);
        QFETCH(int, battery);
        QFETCH(int, state);
        UnitTable[0] = unit(quint8(type), 42);
        UnitTable[0].version = quint16(version);
        UnitTable[0].unanswered = quint8(unanswered);
        UnitTable[0].battery = quint16(battery);
        // Version 0 means the row has no second gate. The comparison looks at other units in the
        // table, so the neighbour must be there before UpdateUnitState runs.
        if (otherGateVersion) {
            UnitTable[1] = unit(UNIT_TYPE_GATE, 43);
            UnitTable[1].version = quint16(otherGateVersion);
        }
        UpdateUnitState(&UnitTable[0]);
        QCOMPARE(int(UnitTable[0].state), state);
        // Losing a unit also drops its measurements. Battery 50 becomes 101 here, so a unit that
        // no longer answers does not go on showing figures from before it was lost.
        if (state == 4) {
            QCOMPARE(UnitTable[0].battery, quint16(101));
            QCOMPARE(UnitTable[0].reception_samples[0], quint8(101));
        }
    }

    // The gps column packs two fields: 0 is no GPS, 1 is present without lock, 2 is present and
    // locked. Continuation lines are indented by 33 spaces and the number of closing line breaks
    // differs between states, so the texts are compared in full.
    void statusTexts_data()
    {
        const QString in(33, ' ');
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("battery");
        QTest::addColumn<int>("gps");
        QTest::addColumn<QString>("text");
        QTest::newRow("not connected") << 0 << 2 << 101 << 0 << "Not connected\n\n";
        QTest::newRow("connected") << 1 << 2 << 101 << 0 << "Connected\n\n";
        QTest::newRow("gps waiting") << 1 << 7 << 101 << 1 << "Connected\nWaiting for GPS lock\n\n";
        QTest::newRow("gps locked") << 8 << 7 << 101 << 2 << "Connected\nGPS locked\n\n";
        QTest::newRow("low battery") << 2 << 7 << 10 << 0 << "Connected\n" + in + "Low battery\n\n\n";
        QTest::newRow("lost") << 4 << 2 << 101 << 0
                              << "Connection lost\n" + in + "Check for beep when button is pushed\n" + in +
                                     "If no beep, try changing the batteries\n\n\n";
        QTest::newRow("usb firmware") << 5 << 3 << 101 << 0
                                      << "Firmware update required\n" + in + "Required Version:   V1.02\n\n";
        QTest::newRow("firmware other type") << 5 << 2 << 101 << 0 << "\n";
        QTest::newRow("disabled") << 3 << 2 << 101 << 0 << "Disabled\n\n";
        QTest::newRow("waiting") << 7 << 2 << 101 << 0 << "Waiting for unit to connect.\n\n";
    }
    void statusTexts()
    {
        QFETCH(int, state);
        QFETCH(int, type);
        QFETCH(int, battery);
        QFETCH(int, gps);
        QFETCH(QString, text);
        s_unit_data u = unit(quint8(type), 5);
        u.state = quint8(state);
        u.battery = quint16(battery);
        u.gps_present = gps ? 1 : 0;
        u.gps_locked = gps == 2 ? 1 : 0;
        QCOMPARE(GetUnitStatusText(&u), text);
        // Without a record the text ends in one line break, while a record in the not connected
        // state ends in two.
        QCOMPARE(GetUnitStatusText(nullptr), QString("Not connected\n"));
    }

    // A set bit is a beam that is seen: 0x10 is the bottom, 0x20 and 0x40 the middle pair, 0x80
    // the top. The first row sums to 0xE1, which lacks 0x10, so the bottom beam is named. 0xF1 has
    // all four and gives no beam line.
    void beamLine_data()
    {
        QTest::addColumn<int>("beams");
        QTest::addColumn<QString>("line");
        QTest::newRow("bottom") << (0x01 | 0x20 | 0x40 | 0x80) << "[Check bottom beam]";
        QTest::newRow("middle") << (0x01 | 0x10 | 0x80) << "[Check middle beams]";
        QTest::newRow("all") << 0x01 << "[Check bottom, middle and top beams]";
        QTest::newRow("bottom and top") << (0x01 | 0x20 | 0x40) << "[Check bottom and top beams]";
        QTest::newRow("none missing") << 0xF1 << "";
    }
    void beamLine()
    {
        QFETCH(int, beams);
        QFETCH(QString, line);
        // Gate in lane 1 is in the race but not synced: alignment is due.
        for (int i = 0; i < 2; ++i)
            QVERIFY(AddUnit(unit(UNIT_TYPE_GATE, 10 + i, UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE, quint8(i))));
        BuildUnitLists();
        // Lane 1 is used rather than lane 0, and the gate is marked as in the race without
        // UNIT_FLAG_CLOCK_SYNCED. That combination makes UpdateUnitState choose the warning state
        // the text depends on.
        s_unit_data *g = LaneGateUnits[1];
        g->flags |= UNIT_FLAG_IN_RACE;
        g->beam_flags = quint8(beams);
        UpdateUnitState(g);
        QCOMPARE(g->state, quint8(UNIT_STATE_WARNING));
        const QString in(33, ' ');
        QString expected = "Connected\n" + in + "Check alignment\n";
        if (!line.isEmpty())
            expected += in + line + "\n";
        QCOMPARE(GetUnitStatusText(g), expected + "\n\n");
        // Not while the setup screen is in front.
        SetupScreenHooks().setupScreenVisible = [] { return true; };
        // The record is unchanged since it gave the alignment warning, so the false answer here
        // comes from the setup screen hook alone.
        QVERIFY(!NeedsAlignmentCheck(g));
    }

    // In reverse order a gate's status text is taken from the gate before it in lane order. Gate 1
    // is disabled yet reads as connected because gate 0 is, and gate 2 reads as disabled because
    // of gate 1.
    void reverseOrderStatusLeavesRecordAlone()
    {
        TRegForm->ReverseGateOrder = true;
        for (int i = 0; i < 3; ++i)
            QVERIFY(AddUnit(unit(UNIT_TYPE_GATE, 10 + i, UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE, quint8(i))));
        BuildUnitLists();
        s_unit_data *g = LaneGateUnits[1];
        g->state = UNIT_STATE_DISABLED;
        // The copy is compared after the call because building a text must not write the
        // neighbour's state into the gate's own record. Such a change would stay in the table and
        // affect later decisions.
        const s_unit_data before = *g;
        QCOMPARE(GetUnitStatusText(g), QString("Connected\n\n"));
        QVERIFY(*g == before);
        // The gate after a disabled one shows as disabled.
        QCOMPARE(GetUnitStatusText(LaneGateUnits[2]), QString("Disabled\n"));
        // Lane order 0, or one far outside the list, looks at no gate.
        s_unit_data stray = unit(UNIT_TYPE_GATE, 99, UNIT_FLAG_IN_USE, 250);
        // The stray record is a local one that is in no list, and its lane order 250 has no valid
        // neighbour. The lookup has to be given up before indexing, leaving the record's own
        // connected state to be shown.
        QCOMPARE(GetUnitStatusText(&stray), QString("Connected\n\n"));
        QVERIFY(!NeedsAlignmentCheck(&stray));
    }

    // Several states share a picture: low battery and waiting use 2, lost and incompatible use 3.
    // The GPS argument does not override a warning, since state 2 with GPS still gives 2, while
    // state 8 with GPS gives 4.
    void stateImages_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("gps");
        QTest::addColumn<int>("index");
        QTest::newRow("connected") << 1 << 0 << 1;
        QTest::newRow("connected gps") << 8 << 1 << 4;
        QTest::newRow("warning") << 2 << 1 << 2;
        QTest::newRow("waiting") << 7 << 0 << 2;
        QTest::newRow("lost") << 4 << 0 << 3;
        QTest::newRow("incompatible") << 6 << 0 << 3;
        QTest::newRow("disabled") << 3 << 0 << 0;
    }
    void stateImages()
    {
        QFETCH(int, state);
        QFETCH(int, gps);
        QFETCH(int, index);
        QCOMPARE(GetUnitStateImageIndex(state, gps), index);
    }

    void hints()
    {
        s_unit_data u = unit(UNIT_TYPE_START_DEVICE_V2, 77);
        SetUnitIdText(u, "GUN0077");
        u.version = 118;
        u.reception = 80;
        u.battery = 101;
        // The unit ID runs straight into "Firmware Version" with no line break. SplitUnitHint is
        // tested below on texts of this same form, so changing the layout here means changing the
        // split as well. Version 118 is printed as V1.18 and battery 101 as N/A.
        QCOMPARE(GetStartDeviceHint(&u), QString("Start Device unit ID:GUN0077"
                                                 "Firmware Version:  V1.18\n"
                                                 "Reception:               80%\n"
                                                 "Battery:                    N/A\n"
                                                 "Status:                      Connected\n\n\n"));
        QVERIFY(GetClockHint(nullptr).startsWith("Clock unit ID:       N/AFirmware Version:  N/A\n"));
        // With this layout two positions belong to one lane: 2 is the inside and 3 the outside of
        // lane 2. Under layout 0 the position is the lane number itself, with 0 named the end
        // lane.
        TRegForm->RFIDLayout = 4;
        QVERIFY(FormatGateUnitHint(3, nullptr, nullptr).startsWith("Outside lane 2 unit ID:    N/A"));
        QVERIFY(FormatGateUnitHint(2, nullptr, nullptr).startsWith("Inside lane 2 unit ID:     N/A"));
        TRegForm->RFIDLayout = 0;
        QVERIFY(GetGateUnitHint(0).startsWith("End lane unit ID:    N/A"));
        QVERIFY(GetGateUnitHint(57).startsWith("Lane 57 unit ID:       N/A"));
        QVERIFY(GetCheckpointUnitHint(2, 0, nullptr).startsWith("Checkpoint 2, End lane unit ID:    N/A"));
    }

    // Disarming forgets the arm of start devices only: a trigger unit kept in
    // the trigger-device place holds that bit for its place.
    void disarmKeepsPlacedTrigger()
    {
        // Both units are armed, but only the first is a start device by type. The trigger with
        // lane order 2 is listed at StartDeviceUnits[2] through its armed bit, so a disarm that
        // went by list place instead of type would take it out.
        UnitTable[0] = unit(UNIT_TYPE_START_DEVICE, 501,
                            UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED | UNIT_FLAG_ROLE | UNIT_FLAG_ARMED, 0);
        UnitTable[1] = unit(UNIT_TYPE_TRIGGER, 502, UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED | UNIT_FLAG_ARMED, 2);
        BuildUnitLists();
        QCOMPARE(StartDeviceUnits[2], &UnitTable[1]);
        DisarmStartDevices();
        QVERIFY(!(UnitTable[0].flags & UNIT_FLAG_ARMED));
        QVERIFY(UnitTable[1].flags & UNIT_FLAG_ARMED);
        // The second rebuild matters because lost flags would only show once the lists are made
        // again from the table.
        BuildUnitLists();
        QCOMPARE(StartDeviceUnits[2], &UnitTable[1]);
    }

    // A balloon shows the title apart from its text: the id must not run
    // into "Firmware Version".
    void hintSplit_data()
    {
        // The title ends where "Firmware Version" begins. In the hub row a line break stands
        // between the two, and it belongs to neither part. A hint without that wording becomes the
        // title as a whole and leaves the text empty.
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("textStart");
        QTest::addRow("gate") << "Lane 1 unit ID:       GATE1Firmware Version:  V1.19\nReception: 80%\n"
                              << "Lane 1 unit ID:       GATE1"
                              << "Firmware Version:  V1.19\n";
        QTest::addRow("no unit") << "Clock unit ID:       N/AFirmware Version:  N/A\n"
                                 << "Clock unit ID:       N/A"
                                 << "Firmware Version:  N/A\n";
        QTest::addRow("hub") << "USB unit              \nFirmware Version:  V2.00\nConnected\n"
                             << "USB unit              "
                             << "Firmware Version:  V2.00\n";
        QTest::addRow("plain") << "File name"
                               << "File name"
                               << "";
    }
    void hintSplit()
    {
        QFETCH(QString, hint);
        QFETCH(QString, title);
        QFETCH(QString, textStart);
        QString t, x;
        SplitUnitHint(hint, t, x);
        QCOMPARE(t, title);
        // Every string starts with an empty one, so startsWith could not fail for the plain row.
        // Emptiness is therefore checked directly.
        if (textStart.isEmpty())
            QVERIFY2(x.isEmpty(), qPrintable(x));
        else
            QVERIFY2(x.startsWith(textStart), qPrintable(x));
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after it;
// without that include the test would not link.
VELMORA_TEST_MAIN(TestUnitdata)
#include "tst_unitdata.moc"

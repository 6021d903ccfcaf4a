/*
 * Follows radio traffic in both directions between the units and the table. Incoming messages are
 * built by intake() and given to HandleUnitMessage, and the tests check what changed in the record
 * and whether the message went on to RadioMessageHandler. Outgoing requests are triggered by
 * calling the Send functions, and their frames are read back with sentWith(). Both directions meet
 * in the unit record: sending raises the unanswered count and loads countdowns, while any message
 * from the unit resets the count. Handlers, hooks and the list of sent frames are globals, so a
 * test relies on reset() having run before it.
 */
#include "RadioLinkStandIns.h"
#include "TestSupport.h"

#include "RadioTestBench.h"

#include "radio/RadioMessageCodes.h"
#include "radio/RadioSendQueue.h"
#include "radio/UnitRequests.h"

using namespace RadioTestBench;

// The common intake of radio traffic, transmit reports and the periodic requests.
class TestUnitIntake : public QObject
{
    Q_OBJECT

    bool intake(qint32 sender, quint8 code, const QByteArray &payload = QByteArray(), qint32 destination = -1)
    {
        // The frame is kept in a local so that its buffer stays alive while HandleUnitMessage
        // reads it. The default destination -1 is one the intake handles; another serial, such as
        // the 5 used further down, marks a message meant for someone else.
        const QByteArray data = rf(sender, code, payload, destination);
        return HandleUnitMessage(nullptr, bytes(data), int(data.size()), 0, nullptr);
    }

  private slots:
    // Runs before each test and each data row. Tests leave their hooks and handlers set, for
    // example an acceleration screen that takes over all messages, and the tests after it count on
    // those being gone.
    void init() { reset(); }

    // The hub announces itself under serial -2. The payload carries the unit type in byte 0 and
    // the version in bytes 30 and 31, low byte first, so 104 must arrive in HubUnit.version. The
    // state is set to 0 beforehand so that the change to connected is visible.
    void hubAnnouncement()
    {
        QByteArray p(32, '\0');
        p[0] = 3;
        p.replace(30, 2, le16(104));
        int passedOn = 0;
        RadioMessageHandler = [](xbee_port *, const uint8_t *, int, uint16_t, const uint8_t *) { return true; };
        Q_UNUSED(passedOn);
        HubUnit.state = 0;
        QVERIFY(intake(-2, MSG_I_AM_HERE, p));
        QVERIFY(HubAnswered);
        QCOMPARE(HubUnit.version, quint16(104));
        QCOMPARE(HubUnit.state, quint8(1));
        QCOMPARE(HubUnit.type, quint8(3));
    }

    // Type and version choose the conversion. Readers and clocks may send a third byte with their
    // own percentage, which wins over the raw value; without it the clock conversion applies. A
    // type 1 start device uses the general ranges up to V1.99 and the 220 to 315 scale from V2.00,
    // where 315 is full.
    void batteryAnswers_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<int>("battery");
        // 362 raw: general 46 %, trigger 0 %, start device 100 %, clock 48 %
        QTest::newRow("gate") << 2 << 118 << le16(365) << 50;
        QTest::newRow("trigger") << 6 << 100 << le16(430) << 50;
        QTest::newRow("rfid with own percent") << 14 << 100 << (le16(362) + char(77)) << 77;
        QTest::newRow("rfid without percent") << 14 << 100 << le16(362) << 48;
        QTest::newRow("clock with own percent") << 7 << 100 << (le16(362) + char(12)) << 12;
        QTest::newRow("start device V1.99: two ranges") << 1 << 199 << le16(365) << 50;
        QTest::newRow("start device V2.00: 220 to 315") << 1 << 200 << le16(315) << 100;
        QTest::newRow("start device V2") << 8 << 100 << le16(250) << 31;
    }
    void batteryAnswers()
    {
        QFETCH(int, type);
        QFETCH(int, version);
        QFETCH(QByteArray, payload);
        QFETCH(int, battery);
        s_unit_data &u = putUnit(0, quint8(type), 1234);
        u.version = quint16(version);
        QVERIFY(intake(1234, MSG_BATTERY_VOLTAGE, payload));
        QCOMPARE(int(u.battery), battery);
        // An answer does more than store a value: it puts off the next request by loading 60 and
        // sets the answered flag, which the sleep decision looks at later.
        QCOMPARE(u.battery_countdown, qint16(60));
        QVERIFY(u.flags & UNIT_FLAG_BATTERY_ANSWERED);
    }

    // While the acceleration screen is active its handler replaces the normal intake entirely. The
    // handler's false comes back as the result, and the battery stays at 101 although a valid
    // reading was sent.
    void accelerationScreenTakesEverything()
    {
        s_unit_data &u = putUnit(0, UNIT_TYPE_GATE, 1234);
        int seen = 0;
        AccelerationHooks().accelerationActive = [] { return true; };
        AccelerationHooks().AccelerationHandleUnitMessage = [&](xbee_port *, const quint8 *, int, quint16,
                                                                const quint8 *) {
            ++seen;
            return false;
        };
        QVERIFY(!intake(1234, MSG_BATTERY_VOLTAGE, le16(365)));
        QCOMPARE(seen, 1);
        QCOMPARE(u.battery, quint16(101));
    }

    // How long a unit counts as sleeping after its message depends on type and version: 5 for a
    // start device from V1.15 on, and 10 for an older one, a gate or a trigger.
    void sleepingCountdowns_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("countdown");
        QTest::newRow("start device V1.15") << 8 << 115 << 5;
        QTest::newRow("start device V1.14") << 8 << 114 << 10;
        QTest::newRow("gate V1.18") << 2 << 118 << 10;
        QTest::newRow("trigger") << 6 << 100 << 10;
    }
    void sleepingCountdowns()
    {
        QFETCH(int, type);
        QFETCH(int, version);
        QFETCH(int, countdown);
        s_unit_data &u = putUnit(0, quint8(type), 77);
        u.version = quint16(version);
        u.unanswered = 9;
        int handlerCalls = 0;
        // The lambda captures nothing, so it reaches the counter through a static pointer. The
        // pointer is set again in each row, because the counter it pointed to in the previous row
        // no longer exists.
        static int *calls;
        calls = &handlerCalls;
        RadioMessageHandler = [](xbee_port *, const uint8_t *, int, uint16_t, const uint8_t *) {
            ++*calls;
            return true;
        };
        QVERIFY(intake(77, MSG_SLEEPING));
        QVERIFY(u.flags & UNIT_FLAG_SLEEPING);
        QCOMPARE(int(u.sleeping_countdown), countdown);
        QCOMPARE(u.unanswered, quint8(0));
        // The sleeping message is dealt with in the intake and not passed on. The unit gets a
        // confirmation sent to its serial and its 16-bit address, and its unanswered count of 9 is
        // cleared.
        QCOMPARE(handlerCalls, 0);
        const auto answers = sentWith(MSG_SLEEPING_RECEIVED);
        QCOMPARE(answers.size(), 1);
        QCOMPARE(answers[0].msg.destination, 77);
        QCOMPARE(answers[0].address16, u.MY_address);
    }

    // Hearing a unit at all proves that it is alive, whoever the message is for. With destination
    // 5 the payload is left alone and the handler is not called, yet the count drops from 15 to 0
    // and the lost unit becomes connected.
    void otherDestinationStillShowsUnitAlive()
    {
        s_unit_data &u = putUnit(0, UNIT_TYPE_GATE, 1234);
        u.unanswered = 15;
        u.state = UNIT_STATE_LOST;
        static int calls;
        // A static keeps its value between calls of the test, so it has to start from 0 again
        // here.
        calls = 0;
        RadioMessageHandler = [](xbee_port *, const uint8_t *, int, uint16_t, const uint8_t *) {
            ++calls;
            return true;
        };
        QVERIFY(intake(1234, MSG_BATTERY_VOLTAGE, le16(365), 5));
        QCOMPARE(calls, 0);
        QCOMPARE(u.battery, quint16(101)); // payload not handled
        QCOMPARE(u.unanswered, quint8(0));
        QCOMPARE(u.state, quint8(UNIT_STATE_CONNECTED));
        // A unit restored from the recovery file connects with its first message.
        u.state = UNIT_STATE_WAITING;
        QVERIFY(intake(1234, MSG_STAYING_HERE));
        QCOMPARE(calls, 1);
        QCOMPARE(u.state, quint8(UNIT_STATE_CONNECTED));
    }

    // A delivered report leaves the unanswered count alone, because delivery is not yet an answer.
    // Any failure status adds one, up to a ceiling of 15, so 3 becomes 4 and 15 stays 15.
    void transmitStatus_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("unansweredBefore");
        QTest::addColumn<int>("unansweredAfter");
        QTest::newRow("delivered") << int(MSG_TIME_REQUEST) << 0 << 3 << 3;
        QTest::newRow("time request not acknowledged") << int(MSG_TIME_REQUEST) << 1 << 3 << 4;
        QTest::newRow("time request, channel busy") << int(MSG_TIME_REQUEST) << 2 << 3 << 4;
        QTest::newRow("stays at 15") << int(MSG_TIME_REQUEST) << 2 << 15 << 15;
        QTest::newRow("battery purged") << int(MSG_BATTERY_VOLTAGE) << 3 << 0 << 1;
        QTest::newRow("claim failed") << int(MSG_YOU_ARE_MINE) << 1 << 0 << 1;
    }
    void transmitStatus()
    {
        QFETCH(int, code);
        QFETCH(int, status);
        QFETCH(int, unansweredBefore);
        QFETCH(int, unansweredAfter);
        s_unit_data &u = putUnit(0, UNIT_TYPE_GATE, 258);
        u.unanswered = quint8(unansweredBefore);
        // Samples and index are set to values a reset would change, so that the wiped ring is
        // recognisable after a failed battery request.
        u.battery_samples = {50, 50, 50, 50, 50};
        u.battery_index = 3;

        // This test needs a real queue, since HandleTransmitStatus finds the unit and the message
        // code through the queued frame's id. The sink passes each serialized frame into that
        // queue instead of just recording it.
        RadioSendQueue queue;
        UnitServicesSendQueue = &queue;
        xbee_frame_sink = [](xbee_port *link, int n) {
            return UnitServicesSendQueue->QueueFrame(link->serialized.data(), n);
        };
        QVERIFY(xbee_send_empty_message(&xbee_send_port, 258, u.MY_address, u.address64.data(), quint8(code), 0));
        const uint8_t frameId = queue.tx_slots[0].slot_id;
        // A status only counts for a frame that went out.
        QVERIFY(HandleTransmitStatus(frameId, quint8(status)));
        QCOMPARE(int(u.unanswered), unansweredBefore);
        // SendTick marks the frame as sent. The same report that had no effect a moment ago now
        // counts, which keeps a stale report from being charged to a frame still waiting in its
        // slot.
        QVERIFY(queue.SendTick(true, {}, [](uint8_t) { return true; }));
        QVERIFY(HandleTransmitStatus(frameId, quint8(status)));
        QCOMPARE(int(u.unanswered), unansweredAfter);
        QCOMPARE(queue.tx_slots[0].done, quint8(1));
        // The follow-up depends on what failed: a time request is tried again after 5, a battery
        // request after 7 with its samples thrown away, and a claim after 1.
        if (status != 0) {
            if (code == MSG_TIME_REQUEST)
                QCOMPARE(u.time_countdown, qint16(5));
            if (code == MSG_BATTERY_VOLTAGE) {
                QCOMPARE(u.battery_samples[0], quint16(101));
                QCOMPARE(u.battery_index, quint8(0));
                QCOMPARE(u.battery_countdown, qint16(7));
            }
            if (code == MSG_YOU_ARE_MINE)
                QCOMPARE(u.claim_countdown, qint16(1));
        }
        // A report for a frame no longer queued changes nothing.
        const s_unit_data before = u;
        QVERIFY(HandleTransmitStatus(49, 1));
        QVERIFY(u == before);
        // The queue is a local object, so the global pointer must be taken back before it goes out
        // of scope.
        UnitServicesSendQueue = nullptr;
    }

    // Each accepted request counts as unanswered until the unit is heard. The countdown is set to
    // 0 in every pass because SendTimeRequest does nothing before it is due. UpdateUnitState then
    // turns the fifteenth miss into the lost state and resets the battery from 80 to 101.
    void fifteenFailuresLoseTheUnit()
    {
        s_unit_data &u = putUnit(0, UNIT_TYPE_GATE, 258);
        u.battery = 80;
        BuildUnitLists();
        for (int i = 0; i < 15; ++i) {
            u.time_countdown = 0;
            SendTimeRequest(&u);
            UpdateUnitState(&u);
        }
        QCOMPARE(u.unanswered, quint8(15));
        QCOMPARE(u.state, quint8(UNIT_STATE_LOST));
        QCOMPARE(u.battery, quint16(101));
        QCOMPARE(GetUnitStatusText(&u).left(15), QString("Connection lost"));
        // Lost units are asked less often.
        u.time_countdown = 0;
        SendTimeRequest(&u);
        // A connected unit is asked again after 5, so 20 spares the channel while a lost unit
        // stays silent.
        QCOMPARE(u.time_countdown, qint16(20));
        u.battery_countdown = 0;
        SendBatteryRequest(&u);
        QCOMPARE(u.battery_countdown, qint16(60));
        // Any message brings it back.
        QVERIFY(intake(258, MSG_STAYING_HERE));
        QCOMPARE(u.state, quint8(UNIT_STATE_CONNECTED));
    }

    // A disabled unit is still asked for its battery but not for the time. A unit that is asleep
    // or has sleep state 3 is left alone, since a request to it would go unanswered and count
    // against it.
    void requestsByState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<int>("sleepState");
        QTest::addColumn<bool>("timeAsked");
        QTest::addColumn<bool>("batteryAsked");
        const quint32 used = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE;
        QTest::newRow("connected") << 1 << used << 2 << true << true;
        QTest::newRow("disabled: battery only") << 3 << used << 2 << false << true;
        QTest::newRow("not connected") << 0 << used << 2 << false << false;
        QTest::newRow("sleeping") << 1 << (used | UNIT_FLAG_SLEEPING) << 2 << false << false;
        QTest::newRow("going to sleep") << 1 << used << 3 << false << false;
        QTest::newRow("slot not in use") << 1 << quint32(UNIT_FLAG_ROLE) << 2 << false << false;
    }
    void requestsByState()
    {
        QFETCH(int, state);
        QFETCH(quint32, flags);
        QFETCH(int, sleepState);
        QFETCH(bool, timeAsked);
        QFETCH(bool, batteryAsked);
        s_unit_data &u = putUnit(0, UNIT_TYPE_GATE, 31, 0, UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE);
        // The lists are built while the gate still has valid flags, and the row's values are
        // written afterwards. The gate therefore stays listed even in the "slot not in use" row,
        // and the Send functions must check the record themselves.
        BuildUnitLists();
        u.state = quint8(state);
        u.flags = flags;
        u.sleep_state = quint8(sleepState);
        SendTimeRequests();
        SendBatteryRequests();
        QCOMPARE(sentWith(MSG_TIME_REQUEST).size(), timeAsked ? 1 : 0);
        QCOMPARE(sentWith(MSG_BATTERY_VOLTAGE).size(), batteryAsked ? 1 : 0);
        if (timeAsked) {
            QCOMPARE(u.time_countdown, qint16(5));
            // Not again until the countdown is due.
            SendTimeRequests();
            QCOMPARE(sentWith(MSG_TIME_REQUEST).size(), 1);
        }
        // Asking is not answering: this flag is set by the intake when the reply arrives, so a
        // request that has just gone out must leave it clear.
        if (batteryAsked)
            QVERIFY(!(u.flags & UNIT_FLAG_BATTERY_ANSWERED));
    }

    // Both readers are put into their lists by hand, so the list is the only thing that sets them
    // apart. The one request goes to 901 at the finish.
    void checkpointRFIDUnitsAreNotAskedTheTime()
    {
        s_unit_data &u = putUnit(0, UNIT_TYPE_RFID, 900);
        CheckpointRFIDUnits[0] = &u;
        s_unit_data &f = putUnit(1, UNIT_TYPE_RFID, 901);
        FinishRFIDUnits[0] = &f;
        SendTimeRequests();
        const auto asked = sentWith(MSG_TIME_REQUEST);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].msg.destination, 901);
    }

    // The version decides which messages a start device gets. V1.06 gets none, V1.11 and V1.13 get
    // the threshold message, and V1.14 gets the config message in its place. The start sound goes
    // to V1.13 and V1.14 but not to V1.11.
    void gunConfiguration_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("micCode");
        QTest::addColumn<bool>("soundSent");
        QTest::newRow("V1.06: nothing to send") << 106 << 0 << false;
        QTest::newRow("V1.13: threshold") << 113 << int(MSG_SET_GUN_MIC_THRESHOLD) << true;
        QTest::newRow("V1.14: config") << 114 << int(MSG_SET_GUN_MIC_CONFIG) << true;
        QTest::newRow("V1.11: no start sound") << 111 << int(MSG_SET_GUN_MIC_THRESHOLD) << false;
    }
    void gunConfiguration()
    {
        QFETCH(int, version);
        QFETCH(int, micCode);
        QFETCH(bool, soundSent);
        SettingsScreenHooks().GetStartMicThreshold = [] { return 155; };
        SettingsScreenHooks().IsUnitStartSoundOn = [] { return true; };
        s_unit_data &u = putUnit(0, UNIT_TYPE_START_DEVICE_V2, 40);
        u.version = quint16(version);
        SendGunConfiguration();
        // Counting both microphone messages together shows that a unit never receives one of each.
        const int mics = sentWith(MSG_SET_GUN_MIC_THRESHOLD).size() + sentWith(MSG_SET_GUN_MIC_CONFIG).size();
        QCOMPARE(mics, micCode ? 1 : 0);
        if (micCode) {
            const auto m = sentWith(quint8(micCode));
            QCOMPARE(m.size(), 1);
            QCOMPARE(m[0].payload().left(2), le16(155));
        } else {
            // With nothing to configure there is no answer to wait for, so the unit is marked as
            // in the race at once.
            QVERIFY(u.flags & UNIT_FLAG_IN_RACE);
        }
        QCOMPARE(sentWith(MSG_SET_GUN_START_SOUND).size(), soundSent ? 1 : 0);
        if (soundSent)
            QCOMPARE(sentWith(MSG_SET_GUN_START_SOUND)[0].payload(), le16(1));
        // Repeated every second until the unit answers.
        sent().clear();
        SendGunConfiguration();
        // The row without a microphone message searches for code 255 and expects to find nothing.
        QCOMPARE(sentWith(quint8(micCode ? micCode : 255)).size(), micCode ? 1 : 0);
    }

    // The timeout of 5500 goes out as the single byte 5, so the part below a full thousand is
    // dropped. Both settings are sent until their flags are set on the unit; once both are there,
    // a further call sends nothing.
    void rfidConfiguration()
    {
        TRegForm->RFIDSerialTimeout = 5500;
        TRegForm->RFIDFlashOnTagRead = false;
        s_unit_data &u = putUnit(0, UNIT_TYPE_RFID, 41);
        SendRFIDConfiguration();
        QCOMPARE(sentWith(MSG_SET_RFID_TIMEOUT).size(), 1);
        QCOMPARE(sentWith(MSG_SET_RFID_TIMEOUT)[0].payload(), QByteArray(1, char(5)));
        QCOMPARE(sentWith(MSG_SET_RFID_TAG_FEEDBACK)[0].payload(), QByteArray::fromHex("0100"));
        u.flags |= UNIT_FLAG_RFID_TIMEOUT | UNIT_FLAG_RFID_FEEDBACK;
        sent().clear();
        SendRFIDConfiguration();
        QVERIFY(sent().isEmpty());
    }

    // Sleep state 0 means the unit may not sleep, 1 that it may but is waiting, 2 undecided and 3
    // told to sleep. Gates need V1.17 and the race sync flag, start devices V1.12, and triggers
    // have no such condition. A unit that has not answered time and battery requests stays at 1.
    void sleepManagement_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("version");
        QTest::addColumn<quint32>("extraFlags");
        QTest::addColumn<int>("sleepState");
        const quint32 answered = UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_TIME_ANSWERED | UNIT_FLAG_BATTERY_ANSWERED;
        QTest::newRow("gate V1.16 never sleeps") << 2 << 116 << (answered | UNIT_FLAG_RACE_SYNCED) << 0;
        QTest::newRow("synced gate V1.17 goes to sleep") << 2 << 117 << (answered | UNIT_FLAG_RACE_SYNCED) << 3;
        QTest::newRow("unsynced gate V1.17 undecided") << 2 << 117 << answered << 2;
        QTest::newRow("trigger always allowed") << 6 << 100 << answered << 3;
        QTest::newRow("trigger without answers waits") << 6 << 100 << quint32(0) << 1;
        QTest::newRow("armed start device V1.12") << 8 << 112 << (answered | UNIT_FLAG_ARMED) << 3;
        QTest::newRow("start device V1.11") << 8 << 111 << (answered | UNIT_FLAG_ARMED) << 0;
    }
    void sleepManagement()
    {
        QFETCH(int, type);
        QFETCH(int, version);
        QFETCH(quint32, extraFlags);
        QFETCH(int, sleepState);
        s_unit_data &u = putUnit(0, quint8(type), 50);
        u.version = quint16(version);
        u.flags |= extraFlags;
        u.sleep_countdown = 0;
        // The countdowns start well above 1 because CountDownUnitTimers clears an answered flag
        // when its countdown reaches 0. Here they drop to 19 and 59, so the flags still hold on
        // the second pass.
        u.time_countdown = 20;
        u.battery_countdown = 60;
        SendSleepRequest(&u);
        // Permission and command take separate passes: the first moves a willing unit to 1, and
        // after one timer step the second sends MSG_GO_TO_SLEEP and moves it to 3.
        QCOMPARE(int(u.sleep_state), sleepState == 3 ? 1 : sleepState); // first pass decides
        CountDownUnitTimers(&u);
        SendSleepRequest(&u);
        QCOMPARE(int(u.sleep_state), sleepState);
        QCOMPARE(sentWith(MSG_GO_TO_SLEEP).size(), sleepState == 3 ? 1 : 0);
        // The sleep command counts as unanswered too, until the unit confirms it with its own
        // sleeping message.
        if (sleepState == 3)
            QCOMPARE(u.unanswered, quint8(1));
    }

    // The unit is given UNIT_FLAG_REMEMBERED without UNIT_FLAG_IN_USE. Time and battery requests
    // skip a slot that is not in use, but the sleep decision must still be made for it.
    void rememberedUnitStillGetsSleepManagement()
    {
        s_unit_data &u = putUnit(0, UNIT_TYPE_TRIGGER, 60, 0, UNIT_FLAG_REMEMBERED);
        SendSleepRequest(&u);
        QCOMPARE(u.sleep_state, quint8(1));
    }

    // Sleep state 3 is not final for a lost unit, which may have missed the command. Once the
    // countdown is due the command is repeated, and both sleep countdowns are loaded with 5.
    void lostUnitIsToldToSleepEveryFiveSeconds()
    {
        s_unit_data &u = putUnit(0, UNIT_TYPE_TRIGGER, 61);
        u.state = UNIT_STATE_LOST;
        u.sleep_state = 3;
        u.sleep_countdown = 0;
        SendSleepRequest(&u);
        QCOMPARE(sentWith(MSG_GO_TO_SLEEP).size(), 1);
        QCOMPARE(u.sleep_countdown, qint16(5));
        QCOMPARE(u.sleeping_countdown, qint16(5));
    }

    // The start message carries the unit's flags as four bytes. The first one allows 3 for
    // settling; once the unit is in the race the message is repeated after 1 and settling is not
    // started again.
    void enterAndLeaveRace()
    {
        s_unit_data &u = putUnit(0, UNIT_TYPE_GATE, 70);
        SendEnterRace(&u);
        const auto enter = sentWith(MSG_RACE_START);
        QCOMPARE(enter.size(), 1);
        QCOMPARE(enter[0].payload(), le32(u.flags));
        QCOMPARE(u.settle_countdown, qint16(3));
        QCOMPARE(u.race_countdown, qint16(3));
        u.flags |= UNIT_FLAG_IN_RACE;
        u.settle_countdown = 0;
        SendEnterRace(&u);
        QCOMPARE(u.race_countdown, qint16(1));
        QCOMPARE(u.settle_countdown, qint16(0));
        SendExitRace(&u);
        QCOMPARE(sentWith(MSG_RACE_STOP).size(), 1);
        QCOMPARE(sentWith(MSG_RACE_STOP)[0].msg.length, quint8(0));
        // A sleeping unit is sent neither message, so both calls together must leave the list of
        // sent frames empty.
        u.flags |= UNIT_FLAG_SLEEPING;
        sent().clear();
        SendEnterRace(&u);
        SendExitRace(&u);
        QVERIFY(sent().isEmpty());
    }

    // The second call finds the countdown at 5 and sends nothing, so one request to the hub's
    // serial -2 is left.
    void hubTimeRequestEveryFiveSeconds()
    {
        HubUnit.time_countdown = 0;
        SendHubTimeRequest();
        SendHubTimeRequest();
        const auto asked = sentWith(MSG_TIME_REQUEST);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].msg.destination, -2);
        QCOMPARE(HubUnit.time_countdown, qint16(5));
    }

    // A request the queue refuses never reached the unit, so it must not bring it closer to being
    // lost. The countdown is still loaded with 5, which spaces out the retries while the queue is
    // full.
    void fullQueueDoesNotCountAgainstTheUnit()
    {
        s_unit_data &u = putUnit(0, UNIT_TYPE_GATE, 80);
        queueAccepts() = false;
        SendTimeRequest(&u);
        QCOMPARE(u.unanswered, quint8(0));
        QCOMPARE(u.time_countdown, qint16(5));
    }
};

VELMORA_TEST_MAIN(TestUnitIntake)
#include "tst_unitintake.moc"

/*
 * Feeds hand-built radio frames into the shared race form and checks three results: the fields and
 * flags of the unit table, the answers queued for sending, and the calls made to the screens
 * through their hooks. A test places its units with putUnit, sets which screen is visible and
 * passes a frame through dispatch(). The hooks append to the string list calls, and sentWith()
 * finds the queued answers by message code. The form and the hub channel are made once and shared
 * by the tests, so init() puts flags, hooks and clock back first. The last tests go past the
 * dispatcher and call the race start check, the RFID tag handler and the race senders directly.
 */
#include "RadioLinkStandIns.h"
#include "TestSupport.h"

#include "RadioTestBench.h"

#include "platform/PlatformClock.h"
#include "race/RaceData.h"
#include "race/RaceHubExchanges.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioPayloads.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"

using namespace RadioTestBench;

// The shared race dispatcher: what each received code does to the unit table
// and which services of the screens above it are called.
class TestSharedDispatch : public QObject
{
    Q_OBJECT

    TvlmSharedRaceForm *form = nullptr;
    // The visibility hooks set in init() read these two when they are called, so a test may switch
    // screens between two frames by plain assignment.
    bool raceVisible = false;
    bool setupVisible = false;
    // Race flags by slot, handed out by address through GetRaceActiveFlag and GetRaceFinishFlag,
    // so the code under test changes these arrays directly and the tests read the result here.
    std::array<bool, 3> racing{};
    std::array<bool, 3> finished{};
    // Hook calls in the order they came. Comparing the whole list also proves the order and that
    // no other recorded call was made.
    QStringList calls;

    // Builds one frame and returns the dispatcher's verdict. True means the frame is done with,
    // even when it was ignored; false means its answer could not be queued. Sender -2 is the hub,
    // other senders are unit serials. The default destination -1 is accepted, as is 0, while
    // destination 5 is ignored.
    bool dispatch(qint32 sender, quint8 code, const QByteArray &payload = QByteArray(), qint32 destination = -1,
                  quint8 second = 0, quint16 address16 = 0x2222)
    {
        const QByteArray data = rf(sender, code, payload, destination, second);
        static const std::array<uint8_t, 8> addr64{1, 2, 3, 4, 5, 6, 7, 8};
        return form->ProcessRadioMessage(nullptr, bytes(data), int(data.size()), address16, addr64.data());
    }

    // Payload of an announcement: type in byte 0, name from byte 1, version in bytes 30 and 31
    // with the low byte first. A name may have at most 29 bytes, or the version overwrites its
    // end.
    static QByteArray announcement(quint8 type, const QByteArray &name, int version, qint64 clock = -1)
    {
        QByteArray p(32, '\0');
        p[0] = char(type);
        p.replace(1, name.size(), name);
        p.replace(30, 2, le16(quint16(version)));
        // The unit's own clock is optional: without it the payload has 32 bytes, with it 36. The
        // default of -1 leaves it out, so a clock of 0 can still be sent.
        if (clock >= 0)
            p += le32(quint32(clock));
        return p;
    }

  private slots:
    void initTestCase()
    {
        // The hub channel's clock is the race clock; its port stays closed.
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
        InstallHubChannel(new TTSerial);
        form = new TvlmSharedRaceForm;
        // Constructing the form also sets the global pointer; both must be the same object, or
        // code using the global would work on another form than the tests.
        QCOMPARE(vlmSharedRaceForm, form);
    }

    // Qt Test runs this before each test function and each data row, so nothing set by one row
    // reaches the next.
    void init()
    {
        reset();
        raceVisible = setupVisible = false;
        racing.fill(false);
        finished.fill(false);
        calls.clear();
        // These flags live in the shared form. hubRaceAnswers sets StartInProgress and
        // FinishInProgress by hand, and raceSendersWithoutHub expects StartInProgress to be false.
        form->StartInProgress = form->StopInProgress = form->FinishInProgress = false;
        RaceScreenHooks().raceScreenVisible = [this] { return raceVisible; };
        SetupScreenHooks().setupScreenVisible = [this] { return setupVisible; };
        // A slot outside 0 to 2 gives a null pointer instead of an address past the array; the row
        // with slot 7 in hubRaceAnswers depends on it.
        RaceScreenHooks().GetRaceActiveFlag = [this](int slot) {
            return slot >= 0 && slot < 3 ? &racing[slot] : nullptr;
        };
        RaceScreenHooks().GetRaceFinishFlag = [this](int slot) {
            return slot >= 0 && slot < 3 ? &finished[slot] : nullptr;
        };
        // The prefixes keep the two text outputs apart in calls: "log:" for the radio test screen,
        // "activity:" for the activity log.
        RadioTestScreenHooks().AddLog = [this](const QString &t) { calls << "log:" + t; };
        RadioLinks.LogText = [this](const QString &t) { calls << "activity:" + t; };
        // Undoes the PlatformClock::advance() calls of the clock tests, so each test starts at the
        // same race time.
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 1), QTime(9, 0)));
    }

    // With the setup screen open, an unknown gate gets a table record, a lane and a claim. The
    // record is checked field by field against the announcement and the frame's addresses.
    void newUnitOnSetupScreenIsAdmittedAndClaimed()
    {
        setupVisible = true;
        // Slot 2 for a gate, 0 for other types: the lane_order of 2 and the entry in
        // LaneGateUnits[2] below can only come from this answer.
        SetupScreenHooks().FindFreeUnitSlot = [](int type) { return type == UNIT_TYPE_GATE ? 2 : 0; };
        SetupScreenHooks().AdmitUnit = [this](s_unit_data *u) {
            calls << QString("admit:%1").arg(u->serial);
            return true;
        };
        SetupScreenHooks().RememberUnits = [this] { calls << "remember"; };
        SetupScreenHooks().RefreshUnits = [this] { calls << "refresh"; };
        SetupScreenHooks().QueueUnitUpdateCheck = [this](s_unit_data u) { calls << "update:" + GetUnitIdText(&u); };

        QVERIFY(dispatch(1234, MSG_I_AM_HERE, announcement(UNIT_TYPE_GATE, "GATE1234", 119, 5000)));
        const s_unit_data &u = UnitTable[0];
        QCOMPARE(u.serial, 1234);
        QCOMPARE(u.type, quint8(UNIT_TYPE_GATE));
        QCOMPARE(u.version, quint16(119));
        QCOMPARE(GetUnitIdText(&u), QString("GATE1234"));
        QCOMPARE(u.MY_address, quint16(0x2222));
        QCOMPARE(u.address64[7], quint8(8));
        QCOMPARE(u.lane_order, quint8(2));
        // The same value is expected twice, in the table record and in the last four bytes of the
        // claim, so the unit is told exactly the flags held here.
        const quint32 expectedFlags =
            UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED | UNIT_FLAG_ROLE | UNIT_FLAG_SHORT_RANGE | UNIT_FLAG_ARMED;
        QCOMPARE(u.flags, expectedFlags);
        QCOMPARE(LaneGateUnits[2], &UnitTable[0]);
        // Admission is asked first, with the serial already in the record. The update check comes
        // last and is handed a record that already has its name.
        QCOMPARE(calls, QStringList({"admit:1234", "remember", "refresh", "update:GATE1234"}));

        const auto claims = sentWith(MSG_YOU_ARE_MINE);
        QCOMPARE(claims.size(), 1);
        QCOMPARE(claims[0].msg.destination, 1234);
        // The claim names serial 1234 as its destination but goes to the 16-bit broadcast address
        // 0xFFFF, not to the address 0x2222 the announcement came from.
        QCOMPARE(claims[0].address16, quint16(0xFFFF));
        const QByteArray p = claims[0].payload();
        // The flags fill bytes 17 to 20, which makes 21 bytes in all.
        QCOMPARE(p.size(), 21);
        // The module settings record: channel 23, PAN id 0x3332 big-endian.
        QCOMPARE(quint8(p[2]), quint8(23));
        QCOMPARE(p.mid(3, 2), QByteArray::fromHex("3332"));
        QCOMPARE(p.mid(17), le32(expectedFlags));
    }

    // Two ways to be refused, by the type itself and by the screen's hook. Both frames still count
    // as done with, and neither leaves a record or a claim.
    void unitTypesThatAreNotAdmitted()
    {
        setupVisible = true;
        // This hook would admit any unit, so the ladder can only have been refused for its type.
        SetupScreenHooks().AdmitUnit = [](s_unit_data *) { return true; };
        QVERIFY(dispatch(50, MSG_I_AM_HERE, announcement(UNIT_TYPE_LADDER, "L", 100)));
        QCOMPARE(UnitTable[0].serial, 0);
        SetupScreenHooks().AdmitUnit = [](s_unit_data *) { return false; };
        QVERIFY(dispatch(51, MSG_I_AM_HERE, announcement(UNIT_TYPE_CLOCK, "C", 100)));
        QCOMPARE(UnitTable[0].serial, 0);
        QVERIFY(sentWith(MSG_YOU_ARE_MINE).isEmpty());
    }

    // A known gate that announces itself again keeps its slot. It is connected again, but what was
    // known about its clock is dropped, because the clock has started anew.
    void knownUnitOnRaceScreenStaysAndLosesSync()
    {
        raceVisible = true;
        s_unit_data &u = putUnit(3, UNIT_TYPE_GATE, 1234, 1);
        u.flags |= UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_TIME_ANSWERED | UNIT_FLAG_ATTACHED | UNIT_FLAG_IN_RACE;
        u.time_countdown = 15;
        // Must be higher than the 300 announced below: a unit clock that goes backwards is the
        // sign of a restart.
        u.unit_clock = 90000;
        u.state = UNIT_STATE_WAITING;
        // Returning false means the race screen admits nothing, yet the known unit stays in the
        // table.
        RaceScreenHooks().HandleIAmHere = [this](s_unit_data *) {
            calls << "race-admit";
            return false;
        };
        RaceScreenHooks().ClearUnitRaceFlags = [this](s_unit_data *unit) {
            calls << QString("clear:%1").arg(unit->serial);
        };

        // The gate restarted: its clock is lower than before.
        QVERIFY(dispatch(1234, MSG_I_AM_HERE, announcement(UNIT_TYPE_GATE, "GATE1234", 119, 300)));
        QCOMPARE(u.state, quint8(UNIT_STATE_CONNECTED));
        QVERIFY(!(u.flags & (UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_TIME_ANSWERED | UNIT_FLAG_ATTACHED)));
        QCOMPARE(u.time_countdown, qint16(0));
        QCOMPARE(u.unit_clock, quint32(300));
        QCOMPARE(u.sleep_state, quint8(2));
        // The unit's race flags are cleared before the race screen is asked about it.
        QCOMPARE(calls, QStringList({"clear:1234", "race-admit"}));
        // A unit already in the table is told to stay; the claim message is for newly admitted
        // ones.
        QCOMPARE(sentWith(MSG_STAY_HERE).size(), 1);
        QCOMPARE(sentWith(MSG_STAY_HERE)[0].msg.destination, 1234);

        // A new unit on the race screen is not added.
        QVERIFY(dispatch(999, MSG_I_AM_HERE, announcement(UNIT_TYPE_GATE, "NEW", 119)));
        for (const s_unit_data &slot : UnitTable)
            QVERIFY(slot.serial != 999);
        QVERIFY(sentWith(MSG_YOU_ARE_MINE).isEmpty());
    }

    // A known unit that answers is connected: one awaited after its claim, and
    // on the race screen (which admits no unit) one not heard at all yet, so
    // that its time is taken and the readiness pings stop. Elsewhere the
    // admission makes a fresh record of one not heard yet.
    void announcingUnitIsConnected_data()
    {
        QTest::addColumn<bool>("onRaceScreen");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("awaited after its claim") << true << int(UNIT_STATE_WAITING) << int(UNIT_STATE_CONNECTED);
        QTest::newRow("not heard yet, race screen")
            << true << int(UNIT_STATE_NOT_CONNECTED) << int(UNIT_STATE_CONNECTED);
        // Neither screen is visible in this row, so the unit stays not connected, though it is
        // still told to stay.
        QTest::newRow("not heard yet, no screen admits")
            << false << int(UNIT_STATE_NOT_CONNECTED) << int(UNIT_STATE_NOT_CONNECTED);
    }
    void announcingUnitIsConnected()
    {
        QFETCH(bool, onRaceScreen);
        QFETCH(int, before);
        QFETCH(int, after);
        raceVisible = onRaceScreen;
        // Refuses admission, so the state checked below belongs to the record placed here and not
        // to a freshly made one.
        SetupScreenHooks().AdmitUnit = [](s_unit_data *) { return false; };
        s_unit_data &u = putUnit(3, UNIT_TYPE_GATE, 1234, 1);
        u.state = quint8(before);
        QVERIFY(dispatch(1234, MSG_I_AM_HERE, announcement(UNIT_TYPE_GATE, "GATE1234", 119, 300)));
        QCOMPARE(int(u.state), after);
        QCOMPARE(sentWith(MSG_STAY_HERE).size(), 1);
    }

    // A start device that announces itself again may have restarted, so its armed, in-race and
    // synced flags must not survive. The log line tells the operator that the gun has to be armed
    // again.
    void startDeviceAnnouncingAgainIsDisarmed()
    {
        raceVisible = true;
        s_unit_data &u = putUnit(0, UNIT_TYPE_START_DEVICE_V2, 77);
        u.flags |= UNIT_FLAG_ARMED | UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED;
        QVERIFY(dispatch(77, MSG_I_AM_HERE, announcement(UNIT_TYPE_START_DEVICE_V2, "GUN", 115)));
        QVERIFY(!(u.flags & (UNIT_FLAG_ARMED | UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED)));
        QVERIFY(calls.contains("log:Gun not armed [MSG_I_AM_HERE]"));
    }

    // The offset is the race clock minus the unit's clock plus 50 ms, averaged over a sum that
    // stands for three samples. The first answer fills the whole sum: 1234 + 50 = 1284, and 3 *
    // 1284 = 3852. Later answers take one average out, add the new sample and divide by 3.
    void clockOffsets()
    {
        s_unit_data &u = putUnit(0, UNIT_TYPE_GATE, 10);
        const quint32 clock = TvlmSharedRaceForm::GetMSecClock();
        // The race clock runs one day ahead, from 86400000 up to but not including 172800000, so
        // subtracting up to a day from it cannot go below zero.
        QVERIFY(clock >= 86400000u && clock < 172800000u);
        QVERIFY(dispatch(10, MSG_TIME_RESPONSE, le32(clock - 1234) + char(0)));
        QCOMPARE(u.clock_offset, 1284);
        QCOMPARE(u.offset_sum, qint64(3852));
        QCOMPARE(u.time_countdown, qint16(20));
        QVERIFY(u.flags & UNIT_FLAG_CLOCK_SYNCED);
        QVERIFY(u.flags & UNIT_FLAG_TIME_ANSWERED);
        QCOMPARE(u.gps_present, quint8(0));

        // 20 ms later the same difference keeps the average.
        PlatformClock::advance(20);
        // The four extra bytes with the value 1 turn both GPS fields on; the shorter payload
        // before left gps_present at 0.
        QVERIFY(dispatch(10, MSG_TIME_RESPONSE, le32(clock + 20 - 1234) + char(0) + le32(1)));
        QCOMPARE(u.clock_offset, 1284);
        QCOMPARE(u.offset_sum, qint64(3852));
        QCOMPARE(u.gps_present, quint8(1));
        QCOMPARE(u.gps_locked, quint8(1));

        // A jump of 1000 ms or more restarts the average.
        QVERIFY(dispatch(10, MSG_TIME_RESPONSE, le32(clock + 20 - 2334) + char(0)));
        // The raw difference 2334 is 1050 away from the old average 1284, so the sum is filled
        // anew with 3 * (2334 + 50) = 7152.
        QCOMPARE(u.clock_offset, 2384);
        QCOMPARE(u.offset_sum, qint64(3 * 2384));
        // 999 ms away still averages.
        QVERIFY(dispatch(10, MSG_TIME_RESPONSE, le32(clock + 20 - (2384 + 999)) + char(0)));
        // The raw difference 3383 is 999 from 2384; with the 50 added it would be 1049 and restart
        // the average, so the limit applies before the 50 is added. The sum becomes 7152 - 2384 +
        // 3433 = 8201, and 8201 / 3 gives 2733.
        QCOMPARE(u.offset_sum, qint64(3 * 2384 - 2384 + 2384 + 999 + 50));
        QCOMPARE(u.clock_offset, (3 * 2384 + 999 + 50) / 3);
    }

    // A unit clock far ahead of or behind the race clock keeps one steady
    // offset: the sum of three offsets does not overflow.
    void clockOffsetsFarAway_data()
    {
        QTest::addColumn<qint64>("ahead");
        QTest::newRow("1e9 ms ahead") << qint64(1000000000);
        QTest::newRow("1e9 ms behind") << qint64(-1000000000);
        QTest::newRow("2e9 ms ahead") << qint64(2000000000);
    }
    // At 1e9 ms ahead the offset is -999999950 and three of them make -2999999850, below what 32
    // bits can hold. Six answers in a row show that the average does not drift.
    void clockOffsetsFarAway()
    {
        QFETCH(qint64, ahead);
        s_unit_data &u = putUnit(0, UNIT_TYPE_GATE, 10);
        for (int i = 0; i < 6; ++i) {
            PlatformClock::advance(100);
            const quint32 clock = TvlmSharedRaceForm::GetMSecClock();
            // For a unit 1e9 ms behind the sum is negative and wraps in the unsigned 32-bit field;
            // the signed 32-bit difference still comes out right.
            QVERIFY(dispatch(10, MSG_TIME_RESPONSE, le32(quint32(qint64(clock) + ahead)) + char(0)));
            QCOMPARE(u.clock_offset, qint32(-ahead + 50));
        }
    }

    // The hub's answer goes to HubUnit instead of the table. Its offset is formed the same way,
    // 100 + 50 = 150, but the countdown is set to 5 where a unit gets 20.
    void hubTimeResponse()
    {
        const quint32 clock = TvlmSharedRaceForm::GetMSecClock();
        QVERIFY(dispatch(-2, MSG_TIME_RESPONSE, le32(clock - 100)));
        QCOMPARE(HubUnit.clock_offset, 150);
        QCOMPARE(HubUnit.time_countdown, qint16(5));
        QCOMPARE(HubUnit.gps_present, quint8(0));
    }

    // A trigger is answered and then handed to the race engine. The answer has to be queued first:
    // were the trigger handed on without it, the repeated frame would count a second time.
    void gateTriggerReachesTheRaceEngine()
    {
        raceVisible = true;
        s_unit_data &u = putUnit(0, UNIT_TYPE_GATE, 20, 1);
        RaceScreenHooks().ProcessUnitTrigger = [this](s_unit_data *unit, quint32 t, quint32 rc, quint8 beam,
                                                      quint16 trip) {
            calls << QString("trigger:%1:%2:%3:%4:%5").arg(unit->serial).arg(t).arg(rc).arg(beam).arg(trip);
            return true;
        };
        // Without the hub answering there is no trip time: 68 ms is assumed.
        QVERIFY(dispatch(20, MSG_TRIGGER, le32(5000) + char(0x90) + le32(90000000)));
        // In order: serial, trigger time, the clock value from the end of the payload, the beam
        // byte 0x90 as 144, and the assumed trip time.
        QCOMPARE(calls, QStringList({"trigger:20:5000:90000000:144:68"}));
        QCOMPARE(sentWith(MSG_TRIGGER_RECEIVED).size(), 1);
        // A gate's answer carries no payload, unlike the answer to an RFID batch, which returns
        // number and count.
        QCOMPARE(sentWith(MSG_TRIGGER_RECEIVED)[0].msg.length, quint8(0));
        QCOMPARE(u.unanswered, quint8(0));

        // Not taken when the answer cannot be queued; the frame comes again.
        calls.clear();
        queueAccepts() = false;
        QVERIFY(!dispatch(20, MSG_TRIGGER, le32(5100) + char(0x90)));
        QVERIFY(calls.isEmpty());

        // Not handed on while the race screen is hidden.
        queueAccepts() = true;
        // The frame is still accepted, so it does not come again; only the hand-over to the race
        // engine is left out.
        raceVisible = false;
        QVERIFY(dispatch(20, MSG_TRIGGER, le32(5200) + char(0x90)));
        QVERIFY(calls.isEmpty());
    }

    // A batch is known by its number. A repeat of the number last taken is answered again but not
    // read again, since the reader repeats a batch until an answer reaches it.
    void rfidBatches()
    {
        raceVisible = true;
        s_unit_data &u = putUnit(0, UNIT_TYPE_RFID, 30);
        RaceScreenHooks().AddRadioRFIDRead = [this](s_unit_data *, quint8 v, quint32 t, const QByteArray &tag) {
            calls << QString("read:%1:%2:%3").arg(v).arg(t).arg(QString::fromLatin1(tag.toHex()));
        };
        // Layout of a batch: number, count, then 17 bytes for each read, made of a 4-byte time,
        // one value byte and a 12-byte tag. Count and reads are separate arguments so that a batch
        // can announce more than it carries.
        auto batch = [](quint8 seq, quint8 count, int reads) {
            QByteArray p;
            p.append(char(seq));
            p.append(char(count));
            for (int k = 0; k < reads; ++k)
                p += le32(1000 + k) + char(k) + QByteArray(11, '\0') + char(0xA0 + k);
            return p;
        };
        // The first batch after a reset is taken.
        QVERIFY(dispatch(30, MSG_TRIGGER, batch(7, 2, 2)));
        QCOMPARE(calls, QStringList({"read:0:1000:0000000000000000000000a0", "read:1:1001:0000000000000000000000a1"}));
        QCOMPARE(sentWith(MSG_TRIGGER_RECEIVED)[0].payload(), QByteArray::fromHex("0702"));
        // Sent again (our answer was lost): answered, not taken twice.
        calls.clear();
        QVERIFY(dispatch(30, MSG_TRIGGER, batch(7, 2, 2)));
        QVERIFY(calls.isEmpty());
        QCOMPARE(sentWith(MSG_TRIGGER_RECEIVED).size(), 2);
        // The next batch is taken, and so is a later one reusing number 7.
        QVERIFY(dispatch(30, MSG_TRIGGER, batch(8, 1, 1)));
        // Only the last number is compared. After batch 8, number 7 is new again, as it must be
        // for a one-byte number that comes round.
        QVERIFY(dispatch(30, MSG_TRIGGER, batch(7, 1, 1)));
        QCOMPARE(calls.size(), 2);
        // Sequence 255 is remembered like any other.
        calls.clear();
        // With the mark at 0, the first batch 255 is new and the second is its repeat, so exactly
        // one read is expected.
        u.last_mark = 0;
        QVERIFY(dispatch(30, MSG_TRIGGER, batch(255, 1, 1)));
        QVERIFY(dispatch(30, MSG_TRIGGER, batch(255, 1, 1)));
        QCOMPARE(calls.size(), 1);
        // A count of six gets no answer and nothing is read.
        calls.clear();
        // Drops the answers queued so far; otherwise the empty check would fail and index 0
        // further down would find an older answer.
        sent().clear();
        QVERIFY(dispatch(30, MSG_TRIGGER, batch(9, 6, 4)));
        QVERIFY(calls.isEmpty());
        QVERIFY(sent().isEmpty());
        // A count of five is answered with its number and count.
        QVERIFY(dispatch(30, MSG_TRIGGER, batch(10, 5, 4)));
        QCOMPARE(sentWith(MSG_TRIGGER_RECEIVED)[0].payload(), QByteArray::fromHex("0A05"));
        // The payload holds four reads, so four are handed on, while the answer repeats the
        // announced count of five.
        QCOMPARE(calls.size(), 4);
    }

    // Each row gives a code, its payload and the flags before and after. The whole flag word is
    // compared, so a code that touches a further flag fails as well.
    void flagCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<quint32>("before");
        QTest::addColumn<quint32>("after");
        const quint32 base = UNIT_FLAG_IN_USE;
        QTest::newRow("55 armed") << 55 << QByteArray() << base << (base | UNIT_FLAG_ARMED);
        QTest::newRow("56 clock display")
            << 56 << QByteArray() << base << (base | UNIT_FLAG_AS_TRIGGER | UNIT_FLAG_END_GATE);
        QTest::newRow("57 mic ack") << 57 << QByteArray() << base << (base | UNIT_FLAG_IN_RACE);
        QTest::newRow("58 clock text") << 58 << QByteArray() << base << (base | UNIT_FLAG_RACE_SYNCED);
        QTest::newRow("82 threshold") << 82 << QByteArray() << base << (base | UNIT_FLAG_IN_RACE);
        QTest::newRow("86 start sound") << 86 << QByteArray() << base << (base | UNIT_FLAG_RACE_SYNCED);
        QTest::newRow("87 tone on") << 87 << QByteArray(1, 1) << base
                                    << (base | UNIT_FLAG_END_GATE | UNIT_FLAG_SHORT_RANGE);
        // Payload 1 sets the end gate flag and 2 clears it; the short range flag is set in both
        // cases.
        QTest::newRow("87 tone off") << 87 << QByteArray(1, 2) << (base | UNIT_FLAG_END_GATE)
                                     << (base | UNIT_FLAG_SHORT_RANGE);
        QTest::newRow("92 rfid timeout") << 92 << QByteArray() << base << (base | UNIT_FLAG_RFID_TIMEOUT);
        QTest::newRow("93 rfid feedback") << 93 << QByteArray() << base << (base | UNIT_FLAG_RFID_FEEDBACK);
        QTest::newRow("13 staying here") << 13 << QByteArray() << base << (base | UNIT_FLAG_ATTACHED);
        QTest::newRow("40 race arm") << 40 << QByteArray() << base << (base | UNIT_FLAG_ARMED);
        QTest::newRow("43 race synced") << 43 << QByteArray() << base
                                        << (base | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_SYNC_RECEIVED);
        // Takes away the synced flag only, whereas code 42 below clears the in-race and
        // sync-received flags too.
        QTest::newRow("45 not synced") << 45 << QByteArray() << (base | UNIT_FLAG_RACE_SYNCED) << base;
        // Sent by a unit, code 41 concerns that unit. The same code from the hub answers a race
        // start, as hubRaceAnswers shows.
        QTest::newRow("41 unit enters race") << 41 << QByteArray() << base << (base | UNIT_FLAG_IN_RACE);
        // With the end gate flag already set, entering the race also marks the unit as synced.
        QTest::newRow("41 end gate enters race")
            << 41 << QByteArray() << (base | UNIT_FLAG_END_GATE)
            << (base | UNIT_FLAG_END_GATE | UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_SYNC_RECEIVED);
        QTest::newRow("42 unit leaves race")
            << 42 << QByteArray() << (base | UNIT_FLAG_IN_RACE | UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_SYNC_RECEIVED)
            << base;
        // An unknown code is accepted and changes nothing.
        QTest::newRow("99 unknown") << 99 << QByteArray() << base << base;
    }
    // Three slots share serial 40 and one has serial 41, which shows that a code acts on each
    // matching slot and not just the first one found.
    void flagCodes()
    {
        QFETCH(int, code);
        QFETCH(QByteArray, payload);
        QFETCH(quint32, before);
        QFETCH(quint32, after);
        // Whatever the unit's type, live slots of the sender only.
        s_unit_data &clock = putUnit(0, UNIT_TYPE_CLOCK, 40, 0, before);
        s_unit_data &gate = putUnit(1, UNIT_TYPE_GATE, 40, 0, before);
        s_unit_data &off = putUnit(2, UNIT_TYPE_GATE, 40, 0, before);
        // The slot that tells the two groups apart: most codes must skip it, and the four listed
        // in allSlots must still change it.
        off.state = UNIT_STATE_NOT_CONNECTED;
        s_unit_data &other = putUnit(3, UNIT_TYPE_GATE, 41, 0, before);
        QVERIFY(dispatch(40, quint8(code), payload));
        QCOMPARE(clock.flags, after);
        QCOMPARE(gate.flags, after);
        // The codes that act on every slot of the serial, live or not.
        const bool allSlots = code == 87 || code == 92 || code == 93 || code == 13;
        QCOMPARE(off.flags, allSlots ? after : before);
        QCOMPARE(other.flags, before);
    }

    // The sleep check takes sleep_state from 3 to 2, the value an announcement sets as well. The
    // shutdown comes last because it leaves the unit not connected.
    void shutdownAndSleepCheck()
    {
        s_unit_data &u = putUnit(0, UNIT_TYPE_GATE, 60);
        u.sleep_state = 3;
        u.flags |= UNIT_FLAG_SLEEPING;
        QVERIFY(dispatch(60, MSG_SLEEP_CHECK));
        QCOMPARE(u.sleep_state, quint8(2));
        QVERIFY(!(u.flags & UNIT_FLAG_SLEEPING)); // any message wakes it
        QVERIFY(dispatch(60, MSG_SHUTDOWN));
        QCOMPARE(u.state, quint8(UNIT_STATE_NOT_CONNECTED));
    }

    // Race types 0 and 4 change the flags of their slot; types 1 and 2 do not.
    void hubRaceAnswers_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("raceType");
        QTest::addColumn<int>("slot");
        QTest::addColumn<bool>("racingAfter");
        QTest::addColumn<bool>("finishedAfter");
        QTest::newRow("start sprints slot 1") << 41 << 0 << 1 << true << false;
        QTest::newRow("start split slot 0") << 41 << 4 << 0 << true << false;
        QTest::newRow("start pack ignored") << 41 << 1 << 0 << false << false;
        QTest::newRow("finish sprints") << 47 << 0 << 2 << false << true;
        QTest::newRow("finish lanes ignored") << 47 << 2 << 2 << false << false;
        QTest::newRow("slot out of range") << 41 << 0 << 7 << false << false;
    }
    void hubRaceAnswers()
    {
        QFETCH(int, code);
        QFETCH(int, raceType);
        QFETCH(int, slot);
        QFETCH(bool, racingAfter);
        QFETCH(bool, finishedAfter);
        // Both are set so that the flag belonging to the code is seen to clear, which must happen
        // even for an ignored race type or a bad slot: the hub has answered, so the wait is over.
        form->StartInProgress = form->FinishInProgress = true;
        QVERIFY(dispatch(-2, quint8(code), BuildRaceMessage(quint8(raceType), quint8(slot))));
        // Slot 7 becomes 2 here, so that row checks that the last real slot was left alone and
        // keeps the index inside the arrays.
        const int s = qBound(0, slot, 2);
        QCOMPARE(racing[s], racingAfter);
        QCOMPARE(finished[s], finishedAfter);
        if (code == 41)
            QVERIFY(!form->StartInProgress);
        else
            QVERIFY(!form->FinishInProgress);
        // A stop answer clears the racing flag.
        racing[s] = true;
        form->StopInProgress = true;
        QVERIFY(dispatch(-2, MSG_RACE_STOP, BuildRaceMessage(quint8(raceType), quint8(slot))));
        QVERIFY(!form->StopInProgress);
        // Still racing is expected where the stop does not apply: for race types other than 0 and
        // 4, and for slot 7, where slot 2 is the one looked at.
        QCOMPARE(racing[s], !(raceType == 0 || raceType == 4) || slot > 2);
    }

    void startTriggersAndRaceTimeSync()
    {
        s_unit_data &gun = putUnit(0, UNIT_TYPE_START_DEVICE_V2, 70, 0);
        gun.flags |= UNIT_FLAG_ARMED;
        // Fills StartDeviceUnits from the unit table, so it has to follow putUnit.
        BuildUnitLists();
        QCOMPARE(StartDeviceUnits[0], &gun);
        // Comparing the passed clock with the race clock gives a plain 1 in the text, so the
        // expected strings need no changing time value. This works because the test clock stands
        // still.
        RaceScreenHooks().RaceStartCheck = [this](s_unit_data *u, const QByteArray &text, quint32 t, quint32 further,
                                                  quint8 kind, quint32 clock) {
            calls << QString("start:%1:%2:%3:%4:%5:%6")
                         .arg(u->serial)
                         .arg(QString::fromLatin1(text.left(2)))
                         .arg(t)
                         .arg(further)
                         .arg(kind)
                         .arg(clock == TvlmSharedRaceForm::GetMSecClock());
        };
        RaceScreenHooks().SetRaceClockOffset = [this](int slot, qint32 t, quint32 clock) {
            calls << QString("offset:%1:%2:%3").arg(slot).arg(t).arg(clock == TvlmSharedRaceForm::GetMSecClock());
        };
        // Time 4000, a 30-byte text starting with "GS", the kind 1 and a further time of 9, 39
        // bytes in all. The hook gets the further time before the kind.
        QByteArray start = le32(4000) + QByteArray("GS") + QByteArray(28, '\0') + char(1) + le32(9);
        QVERIFY(dispatch(70, MSG_START_TRIGGER, start));
        QVERIFY(dispatch(70, MSG_START_TRIGGER_RECEIVED));
        QVERIFY(!(gun.flags & UNIT_FLAG_ARMED));
        QVERIFY(dispatch(70, MSG_RACE_TIME_SYNC, QByteArray(1, 0) + char(1) + le32(1500)));
        // Only the first byte differs from the frame before: with 0 the time 1500 is passed on for
        // slot 1, the second byte; with 3 nothing is passed on.
        QVERIFY(dispatch(70, MSG_RACE_TIME_SYNC, QByteArray(1, 3) + char(1) + le32(1500)));
        QCOMPARE(calls, QStringList({"start:70:GS:4000:9:1:1", "offset:1:1500:1"}));
    }

    // The visible screen decides who gets the beam bits: the setup screen gets the bits alone, the
    // race screen the serial with them. A frame whose second byte is not 0 is accepted but reaches
    // neither.
    void detectionFlags()
    {
        putUnit(0, UNIT_TYPE_GATE, 80);
        SetupScreenHooks().ShowGateBeams = [this](quint16 b) { calls << QString("beams:%1").arg(b, 0, 16); };
        RaceScreenHooks().SetGateAlignment = [this](qint32 s, quint16 b) {
            calls << QString("align:%1:%2").arg(s).arg(b, 0, 16);
        };
        setupVisible = true;
        QVERIFY(dispatch(80, MSG_DETECTION_FLAGS, le16(0xF1)));
        raceVisible = true;
        setupVisible = false;
        QVERIFY(dispatch(80, MSG_DETECTION_FLAGS, le16(0x71)));
        QVERIFY(dispatch(80, MSG_DETECTION_FLAGS, le16(0x11), -1, 1)); // second byte not 0
        QCOMPARE(calls, QStringList({"beams:f1", "align:80:71"}));
    }

    // A GPS report sets the sender's fields and goes back to it under the same code. "Not locked"
    // still means a receiver is present, so only gps_locked becomes 0.
    void gpsAnswersAreEchoed()
    {
        s_unit_data &u = putUnit(0, UNIT_TYPE_CLOCK, 90);
        QVERIFY(dispatch(90, MSG_GPS_LOCKED));
        QCOMPARE(u.gps_present, quint8(1));
        QCOMPARE(u.gps_locked, quint8(1));
        QVERIFY(dispatch(-2, MSG_GPS_NOT_LOCKED));
        QCOMPARE(HubUnit.gps_present, quint8(1));
        QCOMPARE(HubUnit.gps_locked, quint8(0));
        QCOMPARE(sentWith(MSG_GPS_LOCKED)[0].msg.destination, 90);
        QCOMPARE(sentWith(MSG_GPS_NOT_LOCKED)[0].msg.destination, -2);
        queueAccepts() = false;
        // If the echo cannot be queued the frame is refused, just like a trigger without its
        // answer.
        QVERIFY(!dispatch(90, MSG_GPS_LOCKED));
    }

    void otherDestinationsAreIgnored()
    {
        s_unit_data &u = putUnit(0, UNIT_TYPE_GATE, 95);
        // A count other than 0 shows that a frame for someone else is dropped before it touches
        // the sender's record at all.
        u.unanswered = 4;
        QVERIFY(dispatch(95, MSG_SHUTDOWN, QByteArray(), 5));
        QCOMPARE(u.state, quint8(UNIT_STATE_CONNECTED));
        QCOMPARE(u.unanswered, quint8(4));
        QVERIFY(dispatch(95, MSG_SHUTDOWN, QByteArray(), 0)); // to every unit
        QCOMPARE(u.state, quint8(UNIT_STATE_NOT_CONNECTED));
    }

    // Both limits belong to the accepted range: from 43200000 ms before the race clock to 1000 ms
    // after it.
    void startTimeCheck_data()
    {
        QTest::addColumn<int>("ahead");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1000 ms ahead") << 1000 << true;
        QTest::newRow("1001 ms ahead") << 1001 << false;
        QTest::newRow("in the past") << -5000 << true;
        // A race time set before the start may put it hours back; a unit time
        // never put on the race clock lies a day back.
        QTest::newRow("12 hours behind") << -43200000 << true;
        QTest::newRow("12 hours and 1 ms behind") << -43200001 << false;
        QTest::newRow("a day behind") << -86400000 << false;
    }
    void startTimeCheck()
    {
        QFETCH(int, ahead);
        QFETCH(bool, accepted);
        s_race_data race;
        race.state = RACE_STATE_ARMED;
        const quint32 now = TvlmSharedRaceForm::GetMSecClock();
        // The sum is unsigned, but the race clock is at least 86400000, so even the row a day
        // behind does not go below zero.
        QCOMPARE(form->Part<TRaceHubExchanges>().CheckRaceStartTime(race, now + ahead, true), accepted);
        QCOMPARE(race.racing, accepted);
        // A refused time leaves the race armed and not racing, so a correct start can still
        // follow.
        QCOMPARE(race.state, quint8(accepted ? RACE_STATE_START : RACE_STATE_ARMED));
        if (accepted) {
            QCOMPARE(race.start_time, qint32(now + ahead));
            // start_time keeps the reported time, while start_registered keeps the moment it was
            // taken in; the two differ by the value of ahead.
            QCOMPARE(race.start_registered, qint32(now));
            QCOMPARE(race.start_date_time, PlatformClock::now());
            QCOMPARE(
                calls.last(),
                QString("activity:Race start time check: %1:%2:%3").arg(now + ahead).arg(now + 1000).arg(1000 - ahead));
        } else if (ahead > 0) {
            // The last number is how far the limit was passed: 1001 - 1000 = 1.
            QCOMPARE(calls.last(),
                     QString("activity:Race start time corrupted: %1:%2:1").arg(now + ahead).arg(now + 1000));
        } else {
            // Here the difference is negative: -1 for the row one millisecond too early and
            // -43200000 for the row a day behind.
            const qint64 earliest = qint64(now) - 43200000;
            QCOMPARE(calls.last(), QString("activity:Race start time corrupted: %1:%2:%3")
                                       .arg(now + ahead)
                                       .arg(earliest)
                                       .arg(qint64(now + ahead) - earliest));
        }
    }

    // The form installs one tag handler, which offers a tag to the windows until one returns true.
    // The test catches that handler and calls it as a reader would.
    void desktopTagsGoToTheWindowInFront()
    {
        std::function<void(QObject *, const QByteArray &)> installed;
        SettingsScreenHooks().SetRFIDReaderTagHandler =
            [&installed](std::function<void(QObject *, const QByteArray &)> h) { installed = h; };
        form->RegisterRFIDTagHandler();
        QVERIFY(installed);
        QString front;
        auto window = [&](const QString &name) {
            // The name is captured by value because this inner function outlives the call that
            // made it; front is captured by reference so that the loop below can change it.
            return [&, name](QObject *, const QByteArray &tag) {
                if (front != name)
                    return false;
                calls << name + ":" + QString::fromLatin1(tag);
                return true;
            };
        };
        RadioLinks.RaceScreenTag = window("race");
        RadioLinks.SavedEventsTag = window("saved");
        RadioLinks.CheckInTag = window("checkin");
        SettingsScreenHooks().SettingsScreenTag = window("settings");
        for (const QString &w : {"checkin", "members", "settings"}) {
            front = w;
            installed(nullptr, "E2001234");
        }
        // No window answers to "members", so that tag is dropped without an entry.
        QCOMPARE(calls, QStringList({"checkin:E2001234", "settings:E2001234"}));
    }

    void raceSendersWithoutHub()
    {
        // Pack races (type 1) and a hub that does not answer start locally at once.
        s_race_data race;
        // With no hub to wait for, the race runs as soon as the call returns, nothing is queued
        // and StartInProgress stays false.
        form->Part<TRaceHubExchanges>().SendRaceStart(race, 1, 0, 0);
        QVERIFY(race.racing);
        QCOMPARE(race.start_source, quint8(1));
        QVERIFY(sent().isEmpty());
        QVERIFY(!form->StartInProgress);

        s_race_data pack;
        form->Part<TRaceHubExchanges>().SendRaceStart(pack, 1, 0, 0);
        QVERIFY(pack.racing);
        QVERIFY(sentWith(MSG_RACE_START).isEmpty());

        // A stop for a slot that is not racing sends nothing.
        racing[0] = false;
        form->Part<TRaceHubExchanges>().SendRaceStop(0, 0);
        QVERIFY(sent().isEmpty());

        // Uses the race started above, so that start_source really goes from 1 back to 0.
        form->Part<TRaceHubExchanges>().ResetRace(race, 0, 0);
        QCOMPARE(race.state, quint8(RACE_STATE_IDLE));
        QCOMPARE(race.start_source, quint8(0));
        QCOMPARE(race.start_time, 0);
        QVERIFY(!race.race_header_flag);
    }
};

// The class with Q_OBJECT is declared in a .cpp, so its moc output has to be included here, after
// the class, or its meta-object code would be missing when linking.
VELMORA_TEST_MAIN(TestSharedDispatch)
#include "tst_shareddispatch.moc"

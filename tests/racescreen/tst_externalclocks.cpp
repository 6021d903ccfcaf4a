/*
 * Checks what reaches a display clock by running the forms against two simulated ends: a
 * pseudo-terminal whose bytes are read back, and a hub simulator that logs radio messages. The
 * tests set settings, race slot fields and unit flags by hand, let the event loop run so that the
 * display timer ticks, then compare the bytes or messages that came out. State carries over
 * between tests: the simulator's log keeps growing, and the clock unit entered by the radio tests
 * is used again by the text dialog test, so the order of the test functions matters.
 */
#include "PtyPair.h"
#include "TestSupport.h"
#include "UnitSimulator.h"

#include "core/Registry.h"
#include "platform/PlatformClock.h"
#include "racescreen/ClockText.h"
#include "racescreen/vlmClockInterface.h"
#include "racescreen/vlmClockInterfaceOld.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "settings/SettingsPeripherals.h"
#include "settings/vlmSettings.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>

using hubsim::UnitSimulator;

namespace {

// Runs the event loop in passes of up to 5 ms, so timers and port traffic go on while the test
// waits. Given a condition that stays false, it serves as a plain pause with events still handled,
// and the callers then ignore the result.
template <typename F> bool waitFor(F done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asked once more after the loop, so a condition met during the last pass counts even when the
    // time has run out.
    return done();
}

// Reads four bytes, lowest first: 10 27 00 00 gives 0x2710, which is 10000. The caller must make
// sure that at + 3 lies inside the array. Without the quint8 cast a byte such as F4 could be
// widened as a negative number and set all the higher bits.
quint32 u32At(const QByteArray &b, int at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(b.at(at + i))) << (8 * i);
    return v;
}

// The radio tests filter the log by this destination; the clock text is looked for under
// destination 0 instead.
constexpr qint32 ClockSerial = 1201;

} // namespace

// The external display clocks: the serial clock's frames on a pseudo-terminal
// in both protocols, and the radio clock unit's messages through the hub
// simulator, with the clock text dialog repeating until the clock answers.
class TestExternalClocks : public QObject
{
    Q_OBJECT
    UnitSimulator *sim = nullptr;
    // The test reads the clock's end of this pair, while the program opens the slave path as a
    // serial port.
    PtyPair *clockPty = nullptr;
    TTSerial *channel = nullptr;
    // The same object as the global vlmDrovoraForm, so it is deleted only once.
    TvlmDrovoraForm *form = nullptr;

    // Filters the simulator's whole log, oldest first, and drops messages it marked as not valid.
    // Nothing here empties the log, so a test that follows another must compare counts or index
    // from an earlier count, as first() may belong to a previous test.
    QList<QByteArray> payloadsOf(quint8 type, qint32 destination) const
    {
        QList<QByteArray> out;
        for (const auto &t : sim->transmits())
            if (t.message.valid && t.message.type == type && t.message.destination == destination)
                out << t.message.payload;
        return out;
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::useSystem();
        TRegForm = new TTRegForm;
        TRegForm->RFIDLayout = 1;
        sim = new UnitSimulator;
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        clockPty = new PtyPair;
        QVERIFY(clockPty->isOpen());
        // The port list has to be in the environment before the channel is opened. The simulator's
        // path comes first and the clock's second; the tests open them as ports 201 and 202.
        qputenv("VELMORA_SERIAL_PORTS", (sim->devicePath() + QLatin1Char(':') + clockPty->slavePath()).toLocal8Bit());
        channel = new TTSerial;
        InstallHubChannel(channel);
        vlmSharedRaceForm = new TvlmSharedRaceForm;
        form = new TvlmDrovoraForm;
        vlmDrovoraForm = form;
        InstallDrovoraRadioLinks();
        QVERIFY(channel->OpenPortReceiving(true, 38400, 201));
        QVERIFY(channel->PingHub());
        form->InitRaces();

        vlmClockInterfaceForm = new TvlmClockInterfaceForm;
        vlmClockInterfaceOldForm = new TvlmClockInterfaceOldForm;
        vlmSettingsForm = new TvlmSettingsForm;
        ClockTextForm = new TClockTextForm;
    }

    void cleanupTestCase()
    {
        // Stopped while the form still exists, so that no display tick runs during the teardown.
        form->DisplayClocks->StopExternalDisplay();
        channel->Close();
        delete ClockTextForm;
        delete vlmSettingsForm;
        delete vlmClockInterfaceOldForm;
        delete vlmClockInterfaceForm;
        delete form;
        vlmDrovoraForm = nullptr;
        delete vlmSharedRaceForm;
        // Uninstalled before the delete, so the installed hub channel is not left pointing at a
        // destroyed object.
        InstallHubChannel(nullptr);
        delete channel;
        delete clockPty;
        delete sim;
    }

    void frames_data()
    {
        QTest::addColumn<quint32>("ms");
        QTest::addColumn<int>("format");
        QTest::addColumn<QByteArray>("newFrame");
        QTest::addColumn<QByteArray>("oldFrame");
        const quint32 t = 3723456; // 1 h 2 min 3.456 s
        // The literals are split after \x1f because a hex escape takes in every hex digit that
        // follows, and the 0 and D of the frame would become part of it.
        QTest::newRow("h m s") << t << 0
                               << QByteArray("\x1f"
                                             "0D010203\x09")
                               << QByteArray("HD010203\x03\x04");
        // Hours are dropped here, so 1 h 2 min shows as 02, and the 456 ms are cut to 45
        // hundredths, not rounded to 46.
        QTest::newRow("m s hundredths") << t << 1
                                        << QByteArray("\x1f"
                                                      "0D020345\x09")
                                        << QByteArray("HD020345\x03\x04");
        // Two digits hold the hours, so 101 h leaves 01, followed by 00 min and 05 s.
        QTest::newRow("hours wrap at 100") << quint32(101 * 3600000u + 5000) << 0
                                           << QByteArray("\x1f"
                                                         "0D010005\x09")
                                           << QByteArray("HD010005\x03\x04");
        QTest::newRow("zero") << 0u << 1
                              << QByteArray("\x1f"
                                            "0D000000\x09")
                              << QByteArray("HD000000\x03\x04");
    }

    // Runs once for each row: the time is split into three fields by format, and the same fields
    // are then framed in both protocols, the first argument choosing the old one.
    void frames()
    {
        QFETCH(quint32, ms);
        QFETCH(int, format);
        QFETCH(QByteArray, newFrame);
        QFETCH(QByteArray, oldFrame);
        const s_clock_fields f = GetClockTimeFields(ms, format);
        QCOMPARE(MakeClockTimeFrame(false, f.field1, f.field2, f.field3), newFrame);
        QCOMPARE(MakeClockTimeFrame(true, f.field1, f.field2, f.field3), oldFrame);
        // Both frames take ten bytes: a lead byte, eight characters and an end byte in the new
        // protocol, eight characters and two end bytes in the old. The serial test relies on this
        // when it cuts the received bytes into tens.
        QCOMPARE(newFrame.size(), 10);
        QCOMPARE(oldFrame.size(), 10);
    }

    // Goes through the clock's states on one open port. Before each check the bytes already
    // received are thrown away, so that only frames sent after the change are judged. The checks
    // count from byte 0, which needs the previous take to have ended between two frames.
    void serialClockOnItsPort()
    {
        TRegForm->UsingDigitalClock = true;
        TRegForm->UseOldClock = false;
        TRegForm->ClockSerialPort = 202;
        TRegForm->ClockFormat = 0;
        TRegForm->ClockBehaviour = 0;
        // The settings above must be in place first, as they decide that the clock channel is
        // opened and that the new protocol's driver gets it.
        vlmSettingsForm->Peripherals->StartClockChannels();
        QCOMPARE(vlmClockInterfaceForm->Channel, vlmSettingsForm->Peripherals->ClockChannel);
        QVERIFY(vlmSettingsForm->Peripherals->ClockChannel->IsPortOpen());
        QVERIFY(!vlmSettingsForm->Peripherals->SpareClockChannel->IsPortOpen());

        // Before any start: zeros on every tick, ten times a second.
        clockPty->takeReceived();
        form->DisplayClocks->StartExternalDisplay();
        QVERIFY(clockPty->waitForBytes(50, 3000));
        QByteArray got = clockPty->takeReceived();
        QCOMPARE(got.left(10), QByteArray("\x1f"
                                          "0D000000\x09"));
        // The number of zero frames must equal the number of whole frames received, so a single
        // different frame among them fails the check.
        QCOMPARE(got.count("\x1f"
                           "0D000000\x09"),
                 got.size() / 10);

        // Racing for 1 h 2 min 3 s: the clock counts the race time.
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        // 3723000 ms is 1 h 2 min 3 s. Only the hours and minutes are compared below, because the
        // seconds run on while the bytes arrive.
        race.start_time = qint32(form->RaceClock()) - 3723000;
        race.racing = true;
        clockPty->takeReceived();
        QVERIFY(clockPty->waitForBytes(20, 3000));
        got = clockPty->takeReceived();
        QVERIFY2(got.startsWith("\x1f"
                                "0D0102"),
                 got.toHex().constData());

        // "Stop on winning time": the first record's wave time.
        TRegForm->ClockBehaviour = 1;
        TriggerRef first = NewTimeRecord();
        // 61230 ms is 1 min 1.23 s, shown as 00 01 01 in the h m s format. The race itself is past
        // one hour by now, so this frame can only come from the record.
        first->waveTime = 61230;
        form->Engine.TimeLists[RACE_CURRENT].append(first);
        // At ten ticks a second, 250 ms lets at least one tick pick up the new setting before the
        // old frames are thrown away.
        waitFor([] { return false; }, 250);
        clockPty->takeReceived();
        QVERIFY(clockPty->waitForBytes(20, 3000));
        QCOMPARE(clockPty->takeReceived().left(10), QByteArray("\x1f"
                                                               "0D000101\x09"));

        // Stopped: the clock holds what it showed.
        TRegForm->ClockBehaviour = 0;
        // The race is still running during the next pause, so the clock returns to the race time
        // before it is stopped.
        form->Engine.TimeLists[RACE_CURRENT].clear();
        waitFor([] { return false; }, 250);
        race.racing = false;
        waitFor([] { return false; }, 250);
        clockPty->takeReceived();
        QVERIFY(clockPty->waitForBytes(30, 3000));
        got = clockPty->takeReceived();
        // Three frames in a row must be equal. Which time is held is not checked, only that it no
        // longer moves.
        QCOMPARE(got.mid(10, 10), got.left(10));
        QCOMPARE(got.mid(20, 10), got.left(10));
        form->DisplayClocks->StopExternalDisplay();
        race.start_time = 0;

        // Brightness frames go through the driver in use.
        vlmClockInterfaceForm->SendBrightness(3);
        // One byte, three characters and the end byte make five. The whole buffer is compared, so
        // the display must have been stopped before this.
        QVERIFY(clockPty->waitForBytes(5, 2000));
        QCOMPARE(clockPty->takeReceived(), QByteArray("\x1f"
                                                      "0B3\x09"));

        // The old protocol on the same line.
        vlmClockInterfaceOldForm->Channel = vlmSettingsForm->Peripherals->ClockChannel;
        vlmClockInterfaceOldForm->SendTime(2, 3, 45);
        vlmClockInterfaceOldForm->SendBrightness(0);
        // Ten bytes of time frame and five of brightness frame.
        QVERIFY(clockPty->waitForBytes(15, 2000));
        QCOMPARE(clockPty->takeReceived(), QByteArray("HD020345\x03\x04"
                                                      "HB0\x03\x04"));
        vlmClockInterfaceOldForm->Channel = vlmSettingsForm->Peripherals->SpareClockChannel;
        // The spare channel is never opened: writing to it sends nothing.
        vlmClockInterfaceOldForm->SendTime(1, 1, 1);
        QVERIFY(!clockPty->waitForBytes(1, 300));
        // Switched off again because the radio tests below start the same display.
        TRegForm->UsingDigitalClock = false;
        vlmSettingsForm->Peripherals->ClockChannel->Close();
    }

    void radioClockUnit()
    {
        // The clock is entered twice: in the simulator, which answers for it, and in UnitTable,
        // from which the program addresses it. BuildUnitLists must run after the row is filled,
        // since ClockUnits points into the table. The reference therefore shows the flags as the
        // answers change them.
        sim->addUnit(ClockSerial, UnitSimulator::Clock, "CLOCK1201", 110);
        s_unit_data &clock = UnitTable[0];
        clock = BlankUnitRecord;
        clock.state = UNIT_STATE_CONNECTED;
        clock.type = UNIT_TYPE_CLOCK;
        clock.serial = ClockSerial;
        // Marked as synced by hand, so the start can go out without a time request.
        clock.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE | UNIT_FLAG_CLOCK_SYNCED;
        BuildUnitLists();
        QCOMPARE(ClockUnits[0], &clock);
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        race.start_time = 0;
        race.racing = false;

        // Before the start: the zero time until the clock answers once.
        form->DisplayClocks->StartExternalDisplay();
        // For a clock unit these flags record what it has answered: UNIT_FLAG_END_GATE the zero
        // time, UNIT_FLAG_ARMED the start and UNIT_FLAG_IN_RACE the finisher's line.
        QVERIFY(waitFor([&] { return (clock.flags & UNIT_FLAG_END_GATE) != 0; }));
        // Lets repeats already under way reach the log before they are counted; the second pause
        // then shows that no more follow.
        waitFor([] { return false; }, 400);
        const int zeros = int(payloadsOf(MSG_CLOCK_DISPLAY, ClockSerial).size());
        QVERIFY(zeros >= 1);
        QCOMPARE(u32At(payloadsOf(MSG_CLOCK_DISPLAY, ClockSerial).first(), 0), 0u);
        waitFor([] { return false; }, 400);
        QCOMPARE(int(payloadsOf(MSG_CLOCK_DISPLAY, ClockSerial).size()), zeros);

        // Racing: the start on the unit's own clock, repeated about every 3 s once answered.
        clock.clock_offset = 500;
        race.start_time = qint32(form->RaceClock()) - 10000;
        race.start_offset = 20;
        race.racing = true;
        QVERIFY(waitFor([&] { return (clock.flags & UNIT_FLAG_ARMED) != 0; }));
        const QList<QByteArray> starts = payloadsOf(MSG_RACE_ARMED, ClockSerial);
        QVERIFY(!starts.isEmpty());
        // The start offset is added and the unit's clock offset taken off: a start_time of
        // 10000000 goes out as 9999520.
        QCOMPARE(u32At(starts.first(), 0), quint32(race.start_time + 20 - 500));
        QVERIFY(!(clock.flags & UNIT_FLAG_END_GATE)); // the zero mark goes once started

        // A finisher's line repeats until the clock answers, and meanwhile no time goes out.
        sim->setSilent(ClockSerial, true);
        TriggerRef finisher = NewTimeRecord();
        finisher->athlete = QStringLiteral("Jo Smith");
        finisher->waveTime = 754320;
        finisher->placeOverall = 3;
        finisher->pbMark = 1;
        form->Engine.LatestPlacedFinisher = finisher;
        // Clearing the mark makes the new finisher's line count as unanswered, so it is sent.
        clock.flags &= ~UNIT_FLAG_IN_RACE;
        const int startsBefore = int(payloadsOf(MSG_RACE_ARMED, ClockSerial).size());
        QVERIFY(waitFor([&] { return payloadsOf(MSG_GUN_MIC_ACK, ClockSerial).size() >= 3; }));
        QCOMPARE(int(payloadsOf(MSG_RACE_ARMED, ClockSerial).size()), startsBefore);
        const QByteArray line = payloadsOf(MSG_GUN_MIC_ACK, ClockSerial).first();
        // The payload holds the time in bytes 0 to 3, then the lane, the place and the mark, with
        // the name from byte 9 to the end. 754320 ms is 12 min 34.32 s.
        QCOMPARE(u32At(line, 0), 754320u);
        QCOMPARE(quint8(line.at(4)), quint8(0xFF)); // lane 0 in a Pack race
        QCOMPARE(quint8(line.at(5)), quint8(3));
        QCOMPARE(quint8(line.at(6)), quint8(1));
        QCOMPARE(line.mid(9), QByteArray("Jo Smith"));
        sim->setSilent(ClockSerial, false);
        QVERIFY(waitFor([&] { return (clock.flags & UNIT_FLAG_IN_RACE) != 0; }));
        waitFor([] { return false; }, 300);
        const int lines = int(payloadsOf(MSG_GUN_MIC_ACK, ClockSerial).size());
        waitFor([] { return false; }, 400);
        QCOMPARE(int(payloadsOf(MSG_GUN_MIC_ACK, ClockSerial).size()), lines);
        form->DisplayClocks->StopExternalDisplay();
        form->Engine.LatestPlacedFinisher.reset();
    }

    // A race recovered after a restart runs on, but the clock unit's offset
    // is asked again: the first start the unit gets is on its own clock.
    void recoveredStartWaitsForTheClockOffset()
    {
        // Uses the unit the previous test added, and adds one when this test is run alone.
        UnitSimulator::Unit *unit = sim->unit(ClockSerial);
        if (!unit)
            unit = &sim->addUnit(ClockSerial, UnitSimulator::Clock, "CLOCK1201", 110);
        sim->setSilent(ClockSerial, false);
        // Half a day off the race clock, whatever the time of day.
        const qint64 halfDay = form->RaceClock() < 43200000 ? 43200000 : -43200000;
        // Zeroed first so that the next line reads the unit's clock without any offset. The sign
        // of halfDay keeps the result within one day: a race clock at 10 h puts the unit at 22 h,
        // one at 15 h puts it at 3 h.
        unit->clockOffset = 0;
        unit->clockOffset = qint64(form->RaceClock()) + halfDay - qint64(sim->unitClock(ClockSerial));
        s_unit_data &clock = UnitTable[0];
        clock = BlankUnitRecord;
        clock.state = UNIT_STATE_CONNECTED;
        clock.type = UNIT_TYPE_CLOCK;
        clock.serial = ClockSerial;
        // As the recovery leaves a unit: in its role, its offset not known.
        clock.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE;
        clock.clock_offset = 0;
        BuildUnitLists();
        QCOMPARE(ClockUnits[0], &clock);
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        race.start_time = qint32(form->RaceClock()) - 60000;
        race.start_offset = 20;
        race.racing = true;
        form->Engine.LatestPlacedFinisher.reset();
        // Starts from the previous test are still in the log, so the first one of this test stands
        // at this index.
        const int before = int(payloadsOf(MSG_RACE_ARMED, ClockSerial).size());

        form->DisplayClocks->StartExternalDisplay();
        // This tick must not send a start. One sent with the offset still 0 would be the entry
        // checked below, and would be wrong by half a day.
        form->DisplayClocks->TimerExternalDisplayTimer(); // a tick before the unit's time is known
        // The answer to this request brings the offset and the synced flag, after which a later
        // tick may send the start.
        SendTimeRequest(&clock);
        QVERIFY(waitFor([&] { return int(payloadsOf(MSG_RACE_ARMED, ClockSerial).size()) > before; }));
        form->DisplayClocks->StopExternalDisplay();
        QVERIFY(clock.flags & UNIT_FLAG_CLOCK_SYNCED);
        const quint32 first = u32At(payloadsOf(MSG_RACE_ARMED, ClockSerial).at(before), 0);
        // The start on the unit's clock: the race's start moved by the half day.
        const qint64 expected = qint64(race.start_time) + 20 + halfDay;
        // One second leaves room for the error in measuring the offset, yet is far below the
        // 43200000 ms that an unapplied offset would cause.
        QVERIFY2(qAbs(qint64(first) - expected) < 1000,
                 qPrintable(QStringLiteral("%1 where %2 was expected").arg(first).arg(expected)));
        race.racing = false;
        race.start_time = 0;
    }

    // Needs the clock unit that a radio test above left in ClockUnits, and fails at the first
    // check without it.
    void clockTextRepeatsUntilAnswered()
    {
        QVERIFY(ClockUnits[0]);
        sim->setSilent(ClockSerial, true);
        ClockTextForm->show();
        ClockTextForm->Edit->setText(QStringLiteral("Hello!"));
        // The cursor stands on the seventh cell; the '!' shows as a blank.
        QCOMPARE(ClockTextForm->CursorPosition, 6);
        QCOMPARE(CleanClockText(ClockTextForm->Edit->text()), QStringLiteral("Hello ").leftJustified(32));
        ClockTextForm->ButtonSendClick();
        QVERIFY(ClockTextForm->ButtonSend->isHidden());
        // Three messages while the unit is silent show that the text is repeated, and the dialog
        // must stay open meanwhile.
        QVERIFY(waitFor([&] { return payloadsOf(MSG_CLOCK_TEXT, 0).size() >= 3; }));
        QCOMPARE(payloadsOf(MSG_CLOCK_TEXT, 0).first(), QByteArray("Hello ").leftJustified(32, ' '));
        QVERIFY(ClockTextForm->isVisible());
        sim->setSilent(ClockSerial, false);
        // Once the unit answers, the dialog closes by itself, the unit is marked with
        // UNIT_FLAG_RACE_SYNCED and the repeat timer stops.
        QVERIFY(waitFor([&] { return !ClockTextForm->isVisible(); }));
        QVERIFY(ClockUnits[0]->flags & UNIT_FLAG_RACE_SYNCED);
        QVERIFY(!ClockTextForm->TimerSend->isActive());
    }

    void clockTextCleaning_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty") << QString() << QString(32, QLatin1Char(' '));
        QTest::newRow("lower case kept") << QStringLiteral("abc:1.5*") << QStringLiteral("abc:1.5*").leftJustified(32);
        QTest::newRow("20 characters") << QStringLiteral("ABCDEFGHIJKLMNOPQRST")
                                       << QStringLiteral("ABCDEFGHIJKLMNOPQRST").leftJustified(32);
        QTest::newRow("cut at 32") << QString(40, QLatin1Char('x')) << QString(32, QLatin1Char('x'));
        // Each character the clock cannot show becomes one blank, so the cells after it keep their
        // places.
        QTest::newRow("others blank") << QStringLiteral("é-€ #") << QString(32, QLatin1Char(' '));
    }

    void clockTextCleaning()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QCOMPARE(CleanClockText(typed), shown);
        // Counted in bytes, so characters such as é or €, which take several bytes in UTF-8, must
        // not lengthen the payload.
        QCOMPARE(ClockTextPayload(typed).size(), 32);
    }
};

// Q_OBJECT is used in a source file here, so the moc output has to be included after the class.
VELMORA_TEST_MAIN(TestExternalClocks)
#include "tst_externalclocks.moc"

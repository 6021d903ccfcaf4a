/*
 * Runs the race screen on a test clock and checks how its two race slots, current and next, move
 * through their states. A test usually puts a slot into a state directly, calls UpdateRaceStatus,
 * a timer handler or a button, and then compares the slots, the captured radio messages and the
 * text of the log and statistics files. Units are entries placed in the shared unit table. Time is
 * moved with advance(), so limits can be checked to the millisecond and timer handlers are called
 * by hand. The form is new for each test, but the channel, log, settings and role lists are
 * shared, so init() clears what an earlier test left in them.
 */
#include "TestSupport.h"
#include "RadioLinkStandIns.h"

#include "../radio/RadioTestBench.h"

#include "core/Appversion.h"
#include "core/SystemTimer.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/vlmDrovora.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioSendQueue.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitRequests.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "web/vlmStatistics.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>

using namespace RadioTestBench;

// The race lifecycle of the race screen on the test clock: state steps, arming
// and start messages from start devices, the soft buttons and shortcuts.
class TestRaceLifecycle : public QObject
{
    Q_OBJECT

    TvlmSharedRaceForm *shared = nullptr;
    // Built by init() and deleted by cleanup(). The global vlmDrovoraForm points to the same
    // object, so a test that replaces the form, as startUpNeverReusesASavedRaceNumber does, has to
    // set both.
    TvlmDrovoraForm *form = nullptr;

    // Looks the slot up in the present form at each call. After a save or a delete has moved the
    // races up, the same call gives the race that was next before, so tests copy the id before the
    // step and compare afterwards.
    s_race_data &current() { return form->Engine.RaceSlots[RACE_CURRENT]; }
    s_race_data &next() { return form->Engine.RaceSlots[RACE_NEXT]; }
    // The clock is unsigned while start_time is signed. Differences are taken as quint32 and then
    // cast to qint32, so a start given ahead of the clock comes out as a small negative number and
    // not as a huge positive one.
    quint32 clock() const { return TvlmSharedRaceForm::GetMSecClock(); }

    // Time that passes: the test clock and the race clock move together.
    static void advance(qint64 ms) { PlatformClock::advance(ms); }

    // A file that cannot be opened gives the same empty string as an empty file, so tests may ask
    // for the text before anything has been written.
    static QString fileText(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
    }
    static QString logText()
    {
        // Lines the logger still holds have to reach the file first, or a check for the newest
        // entry would miss it.
        vlmLog->Flush();
        return fileText(TvlmLog::LogFileName());
    }
    // The name is made from the test clock in the same way as in init(), where the old file is
    // removed, so a test reads what was written since its own start.
    static QString statsText() { return fileText(vlmStats->GetStatisticsFileName(PlatformClock::now())); }

    // A start device in start-device role `role` (0 or 1), clock synchronised.
    s_unit_data &startDevice(int role, qint32 serial, quint16 version = 118)
    {
        // Places 10 and 11 of the unit table are used because the tests put their gates and
        // triggers at places 0 to 8; a start device there would overwrite one of them.
        s_unit_data &u = putUnit(10 + role, UNIT_TYPE_START_DEVICE, serial);
        u.flags |= UNIT_FLAG_CLOCK_SYNCED;
        // With 118, the default, the program leaves the armed flag to the device's own report.
        // With 117 it sets the flag itself when it confirms a running race, as
        // racingConfirmationByFirmware shows.
        u.version = version;
        // The role list holds a pointer into the unit table, so a later change to the returned
        // reference is seen by the engine at once, without building the lists again.
        StartDeviceUnits[size_t(role)] = &u;
        return u;
    }

    // Puts a slot straight into the running state without the start path, so nothing is logged,
    // counted or sent. With the clock at 50000 and 20000 elapsed, start_time becomes 30000.
    // start_source and start_offset keep their values, and Engine.RaceRunning and the display
    // follow with the next UpdateRaceStatus, which is why many tests call it right afterwards.
    void run(int slot, qint32 elapsed, const QString &type = QStringLiteral("m"))
    {
        s_race_data &race = form->Engine.RaceSlots[size_t(slot)];
        race.state = RACE_STATE_IN_PROGRESS;
        race.racing = true;
        race.start_time = qint32(clock() - quint32(elapsed));
        race.start_registered = race.start_time;
        race.start_type = type;
    }

    // The payload bytes of every Start Trigger Received sent.
    QByteArray answers() const
    {
        // The payloads are joined in the order they were captured, so one comparison covers
        // number, order and content. Byte 0 answers for current, 1 for next and 3 for a race on
        // hold; an empty result means that no answer was sent.
        QByteArray out;
        for (const SentMessage &s : sentWith(MSG_START_TRIGGER_RECEIVED))
            out += s.payload();
        return out;
    }

    // The id is 27 bytes long. The first 8 name the race, as in "Race-999", the first 19 include
    // the date, as in "Race-999 - 01-01-20", and the last 8 are the hour and minute, as in " -
    // 23-59". Tests cut it at 8 or 19 depending on which part counts.
    static QByteArray raceId(const s_race_data &race) { return RaceIdText(race); }

  private slots:
    void initTestCase()
    {
        // The date is fixed before any object is created, so whatever the objects take from the
        // clock while they are built, and the file names and race ids made from it later, belong
        // to test time.
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmStats = new TvlmStats();
        vlmSettingsForm = new TvlmSettingsForm();
        shared = new TvlmSharedRaceForm();
        vlmSharedRaceForm = shared;
        // The race clock is the hub channel's millisecond clock; no port is opened.
        TSerial = new TTSerial();
        il = new Til;
        vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm();
    }

    void init()
    {
        reset();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        // The flush comes before the removal. Lines still held from the previous test would
        // otherwise be written into this test's new log and upset the checks that count entries.
        vlmLog->Flush();
        QFile::remove(TvlmLog::LogFileName());
        QFile::remove(vlmStats->GetStatisticsFileName(PlatformClock::now()));
        // These lists outlive the form and point into the shared unit table. A device left over
        // from the previous test could hold this test's races back or be sent messages the test
        // does not expect.
        StartDeviceUnits.fill(nullptr);
        LaneGateUnits.fill(nullptr);
        TriggerUnits.fill(nullptr);
        ClockUnits.fill(nullptr);
        // Race type 1 leaves setup without lane gates, so a test needs no units to get its races
        // going. Tests about lanes switch to type 0 and set StartLane and NumberOfLanes
        // themselves.
        TRegForm->RFIDLayout = 1;
        TRegForm->NGNumberOfLanes = 8;
        TRegForm->StartIgnorePeriod = 0;
        form = new TvlmDrovoraForm();
        // Set before InitRaces, so that code reaching the form through the global finds the new
        // one and not the form deleted after the previous test.
        vlmDrovoraForm = form;
        form->InitRaces();
        form->ShowRaceGrid();
        form->show();
        // Showing starts a unit clock synchronisation, during which lane
        // triggers are not taken; these units never answer one, so it is ended here.
        form->Units->SyncTimer->stop();
        form->Engine.UnitSyncActive = false;
    }

    void cleanup()
    {
        // Qt Test calls init() and cleanup() around each data row, also when a check has failed,
        // so the rows of a table do not see each other's races or records.
        delete form;
        form = nullptr;
    }

    // ---- State steps ---------------------------------------------------------

    void stepTransitions_data()
    {
        QTest::addColumn<int>("raceType");
        QTest::addColumn<int>("gates");      // 0 none, 1 lanes 1..8 synchronised, 2 lane 3 unsynchronised
        QTest::addColumn<int>("checkpoint"); // 0 none in use, 1 synchronised, 2 not synchronised
        // States are written as numbers: 0 setup, 1 idle, 2 armed, 3 start, 4 in progress, 5
        // finished, 6 save and 7 delete. The same numbers are used in the other tables below.
        QTest::addColumn<int>("currentFrom");
        QTest::addColumn<bool>("currentRacing");
        QTest::addColumn<int>("nextFrom");
        QTest::addColumn<int>("currentTo");
        QTest::addColumn<int>("nextTo");
        QTest::addColumn<bool>("running");

        QTest::newRow("pack, no gates needed") << 1 << 0 << 0 << 0 << false << 0 << 1 << 1 << false;
        QTest::newRow("pack, unsynchronised gate does not hold") << 1 << 2 << 0 << 0 << false << 0 << 1 << 1 << false;
        QTest::newRow("sprints, missing gates hold setup") << 0 << 0 << 0 << 0 << false << 0 << 0 << 0 << false;
        // The gates are the same as in the pack row with one unsynchronised gate; only the race
        // type differs. In sprints a single lane without a synchronised clock keeps both slots in
        // setup.
        QTest::newRow("sprints, unsynchronised gate holds setup") << 0 << 2 << 0 << 0 << false << 0 << 0 << 0 << false;
        QTest::newRow("sprints, every lane synchronised") << 0 << 1 << 0 << 0 << false << 0 << 1 << 1 << false;
        // Both slots start at idle, but next may arm only while current is running or over.
        // Current is merely armed after this step, so next stays at 1.
        QTest::newRow("idle arms, next waits for current") << 1 << 0 << 0 << 1 << false << 1 << 2 << 1 << false;
        QTest::newRow("idle waits for checkpoint sync") << 1 << 0 << 2 << 1 << false << 1 << 1 << 1 << false;
        QTest::newRow("synchronised checkpoint lets it arm") << 1 << 0 << 1 << 1 << false << 1 << 2 << 1 << false;
        // Losing the checkpoint's synchronisation takes an armed race back one state, to idle and
        // not to setup. Both slots fall back in the same step.
        QTest::newRow("armed falls back without checkpoint sync") << 1 << 0 << 2 << 2 << false << 2 << 1 << 1 << false;
        QTest::newRow("next arms while current runs") << 1 << 0 << 0 << 4 << true << 1 << 4 << 2 << true;
        // The finished race still has its racing flag set at the start of this row. The state step
        // has to clear it, since the flag may be set only in states 3 and 4.
        QTest::newRow("next arms once current is over") << 1 << 0 << 0 << 5 << true << 1 << 5 << 2 << false;
        // One state step handles both slots: current goes from 3 to 4 while next independently
        // leaves setup for idle.
        QTest::newRow("start becomes in progress") << 1 << 0 << 0 << 3 << true << 0 << 4 << 1 << true;
        QTest::newRow("save and delete count as over") << 1 << 0 << 0 << 6 << true << 7 << 6 << 7 << false;
    }
    void stepTransitions()
    {
        QFETCH(int, raceType);
        QFETCH(int, gates);
        QFETCH(int, checkpoint);
        QFETCH(int, currentFrom);
        QFETCH(bool, currentRacing);
        QFETCH(int, nextFrom);
        QFETCH(int, currentTo);
        QFETCH(int, nextTo);
        QFETCH(bool, running);

        TRegForm->RFIDLayout = raceType;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 8;
        // With gates at 0 the loop does not run at all and no unit is placed. Otherwise the table
        // place, the lane number and the index in LaneGateUnits are the same value, and entry 0 is
        // filled too although the lanes in use begin at 1.
        for (int lane = 0; gates && lane <= 8; ++lane) {
            s_unit_data &g = putUnit(lane, UNIT_TYPE_GATE, 100 + lane, quint8(lane));
            g.flags |= UNIT_FLAG_IN_RACE;
            if (!(gates == 2 && lane == 3))
                g.flags |= UNIT_FLAG_CLOCK_SYNCED;
            LaneGateUnits[size_t(lane)] = &g;
        }
        // One checkpoint is enough to hold arming back. in_use decides whether it counts at all,
        // and time_synced whether it lets the race arm.
        form->Engine.Checkpoints[4].in_use = checkpoint != 0;
        form->Engine.Checkpoints[4].time_synced = checkpoint == 1;
        current().state = quint8(currentFrom);
        current().racing = currentRacing;
        next().state = quint8(nextFrom);

        // Called exactly once, because each row describes a single step. A pack race in setup
        // reaches idle here and would need a further call to become armed.
        form->UpdateRaceStatus();

        QCOMPARE(int(current().state), currentTo);
        QCOMPARE(int(next().state), nextTo);
        QCOMPARE(form->Engine.RaceRunning, running);
        QCOMPARE(current().racing, currentTo == 3 || currentTo == 4);
        QCOMPARE(form->Engine.DisplayTimerOn, running);
        QCOMPARE(form->Lifecycle->TimerDisplay->isActive(), running);
        // The two groups of boxes are freed at different moments. At state 5 the race no longer
        // runs, so the checkpoint boxes are enabled again, while the lane boxes stay locked until
        // the slot is back at armed or below.
        QCOMPARE(form->Engine.CheckpointBoxesEnabled, !running);
        QCOMPARE(form->Engine.LaneBoxesEnabled, currentTo <= 2);
        QCOMPARE(form->Engine.SetupButtonShown, currentTo < 3);
    }

    void startIgnorePeriod()
    {
        TRegForm->StartIgnorePeriod = 10;
        run(RACE_CURRENT, 0);
        const qint32 start = current().start_time;
        // The setting is in seconds and the period includes its last millisecond: a value of 10
        // gives 10000 ms, and at exactly 10000 the lane units are still ignored.
        advance(10000);
        QCOMPARE(qint32(clock()) - start, 10000);
        form->UpdateRaceStatus();
        QVERIFY(form->Engine.IgnoreLaneUnits);
        QCOMPARE(form->Engine.IgnorePicture, 1);

        // Held Ignore picture keeps the period going.
        form->Engine.IgnorePressed = true;
        // At 10001 ms the period is over by time, so from here only the pressed picture can keep
        // the lanes ignored. Letting go without moving the clock then ends the period at the next
        // state step.
        advance(1);
        form->UpdateRaceStatus();
        QVERIFY(form->Engine.IgnoreLaneUnits);

        form->Engine.IgnorePressed = false;
        form->UpdateRaceStatus();
        QVERIFY(!form->Engine.IgnoreLaneUnits);
        QCOMPARE(form->Engine.IgnorePicture, 0);
    }

    void displayClock_data()
    {
        QTest::addColumn<qint32>("elapsed");
        QTest::addColumn<qint32>("offset");
        QTest::addColumn<QString>("text");
        // The expected shades fit a pulse that rises from 0 to 255 during an even second and falls
        // during an odd one. At 2500 ms, 500 * 255 / 1000 gives 127; at 3500 ms, 255 - 127 gives
        // 128; and at 60300 ms, 300 * 255 / 1000 gives 76.
        QTest::addColumn<int>("shade");
        QTest::newRow("even second") << 2500 << 0 << QStringLiteral("00:00:02.5") << 127;
        QTest::newRow("odd second") << 3500 << 0 << QStringLiteral("00:00:03.5") << 128;
        // The shown time is the elapsed time less the offset, 65300 - 5000 = 60300 ms, and the
        // shade follows this shown time as well. In the next row 100 - 600 is negative, and both
        // text and shade stop at zero.
        QTest::newRow("start offset subtracted") << 65300 << 5000 << QStringLiteral("00:01:00.3") << 76;
        QTest::newRow("start given ahead shows zero") << 100 << 600 << QStringLiteral("00:00:00.0") << 0;
    }
    void displayClock()
    {
        QFETCH(qint32, elapsed);
        QFETCH(qint32, offset);
        QFETCH(QString, text);
        QFETCH(int, shade);
        run(RACE_CURRENT, elapsed);
        current().start_offset = offset;
        form->UpdateRaceStatus();
        form->Lifecycle->TimerDisplayTimer();
        QCOMPARE(form->Lifecycle->RaceClockTexts[0], text);
        QCOMPARE(form->Lifecycle->RaceClockShades[0], shade);
        QCOMPARE(form->Lifecycle->RaceClockTexts[1], QStringLiteral("00:00:00.0"));
    }

    // A race that stops leaves its clock white, not at a shade of its pulse.
    void stoppedRaceClockLosesItsPulse()
    {
        // At 2500 ms the pulse is halfway, at 127. A time at the very top of the pulse would show
        // 255 while running too, and the test could not tell a stopped clock from a running one.
        run(RACE_CURRENT, 2500);
        form->UpdateRaceStatus();
        form->Lifecycle->TimerDisplayTimer();
        QVERIFY(form->Lifecycle->RaceClockShades[0] < 255);
        current().state = RACE_STATE_FINISHED;
        form->UpdateRaceStatus();
        QCOMPARE(form->Lifecycle->RaceClockShades[0], 255);
    }

    void unitRaceTimeCorrectsTheStart()
    {
        run(RACE_CURRENT, 20000);
        const qint32 start = current().start_time;
        form->UpdateRaceStatus();
        // The unit says the race is 19.7 s old: the start moves 300 ms later.
        form->SetRaceClockOffset(RACE_CURRENT, 19700, form->RaceClock());
        // The correction is only noted at first: 19700 - 20000 = -300. The next display tick takes
        // it off start_time, which moves the start 300 ms later, and sets it back to 0 so that it
        // is not applied again.
        QCOMPARE(current().clock_correction, -300);
        form->Lifecycle->TimerDisplayTimer();
        QCOMPARE(current().start_time, start + 300);
        QCOMPARE(current().clock_correction, 0);
        // With the correction used up, this tick leaves the start where it is, and the clock shows
        // 20000 - 300 = 19700 ms.
        form->Lifecycle->TimerDisplayTimer();
        QCOMPARE(form->Lifecycle->RaceClockTexts[0], QStringLiteral("00:00:19.7"));
    }

    void unitsReadyRequests()
    {
        TRegForm->RFIDLayout = 3;
        // A unit that was claimed but has not answered yet holds everything.
        s_unit_data &waiting = putUnit(5, UNIT_TYPE_GATE, 55);
        waiting.state = UNIT_STATE_WAITING;
        // AreUnitsReady does more than answer: for a claimed unit it also sends the claim again
        // and sets claim_countdown to 3. Until that has run down, further calls still return false
        // but send nothing, which is what the second call checks.
        QVERIFY(!form->Engine.AreUnitsReady());
        QCOMPARE(sentWith(MSG_YOU_ARE_MINE).size(), 1);
        QCOMPARE(waiting.claim_countdown, qint16(3));
        QVERIFY(!form->Engine.AreUnitsReady());
        QCOMPARE(sentWith(MSG_YOU_ARE_MINE).size(), 1);
        waiting.state = UNIT_STATE_CONNECTED;

        // An unsynchronised start device that never answered is asked.
        s_unit_data &device = startDevice(0, 61);
        device.flags &= ~UNIT_FLAG_CLOCK_SYNCED;
        device.state = UNIT_STATE_NOT_CONNECTED;
        QVERIFY(!form->Engine.AreUnitsReady());
        QCOMPARE(sentWith(MSG_ARE_YOU_THERE).size(), 1);
        QCOMPARE(sentWith(MSG_ARE_YOU_THERE)[0].msg.destination, 61);
        // A lost one does not hold the race.
        device.state = UNIT_STATE_LOST;
        // A device that has not answered yet holds the race and is asked whether it is there,
        // while one already given up as lost is passed over, so a broken device cannot block the
        // start for good.
        QVERIFY(form->Engine.AreUnitsReady());
        device.state = UNIT_STATE_CONNECTED;
        // Once connected again the device counts again, and its clock is still not synchronised,
        // so it holds the race until the flag is set.
        QVERIFY(!form->Engine.AreUnitsReady());

        // A synchronised gate that left the race asks for a unit sync.
        device.flags |= UNIT_FLAG_CLOCK_SYNCED;
        s_unit_data &gate = putUnit(6, UNIT_TYPE_GATE, 66, 2);
        gate.flags |= UNIT_FLAG_CLOCK_SYNCED;
        LaneGateUnits[2] = &gate;
        // Unlike the units before it, this gate does not make the answer false. The call returns
        // true and starts the synchronisation as a side effect, leaving the gate with a
        // race_countdown of 3.
        QVERIFY(form->Engine.AreUnitsReady());
        QVERIFY(form->Engine.UnitSyncAsked);
        QVERIFY(form->Engine.UnitSyncActive && form->Units->SyncTimer->isActive());
        form->Units->SyncTimer->stop();
        QCOMPARE(gate.race_countdown, qint16(3));
    }

    void enterRaceTimer()
    {
        s_unit_data &gate = putUnit(0, UNIT_TYPE_GATE, 70, 1);
        LaneGateUnits[1] = &gate;
        s_unit_data &inTrigger = putUnit(1, UNIT_TYPE_TRIGGER, 71);
        inTrigger.flags |= UNIT_FLAG_IN_RACE;
        s_unit_data &outTrigger = putUnit(2, UNIT_TYPE_TRIGGER, 72);
        TriggerUnits[0] = &inTrigger;
        TriggerUnits[1] = &outTrigger;

        // No race: the gate is put into the race, a trigger in the race is taken out.
        form->Lifecycle->TimerEnterRaceTimer();
        QCOMPARE(sentWith(MSG_RACE_START).size(), 1);
        QCOMPARE(sentWith(MSG_RACE_START)[0].msg.destination, 70);
        // Gates and trigger units are put into a race with the same message but different
        // payloads: a gate gets 4 bytes and a trigger unit none, as the end of this test shows.
        QCOMPARE(sentWith(MSG_RACE_START)[0].payload().size(), 4);
        QCOMPARE(sentWith(MSG_RACE_STOP).size(), 1);
        QCOMPARE(sentWith(MSG_RACE_STOP)[0].msg.destination, 71);
        QCOMPARE(inTrigger.sleep_countdown, qint16(2));

        // A race runs: the trigger outside it is put in once its countdown ran out.
        sent().clear();
        run(RACE_CURRENT, 1000);
        form->Lifecycle->TimerEnterRaceTimer();
        // A start for gate 70 would be in order here, so an empty list is not demanded. The check
        // is about trigger 72, whose race_countdown is set to 0 only afterwards.
        QVERIFY(sentWith(MSG_RACE_START).isEmpty() || sentWith(MSG_RACE_START)[0].msg.destination != 72);
        outTrigger.race_countdown = 0;
        form->Lifecycle->TimerEnterRaceTimer();
        QCOMPARE(sentWith(MSG_RACE_START).last().msg.destination, 72);
        QCOMPARE(sentWith(MSG_RACE_START).last().payload().size(), 0);
    }

    // ---- Arming ----------------------------------------------------------------

    void armCurrentPayload()
    {
        s_unit_data &device = startDevice(0, 81);
        // Set back to idle so that the single state step below both moves the slot to armed and
        // sends the arm message.
        current().state = RACE_STATE_IDLE;
        form->UpdateRaceStatus();
        const QList<SentMessage> arms = sentWith(MSG_RACE_ARM);
        QCOMPARE(arms.size(), 1);
        QCOMPARE(arms[0].msg.destination, 81);
        // The message is 31 bytes: byte 0 is the slot, 0 for current and 1 for next, bytes 1 to 19
        // are the first 19 characters of the race id, and the other 11 stay zero. The hour and
        // minute are left out of the message, while the log line shows all 27 characters.
        QByteArray expected(31, '\0');
        expected[0] = 0;
        expected.replace(1, 19, raceId(current()).left(19));
        QCOMPARE(arms[0].payload(), expected);
        QCOMPARE(raceId(current()).size(), 27);
        QVERIFY(logText().contains(QStringLiteral("Arming current race: ") + QString::fromLatin1(raceId(current()))));
        QCOMPARE(device.race_countdown, qint16(3));

        // The countdown holds the next arm back.
        form->UpdateRaceStatus();
        QCOMPARE(sentWith(MSG_RACE_ARM).size(), 1);
        // The countdown is cleared by hand. At 0 the next state step sends the arm message again
        // although the slot was armed already, so arming is repeated and not tied to the change of
        // state.
        device.race_countdown = 0;
        form->UpdateRaceStatus();
        QCOMPARE(sentWith(MSG_RACE_ARM).size(), 2);
    }

    void armNextNeedsFiveSeconds()
    {
        TRegForm->SimultaneousRaces = true;
        startDevice(0, 82);
        // More than five seconds must have passed since current started. At exactly 5000 ms
        // nothing goes out; one millisecond later the arm message for next is sent.
        run(RACE_CURRENT, 5000);
        next().state = RACE_STATE_ARMED;
        form->Engine.ArmGun(RACE_NEXT, false, false);
        QVERIFY(sentWith(MSG_RACE_ARM).isEmpty());
        advance(1);
        form->Engine.ArmGun(RACE_NEXT, false, false);
        QCOMPARE(sentWith(MSG_RACE_ARM).size(), 1);
        QCOMPARE(sentWith(MSG_RACE_ARM)[0].payload().at(0), char(1));
        QCOMPARE(sentWith(MSG_RACE_ARM)[0].payload().mid(1, 19), raceId(next()).left(19));
    }

    void racingConfirmationByFirmware_data()
    {
        QTest::addColumn<int>("version");
        // Both versions get the same confirmation, a single 0 byte for the running current race.
        // They differ only in who sets the armed flag: for 117 the program does it when sending,
        // for 118 the flag stays clear here.
        QTest::addColumn<bool>("markedArmed");
        QTest::newRow("117 is marked here") << 117 << true;
        QTest::newRow("118 reports itself") << 118 << false;
    }
    void racingConfirmationByFirmware()
    {
        QFETCH(int, version);
        QFETCH(bool, markedArmed);
        s_unit_data &device = startDevice(0, 83, quint16(version));
        run(RACE_CURRENT, 1000);
        form->UpdateRaceStatus();
        QCOMPARE(answers(), QByteArray(1, '\0'));
        QCOMPARE(bool(device.flags & UNIT_FLAG_ARMED), markedArmed);
    }

    void raceOnHold()
    {
        s_unit_data &device = startDevice(0, 84);
        // On hold, the device gets answer 3 in place of an arm message, even though arming is
        // called for directly. Its race_countdown is set to 3 just as after a normal arm.
        form->Engine.RaceOnHold = true;
        form->Engine.ArmGun(RACE_CURRENT, true, true);
        QVERIFY(sentWith(MSG_RACE_ARM).isEmpty());
        QCOMPARE(answers(), QByteArray(1, '\3'));
        QCOMPARE(device.race_countdown, qint16(3));
    }

    void triggerTone_data()
    {
        QTest::addColumn<bool>("toneSetting");
        QTest::addColumn<bool>("racing");
        // What the device's tone is set to is kept in two flag bits: both set means on, only
        // UNIT_FLAG_SHORT_RANGE means off, and neither means not known. The tone is wanted when
        // the setting is on and a race runs, and a message goes out only if the known state
        // differs or is missing. That is why the last row sends 0 with no bits set.
        QTest::addColumn<quint32>("toneBits");
        QTest::addColumn<int>("sent"); // -1 none
        QTest::newRow("race runs, tone wanted") << true << true << 0u << 1;
        QTest::newRow("race runs, tone already on")
            << true << true << (UNIT_FLAG_END_GATE | UNIT_FLAG_SHORT_RANGE) << -1;
        QTest::newRow("no race, tone switched off")
            << true << false << (UNIT_FLAG_END_GATE | UNIT_FLAG_SHORT_RANGE) << 0;
        QTest::newRow("no race, tone already off") << true << false << UNIT_FLAG_SHORT_RANGE << -1;
        QTest::newRow("setting off while racing") << false << true << 0u << 0;
    }
    void triggerTone()
    {
        QFETCH(bool, toneSetting);
        QFETCH(bool, racing);
        QFETCH(quint32, toneBits);
        QFETCH(int, sent);
        TRegForm->TriggerTone = toneSetting;
        s_unit_data &device = startDevice(0, 85);
        device.flags |= toneBits;
        // Written directly, because a state step would work the value out again from the two
        // slots, and no slot is running in this test.
        form->Engine.RaceRunning = racing;
        form->Engine.ArmGun(RACE_NEXT, false, false);
        const QList<SentMessage> tones = sentWith(MSG_SET_TRIGGER_TONE);
        if (sent < 0) {
            QVERIFY(tones.isEmpty());
        } else {
            QCOMPARE(tones.size(), 1);
            QCOMPARE(tones[0].payload(), QByteArray(1, char(sent)));
            QCOMPARE(device.settle_countdown, qint16(1));
            QCOMPARE(device.sleep_countdown, qint16(3));
        }
    }

    // ---- Start messages ------------------------------------------------------------

    void raceStartCheck_data()
    {
        QTest::addColumn<QByteArray>("received"); // "CUR", "NEXT" or a literal id
        QTest::addColumn<int>("device");          // start-device role 1 or 2
        // The sender's offset is the race clock less 10000, so 5000 means a start 5 s ago and
        // 50000 one that lies 40 s ahead, which is refused. Zero is refused for itself, before its
        // place on the race clock matters.
        QTest::addColumn<quint32>("unitTime");
        // Tells which race the device may mean. For an unknown id, 3 brings an answer for both
        // races and 1 an answer for next only. The log shows the number in square brackets.
        QTest::addColumn<int>("selector");
        QTest::addColumn<bool>("simultaneous");
        QTest::addColumn<bool>("currentRunsByDevice1");
        QTest::addColumn<QByteArray>("answers");
        QTest::addColumn<int>("currentState");
        QTest::addColumn<int>("nextState");
        QTest::addColumn<QString>("logged");

        QTest::newRow("current's id starts current") << QByteArray("CUR") << 1 << 5000u << 3 << false << false
                                                     << QByteArray(1, '\0') << 3 << 1 << QStringLiteral("Race Started");
        // Only the first 19 characters of the id decide. They match here, so the different " -
        // 23-59" at the end does not stop the start.
        QTest::newRow("hour and minute do not matter")
            << QByteArray("CUR-OTHER-TIME") << 1 << 5000u << 3 << false << false << QByteArray(1, '\0') << 3 << 1
            << QStringLiteral("Race Started");
        // A refused start is still answered with the race's byte. Current stays armed, so a
        // correct start can follow.
        QTest::newRow("unit time zero") << QByteArray("CUR") << 1 << 0u << 3 << false << false << QByteArray(1, '\0')
                                        << 2 << 1 << QStringLiteral("Could not start race (unit time incorrect)");
        QTest::newRow("start ahead of the clock")
            << QByteArray("CUR") << 1 << 50000u << 3 << false << false << QByteArray(1, '\0') << 2 << 1
            << QStringLiteral("Race not started");
        QTest::newRow("unknown id, either race")
            << QByteArray("Race-999 - 01-01-20") << 1 << 5000u << 3 << false << false << QByteArray("\0\1", 2) << 2 << 1
            << QStringLiteral("Race not started: [3] Race-999 - 01-01-20");
        QTest::newRow("unknown id, next selected")
            << QByteArray("Race-999") << 2 << 5000u << 1 << false << false << QByteArray(1, '\1') << 2 << 1
            << QStringLiteral("Race not started: [1] Race-999            (Race-999)");
        // Device 2 names current, but device 1 has already started that race. With simultaneous
        // races the start goes on to next, so there are two answers, for current and then for
        // next, and next moves to 3.
        QTest::newRow("second device starts next")
            << QByteArray("CUR") << 2 << 5000u << 3 << true << true << QByteArray("\0\1", 2) << 4 << 3
            << QStringLiteral("Could not start race (attempting to start next)");
        // The same id from device 1, which started the running race itself, must not start next.
        // Only current is answered and next stays armed.
        QTest::newRow("same device cannot restart")
            << QByteArray("CUR") << 1 << 5000u << 3 << true << true << QByteArray(1, '\0') << 4 << 2
            << QStringLiteral("Could not start race");
        QTest::newRow("next's id while current runs")
            << QByteArray("NEXT") << 2 << 5000u << 3 << true << true << QByteArray(1, '\1') << 4 << 3
            << QStringLiteral("Race Started");
    }
    void raceStartCheck()
    {
        QFETCH(QByteArray, received);
        QFETCH(int, device);
        QFETCH(quint32, unitTime);
        QFETCH(int, selector);
        QFETCH(bool, simultaneous);
        QFETCH(bool, currentRunsByDevice1);
        QFETCH(QByteArray, answers);
        QFETCH(int, currentState);
        QFETCH(int, nextState);
        QFETCH(QString, logged);

        TRegForm->SimultaneousRaces = simultaneous;
        s_unit_data &d1 = startDevice(0, 91);
        s_unit_data &d2 = startDevice(1, 92);
        s_unit_data &sender = device == 1 ? d1 : d2;
        // The unit's clock runs 10 s behind the race clock.
        sender.clock_offset = qint32(clock()) - 10000;
        // RaceStartCheck has to take this flag off again, also when it refuses the start, as the
        // rows with a wrong unit time show.
        sender.flags |= UNIT_FLAG_ARMED;
        current().state = RACE_STATE_ARMED;
        next().state = RACE_STATE_IDLE;
        if (currentRunsByDevice1) {
            run(RACE_CURRENT, 2000, QStringLiteral("e"));
            // Source 2 is the first start device and 3 the second. This value lets the engine tell
            // a repeated start of the same device from a start by the other one.
            current().start_source = 2;
            next().state = RACE_STATE_ARMED;
        }
        QByteArray id = received;
        if (received == "CUR")
            id = raceId(current());
        else if (received == "NEXT")
            id = raceId(next());
        else if (received == "CUR-OTHER-TIME")
            id = raceId(current()).left(19) + " - 23-59";
        // In the radio message the id takes a field of 30 bytes filled up with zeros, so a full id
        // gets 3 of them and "Race-999" gets 22. The comparison has to cope with this padding.
        id.append(QByteArray(30 - id.size(), '\0'));
        sent().clear();

        // The result is true in each row, also where no race starts, so it cannot be used to tell
        // whether one did; the slot states have to be looked at.
        QVERIFY(form->Engine.RaceStartCheck(&sender, id, unitTime, 0, quint8(selector), clock()));

        QCOMPARE(this->answers(), answers);
        QCOMPARE(int(current().state), currentState);
        QCOMPARE(int(next().state), nextState);
        QVERIFY2(logText().contains(logged), qPrintable(logText()));
        QVERIFY(!(d1.flags & UNIT_FLAG_ARMED));
        if (currentState == 3 && !currentRunsByDevice1) {
            QCOMPARE(current().start_time, qint32(clock()) - 5000);
            QCOMPARE(current().start_type, QStringLiteral("e"));
            QCOMPARE(int(current().start_source), device == 1 ? 2 : 3);
            QVERIFY(statsText().contains(QStringLiteral("Start Device Race Start|Current|%1").arg(sender.serial)));
        }
        if (nextState == 3) {
            QCOMPARE(int(next().start_source), 3);
            QVERIFY(statsText().contains(QStringLiteral("Race Start|Next|92")));
        }
    }

    void hubStampedGunStart()
    {
        // Without the hub channel the hub's answer alone says it is connected.
        TTSerial *channel = std::exchange(TSerial, nullptr);
        // A failed check leaves the function at once. The guard puts the shared channel back on
        // that way too, so the tests that follow still have it.
        const auto restore = qScopeGuard([channel] { TSerial = channel; });
        HubAnswered = true;
        HubUnit.clock_offset = 700;
        HubUnit.flags |= UNIT_FLAG_CLOCK_SYNCED;
        s_unit_data &device = startDevice(1, 93);
        current().state = RACE_STATE_ARMED;
        const quint32 unitTime = clock() - 700 - 1200;
        // The 1 after the unit time says that the time was taken on the hub's clock. It is
        // therefore moved by the hub's offset and not by the device's: clock - 1900 + 700 gives
        // clock - 1200. Such a start is of type "g", and source 5 marks the second device with hub
        // time.
        form->Engine.RaceStartCheck(&device, raceId(current()), unitTime, 1, 0, clock());
        QCOMPARE(int(current().state), 3);
        QCOMPARE(current().start_time, qint32(clock() - 1200));
        QCOMPARE(current().start_type, QStringLiteral("g"));
        QCOMPARE(int(current().start_source), 5);
    }

    // The first race after the program starts: the hub answers but has not
    // told its time yet. A start on its clock is held (no answer: the device
    // sends it again, the hub is asked at once), never taken a day off; once
    // the hub's time is known the repeated start is taken on the race clock.
    void startBeforeTheHubsClockIsHeld()
    {
        TTSerial *channel = std::exchange(TSerial, nullptr);
        const auto restore = qScopeGuard([channel] { TSerial = channel; });
        HubAnswered = true;
        TRegForm->RFIDLayout = 3;
        s_unit_data &device = startDevice(1, 93);
        // The device's own clock is known, which must not help here: the start carries hub time,
        // and using this offset would put it at a wrong moment on the race clock.
        device.clock_offset = 1234;
        QVERIFY(!form->Engine.AreUnitsReady());
        current().state = RACE_STATE_ARMED;

        const quint32 unitTime = 5591; // the hub's own clock, not yet put on the race clock
        // The readiness test above may have asked the hub for its time already. Clearing the list
        // makes sure that the one request counted below comes from the held start.
        sent().clear();
        QVERIFY(form->Engine.RaceStartCheck(&device, raceId(current()), unitTime, 1, 0, clock()));
        QCOMPARE(int(current().state), int(RACE_STATE_ARMED));
        QVERIFY(!current().racing);
        QVERIFY(answers().isEmpty());
        QVERIFY2(logText().contains(QStringLiteral("Race start held: waiting for the hub's clock")),
                 qPrintable(logText()));
        QVERIFY(!logText().contains(QStringLiteral("Race start time check")));
        const QList<SentMessage> asked = sentWith(MSG_TIME_REQUEST);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].msg.destination, UNIT_SERIAL_HUB);

        // The hub's time arrives (its clock 1.29 s past the gun, less the 50 ms
        // the offset allows for the trip); the device sends its start again.
        shared->ProcessTimeResponse(&HubUnit, unitTime + 1290);
        // The hub's clock stood at 5591 + 1290 = 6881 when it answered. With the 50 ms for the
        // trip its offset becomes clock - 6831, so the repeated start at 5591 falls at clock -
        // 1240.
        QVERIFY(form->Engine.AreUnitsReady());
        QVERIFY(form->Engine.RaceStartCheck(&device, raceId(current()), unitTime, 1, 0, clock()));
        QCOMPARE(int(current().state), int(RACE_STATE_START));
        QCOMPARE(answers(), QByteArray(1, '\0'));
        // The gun was 1.24 s ago on the race clock, not a day.
        QCOMPARE(current().start_time, qint32(clock() - 1240));
        HubAnswered = false;
    }

    // A clear of the send queue (an announcing unit clears it to be answered
    // at once) loses no frame that matters: a claim stays queued, and the
    // hub's and a unit's time requests are asked again at the next sweep,
    // not a countdown later.
    void requestsClearedFromTheQueueAreAskedAgain()
    {
        RadioSendQueue &queue = TSerial->SendQueue();
        queue.ClearQueue();
        // Frames now go into the real send queue and not to the capturing sink, so this test
        // counts with Waiting() and not with sentWith().
        xbee_frame_sink = [](xbee_port *link, int n) {
            return TSerial->SendQueue().QueueFrame(link->serialized.data(), n);
        };
        const auto restore = qScopeGuard([] {
            xbee_frame_sink = &captureSink;
            TSerial->SendQueue().ClearQueue();
        });
        s_unit_data &gate = putUnit(4, UNIT_TYPE_GATE, 44, 1);
        s_unit_data &claimed = putUnit(5, UNIT_TYPE_GATE, 55, 2);
        claimed.state = UNIT_STATE_WAITING;
        BuildUnitLists();

        SendHubTimeRequest();
        SendTimeRequest(&gate);
        form->Engine.AreUnitsReady();
        // The three frames are the hub's time request, the gate's time request and the claim that
        // AreUnitsReady sends for the unit still waiting.
        QCOMPARE(queue.Waiting(), 3);
        QCOMPARE(int(gate.unanswered), 1);

        TSerial->ClearQueue();
        QCOMPARE(queue.Waiting(), 1); // the claim
        // A poll that never left is not one the unit failed to answer.
        QCOMPARE(int(gate.unanswered), 0);

        SendHubTimeRequest();
        SendTimeRequest(&gate);
        form->Engine.AreUnitsReady();
        // The claim that stayed plus the two requests asked again. A second claim would make it 4,
        // but the unit's claim_countdown still holds that back.
        QCOMPARE(queue.Waiting(), 3);
    }

    // The readiness test runs at every state step; a gate not heard yet is
    // asked whether it is there once per connect countdown, not every step.
    void readinessPingsArePaced()
    {
        TRegForm->RFIDLayout = 0;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 2;
        s_unit_data &gate = putUnit(4, UNIT_TYPE_GATE, 44, 1);
        gate.state = UNIT_STATE_NOT_CONNECTED;
        // Enters the gate in LaneGateUnits by its lane, here 1, which other tests do by hand. Lane
        // 2 has no gate at all, so the readiness test stays false throughout.
        BuildUnitLists();
        QCOMPARE(LaneGateUnits[1], &gate);
        for (int step = 0; step < 20; ++step)
            QVERIFY(!form->Engine.AreUnitsReady());
        QCOMPARE(sentWith(MSG_ARE_YOU_THERE).size(), 1);
        // Three ticks use up the countdown set by the first ping. The call after them, the 21st in
        // all, sends the second one.
        for (int second = 0; second < 3; ++second)
            CountDownUnitTimers(&gate);
        QVERIFY(!form->Engine.AreUnitsReady());
        QCOMPARE(sentWith(MSG_ARE_YOU_THERE).size(), 2);
    }

    void startsFromStationsOnce()
    {
        current().state = RACE_STATE_ARMED;
        // Half a second ahead of the clock. The lead is taken up between start_time and
        // start_offset, so that the elapsed time less the offset is exactly 0.
        const qint32 value = qint32(clock()) + 500;
        form->Engine.StartFromStartLine(value);
        QCOMPARE(int(current().state), 3);
        QCOMPARE(current().start_type, QStringLiteral("m"));
        QCOMPARE(int(current().start_source), 1);
        // A start given ahead of the clock starts the race at 0, not below.
        QCOMPARE(qint32(clock() - quint32(current().start_time)) - current().start_offset, 0);

        // The same report repeated by the station network starts nothing more.
        next().state = RACE_STATE_ARMED;
        // Next is armed, so a repeat taken for a new report would find a race to start. It is
        // known as a repeat by carrying the same value.
        form->Engine.StartFromStartLine(value);
        QCOMPARE(int(next().state), 2);
        QCOMPARE(logText().count(QStringLiteral("Race Started")), 1);
        QVERIFY(statsText().contains(QStringLiteral("Race Start Manual|Current|- Startline")));
    }

    // ---- Soft buttons ---------------------------------------------------------------

    void softButtons_data()
    {
        QTest::addColumn<int>("raceType");
        // Button 1 is the left soft button and 2 the middle one. What they do depends on the state
        // of current: the middle one starts an armed race and stops a running one, and the left
        // one restarts a running race.
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("from");
        QTest::addColumn<QString>("question"); // empty: none expected
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("finishType");
        QTest::addColumn<QString>("statistic");

        // The race ends up at 4 and not at 3, because the start state is already passed within the
        // click.
        QTest::newRow("start") << 1 << 2 << 2 << QString() << QString() << 4 << QString()
                               << QStringLiteral("Race Start Manual|Current|- No Start Devices");
        QTest::newRow("stop, yes") << 1 << 2 << 4 << QStringLiteral("Are you sure you want to stop the race?")
                                   << QStringLiteral("Yes") << 5 << QStringLiteral("m")
                                   << QStringLiteral("Race Stop Manual|Current");
        QTest::newRow("stop, no") << 1 << 2 << 4 << QStringLiteral("Are you sure you want to stop the race?")
                                  << QStringLiteral("No") << 4 << QString() << QString();
        QTest::newRow("rerun, yes") << 1 << 1 << 4
                                    << QStringLiteral("Are you sure you want to restart the current race?")
                                    << QStringLiteral("Yes") << 2 << QString() << QStringLiteral("Race Rerun|Current");
        QTest::newRow("rerun, cancel") << 1 << 1 << 4
                                       << QStringLiteral("Are you sure you want to restart the current race?")
                                       << QStringLiteral("Cancel") << 4 << QString() << QString();
        QTest::newRow("middle button finished in sprints")
            << 0 << 2 << 5 << QString() << QString() << 5 << QString() << QString();
        QTest::newRow("left button while armed")
            << 1 << 1 << 2 << QString() << QString() << 2 << QString() << QString();
    }
    void softButtons()
    {
        QFETCH(int, raceType);
        QFETCH(int, button);
        QFETCH(int, from);
        QFETCH(QString, question);
        QFETCH(QString, answer);
        QFETCH(int, to);
        QFETCH(QString, finishType);
        QFETCH(QString, statistic);
        TRegForm->RFIDLayout = raceType;
        if (from >= 3)
            run(RACE_CURRENT, 4000);
        // Comes after run(), which leaves the slot at 4. A row starting at 5 needs the times of a
        // race that has run but the finished state, and its racing flag is cleared next.
        current().state = quint8(from);
        if (from == 5)
            current().racing = false;
        // One record is in the list so that its loss can be seen: a confirmed restart must drop
        // it, while every other row must leave it there.
        auto record = NewTimeRecord();
        form->Engine.TimeLists[0] << record;
        form->UpdateRaceStatus();
        if (!question.isEmpty())
            DialogGateway::addAnswer(question, answer, 1);

        // Clicks the real button and not its handler, so the test also fails if the button is
        // disabled or not connected.
        QTest::mouseClick(button == 1 ? form->Lifecycle->SoftButton1 : form->Lifecycle->SoftButton2, Qt::LeftButton);

        QCOMPARE(int(current().state), to);
        QCOMPARE(DialogGateway::shownTexts().size(), question.isEmpty() ? 0 : 1);
        if (!finishType.isEmpty())
            QCOMPARE(current().finish_type, finishType);
        if (!statistic.isEmpty())
            QVERIFY2(statsText().contains(statistic), qPrintable(statsText()));
        else
            QVERIFY(!statsText().contains(QStringLiteral("Race ")));
        // A rerun drops the race's times and starts the clock from zero.
        const bool rerun = button == 1 && answer == QStringLiteral("Yes");
        QCOMPARE(form->Engine.TimeLists[0].isEmpty(), rerun);
        if (rerun) {
            QCOMPARE(form->Lifecycle->RaceClockTexts[0], QStringLiteral("00:00:00.0"));
            QCOMPARE(current().start_time, 0);
            QVERIFY(logText().contains(QStringLiteral("Race Rerun")));
        }
        // Both buttons have to be usable after each outcome, also when the question was answered
        // with No or Cancel.
        QVERIFY(form->Lifecycle->SoftButton1->isEnabled() && form->Lifecycle->SoftButton2->isEnabled());
    }

    void rerunNotOfferedWhileNextRaces()
    {
        run(RACE_CURRENT, 9000);
        // With both races running the left button asks nothing and changes nothing. The Home key,
        // tested below with simultaneous races on, restarts the second race in that situation.
        run(RACE_NEXT, 2000);
        form->UpdateRaceStatus();
        form->Lifecycle->SoftButton1Click(); // an unanswered question would fail the test
        QCOMPARE(int(current().state), 4);
    }

    void deleteAdvances()
    {
        // The device still counts as armed, but with the race about to be deleted. The arm message
        // for the race that moves up must go out in spite of this flag.
        startDevice(0, 86).flags |= UNIT_FLAG_ARMED;
        const int number = form->Engine.CurrentRaceNumber();
        const QByteArray nextId = raceId(next());
        current().state = RACE_STATE_FINISHED;
        DialogGateway::addAnswer(QStringLiteral("without saving the current race data"), QStringLiteral("Yes"), 1);
        form->Lifecycle->SoftButton1Click();
        QCOMPARE(raceId(current()), nextId);
        QCOMPARE(form->Engine.CurrentRaceNumber(), number + 1);
        // The start devices are armed with the new race at once.
        QVERIFY(!sentWith(MSG_RACE_ARM).isEmpty());
        QCOMPARE(sentWith(MSG_RACE_ARM).first().payload().mid(1, 19), nextId.left(19));
        QVERIFY(statsText().contains(QStringLiteral("Race Delete")));
        QVERIFY(QDir(GetTodayCrossCountryFolder()).entryList({QStringLiteral("*.csv")}).isEmpty());
    }

    // A save cut off after the race file was written, before the next race
    // number was stored, and the program started again without a recovery:
    // the next race takes the next free number and leaves that file alone.
    void startUpNeverReusesASavedRaceNumber_data()
    {
        QTest::addColumn<bool>("raceFileWritten");
        QTest::newRow("race file written") << true;
        QTest::newRow("nothing written") << false;
    }
    void startUpNeverReusesASavedRaceNumber()
    {
        QFETCH(bool, raceFileWritten);
        // Race files from other tests would take up numbers, and a recovery file could bring the
        // old race back. With both gone, only the file written by this row can change the result.
        QDir(GetPackFolder(TRegForm->CentreName, TRegForm->CentreSeason)).removeRecursively();
        form->Recovery->DeleteRecoveryFile();
        const int number = form->Engine.CurrentRaceNumber();
        const QByteArray id = raceId(current());
        const RaceInfoRef saved = form->Saving->BuildRaceInfo(RACE_CURRENT);
        const QString path = vlmDrovoraFileConsolidatorForm->GetRaceFilePath(*saved, false);
        if (raceFileWritten)
            QVERIFY(vlmDrovoraFileConsolidatorForm->SaveRaceFile(*saved));
        const QString file = fileText(path);

        // Deleting and building the form again plays the restart of the program. The settings in
        // TRegForm stay, as they would when stored, and InitRaces alone picks the race number.
        delete form;
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        form->InitRaces();
        // If the number was 7 and its file exists, the restart must take 8. Without the file, 7 is
        // still free and is used again.
        const int expected = raceFileWritten ? number + 1 : number;
        QCOMPARE(form->Engine.CurrentRaceNumber(), expected);
        // The test clock has not moved, so the date and time in the id are unchanged and only a
        // new race number can make the ids differ.
        QCOMPARE(raceId(current()) == id, !raceFileWritten);
        // The number is stored, so a further start takes it again.
        QCOMPARE(int(TRegForm->RFIDRaceID), expected);
        QCOMPARE(fileText(path), file);
    }

    void saveChecksTheSelection_data()
    {
        QTest::addColumn<bool>("showRaceType");
        QTest::addColumn<QString>("message");
        QTest::newRow("no event") << false << QStringLiteral("Please select an event");
        QTest::newRow("no event and no heat type") << true << QStringLiteral("Please select an event and a heat type");
    }
    void saveChecksTheSelection()
    {
        QFETCH(bool, showRaceType);
        QFETCH(QString, message);
        TRegForm->ShowRaceType = showRaceType;
        form->EventBoxName.clear();
        current().state = RACE_STATE_FINISHED;
        const QByteArray id = raceId(current());
        DialogGateway::addAnswer(message, QStringLiteral("OK"), 1);
        form->Lifecycle->SoftButton3Click();
        form->Saving->FinishSave(); // the files are written off the screen's thread
        QCOMPARE(DialogGateway::shownTexts(), QStringList{message});
        // A refused save changes nothing: the same race is still current and finished, and no save
        // is counted, so the user can choose an event and save again.
        QCOMPARE(raceId(current()), id);
        QCOMPARE(int(current().state), 5);
        QVERIFY(!statsText().contains(QStringLiteral("Race Save")));
    }

    void saveWritesAndAdvances()
    {
        form->EventBoxName = QStringLiteral("800m");
        run(RACE_CURRENT, 60000);
        auto record = NewTimeRecord();
        // Fields in the race file are separated by commas, so a comma inside a name is written as
        // $%@ and turned back on reading. "Ada, Quill" is stored as "Ada$%@ Quill" and has to come
        // back unchanged below.
        record->athlete = QStringLiteral("Ada, Quill");
        record->time = 61230;
        form->Engine.TimeLists[0] << record;
        current().state = RACE_STATE_FINISHED;
        current().racing = false;
        const QByteArray id = raceId(current());
        const QByteArray nextId = raceId(next());
        form->Lifecycle->SoftButton3Click();
        form->Saving->FinishSave(); // the files are written off the screen's thread
        QCOMPARE(raceId(current()), nextId);
        QVERIFY(statsText().contains(QStringLiteral("Race Save")));
        QVERIFY(vlmSettingsForm->RaceSavedThisRun);
        // The race's short id, the first 8 characters, and its date are enough to find the file.
        // The date has to be in the dd/MM/yyyy form used here.
        s_race_info info;
        info.raceId = QString::fromLatin1(id.left(8));
        info.date = PlatformClock::now().toString(QStringLiteral("dd/MM/yyyy"));
        const QString path = vlmDrovoraFileConsolidatorForm->GetRaceFilePath(info, false);
        const QString saved = fileText(path);
        QVERIFY2(saved.contains(QStringLiteral("Race ID:,") + info.raceId + QLatin1Char(',')), qPrintable(saved));
        // A comma typed into a name cannot shift the fields.
        QVERIFY2(saved.contains(QStringLiteral(",Ada$%@ Quill,")), qPrintable(saved));
        s_race_info back;
        QVERIFY(vlmDrovoraFileConsolidatorForm->ReadFirstRaceBlock(path, back));
        QCOMPARE(back.timeRecords.size(), 1);
        QCOMPARE(back.timeRecords.at(0)->athlete, QStringLiteral("Ada, Quill"));
        QCOMPARE(back.timeRecords.at(0)->time, 61230u);
    }

    void failedSaveKeepsTheRace()
    {
        form->EventBoxName = QStringLiteral("800m");
        current().state = RACE_STATE_FINISHED;
        const QByteArray id = raceId(current());
        // A file where the race files' folder should be makes every write fail.
        const QString folder = GetPackFolder(TRegForm->CentreName, TRegForm->CentreSeason);
        QDir(folder).removeRecursively();
        // cleanPath takes off a slash at the end of the folder name, with which the name could not
        // be opened as a plain file.
        QFile blocker(QDir::cleanPath(folder));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        DialogGateway::addAnswer(QStringLiteral("could not be saved"), QStringLiteral("OK"), 1);
        form->Lifecycle->SoftButton3Click();
        form->Saving->FinishSave(); // the files are written off the screen's thread
        // Removed before the checks, since a failed check leaves the function and the file would
        // then keep later tests from making the folder.
        QFile::remove(QDir::cleanPath(folder));
        // The folder that cannot be made is told as well; the save's failure once.
        int saveFailures = 0;
        for (const QString &text : DialogGateway::shownTexts())
            saveFailures += text.contains(QStringLiteral("could not be saved")) ? 1 : 0;
        QCOMPARE(saveFailures, 1);
        QCOMPARE(raceId(current()), id);
        QCOMPARE(int(current().state), 5);
        QVERIFY(!statsText().contains(QStringLiteral("Race Save")));
    }

    // ---- Automatic stop --------------------------------------------------------------

    void stopsFiveSecondsAfterTheLastLane()
    {
        TRegForm->RFIDLayout = 0;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 8;
        // The grid was first built in init() for race type 1, so it has to be shown again after
        // the change to lanes before records are put into its rows.
        form->ShowRaceGrid();
        // Only lanes 2 to 5 are switched on. The other lanes stay without a time for the whole
        // test and must not keep the race running.
        form->Units->LaneEnabled.fill(false);
        for (int lane = 2; lane <= 5; ++lane)
            form->Units->LaneEnabled[size_t(lane)] = true;
        run(RACE_CURRENT, 0);
        form->UpdateRaceStatus();
        RaceGridModel *grid = form->RaceGrid();
        // Puts a time straight into the lane's row, since the automatic stop takes the finish
        // times from the grid. Lanes begin at 1, so lane 5 is row 4.
        auto finish = [&](int lane, quint32 time) {
            auto r = NewTimeRecord();
            r->lane = lane;
            r->time = time;
            grid->setObject(lane - 1, RaceGridModel::ColFirstTime, r);
        };
        finish(2, 11000);
        finish(3, 12500);
        finish(4, 11800);

        advance(14000);
        form->Lifecycle->TimerRaceFinishedTimer();
        QCOMPARE(int(current().state), 4); // lane 5 still runs

        finish(5, 13000);
        // The last finisher's line is on the radio clock unit meanwhile.
        auto finisher = NewTimeRecord();
        finisher->athlete = QStringLiteral("Jo Smith");
        finisher->placeOverall = 4;
        form->Engine.LatestPlacedFinisher = finisher;
        // The latest finish is at 13000 ms, so the stop is due after 18000. The clock now stands
        // at 14000 + 4000 = 18000, which is not yet enough; the one millisecond added below ends
        // the race.
        advance(4000);
        form->Lifecycle->TimerRaceFinishedTimer();
        QCOMPARE(int(current().state), 4);
        advance(1);
        form->Lifecycle->TimerRaceFinishedTimer();
        QCOMPARE(int(current().state), 5);
        // The stop ends the line, so the clock unit gets the final time.
        QVERIFY(!form->Engine.LatestPlacedFinisher);
        QCOMPARE(current().finish_type, QStringLiteral("a"));
        QVERIFY(statsText().contains(QStringLiteral("Race Stop|Current|- All Lanes Finished")));
        // The activity log's line says how the race ended, as the race file does.
        const QStringList stopped = logText().split(QLatin1Char('\n')).filter(QStringLiteral(",Race Stopped,"));
        QCOMPARE(stopped.size(), 1);
        QVERIFY2(stopped.first().trimmed().endsWith(QStringLiteral(",a,")), qPrintable(stopped.first()));

        // A stop by hand says "m".
        run(RACE_CURRENT, 20000);
        form->UpdateRaceStatus();
        form->Lifecycle->StopRace();
        QCOMPARE(current().finish_type, QStringLiteral("m"));
        const QString byHand = logText().split(QLatin1Char('\n')).filter(QStringLiteral(",Race Stopped,")).last();
        QVERIFY2(byHand.trimmed().endsWith(QStringLiteral(",m,")), qPrintable(byHand));
    }

    // The automatic stop waits for a hub that stopped answering: its timer is
    // off meanwhile, and a tick that comes before the state step has taken the
    // race out of its running state does not stop the race a second time.
    void automaticStopRunsOnceWhileTheHubIsSilent()
    {
        TTSerial *channel = std::exchange(TSerial, nullptr);
        // The hooks set below refer to local variables and to the form, so they must be gone
        // before this function returns. The timers are stopped with them, also when a check fails.
        const auto restore = qScopeGuard([this, channel] {
            form->Lifecycle->StopLifecycleTimers();
            TSerial = channel;
            RadioTestScreenHooks().AddLog = nullptr;
            RaceScreenHooks().GetRaceActiveFlag = nullptr;
        });
        HubAnswered = true; // it answered once, and is silent now
        // Lets the radio code ask this form whether a slot is active while it waits for the silent
        // hub.
        RaceScreenHooks().GetRaceActiveFlag = [this](int slot) { return form->Engine.GetRaceActiveFlag(slot); };
        int stopsSent = 0;
        bool timerOnDuringStop = false;
        // This runs in the middle of the stop, each time a stop message is logged, and is the only
        // place where the test can see whether the timer is off during the wait. The value stays
        // true once the timer has been seen on.
        RadioTestScreenHooks().AddLog = [&](const QString &text) {
            if (text == QLatin1String("Race Stop Sent")) {
                ++stopsSent;
                timerOnDuringStop = timerOnDuringStop || form->Lifecycle->TimerRaceFinished->isActive();
            }
        };
        TRegForm->RFIDLayout = 0;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 8;
        form->ShowRaceGrid();
        form->Units->LaneEnabled.fill(false);
        form->Units->LaneEnabled[2] = true;
        run(RACE_CURRENT, 20000);
        form->UpdateRaceStatus();
        auto r = NewTimeRecord();
        r->lane = 2;
        r->time = 11000;
        form->RaceGrid()->setObject(1, RaceGridModel::ColFirstTime, r);
        // The timers must be on beforehand, or finding the timer off during the stop would prove
        // nothing. It must also be on again after the stop.
        form->Lifecycle->StartLifecycleTimers();

        // The only lane in use finished at 11000 ms and the race is 20000 ms old, past the five
        // seconds of waiting, so this first tick stops it.
        form->Lifecycle->TimerRaceFinishedTimer();
        QCOMPARE(int(current().state), int(RACE_STATE_FINISHED));
        QVERIFY(stopsSent > 0);
        QVERIFY(!timerOnDuringStop);
        QVERIFY(form->Lifecycle->TimerRaceFinished->isActive());
        form->Lifecycle->TimerRaceFinishedTimer(); // the next tick, before the state step
        form->UpdateRaceStatus();
        form->Lifecycle->TimerRaceFinishedTimer();
        QCOMPARE(logText().count(QStringLiteral("Race Stopped")), 1);
        QCOMPARE(statsText().count(QStringLiteral("Race Stop|Current|- All Lanes Finished")), 1);
    }

    // A hub that answered once but whose port has gone is not connected: unit
    // times are taken on the unit's clock, as everywhere else.
    void hubWithoutItsPortIsNotConnected()
    {
        // The answered flag is still set, but the hub channel has no hub.
        HubAnswered = true;
        // While a channel exists, its own state decides and the answered flag alone is not enough.
        // The tests that take TSerial away rely on the other case, where the flag alone counts.
        QVERIFY(TSerial && !IsHubAnswering());
        QVERIFY(!form->IsHubConnected());
        TRegForm->RFIDLayout = 0;
        TRegForm->StartLane = 1;
        TRegForm->NumberOfLanes = 8;
        form->ShowRaceGrid();
        s_unit_data &gate = putUnit(0, UNIT_TYPE_GATE, 20, 4);
        gate.flags |= UNIT_FLAG_CLOCK_SYNCED;
        gate.clock_offset = 777;
        BuildUnitLists();
        run(RACE_CURRENT, 30000);
        form->UpdateRaceStatus();
        // The gate's offset brings the time back to 25234 ms after the start, and the record holds
        // it rounded to the nearest 10 ms, 25230. A time moved by the hub's offset would not give
        // this result.
        const quint32 unitTime = quint32(current().start_time + 25234 - 777);
        QVERIFY(form->ProcessUnitTrigger(&gate, unitTime, 0, 0x30, 12));
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(form->Engine.TimeLists[0][0]->time, 25230u);
        HubAnswered = false;
    }

    // ---- Shortcuts ---------------------------------------------------------------------

    void shortcuts_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("currentFrom");
        QTest::addColumn<int>("nextFrom");
        QTest::addColumn<QString>("answer"); // a question is answered Yes when given
        QTest::addColumn<int>("currentTo");
        QTest::addColumn<int>("nextTo");
        QTest::addColumn<bool>("taken");

        // Next reaches 2 in the state step before the key is pressed, because it may arm while
        // current runs. The key itself only changes current.
        QTest::newRow("End stops") << int(Qt::Key_End) << 0 << 4 << 1 << QStringLiteral("stop the race") << 5 << 2
                                   << true;
        QTest::newRow("End while armed does nothing")
            << int(Qt::Key_End) << 0 << 2 << 1 << QString() << 2 << 1 << false;
        // Once current is back at armed it is neither running nor over, so next, which was armed,
        // has to fall back to idle.
        QTest::newRow("Home reruns current")
            << int(Qt::Key_Home) << 0 << 4 << 2 << QStringLiteral("restart the current race") << 2 << 1 << true;
        // When both races run, Home applies to the second one. Current goes on running, so the
        // restarted race can be armed again at once.
        QTest::newRow("Home reruns a racing next")
            << int(Qt::Key_Home) << 0 << 4 << 4 << QStringLiteral("restart the second race") << 4 << 2 << true;
        QTest::newRow("Ctrl starts current")
            << int(Qt::Key_Control) << int(Qt::ControlModifier) << 2 << 1 << QString() << 4 << 2 << true;
        QTest::newRow("Alt starts next") << int(Qt::Key_A) << int(Qt::AltModifier) << 4 << 2 << QString() << 4 << 4
                                         << true;
        QTest::newRow("Ctrl+Alt does not start next")
            << int(Qt::Key_A) << int(Qt::AltModifier | Qt::ControlModifier) << 4 << 2 << QString() << 4 << 2 << false;
    }
    void shortcuts()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(int, currentFrom);
        QFETCH(int, nextFrom);
        QFETCH(QString, answer);
        QFETCH(int, currentTo);
        QFETCH(int, nextTo);
        QFETCH(bool, taken);
        TRegForm->SimultaneousRaces = true;
        current().state = quint8(currentFrom);
        if (currentFrom >= 3)
            run(RACE_CURRENT, 8000);
        next().state = quint8(nextFrom);
        if (nextFrom >= 3)
            run(RACE_NEXT, 3000);
        form->UpdateRaceStatus();
        if (!answer.isEmpty())
            DialogGateway::addAnswer(answer, QStringLiteral("Yes"), 1);

        // The result tells whether the key was used. It has to be false for a key that does
        // nothing in the present state, so that the key is not taken away from other controls.
        QCOMPARE(form->Lifecycle->FormKeyDown(key, Qt::KeyboardModifiers(modifiers)), taken);

        QCOMPARE(int(current().state), currentTo);
        QCOMPARE(int(next().state), nextTo);
    }

    void functionKeysTimeTypedIds()
    {
        run(RACE_CURRENT, 42000);
        form->UpdateRaceStatus();
        form->ControlBar->EditID->setText(QStringLiteral("77"));
        // The function key gives the lane, F3 for lane 3. The typed text becomes the id, and the
        // present race time, 42000 ms, becomes the time.
        QTest::keyClick(form, Qt::Key_F3);
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(form->Engine.TimeLists[0][0]->lane, 3);
        QCOMPARE(form->Engine.TimeLists[0][0]->id, QStringLiteral("77"));
        QCOMPARE(form->Engine.TimeLists[0][0]->time, 42000u);
    }

    // A typed time is the time the key was pressed, also when the program was
    // busy and got to the key later; a key that carries no time stamp, or a
    // stamp that cannot be placed, is timed when it is handled.
    void functionKeysAreTimedWhenPressed()
    {
        run(RACE_CURRENT, 42000);
        form->UpdateRaceStatus();
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : form;
        const auto press = [&](const char *id, Qt::Key key, ulong stamp) {
            form->ControlBar->EditID->setText(QString::fromLatin1(id));
            // The event is built by hand because the time stamp has to be chosen, which
            // QTest::keyClick does not allow.
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            event.setTimestamp(stamp);
            QApplication::sendEvent(target, &event);
        };
        // The value itself is arbitrary and has no relation to the race clock; only differences
        // between stamps count. The first key, handled at once, ties 7000000 to race time 42000.
        const ulong pressed = 7000000;          // the window system's own clock
        press("71", Qt::Key_F1, pressed);       // handled at once
        advance(1000);                          // the program is busy for a second ...
        // Handled at 43000 ms, but its stamp is 250 after the first one, so the time taken is
        // 42250.
        press("72", Qt::Key_F2, pressed + 250); // ... while this key waits 750 ms
        advance(1000);
        press("73", Qt::Key_F3, 0); // no stamp
        advance(1000);
        // The stamp lies 60250 after the first one while only 3000 ms have passed on the race
        // clock. It cannot be placed, so the key counts as pressed now, at 45000.
        press("74", Qt::Key_F4, pressed + 250 + 60000); // the window system's clock jumped
        QCOMPARE(form->Engine.TimeLists[0].size(), 4);
        QStringList got;
        for (const TriggerRef &r : form->Engine.TimeLists[0])
            got << QStringLiteral("%1@%2").arg(r->id).arg(r->time);
        // Sorted by id, because the order in which the records lie in the list is not part of this
        // test.
        got.sort();
        QCOMPARE(got, QStringList({QStringLiteral("71@42000"), QStringLiteral("72@42250"), QStringLiteral("73@44000"),
                                   QStringLiteral("74@45000")}));
    }

    // The race clock starts a new day 24 hours after the program started; a
    // race running then keeps counting and a typed time is still taken.
    void typedTimeAfterTheRaceClockWraps()
    {
        constexpr qint64 Day = 86400000;
        const quint32 now = clock();
        // The race clock runs up to two days' worth of milliseconds and then drops back by one
        // day. This step brings it to 30 s before that point from wherever it stands now.
        advance(2 * Day - 30000 - qint64(now)); // 30 s before the wrap
        QCOMPARE(qint64(clock()), 2 * Day - 30000);
        run(RACE_CURRENT, 0);
        form->UpdateRaceStatus();
        // The 90 s carry the clock 60 s past the wrap, to Day + 60000, which is far below the
        // race's start_time. The time taken must still be 90000 and not a day off.
        advance(90000);
        QVERIFY(qint64(clock()) < Day + 61000); // wrapped
        form->ControlBar->EditID->setText(QStringLiteral("78"));
        QTest::keyClick(form, Qt::Key_F2);
        QCOMPARE(form->Engine.TimeLists[0].size(), 1);
        QCOMPARE(form->Engine.TimeLists[0][0]->id, QStringLiteral("78"));
        QCOMPARE(form->Engine.TimeLists[0][0]->time, 90000u);
    }
};

VELMORA_TEST_MAIN(TestRaceLifecycle)
#include "tst_racelifecycle.moc"

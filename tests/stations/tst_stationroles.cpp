/*
 * Drives the race screen in its two station roles, finish computer and checkpoint computer, and
 * checks how it reacts to station messages. Each message is framed like a radio frame and handed
 * straight to the station handler; replies collect in the bench's list of sent messages, which the
 * tests read together with the engine's state. Ticks are run by hand instead of being waited for.
 * The role is a settings flag that the checkpoint tests switch on before their first message. The
 * member form, the log and the shared race form live for the whole run, while the race screen is
 * built anew for each test. Sends add up within a test, so the list is cleared where only later
 * ones count.
 */
#include "TestSupport.h"

#include "../radio/RadioTestBench.h"

#include "ReaderSimulator.h"
#include "core/Appversion.h"
#include "core/SharedHelpers.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/PlatformClock.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceSelectionPanel.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/vlmSharedRace.h"
#include "settings/SettingsPeripherals.h"
#include "settings/vlmSettings.h"
#include "stations/vlmDrovoraStations.h"
#include "stations/vlmStationMessages.h"

#include <QComboBox>
#include <QContextMenuEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRandomGenerator>
#include <QScopeGuard>

using namespace RadioTestBench;

// The race screen as finish computer and as checkpoint computer, fed with
// station messages as the radio hands them over.
class TestStationRoles : public QObject
{
    Q_OBJECT

    TvlmSharedRaceForm *shared = nullptr;
    // Owned here: init() makes it and cleanup() deletes it. The global vlmDrovoraForm points at
    // the same object in between.
    TvlmDrovoraForm *form = nullptr;
    // This computer's name as Latin-1 bytes, the form in which station payloads carry it. The
    // checkpoint tests use it to address the screen under test.
    QByteArray own;

    // Frames the payload and runs the handler at once, so replies are in the sent list when this
    // returns. A true result does not mean that the message was taken: the tests also expect true
    // for messages that are dropped or left unanswered. The default sender, -1, stands for another
    // computer; a radio unit sends with its serial number instead.
    bool receive(quint8 code, const QByteArray &payload, qint32 destination = 0, qint32 sender = -1)
    {
        const QByteArray data = rf(sender, code, payload, destination);
        static const std::array<uint8_t, 8> addr64{0, 0x13, 0xA2, 0, 0x41, 0, 0, 1};
        return form->Stations->HandleStationMessage(nullptr, bytes(data), int(data.size()), 0x4101, addr64.data());
    }

    // Gives an empty array when the file cannot be opened, so a missing file and an empty one look
    // the same to the caller.
    static QByteArray readAll(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Puts the current race in progress by writing the engine's fields directly, without going
    // through the start timers. Time records are taken only while a race runs, so the tests that
    // send them call this first.
    void startCurrent(qint64 elapsed)
    {
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        race.state = RACE_STATE_IN_PROGRESS;
        race.racing = true;
        // The subtraction is done in 64 bits because the start can lie before the clock's zero:
        // with the clock at 4000 and 60000 elapsed it is -56000, which an unsigned difference
        // would turn into a huge number.
        race.start_time = qint32(qint64(TvlmSharedRaceForm::GetMSecClock()) - elapsed);
        form->Engine.RaceRunning = true;
    }

    // Resets the whole slot before naming it, so a checkpoint starts neither synchronised nor
    // racing. Flags and offsets that a test wants must be set after this call, or the reset wipes
    // them.
    void useCheckpoint(int index, const QString &name)
    {
        s_checkpoint &c = form->Engine.Checkpoints[size_t(index)];
        c = s_checkpoint();
        c.in_use = true;
        c.name = name;
    }

    // Makes an entry of the checkpoint's own time list. Its index is the key that goes out with
    // the record and comes back in the acknowledgement.
    static TriggerRef record(quint32 key, const QString &rfid, quint32 time)
    {
        TriggerRef r = NewTimeRecord();
        r->index = key;
        r->rfid = rfid;
        r->time = time;
        r->type = 0;
        return r;
    }

    // Builds the payload a checkpoint sends for one time record, as the finish computer receives
    // it. Checkpoint name and key together identify the record, which is why the tests vary them
    // separately.
    static QByteArray timeRecord(const QByteArray &name, const QByteArray &rfid, quint32 key, quint32 time)
    {
        s_station_time_record r;
        r.checkpoint = name;
        r.rfid = rfid;
        r.key = key;
        r.rawTime = time;
        r.type = 1;
        return BuildStationTimeRecord(r, 74);
    }

  private slots:
    // The manual clock is set before the long-lived objects are built, and the tests move it only
    // by advancing it. These objects are shared by all the tests, so what a test changes in them
    // has to be put back by init() or by the test itself.
    void initTestCase()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        shared = new TvlmSharedRaceForm();
        own = GetLocalComputerName().toLatin1();
    }

    // Runs before each test and each data row. The global pointer is set before the radio links
    // are installed, and the station network is given this form's screen, so nothing still refers
    // to the form of the test before.
    void init()
    {
        reset();
        TRegForm->RFIDLayout = 1; // Pack
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        InstallDrovoraRadioLinks();
        InstallStationNetwork(form->StationScreen());
        form->InitRaces();
        // Empties the list in memory only; the stored file stays, as
        // memberListIsReplacedOnlyWhenWhole shows by loading it again after the same call.
        vlmMemberDataForm->ClearMembers(false);
    }

    // Runs after a failed test too. The global is cleared along with the member so that no pointer
    // to the deleted form remains between tests.
    void cleanup()
    {
        delete form;
        form = nullptr;
        vlmDrovoraForm = nullptr;
    }

    // ---- Finish role -----------------------------------------------------------

    void announcementsListCheckpointsInPackAndRFIDOnly_data()
    {
        // The layout number selects the race type. Layouts 1 and 3 list an announcing checkpoint,
        // 0 does not, though the message is accepted in all three.
        QTest::addColumn<int>("layout");
        QTest::addColumn<bool>("listed");
        QTest::newRow("Pack") << 1 << true;
        QTest::newRow("RFID") << 3 << true;
        QTest::newRow("Sprints") << 0 << false;
    }
    void announcementsListCheckpointsInPackAndRFIDOnly()
    {
        QFETCH(int, layout);
        QFETCH(bool, listed);
        TRegForm->RFIDLayout = layout;
        QVERIFY(receive(MSG_RFID_I_AM_HERE, BuildStationAnnounce("CP-EAST", "Hill top")));
        // The same computer announces itself again with another description. The name is the
        // identity: the list must still hold one entry, with "Hill top" replaced by "Summit" at
        // the same position.
        QVERIFY(receive(MSG_RFID_I_AM_HERE, BuildStationAnnounce("CP-EAST", "Summit")));
        QCOMPARE(form->Stations->CheckpointComputerNames, listed ? QStringList{"CP-EAST"} : QStringList{});
        QCOMPARE(form->Stations->CheckpointComputerDescriptions, listed ? QStringList{"Summit"} : QStringList{});
        // Start-line stations are listed in every race type.
        QVERIFY(receive(MSG_RFID_START_LINE_HERE, BuildStationAnnounce("START", "Gate")));
        QCOMPARE(form->Stations->StartLineComputerNames, QStringList{"START"});
    }

    // The finish computer notes the time of its request, the checkpoint answers with its own
    // clock, and the offset comes from those two and the time of arrival.
    void clockOffsetFromTimeAnswer()
    {
        useCheckpoint(0, QStringLiteral("CP-EAST"));
        useCheckpoint(1, QStringLiteral("CP-WEST"));
        form->Engine.Checkpoints[1].time_synced = true;
        form->Stations->TimeSyncRequestTimerTimer();
        // Only the checkpoint not yet synced is asked.
        const QList<SentMessage> asked = sentWith(MSG_RFID_TIME_REQUEST);
        QCOMPARE(asked.size(), 1);
        // Seven letters and the closing zero make the eight bytes; the request carries nothing but
        // the name.
        QCOMPARE(asked[0].payload(), QByteArray("CP-EAST\0", 8));
        QCOMPARE(asked[0].msg.destination, 0);

        // The answer must be measured against this stored moment, not against a time the answer
        // brings along. The checkpoint then claims a clock 5000 ms past it.
        const quint32 sentAt = form->Engine.Checkpoints[0].time_request_sent;
        QVERIFY(receive(MSG_RFID_TIME_RESPONSE, BuildStationNameValue("CP-EAST", sentAt + 5000)));
        QVERIFY(form->Engine.Checkpoints[0].time_synced);
        // The exact comparison counts on the clock reading the same here as when the answer was
        // handled. Where the clock really runs, the next test brackets the offset between two
        // readings instead.
        QCOMPARE(form->Engine.Checkpoints[0].clock_offset,
                 StationClockOffset(sentAt + 5000, sentAt, TvlmSharedRaceForm::GetMSecClock()));
        // An answer naming nobody changes nothing.
        QVERIFY(receive(MSG_RFID_TIME_RESPONSE, BuildStationNameValue("", 1)));
        QVERIFY(receive(MSG_RFID_TIME_RESPONSE, BuildStationNameValue("OTHER", 1)));
        // Slot 2 was never put in use, so it is one that an answer with an empty name could hit if
        // unused slots were searched as well.
        QVERIFY(!form->Engine.Checkpoints[2].time_synced);
    }

    // One clock request waits at a time: an answer that comes after the next
    // tick is measured against the request it answers; a request unanswered
    // past its wait is taken as lost and asked again; an answer nobody waits
    // for changes nothing.
    void checkpointClockRequestsOneAtATime()
    {
        // The race clock runs from the hub channel's timer, on the manual clock.
        TTSerial channel;
        TSerial = &channel;
        xbee_frame_sink = &captureSink; // the sends are still the bench's
        // Declared after the channel, so it runs before the channel is destroyed and the global
        // never points at a dead object.
        const auto noChannel = qScopeGuard([] { TSerial = nullptr; });
        useCheckpoint(0, QStringLiteral("CP-EAST"));
        useCheckpoint(1, QStringLiteral("CP-WEST"));
        s_checkpoint &east = form->Engine.Checkpoints[0];
        s_checkpoint &west = form->Engine.Checkpoints[1];
        // A failing check inside a lambda only leaves the lambda, so each caller has to ask
        // currentTestFailed() and return by itself.
        const auto answer = [&](s_checkpoint &cp, quint32 asked) {
            const quint32 value = asked + 100000;
            const quint32 before = TvlmSharedRaceForm::GetMSecClock();
            QVERIFY(receive(MSG_RFID_TIME_RESPONSE, BuildStationNameValue(cp.name.toLatin1(), value)));
            const quint32 after = TvlmSharedRaceForm::GetMSecClock();
            QVERIFY(cp.time_synced);
            // The clock may tick while the answer is handled. A later arrival gives a smaller
            // offset, so the reading before the call sets the upper bound and the reading after it
            // the lower one.
            QVERIFY2(cp.clock_offset <= StationClockOffset(value, asked, before) &&
                         cp.clock_offset >= StationClockOffset(value, asked, after),
                     qPrintable(QStringLiteral("offset %1, measured against %2 it would be %3")
                                    .arg(cp.clock_offset)
                                    .arg(asked)
                                    .arg(StationClockOffset(value, asked, after))));
        };
        form->Stations->TimeSyncRequestTimerTimer();
        // Kept because the next tick comes before the answer. If that tick stamped a new request
        // time, the answer would be measured against the wrong one.
        const quint32 first = east.time_request_sent;
        PlatformClock::advance(TClockRequests::AnswerWaitMs / 2);
        form->Stations->TimeSyncRequestTimerTimer();
        // Two ticks half a wait apart give two requests in all, one per checkpoint: a request
        // still waiting is not sent again.
        QCOMPARE(sentWith(MSG_RFID_TIME_REQUEST).size(), 2); // one each
        answer(east, first);
        if (QTest::currentTestFailed())
            return;
        // West never answered: asked again once its wait is over.
        PlatformClock::advance(TClockRequests::AnswerWaitMs);
        form->Stations->TimeSyncRequestTimerTimer();
        // East is synchronised by now, so the third request can only be West's.
        QCOMPARE(sentWith(MSG_RFID_TIME_REQUEST).size(), 3);
        // The repeat carries a new stamp, so that the answer is measured from the second request
        // and not from the lost one.
        QVERIFY(west.time_request_sent != first);
        answer(west, west.time_request_sent);
        if (QTest::currentTestFailed())
            return;
        // West is synchronised and has no request open. The next answer's value is far from the
        // earlier one, so the offset would visibly jump if it were taken.
        const qint32 offset = west.clock_offset;
        QVERIFY(receive(MSG_RFID_TIME_RESPONSE, BuildStationNameValue("CP-WEST", first + 900000)));
        QCOMPARE(west.clock_offset, offset);
    }

    // The finish computer repeats its start or stop request on each tick until the checkpoint
    // sends its name back. The echo flips the racing flag, and that flag decides whether the next
    // tick still sends.
    void raceEnterAndExitFollowTheEchoes()
    {
        useCheckpoint(0, QStringLiteral("CP-EAST"));
        // The checkpoint's clock is 2500 ms ahead of this one: a start at 60000 here has to go out
        // as 62500, or the checkpoint would time the race from the wrong moment.
        form->Engine.Checkpoints[0].clock_offset = 2500;
        startCurrent(1000);
        form->Engine.RaceEnterRequestOn = true;
        form->Stations->RaceEnterRequestTimerTimer();
        const QList<SentMessage> enter = sentWith(MSG_RFID_RACE_START);
        QCOMPARE(enter.size(), 1);
        s_station_name_value v;
        QVERIFY(ReadStationNameValue(enter[0].msg.payload.data(), enter[0].msg.length, v));
        QCOMPARE(v.name, QByteArray("CP-EAST"));
        // The start in the checkpoint's clock.
        QCOMPARE(v.value, quint32(form->Engine.RaceSlots[RACE_CURRENT].start_time + 2500));

        QVERIFY(receive(MSG_RFID_RACE_START, BuildStationName("CP-EAST")));
        QVERIFY(form->Engine.Checkpoints[0].racing);
        // Without this the request sent before the echo would still be in the list and the check
        // for silence would fail.
        sent().clear();
        form->Stations->RaceEnterRequestTimerTimer();
        QVERIFY(sentWith(MSG_RFID_RACE_START).isEmpty());

        form->Engine.RaceExitRequestOn = true;
        form->Stations->RaceExitRequestTimerTimer();
        QCOMPARE(sentWith(MSG_RFID_RACE_STOP).size(), 1);
        QVERIFY(receive(MSG_RFID_RACE_STOP, BuildStationName("CP-EAST")));
        QVERIFY(!form->Engine.Checkpoints[0].racing);
    }

    // The chosen start-line station's race start: taken once per race id and
    // only once its clock is known; the event, heat and division are chosen.
    void startLineRaceStartTakenOncePerRaceId()
    {
        // A fresh link is not synchronised, which the first part of the test needs.
        form->Engine.StartLineLink = s_checkpoint();
        form->Engine.StartLineLink.in_use = true;
        form->Engine.StartLineLink.name = QStringLiteral("START");
        // An event of the catalogue that the Pack race's box does not list.
        int index = -1;
        // Finds the first named event whose type lacks the 0x04 bit, beginning at 1 so that entry
        // 0 is never chosen. The loop ends at the first hit, since index is then no longer
        // negative.
        for (int i = 1; i < TRegForm->EventList.size() && index < 0; ++i)
            if (!(TRegForm->GetEvent(i).type & 0x04) && !TRegForm->GetEvent(i).name.isEmpty())
                index = i;
        QVERIFY(index > 0);
        const QString event = TRegForm->GetEvent(index).name;
        // The boxes are filled before the message comes, so the event's absence from the list can
        // be shown first and its selection afterwards.
        form->Selection->LoadEventCombo();
        FillDivisionComboBox(form->SelectionPanel->ComboBoxDivision);
        QCOMPARE(form->SelectionPanel->ComboBoxEvent->findText(event), -1);
        // The second text is the race id that repeats are recognised by. "Semi_B" holds both heat
        // and division, parted at the underscore: the screen must end up with "Semi" in one box
        // and "B" in the other.
        s_start_line_race_start start{"START", "101500", event.toLatin1(), "Semi_B", 123456789, 0};
        const QByteArray payload = BuildStartLineRaceStart(start);

        // Not synchronised: neither taken nor answered.
        QVERIFY(receive(MSG_RFID_RACE_START, payload));
        QVERIFY(sentWith(MSG_RFID_RACE_START).isEmpty());
        QVERIFY(!form->Lifecycle->TimerStartLineStart->isActive());

        form->Engine.StartLineLink.time_synced = true;
        QVERIFY(receive(MSG_RFID_RACE_START, payload));
        QList<SentMessage> echo = sentWith(MSG_RFID_RACE_START);
        QCOMPARE(echo.size(), 1);
        // The last four bytes are the start value, which the echo leaves out.
        QCOMPARE(echo[0].payload(), payload.left(payload.size() - 4)); // the four texts
        QCOMPARE(form->Engine.StartLineStartValue, 123456789);
        QVERIFY(form->Lifecycle->TimerStartLineStart->isActive());
        QCOMPARE(form->SelectionPanel->ComboBoxEvent->currentText(), event);
        // Taking the start has set the bit that the search above required to be clear, and the
        // event can now be selected in the box.
        QVERIFY(TRegForm->GetEvent(index).type & 0x04);
        QCOMPARE(form->SelectionPanel->RaceTypeList->currentText(), QStringLiteral("Semi"));
        QCOMPARE(form->SelectionPanel->ComboBoxDivision->currentText(), QStringLiteral("B"));

        // Its repeats get the name back and start nothing more.
        form->Lifecycle->TimerStartLineStart->stop();
        sent().clear();
        // Same race id, different start value: if the repeat were taken, 999 would replace the
        // stored start and the timer, stopped by hand just above, would run again.
        start.start = 999;
        QVERIFY(receive(MSG_RFID_RACE_START, BuildStartLineRaceStart(start)));
        echo = sentWith(MSG_RFID_RACE_START);
        QCOMPARE(echo.size(), 1);
        QCOMPARE(echo[0].payload(), BuildStationName("START"));
        QCOMPARE(form->Engine.StartLineStartValue, 123456789);
        QVERIFY(!form->Lifecycle->TimerStartLineStart->isActive());
        // A cut payload is dropped.
        QVERIFY(receive(MSG_RFID_RACE_START, QByteArray("START\0"
                                                        "101501\0",
                                                        14)));
        // The payload above is 14 bytes: two texts with their zeros make 13 and the literal's own
        // closing zero is the last, so the third text is empty and the fourth text and the start
        // are absent. Race id 101501 is new, so the timer stays stopped because of the cut and not
        // as a repeat. The literal is in two parts because digits directly after the zero escape
        // would be read as part of it.
        QVERIFY(!form->Lifecycle->TimerStartLineStart->isActive());
    }

    // The chosen start-line station is connected until it answers 198.
    void startLineConnectedUntilItAnswers()
    {
        HubAnswered = true;
        form->Engine.StartLineLink = s_checkpoint();
        form->Engine.StartLineLink.in_use = true;
        form->Engine.StartLineLink.name = QStringLiteral("START");
        // Fires the timer's signal by name, so its tick runs at once without waiting for the
        // interval.
        QVERIFY(QMetaObject::invokeMethod(form->TimerRFIDConnect, "timeout"));
        QList<SentMessage> connect = sentWith(MSG_RFID_CONNECTED);
        QCOMPARE(connect.size(), 1);
        // The station addressed comes first, then this computer's name, which tells the station
        // who is connecting.
        QCOMPARE(connect[0].payload(), StationPayloadWriter().text(QByteArray("START")).text(own).bytes());
        QVERIFY(receive(MSG_RFID_NAME_CHECK, BuildStationAnnounce("START", "Gate")));
        QVERIFY(form->Engine.StartLineLink.connected);
        sent().clear();
        QVERIFY(QMetaObject::invokeMethod(form->TimerRFIDConnect, "timeout"));
        QVERIFY(sentWith(MSG_RFID_CONNECTED).isEmpty());
    }

    // Each time record is taken once and acknowledged every time it comes.
    void timeRecordsTakenOnceAndAcknowledged()
    {
        useCheckpoint(0, QStringLiteral("CP-EAST"));
        // Slot 1 is left free on purpose. The source number is the slot index plus one, so slot 2
        // must give source 3; a number counted over the used slots alone would give 2.
        useCheckpoint(2, QStringLiteral("CP-NORTH"));
        startCurrent(60000);
        QVERIFY(receive(MSG_RFID_TRIGGER, timeRecord("CP-EAST", "E2001", 7, 41000)));
        QVERIFY(receive(MSG_RFID_TRIGGER, timeRecord("CP-EAST", "E2001", 7, 41000)));  // its 187 was lost
        QVERIFY(receive(MSG_RFID_TRIGGER, timeRecord("CP-NORTH", "E2001", 7, 52000))); // same key, other point
        QVERIFY(receive(MSG_RFID_TRIGGER, timeRecord("NOBODY", "E2009", 8, 1000)));
        // Four messages leave two records: the repeat has the same checkpoint and key as the
        // first, and the unknown computer matches no slot.
        QCOMPARE(form->Engine.TimeLists[0].size(), 2);
        const TriggerRef first = form->Engine.TimeLists[0][0];
        QCOMPARE(first->source, 1u);
        QCOMPARE(first->sourceText, QStringLiteral("CP1"));
        QCOMPARE(first->index, 7u);
        QCOMPARE(first->time, 41000u);
        QCOMPARE(first->rfid, QStringLiteral("E2001"));
        QCOMPARE(form->Engine.TimeLists[0][1]->source, 3u);

        const QList<SentMessage> acks = sentWith(MSG_RFID_TRIGGER_RESPONSE);
        QCOMPARE(acks.size(), 3); // none for the unknown computer
        // This is the acknowledgement of the repeat. It holds the name with its zero, 8 bytes, and
        // the key 7 as 32 bits with the low byte first, 12 bytes in all.
        QCOMPARE(acks[1].payload(), QByteArray("CP-EAST\0\x07\0\0\0", 12));
    }

    // With no race running a record is neither stored nor acknowledged. The missing
    // acknowledgement matters: a checkpoint keeps sending an unacknowledged record, so the time
    // can still arrive once the race has started.
    void timeRecordsWaitForTheRace()
    {
        useCheckpoint(0, QStringLiteral("CP-EAST"));
        QVERIFY(receive(MSG_RFID_TRIGGER, timeRecord("CP-EAST", "E2001", 1, 1000)));
        QVERIFY(form->Engine.TimeLists[0].isEmpty());
        QVERIFY(sentWith(MSG_RFID_TRIGGER_RESPONSE).isEmpty());
    }

    // A race sync message without content is a request. The finish computer answers with the
    // elapsed time of the current race, or zero if none runs, and forgets the checkpoint's
    // synchronisation so that the next clock tick asks it again.
    void raceSyncAnswerClearsSynced()
    {
        useCheckpoint(0, QStringLiteral("CP-EAST"));
        form->Engine.Checkpoints[0].time_synced = true;
        QVERIFY(receive(MSG_RFID_RACE_SYNC, QByteArray()));
        QVERIFY(!form->Engine.Checkpoints[0].time_synced);
        QCOMPARE(sentWith(MSG_RFID_RACE_SYNC).last().payload(), QByteArray(4, '\0'));
        startCurrent(90000);
        QVERIFY(receive(MSG_RFID_RACE_SYNC, QByteArray()));
        const SentMessage answer = sentWith(MSG_RFID_RACE_SYNC).last();
        quint32 elapsed = 0;
        QVERIFY(ReadStationRaceSyncAnswer(answer.msg.payload.data(), answer.msg.length, elapsed));
        // The window of one second allows for a clock that moves between the start of the race and
        // the answer.
        QVERIFY(elapsed >= 90000 && elapsed < 91000);
    }

    // ---- Checkpoint role ---------------------------------------------------------

    void checkpointAnswersOnlyItsOwnName()
    {
        TRegForm->UseRFIDRaceScreenAsCheckpoint = true;
        QVERIFY(receive(MSG_RFID_TIME_REQUEST, BuildStationName("SOMEONE-ELSE")));
        // An empty name must not pass as a match for this computer, nor as a call to everyone.
        QVERIFY(receive(MSG_RFID_TIME_REQUEST, BuildStationName("")));
        QVERIFY(sentWith(MSG_RFID_TIME_RESPONSE).isEmpty());
        QVERIFY(receive(MSG_RFID_TIME_REQUEST, BuildStationName(own)));
        const QList<SentMessage> answers = sentWith(MSG_RFID_TIME_RESPONSE);
        QCOMPARE(answers.size(), 1);
        s_station_name_value v;
        QVERIFY(ReadStationNameValue(answers[0].msg.payload.data(), answers[0].msg.length, v));
        QCOMPARE(v.name, own);

        // A race start for it is echoed with its name and taken by the start timer.
        QVERIFY(receive(MSG_RFID_RACE_START, BuildStationNameValue(own, 123456789)));
        // Only the name goes back, without the start value. This echo is what the finish computer
        // waits for before it stops repeating the request.
        QCOMPARE(sentWith(MSG_RFID_RACE_START).last().payload(), own + QByteArray(1, '\0'));
        QCOMPARE(form->Engine.CheckpointStartValue, 123456789);
        QVERIFY(form->Lifecycle->TimerCheckpointStart->isActive());
    }

    // Each tick sends the first record in list order that is not marked as sent. Only an
    // acknowledgement with this computer's name and the record's key sets the mark, so a lost
    // message is repeated on the next tick.
    void checkpointSendsOneUnacknowledgedRecordATick()
    {
        TRegForm->UseRFIDRaceScreenAsCheckpoint = true;
        form->Engine.TimeLists[0] << record(0, "T0", 100) << record(1, "T1", 200) << record(2, "T2", 300);
        // Already acknowledged, so the first tick must pass over T0 and begin with key 1.
        form->Engine.TimeLists[0][0]->sent = 1;
        form->Stations->SendTriggerTimerTimer();
        QList<SentMessage> out = sentWith(MSG_RFID_TRIGGER);
        QCOMPARE(out.size(), 1);
        s_station_time_record r;
        QVERIFY(ReadStationTimeRecord(out[0].msg.payload.data(), out[0].msg.length, r));
        QCOMPARE(r.checkpoint, own);
        QCOMPARE(r.key, 1u);
        // Unacknowledged: the same again; then acknowledged: the next one.
        form->Stations->SendTriggerTimerTimer();
        QVERIFY(receive(MSG_RFID_TRIGGER_RESPONSE, BuildStationNameValue("SOMEONE-ELSE", 1)));
        // Keys are numbered by each checkpoint for itself. An acknowledgement of another
        // computer's key 1 must leave this one open, or the record would never reach the finish.
        QCOMPARE(form->Engine.TimeLists[0][1]->sent, quint8(0));
        QVERIFY(receive(MSG_RFID_TRIGGER_RESPONSE, BuildStationNameValue(own, 1)));
        form->Stations->SendTriggerTimerTimer();
        out = sentWith(MSG_RFID_TRIGGER);
        // Three ticks, three sends: key 1, key 1 again because only a foreign acknowledgement had
        // come, then key 2.
        QCOMPARE(out.size(), 3);
        QVERIFY(ReadStationTimeRecord(out[1].msg.payload.data(), out[1].msg.length, r));
        QCOMPARE(r.key, 1u);
        QVERIFY(ReadStationTimeRecord(out[2].msg.payload.data(), out[2].msg.length, r));
        QCOMPARE(r.key, 2u);
    }

    void checkpointTakesMemberListInChunks()
    {
        TRegForm->UseRFIDRaceScreenAsCheckpoint = true;
        // A member the transfer wipes, kept in a backup first.
        auto old = std::make_shared<s_member_data>();
        old->membershipnumber = QStringLiteral("1");
        old->rfid = QStringLiteral("OLD");
        vlmMemberDataForm->AddMember(old);
        // The list is written out so that there is a stored file to back up when it is replaced.
        QVERIFY(vlmMemberDataForm->SaveMemberList());
        const QString backup = vlmMemberDataForm->MemberListPath() + QStringLiteral(".bak");
        // A backup left by an earlier run would let the check for its existence pass without this
        // transfer having made one.
        QFile::remove(backup);

        // A finish computer that announces no member count: the old list
        // stays until its status polling shows the transfer is over.
        QVERIFY(receive(MSG_RFID_MEMBER_LIST_CLEAR, BuildMemberListClear(own, 4), -1));
        QCOMPARE(vlmMemberDataForm->MemberList.size(), 1);
        QCOMPARE(sentWith(MSG_RFID_MEMBER_LIST_CLEAR).last().payload(), own + QByteArray(1, '\0'));
        // The answer goes back to the other computer as a broadcast would, with destination -1,
        // the way the request came.
        QCOMPARE(sentWith(MSG_RFID_MEMBER_LIST_CLEAR).last().msg.destination, -1);

        const int size = StationChunkSize();
        // One field alone fills a whole chunk, so with the other fields the record needs a second
        // one. The count is checked below, as the order and repeat cases need exactly two chunks.
        s_station_member m{"E2001", "1042", "Ann", "Lee", QByteArray(size, 'c'), "V40", "F", "10K", "Open"};
        const QByteArray rec = BuildStationMemberRecord(m);
        const int count = StationChunkCount(int(rec.size()), size);
        QCOMPARE(count, 2);
        // Chunks count from 1: number 1 starts at byte 0, number 2 at byte size. The last one is
        // shorter, since mid() stops at the end of the record.
        auto chunk = [&](quint8 position, quint16 index, int n) {
            s_member_list_chunk c;
            c.position = position;
            c.memberIndex = index;
            c.chunk = quint8(n);
            c.count = quint8(count);
            c.data = rec.mid((n - 1) * size, size);
            return BuildMemberListChunk(c);
        };
        sent().clear();
        QVERIFY(receive(MSG_RFID_MEMBER_LIST_DATA, chunk(9, 0, 1), -1)); // another position: no answer
        QVERIFY(sent().isEmpty());
        QVERIFY(receive(MSG_RFID_MEMBER_LIST_DATA, chunk(4, 0, 2), -1)); // out of order: answered, not taken
        QVERIFY(receive(MSG_RFID_MEMBER_LIST_DATA, chunk(4, 0, 1), -1));
        QVERIFY(receive(MSG_RFID_MEMBER_LIST_DATA, chunk(4, 0, 1), -1)); // repeat after a lost echo
        QVERIFY(receive(MSG_RFID_MEMBER_LIST_DATA, chunk(4, 0, 2), -1));
        QVERIFY(receive(MSG_RFID_MEMBER_LIST_DATA, chunk(4, 0, 2), -1)); // repeat of the last chunk
        // Six chunks were sent and five answered; the one for position 9 belongs to another
        // checkpoint. Repeats must be answered too, or a sender that missed an echo would never
        // move on.
        QCOMPARE(sentWith(MSG_RFID_MEMBER_LIST_DATA).size(), 5);
        // The echo names the chunk without its data: position 4, member index 0 in two bytes,
        // chunk 2 of 2.
        QCOMPARE(sentWith(MSG_RFID_MEMBER_LIST_DATA).last().payload(), QByteArray("\x04\0\0\x02\x02", 5));
        // The record is complete, but no count was announced, so the new list is held back. The
        // status request that follows is what puts it in place.
        QCOMPARE(vlmMemberDataForm->MemberList.first()->rfid, QStringLiteral("OLD"));
        QVERIFY(receive(MSG_RFID_CHECKPOINT_STATUS, BuildStationName(own), -1));
        QVERIFY(QFile::exists(backup));
        QCOMPARE(vlmMemberDataForm->MemberList.size(), 1);
        const s_member_data_ptr got = vlmMemberDataForm->MemberList.first();
        QCOMPARE(got->rfid, QStringLiteral("E2001"));
        QCOMPARE(got->surname, QStringLiteral("Lee"));
        QCOMPARE(got->Category, QStringLiteral("Open"));
        // Still 1 after the last chunk came twice: the repeat did not count as another member.
        QCOMPARE(form->Stations->MemberListExpected, 1u);
    }

    // A radio unit sends with its serial number: its 193 and 194 change
    // nothing and get no answer, whichever list they carry.
    void memberListFromARadioUnitIsIgnored()
    {
        TRegForm->UseRFIDRaceScreenAsCheckpoint = true;
        QStringList before;
        for (const char *rfid : {"A1", "A2", "A3"}) {
            auto m = std::make_shared<s_member_data>();
            m->rfid = QString::fromLatin1(rfid);
            m->membershipnumber = m->rfid;
            vlmMemberDataForm->AddMember(m);
            before << m->rfid;
        }
        QVERIFY(vlmMemberDataForm->SaveMemberList());
        // The stored file is compared byte for byte as well, because a list unchanged in memory
        // would not show that the file had been rewritten.
        const QByteArray file = readAll(vlmMemberDataForm->MemberListPath());
        constexpr qint32 unit = 41021;
        sent().clear();
        // Position, index and chunk numbers of these two messages fit together as in a valid
        // transfer, so the sender's serial number is the only reason to refuse them.
        QVERIFY(receive(MSG_RFID_MEMBER_LIST_CLEAR, BuildMemberListClear(own, 0), -1, unit));
        s_station_member m{"EVIL", "666", "In", "Vented", "", "", "", "", ""};
        QVERIFY(receive(MSG_RFID_MEMBER_LIST_DATA, BuildMemberListChunk({0, 0, 1, 1, BuildStationMemberRecord(m)}), -1,
                        unit));
        // Comes from a computer, not from the unit. A status request completes a transfer without
        // an announced count, so this would bring out anything that had been kept from the unit's
        // messages.
        QVERIFY(receive(MSG_RFID_CHECKPOINT_STATUS, BuildStationName(own), -1));
        QStringList after;
        for (const s_member_data_ptr &member : vlmMemberDataForm->MemberList)
            after << member->rfid;
        QCOMPARE(after, before);
        QCOMPARE(readAll(vlmMemberDataForm->MemberListPath()), file);
        QVERIFY(sentWith(MSG_RFID_MEMBER_LIST_CLEAR).isEmpty());
        QVERIFY(sentWith(MSG_RFID_MEMBER_LIST_DATA).isEmpty());
    }

    // The finish computer announces how many members come: the stored list
    // is replaced only once all of them have arrived; a transfer broken off
    // (a new 193, or none further) leaves it as it was.
    void memberListIsReplacedOnlyWhenWhole()
    {
        TRegForm->UseRFIDRaceScreenAsCheckpoint = true;
        for (const char *rfid : {"A1", "A2", "A3"}) {
            auto m = std::make_shared<s_member_data>();
            m->rfid = QString::fromLatin1(rfid);
            m->membershipnumber = m->rfid;
            vlmMemberDataForm->AddMember(m);
        }
        QVERIFY(vlmMemberDataForm->SaveMemberList());
        auto rfids = [] {
            QStringList out;
            for (const s_member_data_ptr &member : vlmMemberDataForm->MemberList)
                out << member->rfid;
            return out;
        };
        // Sends a member small enough for a single chunk, at position 2 like the clear messages
        // below; under another position it would be ignored.
        auto send = [&](quint16 index, const QByteArray &rfid) {
            s_station_member m{rfid, rfid, "F", "S", "", "", "", "", ""};
            return receive(MSG_RFID_MEMBER_LIST_DATA,
                           BuildMemberListChunk({2, index, 1, 1, BuildStationMemberRecord(m)}), -1);
        };
        const QStringList old{"A1", "A2", "A3"};

        // The last argument announces two members, so the transfer can recognise its own end
        // without waiting for a status request.
        QVERIFY(receive(MSG_RFID_MEMBER_LIST_CLEAR, BuildMemberListClear(own, 2, 2), -1));
        QCOMPARE(rfids(), old);
        QVERIFY(send(0, "N1"));
        QCOMPARE(rfids(), old);
        // One of two members has come. With a count announced, the status request drops the
        // incomplete transfer instead of storing it.
        QVERIFY(receive(MSG_RFID_CHECKPOINT_STATUS, BuildStationName(own), -1)); // cancelled: polling again
        QCOMPARE(rfids(), old);

        QVERIFY(receive(MSG_RFID_MEMBER_LIST_CLEAR, BuildMemberListClear(own, 2, 2), -1));
        // N1 is sent again from index 0, because the new clear message starts the transfer over
        // and nothing of the broken one is kept.
        QVERIFY(send(0, "N1"));
        QVERIFY(send(1, "N2"));
        // The second member completes the count, so the list is swapped at once with no status
        // request in between.
        QCOMPARE(rfids(), (QStringList{"N1", "N2"}));
        // Written to the store's file too.
        vlmMemberDataForm->ClearMembers(false);
        // The clearing above left the file alone, so what is loaded here is what the transfer
        // itself saved.
        vlmMemberDataForm->LoadMemberList();
        QCOMPARE(rfids(), (QStringList{"N1", "N2"}));
    }

    // More chunks than the 1,000-byte buffer holds: the record is skipped whole
    // and the next member still arrives.
    void overlongMemberRecordIsSkipped()
    {
        TRegForm->UseRFIDRaceScreenAsCheckpoint = true;
        // Two members announced: the skipped one counts, so the list is whole after the second.
        QVERIFY(receive(MSG_RFID_MEMBER_LIST_CLEAR, BuildMemberListClear(own, 0, 2), -1));
        const int size = StationChunkSize();
        // Two more chunks than whole ones fit in the limit, so the record exceeds it by more than
        // one chunk. With a limit of 1000 and chunks of 60 that is 16 + 2 = 18 chunks, or 1080
        // bytes.
        const int count = STATION_MEMBER_RECORD_MAX / size + 2;
        for (int n = 1; n <= count; ++n) {
            s_member_list_chunk c{0, 0, quint8(n), quint8(count), QByteArray(size, 'x')};
            QVERIFY(receive(MSG_RFID_MEMBER_LIST_DATA, BuildMemberListChunk(c), -1));
        }
        QCOMPARE(vlmMemberDataForm->MemberList.size(), 0);
        // The buffer must stay within its limit even though more was sent; the surplus chunks are
        // still received but not appended.
        QVERIFY(form->Stations->MemberListRecord.size() <= STATION_MEMBER_RECORD_MAX);
        s_station_member m{"E7", "7", "Bo", "Kim", "Club", "", "M", "", ""};
        // Index 1, because the skipped record used up index 0. With it both announced members are
        // accounted for and the list goes into place holding one member.
        s_member_list_chunk c{0, 1, 1, 1, BuildStationMemberRecord(m)};
        QVERIFY(receive(MSG_RFID_MEMBER_LIST_DATA, BuildMemberListChunk(c), -1));
        QCOMPARE(vlmMemberDataForm->MemberList.size(), 1);
    }

    // A right click on the CURRENT race clock: while a race runs its menu,
    // with "Sync to Finish clock" on a checkpoint computer only; otherwise
    // the menu that restarts the last race. The clock's text is offered
    // whenever a display clock unit is listed, race or no race; a menu with
    // nothing to offer does not show.
    void raceClockMenu_data()
    {
        QTest::addColumn<bool>("checkpoint");
        QTest::addColumn<bool>("racing");
        QTest::addColumn<bool>("clockUnit");
        QTest::addColumn<QString>("menu");
        // The visible entries in their order in the menu. An empty menu name in a row means that
        // no menu may open at all.
        QTest::addColumn<QStringList>("items");
        const QString sync = QStringLiteral("Sync to Finish clock");
        const QString text = QStringLiteral("Show text on external clock");
        const QString restart = QStringLiteral("Restart last race");
        QTest::newRow("finish, racing, clock") << false << true << true << "PopupMenuRaceClock" << QStringList{text};
        QTest::newRow("finish, racing, no clock") << false << true << false << "" << QStringList{};
        QTest::newRow("checkpoint, racing, clock")
            << true << true << true << "PopupMenuRaceClock" << QStringList{sync, text};
        QTest::newRow("checkpoint, racing, no clock")
            << true << true << false << "PopupMenuRaceClock" << QStringList{sync};
        QTest::newRow("not racing, no clock")
            << true << false << false << "PopupMenuRaceRestart" << QStringList{restart};
        QTest::newRow("not racing, clock")
            << false << false << true << "PopupMenuRaceRestart" << QStringList{restart, text};
    }
    void raceClockMenu()
    {
        QFETCH(bool, checkpoint);
        QFETCH(bool, racing);
        QFETCH(bool, clockUnit);
        QFETCH(QString, menu);
        QFETCH(QStringList, items);
        TRegForm->UseRFIDRaceScreenAsCheckpoint = checkpoint;
        s_unit_data displayClock;
        displayClock.serial = 7001;
        displayClock.type = UNIT_TYPE_CLOCK;
        // The table gets the address of a local variable, so it must not outlive this function.
        ClockUnits[0] = clockUnit ? &displayClock : nullptr;
        if (racing)
            startCurrent(5000);
        QLabel *clock = form->ControlBar->LabelRace1Timer;
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), clock->mapToGlobal(QPoint(5, 5)));
        // Delivered synchronously, so the menu is already open when the call returns. It has to be
        // opened without blocking, or the test would hang here.
        QCoreApplication::sendEvent(clock, &event);
        // Taken out before the first check: a failing QVERIFY returns at once and would leave the
        // table pointing at a dead local.
        ClockUnits[0] = nullptr;
        auto *shown = menu.isEmpty() ? nullptr : form->findChild<QMenu *>(menu);
        QVERIFY(menu.isEmpty() || shown);
        if (shown) {
            QVERIFY(shown->isVisible());
            QStringList texts;
            // Entries that do not apply are hidden, not removed, so only the visible ones are
            // compared.
            for (QAction *a : shown->actions())
                if (a->isVisible())
                    texts << a->text();
            QCOMPARE(texts, items);
            shown->hide();
        }
        // Whatever the row, no other menu may be open; when none is expected, shown is null and
        // every visible menu fails the check.
        for (QMenu *other : form->findChildren<QMenu *>())
            QVERIFY2(other == shown || !other->isVisible(), qPrintable(other->objectName()));
    }

    void checkpointStatusAnswer()
    {
        TRegForm->UseRFIDRaceScreenAsCheckpoint = true;
        // The desktop reader is in use and the long-range readers are not, so the answer must
        // report 1 for the first and 0 for the others.
        TRegForm->UsingRFIDScanner = true;
        TRegForm->UseRFID = false;
        startCurrent(5000);
        QVERIFY(receive(MSG_RFID_CHECKPOINT_STATUS, BuildStationName("SOMEONE-ELSE"), -1));
        QVERIFY(sentWith(MSG_RFID_CHECKPOINT_STATUS).isEmpty());
        QVERIFY(receive(MSG_RFID_CHECKPOINT_STATUS, BuildStationName(own), -1));
        // value(0) gives an empty message if nothing was sent, so a missing answer fails the
        // checks below instead of reading past the list.
        const SentMessage answer = sentWith(MSG_RFID_CHECKPOINT_STATUS).value(0);
        QCOMPARE(answer.msg.destination, -1);
        s_checkpoint_status s;
        QVERIFY(ReadCheckpointStatus(answer.msg.payload.data(), answer.msg.length, s));
        QCOMPARE(s.name, own);
        QVERIFY(s.currentElapsed >= 5000 && s.currentElapsed < 6000);
        // No next race has been started, and its elapsed time is then zero.
        QCOMPARE(s.nextElapsed, 0u);
        QCOMPARE(s.desktopReader, quint8(1));
        QCOMPARE(s.raceReaders[0], quint8(0));
    }

    // A checkpoint computer's race screen shows who it is, as the finish names it.
    void checkpointShowsItsComputerInformation()
    {
        TRegForm->UseRFIDRaceScreenAsCheckpoint = true;
        TRegForm->ComputerDescription = QStringLiteral("Hill top");
        // Role and description were set after init() had built the form, so the labels are filled
        // by this call.
        form->Stations->ShowComputerInfo();
        QCOMPARE(form->ControlBar->LabelComputerInfo->text(), QStringLiteral("Computer Information:"));
        QCOMPARE(form->ControlBar->LabelComputerName->text().toLatin1(), own);
        QCOMPARE(form->ControlBar->EditComputerDescription->text(), QStringLiteral("Hill top"));
    }

    // The status tells a reader whose channel is open from one that is only
    // switched on, whichever model the desktop reader's setting names.
    void checkpointStatusReportsOpenChannels_data()
    {
        QTest::addColumn<QString>("raceModel");
        QTest::addColumn<QString>("desktopModel");
        QTest::newRow("the settings' first choices") << "R2000"
                                                     << "FDY-8100U";
        // With equal model names a status that looked readers up by model would report the desktop
        // reader as open too. Only the race reader's channel is open, so the two must still
        // differ.
        QTest::newRow("one model for both") << "Integrated"
                                            << "Integrated";
    }
    void checkpointStatusReportsOpenChannels()
    {
        QFETCH(QString, raceModel);
        QFETCH(QString, desktopModel);
        rfidsim::Model model;
        QVERIFY(rfidsim::modelFromText(raceModel, model));
        rfidsim::ReaderSimulator reader(model);
        // Offers the simulator's device as a serial port to the program under test. The guard
        // below removes the variable again even when a check fails.
        qputenv("VELMORA_SERIAL_PORTS", reader.devicePath().toLocal8Bit());
        const auto unset = qScopeGuard([] { qunsetenv("VELMORA_SERIAL_PORTS"); });
        TRegForm->UseRFIDRaceScreenAsCheckpoint = true;
        TRegForm->UseRFID = true;
        TRegForm->UsingRFIDScanner = true;
        TRegForm->UsingDigitalClock = true;
        TRegForm->RFIDModule = raceModel;
        TRegForm->RFIDReaderModule = desktopModel;
        TRegForm->RFIDSerialPort = 201;
        TRegForm->RFIDSerialPort2 = 0;
        TRegForm->RFIDSerialPort3 = 0;
        TvlmSettingsForm settings;
        TvlmSettingsForm *previous = vlmSettingsForm;
        vlmSettingsForm = &settings;
        // Declared after the local form, so the global is put back before that form is destroyed.
        const auto restore = qScopeGuard([previous] { vlmSettingsForm = previous; });
        settings.Peripherals->StartLongRangeReaders();
        // Readers are numbered from 1 here but from 0 in the status, so this one is
        // raceReaders[0]. Checking it first separates a reader that failed to open from a status
        // that reports it wrongly.
        QVERIFY(settings.Peripherals->IsLongRangeReaderOpen(1));
        // The serial channels made above took the hub's send path: the test's again.
        xbee_frame_sink = &captureSink;

        QVERIFY(receive(MSG_RFID_CHECKPOINT_STATUS, BuildStationName(own), -1));
        const SentMessage answer = sentWith(MSG_RFID_CHECKPOINT_STATUS).value(0);
        s_checkpoint_status s;
        QVERIFY(ReadCheckpointStatus(answer.msg.payload.data(), answer.msg.length, s));
        QCOMPARE(s.raceReaders[0], quint8(3)); // used, its channel open
        QCOMPARE(s.raceReaders[1], quint8(1)); // used, no port
        QCOMPARE(s.raceReaders[2], quint8(1));
        QCOMPARE(s.desktopReader, quint8(1)); // used, its channel not open
        QCOMPARE(s.clock, quint8(1));
    }

    // Random, truncated and over-long station payloads in both roles: nothing
    // is taken, nothing crashes.
    void fuzzedPayloadsChangeNothing_data()
    {
        QTest::addColumn<bool>("checkpoint");
        QTest::newRow("finish") << false;
        QTest::newRow("checkpoint") << true;
    }
    void fuzzedPayloadsChangeNothing()
    {
        QFETCH(bool, checkpoint);
        TRegForm->UseRFIDRaceScreenAsCheckpoint = checkpoint;
        useCheckpoint(0, QStringLiteral("CP-EAST"));
        // A race has to run, otherwise time records would be refused anyway and the empty list at
        // the end would prove nothing.
        startCurrent(1000);
        const int membersBefore = int(vlmMemberDataForm->MemberList.size());
        // The fixed seed gives the same messages on each run, so a failure can be repeated.
        QRandomGenerator random(50);
        for (int i = 0; i < 3000; ++i) {
            // Codes 180 to 198: bounded(19) yields 0 to 18.
            const quint8 code = quint8(180 + random.bounded(19));
            // The one added makes the largest payload possible, as bounded() leaves out its upper
            // limit; length 0 occurs as well.
            QByteArray payload(int(random.bounded(XBEE_MESSAGE_PAYLOAD_SIZE + 1)), '\0');
            for (char &b : payload)
                b = char(random.bounded(256));
            if (i % 3 == 0 && payload.size() > 4)
                payload.replace(0, 4, QByteArray("CP-E")); // near-miss names
            QByteArray data = rf(-1, code, payload, i % 2 ? 0 : -1);
            // Cuts the frame after it was built, so its length field promises more than is there.
            // A payload of 10 loses 0 to 9 bytes. The qMax keeps the bound at 1 for an empty
            // payload, which then loses nothing.
            if (i % 5 == 0)
                data.chop(int(random.bounded(qMax(1, int(payload.size()))))); // declared longer than received
            // Called directly because the frame may have been cut after framing, which receive()
            // cannot do. The result is not checked, and the missing 64-bit address must be
            // tolerated too.
            form->Stations->HandleStationMessage(nullptr, bytes(data), int(data.size()), 0x4101, nullptr);
        }
        QCOMPARE(form->Engine.TimeLists[0].size(), 0);
        // Random bytes may name no computer; the checkpoint's own name never occurs.
        QCOMPARE(int(vlmMemberDataForm->MemberList.size()), membersBefore);
        QVERIFY(!form->Engine.Checkpoints[0].time_synced);
    }
};

VELMORA_TEST_MAIN(TestStationRoles)
#include "tst_stationroles.moc"

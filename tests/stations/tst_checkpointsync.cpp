/*
 * Drives the checkpoint synchronisation screen without a radio or running timers. Before each
 * test, init builds a race form with three checkpoints and opens the screen over it, then stops
 * the screen's timers. A test calls a timer handler itself, reads what went out from sent(), and
 * passes an answer back through receive(). The grid, the counters and the simulated checkpoints'
 * stores are then compared with expected values. Any call that can start the timers again has to
 * be followed by stopTimers() if the test is to keep control of the ticks.
 */
#include "TestSupport.h"

#include "../radio/RadioTestBench.h"

#include "core/TClickImage.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/RadioMessageCodes.h"
#include "radio/vlmSharedRace.h"
#include "stations/vlmCheckpointSync.h"
#include "stations/vlmDrovoraStations.h"
#include "stations/vlmStationMessages.h"

#include <QProgressBar>
#include <QRandomGenerator>
#include <QTableWidget>
#include <QTimer>

using namespace RadioTestBench;

// The synchronisation screen of the finish computer against checkpoints
// played by the test: status polling in turn, the status rows, and the
// member list copied to two checkpoints over a radio that loses and repeats.
class TestCheckpointSync : public QObject
{
    Q_OBJECT

    TvlmSharedRaceForm *shared = nullptr;
    // Made anew by init and deleted by cleanup for each test, as is the screen below, so grid
    // rows, counters and polling position don't carry over.
    TvlmDrovoraForm *form = nullptr;
    TvlmCheckpointSyncForm *sync = nullptr;

    // Wraps the payload in a radio frame and hands it straight to the screen's handler, so the
    // effect is complete on return. The result is the handler's own and is true even for a status
    // from an unknown checkpoint.
    bool receive(quint8 code, const QByteArray &payload)
    {
        const QByteArray data = rf(-1, code, payload, -1);
        return sync->HandleStationMessage(nullptr, bytes(data), int(data.size()), 0x4101, nullptr);
    }

    // Assigning a fresh s_checkpoint first drops whatever the slot held. The index is the slot in
    // the engine's table, and the member list messages carry the same number as their position.
    void useCheckpoint(int index, const QString &name)
    {
        s_checkpoint &c = form->Engine.Checkpoints[size_t(index)];
        c = s_checkpoint();
        c.in_use = true;
        c.name = name;
    }

    // Stopping a QTimer leaves its interval readable, and the handlers can still be called
    // directly.
    void stopTimers()
    {
        sync->TimerGetData->stop();
        sync->TimerSyncMemberData->stop();
        sync->TimerUpdate->stop();
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::setNow(QDateTime(QDate(2026, 3, 14), QTime(10, 0)));
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        shared = new TvlmSharedRaceForm();
    }

    void init()
    {
        reset();
        TRegForm->RFIDLayout = 1;
        form = new TvlmDrovoraForm();
        vlmDrovoraForm = form;
        InstallDrovoraRadioLinks();
        InstallStationNetwork(form->StationScreen());
        vlmMemberDataForm->ClearMembers(false);
        // Slot 2 stays unused on purpose: polling must step over the gap, and the grid must show
        // three rows although the highest slot is 3.
        useCheckpoint(0, QStringLiteral("CP-A"));
        useCheckpoint(1, QStringLiteral("CP-B"));
        useCheckpoint(3, QStringLiteral("CP-D"));
        sync = new TvlmCheckpointSyncForm();
        sync->show();
        stopTimers();
    }

    void cleanup()
    {
        // The screen goes before the race form it was opened over, the reverse of the order in
        // init. The global pointer is cleared so that it does not point at the deleted form.
        delete sync;
        delete form;
        form = nullptr;
        vlmDrovoraForm = nullptr;
    }

    // 500 ms from one checkpoint to the next, a 5,000 ms pause once a round.
    void statusPollingGoesRound()
    {
        QStringList asked;
        QList<int> intervals;
        for (int tick = 0; tick < 6; ++tick) {
            sent().clear();
            sync->TimerGetDataTimer();
            QCOMPARE(sentWith(MSG_RFID_CHECKPOINT_STATUS).size(), 1);
            const SentMessage m = sentWith(MSG_RFID_CHECKPOINT_STATUS).first();
            QCOMPARE(m.msg.destination, -1);
            // Zero bytes are taken out of the payload so that the bare name can be compared.
            asked << QString::fromLatin1(m.payload()).remove(QChar(0));
            intervals << sync->TimerGetData->interval();
        }
        QCOMPARE(asked, (QStringList{"CP-A", "CP-B", "CP-D", "CP-A", "CP-B", "CP-D"}));
        // The long pause belongs to the tick that wraps round: the fourth tick asks CP-A again and
        // sets 5,000 ms. The first tick also asks CP-A but sets 500 ms, as no round has been
        // completed yet.
        QCOMPARE(intervals, (QList<int>{500, 500, 500, 5000, 500, 500}));
    }

    void statusAnswerFillsItsRow()
    {
        QCOMPARE(sync->CPGrid->rowCount(), 3);
        s_checkpoint_status s;
        s.name = "CP-B";
        // In milliseconds: 3,723,400 is 1 h 2 min 3.4 s, shown as 01:02:03 with the fraction cut
        // off.
        s.currentElapsed = 3723400;
        s.memberCount = 300;
        s.desktopReader = 3;
        s.raceReaders[0] = 1;
        s.clock = 0;
        QVERIFY(receive(MSG_RFID_CHECKPOINT_STATUS, BuildCheckpointStatus(s)));
        // An answer under a name that no row has is accepted but must change nothing; the checks
        // on rows 0 and 1 below would show a stray write.
        s.name = "UNKNOWN";
        QVERIFY(receive(MSG_RFID_CHECKPOINT_STATUS, BuildCheckpointStatus(s)));
        QTableWidget *g = sync->CPGrid;
        QCOMPARE(g->item(1, 3)->text(), QStringLiteral("01:02:03"));
        QCOMPARE(g->item(1, 4)->text(), QStringLiteral("00:00:00"));
        QCOMPARE(g->item(1, 5)->text(), QStringLiteral("300"));
        QCOMPARE(g->item(1, 6)->text(), QStringLiteral("C"));
        QCOMPARE(g->item(1, 7)->text(), QStringLiteral("DC"));
        QCOMPARE(g->item(1, 10)->text(), QStringLiteral("--"));
        QCOMPARE(sync->CPGridGetCellColor(1, 6), QColor(0, 255, 0));
        QCOMPARE(sync->CPGridGetCellColor(1, 7), QColor(255, 0, 0));
        QCOMPARE(sync->CPGridGetCellColor(1, 10), QColor(128, 128, 128));
        QCOMPARE(g->item(0, 5)->text(), QStringLiteral("--")); // no answer yet
        s.name = "CP-A";
        s.currentElapsed = 0; // no race there
        QVERIFY(receive(MSG_RFID_CHECKPOINT_STATUS, BuildCheckpointStatus(s)));
        // The race time runs on between answers.
        PlatformClock::setNow(PlatformClock::now().addSecs(5));
        // Five seconds on, CP-B's race time reads 01:02:08 and column 11 shows the 5 s since its
        // answer. CP-A reported an elapsed time of 0, so its race time must stay at zero instead
        // of counting up.
        sync->TimerUpdateTimer();
        QCOMPARE(g->item(1, 3)->text(), QStringLiteral("01:02:08"));
        QCOMPARE(g->item(1, 11)->text(), QStringLiteral("00:00:05"));
        QCOMPARE(g->item(0, 3)->text(), QStringLiteral("00:00:00"));
    }

    void memberListReachesTwoCheckpoints_data()
    {
        // A member whose texts do not fit the checkpoint's record buffer.
        QTest::addColumn<int>("longNameAt");
        // Ticks before an echo is heard. The finish serves its three
        // checkpoints in turn, so from 3 on every chunk goes out again before
        // its echo comes back, as on a slow link or a busy checkpoint.
        QTest::addColumn<int>("echoLate");
        // The index -1 matches no member, so every surname is an ordinary one.
        QTest::newRow("ordinary names") << -1 << 0;
        QTest::newRow("a 1,100-character surname") << 150 << 0;
        QTest::newRow("the last member's") << 299 << 0;
        QTest::newRow("a long record, every echo after a repeat") << 150 << 3;
    }

    // 300 members reach two checkpoints whole and in order, although a fifth
    // of the echoes are lost and others come twice; the third checkpoint
    // never answers and keeps being asked without holding the others up.
    void memberListReachesTwoCheckpoints()
    {
        QFETCH(int, longNameAt);
        QFETCH(int, echoLate);
        // Used both to fill the list and to check the received records, so the two cannot drift
        // apart.
        const auto surnameOf = [longNameAt](int i) {
            return i == longNameAt ? QString(1100, QLatin1Char('L'))
                                   : QStringLiteral("Surname-with-a-long-name-%1").arg(i);
        };
        for (int i = 0; i < 300; ++i) {
            auto m = std::make_shared<s_member_data>();
            m->membershipnumber = QString::number(1000 + i);
            m->rfid = QStringLiteral("E2%1").arg(i, 6, 10, QLatin1Char('0'));
            m->firstname = QStringLiteral("First%1").arg(i);
            m->surname = surnameOf(i);
            m->club = QStringLiteral("Harbour Runners");
            m->agegroup = QStringLiteral("V40");
            m->gender = i % 2 ? QStringLiteral("M") : QStringLiteral("F");
            vlmMemberDataForm->AddMember(m);
        }
        // Done before FormShow so that the transfer is set up for slots 0 and 1 only. The total is
        // then 300 members times 2 checkpoints, 600.
        form->Engine.Checkpoints[3].in_use = false; // two checkpoints take part
        sync->FormShow();
        stopTimers();
        sync->CPMemberListSyncButtonClick();
        stopTimers();
        QCOMPARE(sync->Total, 600);

        struct Fake
        {
            // The receiving side of one checkpoint: expected is the index of the next member it
            // will take, lastChunk the last chunk accepted for that member, and buffer the record
            // put together so far.
            QByteArray name;
            quint16 expected = 0;
            int lastChunk = 0;
            QByteArray buffer;
            QList<QByteArray> records;
        };
        QHash<int, Fake> fakes{{0, {"CP-A"}}, {1, {"CP-B"}}};
        // The fixed seed makes each run lose and repeat the same echoes, so a failure can be
        // reproduced.
        QRandomGenerator random(7);
        struct Echo
        {
            // The tick from which the echo may be delivered. With a delay of 3, an echo made in
            // tick 10 is heard in tick 13; with 0 it is heard in the tick that made it.
            int due;
            quint8 code;
            QByteArray bytes;
        };
        QList<Echo> inFlight;
        int ticks = 0;
        // The limit ends the loop if the transfer stalls; TransferOn is then still set and the
        // check after the loop fails.
        while (sync->TransferOn && ticks < 40000) {
            ++ticks;
            sent().clear();
            sync->TimerSyncMemberDataTimer();
            stopTimers();
            for (const SentMessage &m : sent()) {
                QByteArray echo;
                quint8 code = m.msg.type;
                if (code == MSG_RFID_MEMBER_LIST_CLEAR) {
                    QByteArray name;
                    quint8 position = 0;
                    QVERIFY(ReadMemberListClear(m.msg.payload.data(), m.msg.length, name, position));
                    // Asking contains() first matters, because operator[] on a QHash would add an
                    // empty entry for an unknown position.
                    if (!fakes.contains(position) || fakes[position].name != name)
                        continue;
                    echo = BuildStationName(name);
                } else if (code == MSG_RFID_MEMBER_LIST_DATA) {
                    s_member_list_chunk c;
                    QVERIFY(ReadMemberListChunk(m.msg.payload.data(), m.msg.length, c));
                    // This leaves at most 60 data bytes in a chunk, so a record of 1,000 bytes
                    // takes at least 17 chunks.
                    QVERIFY(c.data.size() + 5 <= 65); // fits either module family
                    Fake &f = fakes[c.position];
                    // Chunk 1 starts the record afresh, and any other chunk must follow the last
                    // one. After chunk 2, a repeated 2 is ignored and only 3 is added. Repeats of
                    // a finished member fail on memberIndex, since expected has moved on.
                    if (c.memberIndex == f.expected && (c.chunk == 1 || c.chunk == f.lastChunk + 1)) {
                        if (c.chunk == 1)
                            f.buffer.clear();
                        f.buffer += c.data;
                        f.lastChunk = c.chunk;
                        if (c.chunk == c.count) {
                            // Its record buffer holds 1,000 bytes: a longer record is lost.
                            if (f.buffer.size() <= 1000)
                                f.records << f.buffer;
                            // Moves on even when the record was too long to store. The sender
                            // would still finish, but only 299 records would be there, which the
                            // size check at the end catches.
                            ++f.expected;
                            f.lastChunk = 0;
                        }
                    }
                    // Echoed even when the chunk was ignored as a repeat; otherwise a sender whose
                    // first echo was lost would never get past that chunk.
                    echo = BuildMemberListChunkEcho(c);
                } else {
                    continue;
                }
                // Of all echoes 20% are lost, and a fifth of the remaining 80%, so 16%, are queued
                // twice.
                if (random.generateDouble() < 0.2)
                    continue; // the echo is lost
                inFlight.append({ticks + echoLate, code, echo});
                if (random.generateDouble() < 0.2)
                    inFlight.append({ticks + echoLate, code, echo}); // and sometimes heard twice
            }
            for (auto e = inFlight.begin(); e != inFlight.end();) {
                if (e->due > ticks) {
                    ++e;
                    continue;
                }
                QVERIFY(receive(e->code, e->bytes));
                // erase() returns the next entry, so the iterator only advances by hand when an
                // echo is not yet due.
                e = inFlight.erase(e);
            }
        }
        QVERIFY(!sync->TransferOn);
        // Exactly 600 also shows that echoes heard twice were not counted twice.
        QCOMPARE(sync->Completed, 600);
        QVERIFY(sync->PanelForm->isEnabled());
        for (int position : {0, 1}) {
            const Fake &f = fakes[position];
            QCOMPARE(f.records.size(), 300);
            // Both ends of the list, and member 150 with its neighbours, where a long record could
            // upset the one before or after it. Member 150 should read back as number 1150 and tag
            // E2000150.
            for (int i : {0, 1, 149, 150, 151, 299}) {
                s_station_member m;
                QVERIFY(ReadStationMemberRecord(f.records[i], m));
                QCOMPARE(m.number, QByteArray::number(1000 + i));
                QCOMPARE(m.rfid, QStringLiteral("E2%1").arg(i, 6, 10, QLatin1Char('0')).toLatin1());
                if (i == longNameAt) // cut to what the buffer holds
                    QVERIFY(m.surname.size() > 900 && surnameOf(i).toLatin1().startsWith(m.surname));
                else
                    QCOMPARE(m.surname, surnameOf(i).toLatin1());
            }
        }
    }

    // The screen has no system frame: its own caption buttons close it,
    // and it holds the program's other windows while it is open.
    void captionButtonsAndModality()
    {
        QVERIFY(sync->isVisible());
        QCOMPARE(sync->windowModality(), Qt::ApplicationModal);
        QVERIFY(sync->windowFlags().testFlag(Qt::FramelessWindowHint));
        for (TClickImage *b : {sync->ButtonClose, sync->ButtonMaximize, sync->ButtonMinimize})
            QVERIFY(b && b->isVisible());
        QTest::mouseClick(sync->ButtonClose, Qt::LeftButton);
        QVERIFY(!sync->isVisible());
        // Hidden, it no longer polls.
        QVERIFY(!sync->TimerGetData->isActive() && !sync->PollingOn);
    }

    void noMembersNoTransfer()
    {
        // The answer is registered before the click because the message is shown during it. The
        // member list is empty here since init clears it.
        DialogGateway::addAnswer(QStringLiteral("No member data to transfer"), QStringLiteral("OK"));
        DialogGateway::clearShownTexts();
        sync->CPMemberListSyncButtonClick();
        QVERIFY(!sync->TransferOn);
        QCOMPARE(DialogGateway::shownTexts(), QStringList{QStringLiteral("No member data to transfer...")});
    }

    // Unit traffic and the race screen's station messages still reach the race screen.
    void otherMessagesReachTheRaceScreen()
    {
        // The announcement enters through the synchronisation screen's handler, yet the new name
        // must turn up in the race form's station list.
        QVERIFY(receive(MSG_RFID_I_AM_HERE, BuildStationAnnounce("CP-NEW", "River")));
        QCOMPARE(form->Stations->CheckpointComputerNames, QStringList{"CP-NEW"});
    }
};

// A Q_OBJECT class declared in a source file needs its moc output included after it, hence the
// last line.
VELMORA_TEST_MAIN(TestCheckpointSync)
#include "tst_checkpointsync.moc"

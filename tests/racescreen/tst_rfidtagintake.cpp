#include "RunningPackRace.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "rfid/vlmRFIDR2000Interface.h"

#include <QTimer>

// The readers' tags reach a running race in slices: a burst handed over in
// one pass is all kept, in order, each with the time its reader gave it, and
// the event loop gets its turns while the burst is taken.
class TestRFIDTagIntake : public QObject
{
    Q_OBJECT
    TvlmDrovoraForm *form = nullptr;

  private slots:
    void initTestCase() { TestSupport::makeRaceScreenStores(); }

    void init() { form = TestSupport::openRunningPackRace(); }

    void cleanup() { TestSupport::closeRaceScreen(form); }

    void burstIsKeptInOrderWithTheEventLoopTurning_data()
    {
        QTest::addColumn<bool>("stopAfter");
        QTest::newRow("race runs on") << false;
        QTest::newRow("race stopped right after the burst") << true;
    }

    void burstIsKeptInOrderWithTheEventLoopTurning()
    {
        QFETCH(bool, stopAfter);
        constexpr int Burst = 3000;
        QList<QByteArray> tags;
        QList<quint32> times;
        for (int i = 0; i < Burst; ++i) {
            tags << QByteArray("e28011700000") + QByteArray::number(100000 + i);
            times << quint32(60000 + 7 * i);
        }
        // Stands for the screen: records how far the burst had come each time
        // the event loop gave it a turn.
        QList<qsizetype> seenAtTurns;
        QTimer screen;
        screen.setInterval(1);
        connect(&screen, &QTimer::timeout, this, [&] { seenAtTurns << form->Engine.TimeLists[0].size(); });
        screen.start();

        // One reader pass hands the whole burst over.
        for (int i = 0; i < Burst; ++i)
            form->RFIDTagReceived(nullptr, tags.at(i), times.at(i), 1);
        if (stopAfter)
            form->Lifecycle->StopRace();
        QVERIFY(TestSupport::waitFor([&] { return form->Engine.TimeLists[0].size() >= Burst; }, 120000));
        screen.stop();

        QCOMPARE(form->Engine.TimeLists[0].size(), qsizetype(Burst));
        for (int i = 0; i < Burst; ++i) {
            const s_RFID_trigger_data &r = *form->Engine.TimeLists[0].at(i);
            QCOMPARE(r.rfid.toLatin1(), tags.at(i));
            QCOMPARE(r.time, times.at(i));
        }
        if (!stopAfter)
            QVERIFY2(std::any_of(seenAtTurns.cbegin(), seenAtTurns.cend(),
                                 [](qsizetype n) { return n > 0 && n < Burst; }),
                     "the event loop had no turn while the burst was taken");
    }

    // A reader that paces its events (one each 10 ms) may hold thousands of
    // tags when the race stops: every one read before the stop is kept.
    void stopKeepsTheTagsAReaderHoldsBack()
    {
        TvlmRFIDR2000InterfaceForm reader;
        reader.OnTagRead = [this](QObject *sender, const QByteArray &tag, qint32 time, quint8 antenna) {
            form->RFIDTagReceived(sender, tag, quint32(time), antenna);
        };
        form->Readers->LongRangeReaders[0] = {&reader};
        constexpr int Held = 500;
        for (int i = 0; i < Held; ++i)
            reader.TagQueue.append({QByteArray("e28011700000") + QByteArray::number(200000 + i), 60000 + 5 * i, 1});
        reader.TimerProcessTrigger->start();
        form->Lifecycle->StopRace();
        QVERIFY(!reader.TimerProcessTrigger->isActive());
        QVERIFY(reader.TagQueue.isEmpty());
        QCOMPARE(form->Engine.TimeLists[0].size(), qsizetype(Held));
        QCOMPARE(form->Engine.TimeLists[0].last()->time, quint32(60000 + 5 * (Held - 1)));
        form->Readers->LongRangeReaders[0].clear();
    }

    // A tag read just before the stop but handed on after it (a reader's
    // buffer, the stop's own exchange with the hub) is a passing of the
    // race, kept with its read time; a tag read after the stop is none.
    void tagReadBeforeTheStopDeliveredAfterItIsKept()
    {
        const s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        const quint32 before = quint32(qint64(form->Engine.RaceClock()) - race.start_time - 1000);
        form->Lifecycle->StopRace();
        // The state machine's next step: the stopped race runs no more.
        form->Engine.StepRaceStates();
        QCOMPARE(race.state, quint8(RACE_STATE_FINISHED));
        QVERIFY(!race.racing && !form->Engine.RaceRunning);
        const quint32 after = quint32(qint64(form->Engine.RaceClock()) - race.start_time + 60000);
        form->RFIDTagReceived(nullptr, QByteArray("e28011700000400001"), after, 1);
        form->RFIDTagReceived(nullptr, QByteArray("e28011700000400002"), before, 1);
        const TriggerList &list = form->Engine.TimeLists[0];
        // The intake keeps the order: the later read was judged first.
        QVERIFY(TestSupport::waitFor([&] { return !list.isEmpty(); }, 20000));
        QCOMPARE(list.size(), qsizetype(1));
        QCOMPARE(list.first()->rfid, QStringLiteral("e28011700000400002"));
        QCOMPARE(list.first()->time, quint32(qint64(before) - race.start_offset));
        QCOMPARE(list.first()->placeOverall, quint16(1));
    }

    // A stop with thousands of tags held by a pacing reader and waiting in
    // the intake takes them all before the race ends, in order and each
    // with its read time, but a slice at a time: the event loop turns before
    // the last is taken, and before the first when the turn's slice is
    // spent. A stop from an event run meanwhile (the network, a timer) is
    // the same stop: it neither ends the race half-way nor takes the tags
    // twice. The saved race holds every tag.
    void stopTakesTheWaitingTagsInTurns_data()
    {
        QTest::addColumn<bool>("secondStop");
        QTest::newRow("one stop") << false;
        QTest::newRow("a second stop while the tags are taken") << true;
    }

    void stopTakesTheWaitingTagsInTurns()
    {
        QFETCH(bool, secondStop);
        constexpr int Queued = 2000, Held = 2000;
        TvlmDrovoraFileConsolidatorForm store;
        vlmDrovoraFileConsolidatorForm = &store;
        TvlmRFIDR2000InterfaceForm reader;
        reader.OnTagRead = [this](QObject *sender, const QByteArray &tag, qint32 time, quint8 antenna) {
            form->RFIDTagReceived(sender, tag, quint32(time), antenna);
        };
        form->Readers->LongRangeReaders[0] = {&reader};
        QList<QByteArray> tags;
        QList<quint32> times;
        for (int i = 0; i < Queued + Held; ++i) {
            tags << QByteArray("e28011700000") + QByteArray::number(300000 + i);
            times << quint32(60000 + 10 * i); // the race file keeps hundredths
        }
        // A reader's buffer handed over at once: all but the first wait in
        // the intake. The pacing reader holds the later ones.
        for (int i = 0; i < Queued; ++i)
            form->RFIDTagReceived(nullptr, tags.at(i), times.at(i), 1);
        QVERIFY(form->Engine.TimeLists[0].size() < Queued);
        // The turn's slice is spent on those taken at once: the stop takes
        // no more before the event loop has turned.
        const qsizetype takenBeforeStop = form->Engine.TimeLists[0].size();
        for (int i = Queued; i < Queued + Held; ++i)
            reader.TagQueue.append({tags.at(i), qint32(times.at(i)), 1});

        qsizetype takenAtTurn = -1;
        quint8 stateAtTurn = 0;
        QTimer::singleShot(0, this, [&] {
            takenAtTurn = form->Engine.TimeLists[0].size();
            if (secondStop)
                form->Lifecycle->StopRace();
            stateAtTurn = form->Engine.RaceSlots[RACE_CURRENT].state;
        });
        form->Lifecycle->StopRace();

        QVERIFY2(takenAtTurn > 0 && takenAtTurn < Queued + Held,
                 qPrintable(QStringLiteral("the event loop turned with %1 of %2 tags taken")
                                .arg(takenAtTurn)
                                .arg(Queued + Held)));
        QCOMPARE(takenAtTurn, takenBeforeStop);
        QCOMPARE(stateAtTurn, quint8(RACE_STATE_IN_PROGRESS));
        QCOMPARE(form->Engine.RaceSlots[RACE_CURRENT].state, quint8(RACE_STATE_FINISHED));
        QVERIFY(reader.TagQueue.isEmpty());
        const TriggerList &list = form->Engine.TimeLists[0];
        QCOMPARE(list.size(), qsizetype(Queued + Held));
        for (int i = 0; i < Queued + Held; ++i) {
            QCOMPARE(list.at(i)->rfid.toLatin1(), tags.at(i));
            QCOMPARE(list.at(i)->time, times.at(i));
        }

        QVERIFY(form->Saving->SaveRace());
        s_race_info saved;
        QVERIFY(store.ReadFirstRaceBlock(store.GetRaceFilePath(*form->Saving->BuildRaceInfo(RACE_CURRENT), false), saved));
        QCOMPARE(saved.timeRecords.size(), qsizetype(Queued + Held));
        QCOMPARE(saved.timeRecords.last()->rfid.toLatin1(), tags.last());
        QCOMPARE(saved.timeRecords.last()->time, times.last());
        form->Readers->LongRangeReaders[0].clear();
        vlmDrovoraFileConsolidatorForm = nullptr;
    }

    // A runner passes again a lap later; when the readers' tags reach the
    // race later than they were read (a pacing reader's queue handed on at a
    // stop, a reader's buffer handed over at once), two passes a lap apart
    // arrive together: both are passes, not a repeat, as their read times
    // say, and every record is placed as the rule places it in the order
    // taken.
    void passesALapApartArrivingTogetherAreKept_data()
    {
        QTest::addColumn<bool>("heldAtStop");
        QTest::newRow("held by pacing readers at the stop") << true;
        QTest::newRow("readers' buffers handed over at once") << false;
    }

    void passesALapApartArrivingTogetherAreKept()
    {
        QFETCH(bool, heldAtStop);
        constexpr int Runners = 60, Readers = 3, Laps = 3, LapMs = 10000;
        TRegForm->RFIDSerialTimeout = 2000; // well below a lap
        std::array<TvlmRFIDR2000InterfaceForm, Readers> readers;
        for (int r = 0; r < Readers; ++r) {
            readers[size_t(r)].OnTagRead = [this](QObject *sender, const QByteArray &tag, qint32 time,
                                                  quint8 antenna) {
                form->RFIDTagReceived(sender, tag, quint32(time), antenna);
            };
            form->Readers->LongRangeReaders[size_t(r)] = {&readers[size_t(r)]};
        }
        auto tagOf = [](int n) { return QByteArray("e2801170000000000000") + QByteArray::number(1000 + n); };
        for (int lap = 0; lap < Laps; ++lap)
            for (int n = 0; n < Runners; ++n)
                readers[size_t(n % Readers)].TagQueue.append({tagOf(n), 60000 + lap * LapMs + 37 * n, 1});
        if (heldAtStop) {
            form->Lifecycle->StopRace();
        } else {
            for (auto &reader : readers)
                reader.DeliverQueuedTags();
            QVERIFY(TestSupport::waitFor([&] { return form->Engine.TimeLists[0].size() >= Laps * Runners; }, 30000));
        }
        const TriggerList &list = form->Engine.TimeLists[0];
        QCOMPARE(list.size(), qsizetype(Laps * Runners));
        TriggerList walked;
        for (const TriggerRef &got : list) {
            auto r = std::make_shared<s_RFID_trigger_data>(*got);
            UpdateMemberLastTimeIn(walked, *r);
            NumberLapIn(*r, walked);
            CountPlacesIn(*r, walked, PlaceRules{false});
            walked << r;
            QVERIFY2(r->lap == got->lap && r->placeOutright == got->placeOutright &&
                         r->placeOverall == got->placeOverall,
                     qPrintable(QStringLiteral("key %1 %2: lap %3 outright %4 overall %5, the rule %6 %7 %8")
                                    .arg(got->index)
                                    .arg(got->rfid)
                                    .arg(got->lap)
                                    .arg(got->placeOutright)
                                    .arg(got->placeOverall)
                                    .arg(r->lap)
                                    .arg(r->placeOutright)
                                    .arg(r->placeOverall)));
        }
        QCOMPARE(list.last()->lap, quint32(Laps));
        for (auto &l : form->Readers->LongRangeReaders)
            l.clear();
    }
};

VELMORA_TEST_MAIN(TestRFIDTagIntake)
#include "tst_rfidtagintake.moc"

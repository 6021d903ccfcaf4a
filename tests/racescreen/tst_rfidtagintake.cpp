#include "RunningPackRace.h"
#include "TestSupport.h"
#include "WaitFor.h"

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
        connect(&screen, &QTimer::timeout, this, [&] { seenAtTurns << form->TimeLists[0].size(); });
        screen.start();

        // One reader pass hands the whole burst over.
        for (int i = 0; i < Burst; ++i)
            form->RFIDTagReceived(nullptr, tags.at(i), times.at(i), 1);
        if (stopAfter)
            form->StopRace();
        QVERIFY(TestSupport::waitFor([&] { return form->TimeLists[0].size() >= Burst; }, 120000));
        screen.stop();

        QCOMPARE(form->TimeLists[0].size(), qsizetype(Burst));
        for (int i = 0; i < Burst; ++i) {
            const s_RFID_trigger_data &r = *form->TimeLists[0].at(i);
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
        form->StopRace();
        QVERIFY(!reader.TimerProcessTrigger->isActive());
        QVERIFY(reader.TagQueue.isEmpty());
        QCOMPARE(form->TimeLists[0].size(), qsizetype(Held));
        QCOMPARE(form->TimeLists[0].last()->time, quint32(60000 + 5 * (Held - 1)));
        form->Readers->LongRangeReaders[0].clear();
    }
};

VELMORA_TEST_MAIN(TestRFIDTagIntake)
#include "tst_rfidtagintake.moc"

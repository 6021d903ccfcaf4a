#include "TestSupport.h"

#include "core/TimeSlicer.h"

#include <QElapsedTimer>
#include <QList>
#include <QThread>

#include <memory>

class TestTimeSlicer : public QObject
{
    Q_OBJECT

  private slots:
    // Every item is done once, in order, and `done` runs once after the
    // last; with no time to spare a slice makes one call, so a work bigger
    // than a call takes several turns of the event loop.
    void everyItemOnceInSlices_data()
    {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("noTime");
        QTest::addColumn<int>("callsInFirstTurn");
        QTest::newRow("nothing to do") << 0 << 4 << true << 1;
        QTest::newRow("fits one call") << 3 << 4 << true << 1;
        QTest::newRow("one call a turn") << 10 << 4 << true << 1;
        QTest::newRow("one item a call") << 5 << 1 << true << 1;
        QTest::newRow("all in the first turn") << 10 << 4 << false << 3;
    }
    void everyItemOnceInSlices()
    {
        QFETCH(int, items);
        QFETCH(int, step);
        QFETCH(bool, noTime);
        QFETCH(int, callsInFirstTurn);
        TimeSlicer slicer;
        slicer.Step = step;
        // Plenty of time: a whole list of ten items fits in any slice.
        slicer.BudgetNs = noTime ? 0 : 60'000'000'000LL;
        QList<int> seen;
        int next = 0;
        int calls = 0;
        int done = 0;
        slicer.Start(
            [&](qsizetype count) {
                ++calls;
                for (qsizetype i = 0; i < count && next < items; ++i)
                    seen << next++;
                return next >= items;
            },
            [&] { ++done; });
        QCOMPARE(calls, callsInFirstTurn);
        const bool oneTurn = items <= step || !noTime;
        QCOMPARE(slicer.Pending(), !oneTurn);
        QCOMPARE(done, oneTurn ? 1 : 0);
        QTRY_VERIFY_WITH_TIMEOUT(!slicer.Pending(), 10000);
        QCOMPARE(done, 1);
        QList<int> expected;
        for (int i = 0; i < items; ++i)
            expected << i;
        QCOMPARE(seen, expected);
        QCOMPARE(calls, noTime ? qMax(1, (items + step - 1) / step) : callsInFirstTurn);
    }

    // New work drops the work under way: its `done` never runs and what it
    // holds is let go of at once; the same for a stop.
    void newWorkDropsTheOld_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("new work") << false;
        QTest::newRow("stopped") << true;
    }
    void newWorkDropsTheOld()
    {
        QFETCH(bool, stopped);
        TimeSlicer slicer;
        slicer.Step = 1;
        slicer.BudgetNs = 0;
        auto held = std::make_shared<int>(0);
        std::weak_ptr<int> watch = held;
        int oldDone = 0;
        slicer.Start([held](qsizetype) { return ++*held >= 100; }, [&oldDone] { ++oldDone; });
        held.reset();
        QVERIFY(slicer.Pending());
        QVERIFY(!watch.expired());
        int newDone = 0;
        if (stopped)
            slicer.Stop();
        else
            slicer.Start([](qsizetype) { return false; }, [&newDone] { ++newDone; });
        QVERIFY(watch.expired());
        QCOMPARE(slicer.Pending(), !stopped);
        slicer.Stop();
        // The old work's queued slice comes and does nothing.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QCOMPARE(oldDone, 0);
        QCOMPARE(newDone, 0);
        QVERIFY(!slicer.Pending());
    }

    // Work whose `done` starts the next work (a scan asked again as it
    // ends) runs that work whole.
    void doneMayStartMoreWork()
    {
        TimeSlicer slicer;
        slicer.Step = 1;
        slicer.BudgetNs = 0;
        int first = 0, second = 0, finished = 0;
        slicer.Start([&](qsizetype) { return ++first >= 3; },
                     [&] { slicer.Start([&](qsizetype) { return ++second >= 3; }, [&] { ++finished; }); });
        QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 10000);
        QCOMPARE(first, 3);
        QCOMPARE(second, 3);
        QVERIFY(!slicer.Pending());
    }

    // Slicers with work at once share the turns: a turn's budget spent by
    // one, the others wait for the next turn, and they take turns in the
    // order they came. Each call here takes longer than a turn's budget,
    // so a turn runs exactly one. One slicer gone and one stopped while
    // they wait hold up nobody.
    void slicersAtOnceShareEachTurn()
    {
        const auto longCall = [] {
            QElapsedTimer t;
            t.start();
            while (t.nsecsElapsed() <= TimeSlicer::TurnBudgetNs)
                QThread::usleep(500);
        };
        QList<QChar> calls;
        QList<QChar> done;
        std::vector<std::unique_ptr<TimeSlicer>> slicers;
        const QString names = QStringLiteral("ABCDE");
        for (const QChar name : names) {
            slicers.push_back(std::make_unique<TimeSlicer>());
            slicers.back()->Step = 1;
            auto left = std::make_shared<int>(3);
            slicers.back()->Start(
                [&calls, longCall, name, left](qsizetype) {
                    calls << name;
                    longCall();
                    return --*left == 0;
                },
                [&done, name] { done << name; });
        }
        // The first slice of each was made as it started.
        QCOMPARE(calls, QList<QChar>(names.cbegin(), names.cend()));
        slicers[3].reset();
        slicers[4]->Stop();
        QList<QList<QChar>> turns;
        QElapsedTimer deadline;
        deadline.start();
        while (done.size() < 3 && deadline.elapsed() < 20000) {
            const qsizetype before = calls.size();
            QCoreApplication::processEvents();
            if (calls.size() > before)
                turns << calls.mid(before);
        }
        QCOMPARE(done, (QList<QChar>{u'A', u'B', u'C'}));
        const QList<QList<QChar>> expected{{u'A'}, {u'B'}, {u'C'}, {u'A'}, {u'B'}, {u'C'}};
        QCOMPARE(turns, expected);
    }
};

VELMORA_TEST_MAIN(TestTimeSlicer)
#include "tst_timeslicer.moc"

#include "TestSupport.h"

#include "core/SystemTimer.h"
#include "platform/PlatformClock.h"

#include <QTimer>

// The clock is driven through the test clock; each step is "the wall clock
// moves, then the one-second tick runs", called directly.
class TestSystemTimer : public QObject
{
    Q_OBJECT

    static void tick(TSystemTimer &t, qint64 wallStepMs)
    {
        PlatformClock::advance(wallStepMs);
        t.OnSystemTimer();
    }

  private slots:
    void init() { PlatformClock::setNow(QDateTime(QDate(2019, 3, 5), QTime(23, 0, 0))); }
    void cleanup() { PlatformClock::useSystem(); }

    void startsAtZeroAndFollowsTheWallClock()
    {
        TSystemTimer t;
        QCOMPARE(t.GetMSecTimer(), 0u);
        PlatformClock::advance(250);
        QCOMPARE(t.GetMSecTimer(), 250u);
        QCOMPARE(t.GetMSecTimer(), 250u); // reading has no side effect
        tick(t, 750);
        QCOMPARE(t.GetMSecTimer(), 1000u);
    }

    // Wall clock steps between two ticks, and what the count does over them.
    void jumpRule_data()
    {
        QTest::addColumn<qint64>("wallStep"); // extra change of the wall clock after the last regular tick
        QTest::addColumn<qint64>("interval"); // time that really passes until the next tick
        QTest::addColumn<quint32>("gain");    // what the count gains over that tick
        QTest::newRow("set back one hour") << qint64(-3600000) << qint64(1000) << 1000u;
        QTest::newRow("set back half a second") << qint64(-1500) << qint64(1000) << 1000u;
        QTest::newRow("set back to the last tick is no jump") << qint64(-1000) << qint64(1000) << 0u;
        QTest::newRow("forward 10 s") << qint64(10000) << qint64(1000) << 1000u;
        QTest::newRow("forward 3 s is taken in full") << qint64(3000) << qint64(1000) << 4000u;
        QTest::newRow("interval of exactly 5 s") << qint64(0) << qint64(5000) << 5000u;
        QTest::newRow("interval just over 5 s") << qint64(0) << qint64(5001) << 1000u;
        QTest::newRow("forward 5 s") << qint64(5000) << qint64(1000) << 1000u;
        QTest::newRow("loop held up for 8 s") << qint64(0) << qint64(8000) << 1000u;
    }
    void jumpRule()
    {
        QFETCH(qint64, wallStep);
        QFETCH(qint64, interval);
        QFETCH(quint32, gain);
        TSystemTimer t;
        tick(t, 1000);
        tick(t, 1000);
        const quint32 before = t.GetMSecTimer();
        QCOMPARE(before, 2000u);
        PlatformClock::jumpWall(wallStep);
        tick(t, interval);
        QCOMPARE(t.GetMSecTimer(), before + gain);
        // After the tick the count runs on at wall-clock speed.
        tick(t, 1000);
        QCOMPARE(t.GetMSecTimer(), before + gain + 1000);
    }

    void backwardChangeBeforeTheTickReadsAsMagnitude()
    {
        TSystemTimer t;
        tick(t, 1000);
        PlatformClock::jumpWall(-3000); // elapsed is now -2000 until the tick
        QCOMPARE(t.GetMSecTimer(), 2000u);
        tick(t, 500);
        QCOMPARE(t.GetMSecTimer(), 2000u); // previous tick's 1000 plus one second
    }

    void wrapsAtOneDay()
    {
        TSystemTimer t;
        for (int i = 0; i < 86399; ++i)
            tick(t, 1000);
        tick(t, 999);
        QCOMPARE(t.GetMSecTimer(), 86399999u);
        PlatformClock::advance(1);
        QCOMPARE(t.GetMSecTimer(), 0u); // 86,400,000 is never returned
        tick(t, 1000);
        QCOMPARE(t.GetMSecTimer(), 1000u);
    }

    void instancesAreIndependent()
    {
        TSystemTimer a;
        PlatformClock::advance(1500);
        TSystemTimer b;
        PlatformClock::advance(500);
        QCOMPARE(a.GetMSecTimer(), 2000u);
        QCOMPARE(b.GetMSecTimer(), 500u);
        PlatformClock::jumpWall(-60000);
        a.OnSystemTimer(); // a's previous tick was at its start: 0 + 1000
        QCOMPARE(a.GetMSecTimer(), 1000u);
        QCOMPARE(b.GetMSecTimer(), 59500u); // b's base has not moved
    }

    void ownTimerRunsTheTickFromTheEventLoop()
    {
        TSystemTimer t;
        PlatformClock::jumpWall(-3600000);
        QCOMPARE(t.GetMSecTimer(), 3600000u);
        // Nothing calls the tick here but the component's own timer.
        QTRY_COMPARE_WITH_TIMEOUT(t.GetMSecTimer(), 1000u, 10000);
    }
};

VELMORA_TEST_MAIN(TestSystemTimer)
#include "tst_systemtimer.moc"

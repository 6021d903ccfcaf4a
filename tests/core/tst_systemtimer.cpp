#include "TestSupport.h"

#include "core/SystemTimer.h"
#include "platform/PlatformClock.h"

#include <QElapsedTimer>
#include <QTimer>

// The clock is driven through the test clock; each step is "the wall clock
// moves, then the one-second tick runs", called directly.
// The clock is driven through the test clock: advance() is time that really
// passes, jumpWall() somebody setting the wall clock.
class TestSystemTimer : public QObject
{
    Q_OBJECT

  private slots:
    void init() { PlatformClock::setNow(QDateTime(QDate(2019, 3, 5), QTime(23, 0, 0))); }
    void cleanup() { PlatformClock::useSystem(); }

    void startsAtZeroAndCountsElapsedTime()
    {
        TSystemTimer t;
        QCOMPARE(t.GetMSecTimer(), 0u);
        PlatformClock::advance(250);
        QCOMPARE(t.GetMSecTimer(), 250u);
        QCOMPARE(t.GetMSecTimer(), 250u); // reading has no side effect
        PlatformClock::advance(750);
        QCOMPARE(t.GetMSecTimer(), 1000u);
    }

    // Wall-clock changes and time that passes without the event loop running:
    // the count gains exactly the time that passed.
    void countsOnlyElapsedTime_data()
    {
        QTest::addColumn<qint64>("wallStep"); // change of the wall clock
        QTest::addColumn<qint64>("interval"); // time that really passes
        QTest::newRow("set back one hour") << qint64(-3600000) << qint64(1000);
        QTest::newRow("set back half a second") << qint64(-1500) << qint64(1000);
        QTest::newRow("forward 10 s") << qint64(10000) << qint64(1000);
        QTest::newRow("forward 3 s") << qint64(3000) << qint64(1000);
        QTest::newRow("interval of exactly 5 s") << qint64(0) << qint64(5000);
        QTest::newRow("interval just over 5 s") << qint64(0) << qint64(5001);
        QTest::newRow("loop held up for 8 s") << qint64(0) << qint64(8000);
        QTest::newRow("loop held up for 13.5 s and clock set back") << qint64(-60000) << qint64(13500);
    }
    void countsOnlyElapsedTime()
    {
        QFETCH(qint64, wallStep);
        QFETCH(qint64, interval);
        TSystemTimer t;
        PlatformClock::advance(2000);
        const quint32 before = t.GetMSecTimer();
        QCOMPARE(before, 2000u);
        PlatformClock::jumpWall(wallStep);
        PlatformClock::advance(interval);
        QCOMPARE(t.GetMSecTimer(), before + quint32(interval));
        PlatformClock::advance(1000);
        QCOMPARE(t.GetMSecTimer(), before + quint32(interval) + 1000);
    }

    void wrapsAtOneDay()
    {
        TSystemTimer t;
        PlatformClock::advance(86399999);
        QCOMPARE(t.GetMSecTimer(), 86399999u);
        PlatformClock::advance(1);
        QCOMPARE(t.GetMSecTimer(), 0u); // 86,400,000 is never returned
        PlatformClock::advance(1000);
        QCOMPARE(t.GetMSecTimer(), 1000u);
    }

    // The reading at an earlier tick, as a device's read stamped it: what
    // GetMSecTimer said then, across the day's wrap; a tick from before the
    // timer was made reads 0.
    void readsAtAnEarlierTick_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<qint64>("ago");
        QTest::addColumn<quint32>("expected");
        QTest::newRow("now") << qint64(5000) << qint64(0) << 5000u;
        QTest::newRow("250 ms ago") << qint64(5000) << qint64(250) << 4750u;
        QTest::newRow("before the wrap") << qint64(86400000 + 100) << qint64(300) << 86399800u;
        QTest::newRow("before the timer") << qint64(100) << qint64(300) << 0u;
    }
    void readsAtAnEarlierTick()
    {
        QFETCH(qint64, elapsed);
        QFETCH(qint64, ago);
        QFETCH(quint32, expected);
        TSystemTimer t;
        PlatformClock::advance(elapsed);
        QCOMPARE(t.GetMSecTimerAt(PlatformClock::tickMs() - ago), expected);
        QCOMPARE(t.GetMSecTimerAt(PlatformClock::tickMs()), t.GetMSecTimer());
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
        QCOMPARE(a.GetMSecTimer(), 2000u);
        QCOMPARE(b.GetMSecTimer(), 500u);
    }

    // A clock made under the test clock never reads back in time when the
    // system clocks take over again.
    void neverGoesBackWhenTheSystemClockReturns()
    {
        TSystemTimer t;
        PlatformClock::advance(3600000);
        const quint32 manual = t.GetMSecTimer();
        PlatformClock::useSystem();
        QVERIFY(t.GetMSecTimer() >= manual);
    }

    // A callback that holds the event loop for more than five seconds: the
    // count still gains every millisecond that passed.
    void blockedLoopLosesNoTime()
    {
        PlatformClock::useSystem();
        TSystemTimer t;
        QElapsedTimer outer;
        outer.start();
        const quint32 before = t.GetMSecTimer();
        QElapsedTimer blocked;
        blocked.start();
        while (blocked.elapsed() < 5300) {
        }
        const qint64 blockedFor = blocked.elapsed();
        // Whatever is due after the block (the clock's own timers) runs now.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        const quint32 after = t.GetMSecTimer();
        const qint64 outerFor = outer.elapsed();
        const qint64 gain = qint64(after) - qint64(before);
        QVERIFY2(gain >= blockedFor && gain <= outerFor + 1,
                 qPrintable(QStringLiteral("gain %1, blocked %2, outer %3").arg(gain).arg(blockedFor).arg(outerFor)));
    }
};

VELMORA_TEST_MAIN(TestSystemTimer)
#include "tst_systemtimer.moc"

#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <cstdlib>

namespace TestSupport {

// Every deadline of the tests is multiplied by VELMORA_TEST_TIME_SCALE
// (default 1), so a loaded or slow machine can be given more room in one
// place. A wait ends as soon as its condition holds: only a failing wait
// takes longer.
inline double timeScale()
{
    static const double scale = [] {
        const char *text = std::getenv("VELMORA_TEST_TIME_SCALE");
        const double v = text ? std::atof(text) : 0.0;
        return v >= 0.1 ? v : 1.0;
    }();
    return scale;
}

inline int scaledMs(int timeoutMs)
{
    return timeoutMs <= 0 ? timeoutMs : int(qMin(double(timeoutMs) * timeScale(), 3600000.0));
}

// Lets events run until `done` holds or the deadline passes; what `done`
// says last. For waits on another process, where QTRY_* cannot return a value.
template <typename F> bool waitFor(F done, int timeoutMs)
{
    const QDeadlineTimer deadline(scaledMs(timeoutMs));
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(5);
    }
    return true;
}

} // namespace TestSupport

namespace TestSupport {

// QtTest's own QTRY_ waits, on the same scaled deadlines: they turn the event
// loop with qWait, which also runs deferred deletions, as QtTest's do.
template <typename F> bool tryFor(F done, int timeoutMs)
{
    const QDeadlineTimer deadline(scaledMs(timeoutMs));
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QTest::qWait(10);
    }
    return true;
}

} // namespace TestSupport

#undef QTRY_VERIFY_WITH_TIMEOUT
#define QTRY_VERIFY_WITH_TIMEOUT(expr, timeout) QVERIFY(::TestSupport::tryFor([&] { return bool(expr); }, (timeout)))
#undef QTRY_VERIFY
#define QTRY_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 5000)
#undef QTRY_COMPARE_WITH_TIMEOUT
#define QTRY_COMPARE_WITH_TIMEOUT(actual, expected, timeout)                                                           \
    do {                                                                                                               \
        ::TestSupport::tryFor([&] { return bool((actual) == (expected)); }, (timeout));                                \
        QCOMPARE(actual, expected);                                                                                    \
    } while (false)
#undef QTRY_COMPARE
#define QTRY_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, 5000)

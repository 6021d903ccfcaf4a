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

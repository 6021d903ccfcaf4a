#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

namespace TestSupport {

// Lets events run until `done` holds or the deadline passes; what `done`
// says last. For waits on another process, where QTRY_* cannot return a value.
template <typename F> bool waitFor(F done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qSleep(5);
    }
    return true;
}

} // namespace TestSupport

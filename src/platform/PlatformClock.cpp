#include "platform/PlatformClock.h"

#include <QElapsedTimer>
#include <QMutex>

#include <atomic>

namespace {
// Read from any thread (serial ports stamp their reads on threads of their
// own); the tests' manual clock is set from the test's thread.
struct ClockState
{
    std::atomic<bool> manual{false};
    std::atomic<qint64> tick{0};
    // Added to the system's monotonic time after a manual spell, so that the
    // tick never goes back within a process.
    std::atomic<qint64> systemOffset{0};
    QMutex wallLock;
    QDateTime wall;
};

ClockState &state()
{
    static ClockState s;
    return s;
}

QElapsedTimer &monotonic()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}

QDateTime manualWall()
{
    ClockState &s = state();
    QMutexLocker lock(&s.wallLock);
    return s.wall;
}
} // namespace

QDateTime PlatformClock::now()
{
    return state().manual ? manualWall() : QDateTime::currentDateTime();
}

qint64 PlatformClock::nowMSecsSinceEpoch()
{
    return state().manual ? manualWall().toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

qint64 PlatformClock::tickMs()
{
    return state().manual ? state().tick.load() : monotonic().elapsed() + state().systemOffset;
}

void PlatformClock::setNow(const QDateTime &wall)
{
    ClockState &s = state();
    {
        QMutexLocker lock(&s.wallLock);
        s.wall = wall;
    }
    if (!s.manual)
        s.tick = monotonic().elapsed() + s.systemOffset;
    s.manual = true;
}

void PlatformClock::advance(qint64 ms)
{
    ClockState &s = state();
    if (!s.manual)
        setNow(QDateTime::currentDateTime());
    {
        QMutexLocker lock(&s.wallLock);
        s.wall = s.wall.addMSecs(ms);
    }
    if (ms > 0)
        s.tick += ms;
}

void PlatformClock::jumpWall(qint64 ms)
{
    ClockState &s = state();
    if (!s.manual)
        setNow(QDateTime::currentDateTime());
    QMutexLocker lock(&s.wallLock);
    s.wall = s.wall.addMSecs(ms);
}

bool PlatformClock::isManual()
{
    return state().manual;
}

void PlatformClock::useSystem()
{
    ClockState &s = state();
    if (s.manual)
        s.systemOffset = qMax<qint64>(s.systemOffset, s.tick - monotonic().elapsed());
    s.manual = false;
}

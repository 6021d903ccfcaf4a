#include "platform/PlatformClock.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QTimeZone>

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

QDate PlatformClock::today()
{
    // The local day the wall clock was last found in, as milliseconds since
    // 1970: the wall clock is cheap to read, the local date is not (the time
    // zone is looked up on disk). Checked against the zone once a second, so a
    // changed zone or a day shortened by a clock change is seen soon.
    struct Day
    {
        qint64 start = 0;
        qint64 end = 0;
        qint64 checkedAt = 0;
        QDate date;
    };
    thread_local Day day;
    const qint64 wall = nowMSecsSinceEpoch();
    const qint64 tick = tickMs();
    if (day.date.isValid() && wall >= day.start && wall < day.end && tick >= day.checkedAt &&
        tick - day.checkedAt < 1000)
        return day.date;

    const QDateTime n = now();
    const QDate date = n.date();
    const QDateTime start =
        n.timeSpec() == Qt::TimeZone ? date.startOfDay(n.timeZone()) : date.startOfDay(n.timeSpec(), n.offsetFromUtc());
    const QDateTime end = n.timeSpec() == Qt::TimeZone ? date.addDays(1).startOfDay(n.timeZone())
                                                       : date.addDays(1).startOfDay(n.timeSpec(), n.offsetFromUtc());
    const qint64 at = n.toMSecsSinceEpoch();
    if (start.isValid() && end.isValid() && at >= start.toMSecsSinceEpoch() && at < end.toMSecsSinceEpoch())
        day = {start.toMSecsSinceEpoch(), end.toMSecsSinceEpoch(), tick, date};
    else
        day = {};
    return date;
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

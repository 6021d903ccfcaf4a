#include "platform/PlatformClock.h"

#include <QElapsedTimer>

namespace {
struct ClockState
{
    bool manual = false;
    QDateTime wall;
    qint64 tick = 0;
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
} // namespace

QDateTime PlatformClock::now()
{
    return state().manual ? state().wall : QDateTime::currentDateTime();
}

qint64 PlatformClock::nowMSecsSinceEpoch()
{
    return state().manual ? state().wall.toMSecsSinceEpoch() : QDateTime::currentMSecsSinceEpoch();
}

qint64 PlatformClock::tickMs()
{
    return state().manual ? state().tick : monotonic().elapsed();
}

void PlatformClock::setNow(const QDateTime &wall)
{
    ClockState &s = state();
    if (!s.manual)
        s.tick = monotonic().elapsed();
    s.manual = true;
    s.wall = wall;
}

void PlatformClock::advance(qint64 ms)
{
    ClockState &s = state();
    if (!s.manual)
        setNow(QDateTime::currentDateTime());
    s.wall = s.wall.addMSecs(ms);
    if (ms > 0)
        s.tick += ms;
}

void PlatformClock::jumpWall(qint64 ms)
{
    ClockState &s = state();
    if (!s.manual)
        setNow(QDateTime::currentDateTime());
    s.wall = s.wall.addMSecs(ms);
}

bool PlatformClock::isManual()
{
    return state().manual;
}

void PlatformClock::useSystem()
{
    state().manual = false;
}

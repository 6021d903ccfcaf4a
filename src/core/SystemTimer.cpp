#include "core/SystemTimer.h"

#include "platform/PlatformClock.h"

namespace {
constexpr qint64 MSecsPerDay = 86400000;
}

TSystemTimer::TSystemTimer(QObject *owner) : QObject(owner), BaseTick(PlatformClock::tickMs()) {}

TSystemTimer::~TSystemTimer() = default;

quint32 TSystemTimer::GetMSecTimer() const
{
    return GetMSecTimerAt(PlatformClock::tickMs());
}

quint32 TSystemTimer::GetMSecTimerAt(qint64 tick) const
{
    // The monotonic tick never goes back, so the difference is never negative.
    return quint32(qMax<qint64>(0, tick - BaseTick) % MSecsPerDay);
}

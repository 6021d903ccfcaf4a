#include "core/SystemTimer.h"

#include "platform/PlatformClock.h"

#include <QTimer>

namespace {
constexpr qint64 MSecsPerDay = 86400000;
}

TSystemTimer::TSystemTimer(QObject *owner) : QObject(owner), Timer(new QTimer(this))
{
    BaseTime = PlatformClock::nowMSecsSinceEpoch();
    PreviousTick = BaseTime;
    JumpLimit = 5000;
    connect(Timer, &QTimer::timeout, this, &TSystemTimer::OnSystemTimer);
    Timer->setInterval(1000);
    Timer->start();
}

TSystemTimer::~TSystemTimer() = default;

quint32 TSystemTimer::GetMSecTimer() const
{
    const qint64 elapsed = PlatformClock::nowMSecsSinceEpoch() - BaseTime;
    // Between a backward change and the next tick the elapsed time may be
    // negative; it is read as its magnitude.
    return quint32((elapsed < 0 ? -elapsed : elapsed) % MSecsPerDay);
}

void TSystemTimer::OnSystemTimer()
{
    const qint64 now = PlatformClock::nowMSecsSinceEpoch();
    const qint64 delta = now - PreviousTick;
    if (now < PreviousTick || delta > JumpLimit) {
        // Continue from the count at the previous tick plus one second.
        BaseTime = now - (PreviousTick + 1000 - BaseTime);
    }
    PreviousTick = now;
}

/*
 * Turns a published race time into an origin on the monotonic clock, from which other threads work
 * out the running time.
 */
#include "race/FinishVideoLinks.h"

#include "platform/PlatformClock.h"

s_finish_video_links FinishVideoLinks;

void TVideoRaceClock::Publish(qint64 raceTime)
{
    // Origin is stored before Published, so a reader that sees the flag set also finds an origin.
    Origin = PlatformClock::tickMs() - raceTime;
    Published = true;
}

quint32 TVideoRaceClock::Now() const
{
    if (!Published)
        return 1;
    const qint64 time = PlatformClock::tickMs() - Origin;
    return time <= 0 || time > 0xFFFFFFFFLL ? 1u : quint32(time);
}

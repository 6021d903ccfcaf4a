#pragma once

#include <QDateTime>
#include <QtGlobal>

// The one source of time for the whole program. The real program reads the
// system clocks; tests switch to a manual clock that they set, step and jump
// (also backwards, and across midnight) without sleeping.
class PlatformClock
{
  public:
    // Local wall-clock date and time.
    static QDateTime now();
    // The same wall clock as milliseconds since 1970 (cheap: no time-zone work
    // on the system clock), for code that reads the time very often.
    static qint64 nowMSecsSinceEpoch();
    // Today's local date, as now().date() gives it, for code that asks once per
    // record: the day's bounds are kept per thread, so only the first call of a
    // day (and one a second, for a changed time zone) looks the zone up.
    static QDate today();
    // Monotonic milliseconds for waits and deadlines; never goes backwards.
    static qint64 tickMs();

    // Test control. setNow() switches to the manual clock.
    static void setNow(const QDateTime &wall);
    // Moves the wall clock and the monotonic tick forward together.
    static void advance(qint64 ms);
    // Moves only the wall clock (a user or time server changing the time).
    static void jumpWall(qint64 ms);
    static bool isManual();
    // Back to the system clocks.
    static void useSystem();
};

#pragma once

#include <QObject>
#include <QTimer>

#include <ctime>

// A timer on the user-interface thread that notes how long the event loop
// went without reaching it. Two figures: the wall-clock lateness of a tick,
// and the thread's own processor time spent between two ticks. The second
// is the work one turn of the loop did in one piece; a loaded machine that
// keeps the thread waiting for a core does not add to it, so a test can
// hold it to a bound.
class LoopGapMeter : public QObject
{
  public:
    explicit LoopGapMeter(int intervalMs = 5) : Interval(intervalMs)
    {
        Timer.setTimerType(Qt::PreciseTimer);
        Timer.setInterval(intervalMs);
        QObject::connect(&Timer, &QTimer::timeout, this, [this] { tick(); });
        LastWall = wallMs();
        LastCpu = cpuMs();
        Timer.start();
    }

    // The longest processor time of the thread between two ticks.
    double longestWorkMs() const { return LongestWork; }
    // The longest lateness of a tick on the wall clock.
    double longestLateMs() const { return LongestLate; }
    int ticks() const { return Ticks; }

  private:
    static double clockMs(clockid_t clock)
    {
        timespec t{};
        clock_gettime(clock, &t);
        return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
    }
    static double wallMs() { return clockMs(CLOCK_MONOTONIC); }
    static double cpuMs() { return clockMs(CLOCK_THREAD_CPUTIME_ID); }

    void tick()
    {
        const double wall = wallMs();
        const double cpu = cpuMs();
        LongestLate = qMax(LongestLate, wall - LastWall - Interval);
        LongestWork = qMax(LongestWork, cpu - LastCpu);
        LastWall = wall;
        LastCpu = cpu;
        ++Ticks;
    }

    QTimer Timer;
    const int Interval;
    double LastWall = 0;
    double LastCpu = 0;
    double LongestWork = 0;
    double LongestLate = 0;
    int Ticks = 0;
};

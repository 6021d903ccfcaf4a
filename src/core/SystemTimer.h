#pragma once

#include <QObject>
#include <QtGlobal>

// The program's millisecond clock: monotonic milliseconds since the clock was
// made, modulo one day. It never follows the wall clock, so neither somebody
// (or a time server) setting the time nor an event loop held up by a long
// callback moves it: every millisecond that really passed is counted once.
// Reading it is safe from any thread.
class TSystemTimer : public QObject
{
    Q_OBJECT
  public:
    explicit TSystemTimer(QObject *owner = nullptr);
    ~TSystemTimer() override;

    // 0 .. 86,399,999; no side effects.
    quint32 GetMSecTimer() const;
    // What GetMSecTimer read at an earlier monotonic tick
    // (PlatformClock::tickMs): when a device's bytes were read, say.
    quint32 GetMSecTimerAt(qint64 tick) const;

  private:
    // The monotonic tick at construction.
    qint64 BaseTick = 0;
};

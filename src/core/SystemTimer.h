#pragma once

#include <QObject>
#include <QtGlobal>

class QTimer;

// The program's millisecond clock: milliseconds since a base taken from the
// wall clock, modulo one day. Once a second it looks at the wall clock; when
// the clock went back, or moved on by more than 5 s since the last look, the
// base moves so that the count advances by exactly one second instead. Race
// times therefore never jump when somebody (or a time server) sets the clock.
class TSystemTimer : public QObject
{
    Q_OBJECT
  public:
    explicit TSystemTimer(QObject *owner = nullptr);
    ~TSystemTimer() override;

    // 0 .. 86,399,999; no side effects.
    quint32 GetMSecTimer() const;

  public slots:
    // The one-second tick of the owned timer.
    void OnSystemTimer();

  private:
    QTimer *Timer = nullptr;
    // Wall-clock readings in milliseconds since 1970.
    qint64 BaseTime = 0;
    qint64 PreviousTick = 0;
    qint64 JumpLimit = 5000;
};

#pragma once

// Tags from the readers reach the race in slices. A reader's buffer after a
// reconnect hands over thousands of tags at once; taking them all in one go
// would hold the screen for seconds. Each tag keeps the time its reader gave
// it on arrival; the tags are taken in the order they came, a slice of about
// SliceMs per turn of the event loop, so that painting and input get their
// turns in between. A tag that finds nothing waiting and the turn's slice not
// spent is taken at once.

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QTimer;

class TRFIDTagIntake : public QObject
{
    Q_OBJECT
  public:
    static constexpr int SliceMs = 20;

    // What taking one tag does: `sender` is null when the reader has gone
    // since; `reader` is the reader number found on arrival.
    using TakeTag =
        std::function<void(QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna, quint8 reader)>;
    TRFIDTagIntake(TakeTag take, QObject *parent = nullptr);

    void Receive(QObject *sender, const QByteArray &tag, quint32 time, quint8 antenna, quint8 reader);
    // Tags waiting for a later turn.
    int Waiting() const { return int(m_waiting.size()); }
    // Takes every tag waiting now, for what must see all tags that came
    // first (a race stop), and returns once the last of them is taken. They
    // are taken a slice at a time with the event loop turning in between
    // (the first slice is what the tags taken at once left of this turn's), so
    // the screen paints and answers; user input waits until the end, so no
    // click lands half-way. Tags that arrive meanwhile wait behind them.
    // Returns false, taking nothing, when called from an event let run by
    // such a taking.
    bool TakeAllInTurns();
    bool TakingAll() const { return m_takingAll; }

  private:
    struct s_waiting_tag
    {
        QPointer<QObject> sender;
        QByteArray tag;
        quint32 time = 0;
        quint8 antenna = 0;
        quint8 reader = 0;
    };
    void NextTurn();
    void Take(const s_waiting_tag &t);
    void TakeWaiting(qint64 budgetMs);

    TakeTag m_take;
    QList<s_waiting_tag> m_waiting;
    QTimer *m_turn = nullptr; // fires on the event loop's next turn
    QElapsedTimer m_clock;
    qint64 m_spentMs = 0; // taking time spent in this turn
    bool m_taking = false;
    bool m_takingAll = false;
};

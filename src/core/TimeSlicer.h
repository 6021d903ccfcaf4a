#pragma once

// Work over a big list done on this thread in slices of a few milliseconds,
// one slice a turn of the event loop, so that the screens stay answering
// while a centre of 200,000 members is read. The slicers of a thread share
// its turns: all their slices in one turn keep within one budget. The work is a function that
// does up to `Step` items a call and tells whether it is done; the clock is
// looked at between calls. Starting new work drops the work under way
// unfinished (its captures are let go of at once).

#include <QObject>

#include <functional>

class TimeSlicer : public QObject
{
    Q_OBJECT
  public:
    explicit TimeSlicer(QObject *parent = nullptr);
    ~TimeSlicer() override;

    // Does up to `count` items; true when there is nothing left to do.
    using Work = std::function<bool(qsizetype count)>;

    // Runs the first slice before it returns; `done` runs in the slice that
    // ends the work (the first one, when the whole work fits in it).
    void Start(Work work, std::function<void()> done);
    // Drops the work under way; its `done` never runs.
    void Stop();
    bool Pending() const { return m_pending; }

    // The length of a slice and how many items a call does between two
    // looks at the clock; a test makes them small to see the slicing.
    qint64 BudgetNs = 8'000'000;
    qsizetype Step = 1024;
    // What the slices of all the thread's slicers may take of one turn.
    static constexpr qint64 TurnBudgetNs = 8'000'000;

  private:
    void runSlice(quint64 generation, qint64 budgetNs);
    void waitForTurn();
    static void runTurn();
    Work m_work;
    std::function<void()> m_done;
    // Tells a slice queued for dropped work from one of the work in hand.
    quint64 m_generation = 0;
    bool m_pending = false;
};

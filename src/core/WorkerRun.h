#pragma once

// Work handed to a thread of its own, at low priority so that the screens
// keep their cores, and what follows it run on the receiver's thread once
// it is done (not at all when the receiver is gone by then). The work owns
// what it captures; the receiver decides whether its result still counts.

#include <QObject>
#include <QThread>

#include <utility>

template <typename Work, typename Then> void RunOnWorker(QObject *receiver, Work &&work, Then &&then)
{
    QThread *worker = QThread::create(std::forward<Work>(work));
    QObject::connect(worker, &QThread::finished, receiver, std::forward<Then>(then));
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::LowPriority);
}

// Lets go of a big value (the copies of a race's records, a board's rows) on
// a thread of its own: freeing tens of thousands of records holds the
// screen's thread for a turn of its own. Hand over only what this thread
// uses no more; what it still shares (a record of the race) is only let go
// of there, and freed where its last holder lets go of it.
template <typename Value> void FreeOnWorker(Value value)
{
    QThread *worker = QThread::create([held = std::move(value)]() mutable {
        // Freed here: the work itself is destroyed on the thread that made it.
        [[maybe_unused]] const auto dropped = std::move(held);
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start(QThread::LowPriority);
}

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

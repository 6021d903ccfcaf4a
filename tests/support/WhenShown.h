#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>
#include <memory>

namespace TestSupport {

// Runs `act` once the modal dialog shows (callers may let events run before
// they open it); a dialog still open afterwards is cancelled, so a failing
// step cannot hang the test.
inline void whenShown(QDialog *dialog, std::function<void()> act)
{
    auto *poll = new QTimer(dialog);
    poll->setInterval(5);
    auto polls = std::make_shared<int>(0);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, act, poll, polls] {
        if (!dialog->isVisible() && ++*polls < 2000)
            return;
        poll->stop();
        poll->deleteLater();
        if (!dialog->isVisible())
            return;
        act();
        if (dialog->isVisible())
            dialog->reject();
    });
    poll->start();
}

} // namespace TestSupport

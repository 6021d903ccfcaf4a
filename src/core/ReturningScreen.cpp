/*
 * Builds a plain window with a centred bold caption and, once a close is accepted, hands control
 * back to the opener.
 */
#include "core/ReturningScreen.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

TReturningScreen::TReturningScreen(const QString &title, QWidget *owner) : QWidget(owner, Qt::Window)
{
    setWindowTitle(title);
    resize(640, 400);
    auto *layout = new QVBoxLayout(this);
    auto *caption = new QLabel(title, this);
    QFont f = caption->font();
    f.setPointSize(18);
    f.setBold(true);
    caption->setFont(f);
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(caption);
}

void TReturningScreen::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (event->isAccepted() && ReturnCallback) {
        // Moved out and cleared before the call, so a close repeated from inside the callback
        // finds nothing to run.
        auto callback = std::move(ReturnCallback);
        ReturnCallback = nullptr;
        callback(ReturnData);
    }
}

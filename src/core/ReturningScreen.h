#pragma once

// A screen opened from another one: it runs the opener's return callback,
// with the callback data, once when it closes.

#include <QWidget>

#include <functional>

class TReturningScreen : public QWidget
{
    Q_OBJECT

  public:
    explicit TReturningScreen(const QString &title, QWidget *owner = nullptr);

    std::function<void(void *)> ReturnCallback;
    void *ReturnData = nullptr;

  protected:
    void closeEvent(QCloseEvent *event) override;
};

/*
 * Ties a timer to a window's visibility through an event filter that starts and stops it on show
 * and hide.
 */
#include "core/ShownTimer.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

class TShownTimerWatch : public QObject
{
  public:
    // The timer owns the watch, so the two are deleted together; the guarded pointer covers a
    // window that is destroyed first.
    TShownTimerWatch(QTimer *timer, QWidget *window) : QObject(timer), m_timer(timer), m_window(window)
    {
        window->installEventFilter(this);
        Follow();
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
            Follow();
        return false;
    }

  private:
    void Follow()
    {
        if (!m_window || !m_window->isVisible())
            m_timer->stop();
        else if (!m_timer->isActive())
            m_timer->start();
    }

    QTimer *m_timer;
    QPointer<QWidget> m_window;
};

} // namespace

void RunTimerWhileShown(QTimer *timer, QWidget *window)
{
    if (timer && window)
        new TShownTimerWatch(timer, window);
}

#include "savedevents/SavedRacePrintActions.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPushButton>
#include <QTimer>

Q_LOGGING_CATEGORY(lcSavedPrintActions, "velmora.savedevents.actions", QtWarningMsg)

TSavedRacePrintActions::TSavedRacePrintActions(QWidget *owner) : QWidget(owner)
{
    setObjectName(QStringLiteral("PanelPrintActions"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(10, 4, 10, 0);
    m_row->addStretch(1);
    ButtonPrint = new QPushButton(QStringLiteral("Print"), this);
    ButtonPrint->setObjectName(QStringLiteral("ButtonPrint"));
    ButtonPrint->setMinimumWidth(90);
    // Like the screen's picture buttons it takes no focus: the keys stay
    // with the race list.
    ButtonPrint->setFocusPolicy(Qt::NoFocus);
    ButtonPrint->hide();
    m_row->addWidget(ButtonPrint);
    ButtonPrint->installEventFilter(this);
}

bool TSavedRacePrintActions::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        // Once laid out: where the button is, for operators' logs and tests.
        auto *button = qobject_cast<QWidget *>(watched);
        QTimer::singleShot(0, this, [button] {
            if (!button->isVisible())
                return;
            const QPoint at = button->mapTo(button->window(), button->rect().center());
            qCInfo(lcSavedPrintActions).noquote() << button->objectName() << "shown at" << at.x() << at.y();
        });
    }
    return QWidget::eventFilter(watched, event);
}

/*
 * Lets the number in a title label be edited through a small box laid over it. An event filter on
 * both widgets drives everything: a left click on the title opens the box, and each way of closing
 * it ends in a loss of focus, which hides the box and hands its text to the host.
 */
#include "racescreen/RaceNumberEdit.h"

#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

RaceNumberEdit::RaceNumberEdit(QLabel *title, QLineEdit *box, Host host, QObject *parent)
    : QObject(parent), m_title(title), m_box(box), m_host(std::move(host))
{
    m_box->hide();
    m_box->setMaxLength(3);
    m_title->installEventFilter(this);
    m_box->installEventFilter(this);
}

void RaceNumberEdit::LabelTitleClick()
{
    if (m_box->isVisible()) {
        // Leaving the box applies it.
        m_box->clearFocus();
        return;
    }
    if (!m_host.CurrentRaceId || !m_host.CurrentRaceId().startsWith("Race-"))
        return;
    const QString text = m_title->text();
    qsizetype digit = 0;
    while (digit < text.size() && !text.at(digit).isDigit())
        ++digit;
    if (digit >= text.size())
        return;
    // Takes up to three characters from the first digit: "Race 012" gives "012", but "Race 7 Heat"
    // gives "7 H", which is no number, so the box stays shut.
    const QString number = text.mid(digit, 3);
    bool ok = false;
    if (number.toInt(&ok) < 0 || !ok)
        return;
    m_box->setFont(m_title->font());
    const QFontMetrics metrics(m_title->font());
    const int left = m_title->contentsRect().left() + metrics.horizontalAdvance(text.left(digit));
    // The title's own coordinates are used, so title and box must share a parent for the box to
    // land on the number.
    m_box->setGeometry(m_title->x() + left, m_title->y(), metrics.horizontalAdvance(QStringLiteral("000")) + 10,
                       m_title->height());
    m_box->setText(number);
    m_box->show();
    m_box->raise();
    m_box->setFocus(Qt::MouseFocusReason);
    m_box->selectAll();
}

void RaceNumberEdit::EditRaceIDExit()
{
    // Hiding a box that has the focus makes it lose it and calls back here; it already counts as
    // hidden then, so the number is applied once.
    if (m_box->isHidden())
        return;
    m_box->hide();
    if (m_host.ApplyNumber)
        m_host.ApplyNumber(m_box->text());
}

bool RaceNumberEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_title) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            return static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        case QEvent::MouseButtonRelease: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // A release outside the title, after dragging off it, is no click.
            if (mouse->button() == Qt::LeftButton && m_title->rect().contains(mouse->position().toPoint()))
                LabelTitleClick();
            return true;
        }
        // The first click has already opened the box; the release that follows this event closes
        // it again through LabelTitleClick.
        case QEvent::MouseButtonDblClick:
            if (m_host.TitleDoubleClick)
                m_host.TitleDoubleClick();
            return true;
        default:
            break;
        }
    } else if (watched == m_box) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                m_box->clearFocus();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // The event still goes on to the box, which needs it for its own focus handling.
            EditRaceIDExit();
        }
    }
    return QObject::eventFilter(watched, event);
}

#include "core/TClickImage.h"

#include <QMouseEvent>

#include <utility>

TClickImage::TClickImage(QWidget *owner) : QLabel(owner)
{
    setScaledContents(false);
}

void TClickImage::mousePressEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    emit OnMouseDown(event->button(), p.x(), p.y());
}

void TClickImage::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint p = event->position().toPoint();
    const bool secondPress = std::exchange(m_secondPress, false);
    emit OnMouseUp(event->button(), p.x(), p.y());
    if (event->button() == Qt::LeftButton && rect().contains(p) && !secondPress)
        emit OnClick();
}

void TClickImage::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_secondPress = event->button() == Qt::LeftButton;
    const QPoint p = event->position().toPoint();
    emit OnMouseDown(event->button(), p.x(), p.y());
}

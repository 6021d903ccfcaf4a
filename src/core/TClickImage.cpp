/*
 * Turns a label's mouse events into press, release and click signals, positioned in the label's
 * own coordinates.
 */
#include "core/TClickImage.h"

#include <QMouseEvent>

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
    emit OnMouseUp(event->button(), p.x(), p.y());
    // A left button dragged off the label and released there gives OnMouseUp but no click.
    if (event->button() == Qt::LeftButton && rect().contains(p))
        emit OnClick();
}

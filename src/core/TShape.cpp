/*
 * Paints a centred, antialiased circle one pixel narrower than the widget's shorter side, so the
 * outline stays inside; a new colour schedules a repaint.
 */
#include "core/TShape.h"

#include <QPainter>

TShape::TShape(QWidget *owner) : QWidget(owner) {}

void TShape::SetBrushColor(const QColor &colour)
{
    FBrush = colour;
    update();
}

void TShape::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(FBrush);
    const int d = qMin(width(), height()) - 1;
    p.drawEllipse(QRectF((width() - d) / 2.0, (height() - d) / 2.0, d, d));
}

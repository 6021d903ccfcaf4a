/*
 * Paints the pictures of the shared image lists at the size asked for and tells how many images a
 * list holds. MarkListImage picks the drawing by list name, rejects an empty size or an index out
 * of range with a null pixmap, and starts from a transparent image. For marks and warnings it
 * scales the painter first, so the shape helpers work in fixed coordinates on a small design grid;
 * gate pictures are laid out in real pixels instead. Nothing is cached here, so repeated calls
 * paint again.
 */
#include "core/ArtworkMarks.h"

#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <QtMath>

namespace {

// Marks 0 to 14. Number 13 counts too, although it draws nothing.
constexpr int ExtrasCount = 15;
constexpr int LowIndicatorCount = 5;
// Lane unit pictures: not connected, connected, warning, lost, GPS lock.
constexpr int GateStateCount = 5;

// The index goes straight into the face table, so the caller must have checked it against
// GateStateCount.
void GateUnit(QPainter &p, int index, QSize size)
{
    static const QColor faces[GateStateCount] = {QColor(200, 200, 200), QColor(40, 170, 60), QColor(240, 170, 20),
                                                 QColor(205, 30, 30), QColor(21, 99, 156)};
    // The pen is 1.5 wide and centred on the outline, so it reaches 0.75 outwards; the inset of
    // 1.5 keeps the frame from being cut off at the image edge.
    const QRectF body(1.5, 1.5, size.width() - 3.0, size.height() - 3.0);
    p.setPen(QPen(faces[index].darker(150), 1.5));
    p.setBrush(faces[index]);
    p.drawRoundedRect(body, 4, 4);
    // The beam window of the gate.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 150));
    // Placed as a share of the body, near its right edge. For an image 43 wide the body runs from
    // 1.5 to 41.5, and the window from 29.5 to 36.7.
    p.drawRect(QRectF(body.right() - body.width() * 0.3, body.top() + 3, body.width() * 0.18, body.height() - 6));
}

// Designed on a 20 x 20 grid and scaled to the list's size.
QPainterPath Star(QPointF centre, qreal outer, qreal inner)
{
    QPainterPath path;
    // Ten corners 36 degrees apart, even ones on the outer radius and odd ones on the inner. Since
    // y grows downwards, -90 degrees is straight up: with centre (10, 10.5) and outer radius 9 the
    // first tip is at (10, 1.5).
    for (int i = 0; i < 10; ++i) {
        const qreal radius = i % 2 ? inner : outer;
        const qreal angle = qDegreesToRadians(-90.0 + 36.0 * i);
        const QPointF point(centre.x() + radius * qCos(angle), centre.y() + radius * qSin(angle));
        if (i == 0)
            path.moveTo(point);
        else
            path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

void Trophy(QPainter &p, const QColor &fill, const QColor &line)
{
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    QPainterPath cup;
    cup.moveTo(5, 3);
    cup.lineTo(15, 3);
    cup.quadTo(15, 11, 10, 12);
    cup.quadTo(5, 11, 5, 3);
    p.drawPath(cup);
    p.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. This
    // handle runs from the top round the left to the bottom; the next starts at the bottom and
    // runs round the right.
    p.drawArc(QRectF(2, 4, 5, 5), 90 * 16, 180 * 16);
    p.drawArc(QRectF(13, 4, 5, 5), -90 * 16, 180 * 16);
    p.setBrush(fill);
    p.drawRect(QRectF(9, 12, 2, 3));
    p.drawRect(QRectF(6, 15, 8, 2.5));
}

void Cloud(QPainter &p, const QColor &fill, const QColor &line)
{
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    QPainterPath cloud;
    cloud.addEllipse(QRectF(2, 8, 7, 7));
    cloud.addEllipse(QRectF(6, 4, 9, 9));
    cloud.addEllipse(QRectF(11, 8, 7, 7));
    cloud.addRect(QRectF(5.5, 11, 9, 4));
    // Joins the overlapping circles and the bar into one outline. Drawn as they are, their inner
    // edges would show, and the path's odd-even fill would leave holes where they overlap.
    p.drawPath(cloud.simplified());
    p.setPen(QPen(line, 1.5));
    p.drawLine(QPointF(10, 15), QPointF(10, 8.5));
    p.drawLine(QPointF(7.5, 11), QPointF(10, 8.5));
    p.drawLine(QPointF(12.5, 11), QPointF(10, 8.5));
}

void StrikeThrough(QPainter &p, const QColor &colour)
{
    p.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3, 3), QPointF(17, 17));
}

void Medal(QPainter &p, const QColor &metal, const QColor &line, int place)
{
    p.setPen(QPen(line, 1));
    // The printing set is recognised by the metal colour alone, so a caller must pass exact black
    // for it. The place number then turns white, as it would not show on a black disc.
    const bool black = metal == QColor(Qt::black);
    p.setBrush(black ? QColor(Qt::black) : QColor(40, 90, 200));
    QPolygonF ribbon;
    ribbon << QPointF(6, 1) << QPointF(10, 8) << QPointF(14, 1);
    p.drawPolygon(ribbon);
    p.setBrush(metal);
    // Drawn after the ribbon so that the disc, whose top is at 7, covers the ribbon's point at 8.
    p.drawEllipse(QRectF(4.5, 7, 11, 11));
    QFont font(QStringLiteral("Tahoma"));
    font.setBold(true);
    // A pixel size counts in design grid units under the scaled painter, so the digit grows and
    // shrinks with the medal.
    font.setPixelSize(8);
    p.setFont(font);
    p.setPen(black ? QColor(Qt::white) : line);
    p.drawText(QRectF(4.5, 7, 11, 11), Qt::AlignCenter, QString::number(place));
}

void Pin(QPainter &p, const QColor &fill, const QColor &line)
{
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    QPainterPath pin;
    pin.moveTo(10, 19);
    pin.cubicTo(4, 11, 4, 2, 10, 2);
    pin.cubicTo(16, 2, 16, 11, 10, 19);
    p.drawPath(pin);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(10, 7.5), 2, 2);
}

// Mark `index` on the 20 x 20 design grid; `black` draws the printing set.
void DrawExtra(QPainter &p, int index, bool black)
{
    const QColor line = black ? QColor(Qt::black) : QColor(60, 60, 60);
    // Turns a colour black for the printing set. Shapes with detail inside, such as the clouds,
    // choose white themselves, or their black arrow would vanish.
    const auto colour = [black](const QColor &c) { return black ? QColor(Qt::black) : c; };
    switch (index) {
    case 0: // one-beam finish
        p.setPen(Qt::NoPen);
        p.setBrush(colour(QColor(70, 70, 70)));
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(3, 4.5 + 4.5 * i, 14, 2.5));
        break;
    case 1: // new personal best
    case 2: // equalled personal best
        p.setPen(QPen(line, 1));
        // Without colour the two stars differ by filling: solid for index 1, hollow for index 2.
        p.setBrush(black ? (index == 1 ? QColor(Qt::black) : QColor(Qt::white))
                         : (index == 1 ? QColor(245, 190, 0) : QColor(190, 190, 200)));
        p.drawPath(Star(QPointF(10, 10.5), 9, 3.8));
        break;
    case 3: // new record
        Trophy(p, colour(QColor(240, 185, 20)), line);
        break;
    case 4: // record not valid
        Trophy(p, colour(QColor(240, 185, 20)), line);
        StrikeThrough(p, colour(QColor(220, 0, 0)));
        break;
    case 5: // not uploaded
        Cloud(p, black ? QColor(Qt::white) : QColor(200, 220, 240), line);
        StrikeThrough(p, colour(QColor(220, 0, 0)));
        break;
    case 6: // uploaded
        Cloud(p, black ? QColor(Qt::white) : QColor(90, 160, 230), line);
        break;
    case 7: // sent
        p.setPen(QPen(colour(QColor(30, 150, 40)), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF() << QPointF(4, 10.5) << QPointF(8.5, 15) << QPointF(16, 5));
        break;
    case 8: // not sent
        p.setPen(QPen(colour(QColor(220, 0, 0)), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 5), QPointF(15, 15));
        p.drawLine(QPointF(15, 5), QPointF(5, 15));
        break;
    case 9: // dash
        p.setPen(QPen(colour(QColor(70, 70, 70)), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 10), QPointF(15, 10));
        break;
    case 10:
        // The medals run against their places: the place is 13 minus the index, so 10 is third and
        // 12 is first.
        Medal(p, colour(QColor(205, 127, 50)), line, 3);
        break;
    case 11:
        Medal(p, colour(QColor(192, 192, 200)), line, 2);
        break;
    case 12:
        Medal(p, colour(QColor(240, 195, 20)), line, 1);
        break;
    case 14:
        Pin(p, colour(QColor(30, 110, 220)), line);
        break;
    // The image stays fully transparent, yet the caller still gets a real pixmap, not a null one.
    default: // 13: empty
        break;
    }
}

// Warning `index` on a 15 x 15 design grid.
void DrawLowIndicator(QPainter &p, int index)
{
    switch (index) {
    case 0: // gate not synchronised
        p.setPen(QPen(QColor(220, 0, 0), 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 3), QPointF(12, 12));
        p.drawLine(QPointF(12, 3), QPointF(3, 12));
        break;
    case 1: // low reception
        p.setPen(QPen(Qt::black, 0.5));
        for (int i = 0; i < 4; ++i) {
            p.setBrush(i == 0 ? QColor(220, 0, 0) : QColor(Qt::white));
            // Bars of height 3, 6, 9 and 12 that share the baseline at 14; only the shortest is
            // red.
            const qreal h = 3 + 3 * i;
            p.drawRect(QRectF(1.5 + 3.2 * i, 14 - h, 2.4, h));
        }
        break;
    case 2: // low battery
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 4.5, 11, 7));
        p.setBrush(Qt::black);
        p.drawRect(QRectF(12.5, 6.5, 1.5, 3));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 0, 0));
        p.drawRect(QRectF(2.5, 5.5, 2, 5));
        break;
    case 3:
    case 4: {
        // Pin uses the 20-unit grid while this painter is set to 15 units, so its tip at 19 lands
        // at 14.25. The scale stays on the painter, so nothing in 15-unit coordinates may be drawn
        // after it.
        p.scale(15.0 / 20.0, 15.0 / 20.0);
        Pin(p, index == 3 ? QColor(220, 0, 0) : QColor(30, 110, 220), QColor(60, 60, 60));
        break;
    }
    default:
        break;
    }
}

} // namespace

namespace Artwork {

// A name not known here counts as a two-look list, so a misspelt name gives 2 and no error.
int ListImageCount(const QString &listName)
{
    if (listName.startsWith(QLatin1String("Extras")))
        return ExtrasCount;
    if (listName == QLatin1String("LowIndicators"))
        return LowIndicatorCount;
    if (listName == QLatin1String("ButtonGates"))
        return GateStateCount;
    if (listName == QLatin1String("TickCrossLock"))
        return 3;
    // The small state skins carry the unit picture at index 18.
    static const QStringList skins{QStringLiteral("ButtonGreySmall"), QStringLiteral("ButtonGreenSmall"),
                                   QStringLiteral("ButtonAmberSmall"), QStringLiteral("ButtonRedSmall"),
                                   QStringLiteral("ButtonBlueSmall")};
    if (skins.contains(listName))
        return 19;
    return 2;
}

QPixmap MarkListImage(const QString &listName, QSize size, int index)
{
    const bool extras = listName.startsWith(QLatin1String("Extras"));
    const bool low = listName == QLatin1String("LowIndicators");
    if (listName == QLatin1String("ButtonGates") && !size.isEmpty() && index >= 0 && index < GateStateCount) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it must be cleared before shapes that leave
        // parts uncovered are painted.
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        GateUnit(p, index, size);
        p.end();
        return QPixmap::fromImage(image);
    }
    if ((!extras && !low) || size.isEmpty() || index < 0 || index >= ListImageCount(listName))
        return QPixmap();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    if (extras) {
        // Width and height scale separately, so a size that is not square stretches the mark: 40 x
        // 20 doubles it sideways only.
        p.scale(size.width() / 20.0, size.height() / 20.0);
        // Names that begin with Extras but go on after it get the black set.
        DrawExtra(p, index, listName != QLatin1String("Extras"));
    } else {
        p.scale(size.width() / 15.0, size.height() / 15.0);
        DrawLowIndicator(p, index);
    }
    // Painting must be over before the image is turned into a pixmap.
    p.end();
    return QPixmap::fromImage(image);
}

} // namespace Artwork

/*
 * Paints button pieces, named list pictures, a reader picture and a panel background with
 * QPainter. A list picture is chosen by its name, size and index: MarkListImage is asked first,
 * and when it gives nothing the name is turned into a caption and a lamp colour, which select the
 * branch that paints. Skinned buttons go another way: a number is split into look, part and state,
 * one whole button is painted and the part is cut out of it. Those pieces are the only thing kept
 * between calls; the other pictures are painted anew each time. The results are QPixmaps, so a
 * running GUI application and its GUI thread are needed.
 */
#include "core/Artwork.h"

#include "core/ArtworkMarks.h"

#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

namespace {

// Shared by the captioned and round buttons, the frames, the marker icons and the panel
// background. The skinned buttons do not follow it; their colours stand in buttonLook.
const QColor kBrandBlue(21, 99, 156);

// The colours of one skinned button. The surround flag is set for look 1 alone, and is all that
// tells it from look 0.
struct Look
{
    QColor face;
    QColor rim;
    QColor text;
    bool texturedSurround;
};

// The four looks of the skinned button, in the order of their numbers.
Look buttonLook(int look)
{
    // Look 0 has no case of its own: it takes the default, as would a number outside 0 to 3.
    switch (look) {
    case 1:
        return {Qt::white, QColor(20, 50, 110), Qt::black, true};
    case 2:
        return {QColor(59, 138, 159), QColor(160, 210, 230), Qt::white, false};
    case 3:
        return {QColor(205, 0, 0), QColor(110, 0, 0), Qt::white, false};
    default:
        return {Qt::white, QColor(20, 50, 110), Qt::black, false};
    }
}

// One whole button, 85 x 44, from which the pieces are cut: left end
// 16 wide, a 50 wide middle and the right end 19 wide.
QImage wholeButton(int look, bool pressed)
{
    // The face colours of looks 2 and 3 are written a second time in the fill below, so a change
    // to either must be made in both places or the corners will no longer match the face.
    const Look l = buttonLook(look);
    QImage img(16 + 50 + 19, 44, QImage::Format_ARGB32_Premultiplied);
    // Opaque, like the button's own fill, so the ends cover the bands.
    img.fill(look == 2 ? QColor(59, 138, 159) : look == 3 ? QColor(205, 0, 0) : QColor(Qt::white));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    if (l.texturedSurround) {
        // Light-blue dotted surround that shows at the rounded corners.
        p.fillRect(img.rect(), QColor(205, 228, 245));
        // The dots stand three apart, and each second dotted row starts one pixel further right:
        // rows 0 and 6 start at x = 0, rows 3 and 9 at x = 1.
        p.setPen(QColor(180, 210, 235));
        for (int y = 0; y < img.height(); y += 3)
            for (int x = (y / 3) % 2; x < img.width(); x += 3)
                p.drawPoint(x, y);
    }
    // The body is 80 x 39 and ends at (81.5, 40.5), which leaves room for the shadow, ending at
    // (83.5, 42.5), inside 85 x 44. With a radius of 9 the rounded corners, shadow included, end
    // by x = 12.5 on the left and begin at x = 72.5 on the right. They so stay inside the 16 and
    // 19 wide ends, and the middle holds straight edges only.
    const QRectF body(1.5, 1.5, img.width() - 5.0, img.height() - 5.0);
    // Shadow under the face; a pressed face sits one step down and right on it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 70));
    p.drawRoundedRect(body.translated(2, 2), 9, 9);
    const QRectF face = pressed ? body.translated(1, 1) : body;
    // A flat face, the colour the button fills its middle with, so the four
    // pieces and the fill join without seams at any width.
    p.setBrush(l.face);
    p.setPen(QPen(l.rim, 2));
    p.drawRoundedRect(face, 9, 9);
    return img;
}

// Turns a list name into the words drawn on its button, which are also the keys drawGlyph compares
// with. "ButtonSystem" is tested before "Button", since a name with the longer prefix also has the
// shorter one and would keep "System" in its caption.
QString captionFromListName(const QString &name)
{
    QString s = name;
    if (s.startsWith(QLatin1String("ButtonSystem")))
        s = s.mid(12);
    else if (s.startsWith(QLatin1String("Button")))
        s = s.mid(6);
    // The pattern is tied to the end, so just one ending goes: "ButtonSave2" gives "Save", but
    // "ButtonSave2Small" gives "Save2". This must come before the "BigClose" test, so that
    // "ButtonBigClose2" also becomes "Close".
    s.remove(QRegularExpression(QStringLiteral("(Small|2|Solid)$")));
    if (s == QLatin1String("BigClose"))
        s = QStringLiteral("Close");
    // "SaveAs" -> "Save As", "NonGatedRaceScreen" -> "Non Gated Race Screen".
    s.replace(QRegularExpression(QStringLiteral("([a-z])([A-Z])")), QStringLiteral("\\1 \\2"));
    return s;
}

// Finds a colour word anywhere in the name, with case respected. The first match in the order
// below wins, so a name with both "Green" and "Red" is green. An invalid colour means the name has
// none, and callers test for that with isValid().
QColor lampColour(const QString &name)
{
    if (name.contains(QLatin1String("Green")))
        return QColor(40, 170, 60);
    if (name.contains(QLatin1String("Amber")))
        return QColor(240, 170, 20);
    // "Redo" contains "Red" but is no colour.
    if (name.contains(QLatin1String("Red")) && !name.contains(QLatin1String("Redo")))
        return QColor(205, 30, 30);
    if (name.contains(QLatin1String("Blue")))
        return QColor(59, 138, 159);
    if (name.contains(QLatin1String("Grey")))
        return QColor(160, 160, 160);
    return QColor();
}

// Draws one symbol into r. The keys are captions after captionFromListName has split them, hence
// "Full Screen" and "Sort Glyph" with a space; a new symbol must be compared in that form.
// "Warning" keeps its own black and yellow and ignores c.
void drawGlyph(QPainter &p, const QString &what, const QRectF &r, const QColor &c)
{
    p.save();
    // The line grows with the symbol but never gets thinner than 1.5: a width of 27 gives 3, a
    // width of 9 still 1.5.
    QPen pen(c, qMax(1.5, r.width() / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // An inset of 28% on each side leaves the middle 44% for the line symbols, clear of the edge
    // of a round button.
    const QRectF in = r.adjusted(r.width() * 0.28, r.height() * 0.28, -r.width() * 0.28, -r.height() * 0.28);
    if (what == QLatin1String("Close")) {
        p.drawLine(in.topLeft(), in.bottomRight());
        p.drawLine(in.topRight(), in.bottomLeft());
    } else if (what == QLatin1String("Minimize")) {
        p.drawLine(QPointF(in.left(), in.bottom()), in.bottomRight());
    } else if (what == QLatin1String("Maximize") || what == QLatin1String("Full Screen")) {
        p.drawRect(in);
    } else if (what == QLatin1String("Tick")) {
        QPainterPath path;
        path.moveTo(in.left(), in.center().y());
        path.lineTo(in.center().x() - in.width() * 0.1, in.bottom());
        path.lineTo(in.right(), in.top());
        p.drawPath(path);
    } else if (what == QLatin1String("Warning")) {
        QPainterPath path;
        path.moveTo(r.center().x(), r.top() + 1);
        path.lineTo(r.right() - 1, r.bottom() - 1);
        path.lineTo(r.left() + 1, r.bottom() - 1);
        path.closeSubpath();
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(250, 200, 0));
        p.drawPath(path);
        p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.35),
                   QPointF(r.center().x(), r.top() + r.height() * 0.65));
    } else if (what == QLatin1String("Refresh")) {
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arc runs from 40 to 320 degrees and leaves a gap of 80 degrees on the right.
        p.drawArc(in, 40 * 16, 280 * 16);
    } else if (what == QLatin1String("Sort Glyph")) {
        QPainterPath path;
        path.moveTo(r.left() + 1, r.top() + r.height() * 0.3);
        path.lineTo(r.right() - 1, r.top() + r.height() * 0.3);
        path.lineTo(r.center().x(), r.bottom() - 2);
        path.closeSubpath();
        p.setBrush(c);
        p.drawPath(path);
    } else if (what.startsWith(QLatin1String("Extras"))) {
        p.setBrush(c);
        // Three dots centred at 1, 3 and 5 sixths of the width, so the margins are half the gaps
        // between centres.
        const qreal d = r.width() / 6.0;
        for (int i = 0; i < 3; ++i)
            p.drawEllipse(QPointF(r.left() + d * (1 + 2 * i), r.center().y()), d * 0.45, d * 0.45);
    } else {
        // Any other small symbol: its first letter in a ring.
        QFont f(QStringLiteral("Tahoma"));
        f.setBold(true);
        f.setPixelSize(qMax(6, int(r.height() * 0.45)));
        p.setFont(f);
        p.drawEllipse(r.adjusted(2, 2, -2, -2));
        p.drawText(r, Qt::AlignCenter, what.left(1));
    }
    p.restore();
}

// A hand with its thumb raised (or, mirrored, lowered) on a round face.
// Lit pictures are coloured (green up, red down); the cover is grey.
void drawThumb(QPainter &p, const QRectF &r, bool up, bool lit)
{
    const QColor face = lit ? QColor(250, 250, 250) : QColor(232, 232, 232);
    const QColor fill = !lit ? QColor(150, 150, 150) : up ? QColor(40, 150, 60) : QColor(200, 50, 40);
    p.save();
    p.setPen(QPen(lit ? fill.darker(140) : QColor(120, 120, 120), 1.2));
    p.setBrush(face);
    p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
    // The hand is drawn in a unit square; the thumbs-down is its mirror
    // top to bottom, so the two cannot be mistaken for one another.
    QTransform t;
    // For the lowered thumb the origin moves to the bottom edge and y runs upwards. In a rectangle
    // from 0 to 40 the thumb's tip at 0.12 lands at 4.8 when raised and at 35.2 when lowered.
    t.translate(r.left(), up ? r.top() : r.bottom());
    t.scale(r.width(), up ? r.height() : -r.height());
    // Combined with the painter's present transform, not put in its place. From here on lengths
    // are fractions of r, pen widths too: 0.03 is 1.2 pixels at a size of 40.
    p.setTransform(t, true);
    QPainterPath fist;
    fist.addRoundedRect(QRectF(0.32, 0.46, 0.44, 0.38), 0.08, 0.08);
    QPainterPath thumb;
    thumb.moveTo(0.36, 0.48);
    thumb.lineTo(0.45, 0.2);
    thumb.quadTo(0.5, 0.12, 0.57, 0.16);
    thumb.quadTo(0.62, 0.2, 0.6, 0.3);
    thumb.lineTo(0.57, 0.48);
    thumb.closeSubpath();
    // The thumb reaches slightly into the fist, and uniting them gives one outline with no line
    // across the joint.
    const QPainterPath hand = fist.united(thumb);
    const QColor line = fill.darker(170);
    p.setPen(QPen(line, 0.03, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawRect(QRectF(0.18, 0.48, 0.12, 0.34)); // the cuff
    p.drawPath(hand);
    // The folded fingers.
    for (qreal y : {0.56, 0.65, 0.74})
        p.drawLine(QPointF(0.56, y), QPointF(0.76, y));
    p.restore();
}

} // namespace

namespace Artwork {

// Numbers 500 to 531 are four looks of eight pieces: left end, right end, top band and bottom
// band, each first raised and then pressed. Number 523 gives n = 23, so look 2, part 3 (7 / 2) and
// pressed: the bottom band. A number outside the range gives a null pixmap.
QPixmap ButtonPiece(int resourceId)
{
    // Holds 32 entries at most, as the range test comes first. It has no lock and relies on calls
    // coming from the GUI thread.
    static QHash<int, QPixmap> cache;
    if (resourceId < 500 || resourceId > 531)
        return QPixmap();
    auto it = cache.constFind(resourceId);
    if (it != cache.constEnd())
        return *it;
    const int n = resourceId - 500;
    const int look = n / 8;
    const int part = (n % 8) / 2;
    const bool pressed = n % 2;
    const QImage whole = wholeButton(look, pressed);
    QImage piece;
    switch (part) {
    case 0:
        piece = whole.copy(0, 0, 16, 44);
        break;
    case 1:
        piece = whole.copy(whole.width() - 19, 0, 19, 44);
        break;
    case 2:
        piece = whole.copy(16, 0, 50, 11);
        break;
    default:
        piece = whole.copy(16, 44 - 10, 50, 10);
        break;
    }
    QPixmap pm = QPixmap::fromImage(piece);
    cache.insert(resourceId, pm);
    return pm;
}

// The order of the branches matters: the selection strips and thumbs are matched by full name
// before the general rules for colours and for names starting with "Button" can take them.
QPixmap ListImage(const QString &listName, QSize size, int index)
{
    if (size.isEmpty())
        return QPixmap();
    if (const QPixmap mark = MarkListImage(listName, size, index); !mark.isNull())
        return mark;
    // Index 1 is the pressed or lit picture and other indexes give the raised one. The selection
    // strips read the index the other way round, with 0 as the chosen state.
    const bool pressed = index == 1;
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before anything is painted; what no
    // branch covers stays transparent.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(0.5, 0.5, size.width() - 1.0, size.height() - 1.0);
    const QString caption = captionFromListName(listName);
    const QColor lamp = lampColour(listName);
    // Up to two pixels of difference still count as square. The shape decides between wide and
    // round buttons: "ButtonGreen" at 75 x 30 becomes a state button without a caption, at 24 x 24
    // a round green one with a symbol.
    const bool square = qAbs(size.width() - size.height()) <= 2;

    if (listName == QLatin1String("FieldSelection") || listName == QLatin1String("FieldEventSelection")) {
        // A selection strip's cell face, 0 chosen and 1 not: the screens write
        // the value over it, so it carries no caption of its own.
        const bool chosen = index == 0;
        p.setPen(QPen(chosen ? QColor(56, 142, 60) : QColor(170, 170, 170), 1));
        p.setBrush(chosen ? QColor(129, 199, 132) : QColor(232, 232, 232));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    } else if (listName == QLatin1String("ButtonThumbsUp") || listName == QLatin1String("ButtonThumbsDown")) {
        // The pressed flag only selects the coloured picture here; the thumb does not shift.
        drawThumb(p, r, listName.endsWith(QLatin1String("Up")), pressed);
    } else if (lamp.isValid() && !square) {
        // State buttons: a coloured face the screens write the unit's name on.
        const QRectF face = pressed ? r.adjusted(2, 2, -1, -1) : r.adjusted(1, 1, -2, -2);
        p.setPen(QPen(lamp.darker(150), 1.5));
        QLinearGradient g(face.topLeft(), face.bottomLeft());
        g.setColorAt(0, lamp.lighter(130));
        g.setColorAt(1, lamp.darker(pressed ? 125 : 105));
        p.setBrush(g);
        p.drawRoundedRect(face, 6, 6);
    } else if (listName.startsWith(QLatin1String("Button")) && !square && size.height() >= 25) {
        // Captioned push buttons.
        const QRectF face = pressed ? r.adjusted(3, 3, -1, -1) : r.adjusted(1, 1, -3, -3);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 60));
        p.drawRoundedRect(r.adjusted(3, 3, 0, 0), 8, 8);
        QLinearGradient g(face.topLeft(), face.bottomLeft());
        g.setColorAt(0, pressed ? kBrandBlue.darker(110) : kBrandBlue.lighter(125));
        g.setColorAt(1, pressed ? kBrandBlue.darker(130) : kBrandBlue);
        p.setBrush(g);
        p.setPen(QPen(kBrandBlue.darker(160), 1.5));
        p.drawRoundedRect(face, 8, 8);
        QFont f(QStringLiteral("Tahoma"));
        f.setBold(true);
        // A third of the height, kept between 9 and 16 pixels: a height of 25 gives 9, 36 gives 12
        // and 60 gives 16.
        f.setPixelSize(qBound(9, size.height() / 3, 16));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(face, Qt::AlignCenter | Qt::TextSingleLine, caption);
    } else if (listName.startsWith(QLatin1String("Button"))) {
        // Round symbol buttons (close, minimise, settings, the system bar).
        const QRectF disc = pressed ? r.adjusted(2, 2, 0, 0) : r.adjusted(0, 0, -2, -2);
        const QColor base = lamp.isValid() ? lamp : kBrandBlue;
        p.setPen(QPen(base.darker(150), 1));
        p.setBrush(pressed ? base.darker(120) : base);
        p.drawEllipse(disc);
        drawGlyph(p, caption, disc, Qt::white);
    } else if (listName == QLatin1String("FrameTopLeft") || listName == QLatin1String("FormSmall")) {
        p.fillRect(r, QColor(235, 242, 248));
        p.setPen(QPen(kBrandBlue, 2));
        p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 10, 10);
    } else {
        // Small state and marker icons: index 0 and 1 differ so the screens'
        // two states can be told apart.
        const QString what = captionFromListName(listName);
        // The box is drawn for either state and the mark only for index 1, so an unticked box is
        // still visible.
        if (listName.startsWith(QLatin1String("Tick"))) {
            p.setPen(QPen(Qt::darkGray, 1));
            p.setBrush(Qt::white);
            p.drawRect(r.adjusted(1, 1, -1, -1));
            if (index == 1)
                drawGlyph(p, QStringLiteral("Tick"), r, QColor(30, 140, 40));
        } else {
            drawGlyph(p, what, r, index == 1 ? kBrandBlue.darker(140) : kBrandBlue);
        }
    }
    p.end();
    return QPixmap::fromImage(img);
}

// The case scales with the size, while the lamp, the corners and the text keep fixed pixel sizes.
// At 100 x 80 the case is 70 x 44 at (15, 12), the lamp sits at (75, 46) and the cable runs from y
// = 56 to 78.
QPixmap ReaderPicture(const QString &model, QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box(size.width() * 0.15, size.height() * 0.15, size.width() * 0.7, size.height() * 0.55);
    QLinearGradient g(box.topLeft(), box.bottomLeft());
    g.setColorAt(0, QColor(90, 90, 95));
    g.setColorAt(1, QColor(40, 40, 45));
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(g);
    p.drawRoundedRect(box, 6, 6);
    // Antenna plate, status lamp and cable.
    p.setBrush(QColor(200, 200, 205));
    p.drawRoundedRect(box.adjusted(box.width() * 0.1, box.height() * 0.15, -box.width() * 0.1, -box.height() * 0.45), 3,
                      3);
    p.setBrush(QColor(40, 200, 60));
    p.drawEllipse(QPointF(box.right() - 10, box.bottom() - 10), 3, 3);
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(QPointF(box.center().x(), box.bottom()), QPointF(box.center().x(), size.height() - 2.0));
    QFont f(QStringLiteral("Tahoma"));
    f.setBold(true);
    f.setPixelSize(10);
    p.setFont(f);
    p.setPen(Qt::white);
    // The model name takes the lower 40% of the case; the plate above ends at 55% of its height,
    // so the two do not overlap.
    p.drawText(box.adjusted(0, box.height() * 0.6, 0, 0), Qt::AlignCenter, model);
    p.end();
    return QPixmap::fromImage(img);
}

QPixmap PanelBackground(QSize size)
{
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(235, 242, 248));
    g.setColorAt(1, Qt::white);
    // The gradient covers the whole image, which is why the new image needs no clearing first.
    p.fillRect(img.rect(), g);
    p.fillRect(QRect(0, 0, size.width(), 24), kBrandBlue);
    p.setPen(kBrandBlue);
    // A one pixel outline reaches one pixel past the rectangle's width and height, so without the
    // reduction the right and bottom edges would fall outside the image.
    p.drawRect(img.rect().adjusted(0, 0, -1, -1));
    p.end();
    return QPixmap::fromImage(img);
}

} // namespace Artwork

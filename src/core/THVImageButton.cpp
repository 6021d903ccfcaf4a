/*
 * Paints a button from preloaded pieces and turns mouse events into button signals. The look, the
 * part and the Pressed flag together select a piece, and the press and release handlers change
 * Pressed, repaint at once and then emit their signal. Painting may also resize the widget,
 * because the pieces dictate its height and least width.
 */
#include "core/THVImageButton.h"

#include "core/Artwork.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
// The values are factors in the index that Piece computes, so they must match the order in which
// the pieces are stored.
enum Part { PartLeft = 0, PartRight = 1, PartTop = 2, PartBottom = 3 };
}

THVImageButton::THVImageButton(QWidget *owner) : QWidget(owner)
{
    // 4 looks, 4 parts and 2 states make 32 pieces, numbered 500 to 531.
    for (int i = 0; i < 32; ++i)
        Pieces[i] = Artwork::ButtonPiece(500 + i);
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(12);
    f.setBold(true);
    setFont(f);
    setAttribute(Qt::WA_Hover, false);
}

THVImageButton::~THVImageButton() = default;

void THVImageButton::SetType(hv_button_image_type type)
{
    FType = type;
    repaint();
}

void THVImageButton::SetCaption(const QString &caption)
{
    FCaption = caption;
    repaint();
}

const QPixmap &THVImageButton::Piece(int look, int part, int pressed) const
{
    // Look 2, part 3, pressed 1 gives 16 + 6 + 1 = 23, the piece loaded as 523. Arguments out of
    // range are not checked here.
    return Pieces[size_t(8 * look + 2 * part + pressed)];
}

QColor THVImageButton::BackgroundColour(hv_button_image_type type)
{
    switch (type) {
    case BUTTON_TYPE_BLUE:
        return QColor(59, 138, 159);
    case BUTTON_TYPE_RED:
        return QColor(205, 0, 0);
    default:
        return QColor(255, 255, 255);
    }
}

QRect THVImageButton::CaptionRect() const
{
    // QRect counts both corner points as inside, so the adjustment takes one pixel off right and
    // bottom. At width 100, height 40 and a bottom piece of 8, a released caption covers x 0 to 99
    // and y 6 to 31; a pressed one starts at 4, 10 and ends at the same corner.
    const int bottom = height() - Piece(FType, PartBottom, Pressed == 1 ? 1 : 0).height();
    // A pressed caption moves right and down with the face.
    return Pressed == 1 ? QRect(QPoint(4, 10), QPoint(width(), bottom)).adjusted(0, 0, -1, -1)
                        : QRect(QPoint(0, 6), QPoint(width(), bottom)).adjusted(0, 0, -1, -1);
}

void THVImageButton::Paint()
{
    if (!isVisible())
        return;
    // Pressed is a public field and goes straight into the piece index, so other values fall back
    // to released.
    if (Pressed != 0 && Pressed != 1)
        Pressed = 0;
    const QPixmap &L = Piece(FType, PartLeft, Pressed);
    const QPixmap &R = Piece(FType, PartRight, Pressed);
    const QPixmap &T = Piece(FType, PartTop, Pressed);
    const QPixmap &B = Piece(FType, PartBottom, Pressed);
    // The pieces fix the height and the smallest width.
    if (L.height() != height())
        resize(width(), L.height());
    if (width() < L.width() + R.width())
        resize(L.width() + R.width(), height());

    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(BackgroundColour(FType));
    p.drawRect(rect());
    // The bands are stretched over the full width first; the ends, drawn later at their own size,
    // cover the bands' corners.
    p.drawPixmap(QRect(0, 0, width(), T.height()), T);
    p.drawPixmap(QRect(0, height() - B.height(), width(), B.height()), B);
    p.drawPixmap(0, 0, L);
    p.drawPixmap(width() - R.width(), 0, R);

    p.setPen(isEnabled() ? QColor(Qt::black) : QColor(128, 128, 128));
    p.setFont(font());
    const QRect tr = CaptionRect();
    p.setClipRect(tr);
    p.drawText(tr, Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, FCaption);
}

void THVImageButton::paintEvent(QPaintEvent *)
{
    Paint();
}

void THVImageButton::OnInternalMouseDown(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                                         int y)
{
    Pressed = 1;
    repaint();
    emit OnButtonMouseDown(sender, button, shift, x, y);
}

void THVImageButton::OnInternalMouseUp(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                                       int y)
{
    Pressed = 0;
    repaint();
    emit OnButtonMouseUp(sender, button, shift, x, y);
}

void THVImageButton::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    OnInternalMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
}

void THVImageButton::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    OnInternalMouseUp(this, event->button(), event->modifiers(), pos.x(), pos.y());
    // Qt sends the release to the widget that took the press even when the pointer has left it, so
    // letting go outside cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(pos))
        emit OnClick();
}

void THVImageButton::mouseDoubleClickEvent(QMouseEvent *event)
{
    // A double click is also a press; the release that follows lifts it.
    const QPoint pos = event->position().toPoint();
    // With the left button, a full double click gives OnClick, OnDblClick and then OnClick again
    // from the second release.
    OnInternalMouseDown(this, event->button(), event->modifiers(), pos.x(), pos.y());
    if (event->button() == Qt::LeftButton)
        emit OnDblClick();
}

void THVImageButton::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    emit OnMouseMove(event->modifiers(), pos.x(), pos.y());
}

void THVImageButton::changeEvent(QEvent *event)
{
    // The caption's colour depends on the enabled state, so a change needs a new paint.
    if (event->type() == QEvent::EnabledChange)
        update();
    QWidget::changeEvent(event);
}

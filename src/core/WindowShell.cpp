/*
 * Turns mouse events on a window into moving, resizing, cursor changes and maximising, and keeps
 * picture buttons in step with presses. A press picks the mode and stores offsets, each move
 * applies them, and the release ends the mode. Events arrive from the window's own handlers or,
 * for attached pieces, through eventFilter; both use global coordinates, so the piece under the
 * mouse makes no difference.
 */
#include "core/WindowShell.h"

#include "core/SharedHelpers.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"

#include <QMouseEvent>
#include <QWidget>

#include <algorithm>

Qt::CursorShape EdgeCursor(bool bottom, bool right)
{
    if (bottom && right)
        return Qt::SizeFDiagCursor;
    if (bottom)
        return Qt::SizeVerCursor;
    if (right)
        return Qt::SizeHorCursor;
    return Qt::ArrowCursor;
}

TWindowShell::TWindowShell(QWidget *window, bool resizable, bool stillWhileMaximised)
    : QObject(window), FWindow(window), FResizable(resizable), FStillWhileMaximised(stillWhileMaximised)
{
    // Without tracking Qt reports moves only while a button is held, so the edge cursors would not
    // follow a hovering mouse.
    window->setMouseTracking(resizable);
}

void TWindowShell::AttachBackground(QWidget *piece)
{
    FPieces.append(piece);
    piece->installEventFilter(this);
    piece->setMouseTracking(FResizable);
}

void TWindowShell::MouseDown(const QPoint &globalPos)
{
    if (Maximised && FStillWhileMaximised)
        return;
    const QRect g = FWindow->geometry();
    FOffsetX = globalPos.x() - g.left();
    FOffsetY = globalPos.y() - g.top();
    // The top band is tested first, so a press in the top right corner moves the window instead of
    // resizing it.
    if (FOffsetY < TopBand) {
        Dragging = true;
        return;
    }
    if (!FResizable)
        return;
    BottomEdgeHeld = globalPos.y() >= g.top() + g.height() - EdgeBand;
    RightEdgeHeld = globalPos.x() >= g.left() + g.width() - EdgeBand;
    if (BottomEdgeHeld || RightEdgeHeld) {
        // From here the offsets are kept against the size.
        Resizing = true;
        // With left 100 and width 800, a press at x 895 is past 890 and holds the right edge; the
        // offset becomes 95, and moving to x 945 gives 945 - 95 = 850.
        FOffsetX = globalPos.x() - g.width();
        FOffsetY = globalPos.y() - g.height();
    }
}

void TWindowShell::MouseMove(const QPoint &globalPos)
{
    if (Dragging) {
        FWindow->setCursor(Qt::ArrowCursor);
        FWindow->move(globalPos.x() - FOffsetX, globalPos.y() - FOffsetY);
        return;
    }
    if (!FResizable)
        return;
    if (Resizing) {
        FWindow->setCursor(EdgeCursor(BottomEdgeHeld, RightEdgeHeld));
        // An edge that is not held keeps the current size on its axis.
        const int w = RightEdgeHeld ? globalPos.x() - FOffsetX : FWindow->width();
        const int h = BottomEdgeHeld ? globalPos.y() - FOffsetY : FWindow->height();
        FWindow->resize(std::max({w, FWindow->minimumWidth(), MinimumSize.width()}),
                        std::max({h, FWindow->minimumHeight(), MinimumSize.height()}));
        return;
    }
    if (Maximised) {
        FWindow->setCursor(Qt::ArrowCursor);
        return;
    }
    const QRect g = FWindow->geometry();
    BottomEdgeHeld = globalPos.y() >= g.top() + g.height() - EdgeBand;
    RightEdgeHeld = globalPos.x() >= g.left() + g.width() - EdgeBand;
    FWindow->setCursor(EdgeCursor(BottomEdgeHeld, RightEdgeHeld));
}

void TWindowShell::MouseUp()
{
    if (FResizable)
        FWindow->setCursor(Qt::ArrowCursor);
    Dragging = false;
    Resizing = false;
}

void TWindowShell::ToggleMaximised()
{
    if (!Maximised) {
        // Read before the window is enlarged; afterwards the old bounds could no longer be
        // recovered.
        RestoreBounds = FWindow->geometry();
        FWindow->setGeometry(GetMonitorRectAtPoint(FWindow->geometry()));
        Maximised = true;
    } else {
        FWindow->setGeometry(RestoreBounds);
        Maximised = false;
    }
}

void TWindowShell::BindPictureButton(TClickImage *button, TImageList *Til::*list, const QString &fallbackText,
                                     std::function<void()> onPress)
{
    FButtons.append({button, list});
    button->setToolTip(fallbackText);
    if (il && il->*list)
        (il->*list)->Draw(button, 0);
    else
        button->setText(fallbackText);
    // The lambdas look the list up through il at each press, so a missing il or list leaves the
    // button's text in place. The shell as context ends the connection when it is destroyed.
    connect(button, &TClickImage::OnMouseDown, this,
            [button, list, onPress = std::move(onPress)](Qt::MouseButton, int, int) {
                if (onPress)
                    onPress();
                if (il && il->*list)
                    (il->*list)->Draw(button, 1);
            });
    connect(button, &TClickImage::OnMouseUp, this, [button, list](Qt::MouseButton, int, int) {
        if (il && il->*list)
            (il->*list)->Draw(button, 0);
    });
}

void TWindowShell::ResetPictureButtons()
{
    for (const PictureButton &p : std::as_const(FButtons))
        if (il && il->*p.list)
            (il->*p.list)->Draw(p.button, 0);
}

bool TWindowShell::eventFilter(QObject *watched, QEvent *event)
{
    // The base filter returns false, so a piece still receives the events that moved or resized
    // the window.
    if (!FPieces.contains(watched))
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        MouseDown(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        break;
    case QEvent::MouseMove:
        MouseMove(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        break;
    case QEvent::MouseButtonRelease:
        MouseUp();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

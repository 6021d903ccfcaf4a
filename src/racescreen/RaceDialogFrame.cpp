#include "racescreen/RaceDialogFrame.h"

#include "core/SharedHelpers.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

RaceDialogFrame::RaceDialogFrame(bool resizable, QWidget *parent) : QDialog(parent), FResizable(resizable)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setMouseTracking(resizable);
}

void RaceDialogFrame::AttachBackground(QWidget *piece)
{
    FPieces.append(piece);
    piece->installEventFilter(this);
    piece->setMouseTracking(FResizable);
}

void RaceDialogFrame::BGMouseDown(const QPoint &globalPos)
{
    const QRect g = geometry();
    OffsetX = globalPos.x() - g.left();
    OffsetY = globalPos.y() - g.top();
    if (OffsetY < TopBand) {
        Dragging = true;
        return;
    }
    if (!FResizable)
        return;
    BottomEdgeHeld = globalPos.y() >= g.top() + g.height() - EdgeBand;
    RightEdgeHeld = globalPos.x() >= g.left() + g.width() - EdgeBand;
    if (BottomEdgeHeld || RightEdgeHeld) {
        Resizing = true;
        OffsetX = globalPos.x() - g.width();
        OffsetY = globalPos.y() - g.height();
    }
}

void RaceDialogFrame::BGMouseMove(const QPoint &globalPos)
{
    if (Dragging) {
        setCursor(Qt::ArrowCursor);
        move(globalPos.x() - OffsetX, globalPos.y() - OffsetY);
        return;
    }
    if (!FResizable)
        return;
    auto edgeCursor = [](bool bottom, bool right) {
        if (bottom && right)
            return Qt::SizeFDiagCursor;
        if (bottom)
            return Qt::SizeVerCursor;
        if (right)
            return Qt::SizeHorCursor;
        return Qt::ArrowCursor;
    };
    if (Resizing) {
        setCursor(edgeCursor(BottomEdgeHeld, RightEdgeHeld));
        const int w = RightEdgeHeld ? globalPos.x() - OffsetX : width();
        const int h = BottomEdgeHeld ? globalPos.y() - OffsetY : height();
        resize(std::max(w, minimumWidth()), std::max(h, minimumHeight()));
        return;
    }
    if (Maximised) {
        setCursor(Qt::ArrowCursor);
        return;
    }
    const QRect g = geometry();
    BottomEdgeHeld = globalPos.y() >= g.top() + g.height() - EdgeBand;
    RightEdgeHeld = globalPos.x() >= g.left() + g.width() - EdgeBand;
    setCursor(edgeCursor(BottomEdgeHeld, RightEdgeHeld));
}

void RaceDialogFrame::BGMouseUp()
{
    if (FResizable)
        setCursor(Qt::ArrowCursor);
    Dragging = false;
    Resizing = false;
}

void RaceDialogFrame::BindPictureButton(TClickImage *button, TImageList *Til::*list, bool takesFocus,
                                        const QString &fallbackText)
{
    FButtons.append({button, list});
    button->setToolTip(fallbackText);
    if (il && il->*list)
        (il->*list)->Draw(button, 0);
    else
        button->setText(fallbackText);
    connect(button, &TClickImage::OnMouseDown, this, [this, button, list, takesFocus](Qt::MouseButton, int, int) {
        if (takesFocus)
            TakeFocus();
        if (il && il->*list)
            (il->*list)->Draw(button, 1);
    });
    connect(button, &TClickImage::OnMouseUp, this, [button, list](Qt::MouseButton, int, int) {
        if (il && il->*list)
            (il->*list)->Draw(button, 0);
    });
}

TClickImage *RaceDialogFrame::AddCloseButton(bool takesFocus)
{
    auto *button = new TClickImage(this);
    button->setObjectName(QStringLiteral("ButtonClose"));
    button->setGeometry(width() - 60, 0, 50, 50);
    BindPictureButton(button, &Til::ButtonSystemClose, takesFocus, QStringLiteral("X"));
    return button;
}

QLabel *RaceDialogFrame::AddTitleLabel()
{
    auto *label = new QLabel(this);
    label->setObjectName(QStringLiteral("LabelTitle"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

void RaceDialogFrame::ResetPictureButtons()
{
    for (const PictureButton &p : FButtons)
        if (il && il->*p.list)
            (il->*p.list)->Draw(p.button, 0);
}

void RaceDialogFrame::TakeFocus()
{
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    setFocus();
}

void RaceDialogFrame::ToggleMaximised()
{
    if (!Maximised) {
        FRestore = geometry();
        setGeometry(GetMonitorRectAtPoint(geometry()));
        Maximised = true;
    } else {
        setGeometry(FRestore);
        Maximised = false;
    }
}

void RaceDialogFrame::showEvent(QShowEvent *event)
{
    if (!FPlaced) {
        FPlaced = true;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
    }
    ResetPictureButtons();
    QDialog::showEvent(event);
}

bool RaceDialogFrame::eventFilter(QObject *watched, QEvent *event)
{
    if (!FPieces.contains(watched))
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        BGMouseDown(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        break;
    case QEvent::MouseMove:
        BGMouseMove(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        break;
    case QEvent::MouseButtonRelease:
        BGMouseUp();
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void RaceDialogFrame::mousePressEvent(QMouseEvent *event)
{
    TakeFocus();
    BGMouseDown(event->globalPosition().toPoint());
    QDialog::mousePressEvent(event);
}

void RaceDialogFrame::mouseMoveEvent(QMouseEvent *event)
{
    BGMouseMove(event->globalPosition().toPoint());
    QDialog::mouseMoveEvent(event);
}

void RaceDialogFrame::mouseReleaseEvent(QMouseEvent *event)
{
    BGMouseUp();
    QDialog::mouseReleaseEvent(event);
}

/*
 * Gives a dialog without a system frame its window handling by passing drags, sizing, maximising
 * and picture buttons on to a TWindowShell. Mouse events on the dialog's own surface go through
 * the public BGMouse methods, in screen coordinates, and then on to QDialog. What is kept here is
 * the focus handling and the placing at the first show.
 */
#include "racescreen/RaceDialogFrame.h"

#include "core/TClickImage.h"
#include "core/vlmImageLists.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

RaceDialogFrame::RaceDialogFrame(bool resizable, QWidget *parent)
    : QDialog(parent), Shell(new TWindowShell(this, resizable, false))
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
}

void RaceDialogFrame::AttachBackground(QWidget *piece)
{
    Shell->AttachBackground(piece);
}

void RaceDialogFrame::BGMouseDown(const QPoint &globalPos)
{
    Shell->MouseDown(globalPos);
}

void RaceDialogFrame::BGMouseMove(const QPoint &globalPos)
{
    Shell->MouseMove(globalPos);
}

void RaceDialogFrame::BGMouseUp()
{
    Shell->MouseUp();
}

void RaceDialogFrame::BindPictureButton(TClickImage *button, TImageList *Til::*list, bool takesFocus,
                                        const QString &fallbackText)
{
    Shell->BindPictureButton(button, list, fallbackText, [this, takesFocus] {
        if (takesFocus)
            TakeFocus();
    });
}

TClickImage *RaceDialogFrame::AddCloseButton(bool takesFocus)
{
    auto *button = new TClickImage(this);
    button->setObjectName(QStringLiteral("ButtonClose"));
    // Worked out once from the width at the time of the call: a dialog 800 wide puts the button at
    // 740, ending 10 pixels short of the edge. Size the dialog before calling this.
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
    Shell->ResetPictureButtons();
}

void RaceDialogFrame::TakeFocus()
{
    // Only a focus inside this dialog is cleared; a field in another window keeps its own.
    if (QWidget *focus = QApplication::focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
    setFocus();
}

void RaceDialogFrame::ToggleMaximised()
{
    Shell->ToggleMaximised();
}

void RaceDialogFrame::showEvent(QShowEvent *event)
{
    // Only the first show centres the dialog, so later ones leave it where the user moved it.
    if (!FPlaced) {
        FPlaced = true;
        if (QScreen *screen = QGuiApplication::primaryScreen())
            move(screen->geometry().center() - QPoint(width() / 2, height() / 2));
    }
    ResetPictureButtons();
    QDialog::showEvent(event);
}

void RaceDialogFrame::mousePressEvent(QMouseEvent *event)
{
    // The focus goes first, so that an edited field loses it before a drag begins.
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

#pragma once

#include "core/WindowShell.h"

#include <QDialog>
#include <QPoint>

class QLabel;
class TClickImage;
class TImageList;
class Til;

// The window handling the race screen's dialogs share: no system frame; a
// press on a background piece within the top 50 pixels drags the window; the
// resizable lists also size from within 10 pixels of their bottom and right
// edges and maximise into the monitor they are on. Picture buttons show
// image 1 of their list while pressed and image 0 otherwise.
class RaceDialogFrame : public QDialog
{
    Q_OBJECT
  public:
    static constexpr int TopBand = TWindowShell::TopBand;
    static constexpr int EdgeBand = TWindowShell::EdgeBand;

    RaceDialogFrame(bool resizable, QWidget *parent = nullptr);

    // A widget whose presses and moves are the window's background (the
    // window's own surface always is).
    void AttachBackground(QWidget *piece);
    void BGMouseDown(const QPoint &globalPos);
    void BGMouseMove(const QPoint &globalPos);
    void BGMouseUp();

    // A picture button over an image list of the shared lists; `takesFocus`:
    // a press first takes the focus from the fields (so they settle).
    void BindPictureButton(TClickImage *button, TImageList *Til::*list, bool takesFocus, const QString &fallbackText);
    // The close picture at the top right corner.
    TClickImage *AddCloseButton(bool takesFocus);
    // A centred, wrapping title label.
    QLabel *AddTitleLabel();
    // Every bound button back to its released picture (on every show).
    void ResetPictureButtons();
    // DefaultMouseDown: no control keeps the focus.
    void TakeFocus();

    // The maximise toggle of the resizable lists.
    void ToggleMaximised();

    // Moves, sizes and maximises the window.
    TWindowShell *Shell = nullptr;

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Centred on the screen at the first show; the pictures released.
    void showEvent(QShowEvent *event) override;

  private:
    bool FPlaced = false;
};

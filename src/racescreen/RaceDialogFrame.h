#pragma once

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QRect>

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
    static constexpr int TopBand = 50;
    static constexpr int EdgeBand = 10;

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
    bool Maximised = false;

    bool Dragging = false;
    bool Resizing = false;
    bool RightEdgeHeld = false;
    bool BottomEdgeHeld = false;
    int OffsetX = 0;
    int OffsetY = 0;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // Centred on the screen at the first show; the pictures released.
    void showEvent(QShowEvent *event) override;

  private:
    struct PictureButton
    {
        TClickImage *button;
        TImageList *Til::*list;
    };
    bool FResizable;
    bool FPlaced = false;
    QList<PictureButton> FButtons;
    QList<QObject *> FPieces;
    QRect FRestore;
};

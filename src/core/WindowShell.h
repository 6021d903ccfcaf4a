#pragma once

#include <QList>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;
class TClickImage;
class TImageList;
class Til;

// The size cursor of a window's edges: both diagonal, bottom vertical, right
// horizontal, neither the arrow.
Qt::CursorShape EdgeCursor(bool bottom, bool right);

// The moving, resizing and maximising that the program's windows without a
// system frame share. A left press on the window's background within TopBand
// pixels of its top moves the window with the mouse; a press within EdgeBand
// pixels of its right or bottom edge resizes it from that edge (never below
// the window's minimum size), with the matching size cursor also while the
// mouse only hovers there; the release ends either. Maximise fills the
// monitor rectangle of GetMonitorRectAtPoint and a second use restores the
// remembered bounds. Picture buttons show image 1 of their shared image list
// while pressed and image 0 otherwise.
//
// The window hands its own mouse events to MouseDown, MouseMove and
// MouseUp; pieces that take mouse events themselves (pictures, labels with
// tracking) are attached and then count as background too.
class TWindowShell : public QObject
{
    Q_OBJECT
  public:
    static constexpr int TopBand = 50;
    static constexpr int EdgeBand = 10;

    // `stillWhileMaximised`: a maximised window is neither moved nor resized.
    TWindowShell(QWidget *window, bool resizable, bool stillWhileMaximised);

    void AttachBackground(QWidget *piece);
    void MouseDown(const QPoint &globalPos);
    void MouseMove(const QPoint &globalPos);
    void MouseUp();
    void ToggleMaximised();

    // `onPress` runs before the pressed picture is drawn (a press that
    // takes the focus from the fields, for instance).
    void BindPictureButton(TClickImage *button, TImageList *Til::*list, const QString &fallbackText,
                           std::function<void()> onPress = {});
    // Every bound button back to its released picture.
    void ResetPictureButtons();

    bool Maximised = false;
    bool Dragging = false;
    bool Resizing = false;
    bool RightEdgeHeld = false;
    bool BottomEdgeHeld = false;
    QRect RestoreBounds;
    // A resize by the mouse also keeps at least this size (the window's own
    // minimum size always holds).
    QSize MinimumSize;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    struct PictureButton
    {
        TClickImage *button;
        TImageList *Til::*list;
    };
    QWidget *FWindow;
    bool FResizable;
    bool FStillWhileMaximised;
    int FOffsetX = 0;
    int FOffsetY = 0;
    QList<QObject *> FPieces;
    QList<PictureButton> FButtons;
};

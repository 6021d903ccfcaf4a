#pragma once

#include <QBitmap>
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>

class QMimeData;
class QWidget;

// The drag object of the system's drag-and-drop: it carries the dragged item
// (source control, grid cell and text) and its own drag image. The screen that
// starts a drag fills the fields and calls Execute; the object is freed when
// the drag ends, and the class-wide callback runs just before that.
class TDragObjectHV : public QObject
{
    Q_OBJECT
  public:
    TDragObjectHV();
    ~TDragObjectHV() override;

    // The drag image with its hot spot.
    struct DragImage
    {
        QPixmap image;
        QPoint hotSpot;
        bool isSet() const { return !image.isNull(); }
    };

    QPointer<QWidget> SourceControl;
    QString DragText;
    int DragCol = 0;
    int DragRow = 0;
    bool AlwaysShowDragImages = false;

    // Plain image; white is transparent. A null bitmap keeps the previous image.
    void ShowDragImage(const QPixmap &bitmap, int hotX, int hotY);
    // Image with its mask (mask pixels that are white are transparent).
    void ShowDragImageMasked(const QPixmap &bitmap, const QBitmap &mask, int hotX, int hotY);
    void ShowDragIcon(const QIcon &icon, int hotX, int hotY);
    const DragImage &GetDragImages() const { return DragImages; }
    // Hand-point over a target that accepts the drop, no-drop otherwise.
    static Qt::CursorShape GetDragCursor(bool accepted, int x, int y);

    // Runs at the end of every later drag until another one is set.
    static void SetBeforeDestruction(std::function<void()> callback);
    void BeforeDestruction();

    // Runs the drag from `source` and frees the object when it ends.
    Qt::DropAction Execute(QWidget *source, Qt::DropActions actions = Qt::MoveAction);
    // The drag object behind a drop's data, or null when the data is not ours.
    static TDragObjectHV *FromMimeData(const QMimeData *data);
    static const char *MimeType();

  private:
    DragImage DragImages;
    static std::function<void()> &BeforeDestructionCallback();
};

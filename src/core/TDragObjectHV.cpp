/*
 * Carries one drag from its start to its drop. Execute puts the object's address as decimal text
 * into the mime data and notes the object in g_active; while the drag runs, a drop target calls
 * FromMimeData, which hands the object back when text and note agree. The image setters must run
 * before Execute, which copies the image into the QDrag. Execute ends with delete this, so the
 * object must come from new, and its destructor runs the callback shared by the class.
 */
#include "core/TDragObjectHV.h"

#include <QBitmap>
#include <QDrag>
#include <QMimeData>
#include <QWidget>

namespace {
// The object currently being dragged; drops look it up through the mime data.
QPointer<TDragObjectHV> g_active;
} // namespace

TDragObjectHV::TDragObjectHV()
{
    AlwaysShowDragImages = true;
}

TDragObjectHV::~TDragObjectHV()
{
    BeforeDestruction();
}

std::function<void()> &TDragObjectHV::BeforeDestructionCallback()
{
    // Built at the first call, so a callback can be set before any drag object exists.
    static std::function<void()> callback;
    return callback;
}

void TDragObjectHV::SetBeforeDestruction(std::function<void()> callback)
{
    BeforeDestructionCallback() = std::move(callback);
}

void TDragObjectHV::BeforeDestruction()
{
    if (BeforeDestructionCallback())
        BeforeDestructionCallback()();
}

void TDragObjectHV::ShowDragImage(const QPixmap &bitmap, int hotX, int hotY)
{
    if (bitmap.isNull())
        return;
    QPixmap image = bitmap;
    image.setMask(bitmap.createMaskFromColor(QColor(255, 255, 255), Qt::MaskInColor));
    DragImages.image = image;
    DragImages.hotSpot = QPoint(hotX, hotY);
}

void TDragObjectHV::ShowDragImageMasked(const QPixmap &bitmap, const QBitmap &mask, int hotX, int hotY)
{
    if (bitmap.isNull() || mask.isNull() || bitmap.width() == 0 || bitmap.height() == 0)
        return;
    QPixmap image = bitmap;
    // A mask must have the bitmap's size, so one of another size is stretched to fit.
    image.setMask(mask.size() == bitmap.size() ? mask : QBitmap::fromPixmap(mask.scaled(bitmap.size())));
    DragImages.image = image;
    DragImages.hotSpot = QPoint(hotX, hotY);
}

void TDragObjectHV::ShowDragIcon(const QIcon &icon, int hotX, int hotY)
{
    if (icon.isNull())
        return;
    const QList<QSize> sizes = icon.availableSizes();
    const QSize size = sizes.isEmpty() ? QSize(32, 32) : sizes.first();
    DragImages.image = icon.pixmap(size);
    DragImages.hotSpot = QPoint(hotX, hotY);
}

Qt::CursorShape TDragObjectHV::GetDragCursor(bool accepted, int, int)
{
    return accepted ? Qt::PointingHandCursor : Qt::ForbiddenCursor;
}

const char *TDragObjectHV::MimeType()
{
    return "application/x-velmora-drag-object";
}

TDragObjectHV *TDragObjectHV::FromMimeData(const QMimeData *data)
{
    if (!data || !g_active || !data->hasFormat(QString::fromLatin1(MimeType())))
        return nullptr;
    // The number is only compared, never turned into a pointer. Text that is no number reads as 0,
    // which cannot match a live object.
    const quintptr id = data->data(QString::fromLatin1(MimeType())).toULongLong();
    return id == quintptr(g_active.data()) ? g_active.data() : nullptr;
}

Qt::DropAction TDragObjectHV::Execute(QWidget *source, Qt::DropActions actions)
{
    SourceControl = source;
    auto *drag = new QDrag(source);
    auto *mime = new QMimeData;
    mime->setData(QString::fromLatin1(MimeType()), QByteArray::number(quintptr(this)));
    mime->setText(DragText);
    drag->setMimeData(mime);
    if (DragImages.isSet() && AlwaysShowDragImages) {
        drag->setPixmap(DragImages.image);
        drag->setHotSpot(DragImages.hotSpot);
    }
    g_active = this;
    const Qt::DropAction result = drag->exec(actions);
    g_active = nullptr;
    // The result is already in a local; no member may be touched after this.
    delete this;
    return result;
}

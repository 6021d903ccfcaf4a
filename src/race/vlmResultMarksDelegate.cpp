/*
 * Paints the result marks of a grid cell as a row of pictures, on screen and on paper. SetPictures
 * has to come first, since a mark is the index of its picture in FPictures and a mark without one
 * takes no room. MarkRects does the layout for the other methods: paint and sizeHint use it in the
 * view's coordinates, while PaintMarkedCell uses it in units of 1/96 inch and lets the painter
 * scale the result up to the printer.
 */
#include "race/vlmResultMarksDelegate.h"

#include "core/THVStringGrid.h"
#include "core/vlmImageLists.h"
#include "race/vlmResultMarks.h"

#include <QPainter>

namespace {
constexpr int MarkGap = 1;    // between two pictures
constexpr int MarkMargin = 2; // from the cell edge when aligned left or right
} // namespace

TvlmResultMarksDelegate::TvlmResultMarksDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

void TvlmResultMarksDelegate::SetPictures(const QList<QPixmap> &pictures)
{
    FPictures = pictures;
}

void TvlmResultMarksDelegate::SetPictures(const TImageList *list)
{
    FPictures.clear();
    // A null list leaves no pictures at all. Even a null picture gets its entry, because the
    // position in FPictures is the mark number.
    for (int i = 0; list && i < list->Count(); ++i)
        FPictures.append(list->GetBitmap(i));
}

QList<QRect> TvlmResultMarksDelegate::MarkRects(const QRect &cellRect, const QList<int> &marks,
                                                Qt::Alignment alignment) const
{
    QList<QSize> sizes;
    int rowWidth = 0;
    for (int mark : marks) {
        if (mark < 0 || mark >= FPictures.size() || FPictures.at(mark).isNull())
            continue;
        const QSize size = FPictures.at(mark).deviceIndependentSize().toSize();
        rowWidth += (sizes.isEmpty() ? 0 : MarkGap) + size.width();
        sizes.append(size);
    }
    // Centred unless a side is asked for, and left wins over right. In a cell 100 wide at x 0, two
    // pictures 16 wide make a row of 16 + 1 + 16 = 33, which starts at 33 when centred, at 2 on
    // the left and at 100 - 2 - 33 = 65 on the right.
    int x = cellRect.left() + (cellRect.width() - rowWidth) / 2;
    if (alignment & Qt::AlignLeft)
        x = cellRect.left() + MarkMargin;
    else if (alignment & Qt::AlignRight)
        x = cellRect.right() + 1 - MarkMargin - rowWidth;
    QList<QRect> rects;
    for (const QSize &size : sizes) {
        const int y = cellRect.top() + (cellRect.height() - size.height()) / 2;
        rects.append(QRect(QPoint(x, y), size));
        x += size.width() + MarkGap;
    }
    return rects;
}

void TvlmResultMarksDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    QStyledItemDelegate::paint(painter, option, index);
    const QList<int> marks = ResultMarksOfCell(index.model(), index.column(), index.row());
    if (marks.isEmpty())
        return;
    const QVariant alignment = index.data(ResultMarksAlignmentRole);
    const Qt::Alignment align = alignment.isValid() ? Qt::Alignment(alignment.toInt()) : Qt::AlignHCenter;
    const QList<QRect> rects = MarkRects(option.rect, marks, align);
    // MarkRects returns no rectangle for a mark it skips, so the loop repeats its test and counts
    // only the pictures painted. The two tests must change together.
    int drawn = 0;
    for (int mark : marks) {
        if (mark < 0 || mark >= FPictures.size() || FPictures.at(mark).isNull())
            continue;
        painter->drawPixmap(rects.at(drawn++), FPictures.at(mark));
    }
}

QSize TvlmResultMarksDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize hint = QStyledItemDelegate::sizeHint(option, index);
    const QList<int> marks = ResultMarksOfCell(index.model(), index.column(), index.row());
    // Only the sizes matter, so an empty cell at 0 will do: two pictures 16 wide end at x 34, and
    // 34 + 1 + 2 = 37 includes both margins.
    const QList<QRect> rects = MarkRects(QRect(0, 0, 0, 0), marks, Qt::AlignLeft);
    if (!rects.isEmpty()) {
        hint.setWidth(qMax(hint.width(), rects.last().right() + 1 + MarkMargin));
        for (const QRect &r : rects)
            hint.setHeight(qMax(hint.height(), r.height()));
    }
    return hint;
}

bool TvlmResultMarksDelegate::PaintMarkedCell(QPainter &painter, const QRect &rect, const THVStringGrid *grid, int col,
                                              int row, Qt::Alignment markAlignment, Qt::Alignment textAlignment) const
{
    if (!grid)
        return false;
    const QList<int> list = grid->model()->index(row, col).data(ResultMarksRole).value<QList<int>>();
    if (list.isEmpty())
        return false;
    // The pictures keep their size on paper as on screen, whatever the
    // printer's resolution.
    const QPaintDevice *device = painter.device();
    // At 600 dpi the scale is 6.25 and a picture 16 wide covers 100 device pixels. The cell is
    // divided by the same factor because the painter multiplies it back.
    const qreal scale = device && device->logicalDpiY() > 0 ? device->logicalDpiY() / 96.0 : 1.0;
    const QRectF screenRect(QPointF(rect.topLeft()) / scale, QSizeF(rect.size()) / scale);
    const QList<QRect> places = MarkRects(screenRect.toRect(), list, markAlignment);
    int textLeft = rect.left();
    painter.save();
    painter.scale(scale, scale);
    for (int i = 0; i < places.size() && i < list.size(); ++i) {
        const int n = list[i];
        if (n >= 0 && n < FPictures.size())
            painter.drawPixmap(places[i], FPictures[n]);
        textLeft = std::max(textLeft, int((places[i].right() + 1) * scale));
    }
    // The scale must be gone before the text is drawn, as its rectangle is in device pixels.
    painter.restore();
    if (const QTableWidgetItem *item = grid->Cell(col, row)) {
        painter.save();
        painter.setFont(item->font());
        painter.setPen(Qt::black);
        painter.drawText(QRect(textLeft, rect.top(), rect.right() - textLeft, rect.height()),
                         int(textAlignment) | Qt::TextSingleLine, item->text());
        painter.restore();
    }
    return true;
}

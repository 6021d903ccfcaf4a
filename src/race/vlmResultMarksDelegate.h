#pragma once

#include <QList>
#include <QPixmap>
#include <QStyledItemDelegate>

class TImageList;
class THVStringGrid;

// Draws the result marks a cell keeps under ResultMarksRole as a row of
// pictures, in ascending mark order, placed by the cell's alignment. One
// delegate serves every result grid; the screen grids give it the coloured
// pictures and printed sheets the black ones.
class TvlmResultMarksDelegate : public QStyledItemDelegate
{
    Q_OBJECT
  public:
    explicit TvlmResultMarksDelegate(QObject *parent = nullptr);

    // Picture n shows mark n; a mark without a picture is left out.
    void SetPictures(const QList<QPixmap> &pictures);
    // The same from a shared image list ("Extras", "ExtrasBlack", ...).
    void SetPictures(const TImageList *list);
    const QList<QPixmap> &Pictures() const { return FPictures; }

    // Where each mark's picture of a cell lands in `cellRect`, in drawing order.
    QList<QRect> MarkRects(const QRect &cellRect, const QList<int> &marks, Qt::Alignment alignment) const;

    // Draws a printed cell of `grid` that carries marks: the pictures placed
    // by `markAlignment`, then the cell's text in the room right of them,
    // placed by `textAlignment`, in black. False when the cell has no marks
    // (the grid then draws it itself).
    bool PaintMarkedCell(QPainter &painter, const QRect &rect, const THVStringGrid *grid, int col, int row,
                         Qt::Alignment markAlignment, Qt::Alignment textAlignment) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

  private:
    QList<QPixmap> FPictures;
};

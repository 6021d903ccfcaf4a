#include "core/THVStringGrid.h"

#include <QHeaderView>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QSet>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>

namespace {

// Draws cells through the grid, so the screen and a print look alike.
class GridDelegate : public QStyledItemDelegate
{
  public:
    explicit GridDelegate(THVStringGrid *grid) : QStyledItemDelegate(grid), m_grid(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int col = index.column();
        const int row = index.row();
        const QTableWidgetItem *item = m_grid->Cell(col, row);
        const bool custom = item && item->data(THVStringGrid::RotatedRole).toBool();
        if (custom || (m_grid->OnDrawCell && m_grid->OnDrawCell(*painter, option.rect, col, row) == true)) {
            if (custom)
                m_grid->PaintCell(*painter, option.rect, col, row);
            return;
        }
        QStyledItemDelegate::paint(painter, option, index);
        if (row < m_grid->FixedRows && col == m_grid->SortColumn) {
            // The sort direction as a small triangle at the right of the title.
            const QRect r = option.rect;
            const int cx = r.right() - 8;
            const int cy = r.center().y();
            QPolygon glyph;
            if (m_grid->SortAscending)
                glyph << QPoint(cx - 4, cy + 2) << QPoint(cx + 4, cy + 2) << QPoint(cx, cy - 3);
            else
                glyph << QPoint(cx - 4, cy - 2) << QPoint(cx + 4, cy - 2) << QPoint(cx, cy + 3);
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(Qt::darkGray);
            painter->drawPolygon(glyph);
            painter->restore();
        }
    }

  private:
    THVStringGrid *m_grid;
};

bool asNumber(const QString &text, double &value)
{
    bool ok = false;
    value = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(value);
}

} // namespace

THVStringGrid::THVStringGrid(QWidget *owner) : QTableWidget(owner)
{
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Rows and columns may be 0 pixels: page-break marker rows are.
    verticalHeader()->setMinimumSectionSize(0);
    horizontalHeader()->setMinimumSectionSize(0);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setWordWrap(false);
    setItemDelegate(new GridDelegate(this));
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int col) { emit OnClickCell(row, col); });
}

QTableWidgetItem *THVStringGrid::Cell(int col, int row)
{
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount())
        return nullptr;
    QTableWidgetItem *it = item(row, col);
    if (!it) {
        it = new QTableWidgetItem;
        it->setFlags(Qt::ItemIsEnabled);
        it->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        setItem(row, col, it);
    }
    return it;
}

const QTableWidgetItem *THVStringGrid::Cell(int col, int row) const
{
    if (col < 0 || row < 0 || col >= columnCount() || row >= rowCount())
        return nullptr;
    return item(row, col);
}

QString THVStringGrid::Cells(int col, int row) const
{
    const QTableWidgetItem *it = Cell(col, row);
    return it ? it->text() : QString();
}

void THVStringGrid::SetCells(int col, int row, const QString &text)
{
    if (QTableWidgetItem *it = Cell(col, row))
        it->setText(text);
}

void THVStringGrid::SetCellFont(int col, int row, const QFont &font)
{
    if (QTableWidgetItem *it = Cell(col, row))
        it->setFont(font);
}

void THVStringGrid::SetCellAlignment(int col, int row, Qt::Alignment alignment)
{
    if (QTableWidgetItem *it = Cell(col, row))
        it->setTextAlignment(alignment);
}

void THVStringGrid::SetRotated(int col, int row, bool rotated)
{
    if (QTableWidgetItem *it = Cell(col, row))
        it->setData(RotatedRole, rotated);
}

void THVStringGrid::MergeCells(int col, int row, int colSpan, int rowSpan)
{
    if (col < 0 || row < 0 || col + colSpan > columnCount() || row + rowSpan > rowCount())
        return;
    if (colSpan > 1 || rowSpan > 1)
        setSpan(row, col, rowSpan, colSpan);
}

void THVStringGrid::ClearCells()
{
    clearContents();
}

void THVStringGrid::SetObject(int col, int row, void *object)
{
    if (QTableWidgetItem *it = Cell(col, row))
        it->setData(ObjectRole, QVariant::fromValue(reinterpret_cast<quintptr>(object)));
}

void *THVStringGrid::Objects(int col, int row) const
{
    const QTableWidgetItem *it = Cell(col, row);
    return it ? reinterpret_cast<void *>(it->data(ObjectRole).value<quintptr>()) : nullptr;
}

void THVStringGrid::AddCheckBox(int col, int row, Qt::CheckState state)
{
    if (QTableWidgetItem *it = Cell(col, row))
        it->setCheckState(state);
}

Qt::CheckState THVStringGrid::CheckBoxState(int col, int row) const
{
    const QTableWidgetItem *it = Cell(col, row);
    return it ? it->checkState() : Qt::Unchecked;
}

void THVStringGrid::SetCheckBoxState(int col, int row, Qt::CheckState state)
{
    if (HasCheckBox(col, row))
        Cell(col, row)->setCheckState(state);
}

bool THVStringGrid::HasCheckBox(int col, int row) const
{
    const QTableWidgetItem *it = Cell(col, row);
    return it && it->data(Qt::CheckStateRole).isValid();
}

bool THVStringGrid::lessThan(const QString &a, const QString &b, bool ascending)
{
    const bool emptyA = a.trimmed().isEmpty();
    const bool emptyB = b.trimmed().isEmpty();
    if (emptyA || emptyB)
        return !emptyA && emptyB;
    double x = 0;
    double y = 0;
    const bool numA = asNumber(a, x);
    const bool numB = asNumber(b, y);
    int order = 0;
    if (numA && numB)
        order = x < y ? -1 : (x > y ? 1 : 0);
    else if (numA != numB)
        order = numA ? -1 : 1;
    else
        order = a.compare(b, Qt::CaseInsensitive);
    return ascending ? order < 0 : order > 0;
}

void THVStringGrid::SortByColumn(int col, bool ascending)
{
    SortColumn = col;
    SortAscending = ascending;
    if (col < 0 || col >= columnCount() || rowCount() - FixedRows < 2)
        return;
    struct Row
    {
        QString key;
        QList<QTableWidgetItem *> items;
    };
    QList<Row> rows;
    for (int r = FixedRows; r < rowCount(); ++r) {
        Row row;
        row.key = Cells(col, r);
        for (int c = 0; c < columnCount(); ++c)
            row.items.append(takeItem(r, c));
        rows.append(row);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [ascending](const Row &a, const Row &b) { return lessThan(a.key, b.key, ascending); });
    for (int i = 0; i < rows.size(); ++i)
        for (int c = 0; c < columnCount(); ++c)
            setItem(FixedRows + i, c, rows[i].items[c]);
    viewport()->update();
}

void THVStringGrid::SortByTitleClick(int col)
{
    SortByColumn(col, col == SortColumn ? !SortAscending : true);
}

void THVStringGrid::PaintCell(QPainter &painter, const QRect &rect, int col, int row) const
{
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    painter.save();
    painter.fillRect(rect, Qt::white);
    if (OnDrawCell && OnDrawCell(painter, rect, col, row)) {
        painter.restore();
        return;
    }
    const QTableWidgetItem *it = Cell(col, row);
    if (it && !it->text().isEmpty()) {
        painter.setFont(it->font());
        painter.setPen(Qt::black);
        painter.setClipRect(rect);
        const Qt::Alignment align = Qt::Alignment(it->textAlignment());
        if (it->data(RotatedRole).toBool()) {
            // Turned a quarter anticlockwise: the text reads upwards.
            painter.translate(rect.left(), rect.bottom() + 1);
            painter.rotate(-90);
            painter.drawText(QRect(0, 0, rect.height(), rect.width()), int(align) | Qt::TextSingleLine, it->text());
        } else {
            painter.drawText(rect, int(align) | Qt::TextSingleLine, it->text());
        }
    }
    painter.restore();
}

bool THVStringGrid::Print(QPrinter *printer, const TGridPrintSettings &settings,
                          const std::function<bool(int row)> &newPage)
{
    if (!printer)
        return false;
    printer->setPageOrientation(settings.Orientation);
    // Like the platform's printing, the origin is the printable area's corner.
    printer->setFullPage(false);
    printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter painter;
    if (!painter.begin(printer))
        return false;

    const QRect page = printer->pageRect(QPrinter::DevicePixel).toRect();
    const double printerDpi = printer->resolution();
    const double screenDpi = logicalDpiX() > 0 ? logicalDpiX() : 96;
    const double left = settings.LeftSize * printerDpi / 254.0;
    const double header = settings.HeaderSize * printerDpi / 254.0;

    int gridWidth = 0;
    for (int c = 0; c < columnCount(); ++c)
        gridWidth += columnWidth(c);
    double scale = printerDpi / screenDpi;
    const double available = page.width() - left;
    if (gridWidth > 0 && available > 0) {
        if (settings.FitToPage == fpAlways || (settings.FitToPage == fpShrink && gridWidth * scale > available))
            scale = available / gridWidth;
    }
    double x0 = left;
    if (settings.Centered)
        x0 = left + std::max(0.0, (available - gridWidth * scale) / 2.0);

    // Cells hidden under a merge are drawn with the merge's first cell.
    QSet<QPair<int, int>> coveredCells;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c) {
            const int rs = rowSpan(r, c);
            const int cs = columnSpan(r, c);
            if ((rs > 1 || cs > 1) && !coveredCells.contains(qMakePair(r, c)))
                for (int rr = r; rr < r + rs; ++rr)
                    for (int cc = c; cc < c + cs; ++cc)
                        if (rr != r || cc != c)
                            coveredCells.insert(qMakePair(rr, cc));
        }

    double y = header;
    bool pageHasRows = false;
    bool ok = true;
    for (int r = 0; r < rowCount() && ok; ++r) {
        const int h = rowHeight(r);
        const bool askedBreak = newPage && newPage(r);
        if (pageHasRows && (askedBreak || (h > 0 && y + h * scale > page.height()))) {
            ok = printer->newPage();
            y = header;
            pageHasRows = false;
        }
        if (h <= 0)
            continue;
        int x = 0;
        for (int c = 0; c < columnCount(); ++c) {
            const int w = columnWidth(c);
            const int rs = rowSpan(r, c);
            const int cs = columnSpan(r, c);
            const bool covered = coveredCells.contains(qMakePair(r, c));
            if (!covered) {
                int spanW = 0;
                for (int cc = c; cc < c + cs; ++cc)
                    spanW += columnWidth(cc);
                int spanH = 0;
                for (int rr = r; rr < r + rs; ++rr)
                    spanH += rowHeight(rr);
                painter.save();
                painter.translate(x0, y);
                painter.scale(scale, scale);
                PaintCell(painter, QRect(x, 0, spanW, spanH), c, r);
                painter.restore();
            }
            x += w;
        }
        y += h * scale;
        pageHasRows = true;
    }
    return painter.end() && ok;
}

/*
 * Prints a grid in stages that the caller drives through repeated calls of Step: start the job,
 * size the rows, note the cells hidden by merges, then draw row by row and break pages. The order
 * matters, because a merged cell is drawn over the summed heights of rows further down and its
 * hidden cells must be known by then. Between steps, m_next keeps the row within the stage and m_y
 * the height already used on the page, in printer pixels. Finishing numbers the last page and
 * closes the job, also when the run is destroyed halfway.
 */
#include "core/GridPrintRun.h"

#include "platform/PlatformPrinters.h"

#include <QPen>
#include <QPrinter>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>

// The job must be built before its printer is taken from it, which the order of the members in the
// class ensures. That order also destroys the painter before the job it paints on.
TGridPrintRun::TGridPrintRun(THVStringGrid *grid, QPrinter *chosen, const TGridPrintSettings &settings,
                             std::function<bool(int row)> newPage)
    : m_grid(grid), m_chosen(chosen), m_settings(settings), m_newPage(std::move(newPage)),
      m_job(std::make_unique<PrintJob>(chosen)), m_printer(&m_job->printer())
{
}

TGridPrintRun::~TGridPrintRun()
{
    // Before the first step there is no job to end, and after the last it has ended already. In
    // between, the run counts as failed.
    if (m_stage != Stage::Start && m_stage != Stage::Over) {
        m_ok = false;
        finish();
    }
}

bool TGridPrintRun::Step(int rows)
{
    if (m_stage == Stage::Over)
        return true;
    // While a step runs, the page metrics asked are those of this job, and
    // a grid sized by its print events draws its texts at their own sizes.
    auto &jobs = THVStringGrid::RunningJobs();
    // Remembered separately because value() gives null for a missing entry as well as for a stored
    // null.
    const bool hadJob = jobs.contains(m_chosen);
    const QPrinter *before = jobs.value(m_chosen);
    const bool screenFonts = m_grid->m_screenFonts;
    // Restores both settings on each way out, a failed start included, so a print around this one
    // finds its own job again.
    const auto stepEnded = qScopeGuard([&] {
        if (hadJob)
            jobs.insert(m_chosen, before);
        else
            jobs.remove(m_chosen);
        m_grid->m_screenFonts = screenFonts;
    });
    if (m_stage == Stage::Start) {
        // Set before painting begins, so that the first page already has this layout.
        m_printer->setPageOrientation(m_settings.Orientation);
        // Like the platform's printing, the origin is the printable area's corner.
        m_printer->setFullPage(false);
        m_printer->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        if (!m_job->begin(m_painter)) {
            m_ok = false;
            m_stage = Stage::Over;
            return true;
        }
    }
    jobs.insert(m_chosen, m_printer);
    m_sized = m_grid->OnPrintSetColumnWidth || m_grid->OnPrintSetRowHeight;
    // Must be set, with the job entered above, before start() and the row stages, which read
    // widths and call the print events.
    m_grid->m_screenFonts = !m_sized;
    if (m_stage == Stage::Start) {
        start();
        m_stage = Stage::RowSizes;
    }

    const int rowCount = m_grid->rowCount();
    const int colCount = m_grid->columnCount();
    // 254 units to the inch, so the print events deal in tenths of a millimetre. At 600 dpi with a
    // 96 dpi screen, a row of 48 pixels becomes 300 printer pixels, which is 127 units.
    const double unitsToPx = m_printerDpi / 254.0;
    // At least one row, so that even Step(0) moves on. The stages share the budget: with 10 on a
    // grid of 4 rows, 4 are sized, 4 searched for merges and 2 drawn.
    int budget = std::max(1, rows);
    for (; m_stage == Stage::RowSizes && budget > 0; --budget) {
        if (m_next >= rowCount) {
            m_stage = Stage::Merges;
            m_next = 0;
            break;
        }
        const int r = m_next++;
        if (m_sized) {
            int h = int(std::lround(m_grid->rowHeight(r) * m_scale / unitsToPx));
            if (m_grid->OnPrintSetRowHeight)
                m_grid->OnPrintSetRowHeight(r, h);
            // A negative answer from the event becomes 0, and a row of height 0 is left out when
            // drawing.
            m_rowPx[r] = std::max(0, h) * unitsToPx;
        } else {
            m_rowPx[r] = m_grid->rowHeight(r) * m_scale;
        }
    }
    for (; m_stage == Stage::Merges && budget > 0; --budget) {
        if (m_next >= rowCount) {
            m_stage = Stage::Rows;
            m_next = 0;
            m_y = m_header;
            break;
        }
        const int r = m_next++;
        for (int c = 0; c < colCount; ++c) {
            const int rs = m_grid->rowSpan(r, c);
            const int cs = m_grid->columnSpan(r, c);
            // A 2 x 2 merge at row 3, column 1 hides (3,2), (4,1) and (4,2). Rows are searched
            // from the top, so a merge's first cell comes before its others; a span reported by a
            // hidden cell must not hide further cells.
            if ((rs > 1 || cs > 1) && !m_coveredCells.contains(qMakePair(r, c)))
                for (int rr = r; rr < r + rs; ++rr)
                    for (int cc = c; cc < c + cs; ++cc)
                        if (rr != r || cc != c)
                            m_coveredCells.insert(qMakePair(rr, cc));
        }
    }
    for (; m_stage == Stage::Rows && budget > 0; --budget) {
        if (m_next >= rowCount || !m_ok) {
            finish();
            break;
        }
        const int r = m_next++;
        const double h = m_rowPx[r];
        // Asked once per row, even for one of height 0 or at the top of a page, where the answer
        // changes nothing.
        const bool askedBreak = m_newPage && m_newPage(r);
        // A row that exactly fills the page still fits. Without the test for rows on the page, a
        // row taller than the paper would bring a blank page first; it is drawn on a fresh page
        // and runs over the end.
        if (m_pageHasRows && (askedBreak || (h > 0 && m_y + h > m_page.height()))) {
            // The number has to go on before the page turns, as a finished page cannot be painted
            // again.
            numberPage();
            m_ok = m_printer->newPage();
            ++m_pageNumber;
            m_y = m_header;
            m_pageHasRows = false;
            // Not for a break within the fixed rows themselves, which would print some of them
            // twice.
            if (m_settings.RepeatFixedRows && r >= m_grid->FixedRows)
                for (int t = 0; t < m_grid->FixedRows; ++t)
                    if (m_rowPx[t] > 0)
                        drawRow(t);
        }
        if (h <= 0)
            continue;
        drawRow(r);
        m_pageHasRows = true;
    }
    return m_stage == Stage::Over;
}

// The page, the scale and the column widths, once the job has started.
void TGridPrintRun::start()
{
    m_page = m_printer->pageRect(QPrinter::DevicePixel).toRect();
    m_printerDpi = m_printer->resolution();
    const double screenDpi = m_grid->logicalDpiX() > 0 ? m_grid->logicalDpiX() : 96;
    const double left = m_settings.LeftSize * m_printerDpi / 254.0;
    m_header = m_settings.HeaderSize * m_printerDpi / 254.0;

    int gridWidth = 0;
    for (int c = 0; c < m_grid->columnCount(); ++c)
        gridWidth += m_grid->columnWidth(c);
    m_scale = m_printerDpi / screenDpi;
    const double available = m_page.width() - left;
    if (!m_sized && gridWidth > 0 && available > 0) {
        // Shrinking acts only on a grid that is too wide; fpAlways enlarges as well. With 4800
        // pixels available, a grid of 1000 at scale 6.25 needs 6250, so the scale drops to 4.8.
        // Row heights use the same scale, which keeps the proportions.
        if (m_settings.FitToPage == fpAlways ||
            (m_settings.FitToPage == fpShrink && gridWidth * m_scale > available))
            m_scale = available / gridWidth;
    }

    // Column widths and row heights in printer pixels.
    const double unitsToPx = m_printerDpi / 254.0;
    m_colPx = QVector<double>(m_grid->columnCount());
    m_rowPx = QVector<double>(m_grid->rowCount());
    double printWidth = 0;
    for (int c = 0; c < m_grid->columnCount(); ++c) {
        if (m_sized) {
            int w = int(std::lround(m_grid->columnWidth(c) * m_scale / unitsToPx));
            if (m_grid->OnPrintSetColumnWidth)
                m_grid->OnPrintSetColumnWidth(c, w);
            m_colPx[c] = std::max(0, w) * unitsToPx;
        } else {
            m_colPx[c] = m_grid->columnWidth(c) * m_scale;
        }
        printWidth += m_colPx[c];
    }
    m_x0 = left;
    // A grid wider than the space starts at the left margin, not before it: with 4800 available, a
    // width of 4000 moves in by 400, one of 5200 by 0.
    if (m_settings.Centered)
        m_x0 = left + std::max(0.0, (available - printWidth) / 2.0);
}

// Draws at m_y and then moves it down by this row's own height, so a merge reaches below it and
// later rows skip the cells it covers.
void TGridPrintRun::drawRow(int r)
{
    const int rowCount = m_grid->rowCount();
    const int colCount = m_grid->columnCount();
    double x = m_x0;
    for (int c = 0; c < colCount; ++c) {
        // Cut at the grid's end, so the sums below stay within the size lists.
        const int rs = std::min(m_grid->rowSpan(r, c), rowCount - r);
        const int cs = std::min(m_grid->columnSpan(r, c), colCount - c);
        if (!m_coveredCells.contains(qMakePair(r, c))) {
            double spanW = 0;
            for (int cc = c; cc < c + cs; ++cc)
                spanW += m_colPx[cc];
            double spanH = 0;
            for (int rr = r; rr < r + rs; ++rr)
                spanH += m_rowPx[rr];
            std::optional<Qt::Alignment> align;
            if (m_grid->OnGetAlignment) {
                const QTableWidgetItem *it = m_grid->Cell(c, r);
                // The event starts from the cell's own alignment, or from centred when the cell
                // has no item.
                const Qt::Alignment own = it ? Qt::Alignment(it->textAlignment()) : Qt::Alignment(Qt::AlignCenter);
                Qt::Alignment horizontal = own & Qt::AlignHorizontal_Mask;
                Qt::Alignment vertical = own & Qt::AlignVertical_Mask;
                m_grid->OnGetAlignment(r, c, horizontal, vertical);
                align = horizontal | vertical;
            }
            m_painter.save();
            m_painter.translate(x, m_y);
            if (m_sized) {
                m_grid->PaintCell(m_painter, QRectF(0, 0, spanW, spanH).toRect(), c, r, align);
            } else {
                m_painter.scale(m_scale, m_scale);
                // The painter is scaled here, so the cell is given its size before scaling: 300
                // printer pixels at scale 6.25 are 48.
                m_grid->PaintCell(m_painter, QRectF(0, 0, spanW / m_scale, spanH / m_scale).toRect(), c, r, align);
            }
            m_painter.restore();
            const bool framed =
                m_settings.Borders || (m_grid->OnGetCellPrintBorder && m_grid->OnGetCellPrintBorder(c, r));
            if (framed && spanW > 0 && spanH > 0) {
                m_painter.save();
                // Framed outside the scaled painter, so the line keeps its thickness whatever the
                // fit: 4 pixels at 600 dpi, and never under 1.
                m_painter.setPen(QPen(Qt::black, std::max(1.0, m_printerDpi / 150.0), Qt::SolidLine));
                m_painter.setBrush(Qt::NoBrush);
                m_painter.drawRect(QRectF(x, m_y, spanW, spanH));
                m_painter.restore();
            }
        }
        x += m_colPx[c];
    }
    m_y += m_rowPx[r];
}

void TGridPrintRun::numberPage()
{
    if (!m_settings.PageNumbers)
        return;
    m_painter.save();
    QFont f = m_grid->font();
    f.setPointSizeF(9);
    // Tied to the printer so that 9 points are measured at its resolution, 75 pixels at 600 dpi.
    m_painter.setFont(QFont(f, m_printer));
    m_painter.setPen(Qt::black);
    m_painter.drawText(QRectF(0, 0, m_page.width(), m_page.height()), Qt::AlignRight | Qt::AlignBottom,
                       QString::number(m_pageNumber));
    m_painter.restore();
}

void TGridPrintRun::finish()
{
    // Step numbers a page when it breaks to the next, which the last page never does.
    numberPage();
    m_ok = m_job->end(m_painter, m_ok);
    m_stage = Stage::Over;
}

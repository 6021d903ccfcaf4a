/*
 * Turns font-style Code 39 text into bars with the Zint library, then measures or paints them.
 * Measuring and drawing both go through encode(), which keeps its results by text, so they agree
 * on the module count. Bars are stored in modules, not pixels, so one cached symbol fits any size.
 */
#include "platform/PlatformBarcode.h"

#include <QHash>
#include <QPainter>
#include <QRectF>
#include <zint.h>

#include <memory>

namespace {

// Bars of one symbol as module offsets and widths.
struct Bars
{
    int modules = -1;
    QList<QPair<double, double>> bars;
};

// Takes off at most one star at each end, since Zint adds the start and stop characters itself.
QString dataOf(const QString &fontText)
{
    QString data = fontText;
    if (data.startsWith(QLatin1Char('*')))
        data.remove(0, 1);
    if (data.endsWith(QLatin1Char('*')))
        data.chop(1);
    return data;
}

Bars encode(const QString &fontText)
{
    // The same few IDs are measured many times while a sheet is fitted.
    static QHash<QString, Bars> cache;
    const auto hit = cache.constFind(fontText);
    if (hit != cache.constEnd())
        return hit.value();

    // Starts with modules at -1, and a failure is cached like a success, so bad text is not
    // encoded again.
    Bars result;
    const QByteArray data = dataOf(fontText).toLatin1();
    std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (symbol && !data.isEmpty()) {
        symbol->symbology = BARCODE_CODE39;
        symbol->show_hrt = 0;
        const int rc =
            ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(data.constData()), int(data.size()));
        // Codes below ZINT_ERROR are warnings and still give a usable symbol.
        if (rc < ZINT_ERROR && ZBarcode_Buffer_Vector(symbol.get(), 0) < ZINT_ERROR && symbol->vector &&
            symbol->width > 0) {
            // Converts Zint's drawing units to modules: a vector width of 138 for 69 modules gives
            // 2, so a bar at x 10 starts at module 5.
            const double unit = symbol->vector->width / symbol->width;
            result.modules = symbol->width;
            for (const zint_vector_rect *r = symbol->vector->rectangles; r; r = r->next)
                result.bars.append({r->x / unit, r->width / unit});
        }
    }
    if (cache.size() > 4096)
        cache.clear();
    cache.insert(fontText, result);
    return result;
}

} // namespace

int Code39ModuleCount(const QString &fontText)
{
    return encode(fontText).modules;
}

double Code39Width(const QString &fontText, double height)
{
    const int modules = Code39ModuleCount(fontText);
    // For example, 48 modules at height 12 give 48 * 12 / 24 = 24.
    return modules > 0 ? modules * height / Code39ModulesPerHeight : 0.0;
}

bool DrawCode39(QPainter &painter, const QRectF &rect, const QString &fontText)
{
    const Bars symbol = encode(fontText);
    if (symbol.modules <= 0 || rect.width() <= 0 || rect.height() <= 0)
        return false;
    const double module = rect.width() / symbol.modules;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const auto &bar : symbol.bars)
        painter.drawRect(QRectF(rect.left() + bar.first * module, rect.top(), bar.second * module, rect.height()));
    painter.restore();
    return true;
}

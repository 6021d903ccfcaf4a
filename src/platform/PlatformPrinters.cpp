#include "platform/PlatformPrinters.h"

#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

std::function<bool(const QPrinter &, QList<s_printer_paper> &)> &backend()
{
    static std::function<bool(const QPrinter &, QList<s_printer_paper> &)> b;
    return b;
}

bool systemPapers(const QPrinter &printer, QList<s_printer_paper> &papers)
{
    // A file printer has no driver to ask.
    if (printer.outputFormat() != QPrinter::NativeFormat)
        return false;
    const QPrinterInfo info(printer);
    if (info.isNull())
        return false;
    const QList<QPageSize> sizes = info.supportedPageSizes();
    for (const QPageSize &size : sizes) {
        const QSizeF mm = size.size(QPageSize::Millimeter);
        papers.append({size.name(), size.windowsId(), int(mm.width() * 10.0 + 0.5), int(mm.height() * 10.0 + 0.5)});
    }
    return !papers.isEmpty();
}

} // namespace

bool GetPrinterPapers(const QPrinter &printer, QList<s_printer_paper> &papers)
{
    papers.clear();
    return backend() ? backend()(printer, papers) : systemPapers(printer, papers);
}

void SetPrinterPapersBackend(std::function<bool(const QPrinter &, QList<s_printer_paper> &)> b)
{
    backend() = std::move(b);
}

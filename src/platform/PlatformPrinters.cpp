#include "platform/PlatformPrinters.h"

#include "platform/PlatformClock.h"

#include <QDir>
#include <QFileInfo>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSet>
#include <QStandardPaths>

namespace {

std::function<bool(const QPrinter &, QList<s_printer_paper> &)> &backend()
{
    static std::function<bool(const QPrinter &, QList<s_printer_paper> &)> b;
    return b;
}

// The printers set to the file printer (a QPrinter has no room for a mark).
QSet<const QPrinter *> &filePrinters()
{
    static QSet<const QPrinter *> set;
    return set;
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

const QString PdfFilePrinterName = QStringLiteral("Print to PDF file");

QStringList GetPrinterNames()
{
    QStringList names = QPrinterInfo::availablePrinterNames();
    names.removeAll(PdfFilePrinterName);
    names.append(PdfFilePrinterName);
    return names;
}

bool SelectPrinter(QPrinter &printer, const QString &name)
{
    if (name == PdfFilePrinterName) {
        filePrinters().insert(&printer);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString());
        printer.setPageSize(QPageSize(QPageSize::A4));
        return true;
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull())
        return false;
    filePrinters().remove(&printer);
    printer.setOutputFileName(QString());
    printer.setOutputFormat(QPrinter::NativeFormat);
    printer.setPrinterName(info.printerName());
    return true;
}

bool IsPdfFilePrinter(const QPrinter &printer)
{
    return filePrinters().contains(&printer);
}

QString PrintFileFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Velmora Printouts");
}

bool BeginPrintJob(QPrinter &printer)
{
    if (!IsPdfFilePrinter(printer))
        return true;
    const QString folder = PrintFileFolder();
    if (!QDir().mkpath(folder))
        return false;
    // Named by the time of printing and numbered, so the names sort in the
    // order of the jobs.
    const QString stamp = PlatformClock::now().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString path;
    for (int n = 1; path.isEmpty() || QFileInfo::exists(path); ++n)
        path = folder + QLatin1Char('/') + stamp + QStringLiteral(" %1.pdf").arg(n, 3, 10, QLatin1Char('0'));
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    return true;
}

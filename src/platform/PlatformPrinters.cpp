/*
 * Lists the printers, points a printer object at one of them and runs print jobs on copies of its
 * settings. SelectPrinter marks the objects that stand for the file printer in a set of their
 * addresses; a PrintJob reads that mark when it is made and settles the name of its own output
 * file only in begin. A job runs through construction, begin, painting and end. The text of a
 * failure is kept in the job and also in one text shared by all jobs, from which PrintFailureText
 * builds its message.
 */
#include "platform/PlatformPrinters.h"

#include "platform/PlatformClock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSet>
#include <QStandardPaths>

namespace {

// A static inside a function is made at first use, so it is ready whatever the order in which
// other files' globals are set up. While it is empty, GetPrinterPapers asks the system.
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
        // Adding 0.5 rounds to the nearest tenth instead of cutting the fraction off; A4, 210 by
        // 297 mm, gives 2100 by 2970.
        papers.append({size.name(), size.windowsId(), int(mm.width() * 10.0 + 0.5), int(mm.height() * 10.0 + 0.5)});
    }
    return !papers.isEmpty();
}

} // namespace

bool GetPrinterPapers(const QPrinter &printer, QList<s_printer_paper> &papers)
{
    // Cleared before asking, so papers of a printer asked earlier do not remain when this one
    // gives none.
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
    // SelectPrinter takes this name as the file printer's, so a system printer of the same name
    // could not be reached; the name is listed once, at the end.
    names.removeAll(PdfFilePrinterName);
    names.append(PdfFilePrinterName);
    return names;
}

bool SelectPrinter(QPrinter &printer, const QString &name)
{
    if (name == PdfFilePrinterName) {
        filePrinters().insert(&printer);
        printer.setOutputFormat(QPrinter::PdfFormat);
        // No file is named yet: each job picks its own in PrintJob::begin.
        printer.setOutputFileName(QString());
        printer.setPageSize(QPageSize(QPageSize::A4));
        return true;
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    // Checked before anything is changed, so an unknown name leaves both the printer and its mark
    // as they were.
    if (info.isNull())
        return false;
    // With the mark left in place, the next job would still go to a PDF file.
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

namespace {

QString &lastPrintError()
{
    static QString text;
    return text;
}

// The next free file name of the file printer's folder: named by the time
// of printing and numbered, so the names sort in the order of the jobs.
QString nextPrintFile(const QString &folder)
{
    const QString stamp = PlatformClock::now().toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"));
    QString path;
    // The empty path makes the loop run at least once. The first job of a second gets 001; another
    // in the same second finds that file and gets 002.
    for (int n = 1; path.isEmpty() || QFileInfo::exists(path); ++n)
        path = folder + QLatin1Char('/') + stamp + QStringLiteral(" %1.pdf").arg(n, 3, 10, QLatin1Char('0'));
    return path;
}

} // namespace

PrintJob::PrintJob(const QPrinter *chosenPrinter) : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution))
{
    // m_name stays empty, and by that begin knows that no printer was chosen.
    if (!chosenPrinter)
        return;
    const QPrinter &chosen = *chosenPrinter;
    QPrinter &job = *m_printer;
    // Asked before the output format, because a marked printer has the PDF format too and would
    // pass for one whose owner named the file.
    if (IsPdfFilePrinter(chosen)) {
        m_name = PdfFilePrinterName;
        m_fileOfItsOwn = true;
        job.setOutputFormat(QPrinter::PdfFormat);
    } else if (chosen.outputFormat() == QPrinter::PdfFormat) {
        // A printer that writes the file its owner named.
        m_file = chosen.outputFileName();
        m_name = m_file;
        job.setOutputFormat(QPrinter::PdfFormat);
        job.setOutputFileName(m_file);
    } else {
        m_name = chosen.printerName();
        job.setOutputFormat(QPrinter::NativeFormat);
        job.setPrinterName(m_name);
    }
    // The values are copied, so a caller may change them through printer() without touching the
    // chosen printer.
    job.setResolution(chosen.resolution());
    job.setFullPage(chosen.fullPage());
    job.setPageLayout(chosen.pageLayout());
    job.setCopyCount(chosen.copyCount());
    job.setCollateCopies(chosen.collateCopies());
    job.setColorMode(chosen.colorMode());
    job.setDuplex(chosen.duplex());
    job.setPageOrder(chosen.pageOrder());
    job.setDocName(chosen.docName());
}

PrintJob::~PrintJob() = default;

QString PrintJob::fail(const QString &why)
{
    // An empty name means that no printer was chosen; `why` is not used then, so begin passes an
    // empty text.
    m_error = m_name.isEmpty() ? QStringLiteral("No printer is chosen: choose one on the Printing tab of the settings.")
                               : QStringLiteral("The printer \"%1\" could not start printing: %2.").arg(m_name, why);
    lastPrintError() = m_error;
    return m_error;
}

bool PrintJob::begin(QPainter &painter)
{
    if (m_name.isEmpty()) {
        fail(QString());
        return false;
    }
    QPrinter &job = *m_printer;
    if (m_fileOfItsOwn) {
        const QString folder = PrintFileFolder();
        if (!QDir().mkpath(folder)) {
            fail(QStringLiteral("the folder \"%1\" cannot be made").arg(QDir::toNativeSeparators(folder)));
            return false;
        }
        // Picked at the start of the job, so the stamp is the time of printing and the name is
        // checked for being free just before use.
        m_file = nextPrintFile(folder);
        job.setOutputFileName(m_file);
    }
    if (!m_file.isEmpty()) {
        // Tried first, so that the user learns why a file cannot be written.
        QFile probe(m_file);
        // Append opens the file without emptying it, so an earlier printout survives if the job
        // fails to start. A file that only this probe made is removed again.
        const bool existed = probe.exists();
        if (!probe.open(QIODevice::WriteOnly | QIODevice::Append)) {
            fail(QStringLiteral("the file \"%1\" cannot be written (%2)")
                     .arg(QDir::toNativeSeparators(m_file), probe.errorString()));
            return false;
        }
        probe.close();
        if (!existed)
            probe.remove();
    } else if (QPrinterInfo::printerInfo(m_name).isNull()) {
        fail(QStringLiteral("it is not installed on this computer"));
        return false;
    }
    if (!painter.begin(&job)) {
        fail(m_file.isEmpty()
                 ? QStringLiteral("the printing system did not take the job")
                 : QStringLiteral("the file \"%1\" cannot be written").arg(QDir::toNativeSeparators(m_file)));
        // Removes what a failed start may have left under the job's own name; a file named by the
        // printer's owner is not touched, as it may hold earlier content.
        if (m_fileOfItsOwn)
            QFile::remove(m_file);
        return false;
    }
    // A job that starts wipes the reason of an earlier failure, which would otherwise turn up in a
    // later message.
    lastPrintError().clear();
    return true;
}

bool PrintJob::end(QPainter &painter, bool pagesOk)
{
    // The painter is ended even when a page failed, so it lets go of the printer; a painter that
    // is not active counts as a failure.
    const bool ended = painter.isActive() && painter.end();
    if (ended && pagesOk)
        return true;
    // Set here and not through fail(), whose text speaks of a job that could not start.
    m_error = QStringLiteral("The printer \"%1\" could not finish printing.").arg(m_name);
    lastPrintError() = m_error;
    return false;
}

QString LastPrintError()
{
    return lastPrintError();
}

QString PrintFailureText(const QString &what)
{
    const QString why = LastPrintError();
    // A known reason follows after a blank line; without one the user is asked to check the
    // printer.
    return what + QStringLiteral(" could not be printed.") +
           (why.isEmpty() ? QStringLiteral(" Please check the printer.") : QStringLiteral("\n\n") + why);
}

#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <memory>

class QPainter;
class QPrinter;

// One paper the printer's driver offers: its name, the platform's paper code
// and its size in tenths of a millimetre.
struct s_printer_paper
{
    QString name;
    int code = 0;
    int width = 0;
    int length = 0;
};

// The papers the driver of `printer` offers, in the driver's order. False
// when the printer cannot be opened or gives no paper list.
bool GetPrinterPapers(const QPrinter &printer, QList<s_printer_paper> &papers);

// Tests put their own driver in place of the system's; an empty function
// restores the system's.
void SetPrinterPapersBackend(std::function<bool(const QPrinter &, QList<s_printer_paper> &)> backend);

// The machine's printers as the printer lists offer them, followed by the
// file printer: like the PDF printer every desktop of the other platform
// has, it prints each job to a PDF file of its own, in the folder
// PrintFileFolder(), so that a computer without a printer can still print.
extern const QString PdfFilePrinterName;
QStringList GetPrinterNames();
// Points `printer` at a printer of that list; false when the name is none
// of them (the printer then stays as it was).
bool SelectPrinter(QPrinter &printer, const QString &name);
bool IsPdfFilePrinter(const QPrinter &printer);
// "Velmora Printouts" in the user's documents folder.
QString PrintFileFolder();

// One print job. It runs on a printer object of its own, set up from the
// printer the user chose (name or file, page layout, copies, resolution):
// a job that cannot start or breaks off leaves nothing behind that spoils
// the next one, and the chosen printer is never changed by a job. The file
// printer gives every job the next free file name of its folder.
class PrintJob
{
  public:
    // No chosen printer (null) gives a job that cannot start.
    explicit PrintJob(const QPrinter *chosen);
    ~PrintJob();
    PrintJob(const PrintJob &) = delete;
    PrintJob &operator=(const PrintJob &) = delete;

    QPrinter &printer() { return *m_printer; }
    // Starts the job on `painter`. False when it cannot start; error() (and
    // LastPrintError()) then names the printer and says why.
    bool begin(QPainter &painter);
    // Ends the job; false when the printer could not finish it or a page
    // could not be started (`pagesOk` false).
    bool end(QPainter &painter, bool pagesOk = true);
    QString error() const { return m_error; }

  private:
    QString fail(const QString &why);
    std::unique_ptr<QPrinter> m_printer;
    QString m_name; // the printer as the user knows it
    QString m_file; // the file a file job writes, empty for a printer
    bool m_fileOfItsOwn = false;
    QString m_error;
};

// Why the last print job that failed did not print, in words for the user
// (the printer named); empty after a job that printed.
QString LastPrintError();
// The message a screen shows when `what` ("The race sheet of 12") did not
// print: that, and why.
QString PrintFailureText(const QString &what);

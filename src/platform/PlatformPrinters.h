#pragma once

#include <QList>
#include <QString>
#include <functional>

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
// Called before every print job: the file printer takes the next free file
// name of its folder. False when that folder cannot be made.
bool BeginPrintJob(QPrinter &printer);

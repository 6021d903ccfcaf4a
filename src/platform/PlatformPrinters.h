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

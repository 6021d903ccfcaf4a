#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

class QComboBox;
class QPrinter;

// The application's one printer, which every printout goes to: the printer
// chosen in the settings, its offsets, and the paper switched around one
// print and put back after it. Knows the settings screen only through the
// Printing tab's printer list it is given.
class SettingsPrinters
{
  public:
    // `tabPrinterList` gives the Printing tab's printer list (null while
    // there is none).
    explicit SettingsPrinters(std::function<QComboBox *()> tabPrinterList);
    // Puts the paper back and lets the printer go.
    ~SettingsPrinters();

    QPrinter *Printer() const { return m_printer.get(); }

    // The paper the printer had before the first SetPrinterPaperSize since
    // the last restore: paper code, length and width (tenths of a millimetre).
    bool PaperSizeChanged = false;
    struct s_paper_size
    {
        qint16 size = 0;
        qint16 length = 0;
        qint16 width = 0;
    } SavedPaperSize;
    // Physical left and top offsets of the chosen printer (tenths of a mm).
    qint32 PrinterOffsetX = 0;
    qint32 PrinterOffsetY = 0;

    // Dots per inch, the page width and height and the offsets, the sizes in
    // tenths of a millimetre. The page size is the printer's paper width and
    // length as last set when known (0 for a size given only by its code).
    void GetPrinterPageSize(qint32 &dpiX, qint32 &dpiY, qint32 &width, qint32 &height, qint32 &offsetX,
                            qint32 &offsetY);
    // Paper codes are the platform's (9 = A4, 11 = A5, 256 = user size with
    // the given length and width); 0 for a length or width of a standard size.
    void SetPrinterPaperSize(qint16 paper, qint16 length, qint16 width);
    void RestorePrinterPaperSize();
    // The printable width and height of the printer's page in the units of
    // the grid prints' size events (tenths of a millimetre).
    qint32 GetPrinterPageWidth() const;
    qint32 GetPrinterPageHeight() const;
    // A printer chosen in `sender` (the Printing tab's list when none): the
    // paper put back, the printer taken afresh with its own paper and
    // copies, its offsets read and its name stored as "Default Printer".
    void ComboBoxPrintersChange(QComboBox *sender);
    // Fills `box` with the installed printers, chooses the stored one (the
    // first when it is not there) and makes it the application's printer.
    void FillPrinterList(QComboBox *box);

  private:
    std::unique_ptr<QPrinter> m_printer;
    std::function<QComboBox *()> m_tabPrinterList;
    // The printer's paper settings as last applied (code, length, width).
    s_paper_size m_devicePaper;
    bool m_devicePaperSet = false;
};

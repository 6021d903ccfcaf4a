// The application's printer: the paper switch around one print and the page
// metrics of the chosen printer.
#include "settings/SettingsPrinters.h"

#include "core/Registry.h"
#include "core/THVStringGrid.h"
#include "platform/PlatformPrinters.h"
#include "settings/SettingsPrintingBox.h"

#include <QComboBox>
#include <QLoggingCategory>
#include <QPrinterInfo>

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>

Q_LOGGING_CATEGORY(lcSettingsPrinters, "velmora.settings.printers", QtWarningMsg)

namespace {

// Paper code of a user-defined size.
constexpr qint16 UserPaperCode = 256;

qint16 tenthsOfMm(qreal mm)
{
    return qint16(qBound<qreal>(0, mm * 10.0 + 0.5, 32767));
}

bool samePaper(const SettingsPrinters::s_paper_size &a, const SettingsPrinters::s_paper_size &b)
{
    return a.size == b.size && a.length == b.length && a.width == b.width;
}

} // namespace

SettingsPrinters::SettingsPrinters(std::function<QComboBox *()> tabPrinterList)
    : m_printer(std::make_unique<QPrinter>(QPrinter::HighResolution)), m_tabPrinterList(std::move(tabPrinterList))
{
    // The printer named in the settings when it is still installed; else the
    // system's default printer.
    if (TRegForm && !TRegForm->DefaultPrinter.isEmpty())
        SelectPrinter(*m_printer, TRegForm->DefaultPrinter);
}

SettingsPrinters::~SettingsPrinters()
{
    RestorePrinterPaperSize();
}

void SettingsPrinters::GetPrinterPageSize(qint32 &dpiX, qint32 &dpiY, qint32 &width, qint32 &height, qint32 &offsetX,
                                          qint32 &offsetY)
{
    dpiX = dpiY = width = height = 0;
    offsetX = PrinterOffsetX;
    offsetY = PrinterOffsetY;
    if (!m_printer)
        return;
    dpiX = m_printer->logicalDpiX();
    dpiY = m_printer->logicalDpiY();
    const QRect full = m_printer->pageLayout().fullRectPixels(m_printer->resolution());
    if (dpiX > 0)
        width = qint32((full.width() * 254.0 + 0.5) / dpiX);
    if (dpiY > 0)
        height = qint32((full.height() * 254.0 + 0.5) / dpiY);
    // Paper settings that were set explicitly win, whatever their values: a
    // size given by its code alone has no length or width.
    if (m_devicePaperSet) {
        width = m_devicePaper.width;
        height = m_devicePaper.length;
    }
}

void SettingsPrinters::SetPrinterPaperSize(qint16 paper, qint16 length, qint16 width)
{
    if (!m_printer)
        return;
    s_paper_size current = m_devicePaper;
    if (!m_devicePaperSet) {
        // The driver's paper as the printer has it now.
        const QPageSize page = m_printer->pageLayout().pageSize();
        const QSizeF mm = page.size(QPageSize::Millimeter);
        current.size = qint16(page.windowsId());
        current.width = tenthsOfMm(mm.width());
        current.length = tenthsOfMm(mm.height());
    }
    if (!PaperSizeChanged)
        SavedPaperSize = current;
    const s_paper_size wanted{paper, length, width};
    if (!samePaper(wanted, SavedPaperSize))
        PaperSizeChanged = true;

    QPageSize page;
    if (length > 0 && width > 0 && (paper == UserPaperCode || QPageSize::id(paper) == QPageSize::Custom))
        page = QPageSize(QSizeF(width / 10.0, length / 10.0), QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    else if (QPageSize::id(paper) != QPageSize::Custom)
        page = QPageSize(QPageSize::id(paper));
    else if (length > 0 && width > 0)
        page = QPageSize(QSizeF(width / 10.0, length / 10.0), QPageSize::Millimeter);
    // A code this printer does not know leaves its paper as it is.
    if (page.isValid())
        m_printer->setPageSize(page);
    m_devicePaper = wanted;
    m_devicePaperSet = true;
}

void SettingsPrinters::RestorePrinterPaperSize()
{
    if (PaperSizeChanged)
        SetPrinterPaperSize(SavedPaperSize.size, SavedPaperSize.length, SavedPaperSize.width);
    PaperSizeChanged = false;
}

qint32 SettingsPrinters::GetPrinterPageWidth() const
{
    return qint32(THVStringGrid::PrintablePage(m_printer.get()).width());
}

qint32 SettingsPrinters::GetPrinterPageHeight() const
{
    return qint32(THVStringGrid::PrintablePage(m_printer.get()).height());
}

void SettingsPrinters::ComboBoxPrintersChange(QComboBox *sender)
{
    QComboBox *box = sender ? sender : m_tabPrinterList();
    if (!box || !m_printer)
        return;
    RestorePrinterPaperSize();
    const QString name = box->currentText();
    if (!SelectPrinter(*m_printer, name)) {
        // The printer stays as it was.
        qCWarning(lcSettingsPrinters).noquote() << "printer not available:" << name;
        return;
    }
    // Taken afresh: the printer's own paper and a single copy, whatever an
    // earlier print changed.
    m_devicePaperSet = false;
    m_printer->setCopyCount(1);
    const QPrinterInfo info(*m_printer);
    m_printer->setPageSize(info.isNull() ? QPageSize(QPageSize::A4) : info.defaultPageSize());
    QPageLayout layout = m_printer->pageLayout();
    layout.setUnits(QPageLayout::Millimeter);
    PrinterOffsetX = qint32(layout.minimumMargins().left() * 10.0);
    PrinterOffsetY = qint32(layout.minimumMargins().top() * 10.0);
    if (TRegForm)
        TRegForm->SetDefaultPrinter(name);
    qCInfo(lcSettingsPrinters).noquote() << "printer chosen:" << name;
}

void SettingsPrinters::FillPrinterList(QComboBox *box)
{
    if (!box)
        return;
    SettingsPrintingBox::FillPrinterList(box, TRegForm ? TRegForm->DefaultPrinter : QString());
    ComboBoxPrintersChange(nullptr);
}

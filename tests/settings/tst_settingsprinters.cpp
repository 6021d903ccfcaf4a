// The printer of the Printing tab and the printer helpers the printing
// screens call: choosing a printer (stored, taken afresh), the paper switch
// around one print and its restoration, the A5 XC settings group, copies
// and margins.

#include "TestSupport.h"

#include "core/Regedit.h"
#include "core/Registry.h"
#include "platform/PlatformPrinters.h"
#include "settings/SettingsPrintingBox.h"
#include "settings/SettingsPrinters.h"
#include "settings/vlmSettings.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPageSize>
#include <QPrinter>

class TestSettingsPrinters : public QObject
{
    Q_OBJECT

    TvlmSettingsForm *form = nullptr;

    QPageSize::PageSizeId paper() const { return form->SettingsPrinter->pageLayout().pageSize().id(); }

    void choose(QComboBox *box, const QString &text)
    {
        const int item = box->findText(text);
        QVERIFY2(item >= 0, qPrintable(text));
        box->setCurrentIndex(item);
        emit box->activated(item);
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm;
        form = vlmSettingsForm = new TvlmSettingsForm;
        form->show();
        form->SelectTabByName(TvlmSettingsForm::TabPrinting);
    }

    void cleanupTestCase()
    {
        delete form;
        vlmSettingsForm = nullptr;
        delete TRegForm;
        TRegForm = nullptr;
    }

    // On a fresh install, or when the stored printer has gone, the list
    // chooses the first printer and the application's printer is that one,
    // without the user touching the list.
    void printerChosenWithoutTheUser_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("chosen");
        const QString first = GetPrinterNames().first();
        QTest::newRow("nothing stored") << QString() << first;
        QTest::newRow("stored printer gone") << "Gone Printer" << first;
        QTest::newRow("file printer stored") << PdfFilePrinterName << PdfFilePrinterName;
    }
    void printerChosenWithoutTheUser()
    {
        QFETCH(QString, stored);
        QFETCH(QString, chosen);
        TRegForm->SetDefaultPrinter(stored);
        form->close();
        form->show();
        QCOMPARE(form->BoxPrinting->ComboBoxPrinters->currentText(), chosen);
        QCOMPARE(TRegForm->DefaultPrinter, chosen);
        QCOMPARE(IsPdfFilePrinter(*form->SettingsPrinter), chosen == PdfFilePrinterName);
    }

    // The file printer is offered where the machine has no printer, and a
    // choice is stored and taken by the application's printer.
    void chosenPrinterIsStoredAndUsed()
    {
        QComboBox *box = form->BoxPrinting->ComboBoxPrinters;
        QVERIFY(box->findText(PdfFilePrinterName) >= 0);
        choose(box, PdfFilePrinterName);
        QVERIFY(IsPdfFilePrinter(*form->SettingsPrinter));
        QCOMPARE(TRegForm->DefaultPrinter, PdfFilePrinterName);
        QString stored;
        QVERIFY(RegistryReadString(QStringLiteral("Default Printer"), stored));
        QCOMPARE(stored, PdfFilePrinterName);
        QCOMPARE(paper(), QPageSize::A4);
        // Shown again, the list has it chosen.
        form->close();
        form->show();
        QCOMPARE(form->BoxPrinting->ComboBoxPrinters->currentText(), PdfFilePrinterName);
    }

    // Two switches before one restoration: the paper from before the first
    // comes back; a switch to the paper the printer has changes nothing.
    void paperSwitchAndRestore()
    {
        choose(form->BoxPrinting->ComboBoxPrinters, PdfFilePrinterName);
        form->SetPrinterPaperSize(11, 0, 0);
        QCOMPARE(paper(), QPageSize::A5);
        QVERIFY(form->Printers->PaperSizeChanged);
        form->SetPrinterPaperSize(256, 1000, 1000);
        form->RestorePrinterPaperSize();
        QCOMPARE(paper(), QPageSize::A4);
        QVERIFY(!form->Printers->PaperSizeChanged);

        form->SetPrinterPaperSize(9, 2970, 2100);
        QVERIFY(!form->Printers->PaperSizeChanged);
        form->RestorePrinterPaperSize();
        QCOMPARE(paper(), QPageSize::A4);
    }

    // Choosing the printer again drops a paper change and a copy count.
    void choosingAgainStartsAfresh()
    {
        choose(form->BoxPrinting->ComboBoxPrinters, PdfFilePrinterName);
        form->SetPrinterPaperSize(11, 0, 0);
        form->SettingsPrinter->setCopyCount(3);
        choose(form->BoxPrinting->ComboBoxPrinters, PdfFilePrinterName);
        QCOMPARE(paper(), QPageSize::A4);
        QVERIFY(!form->Printers->PaperSizeChanged);
        QCOMPARE(form->SettingsPrinter->copyCount(), 1);
    }

    void printablePageInPrintUnits()
    {
        choose(form->BoxPrinting->ComboBoxPrinters, PdfFilePrinterName);
        // A4 less the page's own margins, in tenths of a millimetre.
        QVERIFY2(form->GetPrinterPageWidth() > 1800 && form->GetPrinterPageWidth() <= 2100,
                 qPrintable(QString::number(form->GetPrinterPageWidth())));
        QVERIFY(form->GetPrinterPageHeight() > 2700 && form->GetPrinterPageHeight() <= 2970);
    }

    void templateShowsItsSettings_data()
    {
        QTest::addColumn<QString>("templ");
        QTest::addColumn<bool>("shown");
        QTest::newRow("A5 XC") << "A5 XC" << true;
        QTest::newRow("Star Ribbon") << "Star Ribbon" << false;
    }
    void templateShowsItsSettings()
    {
        QFETCH(QString, templ);
        QFETCH(bool, shown);
        choose(form->BoxPrinting->ComboBoxTicketTemplate, templ);
        QCOMPARE(TRegForm->LaneSummaryTemplate, templ);
        QCOMPARE(form->BoxPrinting->GroupBoxSMRSettings->isVisibleTo(form->BoxPrinting), shown);
    }

    void copiesAndMargins()
    {
        choose(form->BoxPrinting->ComboBoxPrintCopies, QStringLiteral("5"));
        QCOMPARE(TRegForm->PrintCopies, 5);
        QLineEdit *left = form->BoxPrinting->EditLeftMargin;
        left->setText(QStringLiteral("12"));
        emit left->textEdited(left->text());
        QCOMPARE(TRegForm->SMRPrintLeftMargin, 12);
        // No digits: 0.
        left->clear();
        emit left->textEdited(left->text());
        QCOMPARE(TRegForm->SMRPrintLeftMargin, 0);
    }
};

VELMORA_TEST_MAIN(TestSettingsPrinters)
#include "tst_settingsprinters.moc"

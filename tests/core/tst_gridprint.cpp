/*
 * Prints small grids to PDF through QPrinter and reads the pages back with pdftotext, so the
 * result is judged by the text that reaches the paper. The print() helper makes the PDF and
 * returns its path, run() turns it into text, and the tests search that text; both helpers return
 * an empty string on failure. The test of failed jobs calls the grid directly instead, because it
 * needs one QPrinter to live through two jobs.
 */
#include "TestSupport.h"

#include "core/THVStringGrid.h"
#include "platform/PlatformPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

// The grid's own printing read back from a PDF: texts at their point sizes
// when the print is scaled from screen pixels, title rows on every page and
// the page numbers; a job that cannot start does not spoil the next one.
class TestGridPrint : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    static QString run(const QStringList &args)
    {
        QProcess p;
        p.start(QStringLiteral("pdftotext"), args);
        // A program that does not start, runs longer than 20 seconds or exits with an error gives
        // an empty string, which then fails the caller's search for its text.
        if (!p.waitForFinished(20000) || p.exitCode() != 0)
            return QString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    QString print(THVStringGrid &grid, const TGridPrintSettings &settings)
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        // The name is the same for each call, so a test must read its PDF before it prints again.
        const QString pdf = dir.filePath(QStringLiteral("grid.pdf"));
        printer.setOutputFileName(pdf);
        if (!grid.Print(&printer, settings, {}))
            return QString();
        return pdf;
    }

  private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips all tests of the class; each of them needs the tool to
        // read its PDF back.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext missing (scripts/setup installs poppler-utils)");
    }

    // A 9-point text stays about 9 points high on paper.
    void scaledPrintKeepsPointSizes()
    {
        THVStringGrid grid;
        grid.SetColCount(2);
        grid.SetRowCount(2);
        grid.SetColWidths(0, 200);
        grid.SetColWidths(1, 200);
        // Starts from the grid's own font so that only the size differs, and is set on the cells
        // themselves so that the test does not depend on a default size.
        QFont nine = grid.font();
        nine.setPointSize(9);
        grid.SetCells(0, 0, QStringLiteral("Alpha"));
        grid.SetCellFont(0, 0, nine);
        grid.SetCells(1, 1, QStringLiteral("Omega"));
        grid.SetCellFont(1, 1, nine);
        TGridPrintSettings settings;
        settings.FitToPage = fpShrink;
        const QString pdf = print(grid, settings);
        QVERIFY(!pdf.isEmpty());
        // With -bbox the tool writes each word with the corners of its box in points; the final
        // "-" sends the result to standard output.
        const QString boxes = run({QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        const QRegularExpression word(
            QStringLiteral("yMin=\"(-?[0-9.]+)\" xMax=\"-?[0-9.]+\" yMax=\"(-?[0-9.]+)\">(Alpha|Omega)<"));
        int found = 0;
        for (auto it = word.globalMatch(boxes); it.hasNext();) {
            const auto m = it.next();
            // y grows down the page, so yMin 72 and yMax 82 make a word 10 points high. The limits
            // are wide because the box follows the font's ascent and descent and need not be
            // exactly 9.
            const double height = m.captured(2).toDouble() - m.captured(1).toDouble();
            QVERIFY2(height > 5 && height < 16, qPrintable(QStringLiteral("%1 is %2 points high")
                                                               .arg(m.captured(3))
                                                               .arg(height)));
            ++found;
        }
        // Without this count a PDF that lacks the words would pass, as the loop would have nothing
        // to check.
        QVERIFY2(found == 2, qPrintable(boxes));
    }

    // A long grid: its title row heads every page, each page numbered.
    void titleRowsAndPageNumbersOnEveryPage()
    {
        THVStringGrid grid;
        grid.SetColCount(1);
        grid.SetRowCount(121);
        grid.FixedRows = 1;
        grid.SetColWidths(0, 300);
        grid.SetCells(0, 0, QStringLiteral("Heading"));
        for (int r = 1; r < grid.RowCount(); ++r)
            grid.SetCells(0, r, QStringLiteral("row %1").arg(r));
        // The hooks overwrite the size passed by reference. At 60 a row, the 121 rows add up to
        // 7260 in the hook's unit, which must spread over three pages or more.
        grid.OnPrintSetColumnWidth = [](int, int &w) { w = 800; };
        grid.OnPrintSetRowHeight = [](int, int &h) { h = 60; };
        TGridPrintSettings settings;
        settings.RepeatFixedRows = true;
        settings.PageNumbers = true;
        const QString pdf = print(grid, settings);
        QVERIFY(!pdf.isEmpty());
        // pdftotext ends each page with a form feed, so splitting there gives one string per page;
        // the empty piece after the last one is dropped.
        const QStringList pages = run({QStringLiteral("-layout"), pdf, QStringLiteral("-")}).split(QLatin1Char('\f'),
                                                                                                  Qt::SkipEmptyParts);
        QVERIFY2(pages.size() >= 3, qPrintable(QString::number(pages.size())));
        for (int p = 0; p < pages.size(); ++p) {
            // A blank page is passed over here but still counts in pages.size(), so the count of
            // headings at the end would not match it.
            if (pages.at(p).trimmed().isEmpty())
                continue;
            QVERIFY2(pages.at(p).contains(QStringLiteral("Heading")), qPrintable(pages.at(p)));
            // The page number must be the last text on its page: index 0 ends with "1".
            QVERIFY2(pages.at(p).trimmed().endsWith(QString::number(p + 1)), qPrintable(pages.at(p)));
        }
        // Every row printed once.
        const QString all = pages.join(QString());
        // The last row is searched for because no other row's text contains "row 120", whereas
        // "row 12" would also be found inside it.
        QCOMPARE(all.count(QStringLiteral("row 120")), 1);
        QCOMPARE(all.count(QStringLiteral("Heading")), int(pages.size()));
    }

    // A job that cannot start fails, says which printer and why, and the
    // same printer prints the next job once its target can be written again.
    void failedJobDoesNotSpoilTheNext_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("told");
        QTest::newRow("no file chosen") << "nothing"
                                        << "No printer is chosen";
        // /proc is the kernel's own file system, where no folder or file can be created, so the
        // job fails even for a privileged user.
        QTest::newRow("own file cannot be written")
            << "own file"
            << "The printer \"/proc/velmora/grid.pdf\" could not start printing: the file";
        QTest::newRow("file printer's folder leads nowhere")
            << "file printer"
            << "The printer \"" + PdfFilePrinterName + "\" could not start printing: the file";
    }
    void failedJobDoesNotSpoilTheNext()
    {
        QFETCH(QString, kind);
        QFETCH(QString, told);
        THVStringGrid grid;
        grid.SetColCount(1);
        grid.SetRowCount(1);
        grid.SetColWidths(0, 200);
        grid.SetCells(0, 0, QStringLiteral("Alpha"));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        // Named after the row, so no row can find a PDF made by another.
        const QString good = dir.filePath(kind + QStringLiteral(".pdf"));
        const QString folder = PrintFileFolder();
        if (kind == QLatin1String("own file")) {
            printer.setOutputFileName(QStringLiteral("/proc/velmora/grid.pdf"));
        } else if (kind == QLatin1String("file printer")) {
            QVERIFY(SelectPrinter(printer, PdfFilePrinterName));
            // The parent must exist before the link can be made in it. Pointing the printer's
            // folder at /proc makes every file in it impossible to write.
            QVERIFY(QDir().mkpath(QFileInfo(folder).path()));
            QVERIFY(QFile::link(QStringLiteral("/proc"), folder));
        }
        QVERIFY(!grid.Print(&printer, TGridPrintSettings(), {}));
        QVERIFY2(LastPrintError().startsWith(told), qPrintable(LastPrintError()));
        QVERIFY(kind == QLatin1String("nothing") || LastPrintError().contains(QStringLiteral("cannot be written")));

        QString pdf = good;
        if (kind == QLatin1String("file printer")) {
            // This removes the link and leaves its target alone. Nothing stands at the folder's
            // path now, so the next print has to make the folder itself.
            QVERIFY(QFile::remove(folder));
            QVERIFY(grid.Print(&printer, TGridPrintSettings(), {}));
            // The file printer picks the file name, so the test takes the single PDF it finds.
            const QStringList made = QDir(folder).entryList({QStringLiteral("*.pdf")}, QDir::Files);
            QCOMPARE(made.size(), 1);
            pdf = folder + QLatin1Char('/') + made.first();
        } else {
            // The same printer object is used again with nothing but its file name changed.
            printer.setOutputFileName(good);
            QVERIFY(grid.Print(&printer, TGridPrintSettings(), {}));
        }
        QVERIFY(run({pdf, QStringLiteral("-")}).contains(QStringLiteral("Alpha")));
        // A job that succeeds also clears the error text of the one before.
        QCOMPARE(LastPrintError(), QString());
    }
};

VELMORA_TEST_MAIN(TestGridPrint)
#include "tst_gridprint.moc"

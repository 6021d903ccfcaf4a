/*
 * Checks that SpreadsheetIO turns CSV bytes and xlsx files into Rows, a list of rows of text
 * cells, and back without changing a cell. Most cases are round trips: rows are written, read
 * again and compared. Workbooks that its own writer would not produce come from a fixture file or
 * from writeWorkbook, which packs a given sheet body with QuaZip. Input that has to be refused
 * must make the reader return false and set an error text, and a refused workbook must also leave
 * the rows empty.
 */
#include "TestSupport.h"

#include "core/SpreadsheetIO.h"

#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>
#include <thread>
#include <vector>

using SpreadsheetIO::Rows;

namespace {
// The path starts from VELMORA_SOURCE_DIR; with that variable unset it would begin at "/tests" and
// the fixture would not be found there.
QString fixture(const QString &name)
{
    return qEnvironmentVariable("VELMORA_SOURCE_DIR") + QStringLiteral("/tests/members/data/") + name;
}

// A workbook of one sheet whose body is `sheetData`, written in `chunks`
// pieces (so a large body costs no large buffer here).
bool writeWorkbook(const QString &path, const QByteArray &sheetData, int chunks = 1)
{
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdCreate))
        return false;
    // Writes one zip entry made of `bytes` repeated `times` times. The entry is closed before its
    // error is read, because closing finishes it, and because the archive can have one entry open
    // for writing at a time.
    const auto add = [&zip](const QString &name, const QByteArray &bytes, int times) {
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, QuaZipNewInfo(name)))
            return false;
        for (int i = 0; i < times; ++i)
            if (file.write(bytes) != bytes.size())
                return false;
        file.close();
        return file.getZipError() == UNZ_OK;
    };
    // The sheet is named through rId1, but no relationships part is written. The case that must be
    // readable therefore also needs the reader to find sheet1.xml without one.
    const QByteArray workbook = "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
                                "<sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
    const bool ok = add(QStringLiteral("xl/workbook.xml"), workbook, 1) &&
                    add(QStringLiteral("xl/worksheets/sheet1.xml"), sheetData, chunks);
    // Closing writes the zip's central directory, so the archive's error is checked after it and
    // not before.
    zip.close();
    return ok && zip.getZipError() == UNZ_OK;
}
} // namespace

class TestSpreadsheetIO : public QObject
{
    Q_OBJECT
  private slots:
    void parseCsv_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<Rows>("rows");
        QTest::addColumn<bool>("utf8");
        // Plain ASCII bytes are the same in both encodings; such a file must be reported as ANSI,
        // hence false in the last column.
        QTest::newRow("plain") << QByteArray("a,b\r\nc,d\r\n") << Rows{{"a", "b"}, {"c", "d"}} << false;
        QTest::newRow("line feeds only, no last line end")
            << QByteArray("a,b\nc,d") << Rows{{"a", "b"}, {"c", "d"}} << false;
        // Two commas make three fields, so the last one is kept as an empty string and not
        // dropped.
        QTest::newRow("trailing comma gives an empty last field")
            << QByteArray("RFID,Race No,\r\n") << Rows{{"RFID", "Race No", ""}} << false;
        QTest::newRow("quoted comma and quotes") << QByteArray("\"Riverside, North\",\"say \"\"hi\"\"\",x\r\n")
                                                 << Rows{{"Riverside, North", "say \"hi\"", "x"}} << false;
        QTest::newRow("line break inside quotes")
            << QByteArray("\"two\r\nlines\",b\r\n") << Rows{{"two\r\nlines", "b"}} << false;
        // A blank CSV line is a row with one empty field, unlike an empty workbook row, which
        // reads back with no fields.
        QTest::newRow("empty line is a row") << QByteArray("a\r\n\r\nb\r\n") << Rows{{"a"}, {""}, {"b"}} << false;
        // In windows-1252, 0xEB is ë and 0x80 is €. As 0xEB followed by a comma is not valid
        // UTF-8, the bytes can be told apart from it.
        QTest::newRow("ansi") << QByteArray("Zo\xeb,\x80\r\n")
                              << Rows{{QString::fromUtf8("Zoë"), QString::fromUtf8("€")}} << false;
        QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBFRFID,Zo\xc3\xab\r\n")
                                         << Rows{{"RFID", QString::fromUtf8("Zoë")}} << true;
        // C3 AB is valid UTF-8 for ë, and that has to be enough without a mark; read as ANSI, the
        // same two bytes would give "Ã«".
        QTest::newRow("utf-8 without mark") << QByteArray("Zo\xc3\xab\r\n") << Rows{{QString::fromUtf8("Zoë")}} << true;
    }
    void parseCsv()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(Rows, rows);
        QFETCH(bool, utf8);
        Rows read;
        QString error;
        SpreadsheetIO::TextEncoding encoding = SpreadsheetIO::TextEncoding::Ansi;
        QVERIFY2(SpreadsheetIO::parseCsv(bytes, read, error, &encoding), qPrintable(error));
        QCOMPARE(read, rows);
        QCOMPARE(encoding == SpreadsheetIO::TextEncoding::Utf8, utf8);
    }

    void binaryIsNotCsv()
    {
        Rows read;
        QString error;
        // The length is given because the bytes contain NULs; without it the array would end after
        // the first four.
        QVERIFY(!SpreadsheetIO::parseCsv(QByteArray("PK\x03\x04\0\0\x14", 7), read, error));
        QVERIFY(!error.isEmpty());
    }

    void formatCsvQuotesOnlyWhereNeeded()
    {
        const Rows rows{{"a,b", "say \"hi\"", "x", ""}, {"line\nbreak", QString::fromUtf8("é")}};
        // With no encoding named, the output is ANSI, so é is the single byte E9. Rows end in CR
        // LF, while the line feed inside a cell stays as it is and only makes that cell quoted.
        QCOMPARE(SpreadsheetIO::formatCsv(rows),
                 QByteArray("\"a,b\",\"say \"\"hi\"\"\",x,\r\n\"line\nbreak\",\xe9\r\n"));
        Rows back;
        QString error;
        QVERIFY(
            SpreadsheetIO::parseCsv(SpreadsheetIO::formatCsv(rows, SpreadsheetIO::TextEncoding::Utf8), back, error));
        QCOMPARE(back, rows);
    }

    // What is written reads back as the same cells: ANSI stays ANSI where the
    // reader takes it so, anything else goes as UTF-8 with its mark.
    void csvWritesWhatItReadsBack_data()
    {
        QTest::addColumn<QString>("cell");
        QTest::addColumn<bool>("ansi");
        QTest::newRow("plain") << QStringLiteral("Elise") << true;
        QTest::newRow("ansi accent") << QString::fromUtf8("Élise Zoë") << true;
        // In windows-1252 "Ã©" is C3 A9, which is also UTF-8 for é. Written as ANSI the cell would
        // come back as "élise", so the writer has to change to UTF-8 although each character has
        // an ANSI byte.
        QTest::newRow("ansi that reads as utf-8") << QString::fromUtf8("Ã©lise") << false;
        // These three characters are EF BB BF in windows-1252. At the start of an ANSI file they
        // would be taken for the mark, and the cell would come back as "x".
        QTest::newRow("starts like a byte-order mark") << QString::fromUtf8("ï»¿x") << false;
        // The file then begins with two marks, its own and the one in the cell; the reader must
        // remove just the first.
        QTest::newRow("byte-order mark character") << QStringLiteral("\ufeff\x11") << false;
        QTest::newRow("not in windows-1252") << QString::fromUtf8("Łódź") << false;
    }
    void csvWritesWhatItReadsBack()
    {
        QFETCH(QString, cell);
        QFETCH(bool, ansi);
        // The cell stands first in the file, where it could be mistaken for a mark, and again at
        // the very end.
        const Rows rows{{cell, "b"}, {"c", cell}};
        const QByteArray bytes = SpreadsheetIO::formatCsv(rows, SpreadsheetIO::TextEncoding::Ansi);
        // ANSI was asked for, so a mark at the start shows that the writer went over to UTF-8.
        QCOMPARE(!bytes.startsWith("\xEF\xBB\xBF"), ansi);
        Rows back;
        QString error;
        QVERIFY(SpreadsheetIO::parseCsv(bytes, back, error));
        QCOMPARE(back, rows);
        QVERIFY(
            SpreadsheetIO::parseCsv(SpreadsheetIO::formatCsv(rows, SpreadsheetIO::TextEncoding::Utf8), back, error));
        QCOMPARE(back, rows);
    }

    void csvFileRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("members.csv"));
        const Rows rows{{"RFID", "Race No"}, {"E200", "0042"}, {"", "7"}};
        QString error;
        QVERIFY2(SpreadsheetIO::writeCsv(path, rows, error), qPrintable(error));
        Rows back;
        QVERIFY2(SpreadsheetIO::readCsv(path, back, error), qPrintable(error));
        QCOMPARE(back, rows);
        // Nothing is left beside the file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"members.csv"});
    }

    void workbookRoundTrip()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("book.xlsx"));
        // Cells that a spreadsheet could easily change: "0042" must keep its zeros, "=1+2" must
        // stay text and not become a formula, and the empty row and the three blanks before "far
        // right" must hold their places.
        const Rows rows{{"RFID", "Race No", "First Name"},
                        {"E200ABCD", "0042", QString::fromUtf8("Zoë")},
                        {"", "=1+2", "two\nlines"},
                        {},
                        {"", "", "", "far right"}};
        QString error;
        QVERIFY2(SpreadsheetIO::writeXlsx(path, rows, error, QStringLiteral("Members")), qPrintable(error));
        Rows back;
        QVERIFY2(SpreadsheetIO::readXlsx(path, back, error), qPrintable(error));
        QCOMPARE(back.size(), rows.size());
        QCOMPARE(back.at(0), rows.at(0));
        QCOMPARE(back.at(1), rows.at(1));
        QCOMPARE(back.at(2), rows.at(2));
        QVERIFY(back.at(3).isEmpty());
        QCOMPARE(back.at(4), rows.at(4));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"book.xlsx"});
    }

    // Workbooks written from other threads, several at once, and from this
    // one before and after them: each reads back whole.
    void workbooksFromAnyThread()
    {
        QTemporaryDir dir;
        // The rows depend on the book number alone, so the expected content can be made again when
        // reading. The number is in the first cell of each row, which shows rows that ended up in
        // another book.
        const auto rowsOf = [](int book) {
            Rows rows;
            for (int r = 0; r < 300; ++r)
                rows.append({QString::number(book), QStringLiteral("%1.5").arg(r), QString::fromUtf8("Zoë %1").arg(r)});
            return rows;
        };
        const auto pathOf = [&dir](int book) { return dir.filePath(QStringLiteral("book-%1.xlsx").arg(book)); };
        constexpr int threads = 4;
        // Six places: 0 for the book written before the threads, 1 to 4 for the threads, 5 for the
        // one after. Each thread writes just its own elements, so no lock is needed; a
        // std::vector<bool> would not allow this, as it packs its values into shared bytes.
        std::array<bool, threads + 2> written{};
        std::array<QString, threads + 2> errors;
        written[0] = SpreadsheetIO::writeXlsx(pathOf(0), rowsOf(0), errors[0]);
        std::vector<std::thread> writers;
        // `book` is captured by value because the loop goes on changing it; the rest is captured
        // by reference and outlives the threads, which are joined below.
        for (int book = 1; book <= threads; ++book)
            writers.emplace_back(
                [&, book] { written[book] = SpreadsheetIO::writeXlsx(pathOf(book), rowsOf(book), errors[book]); });
        for (std::thread &writer : writers)
            writer.join();
        written[threads + 1] = SpreadsheetIO::writeXlsx(pathOf(threads + 1), rowsOf(threads + 1), errors[threads + 1]);
        // Results are checked after the joins: a failing QVERIFY2 returns from the function, and
        // destroying a thread that was not joined ends the program.
        for (int book = 0; book <= threads + 1; ++book) {
            QVERIFY2(written[book], qPrintable(errors[book]));
            Rows back;
            QString error;
            QVERIFY2(SpreadsheetIO::readXlsx(pathOf(book), back, error), qPrintable(error));
            QCOMPARE(back, rowsOf(book));
        }
    }

    // A workbook made by another tool: relationships, shared and inline
    // strings, rich text, numbers, a date style and cells without references.
    void foreignWorkbook()
    {
        Rows rows;
        QString error;
        QVERIFY2(SpreadsheetIO::readXlsx(fixture(QStringLiteral("members_fixture.xlsx")), rows, error),
                 qPrintable(error));
        QCOMPARE(rows.size(), 7);
        QCOMPARE(rows.at(0).value(0), QStringLiteral("Race No"));
        QCOMPARE(rows.at(0).value(12), QStringLiteral("Tag No"));
        QCOMPARE(rows.at(1).value(0), QStringLiteral("42"));
        QCOMPARE(rows.at(1).value(7), QStringLiteral("Riverside, North"));
        QCOMPARE(rows.at(1).value(11), QStringLiteral("01/02/2010"));
        QCOMPARE(rows.at(2).value(1), QString::fromUtf8("Zoë"));
        // value() gives an empty string past the end of a row, so this holds for a blank cell and
        // for a row that stops earlier.
        QCOMPARE(rows.at(2).value(3), QString());
        QCOMPARE(rows.at(2).value(5), QStringLiteral("14"));
        QCOMPARE(rows.at(2).value(11), QStringLiteral("01/02/2010"));
        QCOMPARE(rows.at(4).value(0), QStringLiteral("0101"));
        // The empty row is kept, which is why "Gap" is found in row 6 and not in row 5.
        QVERIFY(rows.at(5).isEmpty());
        QCOMPARE(rows.at(6).value(2), QStringLiteral("Gap"));
    }

    // Small damaged workbooks that would unpack to far more than any member
    // list are refused, not read until memory runs out.
    void oversizedWorkbookIsRefused_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<int>("chunks");
        QTest::addColumn<bool>("readable");
        // XFD is column 16384, so filling each row up to its one cell would take 600 times 16384,
        // or 9,830,400 strings, from a small piece of XML.
        QByteArray wide = "<worksheet><sheetData>";
        for (int r = 1; r <= 600; ++r)
            wide += QStringLiteral("<row r=\"%1\"><c r=\"XFD%1\" t=\"inlineStr\"><is><t>x</t></is></c></row>")
                        .arg(r)
                        .toLatin1();
        wide += "</sheetData></worksheet>";
        QTest::newRow("one cell per row in the last column") << wide << 1 << false;
        // One MiB of spaces written 65 times unpacks to 68,157,440 bytes but compresses to very
        // little.
        QTest::newRow("entry unpacks past the bound") << QByteArray(1024 * 1024, ' ') << 65 << false;
        // Ordinary gaps must still be read: B1 and C1 become empty strings, the absent row 2 an
        // empty row, and row 3 starts with an empty string before 42, with nothing added after it.
        QByteArray sparse = "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>RFID</t></is></c>"
                            "<c r=\"D1\" t=\"inlineStr\"><is><t>Club</t></is></c></row>"
                            "<row r=\"3\"><c r=\"B3\"><v>42</v></c></row></sheetData></worksheet>";
        QTest::newRow("sparse cells of a normal sheet") << sparse << 1 << true;
    }
    void oversizedWorkbookIsRefused()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(int, chunks);
        QFETCH(bool, readable);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("members.xlsx"));
        // Checked by itself, since a file that could not be built would otherwise look like a
        // refusal by the reader.
        QVERIFY(writeWorkbook(path, sheet, chunks));
        Rows rows;
        QString error;
        QCOMPARE(SpreadsheetIO::readXlsx(path, rows, error), readable);
        if (readable) {
            QCOMPARE(rows, (Rows{{"RFID", "", "", "Club"}, {}, {"", "42"}}));
        } else {
            QVERIFY(!error.isEmpty());
            QVERIFY(rows.isEmpty());
        }
    }

    void notAWorkbook_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("csv text") << QByteArray("RFID,Race No\r\n");
        QTest::newRow("empty") << QByteArray();
        // The first four bytes are a correct zip signature with no archive behind them, so looking
        // at the signature alone would not be enough to refuse it.
        QTest::newRow("zip header only") << QByteArray("PK\x03\x04garbage");
    }
    void notAWorkbook()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("members.xlsx"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        // QFile buffers what is written, so the file is closed before the reader opens it.
        f.close();
        Rows rows;
        QString error;
        QVERIFY(!SpreadsheetIO::readXlsx(path, rows, error));
        QVERIFY(!error.isEmpty());
        QVERIFY(rows.isEmpty());
    }
};

VELMORA_TEST_MAIN(TestSpreadsheetIO)
#include "tst_spreadsheetio.moc"

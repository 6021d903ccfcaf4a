#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The spreadsheet layer: the first sheet of a workbook (.xlsx) or a CSV file
// as rows of cell texts, row 0 being the sheet's first row and column 0 its
// first column. Workbooks are read with QuaZip and an XML reader and written
// with libxlsxwriter, on one thread of its own whatever thread asks (the
// caller waits); CSV goes through the file helper. Every write goes to a
// temporary file that replaces the old one only when it is complete.
namespace SpreadsheetIO {

using Rows = QList<QStringList>;

enum class TextEncoding { Ansi, Utf8 };

// Reads the first worksheet. False, with a reason, when the file is not a
// readable workbook.
bool readXlsx(const QString &path, Rows &rows, QString &error);
// Writes the rows as text cells into a new one-sheet workbook.
bool writeXlsx(const QString &path, const Rows &rows, QString &error, const QString &sheetName = QString());

// A workbook of several sheets, with column widths (pixels) and per-cell
// formats. Colours are indexes of the spreadsheet's standard 56-colour
// palette, counted from 1 (0: none).
struct CellFormat
{
    int fill = 0;           // solid fill
    int font = 0;           // font colour
    bool topDashed = false; // dashed top border
};
struct Sheet
{
    QString name;
    Rows rows;
    QList<int> columnWidths;
    // Unset: every cell plain.
    std::function<CellFormat(int row, int column)> format;
};
bool writeXlsxSheets(const QString &path, const QList<Sheet> &sheets, QString &error);

// CSV text: comma-separated, fields with a comma, quote or line break in
// double quotes. ANSI (Windows-1252) unless the bytes are UTF-8.
bool parseCsv(const QByteArray &bytes, Rows &rows, QString &error, TextEncoding *encoding = nullptr);
QByteArray formatCsv(const Rows &rows, TextEncoding encoding = TextEncoding::Ansi);
bool readCsv(const QString &path, Rows &rows, QString &error, TextEncoding *encoding = nullptr);
bool writeCsv(const QString &path, const Rows &rows, QString &error, TextEncoding encoding = TextEncoding::Ansi);

} // namespace SpreadsheetIO

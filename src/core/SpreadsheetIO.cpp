/*
 * Reads and writes tables of texts as .xlsx workbooks and as CSV. A workbook is read part by part
 * through QuaZip: the workbook part and its relationships lead to the first sheet, then shared
 * strings and date styles are loaded, and the sheet's cells are turned into text with their help.
 * Writing goes through libxlsxwriter, loaded at run time and called from one dedicated thread,
 * into a temporary file that is then swapped in for the target. parseCsv and formatCsv share one
 * test for UTF-8, so text written here is read back with the same encoding. Failures return false.
 */
#include "core/SpreadsheetIO.h"

#include "core/Pc_file.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>
#include <QLoggingCategory>
#include <QMap>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <xlsxwriter.h>

#include <cmath>
#include <condition_variable>
#if defined(__GLIBC__)
#include <dlfcn.h>
#endif
#include <deque>
#include <filesystem>
#include <functional>
#include <future>
#include <locale.h>
#include <mutex>
#include <thread>

Q_LOGGING_CATEGORY(lcSpreadsheet, "velmora.spreadsheet", QtWarningMsg)

namespace SpreadsheetIO {

namespace {

// Sheet limits of the workbook format; a reference beyond them is damage.
constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

// Bounds of what a workbook may unpack to, far above any member list: a
// damaged or hostile file is refused instead of exhausting memory.
constexpr qint64 kMaxEntryBytes = 64 * 1024 * 1024;
// Cells without text do not count towards this.
constexpr qint64 kMaxCells = 2000000;
constexpr qint64 kMaxCellSlots = 8000000; // cells and the empty cells before them

// Reads one part of the workbook; false when it is missing, damaged or
// unpacks to more than kMaxEntryBytes (then `tooLarge` is set).
bool readZipEntry(QuaZip &zip, const QString &name, QByteArray &data, bool *tooLarge = nullptr)
{
    // Cleared first because callers reuse one buffer for several parts; on a failed open it is
    // left empty.
    data.clear();
    // Zip entries carry no leading slash, while a path inside the package may.
    QString entry = name;
    if (entry.startsWith(QLatin1Char('/')))
        entry.remove(0, 1);
    if (!zip.setCurrentFile(entry, QuaZip::csInsensitive))
        return false;
    QuaZipFile file(&zip);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The size in the entry's header may lie: count what really comes out.
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1024 * 1024);
        if (chunk.isEmpty())
            break;
        // Checked before the chunk is added, so the buffer stays within the limit and at most one
        // chunk of 1 MB is unpacked beyond it.
        if (data.size() + chunk.size() > kMaxEntryBytes) {
            if (tooLarge)
                *tooLarge = true;
            file.close();
            data.clear();
            return false;
        }
        data += chunk;
    }
    file.close();
    // Closing is what checks the entry's checksum, so the status is asked for only afterwards; a
    // mismatch makes the part count as damaged.
    return file.getZipError() == UNZ_OK;
}

// Text of a string item (<si> or <is>): its <t> parts, phonetic runs left out.
QString readStringItem(QXmlStreamReader &xml)
{
    QString text;
    // The reader must stand on the item's start element. Its name is remembered so that one loop
    // serves both <si> and <is>. Rich text comes in several runs, whose parts are joined:
    // <t>An</t> and <t>na</t> give "Anna".
    const QString end = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            // A phonetic run holds a reading aid in a <t> of its own, which would otherwise be
            // added to the visible text.
            if (xml.name() == QLatin1String("rPh"))
                ++phonetic;
            else if (xml.name() == QLatin1String("t") && phonetic == 0)
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
        } else if (xml.isEndElement()) {
            if (xml.name() == QLatin1String("rPh"))
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return text;
}

// Characters that XML cannot carry are stored as _xHHHH_.
QString decodeEscapes(const QString &text)
{
    // Most texts hold no escape, and this cheap test spares them the pattern search.
    if (!text.contains(QLatin1String("_x")))
        return text;
    static const QRegularExpression re(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // "a_x000D_b" becomes a, a carriage return and b. An underscore that only looks like an
        // escape is itself stored as _x005F_: "_x005F_x0041_" gives "_x0041_", because matches do
        // not overlap and the output is not decoded again.
        out += text.mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += text.mid(last);
    return out;
}

// "BC12" -> column 54 (0-based), row 11 (0-based).
bool parseCellReference(QStringView ref, int &row, int &column)
{
    qsizetype i = 0;
    qint64 col = 0;
    while (i < ref.size() && ref.at(i).isLetter() && ref.at(i).unicode() < 128) {
        // Letters are digits of base 26 that run from 1 to 26: B is 2, then C makes 2 * 26 + 3 =
        // 55, which is column 54 counted from 0.
        col = col * 26 + (ref.at(i).toUpper().unicode() - 'A' + 1);
        // Tested inside the loop, so a long run of letters is refused before the number can
        // overflow.
        if (col > kMaxColumns)
            return false;
        ++i;
    }
    // Both parts are needed: "BC" and "12" alone are refused. The outputs are set only on success.
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const qint64 r = ref.mid(i).toLongLong(&ok);
    if (!ok || r < 1 || r > kMaxRows)
        return false;
    row = int(r - 1);
    column = int(col - 1);
    return true;
}

QString numberText(const QString &raw)
{
    bool ok = false;
    const double value = raw.toDouble(&ok);
    if (!ok)
        return raw;
    // Whole values lose their decimal point, so "12.0" reads "12". Below 1e15 the conversion to a
    // 64-bit integer is exact and the text has no exponent.
    if (std::floor(value) == value && std::fabs(value) < 1e15)
        return QString::number(qint64(value));
    // Fifteen significant digits, as a spreadsheet shows a number.
    return QString::number(value, 'g', 15);
}

// Built-in and custom number formats that show a date.
bool isDateFormat(int id, const QString &code)
{
    // Formats 18 to 21, which lie between these, show only a time and stay numbers.
    if ((id >= 14 && id <= 17) || id == 22)
        return true;
    if (code.isEmpty())
        return false;
    // Quoted text and bracketed parts are dropped before the search, since their letters are no
    // date fields: the d of "[Red]0.00" would otherwise turn a plain number into a date.
    QString plain;
    bool quoted = false;
    int bracket = 0;
    for (const QChar c : code) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char('['))
            ++bracket;
        else if (!quoted && c == QLatin1Char(']'))
            bracket = qMax(0, bracket - 1);
        else if (!quoted && bracket == 0)
            plain += c.toLower();
    }
    // The letter m proves nothing, as it stands for months and for minutes, so only a day or a
    // year makes a date.
    return plain.contains(QLatin1Char('d')) || plain.contains(QLatin1Char('y'));
}

// Style index -> shows a date.
QList<bool> readDateStyles(QuaZip &zip)
{
    QList<bool> styles;
    QByteArray data;
    // Without a styles part the list stays empty, and readXlsx then treats each numeric cell as a
    // plain number.
    if (!readZipEntry(zip, QStringLiteral("xl/styles.xml"), data))
        return styles;
    QHash<int, QString> customFormats;
    QXmlStreamReader xml(data);
    bool inCellXfs = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("numFmt")) {
                // The custom formats stand before the cell styles in this part, so one pass is
                // enough to have them ready for the lookup below.
                customFormats.insert(xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                                     xml.attributes().value(QLatin1String("formatCode")).toString());
            } else if (xml.name() == QLatin1String("cellXfs")) {
                // Other sections hold <xf> elements as well. A cell's style number counts only
                // those inside cellXfs, so adding others would shift the indexes.
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                // One entry is added per <xf>, date or not, as the position in the list is the
                // style number.
                styles.append(isDateFormat(id, customFormats.value(id)));
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
    return styles;
}

QString dateText(const QString &raw)
{
    bool ok = false;
    const double serial = raw.toDouble(&ok);
    // The upper bound is 31 December 9999. A serial below 1 is only a time of day, and it is shown
    // as a number like whatever else falls outside the range.
    if (!ok || serial < 1 || serial > 2958465)
        return numberText(raw);
    // Serial day 1 is 1 January 1900, with the format's phantom 29 February 1900.
    const QDate date = QDate(1899, 12, 30).addDays(qint64(std::floor(serial)) - (serial < 61 ? -1 : 0));
    // The time of day is dropped: 45000 and 45000.5 both give 15/03/2023. Serial 1 is below 61 and
    // gets one more day, 30 December 1899 plus 2, which is 01/01/1900.
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// Path of the first worksheet, from the workbook and its relationships.
QString firstSheetPath(QuaZip &zip, QString &error)
{
    QByteArray workbook;
    if (!readZipEntry(zip, QStringLiteral("xl/workbook.xml"), workbook)) {
        error = QStringLiteral("no workbook part");
        return QString();
    }
    QString relId;
    QXmlStreamReader xml(workbook);
    // Stops at the first sheet that has an id, which is the first in the order of the tabs.
    while (!xml.atEnd() && relId.isEmpty()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("sheet")) {
            for (const QXmlStreamAttribute &a : xml.attributes()) {
                // Compares the name without its namespace prefix, so r:id is found whatever the
                // prefix; the sheetId attribute has another name and does not match.
                if (a.name() == QLatin1String("id"))
                    relId = a.value().toString();
            }
        }
    }
    if (relId.isEmpty()) {
        error = QStringLiteral("the workbook has no sheet");
        return QString();
    }
    QByteArray rels;
    if (readZipEntry(zip, QStringLiteral("xl/_rels/workbook.xml.rels"), rels)) {
        QXmlStreamReader rx(rels);
        while (!rx.atEnd()) {
            rx.readNext();
            if (rx.isStartElement() && rx.name() == QLatin1String("Relationship") &&
                rx.attributes().value(QLatin1String("Id")) == relId) {
                QString target = rx.attributes().value(QLatin1String("Target")).toString();
                // A target with a leading slash counts from the root of the package, others from
                // the xl folder: "worksheets/sheet1.xml" becomes "xl/worksheets/sheet1.xml".
                if (target.startsWith(QLatin1Char('/')))
                    return target.mid(1);
                return QStringLiteral("xl/") + target;
            }
        }
    }
    // The usual name is tried when the relationships do not name the sheet; if it is absent too,
    // the caller's read of the part reports it.
    return QStringLiteral("xl/worksheets/sheet1.xml");
}

// Swaps a finished temporary file in for the target (same folder).
bool replaceFile(const QString &temporary, const QString &target)
{
    std::error_code ec;
    // This rename replaces an existing target, which QFile::rename refuses to do. The error code
    // form reports failure without throwing.
    std::filesystem::rename(std::filesystem::path(temporary.toStdU16String()),
                            std::filesystem::path(target.toStdU16String()), ec);
    if (ec)
        qCWarning(lcSpreadsheet) << "cannot replace" << target << QString::fromStdString(ec.message());
    return !ec;
}

// libxlsxwriter and QuaZip both export the zip functions of minizip under
// the same names, with different meanings. Linked into one program, the
// writer's calls land in QuaZip's copies and crash. So the writer is loaded
// on first use into a link namespace of its own (glibc's dlmopen), where its
// zip calls can only find its own dependencies. Unlike deep binding this
// works under the address and undefined-behaviour sanitizers too.
struct XlsxWriterApi
{
    bool loaded = false;
    QString error;
    // The types come from the library's own header, so a call through these pointers is checked
    // like a direct one. They are null until xlsxWriter() resolves them.
    decltype(&::workbook_new_opt) workbook_new_opt = nullptr;
    decltype(&::workbook_add_worksheet) workbook_add_worksheet = nullptr;
    decltype(&::worksheet_write_string) worksheet_write_string = nullptr;
    decltype(&::workbook_close) workbook_close = nullptr;
    decltype(&::lxw_strerror) lxw_strerror = nullptr;
    decltype(&::workbook_add_format) workbook_add_format = nullptr;
    decltype(&::format_set_pattern) format_set_pattern = nullptr;
    decltype(&::format_set_bg_color) format_set_bg_color = nullptr;
    decltype(&::format_set_font_color) format_set_font_color = nullptr;
    decltype(&::format_set_top) format_set_top = nullptr;
    decltype(&::worksheet_set_column) worksheet_set_column = nullptr;
    // The namespace's own C library's, for the workbook thread's locale.
    locale_t (*uselocale)(locale_t) = nullptr;
};

const XlsxWriterApi &xlsxWriter()
{
    // Runs once, even when several threads arrive together, and the outcome is kept: after a
    // failed load, later writes report the same error without a new attempt.
    static const XlsxWriterApi api = [] {
        XlsxWriterApi a;
#if defined(__GLIBC__)
        void *handle = nullptr;
        for (const char *name : {"libxlsxwriter.so.4", "libxlsxwriter.so"}) {
            handle = ::dlmopen(LM_ID_NEWLM, name, RTLD_NOW | RTLD_LOCAL);
            if (handle)
                break;
        }
        if (!handle) {
            const char *why = ::dlerror();
            a.error = QStringLiteral("the workbook writer is not installed: ") + QString::fromLocal8Bit(why ? why : "");
            return a;
        }
        const auto resolve = [handle](const char *symbol) { return ::dlsym(handle, symbol); };
        // Looked up through the handle, so it is the copy in the new namespace and not the
        // program's own. It is optional and takes no part in the `loaded` test.
        a.uselocale = reinterpret_cast<decltype(a.uselocale)>(resolve("uselocale"));
#else
        // Static because the lookup function below uses it without capturing it, and the resolved
        // pointers need the library to stay loaded.
        static QLibrary library;
        library.setFileNameAndVersion(QStringLiteral("xlsxwriter"), 4);
        if (!library.load()) {
            library.setFileName(QStringLiteral("xlsxwriter"));
            library.load();
        }
        if (!library.isLoaded()) {
            a.error = QStringLiteral("the workbook writer is not installed: ") + library.errorString();
            return a;
        }
        const auto resolve = [](const char *symbol) { return reinterpret_cast<void *>(library.resolve(symbol)); };
#endif
        a.workbook_new_opt = reinterpret_cast<decltype(a.workbook_new_opt)>(resolve("workbook_new_opt"));
        a.workbook_add_worksheet =
            reinterpret_cast<decltype(a.workbook_add_worksheet)>(resolve("workbook_add_worksheet"));
        a.worksheet_write_string =
            reinterpret_cast<decltype(a.worksheet_write_string)>(resolve("worksheet_write_string"));
        a.workbook_close = reinterpret_cast<decltype(a.workbook_close)>(resolve("workbook_close"));
        a.lxw_strerror = reinterpret_cast<decltype(a.lxw_strerror)>(resolve("lxw_strerror"));
        a.workbook_add_format = reinterpret_cast<decltype(a.workbook_add_format)>(resolve("workbook_add_format"));
        a.format_set_pattern = reinterpret_cast<decltype(a.format_set_pattern)>(resolve("format_set_pattern"));
        a.format_set_bg_color = reinterpret_cast<decltype(a.format_set_bg_color)>(resolve("format_set_bg_color"));
        a.format_set_font_color = reinterpret_cast<decltype(a.format_set_font_color)>(resolve("format_set_font_color"));
        a.format_set_top = reinterpret_cast<decltype(a.format_set_top)>(resolve("format_set_top"));
        a.worksheet_set_column = reinterpret_cast<decltype(a.worksheet_set_column)>(resolve("worksheet_set_column"));
        // All or nothing: writers test this one flag and may then call each of these pointers
        // without a check of its own.
        a.loaded = a.workbook_new_opt && a.workbook_add_worksheet && a.worksheet_write_string && a.workbook_close &&
                   a.lxw_strerror && a.workbook_add_format && a.format_set_pattern && a.format_set_bg_color &&
                   a.format_set_font_color && a.format_set_top && a.worksheet_set_column;
        if (!a.loaded)
            a.error = QStringLiteral("the workbook writer lacks a function");
        return a;
    }();
    return api;
}

// The writer's C library, a second copy in its own namespace, sets up its
// per-thread locale only on the program's first thread (a write on any other
// thread crashed formatting a number), and takes no locks, having never seen
// a thread start. So every workbook write runs on this one thread, which sets
// that locale for itself; callers wait for their write.
class WorkbookThread
{
  public:
    static WorkbookThread &instance()
    {
        // The thread starts with the first workbook write and is joined when the program ends.
        static WorkbookThread thread;
        return thread;
    }

    // Waits until the write has finished, so the function may refer to the caller's local
    // variables. An exception thrown by the write comes out of get() here. It must not be called
    // from the workbook thread itself, which would wait for its own queue.
    void run(const std::function<void()> &write)
    {
        std::packaged_task<void()> task(write);
        std::future<void> done = task.get_future();
        {
            const std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(task));
        }
        m_wake.notify_one();
        done.get();
    }

  private:
    WorkbookThread() : m_thread([this] { loop(); }) {}
    ~WorkbookThread()
    {
        {
            // The flag is set under the lock; otherwise the thread could test it just before the
            // change, then go to sleep and miss the wake-up.
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        m_thread.join();
    }

    void loop()
    {
        // Done once before the first task, as the locale belongs to the thread that sets it.
        const XlsxWriterApi &api = xlsxWriter();
        if (api.uselocale)
            api.uselocale(LC_GLOBAL_LOCALE);
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // An empty queue after the wait means a stop was asked for. Writes already queued are
            // finished before the thread ends.
            if (m_queue.empty())
                return;
            std::packaged_task<void()> task = std::move(m_queue.front());
            m_queue.pop_front();
            // The lock is released while the task runs, so other callers can queue their writes
            // meanwhile.
            lock.unlock();
            task();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::packaged_task<void()>> m_queue;
    bool m_stop = false;
    // Declared last on purpose: members are built in this order, and the thread uses the mutex,
    // the queue and the flag from its first moment.
    std::thread m_thread;
};

} // namespace

// Only the first sheet is read. Gaps are filled in: empty rows and cells before a filled one
// appear as empty entries, while those after the last filled one are absent, so rows differ in
// length. `rows` is filled only after the last check and stays empty on failure.
bool readXlsx(const QString &path, Rows &rows, QString &error)
{
    rows.clear();
    QuaZip zip(path);
    if (!zip.open(QuaZip::mdUnzip)) {
        error = QStringLiteral("not a workbook (%1)").arg(zip.getZipError());
        return false;
    }
    const QString sheetPath = firstSheetPath(zip, error);
    if (sheetPath.isEmpty())
        return false;

    QStringList shared;
    QByteArray data;
    bool tooLarge = false;
    const QString tooLargeText = QStringLiteral("the workbook unpacks to more than this program reads");
    // A workbook may lack this part, for example when its texts are stored inline. A cell that
    // still refers to a shared string then fails at the index check below.
    if (readZipEntry(zip, QStringLiteral("xl/sharedStrings.xml"), data, &tooLarge)) {
        QXmlStreamReader xml(data);
        while (!xml.atEnd()) {
            xml.readNext();
            // Empty items are added as well, since cells refer to the strings by position.
            if (xml.isStartElement() && xml.name() == QLatin1String("si"))
                shared.append(decodeEscapes(readStringItem(xml)));
        }
        if (xml.hasError()) {
            error = QStringLiteral("damaged shared strings: ") + xml.errorString();
            return false;
        }
    }
    // Tested apart from the read, whose false result also covers a part that is just absent.
    if (tooLarge) {
        error = tooLargeText;
        return false;
    }
    const QList<bool> dateStyles = readDateStyles(zip);

    if (!readZipEntry(zip, sheetPath, data, &tooLarge)) {
        error = tooLarge ? tooLargeText : QStringLiteral("cannot read ") + sheetPath;
        return false;
    }
    // Cells are kept by row and column as they come; the rows of texts are
    // made at the end, once their size is known to be sane.
    QMap<int, QMap<int, QString>> cellsByRow;
    qint64 cellCount = 0;
    QXmlStreamReader xml(data);
    // The position of the last cell met. Rows and cells may leave out their references and then
    // follow on from here; the start at -1 makes the first one 0.
    int row = -1;
    int column = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("row")) {
            bool ok = false;
            const int r = xml.attributes().value(QLatin1String("r")).toInt(&ok);
            // A row without a usable number comes right after the previous one.
            row = ok && r >= 1 && r <= kMaxRows ? r - 1 : row + 1;
            column = -1;
        } else if (xml.name() == QLatin1String("c")) {
            const QXmlStreamAttributes attrs = xml.attributes();
            // The expected position is set first and then overwritten by the cell's own reference,
            // if it has one.
            int r = row, c = column + 1;
            if (attrs.hasAttribute(QLatin1String("r")) && !parseCellReference(attrs.value(QLatin1String("r")), r, c)) {
                error = QStringLiteral("bad cell reference ") + attrs.value(QLatin1String("r")).toString();
                return false;
            }
            // The row is still -1 when a cell without a reference stands before the first row.
            if (r < 0 || c < 0 || c >= kMaxColumns) {
                error = QStringLiteral("cell outside the sheet");
                return false;
            }
            // The position follows the reference, so after C5 a cell without one is taken as D5.
            row = r;
            column = c;
            const QString type = attrs.value(QLatin1String("t")).toString();
            const int style = attrs.value(QLatin1String("s")).toInt();
            QString raw;
            QString inlineText;
            bool hasInline = false;
            // Collects the value up to the cell's end tag. A formula element is passed over, and
            // its stored result in <v> is what counts.
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement() && xml.name() == QLatin1String("v")) {
                    raw = xml.readElementText();
                } else if (xml.isStartElement() && xml.name() == QLatin1String("is")) {
                    inlineText = readStringItem(xml);
                    // Tells an empty inline text from none at all; only in the latter case is the
                    // plain value used.
                    hasInline = true;
                } else if (xml.isEndElement() && xml.name() == QLatin1String("c")) {
                    break;
                }
            }
            QString text;
            if (type == QLatin1String("s")) {
                bool ok = false;
                const int index = raw.toInt(&ok);
                // The whole file is refused, as a wrong index would put some other text into the
                // table.
                if (!ok || index < 0 || index >= shared.size()) {
                    error = QStringLiteral("bad shared string index ") + raw;
                    return false;
                }
                text = shared.at(index);
            } else if (type == QLatin1String("inlineStr")) {
                text = decodeEscapes(hasInline ? inlineText : raw);
            } else if (type == QLatin1String("str") || type == QLatin1String("e") || type == QLatin1String("d")) {
                text = decodeEscapes(raw);
            } else if (type == QLatin1String("b")) {
                text = raw == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
            } else if (!raw.isEmpty()) {
                // What is left is a number, and only its style tells a date from a plain value. A
                // cell without a style attribute has style 0.
                text =
                    style >= 0 && style < dateStyles.size() && dateStyles.at(style) ? dateText(raw) : numberText(raw);
            }
            // Formatted but empty cells are common and are not stored, so they use up neither
            // memory nor the cell limit.
            if (text.isEmpty())
                continue;
            // The lookup creates a null text for a new cell. Stored texts are not empty, so a null
            // one marks the first visit: a cell that occurs twice is counted once and keeps its
            // last text.
            QString &cell = cellsByRow[row][column];
            if (cell.isNull() && ++cellCount > kMaxCells) {
                error = QStringLiteral("the sheet has more cells than this program reads");
                return false;
            }
            cell = text;
        }
    }
    if (xml.hasError()) {
        error = QStringLiteral("damaged sheet: ") + xml.errorString();
        return false;
    }
    zip.close();
    // Counts what the filled-in table will hold before it is made, because a few distant cells can
    // span a huge area. A single text in C5 takes 5 rows and 3 cells, 8 slots in all.
    qint64 cellSlots = cellsByRow.isEmpty() ? 0 : cellsByRow.lastKey() + 1;
    for (auto it = cellsByRow.cbegin(); it != cellsByRow.cend(); ++it)
        cellSlots += it.value().lastKey() + 1;
    if (cellSlots > kMaxCellSlots) {
        error = QStringLiteral("the sheet is spread wider than this program reads");
        return false;
    }
    for (auto it = cellsByRow.cbegin(); it != cellsByRow.cend(); ++it) {
        // Adds the empty rows before this one. The map runs in ascending order, so rows are only
        // appended.
        while (rows.size() <= it.key())
            rows.append(QStringList());
        QStringList &cells = rows[it.key()];
        // The last key is the rightmost filled column, so the row ends there; the cells in between
        // become empty texts.
        cells.resize(it.value().lastKey() + 1);
        for (auto c = it.value().cbegin(); c != it.value().cend(); ++c)
            cells[c.key()] = c.value();
    }
    return true;
}

bool writeXlsx(const QString &path, const Rows &rows, QString &error, const QString &sheetName)
{
    Sheet sheet;
    sheet.name = sheetName;
    sheet.rows = rows;
    return writeXlsxSheets(path, {sheet}, error);
}

namespace {

// The standard palette's first 24 colours (index 1 = black).
lxw_color_t paletteColour(int index)
{
    static const lxw_color_t colours[] = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00,
                                          0xFF00FF, 0x00FFFF, 0x800000, 0x008000, 0x000080, 0x808000,
                                          0x800080, 0x008080, 0xC0C0C0, 0x808080, 0x9999FF, 0x993366,
                                          0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF};
    // Index 3 is the third entry, red; an index outside the table gives black.
    return index >= 1 && index <= int(std::size(colours)) ? colours[index - 1] : 0x000000;
}

// The workbook made at `temp` by the writer, on the workbook thread.
bool writeWorkbook(const XlsxWriterApi &api, const QByteArray &temp, const QList<Sheet> &sheets, QString &error)
{
    // Rows go to the file as they are written (texts inline, not shared):
    // held whole, a big centre's member sheet took a few hundred megabytes.
    // The rows come in order, as that wants.
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook *workbook = api.workbook_new_opt(temp.constData(), &options);
    if (!workbook) {
        error = QStringLiteral("cannot create ") + QDir::toNativeSeparators(QFile::decodeName(temp));
        return false;
    }
    // One format object per distinct look, as the writer wants.
    QHash<quint64, lxw_format *> formats;
    auto formatOf = [&](const CellFormat &f) -> lxw_format * {
        // A null format is the writer's default look, so plain cells create no format object.
        if (f.fill <= 0 && f.font <= 0 && !f.topDashed)
            return nullptr;
        // Each part has its own bits: fill 3, font 1 and a dashed top give 0x030101. Equal looks
        // thus meet in one key and share a format, which belongs to the workbook and is gone once
        // that is closed.
        const quint64 key = (quint64(quint8(f.fill)) << 16) | (quint64(quint8(f.font)) << 8) | (f.topDashed ? 1 : 0);
        lxw_format *&format = formats[key];
        if (!format) {
            format = api.workbook_add_format(workbook);
            if (f.fill > 0) {
                api.format_set_pattern(format, LXW_PATTERN_SOLID);
                api.format_set_bg_color(format, paletteColour(f.fill));
            }
            if (f.font > 0)
                api.format_set_font_color(format, paletteColour(f.font));
            if (f.topDashed)
                api.format_set_top(format, LXW_BORDER_DASHED);
        }
        return format;
    };
    bool ok = true;
    for (const Sheet &s : sheets) {
        const QByteArray name = s.name.toUtf8();
        // A null name lets the writer choose the sheet's name.
        lxw_worksheet *sheet = api.workbook_add_worksheet(workbook, s.name.isEmpty() ? nullptr : name.constData());
        ok = ok && sheet != nullptr;
        // Turns pixels into the writer's unit, characters: 5 pixels are padding and 7 make one
        // character, so 75 becomes 10. A width below 5 becomes 0 rather than negative.
        for (int c = 0; ok && c < s.columnWidths.size() && c < kMaxColumns; ++c)
            api.worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), qMax(0, s.columnWidths.at(c) - 5) / 7.0,
                                     nullptr);
        for (int r = 0; ok && r < s.rows.size() && r < kMaxRows; ++r) {
            const QStringList &cells = s.rows.at(r);
            for (int c = 0; ok && c < cells.size() && c < kMaxColumns; ++c) {
                // Asked for empty cells as well, since a fill or a border has to show where there
                // is no text.
                lxw_format *format = s.format ? formatOf(s.format(r, c)) : nullptr;
                if (cells.at(c).isEmpty() && !format)
                    continue;
                const QByteArray utf8 = cells.at(c).toUtf8();
                // Each cell is written as text, so "007" keeps its zeros and no entry is turned
                // into a number or a date.
                const lxw_error rc =
                    api.worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), utf8.constData(), format);
                if (rc != LXW_NO_ERROR) {
                    error = QString::fromUtf8(api.lxw_strerror(rc));
                    ok = false;
                }
            }
        }
    }
    // Closed after an error too, because closing is what releases the workbook. It also completes
    // the file, so its own result counts, but an earlier error text is kept.
    const lxw_error rc = api.workbook_close(workbook);
    if (ok && rc != LXW_NO_ERROR) {
        error = QString::fromUtf8(api.lxw_strerror(rc));
        ok = false;
    }
    return ok;
}

} // namespace

bool writeXlsxSheets(const QString &path, const QList<Sheet> &sheets, QString &error)
{
    const XlsxWriterApi &api = xlsxWriter();
    // Tested before the target is touched, so a missing writer leaves the file system as it was.
    if (!api.loaded) {
        error = api.error;
        return false;
    }
    // As with every other data file, a workbook that another opener holds is
    // waited for (on the caller's thread, which goes on with its events) and,
    // if still held, left as it is.
    const bool existed = QFileInfo::exists(path);
    clFile guard;
    if (!guard.OpenReadWrite(path)) {
        error = QStringLiteral("the file is in use or cannot be created: ") + QDir::toNativeSeparators(path);
        return false;
    }
    const QString temp = path + QStringLiteral(".tmp");
    // Clears away what an interrupted write may have left under this name.
    QFile::remove(temp);
    const QByteArray tempName = QFile::encodeName(temp);
    bool ok = false;
    WorkbookThread::instance().run([&] { ok = writeWorkbook(api, tempName, sheets, error); });
    // Workbooks hold members' names and results: readable by their owner only,
    // as every data file.
    if (ok)
        QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The swap comes last and only for a complete workbook, so a failed write leaves the old
    // content in place.
    if (ok && !replaceFile(temp, path)) {
        error = QStringLiteral("cannot replace ") + QDir::toNativeSeparators(path);
        ok = false;
    }
    // The target stays held until the new workbook has taken its place or the write has failed.
    guard.Close();
    if (!ok) {
        QFile::remove(temp);
        // Opening the guard can create the target. If it was not there before, it is removed
        // again, so that no empty file is left looking like a workbook.
        if (!existed)
            QFile::remove(path);
    }
    return ok;
}

namespace {

// Text without a byte-order mark counts as UTF-8 when it has bytes above
// 0x7F and they all form valid UTF-8; otherwise it is ANSI.
bool readsAsUtf8(const QByteArray &bytes)
{
    // A lone byte 0xE9, an accented e in Windows-1252, is no valid UTF-8 and makes the text ANSI,
    // while the pair 0xC3 0xA9 is the same letter in UTF-8. Pure ASCII reads the same both ways
    // and is reported as ANSI.
    bool multiByte = false;
    for (const char ch : bytes) {
        if (quint8(ch) >= 0x80) {
            multiByte = true;
            break;
        }
    }
    if (!multiByte)
        return false;
    // Stateless makes a sequence cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The decoder works only when its result is turned into a text, so this unused string is
    // needed for hasError() to know anything.
    const QString decoded = utf8.decode(bytes);
    Q_UNUSED(decoded);
    return !utf8.hasError();
}

} // namespace

bool parseCsv(const QByteArray &bytes, Rows &rows, QString &error, TextEncoding *encoding)
{
    rows.clear();
    // A zero byte marks binary data or UTF-16, neither of which can be split as this text is.
    if (bytes.contains('\0')) {
        error = QStringLiteral("not a text file");
        return false;
    }
    QString text;
    TextEncoding found = TextEncoding::Ansi;
    // Only the file's own mark is dropped: a cell may start with one.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        // The three bytes of the mark are cut off here, since the decoder is set to keep it.
        text = utf8.decode(bytes.mid(3));
        found = TextEncoding::Utf8;
    } else if (readsAsUtf8(bytes)) {
        text = utf8.decode(bytes);
        found = TextEncoding::Utf8;
    } else {
        text = FromAnsi(bytes);
    }
    if (encoding)
        *encoding = found;

    // One pass with two flags: `quoted` while inside quotes, `fieldStarted` once the cell has any
    // content or an opening quote. The line a,"b ""c"", d" gives two cells: a, and b "c", d.
    QStringList row;
    QString field;
    bool quoted = false;
    bool fieldStarted = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Two quotes in a row inside a quoted cell stand for one; the second is skipped so
                // that it does not end the cell.
                if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    // The cell itself goes on until a comma or line break, so text after the
                    // closing quote is added to it.
                    quoted = false;
                }
            } else {
                // Commas and line breaks inside quotes are part of the cell.
                field += c;
            }
            continue;
        }
        // Only a quote at the start of a cell opens quoting; in 5" it is an ordinary character.
        if (c == QLatin1Char('"') && !fieldStarted) {
            quoted = true;
            fieldStarted = true;
        } else if (c == QLatin1Char(',')) {
            row.append(field);
            field.clear();
            fieldStarted = false;
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // A carriage return with its line feed is one line break, not two. A blank line
            // becomes a row with one empty cell.
            if (c == QLatin1Char('\r') && i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            row.append(field);
            rows.append(row);
            row.clear();
            field.clear();
            fieldStarted = false;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    // Takes in a last line without a line break. A file that ends with one adds no further row,
    // while "a," at the end still gives its empty second cell, and a lone pair of quotes gives an
    // empty cell. A quote left open takes the rest of the text into its cell.
    if (fieldStarted || !row.isEmpty() || !field.isEmpty()) {
        row.append(field);
        rows.append(row);
    }
    return true;
}

QByteArray formatCsv(const Rows &rows, TextEncoding encoding)
{
    QString text;
    for (const QStringList &cells : rows) {
        for (qsizetype c = 0; c < cells.size(); ++c) {
            if (c > 0)
                text += QLatin1Char(',');
            const QString &cell = cells.at(c);
            // Quotes are added only where parseCsv would otherwise split the cell or take its
            // quotes for syntax.
            if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
                cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r'))) {
                text += QLatin1Char('"');
                // replace() changes the text in place, so it works on a copy of the caller's cell.
                text += QString(cell).replace(QLatin1String("\""), QLatin1String("\"\""));
                text += QLatin1Char('"');
            } else {
                text += cell;
            }
        }
        // The last row gets its line break too. A row without cells is written as a blank line and
        // comes back as a row with one empty cell.
        text += QLatin1String("\r\n");
    }
    if (encoding == TextEncoding::Ansi) {
        const QByteArray ansi = ToAnsi(text);
        // Kept as ANSI only when the reader takes it back for the same text:
        // Windows-1252 bytes that happen to read as UTF-8 (or to start with
        // a byte-order mark), and characters ANSI cannot hold, go as UTF-8.
        if (!ansi.startsWith("\xEF\xBB\xBF") && !readsAsUtf8(ansi) && FromAnsi(ansi) == text)
            return ansi;
    }
    // The mark makes parseCsv report UTF-8 for this file even if its text is plain ASCII, which
    // would count as ANSI without it.
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

bool readCsv(const QString &path, Rows &rows, QString &error, TextEncoding *encoding)
{
    // `rows` is not cleared until parseCsv runs, so a missing or busy file leaves the caller's old
    // rows in place, whereas readXlsx clears them at once.
    if (!QFileInfo::exists(path)) {
        error = QStringLiteral("file not found");
        return false;
    }
    // The file helper waits while another program holds the file.
    {
        clFile wait;
        if (!wait.OpenRead(path)) {
            error = QStringLiteral("file is in use");
            return false;
        }
        wait.Close();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    return parseCsv(bytes, rows, error, encoding);
}

bool writeCsv(const QString &path, const Rows &rows, QString &error, TextEncoding encoding)
{
    // The file helper writes beside the old file and swaps on Close.
    clFile file;
    if (!file.OpenCreate(path)) {
        error = QStringLiteral("cannot create ") + QDir::toNativeSeparators(path);
        return false;
    }
    const QByteArray bytes = formatCsv(rows, encoding);
    const bool written = file.WriteBytes(bytes.constData(), bytes.size());
    // Close is called first in the test, so it runs after a failed write as well; either failure
    // makes the whole write fail.
    if (!file.Close() || !written) {
        error = QStringLiteral("cannot write ") + QDir::toNativeSeparators(path);
        return false;
    }
    return true;
}

} // namespace SpreadsheetIO

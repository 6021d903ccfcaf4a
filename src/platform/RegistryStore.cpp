/*
 * Keeps typed settings, 32-bit numbers and texts, under a key and a name: on Windows in the
 * registry through QSettings, elsewhere in a text file. Off Windows, reads are answered from
 * m_values; a setter changes that map and notes the value in m_changed, and a flush hands the
 * noted changes to Writer, whose thread merges them into its own copy and saves it. What Writer
 * finds in a file edited by others comes back through takeWriterFindings(). On both systems
 * afterWrite() gathers the writes of one event loop turn, or of one batch, into one flush.
 */
#include "platform/RegistryStore.h"

#include "platform/DialogGateway.h"
#include "platform/PlatformSaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QLoggingCategory>
#include <QMap>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>

#ifndef Q_OS_WIN
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#endif

Q_LOGGING_CATEGORY(lcRegistryStore, "velmora.platform.registry", QtWarningMsg)

namespace {

#ifdef Q_OS_WIN
// Value names may hold characters that QSettings takes for key separators;
// they are kept apart by a percent escape inside QSettings only.
QString escapeName(const QString &name)
{
    // A name without these three characters is returned as it is.
    if (!name.contains(QLatin1Char('%')) && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')))
        return name;
    QString out;
    out.reserve(name.size() + 8);
    for (const QChar c : name) {
        // The percent sign is escaped too, or a name holding the text %2F would come back with a
        // slash: a%2Fb is kept as a%252Fb.
        if (c == QLatin1Char('%'))
            out += QLatin1String("%25");
        else if (c == QLatin1Char('/'))
            out += QLatin1String("%2F");
        else if (c == QLatin1Char('\\'))
            out += QLatin1String("%5C");
        else
            out += c;
    }
    return out;
}

QString unescapeName(const QString &name)
{
    if (!name.contains(QLatin1Char('%')))
        return name;
    QString out;
    out.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        // One pass from left to right, with i moved past each decoded code, so a result is not
        // decoded again: %252F gives %2F and not a slash. A percent sign without a known code
        // behind it is kept as it stands.
        if (name.at(i) == QLatin1Char('%') && i + 2 < name.size()) {
            const QStringView code = QStringView(name).mid(i + 1, 2);
            if (code == QLatin1String("25")) {
                out += QLatin1Char('%');
                i += 2;
                continue;
            }
            if (code.compare(QLatin1String("2F"), Qt::CaseInsensitive) == 0) {
                out += QLatin1Char('/');
                i += 2;
                continue;
            }
            if (code.compare(QLatin1String("5C"), Qt::CaseInsensitive) == 0) {
                out += QLatin1Char('\\');
                i += 2;
                continue;
            }
        }
        out += name.at(i);
    }
    return out;
}
#endif

#ifndef Q_OS_WIN

// The store file reads like a registry export: one [section] per key and
// "name"=dword:0000000a or "name"="text" lines, so that the kind of every
// value survives a round trip.
const char kHeader[] = "Velmora registry store 1";

QString quoteText(const QString &text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            // A proper pair goes out unescaped, both halves at once; taken singly, each half would
            // be escaped as a lone surrogate.
            if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                out += c;
                out += text.at(++i);
            } else if (c.unicode() < 0x20 || c.isSurrogate() || c.isNonCharacter()) {
                // A lone surrogate (scrambled passwords make them) or a
                // non-character has no UTF-8 form that reads back the same.
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
    }
    out += QLatin1Char('"');
    return out;
}

// Parses a quoted text starting at `pos`; leaves `pos` after the closing quote.
bool unquoteText(const QString &line, qsizetype &pos, QString &out)
{
    // On false, `pos` and `out` may already have been changed, so the caller has to drop the line.
    if (pos >= line.size() || line.at(pos) != QLatin1Char('"'))
        return false;
    ++pos;
    out.clear();
    while (pos < line.size()) {
        const QChar c = line.at(pos++);
        // Only an unescaped quote ends the text with success; running out of line means that the
        // closing quote is missing.
        if (c == QLatin1Char('"'))
            return true;
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (pos >= line.size())
            return false;
        const QChar e = line.at(pos++);
        switch (e.unicode()) {
        case '"':
            out += QLatin1Char('"');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 'u': {
            if (pos + 4 > line.size())
                return false;
            ushort code = 0;
            for (qsizetype k = pos; k < pos + 4; ++k) {
                // Anything outside ASCII becomes 'x', which is no hex digit. Cutting it down to a
                // char could make it one: U+0131 would turn into 0x31, the digit 1.
                const char h = line.at(k).unicode() < 0x80 ? char(line.at(k).toLower().unicode()) : 'x';
                const int digit = (h >= '0' && h <= '9') ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10 : -1;
                if (digit < 0)
                    return false;
                // Four digits fill a ushort exactly: 00e9 goes 0, 0, 14, 14 * 16 + 9 = 233.
                code = ushort(code * 16 + digit);
            }
            out += QChar(code);
            pos += 4;
            break;
        }
        default:
            // An unknown escape fails the whole line, so no half-understood value gets into the
            // store.
            return false;
        }
    }
    return false;
}

using Values = QMap<QString, QMap<QString, QVariant>>;

// One value line: "name"=dword:1 to 8 hex digits, or "name"="text".
bool parseValueLine(const QString &line, QString &name, QVariant &value)
{
    qsizetype pos = 0;
    if (!unquoteText(line, pos, name))
        return false;
    if (pos >= line.size() || line.at(pos) != QLatin1Char('='))
        return false;
    ++pos;
    // mid() past the end gives an empty view, so a line that stops after the equals sign goes on
    // to the text case and fails there.
    if (QStringView(line).mid(pos, 6) == QLatin1String("dword:")) {
        const QString digits = line.mid(pos + 6).trimmed();
        // Eight hex digits are the 32 bits of a dword. Fewer are allowed, so dword:a reads as 10.
        if (digits.isEmpty() || digits.size() > 8)
            return false;
        // Checked digit by digit so that signs, inner blanks and a 0x prefix are refused, whatever
        // toUInt() itself would take.
        for (const QChar c : digits) {
            if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
                return false;
        }
        bool ok = false;
        const quint32 v = digits.toUInt(&ok, 16);
        if (!ok)
            return false;
        // The type must be quint32: storeText(), kind() and readDWord() tell a number from a text
        // by QMetaType::UInt.
        value = QVariant::fromValue<quint32>(v);
        return true;
    }
    QString text;
    // Only blanks may follow the closing quote.
    if (!unquoteText(line, pos, text) || !QStringView(line).mid(pos).trimmed().isEmpty())
        return false;
    value = text;
    return true;
}

// Reads the store file's bytes. False only when they are no store at all (no
// header line); a line that cannot be read is skipped and counted, and the
// values after a section line that cannot be read are skipped with it, since
// their key is unknown.
bool parseStore(QByteArray bytes, Values &values, int &skipped, int &firstSkipped)
{
    // Once the header line is found nothing makes the parse fail, so a false result comes with
    // empty values.
    values.clear();
    skipped = 0;
    firstSkipped = 0;
    // A byte order mark left by an editor is not part of the header line.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    bool sawHeader = false;
    bool sectionOk = false;
    QString section;
    int lineNo = 0;
    // Counts each skipped line but remembers the number of the first one only, for the warning in
    // readStoreFile().
    const auto skip = [&] {
        if (skipped++ == 0)
            firstSkipped = lineNo;
    };
    for (QByteArray raw : bytes.split('\n')) {
        ++lineNo;
        // Files saved with CR LF line ends read the same.
        if (raw.endsWith('\r'))
            raw.chop(1);
        // A new decoder for each line keeps a broken byte sequence from affecting the lines after
        // it. Splitting the raw bytes first is possible because a line feed byte never occurs
        // inside a longer UTF-8 sequence.
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString line = decoder.decode(raw);
        if (decoder.hasError()) {
            if (!sawHeader)
                return false;
            skip();
            continue;
        }
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        // The first line that is neither blank nor a comment has to be the header. An empty file
        // never gets that far, so it counts as no store.
        if (!sawHeader) {
            if (line.trimmed() != QLatin1String(kHeader))
                return false;
            sawHeader = true;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            const QString trimmed = line.trimmed();
            // Empty brackets are refused too, since a key needs at least one character. sectionOk
            // then stays false until the next good section line.
            sectionOk = trimmed.endsWith(QLatin1Char(']')) && trimmed.size() > 2;
            if (!sectionOk) {
                skip();
                continue;
            }
            section = trimmed.mid(1, trimmed.size() - 2);
            // Keys use '/' in memory and '\' in the file: [Software\App] becomes Software/App, and
            // storeText() turns it back.
            section.replace(QLatin1Char('\\'), QLatin1Char('/'));
            continue;
        }
        QString name;
        QVariant value;
        if (!sectionOk || !parseValueLine(line, name, value)) {
            skip();
            continue;
        }
        // A section that appears twice is merged, and of two lines with the same name the later
        // one wins.
        values[section].insert(name, value);
    }
    return sawHeader;
}

// QMap keeps keys and names sorted, so equal values give the same text in whatever order they were
// set.
QByteArray storeText(const Values &values)
{
    QString out = QLatin1String(kHeader) + QLatin1Char('\n');
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // A key without values is not written, just as parseStore() makes no entry for a bare
        // section line.
        if (it.value().isEmpty())
            continue;
        QString header = it.key();
        header.replace(QLatin1Char('/'), QLatin1Char('\\'));
        out += QLatin1String("\n[") + header + QLatin1String("]\n");
        for (auto v = it.value().cbegin(); v != it.value().cend(); ++v) {
            out += quoteText(v.key()) + QLatin1Char('=');
            // UInt is the one type written as a number, padded to eight digits: 10 becomes
            // dword:0000000a. Anything else goes out as quoted text.
            if (v.value().typeId() == QMetaType::UInt)
                out += QStringLiteral("dword:%1").arg(v.value().toUInt(), 8, 16, QLatin1Char('0'));
            else
                out += quoteText(v.value().toString());
            out += QLatin1Char('\n');
        }
    }
    return out.toUtf8();
}

// Reads the store file at `path`: a missing file is an empty store.
bool readStoreFile(const QString &path, Values &values)
{
    values.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    // A file that is there but cannot be opened is a failure, unlike a missing one; taken as
    // empty, it would be replaced by the next write.
    if (!file.open(QIODevice::ReadOnly))
        return false;
    int skipped = 0, first = 0;
    if (!parseStore(file.readAll(), values, skipped, first))
        return false;
    if (skipped > 0)
        qCWarning(lcRegistryStore).nospace() << "settings store " << path << ": skipped " << skipped
                                             << " line(s) that cannot be read, the first is line " << first;
    return true;
}

QString defaultStorePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QLatin1String("/HalvernSystems/registry.reg");
}

// On Unix, permissions() reports the current user's rights in the User flags beside the Owner
// flags, so both pairs are named here for the comparison in write() to match.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

#endif
} // namespace

#ifndef Q_OS_WIN

// Writes the store file on a thread of its own. It keeps the values as they
// stand in the file; each batch of changes is put on top of them and the
// whole store written to a temporary file that is synced and renamed over the
// old one, so the file is never half-written. Changes that come in while a
// write runs wait for it and go into the next one, so an older state never
// follows a newer one onto the disk.
class RegistryStore::Writer
{
  public:
    using Changes = QMap<QPair<QString, QString>, std::optional<QVariant>>;

    // m_stop is set under the mutex so that the thread cannot miss it between testing its
    // condition and going to sleep. Changes already handed over are still written before join()
    // returns.
    ~Writer()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

    // Points the writer at another file whose values are `values`; only
    // while it is idle.
    void reset(const QString &path, const Values &values)
    {
        // Waiting for idle keeps the thread away from m_path, m_disk and the stamp, which it uses
        // without the lock while it writes.
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return idle(); });
        m_path = path;
        m_disk = values;
        m_pending.clear();
        m_failed.clear();
        m_lastOk = true;
        // Findings about the old file must not be applied to the new one.
        m_unreadable = false;
        m_reread = false;
        rememberFileStamp();
    }

    // Adds the changes to those not yet taken by the thread, a newer change of a value replacing
    // the older one. It does not wait for the disk, as the mutex is free while a write runs.
    void submit(const Changes &changes)
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = changes.cbegin(); it != changes.cend(); ++it)
                m_pending.insert(it.key(), it.value());
            // Changes whose write failed are tried again with every hand-over.
            m_retry = !m_failed.isEmpty();
            // Nothing new and nothing to retry means no write, and the thread is not started
            // before there is work for it.
            if (idle())
                return;
            if (!m_thread.joinable())
                m_thread = std::thread([this] { run(); });
        }
        m_wake.notify_all();
    }

    // Waits until every change handed over is written (or failed); false
    // when the last write failed.
    bool waitIdle()
    {
        // m_lastOk outlives its write, so a wait with nothing left to do reports the result of the
        // latest one, or true after reset().
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return idle(); });
        return m_lastOk;
    }


    // What the writer found; `disk` is filled only when the file was read
    // again and the writer is idle.
    struct Findings
    {
        bool unreadable = false;
        bool reread = false;
        Values disk;
    };
    Findings takeFindings(bool idleOnly)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        Findings f;
        // This stays set until reset(), while a re-read is handed out once.
        f.unreadable = m_unreadable;
        // As long as changes are on their way, m_disk may lack them, and a store that took it over
        // would lose them from memory. A caller that has already waited for the writer passes
        // false.
        if (m_reread && (!idleOnly || idle())) {
            f.reread = true;
            f.disk = m_disk;
            m_reread = false;
        }
        return f;
    }

  private:
    // With the mutex held.
    bool idle() const { return !m_busy && !m_retry && m_pending.isEmpty(); }

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            // Stopping alone does not end the loop: with work left it goes round once more and
            // writes first.
            m_wake.wait(lock, [this] { return m_stop || !idle(); });
            if (idle())
                return; // stopping, and everything is written
            // The failed changes go in first and the pending ones over them, so the newer value of
            // the same name wins.
            Changes changes = m_failed;
            for (auto it = m_pending.cbegin(); it != m_pending.cend(); ++it)
                changes.insert(it.key(), it.value());
            m_pending.clear();
            m_failed.clear();
            m_retry = false;
            m_busy = true;
            // The lock is released so that a setter's thread is not held up by the disk; m_busy
            // keeps waitIdle() and reset() waiting meanwhile.
            lock.unlock();
            bool unreadable = false;
            const bool ok = write(changes, unreadable);
            lock.lock();
            m_busy = false;
            m_lastOk = ok;
            // With an unreadable file the batch is dropped and not kept for a retry.
            if (unreadable)
                m_unreadable = true;
            else if (!ok)
                m_failed = changes; // tried again with the next changes
            m_idle.notify_all();
            // A hand edit found here reaches memory now, not at some later write.
            if ((m_reread || m_unreadable) && idle())
                tellFindings();
        }
    }

    // The store's members are used on the application's thread, so this only queues a call there.
    // It is called with the mutex held, which takeFindings() locks again when the queued call runs
    // later. Without an application the findings wait for the next flush.
    static void tellFindings()
    {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app,
                [] {
                    RegistryStore &store = RegistryStore::instance();
                    if (store.m_readable)
                        store.takeWriterFindings(false);
                },
                Qt::QueuedConnection);
    }

    // Runs on the writer's thread; m_path, m_disk and the stamp are its own
    // while it is busy.
    bool write(const Changes &changes, bool &unreadable)
    {
        // Once the file was found unreadable, it is left alone until reset().
        if (m_unreadable)
            return false;
        if (fileChangedOnDisk()) {
            // Edited by hand (or by another copy) since it was read: keep what
            // is there now and put only this copy's own changes on top of it.
            Values onDisk;
            if (!readStoreFile(m_path, onDisk)) {
                unreadable = true;
                return false;
            }
            // The older copy is dropped as a whole, so a value that was removed from the file by
            // hand stays removed unless this batch sets it.
            m_disk = onDisk;
            m_reread = true;
        }
        for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
            const QString &key = it.key().first;
            const QString &name = it.key().second;
            // An empty optional stands for a deleted value.
            if (it.value()) {
                m_disk[key].insert(name, *it.value());
                continue;
            }
            auto k = m_disk.find(key);
            if (k != m_disk.end()) {
                k->remove(name);
                // A key that lost its last value goes too, as in deleteValue().
                if (k->isEmpty())
                    m_disk.erase(k);
            }
        }
        QString error;
        // On failure m_disk already holds the changes, but run() keeps the batch in m_failed as
        // well. It is needed there: if the next write finds the file edited, m_disk is read anew
        // and the batch must be put on top again.
        if (!SaveFileWhole(m_path, storeText(m_disk), &error, kOwnerOnly)) {
            qCWarning(lcRegistryStore) << "settings store could not be written:" << m_path << error;
            return false;
        }
        QFile written(m_path);
        if (written.permissions() != kOwnerOnly)
            written.setPermissions(kOwnerOnly);
        // Taken after the writer's own save, or the next write would take that save for somebody
        // else's edit.
        rememberFileStamp();
        return true;
    }

    bool fileChangedOnDisk() const
    {
        // An edit is noticed by the file's size or modification time; the content is not compared.
        const QFileInfo info(m_path);
        return info.exists() != (m_fileSize >= 0) || info.size() != m_fileSize ||
               info.lastModified() != m_fileTime;
    }

    void rememberFileStamp()
    {
        const QFileInfo info(m_path);
        // A size of -1 marks a missing file, since 0 would look like an empty one.
        m_fileSize = info.exists() ? info.size() : -1;
        m_fileTime = info.exists() ? info.lastModified() : QDateTime();
    }

    std::thread m_thread;
    std::mutex m_mutex;
    // Tells the thread of new work or of the stop.
    std::condition_variable m_wake;
    // Tells waitIdle() and reset() that a write has ended.
    std::condition_variable m_idle;
    Changes m_pending; // handed over, not yet taken by the thread
    Changes m_failed;  // taken, but their write failed
    bool m_busy = false;
    // Set by submit() when failed changes are due again, cleared when the thread takes a batch.
    bool m_retry = false;
    bool m_stop = false;
    bool m_lastOk = true;
    bool m_unreadable = false;
    bool m_reread = false;

    QString m_path;
    Values m_disk;
    QDateTime m_fileTime;
    qint64 m_fileSize = -1;
};

#endif

RegistryStore &RegistryStore::instance()
{
    static RegistryStore store;
    return store;
}

RegistryStore::RegistryStore()
{
#ifndef Q_OS_WIN
    // Needed before open(), which hands the values it read to the writer.
    m_writer = std::make_unique<Writer>();
#endif
    open(QString());
}

RegistryStore::~RegistryStore()
{
    // Off Windows the writer's destructor finishes only what was handed over; changes still noted
    // in m_changed need this flush.
    flush();
}

// Switches to another store and drops the state of the old one. An empty path means the default
// file; on Windows the path is ignored.
void RegistryStore::open(const QString &filePath)
{
    // Must run before m_path and the writer are changed, because what is still unsaved belongs to
    // the old store.
    flush();
    m_dirty = false;
    m_told = false;
#ifdef Q_OS_WIN
    Q_UNUSED(filePath);
    m_path = QStringLiteral("HKEY_CURRENT_USER");
    m_settings = std::make_unique<QSettings>(m_path, QSettings::NativeFormat);
    m_readable = m_settings->status() == QSettings::NoError;
#else
    m_path = filePath.isEmpty() ? defaultStorePath() : filePath;
    m_changed.clear();
    const QFileInfo info(m_path);
    QDir().mkpath(info.absolutePath());
    // If the file cannot be created here, it reads as an empty store below and is tried again with
    // the first write.
    if (!info.exists()) {
        // The store holds passwords: only its owner may read it.
        QFile file(m_path);
        if (file.open(QIODevice::WriteOnly)) {
            // Set while the file is still empty, before the first write.
            file.setPermissions(kOwnerOnly);
            // The header alone makes a valid store; parseStore() would refuse a file of no length.
            file.write(QByteArray(kHeader) + '\n');
            file.close();
        }
    }
    m_readable = readStoreFile(m_path, m_values);
    if (!m_readable)
        m_values.clear();
    // After a failed read the writer gets empty values, but these do not reach the file: the
    // setters refuse and flush() returns early while m_readable is false.
    m_writer->reset(m_path, m_values);
#endif
    if (!m_readable)
        reportUnreadable();
}

// Logs at each call, but shows the message at most once per open().
void RegistryStore::reportUnreadable()
{
    qCWarning(lcRegistryStore) << "settings store cannot be read, changes will not be saved:" << m_path;
    if (m_told)
        return;
    m_told = true;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // Shown from the event loop: the store may be opened while a form is
    // being built, and a setter may be running inside a handler.
    const QString text = QStringLiteral("The settings file %1 cannot be read. Velmora runs with its default settings "
                                        "and leaves that file as it is; changes of settings are not saved.")
                             .arg(QDir::toNativeSeparators(m_path));
    QMetaObject::invokeMethod(
        app, [text] { DialogGateway::showMessage(text); }, Qt::QueuedConnection);
}

QString RegistryStore::location() const
{
    return m_path;
}

void RegistryStore::setLocation(const QString &filePath)
{
    open(filePath);
}

bool RegistryStore::isReadable() const
{
    return m_readable;
}

#ifdef Q_OS_WIN

bool RegistryStore::isWritable() const
{
    return m_readable && m_settings->isWritable();
}

// Only the name is escaped; the slashes in the key have to stay separators for QSettings.
QString RegistryStore::fullKey(const QString &key, const QString &name) const
{
    return key + QLatin1Char('/') + escapeName(name);
}

RegistryStore::Kind RegistryStore::kind(const QString &key, const QString &name) const
{
    const QVariant v = m_settings->value(fullKey(key, name));
    if (!v.isValid())
        return Kind::Missing;
    switch (v.typeId()) {
    // Both integer types count as a number, and readDWord() uses the same test.
    case QMetaType::Int:
    case QMetaType::UInt:
        return Kind::DWord;
    case QMetaType::QString:
        return Kind::String;
    default:
        return Kind::Other;
    }
}

// 0 is returned for a missing value and for one of another type, but it can also be the stored
// number; only `ok` tells them apart.
quint32 RegistryStore::readDWord(const QString &key, const QString &name, bool *ok) const
{
    const QVariant v = m_settings->value(fullKey(key, name));
    const bool isDWord = v.typeId() == QMetaType::Int || v.typeId() == QMetaType::UInt;
    if (ok)
        *ok = isDWord;
    return isDWord ? v.toUInt() : 0;
}

QString RegistryStore::readString(const QString &key, const QString &name, bool *ok) const
{
    const QVariant v = m_settings->value(fullKey(key, name));
    const bool isString = v.typeId() == QMetaType::QString;
    if (ok)
        *ok = isString;
    return isString ? v.toString() : QString();
}

bool RegistryStore::writeDWord(const QString &key, const QString &name, quint32 value)
{
    if (!isWritable())
        return false;
    m_settings->setValue(fullKey(key, name), QVariant::fromValue<quint32>(value));
    return afterWrite();
}

bool RegistryStore::writeString(const QString &key, const QString &name, const QString &value)
{
    if (!isWritable())
        return false;
    m_settings->setValue(fullKey(key, name), value);
    return afterWrite();
}

bool RegistryStore::deleteValue(const QString &key, const QString &name)
{
    if (!isWritable())
        return false;
    const QString full = fullKey(key, name);
    // Deleting a value that is not there succeeds and schedules no write.
    if (!m_settings->contains(full))
        return true;
    m_settings->remove(full);
    return afterWrite();
}

bool RegistryStore::keyExists(const QString &key) const
{
    // beginGroup() changes the prefix for later calls on the shared QSettings object, so
    // endGroup() has to follow before the result is returned.
    m_settings->beginGroup(key);
    const bool exists = !m_settings->childKeys().isEmpty() || !m_settings->childGroups().isEmpty();
    m_settings->endGroup();
    return exists;
}

QStringList RegistryStore::valueNames(const QString &key) const
{
    m_settings->beginGroup(key);
    QStringList names = m_settings->childKeys();
    m_settings->endGroup();
    // The names come back in the form fullKey() gave them, so the escapes are undone here.
    for (QString &n : names)
        n = unescapeName(n);
    return names;
}

void RegistryStore::clear()
{
    if (!isWritable())
        return;
    m_settings->clear();
    afterWrite();
}

bool RegistryStore::flush()
{
    m_flushQueued = false;
    // m_settings is still null when the constructor's open() flushes for the first time.
    if (!m_settings || !m_readable)
        return false;
    if (!m_dirty)
        return true;
    m_settings->sync();
    m_dirty = false;
    const bool ok = m_settings->status() == QSettings::NoError;
    if (!ok)
        qCWarning(lcRegistryStore) << "settings store could not be written:" << m_path;
    return ok;
}

// Windows has no writer thread here, so the sync runs at once on the caller's thread.
void RegistryStore::flushInBackground()
{
    flush();
}

#else

bool RegistryStore::isWritable() const
{
    // Whether the disk takes the file is not tested here; that shows only in the result of a
    // flush.
    return m_readable;
}

// The pointer leads into m_values and holds only until that map is changed. Null means that the
// key or the name is missing.
const QVariant *RegistryStore::find(const QString &key, const QString &name) const
{
    const auto k = m_values.constFind(key);
    if (k == m_values.constEnd())
        return nullptr;
    const auto v = k->constFind(name);
    return v == k->constEnd() ? nullptr : &*v;
}

// Notes only which value changed, even when it is set to what it was. submitChanges() looks the
// value up later, so setting it several times before a flush gives one change with the last value.
void RegistryStore::setValue(const QString &key, const QString &name, const QVariant &value)
{
    m_values[key].insert(name, value);
    m_changed.insert({key, name});
}

RegistryStore::Kind RegistryStore::kind(const QString &key, const QString &name) const
{
    const QVariant *v = find(key, name);
    if (!v)
        return Kind::Missing;
    // m_values gets only quint32 and text, from parseValueLine() and the two setters, so whatever
    // is not UInt is a text.
    return v->typeId() == QMetaType::UInt ? Kind::DWord : Kind::String;
}

quint32 RegistryStore::readDWord(const QString &key, const QString &name, bool *ok) const
{
    const QVariant *v = find(key, name);
    // Nothing is converted: the text "10" is no number here, and readString() refuses a number in
    // the same way.
    const bool isDWord = v && v->typeId() == QMetaType::UInt;
    if (ok)
        *ok = isDWord;
    return isDWord ? v->toUInt() : 0;
}

QString RegistryStore::readString(const QString &key, const QString &name, bool *ok) const
{
    const QVariant *v = find(key, name);
    const bool isString = v && v->typeId() == QMetaType::QString;
    if (ok)
        *ok = isString;
    return isString ? v->toString() : QString();
}

bool RegistryStore::writeDWord(const QString &key, const QString &name, quint32 value)
{
    if (!isWritable())
        return false;
    setValue(key, name, QVariant::fromValue<quint32>(value));
    return afterWrite();
}

bool RegistryStore::writeString(const QString &key, const QString &name, const QString &value)
{
    if (!isWritable())
        return false;
    setValue(key, name, value);
    return afterWrite();
}

bool RegistryStore::deleteValue(const QString &key, const QString &name)
{
    if (!isWritable())
        return false;
    auto k = m_values.find(key);
    if (k == m_values.end() || !k->contains(name))
        return true;
    k->remove(name);
    if (k->isEmpty())
        m_values.erase(k);
    // Without this mark the writer's copy would keep the value, and the file with it.
    m_changed.insert({key, name});
    return afterWrite();
}

bool RegistryStore::keyExists(const QString &key) const
{
    const QString below = key + QLatin1Char('/');
    for (auto it = m_values.lowerBound(key); it != m_values.cend(); ++it) {
        if (it.key() != key && !it.key().startsWith(below))
            break;
        if (!it.value().isEmpty())
            return true;
    }
    return false;
}

QStringList RegistryStore::valueNames(const QString &key) const
{
    // value() gives an empty map for an unknown key and does not add the key, as operator[] would.
    return m_values.value(key).keys();
}

void RegistryStore::clear()
{
    if (!isWritable())
        return;
    // The writer learns of deletions only through m_changed, so each value is noted before the map
    // is emptied. A value that somebody else added to the file meanwhile is not among them and
    // stays.
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        for (auto v = it.value().cbegin(); v != it.value().cend(); ++v)
            m_changed.insert({it.key(), v.key()});
    }
    m_values.clear();
    afterWrite();
}

// Turns the noted names into changes with their present values. flush() calls it even when nothing
// was changed, because submit() also starts the retry of failed changes.
void RegistryStore::submitChanges()
{
    Writer::Changes changes;
    for (const auto &changed : std::as_const(m_changed)) {
        const QVariant *v = find(changed.first, changed.second);
        // A noted value that is no longer in m_values was deleted and goes out as an empty
        // optional.
        changes.insert(changed, v ? std::optional<QVariant>(*v) : std::nullopt);
    }
    m_changed.clear();
    m_dirty = false;
    m_writer->submit(changes);
}

// Brings what the writer found in the file into memory. `writerIdle` is true when the caller has
// just waited for the writer; otherwise re-read values are taken only if the writer has nothing
// left to do.
void RegistryStore::takeWriterFindings(bool writerIdle)
{
    Writer::Findings found = m_writer->takeFindings(!writerIdle);
    if (found.unreadable) {
        // Values in memory stay readable for this run, but from here on the setters refuse and
        // nothing is handed to the writer.
        m_readable = false;
        m_changed.clear();
        m_dirty = false;
        reportUnreadable();
        return;
    }
    if (!found.reread)
        return;
    // The file as the writer left it, with what was set since on top.
    for (const auto &changed : std::as_const(m_changed)) {
        // Changes not yet handed over are missing from the writer's copy, so they are put on top,
        // a deletion included; otherwise the takeover below would undo them.
        if (const QVariant *v = find(changed.first, changed.second)) {
            found.disk[changed.first].insert(changed.second, *v);
        } else {
            auto k = found.disk.find(changed.first);
            if (k != found.disk.end()) {
                k->remove(changed.second);
                if (k->isEmpty())
                    found.disk.erase(k);
            }
        }
    }
    m_values = found.disk;
}

void RegistryStore::flushInBackground()
{
    m_flushQueued = false;
    if (!m_readable)
        return;
    // Findings come first, as they can turn the store unreadable; hence the second test of
    // m_readable.
    takeWriterFindings(false);
    if (m_readable && m_dirty)
        submitChanges();
}

bool RegistryStore::flush()
{
    m_flushQueued = false;
    if (!m_readable)
        return false;
    // The order matters: hand over, wait, then take the findings. m_changed is empty by then and
    // the writer's copy holds the submitted changes, so it can replace m_values as it is.
    submitChanges();
    const bool ok = m_writer->waitIdle();
    takeWriterFindings(true);
    // The findings may just have cleared m_readable, which makes this a failure too.
    return ok && m_readable;
}

#endif

void RegistryStore::scheduleFlush()
{
    if (m_flushQueued)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        // Without an application no event loop would run the queued call, so the write happens
        // now.
        flush();
        return;
    }
    m_flushQueued = true;
    // Everything written in this turn of the event loop goes to disk in one
    // write at its end; the program's exit writes what is still pending.
    static bool quitHooked = false;
    if (!quitHooked) {
        // The connection is made once per process. It uses flush(), which waits for the disk, and
        // so also saves changes whose queued call would no longer run.
        quitHooked = true;
        QObject::connect(app, &QCoreApplication::aboutToQuit, [] { RegistryStore::instance().flush(); });
    }
    QMetaObject::invokeMethod(
        app,
        [] {
            RegistryStore &store = RegistryStore::instance();
            // A flush in between has cleared the flag and done the work already.
            if (!store.m_flushQueued)
                return;
            store.m_flushQueued = false;
            // Inside a batch nothing is written; m_dirty stays set and endBatch() does the flush.
            if (store.m_batchDepth == 0)
                store.flushInBackground();
        },
        Qt::QueuedConnection);
}

// The true it returns means that the change was accepted, not that it is on the disk.
bool RegistryStore::afterWrite()
{
    m_dirty = true;
    if (m_batchDepth == 0)
        scheduleFlush();
    return true;
}

void RegistryStore::beginBatch()
{
    // Batches may nest; only the outermost endBatch() writes.
    ++m_batchDepth;
}

bool RegistryStore::endBatch()
{
    // The test keeps an unmatched call from taking the depth below zero, which would stop later
    // writes from being scheduled.
    if (m_batchDepth > 0)
        --m_batchDepth;
    if (m_batchDepth == 0 && m_dirty) {
        // With an application the result is true as soon as the flush is started; without one the
        // flush is waited for and its result returned.
        if (QCoreApplication::instance())
            flushInBackground();
        else
            return flush();
    }
    return true;
}

#include "core/Pc_file.h"

#include "core/vlmLogging.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>

#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcFiles, "velmora.core.files")

// The system's calls end a path at its first NUL: what follows would be
// dropped silently and the file written elsewhere.
bool refusedPath(const QString &path)
{
    if (!path.contains(QChar(0)))
        return false;
    qCWarning(lcFiles).noquote() << "path with a NUL character refused:"
                                 << QString(path).replace(QChar(0), QStringLiteral("\\0"));
    return true;
}

constexpr mode_t OwnerOnlyMode = 0600;
constexpr int OpenRetries = 200;
constexpr int OpenRetryDelayMs = 10;
constexpr qsizetype ReadAheadSize = 64 * 1024;

constexpr quint8 crcStep(quint8 crc, quint8 data)
{
    for (int i = 0; i < 8; ++i) {
        if ((crc ^ data) & 0x01)
            crc = quint8((crc >> 1) ^ 0x8C);
        else
            crc = quint8(crc >> 1);
        data = quint8(data >> 1);
    }
    return crc;
}

// The register is eight bits wide and the polynomial reflected, so one table
// lookup per byte gives the same result as the eight single steps.
constexpr std::array<quint8, 256> crcTable = [] {
    std::array<quint8, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = crcStep(0, quint8(i));
    return t;
}();

// Bytes 0x80..0x9F of Windows-1252; the five unassigned bytes map to the C1
// control of the same value, as Windows does, so every byte round-trips.
constexpr std::array<char16_t, 32> cp1252High = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString folderOf(const QString &path)
{
    qsizetype idx = path.lastIndexOf(QLatin1Char('/'));
#ifdef Q_OS_WIN
    idx = qMax(idx, path.lastIndexOf(QLatin1Char('\\')));
#endif
    return idx < 0 ? QString() : path.left(idx + 1);
}

// Name start of the temporary files of a rewrite of `path`: "." + the file
// name + "." (then six random characters). A name too long for that gets a
// short form from a digest of it, so the temporary file always fits.
QByteArray tempPrefix(const QString &path)
{
    const QByteArray name = QFile::encodeName(path.mid(folderOf(path).size()));
    if (name.size() + 8 <= NAME_MAX)
        return '.' + name + '.';
    return ".vlm" + QCryptographicHash::hash(name, QCryptographicHash::Sha1).toHex().left(16) + '.';
}

// Temporary files of earlier rewrites of `path` that a crash left behind.
// Called while the lock on the file is held, so no other rewrite of it can be
// under way.
void removeStaleTemps(const QString &path, const QString &ownTemp)
{
    const QByteArray folder = QFile::encodeName(folderOf(path).isEmpty() ? QStringLiteral("./") : folderOf(path));
    const QByteArray prefix = tempPrefix(path);
    const QByteArray ownPath = QFile::encodeName(ownTemp);
    const QByteArray own = ownPath.mid(ownPath.lastIndexOf('/') + 1);
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            continue;
        if (name != own)
            ::unlink((folder + name).constData());
    }
    ::closedir(dir);
}

// Syncs the folder holding `path`, so that a rename into it survives a power
// cut. A file system that cannot sync folders says so with EINVAL: nothing
// more can be done there, and the rename stands as on any other.
bool syncFolderOf(const QString &path)
{
    const QByteArray folder = QFile::encodeName(folderOf(path).isEmpty() ? QStringLiteral("./") : folderOf(path));
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    ::close(fd);
    return ok;
}

bool isNetworkPath(const QString &path)
{
    return path.startsWith(QLatin1String("\\\\")) || path.startsWith(QLatin1String("//"));
}

// Errors after which waiting cannot help: the folder is missing or the path
// cannot name a file at all.
bool isFinalError(int error)
{
    return error == ENOENT || error == ENOTDIR || error == EISDIR || error == ENAMETOOLONG || error == ELOOP;
}

// Waits while timers, repaints and input of the calling thread go on.
void waitProcessingEvents(int ms)
{
    if (QCoreApplication::instance() && QThread::currentThread()->eventDispatcher()) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        QThread::msleep(ms);
    }
}

bool writeAll(int fd, const char *data, qint64 count)
{
    while (count > 0) {
        const ssize_t n = ::write(fd, data, size_t(count));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0)
            return false;
        data += n;
        count -= n;
    }
    return true;
}

ssize_t readAt(int fd, char *data, size_t size, off_t offset)
{
    for (;;) {
        const ssize_t n = ::pread(fd, data, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        return n;
    }
}

} // namespace

quint8 Crc8Update(quint8 crc, quint8 data)
{
    return crcStep(crc, data);
}

quint8 Crc8Block(quint8 crc, const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        crc = crcTable[quint8(crc ^ quint8(data[i]))];
    return crc;
}

QByteArray ToAnsi(const QString &text)
{
    // At most one byte per character: written in place, cut to length at the end.
    QByteArray out(text.size(), Qt::Uninitialized);
    char *to = out.data();
    qsizetype n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            to[n++] = char(c);
            continue;
        }
        char byte = '?';
        for (int k = 0; k < 32; ++k) {
            if (cp1252High[k] == c) {
                byte = char(0x80 + k);
                break;
            }
        }
        // A character outside the BMP is one character, one '?'.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        to[n++] = byte;
    }
    out.truncate(n);
    return out;
}

QString FromAnsi(const QByteArray &bytes)
{
    QString out;
    out.resize(bytes.size());
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 b = quint8(bytes.at(i));
        d[i] = (b >= 0x80 && b < 0xA0) ? QChar(cp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

clFile::clFile() = default;

clFile::~clFile()
{
    Close();
}

bool clFile::OpenCreate(const QString &path)
{
    return open(path, Mode::Create);
}

bool clFile::OpenReadWrite(const QString &path)
{
    return open(path, Mode::ReadWrite);
}

bool clFile::OpenAppend(const QString &path)
{
    return open(path, Mode::Append);
}

bool clFile::OpenRead(const QString &path)
{
    return open(path, Mode::Read);
}

bool clFile::OpenAppendShared(const QString &path)
{
    return open(path, Mode::AppendShared);
}

clFile::AppendResult clFile::AppendLocked(const QByteArray &ifEmpty, const QByteArray &text)
{
    if (m_fd < 0 || m_lockFd >= 0 || m_waiting)
        return AppendResult::Failed;
    m_waiting = true;
    bool locked = false;
    for (int attempt = 0;; ++attempt) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            break;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            break;
        if (attempt >= OpenRetries)
            break;
        waitProcessingEvents(OpenRetryDelayMs);
    }
    m_waiting = false;
    if (!locked)
        return AppendResult::Held;

    // The holder we waited for may have replaced or removed the file.
    struct stat held
    {
    };
    struct stat named
    {
    };
    AppendResult result = AppendResult::Written;
    if (::fstat(m_fd, &held) != 0) {
        result = AppendResult::Failed;
    } else if (::stat(QFile::encodeName(m_path).constData(), &named) != 0 || held.st_dev != named.st_dev ||
               held.st_ino != named.st_ino) {
        result = AppendResult::Replaced;
    } else {
        QByteArray bytes = held.st_size == 0 ? ifEmpty + text : text;
        char last = '\n';
        if (held.st_size > 0 && readAt(m_fd, &last, 1, off_t(held.st_size - 1)) == 1 && last != '\n')
            bytes.prepend("\r\n"); // a cut write left its line unfinished
        if (!writeAll(m_fd, bytes.constData(), bytes.size()))
            result = AppendResult::Failed;
    }
    ::flock(m_fd, LOCK_UN);
    return result;
}

bool clFile::open(const QString &path, Mode mode)
{
    // A timer that runs while this object waits for its file must not start a
    // second open on it.
    if (m_waiting)
        return false;
    if (refusedPath(path)) {
        Close();
        return false;
    }

    if (mode == Mode::Create || mode == Mode::ReadWrite) {
        const QString folder = folderOf(path);
        if (!folder.isEmpty())
            QDir().mkdir(folder); // this one level only; failure shows in the open
    }

    Close();

    if (mode != Mode::Create && isNetworkPath(path) && !QFile::exists(path))
        return false;

    m_waiting = true;
    bool ok = false;
    for (int attempt = 0;; ++attempt) {
        int error = 0;
        if (tryOpen(path, mode, error)) {
            ok = true;
            break;
        }
        if (isFinalError(error) || attempt >= OpenRetries)
            break;
        waitProcessingEvents(OpenRetryDelayMs);
    }
    m_waiting = false;
    return ok;
}

bool clFile::tryOpen(const QString &path, Mode mode, int &error)
{
    const QByteArray name = QFile::encodeName(path);
    int flags = O_CLOEXEC | O_CREAT;
    switch (mode) {
    case Mode::Create:
    case Mode::ReadWrite:
        flags |= O_RDWR;
        break;
    case Mode::Append:
    case Mode::AppendShared:
        flags |= O_RDWR | O_APPEND;
        break;
    case Mode::Read:
        flags |= O_RDONLY;
        break;
    }

    // Data files hold members' names, contacts and results: a new one is
    // readable by its owner only, like the settings store.
    const int fd = ::open(name.constData(), flags, OwnerOnlyMode);
    if (fd < 0) {
        error = errno;
        return false;
    }
    m_mode = mode;
    m_lineEndChecked = false;
    m_skippedLines = 0;
    if (mode == Mode::AppendShared) {
        m_path = path;
        m_eof = false;
        m_writeFailed = false;
        m_bufPos = m_bufLen = 0;
        m_fd = fd;
        return true;
    }
    // flock() locks belong to the open file description, so a second clFile
    // in this process is kept out just like another process.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
        ::close(fd);
        return false;
    }
    // The holder we waited for may have replaced or removed the file; the lock
    // only counts when it is on the file that the path names now.
    struct stat held
    {
    };
    struct stat named
    {
    };
    if (::fstat(fd, &held) != 0 || ::stat(name.constData(), &named) != 0 || held.st_dev != named.st_dev ||
        held.st_ino != named.st_ino) {
        error = EAGAIN;
        ::close(fd);
        return false;
    }

    m_path = path;
    m_eof = false;
    m_writeFailed = false;
    m_bufPos = m_bufLen = 0;

    if (mode == Mode::Create) {
        // The old content stays whole until the new one is complete: without
        // a temporary file beside it there is no rewrite.
        QByteArray temp = QFile::encodeName(folderOf(path)) + tempPrefix(path) + "XXXXXX";
        const int tempFd = ::mkostemp(temp.data(), O_CLOEXEC);
        if (tempFd < 0) {
            error = errno;
            ::close(fd);
            return false;
        }
        // The rewrite keeps the owner's bits of the old file; others lose theirs.
        ::fchmod(tempFd, held.st_mode & 0700);
        m_lockFd = fd;
        m_fd = tempFd;
        m_tempPath = QFile::decodeName(temp);
        return true;
    }
    m_fd = fd;
    return true;
}

bool clFile::IsOpen() const
{
    return m_fd >= 0;
}

bool clFile::IsEof() const
{
    return m_eof;
}

void clFile::discardRewrite()
{
    ::close(m_fd);
    ::unlink(QFile::encodeName(m_tempPath).constData());
}

bool clFile::Close()
{
    if (m_fd < 0)
        return true;
    reportSkippedLines();
    bool ok = true;
    if (m_lockFd >= 0) {
        if (m_writeFailed || ::fsync(m_fd) != 0) {
            discardRewrite();
            ok = false;
        } else {
            bool placed = ::close(m_fd) == 0;
            if (placed) {
                removeStaleTemps(m_path, m_tempPath);
                placed =
                    ::rename(QFile::encodeName(m_tempPath).constData(), QFile::encodeName(m_path).constData()) == 0;
            }
            if (!placed) {
                ::unlink(QFile::encodeName(m_tempPath).constData());
                ok = false;
            } else if (!syncFolderOf(m_path)) {
                // The new content is in place but may not outlive a power cut:
                // callers that answer for it (units, backups) must not yet.
                ok = false;
            }
        }
        // Released only now, so a waiting opener finds the new content.
        ::close(m_lockFd);
        m_lockFd = -1;
        m_tempPath.clear();
    } else {
        ::close(m_fd);
    }
    m_fd = -1;
    m_path.clear();
    m_eof = false;
    m_bufPos = m_bufLen = 0;
    return ok;
}

void clFile::Abandon()
{
    if (m_fd >= 0 && m_lockFd >= 0)
        m_writeFailed = true;
    Close();
}

bool clFile::dropReadAhead()
{
    const qsizetype unread = m_bufLen - m_bufPos;
    m_bufPos = m_bufLen = 0;
    if (unread > 0 && ::lseek(m_fd, -off_t(unread), SEEK_CUR) < 0)
        return false;
    return true;
}

void clFile::Flush()
{
    if (m_fd < 0)
        return;
    dropReadAhead();
    ::fsync(m_fd);
}

void clFile::Truncate()
{
    if (m_fd < 0)
        return;
    dropReadAhead();
    ::lseek(m_fd, 0, SEEK_SET);
    if (::ftruncate(m_fd, 0) != 0)
        m_writeFailed = true;
}

void clFile::Delete(const QString &path)
{
    if (refusedPath(path))
        return;
    ::unlink(QFile::encodeName(path).constData());
}

clFile::Identity clFile::GetIdentity()
{
    struct stat st
    {
    };
    Identity id;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return id;
    id.device = quint64(st.st_dev);
    id.inode = quint64(st.st_ino);
    id.size = qint64(st.st_size);
    id.modifiedNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

bool clFile::ReplaceTail(const Identity &expected, qint64 offset, const QByteArray &tail)
{
    if (m_fd < 0 || m_mode != Mode::ReadWrite || offset < 0 || offset > expected.size || !(GetIdentity() == expected))
        return false;
    dropReadAhead();
    if (::ftruncate(m_fd, off_t(offset)) != 0)
        return false;
    qint64 done = 0;
    while (done < tail.size()) {
        const ssize_t n = ::pwrite(m_fd, tail.constData() + done, size_t(tail.size() - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return ::fdatasync(m_fd) == 0;
}

quint32 clFile::GetSize()
{
    struct stat st
    {
    };
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return quint32(quint64(st.st_size) & 0xFFFFFFFFu);
}

qint32 clFile::GetLastWriteTime(QDateTime &time)
{
    struct stat st
    {
    };
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    // Seconds from 30 December 1899 to 1 January 1970.
    constexpr qint64 epochOffset = 25569LL * 86400LL;
    const qint64 seconds = qint64(st.st_mtim.tv_sec) + epochOffset;
    time = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000, Qt::UTC);
    return qint32(quint32(quint64(seconds) & 0xFFFFFFFFu));
}

qint32 clFile::GetLastWriteSeconds()
{
    QDateTime unused;
    return GetLastWriteTime(unused);
}

bool clFile::fillBuffer()
{
    if (m_buffer.size() < ReadAheadSize)
        m_buffer.resize(ReadAheadSize);
    for (;;) {
        const ssize_t n = ::read(m_fd, m_buffer.data(), size_t(ReadAheadSize));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                m_eof = true;
            return false;
        }
        m_bufPos = 0;
        m_bufLen = n;
        return true;
    }
}

bool clFile::ReadLine(char *buffer, quint16 n)
{
    if (m_fd < 0 || buffer == nullptr || n < 2)
        return false;
    qsizetype stored = 0;
    const qsizetype room = qsizetype(n) - 1;
    for (;;) {
        if (m_bufPos >= m_bufLen && !fillBuffer())
            return false; // end of file or read error: the partial line is not returned
        const char *src = m_buffer.constData() + m_bufPos;
        const qsizetype take = qMin(m_bufLen - m_bufPos, room - stored);
        const void *lf = std::memchr(src, '\n', size_t(take));
        const qsizetype count = lf ? (static_cast<const char *>(lf) - src) + 1 : take;
        std::memcpy(buffer + stored, src, size_t(count));
        stored += count;
        m_bufPos += count;
        if (lf || stored == room) {
            buffer[stored] = '\0';
            return true;
        }
    }
}

bool clFile::ReadLineString(QByteArray &line)
{
    if (m_fd < 0)
        return false;
    for (;;) {
        line.clear();
        bool tooLong = false;
        for (;;) {
            if (m_bufPos >= m_bufLen && !fillBuffer())
                return false; // end of file or read error: an unfinished last line is not returned
            const char *src = m_buffer.constData() + m_bufPos;
            const qsizetype avail = m_bufLen - m_bufPos;
            const void *lf = std::memchr(src, '\n', size_t(avail));
            const qsizetype count = lf ? (static_cast<const char *>(lf) - src) + 1 : avail;
            if (!tooLong && line.size() + count > MaxLineLength) {
                tooLong = true;
                line.clear();
            }
            if (!tooLong)
                line.append(src, count);
            m_bufPos += count;
            if (lf)
                break;
        }
        if (!tooLong && !line.contains('\0'))
            return true;
        ++m_skippedLines;
    }
}

void clFile::reportSkippedLines()
{
    if (m_skippedLines == 0)
        return;
    qWarning().noquote() << "skipped" << m_skippedLines << "damaged line(s) of" << m_path;
    if (vlmLog)
        vlmLog->WriteEntry(QStringLiteral("Damaged Lines Skipped"), {m_path, QString::number(m_skippedLines)});
    m_skippedLines = 0;
}

bool clFile::endUnfinishedLine()
{
    m_lineEndChecked = true;
    struct stat st
    {
    };
    if (::fstat(m_fd, &st) != 0 || st.st_size == 0)
        return true;
    char last = 0;
    if (readAt(m_fd, &last, 1, off_t(st.st_size - 1)) != 1)
        return false;
    if (last == '\n')
        return true;
    qWarning().noquote() << "ending an unfinished last line of" << m_path;
    return writeAll(m_fd, "\r\n", 2);
}

bool clFile::WriteText(const char *buffer, quint16 length)
{
    if (m_fd < 0 || buffer == nullptr)
        return false;
    return WriteBytes(buffer, qint64(qstrnlen(buffer, length)));
}

bool clFile::WriteString(const QByteArray &text)
{
    if (m_fd < 0)
        return false;
    return WriteBytes(text.constData(), qint64(qstrnlen(text.constData(), size_t(text.size()))));
}

bool clFile::WriteBytes(const char *buffer, qint64 count)
{
    if (m_fd < 0 || count < 0 || (buffer == nullptr && count > 0))
        return false;
    if (!dropReadAhead() || (m_mode == Mode::Append && !m_lineEndChecked && count > 0 && !endUnfinishedLine()) ||
        !writeAll(m_fd, buffer, count)) {
        m_writeFailed = true;
        return false;
    }
    return true;
}

void clFile::NextField(QByteArray &line, QByteArray &field, const char *delimiters)
{
    qsizetype p = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) != '\0' && std::strchr(delimiters, line.at(i))) {
            p = i;
            break;
        }
    }
    if (p >= 0) {
        field = line.left(p);
        line = line.mid(p + 1);
    } else {
        field = line;
        line.clear();
    }
    if (field.size() >= 2 && field.endsWith("\r\n"))
        field.chop(2);
}

void clFile::NextCsvField(QByteArray &line, QByteArray &field)
{
    NextField(line, field, ",");
}

bool clFile::AppendChecksum()
{
    if (m_fd < 0 || !dropReadAhead() || ::lseek(m_fd, 0, SEEK_CUR) < 0)
        return false;
    QByteArray block(ReadAheadSize, Qt::Uninitialized);
    quint8 crc = FileCrcStart;
    off_t offset = 0;
    for (;;) {
        const ssize_t n = readAt(m_fd, block.data(), size_t(block.size()), offset);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        crc = Crc8Block(crc, block.constData(), n);
        offset += n;
    }
    // Positioned writes leave the file position where the caller had it.
    const char byte = char(crc);
    if (::pwrite(m_fd, &byte, 1, offset) != 1) {
        m_writeFailed = true;
        return false;
    }
    return true;
}

bool clFile::VerifyChecksum()
{
    if (m_fd < 0 || !dropReadAhead() || ::lseek(m_fd, 0, SEEK_CUR) < 0)
        return false;
    QByteArray block(ReadAheadSize, Qt::Uninitialized);
    quint8 crc = FileCrcStart;
    bool haveLast = false;
    char last = 0;
    off_t offset = 0;
    for (;;) {
        const ssize_t n = readAt(m_fd, block.data(), size_t(block.size()), offset);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        // The last byte seen so far may be the trailer: hold it back.
        if (haveLast)
            crc = Crc8Update(crc, quint8(last));
        crc = Crc8Block(crc, block.constData(), n - 1);
        last = block.at(n - 1);
        haveLast = true;
        offset += n;
    }
    return haveLast && quint8(last) == crc;
}

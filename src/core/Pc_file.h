#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// One step of the one-byte checksum that some data files carry as their last
// byte (reflected polynomial 0x8C, no final inversion).
quint8 Crc8Update(quint8 crc, quint8 data);
// The same checksum over a block of bytes, continuing from `crc`.
quint8 Crc8Block(quint8 crc, const char *data, qsizetype size);
// Start value of the trailer checksum of data files.
constexpr quint8 FileCrcStart = 0xA8;

// Narrow text of the data files is Windows-1252: these convert between it and
// QString. A character that has no Windows-1252 byte becomes '?'.
QByteArray ToAnsi(const QString &text);
QString FromAnsi(const QByteArray &bytes);

// The file helper for every text and CSV data file. A file is opened
// exclusively: no other clFile, in this process or another, can open it
// until it is closed. An open that finds the file held waits for it (up to
// about two seconds) while the event loop keeps running.
//
// Files it creates are readable and writable by their owner only (0600), and
// a rewrite takes away what others could do with the old file: data files
// hold members' personal data.
//
// A file opened with OpenCreate is written to a temporary file beside it and
// renamed over the old one when it is closed, so a crash or a failed write
// never leaves a half-written file behind; the old file stays locked meanwhile.
class clFile
{
  public:
    clFile();
    ~clFile();
    clFile(const clFile &) = delete;
    clFile &operator=(const clFile &) = delete;

    // Each open first closes a file the object holds; true when open.
    bool OpenCreate(const QString &path);    // read/write, emptied or created
    bool OpenReadWrite(const QString &path); // read/write, kept or created
    bool OpenAppend(const QString &path);    // read/append, kept or created
    bool OpenRead(const QString &path);      // read, kept or created empty
    // Opened for appending but not locked: each AppendLocked takes the lock
    // only for its own write, so the file can stay open between writes while
    // another holder can still take it in between.
    bool OpenAppendShared(const QString &path);

    enum class AppendResult { Written, Held, Replaced, Failed };
    // For a file opened with OpenAppendShared: waits for the lock as an open
    // does, then appends `text`, preceded by `ifEmpty` when the file is empty,
    // in one write. Replaced when the path no longer names the open file
    // (removed or renamed over): nothing is written, and the caller reopens.
    AppendResult AppendLocked(const QByteArray &ifEmpty, const QByteArray &text);

    // What names a file's content on disk: when it is the same as after our
    // own last write, nobody has written or replaced the file since.
    struct Identity
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        bool operator==(const Identity &o) const = default;
    };
    // Of the open file; size -1 when it cannot be read.
    Identity GetIdentity();
    // For a file opened with OpenReadWrite: cuts it at `offset` and writes
    // `tail` there in one write, then syncs it. The bytes before `offset`
    // are never touched, so a process killed meanwhile leaves them whole,
    // with at most the first part of `tail` after them (its last line
    // without its line end). False when the file is not `expected` or a
    // step failed.
    bool ReplaceTail(const Identity &expected, qint64 offset, const QByteArray &tail);

    bool IsOpen() const;
    bool IsEof() const;
    // Closes the file. For a file opened with OpenCreate this puts the new
    // content in place and syncs its folder; false when that failed (the old
    // content then stays, or, when only the folder's sync failed, the new
    // content stands without the promise of outliving a power cut).
    bool Close();
    // Closes the file; a rewrite begun with OpenCreate is dropped and the old
    // content stays as it was.
    void Abandon();
    void Flush();
    void Truncate();
    static void Delete(const QString &path);
    quint32 GetSize();
    // Last write time (UTC, as the file system keeps it) and the same as whole
    // seconds since 30 December 1899 (low 32 bits); 0 when it cannot be read.
    qint32 GetLastWriteTime(QDateTime &time);
    qint32 GetLastWriteSeconds();

    // Reads the next line into `buffer` (size `n`, zero-terminated), at most
    // n - 1 bytes; the line feed is kept. A last line without a line feed is
    // not returned: the read that meets the end sets the end-of-file flag.
    bool ReadLine(char *buffer, quint16 n);
    // The next whole line, with its CR LF. A line that holds a zero byte or is
    // longer than MaxLineLength cannot be a record of any store: it is skipped
    // (counted in SkippedLines and logged once when the file is closed), so
    // the lines around it keep their meaning.
    bool ReadLineString(QByteArray &line);
    static constexpr qsizetype MaxLineLength = 256 * 1024;
    int SkippedLines() const { return m_skippedLines; }

    bool WriteText(const char *buffer, quint16 length); // up to the first zero byte
    bool WriteString(const QByteArray &text);           // up to the first zero byte
    bool WriteBytes(const char *buffer, qint64 count);

    // Cuts the next field off `line` at the first of the delimiter characters.
    static void NextField(QByteArray &line, QByteArray &field, const char *delimiters);
    static void NextCsvField(QByteArray &line, QByteArray &field);

    bool AppendChecksum();
    bool VerifyChecksum();

  private:
    enum class Mode { Create, ReadWrite, Append, Read, AppendShared };
    bool open(const QString &path, Mode mode);
    bool tryOpen(const QString &path, Mode mode, int &error);
    bool fillBuffer();
    bool dropReadAhead();
    void discardRewrite();
    bool endUnfinishedLine();
    void reportSkippedLines();

    int m_fd = -1;     // the handle all reads and writes go through
    int m_lockFd = -1; // the original file, held locked while it is rewritten
    QString m_path;
    QString m_tempPath;
    bool m_eof = false;
    bool m_writeFailed = false;
    bool m_waiting = false;
    Mode m_mode = Mode::Read;
    // An append first ends a line a cut write left unfinished, so new data is
    // never glued to the fragment.
    bool m_lineEndChecked = false;
    int m_skippedLines = 0;

    // Read-ahead buffer: lines are read from here, not one call per byte.
    QByteArray m_buffer;
    qsizetype m_bufPos = 0;
    qsizetype m_bufLen = 0;
};

/*
 * Exercises clFile and its helper functions against real files in a temporary folder: checksum
 * trailers, reading lines and fields, writing, text conversion, sharing, and rewrites that replace
 * a file only on Close. Two helpers go round clFile and use QFile, so that what it wrote is judged
 * by the bytes on disk and what it reads is known exactly. Where an open may have to wait for
 * another holder, a timer counter tells whether events ran meanwhile. A separate helper program
 * takes the part of the second process, holding a file or rewriting it under strace.
 */
#include "TestSupport.h"

#include "core/Pc_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/stat.h>

namespace {

// A file that cannot be opened gives a marker text, so that a comparison does not mistake it for
// an empty file.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// A failed QVERIFY here returns from this helper only; the failure is recorded, but the calling
// test runs on.
void writeRaw(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Counts the ticks of a 50 ms timer, i.e. proves the event loop ran.
struct TickCounter
{
    // A QTimer fires only while its thread processes events, so ticks stays 0 through any call
    // that blocks or returns at once.
    QTimer timer;
    int ticks = 0;
    TickCounter()
    {
        timer.setInterval(50);
        // The lambda holds this, so a counter must stay where it was built; the connection ends
        // when the timer member is destroyed.
        QObject::connect(&timer, &QTimer::timeout, [this] { ++ticks; });
        timer.start();
    }
};

} // namespace

class TestPcFile : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // One folder serves the whole class, so files left by one test are still there for later ones.
    // Tests therefore use names of their own or write the file anew first.
    QString path(const QString &name) const { return m_dir.filePath(name); }

    QString holderProgram() const
    {
        // ctest names the build folder; run by hand, the tests sit in <build>/tests.
        const QString build =
            qEnvironmentVariable("VELMORA_BUILD_DIR", QCoreApplication::applicationDirPath() + QStringLiteral("/.."));
        return build + QStringLiteral("/tools/fileholder");
    }

    // Starts the helper that holds `file` open from another process.
    bool startHolder(QProcess &holder, const QString &file)
    {
        holder.start(holderProgram(), {file});
        // The helper must have answered before the test goes on; otherwise the test could open the
        // file first. Any first line other than "held" counts as failure.
        if (!holder.waitForStarted(10000) || !holder.waitForReadyRead(10000))
            return false;
        return holder.readLine().trimmed() == "held";
    }

  private slots:
    void crcCheckValues_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        QTest::newRow("published check") << QByteArray("123456789") << 0x00 << 0xA1;
        // The value 0x91 for "abc" comes back as the valid trailer byte in
        // trailerEdgeFiles_data().
        QTest::newRow("file start abc") << QByteArray("abc") << 0xA8 << 0x91;
        // With no bytes to fold in, the start value comes out unchanged.
        QTest::newRow("file start empty") << QByteArray() << 0xA8 << 0xA8;
    }
    void crcCheckValues()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, start);
        QFETCH(int, expected);
        quint8 crc = quint8(start);
        // The step function is fed one byte at a time and the block function all at once; both
        // must reach the same value. The cast keeps bytes above 127 from turning negative where
        // char is signed.
        for (char c : bytes)
            crc = Crc8Update(crc, quint8(c));
        QCOMPARE(int(crc), expected);
        QCOMPARE(int(Crc8Block(quint8(start), bytes.constData(), bytes.size())), expected);
    }

    void crcBlockMatchesStepsOnEveryByte()
    {
        // All 256 byte values, zero among them, so a block function that stopped at a zero byte
        // would be caught.
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        quint8 stepped = FileCrcStart;
        for (char c : all)
            stepped = Crc8Update(stepped, quint8(c));
        QCOMPARE(Crc8Block(FileCrcStart, all.constData(), all.size()), stepped);
    }

    void trailerRoundTripAndEveryByteChangeIsCaught()
    {
        const QString p = path("members.dat");
        const QByteArray content("v1\r\n12,abc,def,\r\n7,x,y,\r\n");
        {
            clFile f;
            QVERIFY(f.OpenCreate(p));
            QVERIFY(f.WriteString(content));
            // The trailer goes on last, after all the content it has to cover.
            QVERIFY(f.AppendChecksum());
            QVERIFY(f.Close());
        }
        const QByteArray good = readAll(p);
        // The trailer is a single byte, and the content in front of it is left as written.
        QCOMPARE(good.size(), content.size() + 1);
        QCOMPARE(good.left(content.size()), content);
        {
            clFile f;
            QVERIFY(f.OpenRead(p));
            QVERIFY(f.VerifyChecksum());
        }
        // The range includes the last index, so a change to the trailer itself must be caught as
        // well as one to the content.
        for (qsizetype i = 0; i < good.size(); ++i) {
            QByteArray bad = good;
            // Flips the lowest bit, for example '1' (0x31) to '0' (0x30). Every round starts again
            // from the good bytes, so exactly one byte is wrong at a time.
            bad[i] = char(bad.at(i) ^ 0x01);
            writeRaw(p, bad);
            clFile f;
            QVERIFY(f.OpenRead(p));
            QVERIFY2(!f.VerifyChecksum(), qPrintable(QStringLiteral("byte %1 changed").arg(i)));
        }
    }

    void trailerEdgeFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("verifies");
        // The trailer over no content is the start value itself, so this one-byte file verifies,
        // while a file of no bytes has no trailer and fails.
        QTest::newRow("only the start value") << QByteArray("\xA8", 1) << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("abc and its trailer") << QByteArray("abc\x91", 4) << true;
        QTest::newRow("abc and a wrong trailer") << QByteArray("abc\x92", 4) << false;
    }
    void trailerEdgeFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, verifies);
        const QString p = path("edge.dat");
        writeRaw(p, bytes);
        clFile f;
        QVERIFY(f.OpenRead(p));
        QCOMPARE(f.VerifyChecksum(), verifies);
    }

    void appendChecksumCoversWholeFileAndKeepsPosition()
    {
        const QString p = path("pos.dat");
        writeRaw(p, "first\r\nsecond\r\n");
        clFile f;
        QVERIFY(f.OpenReadWrite(p)); // position 0: every byte lies beyond it
        QVERIFY(f.AppendChecksum());
        QByteArray line;
        // Reading still begins at the first line, so AppendChecksum went over the whole file and
        // put the position back.
        QVERIFY(f.ReadLineString(line));
        QCOMPARE(line, QByteArray("first\r\n"));
        // Verifying between two reads must not move the position either, or the second line would
        // be lost.
        QVERIFY(f.VerifyChecksum());
        QVERIFY(f.ReadLineString(line));
        QCOMPARE(line, QByteArray("second\r\n"));
        f.Close();
        const QByteArray bytes = readAll(p);
        QCOMPARE(quint8(bytes.back()), Crc8Block(FileCrcStart, bytes.constData(), bytes.size() - 1));
    }

    void readLines_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QList<QByteArray>>("lines");
        QTest::newRow("crlf lines") << QByteArray("a,b,\r\nc,\r\n") << QList<QByteArray>{"a,b,\r\n", "c,\r\n"};
        // Text after the last line feed is not returned as a line.
        QTest::newRow("last line without lf") << QByteArray("a\r\nb") << QList<QByteArray>{"a\r\n"};
        QTest::newRow("empty file") << QByteArray() << QList<QByteArray>{};
        // A checksum can happen to be 10, the code of a line feed, and then reads as one extra
        // line "\n". Code that walks a file with a trailer has to put up with it.
        QTest::newRow("trailer byte 10 is one more line") << QByteArray("x\r\n\n") << QList<QByteArray>{"x\r\n", "\n"};
        // Any other trailer byte is an unfinished last line and so is left out.
        QTest::newRow("trailer byte other than 10") << QByteArray("x\r\n\x91") << QList<QByteArray>{"x\r\n"};
        // A damaged line is one bad line: skipped whole, its neighbours kept.
        QTest::newRow("line with a zero byte is skipped")
            << QByteArray("ab\0cd\r\nef\r\n", 11) << QList<QByteArray>{"ef\r\n"};
        const QByteArray longText(25000, 'L');
        QTest::newRow("long line is one line")
            << (longText + "\r\nz\r\n") << QList<QByteArray>{longText + "\r\n", "z\r\n"};
        // Longer than the bound by 70000 bytes, so the rest of the line has to be thrown away up
        // to its line feed before "z" can be read.
        const QByteArray hugeText(clFile::MaxLineLength + 70000, 'H');
        QTest::newRow("line over the bound is skipped")
            << ("a\r\n" + hugeText + "\r\nz\r\n") << QList<QByteArray>{"a\r\n", "z\r\n"};
        // Lines that straddle the read-ahead buffer's refills.
        QByteArray many;
        QList<QByteArray> manyLines;
        for (int i = 0; i < 20000; ++i) {
            const QByteArray l = "line " + QByteArray::number(i) + QByteArray(i % 37, 'x') + "\r\n";
            many += l;
            manyLines << l;
        }
        QTest::newRow("many lines") << many << manyLines;
    }
    void readLines()
    {
        QFETCH(QByteArray, content);
        QFETCH(QList<QByteArray>, lines);
        const QString p = path("lines.dat");
        writeRaw(p, content);
        clFile f;
        QVERIFY(f.OpenRead(p));
        QList<QByteArray> got;
        QByteArray line;
        // Even an empty file is not at its end before the first read; the state is set once a read
        // has found no further line.
        QVERIFY(!f.IsEof());
        while (f.ReadLineString(line))
            got << line;
        QCOMPARE(got, lines);
        QVERIFY(f.IsEof());
        f.Close();
        // Closing the file clears the end state.
        QVERIFY(!f.IsEof());
    }

    void damagedLinesAreCounted()
    {
        const QString p = path("damaged.dat");
        writeRaw(p, QByteArray("a\r\nb\0\r\n", 8) + QByteArray(clFile::MaxLineLength + 1, 'x') + "\r\nc\r\n");
        clFile f;
        QVERIFY(f.OpenRead(p));
        QByteArray line;
        QList<QByteArray> got;
        while (f.ReadLineString(line))
            got << line;
        QCOMPARE(got, (QList<QByteArray>{"a\r\n", "c\r\n"}));
        // The damaged lines are missing from what the loop returned and show up in this count
        // instead.
        QCOMPARE(f.SkippedLines(), 2);
    }

    // A crash or power cut during a write can leave the last line cut short;
    // the next append must not glue its line to that fragment.
    void appendEndsAnUnfinishedLine_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<bool>("shared");
        QTest::addColumn<QByteArray>("after");
        // The fragment "tw" is kept and closed with CR LF, so it becomes a line of its own in
        // front of "new".
        QTest::newRow("append, cut line") << QByteArray("one\r\ntw") << false << QByteArray("one\r\ntw\r\nnew\r\n");
        QTest::newRow("append, whole lines") << QByteArray("one\r\n") << false << QByteArray("one\r\nnew\r\n");
        // An empty file has no line to finish, so no CR LF is put in front; nor is one added after
        // a whole line, which would make a blank line.
        QTest::newRow("append, empty") << QByteArray() << false << QByteArray("new\r\n");
        QTest::newRow("shared, cut line") << QByteArray("one\r\ntw") << true << QByteArray("one\r\ntw\r\nnew\r\n");
        QTest::newRow("shared, whole lines") << QByteArray("one\r\n") << true << QByteArray("one\r\nnew\r\n");
    }
    void appendEndsAnUnfinishedLine()
    {
        QFETCH(QByteArray, before);
        QFETCH(bool, shared);
        QFETCH(QByteArray, after);
        const QString p = path("cut.dat");
        writeRaw(p, before);
        clFile f;
        // The two ways of appending must leave the same bytes behind, although one writes through
        // AppendLocked and the other through WriteBytes.
        if (shared) {
            QVERIFY(f.OpenAppendShared(p));
            QCOMPARE(f.AppendLocked(QByteArray(), "new\r\n"), clFile::AppendResult::Written);
        } else {
            QVERIFY(f.OpenAppend(p));
            QVERIFY(f.WriteBytes("new\r\n", 5));
        }
        f.Close();
        QCOMPARE(readAll(p), after);
        clFile r;
        QVERIFY(r.OpenRead(p));
        QByteArray line, last;
        while (r.ReadLineString(line))
            last = line;
        // Reading back shows why the added CR LF matters: the new record comes out alone and not
        // joined to the fragment.
        QCOMPARE(last, QByteArray("new\r\n"));
    }

    void readLineHonoursBufferSize()
    {
        const QString p = path("small.dat");
        writeRaw(p, "abcdef\nxy\n");
        clFile f;
        QVERIFY(f.OpenRead(p));
        // Room for three characters and the closing zero. "abcdef\n" therefore comes in the pieces
        // "abc", "def" and "\n", while "xy\n" just fits in one.
        char buf[4];
        QStringList got;
        while (f.ReadLine(buf, sizeof buf))
            got << QString::fromLatin1(buf);
        QCOMPARE(got, (QStringList{"abc", "def", "\n", "xy\n"}));
    }

    void csvFields_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QList<QByteArray>>("fields");
        QTest::newRow("only x") << QByteArray("x") << QList<QByteArray>{"x"};
        QTest::newRow("comma then x") << QByteArray(",x") << QList<QByteArray>{"", "x"};
        // The line end is not part of a field, so the comma before it leaves one last empty field.
        QTest::newRow("record with crlf") << QByteArray("a,b,\r\n") << QList<QByteArray>{"a", "b", ""};
        QTest::newRow("blanks kept") << QByteArray(" a , b") << QList<QByteArray>{" a ", " b"};
    }
    void csvFields()
    {
        QFETCH(QByteArray, line);
        QFETCH(QList<QByteArray>, fields);
        QList<QByteArray> got;
        QByteArray field;
        // Each call takes one field off the front of line: ",x" gives "" and leaves "x", then
        // gives "x" and leaves nothing. The test stands at the end so that the first field is
        // taken before line is checked.
        do {
            clFile::NextCsvField(line, field);
            got << field;
        } while (!line.isEmpty());
        QCOMPARE(got, fields);
    }

    void nextFieldWithSeveralDelimiters()
    {
        QByteArray line("16/05-2019");
        QByteArray field;
        // Either character in the list ends a field, and the one found is dropped: first the slash
        // after "16", then the dash after "05".
        clFile::NextField(line, field, "-/");
        QCOMPARE(field, QByteArray("16"));
        QCOMPARE(line, QByteArray("05-2019"));
        clFile::NextField(line, field, "-/");
        QCOMPARE(field, QByteArray("05"));
        QCOMPARE(line, QByteArray("2019"));
    }

    void writesStopAtZeroByteAndKeepCrLf()
    {
        const QString p = path("w.dat");
        clFile f;
        QVERIFY(f.OpenCreate(p));
        // Of these five bytes only "ab" is written, as text stops at a zero byte even when the
        // given length goes beyond it.
        QVERIFY(f.WriteText("ab\0cd", 5));
        QVERIFY(f.WriteString(QByteArray("ef\r\n\0gh", 7)));
        // WriteBytes takes the length as it stands, so the zero byte reaches the file.
        QVERIFY(f.WriteBytes("\0\r\n", 3));
        QVERIFY(f.WriteString(ToAnsi(QStringLiteral("caf\u00e9 \u20ac5\r\n"))));
        QVERIFY(f.Close());
        // The sum is 2 + 4 + 3 + 9 = 18 bytes. The literal is split after \x80 because the digit 5
        // would otherwise be read as part of the hex escape.
        QCOMPARE(readAll(p), QByteArray("abef\r\n\0\r\ncaf\xE9 \x80"
                                        "5\r\n",
                                        18));
    }

    void ansiRoundTripsEveryByte()
    {
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        // Every byte value must survive the way to text and back, or reading a file and writing it
        // again would change it.
        QCOMPARE(ToAnsi(FromAnsi(all)), all);
        // These bytes are the euro sign and curly quotes of Windows code page 1252; Latin-1 would
        // give control characters.
        QCOMPARE(FromAnsi("\x80\x93\x94"), QStringLiteral("\u20ac\u201c\u201d"));
        // A character without a counterpart becomes one question mark, even the emoji, which takes
        // two UTF-16 units in a QString.
        QCOMPARE(ToAnsi(QStringLiteral("a\u4e2d\U0001F600b")), QByteArray("a??b"));
    }

    void closedObjectDoesNothing()
    {
        // Before any open, each operation must return false or 0 and leave its output alone, so a
        // caller may go on after a failed open without a crash.
        clFile f;
        QByteArray line;
        char buf[16];
        QVERIFY(!f.IsOpen());
        QVERIFY(!f.ReadLineString(line));
        QVERIFY(!f.ReadLine(buf, sizeof buf));
        QVERIFY(!f.WriteString("x"));
        QVERIFY(!f.WriteBytes("x", 1));
        QVERIFY(!f.AppendChecksum());
        QVERIFY(!f.VerifyChecksum());
        QCOMPARE(f.GetSize(), 0u);
        QDateTime t;
        QCOMPARE(f.GetLastWriteTime(t), 0);
        QVERIFY(!t.isValid());
        QVERIFY(!f.IsEof());
    }

    void appendWritesAtTheEnd()
    {
        const QString p = path("log.dat");
        writeRaw(p, "one\r\n");
        clFile f;
        QVERIFY(f.OpenAppend(p));
        QByteArray line;
        // The read moves the position off the end of the file, yet the write that follows must
        // still land after the last line.
        QVERIFY(f.ReadLineString(line));
        QVERIFY(f.WriteString("two\r\n"));
        // Two lines of 5 bytes each; the size counts what has just been written, before the file
        // is closed.
        QCOMPARE(f.GetSize(), 10u);
        f.Close();
        QCOMPARE(readAll(p), QByteArray("one\r\ntwo\r\n"));
    }

    void readWriteKeepsAndTruncateEmpties()
    {
        const QString p = path("rw.dat");
        writeRaw(p, "keep\r\n");
        clFile f;
        QVERIFY(f.OpenReadWrite(p));
        // All 6 bytes are still there, so the open itself does not empty the file; that takes the
        // call to Truncate.
        QCOMPARE(f.GetSize(), 6u);
        f.Truncate();
        QCOMPARE(f.GetSize(), 0u);
        QVERIFY(f.WriteString("new\r\n"));
        f.Close();
        // The write after Truncate begins at offset 0, with no gap left where the old bytes were.
        QCOMPARE(readAll(p), QByteArray("new\r\n"));
        clFile::Delete(p);
        QVERIFY(!QFile::exists(p));
    }

    void lastWriteTimeIsUtcSecondsSince1899()
    {
        const QString p = path("time.dat");
        writeRaw(p, "x");
        const QDateTime when(QDate(2019, 3, 5), QTime(18, 2, 11), Qt::UTC);
        {
            QFile q(p);
            QVERIFY(q.open(QIODevice::ReadWrite));
            QVERIFY(q.setFileTime(when, QFileDevice::FileModificationTime));
        }
        clFile f;
        QVERIFY(f.OpenRead(p));
        QDateTime got;
        // Days are counted from 30 December 1899, the zero day of OLE dates. For 5 March 2019 that
        // makes 43529 days.
        const qint64 days = QDate(1899, 12, 30).daysTo(when.date());
        const qint64 seconds = days * 86400 + 18 * 3600 + 2 * 60 + 11;
        // 43529 * 86400 + 64931 is 3760970531, too large for a signed 32-bit number but not for an
        // unsigned one. The result therefore comes out negative, as -533996765, and callers must
        // compare it with that in mind.
        QCOMPARE(f.GetLastWriteTime(got), qint32(quint32(seconds)));
        QCOMPARE(got, when);
        QCOMPARE(f.GetLastWriteSeconds(), qint32(quint32(seconds)));
    }

    void openRules()
    {
        // A missing local file is created empty by the read open.
        const QString fresh = path("fresh.dat");
        {
            clFile f;
            QVERIFY(f.OpenRead(fresh));
            QVERIFY(f.IsOpen());
        }
        QVERIFY(QFile::exists(fresh));
        QCOMPARE(QFileInfo(fresh).size(), 0);

        // A missing file on a network path is never created.
        const QString network = QStringLiteral("//") + m_dir.path().mid(1) + QStringLiteral("/share.dat");
        for (auto open : {&clFile::OpenRead, &clFile::OpenReadWrite, &clFile::OpenAppend}) {
            clFile f;
            QVERIFY(!(f.*open)(network));
        }
        QVERIFY(!QFile::exists(path("share.dat")));

        // The create open makes the file's own folder, one level only.
        clFile f;
        // Two folders are missing here, so the open fails, and it must not leave the outer one
        // behind.
        QVERIFY(f.OpenCreate(path("Pack/16-05-2019/race.kdv")) == false);
        QVERIFY(!QDir(path("Pack")).exists());
        // Only "Gated" is missing, so it is made and the open succeeds.
        QVERIFY(f.OpenCreate(path("Gated/race.kdc")));
        QVERIFY(f.Close());
        QVERIFY(QFile::exists(path("Gated/race.kdc")));
    }

    // Data files hold personal data: readable by their owner only, whatever
    // the umask, and a file others could read loses that at its rewrite.
    void dataFilesAreOwnerOnly_data()
    {
        QTest::addColumn<int>("open"); // 0 create, 1 read/write, 2 append, 3 read, 4 append shared
        QTest::newRow("create") << 0;
        QTest::newRow("read/write") << 1;
        QTest::newRow("append") << 2;
        QTest::newRow("read") << 3;
        QTest::newRow("append shared") << 4;
    }
    void dataFilesAreOwnerOnly()
    {
        QFETCH(int, open);
        // This umask would leave an ordinary new file readable by everyone, so a result of 0600
        // has to come from clFile.
        const mode_t before = ::umask(022);
        // The umask belongs to the whole process and a failed QVERIFY returns early, so the guard
        // puts it back on every way out.
        auto restore = qScopeGuard([before] { ::umask(before); });
        using Open = bool (clFile::*)(const QString &);
        // The order must match the numbers in the data rows, since open is used as the index.
        const Open opens[] = {&clFile::OpenCreate, &clFile::OpenReadWrite, &clFile::OpenAppend, &clFile::OpenRead,
                              &clFile::OpenAppendShared};
        const QString fresh = path(QStringLiteral("fresh-%1.dat").arg(open));
        {
            clFile f;
            QVERIFY((f.*opens[open])(fresh));
            QVERIFY(f.Close());
        }
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &st), 0);
        // The mask keeps the permission bits and drops those for the file type.
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }
    void rewriteTakesAwayOthersAccess()
    {
        const QString old = path(QStringLiteral("member_list.dat"));
        writeRaw(old, "old\r\n");
        // The old file may be read by its group and by others; the rewrite must not carry that
        // mode over to the new content.
        QVERIFY(QFile::setPermissions(old, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ReadOther));
        clFile f;
        QVERIFY(f.OpenCreate(old));
        f.WriteString("new\r\n");
        QVERIFY(f.Close());
        struct stat st
        {
        };
        QCOMPARE(::stat(QFile::encodeName(old).constData(), &st), 0);
        QCOMPARE(int(st.st_mode & 0777), 0600);
    }

    void pathWithNulIsRefused()
    {
        // The system would see only "Cen" and write there.
        const QString hostile = path(QStringLiteral("Cen")) + QChar(0) + QStringLiteral("tre/member_list.dat");
        TickCounter counter;
        for (auto open : {&clFile::OpenCreate, &clFile::OpenRead, &clFile::OpenReadWrite, &clFile::OpenAppend,
                          &clFile::OpenAppendShared}) {
            clFile f;
            QVERIFY(!(f.*open)(hostile));
            QVERIFY(!f.IsOpen());
        }
        QCOMPARE(counter.ticks, 0); // refused at once, no waiting
        QVERIFY(!QFileInfo::exists(path("Cen")));

        // A path cut at the zero character would name this file, so its survival shows that Delete
        // refused the whole path.
        writeRaw(path("Cen"), "kept");
        clFile::Delete(path(QStringLiteral("Cen")) + QChar(0) + QStringLiteral("tre"));
        QVERIFY(QFile::exists(path("Cen")));
    }

    void missingFolderFailsWithoutWaiting()
    {
        TickCounter counter;
        clFile f;
        QVERIFY(!f.OpenRead(path("nowhere/x.dat")));
        QVERIFY(!f.OpenAppend(path("nowhere/x.dat")));
        // No retry means no event processing: the timer never got to run.
        QCOMPARE(counter.ticks, 0);
        // Neither open makes a missing folder; among the opens tested for it, that is left to
        // OpenCreate.
        QVERIFY(!QDir(path("nowhere")).exists());
    }

    void secondObjectInProcessIsKeptOut()
    {
        const QString p = path("shared.dat");
        clFile first;
        QVERIFY(first.OpenReadWrite(p));
        TickCounter counter;
        clFile second;
        // The first object has the file, so this open waits and then gives up. The lock must hold
        // between two objects of one process as well as between processes.
        QVERIFY(!second.OpenRead(p));
        QVERIFY(counter.ticks >= 2); // the wait kept the event loop running
        first.Close();
        // A failed open leaves the object usable, so the same one gets the file once the first has
        // let go.
        QVERIFY(second.OpenRead(p));
    }

    void waitingOpenSucceedsWhenHolderLetsGo()
    {
        const QString p = path("handover.dat");
        // On the heap because the timer's lambda closes and deletes it, while this function is
        // still inside the reader's open.
        auto *writer = new clFile;
        QVERIFY(writer->OpenCreate(p));
        QVERIFY(writer->WriteString("new content\r\n"));
        // The holder finishes from a timer that runs while the reader waits.
        QTimer::singleShot(100, [writer] {
            writer->Close();
            delete writer;
        });
        clFile reader;
        QVERIFY(reader.OpenRead(p));
        QByteArray line;
        QVERIFY(reader.ReadLineString(line));
        // A read open creates a missing file empty, so finding this line proves that the reader
        // waited for the finished file and did not make one of its own.
        QCOMPARE(line, QByteArray("new content\r\n"));
    }

    void rewriteReplacesOnlyOnClose()
    {
        const QString p = path("member_list.dat");
        writeRaw(p, "old\r\n");
        // The new content goes to a hidden file beside the target and takes its place on Close.
        // The search at the end includes hidden files so that a leftover would be found.
        clFile f;
        QVERIFY(f.OpenCreate(p));
        QVERIFY(f.WriteString("new\r\n"));
        QCOMPARE(f.GetSize(), 5u);
        QCOMPARE(readAll(p), QByteArray("old\r\n")); // a crash now keeps the old file
        QVERIFY(f.Close());
        QCOMPARE(readAll(p), QByteArray("new\r\n"));
        // Nothing of the rewrite is left beside the file.
        QCOMPARE(QDir(m_dir.path()).entryList({"*member_list*"}, QDir::Files | QDir::Hidden),
                 QStringList{"member_list.dat"});
    }

    // A name that leaves no room for ".name.XXXXXX" still gets a rewrite
    // beside it: the old content stays whole until the new one is complete.
    void longNameKeepsOldContentDuringRewrite()
    {
        // The name is 254 bytes long, and the usual limit is 255. The dots and six characters of a
        // normal temporary name would bring it to 262, so a shorter one has to be used.
        const QString p = path(QString(250, QLatin1Char('n')) + QStringLiteral(".dat"));
        writeRaw(p, "old\r\n");
        clFile f;
        QVERIFY(f.OpenCreate(p));
        QVERIFY(f.WriteString("new\r\n"));
        QCOMPARE(readAll(p), QByteArray("old\r\n"));
        QVERIFY(f.Close());
        QCOMPARE(readAll(p), QByteArray("new\r\n"));
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".vlm")),
                 QStringList());
        // A crashed rewrite of it is cleared by the next one.
        const QString stale =
            path(QStringLiteral(".vlm%1.Ab12Cd")
                     .arg(QString::fromLatin1(
                         QCryptographicHash::hash(QFile::encodeName(QFileInfo(p).fileName()), QCryptographicHash::Sha1)
                             .toHex()
                             .left(16))));
        // The short name is ".vlm", the first 16 hex digits of the SHA-1 of the file name, a dot
        // and six characters. It depends on the file name alone, so a later rewrite can tell which
        // leftovers are its own.
        writeRaw(stale, "half");
        QVERIFY(f.OpenCreate(p));
        QVERIFY(f.Close());
        QVERIFY(!QFile::exists(stale));
        QFile::remove(p);
    }

    // Temporary files of rewrites cut short by a crash go at the next rewrite
    // of their file; those of other files stay.
    void staleTemporaryFilesAreRemoved()
    {
        const QString p = path("pb_list.dat");
        writeRaw(p, "old\r\n");
        // Both have the exact form of a leftover: a dot, the file's name, a dot and six
        // characters.
        const QStringList stale{".pb_list.dat.a1B2c3", ".pb_list.dat.XXXXXX"};
        // Each misses the pattern in one way: eight characters at the end, the name of another
        // file, and no leading dot. Matching more loosely would delete files that belong to
        // others.
        const QStringList others{".pb_list.dat.toolong1", ".cr_list.dat.a1B2c3", "pb_list.dat.a1B2c3"};
        for (const QString &name : stale + others)
            writeRaw(path(name), "partial");
        clFile f;
        QVERIFY(f.OpenCreate(p));
        QVERIFY(f.WriteString("new\r\n"));
        QVERIFY(f.Close());
        QCOMPARE(readAll(p), QByteArray("new\r\n"));
        for (const QString &name : stale)
            QVERIFY2(!QFile::exists(path(name)), qPrintable(name));
        for (const QString &name : others) {
            QVERIFY2(QFile::exists(path(name)), qPrintable(name));
            // Cleared by hand, as the folder is shared with the tests that follow.
            QFile::remove(path(name));
        }
    }

    void otherProcessIsKeptOutAndWaitKeepsEventLoop()
    {
        const QString p = path("held.dat");
        writeRaw(p, "held by another program\r\n");
        QProcess holder;
        QVERIFY2(startHolder(holder, p), qPrintable(holderProgram()));

        TickCounter counter;
        clFile f;
        // This open waits for its full time and fails, because the helper keeps the file until its
        // input is closed.
        QVERIFY(!f.OpenRead(p));
        QVERIFY(!f.IsOpen());
        QVERIFY(counter.ticks >= 2);

        // Once the other process lets go, a waiting open gets the file.
        QTimer::singleShot(100, &holder, [&holder] { holder.closeWriteChannel(); });
        // The wait has to process events, or the timer that closes the helper's input could not
        // fire and this open would fail as well.
        QVERIFY(f.OpenRead(p));
        QByteArray line;
        QVERIFY(f.ReadLineString(line));
        QCOMPARE(line, QByteArray("held by another program\r\n"));
        // It may have ended while the open waited, processing events.
        QTRY_COMPARE_WITH_TIMEOUT(holder.state(), QProcess::NotRunning, 10000);
        // An ordinary exit with code 0 shows that the helper ended by itself once its input closed
        // and did not crash.
        QCOMPARE(holder.exitStatus(), QProcess::NormalExit);
        QCOMPARE(holder.exitCode(), 0);
    }

    // A rename reaches the disk only with its folder: a time answered to a
    // unit must not vanish in a power cut just after its backup's rename.
    void rewriteSyncsItsFolderAfterTheRename()
    {
        const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
        if (strace.isEmpty())
            QSKIP("strace missing (scripts/setup installs it)");
        const QString p = path("synced.dat");
        writeRaw(p, "old\r\n");
        const QString trace = path("rewrite.trace");
        QProcess run;
        // The rewrite runs in the helper program so that strace can watch a whole process from its
        // start; -f follows its threads and children too. Only calls that open, sync or rename are
        // recorded.
        run.start(strace, {QStringLiteral("-f"), QStringLiteral("-e"),
                           QStringLiteral("trace=open,openat,fsync,fdatasync,rename,renameat,renameat2"),
                           QStringLiteral("-o"), trace, holderProgram(), QStringLiteral("--rewrite"), p,
                           QStringLiteral("new\r\n")});
        QVERIFY(run.waitForFinished(20000));
        // Some systems and containers forbid tracing. That says nothing about the rewrite, so the
        // test is skipped; any other error fails the check below.
        if (run.exitCode() != 0 && run.readAllStandardError().toLower().contains("ptrace"))
            QSKIP("tracing is not allowed here");
        QCOMPARE(run.exitCode(), 0);
        QFile f(p);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new\r\n"));

        QFile t(trace);
        QVERIFY(t.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = t.readAll().split('\n');
        const QByteArray folder = QFile::encodeName(m_dir.path());
        // Finds the folder being opened as a directory and captures its descriptor. A line such as
        // open("/tmp/x", O_RDONLY|O_DIRECTORY) = 5 gives "5", and the sync then looked for is
        // "fsync(5)".
        const QRegularExpression openedFolder(QStringLiteral(R"re(open(?:at)?\(.*"%1/?".*O_DIRECTORY.*\) = (\d+))re")
                                                  .arg(QRegularExpression::escape(m_dir.path())));
        bool renamed = false;
        QByteArray folderFd;
        bool folderSynced = false;
        for (const QByteArray &line : lines) {
            // Lines up to and including the rename are passed over, so a folder sync made before
            // it does not count.
            if (!renamed) {
                // The closing quote after the path makes sure it is the full name of the target,
                // and "= 0" that the rename succeeded.
                renamed = line.contains("rename") && line.contains(QFile::encodeName(p) + '"') && line.endsWith("= 0");
                continue;
            }
            const QRegularExpressionMatch m = openedFolder.match(QString::fromLocal8Bit(line));
            if (m.hasMatch())
                folderFd = m.captured(1).toLatin1();
            else if (!folderFd.isEmpty() && line.contains("fsync(" + folderFd + ")") && line.endsWith("= 0"))
                folderSynced = true;
        }
        QVERIFY2(renamed, folder.constData());
        QVERIFY2(folderSynced, "the folder was not synced after the rename");
    }

    void openFileKeepsOtherProcessOut()
    {
        const QString p = path("mine.dat");
        clFile f;
        QVERIFY(f.OpenReadWrite(p));
        QProcess holder;
        // The helper tries to hold a file that f still has open. It must answer "busy" and exit
        // with 1, which shows that the lock works against other programs too.
        holder.start(holderProgram(), {p});
        QVERIFY(holder.waitForFinished(20000));
        QCOMPARE(holder.readAllStandardOutput().trimmed(), QByteArray("busy"));
        QCOMPARE(holder.exitCode(), 1);
    }
};

VELMORA_TEST_MAIN(TestPcFile)
#include "tst_pcfile.moc"

/*
 * Launches an X server and then the built program on it, and judges the program purely from
 * outside: by the window list, a dump of the splash's pixels, the exit status, standard error and
 * two data files under the test's home. The display number found during setup is handed to both
 * the program and the X tools. The window id from the first poll is what the second poll dumps.
 * The data files are read only after the process has ended, because the entries looked for are
 * written on closing.
 */
#include "TestSupport.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtEndian>

// The real program on a virtual X display: it shows its splash window, and a
// request from the system to end it closes it like a user would.
class TestShell : public QObject
{
    Q_OBJECT
    QProcess xvfb;
    // Has the form ":94" and stays empty until a server is running, which is how setup tells
    // success from failure.
    QString display;

    static QString program() { return qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/src/velmora"); }

    // An X window dump (32 bits a pixel, true colour) as an image.
    static QImage readXwd(const QByteArray &d)
    {
        // The fixed part of the header is 25 big-endian fields of 4 bytes, so h(i) reads at byte 4
        // * i and a shorter dump cannot be parsed.
        if (d.size() < 100)
            return QImage();
        auto h = [&](int i) { return qFromBigEndian<quint32>(d.constData() + 4 * i); };
        const quint32 headerSize = h(0), width = h(4), height = h(5), byteOrder = h(7), bpp = h(11),
                      bytesPerLine = h(12), redMask = h(14), greenMask = h(15), blueMask = h(16), ncolors = h(19);
        // The pixels follow the header and a colour table of 12 bytes an entry: a header of 107
        // bytes with 256 colours puts them at 107 + 3072 = 3179. The sums are done in 64 bits so
        // that large header values do not wrap before the size check.
        const qint64 start = qint64(headerSize) + qint64(ncolors) * 12;
        if (bpp != 32 || start + qint64(bytesPerLine) * height > d.size())
            return QImage();
        // Moves the mask down to bit 0 and scales the value to 0..255. With mask 0xff00 the shift
        // is 8, and pixel 0x123456 gives 0x34, or 52; with a 5-bit mask the top value 31 becomes
        // 255. A zero mask has to return early, or the loop would never meet a set bit.
        auto channel = [](quint32 p, quint32 mask) {
            if (!mask)
                return 0u;
            int shift = 0;
            while (!(mask & 1u)) {
                mask >>= 1;
                ++shift;
            }
            return ((p >> shift) & mask) * 255u / mask;
        };
        QImage img(int(width), int(height), QImage::Format_RGB32);
        for (quint32 y = 0; y < height; ++y)
            for (quint32 x = 0; x < width; ++x) {
                // Rows are bytesPerLine apart, which may be more than 4 * width when they are
                // padded.
                const char *p = d.constData() + start + qint64(y) * bytesPerLine + 4 * x;
                const quint32 v = byteOrder == 0 ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
                img.setPixel(int(x), int(y),
                             qRgb(int(channel(v, redMask)), int(channel(v, greenMask)), int(channel(v, blueMask))));
            }
        return img;
    }

    // The raw output is handed out separately because decoding a binary dump as text would damage
    // it. If the tool does not start or takes over 20 seconds, the result is null and raw is left
    // untouched; the exit code is not looked at.
    static QString run(const QString &tool, const QStringList &args, QByteArray *raw = nullptr)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        p.setProcessEnvironment(env);
        p.start(tool, args);
        if (!p.waitForFinished(20000))
            return QString();
        const QByteArray out = p.readAllStandardOutput();
        if (raw)
            *raw = out;
        return QString::fromLocal8Bit(out);
    }

    // Returns the first match in the directory walk, or an empty string when there is none.
    static QString findFile(const QString &name)
    {
        QDirIterator it(TestSupport::homePath(), {name}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? it.next() : QString();
    }

  private slots:
    void initTestCase()
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("xwd")).isEmpty())
            QSKIP("Xvfb, xwininfo and xwd are needed (scripts/setup installs them)");
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        // A free display number of our own.
        for (int n = 90 + int(QCoreApplication::applicationPid() % 50); n < 250; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            xvfb.start(server, {QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
            if (!xvfb.waitForStarted())
                continue;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            // The wait ends when the socket appears or the server exits, for instance because
            // another one took the number after the check above. In that case the loop tries the
            // next number.
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket) || xvfb.state() != QProcess::Running, 20000);
            if (xvfb.state() == QProcess::Running) {
                display = QStringLiteral(":%1").arg(n);
                break;
            }
        }
        QVERIFY2(!display.isEmpty(), "no X display could be started");
        // run() passes on this process's environment, so this is how xwininfo and xwd find the
        // display.
        qputenv("DISPLAY", display.toLatin1());
    }

    void cleanupTestCase()
    {
        if (xvfb.state() != QProcess::NotRunning) {
            xvfb.terminate();
            xvfb.waitForFinished(5000);
        }
    }

    void splashShowsAndCloseEndsCleanly()
    {
        QFile answers(TestSupport::homePath() + QStringLiteral("/answers.txt"));
        QVERIFY(answers.open(QIODevice::WriteOnly));
        answers.write("already running=OK\nCentre ID and Password=Cancel\n");
        answers.close();

        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Set explicitly so that a platform chosen in the caller's environment cannot keep the
        // window off the X display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("VELMORA_DIALOG_ANSWERS"), answers.fileName());
        app.setProcessEnvironment(env);
        app.start(program(), {});
        QVERIFY(app.waitForStarted());

        // The splash: a 400 x 226 window titled with the program and version.
        const QRegularExpression line(
            QStringLiteral("^\\s*(0x[0-9a-f]+) \"Velmora 3\\.21\\.92\".*\\s(\\d+)x(\\d+)\\+"));
        // Both are filled by the poll below: a line with 400x226+0+0 yields the size 400 by 226,
        // and the id goes to xwd later.
        QString windowId;
        QSize size;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QStringList lines =
                    run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).split('\n');
                for (const QString &l : lines) {
                    const auto m = line.match(l);
                    if (m.hasMatch()) {
                        windowId = m.captured(1);
                        size = QSize(m.captured(2).toInt(), m.captured(3).toInt());
                        return size == QSize(400, 226);
                    }
                }
                return false;
            }(),
            30000);

        // Its picture: white, with the title and progress text in the
        // program's blue on it.
        // The window can be listed before it is mapped and painted: take the
        // dump again until it shows the painted window.
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                QByteArray dump;
                run(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), windowId}, &dump);
                shot = readXwd(dump);
                // A failed dump gives a null image of size 0 x 0, so the size test also keeps
                // pixel() from being called on it.
                return shot.size() == QSize(400, 226) && QColor(shot.pixel(3, 3)) == QColor(Qt::white);
            }(),
            30000);
        shot.save(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/e2e-splash.png"));
        QCOMPARE(QColor(shot.pixel(3, 3)), QColor(Qt::white));
        // Counts pixels in rows top to bottom - 1 that are clearly more blue than red. White fails
        // on red < 120, and a grey such as (110, 110, 110) fails because blue must exceed red by
        // more than 40.
        auto bluish = [&](int top, int bottom) {
            int n = 0;
            for (int y = top; y < bottom; ++y)
                for (int x = 0; x < shot.width(); ++x) {
                    const QColor c(shot.pixel(x, y));
                    n += c.blue() > 100 && c.red() < 120 && c.blue() > c.red() + 40;
                }
            return n;
        };
        // The title is sought in rows 60 to 94 and the progress text in rows 120 to 144; the top
        // 50 rows must hold no blue at all.
        QVERIFY2(bluish(60, 95) > 100, "no title text");
        QVERIFY2(bluish(120, 145) > 30, "no progress text");
        QCOMPARE(bluish(0, 50), 0);

        // Ended by the system: a normal close.
        app.terminate();
        QVERIFY(app.waitForFinished(30000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        // A dialog without an entry in the answers file would show up here.
        const QByteArray errors = app.readAllStandardError();
        QVERIFY2(!errors.contains("unanswered dialog"), errors.constData());

        const QString log = findFile(QStringLiteral("activity_log.dat"));
        QVERIFY2(!log.isEmpty(), "no activity log written");
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QVERIFY(lines.size() >= 2);
        // The file ends with a line break, so split() leaves an empty last element and the last
        // entry is the one before it: "a\nb\n" gives three parts, with "b" at index 1.
        QVERIFY2(lines.at(lines.size() - 2).contains(",Closed Velmora,"), lines.at(lines.size() - 2).constData());

        const QString stats = findFile(QStringLiteral("statistics.dat"));
        QVERIFY2(!stats.isEmpty(), "no statistics file written");
        QFile s(stats);
        QVERIFY(s.open(QIODevice::ReadOnly));
        // Matching through the line end makes sure that the 0 is the whole last field.
        QVERIFY(s.readAll().contains(",App Close,0,\r\n"));
    }
};

VELMORA_TEST_MAIN(TestShell)
#include "tst_shell.moc"

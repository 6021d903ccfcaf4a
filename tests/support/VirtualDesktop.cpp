/*
 * Runs an Xvfb server as a child process and drives it through short-lived tools: xdotool for
 * pointer, keys and window queries, xwd for pictures. start() has to succeed first, because it
 * fills in the display name that the tool runs receive as DISPLAY. Window ids are the text xdotool
 * prints and go back to the tools unchanged. Dumps are decoded into QImage, and the waits compare
 * such pictures or window counts again and again until they agree or a scaled deadline passes.
 */
#include "VirtualDesktop.h"

#include "WaitFor.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QtEndian>

VirtualDesktop::VirtualDesktop(QObject *parent) : QObject(parent) {}

VirtualDesktop::~VirtualDesktop()
{
    // SIGTERM comes first so that the server can remove its lock and socket files; it is killed
    // only when it does not exit in time.
    if (m_server.state() != QProcess::NotRunning) {
        m_server.terminate();
        if (!m_server.waitForFinished(TestSupport::scaledMs(10000)))
            m_server.kill();
        m_server.waitForFinished(TestSupport::scaledMs(5000));
    }
}

QString VirtualDesktop::missingTools()
{
    QStringList missing;
    for (const char *tool : {"Xvfb", "xdotool", "xwd"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    return missing.join(QLatin1String(", "));
}

bool VirtualDesktop::start(const QSize &screen)
{
    // A display that does not answer (seen once with many desktops starting
    // at once) is given up for a fresh server, once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (startServer(screen) && answers())
            return true;
        qWarning("virtual desktop %s (attempt %d) does not answer: server %s", qPrintable(m_display), attempt + 1,
                 m_server.state() == QProcess::Running ? "running" : "gone");
        // The old server must be gone before the next attempt, since a QProcess cannot be started
        // while it is still running.
        m_server.kill();
        m_server.waitForFinished(TestSupport::scaledMs(5000));
        m_display.clear();
    }
    return false;
}

bool VirtualDesktop::startServer(const QSize &screen)
{
    // The server picks a free display number and writes it to us.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                    QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    if (!m_server.waitForStarted(TestSupport::scaledMs(10000)))
        return false;
    // The number arrives as a line on standard output, descriptor 1. Waiting in slices of 100 ms
    // lets the loop notice a server that has exited instead of sitting out the whole deadline.
    const QDeadlineTimer deadline(TestSupport::scaledMs(30000));
    while (!m_server.canReadLine() && m_server.state() == QProcess::Running && !deadline.hasExpired())
        m_server.waitForReadyRead(100);
    const QByteArray number = m_server.readLine().trimmed();
    if (number.isEmpty())
        return false;
    // A line "99" becomes the display ":99".
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
}

bool VirtualDesktop::answers() const
{
    const QDeadlineTimer deadline(TestSupport::scaledMs(20000));
    // The body runs before the checks, so at least one query is made. A server that has exited
    // ends the loop early.
    do {
        bool ok = false;
        xdotool({QStringLiteral("getdisplaygeometry")}, &ok);
        if (ok)
            return true;
    } while (m_server.state() == QProcess::Running && !deadline.hasExpired());
    return false;
}

void VirtualDesktop::addTo(QProcessEnvironment &env) const
{
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), m_display);
}

QString VirtualDesktop::run(const QString &tool, const QStringList &args, bool *ok) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the tool sees this DISPLAY; the test process keeps its own environment.
    env.insert(QStringLiteral("DISPLAY"), m_display);
    p.setProcessEnvironment(env);
    p.start(tool, args);
    // After a timeout `ok` is false, but output read so far is still returned. The QProcess
    // destructor then kills the tool.
    const bool finished = p.waitForFinished(TestSupport::scaledMs(20000));
    if (ok)
        *ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

QString VirtualDesktop::xdotool(const QStringList &args, bool *ok) const
{
    return run(QStringLiteral("xdotool"), args, ok);
}

QString VirtualDesktop::windowNamed(const QString &title) const
{
    // xdotool takes the name as a regular expression, so the title is escaped and anchored: "Race
    // (1)" matches its brackets literally and does not match "Race (1) setup".
    const QStringList ids =
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                 QStringLiteral("^%1$").arg(QRegularExpression::escape(title))})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return ids.isEmpty() ? QString() : ids.last();
}

QRect VirtualDesktop::geometryOf(const QString &window) const
{
    QRect r;
    for (const QString &line :
         xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window}).split(QLatin1Char('\n'))) {
        // A line "WIDTH=640" gives 640, and lines with other keys are passed over. Without usable
        // output the rectangle keeps its default of no size, which callers detect with isValid().
        const int value = line.section(QLatin1Char('='), 1).toInt();
        if (line.startsWith(QLatin1String("X=")))
            r.moveLeft(value);
        else if (line.startsWith(QLatin1String("Y=")))
            r.moveTop(value);
        else if (line.startsWith(QLatin1String("WIDTH=")))
            r.setWidth(value);
        else if (line.startsWith(QLatin1String("HEIGHT=")))
            r.setHeight(value);
    }
    return r;
}

bool VirtualDesktop::click(const QPoint &screenPoint) const
{
    bool moved = false, clicked = false;
    // The click lands wherever the pointer stands, so the move has to be finished first.
    xdotool({QStringLiteral("mousemove"), QString::number(screenPoint.x()), QString::number(screenPoint.y())}, &moved);
    xdotool({QStringLiteral("click"), QStringLiteral("1")}, &clicked);
    return moved && clicked;
}

bool VirtualDesktop::clickIn(const QString &window, const QPoint &at) const
{
    const QRect r = geometryOf(window);
    return r.isValid() && click(r.topLeft() + at);
}

bool VirtualDesktop::clickInFront(const QString &window, const QPoint &at) const
{
    // The result of raising is not checked, because the picture comparison below decides whether
    // the window is in front.
    xdotool({QStringLiteral("windowraise"), window});
    const QRect g = geometryOf(window);
    // For the point (62, 80) this covers (54, 72) to (69, 87) in the window. Moved by the window's
    // top-left corner it covers the same spot on the screen. The geometry is read once, so the
    // window has to stay where it is during the wait.
    const QRect patch(at - QPoint(8, 8), QSize(16, 16));
    if (!g.isValid())
        return false;
    // In front once the screen at the point looks as the window's own picture does.
    const auto inFront = [&] {
        const QImage own = grab(window).copy(patch);
        return !own.isNull() && grabScreen().copy(patch.translated(g.topLeft())) == own;
    };
    return TestSupport::waitFor(inFront, 10000) && click(g.topLeft() + at);
}

bool VirtualDesktop::focus(const QString &window) const
{
    bool ok = false;
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, &ok);
    return ok;
}

// The keys go to whichever window has the keyboard, so focus() or a click has to come before this
// and type().
bool VirtualDesktop::key(const QString &keys) const
{
    bool ok = false;
    xdotool({QStringLiteral("key"), keys}, &ok);
    return ok;
}

bool VirtualDesktop::type(const QString &text) const
{
    bool ok = false;
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("50"), text}, &ok);
    return ok;
}

namespace {

QImage dumpWindow(const QString &display, const QStringList &which)
{
    // Does not go through run(), which trims the output and converts it to text; a dump is binary
    // and has to arrive byte for byte.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xwd"), QStringList{QStringLiteral("-silent")} + which);
    if (!p.waitForFinished(TestSupport::scaledMs(20000)) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QImage();
    return VirtualDesktop::readXwd(p.readAllStandardOutput());
}

} // namespace

QImage VirtualDesktop::grab(const QString &window) const
{
    return dumpWindow(m_display, {QStringLiteral("-id"), window});
}

QImage VirtualDesktop::grabScreen() const
{
    return dumpWindow(m_display, {QStringLiteral("-root")});
}

QImage VirtualDesktop::readXwd(const QByteArray &data)
{
    // The fixed part of an XWD header is 25 words of 4 bytes, so the fields read below all lie
    // within these 100 bytes.
    if (data.size() < 100)
        return QImage();
    // XWD header words are big-endian whatever the byte order of the pixels, which has a field of
    // its own.
    auto field = [&data](int n) { return qFromBigEndian<quint32>(data.constData() + 4 * n); };
    const quint32 headerSize = field(0), format = field(2), width = field(4), height = field(5);
    const quint32 byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    const quint32 redMask = field(14), greenMask = field(15), blueMask = field(16), colours = field(19);
    // The pixels follow the header and a colour table of 12 bytes an entry: a header of 107 bytes
    // and 256 colours put them at 107 + 3072 = 3179. The sum is made in 64 bits so that large
    // field values cannot wrap around.
    const qint64 pixels = qint64(headerSize) + qint64(colours) * 12;
    if (format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 || width > 10000 ||
        height > 10000 || pixels + qint64(bytesPerLine) * height > data.size())
        return QImage();
    // A channel scaled to 0..255 whatever its mask's width.
    auto channel = [](quint32 v, quint32 mask) {
        if (!mask)
            return 0;
        // Moves the mask down to its lowest set bit. The mask 0xf800 gives a shift of 11 and a
        // mask of 31, so a channel value of 31 becomes 31 * 255 / 31 = 255.
        int shift = 0;
        while (!(mask & 1u)) {
            mask >>= 1;
            ++shift;
        }
        return int(((v >> shift) & mask) * 255u / mask);
    };
    QImage image(int(width), int(height), QImage::Format_RGB32);
    const int bytes = int(bitsPerPixel / 8);
    for (quint32 y = 0; y < height; ++y) {
        const uchar *line = reinterpret_cast<const uchar *>(data.constData()) + pixels + qint64(y) * bytesPerLine;
        for (quint32 x = 0; x < width; ++x) {
            const uchar *p = line + x * bytes;
            // Byte order 0 means the lowest byte comes first: the bytes 10 20 30 00 (hex) give
            // 0x00302010, and in the other order 0x10203000.
            quint32 v = 0;
            for (int b = 0; b < bytes; ++b)
                v |= quint32(p[b]) << (byteOrder == 0 ? 8 * b : 8 * (bytes - 1 - b));
            image.setPixel(int(x), int(y), qRgb(channel(v, redMask), channel(v, greenMask), channel(v, blueMask)));
        }
    }
    return image;
}

int VirtualDesktop::colourCount(const QImage &image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return int(colours.size());
}

int VirtualDesktop::whichPicture(const QImage &shot, const QList<QImage> &pictures, const QPoint &near, int radius)
{
    if (shot.isNull())
        return -1;
    const QImage have = shot.convertToFormat(QImage::Format_RGB32);
    auto close = [](QRgb a, QRgb b) {
        return qAbs(qRed(a) - qRed(b)) <= 40 && qAbs(qGreen(a) - qGreen(b)) <= 40 && qAbs(qBlue(a) - qBlue(b)) <= 40;
    };
    int best = -1;
    // Serves as both the acceptance limit and the best share so far. With shares of 0.90 for
    // picture 0 and 0.95 for picture 2 the result is 2; if none gets above 0.85 it stays -1. An
    // equal share does not replace an earlier one.
    double bestShare = 0.85;
    for (int i = 0; i < int(pictures.size()); ++i) {
        const QImage want = pictures[i].convertToFormat(QImage::Format_ARGB32);
        // Only fully opaque pixels are compared, since the others mix with a background the
        // picture does not know.
        QList<QPoint> opaque;
        for (int y = 0; y < want.height(); ++y)
            for (int x = 0; x < want.width(); ++x)
                if (qAlpha(want.pixel(x, y)) == 255)
                    opaque << QPoint(x, y);
        // A picture without opaque pixels has nothing to compare, and its share would divide by
        // zero.
        if (opaque.isEmpty())
            continue;
        // Tries (2 * radius + 1) squared positions, so a radius of 3 means 49 comparisons of each
        // picture. The cost grows quickly with the radius.
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                const QPoint at = near + QPoint(dx, dy);
                // Positions where the picture would stick out of the shot are skipped, because the
                // pixel reads below need valid coordinates.
                if (at.x() < 0 || at.y() < 0 || at.x() + want.width() > have.width() ||
                    at.y() + want.height() > have.height())
                    continue;
                int same = 0;
                for (const QPoint &p : opaque)
                    same += close(have.pixel(at + p), want.pixel(p)) ? 1 : 0;
                const double share = double(same) / double(opaque.size());
                if (share > bestShare) {
                    bestShare = share;
                    best = i;
                }
            }
        }
    }
    return best;
}

QString VirtualDesktop::waitForWindow(const QString &title, int timeoutMs) const
{
    QString id;
    // The condition stores each search result in `id`, so after a timeout it holds the last, empty
    // one.
    TestSupport::waitFor([&] { return !(id = windowNamed(title)).isEmpty(); }, timeoutMs);
    return id;
}

int VirtualDesktop::visibleWindowsOf(qint64 pid) const
{
    const QString out =
        xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), QString::number(pid)});
    return int(out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

bool VirtualDesktop::pickFromList(qint64 pid, const QString &window, const QPoint &at, const QStringList &keys) const
{
    // Counted before the click, as the baseline for both waits: a process with 2 windows goes to 3
    // while the list is open and must come back to 2.
    const int before = visibleWindowsOf(pid);
    if (!clickIn(window, at))
        return false;
    if (!TestSupport::waitFor([&] { return visibleWindowsOf(pid) > before; }, 20000))
        return false;
    // The results of the key presses are not checked; the list closing again is what counts as
    // success.
    for (const QString &k : keys)
        key(k);
    return TestSupport::waitFor([&] { return visibleWindowsOf(pid) == before; }, 20000);
}

bool VirtualDesktop::waitSettled(const QString &window, int stillMs, int timeoutMs) const
{
    QImage last;
    QElapsedTimer since;
    return TestSupport::waitFor(
        [&] {
            const QImage now = grab(window);
            // The first picture differs from the null `last`, so the timer is started before
            // elapsed() is read. A failed grab or a change starts it anew: with stillMs 500 and a
            // time scale of 2, a change after 900 ms means another full 1000 ms of stillness.
            if (now.isNull() || now != last) {
                last = now;
                since.start();
                return false;
            }
            return since.elapsed() >= TestSupport::scaledMs(stillMs);
        },
        timeoutMs);
}

bool VirtualDesktop::waitStill(const QString &window, int grabs, int timeoutMs) const
{
    QImage last;
    int same = 0;
    return TestSupport::waitFor(
        [&] {
            const QImage now = grab(window);
            // The first picture only sets `last`, so grabs = 2 takes at least three equal pictures
            // in a row. A change or a failed grab puts the count back to 0. Unlike waitSettled(),
            // this counts pictures and not time.
            same = (!now.isNull() && now == last) ? same + 1 : 0;
            last = now;
            return same >= grabs;
        },
        timeoutMs);
}

/*
 * Drives the widget probe from the test: environment variables load it into the program, and each
 * request then goes over its own local socket connection and brings back one line. The socket path
 * made in the constructor ties the two sides together, so addTo() has to run before the program
 * starts, on a probe with the same path. Window lists come back as JSON, which parse() turns into
 * ProbedWindow records with their clipped areas worked out; the waiting methods ask for such lists
 * again until one fits or time runs out.
 */
#include "WidgetProbe.h"

#include "RealProgram.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

int ProbedWindow::find(const QString &name) const
{
    for (int i = 0; i < widgets.size(); ++i) {
        if (widgets[i].name == name)
            return i;
    }
    return -1;
}

QStringList ProbedWindow::covering(int index) const
{
    QStringList over;
    if (index < 0 || index >= widgets.size())
        return over;
    const ProbedWidget &target = widgets[index];
    int i = index + 1;
    // Its own parts follow it, deeper than it.
    while (i < widgets.size() && widgets[i].depth > target.depth)
        ++i;
    // With depths 0, 1, 2, 1 and index 1, the loop above skips entry 2 and this one starts at
    // entry 3. Parents stand before the target in the list, so they never count as covering it.
    for (; i < widgets.size(); ++i) {
        const ProbedWidget &w = widgets[i];
        if (w.takesMouse && w.visible.intersects(target.visible))
            over << QStringLiteral("%1 (%2)").arg(w.name, w.className);
    }
    return over;
}

WidgetProbe::WidgetProbe() : m_socket(TestSupport::homePath() + QStringLiteral("/widgetprobe.socket")) {}

QString WidgetProbe::libraryPath()
{
    return qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/tests/libvelmora_widgetprobe.so");
}

QString WidgetProbe::cannotRun()
{
    return QFile::exists(libraryPath()) ? QString() : libraryPath() + QStringLiteral(" not built");
}

void WidgetProbe::addTo(RealProgram &program) const
{
    QString preload = libraryPath();
    // Libraries already preloaded stay, ahead of the probe: `a.so` becomes `a.so:` followed by the
    // probe's path.
    const QString before = qEnvironmentVariable("LD_PRELOAD");
    if (!before.isEmpty())
        preload = before + QLatin1Char(':') + preload;
    program.addEnvironment(QStringLiteral("LD_PRELOAD"), preload);
    // A sanitizer build wants its runtime loaded first; the probe comes before it.
    const QString asan = qEnvironmentVariable("ASAN_OPTIONS");
    program.addEnvironment(QStringLiteral("ASAN_OPTIONS"), (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                                                               QStringLiteral("verify_asan_link_order=0"));
    program.addEnvironment(QStringLiteral("VELMORA_TEST_WIDGET_PROBE"), m_socket);
}

namespace {

// A line that is no JSON array gives an empty list, so windows() can return true with no window in
// `out`.
QList<ProbedWindow> parse(const QByteArray &line)
{
    QList<ProbedWindow> out;
    const QJsonArray list = QJsonDocument::fromJson(line).array();
    for (const QJsonValue &v : list) {
        const QJsonObject o = v.toObject();
        ProbedWindow window;
        window.title = o.value(QStringLiteral("title")).toString();
        window.active = o.value(QStringLiteral("active")).toBool();
        window.focusClass = o.value(QStringLiteral("focus")).toString();
        window.frameless = o.value(QStringLiteral("frameless")).toBool();
        window.minimised = o.value(QStringLiteral("minimised")).toBool();
        window.maximised = o.value(QStringLiteral("maximised")).toBool();
        // The part of each widget its parents leave showing.
        QList<QRect> clip;
        for (const QJsonValue &wv : o.value(QStringLiteral("widgets")).toArray()) {
            const QJsonObject wo = wv.toObject();
            ProbedWidget w;
            w.name = wo.value(QStringLiteral("name")).toString();
            w.className = wo.value(QStringLiteral("class")).toString();
            w.text = wo.value(QStringLiteral("text")).toString();
            w.rect = QRect(wo.value(QStringLiteral("x")).toInt(), wo.value(QStringLiteral("y")).toInt(),
                           wo.value(QStringLiteral("w")).toInt(), wo.value(QStringLiteral("h")).toInt());
            w.depth = wo.value(QStringLiteral("depth")).toInt();
            w.takesMouse = wo.value(QStringLiteral("mouse")).toBool();
            // clip[d] holds the visible part of the latest widget at depth d. Cutting the list to
            // this depth drops earlier siblings and their parts, which leaves the parent last.
            // This needs each parent listed before its children, one level apart. A parent 100
            // wide at x 0 leaves 20 of a child 50 wide at x 80.
            clip.resize(w.depth);
            w.visible = w.depth == 0 ? w.rect : (clip.value(w.depth - 1) & w.rect);
            clip.append(w.visible);
            window.widgets.append(w);
        }
        out.append(window);
    }
    return out;
}

} // namespace

QByteArray WidgetProbe::ask(const QByteArray &request, int timeoutMs) const
{
    const QDeadlineTimer deadline(TestSupport::scaledMs(timeoutMs));
    // The program listens once its application object exists: until then, ask again.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_socket);
        if (!socket.waitForConnected(int(qMin<qint64>(deadline.remainingTime(), 1000)))) {
            // A refused connection can fail at once, so this pause keeps the loop from spinning
            // while the program starts.
            QTest::qWait(20);
            continue;
        }
        // Once sent, the request is not repeated: a lost connection or a passed deadline gives an
        // empty answer, so one call cannot close a window twice.
        socket.write(request + '\n');
        while (!deadline.hasExpired() && !socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState)
            socket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 200)));
        return socket.canReadLine() ? socket.readLine() : QByteArray();
    }
    return QByteArray();
}

bool WidgetProbe::windows(QList<ProbedWindow> &out, int timeoutMs) const
{
    const QByteArray line = ask("windows", timeoutMs);
    if (line.isEmpty())
        return false;
    out = parse(line);
    return true;
}

bool WidgetProbe::restoreAsDesktop(const QString &title, int timeoutMs) const
{
    return ask("restore " + title.toUtf8(), timeoutMs).trimmed() == "restored";
}

bool WidgetProbe::closeAsDesktop(const QString &title, int timeoutMs) const
{
    // The probe answers "closed" after calling close() on the window; whether the window is gone
    // has to be read from windows().
    return ask("close " + title.toUtf8(), timeoutMs).trimmed() == "closed";
}

bool WidgetProbe::waitForWindow(const std::function<bool(const ProbedWindow &)> &match, ProbedWindow &out,
                                int timeoutMs) const
{
    return TestSupport::waitFor(
        [&] {
            QList<ProbedWindow> list;
            // A poll without an answer counts as no match and the wait goes on; `out` is written
            // only when a window matches.
            if (!windows(list, 2000))
                return false;
            for (const ProbedWindow &w : list) {
                if (match(w)) {
                    out = w;
                    return true;
                }
            }
            return false;
        },
        timeoutMs);
}

bool WidgetProbe::waitForKeyFocus(const QString &title, const QString &focusClass, int timeoutMs) const
{
    ProbedWindow shown;
    return waitForWindow(
        [&](const ProbedWindow &w) {
            return w.title == title && w.active && (focusClass.isEmpty() || w.focusClass == focusClass);
        },
        shown, timeoutMs);
}

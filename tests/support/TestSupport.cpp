/*
 * Gives a test process a throwaway home directory, makes a dialog the script leaves unanswered
 * fail the test, and reads and writes whole files. A single function-local QTemporaryDir holds the
 * home: the environment set-up creates it once, the path getter only looks at it, and its
 * destruction at exit removes the folder. The set-up has to run before the QApplication is built,
 * since Qt picks its platform plugin from the environment then. A separate part works on the
 * widget tree and finds what lies over given buttons from parent links, child order and clipped
 * rectangles.
 */
#include "TestSupport.h"

#include "platform/DialogGateway.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

namespace {
std::unique_ptr<QTemporaryDir> &tempHome()
{
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}
} // namespace

namespace TestSupport {

void prepareEnvironment()
{
    auto &dir = tempHome();
    // A repeated call keeps the first home, so paths already handed out stay valid.
    if (dir)
        return;
    dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/velmora-test-XXXXXX"));
    const QString home = dir->path();
    const QByteArray h = QFile::encodeName(home);
    qputenv("HOME", h);
    qputenv("XDG_CONFIG_HOME", h + "/.config");
    qputenv("XDG_DATA_HOME", h + "/.local/share");
    qputenv("XDG_CACHE_HOME", h + "/.cache");
    qputenv("XDG_DOCUMENTS_DIR", h + "/Documents");
    QDir().mkpath(home + QStringLiteral("/Documents"));
    QDir().mkpath(home + QStringLiteral("/.config"));
    // The real program reads these; a test sets them itself when it wants them.
    qunsetenv("VELMORA_DIALOG_ANSWERS");
    qunsetenv("VELMORA_SERIAL_PORTS");
    // A platform chosen by the caller wins over the offscreen default.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

QString homePath()
{
    // Empty until prepareEnvironment() has run.
    return tempHome() ? tempHome()->path() : QString();
}

void installDialogScripting()
{
    DialogGateway::setScripted(true);
    DialogGateway::setUnansweredHandler([](const QString &text) {
        QTest::qFail(qPrintable(QStringLiteral("unanswered dialog: ") + text), __FILE__, __LINE__);
    });
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    // A short write counts as a failure. A folder that could not be made shows up here too,
    // because the open then fails.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace TestSupport

namespace {

QList<const QWidget *> lineage(const QWidget *w)
{
    QList<const QWidget *> out;
    // Prepending puts the topmost ancestor first, so two lineages can be compared from index 0.
    for (; w; w = w->parentWidget())
        out.prepend(w);
    return out;
}

// Whether `a` is drawn over `b`: the later of the two branches under their
// nearest common ancestor is the upper one.
bool drawnOver(const QWidget *a, const QWidget *b)
{
    const QList<const QWidget *> la = lineage(a);
    const QList<const QWidget *> lb = lineage(b);
    qsizetype i = 0;
    while (i < la.size() && i < lb.size() && la.at(i) == lb.at(i))
        ++i;
    if (i == 0 || i == la.size() || i == lb.size())
        return false; // one holds the other
    // Siblings are painted in the order of children(), so the higher index lies on top. For window
    // > A > x and window > B > y, i stops at 1 and A is compared with B.
    const QObjectList &kids = la.at(i - 1)->children();
    return kids.indexOf(const_cast<QWidget *>(la.at(i))) > kids.indexOf(const_cast<QWidget *>(lb.at(i)));
}

} // namespace

QStringList TestSupport::widgetsCovering(const QWidget *window, const QList<const QWidget *> &buttons)
{
    QStringList out;
    // What shows of a widget: its rectangle clipped by those of its parents.
    const auto area = [window](const QWidget *w) {
        QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        // A child 100 pixels wide at x = 50 in a parent 80 pixels wide at x = 0 counts only from
        // 50 to 79.
        for (const QWidget *p = w->parentWidget(); p && p != window; p = p->parentWidget())
            r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
        return r;
    };
    const QList<QWidget *> all = window->findChildren<QWidget *>();
    for (const QWidget *button : buttons) {
        if (!button || !button->isVisibleTo(window))
            continue;
        const QRect pressed = area(button);
        for (const QWidget *w : all) {
            if (w == button || w->isWindow() || !w->isVisibleTo(window) ||
                w->testAttribute(Qt::WA_TransparentForMouseEvents) || !area(w).intersects(pressed) ||
                !drawnOver(w, button))
                continue;
            out << QStringLiteral("%1 (%2) over %3")
                       .arg(w->objectName(), QLatin1String(w->metaObject()->className()), button->objectName());
        }
    }
    return out;
}

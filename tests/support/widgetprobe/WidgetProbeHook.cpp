// Loaded into the real program by the end-to-end tests (LD_PRELOAD), never
// linked into it: when VELMORA_TEST_WIDGET_PROBE names a socket path, the
// program's user-interface thread answers there, one line per request, with
// its visible windows and their widgets (object name, class, place on the
// screen, the text or entry it shows). The test finds a control by its
// object name and clicks it as a user would, and reads what a user reads;
// an answer at all shows that the program's event loop turns.
// It changes no widget and no setting; the only things it does are what a
// window manager would (close a framed window, restore a minimised one).

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

namespace {

// What the widget shows as its value: a box's chosen entry, else its text
// property (labels, buttons, edits); empty for a widget without one.
QString shownText(const QWidget *w)
{
    if (const auto *box = qobject_cast<const QComboBox *>(w))
        return box->currentText();
    const QVariant text = w->property("text");
    return text.typeId() == QMetaType::QString ? text.toString() : QString();
}

void describe(const QWidget *w, int depth, QJsonArray &out)
{
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    out.append(QJsonObject{{QStringLiteral("text"), shownText(w)},
                           {QStringLiteral("name"), w->objectName()},
                           {QStringLiteral("class"), QString::fromLatin1(w->metaObject()->className())},
                           {QStringLiteral("x"), r.x()},
                           {QStringLiteral("y"), r.y()},
                           {QStringLiteral("w"), r.width()},
                           {QStringLiteral("h"), r.height()},
                           {QStringLiteral("depth"), depth},
                           {QStringLiteral("mouse"), !w->testAttribute(Qt::WA_TransparentForMouseEvents)}});
    // Children in painting order: a later one lies over an earlier one.
    for (const QObject *o : w->children()) {
        const auto *child = qobject_cast<const QWidget *>(o);
        if (child && !child->isWindow() && child->isVisible())
            describe(child, depth + 1, out);
    }
}

QByteArray windows()
{
    QJsonArray list;
    for (const QWidget *top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        QJsonArray widgets;
        describe(top, 0, widgets);
        // The widget the keys go to, once the window is active.
        const QWidget *keys = top->isActiveWindow() ? QApplication::focusWidget() : nullptr;
        list.append(QJsonObject{
            {QStringLiteral("title"), top->windowTitle()},
            {QStringLiteral("active"), top->isActiveWindow()},
            {QStringLiteral("focus"), keys ? QString::fromLatin1(keys->metaObject()->className()) : QString()},
            {QStringLiteral("frameless"), top->windowFlags().testFlag(Qt::FramelessWindowHint)},
            {QStringLiteral("minimised"), top->isMinimized()},
            {QStringLiteral("maximised"), top->isMaximized()},
            {QStringLiteral("widgets"), widgets}});
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact) + '\n';
}

// The close a window manager asks of a window with a system frame (its
// caption buttons are the desktop's, and the tests' display has no window
// manager): the window's own close handling runs as it would then.
QByteArray closeWindow(const QString &title)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle() == title) {
            top->close();
            return "closed\n";
        }
    }
    return "none\n";
}

// The task bar's restore of a minimised window, which a window manager does.
QByteArray restoreWindow(const QString &title)
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->windowTitle() == title) {
            top->setWindowState(top->windowState() & ~Qt::WindowMinimized);
            return "restored\n";
        }
    }
    return "none\n";
}

void startProbe()
{
    const QString path = qEnvironmentVariable("VELMORA_TEST_WIDGET_PROBE");
    if (path.isEmpty())
        return;
    auto *server = new QLocalServer(QCoreApplication::instance());
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        qWarning("widget probe: cannot listen at %s", qPrintable(path));
        return;
    }
    QObject::connect(server, &QLocalServer::newConnection, server, [server] {
        while (QLocalSocket *socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, socket, [socket] {
                while (socket->canReadLine()) {
                    const QByteArray request = socket->readLine().trimmed();
                    if (request == "windows")
                        socket->write(windows());
                    else if (request.startsWith("restore "))
                        socket->write(restoreWindow(QString::fromUtf8(request.mid(8))));
                    else if (request.startsWith("close "))
                        socket->write(closeWindow(QString::fromUtf8(request.mid(6))));
                    else
                        socket->write("?\n");
                }
            });
        }
    });
}

} // namespace

// Runs once the program's application object exists (widgets are asked for
// only later, when a request comes).
Q_COREAPP_STARTUP_FUNCTION(startProbe)

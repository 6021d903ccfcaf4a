#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class RealProgram;

// One widget of a window of the real program, as the probe loaded into it
// reports it: `rect` on the screen, `visible` the part of it its parents
// leave showing.
struct ProbedWidget
{
    QString name;
    QString className;
    // A box's chosen entry, else the widget's text (labels, buttons, edits).
    QString text;
    QRect rect;
    QRect visible;
    int depth = 0;
    bool takesMouse = true;
};

// A visible window of the real program and its visible widgets in painting
// order (the window itself first; a widget lies over those before it).
struct ProbedWindow
{
    QString title;
    bool active = false;
    // The class of the widget the keys go to; empty unless the window is active.
    QString focusClass;
    // Drawn by the program itself, caption buttons included; else the
    // desktop frames it.
    bool frameless = false;
    bool minimised = false;
    // In the desktop's maximised state (a window that fills the screen by
    // its own bounds is not).
    bool maximised = false;
    QList<ProbedWidget> widgets;

    QRect rect() const { return widgets.isEmpty() ? QRect() : widgets.first().rect; }
    // The first widget of that object name, or -1.
    int find(const QString &name) const;
    // What lies over widget `index` where it shows, taking the mouse there:
    // "object name (class)" of each widget painted after it that is not one
    // of its own parts.
    QStringList covering(int index) const;
};

// The test's side of the widget probe (widgetprobe/WidgetProbeHook.cpp): the
// probe is loaded into the real program at its start and answers on a local
// socket in the test's home from the program's user-interface thread, so an
// answer also shows that the program lives and its event loop turns.
class WidgetProbe
{
  public:
    WidgetProbe();
    // Empty when the probe library is built, else why the probe cannot run.
    static QString cannotRun();
    // Loads the probe into `program` (before its start()).
    void addTo(RealProgram &program) const;
    // The program's visible windows; false when it gave no answer in time.
    bool windows(QList<ProbedWindow> &out, int timeoutMs = 10000) const;
    // Asks the window titled `title` to close as a window manager does (for
    // a window with a system frame); false when no such window answered.
    bool closeAsDesktop(const QString &title, int timeoutMs = 10000) const;
    // Restores a minimised window titled `title` as the desktop's task bar does.
    bool restoreAsDesktop(const QString &title, int timeoutMs = 10000) const;
    // Waits for a visible window that `match` accepts; false when none came.
    bool waitForWindow(const std::function<bool(const ProbedWindow &)> &match, ProbedWindow &out,
                       int timeoutMs = 30000) const;
    // Waits until the window titled `title` is the program's active window
    // and, with `focusClass`, a widget of that class takes its keys: keys are
    // typed only once the program has taken in the focus the desktop gave.
    bool waitForKeyFocus(const QString &title, const QString &focusClass = QString(), int timeoutMs = 20000) const;

  private:
    static QString libraryPath();
    // One request and its answer line; empty when none came in time.
    QByteArray ask(const QByteArray &request, int timeoutMs) const;
    QString m_socket;
};

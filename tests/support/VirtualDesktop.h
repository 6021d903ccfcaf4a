#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>

// A virtual X display (Xvfb) for end-to-end tests of the real program, and
// the hands of its user: xdotool moves the pointer, clicks and types, xwd
// takes pictures of windows. Everything here acts on this display only.
class VirtualDesktop : public QObject
{
    Q_OBJECT
  public:
    explicit VirtualDesktop(QObject *parent = nullptr);
    ~VirtualDesktop() override;

    // Empty when Xvfb, xdotool and xwd are all installed, else what is missing.
    static QString missingTools();
    // Starts the X server on a display number of its own.
    bool start(const QSize &screen = QSize(1280, 800));
    QString display() const { return m_display; }
    // What the program under test needs to show its windows here.
    void addTo(QProcessEnvironment &env) const;

    // Runs a tool against this display; its standard output, trimmed.
    QString run(const QString &tool, const QStringList &args, bool *ok = nullptr) const;
    QString xdotool(const QStringList &args, bool *ok = nullptr) const;

    // The last visible top-level window with exactly this title; empty while none shows.
    QString windowNamed(const QString &title) const;
    QRect geometryOf(const QString &window) const;

    // Pointer and keys, as a user's hands give them.
    bool click(const QPoint &screenPoint) const;
    // A click at a point of a window, from its top-left corner.
    bool clickIn(const QString &window, const QPoint &at) const;
    // Raises a window and clicks it once the point clicked shows that window
    // on the screen (another program's window may lie over it).
    bool clickInFront(const QString &window, const QPoint &at) const;
    // Gives a window the keyboard, as a click on it would.
    bool focus(const QString &window) const;
    // A key or a chord in xdotool's names ("Return", "ctrl+s", "shift+Tab").
    bool key(const QString &keys) const;
    bool type(const QString &text) const;

    // Waits for a visible window with this title; its id, empty when none showed in time.
    QString waitForWindow(const QString &title, int timeoutMs = 30000) const;
    // How many windows a process shows (a combo box's open list is one).
    int visibleWindowsOf(qint64 pid) const;
    // Opens the combo box under `at` in a window of process `pid` and picks
    // an entry with keys; true once the list has closed again.
    bool pickFromList(qint64 pid, const QString &window, const QPoint &at, const QStringList &keys) const;

    // A picture of a window as the X server holds it; null when it cannot be taken.
    QImage grab(const QString &window) const;
    // Waits until the window looks the same `grabs` times in a row: laid out and drawn.
    bool waitStill(const QString &window, int grabs = 2, int timeoutMs = 20000) const;
    // Waits until the window has looked the same for `stillMs` (scaled like every
    // wait): a screen that fills its panels over its first timer ticks has settled.
    bool waitSettled(const QString &window, int stillMs, int timeoutMs = 30000) const;
    // A picture of the whole screen, windows as they overlap; null when it cannot be taken.
    QImage grabScreen() const;
    // A ZPixmap X window dump (24 or 32 bits a pixel) as an image.
    static QImage readXwd(const QByteArray &dump);
    // How many different colours a picture has on a grid of every third pixel:
    // a blank or unpainted window has one or two.
    static int colourCount(const QImage &image);
    // Which of `pictures` (the pictures a control can show, as the program
    // draws them, unscaled) `shot` shows with its top left within `radius`
    // pixels of `near`: the index of the closest, or -1 when none comes close
    // (85% of its opaque pixels near in colour). Judged against each other, so
    // text drawn a little differently here than in the program does not matter.
    static int whichPicture(const QImage &shot, const QList<QImage> &pictures, const QPoint &near, int radius);

  private:
    bool startServer(const QSize &screen);
    // The server takes a client: a first tool run on it succeeds.
    bool answers() const;

    QProcess m_server;
    QString m_display;
};

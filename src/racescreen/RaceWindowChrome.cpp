/*
 * Lets a window be moved, sized and maximised by mouse without a system frame. A press picks
 * moving or sizing and stores a drag offset, each move applies that offset to the global pointer
 * position, and the release ends both modes. While nothing is dragged, a move records which edges
 * lie under the pointer, and a size drag then follows those flags. One balloon hint is tracked as
 * well, and a mouse move hides it.
 */
#include "racescreen/RaceWindowChrome.h"

#include "core/WindowShell.h"

#include <QGuiApplication>
#include <QScreen>
#include <QToolTip>
#include <QWidget>

namespace {

constexpr int TopBand = 50;
constexpr int Edge = 10;

} // namespace

RaceWindowChrome::RaceWindowChrome(RaceWindowChromeHost &host, QObject *parent) : QObject(parent), m_host(host) {}

void RaceWindowChrome::ButtonMaximizeClick()
{
    QWidget *w = m_host.Window();
    if (Maximised) {
        Maximised = false;
        w->setGeometry(RestoreLeft, RestoreTop, RestoreWidth, RestoreHeight);
        return;
    }
    Maximised = true;
    // The normal geometry must be stored before the window is enlarged below, because the restore
    // branch has no other source for it.
    RestoreHeight = w->height();
    RestoreWidth = w->width();
    RestoreTop = w->y();
    RestoreLeft = w->x();
    QRect target;
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.size() <= 1) {
        if (const QScreen *s = QGuiApplication::primaryScreen())
            target = s->availableGeometry(); // the work area, not under the task bar
    } else {
        const QScreen *s = QGuiApplication::screenAt(w->pos());
        if (!s)
            s = QGuiApplication::primaryScreen();
        target = s->geometry();
    }
    if (target.isValid())
        w->setGeometry(target);
}

void RaceWindowChrome::BGMouseDown(const QPoint &p)
{
    m_host.EndGridEditing();
    const QWidget *w = m_host.Window();
    DragOffsetX = p.x() - w->x();
    DragOffsetY = p.y() - w->y();
    if (Maximised)
        return;
    if (DragOffsetY < TopBand) {
        Moving = true;
    } else if (p.y() >= w->y() + w->height() - Edge || p.x() >= w->x() + w->width() - Edge) {
        // For sizing, the offset is taken from the extent instead of the position. With a height
        // of 600 and a press at y 695 it is 95, so a move to y 745 gives a height of 650.
        DragOffsetY = p.y() - w->height();
        DragOffsetX = p.x() - w->width();
        Sizing = true;
    }
}

void RaceWindowChrome::BGMouseMove(const QPoint &p)
{
    QWidget *w = m_host.Window();
    if (Moving) {
        w->setCursor(Qt::ArrowCursor);
        w->move(p.x() - DragOffsetX, p.y() - DragOffsetY);
    } else if (Sizing) {
        w->setCursor(EdgeCursor(NearBottomEdge, NearRightEdge));
        // The minimum size holds.
        QSize size = w->size();
        if (NearBottomEdge)
            size.setHeight(p.y() - DragOffsetY);
        if (NearRightEdge)
            size.setWidth(p.x() - DragOffsetX);
        w->resize(size.expandedTo(w->minimumSize()));
    } else if (Maximised) {
        w->setCursor(Qt::ArrowCursor);
    } else {
        // The flags stay frozen during a size drag, so the edges found before the press keep being
        // the ones that move.
        NearBottomEdge = p.y() >= w->y() + w->height() - Edge;
        NearRightEdge = p.x() >= w->x() + w->width() - Edge;
        w->setCursor(EdgeCursor(NearBottomEdge, NearRightEdge));
    }
    HideBalloons();
}

void RaceWindowChrome::BGMouseUp()
{
    m_host.Window()->setCursor(Qt::ArrowCursor);
    Moving = false;
    Sizing = false;
}

void RaceWindowChrome::DoubleClickAt(int y)
{
    if (y < TopBand)
        ButtonMaximizeClick();
}

void RaceWindowChrome::ShowBalloon(QWidget *at, const QString &title, const QString &text)
{
    BalloonTitle = title;
    BalloonText = text;
    BalloonShown = true;
    if (!at)
        return;
    // Escaping comes before the line breaks are inserted, otherwise the inserted tags would be
    // escaped too.
    QString shown = text.trimmed().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    if (!title.isEmpty())
        shown = QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b><br>") + shown;
    const QRect r(at->mapToGlobal(QPoint(0, 0)), at->size());
    QToolTip::showText(r.bottomLeft(), shown, at, QRect(), 50000);
}

void RaceWindowChrome::HideBalloons()
{
    // The flag keeps ordinary mouse moves from closing tooltips that were not shown from here.
    if (BalloonShown)
        QToolTip::hideText();
    BalloonShown = false;
    BalloonTitle.clear();
    BalloonText.clear();
}

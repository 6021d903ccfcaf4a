#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

class QWidget;

// What the race screen's frame needs of the screen.
class RaceWindowChromeHost
{
  public:
    virtual ~RaceWindowChromeHost() = default;
    // The borderless window that moves and sizes itself.
    virtual QWidget *Window() = 0;
    // A press on the background first closes an open cell editor.
    virtual void EndGridEditing() = 0;
};

// The race screen's own frame: the borderless window moves from its top band
// and sizes from its bottom and right edges, maximises itself into the work
// area (or the monitor it is on when there are several), and shows one
// balloon hint at a time.
class RaceWindowChrome : public QObject
{
  public:
    RaceWindowChrome(RaceWindowChromeHost &host, QObject *parent);

    bool Maximised = false;
    qint32 RestoreHeight = 0, RestoreWidth = 0, RestoreTop = 0, RestoreLeft = 0;
    bool Moving = false;
    bool Sizing = false;
    bool NearBottomEdge = false;
    bool NearRightEdge = false;
    qint32 DragOffsetX = 0, DragOffsetY = 0;
    void ButtonMaximizeClick();
    void BGMouseDown(const QPoint &globalPos);
    void BGMouseMove(const QPoint &globalPos);
    void BGMouseUp();
    // A double click within the title band maximises or restores.
    void DoubleClickAt(int y);

    // The balloon hint's current title and text (empty when hidden).
    QString BalloonTitle, BalloonText;
    bool BalloonShown = false;
    void ShowBalloon(QWidget *at, const QString &title, const QString &text);
    void HideBalloons();

  private:
    RaceWindowChromeHost &m_host;
};

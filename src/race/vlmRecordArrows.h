#pragma once

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>

class QLabel;
class QTimer;
class QWidget;

// The green arrows that flash beside a new record. Each arrow is its own
// picture control on the grid it points into and keeps its own tick count,
// so arrows shown at different times flash independently. Tick() is one step
// of the shared 100 ms flash timer.
class TRecordArrows : public QObject
{
    Q_OBJECT
  public:
    // Flips visibility every this many ticks and is gone after LifeTicks.
    static constexpr int FlashTicks = 5;
    static constexpr int LifeTicks = 24;

    explicit TRecordArrows(QObject *parent = nullptr);

    // Our own arrow artwork: 81 x 35, green, pointing right.
    static QPixmap MakeArrowPicture();
    void SetPicture(const QPixmap &picture);
    const QPixmap &Picture() const { return FPicture; }

    // Shows a new arrow over the column before `cellRect` (grid coordinates),
    // vertically centred on the cell, pointing at it.
    QLabel *Show(QWidget *grid, const QRect &cellRect);
    void Tick();
    QList<QLabel *> Arrows() const;
    // Show() with the 100 ms flash timer running, from the first arrow on.
    QLabel *ShowFlashing(QWidget *grid, const QRect &cellRect);
    QTimer *FlashTimer() const { return FTimer; }

  private:
    struct Arrow
    {
        QPointer<QLabel> Label;
        int Ticks = 0;
    };
    QPixmap FPicture;
    QList<Arrow> FArrows;
    QTimer *FTimer = nullptr;
};

// The flashing arrow of the shared race services (vlmSharedRaceForm) beside a
// new record; `cellRect` in `grid` coordinates.
void ShowRecordArrow(QWidget *grid, const QRect &cellRect);

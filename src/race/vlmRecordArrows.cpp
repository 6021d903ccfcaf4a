/*
 * Shows arrow pictures beside grid cells, flashes them and removes them after a short life.
 * ShowFlashing starts one repeating timer at the first arrow, and each timeout runs Tick, which
 * ages every arrow in the list by its own count. The labels are children of the grid, so a grid
 * can destroy them first; the list therefore holds guarded pointers.
 */
#include "race/vlmRecordArrows.h"

#include "radio/vlmSharedRace.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

TRecordArrows::TRecordArrows(QObject *parent) : QObject(parent), FPicture(MakeArrowPicture()) {}

QPixmap TRecordArrows::MakeArrowPicture()
{
    QPixmap picture(81, 35);
    // A new pixmap has undefined content, so it is cleared before the arrow is painted.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    // The outline stays two pixels inside the picture, leaving room for the pen, and is symmetric
    // about y = 17.5, half of 35.
    arrow.moveTo(2, 11);
    arrow.lineTo(52, 11);
    arrow.lineTo(52, 2);
    arrow.lineTo(79, 17.5);
    arrow.lineTo(52, 33);
    arrow.lineTo(52, 24);
    arrow.lineTo(2, 24);
    arrow.closeSubpath();
    painter.setPen(QPen(QColor(0, 100, 0), 2));
    painter.setBrush(QColor(0, 190, 0));
    painter.drawPath(arrow);
    return picture;
}

void TRecordArrows::SetPicture(const QPixmap &picture)
{
    // Arrows already on screen keep the picture they were shown with.
    FPicture = picture;
}

QLabel *TRecordArrows::Show(QWidget *grid, const QRect &cellRect)
{
    if (!grid)
        return nullptr;
    // The logical size, so that a high-resolution picture is not laid out too large.
    const QSize size = FPicture.deviceIndependentSize().toSize();
    auto *label = new QLabel(grid);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setPixmap(FPicture);
    // Starts one cell width to the left. For a cell at left 200, top 40, 80 wide and 20 high, the
    // 35 high picture goes to x = 120, y = 40 + 10 - 17 = 33.
    label->setGeometry(cellRect.left() - cellRect.width(), cellRect.top() + cellRect.height() / 2 - size.height() / 2,
                       size.width(), size.height());
    label->show();
    label->raise();
    FArrows.append(Arrow{label, 0});
    return label;
}

void TRecordArrows::Tick()
{
    for (auto it = FArrows.begin(); it != FArrows.end();) {
        if (!it->Label) { // its grid went away with it
            it = FArrows.erase(it);
            continue;
        }
        ++it->Ticks;
        // The arrow is hidden at tick 5, shown at 10, hidden at 15 and shown at 20; tick 25
        // exceeds the limit and deletes it, after about 2.5 seconds.
        if (it->Ticks > LifeTicks) {
            delete it->Label.data();
            it = FArrows.erase(it);
            continue;
        }
        if (it->Ticks % FlashTicks == 0)
            it->Label->setVisible(!it->Label->isVisible());
        ++it;
    }
}

QList<QLabel *> TRecordArrows::Arrows() const
{
    QList<QLabel *> labels;
    for (const Arrow &arrow : FArrows)
        if (arrow.Label)
            labels.append(arrow.Label.data());
    return labels;
}

QLabel *TRecordArrows::ShowFlashing(QWidget *grid, const QRect &cellRect)
{
    // Created once and left running; with no arrows in the list a tick does nothing.
    if (!FTimer) {
        FTimer = new QTimer(this);
        FTimer->setInterval(100);
        connect(FTimer, &QTimer::timeout, this, &TRecordArrows::Tick);
        FTimer->start();
    }
    return Show(grid, cellRect);
}

void ShowRecordArrow(QWidget *grid, const QRect &cellRect)
{
    // The shared race services must exist before this is called.
    vlmSharedRaceForm->Part<TRecordArrows>().ShowFlashing(grid, cellRect);
}

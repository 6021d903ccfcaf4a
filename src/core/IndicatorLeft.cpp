/*
 * Computes and applies the geometry of a strip of four lamps at the left screen edge. The layout
 * function is pure arithmetic; PlaceOnScreen feeds it the primary screen's size, or 1024 x 768
 * without a screen, and moves the widgets. The constructor calls it last, since it uses all four
 * lamps.
 */
#include "core/IndicatorLeft.h"

#include "core/TShape.h"

#include <QGuiApplication>
#include <QScreen>

TFormIndicatorLeft *FormIndicatorLeft = nullptr;

s_indicator_layout IndicatorLeftLayout(QSize screen, int topMargin, int bottomMargin)
{
    s_indicator_layout l;
    const int height = screen.height() - topMargin - bottomMargin;
    // Integer division: a height of 768 gives a width of 192 and lamps of 182, which leaves 5
    // pixels on either side.
    const int width = height / 4;
    l.strip = QRect(0, topMargin, width, height);
    const int lamp = width - 10;
    for (int i = 0; i < 4; ++i)
        l.lamps[size_t(i)] = QRect(5, i * (width + 5), lamp, lamp);
    return l;
}

TFormIndicatorLeft::TFormIndicatorLeft(QWidget *owner)
    : QWidget(owner, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    LED1 = new TShape(this);
    LED2 = new TShape(this);
    LED3 = new TShape(this);
    LED4 = new TShape(this);
    PlaceOnScreen(0, 0);
}

TFormIndicatorLeft::~TFormIndicatorLeft() = default;

void TFormIndicatorLeft::PlaceOnScreen(int topMargin, int bottomMargin)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QSize size = screen ? screen->geometry().size() : QSize(1024, 768);
    const s_indicator_layout l = IndicatorLeftLayout(size, topMargin, bottomMargin);
    setGeometry(l.strip);
    TShape *leds[4] = {LED1, LED2, LED3, LED4};
    for (int i = 0; i < 4; ++i)
        leds[i]->setGeometry(l.lamps[size_t(i)]);
}

#pragma once

#include <QRect>
#include <QSize>
#include <QWidget>
#include <array>

class TShape;

// Where a strip of four lamps goes: the strip on the screen and each lamp
// inside the strip.
struct s_indicator_layout
{
    QRect strip;
    std::array<QRect, 4> lamps;
};

// The left strip: the screen's height less the margins, a quarter of that wide.
s_indicator_layout IndicatorLeftLayout(QSize screen, int topMargin, int bottomMargin);

// A borderless, always-on-top strip of four large round lamps along the left
// edge of the screen, to be seen from a distance. Its users colour the lamps.
class TFormIndicatorLeft : public QWidget
{
    Q_OBJECT
  public:
    explicit TFormIndicatorLeft(QWidget *owner = nullptr);
    ~TFormIndicatorLeft() override;

    void PlaceOnScreen(int topMargin, int bottomMargin);

    TShape *LED1;
    TShape *LED2;
    TShape *LED3;
    TShape *LED4;
};

extern TFormIndicatorLeft *FormIndicatorLeft;

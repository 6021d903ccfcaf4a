#pragma once

#include "core/IndicatorLeft.h"

#include <QWidget>
#include <functional>

class QLabel;
class TClickImage;
class TImageList;
class TShape;

// The right strip: `titleHeight` is the title label's height when a title is
// shown, 0 without a title.
s_indicator_layout IndicatorRightLayout(QSize screen, int topMargin, int bottomMargin, int titleHeight);

// The strip of four large round lamps along the right edge of the screen,
// optionally titled (the setup screen shows "Lane " and the lane number) and
// then closable.
class TFormIndicatorRight : public QWidget
{
    Q_OBJECT
  public:
    explicit TFormIndicatorRight(QWidget *owner = nullptr);
    ~TFormIndicatorRight() override;

    void PlaceOnScreen(int topMargin, int bottomMargin, const QString &title);

    TShape *LED1;
    TShape *LED2;
    TShape *LED3;
    TShape *LED4;
    QLabel *LabelTitle;
    TClickImage *ButtonClose;
    TImageList *ButtonsClose;
    // Runs after the close image closed the strip; set by the setup screen.
    std::function<void()> CloseCallback;

    void ButtonCloseMouseDown();
    void ButtonCloseMouseUp();
    void ButtonCloseClick();
};

extern TFormIndicatorRight *FormIndicatorRight;

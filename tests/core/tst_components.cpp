/*
 * Tests four widget helpers: an image button, a scroll box, a scroll bar setup that moves a
 * panel's children, and a drag object. The tests build small widgets by hand, send mouse, key or
 * scroll input, and then compare sizes, positions, signals or grabbed pixels with fixed numbers.
 * Button checks depend on painting, because the button corrects its own size when it is first
 * painted. Scroll checks depend on UpdateScrollBar(), which has to run again after children or
 * settings change before the new range can be read.
 */
#include "TestSupport.h"

#include "core/TDragObjectHV.h"
#include "core/THVImageButton.h"
#include "core/THVScrollBox.h"
#include "core/Tscrollbarsetup.h"

#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QVBoxLayout>

class TestComponents : public QObject
{
    Q_OBJECT
  private:
    // Renders the whole widget and reads one pixel. The coordinates are the widget's own as long
    // as the device pixel ratio is 1, since grab() returns physical pixels.
    static QColor pixel(QWidget &w, int x, int y) { return w.grab().toImage().pixelColor(x, y); }

  private slots:
    // Every piece follows the part sizes; pressed and released pieces differ.
    void buttonPiecesHaveTheirSizes()
    {
        THVImageButton b;
        // The widths of the first two parts, 16 and 19, add up to 35, the least width that
        // firstPaintCorrectsSize() expects; their height of 44 is the fixed height of the button.
        const QSize sizes[4] = {{16, 44}, {19, 44}, {50, 11}, {50, 10}};
        for (int look = 0; look < 4; ++look)
            for (int part = 0; part < 4; ++part) {
                QCOMPARE(b.Piece(look, part, 0).size(), sizes[part]);
                QCOMPARE(b.Piece(look, part, 1).size(), sizes[part]);
            }
        QVERIFY(b.Piece(BUTTON_TYPE_RED, 0, 0).toImage() != b.Piece(BUTTON_TYPE_RED, 0, 1).toImage());
        QVERIFY(b.Piece(BUTTON_TYPE_RED, 0, 0).toImage() != b.Piece(BUTTON_TYPE_BLUE, 0, 0).toImage());
    }

    void firstPaintCorrectsSize_data()
    {
        QTest::addColumn<QSize>("placed");
        QTest::addColumn<QSize>("painted");
        // The height is forced to 44 from either side, while the width is only raised to 35 when
        // it is smaller: 20 becomes 35, 100 stays.
        QTest::newRow("too low") << QSize(100, 20) << QSize(100, 44);
        QTest::newRow("too high") << QSize(100, 60) << QSize(100, 44);
        QTest::newRow("too narrow") << QSize(20, 44) << QSize(35, 44);
        QTest::newRow("both") << QSize(20, 20) << QSize(35, 44);
        QTest::newRow("fits") << QSize(120, 44) << QSize(120, 44);
    }
    void firstPaintCorrectsSize()
    {
        QFETCH(QSize, placed);
        QFETCH(QSize, painted);
        QWidget window;
        window.resize(300, 100);
        THVImageButton b(&window);
        // The window has no layout, so nothing but the button itself changes this size.
        b.setGeometry(QRect(QPoint(10, 10), placed));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // repaint() paints before it returns, so the corrected size can be read on the next line.
        b.repaint();
        QCOMPARE(b.size(), painted);
    }

    void lookPaintsItsBackground_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QColor>("background");
        // Both normal looks share white as their background; they differ in how the corners are
        // painted, so only one of them gets the corner check below.
        QTest::newRow("normal") << int(BUTTON_TYPE_NORMAL) << QColor(255, 255, 255);
        QTest::newRow("normal on background") << int(BUTTON_TYPE_NORM_BG) << QColor(255, 255, 255);
        QTest::newRow("blue") << int(BUTTON_TYPE_BLUE) << QColor(59, 138, 159);
        QTest::newRow("red") << int(BUTTON_TYPE_RED) << QColor(205, 0, 0);
    }
    void lookPaintsItsBackground()
    {
        QFETCH(int, type);
        QFETCH(QColor, background);
        QCOMPARE(THVImageButton::BackgroundColour(hv_button_image_type(type)), background);
        THVImageButton b;
        b.resize(120, 44);
        b.show();
        b.SetType(hv_button_image_type(type));
        QCOMPARE(b.Type(), hv_button_image_type(type));
        // The extreme corner lies outside the rounded face, where the fill shows
        // unless the look paints its own surround.
        if (type != BUTTON_TYPE_NORM_BG)
            QCOMPARE(pixel(b, 0, 0), background);
    }

    void changingTheLookRepaintsAtOnce()
    {
        THVImageButton b;
        b.resize(120, 44);
        b.show();
        b.SetType(BUTTON_TYPE_BLUE);
        const QImage blue = b.grab().toImage();
        b.SetType(BUTTON_TYPE_RED);
        const QImage red = b.grab().toImage();
        QVERIFY(blue != red);
        // (60, 22) is the middle of the 120 by 44 button. No caption is set, so the pixel shows
        // the face and not text.
        QCOMPARE(red.pixelColor(60, 22).red() > red.pixelColor(60, 22).blue(), true);
    }

    void anyMouseButtonPresses_data()
    {
        QTest::addColumn<int>("button");
        QTest::newRow("left") << int(Qt::LeftButton);
        QTest::newRow("right") << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
    }
    void anyMouseButtonPresses()
    {
        QFETCH(int, button);
        THVImageButton b;
        b.resize(120, 44);
        b.SetCaption(QStringLiteral("Start"));
        b.show();
        // Starts at -1, a value Pressed does not take here, so a handler that never ran cannot be
        // mistaken for one that saw 0.
        int pressedSeenByHandler = -1;
        QSignalSpy down(&b, &THVImageButton::OnButtonMouseDown);
        QSignalSpy up(&b, &THVImageButton::OnButtonMouseUp);
        QSignalSpy click(&b, &THVImageButton::OnClick);
        // Reads Pressed while the signal is being delivered: the button has to change its state
        // before it emits, or handlers would see the old value.
        connect(&b, &THVImageButton::OnButtonMouseDown, this, [&] { pressedSeenByHandler = b.Pressed; });
        const QImage released = b.grab().toImage();
        QTest::mousePress(&b, Qt::MouseButton(button), {}, QPoint(30, 20));
        QCOMPARE(b.Pressed, 1);
        QCOMPARE(pressedSeenByHandler, 1);
        QCOMPARE(down.size(), 1);
        // The signal carries the mouse button as its second argument and x and y as its fourth and
        // fifth, counted from 0 as 1, 3 and 4.
        QCOMPARE(down.at(0).at(1).value<Qt::MouseButton>(), Qt::MouseButton(button));
        QCOMPARE(down.at(0).at(3).toInt(), 30);
        QCOMPARE(down.at(0).at(4).toInt(), 20);
        QVERIFY(b.grab().toImage() != released);
        QTest::mouseRelease(&b, Qt::MouseButton(button), {}, QPoint(30, 20));
        QCOMPARE(b.Pressed, 0);
        QCOMPARE(up.size(), 1);
        // The picture must match the first one pixel for pixel, so no trace of the pressed face
        // may remain.
        QCOMPARE(b.grab().toImage(), released);
        // Any button moves the face and sends the down and up signals, but only the left one also
        // counts as a click.
        QCOMPARE(click.size(), button == Qt::LeftButton ? 1 : 0);
    }

    void pressedCaptionMovesWithTheFace()
    {
        THVImageButton b;
        b.resize(120, 44);
        // A QRect built from two points includes both corners, so this is 120 wide and 28 high and
        // leaves the ten rows 34 to 43 free below.
        QCOMPARE(b.CaptionRect(), QRect(QPoint(0, 6), QPoint(119, 33)));
        b.Pressed = 1;
        // Pressing shifts the top left corner by 4 in both directions while the bottom right
        // stays, so the rectangle shrinks to 116 by 24.
        QCOMPARE(b.CaptionRect(), QRect(QPoint(4, 10), QPoint(119, 33)));
    }

    void disabledCaptionIsGreyAndClipped()
    {
        THVImageButton b;
        b.resize(60, 44);
        b.SetType(BUTTON_TYPE_NORMAL);
        // Twenty wide letters are far too much for 60 pixels; the button must clip them and keep
        // its width, as the last line of the test checks.
        b.SetCaption(QStringLiteral("WWWWWWWWWWWWWWWWWWWW"));
        b.show();
        // Counts exact matches only, so the blended shades of smoothed letter edges are not
        // included.
        auto countInk = [&](const QColor &ink) {
            const QImage img = b.grab().toImage();
            int n = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                    n += img.pixelColor(x, y) == ink;
            return n;
        };
        QVERIFY(countInk(Qt::black) > 0);
        b.setEnabled(false);
        QCOMPARE(countInk(Qt::black), 0);
        QVERIFY(countInk(QColor(128, 128, 128)) > 0);
        // One line, clipped to the caption rectangle: no ink above row 6 or
        // below the bottom band.
        const QImage img = b.grab().toImage();
        for (int x = 0; x < img.width(); ++x) {
            QVERIFY(img.pixelColor(x, 3) != QColor(128, 128, 128));
            QVERIFY(img.pixelColor(x, 40) != QColor(128, 128, 128));
        }
        QCOMPARE(b.size(), QSize(60, 44));
    }

    void invisibleButtonPaintsNothing()
    {
        THVImageButton b;
        b.resize(20, 20);
        // A hidden widget gets no paint event even from repaint(); a visible button of 20 by 20
        // would have grown to 35 by 44.
        b.hide();
        b.repaint();
        // Nothing was painted, so the size was not corrected either.
        QCOMPARE(b.size(), QSize(20, 20));
    }

    void scrollBoxScrollsFocusIntoViewOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("byTab");
        // A plain QScrollArea scrolls to a child reached with Tab but not to one given setFocus(),
        // so the rows check that both routes obey the one setting.
        QTest::newRow("off, tab") << false << true;
        QTest::newRow("off, set focus") << false << false;
        QTest::newRow("on, tab") << true << true;
        QTest::newRow("on, set focus") << true << false;
    }
    void scrollBoxScrollsFocusIntoViewOnlyWhenAsked()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, byTab);
        THVScrollBox box;
        QCOMPARE(box.AutoScrollInViewEnabled, false);
        box.resize(200, 150);
        auto *content = new QWidget;
        content->resize(180, 1000);
        auto *first = new QLineEdit(content);
        first->move(5, 5);
        // Tab order follows the order of creation, so Tab in first leads to far. At 900 it lies
        // well below the 150 visible pixels.
        auto *far = new QLineEdit(content);
        far->move(5, 900);
        box.setWidget(content);
        box.SetAutoScrollInView(enabled);
        box.show();
        box.activateWindow();
        // A widget has the focus only while its window is active, so without this wait hasFocus()
        // could fail below.
        QVERIFY(QTest::qWaitForWindowActive(&box));
        first->setFocus();
        QCOMPARE(box.verticalScrollBar()->value(), 0);
        if (byTab)
            QTest::keyClick(first, Qt::Key_Tab);
        else
            far->setFocus();
        QVERIFY(far->hasFocus());
        if (enabled)
            QVERIFY(box.verticalScrollBar()->value() > 0);
        else
            QCOMPARE(box.verticalScrollBar()->value(), 0);
    }

    void scrollerSizesTheBar_data()
    {
        QTest::addColumn<int>("reach");
        QTest::addColumn<int>("margin");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<int>("maximum");
        // The maximum is reach plus margin minus the panel's 400: 1000 gives 600, 405 gives 5, and
        // 390 with a margin of 20 gives 10. At 0 the bar is hidden.
        QTest::newRow("1000 in 400") << 1000 << 0 << true << 600;
        QTest::newRow("405 in 400") << 405 << 0 << true << 5;
        QTest::newRow("fits") << 400 << 0 << false << 0;
        QTest::newRow("margin tips it") << 390 << 20 << true << 10;
    }
    void scrollerSizesTheBar()
    {
        QFETCH(int, reach);
        QFETCH(int, margin);
        QFETCH(bool, shown);
        QFETCH(int, maximum);
        QWidget screen;
        auto *panel = new QWidget(&screen);
        panel->setGeometry(0, 0, 400, 60);
        auto *bar = new QScrollBar(Qt::Horizontal, &screen);
        bar->setGeometry(0, 60, 400, 16);
        // Children of 100 are laid side by side up to reach and a narrower one fills the rest: 390
        // makes three of 100 and one of 90 at 300.
        for (int x = 0; x + 100 <= reach; x += 100)
            (new QWidget(panel))->setGeometry(x, 0, 100, 40);
        if (reach % 100)
            (new QWidget(panel))->setGeometry(reach - reach % 100, 0, reach % 100, 40);
        TScrollBarSetup s(bar, panel);
        // The constructor has already measured once, so settings changed afterwards take effect
        // only with the UpdateScrollBar() call below.
        s.Horizontal = true;
        s.Margin = margin;
        s.UpdateScrollBar();
        // isHidden() is asked because screen is never shown; isVisible() would be false in all
        // rows.
        QCOMPARE(!bar->isHidden(), shown);
        if (shown) {
            QCOMPARE(bar->maximum(), maximum);
            QCOMPARE(bar->pageStep(), 400);
            QCOMPARE(bar->singleStep(), 40);
        }
    }

    void scrollingMovesOnlyFreeChildren()
    {
        QWidget screen;
        auto *panel = new QWidget(&screen);
        panel->setGeometry(0, 0, 400, 100);
        auto *bar = new QScrollBar(Qt::Horizontal, &screen);
        auto *a = new QWidget(panel);
        a->setGeometry(0, 0, 500, 30);
        auto *b = new QWidget(panel);
        b->setGeometry(500, 0, 500, 30);
        auto *corner = new QWidget(panel);
        // Three kinds of child must stay put: this one because it is excluded by name, ownBar
        // because it is a scroll bar, and aligned because a layout manages it.
        corner->setGeometry(390, 50, 10, 10);
        auto *ownBar = new QScrollBar(Qt::Vertical, panel);
        ownBar->setGeometry(380, 0, 10, 40);
        auto *aligned = new QWidget(panel);
        auto *layout = new QVBoxLayout(panel);
        layout->addWidget(aligned);
        aligned->setGeometry(0, 70, 50, 20);
        TScrollBarSetup s(bar, panel);
        s.Horizontal = true;
        s.AddExcluded(corner);
        s.UpdateScrollBar();
        QCOMPARE(bar->maximum(), 600);
        const QPoint cornerAt = corner->pos(), ownBarAt = ownBar->pos(), alignedAt = aligned->pos();
        // Children move against the scroll value: a goes from 0 to -250 and b from 500 to 250.
        bar->setValue(250);
        QCOMPARE(a->x(), -250);
        QCOMPARE(b->x(), 250);
        QCOMPARE(corner->pos(), cornerAt);
        QCOMPARE(ownBar->pos(), ownBarAt);
        QCOMPARE(aligned->pos(), alignedAt);
        // The thumb at its end reaches the maximum.
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        QCOMPARE(a->x(), -600);
        QCOMPARE(b->x(), -100);
        // Home positions are taken with the scroll in mind.
        s.UpdateScrollBar();
        // A home position is the current place plus the scroll value: -600 + 600 gives 0 for a and
        // -100 + 600 gives 500 for b. Taking the bare position would make the content drift with
        // each update.
        QCOMPARE(s.HomePositions.at(0), 0);
        QCOMPARE(s.HomePositions.at(1), 500);
    }

    void contentThatComesToFitScrollsBackHome()
    {
        QWidget screen;
        auto *panel = new QWidget(&screen);
        panel->setGeometry(0, 0, 400, 100);
        auto *bar = new QScrollBar(Qt::Horizontal, &screen);
        auto *a = new QWidget(panel);
        a->setGeometry(0, 0, 300, 30);
        auto *b = new QWidget(panel);
        b->setGeometry(300, 0, 700, 30);
        TScrollBarSetup s(bar, panel);
        s.Horizontal = true;
        s.UpdateScrollBar();
        // The content is 1000 wide, so the range is 600; at 500, a stands at -500 and b at -200.
        bar->setValue(500);
        QCOMPARE(a->x(), -500);
        // b shrinks: everything fits, so the bar goes back to the start and
        // the children to their home places before it hides.
        b->resize(50, 30);
        // b now ends at 300 + 50 = 350, inside the 400 of the panel.
        s.UpdateScrollBar();
        QVERIFY(bar->isHidden());
        QCOMPARE(bar->value(), 0);
        QCOMPARE(a->x(), 0);
        QCOMPARE(b->x(), 300);
        // The content grows again: the bar comes back at the start.
        b->resize(300, 30);
        s.UpdateScrollBar();
        QVERIFY(!bar->isHidden());
        // 300 + 300 - 400 leaves a range of 200.
        QCOMPARE(bar->maximum(), 200);
        QCOMPARE(a->x(), 0);
        bar->setValue(200);
        QCOMPARE(a->x(), -200);
        QCOMPARE(b->x(), 100);
    }

    void moveBackNeverPassesTheStart()
    {
        QWidget screen;
        auto *panel = new QWidget(&screen);
        panel->setGeometry(0, 0, 100, 100);
        auto *bar = new QScrollBar(Qt::Vertical, &screen);
        auto *a = new QWidget(panel);
        a->setGeometry(0, 10, 50, 400);
        TScrollBarSetup s(bar, panel);
        // No UpdateScrollBar() call is needed here, since the constructor measures the children it
        // finds: 10 + 400 - 100 gives 310.
        QCOMPARE(bar->maximum(), 310);
        bar->setValue(300);
        QCOMPARE(a->y(), -290);
        // The screen moved and shrank the child meanwhile: the range drops to
        // 150, which moves it back by 150 but not past its starting top of 10.
        a->move(0, -100);
        a->resize(50, 50);
        s.UpdateScrollBar();
        QCOMPARE(bar->maximum(), 150);
        QCOMPARE(bar->value(), 150);
        QCOMPARE(a->y(), 10);
    }

    void scrollerWithoutChildrenHidesTheBar()
    {
        QWidget screen;
        auto *panel = new QWidget(&screen);
        panel->setGeometry(0, 0, 100, 100);
        auto *bar = new QScrollBar(Qt::Vertical, &screen);
        TScrollBarSetup s(bar, panel);
        QVERIFY(bar->isHidden());
        // The margin counts even without children: 150 against a panel of 100 leaves a range of 50
        // and brings the bar back.
        s.Margin = 150;
        s.UpdateScrollBar();
        QVERIFY(!bar->isHidden());
        QCOMPARE(bar->maximum(), 50);
    }

    void dragImageIgnoresEmptyPictures()
    {
        TDragObjectHV d;
        QVERIFY(d.AlwaysShowDragImages);
        QPixmap pm(20, 10);
        pm.fill(Qt::red);
        d.ShowDragImage(pm, 3, 4);
        QVERIFY(d.GetDragImages().isSet());
        QCOMPARE(d.GetDragImages().hotSpot, QPoint(3, 4));
        const QImage before = d.GetDragImages().image.toImage();
        // Each of the four calls hands over an empty picture, mask or icon. They must change
        // neither the image nor the hot spot, which is why they pass 1, 1 instead of 3, 4.
        d.ShowDragImage(QPixmap(), 1, 1);
        d.ShowDragImageMasked(QPixmap(0, 5), QBitmap(5, 5), 1, 1);
        d.ShowDragImageMasked(pm, QBitmap(), 1, 1);
        d.ShowDragIcon(QIcon(), 1, 1);
        QCOMPARE(d.GetDragImages().image.toImage(), before);
        QCOMPARE(d.GetDragImages().hotSpot, QPoint(3, 4));
    }

    void dragImageWhiteIsTransparent()
    {
        TDragObjectHV d;
        QImage img(4, 1, QImage::Format_RGB32);
        img.setPixelColor(0, 0, Qt::white);
        img.setPixelColor(1, 0, Qt::blue);
        // This white pixel is enclosed by blue and black, so the test also covers white that is
        // not connected to the left edge.
        img.setPixelColor(2, 0, Qt::white);
        img.setPixelColor(3, 0, Qt::black);
        d.ShowDragImage(QPixmap::fromImage(img), 0, 0);
        // Converted to ARGB32 so that qAlpha() can read the alpha of the raw pixels.
        const QImage shown = d.GetDragImages().image.toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(qAlpha(shown.pixel(0, 0)), 0);
        QCOMPARE(qAlpha(shown.pixel(1, 0)), 255);
        QCOMPARE(qAlpha(shown.pixel(2, 0)), 0);
        QCOMPARE(qAlpha(shown.pixel(3, 0)), 255);
    }

    void dragCursorFollowsTheTarget()
    {
        // The position is the same in both calls; the flag alone decides between the pointing hand
        // and the forbidden sign.
        QCOMPARE(TDragObjectHV::GetDragCursor(true, 5, 5), Qt::PointingHandCursor);
        QCOMPARE(TDragObjectHV::GetDragCursor(false, 5, 5), Qt::ForbiddenCursor);
    }

    void classWideCallbackRunsAtEveryLaterDragEnd()
    {
        int runs = 0;
        // The callback belongs to the class, not to one drag, so it is set before an object exists
        // and runs for heap and stack objects alike.
        TDragObjectHV::SetBeforeDestruction([&] { ++runs; });
        delete new TDragObjectHV;
        QCOMPARE(runs, 1);
        // A drag whose starter set nothing still runs the callback.
        {
            TDragObjectHV d;
        }
        QCOMPARE(runs, 2);
        // Clearing it stops the calls, so the count stays at 2. The lambda refers to the local
        // runs, so it must not outlast this function.
        TDragObjectHV::SetBeforeDestruction(nullptr);
        {
            TDragObjectHV d;
        }
        QCOMPARE(runs, 2);
    }

    void foreignDropDataIsNotADragObject()
    {
        QMimeData data;
        data.setText(QStringLiteral("x"));
        // Text from elsewhere gives a null pointer instead of a drag object, and so does missing
        // data; callers have to test the result.
        QVERIFY(TDragObjectHV::FromMimeData(&data) == nullptr);
        QVERIFY(TDragObjectHV::FromMimeData(nullptr) == nullptr);
    }
};

VELMORA_TEST_MAIN(TestComponents)
#include "tst_components.moc"

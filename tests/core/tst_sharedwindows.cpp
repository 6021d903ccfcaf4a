/*
 * Checks the shared windows and the pictures they draw: the indicator strips, the image lists, the
 * progress window and the RFID help window. The image lists are created once in il before the
 * first test and deleted after the last, and several tests compare what a window shows with a
 * picture from il. Strip geometry is tested first as plain arithmetic for fixed screen sizes, then
 * on a real strip placed on the primary screen. Mouse and key tests wait until the window is
 * exposed before sending events to it.
 */
#include "TestSupport.h"

#include "core/IndicatorLeft.h"
#include "core/IndicatorRight.h"
#include "core/TClickImage.h"
#include "core/TShape.h"
#include "core/vlmImageLists.h"
#include "core/vlmProgress.h"
#include "core/vlmRFIDHelp.h"

#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

using Rects = QList<QRect>;
// Makes the list of rectangles known to the meta-type system, so it can be used as a column in a
// test table.
Q_DECLARE_METATYPE(Rects)

class TestSharedWindows : public QObject
{
    Q_OBJECT
  private:
    // Copies the lamps into a QList, so a layout can be compared with a table row in one step.
    static Rects lamps(const s_indicator_layout &l) { return Rects(l.lamps.begin(), l.lamps.end()); }
    // Pixmaps have no equality operator, so pictures are compared as images, pixel by pixel.
    static QImage shown(const QLabel *label) { return label->pixmap().toImage(); }

  private slots:
    // Runs once, ahead of all tests, so no test here may delete il or change its lists.
    void initTestCase() { il = new Til; }
    void cleanupTestCase()
    {
        delete il;
        il = nullptr;
    }

    void stripLayout_data()
    {
        QTest::addColumn<bool>("right");
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("bottom");
        QTest::addColumn<int>("title");
        QTest::addColumn<QRect>("strip");
        QTest::addColumn<Rects>("leds");
        // The strip is a quarter as wide as it is high: 1080 - 50 leaves 1030, and 1030 / 4 gives
        // 257 after rounding down. A lamp is 10 px narrower, 247, which leaves 5 px on each side.
        // The next lamp starts 247 + 5 = 252 px lower.
        QTest::newRow("right, 1080 high, no title")
            << true << QSize(1920, 1080) << 50 << 0 << 0 << QRect(1920 - 257, 50, 257, 1030)
            << Rects{{5, 0, 247, 247}, {5, 252, 247, 247}, {5, 504, 247, 247}, {5, 756, 247, 247}};
        // The title shrinks the lamps but not the strip. The first lamp starts below the title at
        // 19, and the step becomes 239 + 5 + 19 = 263. Each lamp stays centred: (257 - 239) / 2 =
        // 9.
        QTest::newRow("right, 1080 high, 19 px title")
            << true << QSize(1920, 1080) << 50 << 0 << 19 << QRect(1920 - 257, 50, 257, 1030)
            << Rects{{9, 19, 239, 239}, {9, 263, 239, 239}, {9, 526, 239, 239}, {9, 789, 239, 239}};
        // The left strip follows the same width rule, 768 / 4 = 192 with lamps of 182, but leaves
        // 15 px between lamps, so the step is 197.
        QTest::newRow("left, 768 high") << false << QSize(1024, 768) << 0 << 0 << 0 << QRect(0, 0, 192, 768)
                                        << Rects{{5, 0, 182, 182},
                                                 {5, 197, 182, 182},
                                                 {5, 394, 182, 182},
                                                 {5, 591, 182, 182}};
        // Both margins reduce the height: 768 - 10 - 18 = 740, which gives a width of 185 and
        // lamps of 175. Lamp positions are relative to the strip, so the first one stays at 0
        // although the strip starts at 10.
        QTest::newRow("left, margins") << false << QSize(1024, 768) << 10 << 18 << 0 << QRect(0, 10, 185, 740)
                                       << Rects{{5, 0, 175, 175},
                                                {5, 190, 175, 175},
                                                {5, 380, 175, 175},
                                                {5, 570, 175, 175}};
    }
    void stripLayout()
    {
        QFETCH(bool, right);
        QFETCH(QSize, screen);
        QFETCH(int, top);
        QFETCH(int, bottom);
        QFETCH(int, title);
        QFETCH(QRect, strip);
        QFETCH(Rects, leds);
        const s_indicator_layout l =
            right ? IndicatorRightLayout(screen, top, bottom, title) : IndicatorLeftLayout(screen, top, bottom);
        QCOMPARE(l.strip, strip);
        QCOMPARE(lamps(l), leds);
    }

    void rightStripPlacesItsLampsOnTheScreen()
    {
        TFormIndicatorRight strip;
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        // The strip has not been shown, so isVisible() would be false for every child. isHidden()
        // reports whether the child itself was hidden.
        QVERIFY(strip.LabelTitle->isHidden());
        QVERIFY(strip.ButtonClose->isHidden());
        QCOMPARE(strip.LED1->BrushColor(), QColor(192, 192, 192));
        strip.PlaceOnScreen(50, 0, QStringLiteral("Lane 3"));
        QVERIFY(!strip.LabelTitle->isHidden());
        QVERIFY(!strip.ButtonClose->isHidden());
        QCOMPARE(strip.LabelTitle->text(), QStringLiteral("Lane 3"));
        // The label's real height is used because it can vary with the font. The last lamp is
        // compared below, since an error in the step would add up there.
        const s_indicator_layout expected = IndicatorRightLayout(screen, 50, 0, strip.LabelTitle->height());
        QCOMPARE(strip.geometry(), expected.strip);
        QCOMPARE(strip.LED4->geometry(), expected.lamps[3]);
        // 5 is the left edge in a layout without a title, so a larger value shows that the title
        // made the lamps smaller.
        QVERIFY(strip.LED1->x() > 5);
        // Without a title the strip goes back to the plain layout.
        strip.PlaceOnScreen(0, 0, QString());
        QVERIFY(strip.LabelTitle->isHidden());
        QCOMPARE(strip.LED1->geometry(), IndicatorRightLayout(screen, 0, 0, 0).lamps[0]);
    }

    void rightStripCloseImage()
    {
        TFormIndicatorRight strip;
        strip.PlaceOnScreen(0, 0, QStringLiteral("Lane 1"));
        strip.show();
        QVERIFY(QTest::qWaitForWindowExposed(&strip));
        int callbacks = 0;
        // The callback must run after the strip has been hidden. A failed QVERIFY returns from the
        // lambda before the counter goes up, so the count checked at the end would be wrong too.
        strip.CloseCallback = [&] {
            QVERIFY(!strip.isVisible());
            ++callbacks;
        };
        // Press and release are sent separately so that the picture in between can be checked.
        // This button shows picture 0 while held and 1 after release, the reverse of the help
        // window's close button.
        QTest::mousePress(strip.ButtonClose, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(shown(strip.ButtonClose), strip.ButtonsClose->GetBitmap(0).toImage());
        QTest::mouseRelease(strip.ButtonClose, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(shown(strip.ButtonClose), strip.ButtonsClose->GetBitmap(1).toImage());
        QVERIFY(!strip.isVisible());
        QCOMPARE(callbacks, 1);
    }

    void imageListsInOrderWithTheirSizes()
    {
        // The number and order of the lists are fixed here, so adding, removing or moving a list
        // means updating these checks.
        QCOMPARE(il->Lists().size(), 97);
        QCOMPARE(il->Lists().first()->Name, QStringLiteral("ButtonBack"));
        QCOMPARE(il->Lists().last()->Name, QStringLiteral("ButtonBlue"));
        QCOMPARE(il->Lists().at(36)->Name, QStringLiteral("TickCrossLock"));
        for (const TImageList *list : il->Lists()) {
            QVERIFY2(list->Count() >= 2, qPrintable(list->Name));
            // Every picture must fill the size its list declares.
            for (int i = 0; i < list->Count(); ++i)
                QCOMPARE(list->GetBitmap(i).size(), QSize(list->Width, list->Height));
            // A button's pressed look differs from its released one.
            if (list->Name.startsWith(QLatin1String("Button")))
                QVERIFY2(list->GetBitmap(0).toImage() != list->GetBitmap(1).toImage(), qPrintable(list->Name));
        }
        QCOMPARE(QSize(il->TickCrossLock->Width, il->TickCrossLock->Height), QSize(25, 12));
        QCOMPARE(QSize(il->ButtonNonGatedRaceScreen->Width, il->ButtonNonGatedRaceScreen->Height), QSize(225, 50));
        // The list has two pictures, so 2 is just past the end. An index outside the list gives a
        // null pixmap.
        QVERIFY(il->ButtonBack->GetBitmap(2).isNull());
        QVERIFY(il->ButtonBack->GetBitmap(-1).isNull());
    }

    // The race lists show whether a race is uploaded (tick), not (cross) or
    // locked: the pictures must say so, not only their indexes.
    void tickCrossLockPictures()
    {
        const TImageList *marks = il->TickCrossLock;
        QCOMPARE(marks->Count(), 3);
        struct Ink
        {
            int green = 0, red = 0, gold = 0;
        };
        auto inkOf = [](const QImage &img) {
            Ink ink;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    // Pixels that are less than half opaque are skipped, so faint edges do not
                    // count as ink.
                    if (c.alpha() < 128)
                        continue;
                    // The colour tests overlap, so their order matters. (230, 120, 30) passes both
                    // the red and the gold test and counts as red, while (200, 160, 40) leads
                    // green by just 40 and falls through to gold. Greys match none of them.
                    if (c.green() > c.red() + 60 && c.green() > c.blue() + 60)
                        ++ink.green;
                    else if (c.red() > c.green() + 80 && c.red() > c.blue() + 80)
                        ++ink.red;
                    else if (c.red() > 150 && c.green() > 110 && c.blue() < 90)
                        ++ink.gold;
                }
            return ink;
        };
        const Ink tick = inkOf(marks->GetBitmap(0).toImage());
        const Ink cross = inkOf(marks->GetBitmap(1).toImage());
        const Ink lock = inkOf(marks->GetBitmap(2).toImage());
        // More than 8 pixels are required so that a few stray ones cannot pass for a mark, while
        // the other colour must be absent altogether.
        QVERIFY2(tick.green > 8 && tick.red == 0, "picture 0 is a green tick");
        QVERIFY2(cross.red > 8 && cross.green == 0, "picture 1 is a red cross");
        QVERIFY2(lock.gold > 8 && lock.red == 0 && lock.green == 0, "picture 2 is a lock");
        // A cross is drawn on both diagonals of its box: ink at the top left
        // and at the top right. A tick rises to the top right only.
        auto inked = [](const QImage &img, int x, int y) { return img.pixelColor(x, y).alpha() >= 128; };
        const QImage c = marks->GetBitmap(1).toImage(), t = marks->GetBitmap(0).toImage();
        // Each corner may be inked at either of two neighbouring pixels, so a stroke can start one
        // pixel further in. Columns 2 and 9, like 3 and 8, mirror each other in a mark 12 px wide.
        QVERIFY(inked(c, 2, 2) || inked(c, 3, 3));
        QVERIFY(inked(c, 9, 2) || inked(c, 8, 3));
        // For the tick both pixels must be clear, since ink at either one would suggest the second
        // diagonal of a cross.
        QVERIFY(!inked(t, 2, 2) && !inked(t, 3, 3));
    }

    void stateTables_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("small");
        QTest::addColumn<QString>("large");
        // The position in each array is the state number. Several states share a colour: 0 and 3
        // are grey, 2 and 7 amber, and 4 to 6 red. A picture therefore does not identify its
        // state.
        const char *smalls[9] = {"ButtonGreySmall", "ButtonGreenSmall", "ButtonAmberSmall",
                                 "ButtonGreySmall", "ButtonRedSmall",   "ButtonRedSmall",
                                 "ButtonRedSmall",  "ButtonAmberSmall", "ButtonBlueSmall"};
        const char *larges[9] = {"ButtonGrey", "ButtonGreen", "ButtonAmber", "ButtonGrey", "ButtonRed",
                                 "ButtonRed",  "ButtonRed",   "ButtonAmber", "ButtonBlue"};
        for (int s = 0; s < 9; ++s)
            QTest::addRow("state %d", s) << s << QString::fromLatin1(smalls[s]) << QString::fromLatin1(larges[s]);
    }
    void stateTables()
    {
        QFETCH(int, state);
        QFETCH(QString, small);
        QFETCH(QString, large);
        // Both tables are checked with the same index, so a state cannot have one colour in the
        // small size and another in the large one.
        QCOMPARE(il->SmallStateButtons[size_t(state)]->Name, small);
        QCOMPARE(il->StateButtons[size_t(state)]->Name, large);
    }

    void progressWindow_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<bool>("cancel");
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("text");
        // 75 is the base height. A detail line adds 15 and the cancel button adds 40, so the last
        // row comes to 75 + 15 + 40 = 130. The width stays at 210.
        QTest::newRow("message") << "Turning off units..."
                                 << "" << false << 75 << "Turning off units...";
        // The detail goes into the same label as the message, after a line break. With no detail
        // the break is left out too.
        QTest::newRow("detail") << "Turning off units..."
                                << "This may take up to 15 seconds" << false << 90
                                << "Turning off units...\nThis may take up to 15 seconds";
        QTest::newRow("cancel") << "Working"
                                << "" << true << 115 << "Working";
        QTest::newRow("cancel and detail") << "Working"
                                           << "step 2" << true << 130 << "Working\nstep 2";
    }
    void progressWindow()
    {
        QFETCH(QString, message);
        QFETCH(QString, detail);
        QFETCH(bool, cancel);
        QFETCH(int, height);
        QFETCH(QString, text);
        TvlmProgressForm form;
        form.ShowProgressWindow(message, detail, cancel);
        QVERIFY(form.isVisible());
        QCOMPARE(form.size(), QSize(210, height));
        QCOMPARE(form.LabelTitle->text(), text);
        QCOMPARE(!form.ButtonCancel->isHidden(), cancel);
        // Showing the window does not reveal the progress bar.
        QVERIFY(form.Progress->isHidden());
        QVERIFY(form.windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(form.windowFlags() & Qt::FramelessWindowHint);
        form.HideProgress();
        QVERIFY(!form.isVisible());
    }

    void progressShortcutsAndCancel()
    {
        TvlmProgressForm form;
        // An empty detail gives the same height and text as a message alone.
        form.ShowProgressDetail(QStringLiteral("Saving"), QString());
        QCOMPARE(form.height(), 75);
        QCOMPARE(form.LabelTitle->text(), QStringLiteral("Saving"));
        form.ShowProgressDetail(QStringLiteral("Saving"), QStringLiteral("race 4"));
        QCOMPARE(form.height(), 90);
        // A second show while visible replaces the text and size at once.
        form.ShowProgress(QStringLiteral("Loading"));
        QCOMPARE(form.height(), 75);
        QCOMPARE(form.LabelTitle->text(), QStringLiteral("Loading"));
        // ShowProgress drops the detail left by the call before it and offers no cancel button.
        QVERIFY(form.ButtonCancel->isHidden());
        form.ShowProgressWindow(QStringLiteral("Loading"), QString(), true);
        QTest::mouseClick(form.ButtonCancel, Qt::LeftButton);
        QVERIFY(form.Cancelled);
        form.ShowProgress(QStringLiteral("Again"));
        // Showing the window again resets Cancelled, so a caller must read the flag before the
        // next show.
        QVERIFY(!form.Cancelled);
    }

    void helpWindowKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::newRow("escape") << int(Qt::Key_Escape) << true;
        // Qt reports the main Enter key and the keypad one as different keys, so the window has to
        // handle both.
        QTest::newRow("enter") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad enter") << int(Qt::Key_Enter) << true;
        QTest::newRow("space") << int(Qt::Key_Space) << false;
        QTest::newRow("letter") << int(Qt::Key_A) << false;
    }
    void helpWindowKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, closes);
        TvlmRFIDHelpForm form;
        // The size is set by the constructor, before the window is shown.
        QCOMPARE(form.size(), QSize(256, 623));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::keyClick(&form, Qt::Key(key));
        QCOMPARE(form.isVisible(), !closes);
    }

    void helpWindowCloseImage()
    {
        TvlmRFIDHelpForm form;
        QCOMPARE(form.Labels[0]->text(), QStringLiteral("R2000 RFID Module:"));
        QCOMPARE(form.Labels[4]->text(), QStringLiteral("Integrated Fixed RFID Module:"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The button touches the right edge of the window: 206 + 50 = 256.
        QCOMPARE(form.ButtonClose->geometry(), QRect(206, 0, 50, 50));
        QCOMPARE(shown(form.ButtonClose), il->ButtonSystemClose->GetBitmap(0).toImage());
        QTest::mousePress(form.ButtonClose, Qt::LeftButton, {}, QPoint(10, 10));
        QCOMPARE(shown(form.ButtonClose), il->ButtonSystemClose->GetBitmap(1).toImage());
        QTest::mouseRelease(form.ButtonClose, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!form.isVisible());
        // Shown again, it starts from the released image.
        form.show();
        // The earlier press left picture 1 in the label. Without a reset on show, the reopened
        // window would look as if its button were still held down.
        QCOMPARE(shown(form.ButtonClose), il->ButtonSystemClose->GetBitmap(0).toImage());
    }
};

VELMORA_TEST_MAIN(TestSharedWindows)
#include "tst_sharedwindows.moc"

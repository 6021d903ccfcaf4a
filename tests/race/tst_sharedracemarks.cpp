/*
 * Checks that the shared race form and the global image lists work together with the mark, arrow
 * and warning icon code. The lists are created before the form and deleted after it. The tests
 * reach the arrows and the icon painter through the form's Part template and compare what is drawn
 * with images put together from the same lists. The rest covers the letter functions, the pictures
 * in the lists and setting a label from a list. No timer is waited for, as ticks are called
 * directly.
 */
#include "RadioLinkStandIns.h"
#include "TestSupport.h"

#include "core/vlmImageLists.h"
#include "race/ResultCellMarks.h"
#include "race/UnitWarningIconPainter.h"
#include "race/vlmRecordArrows.h"
#include "race/vlmResultMarks.h"
#include "race/vlmResultMarksDelegate.h"
#include "radio/RadioScreenLinks.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"

#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QTimer>

class TestSharedRaceMarks : public QObject
{
    Q_OBJECT

    TvlmSharedRaceForm *form = nullptr;

  private slots:
    void initTestCase()
    {
        // The global lists come first, so they are in place for the form and its parts.
        il = new Til;
        form = new TvlmSharedRaceForm;
        // Nothing here assigns the global, so this shows that constructing the form sets it.
        QCOMPARE(vlmSharedRaceForm, form);
    }

    void cleanupTestCase()
    {
        // Teardown is the reverse of the setup: first the hook, then the form, and last the lists
        // whose pictures its parts draw.
        SetupScreenHooks().setupScreenVisible = nullptr;
        delete form;
        delete il;
        il = nullptr;
    }

    void letterTests_data()
    {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QString>("found"); // which of C N P E U the tests report
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("all") << "CNPEU"
                             << "CNPEU";
        // The test adds its findings in the fixed order C N P E U, so UEP is expected back as PEU.
        QTest::newRow("any position") << "UEP"
                                      << "PEU";
        QTest::newRow("lower case is no letter") << "cnpeu"
                                                 << "";
    }
    void letterTests()
    {
        QFETCH(QString, letters);
        QFETCH(QString, found);
        QString seen;
        if (HasRecordLetter(letters))
            seen += 'C';
        if (HasInvalidRecordLetter(letters))
            seen += 'N';
        if (HasPBLetter(letters))
            seen += 'P';
        if (HasEqualPBLetter(letters))
            seen += 'E';
        if (HasUploadedLetter(letters))
            seen += 'U';
        QCOMPARE(seen, found);
    }

    void lettersRoundTripThroughACell()
    {
        QStandardItemModel grid(2, 24);
        // Because U is among the letters, the athlete's name does not bring a not-uploaded mark.
        // The N must become the invalid mark and not the record mark.
        SetCellMarksFromLetters(&grid, 23, 1, "NPU", "12.34", "Ann Lee");
        QVERIFY(CellHasResultMark(&grid, 23, 1, rmInvalidRecord));
        QVERIFY(!CellHasResultMark(&grid, 23, 1, rmRecord));
        QString letters;
        letters = CellMarksLetters(&grid, 23, 1);
        QCOMPARE(letters, QStringLiteral("NPU"));
        ClearResultMarksOfCell(&grid, 23, 1);
        letters = CellMarksLetters(&grid, 23, 1);
        QVERIFY(letters.isEmpty());
    }

    void recordArrowFlashesOnTheSharedTimer()
    {
        QWidget grid;
        grid.resize(300, 100);
        grid.show();
        // The arrow is requested through the free function but found in the form's part below,
        // which proves that the two share one timer.
        ShowRecordArrow(&grid, QRect(150, 20, 100, 20));
        QVERIFY(form->Part<TRecordArrows>().FlashTimer());
        QVERIFY(form->Part<TRecordArrows>().FlashTimer()->isActive());
        QCOMPARE(form->Part<TRecordArrows>().FlashTimer()->interval(), 100);
        const QList<QLabel *> arrows = grid.findChildren<QLabel *>();
        QCOMPARE(arrows.size(), 1);
        QCOMPARE(arrows.first()->size(), QSize(81, 35));
        // No event loop runs here, so the real timer adds no ticks of its own and these calls are
        // the only ones. The fifth one hides the arrow.
        for (int tick = 0; tick < 5; ++tick)
            form->Part<TRecordArrows>().Tick();
        QVERIFY(!arrows.first()->isVisible());
        // With the five before, this makes 25 ticks, after which the label is deleted. So the grid
        // is searched again and the old pointer is left alone.
        for (int tick = 5; tick < 25; ++tick)
            form->Part<TRecordArrows>().Tick();
        QVERIFY(grid.findChildren<QLabel *>().isEmpty());
    }

    void warningIconDrawnAtItsPlace_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QPoint>("place");
        QTest::addColumn<int>("battery");
        QTest::addColumn<bool>("drawn");
        // The three heights cover the three places: below 30, exactly 30 and above 30.
        QTest::newRow("low battery on 25 high") << 25 << QPoint(7, 5) << 10 << true;
        QTest::newRow("low battery on 30 high") << 30 << QPoint(7, 7) << 10 << true;
        QTest::newRow("low battery on 44 high") << 44 << QPoint(10, 15) << 10 << true;
        QTest::newRow("battery fine") << 30 << QPoint(7, 7) << 60 << false;
        QTest::newRow("no battery reading") << 30 << QPoint(7, 7) << 101 << false;
    }
    void warningIconDrawnAtItsPlace()
    {
        QFETCH(int, height);
        QFETCH(QPoint, place);
        QFETCH(int, battery);
        QFETCH(bool, drawn);
        s_unit_data unit;
        unit.state = UNIT_STATE_WARNING;
        unit.type = 7; // a display clock: no gate rule
        unit.battery = quint16(battery);
        // With 101 there is no signal warning, so the battery alone decides whether an icon is
        // drawn and which one.
        unit.reception = 101;
        QPixmap bitmap(60, height);
        bitmap.fill(Qt::white);
        const QImage before = bitmap.toImage();
        form->Part<TUnitWarningIconPainter>().DrawUnitWarningIcon(&bitmap, &unit);
        const QImage after = bitmap.toImage();
        if (!drawn) {
            // With no warning the whole bitmap must stay as it was, not just the icon's place.
            QCOMPARE(after, before);
            return;
        }
        // The battery picture of the shared list, copied at the place.
        QPixmap expected(60, height);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            // Picture 2 is the battery icon. It is drawn on an equal white bitmap, so the two
            // images can be compared as a whole.
            painter.drawPixmap(place, il->LowIndicators->GetBitmap(2));
        }
        QCOMPARE(after, expected.toImage());
        // Nothing outside the icon's square changed.
        const QRect square(place, QSize(15, 15));
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < 60; ++x)
                if (!square.contains(x, y))
                    QCOMPARE(after.pixel(x, y), before.pixel(x, y));
        // Guards against a blank picture: if the icon were all white, the comparisons above would
        // hold with nothing to see.
        QVERIFY(after != before);
    }

    void unsyncedGateCrossOnlyWhileSetupHidden()
    {
        s_unit_data gate;
        gate.state = UNIT_STATE_WARNING;
        gate.type = 2;
        // Neither battery nor reception has a reading, so the cross is the only icon that could
        // appear.
        gate.battery = 101;
        gate.reception = 101;
        bool setupShown = true;
        // The lambda captures the flag by reference, so changing setupShown below is seen at the
        // next call without setting the hook again.
        SetupScreenHooks().setupScreenVisible = [&setupShown] { return setupShown; };
        // The same record serves as the unit and as its partner, so one change to it affects both
        // arguments.
        QVERIFY(!form->Part<TUnitWarningIconPainter>().GetUnitWarningIcon(&gate, &gate));
        setupShown = false;
        QVERIFY(form->Part<TUnitWarningIconPainter>().GetUnitWarningIcon(&gate, &gate));
        // Picture 0 is the cross. The painter keeps the chosen icon in UnitWarningIcon, and the
        // return value tells whether there is one.
        QCOMPARE(form->Part<TUnitWarningIconPainter>().UnitWarningIcon.toImage(), il->LowIndicators->GetBitmap(0).toImage());
        // Only the synced bit is added; once the race is synced the cross must go, even with the
        // setup screen hidden.
        gate.flags |= UNIT_FLAG_RACE_SYNCED;
        QVERIFY(!form->Part<TUnitWarningIconPainter>().GetUnitWarningIcon(&gate, &gate));
        // Missing records draw nothing.
        QVERIFY(!form->Part<TUnitWarningIconPainter>().GetUnitWarningIcon(nullptr, &gate));
        QVERIFY(!form->Part<TUnitWarningIconPainter>().GetUnitWarningIcon(&gate, nullptr));
    }

    void sharedListsHoldEveryMarkPicture()
    {
        for (const TImageList *list : {il->Extras, il->ExtrasBlack, il->ExtrasBlackSmall}) {
            QCOMPARE(list->Count(), 15);
            // Marks 0 to 6 each have a picture of their own.
            for (int a = rmOneBeam; a <= rmUploaded; ++a) {
                QCOMPARE(list->GetBitmap(a).size(), QSize(list->Width, list->Height));
                // Starting at a + 1 compares each pair once, 21 pairs for seven marks, and never a
                // picture with itself.
                for (int b = a + 1; b <= rmUploaded; ++b)
                    QVERIFY2(list->GetBitmap(a).toImage() != list->GetBitmap(b).toImage(),
                             qPrintable(QStringLiteral("%1: %2 and %3 alike").arg(list->Name).arg(a).arg(b)));
            }
        }
        QCOMPARE(il->LowIndicators->Count(), 5);
    }

    void delegateDrawsTheSharedPictures()
    {
        TvlmResultMarksDelegate delegate;
        delegate.SetPictures(il->Extras);
        QStandardItemModel grid(1, 1);
        // No athlete is given, so no not-uploaded mark joins the two pictures and shifts them.
        SetCellMarksFromLetters(&grid, 0, 0, "CP", "12.34", "");
        QImage drawn(100, 30, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        {
            QPainter painter(&drawn);
            QStyleOptionViewItem option;
            option.rect = drawn.rect();
            delegate.paint(&painter, option, grid.index(0, 0));
        }
        // Marks 1 and 3, 20 pixels each with one between, centred.
        QImage expected(100, 30, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::white);
        {
            QPainter painter(&expected);
            // Two pictures and the gap take 41 pixels: (100 - 41) / 2 gives 29, the second starts
            // at 29 + 21 = 50, and (30 - 20) / 2 gives 5 from the top.
            painter.drawPixmap(29, 5, il->Extras->GetBitmap(rmNewPB));
            painter.drawPixmap(50, 5, il->Extras->GetBitmap(rmRecord));
        }
        QCOMPARE(drawn, expected);
    }

    void imageFromList()
    {
        QLabel image;
        SetImageFromList(&image, il->Extras, rmRecord);
        QCOMPARE(image.pixmap().toImage(), il->Extras->GetBitmap(rmRecord).toImage());
        // An index outside the list clears the picture.
        SetImageFromList(&image, il->Extras, 500);
        // The label held the record picture until now, so an empty one shows that it was really
        // cleared and not just left alone.
        QVERIFY(image.pixmap().isNull());
    }
};

VELMORA_TEST_MAIN(TestSharedRaceMarks)
#include "tst_sharedracemarks.moc"

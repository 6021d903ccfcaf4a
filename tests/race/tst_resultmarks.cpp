/*
 * Tests the result marks of grid cells and what is drawn or said from them. Marks are small
 * numbers kept as an ascending list in the model under ResultMarksRole; the first tests change
 * that list, convert it to and from letters, and build hints and the record question from it. The
 * later ones check pixels of the delegate, the flashing record arrows and the choice of unit
 * warning icon. Time is never waited for: arrows are ticked by hand and the icon function is
 * handed its clock value. Tests with a _data partner run once per row.
 */
#include "TestSupport.h"

#include "platform/DialogGateway.h"
#include "race/vlmRecordArrows.h"
#include "race/vlmResultMarks.h"
#include "race/vlmResultMarksDelegate.h"
#include "race/vlmUnitWarningIcons.h"

#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QTableWidget>

using Marks = QList<int>;

namespace {
// Lets rows write a mark list as text. A blank column gives an empty list, which is how rows state
// that no marks are expected.
Marks ParseMarks(const QString &text)
{
    Marks marks;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        marks.append(part.toInt());
    return marks;
}
} // namespace

// The rows tie marks to letters: 1 is P (new best), 2 is E (equalled best), 3 is C (record), 4 is
// N (invalid record) and 6 is U (uploaded). Marks 0 (one beam) and 5 (not uploaded) have no
// letter.
class TestResultMarks : public QObject
{
    Q_OBJECT
  private slots:
    void addAndRemove_data()
    {
        QTest::addColumn<QString>("steps"); // +n adds, -n removes
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("letters");
        // Letters have a fixed order of their own, C N P E U, so marks 1,3,6 give CPU and not PCU.
        QTest::newRow("ascending whatever the order") << "+6,+1,+3"
                                                      << "1,3,6"
                                                      << "CPU";
        QTest::newRow("adding twice changes nothing") << "+1,+1"
                                                      << "1"
                                                      << "P";
        // Both marks stay in the cell, but the letters hold just C. The record wins over the
        // invalid record when the marks are turned into text.
        QTest::newRow("record and invalid store as record") << "+4,+3"
                                                            << "3,4"
                                                            << "C";
        QTest::newRow("invalid alone") << "+4,+2"
                                       << "2,4"
                                       << "NE";
        // Not stored here means not written as letters: the cell itself does hold 0 and 5.
        QTest::newRow("one beam and not uploaded are not stored") << "+0,+5"
                                                                  << "0,5"
                                                                  << "";
        QTest::newRow("remove one of several") << "+1,+6,-1"
                                               << "6"
                                               << "U";
        QTest::newRow("remove absent mark") << "+2,-3"
                                            << "2"
                                            << "E";
        // 10 and -1 are dropped without harm to the valid step after them. 9 is the highest mark
        // accepted, though it has no letter.
        QTest::newRow("numbers outside 0..9 ignored") << "+10,+-1,+9"
                                                      << "9"
                                                      << "";
    }
    void addAndRemove()
    {
        QFETCH(QString, steps);
        QFETCH(QString, expected);
        QFETCH(QString, letters);
        // Three rows by four columns. The cell used is column 2, row 1, as the mark functions take
        // the column first.
        QStandardItemModel grid(3, 4);
        for (const QString &step : steps.split(QLatin1Char(','))) {
            // Only the first character is the operation, so "+-1" means add mark -1 and "-1" means
            // remove mark 1.
            const int mark = step.mid(1).toInt();
            if (step.startsWith(QLatin1Char('+')))
                AddResultMarkToCell(&grid, 2, 1, mark);
            else
                RemoveResultMarkFromCell(&grid, 2, 1, mark);
        }
        QCOMPARE(ResultMarksOfCell(&grid, 2, 1), ParseMarks(expected));
        QCOMPARE(ResultMarksToLetters(ResultMarksOfCell(&grid, 2, 1)), letters);
        // Neighbouring cells are untouched.
        QVERIFY(ResultMarksOfCell(&grid, 1, 1).isEmpty());
        // Same column, other row; the check before it takes the same row and another column. A
        // call that mixed up its coordinates would show here.
        QVERIFY(ResultMarksOfCell(&grid, 2, 0).isEmpty());
    }

    void removingLastMarkLeavesNoPictureList()
    {
        // A QTableWidget's model carries marks as well as any other grid model.
        QTableWidget table(2, 3);
        QAbstractItemModel *grid = table.model();
        AddResultMarkToCell(grid, 1, 1, rmNewPB, Qt::AlignLeft);
        // The alignment is kept in a role of its own beside the mark list, where the delegate can
        // find it when it paints.
        QCOMPARE(grid->index(1, 1).data(ResultMarksAlignmentRole).toInt(), int(Qt::AlignLeft));
        RemoveResultMarkFromCell(grid, 1, 1, rmNewPB);
        // After the last removal the role must be invalid, not an empty list, so that a cell
        // without marks looks the same as one that never had any.
        QVERIFY(!grid->index(1, 1).data(ResultMarksRole).isValid());
        // Every mark number below the limit is asked for, so a leftover other than the removed one
        // would be found too.
        for (int mark = 0; mark < ResultMarkLimit; ++mark)
            QVERIFY(!CellHasResultMark(grid, 1, 1, mark));
        // Out-of-range cells are no cells: nothing happens, nothing is found.
        AddResultMarkToCell(grid, 7, 7, rmNewPB);
        QVERIFY(!CellHasResultMark(grid, 7, 7, rmNewPB));
    }

    void clearRemovesEveryMark()
    {
        QStandardItemModel grid(1, 1);
        // The marks are given in descending order on purpose: setting a whole list must sort it
        // just as adding one by one does.
        SetResultMarksOfCell(&grid, 0, 0, {6, 3, 1});
        QCOMPARE(ResultMarksOfCell(&grid, 0, 0), Marks({1, 3, 6}));
        ClearResultMarksOfCell(&grid, 0, 0);
        QVERIFY(!grid.index(0, 0).data(ResultMarksRole).isValid());
    }

    void marksFromLetters_data()
    {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("athlete");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("writtenBack");
        // Reading letters keeps both 3 and 4, but writing them back gives C alone, so a round trip
        // can lose the N.
        QTest::newRow("CN both") << "CN"
                                 << "12.34"
                                 << ""
                                 << "3,4"
                                 << "C";
        // The time decides first: without one, neither the letters nor the athlete give any mark.
        QTest::newRow("no time no marks") << "PEU"
                                          << ""
                                          << "Ann Lee"
                                          << ""
                                          << "";
        QTest::newRow("uploaded with athlete") << "PEU"
                                               << "12.34"
                                               << "Ann Lee"
                                               << "1,2,6"
                                               << "PEU";
        // Mark 5 needs a time, an athlete and no U. This row lacks the athlete; the next one has
        // all three and gets 1,5.
        QTest::newRow("no athlete no crossed cloud") << "P"
                                                     << "12.34"
                                                     << ""
                                                     << "1"
                                                     << "P";
        QTest::newRow("not uploaded with athlete") << "P"
                                                   << "12.34"
                                                   << "Ann Lee"
                                                   << "1,5"
                                                   << "P";
        QTest::newRow("unknown letters skipped") << "xNzE"
                                                 << "1:02.3"
                                                 << ""
                                                 << "2,4"
                                                 << "NE";
        // Matching is case-sensitive, and as no athlete is given, mark 5 cannot hide the fact that
        // nothing was recognised.
        QTest::newRow("lower case is not a letter") << "cp"
                                                    << "12.3"
                                                    << ""
                                                    << ""
                                                    << "";
        // Mark 5 comes from the athlete and the time alone, so it appears even without letters,
        // and it leaves nothing to write back.
        QTest::newRow("empty letters with athlete") << ""
                                                    << "12.3"
                                                    << "Bo"
                                                    << "5"
                                                    << "";
    }
    void marksFromLetters()
    {
        QFETCH(QString, letters);
        QFETCH(QString, time);
        QFETCH(QString, athlete);
        QFETCH(QString, expected);
        QFETCH(QString, writtenBack);
        const Marks marks = ResultMarksFromLetters(letters, time, athlete);
        QCOMPARE(marks, ParseMarks(expected));
        // The letters are made from the marks just read, not from the input text, so unknown
        // letters and letters without a time drop out here.
        QCOMPARE(ResultMarksToLetters(marks), writtenBack);
    }

    void pbMark_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("equalCounted");
        QTest::addColumn<QString>("after");
        // The old 2 is removed before the option is looked at. A result that no longer earns a
        // mark must not keep the earlier one: 2,6 becomes 6.
        QTest::newRow("equalled not counted removes old") << "2,6" << int(pbEqualled) << false << "6";
        QTest::newRow("equalled counted") << "1,3" << int(pbEqualled) << true << "2,3";
        // Marks 1 and 2 exclude each other here: setting one takes the other away.
        QTest::newRow("new replaces equalled") << "2" << int(pbNew) << true << "1";
        QTest::newRow("none clears both") << "1,2,3" << int(pbNone) << true << "3";
        // A number that is none of the known codes adds neither mark 1 nor mark 2 and leaves the
        // list as it was.
        QTest::newRow("code 2 is no code") << "5" << 2 << true << "5";
    }
    void pbMark()
    {
        QFETCH(QString, before);
        QFETCH(int, code);
        QFETCH(bool, equalCounted);
        QFETCH(QString, after);
        QCOMPARE(ResultMarksWithPB(ParseMarks(before), code, equalCounted), ParseMarks(after));
    }

    void hint_data()
    {
        QTest::addColumn<QString>("marks");
        QTest::addColumn<QString>("pb");
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("hint");
        QTest::newRow("nothing") << ""
                                 << ""
                                 << ""
                                 << "No current PB\n\nNo current record";
        // The line breaks are part of what is tested. Here one break parts the one-beam line from
        // the PB line, while the equalled row below expects three.
        QTest::newRow("one beam and uploaded")
            << "0,6"
            << ""
            << ""
            << "One beam finish\nNo current PB\n\nNo current record\n\nResult uploaded to Tallora";
        QTest::newRow("new pb over a record") << "1"
                                              << "12.50"
                                              << "11.90"
                                              << "New personal best!\nCurrent PB: 12.50\n\nCurrent record: 11.90";
        QTest::newRow("one beam and equalled")
            << "0,2"
            << "12.50"
            << ""
            << "One beam finish\n\n\nEqualed current personal best!\nCurrent PB: 12.50\n\nNo current record";
        // With mark 3 the last line speaks of a previous record, because the cell's own result is
        // now the record. Without mark 3 it speaks of the current one.
        QTest::newRow("new record without previous")
            << "3,5"
            << ""
            << ""
            << "No current PB\n\nNew record!\nClick to invalidate\nNo previous record\n\n"
               "Result not yet uploaded to Tallora";
        // Mark 3 wins over mark 4 in the hint as it does in the letters: the invalid record lines
        // are left out.
        QTest::newRow("new record with previous")
            << "3,4"
            << ""
            << "9.80"
            << "No current PB\n\nNew record!\nClick to invalidate\nPrevious record: 9.80";
        QTest::newRow("invalid record")
            << "4"
            << "10.1"
            << "9.80"
            << "Current PB: 10.1\n\nInvalid record\nClick to validate\nCurrent record: 9.80";
        QTest::newRow("invalid without record")
            << "4"
            << ""
            << ""
            << "No current PB\n\nInvalid record\nClick to validate\nNo current record";
        // The text does not treat 5 and 6 as exclusive. The order of the two lines is fixed,
        // uploaded first, and is not that of the mark numbers.
        QTest::newRow("uploaded and not uploaded both listed")
            << "5,6"
            << ""
            << ""
            << "No current PB\n\nNo current record\n\nResult uploaded to Tallora\n\n"
               "Result not yet uploaded to Tallora";
    }
    void hint()
    {
        QFETCH(QString, marks);
        QFETCH(QString, pb);
        QFETCH(QString, record);
        QFETCH(QString, hint);
        QCOMPARE(BuildResultCellHint(ParseMarks(marks), pb, record), hint);
    }

    void toggleRecordValidity_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("question");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("after");
        // The result tells whether the record counts after the dialog. A yes to invalidating gives
        // false and swaps 3 for 4, leaving mark 1 alone.
        QTest::newRow("invalidate yes") << "1,3"
                                        << "Yes"
                                        << "Invalidate record?" << false << "1,4";
        QTest::newRow("invalidate no") << "3"
                                       << "No"
                                       << "Invalidate record?" << true << "3";
        QTest::newRow("validate yes") << "4,6"
                                      << "Yes"
                                      << "Validate record?" << true << "3,6";
        // Refusing to validate keeps mark 4, so the result is false, the opposite of refusing to
        // invalidate.
        QTest::newRow("validate no") << "4"
                                     << "No"
                                     << "Validate record?" << false << "4";
        // With neither 3 nor 4 there is nothing to ask: no dialog may appear and the result is
        // true.
        QTest::newRow("neither mark") << "1"
                                      << ""
                                      << "" << true << "1";
    }
    void toggleRecordValidity()
    {
        QFETCH(QString, before);
        QFETCH(QString, answer);
        QFETCH(QString, question);
        QFETCH(bool, result);
        QFETCH(QString, after);
        // Answers and shown texts are held outside this object, so those of an earlier row must be
        // cleared or they would count in this one.
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        if (!answer.isEmpty())
            DialogGateway::addAnswer(question, answer, 1);
        QStandardItemModel grid(2, 2);
        SetResultMarksOfCell(&grid, 1, 0, ParseMarks(before));
        QCOMPARE(ToggleRecordValidityOfCell(&grid, 1, 0), result);
        QCOMPARE(ResultMarksOfCell(&grid, 1, 0), ParseMarks(after));
        const QStringList shown = DialogGateway::shownTexts();
        // The count catches a second dialog as well as a missing one. It also guards first()
        // below, which must not be called on an empty list.
        QCOMPARE(shown.size(), question.isEmpty() ? 0 : 1);
        if (!question.isEmpty())
            QVERIFY(shown.first().contains(question));
    }

    void delegateDrawsMarksInAscendingOrder_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("firstLeft");
        // Three pictures of 20 pixels with two gaps of one take 62 pixels, so centring in 100
        // leaves 19 on the left.
        QTest::newRow("centred") << int(Qt::AlignHCenter) << (100 - 62) / 2;
        QTest::newRow("left") << int(Qt::AlignLeft) << 2;
        // A margin of 2 is kept at the right edge as at the left: 100 - 2 - 62 puts the first
        // picture at 36.
        QTest::newRow("right") << int(Qt::AlignRight) << 100 - 2 - 62;
    }
    void delegateDrawsMarksInAscendingOrder()
    {
        QFETCH(int, alignment);
        QFETCH(int, firstLeft);
        // The position in this list is the mark number, so a pixel's colour tells which mark was
        // drawn there: red for 1, blue for 3, yellow for 6.
        const QList<QColor> colours = {Qt::black, Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow};
        QList<QPixmap> pictures;
        for (const QColor &colour : colours) {
            QPixmap picture(20, 20);
            picture.fill(colour);
            pictures.append(picture);
        }
        TvlmResultMarksDelegate delegate;
        delegate.SetPictures(pictures);

        QStandardItemModel grid(1, 1);
        // Added out of order, so the drawing order cannot come from the order of the calls. Each
        // call passes the same alignment.
        for (int mark : {6, 1, 3})
            AddResultMarkToCell(&grid, 0, 0, mark, Qt::Alignment(alignment));

        QImage image(100, 30, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.rect = QRect(0, 0, 100, 30);
            delegate.paint(&painter, option, grid.index(0, 0));
        }
        // Three 20-pixel pictures one pixel apart, marks 1, 3, 6 from the left.
        const int y = 15;
        // The offsets 10, 31 and 52 are the middles of the pictures, which start 0, 21 and 42
        // pixels from the left end of the group.
        QCOMPARE(image.pixelColor(firstLeft + 10, y), colours.at(1));
        QCOMPARE(image.pixelColor(firstLeft + 31, y), colours.at(3));
        QCOMPARE(image.pixelColor(firstLeft + 52, y), colours.at(6));
        // The pixels just before and just after the 62-pixel group must still be white, which
        // fixes both its ends exactly.
        QCOMPARE(image.pixelColor(firstLeft - 1, y), QColor(Qt::white));
        QCOMPARE(image.pixelColor(firstLeft + 62, y), QColor(Qt::white));
    }

    void recordArrowsFlashIndependently()
    {
        QWidget grid;
        grid.resize(400, 200);
        // The grid has to be shown, because isVisible() on a child is false while its parent is
        // hidden.
        grid.show();
        TRecordArrows arrows;
        // The size is taken in device-independent pixels, so the check does not depend on the
        // scale factor of the picture.
        const QSize arrowSize = arrows.Picture().deviceIndependentSize().toSize();
        QCOMPARE(arrowSize, QSize(81, 35));

        // Cell at x 200, width 90, top 40, height 25: the arrow covers the
        // column before it and is centred on the cell (halves truncated).
        QLabel *first = arrows.Show(&grid, QRect(200, 40, 90, 25));
        // The left edge is 200 - 90 = 110, one cell width before the cell. The top is 40 + 12 - 17
        // = 35, from halves of 25 and 35 rounded down.
        QCOMPARE(first->geometry(), QRect(110, 40 + 12 - 17, 81, 35));
        QVERIFY(first->isVisible());

        // One tick is 100 ms of the flash timer; the second arrow comes 300 ms later.
        QString firstTrace, secondTrace;
        QLabel *second = nullptr;
        for (int tick = 1; tick <= 29; ++tick) {
            // The tick comes before the state is noted, so the first character of the trace is the
            // state after 100 ms, not at the start.
            arrows.Tick();
            if (tick == 3) {
                second = arrows.Show(&grid, QRect(200, 100, 90, 25));
                QVERIFY(second->isVisible());
            }
            // An arrow is looked up in the list before its label is asked anything. Once finished
            // it is gone from the list and its label must not be used, so '-' is noted instead.
            firstTrace += arrows.Arrows().contains(first) ? (first->isVisible() ? 'o' : '.') : '-';
            if (second)
                secondTrace += arrows.Arrows().contains(second) ? (second->isVisible() ? 'o' : '.') : '-';
        }
        // Shown 0.5 s, hidden 0.5 s, shown, hidden, shown, gone after 2.5 s.
        QCOMPARE(firstTrace, QString("oooo.....ooooo.....ooooo-----"));
        // This trace starts at tick 3, right after Show and before the arrow's own first tick,
        // hence five 'o'. Its 25th tick is tick 28, so each arrow counts for itself.
        QCOMPARE(secondTrace, QString("ooooo.....ooooo.....ooooo--"));
        QVERIFY(arrows.Arrows().isEmpty());
        // The labels must be gone from the grid too, not merely hidden, or every record would
        // leave one behind.
        QVERIFY(grid.findChildren<QLabel *>().isEmpty());
    }

    void arrowOfDestroyedGridIsDropped()
    {
        TRecordArrows arrows;
        auto *grid = new QWidget;
        arrows.Show(grid, QRect(100, 0, 50, 20));
        QCOMPARE(arrows.Arrows().size(), 1);
        // The arrow's label is a child of the grid and is deleted with it. The next tick must
        // notice that and drop the entry instead of using the label.
        delete grid;
        arrows.Tick();
        QVERIFY(arrows.Arrows().isEmpty());
    }

    void unitWarningIcons_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("battery");
        QTest::addColumn<int>("reception");
        QTest::addColumn<bool>("gate");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<bool>("setupVisible");
        // Icons seen at 0, 0.5, 1.0, ... 3.5 s of race clock ("-" none).
        QTest::addColumn<QString>("trace");
        // Icon 2 is the battery and icon 1 the signal. After the first step each icon stays for
        // two steps of 500 ms, so they change places every second.
        QTest::newRow("battery and signal alternate") << 2 << 10 << 15 << false << false << false << "21122112";
        // The values fix the limits: battery 14 still warns and reception 20 does not, while the
        // next row shows that 19 does.
        QTest::newRow("battery only") << 2 << 14 << 20 << false << false << false << "22222222";
        // A battery value of 101 stands for no reading and must not warn, so only the signal icon
        // remains.
        QTest::newRow("no battery reading") << 2 << 101 << 19 << false << false << false << "11111111";
        // Low values alone are not enough: the same battery and reception as in the first row give
        // nothing in another state.
        QTest::newRow("not in warning state") << 1 << 10 << 15 << false << false << false << "--------";
        QTest::newRow("unsynced gate") << 2 << 50 << 50 << true << false << false << "00000000";
        QTest::newRow("synced gate") << 2 << 50 << 50 << true << true << false << "--------";
        // An open setup screen suppresses the cross, though the gate is as unsynced as two rows
        // above.
        QTest::newRow("unsynced gate while setup shows") << 2 << 50 << 50 << true << false << true << "--------";
        // The cross takes turns with the battery like any other icon. Reception 101 gives no
        // signal icon, so just two take part.
        QTest::newRow("cross and battery") << 2 << 5 << 101 << true << false << false << "02200220";
    }
    void unitWarningIcons()
    {
        QFETCH(int, state);
        QFETCH(int, battery);
        QFETCH(int, reception);
        QFETCH(bool, gate);
        QFETCH(bool, synced);
        QFETCH(bool, setupVisible);
        QFETCH(QString, trace);
        TUnitWarningFacts facts;
        facts.UnitState = quint8(state);
        facts.Battery = quint8(battery);
        facts.Reception = quint8(reception);
        facts.PartnerIsGate = gate;
        facts.PartnerRaceSynced = synced;
        facts.SetupScreenVisible = setupVisible;
        // The tick and the cycle live outside the loop, so what a call leaves in them is there for
        // the next step.
        quint32 iconTick = 0;
        TUnitWarningCycle cycle;
        QString seen;
        const quint32 start = 86400000u + 12345u; // the race clock never starts below a day
        for (int step = 0; step < trace.size(); ++step) {
            const int icon = NextUnitWarningIcon(start + quint32(step) * 500u, iconTick, facts, cycle);
            // Having no icon is tested first, as only the icon numbers can be turned into a digit
            // for the trace.
            seen += icon == uwiNone ? QLatin1Char('-') : QChar('0' + icon);
        }
        QCOMPARE(seen, trace);
    }

    void unitWarningIconPlace_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QPoint>("place");
        QTest::newRow("small") << 20 << QPoint(7, 5);
        QTest::newRow("29") << 29 << QPoint(7, 5);
        // There are three cases around a height of 30: below it, exactly 30 and above it. The rows
        // at 29, 30 and 31 guard the comparisons against being off by one.
        QTest::newRow("exactly 30") << 30 << QPoint(7, 7);
        QTest::newRow("31") << 31 << QPoint(10, 15);
    }
    void unitWarningIconPlace()
    {
        QFETCH(int, height);
        QFETCH(QPoint, place);
        QCOMPARE(UnitWarningIconPlace(height), place);
    }
};

VELMORA_TEST_MAIN(TestResultMarks)
#include "tst_resultmarks.moc"

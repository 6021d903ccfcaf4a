// The saved race's grid keeps its newest row in sight as times are added,
// offscreen: a Pack race long enough to scroll, shown in the list layout;
// times added to the race and through the time menu of the consolidated view.

#include "TestSupport.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "race/RaceGridModel.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "racescreen/vlmAddTime.h"
#include "savedevents/SavedConsolidatedModel.h"
#include "savedevents/SavedRaceGridView.h"
#include "savedevents/SavedRaceGrids.h"
#include "savedevents/vlmDrovoraSavedEvents.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>

namespace {

const QString Centre = QStringLiteral("Harbour");
const QString Season = QStringLiteral("2026");
constexpr int Finishers = 60;

// Times are in milliseconds. The returned handle is also what the tests later look up in the grid,
// by identity and not by value.
TriggerRef timeRecord(const QString &id, quint32 time)
{
    auto r = NewTimeRecord();
    r->id = id;
    r->athlete = QStringLiteral("Runner ") + id;
    r->time = r->waveTime = time;
    r->type = TRIGGER_GATE;
    r->status = QStringLiteral("OK");
    r->age = QStringLiteral("U12");
    r->event = QStringLiteral("5k");
    return r;
}

// One finish time for each of 60 members; member 1 has a second lap.
s_race_info longPackRace()
{
    s_race_info race;
    race.raceId = QStringLiteral("Race-010");
    race.date = QStringLiteral("16/05/2019");
    race.time = QStringLiteral("09:00:00");
    race.raceType = 1;
    // The finish times run from 601000 to 660000 in member order, and member 1's second lap at
    // 1300000 is the latest. Times added by the tests are later still, so their place in the
    // sorted grid is known.
    for (int i = 1; i <= Finishers; ++i)
        race.timeRecords << timeRecord(QString::number(i), quint32(600000 + i * 1000));
    race.timeRecords << timeRecord(QStringLiteral("1"), 1300000);
    quint32 index = 0;
    for (const TriggerRef &r : race.timeRecords) {
        r->index = ++index;
        r->row = index;
    }
    return race;
}

// Serves both as the place to scroll to before a time is added and as the place expected
// afterwards; scrollTo() turns it into a scroll value.
enum class Place { Top, ThirdRow, Middle, NearEnd, End };

} // namespace

// Lets Place be used as a test data column. It has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Place)

class TestSavedGridFollow : public QObject
{
    Q_OBJECT

    TvlmDrovoraSavedEventsForm *form = nullptr;

    SavedRaceGridProxy *grid() const { return form->Grids->RaceModel; }
    TSavedRaceGridView *view() const { return form->Grids->RaceGrid; }
    QScrollBar *bar() const { return view()->verticalScrollBar(); }

    // Finds the view row that holds this very record and asks whether its cell in column 3 lies
    // wholly inside the viewport. A partly cut off row counts as not on screen, and so does a
    // record the grid doesn't hold.
    bool onScreen(const TriggerRef &record) const
    {
        for (int row = 0; row < grid()->rowCount(); ++row)
            if (grid()->ShownRecord(view()->SourceRow(row)) == record) {
                const QRect cell = view()->visualRect(grid()->index(row, 3));
                return cell.isValid() && view()->viewport()->rect().contains(cell);
            }
        return false;
    }

    void show(const QString &raceId)
    {
        // The search starts past the fixed entries, which are not races. The race must be
        // editable, as the tests add times to it.
        for (int i = TvlmDrovoraSavedEventsForm::FixedEntries; i < form->ComboBoxRace->count(); ++i)
            if (form->RaceOfEntry(i)->raceId == raceId) {
                form->ComboBoxRace->setCurrentIndex(i);
                form->ComboBoxRaceChange();
                QVERIFY(form->RaceEditable);
                return;
            }
        QFAIL("race not listed");
    }

    // Set by scrollTo() and read by settled(), so a test has to scroll before it waits for the new
    // row.
    int maximumBefore = 0;

    // Scrolls the laid-out grid to a place and gives the scroll value.
    int scrollTo(Place place)
    {
        const int rows = grid()->rowCount();
        const int visible = view()->viewport()->height() / TSavedRaceGridView::RowHeight;
        // The bar counts in rows. Were 20 rows visible, the 61 rows would need a maximum of at
        // least 40 before the layout counts as finished; reading it sooner would give wrong
        // places. The result is -1 if that never happens.
        if (!QTest::qWaitFor([&] { return bar()->maximum() > 0 && bar()->maximum() + visible >= rows - 1; }))
            return -1;
        maximumBefore = bar()->maximum();
        // With a maximum of 41 the values are 0, 2, 20, 39 and 41, in the order of the enum.
        const int value = place == Place::Top        ? 0
                          : place == Place::ThirdRow ? 2
                          : place == Place::Middle   ? bar()->maximum() / 2
                          : place == Place::NearEnd  ? bar()->maximum() - 2
                                                     : bar()->maximum();
        bar()->setValue(value);
        return bar()->value();
    }

    // Waits until the grid has laid out its new row and any follow has run.
    bool settled()
    {
        // One more row raises the maximum by exactly one. The events handled afterwards give a
        // queued follow its chance to run; without them, an unchanged scroll value would prove
        // nothing.
        const bool laidOut = QTest::qWaitFor([&] { return bar()->maximum() == maximumBefore + 1; });
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        return laidOut;
    }

    // Must be called before the action that opens the dialog, because that action doesn't return
    // until the dialog closes. The timer looks every 5 ms and runs the given steps once the dialog
    // is visible.
    static void whenShown(QDialog *dialog, std::function<void()> act)
    {
        auto *poll = new QTimer(dialog);
        poll->setInterval(5);
        QObject::connect(poll, &QTimer::timeout, dialog, [dialog, act, poll] {
            if (!dialog->isVisible())
                return;
            poll->deleteLater();
            act();
            // If the steps left the dialog open, it is rejected so that the test fails on its
            // checks instead of hanging.
            if (dialog->isVisible())
                dialog->reject();
        });
        poll->start();
    }

  private slots:
    void initTestCase()
    {
        il = new Til;
        TRegForm = new TTRegForm();
        TRegForm->SetCentreName(Centre);
        TRegForm->SetCentreSeason(Season);
        // These two forms are made once for all tests, whereas init() builds the consolidator and
        // the saved-events form anew each time.
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmAddTimeForm = new TvlmAddTimeForm();
    }

    void init()
    {
        QDir(GetPackFolder(Centre, Season)).removeRecursively();
        DialogGateway::clearAnswers();
        vlmDrovoraFileConsolidatorForm = new TvlmDrovoraFileConsolidatorForm;
        {
            TvlmDrovoraFileConsolidatorForm writer;
            s_race_info race = longPackRace();
            QVERIFY(writer.SaveRaceToDayFile(race));
        }
        form = new TvlmDrovoraSavedEventsForm();
        // A set size keeps the number of visible rows steady and far below the 61 in the grid, so
        // there is room to scroll.
        form->resize(1600, 700);
        form->show();
        show(QStringLiteral("Race-010"));
        QVERIFY(!form->IsLaneLayoutShown());
        // Sixty finish times and member 1's second lap.
        QCOMPARE(grid()->rowCount(), Finishers + 1);
    }

    void cleanup()
    {
        delete form;
        form = nullptr;
        delete vlmDrovoraFileConsolidatorForm;
        vlmDrovoraFileConsolidatorForm = nullptr;
    }

    // Each row gives the sort direction, the place scrolled to, whether a cell is being edited,
    // and the place expected once the time is added. The grid follows when the newest row's end
    // was in sight, and otherwise stays put.
    void addedTimeKeepsNewestRowInSight_data()
    {
        QTest::addColumn<bool>("downwards");
        QTest::addColumn<Place>("place");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<Place>("expected");
        QTest::newRow("at the end: the new last row") << false << Place::End << false << Place::End;
        QTest::newRow("scrolled up: stays") << false << Place::Middle << false << Place::Middle;
        QTest::newRow("downwards, fourth row on screen: first row") << true << Place::ThirdRow << false << Place::Top;
        QTest::newRow("downwards, scrolled away: stays") << true << Place::Middle << false << Place::Middle;
        QTest::newRow("cell edited: stays") << false << Place::NearEnd << true << Place::NearEnd;
    }

    void addedTimeKeepsNewestRowInSight()
    {
        QFETCH(bool, downwards);
        QFETCH(Place, place);
        QFETCH(bool, editing);
        QFETCH(Place, expected);
        if (downwards)
            grid()->sort(15, Qt::DescendingOrder); // latest race time first
        // Scrolling comes after sorting, so the value noted belongs to the order in which the new
        // row will arrive.
        const int before = scrollTo(place);
        QVERIFY(before >= 0);
        if (editing) {
            // The Athlete cell of a row in the middle of the grid.
            const int row = view()->rowAt(view()->viewport()->height() / 2);
            QVERIFY(row >= 0);
            form->RaceGridMouseDown(Qt::LeftButton, 3, row, QPoint());
            QTRY_VERIFY(form->EditorOpen);
            QCOMPARE(bar()->value(), before);
        }
        // 2000000 is later than the 1300000 of member 1's second lap, so the new row comes last in
        // ascending order and first when sorted downwards.
        const TriggerRef added = timeRecord(QStringLiteral("61"), 2000000);
        form->AddTimeRecord(added, true);

        if (editing) {
            // The new row waits for the edit to end; nothing may move meanwhile.
            QVERIFY(form->ShownTimeRecords.contains(added));
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            QCOMPARE(bar()->value(), before);
            QVERIFY(form->EditorOpen);
        } else if (expected == Place::End) {
            QTRY_VERIFY(onScreen(added));
            QTRY_COMPARE(bar()->value(), bar()->maximum());
            // The maximum has grown by the added row, so being at the end now means a higher value
            // than before.
            QVERIFY(bar()->value() > before);
        } else if (expected == Place::Top) {
            QTRY_COMPARE(bar()->value(), 0);
            QVERIFY(onScreen(added));
        } else {
            // Waiting comes first: compared too early, the old value would pass even if the grid
            // were about to move.
            QVERIFY(settled());
            QCOMPARE(bar()->value(), before);
            QVERIFY(!onScreen(added));
        }
    }

    // Adding a time through the consolidated view's menu fills the race grid
    // anew: it keeps the place it had, and follows the new row from there.
    void addTimeMenuKeepsPlaceAndFollows_data()
    {
        QTest::addColumn<Place>("place");
        QTest::newRow("at the end") << Place::End;
        QTest::newRow("scrolled up") << Place::Middle;
    }

    void addTimeMenuKeepsPlaceAndFollows()
    {
        QFETCH(Place, place);
        const int before = scrollTo(place);
        QVERIFY(before > 0);

        form->LayoutTabsClick(1);
        SavedConsolidatedModel *model = form->Grids->ConsolidatedModel;
        // Member 2's empty second lap, beside member 1's.
        int member1 = -1, member2 = -1;
        for (int r = 0; r < model->rowCount(); ++r) {
            if (model->Member(r)->membershipnumber == QStringLiteral("1"))
                member1 = r;
            if (model->Member(r)->membershipnumber == QStringLiteral("2"))
                member2 = r;
        }
        QVERIFY(member1 >= 0 && member2 >= 0);
        // The second lap's column is found through member 1, the one member with a lap 2 record.
        // Member 2 must have nothing there, so that the menu adds a time instead of acting on an
        // existing one.
        int lap2 = -1;
        for (int c = SavedConsolidatedModel::FixedColumns; c < model->columnCount(); ++c)
            if (const TriggerRef r = model->Record(member1, c); r && r->lap == 2)
                lap2 = c;
        QVERIFY(lap2 >= 0);
        QVERIFY(!model->Record(member2, lap2));
        // A right click on the empty cell leaves the menu without a record; once the time is
        // added, the same field holds the new one.
        form->RaceGridConsolidatedMouseDown(Qt::RightButton, lap2, member2, QPoint());
        QVERIFY(!form->MenuRecord);
        // The steps for the dialog and the answer to the question after it are both set up before
        // the menu action runs.
        whenShown(vlmAddTimeForm, [] {
            vlmAddTimeForm->EditMinutes->setText(QStringLiteral("25"));
            vlmAddTimeForm->ButtonSaveClick();
        });
        DialogGateway::addAnswer(QStringLiteral("Set time to"), QStringLiteral("Yes"));
        form->AddTimeMenu->trigger();
        const TriggerRef added = form->MenuRecord;
        QVERIFY(added);
        // The 25 minutes typed in are 25 × 60 × 1000 = 1500000 ms, later than every saved time, so
        // the new row is the last one.
        QCOMPARE(added->time, 1500000u);
        // The 61 saved records and the one just added.
        QCOMPARE(form->ShownTimeRecords.size(), Finishers + 2);

        form->LayoutTabsClick(0);
        if (place == Place::End) {
            QTRY_VERIFY(onScreen(added));
            QTRY_COMPARE(bar()->value(), bar()->maximum());
        } else {
            // The maximum this compares with was noted before the switch to the consolidated view,
            // so it holds across the refilling of the grid.
            QVERIFY(settled());
            QCOMPARE(bar()->value(), before);
            QVERIFY(!onScreen(added));
        }
    }
};

VELMORA_TEST_MAIN(TestSavedGridFollow)
#include "tst_savedgridfollow.moc"

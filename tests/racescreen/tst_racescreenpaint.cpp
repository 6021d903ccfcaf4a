/*
 * Measures how far a change on the race screen spreads: in painted pixels when a gate's time
 * arrives, and in model signals when the race grid is rebuilt or gains a row. PaintLog collects
 * paint regions through an application-wide event filter, and RowTouches collects the table rows
 * named by model and header signals. The paint test needs the whole chain of simulator, serial
 * channel, unit table and shown form, with synchronisation finished and the form's timers stopped
 * before measuring. The two grid tests put records straight into TimeLists and start counting only
 * after that.
 */
#include "TestSupport.h"
#include "UnitSimulator.h"

#include "core/Registry.h"
#include "core/vlmImageLists.h"
#include "maintenance/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "race/vlmDrovora.h"
#include "race/vlmDrovoraRadioLinks.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceGatesPanel.h"
#include "racescreen/RaceUnitGrid.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitDataSyncTest.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "web/vlmStatistics.h"

#include <QElapsedTimer>
#include <QHeaderView>
#include <QPaintEvent>
#include <QSet>
#include <QTimer>

#include <functional>
#include <memory>

using hubsim::UnitSimulator;

namespace {

// Runs the event loop in short slices until done() holds or the time is up. The condition is
// called many times, so it should be cheap and change nothing.
bool waitFor(const std::function<bool()> &done, int ms = 8000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so a condition that came true during the last slice still counts as
    // success.
    return done();
}

// Every paint event of every widget, as the region it asked to paint.
class PaintLog : public QObject
{
  public:
    // Keyed by raw pointer and dereferenced later in PaintedIn(), so a logged widget must still
    // exist then. Regions are in each widget's own coordinates and add up until the hash is
    // cleared.
    QHash<QWidget *, QRegion> Painted;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            Painted[static_cast<QWidget *>(watched)] += static_cast<QPaintEvent *>(event)->region();
        // Returning false passes the event on, so the widgets still paint while being watched.
        return false;
    }

    // What was painted inside `window`, in its coordinates, leaving out the
    // widgets below `except` (which have their own reasons to paint).
    QRegion PaintedIn(QWidget *window, const QList<QWidget *> &except, QStringList *who) const
    {
        // A union, so pixels painted by several widgets or several times count once.
        QRegion all;
        for (auto it = Painted.cbegin(); it != Painted.cend(); ++it) {
            QWidget *w = it.key();
            // Widgets of other top-level windows are skipped; mapTo() below also requires `window`
            // to be the widget itself or one of its ancestors.
            if (w->window() != window)
                continue;
            bool excluded = false;
            // Leaves out the listed widgets themselves as well as their descendants.
            for (QWidget *e : except)
                excluded = excluded || w == e || e->isAncestorOf(w);
            if (excluded)
                continue;
            // Moves the region to window coordinates and clips it to the window. A child at (100,
            // 50) that painted its own 20 by 10 corner is counted as 20 by 10 at (100, 50).
            const QRegion r = it.value().translated(w->mapTo(window, QPoint(0, 0))) & window->rect();
            all += r;
            if (who)
                *who << QStringLiteral("%1 '%2' %3x%4")
                            .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                            .arg(it.value().boundingRect().width())
                            .arg(it.value().boundingRect().height());
        }
        return all;
    }
};

qint64 areaOf(const QRegion &region)
{
    // The rectangles of a QRegion do not overlap, so their areas can simply be added: 10 by 5 and
    // 3 by 2 give 56.
    qint64 area = 0;
    for (const QRect &r : region)
        area += qint64(r.width()) * r.height();
    return area;
}

// Counts the rows of a table's model that a change reaches.
class RowTouches : public QObject
{
  public:
    // A set, so a row reported by several signals counts once.
    QSet<int> Rows;
    int Resets = 0;

    void Touch(int first, int last)
    {
        // Both ends are included, as in Qt's row signals: Touch(3, 5) adds 3, 4 and 5.
        for (int row = first; row <= last; ++row)
            Rows.insert(row);
    }

    void Watch(QTableWidget *grid)
    {
        // Call this after the grid has been filled, or the filling is counted too. Insertions name
        // only the new rows, so rows pushed further down do not count as touched. With `this` as
        // context, the connections end together with the counter.
        QAbstractItemModel *m = grid->model();
        connect(m, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &a, const QModelIndex &b) { Touch(a.row(), b.row()); });
        connect(m, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int a, int b) { Touch(a, b); });
        connect(m, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int a, int b) { Touch(a, b); });
        // Only the vertical header describes rows; horizontal changes concern columns and are
        // ignored.
        connect(m, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation o, int a, int b) {
            if (o == Qt::Vertical)
                Touch(a, b);
        });
        connect(m, &QAbstractItemModel::modelReset, this, [this] { ++Resets; });
        // A layout change does not say which rows it moved, so it is counted like a reset.
        connect(m, &QAbstractItemModel::layoutChanged, this, [this] { ++Resets; });
        // Row heights belong to the header view, not the model, so the model's signals would miss
        // a resized row.
        connect(grid->verticalHeader(), &QHeaderView::sectionResized, this, [this](int row) { Touch(row, row); });
    }
};

} // namespace

// What the race screen repaints when a time arrives, against the hub
// simulator on a pseudo-terminal, and how much of the unit grid a new row
// of the race grid reaches.
class TestRaceScreenPaint : public QObject
{
    Q_OBJECT

    std::shared_ptr<UnitSimulator> sim;
    std::unique_ptr<TTSerial> channel;
    std::unique_ptr<TvlmDrovoraForm> form;

    // Gates of lane orders 0 to `last`, in the race and synchronised.
    void putGates(int last)
    {
        // `last` is included: putGates(4) fills slots 0 to 4 with serials 8000 to 8004, which is
        // why a test can address the gate of a lane as 8000 + lane.
        for (int order = 0; order <= last; ++order) {
            const qint32 serial = 8000 + order;
            const UnitSimulator::Unit &su = sim->addUnit(serial, UNIT_TYPE_GATE, "Gate");
            s_unit_data &u = UnitTable[size_t(order)];
            u = BlankUnitRecord;
            u.state = UNIT_STATE_CONNECTED;
            u.type = UNIT_TYPE_GATE;
            u.serial = serial;
            u.version = su.version;
            u.MY_address = su.address16;
            u.lane_order = quint8(order);
            u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE | UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_IN_RACE;
            // The simulated gate has to report itself synchronised as well, to match the flag set
            // in the table.
            sim->unit(serial)->reportsSynced = true;
        }
        BuildUnitLists();
    }

    // The race screen shown with a running race, its own timers stopped so
    // that only the arriving times make it paint.
    void showRunningRace(int type, int lanes)
    {
        // The settings are in place before the form is constructed, and the gates before it is
        // shown, since showing it starts the synchronisation awaited below.
        TRegForm->SetRFIDLayout(type);
        TRegForm->SetNumberOfLanes(lanes);
        TRegForm->SetNGNumberOfLanes(lanes);
        TRegForm->SetStartLane(1);
        TRegForm->SetReverseGateOrder(false);
        TRegForm->SetStartIgnorePeriod(0);
        form = std::make_unique<TvlmDrovoraForm>();
        vlmDrovoraForm = form.get();
        InstallDrovoraRadioLinks();
        putGates(lanes);
        form->resize(1400, 900);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // All three must be quiet: the timer can be armed for a synchronisation while neither flag
        // is set yet.
        QVERIFY(waitFor([this] { return !form->UnitSyncActive && !UnitSyncRunning && !form->SyncTimer->isActive(); },
                        15000));
        s_race_data &race = form->RaceSlots[RACE_CURRENT];
        race.state = RACE_STATE_IN_PROGRESS;
        race.racing = true;
        // Started one hour ago in milliseconds, so the times triggered later, 61000 to 66000, lie
        // inside the elapsed race.
        race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock() - 3600000u);
        form->UpdateRaceStatus();
        // Done last, so that timers started by the steps above are caught as well. Only timers in
        // the form's object tree stop; the channel is a separate object and goes on delivering
        // times.
        for (QTimer *t : form->findChildren<QTimer *>())
            t->stop();
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::useSystem();
        il = new Til;
        TRegForm = new TTRegForm();
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmStats = new TvlmStats();
        vlmSettingsForm = new TvlmSettingsForm();
        vlmSharedRaceForm = new TvlmSharedRaceForm();
    }

    void init()
    {
        DialogGateway::clearAnswers();
        UnitSyncAllowed = true;
        // These globals outlive a test, so a synchronisation cut short by a failed test must not
        // carry over.
        UnitSyncRunning = false;
        sim = std::make_shared<UnitSimulator>(UnitSimulator::Family24);
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        channel = std::make_unique<TTSerial>();
        InstallHubChannel(channel.get());
        InstallUnitMessageIntake();
        RadioMessageHandler = DispatchRadioMessage;
        QVERIFY(channel->Connect(201, true));
        QVERIFY(channel->PingHub());
        // The unit table is global too; the lists are rebuilt right after it is emptied so that
        // they match it.
        UnitTable.fill(s_unit_data());
        BuildUnitLists();
        TRegForm->SetUseRFIDRaceScreenAsCheckpoint(false);
    }

    void cleanup()
    {
        form.reset();
        vlmDrovoraForm = nullptr;
        channel.reset();
        TSerial = nullptr;
        RadioMessageHandler = nullptr;
        UnitSyncRunning = false;
        sim.reset();
        qunsetenv("VELMORA_SERIAL_PORTS");
        UnitTable.fill(s_unit_data());
        BuildUnitLists();
    }

    // A gate's time repaints the grids (its row, and the cells whose places
    // may have moved), not the screen: no title band, soft buttons, panels
    // or gate pictures that stayed the same.
    void aTimeRepaintsOnlyTheGrids_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("Sprints") << 0;
        QTest::newRow("Pack") << 1;
    }
    void aTimeRepaintsOnlyTheGrids()
    {
        QFETCH(int, type);
        showRunningRace(type, 4);
        // A failed QVERIFY in showRunningRace() returns from that helper only, so the failure has
        // to be checked for here.
        if (QTest::currentTestFailed())
            return;
        TvlmRaceGridView *grid = form->RaceGridView();
        RaceUnitGrid *unitGrid = form->GatesPanel->UnitGrid;
        // The two clock frames are left out of the count, as they may repaint for reasons other
        // than an arriving time.
        const QList<QWidget *> clocks{form->ControlBar->ClockFrame(RACE_CURRENT),
                                      form->ControlBar->ClockFrame(RACE_NEXT)};
        // Gives the rectangle in form coordinates, the same system PaintedIn() uses, so that the
        // regions can be subtracted.
        auto areaOfWidget = [this](QWidget *w) { return QRegion(QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size())); };

        PaintLog log;
        // On the application object the filter sees the events of every widget. If a check below
        // returns early, `log` is destroyed and Qt drops the filter with it.
        qApp->installEventFilter(&log);
        quint32 raceTime = 60000;
        for (int i = 0; i < 6; ++i) {
            // Gives lanes 1, 2, 3, 4, 1, 2, so both first and repeated times of a lane are
            // measured.
            const int lane = 1 + i % 4;
            // Whatever is still due from the last time is painted first.
            for (int pass = 0; pass < 3; ++pass) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            log.Painted.clear();
            const qsizetype before = form->TimeLists[0].size();
            raceTime += 1000;
            sim->trigger(8000 + lane, raceTime);
            QVERIFY2(waitFor([&] { return form->TimeLists[0].size() > before; }), "the time never arrived");
            // A table paints its cells on its viewport, so that is the widget to look for. The
            // record is awaited first, as its arrival comes before its painting.
            QVERIFY2(waitFor([&] { return log.Painted.contains(grid->viewport()); }), "the grid never showed the time");

            QStringList who;
            const QRegion painted = log.PaintedIn(form.get(), clocks, &who);
            QRegion grids = areaOfWidget(grid);
            // A hidden unit grid must not excuse paints in the place it would take up.
            if (unitGrid->isVisible())
                grids += areaOfWidget(unitGrid);
            // Only pixels outside both grids remain. One 70 by 70 picture, for example, is 4900 px
            // and stays within the limit of 5000.
            const qint64 outside = areaOf(painted - grids);
            // A gate picture whose unit reported a change may repaint; the
            // title band and the soft-button bar alone are four times this.
            QVERIFY2(outside <= 5000, qPrintable(QStringLiteral("time %1 repainted %2 px beside the grids: %3")
                                                     .arg(i)
                                                     .arg(outside)
                                                     .arg(who.join(QStringLiteral("; ")))));
        }
        qApp->removeEventFilter(&log);
    }

    // A rebuilt race grid takes its rows as one reset, whatever their number:
    // a signal per row had every view re-map all the rows it already held.
    void aRebuiltGridIsFilledInOneReset_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("records");
        QTest::newRow("Pack, 40 records") << 1 << 40;
        QTest::newRow("Pack, 3000 records") << 1 << 3000;
        QTest::newRow("Sprints, 40 records") << 0 << 40;
    }
    void aRebuiltGridIsFilledInOneReset()
    {
        QFETCH(int, type);
        QFETCH(int, records);
        TRegForm->SetRFIDLayout(type);
        TRegForm->SetNumberOfLanes(4);
        form = std::make_unique<TvlmDrovoraForm>();
        vlmDrovoraForm = form.get();
        form->show();
        // The records go straight into the list, bypassing the radio path. Lanes run 1, 2, 3, 4, 1
        // and so on, while `row` counts from 1.
        for (int i = 0; i < records; ++i) {
            TriggerRef r = NewTimeRecord();
            r->id = QString::number(1000 + i);
            r->time = quint32(300000 + i * 10);
            r->lane = 1 + i % 4;
            r->row = quint32(i + 1);
            form->TimeLists[0] << r;
        }
        RaceGridModel *rows = form->RaceGrid();
        int perRow = 0, resets = 0;
        connect(rows, &QAbstractItemModel::rowsInserted, this, [&] { ++perRow; });
        connect(rows, &QAbstractItemModel::dataChanged, this, [&] { ++perRow; });
        connect(rows, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
        form->RebuildRaceGrid();
        // The lambdas hold references to local counters but hang on the test object, which
        // outlives this function, so they must be disconnected before it returns.
        disconnect(rows, nullptr, this, nullptr);
        QCOMPARE(perRow, 0);
        // The bound is fixed, so it holds for 40 records as for 3000; a reset per record would
        // fail it.
        QVERIFY(resets >= 1 && resets <= 2);
        // Every record is in the grid and shown, in arrival order.
        TvlmRaceGridView *view = form->RaceGridView();
        if (type == 1) {
            QCOMPARE(rows->rowCount(), records);
            QCOMPARE(view->model()->rowCount(), records);
            QCOMPARE(form->GatesPanel->UnitGrid->rowCount(), records);
            // Samples the first, middle and last row: 0, 1500 and 2999 for 3000 records.
            for (int row : {0, records / 2, records - 1})
                QCOMPARE(rows->object(row, RaceGridModel::ColRecord), form->TimeLists[0][row]);
        } else {
            // Sprints has one row per lane here. Records 0 to 3 carry lanes 1 to 4 and are
            // therefore the lanes' first times; the other 36 add no rows.
            QCOMPARE(rows->rowCount(), 4);
            for (int row = 0; row < 4; ++row)
                QCOMPARE(rows->object(row, RaceGridModel::ColFirstTime), form->TimeLists[0][row]);
        }
    }

    // A new row of the race grid adds one row to the unit grid beside it and
    // touches no other, however long the race.
    void aNewRowTouchesOneUnitGridRow_data()
    {
        QTest::addColumn<int>("records");
        QTest::newRow("50 rows") << 50;
        QTest::newRow("2000 rows") << 2000;
    }
    void aNewRowTouchesOneUnitGridRow()
    {
        QFETCH(int, records);
        TRegForm->SetRFIDLayout(1);
        form = std::make_unique<TvlmDrovoraForm>();
        vlmDrovoraForm = form.get();
        form->resize(1400, 900);
        form->show();
        s_race_data &race = form->RaceSlots[RACE_CURRENT];
        race.racing = true;
        race.state = RACE_STATE_IN_PROGRESS;
        // The clock stands at one hour, far beyond the last seeded time, which is 300000 + 1999 *
        // 10 = 319990 ms for 2000 records.
        race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock() - 3600000u);
        form->UpdateRaceStatus();
        for (int i = 0; i < records; ++i) {
            TriggerRef r = NewTimeRecord();
            r->id = QString::number(1000 + i);
            r->time = quint32(300000 + i * 10);
            r->row = quint32(i + 1);
            form->TimeLists[0] << r;
        }
        form->RebuildRaceGrid();
        RaceUnitGrid *unitGrid = form->GatesPanel->UnitGrid;
        QCOMPARE(unitGrid->rowCount(), records);

        // Watching starts after the rebuild, so only the signals caused by the typed entry are
        // collected.
        RowTouches touches;
        touches.Watch(unitGrid);
        // With 50 records the IDs end at 1049 and 1500 is new; with 2000 they reach 2999, so 1500
        // is already in the race.
        form->TypedID = QStringLiteral("1500");
        form->SubmitTypedID();
        QCOMPARE(form->TimeLists[0].size(), records + 1);
        QCOMPARE(unitGrid->rowCount(), records + 1);
        QCOMPARE(touches.Resets, 0);
        // Rows count from 0, so with 50 records the new row has index 50. The sets must be equal,
        // so any other touched row fails the test.
        QCOMPARE(touches.Rows, QSet<int>{records});
        QVERIFY(unitGrid->HasBox(RaceUnitGrid::GridRow(records)));
    }
};

QTEST_MAIN(TestRaceScreenPaint)
#include "tst_racescreenpaint.moc"

#include "TestSupport.h"
#include "UnitSimulator.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/vlmImageLists.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "race/RaceGridModel.h"
#include "racescreen/RaceControlBar.h"
#include "racescreen/RaceGatesPanel.h"
#include "racescreen/RaceGridRegion.h"
#include "racescreen/RaceLowerPanel.h"
#include "racescreen/RaceSourceStrip.h"
#include "racescreen/RaceStadiumPanel.h"
#include "racescreen/RaceTitleBar.h"
#include "racescreen/RaceUnitGrid.h"
#include "racescreen/RaceUnitPanel.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRaceGrid.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitDataSyncTest.h"
#include "radio/UnitMessages.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "settings/SettingsPeripherals.h"
#include "settings/vlmSettings.h"
#include "web/vlmStatistics.h"

#include <QLineEdit>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QBackingStore>
#include <QPaintEvent>
#include <QSet>
#include <QScrollBar>
#include <QTableWidget>
#include <QTimer>

#include <functional>
#include <memory>

using hubsim::UnitSimulator;

namespace {

bool waitFor(const std::function<bool()> &done, int ms = 8000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

QRgb pixelOf(const QPixmap &pm, QPoint at)
{
    return pm.toImage().convertToFormat(QImage::Format_ARGB32).pixel(at);
}

// Every paint event of every widget, as the region it asked to paint.
class PaintLog : public QObject
{
  public:
    QHash<QWidget *, QRegion> Painted;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType())
            Painted[static_cast<QWidget *>(watched)] += static_cast<QPaintEvent *>(event)->region();
        return false;
    }

    // What was painted inside `window`, in its coordinates, leaving out the
    // widgets below `except` (which have their own reasons to paint).
    QRegion PaintedIn(QWidget *window, const QList<QWidget *> &except, QStringList *who) const
    {
        QRegion all;
        for (auto it = Painted.cbegin(); it != Painted.cend(); ++it) {
            QWidget *w = it.key();
            if (w->window() != window)
                continue;
            bool excluded = false;
            for (QWidget *e : except)
                excluded = excluded || w == e || e->isAncestorOf(w);
            if (excluded)
                continue;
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
    qint64 area = 0;
    for (const QRect &r : region)
        area += qint64(r.width()) * r.height();
    return area;
}

// Counts the rows of a table's model that a change reaches.
class RowTouches : public QObject
{
  public:
    QSet<int> Rows;
    int Resets = 0;

    void Touch(int first, int last)
    {
        for (int row = first; row <= last; ++row)
            Rows.insert(row);
    }

    void Watch(QTableWidget *grid)
    {
        QAbstractItemModel *m = grid->model();
        connect(m, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &a, const QModelIndex &b) { Touch(a.row(), b.row()); });
        connect(m, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex &, int a, int b) { Touch(a, b); });
        connect(m, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int a, int b) { Touch(a, b); });
        connect(m, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation o, int a, int b) {
            if (o == Qt::Vertical)
                Touch(a, b);
        });
        connect(m, &QAbstractItemModel::modelReset, this, [this] { ++Resets; });
        connect(m, &QAbstractItemModel::layoutChanged, this, [this] { ++Resets; });
        connect(grid->verticalHeader(), &QHeaderView::sectionResized, this, [this](int row) { Touch(row, row); });
    }
};

} // namespace

// The race screen's care of the timing units against the hub simulator on a
// pseudo-terminal: polling, clock synchronisation, lane boxes, beam reports,
// unit pictures and hints, the unit grid, the Ignore switch, the checkpoint
// and stadium panels, and what a new time repaints.
class TestRaceScreenUnits : public QObject
{
    Q_OBJECT

    std::shared_ptr<UnitSimulator> sim;
    std::unique_ptr<TTSerial> channel;
    std::unique_ptr<TvlmDrovoraForm> form;

    s_unit_data &putUnit(int slot, qint32 serial, quint8 type, int laneOrder, quint32 flags = UNIT_FLAG_ROLE)
    {
        const QByteArray name = "Unit " + QByteArray::number(serial);
        const UnitSimulator::Unit &su = sim->addUnit(serial, type, name);
        s_unit_data &u = UnitTable[size_t(slot)];
        u = BlankUnitRecord;
        u.state = UNIT_STATE_CONNECTED;
        u.type = type;
        u.serial = serial;
        u.version = su.version;
        u.MY_address = su.address16;
        for (int i = 0; i < 8 && i < su.address64.size(); ++i)
            u.address64[size_t(i)] = quint8(su.address64[i]);
        u.lane_order = quint8(laneOrder);
        u.flags = UNIT_FLAG_IN_USE | flags;
        SetUnitIdText(u, name);
        return u;
    }

    // Writes every queued frame now instead of one per 49 ms tick.
    int drain()
    {
        const int queued = channel->SendQueue().Waiting();
        while (channel->SendQueue().Waiting() > 0)
            channel->TimerTXTimer();
        return queued;
    }

    int requestsAtSim() const
    {
        int n = 0;
        for (const auto &t : sim->transmits())
            if (t.message.valid && (t.message.type == MSG_TIME_REQUEST || t.message.type == MSG_BATTERY_VOLTAGE))
                ++n;
        return n;
    }

    void setLayout(int type, int lanes)
    {
        TRegForm->SetRFIDLayout(type);
        TRegForm->SetNumberOfLanes(lanes);
        TRegForm->SetTriggerNumberOfLanes(lanes);
        TRegForm->SetStartLane(1);
        TRegForm->SetReverseGateOrder(false);
    }

    // Gates of lane orders 0 to `last`, in the race and synchronised.
    void putGates(int last)
    {
        for (int order = 0; order <= last; ++order) {
            s_unit_data &g = putUnit(order, 8000 + order, UNIT_TYPE_GATE, order);
            g.flags |= UNIT_FLAG_CLOCK_SYNCED;
            sim->unit(g.serial)->reportsSynced = true;
        }
        // The hub's own clock is known here; waiting for it has tests of its own.
        HubUnit.flags |= UNIT_FLAG_CLOCK_SYNCED;
        BuildUnitLists();
    }

    bool syncEnded()
    {
        return waitFor([this] { return !form->Engine.UnitSyncActive && !UnitSyncRunning && !form->Units->SyncTimer->isActive(); },
                       15000);
    }

    // The race screen shown with a running race, its own timers stopped so
    // that only the arriving times make it paint.
    void showRunningRace(int type, int lanes)
    {
        form.reset();
        setLayout(type, lanes);
        TRegForm->SetNGNumberOfLanes(lanes);
        TRegForm->SetStartIgnorePeriod(0);
        form = std::make_unique<TvlmDrovoraForm>();
        vlmDrovoraForm = form.get();
        InstallDrovoraRadioLinks();
        putGates(lanes);
        for (int order = 0; order <= lanes; ++order)
            UnitTable[size_t(order)].flags |= UNIT_FLAG_IN_RACE;
        form->resize(1400, 900);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QVERIFY(syncEnded());
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        race.state = RACE_STATE_IN_PROGRESS;
        race.racing = true;
        race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock() - 3600000u);
        form->UpdateRaceStatus();
        for (QTimer *t : form->findChildren<QTimer *>())
            t->stop();
    }

    // Records of `count` runners in the current race, the grid built from them.
    void putRecords(int count)
    {
        for (int i = 0; i < count; ++i) {
            TriggerRef r = NewTimeRecord();
            r->id = QString::number(1000 + i);
            r->time = quint32(30000 + i * 10);
            r->row = quint32(i + 1);
            form->Engine.TimeLists[0] << r;
        }
        form->RebuildRaceGrid();
    }

    // What the window itself shows of a widget (offscreen: its backing store).
    QImage shownOnWindow(QWidget *w) const
    {
        const QImage *window = dynamic_cast<const QImage *>(form->backingStore()->paintDevice());
        return window ? window->copy(QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size()))
                            .convertToFormat(QImage::Format_RGB32)
                      : QImage();
    }
    // The widget drawn whole, afresh.
    static QImage drawnWholeOf(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    // Whatever is due to be painted is painted.
    static void settlePaints()
    {
        for (int pass = 0; pass < 3; ++pass) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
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
        UnitSyncRunning = false;
        sim = std::make_shared<UnitSimulator>(UnitSimulator::Family24);
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        channel = std::make_unique<TTSerial>();
        InstallHubChannel(channel.get());
        InstallUnitMessageIntake();
        RadioMessageHandler = DispatchRadioMessage;
        QVERIFY(channel->Connect(201, true));
        QVERIFY(channel->PingHub());
        UnitTable.fill(s_unit_data());
        BuildUnitLists();
        setLayout(0, 4);
        TRegForm->SetUseRFIDRaceScreenAsCheckpoint(false);
        form = std::make_unique<TvlmDrovoraForm>();
        vlmDrovoraForm = form.get();
        InstallDrovoraRadioLinks();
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

    // ---- Polling ------------------------------------------------------------

    void pollingOf46UnitsKeepsTheirIntervals()
    {
        // Every role list full: 20 + 4 gates, 3 start devices, 14 triggers, a clock, 4 RFID units.
        int slot = 0;
        auto unit = [&](quint8 type, int order) -> s_unit_data & { return putUnit(slot++, 7000 + slot, type, order); };
        for (int i = 0; i < 20; ++i)
            LaneGateUnits[size_t(i)] = &unit(UNIT_TYPE_GATE, i);
        for (int i = 0; i < 4; ++i)
            ExtraGateUnits[size_t(i)] = &unit(UNIT_TYPE_GATE, i);
        for (int i = 0; i < 3; ++i)
            StartDeviceUnits[size_t(i)] = &unit(UNIT_TYPE_START_DEVICE, i);
        for (int i = 0; i < 14; ++i)
            TriggerUnits[size_t(i)] = &unit(UNIT_TYPE_TRIGGER, i);
        ClockUnits[0] = &unit(UNIT_TYPE_CLOCK, 0);
        for (int i = 0; i < 4; ++i)
            FinishRFIDUnits[size_t(i)] = &unit(UNIT_TYPE_RFID, i);
        QCOMPARE(slot, UnitTableSize);

        s_unit_data *silent = LaneGateUnits[3];
        s_unit_data *lost = TriggerUnits[5];
        s_unit_data *disabled = LaneGateUnits[6];
        sim->setSilent(silent->serial, true);
        sim->setSilent(lost->serial, true);
        lost->state = UNIT_STATE_LOST;
        lost->unanswered = UNIT_UNANSWERED_LOST;
        disabled->state = UNIT_STATE_DISABLED;

        // Seconds are the shared unit timer's ticks, driven here.
        vlmSharedRaceForm->TimerUnit->stop();
        HubUnit.time_countdown = 0;
        int expected = 0;
        for (int second = 0; second <= 20; ++second) {
            if (second > 0)
                vlmSharedRaceForm->TimerUnitTimer();
            const int hubAsked = sim->messagesOfType(MSG_TIME_REQUEST, UNIT_SERIAL_HUB);
            form->UnitRequests->UnitTimeSyncRequestTimerTimer();
            expected += drain();
            form->UnitRequests->UnitBatteryRequestTimerTimer();
            expected += drain();
            QVERIFY2(waitFor([&] { return requestsAtSim() >= expected; }), qPrintable(QString::number(second)));
            // The answers are in before the next second.
            QVERIFY(waitFor([&] {
                for (const s_unit_data &u : UnitTable)
                    if (&u != silent && &u != lost && u.unanswered != 0)
                        return false;
                return sim->messagesOfType(MSG_TIME_REQUEST, UNIT_SERIAL_HUB) == hubAsked ||
                       (HubUnit.flags & UNIT_FLAG_TIME_ANSWERED);
            }));
        }
        QCOMPARE(requestsAtSim(), expected);

        // An answered request is repeated after the answer's interval (time
        // 20 s, battery 60 s); an unanswered one after 5 s and 7 s; a lost
        // unit's after 20 s and 60 s; a switched-off lane's unit is not asked
        // for the time.
        auto count = [this](quint8 code, const s_unit_data *u) { return sim->messagesOfType(code, u->serial); };
        for (const s_unit_data &u : UnitTable) {
            int time = 2, battery = 1;
            if (&u == silent) {
                time = 5;
                battery = 3;
            } else if (&u == disabled) {
                time = 0;
            }
            QCOMPARE(count(MSG_TIME_REQUEST, &u), time);
            QCOMPARE(count(MSG_BATTERY_VOLTAGE, &u), battery);
        }
        QCOMPARE(silent->unanswered, quint8(8));
        // The hub answers at once and is asked every 5 s.
        QCOMPARE(sim->messagesOfType(MSG_TIME_REQUEST, UNIT_SERIAL_HUB), 5);
    }

    void sleepRequestsWaitForTheSynchronisation_data()
    {
        QTest::addColumn<bool>("syncActive");
        QTest::addColumn<bool>("syncArmed");
        QTest::addColumn<bool>("sent");
        QTest::newRow("idle") << false << false << true;
        QTest::newRow("synchronising") << true << false << false;
        QTest::newRow("synchronisation about to start") << false << true << false;
    }
    void sleepRequestsWaitForTheSynchronisation()
    {
        QFETCH(bool, syncActive);
        QFETCH(bool, syncArmed);
        QFETCH(bool, sent);
        // A trigger whose clock and battery are known is due to sleep.
        s_unit_data &trigger = putUnit(0, 6100, UNIT_TYPE_TRIGGER, 0);
        trigger.flags |= UNIT_FLAG_TIME_ANSWERED | UNIT_FLAG_BATTERY_ANSWERED | UNIT_FLAG_CLOCK_SYNCED;
        trigger.sleep_state = 3;
        form->Engine.UnitSyncActive = syncActive;
        if (syncArmed)
            form->Units->SyncTimer->start(60000);
        form->UnitRequests->UnitSleepRequestTimerTimer();
        drain();
        if (sent)
            QVERIFY(waitFor([&] { return sim->messagesOfType(MSG_GO_TO_SLEEP, trigger.serial) == 1; }));
        else
            QCOMPARE(form->Units->SyncTimer->isActive() || syncActive, true);
        QCOMPARE(sim->messagesOfType(MSG_GO_TO_SLEEP, trigger.serial), sent ? 1 : 0);
    }

    // ---- Unit clock synchronisation ----------------------------------------------

    void showingStartsASynchronisationThatEnds()
    {
        putGates(4);
        form->show();
        QVERIFY(form->Engine.UnitSyncActive);
        QVERIFY(form->Units->SyncTimer->isActive());
        QVERIFY(form->Lifecycle->TimerStartupSyncRunning->isActive());
        // While it runs the indicator shows and no restart is offered yet.
        form->Units->TimerGateSyncIndicatorTimer();
        QVERIFY(form->UnitPanel->LabelGateSync->isVisible());
        QVERIFY(form->UnitPanel->GateSync->isVisible());
        QVERIFY(form->Units->TimerGateSyncTimeout->isActive());
        form->Units->GateSyncClick(); // before the time-out: nothing
        QVERIFY(!form->UnitPanel->LabelGateSync2->isVisible());

        QVERIFY(syncEnded());
        // Each gate was stopped and started again at the simulator, and is back in the race.
        for (int order = 0; order <= 4; ++order) {
            QVERIFY(sim->messagesOfType(MSG_RACE_START, 8000 + order) >= 1);
            QVERIFY(LaneGateUnits[size_t(order)]->flags & UNIT_FLAG_IN_RACE);
        }
        form->Units->TimerGateSyncIndicatorTimer();
        QVERIFY(!form->UnitPanel->LabelGateSync->isVisible());
        QVERIFY(!form->Units->TimerGateSyncTimeout->isActive());
    }

    void restartLineAfterTheTimeout()
    {
        putGates(2);
        form->show();
        form->Units->TimerGateSyncIndicatorTimer();
        // Ten seconds without the synchronisation ending.
        form->Units->TimerGateSyncTimeoutTimer();
        QVERIFY(form->UnitPanel->LabelGateSync2->isVisible());
        QCOMPARE(form->UnitPanel->LabelGateSync2->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(syncEnded());
        const int starts = sim->messagesOfType(MSG_RACE_START, 8001);
        // Still visible until the next indicator tick: the click restarts.
        form->Units->GateSyncClick();
        QVERIFY(form->Engine.UnitSyncActive);
        QVERIFY(!form->UnitPanel->LabelGateSync2->isVisible());
        QVERIFY(syncEnded());
        QVERIFY(sim->messagesOfType(MSG_RACE_START, 8001) > starts);
        // The lane-7 trigger picture restarts it as well.
        emit form->GatesPanel->TriggerImages[7]->OnClick();
        QVERIFY(form->Engine.UnitSyncActive);
        QVERIFY(syncEnded());
    }

    void recoveredRaceKeepsItsStatesThroughOneSynchronisation()
    {
        putGates(2);
        form->show();
        QVERIFY(syncEnded());
        form->Engine.RaceSlots[RACE_CURRENT].state = RACE_STATE_IN_PROGRESS;
        form->Recovery->RecoveredRace = true;
        form->StartUnitSync();
        QVERIFY(syncEnded());
        QCOMPARE(int(form->Engine.RaceSlots[RACE_CURRENT].state), int(RACE_STATE_IN_PROGRESS));
        QVERIFY(!form->Recovery->RecoveredRace);
        // Without it a race past Armed is left alone and an armed one goes back to Setup.
        form->Engine.RaceSlots[RACE_CURRENT].state = RACE_STATE_ARMED;
        form->Lifecycle->TimerStateMachine->stop();
        form->StartUnitSync();
        QVERIFY(waitFor([this] { return !form->Units->SyncTimer->isActive(); }));
        QCOMPARE(int(form->Engine.RaceSlots[RACE_CURRENT].state), int(RACE_STATE_SETUP));
        QVERIFY(syncEnded());
    }

    // ---- Lane boxes -----------------------------------------------------------------

    void laneBoxesSwitchGates_data()
    {
        QTest::addColumn<QList<int>>("ticked"); // lane boxes ticked before the click
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QList<int>>("disabled"); // lane orders disabled afterwards
        QTest::newRow("untick 3 of 2, 3, 4") << QList<int>{2, 3, 4} << 3 << QList<int>{0};
        QTest::newRow("untick 2 after 3") << QList<int>{2, 4} << 2 << QList<int>{0, 1, 2};
        QTest::newRow("disable all") << QList<int>{4} << 4 << QList<int>{0, 1, 2, 3, 4};
        QTest::newRow("re-enable 3") << QList<int>{} << 3 << QList<int>{0, 1, 4};
    }
    void laneBoxesSwitchGates()
    {
        QFETCH(QList<int>, ticked);
        QFETCH(int, clicked);
        QFETCH(QList<int>, disabled);
        putGates(4);
        form->show();
        QVERIFY(syncEnded());
        RaceGatesPanel *g = form->GatesPanel;
        for (int lane = 1; lane <= 4; ++lane)
            QVERIFY2(g->LaneEnabledBoxes[size_t(lane)]->isChecked(), "a lane with a gate starts ticked");
        for (int lane = 1; lane <= 4; ++lane)
            g->LaneEnabledBoxes[size_t(lane)]->setChecked(ticked.contains(lane));
        sim->clearLog();
        // The user's click: the box toggles, then the handler runs.
        g->LaneEnabledBoxes[size_t(clicked)]->click();
        QVERIFY(form->Engine.UnitSyncActive);
        QVERIFY(syncEnded());
        for (int order = 0; order <= 4; ++order) {
            const s_unit_data *gate = LaneGateUnits[size_t(order)];
            QVERIFY2((gate->state == UNIT_STATE_DISABLED) == disabled.contains(order),
                     qPrintable(QStringLiteral("lane order %1 state %2").arg(order).arg(gate->state)));
            // A gate restarts when it or the gate before it is in use.
            const bool restarts = !disabled.contains(order) || (order > 0 && !disabled.contains(order - 1));
            QVERIFY2((sim->messagesOfType(MSG_RACE_START, gate->serial) > 0) == restarts,
                     qPrintable(QStringLiteral("lane order %1").arg(order)));
        }
    }

    void laneBoxesWaitWhileARaceRuns()
    {
        putGates(2);
        form->show();
        QVERIFY(syncEnded());
        form->Engine.RaceSlots[RACE_CURRENT].state = RACE_STATE_IN_PROGRESS;
        QCheckBox *box = form->GatesPanel->LaneEnabledBoxes[1];
        box->setChecked(false);
        form->Units->CheckBoxEnabledClick(box);
        QVERIFY(!form->Engine.UnitSyncActive);
        QVERIFY(LaneGateUnits[0]->state != UNIT_STATE_DISABLED);
        // The unit grid's box is put back.
        RaceUnitGrid *grid = form->GatesPanel->UnitGrid;
        QVERIFY(grid->HasBox(1));
        grid->item(0, 0)->setCheckState(Qt::Unchecked);
        QVERIFY(grid->BoxTicked(1));
    }

    // ---- Beam reports ---------------------------------------------------------------

    void beamReportWithABeamMissingIsLogged_data()
    {
        QTest::addColumn<int>("beams");
        QTest::addColumn<bool>("warned");
        QTest::newRow("all four beams") << 0xF0 << false;
        QTest::newRow("top beam missing") << 0x70 << true;
    }
    void beamReportWithABeamMissingIsLogged()
    {
        QFETCH(int, beams);
        QFETCH(bool, warned);
        putGates(2);
        form->show();
        QVERIFY(syncEnded());
        vlmLog->Flush();
        QFile::remove(TvlmLog::LogFileName());
        // Gate 2 shows a warning; gate 2 itself is asked for its beams.
        s_unit_data *gate = LaneGateUnits[2];
        sim->unit(gate->serial)->beamFlags = quint16(beams);
        LaneGateUnits[1]->state = UNIT_STATE_WARNING;
        gate->flags &= ~(UNIT_FLAG_END_GATE | UNIT_FLAG_RACE_SYNCED);
        LaneGateUnits[2]->state = UNIT_STATE_WARNING;
        form->UnitRequests->TimerAlignmentCheckTimer();
        QCOMPARE(gate->beam_countdown, qint16(3));
        QVERIFY(form->UnitRequests->TimerAlignmentCheck->isActive());
        drain();
        QVERIFY(waitFor([&] { return gate->beam_flags & 0x01; }));
        QCOMPARE(int(gate->beam_flags & 0xF0), beams);
        vlmLog->Flush();
        QFile log(TvlmLog::LogFileName());
        const QByteArray text = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        QCOMPARE(text.contains("Alignment warning,serial: " + QByteArray::number(gate->serial)), warned);
        // Asked again only after its hold-off.
        form->UnitRequests->TimerAlignmentCheckTimer();
        drain();
        QCOMPARE(sim->messagesOfType(MSG_DETECTION_FLAGS, gate->serial), 1);
    }

    void beamCheckWaitsAndSkips()
    {
        putGates(3);
        TRegForm->SetReverseGateOrder(true);
        BuildUnitLists();
        form->show();
        QVERIFY(syncEnded());
        for (s_unit_data *g : LaneGateUnits)
            if (g)
                g->flags &= ~(UNIT_FLAG_END_GATE | UNIT_FLAG_RACE_SYNCED);
        LaneGateUnits[3]->state = UNIT_STATE_WARNING;
        LaneGateUnits[2]->flags |= UNIT_FLAG_END_GATE;
        form->Engine.UnitSyncActive = true;
        form->UnitRequests->TimerAlignmentCheckTimer();
        QCOMPARE(LaneGateUnits[2]->beam_countdown, qint16(0));
        form->Engine.UnitSyncActive = false;
        // Reversed: the gate before the warned one is asked, unless it starts the chain.
        form->UnitRequests->TimerAlignmentCheckTimer();
        QCOMPARE(LaneGateUnits[2]->beam_countdown, qint16(0));
        LaneGateUnits[2]->flags &= ~UNIT_FLAG_END_GATE;
        form->UnitRequests->TimerAlignmentCheckTimer();
        QCOMPARE(LaneGateUnits[2]->beam_countdown, qint16(3));
        QCOMPARE(LaneGateUnits[3]->beam_countdown, qint16(0));
    }

    // ---- Unit pictures and hints --------------------------------------------------------

    void unitPicturesFollowTheUnitsReports_data()
    {
        QTest::addColumn<QString>("report");
        QTest::addColumn<int>("skin");  // state skin of the start device
        QTest::addColumn<int>("gates"); // ButtonGates picture of the RFID unit
        QTest::newRow("connected") << "connected" << int(UNIT_STATE_CONNECTED) << 1;
        QTest::newRow("low battery") << "warning" << int(UNIT_STATE_WARNING) << 2;
        QTest::newRow("silent") << "lost" << int(UNIT_STATE_LOST) << 3;
        QTest::newRow("GPS lock") << "gps" << int(UNIT_STATE_GPS_LOCKED) << 4;
        QTest::newRow("lane switched off") << "disabled" << int(UNIT_STATE_DISABLED) << 0;
    }
    void unitPicturesFollowTheUnitsReports()
    {
        QFETCH(QString, report);
        QFETCH(int, skin);
        QFETCH(int, gates);
        setLayout(1, 0);
        s_unit_data &starter = putUnit(0, 6200, UNIT_TYPE_START_DEVICE, 0);
        s_unit_data &clock = putUnit(1, 6201, UNIT_TYPE_CLOCK, 0);
        s_unit_data &reader = putUnit(2, 6202, UNIT_TYPE_RFID, 0);
        BuildUnitLists();
        FinishRFIDUnits[0] = &reader;
        for (s_unit_data *u : {&starter, &clock, &reader}) {
            UnitSimulator::Unit *su = sim->unit(u->serial);
            if (report == "warning") {
                su->batteryRaw = 300;
                su->batteryPercent = 5;
            } else if (report == "lost") {
                su->silent = true;
            } else if (report == "gps") {
                su->gps = 1;
            }
        }
        // The screen's polls; a silent unit is lost after 15 unanswered requests.
        vlmSharedRaceForm->TimerUnit->stop();
        for (int round = 0; round < 15; ++round) {
            for (s_unit_data *u : {&starter, &clock, &reader})
                u->time_countdown = u->battery_countdown = 0;
            form->UnitRequests->UnitTimeSyncRequestTimerTimer();
            form->UnitRequests->UnitBatteryRequestTimerTimer();
            drain();
            if (report != "lost")
                break;
        }
        QVERIFY(waitFor([&] {
            return report == "lost"
                       ? reader.unanswered == UNIT_UNANSWERED_LOST
                       : (reader.flags & UNIT_FLAG_BATTERY_ANSWERED) && (reader.flags & UNIT_FLAG_TIME_ANSWERED);
        }));
        if (report == "warning") // the averaged reading settles over a few answers
            for (s_unit_data *u : {&starter, &clock, &reader})
                u->battery = 5;
        if (report == "disabled")
            for (s_unit_data *u : {&starter, &clock, &reader})
                u->state = UNIT_STATE_DISABLED;

        form->show();
        form->Units->UpdateUnitButtons();
        RaceUnitPanel *p = form->UnitPanel;
        QCOMPARE(int(starter.state), skin);
        QVERIFY(p->ButtonTriggerDevice->isVisible());
        QVERIFY(p->LabelTriggerDevice->isVisible());
        QVERIFY(!p->ButtonRemove->isVisible());
        const QPoint face(45, 12); // clear of the warning icon
        const QPixmap expected = il->SmallStateButtons[size_t(skin)]->GetBitmap(18);
        QCOMPARE(pixelOf(p->ButtonTriggerDevice->pixmap(), face), pixelOf(expected, face));
        QVERIFY(p->ButtonClockDevice->isVisible());
        QCOMPARE(pixelOf(p->ButtonClockDevice->pixmap(), face), pixelOf(expected, face));
        QVERIFY(p->ButtonRFIDDevices[0]->isVisible() && p->LabelRFIDDevice->isVisible());
        QVERIFY(!p->ButtonRFIDDevices[1]->isVisible());
        QCOMPARE(pixelOf(p->ButtonRFIDDevices[0]->pixmap(), QPoint(3, 12)),
                 pixelOf(il->ButtonGates->GetBitmap(gates), QPoint(3, 12)));
        QVERIFY(p->CheckBoxRaceOnHold->isVisible());

        // Each picture's balloon names its own unit.
        const QList<QPair<QWidget *, const s_unit_data *>> hovered{
            {p->ButtonTriggerDevice, &starter}, {p->ButtonClockDevice, &clock}, {p->ButtonRFIDDevices[0], &reader}};
        for (const auto &[picture, unit] : hovered) {
            form->Chrome->HideBalloons();
            form->Units->ButtonUnitMouseEnter(picture);
            QVERIFY(form->Chrome->BalloonShown);
            const QString hint = form->Chrome->BalloonTitle + QLatin1Char('\n') + form->Chrome->BalloonText;
            QVERIFY2(hint.contains(GetUnitIdText(unit)), qPrintable(hint));
            QVERIFY(hint.contains(GetUnitStatusText(const_cast<s_unit_data *>(unit)).trimmed()));
        }
        form->Chrome->HideBalloons();
        form->Units->ButtonUnitMouseEnter(p->LabelClockDevice);
        QVERIFY(!form->Chrome->BalloonShown);
    }

    void startDeviceRows_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<qint32>("thirdSerial");
        QTest::addColumn<bool>("thirdShown");
        QTest::newRow("trigger entry in Pack") << 1 << 6303 << true;
        QTest::newRow("never in Sprints") << 0 << 6303 << false;
        QTest::newRow("never in Split Sprints") << 4 << 6303 << false;
        QTest::newRow("no serial") << 1 << 0 << false;
    }
    void startDeviceRows()
    {
        QFETCH(int, type);
        QFETCH(qint32, thirdSerial);
        QFETCH(bool, thirdShown);
        setLayout(type, 1);
        s_unit_data &first = putUnit(0, 6301, UNIT_TYPE_START_DEVICE, 0);
        s_unit_data &third = putUnit(1, 6302, UNIT_TYPE_START_DEVICE, 2);
        third.serial = thirdSerial;
        StartDeviceUnits = {&first, nullptr, &third};
        form->show();
        StartDeviceUnits = {&first, nullptr, &third};
        form->Units->UpdateUnitButtons();
        RaceUnitPanel *p = form->UnitPanel;
        QVERIFY(p->ButtonTriggerDevice->isVisible());
        QVERIFY(!p->ButtonTriggerDevice2->isVisible() && !p->LabelTriggerDevice2->isVisible());
        QCOMPARE(p->ButtonTriggerDevice3->isVisible(), thirdShown);
        QCOMPARE(p->LabelTriggerDevice3->isVisible(), thirdShown);

        // On hold, the first two starters flash grey at the gun-flash period; the third does not.
        p->CheckBoxRaceOnHold->setChecked(true);
        QVERIFY(form->Engine.RaceOnHold);
        const QPoint face(45, 12);
        const QRgb grey = pixelOf(il->SmallStateButtons[0]->GetBitmap(18), face);
        const QRgb green = pixelOf(il->SmallStateButtons[1]->GetBitmap(18), face);
        form->Units->GunFlashPhase = true;
        form->Units->TimerGunFlashTimer();
        QVERIFY(!form->Units->GunFlashPhase);
        form->Units->UpdateUnitButtons();
        QCOMPARE(pixelOf(p->ButtonTriggerDevice->pixmap(), face), grey);
        if (thirdShown)
            QCOMPARE(pixelOf(p->ButtonTriggerDevice3->pixmap(), face), green);
        form->Units->TimerGunFlashTimer();
        form->Units->UpdateUnitButtons();
        QCOMPARE(pixelOf(p->ButtonTriggerDevice->pixmap(), face), green);
    }

    void startMarkerAndCaption_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<int>("beside"); // 0 none, 1 or 2 the start device
        QTest::newRow("not started") << 0 << 0;
        QTest::newRow("this computer") << 1 << 0;
        QTest::newRow("first start device") << 2 << 1;
        QTest::newRow("second start device") << 3 << 2;
        QTest::newRow("second, GPS") << 5 << 2;
    }
    void startMarkerAndCaption()
    {
        QFETCH(int, source);
        QFETCH(int, beside);
        setLayout(1, 0);
        StartDeviceUnits = {&putUnit(0, 6401, UNIT_TYPE_START_DEVICE, 0), &putUnit(1, 6402, UNIT_TYPE_START_DEVICE, 1),
                            nullptr};
        form->show();
        form->Engine.RaceSlots[RACE_CURRENT].start_source = quint8(source);
        form->Units->PlaceStartIndicator();
        RaceUnitPanel *p = form->UnitPanel;
        QCOMPARE(p->ImageTriggered->isVisible(), beside != 0);
        if (beside) {
            TClickImage *device = beside == 1 ? p->ButtonTriggerDevice : p->ButtonTriggerDevice2;
            const int centre = device->mapTo(p, QPoint(0, device->height() / 2)).y();
            QCOMPARE(p->ImageTriggered->y() + p->ImageTriggered->height() / 2, centre);
        }
        form->Engine.SetRaceStartType(RACE_CURRENT, QStringLiteral("m"));
        QVERIFY2(form->TitleText().endsWith(QStringLiteral(": (m)")), qPrintable(form->TitleText()));
    }

    // ---- The Ignore switch -----------------------------------------------------------

    void ignoreSwitch()
    {
        putGates(2);
        form->show();
        QVERIFY(syncEnded());
        form->Lifecycle->TimerStateMachine->stop();
        // A race runs past its start-ignore period.
        TRegForm->SetStartIgnorePeriod(0);
        form->Engine.RaceSlots[RACE_CURRENT].racing = true;
        form->Engine.RaceSlots[RACE_CURRENT].state = RACE_STATE_IN_PROGRESS;
        RaceUnitPanel *p = form->UnitPanel;
        const QPoint at(3, 12);
        auto laneIcon = [&] { return pixelOf(form->GatesPanel->GateImages[1]->pixmap(), at); };
        const QRgb blank = pixelOf(il->ButtonGates->GetBitmap(0), at);

        // Holding the picture ignores the lane units until it is released.
        form->Units->ButtonIgnoreMouseDown();
        QVERIFY(form->Engine.IgnoreLaneUnits && form->Engine.IgnorePressed);
        QCOMPARE(laneIcon(), blank);
        form->Units->ButtonIgnoreMouseUp();
        QVERIFY(!form->Engine.IgnorePressed);
        form->UpdateRaceStatus();
        QVERIFY(!form->Engine.IgnoreLaneUnits);
        QVERIFY(laneIcon() != blank);

        // The ticked box ignores them until it is unticked; the picture changes nothing then.
        p->CheckBoxIgnore->click();
        QVERIFY(form->Engine.IgnoreLaneUnits && form->Engine.IgnorePressed && form->Engine.IgnoreBoxChecked);
        form->UpdateRaceStatus();
        QVERIFY(form->Engine.IgnoreLaneUnits);
        QCOMPARE(laneIcon(), blank);
        form->Units->ButtonIgnoreMouseDown();
        form->Units->ButtonIgnoreMouseUp();
        form->UpdateRaceStatus();
        QVERIFY(form->Engine.IgnoreLaneUnits);
        p->CheckBoxIgnore->click();
        form->UpdateRaceStatus();
        QVERIFY(!form->Engine.IgnoreLaneUnits);
        QVERIFY(laneIcon() != blank);
    }

    // ---- Gates panel and unit grid ------------------------------------------------------

    void lanePicturesByRaceType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("lanes");
        QTest::addColumn<QString>("firstLabel");
        QTest::addColumn<int>("picturesShown");
        QTest::newRow("Sprints, 8 lanes") << 0 << 8 << "1" << 9;
        QTest::newRow("Lanes, 6 lanes") << 2 << 6 << "0" << 6;
    }
    void lanePicturesByRaceType()
    {
        QFETCH(int, type);
        QFETCH(int, lanes);
        QFETCH(QString, firstLabel);
        QFETCH(int, picturesShown);
        setLayout(type, lanes);
        form->show();
        RaceGatesPanel *g = form->GatesPanel;
        QVERIFY(g->isVisible());
        QCOMPARE(g->LaneLabels[1]->text(), firstLabel);
        QCOMPARE(g->LaneLabels[19]->text(), type == 2 ? QStringLiteral("18") : QStringLiteral("19"));
        int shown = 0;
        for (int i = 0; i < RaceGatesPanel::LaneSlots; ++i) {
            TClickImage *picture = type == 2 ? g->TriggerImages[size_t(i)] : g->GateImages[size_t(i)];
            shown += picture && picture->isVisible();
            TClickImage *other = type == 2 ? g->GateImages[size_t(i)] : g->TriggerImages[size_t(i)];
            QVERIFY(!other || !other->isVisible());
        }
        QCOMPARE(shown, picturesShown);
        if (type == 0) {
            // Lane labels 0 to 7 (the panel's lanes 1 to 8) with the lines among them.
            QVERIFY(g->LaneLabels[8]->isVisible() && !g->LaneLabels[9]->isVisible());
            QVERIFY(g->LaneLines[7]->isVisible() && !g->LaneLines[9]->isVisible());
        }
    }

    void gatesPanelByRaceType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("lanes");
        QTest::addColumn<bool>("gateOne");
        QTest::addColumn<bool>("gates");
        QTest::addColumn<bool>("stadium");
        QTest::newRow("Sprints") << 0 << 4 << false << true << false;
        QTest::newRow("Pack with a gate") << 1 << 2 << true << true << false;
        QTest::newRow("Pack without lanes") << 1 << 0 << true << false << false;
        QTest::newRow("Pack without gate 1") << 1 << 2 << false << false << false;
        QTest::newRow("RFID") << 3 << 2 << true << false << false;
        QTest::newRow("Stadium") << 5 << 0 << false << false << true;
    }
    void gatesPanelByRaceType()
    {
        QFETCH(int, type);
        QFETCH(int, lanes);
        QFETCH(bool, gateOne);
        QFETCH(bool, gates);
        QFETCH(bool, stadium);
        setLayout(type, 0);
        TRegForm->SetNGNumberOfLanes(lanes);
        TRegForm->SetUseRFID(false);
        if (gateOne)
            putUnit(0, 6501, UNIT_TYPE_GATE, 1);
        form->show();
        form->Units->LayoutUnitPanels();
        QCOMPARE(form->GatesPanel->isVisible(), gates);
        QCOMPARE(form->StadiumPanel->isVisible(), stadium);
        QCOMPARE(form->UnitPanel->PanelIgnore->isVisible(), gates);
        QCOMPARE(form->GatesPanel->UnitGrid->isVisible(), gates && type == 0);
        TRegForm->SetUseRFID(true);
        form->Units->LayoutUnitPanels();
        QVERIFY(form->UnitPanel->PanelIgnore->isVisible());
    }

    void unitGridFollowsTheRaceGrid()
    {
        setLayout(0, 4);
        TRegForm->SetStartLane(2);
        putGates(4);
        LaneGateUnits[3]->state = UNIT_STATE_WARNING;
        form->show();
        QVERIFY(syncEnded());
        RaceUnitGrid *grid = form->GatesPanel->UnitGrid;
        TvlmRaceGridView *race = form->GridRegion->RaceGrid;
        QVERIFY(grid->isVisible());
        QCOMPARE(grid->rowCount(), race->model()->rowCount());
        QVERIFY(grid->rowCount() >= 4);
        auto lanes = [&] {
            QList<int> out;
            for (int row = 1; row <= grid->rowCount(); ++row)
                out << form->Units->UnitGridLaneNumber(row);
            return out;
        };
        const QList<int> ascending = lanes();
        QCOMPARE(ascending.first(), 1);
        // Rows below the start lane have no box.
        QVERIFY(!grid->HasBox(1));
        QVERIFY(grid->HasBox(2) && grid->BoxTicked(2));
        // Sorting the race grid by lane the other way turns the unit grid with it.
        race->RaceGridClickSort(2);
        QList<int> descending = lanes();
        QCOMPARE(descending.first(), ascending.last());
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(descending, ascending);
        // Its rows stand level with the race grid's.
        for (int r = 0; r < grid->rowCount(); ++r)
            QCOMPARE(grid->rowHeight(r), race->rowHeight(r));
        // The unit grid scrolls with the race grid.
        race->verticalScrollBar()->setValue(race->verticalScrollBar()->maximum());
        QCOMPARE(grid->verticalScrollBar()->value(), race->verticalScrollBar()->value());

        // Hints: the row's lane unit; the same unit again builds nothing new.
        const int row = grid->rowCount(); // lane 1 after the turn
        const int lane = form->Units->UnitGridLaneNumber(row);
        form->Units->UnitGridMouseMove(1, row, false, QRect());
        QCOMPARE(form->Units->HoveredUnitIndex, lane);
        QVERIFY(form->Chrome->BalloonTitle.contains(GetUnitIdText(LaneGateUnits[size_t(lane)])));
        form->Chrome->BalloonTitle.clear();
        form->Units->UnitGridMouseMove(1, row, true, QRect());
        QVERIFY(form->Chrome->BalloonTitle.isEmpty());
        form->Units->UnitGridMouseMove(1, 0, false, QRect()); // the heading row stands for the end gate
        QCOMPARE(form->Units->HoveredUnitIndex, 0);
        form->Units->UnitGridMouseLeave();
        QCOMPARE(form->Units->HoveredUnitIndex, -1);

        // Unticking a row's box switches that lane off.
        const int laneRow = [&] {
            for (int r = 1; r <= grid->rowCount(); ++r)
                if (form->Units->UnitGridLaneNumber(r) == 3)
                    return r;
            return -1;
        }();
        QVERIFY(laneRow > 0);
        grid->item(RaceUnitGrid::WidgetRow(laneRow), 0)->setCheckState(Qt::Unchecked);
        QVERIFY(!form->GatesPanel->LaneEnabledBoxes[3]->isChecked());
        QVERIFY(form->Engine.UnitSyncActive);
        QVERIFY(syncEnded());
    }

    void splitSprintsRowsHoldTwoGates()
    {
        setLayout(4, 0);
        TRegForm->SetSplitNumberOfLanes(3);
        TRegForm->SetSplitStartLane(1);
        putGates(3);
        form->show();
        RaceUnitGrid *grid = form->GatesPanel->UnitGrid;
        QVERIFY(grid->isVisible());
        int row = -1;
        for (int r = 1; r <= grid->rowCount(); ++r)
            if (form->Units->UnitGridLaneNumber(r) == 2)
                row = r;
        QVERIFY(row > 0);
        // Lane 2: gates 3 (upper icon) and 2; the upper half hints gate 2, the lower gate 3.
        form->Units->UnitGridMouseMove(1, row, true, QRect());
        QCOMPARE(form->Units->HoveredUnitIndex, 2);
        form->Units->UnitGridMouseMove(1, row, false, QRect());
        QCOMPARE(form->Units->HoveredUnitIndex, 3);
        // The row's box switches the lane's two gates through lane box 3.
        grid->SetBox(row, true);
        grid->item(RaceUnitGrid::WidgetRow(row), 0)->setCheckState(Qt::Unchecked);
        QVERIFY(!form->GatesPanel->LaneEnabledBoxes[3]->isChecked());
        QVERIFY(form->GatesPanel->LaneEnabledBoxes[1]->isChecked());
        QVERIFY(syncEnded());
    }

    // ---- Checkpoint row -------------------------------------------------------------------

    void checkpointRow_data()
    {
        QTest::addColumn<bool>("entered");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<int>("reception");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("status");
        QTest::newRow("racing") << true << true << 80 << QColor(0, 128, 0) << "Status: Racing\nReception: 80%\n";
        QTest::newRow("ready") << false << true << 55 << QColor(0, 255, 0) << "Status: Ready\nReception: 55%\n";
        QTest::newRow("syncing, reception unknown") << false << false << 101 << QColor(255, 0, 0) << "Status: Syncing";
    }
    void checkpointRow()
    {
        QFETCH(bool, entered);
        QFETCH(bool, synced);
        QFETCH(int, reception);
        QFETCH(QColor, colour);
        QFETCH(QString, status);
        setLayout(3, 0);
        TRegForm->SetRFIDCheckpointType(0);
        TRegForm->SetRFIDInOutCount(true);
        form->show();
        s_checkpoint &cp = form->Engine.Checkpoints[1];
        cp.in_use = true;
        cp.racing = entered;
        cp.time_synced = synced;
        cp.reception = reception;
        cp.name = QStringLiteral("North Gate");
        cp.description = QStringLiteral("Hill top");
        form->Engine.InOut.in[2] = 7;
        form->Engine.InOut.out[2] = 3;
        RaceLowerPanel *l = form->LowerPanel;
        form->LowerPanel->PanelSource->SourceFilters[3].box->setCheckState(Qt::Unchecked);
        form->Units->RefreshCheckpointPanel();
        QVERIFY(l->CheckpointLamps[1]->isVisible() && !l->CheckpointLamps[0]->isVisible());
        QCOMPARE(l->CheckpointLamps[1]->palette().color(QPalette::Window), colour);
        QCOMPARE(l->CheckpointInLabels[2]->text(), QStringLiteral("7"));
        QCOMPARE(l->CheckpointOutLabels[2]->text(), QStringLiteral("3"));
        QVERIFY(l->PanelSource->isVisible());
        form->Units->CPMouseEnter(l->CheckpointLamps[1]);
        QCOMPARE(form->Chrome->BalloonTitle, QStringLiteral("Checkpoint 2"));
        QCOMPARE(form->Chrome->BalloonText, QStringLiteral("North Gate\nHill top\n") + status + QStringLiteral("\n"));

        // No checkpoint in use: the source filter goes, and every source is ticked again.
        cp.in_use = false;
        form->Units->RefreshCheckpointPanel();
        QVERIFY(!l->PanelSource->isVisible());
        QCOMPARE(form->LowerPanel->PanelSource->SourceFilters[3].box->checkState(), Qt::Checked);
    }

    // ---- Stadium panel ---------------------------------------------------------------------

    void stadiumGrid()
    {
        setLayout(5, 0);
        // Settings the stadium screen sets; they have no setter of their own.
        TRegForm->StadiumScannerDescription1 = QStringLiteral("East");
        TRegForm->StadiumScannerDescription3 = QStringLiteral("West");
        TRegForm->StadiumScannerIO3 = false;
        for (const auto &[number, club, rfid] :
             {std::tuple{"1", "Harriers", "A1"}, std::tuple{"2", "", "A2"}, std::tuple{"3", "Harriers", "A3"}}) {
            auto m = std::make_shared<s_member_data>();
            m->membershipnumber = QString::fromLatin1(number);
            m->club = QString::fromLatin1(club);
            m->rfid = QString::fromLatin1(rfid);
            m->guid = QStringLiteral("guid-") + m->membershipnumber;
            vlmMemberDataForm->AddMember(m);
        }
        RaceStadiumPanel *p = form->StadiumPanel;
        // No reader open: only the heading row.
        form->show();
        QCOMPARE(p->StadiumGrid->rowCount(), 0);
        QCOMPARE(p->StadiumGrid->horizontalHeaderItem(2)->text(), QStringLiteral("Count"));
        QCOMPARE(p->StadiumTotalGrid->item(0, 0)->text(), QStringLiteral("Total"));

        // Readers 1 and 3 open: sources 1 and 2, two sections each and a total.
        vlmSettingsForm->Peripherals->LongRangeReaderOpen = {true, false, true};
        form->hide();
        form->show();
        QTableWidget *g = p->StadiumGrid;
        QCOMPARE(g->rowCount(), 6);
        QCOMPARE(g->item(0, 0)->text(), QStringLiteral("East - In"));
        QCOMPARE(g->item(0, 0)->foreground().color(), QColor(0, 128, 0));
        QCOMPARE(g->item(1, 1)->text(), QString()); // members without a club
        QCOMPARE(g->item(2, 1)->text(), QStringLiteral("Total"));
        QCOMPARE(g->item(3, 0)->text(), QStringLiteral("West - Out"));
        QCOMPARE(g->item(3, 0)->foreground().color(), QColor(255, 0, 0));
        QCOMPARE(g->rowSpan(0, 0), 3);
        QCOMPARE(g->rowSpan(3, 0), 3);
        // Column 0 is banded by source, the others by row.
        QCOMPARE(p->StadiumGridGetCellColor(1, 0), QColor(Qt::white));
        QCOMPARE(p->StadiumGridGetCellColor(4, 0), QColor(220, 230, 242));
        QCOMPARE(p->StadiumGridGetCellColor(6, 0), QColor(Qt::white));
        QCOMPARE(p->StadiumGridGetCellColor(1, 2), QColor(220, 230, 242));
        QCOMPARE(p->StadiumGridGetCellColor(2, 2), QColor(Qt::white));
        // Column widths follow each other.
        g->setColumnWidth(1, 300);
        QCOMPARE(p->StadiumTotalGrid->columnWidth(1), 300);
        p->StadiumTotalGrid->setColumnWidth(0, 120);
        QCOMPARE(g->columnWidth(0), 120);

        // Reads move the counts on the grid: two in at the east, one of them out at the west.
        form->Engine.CountStadiumTag("A1", 1);
        form->Engine.CountStadiumTag("A3", 1);
        form->Engine.CountStadiumTag("A1", 3);
        QCOMPARE(g->item(0, 2)->text(), QStringLiteral("2"));
        QCOMPARE(g->item(2, 2)->text(), QStringLiteral("2"));
        QCOMPARE(g->item(3, 2)->text(), QStringLiteral("1")); // shown without its sign
        QCOMPARE(p->StadiumTotalGrid->item(0, 2)->text(), QStringLiteral("1"));
        vlmSettingsForm->Peripherals->LongRangeReaderOpen = {false, false, false};
    }

    // ---- What a new time repaints and touches ----------------------------------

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
        if (QTest::currentTestFailed())
            return;
        TvlmRaceGridView *grid = form->Grids->RaceGridView();
        RaceUnitGrid *unitGrid = form->GatesPanel->UnitGrid;
        const QList<QWidget *> clocks{form->ControlBar->ClockFrame(RACE_CURRENT),
                                      form->ControlBar->ClockFrame(RACE_NEXT)};
        auto areaOfWidget = [this](QWidget *w) { return QRegion(QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size())); };

        PaintLog log;
        qApp->installEventFilter(&log);
        quint32 raceTime = 60000;
        for (int i = 0; i < 6; ++i) {
            const int lane = 1 + i % 4;
            // Whatever is still due from the last time is painted first.
            for (int pass = 0; pass < 3; ++pass) {
                QCoreApplication::sendPostedEvents();
                QCoreApplication::processEvents();
            }
            log.Painted.clear();
            const qsizetype before = form->Engine.TimeLists[0].size();
            raceTime += 1000;
            sim->trigger(8000 + lane, raceTime);
            QVERIFY2(waitFor([&] { return form->Engine.TimeLists[0].size() > before; }), "the time never arrived");
            QVERIFY2(waitFor([&] { return log.Painted.contains(grid->viewport()); }), "the grid never showed the time");

            QStringList who;
            const QRegion painted = log.PaintedIn(form.get(), clocks, &who);
            QRegion grids = areaOfWidget(grid);
            if (unitGrid->isVisible())
                grids += areaOfWidget(unitGrid);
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

    // A gate's time in a Pack race repaints its own new row of the race grid,
    // and nothing of the grid when that row is below the rows shown; the
    // scroll bars repaint only for a slider that moved, and end where a full
    // layout of the grid puts them.
    void aNewRowRepaintsOnlyItself_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<bool>("shown");
        QTest::newRow("row shown") << 2 << true;
        QTest::newRow("row below the shown rows") << 60 << false;
    }
    void aNewRowRepaintsOnlyItself()
    {
        QFETCH(int, records);
        QFETCH(bool, shown);
        showRunningRace(1, 4);
        if (QTest::currentTestFailed())
            return;
        putRecords(records);
        TvlmRaceGridView *grid = form->Grids->RaceGridView();
        grid->scrollToTop();
        QScrollBar *across = grid->horizontalScrollBar();
        QScrollBar *down = grid->verticalScrollBar();
        QVERIFY(waitFor([&] { return down->isVisible() == !shown; }));
        const qint64 rowArea = qint64(grid->viewport()->width()) * (grid->rowHeight(0) + 1);

        PaintLog log;
        qApp->installEventFilter(&log);
        quint32 raceTime = 600000;
        for (int i = 0; i < 3; ++i) {
            settlePaints();
            log.Painted.clear();
            const int maximumBefore = down->maximum();
            const qsizetype before = form->Engine.TimeLists[0].size();
            raceTime += 1000;
            sim->trigger(8001 + i, raceTime);
            QVERIFY2(waitFor([&] { return form->Engine.TimeLists[0].size() > before; }), "the time never arrived");
            // Rows coming in quicker than frames are followed once a frame.
            QVERIFY2(waitFor([&] { return !grid->FollowDue(); }), "the grid never followed its new row");
            if (shown) {
                QVERIFY2(waitFor([&] { return log.Painted.contains(grid->viewport()); }), "the new row never showed");
            } else {
                QVERIFY2(waitFor([&] { return down->maximum() > maximumBefore; }), "the scroll bar never followed");
            }
            settlePaints();
            const QRegion painted = log.Painted.value(grid->viewport());
            const QString what = QStringLiteral("time %1 repainted %2 px of the grid")
                                     .arg(i)
                                     .arg(areaOf(painted));
            if (shown) {
                const QRect row = grid->visualRect(grid->model()->index(grid->model()->rowCount() - 1, 3));
                QVERIFY2(painted.intersects(row), qPrintable(what));
                QVERIFY2(areaOf(painted) <= rowArea, qPrintable(what));
            } else {
                QVERIFY2(painted.isEmpty(), qPrintable(what));
            }
            QVERIFY2(!log.Painted.contains(across), "the horizontal scroll bar repainted");
        }
        qApp->removeEventFilter(&log);

        // The rows' scroll bar reaches what a full layout of the grid sets.
        const int maximum = down->maximum(), page = down->pageStep();
        grid->doItemsLayout();
        QCOMPARE(down->maximum(), maximum);
        QCOMPARE(down->pageStep(), page);
        QCOMPARE(grid->model()->rowCount(), records + 3);
    }

    // What the window shows of the race grid after times came in row by row,
    // and after scrolling to them, is what drawing the grid whole shows: no
    // row, band or scroll bar is left as it was.
    void aGridKeptUpRowByRowLooksDrawnWhole()
    {
        showRunningRace(1, 4);
        if (QTest::currentTestFailed())
            return;
        // Nearly as many rows as show: the new ones fill the grid, bring its
        // scroll bar and go on below the rows shown.
        TvlmRaceGridView *grid = form->Grids->RaceGridView();
        const int fit = grid->viewport()->height() / TvlmRaceGridView::DefaultRowHeight;
        putRecords(fit - 2);
        auto shown = [&] { return shownOnWindow(grid); };
        auto drawnWhole = [&] { return drawnWholeOf(grid); };
        // A scroll bar moved by new rows catches up a moment later, not
        // never: wait for it.
        auto compare = [&](const char *when) {
            QImage now;
            const bool same = waitFor([&] {
                settlePaints();
                now = shown();
                return !now.isNull() && now == drawnWhole();
            });
            QVERIFY2(!now.isNull(), "no picture of the window");
            QVERIFY2(same, when);
        };
        compare("the rebuilt grid");

        QVERIFY(!grid->verticalScrollBar()->isVisible());
        quint32 raceTime = 600000;
        for (int i = 0; i < 8; ++i) {
            const qsizetype before = form->Engine.TimeLists[0].size();
            raceTime += 1000;
            sim->trigger(8001 + i % 4, raceTime);
            QVERIFY2(waitFor([&] { return form->Engine.TimeLists[0].size() > before; }), "the time never arrived");
            compare(qPrintable(QStringLiteral("after time %1").arg(i)));
        }
        QVERIFY(grid->verticalScrollBar()->isVisible());
        grid->scrollToBottom();
        compare("scrolled to the last row");
        const qsizetype before = form->Engine.TimeLists[0].size();
        sim->trigger(8001, raceTime + 1000);
        QVERIFY2(waitFor([&] { return form->Engine.TimeLists[0].size() > before; }), "the time never arrived");
        // The grid keeps its new last row in sight.
        QVERIFY2(waitFor([&] {
                     const int last = grid->model()->rowCount() - 1;
                     return grid->viewport()->rect().contains(grid->visualRect(grid->model()->index(last, 3)));
                 }),
                 "the new row is out of sight");
        compare("a time while at the last row");
    }

    // Times coming in quicker than frames move the grid to its new last row
    // at most once a frame, not once a row, and it ends at the last row as
    // drawn whole. The bound counts frames in the time the times took to
    // come, so a slow machine only loosens it.
    void aBurstOfTimesIsFollowedOnceAFrame()
    {
        showRunningRace(1, 4);
        if (QTest::currentTestFailed())
            return;
        TvlmRaceGridView *grid = form->Grids->RaceGridView();
        putRecords(grid->viewport()->height() / TvlmRaceGridView::DefaultRowHeight + 5);
        QScrollBar *down = grid->verticalScrollBar();
        QVERIFY(waitFor([&] { return down->isVisible(); }));
        grid->scrollToBottom();
        settlePaints();
        int moves = 0;
        connect(down, &QScrollBar::valueChanged, grid, [&moves] { ++moves; });

        constexpr int Times = 40;
        QElapsedTimer burst;
        burst.start();
        quint32 raceTime = 600000;
        for (int i = 0; i < Times; ++i) {
            const qsizetype before = form->Engine.TimeLists[0].size();
            raceTime += 1000;
            sim->trigger(8001 + i % 4, raceTime);
            QVERIFY2(waitFor([&] { return form->Engine.TimeLists[0].size() > before; }), "the time never arrived");
        }
        const qint64 took = burst.elapsed();
        QVERIFY2(waitFor([&] { return !grid->FollowDue(); }), "the grid never followed its new rows");
        const qint64 frames = took / TvlmRaceGridView::FollowFrameMs + 2;
        QVERIFY2(moves <= frames,
                 qPrintable(QStringLiteral("%1 moves for %2 times in %3 ms").arg(moves).arg(Times).arg(took)));
        const int last = grid->model()->rowCount() - 1;
        QVERIFY(grid->viewport()->rect().contains(grid->visualRect(grid->model()->index(last, 3))));
        QVERIFY(waitFor([&] {
            settlePaints();
            const QImage now = shownOnWindow(grid);
            return !now.isNull() && now == drawnWholeOf(grid);
        }));
    }

    // The state machine's steps repaint no unit icon while no unit changed;
    // a unit's change repaints its own icon cell only, and what the window
    // shows is what drawing the grid whole shows, also after a paint that
    // covered only part of a changed cell.
    void unitIconsRepaintOnlyWhenTheyChange()
    {
        showRunningRace(0, 4);
        if (QTest::currentTestFailed())
            return;
        RaceUnitGrid *unitGrid = form->GatesPanel->UnitGrid;
        QVERIFY(unitGrid->isVisible());
        QWidget *heading = unitGrid->horizontalHeader()->viewport();
        QWidget *antenna = form->TitleBar->ButtonAntennaGPS;
        auto shown = [&] { return shownOnWindow(unitGrid); };
        auto drawnWhole = [&] { return drawnWholeOf(unitGrid); };
        auto step = [&] {
            form->Lifecycle->TimerStateMachineTimer();
            settlePaints();
        };
        step();
        step();

        PaintLog log;
        qApp->installEventFilter(&log);
        for (int i = 0; i < 4; ++i)
            step();
        QVERIFY2(!log.Painted.contains(unitGrid->viewport()), "an idle step repainted the unit icons");
        QVERIFY2(!log.Painted.contains(heading), "an idle step repainted the unit grid's heading");
        QVERIFY2(!log.Painted.contains(antenna), "an idle step redrew the antenna mark");

        int row = -1;
        for (int r = 1; r <= unitGrid->rowCount(); ++r)
            if (form->Units->UnitGridLaneNumber(r) == 2)
                row = r;
        QVERIFY(row > 0);
        s_unit_data *gate = LaneGateUnits[2];
        QVERIFY(gate);
        const QRect cell = unitGrid->visualRect(unitGrid->model()->index(RaceUnitGrid::WidgetRow(row), 1));
        const QImage before = shown();
        gate->gps_locked = gate->gps_locked == 1 ? 0 : 1;
        log.Painted.clear();
        step();
        const QRegion painted = log.Painted.value(unitGrid->viewport());
        QVERIFY2(painted.intersects(cell), "the changed unit's icon was not repainted");
        QVERIFY2(areaOf(painted - cell) == 0, qPrintable(QStringLiteral("%1 px beside the changed icon repainted")
                                                              .arg(areaOf(painted - cell))));
        QVERIFY(shown() != before);
        QVERIFY(shown() == drawnWhole());

        // A paint of half the cell shows a change there only; when the unit
        // is back as it was before the next step, that step still makes the
        // cell whole again.
        gate->gps_locked = gate->gps_locked == 1 ? 0 : 1;
        unitGrid->viewport()->update(cell.adjusted(0, 0, 0, -cell.height() / 2));
        settlePaints();
        QVERIFY(shown() != drawnWhole());
        gate->gps_locked = gate->gps_locked == 1 ? 0 : 1;
        step();
        QVERIFY(shown() == drawnWhole());

        // A picture taken of the grid (a screenshot, a print) between a
        // change and the next step leaves that step to show the change.
        gate->gps_locked = gate->gps_locked == 1 ? 0 : 1;
        const QImage picture = drawnWhole();
        step();
        QVERIFY(shown() == picture);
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
        form.reset();
        setLayout(type, 4);
        form = std::make_unique<TvlmDrovoraForm>();
        vlmDrovoraForm = form.get();
        form->show();
        for (int i = 0; i < records; ++i) {
            TriggerRef r = NewTimeRecord();
            r->id = QString::number(1000 + i);
            r->time = quint32(300000 + i * 10);
            r->lane = 1 + i % 4;
            r->row = quint32(i + 1);
            form->Engine.TimeLists[0] << r;
        }
        RaceGridModel *rows = form->RaceGrid();
        int perRow = 0, resets = 0;
        connect(rows, &QAbstractItemModel::rowsInserted, this, [&] { ++perRow; });
        connect(rows, &QAbstractItemModel::dataChanged, this, [&] { ++perRow; });
        connect(rows, &QAbstractItemModel::modelReset, this, [&] { ++resets; });
        form->RebuildRaceGrid();
        disconnect(rows, nullptr, this, nullptr);
        QCOMPARE(perRow, 0);
        QVERIFY(resets >= 1 && resets <= 2);
        // Every record is in the grid and shown, in arrival order.
        TvlmRaceGridView *view = form->Grids->RaceGridView();
        if (type == 1) {
            QCOMPARE(rows->rowCount(), records);
            QCOMPARE(view->model()->rowCount(), records);
            QCOMPARE(form->GatesPanel->UnitGrid->rowCount(), 0); // hidden beside a pack race
            for (int row : {0, records / 2, records - 1})
                QCOMPARE(rows->object(row, RaceGridModel::ColRecord), form->Engine.TimeLists[0][row]);
        } else {
            QCOMPARE(rows->rowCount(), 4);
            for (int row = 0; row < 4; ++row)
                QCOMPARE(rows->object(row, RaceGridModel::ColFirstTime), form->Engine.TimeLists[0][row]);
        }
    }

    // A pack race's rows are records, not lanes: the unit grid beside them is
    // hidden and keeps no rows, so a new record costs it nothing however long
    // the race (a box per record row made and freed tens of thousands of
    // cells). A race with lanes shows it again, level with the race grid.
    void hiddenUnitGridKeepsNoRows_data()
    {
        QTest::addColumn<int>("records");
        QTest::newRow("50 rows") << 50;
        QTest::newRow("2000 rows") << 2000;
    }
    void hiddenUnitGridKeepsNoRows()
    {
        QFETCH(int, records);
        form.reset();
        setLayout(1, 4);
        form = std::make_unique<TvlmDrovoraForm>();
        vlmDrovoraForm = form.get();
        form->resize(1400, 900);
        form->show();
        s_race_data &race = form->Engine.RaceSlots[RACE_CURRENT];
        race.racing = true;
        race.state = RACE_STATE_IN_PROGRESS;
        race.start_time = qint32(TvlmSharedRaceForm::GetMSecClock() - 3600000u);
        form->UpdateRaceStatus();
        for (int i = 0; i < records; ++i) {
            TriggerRef r = NewTimeRecord();
            r->id = QString::number(1000 + i);
            r->time = quint32(300000 + i * 10);
            r->row = quint32(i + 1);
            form->Engine.TimeLists[0] << r;
        }
        form->RebuildRaceGrid();
        RaceUnitGrid *unitGrid = form->GatesPanel->UnitGrid;
        TvlmRaceGridView *raceGrid = form->GridRegion->RaceGrid;
        QVERIFY(unitGrid->isHidden());
        QCOMPARE(raceGrid->model()->rowCount(), records);
        QCOMPARE(unitGrid->rowCount(), 0);

        RowTouches touches;
        touches.Watch(unitGrid);
        form->ControlBar->EditID->setText(QStringLiteral("1500"));
        form->SubmitTypedID();
        QCOMPARE(form->Engine.TimeLists[0].size(), records + 1);
        QCOMPARE(raceGrid->model()->rowCount(), records + 1);
        QCOMPARE(unitGrid->rowCount(), 0);
        QCOMPARE(touches.Resets, 0);
        QVERIFY(touches.Rows.isEmpty());

        // Lanes: shown, a row per race grid row, boxes from the start lane.
        race.racing = false;
        race.state = RACE_STATE_SETUP;
        form->Engine.TimeLists[0].clear();
        setLayout(0, 4);
        TRegForm->SetNGNumberOfLanes(4);
        form->RebuildRaceGrid();
        form->Units->LayoutUnitPanels();
        form->Units->FillUnitGrid(true);
        QVERIFY(!unitGrid->isHidden());
        QVERIFY(raceGrid->model()->rowCount() >= 4);
        QCOMPARE(unitGrid->rowCount(), raceGrid->model()->rowCount());
        QVERIFY(unitGrid->HasBox(1));
    }
};

VELMORA_TEST_MAIN(TestRaceScreenUnits)
#include "tst_racescreenunits.moc"

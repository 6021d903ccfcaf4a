#include "TestSupport.h"

#include "RadioTestBench.h"

#include "core/vlmProgress.h"
#include "platform/PlatformClock.h"
#include "radio/RadioMessageCodes.h"
#include "radio/UnitDataSyncTest.h"
#include "radio/UnitRequests.h"
#include "radio/vlmSharedRace.h"

#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTimer>

using namespace RadioTestBench;

namespace {

// How the simulated units answer what the procedures send them.
struct UnitBehaviour
{
    QSet<qint32> silent;       // never answer
    QSet<qint32> keepSleeping; // report themselves asleep after every round
    int cancelAfterShutdowns = -1;
    // The clock moves this far with each shutdown message sent.
    qint64 msPerShutdown = 0;
    // At this shutdown message a second switch-off is asked for, with this limit.
    int secondCallAt = -1;
    int secondCallLimitMs = 0;
    int shutdownsSent = 0;
};
UnitBehaviour g_units;
QList<QPair<quint8, qint32>> g_log; // (code, destination) in send order

void answer(qint32 sender, quint8 code)
{
    const QByteArray data = rf(sender, code);
    static const std::array<uint8_t, 8> addr64{};
    vlmSharedRaceForm->ProcessRadioMessage(nullptr, bytes(data), int(data.size()), 0, addr64.data());
}

bool unitSink(xbee_port *link, int n)
{
    const int before = int(sent().size());
    if (!captureSink(link, n))
        return false;
    if (sent().size() == before)
        return true;
    const xbee_message m = sent().back().msg;
    g_log.append({m.type, m.destination});
    const qint32 unit = m.destination;
    if (m.type == MSG_SHUTDOWN && g_units.cancelAfterShutdowns > 0 && --g_units.cancelAfterShutdowns == 0)
        vlmProgressForm->Cancelled = true;
    if (m.type == MSG_SHUTDOWN) {
        PlatformClock::advance(g_units.msPerShutdown);
        // A second switch-off asked for meanwhile: one of its own would send
        // its own rounds from here.
        if (++g_units.shutdownsSent == g_units.secondCallAt)
            TurnOffUnits(g_units.secondCallLimitMs);
    }
    if (g_units.silent.contains(unit))
        return true;
    switch (m.type) {
    case MSG_RACE_STOP:
        QTimer::singleShot(0, [unit] { answer(unit, MSG_RACE_STOP); });
        break;
    case MSG_RACE_START:
        // Back in the race; a gate with a neighbour then reports itself synced.
        QTimer::singleShot(0, [unit] {
            answer(unit, MSG_RACE_START);
            answer(unit, MSG_RACE_SYNCED);
        });
        break;
    case MSG_SHUTDOWN:
        if (g_units.keepSleeping.contains(unit))
            break;
        answer(unit, MSG_SHUTDOWN);
        break;
    default:
        break;
    }
    return true;
}

QList<qint32> sentTo(quint8 code)
{
    QList<qint32> out;
    for (const auto &p : g_log)
        if (p.first == code)
            out << p.second;
    return out;
}

} // namespace

class TestUnitSync : public QObject
{
    Q_OBJECT

    std::array<s_unit_data *, 20> gates{};
    bool running = false;
    // The once-a-second unit countdowns, run fast so that repeats come at once.
    QTimer unitTimer;

    // Gates at indexes first..last, serial 100 + index, clock synced and in use.
    void putGates(int first, int last)
    {
        gates.fill(nullptr);
        for (int i = first; i <= last; ++i) {
            s_unit_data &u = putUnit(i, UNIT_TYPE_GATE, 100 + i, quint8(i));
            u.flags |= UNIT_FLAG_CLOCK_SYNCED | UNIT_FLAG_IN_RACE;
            u.version = 120;
            gates[size_t(i)] = &u;
        }
    }

  private slots:
    void initTestCase()
    {
        new TvlmSharedRaceForm;
        vlmProgressForm = new TvlmProgressForm;
        UnitDataSyncTestForm = new TUnitDataSyncTestForm;
        unitTimer.setInterval(2);
        connect(&unitTimer, &QTimer::timeout, vlmSharedRaceForm, &TvlmSharedRaceForm::TimerUnitTimer);
        unitTimer.start();
    }

    void init()
    {
        reset();
        xbee_frame_sink = &unitSink;
        g_units = UnitBehaviour();
        g_log.clear();
        running = false;
        UnitSyncAllowed = true;
        UnitDataSyncTestForm->Memo->clear();
        UnitDataSyncTestForm->Grid->setRowCount(0);
    }

    void syncRestartsGatesInNeighbourOrder_data()
    {
        QTest::addColumn<bool>("reverse");
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<qint32>>("stops");
        QTest::addColumn<QList<qint32>>("restarts");
        QTest::addColumn<QList<qint32>>("endGates");

        const QList<qint32> up{100, 101, 102, 103, 104, 105, 106, 107, 108};
        QList<qint32> down = up;
        std::reverse(down.begin(), down.end());
        QTest::newRow("8 lanes from lane 1") << false << 0 << 1 << 8 << up << up << QList<qint32>{100};
        QTest::newRow("reverse gate order") << true << 0 << 1 << 8 << down << down << QList<qint32>{108};
        // Split sprints: start 1, count 4 also covers gates 0 to 8, and every
        // even gate begins a chain of its own.
        QTest::newRow("split sprints") << false << 4 << 1 << 4 << up << up << QList<qint32>{100, 102, 104, 106, 108};
        QTest::newRow("from lane 3, two lanes") << false << 0 << 3 << 2 << QList<qint32>{102, 103, 104}
                                                << QList<qint32>{102, 103, 104} << QList<qint32>{102};
    }

    void syncRestartsGatesInNeighbourOrder()
    {
        QFETCH(bool, reverse);
        QFETCH(int, layout);
        QFETCH(int, start);
        QFETCH(int, count);
        QFETCH(QList<qint32>, stops);
        QFETCH(QList<qint32>, restarts);
        QFETCH(QList<qint32>, endGates);
        const qint32 endGate = endGates.first();
        TRegForm->ReverseGateOrder = reverse;
        TRegForm->RFIDLayout = layout;
        putGates(0, 9);

        SyncUnitClocks(gates, count, start, running);

        QVERIFY(!running);
        QCOMPARE(sentTo(MSG_RACE_STOP), stops);
        QCOMPARE(sentTo(MSG_RACE_START), restarts);
        // Each gate is claimed again at the end, from the first index up.
        QList<qint32> ascending = restarts;
        std::sort(ascending.begin(), ascending.end());
        QCOMPARE(sentTo(MSG_YOU_ARE_MINE), ascending);
        for (qint32 serial : restarts) {
            const s_unit_data &g = UnitTable[size_t(serial - 100)];
            QVERIFY2((g.flags & UNIT_FLAG_RACE_SYNCED) && (g.flags & UNIT_FLAG_SYNC_RECEIVED),
                     qPrintable(QString::number(serial)));
            QCOMPARE(g.sleep_state, quint8(2));
            QCOMPARE(bool(g.flags & UNIT_FLAG_END_GATE), endGates.contains(serial));
        }
        // Gate 9 lies outside the lanes and is left alone.
        QVERIFY(!restarts.contains(109) && (UnitTable[9].flags & UNIT_FLAG_IN_RACE));
        QCOMPARE(UnitDataSyncTestForm->Memo->toPlainText(),
                 QStringLiteral("Starting new sync process\nStopping units\nRestarting units\nFinishing\nFinished"));
        // The step grid: one row per step, the first gate sends but has no one to listen to.
        const int firstStep = layout == 4 ? 2 * (start - 1) : start - 1;
        QCOMPARE(UnitDataSyncTestForm->Grid->item(firstStep, 1)->text(), QString::number(endGate - 100));
        QCOMPARE(UnitDataSyncTestForm->Grid->item(firstStep, 2)->text(), QStringLiteral("v"));
        QCOMPARE(UnitDataSyncTestForm->Grid->item(firstStep, 3)->text(), QStringLiteral("x"));
        QCOMPARE(UnitDataSyncTestForm->Grid->item(firstStep + 1, 3)->text(), QStringLiteral("v"));
    }

    void disabledGateIsSyncedAtOnce()
    {
        putGates(0, 2);
        UnitTable[0].state = UNIT_STATE_DISABLED;
        SyncUnitClocks(gates, 2, 1, running);
        // Gate 0 needs no restart and has no neighbour that needs one: it is
        // synced at once, and gate 1, with no one to listen to, becomes the end.
        QCOMPARE(sentTo(MSG_RACE_START), (QList<qint32>{101, 102}));
        QVERIFY(UnitTable[0].flags & UNIT_FLAG_RACE_SYNCED);
        QVERIFY(UnitTable[1].flags & UNIT_FLAG_END_GATE);
        QVERIFY(!(UnitTable[2].flags & UNIT_FLAG_END_GATE));
        QCOMPARE(UnitDataSyncTestForm->Grid->item(0, 2)->text(), QStringLiteral("x"));
        QCOMPARE(UnitDataSyncTestForm->Grid->item(0, 4)->text(), QStringLiteral("x"));
        QCOMPARE(UnitDataSyncTestForm->Grid->item(1, 3)->text(), QStringLiteral("x"));
    }

    void secondStartOnlyLogs()
    {
        putGates(0, 2);
        running = true;
        SyncUnitClocks(gates, 2, 1, running);
        QVERIFY(running);
        QVERIFY(g_log.isEmpty());
        QCOMPARE(UnitDataSyncTestForm->Memo->toPlainText(),
                 QStringLiteral("Starting new sync process\nAlready running"));
    }

    void closingAbortsAWaitingSync_data()
    {
        QTest::addColumn<bool>("clearRunning");
        QTest::newRow("screen clears the sync state") << true;
        QTest::newRow("program closing") << false;
    }

    void closingAbortsAWaitingSync()
    {
        QFETCH(bool, clearRunning);
        putGates(0, 2);
        g_units.silent = {101};
        QTimer::singleShot(20, [&] {
            if (clearRunning)
                running = false;
            else
                UnitSyncAllowed = false;
        });
        SyncUnitClocks(gates, 2, 1, running);
        QCOMPARE(running, !clearRunning);
        QVERIFY(!UnitDataSyncTestForm->Memo->toPlainText().contains("Finished"));
        // The silent gate is still in the race.
        QVERIFY(UnitTable[1].flags & UNIT_FLAG_IN_RACE);
    }

    void turnOffWithNoUnitOnDoesNothing()
    {
        putUnit(0, UNIT_TYPE_GATE, 7).state = UNIT_STATE_NOT_CONNECTED;
        putUnit(1, UNIT_TYPE_GATE, UNIT_SERIAL_NONE);
        putUnit(2, UNIT_TYPE_GATE, 9).flags = 0;
        QVERIFY(!TurnOffUnits());
        QVERIFY(g_log.isEmpty());
        QVERIFY(!vlmProgressForm->isVisible());
    }

    void turnOffSwitchesEveryUnitOff()
    {
        putUnit(0, UNIT_TYPE_GATE, 7);
        putUnit(3, UNIT_TYPE_START_DEVICE, 8);
        putUnit(5, UNIT_TYPE_TRIGGER, 9).state = UNIT_STATE_LOST;
        // Off before, but remembered: not on, so not sent to.
        s_unit_data &remembered = putUnit(6, UNIT_TYPE_CLOCK, 10, 0, UNIT_FLAG_REMEMBERED);
        remembered.state = UNIT_STATE_CONNECTED;
        QVERIFY(TurnOffUnits());
        QCOMPARE(sentTo(MSG_SHUTDOWN), (QList<qint32>{7, 8, 10}));
        QCOMPARE(UnitTable[0].state, quint8(UNIT_STATE_NOT_CONNECTED));
        QCOMPARE(UnitTable[5].state, quint8(UNIT_STATE_LOST));
        QVERIFY(!vlmProgressForm->isVisible());
    }

    void turnOffIsBounded_data()
    {
        QTest::addColumn<bool>("sleeper");
        QTest::addColumn<int>("cancelAfter");
        QTest::addColumn<int>("shutdownsToSilent");
        // 52 counted rounds.
        QTest::newRow("unit never answers") << false << -1 << 52;
        // Rounds that skip a sleeping unit are not counted; the overall bound
        // still ends the switch-off (75 rounds, about 15 s).
        QTest::newRow("another unit keeps sleeping") << true << -1 << 75;
        QTest::newRow("cancelled") << true << 3 << 3;
    }

    void turnOffIsBounded()
    {
        QFETCH(bool, sleeper);
        QFETCH(int, cancelAfter);
        QFETCH(int, shutdownsToSilent);
        putUnit(0, UNIT_TYPE_GATE, 7);
        g_units.silent = {7};
        if (sleeper) {
            s_unit_data &s = putUnit(1, UNIT_TYPE_GATE, 8);
            s.version = 118;
            s.flags |= UNIT_FLAG_SLEEPING;
        }
        g_units.cancelAfterShutdowns = cancelAfter;
        QVERIFY(!TurnOffUnits());
        QCOMPARE(sentTo(MSG_SHUTDOWN).count(7), shutdownsToSilent);
        // A sleeping gate of version 118 is never woken by the message.
        QCOMPARE(sentTo(MSG_SHUTDOWN).count(8), 0);
    }

    // The switch-off never takes longer than its window says (15 s), however
    // slowly its rounds go; a close request from the system while it runs
    // starts no second one and cuts the running one to the request's limit.
    void turnOffKeepsToItsLimit_data()
    {
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<int>("msPerShutdown");
        QTest::addColumn<int>("secondCallAt");
        QTest::addColumn<int>("secondLimitMs");
        QTest::addColumn<int>("shutdowns");
        QTest::newRow("slow rounds, the window's 15 s") << TurnOffUnitsLimitMs << 1000 << -1 << 0 << 15;
        QTest::newRow("a shorter limit") << 2500 << 500 << -1 << 0 << 5;
        QTest::newRow("the system's request meanwhile") << TurnOffUnitsLimitMs << 100 << 3 << 1000 << 13;
        QTest::newRow("a longer limit meanwhile changes nothing") << 2000 << 100 << 3 << 15000 << 20;
    }

    void turnOffKeepsToItsLimit()
    {
        QFETCH(int, limitMs);
        QFETCH(int, msPerShutdown);
        QFETCH(int, secondCallAt);
        QFETCH(int, secondLimitMs);
        QFETCH(int, shutdowns);
        PlatformClock::setNow(QDateTime(QDate(2026, 5, 2), QTime(10, 0)));
        const auto back = qScopeGuard([] { PlatformClock::useSystem(); });
        putUnit(0, UNIT_TYPE_GATE, 7);
        g_units.silent = {7};
        g_units.msPerShutdown = msPerShutdown;
        g_units.secondCallAt = secondCallAt;
        g_units.secondCallLimitMs = secondLimitMs;
        QVERIFY(!TurnOffUnits(limitMs));
        QCOMPARE(sentTo(MSG_SHUTDOWN).count(7), shutdowns);
        QVERIFY(!vlmProgressForm->isVisible());
    }

    void oldSleepingGateIsStillSentShutdown()
    {
        s_unit_data &s = putUnit(0, UNIT_TYPE_GATE, 8);
        s.version = 117;
        s.flags |= UNIT_FLAG_SLEEPING;
        QVERIFY(TurnOffUnits());
        QCOMPARE(sentTo(MSG_SHUTDOWN), QList<qint32>{8});
    }
};

VELMORA_TEST_MAIN(TestUnitSync)
#include "tst_unitsync.moc"

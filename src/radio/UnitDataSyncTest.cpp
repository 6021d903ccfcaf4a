/*
 * Runs two long procedures against the radio units while the event loop keeps turning, and shows
 * the first one's progress in a small window. SyncUnitClocks sends race messages and waits in
 * pumpMessages; the flags it polls change in handlers that run during those waits, so gates and
 * the running mark are read afresh after each one. TurnOffUnits waits through WaitMSec in the same
 * way, with a static deadline that a nested call can only bring forward. Without the window, log
 * lines are dropped.
 */
#include "radio/UnitDataSyncTest.h"

#include "core/Registry.h"
#include "core/vlmProgress.h"
#include "platform/PlatformClock.h"
#include "radio/RadioMessageCodes.h"
#include "radio/RadioScreenLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitRequests.h"
#include "radio/Unitdata.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

TUnitDataSyncTestForm *UnitDataSyncTestForm = nullptr;
bool UnitSyncAllowed = true;

namespace {

constexpr int kRestartMarks = 20;
// Rounds of the switch-off, counted or not, after which it gives up: about
// 15 s, so that a unit that keeps reporting itself asleep cannot hold the
// program open.
constexpr int kTurnOffAllRounds = 75;

void log(const QString &text)
{
    if (UnitDataSyncTestForm)
        UnitDataSyncTestForm->AddLog(text);
}

// Lets pending window messages run, waiting briefly for one when there are
// none, so that answers and timers are handled while the procedure waits.
void pumpMessages()
{
    // The 1 ms timer guarantees an event to wake up for. Without it WaitForMoreEvents could block
    // for as long as nothing else happens, and an abort would go unnoticed.
    QTimer ticker;
    ticker.setSingleShot(true);
    ticker.start(1);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

bool mustAbort(const bool &running)
{
    return !UnitSyncAllowed || !running;
}

s_unit_data *gateAt(std::array<s_unit_data *, 20> &gates, int i)
{
    return i >= 0 && i < int(gates.size()) ? gates[size_t(i)] : nullptr;
}

QColor cellColour(const QString &text)
{
    if (text == QLatin1String("x"))
        return Qt::red;
    if (text == QLatin1String("v"))
        return QColor(0, 255, 0);
    return QColor(192, 192, 192);
}

// Decides only whether a switch-off starts. It counts a lost unit, which the rounds in
// TurnOffUnits skip, and leaves out one that is merely remembered, which the rounds do address.
bool unitOn(const s_unit_data &u)
{
    return u.serial != UNIT_SERIAL_NONE && u.state != UNIT_STATE_NOT_CONNECTED && (u.flags & UNIT_FLAG_IN_USE);
}

} // namespace

TUnitDataSyncTestForm::TUnitDataSyncTestForm(QWidget *owner) : QWidget(owner, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("Unit Sync"));
    auto *layout = new QVBoxLayout(this);
    Grid = new QTableWidget(1, 5, this);
    Grid->setHorizontalHeaderLabels({QStringLiteral("Lane"), QStringLiteral("Unit"), QStringLiteral("Tx"),
                                     QStringLiteral("Rx"), QStringLiteral("En")});
    Grid->verticalHeader()->hide();
    Grid->setRowCount(0);
    const int widths[] = {100, 75, 75, 75};
    for (int c = 0; c < 4; ++c)
        Grid->setColumnWidth(c, widths[c]);
    // No cell can be selected.
    Grid->setSelectionMode(QAbstractItemView::NoSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setFocusPolicy(Qt::NoFocus);
    Memo = new QPlainTextEdit(this);
    Memo->setReadOnly(true);
    Memo->installEventFilter(this);
    layout->addWidget(Grid, 1);
    layout->addWidget(Memo, 1);
    resize(420, 480);
}

TUnitDataSyncTestForm::~TUnitDataSyncTestForm()
{
    if (UnitDataSyncTestForm == this)
        UnitDataSyncTestForm = nullptr;
}

void TUnitDataSyncTestForm::AddLog(const QString &text)
{
    Memo->appendPlainText(text);
}

void TUnitDataSyncTestForm::ShowStep(int step, int gate, bool tx, bool rx, bool en)
{
    if (step < 0)
        return;
    // Row 0 of the window's grid is its header; data row r shows r - 1.
    if (Grid->rowCount() < step + 1)
        Grid->setRowCount(step + 1);
    auto put = [this](int row, int column, const QString &text) {
        auto *item = Grid->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            Grid->setItem(row, column, item);
        }
        item->setText(text);
        if (column >= 1)
            item->setBackground(cellColour(text));
    };
    // A step beyond the current end also adds the rows before it, so all are numbered: a first
    // step of 2 leaves rows 0 and 1 with nothing but their numbers.
    for (int r = 0; r < Grid->rowCount(); ++r)
        put(r, 0, QString::number(r));
    const auto mark = [](bool b) { return b ? QStringLiteral("v") : QStringLiteral("x"); };
    put(step, 1, QString::number(gate));
    put(step, 2, mark(tx));
    put(step, 3, mark(rx));
    put(step, 4, mark(en));
}

void TUnitDataSyncTestForm::MemoEnter()
{
    Memo->clear();
    Memo->clearFocus();
    setFocus();
}

bool TUnitDataSyncTestForm::eventFilter(QObject *watched, QEvent *event)
{
    // Deferred to the event loop because MemoEnter moves the focus away again, which should not
    // happen while this focus event is still being delivered.
    if (watched == Memo && event->type() == QEvent::FocusIn)
        QTimer::singleShot(0, this, &TUnitDataSyncTestForm::MemoEnter);
    return QWidget::eventFilter(watched, event);
}

void SyncUnitClocks(std::array<s_unit_data *, 20> &gates, int count, int start, bool &running)
{
    log(QStringLiteral("Starting new sync process"));
    // The waits below let other window messages run, so a second start can arrive while the first
    // is still inside its loops.
    if (running) {
        log(QStringLiteral("Already running"));
        return;
    }
    running = true;
    const bool split = TRegForm && TRegForm->RFIDLayout == 4;
    const bool reverse = TRegForm && TRegForm->ReverseGateOrder;
    const bool longRange = TRegForm && TRegForm->LongRange;
    // Both ends are included: count 4 from start 1 covers gates 0 to 4, one more than count. In
    // the split layout the ends double, giving 0 to 8.
    int first = start - 1;
    int last = first + count;
    if (split) {
        first *= 2;
        last *= 2;
    }
    // The table holds 20 gates; indexes outside it have no gate.
    first = qBound(0, first, kRestartMarks - 1);
    last = qBound(-1, last, kRestartMarks - 1);

    std::array<bool, kRestartMarks> restart{};
    for (int i = first; i <= last; ++i) {
        s_unit_data *g = gateAt(gates, i);
        if (!g)
            continue;
        g->flags |= UNIT_FLAG_IN_RACE;
        g->race_countdown = 0;
        g->settle_countdown = qint16(count + 5);
        g->sleep_state = 0;
        if (g->state != UNIT_STATE_DISABLED)
            restart[size_t(i)] = true;
    }

    log(QStringLiteral("Stopping units"));
    // Each pass stops at the first gate still in the race, so the gates leave one after another,
    // from the far end when the order is reversed. Nothing in this loop clears the in-race flag;
    // that has to happen during pumpMessages, or the loop runs until it is aborted.
    for (;;) {
        if (mustAbort(running))
            return;
        bool stopping = false;
        for (int k = 0; k <= last - first && !stopping; ++k) {
            const int i = reverse ? last - k : first + k;
            s_unit_data *g = gateAt(gates, i);
            if (!g || g->state >= 9)
                continue;
            if (longRange)
                g->flags &= ~UNIT_FLAG_SHORT_RANGE;
            else
                g->flags |= UNIT_FLAG_SHORT_RANGE;
            if ((g->flags & UNIT_FLAG_IN_USE) && (g->flags & UNIT_FLAG_IN_RACE)) {
                if (mustAbort(running))
                    return;
                // The stop message waits for a synced clock and is repeated whenever
                // race_countdown is back at 0. Setting it to 1 first spaces the attempts even when
                // SendExitRace returns early for a unit that is not awake.
                if ((g->flags & UNIT_FLAG_CLOCK_SYNCED) && g->race_countdown == 0) {
                    g->race_countdown = 1;
                    SendExitRace(g);
                }
                stopping = true;
            }
        }
        if (!stopping)
            break;
        pumpMessages();
    }

    log(QStringLiteral("Restarting units"));
    if (count >= 1) {
        for (int s = first; s <= last; ++s) {
            // Step s handles gate g, and n is the neighbour handled one step earlier. With first 0
            // and last 4, step 1 is gate 1 after gate 0, or in reverse order gate 3 after gate 4.
            int g = s;
            int n = -1;
            if (!reverse) {
                if (g > first)
                    n = g - 1;
            } else {
                g = last - s + first;
                if (g < last)
                    n = g + 1;
            }
            // In the split layout the gates form pairs such as 0 and 1. The one that comes first
            // in the running order listens to nobody, so each pair is a chain of its own.
            if (split && ((!reverse && g % 2 == 0) || (reverse && g % 2 == 1)))
                n = -1;
            s_unit_data *gate = gateAt(gates, g);
            if (!gate || !(gate->flags & UNIT_FLAG_IN_USE) || gate->serial == UNIT_SERIAL_NONE)
                continue;
            const bool tx = restart[size_t(g)];
            const bool rx = n >= 0 && gateAt(gates, n) && restart[size_t(n)];
            if (UnitDataSyncTestForm)
                UnitDataSyncTestForm->ShowStep(s, g, tx, rx, restart[size_t(g)]);
            if (!tx && !rx) {
                gate->flags |= UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_SYNC_RECEIVED;
                continue;
            }
            // Must be settled before SendEnterRace, whose payload is built from these flags.
            if (rx)
                gate->flags &= ~UNIT_FLAG_END_GATE;
            else
                gate->flags |= UNIT_FLAG_END_GATE;
            // Until the gate is back in the race; a gate that leaves the
            // table is not waited for.
            for (;;) {
                gate = gateAt(gates, g);
                if (!gate || (gate->flags & (UNIT_FLAG_IN_RACE | UNIT_FLAG_SYNC_RECEIVED)))
                    break;
                if (mustAbort(running))
                    return;
                if (gate->race_countdown == 0) {
                    gate->race_countdown = 1;
                    SendEnterRace(gate);
                }
                pumpMessages();
            }
            if (!gate)
                continue;
            if (!rx) {
                gate->flags |= UNIT_FLAG_RACE_SYNCED | UNIT_FLAG_SYNC_RECEIVED;
                continue;
            }
            // Until it reports itself synced to its neighbour.
            for (;;) {
                gate = gateAt(gates, g);
                if (!gate || (gate->flags & UNIT_FLAG_RACE_SYNCED))
                    break;
                if (mustAbort(running))
                    return;
                pumpMessages();
            }
        }
    }

    log(QStringLiteral("Finishing"));
    for (int i = first; i <= last; ++i) {
        if (s_unit_data *g = gateAt(gates, i)) {
            // State 2 lets SendSleepRequest consider the gate again; the 0 set at the start kept
            // it from being sent to sleep.
            g->sleep_state = 2;
            SendYouAreMine(&xbee24_wanted, g);
        }
    }
    log(QStringLiteral("Finished"));
    running = false;
}

bool TurnOffUnits(int limitMs)
{
    // The end of the switch-off under way, on the monotonic clock; 0: none runs.
    static qint64 runningUntil = 0;
    const qint64 until = PlatformClock::tickMs() + std::max(0, limitMs);
    if (runningUntil != 0) {
        // A run due to end at tick 15000 that meets a call at tick 2000 with a limit of 3000 now
        // ends at 5000. A later end changes nothing.
        runningUntil = std::min(runningUntil, until);
        return false;
    }
    bool anyOn = false;
    for (const s_unit_data &u : UnitTable)
        anyOn = anyOn || unitOn(u);
    if (!anyOn)
        return false;
    if (TSerial && !TSerial->IsPortOpen()) {
        // The hub is gone: no message can reach a unit.
        if (RadioLinks.LogText)
            RadioLinks.LogText(QStringLiteral("Turning off units skipped: the hub is not connected"));
        return false;
    }
    runningUntil = until;
    // Resets the mark on every way out; left set, it would make each later call return false at
    // once.
    const auto done = qScopeGuard([] { runningUntil = 0; });
    if (TSerial)
        TSerial->ClearQueue();
    // Offered with Cancel, so that the program can always be closed.
    if (vlmProgressForm) {
        vlmProgressForm->ShowProgressWindow(QStringLiteral("Turning off units..."),
                                            QStringLiteral("This may take up to 15 seconds"), true);
    }
    int rounds = 0;
    int allRounds = 0;
    bool allOff = true;
    for (;;) {
        // Holds until this pass meets a unit still on, so the result describes the latest pass. If
        // only lost units remain, the first pass ends the loop with true.
        allOff = true;
        bool asleep = false;
        for (s_unit_data &u : UnitTable) {
            if (u.serial == UNIT_SERIAL_NONE || u.state == UNIT_STATE_NOT_CONNECTED || u.state == UNIT_STATE_LOST ||
                !(u.flags & (UNIT_FLAG_IN_USE | UNIT_FLAG_REMEMBERED)))
                continue;
            allOff = false;
            // A sleeping unit gets no message but still counts as on, so the rounds continue for
            // it. Sleeping gates below version 118 are sent the message all the same.
            if ((u.flags & UNIT_FLAG_SLEEPING) && (!IsGateType(u.type) || u.version >= 118)) {
                asleep = true;
                continue;
            }
            xbee_send_empty_message(&xbee_send_port, u.serial, u.MY_address, u.address64.data(), MSG_SHUTDOWN, 0);
        }
        if (!allOff) {
            if (PlatformClock::tickMs() >= runningUntil)
                break;
            // Waits 200 ms or what is left of the deadline. A nested call may shorten the deadline
            // meanwhile, hence the second look at the clock below.
            WaitMSec(int(std::min<qint64>(200, runningUntil - PlatformClock::tickMs())));
            ++allRounds;
            if (!asleep) {
                // Rounds without a sleeping unit have a lower limit: 51 of them pass and the 52nd
                // ends the loop, after about 10 s of waits. A round with a sleeping unit counts in
                // allRounds alone.
                if (rounds > 50)
                    break;
                ++rounds;
            }
            if (allRounds >= kTurnOffAllRounds || PlatformClock::tickMs() >= runningUntil)
                break;
        }
        // A hub that went away meanwhile takes no more messages.
        if ((vlmProgressForm && vlmProgressForm->Cancelled) || allOff || (TSerial && !TSerial->IsPortOpen()))
            break;
    }
    if (vlmProgressForm)
        vlmProgressForm->HideProgress();
    return allOff;
}

#include "HubSimulator.h"
#include "PtyPair.h"
#include "RawPty.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/SystemTimer.h"
#include "platform/PlatformClock.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScopeGuard>
#include <QLoggingCategory>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <poll.h>
#include <unistd.h>

using hubsim::HubSimulator;

namespace {

// Setting commands as "XX=hex", consecutive repeats folded: a write that was
// not yet acknowledged may be sent again.
QStringList settingWrites(const QList<HubSimulator::AtCommand> &commands)
{
    QStringList out;
    for (const HubSimulator::AtCommand &c : commands) {
        if (c.command == "DD" || c.command == "HV")
            continue;
        const QString s =
            QString::fromLatin1(c.command) + QLatin1Char('=') + QString::fromLatin1(c.parameter.toHex().toUpper());
        if (out.isEmpty() || out.back() != s)
            out << s;
    }
    return out;
}

QList<QByteArray> g_received;
bool g_decline = false;
bool recordMessage(xbee_port *, const uint8_t *rf, int rfLength, uint16_t, const uint8_t *)
{
    if (g_decline)
        return false;
    g_received.append(QByteArray(reinterpret_cast<const char *>(rf), rfLength));
    return true;
}

// Processes events until `done` or the deadline.
template <typename F> bool waitFor(F done, int timeoutMs = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

class TestSerialChannel : public QObject
{
    Q_OBJECT
  private:
    std::unique_ptr<TTSerial> m_channel;
    QList<std::shared_ptr<HubSimulator>> m_sims;

    // Simulators become ports 201, 202, ... in the order given.
    void usePorts(const QList<std::shared_ptr<HubSimulator>> &sims)
    {
        m_sims = sims;
        QStringList paths;
        for (const auto &s : sims)
            paths << s->devicePath();
        qputenv("VELMORA_SERIAL_PORTS", paths.join(QLatin1Char(':')).toLocal8Bit());
    }

    TTSerial *channel()
    {
        if (!m_channel) {
            m_channel = std::make_unique<TTSerial>();
            InstallHubChannel(m_channel.get());
        }
        return m_channel.get();
    }

    // Waits until the module's answer to the set-up's last command is in, so
    // that no answer lands in the middle of bytes a test injects.
    void settle(HubSimulator &sim)
    {
        QVERIFY(waitFor([&] { return settingWrites(sim.atCommands()).contains("WR="); }));
        waitFor([] { return false; }, 100);
    }

    // The port window is modal: close it once it is up.
    void closeWhenShown()
    {
        auto *t = new QTimer(channel());
        t->setInterval(5);
        connect(t, &QTimer::timeout, channel(), [this, t] {
            if (channel()->isVisible()) {
                channel()->accept();
                t->deleteLater();
            }
        });
        t->start();
    }

  private slots:
    void init()
    {
        PlatformClock::useSystem();
        xbee_family = XBEE_FAMILY_24;
        g_received.clear();
        g_decline = false;
    }

    void cleanup()
    {
        m_channel.reset();
        TSerial = nullptr;
        m_sims.clear();
        qunsetenv("VELMORA_SERIAL_PORTS");
        PlatformClock::useSystem();
    }

    void detects24GHzModuleAndStoresSettings()
    {
        auto sim = std::make_shared<HubSimulator>(HubSimulator::Family24);
        usePorts({sim});
        QVERIFY(channel()->OpenPortReceiving(true, 38400, 201));
        QVERIFY(channel()->IsRadioDetected());
        QCOMPARE(int(xbee_family), 0);
        QCOMPARE(sim->atCommands().first().command, QByteArray("DD"));
        QVERIFY(waitFor([&] { return settingWrites(sim->atCommands()).contains("WR="); }));
        QCOMPARE(settingWrites(sim->atCommands()),
                 QStringList({"CH=17", "ID=3332", "MY=0000", "SM=00", "SP=0014", "DP=0014", "ST=03E8", "WR="}));
        for (const auto &c : sim->atCommands())
            QCOMPARE(c.frameId, uint8_t(1));
    }

    // Frames already waiting in the send queue do not hold detection's
    // queries back past their time-outs.
    void detectsModuleBehindAFullQueue()
    {
        auto sim = std::make_shared<HubSimulator>(HubSimulator::Family24);
        usePorts({sim});
        QVERIFY(channel()->Connect(201, true));
        const uint8_t payload[] = {1};
        for (int unit = 1; unit <= 20; ++unit)
            QVERIFY(xbee_send_message(&xbee_send_port, unit, 0xFFFF, nullptr, 30, 0, 1, payload));
        QCOMPARE(channel()->SendQueue().Waiting(), 20);
        QVERIFY(channel()->DetectRadio());
        QVERIFY(channel()->IsRadioDetected());
    }

    void detects900MHzModule()
    {
        auto sim = std::make_shared<HubSimulator>(HubSimulator::Family900);
        usePorts({sim});
        QVERIFY(channel()->OpenPortReceiving(true, 38400, 201));
        QCOMPARE(int(xbee_family), 1);
        QVERIFY(waitFor([&] { return settingWrites(sim->atCommands()).contains("WR="); }));
        QCOMPARE(settingWrites(sim->atCommands()), QStringList({"SM=00", "CE=02", "NH=01", "WR="}));
        // Every 900 MHz AT command after the switch carries a fresh frame id.
        QList<uint8_t> ids;
        for (const auto &c : sim->atCommands())
            if (c.command != "DD")
                ids << c.frameId;
        for (int i = 1; i < ids.size(); ++i)
            QVERIFY(ids[i] != ids[i - 1]);

        // Re-applying writes what detection wrote.
        sim->clearLog();
        QVERIFY(channel()->ConfigureRadio());
        QVERIFY(waitFor([&] { return settingWrites(sim->atCommands()).contains("WR="); }));
        QCOMPARE(settingWrites(sim->atCommands()), QStringList({"SM=00", "CE=02", "NH=01", "WR="}));
    }

    void findHubTriesLastPortFirst()
    {
        auto first = std::make_shared<HubSimulator>();
        auto hub = std::make_shared<HubSimulator>();
        auto last = std::make_shared<HubSimulator>();
        first->setAnswersAt(false);
        last->setAnswersAt(false);
        // A stale answer from an earlier set-up must not stretch the silent port's time-out.
        xbee24_answered.answered = XBEE24_ALL_ANSWERS;
        usePorts({first, hub, last});
        QCOMPARE(channel()->FindHub(), 202);
        QVERIFY(channel()->IsRadioDetected());
        QVERIFY(!last->atCommands().isEmpty());
        QVERIFY(first->atCommands().isEmpty());
        int queries = 0;
        for (const auto &c : last->atCommands())
            queries += c.command == "DD" ? 1 : 0;
        // Two short device-type queries, not 5 seconds of them.
        QVERIFY2(queries <= 12, qPrintable(QString::number(queries)));
    }

    void pingHub_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("answers");
        QTest::newRow("2.4 GHz hub") << 0 << true;
        QTest::newRow("900 MHz hub") << 1 << true;
        QTest::newRow("silent hub") << 0 << false;
    }

    void pingHub()
    {
        QFETCH(int, family);
        QFETCH(bool, answers);
        auto sim = std::make_shared<HubSimulator>(HubSimulator::Family(family));
        sim->setAnswersHub(answers);
        sim->setHubVersion(121);
        usePorts({sim});
        QVERIFY(channel()->OpenPortReceiving(true, 38400, 201));
        settle(*sim);
        sim->clearLog();
        QCOMPARE(channel()->PingHub(), answers);
        QCOMPARE(channel()->IsHubConnected(), answers);
        QVERIFY(!sim->transmits().isEmpty());
        const HubSimulator::Transmit first = sim->transmits().first();
        QCOMPARE(first.message.destination, -2);
        QCOMPARE(first.message.sender, -1);
        QCOMPARE(int(first.message.type), 10);
        if (family == 1)
            QCOMPARE(first.destination64, QByteArray::fromHex("000000000000FFFF"));
        else
            QCOMPARE(first.destination16, uint16_t(0));
        if (answers) {
            QCOMPARE(HubUnit.version, uint16_t(121));
            QVERIFY(sim->transmits().size() < 21); // the answer ends the pinging
        } else {
            QCOMPARE(sim->transmits().size(), 21);
        }
        channel()->Close();
        QVERIFY(!channel()->IsHubConnected());
        QVERIFY(!HubAnswered);
    }

    void findHubWithoutModule()
    {
        auto silent = std::make_shared<HubSimulator>();
        silent->setAnswersAt(false);
        usePorts({silent});
        QCOMPARE(channel()->FindHub(), 0);
        QVERIFY(!channel()->IsPortOpen());
        QCOMPARE(int(xbee_family), 0);
    }

    void badFramesAndNoiseAreSkipped()
    {
        auto sim = std::make_shared<HubSimulator>();
        usePorts({sim});
        QVERIFY(channel()->OpenPortReceiving(true, 38400, 201));
        settle(*sim);
        xbee_message_receiver = recordMessage; // in place of the unit intake
        const QByteArray good = sim->receivePacket(hubsim::buildMessage(77, -1, 13, "ok"), 0x0042);
        const QByteArray other = sim->receivePacket(hubsim::buildMessage(78, -1, 13, "ok"), 0x0043);
        sim->inject(HubSimulator::okNoise() + HubSimulator::withBadChecksum(good) + HubSimulator::length91Frame());
        sim->inject(good);
        sim->injectSplit(other, 5, 20);
        QVERIFY(waitFor([] { return g_received.size() >= 2; }));
        QCOMPARE(g_received.size(), 2);
        QCOMPARE(hubsim::parseMessage(g_received[0]).sender, 77);
        QCOMPARE(hubsim::parseMessage(g_received[1]).sender, 78);

        // A half frame that stalls holds nothing up; its rest completes it.
        const QByteArray third = sim->receivePacket(hubsim::buildMessage(79, -1, 13, "ok"));
        sim->inject(third.left(9));
        bool timerRan = false;
        QTimer::singleShot(30, [&] { timerRan = true; });
        QVERIFY(waitFor([&] { return timerRan; }));
        QCOMPARE(g_received.size(), 2);
        sim->inject(third.mid(9));
        QVERIFY(waitFor([] { return g_received.size() == 3; }));
    }

    // A half frame from one port does not swallow the first frame of the
    // next port opened (as in the hub search after probing another device).
    void partialFrameDoesNotOutliveClose()
    {
        auto first = std::make_shared<HubSimulator>();
        auto second = std::make_shared<HubSimulator>();
        usePorts({first, second});
        QVERIFY(channel()->Connect(201, true));
        xbee_message_receiver = recordMessage; // in place of the unit intake
        const QByteArray frame = first->receivePacket(hubsim::buildMessage(80, -1, 13, "ok"));
        first->inject(frame.left(9));
        QVERIFY(
            waitFor([&] { return channel()->Link()->rx_state != XBEE_RX_IDLE && channel()->GetBytesWaiting() == 0; }));
        channel()->Close();
        QVERIFY(channel()->Connect(202, true));
        second->inject(second->receivePacket(hubsim::buildMessage(81, -1, 13, "ok")));
        QVERIFY(waitFor([] { return !g_received.isEmpty(); }));
        QCOMPARE(hubsim::parseMessage(g_received[0]).sender, 81);
    }

    // An idle port is not polled: frames are taken as their bytes arrive,
    // and the receive timer runs only while a tick left work behind.
    void framesArriveWithoutPolling()
    {
        auto sim = std::make_shared<HubSimulator>();
        usePorts({sim});
        QVERIFY(channel()->Connect(201, true));
        xbee_message_receiver = recordMessage;
        QVERIFY(waitFor([&] { return !channel()->TimerRX->isActive(); }));
        for (int n = 1; n <= 3; ++n) {
            sim->inject(sim->receivePacket(hubsim::buildMessage(40 + n, -1, 13, "ok")));
            QVERIFY(waitFor([&] { return g_received.size() == n; }));
            QCOMPARE(hubsim::parseMessage(g_received.last()).sender, 40 + n);
            QVERIFY(!channel()->TimerRX->isActive());
        }
        // A frame its handler declines is offered again on the timer until taken.
        g_decline = true;
        sim->inject(sim->receivePacket(hubsim::buildMessage(50, -1, 13, "")));
        QVERIFY(waitFor([&] { return channel()->Link()->rx_state == XBEE_RX_COMPLETE; }));
        QVERIFY(channel()->TimerRX->isActive());
        g_decline = false;
        QVERIFY(waitFor([] { return g_received.size() == 4; }));
        QVERIFY(waitFor([&] { return !channel()->TimerRX->isActive(); }));
    }

    void declinedFrameEndsTheReceiveTick()
    {
        auto sim = std::make_shared<HubSimulator>();
        usePorts({sim});
        QVERIFY(channel()->Connect(201, false)); // receiving off: the test drives the tick
        xbee_message_receiver = recordMessage;
        g_decline = true;
        const QByteArray frame = sim->receivePacket(hubsim::buildMessage(5, -1, 13, ""));
        sim->inject(frame + frame);
        QVERIFY(waitFor([&] { return channel()->GetBytesWaiting() == 2 * frame.size(); }));
        channel()->StartReceive();
        channel()->TimerRXTimer(); // returns although the held frame is declined
        QCOMPARE(channel()->Link()->rx_state, uint8_t(XBEE_RX_COMPLETE));
        QCOMPARE(channel()->GetBytesWaiting(), int(frame.size()));
        g_decline = false;
        QVERIFY(waitFor([] { return g_received.size() == 2; }));
    }

    void queuedFramesLeaveInOrderWithoutDuplicates()
    {
        auto sim = std::make_shared<HubSimulator>();
        usePorts({sim});
        QVERIFY(channel()->Connect(201, true));
        channel()->TimerTX->stop();
        const uint8_t payload[] = {1};
        for (int unit : {11, 12, 11, 13})
            QVERIFY(xbee_send_message(&xbee_send_port, unit, 0xFFFF, nullptr, 30, 0, 1, payload));
        QCOMPARE(channel()->SendQueue().Waiting(), 3);
        // One frame per tick.
        for (int tick = 1; tick <= 3; ++tick) {
            channel()->TimerTXTimer();
            QVERIFY(waitFor([&] { return sim->transmits().size() == tick; }));
        }
        channel()->TimerTXTimer();
        QVERIFY(!waitFor([&] { return sim->transmits().size() > 3; }, 200));
        QList<int> to;
        for (const auto &t : sim->transmits())
            to << t.message.destination;
        QCOMPARE(to, QList<int>({11, 12, 13}));
        QCOMPARE(sim->transmits()[0].frameId, uint8_t(1)); // slot ids
        QCOMPARE(sim->transmits()[2].frameId, uint8_t(3));

        // With its own timer the queue keeps the cadence; the gaps are shown, not judged.
        sim->clearLog();
        for (int unit = 20; unit < 25; ++unit)
            xbee_send_message(&xbee_send_port, unit, 0xFFFF, nullptr, 30, 0, 1, payload);
        channel()->TimerTX->start();
        QVERIFY(waitFor([&] { return sim->transmits().size() == 5; }));
        QStringList gaps;
        for (int i = 1; i < 5; ++i)
            gaps << QString::number(sim->transmits()[i].atMs - sim->transmits()[i - 1].atMs);
        qInfo("gaps between frames (ms): %s", qPrintable(gaps.join(QLatin1Char(' '))));
    }

    // The send tick hands its frame to the port's reader thread and does not
    // wait for that thread: here it is stuck in a write the other end does
    // not take (nothing reads the pseudo-terminal until the tick has
    // returned), and the tick still returns, so frames received meanwhile
    // are not held up behind it. Its frame then follows the stuck bytes whole.
    void sendTickDoesNotWaitForTheReaderThread()
    {
        RawPty pty;
        QVERIFY2(OpenRawPty(pty), qPrintable(pty.error));
        auto closePty = qScopeGuard([&] { CloseRawPty(pty); });
        qputenv("VELMORA_SERIAL_PORTS", pty.slavePath.toLocal8Bit());
        channel()->SetReadThread();
        QVERIFY(channel()->Connect(201, true));

        // More than a pseudo-terminal holds.
        const QByteArray stuck(256 * 1024, char(0x55));
        QVERIFY(channel()->WriteBytesQueued(reinterpret_cast<const uint8_t *>(stuck.constData()), int(stuck.size())));
        const uint8_t payload[] = {1};
        QVERIFY(xbee_send_message(&xbee_send_port, 11, 0xFFFF, nullptr, 30, 0, 1, payload));

        std::mutex lock;
        std::condition_variable told;
        bool tickReturned = false;
        std::atomic<bool> drainStarted{false};
        QByteArray drained;
        std::thread drain([&] {
            {
                // Should the tick wait for the reader thread, the other end is
                // read all the same after a while: the test then fails instead
                // of hanging.
                std::unique_lock<std::mutex> l(lock);
                told.wait_for(l, std::chrono::milliseconds(TestSupport::scaledMs(5000)), [&] { return tickReturned; });
            }
            drainStarted = true;
            const QDeadlineTimer deadline(TestSupport::scaledMs(20000));
            char buffer[4096];
            while (!deadline.hasExpired()) {
                pollfd p{pty.master, POLLIN, 0};
                if (::poll(&p, 1, 100) <= 0)
                    continue;
                const ssize_t n = ::read(pty.master, buffer, sizeof buffer);
                if (n > 0)
                    drained.append(buffer, int(n));
                // The stuck bytes, then the frame's start delimiter and length.
                if (drained.size() >= stuck.size() + 3 &&
                    drained.size() >= stuck.size() + 4 + ((uchar(drained[stuck.size() + 1]) << 8) |
                                                          uchar(drained[stuck.size() + 2])))
                    break;
            }
        });
        channel()->TimerTXTimer();
        const bool returnedFirst = !drainStarted;
        {
            std::lock_guard<std::mutex> l(lock);
            tickReturned = true;
        }
        told.notify_all();
        drain.join();
        QVERIFY2(returnedFirst, "the send tick waited for the port's reader thread");

        QCOMPARE(drained.left(stuck.size()), stuck);
        const QByteArray frame = drained.mid(stuck.size());
        QVERIFY(frame.size() >= 4);
        QCOMPARE(uchar(frame[0]), uchar(0x7E));
        const int length = (uchar(frame[1]) << 8) | uchar(frame[2]);
        QCOMPARE(frame.size(), length + 4);
        uint sum = 0;
        for (int i = 3; i < frame.size(); ++i)
            sum += uchar(frame[i]);
        QCOMPARE(sum & 0xFF, 0xFFu); // checksum: the frame is whole
    }

    // An open channel with nothing to send keeps its send and countdown
    // ticks stopped; a queued frame starts both, and they stop again once the
    // frame is out and its slot's countdown has run.
    void sendTicksRunOnlyWithFrames()
    {
        auto sim = std::make_shared<HubSimulator>();
        usePorts({sim});
        QVERIFY(!channel()->TimerMessageTimeout->isActive());
        QVERIFY(channel()->Connect(201, true));
        QVERIFY(waitFor([&] { return !channel()->TimerTX->isActive(); }, 10000));
        QVERIFY(!channel()->TimerMessageTimeout->isActive());

        const uint8_t payload[] = {1};
        for (int unit : {31, 32})
            QVERIFY(xbee_send_message(&xbee_send_port, unit, 0xFFFF, nullptr, 30, 0, 1, payload));
        QVERIFY(channel()->TimerTX->isActive());
        QVERIFY(channel()->TimerMessageTimeout->isActive());
        QCOMPARE(channel()->TimerMessageTimeout->interval(), 100);
        QVERIFY(waitFor([&] { return sim->transmits().size() == 2; }, 10000));
        QCOMPARE(channel()->TimerTX->interval(), 49); // one frame a tick
        QVERIFY(waitFor([&] { return !channel()->TimerTX->isActive(); }, 10000));
        QVERIFY(waitFor([&] { return !channel()->TimerMessageTimeout->isActive(); }, 10000));
        QCOMPARE(sim->transmits()[0].message.destination, 31);
        QCOMPARE(sim->transmits()[1].message.destination, 32);

        // A frame after a quiet spell still goes out.
        QVERIFY(xbee_send_message(&xbee_send_port, 33, 0xFFFF, nullptr, 30, 0, 1, payload));
        QVERIFY(waitFor([&] { return sim->transmits().size() == 3; }, 10000));
        QCOMPARE(sim->transmits()[2].message.destination, 33);
    }

    void transmitStatusCarriesTheFrameId_data()
    {
        QTest::addColumn<int>("family");
        QTest::newRow("2.4 GHz") << 0;
        QTest::newRow("900 MHz") << 1;
    }

    void transmitStatusCarriesTheFrameId()
    {
        QFETCH(int, family);
        static QList<QPair<int, int>> statuses;
        statuses.clear();
        auto sim = std::make_shared<HubSimulator>(HubSimulator::Family(family));
        usePorts({sim});
        QVERIFY(channel()->Connect(201, true));
        xbee_family = uint8_t(family);
        xbee_tx_status_receiver = [](uint8_t id, uint8_t status) {
            statuses.append({id, status});
            return true;
        };
        sim->setDeliveryFailures(1, 2);
        xbee900_frame_id = 60;
        xbee_send_empty_message(&xbee_send_port, 7, 0xFFFF, xbee_broadcast64.data(), 30, 0);
        xbee_send_empty_message(&xbee_send_port, 8, 0xFFFF, xbee_broadcast64.data(), 30, 0);
        QVERIFY(waitFor([] { return statuses.size() == 2; }));
        const QList<QPair<int, int>> expected =
            family == 1 ? QList<QPair<int, int>>{{60, 2}, {61, 0}} : QList<QPair<int, int>>{{1, 2}, {2, 0}};
        QCOMPARE(statuses, expected);
        QCOMPARE(sim->transmits()[1].frameId, uint8_t(expected[1].first));
        // The report finds the slot the frame was sent from.
        QCOMPARE(channel()->SendQueue().FindSlot(uint8_t(expected[1].first), family == 1),
                 &channel()->SendQueue().tx_slots[1]);
        InstallHubChannel(channel());
    }

    void unplugAndReplugNotifyOnce()
    {
        auto sim = std::make_shared<HubSimulator>();
        QVERIFY(sim->createLink(TestSupport::homePath() + QStringLiteral("/ttyHUB")));
        usePorts({sim});
        int connects = 0, disconnects = 0;
        channel()->OnPortConnect = [&](QObject *) { ++connects; };
        channel()->OnPortDisconnect = [&](QObject *) { ++disconnects; };
        QVERIFY(channel()->Connect(201, true));
        connects = 0;
        sim->unplug();
        QVERIFY(waitFor([&] { return disconnects > 0; }));
        QVERIFY(!channel()->IsPortOpen());
        QVERIFY(channel()->GetPortOpen(true));
        QVERIFY(sim->replug());
        // The owner keeps writing (as unit polls do); a write notices the device is back.
        QVERIFY(waitFor([&] {
            xbee_send_empty_message(&xbee_send_port, 9, 0xFFFF, nullptr, 30, 0);
            return connects > 0;
        }));
        waitFor([] { return false; }, 200);
        QCOMPARE(disconnects, 1);
        QCOMPARE(connects, 1);
        QVERIFY(channel()->IsPortOpen());
        const uint8_t byte = 0x42;
        QVERIFY(channel()->WriteBytes(&byte, 1));
    }

    // A device that stays away is looked for again after growing pauses, not
    // on every read and write of its owner; once back, it is found.
    void goneDeviceIsLookedForWithPauses()
    {
        auto sim = std::make_shared<HubSimulator>();
        QVERIFY(sim->createLink(TestSupport::homePath() + QStringLiteral("/ttyGONE")));
        usePorts({sim});
        QVERIFY(channel()->Connect(201, false));
        static int attempts;
        attempts = 0;
        QLoggingCategory::setFilterRules(QStringLiteral("velmora.radio.info=true"));
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
                if (text.contains(QLatin1String("cannot open")))
                    ++attempts;
            });
        const auto restore = qScopeGuard([previous] {
            qInstallMessageHandler(previous);
            QLoggingCategory::setFilterRules(QString());
        });
        sim->unplug();
        // A second of the owner reading and writing as often as it can.
        QElapsedTimer second;
        second.start();
        int calls = 0;
        while (second.elapsed() < 1000) {
            const uint8_t byte = 0;
            channel()->GetBytesWaiting();
            channel()->WriteBytes(&byte, 1);
            QCoreApplication::processEvents();
            ++calls;
        }
        QVERIFY(calls > 20);
        QVERIFY2(attempts >= 1 && attempts <= 6, qPrintable(QStringLiteral("%1 attempts").arg(attempts)));
        QVERIFY(sim->replug());
        QVERIFY(waitFor(
            [&] {
                channel()->GetBytesWaiting();
                return channel()->IsPortOpen();
            },
            5000));
    }

    void writeBytesOnClosedChannelFails()
    {
        const uint8_t bytes[] = {1, 2, 3};
        QVERIFY(!channel()->WriteBytes(bytes, 3));
        auto sim = std::make_shared<HubSimulator>();
        usePorts({sim});
        QVERIFY(channel()->Connect(201, false));
        QVERIFY(channel()->WriteBytes(bytes, 3));
        channel()->Close();
        QVERIFY(!channel()->WriteBytes(bytes, 3));
    }

    void connectRefusesBadRequests_data()
    {
        QTest::addColumn<int>("port");
        QTest::newRow("port 0") << 0;
        QTest::newRow("port 256") << 256;
        QTest::newRow("unknown extra port") << 250;
    }

    void connectRefusesBadRequests()
    {
        QFETCH(int, port);
        QVERIFY(!channel()->Connect(port, true));
        QCOMPARE(channel()->GetPortNumber(), 0);
    }

    void portWindow()
    {
        auto sim = std::make_shared<HubSimulator>();
        usePorts({sim});
        int connects = 0;
        channel()->OnPortConnect = [&](QObject *) { ++connects; };
        QVERIFY(channel()->OpenPort(false, 9600, 201, true));
        QCOMPARE(channel()->ComboBoxBaud->currentText(), QStringLiteral("9600"));
        // A rate not in the list keeps the one selected.
        QVERIFY(channel()->OpenPort(false, 14400, 201, true));
        QCOMPARE(channel()->ComboBoxBaud->currentText(), QStringLiteral("9600"));
        QCOMPARE(channel()->GetPortNumber(), 201);

        // Shown while open on the current port: not reopened.
        connects = 0;
        closeWhenShown();
        channel()->SelectPort(false, false, 0);
        QCOMPARE(connects, 0);
        QCOMPARE(channel()->height(), 120);
        QCOMPARE(channel()->ButtonFinish->y(), 70);
        QVERIFY(channel()->ComboBoxBaud->isHidden());
        QCOMPARE(channel()->PortBox->currentText(), QStringLiteral("Comm 201"));

        // Choosing the port again, even the same one, reopens it.
        channel()->PortBoxChange();
        QCOMPARE(connects, 1);
        QVERIFY(channel()->IsPortOpen());

        closeWhenShown();
        channel()->SelectPort(true, false, 0);
        QCOMPARE(channel()->height(), 160);
        QCOMPARE(channel()->ButtonFinish->y(), 110);
        QVERIFY(!channel()->ComboBoxBaud->isHidden());
    }

    // A window that reads a plain device itself (a timing box, a module's
    // programming port): the port window opens on another port, the user
    // picks the device's and Done; the channel is ready on that port and
    // every byte the device sends is there to read.
    void portChoiceOfAPlainDevice_data()
    {
        QTest::addColumn<int>("before"); // 0 none, else the port opened and closed before
        QTest::addColumn<bool>("baudChoice");
        QTest::newRow("first run") << 0 << true;
        QTest::newRow("after the hub link on the other port") << 201 << true;
        QTest::newRow("after the device's own port") << 202 << true;
        QTest::newRow("without baud choice") << 201 << false;
    }
    void portChoiceOfAPlainDevice()
    {
        QFETCH(int, before);
        QFETCH(bool, baudChoice);
        PtyPair other;
        PtyPair device;
        QVERIFY(other.isOpen() && device.isOpen());
        qputenv("VELMORA_SERIAL_PORTS", (other.slavePath() + QLatin1Char(':') + device.slavePath()).toLocal8Bit());
        TTSerial *c = channel();
        if (before) {
            QVERIFY(c->OpenPort(false, 38400, before, true));
            c->Close();
        }
        // The user picks the device's port in the list, then Done.
        auto *t = new QTimer(c);
        t->setInterval(5);
        connect(t, &QTimer::timeout, c, [c, t] {
            if (!c->isVisible())
                return;
            t->stop();
            t->deleteLater();
            const int i = c->PortBox->findText(QStringLiteral("Comm 202"));
            QVERIFY(i >= 0);
            c->PortBox->setCurrentIndex(i);
            emit c->PortBox->activated(i);
            c->ButtonFinish->click();
        });
        t->start();
        c->SelectPort(baudChoice, false, 1200);
        c->StopReceive();
        QVERIFY(c->IsRadioDetected());
        QVERIFY(c->IsPortOpen());
        QCOMPARE(c->GetPortNumber(), 202);
        QCOMPARE(c->ComboBoxBaud->currentText(), QStringLiteral("1200"));

        const QByteArray sent("\x01 U12aB  100M  \n\x04");
        QVERIFY(device.write(sent));
        QByteArray got;
        QVERIFY(waitFor([&] {
            uint8_t b = 0;
            while (c->DataAvailable() && c->ReadByte(b))
                got.append(char(b));
            return got.size() >= sent.size() || !c->IsRadioDetected();
        }));
        QCOMPARE(got, sent);
        QVERIFY(c->IsRadioDetected());
        c->Close();
    }

    void moduleTimeouts_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("answered");
        QTest::addColumn<bool>("longWait");
        QTest::newRow("2.4 GHz, CH answered") << 0 << int(XBEE_ANSWER_CH) << true;
        QTest::newRow("2.4 GHz, only ID answered") << 0 << int(XBEE_ANSWER_ID) << false;
        QTest::newRow("900 MHz, SM answered") << 1 << int(XBEE_ANSWER_SM) << true;
        QTest::newRow("900 MHz, nothing answered") << 1 << 0 << false;
    }

    void moduleTimeouts()
    {
        QFETCH(int, family);
        QFETCH(int, answered);
        QFETCH(bool, longWait);
        xbee_family = uint8_t(family);
        xbee_current_answers()->answered = uint16_t(answered);
        channel()->TimerXBEETimeoutTimer();
        QCOMPARE(channel()->TimedOut(), !longWait);
        QCOMPARE(channel()->TimerXBEETimeout2->isActive(), longWait);
        if (longWait) {
            QCOMPARE(channel()->TimerXBEETimeout2->interval(), 5000);
            channel()->TimerXBEETimeout2Timer();
            QVERIFY(channel()->TimedOut());
        }
        xbee_current_answers()->answered = 0;
    }

    void waitSurvivesTheDailyWrap()
    {
        const QDateTime start(QDate(2024, 6, 1), QTime(8, 0));
        PlatformClock::setNow(start);
        channel();
        // Ten milliseconds before the clock's count wraps to 0.
        PlatformClock::advance(86400000 - 10);
        QCOMPARE(TSerial->SystemTimer->GetMSecTimer(), 86399990u);
        qint64 advanced = 0;
        QTimer stepper;
        stepper.setInterval(0);
        connect(&stepper, &QTimer::timeout, [&] {
            PlatformClock::advance(5);
            advanced += 5;
        });
        stepper.start();
        WaitMSec(50);
        stepper.stop();
        QCOMPARE(advanced, 50);
        QCOMPARE(TSerial->SystemTimer->GetMSecTimer(), 40u);
    }
};

VELMORA_TEST_MAIN(TestSerialChannel)
#include "tst_serialchannel.moc"

/*
 * Drives RadioSendQueue without a port: frames go in through queue(), and tick() runs one send
 * step whose bytes collect in m_line, where the tests read back order, frame ids and checksums.
 * Slots are numbered from 1 in queueing order, and the tests rely on a fresh queue to know which
 * slot a frame gets. The last tests cover the mapping between serial device names and port
 * numbers, including extra paths taken from the environment.
 */
#include "TestSupport.h"

#include "platform/PlatformSerialPorts.h"
#include "radio/RadioSendQueue.h"
#include "radio/xbee.h"
#include "radio/xbee_at.h"
#include "radio/xbee_message.h"

namespace {

// The spaces only group the fields for reading.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A 2.4 GHz poll of unit `unit` with code 10, as the send operation builds it.
QByteArray poll24(uint8_t unit)
{
    // Twenty bytes: delimiter, two length bytes, 16 bytes of content and the checksum. The unit is
    // byte 15, an index other tests use to recognise a poll.
    QByteArray f = hex("7E 0010 01 01 FFFF 00 FFFFFFFF 000001 00 0A 00 00 00");
    f[15] = char(unit);
    // The sum skips delimiter and length. For unit 5 it is 0x60C, so the checksum is 0xFF - 0x0C =
    // 0xF3.
    unsigned sum = 0;
    for (int i = 3; i < f.size() - 1; ++i)
        sum += uint8_t(f[i]);
    f[f.size() - 1] = char(0xFF - (sum & 0xFF));
    return f;
}

// True means the frame is taken care of, which includes a duplicate that was not added; false
// means the queue is full.
bool queue(RadioSendQueue &q, const QByteArray &f)
{
    return q.QueueFrame(reinterpret_cast<const uint8_t *>(f.constData()), int(f.size()));
}

} // namespace

class TestSendQueue : public QObject
{
    Q_OBJECT
  private:
    QByteArray m_line;
    // The writer accepts each byte, so false here means no frame went out. The cts callback runs
    // inside the tick, before the first byte is written.
    bool tick(RadioSendQueue &q, std::function<void()> cts = {})
    {
        return q.SendTick(true, cts, [this](uint8_t b) {
            m_line.append(char(b));
            return true;
        });
    }

  private slots:
    void init() { m_line.clear(); }

    void duplicateWhileWaiting()
    {
        RadioSendQueue q;
        QVERIFY(queue(q, poll24(5)));
        QVERIFY(queue(q, poll24(5)));
        QCOMPARE(q.Waiting(), 1);
        QVERIFY(queue(q, poll24(6)));
        QCOMPARE(q.Waiting(), 2);
        // Unit 5 was queued first and is written, leaving only unit 6 waiting.
        QVERIFY(tick(q));
        QCOMPARE(q.Waiting(), 1);
        // Written now: the same poll is queued again.
        QVERIFY(queue(q, poll24(5)));
        QCOMPARE(q.Waiting(), 2);
    }

    void frames900DifferingOnlyInFrameIdAreDuplicates()
    {
        RadioSendQueue q;
        QVERIFY(queue(q, hex("7E 0019 10 07 000000000000FFFF FFFE 00 00 FFFFFFFF 00000001 0A 00 00 00")));
        // The frame id and the last byte differ, yet this counts as the same frame. The first one
        // stays in its slot with id 7.
        QVERIFY(queue(q, hex("7E 0019 10 08 000000000000FFFF FFFE 00 00 FFFFFFFF 00000001 0A 00 00 11")));
        QCOMPARE(q.Waiting(), 1);
        QCOMPARE(uint8_t(q.tx_slots[0].frame[4]), uint8_t(7)); // 900 MHz frames keep their id
    }

    void ringHoldsFortyNine()
    {
        RadioSendQueue q;
        for (int i = 0; i < 49; ++i)
            QVERIFY(queue(q, poll24(uint8_t(i))));
        // With 49 frames waiting the next is refused; one tick makes room for it.
        QVERIFY(!queue(q, poll24(200)));
        QVERIFY(tick(q));
        QVERIFY(queue(q, poll24(200)));
    }

    void slotIdBecomesFrameId()
    {
        RadioSendQueue q;
        // Six frames queued and written use up slots 1 to 6, so the next frame lands in slot 7.
        for (int i = 0; i < 6; ++i) {
            queue(q, poll24(uint8_t(i)));
            tick(q);
        }
        m_line.clear();
        QVERIFY(queue(q, poll24(99))); // the seventh slot
        const QByteArray at = hex("7E 0004 08 01 4444 6E");
        QVERIFY(queue(q, at));
        QVERIFY(tick(q));
        QVERIFY(tick(q));
        QCOMPARE(m_line.size(), poll24(99).size() + at.size());
        const QByteArray first = m_line.left(poll24(99).size());
        QCOMPARE(uint8_t(first[4]), uint8_t(7));
        // Writing the slot id into byte 4 changes the sum, so the checksum has to be worked out
        // again.
        QCOMPARE(uint8_t(first.back()),
                 xbee_buffer_checksum(reinterpret_cast<const uint8_t *>(first.constData()), first.size()));
        QCOMPARE(m_line.mid(first.size()), at); // an AT frame keeps frame id 1
    }

    void oneFramePerTickInOrder()
    {
        RadioSendQueue q;
        queue(q, poll24(1));
        queue(q, poll24(2));
        queue(q, poll24(3));
        QByteArray expect;
        for (int i = 1; i <= 3; ++i) {
            m_line.clear();
            QVERIFY(tick(q));
            QCOMPARE(uint8_t(m_line[15]), uint8_t(i));
        }
        QVERIFY(!tick(q));
        QVERIFY(!q.SendTick(false, {}, [](uint8_t) { return true; }));
    }

    void clearDropsWaitingFrames()
    {
        RadioSendQueue q;
        queue(q, poll24(1));
        q.ClearQueue();
        QVERIFY(!tick(q));
        QVERIFY(m_line.isEmpty());
    }

    // A clear shows each waiting frame to its hook, oldest first; the frames
    // the hook keeps go out after the clear, in their order, and nothing else.
    void clearKeepsWhatItsHookKeeps()
    {
        RadioSendQueue q;
        QList<int> shown;
        // Returning true keeps the frame. Here odd units stay, so 3 survives and 2 is dropped.
        q.OnFrameDropped = [&shown](const uint8_t *frame, int) {
            shown << frame[15]; // the poll's unit
            return frame[15] % 2 == 1;
        };
        for (uint8_t unit : {1, 2, 3})
            queue(q, poll24(unit));
        // Unit 1 is written before the clear, so the hook must not see it.
        QVERIFY(tick(q));
        m_line.clear();
        q.ClearQueue();
        QCOMPARE(shown, (QList<int>{2, 3}));
        QCOMPARE(q.Waiting(), 1);
        QVERIFY(tick(q));
        QCOMPARE(m_line.mid(15, 1), QByteArray(1, char(3)));
        QVERIFY(!tick(q));
        QCOMPARE(m_line.size(), poll24(3).size());
    }

    void clearWhileWaitingForClearToSend()
    {
        RadioSendQueue q;
        queue(q, poll24(1));
        // The clear arrives while the tick already has a frame to send. That frame must not go
        // out, neither now nor on the next tick.
        QVERIFY(!tick(q, [&q] { q.ClearQueue(); }));
        QVERIFY(m_line.isEmpty());
        QVERIFY(!tick(q));
        QVERIFY(m_line.isEmpty());
    }

    void countdownAndTransmitStatus()
    {
        RadioSendQueue q;
        queue(q, poll24(1));
        tick(q);
        s_tx_queue_slot *slot = q.FindSlot(1, false);
        QVERIFY(slot);
        QVERIFY(slot->sent && slot->done);
        q.busy = true; // left set, e.g. by a write that threw
        // The busy flag survives four countdown ticks and falls on the fifth, so a failed write
        // cannot block the queue for good.
        for (int i = 0; i < 4; ++i)
            q.CountdownTick();
        QVERIFY(q.busy);
        q.CountdownTick();
        QVERIFY(!q.busy);
        QVERIFY(!q.FindSlot(51, false));
    }

    // A status that comes late for a frame the queue dropped finds no slot,
    // nor the slot of a frame queued after the clear.
    void lateStatusAfterClearFindsNoSlot()
    {
        RadioSendQueue q;
        queue(q, poll24(1));
        QVERIFY(tick(q));
        QCOMPARE(uint8_t(m_line[4]), uint8_t(1));
        // This frame takes slot 2, so the clear below covers both a written slot and a waiting
        // one.
        queue(q, poll24(3)); // dropped before it was written
        q.ClearQueue();
        QVERIFY(!q.FindSlot(1, false));
        QVERIFY(!q.FindSlot(2, false));
        queue(q, poll24(2));
        QVERIFY(!q.FindSlot(1, false));
        m_line.clear();
        QVERIFY(tick(q));
        QCOMPARE(uint8_t(m_line[15]), uint8_t(2));
        const uint8_t id = uint8_t(m_line[4]);
        // Reusing id 1 or 2 would let a late status for an old frame be booked on this new one.
        QVERIFY(id != 1 && id != 2);
        QVERIFY(!q.FindSlot(1, false));
        s_tx_queue_slot *slot = q.FindSlot(id, false);
        QVERIFY(slot);
        q.MarkDone(slot);
        QVERIFY(!q.FindSlot(id, false)); // one status per frame
    }

    void transmitStatus900MatchesStoredFrameId()
    {
        RadioSendQueue q;
        queue(q, hex("7E 0019 10 2A 000000000000FFFF FFFE 00 00 FFFFFFFF 00000001 0A 00 00 00"));
        // A status can only belong to a written frame, so a waiting one is not found. The 900 MHz
        // lookup then goes by the id stored in the frame, 0x2A, not by the slot.
        QVERIFY(!q.FindSlot(0x2A, true)); // not written yet
        QVERIFY(tick(q));
        QCOMPARE(q.FindSlot(0x2A, true), &q.tx_slots[0]);
        QVERIFY(!q.FindSlot(1, true)); // slot id 1 is not the frame's id
    }

    void portNumbers_data()
    {
        QTest::addColumn<QString>("device");
        QTest::addColumn<int>("number");
        // The ttyS numbers are the index plus 1 and end at 40, so ttyS40 gets 0, meaning no
        // number. ttyUSB0 follows at 41.
        QTest::newRow("ttyS0") << "ttyS0" << 1;
        QTest::newRow("ttyS39") << "ttyS39" << 40;
        QTest::newRow("ttyS40") << "ttyS40" << 0;
        QTest::newRow("ttyUSB0") << "ttyUSB0" << 41;
        QTest::newRow("ttyACM2") << "ttyACM2" << 83;
        QTest::newRow("pts") << "pts/3" << 0;
        QTest::newRow("ttyAMA0") << "ttyAMA0" << 0;
    }

    void portNumbers()
    {
        QFETCH(QString, device);
        QFETCH(int, number);
        QCOMPARE(PlatformSerialPorts::numberForDevice(device), number);
        // The way back is checked only for devices that have a number.
        if (number)
            QCOMPARE(PlatformSerialPorts::devicePath(number), QStringLiteral("/dev/") + device);
    }

    void extraPathsFollowMachinePorts()
    {
        qputenv("VELMORA_SERIAL_PORTS", "/tmp/a:/tmp/b");
        const QList<PlatformSerialPort> ports = PlatformSerialPorts::ports();
        // The machine's own ports vary, so the two extra ones are looked up from the end of the
        // list. They are numbered from 201 in the order given.
        QVERIFY(ports.size() >= 2);
        QCOMPARE(ports.at(ports.size() - 2).devicePath, QStringLiteral("/tmp/a"));
        QCOMPARE(ports.back().number, 202);
        QCOMPARE(PlatformSerialPorts::devicePath(202), QStringLiteral("/tmp/b"));
        QVERIFY(PlatformSerialPorts::devicePath(203).isEmpty());
        // The bound keeps both i and i + 1 clear of the two extra ports: with five ports it
        // compares 0 with 1 and 1 with 2.
        for (int i = 0; i + 2 < ports.size() - 1; ++i) // machine ports sorted as text
            QVERIFY(ports[i].name.compare(ports[i + 1].name, Qt::CaseInsensitive) < 0);
        qunsetenv("VELMORA_SERIAL_PORTS");
        // The variable is read again on this call, so the extra port is gone once it is unset.
        QVERIFY(PlatformSerialPorts::devicePath(201).isEmpty());
    }
};

VELMORA_TEST_MAIN(TestSendQueue)
#include "tst_sendqueue.moc"

/*
 * Drives a serial port object over pseudo-terminals and checks it from both ends: the bytes that
 * pass, the line settings, the connect and disconnect callbacks and the scheduling of its reader
 * thread. Tests that make a device vanish give the port a symbolic link instead of the terminal's
 * own path, so that a new pair can return under the old name. The helpers outside the class ask
 * the kernel directly, so their results do not rest on what the port says about itself.
 */
#include "PtyPair.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "platform/PlatformClock.h"
#include "radio/Commthread_unit.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <linux/capability.h>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// Reads the settings through a descriptor of its own, so they are the terminal's actual ones. If
// the path cannot be opened, the result stays all zero.
termios attributesOf(const QString &path)
{
    termios t{};
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        ::tcgetattr(fd, &t);
        ::close(fd);
    }
    return t;
}

// Settings belong to the terminal and not to the descriptor, so they stay in force after the close
// for the next one who opens it.
void setAttributes(const QString &path, speed_t speed, tcflag_t extraCflag)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    termios t{};
    ::tcgetattr(fd, &t);
    ::cfmakeraw(&t);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    t.c_cflag |= extraCflag;
    QCOMPARE(::tcsetattr(fd, TCSANOW, &t), 0);
    ::close(fd);
}

// The scheduling policy of the port's reader thread, found by its name; -1
// while there is none.
int readerPolicy()
{
    // Linux keeps one directory per thread here, named by its thread id, and its comm file holds
    // the thread name with a line end, hence the trimming.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "serial reader")
            return ::sched_getscheduler(pid_t(tid.toInt()));
    }
    // -1 matches no policy, so a reader that has ended cannot pass for one with ordinary
    // scheduling, which is 0.
    return -1;
}

// Whether a thread started now is granted real-time scheduling.
bool newThreadGetsRealTime()
{
    bool granted = false;
    std::thread probe([&] {
        sched_param param{};
        param.sched_priority = 1;
        granted = ::pthread_setschedparam(::pthread_self(), SCHED_RR, &param) == 0;
    });
    probe.join();
    return granted;
}

// While it lives, threads started from this one are refused real-time
// scheduling, even for root: no real-time priority allowed and no
// CAP_SYS_NICE in effect (both inherited by new threads).
class RealTimeRefused
{
  public:
    RealTimeRefused()
    {
        ::getrlimit(RLIMIT_RTPRIO, &m_limit);
        // Only the soft limit goes to 0. With the hard limit untouched, the destructor can raise
        // the soft one again without privileges.
        const rlimit none{0, m_limit.rlim_max};
        ::setrlimit(RLIMIT_RTPRIO, &none);
        // Version 3 of this call fills two 32-bit halves; CAP_SYS_NICE is bit 23 and so sits in
        // the first.
        if (::syscall(SYS_capget, &m_header, m_caps) == 0) {
            __user_cap_data_struct lowered[2] = {m_caps[0], m_caps[1]};
            // The capability stays in the permitted set, which is what lets the destructor put it
            // back into effect.
            lowered[0].effective &= ~(1u << CAP_SYS_NICE);
            m_lowered = ::syscall(SYS_capset, &m_header, lowered) == 0;
        }
    }
    // Must run on the thread that built the object: capabilities belong to a thread, and pid 0 in
    // the header means the caller.
    ~RealTimeRefused()
    {
        if (m_lowered)
            ::syscall(SYS_capset, &m_header, m_caps);
        ::setrlimit(RLIMIT_RTPRIO, &m_limit);
    }

  private:
    rlimit m_limit{};
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_caps[2]{};
    bool m_lowered = false;
};

} // namespace

class TestCommThread : public QObject
{
    Q_OBJECT
  private slots:
    void bytesBothWays()
    {
        PtyPair pty;
        QVERIFY(pty.isOpen());
        TCommThread port;
        QVERIFY(!port.Open()); // no name yet
        port.SetPortName(pty.slavePath());
        QVERIFY(port.Open());
        QVERIFY(port.IsConnected());
        QVERIFY(port.WriteByte(0x7E));
        QVERIFY(pty.waitForBytes(1, 2000));
        QCOMPARE(pty.takeReceived(), QByteArray("\x7E"));

        pty.write("abcd");
        QTRY_COMPARE_WITH_TIMEOUT(port.BytesWaiting(), 4, 2000);
        uint8_t buf[5] = {};
        QCOMPARE(port.ReadBytes(buf, 5), 0); // fewer than asked: nothing read
        // The refused read left all four bytes in place: this one takes ab, the single reads take
        // c and d, and the next finds nothing.
        QCOMPARE(port.ReadBytes(buf, 2), 2);
        uint8_t b = 0;
        QVERIFY(port.ReadByte(b));
        QCOMPARE(b, uint8_t('c'));
        QVERIFY(port.ReadByte(b));
        QVERIFY(!port.ReadByte(b));
        // A pseudo-terminal cannot report CTS: it counts as clear.
        QVERIFY(port.GetCTS());
        QVERIFY(!port.Close());
        QVERIFY(!port.IsConnected());
        QVERIFY(!port.WriteByte(1));
        QCOMPARE(port.BytesWaiting(), 0);
    }

    // Both ports live in this process, so the refusal must hold within one program and not just
    // between two.
    void secondOpenIsRefused()
    {
        PtyPair pty;
        TCommThread first, second;
        first.SetPortName(pty.slavePath());
        second.SetPortName(pty.slavePath());
        QVERIFY(first.Open());
        QVERIFY(!second.Open());
    }

    void lineSettingsKeptAndRestored()
    {
        PtyPair pty;
        // The previous owner left 9600 baud with hardware flow control.
        setAttributes(pty.slavePath(), B9600, CRTSCTS);
        TCommThread port;
        port.SetPortName(pty.slavePath());
        QVERIFY(port.Open());
        // Read while the port still holds the device. The speed is the port's default, while
        // CRTSCTS is what it found there.
        termios open = attributesOf(pty.slavePath());
        QCOMPARE(::cfgetospeed(&open), speed_t(B38400));
        QVERIFY(open.c_cflag & CRTSCTS);
        QCOMPARE(open.c_cflag & CSIZE, tcflag_t(CS8));
        QVERIFY(!(open.c_cflag & PARENB));
        QVERIFY(!(open.c_cflag & CSTOPB));
        port.Close();
        termios after = attributesOf(pty.slavePath());
        QCOMPARE(::cfgetospeed(&after), speed_t(B9600));
    }

    void baudChangeReopens()
    {
        PtyPair pty;
        TCommThread port;
        int connects = 0, disconnects = 0;
        port.OnConnect = [&] { ++connects; };
        port.OnDisconnect = [&] { ++disconnects; };
        port.SetPortName(pty.slavePath());
        QVERIFY(port.Open());
        QCOMPARE(connects, 1);
        port.SetBaudRate(115200);
        QCOMPARE(disconnects, 1);
        QCOMPARE(connects, 2);
        QVERIFY(port.IsOpen());
        QCOMPARE(::cfgetospeed(&static_cast<const termios &>(attributesOf(pty.slavePath()))), speed_t(B115200));
    }

    // The device disappears and comes back under the same path.
    void removalAndReturn()
    {
        const QString link = TestSupport::homePath() + QStringLiteral("/ttyHUB");
        auto pty = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(pty->slavePath(), link));
        TCommThread port;
        int connects = 0, disconnects = 0;
        port.OnConnect = [&] { ++connects; };
        port.OnDisconnect = [&] { ++disconnects; };
        port.SetPortName(link);
        QVERIFY(port.Open());
        QCOMPARE(connects, 1);

        pty.reset();
        QFile::remove(link);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(port.BytesWaiting(), 0);
            QVERIFY(!port.WriteByte(0x55));
        }
        QCOMPARE(disconnects, 1);
        QVERIFY(!port.IsConnected());
        // IsOpen stays true through the loss while IsConnected does not: the port is still wanted,
        // and no second Open call is made below.
        QVERIFY(port.IsOpen());

        pty = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(pty->slavePath(), link));
        QCOMPARE(port.BytesWaiting(), 0); // the check reconnects
        QCOMPARE(connects, 2);
        QCOMPARE(disconnects, 1);
        QVERIFY(port.IsConnected());
        QVERIFY(port.WriteByte(0x55));
        QVERIFY(pty->waitForBytes(1, 2000));
    }

    // A reader thread asks for real-time scheduling. Granted or not, it
    // stamps and hands over every read; a device that vanishes puts it back
    // to ordinary scheduling, and the reopened port asks again.
    void readerThreadScheduling_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("granted") << false;
        QTest::newRow("refused") << true;
    }
    void readerThreadScheduling()
    {
        QFETCH(bool, refused);
        // Has to exist before the reader is started, as the thread inherits the lowered
        // capabilities.
        std::unique_ptr<RealTimeRefused> refusal;
        if (refused)
            refusal = std::make_unique<RealTimeRefused>();
        // Equal values mean the machine does not fit the row: asked to refuse, yet granted (true,
        // true), or meant to be granted, yet refused (false, false).
        if (newThreadGetsRealTime() == refused)
            QSKIP(refused ? "real-time scheduling cannot be refused here" : "real-time scheduling not allowed here");
        const int expected = refused ? SCHED_OTHER : SCHED_RR;

        const QString link = TestSupport::homePath() + QStringLiteral("/ttyRFID");
        auto pty = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(pty->slavePath(), link));
        TCommThread port;
        port.SetPortName(link);
        QVERIFY(port.Open());
        port.SetReadThread();
        // Compared without waiting, so SetReadThread may return only once the reader has its name
        // and policy.
        QCOMPARE(readerPolicy(), expected);

        auto readsArrive = [&](const QByteArray &sent) {
            const qint64 before = PlatformClock::tickMs();
            for (int i = 0; i < sent.size(); i += 5) {
                QVERIFY(pty->write(sent.mid(i, 5)));
            }
            QByteArray got;
            qint64 lastTick = before;
            // Reads may join or split the five-byte writes, so only the collected bytes are
            // compared; got and lastTick sit outside the polled condition to carry over between
            // rounds.
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    for (const TStampedRead &read : port.TakeReads(1 << 20)) {
                        got += read.bytes;
                        if (read.tick < lastTick)
                            return false;
                        lastTick = read.tick;
                    }
                    return got.size() >= sent.size();
                }(),
                5000);
            QCOMPARE(got, sent);
            QVERIFY(lastTick <= PlatformClock::tickMs());
        };
        readsArrive(QByteArray("tag-0001tag-0002tag-0003tag-0004tag-0005"));

        pty.reset();
        QFile::remove(link);
        // The thread outlives the device: an ended reader would give -1.
        QTRY_COMPARE_WITH_TIMEOUT(readerPolicy(), SCHED_OTHER, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!port.IsConnected(), 5000);

        pty = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(pty->slavePath(), link));
        QTRY_VERIFY_WITH_TIMEOUT(port.IsConnected(), 5000);
        QCOMPARE(readerPolicy(), expected);
        readsArrive(QByteArray("tag-0006tag-0007"));
        // QFile::link does not overwrite, so the link must go before the next row makes it again.
        QFile::remove(link);
    }

    // Commands handed to a reader thread's port go out whole and in order,
    // and the caller does not wait for them to leave: here the pseudo-
    // terminal is not read until the last call has returned, so a caller
    // that waited would wait out its write time-out and be told the write
    // failed. A device that goes away is still noticed through them.
    void queuedWritesLeaveWholeAndInOrder()
    {
        const QString link = TestSupport::homePath() + QStringLiteral("/ttyRFID");
        auto pty = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(pty->slavePath(), link));
        TCommThread port;
        int disconnects = 0;
        port.OnDisconnect = [&] { ++disconnects; };
        port.SetPortName(link);
        QVERIFY(port.Open());
        port.SetReadThread();

        QByteArray expected;
        for (int frame = 0; frame < 4; ++frame) {
            // Four frames of 64 KiB make 262144 bytes, far more than a pseudo-terminal buffers, so
            // part of them must still wait in the port when the last call returns.
            QByteArray bytes(64 * 1024, char('a' + frame));
            // First and last bytes differ from the filling, so mixed or cut frames show in the
            // comparison: A0 a...a 00, then A0 b...b 01.
            bytes[0] = char(0xA0);
            bytes[bytes.size() - 1] = char(frame);
            QVERIFY(port.WriteBytesQueued(reinterpret_cast<const uint8_t *>(bytes.constData()), int(bytes.size())));
            expected += bytes;
        }
        QVERIFY(pty->waitForBytes(int(expected.size()), TestSupport::scaledMs(20000)));
        QCOMPARE(pty->takeReceived(), expected);

        pty.reset();
        QFile::remove(link);
        const uint8_t command[] = {0xA0, 0x04, 0xFF, 0x89, 0x0A};
        // The comma expression queues a command in each round and ignores its answer, as only the
        // noticed loss counts.
        QTRY_VERIFY_WITH_TIMEOUT((port.WriteBytesQueued(command, int(sizeof command)), !port.IsConnected()),
                                 TestSupport::scaledMs(5000));
        QCOMPARE(disconnects, 1);

        pty = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(pty->slavePath(), link));
        QTRY_VERIFY_WITH_TIMEOUT(port.WriteBytesQueued(command, int(sizeof command)), TestSupport::scaledMs(5000));
        QVERIFY(pty->waitForBytes(int(sizeof command), TestSupport::scaledMs(2000)));
        // Polling may have queued the command more than once, so only the first five bytes are
        // compared.
        QCOMPARE(pty->takeReceived().left(int(sizeof command)),
                 QByteArray(reinterpret_cast<const char *>(command), int(sizeof command)));
    }
};

VELMORA_TEST_MAIN(TestCommThread)
#include "tst_commthread.moc"

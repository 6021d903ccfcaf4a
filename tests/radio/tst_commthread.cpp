#include "PtyPair.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "radio/Commthread_unit.h"

#include <QFile>
#include <fcntl.h>
#include <memory>
#include <termios.h>
#include <unistd.h>

namespace {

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
            QByteArray bytes(64 * 1024, char('a' + frame));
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
        QTRY_VERIFY_WITH_TIMEOUT((port.WriteBytesQueued(command, int(sizeof command)), !port.IsConnected()),
                                 TestSupport::scaledMs(5000));
        QCOMPARE(disconnects, 1);

        pty = std::make_unique<PtyPair>();
        QVERIFY(QFile::link(pty->slavePath(), link));
        QTRY_VERIFY_WITH_TIMEOUT(port.WriteBytesQueued(command, int(sizeof command)), TestSupport::scaledMs(5000));
        QVERIFY(pty->waitForBytes(int(sizeof command), TestSupport::scaledMs(2000)));
        QCOMPARE(pty->takeReceived().left(int(sizeof command)),
                 QByteArray(reinterpret_cast<const char *>(command), int(sizeof command)));
    }
};

VELMORA_TEST_MAIN(TestCommThread)
#include "tst_commthread.moc"

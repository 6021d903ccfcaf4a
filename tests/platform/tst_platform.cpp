#include "FileGrowthLimit.h"
#include "PtyPair.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "platform/PlatformSaveFile.h"
#include "platform/PlatformSerialPortLook.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSerialPort>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QThreadPool>

#include <sys/stat.h>

// Qt Test runs the private slots in the order declared, and a slot with a _data partner once per
// row of it. A failed QVERIFY or QCOMPARE returns from the slot at once, so lines after it are
// skipped while destructors and scope guards still run.
class TestPlatform : public QObject
{
    Q_OBJECT
private slots:
    void homeIsPrivate()
    {
        QVERIFY(!TestSupport::homePath().isEmpty());
        // Qt's own idea of home must agree with the test's, because code under test may ask Qt for
        // a path rather than TestSupport.
        QCOMPARE(QDir::homePath(), TestSupport::homePath());
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                    .startsWith(TestSupport::homePath()));
    }

    void manualClockStepsAndJumps()
    {
        const QDateTime start(QDate(2019, 3, 1), QTime(23, 59, 59));
        PlatformClock::setNow(start);
        // The tick has no known starting value, so only differences from this reading are
        // compared.
        const qint64 t0 = PlatformClock::tickMs();
        PlatformClock::advance(1500);
        // The start is one second before midnight, so 1500 ms leads to 00:00:00.500 on 2 March;
        // the jump of an hour back then gives 23:00:00.500 on 1 March.
        QCOMPARE(PlatformClock::now(), start.addMSecs(1500));
        QCOMPARE(PlatformClock::tickMs() - t0, 1500);
        // A wall-clock jump backwards leaves the monotonic tick alone.
        PlatformClock::jumpWall(-3600 * 1000);
        QCOMPARE(PlatformClock::now(), start.addMSecs(1500 - 3600 * 1000));
        QCOMPARE(PlatformClock::tickMs() - t0, 1500);
        PlatformClock::useSystem();
        // The two clocks are read at slightly different moments, hence five seconds of slack
        // instead of equality.
        QVERIFY(qAbs(PlatformClock::now().msecsTo(QDateTime::currentDateTime())) < 5000);
    }

    // Today's date is asked once per record; it must follow the wall clock
    // over midnight and back, never keep the day it first found.
    void todayFollowsTheWallClock_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<qint64>("step");
        QTest::addColumn<bool>("jump");
        const QDateTime lateEvening(QDate(2026, 12, 15), QTime(23, 59, 59, 900));
        // 23:59:59.900 plus 200 ms is 00:00:00.100 on the 16th, so the date changes after a very
        // small step.
        QTest::newRow("midnight while running") << lateEvening << qint64(200) << false;
        QTest::newRow("a day on") << lateEvening << qint64(24 * 3600 * 1000) << false;
        // The reverse crossing: 00:00:00.050 less 100 ms is 23:59:59.950 on the 15th, so the date
        // has to go backwards.
        QTest::newRow("clock set back over midnight")
            << QDateTime(QDate(2026, 12, 16), QTime(0, 0, 0, 50)) << qint64(-100) << true;
        QTest::newRow("clock set a week on") << lateEvening << qint64(7 * 24 * 3600 * 1000) << true;
        // Twelve hours back from 23:59:59.900 is 11:59:59.900, still the 15th: a jump need not
        // change the date.
        QTest::newRow("clock set to the same day") << lateEvening << qint64(-12 * 3600 * 1000) << true;
    }
    void todayFollowsTheWallClock()
    {
        QFETCH(QDateTime, start);
        QFETCH(qint64, step);
        QFETCH(bool, jump);
        PlatformClock::setNow(start);
        QCOMPARE(PlatformClock::today(), start.date());
        // Asked a second time with the clock unmoved, so an answer remembered from the first call
        // must be the same day.
        QCOMPARE(PlatformClock::today(), start.date());
        if (jump)
            PlatformClock::jumpWall(step);
        else
            PlatformClock::advance(step);
        QCOMPARE(PlatformClock::today(), start.addMSecs(step).date());
        QCOMPARE(PlatformClock::today(), PlatformClock::now().date());
        PlatformClock::useSystem();
        // Going back to the system clock must also drop the day found under the manual one.
        QCOMPARE(PlatformClock::today(), QDate::currentDate());
    }

    void scriptedAnswers_data()
    {
        QTest::addColumn<QString>("fragment");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<int>("expected");
        QTest::newRow("yes") << "exit?" << "Yes" << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::Yes);
        QTest::newRow("no") << "exit?" << "No" << int(QMessageBox::Yes | QMessageBox::No) << int(QMessageBox::No);
        // Both "sure" and "exit?" occur in the one message shown below, so any part of the text
        // can pick the answer.
        QTest::newRow("retry") << "sure" << "Retry" << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Retry)
                               << int(QMessageBox::Retry);
        // An answer that is no button of the box falls back to the default.
        QTest::newRow("not a button") << "exit?" << "Retry" << int(QMessageBox::Yes | QMessageBox::No)
                                      << int(QMessageBox::No);
    }
    void scriptedAnswers()
    {
        QFETCH(QString, fragment);
        QFETCH(QString, answer);
        QFETCH(int, buttons);
        QFETCH(int, expected);
        DialogGateway::clearAnswers();
        DialogGateway::addAnswer(fragment, answer, 1);
        // No is the default button, which is what the "not a button" row expects back when Retry
        // is not among the buttons offered.
        const auto got = DialogGateway::message("Are you sure you want to exit?", "Velmora",
                                                QMessageBox::StandardButtons(buttons), QMessageBox::No);
        QCOMPARE(int(got), expected);
    }

    void unansweredDialogIsReportedNotHung()
    {
        DialogGateway::clearAnswers();
        QString seen;
        // The handler holds a reference to the local text, so it is valid only until this slot
        // returns.
        DialogGateway::setUnansweredHandler([&](const QString &t) { seen = t; });
        const auto got = DialogGateway::message("Nobody answers this", "Caption",
                                                QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        QCOMPARE(got, QMessageBox::Cancel);
        QVERIFY(seen.contains("Nobody answers this"));
        TestSupport::installDialogScripting();
    }

    void answersFileAndPrompts()
    {
        QTemporaryFile f;
        QVERIFY(f.open());
        f.write("# comment\nrecover your last=No\nCentre ID=1234\nChoose file=/tmp/x.csv\n");
        // Closing flushes the text so that it can be read back by name; the file itself stays
        // until f is destroyed.
        f.close();
        DialogGateway::clearAnswers();
        QVERIFY(DialogGateway::loadAnswersFile(f.fileName()));
        // The fragment sits in the middle of the second paragraph, so the match cannot depend on
        // the start of the text.
        QCOMPARE(DialogGateway::message("Recovery data found\n\nDo you want to attempt to recover your last opened race?",
                                        "", QMessageBox::Yes | QMessageBox::No),
                 QMessageBox::No);
        QString value;
        // The key in the file is the prompt's label, "Centre ID", not its title, "Login".
        QVERIFY(DialogGateway::inputQuery("Login", "Centre ID", value));
        QCOMPARE(value, QString("1234"));
        QCOMPARE(DialogGateway::getOpenFileName("Choose file"), QString("/tmp/x.csv"));
        DialogGateway::clearAnswers();
    }

    void ptyCarriesBytesBothWays()
    {
        PtyPair pty;
        QVERIFY2(pty.isOpen(), qPrintable(pty.errorString()));
        QSerialPort port(pty.slavePath());
        QVERIFY(port.open(QIODevice::ReadWrite));
        port.setBaudRate(38400);
        // The length is given because the frame holds zero bytes; without it the array would end
        // after the first byte.
        const QByteArray frame("\x7E\x00\x02\x8A\x00\x75", 6);
        QVERIFY(pty.write(frame));
        QByteArray got;
        // Bytes may arrive in several pieces, so they are gathered until the frame is complete,
        // for about two seconds at most (200 waits of 10 ms).
        for (int i = 0; i < 200 && got.size() < frame.size(); ++i) {
            port.waitForReadyRead(10);
            got += port.readAll();
        }
        QCOMPARE(got, frame);
        port.write("\x01\x02\xFF", 3);
        // QSerialPort buffers writes and no event loop is running here, so this wait is what
        // pushes the bytes out.
        port.waitForBytesWritten(1000);
        QVERIFY(pty.waitForBytes(3, 2000));
        QCOMPARE(pty.takeReceived(), QByteArray("\x01\x02\xFF", 3));
    }

    // A file replaced as a whole or not at all, however much room the disk
    // has left: the new text whole, or the old one untouched.
    void savedFileIsWholeOrOld_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::addColumn<bool>("saved");
        QTest::newRow("room for it") << qint64(1 << 20) << true;
        // The new text is 22 bytes times 5000, or 110000, so 70000 lets a write begin but not
        // finish.
        QTest::newRow("room for part of it") << qint64(70000) << false;
        QTest::newRow("no room") << qint64(0) << false;
    }
    void savedFileIsWholeOrOld()
    {
        QFETCH(qint64, room);
        QFETCH(bool, saved);
        const QString path = TestSupport::homePath() + QStringLiteral("/whole.txt");
        const QByteArray old = QByteArray("old text\r\n").repeated(100);
        // The rows share one path, so the old text is written afresh each time, before the limit
        // is in force.
        QVERIFY(TestSupport::writeFile(path, old));
        const QByteArray text = QByteArray("new line of the file\r\n").repeated(5000);
        bool ok = false;
        QString error;
        {
            // The limit lives only in this block, so it is gone before the results are read and
            // compared.
            TestSupport::FileGrowthLimit disk(room);
            QVERIFY(disk.isSet());
            ok = SaveFileWhole(path, text, &error, QFile::ReadOwner | QFile::WriteOwner);
        }
        QCOMPARE(ok, saved);
        QCOMPARE(error.isEmpty(), saved);
        QCOMPARE(TestSupport::readFile(path), saved ? text : old);
        // The wildcard also catches a leftover working file whose name begins with that of the
        // target; after success or failure only the target may remain.
        const QStringList left = QDir(TestSupport::homePath()).entryList({QStringLiteral("whole.txt*")}, QDir::Files);
        QCOMPARE(left, QStringList{QStringLiteral("whole.txt")});
        if (saved)
            QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // Data files hold members' personal data: a file saved whole is its
    // owner's only, whatever the umask, also where it replaces one others
    // could read.
    void savedFileIsOwnersOnly()
    {
        // With 022 a new file would normally be readable by group and others, so owner-only access
        // has to come from the save itself. The umask belongs to the whole process, hence the
        // guard that restores it even when a check fails.
        const mode_t before = ::umask(022);
        const auto restore = qScopeGuard([before] { ::umask(before); });
        const QString path = TestSupport::homePath() + QStringLiteral("/owned.txt");
        QVERIFY(TestSupport::writeFile(path, "old\r\n"));
        QVERIFY(
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QVERIFY(SaveFileWhole(path, "new\r\n"));
        QCOMPARE(TestSupport::readFile(path), QByteArray("new\r\n"));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFileInfo(path).permissions() & others, QFile::Permissions());
        // With the old file gone, the next save takes the other case: creating a file rather than
        // replacing one.
        QFile::remove(path);
        QVERIFY(SaveFileWhole(path, "fresh\r\n"));
        QCOMPARE(QFileInfo(path).permissions() & others, QFile::Permissions());
    }

    // The ports looked up away from the caller's thread come back to it, one
    // look at a time; a look that ends after its object is gone is dropped.
    void serialPortLookHandsTheListingBack()
    {
        const QByteArray before = qgetenv("VELMORA_SERIAL_PORTS");
        const auto restore = qScopeGuard([&] { qputenv("VELMORA_SERIAL_PORTS", before); });
        qputenv("VELMORA_SERIAL_PORTS", "/dev/null:/dev/zero");
        PlatformSerialPortLook look;
        QSignalSpy found(&look, &PlatformSerialPortLook::found);
        QVERIFY(look.start());
        QVERIFY(!look.start()); // one look at a time
        QVERIFY(TestSupport::waitFor([&] { return found.count() == 1; }, 10000));
        const QList<int> numbers = found.at(0).at(0).value<QList<int>>();
        QVERIFY(numbers.size() >= 2);
        // The machine may have ports of its own, so only the last two numbers are compared: the
        // two listed paths are expected at the end as 201 and 202.
        QCOMPARE(numbers.mid(numbers.size() - 2), (QList<int>{201, 202}));
        QVERIFY(!look.running());
        // Once a look has reported, the same object can start another.
        QVERIFY(look.start());
        QVERIFY(TestSupport::waitFor([&] { return found.count() == 2; }, 10000));

        // Each object is deleted straight after its start, when its look may well still be under
        // way; repeating it gives different timings a chance.
        for (int i = 0; i < 20; ++i) {
            auto gone = new PlatformSerialPortLook;
            gone->start();
            delete gone;
        }
        // Work still in the pool is finished first, then the events it posted are delivered.
        // Nothing is compared here: a result reaching a deleted object would show as a crash.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
};

// The moc include that follows is needed because a Q_OBJECT class is declared in a .cpp file.
VELMORA_TEST_MAIN(TestPlatform)
#include "tst_platform.moc"

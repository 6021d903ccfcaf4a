/*
 * Checks the platform layer from outside: a screensaver inhibition over D-Bus, sticky-key flags
 * through a replaceable backend, termination signals turned into a callback, and the exit status
 * of a guarded program. The set-up starts a private dbus-daemon and puts its address in the
 * environment, where the keep-awake test reads it to connect its fake service. That process is the
 * one state the tests share; when it is not running, the keep-awake test is skipped and the others
 * still run.
 */
#include "TestSupport.h"

#include "platform/PlatformKeepAwake.h"
#include "platform/PlatformStickyKeys.h"
#include "platform/PlatformTermination.h"

#include <stdexcept>

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <csignal>
#include <unistd.h>

// A stand-in for the desktop's screensaver service.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
  public:
    int inhibits = 0;
    QString application;
  public slots:
    uint Inhibit(const QString &app, const QString &)
    {
        ++inhibits;
        application = app;
        return 42;
    }
};

class TestPlatformSystem : public QObject
{
    Q_OBJECT
    QProcess bus;

  private slots:
    void initTestCase()
    {
        // A private session bus for this process, before anything opens one.
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        // With no daemon the set-up still passes, since a failed check here would make Qt Test run
        // none of the tests.
        if (daemon.isEmpty())
            return;
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        QVERIFY(bus.waitForStarted());
        QVERIFY(bus.waitForReadyRead(10000));
        // The daemon prints its address as one line; the line end has to go, or it would become
        // part of the address.
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    void cleanupTestCase()
    {
        if (bus.state() != QProcess::NotRunning) {
            bus.kill();
            bus.waitForFinished();
        }
    }

    void keepAwakeInhibitsTheScreenSaverOnce()
    {
        if (bus.state() != QProcess::Running)
            QSKIP("no dbus-daemon on this machine");
        QCoreApplication::setApplicationName(QStringLiteral("Velmora"));
        // Before any screensaver service exists nothing happens.
        KeepSystemAwake();
        QVERIFY(!IsScreenSaverInhibited());

        QDBusConnection service = QDBusConnection::connectToBus(
            QString::fromLatin1(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("fake-screensaver"));
        QVERIFY(service.isConnected());
        FakeScreenSaver saver;
        QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                       QDBusConnection::ExportAllSlots));
        // The name is taken after the object is registered, so whoever sees the name finds the
        // object there to answer.
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));

        // The earlier attempt, made with no service on the bus, must not stop this one from
        // inhibiting.
        KeepSystemAwake();
        // The fake lives on this thread and its slot runs when events are processed, which
        // QTRY_VERIFY does while it polls.
        QTRY_VERIFY(IsScreenSaverInhibited());
        QCOMPARE(saver.inhibits, 1);
        QCOMPARE(saver.application, QStringLiteral("Velmora"));
        // Every later tick keeps the one inhibition.
        KeepSystemAwake();
        KeepSystemAwake();
        QCoreApplication::processEvents();
        QCOMPARE(saver.inhibits, 1);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-screensaver"));
    }

    void stickyKeysRoundTrip()
    {
        s_sticky_keys keys;
        QVERIFY(keys.IsEmpty());
        QVERIFY(GetStickyKeys(keys));
        QVERIFY(!keys.IsEmpty());
        QCOMPARE(keys.cbSize, 8u);
        QVERIFY(SetStickyKeys(keys));

        s_sticky_keys applied;
        SetStickyKeysBackend(
            [](s_sticky_keys &k) {
                k = {8, 0x7E};
                return true;
            },
            [&](const s_sticky_keys &k) {
                applied = k;
                return true;
            });
        QVERIFY(GetStickyKeys(keys));
        QCOMPARE(keys.dwFlags, 0x7Eu);
        // Clears one bit and keeps the rest: 0x7E without 0x04 is 0x7A, the value the setter must
        // receive.
        keys.dwFlags &= ~SKF_HOTKEYACTIVE;
        QVERIFY(SetStickyKeys(keys));
        QCOMPARE(applied.dwFlags, 0x7Au);
        // The setter holds `applied` by reference, so it must not stay installed once this
        // function returns.
        SetStickyKeysBackend(nullptr, nullptr);
    }

    void terminationRequestBecomesACall_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }
    void terminationRequestBecomesACall()
    {
        QFETCH(int, sig);
        QObject context;
        int calls = 0;
        // Must come before the kill: the default action of these three signals ends the process,
        // and the test run with it.
        InstallTerminationHandler(&context, [&] { ++calls; });
        ::kill(::getpid(), sig);
        QTRY_COMPARE(calls, 1);
    }

    // An exception that ends the program is reported and gives a failing
    // exit status, never 0.
    void exceptionEndsWithFailureStatus_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reported");
        // "-" is what `text` starts with, so it means the report function was not called; an empty
        // text means it was called with nothing to tell.
        QTest::newRow("normal end") << 0 << 0 << "-";
        QTest::newRow("std exception") << 1 << 1 << "disk gone";
        QTest::newRow("anything else") << 2 << 1 << "";
    }
    void exceptionEndsWithFailureStatus()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, reported);
        QString text = QStringLiteral("-");
        const int result = RunProgramGuarded(
            [kind] {
                if (kind == 1)
                    throw std::runtime_error("disk gone");
                if (kind == 2)
                    throw 42;
            },
            [&](const QString &t) { text = t; });
        QCOMPARE(result, status);
        QCOMPARE(text, reported);
    }
};

VELMORA_TEST_MAIN(TestPlatformSystem)
#include "tst_platformsystem.moc"

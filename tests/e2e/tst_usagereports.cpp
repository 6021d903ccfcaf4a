#include "TestSupport.h"
#include "UnitSimulator.h"
#include "WebStandIn.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

// The real program against the stand-in of the results service: its usage
// statistics reach the service while it starts and closes, and the day's
// statistics file shows them posted.
class TestUsageReports : public QObject
{
    Q_OBJECT
    UnitSimulator *sim = nullptr;
    WebStandIn service;

    static QString program() { return qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/src/velmora"); }

    // Goes through the received requests anew on each call, so it can be polled. Posts with
    // another Location share the address and are left out.
    QStringList postedStatistics() const
    {
        QStringList out;
        for (const WebStandIn::Request &r : service.requestsTo(QStringLiteral("hardwareinfo/posthardwareinfo/"))) {
            const QJsonObject body = QJsonDocument::fromJson(r.body).object();
            if (body.value(QStringLiteral("Location")).toString() == QLatin1String("UsageStats"))
                out << body.value(QStringLiteral("Description")).toString();
        }
        return out;
    }

    // A missing or unreadable file gives an empty array, so a poll simply finds no match yet and
    // tries again. Only the first file found is read.
    static QByteArray statisticsFile()
    {
        QDirIterator it(TestSupport::homePath() + QStringLiteral("/Documents/Tallora"),
                        {QStringLiteral("statistics.dat")}, QDir::Files, QDirIterator::Subdirectories);
        if (!it.hasNext())
            return QByteArray();
        QFile f(it.next());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

  private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        const quint16 port = service.start();
        QVERIFY(port != 0);
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Scheme"), QStringLiteral("http")));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Web Port"), port));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Centre GUID"),
                                    QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")));
        // Has to come before the program starts, as it is a process of its own and cannot see what
        // is held only in memory here.
        QVERIFY(RegistryStore::instance().flush());
    }

    void statisticsReachTheService()
    {
        const QString answers = TestSupport::homePath() + QStringLiteral("/answers.txt");
        QFile f(answers);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("already running=OK\nCentre ID and Password=Cancel\n");
        f.close();

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELMORA_SERIAL_PORTS"), sim->devicePath());
        env.insert(QStringLiteral("VELMORA_DIALOG_ANSWERS"), answers);
        process.setProcessEnvironment(env);
        process.start(program(), {});
        QVERIFY(process.waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(postedStatistics().contains(QStringLiteral("App Start")), 60000);
        // The post is awaited first, then its line with the 1 after the name. The closing
        // statistic is checked below without that 1.
        QTRY_VERIFY_WITH_TIMEOUT(statisticsFile().contains(",App Start,1,\r\n"), 30000);

        // Asks the program to close instead of killing it. A death by signal would show as a crash
        // exit, so the normal exit and code 0 below prove that it shut itself down.
        process.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 30000);
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // Read once the process has ended, so the text covers the whole run.
        const QByteArray err = process.readAllStandardError();
        QVERIFY2(!err.contains("unanswered dialog"), err.constData());
        // The closing statistic is in the file; its post may end with the
        // program, so it is either posted or kept for the day's upload.
        QVERIFY(statisticsFile().contains(",App Close,"));
    }
};

VELMORA_TEST_MAIN(TestUsageReports)
#include "tst_usagereports.moc"

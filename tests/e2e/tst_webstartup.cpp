#include "TestSupport.h"
#include "UnitSimulator.h"
#include "WebStandIn.h"

#include "core/Appversion.h"
#include "core/Pc_file.h"
#include "core/Regedit.h"
#include "members/vlmMemberData.h"
#include "platform/RegistryStore.h"

#include <QFile>
#include <QProcess>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

// The real program starting with "Auto Web Sync" on against the stand-in of
// the results service: the centre is matched, the start-up load runs behind
// the status window, and the program ends on its first screen with the
// centre's members stored.
class TestWebStartup : public QObject
{
    Q_OBJECT
    UnitSimulator *sim = nullptr;
    WebStandIn Service;
    QString answersPath;

    static QString program() { return qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/src/velmora"); }

  private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(program()), qPrintable(program()));
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        const quint16 port = Service.start();
        QVERIFY(port != 0);
        answersPath = TestSupport::homePath() + QStringLiteral("/answers.txt");
        QFile answers(answersPath);
        QVERIFY(answers.open(QIODevice::WriteOnly | QIODevice::Truncate));
        answers.write("already running=OK\nRecovery data found=No\n");
        answers.close();

        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteBool(QStringLiteral("Initial Web Setup"), true));
        QVERIFY(RegistryWriteBool(QStringLiteral("Auto Web Sync"), true));
        QVERIFY(
            RegistryWriteString(QStringLiteral("Centre GUID"), QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301")));
        QVERIFY(RegistryWriteString(QStringLiteral("Web Scheme"), QStringLiteral("http")));
        QVERIFY(RegistryWriteString(QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Web Port"), port));
        // Without this the child process could start before the settings reach the disk and miss
        // the sync switches and the port.
        QVERIFY(RegistryStore::instance().flush());
    }

    void startupLoadsTheCentresMembers()
    {
        QProcess process;
        QByteArray err;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("VELMORA_SERIAL_PORTS"), sim->devicePath());
        env.insert(QStringLiteral("VELMORA_DIALOG_ANSWERS"), answersPath);
        // The test reads its evidence from these two categories, so they have to be switched on
        // for the child.
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("velmora.startup.info=true\nvelmora.web.info=true"));
        process.setProcessEnvironment(env);
        // Reading takes the text out of the process, so each piece is appended to keep the whole
        // log for the searches below. The signal arrives while the timed checks run the event
        // loop.
        connect(&process, &QProcess::readyReadStandardError, this, [&] { err += process.readAllStandardError(); });
        process.start(program(), {});
        QVERIFY(process.waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(err.contains("velmora.startup: shown:"), 90000);
        process.terminate();
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 30000);
        // Picks up what was written last and not yet delivered by the signal.
        err += process.readAllStandardError();
        QVERIFY2(!err.contains("unanswered dialog"), err.constData());

        // The status window was shown and closed after the whole load, all
        // before the first screen.
        const qsizetype shown = err.indexOf("status window shown");
        const qsizetype closed = err.indexOf("status window closed after the load");
        const qsizetype screen = err.indexOf("velmora.startup: shown:");
        // A text that is not found has position -1. Checking the first for that is enough, as the
        // others must each lie after the one before.
        QVERIFY2(shown >= 0 && closed > shown && screen > closed, err.constData());
        QVERIFY(!Service.requestsTo(QStringLiteral("memberlist/getmemberlist/")).isEmpty());
        QVERIFY(!Service.requestsTo(QStringLiteral("events/geteventsforcentre/")).isEmpty());

        // The members are stored in the matched centre's folder.
        const QString path =
            GetUserDataFolder(QStringLiteral("Standin Athletics"), QStringLiteral("2026")) + "member_list.dat";
        QFile f(path);
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QByteArray decoded;
        // Starts at 1, as the first line is not decoded as data. The decoded lines are joined, so
        // the order in which the members were stored does not matter.
        for (qsizetype i = 1; i < lines.size(); ++i)
            decoded += TvlmMemberDataForm::DecodeDataLine(lines.at(i));
        QVERIFY(decoded.contains("m-0001"));
        QVERIFY(decoded.contains("m-0002"));
    }
};

VELMORA_TEST_MAIN(TestWebStartup)
#include "tst_webstartup.moc"

#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WebStandIn.h"
#include "WidgetProbe.h"

#include "core/Appversion.h"
#include "core/Regedit.h"
#include "members/vlmMemberData.h"
#include "platform/RegistryStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

const QString CentreGuid = QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301");

QByteArray memberList(const QStringList &guids)
{
    QJsonArray list;
    for (const QString &guid : guids)
        list.append(QJsonObject{{"memberGuid", guid},
                                {"memberID", QString::number(100 + guid.right(4).toInt())},
                                {"ageGroup", "12"},
                                {"gender", "F"},
                                {"firstname", "Ann"},
                                {"surname", "Archer"},
                                {"club", "Harriers"},
                                {"rfid", "E2" + guid.right(4)},
                                {"status", "Active"}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

} // namespace

// The real program starting with "Auto Web Sync" against a results service
// that names the centre with a name no folder can carry as it is (300
// letters; a NUL in the middle) and publishes three announcements of about
// 2 MB each. The announcements window comes up and the program keeps
// answering; the centre's members are saved in one folder of a safe, shortened
// name below the data root (nothing lands at the root itself) and are read
// back at the next start.
class TestHostileServiceE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    WebStandIn Service;
    WidgetProbe probe;
    std::unique_ptr<RealProgram> program;

    static QString dataRoot()
    {
        return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + QStringLiteral("/Tallora");
    }

    bool startProgram()
    {
        program = std::make_unique<RealProgram>();
        probe.addTo(*program);
        return program->start(*desktop, sim->devicePath(),
                              RealProgram::writeAnswers(QStringLiteral("answers.txt"), "already running=OK\n"
                                                                                       "Recovery data found=No\n"),
                              QStringLiteral("velmora.startup.info=true\nvelmora.web.info=true"));
    }

    // The entries at the data root that came of the centre's name.
    static QFileInfoList entriesOfCentre(const QString &centre)
    {
        return QDir(dataRoot())
            .entryInfoList({centre.left(3) + QLatin1Char('*')},
                           QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // The member guids of member_list.dat in `folder`.
    static QByteArray storedMembers(const QString &folder)
    {
        QFile f(folder + QStringLiteral("/2026/UserData/member_list.dat"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QList<QByteArray> lines = f.readAll().split('\n');
        QByteArray decoded;
        for (qsizetype i = 1; i < lines.size(); ++i)
            decoded += TvlmMemberDataForm::DecodeDataLine(lines.at(i));
        return decoded;
    }

  private slots:
    void initTestCase()
    {
        const QString missing = RealProgram::cannotRun(false);
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        QVERIFY2(WidgetProbe::cannotRun().isEmpty(), qPrintable(WidgetProbe::cannotRun()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        const quint16 port = Service.start();
        QVERIFY(port != 0);

        QString big;
        while (big.size() < 2 * 1024 * 1024)
            big += QStringLiteral("announcement ");
        QJsonArray announcements;
        for (const char *id : {"big-1", "big-2", "big-3"})
            announcements.append(QJsonObject{{"fobject_id", id},
                                             {"Area", "desktop"},
                                             {"Controller", ""},
                                             {"Page", "A long one"},
                                             {"Content", big},
                                             {"Link", ""},
                                             {"ShowBanner", "false"}});
        Service.setAnswer(QStringLiteral("application/getapplicationmessages/"),
                          WebStandIn::Answer::json(QJsonDocument(announcements).toJson(QJsonDocument::Compact)));

        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteBool(QStringLiteral("Initial Web Setup"), true));
        QVERIFY(RegistryWriteBool(QStringLiteral("Auto Web Sync"), true));
        QVERIFY(RegistryWriteString(QStringLiteral("Centre GUID"), CentreGuid));
        QVERIFY(RegistryWriteString(QStringLiteral("Web Scheme"), QStringLiteral("http")));
        QVERIFY(RegistryWriteString(QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Web Port"), port));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Show Hints"), 0));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (program && program->isRunning())
            program->crash();
        if (QTest::currentTestFailed() && program)
            qWarning().noquote() << program->log().right(4000);
        program.reset();
    }

    void hostileCentreNameKeepsTheMembers_data()
    {
        QTest::addColumn<QString>("centre");
        QTest::newRow("300 letters") << QString(300, QLatin1Char('A'));
        QTest::newRow("NUL inside") << QStringLiteral("Cen").append(QChar(0)).append(QStringLiteral("tre"));
    }
    void hostileCentreNameKeepsTheMembers()
    {
        QFETCH(QString, centre);
        // Each row starts on a fresh data root (the settings live elsewhere),
        // so the announcements are new again too.
        QVERIFY(QDir(dataRoot()).removeRecursively());
        const QJsonArray centres{
            QJsonObject{{"name", centre}, {"id", "1234"}, {"fob", CentreGuid}, {"season", "2026"}}};
        Service.setAnswer(QStringLiteral("centrelist/getcentrelist"),
                          WebStandIn::Answer::json(QJsonDocument(centres).toJson(QJsonDocument::Compact)));
        Service.setAnswer(QStringLiteral("memberlist/getmemberlist/"),
                          WebStandIn::Answer::json(memberList({QStringLiteral("m-0001"), QStringLiteral("m-0002")})));

        QVERIFY(startProgram());
        QVERIFY2(program->waitForLog("velmora.web: announcements shown: 3 listed, 3 new", 120000),
                 program->log().right(3000).constData());
        // The program answers while the window shows the three texts.
        ProbedWindow shown;
        QVERIFY2(probe.waitForWindow([](const ProbedWindow &w) { return w.title == QLatin1String("Announcements"); },
                                     shown, 5000),
                 "the program did not answer with the announcements window up");
        QList<ProbedWindow> windows;
        QVERIFY2(probe.windows(windows, 5000), "the program stopped answering");
        QVERIFY(probe.closeAsDesktop(QStringLiteral("Announcements")));
        QVERIFY2(program->waitForLog("velmora.startup: shown:", 90000), program->log().right(3000).constData());

        // One folder came of the name: a folder, one level of at most 255
        // bytes, no control character; nothing else of the name at the root.
        QFileInfoList entries;
        QVERIFY(TestSupport::waitFor(
            [&] {
                entries = entriesOfCentre(centre);
                return entries.size() == 1 && storedMembers(entries.first().filePath()).contains("m-0002");
            },
            30000));
        const QFileInfo folder = entries.first();
        QVERIFY2(folder.isDir(), qPrintable(folder.fileName()));
        QVERIFY(folder.fileName().toUtf8().size() <= 255);
        for (const QChar c : folder.fileName())
            QVERIFY(c.category() != QChar::Other_Control);
        QVERIFY(storedMembers(folder.filePath()).contains("m-0001"));
        // Personal data: readable by its owner only.
        const QFileInfo members(folder.filePath() + QStringLiteral("/2026/UserData/member_list.dat"));
        QCOMPARE(members.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
                 QFileDevice::Permissions());
        QVERIFY(!program->log().contains("cannot create"));
        QVERIFY(program->end());

        // The next start reads them back: the service now lists one other
        // member, and the stored ones stay beside it.
        Service.setAnswer(QStringLiteral("memberlist/getmemberlist/"),
                          WebStandIn::Answer::json(memberList({QStringLiteral("m-0003")})));
        QVERIFY(startProgram());
        QVERIFY2(program->waitForLog("velmora.startup: shown:", 120000), program->log().right(3000).constData());
        QVERIFY(program->log().contains("velmora.web: announcements: 3 downloaded, 0 new"));
        QVERIFY2(TestSupport::waitFor([&] { return storedMembers(folder.filePath()).contains("m-0003"); }, 30000),
                 program->log().right(3000).constData());
        const QByteArray stored = storedMembers(folder.filePath());
        QVERIFY(stored.contains("m-0001"));
        QVERIFY(stored.contains("m-0002"));
        QCOMPARE(entriesOfCentre(centre).size(), 1);
        QVERIFY(program->end());
    }
};

VELMORA_TEST_MAIN(TestHostileServiceE2E)
#include "tst_hostileservice_e2e.moc"

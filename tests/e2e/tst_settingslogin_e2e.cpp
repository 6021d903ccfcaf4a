#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WebStandIn.h"

#include "core/Regedit.h"
#include "core/Registry.h"
#include "members/vlmMemberData.h"
#include "platform/RegistryStore.h"

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

const QSize RaceScreenSize(1100, 585);
// The race screen's settings picture: fourth from the right of its title band.
const QPoint SettingsButton(RaceScreenSize.width() - 175, 25);
// The first tab of the settings screen's tab set ("General"), below the title band.
const QPoint FirstTab(30, 60);

} // namespace

// The real program under Xvfb against the local stand-in of the results
// service: on the settings screen's Web tab the user types the centre's
// name and password and presses Enter; the centre's members, records and
// events are downloaded. On the Member List tab a member's name is edited
// in the grid. After a restart the centre's login and the edited member
// are still there.
class TestSettingsLoginE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    WebStandIn service;
    std::unique_ptr<RealProgram> program;
    QString raceScreen;
    QString settings;

    bool startProgram()
    {
        program = std::make_unique<RealProgram>();
        if (!program->start(*desktop, sim->devicePath(),
                            RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                      "Centre ID and Password=Cancel\n"
                                                      "Are you sure you want to exit?=Yes\n"),
                            QStringLiteral("velmora.startup.info=true\nvelmora.settings.web.info=true")))
            return false;
        if (!program->waitForLog("velmora.startup: shown: race screen", 60000))
            return false;
        return TestSupport::waitFor(
            [this] { return !(raceScreen = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000);
    }
    bool openSettings()
    {
        return desktop->clickIn(raceScreen, SettingsButton) &&
               TestSupport::waitFor(
                   [this] { return !(settings = desktop->windowNamed(QStringLiteral("Settings"))).isEmpty(); }, 30000);
    }
    bool closeSettings()
    {
        const QRect frame = desktop->geometryOf(settings);
        return desktop->clickIn(settings, QPoint(frame.width() - 25, 25)) &&
               TestSupport::waitFor([this] { return desktop->windowNamed(QStringLiteral("Settings")).isEmpty(); },
                                    30000);
    }
    bool endProgram()
    {
        if (!desktop->clickIn(raceScreen, QPoint(RaceScreenSize.width() - 25, 25)))
            return false;
        return TestSupport::waitFor([this] { return !program->isRunning(); }, 60000) &&
               program->process().exitCode() == 0;
    }
    // The tab set has the focus after a click on its first tab (General);
    // `rights` arrow keys move to the tab wanted.
    bool selectTab(int rights)
    {
        if (!desktop->clickIn(settings, FirstTab))
            return false;
        for (int i = 0; i < rights; ++i)
            if (!desktop->key(QStringLiteral("Right")))
                return false;
        return true;
    }
    static QString storedText(const QString &name)
    {
        RegistryStore::instance().setLocation(QString());
        QString v;
        RegistryReadString(name, v);
        return v;
    }
    // The member of that number as the member store reads member_list.dat
    // of the stored centre.
    static s_member_data_ptr storedMember(const QString &number)
    {
        RegistryStore::instance().setLocation(QString());
        TTRegForm store;
        TTRegForm *previous = TRegForm;
        TRegForm = &store;
        TvlmMemberDataForm members;
        members.LoadMemberList();
        s_member_data_ptr m = members.FindMemberByNumber(number);
        TRegForm = previous;
        return m;
    }

  private slots:
    void initTestCase()
    {
        const QString missing = VirtualDesktop::missingTools();
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing + QStringLiteral(" missing (scripts/setup installs them)")));
        QVERIFY2(QFile::exists(RealProgram::path()), qPrintable(RealProgram::path()));
        desktop = new VirtualDesktop(this);
        QVERIFY2(desktop->start(), "Xvfb gave no display");
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        const quint16 port = service.start();
        QVERIFY(port != 0);
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("Show Hints"), 0));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 0));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Scheme"), QStringLiteral("http")));
        QVERIFY(RegistryWriteString(QString(), QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Web Port"), port));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !settings.isEmpty())
            desktop->grab(settings).save(qEnvironmentVariable("VELMORA_BUILD_DIR") +
                                         QStringLiteral("/settingslogin_failed.png"));
        if (program && program->isRunning())
            program->crash();
        program.reset();
    }

    void centreLoginDownloadsTheMembersAndAnEditOutlivesARestart()
    {
        QVERIFY2(startProgram(), program->log().constData());
        QVERIFY2(openSettings(), program->log().constData());

        // Web tab (right of General); the user name is the first field after the tabs.
        QVERIFY(selectTab(1));
        QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(desktop->type(QStringLiteral("Standin Athletics")));
        QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(desktop->type(QStringLiteral("standin-pass")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(program->waitForLog("login succeeded for Standin Athletics with 2 members", 60000),
                 program->log().constData());
        QVERIFY(!service.requestsTo(QStringLiteral("pblist/getpblist/")).isEmpty());
        QVERIFY(!service.requestsTo(QStringLiteral("centrerecordlist/")).isEmpty());
        QVERIFY(!program->log().contains("standin-pass"));

        // Member List: the first member's name cell, typed over.
        QVERIFY(selectTab(4));
        QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(desktop->key(QStringLiteral("Right")));
        QVERIFY(desktop->type(QStringLiteral("Smith, Jr, John")));
        QVERIFY(desktop->key(QStringLiteral("Return")));
        QVERIFY2(TestSupport::waitFor(
                     [] {
                         const s_member_data_ptr m = storedMember(QStringLiteral("101"));
                         return m && m->surname == QLatin1String("Smith, Jr");
                     },
                     30000),
                 program->log().constData());
        QVERIFY(closeSettings());
        QVERIFY2(endProgram(), program->log().constData());
        QCOMPARE(storedText(QStringLiteral("Centre Name")), QStringLiteral("Standin Athletics"));
        QCOMPARE(storedText(QStringLiteral("Centre GUID")), QStringLiteral("3f2504e0-4f89-11d3-9a0c-0305e82c3301"));

        // A second run: the login and the edited member are still there.
        QVERIFY2(startProgram(), program->log().constData());
        QVERIFY2(openSettings(), program->log().constData());
        QVERIFY(closeSettings());
        QVERIFY2(endProgram(), program->log().constData());
        QCOMPARE(storedText(QStringLiteral("Centre Name")), QStringLiteral("Standin Athletics"));
        const s_member_data_ptr edited = storedMember(QStringLiteral("101"));
        QVERIFY(edited);
        QCOMPARE(edited->surname, QStringLiteral("Smith, Jr"));
        QCOMPARE(edited->firstname, QStringLiteral("John"));
    }
};

VELMORA_TEST_MAIN(TestSettingsLoginE2E)
#include "tst_settingslogin_e2e.moc"

#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "core/Registry.h"
#include "platform/RegistryStore.h"
#include "settings/SettingsEventListBox.h"

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

const QSize RaceScreenSize(1100, 585);
// The race screen's settings picture: fourth from the right of its title band.
const QPoint SettingsButton(RaceScreenSize.width() - 175, 25);
// The first tab of the settings screen's tab set ("General"), below the title band.
const QPoint FirstTab(30, 60);

} // namespace

// The real program under Xvfb: the race screen's settings button opens the
// settings screen, whose tabs are walked through and pictured; "Print
// Copies" and the Pack choice of the Event List's first event are changed
// from the keyboard, the screen is closed, and both are still in the store
// after the program has been restarted and ended again.
class TestSettingsE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *sim = nullptr;
    std::unique_ptr<RealProgram> program;
    QString raceScreen;
    QString settings;
    int firstEvent = -1;
    quint8 firstEventType = 0;

    static QString picturePath(const QString &name)
    {
        return qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/settings_") + name + QStringLiteral(".png");
    }

    // Waits until the settings screen shows something other than `before`
    // and holds still, keeps that picture under `name` and returns it.
    QImage pictureAfterChange(const QImage &before, const QString &name)
    {
        QImage now;
        TestSupport::waitFor(
            [&] {
                now = desktop->grab(settings);
                return !now.isNull() && now != before;
            },
            15000);
        // Still for two pictures in a row: the repaint has ended.
        QImage next;
        TestSupport::waitFor(
            [&] {
                next = desktop->grab(settings);
                const bool still = next == now;
                now = next;
                return still;
            },
            10000);
        now.save(picturePath(name));
        return now;
    }

    bool startProgram()
    {
        program = std::make_unique<RealProgram>();
        if (!program->start(*desktop, sim->devicePath(),
                            RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                      "Centre ID and Password=Cancel\n"
                                                      "Are you sure you want to exit?=Yes\n")))
            return false;
        if (!program->waitForLog("velmora.startup: shown: race screen", 60000))
            return false;
        return TestSupport::waitFor(
            [this] { return !(raceScreen = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000);
    }

    bool endProgram()
    {
        if (!desktop->clickIn(raceScreen, QPoint(RaceScreenSize.width() - 25, 25)))
            return false;
        return TestSupport::waitFor([this] { return !program->isRunning(); }, 60000) &&
               program->process().exitCode() == 0;
    }

    static qint32 storedCopies()
    {
        RegistryStore::instance().setLocation(QString());
        qint32 v = -1;
        RegistryReadInteger(QStringLiteral("Print Copies"), v);
        return v;
    }
    quint8 storedFirstEventType() const
    {
        RegistryStore::instance().setLocation(QString());
        s_event_entry e;
        RegistryReadEvent(RegSubKeyEvents, QStringLiteral("Event %1").arg(firstEvent), e);
        return e.type;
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
        RegistryStore::instance().setLocation(QString());
        // The first-run tour would lie over the screens this test clicks on.
        QVERIFY(RegistryWriteInteger(QStringLiteral("Show Hints"), 0));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 0));
        // The store as the program will find it: the first event the Event
        // List shows, and its choice now.
        {
            TTRegForm store;
            const QList<s_event_list_group> groups = SettingsEventListBox::EventListGroups(store);
            QVERIFY(!groups.isEmpty() && !groups.first().rows.isEmpty());
            firstEvent = groups.first().rows.first().index;
            firstEventType = store.GetEvent(firstEvent).type;
        }
        QVERIFY(RegistryStore::instance().flush());
        QCOMPARE(storedCopies(), 1);
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !settings.isEmpty())
            desktop->grab(settings).save(picturePath(QStringLiteral("failed")));
        if (program && program->isRunning())
            program->crash();
        program.reset();
    }

    void changesMadeOnTheSettingsScreenOutliveARestart()
    {
        QVERIFY2(startProgram(), program->log().constData());
        QVERIFY(desktop->clickIn(raceScreen, SettingsButton));
        QVERIFY2(
            TestSupport::waitFor(
                [this] { return !(settings = desktop->windowNamed(QStringLiteral("Settings"))).isEmpty(); }, 30000),
            program->log().constData());
        // It opens at the Web tab.
        QImage shown = pictureAfterChange(QImage(), QStringLiteral("web"));
        QVERIFY2(VirtualDesktop::colourCount(shown) > 20, "the settings screen is blank");

        // General, then Printing by the arrow key.
        QVERIFY(desktop->clickIn(settings, FirstTab));
        shown = pictureAfterChange(shown, QStringLiteral("general"));
        QVERIFY(desktop->key(QStringLiteral("Right")));
        shown = pictureAfterChange(shown, QStringLiteral("web_from_tabs"));
        QVERIFY(desktop->key(QStringLiteral("Right")));
        shown = pictureAfterChange(shown, QStringLiteral("printing"));
        // The copies box is the seventh control of the tab (the A5 XC settings
        // are hidden with the Star Ribbon template); "3" chooses its item.
        for (int i = 0; i < 7; ++i)
            QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(desktop->type(QStringLiteral("3")));
        shown = pictureAfterChange(shown, QStringLiteral("printing_copies"));

        // The Event List: open the first category and tick the first event's Pack cell.
        QVERIFY(desktop->clickIn(settings, FirstTab));
        shown = pictureAfterChange(shown, QStringLiteral("general_again"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(desktop->key(QStringLiteral("Right")));
        shown = pictureAfterChange(shown, QStringLiteral("eventlist"));
        QVERIFY(desktop->key(QStringLiteral("Tab")));
        for (const char *k : {"Right", "Down", "Right", "Right", "Right", "space"})
            QVERIFY(desktop->key(QString::fromLatin1(k)));
        shown = pictureAfterChange(shown, QStringLiteral("eventlist_ticked"));

        // The remaining tabs, each pictured.
        QVERIFY(desktop->clickIn(settings, FirstTab));
        shown = pictureAfterChange(shown, QStringLiteral("general_last"));
        for (int i = 0; i < 3; ++i)
            QVERIFY(desktop->key(QStringLiteral("Right")));
        shown = pictureAfterChange(shown, QStringLiteral("eventlist_again"));
        for (const char *tab : {"memberlist", "records", "wavetimes", "peripherals", "help"}) {
            QVERIFY(desktop->key(QStringLiteral("Right")));
            shown = pictureAfterChange(shown, QString::fromLatin1(tab));
        }

        // The close picture at the top right ends the screen.
        const QRect frame = desktop->geometryOf(settings);
        QVERIFY(desktop->clickIn(settings, QPoint(frame.width() - 25, 25)));
        QVERIFY(
            TestSupport::waitFor([this] { return desktop->windowNamed(QStringLiteral("Settings")).isEmpty(); }, 30000));
        QVERIFY2(endProgram(), program->log().constData());
        QCOMPARE(storedCopies(), 3);
        QCOMPARE(storedFirstEventType(), quint8(firstEventType ^ EventTypeNonGated));

        // A second run reads them and keeps them; there the setup screen's
        // settings picture opens the screen too, and the setup screen's close
        // picture ends the program.
        QVERIFY2(startProgram(), program->log().constData());
        QVERIFY(desktop->clickIn(raceScreen, QPoint(515, 25)));
        QString setup;
        QRect setupFrame;
        QVERIFY(TestSupport::waitFor(
            [&] {
                setup = desktop->windowNamed(QStringLiteral("Setup"));
                return !setup.isEmpty() && (setupFrame = desktop->geometryOf(setup)).width() >= 1000;
            },
            30000));
        // The setup screen's window pictures stand 10 pixels from its right edge:
        // settings is the fourth from the right.
        QVERIFY(desktop->clickIn(setup, QPoint(setupFrame.width() - 10 - 175, 30)));
        QVERIFY2(
            TestSupport::waitFor(
                [this] { return !(settings = desktop->windowNamed(QStringLiteral("Settings"))).isEmpty(); }, 30000),
            program->log().constData());
        pictureAfterChange(QImage(), QStringLiteral("from_setup"));
        const QRect again = desktop->geometryOf(settings);
        QVERIFY(desktop->clickIn(settings, QPoint(again.width() - 25, 25)));
        QVERIFY(
            TestSupport::waitFor([this] { return desktop->windowNamed(QStringLiteral("Settings")).isEmpty(); }, 30000));
        QVERIFY(desktop->clickIn(setup, QPoint(setupFrame.width() - 10 - 25, 30)));
        QVERIFY2(TestSupport::waitFor([this] { return !program->isRunning(); }, 60000), program->log().constData());
        QCOMPARE(program->process().exitCode(), 0);
        QCOMPARE(storedCopies(), 3);
        QCOMPARE(storedFirstEventType(), quint8(firstEventType ^ EventTypeNonGated));
    }
};

VELMORA_TEST_MAIN(TestSettingsE2E)
#include "tst_settings_e2e.moc"

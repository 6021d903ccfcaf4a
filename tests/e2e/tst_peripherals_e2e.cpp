// The real program under Xvfb with two long-range readers and a desktop
// reader simulated on pseudo-terminals and no reader port chosen yet: on the
// settings screen's Peripherals tab the user ticks the desktop reader and
// picks the three readers' ports from the keyboard, the three lamps turn
// lime, and once the race is started a tag read by each long-range reader
// becomes a time record of the race from that reader, and the desktop
// reader's tag takes the route to the active screen. The ports chosen are
// still in the store after the program has ended.

#include "ReaderSimulator.h"
#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitSimulator.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"
#include "racefiles/vlmDrovoraFileConsolidator.h"
#include "radio/RadioMessageCodes.h"
#include "radio/Unitdata.h"
#include "rfid/vlmRFIDR2000Interface.h"

#include <QDirIterator>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;
using rfidsim::Model;
using rfidsim::ReaderSimulator;

namespace {

const QSize RaceScreenSize(1100, 585);
// The race screen's settings picture: fourth from the right of its title band.
const QPoint SettingsButton(RaceScreenSize.width() - 175, 25);
// The first tab of the settings screen's tab set ("General"), below the title band.
const QPoint FirstTab(30, 60);
// From the tab set, Tab reaches the desktop reader's box after two presses;
// once it is ticked, its port box is two further on, and long-range reader
// 1's port box eight after that (the clock is off).
constexpr int TabsToDesktopBox = 2;
constexpr int TabsToDesktopPort = 2;
constexpr int TabsToReader1Port = 8;

// Pixels of the lamps' lime on a picture.
int limePixels(const QImage &image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == 0x00FF00)
                ++n;
    return n;
}

s_race_info readRace(const QString &path)
{
    s_race_info race;
    TvlmDrovoraFileConsolidatorForm reader;
    if (!QFileInfo(path).isFile() || !reader.ReadFirstRaceBlock(path, race))
        return s_race_info();
    return race;
}

QStringList backups()
{
    QStringList out;
    QDirIterator it(TestSupport::homePath() + QStringLiteral("/Documents"), {QStringLiteral("HV_*.kdv")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("/Backup/")))
            out << path;
    }
    return out;
}

} // namespace

class TestPeripheralsE2E : public QObject
{
    Q_OBJECT

    VirtualDesktop *desktop = nullptr;
    UnitSimulator *hub = nullptr;
    std::array<ReaderSimulator *, 2> readers{};
    ReaderSimulator *desk = nullptr;
    std::unique_ptr<RealProgram> program;
    QString raceScreen;
    QString settings;

    static QString picturePath(const QString &name)
    {
        return qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/peripherals_") + name +
               QStringLiteral(".png");
    }
    static qint32 stored(const QString &name)
    {
        RegistryStore::instance().setLocation(QString());
        qint32 v = -1;
        RegistryReadInteger(QStringLiteral("RFID"), name, v);
        return v;
    }
    // Waits until the settings screen differs from `before` (when given) and
    // holds still: the handler of a key has run to its end, so the next key
    // finds the controls it enabled (opening a port lets queued keys in early).
    bool settle(const QImage &before = QImage())
    {
        QImage now;
        if (!before.isNull() &&
            !TestSupport::waitFor([&] { return (now = desktop->grab(settings)) != before && !now.isNull(); }, 15000))
            return false;
        return desktop->waitSettled(settings, 300, 15000);
    }
    // Chooses "Comm <port>" in the focused port box: its list opened, the
    // item found by its text, taken with Return (one choice, one handler run).
    bool choosePort(int port)
    {
        const qint64 pid = program->process().processId();
        const int before = desktop->visibleWindowsOf(pid);
        return desktop->key(QStringLiteral("F4")) &&
               TestSupport::waitFor([&] { return desktop->visibleWindowsOf(pid) > before; }, 20000) &&
               desktop->type(QStringLiteral("Comm %1").arg(port)) && desktop->key(QStringLiteral("Return"));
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
        hub = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(hub->isOpen(), qPrintable(hub->errorString()));
        for (auto &r : readers) {
            r = new ReaderSimulator(Model::R2000, this);
            QVERIFY2(r->isOpen(), qPrintable(r->errorString()));
        }
        desk = new ReaderSimulator(Model::FDY8100U, this);
        QVERIFY2(desk->isOpen(), qPrintable(desk->errorString()));
        // A Pack race on the race screen at start-up, the hub on port 201;
        // long-range readers on (model "R2000", the default) but no port chosen,
        // the desktop reader ("FDY-8100U", the default) off.
        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 0));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("RFID Layout"), 1));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Start Ignore Period"), 0));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Serial Port"), 201));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Show Hints"), 0));
        QVERIFY(RegistryStore::instance().flush());
    }

    void cleanup()
    {
        if (QTest::currentTestFailed() && !settings.isEmpty())
            desktop->grab(settings).save(picturePath(QStringLiteral("failed")));
        if (program && program->isRunning())
            program->crash();
        program.reset();
    }

    void readersChosenOnThePeripheralsTabTimeTheRace()
    {
        program = std::make_unique<RealProgram>();
        const QString ports =
            QStringList{hub->devicePath(), readers[0]->devicePath(), readers[1]->devicePath(), desk->devicePath()}.join(
                QLatin1Char(':'));
        QVERIFY(program->start(*desktop, ports,
                               RealProgram::writeAnswers(QStringLiteral("answers.txt"),
                                                         "Centre ID and Password=Cancel\n"
                                                         "Are you sure you want to stop the race?=Yes\n"
                                                         "Are you sure you want to exit?=Yes\n"),
                               QStringLiteral("velmora.startup.info=true\nvelmora.rfid.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: race screen", 60000), program->log().constData());
        QVERIFY(TestSupport::waitFor(
            [this] { return !(raceScreen = desktop->windowNamed(QStringLiteral("Velmora"))).isEmpty(); }, 30000));
        const QByteArray region = TvlmRFIDR2000InterfaceForm::RegionCommand();
        QCOMPARE(readers[0]->commandCount(region), 0);

        // The settings screen at its Peripherals tab: General, then seven to the right.
        QVERIFY(desktop->clickIn(raceScreen, SettingsButton));
        QVERIFY2(
            TestSupport::waitFor(
                [this] { return !(settings = desktop->windowNamed(QStringLiteral("Settings"))).isEmpty(); }, 30000),
            program->log().constData());
        QVERIFY(settle()); // the screen lays itself out
        QVERIFY(desktop->clickIn(settings, FirstTab));
        for (int i = 0; i < 7; ++i)
            QVERIFY(desktop->key(QStringLiteral("Right")));
        QImage before;
        QVERIFY(TestSupport::waitFor(
            [&] {
                before = desktop->grab(settings);
                return !before.isNull() && VirtualDesktop::colourCount(before) > 10;
            },
            15000));
        before.save(picturePath(QStringLiteral("before")));
        QCOMPARE(limePixels(before), 0); // in use, no port open: red

        // The desktop reader ticked and given its port; then long-range
        // reader 1's port box and reader 2's, each given its reader's port.
        for (int i = 0; i < TabsToDesktopBox; ++i)
            QVERIFY(desktop->key(QStringLiteral("Tab")));
        QImage unticked = desktop->grab(settings);
        QVERIFY(desktop->key(QStringLiteral("space")));
        QVERIFY(settle(unticked));
        for (int i = 0; i < TabsToDesktopPort; ++i)
            QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(choosePort(204));
        QVERIFY2(program->waitForLog("desktop reader \"FDY-8100U\" on port 204 open", 20000),
                 program->log().constData());
        QVERIFY(settle());
        for (int i = 0; i < TabsToReader1Port; ++i)
            QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(choosePort(202));
        QVERIFY2(program->waitForLog("long-range reader 1 \"R2000\" on port 202 open", 20000),
                 program->log().constData());
        QVERIFY(settle());
        QVERIFY(desktop->key(QStringLiteral("Tab")));
        QVERIFY(choosePort(203));
        QVERIFY2(program->waitForLog("long-range reader 2 \"R2000\" on port 203 open", 20000),
                 program->log().constData());
        for (ReaderSimulator *r : readers)
            QVERIFY2(TestSupport::waitFor([&] { return r->commandCount(region) >= 1; }, 20000),
                     program->log().constData());

        // The three lamps lime on the screen.
        QImage after;
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         after = desktop->grab(settings);
                         return limePixels(after) >= 3 * 60;
                     },
                     15000),
                 qPrintable(QStringLiteral("%1 lime pixels").arg(limePixels(after))));
        after.save(picturePath(QStringLiteral("chosen")));

        // The screen closed, the race started with Ctrl: the readers start their inventory.
        const QRect frame = desktop->geometryOf(settings);
        QVERIFY(desktop->clickIn(settings, QPoint(frame.width() - 25, 25)));
        QVERIFY(
            TestSupport::waitFor([this] { return desktop->windowNamed(QStringLiteral("Settings")).isEmpty(); }, 30000));
        const QByteArray inventory = TvlmRFIDR2000InterfaceForm().InventoryCommand();
        const int startsBefore = hub->messagesOfType(MSG_RACE_START, UNIT_SERIAL_HUB);
        bool started = false;
        for (int attempt = 0; attempt < 6 && !started; ++attempt)
            started = desktop->focus(raceScreen) && desktop->key(QStringLiteral("ctrl")) &&
                      TestSupport::waitFor(
                          [&] { return hub->messagesOfType(MSG_RACE_START, UNIT_SERIAL_HUB) > startsBefore; }, 4000);
        QVERIFY2(started, program->log().constData());
        for (ReaderSimulator *r : readers)
            QVERIFY2(TestSupport::waitFor([&] { return r->commandCount(inventory) >= 1; }, 20000),
                     program->log().constData());

        // One tag from each reader: two records, each from its reader.
        const QByteArray tag1 = QByteArray::fromHex("e28068940000500000000101");
        const QByteArray tag2 = QByteArray::fromHex("e28068940000500000000202");
        QVERIFY(readers[0]->sendTags({tag1}));
        QVERIFY(readers[1]->sendTags({tag2}, 1));
        s_race_info race;
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         const QStringList files = backups();
                         if (files.isEmpty())
                             return false;
                         race = readRace(files.last());
                         return race.timeRecords.size() >= 2;
                     },
                     60000),
                 qPrintable(QStringLiteral("%1 records").arg(race.timeRecords.size())));
        QCOMPARE(race.timeRecords.size(), 2);
        QHash<QString, int> laneOf;
        for (const TriggerRef &rec : race.timeRecords)
            laneOf.insert(rec->rfid, rec->lane);
        QCOMPARE(laneOf.value(QString::fromLatin1(tag1.toHex())), 1);
        QCOMPARE(laneOf.value(QString::fromLatin1(tag2.toHex())), 2);
        // The desktop reader's tag is handed to the route of the active screen.
        QVERIFY(desk->sendTags({QByteArray::fromHex("e28068940000500000000303")}));
        QVERIFY2(program->waitForLog("desktop reader tag \"e28068940000500000000303\"", 20000),
                 program->log().constData());

        QVERIFY(program->end());
        QCOMPARE(stored(QStringLiteral("RFID Serial Port")), 202);
        QCOMPARE(stored(QStringLiteral("RFID Serial Port 2")), 203);
        RegistryStore::instance().setLocation(QString());
        qint32 deskPort = -1;
        RegistryReadInteger(QStringLiteral("RFID Reader Serial Port"), deskPort);
        QCOMPARE(deskPort, 204);
    }
};

VELMORA_TEST_MAIN(TestPeripheralsE2E)
#include "tst_peripherals_e2e.moc"

#include "FirmwareImageFile.h"
#include "RealProgram.h"
#include "TestSupport.h"
#include "UnitBootloader.h"
#include "VirtualDesktop.h"
#include "WaitFor.h"
#include "WebStandIn.h"

#include "core/Regedit.h"
#include "platform/RegistryStore.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using hubsim::BootloaderUnitSimulator;
using hubsim::FirmwareImageFile;
using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

// Serials are this plus the lane, so the three gates are 6302, 6303 and 6304.
constexpr qint32 FirstGate = 6301;
// The same version as the "2.05" in the published record; the gates start at 119.
constexpr quint16 NewVersion = 205;

} // namespace

// The real program on a virtual desktop updates the firmware of two gates
// from the setup screen's update buttons: the firmware published on the
// stand-in of the results service is downloaded once, checked, and written
// through each gate's bootloader, whose flash then holds the image.
class TestUnitFirmwareE2E : public QObject
{
    Q_OBJECT
    VirtualDesktop *desktop = nullptr;
    BootloaderUnitSimulator *sim = nullptr;
    WebStandIn service;
    FirmwareImageFile firmware{64};
    std::unique_ptr<RealProgram> program;

    // The screen point of an update button the setup screen offers.
    QPoint offeredButton(const QString &name) const
    {
        // The log prints a Qt point, so its brackets are escaped: "QPoint(120,45)" gives 120 and
        // 45 in the two groups.
        const QRegularExpression re(QStringLiteral("update offered: %1 at QPoint\\((\\d+),(\\d+)\\)").arg(name));
        QRegularExpressionMatchIterator it = re.globalMatch(QString::fromLocal8Bit(program->log()));
        QPoint at;
        // The last match wins, as the screen may have placed the button anew. Without a match the
        // point stays (0,0), which callers read as not offered yet.
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            at = QPoint(m.captured(1).toInt(), m.captured(2).toInt());
        }
        return at;
    }

    bool flashHoldsTheImage(qint32 serial) const
    {
        const hubsim::UnitBootloader *boot = sim->bootloader(serial);
        // A gate without a bootloader counts as not updated. Matching flash alone is not enough:
        // the gate must also have left its bootloader, so that the update is over and not just
        // written.
        return boot && !boot->inBootloader() && boot->flash() == firmware.memory();
    }

    void updateThroughItsButton(qint32 serial, int lane)
    {
        const QString button = QStringLiteral("UpdateLaneButton%1").arg(lane);
        const QString window = QStringLiteral("Update Gate Unit");
        // The button is clicked where the screen last placed it, again if
        // the window had not settled yet.
        bool opened = false;
        // Each attempt waits up to 60 seconds for the button and 15 for an effect of the click.
        // Matching flash counts as opened too, since a quick update could close its window between
        // two looks.
        for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
            QPoint at;
            QVERIFY2(TestSupport::waitFor([&] { return !(at = offeredButton(button)).isNull(); }, 60000),
                     program->log().right(3000).constData());
            QVERIFY(desktop->click(at));
            opened = TestSupport::waitFor(
                [&] { return !desktop->windowNamed(window).isEmpty() || flashHoldsTheImage(serial); }, 15000);
        }
        QVERIFY2(opened, program->log().right(3000).constData());
        QVERIFY2(TestSupport::waitFor([&] { return flashHoldsTheImage(serial); }, 120000),
                 program->log().right(3000).constData());
        // The window must be gone before the next gate's turn, or it would pass for the one that
        // the next click should open.
        QVERIFY(TestSupport::waitFor([&] { return desktop->windowNamed(window).isEmpty(); }, 30000));
        QCOMPARE(sim->unit(serial)->version, NewVersion);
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
        sim = new BootloaderUnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        const quint16 port = service.start();
        QVERIFY(port != 0);

        // 1.5 KB of program with an erased stretch, for a gate, version 2.05.
        QByteArray image;
        // As 29 is odd, the values run through all 256 bytes before they repeat: 3, 32, 61 and on,
        // with i = 9 wrapping from 264 to 8.
        for (int i = 0; i < 1536; ++i)
            image.append(char((i * 29 + 3) & 0xFF));
        image.replace(512, 192, QByteArray(192, char(0xFF)));
        firmware.addImage(0x0200, image);
        firmware.addType(2);
        firmware.addVersion(NewVersion);
        firmware.addDescription(QStringLiteral("Gate firmware"));
        const QByteArray file = firmware.text(true);
        service.setAnswer(QStringLiteral("files/gate205.kdv"), WebStandIn::Answer::text(file));
        const QJsonObject record{
            {QStringLiteral("fobject_id"), QStringLiteral("fw-gate")},
            {QStringLiteral("Name"), QStringLiteral("Gate Firmware")},
            {QStringLiteral("Version"), QStringLiteral("2.05")},
            {QStringLiteral("Url"), QStringLiteral("http://127.0.0.1:%1/api/files/gate205.kdv").arg(port)},
            {QStringLiteral("FileSize"), QString::number(file.size())}};
        service.setAnswer(QStringLiteral("application/getlatestversionbyname/Gate Firmware"),
                          WebStandIn::Answer::json(QJsonDocument(record).toJson(QJsonDocument::Compact)));

        RegistryStore::instance().setLocation(QString());
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("Show Pack Setup"), 1));
        QVERIFY(RegistryWriteInteger(QStringLiteral("RFID"), QStringLiteral("RFID Layout"), 0));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Number of Lanes"), 3));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Start Lane"), 1));
        QVERIFY(RegistryWriteInteger(QString(), QStringLiteral("Remember Units"), 1));
        QVERIFY(RegistryWriteBool(QStringLiteral("Show Hints"), false));
        QVERIFY(RegistryWriteString(QStringLiteral("Web Scheme"), QStringLiteral("http")));
        QVERIFY(RegistryWriteString(QStringLiteral("Web Host"), QStringLiteral("127.0.0.1")));
        QVERIFY(RegistryWriteInteger(QStringLiteral("Web Port"), port));
        // Lanes count from 1 but the remembered slots from 0: lane 1 is slot 0 and serial 6302.
        for (int lane = 1; lane <= 3; ++lane) {
            UnitSimulator::Unit &gate = sim->addUnit(FirstGate + lane, UnitSimulator::Gate, "Gate", 119);
            // The whole flash is 0x5A, unlike both the erased 0xFF and the image, so an untouched
            // gate can be told from an erased or written one.
            sim->addBootloader(gate.serial, NewVersion).setFlash(QByteArray(65536, char(0x5A)));
            QVERIFY(RealProgram::rememberUnit(lane - 1, gate, quint8(lane)));
        }
        // The settings have to be written out before the program starts and reads them.
        QVERIFY(RegistryStore::instance().flush());
    }

    void twoGatesAreUpdatedFromTheSetupScreen()
    {
        const QString answers = RealProgram::writeAnswers(
            QStringLiteral("answers.txt"),
            "already running=OK\nCentre ID and Password=Cancel\nRecovery data found=No\n"
            "The firmware file will now be downloaded and installed=Yes\n"
            "The firmware file will now be installed=Yes\nAre you sure you want to exit?=Yes\n"
            "properly formatted Halvern Systems firmware file=OK\n");
        program = std::make_unique<RealProgram>();
        QVERIFY(program->start(*desktop, sim->devicePath(), answers,
                               QStringLiteral("velmora.startup.info=true\nvelmora.setup.info=true\n"
                                              "velmora.maintenance.firmware.info=true")));
        QVERIFY2(program->waitForLog("velmora.startup: shown: setup screen", 90000), program->log().constData());
        // The gates report in and are admitted on their remembered lanes.
        for (int lane = 1; lane <= 3; ++lane) {
            const qint32 serial = FirstGate + lane;
            bool claimed = false;
            // One announcement may go unheard while the program is still opening its port, so it
            // is repeated up to ten times, two seconds apart, until the gate is claimed.
            for (int call = 0; call < 10 && !claimed; ++call) {
                sim->announce(serial);
                claimed = TestSupport::waitFor([&] { return sim->unit(serial)->claimed; }, 2000);
            }
            QVERIFY2(claimed, qPrintable(QString::number(serial)));
        }

        updateThroughItsButton(FirstGate + 1, 1);
        // Downloaded once and kept for the next unit.
        QCOMPARE(service.requestsTo(QStringLiteral("files/gate205.kdv")).size(), 1);
        // The search covers the whole home folder and the path is checked afterwards, so a
        // misplaced file is found and reported. The iterator advances only once, so it.filePath()
        // keeps naming this file for the steps below.
        QDirIterator it(TestSupport::homePath(), {QStringLiteral("Gate Firmware 2.05.kdv")}, QDir::Files,
                        QDirIterator::Subdirectories);
        QVERIFY(it.hasNext());
        QVERIFY(it.next().endsWith(QStringLiteral("/UserData/Firmware Updates/Gate/Gate Firmware 2.05.kdv")));

        updateThroughItsButton(FirstGate + 2, 2);
        QCOMPARE(service.requestsTo(QStringLiteral("files/gate205.kdv")).size(), 1);

        // A damaged file is refused before the unit is touched, and removed
        // so that the next attempt downloads it again.
        QFile kept(it.filePath());
        QVERIFY(kept.open(QIODevice::ReadWrite));
        QByteArray damaged = kept.readAll();
        // Swaps one character 20 places after the first ".R": an 'A' becomes 'B', anything else
        // 'A', so it is sure to change. The length stays the same, so a size check cannot be what
        // refuses the file.
        damaged[damaged.indexOf(".R") + 20] = damaged.at(damaged.indexOf(".R") + 20) == 'A' ? 'B' : 'A';
        // Reading left the position at the end; without going back, the damaged text would be
        // appended to the good one.
        QVERIFY(kept.seek(0));
        QCOMPARE(kept.write(damaged), damaged.size());
        kept.close();
        const qint32 third = FirstGate + 3;
        QPoint at;
        QVERIFY(TestSupport::waitFor(
            [&] { return !(at = offeredButton(QStringLiteral("UpdateLaneButton3"))).isNull(); }, 60000));
        QVERIFY(desktop->click(at));
        QVERIFY2(TestSupport::waitFor([&] { return !QFile::exists(it.filePath()); }, 30000),
                 program->log().right(3000).constData());
        QCOMPARE(sim->bootloader(third)->boots, 0);
        QCOMPARE(sim->messagesOfType(2, third), 0); // no Reboot went out
        QVERIFY(sim->bootloader(third)->flash() == QByteArray(65536, char(0x5A)));

        // A published file with the right header, type and version but
        // nothing to write is refused the same way.
        FirmwareImageFile empty(64);
        empty.addType(2);
        empty.addVersion(NewVersion);
        // Of the published size, so that only its content can refuse it: a
        // description of n characters takes 10 + 4n bytes, an ignored record 6.
        const int pad = int(firmware.text(true).size() - empty.text(true).size());
        int others = 0;
        // Each ignored record shifts the remainder by two, so an even pad needs one at most. A pad
        // of 100 leaves 90, which 4 does not divide; one record leaves 84, so the description gets
        // 21 characters: 6 + 10 + 84 = 100.
        while ((pad - 10 - 6 * others) % 4 != 0)
            ++others;
        for (int i = 0; i < others; ++i)
            empty.addOther('Z');
        empty.addDescription(QString((pad - 10 - 6 * others) / 4, QLatin1Char('x')));
        QCOMPARE(empty.text(true).size(), firmware.text(true).size());
        // Only the file changes. The published record still gives the old size, which the padded
        // text matches.
        service.setAnswer(QStringLiteral("files/gate205.kdv"), WebStandIn::Answer::text(empty.text(true)));
        QVERIFY(TestSupport::waitFor(
            [&] { return !(at = offeredButton(QStringLiteral("UpdateLaneButton3"))).isNull(); }, 60000));
        QVERIFY(desktop->click(at));
        // The second request has to be awaited first: the kept file is already gone from the
        // refusal above, so the check for its absence below would otherwise pass before anything
        // was downloaded.
        QVERIFY2(TestSupport::waitFor(
                     [&] { return service.requestsTo(QStringLiteral("files/gate205.kdv")).size() == 2; }, 30000),
                 program->log().right(3000).constData());
        QVERIFY2(TestSupport::waitFor(
                     [&] {
                         return !QFile::exists(it.filePath()) &&
                                desktop->windowNamed(QStringLiteral("Update Gate Unit")).isEmpty();
                     },
                     30000),
                 program->log().right(3000).constData());
        // Two completions belong to lanes 1 and 2, so neither bad file was reported as installed
        // on lane 3.
        QCOMPARE(int(program->log().count("Update complete")), 2);
        QCOMPARE(sim->messagesOfType(2, third), 0);
        QCOMPARE(sim->bootloader(third)->erases, 0);
        QCOMPARE(sim->unit(third)->version, quint16(119));
        QVERIFY(!program->log().contains("unanswered dialog"));
        QVERIFY(program->end());
    }
};

VELMORA_TEST_MAIN(TestUnitFirmwareE2E)
#include "tst_unitfirmware_e2e.moc"

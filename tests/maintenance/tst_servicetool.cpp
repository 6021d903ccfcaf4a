#include "FirmwareImageFile.h"
#include "ServiceUnits.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/Regedit.h"
#include "core/THVStringGrid.h"
#include "core/TShape.h"
#include "maintenance/ServiceLiteForm.h"
#include "maintenance/ServiceLiteSetProduction.h"
#include "maintenance/ServiceTestBed.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/xbee.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

using hubsim::BootloaderUnitSimulator;
using hubsim::FirmwareImageFile;
using hubsim::HubSimulator;
using hubsim::ServiceUnitSimulator;
using hubsim::UnitSimulator;

namespace {

QByteArray le32(quint32 v)
{
    QByteArray b;
    for (int i = 0; i < 4; ++i)
        b.append(char((v >> (8 * i)) & 0xFF));
    return b;
}

QByteArray pattern(int n, int seed)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b.append(char((i * 7 + seed) & 0x7F));
    return b;
}

} // namespace

// The service tool against the hub simulator with bench units behind it: the
// module set-up of both families, the unit list, the bootloader, production
// numbering, the gate test bed and the microphone poll.
class TestServiceTool : public QObject
{
    Q_OBJECT

    // The units behind the hub: the bench units, or the bootloader model alone.
    std::unique_ptr<BootloaderUnitSimulator> units;
    ServiceUnitSimulator *sim = nullptr;
    std::unique_ptr<TTSerial> channel;
    std::unique_ptr<TServiceLiteMain> tool;
    std::unique_ptr<TServiceLiteSetProduction> production;
    QTemporaryDir dir;

    // A fresh simulator of `family` on the hub link, and the tool shown on it.
    void connectTool(HubSimulator::Family family, int deviceType = 3, bool benchUnits = true)
    {
        tool.reset();
        production.reset();
        channel.reset();
        sim = nullptr;
        if (benchUnits)
            units = std::make_unique<ServiceUnitSimulator>(family);
        else
            units = std::make_unique<BootloaderUnitSimulator>(family);
        sim = qobject_cast<ServiceUnitSimulator *>(units.get());
        QVERIFY2(units->isOpen(), qPrintable(units->errorString()));
        units->setDeviceType(deviceType);
        qputenv("VELMORA_SERIAL_PORTS", units->devicePath().toLocal8Bit());
        xbee_family = XBEE_FAMILY_24;
        channel = std::make_unique<TTSerial>();
        InstallHubChannel(channel.get());
        QVERIFY(channel->OpenPortReceiving(true, 38400, 201));
        production = std::make_unique<TServiceLiteSetProduction>();
        tool = std::make_unique<TServiceLiteMain>();
        tool->OpenedFromHub = true;
        tool->show();
        QVERIFY(RadioMessageHandler == ServiceLiteReceive);
    }

    int rowOf(int32_t id) const
    {
        const int row = tool->FindUnitRow(id);
        return row;
    }
    QString cell(int32_t id, int col) const
    {
        const int row = rowOf(id);
        return row > 0 ? tool->StringGridUnits->Cells(col, row) : QStringLiteral("<no row>");
    }
    bool waitForRow(int32_t id)
    {
        return TestSupport::waitFor([&] { return rowOf(id) > 0; }, 10000);
    }
    int sentOf(quint8 type, int32_t destination) const { return units->messagesOfType(type, destination); }
    // A click on the row's Serial cell opens its editor; the number is typed and Enter pressed.
    bool typeIntoSerialCell(int row, const QString &number)
    {
        const QRect cellRect =
            tool->StringGridUnits->visualItemRect(tool->StringGridUnits->Cell(TServiceLiteMain::ColSerial, row));
        tool->StringGridUnitsMouseDown(Qt::LeftButton, cellRect.center());
        auto *editor = tool->StringGridUnits->viewport()->findChild<QLineEdit *>();
        if (!tool->IsEditingSerial() || !editor)
            return false;
        editor->setText(number);
        QTest::keyClick(editor, Qt::Key_Return);
        return true;
    }
    void selectOnly(const QList<int32_t> &ids)
    {
        tool->StringGridUnits->clearSelection();
        for (int32_t id : ids)
            tool->StringGridUnits->selectionModel()->select(tool->StringGridUnits->model()->index(rowOf(id), 0),
                                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    QString saveImage(const FirmwareImageFile &file)
    {
        const QString path = dir.filePath(QStringLiteral("unit.kdv"));
        return file.save(path) ? path : QString();
    }

  private slots:
    void init()
    {
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        PlatformClock::useSystem();
    }

    void cleanupTestCase()
    {
        tool.reset();
        production.reset();
        InstallHubChannel(nullptr);
        channel.reset();
    }

    // The module is set up on either family, the hub's races are stopped,
    // and an announcing unit is listed with battery and reception.
    void moduleAndUnitList_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("deviceType");
        QTest::addColumn<QList<std::pair<QByteArray, QByteArray>>>("setting");
        QTest::addColumn<bool>("percentReception");
        QTest::newRow("2.4 GHz") << int(HubSimulator::Family24) << 3
                                 << QList<std::pair<QByteArray, QByteArray>>{{"CH", "\x17"},
                                                                             {"ID", "\x33\x32"},
                                                                             {"ST", "\x03\xE8"}}
                                 << true;
        QTest::newRow("900 MHz") << int(HubSimulator::Family900) << 11
                                 << QList<std::pair<QByteArray, QByteArray>>{{"CE", "\x02"}, {"NH", "\x01"}} << false;
    }
    void moduleAndUnitList()
    {
        QFETCH(int, family);
        QFETCH(int, deviceType);
        using Settings = QList<std::pair<QByteArray, QByteArray>>;
        QFETCH(Settings, setting);
        QFETCH(bool, percentReception);
        connectTool(HubSimulator::Family(family), deviceType);
        sim->clearLog();
        QVERIFY(tool->ApplyRadioSettings());
        QCOMPARE(xbee_family, family == HubSimulator::Family900 ? XBEE_FAMILY_900 : XBEE_FAMILY_24);
        for (auto [command, value] : setting)
            QCOMPARE(sim->atValue(command).toHex(), value.toHex());
        // The module stores the settings last.
        QVERIFY(TestSupport::waitFor([&] { return sim->atCommands().last().command == "WR"; }, 5000));

        tool->StopRacesAtHub();
        QVERIFY(TestSupport::waitFor([&] { return sentOf(MSG_RACE_STOP, UNIT_SERIAL_HUB) >= 12; }, 10000));
        QList<QByteArray> stops;
        for (const HubSimulator::Transmit &t : sim->transmits())
            if (t.message.type == MSG_RACE_STOP && !stops.contains(t.message.payload))
                stops.append(t.message.payload);
        QCOMPARE(stops.size(), 12);
        QVERIFY(stops.contains(QByteArray("\x05\x01", 2)) && stops.contains(QByteArray("\x05\x00", 2)));

        sim->addUnit(1401, UnitSimulator::Gate, "GATE1401", 119).batteryRaw = 520;
        sim->announce(1401);
        QVERIFY(waitForRow(1401));
        QCOMPARE(cell(1401, TServiceLiteMain::ColType), QStringLiteral("Gate"));
        QCOMPARE(cell(1401, TServiceLiteMain::ColId), QStringLiteral("GATE1401"));
        QCOMPARE(cell(1401, TServiceLiteMain::ColVersion), QStringLiteral("V1.19"));
        // The new unit is claimed and asked for its battery.
        QVERIFY(TestSupport::waitFor([&] { return sentOf(MSG_YOU_ARE_MINE, 1401) == 1; }, 5000));
        const QString percent = QString::number(GetBatteryPercent(520)) + QLatin1Char('%');
        QVERIFY(TestSupport::waitFor([&] { return cell(1401, TServiceLiteMain::ColBattery) == percent; }, 5000));
        const QString reception = cell(1401, TServiceLiteMain::ColReception);
        QVERIFY2(percentReception ? reception.endsWith(QLatin1Char('%')) : reception == QLatin1String("--"),
                 qPrintable(reception));
        // Every message of the tool goes to the unit's id with the broadcast addresses.
        for (const HubSimulator::Transmit &t : sim->unitMessages(1401)) {
            QCOMPARE(t.message.second, quint8(0));
            if (family == HubSimulator::Family24)
                QCOMPARE(t.destination16, quint16(0xFFFF));
        }

        // Shutdown from the unit removes its row; closing switches every listed unit off.
        sim->addUnit(1402, UnitSimulator::Gate, "GATE1402", 119);
        sim->announce(1402);
        QVERIFY(waitForRow(1402));
        tool->SendToUnit(1401, MSG_SHUTDOWN); // the unit answers Shutdown
        QVERIFY(TestSupport::waitFor([&] { return rowOf(1401) < 0; }, 5000));
        QCOMPARE(rowOf(1402), 1);
        QVERIFY(tool->close());
        QVERIFY(TestSupport::waitFor([&] { return sentOf(MSG_SHUTDOWN, 1402) == 1; }, 5000));
        QVERIFY(RadioMessageHandler != ServiceLiteReceive);
        QVERIFY(channel->Link()->write_byte == HubWriteByte);
    }

    void moduleSilentReportsFailure()
    {
        connectTool(HubSimulator::Family24);
        sim->setAnswersAt(false);
        DialogGateway::addAnswer(QStringLiteral("Could not set XBEE settings"), QStringLiteral("OK"));
        QVERIFY(!tool->ApplyRadioSettings());
        QVERIFY(DialogGateway::shownTexts().join(QLatin1Char('\n')).contains(QStringLiteral("Could not set XBEE")));
    }

    // What a row shows for an announcement.
    void unitRows_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("typeCell"); // empty: no row
        QTest::addColumn<QString>("versionCell");
        QTest::newRow("version 0") << 2 << 0 << QString() << QString();
        QTest::newRow("bootloader") << 255 << 0 << QStringLiteral("Unknown") << QStringLiteral("Boot");
        QTest::newRow("start device 199") << 1 << 199 << QStringLiteral("Start Device") << QStringLiteral("V1.99");
        QTest::newRow("start device 200") << 1 << 200 << QStringLiteral("Start Device V2") << QStringLiteral("V2.00");
        QTest::newRow("RFID 900") << 15 << 305 << QStringLiteral("RFID 900MHz") << QStringLiteral("V3.05");
        QTest::newRow("type 17") << 17 << 101 << QStringLiteral("Unknown") << QStringLiteral("V1.01");
    }
    void unitRows()
    {
        QFETCH(int, type);
        QFETCH(int, version);
        QFETCH(QString, typeCell);
        QFETCH(QString, versionCell);
        if (!tool || !tool->isVisible())
            connectTool(HubSimulator::Family24);
        tool->MenuClearListClick();
        tool->AddUnitRow(type, 5001, 0, "UNIT", version);
        if (typeCell.isEmpty()) {
            QCOMPARE(tool->UnitRowCount(), 0);
            return;
        }
        QCOMPARE(cell(5001, TServiceLiteMain::ColType), typeCell);
        QCOMPARE(cell(5001, TServiceLiteMain::ColVersion), versionCell);
        QCOMPARE(cell(5001, TServiceLiteMain::ColBattery), QStringLiteral("N/A"));
    }

    void maxUnitsOnScreen()
    {
        connectTool(HubSimulator::Family24);
        tool->EnterAdvancedMode();
        tool->ComboBoxMaxUnits->setCurrentIndex(1);
        tool->ComboBoxMaxUnitsChange();
        qint32 stored = 0;
        QVERIFY(RegistryReadInteger(QStringLiteral("Production"), QStringLiteral("Max Units"), stored));
        QCOMPARE(stored, 5);
        for (int i = 1; i <= 6; ++i)
            tool->AddUnitRow(UNIT_TYPE_CLOCK, 7000 + i, 0, "CLOCK", 110);
        QCOMPARE(tool->UnitRowCount(), 5);
        QCOMPARE(rowOf(7001), -1);
        QCOMPARE(rowOf(7002), 1);
        // The records move with their rows.
        QCOMPARE(tool->UnitRecord(1).serial, 7002);
    }

    // Each global message (menu item or key) goes to every unit or to the
    // hub, and only while the port is open.
    void globalMessages_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<int>("key"); // 0: the menu item is chosen
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("destination");
        QTest::newRow("Ctrl+S") << "Unit Scan" << int(Qt::Key_S) << int(MSG_ARE_YOU_THERE) << 0;
        QTest::newRow("Ctrl+B") << "Bootload Scan" << int(Qt::Key_B) << int(MSG_BOOT_ID) << 0;
        QTest::newRow("Ctrl+U") << "USB Unit Scan" << int(Qt::Key_U) << int(MSG_ARE_YOU_THERE) << -2;
        QTest::newRow("USB Bootload Scan") << "USB Bootload Scan" << 0 << int(MSG_BOOT_ID) << -2;
        QTest::newRow("Enter Bootload") << "Enter Bootload" << 0 << int(MSG_REBOOT) << 0;
        QTest::newRow("Exit Bootload") << "Exit Bootload" << 0 << int(MSG_BOOT_REBOOT) << 0;
        QTest::newRow("USB Enter Bootload") << "USB Enter Bootload" << 0 << int(MSG_REBOOT) << -2;
        QTest::newRow("USB Exit Bootload") << "USB Exit Bootload" << 0 << int(MSG_BOOT_REBOOT) << -2;
        QTest::newRow("Shutdown") << "Shutdown" << 0 << int(MSG_SHUTDOWN) << 0;
    }
    void globalMessages()
    {
        QFETCH(QString, item);
        QFETCH(int, key);
        QFETCH(int, code);
        QFETCH(int, destination);
        if (!tool || !tool->isVisible())
            connectTool(HubSimulator::Family24);
        QAction *action = nullptr;
        for (QAction *a : tool->PopupMenuMessages->actions())
            if (a->text() == item)
                action = a;
        QVERIFY(action);
        auto choose = [&] {
            if (key)
                QTest::keyClick(tool.get(), Qt::Key(key), Qt::ControlModifier);
            else
                action->trigger();
        };
        channel->Close();
        const int queued = channel->SendQueue().Waiting();
        choose();
        QCOMPARE(channel->SendQueue().Waiting(), queued);
        QVERIFY(channel->OpenPortReceiving(true, 38400, 201));
        units->clearLog();
        tool->activateWindow();
        choose();
        QVERIFY(TestSupport::waitFor([&] { return sentOf(quint8(code), destination) == 1; }, 5000));
    }

    // One run over several selected units: a trigger with a battery reading
    // below its limit is refused, one at the limit is written, a unit with a
    // bootloader of another version is refused, a missing unit is passed over,
    // a unit already in its bootloader is written without battery check; no
    // message is shown because several units were selected.
    void bootloadSeveralUnits()
    {
        connectTool(HubSimulator::Family24);
        FirmwareImageFile file(130);
        const QByteArray first = pattern(130, 1);
        const QByteArray third = pattern(40, 3);
        file.addRecord(0x0400, first);
        file.addRecord(0x0500, QByteArray(130, char(0xFF))); // nothing of it is sent
        file.addRecord(0x0600, third);
        file.addType(UNIT_TYPE_TRIGGER);
        file.addVersion(125);
        file.addDescription(QStringLiteral("Trigger firmware"));
        const QString path = saveImage(file);
        QVERIFY(!path.isEmpty());
        QVERIFY(tool->LoadFirmwareFile(path));
        QCOMPARE(tool->EditFileType->text(), QStringLiteral("Trigger"));
        QVERIFY(!tool->ButtonProgramAll->isHidden());

        struct Bench
        {
            int32_t serial;
            quint16 battery;
            quint16 bootVersion;
            bool silent;
            bool inBoot;
        };
        const QList<Bench> bench = {
            {6101, 369, 100, false, false}, {6102, 370, 100, false, false}, {6103, 500, 101, false, false},
            {6104, 500, 100, true, false},  {6105, 100, 100, false, true},
        };
        for (const Bench &b : bench) {
            UnitSimulator::Unit &u = sim->addUnit(b.serial, UnitSimulator::Trigger, "TRIG", 120);
            u.batteryRaw = b.battery;
            sim->addBootloader(b.serial, 125, b.bootVersion);
            if (b.inBoot) {
                sim->startInBootloader(b.serial);
                tool->AddUnitRow(255, b.serial, 0, "TRIG", 0);
            } else {
                sim->announce(b.serial);
                QVERIFY(waitForRow(b.serial));
            }
        }
        // The older triggers are marked for Program All; the bootloader row is not.
        QCOMPARE(tool->CompareUnitFirmware(rowOf(6101)), 1);
        QCOMPARE(tool->CompareUnitFirmware(rowOf(6105)), 2);
        sim->setSilent(6104, true);
        tool->StringGridUnits->clearSelection();
        for (const Bench &b : bench)
            tool->StringGridUnits->selectionModel()->select(tool->StringGridUnits->model()->index(rowOf(b.serial), 0),
                                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
        sim->clearLog();
        tool->ButtonProgramClick();
        QVERIFY(!tool->IsBootloading());
        QVERIFY2(DialogGateway::shownTexts().isEmpty(), qPrintable(DialogGateway::shownTexts().join('|')));

        const QByteArray memory = file.memory();
        for (const Bench &b : bench) {
            const hubsim::UnitBootloader *boot = sim->bootloader(b.serial);
            const bool written = b.serial == 6102 || b.serial == 6105;
            QCOMPARE(boot->programs, written ? 2 : 0);
            if (written) {
                QCOMPARE(boot->flash().mid(0x0400, 130), memory.mid(0x0400, 130));
                QCOMPARE(boot->flash().mid(0x0600, 130), memory.mid(0x0600, 130));
                QCOMPARE(boot->flash().mid(0x0500, 130), QByteArray(130, char(0xFF)));
            }
        }
        // The low battery stops the run before the unit is rebooted; a unit
        // in its bootloader is not rebooted.
        QCOMPARE(sim->bootloader(6101)->boots, 0);
        QCOMPARE(sentOf(MSG_REBOOT, 6105), 0);
        QVERIFY(sentOf(MSG_REBOOT, 6102) > 0);
        // 130 bytes go as chunks of 61, 61 and 8 bytes; the erased record sends nothing.
        QList<int> chunkSizes;
        for (const HubSimulator::Transmit &t : sim->transmits())
            if (t.message.type == MSG_BOOT_DOWNLOAD_FLASH && t.message.destination == 6102)
                chunkSizes.append(int(t.message.payload.size()) - 2);
        QCOMPARE(chunkSizes.mid(0, 3), (QList<int>{61, 61, 8}));
        QCOMPARE(sentOf(MSG_BOOT_PROGRAM_FLASH, 6102), 2);
        // Back in its application, the unit shows its new version.
        QVERIFY(TestSupport::waitFor([&] { return cell(6102, TServiceLiteMain::ColVersion) == "V1.25"; }, 10000));
        QCOMPARE(cell(6101, TServiceLiteMain::ColVersion), QStringLiteral("V1.20"));
    }

    // "Unit Scan" lists the units running their application and "Bootload
    // Scan" those in their bootloader, on the bench units and on the
    // bootloader model alone.
    void scansListUnits_data()
    {
        QTest::addColumn<bool>("benchUnits");
        QTest::newRow("bench units") << true;
        QTest::newRow("bootloader model") << false;
    }
    void scansListUnits()
    {
        QFETCH(bool, benchUnits);
        connectTool(HubSimulator::Family24, 3, benchUnits);
        units->addUnit(1501, UnitSimulator::Gate, "GATE1501", 119);
        units->addUnit(1502, UnitSimulator::Trigger, "TRIG1502", 120);
        units->addBootloader(1502);
        tool->SendToUnit(1502, MSG_REBOOT);
        QVERIFY(TestSupport::waitFor([&] { return units->bootloader(1502)->inBootloader(); }, 5000));
        tool->MenuUnitScan->trigger();
        QVERIFY(waitForRow(1501));
        QCOMPARE(cell(1501, TServiceLiteMain::ColVersion), QStringLiteral("V1.19"));
        tool->MenuBootloadScan->trigger();
        QVERIFY(waitForRow(1502));
        QCOMPARE(cell(1502, TServiceLiteMain::ColVersion), QStringLiteral("Boot"));
        QCOMPARE(cell(1502, TServiceLiteMain::ColId), QStringLiteral("TRIG1502"));
        QCOMPARE(tool->UnitRowCount(), 2);
    }

    // Reboot has no answer: units that run their application are written in
    // one run. A unit that never reaches its bootloader is named even in a
    // quiet run, and sent back to its application.
    void bootloadFromTheApplication_data()
    {
        QTest::addColumn<QList<int>>("serials");
        QTest::addColumn<QList<int>>("withBootloader");
        QTest::addColumn<QString>("shown"); // empty: no message
        QTest::newRow("one unit") << QList<int>{6401} << QList<int>{6401} << QString();
        QTest::newRow("two units") << QList<int>{6401, 6402} << QList<int>{6401, 6402} << QString();
        QTest::newRow("second never reaches its bootloader, quiet")
            << QList<int>{6401, 6402} << QList<int>{6401} << QStringLiteral("6402 (Couldn't get bootloader version)");
        QTest::newRow("never reaches its bootloader, alone")
            << QList<int>{6402} << QList<int>{} << QStringLiteral("Unit serial number 6402");
    }
    void bootloadFromTheApplication()
    {
        QFETCH(QList<int>, serials);
        QFETCH(QList<int>, withBootloader);
        QFETCH(QString, shown);
        connectTool(HubSimulator::Family24);
        FirmwareImageFile file(64);
        file.addImage(0x0300, pattern(200, 4));
        file.addType(UNIT_TYPE_GATE);
        file.addVersion(125);
        QVERIFY(tool->LoadFirmwareFile(saveImage(file)));
        for (int serial : serials) {
            sim->addUnit(serial, UnitSimulator::Gate, "GATE", 119).batteryRaw = 600;
            if (withBootloader.contains(serial))
                sim->addBootloader(serial, 125, 100);
            sim->announce(serial);
            QVERIFY(waitForRow(serial));
        }
        selectOnly(QList<int32_t>(serials.begin(), serials.end()));
        DialogGateway::addAnswer(QStringLiteral("bootloader"), QStringLiteral("OK"));
        tool->ButtonProgramClick();
        const QString texts = DialogGateway::shownTexts().join(QLatin1Char('|'));
        QVERIFY2(shown.isEmpty() ? texts.isEmpty() : texts.contains(shown), qPrintable(texts));
        for (int serial : serials) {
            if (withBootloader.contains(serial)) {
                QVERIFY(sim->bootloader(serial)->flash() == file.memory());
                // Back in its application, the unit shows its new version.
                QVERIFY(
                    TestSupport::waitFor([&] { return cell(serial, TServiceLiteMain::ColVersion) == "V1.25"; }, 10000));
                QVERIFY(!sim->bootloader(serial)->inBootloader());
            } else {
                QVERIFY(TestSupport::waitFor([&] { return sentOf(MSG_BOOT_REBOOT, serial) > 0; }, 5000));
                QCOMPARE(cell(serial, TServiceLiteMain::ColVersion), QStringLiteral("V1.19"));
            }
        }
    }

    // A unit that falls silent while its records are written is shown as
    // such in its row, and the record goes on being tried until it answers.
    void silentUnitShownInItsRow()
    {
        connectTool(HubSimulator::Family24);
        FirmwareImageFile file(64);
        file.addImage(0x0300, pattern(64 * 6, 8));
        QVERIFY(tool->LoadFirmwareFile(saveImage(file)));
        sim->addUnit(6601, UnitSimulator::Gate, "GATE", 119).batteryRaw = 600;
        sim->addBootloader(6601, 125, 100);
        sim->announce(6601);
        QVERIFY(waitForRow(6601));
        selectOnly({6601});
        // From the third record on the unit answers nothing, until its row says so.
        bool fell = false;
        QString shown;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            UnitSimulator::Unit *u = sim->unit(6601);
            if (!fell && sim->bootloader(6601)->programs >= 2)
                fell = u->off = true;
            const auto *bar = qobject_cast<QProgressBar *>(
                tool->StringGridUnits->cellWidget(rowOf(6601), TServiceLiteMain::ColVersion));
            if (fell && u->off && bar && bar->format().contains(QLatin1String("No answer"))) {
                shown = bar->format();
                u->off = false;
            }
        });
        watch.start(20);
        tool->ButtonProgramClick();
        QVERIFY2(fell && !shown.isEmpty(), qPrintable(shown));
        QVERIFY(sim->bootloader(6601)->flash() == file.memory());
        QVERIFY(DialogGateway::shownTexts().isEmpty());
    }

    // With one unit selected the refusal is shown.
    void bootloadRefusalShown()
    {
        connectTool(HubSimulator::Family24);
        FirmwareImageFile file(64);
        file.addRecord(0x0100, pattern(64, 5));
        const QString path = saveImage(file);
        QVERIFY(tool->LoadFirmwareFile(path));
        sim->addUnit(6201, UnitSimulator::Gate, "GATE", 119).batteryRaw = 600;
        sim->addBootloader(6201, 0, 258);
        sim->announce(6201);
        QVERIFY(waitForRow(6201));
        tool->StringGridUnits->clearSelection();
        tool->StringGridUnits->selectionModel()->select(tool->StringGridUnits->model()->index(rowOf(6201), 0),
                                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
        DialogGateway::addAnswer(QStringLiteral("Wrong bootloader version"), QStringLiteral("OK"));
        tool->ButtonProgramClick();
        QCOMPARE(DialogGateway::shownTexts(), QStringList{QStringLiteral("Wrong bootloader version")});
        QCOMPARE(sim->bootloader(6201)->erases, 0);
        QCOMPARE(cell(6201, TServiceLiteMain::ColVersion), QStringLiteral("V1.19"));
    }

    void radioNames_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("name");
        QTest::newRow("gun 999") << int(UNIT_TYPE_START_DEVICE_V2) << 999 << QStringLiteral("GUN0999");
        QTest::newRow("gate 12345") << int(UNIT_TYPE_GATE) << 12345 << QStringLiteral("GATE12345");
        QTest::newRow("gate 7") << int(UNIT_TYPE_GATE_900) << 7 << QStringLiteral("GATE0007");
        QTest::newRow("trigger 7") << int(UNIT_TYPE_TRIGGER) << 7 << QStringLiteral("TRIG0007");
        QTest::newRow("rfid 7") << int(UNIT_TYPE_RFID) << 7 << QStringLiteral("RFID Reader0007");
        QTest::newRow("clock") << int(UNIT_TYPE_CLOCK) << 42 << QStringLiteral("CLOCK0042");
        QTest::newRow("water") << int(UNIT_TYPE_WATER) << 1000 << QStringLiteral("WTR1000");
        QTest::newRow("ladder") << int(UNIT_TYPE_LADDER) << 1000 << QStringLiteral("LDR1000");
    }
    void radioNames()
    {
        QFETCH(int, type);
        QFETCH(int, number);
        QFETCH(QString, name);
        QCOMPARE(ProductionRadioName(type, number), name);
    }

    // A unit without a number announces id 0: it gets the next number, the
    // date and its radio name; the counter advances once the unit confirmed.
    void unnumberedUnitIsNumbered_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("gate") << int(UNIT_TYPE_GATE) << QByteArray("GATE1000");
        QTest::newRow("clock") << int(UNIT_TYPE_CLOCK) << QByteArray("CLOCK1000");
        QTest::newRow("rfid") << int(UNIT_TYPE_RFID) << QByteArray("RFID Reader1000");
        QTest::newRow("start device") << int(UNIT_TYPE_START_DEVICE_V2) << QByteArray("GUN1000");
    }
    void unnumberedUnitIsNumbered()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, name);
        connectTool(HubSimulator::Family24);
        QVERIFY(RegistryWriteInteger(QStringLiteral("Production"), QStringLiteral("Next Value"), 1000));
        tool->hide();
        tool->show(); // reads the settings again
        tool->EnterAdvancedMode();
        sim->addUnit(0, uint8_t(type), "NEW", 110);
        sim->addConfiguration(0);
        const QByteArray before = sim->configuration(0);
        sim->announce(0);
        QVERIFY(TestSupport::waitFor([&] { return tool->NextProductionNumber() == 1001; }, 20000));
        const ServiceUnitSimulator::Production p = sim->production(1000);
        QVERIFY(p.set);
        QCOMPARE(p.serial, 1000u);
        const QDate today = PlatformClock::now().date();
        QCOMPARE(int(p.year), today.year());
        QCOMPARE(int(p.month), today.month());
        QCOMPARE(int(p.day), today.day());
        // Only the name changed, under the new number.
        const QByteArray after = sim->configuration(1000);
        QCOMPARE(after.size(), before.size());
        QCOMPARE(after.left(30), name + QByteArray(30 - name.size(), '\0'));
        QCOMPARE(after.mid(30), before.mid(30));
        qint32 stored = 0;
        QVERIFY(RegistryReadInteger(QStringLiteral("Production"), QStringLiteral("Next Value"), stored));
        QCOMPARE(stored, 1001);
        QVERIFY(waitForRow(1000));
        QCOMPARE(rowOf(0), -1);
    }

    // The counter stays when the unit never confirms (the user cancels) and
    // when the hub link is closed.
    void counterStaysWithoutConfirmation()
    {
        connectTool(HubSimulator::Family24);
        tool->EnterAdvancedMode();
        sim->setAnswersProduction(false);
        sim->addUnit(0, UnitSimulator::Gate, "NEW", 110);
        sim->addConfiguration(0);
        const int next = tool->NextProductionNumber();
        // The dialog runs modally: the user's side acts from the event loop.
        bool cancelled = false;
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            if (cancelled || !production->IsRunning() || !sim->production(0).set)
                return;
            // Another unit's confirmation does not count.
            production->ConfirmProduction(4444);
            production->ButtonCancelClick();
            cancelled = true;
        });
        user.start(20);
        sim->announce(0);
        QVERIFY(TestSupport::waitFor([&] { return cancelled && !production->IsRunning(); }, 20000));
        QCOMPARE(tool->NextProductionNumber(), next);

        channel->Close();
        production->CurrentId = 0;
        production->NewNumber = next;
        production->UnitType = UNIT_TYPE_GATE;
        QCOMPARE(production->Run(), int(QDialog::Rejected));
    }

    // A listed unit renumbered by typing into its Serial cell: its
    // configuration is renamed under the old id, the production record goes
    // to the old id, and the configuration is written again under the new one.
    void serialCellRenumbers()
    {
        connectTool(HubSimulator::Family24);
        tool->EnterAdvancedMode();
        sim->addUnit(2001, UnitSimulator::Clock, "CLOCK2001", 110);
        sim->addConfiguration(2001);
        sim->announce(2001);
        QVERIFY(waitForRow(2001));
        const int row = rowOf(2001);
        QVERIFY(typeIntoSerialCell(row, QStringLiteral("2500")));
        QVERIFY(TestSupport::waitFor([&] { return tool->UnitRecord(row).serial == 2500; }, 20000));
        QVERIFY(!tool->IsEditingSerial());
        QVERIFY(sim->production(2500).set);
        QCOMPARE(sim->production(2500).serial, 2500u);
        QVERIFY(sim->configuration(2500).startsWith(QByteArray("CLOCK2500\0", 10)));
        QVERIFY(TestSupport::waitFor([&] { return sentOf(MSG_ARE_YOU_THERE, 0) > 0; }, 5000));
    }

    // A test-bed gate renumbered by hand leaves its slot under the old
    // number: nothing more is sent to a number no unit answers to.
    void renumberedGateLeavesItsOldSlot_data()
    {
        QTest::addColumn<int>("renumbered");
        QTest::newRow("back gate") << 1101;
        QTest::newRow("front gate") << 1102;
    }
    void renumberedGateLeavesItsOldSlot()
    {
        QFETCH(int, renumbered);
        connectTool(HubSimulator::Family24);
        tool->EnterAdvancedMode();
        for (int32_t id : {1101, 1102}) {
            sim->addUnit(id, UnitSimulator::Gate, "GATE", 119);
            sim->addConfiguration(id);
            sim->announce(id);
            QVERIFY(waitForRow(id));
        }
        const int row = rowOf(renumbered);
        QVERIFY(typeIntoSerialCell(row, QStringLiteral("1234")));
        QVERIFY(TestSupport::waitFor([&] { return tool->UnitRecord(row).serial == 1234; }, 20000));
        // The unit scan that follows brings the gate back under its new
        // number; a battery answer asked after it comes after its announcement.
        QVERIFY(TestSupport::waitFor([&] { return sentOf(MSG_ARE_YOU_THERE, 0) > 0; }, 10000));
        sim->unit(1234)->batteryRaw = 610;
        tool->SendToUnit(1234, MSG_BATTERY_VOLTAGE);
        const QString percent = QString::number(GetBatteryPercent(610)) + QLatin1Char('%');
        QVERIFY(TestSupport::waitFor([&] { return cell(1234, TServiceLiteMain::ColBattery) == percent; }, 10000));
        QList<int32_t> bed;
        for (auto slot : {TServiceTestBed::Back, TServiceTestBed::Middle, TServiceTestBed::Front})
            bed.append(tool->TestBed->slotAt(slot).id);
        QVERIFY2(!bed.contains(renumbered), qPrintable(QString::number(bed.indexOf(renumbered))));
        QCOMPARE(int(bed.count(1234)), 1);
    }

    void configurationLengthChecked()
    {
        production->UnitType = UNIT_TYPE_CLOCK;
        const QByteArray shortRecord(49, 'x');
        QVERIFY(!production->StoreConfiguration(0, reinterpret_cast<const uint8_t *>(shortRecord.constData()), 49));
    }

    // Three gates become the test bed; each is started, then the middle and
    // front gates are asked for their beams, shown on the lamps.
    void testBedCycle()
    {
        connectTool(HubSimulator::Family24);
        tool->EnterAdvancedMode();
        const int32_t back = 8101, middle = 8102, front = 8103;
        sim->addUnit(back, UnitSimulator::Gate, "B", 119);
        sim->addUnit(middle, UnitSimulator::Gate, "M", 119).beamFlags = 0xA0;
        sim->addUnit(front, UnitSimulator::Gate, "F", 119).beamFlags = 0x50;
        sim->announce(back);
        QVERIFY(waitForRow(back));
        // A third gate takes the front slot first; with two slots nothing is sent.
        sim->announce(front);
        QVERIFY(waitForRow(front));
        QCOMPARE(tool->TestBed->slotAt(TServiceTestBed::Back).id, back);
        QCOMPARE(tool->TestBed->slotAt(TServiceTestBed::Front).id, front);
        for (int i = 0; i < 3; ++i)
            tool->TestBed->TimerTestTimer();
        // The send queue keeps its order: once this probe arrived, a start would have too.
        tool->SendToUnit(back, MSG_ARE_YOU_THERE);
        QVERIFY(TestSupport::waitFor([&] { return sentOf(MSG_ARE_YOU_THERE, back) == 1; }, 5000));
        QCOMPARE(sentOf(MSG_RACE_START, back), 0);
        sim->announce(middle);
        QVERIFY(waitForRow(middle));
        sim->announce(back); // announcing again changes nothing
        QVERIFY(TestSupport::waitFor([&] { return sentOf(MSG_RACE_START, back) > 0; }, 5000));
        QCOMPARE(tool->TestBed->slotAt(TServiceTestBed::Middle).id, middle);
        QVERIFY(TestSupport::waitFor(
            [&] { return tool->TestBed->LampColour(TServiceTestBed::Middle, 0) == QColor(0, 255, 0); }, 10000));
        const QColor lime(0, 255, 0), red(255, 0, 0);
        QCOMPARE(tool->TestBed->LampColour(TServiceTestBed::Middle, 1), red);
        QCOMPARE(tool->TestBed->LampColour(TServiceTestBed::Middle, 2), lime);
        QCOMPARE(tool->TestBed->LampColour(TServiceTestBed::Middle, 3), red);
        QVERIFY(
            TestSupport::waitFor([&] { return tool->TestBed->LampColour(TServiceTestBed::Front, 1) == lime; }, 10000));
        QCOMPARE(tool->TestBed->LampColour(TServiceTestBed::Front, 0), red);
        for (const HubSimulator::Transmit &t : sim->unitMessages(back))
            if (t.message.type == MSG_RACE_START)
                QCOMPARE(t.message.payload, le32(0x03000001));
        for (const HubSimulator::Transmit &t : sim->unitMessages(middle))
            if (t.message.type == MSG_RACE_START)
                QCOMPARE(t.message.payload, le32(0x02000001));
        // "Clear" empties the slot and the cycle stops.
        tool->TestBed->ButtonClearFrontClick();
        QCOMPARE(tool->TestBed->slotAt(TServiceTestBed::Front).id, 0);
        QVERIFY(!tool->TestBed->LabelWaiting[TServiceTestBed::Front]->isHidden());
    }

    // The microphone of a start device is polled; a sample of -300 is drawn
    // as 300, answers of a clock are not drawn.
    void microphonePoll()
    {
        connectTool(HubSimulator::Family24);
        tool->EnterAdvancedMode();
        sim->addUnit(9101, UnitSimulator::StartDeviceV2, "GUN", 210);
        sim->setMicSample(9101, -300);
        sim->announce(9101);
        QVERIFY(waitForRow(9101));
        tool->TestBed->StartMicPoll(9101);
        const int narrow = tool->width();
        QVERIFY(TestSupport::waitFor([&] { return tool->TestBed->ChartSamples().last() == 300.0; }, 10000));
        QCOMPARE(tool->TestBed->ChartSamples().size(), TServiceTestBed::SampleCount);
        tool->TestBed->ButtonStopClick();
        QVERIFY(tool->width() < narrow);

        tool->AddUnitRow(UNIT_TYPE_CLOCK, 9102, 0, "CLOCK", 110);
        tool->TestBed->StartMicPoll(9102);
        sim->addUnit(9102, UnitSimulator::Clock, "CLOCK", 110);
        sim->setMicSample(9102, 500);
        QVERIFY(TestSupport::waitFor([&] { return sentOf(MSG_DONGLE_UNIT_INFO, 9102) >= 1; }, 10000));
        // The clock answers in order: its battery answer comes after its sample.
        tool->SendToUnit(9102, MSG_BATTERY_VOLTAGE);
        QVERIFY(TestSupport::waitFor([&] { return cell(9102, TServiceLiteMain::ColBattery).endsWith('%'); }, 10000));
        QVERIFY(!tool->TestBed->ChartSamples().contains(500.0));
        tool->TestBed->ButtonStopClick();
    }
};

VELMORA_TEST_MAIN(TestServiceTool)
#include "tst_servicetool.moc"

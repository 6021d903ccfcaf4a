// The settings screen's serial peripherals against simulated devices on
// pseudo-terminals: the desktop reader opened at start-up at its model's
// speed, its tags handed to the installed handler, unplugged and plugged
// back; the long-range readers reopened on a model, port or on/off choice
// made on either set of controls; the display clock opened 9600 8N2 and
// its brightness; the port boxes; the tag-reading and checkpoint options.

#include "PtyPair.h"
#include "ReaderSimulator.h"
#include "TestSupport.h"
#include "WaitFor.h"

#include "core/Registry.h"
#include "core/TShape.h"
#include "racescreen/vlmClockInterface.h"
#include "racescreen/vlmClockInterfaceOld.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/Unitdata.h"
#include "rfid/RFIDLongRangeReaders.h"
#include "rfid/vlmRFIDR2000Interface.h"
#include "settings/SettingsPeripherals.h"
#include "settings/vlmSettings.h"
#include "setup/PeripheralPanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>

#include <algorithm>

using rfidsim::Model;
using rfidsim::ReaderSimulator;
using TestSupport::waitFor;

namespace {

const QColor Silver(192, 192, 192);
const QColor Red(255, 0, 0);
const QColor Lime(0, 255, 0);

// The simulated devices, in the order of their port numbers 201 to 205.
constexpr int DeskPort = 201;
constexpr int LongRangePort1 = 202;
constexpr int ClockPort = 205;

QByteArray epc(int n)
{
    QByteArray e = QByteArray::fromHex("e28068940000500000000000");
    e[11] = char(n);
    return e;
}

void choose(QComboBox *box, const QVariant &data)
{
    box->setCurrentIndex(box->findData(data));
}

} // namespace

class TestSettingsPeripherals : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    ReaderSimulator *desk = nullptr;
    std::array<ReaderSimulator *, 3> longRange{};
    PtyPair *clockPty = nullptr;
    TvlmSettingsForm *settings = nullptr;
    TPeripheralPanel *mine = nullptr;   // the settings screen's set
    TPeripheralPanel *theirs = nullptr; // the setup screen's set
    QList<QByteArray> deskTags;

    TRFIDLongRangeReaders *sets() const { return settings->Peripherals->LongRangeReaders; }
    TTSerial *channel(int set, int slot) const { return settings->Peripherals->ReaderChannel(set * 4 + slot); }
    QList<int> openChannels() const
    {
        QList<int> open;
        for (int i = 0; i < 16; ++i)
            if (settings->Peripherals->ReaderChannel(i)->IsPortOpen())
                open << i;
        return open;
    }
    bool lampsAre(TShape *TPeripheralPanel::*lamp, const QColor &colour) const
    {
        return (mine->*lamp)->BrushColor() == colour && (theirs->*lamp)->BrushColor() == colour;
    }

  private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        desk = new ReaderSimulator(Model::FDY8100U, this);
        QVERIFY(desk->createLink(dir.filePath(QStringLiteral("desk"))));
        QStringList paths{desk->devicePath()};
        for (auto &r : longRange) {
            r = new ReaderSimulator(Model::R2000, this);
            QVERIFY(r->isOpen());
            paths << r->devicePath();
        }
        clockPty = new PtyPair(this);
        QVERIFY(clockPty->isOpen());
        paths << clockPty->slavePath();
        qputenv("VELMORA_SERIAL_PORTS", paths.join(QLatin1Char(':')).toLocal8Bit());

        TRegForm = new TTRegForm;
        TRegForm->SetUsingRFIDScanner(true);
        TRegForm->SetRFIDReaderModule(QStringLiteral("Integrated"));
        TRegForm->SetRFIDReaderSerialPort(DeskPort);
        TRegForm->SetUseRFID(true);
        TRegForm->SetRFIDModule(QStringLiteral("R2000"));
        TRegForm->SetRFIDSerialPort(LongRangePort1);
        TRegForm->SetRFIDSerialPort2(LongRangePort1 + 1);
        TRegForm->SetRFIDSerialPort3(LongRangePort1 + 2);
        TRegForm->SetUsingDigitalClock(false);
        TRegForm->SetUseOldClock(false);
        TRegForm->SetClockSerialPort(ClockPort);
        TSerial = new TTSerial;
        vlmClockInterfaceForm = new TvlmClockInterfaceForm;
        vlmClockInterfaceOldForm = new TvlmClockInterfaceOldForm;
        settings = vlmSettingsForm = new TvlmSettingsForm;
        mine = settings->PeripheralPanel;
        theirs = new TPeripheralPanel(true);
        settings->Peripherals->BindPeripheralPanel(theirs);
    }

    void cleanupTestCase()
    {
        delete theirs;
        delete settings;
        vlmSettingsForm = nullptr;
        delete vlmClockInterfaceOldForm;
        vlmClockInterfaceOldForm = nullptr;
        delete vlmClockInterfaceForm;
        vlmClockInterfaceForm = nullptr;
        delete TSerial;
        delete TRegForm;
        TRegForm = nullptr;
        qunsetenv("VELMORA_SERIAL_PORTS");
    }

    // Runs first: the start-up road.
    void startUpOpensTheDesktopReaderOnce()
    {
        settings->StartPeripherals();
        QVERIFY(sets());
        // "Integrated" is read by the FDY-8100U class (slot 1) at 115200 baud.
        TTSerial *deskChannel = channel(3, 1);
        QVERIFY(deskChannel->IsPortOpen());
        QCOMPARE(deskChannel->CommPort().GetBaudRate(), 115200);
        for (int s = 0; s < 4; ++s)
            QCOMPARE(sets()->Reader(3, s)->Reading, s == 1);
        QVERIFY(lampsAre(&TPeripheralPanel::LEDRFIDReader, Lime));
        // The long-range readers opened from the settings on the first call.
        QVERIFY(channel(0, 0)->IsPortOpen() && channel(1, 0)->IsPortOpen() && channel(2, 0)->IsPortOpen());
        QVERIFY(lampsAre(&TPeripheralPanel::LEDRFID3, Lime));
        // The clock is off: its lamp silver, its channel closed.
        QVERIFY(!settings->Peripherals->ClockChannel->IsPortOpen());
        QVERIFY(lampsAre(&TPeripheralPanel::LEDClock, Silver));

        settings->Peripherals->SetRFIDReaderTagHandler([this](QObject *, const QByteArray &tag) { deskTags << tag; });
        QVERIFY(desk->sendTags({epc(1)}));
        QVERIFY(waitFor([&] { return deskTags.size() == 1; }, 5000));
        QCOMPARE(deskTags.first(), epc(1).toHex());

        // A second start-up call makes nothing new and keeps the handler.
        TRFIDLongRangeReaders *before = sets();
        TvlmRFIDReader *reader = sets()->Reader(3, 1);
        settings->StartPeripherals();
        QCOMPARE(sets(), before);
        QCOMPARE(sets()->Reader(3, 1), reader);
        QCOMPARE(channel(3, 1), deskChannel);
        QVERIFY(deskChannel->IsPortOpen());
        QVERIFY(desk->sendTags({epc(2)}));
        QVERIFY(waitFor([&] { return deskTags.size() == 2; }, 5000));
        QCOMPARE(deskTags.last(), epc(2).toHex());
    }

    void portBoxesListTheNumberedPorts()
    {
        for (TPeripheralPanel *p : {mine, theirs}) {
            QComboBox *box = p->ComboBoxRFIDReaderSerial;
            QCOMPARE(box->itemText(0), QStringLiteral("Select Port"));
            QCOMPARE(box->itemData(0).toInt(), 0);
            const int at = box->findData(DeskPort);
            QVERIFY(at > 0);
            QCOMPARE(box->itemText(at), QStringLiteral("Comm %1").arg(DeskPort));
            QCOMPARE(box->currentIndex(), at);
            QCOMPARE(p->ComboBoxClockSerial->currentData().toInt(), ClockPort);
        }
        // No ports: the one item that says so.
        QComboBox empty;
        TPeripheralPanel::FillPortCombo(&empty, {}, DeskPort);
        QCOMPARE(empty.count(), 1);
        QCOMPARE(empty.currentText(), QStringLiteral("No Comm ports found"));
        // A listing that changed is shown again; the same listing fills nothing.
        const QByteArray ports = qgetenv("VELMORA_SERIAL_PORTS");
        mine->ComboBoxRFIDSerial3->addItem(QStringLiteral("marker"));
        settings->Peripherals->RefreshSerialPortLists();
        QVERIFY(mine->ComboBoxRFIDSerial3->findText(QStringLiteral("marker")) >= 0);
        qputenv("VELMORA_SERIAL_PORTS", ports.left(ports.lastIndexOf(':')));
        settings->Peripherals->RefreshSerialPortLists();
        QCOMPARE(mine->ComboBoxRFIDSerial3->findText(QStringLiteral("marker")), -1);
        QCOMPARE(theirs->ComboBoxClockSerial->findData(ClockPort), -1);
        QCOMPARE(theirs->ComboBoxClockSerial->currentIndex(), 0);
        QCOMPARE(TRegForm->ClockSerialPort, ClockPort); // the setting keeps its port
        qputenv("VELMORA_SERIAL_PORTS", ports);
        settings->Peripherals->RefreshSerialPortLists();
        QCOMPARE(theirs->ComboBoxClockSerial->currentData().toInt(), ClockPort);
    }

    // The port watch of the shown screen looks on a thread of its own: a
    // port gone and back reaches the boxes when the look ends.
    void portWatchFollowsThePorts()
    {
        const QByteArray ports = qgetenv("VELMORA_SERIAL_PORTS");
        qputenv("VELMORA_SERIAL_PORTS", ports.left(ports.lastIndexOf(':')));
        settings->Peripherals->LookForPorts();
        QVERIFY(waitFor([&] { return theirs->ComboBoxClockSerial->findData(ClockPort) == -1; }, 5000));
        QCOMPARE(theirs->ComboBoxClockSerial->currentIndex(), 0);
        QCOMPARE(TRegForm->ClockSerialPort, ClockPort);
        qputenv("VELMORA_SERIAL_PORTS", ports);
        settings->Peripherals->LookForPorts();
        QVERIFY(waitFor([&] { return theirs->ComboBoxClockSerial->currentData().toInt() == ClockPort; }, 5000));
    }

    void desktopReaderUnpluggedAndBack()
    {
        desk->unplug();
        QVERIFY(waitFor([&] { return lampsAre(&TPeripheralPanel::LEDRFIDReader, Red); }, 5000));
        QVERIFY(!sets()->Reader(3, 1)->Reading);
        QCOMPARE(TRegForm->RFIDReaderSerialPort, DeskPort);
        QVERIFY(desk->replug());
        QVERIFY(waitFor([&] { return lampsAre(&TPeripheralPanel::LEDRFIDReader, Lime); }, 5000));
        QVERIFY(sets()->Reader(3, 1)->Reading);
        QVERIFY(desk->sendTags({epc(3)}));
        QVERIFY(waitFor([&] { return deskTags.contains(epc(3).toHex()); }, 5000));

        // A port that does not open: red lamp, every desktop channel closed,
        // the reader stopped, and the port the user chose kept.
        desk->unplug();
        choose(theirs->ComboBoxRFIDReaderSerial, DeskPort);
        settings->Peripherals->ComboBoxRFIDReaderSerialChange(theirs->ComboBoxRFIDReaderSerial);
        QVERIFY(lampsAre(&TPeripheralPanel::LEDRFIDReader, Red));
        for (int s = 0; s < 4; ++s)
            QVERIFY(!channel(3, s)->IsPortOpen());
        QVERIFY(!sets()->Reader(3, 1)->Reading);
        QCOMPARE(TRegForm->RFIDReaderSerialPort, DeskPort);
        QVERIFY(desk->replug());
        settings->Peripherals->ComboBoxRFIDReaderSerialChange(mine->ComboBoxRFIDReaderSerial);
        QVERIFY(lampsAre(&TPeripheralPanel::LEDRFIDReader, Lime));

        // Switched off: closed, silver, and the model boxes disabled.
        mine->CheckBoxRFID->click();
        QVERIFY(!TRegForm->UsingRFIDScanner);
        QVERIFY(!channel(3, 1)->IsPortOpen());
        QVERIFY(lampsAre(&TPeripheralPanel::LEDRFIDReader, Silver));
        QVERIFY(!theirs->ComboBoxRFIDReader->isEnabled());
        mine->CheckBoxRFID->click();
        QVERIFY(channel(3, 1)->IsPortOpen());
        QVERIFY(theirs->CheckBoxRFID->isChecked());
    }

    void longRangeModelChoiceReopensTheReaders_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("baud");
        QTest::newRow("Integrated Fixed") << "Integrated Fixed" << 2 << 9600;
        QTest::newRow("Integrated") << "Integrated" << 1 << 115200;
        QTest::newRow("ZK105") << "ZK105" << 3 << 57600;
        QTest::newRow("R2000") << "R2000" << 0 << 115200;
    }
    void longRangeModelChoiceReopensTheReaders()
    {
        QFETCH(QString, model);
        QFETCH(int, slot);
        QFETCH(int, baud);
        // Chosen on the setup screen's set; the settings screen's box follows.
        theirs->ComboBoxRFID->setCurrentText(model);
        settings->Peripherals->ComboBoxRFIDChange(theirs->ComboBoxRFID);
        QCOMPARE(TRegForm->RFIDModule, model);
        QCOMPARE(mine->ComboBoxRFID->currentText(), model);
        QCOMPARE(openChannels(), QList<int>({slot, 4 + slot, 8 + slot, 12 + 1}));
        for (int set = 0; set < 3; ++set)
            QCOMPARE(channel(set, slot)->CommPort().GetBaudRate(), baud);
        QVERIFY(lampsAre(&TPeripheralPanel::LEDRFID, Lime));
        QVERIFY(lampsAre(&TPeripheralPanel::LEDRFID2, Lime));
        QVERIFY(lampsAre(&TPeripheralPanel::LEDRFID3, Lime));
        for (int n = 1; n <= 3; ++n)
            QVERIFY(settings->Peripherals->IsLongRangeReaderOpen(n));
        // The antenna group shows for the R2000 alone.
        QCOMPARE(mine->GroupBoxAntenna->isVisibleTo(mine), slot == 0);
        QCOMPARE(theirs->GroupBoxAntenna->isVisibleTo(theirs), slot == 0);
    }

    void portChoiceClearsOnlyThatReadersAntennaFaults()
    {
        QCOMPARE(TRegForm->RFIDModule, QStringLiteral("R2000"));
        std::array<TvlmRFIDR2000InterfaceForm *, 3> r2000{};
        for (int set = 0; set < 3; ++set) {
            r2000[size_t(set)] = static_cast<TvlmRFIDR2000InterfaceForm *>(sets()->Reader(set, 0));
            r2000[size_t(set)]->AntennaFault = {true, false, true, false};
        }
        choose(mine->ComboBoxRFIDSerial2, LongRangePort1 + 1);
        settings->Peripherals->ComboBoxRFIDSerial2Change(mine->ComboBoxRFIDSerial2);
        QCOMPARE(r2000[1]->AntennaFault, (std::array<bool, 4>{}));
        QCOMPARE(r2000[0]->AntennaFault, (std::array<bool, 4>{true, false, true, false}));
        QCOMPARE(r2000[2]->AntennaFault, (std::array<bool, 4>{true, false, true, false}));
        QVERIFY(channel(1, 0)->IsPortOpen());

        // "Select Port" names no port: reader 3 closes, its lamp red.
        choose(theirs->ComboBoxRFIDSerial3, 0);
        settings->Peripherals->ComboBoxRFIDSerial3Change(theirs->ComboBoxRFIDSerial3);
        QCOMPARE(TRegForm->RFIDSerialPort3, 0);
        QVERIFY(!channel(2, 0)->IsPortOpen());
        QVERIFY(lampsAre(&TPeripheralPanel::LEDRFID3, Red));
        QVERIFY(!settings->Peripherals->IsLongRangeReaderOpen(3));
        choose(theirs->ComboBoxRFIDSerial3, LongRangePort1 + 2);
        settings->Peripherals->ComboBoxRFIDSerial3Change(theirs->ComboBoxRFIDSerial3);
        QVERIFY(settings->Peripherals->IsLongRangeReaderOpen(3));

        // Long-range readers off: the twelve channels closed, three lamps silver.
        mine->CheckBoxUseRFID->click();
        QVERIFY(!TRegForm->UseRFID);
        QCOMPARE(openChannels(), QList<int>({12 + 1}));
        for (auto lamp : {&TPeripheralPanel::LEDRFID, &TPeripheralPanel::LEDRFID2, &TPeripheralPanel::LEDRFID3})
            QVERIFY(lampsAre(lamp, Silver));
        QVERIFY(!theirs->CheckBoxUseRFID->isChecked());
        // On again: the three readers reopen on their ports.
        mine->CheckBoxUseRFID->click();
        QCOMPARE(openChannels(), QList<int>({0, 4, 8, 12 + 1}));
    }

    void clockOpensAt9600WithTwoStopBits()
    {
        // Chosen while the clock is off: the choice is stored and kept.
        choose(mine->ComboBoxClockSerial, ClockPort);
        settings->Peripherals->ComboBoxClockSerialChange(mine->ComboBoxClockSerial);
        QCOMPARE(TRegForm->ClockSerialPort, ClockPort);
        QVERIFY(!settings->Peripherals->ClockChannel->IsPortOpen());

        theirs->CheckBoxClock->setChecked(true);
        settings->Peripherals->CheckBoxClockClick(theirs->CheckBoxClock);
        QVERIFY(TRegForm->UsingDigitalClock);
        TTSerial *clock = settings->Peripherals->ClockChannel;
        QVERIFY(clock->IsPortOpen());
        QCOMPARE(clock->CommPort().GetBaudRate(), 9600);
        QCOMPARE(int(clock->CommPort().GetStopBits()), 2);
        QVERIFY(!settings->Peripherals->SpareClockChannel->IsPortOpen());
        QCOMPARE(vlmClockInterfaceForm->Channel, clock);
        QVERIFY(lampsAre(&TPeripheralPanel::LEDClock, Lime));
        QVERIFY(mine->CheckBoxClock->isChecked());
        // The port watch of a shown screen brings a lamp in line with its channel.
        clock->Close();
        settings->Peripherals->RefreshSerialPortLists();
        QVERIFY(lampsAre(&TPeripheralPanel::LEDClock, Red));
        settings->Peripherals->CheckBoxClockClick(mine->CheckBoxClock);
        QVERIFY(lampsAre(&TPeripheralPanel::LEDClock, Lime));
        QVERIFY(mine->RadioButtonClockTypeNew->isChecked());

        // "Set" without a clock unit: the serial frame only.
        clockPty->takeReceived();
        const int queued = TSerial->SendQueue().Waiting();
        mine->TrackBarBrightness->setValue(3);
        mine->ButtonBrightness->click();
        QVERIFY(clockPty->waitForBytes(5, 3000));
        QCOMPARE(clockPty->takeReceived(), QByteArray("\x1f"
                                                      "0B3\x09"));
        QCOMPARE(TSerial->SendQueue().Waiting(), queued);

        // The old protocol takes the open channel over; nothing is reopened.
        mine->RadioButtonClockTypeOld->click();
        QVERIFY(TRegForm->UseOldClock);
        QCOMPARE(vlmClockInterfaceOldForm->Channel, clock);
        QCOMPARE(vlmClockInterfaceForm->Channel, settings->Peripherals->SpareClockChannel);
        QVERIFY(clock->IsPortOpen());
        QVERIFY(theirs->RadioButtonClockTypeOld->isChecked());

        // With a radio clock unit, brightness messages follow the frame.
        s_unit_data &unit = UnitTable[0];
        unit = BlankUnitRecord;
        unit.state = UNIT_STATE_CONNECTED;
        unit.type = UNIT_TYPE_CLOCK;
        unit.serial = 1201;
        unit.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE;
        BuildUnitLists();
        QCOMPARE(ClockUnits[0], &unit);
        mine->TrackBarBrightness->setValue(0);
        mine->ButtonBrightness->click();
        QVERIFY(clockPty->waitForBytes(5, 3000));
        QCOMPARE(clockPty->takeReceived(), QByteArray("HB0\x03\x04"));
        // Sent three times; the hub's queue keeps one copy of identical waiting frames.
        QCOMPARE(TSerial->SendQueue().Waiting(), queued + 1);
        TSerial->ClearQueue();
        unit = BlankUnitRecord;
        BuildUnitLists();

        // Off: both clock channels closed, the lamp silver.
        mine->CheckBoxClock->click();
        QVERIFY(!clock->IsPortOpen());
        QVERIFY(lampsAre(&TPeripheralPanel::LEDClock, Silver));
    }

    void storedModelOutsideTheFive_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("shown");
        QTest::newRow("other case") << "integrated"
                                    << "Integrated";
        QTest::newRow("unknown") << "Bogus"
                                 << "R2000";
    }
    // Written by an older version or by hand: the box shows the nearest
    // model, the setting keeps its text, and no desktop reader opens.
    void storedModelOutsideTheFive()
    {
        QFETCH(QString, stored);
        QFETCH(QString, shown);
        TRegForm->RFIDReaderModule = stored;
        settings->Peripherals->OpenDesktopReader();
        settings->Peripherals->UpdatePeripheralControls();
        for (int s = 0; s < 4; ++s) {
            QVERIFY(!channel(3, s)->IsPortOpen());
            QVERIFY(!sets()->Reader(3, s)->Reading);
        }
        QCOMPARE(mine->ComboBoxRFIDReader->currentText(), shown);
        QCOMPARE(theirs->ComboBoxRFIDReader->currentText(), shown);
        QCOMPARE(TRegForm->RFIDReaderModule, stored);
        QVERIFY(!settings->Peripherals->IsLongRangeReaderOpen(0) && !settings->Peripherals->IsLongRangeReaderOpen(4));
        // A model chosen in the box is stored and opened again.
        mine->ComboBoxRFIDReader->setCurrentText(QStringLiteral("Integrated"));
        settings->Peripherals->ComboBoxRFIDReaderChange(mine->ComboBoxRFIDReader);
        QCOMPARE(TRegForm->RFIDReaderModule, QStringLiteral("Integrated"));
        QVERIFY(channel(3, 1)->IsPortOpen());
    }

    void checkpointRows_data()
    {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("checkpoints");
        QTest::addColumn<bool>("startLine");
        QTest::addColumn<int>("rowsShown");
        QTest::addColumn<bool>("startLineShown");
        QTest::newRow("Pack, 3, start line") << 1 << 3 << true << 3 << true;
        QTest::newRow("RFID, 7, no start line") << 3 << 7 << false << 7 << false;
        QTest::newRow("Stadium, 3, start line") << 5 << 3 << true << 3 << false;
        QTest::newRow("Stadium Checkpoint") << 6 << 3 << true << 0 << false;
        QTest::newRow("Lanes, start line") << 2 << 4 << true << 0 << true;
    }
    void checkpointRows()
    {
        QFETCH(int, layout);
        QFETCH(int, checkpoints);
        QFETCH(bool, startLine);
        QFETCH(int, rowsShown);
        QFETCH(bool, startLineShown);
        TRegForm->SetRFIDLayout(layout);
        TRegForm->SetUseStartLine(startLine);
        theirs->ComboBoxCheckpoints->setCurrentIndex(checkpoints);
        settings->Peripherals->ComboBoxCheckpointsChange(theirs->ComboBoxCheckpoints);
        QCOMPARE(TRegForm->RFIDCheckpoints, checkpoints);
        for (TPeripheralPanel *p : {mine, theirs}) {
            QCOMPARE(p->ComboBoxCheckpoints->currentIndex(), checkpoints);
            QCOMPARE(p->ComboBoxCheckpoints->isVisibleTo(p), layout == 1 || layout == 3 || layout == 5);
            // Its label with it.
            const QList<QLabel *> labels = p->findChildren<QLabel *>();
            const auto label = std::find_if(labels.cbegin(), labels.cend(), [](const QLabel *l) {
                return l->text() == QLatin1String("Number of checkpoints used:");
            });
            QVERIFY(label != labels.cend());
            QCOMPARE((*label)->isVisibleTo(p), p->ComboBoxCheckpoints->isVisibleTo(p));
            for (int n = 0; n < 7; ++n)
                QCOMPARE(p->CheckpointRows[size_t(n)].combo->isVisibleTo(p), n < rowsShown);
            QCOMPARE(p->ComboBoxStartLine->isVisibleTo(p), startLineShown);
        }
        // The race screen's own checkpoint hides the whole panel.
        TRegForm->SetUseRFIDRaceScreenAsCheckpoint(true);
        settings->Peripherals->UpdatePeripheralControls();
        QVERIFY(!mine->PanelCheckpoints->isVisibleTo(mine) && !theirs->PanelCheckpoints->isVisibleTo(theirs));
        TRegForm->SetUseRFIDRaceScreenAsCheckpoint(false);
        settings->Peripherals->UpdatePeripheralControls();
    }

    void tagReadingOptionsAndUnitFlags()
    {
        // Which tags count, from this screen's radio buttons; the setup set follows.
        mine->RadioButtonRFIDManual->click();
        QCOMPARE(TRegForm->RFIDTagRead, 2);
        QVERIFY(theirs->RadioButtonRFIDManual->isChecked());
        mine->RadioButtonRFIDMembers->click();
        QCOMPARE(TRegForm->RFIDTagRead, 1);
        QVERIFY(!theirs->RadioButtonRFIDManual->isChecked() && theirs->RadioButtonRFIDMembers->isChecked());

        // The time-out: only units of type 14 are sent it again.
        s_unit_data &rfid = UnitTable[1];
        s_unit_data &rfid900 = UnitTable[2];
        rfid = BlankUnitRecord;
        rfid.type = UNIT_TYPE_RFID;
        rfid.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_RFID_TIMEOUT | UNIT_FLAG_RFID_FEEDBACK;
        rfid900 = rfid;
        rfid900.type = 15;
        mine->ComboBoxRFIDSerialTimeout->setCurrentIndex(5);
        emit mine->ComboBoxRFIDSerialTimeout->activated(5);
        QCOMPARE(TRegForm->RFIDSerialTimeout, 120000);
        QCOMPARE(rfid.flags & UNIT_FLAG_RFID_TIMEOUT, 0u);
        QCOMPARE(rfid900.flags & UNIT_FLAG_RFID_TIMEOUT, UNIT_FLAG_RFID_TIMEOUT);
        QCOMPARE(theirs->ComboBoxRFIDSerialTimeout->currentText(), QStringLiteral("2 minutes"));

        // Beep and flash: stored, and the RFID units with a role are sent them again;
        // nothing happens while the screen loads its controls.
        FinishRFIDUnits[0] = &rfid;
        const bool beep = TRegForm->RFIDBeepOnTagRead;
        settings->Loading = true;
        mine->CheckBoxBeepOnTag->click();
        settings->Loading = false;
        QCOMPARE(TRegForm->RFIDBeepOnTagRead, beep);
        QCOMPARE(rfid.flags & UNIT_FLAG_RFID_FEEDBACK, UNIT_FLAG_RFID_FEEDBACK);
        mine->CheckBoxBeepOnTag->setChecked(beep);
        mine->CheckBoxBeepOnTag->click();
        QCOMPARE(TRegForm->RFIDBeepOnTagRead, !beep);
        QCOMPARE(rfid.flags & UNIT_FLAG_RFID_FEEDBACK, 0u);
        FinishRFIDUnits[0] = nullptr;
        rfid = BlankUnitRecord;
        rfid900 = BlankUnitRecord;
    }
};

VELMORA_TEST_MAIN(TestSettingsPeripherals)
#include "tst_settingsperipherals.moc"

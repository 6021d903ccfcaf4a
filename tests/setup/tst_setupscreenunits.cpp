/*
 * Drives the setup screen against a simulated hub and checks what ends up in the unit table, the
 * role lists, the stored settings and the visible controls. Units get in by two routes: announce()
 * sends them through the simulator and the serial channel, so the receiving code decides on
 * admission, while putUnit() writes table records directly. The channel and the forms are built
 * once in initTestCase() and shared by the tests, so init() puts tables, settings and dialog
 * answers back before each one. Tests set a control and then call the form's handler, or send a
 * real mouse click, and compare the globals and the drawing afterwards.
 */
#include "TestSupport.h"
#include "UnitSimulator.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/TShape.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "setup/vlmSetupUnits.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "setup/PeripheralPanel.h"
#include "setup/SetupLanePanel.h"
#include "setup/SetupStartDevicePanel.h"
#include "setup/vlmDrovoraSetup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTimer>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

// Runs the event loop in short slices until done() holds or the time is up, since serial traffic
// and timers need the loop to make progress. done() is asked once more at the end, so a condition
// met in the last slice still counts as success.
template <typename F> bool waitFor(F done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Pictures are identified by the number in the widget's dynamic "picture" property. A widget
// without that property gives -1, which keeps "no picture" apart from picture 0.
int pictureOf(const QWidget *w)
{
    const QVariant v = w->property("picture");
    return v.isValid() ? v.toInt() : -1;
}

} // namespace

// Units on the setup screen, announced through the hub simulator on a
// pseudo-terminal: admission into lanes and roles with its notices, the lane
// display of each race type, the options of the race-type layout and the
// managing of units by hand.
class TestSetupScreenUnits : public QObject
{
    Q_OBJECT
    UnitSimulator *sim = nullptr;
    // Owned here and handed to InstallHubChannel() as a raw pointer, so it has to outlive whatever
    // uses that pointer; cleanupTestCase() deletes the form before it.
    std::unique_ptr<TTSerial> channel;
    TvlmDrovoraSetupForm *setup = nullptr;
    // This and the next pointer are borrowed from the setup form and are valid only as long as it
    // exists.
    TSetupLanePanel *lanes = nullptr;
    TSetupStartDevicePanel *starts = nullptr;
    int nextSerial = 1000;

    // A unit of the simulator announcing itself; true once the table holds it.
    bool announce(quint8 type, qint32 serial)
    {
        // The name is made from the serial, so serial 2000 announces itself as U2000. Use a serial
        // not yet in the table: a record already there would make the wait below succeed at once,
        // whatever became of the announcement.
        sim->addUnit(serial, type, QByteArray("U") + QByteArray::number(serial));
        sim->announce(serial);
        // Nothing here signals a refusal, so a unit that is turned away costs the full 1500 ms
        // before false comes back.
        return waitFor(
            [&] {
                // The in-use flag is tested along with the serial because an unused record can
                // hold serial 0, which would otherwise match a unit announced without a serial
                // number.
                for (const s_unit_data &u : UnitTable)
                    if (u.serial == serial && (u.flags & UNIT_FLAG_IN_USE))
                        return true;
                return false;
            },
            1500);
    }

    // A unit placed straight into the table and its role lists.
    s_unit_data &putUnit(int slot, quint8 type, qint32 serial, quint8 lane, quint32 extraFlags = 0)
    {
        // Only the table record is written, replacing whatever the slot held. The role lists
        // follow when the caller runs BuildUnitLists() or assigns the list entries itself. The
        // reference points into UnitTable, so it shows later changes to that slot.
        s_unit_data &u = UnitTable[size_t(slot)];
        u = BlankUnitRecord;
        u.state = UNIT_STATE_CONNECTED;
        u.type = type;
        u.serial = serial;
        u.lane_order = lane;
        u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED | UNIT_FLAG_ROLE | extraFlags;
        return u;
    }

    // Goes through the combo boxes and their handlers as a user would. The layout comes first
    // because the box contents depend on the race type. The lane count precedes the start lane
    // because a count below the start lane pulls the start lane down. Items count from zero: in
    // Sprints, start item 2 with count item 7 means lane 3 of 8.
    void chooseRaceType(int type, int startItem, int countItem)
    {
        TRegForm->SetRFIDLayout(type);
        setup->ApplyRaceTypeLayout();
        lanes->ComboBoxNumberOfLanes->setCurrentIndex(countItem);
        setup->ComboBoxNumberOfLanesChange();
        lanes->ComboBoxStartLane->setCurrentIndex(startItem);
        setup->ComboBoxStartLaneChange();
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::useSystem();
        // The global forms come before the setup form and the radio links, which work with the
        // settings and tables behind them.
        TRegForm = new TTRegForm();
        vlmSettingsForm = new TvlmSettingsForm();
        vlmSetupUnitsForm = new TvlmSetupUnitsForm();
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        // Has to be set before the channel opens its port, so that the port used is the
        // simulator's pseudo-terminal.
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        channel = std::make_unique<TTSerial>();
        InstallHubChannel(channel.get());
        vlmSharedRaceForm = new TvlmSharedRaceForm();
        vlmDrovoraForm = new TvlmDrovoraForm();
        setup = new TvlmDrovoraSetupForm();
        InstallDrovoraRadioLinks();
        InstallDrovoraSetupRadioLinks();
        // The port must be open before the hub can be pinged. A failed check here ends the
        // function, and Qt Test then skips the test functions, so none runs without a working
        // channel.
        QVERIFY(channel->OpenPortReceiving(true, 38400, 201));
        QVERIFY(channel->PingHub());
        lanes = setup->PanelUnits;
        starts = setup->PanelStartDevices;
    }

    // Qt Test calls this before each test function and each data row. Two tests also call it
    // midway to get back to an empty Sprints setup with 8 lanes from lane 1, so it must not rely
    // on being first.
    void init()
    {
        UnitTable.fill(s_unit_data());
        // The RFID lists hold pointers into the table, so they are emptied together with the
        // records they point at.
        FinishRFIDUnits.fill(nullptr);
        CheckpointRFIDUnits.fill(nullptr);
        BuildUnitLists();
        TRegForm->SetUseLockedUnits(false);
        TRegForm->SetRFIDLayout(0);
        TRegForm->SetStartLane(1);
        TRegForm->SetNumberOfLanes(8);
        TRegForm->SetReverseGateOrder(false);
        // A unit left pending by an earlier test would make a repeated announcement look familiar
        // and change how the notice behaves.
        setup->PendingUnit = BlankUnitRecord;
        setup->ConnectBlinkList.clear();
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        sim->clearLog();
        // The form has to be on screen because several tests use isVisible(), which is false for a
        // child of a hidden window.
        if (!setup->isVisible())
            setup->show();
        // Brings the controls into line with the settings stored above: item 0 is start lane 1 and
        // item 7 is 8 lanes.
        chooseRaceType(0, 0, 7);
    }

    void cleanupTestCase()
    {
        UnitTable.fill(s_unit_data());
        // The form goes while the channel still exists. The global channel pointer and message
        // handler are cleared last, so that nothing later reaches the deleted objects through
        // them.
        delete setup;
        channel.reset();
        TSerial = nullptr;
        RadioMessageHandler = nullptr;
    }

    // Sprints, 8 lanes from lane 1: gates 0 to 8 are admitted, the tenth is refused.
    void gatesAdmittedUntilEveryLaneIsCovered()
    {
        // With no gate standing, the hint asks for gate 0, the inner edge of lane 1.
        QCOMPARE(lanes->LabelGateSetupInfo->text(), QString("Connect unit on inside of lane 1"));
        // Each lane lies between two gates, so 8 lanes need 9. The gates take slots in the order
        // they announce themselves, which is why serial 2000 + n is expected in slot n.
        for (int n = 0; n < 9; ++n)
            QVERIFY2(announce(UNIT_TYPE_GATE, 2000 + n), qPrintable(QString::number(n)));
        QCOMPARE(gates_connected, 9);
        for (int n = 0; n < 9; ++n)
            QCOMPARE(LaneGateUnits[size_t(n)]->serial, 2000 + n);
        QVERIFY(!announce(UNIT_TYPE_GATE, 2009));
        QCOMPARE(gates_connected, 9);
        // Every lane covered: no hint. The lane is named as the newest gate is
        // admitted, from the gates already standing: gate 8 borders lane 8.
        QCOMPARE(lanes->LabelGateSetupInfo->text(), QString());
        QCOMPARE(setup->IndicatorLane, 8);
        QCOMPARE(pictureOf(lanes->GateStatusImages[9]), -1);
        // isVisibleTo() asks whether the widget would show if the given ancestor did, so the
        // result does not depend on the state of the windows above it.
        QVERIFY(!lanes->GateImages[9]->isVisibleTo(lanes->LaneStrip));
        // Every admission remembered the table.
        QCOMPARE(TRegForm->RememberedUnits[8].serial, 2008);
        QVERIFY(TRegForm->RememberedUnits[8].flags & UNIT_FLAG_REMEMBERED);
    }

    void unitWithoutSerialGetsTheFiveSecondNotice()
    {
        // Serial 0 stands for a unit without a number: it stays out of the table and raises the
        // notice instead.
        QVERIFY(!announce(UNIT_TYPE_GATE, 0));
        QVERIFY(setup->LabelDefaultUnitConnected->isVisible());
        QCOMPARE(setup->LabelDefaultUnitConnected->text(),
                 QString("A unit is attempting to connect but it does not have a serial number. Please contact "
                         "customer support for help with resolving this issue."));
        QVERIFY(setup->TimerHideDefaultUnitConnectedLabel->isActive());
        QCOMPARE(setup->TimerHideDefaultUnitConnectedLabel->interval(), 5000);
        // The timer's handler is called directly, which tests the hiding without waiting five
        // seconds.
        setup->TimerHideDefaultUnitConnectedLabelTimer();
        QVERIFY(!setup->LabelDefaultUnitConnected->isVisible());
    }

    void unitMissingFromTheLockedListIsAddedByAClick()
    {
        // With locked units in use, a serial that is not on the list is held in PendingUnit and
        // offered in a notice rather than admitted.
        TRegForm->SetUseLockedUnits(true);
        QVERIFY(!announce(UNIT_TYPE_START_DEVICE_V2, 3100));
        QVERIFY(setup->LabelNonLockedUnitConnected->isVisible());
        QCOMPARE(setup->LabelNonLockedUnitConnected->text(),
                 QString("A start device (serial #3100) is attempting to connect, click here to add it to the "
                         "preconfigured unit list."));
        QCOMPARE(setup->TimerHideNonLockedUnitConnectedLabel->interval(), 10000);
        QCOMPARE(setup->PendingUnit.serial, 3100);

        // The answer must be queued before the click, because the confirmation is asked while the
        // click is being handled.
        DialogGateway::addAnswer("Are you sure you want to add unit with serial #3100?", "Yes");
        QTest::mouseClick(setup->LabelNonLockedUnitConnected, Qt::LeftButton);
        QVERIFY(!setup->LabelNonLockedUnitConnected->isVisible());
        QCOMPARE(setup->PendingUnit.serial, 0);
        bool listed = false;
        // The whole list is searched, so the test does not depend on which entry the new unit
        // takes.
        for (int n = 0; n < UnitTableSize; ++n)
            listed = listed || TRegForm->GetLockedUnit(n).serial == 3100;
        QVERIFY(listed);
        // An empty place is compared as serial 0, so a missing unit fails the check instead of
        // dereferencing null.
        QCOMPARE(StartDeviceUnits[0] ? StartDeviceUnits[0]->serial : 0, 3100);
        // The message travels over the serial link to the simulator, so it arrives only after the
        // event loop has run for a while.
        QVERIFY(waitFor([&] { return sim->messagesOfType(MSG_YOU_ARE_MINE, 3100) > 0; }));

        // The notice gone, a click does nothing.
        DialogGateway::clearShownTexts();
        setup->LabelNonLockedUnitConnectedClick();
        QVERIFY(DialogGateway::shownTexts().isEmpty());
        // The next unfamiliar unit replaces the notice; the same one again does not restart it.
        QVERIFY(!announce(UNIT_TYPE_GATE, 3101));
        QCOMPARE(setup->PendingUnit.serial, 3101);
        // Stopping the timer by hand makes a restart visible: had the repeated announcement
        // started it again, it would be active below.
        setup->TimerHideNonLockedUnitConnectedLabel->stop();
        QVERIFY(!announce(UNIT_TYPE_GATE, 3101));
        QVERIFY(!setup->TimerHideNonLockedUnitConnectedLabel->isActive());
    }

    // A gate added from the notice takes the first free slot from the start
    // lane, as a gate admitted over the radio does: with start lane 3 that is
    // the gate before lane 3, not a greyed-out one below it.
    void gateAddedFromTheNoticeLandsInTheFirstFreeSlot()
    {
        chooseRaceType(0, 2, 7); // Sprints from lane 3
        TRegForm->SetUseLockedUnits(true);
        QVERIFY(!announce(UNIT_TYPE_GATE, 3201));
        QCOMPARE(setup->PendingUnit.serial, 3201);
        // Asked before the click, since the slot is no longer free once the gate has been added.
        // Lane 3 lies between gates 2 and 3, so the first usable slot is at least 2.
        const int expected = setup->FindFreeUnitSlot(UNIT_TYPE_GATE);
        QVERIFY(expected >= 2);
        DialogGateway::addAnswer("Are you sure you want to add unit with serial #3201?", "Yes");
        setup->LabelNonLockedUnitConnectedClick();
        QVERIFY(LaneGateUnits[size_t(expected)]);
        QCOMPARE(LaneGateUnits[size_t(expected)]->serial, 3201);
    }

    void readiness_data()
    {
        QTest::addColumn<int>("raceType");
        QTest::addColumn<int>("hubVersion");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<bool>("warning");
        // The rows vary one condition at a time. In Sprints the clock synchronisation decides. In
        // Lanes both rows are synchronised and the hub version decides, 116 failing with a warning
        // and 117 passing. Pack is ready with neither synchronised gates nor the newer hub.
        QTest::newRow("Sprints, all gates synchronised") << 0 << 119 << true << true << false;
        QTest::newRow("Sprints, a gate not synchronised") << 0 << 119 << false << false << false;
        QTest::newRow("Lanes, hub V1.16 and a trigger unit") << 2 << 116 << true << false << true;
        QTest::newRow("Lanes, hub V1.17") << 2 << 117 << true << true << false;
        QTest::newRow("Pack") << 1 << 116 << false << true << false;
    }
    void readiness()
    {
        QFETCH(int, raceType);
        QFETCH(int, hubVersion);
        QFETCH(bool, synced);
        QFETCH(bool, ready);
        QFETCH(bool, warning);
        // Lane counts are chosen so that two units complete either set: one gate lane needs gates
        // 0 and 1, and two trigger lanes need triggers 0 and 1. Readiness then depends on the
        // row's values and not on missing units.
        TRegForm->SetTriggerStartLane(1);
        TRegForm->SetTriggerNumberOfLanes(2);
        TRegForm->SetNumberOfLanes(1);
        TRegForm->SetRFIDLayout(raceType);
        const quint32 sync = synced ? UNIT_FLAG_CLOCK_SYNCED : 0;
        if (raceType == 2) {
            putUnit(0, UNIT_TYPE_TRIGGER, 4000, 0, sync);
            putUnit(1, UNIT_TYPE_TRIGGER, 4001, 1, sync);
        } else {
            putUnit(0, UNIT_TYPE_GATE, 4000, 0, sync);
            putUnit(1, UNIT_TYPE_GATE, 4001, 1, sync);
        }
        BuildUnitLists();
        // The hub's record is global and init() does not reset its version, so the real value is
        // kept and put back for the tests that follow.
        const quint16 version = HubUnit.version;
        HubUnit.version = quint16(hubVersion);
        // Hidden first, so that a warning seen afterwards comes from this call to IsReadyToRace()
        // and not from an earlier row.
        setup->PanelUSBVersionWarning->hide();
        QCOMPARE(setup->IsReadyToRace(), ready);
        QCOMPARE(setup->PanelUSBVersionWarning->isVisibleTo(setup), warning);
        if (warning)
            QVERIFY(setup->LabelUSBVersionWarning->text().contains("(V1.16)"));
        // The redraw has to happen while the version under test is still in place, because the
        // images checked below follow readiness at that moment.
        setup->RefreshUnits();
        HubUnit.version = version;
        // The two images exclude each other: exactly one of them shows, depending on readiness.
        QCOMPARE(setup->SmallUnitDisabled->isVisibleTo(setup), !ready);
        QCOMPARE(setup->ImageRace->isVisibleTo(setup), ready);
    }

    // Start lane 3 in Sprints: the gates before it move up from slot 2, the
    // lanes before it are greyed and the hint names lane 2.
    void startLanePushesUnitsUp()
    {
        // The gates start in slots 0 and 1. Moving the start lane to 3 shifts both by two, so
        // serial 5000 ends in slot 2 and 5001 in slot 3, with lane_order rewritten to match the
        // new slot.
        putUnit(0, UNIT_TYPE_GATE, 5000, 0);
        putUnit(1, UNIT_TYPE_GATE, 5001, 1);
        BuildUnitLists();
        lanes->ComboBoxStartLane->setCurrentIndex(2);
        setup->ComboBoxStartLaneChange();
        QCOMPARE(TRegForm->StartLane, 3);
        // One overlay for each lane before the start lane: start lane 3 greys two.
        QCOMPARE(setup->DisabledLaneOverlays.size(), 2);
        QCOMPARE(setup->DisabledLaneOverlays[1]->geometry(), lanes->GateImages[1]->geometry());
        QVERIFY(!LaneGateUnits[0] && !LaneGateUnits[1]);
        QCOMPARE(LaneGateUnits[2]->serial, 5000);
        QCOMPARE(LaneGateUnits[3]->lane_order, quint8(3));
        // Both gates now stand on lanes 2 and 3: the next goes outside lane 4.
        QCOMPARE(lanes->LabelGateSetupInfo->text(), QString("Connect unit on outside of lane 4"));
        // Empties the lanes and restores start lane 1, so the same start lane can be tried without
        // any gates.
        init();
        lanes->ComboBoxStartLane->setCurrentIndex(2);
        setup->ComboBoxStartLaneChange();
        QCOMPARE(lanes->LabelGateSetupInfo->text(), QString("Connect unit on outside of lane 2"));
        // The blink phase is set by hand rather than awaited. In this phase the slot to connect
        // next, gate 2, shows picture 1, the empty slot after it shows 0, and the greyed slot
        // before it has no picture.
        setup->ConnectBlink = true;
        setup->DrawLanesInPlace();
        QCOMPARE(pictureOf(lanes->GateStatusImages[2]), 1);
        QCOMPARE(pictureOf(lanes->GateStatusImages[3]), 0);
        QCOMPARE(pictureOf(lanes->GateStatusImages[1]), -1);
        // A lane count below the start lane moves the start lane to the last lane.
        lanes->ComboBoxNumberOfLanes->setCurrentIndex(1);
        // Count item 1 is two lanes. Start lane 3 no longer fits, so it becomes 2.
        setup->ComboBoxNumberOfLanesChange();
        QCOMPARE(TRegForm->NumberOfLanes, 2);
        QCOMPARE(TRegForm->StartLane, 2);
    }

    void raceTypeLayouts()
    {
        // Split Sprints, 2 lanes: gates 0 to 3, dividers 0 to 2, lane labels at 0 and 2.
        chooseRaceType(4, 0, 1);
        // Split Sprints leaves a gap between lanes: two lanes sit at positions 0 and 2 with the
        // gap at 1. That makes three positions, the stored 3, bordered by four gates.
        QCOMPARE(TRegForm->SplitNumberOfLanes, 3);
        for (int n = 0; n < 5; ++n) {
            QCOMPARE(lanes->GateImages[size_t(n)]->isVisibleTo(lanes->LaneStrip), n <= 3);
            QCOMPARE(lanes->GateDividers[size_t(n)]->isVisibleTo(lanes->LaneStrip), n <= 2);
        }
        QVERIFY(lanes->LaneLabels[0]->isVisibleTo(lanes->LaneStrip));
        QVERIFY(!lanes->LaneLabels[1]->isVisibleTo(lanes->LaneStrip));
        QCOMPARE(lanes->LaneLabels[2]->text(), QString("2"));
        QCOMPARE(lanes->ComboBoxNumberOfLanes->count(), 10);
        putUnit(0, UNIT_TYPE_GATE, 6000, 0);
        putUnit(1, UNIT_TYPE_GATE, 6001, 1);
        BuildUnitLists();
        setup->DrawLanesInPlace();
        // Gates 0 and 1 enclose lane 1. The next free one, gate 2, lies across the gap and is
        // therefore the inside of lane 2.
        QCOMPARE(lanes->LabelGateSetupInfo->text(), QString("Connect unit on inside of lane 2"));

        // Lanes: triggers numbered from 0; start item "2" greys trigger slots 0 and 1.
        init();
        TRegForm->SetUseGunsAsTriggers(true);
        // The box is ticked as well as the setting, because choosing the race type below stores
        // the box and would overwrite a setting that disagreed with it.
        starts->CheckBoxLaneTriggers->setChecked(true);
        TRegForm->SetRFIDLayout(2);
        putUnit(0, UNIT_TYPE_TRIGGER, 6100, 0);
        BuildUnitLists();
        chooseRaceType(2, 2, 7);
        // The labels count from 0 but the stored start lane counts from 1, so item 2, shown as
        // "2", is stored as 3. The trigger put in slot 0 moves to slot 2, and the hint then names
        // slot 3.
        QCOMPARE(TRegForm->TriggerStartLane, 3);
        QVERIFY(TRegForm->UseGunsAsTriggers); // stored from the box in this race type only
        QCOMPARE(lanes->LaneLabels[0]->text(), QString("0"));
        QCOMPARE(lanes->ComboBoxStartLane->itemText(2), QString("2"));
        QCOMPARE(lanes->ButtonResetGates->text(), QString("Reset Triggers"));
        QCOMPARE(setup->DisabledLaneOverlays.size(), 2);
        QCOMPARE(TriggerUnits[2] ? TriggerUnits[2]->serial : 0, 6100);
        QCOMPARE(lanes->LabelGateSetupInfo->text(), QString("Connect unit for lane 3"));
        QVERIFY(!lanes->GateImages[0]->isVisibleTo(lanes->LaneStrip));
        QVERIFY(lanes->LaneTriggerImages[0]->isVisibleTo(lanes->LaneStrip));
        for (QWidget *w : lanes->SunAndArrows())
            QVERIFY(!w->isVisibleTo(lanes));
        chooseRaceType(0, 0, 7);
        QVERIFY(!TRegForm->UseGunsAsTriggers);

        // Pack with no gates: nothing drawn, no reset, alignment box or suns, no hint.
        chooseRaceType(1, 0, 0);
        // In Pack the first count item means no gates at all, while in Sprints it means one lane.
        QCOMPARE(TRegForm->NGNumberOfLanes, 0);
        QVERIFY(!lanes->GateImages[0]->isVisibleTo(lanes->LaneStrip));
        QVERIFY(!lanes->ButtonResetGates->isVisibleTo(lanes));
        QVERIFY(!lanes->CheckBoxShowAlignment->isVisibleTo(lanes));
        QVERIFY(!lanes->ImageSunLeft->isVisibleTo(lanes));
        QCOMPARE(lanes->LabelGateSetupInfo->text(), QString());
        QVERIFY(!lanes->LabelStartLane->isVisibleTo(lanes));
    }

    void screenshotsOfTheLaneView_data()
    {
        QTest::addColumn<int>("raceType");
        QTest::addColumn<int>("countItem");
        QTest::addColumn<QString>("name");
        QTest::newRow("Sprints") << 0 << 7 << "sprints";
        QTest::newRow("Lanes") << 2 << 5 << "lanes";
        QTest::newRow("Split Sprints") << 4 << 3 << "split-sprints";
    }
    void screenshotsOfTheLaneView()
    {
        QFETCH(int, raceType);
        QFETCH(int, countItem);
        QFETCH(QString, name);
        // The race type is set before the lists are built, and chooseRaceType() follows once the
        // units are in them, so that its drawing includes them.
        TRegForm->SetRFIDLayout(raceType);
        putUnit(0, raceType == 2 ? UNIT_TYPE_TRIGGER : UNIT_TYPE_GATE, 7000, 0, UNIT_FLAG_CLOCK_SYNCED);
        putUnit(1, raceType == 2 ? UNIT_TYPE_TRIGGER : UNIT_TYPE_GATE, 7001, 1);
        // Marks the second unit as lost directly, instead of letting it miss real polls.
        UnitTable[1].unanswered = UNIT_UNANSWERED_LOST;
        putUnit(2, UNIT_TYPE_START_DEVICE_V2, 7002, 0);
        BuildUnitLists();
        chooseRaceType(raceType, 0, countItem);
        // The synchronised unit in slot 0 shows picture 4. The gate in slot 1, lost and not
        // synchronised, shows 2.
        QCOMPARE(pictureOf(lanes->GateStatusImages[0]), 4);
        if (raceType != 2)
            QCOMPARE(pictureOf(lanes->GateStatusImages[1]), 2); // lost
        QVERIFY(starts->StartDeviceTypeImages[0]->isVisibleTo(starts));
        // As the running screen shows it: after a periodic redraw.
        setup->DrawLanesInPlace();
        if (raceType != 2)
            QVERIFY(lanes->GateBases[1]->isVisibleTo(lanes->LaneStrip));
        // The pictures go below the build directory if the variable is set, otherwise below the
        // temporary directory. mkpath() also succeeds when the folder already exists, so repeated
        // runs simply write into it again.
        const QString dir = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + "/screenshots";
        QVERIFY(QDir().mkpath(dir));
        const QImage shot = lanes->grab().toImage();
        const QString file = dir + "/setup-lanes-" + name + ".png";
        QVERIFY(shot.save(file));
        // The shot shows the lanes: more than the background colour.
        QSet<QRgb> colours;
        // Sampling every fourth pixel in both directions is enough to tell a drawn strip from a
        // blank one, and it reads about a sixteenth of the image.
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                colours.insert(shot.pixel(x, y));
        QVERIFY(colours.size() > 5);
    }

    void sunFlipsTheGateOrder()
    {
        // The periodic redraw keeps each shown gate's base arrow.
        setup->DrawLanesInPlace();
        QVERIFY(lanes->GateImages[1]->isVisibleTo(lanes->LaneStrip));
        QVERIFY(lanes->GateBases[1]->isVisibleTo(lanes->LaneStrip));
        // The arrow's position is measured relative to its gate, so the check does not depend on
        // where the gate stands in the strip. Reversing the order moves the arrow from offset 48
        // to offset 6.
        const int base = lanes->GateBases[1]->x() - lanes->GateImages[1]->x();
        QCOMPARE(base, 48);
        QVERIFY(lanes->ImageSunLeftDim->isVisibleTo(lanes));
        // A real mouse event is sent, so the connection from the image to the form is tested along
        // with the handler.
        QTest::mouseClick(lanes->ImageSunLeft, Qt::LeftButton);
        QVERIFY(TRegForm->ReverseGateOrder);
        QCOMPARE(lanes->GateBases[1]->x() - lanes->GateImages[1]->x(), 6);
        QVERIFY(lanes->ImageSunRightDim->isVisibleTo(lanes));
        QVERIFY(lanes->LabelArrowLeft->isVisibleTo(lanes));
        QVERIFY(!lanes->LabelArrowRight->isVisibleTo(lanes));
        // Clicking the arrow that is now showing undoes the reversal, so both the sun and the
        // arrow work as switches.
        QTest::mouseClick(lanes->LabelArrowLeft, Qt::LeftButton);
        QVERIFY(!TRegForm->ReverseGateOrder);
    }

    void rfidUnitCountMovesUnitsToCheckpoints()
    {
        TRegForm->SetRFIDLayout(1);
        TRegForm->SetRFIDUnitCount(3);
        s_unit_data &a = putUnit(0, UNIT_TYPE_RFID, 8000, 0);
        s_unit_data &b = putUnit(1, UNIT_TYPE_RFID, 8001, 0);
        s_unit_data &c = putUnit(2, UNIT_TYPE_RFID, 8002, 0);
        // The lists are filled by hand, because all these units carry lane_order 0 and their
        // places are what the test is about.
        FinishRFIDUnits = {&a, &b, &c, nullptr};
        s_unit_data &d = putUnit(3, UNIT_TYPE_RFID, 8003, 0);
        // The first checkpoint is taken beforehand. The two units that lose their finish place
        // must go around it, landing at 1 and 2 in their old order.
        CheckpointRFIDUnits[0] = &d;
        setup->ApplyRaceTypeLayout();
        starts->ComboBoxRFIDDeviceCount->setCurrentIndex(1);
        setup->ComboBoxRFIDDeviceCountChange();
        QCOMPARE(TRegForm->RFIDUnitCount, 1);
        QCOMPARE(FinishRFIDUnits[0], &a);
        QVERIFY(!FinishRFIDUnits[1] && !FinishRFIDUnits[2]);
        QCOMPARE(CheckpointRFIDUnits[1], &b);
        QCOMPARE(CheckpointRFIDUnits[2], &c);
        QVERIFY(!starts->RFIDUnitButtons[1]->isVisibleTo(starts));
    }

    void options()
    {
        // Time-out "2 minutes": stored, and every 2.4 GHz RFID unit is sent it again.
        s_unit_data &r = putUnit(0, UNIT_TYPE_RFID, 8100, 0, UNIT_FLAG_RFID_TIMEOUT);
        // The gate carries the same flag as a control. The flag is cleared on units that are to be
        // sent the time-out again, so it must remain set here.
        s_unit_data &g = putUnit(1, UNIT_TYPE_GATE, 8101, 0, UNIT_FLAG_RFID_TIMEOUT);
        TPeripheralPanel *p = setup->ScrollBoxPeripherals;
        // Item 5 is "2 minutes", stored in milliseconds as 120000.
        p->ComboBoxRFIDSerialTimeout->setCurrentIndex(5);
        setup->ComboBoxRFIDSerialTimeoutChange();
        QCOMPARE(TRegForm->RFIDSerialTimeout, 120000);
        QVERIFY(!(r.flags & UNIT_FLAG_RFID_TIMEOUT));
        QVERIFY(g.flags & UNIT_FLAG_RFID_TIMEOUT);
        // An antenna box ticked on the settings screen shows on the setup screen too.
        TPeripheralPanel *other = vlmSettingsForm->PeripheralPanel;
        QVERIFY(other);
        // Ticked while the settings screen shows: showing it loads its controls.
        vlmSettingsForm->show();
        other->AntennaBoxes[2]->setChecked(false);
        setup->CheckBoxClick();
        vlmSettingsForm->hide();
        QVERIFY(!TRegForm->RFIDAntenna3);
        QVERIFY(!p->AntennaBoxes[2]->isChecked());
        // The clock's two groups of buttons follow each other.
        setup->RadioButtonClockClick(starts->RadioButtonClockShowWinner2);
        QCOMPARE(TRegForm->ClockBehaviour, quint16(1));
        QVERIFY(p->RadioButtonClockShowWinner->isChecked());
        setup->RadioButtonClockFormatClick(p->RadioButtonClockFormatHHMMSS);
        QCOMPARE(TRegForm->ClockFormat, quint16(0));
        QVERIFY(starts->RadioButtonClockFormatHHMMSS2->isChecked());
        // Checkpoint tab and names, computer description, tag filter.
        p->TabControlCheckpoints->setCurrentIndex(1);
        setup->TabControlCheckpointsChange();
        QCOMPARE(TRegForm->RFIDCheckpointType, 1);
        // Row index and checkpoint index are the same and count from zero, so 4 is the fifth
        // checkpoint.
        p->CheckpointRows[4].rfidName->setText("Hill top");
        setup->EditRFIDCheckpointChange(4);
        QCOMPARE(TRegForm->GetRFIDCheckpointName(4), QString("Hill top"));
        p->RadioButtonRFIDManual->setChecked(true);
        setup->RadioButtonRFIDClick();
        QCOMPARE(TRegForm->RFIDTagRead, 2);
        // Tag feedback: every RFID unit is sent its beep and flash again.
        r.flags |= UNIT_FLAG_RFID_FEEDBACK;
        FinishRFIDUnits[0] = &r;
        starts->CheckBoxBeepOnTag->setChecked(false);
        setup->CheckBoxOnTagClick();
        QVERIFY(!TRegForm->RFIDBeepOnTagRead);
        QVERIFY(!(r.flags & UNIT_FLAG_RFID_FEEDBACK));
    }

    void removeClearAndReset()
    {
        // Four gates cover lanes 1 to 3. Slot n closes lane n, so the button at slot 3 speaks of
        // Lane 3, while slot 0 closes no lane and is called End Unit.
        for (int n = 0; n < 4; ++n)
            putUnit(n, UNIT_TYPE_GATE, 9000 + n, quint8(n));
        putUnit(4, UNIT_TYPE_START_DEVICE_V2, 9100, 0);
        // A record for the hub itself, there to show that clearing the units passes it by.
        putUnit(5, UNIT_TYPE_USB, 9200, 0);
        BuildUnitLists();
        setup->DrawLanesInPlace();
        QVERIFY(lanes->GateRemoveButtons[3]->isVisibleTo(lanes->LaneStrip));

        // Answering No must leave the gate standing, so the question is checked together with its
        // lack of effect.
        DialogGateway::addAnswer("Remove Lane 3 from gate setup?", "No");
        QTest::mouseClick(lanes->GateRemoveButtons[3], Qt::LeftButton);
        QVERIFY(DialogGateway::shownTexts().last().endsWith("Remove Lane 3 from gate setup?"));
        QVERIFY(LaneGateUnits[3]);
        DialogGateway::addAnswer("Remove End Unit from gate setup?", "Yes");
        setup->LaneRemoveClick(0);
        QVERIFY(!LaneGateUnits[0]);
        QCOMPARE(UnitTable[0], BlankUnitRecord); // forgotten: admitted afresh next time
        QCOMPARE(gates_connected, 3);

        // Clear only on Yes.
        DialogGateway::addAnswer("remove all connected units", "No", 1);
        setup->ButtonClearUnitsClick();
        QVERIFY(StartDeviceUnits[0]);

        // Reset gates leaves the start device.
        DialogGateway::addAnswer("remove all connected gates?", "Yes");
        // Cleared beforehand, so that finding it set afterwards shows that the reset armed the
        // warning again.
        setup->AlignmentWarningArmed = false;
        setup->ButtonResetGatesClick();
        QCOMPARE(gates_connected, 0);
        for (const s_unit_data *u : LaneGateUnits)
            QVERIFY(!u);
        QVERIFY(setup->AlignmentWarningArmed);
        QCOMPARE(StartDeviceUnits[0]->serial, 9100);

        DialogGateway::addAnswer("remove all connected units", "Yes");
        setup->ButtonClearUnitsClick();
        QVERIFY(!StartDeviceUnits[0]);
        QCOMPARE(UnitTable[4], BlankUnitRecord);
        QCOMPARE(UnitTable[5].serial, 9200); // the hub's record stays
        QCOMPARE(pictureOf(starts->StartDeviceButtons[0]), -1);
        // A unit announcing itself again is admitted afresh.
        QVERIFY(announce(UNIT_TYPE_START_DEVICE_V2, 9100));
    }

    void dragSwapsStartDevices()
    {
        // The role lists hold pointers into the table, so the checks below compare addresses: a
        // drag moves pointers and rewrites lane_order, while each record stays in its slot.
        s_unit_data &first = putUnit(0, UNIT_TYPE_START_DEVICE_V2, 9300, 0);
        BuildUnitLists();
        // Buttons 0 and 1 are the two starter places and button 2 is the trigger place.
        QWidget *b0 = starts->StartDeviceButtons[0];
        QWidget *b1 = starts->StartDeviceButtons[1];
        QWidget *b2 = starts->StartDeviceButtons[2];
        // First starter onto the empty second place: refused.
        QVERIFY(setup->ButtonGunCanDrag(b0));
        QVERIFY(!setup->ButtonGunDragOver(b1, b0));
        // The drop is carried out although the drag-over was refused, which shows that the drop
        // makes its own check and leaves the unit where it was.
        setup->ButtonGunEndDrag(b0, b1);
        QCOMPARE(StartDeviceUnits[0], &first);
        // Onto the trigger place: moved, with its lane order.
        setup->ButtonGunEndDrag(b0, b2);
        QCOMPARE(StartDeviceUnits[2], &first);
        QCOMPARE(first.lane_order, quint8(2));
        QVERIFY(!StartDeviceUnits[0]);
        // Second starter onto the first: swapped.
        s_unit_data &second = putUnit(1, UNIT_TYPE_START_DEVICE_V2, 9301, 1);
        // The two starters are placed in the list by hand, the newer one first, to set up the
        // swap.
        StartDeviceUnits[0] = &second;
        StartDeviceUnits[1] = &first;
        setup->ButtonGunEndDrag(b1, b0);
        QCOMPARE(StartDeviceUnits[0], &first);
        QCOMPARE(StartDeviceUnits[1], &second);
        QCOMPARE(second.lane_order, quint8(1));
        // A trigger unit in the trigger place cannot be dragged, nor dropped on.
        s_unit_data &trigger = putUnit(2, UNIT_TYPE_TRIGGER, 9302, 2, UNIT_FLAG_ARMED);
        StartDeviceUnits[2] = &trigger;
        QVERIFY(!setup->ButtonGunCanDrag(b2));
        QVERIFY(!setup->ButtonGunDragOver(b2, b0));

        // An RFID unit dragged onto checkpoint 5 and back.
        s_unit_data &rfid = putUnit(3, UNIT_TYPE_RFID, 9303, 0);
        FinishRFIDUnits[0] = &rfid;
        QWidget *unit = starts->RFIDUnitButtons[0];
        // Row 4 is checkpoint 5. It is empty at this point, so it offers nothing to drag.
        QWidget *checkpoint = setup->ScrollBoxPeripherals->CheckpointRows[4].rfidButton;
        QVERIFY(!setup->ButtonRFIDDeviceCanDrag(checkpoint));
        setup->ButtonRFIDDeviceEndDrag(unit, checkpoint);
        QCOMPARE(CheckpointRFIDUnits[4], &rfid);
        QVERIFY(!FinishRFIDUnits[0]);
        // Dragging back runs the same handler with source and target exchanged, and lane_order
        // returns to the finish place's 0.
        setup->ButtonRFIDDeviceEndDrag(checkpoint, unit);
        QCOMPARE(FinishRFIDUnits[0], &rfid);
        QCOMPARE(rfid.lane_order, quint8(0));
    }

    void balloons()
    {
        s_unit_data &clock = putUnit(0, UNIT_TYPE_CLOCK, 9400, 0);
        SetUnitIdText(clock, "Clock A");
        BuildUnitLists();
        // Set by hand, because an inactive screen shows no balloon.
        setup->Active = true;
        setup->ButtonUnitMouseEnter(starts->ClockUnitButton);
        QVERIFY(setup->LaneDataBalloon->isVisible());
        QCOMPARE(setup->BalloonTitle, QStringLiteral("Clock unit ID:       Clock A"));
        // The balloon splits the hint into a title and the remaining text without losing anything,
        // so joining the two must give the hint function's full result.
        QCOMPARE(setup->BalloonTitle + setup->BalloonText, GetClockHint(&clock));
        QCOMPARE(setup->BalloonHideTimer->interval(), 50000);
        setup->ButtonUnitMouseLeave();
        QVERIFY(!setup->LaneDataBalloon->isVisible());
        // An empty place gives the N/A form; an inactive screen shows none.
        setup->ButtonUnitMouseEnter(starts->StartDeviceButtons[1]);
        QCOMPARE(setup->BalloonTitle, QStringLiteral("Start Device unit ID:N/A"));
        QCOMPARE(setup->BalloonTitle + setup->BalloonText, GetStartDeviceHint(nullptr));
        setup->Active = false;
        // Entered again without a leave in between, so a balloon still up from the previous call
        // must be gone as well.
        setup->ButtonUnitMouseEnter(starts->StartDeviceButtons[1]);
        QVERIFY(!setup->LaneDataBalloon->isVisible());
    }
};

// The moc output is included below because a class with Q_OBJECT is defined in this source file
// rather than in a header; without it the class's meta-object code would be missing at link time.
VELMORA_TEST_MAIN(TestSetupScreenUnits)
#include "tst_setupscreenunits.moc"

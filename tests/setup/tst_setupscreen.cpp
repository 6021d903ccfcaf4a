/*
 * Runs the real setup form, with the other screens it can open, over a radio channel whose far end
 * is a simulator. putUnit() enters a unit both in the simulator and in UnitTable; the tests then
 * call form handlers or let its timers run, and read what was sent through sentCount() and
 * payloadsOf(). Forms and channel are built once and shared, so init() hides the screens and
 * clears the table, the dialog answers and the transmit log. Whatever else a test changes it has
 * to put back itself.
 */
#include "TestSupport.h"
#include "UnitSimulator.h"

#include "core/Appversion.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/TimeText.h"
#include "external/vlmImport.h"
#include "external/vlmKTB201D.h"
#include "external/vlmKTB301D.h"
#include "maintenance/RemoteAudioConfigForm.h"
#include "maintenance/ServiceLiteForm.h"
#include "core/vlmLogging.h"
#include "setup/vlmBarcodes.h"
#include "members/vlmMemberData.h"
#include "platform/DialogGateway.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitDataSyncTest.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmPackTest.h"
#include "radio/vlmSharedRace.h"
#include "rfid/vlmAcceleration.h"
#include "rfid/vlmStadiumMain.h"
#include "savedevents/vlmDrovoraSavedEvents.h"
#include "settings/SettingsHelpBox.h"
#include "settings/vlmSettings.h"
#include "setup/PeripheralPanel.h"
#include "setup/SetupHubPanel.h"
#include "setup/SetupLanePanel.h"
#include "setup/SetupStartDevicePanel.h"
#include "setup/vlmDrovoraSetup.h"
#include "stations/vlmDrovoraCheckIn.h"
#include "stations/vlmDrovoraCheckInFinish.h"
#include "stations/vlmDrovoraStartLine.h"
#include "web/vlmStatistics.h"
#include "web/vlmWeb.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QTimer>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

// Runs the event loop in slices of up to 5 ms, so the form's timers and the serial traffic go on
// while the test waits. done() is called again and again, and once more after the time-out, so it
// must be free of side effects; a condition met in the last slice still counts.
template <typename F> bool waitFor(F done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

} // namespace

// The setup screen against the hub simulator on a pseudo-terminal: its
// window, the hub, Go Race with the configuration log, the unit and station
// polls, the disarm of armed starters, the clock unit scan, the key sequence
// of the radio test screen and the exit question.
class TestSetupScreen : public QObject
{
    Q_OBJECT
    UnitSimulator *sim = nullptr;
    // InstallHubChannel() gets the bare pointer while ownership stays here, so the channel has to
    // outlive the forms that send through it.
    std::unique_ptr<TTSerial> channel;
    TvlmDrovoraSetupForm *setup = nullptr;

    // Counts transmissions since the last clearLog(). A destination of -1 matches any, so a count
    // of messages sent to -1 itself cannot be asked for.
    int sentCount(quint8 code, qint32 destination = -1) const
    {
        int n = 0;
        for (const HubSimulator::Transmit &t : sim->transmits())
            if (t.message.type == code && (destination == -1 || t.message.destination == destination))
                ++n;
        return n;
    }

    // Payloads in the order of the transmit log, whatever their destination; tests that look at
    // the first or last one rely on that order.
    QList<QByteArray> payloadsOf(quint8 code) const
    {
        QList<QByteArray> out;
        for (const HubSimulator::Transmit &t : sim->transmits())
            if (t.message.type == code)
                out << t.message.payload;
        return out;
    }

    // A connected unit in the table, known to the simulator behind the hub.
    s_unit_data &putUnit(int slot, quint8 type, qint32 serial, quint8 lane, quint16 version = 119)
    {
        // The simulator's unit comes first because the table record copies the 16-bit and 64-bit
        // addresses from it; with other addresses the two sides would not mean the same unit.
        UnitSimulator::Unit &simUnit =
            sim->addUnit(serial, type, QByteArray("U") + QByteArray::number(serial), version);
        simUnit.claimed = true;
        s_unit_data &u = UnitTable[slot];
        // Overwrites whatever the slot held. Fields not set below keep their blank values, which
        // is why the configuration log of a unit without readings shows 101% for battery and
        // reception. The role lists do not follow by themselves: callers run BuildUnitLists()
        // afterwards.
        u = BlankUnitRecord;
        u.state = UNIT_STATE_CONNECTED;
        u.type = type;
        u.serial = serial;
        u.version = version;
        u.lane_order = lane;
        u.MY_address = simUnit.address16;
        std::copy(simUnit.address64.begin(), simUnit.address64.end(), u.address64.begin());
        u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ATTACHED | UNIT_FLAG_ROLE;
        SetUnitIdText(u, QByteArray("U") + QByteArray::number(serial));
        return u;
    }

    static QString recoveryFile() { return RaceRecovery::GetRecoveryFileName(); }

    QList<QUrl> opened;

  public slots:
    // The URL handler calls this slot by name. It stands under public slots because Qt Test runs
    // the private slots as test functions.
    void openUrl(const QUrl &url) { opened << url; }

  private slots:
    void initTestCase()
    {
        PlatformClock::useSystem();
        TRegForm = new TTRegForm();
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmStats = new TvlmStats();
        vlmWebForm = new TvlmWebForm();
        vlmSharedRaceForm = new TvlmSharedRaceForm();
        vlmSettingsForm = new TvlmSettingsForm();
        PackTestForm = new TPackTestForm();
        // These forms are created without keeping the pointer: the tests reach them through their
        // globals, such as vlmStadium, or by object name among the top-level widgets. They must
        // therefore exist before hubEntry() runs.
        new TvlmStadium;
        new TvlmAccelerationForm;
        new TvlmDrovoraSavedEventsForm;
        new TvlmDrovoraStartLineForm;
        new TvlmDrovoraCheckInForm;
        new TvlmDrovoraCheckInFinishForm;
        vlmBarcodeForm = new TvlmBarcodeForm;
        new TvlmImportForm;
        new TvlmKTB201DForm;
        new TvlmKTB301DForm;
        new TServiceLiteMain;
        new TRemoteAudioServiceMain;

        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        // Names the simulator's pseudo-terminal as the serial port, and so has to be set before
        // the channel opens its port.
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        channel = std::make_unique<TTSerial>();
        InstallHubChannel(channel.get());
        InstallUnitMessageIntake();
        RadioMessageHandler = DispatchRadioMessage;
        // Opened as the program does, with the radio module detected.
        QVERIFY(channel->OpenPortReceiving(true, 38400, 201));
        QVERIFY(channel->PingHub());

        vlmDrovoraForm = new TvlmDrovoraForm();
        InstallDrovoraRadioLinks();
        setup = new TvlmDrovoraSetupForm();
        InstallDrovoraSetupRadioLinks();
    }

    void init()
    {
        // With the form hidden, the next show() is a real show again and runs the work tied to
        // showing, such as choosing the hub entry and starting the polls.
        setup->hide();
        vlmDrovoraForm->hide();
        UnitTable.fill(s_unit_data());
        BuildUnitLists();
        TRegForm->SetRFIDLayout(0);
        TRegForm->SetUseRFIDRaceScreenAsCheckpoint(false);
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        // Comes last, so that nothing sent while the earlier lines ran is counted by the test.
        sim->clearLog();
    }

    void cleanupTestCase()
    {
        // Nothing may be asked of the units at exit.
        UnitTable.fill(s_unit_data());
        // The form goes before the channel it uses, and the two globals are cleared after that so
        // that neither leads to something already gone.
        delete setup;
        channel.reset();
        TSerial = nullptr;
        RadioMessageHandler = nullptr;
    }

    void windowAndItsControls()
    {
        QVERIFY(setup->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(setup->minimumSize(), QSize(1000, 700));
        QCOMPARE(setup->LabelTitle->text(), QStringLiteral("Setup"));
        QComboBox *hub = setup->PanelSetupTabs->ComboBoxEvents;
        QCOMPARE(hub->count(), 18);
        QCOMPARE(hub->itemText(0), QStringLiteral("Sprints"));
        QCOMPARE(hub->itemText(11), QStringLiteral("Check In Finish"));
        QCOMPARE(hub->itemText(17), QStringLiteral("Remote Audio"));
        // The lane arrays cover the widest display; labels made at run time
        // continue the numbering and the spacing of the designed ones.
        const TSetupLanePanel *lanes = setup->PanelUnits;
        QCOMPARE(lanes->LaneLabels[18]->text(), QStringLiteral("19"));
        const int spacing = lanes->GateImages[14]->x() - lanes->GateImages[13]->x();
        QCOMPARE(lanes->GateImages[19]->x() - lanes->GateImages[18]->x(), spacing);
        QCOMPARE(lanes->LaneTriggerImages[18]->x() - lanes->LaneTriggerImages[17]->x(), spacing);
        QCOMPARE(lanes->GateDividers[0]->x(), 0);
        QVERIFY(lanes->GateDividers[1]->x() > lanes->GateImages[1]->x());
        QVERIFY(lanes->GateDividers[1]->x() < lanes->GateImages[2]->x());

        // Timers running from creation, and those that run only while shown.
        QVERIFY(setup->TimerDisarmGuns->isActive());
        QCOMPARE(setup->TimerDisarmGuns->interval(), 200);
        QVERIFY(setup->TimerClockUnitScan->isActive());
        QVERIFY(!setup->AreYouThereTimer->isActive());

        // The first show maximises; a later show keeps the size left.
        setup->show();
        // Holds for the first show of the form's life, so this test has to run before any other
        // that shows it. Qt Test keeps the order of declaration.
        QVERIFY(setup->Maximised);
        QCOMPARE(setup->PanelSetupTabs->SelectedEntry(), 0);
        QVERIFY(setup->AreYouThereTimer->isActive());
        QCOMPARE(setup->AreYouThereTimer->interval(), 5000);
        QCOMPARE(setup->ButtonRace->text(), QStringLiteral("Go Race"));
        setup->ButtonMaximizeClick();
        QVERIFY(!setup->Maximised);
        // The size after leaving the maximised state; hiding, showing and a full round of double
        // clicks must all come back to it.
        const QSize size = setup->size();
        setup->hide();
        setup->show();
        QCOMPARE(setup->size(), size);

        // A double click on the title, or on the title band beside it,
        // maximises; another restores.
        const QPoint onTitle = setup->LabelTitle->rect().center();
        QTest::mouseDClick(setup->LabelTitle, Qt::LeftButton, {}, onTitle);
        QVERIFY(setup->Maximised);
        QTest::mouseDClick(setup->LabelTitle, Qt::LeftButton, {}, onTitle);
        QVERIFY(!setup->Maximised);
        QCOMPARE(setup->size(), size);
        // An x of -1 means no place found yet. The loop steps 5 pixels at a time to the right of
        // the title, at a height of 20, until childAt() finds no child there, so that the double
        // click lands on the form itself and not on a button.
        QPoint band(-1, 20);
        for (int x = setup->LabelTitle->geometry().right() + 5; x < setup->width() && band.x() < 0; x += 5)
            if (!setup->childAt(QPoint(x, 20)))
                band.setX(x);
        QVERIFY(band.x() >= 0);
        QTest::mouseDClick(setup, Qt::LeftButton, {}, band);
        QVERIFY(setup->Maximised);
        // Leaves the shared form at its normal size for the tests that follow.
        setup->ButtonMaximizeClick();
    }

    // Entry numbers of the hub are not race type numbers: type 4 is entry 5, and type 3 is entry 2
    // or, with the checkpoint flag, entry 3. Types 5, 6 and 77 have no entry of their own, so the
    // screen falls back to entry 0 and replaces the stored type by 0.
    void storedRaceTypeWithoutHubEntry_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<bool>("checkpoint");
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("after");
        QTest::newRow("Stadium Checkpoint") << 6 << false << 0 << 0;
        QTest::newRow("Stadium") << 5 << false << 0 << 0;
        QTest::newRow("bad value") << 77 << false << 0 << 0;
        QTest::newRow("Split Sprints") << 4 << false << 5 << 4;
        QTest::newRow("RFID checkpoint") << 3 << true << 3 << 3;
        QTest::newRow("RFID") << 3 << false << 2 << 3;
    }

    void storedRaceTypeWithoutHubEntry()
    {
        QFETCH(int, stored);
        QFETCH(bool, checkpoint);
        QFETCH(int, entry);
        QFETCH(int, after);
        TRegForm->SetRFIDLayout(stored);
        TRegForm->SetUseRFIDRaceScreenAsCheckpoint(checkpoint);
        setup->show();
        QCOMPARE(setup->PanelSetupTabs->SelectedEntry(), entry);
        QCOMPARE(TRegForm->RFIDLayout, after);
        // A second settings object reads its values afresh, which shows that the replaced type was
        // written to the store and not just changed in TRegForm.
        TTRegForm reloaded; // what the store holds
        QCOMPARE(reloaded.RFIDLayout, after);
    }

    // Entries 0 to 5 choose a race type and set the checkpoint flag; from entry 6 on a screen
    // opens and both stay as the test set them, type 3 with the flag on. That is why those rows
    // expect true.
    void hubEntry_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<int>("raceType"); // -1: unchanged
        QTest::addColumn<bool>("checkpoint");
        QTest::addColumn<QString>("screen"); // empty: the setup screen stays
        QTest::newRow("Sprints") << 0 << 0 << false << QString();
        QTest::newRow("Pack") << 1 << 1 << false << QString();
        QTest::newRow("RFID") << 2 << 3 << false << QString();
        QTest::newRow("Checkpoint") << 3 << 3 << true << QString();
        QTest::newRow("Lanes") << 4 << 2 << false << QString();
        QTest::newRow("Split Sprints") << 5 << 4 << false << QString();
        QTest::newRow("Stadium") << 6 << -1 << true << "vlmStadium";
        QTest::newRow("Acceleration") << 7 << -1 << true << "vlmAccelerationForm";
        QTest::newRow("Saved Events") << 8 << -1 << true << "vlmDrovoraSavedEventsForm";
        QTest::newRow("Start Line") << 9 << -1 << true << "vlmDrovoraStartLineForm";
        QTest::newRow("Check In") << 10 << -1 << true << "vlmDrovoraCheckInForm";
        QTest::newRow("Check In Finish") << 11 << -1 << true << "vlmDrovoraCheckInFinishForm";
        QTest::newRow("Barcodes") << 12 << -1 << true << "vlmBarcodeForm";
        QTest::newRow("File Reader") << 13 << -1 << true << "vlmImportForm";
        QTest::newRow("KTB 201") << 14 << -1 << true << "vlmKTB201DForm";
        QTest::newRow("KTB 301") << 15 << -1 << true << "vlmKTB301DForm";
        QTest::newRow("Service") << 16 << -1 << true << "ServiceLiteMain";
        QTest::newRow("Remote Audio") << 17 << -1 << true << "RemoteAudioServiceMain";
    }

    void hubEntry()
    {
        QFETCH(int, entry);
        QFETCH(int, raceType);
        QFETCH(bool, checkpoint);
        QFETCH(QString, screen);
        // The timing-box screens start the web sync, which asks for the centre's login.
        DialogGateway::addAnswer(QStringLiteral("Centre ID and Password"), QStringLiteral("Cancel"));
        // A checkpoint computer on Pack's neighbour type: RFID with the checkpoint flag.
        TRegForm->SetRFIDLayout(3);
        TRegForm->SetUseRFIDRaceScreenAsCheckpoint(true);
        setup->show();
        QCOMPARE(setup->PanelSetupTabs->SelectedEntry(), 3);
        // SelectEntry() just moves the selection here; the test then calls the change handler
        // itself, as a user's choice would.
        setup->PanelSetupTabs->SelectEntry(entry);
        setup->ComboBoxEventsChange();

        QCOMPARE(TRegForm->RFIDLayout, raceType < 0 ? 3 : raceType);
        // Only the race-type entries decide the checkpoint flag.
        QCOMPARE(TRegForm->UseRFIDRaceScreenAsCheckpoint, checkpoint);
        if (screen.isEmpty()) {
            QVERIFY(setup->isVisible());
            QVERIFY(setup->UnitBatteryRequestTimer->isActive());
            return;
        }
        // This local hides the member list of the same name, which collects opened addresses.
        QWidget *opened = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == screen)
                opened = w;
        if (entry == 12)
            opened = vlmBarcodeForm;
        QVERIFY2(opened, qPrintable(screen));
        QVERIFY(opened->isVisible());
        QVERIFY(!setup->isVisible());
        QVERIFY(!setup->UnitBatteryRequestTimer->isActive());
        QVERIFY(!setup->AreYouThereTimer->isActive());
        // Routing to the acceleration screen is on while that screen was opened from the hub and
        // off for every other entry; closing it must switch it off again, as checked below.
        QCOMPARE(AccelerationRouting, entry == 7);
        if (entry == 6)
            QVERIFY(!vlmStadium->StartPeripheralsOnShow);
        if (entry == 16)
            QVERIFY(ServiceLiteMain->OpenedFromHub);

        // Closing it returns to the setup screen, on the stored race type's entry.
        QVERIFY(opened->close());
        QVERIFY(setup->isVisible());
        QVERIFY(!AccelerationRouting);
        // Type 3 with the checkpoint flag on, both untouched by the opened screen, leads back to
        // entry 3.
        QCOMPARE(setup->PanelSetupTabs->SelectedEntry(), 3);
        QVERIFY(setup->UnitBatteryRequestTimer->isActive());
    }

    void accelerationTakesEveryUnitMessage()
    {
        setup->show();
        putUnit(0, UNIT_TYPE_GATE, 501, 1);
        BuildUnitLists();
        setup->PanelSetupTabs->SelectEntry(7);
        setup->ComboBoxEventsChange();
        // The form is shared and hubEntry() has opened it before, so the test looks for a rise in
        // the counter and not for a fixed value.
        const int before = vlmAccelerationForm->MessagesHandled;
        sim->sendMessage(501, -1, MSG_TRIGGER, QByteArray(5, '\0'), UnitTable[0].MY_address);
        QVERIFY(waitFor([&] { return vlmAccelerationForm->MessagesHandled > before; }));
        // The trigger was not acknowledged by the race side.
        QCOMPARE(sentCount(MSG_TRIGGER_RECEIVED), 0);
        // Closing ends the routing; left on, it would send the unit messages of later tests to
        // this form.
        vlmAccelerationForm->close();
        QVERIFY(!AccelerationRouting);
    }

    void goRaceLogsTheConfigurationAndShowsTheRaceScreen()
    {
        TRegForm->SetRFIDLayout(4); // Split Sprints: gates 2k - 2 and 2k - 1
        TRegForm->SetSplitStartLane(1);
        TRegForm->SetSplitNumberOfLanes(2);
        HubUnit.state = UNIT_STATE_CONNECTED;
        HubUnit.version = 117;
        // Without this, the record of an earlier run could come first in the file, and the checks
        // below read from its start.
        QFile::remove(TvlmDrovoraSetupForm::ConfigurationLogPath());
        // Shown first: showing closes the gaps between gates, and this record
        // is to show a missing one.
        setup->show();
        s_unit_data &end = putUnit(0, UNIT_TYPE_GATE, 1001, 0, 5);
        end.battery = 87;
        end.reception = 64;
        putUnit(1, UNIT_TYPE_GATE, 1002, 2);
        putUnit(2, UNIT_TYPE_START_DEVICE, 2001, 0, 117);
        BuildUnitLists();
        // A race the hub still shows as running is stopped, next then current.
        vlmDrovoraForm->Engine.RaceSlots[1].racing = true;
        // The second byte of the stop payload is the slot: 00 01 for slot 1, then 00 00 for slot
        // 0. Both flags are set before the log is cleared, so the first stop found there belongs
        // to this Go Race.
        vlmDrovoraForm->Engine.RaceSlots[0].racing = true;
        sim->clearLog();
        // Reports count as posted without a request: the test sends nothing out.
        TRegForm->ReservedDoNotChange = false;
        const QString reportFile = GetUnitConfigurationFileName(GetTodayFolderDate());
        QFile::remove(reportFile);

        QTest::mouseClick(setup->ButtonRace, Qt::LeftButton);

        QVERIFY(!setup->isVisible());
        QVERIFY(vlmDrovoraForm->isVisible());
        QVERIFY(!setup->UnitTimeSyncRequestTimer->isActive());
        const QList<QByteArray> stops = payloadsOf(MSG_RACE_STOP);
        // At least two, since a stop may be sent more than once; the order is checked on the first
        // and the last.
        QVERIFY(stops.size() >= 2);
        QCOMPARE(stops.first(), QByteArray("\x00\x01", 2));
        QCOMPARE(stops.last(), QByteArray("\x00\x00", 2));
        // Units in use are remembered.
        QVERIFY(UnitTable[0].flags & UNIT_FLAG_REMEMBERED);

        QFile log(TvlmDrovoraSetupForm::ConfigurationLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        const QList<QByteArray> lines = text.split('\n');
        QVERIFY(lines.first().startsWith("New race configured at "));
        // The first line holds the time of day, so it is checked by its beginning alone. The exact
        // comparison starts after the first blank line, 4 bytes past the start of the two line
        // ends.
        const QByteArray rest = text.mid(text.indexOf("\r\n\r\n") + 4);
        // Versions are printed as hundreds and two digits: 117 gives V1.17 and 5 gives V0.05. Lane
        // order 0 is the end unit and 2 is lane 2; the hole at 1 gives the line about the missing
        // unit. The program's own version is asked for at run time, so a new release does not
        // break the text.
        const QByteArray expected = "Velmora V" + GetVersionMajorMinor().toLatin1() +
                                    "\r\n\r\n"
                                    "VI VeDa Reziza Ved V1.17 connected\r\n\r\n"
                                    "1 lane race setup:\r\n"
                                    " End Unit:\r\n"
                                    "  Unit ID:        U1001\r\n"
                                    "  Unit Version:   V0.05\r\n"
                                    "  Unit Serial:    1001\r\n"
                                    "  Unit Battery:   87%\r\n"
                                    "  Unit Reception: 64%\r\n"
                                    " Unit missing for lane 1\r\n"
                                    " Lane 2:\r\n"
                                    "  Unit ID:        U1002\r\n"
                                    "  Unit Version:   V1.19\r\n"
                                    "  Unit Serial:    1002\r\n"
                                    "  Unit Battery:   101%\r\n"
                                    "  Unit Reception: 101%\r\n"
                                    "Gated start unit 1:\r\n"
                                    "  Unit ID:        U2001\r\n"
                                    "  Unit Version:   V1.17\r\n"
                                    "  Unit Serial:    2001\r\n"
                                    "  Unit Battery:   101%\r\n"
                                    "  Unit Reception: 101%\r\n"
                                    "\r\n"
                                    "Unit List:\r\n"
                                    "U1001: 1001 Gate  V0.05\r\n"
                                    "U1002: 1002 Gate  V1.19\r\n"
                                    "U2001: 2001 Start Device  V1.17\r\n"
                                    "//" +
                                    QByteArray(75, '-') + "\r\n";
        QCOMPARE(rest, expected);

        // The hardware report carries the same units, in the order written,
        // and is kept in the day's report file.
        const std::unique_ptr<s_unit_upload> report = vlmWebForm->LoadReport(GetTodayFolderDate());
        // Put back before the checks on the report, because a failing QVERIFY leaves the function
        // at once.
        TRegForm->ReservedDoNotChange = true;
        QVERIFY(report);
        const s_unit_upload &r = *report;
        QCOMPARE(r.uploaded, QStringLiteral("true"));
        QCOMPARE(r.version, GetVersionFull());
        QCOMPARE(r.units[0].description, QStringLiteral("USB Unit"));
        QCOMPARE(r.units[1].description, QStringLiteral("End Unit"));
        // The missing lane 1 takes no entry in the report: lane 2 follows the end unit directly.
        // The empty description at index 4 marks the end of the units.
        QCOMPARE(r.units[2].description, QStringLiteral("Lane 2"));
        QCOMPARE(r.units[3].description, QStringLiteral("Gated start unit 1"));
        QCOMPARE(r.units[3].version, QStringLiteral("V1.17"));
        QVERIFY(r.units[4].description.isEmpty());
        // init() does not touch the hub record or the race slots, so they are reset here;
        // otherwise a later test would start with a connected hub and running races.
        HubUnit.state = 0;
        vlmDrovoraForm->Engine.RaceSlots[1].racing = false;
        vlmDrovoraForm->Engine.RaceSlots[0].racing = false;
    }

    // With a single gate there is no lane heading and no unit section, so the unit list follows
    // right after the blank lines. The log is written by a direct call, without showing the form
    // or going to the race screen.
    void configurationLogWithOneGate()
    {
        putUnit(0, UNIT_TYPE_GATE, 1001, 0);
        BuildUnitLists();
        QFile::remove(TvlmDrovoraSetupForm::ConfigurationLogPath());
        setup->WriteRaceConfigurationLog();
        QFile log(TvlmDrovoraSetupForm::ConfigurationLogPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray text = log.readAll();
        QVERIFY(!text.contains("lane race setup"));
        QVERIFY(text.contains("\r\n\r\n\r\nUnit List:\r\nU1001: 1001 Gate  V1.19\r\n"));
    }

    void unitAndStationPolls()
    {
        TRegForm->SetRFIDLayout(1);
        s_unit_data &gate = putUnit(0, UNIT_TYPE_GATE, 3001, 1);
        // Countdowns of 1 are about to run out, so both polls come within the five seconds that
        // waitFor() allows.
        gate.battery_countdown = 1;
        gate.time_countdown = 1;
        BuildUnitLists();
        setup->show();
        // Time and battery polls reach the unit behind the hub.
        QVERIFY(
            waitFor([&] { return sentCount(MSG_TIME_REQUEST, 3001) > 0 && sentCount(MSG_BATTERY_VOLTAGE, 3001) > 0; }));
        // The discovery polls with this computer's name.
        sim->clearLog();
        // Called directly instead of waiting for the 5-second timer, and after clearing the log,
        // because exactly one poll of each kind is expected.
        setup->AreYouThereTimerTimer();
        QVERIFY(waitFor(
            [&] { return sentCount(MSG_RFID_ARE_YOU_THERE) == 1 && sentCount(MSG_KICKORA_ARE_YOU_THERE) == 1; }));
        // The name is sent with a closing zero byte, so the expected payload is one byte longer
        // than the name.
        const QByteArray name = GetLocalComputerName().toLatin1() + '\0';
        QCOMPARE(payloadsOf(MSG_RFID_ARE_YOU_THERE).first(), name);
        QCOMPARE(payloadsOf(MSG_KICKORA_ARE_YOU_THERE).first(), name);
        // Hidden, the screen polls nothing.
        setup->hide();
        sim->clearLog();
        // The handlers are called by hand while the form is hidden, which shows that they check
        // this themselves and do not just depend on their timers being stopped. The wait gives a
        // frame sent by mistake time to reach the simulator.
        setup->AreYouThereTimerTimer();
        setup->UnitBatteryRequestTimerTimer();
        QTest::qWait(200);
        QCOMPARE(sentCount(MSG_RFID_ARE_YOU_THERE), 0);
    }

    void armedStarterIsToldToStayUntilDisarmed()
    {
        s_unit_data &starter = putUnit(0, UNIT_TYPE_START_DEVICE, 4001, 0);
        starter.flags |= UNIT_FLAG_ARMED;
        BuildUnitLists();
        // A silent unit still receives but does not answer, so the armed flag stays set and the
        // message is repeated. Once it may answer, the flag goes and the repeats end.
        sim->setSilent(4001, true);
        setup->show();
        QVERIFY(waitFor([&] { return sentCount(MSG_STAY_HERE, 4001) >= 3; }));
        sim->setSilent(4001, false);
        QVERIFY(waitFor([&] { return !(UnitTable[0].flags & UNIT_FLAG_ARMED); }));
        const int sent = sentCount(MSG_STAY_HERE, 4001);
        QTest::qWait(600);
        // The 600 ms are three periods of the 200 ms disarm timer. One more message is allowed
        // for, as it may have been on its way when the count was taken.
        QVERIFY(sentCount(MSG_STAY_HERE, 4001) <= sent + 1);
    }

    // A trigger unit in a start place keeps the flag bit for its place: it is
    // no start device and is never told to stay.
    void placedTriggerIsNotToldToStay()
    {
        // The armed start device serves as the measure: once it has been told three times, the
        // trigger, armed and silent in the same way, would have had its message too, so a count of
        // 0 means it was passed over.
        s_unit_data &starter = putUnit(0, UNIT_TYPE_START_DEVICE, 4001, 0);
        starter.flags |= UNIT_FLAG_ARMED;
        s_unit_data &trigger = putUnit(1, UNIT_TYPE_TRIGGER, 4002, 1);
        trigger.flags |= UNIT_FLAG_ARMED;
        BuildUnitLists();
        sim->setSilent(4001, true);
        sim->setSilent(4002, true);
        setup->show();
        QVERIFY(waitFor([&] { return sentCount(MSG_STAY_HERE, 4001) >= 3; }));
        QCOMPARE(sentCount(MSG_STAY_HERE, 4002), 0);
    }

    // An RFID race hides the lanes only: the start-device panel with the
    // RFID units and clock shows, and the options beside it keep their width,
    // centred, instead of stretching over the screen.
    void rfidLayoutShowsStartDevicesAndCentresTheOptions()
    {
        TRegForm->SetRFIDLayout(3);
        // Wide enough that the options leave room beside them; otherwise there would be nothing to
        // centre.
        setup->resize(1400, 800);
        setup->show();
        setup->ApplyRaceTypeLayout();
        setup->ArrangeLayout();
        QVERIFY(!setup->PanelUnits->isVisibleTo(setup));
        QVERIFY(setup->PanelStartDevices->isVisibleTo(setup));
        auto *scroll = setup->PanelPeripherals->findChild<QScrollArea *>();
        QVERIFY(scroll);
        const int room = setup->PanelPeripherals->width();
        QVERIFY2(scroll->width() < room, qPrintable(QStringLiteral("%1 of %2").arg(scroll->width()).arg(room)));
        const int leftGap = scroll->x(), rightGap = room - scroll->x() - scroll->width();
        // An odd number of spare pixels cannot be halved: a room of 1001 and a width of 700 leave
        // 301, split into 150 and 151.
        QVERIFY(qAbs(leftGap - rightGap) <= 1);
    }

    // Follows the scan tick by tick: with no clock present it notes that a display message is due,
    // with an unsynced clock it asks for the time, and with a synced one it sends the display
    // message once.
    void clockUnitScan()
    {
        TRegForm->SetRFIDLayout(3); // the peripherals show
        setup->show();
        // The test runs the scan's ticks itself: a tick of the screen's own
        // timer on a slow machine would come between them.
        setup->TimerClockUnitScan->stop();
        setup->TimerClockUnitScanTimer();
        QVERIFY(setup->ClockDisplayPending);
        s_unit_data &clock = putUnit(0, UNIT_TYPE_CLOCK, 5001, 0);
        BuildUnitLists();
        sim->clearLog();
        setup->TimerClockUnitScanTimer();
        QVERIFY(waitFor([&] { return sentCount(MSG_TIME_REQUEST, 5001) == 1; }));
        // Set by hand in place of the clock's own report. Two ticks follow, and the second must
        // send nothing, as the count of 1 after the wait confirms.
        clock.flags |= UNIT_FLAG_CLOCK_SYNCED;
        setup->TimerClockUnitScanTimer();
        setup->TimerClockUnitScanTimer();
        QVERIFY(waitFor([&] { return sentCount(MSG_CLOCK_DISPLAY, 5001) == 1; }));
        QCOMPARE(payloadsOf(MSG_CLOCK_DISPLAY).first(), QByteArray(4, '\0'));
        QTest::qWait(200);
        QCOMPARE(sentCount(MSG_CLOCK_DISPLAY, 5001), 1);
    }

    // Every help picture opens one help page, one that loads: the race
    // screen's (the setting's default) is the setup screen's; the live
    // results lie on the centre-administration site, not on a reserved name.
    void helpAndLiveResultsAddressesLoad()
    {
        const TTRegForm fresh;
        TRegForm->HelpAddress = fresh.HelpAddress;
        // Sends https addresses to openUrl(), so the test records them and no browser starts. The
        // guard below removes the handler even when a failing check leaves the function early.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });
        opened.clear();
        setup->ButtonHelpClick();
        vlmDrovoraForm->SystemButtons->ButtonHelpClick();
        QCOMPARE(opened.size(), 2);
        QCOMPARE(opened.at(1), opened.at(0));
        for (const QUrl &url : {opened.at(0), QUrl(fresh.LiveResultsAddress)}) {
            QVERIFY2(url.isValid() && url.scheme() == QLatin1String("https"), qPrintable(url.toString()));
            QVERIFY2(!url.host().endsWith(QLatin1String(".example")), qPrintable(url.toString()));
        }
        QCOMPARE(QUrl(fresh.LiveResultsAddress).host(), QUrl(QString::fromLatin1(SettingsHelpBox::CentreLoginAddress)).host());
    }

    // What was typed must equal the sequence, not just end with it: a wrong letter in front spoils
    // it, and so does a missing one at the end.
    void keySequence_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("opens");
        QTest::newRow("sequence, then Ctrl") << "OPENBENCHPANEL" << true;
        QTest::newRow("a wrong letter first") << "XOPENBENCHPANEL" << false;
        QTest::newRow("one letter short") << "OPENBENCHPANE" << false;
    }

    void keySequence()
    {
        QFETCH(QString, typed);
        QFETCH(bool, opens);
        PackTestForm->hide();
        setup->show();
        // The letters are kept in the shared form and survive hiding, so those from earlier tests
        // have to go first.
        setup->TypedLetters.clear();
        for (QChar c : typed)
            QTest::keyClick(setup, Qt::Key(c.unicode()));
        // Pressing the modifier is what has the letters compared; typing the last letter alone
        // opens nothing.
        QTest::keyClick(setup, Qt::Key_Control, Qt::ControlModifier);
        QCOMPARE(PackTestForm->isVisible(), opens);
        PackTestForm->hide();
    }

    void spoiledSequenceNeedsAllThreeModifiers()
    {
        PackTestForm->hide();
        setup->show();
        // Puts a wrong letter in front, so that the sequence typed after it cannot match.
        setup->TypedLetters = QStringLiteral("X");
        QTest::keyClicks(setup, QStringLiteral("OPENBENCHPANEL"));
        QTest::keyClick(setup, Qt::Key_Shift, Qt::ShiftModifier);
        QVERIFY(!PackTestForm->isVisible());
        // Letters with Shift held are not collected.
        QTest::keyClick(setup, Qt::Key_A, Qt::ShiftModifier);
        // Also shows that the failed comparison keeps the letters: a spoiled text stays spoiled
        // until all three modifiers together clear it. After that the sequence works again, this
        // time with Alt.
        QCOMPARE(setup->TypedLetters, QStringLiteral("XOPENBENCHPANEL"));
        QTest::keyClick(setup, Qt::Key_Control, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier);
        QVERIFY(setup->TypedLetters.isEmpty());
        QTest::keyClicks(setup, QStringLiteral("OPENBENCHPANEL"));
        QTest::keyClick(setup, Qt::Key_Alt, Qt::AltModifier);
        QVERIFY(PackTestForm->isVisible());
        PackTestForm->hide();
        // At most 100 letters are kept.
        setup->TypedLetters.clear();
        // More than the limit on purpose: of 120 letters 100 remain. As all are the same, the test
        // does not say which ones are dropped.
        for (int n = 0; n < 120; ++n)
            QTest::keyClick(setup, Qt::Key_Q);
        QCOMPARE(setup->TypedLetters.size(), 100);
    }

    void peripheralSetsStayInStep()
    {
        TRegForm->SetRFIDLayout(3);
        setup->show();
        TPeripheralPanel *mine = setup->ScrollBoxPeripherals;
        TPeripheralPanel *theirs = vlmSettingsForm->PeripheralPanel;
        // Two separate panels work on the same TRegForm, so a change in one must reach both the
        // setting and the other panel.
        QVERIFY(mine != theirs);
        // The stored state may be either, so the expectations are written as the opposite of what
        // was found.
        const bool before = TRegForm->UsingDigitalClock;
        mine->CheckBoxClock->click();
        QCOMPARE(TRegForm->UsingDigitalClock, !before);
        QCOMPARE(theirs->CheckBoxClock->isChecked(), !before);
        QCOMPARE(theirs->ComboBoxClockSerial->isEnabled(), !before);
        // A change on the settings screen's set shows here.
        QTest::keyClick(theirs->ComboBoxCheckpoints, Qt::Key_Down);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice by the user, so
        // the signal is emitted by hand.
        theirs->ComboBoxCheckpoints->setCurrentIndex(5);
        emit theirs->ComboBoxCheckpoints->activated(5);
        QCOMPARE(TRegForm->RFIDCheckpoints, 5);
        QCOMPARE(mine->ComboBoxCheckpoints->currentIndex(), 5);
        // Five checkpoints use rows 0 to 4, so row 5 is the first hidden one.
        QVERIFY(mine->CheckpointRows[4].combo->isVisibleTo(mine));
        QVERIFY(!mine->CheckpointRows[5].combo->isVisibleTo(mine));
        // The tag time-out shows the stored value; others show 10 seconds.
        TRegForm->SetRFIDSerialTimeout(120000);
        // The setter changes the setting alone; the panels take it over in this call. The value is
        // in milliseconds, so 120000 shows as 2 minutes.
        setup->SyncPeripheralPanels();
        QCOMPARE(mine->ComboBoxRFIDSerialTimeout->currentText(), QStringLiteral("2 minutes"));
        TRegForm->SetRFIDSerialTimeout(12345);
        setup->SyncPeripheralPanels();
        QCOMPARE(mine->ComboBoxRFIDSerialTimeout->currentText(), QStringLiteral("10 seconds"));
        // A value without an entry in the list is shown as 10 seconds, but merely showing it must
        // not overwrite the stored 12345.
        QCOMPARE(TRegForm->RFIDSerialTimeout, 12345);
    }

    // Cancel keeps the screen open. Retry closes it but leaves the units on and the recovery file
    // in place, so that the race can be picked up again. Yes closes it, shuts the units down and
    // removes the file.
    void exitQuestion_data()
    {
        QTest::addColumn<bool>("recovery");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("shutdown");
        QTest::addColumn<bool>("fileStays");
        QTest::newRow("recovery, Cancel") << true << "Cancel" << false << false << true;
        QTest::newRow("recovery, Retry") << true << "Retry" << true << false << true;
        QTest::newRow("recovery, Yes") << true << "Yes" << true << true << false;
        QTest::newRow("no recovery, Cancel") << false << "Cancel" << false << false << false;
        QTest::newRow("no recovery, Yes") << false << "Yes" << true << true << false;
    }

    void exitQuestion()
    {
        QFETCH(bool, recovery);
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        QFETCH(bool, shutdown);
        QFETCH(bool, fileStays);
        // Gives the exit a unit to shut down; with an empty table the rows that expect a shutdown
        // message could not pass.
        putUnit(0, UNIT_TYPE_GATE, 6001, 0);
        BuildUnitLists();
        QFile::remove(recoveryFile());
        if (recovery) {
            QFile f(recoveryFile());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("recovery\r\n");
        }
        const QString question = recovery ? QStringLiteral("Click Retry to create a recovery file")
                                          : QStringLiteral("Are you sure you want to exit?");
        DialogGateway::addAnswer(question, answer, 1);
        // Set to true first, so that a false afterwards can be put down to the exit.
        UnitSyncAllowed = true;
        // Asks the question without closing the window, so the same form can serve the next row.
        QCOMPARE(setup->FormCloseQuery(), closes);
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        if (recovery)
            QVERIFY(DialogGateway::shownTexts().first().endsWith(
                "Are you sure you want to exit?\n\nClick Retry to create a recovery file that will allow you to reopen "
                "the "
                "application and go straight to the race screen as long as all current units are still powered on."));
        QCOMPARE(QFile::exists(recoveryFile()), fileStays);
        // Lets a shutdown message reach the simulator before the count; for the rows without one
        // it gives a message sent by mistake time to show up.
        QTest::qWait(100);
        QCOMPARE(sentCount(MSG_SHUTDOWN, 6001) > 0, shutdown);
        QCOMPARE(UnitSyncAllowed, !closes);
        QCOMPARE(setup->TimerDisarmGuns->isActive(), !closes);
        // An accepted exit stops this timer, and the form is used again: the next row that answers
        // Cancel expects to find it running.
        setup->TimerDisarmGuns->start();
        QFile::remove(recoveryFile());
    }
};

VELMORA_TEST_MAIN(TestSetupScreen)
#include "tst_setupscreen.moc"

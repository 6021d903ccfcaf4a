#include "TestSupport.h"
#include "UnitSimulator.h"
#include "WebStandIn.h"

#include "core/Registry.h"
#include "core/TClickImage.h"
#include "maintenance/vlmUpdate.h"
#include "maintenance/vlmUpdateUnit.h"
#include "platform/DialogGateway.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "setup/SetupLanePanel.h"
#include "setup/SetupStartDevicePanel.h"
#include "setup/SetupSystemButtons.h"
#include "setup/SetupTourPanel.h"
#include "setup/vlmDrovoraSetup.h"
#include "web/vlmWeb.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QTimer>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

// The setup screen's update notices: firmware update buttons beside units
// simulated behind the hub, with the latest firmware published by the local
// stand-in of the results service, and the application update notice.
class TestSetupUpdates : public QObject
{
    Q_OBJECT
    WebStandIn Service;
    UnitSimulator *sim = nullptr;
    std::unique_ptr<TTSerial> channel;
    TvlmDrovoraSetupForm *setup = nullptr;
    qint32 nextSerial = 9100;

    static QByteArray versionReply(const QByteArray &name, const QByteArray &version)
    {
        return QJsonDocument(QJsonObject{{"fobject_id", "id"},
                                         {"Name", QString::fromLatin1(name)},
                                         {"Version", QString::fromLatin1(version)}})
            .toJson(QJsonDocument::Compact);
    }

    bool announce(qint32 serial, quint8 type, quint16 version)
    {
        sim->addUnit(serial, type, QByteArray("UNIT ") + QByteArray::number(serial), version);
        sim->announce(serial);
        return QTest::qWaitFor(
            [&] {
                for (const s_unit_data &u : UnitTable)
                    if (u.serial == serial && (u.flags & UNIT_FLAG_IN_USE))
                        return true;
                return false;
            },
            5000);
    }

    // Five gates in positions 0 to 4 (four lanes of Sprints); the gate in
    // position 3 runs the latest firmware, the others an older one.
    void admitGates()
    {
        for (int position = 0; position < 5; ++position)
            QVERIFY(announce(nextSerial++, UnitSimulator::Gate, position == 3 ? 125 : 119));
        QVERIFY(LaneGateUnits[4] && LaneGateUnits[4]->version == 119);
    }

  private slots:
    void initTestCase()
    {
        TRegForm = new TTRegForm();
        const quint16 port = Service.start();
        QVERIFY(port != 0);
        TRegForm->SetWebScheme(QStringLiteral("http"));
        TRegForm->SetWebHost(QStringLiteral("127.0.0.1"));
        TRegForm->SetWebPort(port);
        TRegForm->SetShowHints(false);
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Gate Firmware"),
                          WebStandIn::Answer::json(versionReply("Gate Firmware", "1.25")));
        vlmWebForm = new TvlmWebForm();
        vlmUpdateUnitForm = new TvlmUpdateUnitForm();
        InstallUpdateChecks();
        vlmSettingsForm = new TvlmSettingsForm();
        sim = new UnitSimulator(HubSimulator::Family24, this);
        QVERIFY2(sim->isOpen(), qPrintable(sim->errorString()));
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        channel = std::make_unique<TTSerial>();
        InstallHubChannel(channel.get());
        vlmSharedRaceForm = new TvlmSharedRaceForm();
        vlmDrovoraForm = new TvlmDrovoraForm();
        setup = new TvlmDrovoraSetupForm();
        InstallDrovoraRadioLinks();
        InstallDrovoraSetupRadioLinks();
        QVERIFY(channel->OpenPortReceiving(true, 38400, 201));
        QVERIFY(channel->PingHub());
    }

    void init()
    {
        if (setup->isVisible())
            setup->hide();
        UnitTable.fill(s_unit_data());
        BuildUnitLists();
        gates_connected = actual_gates_connected = 0;
        TRegForm->SetRFIDLayout(0);
        TRegForm->SetStartLane(1);
        TRegForm->SetNumberOfLanes(4);
        setup->show();
        DialogGateway::clearShownTexts();
    }

    void cleanup()
    {
        for (qint32 serial : sim->serials())
            sim->setSilent(serial, true);
        DialogGateway::clearAnswers();
    }

    void cleanupTestCase()
    {
        UnitTable.fill(s_unit_data());
        delete setup;
        channel.reset();
        TSerial = nullptr;
        RadioMessageHandler = nullptr;
    }

    // Gates with older firmware get their update button with the latest
    // version in its hint, the current one none; "Reset Gates" hides them.
    void outdatedGatesShowTheirButtons()
    {
        admitGates();
        const auto &buttons = setup->PanelUnits->LaneUpdateButtons;
        QTRY_VERIFY_WITH_TIMEOUT(buttons[4]->isVisible(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!setup->UpdateCheckBusy, 5000);
        QVERIFY(buttons[0]->isVisible());
        QVERIFY(!buttons[3]->isVisible());
        QVERIFY(!buttons[5]->isVisible());
        QCOMPARE(buttons[4]->toolTip(), QStringLiteral("Firmware version 1.25 is available, click here to update"));

        DialogGateway::addAnswer(QStringLiteral("remove all connected gates"), QStringLiteral("Yes"));
        setup->ButtonResetGatesClick();
        for (TClickImage *b : buttons)
            QVERIFY(!b->isVisible());
    }

    // What a click on an update button does: a unit with a low battery is
    // refused, one with a good or unknown battery goes to the update window
    // with the screen's polling stopped and started again afterwards, and an
    // empty place says which unit is missing.
    void updateButtonClick_data()
    {
        QTest::addColumn<QString>("place"); // "lane 4" or "second starter"
        QTest::addColumn<int>("battery");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("updated");
        QTest::newRow("battery 12") << "lane 4" << 12 << "Unit battery level is low" << false;
        QTest::newRow("battery 15") << "lane 4" << 15 << "Unit battery level is low" << false;
        // The update window asks before it downloads the firmware; No closes it.
        QTest::newRow("battery 16") << "lane 4" << 16 << "The firmware file will now be downloaded and installed"
                                    << true;
        QTest::newRow("battery unknown") << "lane 4" << int(UNIT_VALUE_UNKNOWN)
                                         << "The firmware file will now be downloaded and installed" << true;
        QTest::newRow("empty second starter")
            << "second starter" << 0 << "Second starter unit could not be updated..." << false;
    }
    void updateButtonClick()
    {
        QFETCH(QString, place);
        QFETCH(int, battery);
        QFETCH(QString, message);
        QFETCH(bool, updated);
        admitGates();
        QWidget *button = setup->PanelStartDevices->GunUpdateButtons[1];
        if (place == QLatin1String("lane 4")) {
            button = setup->PanelUnits->LaneUpdateButtons[4];
            LaneGateUnits[4]->battery = quint16(battery);
        }
        DialogGateway::addAnswer(QStringLiteral("Unit battery level is low"), QStringLiteral("OK"));
        DialogGateway::addAnswer(QStringLiteral("could not be updated"), QStringLiteral("OK"));
        DialogGateway::addAnswer(QStringLiteral("The firmware file will now be downloaded"), QStringLiteral("No"));
        // A warning showing beforehand is put away by an update.
        setup->LabelAlignmentWarning->show();
        setup->AlignmentWarningArmed = false;
        setup->TimerAlignmentWarning->start();
        DialogGateway::clearShownTexts();
        setup->ButtonUpdateClick(button);

        const QStringList shown = DialogGateway::shownTexts();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(message), qPrintable(shown.first()));
        if (updated) {
            QVERIFY(!setup->LabelAlignmentWarning->isVisible());
            QVERIFY(setup->AlignmentWarningArmed);
            QVERIFY(!setup->TimerAlignmentWarning->isActive());
            for (QTimer *t : {setup->TimerPortCheck, setup->AlignmentTimer, setup->AreYouThereTimer,
                              setup->UnitBatteryRequestTimer, setup->TimeSyncRequestTimer, setup->TimerScreen})
                QVERIFY(t->isActive());
        } else {
            QVERIFY(setup->TimerAlignmentWarning->isActive());
        }
        QVERIFY(!vlmUpdateUnitForm->unit);
    }

    // With a newer release published: the version label turns into the
    // notice, the balloon shows once after the start, and the picture beside
    // the label blinks seven times and then stays lit, also on later shows.
    void applicationUpdateNotice()
    {
        // Its blinks are driven by hand below.
        setup->TimerUpdateWarning->stop();
        QVERIFY(!setup->AppUpdateFlag);
        Service.setAnswer(QStringLiteral("application/getlatestversionbyname/Velmora"),
                          WebStandIn::Answer::json(versionReply("Velmora", "99.0.0.0")));
        QTRY_VERIFY_WITH_TIMEOUT(!vlmWebForm->IsVersionLookupPending(&vlmWebForm->Versions->ReleaseVersionRecord), 10000);
        vlmWebForm->Versions->ReleaseVersionRecord = s_application_update_data(); // as before the first lookup
        setup->hide();
        // The screen asks at its show; the answer comes in the background.
        setup->show();
        QTRY_VERIFY_WITH_TIMEOUT(setup->AppUpdateFlag, 10000);
        QCOMPARE(setup->LabelVersion->toolTip(),
                 QStringLiteral("Update Available (V99.0.0.0)\n\nClick here to download"));

        setup->UpdateBalloon->hide();
        setup->TimerStartupTimer();
        // "Show Hints" is off here: no tour, the balloon at once.
        QVERIFY(!setup->Panel->isVisible());
        QVERIFY(setup->UpdateBalloon->isVisible());
        QVERIFY(setup->UpdateBalloon->text().startsWith(QStringLiteral("<b>Update Available</b>")));
        QVERIFY(setup->UpdateBalloon->text().contains(QStringLiteral("A new version (99.0.0.0) is available")));
        QVERIFY(!setup->AppUpdateNoticeDue);

        QList<bool> lit;
        setup->ImageUpdate->hide();
        for (int tick = 0; tick < 9; ++tick) {
            setup->TimerUpdateWarningTimer();
            lit << setup->ImageUpdate->isVisible();
        }
        QCOMPARE(lit, (QList<bool>{true, false, true, false, true, false, true, true, true}));
        setup->hide();
        setup->TimerUpdateWarningTimer();
        QVERIFY(!setup->ImageUpdate->isVisible());
        setup->show();
        setup->TimerUpdateWarningTimer();
        QVERIFY(setup->ImageUpdate->isVisible());
    }
};

VELMORA_TEST_MAIN(TestSetupUpdates)
#include "tst_setupupdates.moc"

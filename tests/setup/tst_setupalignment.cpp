#include "TestSupport.h"
#include "UnitSimulator.h"

#include "core/Regedit.h"
#include "core/Registry.h"
#include "core/TClickImage.h"
#include "core/TShape.h"
#include "platform/PlatformClock.h"
#include "racescreen/vlmDrovora.h"
#include "racescreen/vlmDrovoraRadioLinks.h"
#include "radio/RadioMessageCodes.h"
#include "radio/SerialXBEE_RealTime.h"
#include "radio/UnitMessages.h"
#include "radio/Unitdata.h"
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "setup/SetupLanePanel.h"
#include "setup/vlmDrovoraSetup.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

using hubsim::HubSimulator;
using hubsim::UnitSimulator;

namespace {

template <typename F> bool waitFor(F done, int timeoutMs = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

const QColor Green(Qt::green);
const QColor Red(Qt::red);
const QColor Grey(0xC0, 0xC0, 0xC0);

bool storedReverseGateOrder()
{
    bool value = false;
    RegistryReadBool(QStringLiteral("Reverse Gate Order"), value);
    return value;
}

} // namespace

// The gate alignment check of the setup screen against gates simulated
// behind the hub on a pseudo-terminal: what is sent to which gate, the beam
// lamps, and the automatic direction swap and warning.
class TestSetupAlignment : public QObject
{
    Q_OBJECT
    UnitSimulator *sim = nullptr;
    std::unique_ptr<TTSerial> channel;
    TvlmDrovoraSetupForm *setup = nullptr;
    TSetupLanePanel *lanes = nullptr;
    qint32 nextSerial = 7000;
    // Serials of the gates at positions 0, 1, 2 of the current test.
    std::array<qint32, 3> gate{};

    // A gate that sees none of its beams until a test says otherwise.
    bool announceGate(qint32 serial)
    {
        sim->addUnit(serial, UnitSimulator::Gate, QByteArray("GATE ") + QByteArray::number(serial)).beamFlags = 0;
        sim->announce(serial);
        return waitFor([&] {
            for (const s_unit_data &u : UnitTable)
                if (u.serial == serial && (u.flags & UNIT_FLAG_IN_USE))
                    return true;
            return false;
        });
    }

    int sentTo(quint8 type, qint32 serial) const { return sim->messagesOfType(type, serial); }

    // Waits for `count` more Detection Flags requests at `serial`.
    bool moreDetectionRequests(qint32 serial, int count)
    {
        const int before = sentTo(MSG_DETECTION_FLAGS, serial);
        return waitFor([&] { return sentTo(MSG_DETECTION_FLAGS, serial) >= before + count; });
    }

    // The warning and swap timers driven by hand, one tick each.
    void warningTicks(int n)
    {
        for (int i = 0; i < n; ++i) {
            setup->TimerAlignmentWarningTimer();
            setup->TimerAlignmentSwapTimer();
        }
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::useSystem();
        TRegForm = new TTRegForm();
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
        lanes = setup->PanelUnits;
        // The warning and swap timers run by hand in these tests.
        QObject::disconnect(setup->TimerAlignmentWarning, nullptr, setup, nullptr);
        QObject::disconnect(setup->TimerAlignmentSwap, nullptr, setup, nullptr);
    }

    // Sprints over two lanes from lane 1 with gates 0, 1 and 2 announced in
    // turn, each seeing none of its beams.
    void init()
    {
        if (setup->isVisible())
            setup->hide();
        UnitTable.fill(s_unit_data());
        FinishRFIDUnits.fill(nullptr);
        CheckpointRFIDUnits.fill(nullptr);
        BuildUnitLists();
        gates_connected = actual_gates_connected = 0;
        TRegForm->SetRFIDLayout(0);
        TRegForm->SetStartLane(1);
        TRegForm->SetNumberOfLanes(2);
        TRegForm->SetReverseGateOrder(false);
        sim->clearLog();
        setup->show();
        setup->TimerStartup->stop();
        for (qint32 &serial : gate) {
            serial = nextSerial++;
            QVERIFY(announceGate(serial));
        }
        QCOMPARE(LaneGateUnits[0]->serial, gate[0]);
        QCOMPARE(LaneGateUnits[2]->serial, gate[2]);
        setup->LaneClick(0); // lane 1: gates 0 and 1
        QCOMPARE(setup->IndicatorLane, 1);
    }

    void cleanup()
    {
        for (qint32 serial : gate)
            sim->setSilent(serial, true);
    }

    void cleanupTestCase()
    {
        UnitTable.fill(s_unit_data());
        delete setup;
        channel.reset();
        TSerial = nullptr;
        RadioMessageHandler = nullptr;
    }

    // The pair goes into race mode and the receiving gate alone is asked for
    // its beams; moving to the next lane takes the old lead out of race mode.
    void framesOfTheCheckAtTheHub()
    {
        QVERIFY(waitFor([&] { return sentTo(MSG_RACE_START, gate[0]) && sentTo(MSG_RACE_START, gate[1]); }));
        QVERIFY(moreDetectionRequests(gate[1], 3));
        QCOMPARE(sentTo(MSG_DETECTION_FLAGS, gate[0]), 0);
        QCOMPARE(sentTo(MSG_RACE_START, gate[2]), 0);
        QCOMPARE(sentTo(MSG_DETECTION_FLAGS, gate[2]), 0);
        QVERIFY(UnitTable[0].flags & UNIT_FLAG_END_GATE); // the lead of the pair

        setup->LaneClick(1); // lane 2: gates 1 and 2
        QCOMPARE(setup->IndicatorLane, 2);
        QVERIFY(waitFor([&] { return sentTo(MSG_RACE_STOP, gate[0]) > 0; }));
        QVERIFY(waitFor([&] { return sentTo(MSG_RACE_START, gate[2]) > 0; }));
        QVERIFY(moreDetectionRequests(gate[2], 2));
        QVERIFY(!(UnitTable[0].flags & UNIT_FLAG_IN_RACE));
    }

    // With the base arrows reversed the lead of lane 1 is gate 1 and the
    // question goes to gate 0.
    void reversedOrderAsksTheOtherGate()
    {
        TRegForm->SetReverseGateOrder(true);
        QVERIFY(moreDetectionRequests(gate[0], 3));
        QVERIFY(UnitTable[1].flags & UNIT_FLAG_END_GATE);
        QVERIFY(!(UnitTable[0].flags & UNIT_FLAG_END_GATE));
    }

    void beamsFollowTheAnswers_data()
    {
        QTest::addColumn<int>("flags");
        QTest::addColumn<QList<QColor>>("colours"); // Beam1 .. Beam4
        QTest::newRow("all four") << 0xF0 << QList<QColor>{Green, Green, Green, Green};
        QTest::newRow("beam 1 blocked") << 0x70 << QList<QColor>{Red, Green, Green, Green};
        QTest::newRow("beams 2 and 4 blocked") << 0xA0 << QList<QColor>{Green, Red, Green, Red};
    }
    void beamsFollowTheAnswers()
    {
        QFETCH(int, flags);
        QFETCH(QList<QColor>, colours);
        sim->unit(gate[1])->beamFlags = quint16(flags);
        QVERIFY(moreDetectionRequests(gate[1], 2));
        QVERIFY(waitFor([&] {
            const auto c = setup->BeamColours();
            return QList<QColor>(c.begin(), c.end()) == colours;
        }));
        // Only all four beams disarm the warning.
        QCOMPARE(setup->AlignmentWarningArmed, flags != 0xF0);
    }

    // The lamps hold for two ticks of the time-out timer after the last
    // answer and then turn grey.
    void beamsTurnGreyWhenTheAnswersStop()
    {
        setup->AlignmentTimeoutTimer->stop();
        sim->unit(gate[1])->beamFlags = 0xF0;
        QVERIFY(waitFor([&] { return setup->BeamColours()[0] == Green; }));
        sim->setSilent(gate[1], true);
        // Requests go on, and any answer still under way has arrived.
        QVERIFY(moreDetectionRequests(gate[1], 2));
        QCOMPARE(setup->BeamHoldTicks, 2);
        setup->AlignmentTimeoutTimerTimer();
        setup->AlignmentTimeoutTimerTimer();
        QCOMPARE(setup->BeamColours()[0], Green);
        setup->AlignmentTimeoutTimerTimer();
        for (const QColor &c : setup->BeamColours())
            QCOMPARE(c, Grey);
        // Ten unanswered requests count one unanswered poll.
        const int before = UnitTable[1].unanswered;
        QVERIFY(moreDetectionRequests(gate[1], 10));
        QVERIFY(UnitTable[1].unanswered > before);
    }

    // Two gates that do not answer: the direction is tried the other way at
    // the third tick and put back with the warning at the eighth; the swap
    // is never stored.
    void swapAtThreeSecondsAndWarningAtEight()
    {
        for (qint32 serial : gate)
            sim->setSilent(serial, true);
        QVERIFY(setup->AlignmentWarningArmed);
        warningTicks(2);
        QVERIFY(!setup->LabelAlignmentSwap->isVisible());
        QVERIFY(!TRegForm->ReverseGateOrder);
        warningTicks(1); // about 3 s
        QVERIFY(setup->LabelAlignmentSwap->isVisible());
        QCOMPARE(setup->LabelAlignmentSwap->text(),
                 QString("Your gates do not seem to be aligned properly, attemping to swap alignment direction  to see "
                         "if your gates are setup with the base arrow pointing a different direction."));
        QVERIFY(TRegForm->ReverseGateOrder);
        QVERIFY(!storedReverseGateOrder());
        warningTicks(4);
        QVERIFY(setup->LabelAlignmentSwap->isVisible());
        QVERIFY(!setup->LabelAlignmentWarning->isVisible());
        warningTicks(1); // about 8 s
        QVERIFY(setup->LabelAlignmentWarning->isVisible());
        QVERIFY(!setup->LabelAlignmentSwap->isVisible());
        QVERIFY(setup->LabelAlignmentWarning->text().startsWith(
            "Your gates do not seem to be aligned properly, have you got the base arrows pointing in the right "
            "direction?  Check your gates orientation"));
        QVERIFY(!TRegForm->ReverseGateOrder);
        QVERIFY(!storedReverseGateOrder());
    }

    // Gates set up the other way round: the receiving gate sees nothing until
    // the swap makes gate 0 the receiver, which sees every beam; the swap is
    // kept and stored.
    void answerAfterTheSwapKeepsIt()
    {
        sim->unit(gate[0])->beamFlags = 0xF0;
        QVERIFY(moreDetectionRequests(gate[1], 2));
        warningTicks(3);
        QVERIFY(TRegForm->ReverseGateOrder);
        QVERIFY(moreDetectionRequests(gate[0], 1));
        QVERIFY(waitFor([&] { return !setup->AlignmentWarningArmed; }));
        QVERIFY(!setup->LabelAlignmentSwap->isVisible());
        warningTicks(6);
        QVERIFY(!setup->LabelAlignmentWarning->isVisible());
        QVERIFY(TRegForm->ReverseGateOrder);
        QVERIFY(storedReverseGateOrder());
    }

    // A gate reporting Race Synced disarms a showing warning.
    void raceSyncedDisarmsTheWarning()
    {
        for (qint32 serial : gate)
            sim->setSilent(serial, true);
        warningTicks(8);
        QVERIFY(setup->LabelAlignmentWarning->isVisible());
        const s_unit_data &g = *LaneGateUnits[1];
        sim->sendMessage(g.serial, 0, MSG_RACE_SYNCED, QByteArray(), sim->unit(g.serial)->address16,
                         sim->unit(g.serial)->address64);
        QVERIFY(waitFor([&] { return !setup->AlignmentWarningArmed; }));
        QVERIFY(!setup->LabelAlignmentWarning->isVisible());
        warningTicks(2);
        QVERIFY(!setup->LabelAlignmentWarning->isVisible());
    }

    void clickingChoosesTheIndicatorLane_data()
    {
        QTest::addColumn<int>("raceType");
        QTest::addColumn<bool>("gateClick");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("lane");
        QTest::newRow("split sprints odd gate") << 4 << true << 5 << 5;
        QTest::newRow("split sprints even gate") << 4 << true << 6 << 7;
        QTest::newRow("end unit keeps the lane") << 0 << true << 0 << 1;
        QTest::newRow("sprints gate") << 0 << true << 2 << 2;
        QTest::newRow("lane label") << 0 << false << 1 << 2;
    }
    void clickingChoosesTheIndicatorLane()
    {
        QFETCH(int, raceType);
        QFETCH(bool, gateClick);
        QFETCH(int, position);
        QFETCH(int, lane);
        TRegForm->SetRFIDLayout(raceType);
        TRegForm->SetSplitStartLane(1);
        TRegForm->SetSplitNumberOfLanes(8);
        setup->IndicatorLane = 1;
        if (gateClick)
            setup->GateClick(position);
        else
            setup->LaneClick(position);
        QCOMPARE(setup->IndicatorLane, lane);
        for (const QColor &c : setup->BeamColours())
            QCOMPARE(c, Grey);
    }
};

VELMORA_TEST_MAIN(TestSetupAlignment)
#include "tst_setupalignment.moc"

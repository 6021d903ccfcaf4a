/*
 * Calls the race screen's FormCloseQuery with one gate connected and a recovery file on disk, then
 * checks the close flag, the file and what the simulated unit received. The global forms are
 * created once, while init() builds a fresh simulator, a serial channel connected to it and a form
 * for each data row. The unit is entered on both sides, in the simulator and in UnitTable, so that
 * frames sent by the screen find a receiver. DialogGateway supplies the scripted answer, and
 * cleanup() takes everything down in reverse order.
 */
#include "TestSupport.h"
#include "UnitSimulator.h"

#include "core/Registry.h"
#include "core/vlmLogging.h"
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
#include "radio/vlmSharedRace.h"
#include "settings/vlmSettings.h"
#include "web/vlmStatistics.h"

#include <QElapsedTimer>
#include <QFile>
#include <memory>

using hubsim::UnitSimulator;

namespace {
constexpr qint32 GateSerial = 5301;
} // namespace

// Closing the race screen with a unit on: the three-button question when a
// recovery file exists, and the shutdown frames that reach the hub simulator
// unless Retry keeps the units on.
class TestRaceScreenClose : public QObject
{
    Q_OBJECT

    std::shared_ptr<UnitSimulator> sim;
    std::unique_ptr<TTSerial> channel;
    // Declared after the channel and the simulator it works with, because members are destroyed in
    // reverse order; cleanup() keeps to the same order.
    std::unique_ptr<TvlmDrovoraForm> form;

    static void writeRecoveryFile()
    {
        QFile f(RaceRecovery::GetRecoveryFileName());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }

  private slots:
    void initTestCase()
    {
        PlatformClock::useSystem();
        TRegForm = new TTRegForm();
        vlmMemberDataForm = new TvlmMemberDataForm();
        vlmLog = new TvlmLog();
        vlmStats = new TvlmStats();
        vlmSettingsForm = new TvlmSettingsForm();
        vlmSharedRaceForm = new TvlmSharedRaceForm();
    }

    void init()
    {
        DialogGateway::clearAnswers();
        DialogGateway::clearShownTexts();
        UnitSyncAllowed = true;
        sim = std::make_shared<UnitSimulator>(UnitSimulator::Family24);
        // The device path exists only once the simulator does, so the variable has to be set
        // between creating the simulator and connecting the channel.
        qputenv("VELMORA_SERIAL_PORTS", sim->devicePath().toLocal8Bit());
        channel = std::make_unique<TTSerial>();
        InstallHubChannel(channel.get());
        InstallUnitMessageIntake();
        RadioMessageHandler = DispatchRadioMessage;
        QVERIFY(channel->Connect(201, true));
        QVERIFY(channel->PingHub());
        form = std::make_unique<TvlmDrovoraForm>();
        vlmDrovoraForm = form.get();
        InstallDrovoraRadioLinks();

        // One gate, on.
        UnitTable.fill(s_unit_data());
        const UnitSimulator::Unit &gate = sim->addUnit(GateSerial, UnitSimulator::Gate, "Gate");
        // Type, serial and address are copied from the simulated unit, so both sides agree on who
        // is addressed.
        s_unit_data &u = UnitTable[0];
        u = BlankUnitRecord;
        u.state = UNIT_STATE_CONNECTED;
        u.type = gate.type;
        u.serial = gate.serial;
        u.MY_address = gate.address16;
        u.flags = UNIT_FLAG_IN_USE | UNIT_FLAG_ROLE;
        BuildUnitLists();
        form->show();
    }

    void cleanup()
    {
        // The form goes first and the simulator last, since the form uses the channel and the
        // channel uses the simulator's device. The globals are nulled so that none keeps pointing
        // at a destroyed object.
        form.reset();
        vlmDrovoraForm = nullptr;
        channel.reset();
        TSerial = nullptr;
        RadioMessageHandler = nullptr;
        sim.reset();
        qunsetenv("VELMORA_SERIAL_PORTS");
        // The Retry and Cancel rows expect the file to be kept, so it is removed here before
        // another row starts.
        QFile::remove(RaceRecovery::GetRecoveryFileName());
    }

    void closeQuestionWithARecoveryFileAndAUnitOn_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("fileKept");
        QTest::addColumn<bool>("unitsOff");
        QTest::newRow("yes") << "Yes" << true << false << true;
        QTest::newRow("retry") << "Retry" << true << true << false;
        QTest::newRow("cancel") << "Cancel" << false << true << false;
    }
    void closeQuestionWithARecoveryFileAndAUnitOn()
    {
        QFETCH(QString, answer);
        QFETCH(bool, closes);
        QFETCH(bool, fileKept);
        QFETCH(bool, unitsOff);
        writeRecoveryFile();
        // Registered before the call below, because the question is asked and answered inside
        // FormCloseQuery.
        DialogGateway::addAnswer(QStringLiteral("Click Retry to create a recovery file"), answer);
        bool canClose = false;
        form->FormCloseQuery(canClose);
        QCOMPARE(canClose, closes);
        QCOMPARE(DialogGateway::shownTexts().size(), 1);
        QCOMPARE(QFile::exists(RaceRecovery::GetRecoveryFileName()), fileKept);
        // Switching the units off waits for them, so it is over when the
        // question returns; the deadline only covers a late answer.
        if (unitsOff) {
            QElapsedTimer t;
            t.start();
            while (!sim->unit(GateSerial)->off && t.elapsed() < 5000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        QCOMPARE(sim->unit(GateSerial)->off, unitsOff);
        // The count is reduced to a bool: repeated shutdown frames still pass for Yes, while a
        // single one fails Retry or Cancel.
        QCOMPARE(sim->messagesOfType(MSG_SHUTDOWN, GateSerial) > 0, unitsOff);
    }
};

VELMORA_TEST_MAIN(TestRaceScreenClose)
#include "tst_racescreenclose.moc"
